#include "effects/ports/visual_trig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/generated/generated_effect_records.h"
#include "fixtures/executable_data.h"
#include "fixtures/guest_machine.h"
#include "guest/ee_float.h"
#include "guest/native_access_budget.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using R = VisualTrigRoutine;

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
float single(std::uint32_t value) { return std::bit_cast<float>(value); }

class VisualTrigTest : public testing::Test {
 protected:
  VisualTrigTest() { fixtures::effect_executable_data().place(ram_); }

  float sine(float x) { return single(visual_sine(ram_, bits(x))); }
  float tangent(float x) { return single(visual_tangent(ram_, bits(x))); }
  // The loop budget a run leaves.
  std::int32_t budget_after(std::uint32_t entry, std::uint32_t phase) {
    VisualTrig trig(ram_);
    trig.run(visual_trig_routine(entry), entry, phase);
    return trig.loop_budget();
  }

  GuestRam ram_;
};

TEST_F(VisualTrigTest, ThePhaseMayReachTheSingleNearestToPiAndNoFurther) {
  for (const std::uint32_t sign : {0u, 0x80000000u}) {
    EXPECT_EQ(message_of([&] { visual_sine(ram_, 0x40490FDB | sign); }), "");
    EXPECT_EQ(message_of([&] { visual_tangent(ram_, 0x40490FDB | sign); }), "");
    EXPECT_EQ(message_of([&] { visual_sine(ram_, 0x40490FDC | sign); }), kTrigDomainMessage);
  }
  for (const std::uint32_t pattern : {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7F7FFFFFu}) {
    EXPECT_EQ(message_of([&] { visual_tangent(ram_, pattern); }), kTrigDomainMessage);
  }
}

TEST_F(VisualTrigTest, SignedZerosComeBackAndADenormalIsRefusedInTheKernel) {
  EXPECT_EQ(visual_sine(ram_, 0), 0u);
  EXPECT_EQ(visual_sine(ram_, 0x80000000), 0x80000000u);
  EXPECT_EQ(visual_tangent(ram_, 0), 0u);
  EXPECT_EQ(visual_tangent(ram_, 0x80000000), 0x80000000u);
  EXPECT_EQ(message_of([&] { visual_sine(ram_, 0x00000001); }), "Unsupported EE scalar input");
  EXPECT_EQ(message_of([&] { visual_tangent(ram_, 0x80400000); }), "Unsupported EE scalar input");
}

TEST_F(VisualTrigTest, TheResultsFollowTheSineAndTangentClosely) {
  for (int i = -314; i <= 314; i += 3) {
    const float x = static_cast<float>(i) / 100.0f;
    EXPECT_NEAR(sine(x), std::sin(x), 2e-7) << x;
    if (std::fabs(std::cos(x)) > 0.05) {
      EXPECT_NEAR(tangent(x), std::tan(x),
                  4e-6 * std::max(1.0, std::fabs(std::tan(static_cast<double>(x)))))
          << x;
    }
  }
  // Near pi/2 the reduction takes its three-part path.
  const float near_half_pi = single(0x3FC90FD5);
  EXPECT_NEAR(sine(near_half_pi), 1.0f, 1e-7);
  EXPECT_NEAR(tangent(near_half_pi), std::tan(near_half_pi), 0.01 * std::tan(near_half_pi));
  // Two runs of one phase give the same bits.
  EXPECT_EQ(visual_sine(ram_, bits(2.5f)), visual_sine(ram_, bits(2.5f)));
}

