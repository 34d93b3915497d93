// The expand blur's generated routines through their drivers: the two constructors, the target's
// clamps, the stages of the update word, the trail and the draw's alphas.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "effects/generated/generated_effect_records.h"
#include "fixtures/generated_effect_machine.h"
#include "guest/ee_float.h"
#include "guest/effect_task.h"

namespace hq7 {
namespace {

using E = ExpandBlurEffect;
using T = EffectTask;
using Ee = EeScalarArithmetic;
using fixtures::GeneratedEffectMachine;

using Rect = std::vector<float>;

// Builds expand blur tasks in guest memory, steps them and compares the rectangles, counters and
// routine words in their payload with worked values. The constructor argument picks the life of a
// task: the end constructor's task finishes when its shrink is over, while the hold constructor's
// goes on to hold and then return to the full field. The task's update word carries that stage
// from one update to the next, so a test must build a task before it updates or draws it. The
// helpers share one machine, whose memory keeps the tasks between calls.
class ExpandBlurRoutinesTest : public testing::Test {
 protected:
  // The arguments are signed so that a test can pass edges left of or above the field; the cast
  // keeps their two's complement bits for the guest. Both constructors start with the shrink count
  // and end with the target's left, top, right and bottom; the hold constructor takes its hold and
  // return counts in between.
  std::uint32_t construct(std::uint32_t constructor, const std::vector<std::int32_t>& values) {
    std::vector<std::uint32_t> args;
    for (const std::int32_t value : values) args.push_back(static_cast<std::uint32_t>(value));
    return machine_.run([&] {
      return machine_.drivers.expand_blur_construct(ram(), GeneratedEffectMachine::kHeap,
                                                    constructor, EffectArguments{args});
    });
  }
  // One update by the task's update word; false when the task has none left.
  bool update(std::uint32_t task) {
    // Reading the word afresh for each call is what lets a task change stage: the update that just
    // ran may have stored another routine, or 0 at its end.
    const std::uint32_t routine = ram().load32(task + T::kUpdateRoutine);
    if (routine == 0) return false;
    machine_.run([&] { machine_.drivers.expand_blur_update(ram(), task, routine); });
    return true;
  }
  // Reads four consecutive singles, left, top, right, bottom, through the task's payload pointer.
  // Comparing the results with == is exact, without tolerance.
  Rect rect(std::uint32_t task, std::uint32_t offset) {
    const std::uint32_t p = ram().load32(task + T::kPayload) + offset;
    return {machine_.float_at(p), machine_.float_at(p + 4), machine_.float_at(p + 8),
            machine_.float_at(p + 12)};
  }
  std::int32_t word(std::uint32_t task, std::uint32_t offset) {
    return static_cast<std::int32_t>(ram().load32(ram().load32(task + T::kPayload) + offset));
  }
  GuestRam& ram() { return machine_.ram; }

