// The ripple's generated routines through their drivers: the strips' running tops, the countdown
// of the advances, the sine wave down the strips with its strict wrap, the eased amplitude and
// the bands of the draw.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "effects/generated/generated_effect_records.h"
#include "effects/ports/visual_trig.h"
#include "fixtures/executable_data.h"
#include "fixtures/generated_effect_machine.h"
#include "guest/ee_float.h"
#include "guest/effect_task.h"

namespace hq7 {
namespace {

using E = RippleEffect;
using T = EffectTask;
using Ee = EeScalarArithmetic;
using fixtures::GeneratedEffectMachine;

// Comparing bit patterns makes the float checks exact and tells 0.0 from -0.0.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

class RippleRoutinesTest : public testing::Test {
 protected:
  // Arguments travel as 32-bit words in the order reload, strips, amplitude. A negative reload
  // keeps its two's complement pattern, so -2 is passed as 0xFFFFFFFE.
  std::uint32_t construct(std::int32_t reload, std::uint32_t strips, std::int32_t amplitude) {
    const std::uint32_t args[] = {static_cast<std::uint32_t>(reload), strips,
                                  static_cast<std::uint32_t>(amplitude)};
    return machine_.run(
        [&] { return machine_.drivers.ripple_construct(ram(), EffectArguments{args}); });
  }
  void update(std::uint32_t task) {
    // The same trigonometry memos are passed to each update, so results remembered in one advance
    // can be met again in the next.
    machine_.run([&] { machine_.drivers.ripple_update(ram(), task, &machine_.trig_memos); });
  }
  // The task holds only the address of its payload, so reading a field takes two loads. The offset
  // is relative to the payload, not to the task.
  std::uint32_t word(std::uint32_t task, std::uint32_t offset) {
    return ram().load32(ram().load32(task + T::kPayload) + offset);
  }
  void put(std::uint32_t task, std::uint32_t offset, std::uint32_t value) {
    ram().store32(ram().load32(task + T::kPayload) + offset, value);
  }
  GuestRam& ram() { return machine_.ram; }

