/*
 * Runs thirteen guest routines that carry out script text codes and checks what each does to guest
 * memory and to the script read position. A table of cases gives each routine its code, its
 * operand bytes and the exact words it may change; one test compares those with the whole watched
 * memory, and another runs the same cases through the text command interpreter and expects equal
 * results. Cases within a test share one machine, so each runs between a snapshot and a rollback.
 * Separate tests cover how the text block scan ends, what happens when it cannot end, and resuming
 * after each call a routine makes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/command_handlers.h"
#include "fixtures/guest_machine.h"
#include "fixtures/resume_check.h"
#include "fixtures/script_text_builder.h"
#include "fixtures/text_command_machine.h"
#include "guest/font_records.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "script/script_data_record.h"
#include "text/text_commands.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::CommandHandlers;
using fixtures::message_of;
using fixtures::ScriptTextBuilder;
using fixtures::TextCommandMachine;
using Bytes = std::vector<std::uint8_t>;
using M = ManagerRecord;
using S = ScriptDataRecord;

constexpr std::uint32_t kManager = TextCommandMachine::kManager;

// The routines under test.
constexpr std::uint32_t kRunStart = 0x122BF0;
constexpr std::uint32_t kTextBlock = 0x1287D0;
constexpr std::uint32_t kLetterSpacing = 0x128220;
constexpr std::uint32_t kLineSpacing = 0x1284F8;
constexpr std::uint32_t kSize = 0x1290C0;
constexpr std::uint32_t kKind = 0x128DE8;
constexpr std::uint32_t kKindAndSize = 0x128AF0;
constexpr std::uint32_t kColours = 0x129398;
constexpr std::uint32_t kAdvancePen = 0x1296C0;
constexpr std::uint32_t kMovePen = 0x129998;
constexpr std::uint32_t kPlacePen = 0x129C98;
constexpr std::uint32_t kRubyOffset = 0x129F90;
// One routine serves several codes, so the code passed in a1 matters here: 93, 95, 97 and 99 each
// set a different font word, while 94 sets none.
constexpr std::uint32_t kMargins = 0x12A268;

// Where a watched word lies: a field of the first or second pen, the font object or the manager.
enum class Record { kFirstPen, kSecondPen, kFont, kManager };

// One expected difference. The offset counts bytes from the start of the record and must be a
// multiple of 4; the value is the full word after the call, not a delta, so negative results are
// written as their 32-bit pattern.
struct WordChange {
  Record record;
  std::uint32_t offset;
  std::uint32_t value;
};

struct WatchedRange {
  Record record;
  std::uint32_t size;
};

// The order here fixes the layout of the flat vector that watched() builds and watched_after()
// indexes. Sizes must be multiples of 4, since one function steps by 4 and the other divides by 4,
// and a remainder would shift the later ranges.
constexpr WatchedRange kWatched[] = {{Record::kFirstPen, FontPen::kFirstPenSize},
                                     {Record::kSecondPen, FontPen::kSecondPenSize},
                                     {Record::kFont, FontObject::kSize},
                                     {Record::kManager, M::kSize}};

// Operand words are stored in the script with the high byte first: 0xFFFFFFFE becomes FF FF FF FE,
// and 448 becomes 00 00 01 C0.
Bytes word_bytes(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

class TextCodeHandlersTest : public ::testing::Test {
 protected:
  std::uint32_t address_of(Record record, std::uint32_t offset) {
    switch (record) {
      case Record::kFirstPen:
        return m_.pen(0) + offset;
      case Record::kSecondPen:
        return m_.pen(1) + offset;
      case Record::kFont:
        return m_.font.font + offset;
      case Record::kManager:
        return kManager + offset;
    }
    // Reached only by a value outside the four enumerators, as each of them returns from the
    // switch.
    return 0;
  }
  // The watched words, range after range.
  std::vector<std::uint32_t> watched() {
    std::vector<std::uint32_t> words;
    for (const WatchedRange& range : kWatched) {
      for (std::uint32_t offset = 0; offset < range.size; offset += 4) {
        words.push_back(m_.word(address_of(range.record, offset)));
      }
    }
    return words;
  }
  // The watched words as they should be after changes.
  std::vector<std::uint32_t> watched_after(const std::vector<std::uint32_t>& before,
                                           const std::vector<WordChange>& changes) {
    std::vector<std::uint32_t> words = before;
    std::size_t base = 0;
    for (const WatchedRange& range : kWatched) {
      for (const WordChange& change : changes) {
        // The base is the index of the range's first word. A font change at byte offset 8 lands
        // two words past the end of both pens' words. An offset at or beyond the record's size
        // would alter a word of a later record, and if a word is listed twice the last value wins.
        if (change.record == range.record) words[base + change.offset / 4] = change.value;
      }
      base += range.size / 4;
    }
    return words;
  }
  // Code and operands at the start of block 0, fillers after; the read position past the code.
  void load_command(std::uint8_t code, const Bytes& operands) {
    // The fillers keep loaded script behind the operands, so a handler that reads too far shows up
    // as a wrong read offset.
    m_.load(ScriptTextBuilder().code(code, operands).fillers(8));
    // A handler is entered with the code byte already consumed. Without this store its first read
    // would return the code instead of an operand.
    m_.ram().store32(m_.script.script_data + S::kReadPointer0, m_.script.bases[0] + 1);
  }
  // The routine through the class table's word 15, as the default context's command method calls
  // it: a1 and a3 the code.
  std::uint64_t through_stub(std::uint32_t routine, std::uint8_t code) {
    // The read offset is taken before the call, so it is 1 after load_command().
    return m_.route(CommandHandlers::class_table(routine)[15], 0, code, m_.read_offset(), code);
  }

  // Google Test builds a new fixture for each test, so state carries over only between the cases
  // of one test.
  TextCommandMachine m_;
};

// --- the table over the thirteen -----------------------------------------------------------------

struct HandlerCase {
  const char* what;
  std::uint32_t routine;
  std::uint8_t code;
  Bytes operands;
  // Counts operand bytes only; the code byte before them accounts for the extra 1 in the offset
  // checks.
  std::uint32_t consumed;
  // An empty list is a real expectation: no watched word may change.
  std::vector<WordChange> changes;
};

std::vector<HandlerCase> handler_cases(TextCommandMachine& m) {
  GuestRam& ram = m.ram();
  // The position is read once, before any case runs, and the expected values are built from it.
  // They hold for later cases only because each case is rolled back and loading a command leaves
  // the pens alone.
  const std::uint32_t x = ram.load32(m.pen(0) + FontPen::kX);
  const std::uint32_t y = ram.load32(m.pen(0) + FontPen::kY);
  const std::uint32_t default_size = fixtures::SyntheticFontObject::kDefaultSize;
  // The second pen follows the first: its x at the first's, its y its own size above and moved
  // by its ruby offset; the next ruby run's left bound 16 pixels before it.
  const auto second_at = [&](std::uint32_t px, std::uint32_t py) {
    // Unsigned arithmetic is intended, as the difference may be negative and wraps back when py is
    // added. With a ruby offset of 2 and a size of 8, a y of 100 puts the second pen at 94.
    const std::uint32_t offset =
        ram.load32(m.pen(1) + FontPen::kRubyOffset) - ram.load32(m.pen(1) + FontPen::kSize);
    return std::vector<WordChange>{{Record::kFirstPen, FontPen::kX, px},
                                   {Record::kFirstPen, FontPen::kY, py},
                                   {Record::kSecondPen, FontPen::kX, px},
                                   {Record::kSecondPen, FontPen::kY, py + offset},
                                   {Record::kFont, FontObject::kRubyBound, px - 16}};
  };
  // The pen moves with one more change.
  const auto with = [](std::vector<WordChange> changes, const WordChange& more) {
    changes.push_back(more);
    return changes;
  };
  // The colour bytes 0x10, 0x20, 0x30 are packed with the first one lowest. The prefix is one byte
  // when it is 1 and three bytes when it starts with 0, hence 4 and 6 bytes read.
  const std::uint32_t colour = 0x00302010;
  // Operand widths and signs differ by routine. The advance byte 0xFF is +255, but the ruby offset
  // byte 0xFF is -1; the move pair FF FF is -1, but the same pair as a place is 65535. Setting the
  // ruby offset does not move the second pen, which picks it up at the next pen move. The top and
  // left margins also move the pen to the margin, keeping the other coordinate. The right and
  // bottom limits move no pen and store a difference: 700 gives -60, which is 640 - 700, and 448
  // gives 0.
  return {
      {"run start", kRunStart, 2, {}, 0, {{Record::kManager, M::kTextModeFlag, 1}}},
      {"letter spacing",
       kLetterSpacing,
       83,
       word_bytes(0xFFFFFFFE),
       4,
       {{Record::kFirstPen, FontPen::kLetterSpacing, 0xFFFFFFFE}}},
      {"line spacing",
       kLineSpacing,
       85,
       word_bytes(9),
       4,
       {{Record::kFirstPen, FontPen::kLineSpacing, 9}}},
      {"size", kSize, 66, {16}, 1, {{Record::kFirstPen, FontPen::kSize, 16}}},
      {"size 0 is the default",
       kSize,
       66,
       {0},
       1,
       {{Record::kFirstPen, FontPen::kSize, default_size}}},
      {"size 255 is kept", kSize, 66, {255}, 1, {}},
      {"kind", kKind, 67, {2}, 1, {{Record::kFirstPen, FontPen::kKind, 2}}},
      {"kind and size",
       kKindAndSize,
       76,
       {2, 16},
       2,
       {{Record::kFirstPen, FontPen::kKind, 2}, {Record::kFirstPen, FontPen::kSize, 16}}},
      {"kind and size 255 keep both", kKindAndSize, 76, {255, 255}, 2, {}},
      {"colours after a one-byte prefix",
       kColours,
       117,
       {1, 0x10, 0x20, 0x30},
       4,
       {{Record::kFirstPen, FontPen::kColour, colour},
        {Record::kFirstPen, FontPen::kSecondColour, 0},
        {Record::kSecondPen, FontPen::kColour, colour},
        {Record::kSecondPen, FontPen::kSecondColour, 0}}},
      {"colours after a three-byte prefix",
       kColours,
       117,
       {0, 9, 9, 0x10, 0x20, 0x30},
       6,
       {{Record::kFirstPen, FontPen::kColour, colour},
        {Record::kFirstPen, FontPen::kSecondColour, 0},
        {Record::kSecondPen, FontPen::kColour, colour},
        {Record::kSecondPen, FontPen::kSecondColour, 0}}},
      {"pen right by 255", kAdvancePen, 70, {0xFF}, 1, second_at(x + 255, y)},
      {"pen by (-1, 1)", kMovePen, 101, {0xFF, 0xFF, 0x00, 0x01}, 4, second_at(x - 1, y + 1)},
      {"pen at (65535, 65535)",
       kPlacePen,
       102,
       {0xFF, 0xFF, 0xFF, 0xFF},
       4,
       second_at(65535, 65535)},
      {"ruby offset -1",
       kRubyOffset,
       68,
       {0xFF},
       1,
       {{Record::kSecondPen, FontPen::kRubyOffset, 0xFFFFFFFF}}},
      {"top margin", kMargins, 97, word_bytes(30), 4,
       with(second_at(x, 30), {Record::kFont, FontObject::kTopMargin, 30})},
      {"bottom limit 0",
       kMargins,
       99,
       word_bytes(448),
       4,
       {{Record::kFont, FontObject::kBottomLimit, 0}}},
      {"left margin", kMargins, 93, word_bytes(40), 4,
       with(second_at(40, y), {Record::kFont, FontObject::kLeftMargin, 40})},
      {"right limit -60",
       kMargins,
       95,
       word_bytes(700),
       4,
       {{Record::kFont, FontObject::kRightLimit, 0xFFFFFFC4}}},
      {"another code reads the operand and sets no margin", kMargins, 94, word_bytes(5), 4, {}},
      {"text block",
       kTextBlock,
       6,
       {5, 2, 0x82, 0xA0, 3, 7},
       6,
       {{Record::kManager, M::kTextSkipFlag, 1}}},
  };
}

TEST_F(TextCodeHandlersTest, EachHandlerThroughAStubChangesItsWordsAndReadsItsOperands) {
  for (const HandlerCase& c : handler_cases(m_)) {
    SCOPED_TRACE(c.what);
    load_command(c.code, c.operands);
    // Opened after the load, so the rollback undoes the handler's writes while the next case loads
    // its own script.
    GuestTransaction transaction(m_.ram());
    const std::vector<std::uint32_t> before = watched();
    EXPECT_EQ(through_stub(c.routine, c.code), 0u);
    // Comparing every watched word, not just the listed ones, also catches a write to a field the
    // case does not mention.
    EXPECT_EQ(watched(), watched_after(before, c.changes));
    EXPECT_EQ(m_.read_offset(), 1 + c.consumed);
    transaction.rollback();
  }
}

// Where the text command interpreter also serves a code, it leaves the watched records and the
// read position as the translation does.
TEST_F(TextCodeHandlersTest, TheInterpretersAnswersEqualTheTranslationsWhereItServes) {
  for (const HandlerCase& c : handler_cases(m_)) {
    // Routines the interpreter does not serve have nothing to compare and are skipped.
    if (!is_text_command_entry(c.routine)) continue;
    SCOPED_TRACE(c.what);
    load_command(c.code, c.operands);
    GuestTransaction transaction(m_.ram());
    through_stub(c.routine, c.code);
    // Both results must be copied out before the rollback, which restores the state the second run
    // starts from.
    const std::vector<std::uint32_t> translated = watched();
    const std::uint32_t translated_offset = m_.read_offset();
    transaction.rollback();
    GuestTransaction native(m_.ram());
    const GuestCallDispatcher dispatcher = m_.font.dispatcher();
    run_text_command(RoutedCall{dispatcher, m_.font.router, m_.ram(),
                                SourceCall{c.routine, 0, c.code, 0, c.code, nullptr, nullptr}},
                     c.routine, 0, c.code, 0);
    EXPECT_EQ(watched(), translated);
    EXPECT_EQ(m_.read_offset(), translated_offset);
    native.rollback();
  }
}

// --- code 6 --------------------------------------------------------------------------------------

TEST_F(TextCodeHandlersTest, TheTextBlockPassesCharacterRunsWholeAndEndsPastItsSeven) {
  struct Case {
    const char* what;
    Bytes block;
  };
  // A 2 opens a character run and a 3 closes it; only a 7 outside a run ends the block. In the
  // second block the leading 3 is passed over, 2 opens a run, 7 and 0x41 are characters, 3 closes
  // it and the last 7 ends the scan, leaving the offset at 7.
  const Case cases[] = {
      {"a character pair", {5, 2, 0x82, 0xA0, 3, 7}},
      {"a 3 outside a run and a 7 inside one", {3, 2, 7, 0x41, 3, 7}},
      {"an empty block", {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The two extra 7s would also end a scan, so one that missed the block's own 7 would stop at a
    // larger offset.
    m_.load(ScriptTextBuilder().code(6, c.block).raw({7, 7}));
    m_.ram().store32(m_.script.script_data + S::kReadPointer0, m_.script.bases[0] + 1);
    GuestTransaction transaction(m_.ram());
    EXPECT_EQ(through_stub(kTextBlock, 6), 0u);
    EXPECT_EQ(m_.read_offset(), 1 + c.block.size());
    // The second read offset is 1 for all three blocks, while the first ends at 7, 7 and 2.
    EXPECT_EQ(m_.second_read_offset(), 1u);
    EXPECT_EQ(m_.word(kManager + M::kTextSkipFlag), 1u);
    transaction.rollback();
  }
}

// A run that never closes keeps the scan passing characters until the run's budget is spent.
TEST_F(TextCodeHandlersTest, AnUnterminatedTextBlockExhaustsTheBranchBudgetInItsScan) {
  ScriptTextBuilder text;
  // The 2 opens a run and no 3 follows, so nothing after it can count as the end of the block.
  text.code(6, {2}).fillers(16);
  m_.load(text);
  m_.ram().store32(m_.script.script_data + S::kReadPointer0, m_.script.bases[0] + 1);
  GuestTransaction transaction(m_.ram());
  // The expected address lies 0x5C bytes into the text block routine, so the test also pins where
  // the budget runs out.
  EXPECT_EQ(message_of([&] { through_stub(kTextBlock, 6); }),
            "EE branch budget exhausted at 0x12882c");
}

// --- resumes -------------------------------------------------------------------------------------

TEST(TextCodeHandlersResume, EachHandlerResumesAtTheReturnOfEveryCall) {
  using Callee = fixtures::ResumeCase::Callee;
  // Made-up answers for the getters of the three records; no machine is built in this test.
  constexpr std::int32_t kManagerAnswer = 0x300100;
  constexpr std::int32_t kFontAnswer = 0x240000;
  constexpr std::int32_t kScriptDataAnswer = 0x400000;
  // Most routines make these three calls before reading operands, which is why their totals start
  // from 3.
  const std::vector<Callee> getters = {
      {0x10FB38, {kManagerAnswer}}, {0x113460, {kFontAnswer}}, {0x1133A8, {kScriptDataAnswer}}};
  const auto with = [&](std::initializer_list<Callee> more) {
    std::vector<Callee> callees = getters;
    callees.insert(callees.end(), more);
    return callees;
  };
  // Each callee lists its answers in call order, and an empty list stands for one call. The last
  // number of a row is the total: "kind and size" has 3 getters, 2 reads and 1 setter, so 6. The
  // margins row passes code 95 because the setter is reached only for a code that names a margin.
  // The text block row goes from 0x82 straight to 3, with one call to 0x10D610 besides its five
  // reads, giving 9.
  const std::vector<fixtures::ResumeCase> cases = {
      {"run start", kRunStart, {}, {{0x10FB38, {kManagerAnswer}}}, {}, nullptr, 1},
      {"letter spacing",
       kLetterSpacing,
       {},
       with({{0x10D5D8, {3}}, {0x16A650, {}}}),
       {},
       nullptr,
       5},
      {"colours",
       kColours,
       {},
       with({{0x10D638, {}}, {0x10D5D8, {1, 2, 3}}, {0x16A9F0, {}}}),
       {},
       nullptr,
       8},
      {"line spacing", kLineSpacing, {}, with({{0x10D5D8, {3}}, {0x16A680, {}}}), {}, nullptr, 5},
      {"size", kSize, {}, with({{0x10D5D8, {3}}, {0x16A758, {}}}), {}, nullptr, 5},
      {"kind", kKind, {}, with({{0x10D5D8, {3}}, {0x16A740, {}}}), {}, nullptr, 5},
      {"kind and size",
       kKindAndSize,
       {},
       with({{0x10D5D8, {1, 2}}, {0x16A6B0, {}}}),
       {},
       nullptr,
       6},
      {"pen advance", kAdvancePen, {}, with({{0x10D5D8, {1}}, {0x16A8C8, {}}}), {}, nullptr, 5},
      {"pen move", kMovePen, {}, with({{0x10D5D8, {1, 2}}, {0x16A8C8, {}}}), {}, nullptr, 6},
      {"pen place", kPlacePen, {}, with({{0x10D5D8, {1, 2}}, {0x16A950, {}}}), {}, nullptr, 6},
      {"ruby offset", kRubyOffset, {}, with({{0x10D5D8, {0xFF}}, {0x16AF30, {}}}), {}, nullptr, 5},
      {"margins", kMargins, {0, 95}, with({{0x10D5D8, {7}}, {0x16A490, {}}}), {}, nullptr, 5},
      {"text block",
       kTextBlock,
       {},
       {{0x10FB38, {kManagerAnswer}},
        {0x1133A8, {kScriptDataAnswer}},
        {0x10D728, {}},
        {0x10D5D8, {5, 2, 0x82, 3, 7}},
        {0x10D610, {}}},
       {},
       nullptr,
       9},
  };
  // Comparing with an empty list, rather than testing for emptiness, prints the faults themselves
  // when the check fails.
  EXPECT_EQ(fixtures::resume_faults(cases, register_text_commands), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
