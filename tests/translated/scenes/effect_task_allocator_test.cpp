// The effect module's task allocator over its mode table, its random generator beside
// std::mt19937 and the native generator on one state (the never-seeded index included), the
// random float, and the choice overlay's level step.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "guest/effect_task.h"
#include "guest/native_services.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router.h"
#include "text/guest_random.h"
#include "text/guest_random_state.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using S = GuestRandomState;

constexpr std::uint32_t kAllocator = 0x179B58;
constexpr std::uint32_t kRandom = 0x17A6E8;
constexpr std::uint32_t kRandomFloat = 0x17A8B0;
constexpr std::uint32_t kOverlayStep = 0x17D380;
constexpr std::uint32_t kPool = 0x320000;
constexpr std::uint32_t kModeTable = 0x22EBA8;
constexpr std::uint32_t kCallSite = 0x11E2B4;
constexpr std::uint32_t kLabels[] = {0x179B80, 0x179BF8, 0x179C08, 0x179C14, 0x179C24};

std::vector<std::uint8_t> image(GuestRam& ram) { return {ram.bytes().begin(), ram.bytes().end()}; }

// The translated effect module over the product router's semaphores, with the mode table and the
// generator's data planted.
class EffectModuleTest : public ::testing::Test {
 protected:
  EffectModuleTest() {
    machine_.parts = DispatcherParts{&router_, &native_};
    register_effect_task_routines(machine_.table);
    plant(machine_.ram);
  }
  static void plant(GuestRam& ram) {
    ram.store32(EffectTaskPool::kAddressWord, kPool);
    for (std::uint32_t m = 0; m < 5; ++m) ram.store32(kModeTable + 4 * m, kLabels[m]);
    ram.store32(0x20C7D0, 0xFFFFFFFF);
    init_guest_random(ram, 1234);
    // The generator mixes in one of these two words by the low bit of a combined state word: 0
    // when it is clear, the mt19937 constant when it is set. Without them the regenerated words
    // would part from those of std::mt19937.
    ram.store32(S::kTwistWords, 0);
    ram.store32(S::kTwistWords + 4, 0x9908B0DF);
    ram.store32(S::kScale, std::bit_cast<std::uint32_t>(0x1p-32f));
  }
  GuestRam& ram() { return machine_.ram; }
  // Each call gets a new HandRun over the same machine, so registers start afresh while RAM
  // carries over. The return is expected at kCallSite + 8, past the call and its delay slot.
  std::uint64_t run(std::uint32_t entry, std::uint32_t a0 = 0) {
    fixtures::HandRun hand(machine_);
    hand.memory.branch_budget = 10'000;
    hand.context.set_w(kA0, a0);
    hand.call(entry, kCallSite);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    fpr0_ = hand.context.fpr[0];
    return hand.context.r(kV0);
  }
  std::uint32_t task(std::uint32_t slot) { return EffectTaskPool::task(kPool, slot); }

  fixtures::GuestMachine machine_;
  DispatcherNativeServices native_;
  ReplacementFamilyRegistry registry_;
  StandardSourceCallRouter router_{registry_};
  std::uint32_t fpr0_ = 0;
};

// The ranges do not follow the order of the modes: mode 2 starts at slot 0, mode 1 at 10, mode 0
// at 13. Each case allocates twice, and the second call has to move on a slot because the first
// left its task active.
TEST_F(EffectModuleTest, TheAllocatorTakesTheFirstFreeTaskOfItsModesRange) {
  struct Case {
    std::uint32_t mode, slot;
  };
  for (const Case& c : {Case{2, 0}, Case{1, 10}, Case{0, 13}, Case{3, 23}, Case{4, 33}}) {
    // Dirties a task that is still free, so that the zero expected at +20 shows the allocator
    // clearing the task and not finding it clear.
    ram().store32(task(c.slot) + 20, 0x77);
    EXPECT_EQ(run(kAllocator, c.mode), task(c.slot)) << c.mode;
    for (std::uint32_t offset = 0; offset < 48; offset += 4) {
      const std::uint32_t expected = offset == 0 ? 1 : offset == 8 ? c.mode : 0;
      EXPECT_EQ(ram().load32(task(c.slot) + offset), expected) << c.mode << " +" << offset;
    }
    EXPECT_EQ(run(kAllocator, c.mode), task(c.slot + 1)) << c.mode;
  }
  // A full range: 0 and nothing written.
  for (std::uint32_t slot = 13; slot <= 22; ++slot) ram().store32(task(slot), 1);
  // Mode 0 owns slots 13 to 22, all taken now. Slots from 25 on, in the range of mode 3, are still
  // free, so a search that ran past its range would return one of them.
  const std::vector<std::uint8_t> full = image(ram());
  EXPECT_EQ(run(kAllocator, 0), 0u);
  EXPECT_EQ(image(ram()), full);
  // A mode of 5 or more would take guest address 0 as its range: 0 and nothing written.
  for (const std::uint32_t mode : {5u, 6u, 0xFFFFFFFFu}) {
    // 0xFFFFFFFF is the telling value: as a signed number it is -1, below 5, and would read the
    // word before the table.
    EXPECT_EQ(run(kAllocator, mode), 0u) << mode;
    EXPECT_EQ(image(ram()), full) << mode;
  }
}