TEST_F(VisualTrigTest, TheReducedPathsTakeOneBackwardJump) {
  EXPECT_EQ(budget_after(R::kSine, 0x3F490FD8), VisualTrig::kLoopBudget);
  EXPECT_EQ(budget_after(R::kSine, 0x3F490FD9), VisualTrig::kLoopBudget - 1);
  EXPECT_EQ(budget_after(R::kTangent, 0x3F490FDA), VisualTrig::kLoopBudget);
  EXPECT_EQ(budget_after(R::kTangent, 0x3F490FDB), VisualTrig::kLoopBudget - 1);
  // Below pi/4 the sine is its kernel's without a tail.
  VisualTrig kernel(ram_);
  EXPECT_EQ(visual_sine(ram_, 0x3F490FD8),
            kernel.run(visual_trig_routine(R::kSineKernel), R::kSineKernel, 0x3F490FD8));
}

TEST_F(VisualTrigTest, OneRecordServesManyRunsAsFreshRecordsDo) {
  // Phases for every path: unreduced, each quadrant of the short reduction, the long one with its
  // table test near pi/2, both signs, a zero and the tangent's fold; a failed run among them.
  const std::uint32_t phases[] = {0x3F490FD8, 0x3F490FD9, 0x3FC90FD5, 0x401A0000, 0x40400000,
                                  0x40490FDB, 0xBF000000, 0xC0200000, 0xC0490FDB, 0x80000000,
                                  0x3F2CA140, 0xBF600000, 0x3E000000, 0x00000001, 0x3F800000};
  VisualTrig record(ram_);
  for (const bool tangent : {false, true, false}) {
    for (const std::uint32_t phase : phases) {
      SCOPED_TRACE(testing::Message() << std::hex << phase << (tangent ? " tangent" : " sine"));
      const std::string fresh = message_of([&] { visual_trig(ram_, phase, tangent); });
      EXPECT_EQ(message_of([&] { visual_trig(record, phase, tangent); }), fresh);
      if (fresh.empty()) {
        EXPECT_EQ(visual_trig(record, phase, tangent), visual_trig(ram_, phase, tangent));
      }
    }
  }
}

std::uint8_t unbalanced(CallerToken, GuestContext& context, VisualTrig&) {
  context.set_w(kSp, context.w(kSp) - 16);
  context.pc = context.w(kRa);
  return 0;
}

TEST_F(VisualTrigTest, EachRuleOfThePortRefusesByItsMessage) {
  VisualTrig trig(ram_);
  EXPECT_EQ(message_of([&] { trig.run(unbalanced, R::kSine, 0); }), kTrigReturnMessage);
  EXPECT_EQ(trig.read(VisualTrig::kStackBase + 504, 8), 0u);
  EXPECT_EQ(message_of([&] { trig.read(VisualTrig::kStackBase + 505, 8); }),
            "Undeclared original trig read 0x700011f9");
  EXPECT_EQ(trig.read(0x234D8C, 4), bits(1.0f));
  EXPECT_EQ(message_of([&] { trig.read(0x2350FE, 4); }), "Undeclared original trig read 0x2350fe");
  trig.write(VisualTrig::kStackBase + 508, 1, 4);
  EXPECT_EQ(message_of([&] { trig.write(VisualTrig::kStackBase + 505, 1, 8); }), kTrigWriteMessage);
  EXPECT_EQ(message_of([&] { trig.write(0x234D8C, 1, 4); }), kTrigWriteMessage);

  GuestContext context;
  context.pc = R::kAbsolute;
  context.delay_slot = 1;
  EXPECT_EQ(
      message_of([&] { trig.transfer(nullptr, context, R::kAbsolute, 0x1F0860, 0x1F0868, 0); }),
      kTrigDelaySlotMessage);
  context.delay_slot = 0;
  EXPECT_EQ(message_of([&] { trig.transfer(nullptr, context, R::kAbsolute, 0x1F0860, 0, 2); }),
            kTrigIndirectMessage);
  context.pc = 0x1F3E00;
  EXPECT_EQ(message_of([&] { trig.transfer(nullptr, context, 0x1F3E00, 0x1F2AC0, 0x1F2AC8, 0); }),
            "Unrecovered visual trig edge 0x1f2ac0 -> 0x1f3e00");
  context.pc = R::kAbsolute;
  context.set_w(kRa, 0x1F0870);
  EXPECT_EQ(
      message_of([&] { trig.transfer(nullptr, context, R::kAbsolute, 0x1F0860, 0x1F0868, 0); }),
      kTrigLinkMessage);
  // A served call runs the routine and continues; a tail jump returns at once.
  context.set_w(kRa, 0x1F0868);
  context.fpr[12] = bits(-2.0f);
  EXPECT_TRUE(trig.transfer(nullptr, context, R::kAbsolute, 0x1F0860, 0x1F0868, 0));
  EXPECT_EQ(single(context.fpr[0]), 2.0f);
  context.pc = R::kAbsolute;
  EXPECT_FALSE(trig.transfer(nullptr, context, R::kAbsolute, 0x1F0860, 0, 1));

  for (int i = 0; i < VisualTrig::kLoopBudget; ++i) trig.charge_loop();
  EXPECT_EQ(message_of([&] { trig.charge_loop(); }), kTrigLoopsMessage);
}

