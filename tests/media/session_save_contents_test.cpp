/*
 * Exercises reading and writing of session saves across format versions 1 to 10. Tests start from
 * version_fixture, change one thing in the file description, the media source or the loaded
 * contents, and then compare the outcome with an exact message or value. On the reading side,
 * SessionFile is encoded to bytes and passed through read; on the writing side, loaded contents go
 * through write_session_save_contents and are usually read again. Expected values depend on the
 * version, because older files lack fields that must be derived, taken from a table in guest
 * memory or left at defaults. Both directions use the one checkpoint identity.
 */
#include "media/session_save_contents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/session_file_builder.h"
#include "media/legacy_looping_voices.h"
#include "media/media_save_sections.h"
#include "persist/session_save_format.h"

namespace hq7 {
namespace {

using fixtures::FixtureMediaSource;
using fixtures::SessionFile;
using fixtures::version_fixture;
using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using Bytes = std::vector<std::uint8_t>;

// The function-local static is built on the first call and lives until the program ends, so the
// returned reference stays valid in every test. Cases that need a mismatching identity change the
// file, not this value.
const CheckpointIdentity& identity() {
  static const CheckpointIdentity kIdentity =
      session_checkpoint_identity(fixtures::kFixtureExecutableSha256);
  return kIdentity;
}

// Media is taken by value, so a test can pass its altered source and reuse the variable
// afterwards. Tests that don't care about media get a fresh fixture source per call.
SessionSaveContents read(const Bytes& file,
                         FixtureMediaSource media = fixtures::fixture_media_source()) {
  return read_session_save_contents(file, identity(), media);
}

// The refusal's text, and whether it is the out-of-range refusal of guest memory.
struct Refusal {
  // Holds a copy of the what() text, since the exception object is gone once refusal_of returns.
  std::string message;
  bool out_of_range = false;
};

// Turns a call's outcome into a value, so one table can mix exception types. A call that throws
// nothing yields the text "nothing thrown", which matches no expected message, so a missing
// refusal fails the comparison instead of passing silently. Something not derived from
// std::exception would escape.
Refusal refusal_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::out_of_range& error) {
    return {error.what(), true};
  } catch (const std::exception& error) {
    return {error.what(), false};
  }
  return {"nothing thrown", false};
}

