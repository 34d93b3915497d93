// The effects whose GS output is made of screen-wide sprites and strips: expand blur, grade
// filter, expandband, zoom, shake, field feedback, ripple, screen slide and mesh.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "effects/ports/mesh_effect.h"
#include "effects/raster/effect_drawing.h"
#include "effects/raster/frame_surfaces.h"
#include "guest/effect_task.h"
#include "script/screen_effect_drivers.h"

namespace hq7 {

namespace {

using F = GameFrameShape;
using G = GsConventions;

// Corners name texels inclusively, so 639 and 223 are the last column and row of a 640 x 224
// field.
constexpr TextureRect kFullField{0.0f, 0.0f, 639.0f, 223.0f};

std::int64_t clamp_to(std::int64_t value, std::int64_t last) {
  return value < 0 ? 0 : value > last ? last : value;
}

// Samples one field out of a woven copy of the frame. The copy has to predate the drawing, or a
// sprite would read pixels that an earlier one had just written.
void draw_from_snapshot(platform::RasterFrame& frame, const std::vector<std::uint8_t>& snapshot,
                        std::uint32_t field, const SpriteRect& sprite, const TextureRect& texture,
                        std::uint32_t alpha) {
  draw_field_sprite(frame, snapshot_field(snapshot, field), F::kFieldStride, field, sprite, texture,
                    alpha, false);
}

// A texture coordinate of the expand blur: the sum taken in plain single precision, bounded,
// then in 1/16 texels and kept to 14 bits.
std::int64_t expand_blur_texel(float value) {
  // The bound also keeps the cast below defined: 1000000 * 16 is 16000000, well inside the signed
  // 32-bit range. A NaN or an infinity fails the first test.
  if (!std::isfinite(value) || std::fabs(value) > 1000000.0f) {
    throw std::runtime_error(kExpandBlurCoordinateMessage);
  }
  // Masking wraps a negative coordinate instead of clamping it: -1.0 becomes -16, whose low 14
  // bits are 16368, or texel 1023. The result is therefore not negative, which the interpolation
  // in draw_expand_blur_entry relies on.
  return static_cast<std::int64_t>(
      static_cast<std::uint32_t>(static_cast<std::int32_t>(value * 16.0f)) & G::kTextureMask);
}

// Stretches the entry's texture rectangle over the whole frame and blends it in. Each output row
// samples only snapshot rows of its own parity, so the two fields stay separate.
void draw_expand_blur_entry(platform::RasterFrame& frame, const std::vector<std::uint8_t>& snapshot,
                            const ExpandBlurEntry& entry) {
  const TextureRect& t = entry.texture;
  // The right and bottom edges are widened before conversion: 639 becomes 640.5, which is 10248
  // sixteenths.
  const float u_right = t.u_right + 1.5f;
  const float v_bottom = t.v_bottom + 1.5f;
  const std::int64_t ul = expand_blur_texel(t.u_left);
  const std::int64_t ur = expand_blur_texel(u_right);
  const std::int64_t vt = expand_blur_texel(t.v_top);
  const std::int64_t vb = expand_blur_texel(v_bottom);
  // Alphas above the GS's full scale are taken as full.
  const std::uint32_t alpha = std::min<std::uint32_t>(entry.alpha, G::kOpaque);
  // This test comes after the four conversions, so an invalid coordinate raises even for an entry
  // that would draw nothing.
  if (alpha == 0) return;
  std::array<std::uint32_t, F::kWidth> columns{};
  for (std::uint32_t x = 0; x < F::kWidth; ++x) {
    // The divisor 10240 is 640 columns times 16 sixteenths. With ul = 0 and ur = 10248, column 639
    // gives 10248 * 639 / 10240 = 639. Both ends are non-negative, so the division rounds down.
    // The table is built once because the columns are the same for every row.
    columns[x] = static_cast<std::uint32_t>(clamp_to((ul * 640 + (ur - ul) * x) / 10240, 639));
  }
  for (std::uint32_t y = 0; y < F::kHeight; ++y) {
    // The vertical counterpart, with 7168 = 448 * 16, gives a row within a field. For vt = 0 and
    // vb = 3592 (224.5 texels), y = 447 gives 223, the last field row.
    const std::int64_t s = clamp_to((vt * 448 + (vb - vt) * y) / 7168, F::kFieldRows - 1);
    // Field row s lies at frame row 2 * s plus the parity of y: for s = 10, an odd y reads row 21.
    const std::uint8_t* source = snapshot.data() + F::kRowBytes * (2 * s + (y & 1));
    std::uint8_t* out = frame.pixels.data() + F::kRowBytes * y;
    for (std::uint32_t x = 0; x < F::kWidth; ++x, out += 4) {
      const std::uint8_t* texel = source + 4 * columns[x];
      // Only the three colour bytes are blended; the frame's alpha byte keeps its value.
      out[0] = gs_blend(out[0], texel[0], alpha);
      out[1] = gs_blend(out[1], texel[1], alpha);
      out[2] = gs_blend(out[2], texel[2], alpha);
    }
  }
}

bool same_colour(const RgbaWords& colour, std::uint32_t r, std::uint32_t g, std::uint32_t b,
                 std::uint32_t a) {
  return colour[0] == r && colour[1] == g && colour[2] == b && colour[3] == a;
}

// An expandband edge in plain single precision, finite, times 16 in double precision, clamped to
// the 32-bit range and truncated.
std::int64_t expandband_fixed(float value) {
  // This has to precede the clamp, which would let a NaN through to an undefined integer
  // conversion.
  if (!std::isfinite(value)) throw std::runtime_error(kExpandbandGeometryMessage);
  // Double precision holds the product and both 32-bit limits exactly; a single cannot represent
  // 2147483647.
  const double scaled = static_cast<double>(value) * 16.0;
  const double low = std::numeric_limits<std::int32_t>::min();
  const double high = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(scaled, low, high));
}

// Copies whole rows of field p, scaled vertically only. That is enough because draw_expandband has
// already rejected pages that do not span columns 0 to 639 at neutral colour.
void draw_expandband_page(platform::RasterFrame& frame, const std::vector<std::uint8_t>& snapshot,
                          const ExpandbandCapture& page, std::uint32_t p) {
  const std::int64_t y0_full = expandband_fixed(page.sprite.top + 1936.0f);
  const std::int64_t y1_full = expandband_fixed((page.sprite.bottom + 1.0f) + 1936.0f);
  const std::int64_t vt_full = expandband_fixed(page.texture.v_top);
  const std::int64_t vb_full = expandband_fixed(page.texture.v_bottom + 1.5f);
  // Vertical positions wrap to 16 bits, so a far-off edge can land above or below its partner; the
  // swap below deals with that.
  const std::int64_t y0 = y0_full & 0xFFFF;
  const std::int64_t y1 = y1_full & 0xFFFF;
  std::int64_t v_top = vt_full & G::kTextureMask;
  std::int64_t v_bottom = vb_full & G::kTextureMask;
  // Besides skipping an empty sprite, this keeps bottom - top from being zero in the division
  // below.
  if (y0 == y1) return;
  // Positions are in sixteenths of a row, so the 8 moves the origin of page 1 by half a row.
  const std::int64_t origin = G::kAreaY + 8 * std::int64_t{p};
  std::int64_t top = y0 - origin;
  std::int64_t bottom = y1 - origin;
  // The texture edges are swapped along with the positions, so an inverted sprite still draws
  // upside down while the loop runs from top to bottom.
  if (y1 < y0) {
    std::swap(top, bottom);
    std::swap(v_top, v_bottom);
  }
  // Rounds up to the first row whose position 16 * r is at or past top: top = 8 starts at row 1,
  // top = 0 at row 0. The bottom edge is rounded the same way but excluded, so bottom = 16 ends
  // after row 0.
  const std::int64_t r0 = std::max<std::int64_t>(0, (top + 15) / 16);
  const std::int64_t r1 = std::min<std::int64_t>(F::kFieldRows, (bottom + 15) / 16);
  for (std::int64_t r = r0; r < r1; ++r) {
    // Interpolates at 16 * r, then drops the sixteenths. With top = 0, bottom = 3584, v_top = 0
    // and v_bottom = 3592, row 223 samples 3568 * 3592 / 57344 = 223.
    const std::int64_t s = clamp_to(
        (v_top * (bottom - top) + (16 * r - top) * (v_bottom - v_top)) / (16 * (bottom - top)),
        F::kFieldRows - 1);
    std::memcpy(frame.pixels.data() + F::kRowBytes * (2 * r + p),
                snapshot.data() + F::kRowBytes * (2 * s + p), F::kRowBytes);
  }
}

// Copies field `field` of frame into the 640 x 224 buffer, only the rows a sprite samples.
void refresh_field_rows(std::vector<std::uint8_t>& buffer, const platform::RasterFrame& frame,
                        std::uint32_t field, const SourceRows& rows) {
  // The last row is included. Rows outside the range keep whatever an earlier sprite or the other
  // field left there, so the range must cover what the next sprite reads.
  for (std::uint32_t r = rows.first; r <= rows.last; ++r) {
    std::memcpy(buffer.data() + F::kRowBytes * r,
                frame.pixels.data() + F::kRowBytes * (2 * r + field), F::kRowBytes);
  }
}

// Unlike the snapshot effects, each sprite samples the frame as the sprites before it left it. The
// rows are copied out first so that a sprite does not read its own output while drawing, and the
// order of the list affects the picture.
void draw_feedback_field(platform::RasterFrame& frame, std::vector<std::uint8_t>& buffer,
                         std::uint32_t field, const std::vector<CapturedSprite>& sprites) {
  for (const CapturedSprite& sprite : sprites) {
    if (sprite.alpha == 0) continue;
    const std::optional<SourceRows> rows =
        field_sprite_source_rows(field, sprite.rect, sprite.texture);
    if (rows) refresh_field_rows(buffer, frame, field, *rows);
    draw_field_sprite(frame, buffer, kFieldBufferStride, field, sprite.rect, sprite.texture,
                      sprite.alpha, false);
  }
}

void draw_ripple_strips(platform::RasterFrame& frame, const std::vector<std::uint8_t>& snapshot,
                        std::span<const RippleStrip> strips);

// The mesh's modulation: finite, not negative (-0 passes) and at most 255, truncated.
std::int32_t mesh_modulation(float value) {
  if (!std::isfinite(value) || value < 0.0f || value > 255.0f) {
    throw std::runtime_error(kMeshModulationMessage);
  }
  // The fraction is dropped, not rounded: 127.9 gives 127.
  return static_cast<std::int32_t>(value);
}

}  // namespace

