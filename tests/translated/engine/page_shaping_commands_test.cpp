#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "fixtures/script_text_builder.h"
#include "fixtures/text_command_machine.h"
#include "guest/button_sequence_record.h"
#include "guest/font_records.h"
#include "guest/guest_transaction.h"
#include "guest/manager_input_entries.h"
#include "guest/manager_record.h"
#include "guest/page_record.h"
#include "guest/translation_kit.h"
#include "script/choice_services.h"
#include "script/label_history_entry.h"
#include "script/page_control.h"
#include "script/script_data_record.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::ScriptTextBuilder;
using fixtures::StandInCall;
using fixtures::SyntheticFontObject;
using fixtures::TextCommandMachine;
using Bytes = std::vector<std::uint8_t>;
using M = ManagerRecord;
using S = ScriptDataRecord;

constexpr std::uint32_t kManager = TextCommandMachine::kManager;

// The routines under test.
constexpr std::uint32_t kScriptCall = 0x12CF30;
constexpr std::uint32_t kFontStyleReset = 0x12F680;
constexpr std::uint32_t kReadbackMarkSequence = 0x12F750;
constexpr std::uint32_t kStyledPage = 0x12F7B8;
constexpr std::uint32_t kStyledPageUnhooked = 0x12F810;
constexpr std::uint32_t kCheckedPage = 0x12F868;
constexpr std::uint32_t kPlainPage = 0x12F9E8;
constexpr std::uint32_t kOptionStartWrapper = 0x131930;
constexpr std::uint32_t kOptionTargetWrapper = 0x132070;
constexpr std::uint32_t kNameInputHandler = 0x1325B0;
constexpr std::uint32_t kHorizontalSkip = 0x1326E0;
constexpr std::uint32_t kArgumentWidth = 0x133930;
constexpr std::uint32_t kRunWidth = 0x133A40;
constexpr std::uint32_t kLineCentring = 0x133B28;
constexpr std::uint32_t kSymbol = 0x134278;
constexpr std::uint32_t kGroupOne = 0x1345C8;
constexpr std::uint32_t kGroupTwo = 0x134790;
constexpr std::uint32_t kGroupThree = 0x134930;
constexpr std::uint32_t kReadbackPredicate = 0x134AF0;

// Callees.
constexpr std::uint32_t kScriptCallRecordCall = 0x11A2A0;
constexpr std::uint32_t kFontObjectReset = 0x12F1D0;
constexpr std::uint32_t kReadbackMark = 0x12F1A8;
constexpr std::uint32_t kPageRegistration = 0x12F2C8;
constexpr std::uint32_t kHoldCheck = 0x12F308;
constexpr std::uint32_t kFontColourReset = 0x12F6C0;
constexpr std::uint32_t kClearTextPage = 0x1114F8;
constexpr std::uint32_t kOptionStart = 0x1189F8;
constexpr std::uint32_t kOptionTarget = 0x118628;
constexpr std::uint32_t kNameInputGetter = 0x120D78;
constexpr std::uint32_t kPlaceSymbol = 0x16B6E8;
constexpr std::uint32_t kLineLimitArmed = 0x119DE8;
constexpr std::uint32_t kSystemMenuFlag = 0x19D7F0;

// The manager's records here.
constexpr std::uint32_t kResumeRecord = 0x301000;
constexpr std::uint32_t kLineLimitRecord = 0x301040;
constexpr std::uint32_t kSequenceRecord = 0x301080;
constexpr std::uint32_t kChoiceTask = 0x301100;

// The game's jump tables the width and symbol routines read.
constexpr std::uint32_t kArgumentWidthTable = 0x22AB58;
// Indexed by character code minus 0x817E, so its 46 entries cover 0x817E to 0x81AB.
constexpr std::uint32_t kSymbolTable = 0x22AB6C;

// Takes codes from the first glyph group of the synthetic font, so a unit built from them has a
// glyph there to measure.
std::uint16_t glyph(std::size_t i) { return SyntheticFontObject::groups()[0].glyphs[i].code; }

