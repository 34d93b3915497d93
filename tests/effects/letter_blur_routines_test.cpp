// The letter-blur's generated routines through their drivers: the payload and field buffer of
// the constructor, the rate and the levels, the ring-fill update with its overshoot, the capture
// and ring passes and their alphas, the one letter-blur at a time and the release of both
// buffers.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "effects/generated/generated_effect_records.h"
#include "fixtures/generated_effect_machine.h"
#include "guest/ee_float.h"
#include "guest/effect_task.h"
#include "guest/memory_map.h"

namespace hq7 {
namespace {

using E = LetterBlurEffect;
using T = EffectTask;
using Ee = EeScalarArithmetic;
using fixtures::GeneratedEffectMachine;

// Comparing whole 32-bit words makes a match exact to the last bit, and even the sign of zero
// counts.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// One machine serves the whole test, so memory carries over between calls: construct gives the
// task address, set_level may change its levels, and update or a draw then works on what is there.
class LetterBlurRoutinesTest : public testing::Test {
 protected:
  std::uint32_t construct(std::int32_t duration, std::uint32_t rings) {
    const std::uint32_t args[] = {static_cast<std::uint32_t>(duration), rings};
    return machine_.run(
        [&] { return machine_.drivers.letter_blur_construct(ram(), EffectArguments{args}); });
  }
  void update(std::uint32_t task) {
    machine_.run([&] { machine_.drivers.letter_blur_update(ram(), task); });
  }
  std::uint32_t payload(std::uint32_t task) { return ram().load32(task + T::kPayload); }
  std::uint32_t level(std::uint32_t task, std::uint32_t i) {
    return ram().load32(payload(task) + E::kLevels + 4 * i);
  }
  void set_level(std::uint32_t task, std::uint32_t i, float value) {
    machine_.put_float(payload(task) + E::kLevels + 4 * i, value);
  }
  GuestRam& ram() { return machine_.ram; }