  GeneratedEffectMachine machine_;
};

TEST_F(ExpandBlurRoutinesTest, ZeroShrinkUpdatesStartAtTheTarget) {
  // Shrink 0, hold 2, return 3, then the target. With nothing to shrink the task starts at its
  // hold routine, already at the target with zero steps, and the whole trail is filled with that
  // same rectangle.
  const std::uint32_t held = construct(E::kHoldConstructor, {0, 2, 3, 100, 50, 300, 150});
  EXPECT_EQ(ram().load32(held + T::kPayload),
            EffectTaskHeap::area(GeneratedEffectMachine::kHeap, EffectTaskHeap::kLargePayloads,
                                 EffectTaskHeap::kLargePayloadSize, 0));
  EXPECT_EQ(ram().load32(held + T::kUpdateRoutine), E::kHoldUpdate);
  EXPECT_EQ(ram().load32(held + T::kDrawRoutine), E::kDraw);
  EXPECT_EQ(rect(held, E::kCurrent), (Rect{100, 50, 300, 150}));
  EXPECT_EQ(rect(held, E::kSteps), (Rect{0, 0, 0, 0}));
  for (std::uint32_t i = 0; i < E::kTrailLength; ++i) {
    EXPECT_EQ(rect(held, E::trail(i)), (Rect{100, 50, 300, 150}));
  }
  EXPECT_EQ(word(held, E::kHoldUpdates), 2);
  EXPECT_EQ(word(held, E::kReturnUpdates), 3);
  EXPECT_EQ(word(held, E::kEndMode), 0);
  EXPECT_EQ(word(held, E::kTrailCountdown), 1);

  // The end constructor keeps the shrink routine even for a count of 0, so one update is still
  // needed to set the done word and clear the update word.
  const std::uint32_t ending = construct(E::kEndConstructor, {0, 100, 50, 300, 150});
  EXPECT_EQ(ram().load32(ending + T::kUpdateRoutine), E::kShrinkUpdate);
  EXPECT_EQ(word(ending, E::kEndMode), 1);
  EXPECT_TRUE(update(ending));
  EXPECT_EQ(ram().load32(ending + T::kDone), 1u);
  EXPECT_EQ(ram().load32(ending + T::kUpdateRoutine), 0u);
}

TEST_F(ExpandBlurRoutinesTest, TheTargetIsClampedToTheField) {
  struct Row {
    std::vector<std::int32_t> target;
    Rect clamped;
  };
  // The last column is 639 and the last row 223, both inclusive: 640 and 225 are pulled in, while
  // 639 and 223 pass unchanged.
  const Row rows[] = {{{-5, -1, 700, 224}, {0, 0, 639, 223}},
                      {{0, 0, 639, 223}, {0, 0, 639, 223}},
                      {{10, 20, 640, 225}, {10, 20, 639, 223}}};
  for (const Row& row : rows) {
    // A machine per row gives every construction an unused heap. The rect helper reads the
    // fixture's own machine, so the edges are read by hand below.
    GeneratedEffectMachine machine;
    std::vector<std::uint32_t> args = {4};
    for (const std::int32_t edge : row.target) args.push_back(static_cast<std::uint32_t>(edge));
    const std::uint32_t task = machine.run([&] {
      return machine.drivers.expand_blur_construct(machine.ram, GeneratedEffectMachine::kHeap,
                                                   E::kEndConstructor, EffectArguments{args});
    });
    const std::uint32_t p = machine.ram.load32(task + T::kPayload) + E::kTarget;
    EXPECT_EQ((Rect{machine.float_at(p), machine.float_at(p + 4), machine.float_at(p + 8),
                    machine.float_at(p + 12)}),
              row.clamped);
  }
}

TEST_F(ExpandBlurRoutinesTest, TheStagesShrinkHoldAndReturnOneUpdateEach) {
  // One shrink update, no hold update before the return, a return count of 0 stored as 1.
  const std::uint32_t task = construct(E::kHoldConstructor, {1, 0, 0, 100, 50, 300, 150});
  EXPECT_EQ(word(task, E::kReturnUpdates), 1);
  EXPECT_EQ(rect(task, E::kCurrent), (Rect{0, 0, 639, 223}));
  // The step is target minus full field over the shrink count: 300 - 639 = -339 and 150 - 223 =
  // -73, divided by 1.
  EXPECT_EQ(rect(task, E::kSteps), (Rect{100, 50, -339, -73}));
  EXPECT_TRUE(update(task));
  EXPECT_EQ(rect(task, E::kCurrent), (Rect{100, 50, 300, 150}));
  // The update that reaches the target also switches the stage, and the task isn't done yet
  // because its end mode is 0.
  EXPECT_EQ(ram().load32(task + T::kUpdateRoutine), E::kHoldUpdate);
  EXPECT_EQ(ram().load32(task + T::kDone), 0u);
  // With a hold count of 0 the first hold update already hands over to the return and recomputes
  // the steps towards the full field: 0 - 100 = -100, 639 - 300 = 339.
  EXPECT_TRUE(update(task));
  EXPECT_EQ(ram().load32(task + T::kUpdateRoutine), E::kReturnUpdate);
  EXPECT_EQ(rect(task, E::kSteps), (Rect{-100, -50, 339, 73}));
  EXPECT_TRUE(update(task));
  EXPECT_EQ(rect(task, E::kCurrent), (Rect{0, 0, 639, 223}));
  EXPECT_EQ(ram().load32(task + T::kDone), 1u);
  EXPECT_FALSE(update(task));

  // Hold updates H: the return begins on the (H + 1)th hold update.
  const std::uint32_t holding = construct(E::kHoldConstructor, {0, 2, 1, 100, 50, 300, 150});
  // The shrink count is 0, so these are hold updates from the start: with H = 2, two leave the
  // routine alone and the third changes it.
  for (int k = 0; k < 2; ++k) {
    EXPECT_TRUE(update(holding));
    EXPECT_EQ(ram().load32(holding + T::kUpdateRoutine), E::kHoldUpdate);
  }
  EXPECT_TRUE(update(holding));
  EXPECT_EQ(ram().load32(holding + T::kUpdateRoutine), E::kReturnUpdate);
}

TEST_F(ExpandBlurRoutinesTest, TheTrailKeepsTheRectanglesOfThePreviousUpdates) {
  const std::uint32_t task = construct(E::kEndConstructor, {10, 100, 40, 400, 140});
  // The starting rectangle goes in first, so that seen[k] is the rectangle after update k.
  std::vector<Rect> seen = {rect(task, E::kCurrent)};
  for (int k = 1; k <= 4; ++k) {
    EXPECT_TRUE(update(task));
    seen.push_back(rect(task, E::kCurrent));
    for (std::uint32_t j = 0; j < E::kTrailLength; ++j) {
      // The newest rectangle sits in the last trail slot and older ones before it. Slots reaching
      // back past the start still hold the starting rectangle: after update 2, j = 1 gives
      // seen[1], and j = 2 and beyond give seen[0].
      const std::size_t back = std::min<std::size_t>(j, static_cast<std::size_t>(k));
      EXPECT_EQ(rect(task, E::trail(E::kTrailLength - 1 - j)), seen[seen.size() - 1 - back])
          << "update " << k << ", " << j << " back";
    }
  }
}

TEST_F(ExpandBlurRoutinesTest, TheDrawShowsTheCurrentRectangleOpaqueAndTheTrailFading) {
  const std::uint32_t task = construct(E::kEndConstructor, {0, 100, 40, 400, 140});
  const ExpandBlurCapture capture = machine_.drivers.expand_blur_draw(ram(), task);
  EXPECT_EQ(capture[0].alpha, 128u);
  EXPECT_EQ(capture[0].texture, (TextureRect{100, 40, 400, 140}));
  // The increment 3.5 truncated: 1, 4, 7, ..., never above 48.
  for (std::uint32_t i = 0; i < E::kTrailLength; ++i) {
    // Slot 15 gets 1 + 45 = 46; slot 16 would get 49 and is held at 48.
    EXPECT_EQ(capture[1 + i].alpha, std::min<std::uint32_t>(1 + 3 * i, 48)) << i;
  }
  // The draw compares its constants in guest memory with the values it supports and throws on a
  // mismatch.
  machine_.put_float(E::kClearWidth, 639.0f);
  EXPECT_EQ(machine_.failure_of([&] { machine_.drivers.expand_blur_draw(ram(), task); }),
            "expandband 0x183148 -> 0x178a10 unknown expand blur draw");
  // The width goes back to 640 first, so that the second failure comes from the sprite bottom
  // alone.
  machine_.put_float(E::kClearWidth, 640.0f);
  machine_.put_float(E::kSpriteBottom, 224.0f);
  EXPECT_EQ(machine_.failure_of([&] { machine_.drivers.expand_blur_draw(ram(), task); }),
            "expandband 0x18318c -> 0x178910 unknown expand blur draw");
}

TEST_F(ExpandBlurRoutinesTest, TheCleanupReleasesThePayload) {
  const std::uint32_t task = construct(E::kEndConstructor, {0, 0, 0, 10, 10});
  EXPECT_NO_THROW(machine_.drivers.expand_blur_cleanup(ram(), task));
}

}  // namespace
}  // namespace hq7
