// The media services' sound: effects from the disc's sound-effect bank (in a generation, or for
// ids 1 to 7 in the session), their budget, and music from Ogg members with their bgm.dat
// records, decoded by Debian's decoder where it runs (the stand-in elsewhere).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/guest_machine.h"
#include "fixtures/media_disc.h"
#include "fixtures/sound_bank_builder.h"
#include "media/media_request_planner.h"
#include "media/project_image_services.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::SyntheticSound;

const std::filesystem::path kMediaDir = HQ7_TEST_MEDIA_DIR;
constexpr char kStill[] = "MOVIE/sy0001a.ipu";

// The still that stands first in the plans. Its size comes from the manifest, which must hold a
// binding for kStill, since the pointer is used unchecked.
MediaPlanRow still_row(const data::DiscManifest& manifest) {
  MediaPlanRow row;
  row.resource_name = "sy0001a.ipu";
  row.member_path = kStill;
  row.type_index = 6;
  row.member_number = manifest.find_binding(kStill)->size;
  row.kind = 0;
  row.first_type_flag = 1;
  return row;
}

// An audio row of class 1 names an effect by its number, and one of class 2 names a music member.
// Only music has a member of its own, so effects leave the size at 0.
MediaPlanRow audio_row(const std::string& name, std::uint32_t audio_class, std::uint32_t size = 0) {
  MediaPlanRow row;
  row.resource_name = name;
  row.member_path = name;
  row.member_number = size;
  row.kind = 2;
  row.audio_class = audio_class;
  return row;
}

class PreparedSoundServicesTest : public ::testing::Test {
 protected:
  // The still goes in front of the given rows, so in a receipt items[0] is the still and items[1]
  // the first audio row.
  MediaPlan plan(std::vector<MediaPlanRow> rows, std::vector<std::uint32_t> sounds = {}) {
    MediaPlan p;
    p.request_token = "scene";
    p.primary_path = kStill;
    p.rows = {still_row(media_.manifest())};
    p.rows.insert(p.rows.end(), rows.begin(), rows.end());
    p.sound_ids = std::move(sounds);
    return p;
  }

  fixtures::MediaDiscFolder media_;
  // Declared after media_ because it is built from it; members are destroyed in reverse order, so
  // the disc folder also outlives the services.
  ProjectImageServices services_{media_.root(), media_.image(), media_.decoder().identity};
};

TEST_F(PreparedSoundServicesTest, ARowsEffectIsDecodedIntoItsGenerationAndSharedAfter) {
  const MediaReceipt receipt = services_.prepare(plan({audio_row("000", 1)}, {3, 7}));
  ASSERT_EQ(receipt.items.size(), 2u);
  const std::shared_ptr<const PreparedSound> zero = services_.find_se(0);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->channels[0].samples, SyntheticSound::effect_samples(0));
  // The row's text is read as a number, so "000" is effect 0. A sample takes 2 bytes, hence the
  // factor for decoded_bytes.
  EXPECT_EQ(receipt.items[1], (MediaReceiptItem{.path = "000",
                                                .source_digest = zero->sha256,
                                                .kind = 2,
                                                .decoded_bytes = 2 * zero->total_samples,
                                                .audio_frames = zero->total_samples}));
  EXPECT_EQ(receipt.sound_ids, (std::vector<std::uint32_t>{3, 7}));
  // Effect 0 from the row and effects 3 and 7 from the id list. Listed ids are decoded too, but
  // get no receipt item.
  EXPECT_EQ(services_.sound_decodes(), 3u);
  // A second generation shares its effects with the first, by identity.
  const std::shared_ptr<const PreparedSound> three = services_.find_se(3);
  services_.prepare(plan({audio_row("3", 1)}, {3}));
  // Effect 3 comes twice in this plan, as a row and as an id, and neither adds a decode.
  EXPECT_EQ(services_.sound_decodes(), 3u);
  EXPECT_EQ(services_.find_se(3), three);
  EXPECT_EQ(services_.decode_se(3), three);
  EXPECT_EQ(services_.find_se(7)->channels[0].loop, 1);
  // Both channels of the stereo effect, at its start and one stride on.
  services_.prepare(plan({}, {SyntheticSound::kStereoEffect}));
  const std::shared_ptr<const PreparedSound> stereo = services_.find_se(6);
  ASSERT_EQ(stereo->channels.size(), 2u);
  EXPECT_EQ(stereo->channels[1].samples, SyntheticSound::effect_samples(6, 1));
}

