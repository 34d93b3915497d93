// Costs of the guest memory paths that every translated function and native step takes, each
// beside the plain host operation it must stay close to.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "guest/guest_access.h"
#include "guest/guest_memory.h"
#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"
#include "guest/native_access_budget.h"

namespace {

constexpr std::uint32_t kSpan = 64 * 1024;  // addresses cycle through 16 pages
constexpr std::uint32_t kBase = 0x400000;

void BM_PlainStore32(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(hq7::kGuestRamSize);
  std::uint32_t offset = 0;
  for (auto _ : state) {
    const std::uint32_t value = offset;
    std::memcpy(bytes.data() + kBase + offset, &value, 4);
    benchmark::ClobberMemory();
    offset = (offset + 4) & (kSpan - 1);
  }
}
BENCHMARK(BM_PlainStore32);

// A 4-byte store to a page the open transaction has journaled already, under a native budget.
void BM_JournaledStore32(benchmark::State& state) {
  hq7::GuestRam ram;
  hq7::GuestMemory memory(ram);
  hq7::NativeAccessBudget budget(ram, ~0ull);
  hq7::GuestTransaction transaction(ram);
  for (std::uint32_t offset = 0; offset < kSpan; offset += hq7::kGuestPageSize) {
    ram.store32(kBase + offset, 0);
  }
  std::uint32_t offset = 0;
  for (auto _ : state) {
    hq7::guest_store32(memory, kBase + offset, offset);
    benchmark::ClobberMemory();
    offset = (offset + 4) & (kSpan - 1);
  }
}
BENCHMARK(BM_JournaledStore32);

// The floor must keep its load. DoNotOptimize lets the compiler hand the value over in memory, and
// it then drops the load altogether; demanding the value in a register keeps one load per
// iteration.
void BM_PlainLoad32(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(hq7::kGuestRamSize, 1);
  std::uint32_t offset = 0;
  for (auto _ : state) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + kBase + offset, 4);
    asm volatile("" : : "r"(value));
    offset = (offset + 4) & (kSpan - 1);
  }
}
BENCHMARK(BM_PlainLoad32);

// A bounds-checked 4-byte load that charges the open native budget.
void BM_CheckedLoad32(benchmark::State& state) {
  hq7::GuestRam ram;
  hq7::GuestMemory memory(ram);
  hq7::NativeAccessBudget budget(ram, ~0ull);
  std::memset(ram.bytes().data() + kBase, 1, kSpan);
  std::uint32_t offset = 0;
  for (auto _ : state) {
    std::uint32_t value = hq7::guest_load32(memory, kBase + offset);
    benchmark::DoNotOptimize(value);
    offset = (offset + 4) & (kSpan - 1);
  }
}
BENCHMARK(BM_CheckedLoad32);

constexpr std::uint32_t kDirtyPages = 256;

void BM_MemcpyPages(benchmark::State& state) {
  std::vector<std::uint8_t> source(kDirtyPages * hq7::kGuestPageSize, 3);
  std::vector<std::uint8_t> target(kDirtyPages * hq7::kGuestPageSize);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), target.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * target.size());
}
BENCHMARK(BM_MemcpyPages);

// Rolling back a transaction that dirtied 256 pages; the writes that dirty them are not timed.
void BM_RollbackPages(benchmark::State& state) {
  hq7::GuestRam ram;
  for (auto _ : state) {
    state.PauseTiming();
    ram.begin_transaction();
    for (std::uint32_t page = 0; page < kDirtyPages; ++page) {
      ram.store32(kBase + page * hq7::kGuestPageSize, page + 1);
    }
    state.ResumeTiming();
    ram.rollback_transaction();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kDirtyPages * hq7::kGuestPageSize);
}
BENCHMARK(BM_RollbackPages);

}  // namespace
