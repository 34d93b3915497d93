#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/engine_routine_machine.h"
#include "fixtures/guest_random_data.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/resume_check.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/synthetic_manager.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/record_scope_entries.h"
#include "script/label_history_entry.h"
#include "script/script_data_record.h"
#include "text/guest_random.h"
#include "text/guest_random_state.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::EngineRoutineMachine;
using fixtures::IndexedScriptData;
using fixtures::message_of;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using fixtures::StandInCall;
using M = ManagerRecord;

constexpr std::uint32_t kPush = 0x1163E8;
constexpr std::uint32_t kArmAutoAdvance = 0x115C18;
constexpr std::uint32_t kDisarmAutoAdvance = 0x115C50;
constexpr std::uint32_t kShowAutoStop = 0x116180;
constexpr std::uint32_t kStepAutoStop = 0x116218;
constexpr std::uint32_t kHoldOn = 0x115AA8;
constexpr std::uint32_t kHoldOff = 0x115AE0;
constexpr std::uint32_t kRandomChoice = 0x115E58;

// Callees not translated here.
constexpr std::uint32_t kDiagnosticWhere = 0x16FA50;
constexpr std::uint32_t kDiagnosticValue = 0x16FAB0;
constexpr std::uint32_t kObjectActive = 0x1225D8;
constexpr std::uint32_t kMenuSound = 0x1B15F0;
constexpr std::uint32_t kNoticeTaskMaker = 0x189DE8;
constexpr std::uint32_t kClaimantMayRead = 0x175E70;
constexpr std::uint32_t kCloseNotice = 0x116298;
// What the notice's close calls: the claim of the pad handed back, the notice's task stopped.
constexpr std::uint32_t kReleaseClaim = 0x175D68;
constexpr std::uint32_t kStopTask = 0x179C80;
constexpr std::uint32_t kLookAheadOn = 0x1126C0;
constexpr std::uint32_t kLookAheadOff = 0x1126D0;

constexpr std::uint32_t kManager = fixtures::SyntheticManager::kManager;
constexpr std::uint32_t kNotice = kManager + M::kAutoStopNotice;
constexpr std::uint32_t kOwnerRecord = 0x300D40;
constexpr std::uint32_t kNoticeTask = 0x1000400;
// The claim word of claimant 6 among the manager input entries' claims.
constexpr std::uint32_t kNoticeClaim = 0x1E497BC + 4 * 6;

class TextFormatTest : public ::testing::Test {
 protected:
  TextFormatTest() {
    register_text_format(m_.table());
    // The two diagnostics are left out of this list on purpose of the tests below: without them a
    // push onto a full stack fails at the first diagnostic call, and one test adds them to see
    // what follows.
    for (const std::uint32_t callee : {kObjectActive, kMenuSound, kClaimantMayRead, kReleaseClaim,
                                       kStopTask, kLookAheadOn, kLookAheadOff}) {
      m_.stand_ins.add(m_.table(), callee);
    }
    m_.stand_ins.add(m_.table(), kNoticeTaskMaker, static_cast<std::int32_t>(kNoticeTask));
    // The show routine asks whether this object is active before it does anything else, and the
    // test expects to find this address as the argument of that question.
    ram().store32(kManager + M::kMenuRequestRecord, kOwnerRecord);
  }

  GuestRam& ram() { return m_.ram(); }
  // Reads `count` consecutive 32-bit words, so that a whole record can be compared at once and a
  // stray write to a neighbouring word shows up.
  std::vector<std::uint32_t> words(std::uint32_t address, std::uint32_t count) {
    std::vector<std::uint32_t> values;
    for (std::uint32_t i = 0; i < count; ++i) values.push_back(ram().load32(address + 4 * i));
    return values;
  }

  EngineRoutineMachine m_;
};

// --- format stack -------------------------------------------------------------------------------

constexpr std::uint32_t kStack = 0x301000;
constexpr std::uint32_t kElements = 0x301100;
constexpr std::uint32_t kElement = 0x301200;
// Six is not a multiple of four: element 1 starts at byte 6 and element 3 at byte 18, so the copy
// is also tried at addresses that are not word-aligned.
constexpr std::uint32_t kElementSize = 6;
constexpr std::uint32_t kCapacity = 3;
// Room for one element more than the capacity, 6 * (3 + 1) = 24 bytes, so that a push past the end
// lands inside the compared range.
constexpr std::uint32_t kFilledBytes = kElementSize * (kCapacity + 1);

