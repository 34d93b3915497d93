// Cost of a session save of a game whose image holds 2,000 non-zero pages, and of loading it up to
// the new game, beside the work neither can avoid: for the save one copy of the whole image, the
// core checkpoint of it, the SHA-256 of the payload and one atomic replacement of a file of that
// size; for the load one read of the file, its SHA-256 and the restore of its checkpoint.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/session_file_builder.h"
#include "fixtures/session_games.h"
#include "guest/guest_ram.h"
#include "persist/core_checkpoint.h"
#include "persist/session_save.h"
#include "platform/atomic_file_replace.h"
#include "platform/sha256.h"

namespace {

constexpr std::uint32_t kStoredPages = 2000;
// Spread over the whole image, as a game's data, stacks and buffers are.
constexpr std::uint32_t kPageStride = 4;

using hq7::fixtures::FakeSessionGame;

FakeSessionGame& game() {
  static const std::unique_ptr<FakeSessionGame> saved = [] {
    std::unique_ptr<FakeSessionGame> g = hq7::fixtures::small_session_game(1);
    std::uint32_t state = 0x9E3779B9u;
    for (std::uint32_t n = 0; n < kStoredPages; ++n) {
      std::uint8_t* page =
          g->ram->bytes().data() + std::size_t{n * kPageStride} * hq7::kGuestPageSize;
      for (std::uint32_t i = 0; i < hq7::kGuestPageSize; i += 4) {
        state = state * 1664525u + 1013904223u;
        std::memcpy(page + i, &state, 4);
      }
    }
    return g;
  }();
  return *saved;
}

const hq7::fixtures::ScratchFolder& folder() {
  static const hq7::fixtures::ScratchFolder scratch("session-bench");
  return scratch;
}

const std::filesystem::path& saved_file() {
  static const std::filesystem::path path = [] {
    const std::filesystem::path p = folder() / "loaded.hq7save";
    hq7::save_session(game(), p);
    return p;
  }();
  return path;
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kStoredPages * hq7::kGuestPageSize);
}

void BM_SessionSaveFloor(benchmark::State& state) {
  FakeSessionGame& g = game();
  const hq7::CheckpointIdentity identity =
      hq7::session_checkpoint_identity(hq7::fixtures::kFixtureExecutableSha256);
  const std::filesystem::path target = folder() / "floor.hq7save";
  std::vector<std::uint8_t> copy(hq7::kGuestRamSize);
  for (auto _ : state) {
    std::memcpy(copy.data(), g.ram->bytes().data(), hq7::kGuestRamSize);
    benchmark::ClobberMemory();
    const std::vector<std::uint8_t> checkpoint = hq7::build_core_checkpoint(*g.ram, identity);
    benchmark::DoNotOptimize(hq7::platform::sha256_hex(checkpoint));
    hq7::platform::atomic_file_replace(target, checkpoint, true);
  }
  set_bytes(state);
}
BENCHMARK(BM_SessionSaveFloor)->Unit(benchmark::kMillisecond);

void BM_SessionSave(benchmark::State& state) {
  FakeSessionGame& g = game();
  const std::filesystem::path target = folder() / "saved.hq7save";
  for (auto _ : state) hq7::save_session(g, target);
  set_bytes(state);
}
BENCHMARK(BM_SessionSave)->Unit(benchmark::kMillisecond);

void BM_SessionLoadFloor(benchmark::State& state) {
  const hq7::CheckpointIdentity identity =
      hq7::session_checkpoint_identity(hq7::fixtures::kFixtureExecutableSha256);
  const std::vector<std::uint8_t> checkpoint = hq7::build_core_checkpoint(*game().ram, identity);
  const std::filesystem::path& path = saved_file();
  for (auto _ : state) {
    const std::vector<std::uint8_t> file = hq7::fixtures::read_file(path);
    benchmark::DoNotOptimize(hq7::platform::sha256_hex(file));
    std::unique_ptr<hq7::GuestRam> restored = hq7::restore_core_checkpoint(checkpoint, identity);
    benchmark::DoNotOptimize(restored.get());
  }
  set_bytes(state);
}
BENCHMARK(BM_SessionLoadFloor)->Unit(benchmark::kMillisecond);

void BM_SessionLoadUpToTheNewGame(benchmark::State& state) {
  const std::filesystem::path& path = saved_file();
  for (auto _ : state) {
    hq7::OpenedSessionSave save =
        hq7::open_session_save(path, "vi4v", hq7::fixtures::kFixtureExecutableSha256);
    benchmark::DoNotOptimize(save.restored.get());
  }
  set_bytes(state);
}
BENCHMARK(BM_SessionLoadUpToTheNewGame)->Unit(benchmark::kMillisecond);

}  // namespace
