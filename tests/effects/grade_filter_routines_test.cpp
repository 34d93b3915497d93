// The grade filter's generated routines through their drivers: the colours moving to their
// targets over p0 updates, the clamps, the change, the quad's colours and its fixed geometry.

#include <gtest/gtest.h>

#include <array>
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

using E = GradeFilterEffect;
using T = EffectTask;
using Ee = EeScalarArithmetic;
using fixtures::GeneratedEffectMachine;

// Drives grade filter tasks through construct, update, change and draw, and checks the payload
// words and the captured quad. Six colour components each have a target, a current value and a
// step, and share one count of updates left. An update adds the steps, clamps each current value
// at its target and reports done when the count has run out; a change aims the same task at new
// targets from wherever the colours are. Draw then turns the current values into the integer
// colours of a fixed quad.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
// Converts by the EE's own rule, so that expected words match the routines bit for bit.
std::uint32_t single(std::int32_t value) { return Ee::int_to_single(value); }

// The six components in payload order: A red, green, blue, then B's.
constexpr std::array<std::uint32_t, 6> kTargets = {0, 4, 8, 36, 40, 44};

// Offsets passed to word() and put() are relative to the payload. For a component whose target is
// at kTargets[i], the current value lies 12 bytes further and the step 24, so A's red uses 0, 12
// and 24 and B's red 36, 48 and 60.
class GradeFilterRoutinesTest : public testing::Test {
 protected:
  // The parameters are p0, the number of updates, followed by the six target components as
  // integers.
  std::uint32_t construct(const std::vector<std::uint32_t>& parameters) {
    return machine_.run([&] {
      return machine_.drivers.grade_filter_construct(ram(), GeneratedEffectMachine::kHeap,
                                                     EffectArguments{parameters});
    });
  }
  void update(std::uint32_t task) {
    machine_.run([&] { machine_.drivers.grade_filter_update(ram(), task); });
  }
  // Works on the existing task, so its current colours are the starting point of the new movement.
  void change(std::uint32_t task, const std::vector<std::uint32_t>& parameters) {
    machine_.run(
        [&] { machine_.drivers.grade_filter_change(ram(), task, EffectArguments{parameters}); });
  }
  std::uint32_t word(std::uint32_t task, std::uint32_t offset) {
    return ram().load32(ram().load32(task + T::kPayload) + offset);
  }
  // Writes straight into the payload, which lets a test set up values that construction would not
  // produce.
  void put(std::uint32_t task, std::uint32_t offset, std::uint32_t value) {
    ram().store32(ram().load32(task + T::kPayload) + offset, value);
  }
  GuestRam& ram() { return machine_.ram; }

  GeneratedEffectMachine machine_;
};

TEST_F(GradeFilterRoutinesTest, ConstructionSetsTargetsCurrentValuesAndSteps) {
  // The value every component starts from when p0 is not 0; it comes from the executable's data,
  // not from the parameters.
  const std::uint32_t start = bits(fixtures::EffectRoutineValues::kGradeFilter[0]);
  struct Case {
    std::uint32_t p0;
    const char* what;
  };
  for (const Case& c : {Case{0, "shown at once"}, Case{4, "moving over four updates"}}) {
    SCOPED_TRACE(c.what);
    GeneratedEffectMachine machine;
    const std::vector<std::uint32_t> parameters = {c.p0, 10, 20, 30, 200, 250, 0};
    const std::uint32_t task = machine.run([&] {
      return machine.drivers.grade_filter_construct(machine.ram, GeneratedEffectMachine::kHeap,
                                                    EffectArguments{parameters});
    });
    const std::uint32_t payload = machine.ram.load32(task + T::kPayload);
    EXPECT_EQ(payload, EffectTaskHeap::area(GeneratedEffectMachine::kHeap,
                                            EffectTaskHeap::kGradeFilterPayloads,
                                            EffectTaskHeap::kGradeFilterPayloadSize, 0));
    EXPECT_EQ(machine.ram.load32(task + T::kChangeRoutine), E::kChange);
    EXPECT_EQ(machine.ram.load32(task + T::kPhase), 0u);
    EXPECT_EQ(machine.ram.load32(payload + E::kCount), c.p0);
    for (std::size_t i = 0; i < 6; ++i) {
      const std::uint32_t target = single(static_cast<std::int32_t>(parameters[1 + i]));
      EXPECT_EQ(machine.ram.load32(payload + kTargets[i]), target);
      const std::uint32_t current = c.p0 == 0 ? target : start;
      EXPECT_EQ(machine.ram.load32(payload + kTargets[i] + 12), current);
      // With p0 = 0 the step is the target itself, not a difference. With p0 = 4 it is (target -
      // start) / 4, subtracted and divided in EE arithmetic in that order.
      const std::uint32_t step =
          c.p0 == 0 ? target : Ee::divide(Ee::add_sub(target, start, true), single(4));
      EXPECT_EQ(machine.ram.load32(payload + kTargets[i] + 24), step);
    }
  }
}

