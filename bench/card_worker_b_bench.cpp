// One frame of card worker B's standing round as the session runs it: the auto-save watch (code
// 5, an auto-save card set) keeps worker B busy in every frame, each frame one run of worker A
// (asleep) and one of worker B inside a committed guest transaction, over the synthetic memory
// card. The bar is a share of the 60 Hz frame: the counter frame_share is the mean frame's
// time over 16.67 ms.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "fixtures/card_worker_machine.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "persist/card_thread_record.h"
#include "persist/save_module_words.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr std::uint32_t kStartRequest = 0x1031C8;

std::unique_ptr<hq7::fixtures::CardWorkerMachine> watching_machine() {
  auto machine = std::make_unique<hq7::fixtures::CardWorkerMachine>();
  machine->ram().store32(hq7::SaveModuleWords::kProgramKind, 1);
  machine->ram().store32(hq7::AutoSaveWords::kPort, 0);
  machine->ram().store32(hq7::AutoSaveWords::kSlot, 2);
  machine->ram().store32(hq7::AutoSaveWords::kState, 1);
  machine->card.add_save({.slot = 2});
  machine->card.add_save({.slot = 5, .copies = {1, 2}});
  machine->routed(kStartRequest, 0);
  machine->threads.emplace(machine->table(), machine->resume_points, machine->save.machine.parts);
  return machine;
}

void frame(hq7::fixtures::CardWorkerMachine& machine) {
  hq7::GuestTransaction transaction(machine.ram());
  machine.threads->run(machine.ram(), machine.card.volume(), hq7::kCardWorkerA.entry);
  machine.threads->run(machine.ram(), machine.card.volume(), hq7::kCardWorkerB.entry);
  transaction.commit();
}

void BM_CardWorkerBStandingWatchFrame(benchmark::State& state) {
  const std::unique_ptr<hq7::fixtures::CardWorkerMachine> machine = watching_machine();
  // Past the start, into the standing rounds.
  for (int run = 0; run < 16; ++run) frame(*machine);
  for (auto _ : state) frame(*machine);
  if (machine->word(hq7::SaveModuleWords::kCurrentCode) !=
      hq7::SaveModuleWords::kDirectoryBuiltCode) {
    state.SkipWithError("worker B left the auto-save watch");
  }
  state.counters["frame_share"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CardWorkerBStandingWatchFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
