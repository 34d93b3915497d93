/*
 * Hands back the caller's cached picture while its key matches, and empties that cache for a new
 * frame number.
 */
#include "effects/effect_frame_seam.h"

namespace hq7 {

std::shared_ptr<const platform::RasterFrame> compose_effect_frame(
    const GuestRam&, std::int64_t frame, std::int64_t& cached_key,
    std::shared_ptr<const platform::RasterFrame>& cached) {
  if (cached_key != frame) {
    cached_key = frame;
    cached = nullptr;
  }
  return cached;
}

}  // namespace hq7
