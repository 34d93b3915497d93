#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/guest_ram.h"
#include "media/project_image_services.h"
#include "media/project_mixer.h"
#include "platform/audio_output.h"

namespace hq7 {
namespace {

using fixtures::message_of;

TEST(ProjectImageServices, RefusesByNameWhatOnlyPreparedMediaServe) {
  ProjectImageServices services("root");
  const MediaPlan plan;
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"resolve_source_member", [&] { services.resolve_source_member("BG/a.pic"); }},
      {"load_panel", [&] { services.load_panel("PANEL/a.pnl"); }},
      {"prepare", [&] { services.prepare(plan); }},
      {"entry", [&] { services.entry(1, "SANM/a.sab"); }},
      {"request_movie_frame", [&] { services.presenter().request_movie_frame(1, 0, 0, false); }},
      {"present", [&] { services.presenter().present(1); }},
  };
  for (const auto& [service, call] : cases)
    EXPECT_EQ(message_of(call), "No native service registered for " + service);
}

TEST(ProjectImageServices, HoldsNoGenerationSoundOrPresentation) {
  ProjectImageServices services("root");
  EXPECT_EQ(services.root(), std::filesystem::path("root"));
  EXPECT_EQ(&services.presenter(), static_cast<DecodedImagePresenter*>(&services));
  for (const std::uint64_t generation : {0u, 1u, 2u}) {
    EXPECT_FALSE(services.has_image(generation));
    EXPECT_FALSE(services.is_presented(generation));
    EXPECT_TRUE(services.image_items(generation).empty());
    services.release(generation);
    services.discard(generation);
  }
  for (const std::uint32_t id : {1u, 7u, 999u, 1000u, 1234u}) {
    EXPECT_EQ(services.find_se(id), nullptr) << id;
    EXPECT_FALSE(services.is_looping_se(id)) << id;
  }
  EXPECT_EQ(services.find_music("bgm01"), nullptr);
  services.drop_pending_movie_frame();

  // Nothing is presented, so a capture leaves the field buffer as it was, in either parity.
  GuestRam ram;
  const std::vector<std::uint8_t> marks(2560 * 2, 0xA5);
  ram.write(0x1700000, marks);
  services.capture_field(ram, 0x1700000, 0);
  services.presenter().capture_field(ram, 0x1700000, 1);
  std::vector<std::uint8_t> after(marks.size());
  ram.read(0x1700000, after);
  EXPECT_EQ(after, marks);
}

TEST(ProjectMixer, RefusesWhatNeedsPreparedSoundAndMixesSilence) {
  ProjectImageServices services("root");
  struct Case {
    std::uint32_t kind;
    std::uint32_t id;
    std::string name;
    std::string message;
  };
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
  EXPECT_EQ(sizeof(frame), 3200u);
  EXPECT_EQ(frame, MixedPcmFrame{});
}

TEST(AudioOutput, ThisBuildHasNoDevice) {
  EXPECT_EQ(message_of([] { platform::create_audio_output(); }),
            "No audio output device in this build");
}

}  // namespace
}  // namespace hq7