// The memo against the port: every result it serves, held or run, is the port's result under
// the tables in guest memory, it charges the bounds checks the port's run charges, and it keeps
// no failure.
class VisualTrigMemoTest : public VisualTrigTest {
 protected:
  // The bounds checks that fn charges to an open budget.
  template <typename Fn>
  std::uint64_t checks_of(Fn&& fn) {
    const NativeAccessBudget budget(ram_, 1u << 20);
    fn();
    return (1u << 20) - ram_.budget_remaining();
  }
};

TEST_F(VisualTrigMemoTest, ServesThePortsResultOverADenseSampleOfTheDomain) {
  // The zeros and every 53,800th pattern of each sign from the least normal single up to the
  // single nearest to pi: 39,786 phases, more than the memo holds at once, so it forgets and
  // fills again on the way.
  std::vector<std::uint32_t> phases = {0, 0x80000000};
  for (std::uint32_t magnitude = 0x00800000; magnitude <= 0x40490FDB; magnitude += 53800) {
    phases.push_back(magnitude);
    phases.push_back(magnitude | 0x80000000);
  }
  for (const bool tangent : {false, true}) {
    SCOPED_TRACE(tangent ? "tangent" : "sine");
    std::vector<std::uint32_t> expected;
    for (const std::uint32_t phase : phases) expected.push_back(visual_trig(ram_, phase, tangent));
    VisualTrigMemo memo(tangent);
    memo.open(ram_);
    VisualTrig record(ram_);
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t i = 0; i < phases.size(); ++i) {
        ASSERT_EQ(memo.run(record, phases[i]), expected[i]) << std::hex << phases[i];
        ASSERT_EQ(memo.run(record, phases[i]), expected[i]) << std::hex << phases[i];
      }
      EXPECT_LE(memo.held(), VisualTrigMemo::kMostHeld);
    }
  }
}

TEST_F(VisualTrigMemoTest, ServesTheRipplesPhasesAsTheAdvancesAskForThem) {
  // The phases of the largest ripple from 0.0, stepped and wrapped by the game's constants as the
  // update does; each advance asks for the phases of the one before moved on by one strip.
  using E = RippleEffect;
  const std::uint32_t step = ram_.load32(E::kPhaseStep);
  const std::uint32_t limit = ram_.load32(E::kPhaseLimit);
  const std::uint32_t wrap = ram_.load32(E::kPhaseWrap);
  constexpr std::uint32_t kAdvances = 3;
  std::vector<std::uint32_t> orbit = {0};
  while (orbit.size() < E::kMaxStrips + kAdvances) {
    std::uint32_t next = EeScalarArithmetic::add_sub(orbit.back(), step, false);
    if (EeScalarArithmetic::test(EeCondition::kLess, limit, next)) {
      next = EeScalarArithmetic::add_sub(next, wrap, true);
    }
    orbit.push_back(next);
  }
  std::vector<std::uint32_t> expected;
  for (const std::uint32_t phase : orbit) expected.push_back(visual_sine(ram_, phase));
  VisualTrigMemo memo(false);
  for (std::uint32_t advance = 0; advance < kAdvances; ++advance) {
    VisualTrig record(ram_);
    memo.open(ram_);
    for (std::uint32_t i = 0; i < E::kMaxStrips; ++i) {
      ASSERT_EQ(memo.run(record, orbit[advance + i]), expected[advance + i]) << advance << " " << i;
    }
  }
}

