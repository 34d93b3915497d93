#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "fixtures/synthetic_font_object.h"
#include "guest/ee_float.h"
#include "guest/font_records.h"
#include "text/font_testing.h"
#include "translated/menu/menu_module.h"
#include "translated/text/text_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::RecordingStandIns;
using fixtures::SyntheticFontObject;
using fixtures::SyntheticGlyph;

constexpr std::uint32_t kLineBreak = 0x16B200;
constexpr std::uint32_t kInsertMain = 0x16B498;
constexpr std::uint32_t kInsertRuby = 0x16B608;
constexpr std::uint32_t kCharacterWidth = 0x16B910;
constexpr std::uint32_t kLineCounter = 0x16BAB0;
constexpr std::uint32_t kPushWord = 0x16BBE0;
constexpr std::uint32_t kPopWord = 0x16BC58;
constexpr std::uint32_t kGlyphEntry = 0x16BE70;
constexpr std::uint32_t kDefaultSize = 0x16BF88;
constexpr std::uint32_t kDrawGlyph = 0x16BFA8;
constexpr std::uint32_t kAddCharacter = 0x169A48;
constexpr std::uint32_t kMayNotEndLine = 0x16AF68;
constexpr std::uint32_t kMayNotBeginLine = 0x16AFA8;
constexpr std::uint32_t kNewLine = 0x16A998;

// Free guest memory below the font: the arguments and the images the tests draw.
constexpr std::uint32_t kScratch = 0x1480000;

// A lookup that misses writes the rows it was asked for into the shared fallback entry, so this
// byte shows what the latest miss stored.
std::uint32_t fallback_rows(GuestRam& ram) {
  return ram.load8(FontGlyphEntry::kFallback + FontGlyphEntry::kRows);
}

// ---- glyph lookup --------------------------------------------------------------------------

TEST(GlyphLookup, FindsEveryGlyphInItsGroupAndFallsBackWithTheRowsAsked) {
  SyntheticFontObject font;
  const auto& groups = SyntheticFontObject::groups();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t i = 0; i < groups[g].glyphs.size(); ++i) {
      SCOPED_TRACE(groups[g].glyphs[i].code);
      // The lookup answers the guest address of the glyph's entry, so comparing it with the
      // fixture's address for group g and glyph i tells apart glyphs that look alike.
      const GuestContext after = font.call(
          kGlyphEntry,
          {{kA0, groups[g].glyphs[i].code}, {kA1, groups[g].kind}, {kA2, groups[g].size}});
      EXPECT_EQ(after.w(kV0), font.entry(g, i));
    }
  }

  struct Miss {
    const char* name;
    std::uint32_t code, kind, size;
    std::uint32_t rows;  // byte +6 of the fallback entry afterwards
  };
  // The rows stored are the size asked for, held to 24 at most: 10 stays 10 and 30 becomes 24. The
  // limit treats the size as signed, so 0xFFFFFFFF is -1, passes under 24 and leaves its low byte
  // 0xFF.
  const Miss misses[] = {
      {"one-entry group, another code", 0x8261, 2, 16, 16},
      {"one-entry group, the code below", 0x825F, 2, 16, 16},
      {"between two neighbours", 0x8253, 0, 24, 24},
      {"below the first entry", 0x8240, 0, 24, 24},
      {"above the last entry", 0x8290, 0, 24, 24},
      {"the code's upper half compared too", 0x1824F, 0, 24, 24},
      {"no group of the size, above 24", 0x824F, 0, 30, 24},
      {"no group of the kind", 0x824F, 7, 10, 10},
      {"a negative size", 0x824F, 0, 0xFFFFFFFF, 0xFF},
  };
  for (const Miss& miss : misses) {
    SCOPED_TRACE(miss.name);
    // A value that none of the cases expects, so a lookup that stores nothing cannot pass on the
    // byte left by the case before.
    font.ram().store8(FontGlyphEntry::kFallback + FontGlyphEntry::kRows, 0x5A);
    const GuestContext after =
        font.call(kGlyphEntry, {{kA0, miss.code}, {kA1, miss.kind}, {kA2, miss.size}});
    EXPECT_EQ(after.w(kV0), FontGlyphEntry::kFallback);
    EXPECT_EQ(fallback_rows(font.ram()), miss.rows);
  }
}

TEST(GlyphLookup, DefaultSizeAndWidthComeFromTheFontAndTheFirstPen) {
  SyntheticFontObject font;
  EXPECT_EQ(font.call(kDefaultSize, {}).w(kV0), SyntheticFontObject::kDefaultSize);
  // The first pen: kind 0, size 24.
  EXPECT_EQ(font.call(kCharacterWidth, {{kA0, font.font}, {kA1, 0x8260}}).w(kV0), 17u);
  // The code stays 0x8260 while the pen's kind and size change, so the move from 17 to 14 shows
  // that the width is looked up through the pen's current fields.
  font.ram().store32(font.pens[0] + FontPen::kKind, 2);
  font.ram().store32(font.pens[0] + FontPen::kSize, 16);
  EXPECT_EQ(font.call(kCharacterWidth, {{kA0, font.font}, {kA1, 0x8260}}).w(kV0), 14u);
  font.ram().store32(font.font + FontObject::kLineCounter, 7);
  EXPECT_EQ(font.call(kLineCounter, {{kA0, font.font}}).w(kV0), 7u);
}

// ---- glyph bitmaps -------------------------------------------------------------------------

