// The cue module's timer and its small routines: the deferred-action scheduler (now, filed,
// dropped on a full ring with its completion run), the service pass (counting down, firing oldest
// first, actions that file actions, the read index's second walk and the completions of the
// entries it leaves behind), the class query, the music request, the string size, the cue start
// with its refused name and the cue-queue pop; and the resume of the scheduler and the pass at
// each call's return and loop head.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/cue_wait_scene.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "guest/guest_transaction.h"
#include "guest/native_services.h"
#include "guest/replacement_family_registry.h"
#include "guest/scene_state.h"
#include "guest/source_call_router.h"
#include "script/cue_queue.h"
#include "script/cue_semaphores.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::RecordingStandIns;
using R = CueSourceRing;

constexpr std::uint32_t kSchedule = 0x139150;
constexpr std::uint32_t kServicePass = 0x139338;
constexpr std::uint32_t kClassQuery = 0x1390A8;
constexpr std::uint32_t kLowerWaited = 0x139678;
constexpr std::uint32_t kMusicRequest = 0x1396B0;
constexpr std::uint32_t kStringSize = 0x139118;
constexpr std::uint32_t kStartCue = 0x138D28;
constexpr std::uint32_t kPopCue = 0x138D70;
constexpr std::uint32_t kAction = 0x140478;
constexpr std::uint32_t kOtherAction = 0x140540;
constexpr std::uint32_t kMusicCommand = 0x1408C0;
constexpr std::uint32_t kRunningEffects = 0x10C760;
constexpr std::uint32_t kFilingAction = 0x140680;
// A MIPS call returns 8 bytes past its own address, beyond the jump and its delay slot, so a run
// entered from here must end with the program counter at kCallSite + 8.
constexpr std::uint32_t kCallSite = 0x11E2B4;
// The site lies 0x10 past the entry of kFilingAction, so a program counter of this value plus 8
// can only mean that the action's own call has returned.
constexpr std::uint32_t kFilingSite = 0x140690;

// An action that files another action (kOtherAction, delay 1) while it runs.
std::uint64_t filing_action(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{64, {{kRa, 56}}};
  GuestCode g(token, ctx, memory);
  // Re-entry after the nested call: the frame is still open from the first entry, so it is closed
  // here and must not be opened a second time.
  if (ctx.pc == kFilingSite + 8) {
    kFrame.close(g);
    return g.ret();
  }
  kFrame.open(g);
  // Arguments two to seven travel on the stack as six doublewords. They fill sp to sp + 47, clear
  // of the return address saved at 56.
  for (std::uint32_t k = 0; k < 6; ++k) g.store64(g.sp() + 8 * k, 0);
  ctx.set_w(kA0, 1);
  ctx.set_w(kA1, 0);
  ctx.set_w(kA2, 1);
  ctx.set_w(kA3, 0);
  ctx.set_w(kT0, kOtherAction);
  ctx.set_w(kT1, 0);
  ctx.set_w(kT2, 0);
  ctx.set_w(kT3, 55);
  // When the call does not complete inline the action leaves with its frame open; the check at the
  // top finishes the work once the callee has returned.
  if (!g.call(kSchedule, kFilingSite)) return 0;
  kFrame.close(g);
  return g.ret();
}

// Copies the whole guest RAM, so that comparing two images shows a stray write anywhere in it and
// not just in the words a test names.
std::vector<std::uint8_t> image(GuestRam& ram) {
  return std::vector<std::uint8_t>(ram.bytes().begin(), ram.bytes().end());
}

// One scheduler request. The defaults describe an action with delay 0, which runs at once; a test
// must give a delay other than 0 to have it filed.
struct Action {
  // Passed to the guest as it stands and not derived from the arguments vector, which lets a test
  // send a count of 0 or 8 beside a single argument.
  std::uint32_t count = 1;
  std::uint32_t run_now = 0;
  std::int32_t delay = 0;
  std::uint32_t action_class = 1;
  std::uint32_t routine = kAction;
  std::uint32_t completion = 0;
  // The first value goes in a register and the next six on the stack, so values after the seventh
  // would not be passed.
  std::vector<std::uint32_t> arguments = {11};
};

