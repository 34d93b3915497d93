// The effects that draw with the game session's two effect images: the circle transition and the
// masked feedback's focus mask through the mask descriptor, the particles and depth particles
// with the sprite image. Each first proves its image is the copy the game loaded.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "effects/ports/particle_effect.h"
#include "effects/raster/effect_drawing.h"
#include "effects/raster/frame_surfaces.h"
#include "guest/effect_task.h"

namespace hq7 {

namespace {

using F = GameFrameShape;
using G = GsConventions;
using I = EffectImages;
using Entry = CircleMaskEntry;

// The tables that map a frame column and a field row to a mask texel column and row; -1 outside.
using ColumnTable = std::array<std::int32_t, F::kWidth>;
using RowTable = std::array<std::int32_t, F::kFieldRows>;

// Maps pixel centres to mask texels 0 to 127 along one axis. a and b are the quad's two ends in
// sixteenths of a pixel, and span is b - a, which may be negative for a mirrored quad. With a =
// 5104 and b = 5136 the entries 319 and 320 get texels 0 and 64, and the rest stay -1.
template <std::size_t N>
void fill_mask_table(std::array<std::int32_t, N>& table, std::int32_t a, std::int32_t b,
                     std::int32_t span) {
  table.fill(-1);
  // A zero span must leave here, because the loop divides by it.
  if (span == 0 || std::max(a, b) < -30) return;
  const std::int32_t low = std::min(a, b);
  const std::int32_t high = std::max(a, b);
  // Rounds value / 16 up, so the range holds each i with low <= 16 * i < high. Integer division
  // truncates toward zero, which is already upward for negatives: -17 gives -1, while 17 gives 2.
  const auto ceiling = [](std::int32_t value) {
    return value >= 0 ? (value + 15) / 16 : -((-value) / 16);
  };
  const auto limit = static_cast<std::int32_t>(N);
  const std::int32_t first = low < -30 ? 0 : std::clamp(ceiling(low), 0, limit);
  const std::int32_t end = std::clamp(ceiling(high), 0, limit);
  for (std::int32_t i = first; i < end; ++i) {
    // For a mirrored span both the numerator and span are negative, so the texel still comes out
    // positive. There the entry with 16 * i equal to b computes 128, one past the last texel, and
    // the clamp below brings it to 127.
    const std::int64_t value = std::int64_t{128} * (16 * std::int64_t{i} - a) / span;
    table[static_cast<std::size_t>(i)] =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, 127));
  }
}

// Takes pixels to sixteenths with a truncating cast. The cast is defined only while the product
// fits 32 bits, so callers pass each coordinate through check_vertex first.
std::int32_t window_field(float coordinate, float offset) {
  return static_cast<std::int32_t>(
      gs_vertex_field(static_cast<std::int32_t>((coordinate + offset) * 16.0f)));
}

void check_vertex(float value) {
  if (!std::isfinite(value) || std::fabs(value) > 32767.0f) {
    throw std::runtime_error(kCircleVertexMessage);
  }
}

// Both ends lose the same origin, so the difference b - a serves as the span without adjustment.
ColumnTable column_table(float xa, float xb) {
  const std::int32_t a = window_field(xa, 1728.0f);
  const std::int32_t b = window_field(xb, 1728.0f);
  ColumnTable table;
  fill_mask_table(table, a - G::kAreaX, b - G::kAreaX, b - a);
  return table;
}

// ya and yb count field rows, not frame rows. Field 1 has its origin 8 sixteenths lower, half a
// field row, which is one frame row. A relative extent of 1784 to 1800 covers row 112 in field 0;
// in field 1 it becomes 1776 to 1792 and covers row 111, so the two hit frame rows 224 and 223.
RowTable row_table(float ya, float yb, std::uint32_t field) {
  const std::int32_t a = window_field(ya, 1936.0f);
  const std::int32_t b = window_field(yb, 1936.0f);
  const std::int32_t origin = G::kAreaY + 8 * static_cast<std::int32_t>(field);
  RowTable table;
  fill_mask_table(table, a - origin, b - origin, b - a);
  return table;
}

// The mask value (0 to 15) of texel (row, column) of the descriptor.
std::uint32_t mask_texel(std::span<const std::uint8_t> mask, std::int32_t row,
                         std::int32_t column) {
  // Two texels share a byte, the even column in the low half, and a row of 128 texels takes 64
  // bytes. Column 5 is the high half of byte 2. Both indices must come from table entries that are
  // not -1.
  const std::uint8_t byte = mask[I::kMaskTexels + 64 * row + column / 2];
  return (column & 1) == 0 ? (byte & 0x0F) : (byte >> 4);
}