// Owns the machine and the guest memory layout that the tests below rely on. Derived fixtures only
// change the constructor arguments or add functions to the machine's table.
class PageShapingCommandsTest : public ::testing::Test {
 protected:
  explicit PageShapingCommandsTest(
      std::initializer_list<std::uint32_t> real = {},
      SyntheticFontObject::TextLayout layout = SyntheticFontObject::TextLayout::kTranslated,
      std::initializer_list<std::uint32_t> more_stand_ins = {})
      : m_(real, layout, more_stand_ins) {
    GuestRam& r = m_.ram();
    // The routines reach these records through pointers in the manager, so each pointer must be in
    // place before a routine runs. Four distinct addresses let a test tell from a callee's a0
    // which record was handed on.
    r.store32(kManager + M::kScriptResumeRecord, kResumeRecord);
    r.store32(kManager + M::kPageRecord, kLineLimitRecord);
    r.store32(kManager + M::kButtonSequenceRecord, kSequenceRecord);
    r.store32(kManager + M::kChoiceRecord, kChoiceTask);
    // These are code addresses inside the argument width routine itself, which jumps through the
    // table. Guest memory has to hold them before the first measurement.
    const std::uint32_t targets[] = {0x1339AC, 0x133A20, 0x133A28, 0x133A30, 0x133A38};
    for (std::uint32_t k = 0; k < 5; ++k) r.store32(kArgumentWidthTable + 4 * k, targets[k]);
  }

  GuestRam& ram() { return m_.ram(); }
  // Reads from the first pen only; a test that needs the second one asks the machine for pen 1
  // directly.
  std::uint32_t pen_word(std::uint32_t offset) { return m_.word(m_.pen(0) + offset); }
  void set_pen(std::uint32_t offset, std::uint32_t value) {
    ram().store32(m_.pen(0) + offset, value);
  }
  void set_font(std::uint32_t offset, std::uint32_t value) {
    ram().store32(m_.font.font + offset, value);
  }
  std::vector<StandInCall> calls_to(std::uint32_t address) {
    return m_.stand_ins.calls_to(address);
  }
  // The script at block 0 with the read position after its first byte.
  void load(const ScriptTextBuilder& code) {
    // The read pointer ends one past the block's base, as if the command byte had already been
    // consumed. Offsets checked later count from the base, so a command with two operand bytes
    // finishes at 3.
    m_.load(code);
    ram().store32(m_.script.script_data + S::kReadPointer0, m_.script.bases[0] + 1);
  }
  // The width of a unit in the first pen's kind and size, as the game's routine answers it.
  std::uint32_t unit_width(std::uint32_t code) {
    // Expected widths come from the same guest routine that the measured code calls, so the tests
    // pin which units are counted and how spacing is added, not the pixel size of a glyph.
    return static_cast<std::uint32_t>(m_.run(0x16B910, m_.font.font, code));
  }

  TextCommandMachine m_;
};

// --- the horizontal skip -------------------------------------------------------------------------

TEST_F(PageShapingCommandsTest, TheSkipStartsANewLineOnlyPastTheRightEdgeAndAwayFromTheLeft) {
  // A new line needs both x + n beyond the right limit and x different from the left margin. With
  // the limit at 400, 100 + 300 stays on the line and 100 + 301 does not. The letter spacing takes
  // no part in the check: 100 + 300 + 2 is already 402, yet that case stays.
  struct Case {
    const char* what;
    std::uint32_t x;
    std::uint16_t n;
    bool new_line;
  };
  constexpr std::uint32_t kLeft = 40;
  constexpr std::uint32_t kRight = 400;
  const Case cases[] = {
      {"short", 100, 50, false},
      {"exactly to the right edge", 100, 300, false},
      {"one past the right edge", 100, 301, true},
      {"at the left edge, however far", kLeft, 2000, false},
  };
  set_font(FontObject::kLeftMargin, kLeft);
  set_font(FontObject::kRightLimit, kRight);
  set_pen(FontPen::kLetterSpacing, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The operand is stored high byte first, so 301 becomes 0x01, 0x2D.
    load(ScriptTextBuilder().code(
        0x7F, {static_cast<std::uint8_t>(c.n >> 8), static_cast<std::uint8_t>(c.n)}));
    // Opened before the pen is moved, so the rollback restores x, y and the line counter and the
    // next case starts from the same line.
    GuestTransaction transaction(ram());
    set_pen(FontPen::kX, c.x);
    const std::uint32_t y = pen_word(FontPen::kY);
    EXPECT_EQ(m_.run(kHorizontalSkip), 0u);
    EXPECT_EQ(m_.read_offset(), 3u);
    // The skip and one letter spacing are added after any line change. The short case ends at 100
    // + 50 + 2 = 152; the case one past the edge restarts at the margin and ends at 40 + 301 + 2 =
    // 343.
    EXPECT_EQ(pen_word(FontPen::kX), (c.new_line ? kLeft : c.x) + c.n + 2);
    EXPECT_EQ(pen_word(FontPen::kY) != y, c.new_line);
    EXPECT_EQ(m_.word(m_.font.font + FontObject::kLineCounter), c.new_line ? 1u : 0u);
    transaction.rollback();
  }
}

