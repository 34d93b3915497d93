#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "fixtures/executable_data.h"
#include "fixtures/guest_machine.h"
#include "fixtures/synthetic_font_object.h"
#include "guest/font_records.h"
#include "guest/nested_guest_call.h"
#include "guest/translation_kit.h"
#include "text/font_testing.h"

namespace hq7 {
namespace {

using fixtures::SyntheticFontObject;

constexpr std::uint32_t kPlace = 0x168DD0;
constexpr std::uint32_t kLinePieces = 0x168FC0;
constexpr std::uint32_t kTextureRegister = 0x1698A0;
constexpr std::uint32_t kAddCharacter = 0x169A48;
constexpr std::uint32_t kAddLine = 0x169AB0;
constexpr std::uint32_t kAddSymbol = 0x169AD8;
constexpr std::uint32_t kLookUp = 0x168D08;
constexpr std::uint32_t kGlyphEntry = 0x16BE70;
constexpr std::uint32_t kDrawGlyph = 0x16BFA8;

// Texture coordinates are compared as raw words. That is exact here because dividing small whole
// numbers by 512 or 256 loses nothing in a float: 9 / 512 is 0.017578125 without rounding.
constexpr std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// A stand-in of the glyph bitmap routine of the text layout module: it notes its a0 to a3 and
// t0 at kDrawSeen and answers the entry held at kDrawAnswer.
constexpr std::uint32_t kDrawSeen = 0x250000;
// Lies past the six words at kDrawSeen, which are five arguments and a call count, so noting a
// call cannot overwrite the answer.
constexpr std::uint32_t kDrawAnswer = 0x250040;
std::uint64_t draw_glyph_stand_in(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const int seen[] = {kA0, kA1, kA2, kA3, kT0};
  for (std::uint32_t i = 0; i < 5; ++i) g.store32(kDrawSeen + 4 * i, ctx.w(seen[i]));
  // Counts the calls in the word after the five arguments. The character test reads it to show
  // that the full-width space did not reach the drawing routine.
  g.store32(kDrawSeen + 20, g.load32(kDrawSeen + 20) + 1);
  ctx.set_w(kV0, g.load32(kDrawAnswer));
  return g.ret();
}

// A stand-in of the glyph lookup that answers the same entry.
std::uint64_t glyph_entry_stand_in(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(kDrawAnswer));
  return g.ret();
}

// The TEX0 value of a page: base pointer, buffer width and the two exponents; 4-bit indexed
// texels with alpha, the font palette, loaded with every change.
constexpr std::uint64_t page_tex0(std::uint64_t base, std::uint64_t buffer_width,
                                  std::uint64_t width_log2, std::uint64_t height_log2) {
  // Nothing is masked, so the caller passes fields already cut to size. The operands must be 64
  // bits wide: the height exponent starts at bit 30, and an exponent of 9 sets bits 30 and 33,
  // across the word boundary.
  return base | buffer_width << 14 | std::uint64_t{0x14} << 20 | width_log2 << 26 |
         height_log2 << 30 | std::uint64_t{1} << 34 | std::uint64_t{0x2E40} << 37 |
         std::uint64_t{4} << 61;
}

// What an adder wrote into one record.
struct Placed {
  // The corners are signed screen positions with x1 and y1 exclusive, so a 9 wide glyph at 100
  // ends at 109. The texture corners hold float bits, not numbers.
  std::int32_t x0, y0, x1, y1;
  std::uint32_t u0, v0, u1, v1;
  std::uint64_t tex0;
};

// Fixture around the first list and its pen. The pen starts at (100, 60) with three different
// colour bytes, so a swapped colour channel in a record would show.
class GlyphListRoutinesTest : public testing::Test {
 protected:
  GlyphListRoutinesTest() {
    font_.table().add(kGlyphEntry, glyph_entry_stand_in);
    font_.table().add(kDrawGlyph, draw_glyph_stand_in);
    place_pen(100, 60);
    ram().store8(pen() + FontPen::kColour, 10);
    ram().store8(pen() + FontPen::kColour + 1, 20);
    ram().store8(pen() + FontPen::kColour + 2, 30);
  }

