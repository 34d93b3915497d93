// Scenes of real media on the real media services: an IPU still with a SAB file, an MPEG-2 movie
// made by ffmpeg at build time, and a PSS movie with a sound track around another one, each a
// bound member of a synthetic disc. The scenes are planned from the game's media type table,
// prepared, loaded and completed by the scene worker through the media backend, frame by frame,
// and decoded by Debian's decoder natively (the stand-in under Wine).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/guest_machine.h"
#include "fixtures/media_disc.h"
#include "fixtures/media_type_table_builder.h"
#include "fixtures/mpeg_intra_builder.h"
#include "fixtures/sab_file_builder.h"
#include "fixtures/sound_bank_builder.h"
#include "guest/guest_transaction.h"
#include "guest/native_services.h"
#include "guest/scene_state.h"
#include "media/media_request_planner.h"
#include "media/project_image_services.h"
#include "media/sab_pool.h"
#include "media/scene_asset_preparation.h"
#include "media/source_media_active_backend.h"
#include "platform/sha256.h"

namespace hq7 {
namespace {

using fixtures::message_of;

const std::filesystem::path kMediaDir = HQ7_TEST_MEDIA_DIR;
constexpr std::uint32_t kDisplayFields[2] = {0x1700000, 0x178C000};

fixtures::SyntheticMediaMember movie_member(const std::string& file,
                                            std::vector<std::uint8_t> bytes, std::uint32_t frames,
                                            bool ntsc) {
  fixtures::SyntheticMediaMember member{"MOVIE/" + file, "MOVIE/RM/" + file, std::move(bytes), {}};
  member.formats = {{platform::sha256_hex(member.bytes), 0,
                     static_cast<std::uint32_t>(member.bytes.size()), 640, 448, frames,
                     ntsc ? 30000u : 30u, ntsc ? 1001u : 1u}};
  return member;
}

// In name order: the ffmpeg movie, a PSS of ffmpeg's 30000/1001 movie with a sound track, the
// music, the SAB file and the still.
std::vector<fixtures::SyntheticMediaMember> real_members() {
  std::vector<std::int16_t> pcm(2 * 512 * 4);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>(i * 211);
  const fixtures::BuiltPss pss =
      fixtures::PssBuilder(fixtures::read_file(kMediaDir / "movie2997.m2v"))
          .sound(fixtures::pss_sound_payload(pcm))
          .build();
  return {
      movie_member("ed.pss", pss.bytes, 30, true),
      movie_member("op.m2v", fixtures::read_file(kMediaDir / "movie30.m2v"), 90, false),
      {"MOVIE/still01.ipu", "GRA/RM/still01.ipu", fixtures::IpuStillBuilder().build(), {}},
      {"SANM/walk.sab", "SANM/walk.sab", fixtures::SabFileBuilder().frames(3).build().bytes, {}},
      {"k1a001.ogg", "SOUND/SSDVVOR/k1a001.ogg", fixtures::read_file(kMediaDir / "music.ogg"), {}}};
}

class RealMediaTest : public ::testing::Test {
 protected:
  RealMediaTest() {
    fixtures::write_media_type_tables(ram(), fixtures::MediaTypeTableLayout::disc_bound());
    ram().store32(SceneWorkerWords::kFieldBufferA, kDisplayFields[0]);
    ram().store32(SceneWorkerWords::kFieldBufferB, kDisplayFields[1]);
  }

  GuestRam& ram() { return machine_.ram; }
  void request(std::uint32_t descriptor, const std::vector<std::string>& names,
               const std::string& name) {
    fixtures::write_scene_descriptor(ram(), descriptor, names);
    ram().store32(SceneState::at(SceneState::kRequestedDescriptor), descriptor);
    fixtures::write_guest_text(ram(), SceneState::at(SceneState::kRequestedName), name);
  }
  // One media frame of the scene worker's step (or the completion), committed.
  void frame(bool complete) {
    GuestTransaction transaction(ram());
    backend_.begin_media_frame();
    try {
      if (complete) {
        backend_.complete_scene(ram());
      } else {
        backend_.prepare_scene_assets(ram());
      }
    } catch (...) {
      backend_.end_media_frame(false);
      throw;
    }
    // The decoder takes the hand-over at once.
    ram().store32(SceneWorkerWords::kPlaybackHold, 0);
    transaction.commit();
    backend_.end_media_frame(true);
  }
  // Steps the scene worker until the scene is loaded, then completes it.
  void load_and_complete() {
    for (int steps = 0; ram().load32(SceneState::at(SceneState::kLoadPhase)) != 8; ++steps) {
      ASSERT_LT(steps, 8);
      frame(false);
    }
    frame(true);
  }
  const data::MemberBinding& binding(std::string_view name) {
    return *media_.manifest().find_binding(name);
  }