class CueSchedulerTest : public ::testing::Test {
 protected:
  CueSchedulerTest() : stand_ins_(machine_.ram) {
    // Only the addresses are taken here. By the time the constructor body runs router_ and native_
    // are built, although they are declared after the machine.
    machine_.parts = DispatcherParts{&router_, &native_};
    register_cue_routines(machine_.table);
    for (const std::uint32_t routine : {kAction, kOtherAction, kMusicCommand, kRunningEffects}) {
      stand_ins_.add(machine_.table, routine);
    }
    machine_.table.add(kFilingAction, filing_action);
    machine_.table.add(0x1FDB50, fixtures::strcpy_stand_in);
    fixtures::CueWaitScene{}.write(ram());
  }
  GuestRam& ram() { return machine_.ram; }

  // Makes the guest call with its register and stack layout: count, run-now flag, delay and class
  // in a0 to a3, then routine, completion, descriptor and first argument in t0 to t3.
  std::uint64_t schedule(const Action& a) {
    fixtures::HandRun hand(machine_);
    // Leaves 64 bytes below the stack top for the 48 bytes of stack arguments, which the callee
    // reads above its own frame.
    const std::uint32_t sp = kScratchpadStackTop - 64;
    hand.context.set_w(kSp, sp);
    for (std::uint32_t k = 0; k < 6; ++k) {
      // Argument k + 1 goes to doubleword k, and missing ones are sent as zero. With {7, 8, 9}, 8
      // lands at sp, 9 at sp + 8 and zeros in the other four.
      const std::uint32_t value = k + 1 < a.arguments.size() ? a.arguments[k + 1] : 0;
      guest_store64(hand.memory, sp + 8 * k, value);
    }
    hand.context.set_w(kA0, a.count);
    hand.context.set_w(kA1, a.run_now);
    hand.context.set_w(kA2, static_cast<std::uint32_t>(a.delay));
    hand.context.set_w(kA3, a.action_class);
    hand.context.set_w(kT0, a.routine);
    hand.context.set_w(kT1, a.completion);
    hand.context.set_w(kT2, 0x2360D8);
    hand.context.set_w(kT3, a.arguments.empty() ? 0 : a.arguments[0]);
    hand.call(kSchedule, kCallSite);
    // The scheduler must give back the stack it took, on the filed, dropped and run-now paths
    // alike.
    EXPECT_EQ(hand.context.w(kSp), sp);
    return hand.context.r(kV0);
  }
  std::uint64_t run(std::uint32_t entry, std::uint32_t a0 = 0, std::uint32_t a1 = 0) {
    fixtures::HandRun hand(machine_);
    hand.context.set_w(kA0, a0);
    hand.context.set_w(kA1, a1);
    hand.call(entry, kCallSite);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    return hand.context.r(kV0);
  }
  // The elapsed count must be in memory before the pass is entered, since the pass takes it from
  // there and leaves 0 behind. Each call therefore has to set it anew.
  void pass(std::uint32_t elapsed) {
    ram().store32(R::kElapsedFrames, elapsed);
    run(kServicePass);
  }
  std::uint32_t waited() { return ram().load32(R::kWaitedActions); }
  std::uint32_t word(std::uint32_t slot, std::uint32_t field) {
    return ram().load32(R::entry(slot) + field);
  }

  fixtures::GuestMachine machine_;
  RecordingStandIns stand_ins_;
  DispatcherNativeServices native_;
  ReplacementFamilyRegistry registry_;
  StandardSourceCallRouter router_{registry_};
};

TEST_F(CueSchedulerTest, DelayZeroOrRunNowRunsTheRoutineAndThenItsCompletionAtOnce) {
  // Either condition is enough alone: delay 0 without the flag, and delay 9 with it.
  for (const auto& [delay, run_now] : {std::pair{0, 0u}, std::pair{9, 1u}}) {
    stand_ins_.clear_log();
    ram().store32(R::kWaitedActions, 1);
    schedule({3, run_now, delay, 1, kAction, kLowerWaited, {7, 8, 9}});
    const auto calls = stand_ins_.calls_to(kAction);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a0, 7u);
    EXPECT_EQ(calls[0].a1, 8u);
    EXPECT_EQ(calls[0].a2, 9u);
    EXPECT_EQ(waited(), 0u);
    // The write index has not moved, so the action ran without ever taking a ring entry.
    EXPECT_EQ(ram().load32(R::kWriteIndex), 0u);
  }
  // A count outside 1 to 7 runs no routine; the completion still runs.
  for (const std::uint32_t count : {0u, 8u}) {
    stand_ins_.clear_log();
    ram().store32(R::kWaitedActions, 1);
    // A completion that depended on the routine having run would leave the waited count at 1 for a
    // bad argument count.
    schedule({count, 0, 0, 1, kAction, kLowerWaited, {7}});
    EXPECT_TRUE(stand_ins_.calls().empty()) << count;
    EXPECT_EQ(waited(), 0u) << count;
  }
}