TEST_F(GradeFilterRoutinesTest, WithP0ZeroTheFirstUpdateClampsBackAndReportsDone) {
  const std::uint32_t task = construct({0, 10, 20, 30, 40, 50, 60});
  // The first component holds 10 with a step of 10, so the update makes it 20 and the clamp brings
  // it back to 10. The count stays at 0 instead of going below it.
  update(task);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(word(task, kTargets[i] + 12), single(10 * static_cast<std::int32_t>(i + 1)));
  }
  EXPECT_EQ(word(task, E::kCount), 0u);
  EXPECT_EQ(ram().load32(task + T::kDone), 1u);
}

TEST_F(GradeFilterRoutinesTest, EachComponentIsClampedToItsTargetByTheSignOfItsStep) {
  const std::uint32_t task = construct({5, 100, 100, 100, 100, 100, 100});
  struct Row {
    const char* what;
    float current;
    float step;
    float after;
  };
  // Target 100 for every component.
  const Row rows[] = {
      {"rising past", 95.0f, 10.0f, 100.0f},     {"rising short", 80.0f, 10.0f, 90.0f},
      {"falling past", 105.0f, -10.0f, 100.0f},  {"zero step below", 60.0f, 0.0f, 100.0f},
      {"zero step above", 130.0f, 0.0f, 130.0f}, {"falling short", 130.0f, -10.0f, 120.0f}};
  // The sign of the step picks the bound. A positive step caps from above: 95 + 10 = 105 becomes
  // 100. Otherwise the target is a floor: 105 - 10 = 95 becomes 100. A zero step takes the floor
  // too, so 60 jumps to 100 while 130 stays.
  for (std::size_t i = 0; i < 6; ++i) {
    put(task, kTargets[i] + 12, bits(rows[i].current));
    put(task, kTargets[i] + 24, bits(rows[i].step));
  }
  update(task);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(word(task, kTargets[i] + 12), bits(rows[i].after));
  }
  EXPECT_EQ(word(task, E::kCount), 4u);
  EXPECT_EQ(ram().load32(task + T::kDone), 0u);
}

