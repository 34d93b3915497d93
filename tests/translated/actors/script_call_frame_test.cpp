#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/choice_scene.h"
#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "guest/button_sequence_record.h"
#include "guest/label_record.h"
#include "guest/manager_record.h"
#include "guest/script_resume_records.h"
#include "guest/translation_kit.h"
#include "translated/actors/actors_module.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::ChoiceScene;
using fixtures::StandInCall;
using S = ChoiceScene;
using M = ManagerRecord;
using Frame = ScriptResumeRecord;
using Sequence = ButtonSequenceRecord;
using Targets = std::vector<std::uint32_t>;

constexpr std::uint32_t kScriptCall = 0x11A2A0;
constexpr std::uint32_t kPadJump = 0x11A470;
constexpr std::uint32_t kSequenceStep = 0x1195B0;
constexpr std::uint32_t kReleaseTask = 0x119E70;

namespace callee {
constexpr std::uint32_t kManager = 0x10FB38;
constexpr std::uint32_t kScriptData = 0x1133A8;
constexpr std::uint32_t kResumeRecord = 0x1134A8;
constexpr std::uint32_t kContext = 0x111560;
constexpr std::uint32_t kOrdinary = 0x120280;
constexpr std::uint32_t kPageReset = 0x1114F8;
constexpr std::uint32_t kMedia = 0x11DAC0;
constexpr std::uint32_t kClearMedia = 0x11DBA0;
constexpr std::uint32_t kRecordScope = 0x114AE0;
constexpr std::uint32_t kRandom = 0x17AA28;
constexpr std::uint32_t kSetVariable = 0x100EE0;
constexpr std::uint32_t kEndTask = 0x179C80;
constexpr std::uint32_t kGoTo = 0x10DB48;
constexpr std::uint32_t kTransfer = 0x10D868;
constexpr std::uint32_t kBlock = 0x10D740;
constexpr std::uint32_t kLabel = 0x10D748;
constexpr std::uint32_t kReadOffset = 0x10D610;
}  // namespace callee

constexpr std::uint32_t kFrame = S::kManager + M::kScriptResumeRecord;
constexpr std::uint32_t kJump = 0x301800;
constexpr std::uint32_t kSequence = 0x301900;
constexpr std::uint32_t kPage = 0x301A00;
constexpr std::uint32_t kMediaObject = 0x301B00;
constexpr std::uint32_t kOtherContext = 0x301C00;
constexpr std::uint32_t kName = 0x305000;

// The game's sequence: one button per step.
constexpr std::uint16_t kMasks[Sequence::kLength] = {
    0x1000, 0x1000, 0x4000, 0x4000, 0x8000, 0x2000, 0x8000, 0x2000, 0x0100, 0x0800, 0x0200, 0x0400};

// The manager, script data and ordinary context getters are left out of the constructor's list;
// the scene answers them itself, which is why they still appear in the expected call lists.
class ScriptCallFrameTest : public testing::Test {
 protected:
  ScriptCallFrameTest()
      : scene_(register_script_call_frame,
               {callee::kResumeRecord, callee::kContext, callee::kPageReset, callee::kMedia,
                callee::kClearMedia, callee::kRecordScope, callee::kRandom, callee::kSetVariable,
                callee::kEndTask, callee::kGoTo, callee::kTransfer, callee::kBlock, callee::kLabel,
                callee::kReadOffset}) {
    auto& s = scene_.stand_ins();
    // The pad jump is given only the jump record and finds the resume word it has to clear through
    // this getter.
    s.script(callee::kResumeRecord, {static_cast<std::int32_t>(kFrame)});
    s.script(callee::kMedia, {static_cast<std::int32_t>(kMediaObject)});
    // Three different values, 12, 0x34 and 0x56, so that a script call storing block, label and
    // offset in the wrong fields would fail.
    s.script(callee::kBlock, {12});
    s.script(callee::kLabel, {0x34});
    s.script(callee::kReadOffset, {0x56});
    for (std::uint32_t i = 0; i < Sequence::kLength; ++i) {
      ram().store16(Sequence::mask(i), kMasks[i]);
    }
    ram().store32(kSequence + Sequence::kActive, 1);
  }

