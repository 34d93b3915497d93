// The runners of the generated effect routines, through the drivers: what a constructor must
// produce, the screen wipes' registration and cleanup checks, the change's arguments, the
// refusal of durations that never end, and each of the 29 rows field by field.

#include "effects/generated/effect_runners.h"

#include <gtest/gtest.h>

#include <array>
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

// Puts the scripted body at the entry of expandband's constructor. The driver and the runner stay
// the real ones, so the test decides only what the constructor does and sees what the runner makes
// of it.
void replace_expandband_constructor(GeneratedEffects& effects) {
  effects.add_routine(ExpandbandEffect::kConstructor, fixtures::scripted_effect_routine);
}

// The runner does not take a constructor's word for its work: $v0 must hold the task it was to
// fill, and that task's payload word must hold the payload set aside for it. Each case breaks one
// of these after an otherwise correct construction.
TEST(EffectRunners, AConstructorMustReturnItsTaskWithItsPayload) {
  struct Case {
    const char* what;
    void (*spoil)(EffectCode& g);
  };
  // The second case moves $v0 on by 48 bytes, one task slot, so it is a well-formed task address
  // but the wrong one. The third keeps $v0 and moves only the payload word, by 16 bytes.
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
      // The value returned here is the routine's way back to its caller, not the task, which
      // travels in $v0. That is why the spoiling can follow the construction and still reach the
      // runner.
      const std::uint64_t result = fixtures::fake_constructor(g.token(), g.c, g.s);
      c.spoil(g);
      return result;
    });
    const std::vector<std::uint8_t> before = machine.snapshot();
    EXPECT_EQ(
        machine.failure_of([&] { machine.drivers.expandband_construct(machine.ram, kHeap, 3); }),
        "Incomplete expandband construction");
    // A refused construction must leave guest memory byte for byte as it was, including what the
    // constructor wrote before the check failed.
    EXPECT_EQ(machine.snapshot(), before);
  }
  // Unspoilt, the same constructor passes.
  GeneratedEffectMachine machine(replace_expandband_constructor);
  const ScriptedEffectBody body(
      [](EffectCode& g) { return fixtures::fake_constructor(g.token(), g.c, g.s); });
  // The task comes from slot 13, the first slot of the mode-zero range.
  EXPECT_EQ(
      machine.run([&] { return machine.drivers.expandband_construct(machine.ram, kHeap, 3); }),
      GeneratedEffectMachine::task(13));
}

