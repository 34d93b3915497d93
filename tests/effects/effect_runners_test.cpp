// The runners of the generated effect routines, through the drivers: what a constructor must
// produce, the screen wipes' registration and cleanup checks, the change's arguments, the
// refusal of durations that never end, and the table of the 29 rows.

#include "effects/generated/effect_runners.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "effects/generated/effect_routine_registration.h"
#include "effects/generated/generated_effect_records.h"
#include "effects/generated/generated_effect_routines.h"
#include "fixtures/effect_task_pool.h"
#include "fixtures/fake_effect_routines.h"
#include "fixtures/generated_effect_machine.h"
#include "fixtures/guest_machine.h"
#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "script/effect_command_launch.h"
#include "script/visual_task_pool.h"

namespace hq7 {
namespace {

using fixtures::EffectCode;
using fixtures::GeneratedEffectMachine;
using fixtures::message_of;
using fixtures::ScriptedEffectBody;
using T = EffectTask;

constexpr std::uint32_t kHeap = GeneratedEffectMachine::kHeap;

EffectArguments args_of(const std::vector<std::uint32_t>& values) {
  return EffectArguments{values};
}

void replace_expandband_constructor(GeneratedEffects& effects) {
  effects.add_routine(ExpandbandEffect::kConstructor, fixtures::scripted_effect_routine);
}

TEST(EffectRunners, AConstructorMustReturnItsTaskWithItsPayload) {
  struct Case {
    const char* what;
    void (*spoil)(EffectCode& g);
  };
  const Case cases[] = {
      {"returns 0", [](EffectCode& g) { g.set(kV0, 0); }},
      {"returns another task", [](EffectCode& g) { g.set(kV0, g.w(kV0) + 48); }},
      {"leaves another payload word",
       [](EffectCode& g) { g.s.write(g.w(kV0) + T::kPayload, g.s.payload + 16, 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GeneratedEffectMachine machine(replace_expandband_constructor);
    const ScriptedEffectBody body([&](EffectCode& g) {
      const std::uint64_t result = fixtures::fake_constructor(g.token(), g.c, g.s);
      c.spoil(g);
      return result;
    });
    const std::vector<std::uint8_t> before = machine.snapshot();
    EXPECT_EQ(
        machine.failure_of([&] { machine.drivers.expandband_construct(machine.ram, kHeap, 3); }),
        "Incomplete expandband construction");
    EXPECT_EQ(machine.snapshot(), before);
  }
  // Unspoilt, the same constructor passes.
  GeneratedEffectMachine machine(replace_expandband_constructor);
  const ScriptedEffectBody body(
      [](EffectCode& g) { return fixtures::fake_constructor(g.token(), g.c, g.s); });
  EXPECT_EQ(
      machine.run([&] { return machine.drivers.expandband_construct(machine.ram, kHeap, 3); }),
      GeneratedEffectMachine::task(13));
}

TEST(EffectRunners, TheGradeFilterChangeSeesItsParametersOnTheSandboxStack) {
  GeneratedEffectMachine machine([](GeneratedEffects& effects) {
    effects.add_routine(GradeFilterEffect::kChange, fixtures::scripted_effect_routine);
  });
  const std::vector<std::uint32_t> parameters = {3, 10, 20, 30, 40, 50, 60};
  const std::uint32_t task = machine.run([&] {
    return machine.drivers.grade_filter_construct(machine.ram, kHeap, args_of(parameters));
  });
  std::vector<std::uint32_t> seen;
  const ScriptedEffectBody body([&](EffectCode& g) {
    for (const int reg : {kA0, kA1, kA2, kA3}) seen.push_back(g.w(reg));
    for (std::uint32_t i = 0; i < 7; ++i) {
      seen.push_back(
          static_cast<std::uint32_t>(g.load(GradeFilterEffect::kChange, g.w(kA3) + 4 * i)));
    }
    return g.ret(GradeFilterEffect::kChange + 8);
  });
  const std::vector<std::uint32_t> change = {4, 1, 2, 3, 4, 5, 6};
  machine.run([&] { machine.drivers.grade_filter_change(machine.ram, task, args_of(change)); });
  const std::vector<std::uint32_t> expected = {task, 1000, 7, 0x1FFF000, 4, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(seen, expected);
}

TEST(EffectRunners, DurationsThatNeverEndAreRefusedBeforeAnySandbox) {
  GeneratedEffectMachine machine;
  const std::vector<std::uint8_t> before = machine.snapshot();
  EXPECT_EQ(machine.failure_of([&] {
    machine.drivers.field_feedback_construct(machine.ram, kHeap,
                                             args_of({static_cast<std::uint32_t>(-2), 4}));
  }),
            kUnsupportedEffectTimingMessage);
  EXPECT_EQ(machine.failure_of([&] {
    machine.drivers.letter_blur_construct(machine.ram,
                                          args_of({static_cast<std::uint32_t>(-1), 4}));
  }),
            kUnsupportedEffectTimingMessage);
  EXPECT_EQ(machine.snapshot(), before);
  // A duration of -1 keeps the feedback's rings from fading; a letter-blur duration of 0 shows
  // its rings at once.
  const std::uint32_t feedback = machine.run([&] {
    return machine.drivers.field_feedback_construct(machine.ram, kHeap,
                                                    args_of({static_cast<std::uint32_t>(-1), 4}));
  });
  EXPECT_EQ(machine.ram.load32(machine.ram.load32(feedback + T::kPayload) + 4), 0u);
  EXPECT_NE(machine.run([&] {
    return machine.drivers.letter_blur_construct(machine.ram, args_of({0, 4}));
  }),
            0u);
}

TEST(EffectRunners, TheTransitionsAndTheLastTwoSceneEffectsRunTheirOwnRoutines) {
  // The masked feedback's 4, the depth particles' 6, the slides' 12, the wind's 7, the wipes' 21
  // and the circle's 4.
  const std::uint32_t entries[] = {
      0x17F008, 0x17F1A8, 0x17F230, 0x17F658, 0x183820, 0x183968, 0x183B10, 0x183D30, 0x1840A0,
      0x1358A8, 0x18A710, 0x18A890, 0x18A9F0, 0x18AAC0, 0x18AAD8, 0x18AD18, 0x18AEF8, 0x18B028,
      0x18B040, 0x18B290, 0x18B408, 0x18B580, 0x18EF38, 0x18F108, 0x18F230, 0x18F370, 0x18F3E8,
      0x18F4D0, 0x18F718, 0x18BC40, 0x18BEF8, 0x18C1C0, 0x18C320, 0x18CE40, 0x18D028, 0x18D250,
      0x18D5B0, 0x18D5C8, 0x18D7C8, 0x18D9F0, 0x18DD38, 0x18F730, 0x18F9C0, 0x18FC58, 0x18FF78,
      0x18FF90, 0x1900B0, 0x190190, 0x190220, 0x1904B8, 0x193978, 0x193BF0, 0x193CB8, 0x1944A8};
  ASSERT_EQ(std::size(entries), 54u);
  GeneratedEffects effects;
  register_generated_effects(effects);
  for (const std::uint32_t entry : entries) {
    EXPECT_NE(effects.find(entry), nullptr) << generated_routine_name(entry);
  }
}

TEST(EffectRunners, TheTableHoldsTheTwentyNineRunnersInOrder) {
  EXPECT_EQ(kEffectRunnerRows.size(), 29u);
  std::size_t constructs = 0;
  std::size_t with_failure = 0;
  for (std::size_t i = 0; i < kEffectRunnerRows.size(); ++i) {
    const EffectRunnerRow& row = kEffectRunnerRows[i];
    EXPECT_EQ(row.id, static_cast<EffectRunnerId>(i));
    if (row.kind == RunnerKind::kConstruct || row.kind == RunnerKind::kWipeRegistration) {
      ++constructs;
    }
    if (std::string(row.failure).size() > 0) ++with_failure;
  }
  EXPECT_EQ(constructs, 14u);
  EXPECT_EQ(with_failure, 15u);
  GeneratedEffects effects;
  register_effect_runners(effects);
  for (std::size_t i = 0; i < kEffectRunnerCount; ++i) {
    EXPECT_NO_THROW(effects.runner(static_cast<EffectRunnerId>(i)));
  }
}

// The screen wipes' runners, as the visual task pool reaches them.
class ScreenWipeRunnersTest : public testing::Test {
 protected:
  ScreenWipeRunnersTest() {
    effects_.add_routine(kFamily.constructor, fixtures::scripted_effect_routine);
    effects_.add_routine(kFamily.update, fixtures::fake_update);
    effects_.add_routine(kFamily.cleanup, fixtures::scripted_effect_routine);
    register_effect_runners(effects_);
    fixtures::SyntheticEffectTaskPool::build(machine_.ram);
  }
  std::uint32_t construct(const fixtures::EffectBody& body) {
    const ScriptedEffectBody scripted(body);
    const std::uint32_t frames[] = {0, 2};
    return drivers_.screen_wipe_construct(machine_.pool(), kHeap, EffectArguments{frames}, kFamily);
  }
  std::vector<std::uint8_t> pool_bytes() const {
    const auto bytes = machine_.ram.bytes();
    const std::uint32_t pool = fixtures::SyntheticEffectTaskPool::kPool;
    return {bytes.begin() + pool, bytes.begin() + pool + 48 * 13};
  }

  static constexpr WipeFamily kFamily = kWipeFamilies[0];
  GeneratedEffects effects_;
  EffectDrivers drivers_{effects_};
  fixtures::EffectTaskMachine machine_{&drivers_};
};

TEST_F(ScreenWipeRunnersTest, ARegistrationWithAnotherCleanupWordIsIncomplete) {
  const std::vector<std::uint8_t> before = pool_bytes();
  EXPECT_EQ(message_of([&] {
              construct([](EffectCode& g) {
                const std::uint64_t result = fixtures::fake_constructor(g.token(), g.c, g.s);
                g.s.write(g.w(kV0) + T::kCleanupRoutine, kFamily.cleanup + 4, 4);
                return result;
              });
            }),
            kIncompleteWipeRegistrationMessage);
  EXPECT_EQ(pool_bytes(), before);
  EXPECT_EQ(
      construct([](EffectCode& g) { return fixtures::fake_constructor(g.token(), g.c, g.s); }),
      fixtures::SyntheticEffectTaskPool::task(0));
}

// The family is known by its routines, not by where it lies: this fixture's kFamily is a copy of
// the first table row, whose directions 8 and up and negative durations never end.
TEST_F(ScreenWipeRunnersTest, AFamilyCopyIsCheckedAsItsTableRow) {
  const std::vector<std::uint8_t> before = pool_bytes();
  const ScriptedEffectBody body(
      [](EffectCode& g) { return fixtures::fake_constructor(g.token(), g.c, g.s); });
  for (const std::vector<std::uint32_t>& args :
       {std::vector<std::uint32_t>{0xFFFFFFFF, 2}, std::vector<std::uint32_t>{2, 8}}) {
    EXPECT_EQ(message_of([&] {
                drivers_.screen_wipe_construct(machine_.pool(), kHeap, args_of(args), kFamily);
              }),
              kUnsupportedEffectTimingMessage);
    EXPECT_EQ(pool_bytes(), before);
  }
  EXPECT_EQ(drivers_.screen_wipe_construct(machine_.pool(), kHeap, args_of({2, 7}), kFamily),
            fixtures::SyntheticEffectTaskPool::task(0));
}

// Every effect but ripple and depth-particle needs a valid heap, a wipe too, although its payload
// is its slot's wipe work and not heap memory.
TEST_F(ScreenWipeRunnersTest, AWipeWithoutAValidHeapIsRefused) {
  const std::vector<std::uint8_t> before = pool_bytes();
  const ScriptedEffectBody body(
      [](EffectCode& g) { return fixtures::fake_constructor(g.token(), g.c, g.s); });
  const std::uint32_t frames[] = {0, 2};
  for (const std::uint32_t heap : {0u, kHeap + 8, 0x1FFEB90u}) {
    SCOPED_TRACE(heap);
    EXPECT_EQ(message_of([&] {
                drivers_.screen_wipe_construct(machine_.pool(), heap, EffectArguments{frames},
                                               kFamily);
              }),
              "Invalid expandband heap");
    EXPECT_EQ(pool_bytes(), before);
  }
}

TEST_F(ScreenWipeRunnersTest, TheCleanupRunnerChecksTheReleaseOfACleanupOnly) {
  const std::uint32_t task =
      construct([](EffectCode& g) { return fixtures::fake_constructor(g.token(), g.c, g.s); });
  const VisualTaskPool pool = machine_.pool();
  // An update releases nothing and passes.
  EXPECT_NO_THROW(drivers_.screen_wipe_update(pool, task, kFamily.update));
  {
    const ScriptedEffectBody keeps([](EffectCode& g) { return g.ret(kFamily.cleanup + 8); });
    EXPECT_EQ(message_of([&] { drivers_.screen_wipe_update(pool, task, kFamily.cleanup); }),
              kIncompleteWipeCleanupMessage);
  }
  const ScriptedEffectBody releases(
      [](EffectCode& g) { return fixtures::fake_cleanup(g.token(), g.c, g.s); });
  EXPECT_NO_THROW(drivers_.screen_wipe_update(pool, task, kFamily.cleanup));
  EXPECT_EQ(message_of([&] { drivers_.screen_wipe_update(pool, task, 0x184690); }),
            "Missing retail screen wipe function");
}

}  // namespace
}  // namespace hq7
