#include "shell/frame_image.h"

#include <array>
#include <limits>
#include <optional>
#include <stdexcept>

namespace hq7 {
namespace {

constexpr std::uint32_t kFullRow = 255;
constexpr std::uint32_t kScanlineRow = 195;

// floor(n / 65025) for every n below 2^24: 2^40 / 65025 rounded up, and a shift of 40.
constexpr std::uint64_t kInverse65025 = 16'909'061;
static_assert(kInverse65025 * 65025 >= (std::uint64_t{1} << 40) &&
              (kInverse65025 * 65025 - (std::uint64_t{1} << 40)) < (std::uint64_t{1} << 16));

// The display value of each channel value for each alpha, over black, dimmed and at one row
// factor; an alpha's row of values is made the first time a pixel of that alpha is met.
class ChannelTable {
 public:
  ChannelTable(std::uint32_t dim, std::uint32_t row_factor) : row_factor_(row_factor) {
    for (std::uint32_t c = 0; c < 256; ++c) dimmed_[c] = (c * dim) >> 7;
  }
  const std::array<std::uint8_t, 256>& for_alpha(std::uint8_t alpha) {
    if (!made_[alpha]) {
      const std::uint64_t weight = std::uint64_t{row_factor_} * alpha;
      for (std::uint32_t c = 0; c < 256; ++c)
        values_[alpha][c] = static_cast<std::uint8_t>((dimmed_[c] * weight * kInverse65025) >> 40);
      made_[alpha] = true;
    }
    return values_[alpha];
  }

 private:
  std::uint32_t row_factor_;
  std::array<std::uint32_t, 256> dimmed_{};
  std::array<bool, 256> made_{};
  std::array<std::array<std::uint8_t, 256>, 256> values_;
};

// floor(c x 195 / 255) of each channel: the scanline rows of a doubled frame.
struct DarkTable {
  DarkTable() {
    for (std::uint32_t c = 0; c < 256; ++c)
      values[c] = static_cast<std::uint8_t>(c * kScanlineRow / 255);
  }
  std::uint32_t operator()(std::uint32_t pixel) const {
    return std::uint32_t{values[(pixel >> 16) & 0xFF]} << 16 |
           std::uint32_t{values[(pixel >> 8) & 0xFF]} << 8 | values[pixel & 0xFF];
  }
  std::array<std::uint8_t, 256> values{};
};

// All ones when a equals b, else zero.
inline std::uint32_t same(std::uint32_t a, std::uint32_t b) {
  return 0u - static_cast<std::uint32_t>(a == b);
}

// Source pixel x's four outputs, compared on the source rows and taken from values (the row
// itself, or the row darkened), without branches on the pixels: each output is E but where B and
// H differ, D and F differ and the corner's two neighbours are equal.
inline void expand_pixel(const std::uint32_t* above, const std::uint32_t* row,
                         const std::uint32_t* below, const std::uint32_t* values, std::size_t x,
                         std::size_t left, std::size_t right, std::uint32_t* top,
                         std::uint32_t* bottom) {
  const std::uint32_t d = row[left];
  const std::uint32_t f = row[right];
  const std::uint32_t b = above[x];
  const std::uint32_t h = below[x];
  const std::uint32_t corner = ~same(b, h) & ~same(d, f);
  const std::uint32_t ve = values[x];
  const std::uint32_t to_d = ve ^ values[left];
  const std::uint32_t to_f = ve ^ values[right];
  top[2 * x] = ve ^ (to_d & corner & same(b, d));
  top[2 * x + 1] = ve ^ (to_f & corner & same(b, f));
  bottom[2 * x] = ve ^ (to_d & corner & same(h, d));
  bottom[2 * x + 1] = ve ^ (to_f & corner & same(h, f));
}

void expand_row(const std::uint32_t* above, const std::uint32_t* row, const std::uint32_t* below,
                const std::uint32_t* values, std::size_t width, std::uint32_t* top,
                std::uint32_t* bottom) {
  if (width == 1) {
    expand_pixel(above, row, below, values, 0, 0, 0, top, bottom);
    return;
  }
  expand_pixel(above, row, below, values, 0, 0, 1, top, bottom);
  for (std::size_t x = 1; x + 1 < width; ++x)
    expand_pixel(above, row, below, values, x, x - 1, x + 1, top, bottom);
  expand_pixel(above, row, below, values, width - 1, width - 2, width - 1, top, bottom);
}

// Scale2x, the two output rows of every odd source row darkened when scanlines is set.
void scale2x_into(std::span<const std::uint32_t> pixels, std::size_t width, std::size_t height,
                  bool scanlines, std::vector<std::uint32_t>& out) {
  static const DarkTable dark;
  out.resize(4 * width * height);
  std::vector<std::uint32_t> darkened(scanlines ? width : 0);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint32_t* row = pixels.data() + y * width;
    const std::uint32_t* above = y > 0 ? row - width : row;
    const std::uint32_t* below = y + 1 < height ? row + width : row;
    std::uint32_t* top = out.data() + 2 * y * 2 * width;
    const std::uint32_t* values = row;
    if (scanlines && y % 2 == 1) {
      for (std::size_t x = 0; x < width; ++x) darkened[x] = dark(row[x]);
      values = darkened.data();
    }
    expand_row(above, row, below, values, width, top, top + 2 * width);
  }
}

void check_frame(const platform::RasterFrame& frame) {
  if (frame.width == 0 || frame.height == 0 ||
      std::uint64_t{frame.width} * frame.height * 4 != frame.pixels.size())
    throw std::runtime_error(kInvalidCommittedImageMessage);
}

}  // namespace

