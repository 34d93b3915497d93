// The frame compositor on a busy frame, and a 400-piece crash wipe through its port and into a
// frame.
//
// The busy frame (a committed picture, a 320 x 224 SAB layer, a flash, a tint, a tile wipe of
// eight tiles drawn in both fields and 500 particles of size 8) should compose in at most
// 1,000 us and within 3x of BM_BusyFrameCopyFloor, the composition's least work: a copy of the
// committed picture and one pass over every pixel. Each part is measured alone as well (its
// share); the SAB layer alone (part 0, and BM_BusyFrameSabVariedMask with a patterned mask)
// should stay within 2x of BM_BusyFrameSabFloor, the copy and the layer's pixels blended straight
// into it.
// One update of a 400-piece crash wipe plus its draw through the port (the run that captures its
// triangles) should take under 10% of the frame: 1,667 us; its floor is the same transform of
// every piece done straight on the arithmetic services, without the port. The drawing of the
// 400 triangles into a frame should take at most 1,000 us and stay within 4x of
// BM_CrashWipe400RasterFloor, the same triangles filled by a plain scan-line loop.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "effects/effect_compositor.h"
#include "effects/ports/crash_wipe_arithmetic.h"
#include "effects/ports/crash_wipe_port.h"
#include "effects/raster/effect_drawing.h"
#include "fixtures/crash_wipe_scene.h"
#include "fixtures/effect_busy_frame.h"
#include "fixtures/effect_frames.h"

namespace {

using hq7::fixtures::EffectBusyFrame;
using Part = EffectBusyFrame::Part;

constexpr Part kParts[] = {Part::kSab, Part::kFlash, Part::kTint, Part::kWipe, Part::kParticles};

void compose_frames(benchmark::State& state, EffectBusyFrame& scene) {
  for (auto _ : state) {
    const std::shared_ptr<const hq7::platform::RasterFrame> frame =
        hq7::compose_effect_frame(scene.next_sources());
    benchmark::DoNotOptimize(frame->pixels.data());
    benchmark::ClobberMemory();
  }
}

void BM_BusyFrame(benchmark::State& state) {
  EffectBusyFrame scene;
  compose_frames(state, scene);
}
BENCHMARK(BM_BusyFrame)->Unit(benchmark::kMicrosecond);

// One part of the busy frame alone: its share.
void BM_BusyFramePart(benchmark::State& state) {
  EffectBusyFrame scene;
  for (const Part part : kParts) scene.show(part, part == kParts[state.range(0)]);
  compose_frames(state, scene);
}
BENCHMARK(BM_BusyFramePart)
    ->ArgName("sab_flash_tint_wipe_particles")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMicrosecond);

// The SAB layer alone with a patterned mask, an alpha per mask texel: the layer's rows without
// the shortcut of a mask of one alpha. Within 2x of BM_BusyFrameSabFloor as well.
void BM_BusyFrameSabVariedMask(benchmark::State& state) {
  EffectBusyFrame scene(EffectBusyFrame::SabMask::kVaried);
  for (const Part part : kParts) scene.show(part, part == Part::kSab);
  compose_frames(state, scene);
}
BENCHMARK(BM_BusyFrameSabVariedMask)->Unit(benchmark::kMicrosecond);