  GuestRam& ram() { return scene_.ram(); }
  std::uint64_t run(std::uint32_t routine, std::uint64_t a0, std::uint64_t a1 = 0,
                    std::uint64_t a2 = 0) {
    return scene_.run(routine, {{kA0, a0}, {kA1, a1}, {kA2, a2}});
  }
  // Gives the pad the same bits in both arguments, runs one step of the sequence and returns the
  // routine's answer: 1 when the wait is over, 0 while it goes on or is spoilt.
  std::uint64_t press(std::uint16_t buttons) {
    scene_.pad(buttons, buttons);
    return run(kSequenceStep, kSequence);
  }
  std::uint32_t step() { return ram().load8(kSequence + Sequence::kStep); }

  ChoiceScene scene_;
};

// The call is dropped only when both conditions hold: the resume word is nonzero and the current
// context is the ordinary one. The word is cleared on both paths, so one skip flag drops at most
// one call.
TEST_F(ScriptCallFrameTest, ScriptCallSavesThePositionUnlessSkippedInTheOrdinaryContext) {
  struct Case {
    const char* what;
    std::uint32_t skip;
    std::uint32_t context;
    bool calls;
  };
  const Case cases[] = {
      {"no skip flag", 0, S::object_of(callee::kOrdinary), true},
      {"skip flag in the ordinary context", 1, S::object_of(callee::kOrdinary), false},
      {"skip flag elsewhere", 1, kOtherContext, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene_.stand_ins().clear_log();
    scene_.stand_ins().script(callee::kContext, {static_cast<std::int32_t>(c.context)});
    // Marks five words with 0xAA, so a word the routine leaves alone can be told from one it
    // wrote. The skip word is stored after the fill so that the fill cannot cover it.
    for (std::uint32_t offset = 0; offset < 20; offset += 4) ram().store32(kFrame + offset, 0xAA);
    ram().store32(kFrame + Frame::kResumeWord, c.skip);
    run(kScriptCall, kFrame, 3, kName);
    EXPECT_EQ(ram().load32(kFrame + Frame::kResumeWord), 0u);
    if (!c.calls) {
      EXPECT_EQ(scene_.targets(), (Targets{callee::kManager, callee::kScriptData, callee::kContext,
                                           callee::kOrdinary}));
      EXPECT_EQ(ram().load32(kFrame + Frame::kActive), 0xAAu);
      continue;
    }
    EXPECT_EQ(ram().load32(kFrame + Frame::kBlock), 12u);
    EXPECT_EQ(ram().load32(kFrame + Frame::kLabel), 0x34u);
    EXPECT_EQ(ram().load32(kFrame + Frame::kOffset), 0x56u);
    EXPECT_EQ(ram().load32(kFrame + Frame::kModeObject), c.context);
    EXPECT_EQ(ram().load32(kFrame + Frame::kActive), 1u);
    // The jump gets a1 and a2 of the script call unchanged, 3 and kName, with the script data in
    // a0. Exactly one is expected, as the log was cleared for this case.
    const std::vector<StandInCall> jumps = scene_.calls_to(callee::kGoTo);
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_EQ(jumps[0].a0, S::kScriptData);
    EXPECT_EQ(jumps[0].a1, 3u);
    EXPECT_EQ(jumps[0].a2, kName);
    EXPECT_EQ(scene_.calls_to(callee::kPageReset).at(0).a0, S::kManager);
  }
  ram().store32(kFrame + Frame::kResumeWord, 0);
  run(0x11A380, kFrame);
  EXPECT_EQ(ram().load32(kFrame + Frame::kResumeWord), 1u);
  run(0x11A390, kFrame);
  EXPECT_EQ(ram().load32(kFrame + Frame::kResumeWord), 0u);
}

// The pad jump has a fixed order: the transfer comes last, after the page reset, the clearing of
// the media and the record scope call. The words it must clear are first set to 1, so a store left
// out would show.
TEST_F(ScriptCallFrameTest, PadJumpDisarmsClearsAndTransfersInOrder) {
  ram().store32(kJump + LabelRecord::kArmed, 1);
  ram().store32(kJump + LabelRecord::kBlock, 6);
  ram().store32(kJump + LabelRecord::kName, kName);
  ram().store32(S::kManager + M::kTextModeFlag, 1);
  ram().store32(S::kManager + M::kTextSkipFlag, 1);
  ram().store32(kFrame + Frame::kResumeWord, 1);
  run(kPadJump, kJump);
  EXPECT_EQ(scene_.targets(), (Targets{callee::kManager, callee::kResumeRecord, callee::kScriptData,
                                       callee::kPageReset, callee::kMedia, callee::kClearMedia,
                                       callee::kRecordScope, callee::kTransfer}));
  EXPECT_EQ(ram().load32(kJump + LabelRecord::kArmed), 0u);
  EXPECT_EQ(ram().load32(S::kManager + M::kTextModeFlag), 0u);
  EXPECT_EQ(ram().load32(S::kManager + M::kTextSkipFlag), 0u);
  EXPECT_EQ(ram().load32(kFrame + Frame::kResumeWord), 0u);
  EXPECT_EQ(scene_.calls_to(callee::kMedia).at(0).a0, S::kManager + M::kRecordScope);
  const StandInCall clear = scene_.calls_to(callee::kClearMedia).at(0);
  EXPECT_EQ(clear.a0, kMediaObject);
  // The return address pins down which call made this: a MIPS call returns 8 bytes past itself,
  // beyond the delay slot, so 0x11A4D8 means the call at 0x11A4D0.
  EXPECT_EQ(clear.ra, 0x11A4D8u);
  const StandInCall scope = scene_.calls_to(callee::kRecordScope).at(0);
  EXPECT_EQ(scope.a0, S::kManager + M::kRecordScope);
  EXPECT_EQ(scope.a1, 1u);
  const StandInCall transfer = scene_.calls_to(callee::kTransfer).at(0);
  EXPECT_EQ(transfer.a0, S::kScriptData);
  EXPECT_EQ(transfer.a1, 6u);
  EXPECT_EQ(transfer.a2, kName);
  EXPECT_EQ(transfer.a3, 0u);
  EXPECT_EQ(run(0x11A3C8, kJump), 0u);
}

// Twelve steps, each with its one button. The first eleven presses answer 0; the twelfth, i = 11,
// brings the step to 12, answers 1, clears the active word and sets the variable.
TEST_F(ScriptCallFrameTest, TwelveRightButtonsCompleteTheSequence) {
  for (std::uint32_t i = 0; i < Sequence::kLength; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(press(kMasks[i]), i + 1 == Sequence::kLength ? 1u : 0u);
    EXPECT_EQ(step(), i + 1);
  }
  EXPECT_EQ(ram().load32(kSequence + Sequence::kActive), 0u);
  const std::vector<StandInCall> sets = scene_.calls_to(callee::kSetVariable);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].a0, 230u);
  EXPECT_EQ(sets[0].a1, 1u);
  EXPECT_EQ(run(0x1195A8, kSequence), 0u);
}

