// The two transitions that break the picture into triangles, over one software triangle
// rasteriser with the GS's rules: 12.4 vertices, sample points at integer pixel positions, a
// fixed tie-break for pixels on an edge, and affine texture coordinates.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "effects/raster/effect_drawing.h"
#include "effects/raster/frame_surfaces.h"
#include "guest/effect_task.h"

namespace hq7 {

namespace {

using F = GameFrameShape;
using G = GsConventions;

// A vertex in 12.4 units relative to the field's drawing area, with its texture coordinates in
// 1/16 texels.
struct RasterVertex {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t u = 0;
  std::int64_t v = 0;
};

// The pixels [first, end) of the field grid a triangle may cover.
struct PixelBox {
  std::int64_t column0 = 0;
  std::int64_t column1 = 0;
  std::int64_t row0 = 0;
  std::int64_t row1 = 0;
};

// The tie-break: a pixel exactly on edge from -> to belongs to this triangle when the edge runs
// upward, or to the right along a horizontal.
bool owns_edge(const RasterVertex& from, const RasterVertex& to) {
  return to.y < from.y || (to.y == from.y && to.x > from.x);
}

// Calls plot(px, py, u, v) for every pixel of box the triangle covers, u clamped to 0..639 and v
// to 0..223. The edge functions and texture numerators step by constants per column and row.
template <typename Plot>
void rasterise_triangle(RasterVertex a, RasterVertex b, RasterVertex c, const PixelBox& box,
                        Plot&& plot) {
  std::int64_t d = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  if (d == 0 || box.column0 >= box.column1 || box.row0 >= box.row1) return;
  if (d < 0) {
    std::swap(b, c);
    d = -d;
  }
  const bool owns_a = owns_edge(b, c);
  const bool owns_b = owns_edge(c, a);
  const bool owns_c = owns_edge(a, b);
  // Weights at the box's first pixel, and their steps per column and row (16 units each).
  const std::int64_t px0 = 16 * box.column0;
  const std::int64_t py0 = 16 * box.row0;
  std::int64_t wa_row = (b.x - px0) * (c.y - b.y) + (py0 - b.y) * (c.x - b.x);
  std::int64_t wb_row = (c.x - px0) * (a.y - c.y) + (py0 - c.y) * (a.x - c.x);
  const std::int64_t wa_dx = -16 * (c.y - b.y);
  const std::int64_t wa_dy = 16 * (c.x - b.x);
  const std::int64_t wb_dx = -16 * (a.y - c.y);
  const std::int64_t wb_dy = 16 * (a.x - c.x);
  // The texture numerators wA UA + wB UB + wC UC with wC = D - wA - wB.
  const auto numerator = [d, &a, &b, &c](std::int64_t wa, std::int64_t wb, bool u) {
    const std::int64_t ta = u ? a.u : a.v;
    const std::int64_t tb = u ? b.u : b.v;
    const std::int64_t tc = u ? c.u : c.v;
    return wa * (ta - tc) + wb * (tb - tc) + d * tc;
  };
  const std::int64_t nu_dx = wa_dx * (a.u - c.u) + wb_dx * (b.u - c.u);
  const std::int64_t nu_dy = wa_dy * (a.u - c.u) + wb_dy * (b.u - c.u);
  const std::int64_t nv_dx = wa_dx * (a.v - c.v) + wb_dx * (b.v - c.v);
  const std::int64_t nv_dy = wa_dy * (a.v - c.v) + wb_dy * (b.v - c.v);
  std::int64_t nu_row = numerator(wa_row, wb_row, true);
  std::int64_t nv_row = numerator(wa_row, wb_row, false);
  const std::int64_t divisor = 16 * d;
  for (std::int64_t py = box.row0; py < box.row1; ++py) {
    std::int64_t wa = wa_row, wb = wb_row, nu = nu_row, nv = nv_row;
    for (std::int64_t px = box.column0; px < box.column1; ++px) {
      const std::int64_t wc = d - wa - wb;
      const bool inside = wa >= 0 && wb >= 0 && wc >= 0 && (wa != 0 || owns_a) &&
                          (wb != 0 || owns_b) && (wc != 0 || owns_c);
      if (inside) {
        const std::int64_t u = std::clamp<std::int64_t>(nu / divisor, 0, F::kWidth - 1);
        const std::int64_t v = std::clamp<std::int64_t>(nv / divisor, 0, F::kFieldRows - 1);
        plot(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py),
             static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(v));
      }
      wa += wa_dx;
      wb += wb_dx;
      nu += nu_dx;
      nv += nv_dx;
    }
    wa_row += wa_dy;
    wb_row += wb_dy;
    nu_row += nu_dy;
    nv_row += nv_dy;
  }
}

// The triangle wipe's inclusive box, from the vertices' extent.
PixelBox inclusive_box(const RasterVertex (&v)[3]) {
  const std::int64_t min_x = std::min({v[0].x, v[1].x, v[2].x});
  const std::int64_t max_x = std::max({v[0].x, v[1].x, v[2].x});
  const std::int64_t min_y = std::min({v[0].y, v[1].y, v[2].y});
  const std::int64_t max_y = std::max({v[0].y, v[1].y, v[2].y});
  return {std::max<std::int64_t>(0, min_x / 16),
          std::min<std::int64_t>(F::kWidth - 1, max_x / 16) + 1,
          std::max<std::int64_t>(0, min_y / 16),
          std::min<std::int64_t>(F::kFieldRows - 1, max_y / 16) + 1};
}

// The crash wipe's box, end exclusive: the ceiling of the extent.
std::int64_t ceiling_edge(std::int64_t value, std::int64_t limit) {
  if (value < -30) return 0;
  return std::min(limit, (value + 15) / 16);
}

PixelBox ceiling_box(const RasterVertex (&v)[3]) {
  const std::int64_t min_x = std::min({v[0].x, v[1].x, v[2].x});
  const std::int64_t max_x = std::max({v[0].x, v[1].x, v[2].x});
  const std::int64_t min_y = std::min({v[0].y, v[1].y, v[2].y});
  const std::int64_t max_y = std::max({v[0].y, v[1].y, v[2].y});
  return {ceiling_edge(min_x, F::kWidth), ceiling_edge(max_x, F::kWidth),
          ceiling_edge(min_y, F::kFieldRows), ceiling_edge(max_y, F::kFieldRows)};
}

// A triangle wipe coordinate: finite and at most 4096 in magnitude.
float wipe_coordinate(std::uint32_t bits) {
  const float value = std::bit_cast<float>(bits);
  if (!std::isfinite(value) || std::fabs(value) > 4096.0f) {
    throw std::runtime_error(kTriangleWipeTriangleMessage);
  }
  return value;
}

std::int64_t truncated(float value) { return static_cast<std::int32_t>(value); }

}  // namespace