TEST_F(CueSchedulerTest, AFiledActionTakesTheWriteEntryWithItsSevenArguments) {
  // With the write index on 7, the last of eight entries, filing must wrap it to 0. Entry 6 is
  // free, so the later pass also has to step over an empty entry to reach the action.
  ram().store32(R::kReadIndex, 6);
  ram().store32(R::kWriteIndex, 7);
  schedule({7, 0, -2, 4, kAction, kLowerWaited, {1, 2, 3, 4, 5, 6, 7}});
  EXPECT_EQ(ram().load32(R::kWriteIndex), 0u);
  EXPECT_EQ(word(7, R::kDelay), static_cast<std::uint32_t>(-2));
  EXPECT_EQ(word(7, R::kActive), kAction);
  EXPECT_EQ(word(7, R::kCompletion), kLowerWaited);
  EXPECT_EQ(word(7, R::kDescriptor), 0x2360D8u);
  EXPECT_EQ(word(7, R::kClassMask), 4u);
  EXPECT_EQ(word(7, R::kArgumentCount), 7u);
  for (std::uint32_t k = 0; k < 7; ++k) EXPECT_EQ(word(7, R::kArguments + 4 * k), k + 1);
  EXPECT_TRUE(stand_ins_.calls().empty());
  // A negative delay fires at the next pass that counts a frame.
  pass(1);
  ASSERT_EQ(stand_ins_.calls_to(kAction).size(), 1u);
  // a3 carries the fourth of the seven arguments, which shows that values kept in the entry come
  // back in the right registers.
  EXPECT_EQ(stand_ins_.calls_to(kAction)[0].a3, 4u);
  EXPECT_EQ(word(7, R::kActive), 0u);
  EXPECT_EQ(ram().load32(R::kReadIndex), 0u);
}

TEST_F(CueSchedulerTest, AFullRingDropsTheEighthActionButRunsItsCompletion) {
  // Seven actions are the most that eight entries can hold. An eighth would bring the write index
  // from 7 round to 0, onto the read index, and equal indices mean an empty window.
  for (int k = 0; k < 7; ++k) schedule({1, 0, 10, 1, kAction, 0, {1}});
  EXPECT_EQ(ram().load32(R::kWriteIndex), 7u);
  ram().store32(R::kWaitedActions, 1);
  // Takes in the eight entries, the unused last one included, so a write into entry 7 would show
  // even though the write index stays put.
  const std::vector<std::uint8_t> ring(ram().bytes().begin() + R::kEntries,
                                       ram().bytes().begin() + R::entry(8));
  schedule({1, 0, 10, 1, kOtherAction, kLowerWaited, {2}});
  EXPECT_EQ(ram().load32(R::kWriteIndex), 7u);
  EXPECT_TRUE(std::equal(ring.begin(), ring.end(), ram().bytes().begin() + R::kEntries));
  EXPECT_TRUE(stand_ins_.calls().empty());
  // The waited count it raised comes down: page start and the scene-asset step are not held.
  EXPECT_EQ(waited(), 0u);
}

TEST_F(CueSchedulerTest, APassOfZeroChangesNothingAndOneOfThreeFiresTheDueOldestFirst) {
  // The entries 0 to 3 get delays 3, 4, 1 and 2, and arguments 103, 104, 101 and 102, so the log
  // shows which entry fired and when.
  for (const std::int32_t delay : {3, 4, 1, 2}) {
    schedule({1, 0, delay, 1, kAction, 0, {static_cast<std::uint32_t>(100 + delay)}});
  }
  const std::vector<std::uint8_t> before = image(ram());
  pass(0);
  EXPECT_EQ(image(ram()), before);
  pass(3);
  std::vector<std::uint32_t> fired;
  for (const auto& call : stand_ins_.calls_to(kAction)) fired.push_back(call.a0);
  // Three frames leave delays of 0, 1, -2 and -1. The due entries fire in ring order, so 103 comes
  // before 101 although 101 had the shorter delay.
  EXPECT_EQ(fired, (std::vector<std::uint32_t>{103, 101, 102}));
  EXPECT_EQ(word(1, R::kDelay), 1u);
  EXPECT_EQ(ram().load32(R::kElapsedFrames), 0u);
  // The read index ends past the last free entry, so the live entry before it leaves the window
  // unrun; it is freed with it.
  EXPECT_EQ(ram().load32(R::kReadIndex), 4u);
  EXPECT_EQ(word(1, R::kActive), 0u);
  EXPECT_EQ(stand_ins_.calls_to(kAction).size(), 3u);
}

