#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/label_history_words.h"
#include "fixtures/readback_machine.h"
#include "fixtures/script_text_builder.h"
#include "guest/guest_access.h"
#include "guest/guest_hex.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/page_context.h"
#include "script/label_history_entry.h"
#include "script/script_data_record.h"

namespace hq7 {
namespace {

using fixtures::HandRun;
using fixtures::History;
using fixtures::message_of;
using fixtures::ReadbackMachine;
using fixtures::ScanCallback;
using fixtures::ScriptOperands;
using fixtures::ScriptTextBuilder;
using fixtures::StandInCall;
using fixtures::ViewCall;
using Cx = PageContext;
using M = ManagerRecord;
using R = ReadbackMachine;
using S = ScriptDataRecord;

constexpr std::uint32_t kManager = R::kManager;
constexpr std::uint32_t kCx = R::kPageContext;

// Guest entry addresses of the routines under test. They are passed to run(), call() or
// run_translation(), and the refusal messages print the same numbers in hex.
constexpr std::uint32_t kGate = 0x1173A8;
constexpr std::uint32_t kLatch = 0x117AD0;
constexpr std::uint32_t kAheadScan = 0x117840;
constexpr std::uint32_t kPageScan = 0x117580;
constexpr std::uint32_t kRewind = 0x116EA8;
constexpr std::uint32_t kPageReturn = 0x116BF0;
constexpr std::uint32_t kScreenReset = 0x117030;
constexpr std::uint32_t kWordAccessor = 0x117560;
constexpr std::uint32_t kLabelJump = 0x1125C8;

// Pad bits.
constexpr std::uint16_t kUp = 0x10;
constexpr std::uint16_t kDown = 0x40;
constexpr std::uint16_t kLeft = 0x80;
constexpr std::uint16_t kDecide = 0x2000;

// The input questions the gate asks: object 4 (a nonzero answer declines) and object 2 (a zero
// answer declines).
constexpr std::uint32_t kObjectFour = 4;
constexpr std::uint32_t kObjectTwo = 2;

// A label's held mark (its first history word) and diagnosed mark (its second).
constexpr std::uint32_t kHeldMark = 1u << 30;
constexpr std::uint32_t kDiagnosedMark = 1u << 24;

// The handler word of an opcode, written into the manager's command table.
constexpr std::uint32_t handler_word(std::uint32_t op) { return 0x7700 + op; }

// A field of one byte for a command of 104 or more.
ScriptTextBuilder& one_byte_field(ScriptTextBuilder& text, std::uint8_t op) {
  return text.field(op, {0x01});
}

// Holds the machine and sets the state in which the gate can open, so a test changes just the
// condition it is about.
class ReadbackTest : public testing::Test {
 protected:
  // Each opcode gets a different word in the command table, so the routine word seen in a scan
  // callback proves which table entry was read: opcode 106 is stored at table offset 424 as
  // 0x776A. The input answers and the view answer start at values that let the gate open.
  ReadbackTest() {
    for (std::uint32_t op = 0; op < M::kControlCodeCount; ++op) {
      ram().store32(kManager + M::kControlCodeHandlers + 4 * op, handler_word(op));
    }
    answer_input(kObjectFour, 0);
    answer_input(kObjectTwo, 1);
    ram().store32(R::kViewAnswer, 1);
  }

  GuestRam& ram() { return r_.ram(); }
  // The answers are an array of 32-bit words indexed by question number, so the answer for object
  // 4 lies 16 bytes in.
  void answer_input(std::uint32_t question, std::uint32_t answer) {
    ram().store32(R::kEntryAnswers + 4 * question, answer);
  }
  // New presses and held buttons are separate inputs. The gate tests set the edges here, while the
  // latch tests set the held halfword in guest memory through hold().
  void press(std::uint16_t edges) { r_.m.pad.pad_edges = edges; }
  void hold(std::uint16_t buttons) { ram().store16(kPadRecords + 8, buttons); }
  std::uint16_t half(std::uint32_t address) { return ram().load16(address); }

