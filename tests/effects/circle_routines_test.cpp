// The circle's generated routines through its drivers: the starting radius from the farthest
// corner or 0, the change per update and the D + 1 changes, the mask record, and the draw's
// passes by mode with their colour tables and the fading current frame.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "effects/generated/transition_effect_records.h"
#include "effects/sandbox/effect_sandbox.h"
#include "fixtures/executable_data.h"
#include "fixtures/generated_effect_machine.h"
#include "guest/ee_float.h"
#include "guest/effect_task.h"
#include "script/visual_task_pool.h"

namespace hq7 {
namespace {

using E = CircleEffect;
using T = EffectTask;
using Ee = EeScalarArithmetic;
using R = ScreenTaskRoutine;
using fixtures::bits;
using fixtures::GeneratedEffectMachine;

class CircleRoutinesTest : public testing::Test {
 protected:
  std::uint32_t construct(std::int32_t duration, std::int32_t x, std::int32_t y,
                          std::int32_t radius, std::uint32_t mode) {
    const std::uint32_t args[] = {static_cast<std::uint32_t>(duration),
                                  static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                  static_cast<std::uint32_t>(radius), mode};
    return machine_.run([&] {
      const VisualTaskPool pool = machine_.pool();
      return machine_.drivers.circle_construct(pool, GeneratedEffectMachine::kHeap,
                                               EffectArguments{args});
    });
  }
  void update(std::uint32_t task) {
    machine_.run([&] {
      const VisualTaskPool pool = machine_.pool();
      machine_.drivers.circle_update(pool, task);
    });
  }
  std::uint32_t word(std::uint32_t task, std::uint32_t offset) {
    return ram().load32(ram().load32(task + T::kPayload) + offset);
  }
  bool stopped(std::uint32_t task) { return ram().load32(task + T::kStopRequest) == 1; }
  GuestRam& ram() { return machine_.ram; }

