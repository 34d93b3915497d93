// The sound of a game's frames: the native step's stages in order around the real mixer, the
// scene fade's posts heard the next frame, a synthetic session's effect and music played to the
// audio output, a movie's sound while the decoder playback is active, a failed frame that keeps
// the mixer, and the mixer through a session save.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/play_clock_cases.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/sound_bank_builder.h"
#include "fixtures/sound_ring_writer.h"
#include "fixtures/stand_in_main_loop.h"
#include "guest/frame_runner.h"
#include "guest/translation_kit.h"
#include "media/display_field_capture.h"
#include "media/scene_asset_preparation.h"
#include "media/session_media.h"
#include "media/sound_event_kinds.h"
#include "media/sound_worker_words.h"
#include "media/source_sound_commands.h"
#include "persist/play_clock.h"
#include "persist/save_module_words.h"
#include "script/cue_queue.h"
#include "script/cue_semaphores.h"
#include "script/visual_task_pool.h"
#include "session/project_game.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::GameSessionHost;
using fixtures::message_of;
using fixtures::post_sound_command_entry;
using fixtures::SessionTestEngine;
using fixtures::SyntheticSound;
using C = SoundWorkerCommand;
using Ring = SoundWorkerRing;

// A short one-shot (56 samples) and an effect that loops.
constexpr std::uint32_t kEffect = 3;
constexpr std::uint32_t kLooping = SyntheticSound::kLoopingEffect;

// What the stand-ins of the native step saw, in the order they ran.
std::vector<std::string>& seen() {
  static std::vector<std::string> log;
  return log;
}

// What a stage finds done before it: the frame's sounds collected (the ring empty), the effect
// bound on the frame's mixer, the frame number, the play clock's frames and the countdown's copy.
std::string observed(GuestCode& g, const SourceServices& services) {
  return " collected " +
         std::to_string(g.load32(Ring::kReadIndex) == g.load32(Ring::kWriteIndex) ? 1 : 0) +
         " bound " + std::to_string(services.sound_status->voice_status(kEffect) ? 1 : 0) +
         " frame " + std::to_string(g.load32(DisplayCaptureWords::kFrameNumber)) + " clock " +
         std::to_string(g.load32(PlayClock::kRunning)) + " countdown copy " +
         std::to_string(g.load32(DisplayCaptureWords::kCountdownAtFrameStart));
}

std::uint64_t fade_stop_stand_in(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  const std::uint32_t entry = ctx.pc;
  GuestCode g(token, ctx, memory);
  seen().push_back((entry == C::kStopAllSounds ? "fade stop sounds" : "fade stop music") +
                   observed(g, *memory.services));
  return g.ret();
}

std::uint64_t cue_stand_in(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  seen().push_back("cue" + observed(g, *memory.services));
  g.store32(CueQueue::kCurrentCue, 0);
  return g.ret();
}

std::uint64_t answer_stand_in(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.ret();
}

SessionTestEngine& order_engine() {
  static SessionTestEngine engine(fixtures::stand_in_main_loop);
  static const bool registered = [] {
    engine.table.add(C::kStopAllSounds, fade_stop_stand_in);
    engine.table.add(C::kStopMusic, fade_stop_stand_in);
    engine.table.add(CueRoutines::kCueProcessor, cue_stand_in);
    engine.table.add(CueRoutines::kCuePostStep, answer_stand_in);
    return true;
  }();
  (void)registered;
  return engine;
}

// The stand-in loop's engine with the sound worker's translations and the packet services.
SessionTestEngine& sound_engine() {
  static SessionTestEngine engine(fixtures::stand_in_main_loop);
  static const bool registered = [] {
    register_sound_worker(engine.table);
    return true;
  }();
  (void)registered;
  return engine;
}

GameSessionHost& sound_host() {
  static GameSessionHost host(sound_engine().parts());
  return host;
}

std::unique_ptr<ProjectGame> sound_game() {
  std::unique_ptr<ProjectGame> game = sound_host().build("di4");
  game->guest().store32(fixtures::StandInLoop::kFinishAt, fixtures::StandInLoop::kNoFinish);
  return game;
}

// The first left sample of effect 3 played centred at volume 100 without a fade.
std::int16_t centred_first_sample() {
  SoundRecord record;
  record.pitch_volume = 0x3FFF0FFF;
  record.channel_count = 1;
  const SourceSoundEvent event = route_source_voice(record, kEffect, 100, 0, 0, false);
  return static_cast<std::int16_t>(
      std::lround(2.0 * event.taps[0].gain_left * SyntheticSound::effect_samples(kEffect)[0]));
}

