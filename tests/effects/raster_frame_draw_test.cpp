/*
 * Checks how a textured sprite is drawn into one field of a 640x448 frame of four-byte pixels, and
 * how such frames are copied and handed over. The fixture starts with a frame filled with 200 and
 * a source whose bytes encode their own column and row modulo 256, so a pixel read back shows
 * which texel was sampled. Draws go through a helper that turns a refusal into its message, so an
 * empty string means success. Fixed cases pin edges, blending and refusals, then a randomised test
 * recomputes coverage and sampling in integer sixteenths. The last test calls the underlying rule
 * functions directly.
 */
#include "effects/raster/raster_frame_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "platform/raster_frame.h"

namespace hq7 {
namespace {

using fixtures::message_of;

constexpr std::uint32_t kStride = 2560;

// A field source whose texel (column c, row r) is (c, r, c + r, alpha) in bytes.
std::vector<std::uint8_t> field_source(std::uint8_t alpha = 77) {
  std::vector<std::uint8_t> source(kStride * 224);
  for (std::uint32_t r = 0; r < 224; ++r) {
    for (std::uint32_t c = 0; c < 640; ++c) {
      std::uint8_t* texel = source.data() + kStride * r + 4 * c;
      // The casts keep the low eight bits, so column 639 is stored as 127 and columns 256 apart
      // share a byte. Expected values must go through the same cast.
      texel[0] = static_cast<std::uint8_t>(c);
      texel[1] = static_cast<std::uint8_t>(r);
      texel[2] = static_cast<std::uint8_t>(c + r);
      texel[3] = alpha;
    }
  }
  return source;
}

platform::RasterFrame frame_of(std::uint8_t value) {
  // 0x118000 is 640 * 448 * 4, the exact byte size of the frame.
  return {640, 448, std::vector<std::uint8_t>(0x118000, value)};
}

// The row counts lines of the whole frame, not of a field: row r of field f is frame row 2 * r +
// f.
const std::uint8_t* pixel(const platform::RasterFrame& frame, std::uint32_t row,
                          std::uint32_t column) {
  return frame.pixels.data() + 2560 * row + 4 * column;
}

constexpr SpriteRect kFullField{0, 0, 639, 223};
constexpr TextureRect kFullTexture{0, 0, 639, 223};

class DrawFieldSpriteTest : public testing::Test {
 protected:
  // The field comes after alpha here but before the sprite in draw_field_sprite, so that it can
  // default to 0.
  std::string draw(const SpriteRect& sprite, const TextureRect& texture, std::uint32_t alpha,
                   std::uint32_t field = 0, bool use_source_alpha = false) {
    return message_of([&] {
      draw_field_sprite(frame_, source_, kStride, field, sprite, texture, alpha, use_source_alpha);
    });
  }

