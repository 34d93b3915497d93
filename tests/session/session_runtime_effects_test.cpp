// The effects subsystem as the product's runtime serves it: the ScenePack effect commands through
// the dispatcher, the mesh and particle routines through the router, and the generated effects'
// refusals by name, or a test's stand-ins in their place.

#include <gtest/gtest.h>

#include <cstdint>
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

class SessionRuntimeEffectsTest : public testing::Test {
 protected:
  GuestRam& ram() { return machine_.ram; }
  void effect_on(std::uint32_t id, const std::vector<std::int32_t>& args,
                 const SessionRuntime& runtime = product_runtime()) {
    const std::uint32_t length =
        fixtures::place_record(ram(), EffectMachine::kRecord, fixtures::effect_record(id, args));
    HandRun run(ram(), runtime.dispatcher());
    run.memory.services = &machine_.services;
    run.context.set_w(kA0, EffectMachine::kRecord);
    run.context.set_w(kA1, length);
    run.call(EffectCommandEntry::kEffectOn, EffectMachine::kCallSite);
  }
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
  EXPECT_EQ(ram().load32(workspace + MeshWorkspace::kFramesLeft), 1u);

  const auto particles = static_cast<std::uint32_t>(route(ParticleRoutine::kConstructor, 4, 3));
  EXPECT_EQ(particles, EffectMachine::task(14));
  EXPECT_EQ(particle_heap_binding(ram(), particles), 4u);
  EXPECT_EQ(route(ParticleRoutine::kUpdate, particles), 0u);
  EXPECT_EQ(ram().load32(ram().load32(particles + T::kPayload) + ParticleWorkspace::kTimer), 149u);
}

TEST_F(SessionRuntimeEffectsTest, EffectsWhoseRoutinesAreNotGeneratedYetAreRefusedByName) {
  GuestTransaction transaction(ram());
  EXPECT_EQ(message_of([&] {
              effect_on(EffectIndex::kMaskedFeedback, {2, 3, 320, 224, 8});
            }),
            "No native service registered for effect_routine_17F008");
  EXPECT_EQ(message_of([&] {
              effect_on(EffectIndex::kDepthParticle, {4, 0, 0, 0});
            }),
            "No native service registered for effect_routine_183820");
  // A drawing of a task needs its routine.
  ram().store32(EffectMachine::task(13) + T::kPayload,
                EffectTaskHeap::area(EffectMachine::kHeap, EffectTaskHeap::kLargePayloads,
                                     EffectTaskHeap::kLargePayloadSize, 0));
  ram().store32(EffectTaskHeap::area(EffectMachine::kHeap, EffectTaskHeap::kLargePayloads,
                                     EffectTaskHeap::kLargePayloadSize, 0),
                1);
  EXPECT_EQ(message_of([&] {
              product_runtime().effect_drivers().masked_feedback_draw(ram(),
                                                                      EffectMachine::task(13), 0);
            }),
            "No native service registered for effect_routine_17F230");
  EXPECT_TRUE(product_runtime().effect_drivers().effects().frozen());
}

TEST_F(SessionRuntimeEffectsTest, StandInsTakeTheGeneratedEffectsPlace) {
  SessionRuntimeStandIns stand_ins;
  stand_ins.generated_effects = [](GeneratedEffects& effects) {
    fixtures::register_fake_effects(effects);
  };
  const SessionRuntime runtime(stand_ins);
  GuestTransaction transaction(ram());
  effect_on(EffectIndex::kExpandband, {3}, runtime);
  EXPECT_EQ(ram().load32(EffectMachine::scene_slot(0) + SceneEffectSlot::kTask),
            EffectMachine::task(13));
  EXPECT_EQ(ram().load32(EffectTaskHeap::generic(EffectMachine::kHeap, 0)), 3u);
}

}  // namespace
}  // namespace hq7
