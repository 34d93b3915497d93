// One frame of the visual task pool with ten field fades running, as the session steps it: inside
// the frame's transaction and access budget, the capture countdown copied, the frame number
// counted up, the walk with the session's heap. The bar is 1% of a 60 Hz frame (167 us). The
// floor is the same frame with an empty pool: the transaction, the budget and the bookkeeping.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "fixtures/effect_task_pool.h"
#include "guest/memory_map.h"
#include "script/effect_command_launch.h"

namespace {

using hq7::fixtures::EffectTaskMachine;
using hq7::fixtures::SyntheticEffectTaskPool;

// A fade-out over 2^31 - 1 frames, whose step is lost in the level: it never ends.
constexpr std::array<std::uint32_t, 6> kEndlessFade = {0x7FFFFFFF, 1, 1, 0, 0, 0};

void run_frames(benchmark::State& state, int fades) {
  EffectTaskMachine machine;
  for (int i = 0; i < fades; ++i) {
    hq7::launch_command_effect(machine.pool(), SyntheticEffectTaskPool::Index::kFieldFade,
                               hq7::EffectArguments{kEndlessFade}, hq7::kEffectTaskHeap);
  }
  for (auto _ : state) {
    machine.frame();
    benchmark::ClobberMemory();
  }
}

void BM_VisualPoolFrameTenFades(benchmark::State& state) { run_frames(state, 10); }
BENCHMARK(BM_VisualPoolFrameTenFades)->Unit(benchmark::kMicrosecond);

void BM_VisualPoolFrameEmpty(benchmark::State& state) { run_frames(state, 0); }
BENCHMARK(BM_VisualPoolFrameEmpty)->Unit(benchmark::kMicrosecond);

}  // namespace