  GuestRam& ram() { return font_.ram(); }
  std::uint32_t pen() const { return font_.pens[0]; }
  std::uint32_t list() const { return font_.lists[0]; }
  std::uint32_t record(std::uint32_t index) const {
    return font_.records[0] + GlyphRecord::kSize * index;
  }
  std::uint32_t list_word(std::uint32_t field) { return ram().load32(list() + field); }
  void place_pen(std::int32_t x, std::int32_t y) {
    ram().store32(pen() + FontPen::kX, static_cast<std::uint32_t>(x));
    ram().store32(pen() + FontPen::kY, static_cast<std::uint32_t>(y));
  }
  // Answers all 64 bits of the routine's result, which the texture register test needs. The two
  // remaining arguments are 0 and no services are passed.
  std::uint64_t nested(std::uint32_t routine, std::uint32_t a0, std::uint64_t a1 = 0) {
    return NestedGuestCall(font_.dispatcher(), ram(), routine, a0, a1, 0, 0, nullptr);
  }
  Placed placed(std::uint32_t index) {
    const std::uint32_t r = record(index);
    const auto at = [&](std::uint32_t field) { return ram().load32(r + field); };
    const auto signed_at = [&](std::uint32_t field) {
      return static_cast<std::int32_t>(at(field));
    };
    // The braces follow the field order of Placed. TEX0 is joined from two words with the low one
    // first, and the high word is widened before the shift so that its bits survive.
    return {signed_at(GlyphRecord::kX0),
            signed_at(GlyphRecord::kY0),
            signed_at(GlyphRecord::kX1),
            signed_at(GlyphRecord::kY1),
            at(GlyphRecord::kU0),
            at(GlyphRecord::kV0),
            at(GlyphRecord::kU1),
            at(GlyphRecord::kV1),
            ram().load32(r + GlyphRecord::kTex0) |
                std::uint64_t{ram().load32(r + GlyphRecord::kTex0 + 4)} << 32};
  }
  // A fresh record takes the pen's colour and the initial alpha with a step of 0, which means that
  // it does not start out fading.
  void expect_pen_colour_and_fade(std::uint32_t index) {
    const std::uint32_t r = record(index);
    EXPECT_EQ(ram().load8(r + GlyphRecord::kRed), 10);
    EXPECT_EQ(ram().load8(r + GlyphRecord::kGreen), 20);
    EXPECT_EQ(ram().load8(r + GlyphRecord::kBlue), 30);
    EXPECT_EQ(ram().load32(r + GlyphRecord::kAlpha), fixtures::kInitialAlphaValue);
    EXPECT_EQ(ram().load32(r + GlyphRecord::kAlphaStep), 0u);
  }

