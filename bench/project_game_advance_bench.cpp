// One empty frame of a whole game session: a native step with nothing queued (the play clock, the
// card threads, the sound, media, fade, visual and effect steps, the field captures, the mix and
// the card commit inside its transaction), a guest step whose main loop stand-in only counts the
// tick, and the completion with the glyph fades. The bar is a share of the 60 Hz frame: the
// counter frame_share is the mean frame's time over 16.67 ms. The empty guest tick of
// guest_loop_tick_bench is the part of it that the guest step costs at least.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "fixtures/stand_in_main_loop.h"
#include "session/project_game.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

void BM_EmptyAdvanceFrame(benchmark::State& state) {
  const std::unique_ptr<hq7::ProjectGame> game = hq7::fixtures::build_stand_in_loop_game();
  for (auto _ : state) benchmark::DoNotOptimize(game->advance(std::nullopt));
  if (game->frame_count() != static_cast<std::uint64_t>(state.iterations())) {
    state.SkipWithError("a frame did not complete");
  }
  state.counters["frame_share"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EmptyAdvanceFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
