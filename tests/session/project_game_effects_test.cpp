// The frame's visual task walk runs the screen tasks through the effect drivers its session
// engine carries.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "effects/effect_records.h"
#include "effects/sandbox/effect_drivers.h"
#include "effects/sandbox/generated_effects.h"
#include "fixtures/fake_effect_routines.h"
#include "fixtures/game_session_host.h"
#include "fixtures/stand_in_main_loop.h"
#include "guest/effect_task.h"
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

}  // namespace
}  // namespace hq7
