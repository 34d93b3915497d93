#pragma once

// The frame composed from the committed scene image and the visible effects, while there is no
// compositor: a frame number's composition is kept in the caller's cache, and it composes no
// frame.

#include <cstdint>
#include <memory>

#include "guest/guest_ram.h"
#include "platform/raster_frame.h"

namespace hq7 {

// The cached frame while cached_key equals frame; otherwise the composition of frame, which then
// becomes the cached one under the key frame. Reads no guest memory and composes none.
std::shared_ptr<const platform::RasterFrame> compose_effect_frame(
    const GuestRam& ram, std::int64_t frame, std::int64_t& cached_key,
    std::shared_ptr<const platform::RasterFrame>& cached);

}  // namespace hq7