void require_game_frame(const platform::RasterFrame& frame, const char* message) {
  if (!is_game_frame(frame)) throw std::runtime_error(message);
}

// Alpha is written as 255, the frame's full value, not the 128 that is full scale in GS blending.
void fill_opaque_black(platform::RasterFrame& frame) {
  std::uint8_t* pixel = frame.pixels.data();
  const std::size_t size = frame.pixels.size();
  for (std::size_t i = 0; i + 3 < size; i += 4) {
    pixel[i] = 0;
    pixel[i + 1] = 0;
    pixel[i + 2] = 0;
    pixel[i + 3] = 255;
  }
}

// Returns a view into guest memory, not a copy, so later guest writes show through it and it must
// not outlive ram.
std::span<const std::uint8_t> captured_field(GuestRam& ram, std::uint32_t field,
                                             const char* message) {
  const std::uint32_t address = ram.load32(EffectDrawWords::kField0 + 4 * field);
  if (address == 0) throw std::runtime_error(message);
  // The check has to come before subspan, which does not test its bounds.
  ram.check(address, kFieldBufferBytes);
  return std::span<const std::uint8_t>(ram.bytes()).subspan(address, kFieldBufferBytes);
}

void draw_expand_blur(platform::RasterFrame& frame, const ExpandBlurCapture& capture) {
  if (!is_game_frame(frame) || capture[0].alpha != G::kOpaque) {
    throw std::runtime_error(kExpandBlurSurfaceMessage);
  }
  // Every entry samples the frame as it was on entry, not the result of the entries before it.
  const std::vector<std::uint8_t> snapshot = frame.pixels;
  const TextureRect& first = capture[0].texture;
  bool diverged = false;
  for (std::size_t i = 0; i < capture.size(); ++i) {
    const ExpandBlurEntry& entry = capture[i];
    const bool like_first = entry.texture == first;
    // Entry 0 is opaque, so a repeat of its texture would blend the same texels over themselves.
    // It can be skipped only until an entry with another texture comes along: textures A, A, B, A
    // draw as A, B, A.
    if (i != 0 && like_first && !diverged) continue;
    draw_expand_blur_entry(frame, snapshot, entry);
    if (!like_first) diverged = true;
  }
}