// The image the decoder must leave: max(size, top + rows) rows `stride` apart; the blank rows
// (width + 1) / 2 zero bytes, each bitmap row its pixels two to a byte, left pixel low. Bytes
// not written keep `untouched`.
std::vector<std::uint8_t> expected_image(const SyntheticGlyph& glyph, std::uint32_t size,
                                         std::uint32_t stride, std::uint32_t rows,
                                         std::uint8_t untouched) {
  std::vector<std::uint8_t> image(stride * rows, untouched);
  // Two pixels share a byte and an odd width rounds up: a width of 9 blanks 5 bytes, a width of 0
  // blanks none.
  const std::uint32_t blank_bytes = (glyph.width + 1u) / 2;
  // A bitmap that ends below the size is drawn in full: with a size of 24, top 2 and 24 rows, 26
  // rows are written.
  const std::uint32_t drawn = std::max<std::uint32_t>(size, glyph.top + glyph.rows);
  for (std::uint32_t y = 0; y < drawn; ++y) {
    std::uint8_t* row = image.data() + stride * y;
    if (y < glyph.top || y >= glyph.top + glyph.rows) {
      std::fill(row, row + blank_bytes, 0);
      continue;
    }
    const std::vector<std::uint8_t> pixels = glyph.pixels(y - glyph.top);
    for (std::size_t i = 0; i < pixels.size(); i += 2) {
      // With an odd number of pixels the last byte has no right pixel and its high half stays 0:
      // pixels 1, 2, 3 give the bytes 0x21 and 0x03.
      const std::uint8_t right = i + 1 < pixels.size() ? pixels[i + 1] : 0;
      row[i / 2] = static_cast<std::uint8_t>(pixels[i] | right << 4);
    }
  }
  return image;
}

// The font's glyphs cover a pending last pixel, a run past the width, width 0, bitmaps taller
// than the size and bitmaps that leave padding rows below them.
TEST(GlyphBitmap, EveryPayloadIsDecodedByteForByteWithItsBlankRows) {
  SyntheticFontObject font;
  constexpr std::uint32_t kStride = 16;
  constexpr std::uint8_t kUntouched = 0xEE;
  const auto& groups = SyntheticFontObject::groups();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t i = 0; i < groups[g].glyphs.size(); ++i) {
      const SyntheticGlyph& glyph = groups[g].glyphs[i];
      const std::uint32_t size = groups[g].size;
      SCOPED_TRACE(glyph.code);
      // One row more than the decoder should write, so that a row too many overwrites the
      // untouched filler and shows in the comparison.
      const std::uint32_t rows = std::max<std::uint32_t>(size, glyph.top + glyph.rows) + 1;
      for (std::uint32_t b = 0; b < kStride * rows; ++b)
        font.ram().store8(kScratch + b, kUntouched);
      // Only the code's low 16 bits are looked up.
      const GuestContext after = font.call(kDrawGlyph, {{kA0, 0x30000u | glyph.code},
                                                        {kA1, groups[g].kind},
                                                        {kA2, size},
                                                        {kA3, kScratch},
                                                        {kT0, kStride}});
      // Drawing answers the entry it looked up, although the code was passed with bits set above
      // its low 16.
      EXPECT_EQ(after.w(kV0), font.entry(g, i));
      std::vector<std::uint8_t> image(kStride * rows);
      for (std::uint32_t b = 0; b < image.size(); ++b) image[b] = font.ram().load8(kScratch + b);
      EXPECT_EQ(image, expected_image(glyph, size, kStride, rows, kUntouched));
    }
  }
}

// The decoder keeps its state in guest registers: a run stopped by the branch budget at any of
// its loop heads, resumed there with the budget restored, draws what a straight run draws.
TEST(GlyphBitmap, ResumesAtEveryLoopHeadWithItsStateInRegisters) {
  SyntheticFontObject font;
  constexpr std::uint32_t kStride = 16;
  const std::vector<std::pair<int, std::uint32_t>> registers = {
      {kA0, 0x824F}, {kA1, 0}, {kA2, 24}, {kA3, kScratch}, {kT0, kStride}};
  const auto image = [&] {
    // The image covers 25 rows of 16 bytes, one row more than the size of 24.
    std::vector<std::uint8_t> bytes(kStride * 25);
    for (std::uint32_t b = 0; b < bytes.size(); ++b) bytes[b] = font.ram().load8(kScratch + b);
    return bytes;
  };
  const auto clear = [&] {
    // The filler is put back before each run, so pixels left by an earlier run cannot hide a row
    // that the resumed run missed.
    for (std::uint32_t b = 0; b < kStride * 25; ++b) font.ram().store8(kScratch + b, 0xEE);
  };
  // Each run gets a new context with its own registers and budget but draws into the same guest
  // memory, which is why the image is read through the font rather than through the run.
  const auto run = [&](std::uint32_t budget) {
    auto hand = std::make_unique<fixtures::HandRun>(
        font.machine, GuestStackWindow{kScratchpadBase, kScratchpadStackTop}, true);
    hand->memory.branch_budget = budget;
    for (const auto& [reg, value] : registers) hand->context.set_w(reg, value);
    return hand;
  };
  clear();
  const auto straight = run(kDefaultBranchBudget);
  straight->call(kDrawGlyph, SyntheticFontObject::kCallerSite);
  const std::vector<std::uint8_t> expected = image();
  // The budget counts down, so the difference is what a straight run spends. Any smaller starting
  // budget must run out before the end, which is what bounds the loop below.
  const std::uint32_t charges = kDefaultBranchBudget - straight->memory.branch_budget;

  std::set<std::uint32_t> heads;
  for (std::uint32_t budget = 0; budget < charges; ++budget) {
    SCOPED_TRACE(budget);
    clear();
    const auto stopped = run(budget);
    const std::string message =
        message_of([&] { stopped->call(kDrawGlyph, SyntheticFontObject::kCallerSite); });
    const std::string prefix = "EE branch budget exhausted at 0x";
    // The search from position 0 makes this a test for the start of the message; what follows the
    // prefix is the hexadecimal address at which the run stopped.
    ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
    const auto head =
        static_cast<std::uint32_t>(std::stoul(message.substr(prefix.size()), nullptr, 16));
    heads.insert(head);
    // The registers are left as the stop found them and just the budget is refilled, so the second
    // half has nothing else to continue from.
    stopped->memory.branch_budget = kDefaultBranchBudget;
    stopped->run_translation(kDrawGlyph, head);
    // The return address is 8 past the call site: the call instruction and its delay slot are 4
    // bytes each.
    EXPECT_EQ(stopped->context.pc, SyntheticFontObject::kCallerSite + 8);
    EXPECT_EQ(stopped->context.w(kV0), font.entry(0, 0));
    EXPECT_EQ(image(), expected);
  }
  // Collected over all budgets, the stops must be exactly these addresses: a loop head that is
  // never charged and a charge at some other place both fail here.
  EXPECT_EQ(heads, (std::set<std::uint32_t>{0x16BFF8, 0x16C004, 0x16C03C, 0x16C058, 0x16C094,
                                            0x16C0C0, 0x16C10C, 0x16C118}));
}

