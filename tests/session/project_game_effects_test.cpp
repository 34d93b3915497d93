// The frame's task walks run the screen tasks and the ScenePack effects through the effect
// drivers its session engine carries: stand-ins, and the product's for a wipe the opening script
// starts and a flash the game starts, which the frame composes, captures and presents.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/story_text_tables.h"
#include "effects/effect_records.h"
#include "effects/generated/transition_effect_records.h"
#include "effects/sandbox/effect_drivers.h"
#include "effects/sandbox/generated_effects.h"
#include "fixtures/effect_parameter_records.h"
#include "fixtures/executable_data.h"
#include "fixtures/fake_effect_routines.h"
#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/opening_page_session.h"
#include "fixtures/stand_in_main_loop.h"
#include "guest/effect_task.h"
#include "guest/effect_task_hold.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "media/display_field_capture.h"
#include "media/media_plan.h"
#include "script/screen_task_services.h"
#include "session/project_game.h"
#include "shell/presentation_commit.h"
#include "shell/project_game_session.h"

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

// A flash the game starts with EFFECT_ON: each frame's native step moves it, a capture of the
// composed frame fills the display fields with it, and the presentation shows that very frame.
TEST(ProjectGameEffects, AFlashStartedByEffectOnStepsIsCapturedAndIsPresented) {
  fixtures::GameSessionHost host(fixtures::opening_page_engine(), fixtures::opening_page_options());
  const std::unique_ptr<ProjectGame> game = host.build("di4");
  GuestRam& ram = game->guest();
  ProjectImageServices& images = game->image_services();
  fixtures::prepare_disc_member(*game, "MOVIE/sy0001a.ipu", 6, 0, true);

  // EFFECT_ON of the flash: fade in over 2 frames, no hold, fade out over 4, colour (200, 100,
  // 50), as the script's command calls it.
  constexpr std::uint32_t kRecord = 0x1B00000;
  {
    GuestTransaction transaction(ram);
    const std::uint32_t length = fixtures::place_record(
        ram, kRecord,
        fixtures::effect_record(fixtures::EffectIndex::kFlash, {2, 0, 4, 200, 100, 50}));
    SourceServices services;
    services.task_heap = kEffectTaskHeap;
    fixtures::HandRun run(ram, host.host().dispatcher());
    run.memory.services = &services;
    run.context.set_w(kA0, kRecord);
    run.context.r(kA1) = length;
    run.call(EffectCommandEntry::kEffectOn, 0x101000);
    transaction.commit();
  }
  const std::uint32_t flash = EffectTaskPool::task(ram.load32(EffectTaskPool::kAddressWord), 13);
  const std::uint32_t payload = ram.load32(flash + T::kPayload);
  const auto level = [&] {
    return std::bit_cast<float>(ram.load32(payload + FlashPayload::kLevel));
  };
  EXPECT_EQ(level(), 256.0f);
  game->advance(std::nullopt);
  EXPECT_EQ(level(), 128.0f);

  // The composed frame: the flash's colour half way to the picture.
  const std::shared_ptr<const platform::RasterFrame> picture = images.presented_frame();
  const std::shared_ptr<const platform::RasterFrame> composed = game->composed_frame();
  ASSERT_NE(composed, nullptr);
  ASSERT_NE(composed, picture);
  EXPECT_EQ(game->composed_frame(), composed);
  const std::uint8_t red = picture->pixels[4 * (640 * 100 + 50)];
  EXPECT_EQ(composed->pixels[4 * (640 * 100 + 50)], 200 + (((red - 200) * 128) >> 8));

  // A capture of the composed frame past its frame limit: both buffers take this frame's field.
  using F = DisplayFieldCapture;
  ram.store32(F::kCountdown, 1);
  ram.store32(F::kSelector, 1);
  ram.store32(F::kShownFlag, 1);
  ram.store32(F::kFrameLimit, 0);
  const std::uint32_t parity = static_cast<std::uint32_t>(game->frame_count() & 1);
  game->advance(std::nullopt);
  EXPECT_EQ(level(), 64.0f);
  EXPECT_EQ(ram.load32(F::kCountdown), 0u);
  const std::shared_ptr<const platform::RasterFrame> captured = game->composed_frame();
  for (std::uint32_t field = 0; field < 2; ++field) {
    const std::uint32_t buffer = ram.load32(F::kBuffers + 4 * field);
    for (const std::uint32_t r : {0u, 24u, 223u}) {
      std::vector<std::uint8_t> bytes(F::kRowBytes);
      ram.read(buffer + r * F::kRowBytes, bytes);
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(),
                             captured->pixels.begin() + (2 * r + parity) * F::kRowBytes))
          << field << " " << r;
    }
  }

  // The router serves the game's own call of the flash update.
  {
    GuestTransaction transaction(ram);
    host.host().router().call(host.host().dispatcher(), ram, NativeEffectRoutine::kFlashUpdate,
                              flash, 0, 0, 0, nullptr);
    transaction.commit();
  }
  EXPECT_EQ(level(), 128.0f);
  game->advance(std::nullopt);

  // The presentation shows the session's composed frame.
  ProjectGameSession session(*game);
  PresentationState state;
  PresentationOptions options;
  options.story = "di4";
  options.verifying = true;
  options.text_tables = &data::built_in_text_tables();
  Notice notice;
  presentation_commit(state, session, options, notice);
  EXPECT_EQ(state.composed_frame, game->composed_frame());
  EXPECT_EQ(state.blend_level, 0u);
  EXPECT_FALSE(state.displayed_pixels.empty());
}

}  // namespace
}  // namespace hq7