// Compares only the header bytes in guest memory with the start of image. std::equal does not
// check image's length, so callers test its size before calling.
bool header_matches(GuestRam& ram, std::span<const std::uint8_t> image, std::uint32_t copy) {
  std::array<std::uint8_t, I::kHeaderSize> guest{};
  ram.read(copy, guest);
  return std::equal(guest.begin(), guest.end(), image.begin());
}

void require_mask_descriptor(const platform::RasterFrame& frame, GuestRam& ram,
                             std::span<const std::uint8_t> mask, const char* message) {
  // The order of the tests matters: the size test short-circuits before header_matches reads from
  // mask.
  if (!is_game_frame(frame) || mask.size() != I::kMaskSize ||
      !header_matches(ram, mask, I::kMaskHeader)) {
    throw std::runtime_error(message);
  }
}

// The circle's passes: form A (entry 1's test value 2) has 15 over 46 entries, either form one
// over 4.
struct CircleForm {
  // Also decides which palette entries raise a weight in draw_circle_mask: those with nonzero
  // alpha in form A, those with zero alpha otherwise.
  bool form_a = false;
  std::uint32_t passes = 0;
};

// The list is one leading entry plus three per pass, so 46 entries make 15 passes and 4 make one.
// The accepted count is what keeps the indices of check_pass in range: its last is 3 * 14 + 3 =
// 45.
CircleForm circle_form(std::span<const Entry> entries) {
  if (entries.size() < 2) throw std::runtime_error(kCirclePassesMessage);
  CircleForm form;
  form.form_a = entries[1].test == 2;
  if (entries.size() == 46 && form.form_a) {
    form.passes = 15;
  } else if (entries.size() == 4) {
    form.passes = 1;
  } else {
    throw std::runtime_error(kCirclePassesMessage);
  }
  const Entry& first = entries[0];
  if (first.kind != Entry::kCapturedField || first.test != 6 ||
      first.mask_z != (form.form_a ? 1u : 100u) || first.alpha != G::kOpaque) {
    throw std::runtime_error(kCirclePassesMessage);
  }
  return form;
}

// Proves that pass p has the state draw_circle_mask assumes, since that function computes the
// result directly instead of replaying the entries. Each pass has a mask, a blend and a clear
// entry, in that order.
void check_pass(std::span<const Entry> entries, const CircleForm& form, std::uint32_t p) {
  const Entry& mask = entries[3 * p + 1];
  const Entry& blend = entries[3 * p + 2];
  const Entry& clear = entries[3 * p + 3];
  const Entry& first_mask = entries[1];
  // Palettes are 128 bytes apart, one per pass. The fifteen of form A end at 0x20E170, where the
  // other form's begins.
  const std::uint32_t palette = form.form_a ? 0x20D9F0 + 128 * p : 0x20E170 + 128 * p;
  const bool supported =
      mask.kind == Entry::kMask && mask.test == (form.form_a ? 2u : 3u) &&
      mask.mask_z == (form.form_a ? 100u : 1u) && mask.clut == palette &&
      mask.x0 == first_mask.x0 && mask.y0 == first_mask.y0 && mask.x1 == first_mask.x1 &&
      mask.y1 == first_mask.y1 && blend.kind == Entry::kCurrentField && blend.test == 4 &&
      blend.mask_z == 10 && blend.alpha == 128 - 8 * p && clear.kind == Entry::kClear &&
      clear.test == 6 && clear.mask_z == 0 && clear.alpha == 0;
  if (!supported) throw std::runtime_error(kCircleStateMessage);
}

// Swaps bits 3 and 4 of a palette index and keeps the others, so entries 8 to 15 trade places with
// 16 to 23 in every block of 32. Index 0x0B becomes 0x13, and a second call restores it.
std::uint8_t swizzled(std::uint8_t index) {
  return static_cast<std::uint8_t>((index & 0xE7) | ((index & 0x08) << 1) | ((index & 0x10) >> 1));
}

// Reinterprets the bits without converting, so the result may be NaN or infinite and callers must
// check it where that matters.
float guest_float(GuestRam& ram, std::uint32_t address) {
  return std::bit_cast<float>(ram.load32(address));
}

