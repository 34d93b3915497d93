/*
 * Checks the player's command line from raw arguments to what follows from them.
 * parse_command_line sorts the arguments into options, root, image and first unknown option; it
 * only records, and refuse_unknown_option and check_player_root raise afterwards. The resulting
 * LaunchOptions then decide the start language and, together with a story name, the name and path
 * of the verification report. Many tests are tables of argument lists, because the order of
 * arguments matters for some settings and not for others.
 */
#include "shell/launch_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/story_text_table_builder.h"
#include "shell/text_conversion.h"

namespace hq7 {
namespace {

namespace fs = std::filesystem;

// Turns the words into paths, the form parse_command_line takes. Each word must end in a zero
// byte.
CommandLine parse(std::initializer_list<const char*> words) {
  std::vector<fs::path> arguments(words.begin(), words.end());
  return parse_command_line(arguments);
}

TEST(LaunchOptionRows, HoldFiveFlagOptionsThenEveryModeOnceInOrder) {
  const auto rows = launch_option_rows();
  ASSERT_EQ(rows.size(), 49u);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The second member of insert's result is false for a name already in the set, so this catches
    // a repeated option.
    EXPECT_TRUE(names.insert(rows[i].name).second) << rows[i].name;
    EXPECT_TRUE(rows[i].name.starts_with("--verify")) << rows[i].name;
    // From row 5 on, the mode number is the row index less 4: row 5 holds mode 1 and row 48, the
    // last, holds mode 44. Mode 0 has no row of its own. A new flag option among the first rows
    // would shift this relation.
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
  // The two sets list the exceptions; any other mode up to 44, mode 0 included, belongs to vi4v.
  const std::set<std::uint32_t> di4 = {12, 13, 14, 16, 17, 18};
  const std::set<std::uint32_t> di2 = {1, 2, 3, 7, 8, 9, 11, 32, 41};
  for (std::uint32_t mode = 0; mode <= 44; ++mode) {
    const std::string_view expected = di4.count(mode) ? "di4" : di2.count(mode) ? "di2" : "vi4v";
    EXPECT_EQ(story_program(static_cast<VerificationMode>(mode)), expected) << mode;
  }
  try {
    // 45 is the first number past the last mode. It must raise rather than fall through to vi4v.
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
    // Nine characters are "--verify-", so "--verify-title" gives "player-title.json". For the
    // chapter modes below, 18 characters are "--verify-chapters-", which leaves "di2" or "di4".
    std::string expected = "player-" + std::string(row.name.substr(9)) + ".json";
    if (row.name == "--verify-answer") expected = "player-answer-keyboard.json";
    if (row.name == "--verify-chapters-di2" || row.name == "--verify-chapters-di4")
      expected = "player-chapters-" + std::string(row.name.substr(18)) + ".json";
    // parse reads the name as a C string, so this relies on each row's name being followed by a
    // zero byte.
    const CommandLine command_line = parse({row.name.data()});
    EXPECT_EQ(verification_report_name(command_line.options, story_program(*row.mode)), expected);
  }
  LaunchOptions chapters;
  // The mode says di2 but the story passed is vi4v, and the report follows the story passed.
  chapters.mode = VerificationMode::kChaptersDi2;
  EXPECT_EQ(verification_report_name(chapters, "vi4v"), "player-chapters-vi4v.json");
}

TEST(VerificationReportName, OfModeZeroTakesTheFirstRuleThatHolds) {
  struct Case {
    std::initializer_list<const char*> arguments;
    const char* report;
  };
  // The preference options come before the menu, and the menu before English, wherever they stand
  // on the command line. Between the two preference options the later one wins: write then read
  // gives the read report.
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
  // The flags add up while the mode is replaced. "--verify-choice-b" followed by "--verify-name"
  // ends with mode 3 yet keeps language 2, which the first option set. A plain "--verify" leaves
  // the earlier mode alone, so the last row stays at 41 with its menu flag.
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
  // The results of both builders own the tables that the cases point to, so they have to live
  // until the loop ends.
  const std::unique_ptr<fixtures::BuiltTextTables> translated = with_text.build();
  // Phrases alone are no story text: the stage would still show none in a translated language.
  fixtures::StoryTextTableBuilder phrases_only;
  phrases_only.story("vi4v", std::vector<std::uint8_t>(0x100, 0));
  phrases_only.phrase("vi4v-head", 0, {0x82, 0xA0}, "あ", "啊", "Ah");
  const std::unique_ptr<fixtures::BuiltTextTables> phrases = phrases_only.build();
  // The Japanese results expected with the built-in tables depend on this, so the test stops here
  // if those tables hold story text.
  ASSERT_FALSE(data::built_in_text_tables().holds_story_text());

  struct Case {
    std::initializer_list<const char*> arguments;
    const data::TextTables* tables;
    std::uint32_t language;
  };
  // Without an English option the parsed language is 1 in each row, so the tables alone decide
  // between Japanese and Chinese. A request for English holds even with tables that have no story
  // text.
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
    // The failure message names the first argument, and the empty list has none to read.
    const LaunchOptions options = parse(test_case.arguments).options;
    EXPECT_EQ(start_language(options, *test_case.tables), test_case.language)
        << (test_case.arguments.size() == 0 ? "no option" : *test_case.arguments.begin());
  }
}

// Every kind of argument in several orders: an option name (case and all) is an option, any other
// argument beginning with "--" an unknown option (the first kept), an ".iso" in any case the
// image, anything else the root; later images and roots replace earlier ones.
TEST(ParseCommandLine, SortsOptionsUnknownOptionsImagesAndRootsInAnyOrder) {
  struct Case {
    std::initializer_list<const char*> arguments;
    bool verifying;
    std::uint32_t mode;
    const char* root;  // nullptr: none given
    const char* image;
    const char* unknown;
  };
  // The "--" test comes before the ".iso" test, so "--disc.iso" is an unknown option and no image.
  // Option names must match exactly: another case or a trailing blank makes them unknown. A single
  // dash does not mark an option, so "-x" is a root, and so is ".iso" with no name before it. An
  // unknown option does not stop the parse; a "--verify-title" after it still sets mode 5.
  const Case cases[] = {
      {{}, false, 0, nullptr, "", ""},
      {{"C:\\dist", "D:\\disc.iso", "--verify-title"}, true, 5, "C:\\dist", "D:\\disc.iso", ""},
      {{"D:\\disc.iso", "--verify-title", "C:\\dist"}, true, 5, "C:\\dist", "D:\\disc.iso", ""},
      {{"--verify-title", "C:\\dist", "D:\\disc.iso"}, true, 5, "C:\\dist", "D:\\disc.iso", ""},
      {{"C:\\dist", "--frobnicate"}, false, 0, "C:\\dist", "", "--frobnicate"},
      {{"--frobnicate", "C:\\dist"}, false, 0, "C:\\dist", "", "--frobnicate"},
      {{"C:\\dist", "--verify=nonsense", "D:\\disc.iso"},
       false,
       0,
       "C:\\dist",
       "D:\\disc.iso",
       "--verify=nonsense"},
      {{"--verify-everything"}, false, 0, nullptr, "", "--verify-everything"},
      {{"--VERIFY"}, false, 0, nullptr, "", "--VERIFY"},
      {{"--verify "}, false, 0, nullptr, "", "--verify "},
      {{"--"}, false, 0, nullptr, "", "--"},
      {{"--disc.iso"}, false, 0, nullptr, "", "--disc.iso"},
      {{"--verify-title", "--frobnicate", "--x"}, true, 5, nullptr, "", "--frobnicate"},
      {{"--frobnicate", "--verify-title"}, true, 5, nullptr, "", "--frobnicate"},
      {{"C:\\dist", "word"}, false, 0, "word", "", ""},
      {{"-x"}, false, 0, "-x", "", ""},
      {{"first.ISO", "top", "D:\\games\\second.iSo", "--verify"},
       true,
       0,
       "top",
       "D:\\games\\second.iSo",
       ""},
      {{"one", "disc.isox", ".iso"}, false, 0, ".iso", "", ""},
  };
  for (const Case& test_case : cases) {
    const CommandLine command_line = parse(test_case.arguments);
    std::string label;
    for (const char* argument : test_case.arguments) label.append(argument).append(" | ");
    EXPECT_EQ(command_line.options.verifying, test_case.verifying) << label;
    EXPECT_EQ(static_cast<std::uint32_t>(command_line.options.mode), test_case.mode) << label;
    EXPECT_EQ(command_line.root_given, test_case.root != nullptr) << label;
    EXPECT_EQ(command_line.options.root, fs::path(test_case.root ? test_case.root : "")) << label;
    EXPECT_EQ(command_line.image, fs::path(test_case.image)) << label;
    EXPECT_EQ(command_line.unknown_option, fs::path(test_case.unknown)) << label;
  }
}

// Returns the message of a std::runtime_error, or "no failure" when the step returns normally.
// Filesystem errors derive from that type, so one escaping from the step shows up as a wrong
// message; exceptions of other types pass through and fail the test.
std::string failure_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no failure";
}

