/*
 * Exercises the drawing of one chapter page into a 640 x 448 RGBA frame from sprite and texture
 * records laid out in guest memory. The fixture writes two textures and two sprites there and
 * gives a scripted session the bytes the textures are read from, so a test can change one record,
 * draw page 1 again and compare pixels or the refusal text. Cache, session and guest memory live
 * as long as one test, which lets a second draw show what is reused. The last test checks the
 * built-in page tables alone, without the fixture.
 */
#include "shell/chapter_textures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "data/disc_manifest.h"
#include "fixtures/guest_machine.h"
#include "fixtures/scripted_player_session.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using S = ChapterSpriteRecord;
using Table = data::ChapterTextureTable;

// Each texture number gets a 32-byte slot from here, so a name and its terminator must fit in 32
// bytes.
constexpr std::uint32_t kNames = 0x22FD00;

// Rows are packed with no padding. There is no bounds check, so x and y must lie inside the frame.
std::array<std::uint8_t, 4> pixel(const platform::RasterFrame& frame, std::uint32_t x,
                                  std::uint32_t y) {
  const std::uint8_t* p = frame.pixels.data() + (std::size_t{y} * frame.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Page 1 draws the sprite records kChapterPageSprites[3] and [4]; the textures are 0 (8-bit,
// 4 x 2) and 2 (4-bit, 4 x 2), read through a scripted session's members.
class ChapterTexturesTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kFirst = 0x20F2A8;
  static constexpr std::uint32_t kSecond = 0x20F2D0;

  // Page n covers the table entries from kChapterPageRanges[n] up to, not including,
  // kChapterPageRanges[n + 1]. These two checks tie the fixed addresses above to that table; if
  // they fail, the sprites written below are not the ones page 1 draws.
  ChapterTexturesTest() {
    EXPECT_EQ(kChapterPageSprites[kChapterPageRanges[1]].record, kFirst);
    EXPECT_EQ(kChapterPageRanges[2] - kChapterPageRanges[1], 2u);
    texture(0, "SYS_MENU/a.dat", 0x13, 4, 2);
    texture(2, "SYS_MENU/b.dat", 0x14, 4, 2);
    // 8-bit texels: index 0x08 (drawn from palette entry 0x10 once bits 3 and 4 are exchanged),
    // 0x10 (from 0x08), then 1 to 6.
    std::vector<std::uint8_t> eight = {0x08, 0x10, 1, 2, 3, 4, 5, 6};
    // The texels are followed by 256 palette entries of 4 bytes. The resize must come before
    // palette(), which writes in place and does not grow the vector.
    eight.resize(8 + 1024, 0);
    palette(eight, 8, 0x10, {200, 0, 0, 128});
    palette(eight, 8, 0x08, {0, 200, 0, 128});
    // Indices 1 to 6 have bits 3 and 4 clear, so the exchange leaves them as they are.
    for (std::uint8_t i = 1; i <= 6; ++i) palette(eight, 8, i, {i, i, i, 128});
    session_.members["texture 0 SYS_MENU/a.dat"] = eight;
    // 4-bit texels, low nibble first: texel 0 is entry 1, texel 1 entry 2.
    std::vector<std::uint8_t> four = {0x21, 0x43, 0x00, 0x00};
    // Eight 4-bit texels take 4 bytes, then come 16 palette entries of 4 bytes.
    four.resize(4 + 64, 0);
    palette(four, 4, 1, {10, 20, 30, 128});
    palette(four, 4, 2, {40, 50, 60, 128});
    palette(four, 4, 3, {70, 80, 90, 1});  // P x ma = 128: drawn
    palette(four, 4, 4, {1, 2, 3, 0});
    session_.members["texture 2 SYS_MENU/b.dat"] = four;
    sprite(kFirst, 0, 100, 50, 8, 4, 0, 0, 4, 2);
    sprite(kSecond, 2, 300, 60, 4, 1, 0, 0, 4, 1);
  }

  // Rewrites the record in guest memory only; a texture already held in cache_ stays there, which
  // the size test relies on.
  void texture(std::uint32_t number, const std::string& name, std::uint16_t format,
               std::uint32_t width, std::uint32_t height) {
    const std::uint32_t record = Table::kTable + Table::kRecordSize * number;
    const std::uint32_t name_at = kNames + 32 * number;
    ram_.write(name_at, std::vector<std::uint8_t>(name.begin(), name.end()));
    ram_.store8(name_at + static_cast<std::uint32_t>(name.size()), 0);
    ram_.store32(record + Table::kName, name_at);
    ram_.store16(record + Table::kFormat, format);
    ram_.store32(record + Table::kWidth, width);
    ram_.store32(record + Table::kHeight, height);
  }
  // `texels` is the length of the texel data in bytes, not the number of texels: 4 for the 4 x 2
  // texture of 4 bits.
  static void palette(std::vector<std::uint8_t>& bytes, std::size_t texels, std::size_t entry,
                      std::array<std::uint8_t, 4> rgba) {
    std::copy(rgba.begin(), rgba.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(texels + 4 * entry));
  }
  // The top byte of the modulation is the alpha factor. At 0x80 in every byte colours pass
  // unchanged and a palette alpha of 128 comes out as 255.
  void sprite(std::uint32_t record, std::uint32_t number, std::int32_t x, std::int32_t y,
              std::uint32_t width, std::uint32_t height, std::uint32_t x0, std::uint32_t y0,
              std::uint32_t sw, std::uint32_t sh, std::uint32_t modulation = 0x80808080) {
    ram_.store32(record + S::kTexture, number);
    ram_.store32(record + S::kX, static_cast<std::uint32_t>(x));
    ram_.store32(record + S::kY, static_cast<std::uint32_t>(y));
    ram_.store32(record + S::kWidth, width);
    ram_.store32(record + S::kHeight, height);
    ram_.store32(record + S::kTextureX, x0);
    ram_.store32(record + S::kTextureY, y0);
    ram_.store32(record + S::kTextureWidth, sw);
    ram_.store32(record + S::kTextureHeight, sh);
    ram_.store32(record + S::kModulation, modulation);
  }
  platform::RasterFrame page(std::uint32_t number) {
    return chapter_textures(cache_, session_, ram_, number);
  }

  GuestRam ram_;
  fixtures::ScriptedPlayerSession session_;
  ChapterTextureCache cache_;
};

TEST_F(ChapterTexturesTest, DrawsThePagesSpritesFromBothPixelFormatsAndReadsEachTextureOnce) {
  const platform::RasterFrame frame = page(1);
  ASSERT_EQ(frame.width, 640u);
  // The 8-bit texture stretched twice each way; bits 3 and 4 of an index exchanged.
  EXPECT_EQ(pixel(frame, 100, 50), (std::array<std::uint8_t, 4>{200, 0, 0, 255}));
  EXPECT_EQ(pixel(frame, 102, 51), (std::array<std::uint8_t, 4>{0, 200, 0, 255}));
  // Column (107 - 100) / 2 = 3 and row (53 - 50) / 2 = 1 give the last texel, index 6.
  EXPECT_EQ(pixel(frame, 107, 53), (std::array<std::uint8_t, 4>{6, 6, 6, 255}));
  EXPECT_EQ(pixel(frame, 108, 50), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  // The 4-bit texture's low nibble first; an entry of P x ma = 128 replaces the pixel.
  EXPECT_EQ(pixel(frame, 300, 60), (std::array<std::uint8_t, 4>{10, 20, 30, 255}));
  EXPECT_EQ(pixel(frame, 301, 60), (std::array<std::uint8_t, 4>{40, 50, 60, 255}));
  EXPECT_EQ(pixel(frame, 302, 60), (std::array<std::uint8_t, 4>{70, 80, 90, 1}));
  EXPECT_EQ(pixel(frame, 303, 60), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  page(1);
  // Two reads after two draws: the second draw took both textures from the cache.
  EXPECT_EQ(session_.reads,
            (std::vector<std::string>{"texture 0 SYS_MENU/a.dat", "texture 2 SYS_MENU/b.dat"}));
  // A page past the last draws nothing and reads nothing.
  EXPECT_EQ(page(40).pixels, std::vector<std::uint8_t>(640 * 448 * 4, 0));
}

TEST_F(ChapterTexturesTest, APaletteEntryOfHalfAStepOrLessLeavesThePixel) {
  // P x ma = 64 with the modulation's alpha halved: not drawn.
  sprite(kSecond, 2, 300, 60, 4, 1, 0, 0, 4, 1, 0x40808080);
  const platform::RasterFrame frame = page(1);
  EXPECT_EQ(pixel(frame, 302, 60), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  // Half of the full alpha is 127.5, and the fraction is dropped.
  EXPECT_EQ(pixel(frame, 300, 60), (std::array<std::uint8_t, 4>{10, 20, 30, 127}));
}

TEST_F(ChapterTexturesTest, RefusesAnUnknownTextureABadNameAndEachBadGeometry) {
  sprite(kFirst, 1, 0, 0, 8, 4, 0, 0, 4, 2);
  EXPECT_EQ(message_of([&] { page(1); }), kUnknownChapterTextureMessage);
  // Scaling this number by the record size in 32 bits would wrap to the record just before the
  // table.
  sprite(kFirst, 0xFFFFFFFF, 0, 0, 8, 4, 0, 0, 4, 2);
  EXPECT_EQ(message_of([&] { page(1); }), kUnknownChapterTextureMessage);

  sprite(kFirst, 0, 0, 0, 8, 4, 0, 0, 4, 2);
  // 64 bytes cover the slots of textures 0 and 1, terminator included; texture 2's name at kNames
  // + 64 stays intact.
  ram_.write(kNames, std::vector<std::uint8_t>(64, 'a'));
  EXPECT_EQ(message_of([&] { page(1); }), kInvalidChapterTextureNameMessage);
  texture(0, "SYS_MENU/a.dat", 0x13, 4, 2);

  struct Case {
    const char* name;
    std::uint32_t width, height, x0, y0, sw, sh;
  };
  // Each row breaks one limit of the 4 x 2 texture or the 640 x 448 stage. For "past the right", 1
  // + 4 = 5 exceeds the width of 4.
  const Case cases[] = {
      {"wider than the texture", 8, 4, 0, 0, 5, 2}, {"taller", 8, 4, 0, 0, 4, 3},
      {"past the right", 8, 4, 1, 0, 4, 2},         {"past the bottom", 8, 4, 0, 1, 4, 2},
      {"wider than the stage", 641, 4, 0, 0, 4, 2}, {"taller than the stage", 8, 449, 0, 0, 4, 2},
      {"no texture width", 8, 4, 0, 0, 0, 2},       {"no texture height", 8, 4, 0, 0, 4, 0},
  };
  for (const Case& c : cases) {
    sprite(kFirst, 0, 0, 0, c.width, c.height, c.x0, c.y0, c.sw, c.sh);
    EXPECT_EQ(message_of([&] { page(1); }), kInvalidChapterSpriteMessage) << c.name;
  }
}

TEST_F(ChapterTexturesTest, ATextureSizeIsComputedWithoutWrappingAndMustMatchWhatWasRead) {
  // 65,536 x 65,536 texels of 8 bits: the member would be 2^32 + 1,024 bytes, not 1,024.
  texture(0, "SYS_MENU/a.dat", 0x13, 0x10000, 0x10000);
  EXPECT_EQ(message_of([&] { page(1); }),
            "Unknown or mismatched disc resource: texture 0 SYS_MENU/a.dat");
  // A table that changed after the texture was read is refused, not read past.
  texture(0, "SYS_MENU/a.dat", 0x13, 4, 2);
  // This draw has to succeed first, so that the cache holds 4 x 2 + 1,024 = 1,032 bytes. The table
  // then claims 8 x 2, which needs 1,040; the sprite's own 4 x 2 area still fits.
  page(1);
  texture(0, "SYS_MENU/a.dat", 0x13, 8, 2);
  EXPECT_EQ(message_of([&] { page(1); }), kInvalidChapterSpriteMessage);
}

// Starting at 0, ending at the table size and never decreasing, the ranges give each sprite to
// exactly one page.
TEST(ChapterPageTables, HoldFortyPagesOf123Sprites) {
  EXPECT_EQ(kChapterPageRanges.front(), 0u);
  EXPECT_EQ(kChapterPageRanges.back(), kChapterPageSprites.size());
  EXPECT_EQ(kChapterPageSprites.size(), 123u);
  EXPECT_TRUE(std::is_sorted(kChapterPageRanges.begin(), kChapterPageRanges.end()));
  EXPECT_EQ(std::count_if(kChapterPageSprites.begin(), kChapterPageSprites.end(),
                          [](const ChapterPageSprite& s) { return !s.enabled; }),
            2);
}

}  // namespace
}  // namespace hq7
