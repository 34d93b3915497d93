// The wind's generated routines through their drivers, with planted random draws: the speeds by
// mode, the two phases and their counts, the background's limits, the strips' drift and its
// clamps, the fading to exactly 0.0, the sprite lists by mode and the alpha the stream test
// refuses.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effects/effect_records.h"
#include "effects/generated/transition_effect_records.h"
#include "fixtures/generated_effect_machine.h"
#include "fixtures/guest_random_data.h"
#include "guest/effect_task.h"
#include "script/visual_task_pool.h"
#include "text/guest_random_state.h"

namespace hq7 {
namespace {

using E = WindEffect;
using T = EffectTask;
using fixtures::bits;
using fixtures::GeneratedEffectMachine;
using fixtures::rect_bits;

// A random word whose float is 0.25.
constexpr std::uint32_t kQuarter = 0x40000000;

// Holds one machine per test. The helpers word and set look at work area 0 whatever task a test
// has made, so a test that constructs several tasks in turn ends each one before it makes the
// next.
class WindRoutinesTest : public testing::Test {
 protected:
  std::uint32_t construct(std::int32_t duration, std::int32_t mode) {
    // The arguments are guest words, so a negative duration or mode goes in as its two's
    // complement pattern: -1 becomes 0xFFFFFFFF.
    const std::uint32_t args[] = {static_cast<std::uint32_t>(duration),
                                  static_cast<std::uint32_t>(mode)};
    return machine_.run([&] {
      const VisualTaskPool pool = machine_.pool();
      return machine_.drivers.wind_construct(pool, GeneratedEffectMachine::kHeap,
                                             EffectArguments{args});
    });
  }
  void update(std::uint32_t task) {
    machine_.run([&] {
      const VisualTaskPool pool = machine_.pool();
      machine_.drivers.wind_update(pool, task);
    });
  }
  // An update with every row's draw planted.
  void update_rows(std::uint32_t task, std::uint32_t word) {
    // One word for each row, all alike, makes the drift of a row predictable. A plain update
    // leaves the draws unplanted and suits checks that do not depend on them.
    fixtures::plant_random_words(ram(), std::vector<std::uint32_t>(E::kRows, word));
    update(task);
  }
  std::uint32_t word(std::uint32_t offset) { return ram().load32(wipe_work_address(0) + offset); }
  void set(std::uint32_t offset, float value) {
    machine_.put_float(wipe_work_address(0) + offset, value);
  }
  bool stopped(std::uint32_t task) { return ram().load32(task + T::kStopRequest) == 1; }
  GuestRam& ram() { return machine_.ram; }