TEST_F(CueSchedulerTest, AnActionThatFilesAnActionSeesItFiredInTheSamePass) {
  // The nested action is filed in entry 1 while the pass is handling entry 0. The pass must
  // therefore notice that the write index has moved; with delay 1 against 2 elapsed frames, the
  // new entry is due as soon as it is reached.
  schedule({1, 0, 2, 1, kFilingAction, 0, {1}});
  pass(2);
  ASSERT_EQ(stand_ins_.calls_to(kOtherAction).size(), 1u);
  EXPECT_EQ(stand_ins_.calls_to(kOtherAction)[0].a0, 55u);
  EXPECT_EQ(ram().load32(R::kReadIndex), 2u);
  EXPECT_EQ(ram().load32(R::kWriteIndex), 2u);
}

TEST_F(CueSchedulerTest, AWaitedEntryThatTheReadIndexLeavesBehindCompletesInThatPass) {
  // A (delay 5, waited) and B (delay 1), filed in that order.
  ram().store32(R::kWaitedActions, 1);
  schedule({1, 0, 5, 1, kAction, kLowerWaited, {0xA}});
  schedule({1, 0, 1, 1, kOtherAction, 0, {0xB}});
  // One frame takes A from 5 to 4 and B from 1 to 0. B fires and is freed, and the read index
  // moves past it, taking A out of the window.
  pass(1);
  EXPECT_EQ(stand_ins_.targets(), std::vector<std::uint32_t>{kOtherAction});
  EXPECT_EQ(ram().load32(R::kReadIndex), 2u);
  // A leaves the window unrun, its completion lowered the waited count and its entry is free.
  EXPECT_EQ(waited(), 0u);
  EXPECT_EQ(word(0, R::kActive), 0u);
  EXPECT_EQ(run(kClassQuery, 1), 0u);
  // Putting the read index back brings entry 0 into the window again. The query still finds
  // nothing, so A's entry was really freed and not just hidden.
  ram().store32(R::kReadIndex, 0);
  EXPECT_EQ(run(kClassQuery, 1), 0u);
  ram().store32(R::kReadIndex, 2);
  // Six more frames exceed the 4 that A still had to wait, so a surviving entry would have fired
  // by now.
  for (int frame = 0; frame < 6; ++frame) pass(1);
  EXPECT_TRUE(stand_ins_.calls_to(kAction).empty());
}

TEST_F(CueSchedulerTest, TheClassQueryFindsALiveEntryOfTheMaskInTheWindow) {
  schedule({1, 0, 5, 4, kAction, 0, {1}});
  schedule({1, 0, 5, 2, kAction, 0, {1}});
  // The query tests for shared bits, not equality: 12 is 8 + 4 and matches the entry of class 4,
  // while 1 shares no bit with 4 or 2, and a mask of 0 can match nothing.
  EXPECT_EQ(run(kClassQuery, 0), 0u);
  EXPECT_EQ(run(kClassQuery, 1), 0u);
  EXPECT_EQ(run(kClassQuery, 2), 1u);
  EXPECT_EQ(run(kClassQuery, 12), 1u);
  // Both indices are now 2, so the window is empty and even a mask of 0xFF misses the two entries,
  // which are still live in memory.
  ram().store32(R::kReadIndex, 2);
  EXPECT_EQ(run(kClassQuery, 0xFF), 0u);
}

