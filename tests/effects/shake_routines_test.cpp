// The shake's generated routines through their drivers, with planted random draws: the offset
// split of the amplitude and its signs, the hold, the last change, the two sprites.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effects/generated/generated_effect_records.h"
#include "fixtures/generated_effect_machine.h"
#include "fixtures/guest_random_data.h"
#include "guest/effect_task.h"

namespace hq7 {
namespace {

using E = ShakeEffect;
using T = EffectTask;
using fixtures::GeneratedEffectMachine;

// Draws of the random float (scale 2^-32): 0.39 of the range, and words above and below the sign
// threshold 0.5 (one loop unit each for the words with bit 31 set).
constexpr std::uint32_t kRange39 = 1675037245;  // 0.39 x 2^32
constexpr std::uint32_t kKeep = 0x90000000;
constexpr std::uint32_t kNegate = 0x10000000;

class ShakeRoutinesTest : public testing::Test {
 protected:
  std::uint32_t construct(std::uint32_t hold, std::uint32_t changes, std::uint32_t amplitude) {
    const std::uint32_t args[] = {hold, changes, amplitude};
    return machine_.run([&] {
      return machine_.drivers.shake_construct(ram(), GeneratedEffectMachine::kHeap,
                                              EffectArguments{args});
    });
  }
  void update(std::uint32_t task, const std::vector<std::uint32_t>& draws = {}) {
    fixtures::plant_random_words(ram(), draws);
    machine_.run([&] { machine_.drivers.shake_update(ram(), task, &machine_.services); });
  }
  std::int32_t word(std::uint32_t task, std::uint32_t offset) {
    return static_cast<std::int32_t>(ram().load32(ram().load32(task + T::kPayload) + offset));
  }
  GuestRam& ram() { return machine_.ram; }

  GeneratedEffectMachine machine_;
};

TEST_F(ShakeRoutinesTest, AnOffsetSplitsTheAmplitudeAndEachHalfMayBeNegated) {
  struct Row {
    std::uint32_t first_sign;
    std::uint32_t second_sign;
    std::int32_t x;
    std::int32_t y;
  };
  const Row rows[] = {{kKeep, kKeep, 3, 7},
                      {kNegate, kKeep, -3, 7},
                      {kKeep, kNegate, 3, -7},
                      {kNegate, kNegate, -3, -7}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.x * 10 + row.y);
    GeneratedEffectMachine machine;
    const std::uint32_t args[] = {0, 5, 10};
    const std::uint32_t task = machine.run([&] {
      return machine.drivers.shake_construct(machine.ram, GeneratedEffectMachine::kHeap,
                                             EffectArguments{args});
    });
    fixtures::plant_random_words(
        machine.ram, std::vector<std::uint32_t>{kRange39, row.first_sign, row.second_sign});
    machine.run([&] { machine.drivers.shake_update(machine.ram, task, &machine.services); });
    const std::uint32_t payload = machine.ram.load32(task + T::kPayload);
    EXPECT_EQ(static_cast<std::int32_t>(machine.ram.load32(payload + E::kX)), row.x);
    EXPECT_EQ(static_cast<std::int32_t>(machine.ram.load32(payload + E::kY)), row.y);
    EXPECT_EQ(machine.ram.load32(payload + E::kChanges), 4u);
  }
}

TEST_F(ShakeRoutinesTest, AnOffsetHoldsForTheHoldIntervalAndTheLastChangeEndsTheShake) {
  const std::uint32_t task = construct(2, 2, 10);
  EXPECT_EQ(ram().load32(task + T::kUpdateRoutine), E::kUpdate);
  EXPECT_EQ(ram().load32(task + T::kDone), 0u);
  update(task, {kRange39, kKeep, kKeep});
  EXPECT_EQ(word(task, E::kX), 3);
  EXPECT_EQ(word(task, E::kHoldCounter), 2);
  // Two updates only count down; the offset stays.
  update(task);
  update(task);
  EXPECT_EQ(word(task, E::kHoldCounter), 0);
  EXPECT_EQ(word(task, E::kX), 3);
  EXPECT_EQ(word(task, E::kChanges), 1);
  // The next offset is the last change: the same update reports done.
  update(task, {0x40000000, kKeep, kNegate});
  EXPECT_EQ(word(task, E::kPreviousX), 3);
  EXPECT_EQ(word(task, E::kPreviousY), 7);
  EXPECT_EQ(word(task, E::kX), 2);
  EXPECT_EQ(word(task, E::kY), -8);
  EXPECT_EQ(word(task, E::kChanges), 0);
  EXPECT_EQ(ram().load32(task + T::kDone), 1u);
  // Once the changes are used up, an update changes nothing and the draw draws nothing.
  update(task);
  EXPECT_EQ(word(task, E::kX), 2);
  EXPECT_FALSE(machine_.drivers.shake_draw(ram(), task).drawn);
}

TEST_F(ShakeRoutinesTest, OneChangeOrNoneIsDoneAtOnce) {
  const std::uint32_t one = construct(0, 1, 10);
  EXPECT_EQ(ram().load32(one + T::kDone), 0u);
  update(one, {kRange39, kKeep, kKeep});
  EXPECT_EQ(ram().load32(one + T::kDone), 1u);
  EXPECT_EQ(word(one, E::kChanges), 0);

  const std::uint32_t none = construct(0, 0, 10);
  EXPECT_EQ(ram().load32(none + T::kDone), 1u);
  EXPECT_FALSE(machine_.drivers.shake_draw(ram(), none).drawn);
  // A negative count is done from the start, yet keeps changing the offset.
  const std::uint32_t endless = construct(0, static_cast<std::uint32_t>(-1), 10);
  EXPECT_EQ(ram().load32(endless + T::kDone), 1u);
  update(endless, {kRange39, kKeep, kKeep});
  EXPECT_EQ(word(endless, E::kX), 3);
  EXPECT_EQ(word(endless, E::kChanges), -1);
}

TEST_F(ShakeRoutinesTest, TheDrawShowsTheOffsetAndTheTrailOfThePreviousOne) {
  const std::uint32_t task = construct(0, 5, 10);
  update(task, {kRange39, kNegate, kKeep});
  update(task, {0x40000000, kKeep, kNegate});
  const ShakeCapture capture = machine_.drivers.shake_draw(ram(), task);
  EXPECT_TRUE(capture.drawn);
  EXPECT_EQ(capture.sprites[0].rect, (SpriteRect{2.0f, -8.0f, 640.0f, 224.0f}));
  EXPECT_EQ(capture.sprites[0].texture, (TextureRect{0.0f, 0.0f, 637.0f, 231.0f}));
  EXPECT_EQ(capture.sprites[1].rect, (SpriteRect{-3.0f, 7.0f, 640.0f, 224.0f}));
  EXPECT_EQ(capture.sprites[1].texture, (TextureRect{0.0f, 0.0f, 642.0f, 216.0f}));
}

}  // namespace
}  // namespace hq7
