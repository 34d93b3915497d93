// The leaves the effects' routines call: the six task setters, the random float and range, and
// the background blend.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "effects/generated/generated_effect_records.h"
#include "effects/sandbox/effect_sandbox.h"
#include "fixtures/executable_data.h"
#include "fixtures/fake_effect_routines.h"
#include "fixtures/generated_effect_machine.h"
#include "fixtures/guest_machine.h"
#include "fixtures/guest_random_data.h"
#include "guest/effect_task.h"

namespace hq7 {
namespace {

using fixtures::EffectCode;
using fixtures::GeneratedEffectMachine;
using fixtures::message_of;
using fixtures::ScriptedEffectBody;
using L = EffectLeafRoutine;
using T = EffectTask;

// Results are compared as bit patterns, so a float that is off in its last place, or a zero of the
// other sign, fails the test.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Keeps one live task and runs scripted routine bodies against it in a sandbox. A leaf is reached
// the way a routine reaches it: run enters a scripted caller, the caller calls the leaf, and the
// registers the leaf leaves are copied into the fields below for the test to compare.
class EffectLeafRoutinesTest : public testing::Test {
 protected:
  // The task is filled in before any sandbox binds it: slot 13 is marked active and its payload
  // word points at the heap's generic block 0.
  EffectLeafRoutinesTest() {
    task_ = GeneratedEffectMachine::task(13);
    ram().store32(task_ + T::kActive, 1);
    ram().store32(task_ + T::kPayload, EffectTaskHeap::generic(GeneratedEffectMachine::kHeap, 0));
  }
  GuestRam& ram() { return machine_.ram; }
  // Runs body as routine, writable or not, bound to the task.
  void run(std::uint32_t routine, bool writable, const fixtures::EffectBody& body,
           std::int32_t budget = 32) {
    // A null write target makes the sandbox read-only, which is how a draw runs; a store inside it
    // is then refused.
    EffectSandbox sandbox(machine_.effects, ram(), writable ? &ram() : nullptr, routine);
    sandbox.bind_task(task_);
    sandbox.loop_budget = budget;
    // The body is not an argument of sandbox.run: scripted_effect_routine finds it through this
    // object, which therefore has to live until run returns.
    const ScriptedEffectBody scripted(body);
    const std::uint32_t args[] = {task_, 0};
    sandbox.run(fixtures::scripted_effect_routine, EffectArguments{args});
  }
  // A routine that calls leaf at its entry + 16 and keeps $f0 and $f2.
  void call_leaf(std::uint32_t routine, std::uint32_t leaf, float low = 0.0f, float high = 0.0f,
                 std::int32_t budget = 32) {
    run(
        routine, true,
        [&](EffectCode& g) {
          // The caller opens 16 bytes of stack and saves $ra there, because the call to the leaf
          // overwrites $ra and the return at entry + 28 needs the old value back.
          g.frame(-16);
          g.sd(routine + 4, g.w(kSp), kRa);
          g.set_f(12, low);
          g.set_f(13, high);
          // $f20 and $f21 get known values that differ from each other before the call, so a leaf
          // that used them without restoring them, or swapped them, would show in kept_.
          g.set_f(20, bits(20.0f));
          g.set_f(21, bits(21.0f));
          // When the call does not come back normally the body hands g.result on at once; result_,
          // second_ and kept_ then keep what an earlier call left in them.
          if (!g.call(routine + 16, leaf)) return g.result;
          result_ = g.f(0);
          second_ = g.f(2);
          kept_ = {g.f(20), g.f(21)};
          g.ld(kRa, routine + 24, g.w(kSp));
          g.frame(16);
          return g.ret(routine + 28);
        },
        budget);
  }