  GeneratedEffectMachine machine_;
};

TEST_F(CircleRoutinesTest, TheRadiusRunsFromItsStartToOneStepBeyondTheFinalRadius) {
  struct Row {
    const char* what;
    std::int32_t duration;
    std::int32_t x;
    std::int32_t y;
    std::int32_t final_radius;
    std::uint32_t mode;
    // The start, then the radius after each update; the last update stops the task.
    std::uint32_t start;
    std::vector<float> radii;
  };
  const std::uint32_t farthest = Ee::square_root(bits(639.0f * 639.0f + 446.0f * 446.0f));
  // A script's centre at the integer limits: the differences wrap as the EE's do. From INT32_MIN
  // the corner (0, 0) lies 2^31 away (its negation wraps to itself, converted as -2^31); from
  // INT32_MAX it lies 2^31 - 1 away, converted toward zero to 2^31 - 128.
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const Row rows[] = {
      {"mode 8 from a centre at INT32_MIN", 1, kMin, 0, 0, 8, 0x4F000000, {0, -2147483648.0f}},
      {"mode 8 from a centre at INT32_MAX", 1, kMax, 0, 0, 8, 0x4EFFFFFF, {0, -2147483520.0f}},
      {"mode 9 over four updates", 4, 320, 224, 100, 9, 0, {25, 50, 75, 100, 125}},
      {"duration 0: two updates", 0, 320, 224, 100, 9, 0, {100, 200}},
      {"mode 8 from the corner (639, 446)",
       1,
       0,
       0,
       0,
       8,
       farthest,
       {0, -std::bit_cast<float>(farthest)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    GeneratedEffectMachine machine;
    const std::uint32_t args[] = {
        static_cast<std::uint32_t>(row.duration), static_cast<std::uint32_t>(row.x),
        static_cast<std::uint32_t>(row.y), static_cast<std::uint32_t>(row.final_radius), row.mode};
    const std::uint32_t task = machine.run([&] {
      const VisualTaskPool pool = machine.pool();
      return machine.drivers.circle_construct(pool, GeneratedEffectMachine::kHeap,
                                              EffectArguments{args});
    });
    EXPECT_EQ(machine.ram.load32(task + T::kUpdateRoutine), R::kCircleUpdate);
    const std::uint32_t p = machine.ram.load32(task + T::kPayload);
    EXPECT_EQ(p, GeneratedEffectMachine::kHeap + 0x3000);
    EXPECT_EQ(machine.ram.load32(p + E::kRadius), row.start);
    EXPECT_EQ(machine.ram.load32(p + E::kFinalRadius), bits(static_cast<float>(row.final_radius)));
    for (std::size_t k = 0; k < row.radii.size(); ++k) {
      EXPECT_EQ(machine.ram.load32(task + T::kStopRequest), 0u) << "before update " << k;
      machine.run([&] {
        const VisualTaskPool pool = machine.pool();
        machine.drivers.circle_update(pool, task);
      });
      EXPECT_EQ(machine.ram.load32(p + E::kRadius), bits(row.radii[k])) << "update " << k;
    }
    EXPECT_EQ(machine.ram.load32(task + T::kStopRequest), 1u);
    EXPECT_EQ(machine.ram.load32(p + E::kUpdatesLeft), 0u);
  }
}

TEST_F(CircleRoutinesTest, TheMaskStartsAtTheRadiusBeforeTheChangeAndHasTwiceTheOneAfter) {
  const std::uint32_t task = construct(4, 320, 224, 100, 9);
  update(task);
  EXPECT_EQ(word(task, E::kMaskLeft), bits(320.0f));
  EXPECT_EQ(word(task, E::kMaskTop), bits(224.0f));
  EXPECT_EQ(word(task, E::kMaskZero), 0u);
  update(task);
  EXPECT_EQ(word(task, E::kMaskLeft), bits(295.0f));
  const std::vector<CircleMaskEntry> entries = machine_.drivers.circle_draw(ram(), task);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].kind, CircleMaskEntry::kCapturedField);
  EXPECT_EQ(entries[1].kind, CircleMaskEntry::kMask);
  // The mask record's rows are of the field: half the screen's.
  EXPECT_EQ(bits(entries[1].x0), bits(295.0f));
  EXPECT_EQ(bits(entries[1].y0), bits(99.5f));
  EXPECT_EQ(bits(entries[1].x1), bits(395.0f));
  EXPECT_EQ(bits(entries[1].y1), bits(149.5f));
  EXPECT_EQ(entries[1].clut, E::colour_table(15));
  EXPECT_EQ(entries[2].kind, CircleMaskEntry::kCurrentField);
  EXPECT_EQ(entries[3].kind, CircleMaskEntry::kClear);
}

TEST_F(CircleRoutinesTest, ModeTenFadesTheCurrentFrameOverFifteenMaskPasses) {
  const std::uint32_t task = construct(4, 320, 224, 40, 10);
  update(task);
  const std::vector<CircleMaskEntry> entries = machine_.drivers.circle_draw(ram(), task);
  ASSERT_EQ(entries.size(), 46u);
  EXPECT_EQ(entries[0].kind, CircleMaskEntry::kCapturedField);
  EXPECT_EQ(entries[0].alpha, 128u);
  for (std::uint32_t i = 0; i < E::kPasses; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[1 + 3 * i].kind, CircleMaskEntry::kMask);
    EXPECT_EQ(entries[1 + 3 * i].clut, E::colour_table(i));
    EXPECT_EQ(entries[2 + 3 * i].kind, CircleMaskEntry::kCurrentField);
    EXPECT_EQ(entries[2 + 3 * i].alpha, 128 - 8 * i);
    EXPECT_EQ(entries[3 + 3 * i].kind, CircleMaskEntry::kClear);
  }
  // The draw reads the colour table base of texture slot 3's TEX0 and loads the first table last.
  EffectSandbox draw(machine_.effects, ram(), nullptr, R::kCircleDraw);
  draw.bind_task(task);
  const std::uint32_t args[] = {task, EffectSandbox::kGsContext};
  draw.run(EffectArguments{args});
  EXPECT_EQ(draw.capture.circle_clut, E::colour_table(0));
  EXPECT_EQ(draw.stage, 3u);

  // Mode 11, which the constructor's driver does not take, makes 47 primitives: refused.
  ram().store32(ram().load32(task + T::kPayload) + E::kMode, 11);
  EXPECT_EQ(machine_.failure_of([&] { machine_.drivers.circle_draw(ram(), task); }),
            "Incomplete circle pass sequence");
  // The transfer passes the colour table base the slot's TEX0 holds when the draw runs.
  ram().store32(ram().load32(task + T::kPayload) + E::kMode, 10);
  ram().store(E::kSlotTex0, fixtures::kCircleSlotTex0 ^ (std::uint64_t{1} << 40), 8);
  EXPECT_NO_THROW(machine_.drivers.circle_draw(ram(), task));
}

TEST_F(CircleRoutinesTest, OnlyModesEightToTenAreTakenAndTheCleanupReleases) {
  const std::uint32_t args[] = {4, 320, 224, 40, 11};
  EXPECT_EQ(machine_.failure_of([&] {
    const VisualTaskPool pool = machine_.pool();
    machine_.drivers.circle_construct(pool, GeneratedEffectMachine::kHeap, EffectArguments{args});
  }),
            "Unverified 193978 circle mode or arguments");
  const std::uint32_t task = construct(2, 0, 0, 10, 8);
  EXPECT_NO_THROW(machine_.run([&] {
    const VisualTaskPool pool = machine_.pool();
    machine_.drivers.circle_cleanup(pool, task);
  }));
}

}  // namespace
}  // namespace hq7
