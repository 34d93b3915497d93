/*
 * Checks the contract the effect drivers keep around the routines they run: each construct,
 * update, draw or cleanup call tests its arguments, looks up a registered routine or runner, and
 * judges what that routine left in guest memory. The first fixture takes drivers and RAM from one
 * ready-made machine, and the second wires its own registry, drivers and task pool so that effects
 * run through the launcher and the per-frame walk. Guest memory is the state shared between calls:
 * a construct returns a task address, and the later calls find the payload and routine words
 * through it. Refusals are compared by exact message, so rewording a driver's error breaks these
 * tests.
 */
#include "effects/sandbox/effect_drivers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "effects/effect_records.h"
#include "fixtures/effect_machine.h"
#include "fixtures/effect_task_pool.h"
#include "fixtures/fake_effect_routines.h"
#include "fixtures/guest_machine.h"
#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "script/effect_command_launch.h"
#include "script/visual_task_pool.h"

namespace hq7 {
namespace {

using fixtures::EffectMachine;
using fixtures::message_of;
using T = EffectTask;

constexpr std::uint32_t kHeap = EffectMachine::kHeap;

// Callers pass a braced list, so the vector is a temporary that lives until the end of the full
// call expression. Use the result inside that expression, as the tests do, and don't keep it in a
// local variable.
EffectArguments args_of(const std::vector<std::uint32_t>& values) {
  return EffectArguments{values};
}

class EffectDriversTest : public testing::Test {
 protected:
  GuestRam& ram() { return machine_.ram; }
  EffectDrivers& drivers() { return machine_.drivers; }