  GeneratedEffectMachine machine_;
};

TEST_F(RippleRoutinesTest, TheConstructorLaysTheStripsTopsAsARunningSum) {
  for (const std::uint32_t strips : {1u, 3u, 7u, 224u}) {
    SCOPED_TRACE(strips);
    GeneratedEffectMachine machine;
    const std::uint32_t args[] = {2, strips, 12};
    const std::uint32_t task = machine.run(
        [&] { return machine.drivers.ripple_construct(machine.ram, EffectArguments{args}); });
    const std::uint32_t p = machine.ram.load32(task + T::kPayload);
    EXPECT_EQ(p, kEffectSlotWorkspaces);
    EXPECT_EQ(machine.ram.load32(task + T::kDone), 1u);
    EXPECT_EQ(machine.ram.load32(p + E::kStripCount), strips);
    EXPECT_EQ(machine.ram.load32(p + E::kTargetAmplitude), bits(12.0f));
    EXPECT_EQ(machine.ram.load32(p + E::kAmplitude), 0u);
    EXPECT_EQ(machine.ram.load32(p + E::kCountdown), 2u);
    // The expected height uses the same scalar arithmetic as the routine, since host division
    // could round differently in the last bit.
    const std::uint32_t height =
        Ee::divide(bits(224.0f), Ee::int_to_single(static_cast<std::int32_t>(strips)));
    EXPECT_EQ(machine.ram.load32(p + E::kBandHeight), height);
    EXPECT_EQ(machine.ram.load32(p + E::kWidthShare),
              Ee::divide(bits(640.0f), Ee::int_to_single(static_cast<std::int32_t>(strips))));
    // Tops are built by repeated addition, so rounding accumulates. With 3 strips the height 224/3
    // is not exact, and i * height need not give the same bits as the sum.
    std::uint32_t top = 0;
    for (std::uint32_t i = 0; i < strips; ++i) {
      EXPECT_EQ(machine.ram.load32(p + E::strip(i) + E::kTop), top) << i;
      EXPECT_EQ(machine.ram.load32(p + E::strip(i) + E::kDisplacement), 0u);
      top = Ee::add_sub(top, height, false);
    }
  }
}

TEST_F(RippleRoutinesTest, TheLargestStripCountFitsItsWorkspace) {
  const std::uint32_t task = construct(1, E::kMaxStrips, 4);
  EXPECT_EQ(E::payload_size(E::kMaxStrips), 90108u);
  EXPECT_EQ(word(task, E::kStripCount), E::kMaxStrips);
  // Updating and drawing at the largest count shows that the later stages cover all the strips
  // too, not just the constructor.
  update(task);
  EXPECT_EQ(machine_.drivers.ripple_draw(ram(), task).size(), E::kMaxStrips);
  // One strip more must be refused by the constructor itself, before any update or draw.
  const std::uint32_t args[] = {1, E::kMaxStrips + 1, 4};
  EXPECT_EQ(
      machine_.failure_of([&] { machine_.drivers.ripple_construct(ram(), EffectArguments{args}); }),
      "1819D0 strips exceed reserved effect storage");
}

TEST_F(RippleRoutinesTest, TheWaveAdvancesOnEveryRthUpdate) {
  struct Row {
    std::int32_t reload;
    std::vector<bool> advances;
  };
  // A reload of 3 advances on the third and sixth updates. Reloads of 1, 0 and below all advance
  // on each update, so zero and negative values neither stall the wave nor wait for a wrap.
  const Row rows[] = {{3, {false, false, true, false, false, true}},
                      {1, {true, true, true}},
                      {0, {true, true}},
                      {-2, {true, true}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reload);
    GeneratedEffectMachine machine;
    const std::uint32_t args[] = {static_cast<std::uint32_t>(row.reload), 2, 8};
    const std::uint32_t task = machine.run(
        [&] { return machine.drivers.ripple_construct(machine.ram, EffectArguments{args}); });
    const std::uint32_t p = machine.ram.load32(task + T::kPayload);
    for (std::size_t k = 0; k < row.advances.size(); ++k) {
      // The phase serves as the sign of an advance: each one adds 0.25, and these runs are too
      // short to reach the wrap.
      const std::uint32_t phase = machine.ram.load32(p + E::kPhase);
      machine.run([&] { machine.drivers.ripple_update(machine.ram, task, &machine.trig_memos); });
      EXPECT_EQ(machine.ram.load32(p + E::kPhase) != phase, row.advances[k]) << "update " << k;
    }
  }
}

TEST_F(RippleRoutinesTest, AnAdvanceShiftsTheStripsAlongTheSineAndEasesTheAmplitude) {
  const std::uint32_t task = construct(1, 3, 8);
  // The first advance: amplitude 0.0, so every band stays, then eased by 0.25 towards 8.
  update(task);
  // The strip's own offset addresses its displacement, the first word of its record.
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(word(task, E::strip(i)), 0u);
  // Easing closes a quarter of the remaining distance: 0 + (8 - 0) / 4 = 2, then 2 + (8 - 2) / 4 =
  // 3.5.
  EXPECT_EQ(word(task, E::kAmplitude), bits(2.0f));
  EXPECT_EQ(word(task, E::kPhase), bits(0.25f));
  // The second: strip i gets 2.0 x sin(0.25 + 0.25 i); the amplitude eases on to 3.5.
  update(task);
  for (std::uint32_t i = 0; i < 3; ++i) {
    // An advance uses the phase and amplitude from before its own step, here 0.25 and 2.0, and
    // only then moves both on. The sine comes from the machine's own tables so that the product
    // can match bit for bit.
    const std::uint32_t sine = visual_sine(ram(), bits(0.25f + 0.25f * static_cast<float>(i)));
    EXPECT_EQ(word(task, E::strip(i)), Ee::multiply(bits(2.0f), sine)) << i;
  }
  EXPECT_EQ(word(task, E::kAmplitude), bits(3.5f));
  EXPECT_EQ(word(task, E::kPhase), bits(0.5f));
}

TEST_F(RippleRoutinesTest, TheSinesFollowTheTrigonometryTablesAsTheyChange) {
  const std::uint32_t task = construct(1, 3, 8);
  update(task);
  update(task);
  // The next advance asks for the sines of 0.5, 0.75 and 1.0, the first two asked for before, now
  // under another first coefficient of the sine kernel, which changes those two (1.0 takes the
  // cosine kernel).
  std::vector<std::uint32_t> before;
  for (std::uint32_t i = 0; i < 3; ++i) {
    before.push_back(visual_sine(ram(), bits(0.5f + 0.25f * static_cast<float>(i))));
  }
  // The tables change only after two advances have already asked for the sines of 0.5 and 0.75. A
  // memo that looked at the angle alone would return the old values and fail the checks below.
  machine_.put_float(VisualTrigData::kSineFirst, -0.125f);
  update(task);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::uint32_t sine = visual_sine(ram(), bits(0.5f + 0.25f * static_cast<float>(i)));
    // The sine of 1.0 does not depend on the changed coefficient, so no difference is demanded of
    // strip 2.
    if (i < 2) {
      EXPECT_NE(sine, before[i]) << i;
    }
    EXPECT_EQ(word(task, E::strip(i)), Ee::multiply(bits(3.5f), sine)) << i;
  }
}

TEST_F(RippleRoutinesTest, APhaseEqualToTheLimitIsNotWrapped) {
  // Limit 3.0 and wrap 6.0, step 0.25.
  struct Row {
    float phase;
    float next;
  };
  // 2.75 + 0.25 reaches 3.0 exactly and stays. 2.875 + 0.25 = 3.125 exceeds the limit and loses
  // 6.0, giving -2.875. The last row shows that -3.0 simply steps on. All these values are exact
  // in binary, so their bits can be compared.
  const Row rows[] = {{2.75f, 3.0f}, {2.875f, -2.875f}, {-3.0f, -2.75f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.phase);
    GeneratedEffectMachine machine;
    const std::uint32_t args[] = {1, 2, 8};
    const std::uint32_t task = machine.run(
        [&] { return machine.drivers.ripple_construct(machine.ram, EffectArguments{args}); });
    const std::uint32_t p = machine.ram.load32(task + T::kPayload);
    // The phase is planted directly, and the reload of 1 makes the single update below an advance.
    machine.ram.store32(p + E::kPhase, bits(row.phase));
    machine.run([&] { machine.drivers.ripple_update(machine.ram, task, &machine.trig_memos); });
    EXPECT_EQ(machine.ram.load32(p + E::kPhase), bits(row.next));
  }
}

TEST_F(RippleRoutinesTest, EachBandIsDrawnShiftedByItsDisplacement) {
  const std::uint32_t task = construct(1, 2, 8);
  // Displacements are written straight into the payload because the draw reads what is stored
  // there; no update has to run first.
  put(task, E::strip(0) + E::kDisplacement, bits(-3.5f));
  put(task, E::strip(1) + E::kDisplacement, bits(2.0f));
  const std::vector<RippleStrip> bands = machine_.drivers.ripple_draw(ram(), task);
  ASSERT_EQ(bands.size(), 2u);
  // Two strips are 224 / 2 = 112 rows high, with inclusive edges. The displacement moves both
  // screen edges, -3.5 and -3.5 + 639 = 635.5, while the texture rectangle stays put, so the
  // picture slides sideways unscaled.
  EXPECT_EQ(bands[0].rect, (SpriteRect{-3.5f, 0, 635.5f, 111}));
  EXPECT_EQ(bands[0].texture, (TextureRect{0, 0, 639, 111}));
  EXPECT_EQ(bands[1].rect, (SpriteRect{2, 112, 641, 223}));
  EXPECT_EQ(bands[1].texture, (TextureRect{0, 112, 639, 223}));
  // The draw consults this value on each call, so changing it after construction is enough to make
  // an otherwise valid ripple fail.
  machine_.put_float(RippleEffect::kClearHeight, 224.0f);
  EXPECT_EQ(machine_.failure_of([&] { machine_.drivers.ripple_draw(ram(), task); }),
            "expandband 0x181e20 -> 0x178a10 Unverified original ripple draw");
}

}  // namespace
}  // namespace hq7
