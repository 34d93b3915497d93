// The form every generated effect routine follows, through the kit it is written with: the loop
// budget of backward branches, the call ABI, the guarding BREAK, the EE's DIV and single-precision
// rules, the bookkeeping of an access in a delay slot, and a routine entered at the return
// address of its call.

#include "effects/generated/generated_routine_kit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "effects/generated/generated_effect_records.h"
#include "effects/sandbox/effect_sandbox.h"
#include "fixtures/fake_effect_routines.h"
#include "fixtures/generated_effect_machine.h"
#include "fixtures/guest_machine.h"
#include "guest/effect_task.h"

namespace hq7 {
namespace {

using fixtures::GeneratedEffectMachine;
using fixtures::message_of;
using fixtures::ScriptedEffectBody;

// The scripted routines run as the expandband's update, bound to a task of their own.
constexpr std::uint32_t kRoutine = ExpandbandEffect::kUpdate;
constexpr std::uint32_t kSite = kRoutine + 0x20;

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

class GeneratedRoutineKitTest : public testing::Test {
 protected:
  GeneratedRoutineKitTest() {
    task_ = GeneratedEffectMachine::task(13);
    ram().store32(task_ + EffectTask::kActive, 1);
    ram().store32(task_ + EffectTask::kPayload,
                  EffectTaskHeap::generic(GeneratedEffectMachine::kHeap, 0));
  }
  GuestRam& ram() { return machine_.ram; }
  // Runs body in a writable sandbox of kRoutine bound to the task, with the budget given.
  std::uint32_t run(const fixtures::EffectBody& body, std::int32_t budget = 32,
                    std::vector<std::uint32_t> args = {}) {
    EffectSandbox sandbox(machine_.effects, ram(), &ram(), kRoutine);
    sandbox.bind_task(task_);
    sandbox.loop_budget = budget;
    const ScriptedEffectBody scripted(body);
    return sandbox.run(fixtures::scripted_effect_routine, EffectArguments{args});
  }