class FormatStackTest : public TextFormatTest {
 protected:
  FormatStackTest() {
    for (std::uint32_t i = 0; i < kElementSize; ++i) ram().store8(kElement + i, 0xA0 + i);
  }
  // Writes the stack's header and refills the element area with 0xEE. A test can therefore call it
  // again for another count without seeing the bytes of an earlier push.
  void set_stack(std::uint32_t count) {
    ram().store32(kStack + FormatStack::kCapacity, kCapacity);
    ram().store32(kStack + FormatStack::kCount, count);
    ram().store32(kStack + FormatStack::kElementSize, kElementSize);
    ram().store32(kStack + FormatStack::kElements, kElements);
    for (std::uint32_t i = 0; i < kFilledBytes; ++i) ram().store8(kElements + i, 0xEE);
  }
  // The element bytes, with the pushed element's bytes at element index `at` (none for -1).
  std::vector<std::uint8_t> expected_bytes(int at) const {
    // For `at` = 1 the result is 0xEE except for bytes 6 to 11, which hold 0xA0 to 0xA5. Comparing
    // all 24 bytes also proves that the neighbouring elements stay untouched.
    std::vector<std::uint8_t> bytes(kFilledBytes, 0xEE);
    // The test of `at` comes first in the condition, so -1 ends the loop before it can be cast to
    // an unsigned index.
    for (std::uint32_t i = 0; at >= 0 && i < kElementSize; ++i) {
      bytes[kElementSize * static_cast<std::uint32_t>(at) + i] =
          static_cast<std::uint8_t>(0xA0 + i);
    }
    return bytes;
  }
  std::vector<std::uint8_t> element_bytes() {
    std::vector<std::uint8_t> bytes(kFilledBytes);
    ram().read(kElements, bytes);
    return bytes;
  }
};

// The count before the push is the index written: with count 2 the element goes to bytes 12 to 17
// and the count becomes 3, which fills the stack.
TEST_F(FormatStackTest, PushBelowCapacityCopiesTheElementToTheTop) {
  for (const std::uint32_t count : {0u, 1u, 2u}) {
    SCOPED_TRACE(count);
    set_stack(count);
    m_.run(kPush, kStack, kElement);
    EXPECT_EQ(ram().load32(kStack + FormatStack::kCount), count + 1);
    EXPECT_EQ(element_bytes(), expected_bytes(static_cast<int>(count)));
  }
}

TEST_F(FormatStackTest, PushOntoAFullStackFailsAtTheUnservedDiagnosticBeforeWriting) {
  // A count already beyond the capacity must be treated as full too, so the routine's test cannot
  // be one for equality alone.
  for (const std::uint32_t count : {kCapacity, kCapacity + 1}) {
    SCOPED_TRACE(count);
    set_stack(count);
    GuestTransaction transaction(ram());
    // The message names the calling address inside the push and the callee that has no routine,
    // which is kDiagnosticWhere.
    EXPECT_EQ(message_of([&] { m_.run(kPush, kStack, kElement); }),
              "Unrecovered source function 0x0016fa50 (VM call 0x116410 -> 0x16fa50)");
    // Count and elements are still as set, which shows that the diagnostic call precedes the
    // routine's writes.
    EXPECT_EQ(ram().load32(kStack + FormatStack::kCount), count);
    EXPECT_EQ(element_bytes(), expected_bytes(-1));
  }
}

// The diagnostics only report. Once they return, the push goes on as usual: the element is copied
// to index 3, bytes 18 to 23, and the count becomes 4 with a capacity of 3.
TEST_F(FormatStackTest, WithTheDiagnosticsServedAFullStackReportsAndPushesPastItsCapacity) {
  m_.stand_ins.add(m_.table(), kDiagnosticWhere);
  m_.stand_ins.add(m_.table(), kDiagnosticValue);
  set_stack(kCapacity);
  m_.run(kPush, kStack, kElement);
  const std::vector<StandInCall> calls = m_.stand_ins.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].target, kDiagnosticWhere);
  EXPECT_EQ(calls[0].a0, 0x22A118u);
  EXPECT_EQ(calls[0].a1, 90u);
  EXPECT_EQ(calls[1].target, kDiagnosticValue);
  EXPECT_EQ(calls[1].a0, 0x22A130u);
  EXPECT_EQ(calls[1].a1, kCapacity);
  EXPECT_EQ(ram().load32(kStack + FormatStack::kCount), kCapacity + 1);
  EXPECT_EQ(element_bytes(), expected_bytes(kCapacity));
}

