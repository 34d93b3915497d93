/*
 * Checks how the mixer meets an image service that has prepared no sound, and that this build
 * refuses to open an audio device. Start events must fail with a message naming the sound, other
 * events pass without effect, and the mixer then yields a silent frame.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/fake_environment.h"
#include "fixtures/guest_machine.h"
#include "guest/guest_ram.h"
#include "media/project_image_services.h"
#include "media/project_mixer.h"
#include "platform/audio_output.h"

namespace hq7 {
namespace {

using fixtures::message_of;

TEST(ProjectMixer, RefusesWhatNeedsPreparedSoundAndMixesSilence) {
  const data::DiscTables tables;
  const fixtures::FakeEnvironment environment;
  SharedDiscImage disc(tables, environment);
  ProjectImageServices services("root", disc, std::nullopt);
  struct Case {
    std::uint32_t kind;
    std::uint32_t id;
    std::string name;
    std::string message;
  };
  // Kinds 0 and 10 need a prepared sound and kind 4 prepared music; the rest act on what is
  // already playing and find nothing. The id 4000000000 is above the signed 32-bit range, so it
  // would print as a negative number if it were handled as signed.
  const std::vector<Case> cases = {
      {0, 5, "", "Source sound requested before preparation: 5"},
      {10, 4000000000u, "", "Source sound requested before preparation: 4000000000"},
      {4, 0, "bgm01", "BGM was not prepared: bgm01"},
      {1, 5, "", ""},
      {2, 5, "", ""},
      {3, 5, "", ""},
      {5, 5, "", ""},
      {6, 5, "", ""},
      {7, 5, "", ""},
      {8, 5, "", ""},
      {9, 5, "", ""},
  };
  // Shared by all the cases, so the checks at the end also show that no refused event left a voice
  // or music behind.
  ProjectMixer mixer;
  for (const Case& c : cases) {
    SourceSoundEvent event;
    event.kind = c.kind;
    event.id = c.id;
    event.name = c.name;
    const std::vector<SourceSoundEvent> events = {event};
    EXPECT_EQ(message_of([&] { mixer.bind_sound_events(events, services); }), c.message) << c.kind;
  }
  // The stop events before a refused start have been applied (to nothing), the start refused.
  SourceSoundEvent stop;
  stop.kind = 8;
  SourceSoundEvent start;
  start.id = 12;
  const std::vector<SourceSoundEvent> events = {stop, start};
  EXPECT_EQ(message_of([&] { mixer.bind_sound_events(events, services); }),
            "Source sound requested before preparation: 12");

  EXPECT_FALSE(mixer.has_voices());
  EXPECT_FALSE(mixer.has_music());
  EXPECT_FALSE(mixer.voice_status(5));
  const MixedPcmFrame frame = mixer.mix_frame();
  // 3,200 bytes are 800 stereo frames of two 16-bit samples.
  EXPECT_EQ(sizeof(frame), 3200u);
  EXPECT_EQ(frame, MixedPcmFrame{});
}

TEST(AudioOutput, ThisBuildHasNoDevice) {
  EXPECT_EQ(message_of([] { platform::create_audio_output(); }),
            "No audio output device in this build");
}

}  // namespace
}  // namespace hq7