  SyntheticFontObject font_{SyntheticFontObject::TextLayout::kLeftOut};
};

// Compares field by field, so a failure names the corner that is off instead of only saying that
// two records differ.
void expect_placed(const Placed& actual, const Placed& expected) {
  EXPECT_EQ(actual.x0, expected.x0);
  EXPECT_EQ(actual.y0, expected.y0);
  EXPECT_EQ(actual.x1, expected.x1);
  EXPECT_EQ(actual.y1, expected.y1);
  EXPECT_EQ(actual.u0, expected.u0);
  EXPECT_EQ(actual.v0, expected.v0);
  EXPECT_EQ(actual.u1, expected.u1);
  EXPECT_EQ(actual.v1, expected.v1);
  EXPECT_EQ(actual.tex0, expected.tex0);
}

// The 512 x 512 page of the first list: a buffer width of 512 / 64 = 8 and exponents of 9, since
// 2^9 = 512.
constexpr std::uint64_t kFirstPageTex0 = page_tex0(0x1680, 8, 9, 9);

TEST_F(GlyphListRoutinesTest, AGlyphIsPlacedAtThePenAndPackedIntoThePage) {
  // A glyph 9 wide under a pen of size 24 on the fresh first list (512 x 512).
  EXPECT_EQ(nested(kPlace, list(), font_.entry(0, 0)), 0u);
  // The right edge is 100 + 9 and the bottom edge is 60 + 24: the height comes from the pen's
  // size, not from the glyph's own rows.
  expect_placed(placed(0), {100, 60, 109, 84, bits(0.0f), bits(0.0f), bits(9.0f / 512),
                            bits(24.0f / 512), kFirstPageTex0});
  expect_pen_colour_and_fade(0);
  // The cursor moves by the width rounded up to even, 9 to 10. Two 4-bit texels share a byte, so
  // the next glyph starts on a whole byte.
  EXPECT_EQ(list_word(GlyphList::kPackX), 10u);
  EXPECT_EQ(list_word(GlyphList::kPackY), 0u);
  EXPECT_EQ(list_word(GlyphList::kRowHeight), 24u);
  // The pen itself does not move.
  EXPECT_EQ(ram().load32(pen() + FontPen::kX), 100u);
}

TEST_F(GlyphListRoutinesTest, PackingWrapsWhenTheCursorReachesThePageWidthMinusTheSize) {
  struct Case {
    std::size_t glyph;
    std::uint32_t width;
    // The glyph whose advance takes the cursor to 488 or more.
    std::uint32_t last_in_row;
  };
  // The limit is 512 - 24 = 488. At 8 wide, 61 glyphs reach exactly 488; at 9 wide each advance is
  // 10, so 48 glyphs reach 480 and the 49th takes the cursor to 490.
  for (const Case& c : {Case{1, 8, 61}, Case{0, 9, 49}}) {
    SCOPED_TRACE(c.width);
    // Clears the list, so the second case packs from the page's corner again and its placements
    // answer indices from 0.
    nested(0x168968, list());
    // One more glyph than the row holds: the extra one is the first of the next row.
    for (std::uint32_t i = 0; i < c.last_in_row + 1; ++i) {
      ASSERT_EQ(nested(kPlace, list(), font_.entry(0, c.glyph)), i);
    }
    const std::uint32_t advance = (c.width + 1) & ~1u;
    // Where the row's last glyph starts, one advance before the cursor's final position: 8 * 60
    // and 10 * 48 both give 480.
    const std::uint32_t last_x = advance * (c.last_in_row - 1);
    const Placed last = placed(c.last_in_row - 1);
    EXPECT_EQ(last.u0, bits(static_cast<float>(last_x) / 512));
    EXPECT_EQ(last.v0, bits(0.0f));
    // The next glyph starts the next row, one size lower.
    const Placed next = placed(c.last_in_row);
    EXPECT_EQ(next.u0, bits(0.0f));
    EXPECT_EQ(next.v0, bits(24.0f / 512));
    EXPECT_EQ(next.v1, bits(48.0f / 512));
    EXPECT_EQ(list_word(GlyphList::kPackX), advance);
    EXPECT_EQ(list_word(GlyphList::kPackY), 24u);
  }
}

TEST_F(GlyphListRoutinesTest, TheTextureRegisterOfAPage) {
  constexpr std::uint32_t kList = 0x251000;
  struct Case {
    std::uint32_t width, height, base;
    std::uint64_t expected;
  };
  // The buffer width is the page width / 64 rounded down, so 500 gives 7. It has six bits, so 4096
  // / 64 = 64 wraps to 0. The base keeps 14 bits, which turns 0x1C680 into 0x0680.
  const Case cases[] = {
      {512, 512, 0x1680, kFirstPageTex0},
      {256, 256, 0x1680, page_tex0(0x1680, 4, 8, 8)},
      {128, 1024, 0x1C680, page_tex0(0x0680, 2, 7, 10)},
      // Not a power of two from 128 to 1024: exponent 0.
      {500, 64, 0, page_tex0(0, 7, 0, 0)},
      {4096, 2048, 0, page_tex0(0, 0, 0, 0)},
      {0, 0, 0, page_tex0(0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    ram().store32(kList + GlyphList::kPageWidth, c.width);
    ram().store32(kList + GlyphList::kPageHeight, c.height);
    ram().store32(kList + GlyphList::kTextureBase, c.base);
    EXPECT_EQ(nested(kTextureRegister, kList), c.expected);
  }
}

TEST_F(GlyphListRoutinesTest, ALineIsThreePiecesHalfThePenSizeBelowIt) {
  using fixtures::kLineInnerLeftUValue;
  using fixtures::kLineInnerRightUValue;
  using fixtures::kLineOuterLeftUValue;
  using fixtures::kLineOuterRightUValue;
  place_pen(100, 50);
  const std::uint32_t v0 = fixtures::kLineTopVValue;
  const std::uint32_t v1 = fixtures::kLineBottomVValue;
  const std::uint64_t tex0 = fixtures::kLineTextureTex0;
  struct Case {
    std::uint32_t length;
    Placed pieces[3];
  };
  // The pen's size is 24, so the line's top is 50 + 12 = 62, and it is 8 high. Both ends are 3
  // wide: a length of 20 leaves 14 for the middle, from 103 to 117, and a length of 4 puts the
  // right end at 101, left of where the middle starts.
  const Case cases[] = {
      {20,
       {{100, 62, 103, 70, kLineOuterLeftUValue, v0, kLineInnerLeftUValue, v1, tex0},
        {103, 62, 117, 70, kLineInnerLeftUValue, v0, kLineInnerRightUValue, v1, tex0},
        {117, 62, 120, 70, kLineInnerRightUValue, v0, kLineOuterRightUValue, v1, tex0}}},
      // Shorter than its two ends: the middle piece runs backwards.
      {4,
       {{100, 62, 103, 70, kLineOuterLeftUValue, v0, kLineInnerLeftUValue, v1, tex0},
        {103, 62, 101, 70, kLineInnerLeftUValue, v0, kLineInnerRightUValue, v1, tex0},
        {101, 62, 104, 70, kLineInnerRightUValue, v0, kLineOuterRightUValue, v1, tex0}}},
  };
  std::uint32_t first = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // The answer is the index of the left piece's record, 0 and then 3, since each line takes
    // three records in a row.
    EXPECT_EQ(nested(kLinePieces, list(), c.length), first);
    for (std::uint32_t piece = 0; piece < 3; ++piece) {
      SCOPED_TRACE(piece);
      expect_placed(placed(first + piece), c.pieces[piece]);
      expect_pen_colour_and_fade(first + piece);
    }
    first += 3;
  }
  // The line's entry answers its length and leaves the pen and the packing cursor alone.
  EXPECT_EQ(nested(kAddLine, list(), 20), 20u);
  // Three lines have been added by now, two through kLinePieces and one through kAddLine, at three
  // records each.
  EXPECT_EQ(ram().load32(font_.pools[0] + GlyphPool::kUsed), 9u);
  EXPECT_EQ(ram().load32(pen() + FontPen::kX), 100u);
  EXPECT_EQ(list_word(GlyphList::kPackX), 0u);
}

TEST_F(GlyphListRoutinesTest, ASymbolIsOneCellOfTheSheetAtThePen) {
  place_pen(10, 20);
  const std::uint32_t symbols[] = {5, 22, 0};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::uint32_t n = symbols[i];
    SCOPED_TRACE(n);
    // The answer is the advance of 32, not a record index. The cell stays 32 x 32 although the
    // pen's size is 24.
    EXPECT_EQ(nested(kAddSymbol, list(), n), 32u);
    const float u = fixtures::symbol_corner_u(n);
    const float v = fixtures::symbol_corner_v(n);
    expect_placed(placed(i), {10, 20, 42, 52, bits(u / 256), bits(v / 256), bits((u + 32) / 256),
                              bits((v + 32) / 256), fixtures::kSymbolTextureTex0});
    expect_pen_colour_and_fade(i);
  }
  // The routine at 0x169218 answers the record's index instead of the advance: 3, after the three
  // symbols above. Symbols are drawn from their own sheet, so the page's packing cursor stays at
  // 0.
  EXPECT_EQ(nested(0x169218, list(), 1), 3u);
  EXPECT_EQ(list_word(GlyphList::kPackX), 0u);
}

TEST_F(GlyphListRoutinesTest, ACharacterIsLookedUpDrawnAndPlaced) {
  // Starts away from the page's corner, so that both packing coordinates show up in the bitmap
  // address and in the texture corners.
  ram().store32(list() + GlyphList::kPackX, 10);
  ram().store32(list() + GlyphList::kPackY, 24);
  ram().store32(kDrawAnswer, font_.entry(0, 0));

  // The bitmap goes to the page's byte at the packing position; the code's upper half is dropped
  // for the lookup.
  const GuestContext after = font_.call(kAddCharacter, {{kA0, list()}, {kA1, 0x1824F}});
  // The answer is the glyph's true width of 9, not the even advance of 10 used for packing.
  EXPECT_EQ(after.w(kV0), 9u);
  const std::uint32_t pixels = list_word(GlyphList::kPixels);
  const std::vector<std::uint32_t> seen = {
      ram().load32(kDrawSeen), ram().load32(kDrawSeen + 4), ram().load32(kDrawSeen + 8),
      ram().load32(kDrawSeen + 12), ram().load32(kDrawSeen + 16)};
  // The bitmap address is the texel index halved, as two texels share a byte: (512 * 24 + 10) / 2
  // = 6149 bytes into the page. The 24 is the pen's size and the 256 is the length of a 512 texel
  // row in bytes.
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0x824F, 0, 24, pixels + (512 * 24 + 10) / 2, 256}));
  expect_placed(placed(0), {100, 60, 109, 84, bits(10.0f / 512), bits(24.0f / 512),
                            bits(19.0f / 512), bits(48.0f / 512), kFirstPageTex0});

  // The full-width space adds nothing and answers the pen's size, without a lookup.
  const font_testing::ImageSnapshot before(ram());
  EXPECT_EQ(font_.call(kAddCharacter, {{kA0, list()}, {kA1, 0x8140}}).w(kV0), 24u);
  EXPECT_EQ(font_.call(kLookUp, {{kA0, list()}, {kA1, 0x8140}}).w(kV0), 0u);
  EXPECT_TRUE(before.matches(ram()));
  EXPECT_EQ(ram().load32(kDrawSeen + 20), 1u);
}

