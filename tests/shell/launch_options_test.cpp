#include "shell/launch_options.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/story_text_table_builder.h"

namespace hq7 {
namespace {

namespace fs = std::filesystem;

CommandLine parse(std::initializer_list<const char*> words) {
  std::vector<fs::path> arguments(words.begin(), words.end());
  return parse_command_line(arguments);
}

TEST(LaunchOptionRows, HoldFiveFlagOptionsThenEveryModeOnceInOrder) {
  const auto rows = launch_option_rows();
  ASSERT_EQ(rows.size(), 49u);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_TRUE(names.insert(rows[i].name).second) << rows[i].name;
    EXPECT_TRUE(rows[i].name.starts_with("--verify")) << rows[i].name;
    if (i < 5) {
      EXPECT_FALSE(rows[i].mode.has_value()) << rows[i].name;
      EXPECT_TRUE(rows[i].story.empty()) << rows[i].name;
    } else {
      ASSERT_TRUE(rows[i].mode.has_value()) << rows[i].name;
      EXPECT_EQ(static_cast<std::uint32_t>(*rows[i].mode), i - 4) << rows[i].name;
    }
  }
}

TEST(StoryProgram, FollowsTheRuleOfTheModes) {
  const std::set<std::uint32_t> di4 = {12, 13, 14, 16, 17, 18};
  const std::set<std::uint32_t> di2 = {1, 2, 3, 7, 8, 9, 11, 32, 41};
  for (std::uint32_t mode = 0; mode <= 44; ++mode) {
    const std::string_view expected = di4.count(mode) ? "di4" : di2.count(mode) ? "di2" : "vi4v";
    EXPECT_EQ(story_program(static_cast<VerificationMode>(mode)), expected) << mode;
  }
  try {
    story_program(static_cast<VerificationMode>(45));
    ADD_FAILURE() << "mode 45 accepted";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "Invalid verification mode");
  }
}

// Each mode's report is named after its option, but for the answer mode's keyboard report and the
// chapter modes, which name the window's story.
TEST(VerificationReportName, OfEveryModeFollowsItsOption) {
  for (const LaunchOptionRow& row : launch_option_rows()) {
    if (!row.mode) continue;
    std::string expected = "player-" + std::string(row.name.substr(9)) + ".json";
    if (row.name == "--verify-answer") expected = "player-answer-keyboard.json";
    if (row.name == "--verify-chapters-di2" || row.name == "--verify-chapters-di4")
      expected = "player-chapters-" + std::string(row.name.substr(18)) + ".json";
    const CommandLine command_line = parse({row.name.data()});
    EXPECT_EQ(verification_report_name(command_line.options, story_program(*row.mode)), expected);
  }
  LaunchOptions chapters;
  chapters.mode = VerificationMode::kChaptersDi2;
  EXPECT_EQ(verification_report_name(chapters, "vi4v"), "player-chapters-vi4v.json");
}

TEST(VerificationReportName, OfModeZeroTakesTheFirstRuleThatHolds) {
  struct Case {
    std::initializer_list<const char*> arguments;
    const char* report;
  };
  const Case cases[] = {
      {{}, "player-window.json"},
      {{"--verify"}, "player-window.json"},
      {{"--verify-en"}, "player-window-en.json"},
      {{"--verify-en", "--verify-menu"}, "player-menu-window.json"},
      {{"--verify-menu", "--verify-prefs-read"}, "player-window-prefs-read.json"},
      {{"--verify-prefs-read", "--verify-prefs-write", "--verify-menu"},
       "player-window-prefs-write.json"},
      {{"--verify-prefs-write", "--verify-prefs-read", "--verify-en"},
       "player-window-prefs-read.json"},
  };
  for (const Case& test_case : cases) {
    const CommandLine command_line = parse(test_case.arguments);
    EXPECT_EQ(verification_report_name(command_line.options, "vi4v"), test_case.report);
  }
}