// --- automatic advance ---------------------------------------------------------------------------

TEST_F(TextFormatTest, ArmingSetsTheRecordInItsConfirmingStateAndKeepsTheWalkTarget) {
  using A = AutoAdvanceInterval;
  constexpr std::uint32_t kRecord = kManager + M::kAutoAdvanceInterval;
  constexpr std::uint32_t kWords = A::kSize / 4;
  // Each word gets its own index in the low half, so a word that the routine leaves alone can be
  // told from one that it clears or moves.
  for (std::uint32_t i = 0; i < kWords; ++i) ram().store32(kRecord + 4 * i, 0xAAAA0000 + i);
  m_.run(kArmAutoAdvance, kRecord, 45, 90);
  // Starting from zeros states that the words not named below must be cleared by arming. Word 0 is
  // the first exception, as it keeps its fill value.
  std::vector<std::uint32_t> expected(kWords, 0);
  expected[0] = 0xAAAA0000;
  expected[A::kActive / 4] = 1;
  expected[A::kReloadCount / 4] = 45;
  expected[A::kWait / 4] = 90;
  // 0xAAAA0005 is the fill of word 5, so this entry says that arming does not write the walk
  // target.
  expected[A::kWalkTarget / 4] = 0xAAAA0005;
  expected[A::kWalkState / 4] = A::kWalkConfirm;
  EXPECT_EQ(words(kRecord, kWords), expected);
  // The wait must also be readable through the manager's own offset for it.
  EXPECT_EQ(ram().load32(kManager + M::kAutoAdvanceWait), 90u);

  // Disarming clears the active word and nothing else. `expected` is carried over from the arming
  // check, so count, wait and walk state have to survive.
  m_.run(kDisarmAutoAdvance, kRecord, 1);
  expected[A::kActive / 4] = 0;
  EXPECT_EQ(words(kRecord, kWords), expected);
}

// The routine first asks whether the owner record's object is active. If it is, the result is 0
// and no further call or write follows. Otherwise it plays the sound, makes the task and fills the
// notice with active = 1, the task and a countdown of 150, then takes the claim.
TEST_F(TextFormatTest, AutoStopNoticeIsShownUnlessAnObjectOwnsInput) {
  struct Case {
    const char* what;
    std::int32_t owner_active;
    std::uint32_t kind;
    // The expected return value; 0 also selects the shorter set of checks for a notice that was
    // not shown.
    std::uint64_t result;
    std::uint32_t form;
  };
  const Case cases[] = {
      {"first form", 0, 0, 1, 0},
      {"second form", 0, 1, 1, 1},
      {"only kind 1 selects the second form", 0, 2, 1, 0},
      {"an object owns input", 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the pass when it goes out of scope. The last case expects zeros in the notice and the
    // claim, which the shown notices before it would otherwise have filled.
    GuestTransaction transaction(ram());
    m_.stand_ins.script(kObjectActive, {c.owner_active});
    // The call log is kept outside guest RAM, so the transaction does not empty it.
    m_.stand_ins.clear_log();
    EXPECT_EQ(m_.run(kShowAutoStop, kNotice, c.kind), c.result);
    const std::vector<StandInCall> calls = m_.stand_ins.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].target, kObjectActive);
    EXPECT_EQ(calls[0].a0, kOwnerRecord);
    if (c.result == 0) {
      EXPECT_EQ(calls.size(), 1u);
      EXPECT_EQ(words(kNotice, 3), (std::vector<std::uint32_t>{0, 0, 0}));
      EXPECT_EQ(ram().load32(kNoticeClaim), 0u);
      continue;
    }
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].target, kMenuSound);
    EXPECT_EQ((std::vector<std::uint32_t>{calls[1].a0, calls[1].a1, calls[1].a2, calls[1].a3}),
              (std::vector<std::uint32_t>{2, 60, 0, 0}));
    EXPECT_EQ(calls[2].target, kNoticeTaskMaker);
    EXPECT_EQ(calls[2].a0, c.form);
    EXPECT_EQ(words(kNotice, 3), (std::vector<std::uint32_t>{1, kNoticeTask, 150}));
    EXPECT_EQ(ram().load32(kNoticeClaim), 1u);
  }
}