  GeneratedEffectMachine machine_;
};

TEST_F(WindRoutinesTest, TheConstructorSetsTheSpeedsOfItsMode) {
  struct Row {
    std::int32_t duration;
    std::int32_t mode;
    float x_speed;
    float y_speed;
    std::int32_t frames;
  };
  // The speed is 64 / duration sideways and 32 / duration up or down, with the sign set by the
  // mode: 64 / 2 = 32 and 32 / 4 = 8. A duration of 0 counts as 1, while -1 is kept, which turns
  // the speed round and leaves -1 as the frame count.
  const Row rows[] = {
      {2, 1, 32, 0, 2}, {2, 0, -32, 0, 2}, {4, 2, 0, -8, 4},
      {4, 3, 0, 8, 4},  {0, 1, 64, 0, 1},  {-1, 1, -64, 0, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.duration * 10 + row.mode);
    // A machine of its own for each row, so that no task or work area carries over from the row
    // before.
    GeneratedEffectMachine machine;
    const std::uint32_t work = wipe_work_address(0);
    // The work area's old contents, which every pair's clearing overwrites.
    for (std::uint32_t i = 0; i < E::kColumns; ++i) {
      machine.put_float(work + E::row(i), 7.0f);
      machine.put_float(work + E::column(i), 7.0f);
    }
    const std::uint32_t args[] = {static_cast<std::uint32_t>(row.duration),
                                  static_cast<std::uint32_t>(row.mode)};
    const std::uint32_t task = machine.run([&] {
      const VisualTaskPool pool = machine.pool();
      return machine.drivers.wind_construct(pool, GeneratedEffectMachine::kHeap,
                                            EffectArguments{args});
    });
    EXPECT_EQ(machine.ram.load32(task + T::kPayload), work);
    EXPECT_EQ(machine.ram.load32(task + T::kUpdateRoutine), E::kBlowingUpdate);
    EXPECT_EQ(machine.ram.load32(work + E::kSpeedX), bits(row.x_speed));
    EXPECT_EQ(machine.ram.load32(work + E::kSpeedY), bits(row.y_speed));
    EXPECT_EQ(static_cast<std::int32_t>(machine.ram.load32(work + E::kFramesLeft)), row.frames);
    EXPECT_EQ(machine.ram.load32(work + E::kAlpha), bits(128.0f));
    EXPECT_EQ(machine.ram.load32(work + E::kBackgroundX), 0u);
    // The clearing covers all 640 pairs, although a sideways wind moves only rows 0 to 223.
    EXPECT_EQ(machine.ram.load32(work + E::row(639)), 0u);
    EXPECT_EQ(machine.ram.load32(work + E::column(639)), 0u);
  }
}

TEST_F(WindRoutinesTest, TheBlowingPhaseCountsShownFramesThenTheStripsFadeToExactlyZero) {
  // Set before the updates that use it. 128 is not a multiple of 48, so the last step falls to -16
  // and the test sees the stored value brought back to zero; a step of 16 would land on zero by
  // itself.
  machine_.put_float(E::kAlphaStep, 48.0f);
  const std::uint32_t task = construct(2, 1);
  // A pending capture hides the task: nothing moves, nothing is drawn from the generator, the
  // frame does not count.
  ram().store32(DisplayCaptureWords::kCountdown, 3);
  // The generator's index is kept to prove that a hidden update takes no draw, since a draw would
  // shift the random sequence for later users.
  const std::uint32_t draws = ram().load32(GuestRandomState::kIndex);
  update(task);
  EXPECT_EQ(ram().load32(task + T::kHidden), 1u);
  EXPECT_EQ(word(E::kFramesLeft), 2u);
  EXPECT_EQ(word(E::kBackgroundX), 0u);
  EXPECT_EQ(word(E::row(0)), 0u);
  EXPECT_EQ(ram().load32(GuestRandomState::kIndex), draws);
  ram().store32(DisplayCaptureWords::kCountdown, 0);
  ram().store32(DisplayCaptureWords::kCountdownAtFrameStart, 0);

  update_rows(task, kQuarter);
  EXPECT_EQ(ram().load32(task + T::kHidden), 0u);
  EXPECT_EQ(word(E::kFramesLeft), 1u);
  EXPECT_EQ(word(E::kBackgroundX), bits(32.0f));
  // Each row drifts by its draw times the speed: 0.25 x 32.
  EXPECT_EQ(word(E::row(0)), bits(8.0f));
  EXPECT_EQ(word(E::row(223)), bits(8.0f));
  // Row 224 is the first one beyond the field's height and must stay at its cleared value.
  EXPECT_EQ(word(E::row(224)), 0u);
  EXPECT_EQ(ram().load32(task + T::kUpdateRoutine), E::kBlowingUpdate);
  // The last shown frame of the blowing phase installs the fading update; the background stops
  // at its limit (32) and keeps it.
  update_rows(task, kQuarter);
  // Without the limit the second step would bring it to 32 + 32 = 64.
  EXPECT_EQ(word(E::kBackgroundX), bits(32.0f));
  EXPECT_EQ(ram().load32(task + T::kUpdateRoutine), E::kFadingUpdate);
  // The update that installs the fading does not fade yet; the first step down comes with the next
  // update.
  EXPECT_EQ(word(E::kAlpha), bits(128.0f));
  // Fading: 128, 80, 32, then below 0: stored as exactly 0.0 and the task stops.
  update_rows(task, kQuarter);
  EXPECT_EQ(word(E::kAlpha), bits(80.0f));
  update_rows(task, kQuarter);
  EXPECT_EQ(word(E::kAlpha), bits(32.0f));
  EXPECT_FALSE(stopped(task));
  update_rows(task, kQuarter);
  // Compared as a pattern, so neither -16.0 nor -0.0 would pass for zero.
  EXPECT_EQ(word(E::kAlpha), 0u);
  EXPECT_TRUE(stopped(task));
  EXPECT_EQ(word(E::kBackgroundX), bits(32.0f));
}

TEST_F(WindRoutinesTest, ADurationOfZeroOrBelowBlowsForOneShownFrame) {
  for (const std::int32_t duration : {0, -1}) {
    SCOPED_TRACE(duration);
    const std::uint32_t task = construct(duration, 3);
    update(task);
    // The frame count need not land on zero: 0 was stored as 1 and -1 as -1, and both leave the
    // blowing phase after one shown frame.
    EXPECT_EQ(ram().load32(task + T::kUpdateRoutine), E::kFadingUpdate);
    // Downward for 0, held at its limit of 16; upward (the reversed speed) for -1, unlimited.
    EXPECT_EQ(word(E::kBackgroundY), bits(duration == 0 ? 16.0f : -32.0f));
    // Ends the task before the next duration constructs its own, as word reads work area 0 only.
    ram().store32(task + T::kActive, 0);
  }
}

TEST_F(WindRoutinesTest, ARowIsClampedToTheLowerBoundBeforeTheUpperIsTested) {
  struct Row {
    const char* what;
    float low;
    float high;
    float start;
    std::uint32_t draw;
    float after;
  };
  // Mode 1, one blowing frame: speed 64, so a draw of 0.25 adds 16.
  const Row rows[] = {
      {"inside", -64, 64, 0, kQuarter, 16},
      {"at the lower clamp", -64, 64, -80, kQuarter, -64},
      {"at the upper clamp", -64, 64, 48, kQuarter, 64},
      {"raised to the lower, then to the upper", 10, 5, 0, kQuarter, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The two bounds are guest globals and not offsets into the work area, so they outlast a task
    // and each row sets both anew.
    machine_.put_float(E::kRowLow, row.low);
    machine_.put_float(E::kRowHigh, row.high);
    // The constructor clears the strips, so the start value can only be planted after it. The
    // second and third rows land exactly on a bound: -80 + 16 = -64 and 48 + 16 = 64.
    const std::uint32_t task = construct(1, 1);
    set(E::row(5), row.start);
    update_rows(task, row.draw);
    EXPECT_EQ(word(E::row(5)), bits(row.after));
    ram().store32(task + T::kActive, 0);
  }
}

TEST_F(WindRoutinesTest, AModeOutsideTheFourMovesByTheOldSpeedsDrawsOneSpriteAndStillEnds) {
  const std::uint32_t work = wipe_work_address(0);
  // Planted before the construction, because mode 4 sets no speeds and takes over what the work
  // area holds. Values on both axes show that the background then moves along x and y at once.
  machine_.put_float(work + E::kSpeedX, 5.0f);
  machine_.put_float(work + E::kSpeedY, -3.0f);
  const std::uint32_t task = construct(1, 4);
  EXPECT_EQ(word(E::kSpeedX), bits(5.0f));
  EXPECT_EQ(word(E::kSpeedY), bits(-3.0f));
  update(task);
  EXPECT_EQ(word(E::kBackgroundX), bits(5.0f));
  EXPECT_EQ(word(E::kBackgroundY), bits(-3.0f));
  EXPECT_EQ(machine_.drivers.wind_draw(ram(), task).size(), 1u);
  // Eight fading frames of 16 from 128.
  int frames = 0;
  // The cap of 20 keeps a task that never stops from hanging the test; the count below then fails
  // instead.
  while (!stopped(task) && frames < 20) {
    update(task);
    ++frames;
  }
  EXPECT_EQ(frames, 8);
  EXPECT_EQ(word(E::kAlpha), 0u);
}

TEST_F(WindRoutinesTest, TheDrawListsTheBackgroundAndEveryStripOfItsMode) {
  struct Row {
    std::int32_t mode;
    std::size_t records;
  };
  // The background is one record, followed by 224 row strips for modes 0 and 1 or 640 column
  // strips for modes 2 and 3. Other modes have no strips.
  const Row rows[] = {{0, 225}, {1, 225}, {2, 641}, {3, 641}, {4, 1}, {-1, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    // Offsets are planted after the construction, which would clear them, and for rows and columns
    // alike, so that a draw using the wrong kind of strip would show.
    const std::uint32_t task = construct(2, row.mode);
    set(E::kBackgroundX, 10.0f);
    set(E::row(3), 6.0f);
    set(E::column(5), -4.0f);
    const std::vector<CapturedSprite> sprites = machine_.drivers.wind_draw(ram(), task);
    ASSERT_EQ(sprites.size(), row.records);
    // The offset moves both edges, 0 + 10 and 639 + 10, while the texture rectangle stays in
    // place.
    EXPECT_EQ(rect_bits(sprites[0].rect), rect_bits(10, 0, 649, 223));
    EXPECT_EQ(rect_bits(sprites[0].texture), rect_bits(0, 0, 639, 223));
    EXPECT_EQ(sprites[0].alpha, 128u);
    if (row.records == 225) {
      // The background takes index 0, so row 3 is sprite 4: one line high, with x running from 6
      // to 6 + 639 = 645.
      EXPECT_EQ(rect_bits(sprites[4].rect), rect_bits(6, 3, 645, 3));
      EXPECT_EQ(rect_bits(sprites[4].texture), rect_bits(0, 3, 639, 3));
    } else if (row.records == 641) {
      // Column 5 is sprite 6, one pixel wide, and moves in y from 0..223 to -4..219.
      EXPECT_EQ(rect_bits(sprites[6].rect), rect_bits(5, -4, 5, 219));
      EXPECT_EQ(rect_bits(sprites[6].texture), rect_bits(5, 0, 5, 223));
    }
    ram().store32(task + T::kActive, 0);
  }
  // A strip alpha above 128 is refused by the stream test.
  machine_.put_float(E::kInitialAlpha, 129.0f);
  // The constructor accepts the alpha of 129 and the refusal comes from the draw; 128, seen above,
  // is still accepted.
  const std::uint32_t task = construct(2, 0);
  EXPECT_EQ(machine_.failure_of([&] { machine_.drivers.wind_draw(ram(), task); }),
            "Unexpected wind modulation");
}

TEST_F(WindRoutinesTest, TheCleanupReleasesTheWorkArea) {
  // The cleanup has to work on a task that was never updated, and a throw from it would fail the
  // test.
  const std::uint32_t task = construct(1, 0);
  EXPECT_NO_THROW(machine_.run([&] {
    const VisualTaskPool pool = machine_.pool();
    machine_.drivers.wind_cleanup(pool, task);
  }));
}

}  // namespace
}  // namespace hq7
