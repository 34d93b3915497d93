// The cost of a call of translated code through the dispatcher, beside a direct call of the same
// translation: what every guest call of the ~1,100 translated functions pays.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_memory.h"
#include "guest/guest_ram.h"
#include "guest/memory_map.h"
#include "guest/translated_function_table.h"
#include "guest/translation_kit.h"

namespace {

constexpr std::uint32_t kLeaf = 0x10D260;
constexpr std::uint32_t kCallSite = 0x10A010;

std::uint64_t leaf(hq7::CallerToken token, hq7::GuestContext& ctx, hq7::GuestMemory& memory) {
  hq7::GuestCode g(token, ctx, memory);
  ctx.set_w(hq7::kV0, ctx.w(hq7::kA0) + 1);
  return g.ret();
}

hq7::TranslatedFunctionTable bench_table() {
  hq7::TranslatedFunctionTable table;
  // A table the size of the product's, so that the lookup does its real number of steps.
  for (std::uint32_t i = 0; i < 1110; ++i) table.add(0x100000 + 0x100 * i + 8, leaf);
  table.add(kLeaf, leaf);
  return table;
}

void BM_DirectTranslatedCall(benchmark::State& state) {
  hq7::GuestRam ram;
  const hq7::TranslatedFunctionTable table = bench_table();
  const hq7::GuestCallDispatcher dispatcher(table);
  hq7::GuestMemory memory(ram);
  const hq7::GuestRun run(dispatcher, {hq7::kScratchpadBase, hq7::kScratchpadStackTop});
  hq7::GuestContext ctx;
  ctx.set_w(hq7::kSp, hq7::kScratchpadStackTop);
  const hq7::TranslatedFunction function = table.find(kLeaf);
  for (auto _ : state) {
    ctx.set_w(hq7::kRa, kCallSite + 8);
    ctx.pc = kLeaf;
    function(run.token(), ctx, memory);
    benchmark::DoNotOptimize(ctx.gpr[hq7::kV0].lo);
  }
}
BENCHMARK(BM_DirectTranslatedCall);

void BM_DispatchedCall(benchmark::State& state) {
  hq7::GuestRam ram;
  const hq7::TranslatedFunctionTable table = bench_table();
  const hq7::GuestCallDispatcher dispatcher(table);
  hq7::GuestMemory memory(ram);
  const hq7::GuestRun run(dispatcher, {hq7::kScratchpadBase, hq7::kScratchpadStackTop});
  hq7::GuestContext ctx;
  ctx.set_w(hq7::kSp, hq7::kScratchpadStackTop);
  hq7::GuestCode g(run.token(), ctx, memory);
  for (auto _ : state) {
    benchmark::DoNotOptimize(g.call(kLeaf, kCallSite));
    benchmark::DoNotOptimize(ctx.gpr[hq7::kV0].lo);
  }
}
BENCHMARK(BM_DispatchedCall);

}  // namespace