// One field of the focus mask: its feedback sprites, sparing the pixels under the mask's
// transparent texels.
void draw_focus_field(platform::RasterFrame& frame, std::vector<std::uint8_t>& buffer,
                      std::span<const std::uint8_t> mask, std::uint32_t field,
                      const MaskedFeedbackCapture& capture) {
  struct Kept {
    std::uint32_t offset;
    std::array<std::uint8_t, 4> pixel;
  };
  // The comparisons are exact, and a NaN also fails them, so no other placement gets past this
  // point.
  if (capture.mask_x != 319.0f || capture.mask_y != 223.0f || capture.mask_width != 2.0f ||
      capture.mask_height != 2.0f) {
    throw std::runtime_error(kFocusMaskPlacementMessage);
  }
  const float right = capture.mask_x + capture.mask_width;
  check_vertex(capture.mask_x);
  check_vertex(right);
  const ColumnTable columns = column_table(capture.mask_x, right);
  const float top = capture.mask_y * 0.5f;
  const float bottom = (capture.mask_y + capture.mask_height) * 0.5f;
  check_vertex(top);
  check_vertex(bottom);
  const RowTable rows = row_table(top, bottom, field);

  // The pixels under the mask's transparent texels keep what they show now.
  std::vector<Kept> kept;
  for (std::uint32_t r = 0; r < F::kFieldRows; ++r) {
    if (rows[r] < 0) continue;
    for (std::uint32_t c = 0; c < F::kWidth; ++c) {
      if (columns[c] < 0) continue;
      const std::uint32_t value = mask_texel(mask, rows[r], columns[c]);
      // Only texels whose palette alpha is zero spare their pixel. The palette here is the one
      // inside the mask image, indexed directly by the texel value.
      if (mask[I::kMaskPalette + 4 * value + 3] != 0) continue;
      const std::uint32_t offset = F::kRowBytes * (2 * r + field) + 4 * c;
      Kept pixel{offset, {}};
      std::memcpy(pixel.pixel.data(), frame.pixels.data() + offset, 4);
      kept.push_back(pixel);
    }
  }
  for (const CapturedSprite& sprite : capture.sprites) {
    if (sprite.alpha == 0) continue;
    // The frame is both source and target, so the rows this sprite samples are copied out first.
    // Copying again for each sprite lets it see what the earlier sprites drew. Buffer row r holds
    // frame row 2 * r + field, and last is inclusive.
    if (const auto sampled = field_sprite_source_rows(field, sprite.rect, sprite.texture)) {
      for (std::uint32_t r = sampled->first; r <= sampled->last; ++r) {
        std::memcpy(buffer.data() + F::kRowBytes * r,
                    frame.pixels.data() + F::kRowBytes * (2 * r + field), F::kRowBytes);
      }
    }
    draw_field_sprite(frame, buffer, kFieldBufferStride, field, sprite.rect, sprite.texture,
                      sprite.alpha, false);
    // Restoring after each sprite, not once at the end, keeps the spared pixels original when the
    // next sprite copies its source rows.
    for (const Kept& pixel : kept) {
      std::memcpy(frame.pixels.data() + pixel.offset, pixel.pixel.data(), 4);
    }
  }
}

}  // namespace