TEST(RefuseUnknownOption, NamesTheFirstUnknownOption) {
  EXPECT_EQ(failure_of([] {
              refuse_unknown_option(parse({"C:\\dist", "--frobnicate", "--x"}));
            }),
            "Unknown player option: --frobnicate");
  EXPECT_EQ(failure_of([] {
              refuse_unknown_option(parse({"C:\\dist", "--verify", "a.iso"}));
            }),
            "no failure");
}

// A root argument names an existing folder, or the player refuses it by what it names; a long
// argument is named by its first 200 characters and its length.
TEST(CheckPlayerRoot, TakesAFolderAndRefusesWhatIsNone) {
  fixtures::ScratchFolder folder("player-root");
  // An image without the ".iso" ending is taken for the root by the parser, which is why the
  // message expected for a file mentions that ending.
  fixtures::write_file(folder / "disc.img", "not a folder");
  const fs::path missing = folder / "gone";
  const fs::path file = folder / "disc.img";
  // 301 characters below the scratch folder, in two names each short enough for any system.
  const fs::path deep = folder / std::string(150, 'a') / std::string(150, 'b');
  // The limit of 200 counts characters, not bytes, so the path is cut in its UTF-32 form and
  // converted to UTF-8 afterwards. The number in the message is the length of the whole path,
  // scratch folder included.
  const std::u32string deep_characters = deep.u32string();
  const std::string deep_shown = path_to_utf8(fs::path(deep_characters.substr(0, 200))) +
                                 "\u2026 (" + std::to_string(deep_characters.size()) +
                                 " characters)";
  struct Case {
    fs::path root;
    std::string failure;
  };
  const Case cases[] = {
      {folder.path(), "no failure"},
      {folder.path() / ".", "no failure"},
      {missing, "Player root folder was not found: " + path_to_utf8(missing)},
      {file, "Player root folder is a file, not a folder: " + path_to_utf8(file) +
                 " (a disc image must end in \".iso\")"},
      {deep, "Player root folder was not found: " + deep_shown},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(failure_of([&] { check_player_root(test_case.root); }), test_case.failure)
        << test_case.root;
  }
  // The check only looks; it must not create the folder it was asked about.
  EXPECT_FALSE(fs::exists(missing));
#ifndef _WIN32
  // Linux names a path longer than it takes; Windows (and Wine) finds no such folder.
  const std::string endless(10000, 'a');
  EXPECT_EQ(failure_of([&] { check_player_root(endless); }),
            "Player root folder path is too long: " + std::string(200, 'a') +
                "\u2026 (10000 characters)");
#endif
}

TEST(VerificationReportPath, LiesInTheAnalysisFolderOfTheRoot) {
  LaunchOptions options;
  // The root is relative and the expected path stays relative to it, so the path is joined without
  // being made absolute.
  options.root = "top";
  options.mode = VerificationMode::kTitle;
  EXPECT_EQ(verification_report_path(options, "vi4v"),
            fs::path("top") / "analysis" / "native-core" / "player-title.json");
}

TEST(RootOfExecutable, IsFourLevelsAboveThePlayer) {
  // Going up from P.exe passes player, pc-core and local and reaches top at the fourth step.
  // Moving the program to another depth would give a wrong root.
  EXPECT_EQ(root_of_executable(fs::path("top") / "local" / "pc-core" / "player" / "P.exe"),
            fs::path("top"));
}

}  // namespace
}  // namespace hq7