// Multiplies the frame by a vertical gradient from colour0 at the top towards colour1 at the
// bottom. No snapshot is needed, as each pixel depends only on itself.
void draw_grade_filter(platform::RasterFrame& frame, const GradeFilterCapture& capture) {
  if (!is_game_frame(frame) || capture.colour0[3] != G::kOpaque ||
      capture.colour1[3] != G::kOpaque) {
    throw std::runtime_error(kGradeFilterSurfaceMessage);
  }
  for (std::uint32_t y = 0; y < F::kHeight; ++y) {
    std::uint32_t factor[3];
    for (std::uint32_t c = 0; c < 3; ++c) {
      const std::uint32_t top = capture.colour0[c] & 0xFF;
      const std::uint32_t bottom = capture.colour1[c] & 0xFF;
      // The factor is the interpolated colour times 128, which keeps seven fraction bits. Row 0
      // takes colour0 exactly; row 447 still holds 1/448 of it.
      factor[c] = ((top * (F::kHeight - y) + bottom * y) * 128) / F::kHeight;
    }
    std::uint8_t* out = frame.pixels.data() + F::kRowBytes * y;
    for (std::uint32_t x = 0; x < F::kWidth; ++x, out += 4) {
      for (std::uint32_t c = 0; c < 3; ++c) {
        // The shift by 14 removes those seven bits and divides by 128, the neutral colour. A
        // colour of 128 gives a factor of 16384 and leaves the pixel unchanged; 255 gives 32640,
        // so a pixel of 200 reaches 398 and is held at 255.
        out[c] =
            static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (out[c] * factor[c]) >> 14));
      }
    }
  }
}

