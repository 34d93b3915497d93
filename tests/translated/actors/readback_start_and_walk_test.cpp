#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/engine_routine_machine.h"
#include "fixtures/guest_machine.h"
#include "fixtures/guest_random_data.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/synthetic_manager.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/page_context.h"
#include "guest/translation_kit.h"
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
using A = AutoAdvanceInterval;
using C = PageContext;
using M = ManagerRecord;

constexpr std::uint32_t kManager = fixtures::SyntheticManager::kManager;
// The record is embedded in the manager, so its address is a plain sum and no pointer has to be
// set up first.
constexpr std::uint32_t kRecord = kManager + M::kAutoAdvanceInterval;

// The routines under test.
constexpr std::uint32_t kPop = 0x116470;
constexpr std::uint32_t kPushFormat = 0x1133F0;
constexpr std::uint32_t kPopFormat = 0x1133D0;
constexpr std::uint32_t kDropFormat = 0x113410;
constexpr std::uint32_t kReadbackStart = 0x1165D8;
constexpr std::uint32_t kWalkStart = 0x115CE8;
constexpr std::uint32_t kWalkStep = 0x115D50;
constexpr std::uint32_t kWalkConfirming = 0x115E48;
constexpr std::uint32_t kArm = 0x115C18;
constexpr std::uint32_t kCancel = 0x116118;
constexpr std::uint32_t kMarkedChoice = 0x115F88;
constexpr std::uint32_t kSlotRelease = 0x1162D8;
constexpr std::uint32_t kSlotClose = 0x116298;
constexpr std::uint32_t kStopOffset = 0x1165A8;
constexpr std::uint32_t kContextWord = 0x1165B0;

// Callees stood in for.
constexpr std::uint32_t kPickUnvisited = 0x115E58;
constexpr std::uint32_t kOptionQuery = 0x175F78;
constexpr std::uint32_t kPadEdges = 0x15FE30;
constexpr std::uint32_t kReleaseClaim = 0x175D68;
constexpr std::uint32_t kStopTask = 0x179C80;

// The pad read's stand-in stores the word here at its a0, and counts its calls.
constexpr std::uint32_t kPadWord = 0x1FA0000;
constexpr std::uint32_t kPadReads = 0x1FA0004;

std::uint64_t pad_edges(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store16(ctx.w(kA0), g.load16(kPadWord));
  // The counter lives in guest memory, so rolling back a transaction also takes the count back to
  // what it was before the case.
  g.store32(kPadReads, g.load32(kPadReads) + 1);
  ctx.set_w(kV0, 1);
  return g.ret();
}

class FormatWalkTest : public ::testing::Test {
 protected:
  // With the manager module translated, or its routines left to the test's stand-ins.
  explicit FormatWalkTest(bool manager_module = true) {
    fixtures::add_module_except(m_.table(), register_text_format, {kPickUnvisited});
    if (manager_module) register_manager(m_.table());
    for (const std::uint32_t callee : {kPickUnvisited, kOptionQuery, kReleaseClaim, kStopTask}) {
      m_.stand_ins.add(m_.table(), callee);
    }
    // The pad read has to write a halfword through its a0, which a scripted answer cannot do, so
    // it is a function of its own.
    m_.table().add(kPadEdges, pad_edges);
  }
  GuestRam& ram() { return m_.ram(); }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }

  EngineRoutineMachine m_;
};

// --- the format stack ----------------------------------------------------------------------------

