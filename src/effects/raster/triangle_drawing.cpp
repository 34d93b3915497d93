// The two transitions that break the picture into triangles, over one software triangle
// rasteriser with the GS's rules: 12.4 vertices, sample points at integer pixel positions, a
// fixed tie-break for pixels on an edge, and affine texture coordinates.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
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

// Floor division of a numerator below 2^53 in magnitude by a positive divisor below 2^53: the
// double quotient is at most one off, and one integer correction makes it exact. (A 64-bit
// integer division costs many times more, and every row of every triangle needs several.)
std::int64_t floor_quotient(std::int64_t numerator, std::int64_t divisor) {
  auto k = static_cast<std::int64_t>(
      std::floor(static_cast<double>(numerator) / static_cast<double>(divisor)));
  const std::int64_t rest = numerator - k * divisor;
  if (rest < 0) {
    --k;
  } else if (rest >= divisor) {
    ++k;
  }
  return k;
}

// numerator / divisor, truncated toward zero, along a row: started with a division at a row's
// first covered pixel, then stepped by the numerator's constant step per column with one
// carry, so that no pixel but the first divides.
class QuotientStepper {
 public:
  QuotientStepper(std::int64_t step, std::int64_t divisor)
      : divisor_(divisor),
        step_quotient_(floor_quotient(step, divisor)),
        step_remainder_(step - step_quotient_ * divisor) {}
  void start(std::int64_t numerator) {
    quotient_ = floor_quotient(numerator, divisor_);
    remainder_ = numerator - quotient_ * divisor_;
  }
  void step() {
    quotient_ += step_quotient_;
    remainder_ += step_remainder_;
    if (remainder_ >= divisor_) {
      remainder_ -= divisor_;
      ++quotient_;
    }
  }
  std::int64_t truncated() const {
    return quotient_ < 0 && remainder_ != 0 ? quotient_ + 1 : quotient_;
  }

 private:
  std::int64_t divisor_;
  std::int64_t step_quotient_;
  std::int64_t step_remainder_;
  std::int64_t quotient_ = 0;
  std::int64_t remainder_ = 0;
};

// The tie-break: a pixel exactly on edge from -> to belongs to this triangle when the edge runs
// upward, or to the right along a horizontal.
bool owns_edge(const RasterVertex& from, const RasterVertex& to) {
  return to.y < from.y || (to.y == from.y && to.x > from.x);
}

// A triangle set up for drawing: its three edge functions and texture numerators at the first
// pixel of its box, with their steps per column and row (16 units each), and its box. The
// vertices are taken so that A -> B -> C has positive area; a triangle of zero area, or an empty
// box, has none.
class PreparedTriangle {
 public:
  static std::optional<PreparedTriangle> prepare(RasterVertex a, RasterVertex b, RasterVertex c,
                                                 const PixelBox& box) {
    std::int64_t d = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (d == 0 || box.column0 >= box.column1 || box.row0 >= box.row1) return std::nullopt;
    if (d < 0) {
      std::swap(b, c);
      d = -d;
    }
    PreparedTriangle t;
    t.box_ = box;
    t.divisor_ = 16 * d;
    const std::int64_t px0 = 16 * box.column0;
    const std::int64_t py0 = 16 * box.row0;
    // wA: edge B -> C, wB: edge C -> A, wC = D - wA - wB: edge A -> B.
    const Edge wa{(b.x - px0) * (c.y - b.y) + (py0 - b.y) * (c.x - b.x), -16 * (c.y - b.y),
                  16 * (c.x - b.x), owns_edge(b, c)};
    const Edge wb{(c.x - px0) * (a.y - c.y) + (py0 - c.y) * (a.x - c.x), -16 * (a.y - c.y),
                  16 * (a.x - c.x), owns_edge(c, a)};
    t.edges_ = {wa, wb, Edge{d - wa.at - wb.at, -wa.dx - wb.dx, -wa.dy - wb.dy, owns_edge(a, b)}};
    // The texture numerators wA UA + wB UB + wC UC = wA (UA - UC) + wB (UB - UC) + D UC.
    const auto numerator = [&](std::int64_t ta, std::int64_t tb, std::int64_t tc) {
      return Numerator{wa.at * (ta - tc) + wb.at * (tb - tc) + d * tc,
                       wa.dx * (ta - tc) + wb.dx * (tb - tc),
                       wa.dy * (ta - tc) + wb.dy * (tb - tc)};
    };
    t.u_ = numerator(a.u, b.u, c.u);
    t.v_ = numerator(a.v, b.v, c.v);
    t.u_step_ = QuotientStepper(t.u_.dx, t.divisor_);
    t.v_step_ = QuotientStepper(t.v_.dx, t.divisor_);
    return t;
  }

  const PixelBox& box() const { return box_; }

