/*
 * Runs the effect commands (on, change, off, busy query, stop all and slot query) on an emulated
 * guest memory and reads the results back as raw words. An EFFECT_ON record fills a scene slot,
 * which points to a task in the pool, which points to a payload; the tests follow those words from
 * one to the next. Commands that must do nothing are checked by comparing whole memory snapshots,
 * and refusals by the exact message. The order of commands within a test matters, since the first
 * effect on a fresh machine takes scene slot 0 and task 13, the next one slot 1 and task 14.
 */
#include "effects/effect_commands.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/effect_records.h"
#include "fixtures/effect_machine.h"
#include "fixtures/effect_parameter_records.h"
#include "fixtures/executable_data.h"
#include "fixtures/guest_machine.h"
#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"

namespace hq7 {
namespace {

using fixtures::EffectIndex;
using fixtures::EffectMachine;
using fixtures::message_of;
using E = EffectCommandEntry;
using T = EffectTask;
using V = fixtures::EffectGameValues;

// Guest memory holds floats as 32-bit words, so the word's bits are reinterpreted, not converted:
// 0x3F800000 reads as 1.0.
float float_at(GuestRam& ram, std::uint32_t address) {
  return std::bit_cast<float>(ram.load32(address));
}

// Pins the table sizes, so a row added or dropped by accident fails here. Six of the 17 cleanup
// rows are known routines with nothing to do, which differs from an address in no row: that one is
// refused.
TEST(EffectDispatchTables, HoldTheCountsOfTheGamesRoutines) {
  EXPECT_EQ(kEffectConstructors.size(), 18u);
  EXPECT_EQ(kEffectChanges.size(), 4u);
  EXPECT_EQ(kEffectCleanups.size(), 17u);
  std::size_t nothing = 0;
  // The comparison yields a bool, which adds 1 for a matching row and 0 otherwise.
  for (const auto& row : kEffectCleanups) nothing += row.kind == EffectCleanup::kNone;
  EXPECT_EQ(nothing, 6u);
}

// Each test gets a newly built machine, which is why the fixed numbers 13 and 14 for tasks and 0
// and 1 for scene slots can be written into the expectations.
class EffectCommandsTest : public testing::Test {
 protected:
  GuestRam& ram() { return machine_.ram; }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  // Takes the task's number in the pool, not the scene slot's, and reads the payload address out
  // of the task, so the task must already have been started.
  std::uint32_t payload(std::uint32_t slot) {
    return word(EffectMachine::task(slot) + T::kPayload);
  }

