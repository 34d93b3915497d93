// The displayed SAB animation's layer: an 8-bit colour-index texture kept at reduced resolution
// in strips of 128 rows and filtered bilinearly up to the layer's size, blended through a 4-bit
// mask that is filtered bilinearly too.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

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

// A row filtered across once and kept while the following frame rows use it: for each drawn
// column, a mask row's alpha or a texture row's four channels, already mixed between the
// column's two taps. Of two kept rows, the one the current frame row still needs stays.
template <typename T, std::size_t N>
struct FilteredRows {
  std::array<std::int32_t, 2> row = {-1, -1};
  std::array<std::array<T, N>, 2> values{};

  // The slot of row r, and whether it must be filtered; keep is the row not to replace.
  std::pair<T*, bool> find(std::int32_t r, std::int32_t keep) {
    for (std::uint32_t k = 0; k < 2; ++k) {
      if (row[k] == r) return {values[k].data(), false};
    }
    const std::uint32_t slot = row[0] == keep ? 1 : 0;
    row[slot] = r;
    return {values[slot].data(), true};
  }
};

// Sixteen-bit lanes: a pixel's four channels, and eight channels (two pixels) of a row. GCC's
// and Clang's vector types; their operators work lane by lane.
using Lanes4 = std::int16_t __attribute__((vector_size(8)));
using Lanes8 = std::int16_t __attribute__((vector_size(16)));
using Levels8 = std::uint16_t __attribute__((vector_size(16)));
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));

// A row's lanes: four for each of its pixels.
constexpr std::size_t kRowLanes = 4 * GameFrameShape::kWidth;

// One blended channel: the target is the colour filtered down between the two texture rows, beta
// the mask level (the two rows mixed with equal weights, times the source alpha) / 128, and the
// channel moves by floor(floor((target - old) 104 / 128) beta / 128), clamped to 0..255. With
// beta = 128 high + low the step is q high + floor(q low / 128): every product stays in 16 bits.
// The mask level is at most 255 x 255, which needs the unsigned 16-bit lanes.
inline Lanes8 blended_channels(Lanes8 old, Lanes8 upper, Lanes8 lower, Lanes8 top, Lanes8 bottom,
                               std::int16_t fy, std::uint16_t alpha_s) {
  const Lanes8 target = (upper * static_cast<std::int16_t>(16 - fy) + lower * fy) >> 4;
  const Levels8 level = __builtin_convertvector((top + bottom) >> 1, Levels8) * alpha_s;
  const Lanes8 high = __builtin_convertvector(level >> 14, Lanes8);
  const Lanes8 low = __builtin_convertvector((level >> 7) & 127, Lanes8);
  const Lanes8 q = ((target - old) * 104) >> 7;
  return old + q * high + ((q * low) >> 7);
}
inline std::int32_t blended_channel(std::int32_t old, std::int32_t upper, std::int32_t lower,
                                    std::int32_t top, std::int32_t bottom, std::int32_t fy,
                                    std::int32_t alpha_s) {
  const std::int32_t target = (upper * (16 - fy) + lower * fy) >> 4;
  const std::int32_t beta = (((top + bottom) >> 1) * alpha_s) >> 7;
  return old + (((((target - old) * 104) >> 7) * beta) >> 7);
}