// ---- the atlas page ------------------------------------------------------------------------

class AtlasPageTest : public testing::Test {
 protected:
  // Packs at row `pack_y` of the first list's 512 x 512 page and adds `code` under the first pen
  // (kind 0, size 24). Nothing may change when the glyph is refused: the refusal comes before any
  // store, with no transaction to roll back.
  std::string add_at_row(std::uint32_t pack_y, std::uint32_t code) {
    // Packing starts at the left edge, so the row alone decides whether the glyph fits.
    ram().store32(font_.lists[0] + GlyphList::kPackX, 0);
    ram().store32(font_.lists[0] + GlyphList::kPackY, pack_y);
    const font_testing::ImageSnapshot before(ram());
    const std::string message = message_of([&] {
      font_.call(kAddCharacter, {{kA0, font_.lists[0]}, {kA1, code}});
    });
    // An empty message means the glyph was accepted, and then memory is expected to change.
    if (!message.empty()) {
      EXPECT_TRUE(before.matches(ram()));
    }
    return message;
  }
  GuestRam& ram() { return font_.ram(); }

  SyntheticFontObject font_;
};

TEST_F(AtlasPageTest, AGlyphReachingPastThePageIsRefusedBeforeItIsDrawn) {
  // A 24-row glyph in the page's last 24 rows fits.
  EXPECT_EQ(add_at_row(488, 0x8250), "");
  // The accepted glyph really took an entry of the first pool, so the empty message above does not
  // merely stand for a call that did nothing.
  EXPECT_EQ(ram().load32(font_.pools[0] + GlyphPool::kUsed), 1u);

  struct Case {
    const char* name;
    std::uint32_t pack_y, code;
  };
  // The page ends at row 512 and the larger of the size and the bitmap's extent counts: 489 + 24
  // is 513, 488 + 26 is 514, and 500 + 24 is 524 even though that glyph's own bitmap is shorter.
  const Case cases[] = {
      {"the pen's 24 rows one row past the page", 489, 0x8250},
      {"a bitmap of 26 rows under a size of 24", 488, 0x8260},
      {"a short glyph padded to the size", 500, 0x8251},
  };
  // The pack position is set again for each case, and a refusal leaves memory alone, so the cases
  // do not depend on one another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(add_at_row(c.pack_y, c.code), "168D08 glyph atlas page is full");
  }
}

// ---- word stacks ---------------------------------------------------------------------------

class WordStackTest : public testing::Test {
 protected:
  static constexpr std::uint32_t kStack = kScratch;
  // The items lie apart from the stack's own record, which reaches them through its items pointer.
  static constexpr std::uint32_t kItems = kScratch + 0x20;

  WordStackTest() {
    // Room for two words. The count is not written here; the push test relies on it starting at 0
    // in fresh guest memory.
    ram().store32(kStack + WordStack::kCapacity, 2);
    ram().store32(kStack + WordStack::kItems, kItems);
  }
  GuestRam& ram() { return font_.ram(); }
  std::uint32_t count() { return ram().load32(kStack + WordStack::kCount); }

  SyntheticFontObject font_;
};

// Two pushes fill the stack exactly, so the second one also shows that a push is accepted while
// the count is still one below the capacity.
TEST_F(WordStackTest, PushesAndPopsInOrder) {
  font_.call(kPushWord, {{kA0, kStack}, {kA1, 0x11}});
  font_.call(kPushWord, {{kA0, kStack}, {kA1, 0x22}});
  EXPECT_EQ(count(), 2u);
  EXPECT_EQ(ram().load32(kItems), 0x11u);
  EXPECT_EQ(ram().load32(kItems + 4), 0x22u);
  EXPECT_EQ(font_.call(kPopWord, {{kA0, kStack}}).w(kV0), 0x22u);
  EXPECT_EQ(font_.call(kPopWord, {{kA0, kStack}}).w(kV0), 0x11u);
  EXPECT_EQ(count(), 0u);
}

