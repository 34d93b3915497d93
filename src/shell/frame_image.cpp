#include "shell/frame_image.h"

#include <limits>
#include <stdexcept>

namespace hq7 {
namespace {

constexpr std::uint32_t kFullRow = 255;
constexpr std::uint32_t kScanlineRow = 195;

std::uint32_t darken(std::uint32_t pixel) {
  std::uint32_t out = 0;
  for (const std::uint32_t shift : {16u, 8u, 0u}) {
    out |= (((pixel >> shift) & 0xFF) * kScanlineRow / 255) << shift;
  }
  return out;
}

}  // namespace

std::vector<std::uint32_t> scale2x(std::span<const std::uint32_t> pixels, std::int64_t width,
                                   std::int64_t height) {
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 4;
  if (width <= 0 || height <= 0 || width > kLimit / height ||
      static_cast<std::uint64_t>(width * height) != pixels.size())
    throw std::invalid_argument(kInvalidScale2xMessage);
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  std::vector<std::uint32_t> out(4 * w * h);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint32_t e = pixels[y * w + x];
      const std::uint32_t b = y > 0 ? pixels[(y - 1) * w + x] : e;
      const std::uint32_t hh = y + 1 < h ? pixels[(y + 1) * w + x] : e;
      const std::uint32_t d = x > 0 ? pixels[y * w + x - 1] : e;
      const std::uint32_t f = x + 1 < w ? pixels[y * w + x + 1] : e;
      std::uint32_t* top = &out[(2 * y) * 2 * w + 2 * x];
      std::uint32_t* bottom = top + 2 * w;
      if (b == hh || d == f) {
        top[0] = top[1] = bottom[0] = bottom[1] = e;
        continue;
      }
      top[0] = b == d ? d : e;
      top[1] = b == f ? f : e;
      bottom[0] = hh == d ? d : e;
      bottom[1] = hh == f ? f : e;
    }
  }
  return out;
}

std::vector<std::uint32_t> displayed_pixels(const platform::RasterFrame& frame,
                                            std::uint32_t blend_level, bool scanlines,
                                            bool scale2x_on) {
  if (frame.width == 0 || frame.height == 0 ||
      std::uint64_t{frame.width} * frame.height * 4 != frame.pixels.size())
    throw std::runtime_error(kInvalidCommittedImageMessage);
  const std::uint32_t dim = 128 - std::min<std::uint32_t>(blend_level, 128);
  std::vector<std::uint32_t> pixels(std::size_t{frame.width} * frame.height);
  const std::uint8_t* source = frame.pixels.data();
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    const std::uint32_t row = scanlines && !scale2x_on && y % 2 == 1 ? kScanlineRow : kFullRow;
    for (std::uint32_t x = 0; x < frame.width; ++x) {
      const std::size_t at = std::size_t{y} * frame.width + x;
      const std::uint8_t* pixel = source + 4 * at;
      const std::uint32_t alpha = pixel[3];
      std::uint32_t value = 0;
      for (int channel = 0; channel < 3; ++channel) {
        const std::uint32_t dimmed = (pixel[channel] * dim) >> 7;
        value = (value << 8) | (dimmed * row * alpha / 65025);
      }
      pixels[at] = value;
    }
  }
  if (!scale2x_on) return pixels;
  std::vector<std::uint32_t> doubled = scale2x(pixels, frame.width, frame.height);
  if (scanlines) {
    const std::size_t width = 2 * std::size_t{frame.width};
    for (std::size_t y = 0; y < 2 * std::size_t{frame.height}; ++y) {
      if ((y & 2) == 0) continue;
      for (std::size_t x = 0; x < width; ++x) doubled[y * width + x] = darken(doubled[y * width + x]);
    }
  }
  return doubled;
}

}  // namespace hq7
