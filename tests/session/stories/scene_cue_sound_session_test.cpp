// The scene requests, cue waits and sound worker routines in synthetic-disc sessions of the
// product's runtime: the game's scene request recorded and then planned, loaded and completed by
// the native scene worker; the fade to fully faded held back by each busy thing and its sound
// stops heard the next frame; the eight other worker commands posted by their translations and
// heard by the sound step; and the output driver's queries, the queue walk, port 1's read and the
// GS upload routines reached the product's way.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/cue_wait_scene.h"
#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/media_type_table_builder.h"
#include "fixtures/sound_bank_builder.h"
#include "fixtures/sound_ring_writer.h"
#include "guest/frame_runner.h"
#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "guest/pad_record.h"
#include "guest/scene_state.h"
#include "guest/source_call_router_tables.h"
#include "media/sound_command_queue.h"
#include "media/sound_event_kinds.h"
#include "media/sound_worker_words.h"
#include "media/source_sound_commands.h"
#include "session/project_game.h"

namespace hq7 {
namespace {

using fixtures::CueWaitScene;
using fixtures::GameSessionHost;
using fixtures::message_of;
using fixtures::read_guest_text;
using fixtures::SyntheticSound;
using fixtures::write_guest_text;
using C = SoundWorkerCommand;
using F = SceneFadeWords;
using S = SceneState;

// The product's runtime with the title stand-ins and the disc's product code, which the card
// path formatter needs to serve the formatted print of the looping test.
GameSessionHost& product_host() {
  static const SessionRuntime runtime(fixtures::session_test_stand_ins(), "HQSY-12345");
  static GameSessionHost host(runtime_engine(runtime));
  return host;
}

// The session's own services, as its frame gives them to the game's routines.
SourceServices services_of(ProjectGame& game) {
  SourceServices services;
  services.media_backend = &game.media_backend();
  services.image_services = &game.image_services();
  services.task_heap = 0x1000200;
  return services;
}

// One call of a game routine by the session's product dispatcher, on a nested stack inside a
// transaction of its own (the way native code reaches it).
std::uint64_t nested(ProjectGame& game, std::uint32_t entry, std::uint32_t a0 = 0,
                     std::uint64_t a1 = 0, std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
  SourceServices services = services_of(game);
  return NestedGuestCall(game.host().dispatcher(), game.guest(), entry, a0, a1, a2, a3, &services);
}

// The frame's sound step on what the ring holds: the kinds of the events it makes.
std::vector<std::uint32_t> collected_kinds(ProjectGame& game) {
  GuestTransaction transaction(game.guest());
  std::vector<std::uint32_t> kinds;
  for (const SourceSoundEvent& event :
       collect_source_sound_events(game.guest(), [&](std::uint32_t id) -> const SoundRecord* {
         return game.image_services().find_se(id).get();
       })) {
    kinds.push_back(event.kind);
  }
  transaction.commit();
  return kinds;
}

TEST(SceneRequestSession, TheGamesRequestIsPlannedLoadedAndCompletedByTheNativeWorker) {
  std::unique_ptr<ProjectGame> game = product_host().build("di4");
  GuestRam& ram = game->guest();
  fixtures::MediaTypeTableLayout types = fixtures::MediaTypeTableLayout::disc_bound();
  types.strings = 0x1F80000;
  fixtures::write_media_type_tables(ram, types);
  constexpr std::uint32_t kDescriptor = 0x1F81000;
  constexpr std::uint32_t kName = 0x1F81100;
  fixtures::write_scene_descriptor(ram, kDescriptor, {"sy0001a.ipu"});
  write_guest_text(ram, kName, "sy0001a");

  // The request as 0x11DE28 makes it: a call of 0x1375B8 from its site.
  {
    GuestTransaction transaction(ram);
    SourceServices services = services_of(*game);
    fixtures::HandRun hand(ram, game->host().dispatcher(), {0x1A00000 - 0x4000, 0x1A00000}, true);
    hand.memory.services = &services;
    hand.context.set_w(kSp, 0x1A00000);
    hand.context.set_w(kA0, kDescriptor);
    hand.context.set_w(kA1, kName);
    hand.call(0x1375B8, 0x11DE98);
    EXPECT_EQ(hand.context.pc, 0x11DEA0u);
    EXPECT_EQ(hand.context.w(kV0), 0u);
    transaction.commit();
  }
  EXPECT_EQ(ram.load32(S::at(S::kRequestedDescriptor)), kDescriptor);
  EXPECT_EQ(ram.load32(S::at(S::kRequestKind)), 1u);
  EXPECT_EQ(ram.load32(S::at(S::kRequestRefresh)), 1u);

  // The native worker plans and loads it frame by frame.
  for (int frames = 0; ram.load32(S::at(S::kLoadPhase)) != 8; ++frames) {
    ASSERT_LT(frames, 16) << "load phase " << ram.load32(S::at(S::kLoadPhase));
    game->advance(std::nullopt);
  }
  const std::uint64_t prepared = game->media_backend().scene_worker().prepared_generation;
  ASSERT_NE(prepared, 0u);
  EXPECT_TRUE(game->image_services().has_image(prepared));

  // The native completion makes it the completed and current scene and commits its image.
  {
    GuestTransaction transaction(ram);
    game->media_backend().begin_media_frame();
    game->media_backend().complete_scene(ram);
    transaction.commit();
    game->media_backend().end_media_frame(true);
  }
  EXPECT_EQ(ram.load32(S::at(S::kCompletedDescriptor)), kDescriptor);
  EXPECT_EQ(ram.load32(S::at(S::kRequestedDescriptor)), 0u);
  EXPECT_EQ(ram.load32(S::at(S::kLoadPhase)), 0u);
  EXPECT_EQ(game->media_backend().scene_worker().committed_generation, prepared);
  game->advance(std::nullopt);
}

// A fade to fully faded about to end: the next fade step reaches 128.
void fade_to_fully_faded(GuestRam& ram, std::uint32_t sound_flag) {
  ram.store32(F::kCurrentLevel, 120);
  ram.store32(F::kTargetLevel, 128);
  ram.store32(F::kStep, 16);
  ram.store32(F::kStopsSound, sound_flag);
  ram.store32(F::kCompleteCallback, 0);
}

TEST(FadeEndSession, EachBusyThingKeepsTheFadeOneShortOfFullyFaded) {
  std::unique_ptr<ProjectGame> game = product_host().build("di4");
  GuestRam& ram = game->guest();
  const std::vector<std::pair<const char*, CueWaitScene>> busy = CueWaitScene::each_busy_thing();
  // The fade step as the frame runs it, with the product's dispatcher and the session's services;
  // the cue driver, which the frame would run next, is not built for the first three.
  for (const auto& [what, scene] : busy) {
    SCOPED_TRACE(what);
    scene.write(ram);
    fade_to_fully_faded(ram, 1);
    const std::uint32_t write = ram.load32(SoundWorkerRing::kWriteIndex);
    for (int frame = 0; frame < 2; ++frame) {
      GuestTransaction transaction(ram);
      SourceServices services = services_of(*game);
      run_scene_fade_callback(game->host().dispatcher(), ram, services);
      transaction.commit();
      EXPECT_EQ(ram.load32(F::kCurrentLevel), 127u) << frame;
    }
    EXPECT_EQ(ram.load32(SoundWorkerRing::kWriteIndex), write);
  }
  // The last two through the session's frames: held, then released.
  for (const auto& [what, scene] : std::vector(busy.begin() + 3, busy.end())) {
    SCOPED_TRACE(what);
    scene.write(ram);
    fade_to_fully_faded(ram, 1);
    game->advance(std::nullopt);
    EXPECT_EQ(ram.load32(F::kCurrentLevel), 127u);
    game->advance(std::nullopt);
    EXPECT_EQ(ram.load32(F::kCurrentLevel), 127u);
  }
  CueWaitScene{}.write(ram);
  ram.store32(F::kStep, 16);
  game->advance(std::nullopt);
  EXPECT_EQ(ram.load32(F::kCurrentLevel), 128u);
  EXPECT_EQ(fixtures::pending_sound_commands(ram),
            (std::vector<std::uint32_t>{C::kStopAllSounds, C::kStopMusic}));
  // The next frame's sound step hears a stop of all sounds and a stop of the music.
  EXPECT_EQ(collected_kinds(*game), (std::vector<std::uint32_t>{SoundEventKind::kStopAllSounds,
                                                                SoundEventKind::kStopMusic}));
}

TEST(SoundPostsSession, TheEightCommandsPostedByTheGameAreHeardNextFrame) {
  std::unique_ptr<ProjectGame> game = product_host().build("di4");
  GuestRam& ram = game->guest();
  constexpr std::uint32_t kLooping = SyntheticSound::kLoopingEffect;
  constexpr std::uint32_t kMusicText = 0x1F82000;
  write_guest_text(ram, kMusicText, SyntheticSound::kMusicName);
  game->image_services().prepare(
      SyntheticSound::music_plan(game->host().disc().tables().manifest_or_refuse()));
  const auto post_all = [&] {
    SourceServices services = services_of(*game);
    GuestTransaction transaction(ram);
    const GuestCallDispatcher& dispatcher = game->host().dispatcher();
    fixtures::HandRun hand(ram, dispatcher, {0x1A00000 - 0x4000, 0x1A00000}, true);
    hand.memory.services = &services;
    const auto post = [&](std::uint32_t routine, std::vector<std::uint32_t> registers) {
      hand.context.set_w(kSp, 0x1A00000);
      for (std::size_t k = 0; k < registers.size(); ++k)
        hand.context.set_w(kA0 + static_cast<int>(k), registers[k]);
      hand.call(routine, 0x13A200);
    };
    post(C::kPlaySound, {kLooping, 100, 0, 0xFFFFFF9C, 0, 0});
    post(C::kStopSound, {kLooping, 0, 0});
    post(C::kVolume, {kLooping, 80, 0, 0});
    post(C::kPan, {kLooping, 20, 0, 0});
    post(C::kPitch, {kLooping, 100, 0, 0});
    post(C::kStartMusic, {kMusicText, 100, 0, 0});
    post(C::kMusicVolume, {90, 0, 0});
    post(C::kStopEverything, {0, 0});
    transaction.commit();
  };
  post_all();
  EXPECT_EQ(collected_kinds(*game),
            (std::vector<std::uint32_t>{
                SoundEventKind::kPlay, SoundEventKind::kStopSound, SoundEventKind::kVolume,
                SoundEventKind::kPan, SoundEventKind::kPitch, SoundEventKind::kStartMusic,
                SoundEventKind::kMusicVolume, SoundEventKind::kStopEverything}));
  // Through the frame itself: a looping effect and the music, posted by their routines, play.
  {
    SourceServices services = services_of(*game);
    NestedGuestCall(game->host().dispatcher(), ram, C::kStartMusic, kMusicText, 100, 0, 0,
                    &services);
    NestedGuestCall(game->host().dispatcher(), ram, C::kPlaySound, kLooping, 100, 0, 0, &services);
  }
  game->advance(std::nullopt);
  EXPECT_TRUE(fixtures::pending_sound_commands(ram).empty());
  EXPECT_TRUE(game->mixer().has_voices());
  EXPECT_TRUE(game->mixer().has_music());
  // The pending query sees the play until the frame drains it.
  fixtures::post_sound_command_entry(ram, C::kPlaySound, {kLooping, 100, 0, 0, 0, 0});
  EXPECT_EQ(nested(*game, 0x140118), 1u);
  game->advance(std::nullopt);
  EXPECT_EQ(nested(*game, 0x140118), 0u);
}

TEST(SoundQueriesSession, TheDriversQueriesRunTranslatedInASession) {
  std::unique_ptr<ProjectGame> game = product_host().build("di4");
  GuestRam& ram = game->guest();
  // The looping test asks the session's media services for the six-digit name.
  EXPECT_EQ(nested(*game, 0x1B1598, SyntheticSound::kLoopingSceneEffect), 1u);
  EXPECT_EQ(nested(*game, 0x1B1598, SyntheticSound::kLargeEffect), 0u);
  EXPECT_EQ(nested(*game, 0x1B1598, SyntheticSound::kLoopingEffect), 0u);
  // The music name: the current music, then a play packet queued behind it.
  constexpr std::uint32_t kBuffer = 0x1F83000;
  write_guest_text(ram, SoundWorkerWords::kMusicName, "k1a001");
  ram.store32(0x1E4C7E0 + 48, 0xFFFFFFFF);
  const std::uint32_t packet = fixtures::queue_sound_packet(ram, 2);
  write_guest_text(ram, packet + 4, "k1a009");
  fixtures::reset_sound_queue(ram, fixtures::SecondSoundQueue::kRecord,
                              fixtures::SecondSoundQueue::kSlots,
                              fixtures::SecondSoundQueue::kCapacity);
  EXPECT_EQ(nested(*game, 0x1B26F0, kBuffer), 1u);
  EXPECT_EQ(read_guest_text(ram, kBuffer), "k1a009");
  // The looping sounds that play.
  ram.store32(LoopSoundTable::kCount, 2);
  ram.store32(LoopSoundTable::entry(1), 1000);
  EXPECT_EQ(nested(*game, 0x1B2350, kBuffer), 2u);
  EXPECT_EQ(ram.load32(kBuffer + 4), 1000u);
}

// The routines the router runs as their translations, and those only translated code reaches.
TEST(SceneCueSoundRoutes, TheProductRoutesItsShareOfTheRoutines) {
  const SessionRuntime& runtime = fixtures::session_test_runtime();
  for (const std::uint32_t routed : {0x1373B8u, 0x1375D8u, 0x1378B0u, 0x137988u, 0x160148u,
                                     0x1591F0u, 0x159778u, 0x159790u, 0x159AB8u, 0x159BF8u}) {
    EXPECT_NE(runtime.table().find(routed), nullptr) << std::hex << routed;
    EXPECT_TRUE(in_translated_route_set(routed, true)) << std::hex << routed;
  }
  for (const std::uint32_t direct :
       {0x1375B8u, 0x154160u, 0x138E30u, 0x138EB8u, 0x138F08u, 0x138F70u, 0x138FB0u, 0x139010u,
        0x139028u, 0x139078u, 0x140478u, 0x140118u, 0x1402B8u, 0x140B30u, 0x140BB0u, 0x1B1598u,
        0x1B26F0u, 0x1B0888u}) {
    EXPECT_NE(runtime.table().find(direct), nullptr) << std::hex << direct;
    EXPECT_FALSE(in_translated_route_set(direct, true)) << std::hex << direct;
  }
  // Routed from native code: port 1's read and the texture record's reset.
  GuestRam ram;
  ram.store32(PadRecord::record(1) + PadRecord::kConnected, 1);
  ram.store16(PadRecord::record(1) + PadRecord::kSample, 0x0050);
  ram.store16(PadRecord::record(1) + PadRecord::kPreviousSample, 0x0010);
  ram.store32(PadRecord::record(1) + PadRecord::kPendingSample, 1);
  EXPECT_EQ(runtime.router().call(runtime.dispatcher(), ram, 0x160148, 0x250000, 0, 0, 0, nullptr),
            1u);
  EXPECT_EQ(ram.load16(0x250000), 0x0040);
  ram.store32(0x250100, 7);
  ram.store32(0x250108, 1);
  runtime.router().call(runtime.dispatcher(), ram, 0x159790, 0x250100, 0, 0, 0, nullptr);
  EXPECT_EQ(ram.load32(0x250100), 0u);
  EXPECT_EQ(ram.load32(0x250108), 0u);
  // The cue family hands the pending query and the stop of everything to their translations.
  fixtures::reset_sound_ring(ram, 4);
  EXPECT_EQ(runtime.router().call(runtime.dispatcher(), ram, 0x140AA8, 30, 0, 0, 0, nullptr), 0u);
  EXPECT_EQ(fixtures::pending_sound_commands(ram), std::vector<std::uint32_t>{C::kStopEverything});
  EXPECT_EQ(runtime.router().call(runtime.dispatcher(), ram, 0x140118, 0, 0, 0, 0, nullptr), 0u);
  fixtures::post_sound_command_entry(ram, C::kPan, {1005, 20, 0, 0});
  EXPECT_EQ(runtime.router().call(runtime.dispatcher(), ram, 0x140118, 0, 0, 0, 0, nullptr), 1u);
  // The cue routines' semaphores: the busy predicate with a held cue semaphore.
  CueWaitScene held;
  held.semaphore_held = true;
  held.write(ram);
  EXPECT_EQ(message_of([&] {
              run_guest_entry(runtime.dispatcher(), ram, 0x139028, 0, 0, 0, 0, nullptr, 0);
            }),
            "Source semaphore still owned by another worker");
}

}  // namespace
}  // namespace hq7