TEST_F(EffectModuleTest, AModeTableEntryThatIsNoLabelIsJumpedTo) {
  fixtures::RecordingStandIns stand_ins(ram());
  stand_ins.add(machine_.table, 0x179D00, 0x1234);
  ram().store32(kModeTable + 4, 0x179D00);
  EXPECT_EQ(run(kAllocator, 1), 0x1234u);
  ASSERT_EQ(stand_ins.calls().size(), 1u);
  EXPECT_EQ(stand_ins.calls()[0].ra, kCallSite + 8);
}

// The state words as std::mt19937 reads them, with the index that says what comes next.
std::mt19937 engine_from(GuestRam& ram, std::uint32_t index) {
  // Relies on the text form that libstdc++ uses for the engine, the state words followed by the
  // position. Position 624 means the words are used up, so the next draw regenerates them first.
  std::stringstream text;
  for (std::uint32_t k = 0; k < S::kStateWordCount; ++k)
    text << ram.load32(S::kStateWords + 4 * k) << ' ';
  text << index;
  std::mt19937 engine;
  text >> engine;
  return engine;
}

// Index 624 is a seeded state with its words used up; 625 is never seeded, so the first draw has
// to apply the default seed before it regenerates. The 1500 draws regenerate at draws 0, 624 and
// 1248, which also compares what one block hands to the next.
TEST_F(EffectModuleTest, TheGeneratorEqualsMt19937AndTheNativeGeneratorOnOneState) {
  for (const std::uint32_t index : {624u, 625u}) {
    SCOPED_TRACE(index);
    plant(ram());
    ram().store32(S::kIndex, index);
    fixtures::GuestMachine native;
    plant(native.ram);
    native.ram.store32(S::kIndex, index);
    // std::mt19937 has no never-seeded state, so the default seeding is done by hand to build the
    // engine. The index then goes back to 625 to make the native generator seed itself on its
    // first draw.
    if (index == 625) seed_guest_random(native.ram, S::kDefaultSeed);
    std::mt19937 engine = engine_from(native.ram, 624);
    if (index == 625) native.ram.store32(S::kIndex, index);
    for (int draw = 0; draw < 1500; ++draw) {
      const std::uint32_t expected = engine();
      ASSERT_EQ(static_cast<std::uint32_t>(run(kRandom)), expected) << draw;
      ASSERT_EQ(GuestRandom::generate(native.ram), expected) << draw;
    }
    EXPECT_EQ(ram().load32(S::kIndex), native.ram.load32(S::kIndex));
    EXPECT_EQ(ram().load32(0x20C7D0 + 4), 0xFFFFFFFFu);
  }
}

// The output is unsigned but the conversion takes a signed word. For -1, which is 0xFFFFFFFF,
// halving gives 0x7FFFFFFF, converting rounds toward zero to 2147483520, and doubling gives
// 4294967040; rounding to nearest would end at 2^32. The other two have a clear top bit and
// convert directly.
TEST(EffectRandomFloat, AnOutputWithItsTopBitSetIsHalvedConvertedAndDoubled) {
  fixtures::GuestMachine machine;
  fixtures::add_module_except(machine.table, register_effect_task_routines, {kRandom});
  fixtures::RecordingStandIns stand_ins(machine.ram);
  stand_ins.add(machine.table, kRandom);
  const std::uint32_t scale = std::bit_cast<std::uint32_t>(0.25f);
  machine.ram.store32(S::kScale, scale);
  struct Case {
    std::int32_t y;
    float converted;
  };
  for (const Case& c : {Case{-1, 4294967040.0f}, Case{7, 7.0f}, Case{0x7FFFFFFF, 2147483520.0f}}) {
    stand_ins.script(kRandom, {c.y});
    fixtures::HandRun hand(machine);
    hand.call(kRandomFloat, kCallSite);
    EXPECT_EQ(hand.context.fpr[0],
              EeScalarArithmetic::multiply(std::bit_cast<std::uint32_t>(c.converted), scale))
        << c.y;
  }
}

