#pragma once

// What the poem run checks, over plain values: the poem's chapter entry and its cursors, the seven
// cut glyphs with the clause of the translation each one starts, the frame step that refuses a
// clause shown before its cut, the clause boundary of each cut, the end of the first phase, and
// the report's exact text. The hidden wait's ticks, the fade wait's cursor and the first phase's
// result are the text-wait rules' (kPoemHiddenTicks, kPoemFadeCursor, check_poem_hidden_wait).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "data/story_text_tables.h"
#include "verify/text_wait_rules.h"

namespace hq7 {

inline constexpr char kPoemEntryMessage[] = "Original chapter entry did not resolve to my03_0010";
inline constexpr char kPoemEntryFailureMessage[] = "Poem entry at ";
inline constexpr char kPoemJapanesePaintMessage[] = "Japanese text was painted in Chinese mode";
inline constexpr char kPoemHiddenTextMessage[] =
    "Translated text visible inside original hidden wait";
inline constexpr char kPoemHiddenEnglishMessage[] = "English text appeared inside the hidden wait";
inline constexpr char kPoemHiddenSwitchMessage[] =
    "Switch at the hidden wait advanced audio or the script";
inline constexpr char kPoemEarlyClauseMessage[] =
    "A translated clause appeared before its source cut";
inline constexpr char kPoemMissingCutMessage[] = "Missing last source event for a poem cut";
inline constexpr char kPoemBoundaryMessage[] =
    "Poem target did not advance at the original clause boundary";
inline constexpr char kPoemEnglishSwitchMessage[] = "English switch changed the committed session";
inline constexpr char kPoemJapaneseSwitchMessage[] = "Japanese switch failed";
inline constexpr char kPoemSwitchBackMessage[] = "Switch-back changed text, sound or original wait";
inline constexpr char kPoemDivergedMessage[] =
    "Audio or story cursor diverged after the locale switch";
inline constexpr char kPoemSilentMessage[] = "Poem continuation only compared silent audio";
inline constexpr char kPoemReportMessage[] = "Could not write poem verification";
inline constexpr char kPoemCheckpointReadMessage[] = "Could not read diagnostic checkpoint";

// The chapter entry my03_0010 (script block 0), the cursor it resolves to, and the cursors of the
// entry's hidden wait and of the fade wait after it.
inline constexpr char kPoemEntryLabel[] = "my03_0010";
inline constexpr std::uint32_t kPoemEntryBlock = 0;
inline constexpr std::uint32_t kPoemEntryOffset = 0xA31B;
inline constexpr std::uint32_t kPoemEntryCursor = 0xA325;
inline constexpr std::uint32_t kPoemHiddenCursor = 0xAACD;
// The translated text of the entry, keyed by its text record (di4, file 0, offset 0xA4E7).
inline constexpr char kPoemTextKey[] = "di4:00:0000a4e7";
inline constexpr std::uint32_t kPoemTextStart = 0xA4E7;
inline constexpr std::uint32_t kPoemFirstPhaseFrames = 1000;
inline constexpr std::uint32_t kPoemContinuationFrames = 8;
// A notice of the window is faded in past this opacity (of 255).
inline constexpr std::uint32_t kPoemFadeThreshold = 159;
// The bytes of the English translation's first word.
inline constexpr std::size_t kPoemEnglishWordBytes = 9;
inline constexpr char kPoemCaptureName[] = "di4-poem-wait-zh.png";
inline constexpr char kPoemFixtureName[] = "poem-observation.hq7save";

// A cut glyph: the script offset of its source, and the bytes of its clause's opening the run
// looks for.
struct PoemCut {
  std::uint32_t source_offset;
  std::size_t prefix_bytes;
};
inline constexpr std::array<PoemCut, 7> kPoemCuts = {{{0xA5C1, 12},
                                                      {0xA67F, 12},
                                                      {0xA74D, 9},
                                                      {0xA8D9, 9},
                                                      {0xA981, 12},
                                                      {0xAA21, 15},
                                                      {0xAAC1, 15}}};

// The cut's glyph has this source address in guest memory.
constexpr std::uint32_t poem_cut_address(std::uint32_t image_base, const PoemCut& cut) {
  return image_base + 1 + cut.source_offset;
}
// The cut checks run only while the cursor lies in the poem's text (inclusive).
constexpr bool poem_cut_window(std::uint32_t cursor) {
  return cursor >= kPoemTextStart && cursor <= kPoemHiddenCursor;
}

// The clause prefixes of the seven cuts, from the clauses of the entry's Chinese translation that
// start at them (in order): each the first prefix_bytes bytes of its clause. A clause shorter than
// that, or not seven clauses, raises std::invalid_argument.
std::array<std::string, 7> poem_clause_prefixes(std::span<const std::string> clauses);

// What the run takes from the entry's built-in translation: the Chinese clause each cut starts
// (the segment holding the character of the cut's glyph) and the English translation's first
// word (its first kPoemEnglishWordBytes bytes). Tables without the key, with fewer characters
// than a cut needs or an English text shorter than the word raise std::runtime_error
// kPoemMissingTextMessage.
inline constexpr char kPoemMissingTextMessage[] = "Missing built-in translation of the poem";
struct PoemTexts {
  std::array<std::string, 7> clauses;
  std::string english_word;
};
PoemTexts poem_table_texts(const data::StoryTextTables* tables);

// The first phase's cut step over one frame: for each cut not reached yet, while the cursor lies
// in the cut window, one pre-cut check, and a key text holding that cut's prefix raises
// kPoemEarlyClauseMessage. Returns the checks made.
std::uint32_t check_poem_cuts(std::uint32_t cursor, std::string_view key_text,
                              std::span<const bool, 7> reached,
                              const std::array<std::string, 7>& prefixes);

// The first phase ends at the fade wait once the last clause shows and a notice has faded in.
bool poem_first_phase_done(std::uint32_t cursor, std::string_view key_text,
                           std::string_view last_prefix, std::uint32_t highest_opacity);

// At a cut: the text before its glyph (before) is shorter than and a prefix of the text with it
// (after), which is a prefix of the final text; else kPoemBoundaryMessage.
void check_poem_boundary(std::string_view before, std::string_view after, std::string_view final);

struct PoemReport {
  std::uint64_t tick = 0;
  std::uint32_t pre_cut_checks = 0;
  std::uint32_t nonzero_pcm_blocks = 0;
  std::uint64_t nonzero_samples = 0;
  std::string session_digest;
  std::string capture;
};
// One line without blanks between tokens and without a trailing newline.
std::string poem_report(const PoemReport& report);

}  // namespace hq7