  // The script's position words and the word +360, as the scans must leave them.
  struct Position {
    std::uint32_t block, label, pointer, progress;
    bool operator==(const Position&) const = default;
  };
  // Taken before and after a scan, so one comparison shows that all four words came back to what
  // they were.
  Position position() {
    return {r_.script_word(S::kCurrentBlock), r_.script_word(S::kCurrentLabel),
            r_.script_word(S::kReadPointer0), r_.script_word(S::kProgressEnabled)};
  }
  // Stands the script somewhere else than the scans start: block 1, "other", offset 3, +360 set.
  void stand_elsewhere() {
    // These values differ from the block 0 and "start" that the scans are given, so a scan that
    // leaves its own working position behind fails the comparison. 0x55 is neither 0 nor 1, so the
    // old word itself has to come back, not just a flag.
    r_.set_script_word(S::kCurrentBlock, 1);
    r_.set_script_word(S::kCurrentLabel, r_.label_id(1, "other"));
    r_.set_script_word(S::kReadPointer0, r_.sd.bases[0] + 3);
    r_.set_script_word(S::kProgressEnabled, 0x55);
  }

  // The block and label to scan from go in as arguments; the script's current position plays no
  // part in choosing them, which lets a test stand the script elsewhere first.
  std::uint32_t run_ahead_scan() {
    return static_cast<std::uint32_t>(r_.run(kAheadScan, kCx, 0, r_.label_id(0, "start")));
  }

