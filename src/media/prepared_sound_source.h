#pragma once

// Where a mixer finds what its sound events name: the prepared sound effect of an id and the
// prepared music of a name. The media services are the source of a game's mixer and of the
// window's own.

#include <cstdint>
#include <memory>
#include <string_view>

#include "media/music_bank.h"
#include "media/sound_bank.h"

namespace hq7 {

class PreparedSoundSource {
 public:
  virtual ~PreparedSoundSource() = default;
  // Null when none is prepared.
  virtual std::shared_ptr<const PreparedSound> find_se(std::uint32_t id) = 0;
  virtual std::shared_ptr<const PreparedMusic> find_music(std::string_view name) const = 0;
};

}  // namespace hq7
