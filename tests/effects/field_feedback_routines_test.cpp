// The field feedback's generated routines through their drivers: the fade split over the rings,
// the outermost ring fading first, a ring that reaches exactly 0.0 against one that goes below,
// the four copies of each ring and the modulation test.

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

using E = FieldFeedbackEffect;
using T = EffectTask;
using Ee = EeScalarArithmetic;
using fixtures::GeneratedEffectMachine;

// Runs field feedback tasks through construct, update and draw, and checks the words they leave in
// guest memory and the sprites they return. Construction fills a payload with the live ring count,
// a fade step and one opacity per ring. An update takes the step off the outermost live ring and
// lowers the live count when that ring is spent, until no ring is left and the task reports done.
// Levels and steps that need arithmetic are worked out with EeScalarArithmetic and compared as bit
// patterns, because the EE does not round as the host does.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

class FieldFeedbackRoutinesTest : public testing::Test {
 protected:
  // The duration is signed but travels as a word, so -1 arrives as 0xFFFFFFFF. Returns the task's
  // guest address, which the other helpers take.
  std::uint32_t construct(std::int32_t duration, std::uint32_t rings) {
    const std::uint32_t args[] = {static_cast<std::uint32_t>(duration), rings};
    return machine_.run([&] {
      return machine_.drivers.field_feedback_construct(ram(), GeneratedEffectMachine::kHeap,
                                                       EffectArguments{args});
    });
  }
  void update(std::uint32_t task) {
    machine_.run([&] { machine_.drivers.field_feedback_update(ram(), task); });
  }
  std::uint32_t payload(std::uint32_t task) { return ram().load32(task + T::kPayload); }
  // Opacities are consecutive 4-byte singles, with the outermost ring at the highest index.
  std::uint32_t ring(std::uint32_t task, std::uint32_t i) {
    return ram().load32(payload(task) + E::kOpacities + 4 * i);
  }
  GuestRam& ram() { return machine_.ram; }

  GeneratedEffectMachine machine_;
};

TEST_F(FieldFeedbackRoutinesTest, TheConstructorSplitsTheFadeOverTheRings) {
  const std::uint32_t full = bits(128.0f);
  struct Row {
    std::int32_t duration;
    std::uint32_t rings;
    std::uint32_t step;
  };
  // The step is 128 / (duration / rings): 10 and 1 give 12.8, 8 and 4 give 128 / 2 = 64. A
  // duration of 0 counts as 1, so 2 rings give 128 / 0.5 = 256. A duration of -1 gives a step of
  // 0, with which the rings keep their opacity.
  const Row rows[] = {
      {10, 1, Ee::divide(full, Ee::divide(bits(10.0f), bits(1.0f)))},
      {8, 4, Ee::divide(full, Ee::divide(bits(8.0f), bits(4.0f)))},
      {0, 2, Ee::divide(full, Ee::divide(bits(1.0f), bits(2.0f)))},
      {-1, 98, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.duration);
    // A new machine for each row keeps its task in large payload area 0, the address expected
    // below.
    GeneratedEffectMachine machine;
    const std::uint32_t args[] = {static_cast<std::uint32_t>(row.duration), row.rings};
    const std::uint32_t task = machine.run([&] {
      return machine.drivers.field_feedback_construct(machine.ram, GeneratedEffectMachine::kHeap,
                                                      EffectArguments{args});
    });
    const std::uint32_t p = machine.ram.load32(task + T::kPayload);
    EXPECT_EQ(p, EffectTaskHeap::area(GeneratedEffectMachine::kHeap, EffectTaskHeap::kLargePayloads,
                                      EffectTaskHeap::kLargePayloadSize, 0));
    EXPECT_EQ(machine.ram.load32(p + E::kLiveRings), row.rings);
    EXPECT_EQ(machine.ram.load32(p + E::kFadeStep), row.step);
    EXPECT_EQ(machine.ram.load32(p + E::kOpacities + 4 * (row.rings - 1)), full);
  }
}

TEST_F(FieldFeedbackRoutinesTest, OneRingFadesOverTheDurationAndEndsInTheSameUpdate) {
  const std::uint32_t task = construct(10, 1);
  const std::uint32_t step = ram().load32(payload(task) + E::kFadeStep);
  std::uint32_t level = bits(128.0f);
  int updates = 0;
  while (ram().load32(task + T::kDone) == 0) {
    update(task);
    ++updates;
    level = Ee::add_sub(level, step, true);
    // The last update is left out of the comparison: the ring must then hold 0.0, whatever
    // rounding remainder the model's level has.
    if (ram().load32(task + T::kDone) == 0) {
      EXPECT_EQ(ring(task, 0), level);
    }
    // Ends the loop if the task never reports done.
    ASSERT_LE(updates, 11);
  }
  EXPECT_EQ(updates, 10);
  EXPECT_EQ(ring(task, 0), 0u);
  EXPECT_EQ(ram().load32(payload(task) + E::kLiveRings), 0u);
  // Further updates report done again at once.
  ram().store32(task + T::kDone, 0);
  // Done was cleared by hand and no ring is live, so the update has to set it again without fading
  // anything.
  update(task);
  EXPECT_EQ(ram().load32(task + T::kDone), 1u);
}

