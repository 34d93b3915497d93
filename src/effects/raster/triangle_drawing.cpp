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
#include "effects/raster/floor_quotient.h"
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

// The texels of a run of pixels: the texel coordinates at its first pixel, and their steps to
// the right, u clamped to 0..639 and v to 0..223. The quotients are floors; clamped to the field
// they are the truncated ones (the two differ only below 0).
class TextureWalk {
 public:
  TextureWalk(const FloorQuotient& u, const FloorQuotient& v, const FloorStep& u_right,
              const FloorStep& v_right)
      : u_(u), v_(v), u_right_(u_right), v_right_(v_right) {}

  // Calls visit(n, texel) for the pixels n = 0 .. count - 1 of the run, texel pointing at the
  // pixel's texel in texels (rows of row_bytes). The walk is held in locals (the pixel stores
  // through byte pointers would otherwise reload it). Both coordinates move monotonically along
  // the run, so when the bounds of its two ends lie inside the field no pixel needs the clamp,
  // and the texel pointer itself steps, by the steps' quotients and by each coordinate's carry.
  template <typename Visit>
  void for_each(std::uint32_t count, const std::uint8_t* texels, std::int64_t row_bytes,
                Visit&& visit) const {
    const std::int64_t divisor = u_.divisor();
    std::int64_t u = u_.quotient();
    std::int64_t u_rest = u_.remainder();
    std::int64_t v = v_.quotient();
    std::int64_t v_rest = v_.remainder();
    const std::int64_t u_step = u_right_.quotient;
    const std::int64_t u_step_rest = u_right_.remainder;
    const std::int64_t v_step = v_right_.quotient;
    const std::int64_t v_step_rest = v_right_.remainder;
    // Over the run a coordinate moves by its steps' quotients and at most one carry per step.
    const auto within = [count](std::int64_t first, std::int64_t step, std::int64_t end) {
      const std::int64_t steps = std::int64_t{count} - 1;
      return first >= 0 && first + steps * step >= 0 && first < end &&
             first + steps * (step + 1) < end;
    };
    if (within(u, u_step, F::kWidth) && within(v, v_step, F::kFieldRows)) {
      const std::uint8_t* texel = texels + 4 * u + row_bytes * v;
      // v at the run's end is v + steps (v_step + 1) less the steps without a carry: with a
      // quotient step of 0 it stays when no step carries, with one of -1 when every step does.
      const std::int64_t steps = std::int64_t{count} - 1;
      const std::int64_t v_total = v_rest + steps * v_step_rest;
      if ((v_step == 0 && v_total < divisor) || (v_step == -1 && v_total >= steps * divisor)) {
        // The run stays on one texel row.
        for (std::uint32_t n = 0; n < count; ++n) {
          visit(n, texel);
          texel += 4 * u_step;
          u_rest += u_step_rest;
          if (u_rest >= divisor) {
            u_rest -= divisor;
            texel += 4;
          }
        }
        return;
      }
      const std::int64_t texel_step = 4 * u_step + row_bytes * v_step;
      for (std::uint32_t n = 0; n < count; ++n) {
        visit(n, texel);
        texel += texel_step;
        u_rest += u_step_rest;
        if (u_rest >= divisor) {
          u_rest -= divisor;
          texel += 4;
        }
        v_rest += v_step_rest;
        if (v_rest >= divisor) {
          v_rest -= divisor;
          texel += row_bytes;
        }
      }
      return;
    }
    for (std::uint32_t n = 0; n < count; ++n) {
      visit(n, texels + 4 * std::clamp<std::int64_t>(u, 0, F::kWidth - 1) +
                   row_bytes * std::clamp<std::int64_t>(v, 0, F::kFieldRows - 1));
      u += u_step;
      u_rest += u_step_rest;
      if (u_rest >= divisor) {
        u_rest -= divisor;
        ++u;
      }
      v += v_step;
      v_rest += v_step_rest;
      if (v_rest >= divisor) {
        v_rest -= divisor;
        ++v;
      }
    }
  }