// The routine at 0x16FA50 is not in the function table here, so reaching the diagnostic ends the
// call with an error that names the call site. That site tells the push's check at 0x16BC0C from
// the pop's at 0x16BC7C.
TEST_F(WordStackTest, AFullPushAndAnEmptyPopStopAtTheGameDiagnosticBeforeAnyStore) {
  struct Case {
    const char* name;
    std::uint32_t routine, count;
    const char* message;
  };
  // Counts outside the valid range are refused like the boundary ones: 5 exceeds the capacity of
  // 2, and 0xFFFFFFFF is taken as -1, below an empty stack.
  const Case cases[] = {
      {"push onto a full stack", kPushWord, 2,
       "Unrecovered source function 0x0016fa50 (VM call 0x16bc0c -> 0x16fa50)"},
      {"push past the capacity", kPushWord, 5,
       "Unrecovered source function 0x0016fa50 (VM call 0x16bc0c -> 0x16fa50)"},
      {"pop from an empty stack", kPopWord, 0,
       "Unrecovered source function 0x0016fa50 (VM call 0x16bc7c -> 0x16fa50)"},
      {"pop below 0", kPopWord, 0xFFFFFFFF,
       "Unrecovered source function 0x0016fa50 (VM call 0x16bc7c -> 0x16fa50)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ram().store32(kStack + WordStack::kCount, c.count);
    // Taken after the count is set, so the test's own store is not counted as a change.
    const font_testing::ImageSnapshot before(ram());
    EXPECT_EQ(message_of([&] { font_.call(c.routine, {{kA0, kStack}, {kA1, 0x33}}); }), c.message);
    EXPECT_TRUE(before.matches(ram()));
  }
}

TEST_F(WordStackTest, TheDiagnosticsAreCalledWithTheGameMessages) {
  RecordingStandIns stand_ins(ram());
  stand_ins.add(font_.table(), 0x16FA50);
  stand_ins.add(font_.table(), 0x16FAB0);
  ram().store32(kStack + WordStack::kCount, 2);
  font_.call(kPushWord, {{kA0, kStack}, {kA1, 0x33}});
  EXPECT_EQ(count(), 2u);
  // The third word would land at index 2, which is 8 bytes into the items.
  EXPECT_EQ(ram().load32(kItems + 8), 0u);
  ram().store32(kStack + WordStack::kCount, 0);
  EXPECT_EQ(font_.call(kPopWord, {{kA0, kStack}}).w(kV0), 0u);
  EXPECT_EQ(count(), 0u);
  const std::vector<fixtures::StandInCall> calls = stand_ins.calls();
  // Each refusal reports twice, first to 0x16FA50 and then to 0x16FAB0. Calls 0 and 1 belong to
  // the push, calls 2 and 3 to the pop.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(std::vector<std::uint32_t>({calls[0].a0, calls[0].a1, calls[1].a0, calls[1].a1}),
            std::vector<std::uint32_t>({0x22DD80, 87, 0x22DD90, 2}));
  // The second argument of the pop's last call is left out of the comparison.
  EXPECT_EQ(std::vector<std::uint32_t>({calls[2].a0, calls[2].a1, calls[3].a0}),
            std::vector<std::uint32_t>({0x22DD80, 104, 0x22DDA8}));
}

// ---- the line-break decision ---------------------------------------------------------------

// The class tests answer from their scripts; the new line is a stand-in. The characters 0x8250,
// 0x8251 and 0x824F of kind 0 size 24 are 8, 5 and 9 wide.
class LineBreakTest : public testing::Test {
 protected:
  // The routine takes parallel arrays, one entry per character: the codes are halfwords, the
  // flags, extra widths, kinds and sizes are words.
  static constexpr std::uint32_t kCodes = kScratch;
  static constexpr std::uint32_t kFlags = kScratch + 0x10;
  static constexpr std::uint32_t kExtras = kScratch + 0x20;
  static constexpr std::uint32_t kKinds = kScratch + 0x30;
  static constexpr std::uint32_t kSizes = kScratch + 0x40;

  LineBreakTest() : stand_ins_(font_.ram()) {
    register_guest_c_library(font_.table());
    // Nothing but these three is replaced, so the widths are still measured by the real lookup on
    // the synthetic font.
    stand_ins_.add(font_.table(), kMayNotBeginLine);
    stand_ins_.add(font_.table(), kMayNotEndLine);
    stand_ins_.add(font_.table(), kNewLine);
  }

  SyntheticFontObject font_;
  RecordingStandIns stand_ins_;
};

constexpr std::uint16_t kC8 = 0x8250;
constexpr std::uint16_t kC5 = 0x8251;
constexpr std::uint16_t kC9 = 0x824F;
// It is not measured from the font; its width is the pen size, 24 here.
constexpr std::uint16_t kSpace = 0x8140;

// One decision against the limit 200 for the characters kC8, kC5 and kC9 (or `first` and its
// extra width in place of kC8). Flags and class answers are digits, the answers in call order;
// `tests` lists the class tests made, in order: F (may not begin) or G (may not end) and the
// character's index.
struct LineBreakCase {
  const char* name;
  // A supplied count of 0 or less leaves just the pen's own position to judge, and a count above 3
  // is treated as 3.
  std::int32_t pen_x, supplied;
  const char* flags;
  // One answer per call, not per character. The same character can be asked twice, as in F2F1F2G0,
  // where the first and third digits both belong to character 2.
  const char* may_not_begin;
  const char* may_not_end;
  const char* tests;
  bool new_line;
  std::uint16_t first = kC8;
  std::int32_t extra = 0;
};