  // Calls plot(px, py, u, v) for every pixel of row py (inside the box) the triangle covers, u
  // clamped to 0..639 and v to 0..223. The covered columns follow from each edge function's sign
  // along the row, a weight of 0 covering a pixel only on an owned edge; along them the texture
  // quotients step, so only a row's first pixel divides.
  template <typename Plot>
  void draw_row(std::int64_t py, Plot&& plot) const {
    const std::int64_t rows = py - box_.row0;
    std::int64_t first = 0;
    std::int64_t last = box_.column1 - box_.column0 - 1;
    for (const Edge& edge : edges_) {
      const std::int64_t at = edge.at + rows * edge.dy;
      if (edge.dx == 0) {
        if (at < 0 || (at == 0 && !edge.owned)) return;
      } else if (edge.dx > 0) {
        // at + k dx >= 0 from k = ceil(-at / dx); one further when that pixel lies on the edge.
        const std::int64_t k = -floor_quotient(at, edge.dx);
        first = std::max(first, !edge.owned && at + k * edge.dx == 0 ? k + 1 : k);
      } else {
        // at + k dx >= 0 up to k = floor(at / -dx); one less when that pixel lies on the edge.
        const std::int64_t k = floor_quotient(at, -edge.dx);
        last = std::min(last, !edge.owned && at + k * edge.dx == 0 ? k - 1 : k);
      }
    }
    if (first > last) return;
    QuotientStepper u = u_step_;
    QuotientStepper v = v_step_;
    u.start(u_.at + rows * u_.dy + first * u_.dx);
    v.start(v_.at + rows * v_.dy + first * v_.dx);
    for (std::int64_t k = first;; ++k) {
      plot(static_cast<std::uint32_t>(box_.column0 + k), static_cast<std::uint32_t>(py),
           static_cast<std::uint32_t>(std::clamp<std::int64_t>(u.truncated(), 0, F::kWidth - 1)),
           static_cast<std::uint32_t>(
               std::clamp<std::int64_t>(v.truncated(), 0, F::kFieldRows - 1)));
      if (k == last) break;
      u.step();
      v.step();
    }
  }

 private:
  struct Edge {
    std::int64_t at;  // at the box's first pixel
    std::int64_t dx;
    std::int64_t dy;
    bool owned;
  };
  struct Numerator {
    std::int64_t at;
    std::int64_t dx;
    std::int64_t dy;
  };

  PixelBox box_;
  std::int64_t divisor_ = 1;
  std::array<Edge, 3> edges_{};
  Numerator u_{};
  Numerator v_{};
  QuotientStepper u_step_{0, 1};
  QuotientStepper v_step_{0, 1};
};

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
    std::uint8_t* const pixels = frame.pixels.data();
    const std::uint8_t* const picture = snapshot.data();
    const std::optional<PreparedTriangle> prepared =
        PreparedTriangle::prepare(v[0], v[1], v[2], inclusive_box(v));
    if (!prepared) continue;
    for (std::int64_t py = prepared->box().row0; py < prepared->box().row1; ++py) {
      prepared->draw_row(py, [pixels, picture](std::uint32_t px, std::uint32_t row, std::uint32_t u,
                                               std::uint32_t tv) {
        for (std::uint32_t half = 0; half < 2; ++half) {
          std::memcpy(pixels + F::kRowBytes * (2 * row + half) + 4 * px,
                      picture + F::kRowBytes * (2 * tv + half) + 4 * u, 4);
        }
      });
    }
  }
}

void draw_crash_wipe(platform::RasterFrame& frame, GuestRam& ram,
                     std::span<const CrashWipeTriangle> triangles) {
  require_game_frame(frame, kCrashWipeSurfaceMessage);
  for (std::uint32_t field = 0; field < 2; ++field) {
    const std::span<const std::uint8_t> old = captured_field(ram, field, kCrashWipeFieldsMessage);
    const std::int64_t origin = G::kAreaY + 8 * std::int64_t{field};
    // Every triangle set up in list order, then drawn field row by field row: on each row the
    // triangles go in list order, so a later one still covers an earlier one, while the row's
    // pixels and texels stay in the cache.
    struct Drawn {
      PreparedTriangle triangle;
      std::int32_t alpha;
    };
    std::vector<Drawn> drawn;
    drawn.reserve(triangles.size());
    std::array<std::vector<std::uint32_t>, F::kFieldRows> starting{};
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
      if (const auto prepared = PreparedTriangle::prepare(v[0], v[1], v[2], ceiling_box(v))) {
        starting[static_cast<std::size_t>(prepared->box().row0)].push_back(
            static_cast<std::uint32_t>(drawn.size()));
        drawn.push_back({*prepared, static_cast<std::int32_t>(alpha)});
      }
    }
    std::uint8_t* const pixels = frame.pixels.data() + F::kRowBytes * field;
    const std::uint8_t* const texels = old.data();
    // The triangles whose boxes hold the current row, in list order.
    std::vector<std::uint32_t> live;
    for (std::uint32_t py = 0; py < F::kFieldRows; ++py) {
      if (!starting[py].empty()) {
        std::vector<std::uint32_t> merged;
        merged.reserve(live.size() + starting[py].size());
        std::merge(live.begin(), live.end(), starting[py].begin(), starting[py].end(),
                   std::back_inserter(merged));
        live = std::move(merged);
      }
      std::erase_if(live, [&](std::uint32_t i) { return drawn[i].triangle.box().row1 <= py; });
      for (const std::uint32_t i : live) {
        const std::int32_t weight = drawn[i].alpha;
        drawn[i].triangle.draw_row(py, [pixels, texels, weight](std::uint32_t px, std::uint32_t row,
                                                                std::uint32_t u, std::uint32_t tv) {
          std::uint8_t* out = pixels + F::kFieldStride * row + 4 * px;
          const std::uint8_t* texel = texels + kFieldBufferStride * tv + 4 * u;
          for (std::uint32_t c = 0; c < 3; ++c) {
            out[c] = static_cast<std::uint8_t>(out[c] + (((texel[c] - out[c]) * weight) >> 7));
          }
        });
      }
    }
  }
}

}  // namespace hq7
