// The masked feedback's generated routines through their drivers: the payload and the mask's
// place and size, the rate and the levels, the draw's stream (its mask, its page base and the
// rings' displaced copies), the depth the stream test refuses, the release, and the refusal of a
// duration that would never fill the rings.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effects/generated/generated_effect_records.h"
#include "fixtures/generated_effect_machine.h"
#include "guest/ee_float.h"
#include "guest/effect_task.h"
#include "script/effect_command_launch.h"

namespace hq7 {
namespace {

using E = MaskedFeedbackEffect;
using T = EffectTask;
using Ee = EeScalarArithmetic;
using fixtures::GeneratedEffectMachine;

using fixtures::bits;
using fixtures::rect_bits;
using Rect = fixtures::RectBits;

class MaskedFeedbackRoutinesTest : public testing::Test {
 protected:
  // The driver's call, inside the caller's transaction.
  std::uint32_t construct_call(std::int32_t duration, std::uint32_t rings, std::int32_t x = 320,
                               std::int32_t y = 224, std::int32_t radius = 16) {
    const std::uint32_t args[] = {static_cast<std::uint32_t>(duration), rings,
                                  static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                  static_cast<std::uint32_t>(radius)};
    return machine_.drivers.masked_feedback_construct(ram(), GeneratedEffectMachine::kHeap,
                                                      EffectArguments{args});
  }
  std::uint32_t construct(std::int32_t duration, std::uint32_t rings, std::int32_t x = 320,
                          std::int32_t y = 224, std::int32_t radius = 16) {
    return machine_.run([&] { return construct_call(duration, rings, x, y, radius); });
  }
  void update(std::uint32_t task) {
    machine_.run([&] { machine_.drivers.masked_feedback_update(ram(), task); });
  }
  MaskedFeedbackCapture draw(std::uint32_t task, std::uint32_t field) {
    return machine_.drivers.masked_feedback_draw(ram(), task, field);
  }
  std::uint32_t payload(std::uint32_t task) { return ram().load32(task + T::kPayload); }
  GuestRam& ram() { return machine_.ram; }