// The level at +20 is copied to +24 before it is clamped: -1.0 leaves -1.0 at +24 and 0.0 at +20,
// while 3.5 stays in both. The task's word at +44 leads to the record.
TEST_F(EffectModuleTest, TheOverlayStepKeepsItsLevelAndZeroesOneNotAboveZero) {
  constexpr std::uint32_t kRecord = 0x330000;
  struct Case {
    float level;
    float written;
  };
  for (const Case& c : {Case{-1.0f, 0.0f}, Case{0.0f, 0.0f}, Case{3.5f, 3.5f}}) {
    ram().store32(task(10) + 44, kRecord);
    ram().store32(kRecord + 20, std::bit_cast<std::uint32_t>(c.level));
    run(kOverlayStep, task(10));
    EXPECT_EQ(ram().load32(kRecord + 24), std::bit_cast<std::uint32_t>(c.level));
    EXPECT_EQ(ram().load32(kRecord + 20), std::bit_cast<std::uint32_t>(c.written));
    EXPECT_EQ(ram().load32(task(10) + 20), 0x17D418u);
  }
}

// The generator entered at each of its points with its frame as it left it (the semaphore taken
// before its signal) gives the draw a straight run gives.
TEST_F(EffectModuleTest, TheGeneratorResumesAtEachReturnAndLoopHead) {
  const auto prepare = [&](std::uint32_t index) {
    plant(ram());
    ram().store32(S::kIndex, index);
  };
  prepare(624);
  const std::uint64_t straight = run(kRandom);
  struct Point {
    std::uint32_t pc;
    bool taken;
  };
  for (const Point& p : {Point{0x17A700, true}, Point{0x17A740, true}, Point{0x17A7A0, true}}) {
    SCOPED_TRACE(p.pc);
    prepare(624);
    // This point is the head of the second regeneration loop. Word k is made from word k + 397,
    // which from k = 227 on wraps to words already regenerated (227 + 397 - 624 = 0). The first
    // 227 words must therefore be new and the other 397 still old.
    if (p.pc == 0x17A7A0) {
      // The first 227 words regenerated as the first loop leaves them.
      prepare(624);
      fixtures::GuestMachine copy;
      plant(copy.ram);
      copy.ram.store32(S::kIndex, 624);
      GuestRandom::generate(copy.ram);
      for (std::uint32_t k = 0; k < 227; ++k) {
        ram().store32(S::kStateWords + 4 * k, copy.ram.load32(S::kStateWords + 4 * k));
      }
    }
    ram().store32(0x20C7D0 + 4, 1);
    fixtures::HandRun hand(machine_);
    hand.memory.branch_budget = 10'000;
    fixtures::open_saved_frame(hand, 16, 8, kCallSite + 8);
    hand.context.set_w(kV1, p.pc == 0x17A7A0 ? 227 : 0);
    hand.run_translation(kRandom, p.pc);
    EXPECT_EQ(hand.context.r(kV0), straight);
    EXPECT_EQ(ram().load32(0x20C7D0 + 4), 0xFFFFFFFFu);
  }
  // After the seeding of a never-seeded generator.
  prepare(625);
  const std::uint64_t seeded = run(kRandom);
  prepare(625);
  // The run below starts after the seeding, so the seeded state has to be in RAM before it.
  seed_guest_random(ram(), S::kDefaultSeed);
  ram().store32(0x20C7D0 + 4, 1);
  {
    fixtures::HandRun hand(machine_);
    hand.memory.branch_budget = 10'000;
    fixtures::open_saved_frame(hand, 16, 8, kCallSite + 8);
    hand.run_translation(kRandom, 0x17A724);
    EXPECT_EQ(hand.context.r(kV0), seeded);
  }
  // After the signal: v0 from s0.
  fixtures::HandRun hand(machine_);
  fixtures::open_saved_frame(hand, 16, 8, kCallSite + 8);
  // No generator state is needed here: the output waits in s0 across the signal, and the marker
  // shows that it is moved and not computed again.
  hand.context.set_w(kS0, 0xABCD);
  hand.run_translation(kRandom, 0x17A898);
  EXPECT_EQ(hand.context.w(kV0), 0xABCDu);
  EXPECT_EQ(hand.context.pc, kCallSite + 8);
}

TEST(EffectModuleResume, TheFloatResumesAfterItsDraw) {
  const std::vector<fixtures::ResumeCase> cases = {
      {"float", kRandomFloat, {}, {{kRandom, {5}}}, {}, nullptr, 1},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_effect_task_routines),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
