// One frame of the visual task pool with ten field fades running and one pass of the cue driver
// on a current cue, as the session steps them: inside the frame's transaction and access budget,
// the capture countdown copied, the frame number counted up, the walk with the session's heap,
// then the driver pass with the stand-in cue routine and post-step. The bar is 1% of a 60 Hz
// frame (167 us). The floor is the same frame with an empty pool and no cue: the transaction,
// the budget and the bookkeeping.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "fixtures/effect_task_pool.h"
#include "fixtures/guest_machine.h"
#include "fixtures/scene_pack_builder.h"
#include "guest/memory_map.h"
#include "script/cue_queue.h"
#include "script/cue_semaphores.h"
#include "script/effect_command_launch.h"

namespace {

using hq7::fixtures::EffectTaskMachine;
using hq7::fixtures::SyntheticEffectTaskPool;

// A fade-out over 2^31 - 1 frames, whose step is lost in the level: it never ends.
constexpr std::array<std::uint32_t, 6> kEndlessFade = {0x7FFFFFFF, 1, 1, 0, 0, 0};
// Cue data the stand-in cue routine steps through: a word it moves past, then the end.
constexpr std::uint32_t kCueData = 0x340000;

void run_frames(benchmark::State& state, int fades, bool cue_pass) {
  EffectTaskMachine machine;
  hq7::fixtures::StandInCueRoutines::register_driver_routines(machine.table);
  hq7::install_cue_semaphores(machine.ram, 5);
  machine.ram.store32(kCueData, 0xC0E0);
  for (int i = 0; i < fades; ++i) {
    hq7::launch_command_effect(machine.pool(), SyntheticEffectTaskPool::Index::kFieldFade,
                               hq7::EffectArguments{kEndlessFade}, hq7::kEffectTaskHeap);
  }
  const auto drive = [&] {
    hq7::advance_cue_driver(machine.dispatcher, machine.router, machine.ram, nullptr);
  };
  for (auto _ : state) {
    if (cue_pass) {
      // The stand-ins append marks to a trace; start it afresh so it never grows.
      machine.ram.store32(hq7::fixtures::kTraceBase, 0);
      machine.ram.store32(hq7::CueQueue::kCurrentCue, kCueData);
      machine.frame(drive);
    } else {
      machine.frame();
    }
    benchmark::ClobberMemory();
  }
}

void BM_VisualPoolFrameTenFadesAndCuePass(benchmark::State& state) { run_frames(state, 10, true); }
BENCHMARK(BM_VisualPoolFrameTenFadesAndCuePass)->Unit(benchmark::kMicrosecond);

void BM_VisualPoolFrameTenFades(benchmark::State& state) { run_frames(state, 10, false); }
BENCHMARK(BM_VisualPoolFrameTenFades)->Unit(benchmark::kMicrosecond);

void BM_VisualPoolFrameEmpty(benchmark::State& state) { run_frames(state, 0, false); }
BENCHMARK(BM_VisualPoolFrameEmpty)->Unit(benchmark::kMicrosecond);

}  // namespace