  fixtures::MediaDiscFolder media_{real_members(), fixtures::native_decoder_available()
                                                       ? fixtures::DecoderRoot::Program::kNative
                                                       : fixtures::DecoderRoot::Program::kStandIn};
  ProjectImageServices services_{media_.root(), media_.image(), media_.decoder().identity};
  fixtures::GuestMachine machine_;
  SourceMediaActiveBackend backend_{services_, machine_.dispatcher()};
};

TEST_F(RealMediaTest, AStillSceneWithAnAnimationThenTwoMovieScenesComplete) {
  request(0x310000, {"still01.ipu", "walk.sab"}, "still01");
  load_and_complete();
  const std::uint64_t still = backend_.scene_worker().committed_generation;
  ASSERT_EQ(still, 1u);
  EXPECT_TRUE(services_.has_image(still));
  // The SAB file went to its pool; the resident rows carry the members' real sizes.
  EXPECT_EQ(ram().load32(SabPool::kCount), 1u);
  EXPECT_EQ(ram().load32(SceneWorkerWords::kLoadSizes + 4), binding("MOVIE/still01.ipu").size);
  EXPECT_EQ(fixtures::read_guest_text(ram(), SceneState::at(SceneState::kCurrentName)), "still01");
  services_.present(still);
  const platform::RasterFrame& image = *services_.presented_frame();
  ASSERT_EQ(image.pixels.size(), 1'146'880u);
  if (fixtures::native_decoder_available()) {
    // Debian's decoder: block (1, 0) at its level.
    const int grey = fixtures::decoded_grey(fixtures::patterned_level(0, 1, 0));
    EXPECT_NEAR(image.pixels[8 * 4], grey, 1);
  }

  request(0x311000, {"op.m2v"}, "movie01");
  load_and_complete();
  const std::uint64_t movie = backend_.scene_worker().committed_generation;
  ASSERT_EQ(movie, 2u);
  ASSERT_EQ(services_.image_items(movie).size(), 1u);
  EXPECT_EQ(services_.image_items(movie)[0].frame_count, 90u);
  EXPECT_EQ(services_.movie(movie)->digest, binding("MOVIE/op.m2v").sha256);
  EXPECT_EQ(fixtures::read_guest_text(ram(), SceneState::at(SceneState::kCurrentName)), "movie01");

  request(0x312000, {"ed.pss"}, "movie02");
  load_and_complete();
  const std::uint64_t sound_movie = backend_.scene_worker().committed_generation;
  ASSERT_EQ(sound_movie, 3u);
  const std::shared_ptr<const PreparedMovie> prepared = services_.movie(sound_movie);
  EXPECT_EQ(prepared->sound.pcm.size(), 2u * 512 * 4);
  EXPECT_EQ(prepared->timings[0].frame_count, 30u);
  EXPECT_EQ(prepared->timings[0].sound_lead, 1600u);
  EXPECT_EQ(services_.presented_generation(), still);
}

TEST_F(RealMediaTest, AScenesMusicAndSoundEffectsComeFromTheBanks) {
  request(0x310000, {"still01.ipu", "k1a001.ogg", "3", "1000"}, "sound01");
  load_and_complete();
  const std::uint64_t scene = backend_.scene_worker().committed_generation;
  ASSERT_EQ(scene, 1u);
  const std::shared_ptr<const PreparedMusic> music = services_.find_music("k1a001.ogg");
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(music->digest, binding("k1a001.ogg").sha256);
  EXPECT_EQ(music->channels, 2u);
  EXPECT_GE(music->frame_count(), 24000u);
  EXPECT_EQ(music->loop, 1);
  EXPECT_EQ(music->loop_end, 24000u);
  const std::shared_ptr<const PreparedSound> effect = services_.find_se(3);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->channels[0].samples, fixtures::SyntheticSound::effect_samples(3));
  // The looping effect is kept in the scene's retained pool.
  ASSERT_NE(services_.find_se(1000), nullptr);
  EXPECT_EQ(services_.sound_decodes(), 2u);
  EXPECT_EQ(services_.music_decodes(), 1u);
}

}  // namespace
}  // namespace hq7