  EffectMachine machine_;
};

TEST_F(EffectDriversTest, AConstructionJoinsTheFramesTransactionOrCommitsItsOwn) {
  {
    // Left uncommitted on purpose: the closing brace destroys it and undoes the construction. The
    // driver must therefore write into this open transaction, which is why the journal has entries
    // while the block runs and slot 13 reads 0 after it.
    GuestTransaction frame(ram());
    const std::uint32_t task = drivers().expandband_construct(ram(), kHeap, 5);
    EXPECT_TRUE(ram().in_transaction());
    EXPECT_FALSE(ram().journal().empty());
    EXPECT_EQ(ram().load32(task + T::kUpdateRoutine), fixtures::kFakeExpandband.update);
  }
  EXPECT_EQ(ram().load32(EffectMachine::task(13)), 0u) << "rolled back with the frame";

  // With no transaction open, the same call must open and commit one itself, so afterwards the
  // journal is empty yet the task is active and its payload starts with the argument 5.
  const std::uint32_t task = drivers().expandband_construct(ram(), kHeap, 5);
  EXPECT_FALSE(ram().in_transaction());
  EXPECT_TRUE(ram().journal().empty());
  EXPECT_EQ(ram().load32(task + T::kActive), 1u);
  EXPECT_EQ(ram().load32(ram().load32(task + T::kPayload)), 5u);

  // A construction that fails on its own transaction leaves nothing behind.
  EXPECT_EQ(message_of([&] { drivers().expandband_construct(ram(), 0, 5); }),
            "Invalid expandband heap");
  EXPECT_FALSE(ram().in_transaction());
  // Slot 13 still holds the task committed above, so a leftover from the refused construction
  // would show up in the next slot.
  EXPECT_EQ(ram().load32(EffectMachine::task(14)), 0u);
}

TEST_F(EffectDriversTest, ArgumentRulesRefuseBeforeAnythingRuns) {
  const std::uint32_t task = EffectMachine::task(13);
  struct Case {
    const char* message;
    std::function<void()> action;
  };
  EffectDrivers& d = drivers();
  GuestRam& r = ram();
  // The actions capture the locals by reference and run only in the loop below. Nothing is
  // constructed in slot 13 here, so the draws and cleanups that take no callback argument are
  // refused on a task without routine words.
  const std::vector<Case> cases = {
      {"1812A8 expects seven parameters",
       [&] {
         d.grade_filter_construct(r, kHeap, args_of({1, 2, 3, 4, 5, 6}));
       }},
      {"181858 expects seven source parameters",
       [&] {
         d.grade_filter_change(r, task, args_of({1, 2, 3, 4, 5, 6}));
       }},
      {"Unexpected expand blur constructor ABI",
       [&] {
         d.expand_blur_construct(r, kHeap, 0x182AA0, args_of({1, 2, 3, 4, 5, 6, 7}));
       }},
      {"17F670 letter rings exceed reserved payload",
       [&] {
         d.letter_blur_construct(r, args_of({0, 14}));
       }},
      {"17F008 rings exceed reserved effect slot",
       [&] {
         d.masked_feedback_construct(r, kHeap, args_of({0, 89, 0, 0, 0}));
       }},
      {"183820 particles exceed reserved effect storage",
       [&] {
         d.depth_particle_construct(r, args_of({2503, 0, 0, 0}), nullptr);
       }},
      {"1819D0 strips exceed reserved effect storage",
       [&] {
         // One strip above the largest count, 11259, which the ripple test below builds
         // successfully. The two numbers have to move together if the reserved storage changes.
         d.ripple_construct(r, args_of({0, 11260, 0}));
       }},
      {"17E570 ring count exceeds reserved 400-byte effect slot",
       [&] {
         d.field_feedback_construct(r, kHeap, args_of({0, 0}));
       }},
      {"181F90 expects three source arguments",
       [&] {
         d.shake_construct(r, kHeap, args_of({1, 2}));
       }},
      {"Unsupported original zoom parameters",
       [&] {
         d.zoom_construct(r, kHeap, 0x1826B8, args_of({1, 2, 3, 4, 5}));
       }},
      {"Unknown zoom update", [&] { d.zoom_update(r, task, 0x1824CC); }},
      {"Invalid expandband GS page", [&] { d.expandband_draw(r, task, 2); }},
      {"Invalid masked-feedback field", [&] { d.masked_feedback_draw(r, task, 2); }},
      {"Invalid original letter-blur draw phase", [&] { d.letter_blur_draw(r, task, 2); }},
      {"Invalid field-feedback page", [&] { d.field_feedback_draw(r, task, 2); }},
      {"Unknown zoom draw", [&] { d.zoom_draw(r, task); }},
      {"Unknown zoom cleanup", [&] { d.zoom_cleanup(r, task); }},
      {"Invalid slide draw callback", [&] { d.screen_slide_draw(r, task); }},
  };
  // Taken after the table is built and compared once after the whole loop, so a stray write by any
  // case fails the test, though without telling which case made it.
  const std::vector<std::uint8_t> before = machine_.snapshot();
  for (const Case& c : cases) EXPECT_EQ(message_of(c.action), c.message);
  EXPECT_TRUE(machine_.snapshot() == before);
  // Here the exception type is checked as well as the text, which the message comparison above
  // doesn't show. An exception of another type would escape this handler and fail the test.
  try {
    d.expand_blur_update(r, task, 0x182D5C);
    ADD_FAILURE() << "an unknown expand blur update ran";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Unknown expand blur update callback");
  }
}

TEST_F(EffectDriversTest, TheRippleTakesItsLargestStripCountAndNoMore) {
  const std::uint32_t task = drivers().ripple_construct(ram(), args_of({0, 11259, 0}));
  EXPECT_EQ(ram().load32(task + T::kPayload), kEffectSlotWorkspaces);
  EXPECT_EQ(ram().load32(kEffectSlotWorkspaces + 4), 11259u);
  drivers().ripple_update(ram(), task, &machine_.trig_memos);
  // The first payload word reads 1 after a single update, which shows that the update ran on the
  // same workspace the constructor filled.
  EXPECT_EQ(ram().load32(kEffectSlotWorkspaces), 1u);
  drivers().ripple_cleanup(ram(), task);
}

TEST_F(EffectDriversTest, AMissingRoutineOrRunnerIsRefusedByName) {
  // An empty registry makes each lookup fail. Constructors and updates are reported by a runner
  // name, cleanups and draws by the address of their routine.
  GeneratedEffects none;
  EffectDrivers empty(none);
  const std::uint32_t task = EffectMachine::task(13);
  // No constructor has run for this task, so its payload word is filled in by hand before the
  // cleanup and draw calls below.
  ram().store32(task + T::kPayload, EffectTaskHeap::generic(kHeap, 0));
  EXPECT_EQ(message_of([&] { empty.expandband_construct(ram(), kHeap, 1); }),
            "No native service registered for run_expandband_constructor");
  EXPECT_EQ(message_of([&] { empty.shake_update(ram(), task, nullptr); }),
            "No native service registered for run_shake_update");
  EXPECT_EQ(message_of([&] { empty.expandband_cleanup(ram(), task); }),
            "No native service registered for effect_routine_1848B8");
  EXPECT_EQ(message_of([&] { empty.expandband_draw(ram(), task, 0); }),
            "No native service registered for effect_routine_1847A8");
  // Neither address is registered, yet the two messages differ, so the driver itself tells the
  // first address apart before reporting a missing service.
  EXPECT_EQ(message_of([&] { empty.screen_wipe_routine(0x184690); }), kMissingWipeFunctionMessage);
  EXPECT_EQ(message_of([&] { empty.screen_wipe_routine(0x190190); }),
            "No native service registered for effect_routine_190190");
}

TEST_F(EffectDriversTest, ACleanupMustReleaseItsPayload) {
  const std::uint32_t task = drivers().expandband_construct(ram(), kHeap, 1);
  drivers().expandband_cleanup(ram(), task);

  GeneratedEffects own;
  own.add_routine(fixtures::kFakeExpandband.cleanup, fixtures::scripted_effect_routine);
  EffectDrivers keeping(own);
  // This body returns at once and frees nothing, so the refusal has to come from the driver's own
  // check after the routine. The body object must stay in scope while the driver call runs.
  const fixtures::ScriptedEffectBody body([](fixtures::EffectCode& g) { return g.ret(0x1848C0); });
  EXPECT_EQ(message_of([&] { keeping.expandband_cleanup(ram(), task); }),
            "Expandband cleanup did not release its allocation");
}

TEST_F(EffectDriversTest, ADrawReturnsItsCaptureOnlyForACompleteStream) {
  const std::uint32_t task = drivers().expandband_construct(ram(), kHeap, 1);
  const ExpandbandCapture capture = drivers().expandband_draw(ram(), task, 1);
  EXPECT_TRUE(capture.strip);
  EXPECT_EQ(capture.texture_word, 2240u);
  EXPECT_EQ(capture.sprite_colour[3], fixtures::kFakeSpriteAlpha);
  EXPECT_EQ(capture.sprite.bottom, fixtures::kFakeSprite[3]);

  GeneratedEffects own;
  own.add_routine(fixtures::kFakeExpandband.draw, fixtures::scripted_effect_routine);
  // A separate registry replaces only the draw routine, while the task was built by the fixture's
  // drivers. The replacement returns without emitting anything, so the driver must refuse instead
  // of handing back a partly filled capture.
  EffectDrivers short_stream(own);
  const fixtures::ScriptedEffectBody body([](fixtures::EffectCode& g) { return g.ret(0x1847B0); });
  EXPECT_EQ(message_of([&] { short_stream.expandband_draw(ram(), task, 0); }),
            "Incomplete expandband draw packet");
}

// The screen tasks' drivers, as the script's launcher and per-frame walk call them.
class ScreenTaskDriversTest : public testing::Test {
 protected:
  // The drivers are already constructed when this body runs, so they must see routines added to
  // the registry afterwards.
  ScreenTaskDriversTest() {
    fixtures::register_fake_effects(effects_);
    fixtures::SyntheticEffectTaskPool::build(machine_.ram);
  }