// --- widths and the line centring ----------------------------------------------------------------

TEST_F(PageShapingCommandsTest, WidthsCountTheSecondByteOfArgumentUnitsAndNothingForFillers) {
  // Spacing is added once for each unit measured, so a nonzero value makes a wrongly counted unit
  // visible even if its glyph had no width.
  set_pen(FontPen::kLetterSpacing, 3);
  // An argument text of 5 bytes is three units; the third is measured through its sixth byte,
  // the terminator.
  m_.load(ScriptTextBuilder().fillers(4));
  // Slot 4 is the one measured when the routine is given code 15 below.
  const std::uint32_t slot = m_.script.script_data + script_data_argument_slot(4);
  fixtures::write_guest_text(ram(), slot, "\x82\x41\x82\x42\x82");
  GuestTransaction transaction(ram());
  // Five bytes round up to three units, giving 3 * 3 = 9 of spacing. Only the second byte of each
  // pair is measured, so the lead byte 0x82 never enters the sum and the last unit contributes the
  // width of code 0.
  const std::uint32_t expected = 3 * 3 + unit_width(0x41) + unit_width(0x42) + unit_width(0);
  EXPECT_EQ(m_.run(kArgumentWidth, 0, 15), expected);
  fixtures::write_guest_text(ram(), m_.script.script_data + script_data_argument_slot(0), "");
  EXPECT_EQ(m_.run(kArgumentWidth, 0, 12), 0u);
  transaction.rollback();

  struct RunCase {
    const char* what;
    Bytes run;
    std::vector<std::uint16_t> units;
  };
  // Byte 3 closes a run and 0x21 is a filler that takes one byte and adds neither width nor
  // spacing. The filler in the last case sits between two complete units, so the pairing of bytes
  // must pick up again correctly after it.
  const std::vector<RunCase> runs = {
      {"a run that closes at once", {3}, {}},
      {"fillers", {0x21, 0x21, 3}, {}},
      {"two units around a filler",
       {static_cast<std::uint8_t>(glyph(0) >> 8), static_cast<std::uint8_t>(glyph(0)), 0x21,
        static_cast<std::uint8_t>(glyph(1) >> 8), static_cast<std::uint8_t>(glyph(1)), 3},
       {glyph(0), glyph(1)}},
  };
  for (const RunCase& c : runs) {
    SCOPED_TRACE(c.what);
    load(ScriptTextBuilder().code(2, c.run).fillers(2));
    GuestTransaction measured(ram());
    std::uint32_t width = 0;
    for (const std::uint16_t unit : c.units) width += 3 + unit_width(unit);
    EXPECT_EQ(m_.run(kRunWidth), width);
    // The closing 3 is consumed too. The last run has 2 + 1 + 2 + 1 = 6 bytes, so the position
    // moves from 1 to 7.
    EXPECT_EQ(m_.read_offset(), 1 + c.run.size());
    measured.rollback();
  }
}