  ReadbackMachine r_;
};

// --- the gate ----------------------------------------------------------------------------------

TEST_F(ReadbackTest, GateOpensOnlyWhereTheRulesAllow) {
  struct Row {
    std::string name;
    std::uint16_t edges;
    std::uint32_t object_four;
    std::uint32_t object_two;
    bool choice_shown;
    std::int32_t focus_answer;
    // The page at the current label: the look-ahead command first, or the page end first.
    bool ahead_first;
    std::uint32_t view_answer;
    std::uint32_t result;
    // The direction the view was asked for, or -1 when it was not asked.
    std::int32_t direction;
    std::vector<std::uint32_t> focus_calls;
  };
  // Direction 0 is up. Down gives 1 when command 108 comes before the page end and 2 when it does
  // not. A shown choice changes this: focus must be on the first option for up or the last for
  // down, and "down on the last option" expects 2 although 108 comes first on its page.
  const std::vector<Row> rows = {
      {"no press", 0, 0, 1, false, 1, false, 1, 0, -1, {}},
      {"another button", kDecide | kLeft, 0, 1, false, 1, false, 1, 0, -1, {}},
      {"object 4 answers", kUp, 1, 1, false, 1, false, 1, 0, -1, {}},
      {"object 2 declines", kUp, 0, 0, false, 1, false, 1, 0, -1, {}},
      {"up, no choice", kUp, 0, 1, false, 1, false, 1, 1, 0, {}},
      {"up and down count as up", kUp | kDown, 0, 1, false, 1, true, 1, 1, 0, {}},
      {"down, 108 not reached", kDown, 0, 1, false, 1, false, 1, 1, 2, {}},
      {"down, 108 reached", kDown, 0, 1, false, 1, true, 1, 1, 1, {}},
      {"the view declines", kUp, 0, 1, false, 1, false, 0, 0, 0, {}},
      {"up on the first option", kUp, 0, 1, true, 1, false, 1, 1, 0, {R::kFocusOnFirst}},
      {"up on another option", kUp, 0, 1, true, 0, false, 1, 0, -1, {R::kFocusOnFirst}},
      {"down on the last option", kDown, 0, 1, true, 1, true, 1, 1, 2, {R::kFocusOnLast}},
      {"down on another option", kDown, 0, 1, true, 0, false, 1, 0, -1, {R::kFocusOnLast}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptTextBuilder text;
    // Both orders hold the same two commands, so just their order decides between directions 1 and
    // 2 for a down press.
    if (row.ahead_first) {
      text.string_command(R::kAheadOp, "a").string_command(R::kPageEndOp, "b");
    } else {
      text.string_command(R::kPageEndOp, "b").string_command(R::kAheadOp, "a");
    }
    r_.load(text);
    // The view count and the call log would otherwise carry over from the row before.
    ram().store32(R::kViewCount, 0);
    r_.stand_ins().clear_log();
    r_.stand_ins().script(
        R::kChoiceHandler,
        {static_cast<std::int32_t>(row.choice_shown ? R::kHandler : R::kOtherHandler)});
    // Both focus questions give the same answer, so the result alone cannot show which one was
    // asked; focus_calls checks that.
    r_.stand_ins().script(R::kFocusOnFirst, {row.focus_answer});
    r_.stand_ins().script(R::kFocusOnLast, {row.focus_answer});
    ram().store32(R::kViewAnswer, row.view_answer);
    answer_input(kObjectFour, row.object_four);
    answer_input(kObjectTwo, row.object_two);
    press(row.edges);
    // 0xEEEE is a value the latch does not produce, since it stores 0, 0x10, 0x40 or 0x80. If it
    // is still there after the run, no latch took place.
    ram().store16(kCx + Cx::kHeldDirection, 0xEEEE);

    EXPECT_EQ(r_.run(kGate, kCx), row.result);

    // A direction of -1 expects an empty list. A row whose view declines still expects one call,
    // because the gate has to ask before it can be refused.
    std::vector<ViewCall> views;
    if (row.direction >= 0) {
      views.push_back(
          {kCx, kManager, 0, r_.label_id(0, "start"), static_cast<std::uint32_t>(row.direction)});
    }
    EXPECT_EQ(r_.view_calls(), views);
    std::vector<std::uint32_t> focus;
    for (const StandInCall& call : r_.stand_ins().calls()) {
      if (call.target == R::kFocusOnFirst || call.target == R::kFocusOnLast) {
        focus.push_back(call.target);
        EXPECT_EQ(call.a0, R::kChoiceRecord);
      }
    }
    EXPECT_EQ(focus, row.focus_calls);
    // Only an opened readback latches.
    EXPECT_EQ(half(kCx + Cx::kHeldDirection) != 0xEEEE, row.result == 1);
  }
}

TEST_F(ReadbackTest, LatchKeepsTheFirstHeldDirectionOfUpDownLeft) {
  struct Row {
    std::uint16_t held;
    std::uint16_t latched;
  };
  // Up wins over down and down over left: holding all three is 0xD0 and latches 0x10. Buttons
  // outside these three latch 0.
  for (const Row& row : {Row{kUp | kDown | kLeft, kUp}, Row{kDown | kLeft, kDown},
                         Row{kLeft | kDecide, kLeft}, Row{kDecide | 0x20, 0}, Row{0, 0}}) {
    hold(row.held);
    // Cleared first so that the 20 checked below must come from this run. The countdown is
    // expected even when no direction was latched.
    ram().store32(kCx + Cx::kRepeatCountdown, 0);
    r_.run(kLatch, kCx);
    EXPECT_EQ(half(kCx + Cx::kHeldDirection), row.latched) << row.held;
    EXPECT_EQ(half(kCx + Cx::kDeliveredDirection), row.latched) << row.held;
    EXPECT_EQ(ram().load32(kCx + Cx::kRepeatCountdown), 20u);
  }
}

// --- the forward scans -------------------------------------------------------------------------

TEST_F(ReadbackTest, AheadScanAnswersWhetherTheLookAheadCommandComesFirst) {
  struct Row {
    std::string name;
    ScriptTextBuilder text;
    std::uint32_t result;
    std::vector<std::uint32_t> callback_ops;
  };
  ScriptTextBuilder passed;
  passed.raw({R::kPlainOp, 0x40, 0x07}).string_command(R::kAheadOp, "a");
  ScriptTextBuilder anonymous_label;
  // The two label scripts differ just in the leading underscore: "_x" lets the scan go on to 108,
  // while "x" ends it with answer 0.
  anonymous_label.string_command(R::kLabelOp, "_x").string_command(R::kAheadOp, "a");
  ScriptTextBuilder named_label;
  named_label.string_command(R::kLabelOp, "x").string_command(R::kAheadOp, "a");
  ScriptTextBuilder commands;
  one_byte_field(commands, 112);
  one_byte_field(commands, 113).string_command(R::kAheadOp, "a");
  std::vector<Row> rows = {
      {"108 first", ScriptTextBuilder().string_command(R::kAheadOp, "a"), 1, {}},
      {"operands passed over", passed, 1, {}},
      {"a '_' label is handed to the handler", anonymous_label, 1, {106}},
      {"another label stops", named_label, 0, {}},
      {"112 and 113 are handed to the handler", commands, 1, {112, 113}},
  };
  // Each stop command is followed by 108, so a scan that ran past the stop would answer 1 instead
  // of 0. Commands of 104 or more are written with a string field, the lower ones as a bare byte.
  for (const std::uint8_t stop :
       {std::uint8_t{107}, std::uint8_t{26}, std::uint8_t{27}, std::uint8_t{133}}) {
    ScriptTextBuilder text;
    if (stop >= 104) {
      text.string_command(stop, "s");
    } else {
      text.raw({stop});
    }
    text.string_command(R::kAheadOp, "a");
    rows.push_back({"stop at " + std::to_string(stop), text, 0, {}});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    r_.load(row.text);
    ram().store32(R::kScanCount, 0);
    // The script stands away from the scanned label, so the position check proves a restore and
    // not merely that nothing needed to move.
    stand_elsewhere();
    const Position before = position();
    EXPECT_EQ(run_ahead_scan(), row.result);
    EXPECT_EQ(position(), before);
    std::vector<std::uint32_t> ops;
    for (const ScanCallback& call : r_.scan_callbacks()) ops.push_back(call.opcode);
    EXPECT_EQ(ops, row.callback_ops);
  }
}

TEST_F(ReadbackTest, ScanCallbacksGetTheHandlerTheRoutineWordAndTheCommandsOffset) {
  // A callback's third value is the command's offset plus one: the label at offset 0 gives 1, and
  // the 112 command gives the offset of its mark plus one. The routine word is the table entry of
  // the opcode, 0x776A for 106 and 0x7770 for 112.
  ScriptTextBuilder text;
  text.string_command(R::kLabelOp, "_x").mark("command");
  one_byte_field(text, 112).mark("after").string_command(R::kAheadOp, "a");
  r_.load(text);
  EXPECT_EQ(run_ahead_scan(), 1u);
  EXPECT_EQ(r_.scan_callbacks(),
            (std::vector<ScanCallback>{
                {R::kHandler, handler_word(106), 1, 106},
                {R::kHandler, handler_word(112), text.offset("command") + 1, 112}}));
}

// The three words the page scan writes back through pointers: out0 is 1 once a string mark was
// met, out1 is 1 once a page mark was met, and out2 is the guest address of the first string
// mark's text, or 0.
struct PageScanResult {
  std::uint32_t out0, out1, out2;
  bool operator==(const PageScanResult&) const = default;
};

// Adds a direct call of the page scan, which takes six arguments and hands its results back
// through three guest addresses.
class PageScanTest : public ReadbackTest {
 protected:
  static constexpr std::uint32_t kOuts = 0x362700;
  PageScanResult scan() {
    // The first two words start as 0xAAAA, so an expected 0 there has to be written by the scan.
    // The third is then set to 0, the value that rows without a string mark expect at the end.
    for (std::uint32_t i = 0; i < 3; ++i) ram().store32(kOuts + 4 * i, 0xAAAA);
    ram().store32(kOuts + 8, 0);
    ram().store32(R::kScanCount, 0);
    HandRun run(r_.m.machine, {kScratchpadBase, kScratchpadStackTop}, true);
    // The arguments are set register by register: context, block and label in a0 to a2, then the
    // three result addresses in a3, t0 and t1. The second argument of call() is the site the call
    // is made from.
    run.context.set_w(kA0, kCx);
    run.context.set_w(kA1, 0);
    run.context.set_w(kA2, r_.label_id(0, "start"));
    run.context.set_w(kA3, kOuts);
    run.context.set_w(kT0, kOuts + 4);
    run.context.set_w(kT1, kOuts + 8);
    run.call(kPageScan, 0x116F0C);
    return {ram().load32(kOuts), ram().load32(kOuts + 4), ram().load32(kOuts + 8)};
  }
  // Marks are offsets within the text, while out2 is a guest address, so the base of block 0 is
  // added.
  std::uint32_t code_address(const ScriptTextBuilder& text, const std::string& mark) {
    return r_.sd.bases[0] + text.offset(mark);
  }
  std::vector<std::uint32_t> callback_ops() {
    std::vector<std::uint32_t> ops;
    for (const ScanCallback& call : r_.scan_callbacks()) ops.push_back(call.opcode);
    return ops;
  }
};

TEST_F(PageScanTest, ReportsWhatThePageHoldsAndStopsWhereTheHandlerPointsSay) {
  struct Row {
    std::string name;
    ScriptTextBuilder text;
    // The mark of the string out2 names, or "" for none.
    std::string string;
    std::uint32_t out0, out1;
    std::vector<std::uint32_t> callback_ops;
  };
  // Writes a string mark command: opcode, length byte, then the text. The length counts the
  // closing zero, so "one" is written with length 4. The mark is placed after the length byte
  // because out2 names the first character, not the command.
  const auto mark = [](ScriptTextBuilder& t, const std::string& name, const char* text) {
    std::vector<std::uint8_t> content(text, text + std::char_traits<char>::length(text) + 1);
    t.raw({R::kStringMarkOp, static_cast<std::uint8_t>(content.size())}).mark(name);
    t.raw({});
    for (const std::uint8_t byte : content) t.raw({byte});
    return std::ref(t);
  };
  std::vector<Row> rows;
  {
    ScriptTextBuilder t;
    mark(t, "first", "one");
    mark(t, "second", "two");
    // The 112 field at the end of these scripts is a probe: had the scan gone on past the expected
    // stop, 112 would appear in callback_ops.
    one_byte_field(t, 112);
    rows.push_back({"two string marks: the first is kept, the second stops", t, "first", 1, 0, {}});
  }
  {
    ScriptTextBuilder t;
    mark(t, "first", "one");
    one_byte_field(t, R::kPageMarkOp);
    one_byte_field(t, 112);
    rows.push_back({"both outs set stops at once", t, "first", 1, 1, {}});
  }
  {
    ScriptTextBuilder t;
    one_byte_field(t, R::kPageMarkOp);
    one_byte_field(t, 112);
    rows.push_back({"a page mark stops", t, "", 0, 1, {}});
  }
  {
    ScriptTextBuilder t;
    one_byte_field(t, R::kCountedMarkOp);
    one_byte_field(t, 112);
    rows.push_back({"a counted mark before any string mark stops", t, "", 0, 0, {}});
  }
  {
    // After a string mark, the first counted mark is passed, so 112 reaches the handler. The
    // second one stops the scan before 113.
    ScriptTextBuilder t;
    mark(t, "first", "one");
    one_byte_field(t, R::kCountedMarkOp);
    one_byte_field(t, 112);
    one_byte_field(t, R::kCountedMarkOp);
    one_byte_field(t, 113);
    rows.push_back({"the second counted mark stops", t, "first", 1, 0, {112}});
  }
  {
    ScriptTextBuilder t;
    // Opcode 140 with its one-byte field is passed without a callback, and so is the plain command
    // further on. The expected list therefore goes straight from 106 to 112, and 113 lies behind
    // the page end.
    t.string_command(R::kLabelOp, "_x").raw({140, 1, 0x33});
    one_byte_field(t, 112).raw({R::kPlainOp}).string_command(R::kPageEndOp, "e");
    one_byte_field(t, 113);
    rows.push_back(
        {"labels, high opcodes and plain ones pass; the page end stops", t, "", 0, 0, {106, 112}});
  }
  {
    ScriptTextBuilder t;
    t.string_command(R::kLabelOp, "x");
    one_byte_field(t, 112);
    rows.push_back({"a named label stops", t, "", 0, 0, {}});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    r_.load(row.text);
    stand_elsewhere();
    const Position before = position();
    const PageScanResult result = scan();
    EXPECT_EQ(result.out0, row.out0);
    EXPECT_EQ(result.out1, row.out1);
    EXPECT_EQ(result.out2, row.string.empty() ? 0 : code_address(row.text, row.string));
    EXPECT_EQ(callback_ops(), row.callback_ops);
    EXPECT_EQ(position(), before);
  }
}

TEST_F(PageScanTest, TableWordOfNoHandlerPointIsARegisterJump) {
  r_.stand_ins().add(r_.table(), R::kForeignPoint);
  ScriptTextBuilder t;
  t.raw({R::kForeignOp});
  r_.load(t);
  EXPECT_EQ(message_of([&] { scan(); }), "Incorrect scenario return PC");
  const std::vector<StandInCall> calls = r_.stand_ins().calls_to(R::kForeignPoint);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a0, r_.sd.script_data);
}

TEST_F(PageScanTest, RefusesAnAddressThatIsNoResumePoint) {
  // Both addresses lie inside their routines, 0xE4 and 4 bytes past the entry, yet neither is
  // accepted as a place to resume. The message names the routine by its entry address.
  HandRun run(r_.m.machine);
  EXPECT_EQ(message_of([&] { run.run_translation(kPageScan, 0x117664); }),
            "Translated routine 117580 cannot resume at 0x117664");
  EXPECT_EQ(message_of([&] { run.run_translation(kAheadScan, 0x117844); }),
            "Translated routine 117840 cannot resume at 0x117844");
}

// --- rewind, return, reset ---------------------------------------------------------------------

TEST_F(ReadbackTest, RewindMakesTheLabelThePageStartQuietlyOrLoudly) {
  struct Row {
    std::string name;
    std::uint32_t quiet;
    bool string_mark;
    bool label_media;
    bool page_active;
    std::uint32_t page_flag;
    std::vector<std::uint32_t> media_scene;
  };
  // With a string mark, a loud rewind plays it and a quiet one does not; label media is prepared
  // in either mode. The page flag ends as 1 just in the rows where label media was prepared. An
  // active page drops both scene calls.
  const std::vector<Row> rows = {
      {"loud with a string mark",
       0,
       true,
       false,
       false,
       0,
       {R::kPlayMark, R::kSceneLoud, R::kSceneFinish}},
      {"quiet with a string mark", 1, true, false, false, 0, {R::kSceneQuiet, R::kSceneFinish}},
      {"label media prepared",
       0,
       false,
       true,
       false,
       1,
       {R::kPrepareLabelMedia, R::kSceneLoud, R::kSceneFinish}},
      {"nothing to prepare", 0, false, false, false, 0, {R::kSceneLoud, R::kSceneFinish}},
      {"page active: the scene stays", 1, false, true, true, 1, {R::kPrepareLabelMedia}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptTextBuilder t;
    // The leading plain command puts the page label at offset 1, so it cannot be confused with the
    // start of the block.
    t.raw({R::kPlainOp}).mark("page");
    if (row.string_mark) t.raw({R::kStringMarkOp, 3}).mark("text").raw({'a', 'b', 0});
    one_byte_field(t, R::kPageMarkOp);
    r_.load(t, t.offset("page"));
    const std::uint32_t page = r_.label_id(0, "page");
    if (row.label_media) {
      const std::uint32_t entry = r_.sd.history_table + LabelHistoryEntry::kSize * page;
      ram().store32(entry + 4, History().media(5).w1);
      r_.stand_ins().script(R::kProviderEntry, {1});
    }
    ram().store32(R::kPageRecord + 4, row.page_active ? 1 : 0);
    // 0xEE is neither of the expected results, so the rewind must write the flag in both the 0 and
    // the 1 case.
    ram().store32(kCx + Cx::kPageFlag, 0xEE);
    r_.stand_ins().clear_log();
    r_.run(kRewind, kCx, 0, page, row.quiet);

    EXPECT_EQ(ram().load32(kCx + Cx::kPageBlock), 0u);
    EXPECT_EQ(ram().load32(kCx + Cx::kPageLabel), page);
    EXPECT_EQ(ram().load32(kCx + Cx::kPageFlag), row.page_flag);
    EXPECT_EQ(ram().load32(kManager + M::kModeObject), R::kRewindHandler);
    std::vector<std::uint32_t> media_scene;
    for (const StandInCall& call : r_.stand_ins().calls()) {
      // Inside this switch, break leads on to the push_back below and continue moves to the next
      // logged call. The choice and page control calls thus have their arguments checked but stay
      // out of the ordered media and scene list.
      switch (call.target) {
        case R::kPlayMark:
          EXPECT_EQ(call.a0, R::kMedia);
          EXPECT_EQ(call.a1, r_.sd.bases[0] + t.offset("text"));
          break;
        case R::kPrepareLabelMedia:
          EXPECT_EQ(call.a0, R::kMedia);
          EXPECT_EQ(call.a1, 0u);
          EXPECT_EQ(call.a2, page);
          break;
        case R::kSetChoiceState:
          EXPECT_EQ(call.a0, R::kChoiceRecord);
          EXPECT_EQ(call.a1, 1u);
          continue;
        case R::kPageControl:
          EXPECT_EQ(call.a0, kManager);
          continue;
        case R::kSceneLoud:
        case R::kSceneQuiet:
        case R::kSceneFinish:
          break;
        default:
          continue;
      }
      media_scene.push_back(call.target);
    }
    EXPECT_EQ(media_scene, row.media_scene);
    r_.set_script_word(S::kCurrentBlock, 0);
  }
}

TEST_F(ReadbackTest, ReturnToThePageFollowsTheHeldMarkAndAnswersTheDiagnostics) {
  struct Row {
    std::string name;
    bool held;
    std::uint32_t hold_word;
    // The label's diagnosed mark and the gate word: the ordinary states that report through the
    // diagnostics.
    bool diagnosed;
    bool gate;
    std::uint32_t hold_after;
  };
  // The hold word must end up equal to the held mark, whatever it was before. The diagnosed mark
  // and the gate word do not change that outcome; they send the return through its diagnostic
  // calls.
  const std::vector<Row> rows = {
      {"held: the page is held", true, 0, false, false, 1},
      {"not held: the hold is released", false, 1, false, false, 0},
      {"held, already holding, diagnosed", true, 1, true, false, 1},
      {"not held, already released, gate set", false, 0, false, true, 0},
      {"diagnosed with the gate set", false, 1, true, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptTextBuilder t;
    t.raw({R::kPlainOp, R::kPlainOp}).mark("page");
    r_.load(t, t.offset("page"), 7);
    const std::uint32_t page = r_.label_id(0, "page");
    const std::uint32_t entry = r_.sd.history_table + LabelHistoryEntry::kSize * page;
    // The marks are added to the initial entry words, so the other bits keep the state of a fresh
    // entry.
    ram().store32(entry, LabelHistoryEntry::kInitialWord0 | (row.held ? kHeldMark : 0));
    ram().store32(entry + 4,
                  LabelHistoryEntry::kInitialWord1 | (row.diagnosed ? kDiagnosedMark : 0));
    ram().store32(kCx + Cx::kPageBlock, 0);
    ram().store32(kCx + Cx::kPageLabel, page);
    // Set to 1 so that the zero checked after the run shows that the return cleared it.
    ram().store32(kCx + Cx::kPageFlag, 1);
    ram().store32(kManager + M::kPageHoldWord, row.hold_word);
    ram().store32(kManager + M::kGateWord, row.gate ? 1 : 0);
    // The script starts on another label, so finding it on the page label at offset 2 afterwards
    // shows that the return moved it.
    r_.set_script_word(S::kCurrentLabel, r_.label_id(0, "start"));
    r_.run(kPageReturn, kCx);
    EXPECT_EQ(r_.script_word(S::kCurrentLabel), page);
    EXPECT_EQ(r_.read_offset(), t.offset("page"));
    EXPECT_EQ(ram().load32(kManager + M::kModeObject), R::kOrdinaryHandler);
    EXPECT_EQ(ram().load32(kCx + Cx::kPageFlag), 0u);
    EXPECT_EQ(ram().load32(kManager + M::kPageHoldWord), row.hold_after);
  }
}

TEST_F(ReadbackTest, DiagnosticsAreAnsweredOnlyAtTheFourSitesOfTheReturn) {
  struct Row {
    std::uint32_t target, site;
    bool answered;
  };
  // An answer depends on the pair of target and call site. The fifth row uses a listed site with
  // the other target and is refused, and the last uses a known target from a site outside the
  // four.
  for (const Row& row : {Row{0x16FA50, PageReturnDiagnostics::kMarkedWhereSite, true},
                         Row{0x16FAB0, PageReturnDiagnostics::kMarkedValueSite, true},
                         Row{0x16FA50, PageReturnDiagnostics::kGateWhereSite, true},
                         Row{0x16FAB0, PageReturnDiagnostics::kGateValueSite, true},
                         Row{0x16FAB0, PageReturnDiagnostics::kMarkedWhereSite, false},
                         Row{0x16FA50, 0x115B40, false}}) {
    HandRun run(r_.m.machine);
    run.context.set_w(kA0, PageReturnDiagnostics::kWhereText);
    run.context.set_w(kA1, 486);
    // An answered diagnostic must have no effect: v0 keeps this value and guest memory matches the
    // copy taken just before the call.
    run.context.set_w(kV0, 0x4321);
    const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
    const std::string message = message_of([&] { run.call(row.target, row.site); });
    if (row.answered) {
      EXPECT_EQ(message, "");
      EXPECT_EQ(run.context.w(kV0), 0x4321u);
      EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin()));
    } else {
      EXPECT_EQ(message, "Unrecovered chapter/return service " + guest_address_text(row.target) +
                             " from " + guest_address_text(row.site));
    }
  }
}

TEST_F(ReadbackTest, ScreenResetReleasesTheTasksAndHoldsTheFadeAfterPreparedMedia) {
  // The fade hold word takes the value of the page flag, which the rewind sets to 1 when it
  // prepared label media. The effect sweep is expected once in both cases.
  for (const std::uint32_t flag : {0u, 1u}) {
    ram().store32(R::kFadeHoldWord, 0);
    ram().store32(kCx + Cx::kPageFlag, flag);
    r_.stand_ins().clear_log();
    r_.run(kScreenReset, kCx);
    EXPECT_EQ(r_.stand_ins().calls_to(R::kEffectSweep).size(), 1u);
    EXPECT_EQ(ram().load32(R::kFadeHoldWord), flag);
  }
  // The accessor reads the word 4 bytes past its argument: 0x3627FC leads to the value stored at
  // 0x362800.
  ram().store32(0x362800, 0x1234);
  EXPECT_EQ(r_.run(kWordAccessor, 0x3627FC), 0x1234u);
}

TEST_F(ReadbackTest, LabelJumpRewindsAndTheReturnBringsTheScriptBack) {
  // The jump and the return must end the same way with the gate word clear or set.
  for (const std::uint32_t gate : {0u, 1u}) {
    SCOPED_TRACE(gate);
    ScriptTextBuilder t;
    t.raw({R::kPlainOp, R::kPlainOp, R::kPlainOp});
    r_.load(t, 2, 5);
    const std::uint32_t name = 0x362900;
    // The jump takes the guest address of a label name, not a label id, so the text is placed in
    // guest memory first. "other" is found in block 1, which is why the recorded page block must
    // be 1.
    fixtures::write_guest_text(ram(), name, "other");
    ram().store32(kManager + M::kGateWord, gate);
    r_.run(kLabelJump, kManager, name);
    const std::uint32_t inner = r_.label_id(1, "other");
    EXPECT_EQ(ram().load32(kCx + Cx::kPageBlock), 1u);
    EXPECT_EQ(ram().load32(kCx + Cx::kPageLabel), inner);
    EXPECT_EQ(ram().load32(kManager + M::kModeObject), R::kRewindHandler);
    // Play reads on from elsewhere; the media wait hands back through the return.
    r_.set_script_word(S::kCurrentBlock, 0);
    r_.set_script_word(S::kCurrentLabel, r_.label_id(0, "start"));
    r_.run(kPageReturn, kCx);
    // The position was moved to block 0 just before, so both block and label can come back only
    // from the page recorded by the jump.
    EXPECT_EQ(r_.script_word(S::kCurrentBlock), 1u);
    EXPECT_EQ(r_.script_word(S::kCurrentLabel), inner);
    EXPECT_EQ(ram().load32(kManager + M::kModeObject), R::kOrdinaryHandler);
  }
}

}  // namespace
}  // namespace hq7