 private:
  FloorQuotient u_;
  FloorQuotient v_;
  FloorStep u_right_;
  FloorStep v_right_;
};

// The tie-break: a pixel exactly on edge from -> to belongs to this triangle when the edge runs
// upward, or to the right along a horizontal.
bool owns_edge(const RasterVertex& from, const RasterVertex& to) {
  return to.y < from.y || (to.y == from.y && to.x > from.x);
}

// A triangle set up for drawing row by row, top to bottom: its box, and for the next row to draw
// the bounds of the run its three edge functions leave and its texture quotients at the last
// run's first column, each stepping from one row to the next. The vertices are taken so that
// A -> B -> C has positive area; a triangle of zero area, or an empty box, has none.
//
// An edge function is not negative over a run of columns that starts (column step dx > 0) or
// ends (dx < 0) at its floor quotient by |dx| (a zero counts only on an owned edge, so an edge
// that is not owned is taken one lower), and one along the rows (dx = 0) leaves a row whole or
// empty. Nothing divides per pixel; a row divides only when its run starts more than a few
// columns away from the last one's.
class TriangleRows {
 public:
  static std::optional<TriangleRows> prepare(RasterVertex a, RasterVertex b, RasterVertex c,
                                             const PixelBox& box) {
    std::int64_t d = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (d == 0 || box.column0 >= box.column1 || box.row0 >= box.row1) return std::nullopt;
    if (d < 0) {
      std::swap(b, c);
      d = -d;
    }
    TriangleRows t;
    t.box_ = box;
    t.row_ = box.row0;
    const std::int64_t divisor = 16 * d;
    const std::int64_t px0 = 16 * box.column0;
    const std::int64_t py0 = 16 * box.row0;
    // wA: edge B -> C, wB: edge C -> A, wC = D - wA - wB: edge A -> B; each at the box's first
    // pixel, with its steps per column and per row.
    struct Edge {
      std::int64_t at, dx, dy;
      bool owned;
    };
    const Edge wa{(b.x - px0) * (c.y - b.y) + (py0 - b.y) * (c.x - b.x), -16 * (c.y - b.y),
                  16 * (c.x - b.x), owns_edge(b, c)};
    const Edge wb{(c.x - px0) * (a.y - c.y) + (py0 - c.y) * (a.x - c.x), -16 * (a.y - c.y),
                  16 * (a.x - c.x), owns_edge(c, a)};
    const Edge edges[3] = {
        wa, wb, {d - wa.at - wb.at, -wa.dx - wb.dx, -wa.dy - wb.dy, owns_edge(a, b)}};
    for (std::uint32_t i = 0; i < 3; ++i) {
      const Edge& edge = edges[i];
      Bound& bound = t.bounds_[i];
      bound.kind = edge.dx > 0 ? Bound::kFirst : edge.dx < 0 ? Bound::kLast : Bound::kWhole;
      bound.level = edge.owned ? edge.at : edge.at - 1;
      bound.level_step = edge.dy;
      if (edge.dx != 0) {
        const std::int64_t magnitude = edge.dx > 0 ? edge.dx : -edge.dx;
        bound.quotient = FloorQuotient(bound.level, magnitude);
        bound.step = split_step(edge.dy, magnitude);
      }
    }
    // The texture numerators wA UA + wB UB + wC UC = wA (UA - UC) + wB (UB - UC) + D UC.
    const auto texture = [&](std::int64_t ta, std::int64_t tb, std::int64_t tc, Texture& out) {
      out.at = FloorQuotient(wa.at * (ta - tc) + wb.at * (tb - tc) + d * tc, divisor);
      out.right = split_step(wa.dx * (ta - tc) + wb.dx * (tb - tc), divisor);
      out.down = split_step(wa.dy * (ta - tc) + wb.dy * (tb - tc), divisor);
    };
    texture(a.u, b.u, c.u, t.u_);
    texture(a.v, b.v, c.v, t.v_);
    return t;
  }

  const PixelBox& box() const { return box_; }
  // The next row to draw; the triangle is done at the box's end row.
  std::int64_t row() const { return row_; }

