#pragma once

// What the parallel-dialogue and reordered-clue runs check beyond the lane cases and the lane
// decisions: each case's line in Chinese and English, the keys of a case's two lanes, the clue's
// constants and the clue's accept-or-raise step over one frame's text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/story_text_tables.h"
#include "verify/text_wait_rules.h"

namespace hq7 {

// --- Parallel dialogue -------------------------------------------------------------------------

// The one line both lanes of a case speak.
struct LaneLine {
  std::string chinese;
  std::string english;
};
// The line of case n of kLaneCases: the third case's the run states itself ("“……啊。”",
// "“…Ah.”"); the first two speak the translation of their shared line, which the story's text
// tables hold under lane 1's key. None when the tables hold no text under that key.
std::optional<LaneLine> lane_line(std::size_t n, const data::TextTables& tables);
// Lane 1's y, which the positioning instruction before each line sets.
inline constexpr std::int32_t kLaneOneY = 32;
inline constexpr std::uint32_t kLanePositioningBytes = 5;
inline constexpr std::uint32_t kLaneFrames = 800;
inline constexpr char kLaneJapaneseMessage[] = "Japanese text flashed in parallel dialogue";
inline constexpr char kLaneIncompleteMessage[] = "Parallel dialogue did not complete";
inline constexpr char kLaneEnglishMessage[] = "Wrong English lines";
inline constexpr char kLaneSwitchMessage[] = "Switching language changed a parallel dialogue";
inline constexpr char kLaneCaptureName[] = "di4-simultaneous-voices.png";
// The key of a lane's piece: the case key, "/voice-" and the lane number (1 or 2).
std::string lane_key(const LaneCase& lane_case, std::uint32_t lane);
// The report of the verified run, one line: fixed text but for the capture's path.
std::string simultaneous_report(std::string_view capture);

// --- Reordered clue ----------------------------------------------------------------------------

struct ReorderedClue {
  std::uint32_t block;
  std::uint32_t record;
  const char* key;
  // The source offset of the first game glyph of the clause after the wait.
  std::uint32_t boundary;
  const char* first_chinese;
  const char* first_english;
  const char* complete_chinese;
  const char* culprit;
};
inline constexpr ReorderedClue kReorderedClue = {21,
                                                 0x119E36,
                                                 "vi4v:15:00119e36",
                                                 0x119E8A,
                                                 "知道有密道，",
                                                 "They knew about the secret passage. ",
                                                 "凶手知道秘密通道的存在，应该很了解这座馆的结构。",
                                                 "凶手"};
inline constexpr std::uint32_t kClueFrames = 360;
inline constexpr char kClueJapaneseMessage[] = "Japanese paint in localized clue";
inline constexpr char kClueNamedEarlyMessage[] = "The culprit was named before its source clause";
inline constexpr char kClueEnglishMessage[] = "English wait reading differs";
inline constexpr char kClueSwitchMessage[] = "Language switch disturbed the original wait";
inline constexpr char kClueMissedWaitMessage[] = "Missed the original wait between clauses";
inline constexpr char kClueIncompleteMessage[] = "Reordered source clue did not complete";

// One frame of the clue. Raises kClueNamedEarlyMessage when the text holds the culprit word while
// the boundary glyph is not visible, and kClueMissedWaitMessage when the complete reading shows
// (with the boundary visible) before the switch test was done.
struct ClueStep {
  // The text is the first reading and the switch test has not been done.
  bool switch_due = false;
  // The complete reading with the boundary visible.
  bool complete = false;
};
ClueStep clue_step(std::string_view text, bool boundary_visible, bool switched);
// The report of the verified clue, one line: the completed text, the frames run and the paints of
// the game's own glyphs.
std::string reordered_clue_report(std::string_view complete, std::uint32_t ticks,
                                  std::uint32_t japanese_paints);

}  // namespace hq7