TEST(ProjectGameSound, TheNativeStepRunsItsStagesInOrderAroundTheRealMixer) {
  GameSessionHost host(order_engine().parts());
  std::unique_ptr<ProjectGame> game = host.build("di4");
  GuestRam& ram = game->guest();
  ram.store32(fixtures::StandInLoop::kFinishAt, fixtures::StandInLoop::kNoFinish);
  post_sound_command_entry(ram, C::kPlaySound, {kEffect, 100, 0, 0, 0, 0});
  // A fade that reaches its target this frame and stops the sound, and a cue to drive.
  ram.store32(SceneFadeWords::kCurrentLevel, 20);
  ram.store32(SceneFadeWords::kTargetLevel, 0);
  ram.store32(SceneFadeWords::kStep, 32);
  ram.store32(SceneFadeWords::kStopsSound, 1);
  ram.store32(CueQueue::kCurrentCue, 0x300000);
  ram.store32(DisplayCaptureWords::kCountdown, 0);
  ram.store32(DisplayCaptureWords::kCountdownAtFrameStart, 9);
  const std::uint32_t frame = ram.load32(DisplayCaptureWords::kFrameNumber);
  seen().clear();

  game->advance(std::nullopt);
  // The clock ticked and the countdown was copied first; the sounds were collected and bound on
  // the frame's mixer before the fade; the frame number counts between the fade and the cue.
  const std::string before =
      " collected 1 bound 1 frame " + std::to_string(frame) + " clock 1 countdown copy 0";
  const std::string after =
      " collected 1 bound 1 frame " + std::to_string(frame + 1) + " clock 1 countdown copy 0";
  EXPECT_EQ(seen(), (std::vector<std::string>{"fade stop sounds" + before,
                                              "fade stop music" + before, "cue" + after}));
  // The mix after them plays the effect the frame bound, to its end.
  EXPECT_EQ(game->last_pcm()[0], centred_first_sample());
  EXPECT_FALSE(game->mixer().has_voices());
}

TEST(ProjectGameSound, TheScenesFadePostsItsStopsWhichTheNextFrameHears) {
  std::unique_ptr<ProjectGame> game = sound_game();
  GuestRam& ram = game->guest();
  post_sound_command_entry(ram, C::kPlaySound, {kLooping, 100, 0, 0, 0, 0});
  game->advance(std::nullopt);
  ASSERT_TRUE(game->mixer().has_voices());
  ram.store32(SceneFadeWords::kCurrentLevel, 20);
  ram.store32(SceneFadeWords::kTargetLevel, 0);
  ram.store32(SceneFadeWords::kStep, 32);
  ram.store32(SceneFadeWords::kStopsSound, 1);
  game->advance(std::nullopt);
  EXPECT_EQ(fixtures::pending_sound_commands(ram),
            (std::vector<std::uint32_t>{C::kStopAllSounds, C::kStopMusic}));
  EXPECT_TRUE(game->mixer().has_voices());
  // The next frame's sound step makes a stop of all sounds and a stop of the music of them.
  const std::vector<SourceSoundEvent> events =
      collect_source_sound_events(ram, [&](std::uint32_t id) -> const SoundRecord* {
        return game->image_services().find_se(id).get();
      });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, SoundEventKind::kStopAllSounds);
  EXPECT_EQ(events[1].kind, SoundEventKind::kStopMusic);
  EXPECT_EQ(events[0].ticks, 0);
}

TEST(ProjectGameSound, ASessionsEffectAndMusicReachTheAudioOutput) {
  GameSessionHost& host = sound_host();
  std::unique_ptr<ProjectGame> game = sound_game();
  host.audio = {};
  game->set_audio_enabled(true);
  game->image_services().prepare(
      SyntheticSound::music_plan(game->host().disc().tables().manifest_or_refuse()));
  GuestRam& ram = game->guest();
  post_sound_command_entry(ram, C::kPlaySound, {kEffect, 100, 0, 0, 0, 0});
  post_sound_command_entry(ram, C::kStartMusic, {100, 0, 0}, SyntheticSound::kMusicName);
  game->advance(std::nullopt);
  EXPECT_TRUE(game->mixer().has_music());
  // The effect's 56 samples end inside the frame.
  EXPECT_FALSE(game->mixer().has_voices());
  ASSERT_EQ(host.audio.outputs_created, 1u);
  ASSERT_EQ(host.audio.frames.size(), 1u);
  const std::vector<std::uint8_t>& bytes = host.audio.frames[0];
  ASSERT_EQ(bytes.size(), platform::kAudioFrameBytes);
  // The music (the stand-in decoder's samples k & 0x7FFF at gain 0.8) and the effect.
  const auto sample = [&](std::size_t i) {
    return static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  };
  EXPECT_EQ(sample(0), centred_first_sample());
  EXPECT_NE(sample(1598), 0);
  for (int i = 0; i < 3; ++i) game->advance(std::nullopt);
  EXPECT_EQ(host.audio.frames.size(), 4u);
  EXPECT_EQ(game->audio_error(), "");
}