// The translation leaves the pen and the read position as the page control's native centring
// does, on lines that end at once, hold runs, fillers, an argument text and a command, or do not
// fit; the read position ends where it began.
TEST_F(PageShapingCommandsTest, TheLineCentringMovesThePenAsThePageControlsCentringDoes) {
  // Wraps units in the bytes 2 and 3 that open and close a run, each unit high byte first; two
  // units give six bytes.
  const auto run_bytes = [](std::initializer_list<std::uint16_t> units) {
    Bytes bytes = {2};
    for (const std::uint16_t unit : units) {
      bytes.insert(bytes.end(),
                   {static_cast<std::uint8_t>(unit >> 8), static_cast<std::uint8_t>(unit)});
    }
    bytes.push_back(3);
    return bytes;
  };
  struct Case {
    const char* what;
    Bytes line;
    // A line that does not fit in a shorter room leaves the pen.
    bool fits = true;
  };
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
  };
  // The lines close with different codes, 4, 11, 26 or 106, so more than one way of ending a line
  // is covered. Command 83 is followed by four operand bytes that must be passed over rather than
  // read as codes, or the run after them would be measured wrongly.
  const Case cases[] = {
      {"a line that ends at once", {4}},
      {"a run", join({run_bytes({glyph(0), glyph(1)}), {4}})},
      {"a run with a filler",
       {2, 0x21, static_cast<std::uint8_t>(glyph(2) >> 8), static_cast<std::uint8_t>(glyph(2)), 3,
        11}},
      {"an argument text", {13, 26}},
      {"a command whose operands are skipped",
       join({{83, 0, 0, 0, 5}, run_bytes({glyph(0)}), {106}})},
      {"a line that does not fit",
       join({run_bytes({glyph(0), glyph(1), glyph(2), glyph(3), glyph(0), glyph(1), glyph(2)}),
             {4}}),
       false},
  };
  // The pen starts on the left margin, so a line that is not moved leaves x at exactly 40.
  set_font(FontObject::kLeftMargin, 40);
  set_pen(FontPen::kLetterSpacing, 2);
  set_pen(FontPen::kX, 40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The leading 0x7E is the command already consumed, which puts the read position at offset 1
    // on the first byte of the line. Centring only looks ahead, so both implementations must
    // return to that offset.
    load(ScriptTextBuilder().code(0x7E).code(c.line[0], Bytes(c.line.begin() + 1, c.line.end())));
    fixtures::write_guest_text(ram(), m_.script.script_data + script_data_argument_slot(0),
                               "\x82\x41");
    // A limit of 300 leaves 300 - 40 + 1 = 261 of room, counting both edges; a limit of 60 leaves
    // 21, too little for the seven glyphs.
    set_font(FontObject::kRightLimit, c.fits ? 300 : 60);
    // The two implementations run one after the other on identical memory. The translated result
    // has to be copied into x before the rollback, which puts the pen back for the native run.
    GuestTransaction translated(ram());
    EXPECT_EQ(m_.run(kLineCentring, 0x360F00), 0u);
    const std::uint32_t x = pen_word(FontPen::kX);
    EXPECT_EQ(m_.read_offset(), 1u);
    translated.rollback();
    GuestTransaction native(ram());
    // The native centring still needs a dispatcher and router for its guest calls, and it takes
    // the manager as an argument instead of fetching it.
    const GuestCallDispatcher dispatcher = m_.font.dispatcher();
    centre_remaining_line(RoutedCall{dispatcher, m_.font.router, ram(),
                                     SourceCall{PageControlEntry::kCentreRemainingLine, 0, 0, 0, 0,
                                                nullptr, nullptr}},
                          kManager);
    EXPECT_EQ(pen_word(FontPen::kX), x);
    EXPECT_EQ(m_.read_offset(), 1u);
    native.rollback();
    if (!c.fits) {
      EXPECT_EQ(x, 40u);
    }
    // With no units the width sum is -2, one spacing below zero, so the free room is 261 + 2 =
    // 263. Integer division halves that to 131 and the pen lands on 171. This fixed number also
    // catches an error that both implementations might share.
    if (c.line.size() == 1) {
      // room + spacing, halved: the line's sum is minus one spacing.
      EXPECT_EQ(x, 40u + (300 - 40 + 1 + 2) / 2);
    }
  }
}

// --- symbols -------------------------------------------------------------------------------------

class PageSymbolTest : public PageShapingCommandsTest {
 protected:
  PageSymbolTest()
      : PageShapingCommandsTest({}, SyntheticFontObject::TextLayout::kLeftOut, {kPlaceSymbol}) {}
};

