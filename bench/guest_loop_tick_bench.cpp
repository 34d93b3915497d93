// One empty guest tick: the main loop runs with a mode object whose step ends the frame at once,
// inside the tick's own transaction and budget, with the product router and manager families.

#include <benchmark/benchmark.h>

#include "fixtures/guest_machine.h"
#include "fixtures/synthetic_manager.h"
#include "fixtures/tick_machine.h"
#include "guest/guest_loop_tick.h"

namespace {

using hq7::fixtures::SyntheticManager;

void BM_EmptyGuestTick(benchmark::State& state) {
  hq7::fixtures::TickMachine machine;
  hq7::TickRequest request;
  request.manager = SyntheticManager::kManager;
  const hq7::GuestLoopTick tick(machine.dispatcher);
  for (auto _ : state) {
    // The stand-ins append marks to a trace; start it afresh so it never grows into the controls.
    machine.ram.store32(hq7::fixtures::kTraceBase, 0);
    benchmark::DoNotOptimize(tick.run(machine.mutex, machine.ram, request));
  }
}
BENCHMARK(BM_EmptyGuestTick);

}  // namespace