// Folds all passes into one blend per pixel. The passes first yield a weight for each mask value,
// in 128ths, giving the share of the frame's present pixel; the captured field supplies the rest.
// Both fields then use the same weights and column table, with rows mapped per field.
void draw_circle_mask(platform::RasterFrame& frame, GuestRam& ram,
                      std::span<const std::uint8_t> mask, std::span<const Entry> entries) {
  require_mask_descriptor(frame, ram, mask, kCircleTextureMessage);
  const CircleForm form = circle_form(entries);
  // W[k] for mask value k, W[16] outside the mask.
  std::array<std::uint32_t, 17> weights{};
  for (std::uint32_t p = 0; p < form.passes; ++p) {
    check_pass(entries, form, p);
    std::array<std::uint8_t, 128> palette{};
    ram.read(entries[3 * p + 1].clut, palette);
    const std::uint32_t step = 128 - 8 * p;
    // Moves a weight toward 128 by step / 128 of what is left, rounded. A value first selected at
    // p = 1 goes from 0 to 120, and if selected again at p = 2, with step 112, to 127. As step is
    // at most 128, a weight cannot pass 128.
    const auto raise = [&weights, step](std::uint32_t k) {
      weights[k] += ((128 - weights[k]) * step + 64) >> 7;
    };
    for (std::uint32_t k = 0; k < 16; ++k) {
      // The sixteen colours lie in two runs of eight, at entries 0 to 7 and 16 to 23, the same
      // order swizzled gives.
      const std::uint32_t word = (k % 8) + 16 * (k / 8);
      const bool selected = palette[4 * word + 3] != 0;
      if (selected == form.form_a) raise(k);
    }
    // In form A the first pass, with step 128, already lifts the outside weight to 128, so the
    // frame stays untouched there. In the other form it remains 0 and the captured field replaces
    // everything outside the mask.
    if (form.form_a) raise(16);
  }
  const Entry& geometry = entries[1];
  check_vertex(geometry.x0);
  check_vertex(geometry.x1);
  const ColumnTable columns = column_table(geometry.x0, geometry.x1);
  for (std::uint32_t field = 0; field < 2; ++field) {
    const std::span<const std::uint8_t> old = captured_field(ram, field, kCircleFieldsMessage);
    check_vertex(geometry.y0);
    check_vertex(geometry.y1);
    const RowTable rows = row_table(geometry.y0, geometry.y1, field);
    for (std::uint32_t r = 0; r < F::kFieldRows; ++r) {
      std::uint8_t* out = frame.pixels.data() + F::kRowBytes * (2 * r + field);
      const std::uint8_t* captured = old.data() + kFieldBufferStride * r;
      for (std::uint32_t c = 0; c < F::kWidth; ++c, out += 4) {
        const bool inside = rows[r] >= 0 && columns[c] >= 0;
        const std::uint32_t n = weights[inside ? mask_texel(mask, rows[r], columns[c]) : 16];
        if (n >= 128) continue;
        const std::uint8_t* texel = captured + 4 * c;
        if (n == 0) {
          std::memcpy(out, texel, 4);
          continue;
        }
        // Blends all four bytes, alpha included, and the 64 rounds to nearest. With texel 200,
        // frame 100 and n = 120 the sum is 13664, giving 106.
        for (std::uint32_t b = 0; b < 4; ++b) {
          out[b] = static_cast<std::uint8_t>((texel[b] * (128 - n) + out[b] * n + 64) >> 7);
        }
      }
    }
  }
}

// Fetches each field's capture just before drawing it, so an error raised for field 1 leaves field
// 0 already drawn. The other overload takes both captures ready made.
void draw_focus_mask(platform::RasterFrame& frame, const EffectDrivers& drivers, GuestRam& ram,
                     std::span<const std::uint8_t> mask, std::uint32_t task) {
  require_mask_descriptor(frame, ram, mask, kFocusMaskDescriptorMessage);
  std::vector<std::uint8_t> buffer(kFieldBufferBytes, 0);
  for (std::uint32_t field = 0; field < 2; ++field) {
    draw_focus_field(frame, buffer, mask, field, drivers.masked_feedback_draw(ram, task, field));
  }
}

void draw_focus_mask(platform::RasterFrame& frame, GuestRam& ram,
                     std::span<const std::uint8_t> mask,
                     const std::array<MaskedFeedbackCapture, 2>& fields) {
  require_mask_descriptor(frame, ram, mask, kFocusMaskDescriptorMessage);
  std::vector<std::uint8_t> buffer(kFieldBufferBytes, 0);
  for (std::uint32_t field = 0; field < 2; ++field) {
    draw_focus_field(frame, buffer, mask, field, fields[field]);
  }
}

void check_sprite_resource(const platform::RasterFrame& frame, GuestRam& ram,
                           std::span<const std::uint8_t> sprite) {
  if (sprite.size() != I::kSpriteSize || ram.load32(I::kSpriteModeWord) != I::kSpriteMode ||
      !is_game_frame(frame) || !header_matches(ram, sprite, I::kSpriteHeader)) {
    throw std::runtime_error(kSpriteResourceMessage);
  }
}

