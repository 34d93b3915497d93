// The effects subsystem as the product's runtime serves it: the ScenePack effect commands through
// the dispatcher, the mesh and particle routines through the router, and the generated effects,
// or a test's stand-ins in their place.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "effects/effect_records.h"
#include "effects/ports/mesh_effect.h"
#include "effects/ports/particle_effect.h"
#include "fixtures/effect_machine.h"
#include "fixtures/effect_parameter_records.h"
#include "fixtures/executable_data.h"
#include "fixtures/fake_effect_routines.h"
#include "fixtures/guest_machine.h"
#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "session/session_runtime.h"

namespace hq7 {
namespace {

using fixtures::EffectIndex;
using fixtures::EffectMachine;
using fixtures::HandRun;
using fixtures::message_of;
using T = EffectTask;

const SessionRuntime& product_runtime() {
  static const SessionRuntime runtime;
  return runtime;
}

// GoogleTest makes a new fixture object for each test, so each starts on a fresh machine.
// effect_on enters by a script command through a dispatcher, route by a native call through the
// router, and both work on the RAM of machine_, so a test can mix them on one task.
class SessionRuntimeEffectsTest : public testing::Test {
 protected:
  GuestRam& ram() { return machine_.ram; }
  void effect_on(std::uint32_t id, const std::vector<std::int32_t>& args,
                 const SessionRuntime& runtime = product_runtime()) {
    const std::uint32_t length =
        fixtures::place_record(ram(), EffectMachine::kRecord, fixtures::effect_record(id, args));
    HandRun run(ram(), runtime.dispatcher());
    // Starting an effect is given the machine's services. The runs that send the off and change
    // commands below leave them unset.
    run.memory.services = &machine_.services;
    run.context.set_w(kA0, EffectMachine::kRecord);
    run.context.set_w(kA1, length);
    run.call(EffectCommandEntry::kEffectOn, EffectMachine::kCallSite);
  }
  // The result is the whole 64-bit return value, so a caller that expects a guest address narrows
  // it to 32 bits. The two arguments after a1 go in as zero.
  std::uint64_t route(std::uint32_t target, std::uint32_t a0, std::uint64_t a1 = 0) {
    const SessionRuntime& runtime = product_runtime();
    return runtime.router().call(runtime.dispatcher(), ram(), target, a0, a1, 0, 0,
                                 &machine_.services);
  }

