// The expandband's generated routines through their drivers: the level falling by the total fall
// over n updates, the black strip at level 0.0, the band's sprite on either GS page, the release.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "effects/generated/generated_effect_records.h"
#include "fixtures/executable_data.h"
#include "fixtures/generated_effect_machine.h"
#include "guest/ee_float.h"
#include "guest/effect_task.h"

namespace hq7 {
namespace {

using E = ExpandbandEffect;
using T = EffectTask;
using fixtures::GeneratedEffectMachine;
using V = fixtures::EffectRoutineValues;
using Ee = EeScalarArithmetic;

// Runs expandband tasks from construction to release and checks the level in their payload against
// what the draw captures from it. The level starts at the centre line, row 112, and each update
// lowers it by a fixed step; the draw turns it into a band around that line, and into a black
// strip once it is 0. Drawing reads the level left by the last update, so the order of update and
// draw calls decides what a test sees. Levels and steps are compared as bit patterns where the
// exact single matters.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

class ExpandbandRoutinesTest : public testing::Test {
 protected:
  std::uint32_t construct(std::uint32_t argument) {
    return machine_.run([&] {
      return machine_.drivers.expandband_construct(ram(), GeneratedEffectMachine::kHeap, argument);
    });
  }
  // Calls the update driver directly, without looking at the task's update word, so the caller
  // decides how many updates run.
  void update(std::uint32_t task) {
    machine_.run([&] { machine_.drivers.expandband_update(ram(), task); });
  }
  std::uint32_t payload(std::uint32_t task) { return ram().load32(task + T::kPayload); }
  GuestRam& ram() { return machine_.ram; }

  GeneratedEffectMachine machine_;
};

TEST_F(ExpandbandRoutinesTest, TheConstructorTakesItsTaskAndPayloadAndSplitsTheFall) {
  struct Case {
    std::uint32_t argument;
    std::uint32_t steps;
  };
  // An argument of 0 behaves as 1: the whole fall in one step.
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{4, 4}, Case{3, 3}}) {
    // The expected task 13 and the first generic payload are what an unused heap hands out, so the
    // cases can't share a machine.
    GeneratedEffectMachine machine;
    const std::uint32_t task = machine.run([&] {
      return machine.drivers.expandband_construct(machine.ram, GeneratedEffectMachine::kHeap,
                                                  c.argument);
    });
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(task, GeneratedEffectMachine::task(13));
    const std::uint32_t p = machine.ram.load32(task + T::kPayload);
    EXPECT_EQ(p, EffectTaskHeap::generic(GeneratedEffectMachine::kHeap, 0));
    EXPECT_EQ(machine.ram.load32(task + T::kUpdateRoutine), E::kUpdate);
    EXPECT_EQ(machine.ram.load32(task + T::kDrawRoutine), E::kDraw);
    EXPECT_EQ(machine.ram.load32(task + T::kCleanupRoutine), E::kCleanup);
    EXPECT_EQ(machine.ram.load32(p + E::kSteps), c.steps);
    EXPECT_EQ(machine.ram.load32(p + E::kLevel), bits(V::kExpandband[1]));
    // The expected step goes through the EE's own division, since a host division may round
    // differently when the quotient is inexact, as with 3 steps.
    EXPECT_EQ(
        machine.ram.load32(p + E::kStep),
        Ee::divide(bits(V::kExpandband[0]), Ee::int_to_single(static_cast<std::int32_t>(c.steps))));
  }
}

TEST_F(ExpandbandRoutinesTest, LevelZeroDrawsTheStripOnceAndEndsOnTheNextUpdate) {
  const std::uint32_t task = construct(1);
  // No update has run yet, so the level is still at its start and no strip appears.
  const ExpandbandCapture before = machine_.drivers.expandband_draw(ram(), task, 0);
  EXPECT_FALSE(before.strip);
  update(task);
  EXPECT_EQ(ram().load32(payload(task) + E::kLevel), 0u);
  // Reaching 0 doesn't end the task in the same update. That leaves one draw at level 0, the one
  // that shows the strip, before the next update sets the done word.
  EXPECT_EQ(ram().load32(task + T::kDone), 0u);
  const ExpandbandCapture strip = machine_.drivers.expandband_draw(ram(), task, 0);
  EXPECT_TRUE(strip.strip);
  EXPECT_EQ(strip.strip_colour, (RgbaWords{0, 0, 0, 128}));
  EXPECT_EQ(bits(strip.strip_x1), bits(V::kExpandband[2]));
  EXPECT_EQ(bits(strip.strip_y1), 0u);
  update(task);
  // The last update leaves the level at 0 instead of taking another step below it.
  EXPECT_EQ(ram().load32(payload(task) + E::kLevel), 0u);
  EXPECT_EQ(ram().load32(task + T::kDone), 1u);
}

TEST_F(ExpandbandRoutinesTest, TheSpriteShowsTheBandAroundItsCentreOnEitherPage) {
  const std::uint32_t task = construct(4);
  update(task);
  const float level = machine_.float_at(payload(task) + E::kLevel);
  // One of four steps from 112: 112 - 112 / 4 = 84.
  EXPECT_EQ(level, 84.0f);
  for (const std::uint32_t page : {0u, 1u}) {
    const ExpandbandCapture capture = machine_.drivers.expandband_draw(ram(), task, page);
    // The page changes the texture base and nothing else checked here; both pages get the same
    // rectangles.
    EXPECT_EQ(capture.texture_word, page == 0 ? 0u : E::kPageOneBase);
    EXPECT_EQ(capture.flag_word, 0u);
    EXPECT_EQ(capture.sprite_colour, (RgbaWords{128, 128, 128, 128}));
    // The band reaches as far below the centre as above it: 112 - 84 = 28, so the bottom is 112 +
    // 28 = 140. The texture stops at row 112, so 28 rows of picture are stretched over 56.
    EXPECT_EQ(capture.sprite, (SpriteRect{0.0f, 84.0f, 640.0f, 140.0f}));
    EXPECT_EQ(capture.texture, (TextureRect{0.0f, 84.0f, 640.0f, 112.0f}));
  }
  // A level equal to the centre line draws a band of zero height.
  const ExpandbandCapture closed = [&] {
    // A new task that has had no update still has its level at 112, which puts top and bottom on
    // the same row.
    GeneratedEffectMachine machine;
    const std::uint32_t t = machine.run([&] {
      return machine.drivers.expandband_construct(machine.ram, GeneratedEffectMachine::kHeap, 2);
    });
    return machine.drivers.expandband_draw(machine.ram, t, 0);
  }();
  EXPECT_EQ(closed.sprite.top, 112.0f);
  EXPECT_EQ(closed.sprite.bottom, 112.0f);
}

TEST_F(ExpandbandRoutinesTest, TheCleanupReleasesThePayload) {
  const std::uint32_t task = construct(2);
  // Taken after construction, so that the comparison covers the release alone and not the
  // constructor's writes.
  const std::vector<std::uint8_t> before = machine_.snapshot();
  machine_.drivers.expandband_cleanup(ram(), task);
  EXPECT_EQ(machine_.snapshot(), before) << "a release writes nothing";
}

}  // namespace
}  // namespace hq7
