// The displayed SAB animation's layer: an 8-bit colour-index texture kept at reduced resolution
// in strips of 128 rows and filtered bilinearly up to the layer's size, blended through a 4-bit
// mask that is filtered bilinearly too.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "effects/raster/effect_drawing.h"
#include "effects/raster/frame_surfaces.h"
#include "media/sab_file.h"

namespace hq7 {

namespace {

using F = GameFrameShape;
using W = EffectDrawWords;

constexpr std::int32_t kStripRows = 128;

std::int32_t clamp_between(std::int32_t value, std::int32_t low, std::int32_t high) {
  return std::max(low, std::min(value, high));
}

// Division toward zero and the floor of a signed quotient by 16 (an arithmetic shift).
std::int32_t floor16(std::int32_t value) { return value >> 4; }

// GS palette order for 8-bit indices: bits 3 and 4 exchanged.
std::uint8_t swizzled(std::uint8_t index) {
  return static_cast<std::uint8_t>((index & 0xE7) | ((index & 0x08) << 1) | ((index & 0x10) >> 1));
}

// A column's two texels and weight, for a texture row of `texels` samples over `width` pixels.
struct ColumnTaps {
  std::int32_t first = 0;
  std::int32_t second = 0;
  std::int32_t weight = 0;
};

ColumnTaps column_taps(std::int32_t j, std::int32_t texels, std::int32_t width, bool centred) {
  std::int32_t position = (texels - 1) * (16 * j + 8) / width;
  if (centred) position -= 8;
  const std::int32_t last = texels < 3 ? 0 : texels - 2;
  return {clamp_between(floor16(position), 0, last), clamp_between(floor16(position) + 1, 0, last),
          position & 15};
}

}  // namespace

void draw_sab_layers(platform::RasterFrame& frame, GuestRam& ram,
                     const std::optional<SabDisplay>& display) {
  if (!display || display->file.empty()) return;
  require_game_frame(frame, kSabSurfaceMessage);
  if (ram.load32(W::kSabDebugBlend) != 0 || ram.load32(W::kSabStripExclusion) != 0 ||
      ram.load32(W::kSabStripMask) != 0xFFFFFFFF) {
    throw std::runtime_error(kSabDebugStateMessage);
  }
  const std::span<const std::uint8_t> file = display->file;
  const SabHeader header = parse_sab_header(file);
  const SabLayer layer = parse_sab_layers(file, header, display->frame);
  const float source_alpha = std::bit_cast<float>(ram.load32(W::kSabAlphaA)) *
                             std::bit_cast<float>(ram.load32(W::kSabAlphaB));
  if (!std::isfinite(source_alpha) || source_alpha < 0.0f || source_alpha > 255.0f) {
    throw std::runtime_error(kSabSourceAlphaMessage);
  }
  const auto alpha_s = static_cast<std::int32_t>(source_alpha);
  if (ram.load32(W::kSabClamp) != 1) throw std::runtime_error(kSabClampMessage);

  const auto x = static_cast<std::int32_t>(layer.x);
  const auto y = static_cast<std::int32_t>(layer.y);
  const auto w = static_cast<std::int32_t>(layer.width);
  const auto h = static_cast<std::int32_t>(layer.height);
  const auto shift = static_cast<std::int32_t>(header.downsample_shift);
  const auto ws = static_cast<std::int32_t>(layer.texture_width);
  const auto mw = static_cast<std::int32_t>(layer.alpha_width);
  const std::int32_t columns = std::min<std::int32_t>(F::kWidth - x, w);
  const std::int32_t rows = std::min<std::int32_t>(F::kHeight - y, h);
  if (rows <= 0 || columns <= 0) return;

  const std::uint8_t* palette = file.data() + header.palette_offset;
  const std::uint8_t* mask_palette = file.data() + layer.mask_palette_offset;
  const std::uint8_t* texture = file.data() + layer.texture_offset;
  const std::uint8_t* mask = file.data() + layer.alpha_offset;

  // The columns' taps are the same on every row.
  std::vector<ColumnTaps> mask_columns(static_cast<std::size_t>(columns));
  std::vector<ColumnTaps> colour_columns(static_cast<std::size_t>(columns));
  for (std::int32_t j = 0; j < columns; ++j) {
    mask_columns[j] = column_taps(j, mw, w, false);
    colour_columns[j] = column_taps(j, ws, w, true);
  }
  // Rows filtered across once each and kept while the next frame rows use them: a mask row's
  // alphas and a texture row's colours, each already mixed between its two columns' taps for
  // every frame column. Of two kept rows the one not named `keep` makes room for another.
  struct FilteredRow {
    std::int32_t row = -1;
    std::vector<std::int32_t> values;
  };
  const auto slot_for = [](std::array<FilteredRow, 2>& cache, std::int32_t r, std::int32_t keep,
                           bool& fresh) -> FilteredRow& {
    fresh = false;
    for (FilteredRow& kept : cache) {
      if (kept.row == r) return kept;
    }
    fresh = true;
    FilteredRow& slot = cache[0].row == keep ? cache[1] : cache[0];
    slot.row = r;
    return slot;
  };
  const auto mask_row = [&](std::array<FilteredRow, 2>& cache, std::int32_t r,
                            std::int32_t keep) -> const std::vector<std::int32_t>& {
    bool fresh = false;
    FilteredRow& slot = slot_for(cache, r, keep, fresh);
    if (!fresh) return slot.values;
    slot.values.resize(static_cast<std::size_t>(columns));
    const auto alpha = [&](std::int32_t c) -> std::int32_t {
      const std::int64_t n = std::int64_t{r} * mw + c;
      const std::uint8_t byte = mask[n >> 1];
      return mask_palette[4 * ((n & 1) == 0 ? (byte & 0x0F) : (byte >> 4)) + 3];
    };
    const ColumnTaps* taps = mask_columns.data();
    std::int32_t* values = slot.values.data();
    for (std::int32_t j = 0; j < columns; ++j) {
      const ColumnTaps& m = taps[j];
      values[j] = floor16(alpha(m.first) * (16 - m.weight) + alpha(m.second) * m.weight);
    }
    return slot.values;
  };
  const auto colour_row = [&](std::array<FilteredRow, 2>& cache, std::int32_t r,
                              std::int32_t keep) -> const std::vector<std::int32_t>& {
    bool fresh = false;
    FilteredRow& slot = slot_for(cache, r, keep, fresh);
    if (!fresh) return slot.values;
    slot.values.resize(3 * static_cast<std::size_t>(columns));
    const std::uint8_t* row = texture + std::int64_t{r} * ws;
    const ColumnTaps* taps = colour_columns.data();
    std::int32_t* values = slot.values.data();
    for (std::int32_t j = 0; j < columns; ++j) {
      const ColumnTaps& c = taps[j];
      const std::uint8_t* first = palette + 4 * swizzled(row[c.first]);
      const std::uint8_t* second = palette + 4 * swizzled(row[c.second]);
      for (std::int32_t ch = 0; ch < 3; ++ch) {
        values[3 * j + ch] = floor16(first[ch] * (16 - c.weight) + second[ch] * c.weight);
      }
    }
    return slot.values;
  };
  std::array<FilteredRow, 2> mask_rows;
  std::array<FilteredRow, 2> colour_rows;

  for (std::int32_t i = 0; i < rows; ++i) {
    const std::int32_t within = i % kStripRows;
    const std::int32_t strip_base = i - within;
    const std::int32_t strip_height = std::min(rows - strip_base, kStripRows);
    const std::int32_t texture_rows = strip_height >> shift;
    if (texture_rows <= 0) throw std::runtime_error(kSabStripMessage);
    const std::int32_t base = strip_base >> shift;
    const std::int32_t last = std::max(base, base + texture_rows - 2);
    const std::int32_t cy = (texture_rows - 1) * (16 * within + 8) / strip_height + 16 * base - 8;
    const std::int32_t row0 = clamp_between(floor16(cy), base, last);
    const std::int32_t row1 = clamp_between(floor16(cy) + 1, base, last);
    const std::int32_t fy = cy & 15;
    // Raw pointers: the byte stores into the frame would otherwise reload every vector's data.
    const std::int32_t* top = mask_row(mask_rows, i, -1).data();
    const std::int32_t* bottom =
        mask_row(mask_rows, strip_base + std::min(within + 1, strip_height - 1), i).data();
    const std::int32_t* upper = nullptr;
    const std::int32_t* lower = nullptr;

    std::uint8_t* out = frame.pixels.data() + F::kRowBytes * (y + i) + 4 * x;
    for (std::int32_t j = 0; j < columns; ++j, out += 4) {
      const std::int32_t level = ((top[j] * 8 + bottom[j] * 8) >> 4) * alpha_s;
      if (level < 128) continue;
      if (upper == nullptr) {
        upper = colour_row(colour_rows, row0, -1).data();
        lower = colour_row(colour_rows, row1, row0).data();
      }
      const std::int32_t beta = level >> 7;
      for (std::int32_t ch = 0; ch < 3; ++ch) {
        const std::int32_t value = (upper[3 * j + ch] * (16 - fy) + lower[3 * j + ch] * fy) >> 4;
        const std::int32_t old = out[ch];
        const std::int32_t step = (((value - old) * 104) >> 7) * beta >> 7;
        out[ch] = static_cast<std::uint8_t>(std::clamp(old + step, 0, 255));
      }
    }
  }
}

}  // namespace hq7