TEST_F(PageSymbolTest, SymbolsComeFromTheGamesTableAndCodesOutsideItPlaceSymbolZero) {
  // All entries first lead to the branch that places symbol 0, then three are replaced. Entry 3
  // serves 0x8181 and leads to symbol 8, entry 45 serves 0x81AB and leads to symbol 1, and entry
  // 10 gets an address that is no branch of the routine.
  for (std::uint32_t k = 0; k < 46; ++k) ram().store32(kSymbolTable + 4 * k, 0x1342E4);
  ram().store32(kSymbolTable + 4 * 3, 0x134330);
  ram().store32(kSymbolTable + 4 * 45, 0x134348);
  ram().store32(kSymbolTable + 4 * 10, 0x1FFFF0);
  struct Case {
    std::uint16_t code;
    std::uint32_t symbol;
  };
  // The first and last codes lie one step outside the table on either side. 0x817D is below index
  // 0 and 0x81AC would be index 46; both must place symbol 0 without a table read.
  const Case cases[] = {{0x817D, 0}, {0x817E, 0}, {0x8181, 8}, {0x81AB, 1}, {0x81AC, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    load(ScriptTextBuilder().code(
        0x7D, {static_cast<std::uint8_t>(c.code >> 8), static_cast<std::uint8_t>(c.code)}));
    GuestTransaction transaction(ram());
    EXPECT_EQ(m_.run(kSymbol), 0u);
    const std::vector<StandInCall> placed = calls_to(kPlaceSymbol);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].a0, m_.font.font);
    EXPECT_EQ(placed[0].a1, c.symbol);
    EXPECT_EQ(m_.read_offset(), 3u);
    // The rollback restores guest memory but not the log. Without this call the next case would
    // find two placements instead of one.
    m_.stand_ins.clear_log();
    transaction.rollback();
  }
  // 0x8188 - 0x817E = 10 selects the entry holding 0x1FFFF0. The jump must fail with a message
  // naming its source and target, not fall back to symbol 0.
  load(ScriptTextBuilder().code(0x7D, {0x81, 0x88}));
  GuestTransaction transaction(ram());
  EXPECT_EQ(message_of([&] { m_.run(kSymbol); }),
            "Unrecovered source function 0x001ffff0 (VM call 0x1342d4 -> 0x1ffff0)");
}

// --- page starts and wrappers --------------------------------------------------------------------

class PageStartSequenceTest : public PageShapingCommandsTest {
 protected:
  PageStartSequenceTest()
      : PageShapingCommandsTest({}, SyntheticFontObject::TextLayout::kTranslated,
                                {kFontObjectReset, kFontStyleReset, kReadbackMark,
                                 kPageRegistration, kHoldCheck, kFontColourReset, kClearTextPage}) {
  }
};

TEST_F(PageStartSequenceTest, EachSequenceRunsItsPageStartEntriesInOrderWithItsOwnA0) {
  struct Case {
    std::uint32_t routine;
    std::vector<std::uint32_t> targets;
    std::int32_t flag;  // the registration's a1, or -1 without registration
  };
  // The two styled pages share this list and differ only in the a1 given to the registration, 1 or
  // 0.
  const std::vector<std::uint32_t> styled = {kFontObjectReset, kFontStyleReset, kReadbackMark,
                                             kPageRegistration, kClearTextPage};
  const Case cases[] = {
      {kReadbackMarkSequence, {kReadbackMark}, -1},
      {kStyledPage, styled, 1},
      {kStyledPageUnhooked, styled, 0},
      {kCheckedPage,
       {kHoldCheck, kFontObjectReset, kFontColourReset, kReadbackMark, kClearTextPage},
       -1},
      {kPlainPage, {kFontObjectReset, kFontColourReset, kReadbackMark}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routine);
    GuestTransaction transaction(ram());
    EXPECT_EQ(m_.run(c.routine, 0x360F00), 0u);
    // Compares the whole list, so a missing, extra or reordered call fails the case.
    EXPECT_EQ(m_.stand_ins.targets(), c.targets);
    for (const StandInCall& call : m_.stand_ins.calls()) {
      // 0x360F00 is an arbitrary marker that shows the caller's a0 still reaches a step after
      // earlier calls. Clearing the text page is the exception, as it works on the manager.
      EXPECT_EQ(call.a0, call.target == kClearTextPage ? kManager : 0x360F00u) << call.target;
      if (call.target == kPageRegistration) {
        EXPECT_EQ(call.a1, static_cast<std::uint32_t>(c.flag));
      }
    }
    m_.stand_ins.clear_log();
    transaction.rollback();
  }
}

