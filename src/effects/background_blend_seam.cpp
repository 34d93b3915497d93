/*
 * Tests the guest's blend words in order: an idle or held blend gives no level, and a blend past
 * both tests raises.
 */
#include "effects/background_blend_seam.h"

#include "guest/native_services.h"

namespace hq7 {

std::optional<std::uint32_t> background_blend_level(GuestRam& ram) {
  if (ram.load32(BackgroundBlendWords::kBlendOn) == 0) return std::nullopt;
  if (ram.load32(BackgroundBlendWords::kBlendHold) != 0 &&
      ram.load32(BackgroundBlendWords::kBlendRelease) == 0)
    return std::nullopt;
  raise_missing_native_service("background_blend_level");
}

}  // namespace hq7
