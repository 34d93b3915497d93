/*
 * Exercises the disc image that several readers share: how its path is chosen, when it is opened
 * or replaced, and what a member read must satisfy. The fixture builds a synthetic disc in a
 * scratch folder, points a fake environment at it and counts digest computations, which reveals
 * whether a call reopened the image or reused it. Tests switch discs by changing the environment
 * variable between calls, and refusals are compared by their exception text. The last test turns
 * to the process-wide image and its built-in tables.
 */
#include "disc/shared_disc_image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "fixtures/fake_environment.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/synthetic_disc.h"

namespace hq7 {
namespace {

// Returns "accepted" or the text of the exception, so a test can compare the exact reason for a
// refusal.
template <typename Call>
std::string outcome(Call call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "accepted";
}

// Declaration order matters here. The disc is built inside folder_, and shared_ works with
// environment_ and digests_, so those come first and are destroyed after it. The variable is set
// once shared_ exists, which is enough because the path is looked up when a reader calls.
class SharedDiscImageTest : public ::testing::Test {
 protected:
  SharedDiscImageTest()
      : disc_(fixtures::build_synthetic_disc(folder_ / "disc.iso")),
        shared_(disc_.tables, environment_, [this](std::span<const std::uint8_t> bytes) {
          ++digests_;
          return sha256_digest(bytes);
        }) {
    environment_.set(kDiscImageVariable, disc_.path);
  }

