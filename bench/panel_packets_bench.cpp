// The panel packets of a frame of a cell panel: 256 sprite packets through the translated 0x135CF8
// with the sprite hook after each, and three 640 x 448 texture transfers through the translated
// 0x1363C8 with the transfer hook before each, inside the frame's transaction; the floor stores
// the same packet words and sprite records directly. The bar is 3% of the 16.67 ms frame
// (frame_share_percent). Beside it, panel_sprite_at over 256 sprites with the point under none
// (the whole list scanned), against a floor that loads the same records' words; its bar is 0.2%.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "fixtures/guest_machine.h"
#include "guest/frame_runner.h"
#include "guest/guest_transaction.h"
#include "guest/native_services.h"
#include "text/panel_files.h"
#include "text/panel_state.h"
#include "translated/scenes/scenes_module.h"

namespace {

using hq7::GuestRam;
using hq7::PanelSprite;
using hq7::PanelSpriteWords;

constexpr double kFrameNanoseconds = 16'666'667.0;
constexpr std::uint32_t kSprites = 256;
constexpr std::uint32_t kSpritePackets = 0x1AA0000;
constexpr std::uint32_t kTransferPackets = 0x1AB0000;
constexpr std::uint32_t kTexture = 0x1AC0000;
constexpr std::uint32_t kSpriteSite = 0x14A910;
constexpr std::uint32_t kTransferSite = 0x14A854;
constexpr hq7::GuestStackWindow kStack{0x2F0000, 0x2F4000};

void frame_share(benchmark::State& state) {
  state.counters["frame_share_percent"] = benchmark::Counter(
      kFrameNanoseconds * 1e-9 / 100.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct PanelMachine {
  PanelMachine() {
    hq7::register_panel_packets(machine.table);
    machine.parts = hq7::DispatcherParts{nullptr, &native};
    machine.ram.store32(hq7::FrameRunnerWords::kPanelStateWord, hq7::kMemoryPanelRoutine);
  }
  std::uint64_t call(hq7::fixtures::HandRun& hand, std::uint32_t target, std::uint32_t site,
                     std::initializer_list<std::uint32_t> registers,
                     std::initializer_list<std::uint32_t> stack) {
    const int order[] = {hq7::kA0, hq7::kA1, hq7::kA2, hq7::kA3,
                         hq7::kT0, hq7::kT1, hq7::kT2, hq7::kT3};
    int i = 0;
    for (const std::uint32_t value : registers) hand.context.set_w(order[i++], value);
    hand.context.set_w(hq7::kSp, kStack.top - 0x100);
    std::uint32_t at = kStack.top - 0x100;
    for (const std::uint32_t value : stack) {
      machine.ram.store32(at, value);
      at += 8;
    }
    hand.call(target, site);
    return hand.context.r(hq7::kV0);
  }

  hq7::PanelFiles files;
  hq7::DispatcherNativeServices native{hq7::NativeServiceHooks{.panels = &files}};
  hq7::fixtures::GuestMachine machine;
};

void BM_PanelPacketsOfAFrame(benchmark::State& state) {
  PanelMachine panel;
  GuestRam& ram = panel.machine.ram;
  for (auto _ : state) {
    hq7::GuestTransaction transaction(ram);
    ram.store32(PanelSpriteWords::kCount, 0);
    ram.store32(PanelSpriteWords::kTexture, 0);
    hq7::fixtures::HandRun hand(panel.machine, kStack);
    std::uint32_t transfer_at = kTransferPackets;
    for (int t = 0; t < 3; ++t) {
      transfer_at = static_cast<std::uint32_t>(
          panel.call(hand, 0x1363C8, kTransferSite,
                     {transfer_at, kTexture, 0x2000, 0, 640, 640, 448, 0}, {0}));
    }
    for (std::uint32_t i = 0; i < kSprites; ++i) {
      panel.call(hand, 0x135CF8, kSpriteSite,
                 {kSpritePackets + 256 * i, 16 * i, 16 * i, 32, 32, 0, 0, 32},
                 {32, 0x1234, 0, 0x60, 0, 0x80808080, 1, 0, 0, 0});
    }
    transaction.commit();
  }
  if (ram.load32(PanelSpriteWords::kCount) != kSprites) {
    state.SkipWithError("the hooks did not record every sprite");
  }
  frame_share(state);
}
BENCHMARK(BM_PanelPacketsOfAFrame)->Unit(benchmark::kMicrosecond);

// The same packet words and records stored straight into guest memory.
void BM_PanelPacketsOfAFrameFloor(benchmark::State& state) {
  GuestRam ram;
  for (auto _ : state) {
    hq7::GuestTransaction transaction(ram);
    std::uint32_t at = kTransferPackets;
    for (int t = 0; t < 3; ++t) {
      // A TEXFLUSH, four slices of 192 + 64 bytes, a TEXFLUSH.
      for (std::uint32_t w = 0; w < (64 + 4 * 256 + 64) / 4; ++w) ram.store32(at + 4 * w, w);
      at += 64 + 4 * 256 + 64;
    }
    for (std::uint32_t i = 0; i < kSprites; ++i) {
      const std::uint32_t packet = kSpritePackets + 256 * i;
      for (std::uint32_t w = 0; w < 64; ++w) ram.store32(packet + 4 * w, w + i);
      const std::uint32_t record = PanelSprite::at(i);
      for (std::uint32_t w = 0; w < 9; ++w) ram.store32(record + 4 * w, ram.load32(packet + 4 * w));
    }
    ram.store32(PanelSpriteWords::kCount, kSprites);
    transaction.commit();
  }
  frame_share(state);
}
BENCHMARK(BM_PanelPacketsOfAFrameFloor)->Unit(benchmark::kMicrosecond);

void fill_sprites(GuestRam& ram) {
  ram.store32(hq7::FrameRunnerWords::kPanelStateWord, hq7::kMemoryPanelRoutine);
  ram.store32(hq7::CellPanelWords::kMemoryFade, 128);
  ram.store32(PanelSpriteWords::kCount, kSprites);
  for (std::uint32_t i = 0; i < kSprites; ++i) {
    const std::uint32_t record = PanelSprite::at(i);
    const std::uint32_t x = 0x6C00 + 16 * (i % 16) * 40;
    const std::uint32_t y = 0x7900 + 8 * (i / 16) * 28;
    ram.store32(record + PanelSprite::kFirstCorner, x | y << 16);
    ram.store32(record + PanelSprite::kSecondCorner, (x + 16 * 30) | (y + 8 * 20) << 16);
    ram.store32(record + PanelSprite::kCell, i % 12);
  }
}

void BM_PanelSpriteAt(benchmark::State& state) {
  GuestRam ram;
  fill_sprites(ram);
  for (auto _ : state) benchmark::DoNotOptimize(hq7::panel_sprite_at(ram, 635, 445));
  if (hq7::panel_sprite_at(ram, 635, 445) != -1) state.SkipWithError("a sprite under the point");
  frame_share(state);
}
BENCHMARK(BM_PanelSpriteAt);

// The records' cells and corners loaded from the last to the first.
void BM_PanelSpriteAtFloor(benchmark::State& state) {
  GuestRam ram;
  fill_sprites(ram);
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = kSprites; i-- > 0;) {
      const std::uint32_t record = PanelSprite::at(i);
      sum += ram.load32(record + PanelSprite::kCell) +
             ram.load32(record + PanelSprite::kFirstCorner) +
             ram.load32(record + PanelSprite::kSecondCorner);
    }
    benchmark::DoNotOptimize(sum);
  }
  frame_share(state);
}
BENCHMARK(BM_PanelSpriteAtFloor);

}  // namespace