// Every row breaks a single aspect of an otherwise valid file, so the message seen can be tied to
// that one change.
TEST(ReadSessionSaveContents, RefusesEachDamageWithItsMessage) {
  using Damage = std::function<void(SessionFile&, FixtureMediaSource&)>;
  struct Case {
    const char* what;
    // The version matters to the case: the legacy table row uses 6 because a version 7 file loads
    // with the same bad count.
    std::uint8_t version;
    Damage damage;
    const char* message;
    // Defaults to false, so just the rows about guest memory addresses spell out true.
    bool out_of_range = false;
  };
  // "Invalid saved collection length" also covers out-of-range scalars such as kind 4 and audio
  // class 3, not just sizes. Strings with a NUL are built with an explicit length, as a plain
  // literal would end at the NUL. The guest image is 32 MiB, so 0x2000000 is the first address
  // past it: a node at 0x2000000 - 55 has 55 bytes left and an FNT record at 0x2000000 - 11 has
  // 11, and both must be refused although their first byte is inside.
  const std::vector<Case> cases = {
      {"9-byte story", 9, [](SessionFile& f, auto&) { f.story = "di4vi4v2x"; },
       "Invalid saved collection length"},
      {"story with a NUL", 9, [](SessionFile& f, auto&) { f.story = std::string("di4\0", 4); },
       "NUL in session identifier"},
      {"deferred release 2", 9, [](SessionFile& f, auto&) { f.deferred_release = 2; },
       "Invalid saved boolean"},
      {"final plan flag 2", 9, [](SessionFile& f, auto&) { f.scenes[0].final_plan = 2; },
       "Invalid saved boolean"},
      {"first type flag 2", 9,
       [](SessionFile& f, auto&) { f.scenes[1].rows[1].first_type_flag = 2; },
       "Invalid saved boolean"},
      {"movie looping 2", 9, [](SessionFile& f, auto&) { f.movie_looping = 2; },
       "Invalid saved boolean"},
      {"voice stop at ramp end 2", 9,
       [](SessionFile& f, auto&) { f.voices[3].stop_at_ramp_end = 2; }, "Invalid saved boolean"},
      {"music active 2", 9, [](SessionFile& f, auto&) { f.music.active = 2; },
       "Invalid saved boolean"},
      {"glyph flag 2", 9, [](SessionFile& f, auto&) { f.glyphs[1].flag = 2; },
       "Invalid saved boolean"},
      {"235 scenes", 9, [](SessionFile& f, auto&) { f.scenes.resize(235); },
       "Invalid saved collection length"},
      {"129-byte token", 9,
       [](SessionFile& f, auto&) { f.scenes[0].request_token = std::string(129, 't'); },
       "Invalid saved collection length"},
      {"33 rows", 9, [](SessionFile& f, auto&) { f.scenes[0].rows.resize(33); },
       "Invalid saved collection length"},
      {"kind 4", 9, [](SessionFile& f, auto&) { f.scenes[0].rows[0].kind = 4; },
       "Invalid saved collection length"},
      {"audio class 3", 9, [](SessionFile& f, auto&) { f.scenes[1].rows[1].audio_class = 3; },
       "Invalid saved collection length"},
      {"two music names", 9,
       [](SessionFile& f, auto&) { f.scenes[1].music_names.push_back("bgm02"); },
       "Invalid saved collection length"},
      {"17 retained sound ids", 9,
       [](SessionFile& f, auto&) { f.scenes[0].retained_sound_ids.resize(17); },
       "Invalid saved collection length"},
      {"a NUL in a member path", 9,
       [](SessionFile& f, auto&) { f.scenes[1].rows[0].member_path[3] = '\0'; },
       "NUL in session identifier"},
      {"129 voices", 9, [](SessionFile& f, auto&) { f.voices.resize(129); },
       "Invalid saved collection length"},
      {"65-character source digest", 9,
       [](SessionFile& f, auto&) { f.voices[0].source_digest += "a"; },
       "Invalid saved collection length"},
      {"65-byte music source path", 9,
       [](SessionFile& f, auto&) { f.music.source_path = std::string(65, 'p'); },
       "Invalid saved collection length"},
      {"100,001 glyphs", 9, [](SessionFile& f, auto&) { f.glyphs.resize(100'001, f.glyphs[0]); },
       "Invalid saved collection length"},
      {"trailing byte", 9, [](SessionFile& f, auto&) { f.trailing = {0}; },
       "Unexpected trailing session data"},
      {"checkpoint of another ABI revision", 9,
       [](SessionFile& f, auto&) { f.identity.abi_revision = 2; },
       "Core checkpoint belongs to different game data or core ABI"},
      {"legacy count 9", 6,
       [](SessionFile& f, auto&) { f.guest_words[LegacyLoopingVoiceTable::kCount] = 9; },
       "Invalid legacy looping voice table"},
      {"glyph of another owner", 9, [](SessionFile& f, auto&) { f.glyphs[1].owner += 4; },
       "Mismatched saved text owner"},
      {"glyph of another script source", 9,
       [](SessionFile& f, auto&) { f.glyphs[0].script_source = 0; }, "Mismatched saved text owner"},
      {"glyph text outside guest memory", 9,
       [](SessionFile& f, auto&) { f.glyphs[0].text_address = 0x2000000; },
       "Guest RAM access outside the explicitly supported 32 MiB image", true},
      {"glyph node past the end", 9,
       [](SessionFile& f, auto&) { f.glyphs[0].node = 0x2000000 - 55; },
       "Guest RAM access outside the explicitly supported 32 MiB image", true},
      {"FNT record past the end", 9,
       [](SessionFile& f, auto&) { f.glyphs[1].fnt_record = 0x2000000 - 11; },
       "Guest RAM access outside the explicitly supported 32 MiB image", true},
      {"address 24 outside guest memory", 8,
       [](SessionFile& f, auto&) { f.glyphs[1].address_24 = 0xFFFFFFFF; },
       "Guest RAM access outside the explicitly supported 32 MiB image", true},
  };
  for (const Case& c : cases) {
    // File and media are rebuilt for each case, so damage from one row can't leak into the next.
    SessionFile file = version_fixture(c.version);
    FixtureMediaSource media = fixtures::fixture_media_source();
    // Damage goes into the description before encode, so the encoded file carries it as an
    // ordinary field value.
    c.damage(file, media);
    const Refusal refusal = refusal_of([&] { read(file.encode(), media); });
    // Compares the whole text, not a substring, so rewording a message in the reader breaks this
    // table.
    EXPECT_EQ(refusal.message, c.message) << c.what;
    EXPECT_EQ(refusal.out_of_range, c.out_of_range) << c.what;
  }
}

// A file may end at any point, so the cuts range from the first bytes to a payload that lacks just
// its final byte. All must give the same message, whichever section runs out.
TEST(ReadSessionSaveContents, RefusesAFileCutInsideASection) {
  const Bytes whole = version_fixture(9).payload();
  // Inside the story, the checkpoint, the middle and the last glyph.
  for (const std::size_t kept :
       {std::size_t{9}, std::size_t{20}, whole.size() / 2, whole.size() - 1}) {
    // The payload is shortened first and sealed afterwards, so the seal belongs to the cut payload
    // and the reader gets as far as the missing data.
    const Bytes file = fixtures::seal_session_payload(Bytes(whole.begin(), whole.begin() + kept));
    EXPECT_THAT([&] { read(file); },
                ThrowsMessage<std::runtime_error>(StrEq("Truncated session save")))
        << kept;
  }
}

// Versions 2 to 4 store no sample position: it comes from the committed generation's movie.
TEST(ReadSessionSaveContents, DerivesTheSamplePositionOfOldMoviesAndRefusesWhatCannotBeDerived) {
  // A null message marks a case that must load, and then position is the expected result. With a
  // message set, position is not looked at.
  struct Case {
    const char* what;
    std::function<void(SessionFile&, FixtureMediaSource&)> change;
    std::uint64_t position;
    const char* message;
  };
  // In the first row, 10 x 1001 x 60 x 800 = 480,480,000, and dividing by 30000 gives 16016. In
  // the second, (600 + 30) x 800 / 25 = 20,160, and the 96,000 of the part before it makes
  // 116,160. The row with a stopped movie and generation 7 must load with position 0, while the
  // same generation with a playing movie is refused: the generation has to be bound only when a
  // position is needed. Clearing the parts while PSS audio stays on leaves even part 0 out of
  // range.
  const std::vector<Case> cases = {
      // 10 x 1001 x 60 x 800 / 30000.
      {"part 0 at frame 10", [](SessionFile&, FixtureMediaSource&) {}, 16016, nullptr},
      // 96,000 + (1 x 10 x 60 + 30) x 800 / 25.
      {"part 1 at frame 10, phase 30",
       [](SessionFile& f, FixtureMediaSource&) {
         f.movie_part = 1;
         f.movie_phase = 30;
       },
       116160, nullptr},
      {"movie without PSS audio",
       [](SessionFile&, FixtureMediaSource& m) { m.movies[2].pss_audio = false; }, 0, nullptr},
      {"movie not playing, generation unbound",
       [](SessionFile& f, FixtureMediaSource&) {
         f.movie_playing = 0;
         f.committed_generation = 7;
       },
       0, nullptr},
      {"unbound committed generation",
       [](SessionFile& f, FixtureMediaSource&) { f.committed_generation = 7; }, 0,
       "Unbound saved scene worker generation"},
      {"no committed generation",
       [](SessionFile& f, FixtureMediaSource&) { f.committed_generation = 0; }, 0,
       "Unbound saved scene worker generation"},
      {"part past the parts", [](SessionFile& f, FixtureMediaSource&) { f.movie_part = 2; }, 0,
       "Invalid saved movie part"},
      {"still image with PSS audio",
       [](SessionFile&, FixtureMediaSource& m) { m.movies[2].parts.clear(); }, 0,
       "Invalid saved movie part"},
      {"numerator 0",
       [](SessionFile&, FixtureMediaSource& m) { m.movies[2].parts[0].rate_numerator = 0; }, 0,
       "Invalid saved movie frame rate"},
  };
  // The three versions share one table, so a derivation rule can't change for one of them alone
  // without failing here.
  for (std::uint8_t version = 2; version <= 4; ++version) {
    for (const Case& c : cases) {
      SessionFile file = version_fixture(version);
      FixtureMediaSource media = fixtures::fixture_media_source();
      c.change(file, media);
      if (c.message == nullptr) {
        // The int conversion in the failure text is needed because a std::uint8_t would be
        // streamed as a character.
        EXPECT_EQ(read(file.encode(), media).scene_worker.movie_sample_position, c.position)
            << c.what << ", version " << int{version};
      } else {
        EXPECT_THAT([&] { read(file.encode(), media); },
                    ThrowsMessage<std::runtime_error>(StrEq(c.message)))
            << c.what << ", version " << int{version};
      }
    }
  }
  // From version 5 the stored position stands, whatever the movie.
  SessionFile file = version_fixture(5);
  file.movie_sample_position = 777;
  file.committed_generation = 7;
  EXPECT_EQ(read(file.encode()).scene_worker.movie_sample_position, 777u);
}

// Builds an expected voice to compare as a whole. Fields not set here keep the defaults of
// SavedMixerVoice, so a reader that fills one of them with something else fails the comparison.
SavedMixerVoice voice_of(std::uint32_t sound, std::uint32_t channel, std::uint32_t lane,
                         std::int32_t volume, std::int32_t pan, bool pitched, std::uint8_t looping,
                         char digest) {
  SavedMixerVoice voice;
  voice.sound_id = sound;
  voice.channel_index = channel;
  // The digest is one letter repeated 64 times, the longest length the reader accepts; 65 is
  // refused as too long.
  voice.source_digest = std::string(64, digest);
  voice.position = 0x1000;
  voice.start_left_gain = voice.start_right_gain = voice.left_gain = voice.right_gain = 1.0f;
  voice.looping = looping;
  voice.lane = lane;
  voice.volume = volume;
  voice.pan = pan;
  // An unpitched voice keeps the default pitch fields, which is what versions before 7 must load
  // for every voice.
  if (pitched) {
    voice.pitch_factor = 1.5f;
    voice.pitch_ramp_step = 0.25f;
    voice.pitch_ramp_target = 2.0f;
  }
  return voice;
}

// The voices of version_fixture as each version loads them: two looping single-channel voices of
// sound 5 (table: volume 70, pan -20), a looping two-channel voice of sound 7 on channel 1 (no
// table entry) and a one-shot voice of sound 9.
std::vector<SavedMixerVoice> expected_voices(std::uint8_t version) {
  std::vector<SavedMixerVoice> voices;
  // Up to version 3 the looping voices of sound 5 take both volume 70 and pan -20 from the table,
  // and lanes are worked out: 0 and 1 for the pair. Sound 7 has no entry and so keeps volume -1
  // and pan 0, as does the one-shot voice.
  if (version <= 3) {
    voices = {voice_of(5, 0, 0, 70, -20, false, 1, 'a'), voice_of(5, 0, 1, 70, -20, false, 1, 'a'),
              voice_of(7, 1, 1, -1, 0, false, 1, 'b'), voice_of(9, 0, 0, -1, 0, false, 0, 'c')};
  } else if (version <= 6) {
    // Versions 4 to 6 have their own volume, 55 instead of the table's 70, but looping voices
    // still get pan -20 from the table. Version 6 adds a pan of -5 for the one-shot voice without
    // changing the looping ones.
    const std::int32_t one_shot_pan = version == 6 ? -5 : 0;
    voices = {voice_of(5, 0, 0, 55, -20, false, 1, 'a'), voice_of(5, 0, 0, 55, -20, false, 1, 'a'),
              voice_of(7, 1, 0, -1, 0, false, 1, 'b'),
              voice_of(9, 0, 0, 80, one_shot_pan, false, 0, 'c')};
  } else {
    // From version 7 the pan of sound 5 is 10 rather than the table's -20, and its pitch fields
    // are filled.
    voices = {voice_of(5, 0, 0, 55, 10, true, 1, 'a'), voice_of(5, 0, 0, 55, 10, true, 1, 'a'),
              voice_of(7, 1, 0, -1, 0, false, 1, 'b'), voice_of(9, 0, 0, 80, -5, false, 0, 'c')};
  }
  // From version 4 on, position is the only difference between the two voices of sound 5, so it is
  // what reveals a swapped order.
  voices[1].position = 0x2000;
  return voices;
}

// Loads one fixture per version and checks which fields appear, which get derived and which stay
// at defaults. The thresholds below are the compatibility contract: moving one changes how
// existing saves load.
TEST(ReadSessionSaveContents, LoadsTheFixtureOfEachVersionWithItsRules) {
  for (std::uint8_t version = 1; version <= 10; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    const SessionFile file = version_fixture(version);
    const Bytes bytes = file.encode();
    const SessionSaveContents contents = read(bytes);
    EXPECT_EQ(contents.rules.version, version);
    // The digest is the last 64 bytes of the encoded file, kept as text.
    EXPECT_EQ(contents.digest, std::string(bytes.end() - 64, bytes.end()));
    EXPECT_EQ(contents.story, "di4");
    // ASSERT rather than EXPECT, because the next lines dereference the pointer. The size checks
    // on scenes, rows and glyphs guard their indexing in the same way.
    ASSERT_NE(contents.guest, nullptr);
    EXPECT_EQ(contents.guest->manager_address(), fixtures::kFixtureManager);
    EXPECT_EQ(contents.guest->frame_counter(), 600u);
    // The count in guest memory is 2 for all versions, including those that don't consult the
    // table: loading leaves the image's own copy in place.
    EXPECT_EQ(contents.guest->load32(LegacyLoopingVoiceTable::kCount), 2u);

    ASSERT_EQ(contents.scenes.size(), 2u);
    EXPECT_EQ(contents.scenes[0].generation, 1u);
    EXPECT_THAT(contents.scenes[0].plan.sound_ids, ElementsAre(5u, 9u));
    const MediaPlan& movie = contents.scenes[1].plan;
    EXPECT_EQ(movie.request_token, "op_movie");
    EXPECT_EQ(movie.preview_path, "BG/op_prev.tm2");
    EXPECT_THAT(movie.music_names, ElementsAre("bgm01"));
    ASSERT_EQ(movie.rows.size(), 2u);
    EXPECT_EQ(movie.rows[1],
              (MediaPlanRow{"bgm01.ogg", "bgm01", "BGM/bgm01.ogg", 9, 12, 0x40, 2, 0, 2, 0}));

    // Version 1 has no movie fields, so its frame is 0 and its worker holds nothing but the
    // committed generation.
    const bool movie_fields = version >= 2;
    EXPECT_EQ(contents.presentation, (VisibleScene{2, 3, 0, 0, movie_fields ? 10u : 0u}));
    // Compared as a whole struct, so the fields not set here must load as their defaults.
    SceneWorkerCheckpoint worker;
    worker.committed_generation = 2;
    if (movie_fields) {
      worker.movie_frame = 10;
      worker.movie_playing = 1;
      // Derived in versions 2 to 4, stored from 5: the same value.
      worker.movie_sample_position = 16016;
    }
    EXPECT_EQ(contents.scene_worker, worker);

    EXPECT_EQ(contents.voices, expected_voices(version));
    // Before version 3 the music is an empty optional, not a value with blank fields.
    EXPECT_EQ(contents.music.has_value(), version >= 3);
    if (contents.music) {
      EXPECT_EQ(contents.music->source_path, "BGM/bgm01.ogg");
    }
    EXPECT_EQ(contents.last_pcm, file.last_pcm);

    ASSERT_EQ(contents.glyphs.size(), 2u);
    EXPECT_EQ(contents.glyphs[1].kind, 1);
    EXPECT_EQ(contents.glyphs[1].fnt_record, 0x01300000u);
    // Versions below 8 must yield 0 here instead of a value taken from elsewhere.
    EXPECT_EQ(contents.glyphs[1].control_byte, version >= 8 ? 0x01100002u : 0u);
    EXPECT_EQ(contents.glyphs[0].mode, -1);

    // The three rules end or begin at different versions: the fade fixup stops after 7, accepting
    // the completed descriptor stops after 8, and card binding holds for 10 alone. Version 9
    // therefore has none of them.
    EXPECT_EQ(contents.rules.scene_fade_fixup(), version <= 7);
    EXPECT_EQ(contents.rules.completed_descriptor_accepted(), version <= 8);
    EXPECT_EQ(contents.rules.card_bound(), version == 10);
  }
}

TEST(ReadSessionSaveContents, VersionThreePutsTwoMonoLoopingVoicesOfOneSoundOnLanesZeroAndOne) {
  SessionFile file = version_fixture(3);
  // Without a table entry the lanes still alternate; volume and pan keep their defaults.
  file.guest_words[LegacyLoopingVoiceTable::kCount] = 0;
  const SessionSaveContents contents = read(file.encode());
  EXPECT_EQ(contents.voices[0].lane, 0u);
  EXPECT_EQ(contents.voices[1].lane, 1u);
  // With the table entry present these would be 70 and -20, as in expected_voices(3).
  EXPECT_EQ(contents.voices[0].volume, -1);
  EXPECT_EQ(contents.voices[1].pan, 0);
}

// A count of 9 is refused for version 6 when a looping voice exists. With looping cleared on all
// voices the same count must load, so the table is checked on demand and not up front.
TEST(ReadSessionSaveContents, ReadsTheLegacyTableOnlyForLoopingVoices) {
  for (const std::uint8_t version : {1, 6, 7}) {
    SessionFile file = version_fixture(version);
    file.guest_words[LegacyLoopingVoiceTable::kCount] = 9;
    for (fixtures::SessionFileVoice& voice : file.voices) voice.looping = 0;
    EXPECT_EQ(read(file.encode()).voices.size(), 4u) << int{version};
  }
  // From version 7 even a looping voice leaves the table unread.
  SessionFile file = version_fixture(7);
  file.guest_words[LegacyLoopingVoiceTable::kCount] = 9;
  // Comparing full voices also shows that no table value slipped in: pan must be 10, not -20.
  EXPECT_EQ(read(file.encode()).voices, expected_voices(7));
}

// Equality of the complete files covers field order, widths and the digest at the end. It also
// requires the writer to keep the version it was given for 9 and 10, whereas older contents come
// out as version 9.
TEST(WriteSessionSaveContents, WritesTheFixtureOfTheCurrentVersionsByteForByte) {
  for (const std::uint8_t version : {9, 10}) {
    const Bytes file = version_fixture(version).encode();
    const SessionSaveContents contents = read(file);
    EXPECT_EQ(write_session_save_contents(contents, identity()), file) << int{version};
  }
}

// Values that an old file made the reader derive, such as the movie position or a looping voice's
// pan, must be stored as plain fields in the new file, because a version 9 read no longer derives
// them.
TEST(WriteSessionSaveContents, WritesAnOldSaveAsVersionNineThatReadsBackTheSame) {
  for (std::uint8_t version = 1; version <= 8; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    const SessionSaveContents old = read(version_fixture(version).encode());
    const Bytes written = write_session_save_contents(old, identity());
    const SessionSaveContents again = read(written);
    EXPECT_EQ(again.rules.version, 9);
    // Compares the entire guest image; memcmp keeps a failure report to one number instead of a
    // dump of 32 MiB.
    EXPECT_EQ(std::memcmp(again.guest->bytes().data(), old.guest->bytes().data(), kGuestRamSize),
              0);
    EXPECT_EQ(again.scenes, old.scenes);
    EXPECT_EQ(again.presentation, old.presentation);
    EXPECT_EQ(again.scene_worker, old.scene_worker);
    EXPECT_EQ(again.voices, old.voices);
    EXPECT_EQ(again.music, old.music);
    EXPECT_EQ(again.last_pcm, old.last_pcm);
    EXPECT_EQ(again.glyphs, old.glyphs);
    // Written again, the payload is the same.
    EXPECT_EQ(write_session_save_contents(again, identity()), written);
  }
}

// The writer has to reject bad contents itself, so that it never produces a file the reader would
// then refuse. Its messages name the field, unlike the reader's general ones.
TEST(WriteSessionSaveContents, RefusesAFieldItsReaderWouldRefuseNamingIt) {
  struct Case {
    const char* what;
    std::function<void(SessionSaveContents&)> change;
    const char* message;
    bool out_of_range = false;
  };
  // Changes are made to loaded contents, so rows use the in-memory names: the glyph flag is kind
  // and the owner is manager. Lane 256 is one past the largest value a byte can hold. Address
  // checks apply on writing too, with the same text and exception type as on reading.
  const std::vector<Case> cases = {
      {"9-byte story", [](SessionSaveContents& c) { c.story = "di4vi4v2x"; },
       "Saved field exceeds its limit: story"},
      {"story with a NUL", [](SessionSaveContents& c) { c.story = std::string("d\0", 2); },
       "Saved field holds a NUL byte: story"},
      {"235 scenes", [](SessionSaveContents& c) { c.scenes.resize(235); },
       "Saved field exceeds its limit: prepared scenes"},
      {"129-byte token",
       [](SessionSaveContents& c) { c.scenes[1].plan.request_token = std::string(129, 't'); },
       "Saved field exceeds its limit: request token"},
      {"kind 4", [](SessionSaveContents& c) { c.scenes[1].plan.rows[0].kind = 4; },
       "Saved field exceeds its limit: kind"},
      {"second type flag 2",
       [](SessionSaveContents& c) { c.scenes[1].plan.rows[0].second_type_flag = 2; },
       "Saved field is not a boolean: second type flag"},
      {"17 sound ids", [](SessionSaveContents& c) { c.scenes[0].plan.sound_ids.resize(17); },
       "Saved field exceeds its limit: sound ids"},
      {"two music names",
       [](SessionSaveContents& c) { c.scenes[1].plan.music_names.push_back("x"); },
       "Saved field exceeds its limit: music names"},
      {"deferred release 2", [](SessionSaveContents& c) { c.presentation.deferred_release = 2; },
       "Saved field is not a boolean: deferred release flag"},
      {"movie playing 3", [](SessionSaveContents& c) { c.scene_worker.movie_playing = 3; },
       "Saved field is not a boolean: movie playing"},
      {"129 voices", [](SessionSaveContents& c) { c.voices.resize(129); },
       "Saved field exceeds its limit: sound voices"},
      {"digest with a NUL", [](SessionSaveContents& c) { c.voices[0].source_digest[5] = '\0'; },
       "Saved field holds a NUL byte: source digest"},
      {"lane 256", [](SessionSaveContents& c) { c.voices[2].lane = 256; },
       "Saved field exceeds its limit: lane"},
      {"65-byte music source",
       [](SessionSaveContents& c) { c.music->source_path = std::string(65, 's'); },
       "Saved field exceeds its limit: source path"},
      {"glyph flag 2", [](SessionSaveContents& c) { c.glyphs[0].kind = 2; },
       "Saved field is not a boolean: glyph flag"},
      {"glyph of another owner", [](SessionSaveContents& c) { c.glyphs[1].manager = 0x40; },
       "Mismatched saved text owner"},
      {"glyph node outside guest memory",
       [](SessionSaveContents& c) { c.glyphs[1].node = 0x1FFFFFF0; },
       "Guest RAM access outside the explicitly supported 32 MiB image", true},
  };
  for (const Case& c : cases) {
    // Starts from valid version 9 contents each time, which also guarantees that music holds a
    // value for the row that dereferences it.
    SessionSaveContents contents = read(version_fixture(9).encode());
    c.change(contents);
    const Refusal refusal = refusal_of([&] { write_session_save_contents(contents, identity()); });
    EXPECT_EQ(refusal.message, c.message) << c.what;
    EXPECT_EQ(refusal.out_of_range, c.out_of_range) << c.what;
  }
}

// Silent music must come back as an empty optional, and the bytes must match a fixture whose
// active flag is 0.
TEST(WriteSessionSaveContents, WritesOnlyTheActiveFlagOfSilentMusic) {
  SessionSaveContents contents = read(version_fixture(9).encode());
  contents.music.reset();
  const SessionSaveContents again = read(write_session_save_contents(contents, identity()));
  EXPECT_FALSE(again.music.has_value());
  SessionFile file = version_fixture(9);
  // The fixture's other music fields stay filled in. The contents written here hold no music at
  // all, so the files can match only if those fields are left out when the flag is 0.
  file.music.active = 0;
  EXPECT_EQ(write_session_save_contents(contents, identity()), file.encode());
}

}  // namespace
}  // namespace hq7
