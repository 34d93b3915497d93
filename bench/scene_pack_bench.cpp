// Loading a 1 MiB scene pack of 16,000 cues, beside the work a load cannot avoid: one host copy
// of the member's bytes and one transactional write of them into guest memory.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/scene_pack_builder.h"
#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "script/scene_pack.h"

namespace {

constexpr std::uint32_t kScenes = 500;
constexpr std::uint32_t kCuesPerScene = 32;
constexpr std::size_t kPackSize = 1 << 20;

hq7::fixtures::ScenePackBuilder pack_with_cue_data(std::size_t bytes_per_cue, std::size_t extra) {
  hq7::fixtures::ScenePackBuilder builder;
  for (std::uint32_t s = 0; s < kScenes; ++s) {
    hq7::fixtures::PackScene scene{"scene" + std::to_string(s)};
    for (std::uint32_t c = 0; c < kCuesPerScene; ++c) {
      scene.cues.push_back({scene.name + "_cue" + std::to_string(c),
                            std::vector<std::uint8_t>(bytes_per_cue, 0x11)});
    }
    if (s + 1 == kScenes) scene.cues.back().data.resize(bytes_per_cue + extra, 0x11);
    builder.scene(std::move(scene));
  }
  return builder;
}

// The cue data fills the pack up to exactly 1 MiB.
const std::vector<std::uint8_t>& bench_pack() {
  static const std::vector<std::uint8_t> bytes = [] {
    const std::size_t bare =
        hq7::fixtures::build_scene_pack_file({pack_with_cue_data(0, 0)}).bytes.size();
    const std::size_t cues = std::size_t{kScenes} * kCuesPerScene;
    const std::size_t per_cue = (kPackSize - bare) / cues;
    return hq7::fixtures::build_scene_pack_file(
               {pack_with_cue_data(per_cue, kPackSize - bare - per_cue * cues)})
        .bytes;
  }();
  return bytes;
}

hq7::GuestRam& guest_ram() {
  static hq7::GuestRam ram;
  return ram;
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bench_pack().size()));
}

void BM_ScenePackLoad(benchmark::State& state) {
  const std::vector<std::uint8_t>& pack = bench_pack();
  hq7::GuestRam& ram = guest_ram();
  for (auto _ : state) {
    benchmark::DoNotOptimize(hq7::ScenePackLoader::load(ram, hq7::kSceneRegistry,
                                                        hq7::kScenePackImage, pack,
                                                        hq7::kSceneIndex, hq7::kSceneIndexSize));
  }
  set_bytes(state);
  state.counters["cues"] = double(ram.load32(hq7::kSceneRegistry + hq7::SceneRegistry::kCueCount));
}
BENCHMARK(BM_ScenePackLoad);

// The floor: the bytes copied once on the host and written once into guest memory inside a
// transaction that journals every page it touches.
void BM_ScenePackFloorCopyAndWrite(benchmark::State& state) {
  const std::vector<std::uint8_t>& pack = bench_pack();
  hq7::GuestRam& ram = guest_ram();
  for (auto _ : state) {
    const std::vector<std::uint8_t> copy(pack.begin(), pack.end());
    benchmark::DoNotOptimize(copy.data());
    hq7::GuestTransaction transaction(ram);
    ram.write(hq7::kScenePackImage, copy);
    transaction.commit();
    benchmark::ClobberMemory();
  }
  set_bytes(state);
}
BENCHMARK(BM_ScenePackFloorCopyAndWrite);

}  // namespace