void draw_triangle_wipe(platform::RasterFrame& frame, GuestRam& ram, std::uint32_t task) {
  require_game_frame(frame, kTriangleWipeSurfaceMessage);
  const std::vector<std::uint8_t> snapshot = frame.pixels;
  for (std::uint32_t field = 0; field < 2; ++field) {
    const std::span<const std::uint8_t> old = captured_field(ram, field, kTriangleWipeFieldMessage);
    for (std::uint32_t r = 0; r < F::kFieldRows; ++r) {
      std::memcpy(frame.pixels.data() + F::kRowBytes * (2 * r + field),
                  old.data() + kFieldBufferStride * r, F::kRowBytes);
    }
  }
  const std::uint32_t payload = ram.load32(task + EffectTask::kPayload);
  for (std::uint32_t i = 0; i < 8; ++i) {
    const std::uint32_t record = payload + 8 + 28 * i;
    if (ram.load32(record + 24) == 0) continue;
    float x[3], y[3];
    for (std::uint32_t k = 0; k < 3; ++k) {
      x[k] = wipe_coordinate(ram.load32(record + 4 * k));
      y[k] = wipe_coordinate(ram.load32(record + 12 + 4 * k));
    }
    RasterVertex v[3];
    for (std::uint32_t k = 0; k < 3; ++k) {
      v[k].x = truncated((x[k] + 1728.0f) * 16.0f) - G::kAreaX;
      v[k].y = truncated((y[k] + 1936.0f) * 16.0f) - G::kAreaY;
    }
    v[0].u = truncated(x[0] * 16.0f);
    v[0].v = truncated(y[0] * 16.0f);
    v[1].u = truncated((x[1] + 0.5f) * 16.0f);
    v[1].v = truncated(y[1] * 16.0f);
    v[2].u = truncated((x[2] + 0.5f) * 16.0f);
    v[2].v = truncated((y[2] + 0.5f) * 16.0f);
    rasterise_triangle(v[0], v[1], v[2], inclusive_box(v),
                       [&](std::uint32_t px, std::uint32_t py, std::uint32_t u, std::uint32_t tv) {
                         for (std::uint32_t half = 0; half < 2; ++half) {
                           std::memcpy(
                               frame.pixels.data() + F::kRowBytes * (2 * py + half) + 4 * px,
                               snapshot.data() + F::kRowBytes * (2 * tv + half) + 4 * u, 4);
                         }
                       });
  }
}

void draw_crash_wipe(platform::RasterFrame& frame, GuestRam& ram,
                     std::span<const CrashWipeTriangle> triangles) {
  require_game_frame(frame, kCrashWipeSurfaceMessage);
  for (std::uint32_t field = 0; field < 2; ++field) {
    const std::span<const std::uint8_t> old = captured_field(ram, field, kCrashWipeFieldsMessage);
    const std::int64_t origin = G::kAreaY + 8 * std::int64_t{field};
    for (const CrashWipeTriangle& triangle : triangles) {
      const auto alpha = static_cast<std::uint32_t>(triangle.alpha);
      if (alpha > G::kOpaque) throw std::runtime_error(kCrashWipeTriangleAlphaMessage);
      if (alpha == 0) continue;
      RasterVertex v[3];
      for (std::uint32_t k = 0; k < 3; ++k) {
        const CrashWipeVertex& vertex = triangle.vertices[k];
        v[k].x = std::int64_t{gs_vertex_field(vertex.x)} - G::kAreaX;
        v[k].y = std::int64_t{gs_vertex_field(vertex.y)} - origin;
        v[k].u = static_cast<std::uint32_t>(vertex.u) & G::kTextureMask;
        v[k].v = static_cast<std::uint32_t>(vertex.v) & G::kTextureMask;
      }
      rasterise_triangle(
          v[0], v[1], v[2], ceiling_box(v),
          [&](std::uint32_t px, std::uint32_t py, std::uint32_t u, std::uint32_t tv) {
            std::uint8_t* out = frame.pixels.data() + F::kRowBytes * (2 * py + field) + 4 * px;
            const std::uint8_t* texel = old.data() + kFieldBufferStride * tv + 4 * u;
            out[0] = gs_blend(out[0], texel[0], alpha);
            out[1] = gs_blend(out[1], texel[1], alpha);
            out[2] = gs_blend(out[2], texel[2], alpha);
          });
    }
  }
}

}  // namespace hq7
