// The play soak's frames: one story of the plain synthetic disc over the product's runtime,
// played with the soak's seeded random input through the window's input routing, each frame
// presented, with its story starts and its session saves and loads into a lock-step twin (no
// card held: the save to the memory card needs a second process). The counter
// frames_per_second is the soak's pace, to be read beside BM_EmptyAdvanceFrame's frame time.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "fixtures/game_session_host.h"
#include "fixtures/play_soak.h"
#include "fixtures/story_text_table_builder.h"

namespace {

void BM_PlaySoakFrames(benchmark::State& state) {
  static hq7::fixtures::GameSessionHost host(
      hq7::runtime_engine(hq7::fixtures::product_disc_runtime()));
  static const std::unique_ptr<hq7::fixtures::BuiltTextTables> texts =
      hq7::fixtures::opening_page_text_tables();
  hq7::fixtures::PlaySoakOptions options;
  options.story = "di4";
  options.frames = 2000;
  options.save_every = 250;
  options.story_frames = 400;
  std::uint64_t frames = 0;
  for (auto _ : state) {
    const hq7::fixtures::PlaySoakReport report =
        hq7::fixtures::run_play_soak(host, texts->tables(), options);
    frames += report.frames;
    if (report.stop_count() != 0 || report.mismatches != 0) {
      state.SkipWithError("the soak stopped or its games differed");
      return;
    }
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlaySoakFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
