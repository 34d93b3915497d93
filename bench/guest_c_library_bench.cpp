// The game's memory copy and string compare as translated code, called through the dispatcher,
// beside the native twins that do the same checked, journaled work on the same 4 KiB: the bar is
// a ratio of at most 2 to the twin, aligned (the block paths) and unaligned (the byte loops).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_memory.h"
#include "guest/guest_ram.h"
#include "guest/guest_string.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/translated_function_table.h"
#include "guest/translation_kit.h"
#include "translated/menu/menu_module.h"

namespace {

constexpr std::uint32_t kMemcpy = 0x1FC524;
constexpr std::uint32_t kStrcmp = 0x1FDA0C;
constexpr std::uint32_t kCallSite = 0x14D700;
constexpr std::uint32_t kBytes = 4096;
constexpr std::uint32_t kSource = 0x400000;
constexpr std::uint32_t kDestination = 0x500000;

// Offsets of the two buffers: both 16-byte aligned, or both off every block boundary.
std::uint32_t source_of(const benchmark::State& state) {
  return kSource + (state.range(0) != 0 ? 0 : 1);
}
std::uint32_t destination_of(const benchmark::State& state) {
  return kDestination + (state.range(0) != 0 ? 0 : 3);
}

// A guest image holding two equal 4 KiB strings (NUL included) at the buffers, inside an open
// transaction whose pages are already journaled, as in a frame that has touched them.
struct Machine {
  explicit Machine(const benchmark::State& state)
      : dispatcher(table),
        memory(ram),
        run(dispatcher, {hq7::kScratchpadBase, hq7::kScratchpadStackTop}) {
    hq7::register_guest_c_library(table);
    for (const std::uint32_t at : {source_of(state), destination_of(state)}) {
      std::memset(ram.bytes().data() + at, 'a', kBytes - 1);
      ram.bytes()[at + kBytes - 1] = 0;
    }
    transaction.begin(ram);
    ram.journal_range(kSource, kBytes + 16);
    ram.journal_range(kDestination, kBytes + 16);
    ctx.set_w(hq7::kSp, hq7::kScratchpadStackTop);
  }

  std::uint64_t call(std::uint32_t entry, std::uint32_t a0, std::uint32_t a1, std::uint32_t a2) {
    memory.branch_budget = hq7::kDefaultBranchBudget;
    ctx.set_w(hq7::kA0, a0);
    ctx.set_w(hq7::kA1, a1);
    ctx.set_w(hq7::kA2, a2);
    hq7::GuestCode g(run.token(), ctx, memory);
    benchmark::DoNotOptimize(g.call(entry, kCallSite));
    return ctx.r(hq7::kV0);
  }

  hq7::GuestRam ram;
  hq7::TranslatedFunctionTable table;
  hq7::GuestCallDispatcher dispatcher;
  hq7::GuestMemory memory;
  hq7::GuestRun run;
  hq7::GuestContext ctx;
  hq7::GuestTransaction transaction;
};

void BM_Memcpy4KiBTranslated(benchmark::State& state) {
  Machine machine(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        machine.call(kMemcpy, destination_of(state), source_of(state), kBytes));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_Memcpy4KiBTranslated)->ArgName("aligned")->Arg(1)->Arg(0);

void BM_Memcpy4KiBNativeTwin(benchmark::State& state) {
  Machine machine(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        hq7::guest_memcpy(machine.ram, destination_of(state), source_of(state), kBytes));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_Memcpy4KiBNativeTwin)->ArgName("aligned")->Arg(1)->Arg(0);

void BM_Strcmp4KiBTranslated(benchmark::State& state) {
  Machine machine(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(machine.call(kStrcmp, source_of(state), destination_of(state), 0));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_Strcmp4KiBTranslated)->ArgName("aligned")->Arg(1)->Arg(0);

void BM_Strcmp4KiBNativeTwin(benchmark::State& state) {
  Machine machine(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        hq7::guest_strcmp(machine.ram, source_of(state), destination_of(state)));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_Strcmp4KiBNativeTwin)->ArgName("aligned")->Arg(1)->Arg(0);

}  // namespace