  EffectMachine machine_;
};

// Every refusal of a record damaged just so, through the dispatcher's hook, leaves guest memory
// as it was once the step's transaction rolls back.
TEST_F(EffectCommandsTest, DamagedRecordsAreRefusedAndLeaveMemoryAsItWas) {
  // One damaged command: the entry it goes to, the bytes placed in guest memory, the length
  // claimed for them, and the exact message expected. With services false the dispatcher runs
  // without the services a constructor needs for its payload.
  struct Case {
    const char* what;
    std::uint32_t target;
    std::vector<std::uint8_t> record;
    std::uint64_t length;  // 0: the record's own
    bool services;
    std::string message;
  };
  using fixtures::effect_id_record;
  using fixtures::effect_record;
  // The early rows break the record's form: too short, more than nine arguments, an id above 767,
  // or a length that disagrees with the count. A one-argument record is 9 bytes long, so claiming
  // 10 must fail. The later rows are well formed but carry a number of arguments the chosen effect
  // does not take, so they get past the general check and fail with that effect's own message.
  const std::vector<Case> cases = {
      {"EFFECT_ON of 4 bytes", E::kEffectOn, effect_record(EffectIndex::kFlash, {}), 4, true,
       kShortEffectOnMessage},
      {"ten arguments", E::kEffectOn,
       effect_record(EffectIndex::kFlash, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 0, true,
       kInvalidEffectArgumentsMessage},
      {"id 768", E::kEffectOn, effect_record(768, {}), 0, true, kInvalidEffectArgumentsMessage},
      {"a length one past the count's", E::kEffectOn, effect_record(EffectIndex::kFlash, {1}), 10,
       true, kInvalidEffectArgumentsMessage},
      {"EFFECT_OFF of 5 bytes", E::kEffectOff, effect_record(EffectIndex::kFlash, {}), 5, true,
       kInvalidEffectOffMessage},
      {"EFFECT_CHANGE of 4 bytes", E::kEffectChange, effect_id_record(EffectIndex::kTint), 0, true,
       kShortEffectChangeMessage},
      {"EFFECT_CHANGE with ten", E::kEffectChange,
       effect_record(EffectIndex::kTint, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 0, true,
       kInvalidEffectChangeMessage},
      {"a short flash with seven", E::kEffectOn,
       effect_record(EffectIndex::kFlash, {1, 2, 3, 4, 5, 6, 7}), 0, true, kFlashArgumentsMessage},
      {"a flash with peak with six", E::kEffectOn,
       effect_record(EffectIndex::kFlashWithPeak, {1, 2, 3, 4, 5, 6}), 0, true,
       kFlashArgumentsMessage},
      {"a tint with three", E::kEffectOn, effect_record(EffectIndex::kTint, {1, 2, 3}), 0, true,
       kTintArgumentsMessage},
      {"particles with one", E::kEffectOn, effect_record(EffectIndex::kParticle, {5}), 0, true,
       kParticleArgumentsMessage},
      {"an expandband with two", E::kEffectOn, effect_record(EffectIndex::kExpandband, {1, 2}), 0,
       true, kExpandbandArgumentsMessage},
      {"a tint curve with five", E::kEffectOn,
       effect_record(EffectIndex::kTintCurve, {1, 2, 3, 4, 5}), 0, true,
       kTintCurveArgumentsMessage},
      {"a constructor of no effect", E::kEffectOn, effect_record(EffectIndex::kUnknown, {}), 0,
       true, "Unrecovered ScenePack effect source 0x17e000"},
      {"a flash without services", E::kEffectOn,
       effect_record(EffectIndex::kFlash, {1, 2, 3, 4, 5, 6}), 0, false,
       kEffectHeapUnavailableMessage},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> before = machine_.snapshot();
    const std::uint32_t length = fixtures::place_record(ram(), EffectMachine::kRecord, c.record);
    std::string message;
    {
      // The transaction must end with this inner block: its rollback has to happen before the
      // snapshot comparison below. The message is declared outside the block so that it outlives
      // the transaction.
      GuestTransaction transaction(ram());
      message = message_of([&] {
        machine_.dispatch(c.target, EffectMachine::kRecord, c.length != 0 ? c.length : length,
                          c.services);
      });
    }
    EXPECT_EQ(message, c.message) << c.what;
    EXPECT_TRUE(machine_.snapshot() == before) << c.what;
  }
}

// The first three arguments are the frames of fade-in, hold and fade-out, and the starting state
// is the first phase that has frames. {4, 2, 8} starts fading in; {0, 3, 2} goes straight to
// holding at the peak; {0, 0, 0} goes straight to fading out. The peak is 64 unless the variant
// with a seventh argument gives another, here 200.
TEST_F(EffectCommandsTest, AFlashStartsInTheStateItsArgumentsGive) {
  struct Case {
    std::uint32_t id;
    std::vector<std::int32_t> args;
    std::uint32_t state;
    float level;
    float fade_in_step;
    std::uint32_t fade_out_frames;
    std::uint32_t peak;
  };
  // The start level is also the dividend of both steps: 4 fade-in frames give G / 4 and 8 fade-out
  // frames give G / 8. A count of 0 acts as 1, so the step is then G itself and no division by
  // zero occurs.
  constexpr float G = V::kFlashStartLevel;
  const Case cases[] = {
      {EffectIndex::kFlash, {4, 2, 8, 10, 20, 30}, FlashPayload::kFadingIn, G, G / 4, 8, 64},
      {EffectIndex::kFlash, {0, 0, 0, 1, 2, 3}, FlashPayload::kFadingOut, 64.0f, G, 1, 64},
      {EffectIndex::kFlash, {0, 3, 2, 1, 2, 3}, FlashPayload::kHolding, 64.0f, G, 2, 64},
      {EffectIndex::kFlashWithPeak,
       {0, 3, 2, 1, 2, 3, 200},
       FlashPayload::kHolding,
       200.0f,
       G,
       2,
       200},
  };
  // A machine per case, because a flash already running would make the next EFFECT_ON do nothing,
  // and because the checks expect task 13 and the heap's first generic block each time.
  for (const Case& c : cases) {
    EffectMachine machine;
    machine.effect_on(c.id, c.args);
    GuestRam& r = machine.ram;
    const std::uint32_t task = EffectMachine::task(13);
    const std::uint32_t p = r.load32(task + T::kPayload);
    EXPECT_EQ(p, EffectTaskHeap::generic(EffectMachine::kHeap, 0));
    // The task stores its routines as guest addresses. Later commands look these words up in the
    // dispatch tables, so a wrong value here would surface only when the effect is changed or
    // stopped.
    EXPECT_EQ(r.load32(task + T::kUpdateRoutine), 0x17E288u);
    EXPECT_EQ(r.load32(task + T::kDrawRoutine), 0x17E3D8u);
    EXPECT_EQ(r.load32(task + T::kCleanupRoutine), 0x17E558u);
    EXPECT_EQ(r.load32(p + FlashPayload::kState), c.state) << c.args[0] << c.args[1];
    EXPECT_EQ(float_at(r, p + FlashPayload::kLevel), c.level);
    EXPECT_EQ(float_at(r, p + FlashPayload::kFadeInStep), c.fade_in_step);
    // The fade-out step is checked against the stored frame count, so the case given 0 frames
    // expects 1 in both places.
    EXPECT_EQ(float_at(r, p + FlashPayload::kFadeOutStep),
              G / static_cast<float>(c.fade_out_frames));
    EXPECT_EQ(r.load32(p + FlashPayload::kFadeOutFrames), c.fade_out_frames);
    EXPECT_EQ(r.load32(p + FlashPayload::kPeak), c.peak);
    EXPECT_EQ(r.load32(p + FlashPayload::kRed), static_cast<std::uint32_t>(c.args[3]));
    EXPECT_EQ(r.load32(p + FlashPayload::kBlue), static_cast<std::uint32_t>(c.args[5]));
  }
}

TEST_F(EffectCommandsTest, EffectOnFillsTheFirstFreeSlotWithTheRecordsBytes) {
  machine_.effect_on(EffectIndex::kFlash, {0, 0, 1, 0x10203, -2, 7});
  const std::uint32_t slot = EffectMachine::scene_slot(0);
  EXPECT_EQ(word(slot + SceneEffectSlot::kActive), 1u);
  EXPECT_EQ(word(slot + SceneEffectSlot::kKey), EffectIndex::kFlash);
  EXPECT_EQ(word(slot + SceneEffectSlot::kTask), EffectMachine::task(13));
  EXPECT_EQ(word(slot + SceneEffectSlot::kMarked), 0u);
  EXPECT_EQ(word(slot + SceneEffectSlot::kArgumentCount), 6u);
  // Each argument word keeps the record's big-endian bytes.
  EXPECT_EQ(word(slot + SceneEffectSlot::kArguments + 12), 0x03020100u);
  // -2 is FF FF FF FE in the record. Copied byte for byte and read back as a little-endian word,
  // it becomes 0xFEFFFFFF; in the same way 7 becomes 0x07000000.
  EXPECT_EQ(word(slot + SceneEffectSlot::kArguments + 16), 0xFEFFFFFFu);
  EXPECT_EQ(word(slot + SceneEffectSlot::kArguments + 20), 0x07000000u);

  // The tint is one of the ids whose first argument stays out of its slot.
  machine_.effect_on(EffectIndex::kTint, {5, 100, 110, 120});
  const std::uint32_t tint = EffectMachine::scene_slot(1);
  EXPECT_EQ(word(tint + SceneEffectSlot::kArguments), 0u);
  // The other arguments keep their positions: the second one, 100 or 0x64, still lies at offset 4,
  // and the word at offset 0 stays 0 instead of holding the 5.
  EXPECT_EQ(word(tint + SceneEffectSlot::kArguments + 4), 0x64000000u);
  EXPECT_EQ(word(tint + SceneEffectSlot::kTask), EffectMachine::task(14));
}

// Ids run up to 767. The last one is accepted with six arguments like a flash, and 768 is refused
// before any effect is looked up.
TEST_F(EffectCommandsTest, TheLastIdStartsAndTheOneAfterIsRefused) {
  machine_.effect_on(EffectIndex::kLast, {0, 0, 1, 0, 0, 0});
  EXPECT_EQ(word(EffectMachine::scene_slot(0) + SceneEffectSlot::kKey), 767u);
  EXPECT_EQ(message_of([&] { machine_.effect_on(768, {}); }), kInvalidEffectArgumentsMessage);
}

// Three separate reasons for EFFECT_ON to return quietly. Unlike a damaged record, none of them
// raises an error, so the snapshots are what proves that nothing was written.
TEST_F(EffectCommandsTest, EffectOnChangesNothingForARunningIdFullSlotsOrSkippedEffects) {
  machine_.effect_on(EffectIndex::kFlash, {0, 0, 1, 0, 0, 0});
  std::vector<std::uint8_t> before = machine_.snapshot();
  machine_.effect_on(EffectIndex::kFlash, {0, 0, 1, 0, 0, 0});
  EXPECT_TRUE(machine_.snapshot() == before) << "an id already running";

  // Both skip words are set before the snapshot is taken, so that the comparison covers only what
  // the command itself does.
  ram().store32(EffectMachine::kSkipRecord + ManagerEffectBlock::kSkipWordA, 1);
  ram().store32(EffectMachine::kSkipRecord + ManagerEffectBlock::kSkipWordB, 1);
  before = machine_.snapshot();
  machine_.effect_on(EffectIndex::kTint, {0, 1, 2, 3});
  EXPECT_TRUE(machine_.snapshot() == before) << "skipped";
  EXPECT_EQ(machine_.dispatch(E::kEffectBusy, EffectIndex::kFlash), 0u);
  // Cleared so that the two skip words are no longer both set when the full slots are tested next.
  ram().store32(EffectMachine::kSkipRecord + ManagerEffectBlock::kSkipWordB, 0);

  // Only the active words are set; that is enough to make a slot count as taken, even with no key
  // or task behind it.
  for (std::uint32_t k = 0; k < 10; ++k) {
    ram().store32(EffectMachine::scene_slot(k) + SceneEffectSlot::kActive, 1);
  }
  before = machine_.snapshot();
  machine_.effect_on(EffectIndex::kTint, {0, 1, 2, 3});
  EXPECT_TRUE(machine_.snapshot() == before) << "all ten slots active";
}

// With 0 frames there is nothing to divide by, so the target itself is stored as the step and as
// the current factor, and the effect begins finished with no frames left.
TEST_F(EffectCommandsTest, ATintOfNoFramesJumpsToItsTarget) {
  machine_.effect_on(EffectIndex::kTint, {0, 100, 110, 120});
  const std::uint32_t p = payload(13);
  for (std::uint32_t i = 0; i < 3; ++i) {
    // The three channels are consecutive floats, so i = 0, 1, 2 expects 100, 110 and 120 at
    // offsets 0, 4 and 8.
    const float target = 100.0f + 10.0f * static_cast<float>(i);
    EXPECT_EQ(float_at(ram(), p + TintPayload::kTargets + 4 * i), target);
    EXPECT_EQ(float_at(ram(), p + TintPayload::kSteps + 4 * i), target);
    EXPECT_EQ(float_at(ram(), p + TintPayload::kCurrents + 4 * i), target);
  }
  EXPECT_EQ(word(p + TintPayload::kFramesLeft), 0u);
  EXPECT_EQ(word(EffectMachine::task(13) + T::kChangeRoutine), 0x1811D0u);

  machine_.effect_on(EffectIndex::kFlash, {0, 0, 1, 0, 0, 0});
  machine_.effect_off(EffectIndex::kFlash);
  // Four frames from 128: a step of (target - 128) / 4, the factor starting at 128.
  EffectMachine gradual;
  // This runs on its own machine because the tint is still running on the first one, where a
  // second EFFECT_ON for it would be ignored.
  gradual.effect_on(EffectIndex::kTint, {4, 100, 128, 200});
  const std::uint32_t q = gradual.ram.load32(EffectMachine::task(13) + T::kPayload);
  // (100 - 128) / 4 = -7 for the first channel and (200 - 128) / 4 = 18 for the third.
  EXPECT_EQ(float_at(gradual.ram, q + TintPayload::kSteps), -7.0f);
  EXPECT_EQ(float_at(gradual.ram, q + TintPayload::kSteps + 8), 18.0f);
  EXPECT_EQ(float_at(gradual.ram, q + TintPayload::kCurrents), V::kTintStartFactor);
}

// A change starts from the factor reached so far, not from 128 as a new tint does: (110 - 100) / 2
// = 5 and (100 - 120) / 2 = -10. The current factor stays at 100 until an update moves it.
TEST_F(EffectCommandsTest, ATintChangeRetargetsFromTheCurrentFactor) {
  machine_.effect_on(EffectIndex::kTint, {0, 100, 110, 120});
  // Marked done by hand, so that the check below shows the change setting the task to work again.
  ram().store32(EffectMachine::task(13) + T::kDone, 1);
  machine_.effect_change(EffectIndex::kTint, {2, 110, 110, 100});
  const std::uint32_t p = payload(13);
  EXPECT_EQ(float_at(ram(), p + TintPayload::kSteps), 5.0f);
  EXPECT_EQ(float_at(ram(), p + TintPayload::kSteps + 8), -10.0f);
  EXPECT_EQ(float_at(ram(), p + TintPayload::kCurrents), 100.0f);
  EXPECT_EQ(word(p + TintPayload::kFramesLeft), 2u);
  EXPECT_EQ(word(EffectMachine::task(13) + T::kDone), 0u);

  // With no frames the factor jumps and the step stays.
  machine_.effect_change(EffectIndex::kTint, {0, 50, 60, 70});
  // The steps of 5 and -10 from the previous change are left over, whereas starting a tint with 0
  // frames overwrites the step with the target. With no frames left the old step has no part in
  // the result.
  EXPECT_EQ(float_at(ram(), p + TintPayload::kCurrents + 4), 60.0f);
  EXPECT_EQ(float_at(ram(), p + TintPayload::kSteps), 5.0f);
  EXPECT_EQ(message_of([&] {
              machine_.effect_change(EffectIndex::kTint, {0, 1, 2});
            }),
            kTintChangeArgumentsMessage);
}

// A change for an id that is not running, or for a running effect without a change routine, is
// ignored. A routine address that the change table does not hold is an error instead, and the
// message names the address.
TEST_F(EffectCommandsTest, ChangesOfNoSlotOrNoChangeRoutineChangeNothing) {
  std::vector<std::uint8_t> before = machine_.snapshot();
  machine_.effect_change(EffectIndex::kTint, {0, 1, 2, 3});
  EXPECT_TRUE(machine_.snapshot() == before);
  machine_.effect_on(EffectIndex::kFlash, {0, 0, 1, 0, 0, 0});
  before = machine_.snapshot();
  machine_.effect_change(EffectIndex::kFlash, {0, 1, 2, 3});
  EXPECT_TRUE(machine_.snapshot() == before);
  ram().store32(EffectMachine::task(13) + T::kChangeRoutine, 0x17E000);
  EXPECT_EQ(message_of([&] { machine_.effect_change(EffectIndex::kFlash, {}); }),
            "Unrecovered ScenePack effect source 0x17e000");
}

// The weights are the first three arguments. Low, high, current and target all start at the
// fourth, 60, and the rate of 0.25 is one over the last argument, 4. The busy query answers 0
// although the effect has just been started, so a caller waiting on it does not wait for a tint
// curve.
TEST_F(EffectCommandsTest, ATintCurveIsNotBusyFromItsFirstFrame) {
  machine_.effect_on(EffectIndex::kTintCurve, {1, 2, 3, 60, 40, 4});
  const std::uint32_t p = payload(13);
  EXPECT_EQ(machine_.dispatch(E::kEffectBusy, EffectIndex::kTintCurve), 0u);
  EXPECT_EQ(float_at(ram(), p + TintCurvePayload::kLow), 60.0f);
  EXPECT_EQ(float_at(ram(), p + TintCurvePayload::kHigh), 60.0f);
  EXPECT_EQ(float_at(ram(), p + TintCurvePayload::kCurrent), 60.0f);
  EXPECT_EQ(float_at(ram(), p + TintCurvePayload::kTarget), 60.0f);
  EXPECT_EQ(float_at(ram(), p + TintCurvePayload::kRate), 0.25f);
  EXPECT_EQ(word(p + TintCurvePayload::kWeights + 8), 3u);
}

TEST_F(EffectCommandsTest, EffectOffCleansUpAndFreesTheTask) {
  machine_.effect_on(EffectIndex::kFlash, {1, 0, 1, 0, 0, 0});
  EXPECT_EQ(machine_.dispatch(E::kEffectBusy, EffectIndex::kFlash), 1u);
  // Set by hand to show that stopping an effect also clears a pending stop request; left behind,
  // it would still be there for the next effect given this task.
  ram().store32(EffectMachine::task(13) + T::kStopRequest, 1);
  machine_.effect_off(EffectIndex::kFlash);
  EXPECT_EQ(word(EffectMachine::scene_slot(0) + SceneEffectSlot::kActive), 0u);
  EXPECT_EQ(word(EffectMachine::task(13) + T::kActive), 0u);
  EXPECT_EQ(word(EffectMachine::task(13) + T::kStopRequest), 0u);
  EXPECT_EQ(machine_.dispatch(E::kEffectBusy, EffectIndex::kFlash), 0u);

  // Stopping an id that is no longer running is ignored, so a repeated EFFECT_OFF does no harm.
  const std::vector<std::uint8_t> before = machine_.snapshot();
  machine_.effect_off(EffectIndex::kFlash);
  EXPECT_TRUE(machine_.snapshot() == before);

  // A cleanup routine no effect has ends the stop.
  machine_.effect_on(EffectIndex::kFlash, {1, 0, 1, 0, 0, 0});
  // The cleanup is chosen by the address in the task, so an address found in no table row must be
  // reported rather than passed over.
  ram().store32(EffectMachine::task(13) + T::kCleanupRoutine, 0x123450);
  EXPECT_EQ(message_of([&] { machine_.effect_off(EffectIndex::kFlash); }),
            "Unrecovered ScenePack effect source 0x123450");
}

// Stop all clears both scene slots whether or not their task words are usable, but frees a task
// only when the word names the exact start of one in the pool.
TEST_F(EffectCommandsTest, StopAllEndsEverySlotAndLeavesTasksOutsideThePool) {
  machine_.effect_on(EffectIndex::kFlash, {1, 0, 1, 0, 0, 0});
  machine_.effect_on(EffectIndex::kTint, {1, 1, 2, 3});
  // Four bytes past the start of task 14, so the word matches no task. The slot is still cleared,
  // while the first word of task 14 stays 1.
  ram().store32(EffectMachine::scene_slot(1) + SceneEffectSlot::kTask, EffectMachine::task(14) + 4);
  machine_.dispatch(E::kStopAll, 0);
  EXPECT_EQ(word(EffectMachine::scene_slot(0)), 0u);
  EXPECT_EQ(word(EffectMachine::scene_slot(1)), 0u);
  EXPECT_EQ(word(EffectMachine::task(13)), 0u);
  EXPECT_EQ(word(EffectMachine::task(14)), 1u);
}

// This query takes the guest address of an id record, whereas the busy query takes the id itself.
// It answers 1 only when the slot is marked and both enable words of the manager are set; the test
// takes these away one at a time.
TEST_F(EffectCommandsTest, TheSlotQueryTakesTheAddressOfAnId) {
  machine_.effect_on(EffectIndex::kFlash, {1, 0, 1, 0, 0, 0});
  constexpr std::uint32_t kId = EffectMachine::kRecord + 0x100;
  fixtures::place_record(ram(), kId, fixtures::effect_id_record(EffectIndex::kFlash));
  // The flash is running here, but its slot is not marked yet, so the answer is 0.
  EXPECT_EQ(machine_.dispatch(E::kSlotRunning, kId), 0u);
  ram().store32(EffectMachine::scene_slot(0) + SceneEffectSlot::kMarked, 1);
  EXPECT_EQ(machine_.dispatch(E::kSlotRunning, kId), 1u);
  ram().store32(EffectMachine::kManager + ManagerEffectBlock::kEnableA, 0);
  EXPECT_EQ(machine_.dispatch(E::kSlotRunning, kId), 0u);
  // The first enable word is restored before the second is cleared, so each 0 can be traced to a
  // single word.
  ram().store32(EffectMachine::kManager + ManagerEffectBlock::kEnableA, 1);
  ram().store32(EffectMachine::kManager + ManagerEffectBlock::kEnableB, 0);
  EXPECT_EQ(machine_.dispatch(E::kSlotRunning, kId), 0u);
  // The id itself in $a0 names no record with the id.
  ram().store32(EffectMachine::kManager + ManagerEffectBlock::kEnableB, 1);
  EXPECT_EQ(machine_.dispatch(E::kSlotRunning, EffectMachine::kRecord + 0x200), 0u);
}

// Mode-zero tasks are numbers 13 to 22, ten in all. Setting the first word of each marks it as
// taken, so the next effect finds no free task and is refused with a message.
TEST_F(EffectCommandsTest, TheModeZeroPoolRefusesItsEleventhTaskAndAMissingPool) {
  for (std::uint32_t slot = 13; slot < 23; ++slot) ram().store32(EffectMachine::task(slot), 1);
  EXPECT_EQ(message_of([&] {
              machine_.effect_on(EffectIndex::kFlash, {1, 0, 1, 0, 0, 0});
            }),
            kModeZeroPoolExhaustedMessage);
  // The ten tasks are still marked as taken, yet the message is now about the pool itself: its
  // address is checked before a free task is searched for.
  ram().store32(EffectTaskPool::kAddressWord, 0);
  EXPECT_EQ(message_of([&] {
              machine_.effect_on(EffectIndex::kTint, {1, 1, 2, 3});
            }),
            kEffectPoolUnavailableMessage);
}

// Every mode-zero task has its own workspace of 0x16000 bytes, laid out in task order from task
// 13, so task 15 gets the third one, at 2 * 0x16000. A request of exactly that size is granted and
// one byte more is refused, since it would run into the next task's workspace.
TEST_F(EffectCommandsTest, ASlotWorkspaceIsGrantedUpToItsSize) {
  const std::uint32_t task = EffectMachine::task(15);
  EXPECT_EQ(EffectTaskPool::slot_workspace(ram(), task, 0x16000),
            kEffectSlotWorkspaces + 2 * 0x16000);
  EXPECT_EQ(message_of([&] { EffectTaskPool::slot_workspace(ram(), task, 0x16001); }),
            kSlotWorkspaceMessage);
  // An address inside a task is refused like an oversized request, and so is task 23, the first
  // one past the mode-zero range, which has no workspace.
  EXPECT_EQ(message_of([&] { EffectTaskPool::slot_workspace(ram(), task + 1, 16); }),
            kSlotWorkspaceMessage);
  EXPECT_EQ(message_of([&] { EffectTaskPool::slot_workspace(ram(), EffectMachine::task(23), 16); }),
            kSlotWorkspaceMessage);
}

}  // namespace
}  // namespace hq7
