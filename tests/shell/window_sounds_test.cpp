/*
 * Feeds WindowSounds the title's two sound events and checks what reaches the audio output. bind
 * hands over the events, and mix_frame then opens the output, mixes, and reports trouble through
 * the Notice passed to it. The recording output keeps the mixed bytes, so the first sample can be
 * compared with one computed from the synthetic effects.
 */
#include "shell/window_sounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/game_session_host.h"
#include "fixtures/recording_audio_output.h"
#include "fixtures/sound_bank_builder.h"
#include "fixtures/stand_in_main_loop.h"
#include "media/project_image_services.h"
#include "media/sound_worker_words.h"
#include "media/source_sound_commands.h"

namespace hq7 {
namespace {

using fixtures::SyntheticSound;

// The title picker's sounds as the game's menu sound makes them: sound 4 (the focus moved) and
// sound 1 (confirmed) at volume 60, from the game's own prepared sounds.
std::vector<SourceSoundEvent> title_sounds(GuestRam& ram, ProjectImageServices& services) {
  const SoundRecordLookup lookup = [&](std::uint32_t id) -> const SoundRecord* {
    return services.find_se(id).get();
  };
  return {play_system_menu_one_shot(ram, 4, 60, lookup),
          play_system_menu_one_shot(ram, 1, 60, lookup)};
}

TEST(WindowSounds, PlaysTheTitlesSoundsFromTheDiscsBankUntilTheyEnd) {
  fixtures::GameSessionHost& host = fixtures::stand_in_loop_host();
  // Declared before sounds so that it is destroyed after it: the output factory holds a reference
  // to it.
  fixtures::AudioRecording recording;
  WindowSounds sounds(host.root(), host.host().disc(),
                      [&] { return fixtures::create_recording_output(recording); });
  EXPECT_FALSE(sounds.playing());
  Notice message;
  sounds.mix_frame(message);
  EXPECT_EQ(recording.outputs_created, 0u);

  GuestRam ram;
  // Written before title_sounds gets this memory, so the word is in place when the events are
  // made.
  ram.store32(SoundWorkerWords::kStereo, 1);
  ProjectImageServices game_services(host.root(), host.host().disc(), std::nullopt);
  sounds.bind(title_sounds(ram, game_services));
  EXPECT_TRUE(sounds.playing());
  sounds.mix_frame(message);
  EXPECT_TRUE(message.empty());
  // These two stop the test on failure, because frames[0] is read next.
  ASSERT_EQ(recording.outputs_created, 1u);
  ASSERT_EQ(recording.frames.size(), 1u);
  const std::vector<std::uint8_t>& frame = recording.frames[0];
  // Samples are interleaved 16-bit stereo, low byte first, four bytes per pair; the cast restores
  // the sign, so FF FF reads as -1.
  const auto left = [&](std::size_t f) {
    return static_cast<std::int16_t>(frame[4 * f] | frame[4 * f + 1] << 8);
  };
  // Both effects' first samples, each on two taps at 60 percent.
  SoundRecord record;
  record.pitch_volume = 0x3FFF0FFF;
  record.channel_count = 1;
  const float tap = route_source_voice(record, 0, 60, 0, 0, false).taps[0].gain_left;
  const double first =
      2.0 * tap * (SyntheticSound::effect_samples(4)[0] + SyntheticSound::effect_samples(1)[0]);
  // Rounded once, after the sum: two parts of 10.4 make 21, while rounding each first would make
  // 20.
  EXPECT_EQ(left(0), static_cast<std::int16_t>(std::lround(first)));
  // The effects are a few blocks long: the window stops mixing once they ended.
  EXPECT_FALSE(sounds.playing());
  sounds.mix_frame(message);
  EXPECT_EQ(recording.frames.size(), 1u);
}

TEST(WindowSounds, AFailingOutputPutsItsTextUpAndSilencesTheWindow) {
  fixtures::GameSessionHost& host = fixtures::stand_in_loop_host();
  fixtures::AudioRecording recording;
  // The factory runs inside mix_frame, so the failure arrives there as a message, not from the
  // constructor or bind.
  recording.fail_create = "Open stereo output (Windows audio error 2)";
  WindowSounds sounds(host.root(), host.host().disc(),
                      [&] { return fixtures::create_recording_output(recording); });
  GuestRam ram;
  ProjectImageServices game_services(host.root(), host.host().disc(), std::nullopt);
  sounds.bind(title_sounds(ram, game_services));
  Notice message;
  sounds.mix_frame(message);
  EXPECT_EQ(message, Notice::plain("Open stereo output (Windows audio error 2)"));
  EXPECT_FALSE(sounds.playing());
  EXPECT_TRUE(recording.frames.empty());
}

#if defined(_WIN32)
// The window's sounds through the product's output, the wave mapper on ALSA's null device.
TEST(WindowSounds, PlaysThroughTheWindowsAudioOutput) {
  fixtures::GameSessionHost& host = fixtures::stand_in_loop_host();
  // Without a factory argument nothing is recorded, so an empty message is all that can be checked
  // here.
  WindowSounds sounds(host.root(), host.host().disc());
  GuestRam ram;
  ProjectImageServices game_services(host.root(), host.host().disc(), std::nullopt);
  sounds.bind(title_sounds(ram, game_services));
  Notice message;
  sounds.mix_frame(message);
  EXPECT_TRUE(message.empty());
}
#endif

}  // namespace
}  // namespace hq7