class ManagerFormatStackTest : public FormatWalkTest {
 protected:
  static constexpr std::uint32_t kStack = 0x301000;
  static constexpr std::uint32_t kElements = 0x301100;
  ManagerFormatStackTest() {
    ram().store32(kManager + M::kFormatStack, kStack);
    // Room for one element of 12 bytes, which is the three words of a text format. The count must
    // return to 0 before a second push fits.
    ram().store32(kStack + FormatStack::kCapacity, 1);
    ram().store32(kStack + FormatStack::kCount, 0);
    ram().store32(kStack + FormatStack::kElementSize, 12);
    ram().store32(kStack + FormatStack::kElements, kElements);
    set_format({3, 1, 2});
  }
  // Writes three words whatever the length of the list, so callers must pass at least three.
  void set_format(const std::vector<std::uint32_t>& words) {
    for (std::uint32_t i = 0; i < 3; ++i)
      ram().store32(kManager + M::kTextFormat + 4 * i, words[i]);
  }
  std::vector<std::uint32_t> format() {
    return {word(kManager + M::kTextFormat), word(kManager + M::kTextFormat + 4),
            word(kManager + M::kTextFormat + 8)};
  }
};

TEST_F(ManagerFormatStackTest, APopRestoresTheWholeFormatThePushSaved) {
  m_.run(kPushFormat, kManager);
  EXPECT_EQ(word(kStack + FormatStack::kCount), 1u);
  // Overwriting the live format between push and pop means that the old words can come back from
  // nowhere but the stack.
  set_format({0, 1, 9});
  EXPECT_EQ(m_.run(kPopFormat, kManager), kManager + M::kTextFormat);
  EXPECT_EQ(format(), (std::vector<std::uint32_t>{3, 1, 2}));
  EXPECT_EQ(word(kStack + FormatStack::kCount), 0u);
}

TEST_F(ManagerFormatStackTest, ADropLowersTheCountAndKeepsTheFormat) {
  m_.run(kPushFormat, kManager);
  set_format({0, 1, 9});
  m_.run(kDropFormat, kManager);
  EXPECT_EQ(format(), (std::vector<std::uint32_t>{0, 1, 9}));
  EXPECT_EQ(word(kStack + FormatStack::kCount), 0u);
  // Straight at the pop with a destination of 0: v0 is left as it came.
  m_.run(kPushFormat, kManager);
  // The drop before has brought the count back to 0, so this push fits the single element and the
  // pop has something to take.
  EXPECT_EQ(m_.run(kPop, kStack, 0, 0x77), 0u);
}

TEST_F(ManagerFormatStackTest, AnEmptyPopStopsAtTheUnservedDiagnosticAndChangesNothing) {
  // The copy covers the 64 bytes from the stack record on, with its count; the element area starts
  // 0x100 bytes further and is not part of it.
  std::vector<std::uint8_t> before(0x40);
  ram().read(kStack, before);
  const std::vector<std::uint32_t> format_before = format();
  GuestTransaction transaction(ram());
  // With a count of 0 the pop calls the diagnostic at 0x16FA50. Nothing is registered there, so
  // the run ends in an error that names the call at 0x116498, before the count or the format is
  // touched.
  EXPECT_EQ(message_of([&] { m_.run(kPopFormat, kManager); }),
            "Unrecovered source function 0x0016fa50 (VM call 0x116498 -> 0x16fa50)");
  std::vector<std::uint8_t> after(0x40);
  ram().read(kStack, after);
  EXPECT_EQ(after, before);
  EXPECT_EQ(format(), format_before);
}

// --- the readback start --------------------------------------------------------------------------

