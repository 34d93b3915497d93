/*
 * Tests opening a disc image and reading from it, using synthetic discs written to a scratch
 * folder. DiscImageTest builds a new disc for each damaged case and compares the message that
 * opening it gives. OpenedDiscImageTest builds one good disc for its whole suite and checks names,
 * sizes and contents against what the fixture says it wrote. Both hand the fixture's own tables to
 * DiscImage::open, since a synthetic disc must be checked against its own digests.
 */
#include "disc/disc_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "fixtures/scratch_folder.h"
#include "fixtures/synthetic_disc.h"

namespace hq7 {
namespace {

using fixtures::SyntheticDiscOptions;

class DiscImageTest : public ::testing::Test {
 protected:
  // The outcome of opening a synthetic disc built with `options` and then changed by `damage`.
  std::string open_outcome(const SyntheticDiscOptions& options,
                           const std::function<void(const fixtures::SyntheticDisc&)>& damage = {}) {
    const fixtures::SyntheticDisc disc =
        fixtures::build_synthetic_disc(folder_ / "disc.iso", options);
    // The damage is done after the build, so the digests in disc.tables still describe the
    // undamaged image. An empty function means that the options alone make the fault.
    if (damage) damage(disc);
    try {
      DiscImage::open(disc.path, disc.tables);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "accepted";
  }

  fixtures::ScratchFolder folder_;
};

// Writes the fixed value 0xA5 over one byte, so the image changes only if that byte held another
// value. Offsets are 64-bit.
void flip_byte(const fixtures::SyntheticDisc& disc, std::uint64_t offset) {
  const std::uint8_t value = 0xA5;
  fixtures::overwrite_file_bytes(disc.path, offset, std::span(&value, 1));
}

TEST_F(DiscImageTest, RefusesEachDamagedImageWithItsOwnMessage) {
  // Starts from the default options, so a row states just the setting it changes.
  const auto with = [](auto change) {
    SyntheticDiscOptions options;
    change(options);
    return options;
  };
  struct Case {
    const char* name;
    SyntheticDiscOptions options;
    std::function<void(const fixtures::SyntheticDisc&)> damage;
    const char* message;
  };
  // The volume descriptor sits at 0x8000, which is sector 16 of 2048 bytes. Offset 2047 is the
  // last byte of the root directory's first sector, so its digest must reach that far. An ISO
  // directory record has 33 fixed bytes before its name: a length of 33 leaves no room for one,
  // and 44 leaves 11 bytes, one less than SYSTEM.CNF;1 needs.
  const Case cases[] = {
      {"one byte short",
       with([](auto& o) { o.image_size = 0xD6408000 - 1; }),
       {},
       "Incorrect game ISO size"},
      {"one byte long",
       with([](auto& o) { o.image_size = 0xD6408000 + 1; }),
       {},
       "Incorrect game ISO size"},
      {"volume descriptor",
       {},
       [](const auto& disc) { flip_byte(disc, 0x8000 + 40); },
       "Unsupported ISO volume (expected the supported game disc)"},
      {"root directory",
       {},
       [](const auto& disc) { flip_byte(disc, disc.root_offset + 2047); },
       "Incorrect ISO root directory"},
      {"record too short",
       with([](auto& o) { o.system_cnf_record_length = 33; }),
       {},
       "Invalid ISO record"},
      {"record shorter than its name",
       with([](auto& o) { o.system_cnf_record_length = 44; }),
       {},
       "Invalid ISO record"},
      {"no SYSTEM.CNF",
       with([](auto& o) { o.omit_root_records = {"SYSTEM.CNF"}; }),
       {},
       "Missing ISO root record: SYSTEM.CNF"},
      {"no executable",
       with([](auto& o) { o.omit_root_records = {"HQSY_123.45"}; }),
       {},
       "Missing ISO root record: HQSY_123.45"},
      {"no DISC.FAD",
       with([](auto& o) { o.omit_root_records = {"DISC.FAD"}; }),
       {},
       "Missing ISO root record: DISC.FAD"},
      {"no DISC4.FAD",
       with([](auto& o) { o.omit_root_records = {"DISC4.FAD"}; }),
       {},
       "Missing ISO root record: DISC4.FAD"},
      {"archive index",
       {},
       [](const auto& disc) { flip_byte(disc, disc.index_offset + 28); },
       "Incorrect original DISC.FAD index"},
      {"member past DISC4.FAD",
       with([](auto& o) { o.member_past_archive_end = "top.dat"; }),
       {},
       "Invalid main FAD file: top.dat"},
      {"repeated path",
       with([](auto& o) {
         // The default disc already has this path, so the extra member makes it appear twice.
         o.extra_members.push_back({"NESTED/noext.", 3});
       }),
       {},
       "Invalid main FAD file: NESTED/noext."},
      {"member named like the executable",
       with([](auto& o) {
         // The executable is reached through the same member lookup as the archive's files, so an
         // archive file may not take its name.
         o.extra_members.push_back({"HQSY_123.45", 3});
       }),
       {},
       "Invalid main FAD file: HQSY_123.45"},
      {"bad SYSTEM.CNF",
       with([](auto& o) { o.system_cnf = "BOOT2 = cdrom0:\\HQSY_123.45\r\n"; }),
       {},
       "Invalid SYSTEM.CNF: BOOT2 line is not BOOT2 = cdrom0:\\NAME;1"},
      {"SYSTEM.CNF names a missing file",
       with([](auto& o) { o.system_cnf = "BOOT2 = cdrom0:\\ZZZZ_999.99;1\r\n"; }),
       {},
       "Missing ISO root record: ZZZZ_999.99"},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(open_outcome(test_case.options, test_case.damage), test_case.message)
        << test_case.name;
  }
}

TEST_F(DiscImageTest, RefusesAMissingFileAndABuildWithoutManifest) {
  const std::filesystem::path missing = folder_ / "missing.iso";
  const fixtures::SyntheticDisc disc = fixtures::build_synthetic_disc(folder_ / "disc.iso");
  try {
    DiscImage::open(missing, disc.tables);
    FAIL() << "opened";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(error.what(), "Game ISO could not be opened: " + path_text(missing));
  }
  try {
    // The image is the good one built above, so the empty tables are the sole reason for the
    // refusal.
    DiscImage::open(disc.path, data::DiscTables{});
    FAIL() << "opened";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(error.what(), data::kNoDiscManifestMessage);
  }
}

// Holds a disc that is costly to build once per test. Its members are static because gtest makes a
// new fixture object for each test.
class OpenedDiscImageTest : public ::testing::Test {
 protected:
  // One disc for the suite: the tests only read it.
  static void SetUpTestSuite() {
    // The folder must exist before the disc is written into it; the teardown releases them in the
    // opposite order.
    folder_ = std::make_unique<fixtures::ScratchFolder>();
    disc_ = std::make_unique<fixtures::SyntheticDisc>(
        fixtures::build_synthetic_disc(*folder_ / "disc.iso"));
  }
  static void TearDownTestSuite() {
    disc_.reset();
    folder_.reset();
  }
  static inline std::unique_ptr<fixtures::ScratchFolder> folder_;
  static inline std::unique_ptr<fixtures::SyntheticDisc> disc_;
};

TEST_F(OpenedDiscImageTest, MapsTheExecutableAndEveryArchiveFile) {
  const auto image = DiscImage::open(disc_->path, disc_->tables);
  EXPECT_EQ(image->executable_name(), "HQSY_123.45");
  EXPECT_EQ(image->product_code(), "HQSY-12345");
  // Equal counts together with the size check of each path below show that nothing is missing and
  // nothing extra is mapped.
  EXPECT_EQ(image->members().size(), disc_->members.size());
  for (const fixtures::SyntheticMember& member : disc_->members) {
    EXPECT_EQ(image->member_size(member.path), member.size) << member.path;
  }
  EXPECT_TRUE(image->members().contains("NESTED/DEEPER/leaf.bin"));
  EXPECT_TRUE(image->members().contains("NESTED/noext."));
  EXPECT_TRUE(image->members().contains("SCENARIO/di4.fnt"));
}

TEST_F(OpenedDiscImageTest, ReadsMembersWhole) {
  const auto image = DiscImage::open(disc_->path, disc_->tables);
  for (const char* path :
       {"HQSY_123.45", "NESTED/DEEPER/leaf.bin", "NESTED/noext.", "top.dat", "SCENARIO/vi4v.spk"}) {
    const std::vector<std::uint8_t> expected = disc_->member_bytes(path);
    EXPECT_EQ(image->read_member(path, expected.size()), expected) << path;
  }
}

TEST_F(OpenedDiscImageTest, RefusesUnknownPathsAndOtherSizes) {
  const auto image = DiscImage::open(disc_->path, disc_->tables);
  const auto outcome = [](auto call) {
    try {
      call();
    } catch (const std::runtime_error& error) {
      return std::string(error.what());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(outcome([&] { image->read_member("top.dat", 4999); }),
            "Unknown or mismatched disc resource: top.dat");
  // The stored name ends in a dot, and a path without it must not be matched.
  EXPECT_EQ(outcome([&] { image->read_member("NESTED/noext", 17); }),
            "Unknown or mismatched disc resource: NESTED/noext");
  // SYSTEM.CNF is a record of the ISO root, not a member, so it cannot be reached by path here.
  EXPECT_EQ(outcome([&] { image->member_size("SYSTEM.CNF"); }),
            "Unknown disc resource: SYSTEM.CNF");
  // Eleven bytes starting ten before the end go one byte past it and are refused, while ten end
  // exactly at the limit and are read.
  EXPECT_EQ(outcome([&] { image->read_extent(0xD6408000 - 10, 11); }), "ISO extent outside disc");
  EXPECT_EQ(image->read_extent(0xD6408000 - 10, 10), std::vector<std::uint8_t>(10, 0));
}

// Its build time is BM_BuildSyntheticDisc's.
TEST(SyntheticDisc, IsBuiltAtItsExactSize) {
  fixtures::ScratchFolder folder;
  const fixtures::SyntheticDisc disc = fixtures::build_synthetic_disc(folder / "disc.iso");
  // The size 0xD6408000 is 3594551296 bytes, above the range of a signed 32-bit number, hence the
  // unsigned literal.
  EXPECT_EQ(std::filesystem::file_size(disc.path), 0xD6408000u);
}

}  // namespace
}  // namespace hq7