TEST_F(PageShapingCommandsTest, WrappersHandOnTheChoiceTaskAndTheNameInputHandler) {
  constexpr std::int32_t kHandler = 0x302000;
  m_.stand_ins.script(kNameInputGetter, {kHandler});
  for (const auto& [wrapper, routine] : {std::pair{kOptionStartWrapper, kOptionStart},
                                         std::pair{kOptionTargetWrapper, kOptionTarget}}) {
    GuestTransaction transaction(ram());
    EXPECT_EQ(m_.run(wrapper), 0u);
    ASSERT_EQ(calls_to(routine).size(), 1u);
    // The wrappers are run without arguments, so this address can only have come from the
    // manager's choice record pointer.
    EXPECT_EQ(calls_to(routine)[0].a0, kChoiceTask);
    m_.stand_ins.clear_log();
    transaction.rollback();
  }
  GuestTransaction transaction(ram());
  EXPECT_EQ(m_.run(kNameInputHandler), 0u);
  EXPECT_EQ(m_.word(kManager + M::kModeObject), static_cast<std::uint32_t>(kHandler));
}

TEST_F(PageShapingCommandsTest, TheScriptCallEntersTheNamedLabelThroughTheCallRecord) {
  load(ScriptTextBuilder().jump(0x7C, 1, "goal").fillers(2));
  GuestTransaction transaction(ram());
  EXPECT_EQ(m_.run(kScriptCall), 0u);
  const std::vector<StandInCall> calls = calls_to(kScriptCallRecordCall);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a0, kResumeRecord);
  EXPECT_EQ(calls[0].a1, 1u);
  EXPECT_EQ(fixtures::read_guest_text(ram(), calls[0].a2), "goal");
  // One command byte, two bytes for the block number and five for "goal" with its terminator make
  // 8, so the script would continue just after the operands.
  EXPECT_EQ(m_.read_offset(), 8u);
}

TEST_F(PageShapingCommandsTest, TheFontStyleResetSetsThePagesColours) {
  GuestTransaction transaction(ram());
  m_.run(kFontStyleReset);
  // Both pens must change. The mask drops the top byte of each colour word, which this test leaves
  // open.
  for (const std::uint32_t pen : {m_.pen(0), m_.pen(1)}) {
    EXPECT_EQ(m_.word(pen + FontPen::kColour) & 0xFFFFFF, 0x004070u) << pen;
    EXPECT_EQ(m_.word(pen + FontPen::kSecondColour) & 0xFFFFFF, 0u) << pen;
  }
}

// --- the menu-option predicates ------------------------------------------------------------------

std::uint64_t line_limit_armed(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // Native replacement for the line limit query: it takes the record in a0 and answers 1 for any
  // nonzero armed word. The predicates then react to the record's contents in memory instead of to
  // a scripted answer.
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + PageRecord::kArmed) != 0 ? 1 : 0);
  return g.ret();
}

class PagePredicateTest : public PageShapingCommandsTest {
 protected:
  // Both queries must read live guest memory here, because the test changes state words and
  // expects the answers to follow.
  PagePredicateTest() : PageShapingCommandsTest({kLineLimitArmed, kSystemMenuFlag}) {
    m_.table().add(kLineLimitArmed, line_limit_armed);
    // The registry module is registered into a table of its own and only the system menu routine
    // is taken from it, so the machine's table gains nothing else.
    TranslatedFunctionTable registry_module;
    register_progress_registry(registry_module);
    m_.table().add(kSystemMenuFlag, registry_module.at(kSystemMenuFlag));
  }
};