TEST_F(CueSchedulerTest, TheMusicRequestRunsNowWithoutItsWaitOrFilesItWithItsCompletion) {
  fixtures::HandRun hand(machine_);
  // A fresh run for each request keeps registers left by one from reaching the next.
  const auto request = [&](std::uint32_t wait, std::uint32_t delay, std::uint32_t run_now) {
    fixtures::HandRun call(machine_);
    call.context.set_w(kA0, 0x22C100);
    call.context.set_w(kA1, 80);
    call.context.set_w(kA2, 30);
    call.context.set_w(kA3, wait);
    call.context.set_w(kT0, delay);
    call.context.set_w(kT1, run_now);
    call.call(kMusicRequest, kCallSite);
  };
  // Run-now wins over the delay of 40. The command gets 0 in place of the wait value 5, and the
  // waited count is left at 0.
  request(5, 40, 1);
  ASSERT_EQ(stand_ins_.calls_to(kMusicCommand).size(), 1u);
  EXPECT_EQ(stand_ins_.calls_to(kMusicCommand)[0].a3, 0u);
  EXPECT_EQ(waited(), 0u);
  EXPECT_EQ(ram().load32(SceneState::at(SceneState::kMusicIssued)), 1u);
  // Delay 0 with a wait value: raised and lowered again within the call.
  stand_ins_.clear_log();
  request(5, 0, 0);
  ASSERT_EQ(stand_ins_.calls_to(kMusicCommand).size(), 1u);
  EXPECT_EQ(stand_ins_.calls_to(kMusicCommand)[0].a3, 5u);
  EXPECT_EQ(waited(), 0u);
  // Filed with its delay: class 2, the music descriptor, the waited completion.
  request(5, 40, 0);
  // The count stays raised for as long as the action is filed; kLowerWaited, stored as the entry's
  // completion, is what brings it down.
  EXPECT_EQ(waited(), 1u);
  EXPECT_EQ(word(0, R::kActive), kMusicCommand);
  EXPECT_EQ(word(0, R::kClassMask), 2u);
  EXPECT_EQ(word(0, R::kDescriptor), 0x22B160u);
  EXPECT_EQ(word(0, R::kCompletion), kLowerWaited);
  EXPECT_EQ(word(0, R::kDelay), 40u);
  EXPECT_EQ(word(0, R::kArgumentCount), 4u);
  // Argument words are 4 bytes wide, so offset 12 is the fourth, the wait value, which a filed
  // request keeps.
  EXPECT_EQ(word(0, R::kArguments + 12), 5u);
}

TEST_F(CueSchedulerTest, TheStringSizeCountsTheNulAndStoresTheAddress) {
  fixtures::write_guest_text(ram(), 0x22C000, "");
  fixtures::write_guest_text(ram(), 0x22C010, "bell");
  // The empty string gives 1 and "bell" gives 4 + 1 = 5; the string's address goes to the word
  // that the second argument points to.
  EXPECT_EQ(run(kStringSize, 0x22C000, 0x22C100), 1u);
  EXPECT_EQ(ram().load32(0x22C100), 0x22C000u);
  EXPECT_EQ(run(kStringSize, 0x22C010, 0x22C100), 5u);
  EXPECT_EQ(ram().load32(0x22C100), 0x22C010u);
}

TEST_F(CueSchedulerTest, TheCueStartResetsTheCuesWordsAndRefusesANameThatFillsItsBuffer) {
  // The scripted 3 is looked for twice, as the cue start's return value and in the effects-to-keep
  // word.
  stand_ins_.script(kRunningEffects, {3});
  for (const std::uint32_t offset : {SceneState::kMusicIssued, SceneState::kSoundStopIssued,
                                     SceneState::kNextModelIndex, SceneState::kStartedSoundCount}) {
    // The words start at 9, not 0, so that the zeros found afterwards must have been written by
    // the cue start.
    ram().store32(SceneState::at(offset), 9);
  }
  // The longest name accepted: 63 characters and the NUL fill the 64 bytes, with the last
  // character at offset 62 and the NUL at 63.
  fixtures::write_guest_text(ram(), 0x22C000, std::string(63, 'c'));
  EXPECT_EQ(run(kStartCue, 0x250000, 0x22C000), 3u);
  EXPECT_EQ(ram().load32(CueQueue::kCurrentCue), 0x250000u);
  EXPECT_EQ(ram().load8(CueQueue::kCurrentName + 62), 'c');
  EXPECT_EQ(ram().load8(CueQueue::kCurrentName + 63), 0);
  EXPECT_EQ(ram().load32(SceneState::at(SceneState::kEffectsToKeep)), 3u);
  for (const std::uint32_t offset : {SceneState::kMusicIssued, SceneState::kSoundStopIssued,
                                     SceneState::kNextModelIndex, SceneState::kStartedSoundCount}) {
    EXPECT_EQ(ram().load32(SceneState::at(offset)), 0u) << offset;
  }
  // One character more would need 65 bytes, so the name is refused by an exception.
  fixtures::write_guest_text(ram(), 0x22C000, std::string(64, 'c'));
  const std::vector<std::uint8_t> before = image(ram());
  {
    // The transaction is never committed. The image is compared after its scope has closed, when
    // the refused start must have left no trace in RAM.
    GuestTransaction transaction(ram());
    EXPECT_EQ(message_of([&] { run(kStartCue, 0x260000, 0x22C000); }), kCueNameTooLongMessage);
  }
  EXPECT_EQ(image(ram()), before);
}

