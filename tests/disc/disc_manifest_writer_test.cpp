#include "disc/disc_manifest_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixtures/scratch_folder.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/synthetic_game_disc.h"

namespace hq7 {
namespace {

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string open_outcome(const std::filesystem::path& image, const data::DiscTables& tables) {
  try {
    DiscImage::open(image, tables);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "accepted";
}

// What the product build does with the manifest file: embeds its text and parses it, here for a
// disc without media members.
data::DiscTables tables_from_file(const std::filesystem::path& manifest) {
  data::DiscTables tables;
  tables.manifest = data::parse_disc_manifest(file_text(manifest));
  return tables;
}

TEST(SurveyDiscImage, WritesAManifestThatAcceptsThatDiscAndRefusesAnother) {
  fixtures::ScratchFolder folder;
  fixtures::SyntheticDiscOptions options;
  options.extra_members.clear();
  const fixtures::SyntheticDisc disc = fixtures::build_synthetic_disc(folder / "mine.iso", options);

  // A disc without media members, surveyed for no media tables.
  const DiscSurvey survey = survey_disc_image(disc.path, sha256_digest, {});
  ASSERT_EQ(survey.problems, std::vector<std::string>{});
  EXPECT_EQ(survey.executable_name, "HQSY_123.45");
  write_disc_manifest_file(survey.manifest, folder / "disc.manifest");
  EXPECT_FALSE(std::filesystem::exists(folder / "disc.manifest.pending"));

  const data::DiscTables tables = tables_from_file(folder / "disc.manifest");
  EXPECT_EQ(*tables.manifest, *disc.tables.manifest);
  EXPECT_EQ(open_outcome(disc.path, tables), "accepted");

  // The same layout with other member content passes the image checks, and its members are then
  // refused by their digests.
  fixtures::SyntheticDiscOptions other_options = options;
  other_options.seed = 7;
  const fixtures::SyntheticDisc other =
      fixtures::build_synthetic_disc(folder / "other.iso", other_options);
  const auto image = DiscImage::open(other.path, tables);
  const std::vector<std::uint8_t> font = image->read_member("SCENARIO/di4.fnt", 1'349'780);
  EXPECT_NE(sha256_digest(font), tables.manifest->member("SCENARIO/di4.fnt").sha256);

  // A disc that differs in its descriptors is refused at once.
  other_options.executable_name = "HQSZ_000.00";
  const fixtures::SyntheticDisc renamed =
      fixtures::build_synthetic_disc(folder / "renamed.iso", other_options);
  EXPECT_EQ(open_outcome(renamed.path, tables), "Incorrect ISO root directory");
}

TEST(SurveyDiscImage, ListsEveryWrongSizeAndHashesNothing) {
  fixtures::ScratchFolder folder;
  fixtures::SyntheticDiscOptions options;
  options.include_known_members = false;
  for (const data::KnownDiscMember& known : data::known_disc_members()) {
    if (known.path == "CHART/di2_end.dat") continue;
    const std::uint64_t size = known.path == "ICO/di4.ico" ? known.size + 1 : known.size;
    options.extra_members.push_back({std::string(known.path), size});
  }
  const fixtures::SyntheticDisc disc = fixtures::build_synthetic_disc(folder / "odd.iso", options);

  int digests = 0;
  const DiscSurvey survey = survey_disc_image(disc.path, [&](std::span<const std::uint8_t> bytes) {
    ++digests;
    return sha256_digest(bytes);
  });
  EXPECT_EQ(survey.problems,
            (std::vector<std::string>{"Disc member ICO/di4.ico has 62687 bytes, expected 62686",
                                      "Missing disc member CHART/di2_end.dat"}));
  // Only the volume, root and index were hashed: no member is read before every size is right.
  EXPECT_EQ(digests, 3);
  EXPECT_TRUE(survey.manifest.members.empty());
}

// The chapter textures come from the executable's table of them: each named member must be on
// the disc at the size its record gives.
TEST(SurveyDiscImage, TakesTheChapterTexturesFromTheExecutablesTable) {
  using fixtures::SyntheticExecutable;
  fixtures::ScratchFolder folder;
  const fixtures::SyntheticGameDisc good =
      fixtures::build_synthetic_game_disc(folder / "good.iso", {});
  const DiscSurvey survey =
      survey_disc_image(good.path(), sha256_digest, fixtures::synthetic_media_expectations());
  ASSERT_TRUE(survey.problems.empty());
  ASSERT_EQ(survey.manifest.chapter_textures.size(), 5u);
  EXPECT_EQ(survey.manifest.chapter_textures[1].number, 2u);
  EXPECT_EQ(survey.manifest.chapter_textures[1].path, "SYS_MENU/pgtex02.dat");
  EXPECT_EQ(survey.manifest.chapter_textures[1].size, 64u * 64 / 2 + 64);
  EXPECT_EQ(survey.manifest.chapter_textures, good.tables().manifest->chapter_textures);

  fixtures::SyntheticGameDiscOptions options;
  const std::uint32_t record = data::ChapterTextureTable::kTable + 16 * 2;
  options.executable.set_word(record + data::ChapterTextureTable::kWidth, 128);
  const std::string missing = "SYS_MENU/nothere.dat";
  std::vector<std::uint8_t> name(missing.begin(), missing.end());
  name.resize(SyntheticExecutable::kChapterTextureNameSize, 0);
  options.executable.bytes("chapter texture name 4",
                           SyntheticExecutable::kChapterTextureNames + 32 * 2, name);
  options.executable.bytes("chapter texture name 10",
                           SyntheticExecutable::kChapterTextureNames + 32 * 4,
                           std::vector<std::uint8_t>(64, 'a'));
  const fixtures::SyntheticGameDisc odd =
      fixtures::build_synthetic_game_disc(folder / "odd.iso", options);
  EXPECT_EQ(survey_disc_image(odd.path(), sha256_digest, fixtures::synthetic_media_expectations())
                .problems,
            (std::vector<std::string>{
                "Chapter texture 2: disc member SYS_MENU/pgtex02.dat has 2112 bytes, expected 4160",
                "Chapter texture 4: missing disc member SYS_MENU/nothere.dat",
                "Chapter texture 10 has no member name"}));
}

// The counts the manifest parser holds a manifest to are those the survey writes.
TEST(MediaTableCounts, AreTheSurveysExpectations) {
  EXPECT_EQ(media_table_counts(retail_media_tables()), data::kRetailMediaTableCounts);
  EXPECT_EQ(media_table_counts(fixtures::synthetic_media_expectations()),
            (data::MediaTableCounts{7, 3, 4}));
  EXPECT_EQ(media_table_counts({}), data::MediaTableCounts{});
}

}  // namespace
}  // namespace hq7