TEST_F(PreparedSoundServicesTest, TheSessionKeepsItsFirstSevenEffectsAndFindsNoOthers) {
  // With no generation prepared, find_se decodes only ids 1 to 7 on demand. Any other id, such as
  // 0, 8 or 1000, gives null even if the bank holds it.
  EXPECT_EQ(services_.find_se(8), nullptr);
  EXPECT_EQ(services_.find_se(0), nullptr);
  EXPECT_EQ(services_.find_se(1000), nullptr);
  const std::shared_ptr<const PreparedSound> three = services_.find_se(3);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(services_.find_se(3), three);
  // The second find_se(3) came from the session, and the three null answers decoded nothing.
  EXPECT_EQ(services_.sound_decodes(), 1u);
  // Unlike find_se, decode_se throws for an id the bank does not have.
  EXPECT_EQ(message_of([&] { services_.decode_se(99); }), std::string(kSeAbsentMessage) + "99");
  // Only ids from 1000 on count as looping, and not with the Vorbis flag.
  EXPECT_FALSE(services_.is_looping_se(SyntheticSound::kLoopingEffect));
  EXPECT_TRUE(services_.is_looping_se(SyntheticSound::kLoopingSceneEffect));
  EXPECT_FALSE(services_.is_looping_se(SyntheticSound::kLargeEffect));
  EXPECT_FALSE(services_.is_looping_se(SyntheticSound::kVorbisEffect));
  // An id that the bank does not hold is simply not looping; it is no error.
  EXPECT_FALSE(services_.is_looping_se(5000));
}

TEST_F(PreparedSoundServicesTest, AFailedReadOfTheBankIsTriedAgainOnTheNextUse) {
  data::DiscMemberDigest& digest = media_.manifest().members.at(std::string(SoundBank::kMember));
  const std::string kept = digest.sha256;
  // The wrong digest makes the bank member fail its hash check when it is read.
  digest.sha256 = std::string(64, '0');
  EXPECT_EQ(message_of([&] { services_.find_se(2); }),
            "ISO resource hash mismatch: SOUND/SSDVDAT/se.dat");
  // Ids from 1000 on need the bank for their answer, so this call fails the same way.
  EXPECT_EQ(message_of([&] { services_.is_looping_se(1000); }),
            "ISO resource hash mismatch: SOUND/SSDVDAT/se.dat");
  digest.sha256 = kept;
  // The failure must not be remembered: with the digest restored, the same services object reads
  // the bank.
  ASSERT_NE(services_.find_se(2), nullptr);
  EXPECT_EQ(services_.load_se_bank().size(), SoundBank::kSize);
}

TEST_F(PreparedSoundServicesTest, AnEffectTheBudgetCannotHoldIsRefusedBeforeItsDecode) {
  // 233 live generations leave 64 KiB beside the frame of each; effect 1001 needs 1,200 blocks
  // of 56 bytes.
  for (int i = 0; i < 233; ++i) services_.prepare(MediaPlan{});
  MediaPlan large;
  large.sound_ids = {SyntheticSound::kLargeEffect};
  // 1,200 * 56 = 67,200 bytes, more than the 65,536 that are left.
  EXPECT_EQ(message_of([&] { services_.prepare(large); }), "SE 1001 exceeds prepared media budget");
  // The size is known before decoding, so a refused effect costs no decode, and the refused plan
  // does not count as a generation.
  EXPECT_EQ(services_.sound_decodes(), 0u);
  EXPECT_EQ(services_.prepared_media_count(), 233u);
  MediaPlan absent;
  absent.rows = {audio_row("404", 1)};
  // An effect that does not exist is reported as absent, not as too large, even with the budget
  // nearly used up.
  EXPECT_EQ(message_of([&] { services_.prepare(absent); }), std::string(kSeAbsentMessage) + "404");
  // An effect that fits is prepared in the room that is left.
  large.sound_ids = {3};
  services_.prepare(large);
  EXPECT_EQ(services_.sound_decodes(), 1u);
}

