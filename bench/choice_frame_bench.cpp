// One frame of a shown choice under the pointer: ten options over full glyph lists (399 glyphs in
// the first, 99 in the second), the pointer on the last option with a click, so that the focus
// walks from the first option to the last (nine runs of the focus callback, each repainting two
// options) and the choice is decided in the same frame (the other options fade). The pad is fed as
// the frame's input feeds it. The bar is 2% of the 16.67 ms frame (frame_share_percent, printed
// with an SI prefix); BM_EmptyGuestTick is the empty tick the frame sits in.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "fixtures/choice_focus_machine.h"
#include "guest/choice_record.h"
#include "guest/manager_record.h"

namespace {

using hq7::fixtures::ChoiceFocusMachine;
using hq7::fixtures::ChoiceOptionGlyphs;

constexpr std::int32_t kOptions = 10;
constexpr double kFrameNanoseconds = 16'666'667.0;

std::vector<ChoiceOptionGlyphs> full_lists() {
  std::vector<ChoiceOptionGlyphs> options;
  for (std::int32_t i = 0; i < kOptions; ++i) {
    const bool last = i + 1 == kOptions;
    options.push_back({40 * i, last ? 39 : 40, 10 * i, last ? 9 : 10, 64, 40 * i});
  }
  return options;
}

void BM_ChoiceFramePointerWalksAndConfirms(benchmark::State& state) {
  ChoiceFocusMachine machine;
  machine.build_choice(full_lists(), 399, 99);
  hq7::ChoiceInput input;
  input.choice_index = kOptions - 1;
  input.choice_click = true;
  hq7::GuestRam& ram = machine.ram();
  for (auto _ : state) {
    ram.store32(ChoiceFocusMachine::kChoice + hq7::ChoiceRecord::kFocus, 0);
    ram.store32(ChoiceFocusMachine::kManager + hq7::ManagerRecord::kModeObject,
                ChoiceFocusMachine::kChoiceHandler);
    // The stand-ins log into guest memory; start the log afresh so that it never fills.
    machine.stand_ins.clear_log();
    benchmark::DoNotOptimize(machine.frame(input));
  }
  if (ram.load32(ChoiceFocusMachine::kChoice + hq7::ChoiceRecord::kFocus) != kOptions - 1 ||
      ram.load32(ChoiceFocusMachine::kManager + hq7::ManagerRecord::kModeObject) !=
          ChoiceFocusMachine::kDecidedHandler) {
    state.SkipWithError("the frame did not walk the focus to the last option and decide");
  }
  state.counters["frame_share_percent"] = benchmark::Counter(
      kFrameNanoseconds * 1e-9 / 100.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChoiceFramePointerWalksAndConfirms)->Unit(benchmark::kMicrosecond);

}  // namespace
