// The SAB layer's drawing: placement and clipping, the mask's levels and the blend's overshoot,
// the colour strips' sampling, and the drawing state's refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "effects/raster/effect_drawing.h"
#include "fixtures/effect_frames.h"
#include "fixtures/guest_machine.h"
#include "fixtures/sab_file_builder.h"

namespace hq7 {
namespace {

using fixtures::BuiltSabFile;
using fixtures::message_of;
using fixtures::pixel_at;
using fixtures::Rgba;
using fixtures::SabFileBuilder;
using fixtures::SabFrameLayout;
using W = EffectDrawWords;

class SabLayerDrawingTest : public testing::Test {
 protected:
  SabLayerDrawingTest() {
    ram_.store32(W::kSabStripMask, 0xFFFFFFFF);
    ram_.store32(W::kSabClamp, 1);
    source_alpha(255.0f);
  }
  void source_alpha(float alpha) {
    ram_.store32(W::kSabAlphaA, std::bit_cast<std::uint32_t>(alpha));
    ram_.store32(W::kSabAlphaB, std::bit_cast<std::uint32_t>(1.0f));
  }
  // A file of one frame with the downsample shift, whose colour texture is all index 7 and whose
  // mask is all value 1, every colour palette entry `colour` and every mask palette alpha
  // `mask_alpha`.
  BuiltSabFile file(SabFrameLayout layout, std::uint32_t shift, const Rgba& colour,
                    std::uint8_t mask_alpha) {
    BuiltSabFile built = SabFileBuilder().downsample_word(shift - 1).frame(layout).build();
    for (std::uint32_t entry = 0; entry < 256; ++entry) {
      std::memcpy(built.bytes.data() + built.palette_offset + 4 * entry, colour.data(), 4);
    }
    for (std::uint32_t entry = 0; entry < 16; ++entry) {
      built.bytes[built.mask_palette_base + 256 + 4 * entry + 3] = mask_alpha;
    }
    const std::uint32_t texels = (layout.width >> shift) * (layout.height >> shift);
    std::memset(built.bytes.data() + built.textures[0], 7, texels);
    std::memset(built.bytes.data() + built.alphas[0], 0x11, layout.width * layout.height / 2);
    return built;
  }
  void draw(const BuiltSabFile& built) {
    draw_sab_layers(frame_, ram_, SabDisplay{built.view(), 0});
  }