class ReadbackStartTest : public FormatWalkTest {
 protected:
  static constexpr std::uint32_t kContext = 0x301400;
  static constexpr std::uint32_t kScriptData = 0x301800;
  static constexpr std::uint32_t kScanHandler = 0x301C00;
  static constexpr std::uint32_t kOwner = 0x301F00;
  // Passing false keeps the manager module out, so that its routines can be scripted and show up
  // in the call log.
  ReadbackStartTest() : FormatWalkTest(false) {
    for (const std::uint32_t callee :
         {0x111560u, 0x10D610u, 0x1126D8u, 0x10EAA8u, 0x10DC30u, 0x116840u, 0x10F070u, 0x101190u,
          0x1133F0u, 0x186050u, 0x111550u, 0x16CBE0u, 0x16CBC8u, 0x16CB28u, 0x16CB10u, 0x16CC78u,
          0x16CC38u, 0x113460u, 0x16A9F0u, 0x10FA68u, 0x19CCA8u, 0x116A98u, 0x1169C0u, 0x116E10u,
          0x11F778u, 0x1114F0u, 0x10DAF0u, 0x1136F8u, 0x113778u, 0x117A90u}) {
      if (m_.table().find(callee) == nullptr) m_.stand_ins.add(m_.table(), callee);
    }
    ram().store32(kContext + C::kScriptData, kScriptData);
    // A recognisable value: it must arrive as a0 of the call to 0x186050.
    ram().store32(kContext + C::kDisplayTask, 0x55);
  }
  std::uint64_t start(std::int32_t mode) {
    fixtures::HandRun hand(m_.machine, {0x1A00000, 0x1A04000}, true);
    hand.context.set_w(kA0, kContext);
    hand.context.set_w(kA1, kManager);
    hand.context.set_w(kA2, 3);
    hand.context.set_w(kA3, 0x21);
    // The mode is the fifth argument and travels in t0, after a0 to a3. The block is 3 and the
    // label 0x21, the values that the tests look for in the context.
    hand.context.set_w(kT0, static_cast<std::uint32_t>(mode));
    hand.call(kReadbackStart, 0x116FF0);
    return hand.context.r(kV0);
  }
};