// An inactive notice is left alone without even asking for the pad, and a refused pad leaves the
// countdown as it is. Otherwise the countdown drops by one, and the notice closes if the value
// before the drop was zero or less, or if circle, triangle or select was pressed. So 1 becomes 0
// and stays up, while 0 becomes -1 and closes.
TEST_F(TextFormatTest, AutoStopStepCountsDownAndClosesOnButtonsOrTimeOut) {
  struct Case {
    const char* what;
    std::uint32_t active;
    std::int32_t may_read;
    std::uint16_t pressed;
    // Signed, because the countdown can run below zero; guest RAM holds it as an unsigned word and
    // the check casts it back.
    std::int32_t countdown;
    std::int32_t countdown_after;
    bool closes;
  };
  const Case cases[] = {
      {"not up", 0, 1, 0x2000, 5, 5, false},
      {"claimant 6 may not read the pad", 1, 0, 0x2000, 5, 5, false},
      {"counting", 1, 1, 0, 5, 4, false},
      {"last frame", 1, 1, 0, 1, 0, false},
      {"run out", 1, 1, 0, 0, -1, true},
      {"long run out", 1, 1, 0, -3, -4, true},
      {"circle", 1, 1, 0x2000, 100, 99, true},
      {"triangle", 1, 1, 0x1000, 100, 99, true},
      {"select", 1, 1, 0x0100, 100, 99, true},
      {"another button", 1, 1, 0x4040, 100, 99, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No transaction is used here, so both words are written anew for each case; an earlier case
    // may have closed the notice.
    ram().store32(kNotice + AutoStopNotice::kActive, c.active);
    ram().store32(kNotice + AutoStopNotice::kCountdown, static_cast<std::uint32_t>(c.countdown));
    m_.stand_ins.script(kClaimantMayRead, {c.may_read});
    m_.pad.pad_edges = c.pressed;
    m_.stand_ins.clear_log();
    m_.run(kStepAutoStop, kNotice);
    EXPECT_EQ(static_cast<std::int32_t>(ram().load32(kNotice + AutoStopNotice::kCountdown)),
              c.countdown_after);
    const std::vector<StandInCall> asked = m_.stand_ins.calls_to(kClaimantMayRead);
    // The pad question is asked once for an active notice and not at all for an inactive one. Its
    // first argument is claimant 6, the one whose claim the close hands back.
    ASSERT_EQ(asked.size(), c.active != 0 ? 1u : 0u);
    if (!asked.empty()) {
      EXPECT_EQ(asked[0].a0, 6u);
      EXPECT_EQ(asked[0].a1, 0u);
    }
    const std::vector<StandInCall> closed = m_.stand_ins.calls_to(kReleaseClaim);
    ASSERT_EQ(closed.size(), c.closes ? 1u : 0u);
    if (c.closes) {
      EXPECT_EQ(closed[0].a0, 6u);
      EXPECT_EQ(ram().load32(kNotice + AutoStopNotice::kActive), 0u);
    }
  }
}

// Showing sets the countdown to 150. Steps 1 to 150 bring it down to 0 without closing, and step
// 151 finds 0 and closes.
TEST_F(TextFormatTest, AnUntouchedNoticeClosesOnTheHundredAndFiftyFirstStep) {
  m_.stand_ins.script(kClaimantMayRead, {1});
  EXPECT_EQ(m_.run(kShowAutoStop, kNotice, 0), 1u);
  std::uint32_t steps = 0;
  // The bound of 1000 ends the loop if the notice never closes, so that the test fails on the
  // count instead of hanging.
  while (m_.stand_ins.calls_to(kReleaseClaim).empty() && steps < 1000) {
    m_.run(kStepAutoStop, kNotice);
    ++steps;
  }
  EXPECT_EQ(steps, 151u);
}

// --- the switch pair and the random choice -------------------------------------------------------

constexpr std::uint32_t kNames = 0x302000;
// Two parallel arrays for the choice routine: entry i of this one is the block number of label i,
// and entry i of the name list points at its text.
constexpr std::uint32_t kBlockList = 0x302100;
constexpr std::uint32_t kNameList = 0x302200;

// Adds a scenario of two blocks, with labels a0 to a2 in block 0 and b0 and b1 in block 1,
// together with the label history that the hold and choice routines read or mark.
class ScriptTextFormatTest : public TextFormatTest {
 protected:
  ScriptTextFormatTest() {
    const auto scenario = ScenarioLinkBuilder()
                              .block(ScrBlockBuilder().label("a0", 0).label("a1", 2).label("a2", 4))
                              .block(ScrBlockBuilder().label("b0", 0).label("b1", 2))
                              .build();
    sd_ = IndexedScriptData::build(ram(), scenario);
    ram().store32(kManager + M::kScriptData, sd_.script_data);
    fixtures::GuestRandomData{}.install(ram());
    // The fixed seed makes the draws repeatable from run to run. The tests do not depend on
    // particular draws, since they ask next_draw for the expected one.
    init_guest_random(ram(), 7);
  }

  // The history is one table for all blocks, so the label's id, looked up from block and name,
  // gives its place in it.
  std::uint32_t entry(std::uint32_t block, const std::string& name) {
    return sd_.history_table + LabelHistoryEntry::kSize * sd_.label_id(ram(), block, name);
  }
  struct Label {
    std::uint32_t block;
    std::string name;
    bool visited;
  };
  // The lists of the choice; every other label unvisited.
  void set_labels(const std::vector<Label>& labels) {
    // Resets the first history word of all five labels, because visits marked for an earlier case
    // are still in RAM.
    for (const auto& [block, name] : {std::pair<std::uint32_t, std::string>{0, "a0"},
                                      {0, "a1"},
                                      {0, "a2"},
                                      {1, "b0"},
                                      {1, "b1"}}) {
      ram().store32(entry(block, name), LabelHistoryEntry::kInitialWord0);
    }
    std::uint32_t text = kNames;
    for (std::uint32_t i = 0; i < labels.size(); ++i) {
      fixtures::write_guest_text(ram(), text, labels[i].name);
      ram().store32(kBlockList + 4 * i, labels[i].block);
      ram().store32(kNameList + 4 * i, text);
      // Names are placed 8 bytes apart, which leaves room for seven characters and the terminator.
      text += 8;
      if (labels[i].visited) {
        const std::uint32_t word = entry(labels[i].block, labels[i].name);
        // The flag is added to the initial word with OR, so the bits already there are kept.
        ram().store32(word, ram().load32(word) | LabelHistoryEntry::kLeft);
      }
    }
  }
  // The draw the generator gives next, leaving it as it is.
  std::int32_t next_draw(std::int32_t low, std::int32_t high) {
    // The transaction takes back the generator's advance on return. The routine run afterwards
    // therefore starts from the same state and must obtain this same draw.
    GuestTransaction transaction(ram());
    return GuestRandom::integer_between(ram(), low, high);
  }
  // Changes when a number is drawn, so comparing it before and after a run tells whether the
  // routine used the generator.
  std::uint32_t random_index() { return ram().load32(GuestRandomState::kIndex); }

  IndexedScriptData sd_;
};

TEST_F(ScriptTextFormatTest, HoldOnTurnsTheLookAheadOffAndOpensTheScopeWord) {
  constexpr std::uint32_t kHold = kManager + M::kPageHoldWord;
  m_.run(kHoldOn, kHold);
  EXPECT_EQ(ram().load32(kHold), 1u);
  EXPECT_EQ(ram().load32(kRecordScopeOpenWord), 1u);
  const std::vector<StandInCall> calls = m_.stand_ins.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].target, kLookAheadOff);
  EXPECT_EQ(calls[0].a0, kManager);
}