  GuestRam ram_;
  platform::RasterFrame frame_ = fixtures::filled_frame({100, 100, 100, 9});
};

TEST_F(SabLayerDrawingTest, ALayerIsClippedToTheScreenAndItsFullMaskOvershootsToTheLimits) {
  // White through a full mask at source alpha 255: beta is 508 and the channel clamps at 255.
  draw(file({600, 10, 100, 20}, 0, {255, 255, 255, 0}, 255));
  EXPECT_EQ(pixel_at(frame_, 599, 15), (Rgba{100, 100, 100, 9}));
  EXPECT_EQ(pixel_at(frame_, 600, 15), (Rgba{255, 255, 255, 9}));
  EXPECT_EQ(pixel_at(frame_, 639, 29), (Rgba{255, 255, 255, 9}));
  EXPECT_EQ(pixel_at(frame_, 600, 30), (Rgba{100, 100, 100, 9}));
  // Black overshoots the other way.
  draw(file({0, 0, 64, 32}, 0, {0, 0, 0, 0}, 255));
  EXPECT_EQ(pixel_at(frame_, 5, 5), (Rgba{0, 0, 0, 9}));
}

TEST_F(SabLayerDrawingTest, AClearMaskAZeroSourceAlphaOrALayerBelowTheScreenDrawsNothing) {
  const platform::RasterFrame before = frame_;
  draw(file({0, 0, 64, 32}, 0, {255, 255, 255, 0}, 0));
  EXPECT_EQ(frame_.pixels, before.pixels);
  source_alpha(-0.0f);
  draw(file({0, 0, 64, 32}, 0, {255, 255, 255, 0}, 255));
  EXPECT_EQ(frame_.pixels, before.pixels);
  source_alpha(255.0f);
  draw(file({0, 448, 64, 32}, 0, {255, 255, 255, 0}, 255));
  EXPECT_EQ(frame_.pixels, before.pixels);
  // A mask level below 128 leaves the pixel; at 255 x 64 beta is 127.
  source_alpha(8.0f);
  draw(file({0, 0, 64, 32}, 0, {200, 200, 200, 0}, 15));
  EXPECT_EQ(frame_.pixels, before.pixels);
  source_alpha(64.0f);
  draw(file({0, 0, 64, 32}, 0, {200, 200, 200, 0}, 255));
  EXPECT_EQ(pixel_at(frame_, 3, 3), (Rgba{180, 180, 180, 9}));  // 100 + (81 x 127 >> 7)
  // An empty mapping draws nothing, whatever the frame.
  platform::RasterFrame small{4, 4, std::vector<std::uint8_t>(64)};
  draw_sab_layers(small, ram_, std::nullopt);
}

TEST_F(SabLayerDrawingTest, EachStripSamplesItsTextureRowsButTheLast) {
  // A shift of 1 and 256 rows: each strip of 128 rows holds 64 texture rows, of which all but the
  // last are sampled. Rows 63 and 127 are white (index 0x20), every other texel black, the frame
  // black: nothing white shows.
  frame_ = fixtures::filled_frame({0, 0, 0, 9});
  BuiltSabFile built = file({0, 0, 64, 256}, 1, {0, 0, 0, 0}, 255);
  constexpr std::uint32_t kTextureWidth = 32;
  for (const std::uint32_t row : {63u, 127u}) {
    std::memset(built.bytes.data() + built.textures[0] + kTextureWidth * row, 0x20, kTextureWidth);
  }
  std::memcpy(built.bytes.data() + built.palette_offset + 4 * 0x20, "\xFF\xFF\xFF\x00", 4);
  draw(built);
  for (std::uint32_t y = 0; y < 256; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) ASSERT_EQ(pixel_at(frame_, x, y)[0], 0) << x << "," << y;
  }
  // Row 62 white shows.
  std::memset(built.bytes.data() + built.textures[0] + kTextureWidth * 62, 0x20, kTextureWidth);
  draw(built);
  EXPECT_EQ(pixel_at(frame_, 10, 126)[0], 255);