TEST_F(ReadbackStartTest, EachModeChecksFirstThenSavesTheStateAndStartsItsPass) {
  struct Case {
    std::int32_t mode;
    std::vector<std::uint32_t> check;
    std::vector<std::uint32_t> pass;
  };
  // These fourteen calls are the same in all modes and stand between the mode's check and its
  // pass. If the order changes in the translation, the comparison of the whole log fails.
  const std::vector<std::uint32_t> saves = {0x10F070, 0x101190, 0x1133F0, 0x186050, 0x111550,
                                            0x16CBE0, 0x16CBC8, 0x16CB28, 0x16CC78, 0x16CC38,
                                            0x113460, 0x16A9F0, 0x10FA68, 0x19CCA8};
  const std::vector<std::uint32_t> jump = {0x11F778, 0x1114F0, 0x10DAF0};
  // Modes 3 and -1 have no check and take the same pass as mode 1. In mode 2 the log has 3 opening
  // calls, 1 check, 14 saves, 2 pass calls and 3 closing calls, 23 in all.
  const Case cases[] = {
      {0, {0x10EAA8}, {0x116A98}},
      {1, {0x10DC30}, jump},
      {2, {0x116840}, {0x1169C0, 0x116E10}},
      {3, {}, jump},
      {-1, {}, jump},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    GuestTransaction transaction(ram());
    // Text blocks 1 and 2 are shown, block 0 is not; the choice pass's last step answers "on".
    m_.stand_ins.script(0x16CBE0, {1});
    m_.stand_ins.script(0x16CC78, {1});
    // All three checks are made to agree, though a mode asks at most one of them; the log
    // comparison shows which one was asked.
    for (const std::uint32_t check : {0x10EAA8u, 0x10DC30u, 0x116840u}) {
      m_.stand_ins.script(check, {1});
    }
    m_.stand_ins.script(0x116E10, {1});
    m_.stand_ins.script(0x11F778, {static_cast<std::int32_t>(kScanHandler)});
    m_.stand_ins.script(0x10D610, {9});
    m_.stand_ins.script(0x111560, {static_cast<std::int32_t>(kOwner)});
    EXPECT_EQ(start(c.mode), 1u);
    std::vector<std::uint32_t> expected = {0x111560, 0x10D610, 0x1126D8};
    expected.insert(expected.end(), c.check.begin(), c.check.end());
    expected.insert(expected.end(), saves.begin(), saves.end());
    expected.insert(expected.end(), c.pass.begin(), c.pass.end());
    expected.insert(expected.end(), {0x1136F8, 0x113778, 0x117A90});
    EXPECT_EQ(m_.stand_ins.targets(), expected);
    EXPECT_EQ(word(kContext + C::kLiveBlock), 3u);
    EXPECT_EQ(word(kContext + C::kLiveLabel), 0x21u);
    EXPECT_EQ(word(kContext + C::kOpenReadOffset), 9u);
    EXPECT_EQ(word(kContext + C::kOpen), 1u);
    // A start that goes through leaves this word at 0, while a refused one leaves it at 1.
    EXPECT_EQ(word(kContext + C::kStayOpen), 0u);
    EXPECT_EQ(word(kContext + C::kPin), c.mode == 2 ? 1u : 0u);
    EXPECT_EQ(word(kContext + C::kOpenContext), kOwner);
    const bool jumps = c.pass == jump;
    if (jumps) {
      const StandInCall installed = m_.stand_ins.calls_to(0x1114F0)[0];
      EXPECT_EQ(installed.a0, kManager);
      // The address that 0x11F778 answered has to be passed on as the handler to install.
      EXPECT_EQ(installed.a1, kScanHandler);
      const StandInCall moved = m_.stand_ins.calls_to(0x10DAF0)[0];
      EXPECT_EQ(moved.a1, 3u);
      EXPECT_EQ(moved.a2, 0x21u);
    }
    const StandInCall colour = m_.stand_ins.calls_to(0x16A9F0)[0];
    EXPECT_EQ(colour.a1, 112u);
    EXPECT_EQ(colour.a2, 64u);
    EXPECT_EQ(m_.stand_ins.calls_to(0x1136F8)[0].a0, kManager + M::kScreenResetTask);
    if (!c.check.empty()) {
      const StandInCall check = m_.stand_ins.calls_to(c.check[0])[0];
      // Mode 2's check works on the page context; the checks of modes 0 and 1 get the script data
      // that the context points to.
      EXPECT_EQ(check.a0, c.mode == 2 ? kContext : kScriptData);
    }
    EXPECT_EQ(m_.stand_ins.calls_to(0x19CCA8)[0].a1, c.mode == 0 ? 1u : 0u);
    EXPECT_EQ(m_.stand_ins.calls_to(0x186050)[0].a0, 0x55u);
    // The lookups above take the first call to an address, so the log must be emptied or the next
    // case would read this one's calls.
    m_.stand_ins.clear_log();
    transaction.rollback();
  }
}

// A refused check leaves the context's fields written, with the busy word at 1, and saves
// nothing; a history save at another depth stops at the game's unserved diagnostic.
TEST_F(ReadbackStartTest, ARefusedCheckReturnsAtOnceAndADeepHistoryStopsAtTheDiagnostic) {
  // Modes 3 and -1 are missing because they ask no check and so cannot be refused. The checks are
  // given no agreeing answer here, which makes the start return 0.
  for (const std::int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    GuestTransaction transaction(ram());
    m_.stand_ins.script(0x10D610, {9});
    EXPECT_EQ(start(mode), 0u);
    EXPECT_EQ(word(kContext + C::kStayOpen), 1u);
    EXPECT_EQ(word(kContext + C::kOpenReadOffset), 9u);
    EXPECT_EQ(word(kContext + C::kOpen), 0u);
    // 0x10F070 is the first of the saves, so its absence from the log shows that saving never
    // began.
    EXPECT_TRUE(m_.stand_ins.calls_to(0x10F070).empty());
    m_.stand_ins.clear_log();
    transaction.rollback();
  }
  GuestTransaction transaction(ram());
  // Any mode would need its check scripted first except those without one, so mode 3 gets straight
  // to the saves. The answer 1 then sends the start into the diagnostic.
  m_.stand_ins.script(0x10F070, {1});
  EXPECT_EQ(message_of([&] { start(3); }),
            "Unrecovered source function 0x0016fa50 (VM call 0x1166c0 -> 0x16fa50)");
}