  // Calls plot(px, py, count, walk) for the run of pixels px .. px + count - 1 of the next row
  // that the triangle covers (none when it covers none), walk giving each pixel's texel in turn;
  // then moves on to the row below.
  template <typename Plot>
  void draw_row(Plot&& plot) {
    std::int64_t first = 0;
    std::int64_t last = box_.column1 - box_.column0 - 1;
    bool empty = false;
    for (Bound& bound : bounds_) {
      switch (bound.kind) {
        case Bound::kFirst:
          first = std::max(first, -bound.quotient.quotient());
          bound.quotient.step(bound.step);
          break;
        case Bound::kLast:
          last = std::min(last, bound.quotient.quotient());
          bound.quotient.step(bound.step);
          break;
        case Bound::kWhole:
          empty = empty || bound.level < 0;
          bound.level += bound.level_step;
          break;
      }
    }
    if (!empty && first <= last) {
      // The texture quotients follow the run's first column from row to row; it moves by a
      // column or two on most rows.
      u_.at.step(u_.right, first - column_);
      v_.at.step(v_.right, first - column_);
      column_ = first;
      plot(static_cast<std::uint32_t>(box_.column0 + first), static_cast<std::uint32_t>(row_),
           static_cast<std::uint32_t>(last - first + 1),
           TextureWalk(u_.at, v_.at, u_.right, v_.right));
    }
    u_.at.step(u_.down);
    v_.at.step(v_.down);
    ++row_;
  }

  // Every row in turn.
  template <typename Plot>
  void draw(Plot&& plot) {
    while (row_ < box_.row1) draw_row(plot);
  }

 private:
  struct Bound {
    enum Kind : std::uint8_t { kFirst, kLast, kWhole };
    Kind kind = kWhole;
    // The edge function at the next row's first column (one lower when the edge is not owned),
    // its floor quotient by the column step, and their steps per row.
    std::int64_t level = 0;
    std::int64_t level_step = 0;
    FloorQuotient quotient;
    FloorStep step;
  };
  // A texture coordinate's quotient at column column_ of the box on the next row, and its
  // steps.
  struct Texture {
    FloorQuotient at;
    FloorStep right;
    FloorStep down;
  };

  PixelBox box_;
  std::int64_t row_ = 0;
  std::int64_t column_ = 0;
  std::array<Bound, 3> bounds_{};
  Texture u_;
  Texture v_;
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
    std::optional<TriangleRows> prepared =
        TriangleRows::prepare(v[0], v[1], v[2], inclusive_box(v));
    if (!prepared) continue;
    prepared->draw([pixels, picture](std::uint32_t px, std::uint32_t row, std::uint32_t count,
                                     const TextureWalk& walk) {
      for (std::uint32_t half = 0; half < 2; ++half) {
        std::uint8_t* const out = pixels + F::kRowBytes * (2 * row + half) + 4 * px;
        walk.for_each(count, picture + F::kRowBytes * half, F::kFieldStride,
                      [out](std::uint32_t n, const std::uint8_t* texel) {
                        std::memcpy(out + 4 * n, texel, 4);
                      });
      }
    });
  }
}

