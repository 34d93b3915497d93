// Opening the disc image must cost no more than reading and hashing the bytes it verifies (the
// volume descriptor, the root directory and the archive index by digest, SYSTEM.CNF by its text);
// member reads seek straight to their extents.

#include <benchmark/benchmark.h>

#include <memory>

#include "disc/disc_image.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/synthetic_disc.h"
#include "platform/read_only_file.h"
#include "platform/sha256.h"

namespace {

struct BenchDisc {
  hq7::fixtures::ScratchFolder folder;
  hq7::fixtures::SyntheticDisc disc = hq7::fixtures::build_synthetic_disc(folder / "disc.iso");
  hq7::DiscExtent system_cnf = system_cnf_extent(disc);

  static hq7::DiscExtent system_cnf_extent(const hq7::fixtures::SyntheticDisc& disc) {
    hq7::DiscImageFile file(disc.path);
    return hq7::root_directory_records(file.read_extent(disc.root_offset, disc.root_size))
        .at("SYSTEM.CNF");
  }
};

const BenchDisc& bench_disc() {
  static const BenchDisc disc;
  return disc;
}

std::vector<std::uint8_t> read_at(const hq7::platform::ReadOnlyFile& file, std::uint64_t offset,
                                  std::uint64_t size) {
  std::vector<std::uint8_t> bytes(size);
  benchmark::DoNotOptimize(file.read_at(offset, bytes));
  return bytes;
}

void BM_DiscImageOpen(benchmark::State& state) {
  const BenchDisc& bench = bench_disc();
  for (auto _ : state) {
    benchmark::DoNotOptimize(hq7::DiscImage::open(bench.disc.path, bench.disc.tables));
  }
}
BENCHMARK(BM_DiscImageOpen);

// Every test that plays a session builds the synthetic disc first: the image is sparse, so a
// build writes only the directory, the archives and the executable (well under a second).
void BM_BuildSyntheticDisc(benchmark::State& state) {
  hq7::fixtures::ScratchFolder folder;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hq7::fixtures::build_synthetic_disc(folder / "disc.iso"));
  }
}
BENCHMARK(BM_BuildSyntheticDisc)->Unit(benchmark::kMillisecond);

// The floor: open the file, read the four extents that opening verifies and hash the three that
// carry digests, with the same positioned reads and the same digest as the image. What opening
// does beyond this is the in-memory checking: the SYSTEM.CNF text and the archive's member table.
void BM_ReadAndHashVerifiedBytes(benchmark::State& state) {
  const BenchDisc& bench = bench_disc();
  const std::uint64_t root_size = bench.disc.root_size;
  const std::uint64_t index_size = bench.disc.index_size;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    const hq7::platform::ReadOnlyFile in(bench.disc.path);
    benchmark::DoNotOptimize(in.size());
    benchmark::DoNotOptimize(hq7::platform::sha256_hex(read_at(in, 0x8000, 2048)));
    benchmark::DoNotOptimize(
        hq7::platform::sha256_hex(read_at(in, bench.disc.root_offset, root_size)));
    benchmark::DoNotOptimize(read_at(in, bench.system_cnf.offset, bench.system_cnf.size));
    benchmark::DoNotOptimize(
        hq7::platform::sha256_hex(read_at(in, bench.disc.index_offset, index_size)));
    bytes += 2048 + root_size + index_size;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ReadAndHashVerifiedBytes);

void BM_DiscImageReadMember(benchmark::State& state) {
  const BenchDisc& bench = bench_disc();
  const auto image = hq7::DiscImage::open(bench.disc.path, bench.disc.tables);
  const char* path = state.range(0) == 0 ? "EFFECT/blood.ctf" : "SCENARIO/vi4v.di4";
  const std::uint64_t size = image->member_size(path);
  for (auto _ : state) benchmark::DoNotOptimize(image->read_member(path, size));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.SetLabel(path);
}
BENCHMARK(BM_DiscImageReadMember)->Arg(0)->Arg(1);

}  // namespace