  GeneratedEffectMachine machine_;
  std::uint32_t task_ = 0;
  // The bits of $f0 and, in second_, of $f2 after the leaf's last normal return.
  std::uint32_t result_ = 0;
  std::uint32_t second_ = 0;
  std::vector<std::uint32_t> kept_;
};

TEST_F(EffectLeafRoutinesTest, EachSetterStoresItsWordOfTheTask) {
  struct Row {
    std::uint32_t setter;
    std::uint32_t offset;
  };
  // The stored value is 0xABC000 plus the row's own offset, so the six values differ and a word
  // left by an earlier row cannot pass for the one under test.
  const Row rows[] = {{L::kSetUpdate, T::kUpdateRoutine}, {L::kSetDraw, T::kDrawRoutine},
                      {L::kSetChange, T::kChangeRoutine}, {L::kSetCleanup, T::kCleanupRoutine},
                      {L::kSetPhase, T::kPhase},          {L::kSetDone, T::kDone}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setter);
    // The scripted caller stands at expandband's update, with the same layout as call_leaf: save
    // at entry + 4, call at + 16, reload at + 24 and return at + 28.
    run(ExpandbandEffect::kUpdate, true, [&](EffectCode& g) {
      g.frame(-16);
      g.sd(0x184764, g.w(kSp), kRa);
      g.set(kA0, task_);
      g.set(kA1, 0xABC000 + row.offset);
      if (!g.call(0x184770, row.setter)) return g.result;
      g.ld(kRa, 0x184778, g.w(kSp));
      g.frame(16);
      return g.ret(0x18477C);
    });
    EXPECT_EQ(ram().load32(task_ + row.offset), 0xABC000 + row.offset);
  }
  // In a draw's read-only sandbox the store is refused.
  EXPECT_EQ(message_of([&] {
              // The call's result is dropped because the refusal is expected to leave the body as
              // an exception, before the return is reached.
              run(ExpandbandEffect::kDraw, false, [&](EffectCode& g) {
                g.set(kA1, 1);
                static_cast<void>(g.call(0x184800, L::kSetUpdate));
                return g.ret(0x184808);
              });
            }),
            "Undeclared expandband guest write");
}

// The expected fractions show the conversion cutting off bits and not rounding. 0x7FFFFFFF has 31
// significant bits and a float holds 24, so it becomes 0x7FFFFF80, and over 2^32 that is
// 0.49999997; rounding to nearest would give 0.5. 0xFFFFFFFF is halved to 0x7FFFFFFF, cut the same
// way and doubled to 0xFFFFFF00, which gives 0.99999994 and keeps the result below 1.
TEST_F(EffectLeafRoutinesTest, TheRandomFloatScalesTheWordAsUnsignedAndChargesForBit31) {
  struct Row {
    std::uint32_t word;
    float fraction;
    std::int32_t budget_needed;
  };
  // The scale is 2^-32; a word with bit 31 set is halved, converted and doubled.
  const Row rows[] = {{0, 0.0f, 0},          {0x40000000, 0.25f, 0}, {0x7FFFFFFF, 0.49999997f, 0},
                      {0x80000000, 0.5f, 1}, {0x80000001, 0.5f, 1},  {0xFFFFFFFF, 0.99999994f, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    fixtures::plant_random_words(ram(), std::vector<std::uint32_t>{row.word});
    // The budget is exactly what the row needs, so words with bit 31 clear must pass with a budget
    // of 0.
    call_leaf(ShakeEffect::kUpdate, L::kRandomFloat, 0.0f, 0.0f, row.budget_needed);
    EXPECT_EQ(result_, bits(row.fraction));
    if (row.budget_needed > 0) {
      // The word is planted again so that the second call, one unit short of budget, starts from
      // the same word as the first.
      fixtures::plant_random_words(ram(), std::vector<std::uint32_t>{row.word});
      EXPECT_EQ(message_of([&] { call_leaf(ShakeEffect::kUpdate, L::kRandomFloat, 0, 0, 0); }),
                "Effect exceeded its original bounded loops");
    }
  }
  // The random leaves are open only to certain routines: shake's update may draw a float,
  // expandband's may not.
  EXPECT_EQ(message_of([&] { call_leaf(ExpandbandEffect::kUpdate, L::kRandomFloat); }),
            "Unexpected effect RNG call");
}

TEST_F(EffectLeafRoutinesTest, TheRandomRangeClampsToItsBoundsAndKeepsF20AndF21) {
  struct Row {
    std::uint32_t word;
    float low;
    float high;
    float value;
  };
  // The value is low + (high - low) * fraction: 0x40000000 is 0.25, so 2 + 8 * 0.25 = 4, and
  // 0xC0000000 is 0.75, so -8 + 16 * 0.75 = 4. With equal bounds the word no longer matters and
  // the result is the bound itself.
  const Row rows[] = {{0x40000000, 2.0f, 10.0f, 4.0f},
                      {0x00000000, 2.0f, 10.0f, 2.0f},
                      {0xC0000000, -8.0f, 8.0f, 4.0f},
                      {0x12345678, 5.0f, 5.0f, 5.0f},
                      {0xFFFFFFFF, 5.0f, 5.0f, 5.0f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    fixtures::plant_random_words(ram(), std::vector<std::uint32_t>{row.word});
    call_leaf(ShakeEffect::kUpdate, L::kRandomRange, row.low, row.high);
    EXPECT_EQ(result_, bits(row.value));
    EXPECT_EQ(second_, bits(row.value));
    EXPECT_EQ(kept_, (std::vector<std::uint32_t>{bits(20.0f), bits(21.0f)}));
  }
  EXPECT_EQ(message_of([&] { call_leaf(GradeFilterEffect::kUpdate, L::kRandomRange, 1.0f, 2.0f); }),
            "Unexpected effect range call");
}

TEST(BackgroundBlendRoutine, ItIndexesTheTableByTheCounterInTensUnlessHeld) {
  using B = BackgroundBlendData;
  using V = fixtures::EffectRoutineValues;
  struct Row {
    std::int32_t counter;
    std::uint32_t hold;
    std::uint32_t level;
  };
  // The index is the counter divided by 10, cut toward zero and held to at most 10: 99 gives 9,
  // 5000 gives 500 and so 10, and -9 gives 0. Any nonzero hold flag wins over the counter, so -10
  // is harmless while held.
  const Row rows[] = {
      {0, 0, V::kBlendTable[0]},  {9, 0, V::kBlendTable[0]},    {10, 0, V::kBlendTable[1]},
      {99, 0, V::kBlendTable[9]}, {100, 0, V::kBlendTable[10]}, {5000, 0, V::kBlendTable[10]},
      {-9, 0, V::kBlendTable[0]}, {0, 1, B::kHeldLevel},        {-10, 7, B::kHeldLevel}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.counter);
    GeneratedEffectMachine machine;
    machine.ram.store32(B::kCounter, static_cast<std::uint32_t>(row.counter));
    machine.ram.store32(B::kHoldFlag, row.hold);
    EffectSandbox sandbox(machine.effects, machine.ram, nullptr, L::kBackgroundBlend);
    const std::uint32_t args[] = {0, 0};
    EXPECT_EQ(sandbox.run(EffectArguments{args}), row.level);
  }
  // A counter of -10 indexes the word before the table.
  GeneratedEffectMachine machine;
  // With the hold flag clear, -10 / 10 is -1. There is no clamp at the low end, so the sandbox
  // stops the read.
  machine.ram.store32(B::kCounter, static_cast<std::uint32_t>(-10));
  EffectSandbox sandbox(machine.effects, machine.ram, nullptr, L::kBackgroundBlend);
  const std::uint32_t args[] = {0, 0};
  EXPECT_EQ(message_of([&] { sandbox.run(EffectArguments{args}); }),
            "Undeclared effect guest read");
}

}  // namespace
}  // namespace hq7
