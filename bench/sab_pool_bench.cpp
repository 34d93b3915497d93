// Grouping a scene's four SAB files that fill the pool, beside the work a group cannot avoid: one
// transactional write of the same bytes at the same guest addresses.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/sab_file_builder.h"
#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "media/sab_pool.h"

namespace {

constexpr std::uint32_t kQuarter = 0x60000;
constexpr std::uint32_t kPoolFileBytes = hq7::kSabPoolEnd - hq7::SabPool::kFiles;

// Four files of 60 frames of 64x64 texels each, padded so that together they fill the pool to its
// last byte (the first is 63 bytes short of its 64-byte slot).
const std::vector<hq7::fixtures::BuiltSabFile>& bench_files() {
  static const std::vector<hq7::fixtures::BuiltSabFile> files = [] {
    const std::uint32_t sizes[] = {kQuarter - 63, kQuarter, kQuarter,
                                   kPoolFileBytes - 3 * kQuarter};
    std::vector<hq7::fixtures::BuiltSabFile> built;
    for (std::uint32_t i = 0; i < 4; ++i) {
      built.push_back(hq7::fixtures::SabFileBuilder()
                          .seed(static_cast<std::uint8_t>(i + 1))
                          .frames(60, {.width = 64, .height = 64, .mask_selector = i})
                          .total_size(sizes[i])
                          .build());
    }
    return built;
  }();
  return files;
}

const std::vector<hq7::SabFileBytes>& bench_list() {
  static const std::vector<std::string> names = {"scene_a", "scene_b", "scene_c", "scene_d"};
  static const std::vector<hq7::SabFileBytes> list = [] {
    std::vector<hq7::SabFileBytes> files;
    for (std::size_t i = 0; i < 4; ++i) files.push_back({names[i], bench_files()[i].view()});
    return files;
  }();
  return list;
}

hq7::GuestRam& guest_ram() {
  static hq7::GuestRam ram;
  return ram;
}

void set_bytes(benchmark::State& state) {
  std::int64_t bytes = 0;
  for (const auto& file : bench_files()) bytes += file.size();
  state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
}

void BM_GroupSabFiles(benchmark::State& state) {
  hq7::GuestRam& ram = guest_ram();
  for (auto _ : state) {
    hq7::GuestTransaction transaction(ram);
    benchmark::DoNotOptimize(hq7::group_sab_files(ram, bench_list()));
    transaction.commit();
    benchmark::ClobberMemory();
  }
  set_bytes(state);
  state.counters["end"] = double(ram.load32(hq7::SabPool::entry(3) + hq7::SabPool::kEntryAddress) +
                                 ram.load32(hq7::SabPool::entry(3) + hq7::SabPool::kEntrySize));
}
BENCHMARK(BM_GroupSabFiles);

// The floor: each file's bytes written once into guest memory at its pool address inside a
// transaction that journals every page it touches.
void BM_SabGroupFloorTransactionalWrite(benchmark::State& state) {
  hq7::GuestRam& ram = guest_ram();
  std::vector<std::uint32_t> addresses;
  std::uint64_t position = hq7::SabPool::kFiles;
  for (const auto& file : bench_files()) {
    addresses.push_back(static_cast<std::uint32_t>(position));
    position = hq7::align_up(position + file.size(), hq7::SabPool::kFileAlignment);
  }
  for (auto _ : state) {
    hq7::GuestTransaction transaction(ram);
    for (std::size_t i = 0; i < addresses.size(); ++i)
      ram.write(addresses[i], bench_files()[i].view());
    transaction.commit();
    benchmark::ClobberMemory();
  }
  set_bytes(state);
}
BENCHMARK(BM_SabGroupFloorTransactionalWrite);

}  // namespace