TEST_F(ScriptTextFormatTest, HoldOffTurnsTheLookAheadOnAndMarksTheCurrentLabelLeftWhileHeld) {
  constexpr std::uint32_t kHold = kManager + M::kPageHoldWord;
  const std::uint32_t current = sd_.label_id(ram(), 1, "b0");
  // Makes b0 the current label; the routine has no label argument and must find it through the
  // script data.
  ram().store32(sd_.script_data + ScriptDataRecord::kCurrentLabel, current);
  ram().store32(kHold, 1);
  ram().store32(kRecordScopeOpenWord, 1);
  m_.run(kHoldOff, kHold);
  EXPECT_EQ(ram().load32(kHold), 0u);
  EXPECT_EQ(ram().load32(kRecordScopeOpenWord), 0u);
  EXPECT_EQ(ram().load32(entry(1, "b0")),
            LabelHistoryEntry::kInitialWord0 | LabelHistoryEntry::kLeftWhileHeld);
  // The mark goes into the first word alone. The entry's second word and another label's entry are
  // checked to be unchanged.
  EXPECT_EQ(ram().load32(entry(1, "b0") + 4), LabelHistoryEntry::kInitialWord1);
  EXPECT_EQ(ram().load32(entry(0, "a0")), LabelHistoryEntry::kInitialWord0);
  const std::vector<StandInCall> calls = m_.stand_ins.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].target, kLookAheadOn);
  EXPECT_EQ(calls[0].a0, kManager);
}