void draw_expandband(platform::RasterFrame& frame, const EffectDrivers& drivers, GuestRam& ram,
                     std::uint32_t task) {
  require_game_frame(frame, kExpandbandSurfaceMessage);
  // Both pages are captured before anything is drawn, so a failing capture leaves the frame
  // untouched.
  const std::array<ExpandbandCapture, 2> pages = {drivers.expandband_draw(ram, task, 0),
                                                  drivers.expandband_draw(ram, task, 1)};
  draw_expandband(frame, pages);
}

void draw_expandband(platform::RasterFrame& frame, const std::array<ExpandbandCapture, 2>& pages) {
  require_game_frame(frame, kExpandbandSurfaceMessage);
  for (std::uint32_t p = 0; p < 2; ++p) {
    const ExpandbandCapture& page = pages[p];
    // These conditions reduce the sprite to a plain vertical copy, which is what
    // draw_expandband_page implements; relaxing one means extending that function too.
    const bool sprite_supported =
        page.texture_word == (p == 0 ? 0u : 2240u) && page.flag_word == 0 &&
        same_colour(page.sprite_colour, 128, 128, 128, 128) && page.sprite.left == 0.0f &&
        page.sprite.right == 639.0f && page.texture.u_left == 0.0f &&
        page.texture.u_right == 639.0f && page.texture.v_top == page.sprite.top &&
        page.texture.v_bottom == 223.0f;
    if (!sprite_supported) throw std::runtime_error(kExpandbandSpriteMessage);
    if (!page.strip) continue;
    if (page.strip_x0 != 0.0f || page.strip_y0 != 0.0f || page.strip_x1 != 639.0f ||
        page.strip_y1 != 0.0f || !same_colour(page.strip_colour, 0, 0, 0, 128)) {
      throw std::runtime_error(kExpandbandLineMessage);
    }
    // The GS line ends before its last pixel.
    std::uint8_t* row = frame.pixels.data() + F::kRowBytes * p;
    // Row p is the first row of field p. The loop covers columns 0 to 638, so column 639 keeps its
    // old pixel.
    for (std::uint32_t x = 0; x < F::kWidth - 1; ++x, row += 4) {
      row[0] = 0;
      row[1] = 0;
      row[2] = 0;
      row[3] = 255;
    }
  }
  // Taken after both lines are drawn, so the sprites sample the black rows as part of their
  // source.
  const std::vector<std::uint8_t> snapshot = frame.pixels;
  for (std::uint32_t p = 0; p < 2; ++p) draw_expandband_page(frame, snapshot, pages[p], p);
}

