// One empty frame of a whole game session: a native step with nothing queued (the play clock, the
// card threads, the sound, media, fade, visual and effect steps, the field captures, the mix and
// the card commit inside its transaction), a guest step whose main loop stand-in only counts the
// tick, and the completion with the glyph fades. The bar is a share of the 60 Hz frame: the
// counter frame_share is the mean frame's time over 16.67 ms. The empty guest tick of
// guest_loop_tick_bench is the part of it that the guest step costs at least. The second
// benchmark runs the game's translated main loop in place of the stand-in, on the opened page with
// a wait that never ends by itself: each tick takes the semaphores, runs the manager input entry
// and the wait step, and draws, with no text step.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "fixtures/opened_page.h"
#include "fixtures/stand_in_main_loop.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "session/project_game.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

void run_frames(benchmark::State& state, hq7::ProjectGame& game) {
  const std::uint64_t first = game.frame_count();
  for (auto _ : state) benchmark::DoNotOptimize(game.advance(std::nullopt));
  if (game.frame_count() - first != static_cast<std::uint64_t>(state.iterations())) {
    state.SkipWithError("a frame did not complete");
  }
  state.counters["frame_share"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EmptyAdvanceFrame(benchmark::State& state) {
  run_frames(state, *hq7::fixtures::build_stand_in_loop_game());
}
BENCHMARK(BM_EmptyAdvanceFrame)->Unit(benchmark::kMicrosecond);

void BM_EmptyAdvanceFrameOnTheTranslatedLoop(benchmark::State& state) {
  const std::unique_ptr<hq7::ProjectGame> game = hq7::fixtures::opened_page_host().build("di4");
  hq7::GuestRam& ram = game->guest();
  const std::uint32_t manager = ram.load32(hq7::kManagerAddressWord);
  ram.store32(manager + hq7::ManagerRecord::kWaitRecord, 0);
  ram.store32(manager + hq7::ManagerRecord::kWaitFrames, 0xFFFFFFFF);
  run_frames(state, *game);
}
BENCHMARK(BM_EmptyAdvanceFrameOnTheTranslatedLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