TEST_F(CueSchedulerTest, TheQueuePopTakesTheOldestCueUnderTheSemaphore) {
  // The queue starts out empty, and marker values in both destinations show that popping nothing
  // leaves them untouched. The semaphore must be free again on this path too.
  ram().store32(0x22C200, 0x1111);
  ram().store32(0x22C204, 0x2222);
  run(kPopCue, 0x22C200, 0x22C204);
  EXPECT_EQ(ram().load32(0x22C200), 0x1111u);
  EXPECT_EQ(ram().load32(0x22C204), 0x2222u);
  EXPECT_EQ(ram().load32(CueSemaphore::kRecord + CueSemaphore::kState), CueSemaphore::kFree);
  ram().store32(CueQueue::cue_data(7), 0x270000);
  ram().store32(CueQueue::name(7), 0x22C300);
  // With read index 7 and write index 1, entries 7 and 0 are pending. The pop must take entry 7,
  // the older, and wrap the read index to 0.
  ram().store32(CueQueue::kReadIndex, 7);
  ram().store32(CueQueue::kWriteIndex, 1);
  run(kPopCue, 0x22C200, 0x22C204);
  EXPECT_EQ(ram().load32(0x22C200), 0x270000u);
  EXPECT_EQ(ram().load32(0x22C204), 0x22C300u);
  EXPECT_EQ(ram().load32(CueQueue::kReadIndex), 0u);
  EXPECT_EQ(ram().load32(CueSemaphore::kRecord + CueSemaphore::kState), CueSemaphore::kFree);
}