// The routine collects the indices of the unvisited labels. With two or more it draws a position
// among them: for candidates {1, 3} a draw of 1 gives label index 3. With a single one left it
// returns that index without drawing, and a list of one label gives 0 whether visited or not.
TEST_F(ScriptTextFormatTest, RandomChoiceDrawsAmongTheUnvisitedLabels) {
  struct Case {
    const char* what;
    std::vector<Label> labels;
    // The candidates the draw picks from; none for a choice made without a draw, whose result is
    // then `fixed`.
    std::vector<std::uint32_t> candidates;
    std::uint32_t fixed;
  };
  const Case cases[] = {
      {"none visited", {{0, "a0", false}, {0, "a1", false}, {0, "a2", false}}, {0, 1, 2}, 0},
      {"across blocks",
       {{0, "a0", true}, {1, "b1", false}, {0, "a2", true}, {1, "b0", false}},
       {1, 3},
       0},
      {"one unvisited", {{0, "a0", true}, {1, "b0", false}, {0, "a2", true}}, {}, 1},
      {"a single unvisited label", {{1, "b1", false}}, {}, 0},
      {"a single visited label", {{1, "b1", true}}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_labels(c.labels);
    const auto n = static_cast<std::uint32_t>(c.labels.size());
    const std::uint32_t index_before = random_index();
    if (c.candidates.empty()) {
      EXPECT_EQ(m_.run(kRandomChoice, 0, n, kBlockList, kNameList), c.fixed);
      // An unchanged index proves that no number was drawn, which the returned label alone could
      // not show.
      EXPECT_EQ(random_index(), index_before);
      continue;
    }
    const auto last = static_cast<std::int32_t>(c.candidates.size()) - 1;
    // Has to be asked before the run, since the run moves the generator on.
    const std::int32_t draw = next_draw(0, last);
    EXPECT_EQ(m_.run(kRandomChoice, 0, n, kBlockList, kNameList),
              c.candidates[static_cast<std::uint32_t>(draw)]);
    EXPECT_NE(random_index(), index_before);
  }
}

// When no label is unvisited, the draw covers the whole list, here 0 to 3, and is itself the
// result. The runs are not undone, so each of the four passes sees a later state of the generator.
TEST_F(ScriptTextFormatTest, RandomChoiceAmongVisitedLabelsDrawsOverAll) {
  set_labels({{0, "a0", true}, {0, "a1", true}, {1, "b0", true}, {1, "b1", true}});
  for (int i = 0; i < 4; ++i) {
    const std::int32_t draw = next_draw(0, 3);
    EXPECT_EQ(m_.run(kRandomChoice, 0, 4, kBlockList, kNameList), static_cast<std::uint32_t>(draw));
  }
}

TEST_F(TextFormatTest, AccessorsLoadStoreAndCopyWords) {
  constexpr std::uint32_t kWord = 0x303000;
  ram().store32(kWord, 0xFFFFFFFE);
  // The loaded word is sign-extended to 64 bits: 0xFFFFFFFE comes back as 0xFFFFFFFFFFFFFFFE.
  EXPECT_EQ(m_.run(0x115BD8, kWord), 0xFFFFFFFFFFFFFFFEu);
  // The notice's active word, as the router asks it for native code.
  ram().store32(kNotice, 7);
  EXPECT_EQ(m_.router.route(m_.machine.dispatcher(), ram(), SourceCall{0x1162D0, kNotice, 0, 0, 0}),
            7u);
  m_.router.route(m_.machine.dispatcher(), ram(), SourceCall{0x1165B8, kWord, 0, 0, 0});
  EXPECT_EQ(ram().load32(kWord), 1u);

  constexpr std::uint32_t kSource = 0x303100;
  constexpr std::uint32_t kDestination = 0x303200;
  for (std::uint32_t i = 0; i < 6; ++i) {
    ram().store32(kSource + 4 * i, 0x50 + i);
    ram().store32(kDestination + 4 * i, 0xEE);
  }
  // Copies words 1 to 3 only. Words 0, 4 and 5 of the destination keep 0xEE, which fixes both ends
  // of the copied range.
  m_.run(0x1160F8, kDestination, kSource);
  EXPECT_EQ(words(kDestination, 6),
            (std::vector<std::uint32_t>{0xEE, 0xEE, 0x51, 0x52, 0x53, 0xEE}));
}

TEST(TextFormatResume, EveryRoutineResumesAtTheReturnOfEachCall) {
  constexpr auto kManagerAnswer = static_cast<std::int32_t>(kManager);
  constexpr std::int32_t kScriptDataAnswer = 0x400000;
  // Builds a set-up that writes the header with the given count: 1 takes the plain path with one
  // call, kCapacity the path through both diagnostics with three.
  const auto stack = [](std::uint32_t count) {
    return [count](GuestRam& ram) {
      ram.store32(kStack + FormatStack::kCapacity, kCapacity);
      ram.store32(kStack + FormatStack::kCount, count);
      ram.store32(kStack + FormatStack::kElementSize, kElementSize);
      ram.store32(kStack + FormatStack::kElements, kElements);
    };
  };
  const auto notice_up = [](GuestRam& ram) {
    ram.store32(kNotice + AutoStopNotice::kActive, 1);
    // With the countdown at 0 the step runs out, so the case gets as far as the call that closes
    // the notice.
    ram.store32(kNotice + AutoStopNotice::kCountdown, 0);
  };
  // Each case gives a name, the routine, its arguments, the callees with their answers in order, a
  // RAM set-up and the number of calls expected. In "draw among candidates" the visit query
  // answers 1, 0, 0, which leaves two candidates; in "draw among all" its single 1 serves all
  // three labels. Both make 1 + 1 + 3 + 1 = 6 calls.
  const fixtures::ResumeCase cases[] = {
      {"push", kPush, {kStack, kElement}, {{0x1FC524, {}}}, {}, stack(1), 1},
      {"push onto a full stack",
       kPush,
       {kStack, kElement},
       {{kDiagnosticWhere, {}}, {kDiagnosticValue, {}}, {0x1FC524, {}}},
       {},
       stack(kCapacity),
       3},
      {"show the notice",
       kShowAutoStop,
       {kNotice, 1},
       {{0x10FB38, {kManagerAnswer}},
        {kObjectActive, {0}},
        {kMenuSound, {}},
        {kNoticeTaskMaker, {static_cast<std::int32_t>(kNoticeTask)}},
        {0x175D38, {1}}},
       {},
       nullptr,
       5},
      {"step the notice",
       kStepAutoStop,
       {kNotice},
       {{kClaimantMayRead, {1}}, {0x15F168, {1}}, {kCloseNotice, {}}},
       {},
       notice_up,
       3},
      {"hold on",
       kHoldOn,
       {kManager + M::kPageHoldWord},
       {{0x10FB38, {kManagerAnswer}}, {kLookAheadOff, {}}},
       {},
       nullptr,
       2},
      {"hold off",
       kHoldOff,
       {kManager + M::kPageHoldWord},
       {{0x10FB38, {kManagerAnswer}},
        {kLookAheadOn, {}},
        {0x1133A8, {kScriptDataAnswer}},
        {0x10EED0, {}}},
       {},
       nullptr,
       4},
      {"draw among candidates",
       kRandomChoice,
       {0, 3, kBlockList, kNameList},
       {{0x10FB38, {kManagerAnswer}},
        {0x1133A8, {kScriptDataAnswer}},
        {0x10F018, {1, 0, 0}},
        {0x17AA28, {1}}},
       {},
       nullptr,
       6},
      {"draw among all",
       kRandomChoice,
       {0, 3, kBlockList, kNameList},
       {{0x10FB38, {kManagerAnswer}},
        {0x1133A8, {kScriptDataAnswer}},
        {0x10F018, {1}},
        {0x17AA28, {2}}},
       {},
       nullptr,
       6},
  };
  // An empty list of faults is the pass; a failure prints the faults found.
  EXPECT_EQ(fixtures::resume_faults(cases, register_text_format), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
