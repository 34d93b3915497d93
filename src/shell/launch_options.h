#pragma once

// The player's command line: the option table (one row per option, shared with the verification
// scenarios), the options of one run, the story program each verification mode runs and the report
// file it writes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "data/story_text_tables.h"
#include "text/languages.h"

namespace hq7 {

// What a verification run checks; kWindow is also every normal start.
enum class VerificationMode : std::uint32_t {
  kWindow = 0,
  kChoiceA = 1,
  kChoiceB = 2,
  kName = 3,
  kCharts = 4,
  kTitle = 5,
  kSnow = 6,
  kChoiceAMouse = 7,
  kChoiceBKey = 8,
  kAutosave = 9,
  kActors = 10,
  kChaptersDi2 = 11,
  kChaptersDi4 = 12,
  kColors = 13,
  kPoem = 14,
  kChapterCard = 15,
  kCredits = 16,
  kCulprit = 17,
  kMemoryPanel = 18,
  kReorderedClue = 19,
  kSimultaneous = 20,
  kAnswer = 21,
  kEnglishWaits = 22,
  kIncomingSlide = 23,
  kZoom = 24,
  kShake = 25,
  kFeedback = 26,
  kEightOptions = 27,
  kEndingEight = 28,
  kAlternateEnding = 29,
  kInterval = 30,
  kControls = 31,
  kAutosaveTen = 32,
  kAutosaveRetry = 33,
  kBrightness = 34,
  kChapterCardRetry = 35,
  kNewNote = 36,
  kSystemCard = 37,
  kSystemCardWrite = 38,
  kSystemCardBound = 39,
  kWind = 40,
  kSystemCardAuto = 41,
  kWipes = 42,
  kLetterBlur = 43,
  kMesh = 44,
};

// One option of the command line. An option sets only what its row names; a mode row names the
// story program its runs use and the report file they write.
struct LaunchOptionRow {
  std::string_view name;
  std::optional<VerificationMode> mode;  // none: the mode stays as earlier arguments set it
  bool english = false;                  // the run language becomes English
  bool menu = false;                     // the menu flag is set
  std::uint32_t prefs_mode = 0;          // 0: unchanged; 1 write, 2 read
  std::string_view story;                // mode rows only
  // Mode rows only. The chapter modes' report names the window's story: this prefix, the story
  // program and ".json".
  std::string_view report;
  bool report_names_story = false;
};

// The 49 options: the five flag options first, then the mode rows in mode order (1 to 44).
std::span<const LaunchOptionRow> launch_option_rows();

// What the entry point hands to the run loop.
struct LaunchOptions {
  std::filesystem::path root;
  bool verifying = false;
  std::uint32_t run_language = kLanguageChinese;
  bool menu_flag = false;
  std::uint32_t prefs_mode = 0;
  VerificationMode mode = VerificationMode::kWindow;
};

// The window's language before the settings file is read: the run language of the options
// (English with the English flag), except that a run without a language option starts in the
// game's own Japanese when the tables hold no translated story text to show.
std::uint32_t start_language(const LaunchOptions& options, const data::TextTables& tables);

struct CommandLine {
  LaunchOptions options;  // root empty unless root_given
  bool root_given = false;
  std::filesystem::path image;  // empty unless an argument ended in ".iso" (any case)
  // The first argument that begins with "--" and names no option; empty when there is none.
  std::filesystem::path unknown_option;
};

// The arguments after the program name, first to last. An argument equal to an option name (case
// and all) applies its row and makes the run a verification run; any other argument that begins
// with "--" is an unknown option (the first one is kept, to be refused); any other argument is a
// path: an image when its extension is ".iso" in any case, else the root, a later one replacing
// an earlier one of its kind.
CommandLine parse_command_line(std::span<const std::filesystem::path> arguments);

// Raises std::runtime_error "Unknown player option: " and the argument when the command line
// holds one, so that a mistyped option never stands for the root or anything else.
void refuse_unknown_option(const CommandLine& command_line);

// A root argument must name an existing folder. Raises std::runtime_error "Player root folder was
// not found: " with the path, "Player root folder path is too long: " when the system says so,
// or "Player root folder is a file, not a folder: " with the path and " (a disc image must end in
// \".iso\")". An argument of more than 200 characters is named by its first 200 and its length.
void check_player_root(const std::filesystem::path& root);

// The root when none was given: the executable lives in local/pc-core/player below it.
std::filesystem::path root_of_executable(const std::filesystem::path& executable);

// "di4", "di2" or "vi4v": the story program a run of the mode builds its session for. A number
// that names no mode raises std::out_of_range "Invalid verification mode", here and below.
std::string_view story_program(VerificationMode mode);

// The report file's name for the window's mode, prefs mode, menu flag, run language and story.
std::string verification_report_name(const LaunchOptions& options, std::string_view story);

// root / "analysis/native-core": the folder of every report of a verification run.
std::filesystem::path verification_report_folder(const std::filesystem::path& root);

// root / "analysis/native-core" / the report file's name.
std::filesystem::path verification_report_path(const LaunchOptions& options,
                                               std::string_view story);

}  // namespace hq7
