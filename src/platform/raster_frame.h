#pragma once

#include <cstdint>
#include <vector>

namespace hq7::platform {

// A 32-bit RGBA image: rows of width × 4 bytes, top to bottom, R, G, B, A in each pixel. An empty
// frame has width and height 0 and no pixels. Frames shared between owners are held through
// std::shared_ptr.
struct RasterFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

}  // namespace hq7::platform