void draw_particles(platform::RasterFrame& frame, GuestRam& ram, std::uint32_t task,
                    std::span<const std::uint8_t> sprite) {
  check_sprite_resource(frame, ram, sprite);
  const std::uint32_t count = particle_heap_binding(ram, task);
  // With no particles the task's payload pointer is not read at all.
  if (count == 0) return;
  const std::uint32_t particles =
      ram.load32(task + EffectTask::kPayload) + ParticleWorkspace::kParticles;
  const float right = guest_float(ram, EffectDrawWords::kParticleRight);
  const float bottom = guest_float(ram, EffectDrawWords::kParticleBottom);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t particle = particles + Particle::kRecordSize * k;
    const float x = guest_float(ram, particle + Particle::kX);
    const float y = guest_float(ram, particle + Particle::kY);
    const float size = guest_float(ram, particle + Particle::kSpriteSize);
    // Geometry is checked before visibility, so a bad particle raises even when it would be off
    // screen, and the particles before it are already drawn.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(size) || size < 0.0f ||
        size > 32.0f) {
      throw std::runtime_error(kParticleGeometryMessage);
    }
    // A particle that overlaps the left edge is drawn clipped, but one that starts above the top
    // is skipped whole. The right and bottom limits are inclusive.
    if (size != 0.0f && x + size >= 0.0f && y >= 0.0f && x <= right && y <= bottom) {
      draw_projected_particle(frame, sprite, x, y, size, G::kOpaque, G::kOpaque);
    }
  }
}

void draw_projected_particle(platform::RasterFrame& frame, std::span<const std::uint8_t> sprite,
                             float x, float y, float size, std::uint32_t alpha,
                             std::uint32_t brightness) {
  // Unlike draw_particles this sets no upper limit on size. Bad geometry raises even when alpha is
  // 0.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(size) || size < 0.0f) {
    throw std::runtime_error(kParticleProjectionMessage);
  }
  // The callers prove the image first; a frame or image of another shape is never drawn into.
  if (!is_game_frame(frame) || sprite.size() != I::kSpriteSize) {
    throw std::runtime_error(kSpriteResourceMessage);
  }
  // The size test also protects the division in texel_index.
  if (size == 0.0f || alpha == 0) return;
  // Both clamps are made on the float, before the conversion: a position or texel index beyond
  // the 32-bit range lands on its limit.
  const auto edge = [](float value, std::int32_t limit) {
    return static_cast<std::int32_t>(std::clamp(std::ceil(value), 0.0f, static_cast<float>(limit)));
  };
  // A pixel is covered when its centre lies in [y, y + size), and likewise for x. With y = 10.2
  // and size = 2 the rows are 10 and 11; a sprite that spans no centre draws nothing.
  const std::int32_t row0 = edge(y - 0.5f, F::kHeight);
  const std::int32_t row1 = edge(y + size - 0.5f, F::kHeight);
  const std::int32_t column0 = edge(x - 0.5f, F::kWidth);
  const std::int32_t column1 = edge(x + size - 0.5f, F::kWidth);
  // Samples the 16 x 16 sprite at the pixel's centre. For the same y and size, row 10 gives 2.4,
  // so texel row 2, and row 11 gives 10.4, so texel row 10.
  const auto texel_index = [size](std::int32_t pixel, float origin) {
    const float position = (static_cast<float>(pixel) + 0.5f - origin) * 16.0f / size;
    return static_cast<std::int32_t>(std::clamp(position, 0.0f, 15.0f));
  };
  for (std::int32_t i = row0; i < row1; ++i) {
    const std::int32_t ty = texel_index(i, y);
    std::uint8_t* out = frame.pixels.data() + F::kRowBytes * i + 4 * column0;
    for (std::int32_t j = column0; j < column1; ++j, out += 4) {
      const std::int32_t tx = texel_index(j, x);
      const std::uint8_t index = swizzled(sprite[I::kSpriteTexels + 16 * ty + tx]);
      const std::uint8_t* entry = sprite.data() + I::kSpritePalette + 4 * index;
      const std::int64_t intensity = (std::int64_t{alpha} * entry[3]) >> 7;
      // Only the three colour bytes change; the frame's alpha byte is kept.
      for (std::uint32_t ch = 0; ch < 3; ++ch) {
        const std::int64_t lit = std::int64_t{brightness} * entry[ch];
        // Brightness 128 leaves a colour as it is, and 32640 is 255 * 128, the point from which
        // the result saturates.
        const std::int64_t src = lit >= 32640 ? 255 : lit >> 7;
        const std::int64_t old = out[ch];
        // Intensity 128 gives exactly src, and 64 takes 100 halfway to 200, at 150. The shift
        // rounds down, so a small negative change still darkens by one. An intensity above 128
        // overshoots src, which is why the clamp below is needed.
        const std::int64_t value = old + ((intensity * (src - old)) >> 7);
        out[ch] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255));
      }
    }
  }
}

}  // namespace hq7