// --- the choice walk -----------------------------------------------------------------------------

TEST_F(FormatWalkTest, TheWalkStepsOnItsThirtyFirstCallOverEveryOptionThenToTheTarget) {
  struct Case {
    std::uint32_t options;
    std::int32_t target;
    std::uint32_t cursor_steps;
  };
  // The cursor moves once per option and then on to the target: 3 + 0 = 3 steps for target 0, and
  // 3 + 2 = 5 for target 2.
  for (const Case& c : {Case{3, 0, 3}, Case{3, 2, 5}}) {
    SCOPED_TRACE(c.target);
    GuestTransaction transaction(ram());
    m_.stand_ins.script(kPickUnvisited, {c.target});
    m_.run(kWalkStart, kRecord, c.options, 0x1234, 0x5678);
    const StandInCall pick = m_.stand_ins.calls_to(kPickUnvisited)[0];
    EXPECT_EQ(pick.a1, c.options);
    EXPECT_EQ(pick.a2, 0x1234u);
    EXPECT_EQ(pick.a3, 0x5678u);
    // Two more rounds than cursor steps are run, to see the decision and what follows it: 31 * 5 =
    // 155 calls for the first case and 31 * 7 = 217 for the second.
    std::vector<std::uint32_t> words;
    while (words.size() < 31 * (c.cursor_steps + 2)) words.push_back(m_.run(kWalkStep, kRecord));
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::size_t call = i + 1;
      std::uint32_t expected = 0;
      // With three steps, calls 31, 62 and 93 answer 0x8000 and call 124 answers 0x2100. Calls
      // between them answer 0, but after call 124 the answer stays 0x2100 without any further
      // wait.
      if (call % 31 == 0) expected = call / 31 <= c.cursor_steps ? 0x8000 : 0x2100;
      if (call > 31 * (c.cursor_steps + 1)) expected = 0x2100;
      EXPECT_EQ(words[i], expected) << "call " << call;
    }
    EXPECT_EQ(m_.run(kWalkConfirming, kRecord), 1u);
    m_.stand_ins.clear_log();
    transaction.rollback();
  }
}

TEST_F(FormatWalkTest, AnArmedRecordDecidesAtOnceAndAnotherStateAnswersNothing) {
  // Arming sets the record up directly in the deciding state, so the first step gives 0x2100 with
  // no countdown to run through.
  m_.run(kArm, kRecord, 5, 9);
  EXPECT_EQ(m_.run(kWalkConfirming, kRecord), 1u);
  EXPECT_EQ(m_.run(kWalkStep, kRecord), 0x2100u);
  EXPECT_EQ(word(kRecord + A::kWalkCountdown), 0u);
  // 7 is neither the walking nor the deciding state. Such a record does not count as confirming,
  // and its steps answer 0.
  ram().store32(kRecord + A::kWalkState, 7);
  ram().store32(kRecord + A::kWalkCountdown, 1);
  EXPECT_EQ(m_.run(kWalkConfirming, kRecord), 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m_.run(kWalkStep, kRecord), 0u);
  // The countdown began at 1 and four steps have run, so 0 here shows that it stops there and does
  // not go negative.
  EXPECT_EQ(static_cast<std::int32_t>(word(kRecord + A::kWalkCountdown)), 0);
}