TEST(ParseCommandLine, AccumulatesFlagsAndKeepsTheLastMode) {
  struct Case {
    std::initializer_list<const char*> arguments;
    bool verifying;
    std::uint32_t language, prefs, mode;
    bool menu;
  };
  const Case cases[] = {
      {{}, false, 1, 0, 0, false},
      {{"--verify"}, true, 1, 0, 0, false},
      {{"--verify-menu", "--verify-charts"}, true, 1, 0, 4, true},
      {{"--verify-charts", "--verify-menu"}, true, 1, 0, 4, true},
      {{"--verify-choice-b", "--verify-name"}, true, 2, 0, 3, false},
      {{"--verify-title", "--verify-en", "--verify-snow"}, true, 2, 0, 6, false},
      {{"--verify-prefs-write", "--verify-prefs-read", "--verify-mesh"}, true, 1, 2, 44, false},
      {{"--verify-system-card-auto", "--verify"}, true, 1, 0, 41, true},
  };
  for (const Case& test_case : cases) {
    const LaunchOptions options = parse(test_case.arguments).options;
    EXPECT_EQ(options.verifying, test_case.verifying);
    EXPECT_EQ(options.run_language, test_case.language);
    EXPECT_EQ(options.prefs_mode, test_case.prefs);
    EXPECT_EQ(static_cast<std::uint32_t>(options.mode), test_case.mode);
    EXPECT_EQ(options.menu_flag, test_case.menu);
  }
}

TEST(StartLanguage, IsTheGamesOwnTextWithoutTranslatedStoryTextUnlessEnglishIsAskedFor) {
  fixtures::StoryTextTableBuilder with_text;
  with_text.story("vi4v", std::vector<std::uint8_t>(0x100, 0));
  with_text.text("vi4v:00:00000010", "中文", "English");
  const std::unique_ptr<fixtures::BuiltTextTables> translated = with_text.build();
  // Phrases alone are no story text: the stage would still show none in a translated language.
  fixtures::StoryTextTableBuilder phrases_only;
  phrases_only.story("vi4v", std::vector<std::uint8_t>(0x100, 0));
  phrases_only.phrase("vi4v-head", 0, {0x82, 0xA0}, "あ", "啊", "Ah");
  const std::unique_ptr<fixtures::BuiltTextTables> phrases = phrases_only.build();
  ASSERT_FALSE(data::built_in_text_tables().holds_story_text());

  struct Case {
    std::initializer_list<const char*> arguments;
    const data::TextTables* tables;
    std::uint32_t language;
  };
  const Case cases[] = {
      {{}, &data::built_in_text_tables(), kLanguageJapanese},
      {{"--verify"}, &data::built_in_text_tables(), kLanguageJapanese},
      {{"--verify-en"}, &data::built_in_text_tables(), kLanguageEnglish},
      {{"--verify-choice-b"}, &data::built_in_text_tables(), kLanguageEnglish},
      {{}, &phrases->tables(), kLanguageJapanese},
      {{}, &translated->tables(), kLanguageChinese},
      {{"--verify-menu"}, &translated->tables(), kLanguageChinese},
      {{"--verify-en"}, &translated->tables(), kLanguageEnglish},
  };
  for (const Case& test_case : cases) {
    const LaunchOptions options = parse(test_case.arguments).options;
    EXPECT_EQ(start_language(options, *test_case.tables), test_case.language)
        << (test_case.arguments.size() == 0 ? "no option" : *test_case.arguments.begin());
  }
}

TEST(ParseCommandLine, TakesUnknownOptionsAsTheRootAndIsoInAnyCaseAsTheImage) {
  const CommandLine unknown = parse({"--verify-everything"});
  EXPECT_FALSE(unknown.options.verifying);
  EXPECT_TRUE(unknown.root_given);
  EXPECT_EQ(unknown.options.root, fs::path("--verify-everything"));
  EXPECT_TRUE(unknown.image.empty());

  // Names are compared case and all.
  EXPECT_FALSE(parse({"--VERIFY"}).options.verifying);
  EXPECT_FALSE(parse({"--verify "}).options.verifying);

  const CommandLine images = parse({"first.ISO", "top", "D:\\games\\second.iSo", "--verify"});
  EXPECT_EQ(images.image, fs::path("D:\\games\\second.iSo"));
  EXPECT_EQ(images.options.root, fs::path("top"));
  EXPECT_TRUE(images.options.verifying);

  const CommandLine roots = parse({"one", "disc.isox", ".iso"});
  EXPECT_TRUE(roots.image.empty());
  EXPECT_EQ(roots.options.root, fs::path(".iso"));
  EXPECT_FALSE(parse({}).root_given);
}

TEST(VerificationReportPath, LiesInTheAnalysisFolderOfTheRoot) {
  LaunchOptions options;
  options.root = "top";
  options.mode = VerificationMode::kTitle;
  EXPECT_EQ(verification_report_path(options, "vi4v"),
            fs::path("top") / "analysis" / "native-core" / "player-title.json");
}

TEST(RootOfExecutable, IsFourLevelsAboveThePlayer) {
  EXPECT_EQ(root_of_executable(fs::path("top") / "local" / "pc-core" / "player" / "P.exe"),
            fs::path("top"));
}

}  // namespace
}  // namespace hq7
