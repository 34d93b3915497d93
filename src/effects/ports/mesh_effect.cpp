#include "effects/ports/mesh_effect.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "effects/effect_records.h"
#include "effects/raster/raster_frame_draw.h"
#include "script/screen_task_services.h"
#include "text/guest_random.h"

namespace hq7 {

namespace {

using M = MeshWorkspace;
using V = MeshVertex;
using D = MeshData;
using T = EffectTask;

constexpr float kLargest = std::numeric_limits<float>::max();

float constant(GuestRam& ram, std::uint32_t address) { return load_guest_float(ram, address); }

std::int32_t signed_argument(EffectArguments args, std::size_t i) {
  return static_cast<std::int32_t>(args[i]);
}

std::uint32_t vertex(std::uint32_t vertices, std::uint32_t row, std::uint32_t column) {
  return vertices + (M::kGrid * row + column) * V::kSize;
}

bool interior(std::uint32_t row, std::uint32_t column) {
  return row >= 1 && row <= M::kGrid - 2 && column >= 1 && column <= M::kGrid - 2;
}

// The sine and cosine kernels of the game's sine on [-pi/4, pi/4].
float kernel_sine(GuestRam& ram, float x, float y, bool tail) {
  if (((std::bit_cast<std::uint32_t>(x) >> 25) & 0x3F) < 25) return x;
  const float z = x * x;
  const float v = z * x;
  float r = constant(ram, 0x234E34);
  for (std::uint32_t k = 1; k < 5; ++k) r = r * z + constant(ram, 0x234E34 + 4 * k);
  const float first = constant(ram, 0x234E48);
  if (!tail) return x + v * (z * r + first);
  return x - ((z * (constant(ram, 0x234E4C) * y - r * v) - y) - v * first);
}

float kernel_cosine(GuestRam& ram, float x, float y) {
  const std::uint32_t ix = std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFF;
  const float one = constant(ram, 0x234D8C);
  if (ix <= 0x31FFFFFF) return one;
  const float z = x * x;
  float q = constant(ram, 0x234D90);
  for (std::uint32_t k = 1; k < 6; ++k) q = q * z + constant(ram, 0x234D90 + 4 * k);
  q = q * z * z - y * x;
  const float hz = z * constant(ram, 0x234DA8);
  if (ix <= 0x3E999999) return one - (hz - q);
  const float qx = std::bit_cast<float>(ix <= 0x3F480000 ? ix - 0x01000000 : 0x3E900000u);
  return (one - qx) - ((hz - qx) - q);
}

std::uint32_t exponent_bits(float value) {
  return (std::bit_cast<std::uint32_t>(value) >> 23) & 0xFF;
}

// One modulation channel a step toward its target, stopping there.
float step_toward(float current, float step, float target) {
  const float next = current + step;
  return step < 0.0f ? std::max(target, next) : std::min(target, next);
}

void relax(GuestRam& ram, std::uint32_t vertices, float factor, std::uint32_t target_x,
           std::uint32_t target_y) {
  const auto pull = [&](std::uint32_t current, std::uint32_t target) {
    const float now = load_guest_float(ram, current);
    store_guest_float(ram, current, (load_guest_float(ram, target) - now) * factor + now);
  };
  for (std::uint32_t k = 0; k < M::kVertexCount; ++k) {
    const std::uint32_t at = vertices + k * V::kSize;
    pull(at + V::kCurrentX, at + target_x);
    pull(at + V::kCurrentY, at + target_y);
  }
}

// A bound of a triangle's row or column range: outside the 32-bit range it counts as the most
// negative integer.
std::int64_t bound(double value) {
  if (!(value >= -2147483648.0 && value < 2147483648.0))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::uint32_t mesh_workspace(GuestRam& ram, std::uint32_t task) {
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  const std::optional<std::uint32_t> k = slot_in_range(pool, task, kModeZeroRange);
  if (!k) throw std::runtime_error(kMeshTaskMessage);
  return kEffectSlotWorkspaces + *k * kEffectSlotWorkspaceSize;
}

std::uint32_t mesh_vertices(GuestRam& ram, std::uint32_t task) {
  const std::uint32_t workspace = mesh_workspace(ram, task);
  if (ram.load32(task + T::kPayload) != workspace ||
      ram.load32(workspace + M::kColumns) != M::kGrid ||
      ram.load32(workspace + M::kRows) != M::kGrid ||
      ram.load32(workspace + M::kVertexPointer) != workspace + M::kVertices) {
    throw std::runtime_error(kMeshAllocationMessage);
  }
  return workspace + M::kVertices;
}

std::uint32_t mesh_construct(GuestRam& ram, EffectArguments args, SourceServices*) {
  if (args.count() != 5) throw std::runtime_error(kMeshArgumentsMessage);
  const std::uint32_t task = EffectTaskPool::allocate_mode_zero(ram);
  const std::uint32_t w = mesh_workspace(ram, task);
  ram.store32(task + T::kUpdateRoutine, MeshRoutine::kWaveUpdate);
  ram.store32(task + T::kDrawRoutine, MeshRoutine::kDraw);
  ram.store32(task + T::kChangeRoutine, MeshRoutine::kChange);
  ram.store32(task + T::kCleanupRoutine, MeshRoutine::kCleanup);
  ram.store32(task + T::kPayload, w);

  const float cell_width = 640.0f / 9.0f;
  const float cell_height = 224.0f / 9.0f;
  const std::int32_t steps = signed_argument(args, 0) == 0 ? 1 : signed_argument(args, 0);
  ram.store32(w + M::kColumns, M::kGrid);
  ram.store32(w + M::kRows, M::kGrid);
  ram.store32(w + M::kVertexPointer, w + M::kVertices);
  store_guest_float(ram, w + M::kCellWidth, cell_width);
  store_guest_float(ram, w + M::kCellHeight, cell_height);
  ram.store32(w + M::kFramesLeft, static_cast<std::uint32_t>(steps));
  for (std::uint32_t i = 0; i < 3; ++i) {
    ram.store32(w + M::kModulation + 4 * i, ram.load32(D::kInitialModulation));
    store_guest_float(ram, w + M::kTargets + 4 * i,
                      static_cast<float>(signed_argument(args, i + 1)));
    const auto offset = static_cast<std::int32_t>(args[i + 1] - 128u);
    store_guest_float(ram, w + M::kSteps + 4 * i,
                      static_cast<float>(offset) / static_cast<float>(steps));
  }
  // A divisor of 0 keeps the numerator itself, as a change does: a factor of the largest single
  // would throw the interior vertices to infinity and refuse every draw.
  const float numerator = constant(ram, D::kRelaxationNumerator);
  const std::int32_t divisor = signed_argument(args, 4);
  store_guest_float(ram, w + M::kRelaxation,
                    divisor == 0 ? numerator : numerator / static_cast<float>(divisor));
  ram.store32(w + M::kPeriod, M::kDefaultPeriod);
  ram.store32(w + M::kCounter, 0);

  const std::uint32_t vertices = w + M::kVertices;
  float y = 0.0f;
  for (std::uint32_t row = 0; row < M::kGrid; ++row, y += cell_height) {
    float x = 0.0f;
    for (std::uint32_t column = 0; column < M::kGrid; ++column, x += cell_width) {
      const std::uint32_t at = vertex(vertices, row, column);
      const float phase = GuestRandom::between(ram, 0.0f, constant(ram, D::kInitialPhaseLimit));
      store_guest_float(ram, at + V::kBaseX, x);
      store_guest_float(ram, at + V::kBaseY, y);
      store_guest_float(ram, at + V::kCurrentX, x);
      store_guest_float(ram, at + V::kCurrentY, y);
      store_guest_float(ram, at + V::kPhase, phase);
      const float s = interior(row, column) ? mesh_sine(ram, phase) : 0.0f;
      const float amplitude = constant(ram, D::kConstructAmplitude);
      store_guest_float(ram, at + V::kDisplacedX, amplitude * cell_width * s + x);
      store_guest_float(ram, at + V::kDisplacedY, amplitude * cell_height * s + y);
      store_guest_float(ram, at + V::kU, constant(ram, D::kUPerPixel) * x);
      store_guest_float(ram, at + V::kV, constant(ram, D::kVPerPixel) * y);
    }
  }
  ram.store32(w + M::kRadial, 0);
  return task;
}

void mesh_update(GuestRam& ram, std::uint32_t task, SourceServices*) {
  const std::uint32_t vertices = mesh_vertices(ram, task);
  const std::uint32_t w = ram.load32(task + T::kPayload);
  const auto frames = static_cast<std::int32_t>(ram.load32(w + M::kFramesLeft));
  if (frames > 0) {
    for (std::uint32_t i = 0; i < 3; ++i) {
      const std::uint32_t current = w + M::kModulation + 4 * i;
      store_guest_float(
          ram, current,
          step_toward(load_guest_float(ram, current), load_guest_float(ram, w + M::kSteps + 4 * i),
                      load_guest_float(ram, w + M::kTargets + 4 * i)));
    }
  }
  ram.store32(w + M::kFramesLeft, frames >= 2 ? static_cast<std::uint32_t>(frames - 1) : 0);
  if (frames <= 1) ram.store32(task + T::kDone, 1);

  if (ram.load32(task + T::kUpdateRoutine) == MeshRoutine::kRestUpdate) {
    return relax(ram, vertices, constant(ram, D::kRestRelaxation), V::kBaseX, V::kBaseY);
  }
  const auto next = static_cast<std::int32_t>(ram.load32(w + M::kCounter)) + 1;
  const auto period = static_cast<std::int32_t>(ram.load32(w + M::kPeriod));
  const bool wraps = next >= period;
  ram.store32(w + M::kCounter, wraps ? 0 : static_cast<std::uint32_t>(next));
  if (wraps) {
    if (ram.load32(w + M::kRadial) != 0) throw std::runtime_error(kMeshRadialMessage);
    for (std::uint32_t row = 1; row + 1 < M::kGrid; ++row) {
      for (std::uint32_t column = 1; column + 1 < M::kGrid; ++column) {
        const std::uint32_t at = vertex(vertices, row, column);
        float phase = GuestRandom::between(ram, 0.0f, 1.0f) * constant(ram, D::kPhaseRandomStep) +
                      constant(ram, D::kPhaseFixedStep) + load_guest_float(ram, at + V::kPhase);
        if (phase > constant(ram, D::kPhaseWrapThreshold)) phase -= constant(ram, D::kPhaseWrap);
        store_guest_float(ram, at + V::kPhase, phase);
        const float s = mesh_sine(ram, phase);
        const float amplitude = constant(ram, D::kUpdateAmplitude);
        store_guest_float(ram, at + V::kDisplacedX,
                          load_guest_float(ram, w + M::kCellWidth) * amplitude * s +
                              load_guest_float(ram, at + V::kBaseX));
        store_guest_float(ram, at + V::kDisplacedY,
                          load_guest_float(ram, w + M::kCellHeight) * amplitude * s +
                              load_guest_float(ram, at + V::kBaseY));
      }
    }
  }
  relax(ram, vertices, load_guest_float(ram, w + M::kRelaxation), V::kDisplacedX, V::kDisplacedY);
}

void mesh_change(GuestRam& ram, std::uint32_t task, EffectArguments args) {
  if (args.count() != 5) throw std::runtime_error(kMeshChangeArgumentsMessage);
  mesh_vertices(ram, task);
  const std::uint32_t w = ram.load32(task + T::kPayload);
  const std::int32_t steps = signed_argument(args, 0);
  ram.store32(w + M::kFramesLeft, args[0]);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const float target = static_cast<float>(signed_argument(args, i + 1));
    store_guest_float(ram, w + M::kTargets + 4 * i, target);
    const float difference = target - load_guest_float(ram, w + M::kModulation + 4 * i);
    store_guest_float(
        ram, w + M::kSteps + 4 * i,
        steps == 0 ? std::copysign(kLargest, difference) : difference / static_cast<float>(steps));
  }
  const float numerator = constant(ram, D::kChangeRelaxationNumerator);
  const std::int32_t divisor = signed_argument(args, 4);
  store_guest_float(ram, w + M::kRelaxation,
                    divisor == 0 ? numerator : numerator / static_cast<float>(divisor));
  ram.store32(task + T::kDone, 0);
  ram.store32(task + T::kUpdateRoutine,
              divisor != 0 ? MeshRoutine::kWaveUpdate : MeshRoutine::kRestUpdate);
}

float mesh_sine(GuestRam& ram, float x) {
  const std::uint32_t hx = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t ix = hx & 0x7FFFFFFF;
  if (ix > 0x40490FDB) throw std::runtime_error(kMeshPhaseMessage);
  if (ix <= 0x3F490FD8) return kernel_sine(ram, x, 0.0f, false);
  const float t = std::fabs(x);
  std::int32_t n = 0;
  float y0 = 0.0f;
  float y1 = 0.0f;
  if (ix <= 0x4016CBE3) {
    n = 1;
    float z = t - constant(ram, 0x234BF8);
    if ((hx & 0x7FFFFFF0) == 0x3FC90FD0) {
      z = z - constant(ram, 0x234C04);
      y0 = z - constant(ram, 0x234C00);
      y1 = (z - y0) - constant(ram, 0x234C00);
    } else {
      y0 = z - constant(ram, 0x234BFC);
      y1 = (z - y0) - constant(ram, 0x234BFC);
    }
  } else {
    n = static_cast<std::int32_t>(t * constant(ram, 0x234C08) + constant(ram, 0x234C0C));
    const float fn = static_cast<float>(n);
    float r = t - fn * constant(ram, 0x234BF8);
    float w = fn * constant(ram, 0x234BFC);
    y0 = r - w;
    if ((hx & 0x7FFFFF00) == ram.load32(0x234B4C + 4 * static_cast<std::uint32_t>(n))) {
      const std::uint32_t j = ix >> 23;
      const auto closer = [&](std::uint32_t part, std::uint32_t tail) {
        const float before = r;
        w = fn * constant(ram, part);
        r = before - w;
        w = fn * constant(ram, tail) - ((before - r) - w);
        y0 = r - w;
      };
      if (static_cast<std::int32_t>(j - exponent_bits(y0)) > 8) {
        closer(0x234C04, 0x234C00);
        if (static_cast<std::int32_t>(j - exponent_bits(y0)) > 25) closer(0x234C10, 0x234C14);
      }
    }
    y1 = (r - y0) - w;
  }
  if (static_cast<std::int32_t>(hx) < 0) {
    y0 = -y0;
    y1 = -y1;
    n = -n;
  }
  switch (n & 3) {
    case 0:
      return kernel_sine(ram, y0, y1, true);
    case 1:
      return kernel_cosine(ram, y0, y1);
    case 2:
      return -kernel_sine(ram, y0, y1, true);
    default:
      return -kernel_cosine(ram, y0, y1);
  }
}

MeshDrawVertex mesh_vertex_coordinates(std::uint32_t vertex_base, GuestRam& ram,
                                       std::uint32_t index, bool right_hand) {
  const std::uint32_t at = vertex_base + V::kSize * index;
  const float x = load_guest_float(ram, at + V::kCurrentX);
  const float y = load_guest_float(ram, at + V::kCurrentY);
  for (const float value : {x, y}) {
    if (!std::isfinite(value) || std::fabs(value) > 4096.0f) {
      throw std::runtime_error(kMeshVertexMessage);
    }
  }
  const float u =
      load_guest_float(ram, at + V::kU) + (right_hand ? constant(ram, D::kRightU) : 0.0f);
  const float v =
      load_guest_float(ram, at + V::kV) + (right_hand ? constant(ram, D::kRightV) : 0.0f);
  // The game's texture coordinates are always finite; a damaged one would reach the triangle
  // fill as a NaN, which no texel clamp can place.
  if (!std::isfinite(u) || !std::isfinite(v)) throw std::runtime_error(kMeshVertexMessage);
  return MeshDrawVertex{
      .x = static_cast<double>(std::trunc(x * 16.0f) * 0.0625f),
      .y = static_cast<double>(std::trunc(y * 16.0f) * 0.0625f),
      .u = static_cast<double>(u) * 1024.0,
      .v = static_cast<double>(v) * 256.0,
  };
}

void mesh_fill_triangle(platform::RasterFrame& target, std::span<const std::uint8_t> source,
                        const std::int32_t (&modulation)[3], const MeshDrawVertex& a,
                        const MeshDrawVertex& b, const MeshDrawVertex& c) {
  using F = GameFrameShape;
  if (target.pixels.size() != F::kBytes || source.size() != F::kBytes) {
    throw std::logic_error("Mesh triangles need a 640x448 frame and a copy of it");
  }
  const double area = (c.y - a.y) * (b.x - a.x) - (c.x - a.x) * (b.y - a.y);
  if (area == 0.0 || std::isnan(area)) return;
  const std::int64_t row_begin =
      std::max<std::int64_t>(bound(std::floor(std::min({a.y, b.y, c.y}))), 0);
  const std::int64_t row_end =
      std::min<std::int64_t>(bound(std::ceil(std::max({a.y, b.y, c.y}))), F::kFieldRows);
  const std::int64_t column_begin =
      std::max<std::int64_t>(bound(std::floor(std::min({a.x, b.x, c.x}))), 0);
  const std::int64_t column_end =
      std::min<std::int64_t>(bound(std::ceil(std::max({a.x, b.x, c.x}))), F::kWidth);
  for (std::int64_t i = row_begin; i < row_end; ++i) {
    for (std::int64_t j = column_begin; j < column_end; ++j) {
      const double dx = static_cast<double>(j) + 0.5 - a.x;
      const double dy = static_cast<double>(i) + 0.5 - a.y;
      const double wb = ((c.y - a.y) * dx - (c.x - a.x) * dy) / area;
      const double wc = ((b.x - a.x) * dy - (b.y - a.y) * dx) / area;
      const double wa = 1.0 - wb - wc;
      if (wa < 0.0 || wb < 0.0 || wc < 0.0) continue;
      const double u = std::floor(wc * c.u + (b.u * wb + a.u * wa));
      const double v = std::floor(wc * c.v + (b.v * wb + a.v * wa));
      const auto su = static_cast<std::uint32_t>(std::clamp(u, 0.0, 639.0));
      const auto sv = static_cast<std::uint32_t>(std::clamp(v, 0.0, 223.0));
      for (std::uint32_t half = 0; half < 2; ++half) {
        const std::uint8_t* texel = source.data() + F::kRowBytes * (2 * sv + half) + 4 * su;
        std::uint8_t* pixel = target.pixels.data() +
                              F::kRowBytes * (2 * static_cast<std::uint32_t>(i) + half) +
                              4 * static_cast<std::uint32_t>(j);
        for (std::uint32_t channel = 0; channel < 3; ++channel) {
          const std::int32_t value = (texel[channel] * modulation[channel]) >> 7;
          pixel[channel] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
        }
      }
    }
  }
}

}  // namespace hq7