// An empty text gives an empty script, for the cases in which that class test must not be called.
std::vector<std::int32_t> digits(const char* text) {
  std::vector<std::int32_t> values;
  for (; *text != 0; ++text) values.push_back(*text - '0');
  return values;
}

// A class answer of 1 bars a character only if its flag is 1 too, yet the class is asked whatever
// the flag. Second character overflowing: if it may begin a line, or the first is barred as well,
// G0 decides and a barred end breaks the line; if the second is barred and the first is free, the
// line breaks at once. Third overflowing: it stays if it may begin a line; if not, the second and
// perhaps the first are asked, then the third again before G0.
TEST_F(LineBreakTest, TheTableOfBreaks) {
  // Widths add up from the pen and a sum equal to the limit of 200 still fits. From 178 all three
  // end at 200. From 180 they end at 188, 193 and 202, so the third overflows; from 190 the first
  // ends at 198 and the second at 203. From 193 the first itself ends at 201, which breaks the
  // line with no class test. The space from 175 with 2 extra ends at 201. With two supplied, 187
  // ends at 200 and the third, which would reach 209, is not counted.
  const LineBreakCase cases[] = {
      {"room for all three", 100, 3, "111", "1", "1", "", false},
      {"none supplied, the pen inside", 200, 0, "111", "", "", "", false},
      {"none supplied, the pen past", 201, -1, "111", "", "", "", true},
      {"the first fits exactly", 192, 1, "000", "", "", "", false},
      {"one unit more", 193, 1, "000", "", "", "", true},
      {"its extra width counts", 191, 1, "000", "", "", "", false, kC8, 1},
      {"the full-width space is the pen size", 176, 1, "000", "", "", "", false, kSpace},
      {"the space and its extra width", 175, 1, "000", "", "", "", true, kSpace, 2},
      {"a first that may not begin still moves", 193, 3, "111", "1", "1", "", true},
      {"seven supplied as three", 180, 7, "111", "0", "", "F2", false},
      {"two supplied: the third is never measured", 187, 2, "111", "", "", "", false},
      // The second character overflows.
      {"second barred, first free", 190, 3, "111", "10", "", "F1F0", true},
      {"second and first barred, first may end", 190, 3, "111", "11", "0", "F1F0G0", false},
      {"second and first barred, may not end", 190, 3, "111", "11", "1", "F1F0G0", true},
      {"second barred, first barred without its flag", 190, 3, "011", "11", "", "F1F0", true},
      {"second free, first may not end", 190, 3, "111", "0", "1", "F1G0", true},
      {"second barred without its flag, first may end", 190, 3, "101", "1", "0", "F1G0", false},
      {"first may not end without its flag", 190, 3, "011", "0", "1", "F1G0", false},
      // The third character overflows.
      {"third free", 180, 3, "111", "0", "", "F2", false},
      {"third barred without its flag", 180, 3, "110", "1", "", "F2", false},
      {"third and second barred, first free", 180, 3, "111", "110", "", "F2F1F0", true},
      {"third barred, second free, first may not end", 180, 3, "111", "101", "1", "F2F1F2G0", true},
      {"third barred, second free, first may end", 180, 3, "111", "101", "0", "F2F1F2G0", false},
      {"all three barred, first may not end", 180, 3, "111", "1111", "1", "F2F1F0F2G0", true},
      {"the third exactly at the limit", 178, 3, "111", "1", "1", "", false},
  };
  GuestRam& ram = font_.ram();
  for (const LineBreakCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint16_t codes[3] = {c.first, kC5, kC9};
    for (std::uint32_t i = 0; i < 3; ++i) {
      ram.store16(kCodes + 2 * i, codes[i]);
      ram.store32(kFlags + 4 * i, static_cast<std::uint32_t>(c.flags[i] - '0'));
      // The extra width applies to the first character alone, which keeps the sums for the other
      // two as the table needs them.
      ram.store32(kExtras + 4 * i, i == 0 ? static_cast<std::uint32_t>(c.extra) : 0);
      ram.store32(kKinds + 4 * i, 0);
      ram.store32(kSizes + 4 * i, SyntheticFontObject::kDefaultSize);
    }
    ram.store32(font_.pens[0] + FontPen::kX, static_cast<std::uint32_t>(c.pen_x));
    ram.store32(font_.font + FontObject::kRightLimit, 200);
    // Scripts are replaced and the log is cleared for each case, so neither unused answers nor old
    // calls carry over.
    stand_ins_.script(kMayNotBeginLine, digits(c.may_not_begin));
    stand_ins_.script(kMayNotEndLine, digits(c.may_not_end));
    stand_ins_.clear_log();
    font_.call(kLineBreak, {{kA0, font_.font},
                            {kA1, kCodes},
                            {kA2, kFlags},
                            {kA3, kExtras},
                            {kT0, kKinds},
                            {kT1, kSizes},
                            {kT2, static_cast<std::uint32_t>(c.supplied)}});
    std::string tests;
    bool new_line = false;
    for (const fixtures::StandInCall& call : stand_ins_.calls()) {
      if (call.target == kNewLine) {
        EXPECT_EQ(call.a0, font_.font);
        new_line = true;
        continue;
      }
      // The new line must be the last thing the routine does: once it is made, the decision is
      // over.
      EXPECT_FALSE(new_line) << "a class test after the new line";
      EXPECT_EQ(call.a0, font_.font);
      // The search relies on the three codes being distinct. A code that is none of them gives
      // index 3, which no expected text contains.
      const auto index = std::find(codes, codes + 3, call.a1) - codes;
      tests += (call.target == kMayNotBeginLine ? "F" : "G") + std::to_string(index);
    }
    EXPECT_EQ(tests, c.tests);
    EXPECT_EQ(new_line, c.new_line);
  }
}

TEST_F(LineBreakTest, ResumesAtItsLoopHeadWithTheWidthsInItsFrame) {
  GuestRam& ram = font_.ram();
  const std::uint16_t codes[3] = {kC8, kC5, kC9};
  // The kinds and the extra widths are not written and are read as the 0 of fresh guest memory.
  for (std::uint32_t i = 0; i < 3; ++i) {
    ram.store16(kCodes + 2 * i, codes[i]);
    ram.store32(kFlags + 4 * i, 1);
    ram.store32(kSizes + 4 * i, SyntheticFontObject::kDefaultSize);
  }
  // The third character overflows and the first may not end the line.
  ram.store32(font_.pens[0] + FontPen::kX, 180);
  ram.store32(font_.font + FontObject::kRightLimit, 200);
  const auto run = [&](std::uint32_t budget) {
    stand_ins_.script(kMayNotBeginLine, {1, 0, 1});
    stand_ins_.script(kMayNotEndLine, {1});
    stand_ins_.clear_log();
    auto hand = std::make_unique<fixtures::HandRun>(
        font_.machine, GuestStackWindow{kScratchpadBase, kScratchpadStackTop}, true);
    hand->memory.branch_budget = budget;
    for (const auto& [reg, value] : std::vector<std::pair<int, std::uint32_t>>{{kA0, font_.font},
                                                                               {kA1, kCodes},
                                                                               {kA2, kFlags},
                                                                               {kA3, kExtras},
                                                                               {kT0, kKinds},
                                                                               {kT1, kSizes},
                                                                               {kT2, 3}}) {
      hand->context.set_w(reg, value);
    }
    return hand;
  };
  const auto targets = [&] { return stand_ins_.targets(); };
  const auto straight = run(kDefaultBranchBudget);
  straight->call(kLineBreak, SyntheticFontObject::kCallerSite);
  // Copied out here because the next run clears the log.
  const std::vector<std::uint32_t> expected = targets();
  ASSERT_EQ(expected.back(), kNewLine);
  const std::uint32_t charges = kDefaultBranchBudget - straight->memory.branch_budget;
  // The fill of the widths charges in its own loops; the decision charges once per width
  // measured, at its loop head after 1, 2 and 3 of them.
  std::uint32_t resumed = 0;
  // Budgets that run out in another loop are skipped, since this test concerns the decision's own
  // head at 0x16B28C.
  for (std::uint32_t budget = 0; budget < charges; ++budget) {
    SCOPED_TRACE(budget);
    const auto stopped = run(budget);
    const std::string message =
        message_of([&] { stopped->call(kLineBreak, SyntheticFontObject::kCallerSite); });
    if (message != "EE branch budget exhausted at 0x16b28c") continue;
    ++resumed;
    stopped->memory.branch_budget = kDefaultBranchBudget;
    // Continues the same run, whose stack still holds the widths measured so far. A fresh run
    // would have none of them in its frame.
    stopped->run_translation(kLineBreak, 0x16B28C);
    EXPECT_EQ(stopped->context.pc, SyntheticFontObject::kCallerSite + 8);
    // The log spans the part before the stop and the part after it, so a class test repeated or
    // lost by the resumption changes the list.
    EXPECT_EQ(targets(), expected);
  }
  // Guards against the loop passing because every budget was skipped.
  EXPECT_EQ(resumed, 3u);
}

// ---- the glyph insertions ------------------------------------------------------------------

class GlyphInsertionTest : public testing::Test {
 protected:
  GlyphInsertionTest() {
    register_font_object_module(font_.table());
    // Both pens get a spacing of 2, which makes the spacing visible in the pen's final position.
    for (const std::uint32_t pen : font_.pens) ram().store32(pen + FontPen::kLetterSpacing, 2);
    place(0, 100, 60);
  }
  GuestRam& ram() { return font_.ram(); }
  void place(std::uint32_t pen, std::int32_t x, std::int32_t y) {
    ram().store32(font_.pens[pen] + FontPen::kX, static_cast<std::uint32_t>(x));
    ram().store32(font_.pens[pen] + FontPen::kY, static_cast<std::uint32_t>(y));
  }
  std::int32_t pen_x(std::uint32_t pen) {
    return static_cast<std::int32_t>(ram().load32(font_.pens[pen] + FontPen::kX));
  }
  std::uint32_t used(std::uint32_t list) {
    return ram().load32(font_.pools[list] + GlyphPool::kUsed);
  }
  // Records lie one after another in the list's array. The word is returned as signed for
  // coordinates; texture coordinates are cast back to their bits by the test that reads them.
  std::int32_t record_word(std::uint32_t list, std::uint32_t index, std::uint32_t field) {
    return static_cast<std::int32_t>(
        ram().load32(font_.records[list] + GlyphRecord::kSize * index + field));
  }

  SyntheticFontObject font_;
};