// The change routine gets the task in $a0, the number of parameters in $a2 and the address of the
// parameters in $a3. They are put on the sandbox's own stack, so the routine reads them with
// ordinary guest loads.
TEST(EffectRunners, TheGradeFilterChangeSeesItsParametersOnTheSandboxStack) {
  GeneratedEffectMachine machine([](GeneratedEffects& effects) {
    effects.add_routine(GradeFilterEffect::kChange, fixtures::scripted_effect_routine);
  });
  const std::vector<std::uint32_t> parameters = {3, 10, 20, 30, 40, 50, 60};
  const std::uint32_t task = machine.run([&] {
    return machine.drivers.grade_filter_construct(machine.ram, kHeap, args_of(parameters));
  });
  std::vector<std::uint32_t> seen;
  // Four registers are noted first and then the seven words that $a3 points to, which fixes the
  // order of the expected list below.
  const ScriptedEffectBody body([&](EffectCode& g) {
    for (const int reg : {kA0, kA1, kA2, kA3}) seen.push_back(g.w(reg));
    for (std::uint32_t i = 0; i < 7; ++i) {
      seen.push_back(
          static_cast<std::uint32_t>(g.load(GradeFilterEffect::kChange, g.w(kA3) + 4 * i)));
    }
    return g.ret(GradeFilterEffect::kChange + 8);
  });
  // These words differ from the ones the task was constructed with, so finding them in seen proves
  // that they come from the change call.
  const std::vector<std::uint32_t> change = {4, 1, 2, 3, 4, 5, 6};
  machine.run([&] { machine.drivers.grade_filter_change(machine.ram, task, args_of(change)); });
  const std::vector<std::uint32_t> expected = {task, 1000, 7, 0x1FFF000, 4, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(seen, expected);
}

TEST(EffectRunners, DurationsThatNeverEndAreRefusedBeforeAnySandbox) {
  GeneratedEffectMachine machine;
  const std::vector<std::uint8_t> before = machine.snapshot();
  // The two effects draw the line at different places: feedback accepts -1 and refuses -2, while
  // the letter blur already refuses -1 and accepts 0.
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
  // One snapshot covers both refusals, so neither may have claimed a task or written a byte.
  EXPECT_EQ(machine.snapshot(), before);
  // A duration of -1 keeps the feedback's rings from fading; a letter-blur duration of 0 shows
  // its rings at once.
  const std::uint32_t feedback = machine.run([&] {
    return machine.drivers.field_feedback_construct(machine.ram, kHeap,
                                                    args_of({static_cast<std::uint32_t>(-1), 4}));
  });
  // Two loads are needed: the task's payload word gives the address of the payload, and the word
  // checked lies 4 bytes into that.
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
  // The routines are only looked up, not run. An entry missing from the registration shows as
  // null, and the message gives the routine's name.
  for (const std::uint32_t entry : entries) {
    EXPECT_NE(effects.find(entry), nullptr) << generated_routine_name(entry);
  }
}

// The runner family row by row: the routines each serves, its kind, the sandbox fields it sets
// (heap, random services, payload size and loop budget, each size or budget a n + b of argument
// n), and its failure message.
TEST(EffectRunners, EveryRowSetsTheRoutinesSizesAndBudgetOfItsRunner) {
  using Id = EffectRunnerId;
  using K = RunnerKind;
  using P = PayloadField;
  // Mirrors a runner row with the plainest values as defaults, so an expected row needs to spell
  // out only the fields up to its last special one. The initialisers go by position, which means a
  // field added in the middle shifts the meaning of the rows below.
  struct Expected {
    Id id;
    K kind;
    // Entries a row does not name are zero, and the whole array is compared, so a row of one
    // routine also demands that its other two places are empty.
    std::array<std::uint32_t, 3> routines;
    bool task_heap = false;
    bool random_services = false;
    P payload_field = P::kNone;
    // For example, the letter blur's {1, 4, 12} takes argument 1, at 4 bytes an item, plus 12:
    // with 4 items the payload is 28 bytes. The budget_count field works the same way, so the
    // ripple's {1, 2, 128} allows 136 for an argument of 4.
    RunnerCount payload_size = {};
    std::int32_t loop_budget = 0;
    RunnerCount budget_count = {};
    bool budget_after_binding = false;
    bool letter_blur_field = false;
    const char* failure = "";
  };
  // The rows stand in the order of kEffectRunnerRows, since row i is compared with row i; a runner
  // inserted in the table has to be inserted at the same place here.
  const Expected expected[] = {
      {Id::kExpandbandConstructor,
       K::kConstruct,
       {0x184690},
       true,
       false,
       P::kNone,
       {},
       0,
       {},
       false,
       false,
       "Incomplete expandband construction"},
      {Id::kExpandbandUpdate, K::kUpdate, {0x184760}},
      {Id::kGradeFilterConstructor,
       K::kConstruct,
       {0x1812A8},
       true,
       false,
       P::kNone,
       {},
       0,
       {},
       false,
       false,
       "Incomplete grade filter construction"},
      {Id::kGradeFilterUpdate, K::kUpdate, {0x1814C0}},
      {Id::kGradeFilterChange, K::kChange, {0x181858}},
      {Id::kExpandBlurConstructor,
       K::kConstruct,
       {0x182A08, 0x182AA0},
       true,
       false,
       P::kNone,
       {},
       0,
       {},
       false,
       false,
       "Incomplete expand blur construction"},
      {Id::kExpandBlurUpdate, K::kUpdate, {0x182D58, 0x182E90, 0x182F70}},
      {Id::kLetterBlurConstructor,
       K::kConstruct,
       {0x17F670},
       false,
       false,
       P::kLetterBlur,
       {1, 4, 12},
       400,
       {},
       false,
       true,
       "Incomplete letter-blur constructor"},
      {Id::kLetterBlurUpdate, K::kUpdate, {0x17F7F0}},
      {Id::kMaskedFeedbackConstructor,
       K::kConstruct,
       {0x17F008},
       true,
       false,
       P::kFeedback,
       {1, 4, 48},
       400,
       {},
       false,
       false,
       "Incomplete masked-feedback construction"},
      {Id::kMaskedFeedbackUpdate, K::kUpdate, {0x17F1A8}, false, false, P::kNone, {}, 400},
      {Id::kDepthParticleConstructor,
       K::kConstruct,
       {0x183820},
       false,
       true,
       P::kDepthParticle,
       {0, 36, 28},
       0,
       {0, 8, 128},
       false,
       false,
       "Incomplete depth-particle construction"},
      {Id::kDepthParticleUpdate, K::kUpdate, {0x183B10}, false, true},
      {Id::kRippleConstructor,
       K::kConstruct,
       {0x1819D0},
       false,
       false,
       P::kRipple,
       {1, 8, 36},
       0,
       {1, 2, 128},
       false,
       false,
       "Incomplete ripple construction"},
      {Id::kRippleUpdate, K::kUpdate, {0x181BC8}},
      {Id::kFieldFeedbackConstructor,
       K::kConstruct,
       {0x17E570},
       true,
       false,
       P::kFeedback,
       {1, 4, 8},
       400,
       {},
       false,
       false,
       "Incomplete field-feedback construction"},
      {Id::kFieldFeedbackUpdate, K::kUpdate, {0x17E698}, false, false, P::kNone, {}, 400},
      {Id::kShakeConstructor,
       K::kConstruct,
       {0x181F90},
       true,
       false,
       P::kNone,
       {},
       0,
       {},
       false,
       false,
       "Incomplete shake construction"},
      {Id::kShakeUpdate, K::kUpdate, {0x182078}, false, true},
      {Id::kZoomConstructor,
       K::kConstruct,
       {0x182308, 0x1826B8},
       true,
       false,
       P::kNone,
       {},
       0,
       {},
       false,
       false,
       "Incomplete zoom construction"},
      {Id::kZoomUpdate, K::kUpdate, {0x1824C8, 0x182870}},
      {Id::kScreenSlideConstructor,
       K::kConstruct,
       {0x18A710, 0x18AAD8, 0x18B040},
       true,
       false,
       P::kNone,
       {},
       0,
       {},
       false,
       false,
       "Incomplete slide construction"},
      {Id::kScreenSlideUpdate, K::kUpdate, {0x18A890, 0x18AD18, 0x18B290}},
      {Id::kCircleConstructor,
       K::kConstruct,
       {0x193978},
       true,
       false,
       P::kNone,
       {},
       0,
       {},
       false,
       false,
       "Incomplete circle constructor"},
      {Id::kCircleUpdate, K::kUpdate, {0x193BF0}},
      {Id::kWindConstructor,
       K::kConstruct,
       {0x18EF38},
       true,
       false,
       P::kNone,
       {},
       4096,
       {},
       false,
       false,
       "Incomplete wind constructor"},
      {Id::kWindUpdate,
       K::kUpdate,
       {0x18F230, 0x18F370},
       false,
       false,
       P::kNone,
       {},
       8192,
       {},
       true},
      // The screen wipes' runners serve the family's routines, not routines of their own.
      {Id::kScreenWipeRegistration,
       K::kWipeRegistration,
       {},
       true,
       false,
       P::kNone,
       {},
       4096,
       {},
       false,
       false,
       "Incomplete original screen wipe registration"},
      {Id::kScreenWipeCleanup,
       K::kWipeCleanup,
       {},
       false,
       false,
       P::kNone,
       {},
       8192,
       {},
       true,
       false,
       "Incomplete original wipe cleanup"},
  };
  ASSERT_EQ(kEffectRunnerRows.size(), 29u);
  // This stops the test before the loop, which indexes both tables with the same i and would
  // otherwise run past the shorter one.
  ASSERT_EQ(std::size(expected), kEffectRunnerRows.size());
  // All three parts are compared, because two different counts can give the same size for one
  // argument and part for another.
  const auto same = [](const RunnerCount& a, const RunnerCount& b) {
    return a.argument == b.argument && a.per_item == b.per_item && a.base == b.base;
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Expected& want = expected[i];
    const EffectRunnerRow& row = kEffectRunnerRows[i];
    SCOPED_TRACE(kEffectRunnerNames[i]);
    EXPECT_EQ(row.id, want.id);
    EXPECT_EQ(row.kind, want.kind);
    EXPECT_EQ(row.routines, want.routines);
    EXPECT_EQ(row.task_heap, want.task_heap);
    EXPECT_EQ(row.random_services, want.random_services);
    EXPECT_EQ(row.payload_field, want.payload_field);
    EXPECT_TRUE(same(row.payload_size, want.payload_size));
    EXPECT_EQ(row.loop_budget, want.loop_budget);
    EXPECT_TRUE(same(row.budget_count, want.budget_count));
    EXPECT_EQ(row.budget_after_binding, want.budget_after_binding);
    EXPECT_EQ(row.letter_blur_field, want.letter_blur_field);
    // want.failure is a plain character pointer; making the other side a std::string compares the
    // texts and not the addresses.
    EXPECT_EQ(std::string(row.failure), want.failure);
  }
  GeneratedEffects effects;
  register_effect_runners(effects);
  // The table above may be right and a runner still not be registered, so each id is looked up as
  // well.
  for (std::size_t i = 0; i < kEffectRunnerCount; ++i) {
    EXPECT_NO_THROW(effects.runner(static_cast<EffectRunnerId>(i)));
  }
}

// The screen wipes' runners, as the visual task pool reaches them.
class ScreenWipeRunnersTest : public testing::Test {
 protected:
  // The family's constructor and cleanup are scripted, so each test supplies their behaviour,
  // while its update is a fixed fake. drivers_ was built on effects_ while that was still empty
  // and finds what is added here afterwards.
  ScreenWipeRunnersTest() {
    effects_.add_routine(kFamily.constructor, fixtures::scripted_effect_routine);
    effects_.add_routine(kFamily.update, fixtures::fake_update);
    effects_.add_routine(kFamily.cleanup, fixtures::scripted_effect_routine);
    register_effect_runners(effects_);
    fixtures::SyntheticEffectTaskPool::build(machine_.ram);
  }
  // Registers a wipe whose constructor is the given body. The first argument, 0, is the duration
  // and the second, 2, the direction, both within what the runner accepts, so a failure comes from
  // the body.
  std::uint32_t construct(const fixtures::EffectBody& body) {
    const ScriptedEffectBody scripted(body);
    const std::uint32_t frames[] = {0, 2};
    return drivers_.screen_wipe_construct(machine_.pool(), kHeap, EffectArguments{frames}, kFamily);
  }
  // Copies the first 13 task slots of 48 bytes, 624 bytes in all. Being a copy, it stays as it was
  // while later calls change the pool. A wipe registers in slot 0, so a half-made one would show
  // here.
  std::vector<std::uint8_t> pool_bytes() const {
    const auto bytes = machine_.ram.bytes();
    const std::uint32_t pool = fixtures::SyntheticEffectTaskPool::kPool;
    return {bytes.begin() + pool, bytes.begin() + pool + 48 * 13};
  }

  // A copy of the table row and not a reference to it, so a check that went by the row's address
  // would miss this family.
  static constexpr WipeFamily kFamily = kWipeFamilies[0];
  // The order of these members matters: drivers_ is built on effects_ and machine_ takes the
  // address of drivers_, so each must be declared after the one it uses.
  GeneratedEffects effects_;
  EffectDrivers drivers_{effects_};
  fixtures::EffectTaskMachine machine_{&drivers_};
};

TEST_F(ScreenWipeRunnersTest, ARegistrationWithAnotherCleanupWordIsIncomplete) {
  const std::vector<std::uint8_t> before = pool_bytes();
  EXPECT_EQ(message_of([&] {
              construct([](EffectCode& g) {
                const std::uint64_t result = fixtures::fake_constructor(g.token(), g.c, g.s);
                // Only the cleanup word is spoilt, by 4 bytes, after a correct construction. The
                // wipe would start normally, but its end would enter the wrong address, so the
                // registration is refused.
                g.s.write(g.w(kV0) + T::kCleanupRoutine, kFamily.cleanup + 4, 4);
                return result;
              });
            }),
            kIncompleteWipeRegistrationMessage);
  EXPECT_EQ(pool_bytes(), before);
  // Getting slot 0 shows that the refused registration before it did not keep the slot.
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
  // Each list breaks one limit only: 0xFFFFFFFF is a duration of -1 with a good direction, and {2,
  // 8} is a good duration with the first direction that never ends.
  for (const std::vector<std::uint32_t>& args :
       {std::vector<std::uint32_t>{0xFFFFFFFF, 2}, std::vector<std::uint32_t>{2, 8}}) {
    EXPECT_EQ(message_of([&] {
                drivers_.screen_wipe_construct(machine_.pool(), kHeap, args_of(args), kFamily);
              }),
              kUnsupportedEffectTimingMessage);
    EXPECT_EQ(pool_bytes(), before);
  }
  // Direction 7 is the last one accepted, which pins the limit from the other side.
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
  // The three heaps are a null address, one 8 bytes past the real heap and one elsewhere in
  // memory; each must be refused before the pool changes.
  for (const std::uint32_t heap : {0u, kHeap + 8, 0x1FFEB90u}) {
    SCOPED_TRACE(heap);
    EXPECT_EQ(message_of([&] {
                drivers_.screen_wipe_construct(machine_.pool(), heap, EffectArguments{frames},
                                               kFamily);
              }),
              "Invalid expandband heap");
    // The message above names expandband although a wipe was asked for: the text of the heap check
    // does not depend on the effect.
    EXPECT_EQ(pool_bytes(), before);
  }
}

// The same runner serves a wipe's updates and its cleanup, and the routine address passed in
// decides whether the release is checked. The steps share one task, so their order counts: the
// update and the failed cleanup need it live, and the good cleanup gives it up.
TEST_F(ScreenWipeRunnersTest, TheCleanupRunnerChecksTheReleaseOfACleanupOnly) {
  const std::uint32_t task =
      construct([](EffectCode& g) { return fixtures::fake_constructor(g.token(), g.c, g.s); });
  const VisualTaskPool pool = machine_.pool();
  // An update releases nothing and passes.
  EXPECT_NO_THROW(drivers_.screen_wipe_update(pool, task, kFamily.update));
  {
    // This cleanup returns at once without releasing anything, which must be reported and not
    // passed over.
    const ScriptedEffectBody keeps([](EffectCode& g) { return g.ret(kFamily.cleanup + 8); });
    EXPECT_EQ(message_of([&] { drivers_.screen_wipe_update(pool, task, kFamily.cleanup); }),
              kIncompleteWipeCleanupMessage);
  }
  const ScriptedEffectBody releases(
      [](EffectCode& g) { return fixtures::fake_cleanup(g.token(), g.c, g.s); });
  // The same task is cleaned up again, this time with a real release, so the failed attempt must
  // have left it usable.
  EXPECT_NO_THROW(drivers_.screen_wipe_update(pool, task, kFamily.cleanup));
  // 0x184690 is the entry of expandband's constructor, which does not belong to this wipe family.
  // The refusal is about the routine, although the task has been released by now.
  EXPECT_EQ(message_of([&] { drivers_.screen_wipe_update(pool, task, 0x184690); }),
            "Missing retail screen wipe function");
}

}  // namespace
}  // namespace hq7