  GeneratedEffectMachine machine_;
  std::uint32_t task_ = 0;
};

TEST_F(GeneratedRoutineKitTest, ABudgetOfNPassesNBackwardBranchesAndFailsTheNext) {
  for (const std::int32_t budget : {0, 1, 32, 400}) {
    SCOPED_TRACE(budget);
    const auto loops = [](std::int32_t count) {
      return [count](GeneratedCode& g) {
        for (std::int32_t i = 0; i < count; ++i) g.loop(kSite, kRoutine + 4);
        return g.ret(kSite + 8);
      };
    };
    EXPECT_NO_THROW(run(loops(budget), budget));
    EXPECT_EQ(message_of([&] { run(loops(budget + 1), budget); }),
              "Effect exceeded its original bounded loops");
  }
}

TEST_F(GeneratedRoutineKitTest, ACallWhoseLinkIsNotItsSitePlusEightIsAnUnknownCallAbi) {
  // The delay slot of the JAL overwrites $ra.
  EXPECT_EQ(message_of([&] {
              run([](GeneratedCode& g) {
                static_cast<void>(
                    g.call(kSite, EffectLeafRoutine::kSetDone, [&] { g.set(kRa, kSite + 4); }));
                return g.ret(kSite + 8);
              });
            }),
            "expandband 0x184780 -> 0x179c68 unknown call ABI");
  // A served call goes on at its return address with $ra = site + 8.
  run([this](GeneratedCode& g) {
    g.frame(-16);
    g.sd(kRoutine + 4, g.w(kSp), kRa);
    g.set(kA0, task_);
    EXPECT_TRUE(g.call(kSite, EffectLeafRoutine::kSetDone, [&] { g.set(kA1, 9); }));
    EXPECT_EQ(g.c.pc, kSite + 8);
    EXPECT_EQ(g.w(kRa), kSite + 8);
    g.ld(kRa, kSite + 8, g.w(kSp));
    g.frame(16);
    return g.ret(kSite + 12);
  });
  EXPECT_EQ(ram().load32(task_ + EffectTask::kDone), 9u);
}

TEST_F(GeneratedRoutineKitTest, AGuardingBreakIsTheOriginalEffectBreakEdge) {
  GuestContext seen;
  EXPECT_EQ(message_of([&] {
              run([&](GeneratedCode& g) -> std::uint64_t {
                try {
                  g.brk(0x184790, 0x184788);
                } catch (...) {
                  seen = g.c;
                  throw;
                }
              });
            }),
            "expandband 0x184790 -> 0x0 original effect BREAK");
  EXPECT_EQ(seen.pc, 0x184790u);
  EXPECT_EQ(seen.branch_site, 0x184788u);
  EXPECT_EQ(seen.delay_slot, 1u);
}

TEST_F(GeneratedRoutineKitTest, DivideGivesTheEesQuotientsAndRemaindersSignExtended) {
  struct Row {
    std::uint32_t dividend;
    std::uint32_t divisor;
    std::uint64_t lo;
    std::uint64_t hi;
  };
  const std::uint64_t minus_one = std::numeric_limits<std::uint64_t>::max();
  const Row rows[] = {
      {7, 2, 3, 1},
      {static_cast<std::uint32_t>(-7), 2, static_cast<std::uint64_t>(-3), minus_one},
      {7, static_cast<std::uint32_t>(-2), static_cast<std::uint64_t>(-3), 1},
      {5, 0, minus_one, 5},
      {0, 0, minus_one, 0},
      {static_cast<std::uint32_t>(-5), 0, 1, static_cast<std::uint64_t>(-5)},
      {0x80000000, 0xFFFFFFFF, 0xFFFFFFFF80000000, 0},
      {0x80000000, 2, 0xFFFFFFFFC0000000, 0},
      {123, 10, 12, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dividend);
    const EeQuotient quotient = ee_divide(row.dividend, row.divisor);
    EXPECT_EQ(quotient.lo, row.lo);
    EXPECT_EQ(quotient.hi, row.hi);
  }
  // In a routine: DIV into LO and HI, MFLO.
  run([](GeneratedCode& g) {
    g.set(kT0, static_cast<std::uint32_t>(-9));
    g.set(kT1, 4);
    g.div(kT0, kT1);
    g.mflo(kV0);
    EXPECT_EQ(g.c.r(kV0), static_cast<std::uint64_t>(-2));
    EXPECT_EQ(g.c.hi, static_cast<std::uint64_t>(-1));
    return g.ret(kSite);
  });
}

TEST_F(GeneratedRoutineKitTest, SinglePrecisionWorkFollowsTheEesRules) {
  struct Row {
    const char* what;
    std::uint32_t input;
    std::uint32_t output;
  };
  const Row conversions[] = {
      {"3.0e9 saturates", bits(3.0e9f), 0x7FFFFFFF},
      {"-3.0e9 saturates", bits(-3.0e9f), 0x80000000},
      {"-2.5 truncates", bits(-2.5f), static_cast<std::uint32_t>(-2)},
      {"300.7 truncates", bits(300.7f), 300},
  };
  run([&](GeneratedCode& g) {
    for (const Row& row : conversions) {
      SCOPED_TRACE(row.what);
      g.set_f(1, row.input);
      g.cvt_w_s(2, 1);
      EXPECT_EQ(g.f(2), row.output);
    }
    // MUL.S of two large values: the largest single of the product's sign.
    g.set_f(1, bits(3.0e38f));
    g.set_f(2, bits(-2.0f));
    g.mul_s(3, 1, 2);
    EXPECT_EQ(g.f(3), 0xFF7FFFFFu);
    // NEG.S checks its input.
    g.set_f(4, 0x7F800000u);
    EXPECT_EQ(message_of([&] { g.neg_s(5, 4); }), "Unsupported EE scalar input");
    // CVT.S.W rounds toward zero.
    g.set_f(6, 0x7FFFFFFFu);
    g.cvt_s_w(7, 6);
    EXPECT_EQ(g.f(7), bits(2147483520.0f));
    return g.ret(kSite);
  });
  EXPECT_EQ(message_of([&] {
              run([](GeneratedCode& g) {
                g.set_f(1, bits(1.0f));
                g.set_f(2, 0u);
                g.div_s(3, 1, 2);
                return g.ret(kSite);
              });
            }),
            "Unsupported EE scalar input");
}

TEST_F(GeneratedRoutineKitTest, AnAccessInADelaySlotShowsItsBranchAndTheDelaySlotByte) {
  GuestContext seen;
  EXPECT_EQ(message_of([&] {
              run([&](GeneratedCode& g) -> std::uint64_t {
                try {
                  g.sw(slot(kSite), 0x300000, kZero);
                } catch (...) {
                  seen = g.c;
                  throw;
                }
                return g.ret(kSite + 8);
              });
            }),
            "Undeclared expandband guest write");
  EXPECT_EQ(seen.pc, kSite + 4);
  EXPECT_EQ(seen.branch_site, kSite);
  EXPECT_EQ(seen.delay_slot, 1u);
  // After the access the byte is clear again, and a load is sign-extended.
  run([](GeneratedCode& g) {
    g.set(kT0, 0x80000000);
    g.sw(slot(kSite), g.w(kSp) - 16, kT0);
    EXPECT_EQ(g.c.delay_slot, 0u);
    g.lw(kT1, kSite + 8, g.w(kSp) - 16);
    EXPECT_EQ(g.c.r(kT1), 0xFFFFFFFF80000000u);
    EXPECT_EQ(g.c.pc, kSite + 8);
    return g.ret(kSite + 12);
  });
}

TEST_F(GeneratedRoutineKitTest, ARoutineEnteredAtTheReturnAddressOfItsCallGoesOnFromThere) {
  // The random float entered after its random word's call converts the word it finds in $v0.
  EffectSandbox sandbox(machine_.effects, ram(), &ram(), ShakeEffect::kUpdate);
  GuestContext context;
  context.set_w(kSp, EffectSandbox::kStackTop - 16);
  context.set_w(kV0, 0x40000000);
  context.pc = 0x17A8C0;
  sandbox.write(EffectSandbox::kStackTop - 16, EffectSandbox::kReturnSentinel, 8);
  const GeneratedEffectRoutine random_float =
      machine_.effects.routine(EffectLeafRoutine::kRandomFloat);
  random_float(nullptr, context, sandbox);
  EXPECT_EQ(context.fpr[0], bits(0.25f));
  EXPECT_EQ(context.pc, EffectSandbox::kReturnSentinel);
  EXPECT_EQ(context.w(kSp), EffectSandbox::kStackTop);
}

}  // namespace
}  // namespace hq7