// Checks the synthetic font itself: its entries and payload bytes in guest memory must match the
// descriptions that the other tests take their expected values from.
TEST(SyntheticFontObject, HoldsEveryGlyphAsDescribed) {
  SyntheticFontObject font;
  GuestRam& ram = font.ram();
  bool pending_last_pixel = false;
  bool past_the_width = false;
  bool no_width = false;
  const auto& groups = SyntheticFontObject::groups();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t i = 0; i < groups[g].glyphs.size(); ++i) {
      const fixtures::SyntheticGlyph& glyph = groups[g].glyphs[i];
      SCOPED_TRACE(glyph.code);
      const std::uint32_t entry = font.entry(g, i);
      EXPECT_EQ(ram.load32(entry + FontGlyphEntry::kCode), glyph.code);
      EXPECT_EQ(ram.load8(entry + FontGlyphEntry::kWidth), glyph.width);
      EXPECT_EQ(ram.load8(entry + FontGlyphEntry::kTop), glyph.top);
      EXPECT_EQ(ram.load8(entry + FontGlyphEntry::kRows), glyph.rows);
      const std::uint32_t payload = ram.load32(entry + FontGlyphEntry::kPayload);
      const std::vector<std::uint8_t> bytes = glyph.payload();
      for (std::uint32_t b = 0; b < bytes.size(); ++b) {
        ASSERT_EQ(ram.load8(payload + b), bytes[b]) << b;
      }
      const std::size_t pixels = glyph.pixels(0).size();
      // A decoded row may run past the glyph's width but must not fall short of it.
      EXPECT_GE(pixels, glyph.width);
      pending_last_pixel |= glyph.width % 2 == 1 && pixels == glyph.width;
      past_the_width |= pixels > glyph.width;
      no_width |= glyph.width == 0 && glyph.rows > 0;
    }
  }
  // The font must keep at least one glyph of each awkward shape: an odd width whose first row ends
  // exactly at it, a row longer than the width, and rows with no width. A change to the font that
  // drops one of them fails here.
  EXPECT_TRUE(pending_last_pixel && past_the_width && no_width);
  EXPECT_EQ(ram.load32(font.lists[1] + GlyphList::kPageWidth), 256u);
  EXPECT_EQ(ram.load32(font.pens[1] + FontPen::kSize), SyntheticFontObject::kSecondSize);
}