TEST_F(FormatWalkTest, OnlyTheCancelButtonsEndAutoAdvanceAndAnOffRecordReadsNoPad) {
  struct Case {
    std::uint32_t armed;
    std::uint16_t pad;
    bool ends;
  };
  // 0x4408 holds all three cancelling bits, yet an off record ignores it. 0x2100 is the word with
  // which the walk itself confirms, so it must not end auto-advance.
  const Case cases[] = {{0, 0x4408, false}, {1, 0x4000, true},  {1, 0x0400, true},
                        {1, 0x0008, true},  {1, 0x2100, false}, {1, 0x1000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pad);
    GuestTransaction transaction(ram());
    ram().store32(kRecord + A::kActive, c.armed);
    ram().store16(kPadWord, c.pad);
    EXPECT_EQ(m_.run(kCancel, kRecord), c.ends ? 1u : 0u);
    // The armed flag doubles as the number of reads wanted: 0 when off, 1 when on. This holds from
    // case to case because the rollback resets the counter.
    EXPECT_EQ(word(kPadReads), c.armed);
    EXPECT_EQ(word(kRecord + A::kActive), c.armed != 0 && !c.ends ? 1u : 0u);
    transaction.rollback();
  }
}

// --- the effect slot and the getters -------------------------------------------------------------

TEST_F(FormatWalkTest, TheSlotClosesOnlyWhenInUse) {
  // The slot is part of the manager, like the interval record, so the routine gets an address
  // inside it.
  constexpr std::uint32_t kSlot = kManager + M::kAutoStopNotice;
  for (const std::uint32_t in_use : {0u, 1u}) {
    SCOPED_TRACE(in_use);
    GuestTransaction transaction(ram());
    ram().store32(kSlot + AutoStopNotice::kActive, in_use);
    ram().store32(kSlot + AutoStopNotice::kTask, 0x1000400);
    ram().store32(kSlot + AutoStopNotice::kCountdown, 12);
    m_.run(kSlotRelease, kSlot);
    const std::vector<std::uint32_t> closing = {kReleaseClaim, kStopTask};
    EXPECT_EQ(m_.stand_ins.targets(), in_use != 0 ? closing : std::vector<std::uint32_t>());
    if (in_use != 0) {
      EXPECT_EQ(m_.stand_ins.calls_to(kReleaseClaim)[0].a0, 6u);
      EXPECT_EQ(m_.stand_ins.calls_to(kStopTask)[0].a0, 0x1000400u);
    }
    EXPECT_EQ(word(kSlot + AutoStopNotice::kActive), 0u);
    // The task word is cleared along with the closing. An idle slot keeps its old task value, and
    // the countdown stays at 12 in both cases.
    EXPECT_EQ(word(kSlot + AutoStopNotice::kTask), in_use != 0 ? 0u : 0x1000400u);
    EXPECT_EQ(word(kSlot + AutoStopNotice::kCountdown), 12u);
    m_.stand_ins.clear_log();
    transaction.rollback();
  }
  // Two neighbouring values in different fields, so a getter that reads the other one's offset
  // gives the wrong number.
  ram().store32(0x301000 + C::kOpenReadOffset, 44);
  ram().store32(0x301000, 45);
  EXPECT_EQ(m_.run(kStopOffset, 0x301000), 44u);
  EXPECT_EQ(m_.run(kContextWord, 0x301000), 45u);
}

// --- the pick among marked labels ----------------------------------------------------------------