void BM_BusyFrameCopyFloor(benchmark::State& state) {
  const hq7::platform::RasterFrame committed = hq7::fixtures::patterned_frame(1);
  for (auto _ : state) {
    const std::shared_ptr<hq7::platform::RasterFrame> frame = hq7::make_raster_frame(committed);
    for (std::size_t i = 0; i < frame->pixels.size(); i += 4) frame->pixels[i] ^= 1;
    benchmark::DoNotOptimize(frame->pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BusyFrameCopyFloor)->Unit(benchmark::kMicrosecond);

// The SAB layer's floor: the working copy of the committed picture and the layer's 320 x 224
// pixels blended straight into it, without the filtering: each pixel's colour index looked up in
// the palette (its bits 3 and 4 exchanged) and blended by the same rule at its own mask texel's
// alpha times the source alpha.
void BM_BusyFrameSabFloor(benchmark::State& state) {
  EffectBusyFrame scene;
  const hq7::fixtures::BuiltSabFile& sab = scene.sab;
  const hq7::fixtures::SabFrameLayout& layer = sab.frames[0];
  const std::uint8_t* const palette = sab.bytes.data() + sab.palette_offset;
  const std::uint8_t* const mask_palette = sab.bytes.data() + sab.mask_palette_base + 256;
  const std::uint8_t* const texture = sab.bytes.data() + sab.textures[0];
  const std::uint8_t* const mask = sab.bytes.data() + sab.alphas[0];
  const std::int32_t source_alpha = 128;
  for (auto _ : state) {
    const std::shared_ptr<hq7::platform::RasterFrame> frame =
        hq7::make_raster_frame(*scene.committed);
    for (std::uint32_t i = 0; i < layer.height; ++i) {
      std::uint8_t* out = frame->pixels.data() + 2560 * (layer.y + i) + 4 * layer.x;
      for (std::uint32_t j = 0; j < layer.width; ++j, out += 4) {
        const std::uint32_t n = layer.width * i + j;
        const std::uint8_t index = texture[n];
        const std::uint8_t swapped = static_cast<std::uint8_t>(
            (index & 0xE7) | ((index & 0x08) << 1) | ((index & 0x10) >> 1));
        const std::uint8_t* colour = palette + 4 * swapped;
        const std::uint8_t texel = (n & 1) == 0 ? (mask[n / 2] & 0x0F) : (mask[n / 2] >> 4);
        const std::int32_t beta = (mask_palette[4 * texel + 3] * source_alpha) >> 7;
        for (std::uint32_t c = 0; c < 3; ++c) {
          const std::int32_t old = out[c];
          out[c] = static_cast<std::uint8_t>(
              std::clamp(old + (((((colour[c] - old) * 104) >> 7) * beta) >> 7), 0, 255));
        }
      }
    }
    benchmark::DoNotOptimize(frame->pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BusyFrameSabFloor)->Unit(benchmark::kMicrosecond);

using hq7::fixtures::CrashWipeScene;

// One frame of the port: the update, then the draw's run that captures the triangles.
void BM_CrashWipe400Frame(benchmark::State& state) {
  CrashWipeScene scene;
  for (auto _ : state) {
    scene.update();
    benchmark::DoNotOptimize(hq7::crash_wipe_draw(scene.machine.ram, scene.task));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CrashWipe400Frame)->Unit(benchmark::kMicrosecond);

// The floor: the update's transform of every piece done straight on the arithmetic services,
// without the port (each piece's matrix chain and its three projections).
void BM_CrashWipe400TransformFloor(benchmark::State& state) {
  CrashWipeScene scene;
  scene.update();
  const hq7::RotationCoefficients k = {
      scene.machine.ram.load32(0x211EF0), scene.machine.ram.load32(0x211EF4),
      scene.machine.ram.load32(0x211EF8), scene.machine.ram.load32(0x211EFC)};
  hq7::CrashMatrix view{};
  const std::uint32_t work = hq7::CrashWipeWork::address(0);
  for (std::uint32_t i = 0; i < 16; ++i) view[i] = scene.machine.ram.load32(work + 4 * i);
  std::vector<std::array<std::uint32_t, 18>> pieces(400);
  for (std::uint32_t p = 0; p < 400; ++p) {
    const std::uint32_t piece =
        work + hq7::CrashWipeWork::kPieces + hq7::CrashWipeWork::kPieceSize * p;
    for (std::uint32_t i = 0; i < 3; ++i)
      pieces[p][i] = scene.machine.ram.load32(piece + 208 + 4 * i);
    for (std::uint32_t i = 0; i < 3; ++i)
      pieces[p][3 + i] = scene.machine.ram.load32(piece + 192 + 4 * i);
    for (std::uint32_t i = 0; i < 12; ++i)
      pieces[p][6 + i] = scene.machine.ram.load32(piece + 64 + 4 * i);
  }
  for (auto _ : state) {
    for (const auto& piece : pieces) {
      hq7::CrashMatrix world = hq7::identity_matrix();
      world = hq7::rotate_matrix(world, piece[0], 0, k);
      world = hq7::rotate_matrix(world, piece[2], 2, k);
      world = hq7::rotate_matrix(world, piece[1], 1, k);
      world = hq7::translate_matrix(world, {piece[3], piece[4], piece[5], 0});
      const hq7::CrashMatrix chain = hq7::matrix_product(view, world);
      for (std::uint32_t v = 0; v < 3; ++v) {
        benchmark::DoNotOptimize(hq7::project_to_fixed4(
            chain, {piece[6 + 4 * v], piece[7 + 4 * v], piece[8 + 4 * v], piece[9 + 4 * v]}));
      }
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CrashWipe400TransformFloor)->Unit(benchmark::kMicrosecond);

// The triangles' drawing into the frame: at rest they cover both whole fields.
void BM_CrashWipe400Raster(benchmark::State& state) {
  CrashWipeScene scene;
  scene.update();
  const std::vector<hq7::CrashWipeTriangle> triangles =
      hq7::crash_wipe_draw(scene.machine.ram, scene.task);
  for (auto _ : state) {
    hq7::draw_crash_wipe(scene.frame, scene.machine.ram, triangles);
    benchmark::DoNotOptimize(scene.frame.pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CrashWipe400Raster)->Unit(benchmark::kMicrosecond);

// The floor of the drawing: the same triangles filled by a plain scan-line loop, field row by
// field row and on each row the triangles in list order (as the drawing goes): each row's span
// between the edges from their slopes in single precision, the texel coordinates stepped across it
// in 16.16 fixed point from the triangle's planes, each covered pixel taking the captured field's
// texel at the triangle's alpha (copied at 128). No tie-break on the edges and no exact quotients.
struct FlatTriangle {
  float x[3], y[3], slope[3];
  std::array<float, 3> u, v;  // a value over the triangle as a x + b y + c
  float top, bottom;
  std::int32_t alpha;
};

std::vector<FlatTriangle> flat_triangles(const std::vector<hq7::CrashWipeTriangle>& triangles,
                                         std::uint32_t field) {
  std::vector<FlatTriangle> flat;
  flat.reserve(triangles.size());
  for (const hq7::CrashWipeTriangle& t : triangles) {
    FlatTriangle f{};
    float u[3], v[3];
    for (std::uint32_t k = 0; k < 3; ++k) {
      f.x[k] = static_cast<float>((t.vertices[k].x & 0xFFFF) - 27648) / 16.0f;
      f.y[k] = static_cast<float>((t.vertices[k].y & 0xFFFF) - 30976 -
                                  8 * static_cast<std::int32_t>(field)) /
               16.0f;
      u[k] = static_cast<float>(t.vertices[k].u & 0x3FFF) / 16.0f;
      v[k] = static_cast<float>(t.vertices[k].v & 0x3FFF) / 16.0f;
    }
    const float* x = f.x;
    const float* y = f.y;
    const float d = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (d == 0.0f || t.alpha == 0) continue;
    const auto plane = [&](const float(&w)[3]) {
      const float a = ((w[1] - w[0]) * (y[2] - y[0]) - (w[2] - w[0]) * (y[1] - y[0])) / d;
      const float b = ((x[1] - x[0]) * (w[2] - w[0]) - (x[2] - x[0]) * (w[1] - w[0])) / d;
      return std::array<float, 3>{a, b, w[0] - a * x[0] - b * y[0]};
    };
    f.u = plane(u);
    f.v = plane(v);
    for (std::uint32_t k = 0; k < 3; ++k) {
      const std::uint32_t n = (k + 1) % 3;
      f.slope[k] = y[n] == y[k] ? 0.0f : (x[n] - x[k]) / (y[n] - y[k]);
    }
    f.top = std::min({y[0], y[1], y[2]});
    f.bottom = std::max({y[0], y[1], y[2]});
    f.alpha = t.alpha;
    flat.push_back(f);
  }
  return flat;
}

int ceiling(float value) {
  const auto truncated = static_cast<int>(value);
  return static_cast<float>(truncated) < value ? truncated + 1 : truncated;
}

void BM_CrashWipe400RasterFloor(benchmark::State& state) {
  CrashWipeScene scene;
  scene.update();
  const std::vector<hq7::CrashWipeTriangle> triangles =
      hq7::crash_wipe_draw(scene.machine.ram, scene.task);
  const std::span<const std::uint8_t> ram = scene.machine.ram.bytes();
  const std::array<const std::uint8_t*, 2> fields = {
      ram.data() + scene.machine.ram.load32(hq7::EffectDrawWords::kField0),
      ram.data() + scene.machine.ram.load32(hq7::EffectDrawWords::kField1)};
  for (auto _ : state) {
    for (std::uint32_t field = 0; field < 2; ++field) {
      const std::vector<FlatTriangle> flat = flat_triangles(triangles, field);
      std::uint8_t* const pixels = scene.frame.pixels.data() + 2560 * field;
      for (int row = 0; row < 224; ++row) {
        const auto fy = static_cast<float>(row);
        for (const FlatTriangle& f : flat) {
          if (fy < f.top || fy >= f.bottom) continue;
          float left = 640.0f;
          float right = 0.0f;
          for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t n = (k + 1) % 3;
            if ((f.y[k] <= fy) == (f.y[n] <= fy)) continue;
            const float at = f.x[k] + (fy - f.y[k]) * f.slope[k];
            left = std::min(left, at);
            right = std::max(right, at);
          }
          const int column0 = std::max(0, ceiling(left));
          const int column1 = std::min(640, ceiling(right));
          // The texel coordinates in 16.16 fixed point, in locals (the pixel stores through a
          // byte pointer would reload the triangle's fields).
          const auto fixed = [](float value) {
            return static_cast<std::int32_t>(value * 65536.0f);
          };
          const std::int32_t du = fixed(f.u[0]);
          const std::int32_t dv = fixed(f.v[0]);
          const std::int32_t alpha = f.alpha;
          std::int32_t tu = fixed(f.u[0] * static_cast<float>(column0) + f.u[1] * fy + f.u[2]);
          std::int32_t tv = fixed(f.v[0] * static_cast<float>(column0) + f.v[1] * fy + f.v[2]);
          std::uint8_t* out = pixels + 5120 * row + 4 * column0;
          const std::uint8_t* const texels = fields[field];
          for (int column = column0; column < column1; ++column, out += 4, tu += du, tv += dv) {
            const std::uint8_t* texel =
                texels + 2560 * std::clamp(tv >> 16, 0, 223) + 4 * std::clamp(tu >> 16, 0, 639);
            if (alpha == 128) {
              std::memcpy(out, texel, 3);
            } else {
              for (std::uint32_t c = 0; c < 3; ++c) {
                out[c] = static_cast<std::uint8_t>(out[c] + (((texel[c] - out[c]) * alpha) >> 7));
              }
            }
          }
        }
      }
    }
    benchmark::DoNotOptimize(scene.frame.pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CrashWipe400RasterFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
