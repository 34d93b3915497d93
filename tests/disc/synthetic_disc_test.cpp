/*
 * Checks the synthetic disc builder that other disc tests rely on, here with content supplied for
 * chosen members. Supplied bytes must come back unchanged from the disc's own records, from
 * DiscImage and from SharedDiscImage. Members without supplied content and the layout digests must
 * stay as they are on a plain disc, and content that does not fit must be refused with no file
 * left behind. The fixture prepares the options and a scratch folder, and each test builds its own
 * discs from them.
 */
#include "fixtures/synthetic_disc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "disc/disc_image.h"
#include "disc/shared_disc_image.h"
#include "fixtures/fake_environment.h"
#include "fixtures/guest_machine.h"
#include "fixtures/scratch_folder.h"
#include "platform/sha256.h"

namespace hq7 {
namespace {

using fixtures::SyntheticDisc;
using fixtures::SyntheticDiscOptions;

// Bytes that differ all through the member, so a part left unwritten or misplaced shows.
std::vector<std::uint8_t> varied_bytes(std::uint64_t size, std::uint32_t salt) {
  // The same size and salt give the same bytes, so expected content can be generated again instead
  // of stored.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // The salt sets the starting state, so the three members built from salts 1, 2 and 3 hold
  // different sequences. Unsigned arithmetic wraps modulo 2^32, which the generator depends on.
  std::uint32_t state = salt * 2654435761u + 1;
  for (std::uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat quickly: with an odd
    // multiplier and an odd increment, the lowest bit merely flips at each step.
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

class SyntheticDiscContentTest : public ::testing::Test {
 protected:
  // The three sizes must equal those the disc gives these members, since the builder refuses any
  // other length. The vectors are initialized before this body runs and remain the expected values
  // for comparison.
  SyntheticDiscContentTest() {
    options_.member_content = {
        {"SCENARIO/di2.fnt", font_}, {"NESTED/noext.", extra_}, {"HQSY_123.45", executable_}};
  }

  const std::vector<std::uint8_t> font_ = varied_bytes(879'364, 1);
  const std::vector<std::uint8_t> extra_ = varied_bytes(17, 2);
  const std::vector<std::uint8_t> executable_ = varied_bytes(data::kGameExecutableSize, 3);
  SyntheticDiscOptions options_;
  fixtures::ScratchFolder folder_;
};

TEST_F(SyntheticDiscContentTest, GivenContentVerifiesAndReadsBackThroughTheImage) {
  const SyntheticDisc disc = fixtures::build_synthetic_disc(folder_ / "disc.iso", options_);
  EXPECT_EQ(disc.member_bytes("SCENARIO/di2.fnt"), font_);
  EXPECT_EQ(disc.member_bytes("HQSY_123.45"), executable_);
  // The expected digest is computed from the source bytes, apart from the builder, so a wrong
  // digest in its tables would show here.
  EXPECT_EQ(disc.digest("SCENARIO/di2.fnt").sha256, platform::sha256_hex(font_));
  EXPECT_EQ(disc.digest("HQSY_123.45").sha256, platform::sha256_hex(executable_));

  const auto image = DiscImage::open(disc.path, disc.tables);
  EXPECT_EQ(image->read_member("SCENARIO/di2.fnt", font_.size()), font_);
  EXPECT_EQ(image->read_member("NESTED/noext.", extra_.size()), extra_);

  fixtures::FakeEnvironment environment;
  environment.set(kDiscImageVariable, disc.path);
  // Built without a digest callback, unlike a counting test setup, so the default digest has to
  // agree with the builder's.
  SharedDiscImage shared(disc.tables, environment);
  const auto& font_digest = disc.digest("SCENARIO/di2.fnt");
  EXPECT_EQ(shared.read_verified_member(folder_.path(), "SCENARIO/di2.fnt", font_digest.sha256,
                                        font_digest.size),
            font_);
  const auto& extra_digest = disc.digest("NESTED/noext.");
  EXPECT_EQ(shared.read_verified_member(folder_.path(), "NESTED/noext.", extra_digest.sha256,
                                        extra_digest.size),
            extra_);
  EXPECT_EQ(shared.read_game_executable(folder_.path()), executable_);
}

TEST_F(SyntheticDiscContentTest, MembersNotGivenAndTheLayoutStayAsWithoutContent) {
  const SyntheticDisc plain = fixtures::build_synthetic_disc(folder_ / "plain.iso");
  const SyntheticDisc disc = fixtures::build_synthetic_disc(folder_ / "disc.iso", options_);
  // Equal counts come first because the loop walks only the plain disc's members and would not
  // notice an extra one on the other disc.
  ASSERT_EQ(disc.members.size(), plain.members.size());
  for (const fixtures::SyntheticMember& member : plain.members) {
    // Members with supplied content must differ from the plain disc; without this check, content
    // the builder ignored would go unnoticed.
    if (options_.member_content.contains(member.path)) {
      EXPECT_NE(disc.digest(member.path).sha256, plain.digest(member.path).sha256) << member.path;
      continue;
    }
    EXPECT_EQ(disc.digest(member.path).sha256, plain.digest(member.path).sha256) << member.path;
    EXPECT_EQ(disc.member_bytes(member.path), plain.member_bytes(member.path)) << member.path;
  }
  // Supplied content keeps each member's size, so no extent moves and the volume, root and index
  // bytes stay identical.
  EXPECT_EQ(disc.tables.manifest->volume_sha256, plain.tables.manifest->volume_sha256);
  EXPECT_EQ(disc.tables.manifest->root_sha256, plain.tables.manifest->root_sha256);
  EXPECT_EQ(disc.tables.manifest->index_sha256, plain.tables.manifest->index_sha256);
  // One disc's tables open the other, so content changes only the member digests.
  EXPECT_EQ(DiscImage::open(plain.path, disc.tables)->member_size("SCENARIO/di2.fnt"),
            font_.size());
}

TEST_F(SyntheticDiscContentTest, RefusesContentTheDiscCannotHoldBeforeWriting) {
  struct Case {
    const char* path;
    std::size_t size;
    bool known_members;
    const char* message;
  };
  // Sizes are tried far below, one above and one below the right one. Zero bytes count as content
  // of the wrong size, not as content left out. "NESTED" is refused because it is a directory, and
  // the last case has the right size but a disc built without the known members, so its path does
  // not exist.
  const Case cases[] = {
      {"SCENARIO/di2.fnt", 10, true,
       "Synthetic disc member SCENARIO/di2.fnt: content is 10 bytes, its size is 879364"},
      {"SCENARIO/di2.fnt", 879'365, true,
       "Synthetic disc member SCENARIO/di2.fnt: content is 879365 bytes, its size is 879364"},
      {"HQSY_123.45", 1'290'131, true,
       "Synthetic disc member HQSY_123.45: content is 1290131 bytes, its size is 1290132"},
      {"top.dat", 0, true, "Synthetic disc member top.dat: content is 0 bytes, its size is 5000"},
      {"NESTED/none.bin", 4, true,
       "Synthetic disc member NESTED/none.bin: the disc holds no such file"},
      {"NESTED", 4, true, "Synthetic disc member NESTED: the disc holds no such file"},
      {"SCENARIO/di2.fnt", 879'364, false,
       "Synthetic disc member SCENARIO/di2.fnt: the disc holds no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SyntheticDiscOptions options;
    options.include_known_members = c.known_members;
    options.member_content[c.path] = std::vector<std::uint8_t>(c.size, 7);
    const std::filesystem::path path = folder_ / "refused.iso";
    const auto build = [&] { fixtures::build_synthetic_disc(path, options); };
    // The builder runs twice, once to check the exception type and once for its message, so a
    // refusal must repeat identically.
    EXPECT_THROW(build(), std::invalid_argument);
    EXPECT_EQ(fixtures::message_of(build), c.message);
    // All cases share this path, so a file left by any refusal would fail its own case and the
    // ones after it.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

}  // namespace
}  // namespace hq7