class MarkedChoiceTest : public FormatWalkTest {
 protected:
  static constexpr std::uint32_t kBlocks = 0x302100;
  static constexpr std::uint32_t kNames = 0x302200;
  static constexpr std::uint32_t kTexts = 0x302400;
  // The script has two blocks: block 0 with a0, a1 and a2, block 1 with b0. The generator's tables
  // go in before it is seeded, and the fixed seed makes the draws repeatable.
  MarkedChoiceTest() {
    sd_ = IndexedScriptData::build(
        ram(), ScenarioLinkBuilder()
                   .block(ScrBlockBuilder().label("a0", 0).label("a1", 2).label("a2", 4))
                   .block(ScrBlockBuilder().label("b0", 0))
                   .build());
    ram().store32(kManager + M::kScriptData, sd_.script_data);
    fixtures::GuestRandomData{}.install(ram());
    init_guest_random(ram(), 7);
  }
  // The lists of the pick; the marked labels carry their mark, the others none.
  void set_labels(const std::vector<std::pair<std::string, bool>>& labels) {
    for (std::uint32_t i = 0; i < labels.size(); ++i) {
      const auto& [name, marked] = labels[i];
      // The block is taken from the first letter of the name, so test labels must begin with a or
      // b to match the script built above.
      const std::uint32_t block = name[0] == 'b' ? 1 : 0;
      // Names are 8 bytes apart, which leaves room for the two-letter names used here and their
      // end; longer ones would run into the next.
      const std::uint32_t text = kTexts + 8 * i;
      fixtures::write_guest_text(ram(), text, name);
      ram().store32(kBlocks + 4 * i, block);
      ram().store32(kNames + 4 * i, text);
      const std::uint32_t entry =
          sd_.history_table + LabelHistoryEntry::kSize * sd_.label_id(ram(), block, name);
      // The whole word is written, so a label that was marked by an earlier call loses its mark.
      // Labels missing from the list keep what they had.
      ram().store32(entry,
                    LabelHistoryEntry::kInitialWord0 | (marked ? LabelHistoryEntry::kLeft : 0));
    }
  }
  std::uint64_t pick(std::uint32_t n, std::uint32_t fallback) {
    // The arguments begin at a1 and a0 is left alone; the count, the two lists and the fallback
    // follow in a1, a2, a3 and t0.
    fixtures::HandRun hand(m_.machine, {0x1A00000, 0x1A04000}, true);
    hand.context.set_w(kA1, n);
    hand.context.set_w(kA2, kBlocks);
    hand.context.set_w(kA3, kNames);
    hand.context.set_w(kT0, fallback);
    hand.call(kMarkedChoice, 0x12EE00);
    return hand.context.r(kV0);
  }

  IndexedScriptData sd_;
};

TEST_F(MarkedChoiceTest, ThePickDrawsAmongTheMarkedLabelsOnly) {
  // The generator's index moves when a number is drawn, so an unchanged index proves that a pick
  // made no draw.
  const auto random_index = [&] { return ram().load32(GuestRandomState::kIndex); };
  // None marked, or no labels: the fallback, without a draw.
  set_labels({{"a0", false}, {"b0", false}});
  std::uint32_t index = random_index();
  EXPECT_EQ(pick(2, 0x66), 0x66u);
  EXPECT_EQ(pick(0, 0x67), 0x67u);
  EXPECT_EQ(random_index(), index);
  // One marked: its index, without a draw.
  set_labels({{"a0", false}, {"b0", true}, {"a2", false}});
  EXPECT_EQ(pick(3, 0x66), 1u);
  EXPECT_EQ(random_index(), index);
  // Several marked: the candidate the game's generator draws.
  set_labels({{"a0", true}, {"a1", false}, {"a2", true}, {"b0", true}});
  // Positions in the list just set, not label numbers: a0 is at 0, a2 at 2 and b0 at 3. A draw of
  // 1 therefore picks 2.
  const std::vector<std::uint32_t> candidates = {0, 2, 3};
  for (int draw = 0; draw < 4; ++draw) {
    std::int32_t expected = 0;
    {
      // The draw is made ahead of time inside a transaction that ends with this block, so the
      // generator is back in its former state and the pick below draws the same number.
      GuestTransaction preview(ram());
      expected = GuestRandom::integer_between(ram(), 0, 2);
    }
    EXPECT_EQ(pick(4, 0x66), candidates[static_cast<std::uint32_t>(expected)]) << draw;
  }
  EXPECT_NE(random_index(), index);
}

// --- resumes -------------------------------------------------------------------------------------