// Bits outside the checked set leave the step at 2, a wrong bit inside it sets the step to 12, and
// the wanted bit wins even with another held: 0x4001 contains 0x4000, so the step goes to 3. No
// case here answers 1.
TEST_F(ScriptCallFrameTest, WrongButtonsSpoilOnlyInsideTheirMask) {
  struct Case {
    const char* what;
    std::uint16_t buttons;
    std::uint32_t step;
  };
  // At step 2 the sequence wants 0x4000.
  const Case cases[] = {
      {"no button", 0, 2},
      {"up", 0x0010, 2},
      {"right", 0x0020, 2},
      {"down", 0x0040, 2},
      {"left", 0x0080, 2},
      {"0x0002", 0x0002, 2},
      {"0x0004", 0x0004, 2},
      {"a wrong button spoils", 0x0008, 12},
      {"another wrong button spoils", 0x1000, 12},
      {"the right one among others advances", 0x4001, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ram().store8(kSequence + Sequence::kStep, 2);
    EXPECT_EQ(press(c.buttons), 0u);
    EXPECT_EQ(step(), c.step);
  }
  // Spoilt: every later frame answers 0 at once.
  scene_.stand_ins().clear_log();
  ram().store8(kSequence + Sequence::kStep, 12);
  EXPECT_EQ(press(kMasks[0]), 0u);
  EXPECT_EQ(step(), 12u);
  EXPECT_TRUE(scene_.targets().empty());
  // Step 12 stands for both a spoilt and a completed sequence. The active word tells them apart:
  // completion clears it, spoiling leaves it at 1.
  EXPECT_EQ(ram().load32(kSequence + Sequence::kActive), 1u);
}

// Auto-advance finishes the wait without a button: the answer is 1 and the active word is cleared,
// but the step stays at 4. The variable is a separate matter, set only when the random draw gives
// 0.
TEST_F(ScriptCallFrameTest, AutoAdvanceEndsTheWaitAndSetsTheVariableOnADrawOfZero) {
  ram().store32(S::kManager + M::kAutoAdvanceActive, 1);
  for (const std::int32_t draw : {0, 1}) {
    SCOPED_TRACE(draw);
    scene_.stand_ins().clear_log();
    scene_.stand_ins().script(callee::kRandom, {draw});
    ram().store32(kSequence + Sequence::kActive, 1);
    ram().store8(kSequence + Sequence::kStep, 4);
    EXPECT_EQ(press(0), 1u);
    EXPECT_EQ(ram().load32(kSequence + Sequence::kActive), 0u);
    EXPECT_EQ(step(), 4u);
    const StandInCall random = scene_.calls_to(callee::kRandom).at(0);
    EXPECT_EQ(random.a0, 0u);
    EXPECT_EQ(random.a1, 1u);
    EXPECT_EQ(scene_.calls_to(callee::kSetVariable).size(), draw == 0 ? 1u : 0u);
  }
}

// Both the active word at offset 4 and the task word at offset 44 must be nonzero before a task is
// ended; with either one 0 the routine makes no call and leaves the task word as it is.
TEST_F(ScriptCallFrameTest, TaskReleaseEndsOnlyAHeldTaskOfAnActiveRecord) {
  struct Case {
    std::uint32_t active;
    std::uint32_t task;
    std::size_t ends;
  };
  for (const Case& c : {Case{1, 0x302800, 1}, Case{0, 0x302800, 0}, Case{1, 0, 0}}) {
    SCOPED_TRACE(c.active * 10 + c.task);
    scene_.stand_ins().clear_log();
    ram().store32(kPage + 4, c.active);
    ram().store32(kPage + 44, c.task);
    run(kReleaseTask, kPage);
    const std::vector<StandInCall> ends = scene_.calls_to(callee::kEndTask);
    ASSERT_EQ(ends.size(), c.ends);
    if (c.ends == 1) {
      EXPECT_EQ(ends[0].a0, c.task);
      EXPECT_EQ(ram().load32(kPage + 44), 0u);
    } else {
      EXPECT_EQ(ram().load32(kPage + 44), c.task);
      EXPECT_TRUE(scene_.targets().empty());
    }
  }
}

// The manager's input entry, translated, takes the pad jump on a confirm press while the ordinary
// context object is current.
constexpr std::uint32_t kPressWord = 0x200B00;

// Answers the pad read in place of the routine at 0x15FEC8. It returns two halfwords through the
// pointers in a0 and a1: the first is 0, the second the press the test left at kPressWord.
std::uint64_t pad_read(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store16(ctx.w(kA0), 0);
  g.store16(ctx.w(kA1), g.load16(kPressWord));
  return g.ret();
}

// The jump needs three things at once: a confirm press (0x2000 or 0x0100), an armed jump record,
// and a mode object equal to the ordinary context object. The last three cases break one condition
// each, and then the armed word, text flag and resume word must stay as stored.
TEST(ScriptCallFrameRoutines, InputEntryTakesThePadJumpOnAConfirmPressInTheOrdinaryContext) {
  constexpr std::uint32_t kInputEntry = 0x112F78;
  constexpr std::uint32_t kOrdinaryObject = 0x303100;
  struct Case {
    const char* what;
    std::uint16_t press;
    std::uint32_t armed;
    std::uint32_t mode_object;
    bool jumps;
  };
  const Case cases[] = {
      {"confirm", 0x2000, 1, kOrdinaryObject, true},
      {"Home", 0x0100, 1, kOrdinaryObject, true},
      {"another button", 0x4000, 1, kOrdinaryObject, false},
      {"not armed", 0x2000, 0, kOrdinaryObject, false},
      {"another context", 0x2000, 1, kOtherContext, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::GuestMachine machine;
    fixtures::RecordingStandIns stand_ins(machine.ram);
    register_manager(machine.table);
    register_script_call_frame(machine.table);
    machine.table.add(0x15FEC8, pad_read);
    for (const std::uint32_t address :
         {0x1173A8u, 0x121760u, 0x116118u, 0x16C998u, callee::kManager, callee::kResumeRecord,
          callee::kScriptData, callee::kPageReset, callee::kMedia, callee::kClearMedia,
          callee::kRecordScope, callee::kTransfer}) {
      stand_ins.add(machine.table, address);
    }
    stand_ins.add(machine.table, callee::kOrdinary, static_cast<std::int32_t>(kOrdinaryObject));
    stand_ins.script(callee::kManager, {static_cast<std::int32_t>(S::kManager)});
    stand_ins.script(callee::kResumeRecord, {static_cast<std::int32_t>(kFrame)});
    GuestRam& ram = machine.ram;
    ram.store16(kPressWord, c.press);
    ram.store32(S::kManager + M::kLabelRecord, kJump);
    ram.store32(S::kManager + M::kModeObject, c.mode_object);
    ram.store32(S::kManager + M::kAutoAdvanceActive, 1);
    ram.store32(S::kManager + M::kTextModeFlag, 1);
    ram.store32(kJump + LabelRecord::kArmed, c.armed);
    ram.store32(kFrame + Frame::kResumeWord, 1);
    fixtures::HandRun run(machine);
    run.context.set_w(kA0, S::kManager);
    run.call(kInputEntry, S::kCallSite);
    EXPECT_EQ(run.context.pc, S::kCallSite + 8);
    const Targets jump = {callee::kManager,     callee::kResumeRecord, callee::kScriptData,
                          callee::kPageReset,   callee::kMedia,        callee::kClearMedia,
                          callee::kRecordScope, callee::kTransfer};
    Targets expected = {0x1173A8, 0x121760, 0x121760, 0x121760, 0x116118};
    // The ordinary context is asked for only once the record proves armed, so the unarmed case
    // lacks this call. A wrong button still makes it.
    if (c.armed != 0) expected.push_back(callee::kOrdinary);
    if (c.jumps) expected.insert(expected.end(), jump.begin(), jump.end());
    expected.push_back(0x16C998);
    EXPECT_EQ(stand_ins.targets(), expected);
    EXPECT_EQ(ram.load32(kJump + LabelRecord::kArmed), c.jumps ? 0u : c.armed);
    EXPECT_EQ(ram.load32(S::kManager + M::kTextModeFlag), c.jumps ? 0u : 1u);
    EXPECT_EQ(ram.load32(kFrame + Frame::kResumeWord), c.jumps ? 0u : 1u);
  }
}

TEST(ScriptCallFrameRoutines, ResumeAtEveryReturnAddress) {
  using Callee = fixtures::ResumeCase::Callee;
  const std::vector<fixtures::ResumeCase> cases = {
      {"script call, skipped elsewhere",
       kScriptCall,
       {kFrame, 3, kName},
       {{callee::kManager, {static_cast<std::int32_t>(S::kManager)}},
        {callee::kScriptData, {}},
        {callee::kContext, {1}},
        {callee::kOrdinary, {2}},
        {callee::kPageReset, {}},
        {callee::kBlock, {}},
        {callee::kLabel, {}},
        {callee::kReadOffset, {}},
        {callee::kGoTo, {}}},
       {},
       [](GuestRam& ram) { ram.store32(kFrame + Frame::kResumeWord, 1); },
       10},
      {"pad jump",
       kPadJump,
       {kJump},
       {{callee::kManager, {static_cast<std::int32_t>(S::kManager)}},
        {callee::kResumeRecord, {static_cast<std::int32_t>(kFrame)}},
        {callee::kScriptData, {}},
        {callee::kPageReset, {}},
        {callee::kMedia, {}},
        {callee::kClearMedia, {}},
        {callee::kRecordScope, {}},
        {callee::kTransfer, {}}},
       {0x11A390},
       nullptr,
       8},
      {"sequence under auto-advance",
       kSequenceStep,
       {kSequence},
       {Callee{0x15FE30, {}},
        {callee::kManager, {static_cast<std::int32_t>(S::kManager)}},
        {callee::kRandom, {0}},
        {callee::kSetVariable, {}}},
       {0x1196B0},
       [](GuestRam& ram) { ram.store32(S::kManager + M::kAutoAdvanceActive, 1); },
       4},
      {"task release",
       kReleaseTask,
       {kPage},
       {{callee::kEndTask, {}}},
       {},
       [](GuestRam& ram) {
         ram.store32(kPage + 4, 1);
         ram.store32(kPage + 44, 0x302800);
       },
       1},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_script_call_frame), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