// The scheduler and the pass resumed at each of their points, entered with their frames as they
// left them, end as a straight run does.
TEST_F(CueSchedulerTest, TheSchedulerAndThePassResumeAtEachReturnAndLoopHead) {
  // The pass at its loop heads and the returns of its calls: entry 0 due (fired), entry 1 left
  // behind with its completion.
  const auto prepare = [&] {
    fixtures::CueWaitScene{}.write(ram());
    ram().store32(R::kWaitedActions, 1);
    // Entry 0 has 5 frames to go and is left behind, entry 1 is due after one frame and fires, and
    // entry 2 stays in the window.
    schedule({1, 0, 5, 1, kAction, kLowerWaited, {1}});
    schedule({1, 0, 1, 1, kOtherAction, 0, {2}});
    schedule({1, 0, 9, 1, kAction, 0, {3}});
    ram().store32(R::kElapsedFrames, 0);
    stand_ins_.clear_log();
  };
  // What a pass leaves of the ring: its control words, its entries and the waited count.
  const auto ring = [&] {
    std::vector<std::uint32_t> words;
    for (std::uint32_t a = R::kElapsedFrames; a < R::entry(R::kSlots); a += 4) {
      words.push_back(ram().load32(a));
    }
    return words;
  };
  prepare();
  pass(1);
  // The uninterrupted pass sets the reference; a resumed one must end with exactly these words.
  const std::vector<std::uint32_t> straight = ring();
  struct Point {
    std::uint32_t pc;
    std::uint32_t s1, s3;  // the walk's index, the left-behind walk's index
    std::uint32_t read;    // the read index as the walk had left it
  };
  const Point points[] = {{0x1393A0, 0, 0, 0}, {0x139480, 0, 0, 0}, {0x1394C8, 2, 0, 2}};
  for (const Point& p : points) {
    SCOPED_TRACE(p.pc);
    prepare();
    // A resume past the first walk does not repeat it, so its effects on the ring have to be
    // written by hand: 5 becomes 4, 1 becomes 0 with its entry freed, and 9 becomes 8.
    if (p.pc >= 0x139480) {
      // The first walk is over: A counted down, B fired and freed, C counted down.
      ram().store32(R::entry(0) + R::kDelay, 4);
      ram().store32(R::entry(1) + R::kDelay, 0);
      ram().store32(R::entry(1) + R::kActive, 0);
      ram().store32(R::entry(2) + R::kDelay, 8);
    }
    ram().store32(R::kReadIndex, p.read);
    fixtures::HandRun hand(machine_);
    // A resumed routine does not open its frame but does close it, so the stack must already hold
    // one of the right shape with the return address in it.
    fixtures::open_saved_frame(hand, 48, 32, kCallSite + 8);
    hand.context.set_w(kS0, 1);
    hand.context.set_w(kS1, p.s1);
    hand.context.set_w(kS2, 3);
    hand.context.set_w(kS3, p.s3);
    hand.run_translation(kServicePass, p.pc);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    EXPECT_EQ(ring(), straight);
  }
  // The scheduler after the routine it ran now (its completion follows) and after a completion.
  for (const std::uint32_t pc : {0x1391E0u, 0x1391F8u, 0x139210u}) {
    fixtures::CueWaitScene{}.write(ram());
    ram().store32(R::kWaitedActions, 1);
    fixtures::HandRun hand(machine_);
    fixtures::open_saved_frame(hand, 32, 16, kCallSite + 8);
    // The completion's address lives in s0 across the routine's call. At 0x1391E0 it is still to
    // be run, which lowers the count to 0; at the other two points it has already returned, and
    // running it again would wrongly lower the 1.
    hand.context.set_w(kS0, kLowerWaited);
    hand.run_translation(kSchedule, pc);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    EXPECT_EQ(waited(), pc == 0x1391E0 ? 0u : 1u) << std::hex << pc;
  }
  // An address inside a routine is not enough to resume there: 0x1391D8 is just 8 bytes before the
  // valid 0x1391E0 and must still be refused.
  const struct {
    std::uint32_t routine, pc;
    const char* message;
  } refused[] = {
      {kSchedule, 0x1391D8, "Translated routine 139150 cannot resume at 0x1391d8"},
      {kServicePass, 0x1393F0, "Translated routine 139338 cannot resume at 0x1393f0"},
      {kClassQuery, 0x1390C8, "Translated routine 1390A8 cannot resume at 0x1390c8"},
  };
  for (const auto& r : refused) {
    fixtures::HandRun hand(machine_);
    EXPECT_EQ(message_of([&] { hand.run_translation(r.routine, r.pc); }), r.message);
  }
}

// Covers the returns by substitution: the callees get scripted results, and the last number of a
// case is how many calls it makes.
TEST(CueSchedulerResume, ThePassTheMusicRequestAndTheCueStartResumeAtTheReturnOfEachCall) {
  // The pass: B due (its routine and completion), A left behind (its completion).
  const auto ring = [](GuestRam& ram) {
    fixtures::CueWaitScene{}.write(ram);
    const std::int32_t delays[] = {5, 1, 9};
    for (std::uint32_t slot = 0; slot < 3; ++slot) {
      ram.store32(R::entry(slot) + R::kDelay, static_cast<std::uint32_t>(delays[slot]));
      ram.store32(R::entry(slot) + R::kActive, kAction);
      // Entries 0 and 1 have completions and entry 2 has none. One frame therefore gives three
      // calls: entry 1's routine, its completion, and the completion of entry 0 as it is left
      // behind.
      ram.store32(R::entry(slot) + R::kCompletion, slot < 2 ? kOtherAction : 0);
      ram.store32(R::entry(slot) + R::kArgumentCount, 1);
    }
    ram.store32(R::kWriteIndex, 3);
    ram.store32(R::kElapsedFrames, 1);
  };
  const std::vector<fixtures::ResumeCase> cases = {
      {"service pass", kServicePass, {}, {{kAction, {0}}, {kOtherAction, {0}}}, {}, ring, 3},
      {"music request, filed with its wait",
       kMusicRequest,
       {0x22C100, 80, 30, 5},
       {{0x139698, {0}}, {kSchedule, {0}}},
       {},
       nullptr,
       2},
      {"cue start",
       kStartCue,
       {0x250000, 0x22C000},
       {{0x1FDB50, {0}}, {kRunningEffects, {4}}},
       {},
       nullptr,
       2},
  };
  // The faults come back as text, so a failure prints what went wrong, and an empty list means
  // that every case passed.
  EXPECT_EQ(fixtures::resume_faults(cases, register_cue_routines), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
