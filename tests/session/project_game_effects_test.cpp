// The frame's visual task walk runs the screen tasks through the effect drivers its session
// engine carries: stand-ins, and the product's generated routines for a wipe the opening script
// starts.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/effect_records.h"
#include "effects/generated/transition_effect_records.h"
#include "effects/sandbox/effect_drivers.h"
#include "effects/sandbox/generated_effects.h"
#include "fixtures/fake_effect_routines.h"
#include "fixtures/game_session_host.h"
#include "fixtures/opening_page_session.h"
#include "fixtures/stand_in_main_loop.h"
#include "guest/effect_task.h"
#include "guest/effect_task_hold.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "script/screen_task_services.h"
#include "session/project_game.h"

namespace hq7 {
namespace {

using T = EffectTask;

TEST(ProjectGameEffects, AdvanceStepsAWindTaskThroughItsDrivers) {
  GeneratedEffects effects;
  fixtures::register_fake_effects(effects);
  effects.freeze();
  EffectDrivers drivers(effects);
  SessionEngine engine = fixtures::stand_in_loop_engine().parts();
  engine.effect_drivers = &drivers;
  fixtures::GameSessionHost host(engine);
  const std::unique_ptr<ProjectGame> game = host.build("di4");
  game->guest().store32(fixtures::StandInLoop::kFinishAt, fixtures::StandInLoop::kNoFinish);
  GuestRam& ram = game->guest();

  // A wind that asks for its stop on its second update.
  const std::uint32_t task = ram.load32(EffectTaskPool::kAddressWord);
  const std::uint32_t payload = wipe_work_address(0);
  ram.store32(task + T::kActive, 1);
  ram.store32(task + T::kMode, T::kMode2);
  ram.store32(task + T::kUpdateRoutine, fixtures::kFakeWind.update);
  ram.store32(task + T::kDrawRoutine, fixtures::kFakeWind.draw);
  ram.store32(task + T::kCleanupRoutine, fixtures::kFakeWind.cleanup);
  ram.store32(task + T::kPayload, payload);
  ram.store32(payload + 4, 2);

  game->advance(std::nullopt);
  EXPECT_EQ(ram.load32(payload), 1u);
  EXPECT_EQ(ram.load32(task + T::kStopRequest), 0u);
  game->advance(std::nullopt);
  EXPECT_EQ(ram.load32(payload), 2u);
  EXPECT_EQ(ram.load32(task + T::kStopRequest), 1u);
  // The next frame cleans it up (its cleanup releases its work area) and frees its slot.
  game->advance(std::nullopt);
  EXPECT_EQ(ram.load32(task + T::kActive), 0u);
  EXPECT_EQ(ram.load32(payload), 2u);
  EXPECT_FALSE(ram.in_transaction());
}

TEST(ProjectGameEffects, AWipeTheOpeningScriptStartsRunsToItsEndAndFreesItsSlot) {
  // The script's start of effect 7, wipe family 1, from the left over two frames: the prefix,
  // the index, the count and the arguments, big-endian. (The session's own script stops at its
  // fourth frame, at a service of the chapters not built yet.)
  const std::vector<std::uint8_t> start = {1, 0, 0, 0, 7, 2, 0, 0, 0, 2, 0, 0, 0, 0};
  fixtures::GameSessionHost host(fixtures::opening_page_engine(),
                                 fixtures::opening_page_options(start));
  const std::unique_ptr<ProjectGame> game = host.build("di4");
  GuestRam& ram = game->guest();
  const std::uint32_t task = ram.load32(EffectTaskPool::kAddressWord);
  const std::uint32_t manager = ram.load32(kManagerAddressWord);
  const std::uint32_t hold = manager + EffectTaskHold::kInManager;

  // The script reads the command first: its start, as the command's handler runs it.
  {
    GuestTransaction transaction(ram);
    SourceServices services;
    services.task_heap = kEffectTaskHeap;
    // The scene the game prepares is complete, so the start does not wait for it.
    ram.store32(ScreenTaskData::kSceneComplete, 1);
    host.host().router().call(host.host().dispatcher(), ram, ScreenEffectCommand::kStart, 0, 0, 0,
                              0, &services);
    transaction.commit();
  }
  ASSERT_EQ(ram.load32(hold + EffectTaskHold::kActive), 1u);
  EXPECT_EQ(ram.load32(hold + EffectTaskHold::kTask), task);
  EXPECT_EQ(ram.load32(task + T::kUpdateRoutine), kWipeFamilies[0].update);

  int frames = 0;
  while (ram.load32(task + T::kActive) != 0 && frames < 10) {
    game->advance(std::nullopt);
    ++frames;
  }
  // Two frames move it to its end, the third frees it; the screen effect is over.
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(ram.load32(task + T::kActive), 0u);
  EXPECT_EQ(ram.load32(hold + EffectTaskHold::kActive), 0u);
  EXPECT_EQ(ram.load32(wipe_work_address(0) + SqueezeWipeEffect::kLeft),
            std::bit_cast<std::uint32_t>(640.0f));
  EXPECT_FALSE(ram.in_transaction());
}

}  // namespace
}  // namespace hq7