TEST(ProjectGameSound, AMoviesSoundIsMixedWhileTheDecoderPlaybackIsActive) {
  std::unique_ptr<ProjectGame> game = sound_game();
  const data::DiscManifest& manifest = game->host().disc().tables().manifest_or_refuse();
  MediaPlanRow row;
  row.resource_name = "sy0004p.pss";
  row.member_path = "MOVIE/sy0004p.pss";
  row.type_index = 2;
  row.member_number = manifest.find_binding(row.member_path)->size;
  row.kind = 1;
  row.first_type_flag = 1;
  MediaPlan plan;
  plan.request_token = "movie";
  plan.primary_path = row.member_path;
  plan.rows = {row};
  const std::uint64_t generation = game->image_services().prepare(plan).generation;
  const MoviePartTiming timing = game->image_services().image_items(generation)[0];
  const std::vector<std::int16_t>& pcm = game->image_services().movie(generation)->sound.pcm;
  SceneWorkerCheckpoint& worker = game->media_backend().scene_worker();
  worker.committed_generation = generation;
  worker.movie_playing = 1;
  worker.movie_sample_position = timing.sound_delay + 10;
  GuestRam& ram = game->guest();
  ram.store32(SceneWorkerWords::kPlaybackHold, 1);
  game->advance(std::nullopt);
  EXPECT_EQ(game->last_pcm()[0], 0);
  ram.store32(SceneWorkerWords::kPlaybackActive, 1);
  game->advance(std::nullopt);
  EXPECT_EQ(game->last_pcm()[0], pcm[20]);
  EXPECT_EQ(game->last_pcm()[1], pcm[21]);
}

TEST(ProjectGameSound, AFailedFrameKeepsTheMixerAsItWas) {
  std::unique_ptr<ProjectGame> game = sound_game();
  GuestRam& ram = game->guest();
  post_sound_command_entry(ram, C::kPlaySound, {kLooping, 100, 0, 0, 0, 0});
  game->advance(std::nullopt);
  const std::vector<MixerVoice> voices = game->mixer().voices();
  ASSERT_FALSE(voices.empty());
  // A stop of all sounds is bound, then the frame's field capture of the composed frame fails.
  post_sound_command_entry(ram, C::kStopAllSounds, {0, 0});
  using F = DisplayFieldCapture;
  ram.store32(F::kCountdown, 1);
  ram.store32(F::kSelector, 1);
  ram.store32(F::kShownFlag, 1);
  ram.store32(F::kFrameLimit, 0);
  EXPECT_EQ(message_of([&] { game->advance(std::nullopt); }), kComposedPresentationMessage);
  EXPECT_EQ(game->mixer().voices(), voices);
  EXPECT_EQ(fixtures::pending_sound_commands(ram), std::vector<std::uint32_t>{C::kStopAllSounds});
}

class SoundSaveTest : public ::testing::Test {
 protected:
  fixtures::ScratchFolder folder_{"sound-saves"};
};

TEST_F(SoundSaveTest, ASaveWithVoicesAndMusicLoadsByteIdentical) {
  std::unique_ptr<ProjectGame> game = sound_game();
  game->image_services().prepare(
      SyntheticSound::music_plan(game->host().disc().tables().manifest_or_refuse()));
  GuestRam& ram = game->guest();
  post_sound_command_entry(ram, C::kPlaySound, {kLooping, 80, 30, 40, 0, 0});
  post_sound_command_entry(ram, C::kPlaySound,
                           {SyntheticSound::kLoopingSceneEffect, 100, 0, 0, 0, 0});
  post_sound_command_entry(ram, C::kStartMusic, {60, 10, 0}, SyntheticSound::kMusicName);
  post_sound_command_entry(ram, C::kPitch, {kLooping, 200, 5, 0});
  game->advance(std::nullopt);
  game->advance(std::nullopt);
  ASSERT_EQ(game->mixer().voices().size(), 4u);
  ASSERT_TRUE(game->mixer().has_music());

  const std::filesystem::path saved = folder_.path() / "sound.hq7save";
  game->write_session_save(saved, false, 0, false);
  const std::unique_ptr<ProjectGame> loaded =
      ProjectGame::load_session_save(sound_host().host(), sound_host().root(), "di4", saved);
  EXPECT_EQ(loaded->mixer().voices().size(), 4u);
  EXPECT_EQ(loaded->mixer().music()->position, game->mixer().music()->position);
  const std::filesystem::path again = folder_.path() / "again.hq7save";
  loaded->write_session_save(again, false, 0, false);
  EXPECT_TRUE(fixtures::read_file(again) == fixtures::read_file(saved));
  // Both play on alike.
  game->advance(std::nullopt);
  loaded->advance(std::nullopt);
  EXPECT_EQ(loaded->last_pcm(), game->last_pcm());

  // A disc whose sound bank holds another effect 7 refuses the save.
  fixtures::SyntheticGameDiscOptions options;
  fixtures::SoundBankBuilder bank = SyntheticSound::sound_bank();
  const std::uint64_t effect_7 = bank.effect_offset(7);
  bank.damage_bytes([effect_7](std::vector<std::uint8_t>& bytes) { bytes[effect_7 + 2] ^= 0x11; });
  options.member_content[std::string(SoundBank::kMember)] =
      bank.build(fixtures::SoundBankBuilder::kMemberSize);
  GameSessionHost other(sound_engine().parts(), options);
  EXPECT_EQ(
      message_of([&] { ProjectGame::load_session_save(other.host(), other.root(), "di4", saved); }),
      kSoundBankChangedMessage);
}

}  // namespace
}  // namespace hq7