  // Declaration order matters: the drivers are initialised from the registry and the machine from
  // the drivers, and destruction runs in reverse, so neither outlives what it was given.
  GeneratedEffects effects_;
  EffectDrivers drivers_{effects_};
  fixtures::EffectTaskMachine machine_{&drivers_};
};

TEST_F(ScreenTaskDriversTest, AWipeIsRegisteredSteppedAndCleanedUpThroughItsRunners) {
  using Index = fixtures::SyntheticEffectTaskPool::Index;
  const std::uint32_t frames[] = {0, 2};
  // The launch runs inside the caller's transaction, and its writes are kept only by the commit
  // that follows.
  GuestTransaction transaction(machine_.ram);
  const std::uint32_t task =
      launch_command_effect(machine_.pool(), Index::kWipe, EffectArguments{frames}, kHeap);
  transaction.commit();
  EXPECT_EQ(task, fixtures::SyntheticEffectTaskPool::task(0));
  EXPECT_EQ(machine_.ram.load32(task + T::kPayload), wipe_work_address(0));
  EXPECT_EQ(machine_.ram.load32(task + T::kDrawRoutine), kWipeFamilies[0].draw);
  machine_.frame();
  machine_.frame();
  // With the arguments {0, 2}, two frames raise the stop request, and the active word is checked
  // as cleared only after the third. Stopping thus takes one more walk after the request.
  EXPECT_EQ(machine_.ram.load32(task + T::kStopRequest), 1u);
  machine_.frame();
  EXPECT_EQ(machine_.ram.load32(task + T::kActive), 0u);
}

TEST_F(ScreenTaskDriversTest, ScreenTaskArgumentsAndRoutineWordsAreChecked) {
  using Index = fixtures::SyntheticEffectTaskPool::Index;
  const VisualTaskPool pool = machine_.pool();
  const std::uint32_t task = fixtures::SyntheticEffectTaskPool::task(0);
  // These two words are planted by hand so that the wind update, the slide update and the slide
  // cleanup below each read a routine they don't accept.
  machine_.ram.store32(task + T::kUpdateRoutine, 0x18F234);
  machine_.ram.store32(task + T::kCleanupRoutine, 0x18AAC4);
  const std::uint32_t three[] = {1, 2, 3};
  const std::uint32_t circle[] = {1, 2, 3, 4, 11};
  EXPECT_EQ(message_of([&] { drivers_.wind_construct(pool, kHeap, EffectArguments{three}); }),
            "Unexpected 18EF38 wind arguments");
  EXPECT_EQ(message_of([&] { drivers_.circle_construct(pool, kHeap, EffectArguments{circle}); }),
            "Unverified 193978 circle mode or arguments");
  EXPECT_EQ(message_of([&] {
              drivers_.screen_slide_construct(pool, kHeap, EffectArguments{three}, 0x18A710);
            }),
            "18B040 expects two source arguments");
  EXPECT_EQ(message_of([&] {
              // The same three arguments as in the call before, but the message now names the
              // constructor: an unknown address is refused ahead of the argument count.
              drivers_.screen_slide_construct(pool, kHeap, EffectArguments{three}, 0x18A714);
            }),
            "Unknown screen slide constructor");
  EXPECT_EQ(message_of([&] { drivers_.wind_update(pool, task); }), "Invalid wind update callback");
  EXPECT_EQ(message_of([&] { drivers_.screen_slide_update(pool, task); }),
            "Invalid slide update callback");
  EXPECT_EQ(message_of([&] { drivers_.screen_slide_cleanup(pool, task); }),
            "Invalid slide cleanup callback");
  EXPECT_EQ(message_of([&] {
              launch_command_effect(pool, Index::kCrashWipe, EffectArguments{three}, kHeap);
            }),
            "Unsupported original crash-wipe arguments");
  // The launch just above was refused, so this task never received crash-wipe work and the update
  // must stop at that mismatch.
  EXPECT_EQ(message_of([&] { drivers_.crash_wipe_update(pool, task, nullptr); }),
            "Mismatched crash-wipe work");
}

}  // namespace
}  // namespace hq7
