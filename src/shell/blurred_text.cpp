/*
 * Works on RGBA pixels in plain integer arithmetic: lays one image over another by alpha, makes a
 * dimmed copy with alpha multiplied in, and packs colours into words. Only the compositing changes
 * its argument; the other two return new data.
 */
#include "shell/blurred_text.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace hq7 {

void composite_over_text(platform::RasterFrame& text, const platform::RasterFrame& layer) {
  if (layer.pixels.size() != text.pixels.size())
    throw std::runtime_error(kTextArtworkChangedMessage);
  std::uint8_t* out = text.pixels.data();
  const std::uint8_t* in = layer.pixels.data();
  for (std::size_t at = 0; at < text.pixels.size(); at += 4) {
    const std::uint32_t a = in[at + 3];
    if (a == 0) continue;
    // Both weights are scaled by 255, so t is the resulting alpha times 255, at most 65025. With a
    // 128 over an opaque pixel, wa is 32640, wd 32385 and t 65025, which gives alpha 255 again.
    const std::uint32_t wa = a * 255;
    const std::uint32_t wd = (255 - a) * out[at + 3];
    const std::uint32_t t = wa + wd;
    if (t == 0) continue;
    for (std::size_t channel = 0; channel < 3; ++channel)
      out[at + channel] =
          static_cast<std::uint8_t>((in[at + channel] * wa + out[at + channel] * wd + t / 2) / t);
    out[at + 3] = static_cast<std::uint8_t>((t + 127) / 255);
  }
}

platform::RasterFrame display_colour_copy(const platform::RasterFrame& frame,
                                          std::uint32_t blend_level, bool scanlines) {
  platform::RasterFrame copy = frame;
  // The clamp keeps the subtraction from wrapping: level 0 gives 128, which leaves colours
  // unchanged, and 128 or more gives black.
  const std::uint32_t dim = 128 - std::min<std::uint32_t>(blend_level, 128);
  const std::size_t row_bytes = std::size_t{frame.width} * 4;
  for (std::size_t at = 0; at < copy.pixels.size(); at += 4) {
    const std::size_t row = row_bytes == 0 ? 0 : at / row_bytes;
    const std::uint32_t factor = scanlines && row % 2 == 1 ? 195 : 255;
    const std::uint32_t alpha = copy.pixels[at + 3];
    for (std::size_t channel = 0; channel < 3; ++channel) {
      const std::uint32_t dimmed = (copy.pixels[at + channel] * dim) >> 7;
      // 65025 is 255 * 255, undoing both factors. Colour 200 at level 64 dims to 100, and on an
      // odd scanline row with full alpha becomes 76.
      copy.pixels[at + channel] = static_cast<std::uint8_t>(dimmed * (factor * alpha) / 65025);
    }
  }
  return copy;
}

std::vector<std::uint32_t> rgb_words(const platform::RasterFrame& frame) {
  std::vector<std::uint32_t> words(std::size_t{frame.width} * frame.height, 0);
  // Pixels beyond the end of a short buffer stay 0.
  for (std::size_t pixel = 0; pixel < words.size() && pixel * 4 + 2 < frame.pixels.size(); ++pixel)
    words[pixel] = std::uint32_t{frame.pixels[pixel * 4]} << 16 |
                   std::uint32_t{frame.pixels[pixel * 4 + 1]} << 8 | frame.pixels[pixel * 4 + 2];
  return words;
}

}  // namespace hq7
