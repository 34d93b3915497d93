// The window's hit test of the game's own choice, run on every pointer move while the Japanese
// text shows: ten options of forty glyphs each (400, a full first glyph list), the point on the
// last option's last row so that every option's glyphs are scanned. The bar is 1% of the
// 16.67 ms frame (frame_share_percent, printed with an SI prefix); the floor makes the same loads
// of the same glyph records straight from the image and forms the same row-wise extents.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "fixtures/choice_task_scene.h"
#include "guest/font_records.h"
#include "guest/guest_ram.h"
#include "guest/manager_record.h"
#include "script/choice_presenter.h"

namespace {

using hq7::fixtures::ChoiceGlyph;
using hq7::fixtures::ChoiceSceneOption;
using hq7::fixtures::ChoiceTaskScene;

constexpr std::uint32_t kManager = 0x300100;
constexpr std::uint32_t kFont = 0x300B80;
constexpr std::uint32_t kOptions = 10;
constexpr std::uint32_t kGlyphsPerOption = 40;
constexpr double kFrameNanoseconds = 16'666'667.0;

// Option i on rows 40i and 40i + 20: twenty 16-pixel glyphs on each.
struct HitTestScene {
  HitTestScene() {
    ram.store32(kManager + hq7::ManagerRecord::kFontObject, kFont);
    std::vector<ChoiceSceneOption> options;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(kOptions); ++i) {
      ChoiceSceneOption option{40, 40 * i, {}, 0, 0};
      for (std::int32_t g = 0; g < static_cast<std::int32_t>(kGlyphsPerOption); ++g) {
        const std::int32_t row = 40 * i + 20 * (g / 20);
        const std::int32_t left = 40 + 16 * (g % 20);
        option.glyphs.push_back({left, row, left + 16, row + 18});
      }
      options.push_back(option);
    }
    ChoiceTaskScene::place(ram, kManager, options);
  }
  hq7::GuestRam ram;
};

constexpr std::int32_t kX = 300;
constexpr std::int32_t kY = 40 * (kOptions - 1) + 25;

void frame_share(benchmark::State& state) {
  state.counters["frame_share_percent"] = benchmark::Counter(
      kFrameNanoseconds * 1e-9 / 100.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ChoiceOptionAtPoint(benchmark::State& state) {
  HitTestScene scene;
  for (auto _ : state) {
    const std::optional<std::uint32_t> option =
        hq7::choice_option_at_point(scene.ram, kManager, kX, kY);
    benchmark::DoNotOptimize(option);
    if (option != kOptions - 1) state.SkipWithError("the last option was not found");
  }
  frame_share(state);
}
BENCHMARK(BM_ChoiceOptionAtPoint)->Unit(benchmark::kMicrosecond);

void BM_ChoiceOptionAtPointFloor(benchmark::State& state) {
  HitTestScene scene;
  // The same loads of the same records, straight from the image without its checks.
  const std::uint8_t* const records = scene.ram.bytes().data() + ChoiceTaskScene::kGlyphs;
  const auto edge = [&](std::uint32_t glyph, std::uint32_t offset) {
    std::int32_t value;
    std::memcpy(&value, records + hq7::GlyphRecord::kSize * glyph + offset, 4);
    return value;
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(records);
    std::uint32_t found = kOptions;
    for (std::uint32_t option = 0; option < kOptions && found == kOptions; ++option) {
      std::int32_t left = 640;
      std::int32_t right = 0;
      for (std::uint32_t g = option * kGlyphsPerOption; g < (option + 1) * kGlyphsPerOption; ++g) {
        if (edge(g, hq7::GlyphRecord::kY0) > kY || kY >= edge(g, hq7::GlyphRecord::kY1)) continue;
        left = std::min(left, edge(g, hq7::GlyphRecord::kX0));
        right = std::max(right, edge(g, hq7::GlyphRecord::kX1));
      }
      if (left <= kX && kX < right) found = option;
    }
    benchmark::DoNotOptimize(found);
    benchmark::ClobberMemory();
  }
  frame_share(state);
}
BENCHMARK(BM_ChoiceOptionAtPointFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
