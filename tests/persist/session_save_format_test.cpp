/*
 * Pins the byte layout of session saves and the exact message of each refusal. A save is an 8-byte
 * header, the sections and a 64-character digest; SaveBuffer fills it between begin_session_save
 * and finish_session_save, and check_session_save verifies it before a SaveReader walks the
 * sections. The tests go from the single digest and field up to the whole file on disk. Many cases
 * sit on a limit and one step past it, so moving a limit or reordering two checks shows up as a
 * different message.
 */
#include "persist/session_save_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/session_assets_identity.h"
#include "fixtures/file_contents.h"
#include "fixtures/png_writer.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/session_file_builder.h"
#include "guest/guest_ram.h"
#include "persist/session_save_sections.h"
#include "platform/sha256.h"

namespace hq7 {
namespace {

using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using Bytes = std::vector<std::uint8_t>;

TEST(ParseDigestHex, ReadsEitherCaseHighDigitFirstAndRefusesAnythingElse) {
  // Byte i comes from characters 2i and 2i+1, so byte 21 below is read from characters 42 and 43.
  const std::array<std::uint8_t, 32> digest = parse_digest_hex(fixtures::kFixtureExecutableSha256);
  EXPECT_EQ(digest[0], 0x00);
  EXPECT_EQ(digest[1], 0x11);
  EXPECT_EQ(digest[15], 0xFF);
  // "ABCDEF" is upper case in the text.
  EXPECT_EQ(digest[21], 0xAB);
  EXPECT_EQ(digest[23], 0xEF);
  EXPECT_EQ(digest[31], 0x10);

  // The bad texts are one digit short, one digit long, empty, and three of the right length with a
  // character that is no hex digit at the start, at the end and at index 10, the high digit of
  // byte 5.
  const std::string valid(fixtures::kFixtureExecutableSha256);
  for (const std::string& text :
       {valid.substr(0, 63), valid + "0", std::string(), "g" + valid.substr(1),
        valid.substr(0, 63) + " ", valid.substr(0, 10) + "x" + valid.substr(11)}) {
    EXPECT_THAT([&] { parse_digest_hex(text); },
                ThrowsMessage<std::runtime_error>(StrEq("Invalid source identity")))
        << text;
  }
}

TEST(SessionCheckpointIdentity, IsTheExecutableDigestTheBuiltInAssetsIdentityAndRevisionOne) {
  const CheckpointIdentity identity =
      session_checkpoint_identity(fixtures::kFixtureExecutableSha256);
  EXPECT_EQ(identity.executable_identity, parse_digest_hex(fixtures::kFixtureExecutableSha256));
  EXPECT_EQ(identity.assets_identity, parse_digest_hex(data::kSessionAssetsIdentity));
  EXPECT_EQ(identity.abi_revision, 1u);
  EXPECT_TRUE(identity.is_explicit());
  // The text has the full 64 characters, so it is the digits that are refused and not the length.
  EXPECT_THAT([] { session_checkpoint_identity(std::string(64, 'z')); },
              ThrowsMessage<std::runtime_error>(StrEq("Invalid source identity")));
}

TEST(SaveBuffer, AppendsLittleEndianFieldsAndLengthPrefixedBytes) {
  SaveBuffer buffer;
  // The low three bytes are kept, lowest first: 08 07 06. The higher bytes of the value are
  // dropped without an error.
  buffer.append_le(0x0102030405060708, 3);
  // 1.0f has the bit pattern 0x3F800000, stored as 00 00 80 3F.
  buffer.append_float(1.0f);
  // Byte runs, strings and word lists each start with a four-byte count. For the word list it
  // counts words, not bytes, so one word gives 1 0 0 0 and then its four bytes.
  buffer.append_bytes(fixtures::bytes_of("ab"));
  buffer.append_string("di4", 8, "story");
  buffer.append_bool(1, "flag");
  buffer.append_word_list(std::vector<std::uint32_t>{0xA0B0C0D0}, "ids");
  EXPECT_THAT(buffer.bytes(),
              ElementsAre(0x08, 0x07, 0x06, 0x00, 0x00, 0x80, 0x3F, 2, 0, 0, 0, 'a', 'b', 3, 0, 0,
                          0, 'd', 'i', '4', 1, 1, 0, 0, 0, 0xD0, 0xC0, 0xB0, 0xA0));
}

TEST(SaveBuffer, RefusesFieldsItsReaderWouldRefuseNamingTheField) {
  struct Case {
    void (*append)(SaveBuffer&);
    const char* message;
  };
  // Each entry is one step past what is allowed: 9 characters for a limit of 8, 235 for 234, 2 for
  // a boolean, 17 words where 16 fit. The string with the NUL is built with an explicit length, as
  // a plain literal would end before it.
  const Case cases[] = {
      {[](SaveBuffer& b) { b.append_string("di4567890", 8, "story"); },
       "Saved field exceeds its limit: story"},
      {[](SaveBuffer& b) { b.append_string(std::string("di4\0", 4), 8, "story"); },
       "Saved field holds a NUL byte: story"},
      {[](SaveBuffer& b) { b.append_count(235, 234, "prepared scenes"); },
       "Saved field exceeds its limit: prepared scenes"},
      {[](SaveBuffer& b) { b.append_bool(2, "movie playing"); },
       "Saved field is not a boolean: movie playing"},
      {[](SaveBuffer& b) { b.append_word_list(std::vector<std::uint32_t>(17), "sound ids"); },
       "Saved field exceeds its limit: sound ids"},
  };
  for (const Case& c : cases) {
    SaveBuffer buffer;
    EXPECT_THAT([&] { c.append(buffer); }, ThrowsMessage<std::runtime_error>(StrEq(c.message)));
    // A refused field leaves nothing behind, not even its count, so the check has to come before
    // the first byte is appended.
    EXPECT_EQ(buffer.size(), 0u) << c.message;
  }
  // At the limits everything is stored.
  SaveBuffer buffer;
  buffer.append_string("di4vi4v2", 8, "story");
  buffer.append_count(234, 234, "prepared scenes");
  buffer.append_word_list(std::vector<std::uint32_t>(16), "sound ids");
  // The string takes 4 + 8 bytes, the count 4, and the word list 4 for its count and 16 * 4 for
  // its words.
  EXPECT_EQ(buffer.size(), 12u + 4 + 4 + 64);
}

TEST(SaveBuffer, RefusesBytesThatWouldTakeTheFilePastItsLimit) {
  // One byte more than a whole file may hold; the views taken from it below supply the sizes
  // around the limit.
  const Bytes big(kMaxSessionSaveFileSize + 1, 0x5A);
  const std::span<const std::uint8_t> all(big);
  SaveBuffer empty;
  EXPECT_THAT([&] { empty.append_bytes(all); },
              ThrowsMessage<std::runtime_error>(StrEq("Save is too large")));

  // The header already holds 8 bytes and the count takes 4, so limit - 11 bytes would end one past
  // the limit and limit - 12 exactly on it.
  SaveBuffer header = begin_session_save(false);
  // 8 + 4 + n may reach the limit but not pass it.
  EXPECT_THAT([&] { header.append_bytes(all.first(kMaxSessionSaveFileSize - 11)); },
              ThrowsMessage<std::runtime_error>(StrEq("Save is too large")));
  // Still the bare header: the count of the refused bytes was not written either, so the buffer
  // can go on being used.
  EXPECT_EQ(header.size(), 8u);
  header.append_bytes(all.first(kMaxSessionSaveFileSize - 12));
  EXPECT_EQ(header.size(), kMaxSessionSaveFileSize);
  // And such a payload is over the payload limit.
  EXPECT_THAT([&] { finish_session_save(std::move(header)); },
              ThrowsMessage<std::runtime_error>(StrEq("Session save exceeds size limit")));
}

TEST(FinishSessionSave, AppendsTheLowerCaseDigestUpToThePayloadLimit) {
  // Header 8, count 4 and this filler add up to exactly the payload limit; the 64 digest
  // characters then bring the file to its own limit.
  const Bytes filler(kMaxSessionSavePayloadSize - 12, 1);
  SaveBuffer buffer = begin_session_save(true);
  buffer.append_bytes(filler);
  const Bytes file = finish_session_save(std::move(buffer));
  ASSERT_EQ(file.size(), kMaxSessionSaveFileSize);
  EXPECT_THAT(Bytes(file.begin(), file.begin() + 8),
              ElementsAre('H', 'Q', '7', 'W', 'I', 'N', 10, 0));
  // The digest covers the payload from the first header byte on, but not itself.
  const std::string digest =
      platform::sha256_hex(std::span(file).first(kMaxSessionSavePayloadSize));
  EXPECT_EQ(std::string(file.end() - 64, file.end()), digest);
  // The finished file also has to pass the reader's own checks, which ties the writer and the
  // checker to one format.
  EXPECT_EQ(check_session_save(file).rules.version, 10);

  SaveBuffer over = begin_session_save(false);
  over.append_bytes(std::span(filler).first(filler.size()));
  // The same payload as above plus one byte, still small enough for the buffer, so the refusal
  // comes from finish_session_save.
  over.append_le(0, 1);
  EXPECT_THAT([&] { finish_session_save(std::move(over)); },
              ThrowsMessage<std::runtime_error>(StrEq("Session save exceeds size limit")));
}

TEST(BeginSessionSave, WritesVersionNineOrTenForACardBoundGame) {
  EXPECT_THAT(begin_session_save(false).bytes(), ElementsAre('H', 'Q', '7', 'W', 'I', 'N', 9, 0));
  EXPECT_THAT(begin_session_save(true).bytes(), ElementsAre('H', 'Q', '7', 'W', 'I', 'N', 10, 0));
}

TEST(SaveReader, ReadsEachFieldInOrderToTheEnd) {
  // In order: a 16-bit and a 32-bit word, a counted string, two booleans, a list of two words, a
  // float and a signed word, 35 bytes in all.
  const Bytes payload = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 3,    0,    0,    0,    'd', 'i',
                         '4',  1,    0,    2,    0,    0,    0,    9,    0,    0,    0,   0,
                         0,    0,    0xA0, 0,    0,    0x80, 0xBF, 0xFF, 0xFF, 0xFF, 0xFF};
  SaveReader reader(payload);
  EXPECT_EQ(reader.read_u16(), 0x1234);
  EXPECT_EQ(reader.read_u32(), 0x12345678u);
  // The limit is inclusive: a string of 3 characters passes a limit of 3.
  EXPECT_EQ(reader.read_string(3), "di4");
  EXPECT_TRUE(reader.read_bool());
  EXPECT_FALSE(reader.read_bool());
  EXPECT_THAT(reader.read_word_list(), ElementsAre(9u, 0xA0000000u));
  EXPECT_EQ(reader.read_float(), -1.0f);
  EXPECT_FALSE(reader.at_end());
  // Four bytes are left here. The failed check must not consume them, as read_i32 reads them next.
  EXPECT_THAT([&] { reader.expect_end(); },
              ThrowsMessage<std::runtime_error>(StrEq("Unexpected trailing session data")));
  EXPECT_EQ(reader.read_i32(), -1);
  EXPECT_TRUE(reader.at_end());
  reader.expect_end();
  EXPECT_EQ(reader.position(), payload.size());
}

TEST(SaveReader, RefusesEachDamagedField) {
  struct Case {
    const char* what;
    Bytes payload;
    void (*read)(SaveReader&);
    const char* message;
  };
  // The entries over a limit hold a count and no content, so their message shows that the count is
  // checked before the content is looked for. The count 0x80000000 would be negative as a signed
  // number and slip below the limit, so it must be compared unsigned.
  const std::vector<Case> cases = {
      {"three bytes of a word",
       {1, 2, 3},
       [](SaveReader& r) { r.read_u32(); },
       "Truncated session save"},
      {"no byte left", {}, [](SaveReader& r) { r.read_u8(); }, "Truncated session save"},
      {"string shorter than its count",
       {4, 0, 0, 0, 'd', 'i', '4'},
       [](SaveReader& r) { r.read_string(8); },
       "Truncated session save"},
      {"string over its limit",
       {9, 0, 0, 0},
       [](SaveReader& r) { r.read_string(8); },
       "Invalid saved collection length"},
      {"count over its limit",
       {0, 0, 0, 0x80},
       [](SaveReader& r) { r.read_count(234); },
       "Invalid saved collection length"},
      {"zero byte in a string",
       {4, 0, 0, 0, 'd', 'i', '4', 0},
       [](SaveReader& r) { r.read_string(8); },
       "NUL in session identifier"},
      {"bool 2", {2}, [](SaveReader& r) { r.read_bool(); }, "Invalid saved boolean"},
      {"bool 255", {255}, [](SaveReader& r) { r.read_bool(); }, "Invalid saved boolean"},
      {"word list of 17",
       {17, 0, 0, 0},
       [](SaveReader& r) { r.read_word_list(); },
       "Invalid saved collection length"},
      {"word list one word short",
       {2, 0, 0, 0, 1, 0, 0, 0},
       [](SaveReader& r) { r.read_word_list(); },
       "Truncated session save"},
  };
  for (const Case& c : cases) {
    SaveReader reader(c.payload);
    EXPECT_THAT([&] { c.read(reader); }, ThrowsMessage<std::runtime_error>(StrEq(c.message)))
        << c.what;
  }
  // The count alone is enough here, as read_count does not ask for the content it announces.
  const Bytes count = {234, 0, 0, 0};
  SaveReader at_limit(count);
  EXPECT_EQ(at_limit.read_count(234), 234u);
}

// A file of header and trailer only, with the given header bytes.
Bytes header_only(Bytes header) { return fixtures::seal_session_payload(std::move(header)); }

TEST(CheckSessionSave, RefusesTheFileAsAWholeBeforeAnySection) {
  const Bytes valid = fixtures::session_file(9).encode();
  Bytes flipped = valid;
  // One changed bit in the middle of the file is enough to break the checksum.
  flipped[valid.size() / 2] ^= 0x01;
  Bytes upper = valid;
  // Changes the case of one digest letter. The value stays the same, so the refusal shows that the
  // trailer is compared as lower-case text.
  const auto letter = std::find_if(upper.end() - 64, upper.end(),
                                   [](std::uint8_t c) { return c >= 'a' && c <= 'f'; });
  // A digest without a letter would leave nothing to change, and writing through the end iterator
  // would be undefined.
  ASSERT_NE(letter, upper.end());
  *letter = static_cast<std::uint8_t>(*letter - 'a' + 'A');
  // The file is still long enough to pass the size check, but its last 64 bytes no longer line up
  // with the digest.
  Bytes trailer_cut = valid;
  trailer_cut.pop_back();
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  };
  // The entries follow the order of the checks: size, checksum, then header. The files of wrong
  // size have no valid digest yet report their size, and the bad headers are sealed with a
  // matching digest, as otherwise the checksum would refuse them first.
  const std::vector<Case> cases = {
      {"empty", {}, "Invalid session file size"},
      {"71 bytes", Bytes(71, '0'), "Invalid session file size"},
      {"one byte past the limit", Bytes(kMaxSessionSaveFileSize + 1, '0'),
       "Invalid session file size"},
      {"flipped byte", flipped, "Session save checksum mismatch"},
      {"upper-case trailer letter", upper, "Session save checksum mismatch"},
      {"trailer one character short", trailer_cut, "Session save checksum mismatch"},
      {"magic", header_only({'H', 'Q', '7', 'W', 'I', 'M', 9, 0}),
       "Unsupported session save version"},
      {"version 0", header_only({'H', 'Q', '7', 'W', 'I', 'N', 0, 0}),
       "Unsupported session save version"},
      {"version 11", header_only({'H', 'Q', '7', 'W', 'I', 'N', 11, 0}),
       "Unsupported session save version"},
      {"byte 7", header_only({'H', 'Q', '7', 'W', 'I', 'N', 9, 1}),
       "Unsupported session save version"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT([&] { check_session_save(c.file); },
                ThrowsMessage<std::runtime_error>(StrEq(c.message)))
        << c.what;
  }
}

TEST(CheckSessionSave, AcceptsVersionsOneToTenAndKeepsTheDigest) {
  for (std::uint8_t version = 1; version <= 10; ++version) {
    const Bytes file = header_only({'H', 'Q', '7', 'W', 'I', 'N', version, 0});
    const CheckedSessionSave checked = check_session_save(file);
    EXPECT_EQ(checked.rules.version, version);
    EXPECT_EQ(checked.payload.size(), 8u);
    // The digest is handed on as the trailer's own 64 characters, which start right after the 8
    // header bytes.
    EXPECT_EQ(checked.digest, std::string(file.begin() + 8, file.end()));
    // 72 bytes pass the file's checks; the story is then missing.
    SaveReader sections = checked.sections();
    // The reader starts behind the header, so section readers need not skip it.
    EXPECT_EQ(sections.position(), 8u);
    EXPECT_THAT([&] { read_saved_story(sections); },
                ThrowsMessage<std::runtime_error>(StrEq("Truncated session save")));
  }
}

TEST(SessionSaveVersionRules, SayWhatEachVersionHoldsAndWhichLoadRulesApply) {
  // Columns: movie position, music, lane and volume, sample position, pan, pitch, legacy looping
  // table, glyph address 24, fade fix-up, completed descriptor accepted, card-bound.
  const std::vector<std::vector<bool>> expected = {
      {0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0}, {1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0},
      {1, 1, 0, 0, 0, 0, 1, 0, 1, 1, 0}, {1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 0},
      {1, 1, 1, 1, 0, 0, 1, 0, 1, 1, 0}, {1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0},
      {1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0}, {1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0},
      {1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 1},
  };
  for (std::uint8_t version = 1; version <= 10; ++version) {
    const SessionSaveVersionRules rules{version};
    // The order of these calls must follow the columns above, as the comparison goes by position
    // alone.
    const std::vector<bool> actual = {rules.movie_position(),
                                      rules.music_voice(),
                                      rules.voice_lane_and_volume(),
                                      rules.movie_sample_position(),
                                      rules.voice_pan(),
                                      rules.voice_pitch(),
                                      rules.legacy_looping_voices(),
                                      rules.glyph_address_24(),
                                      rules.scene_fade_fixup(),
                                      rules.completed_descriptor_accepted(),
                                      rules.card_bound()};
    // Row 0 belongs to version 1. Down a column a rule changes at most once: pitch starts with
    // version 7, where the legacy looping table ends, and the fade fix-up ends with version 7,
    // where glyph address 24 starts one version later.
    EXPECT_EQ(actual, expected[version - 1]) << "version " << int{version};
  }
}

TEST(ReadSessionSaveFile, ReadsTheWholeFileOrRefusesItsSize) {
  const fixtures::ScratchFolder folder("session-file");
  const Bytes file = fixtures::session_file(9).encode();
  fixtures::write_binary_file(folder / "slot.hq7save", file);
  EXPECT_EQ(read_session_save_file(folder / "slot.hq7save"), file);

  fixtures::write_binary_file(folder / "short.hq7save", Bytes(71, '0'));
  // A file that does not exist gets the same message as one that is a byte too short, so a caller
  // cannot tell them apart by the text.
  for (const char* name : {"short.hq7save", "missing.hq7save"}) {
    EXPECT_THAT([&] { read_session_save_file(folder / name); },
                ThrowsMessage<std::runtime_error>(StrEq("Invalid session file size")))
        << name;
  }
  // A directory under a save's name is refused like a file of bad size, not with a filesystem
  // error.
  std::filesystem::create_directory(folder / "folder.hq7save");
  EXPECT_THAT([&] { read_session_save_file(folder / "folder.hq7save"); },
              ThrowsMessage<std::runtime_error>(StrEq("Invalid session file size")));
}

}  // namespace
}  // namespace hq7
