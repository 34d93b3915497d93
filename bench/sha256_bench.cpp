/*
 * Times the SHA-256 hex digest of one constant-filled buffer at 4 KiB, 1 MiB and 16 MiB, and
 * reports throughput from the bytes hashed.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/sha256.h"

namespace {

void BM_Sha256Hex(benchmark::State& state) {
  const std::vector<std::uint8_t> input(static_cast<std::size_t>(state.range(0)), 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(hq7::platform::sha256_hex(input));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256Hex)->Arg(4096)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace
