// The SAB layer's drawing: placement and clipping, the mask's levels and the blend's overshoot,
// the colour strips' sampling, and the drawing state's refusals.

#include <gtest/gtest.h>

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
