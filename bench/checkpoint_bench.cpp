// Cost of the core checkpoint of a running game's image (2,000 non-zero pages), beside the plain
// work it cannot avoid: copying those pages once and taking a CRC-32 over them.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "guest/guest_ram.h"
#include "persist/core_checkpoint.h"
#include "persist/crc32.h"

namespace {

constexpr std::uint32_t kStoredPages = 2000;
// Spread over the whole image, as a game's data, stacks and buffers are.
constexpr std::uint32_t kPageStride = 4;

hq7::CheckpointIdentity identity() {
  hq7::CheckpointIdentity id;
  id.executable_identity.fill(0x11);
  id.assets_identity.fill(0x22);
  id.abi_revision = 1;
  return id;
}

hq7::GuestRam& game_image() {
  static const std::unique_ptr<hq7::GuestRam> ram = [] {
    auto image = std::make_unique<hq7::GuestRam>();
    std::uint32_t state = 0x9E3779B9u;
    for (std::uint32_t n = 0; n < kStoredPages; ++n) {
      std::uint8_t* page =
          image->bytes().data() + std::size_t{n * kPageStride} * hq7::kGuestPageSize;
      for (std::uint32_t i = 0; i < hq7::kGuestPageSize; i += 4) {
        state = state * 1664525u + 1013904223u;
        std::memcpy(page + i, &state, 4);
      }
    }
    image->set_manager_address(0x01000000);
    image->set_frame_counter(12345);
    return image;
  }();
  return *ram;
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kStoredPages * hq7::kGuestPageSize);
}

// The floor: the stored pages copied once into one buffer and checksummed once.
void BM_CheckpointFloorCopyAndCrc(benchmark::State& state) {
  hq7::GuestRam& ram = game_image();
  std::vector<std::uint8_t> copy(std::size_t{kStoredPages} * hq7::kGuestPageSize);
  for (auto _ : state) {
    for (std::uint32_t n = 0; n < kStoredPages; ++n) {
      std::memcpy(copy.data() + std::size_t{n} * hq7::kGuestPageSize,
                  ram.bytes().data() + std::size_t{n * kPageStride} * hq7::kGuestPageSize,
                  hq7::kGuestPageSize);
    }
    benchmark::DoNotOptimize(hq7::crc32(copy));
    benchmark::ClobberMemory();
  }
  set_bytes(state);
}
BENCHMARK(BM_CheckpointFloorCopyAndCrc)->Unit(benchmark::kMillisecond);

// The floor of a restore, which must hand back a new image: the same copy into a fresh GuestRam,
// whose pages the operating system provides on first touch, and the CRC-32 of the source pages.
void BM_CheckpointFloorIntoFreshImage(benchmark::State& state) {
  hq7::GuestRam& ram = game_image();
  for (auto _ : state) {
    auto fresh = std::make_unique<hq7::GuestRam>();
    hq7::Crc32 crc;
    for (std::uint32_t n = 0; n < kStoredPages; ++n) {
      const std::size_t offset = std::size_t{n * kPageStride} * hq7::kGuestPageSize;
      const auto page = ram.bytes().subspan(offset, hq7::kGuestPageSize);
      crc.update(page);
      std::memcpy(fresh->bytes().data() + offset, page.data(), hq7::kGuestPageSize);
    }
    benchmark::DoNotOptimize(crc.value());
    benchmark::DoNotOptimize(fresh.get());
  }
  set_bytes(state);
}
BENCHMARK(BM_CheckpointFloorIntoFreshImage)->Unit(benchmark::kMillisecond);

void BM_BuildCoreCheckpoint(benchmark::State& state) {
  hq7::GuestRam& ram = game_image();
  const hq7::CheckpointIdentity id = identity();
  for (auto _ : state) {
    std::vector<std::uint8_t> checkpoint = hq7::build_core_checkpoint(ram, id);
    benchmark::DoNotOptimize(checkpoint.data());
  }
  set_bytes(state);
}
BENCHMARK(BM_BuildCoreCheckpoint)->Unit(benchmark::kMillisecond);

void BM_RestoreCoreCheckpoint(benchmark::State& state) {
  const hq7::CheckpointIdentity id = identity();
  const std::vector<std::uint8_t> checkpoint = hq7::build_core_checkpoint(game_image(), id);
  for (auto _ : state) {
    std::unique_ptr<hq7::GuestRam> restored = hq7::restore_core_checkpoint(checkpoint, id);
    benchmark::DoNotOptimize(restored.get());
  }
  set_bytes(state);
}
BENCHMARK(BM_RestoreCoreCheckpoint)->Unit(benchmark::kMillisecond);

void BM_CoreCheckpointRoundTrip(benchmark::State& state) {
  hq7::GuestRam& ram = game_image();
  const hq7::CheckpointIdentity id = identity();
  for (auto _ : state) {
    const std::vector<std::uint8_t> checkpoint = hq7::build_core_checkpoint(ram, id);
    std::unique_ptr<hq7::GuestRam> restored = hq7::restore_core_checkpoint(checkpoint, id);
    benchmark::DoNotOptimize(restored.get());
  }
  set_bytes(state);
}
BENCHMARK(BM_CoreCheckpointRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace
