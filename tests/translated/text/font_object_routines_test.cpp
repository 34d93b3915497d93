/*
 * Checks what the font object's guest routines change in guest memory, which value they return and
 * which calls they make, in order. Table-driven tests describe a run as a Case; check_all puts the
 * laid-out machine back before each one, and check compares all recorded words, so a write that
 * the case does not name fails too. The saved-state tests run several routines on one machine,
 * since a restore depends on what the save pushed. The line-class tests need no layout and count
 * guest reads and branches instead. The last tests cover which routines the module registers and
 * how the router runs them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "font_object_machine.h"
#include "guest/font_records.h"
#include "guest/native_access_budget.h"

namespace hq7 {
namespace {

using namespace font_object_testing;

// The routines, by guest address.
struct Routine {
  // Stores the word and nothing else, unlike kSetLeftMargin, which also moves the pen where
  // needed; kSetLeftMarginFramed has the same effect as this one.
  static constexpr std::uint32_t kSetLeftMarginWord = 0x16A400;
  static constexpr std::uint32_t kSetTopMarginWord = 0x16A410;
  static constexpr std::uint32_t kLeftMargin = 0x16A420;
  static constexpr std::uint32_t kRightLimit = 0x16A428;
  static constexpr std::uint32_t kTopMargin = 0x16A430;
  static constexpr std::uint32_t kSetRightMargin = 0x16A490;
  static constexpr std::uint32_t kSetLeftMargin = 0x16A4A0;
  static constexpr std::uint32_t kSetTopMargin = 0x16A570;
  static constexpr std::uint32_t kSetBottomMargin = 0x16A640;
  static constexpr std::uint32_t kSetLetterSpacing = 0x16A650;
  static constexpr std::uint32_t kLetterSpacing = 0x16A668;
  static constexpr std::uint32_t kSetLineSpacing = 0x16A680;
  static constexpr std::uint32_t kLineSpacing = 0x16A698;
  static constexpr std::uint32_t kSelectFont = 0x16A6B0;
  static constexpr std::uint32_t kKind = 0x16A6F0;
  static constexpr std::uint32_t kSize = 0x16A718;
  static constexpr std::uint32_t kSetKind = 0x16A740;
  static constexpr std::uint32_t kSetSize = 0x16A758;
  static constexpr std::uint32_t kSaveStyle = 0x16A788;
  static constexpr std::uint32_t kRestoreStyle = 0x16A7E8;
  static constexpr std::uint32_t kEmptyGlyphLists = 0x16A830;
  static constexpr std::uint32_t kHome = 0x16A860;
  // This routine, kPlaceCursor and kNewLine are not registered by the module; they are listed for
  // the test that expects the table not to hold them.
  static constexpr std::uint32_t kMoveCursor = 0x16A8C8;
  static constexpr std::uint32_t kPlaceCursor = 0x16A950;
  static constexpr std::uint32_t kNewLine = 0x16A998;
  static constexpr std::uint32_t kSetLeftMarginFramed = 0x16A9D8;
  static constexpr std::uint32_t kSetColours = 0x16A9F0;
  static constexpr std::uint32_t kDefaultColours = 0x16AA98;
  static constexpr std::uint32_t kX = 0x16AB38;
  static constexpr std::uint32_t kY = 0x16AB60;
  static constexpr std::uint32_t kSaveMargins = 0x16AC38;
  static constexpr std::uint32_t kRestoreMargins = 0x16AC78;
  static constexpr std::uint32_t kKeepRubyPen = 0x16ACC0;
  static constexpr std::uint32_t kPlaceRubyPen = 0x16ADC8;
  static constexpr std::uint32_t kSetRubyOffset = 0x16AF30;
  static constexpr std::uint32_t kMayNotEndLine = 0x16AF68;
  static constexpr std::uint32_t kMayNotBeginLine = 0x16AFA8;
};

using S = StandIn;

// One run of a routine with a0 = the font object on the laid-out machine: the words of the
// records it changes (every other word stays), its v0 when the routine returns one, and the
// calls it makes in order.
struct Case {
  const char* name;
  std::uint32_t entry;
  // check fills in a0, whatever the case says.
  Registers registers;
  std::vector<Field> setup;
  // These are compared against the state after setup, so a value that setup already put there
  // needs no entry.
  std::vector<Field> changes;
  // Left empty, the return value is not checked. It is signed and 64 bits wide because a loaded
  // word comes back sign-extended: a left margin of -3 has to read as -3 and not as 0xFFFFFFFD.
  std::optional<std::int64_t> v0;
  // An entry names the routine, then the record and offset that give its first argument, then the
  // further arguments. With Rec::kNone the offset alone is the argument, which is how glyph codes
  // are written here.
  std::vector<ExpectedCall> calls;
};

void expect_changes(FontObjectMachine& m, const std::map<std::uint32_t, std::uint32_t>& before,
                    const std::vector<Field>& changes, const std::string& what) {
  std::map<std::uint32_t, std::uint32_t> expected = before;
  for (const Field& change : changes) {
    const std::uint32_t address = m.address_of(change);
    // A word outside the recorded ones could not be compared, so naming one stops here instead of
    // adding a fresh entry to the map. ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(expected.count(address)) << what << ": 0x" << std::hex << address;
    expected[address] = change.value;
  }
  const std::map<std::uint32_t, std::uint32_t> actual = m.record_words();
  // Goes over all recorded words and not only the named ones, which is how a stray write is found.
  for (const auto& [address, value] : expected) {
    EXPECT_EQ(actual.at(address), value) << what << ": word 0x" << std::hex << address;
  }
}

void check(FontObjectMachine& m, const Case& c) {
  SCOPED_TRACE(c.name);
  m.set(c.setup);
  // Taken after the setup, so that setup values do not count as changes made by the routine.
  const std::map<std::uint32_t, std::uint32_t> before = m.record_words();
  Registers registers = c.registers;
  registers.a0 = m.font;
  const std::uint64_t v0 = m.call(c.entry, registers);
  expect_changes(m, before, c.changes, c.name);
  if (c.v0) {
    EXPECT_EQ(static_cast<std::int64_t>(v0), *c.v0);
  }
  EXPECT_EQ(m.trace(), m.resolve(c.calls));
}

// Each case on the laid-out machine, put back as it was before each.
template <std::size_t N>
void check_all(const Case (&cases)[N]) {
  FontObjectMachine m;
  lay_out(m);
  // Each case starts from this state, so cases do not depend on one another and may be reordered.
  const std::vector<std::uint8_t> state = m.keep_state();
  for (const Case& c : cases) {
    m.restore_state(state);
    check(m, c);
  }
}

TEST(FontObjectFields, PlainStoresAndLoadsOfTheMarginsAndLimits) {
  // The limits are kept as coordinates, not as margins: the right one is 640 minus the argument,
  // so 40 gives 600 and -16 gives 656, and the bottom one is 448 minus it, so 48 gives 400 and -16
  // gives 464. A negative margin thus puts the limit further out.
  const Case cases[] = {
      {"16A400 stores the left margin",
       Routine::kSetLeftMarginWord,
       {.a1 = 77},
       {},
       {{kFont, FontObject::kLeftMargin, 77}},
       {},
       {}},
      {"16A410 stores the top margin",
       Routine::kSetTopMarginWord,
       {.a1 = word(-5)},
       {},
       {{kFont, FontObject::kTopMargin, word(-5)}},
       {},
       {}},
      {"16A9D8 stores the left margin from a frame of its own",
       Routine::kSetLeftMarginFramed,
       {.a1 = 55},
       {},
       {{kFont, FontObject::kLeftMargin, 55}},
       {},
       {}},
      {"16A420 reads the left margin", Routine::kLeftMargin, {}, {}, {}, 32, {}},
      {"16A420 reads a negative left margin sign-extended",
       Routine::kLeftMargin,
       {},
       {{kFont, FontObject::kLeftMargin, word(-3)}},
       {},
       -3,
       {}},
      {"16A428 reads the right limit", Routine::kRightLimit, {}, {}, {}, 600, {}},
      {"16A430 reads the top margin", Routine::kTopMargin, {}, {}, {}, 48, {}},
      {"16A490 with 40 stores 600",
       Routine::kSetRightMargin,
       {.a1 = 40},
       {},
       {{kFont, FontObject::kRightLimit, 600}},
       {},
       {}},
      {"16A490 with -16 stores 656",
       Routine::kSetRightMargin,
       {.a1 = word(-16)},
       {},
       {{kFont, FontObject::kRightLimit, 656}},
       {},
       {}},
      {"16A640 with 48 stores 400",
       Routine::kSetBottomMargin,
       {.a1 = 48},
       {},
       {{kFont, FontObject::kBottomLimit, 400}},
       {},
       {}},
      {"16A640 with -16 stores 464",
       Routine::kSetBottomMargin,
       {.a1 = word(-16)},
       {},
       {{kFont, FontObject::kBottomLimit, 464}},
       {},
       {}},
  };
  check_all(cases);
}

TEST(FontObjectPens, ReadsAndSettingsGoThroughThePensOwnRoutines) {
  // The pens' setters interpret the values, not the font routines: size 0 takes the default, and
  // 255 as size or kind leaves the pen as it is, yet the trace shows 0 and 255 passed on
  // unchanged. Colours go through whole as well, and the stored word keeps the low byte of each:
  // 0x1FF, 0x102 and 3 become 0x0302FF under the top byte 0x11 already there. The ruby offset
  // differs, as 16AF30 sign-extends the low byte before the call: 0xFE arrives as -2, 0x17F as 127
  // and 0x80 as -128.
  const Case cases[] = {
      {"16A650 sets the letter spacing",
       Routine::kSetLetterSpacing,
       {.a1 = 7},
       {},
       {{kPen, FontPen::kLetterSpacing, 7}},
       {},
       {{S::kPenSetLetterSpacing, kPen, 0, 7}}},
      {"16A668 returns the letter spacing",
       Routine::kLetterSpacing,
       {},
       {},
       {},
       1,
       {{S::kPenLetterSpacing, kPen}}},
      {"16A680 sets the line spacing",
       Routine::kSetLineSpacing,
       {.a1 = 9},
       {},
       {{kPen, FontPen::kLineSpacing, 9}},
       {},
       {{S::kPenSetLineSpacing, kPen, 0, 9}}},
      {"16A698 returns the line spacing",
       Routine::kLineSpacing,
       {},
       {},
       {},
       6,
       {{S::kPenLineSpacing, kPen}}},
      {"16A740 sets the kind",
       Routine::kSetKind,
       {.a1 = 5},
       {},
       {{kPen, FontPen::kKind, 5}},
       {},
       {{S::kPenSetKind, kPen, 0, 5}}},
      {"16A740 with 255 leaves the kind",
       Routine::kSetKind,
       {.a1 = 255},
       {},
       {},
       {},
       {{S::kPenSetKind, kPen, 0, 255}}},
      {"16A758 sets the size",
       Routine::kSetSize,
       {.a1 = 30},
       {},
       {{kPen, FontPen::kSize, 30}},
       {},
       {{S::kPenSetSize, kPen, 0, 30}}},
      {"16A758 with 0 takes the font's default size",
       Routine::kSetSize,
       {.a1 = 0},
       {},
       {{kPen, FontPen::kSize, kDefaultSize}},
       {},
       {{S::kPenSetSize, kPen, 0, 0}}},
      {"16A758 with 255 leaves the size",
       Routine::kSetSize,
       {.a1 = 255},
       {},
       {},
       {},
       {{S::kPenSetSize, kPen, 0, 255}}},
      {"16AF30 with 0xFE stores -2 as the second pen's ruby offset",
       Routine::kSetRubyOffset,
       {.a1 = 0xFE},
       {},
       {{kRubyPen, FontPen::kRubyOffset, word(-2)}},
       {},
       {{S::kPenSetRubyOffset, kRubyPen, 0, word(-2)}}},
      {"16AF30 with 0x17F stores 127",
       Routine::kSetRubyOffset,
       {.a1 = 0x17F},
       {},
       {{kRubyPen, FontPen::kRubyOffset, 127}},
       {},
       {{S::kPenSetRubyOffset, kRubyPen, 0, 127}}},
      {"16AF30 with 0x80 stores -128",
       Routine::kSetRubyOffset,
       {.a1 = 0x80},
       {},
       {{kRubyPen, FontPen::kRubyOffset, word(-128)}},
       {},
       {{S::kPenSetRubyOffset, kRubyPen, 0, word(-128)}}},
      {"16A6F0 reads the first pen's kind",
       Routine::kKind,
       {},
       {{kPen, FontPen::kKind, 3}},
       {},
       3,
       {{S::kPenGetKind, kPen}}},
      {"16A718 reads the first pen's size",
       Routine::kSize,
       {},
       {},
       {},
       20,
       {{S::kPenGetSize, kPen}}},
      {"16AB38 reads the first pen's x", Routine::kX, {}, {}, {}, 100, {{S::kPenGetX, kPen}}},
      {"16AB38 reads a negative x sign-extended",
       Routine::kX,
       {},
       {{kPen, FontPen::kX, word(-7)}},
       {},
       -7,
       {{S::kPenGetX, kPen}}},
      {"16AB60 reads the first pen's y", Routine::kY, {}, {}, {}, 80, {{S::kPenGetY, kPen}}},
      {"16A6B0 sets the kind and then the size",
       Routine::kSelectFont,
       {.a1 = 2, .a2 = 18},
       {},
       {{kPen, FontPen::kKind, 2}, {kPen, FontPen::kSize, 18}},
       {},
       {{S::kPenSetKind, kPen, 0, 2}, {S::kPenSetSize, kPen, 0, 18}}},
      {"16A6B0 with kind 255 and size 255 changes nothing",
       Routine::kSelectFont,
       {.a1 = 255, .a2 = 255},
       {},
       {},
       {},
       {{S::kPenSetKind, kPen, 0, 255}, {S::kPenSetSize, kPen, 0, 255}}},
      {"16A6B0 with size 0 takes the font's default size",
       Routine::kSelectFont,
       {.a1 = 3, .a2 = 0},
       {},
       {{kPen, FontPen::kKind, 3}, {kPen, FontPen::kSize, kDefaultSize}},
       {},
       {{S::kPenSetKind, kPen, 0, 3}, {S::kPenSetSize, kPen, 0, 0}}},
      {"16A9F0 sets both colours of both pens, first pen first",
       Routine::kSetColours,
       {.a1 = 0x1FF, .a2 = 0x102, .a3 = 3, .t0 = 4, .t1 = 0x205, .t2 = 6},
       {},
       {{kPen, FontPen::kColour, 0x110302FF},
        {kPen, FontPen::kSecondColour, 0x55060504},
        {kRubyPen, FontPen::kColour, 0x990302FF},
        {kRubyPen, FontPen::kSecondColour, 0xDD060504}},
       {},
       {{S::kPenSetColour, kPen, 0, 0x1FF, 0x102, 3},
        {S::kPenSetSecondColour, kPen, 0, 4, 0x205, 6},
        {S::kPenSetColour, kRubyPen, 0, 0x1FF, 0x102, 3},
        {S::kPenSetSecondColour, kRubyPen, 0, 4, 0x205, 6}}},
      {"16AA98 gives both pens the default colours",
       Routine::kDefaultColours,
       {.a1 = 9, .a2 = 9, .a3 = 9, .t0 = 9, .t1 = 9, .t2 = 9},
       {},
       {{kPen, FontPen::kColour, 0x11808080},
        {kPen, FontPen::kSecondColour, 0x55000000},
        {kRubyPen, FontPen::kColour, 0x99808080},
        {kRubyPen, FontPen::kSecondColour, 0xDD000000}},
       {},
       {{S::kPenSetColour, kPen, 0, 128, 128, 128},
        {S::kPenSetSecondColour, kPen, 0, 0, 0, 0},
        {S::kPenSetColour, kRubyPen, 0, 128, 128, 128},
        {S::kPenSetSecondColour, kRubyPen, 0, 0, 0, 0}}},
      {"16A830 empties the first and then the second glyph list",
       Routine::kEmptyGlyphLists,
       {},
       {},
       {{Rec::kFirstList, GlyphList::kPackX, 0},
        {Rec::kFirstList, GlyphList::kPackY, 0},
        {Rec::kFirstList, GlyphList::kRowHeight, 0},
        {Rec::kFirstPool, GlyphPool::kUsed, 0},
        {Rec::kSecondList, GlyphList::kPackX, 0},
        {Rec::kSecondList, GlyphList::kPackY, 0},
        {Rec::kSecondList, GlyphList::kRowHeight, 0},
        {Rec::kSecondPool, GlyphPool::kUsed, 0}},
       {},
       {{S::kEmptyGlyphList, Rec::kFirstList}, {S::kEmptyGlyphList, Rec::kSecondList}}},
  };
  check_all(cases);
}

// The second pen placed after the first pen at (x, y): size 12, ruby offset -4.
std::vector<Field> second_pen_after(std::int32_t x, std::int32_t y) {
  // The second pen goes above the first by its size and by the offset, and the bound lies 16 left
  // of x. For (24, 48) this gives y 48 - 12 - 4 = 32 and a bound of 8.
  return {{kRubyPen, FontPen::kX, word(x)},
          {kRubyPen, FontPen::kY, word(y - 12 - 4)},
          {kFont, FontObject::kRubyBound, word(x - 16)}};
}
std::vector<Field> joined(std::vector<Field> a, const std::vector<Field>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FontObjectMargins, MarginsKeepThePenInsideAndAPenAtTheCornerGoesHome) {
  const ExpectedCall get_x = {S::kPenGetX, kPen};
  const ExpectedCall get_y = {S::kPenGetY, kPen};
  const ExpectedCall place = {S::kPlaceSecondPen, kFont};
  // The corner is judged by the old margins: from (32, 48) a left margin of 24 sends the pen home
  // to (24, 48). y is read for this only when x equals the left margin, hence the shorter traces
  // at x 100. Then the coordinate is read again and, if less than the new margin, moved to it and
  // the second pen placed. A pull and a trip home can both happen, as with 60 from the corner,
  // which places the second pen twice; only the trip home clears the line counter.
  const Case cases[] = {
      {"16A4A0 with 24 from the corner (32, 48) sends the pen home to (24, 48)",
       Routine::kSetLeftMargin,
       {.a1 = 24},
       {{kPen, FontPen::kX, 32}, {kPen, FontPen::kY, 48}},
       joined({{kFont, FontObject::kLeftMargin, 24},
               {kPen, FontPen::kX, 24},
               {kFont, FontObject::kLineCounter, 0}},
              second_pen_after(24, 48)),
       {},
       {get_x, get_y, get_x, {S::kPenSetX, kPen, 0, 24}, {S::kPenSetY, kPen, 0, 48}, place}},
      {"16A4A0 with 120 pulls the pen at (100, 80) to x 120 and does not send it home",
       Routine::kSetLeftMargin,
       {.a1 = 120},
       {},
       joined({{kFont, FontObject::kLeftMargin, 120}, {kPen, FontPen::kX, 120}},
              second_pen_after(120, 80)),
       {},
       {get_x, get_x, {S::kPenSetX, kPen, 0, 120}, place}},
      {"16A4A0 with 24 at (100, 80) only stores the margin",
       Routine::kSetLeftMargin,
       {.a1 = 24},
       {},
       {{kFont, FontObject::kLeftMargin, 24}},
       {},
       {get_x, get_x}},
      {"16A4A0 at the left margin but not the top margin is not at the corner",
       Routine::kSetLeftMargin,
       {.a1 = 24},
       {{kPen, FontPen::kX, 32}},
       {{kFont, FontObject::kLeftMargin, 24}},
       {},
       {get_x, get_y, get_x}},
      {"16A4A0 compares signed: x -10 is left of -5",
       Routine::kSetLeftMargin,
       {.a1 = word(-5)},
       {{kPen, FontPen::kX, word(-10)}},
       joined({{kFont, FontObject::kLeftMargin, word(-5)}, {kPen, FontPen::kX, word(-5)}},
              second_pen_after(-5, 80)),
       {},
       {get_x, get_x, {S::kPenSetX, kPen, 0, word(-5)}, place}},
      {"16A570 with 60 from the corner pulls the pen down and sends it home to (32, 60)",
       Routine::kSetTopMargin,
       {.a1 = 60},
       {{kPen, FontPen::kX, 32}, {kPen, FontPen::kY, 48}},
       joined({{kFont, FontObject::kTopMargin, 60},
               {kPen, FontPen::kY, 60},
               {kFont, FontObject::kLineCounter, 0}},
              second_pen_after(32, 60)),
       {},
       {get_x,
        get_y,
        get_y,
        {S::kPenSetY, kPen, 0, 60},
        place,
        {S::kPenSetX, kPen, 0, 32},
        {S::kPenSetY, kPen, 0, 60},
        place}},
      {"16A570 with 20 at (100, 80) only stores the margin",
       Routine::kSetTopMargin,
       {.a1 = 20},
       {},
       {{kFont, FontObject::kTopMargin, 20}},
       {},
       {get_x, get_y}},
      {"16A860 sends the pen home, places the second pen and clears the line counter",
       Routine::kHome,
       {},
       {},
       joined(
           {{kPen, FontPen::kX, 32}, {kPen, FontPen::kY, 48}, {kFont, FontObject::kLineCounter, 0}},
           second_pen_after(32, 48)),
       {},
       {{S::kPenSetX, kPen, 0, 32}, {S::kPenSetY, kPen, 0, 48}, place}},
  };
  check_all(cases);
}

TEST(FontObjectSavedState, TheStyleComesBackSizeFirstThenKind) {
  FontObjectMachine m;
  lay_out(m);
  m.set({{kPen, FontPen::kKind, 3}, {kPen, FontPen::kSize, 18}});
  m.call(Routine::kSaveStyle, {.a0 = m.font});
  const std::uint32_t items = m.address_of(Rec::kPenStateItems);
  // Kind and size are pushed as two words, kind first, so the size ends up on top.
  EXPECT_EQ(m.word(m.stacks[0] + WordStack::kCount), 2u);
  EXPECT_EQ(m.word(items), 3u);
  EXPECT_EQ(m.word(items + 4), 18u);
  const Rec stack = Rec::kPenStateStack;
  EXPECT_EQ(m.trace(), m.resolve({{S::kPenGetKind, kPen},
                                  {S::kPushWord, stack, 0, 3},
                                  {S::kPenGetSize, kPen},
                                  {S::kPushWord, stack, 0, 18}}));

  // Other values go into the pen so that the restore has something to undo; without them the test
  // would pass even if it set nothing.
  m.set({{kPen, FontPen::kKind, 7}, {kPen, FontPen::kSize, 30}});
  // The trace still holds the calls of the save, and the comparison below is to see those of the
  // restore alone.
  m.clear_trace();
  m.call(Routine::kRestoreStyle, {.a0 = m.font});
  EXPECT_EQ(m.word(m.first_pen + FontPen::kKind), 3u);
  EXPECT_EQ(m.word(m.first_pen + FontPen::kSize), 18u);
  // Both words have to come off, or a later save and restore would get out of step.
  EXPECT_EQ(m.word(m.stacks[0] + WordStack::kCount), 0u);
  EXPECT_EQ(m.trace(), m.resolve({{S::kPopWord, stack},
                                  {S::kPenSetSize, kPen, 0, 18},
                                  {S::kPopWord, stack},
                                  {S::kPenSetKind, kPen, 0, 3}}));
}

TEST(FontObjectSavedState, ARestoredStyleKeepsTheSettersMeaningOf0And255) {
  FontObjectMachine m;
  lay_out(m);
  const std::uint32_t items = m.address_of(Rec::kPenStateItems);
  // The two words are written straight into the stack: 255 where the kind lies and 0 where the
  // size lies. Size 0 comes off first and picks the default; kind 255 leaves the 3 that the pen
  // already has.
  m.set({{kPen, FontPen::kKind, 3},
         {Rec::kPenStateStack, WordStack::kCount, 2},
         {Rec::kNone, items, 255},
         {Rec::kNone, items + 4, 0}});
  m.call(Routine::kRestoreStyle, {.a0 = m.font});
  EXPECT_EQ(m.word(m.first_pen + FontPen::kSize), kDefaultSize);
  EXPECT_EQ(m.word(m.first_pen + FontPen::kKind), 3u);
}

TEST(FontObjectSavedState, SavedMarginsComeBackExactlyAndThePenStaysWhereItIs) {
  FontObjectMachine m;
  lay_out(m);
  m.call(Routine::kSaveMargins, {.a0 = m.font});
  const std::uint32_t items = m.address_of(Rec::kMarginItems);
  // The left margin is pushed before the top one, so the restore has to pop the top margin first.
  EXPECT_EQ(m.word(items), 32u);
  EXPECT_EQ(m.word(items + 4), 48u);
  EXPECT_EQ(m.trace(), m.resolve({{S::kPushWord, Rec::kMarginStack, 0, 32},
                                  {S::kPushWord, Rec::kMarginStack, 0, 48}}));

  // Starting from (100, 80), the left margin of 120 pulls x to 120 and the top margin of 100 pulls
  // y to 100. The pen is at the left margin by then, but its y of 80 is not the old top margin of
  // 48, so it is not at the corner and is not sent home.
  m.call(Routine::kSetLeftMargin, {.a0 = m.font, .a1 = 120});
  m.call(Routine::kSetTopMargin, {.a0 = m.font, .a1 = 100});
  ASSERT_EQ(m.word(m.first_pen + FontPen::kX), 120u);
  ASSERT_EQ(m.word(m.first_pen + FontPen::kY), 100u);
  const std::map<std::uint32_t, std::uint32_t> before = m.record_words();
  m.clear_trace();
  m.call(Routine::kRestoreMargins, {.a0 = m.font});
  // The pen is missing from the expected changes: the restore writes the two margins directly,
  // without the setters that could move it.
  expect_changes(m, before,
                 {{kFont, FontObject::kLeftMargin, 32},
                  {kFont, FontObject::kTopMargin, 48},
                  {Rec::kMarginStack, WordStack::kCount, 0}},
                 "16AC78");
  EXPECT_EQ(m.trace(),
            m.resolve({{S::kPopWord, Rec::kMarginStack}, {S::kPopWord, Rec::kMarginStack}}));
}

// The ruby placement's registers: n codes from kRubyCodes, the base x and the base code.
Registers ruby_run(std::int32_t n, std::uint32_t x, std::uint32_t base) {
  // The count goes through word so that a negative one can be passed too; the codes themselves
  // have to be put into guest memory with ruby_codes.
  return {.a1 = word(n), .a2 = x, .a3 = base, .t0 = kRubyCodes};
}
// The ruby codes (up to three) at kRubyCodes, two per word.
std::vector<Field> ruby_codes(std::uint32_t a, std::uint32_t b, std::uint32_t c = 0) {
  // The codes are halfwords in little-endian guest memory, so the first one of a pair sits in the
  // low half of the word.
  return {{Rec::kNone, kRubyCodes, b << 16 | a}, {Rec::kNone, kRubyCodes + 4, c}};
}
std::vector<Field> with_bound(std::vector<Field> fields, std::int32_t bound) {
  fields.push_back({kFont, FontObject::kRubyBound, word(bound)});
  return fields;
}

TEST(FontObjectRuby, TheRubyRunIsCentredOverItsBaseButNeverLeftOfTheBound) {
  // The base glyph is looked up with the kind and size read from the first pen, which the layout
  // has at 0 and 20.
  const ExpectedCall base_lookup[] = {
      {S::kPenGetKind, kPen}, {S::kPenGetSize, kPen}, {S::kGlyphEntry, Rec::kNone, kBase, 0, 20}};
  // Only the size is read from the second pen; the kind is the fixed kRubyKind. The first case
  // sets that pen's kind to 5 and still expects this lookup.
  const auto ruby_lookup = [](std::uint32_t code) {
    return std::vector<ExpectedCall>{{S::kPenGetSize, kRubyPen},
                                     {S::kGlyphEntry, Rec::kNone, code, kRubyKind, kRubySize}};
  };
  // Builds the expected trace: the base, then the ruby codes in order, then the bound and the
  // final x. With a space as base only the first pen's size is read for it.
  const auto calls = [&](std::vector<std::uint32_t> ruby, std::uint32_t x, bool space = false) {
    std::vector<ExpectedCall> expected;
    if (space) {
      expected.push_back({S::kPenGetSize, kPen});
    } else {
      expected.assign(std::begin(base_lookup), std::end(base_lookup));
    }
    for (const std::uint32_t code : ruby) {
      const std::vector<ExpectedCall> lookup = ruby_lookup(code);
      expected.insert(expected.end(), lookup.begin(), lookup.end());
    }
    // These two calls close the trace in each case: x is set even if the bound decided it.
    expected.push_back({S::kRubyBound, kFont});
    expected.push_back({S::kPenSetX, kRubyPen, 0, x});
    return expected;
  };
  // The expected x is the larger of the bound and x + base width / 2 - run width / 2, each half
  // truncated before the subtraction. kRubyA and kRubyB together are 10 wide and kRubyC is 7, so
  // over the base of 17 three codes give 100 + 8 - 8 = 100. The space counts as the first pen's
  // size of 20, so one code of 7 gives 100 + 10 - 3 = 107. Base x 4 gives 4 + 8 - 3 = 9, and the
  // bound of -16 loses to it only in a signed comparison.
  const Case cases[] = {
      {"a base 17 wide at 100 under a run 10 wide puts the run at 100 + 8 - 5",
       Routine::kPlaceRubyPen,
       ruby_run(2, 100, kBase),
       with_bound(joined(ruby_codes(kRubyA, kRubyB), {{kRubyPen, FontPen::kKind, 5}}), 90),
       {{kRubyPen, FontPen::kX, 103}},
       {},
       calls({kRubyA, kRubyB}, 103)},
      {"a centred x equal to the bound gives the bound",
       Routine::kPlaceRubyPen,
       ruby_run(2, 100, kBase),
       with_bound(ruby_codes(kRubyA, kRubyB), 103),
       {{kRubyPen, FontPen::kX, 103}},
       {},
       calls({kRubyA, kRubyB}, 103)},
      {"a centred x one less than the bound gives the bound",
       Routine::kPlaceRubyPen,
       ruby_run(2, 100, kBase),
       with_bound(ruby_codes(kRubyA, kRubyB), 104),
       {{kRubyPen, FontPen::kX, 104}},
       {},
       calls({kRubyA, kRubyB}, 104)},
      {"no ruby characters: the base x plus half the base width",
       Routine::kPlaceRubyPen,
       ruby_run(0, 100, kBase),
       with_bound({}, 90),
       {{kRubyPen, FontPen::kX, 108}},
       {},
       calls({}, 108)},
      {"no ruby characters: the bound when it is not smaller",
       Routine::kPlaceRubyPen,
       ruby_run(0, 100, kBase),
       with_bound({}, 200),
       {{kRubyPen, FontPen::kX, 200}},
       {},
       calls({}, 200)},
      {"a negative count looks no ruby character up",
       Routine::kPlaceRubyPen,
       ruby_run(-1, 100, kBase),
       with_bound({}, 90),
       {{kRubyPen, FontPen::kX, 108}},
       {},
       calls({}, 108)},
      {"a full-width space as base is as wide as the first pen's size, without a lookup",
       Routine::kPlaceRubyPen,
       ruby_run(1, 100, kSpace),
       with_bound(ruby_codes(kRubyC, 0), 90),
       {{kRubyPen, FontPen::kX, 107}},
       {},
       calls({kRubyC}, 107, true)},
      {"both halves are truncated: 17 / 2 and 17 / 2",
       Routine::kPlaceRubyPen,
       ruby_run(3, 100, kBase),
       with_bound(ruby_codes(kRubyA, kRubyB, kRubyC), 90),
       {{kRubyPen, FontPen::kX, 100}},
       {},
       calls({kRubyA, kRubyB, kRubyC}, 100)},
      {"a negative bound gives way to the centred x",
       Routine::kPlaceRubyPen,
       ruby_run(1, 4, kBase),
       with_bound(ruby_codes(kRubyC, 0), -16),
       {{kRubyPen, FontPen::kX, 9}},
       {},
       calls({kRubyC}, 9)},
  };
  check_all(cases);
}

TEST(FontObjectRuby, TheRubyLoopChargesOneBranchForEachPassBack) {
  FontObjectMachine m;
  lay_out(m);
  m.set(ruby_codes(kRubyA, kRubyB, kRubyC));
  Registers registers = ruby_run(3, 100, kBase);
  registers.a0 = m.font;
  m.call(Routine::kPlaceRubyPen, registers);
  // Three codes take two passes back to the loop head, so two branches are charged; the calls and
  // the way out after the last code charge none.
  EXPECT_EQ(m.last_run().memory.branch_budget, kDefaultBranchBudget - 2);
}

std::vector<ExpectedCall> joined_calls(std::vector<ExpectedCall> a,
                                       const std::vector<ExpectedCall>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FontObjectRuby, TheSecondPenIsKeptWithTheFirstBeforeEveryMainGlyph) {
  const std::vector<ExpectedCall> heights = {
      {S::kPenGetY, kPen}, {S::kPenGetY, kRubyPen}, {S::kPenGetSize, kRubyPen}};
  // Read only if the heights did not lead to the second pen being placed again.
  const std::vector<ExpectedCall> x_reads = {{S::kPenGetX, kRubyPen}, {S::kPenGetX, kPen}};
  // The second pen is placed again when its bottom, y plus size, is less than the first pen's y:
  // 90 + 12 = 102 is less than 103 but not less than 102. Otherwise only x matters: a second pen
  // at 50 is moved to the first pen's 100, with that x read once more for the argument, while one
  // at 100 or 150 stays. In the last case -20 + 12 = -8 is not less than -40, so nothing moves.
  const Case cases[] = {
      {"a second pen at y 90 of size 12 above a first pen at y 103 is placed again",
       Routine::kKeepRubyPen,
       {.a1 = kBase},
       {{kRubyPen, FontPen::kY, 90}, {kPen, FontPen::kY, 103}},
       second_pen_after(100, 103),
       {},
       joined_calls(heights, {{S::kPlaceSecondPen, kFont}})},
      {"with the first pen at y 102 a second pen left of it only moves to its x",
       Routine::kKeepRubyPen,
       {.a1 = kBase},
       {{kRubyPen, FontPen::kY, 90}, {kPen, FontPen::kY, 102}, {kRubyPen, FontPen::kX, 50}},
       {{kRubyPen, FontPen::kX, 100}},
       {},
       joined_calls(joined_calls(heights, x_reads),
                    {{S::kPenGetX, kPen}, {S::kPenSetX, kRubyPen, 0, 100}})},
      {"a second pen right of the first pen stays",
       Routine::kKeepRubyPen,
       {.a1 = kBase},
       {{kRubyPen, FontPen::kY, 90}, {kPen, FontPen::kY, 102}, {kRubyPen, FontPen::kX, 150}},
       {},
       {},
       joined_calls(heights, x_reads)},
      {"a second pen at the first pen's x stays",
       Routine::kKeepRubyPen,
       {.a1 = kBase},
       {{kRubyPen, FontPen::kY, 90}, {kPen, FontPen::kY, 102}, {kRubyPen, FontPen::kX, 100}},
       {},
       {},
       joined_calls(heights, x_reads)},
      {"the bottom is compared signed: a second pen at y -20 below the first at y -40",
       Routine::kKeepRubyPen,
       {.a1 = kBase},
       {{kRubyPen, FontPen::kY, word(-20)},
        {kPen, FontPen::kY, word(-40)},
        {kRubyPen, FontPen::kX, 150}},
       {},
       {},
       joined_calls(heights, x_reads)},
  };
  check_all(cases);
}

// The codes that may not begin a line, as the class lists them.
constexpr std::uint32_t kMayNotBegin[] = {
    0x8141, 0x8142, 0x8148, 0x8149, 0x8151, 0x8153, 0x8154, 0x8155, 0x8156, 0x8157, 0x8158,
    0x815B, 0x8166, 0x8168, 0x816A, 0x816C, 0x816E, 0x8172, 0x8176, 0x8178, 0x8184, 0x829F,
    0x82A1, 0x82A3, 0x82A5, 0x82A7, 0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x82EC, 0x8340, 0x8342,
    0x8344, 0x8346, 0x8348, 0x8362, 0x8383, 0x8385, 0x8387, 0x838E};

// v0 of a class test for code, run under a native access budget of `reads` (so that a further
// read of guest memory fails), with the run's branch budget after it.
struct ClassAnswer {
  std::uint64_t v0;
  std::uint32_t branches;
};
ClassAnswer answer(FontObjectMachine& m, std::uint32_t routine, std::uint32_t code,
                   std::uint64_t reads) {
  fixtures::HandRun& run = m.new_run();
  // a0 gets a value that is not the font object, since the answer must depend on the code in a1
  // alone.
  run.context.set_w(kA0, 0xDEAD0000);
  run.context.set_w(kA1, code);
  {
    // The budget holds only in this block, around the call itself, so that nothing done afterwards
    // counts against it.
    const NativeAccessBudget budget(m.ram(), reads);
    run.call(routine, kCallerSite);
  }
  return {run.context.r(kV0), kDefaultBranchBudget - run.memory.branch_budget};
}

TEST(FontObjectLineClasses, ExactlyTheFortyOneCodesMayNotBeginALine) {
  FontObjectMachine m;
  std::vector<std::uint32_t> barred;
  // The sweep collects the barred codes in ascending order, so kMayNotBegin has to be sorted the
  // same way for the comparison to hold. The ASSERTs stop at the first wrong code instead of
  // reporting a long series of them.
  for (std::uint32_t code = 0x8000; code < 0x8500; ++code) {
    const ClassAnswer a = answer(m, Routine::kMayNotBeginLine, code, 0);
    ASSERT_LE(a.v0, 1u) << std::hex << code;
    ASSERT_EQ(a.branches, 1u) << std::hex << code;
    if (a.v0 == 1) barred.push_back(code);
  }
  EXPECT_EQ(barred.size(), 41u);
  EXPECT_EQ(barred, std::vector<std::uint32_t>(std::begin(kMayNotBegin), std::end(kMayNotBegin)));
  // 0x18141 shows that the whole word is compared and not its low half, which would be the barred
  // 0x8141.
  for (const auto& [code, expected] :
       std::vector<std::pair<std::uint32_t, std::uint64_t>>{{0x8151, 1},
                                                            {0x8153, 1},
                                                            {0x8152, 0},
                                                            {0x8141, 1},
                                                            {0x8142, 1},
                                                            {0x8140, 0},
                                                            {0x8143, 0},
                                                            {0x18141, 0},
                                                            {0, 0}}) {
    EXPECT_EQ(answer(m, Routine::kMayNotBeginLine, code, 0).v0, expected) << std::hex << code;
  }
}

// A routine that a damaged table word of the line-end class leads to.
constexpr std::uint32_t kForeignExit = 0x1D3000;
// Answers 7, a value neither of the regular exits gives in these tests, so a row can tell that
// this routine ran.
std::uint64_t foreign_exit(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, 7);
  return g.ret();
}

TEST(FontObjectLineClasses, TheLineEndClassFollowsTheGamesTableForItsCodesOnly) {
  FontObjectMachine m;
  m.table().add(kForeignExit, foreign_exit);
  const std::uint32_t last = kNoEndTable + 4 * (kNoEndTableWords - 1);
  // The table has a word for each code from 0x8169 to 0x8183, holding the address to go on at:
  // word 0 belongs to 0x8169, word 1 to 0x816A, word 2 to 0x816B and the last one to 0x8183. The
  // answers expected for those codes below follow from the words set here.
  m.set({{Rec::kNone, kNoEndTable, kAnswerOne},
         {Rec::kNone, kNoEndTable + 4, kAnswerAsIs},
         {Rec::kNone, kNoEndTable + 8, kForeignExit},
         {Rec::kNone, last, kAnswerOne}});
  struct Row {
    std::uint32_t code;
    // Guest reads allowed: 0 for a code outside the table, which must be answered without touching
    // it, and 1 for a code inside.
    std::uint64_t reads;
    std::uint64_t v0;
  };
  // 0x8168 and 0x8184 lie just outside the table, one on either side.
  for (const Row& row : {Row{0x8168, 0, 0}, Row{0x8184, 0, 0}, Row{0x0000, 0, 0}, Row{0x8169, 1, 1},
                         Row{0x816A, 1, 0}, Row{0x8183, 1, 1}, Row{0x816B, 1, 7}}) {
    const ClassAnswer a = answer(m, Routine::kMayNotEndLine, row.code, row.reads);
    EXPECT_EQ(a.v0, row.v0) << std::hex << row.code;
    EXPECT_EQ(a.branches, 0u) << std::hex << row.code;
  }
  // A code of the table reads its word: with no access allowed the read fails.
  EXPECT_EQ(fixtures::message_of([&] { answer(m, Routine::kMayNotEndLine, 0x8169, 0); }),
            "Native step memory-access budget exhausted");
}

TEST(FontObjectModule, RegistersEveryMethodButTheNativelyServedOnes) {
  TranslatedFunctionTable table;
  register_font_object_module(table);
  const std::uint32_t methods[] = {Routine::kSetLeftMarginWord,
                                   Routine::kSetTopMarginWord,
                                   Routine::kLeftMargin,
                                   Routine::kRightLimit,
                                   Routine::kTopMargin,
                                   Routine::kSetRightMargin,
                                   Routine::kSetLeftMargin,
                                   Routine::kSetTopMargin,
                                   Routine::kSetBottomMargin,
                                   Routine::kSetLetterSpacing,
                                   Routine::kLetterSpacing,
                                   Routine::kSetLineSpacing,
                                   Routine::kLineSpacing,
                                   Routine::kSelectFont,
                                   Routine::kKind,
                                   Routine::kSize,
                                   Routine::kSetKind,
                                   Routine::kSetSize,
                                   Routine::kSaveStyle,
                                   Routine::kRestoreStyle,
                                   Routine::kEmptyGlyphLists,
                                   Routine::kHome,
                                   Routine::kSetLeftMarginFramed,
                                   Routine::kSetColours,
                                   Routine::kDefaultColours,
                                   Routine::kX,
                                   Routine::kY,
                                   Routine::kSaveMargins,
                                   Routine::kRestoreMargins,
                                   Routine::kKeepRubyPen,
                                   Routine::kPlaceRubyPen,
                                   Routine::kSetRubyOffset,
                                   Routine::kMayNotEndLine,
                                   Routine::kMayNotBeginLine};
  // The equal size rules out extra registrations, the loop below missing ones. A method added to
  // the module has to be added to this list, and to kEntries in the resume tests, which holds the
  // same addresses.
  EXPECT_EQ(table.size(), std::size(methods));
  for (const std::uint32_t method : methods) {
    EXPECT_NE(table.find(method), nullptr) << std::hex << method;
  }
  for (const std::uint32_t served :
       {Routine::kMoveCursor, Routine::kPlaceCursor, Routine::kNewLine}) {
    EXPECT_EQ(table.find(served), nullptr) << std::hex << served;
  }
}

TEST(FontObjectModule, NativeCodeRunsTheMethodsThroughTheRouter) {
  FontObjectMachine m(Primitives::kRouted);
  lay_out(m);
  // route takes the entry and a0 and hands back v0, so a method can be called without a hand-built
  // run.
  EXPECT_EQ(m.route(Routine::kLeftMargin, m.font), 32u);
  EXPECT_EQ(m.route(Routine::kX, m.font), 100u);
  m.route(Routine::kHome, m.font);
  EXPECT_EQ(m.word(m.first_pen + FontPen::kX), 32u);
  EXPECT_EQ(m.word(m.first_pen + FontPen::kY), 48u);
  // Going home also places the second pen: size 12 and offset -4 put its y at 32, and the bound
  // comes to 16.
  EXPECT_EQ(m.signed_word(m.second_pen + FontPen::kY), 48 - 12 - 4);
  EXPECT_EQ(m.signed_word(m.font + FontObject::kRubyBound), 32 - 16);
  EXPECT_EQ(m.word(m.font + FontObject::kLineCounter), 0u);
}

}  // namespace
}  // namespace hq7