// The blend of n bytes of a frame row (n a multiple of 4), eight lanes at a time and the rest
// one by one; the alpha lanes of the mask rows are 0, so the alpha bytes stay.
void blend_row(std::uint8_t* out, std::int32_t n, const std::int16_t* top,
               const std::int16_t* bottom, const std::int16_t* upper, const std::int16_t* lower,
               std::int16_t fy, std::uint16_t alpha_s) {
  std::int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    Bytes8 bytes;
    Lanes8 t, b, u, l;
    std::memcpy(&bytes, out + k, sizeof bytes);
    std::memcpy(&t, top + k, sizeof t);
    std::memcpy(&b, bottom + k, sizeof b);
    std::memcpy(&u, upper + k, sizeof u);
    std::memcpy(&l, lower + k, sizeof l);
    Lanes8 value =
        blended_channels(__builtin_convertvector(bytes, Lanes8), u, l, t, b, fy, alpha_s);
    const Lanes8 zero{};
    const Lanes8 full = zero + 255;
    value = value < zero ? zero : value;
    value = value > full ? full : value;
    bytes = __builtin_convertvector(value, Bytes8);
    std::memcpy(out + k, &bytes, sizeof bytes);
  }
  for (; k < n; ++k) {
    const std::int32_t value =
        blended_channel(out[k], upper[k], lower[k], top[k], bottom[k], fy, alpha_s);
    out[k] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
  }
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

  const std::uint8_t* const palette = file.data() + header.palette_offset;
  const std::uint8_t* const mask_palette = file.data() + layer.mask_palette_offset;
  const std::uint8_t* const texture = file.data() + layer.texture_offset;
  const std::uint8_t* const mask = file.data() + layer.alpha_offset;

  // The palettes as tables: the colour of each index (its bits 3 and 4 exchanged once, here) and
  // the alpha of each mask value.
  std::array<Lanes4, 256> colours;
  for (std::uint32_t index = 0; index < 256; ++index) {
    const std::uint8_t* entry = palette + 4 * swizzled(static_cast<std::uint8_t>(index));
    colours[index] = Lanes4{entry[0], entry[1], entry[2], entry[3]};
  }
  std::array<std::uint8_t, 16> mask_alphas;
  for (std::uint32_t value = 0; value < 16; ++value)
    mask_alphas[value] = mask_palette[4 * value + 3];

  // The columns' taps are the same on every row.
  std::array<ColumnTaps, F::kWidth> mask_columns;
  std::array<ColumnTaps, F::kWidth> colour_columns;
  for (std::int32_t j = 0; j < columns; ++j) {
    mask_columns[j] = column_taps(j, mw, w, false);
    colour_columns[j] = column_taps(j, ws, w, true);
  }
  // The colour taps, and their weights in every lane of a pixel, column after column.
  std::array<std::int32_t, F::kWidth> first_taps;
  std::array<std::int32_t, F::kWidth> second_taps;
  std::array<Lanes4, F::kWidth> first_weights;
  std::array<Lanes4, F::kWidth> second_weights;
  for (std::int32_t j = 0; j < columns; ++j) {
    const ColumnTaps& c = colour_columns[j];
    first_taps[j] = c.first;
    second_taps[j] = c.second;
    first_weights[j] = Lanes4{} + static_cast<std::int16_t>(16 - c.weight);
    second_weights[j] = Lanes4{} + static_cast<std::int16_t>(c.weight);
  }
  // The mask texels a row's taps reach: up to the last column's second tap.
  const std::int32_t mask_reach = mask_columns[columns - 1].second + 1;

  // Filtered rows hold values of 0 to 255 in 16-bit lanes, four to a pixel in the frame's byte
  // order: a mask row its level in the colour lanes and 0 in the alpha lane, a colour row its four
  // channels. Every product below stays within 16 bits.
  FilteredRows<std::int16_t, kRowLanes> mask_rows;
  FilteredRows<std::int16_t, kRowLanes> colour_rows;
  std::array<std::uint8_t, F::kWidth + 1> alphas;
  const auto mask_level = [&](std::int32_t j) {
    const ColumnTaps& m = mask_columns[j];
    return static_cast<std::int16_t>(
        floor16(alphas[m.first] * (16 - m.weight) + alphas[m.second] * m.weight));
  };
  // A mask palette that gives every value the same alpha makes every filtered level that alpha:
  // one row of it serves every row.
  const bool uniform_mask =
      std::all_of(mask_alphas.begin(), mask_alphas.end(),
                  [&](std::uint8_t alpha) { return alpha == mask_alphas[0]; });
  const auto mask_row = [&](std::int32_t r, std::int32_t keep) -> const std::int16_t* {
    if (uniform_mask) r = 0;
    const auto [values, fresh] = mask_rows.find(r, keep);
    if (!fresh) return values;
    // The row's alphas, two texels a byte (the row may start in a byte's high nibble).
    const std::int64_t start = std::int64_t{r} * mw;
    const std::uint8_t* bytes = mask + (start >> 1);
    std::int32_t c = 0;
    if ((start & 1) != 0) alphas[c++] = mask_alphas[*bytes++ >> 4];
    for (; c < mask_reach; c += 2, ++bytes) {
      alphas[c] = mask_alphas[*bytes & 0x0F];
      alphas[c + 1] = mask_alphas[*bytes >> 4];
    }
    // Two pixels at a time, the level in their colour lanes.
    std::int32_t j = 0;
    for (; j + 2 <= columns; j += 2) {
      const std::int16_t first = mask_level(j);
      const std::int16_t second = mask_level(j + 1);
      const Lanes8 lanes = {first, first, first, 0, second, second, second, 0};
      std::memcpy(values + 4 * j, &lanes, sizeof lanes);
    }
    if (j < columns) {
      const std::int16_t level = mask_level(j);
      const Lanes4 lanes = {level, level, level, 0};
      std::memcpy(values + 4 * j, &lanes, sizeof lanes);
    }
    return values;
  };
  const auto colour_row = [&](std::int32_t r, std::int32_t keep) -> const std::int16_t* {
    const auto [values, fresh] = colour_rows.find(r, keep);
    if (!fresh) return values;
    const std::uint8_t* row = texture + std::int64_t{r} * ws;
    for (std::int32_t j = 0; j < columns; ++j) {
      const Lanes4 mixed = (colours[row[first_taps[j]]] * first_weights[j] +
                            colours[row[second_taps[j]]] * second_weights[j]) >>
                           4;
      std::memcpy(values + 4 * j, &mixed, sizeof mixed);
    }
    return values;
  };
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
    const auto fy = static_cast<std::int16_t>(cy & 15);
    // Without a source alpha no pixel reaches mask level 128 (a truncated strip still fails).
    if (alpha_s == 0) continue;
    const std::int16_t* const top = mask_row(i, -1);
    const std::int16_t* const bottom =
        mask_row(strip_base + std::min(within + 1, strip_height - 1), i);
    const std::int16_t* const upper = colour_row(row0, -1);
    const std::int16_t* const lower = colour_row(row1, row0);
    blend_row(frame.pixels.data() + F::kRowBytes * (y + i) + 4 * x, 4 * columns, top, bottom, upper,
              lower, fy, static_cast<std::uint16_t>(alpha_s));
  }
}

}  // namespace hq7
