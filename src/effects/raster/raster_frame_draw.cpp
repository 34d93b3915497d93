#include "effects/raster/raster_frame_draw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "effects/raster/floor_quotient.h"
#include "guest/ee_float.h"

namespace hq7 {

namespace {

using Ee = EeScalarArithmetic;
using G = GsConventions;
using F = GameFrameShape;

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
float single(std::uint32_t value) { return std::bit_cast<float>(value); }

float ee_add(float a, float b) { return single(Ee::add_sub(bits(a), bits(b), false)); }

// A sum taken with the EE addition, times 16, as an integer; refused when it has no 32-bit form.
std::int32_t fixed_coordinate(float sum) {
  const float scaled = sum * 16.0f;
  if (!std::isfinite(scaled) || std::fabs(scaled) > G::kLargestCoordinate) {
    throw std::runtime_error(kSpriteCoordinateMessage);
  }
  return static_cast<std::int32_t>(scaled);
}

std::uint32_t window_coordinate(float edge, float extra, std::int32_t offset) {
  const float moved = extra == 0.0f ? edge : ee_add(edge, extra);
  return gs_vertex_field(fixed_coordinate(ee_add(moved, static_cast<float>(offset))));
}

std::uint32_t texture_coordinate(float edge, float extra) {
  const float moved = extra == 0.0f ? edge : ee_add(edge, extra);
  return static_cast<std::uint32_t>(fixed_coordinate(ee_add(moved, 0.0f))) & G::kTextureMask;
}

std::int32_t clamp_index(std::int64_t value, std::int32_t last) {
  if (value < 0) return 0;
  return value > last ? last : static_cast<std::int32_t>(value);
}

// The sprite reduced to pixels: the covered columns and field rows, and the texel of each.
struct SpritePlan {
  std::uint32_t cx0 = 0, cx1 = 0, ry0 = 0, ry1 = 0;
  std::array<std::int32_t, F::kWidth> columns{};
  // The texel rows are computed per row from these.
  std::int64_t y0_field = 0, v_top = 0, v_span = 0, y_span = 0;
  // True when the columns are consecutive texels: a row then copies or blends a run.
  bool consecutive = false;
  // True when every column samples the same texel (a texture less than a texel wide): a row then
  // fills or blends one texel. The texel columns run monotonically, so equal ends make it.
  bool constant = false;