// Every predicate, at its entry and through its stubs, answers as the manager input entries'
// ready bit for its group, and the readback's as the current label's test.
TEST_F(PagePredicateTest, PredicatesAnswerAsTheInputEntriesReadyBitAndTheCurrentLabelTest) {
  m_.load(ScriptTextBuilder().fillers(4));
  // This is the address stored in the manager, not the flag itself; the loop writes the flag to
  // the word it points at.
  const std::uint32_t readback_context = m_.word(kManager + M::kReadbackContext);
  // History entries are indexed by label id, so this is the entry for "start", the label the
  // "label marked" case changes.
  const std::uint32_t history =
      m_.script.history_table + LabelHistoryEntry::kSize * m_.label_id(0, "start");
  struct Word {
    const char* what;
    std::uint32_t address;
    std::uint32_t value;
  };
  // Each case departs from the baseline in one word, so a failure points to a single condition.
  // Address 0 stands for no change.
  const std::vector<Word> words = {
      {"nothing set", 0, 0},
      {"record scope", kManager + M::kRecordScope, 1},
      {"button sequence", kSequenceRecord + ButtonSequenceRecord::kActive, 1},
      {"line limit", kLineLimitRecord + PageRecord::kArmed, 1},
      {"page hold", kManager + M::kPageHoldWord, 1},
      {"gate", kManager + M::kGateWord, 1},
      {"mode word", kManager + M::kHoldLatch, 1},
      {"system menu flag", 0x2388D8, 1},
      {"auto-advance", kManager + M::kAutoAdvanceActive, 1},
      {"label marked", history + LabelHistoryEntry::kWord1, LabelHistoryEntry::kLeftAtGate},
  };
  // Each predicate is listed with further entry points inside it that must give the same answer.
  // The first of them is also the key used to look up the matching manager input entry, so its
  // place in the list matters.
  const std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> predicates = {
      {kGroupOne, {0x134658, 0x1346D8, 0x1346F0}},
      {kGroupTwo, {0x1347B8, 0x134868, 0x134880}},
      {kGroupThree, {0x134A28, 0x134A40}},
      {kReadbackPredicate, {0x134BD0, 0x134C50, 0x134C68}},
  };
  for (const bool marked_context : {false, true}) {
    for (const Word& w : words) {
      GuestTransaction transaction(ram());
      ram().store32(readback_context, marked_context ? 1 : 0);
      // The latch is the one word whose baseline is 1, so its own case clears it. The store below
      // skips that address, since writing the listed value would undo the clearing.
      ram().store32(kManager + M::kHoldLatch, w.address == kManager + M::kHoldLatch ? 0 : 1);
      if (w.address != 0 && w.address != kManager + M::kHoldLatch) {
        ram().store32(w.address, w.value);
      }
      for (const auto& [predicate, stubs] : predicates) {
        // Worked out on the same changed memory just before the guest code runs. Only bit 0 of the
        // entry's answer is the ready bit, so the other bits are masked off.
        const bool expected =
            predicate == kReadbackPredicate
                ? current_label_unmarked(ram())
                : (ManagerInputEntries::entry_ready(ram(), kManager, stubs[0]) & 1) != 0;
        std::vector<std::uint32_t> entries = stubs;
        entries.push_back(predicate);
        // The four predicates give 4 + 4 + 3 + 4 = 15 entry points; with ten words and two context
        // values that makes 300 checks.
        for (const std::uint32_t entry : entries) {
          SCOPED_TRACE(std::string(w.what) + (marked_context ? " marked " : " ") +
                       std::to_string(predicate) + " at " + std::to_string(entry));
          EXPECT_EQ(m_.route(entry), expected ? 1u : 0u);
        }
      }
      transaction.rollback();
    }
  }
}

// --- resumes -------------------------------------------------------------------------------------