// The frame is copied before it is blackened; the black remains wherever the zoomed picture does
// not reach.
void draw_zoom(platform::RasterFrame& frame, const ZoomCapture& capture) {
  const std::vector<std::uint8_t> snapshot = frame.pixels;
  fill_opaque_black(frame);
  for (std::uint32_t field = 0; field < 2; ++field) {
    draw_from_snapshot(frame, snapshot, field, capture.rect, capture.texture, G::kOpaque);
  }
}

void draw_shake(platform::RasterFrame& frame, const ShakeCapture& capture) {
  if (!capture.drawn) return;
  constexpr std::uint32_t kGhostAlpha = 80;
  const std::vector<std::uint8_t> snapshot = frame.pixels;
  // The opaque sprite must come first, or it would cover the ghost. At 80 out of 128 the ghost has
  // a weight of 62.5%, and it samples the untouched snapshot, not the first sprite's output.
  const std::uint32_t alphas[] = {G::kOpaque, kGhostAlpha};
  for (std::uint32_t s = 0; s < 2; ++s) {
    for (std::uint32_t field = 0; field < 2; ++field) {
      draw_from_snapshot(frame, snapshot, field, capture.sprites[s].rect,
                         capture.sprites[s].texture, alphas[s]);
    }
  }
}

void draw_field_feedback(platform::RasterFrame& frame, const EffectDrivers& drivers, GuestRam& ram,
                         std::uint32_t task) {
  require_game_frame(frame, kFeedbackSurfaceMessage);
  std::vector<std::uint8_t> buffer(kFieldBufferBytes, 0);
  for (std::uint32_t field = 0; field < 2; ++field) {
    // The capture for field 1 is requested only after field 0 is drawn, so a failure there leaves
    // field 0 already changed.
    draw_feedback_field(frame, buffer, field, drivers.field_feedback_draw(ram, task, field));
  }
}

void draw_field_feedback(platform::RasterFrame& frame,
                         const std::array<std::vector<CapturedSprite>, 2>& fields) {
  require_game_frame(frame, kFeedbackSurfaceMessage);
  std::vector<std::uint8_t> buffer(kFieldBufferBytes, 0);
  for (std::uint32_t field = 0; field < 2; ++field) {
    draw_feedback_field(frame, buffer, field, fields[field]);
  }
}

void draw_ripple(platform::RasterFrame& frame, const EffectDrivers& drivers, GuestRam& ram,
                 std::uint32_t task) {
  const std::vector<std::uint8_t> snapshot = frame.pixels;
  draw_ripple_strips(frame, snapshot, drivers.ripple_draw(ram, task));
}

void draw_ripple(platform::RasterFrame& frame, std::span<const RippleStrip> strips) {
  const std::vector<std::uint8_t> snapshot = frame.pixels;
  draw_ripple_strips(frame, snapshot, strips);
}

namespace {

// Callers pass a snapshot taken before the call, because the frame is blackened first. Gaps
// between strips stay black, and where strips overlap the later one wins.
void draw_ripple_strips(platform::RasterFrame& frame, const std::vector<std::uint8_t>& snapshot,
                        std::span<const RippleStrip> strips) {
  fill_opaque_black(frame);
  for (std::uint32_t field = 0; field < 2; ++field) {
    for (const RippleStrip& strip : strips) {
      draw_from_snapshot(frame, snapshot, field, strip.rect, strip.texture, G::kOpaque);
    }
  }
}

}  // namespace