// The glyph is 9 wide, so it spans 100 to 109, and the spacing of 2 takes the pen to 111. The
// spacing belongs to the pen's move and not to the glyph's record.
TEST_F(GlyphInsertionTest, AnOrdinaryCharacterMovesThePenByItsAdvanceAndTheSpacing) {
  font_.call(kInsertMain, {{kA0, font_.font}, {kA1, 0x824F}});
  EXPECT_EQ(used(0), 1u);
  EXPECT_EQ(record_word(0, 0, GlyphRecord::kX0), 100);
  EXPECT_EQ(record_word(0, 0, GlyphRecord::kX1), 109);
  EXPECT_EQ(pen_x(0), 111);
}

// In kind 9 the cell is as wide as the size of 24 and the spare room is halved, rounding down: 24
// - 19 leaves 5, so 2 go before and 3 after. The middle dot does not follow this sum: it takes a
// lead of 2 and spans 20, from 102 to 122.
TEST_F(GlyphInsertionTest, FixedCellGlyphsAreCentredInTheirCell) {
  ram().store32(font_.pens[0] + FontPen::kKind, 9);
  struct Case {
    const char* name;
    std::uint32_t code;
    std::int32_t lead;  // the glyph's x0 from the pen
    std::int32_t width;
  };
  const Case cases[] = {
      {"18 in 24: 3 before and 3 after", 0x8250, 3, 18},
      {"19 in 24: 2 before and 3 after", 0x8251, 2, 19},
      {"the middle dot: 2 and 2 whatever its width", 0x8146, 2, 20},
  };
  // Every insertion adds one record to the same list, so the index moves with the cases while the
  // pen is put back to 100.
  std::uint32_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(0, 100, 60);
    font_.call(kInsertMain, {{kA0, font_.font}, {kA1, c.code}});
    ASSERT_EQ(used(0), index + 1);
    EXPECT_EQ(record_word(0, index, GlyphRecord::kX0), 100 + c.lead);
    EXPECT_EQ(record_word(0, index, GlyphRecord::kX1), 100 + c.lead + c.width);
    // No letter spacing in the cell kind.
    EXPECT_EQ(pen_x(0), 124);
    ++index;
  }
}

TEST_F(GlyphInsertionTest, TheThreeSymbolsOfTheCellKindAtTheDefaultSize) {
  using Ee = EeScalarArithmetic;
  ram().store32(font_.pens[0] + FontPen::kKind, 9);
  // The scale is read from guest memory, so the expected texture coordinates follow the data the
  // routine uses.
  const std::uint32_t scale = ram().load32(GlyphTextures::kSymbolScale);
  struct Case {
    std::uint32_t code, symbol;
  };
  std::uint32_t index = 0;
  // Pairs a character code with the index of its symbol in the corner table; the codes and indices
  // do not run in the same order.
  for (const Case& c : {Case{0x81A0, 7}, Case{0x81A2, 6}, Case{0x817E, 5}}) {
    SCOPED_TRACE(c.code);
    place(0, 100, 60);
    font_.call(kInsertMain, {{kA0, font_.font}, {kA1, c.code}});
    ASSERT_EQ(used(0), index + 1);
    EXPECT_EQ(record_word(0, index, GlyphRecord::kX0), 101);
    EXPECT_EQ(record_word(0, index, GlyphRecord::kX1), 133);
    const std::uint32_t corner =
        GlyphTextures::kSymbolCorners + GlyphTextures::kSymbolCornerSize * c.symbol;
    // The coordinates are compared as bit patterns. The product is computed with the EE's own
    // float rules, because the host's multiplication can round differently.
    EXPECT_EQ(static_cast<std::uint32_t>(record_word(0, index, GlyphRecord::kU0)),
              Ee::multiply(scale, ram().load32(corner)));
    EXPECT_EQ(static_cast<std::uint32_t>(record_word(0, index, GlyphRecord::kV0)),
              Ee::multiply(scale, ram().load32(corner + 4)));
    // 1 before, then 32, the spacing of 2 and 1 more.
    EXPECT_EQ(pen_x(0), 136);
    ++index;
  }
  // Away from the default size the same code is a cell glyph of the font: the fallback here.
  ram().store32(font_.pens[0] + FontPen::kSize, 12);
  place(0, 100, 60);
  // The loop has left index at the record this call adds. Its lower edge is 60 plus the size of
  // 12, which is 72; the symbol path would not give a glyph of the pen's size.
  font_.call(kInsertMain, {{kA0, font_.font}, {kA1, 0x81A0}});
  EXPECT_EQ(ram().load32(font_.records[0] + GlyphRecord::kSize * index + GlyphRecord::kY1), 72u);
}

TEST_F(GlyphInsertionTest, TheRubyInsertionLeavesTheRubyBoundAtTheSecondPen) {
  place(1, 300, 40);
  // The ruby insertion uses the second pen and the second list. The pen moves 13 in all, 2 of it
  // the letter spacing, and the bound is set to where the pen ends up.
  font_.call(kInsertRuby, {{kA0, font_.font}, {kA1, 0x82A0}});
  EXPECT_EQ(used(1), 1u);
  EXPECT_EQ(record_word(1, 0, GlyphRecord::kX0), 300);
  EXPECT_EQ(pen_x(1), 313);
  EXPECT_EQ(ram().load32(font_.font + FontObject::kRubyBound), 313u);
  // The first pen and its list stay.
  EXPECT_EQ(used(0), 0u);
  EXPECT_EQ(pen_x(0), 100);
}

// ---- resumption ----------------------------------------------------------------------------