void draw_crash_wipe(platform::RasterFrame& frame, GuestRam& ram,
                     std::span<const CrashWipeTriangle> triangles) {
  require_game_frame(frame, kCrashWipeSurfaceMessage);
  for (const CrashWipeTriangle& triangle : triangles) {
    if (static_cast<std::uint32_t>(triangle.alpha) > G::kOpaque) {
      throw std::runtime_error(kCrashWipeTriangleAlphaMessage);
    }
  }
  struct Drawn {
    TriangleRows rows;
    std::int32_t alpha;
  };
  std::vector<Drawn> drawn;
  drawn.reserve(triangles.size());
  // The triangles in the order of their first rows, and those whose boxes hold the current row.
  std::vector<std::uint32_t> by_first_row(triangles.size());
  std::vector<std::uint32_t> live;
  std::vector<std::uint32_t> merged;
  live.reserve(triangles.size());
  merged.reserve(triangles.size());
  for (std::uint32_t field = 0; field < 2; ++field) {
    const std::span<const std::uint8_t> old = captured_field(ram, field, kCrashWipeFieldsMessage);
    const std::int64_t origin = G::kAreaY + 8 * std::int64_t{field};
    drawn.clear();
    std::array<std::uint32_t, F::kFieldRows + 1> starts{};
    for (const CrashWipeTriangle& triangle : triangles) {
      if (triangle.alpha == 0) continue;
      RasterVertex v[3];
      for (std::uint32_t k = 0; k < 3; ++k) {
        const CrashWipeVertex& vertex = triangle.vertices[k];
        v[k].x = std::int64_t{gs_vertex_field(vertex.x)} - G::kAreaX;
        v[k].y = std::int64_t{gs_vertex_field(vertex.y)} - origin;
        v[k].u = static_cast<std::uint32_t>(vertex.u) & G::kTextureMask;
        v[k].v = static_cast<std::uint32_t>(vertex.v) & G::kTextureMask;
      }
      if (std::optional<TriangleRows> rows =
              TriangleRows::prepare(v[0], v[1], v[2], ceiling_box(v))) {
        ++starts[static_cast<std::size_t>(rows->box().row0) + 1];
        drawn.push_back({*rows, triangle.alpha});
      }
    }
    // A counting sort by first row keeps the list order among triangles of the same first row.
    for (std::uint32_t r = 0; r < F::kFieldRows; ++r) starts[r + 1] += starts[r];
    {
      std::array<std::uint32_t, F::kFieldRows + 1> next = starts;
      for (std::uint32_t i = 0; i < drawn.size(); ++i) {
        by_first_row[next[static_cast<std::size_t>(drawn[i].rows.box().row0)]++] = i;
      }
    }
    std::uint8_t* const pixels = frame.pixels.data() + F::kRowBytes * field;
    const std::uint8_t* const texels = old.data();
    const auto run = [pixels, texels](std::uint32_t px, std::uint32_t row, std::uint32_t count,
                                      const TextureWalk& walk, auto blend) {
      std::uint8_t* const out = pixels + F::kFieldStride * row + 4 * px;
      walk.for_each(
          count, texels, kFieldBufferStride,
          [out, blend](std::uint32_t n, const std::uint8_t* texel) { blend(out + 4 * n, texel); });
    };
    // Field row by field row, the triangles of each row in list order: a later triangle still
    // covers an earlier one, and the rows of the frame and of the texture are read in turn.
    live.clear();
    for (std::uint32_t py = 0; py < F::kFieldRows; ++py) {
      if (starts[py + 1] > starts[py]) {
        merged.clear();
        std::merge(live.begin(), live.end(), by_first_row.begin() + starts[py],
                   by_first_row.begin() + starts[py + 1], std::back_inserter(merged));
        std::swap(live, merged);
      }
      for (const std::uint32_t i : live) {
        TriangleRows& rows = drawn[i].rows;
        const std::int32_t alpha = drawn[i].alpha;
        if (alpha == static_cast<std::int32_t>(G::kOpaque)) {
          // At 128 the blend gives the texel's colour; the frame keeps its alpha byte.
          rows.draw_row([&run](std::uint32_t px, std::uint32_t row, std::uint32_t count,
                               const TextureWalk& walk) {
            run(px, row, count, walk,
                [](std::uint8_t* out, const std::uint8_t* texel) { std::memcpy(out, texel, 3); });
          });
        } else {
          rows.draw_row([&run, alpha](std::uint32_t px, std::uint32_t row, std::uint32_t count,
                                      const TextureWalk& walk) {
            run(px, row, count, walk, [alpha](std::uint8_t* out, const std::uint8_t* texel) {
              for (std::uint32_t c = 0; c < 3; ++c) {
                out[c] = static_cast<std::uint8_t>(out[c] + (((texel[c] - out[c]) * alpha) >> 7));
              }
            });
          });
        }
      }
      std::erase_if(live, [&drawn](std::uint32_t i) {
        return drawn[i].rows.row() >= drawn[i].rows.box().row1;
      });
    }
  }
}

}  // namespace hq7
