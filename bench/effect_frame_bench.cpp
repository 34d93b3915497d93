// The frame compositor on a busy frame, and a 400-piece crash wipe through its port.
//
// The busy frame (a committed picture, a 320 x 224 SAB layer, a flash, a tint, a tile wipe of
// eight tiles drawn in both fields and 500 particles of size 8) should compose in under 25% of
// the 16.67 ms frame: 4,167 us. Each part is measured alone as well (its share), and the floor is
// the composition's least work: a copy of the committed picture and one pass over every pixel.
// One update of a 400-piece crash wipe plus its draw through the port and its triangles' drawing
// into a frame should take under 10% of the frame: 1,667 us; its floor is the draw of 400
// triangles already captured.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/effect_compositor.h"
#include "effects/ports/crash_wipe_port.h"
#include "effects/raster/effect_drawing.h"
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

struct CrashWipeScene {
  CrashWipeScene() {
    hq7::fixtures::write_patterned_fields(machine.ram, 3);
    const std::uint32_t args[] = {1000, 25, 8, 320, 114, 10};
    task = machine.run([&] {
      return hq7::crash_wipe_construct(machine.ram, machine.pool(), hq7::EffectArguments{args},
                                       nullptr);
    });
  }
  hq7::fixtures::GeneratedEffectMachine machine;
  std::uint32_t task = 0;
  hq7::platform::RasterFrame frame = hq7::fixtures::patterned_frame(5);
};

void BM_CrashWipe400Frame(benchmark::State& state) {
  CrashWipeScene scene;
  for (auto _ : state) {
    {
      hq7::GuestTransaction transaction(scene.machine.ram);
      hq7::crash_wipe_update(scene.machine.ram, scene.machine.pool(), scene.task, nullptr);
      transaction.commit();
    }
    const std::vector<hq7::CrashWipeTriangle> triangles =
        hq7::crash_wipe_draw(scene.machine.ram, scene.task);
    hq7::draw_crash_wipe(scene.frame, scene.machine.ram, triangles);
    benchmark::DoNotOptimize(scene.frame.pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CrashWipe400Frame)->Unit(benchmark::kMicrosecond);

void BM_CrashWipe400DrawFloor(benchmark::State& state) {
  CrashWipeScene scene;
  const std::vector<hq7::CrashWipeTriangle> triangles =
      hq7::crash_wipe_draw(scene.machine.ram, scene.task);
  for (auto _ : state) {
    hq7::draw_crash_wipe(scene.frame, scene.machine.ram, triangles);
    benchmark::DoNotOptimize(scene.frame.pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CrashWipe400DrawFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
