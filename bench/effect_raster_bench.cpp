// The field sprite and the particle update against their floors. An unscaled full-field opaque
// sprite should stay within 2x of std::memcpy of the same 224 rows into the frame's field rows;
// the same sprite at alpha 64 within 1.5x of a plain loop that blends the same pixels by the same
// rule. One particle update of 2,815 particles inside a guest transaction (which journals the
// workspace's pages) should stay under 3% of a 60 Hz frame: 500 us.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "effects/ports/particle_effect.h"
#include "effects/raster/raster_frame_draw.h"
#include "fixtures/effect_machine.h"
#include "guest/guest_transaction.h"
#include "platform/raster_frame.h"

namespace {

constexpr std::uint32_t kStride = 2560;

struct SpriteScene {
  SpriteScene() : frame{640, 448, std::vector<std::uint8_t>(0x118000, 200)}, source(kStride * 224) {
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7);
  }
  hq7::platform::RasterFrame frame;
  std::vector<std::uint8_t> source;
};

void draw_full_field(benchmark::State& state, std::uint32_t alpha) {
  SpriteScene scene;
  for (auto _ : state) {
    hq7::draw_field_sprite(scene.frame, scene.source, kStride, 0, {0, 0, 639, 223},
                           {0, 0, 639, 223}, alpha, false);
    benchmark::DoNotOptimize(scene.frame.pixels.data());
    benchmark::ClobberMemory();
  }
}

void BM_FieldSpriteOpaque(benchmark::State& state) { draw_full_field(state, 128); }
BENCHMARK(BM_FieldSpriteOpaque)->Unit(benchmark::kMicrosecond);

void BM_FieldRowsMemcpyFloor(benchmark::State& state) {
  SpriteScene scene;
  for (auto _ : state) {
    for (std::uint32_t r = 0; r < 224; ++r) {
      std::memcpy(scene.frame.pixels.data() + 2 * kStride * r, scene.source.data() + kStride * r,
                  kStride);
    }
    benchmark::DoNotOptimize(scene.frame.pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FieldRowsMemcpyFloor)->Unit(benchmark::kMicrosecond);

void BM_FieldSpriteAlpha64(benchmark::State& state) { draw_full_field(state, 64); }
BENCHMARK(BM_FieldSpriteAlpha64)->Unit(benchmark::kMicrosecond);

void BM_FieldRowsBlendFloor(benchmark::State& state) {
  SpriteScene scene;
  for (auto _ : state) {
    for (std::uint32_t r = 0; r < 224; ++r) {
      std::uint8_t* out = scene.frame.pixels.data() + 2 * kStride * r;
      const std::uint8_t* in = scene.source.data() + kStride * r;
      for (std::uint32_t c = 0; c < 640; ++c) {
        for (std::uint32_t channel = 0; channel < 3; ++channel) {
          out[4 * c + channel] = hq7::gs_blend(out[4 * c + channel], in[4 * c + channel], 64);
        }
      }
    }
    benchmark::DoNotOptimize(scene.frame.pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FieldRowsBlendFloor)->Unit(benchmark::kMicrosecond);

void BM_ParticleUpdate2815(benchmark::State& state) {
  hq7::fixtures::EffectMachine machine(false);
  const std::uint32_t task = hq7::particle_construct(machine.ram, 2815, 3, nullptr);
  for (auto _ : state) {
    hq7::GuestTransaction transaction(machine.ram);
    hq7::particle_update(machine.ram, task, nullptr);
    transaction.commit();
  }
}
BENCHMARK(BM_ParticleUpdate2815)->Unit(benchmark::kMicrosecond);

}  // namespace
