#pragma once

// The level at which the game dims its background layer, while its blend routine has no native
// runner: the two guest words that say no blend is active are read, and a blend that is active
// is refused by name.

#include <cstdint>
#include <optional>

#include "guest/guest_ram.h"

namespace hq7 {

struct BackgroundBlendWords {
  // Non-zero while the background layer is drawn blended.
  static constexpr std::uint32_t kBlendOn = 0x206810;
  // The blend is held while the first is non-zero and the second zero.
  static constexpr std::uint32_t kBlendHold = 0x235FBC;
  static constexpr std::uint32_t kBlendRelease = 0x2062A8;
};

// No level while the game's background blend is not active; otherwise raises "No native service
// registered for background_blend_level". Writes nothing.
std::optional<std::uint32_t> background_blend_level(GuestRam& ram);

}  // namespace hq7