  GeneratedEffectMachine machine_;
};

TEST_F(MaskedFeedbackRoutinesTest, TheConstructorPlacesTheMaskAndFillsEightyEightRings) {
  EXPECT_EQ(E::payload_size(88), 400u);
  const std::uint32_t task = construct(0, 88, 320, 224, 1);
  EXPECT_EQ(task, GeneratedEffectMachine::task(EffectTaskPool::kFirstModeZeroSlot));
  EXPECT_EQ(ram().load32(task + T::kUpdateRoutine), E::kUpdate);
  EXPECT_EQ(ram().load32(task + T::kDrawRoutine), E::kDraw);
  EXPECT_EQ(ram().load32(task + T::kCleanupRoutine), E::kCleanup);
  EXPECT_EQ(ram().load32(task + T::kPhase), 0u);
  const std::uint32_t p = payload(task);
  EXPECT_EQ(p, GeneratedEffectMachine::kHeap + 8192);
  EXPECT_EQ(ram().load32(p + E::kRings), 88u);
  EXPECT_EQ(ram().load32(p + E::kMaskLeft), 0x439F8000u);  // 319.0
  EXPECT_EQ(ram().load32(p + E::kMaskTop), 0x435F0000u);   // 223.0
  EXPECT_EQ(ram().load32(p + E::kMaskQuadWord), bits(0.5f));
  EXPECT_EQ(ram().load32(p + E::kMaskQuadZero), 0u);
  EXPECT_EQ(ram().load32(p + E::kRadius), 1u);
  // Without a duration the rate is 0.0 and every level starts at K, the last of them at the
  // payload's 400th byte.
  EXPECT_EQ(ram().load32(p + E::kRate), 0u);
  for (std::uint32_t i = 0; i < 88; ++i)
    EXPECT_EQ(ram().load32(p + E::kLevels + 4 * i), 0x43000000u);
  const MaskedFeedbackCapture capture = draw(task, 0);
  EXPECT_EQ(bits(capture.mask_x), 0x439F8000u);
  EXPECT_EQ(bits(capture.mask_y), 0x435F0000u);
  EXPECT_EQ(bits(capture.mask_width), 0x40000000u);  // 2.0
  EXPECT_EQ(bits(capture.mask_height), 0x40000000u);
  EXPECT_EQ(capture.sprites.size(), 4u * 88);
  // The driver refuses rings outside 1 to 88 before any routine runs.
  const std::vector<std::uint8_t> before = machine_.snapshot();
  for (const std::uint32_t rings : {0u, 89u}) {
    EXPECT_EQ(machine_.failure_of([&] { construct_call(0, rings); }),
              "17F008 rings exceed reserved effect slot");
  }
  EXPECT_EQ(machine_.snapshot(), before);
}

TEST_F(MaskedFeedbackRoutinesTest, TheRingsFillOneAfterAnotherAtTheRate) {
  struct Row {
    const char* what;
    std::int32_t duration;
    std::uint32_t rings;
    float start;
    std::vector<std::vector<float>> levels;
    std::vector<bool> done;
  };
  const Row rows[] = {
      {"no duration, K = MAX", 0, 2, 128.0f, {{128, 128}}, {true}},
      {"no duration, K below MAX", 0, 1, 100.0f, {{100}, {100}}, {false, false}},
      {"D = 2n", 4, 2, 128.0f, {{64, 0}, {128, 64}, {128, 128}}, {false, false, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    GeneratedEffectMachine machine;
    machine.put_float(E::kStartLevel, row.start);
    const std::uint32_t args[] = {static_cast<std::uint32_t>(row.duration), row.rings, 320, 224, 8};
    const std::uint32_t task = machine.run([&] {
      return machine.drivers.masked_feedback_construct(machine.ram, GeneratedEffectMachine::kHeap,
                                                       EffectArguments{args});
    });
    const std::uint32_t p = machine.ram.load32(task + T::kPayload);
    if (row.duration != 0) {
      EXPECT_EQ(machine.ram.load32(p + E::kRate),
                Ee::divide(bits(row.start), Ee::divide(Ee::int_to_single(row.duration),
                                                       Ee::int_to_single(row.rings))));
    }
    for (std::size_t k = 0; k < row.levels.size(); ++k) {
      machine.run([&] { machine.drivers.masked_feedback_update(machine.ram, task); });
      for (std::uint32_t i = 0; i < row.rings; ++i) {
        EXPECT_EQ(machine.ram.load32(p + E::kLevels + 4 * i), bits(row.levels[k][i]))
            << "update " << k << " ring " << i;
      }
      EXPECT_EQ(machine.ram.load32(task + T::kDone) == 1, row.done[k]) << "update " << k;
    }
  }
}

TEST_F(MaskedFeedbackRoutinesTest, ARingThatOvershootsPassesTheRestOfTheRateOn) {
  const std::uint32_t task = construct(3, 2);
  const std::uint32_t p = payload(task);
  const std::uint32_t rate = ram().load32(p + E::kRate);
  EXPECT_EQ(rate, Ee::divide(bits(128.0f), Ee::divide(bits(3.0f), bits(2.0f))));
  update(task);
  update(task);
  // The first ring reaches MAX and is held there; the second rises by the rate less the
  // overshoot.
  const std::uint32_t overshoot = Ee::add_sub(bits(128.0f), Ee::add_sub(rate, rate, false), true);
  EXPECT_EQ(ram().load32(p + E::kLevels), bits(128.0f));
  EXPECT_EQ(ram().load32(p + E::kLevels + 4),
            Ee::add_sub(0, Ee::add_sub(rate, overshoot, false), false));
  EXPECT_EQ(ram().load32(task + T::kDone), 0u);
}

TEST_F(MaskedFeedbackRoutinesTest, EachRingDrawsFourCopiesOfThePageOfItsField) {
  const std::uint32_t one = construct(0, 1);
  for (const std::uint32_t field : {0u, 1u}) {
    // One ring: the ten set-up calls, the sprite set-up, four copies at d = 2 and the last test
    // mode (the driver accepts exactly 5n + 11 calls), every copy of the field's page (the stream
    // test takes only field x 2240 as the base).
    const MaskedFeedbackCapture capture = draw(one, field);
    ASSERT_EQ(capture.sprites.size(), 4u);
    EXPECT_EQ(rect_bits(capture.sprites[0].rect), rect_bits(2, 0, 641, 223));
    EXPECT_EQ(rect_bits(capture.sprites[3].rect), rect_bits(0, -2, 639, 221));
    EXPECT_EQ(capture.sprites[0].alpha, 128u);
    EXPECT_EQ(rect_bits(capture.sprites[0].texture), rect_bits(0, 0, 639, 223));
  }
  EXPECT_EQ(machine_.failure_of([&] { draw(one, 2); }), "Invalid masked-feedback field");

  GeneratedEffectMachine machine;
  machine.put_float(E::kHeight, 200.0f);
  machine.put_float(E::kWidth, 600.0f);
  const std::uint32_t args[] = {0, 4, 320, 224, 8};
  const std::uint32_t task = machine.run([&] {
    return machine.drivers.masked_feedback_construct(machine.ram, GeneratedEffectMachine::kHeap,
                                                     EffectArguments{args});
  });
  const MaskedFeedbackCapture capture = machine.drivers.masked_feedback_draw(machine.ram, task, 1);
  ASSERT_EQ(capture.sprites.size(), 16u);
  const auto r = [](float a, float b, float c, float d) { return rect_bits(a, b, c, d); };
  // Ring 1 (odd) copies along the diagonals at d = 2; ring 2 (even) along the axes at d = 4,
  // its far edges the texture's height and width.
  const Rect expected[] = {
      r(2, -2, 641, 221), r(2, 2, 641, 225),  r(-2, 2, 637, 225), r(-2, -2, 637, 221),
      r(4, 0, 643, 200),  r(-4, 0, 635, 200), r(0, 4, 600, 227),  r(0, -4, 600, 219),
  };
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(rect_bits(capture.sprites[4 + k].rect), expected[k]) << "copy " << k;
  }
  EXPECT_EQ(rect_bits(capture.sprites[8].texture), rect_bits(0, 0, 600, 200));
}

TEST_F(MaskedFeedbackRoutinesTest, TheStreamTestRefusesADepthOtherThanTheMasksAndAnAlphaAbove128) {
  const std::uint32_t task = construct(0, 2);
  machine_.put_float(E::kMaskDepth, 99.0f);
  EXPECT_EQ(machine_.failure_of([&] { draw(task, 0); }), "Unverified focus-mask depth");
  machine_.put_float(E::kMaskDepth, 100.0f);
  // A level of 128.9 draws with alpha 128; 129.0 is refused.
  machine_.put_float(payload(task) + E::kLevels, 128.9f);
  EXPECT_EQ(draw(task, 0).sprites[0].alpha, 128u);
  machine_.put_float(payload(task) + E::kLevels, 129.0f);
  EXPECT_EQ(machine_.failure_of([&] { draw(task, 0); }), "Unexpected focus-feedback modulation");
}

TEST_F(MaskedFeedbackRoutinesTest, TheCleanupReleasesThePayload) {
  const std::uint32_t task = construct(2, 3);
  update(task);
  EXPECT_NO_THROW(machine_.drivers.masked_feedback_cleanup(ram(), task));
}

TEST_F(MaskedFeedbackRoutinesTest, ADurationBelowZeroIsRefusedBeforeAnySandbox) {
  const std::vector<std::uint8_t> before = machine_.snapshot();
  EXPECT_EQ(machine_.failure_of([&] { construct_call(-1, 4); }), kUnsupportedEffectTimingMessage);
  EXPECT_EQ(machine_.snapshot(), before);
}

}  // namespace
}  // namespace hq7