  // The texel rows of field rows r, r + 1, ...: clamped to the field, the floor of the quotient
  // gives the truncated one (the two differ only below 0).
  FloorQuotient texel_rows(std::uint32_t r) const {
    return FloorQuotient((16 * std::int64_t{r} - y0_field) * v_span + v_top * y_span, 16 * y_span);
  }
  FloorStep texel_row_step() const { return split_step(16 * v_span, 16 * y_span); }
  std::int32_t texel_row(std::uint32_t r) const {
    return clamp_index(texel_rows(r).quotient(), F::kFieldRows - 1);
  }
};

void copy_row(std::uint8_t* out, const std::uint8_t* row, const SpritePlan& plan) {
  if (plan.consecutive) {
    std::memcpy(out + 4 * plan.cx0, row + 4 * plan.columns[plan.cx0], 4 * (plan.cx1 - plan.cx0));
    return;
  }
  if (plan.constant) {
    std::uint8_t texel[4];
    std::memcpy(texel, row + 4 * plan.columns[plan.cx0], 4);
    for (std::uint32_t c = plan.cx0; c < plan.cx1; ++c) std::memcpy(out + 4 * c, texel, 4);
    return;
  }
  for (std::uint32_t c = plan.cx0; c < plan.cx1; ++c) {
    std::memcpy(out + 4 * c, row + 4 * plan.columns[c], 4);
  }
}

void blend_pixel(std::uint8_t* out, const std::uint8_t* texel, std::uint32_t alpha) {
  out[0] = gs_blend(out[0], texel[0], alpha);
  out[1] = gs_blend(out[1], texel[1], alpha);
  out[2] = gs_blend(out[2], texel[2], alpha);
}

void blend_row(std::uint8_t* out, const std::uint8_t* row, const SpritePlan& plan,
               std::uint32_t alpha) {
  if (plan.consecutive) {
    const std::uint8_t* texel = row + 4 * plan.columns[plan.cx0];
    std::uint8_t* pixel = out + 4 * plan.cx0;
    for (std::uint32_t c = plan.cx0; c < plan.cx1; ++c, texel += 4, pixel += 4) {
      blend_pixel(pixel, texel, alpha);
    }
    return;
  }
  if (plan.constant) {
    std::uint8_t texel[4];
    std::memcpy(texel, row + 4 * plan.columns[plan.cx0], 4);
    for (std::uint32_t c = plan.cx0; c < plan.cx1; ++c) blend_pixel(out + 4 * c, texel, alpha);
    return;
  }
  for (std::uint32_t c = plan.cx0; c < plan.cx1; ++c) {
    blend_pixel(out + 4 * c, row + 4 * plan.columns[c], alpha);
  }
}

void blend_row_by_texel_alpha(std::uint8_t* out, const std::uint8_t* row, const SpritePlan& plan,
                              std::uint32_t alpha) {
  for (std::uint32_t c = plan.cx0; c < plan.cx1; ++c) {
    const std::uint8_t* texel = row + 4 * plan.columns[c];
    const std::uint32_t effective = (texel[3] * alpha + 127) / 255;
    if (effective != 0) blend_pixel(out + 4 * c, texel, effective);
  }
}

}  // namespace

std::shared_ptr<platform::RasterFrame> make_raster_frame(const platform::RasterFrame& frame) {
  return std::make_shared<platform::RasterFrame>(frame);
}

void replace_raster_frame(std::shared_ptr<const platform::RasterFrame>& holder,
                          std::shared_ptr<const platform::RasterFrame>& other) {
  holder = std::move(other);
  other.reset();
}

std::uint32_t gs_texture_coordinate(float texels) {
  return static_cast<std::uint32_t>(fixed_coordinate(texels)) & G::kTextureMask;
}

namespace {

// The sprite's plan, after the coordinate checks; none when it covers no pixel.
std::optional<SpritePlan> plan_sprite(std::uint32_t field, const SpriteRect& sprite,
                                      const TextureRect& texture) {
  const std::uint32_t x0 = window_coordinate(sprite.left, 0.0f, G::kWindowOffsetX);
  const std::uint32_t x1 = window_coordinate(sprite.right, 1.0f, G::kWindowOffsetX);
  const std::uint32_t y0 = window_coordinate(sprite.top, 0.0f, G::kWindowOffsetY);
  const std::uint32_t y1 = window_coordinate(sprite.bottom, 1.0f, G::kWindowOffsetY);
  if (x0 == x1 || y0 == y1) return std::nullopt;
  if (x1 < x0 || y1 < y0) throw std::runtime_error(kReversedSpriteMessage);
  const std::uint32_t ul = texture_coordinate(texture.u_left, 0.0f);
  const std::uint32_t ur = texture_coordinate(texture.u_right, 1.5f);
  const std::uint32_t vt = texture_coordinate(texture.v_top, 0.0f);
  const std::uint32_t vb = texture_coordinate(texture.v_bottom, 1.5f);

  SpritePlan plan;
  plan.cx0 = gs_cover_column(static_cast<std::int32_t>(x0));
  plan.cx1 = gs_cover_column(static_cast<std::int32_t>(x1));
  const std::int32_t field_origin = G::kAreaY + 8 * static_cast<std::int32_t>(field);
  plan.y0_field = static_cast<std::int32_t>(y0) - field_origin;
  plan.ry0 = gs_cover_row(static_cast<std::int32_t>(plan.y0_field));
  plan.ry1 = gs_cover_row(static_cast<std::int32_t>(y1) - field_origin);
  if (plan.ry0 >= plan.ry1 || plan.cx0 >= plan.cx1) return std::nullopt;

  // The texel column of each column, (d (UR - UL) + UL (X1 - X0)) / 16 (X1 - X0) with d the
  // column's distance from X0: its numerator steps by 16 (UR - UL) from column to column, and
  // clamped to the field the floor gives the truncated quotient.
  const std::int64_t x_span = std::int64_t{x1} - x0;
  const std::int64_t u_span = std::int64_t{ur} - ul;
  const std::int64_t d0 = 16 * std::int64_t{plan.cx0} + G::kAreaX - x0;
  FloorQuotient column(d0 * u_span + std::int64_t{ul} * x_span, 16 * x_span);
  const FloorStep column_step = split_step(16 * u_span, 16 * x_span);
  for (std::uint32_t c = plan.cx0; c < plan.cx1; ++c, column.step(column_step)) {
    plan.columns[c] = clamp_index(column.quotient(), F::kWidth - 1);
  }
  plan.constant = plan.columns[plan.cx1 - 1] == plan.columns[plan.cx0];
  plan.consecutive = plan.columns[plan.cx1 - 1] - plan.columns[plan.cx0] ==
                         static_cast<std::int32_t>(plan.cx1 - 1 - plan.cx0) &&
                     [&] {
                       for (std::uint32_t c = plan.cx0 + 1; c < plan.cx1; ++c) {
                         if (plan.columns[c] != plan.columns[c - 1] + 1) return false;
                       }
                       return true;
                     }();
  plan.v_top = vt;
  plan.v_span = std::int64_t{vb} - vt;
  plan.y_span = std::int64_t{y1} - y0;
  return plan;
}

}  // namespace

std::optional<SourceRows> field_sprite_source_rows(std::uint32_t field, const SpriteRect& sprite,
                                                   const TextureRect& texture) {
  const std::optional<SpritePlan> plan = plan_sprite(field, sprite, texture);
  if (!plan) return std::nullopt;
  // The texel row is monotonic in the field row, so the ends of the run bound it.
  const std::int32_t first = plan->texel_row(plan->ry0);
  const std::int32_t last = plan->texel_row(plan->ry1 - 1);
  return SourceRows{static_cast<std::uint32_t>(std::min(first, last)),
                    static_cast<std::uint32_t>(std::max(first, last))};
}

void draw_field_sprite(platform::RasterFrame& frame, std::span<const std::uint8_t> source,
                       std::uint32_t stride, std::uint32_t field, const SpriteRect& sprite,
                       const TextureRect& texture, std::uint32_t alpha, bool use_source_alpha) {
  const std::uint64_t needed = std::uint64_t{stride} * (F::kFieldRows - 1) + F::kRowBytes;
  if (frame.width != F::kWidth || frame.height != F::kHeight || frame.pixels.size() != F::kBytes ||
      alpha > G::kOpaque || field > 1 || source.size() < needed) {
    throw std::runtime_error(kFieldSpriteSurfaceMessage);
  }
  const std::optional<SpritePlan> planned = plan_sprite(field, sprite, texture);
  if (!planned || alpha == 0) return;
  const SpritePlan& plan = *planned;
  FloorQuotient texel_row = plan.texel_rows(plan.ry0);
  const FloorStep texel_row_step = plan.texel_row_step();
  for (std::uint32_t r = plan.ry0; r < plan.ry1; ++r, texel_row.step(texel_row_step)) {
    const std::uint8_t* row =
        source.data() + std::size_t{stride} * clamp_index(texel_row.quotient(), F::kFieldRows - 1);
    std::uint8_t* out = frame.pixels.data() + F::kRowBytes * (2 * r + field);
    if (use_source_alpha) {
      blend_row_by_texel_alpha(out, row, plan, alpha);
    } else if (alpha == G::kOpaque) {
      copy_row(out, row, plan);
    } else {
      blend_row(out, row, plan, alpha);
    }
  }
}

}  // namespace hq7
