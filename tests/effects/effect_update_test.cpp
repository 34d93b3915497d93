// The frame's effect update: the dispatch on each task's update routine after its payload check,
// the flash, tint and tint-curve steps, the letter blur's own pass, and the background blend.

#include "effects/effect_update.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "effects/effect_commands.h"
#include "effects/effect_records.h"
#include "effects/effect_servers.h"
#include "effects/generated/generated_effect_records.h"
#include "fixtures/effect_machine.h"
#include "fixtures/executable_data.h"
#include "fixtures/generated_effect_machine.h"
#include "fixtures/guest_machine.h"
#include "guest/effect_task.h"
#include "text/guest_random_state.h"

namespace hq7 {
namespace {

using fixtures::EffectIndex;
using fixtures::EffectMachine;
using fixtures::message_of;
using H = EffectTaskHeap;
using T = EffectTask;

constexpr std::uint32_t kPool = 0x320000;
constexpr std::uint32_t kHeap = kEffectTaskHeap;

std::uint32_t task(std::uint32_t slot) { return EffectTaskPool::task(kPool, slot); }
std::uint32_t generic(std::uint32_t slot) { return H::generic(kHeap, slot - 13); }

// The set drops duplicates, so its size matches the table's only if no routine is listed twice.
// Two rows for one routine would leave it unclear which payload check applies.
TEST(EffectUpdateTable, HoldsTheEighteenUpdateRoutinesOnce) {
  EXPECT_EQ(kEffectUpdates.size(), 18u);
  std::set<std::uint32_t> routines;
  std::size_t generic_checks = 0;
  for (const EffectUpdateRow& row : kEffectUpdates) {
    routines.insert(row.routine);
    generic_checks += row.check == PayloadCheck::kGeneric;
  }
  EXPECT_EQ(routines.size(), 18u);
  EXPECT_EQ(generic_checks, 3u);
}

// Placed straight into memory, and walked with drivers over no routines, so that a task that
// reaches its driver refuses by the runner's name.
TEST(UpdateEffectTasks, ChecksEachPayloadThenDispatchesInSlotOrder) {
  struct Placed {
    std::uint32_t slot;
    std::uint32_t routine;
    std::uint32_t payload = 0;
    std::uint32_t active = 1;
    std::uint32_t paused = 0;
  };
  struct Case {
    const char* what;
    std::vector<Placed> tasks;
    std::string message;
  };
  // This text means that the payload check passed and the dispatch chose a driver, since the
  // runner's name follows it. A payload refusal or an unrecovered source therefore shows that no
  // driver was reached.
  const std::string none = "No native service registered for ";
  const Case cases[] = {
      {"tasks that are not stepped", {{13, 0x17E288, 0, 0}, {14, 0x17E288, 0, 1, 1}, {15, 0}}, ""},
      {"the transitions and the overlays are not walked",
       {{0, 0x123456}, {12, 0x123456}, {33, 0x17F7F0}},
       ""},
      {"an unknown routine in the generic area",
       {{13, 0x123456, generic(13)}},
       "Unrecovered ScenePack effect source 0x123456"},
      {"an unknown routine outside it", {{13, 0x123456, 0}}, kUnexpectedTaskHeapMessage},
      {"a tint outside its area", {{17, 0x181020, generic(16)}}, kUnexpectedTaskHeapMessage},
      {"a grade filter in the generic area",
       {{18, 0x1814C0, generic(18)}},
       kGradeFilterAllocationMessage},
      {"a grade filter in its allocation reaches its driver",
       {{18, 0x1814C0, H::area(kHeap, H::kGradeFilterPayloads, 80, 5)}},
       none + "run_grade_filter_update"},
      {"an expand blur in the generic area",
       {{19, 0x182F70, generic(19)}},
       kExpandBlurAllocationMessage},
      {"an expandband in its area reaches its driver",
       {{20, 0x184760, generic(20)}},
       none + "run_expandband_update"},
      {"a shake's payload is its driver's to check",
       {{21, 0x182078, 7}},
       none + "run_shake_update"},
      {"slot order decides", {{14, 0x181020, 0}, {13, 0x123456, 0}}, kUnexpectedTaskHeapMessage},
      {"a letter blur among the letters", {{27, 0x17F7F0}}, none + "run_letter_blur_update"},
      {"a paused letter blur", {{27, 0x17F7F0, 0, 1, 1}}, ""},
      {"another mode-three task", {{24, 0x181020, 0}}, ""},
      {"a letter blur in an effect slot is an unknown update",
       {{20, 0x17F7F0, generic(20)}},
       "Unrecovered ScenePack effect source 0x17f7f0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuestRam ram;
    ram.store32(EffectTaskPool::kAddressWord, kPool);
    for (const Placed& placed : c.tasks) {
      ram.store32(task(placed.slot) + T::kActive, placed.active);
      ram.store32(task(placed.slot) + T::kPaused, placed.paused);
      ram.store32(task(placed.slot) + T::kUpdateRoutine, placed.routine);
      ram.store32(task(placed.slot) + T::kPayload, placed.payload);
    }
    // The services and the memos are null, which works because no case gets further than the
    // missing routine behind its driver.
    EXPECT_EQ(
        message_of([&] { update_effect_tasks(no_effect_drivers(), ram, kHeap, nullptr, nullptr); }),
        c.message);
  }

  // The pool word is left at 0, while a task is placed where slot 13 would be if 0 were a pool
  // address. Walking it would be refused for its payload, and as nothing catches that here, the
  // test would fail.
  GuestRam empty;
  empty.store32(EffectTaskPool::task(0, 13) + T::kActive, 1);
  empty.store32(EffectTaskPool::task(0, 13) + T::kUpdateRoutine, 0x123456);
  update_effect_tasks(no_effect_drivers(), empty, kHeap, nullptr,
                      nullptr);  // no pool, nothing walked
}

// Runs real effects on the machine: commands switch them on, update() steps them by one frame, and
// the tests read the payload of the task in slot 13, the first effect slot.
class NativeEffectUpdateTest : public testing::Test {
 protected:
  void update() {
    update_effect_tasks(machine_.drivers, ram(), kHeap, &machine_.services, &machine_.trig_memos);
  }
  float payload_float(std::uint32_t offset) {
    // The payload's address is loaded from the task on every read, so the helper stays right after
    // an effect has been switched off and another has taken the slot.
    return std::bit_cast<float>(ram().load32(ram().load32(task_ + T::kPayload) + offset));
  }
  std::uint32_t payload_word(std::uint32_t offset) {
    return ram().load32(ram().load32(task_ + T::kPayload) + offset);
  }
  GuestRam& ram() { return machine_.ram; }

  EffectMachine machine_;
  std::uint32_t task_ = EffectMachine::task(13);
};

TEST_F(NativeEffectUpdateTest, AFlashFadesInHoldsAndFadesOutToItsLimit) {
  using F = FlashPayload;
  // Fade in over 2 frames from 256, no hold, fade out over 4: the peak is 64.
  machine_.effect_on(EffectIndex::kFlash, {2, 0, 4, 255, 255, 255});
  struct Step {
    float level;
    std::uint32_t state;
    std::uint32_t done;
  };
  // Fading in over 2 frames steps by 256 / 2 = 128: 256 goes to 128, and the next step would reach
  // 0, past the peak, so the level stops at 64. Fading out over 4 frames steps by 256 / 4 = 64,
  // through 128 and 192 to 256.
  const Step steps[] = {
      {128, F::kFadingIn, 0},
      // The fade-in ends at the peak and, with no hold, fades out from the same call.
      {64, F::kFadingOut, 0},
      {128, F::kFadingOut, 0},
      {192, F::kFadingOut, 0},
      // The next level lands exactly on the rest level, the limit: done, and no longer stepped.
      {256, F::kFadingOut, 1},
      {256, F::kFadingOut, 1},
  };
  for (const Step& step : steps) {
    update();
    EXPECT_EQ(payload_float(F::kLevel), step.level);
    EXPECT_EQ(payload_word(F::kState), step.state);
    EXPECT_EQ(ram().load32(task_ + T::kDone), step.done);
  }
  // Clearing the update routine is what keeps the sixth update from changing anything. The draw
  // routine stays, so the finished flash can still be drawn.
  EXPECT_EQ(ram().load32(task_ + T::kUpdateRoutine), 0u);
  EXPECT_EQ(ram().load32(task_ + T::kDrawRoutine), NativeEffectRoutine::kFlashDraw);
}

TEST_F(NativeEffectUpdateTest, AFlashHoldsForItsFramesAndAFadeOutWithoutAStepUsesTheFrames) {
  using F = FlashPayload;
  // With a hold of 2 frames the first update reaches the peak and starts the hold, the second
  // counts it down to 1, and the third turns to fading out.
  machine_.effect_on(EffectIndex::kFlash, {1, 2, 4, 0, 0, 0});
  update();  // 256 - 256 = 0: the peak
  EXPECT_EQ(payload_word(F::kState), F::kHolding);
  update();
  EXPECT_EQ(payload_word(F::kState), F::kHolding);
  EXPECT_EQ(payload_word(F::kHoldFrames), 1u);
  update();
  EXPECT_EQ(payload_word(F::kState), F::kFadingOut);
  // With no fade-out step the flash moves (rest - level) / -frames toward its fade-out limit.
  ram().store32(ram().load32(task_ + T::kPayload) + F::kFadeOutStep, 0);
  update();
  // The arithmetic is (256 - 64) / -4 = -48, so the level goes from 64 to 16. It is not at its
  // limit, and the task is not done.
  EXPECT_EQ(payload_float(F::kLevel), 64.0f + (256.0f - 64.0f) / -4.0f);
  EXPECT_EQ(ram().load32(task_ + T::kDone), 0u);
  // A state the flash does not know changes nothing.
  ram().store32(ram().load32(task_ + T::kPayload) + F::kState, 7);
  update();
  EXPECT_EQ(payload_float(F::kLevel), 16.0f);
}

TEST_F(NativeEffectUpdateTest, ATintWithOneFrameLeftIsDoneAtOnceWithNoneOnItsNextUpdate) {
  using I = TintPayload;
  // With one frame the first update covers the whole distance, so the currents equal the targets,
  // no frames are left and the task is done at the same time.
  machine_.effect_on(EffectIndex::kTint, {1, 200, 64, 128});
  update();
  EXPECT_EQ(payload_float(I::kCurrents), 200.0f);
  EXPECT_EQ(payload_float(I::kCurrents + 4), 64.0f);
  EXPECT_EQ(payload_float(I::kCurrents + 8), 128.0f);
  EXPECT_EQ(payload_word(I::kFramesLeft), 0u);
  EXPECT_EQ(ram().load32(task_ + T::kDone), 1u);

  machine_.effect_off(EffectIndex::kTint);
  // A tint of 0 frames is not marked done when it is created. It takes one update to do that, and
  // the frame count must stay at 0 rather than go below it.
  machine_.effect_on(EffectIndex::kTint, {0, 10, 20, 30});
  EXPECT_EQ(ram().load32(task_ + T::kDone), 0u);
  update();
  EXPECT_EQ(payload_word(I::kFramesLeft), 0u);
  EXPECT_EQ(ram().load32(task_ + T::kDone), 1u);
  EXPECT_EQ(payload_float(I::kCurrents + 8), 30.0f);
  // A tint keeps stepping toward its target without passing it.
  machine_.effect_change(EffectIndex::kTint, {3, 40, 20, 0});
  update();
  EXPECT_EQ(payload_float(I::kCurrents), 20.0f);
  update();
  update();
  update();
  EXPECT_EQ(payload_float(I::kCurrents), 40.0f);
  EXPECT_EQ(payload_float(I::kCurrents + 8), 0.0f);
}

TEST_F(NativeEffectUpdateTest, ATintCurveApproachesItsTargetAndDrawsANewOneEachFrame) {
  using C = TintCurvePayload;
  machine_.effect_on(EffectIndex::kTintCurve, {1, 2, 3, 10, 20, 4});
  const float rate = payload_float(C::kRate);
  // The index is read after the effect was switched on, so random numbers drawn while creating it
  // do not count toward the single draw expected of the update.
  const std::uint32_t index = ram().load32(GuestRandomState::kIndex);
  // A fixed target of 18 replaces the random one so that the step can be calculated. The current
  // must move toward this old target before the new one is drawn; the other order would give a
  // different value.
  ram().store32(ram().load32(task_ + T::kPayload) + C::kTarget,
                std::bit_cast<std::uint32_t>(18.0f));
  const float current = payload_float(C::kCurrent);
  update();
  EXPECT_EQ(payload_float(C::kCurrent), current + (18.0f - current) * rate);
  EXPECT_GE(payload_float(C::kTarget), 10.0f);
  EXPECT_LE(payload_float(C::kTarget), 20.0f);
  EXPECT_EQ(ram().load32(GuestRandomState::kIndex), index + 1);
}

TEST(BackgroundBlendLevel, ReadsTheGamesLevelAndRefusesOneAboveFull) {
  fixtures::GeneratedEffectMachine machine;
  GuestRam& ram = machine.ram;
  using W = BackgroundBlendWords;
  EXPECT_EQ(background_blend_level(machine.effects, ram), std::nullopt);
  // Switching the blend on is not enough while the hold word is set and the release word is not.
  // Only the release, set next, makes a level available.
  ram.store32(W::kBlendOn, 1);
  ram.store32(W::kBlendHold, 1);
  EXPECT_EQ(background_blend_level(machine.effects, ram), std::nullopt);
  ram.store32(W::kBlendRelease, 1);
  const std::vector<std::uint8_t> before = machine.snapshot();
  // 0 and 128 are the two ends of the accepted range. A level of 0 is still a value and must not
  // be confused with having no level at all.
  for (const std::uint32_t level : {0u, 128u}) {
    ram.store32(BackgroundBlendData::kTable, level);
    EXPECT_EQ(background_blend_level(machine.effects, ram), level);
  }
  ram.store32(BackgroundBlendData::kTable, 129);
  EXPECT_EQ(message_of([&] { background_blend_level(machine.effects, ram); }),
            "Original background blend is out of range");
  // The test's own change to the table is undone before comparing, so any remaining difference
  // would be a write made by the reads or by the refused call.
  ram.store32(BackgroundBlendData::kTable, 128);
  EXPECT_EQ(machine.snapshot(), before);
}

}  // namespace
}  // namespace hq7