void draw_screen_slide(platform::RasterFrame& frame, const EffectDrivers& drivers, GuestRam& ram,
                       std::uint32_t task) {
  require_game_frame(frame, kSlideSurfaceMessage);
  const SlideCapture capture = drivers.screen_slide_draw(ram, task);
  // The task's draw routine word tells the overload below which of the three slides to draw, since
  // the capture is passed on without it.
  draw_screen_slide(frame, ram, ram.load32(task + EffectTask::kDrawRoutine), capture);
}

void draw_screen_slide(platform::RasterFrame& frame, GuestRam& ram, std::uint32_t routine,
                       const SlideCapture& capture) {
  using Routine = ScreenTaskRoutine;
  require_game_frame(frame, kSlideSurfaceMessage);
  const std::vector<std::uint8_t> snapshot = frame.pixels;
  // Slide A lays its one sprite over the current picture, so the frame is not blackened; the other
  // two redraw both pictures on black.
  const bool single = routine == Routine::kSlideDraws[0];
  if (!single) fill_opaque_black(frame);
  // Which sprite shows the saved picture: slide B's first, slide C's second, slide A's only one.
  const std::uint32_t saved_sprite = routine == Routine::kSlideDraws[1] ? 0 : 1;
  const std::uint32_t count = single ? 1 : 2;
  for (std::uint32_t field = 0; field < 2; ++field) {
    // Each field is fetched just before it is drawn, so a missing field 1 raises when field 0 is
    // already on the frame.
    const std::span<const std::uint8_t> saved = captured_field(ram, field, kSlideFieldMessage);
    // The second rectangle is drawn over the first, so it wins where they overlap.
    for (std::uint32_t k = 0; k < count; ++k) {
      if (single || k == saved_sprite) {
        draw_field_sprite(frame, saved, kFieldBufferStride, field, capture.rects[k], kFullField,
                          G::kOpaque, false);
      } else {
        draw_from_snapshot(frame, snapshot, field, capture.rects[k], kFullField, G::kOpaque);
      }
    }
  }
}

// Draws the grid as textured triangles that sample the frame as it was on entry, scaled by three
// modulation values from the task's payload. The vertices are obtained first, so an error there is
// raised before the surface check.
void draw_mesh(platform::RasterFrame& frame, GuestRam& ram, std::uint32_t task) {
  const std::uint32_t vertices = mesh_vertices(ram, task);
  require_game_frame(frame, kMeshSurfaceMessage);
  const std::vector<std::uint8_t> snapshot = frame.pixels;
  const std::uint32_t payload = ram.load32(task + EffectTask::kPayload);
  const std::int32_t modulation[3] = {
      mesh_modulation(std::bit_cast<float>(ram.load32(payload + MeshWorkspace::kModulation))),
      mesh_modulation(std::bit_cast<float>(ram.load32(payload + MeshWorkspace::kModulation + 4))),
      mesh_modulation(std::bit_cast<float>(ram.load32(payload + MeshWorkspace::kModulation + 8)))};
  constexpr std::uint32_t kGrid = MeshWorkspace::kGrid;
  // Stopping one short in each direction gives kGrid - 1 cells per side, so v + kGrid + 1 stays
  // inside the grid.
  for (std::uint32_t row = 0; row + 1 < kGrid; ++row) {
    for (std::uint32_t column = 0; column + 1 < kGrid; ++column) {
      const std::uint32_t v = kGrid * row + column;
      const MeshDrawVertex top_left = mesh_vertex_coordinates(vertices, ram, v, false);
      // The flag is true for the right-hand corners of a cell. A vertex shared by two cells is the
      // right corner of one and the left corner of the next, so its coordinates are computed again
      // for each rather than reused.
      const MeshDrawVertex top_right = mesh_vertex_coordinates(vertices, ram, v + 1, true);
      const MeshDrawVertex bottom_left = mesh_vertex_coordinates(vertices, ram, v + kGrid, false);
      const MeshDrawVertex bottom_right =
          mesh_vertex_coordinates(vertices, ram, v + kGrid + 1, true);
      // The two triangles share the diagonal from top right to bottom left and list their corners
      // in the same rotational direction.
      mesh_fill_triangle(frame, snapshot, modulation, top_left, top_right, bottom_left);
      mesh_fill_triangle(frame, snapshot, modulation, top_right, bottom_right, bottom_left);
    }
  }
}

}  // namespace hq7
