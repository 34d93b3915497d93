/*
 * Turns the command line into the options of one run and names the report of a verification run.
 * One static table drives both: parsing finds rows by option text and folds them into the options,
 * while the story program and report name find rows by mode number, so the order of the table
 * matters. Parsing itself refuses nothing: an unknown option is kept until refuse_unknown_option
 * is called, and a root that is no folder shows only in check_player_root. The plain window mode
 * has no row and takes its own branch in each lookup.
 */
#include "shell/launch_options.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <system_error>

#include "shell/text_conversion.h"

namespace hq7 {
namespace {

namespace fs = std::filesystem;

// Values follow the field order of LaunchOptionRow: name, mode, english, menu, prefs_mode, story,
// report, report_names_story. mode_row finds a row by position, so a new mode must go at the place
// its enum number gives it, not where it reads best.
constexpr LaunchOptionRow kRows[] = {
    {"--verify", std::nullopt, false, false, 0, "", "", false},
    {"--verify-en", std::nullopt, true, false, 0, "", "", false},
    {"--verify-menu", std::nullopt, false, true, 0, "", "", false},
    {"--verify-prefs-write", std::nullopt, false, false, 1, "", "", false},
    {"--verify-prefs-read", std::nullopt, false, false, 2, "", "", false},
    {"--verify-choice-a", VerificationMode::kChoiceA, false, false, 0, "di2",
     "player-choice-a.json", false},
    {"--verify-choice-b", VerificationMode::kChoiceB, true, false, 0, "di2", "player-choice-b.json",
     false},
    {"--verify-name", VerificationMode::kName, false, false, 0, "di2", "player-name.json", false},
    {"--verify-charts", VerificationMode::kCharts, false, true, 0, "vi4v", "player-charts.json",
     false},
    {"--verify-title", VerificationMode::kTitle, false, false, 0, "vi4v", "player-title.json",
     false},
    {"--verify-snow", VerificationMode::kSnow, false, false, 0, "vi4v", "player-snow.json", false},
    {"--verify-choice-a-mouse", VerificationMode::kChoiceAMouse, false, false, 0, "di2",
     "player-choice-a-mouse.json", false},
    {"--verify-choice-b-key", VerificationMode::kChoiceBKey, true, false, 0, "di2",
     "player-choice-b-key.json", false},
    {"--verify-autosave", VerificationMode::kAutosave, false, true, 0, "di2",
     "player-autosave.json", false},
    {"--verify-actors", VerificationMode::kActors, false, false, 0, "vi4v", "player-actors.json",
     false},
    {"--verify-chapters-di2", VerificationMode::kChaptersDi2, false, true, 0, "di2",
     "player-chapters-", true},
    {"--verify-chapters-di4", VerificationMode::kChaptersDi4, false, true, 0, "di4",
     "player-chapters-", true},
    {"--verify-colors", VerificationMode::kColors, false, false, 0, "di4", "player-colors.json",
     false},
    {"--verify-poem", VerificationMode::kPoem, false, false, 0, "di4", "player-poem.json", false},
    {"--verify-chapter-card", VerificationMode::kChapterCard, false, false, 0, "vi4v",
     "player-chapter-card.json", false},
    {"--verify-credits", VerificationMode::kCredits, false, false, 0, "di4", "player-credits.json",
     false},
    {"--verify-culprit", VerificationMode::kCulprit, false, false, 0, "di4", "player-culprit.json",
     false},
    {"--verify-memory-panel", VerificationMode::kMemoryPanel, false, false, 0, "di4",
     "player-memory-panel.json", false},
    {"--verify-reordered-clue", VerificationMode::kReorderedClue, false, false, 0, "vi4v",
     "player-reordered-clue.json", false},
    {"--verify-simultaneous", VerificationMode::kSimultaneous, false, false, 0, "vi4v",
     "player-simultaneous.json", false},
    {"--verify-answer", VerificationMode::kAnswer, false, false, 0, "vi4v",
     "player-answer-keyboard.json", false},
    {"--verify-english-waits", VerificationMode::kEnglishWaits, true, false, 0, "vi4v",
     "player-english-waits.json", false},
    {"--verify-incoming-slide", VerificationMode::kIncomingSlide, false, false, 0, "vi4v",
     "player-incoming-slide.json", false},
    {"--verify-zoom", VerificationMode::kZoom, false, false, 0, "vi4v", "player-zoom.json", false},
    {"--verify-shake", VerificationMode::kShake, false, false, 0, "vi4v", "player-shake.json",
     false},
    {"--verify-feedback", VerificationMode::kFeedback, false, false, 0, "vi4v",
     "player-feedback.json", false},
    {"--verify-eight-options", VerificationMode::kEightOptions, false, false, 0, "vi4v",
     "player-eight-options.json", false},
    {"--verify-ending-eight", VerificationMode::kEndingEight, false, false, 0, "vi4v",
     "player-ending-eight.json", false},
    {"--verify-alternate-ending", VerificationMode::kAlternateEnding, false, false, 0, "vi4v",
     "player-alternate-ending.json", false},
    {"--verify-interval", VerificationMode::kInterval, false, true, 0, "vi4v",
     "player-interval.json", false},
    {"--verify-controls", VerificationMode::kControls, false, true, 0, "vi4v",
     "player-controls.json", false},
    {"--verify-autosave-ten", VerificationMode::kAutosaveTen, false, true, 0, "di2",
     "player-autosave-ten.json", false},
    {"--verify-autosave-retry", VerificationMode::kAutosaveRetry, false, false, 0, "vi4v",
     "player-autosave-retry.json", false},
    {"--verify-brightness", VerificationMode::kBrightness, false, false, 0, "vi4v",
     "player-brightness.json", false},
    {"--verify-chapter-card-retry", VerificationMode::kChapterCardRetry, false, false, 0, "vi4v",
     "player-chapter-card-retry.json", false},
    {"--verify-new-note", VerificationMode::kNewNote, false, false, 0, "vi4v",
     "player-new-note.json", false},
    {"--verify-system-card", VerificationMode::kSystemCard, false, true, 0, "vi4v",
     "player-system-card.json", false},
    {"--verify-system-card-write", VerificationMode::kSystemCardWrite, false, true, 0, "vi4v",
     "player-system-card-write.json", false},
    {"--verify-system-card-bound", VerificationMode::kSystemCardBound, false, true, 0, "vi4v",
     "player-system-card-bound.json", false},
    {"--verify-wind", VerificationMode::kWind, false, false, 0, "vi4v", "player-wind.json", false},
    {"--verify-system-card-auto", VerificationMode::kSystemCardAuto, false, true, 0, "di2",
     "player-system-card-auto.json", false},
    {"--verify-wipes", VerificationMode::kWipes, false, false, 0, "vi4v", "player-wipes.json",
     false},
    {"--verify-letter-blur", VerificationMode::kLetterBlur, false, false, 0, "vi4v",
     "player-letter-blur.json", false},
    {"--verify-mesh", VerificationMode::kMesh, false, false, 0, "vi4v", "player-mesh.json", false},
};

// Guards the count only. Two mode rows swapped by mistake would still compile and give each mode
// the other's story and report.
static_assert(std::size(kRows) == 49);

// Option names and extensions are ASCII: compared unit by unit with the native text, so no
// argument is ever converted. any_case: an upper-case ASCII letter of the text matches its
// lower-case one in ascii.
bool native_equals(const fs::path::string_type& text, std::string_view ascii, bool any_case) {
  // The sizes are compared first because std::equal takes no end for the second range and would
  // otherwise read past ascii.
  return text.size() == ascii.size() &&
         std::equal(text.begin(), text.end(), ascii.begin(), [any_case](auto unit, char expected) {
           // Only the argument's side is folded, so ascii must already be lower-case: 'I' (73)
           // becomes 105 and matches 'i'.
           if (any_case && unit >= 'A' && unit <= 'Z') unit += 'a' - 'A';
           return unit == static_cast<unsigned char>(expected);
         });
}

bool is_option_like(const fs::path& argument) {
  const fs::path::string_type& text = argument.native();
  // A bare "--" counts too, while "-x" does not and goes on to be taken as a path.
  return text.size() >= 2 && text[0] == '-' && text[1] == '-';
}

bool is_image_argument(const fs::path& argument) {
  // extension() gives only the part from the last dot, so "disc.v2.ISO" matches. A file named just
  // ".iso" has no extension and does not.
  return native_equals(argument.extension().native(), ".iso", true);
}

const LaunchOptionRow* option_row(const fs::path& argument) {
  for (const LaunchOptionRow& row : kRows) {
    if (native_equals(argument.native(), row.name, false)) return &row;
  }
  return nullptr;
}

const LaunchOptionRow& mode_row(VerificationMode mode) {
  // The mode rows follow the five flag rows in mode order.
  const auto number = static_cast<std::uint32_t>(mode);
  // Zero is kWindow, which has no row, so callers must branch on it before they come here.
  if (number == 0 || number > 44) throw std::out_of_range("Invalid verification mode");
  // Mode 1 is at index 5, just after the five flag rows at 0 to 4, and mode 44 is at index 48, the
  // last row.
  return kRows[4 + number];
}

// Rows add up over the arguments and nothing is switched back. "--verify-en" followed by
// "--verify-name" runs kName in English, and of two mode rows the later one sets the mode.
void apply(const LaunchOptionRow& row, LaunchOptions& options) {
  options.verifying = true;
  if (row.mode) options.mode = *row.mode;
  if (row.english) options.run_language = kLanguageEnglish;
  if (row.menu) options.menu_flag = true;
  if (row.prefs_mode != 0) options.prefs_mode = row.prefs_mode;
}

// An argument as a message names it: whole up to 200 characters, else its first 200 characters
// and its length, so that a box never fills the screen with one argument.
std::string shown_argument(const fs::path& argument) {
  constexpr std::size_t kShownCharacters = 200;
  const std::string text = path_to_utf8(argument);
  std::size_t characters = 0;
  std::size_t cut = text.size();
  for (std::size_t index = 0; index < text.size(); ++index) {
    // UTF-8 continuation bytes (binary 10xxxxxx) are skipped, so characters counts code points and
    // a cut never falls inside one.
    if ((static_cast<unsigned char>(text[index]) & 0xC0) == 0x80) continue;
    // Reached at the lead byte of character 201, so cut keeps exactly 200. The loop runs on
    // because the message needs the full count.
    if (characters == kShownCharacters) cut = index;
    ++characters;
  }
  if (characters <= kShownCharacters) return text;
  return text.substr(0, cut) + "\u2026 (" + std::to_string(characters) + " characters)";
}

// The order of the tests is the precedence: prefs mode, then menu flag, then language.
// "--verify-menu" together with "--verify-en" gives player-menu-window.json.
std::string window_report_name(const LaunchOptions& options) {
  if (options.prefs_mode == 1) return "player-window-prefs-write.json";
  if (options.prefs_mode == 2) return "player-window-prefs-read.json";
  if (options.menu_flag) return "player-menu-window.json";
  if (options.run_language == kLanguageEnglish) return "player-window-en.json";
  return "player-window.json";
}

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const LaunchOptionRow> launch_option_rows() { return kRows; }

CommandLine parse_command_line(std::span<const fs::path> arguments) {
  CommandLine command_line;
  for (const fs::path& argument : arguments) {
    // The order of the tests decides what an argument is. Options come before paths, so
    // "--old.iso" is an unknown option and not an image.
    if (const LaunchOptionRow* row = option_row(argument)) {
      apply(*row, command_line.options);
    } else if (is_option_like(argument)) {
      if (command_line.unknown_option.empty()) command_line.unknown_option = argument;
    } else if (is_image_argument(argument)) {
      command_line.image = argument;
    } else {
      // An empty argument also ends up here, so root_given, not an empty root, tells whether one
      // was given.
      command_line.options.root = argument;
      command_line.root_given = true;
    }
  }
  return command_line;
}

void refuse_unknown_option(const CommandLine& command_line) {
  if (command_line.unknown_option.empty()) return;
  throw std::runtime_error("Unknown player option: " + shown_argument(command_line.unknown_option));
}

void check_player_root(const fs::path& root) {
  std::error_code error;
  // The error_code form reports a failure instead of throwing, which leaves the choice of message
  // to the tests below. Links are followed, so a link to a folder passes.
  const fs::file_status status = fs::status(root, error);
  if (fs::is_directory(status)) return;
  // Must come before the last throw, which would otherwise report an overlong path as not found.
  if (error == std::errc::filename_too_long)
    throw std::runtime_error("Player root folder path is too long: " + shown_argument(root));
  if (fs::exists(status))
    throw std::runtime_error("Player root folder is a file, not a folder: " + shown_argument(root) +
                             " (a disc image must end in \".iso\")");
  throw std::runtime_error("Player root folder was not found: " + shown_argument(root));
}

std::uint32_t start_language(const LaunchOptions& options, const data::TextTables& tables) {
  // Returns before the tables are asked, so English stays even without story text, while the
  // default Chinese falls back to Japanese.
  if (options.run_language == kLanguageEnglish) return kLanguageEnglish;
  return tables.holds_story_text() ? options.run_language : kLanguageJapanese;
}

fs::path root_of_executable(const fs::path& executable) {
  // The first step drops the file name, the next three drop player, pc-core and local:
  // root/local/pc-core/player/a.exe gives root.
  return executable.parent_path().parent_path().parent_path().parent_path();
}

std::string_view story_program(VerificationMode mode) {
  // Answered here because mode_row raises for kWindow.
  if (mode == VerificationMode::kWindow) return "vi4v";
  return mode_row(mode).story;
}

std::string verification_report_name(const LaunchOptions& options, std::string_view story) {
  if (options.mode == VerificationMode::kWindow) return window_report_name(options);
  const LaunchOptionRow& row = mode_row(options.mode);
  std::string name(row.report);
  // For such a row, report is only a prefix: "player-chapters-" with story "di2" becomes
  // "player-chapters-di2.json". Other rows ignore story.
  if (row.report_names_story) name.append(story).append(".json");
  return name;
}

fs::path verification_report_folder(const fs::path& root) {
  return root / "analysis" / "native-core";
}

fs::path verification_report_path(const LaunchOptions& options, std::string_view story) {
  // With an empty options.root the result is a relative path, so the root has to be settled first.
  return verification_report_folder(options.root) / verification_report_name(options, story);
}

}  // namespace hq7