  // Columns 200 and 456 also store the byte 200, so a check that tells drawn from untouched by
  // this value has to look at another column.
  platform::RasterFrame frame_ = frame_of(200);
  std::vector<std::uint8_t> source_ = field_source();
};

TEST_F(DrawFieldSpriteTest, AnUnscaledOpaqueFieldCopiesEveryTexelIntoItsRows) {
  EXPECT_EQ(draw(kFullField, kFullTexture, 128), "");
  for (const auto& [row, column] : {std::pair{0u, 0u}, {5u, 17u}, {223u, 639u}, {100u, 320u}}) {
    const std::uint8_t* out = pixel(frame_, 2 * row, column);
    EXPECT_EQ(out[0], static_cast<std::uint8_t>(column));
    EXPECT_EQ(out[1], static_cast<std::uint8_t>(row));
    EXPECT_EQ(out[3], 77) << "alpha 128 copies the texel's alpha byte";
    EXPECT_EQ(pixel(frame_, 2 * row + 1, column)[0], 200) << "field 1 untouched";
  }
}

TEST_F(DrawFieldSpriteTest, EmptyReversedAndOffScreenSpritesDrawNothing) {
  const platform::RasterFrame untouched = frame_;
  // Right and bottom edges are inclusive, so an edge one below its opposite (10 to 9) is an empty
  // sprite and is accepted. Two below (10 to 8) counts as reversed and is refused, as the later
  // cases show.
  EXPECT_EQ(draw({10, 10, 9, 20}, kFullTexture, 128), "");
  EXPECT_EQ(draw({10, 10, 20, 9}, kFullTexture, 128), "");
  EXPECT_EQ(draw({-100, 0, -10, 100}, kFullTexture, 128), "");
  EXPECT_EQ(draw({0, -50, 639, -10}, kFullTexture, 128), "");
  EXPECT_EQ(draw(kFullField, kFullTexture, 0), "");
  EXPECT_EQ(frame_.pixels, untouched.pixels);
  EXPECT_EQ(draw({10, 10, 8, 20}, kFullTexture, 128), kReversedSpriteMessage);
  EXPECT_EQ(draw({10, 10, 20, 8}, kFullTexture, 128), kReversedSpriteMessage);
  EXPECT_EQ(frame_.pixels, untouched.pixels);
}

TEST_F(DrawFieldSpriteTest, RefusalsComeBeforeAnyPixel) {
  const platform::RasterFrame untouched = frame_;
  EXPECT_EQ(draw(kFullField, kFullTexture, 129), kFieldSpriteSurfaceMessage);
  EXPECT_EQ(draw(kFullField, kFullTexture, 128, 2), kFieldSpriteSurfaceMessage);
  EXPECT_EQ(draw({0, 0, 3e9f, 10}, kFullTexture, 128), kSpriteCoordinateMessage);
  EXPECT_EQ(draw(kFullField, {0, 0, 3e9f, 223}, 128), kSpriteCoordinateMessage);
  // Bit pattern 1 is the smallest subnormal float. It is refused as an input to the scalar
  // arithmetic, with a different message from a coordinate that is too large.
  EXPECT_EQ(draw({std::bit_cast<float>(1u), 0, 10, 10}, kFullTexture, 128),
            "Unsupported EE scalar input");
  // One byte short of the 2560 * 224 bytes that the full field needs.
  source_.resize(kStride * 223 + 2559);
  EXPECT_EQ(draw(kFullField, kFullTexture, 128), kFieldSpriteSurfaceMessage);
  EXPECT_EQ(frame_.pixels, untouched.pixels);
  platform::RasterFrame small{640, 224, std::vector<std::uint8_t>(640 * 224 * 4)};
  // The full source is restored so that the half-height frame is the only reason left for the
  // refusal.
  source_ = field_source();
  EXPECT_EQ(message_of([&] {
              draw_field_sprite(small, source_, kStride, 0, kFullField, kFullTexture, 128, false);
            }),
            kFieldSpriteSurfaceMessage);
}

TEST_F(DrawFieldSpriteTest, AMirroredTextureSamplesFromTheRightWithinTheSource) {
  EXPECT_EQ(draw(kFullField, {639, 0, 0, 223}, 128), "");
  EXPECT_EQ(pixel(frame_, 0, 0)[0], static_cast<std::uint8_t>(639));
  // The end of the range lies 1.5 texels past u_right, so the mirrored span runs from 639 to 1.5
  // over 640 columns. Column 639 lands at about 2.5, which truncates to 2 rather than 0.
  EXPECT_EQ(pixel(frame_, 0, 639)[0], 2);
  // Coordinates far outside the source clamp to its last texel.
  EXPECT_EQ(draw({0, 0, 9, 9}, {600, 300, 700, 400}, 128), "");
  // Column 9 samples about texel 691, which clamps to 639. Frame row 18 is row 9 of field 0, where
  // v is beyond 223 as well.
  EXPECT_EQ(pixel(frame_, 18, 9)[0], static_cast<std::uint8_t>(639));
  EXPECT_EQ(pixel(frame_, 18, 9)[1], 223);
}

TEST_F(DrawFieldSpriteTest, FieldOneCoversTheRowsOfFieldZeroHalfARowLower) {
  platform::RasterFrame lower = frame_of(200);
  draw_field_sprite(lower, source_, kStride, 0, {4, 0, 12, 9}, kFullTexture, 128, false);
  // Field 1 measures from half a row lower, so a top of 0.5 there gives the same covered rows, 0
  // to 9, as a top of 0 in field 0. Looping to 12 also checks two rows below the sprite.
  EXPECT_EQ(draw({4, 0.5f, 12, 9.5f}, kFullTexture, 128, 1), "");
  for (std::uint32_t r = 0; r < 12; ++r) {
    // Only drawn or not drawn is compared. Column 5 samples texel column 71 here, so a drawn pixel
    // cannot be mistaken for the background 200.
    EXPECT_EQ(pixel(frame_, 2 * r + 1, 5)[0] != 200, pixel(lower, 2 * r, 5)[0] != 200) << r;
    EXPECT_EQ(pixel(frame_, 2 * r, 5)[0], 200);
  }
}

TEST_F(DrawFieldSpriteTest, BlendsTakeTheFloorOfTheMovedShare) {
  struct Case {
    std::uint8_t old_value;
    std::uint8_t texel;
    std::uint32_t alpha;
    std::uint8_t expected;
  };
  // The result is old + floor((texel - old) * alpha / 128). From 200 towards 100 at alpha 1 the
  // share is -100/128, which floors to -1 and gives 199. From 100 towards 200 it is 100/128, which
  // floors to 0 and leaves 100.
  for (const Case c : {Case{200, 100, 1, 199}, Case{200, 100, 64, 150}, Case{100, 200, 64, 150},
                       Case{100, 200, 1, 100}, Case{10, 250, 127, 248}}) {
    platform::RasterFrame frame = frame_of(c.old_value);
    // A uniform source makes the result independent of which texel is sampled, so only the blend
    // is tested.
    std::vector<std::uint8_t> source(kStride * 224, c.texel);
    draw_field_sprite(frame, source, kStride, 0, {0, 0, 3, 3}, kFullTexture, c.alpha, false);
    EXPECT_EQ(pixel(frame, 2, 2)[0], c.expected) << int{c.old_value} << " " << c.alpha;
    EXPECT_EQ(pixel(frame, 2, 2)[3], c.old_value) << "the alpha byte stays";
  }
}

TEST_F(DrawFieldSpriteTest, SourceAlphaScalesTheSpritesAlphaAndSkipsClearTexels) {
  source_ = field_source(0);
  EXPECT_EQ(draw({0, 0, 7, 7}, {0, 0, 7, 7}, 128, 0, true), "");
  EXPECT_EQ(pixel(frame_, 2, 3)[0], 200);
  source_ = field_source(255);
  EXPECT_EQ(draw({0, 0, 7, 7}, {0, 0, 7, 7}, 128, 0, true), "");
  // The effective alpha is (255 * 128 + 127) / 255 = 128, so the colour is replaced completely.
  // The alpha byte still keeps its 200, unlike an opaque draw without source alpha.
  EXPECT_EQ(pixel(frame_, 2, 3)[0], 3);
  EXPECT_EQ(pixel(frame_, 2, 3)[3], 200);
  source_ = field_source(128);
  EXPECT_EQ(draw({8, 0, 15, 7}, {8, 0, 15, 7}, 64, 0, true), "");
  // Effective alpha (128 64 + 127) / 255 = 32: 200 + floor((9 - 200) 32 / 128) = 152.
  EXPECT_EQ(pixel(frame_, 2, 9)[0], 152);
}

// Random sprites, scaled and mirrored, some of them less than a texel wide, opaque or blended,
// with coordinates in sixteenths (so that every sum is exact), against the coverage and sampling
// stated pixel by pixel: each covered column's and row's texel from the truncated quotient,
// clamped to the source, copied whole at 128 or blended with the alpha byte kept, every other
// pixel unchanged.
TEST_F(DrawFieldSpriteTest, RandomSpritesSampleTheTexelsTheRuleSelects) {
  // A fixed seed makes each run draw the same sprites, so a reported trial number can be
  // reproduced. Adding, removing or reordering calls to next changes all later trials.
  std::uint32_t seed = 3;
  const auto next = [&seed](std::int32_t range) {
    seed = seed * 1664525 + 1013904223;
    // The low eight bits are dropped because they repeat with short periods in a generator that
    // wraps at a power of two.
    return static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(range));
  };
  const auto sixteenths = [](std::int32_t value) { return static_cast<float>(value) / 16.0f; };
  for (int trial = 0; trial < 50; ++trial) {
    const std::int32_t left = next(12000) - 1600;
    const std::int32_t top = next(4000) - 800;
    // The far edges are at least the near edge minus 16 sixteenths, one pixel, so a sprite may be
    // empty but never reversed, and each draw must succeed. Braced initialisers evaluate left to
    // right, which keeps the order of the next calls defined.
    const SpriteRect sprite{sixteenths(left), sixteenths(top), sixteenths(left + next(8000) - 16),
                            sixteenths(top + next(3000) - 16)};
    TextureRect texture{sixteenths(next(12000) - 800), sixteenths(next(4000) - 400),
                        sixteenths(next(12000) - 800), sixteenths(next(4000) - 400)};
    // Every third texture lies within one texel column.
    if (trial % 3 == 2) texture.u_right = texture.u_left - 1.5f + sixteenths(next(16));
    const auto field = static_cast<std::uint32_t>(trial % 2);
    const std::uint32_t alpha = trial % 4 == 3 ? 77 : 128;
    frame_ = frame_of(200);
    ASSERT_EQ(draw(sprite, texture, alpha, field), "") << trial;

    // Moves an edge by the drawing offset and keeps 16 bits of sixteenths. The offsets 1728 and
    // 1936 become 27648 and 30976, which are subtracted again below.
    const auto window = [](float edge, float offset) {
      return static_cast<std::int64_t>(
          static_cast<std::uint32_t>(static_cast<std::int32_t>((edge + offset) * 16.0f)) & 0xFFFF);
    };
    // Texture coordinates keep 14 bits, so a negative one wraps to a large one: -50 is -800
    // sixteenths, which becomes 15584, or texel 974, and then clamps to the last column.
    const auto texel = [](float edge) {
      return static_cast<std::int64_t>(static_cast<std::int32_t>(edge * 16.0f) & 0x3FFF);
    };
    const std::int64_t x0 = window(sprite.left, 1728), x1 = window(sprite.right + 1, 1728);
    const std::int64_t y0 = window(sprite.top, 1936), y1 = window(sprite.bottom + 1, 1936);
    const std::int64_t ul = texel(texture.u_left), ur = texel(texture.u_right + 1.5f);
    const std::int64_t vt = texel(texture.v_top), vb = texel(texture.v_bottom + 1.5f);
    // Rounds an edge up to the first pixel whose start is not before it: 16 gives 1 and 17 gives
    // 2. From -30 to -1 the truncating division already yields 0. At -31 it would give -1, hence
    // the separate case.
    const auto cover = [](std::int64_t edge, std::int64_t limit) {
      return edge < -30 ? 0 : std::min(limit, (edge + 15) / 16);
    };
    const std::int64_t y0f = y0 - 30976 - 8 * std::int64_t{field};
    const std::int64_t y1f = y1 - 30976 - 8 * std::int64_t{field};
    const bool empty = x0 == x1 || y0 == y1;
    const std::int64_t cx0 = cover(x0 - 27648, 640), cx1 = cover(x1 - 27648, 640);
    const std::int64_t ry0 = cover(y0f, 224), ry1 = cover(y1f, 224);
    for (std::int64_t row = 0; row < 448; ++row) {
      const std::int64_t r = row / 2;
      const bool row_drawn = !empty && row % 2 == field && r >= ry0 && r < ry1;
      // Everything stays in one division so that truncation happens once. The row_drawn test also
      // keeps an empty sprite's zero height out of the divisor.
      const std::int64_t source_row =
          row_drawn ? std::clamp<std::int64_t>(
                          ((16 * r - y0f) * (vb - vt) + vt * (y1 - y0)) / (16 * (y1 - y0)), 0, 223)
                    : 0;
      for (std::int64_t c = 0; c < 640; ++c) {
        const std::uint8_t* got =
            pixel(frame_, static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(c));
        if (!row_drawn || c < cx0 || c >= cx1) {
          ASSERT_EQ(got[0], 200) << trial << " at " << c << "," << row;
          continue;
        }
        const std::int64_t d = 16 * c + 27648 - x0;
        const std::int64_t source_column =
            std::clamp<std::int64_t>((d * (ur - ul) + ul * (x1 - x0)) / (16 * (x1 - x0)), 0, 639);
        const std::uint8_t* texel_bytes = source_.data() + kStride * source_row + 4 * source_column;
        std::vector<std::uint8_t> want(texel_bytes, texel_bytes + 4);
        if (alpha < 128) {
          for (std::uint32_t ch = 0; ch < 3; ++ch) {
            // The right shift of a negative product rounds down, matching the floor of the blend;
            // a division by 128 would round towards zero.
            want[ch] = static_cast<std::uint8_t>(
                200 + (((want[ch] - 200) * static_cast<std::int32_t>(alpha)) >> 7));
          }
          want[3] = 200;
        }
        ASSERT_EQ(std::vector<std::uint8_t>(got, got + 4), want)
            << trial << " at " << c << "," << row;
      }
    }
  }
}

TEST(RasterFrames, AFrameIsCopiedAndHandedOverWhole) {
  const platform::RasterFrame frame = frame_of(9);
  std::shared_ptr<platform::RasterFrame> copy = make_raster_frame(frame);
  EXPECT_EQ(copy->pixels, frame.pixels);
  copy->pixels[0] = 1;
  EXPECT_EQ(frame.pixels[0], 9);
  std::shared_ptr<const platform::RasterFrame> holder = std::make_shared<platform::RasterFrame>();
  std::weak_ptr<const platform::RasterFrame> old = holder;
  std::shared_ptr<const platform::RasterFrame> other = copy;
  // Dropping this reference leaves other as the sole owner of the copy. The hand-over must then
  // empty other and release the holder's former frame, which the weak pointer detects.
  copy.reset();
  replace_raster_frame(holder, other);
  EXPECT_EQ(other, nullptr);
  EXPECT_TRUE(old.expired());
  EXPECT_EQ(holder->pixels[0], 1);
}

TEST(GsConventions, CoordinatesAndCoverageFollowTheGsRules) {
  EXPECT_EQ(gs_vertex_field(0x16C00), 0x6C00u);
  // 1024.5 is 16392 sixteenths, which wraps at 16384 to 8.
  EXPECT_EQ(gs_texture_coordinate(1024.5f), (16392u) & 0x3FFF);
  EXPECT_EQ(gs_cover_column(GsConventions::kAreaX), 0u);
  EXPECT_EQ(gs_cover_column(GsConventions::kAreaX + 1), 1u);
  EXPECT_EQ(gs_cover_column(GsConventions::kAreaX + 16 * 700), 640u);
  // Rows are given relative to the top of the area, while the columns above include kAreaX. The
  // pair -30 and -31 straddles the point where the rounding would turn negative.
  EXPECT_EQ(gs_cover_row(-30), 0u);
  EXPECT_EQ(gs_cover_row(-31), 0u);
  EXPECT_EQ(gs_cover_row(1), 1u);
  EXPECT_EQ(gs_blend(200, 100, 1), 199);
}

}  // namespace
}  // namespace hq7