// Music: the synthetic media, the real Ogg file bound under several names, and a bgm.dat whose
// records are made for its decoded length.
class PreparedMusicTest : public ::testing::Test {
 protected:
  static fixtures::DecoderRoot::Program program() {
    return fixtures::native_decoder_available() ? fixtures::DecoderRoot::Program::kNative
                                                : fixtures::DecoderRoot::Program::kStandIn;
  }
  // The frames the decoder makes of the Ogg file.
  static std::uint32_t decoded_frames() {
    // Uses a decoder root of its own, because this runs before media_ exists.
    const fixtures::DecoderRoot root(program());
    const DecodedMusic music = decode_ogg_music(root.decoder(), ogg());
    return static_cast<std::uint32_t>(music.pcm.size() / music.channels);
  }
  static std::vector<std::uint8_t> ogg() { return fixtures::read_file(kMediaDir / "music.ogg"); }
  static std::vector<fixtures::SyntheticMediaMember> members() {
    std::vector<fixtures::SyntheticMediaMember> media = fixtures::synthetic_media_members();
    for (const std::string name : {"at_end", "late", "empty", "no_loop", "nometa", "novorbis"}) {
      media.push_back({name + ".ogg", "SOUND/SSDVVOR/" + name + ".ogg", ogg(), {}});
    }
    // A record name of 14 characters, which fill the record's name field.
    media.push_back({"abcdefghijklmn.ogg", "SOUND/SSDVVOR/long.ogg", ogg(), {}});
    // Names sort as the bindings do.
    std::sort(media.begin(), media.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return media;
  }
  // Flag 0x20 marks a Vorbis piece and 0x10 a loop. The end is exclusive, so a loop may end at the
  // frame count but not one past it, and 50 to 50 is empty. The piece no_loop lacks 0x10, so its
  // backward range is not checked, and nometa has no record at all.
  static std::map<std::string, std::vector<std::uint8_t>, std::less<>> banks(std::uint32_t frames) {
    fixtures::MusicBankBuilder bank;
    bank.record({.name = "abcdefghijklmn", .flags = 0x20, .volume = 0x1234});
    bank.record({.name = "at_end", .flags = 0x30, .loop_start = 10, .loop_end = frames});
    bank.record({.name = "late", .flags = 0x30, .loop_start = 10, .loop_end = frames + 1});
    bank.record({.name = "empty", .flags = 0x30, .loop_start = 50, .loop_end = 50});
    bank.record({.name = "no_loop", .flags = 0x20, .loop_start = 50, .loop_end = 7});
    bank.record({.name = "novorbis", .flags = 0x10});
    return {{std::string(MusicBank::kMember), bank.build()}};
  }

  // Must stay before media_: members are initialised in order of declaration, and the loop ends in
  // the bank are made from this count.
  const std::uint32_t frames_ = decoded_frames();
  fixtures::MediaDiscFolder media_{members(), program(), {}, banks(frames_)};
  ProjectImageServices services_{media_.root(), media_.image(), media_.decoder().identity};
};

TEST_F(PreparedMusicTest, BindsTheNameFindsItsRecordAndChecksTheLoop) {
  const std::shared_ptr<const PreparedMusic> full = services_.prepare_music("abcdefghijklmn.ogg");
  EXPECT_EQ(full->name, "abcdefghijklmn.ogg");
  EXPECT_EQ(full->volume, 0x1234u);
  EXPECT_EQ(full->loop, 0);
  EXPECT_EQ(full->sample_rate, 48000u);
  EXPECT_EQ(full->frame_count(), frames_);
  EXPECT_EQ(full->digest, media_.manifest().find_binding("abcdefghijklmn.ogg")->sha256);
  const std::shared_ptr<const PreparedMusic> at_end = services_.prepare_music("at_end.ogg");
  EXPECT_EQ(at_end->loop, 1);
  EXPECT_EQ(at_end->loop_end, frames_);
  // The record's range of 50 to 7 would be refused if the piece were marked as looping.
  EXPECT_EQ(services_.prepare_music("no_loop.ogg")->loop, 0);

  struct Case {
    std::string name;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"abcdefghijklmn", std::string(kUnboundVorbisMessage) + "abcdefghijklmn"},
      {"zz.ogg", std::string(kUnboundVorbisMessage) + "zz.ogg"},
      {"late.ogg", kBgmLoopMessage},
      {"empty.ogg", kBgmLoopMessage},
      {"nometa.ogg", std::string(kMissingBgmMessage) + "nometa.ogg"},
      {"novorbis.ogg", kNotVorbisMessage},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_of([&] { services_.prepare_music(c.name); }), c.message) << c.name;
  }
  // The three accepted pieces; the six refusals add nothing to the count.
  EXPECT_EQ(services_.music_decodes(), 3u);
}

TEST_F(PreparedMusicTest, APieceInALiveGenerationIsSharedAndNotDecodedAgain) {
  const data::MemberBinding& bound = *media_.manifest().find_binding("at_end.ogg");
  MediaPlan plan;
  plan.request_token = "scene";
  plan.primary_path = kStill;
  plan.rows = {still_row(media_.manifest()), audio_row("at_end.ogg", 2, bound.size)};
  plan.music_names = {"at_end.ogg"};
  const MediaReceipt first = services_.prepare(plan);
  const std::shared_ptr<const PreparedMusic> music = services_.find_music("at_end.ogg");
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(first.items[1].source_digest, bound.sha256);
  // pcm.size() counts the values of all channels at 2 bytes each, while audio_frames counts one
  // per moment of sound.
  EXPECT_EQ(first.items[1].decoded_bytes, 2 * music->pcm.size());
  EXPECT_EQ(first.items[1].audio_frames, frames_);
  EXPECT_EQ(first.music_names, plan.music_names);
  services_.prepare(plan);
  // A direct request finds the piece that the live generations hold and returns the same object,
  // so two plans and this call need one decode.
  EXPECT_EQ(services_.prepare_music("at_end.ogg"), music);
  EXPECT_EQ(services_.music_decodes(), 1u);
  // find_music only looks among prepared pieces: this name is bound and playable, yet gives null.
  EXPECT_EQ(services_.find_music("no_loop.ogg"), nullptr);
}

}  // namespace
}  // namespace hq7
