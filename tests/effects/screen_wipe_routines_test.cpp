// The five screen-wipe families' generated routines through the wipe drivers, a table per family:
// the constructors' payloads, the updates' limits and their finish, the draws' primitives, and
// the 21 routines screen_wipe_routine serves.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "effects/effect_records.h"
#include "effects/generated/transition_effect_records.h"
#include "effects/sandbox/effect_drivers.h"
#include "fixtures/generated_effect_machine.h"
#include "guest/effect_task.h"
#include "script/visual_task_pool.h"

namespace hq7 {
namespace {

using T = EffectTask;
using fixtures::bits;
using fixtures::GeneratedEffectMachine;
using fixtures::rect_bits;

class ScreenWipeRoutinesTest : public testing::Test {
 protected:
  std::uint32_t construct_call(std::size_t family, std::int32_t duration, std::int32_t selector) {
    const std::uint32_t args[] = {static_cast<std::uint32_t>(duration),
                                  static_cast<std::uint32_t>(selector)};
    const VisualTaskPool pool = machine_.pool();
    return machine_.drivers.screen_wipe_construct(pool, GeneratedEffectMachine::kHeap,
                                                  EffectArguments{args}, kWipeFamilies[family]);
  }
  std::uint32_t construct(std::size_t family, std::int32_t duration, std::int32_t selector = 0) {
    return machine_.run([&] { return construct_call(family, duration, selector); });
  }
  // One update by the task's update word, as the visual task pool runs it.
  void update(std::uint32_t task) {
    machine_.run([&] {
      const VisualTaskPool pool = machine_.pool();
      machine_.drivers.screen_wipe_update(pool, task, ram().load32(task + T::kUpdateRoutine));
    });
  }
  std::vector<WipePrimitive> draw(std::uint32_t task) {
    return machine_.drivers.screen_wipe_draw(ram(), task);
  }
  std::uint32_t word(std::uint32_t offset) { return ram().load32(wipe_work_address(0) + offset); }
  void set(std::uint32_t offset, float value) {
    machine_.put_float(wipe_work_address(0) + offset, value);
  }
  bool stopped(std::uint32_t task) { return ram().load32(task + T::kStopRequest) == 1; }
  // Frees the slot for the next case.
  void release(std::uint32_t task) { ram().store32(task + T::kActive, 0); }
  GuestRam& ram() { return machine_.ram; }