TEST_F(VisualTrigMemoTest, AHeldResultChargesTheChecksOfItsRun) {
  VisualTrigMemo memo(true);
  memo.open(ram_);
  VisualTrig record(ram_);
  for (const std::uint32_t phase : {0x3E000000u, 0x3F800000u, 0xC0490FDBu, 0x3FC90FD5u}) {
    SCOPED_TRACE(testing::Message() << std::hex << phase);
    const std::uint64_t port = checks_of([&] { visual_tangent(ram_, phase); });
    EXPECT_GT(port, 0u);
    EXPECT_EQ(checks_of([&] { memo.run(record, phase); }), port);
    EXPECT_EQ(checks_of([&] { memo.run(record, phase); }), port);
    // A budget one check short fails the held result as it fails the run, and leaves none.
    for (const bool held : {false, true}) {
      std::string message;
      {
        const NativeAccessBudget budget(ram_, port - 1);
        message = message_of([&] {
          if (held) {
            memo.run(record, phase);
          } else {
            visual_tangent(ram_, phase);
          }
        });
        EXPECT_EQ(ram_.budget_remaining(), 0u);
      }
      EXPECT_EQ(message, kBudgetExhaustedMessage);
    }
  }
}

TEST_F(VisualTrigMemoTest, ForgetsItsResultsWhenTheTablesChange) {
  VisualTrigMemo memo(false);
  memo.open(ram_);
  VisualTrig record(ram_);
  const std::uint32_t phases[] = {bits(0.5f), bits(3.0f), bits(-0.25f)};
  std::vector<std::uint32_t> before;
  for (const std::uint32_t phase : phases) before.push_back(memo.run(record, phase));
  memo.open(ram_);
  EXPECT_EQ(memo.held(), 3u);
  // The sine kernel's first coefficient changed, as the whole sine then is.
  ram_.store32(VisualTrigData::kSineFirst, bits(-0.125f));
  memo.open(ram_);
  EXPECT_EQ(memo.held(), 0u);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::uint32_t fresh = visual_sine(ram_, phases[i]);
    EXPECT_NE(fresh, before[i]);
    EXPECT_EQ(memo.run(record, phases[i]), fresh);
  }
  // A record over other guest memory is run on its own tables.
  GuestRam other;
  fixtures::effect_executable_data().place(other);
  VisualTrig theirs(other);
  EXPECT_EQ(memo.run(theirs, phases[0]), before[0]);
  EXPECT_EQ(memo.held(), 3u);
}

TEST_F(VisualTrigMemoTest, AFailedRunIsNotHeldAndFailsAgainAlike) {
  VisualTrigMemo memo(false);
  memo.open(ram_);
  VisualTrig record(ram_);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(message_of([&] { memo.run(record, 0x00000001); }), "Unsupported EE scalar input");
    EXPECT_EQ(message_of([&] { memo.run(record, 0x40490FDC); }), kTrigDomainMessage);
  }
  EXPECT_EQ(memo.held(), 0u);
  // A denormal coefficient fails every run that reads it, held phases or not.
  EXPECT_EQ(memo.run(record, bits(0.5f)), visual_sine(ram_, bits(0.5f)));
  ram_.store32(VisualTrigData::kSineFirst, 0x00000010);
  memo.open(ram_);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(message_of([&] { memo.run(record, bits(0.5f)); }), "Unsupported EE scalar input");
  }
  EXPECT_EQ(memo.held(), 0u);
}

}  // namespace
}  // namespace hq7
