/*
 * Checks how a start settles on a disc image, and whether a remembered image still holds the
 * supported game. Scripted steps stand in for the file system, the remembered path and the picker,
 * and three of them note their calls in order. choose_disc runs against that script, so the tests
 * compare the choice it returns and also which sources it consulted on the way. The last test
 * leaves the script and works with real image files in a scratch folder.
 */
#include "shell/disc_locator.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/scratch_folder.h"
#include "fixtures/synthetic_disc.h"

namespace hq7 {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// The world of one start: which files exist, what is remembered and what the picker gives.
class ScriptedSteps final : public DiscLocatorSteps {
 public:
  // Only the paths listed here exist. With an empty list, a chosen image counts as a missing file.
  std::vector<fs::path> files;
  fs::path remembered;
  bool remembered_holds_game = true;
  DiscPick pick;
  Calls calls;

  // This step and is_regular_file leave no entry in calls, so the expected lists hold only reads
  // of the remembered path, game checks and picker openings.
  fs::path default_disc_path() override { return "C:\\top\\default.iso"; }
  bool is_regular_file(const fs::path& path) override {
    return std::find(files.begin(), files.end(), path) != files.end();
  }
  fs::path read_last_disc() override {
    calls.push_back("read last disc");
    return remembered;
  }
  bool holds_game(const fs::path& path) override {
    calls.push_back("check " + path.string());
    return remembered_holds_game;
  }
  DiscPick pick_disc() override {
    calls.push_back("picker");
    return pick;
  }
};

// The words become paths first because parse_command_line is given a list of paths. An empty list
// stands for a start without arguments.
CommandLine command_line_of(std::initializer_list<const char*> words) {
  std::vector<fs::path> arguments(words.begin(), words.end());
  return parse_command_line(arguments);
}

TEST(ChooseDisc, TakesTheFirstSourceThatGivesADisc) {
  struct Case {
    const char* label;
    std::initializer_list<const char*> arguments;
    std::vector<fs::path> files;
    fs::path remembered;
    bool remembered_holds_game;
    DiscPick pick;
    DiscChoice::Kind kind;
    fs::path image;
    // Compared for exact order and count: an empty list means that neither the remembered path nor
    // the picker was touched.
    Calls calls;
  };
  const fs::path kArgument = "D:\\disc.ISO";
  const fs::path kDefault = "C:\\top\\default.iso";
  const fs::path kRemembered = "E:\\kept.iso";
  const fs::path kPicked = "F:\\picked.iso";
  // The rows show the order of preference: image argument, default image, remembered disc, picker.
  // The default row also sets a remembered path, yet its calls stay empty because the default wins
  // before that path is read. When the remembered disc fails its game check, the search goes on to
  // the picker.
  const Case cases[] = {
      {"image argument",
       {"D:\\disc.ISO"},
       {kArgument},
       {},
       true,
       {},
       DiscChoice::Kind::kRunWithImage,
       kArgument,
       {}},
      {"verification run without an image",
       {"--verify-title"},
       {},
       {},
       true,
       {},
       DiscChoice::Kind::kRun,
       {},
       {}},
      {"default image present",
       {},
       {kDefault},
       kRemembered,
       true,
       {},
       DiscChoice::Kind::kRun,
       {},
       {}},
      {"remembered disc",
       {},
       {kRemembered},
       kRemembered,
       true,
       {},
       DiscChoice::Kind::kRunWithImage,
       kRemembered,
       {"read last disc", "check E:\\kept.iso"}},
      {"remembered disc of another game",
       {},
       {kRemembered, kPicked},
       kRemembered,
       false,
       {kPicked, 0},
       DiscChoice::Kind::kRunWithImage,
       kPicked,
       {"read last disc", "check E:\\kept.iso", "picker"}},
      {"nothing remembered",
       {},
       {kPicked},
       {},
       true,
       {kPicked, 0},
       DiscChoice::Kind::kRunWithImage,
       kPicked,
       {"read last disc", "picker"}},
      {"picker cancelled",
       {},
       {},
       {},
       true,
       {std::nullopt, 0},
       DiscChoice::Kind::kCancelled,
       {},
       {"read last disc", "picker"}},
  };
  for (const Case& test_case : cases) {
    ScriptedSteps steps;
    steps.files = test_case.files;
    steps.remembered = test_case.remembered;
    steps.remembered_holds_game = test_case.remembered_holds_game;
    steps.pick = test_case.pick;
    const DiscChoice choice = choose_disc(command_line_of(test_case.arguments), steps);
    EXPECT_EQ(choice.kind, test_case.kind) << test_case.label;
    EXPECT_EQ(choice.image, test_case.image) << test_case.label;
    EXPECT_EQ(steps.calls, test_case.calls) << test_case.label;
  }
}

TEST(ChooseDisc, RefusesAMissingChoiceAndAFailedPicker) {
  // Gives back a marker text when nothing is thrown, so a missing exception shows up as an
  // ordinary text mismatch.
  const auto message_of = [](const CommandLine& command_line, ScriptedSteps& steps) {
    try {
      choose_disc(command_line, steps);
    } catch (const std::runtime_error& error) {
      return std::string(error.what());
    }
    return std::string("no failure");
  };
  ScriptedSteps missing_argument;
  EXPECT_EQ(message_of(command_line_of({"--verify", "D:\\gone.iso"}), missing_argument),
            "Selected game ISO was not found");
  ScriptedSteps vanished;  // remembered and checked, then gone
  // The game check passes by default while files is empty, so the start fails instead of going on
  // to the picker.
  vanished.remembered = "E:\\kept.iso";
  EXPECT_EQ(message_of(command_line_of({}), vanished), "Selected game ISO was not found");
  ScriptedSteps failed;
  failed.pick = {std::nullopt, 12290};
  EXPECT_EQ(message_of(command_line_of({}), failed), "Could not open disc picker: 12290");
  // A dialog that could not open its window ends without an error of its own: no cancel.
  ScriptedSteps windowless;
  // Only the third value differs from the cancelled pick {std::nullopt, 0}, which ends as
  // kCancelled and throws nothing.
  windowless.pick = {std::nullopt, 0, 1400};
  EXPECT_EQ(message_of(command_line_of({}), windowless),
            "Could not open disc picker: no window can be opened (system error 1400)");
}

TEST(RememberedDiscHoldsGame, NeedsTheSupportedDiscWithItsOwnExecutable) {
  fixtures::ScratchFolder folder("remembered-disc");
  const fixtures::SyntheticDisc disc = fixtures::build_synthetic_disc(folder / "disc.iso");
  fixtures::SyntheticDiscOptions other_seed;
  // The tables used below belong to the first disc, so an image built from another seed must not
  // match them.
  other_seed.seed = 2;
  fixtures::build_synthetic_disc(folder / "other.iso", other_seed);
  EXPECT_TRUE(remembered_disc_holds_game(disc.path, disc.tables));
  EXPECT_FALSE(remembered_disc_holds_game(folder / "other.iso", disc.tables));
  EXPECT_FALSE(remembered_disc_holds_game(folder / "missing.iso", disc.tables));
  EXPECT_FALSE(remembered_disc_holds_game(disc.path, data::DiscTables{}));
  data::DiscTables wrong_executable = disc.tables;
  // The image and the other table entries stay as in the passing check, so the refusal comes from
  // the executable's digest alone. 64 characters is the length of a SHA-256 digest in hexadecimal.
  wrong_executable.manifest->executable.sha256 = std::string(64, '0');
  EXPECT_FALSE(remembered_disc_holds_game(disc.path, wrong_executable));
}

}  // namespace
}  // namespace hq7
