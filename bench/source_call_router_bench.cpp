#include <benchmark/benchmark.h>

#include <cstdint>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router.h"
#include "guest/translated_function_table.h"

namespace hq7 {
namespace {

// A zero-result routine: every earlier step is consulted before the table answers.
void BM_RouterZeroResultLookup(benchmark::State& state) {
  GuestRam ram;
  TranslatedFunctionTable table;
  ReplacementFamilyRegistry registry;
  StandardSourceCallRouter router(registry);
  const GuestCallDispatcher dispatcher(table, DispatcherParts{&router});
  for (auto _ : state) {
    benchmark::DoNotOptimize(router.call(dispatcher, ram, 0x134D68, 0, 0, 0, 0, nullptr));
  }
}
BENCHMARK(BM_RouterZeroResultLookup);

}  // namespace
}  // namespace hq7