std::vector<std::uint32_t> scale2x(std::span<const std::uint32_t> pixels, std::int64_t width,
                                   std::int64_t height) {
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 4;
  if (width <= 0 || height <= 0 || width > kLimit / height ||
      static_cast<std::uint64_t>(width * height) != pixels.size())
    throw std::invalid_argument(kInvalidScale2xMessage);
  std::vector<std::uint32_t> out;
  scale2x_into(pixels, static_cast<std::size_t>(width), static_cast<std::size_t>(height), false,
               out);
  return out;
}

void write_displayed_pixels(const platform::RasterFrame& frame, std::uint32_t blend_level,
                            bool scanlines, bool scale2x_on, std::vector<std::uint32_t>& out,
                            std::vector<std::uint32_t>& scratch) {
  check_frame(frame);
  const std::uint32_t dim = 128 - std::min<std::uint32_t>(blend_level, 128);
  ChannelTable full(dim, kFullRow);
  std::optional<ChannelTable> darker;
  if (scanlines && !scale2x_on) darker.emplace(dim, kScanlineRow);
  std::vector<std::uint32_t>& flat = scale2x_on ? scratch : out;
  flat.resize(std::size_t{frame.width} * frame.height);
  const std::uint8_t* source = frame.pixels.data();
  std::uint32_t* target = flat.data();
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    ChannelTable& table = darker && y % 2 == 1 ? *darker : full;
    for (std::uint32_t x = 0; x < frame.width; ++x, source += 4) {
      const std::array<std::uint8_t, 256>& values = table.for_alpha(source[3]);
      *target++ = std::uint32_t{values[source[0]]} << 16 | std::uint32_t{values[source[1]]} << 8 |
                  values[source[2]];
    }
  }
  if (scale2x_on) scale2x_into(flat, frame.width, frame.height, scanlines, out);
}

std::vector<std::uint32_t> displayed_pixels(const platform::RasterFrame& frame,
                                            std::uint32_t blend_level, bool scanlines,
                                            bool scale2x_on) {
  std::vector<std::uint32_t> out;
  std::vector<std::uint32_t> scratch;
  write_displayed_pixels(frame, blend_level, scanlines, scale2x_on, out, scratch);
  return out;
}

}  // namespace hq7