  // Only the RAM of the machine: the calls go through the runtime's dispatcher and router.
  EffectMachine machine_{false};
};

TEST_F(SessionRuntimeEffectsTest, EffectOnStartsAFlashThroughTheProductsDispatcher) {
  GuestTransaction transaction(ram());
  effect_on(EffectIndex::kFlash, {2, 0, 4, 255, 0, 0});
  EXPECT_EQ(ram().load32(EffectMachine::scene_slot(0) + SceneEffectSlot::kKey),
            EffectIndex::kFlash);
  EXPECT_EQ(ram().load32(EffectMachine::task(13) + T::kUpdateRoutine), 0x17E288u);
  transaction.commit();
}

TEST_F(SessionRuntimeEffectsTest, TheRouterServesTheMeshAndParticleRoutines) {
  GuestTransaction transaction(ram());
  effect_on(EffectIndex::kMesh, {2, 200, 200, 200, 4});
  const std::uint32_t mesh = EffectMachine::task(13);
  EXPECT_EQ(ram().load32(mesh + T::kUpdateRoutine), MeshRoutine::kWaveUpdate);
  const std::uint32_t workspace = ram().load32(mesh + T::kPayload);
  EXPECT_EQ(route(MeshRoutine::kWaveUpdate, mesh), 0u);
  // The mesh was started with 2 as its first argument, and the single routed update leaves 1
  // frame.
  EXPECT_EQ(ram().load32(workspace + MeshWorkspace::kFramesLeft), 1u);

  const auto particles = static_cast<std::uint32_t>(route(ParticleRoutine::kConstructor, 4, 3));
  // The mesh still holds task 13, so the constructor gets the next one, 14. The 4 passed in a0 is
  // what the heap binding reads back below.
  EXPECT_EQ(particles, EffectMachine::task(14));
  EXPECT_EQ(particle_heap_binding(ram(), particles), 4u);
  EXPECT_EQ(route(ParticleRoutine::kUpdate, particles), 0u);
  // Two loads are needed: the task's payload word gives the workspace, and the timer lies inside
  // that. One update has run since the constructor.
  EXPECT_EQ(ram().load32(ram().load32(particles + T::kPayload) + ParticleWorkspace::kTimer), 149u);
}

// The game's task delete calls the task's cleanup before it frees the task: the particles'
// cleanup does no work, so the snow's task is freed and its particles stay where they are.
TEST_F(SessionRuntimeEffectsTest, TheTaskDeleteFreesAParticleTaskThroughItsCleanup) {
  constexpr std::uint32_t kTaskDelete = 0x179D48;
  GuestTransaction transaction(ram());
  const auto particles = static_cast<std::uint32_t>(route(ParticleRoutine::kConstructor, 4, 3));
  // The delete finds the cleanup through this word, so the test stops here if it holds another
  // routine.
  ASSERT_EQ(ram().load32(particles + T::kCleanupRoutine), ParticleRoutine::kCleanup);
  ASSERT_NE(ram().load32(particles + T::kActive), 0u);
  // The workspace address is taken while the task is live, so the check after the delete does not
  // lean on a field of a freed task.
  const std::uint32_t workspace = ram().load32(particles + T::kPayload);
  EXPECT_EQ(route(ParticleRoutine::kCleanup, particles), 0u);
  HandRun run(ram(), product_runtime().dispatcher());
  run.memory.services = &machine_.services;
  run.context.set_w(kA0, particles);
  run.call(kTaskDelete, EffectMachine::kCallSite);
  EXPECT_EQ(ram().load32(particles + T::kActive), 0u);
  EXPECT_EQ(ram().load32(workspace + ParticleWorkspace::kCount), 4u);
  transaction.commit();
}

// Each case runs a whole life on the same machine: on command, three frames, off command. The off
// command has to give scene slot 0 back, because the next case looks for its own effect in that
// slot again.
TEST_F(SessionRuntimeEffectsTest, EachGeneratedEffectIsBuiltUpdatedDrawnAndCleanedUp) {
  const EffectDrivers& d = product_runtime().effect_drivers();
  struct Case {
    const char* what;
    std::uint32_t id;
    std::vector<std::int32_t> args;
    // The value expected in the task's mode word right after the start. It is 3 for letter-blur
    // and 0 for the other cases.
    std::uint32_t mode;
    std::function<void(std::uint32_t task)> update;
    std::function<void(std::uint32_t task)> draw;
  };
  GuestRam& r = ram();
  const Case cases[] = {
      {"expandband",
       EffectIndex::kExpandband,
       {4},
       0,
       [&](std::uint32_t t) { d.expandband_update(r, t); },
       [&](std::uint32_t t) { d.expandband_draw(r, t, 1); }},
      {"grade filter",
       EffectIndex::kGradeFilter,
       {3, 10, 20, 30, 40, 50, 60},
       0,
       [&](std::uint32_t t) { d.grade_filter_update(r, t); },
       [&](std::uint32_t t) { d.grade_filter_draw(r, t); }},
      {"shake",
       EffectIndex::kShake,
       {1, 3, 8},
       0,
       [&](std::uint32_t t) { d.shake_update(r, t, &machine_.services); },
       [&](std::uint32_t t) { EXPECT_TRUE(d.shake_draw(r, t).drawn); }},
      {"field feedback",
       EffectIndex::kFieldFeedback,
       {30, 6},
       0,
       [&](std::uint32_t t) { d.field_feedback_update(r, t); },
       [&](std::uint32_t t) { EXPECT_EQ(d.field_feedback_draw(r, t, 0).size(), 24u); }},
      {"expand blur, hold and return",
       EffectIndex::kExpandBlurLong,
       {8, 2, 4, 100, 40, 500, 180},
       0,
       [&](std::uint32_t t) { d.expand_blur_update(r, t, r.load32(t + T::kUpdateRoutine)); },
       [&](std::uint32_t t) { d.expand_blur_draw(r, t); }},
      {"expand blur, end after shrink",
       EffectIndex::kExpandBlurShort,
       {8, 100, 40, 500, 180},
       0,
       [&](std::uint32_t t) { d.expand_blur_update(r, t, r.load32(t + T::kUpdateRoutine)); },
       [&](std::uint32_t t) { d.expand_blur_draw(r, t); }},
      {"zoom, texture",
       EffectIndex::kZoomLong,
       {5, 100, 40, 500, 180},
       0,
       [&](std::uint32_t t) { d.zoom_update(r, t, r.load32(t + T::kUpdateRoutine)); },
       [&](std::uint32_t t) { d.zoom_draw(r, t); }},
      {"zoom, screen",
       EffectIndex::kZoomShort,
       {5, 60},
       0,
       [&](std::uint32_t t) { d.zoom_update(r, t, r.load32(t + T::kUpdateRoutine)); },
       [&](std::uint32_t t) { d.zoom_draw(r, t); }},
      {"ripple",
       EffectIndex::kRipple,
       {2, 224, 6},
       0,
       [&](std::uint32_t t) { d.ripple_update(r, t, &machine_.trig_memos); },
       [&](std::uint32_t t) { EXPECT_EQ(d.ripple_draw(r, t).size(), 224u); }},
      {"masked feedback",
       EffectIndex::kMaskedFeedback,
       {6, 3, 320, 224, 8},
       0,
       [&](std::uint32_t t) { d.masked_feedback_update(r, t); },
       [&](std::uint32_t t) { EXPECT_EQ(d.masked_feedback_draw(r, t, 1).sprites.size(), 12u); }},
      {"depth particles",
       EffectIndex::kDepthParticle,
       {40, 8, 0, 0},
       0,
       [&](std::uint32_t t) {
         d.depth_particle_update(r, t, &machine_.services, &machine_.trig_memos);
       },
       [&](std::uint32_t t) {
         // The first argument, 40, is an upper bound here: a frame may draw fewer particles than
         // that, so the count is not compared for equality.
         EXPECT_LE(d.depth_particle_draw(r, t, &machine_.trig_memos).size(), 40u);
       }},
      {"letter-blur",
       EffectIndex::kLetterBlur,
       {26, 13},
       3,
       [&](std::uint32_t t) { d.letter_blur_update(r, t); },
       [&](std::uint32_t t) {
         // The last argument alone decides between nothing and 53 entries: both draws read the
         // same task with no update between them.
         EXPECT_TRUE(d.letter_blur_draw(r, t, 0).empty());
         EXPECT_EQ(d.letter_blur_draw(r, t, 1).size(), 53u);
       }},
  };
  EXPECT_TRUE(d.effects().frozen());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The transaction belongs to one case and is committed at its end. A failed ASSERT in the loop
    // returns from the whole test, so the cases after it do not run.
    GuestTransaction transaction(r);
    effect_on(c.id, c.args);
    const std::uint32_t slot = EffectMachine::scene_slot(0);
    ASSERT_EQ(r.load32(slot + SceneEffectSlot::kKey), c.id);
    const std::uint32_t task = r.load32(slot + SceneEffectSlot::kTask);
    EXPECT_EQ(r.load32(task + T::kActive), 1u);
    EXPECT_EQ(r.load32(task + T::kMode), c.mode);
    for (int frame = 0; frame < 3; ++frame) {
      // The routine word is read anew each frame, and a task with zero there is drawn without an
      // update. The blur and zoom cases also hand the current word to their driver, so it has to
      // be non-zero by then.
      if (r.load32(task + T::kUpdateRoutine) != 0) c.update(task);
      c.draw(task);
    }
    // After three frames the effect has asked for no stop, so it is the off command below that
    // ends it.
    EXPECT_EQ(r.load32(task + T::kStopRequest), 0u);
    EXPECT_EQ(r.load32(task + T::kPaused), 0u);
    EXPECT_EQ(r.load32(task + T::kHidden), 0u);
    // The off record carries the id without arguments and overwrites the on record at the same
    // address.
    const std::uint32_t length =
        fixtures::place_record(r, EffectMachine::kRecord, fixtures::effect_id_record(c.id));
    HandRun run(r, product_runtime().dispatcher());
    run.context.set_w(kA0, EffectMachine::kRecord);
    run.context.set_w(kA1, length);
    run.call(EffectCommandEntry::kEffectOff, EffectMachine::kCallSite);
    EXPECT_EQ(r.load32(slot + SceneEffectSlot::kActive), 0u);
    EXPECT_EQ(r.load32(task + T::kActive), 0u);
    transaction.commit();
  }
}

// With 1 as its first argument the filter is done after one update. The change command, with 0
// there, must find the same running task, clear its done word and give it new colours without a
// restart.
TEST_F(SessionRuntimeEffectsTest, EffectChangeRetargetsAGradeFilter) {
  GuestTransaction transaction(ram());
  effect_on(EffectIndex::kGradeFilter, {1, 10, 20, 30, 40, 50, 60});
  const std::uint32_t task = ram().load32(EffectMachine::scene_slot(0) + SceneEffectSlot::kTask);
  product_runtime().effect_drivers().grade_filter_update(ram(), task);
  EXPECT_EQ(ram().load32(task + T::kDone), 1u);
  const std::uint32_t length = fixtures::place_record(
      ram(), EffectMachine::kRecord,
      fixtures::effect_record(EffectIndex::kGradeFilter, {0, 90, 80, 70, 60, 50, 40}));
  HandRun run(ram(), product_runtime().dispatcher());
  run.context.set_w(kA0, EffectMachine::kRecord);
  run.context.set_w(kA1, length);
  run.call(EffectCommandEntry::kEffectChange, EffectMachine::kCallSite);
  EXPECT_EQ(ram().load32(task + T::kDone), 0u);
  const GradeFilterCapture capture =
      product_runtime().effect_drivers().grade_filter_draw(ram(), task);
  // No update runs between the change and this draw. The arguments after the leading 0 split into
  // two triples, 90, 80, 70 and 60, 50, 40; the fourth word, 128, is not among them.
  EXPECT_EQ(capture.colour0, (RgbaWords{90, 80, 70, 128}));
  EXPECT_EQ(capture.colour1, (RgbaWords{60, 50, 40, 128}));
  transaction.commit();
}

TEST_F(SessionRuntimeEffectsTest, StandInsTakeTheGeneratedEffectsPlace) {
  SessionRuntimeStandIns stand_ins;
  stand_ins.generated_effects = [](GeneratedEffects& effects) {
    fixtures::register_fake_effects(effects);
  };
  // A runtime of its own keeps the fake effects out of the shared one, whose generated effects the
  // other tests use.
  const SessionRuntime runtime(stand_ins);
  GuestTransaction transaction(ram());
  effect_on(EffectIndex::kExpandband, {3}, runtime);
  EXPECT_EQ(ram().load32(EffectMachine::scene_slot(0) + SceneEffectSlot::kTask),
            EffectMachine::task(13));
  // The fake leaves its single argument, 3, in the first generic heap word, which shows that the
  // fake and not the product's expandband was started.
  EXPECT_EQ(ram().load32(EffectTaskHeap::generic(EffectMachine::kHeap, 0)), 3u);
}

}  // namespace
}  // namespace hq7
