/*
 * Runs the ported sine and tangent over guest memory and checks their result bits, their accuracy
 * and the messages of their refusals. Phases and results travel as 32-bit patterns, so signed
 * zeros and neighbouring singles stay distinct. The plain entry points take the memory itself,
 * while a VisualTrig record can serve many runs and exposes its loop budget, memory rules and
 * transfers between routines.
 */
#include "effects/ports/visual_trig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "fixtures/executable_data.h"
#include "fixtures/guest_machine.h"
#include "guest/ee_float.h"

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
    // A new record starts with the full budget, so what is left shows the backward jumps of this
    // one phase.
    VisualTrig trig(ram_);
    trig.run(visual_trig_routine(entry), entry, phase);
    return trig.loop_budget();
  }

  GuestRam ram_;
};

TEST_F(VisualTrigTest, ThePhaseMayReachTheSingleNearestToPiAndNoFurther) {
  // 0x40490FDB is about 3.14159274, slightly above pi, so the limit is a bit pattern and not pi
  // itself; the next pattern up is refused. Setting bit 31 repeats the check for negative phases.
  for (const std::uint32_t sign : {0u, 0x80000000u}) {
    EXPECT_EQ(message_of([&] { visual_sine(ram_, 0x40490FDB | sign); }), "");
    EXPECT_EQ(message_of([&] { visual_tangent(ram_, 0x40490FDB | sign); }), "");
    EXPECT_EQ(message_of([&] { visual_sine(ram_, 0x40490FDC | sign); }), kTrigDomainMessage);
  }
  // Ordered float comparisons with a NaN are false, so a domain test of the form x > limit would
  // let that pattern through.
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
    // Close to the pole a tiny error in the phase becomes a huge one in the tangent, so those
    // phases are left out. The tolerance is absolute up to a tangent of 1 and relative above: at
    // 10 it is 4e-5.
    if (std::fabs(std::cos(x)) > 0.05) {
      EXPECT_NEAR(tangent(x), std::tan(x),
                  4e-6 * std::max(1.0, std::fabs(std::tan(static_cast<double>(x)))))
          << x;
    }
  }
  // Near pi/2 the reduction takes its three-part path.
  const float near_half_pi = single(0x3FC90FD5);
  EXPECT_NEAR(sine(near_half_pi), 1.0f, 1e-7);
  // The phase lies about 6.7e-7 below pi/2, where the tangent is near 1.5 million; one per cent of
  // that allows an error of about 15,000.
  EXPECT_NEAR(tangent(near_half_pi), std::tan(near_half_pi), 0.01 * std::tan(near_half_pi));
  // Two runs of one phase give the same bits.
  EXPECT_EQ(visual_sine(ram_, bits(2.5f)), visual_sine(ram_, bits(2.5f)));
}

TEST_F(VisualTrigTest, TheReducedPathsTakeOneBackwardJump) {
  // The sine starts to reduce at 0x3F490FD9, two patterns before the tangent does, so the
  // thresholds cannot be shared.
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
  // The sine is repeated after the tangent, so that anything a tangent run leaves in the record
  // would show. In the list the refused denormal comes before 1.0, which checks the run after a
  // failure in the same way.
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

// Goes back to the right address but leaves the stack pointer 16 bytes low, so the stack alone
// breaks the return rule.
std::uint8_t unbalanced(CallerToken, GuestContext& context, VisualTrig&) {
  context.set_w(kSp, context.w(kSp) - 16);
  context.pc = context.w(kRa);
  return 0;
}

TEST_F(VisualTrigTest, EachRuleOfThePortRefusesByItsMessage) {
  VisualTrig trig(ram_);
  EXPECT_EQ(message_of([&] { trig.run(unbalanced, R::kSine, 0); }), kTrigReturnMessage);
  // 504 + 8 = 512 is the end of the stack range; eight bytes from 505 would run one byte past it.
  EXPECT_EQ(trig.read(VisualTrig::kStackBase + 504, 8), 0u);
  EXPECT_EQ(message_of([&] { trig.read(VisualTrig::kStackBase + 505, 8); }),
            "Undeclared original trig read 0x700011f9");
  EXPECT_EQ(trig.read(0x234D8C, 4), bits(1.0f));
  EXPECT_EQ(message_of([&] { trig.read(0x2350FE, 4); }), "Undeclared original trig read 0x2350fe");
  trig.write(VisualTrig::kStackBase + 508, 1, 4);
  EXPECT_EQ(message_of([&] { trig.write(VisualTrig::kStackBase + 505, 1, 8); }), kTrigWriteMessage);
  // This address was read above as 1.0: the constants can be read but not written.
  EXPECT_EQ(message_of([&] { trig.write(0x234D8C, 1, 4); }), kTrigWriteMessage);

  GuestContext context;
  context.pc = R::kAbsolute;
  context.delay_slot = 1;
  EXPECT_EQ(
      message_of([&] { trig.transfer(nullptr, context, R::kAbsolute, 0x1F0860, 0x1F0868, 0); }),
      kTrigDelaySlotMessage);
  // Cleared so that the calls below meet the rule each one is about.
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

  // Exactly kLoopBudget charges must pass without a throw, so the calls above may not have used up
  // any of the budget of this record.
  for (int i = 0; i < VisualTrig::kLoopBudget; ++i) trig.charge_loop();
  EXPECT_EQ(message_of([&] { trig.charge_loop(); }), kTrigLoopsMessage);
}

}  // namespace
}  // namespace hq7