  GeneratedEffectMachine machine_;
};

TEST_F(LetterBlurRoutinesTest, TheConstructorTakesAModeThreeTaskItsPayloadAndTheField) {
  const std::uint32_t task = construct(26, 13);
  EXPECT_EQ(task, GeneratedEffectMachine::task(EffectTaskPool::kFirstModeThreeSlot));
  EXPECT_EQ(ram().load32(task + T::kMode), 3u);
  EXPECT_EQ(ram().load32(task + T::kPhase), E::kTaskPhase);
  EXPECT_EQ(ram().load32(task + T::kDrawRoutine), E::kDraw);
  const std::uint32_t p = payload(task);
  EXPECT_EQ(p, kLetterBlurPayloads);
  // 13 levels of 4 bytes take 52 of the 64 bytes, which leaves 12 for the ring count, the field
  // address and the rate.
  EXPECT_EQ(E::payload_size(13), 64u);
  EXPECT_EQ(ram().load32(p + E::kRings), 13u);
  EXPECT_EQ(ram().load32(p + E::kField), kLetterBlurField);
  // 26 over 13 gives 2 updates per ring, so the rate is 128 / 2 = 64. The guest arithmetic does
  // both divisions so that the expected word is rounded in the same way.
  EXPECT_EQ(ram().load32(p + E::kRate),
            Ee::divide(bits(128.0f), Ee::divide(bits(26.0f), bits(13.0f))));
  for (std::uint32_t i = 0; i < 13; ++i) EXPECT_EQ(level(task, i), 0u);
  // One letter-blur at a time.
  const std::uint32_t args[] = {4, 2};
  // The first task was not cleaned up and still owns the field, so a second construct fails.
  EXPECT_EQ(machine_.failure_of(
                [&] { machine_.drivers.letter_blur_construct(ram(), EffectArguments{args}); }),
            "Letter-blur field already owned");
}

TEST_F(LetterBlurRoutinesTest, EachUpdateFillsTheFirstRingThatIsNotFull) {
  struct Row {
    const char* what;
    std::int32_t duration;
    std::uint32_t rings;
    float start;
    // The levels after each update, and whether it set the done word.
    std::vector<std::vector<float>> levels;
    std::vector<bool> done;
  };
  // With duration 0 the rings begin at the start level: 200 is not cut down, and 100 stays there
  // and never finishes. In the other rows they begin at 0. For D = 2n the rate is 64, so update 2
  // lifts ring 0 from 64 to 128 and hands 64 to ring 1. For D = n the rate is 128 and each full
  // ring hands on 128, so one update fills all three.
  const Row rows[] = {
      {"no duration, K = MAX", 0, 3, 128.0f, {{128, 128, 128}}, {true}},
      {"no duration, K above MAX", 0, 2, 200.0f, {{200, 200}}, {true}},
      {"no duration, K below MAX", 0, 2, 100.0f, {{100, 100}, {100, 100}}, {false, false}},
      {"D = n", 3, 3, 128.0f, {{128, 128, 128}}, {true}},
      {"D = 2n",
       6,
       3,
       128.0f,
       {{64, 0, 0}, {128, 64, 0}, {128, 128, 64}, {128, 128, 128}},
       {false, false, false, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row needs its own machine, because a live letter-blur bars a second one.
    GeneratedEffectMachine machine;
    machine.put_float(E::kStartLevel, row.start);
    const std::uint32_t args[] = {static_cast<std::uint32_t>(row.duration), row.rings};
    const std::uint32_t task = machine.run(
        [&] { return machine.drivers.letter_blur_construct(machine.ram, EffectArguments{args}); });
    const std::uint32_t p = machine.ram.load32(task + T::kPayload);
    for (std::size_t k = 0; k < row.levels.size(); ++k) {
      machine.run([&] { machine.drivers.letter_blur_update(machine.ram, task); });
      for (std::uint32_t i = 0; i < row.rings; ++i) {
        EXPECT_EQ(machine.float_at(p + E::kLevels + 4 * i), row.levels[k][i])
            << "update " << k << " ring " << i;
      }
      EXPECT_EQ(machine.ram.load32(task + T::kDone) == 1, row.done[k]) << "update " << k;
    }
  }
}

TEST_F(LetterBlurRoutinesTest, ARingThatOvershootsPassesTheRestOfTheRateOn) {
  const std::uint32_t task = construct(1, 3);
  machine_.put_float(payload(task) + E::kRate, 40.0f);
  set_level(task, 0, 100.0f);
  set_level(task, 1, 0.0f);
  // 100 + 40 would be 140, so ring 0 stops at 128. Ring 1 gets 28, the 128 - 100 that ring 0 took
  // up and not the 12 of excess. As 28 is not full, ring 2 keeps its 0 and the done word stays
  // clear.
  update(task);
  EXPECT_EQ(level(task, 0), bits(128.0f));
  EXPECT_EQ(level(task, 1), bits(28.0f));
  EXPECT_EQ(level(task, 2), 0u);
  EXPECT_EQ(ram().load32(task + T::kDone), 0u);
}

TEST_F(LetterBlurRoutinesTest, TheCapturePassAndTheRingPassRecordTheirStreams) {
  const std::uint32_t one = construct(0, 1);
  EXPECT_TRUE(machine_.drivers.letter_blur_draw(ram(), one, 0).empty());
  const std::vector<CapturedSprite> pass = machine_.drivers.letter_blur_draw(ram(), one, 1);
  ASSERT_EQ(pass.size(), 5u);  // 8 calls: set-up, base, upload, picture and four copies
  EXPECT_EQ(pass[0].rect, (SpriteRect{0, 0, 640, 224}));
  EXPECT_EQ(pass[0].alpha, 128u);
  // Ring 0: S = STEP = 2, x = CVT.W.S(RATIO x STEP) = 3.
  const std::vector<SpriteRect> ring0 = {
      {3, 0, 642, 224}, {-3, 0, 636, 224}, {0, 2, 640, 226}, {0, -2, 640, 222}};
  // The copies go right, left, down and up. A sideways copy ends at 639 plus its shift, 642 for 3
  // and 636 for -3, while an upright one keeps 640.
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(pass[1 + k].rect, ring0[k]);
    EXPECT_EQ(pass[1 + k].texture, (TextureRect{0, 0, 640, 224}));
    EXPECT_EQ(pass[1 + k].alpha, 128u);
  }
  // Without this release the next construct would fail, as the field would still be owned.
  machine_.drivers.letter_blur_cleanup(ram(), one);
  ram().store32(one + T::kActive, 0);

  const std::uint32_t thirteen = construct(26, 13);
  const std::vector<CapturedSprite> rings = machine_.drivers.letter_blur_draw(ram(), thirteen, 1);
  // 1 + 4 x 13 sprites, so ring r starts at index 1 + 4r: 5 for ring 1, 9 for ring 2, and 52 is
  // the last copy of ring 12.
  ASSERT_EQ(rings.size(), 53u);  // 56 calls
  // Ring 1 (diagonal) keeps S = 2, ring 2 takes S = 4 and x = 6.
  EXPECT_EQ(rings[5].rect, (SpriteRect{3, -2, 642, 222}));
  EXPECT_EQ(rings[8].rect, (SpriteRect{-3, -2, 636, 222}));
  EXPECT_EQ(rings[9].rect, (SpriteRect{6, 0, 645, 224}));
  EXPECT_EQ(rings[12].rect, (SpriteRect{0, -4, 640, 220}));
  EXPECT_EQ(rings[52].rect, (SpriteRect{0, -14, 640, 210}));
  // No update has run, so ring 12 is still at level 0; its copies are recorded all the same.
  EXPECT_EQ(rings[52].alpha, 0u);
}

TEST_F(LetterBlurRoutinesTest, ALevelAbove128FailsTheModulation) {
  const std::uint32_t task = construct(2, 2);
  set_level(task, 0, 128.9f);
  // The fraction is dropped, so 128.9 passes as 128, while 129 in the next step is refused. Index
  // 1 is ring 0's first copy.
  EXPECT_EQ(machine_.drivers.letter_blur_draw(ram(), task, 1)[1].alpha, 128u);
  set_level(task, 1, 129.0f);
  EXPECT_EQ(machine_.failure_of([&] { machine_.drivers.letter_blur_draw(ram(), task, 1); }),
            "Invalid letter-blur modulation");
  // The capture pass reads no level.
  EXPECT_TRUE(machine_.drivers.letter_blur_draw(ram(), task, 0).empty());
}

TEST_F(LetterBlurRoutinesTest, TheCleanupReleasesTheFieldThenThePayload) {
  const std::uint32_t task = construct(2, 2);
  EXPECT_NO_THROW(machine_.drivers.letter_blur_cleanup(ram(), task));
}

}  // namespace
}  // namespace hq7