  // A layer two texture columns wide samples column 0 only.
  frame_ = fixtures::filled_frame({0, 0, 0, 9});
  BuiltSabFile narrow = file({0, 0, 4, 2}, 1, {0, 0, 0, 0}, 255);
  narrow.bytes[narrow.textures[0] + 1] = 0x20;
  std::memcpy(narrow.bytes.data() + narrow.palette_offset + 4 * 0x20, "\xFF\xFF\xFF\x00", 4);
  draw(narrow);
  for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(pixel_at(frame_, x, 0)[0], 0) << x;
}

// Random layers of patterned files (every texel, mask texel and palette entry differs) at random
// places, sizes, shifts and source alphas, against the drawing stated step by step for each pixel:
// the strip's texture rows, the mask's two rows mixed equally, both filtered across between their
// columns' taps, and the blend with its overshoot clamped.
TEST_F(SabLayerDrawingTest, RandomLayersDrawAsTheRuleStatesPixelByPixel) {
  std::uint32_t seed = 11;
  const auto next = [&seed](std::uint32_t range) {
    seed = seed * 1664525 + 1013904223;
    return (seed >> 8) % range;
  };
  const auto clamp = [](std::int32_t value, std::int32_t low, std::int32_t high) {
    return std::max(low, std::min(value, high));
  };
  for (int trial = 0; trial < 40; ++trial) {
    const std::uint32_t shift = next(4);
    SabFrameLayout layout;
    layout.width = (1u << shift) + next(trial % 4 == 0 ? 640 - (1u << shift) : 200);
    layout.x = next(trial % 3 == 0 ? 641 : 400);
    layout.y = next(trial % 3 == 1 ? 449 : 200);
    // Heights whose last drawn strip (on the screen) still holds a texture row.
    std::uint32_t drawn = 0;
    do {
      layout.height = (1u << shift) + next(300);
      drawn = std::min(448 - layout.y, layout.height);
    } while ((drawn % 128) != 0 && (drawn % 128) < (1u << shift));
    layout.alpha_shift = layout.width > 1 ? next(2) : 0;
    layout.mask_selector = next(2) * 2;
    BuiltSabFile built = SabFileBuilder()
                             .downsample_word(shift - 1)
                             .seed(static_cast<std::uint8_t>(trial + 3))
                             .frame(layout)
                             .build();
    // Every fifth layer's mask palette gives all values one alpha.
    if (trial % 5 == 4) {
      const auto uniform = static_cast<std::uint8_t>(next(256));
      for (std::uint32_t entry = 0; entry < 16; ++entry) {
        built.bytes[built.mask_palette_base + 256 + (layout.mask_selector & 2 ? 64 : 0) +
                    4 * entry + 3] = uniform;
      }
    }
    const float alpha = static_cast<float>(next(256)) * (trial % 5 == 0 ? 0.5f : 1.0f);
    source_alpha(alpha);
    const platform::RasterFrame before =
        fixtures::patterned_frame(static_cast<std::uint32_t>(trial));
    frame_ = before;
    draw(built);

    const std::uint8_t* bytes = built.bytes.data();
    const std::uint8_t* palette = bytes + built.palette_offset;
    const std::uint8_t* mask_palette =
        bytes + built.mask_palette_base + 256 + (layout.mask_selector & 2 ? 64 : 0);
    const std::uint8_t* texture = bytes + built.textures[0];
    const std::uint8_t* mask = bytes + built.alphas[0];
    const auto w = static_cast<std::int32_t>(layout.width);
    const auto s = static_cast<std::int32_t>(shift);
    const std::int32_t ws = w >> s;
    const std::int32_t mw = w >> layout.alpha_shift;
    const auto alpha_s = static_cast<std::int32_t>(alpha);
    const std::int32_t columns =
        std::min<std::int32_t>(640 - static_cast<std::int32_t>(layout.x), w);
    const std::int32_t rows = std::min<std::int32_t>(448 - static_cast<std::int32_t>(layout.y),
                                                     static_cast<std::int32_t>(layout.height));
    const auto mask_alpha = [&](std::int32_t r, std::int32_t c) -> std::int32_t {
      const std::int32_t n = r * mw + c;
      const std::uint8_t byte = mask[n / 2];
      return mask_palette[4 * ((n % 2) == 0 ? (byte & 0x0F) : (byte >> 4)) + 3];
    };
    const auto colour = [&](std::int32_t r, std::int32_t c, std::int32_t channel) -> std::int32_t {
      const std::uint8_t index = texture[r * ws + c];
      const std::uint8_t swapped =
          static_cast<std::uint8_t>((index & 0xE7) | ((index & 0x08) << 1) | ((index & 0x10) >> 1));
      return palette[4 * swapped + channel];
    };
    for (std::int32_t i = 0; i < rows; ++i) {
      const std::int32_t within = i % 128;
      const std::int32_t strip_base = i - within;
      const std::int32_t strip_height = std::min(rows - strip_base, 128);
      const std::int32_t texture_rows = strip_height >> s;
      if (texture_rows <= 0) break;  // the drawing stops with "146F78 truncated color strip"
      const std::int32_t base = strip_base >> s;
      const std::int32_t last = std::max(base, base + texture_rows - 2);
      const std::int32_t cy = (texture_rows - 1) * (16 * within + 8) / strip_height + 16 * base - 8;
      const std::int32_t row0 = clamp(cy >> 4, base, last);
      const std::int32_t row1 = clamp((cy >> 4) + 1, base, last);
      const std::int32_t fy = cy & 15;
      const std::int32_t mask_row1 = strip_base + std::min(within + 1, strip_height - 1);
      for (std::int32_t j = 0; j < columns; ++j) {
        const auto px = static_cast<std::uint32_t>(static_cast<std::int32_t>(layout.x) + j);
        const auto py = static_cast<std::uint32_t>(static_cast<std::int32_t>(layout.y) + i);
        Rgba expected = pixel_at(before, px, py);
        const std::int32_t mx = (mw - 1) * (16 * j + 8) / w;
        const std::int32_t mask_last = mw < 3 ? 0 : mw - 2;
        const std::int32_t m0 = clamp(mx >> 4, 0, mask_last);
        const std::int32_t m1 = clamp((mx >> 4) + 1, 0, mask_last);
        const std::int32_t fm = mx & 15;
        const std::int32_t top = mask_alpha(i, m0) * (16 - fm) + mask_alpha(i, m1) * fm;
        const std::int32_t bottom =
            mask_alpha(mask_row1, m0) * (16 - fm) + mask_alpha(mask_row1, m1) * fm;
        const std::int32_t level = (((top >> 4) * 8 + (bottom >> 4) * 8) >> 4) * alpha_s;
        if (level >= 128) {
          const std::int32_t beta = level >> 7;
          const std::int32_t cx = (ws - 1) * (16 * j + 8) / w - 8;
          const std::int32_t colour_last = ws < 3 ? 0 : ws - 2;
          const std::int32_t c0 = clamp(cx >> 4, 0, colour_last);
          const std::int32_t c1 = clamp((cx >> 4) + 1, 0, colour_last);
          const std::int32_t fx = cx & 15;
          for (std::int32_t ch = 0; ch < 3; ++ch) {
            const std::int32_t upper = colour(row0, c0, ch) * (16 - fx) + colour(row0, c1, ch) * fx;
            const std::int32_t lower = colour(row1, c0, ch) * (16 - fx) + colour(row1, c1, ch) * fx;
            const std::int32_t value = ((upper >> 4) * (16 - fy) + (lower >> 4) * fy) >> 4;
            const std::int32_t old = expected[ch];
            expected[ch] = static_cast<std::uint8_t>(
                clamp(old + (((((value - old) * 104) >> 7) * beta) >> 7), 0, 255));
          }
        }
        ASSERT_EQ(pixel_at(frame_, px, py), expected)
            << "trial " << trial << " layer pixel " << j << "," << i;
      }
    }
    // Nothing outside the layer changes.
    for (std::uint32_t y = 0; y < 448; y += 7) {
      for (std::uint32_t x = 0; x < 640; x += 5) {
        const bool inside = x >= layout.x && x < layout.x + static_cast<std::uint32_t>(columns) &&
                            y >= layout.y && y < layout.y + static_cast<std::uint32_t>(rows);
        if (!inside) {
          ASSERT_EQ(pixel_at(frame_, x, y), pixel_at(before, x, y)) << trial;
        }
      }
    }
  }
}

TEST_F(SabLayerDrawingTest, TheDrawingStateAndTheLayerAreChecked) {
  const BuiltSabFile built = file({0, 0, 64, 32}, 0, {255, 255, 255, 0}, 255);
  ram_.store32(W::kSabDebugBlend, 1);
  EXPECT_EQ(message_of([&] { draw(built); }), "146F78 unsupported debug blend/strip exclusion");
  ram_.store32(W::kSabDebugBlend, 0);
  ram_.store32(W::kSabStripMask, 0xFFFFFFFE);
  EXPECT_EQ(message_of([&] { draw(built); }), "146F78 unsupported debug blend/strip exclusion");
  ram_.store32(W::kSabStripMask, 0xFFFFFFFF);
  for (const float bad : {-1.0f, 256.0f, std::bit_cast<float>(0x7FC00000u)}) {
    source_alpha(bad);
    EXPECT_EQ(message_of([&] { draw(built); }), "146F78 invalid source alpha");
  }
  source_alpha(255.0f);
  ram_.store32(W::kSabClamp, 0);
  EXPECT_EQ(message_of([&] { draw(built); }), "146D20 unsupported texture clamp");
  ram_.store32(W::kSabClamp, 1);
  // A shift of 2 and 130 rows: the last strip of 2 rows holds no texture row.
  EXPECT_EQ(message_of([&] {
              draw(file({0, 0, 64, 130}, 2, {255, 255, 255, 0}, 255));
            }),
            "146F78 truncated color strip");
  EXPECT_EQ(pixel_at(frame_, 0, 127), (Rgba{255, 255, 255, 9}));  // the rows before it stand
  // It fails even where nothing would draw.
  source_alpha(0.0f);
  EXPECT_EQ(message_of([&] {
              draw(file({0, 0, 64, 130}, 2, {255, 255, 255, 0}, 255));
            }),
            "146F78 truncated color strip");
  source_alpha(255.0f);
  platform::RasterFrame small{4, 4, std::vector<std::uint8_t>(64)};
  EXPECT_EQ(message_of([&] {
              draw_sab_layers(small, ram_, SabDisplay{built.view(), 0});
            }),
            "146F78 needs original 640x448 SAB composition");
  EXPECT_EQ(message_of([&] {
              draw_sab_layers(frame_, ram_, SabDisplay{built.view(), 1});
            }),
            "146F78 invalid SAB frame");
}

}  // namespace
}  // namespace hq7