  GeneratedEffectMachine machine_;
};

// Family 1: the current frame slides in; the captured picture's edges squeeze toward the limits.
TEST_F(ScreenWipeRoutinesTest, FamilyOneFinishesWhenItsMovingEdgesReachTheirLimits) {
  using E = SqueezeWipeEffect;
  struct Row {
    const char* what;
    std::int32_t duration;
    std::uint32_t direction;
    // The edges (left, right, top, bottom) after each update, and the update that finishes.
    std::vector<std::array<float, 4>> edges;
    std::size_t finishing;
  };
  const Row rows[] = {
      {"from the left, duration 0", 0, 0, {{640, 640, 0, 224}}, 0},
      {"from the left, exactly at its limit", 2, 0, {{320, 640, 0, 224}, {640, 640, 0, 224}}, 1},
      {"from the right", 2, 1, {{0, 320, 0, 224}, {0, 0, 0, 224}}, 1},
      {"from below", 2, 2, {{0, 640, 0, 112}, {0, 640, 0, 0}}, 1},
      {"from the upper left", 1, 7, {{640, 640, 224, 224}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::uint32_t task = construct(0, row.duration, static_cast<std::int32_t>(row.direction));
    for (std::size_t k = 0; k < row.edges.size(); ++k) {
      update(task);
      const std::uint32_t offsets[] = {E::kLeft, E::kRight, E::kTop, E::kBottom};
      for (std::size_t e = 0; e < 4; ++e) {
        EXPECT_EQ(word(offsets[e]), bits(row.edges[k][e])) << "update " << k << " edge " << e;
      }
      EXPECT_EQ(stopped(task), k == row.finishing) << "update " << k;
    }
    release(task);
  }

  // A diagonal whose horizontal edge arrives first keeps it clamped and finishes with the
  // vertical one.
  const std::uint32_t task = construct(0, 1, 7);
  EXPECT_EQ(word(E::kOffsetX), bits(-640.0f));
  EXPECT_EQ(word(E::kOffsetY), bits(-224.0f));
  set(E::kStepY, 112.0f);
  update(task);
  EXPECT_EQ(word(E::kLeft), bits(640.0f));
  EXPECT_EQ(word(E::kTop), bits(112.0f));
  EXPECT_FALSE(stopped(task));
  update(task);
  EXPECT_EQ(word(E::kLeft), bits(640.0f));
  EXPECT_EQ(word(E::kTop), bits(224.0f));
  EXPECT_TRUE(stopped(task));
  // The current frame's offset is never clamped: two whole steps from its start.
  EXPECT_EQ(word(E::kOffsetX), bits(640.0f));
  // The draw: the clear, the current frame at its offset, the captured picture in its edges.
  const std::vector<WipePrimitive> primitives = draw(task);
  ASSERT_EQ(primitives.size(), 3u);
  EXPECT_EQ(primitives[0].kind, WipePrimitive::kClear);
  EXPECT_EQ(primitives[1].kind, WipePrimitive::kCurrentField);
  EXPECT_EQ(rect_bits(primitives[1].rect), rect_bits(640, 0, 1279, 223));
  EXPECT_EQ(primitives[2].kind, WipePrimitive::kCapturedField);
  EXPECT_EQ(rect_bits(primitives[2].rect), rect_bits(640, 224, 640, 224));
  EXPECT_EQ(rect_bits(primitives[2].texture), rect_bits(0, 0, 639, 223));
}

// Families 2 and 3: the halves part or close in; family 2 clamps a parting edge alone.
TEST_F(ScreenWipeRoutinesTest, FamiliesTwoAndThreeMoveTheHalvesOfTheirMode) {
  using E = SplitWipeEffect;
  struct Row {
    const char* what;
    std::size_t family;
    std::int32_t duration;
    std::int32_t mode;
    // A start or limit word changed first, and the edges (x0, y0, x1, y1) after each update.
    std::uint32_t changed;
    float value;
    std::vector<std::array<float, 4>> edges;
    std::size_t finishing;
  };
  const Row rows[] = {
      {"2, mode 8, duration 0", 1, 0, 8, 0, 0, {{0, 0, 640, 224}}, 0},
      {"2, mode 8 ends with x1 short",
       1,
       2,
       8,
       E::kSliding.start_x1,
       300,
       {{160, 0, 460, 224}, {0, 0, 620, 224}},
       1},
      {"2, mode 9 sets both edges", 1, 2, 9, E::kSliding.closing_x1, 500, {{320, 0, 500, 224}}, 0},
      {"2, mode 10", 1, 1, 10, 0, 0, {{0, 0, 640, 224}}, 0},
      {"3, mode 8 sets both edges",
       2,
       2,
       8,
       E::kStretched.start_x1,
       300,
       {{160, 0, 460, 224}, {0, 0, 640, 224}},
       1},
      {"3, mode 10 to a zero-height band", 2, 1, 10, 0, 0, {{0, 0, 640, 224}}, 0},
      {"3, mode 11", 2, 0, 11, 0, 0, {{0, 112, 640, 112}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    GeneratedEffectMachine machine;
    if (row.changed != 0) machine.put_float(row.changed, row.value);
    const std::uint32_t args[] = {static_cast<std::uint32_t>(row.duration),
                                  static_cast<std::uint32_t>(row.mode)};
    const std::uint32_t task = machine.run([&] {
      const VisualTaskPool pool = machine.pool();
      return machine.drivers.screen_wipe_construct(
          pool, GeneratedEffectMachine::kHeap, EffectArguments{args}, kWipeFamilies[row.family]);
    });
    const std::uint32_t work = wipe_work_address(0);
    for (std::size_t k = 0; k < row.edges.size(); ++k) {
      machine.run([&] {
        const VisualTaskPool pool = machine.pool();
        machine.drivers.screen_wipe_update(pool, task, kWipeFamilies[row.family].update);
      });
      const std::uint32_t offsets[] = {E::kX0, E::kY0, E::kX1, E::kY1};
      for (std::size_t e = 0; e < 4; ++e) {
        EXPECT_EQ(machine.ram.load32(work + offsets[e]), bits(row.edges[k][e]))
            << "update " << k << " edge " << e;
      }
      EXPECT_EQ(machine.ram.load32(task + T::kStopRequest) == 1, k == row.finishing)
          << "update " << k;
    }
  }
}

TEST_F(ScreenWipeRoutinesTest, FamiliesTwoAndThreeDrawTheirHalvesByMode) {
  // Family 3, mode 10 finished: the top band has no height, the bottom band ends at 224.
  const std::uint32_t stretched = construct(2, 1, 10);
  update(stretched);
  std::vector<WipePrimitive> primitives = draw(stretched);
  ASSERT_EQ(primitives.size(), 2u);
  EXPECT_EQ(rect_bits(primitives[0].rect), rect_bits(0, 0, 640, 0));
  EXPECT_EQ(rect_bits(primitives[0].texture), rect_bits(0, 0, 640, 112));
  EXPECT_EQ(rect_bits(primitives[1].rect), rect_bits(0, 224, 640, 224));
  EXPECT_EQ(rect_bits(primitives[1].texture), rect_bits(0, 112, 640, 224));
  release(stretched);
  // Family 2, mode 9 at its start: the whole captured picture, then the current frame's halves
  // off the screen at either side.
  const std::uint32_t sliding = construct(1, 2, 9);
  primitives = draw(sliding);
  ASSERT_EQ(primitives.size(), 3u);
  EXPECT_EQ(primitives[0].kind, WipePrimitive::kCapturedField);
  EXPECT_EQ(rect_bits(primitives[0].rect), rect_bits(0, 0, 640, 224));
  EXPECT_EQ(primitives[1].kind, WipePrimitive::kCurrentField);
  EXPECT_EQ(rect_bits(primitives[1].rect), rect_bits(-320, 0, 0, 224));
  EXPECT_EQ(rect_bits(primitives[1].texture), rect_bits(0, 0, 320, 224));
  EXPECT_EQ(rect_bits(primitives[2].rect), rect_bits(640, 0, 960, 224));
  EXPECT_EQ(rect_bits(primitives[2].texture), rect_bits(320, 0, 640, 224));
  release(sliding);
  // A mode outside 8 to 11 writes nothing past the mode, draws nothing and never finishes (the
  // runner refuses it from the script; here it is set after the construction).
  const std::uint32_t other = construct(1, 2, 8);
  ram().store32(wipe_work_address(0) + SplitWipeEffect::kMode, 5);
  set(SplitWipeEffect::kX0, 77.0f);
  update(other);
  EXPECT_EQ(word(SplitWipeEffect::kX0), bits(77.0f));
  EXPECT_FALSE(stopped(other));
  EXPECT_TRUE(draw(other).empty());
}

// Family 4: the strips part to their limits or close in to 0.
TEST_F(ScreenWipeRoutinesTest, FamilyFourMovesEveryStripAndCountsItsUpdates) {
  using E = StripWipeEffect;
  // Mode 9 over five updates of 128: the rows close in from 640 and -640, every one exactly at 0
  // after the fifth, which stops the wipe.
  const std::uint32_t closing = construct(3, 5, 9);
  EXPECT_EQ(word(E::strip_x(0)), bits(640.0f));
  EXPECT_EQ(word(E::strip_x(1)), bits(-640.0f));
  EXPECT_EQ(word(E::strip_y(7)), bits(7.0f));
  for (int k = 0; k < 5; ++k) {
    EXPECT_FALSE(stopped(closing));
    update(closing);
  }
  EXPECT_TRUE(stopped(closing));
  for (std::uint32_t i = 0; i < E::kRows; ++i) {
    ASSERT_EQ(word(E::strip_x(i)), 0u) << "row " << i;
  }
  std::vector<WipePrimitive> primitives = draw(closing);
  ASSERT_EQ(primitives.size(), 1u + E::kRows);
  EXPECT_EQ(primitives[0].kind, WipePrimitive::kCapturedField);
  EXPECT_EQ(primitives[1].kind, WipePrimitive::kCurrentField);
  EXPECT_EQ(rect_bits(primitives[10].rect), rect_bits(0, 9, 639, 9));
  EXPECT_EQ(rect_bits(primitives[10].texture), rect_bits(0, 9, 639, 9));
  release(closing);

  // A step that is no exact share of the travel falls short of it: the EE's sums truncate toward
  // the start, so after three updates of 640 / 3 each row stays a remainder short of 0, on the
  // side it came from, where the clamp does not reach it.
  const std::uint32_t inexact = construct(3, 3, 9);
  for (int k = 0; k < 3; ++k) update(inexact);
  EXPECT_TRUE(stopped(inexact));
  EXPECT_GT(machine_.float_at(wipe_work_address(0) + E::strip_x(0)), 0.0f);
  EXPECT_LT(machine_.float_at(wipe_work_address(0) + E::strip_x(0)), 0.001f);
  EXPECT_LT(machine_.float_at(wipe_work_address(0) + E::strip_x(1)), 0.0f);
  release(inexact);

  // Mode 10, duration 0: the whole travel at once, held at the column limits.
  const std::uint32_t parting = construct(3, 0, 10);
  update(parting);
  EXPECT_TRUE(stopped(parting));
  EXPECT_EQ(word(E::strip_y(0)), bits(-224.0f));
  EXPECT_EQ(word(E::strip_y(1)), bits(224.0f));
  EXPECT_EQ(word(E::strip_x(639)), bits(639.0f));
  primitives = draw(parting);
  ASSERT_EQ(primitives.size(), E::kColumns);
  EXPECT_EQ(primitives[1].kind, WipePrimitive::kCapturedField);
  EXPECT_EQ(rect_bits(primitives[1].rect), rect_bits(1, 224, 1, 447));
  EXPECT_EQ(rect_bits(primitives[1].texture), rect_bits(1, 0, 1, 223));
  release(parting);

  // Mode 5: the mode and the duration only; the updates only count; only the texture set-up.
  set(E::kStepX, 3.0f);
  const std::uint32_t counting = construct(3, 2, 5);
  EXPECT_EQ(word(E::kMode), 5u);
  EXPECT_EQ(word(E::kUpdatesLeft), 2u);
  EXPECT_EQ(word(E::kStepX), bits(3.0f));
  update(counting);
  EXPECT_FALSE(stopped(counting));
  update(counting);
  EXPECT_TRUE(stopped(counting));
  EXPECT_TRUE(draw(counting).empty());
}

// Family 5: the tiles grow over the captured picture, then shrink over the current frame.
TEST_F(ScreenWipeRoutinesTest, FamilyFiveSwitchesToItsSecondPhaseAtHalfTime) {
  using E = TileWipeEffect;
  struct Row {
    std::int32_t duration;
    std::uint32_t first_phase;
    std::uint32_t second_phase;
  };
  const Row rows[] = {{2, 1, 1}, {5, 3, 2}, {6, 3, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.duration);
    const std::uint32_t task = construct(4, row.duration);
    EXPECT_EQ(static_cast<std::int32_t>(word(E::kHalf)), row.duration / 2);
    EXPECT_EQ(draw(task)[0].kind, WipePrimitive::kCapturedField);
    for (std::uint32_t k = 0; k < row.first_phase; ++k) {
      EXPECT_EQ(ram().load32(task + T::kUpdateRoutine), kWipeFamilies[4].update) << k;
      update(task);
    }
    EXPECT_EQ(ram().load32(task + T::kUpdateRoutine), E::kSecondPhaseUpdate);
    EXPECT_EQ(draw(task)[0].kind, WipePrimitive::kCurrentField);
    for (std::uint32_t k = 0; k < row.second_phase; ++k) {
      EXPECT_FALSE(stopped(task)) << k;
      update(task);
    }
    EXPECT_TRUE(stopped(task));
    release(task);
  }
  // Durations 0 and 1 halve to 0, a divisor the EE refuses.
  const std::vector<std::uint8_t> before = machine_.snapshot();
  for (const std::int32_t duration : {0, 1}) {
    EXPECT_EQ(machine_.failure_of([&] { construct_call(4, duration, 0); }),
              "Unsupported EE scalar input");
  }
  EXPECT_EQ(machine_.snapshot(), before);
}

TEST_F(ScreenWipeRoutinesTest, FamilyFiveTilesTheScreenFromItsGridPoint) {
  using E = TileWipeEffect;
  const std::uint32_t task = construct(4, 4);
  // Tiles of 8 x 8 with their sample point at half a tile; the grid passes through (320, 112),
  // so its origin is (-4, -4): 81 tiles across to 636 and 29 rows down to 220.
  std::vector<WipePrimitive> tiles = draw(task);
  ASSERT_EQ(tiles.size(), 81u * 29);
  EXPECT_EQ(rect_bits(tiles[0].rect), rect_bits(-4, -4, 3, 3));
  EXPECT_EQ(rect_bits(tiles[0].texture), rect_bits(0, 0, -1, -1));
  EXPECT_EQ(rect_bits(tiles[81 * 29 - 1].rect), rect_bits(636, 220, 643, 227));
  EXPECT_EQ(rect_bits(tiles[81 * 29 - 1].texture), rect_bits(639, 223, 638, 222));
  // The first update grows the tiles by 16 / 2 = 8 each way.
  update(task);
  EXPECT_EQ(word(E::kWidth), bits(16.0f));
  EXPECT_EQ(word(E::kHeight), bits(16.0f));
  // A grid origin beyond the last left draws no tile, though the rows are stepped through.
  machine_.put_float(E::kLastLeft, -100.0f);
  EXPECT_TRUE(draw(task).empty());
}

TEST_F(ScreenWipeRoutinesTest, ScreenWipeRoutineServesTheTwentyOneRoutines) {
  std::vector<std::uint32_t> routines;
  for (const WipeFamily& family : kWipeFamilies) {
    routines.insert(routines.end(),
                    {family.constructor, family.update, family.draw, family.cleanup});
  }
  routines.push_back(kWipeSecondPhaseUpdate);
  ASSERT_EQ(routines.size(), 21u);
  for (const std::uint32_t routine : routines) {
    EXPECT_EQ(machine_.drivers.screen_wipe_routine(routine), machine_.effects.find(routine))
        << std::hex << routine;
    EXPECT_NE(machine_.effects.find(routine), nullptr) << std::hex << routine;
  }
  EXPECT_EQ(machine_.failure_of([&] { machine_.drivers.screen_wipe_routine(0x18A710); }),
            kMissingWipeFunctionMessage);
  // Each family's cleanup releases its work area.
  for (std::size_t family = 0; family < kWipeFamilies.size(); ++family) {
    SCOPED_TRACE(family);
    const std::uint32_t task = construct(family, 4, family == 0 ? 0 : 8);
    EXPECT_NO_THROW(machine_.run([&] {
      const VisualTaskPool pool = machine_.pool();
      machine_.drivers.screen_wipe_update(pool, task, kWipeFamilies[family].cleanup);
    }));
    release(task);
  }
}

}  // namespace
}  // namespace hq7
