// The frame compositor on a busy frame, and a 400-piece crash wipe through its port.
//
// The busy frame (a committed picture, a 320 x 224 SAB layer, a flash, a tint, a tile wipe of
// eight tiles drawn in both fields and 500 particles of size 8) should compose in under 25% of
// the 16.67 ms frame: 4,167 us. Each part is measured alone as well (its share), and the floor is
// the composition's least work: a copy of the committed picture and one pass over every pixel.
// One update of a 400-piece crash wipe plus its draw through the port (the run that captures its
// triangles) should take under 10% of the frame: 1,667 us; its floor is the same transform of
// every piece done straight on the arithmetic services, without the port. The drawing of the
// 400 triangles into a frame is reported beside it.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/effect_compositor.h"
#include "effects/ports/crash_wipe_arithmetic.h"
#include "effects/ports/crash_wipe_port.h"
#include "effects/raster/effect_drawing.h"
#include "fixtures/crash_wipe_scene.h"
#include "fixtures/effect_busy_frame.h"
#include "fixtures/effect_frames.h"
#include "fixtures/generated_effect_machine.h"
#include "guest/guest_transaction.h"
#include "script/visual_task_pool.h"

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

// The triangles' drawing into the frame, reported beside the bar: at rest they cover both whole
// fields.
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

}  // namespace
