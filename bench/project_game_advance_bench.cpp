// One empty frame of a whole game session: a native step with nothing queued (the play clock, the
// card threads, the sound, media, fade, visual and effect steps, the field captures, the mix and
// the card commit inside its transaction), a guest step whose main loop stand-in only counts the
// tick, and the completion with the glyph fades. The bar is a share of the 60 Hz frame: the
// counter frame_share is the mean frame's time over 16.67 ms. The empty guest tick of
// guest_loop_tick_bench is the part of it that the guest step costs at least. The second
// benchmark runs the product's runtime on the synthetic disc's opening page, waiting at its page
// end: each tick takes the semaphores, runs the manager input entry with its modal checks and the
// page-wait handler's input method, steps the wait record, and draws, with no text step.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "fixtures/game_session_host.h"
#include "fixtures/stand_in_main_loop.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "script/page_control.h"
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

// The opening page's frames up to its page end: one glyph each.
constexpr int kOpeningPageFrames = 5;

void BM_EmptyAdvanceFrameOnTheTranslatedLoop(benchmark::State& state) {
  static const hq7::SessionRuntime runtime;
  static hq7::fixtures::GameSessionHost host(hq7::runtime_engine(runtime));
  const std::unique_ptr<hq7::ProjectGame> game = host.build("di4");
  for (int frame = 0; frame < kOpeningPageFrames; ++frame) game->advance(std::nullopt);
  hq7::GuestRam& ram = game->guest();
  const std::uint32_t manager = ram.load32(hq7::kManagerAddressWord);
  if (ram.load32(manager + hq7::ManagerRecord::kModeObject) !=
      ram.load32(hq7::PageInputHandlers::kPageWaitWord)) {
    state.SkipWithError("the page does not wait at its end");
    return;
  }
  run_frames(state, *game);
}
BENCHMARK(BM_EmptyAdvanceFrameOnTheTranslatedLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
