// The scene worker's step while it waits for the display hand-over (phase 2): the requested scene
// of 32 dependencies is planned again from the game's tables and admitted, and the step ends
// because the countdown runs. The bar is 2% of the 16.67 ms frame (333 us); the floor reads the
// same 32 names from the descriptor through the bounds-checked accessors.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/media_type_table_builder.h"
#include "fixtures/scene_worker_slots.h"
#include "fixtures/scripted_media_services.h"
#include "guest/guest_transaction.h"
#include "guest/scene_state.h"
#include "media/media_request_planner.h"
#include "media/scene_asset_preparation.h"

namespace {

using hq7::SceneState;

constexpr std::uint32_t kDescriptor = 0x310000;

// One still, one music, one SAB file and 29 sound effects.
std::vector<std::string> scene_names() {
  std::vector<std::string> names = {"a.png", "k1a001.ogg", "walk.sab"};
  for (int id = 100; names.size() < 32; ++id) names.push_back(std::to_string(id));
  return names;
}

struct WaitingScene {
  WaitingScene() {
    hq7::fixtures::write_media_type_tables(machine.ram, {});
    services.record_calls = false;
    services.members = {{"GRA/a.png", 4000}, {"SOUND/k1a001.ogg", 8000}, {"SANM/walk.sab", 700}};
    hq7::fixtures::write_scene_descriptor(machine.ram, kDescriptor, scene_names());
    machine.ram.store32(SceneState::at(SceneState::kRequestedDescriptor), kDescriptor);
    machine.ram.store32(SceneState::at(SceneState::kCompletedDescriptor), kDescriptor + 0x100);
    hq7::fixtures::write_guest_text(machine.ram, SceneState::at(SceneState::kRequestedName),
                                    "scene01");
    machine.ram.store32(SceneState::at(SceneState::kLoadPhase), 2);
    machine.ram.store32(hq7::SceneWorkerWords::kHandOverCountdown, 3);
  }
  hq7::SceneWorkerFields fields() { return worker.lend(services, dispatcher); }

  hq7::fixtures::GuestMachine machine;
  hq7::GuestCallDispatcher dispatcher = machine.dispatcher();
  hq7::fixtures::ScriptedMediaServices services;
  hq7::fixtures::SceneWorkerSlots worker;
};

void BM_PhaseTwoStepReplans32Dependencies(benchmark::State& state) {
  WaitingScene scene;
  for (auto _ : state) {
    hq7::GuestTransaction transaction(scene.machine.ram);
    hq7::prepare_scene_assets(scene.machine.ram, scene.fields());
    transaction.commit();
    benchmark::ClobberMemory();
  }
  if (scene.machine.ram.load32(SceneState::at(SceneState::kLoadPhase)) != 2) {
    state.SkipWithError("the step did not wait in phase 2");
  }
}
BENCHMARK(BM_PhaseTwoStepReplans32Dependencies);

// The floor: the 32 dependency names read from the descriptor.
void BM_PhaseTwoFloorReadNames(benchmark::State& state) {
  WaitingScene scene;
  for (auto _ : state) {
    std::uint32_t cursor = kDescriptor + 2;
    for (int i = 0; i < 32; ++i) {
      const std::string name = hq7::read_media_name(scene.machine.ram, cursor, 23);
      cursor += static_cast<std::uint32_t>(name.size()) + 1;
      benchmark::DoNotOptimize(name.data());
    }
    benchmark::DoNotOptimize(cursor);
  }
}
BENCHMARK(BM_PhaseTwoFloorReadNames);

}  // namespace