TEST_F(FieldFeedbackRoutinesTest, ExactlyZeroStopsTheUpdateWhileBelowZeroFadesTheNextRing) {
  // Two rings of 128 with a step of 128: the outer ring reaches 0.0 exactly.
  const std::uint32_t task = construct(2, 2);
  // 128 - 128 is exactly 0.0, which retires ring 1 and ends the update, so ring 0 still has its
  // full 128.
  update(task);
  EXPECT_EQ(ring(task, 1), 0u);
  EXPECT_EQ(ring(task, 0), bits(128.0f));
  EXPECT_EQ(ram().load32(payload(task) + E::kLiveRings), 1u);
  EXPECT_EQ(ram().load32(task + T::kDone), 0u);
  update(task);
  EXPECT_EQ(ram().load32(payload(task) + E::kLiveRings), 0u);
  EXPECT_EQ(ram().load32(task + T::kDone), 1u);

  // With a step of 130 the outer ring goes below 0, is set to 0.0, and the next one fades in the
  // same update.
  const std::uint32_t below = construct(2, 3);
  // Replaces the constructed step of about 192. In each ring 128 - 130 = -2 is below zero, so all
  // three go in one update. Each ring loses the whole 130; if only the 2 left over were passed on,
  // ring 1 would stay at 126.
  ram().store32(payload(below) + E::kFadeStep, bits(130.0f));
  update(below);
  EXPECT_EQ(ring(below, 2), 0u);
  EXPECT_EQ(ring(below, 1), 0u);
  EXPECT_EQ(ring(below, 0), 0u);
  EXPECT_EQ(ram().load32(payload(below) + E::kLiveRings), 0u);
  EXPECT_EQ(ram().load32(below + T::kDone), 1u);
}

TEST_F(FieldFeedbackRoutinesTest, EachRingDrawsFourCopiesDisplacedAlongTheAxesOrTheDiagonals) {
  const std::uint32_t task = construct(-1, 4);
  // Only ring 1, sprites 4 to 7, gets 64.9. Its alpha must be 64, since the opacity is truncated
  // and not rounded to 65.
  ram().store32(payload(task) + E::kOpacities + 4, bits(64.9f));
  for (const std::uint32_t page : {0u, 1u}) {
    const std::vector<CapturedSprite> sprites =
        machine_.drivers.field_feedback_draw(ram(), task, page);
    ASSERT_EQ(sprites.size(), 16u);
    // Rings 0 and 1 are displaced by 2, rings 2 and 3 by 4; even rings move along the axes and odd
    // ones along the diagonals. The first entry is the field {0, 0, 639, 223} moved right by 2.
    const std::vector<SpriteRect> expected = {
        {2, 0, 641, 223},  {-2, 0, 637, 223}, {0, 2, 639, 225},  {0, -2, 639, 221},
        {2, -2, 641, 221}, {2, 2, 641, 225},  {-2, 2, 637, 225}, {-2, -2, 637, 221},
        {4, 0, 643, 223},  {-4, 0, 635, 223}, {0, 4, 639, 227},  {0, -4, 639, 219},
        {4, -4, 643, 219}, {4, 4, 643, 227},  {-4, 4, 635, 227}, {-4, -4, 635, 219}};
    for (std::size_t i = 0; i < sprites.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(sprites[i].rect, expected[i]);
      EXPECT_EQ(sprites[i].texture, (TextureRect{0, 0, 639, 223}));
      EXPECT_EQ(sprites[i].alpha, i / 4 == 1 ? 64u : 128u);
    }
  }
  // No live ring: only the page query and the set-up.
  ram().store32(payload(task) + E::kLiveRings, 0);
  EXPECT_TRUE(machine_.drivers.field_feedback_draw(ram(), task, 0).empty());
}

TEST_F(FieldFeedbackRoutinesTest, AnOpacityAbove128FailsTheModulation) {
  const std::uint32_t task = construct(-1, 2);
  // The full 128 of ring 0 is still accepted, so 129 in ring 1 is the first value past the upper
  // bound; -1 below tests the lower one.
  ram().store32(payload(task) + E::kOpacities + 4, bits(129.0f));
  EXPECT_EQ(machine_.failure_of([&] { machine_.drivers.field_feedback_draw(ram(), task, 0); }),
            "Unexpected feedback modulation");
  ram().store32(payload(task) + E::kOpacities + 4, bits(-1.0f));
  EXPECT_EQ(machine_.failure_of([&] { machine_.drivers.field_feedback_draw(ram(), task, 1); }),
            "Unexpected feedback modulation");
}

TEST_F(FieldFeedbackRoutinesTest, NinetyEightRingsStayInsideTheLoopBudget) {
  const std::uint32_t task = construct(-1, 98);
  EXPECT_EQ(machine_.drivers.field_feedback_draw(ram(), task, 0).size(), 392u);
  // A step of 1000 takes every ring below zero, so this single update has to loop through all 98
  // rings.
  ram().store32(payload(task) + E::kFadeStep, bits(1000.0f));
  update(task);
  EXPECT_EQ(ram().load32(task + T::kDone), 1u);
}

}  // namespace
}  // namespace hq7
