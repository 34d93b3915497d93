#pragma once

// The sound side of the system menu: the one-shot menu sounds the game asks for through its menu
// sound routine, and the game's sound command its settings page posts. The media subsystem owns
// both; the session's runtime lends them to the menu code through this interface.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/source_services.h"
#include "guest/system_menu_params.h"

namespace hq7 {

inline constexpr char kMenuSoundOutputMessage[] =
    "1B15F0 needs transactional source menu sound output";

class MenuSoundOutput {
 public:
  virtual ~MenuSoundOutput() = default;
  // The event of the prepared one-shot sound `id` at `parameter`, noted in guest memory as the
  // last one-shot.
  virtual SourceSoundEvent play_system_menu_one_shot(GuestRam& ram, std::uint32_t id,
                                                     std::uint32_t parameter,
                                                     const SoundRecordLookup& lookup) = 0;
  // The game's sound command 13 with value.
  virtual void post_sound_command(GuestRam& ram, std::uint32_t value) = 0;
};

// Appends the menu one-shot `id` at `parameter` to the frame's sound events. The services must
// carry the frame's sound context and event list (they exist only during a transactional guest
// step), and an output must be given: std::runtime_error kMenuSoundOutputMessage otherwise.
void queue_menu_sound(GuestRam& ram, const SourceServices* services, std::uint32_t id,
                      std::uint32_t parameter, MenuSoundOutput* output);

}  // namespace hq7