TEST_F(GradeFilterRoutinesTest, AChangeMovesFromTheCurrentColoursInP0UpdatesAndRearms) {
  const std::uint32_t task = construct({1, 10, 20, 30, 40, 50, 60});
  // With p0 = 1 one update is enough to reach the targets, so the change below starts from 10, 20
  // and so on up to 60.
  update(task);
  EXPECT_EQ(ram().load32(task + T::kDone), 1u);
  const std::vector<std::uint32_t> next = {3, 100, 0, 7, 1, 2, 250};
  change(task, next);
  // The change has to clear done, or the finished task would still count as finished while it
  // moves again.
  EXPECT_EQ(ram().load32(task + T::kDone), 0u);
  EXPECT_EQ(word(task, E::kCount), 3u);
  std::array<std::uint32_t, 6> current{};
  std::array<std::uint32_t, 6> steps{};
  for (std::size_t i = 0; i < 6; ++i) {
    current[i] = single(10 * static_cast<std::int32_t>(i + 1));
    const std::uint32_t target = single(static_cast<std::int32_t>(next[1 + i]));
    EXPECT_EQ(word(task, kTargets[i]), target);
    // The first component gets (100 - 10) / 3 = 30 and the fourth (1 - 40) / 3 = -13, so both
    // directions are covered.
    steps[i] = Ee::divide(Ee::add_sub(target, current[i], true), single(3));
    EXPECT_EQ(word(task, kTargets[i] + 24), steps[i]);
  }
  for (int k = 0; k < 3; ++k) {
    update(task);
    for (std::size_t i = 0; i < 6; ++i) {
      current[i] = Ee::add_sub(current[i], steps[i], false);
      const std::uint32_t target = single(static_cast<std::int32_t>(next[1 + i]));
      // The model follows the routine's clamp: a step above zero stops at the target from below,
      // any other from above. Nothing else snaps a value to its target, so rounding that falls
      // short must show in both.
      const bool rising = Ee::test(EeCondition::kLess, 0, steps[i]);
      if (rising ? Ee::test(EeCondition::kLess, target, current[i])
                 : Ee::test(EeCondition::kLess, current[i], target)) {
        current[i] = target;
      }
      EXPECT_EQ(word(task, kTargets[i] + 12), current[i]) << "update " << k << " component " << i;
    }
  }
  EXPECT_EQ(ram().load32(task + T::kDone), 1u);
  // A change with p0 = 0 jumps to its targets.
  change(task, {0, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(word(task, kTargets[5] + 12), single(10));
  EXPECT_EQ(word(task, kTargets[5] + 24), single(10));
}

TEST_F(GradeFilterRoutinesTest, TheQuadCarriesTheTruncatedColoursAndTheFixedGeometry) {
  const std::uint32_t task = construct({0, 1, 2, 3, 4, 5, 6});
  // Values are truncated toward zero and not limited to a byte: 300.7 gives 300, -2.5 gives -2 and
  // 128.9 gives 128. The fourth word of both colours is 128 and comes from none of the parameters.
  put(task, E::kCurrentA, bits(300.7f));
  put(task, E::kCurrentA + 4, bits(-2.5f));
  put(task, E::kCurrentB + 8, bits(128.9f));
  const GradeFilterCapture capture = machine_.drivers.grade_filter_draw(ram(), task);
  EXPECT_EQ(capture.colour0, (RgbaWords{300, static_cast<std::uint32_t>(-2), 3, 128}));
  EXPECT_EQ(capture.colour1, (RgbaWords{4, 5, 128, 128}));

  machine_.put_float(E::kWidth, 639.0f);
  EXPECT_EQ(machine_.failure_of([&] { machine_.drivers.grade_filter_draw(ram(), task); }),
            "Unexpected grade filter vertices or UV");
  // The width is put back first, so that the height alone causes the next refusal.
  machine_.put_float(E::kWidth, 640.0f);
  machine_.put_float(E::kHeight, 223.0f);
  EXPECT_EQ(machine_.failure_of([&] { machine_.drivers.grade_filter_draw(ram(), task); }),
            "Unexpected grade filter vertices or UV");
  machine_.put_float(E::kHeight, 224.0f);
  // The geometry is valid again, so this failure comes from the colour word, an exponent of all
  // ones that the EE arithmetic does not accept.
  put(task, E::kCurrentB, 0x7F800000);
  EXPECT_EQ(machine_.failure_of([&] { machine_.drivers.grade_filter_draw(ram(), task); }),
            "Unsupported EE scalar input");
}

}  // namespace
}  // namespace hq7
