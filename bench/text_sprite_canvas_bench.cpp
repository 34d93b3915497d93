// The text sprite canvas of a full page: 400 glyphs of 24 x 24 pixels in the first glyph list and
// 100 half-covering ones in the second, laid over the first so that they blend over drawn pixels.
// Mode 0 draws them all (at most 2 ms, an eighth of a 60 Hz frame); mode 1 over the same lists
// skips every one of them, all being font glyphs (at most 50 us).

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "fixtures/glyph_lists.h"
#include "guest/guest_ram.h"
#include "text/text_sprite_canvas.h"

namespace {

using hq7::fixtures::GlyphSprite;
using hq7::fixtures::SyntheticGlyphLists;
using L = SyntheticGlyphLists;

constexpr std::int32_t kGlyphSize = 24;

struct FullPage {
  FullPage() {
    for (std::size_t list = 0; list < 2; ++list) {
      const std::int32_t offset = list == 0 ? 0 : kGlyphSize / 2;
      std::vector<GlyphSprite> sprites =
          L::sprite_grid(L::kCapacities[list], kGlyphSize, offset, offset, L::font_tex0(list),
                         L::kTextureWidth, L::kTextureHeight);
      if (list == 1) {
        for (GlyphSprite& sprite : sprites) sprite.opacity = 64.0f;
      }
      lists.set_sprites(list, sprites);
    }
  }

  hq7::GuestRam ram;
  SyntheticGlyphLists lists{ram};
  std::vector<std::uint8_t> mark = L::atlas_file(0);
  std::vector<std::uint8_t> love = L::atlas_file(4);
  std::array<hq7::TextAtlas, 2> atlases = {{{0, mark}, {4, love}}};
};

void run_canvas(benchmark::State& state, hq7::TextCanvasMode mode) {
  FullPage page;
  for (auto _ : state) {
    hq7::platform::RasterFrame frame =
        hq7::build_text_sprite_canvas(page.ram, L::kFont, page.atlases, mode);
    benchmark::DoNotOptimize(frame.pixels.data());
    benchmark::ClobberMemory();
  }
}

void BM_TextSpriteCanvasAllSprites(benchmark::State& state) {
  run_canvas(state, hq7::TextCanvasMode::kAllSprites);
}
BENCHMARK(BM_TextSpriteCanvasAllSprites)->Unit(benchmark::kMicrosecond);

void BM_TextSpriteCanvasNonFontSprites(benchmark::State& state) {
  run_canvas(state, hq7::TextCanvasMode::kNonFontSprites);
}
BENCHMARK(BM_TextSpriteCanvasNonFontSprites)->Unit(benchmark::kMicrosecond);

}  // namespace
