// One empty guest tick: the main loop runs with a mode object whose step ends the frame at once,
// inside the tick's own transaction and budget, with the product router and manager families.

#include <benchmark/benchmark.h>

#include <mutex>

#include "fixtures/guest_machine.h"
#include "fixtures/synthetic_manager.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/guest_loop_tick.h"
#include "guest/guest_ram.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router.h"
#include "guest/translated_function_table.h"
#include "guest/manager_input_entries.h"
#include "guest/manager_ops.h"
#include "translated/engine/engine_module.h"

namespace {

using hq7::fixtures::SyntheticManager;

struct EmptyTickMachine {
  EmptyTickMachine() {
    hq7::register_manager(table);
    SyntheticManager::register_stand_ins(table);
    registry.add(hq7::FamilySlot::kManagerOps, manager_ops);
    registry.add(hq7::FamilySlot::kManagerInputEntries, input_entries);
    SyntheticManager::build(ram);
  }

  hq7::GuestRam ram;
  hq7::TranslatedFunctionTable table;
  hq7::ReplacementFamilyRegistry registry;
  hq7::ManagerOps manager_ops;
  hq7::ManagerInputEntries input_entries;
  hq7::StandardSourceCallRouter router{registry};
  hq7::GuestCallDispatcher dispatcher{table, hq7::DispatcherParts{&router, nullptr, nullptr}};
  std::mutex mutex;
};

void BM_EmptyGuestTick(benchmark::State& state) {
  EmptyTickMachine machine;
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