TEST(FormatWalkResume, EachRoutineResumesAtTheReturnOfEveryCall) {
  constexpr std::int32_t kM = static_cast<std::int32_t>(kManager);
  constexpr std::uint32_t kStack = 0x301000;
  // One saved element of 12 bytes lets the pop go straight to its copy, for a single return.
  // Without this setup the count is 0 and the pop first makes the two diagnostic calls, for three.
  const auto one_on_the_stack = [](GuestRam& ram) {
    ram.store32(kStack + FormatStack::kCapacity, 1);
    ram.store32(kStack + FormatStack::kCount, 1);
    ram.store32(kStack + FormatStack::kElementSize, 12);
    ram.store32(kStack + FormatStack::kElements, 0x301100);
  };
  const auto armed = [](GuestRam& ram) { ram.store32(0x301400 + A::kActive, 1); };
  const auto in_use = [](GuestRam& ram) { ram.store32(0x301400, 1); };
  const auto context = [](GuestRam& ram) { ram.store32(0x301400 + C::kScriptData, 0x301800); };
  // The last number of a case is the count of returns covered, and the answers are chosen to reach
  // them. The marked pick has two labels, so 0x10F018 is asked twice and the other four callees
  // once, which gives 6. The readback start runs with mode 0: 3 opening calls, 1 check, 14 saves,
  // 1 pass call and 3 closing calls make 22.
  const std::vector<fixtures::ResumeCase> cases = {
      {"pop of an empty stack",
       kPop,
       {kStack, 0x302000},
       {{0x16FA50, {}}, {0x16FAB0, {}}, {0x1FC524, {}}},
       {},
       [](GuestRam& ram) { ram.store32(kStack + FormatStack::kElementSize, 12); },
       3},
      {"pop", kPop, {kStack, 0x302000}, {{0x1FC524, {}}}, {}, one_on_the_stack, 1},
      {"walk start",
       kWalkStart,
       {0x301400, 3},
       {{kPickUnvisited, {1}}, {kOptionQuery, {}}},
       {},
       nullptr,
       2},
      {"walk step", kWalkStep, {0x301400}, {{0x1160D0, {0}}}, {}, nullptr, 1},
      {"cancel", kCancel, {0x301400}, {{kPadEdges, {1}}, {0x115C50, {}}}, {}, armed, 1},
      {"marked pick",
       kMarkedChoice,
       {0, 2, 0x302100, 0x302200},
       {{kOptionQuery, {}},
        {0x10FB38, {kM}},
        {0x1133A8, {0x400000}},
        {0x10F018, {1, 1}},
        {0x17AA28, {1}}},
       {},
       nullptr,
       6},
      {"slot release",
       kSlotRelease,
       {0x301400},
       {{0x1162D0, {1}}, {kSlotClose, {}}},
       {},
       in_use,
       2},
      {"slot close",
       kSlotClose,
       {0x301400},
       {{kReleaseClaim, {}}, {kStopTask, {}}},
       {},
       nullptr,
       2},
      {"readback start",
       kReadbackStart,
       {0x301400, kManager, 3, 0x21},
       {{0x111560, {7}}, {0x10D610, {9}},     {0x1126D8, {0}}, {0x10EAA8, {1}}, {0x10F070, {0}},
        {0x101190, {}},  {0x1133F0, {}},      {0x186050, {}},  {0x111550, {}},  {0x16CBE0, {1}},
        {0x16CBC8, {}},  {0x16CB28, {0}},     {0x16CC78, {1}}, {0x16CC38, {}},  {0x113460, {0x300}},
        {0x16A9F0, {}},  {0x10FA68, {0x310}}, {0x19CCA8, {}},  {0x116A98, {}},  {0x1136F8, {}},
        {0x113778, {}},  {0x117A90, {}}},
       {},
       context,
       22},
  };
  // Just the text-format module is registered, so callees outside it, such as the manager lookup
  // at 0x10FB38, must have an answer in the case.
  EXPECT_EQ(fixtures::resume_faults(cases, register_text_format), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