TEST(PageShapingCommandsResume, EachRoutineResumesAtTheReturnOfEveryCall) {
  // Values handed back as the answers of callees. The routines use them as record pointers, so
  // they must be addresses in guest memory.
  constexpr std::int32_t kM = 0x300100;
  constexpr std::int32_t kRecord = 0x301000;
  constexpr std::int32_t kSd = 0x400000;
  constexpr std::int32_t kFont = 0x240000;
  // Fills only the table entries the cases reach: entry 1 for argument code 14 and entry 3 for
  // symbol code 0x8181.
  const auto tables = [](GuestRam& ram) {
    ram.store32(kArgumentWidthTable + 4, 0x133A20);
    ram.store32(kSymbolTable + 4 * 3, 0x134330);
  };
  // Callee answers are chosen to steer a routine through its calls, and the closing number is how
  // many calls it makes, repeats included. For the argument width, a length of 3 makes two units,
  // so 0x16B910 is called twice and seven callees give eight calls. The skip uses x = 100, n = 500
  // and a limit of 300, which forces the new line. When a routine gains or loses a call, both the
  // answers and the count have to follow.
  const std::vector<fixtures::ResumeCase> cases = {
      {"script call",
       kScriptCall,
       {},
       {{0x10FB38, {kM}},
        {0x1134A8, {kRecord}},
        {0x1133A8, {kSd}},
        {0x10D638, {}},
        {0x10D5D8, {1}},
        {0x10D680, {kRecord}},
        {kScriptCallRecordCall, {}}},
       {},
       nullptr,
       7},
      {"font style reset",
       kFontStyleReset,
       {},
       {{0x10FB38, {kM}}, {0x113460, {kFont}}, {0x16A9F0, {}}},
       {},
       nullptr,
       3},
      {"styled page",
       kStyledPage,
       {7},
       {{kFontObjectReset, {}},
        {kFontStyleReset, {}},
        {kReadbackMark, {}},
        {kPageRegistration, {}},
        {0x10FB38, {kM}},
        {kClearTextPage, {}}},
       {},
       nullptr,
       6},
      {"checked page",
       kCheckedPage,
       {7},
       {{kHoldCheck, {}},
        {kFontObjectReset, {}},
        {kFontColourReset, {}},
        {kReadbackMark, {}},
        {0x10FB38, {kM}},
        {kClearTextPage, {}}},
       {},
       nullptr,
       6},
      {"readback mark sequence", kReadbackMarkSequence, {}, {{kReadbackMark, {}}}, {}, nullptr, 1},
      {"option start wrapper",
       kOptionStartWrapper,
       {},
       {{0x10FB38, {kM}}, {0x113470, {kRecord}}, {kOptionStart, {}}},
       {},
       nullptr,
       3},
      {"name input handler",
       kNameInputHandler,
       {},
       {{0x10FB38, {kM}}, {kNameInputGetter, {5}}, {0x1114F0, {}}},
       {},
       nullptr,
       3},
      {"horizontal skip",
       kHorizontalSkip,
       {},
       {{0x10FB38, {kM}},
        {0x113460, {kFont}},
        {0x1133A8, {kSd}},
        {0x10D5D8, {500}},
        {0x16AB38, {100}},
        {0x16A428, {300}},
        {0x16A420, {40}},
        {0x16A998, {}},
        {0x16B670, {}}},
       {},
       nullptr,
       9},
      {"argument width",
       kArgumentWidth,
       {0, 14},
       {{0x10FB38, {kM}},
        {0x1133A8, {kSd}},
        {0x113460, {kFont}},
        {0x16A668, {2}},
        {0x10D3D0, {kRecord}},
        {0x1FDC64, {3}},
        {0x16B910, {9}}},
       {},
       tables,
       8},
      {"run width",
       kRunWidth,
       {},
       {{0x10FB38, {kM}},
        {0x1133A8, {kSd}},
        {0x113460, {kFont}},
        {0x16A668, {2}},
        {0x10D5D8, {0x82, 0x41, 0x21, 3}},
        {0x16B910, {9}}},
       {},
       nullptr,
       9},
      {"line centring",
       kLineCentring,
       {7},
       {{0x10FB38, {kM}},
        {0x1133A8, {kSd}},
        {0x113460, {kFont}},
        {0x10D610, {5}},
        {0x16A428, {300}},
        {0x16AB38, {40}},
        {0x10D5D8, {2, 14, 83, 4}},
        {0x133A40, {20}},
        {0x133930, {10}},
        {0x111738, {}},
        {0x16A668, {2}},
        {0x10D700, {}},
        {0x16A8C8, {}}},
       {},
       nullptr,
       19},
      {"symbol",
       kSymbol,
       {},
       {{0x10FB38, {kM}},
        {0x113460, {kFont}},
        {0x1133A8, {kSd}},
        {0x10D5D8, {0x8181}},
        {kPlaceSymbol, {}}},
       {},
       tables,
       5},
      {"first group",
       kGroupOne,
       {},
       {{0x10FB38, {kM}},
        {0x114B28, {0}},
        {0x113488, {kRecord}},
        {0x1195A8, {0}},
        {0x1134C0, {kRecord}},
        {kLineLimitArmed, {0}},
        {0x115BD8, {0}}},
       {},
       nullptr,
       7},
      {"third group",
       kGroupThree,
       {},
       {{0x10FB38, {kRecord}}, {kSystemMenuFlag, {0}}},
       {},
       [](GuestRam& ram) { ram.store32(kRecord + M::kHoldLatch, 1); },
       2},
      {"readback predicate",
       kReadbackPredicate,
       {},
       {{0x10FB38, {kM}},
        {0x114B28, {0}},
        {0x113488, {kRecord}},
        {0x1195A8, {0}},
        {0x113468, {kRecord}},
        {0x1165B0, {1}},
        {0x1134C0, {kRecord}},
        {kLineLimitArmed, {0}},
        {0x115BD8, {0}},
        {0x1133A8, {kSd}},
        {0x10D748, {3}},
        {0x10EF90, {0}}},
       {},
       nullptr,
       12},
  };
  // Comparing with an empty list, instead of checking a flag, makes a failure print the faults
  // found in all the cases at once.
  EXPECT_EQ(fixtures::resume_faults(cases, register_page_commands), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
