#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "guest/translated_function_table.h"
#include "session/session_runtime.h"

namespace hq7 {
namespace {

// The product's runtime, built once per process: every module's registration, the families and
// servers, the native services and the card threads.
void BM_SessionRuntimeConstruction(benchmark::State& state) {
  for (auto _ : state) {
    const SessionRuntime runtime({}, "HQSY-12345");
    benchmark::DoNotOptimize(runtime.table().size());
  }
}
BENCHMARK(BM_SessionRuntimeConstruction);

// The floor: the same entries added to one table, without the modules' registration code.
void BM_SessionRuntimeTableFloor(benchmark::State& state) {
  const SessionRuntime product({}, "HQSY-12345");
  std::vector<std::pair<std::uint32_t, TranslatedFunction>> entries;
  product.table().for_each([&entries](std::uint32_t entry, TranslatedFunction function) {
    entries.emplace_back(entry, function);
  });
  for (auto _ : state) {
    TranslatedFunctionTable table;
    for (const auto& [entry, function] : entries) table.add(entry, function);
    benchmark::DoNotOptimize(table.size());
  }
}
BENCHMARK(BM_SessionRuntimeTableFloor);

}  // namespace
}  // namespace hq7