TEST(FontGameData, LiesAtTheSamePlacesInAGuestImageAndInAnExecutable) {
  using fixtures::ExecutableData;
  constexpr std::uint32_t kImageSize = 0x140000;
  GuestRam ram;
  fixtures::write_font_game_data(ram);
  std::vector<std::uint8_t> executable(kImageSize);
  fixtures::write_font_game_data(executable);
  // The distance between a guest address and its offset in the executable file. Subtracting it
  // from a guest address gives the file offset, as done for the fallback glyph below.
  const std::uint32_t shift =
      ExecutableData::kExecutableLoadAddress - ExecutableData::kExecutableFileOffset;
  // Compares the whole loaded range and not just the written places, so a value put at the wrong
  // offset in one of the two images shows as well.
  EXPECT_TRUE(std::equal(executable.begin() + ExecutableData::kExecutableFileOffset,
                         executable.end(),
                         ram.bytes().begin() + ExecutableData::kExecutableLoadAddress));
  EXPECT_EQ(ram.load32(GlyphRecord::kFullAlphaWord), fixtures::kFullAlphaValue);
  EXPECT_EQ(ram.load32(FontPen::kSecondPenClass + FontPen::kColourSlot), FontPen::kCopyColour);
  EXPECT_EQ(executable[FontGlyphEntry::kFallback - shift + FontGlyphEntry::kWidth],
            fixtures::kFallbackWidth);

  // This image ends too early for the symbol texture's TEX0. The writer must refuse it, and its
  // message names the place that did not fit.
  std::vector<std::uint8_t> short_image(0x13B400);
  EXPECT_EQ(fixtures::message_of([&] { fixtures::write_font_game_data(short_image); }),
            "Executable data place outside the executable image: symbol texture TEX0");
}

}  // namespace
}  // namespace hq7