// A font object whose pens share one class record of stand-in getters, a glyph entry 18 wide with
// one bitmap row, and a full word stack.
struct ResumeRecords {
  static constexpr std::uint32_t kFont = 0x300000;
  static constexpr std::uint32_t kPen = 0x300100;
  static constexpr std::uint32_t kRubyPen = 0x300200;
  static constexpr std::uint32_t kClass = 0x300400;
  static constexpr std::uint32_t kEntry = 0x300500;
  static constexpr std::uint32_t kStack = 0x300600;
  static constexpr std::uint32_t kPayload = 0x300700;

  static void write(GuestRam& ram) {
    ram.store32(kFont + FontObject::kFirstPen, kPen);
    ram.store32(kFont + FontObject::kSecondPen, kRubyPen);
    ram.store32(kFont + FontObject::kFirstList, 0x300300);
    ram.store32(kFont + FontObject::kSecondList, 0x300340);
    ram.store32(kFont + FontObject::kRightLimit, 200);
    for (const std::uint32_t pen : {kPen, kRubyPen}) ram.store32(pen + FontPen::kClass, kClass);
    ram.store32(kClass + FontPen::kXSlot, FontPen::kGetX);
    ram.store32(kClass + FontPen::kYSlot, FontPen::kGetY);
    ram.store32(kClass + FontPen::kSizeSlot, FontPen::kGetSize);
    ram.store32(kClass + FontPen::kKindSlot, FontPen::kGetKind);
    ram.store8(kEntry + FontGlyphEntry::kWidth, 18);
    ram.store8(kEntry + FontGlyphEntry::kRows, 1);
    ram.store32(kEntry + FontGlyphEntry::kPayload, kPayload);
    ram.store8(kPayload, 0xF1);
    ram.store8(kPayload + 1, 0x32);
    // Capacity and count are both 1, so a push goes straight to the diagnostics and their two
    // returns can be tested.
    ram.store32(kStack + WordStack::kCapacity, 1);
    ram.store32(kStack + WordStack::kCount, 1);
  }
};

// A translated routine must be able to continue at the address following any of its calls, with
// nothing kept on the host side. Each case lists the routine's arguments, the callees with their
// answers, the writer of the guest records and the number of stops expected.
TEST(TextLayoutResume, EveryRoutineResumesAtTheReturnOfEachCall) {
  using Callee = fixtures::ResumeCase::Callee;
  using R = ResumeRecords;
  // Scripted answers are signed values, so the entry's address is cast to fit among them.
  constexpr std::int32_t kEntry = static_cast<std::int32_t>(R::kEntry);
  // An empty list is for a callee whose answer the routine does not use.
  const Callee keep{0x16ACC0, {}};
  const Callee move_x{0x1682F8, {}};
  const Callee spacing{0x168398, {2}};
  const Callee add_character{kAddCharacter, {9}};
  // The default size and the pen's size both answer 24, because the symbols of the cell kind are
  // taken only when the two agree.
  const Callee default_size{kDefaultSize, {24}};
  const Callee size{FontPen::kGetSize, {24}};
  const Callee report_line{0x16FA50, {}};
  const Callee report_value{0x16FAB0, {}};
  // The final number counts calls, not callees: the fade test lists one callee with the two
  // answers 0 and 1 and expects 2. In the decision with none supplied, x answers 201 against the
  // limit of 200, so the path reaches the new line; an x of 200 would end it without that call.
  const fixtures::ResumeCase cases[] = {
      {"an ordinary character",
       kInsertMain,
       {R::kFont, 0x824F},
       {keep, {FontPen::kGetKind, {0}}, size, default_size, add_character, spacing, move_x},
       {},
       R::write,
       7},
      {"a cell glyph",
       kInsertMain,
       {R::kFont, 0x8250},
       {keep,
        {FontPen::kGetKind, {9}},
        size,
        default_size,
        {kGlyphEntry, {kEntry}},
        move_x,
        add_character},
       {},
       R::write,
       8},
      {"a cell symbol",
       kInsertMain,
       {R::kFont, 0x81A0},
       {keep, {FontPen::kGetKind, {9}}, size, default_size, move_x, {0x169AD8, {32}}, spacing},
       {0x16B6E8},
       R::write,
       9},
      {"a ruby character",
       kInsertRuby,
       {R::kFont, 0x829F},
       {add_character, spacing, move_x, {FontPen::kGetX, {150}}, {0x169E58, {}}},
       {},
       R::write,
       5},
      {"a horizontal line",
       0x16B670,
       {R::kFont, 40},
       {keep, move_x, {FontPen::kMoveY, {}}, {0x169AB0, {40}}, spacing},
       {},
       R::write,
       7},
      {"a width",
       kCharacterWidth,
       {R::kFont, 0x8250},
       {{FontPen::kGetKind, {0}}, size, {kGlyphEntry, {kEntry}}},
       {},
       R::write,
       3},
      {"the fade test", 0x16BA10, {R::kFont}, {{0x168C60, {0, 1}}}, {}, R::write, 2},
      {"a push onto a full stack",
       kPushWord,
       {R::kStack, 5},
       {report_line, report_value},
       {},
       R::write,
       2},
      {"a bitmap",
       kDrawGlyph,
       {0x8250, 0, 24, kScratch},
       {{kGlyphEntry, {kEntry}}},
       {},
       R::write,
       1},
      {"a decision with none supplied",
       kLineBreak,
       {R::kFont, 0, 0, 0},
       {{FontPen::kGetX, {201}}, {0x1FC6D8, {}}, {kNewLine, {}}},
       {},
       R::write,
       3},
  };
  // The faults come back as texts, so comparing with an empty list prints what went wrong in a
  // failing case.
  EXPECT_EQ(fixtures::resume_faults(cases, register_text_layout_module),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