  fixtures::ScratchFolder folder_;
  fixtures::FakeEnvironment environment_;
  fixtures::SyntheticDisc disc_;
  std::atomic<int> digests_{0};
  SharedDiscImage shared_;
  const std::filesystem::path root_ = folder_.path();
};

TEST(DiscImagePath, TakesTheVariableOrTheDefaultNameMadeAbsoluteAndNormal) {
  fixtures::FakeEnvironment environment;
  const std::filesystem::path root = std::filesystem::path("relative") / "root" / ".." / "top";
  // "relative/root/../top" collapses to "relative/top", and the default name is placed below that
  // root.
  EXPECT_EQ(disc_image_path(root, environment, "game.iso"),
            (std::filesystem::current_path() / "relative" / "top" / "game.iso").lexically_normal());
  // A relative value in the variable is resolved against the current directory; the root plays no
  // part in it.
  environment.set("HQ7_ISO", std::filesystem::path("discs") / "." / "mine.iso");
  EXPECT_EQ(disc_image_path(root, environment, "game.iso"),
            (std::filesystem::current_path() / "discs" / "mine.iso").lexically_normal());
}

TEST_F(SharedDiscImageTest, ReadersOfOneRootShareOneOpenedImage) {
  const std::vector<std::uint8_t> first =
      shared_.read_verified_member(root_, "top.dat", disc_.digest("top.dat").sha256, 5000);
  // The volume, root and index digests are computed once per opening, then one per member read.
  EXPECT_EQ(digests_, 4);
  // A size lookup reads no member and so adds no digest; the executable read below brings the
  // count from 4 to 5.
  EXPECT_EQ(shared_.member_size(root_, "NESTED/noext."), 17u);
  EXPECT_EQ(shared_.read_game_executable(root_), disc_.member_bytes("HQSY_123.45"));
  EXPECT_EQ(digests_, 5);
  EXPECT_EQ(first, disc_.member_bytes("top.dat"));
}

TEST_F(SharedDiscImageTest, AChangedVariableOpensTheNewImageAndAFailedOpenKeepsTheOld) {
  fixtures::SyntheticDiscOptions other_options;
  other_options.executable_name = "HQSZ_456.78";
  const fixtures::SyntheticDisc other =
      fixtures::build_synthetic_disc(folder_ / "other.iso", other_options);
  // The second disc verifies against the same tables: only its SYSTEM.CNF and content differ.
  ASSERT_EQ(shared_.game_identity(root_).product_code, "HQSY-12345");

  // Changing the variable is enough to make the next call try another image, with no reset of
  // shared_.
  environment_.set(kDiscImageVariable, folder_ / "missing.iso");
  EXPECT_EQ(outcome([&] { shared_.member_size(root_, "top.dat"); }),
            "Game ISO could not be opened: " + path_text(folder_ / "missing.iso"));

  environment_.set(kDiscImageVariable, other.path);
  // The executable's name is stored in the root directory, so a disc with another name fails the
  // root digest in the tables.
  EXPECT_EQ(outcome([&] { shared_.game_identity(root_); }), "Incorrect ISO root directory");

  // Both failures left the first image in place; pointing back at it reopens nothing.
  environment_.set(kDiscImageVariable, disc_.path);
  // Taken after the failures because a refused open may already have computed digests; from here
  // on the count must stand still.
  const int digests_before = digests_;
  EXPECT_EQ(shared_.game_identity(root_).executable_name, "HQSY_123.45");
  EXPECT_EQ(digests_, digests_before);
}

TEST_F(SharedDiscImageTest, SwitchesToAnotherVerifiedImage) {
  ASSERT_EQ(shared_.game_identity(root_).executable_name, "HQSY_123.45");
  fixtures::SyntheticDiscOptions other_options;
  other_options.seed = 2;
  const fixtures::SyntheticDisc other =
      fixtures::build_synthetic_disc(folder_ / "other.iso", other_options);
  // Same layout, other content: the tables still accept it, the member digests differ.
  environment_.set(kDiscImageVariable, other.path);
  // The digest to match is the caller's argument, so the other disc's content passes although the
  // tables were made for the first.
  EXPECT_EQ(shared_.read_verified_member(root_, "top.dat", other.digest("top.dat").sha256, 5000),
            other.member_bytes("top.dat"));
}

TEST_F(SharedDiscImageTest, AWrongSizeIsRefusedWithoutReading) {
  // This call opens the image, so the truncation below happens under an open stream and not before
  // the open.
  ASSERT_EQ(shared_.member_size(root_, "top.dat"), 5000u);
  // Cut the image short under the open stream: any read of the member would now fail.
  std::filesystem::resize_file(disc_.path, 0x100000);
  const std::string& digest = disc_.digest("top.dat").sha256;
  // One byte off is refused by the size comparison. The right size gets past it and reaches the
  // truncated file, and the different message proves that the first call did not read.
  EXPECT_EQ(outcome([&] { shared_.read_verified_member(root_, "top.dat", digest, 4999); }),
            "Unknown or mismatched disc resource: top.dat");
  EXPECT_EQ(outcome([&] { shared_.read_verified_member(root_, "top.dat", digest, 5000); }),
            "Incomplete read from game ISO");
}

TEST_F(SharedDiscImageTest, ADigestDifferingInOneCharacterIsRefused) {
  std::string digest = disc_.digest("NESTED/DEEPER/leaf.bin").sha256;
  // Index 63 is the last of the 64 hex digits. Choosing between '0' and '1' by the present digit
  // guarantees a change.
  digest[63] = digest[63] == '0' ? '1' : '0';
  EXPECT_EQ(
      outcome([&] { shared_.read_verified_member(root_, "NESTED/DEEPER/leaf.bin", digest, 300); }),
      "ISO resource hash mismatch: NESTED/DEEPER/leaf.bin");
  // The same digest in capitals is refused as well: the text is compared as it stands, in lower
  // case.
  std::string upper = disc_.digest("NESTED/DEEPER/leaf.bin").sha256;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(
      outcome([&] { shared_.read_verified_member(root_, "NESTED/DEEPER/leaf.bin", upper, 300); }),
      "ISO resource hash mismatch: NESTED/DEEPER/leaf.bin");
}

TEST_F(SharedDiscImageTest, ReadsTheScenarioFontOfEachStory) {
  for (const char* story : {"di2", "di4", "vi4v"}) {
    const std::string path = "SCENARIO/" + std::string(story) + ".fnt";
    EXPECT_EQ(read_scenario_font(shared_, root_, story), disc_.member_bytes(path)) << story;
  }
  // Story names are matched with their case, so "DI4" is unknown although "di4" has a font.
  EXPECT_EQ(outcome([&] { read_scenario_font(shared_, root_, "DI4"); }),
            "Unknown original scenario font");
}

TEST(ProcessDiscImage, IsOneImageForTheProcessWithThisBuildsTables) {
  // Comparing addresses shows that both calls return the same object, so readers across the
  // process share one opened image.
  EXPECT_EQ(&process_disc_image(), &process_disc_image());
  EXPECT_EQ(&process_disc_image().tables(), &data::built_in_disc_tables());
  // The refusals below exist only in a build without a manifest, so the test stops here when there
  // is one.
  if (data::built_in_disc_tables().manifest) GTEST_SKIP() << "this build has a disc manifest";
  // Refused before the environment or any file is looked at.
  EXPECT_EQ(outcome([] { disc_member_size("no-such-root", "top.dat"); }),
            data::kNoDiscManifestMessage);
  EXPECT_EQ(outcome([] { read_verified_disc_member("no-such-root", "top.dat", "", 1); }),
            data::kNoDiscManifestMessage);
}

}  // namespace
}  // namespace hq7
