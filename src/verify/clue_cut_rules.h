#pragma once

// The clue cuts of the text-wait run: lines the game reveals in several steps (a hesitation, a
// stammered name, a confession broken off by the player's name), whose Chinese reading must pass
// through each cut in order, each only once the cut's game glyph shows, and read the cut's English
// at the same moment. The readings the run does not hold come from the story text tables by key.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/story_text_tables.h"
#include "verify/text_wait_rules.h"

namespace hq7 {

inline constexpr char kJapaneseClueMessage[] = "Japanese glyph layer in localized clue";
inline constexpr char kChineseClueMessage[] = "Chinese clue differs at ";
inline constexpr char kCluePrecededMessage[] = "Clue preceded source visibility";
inline constexpr char kEnglishClueMessage[] = "English clue differs at the same original wait";
inline constexpr char kLiveNameMissingMessage[] =
    "Live name missing from the interrupted confession";
inline constexpr char kClueSwitchMessage[] = "Switching a clue changed the original session";
inline constexpr char kMissingClueCutMessage[] = "Missing localized clue cut";
inline constexpr std::uint32_t kClueCutFrames = 600;

// The confession broken off by the player's name: its before-name piece and the name's piece.
inline constexpr char kConfessionKey[] = "di2:01:00069367";
inline constexpr char kConfessionBeforeNameKey[] = "di2:01:00069367:before-name";
inline constexpr char kConfessionBeforeName[] = "From ";
inline constexpr char kConfessionNameKey[] = "di2:player-name:1";
inline constexpr char kConfessionName[] = "Lenn";

// One cut of a row: the glyph that allows it (its source offset) and the two readings there.
struct ClueCut {
  std::uint32_t offset = 0;
  std::string chinese;
  std::string english;
};

// A row's cuts: the readings the run holds itself (rows 2 and 3), else from the story's tables by
// the row's key: the text's segments up to and with the one that ends past each cut's glyph. A key
// the tables lack leaves the readings empty.
std::vector<ClueCut> clue_cuts(const ClueCutRow& row, const data::StoryTextTables* tables);

// The first piece of key with a text (null when none).
const PieceView* find_shown_piece(std::span<const PieceView> pieces, std::string_view key);
// Some piece of key reads text.
bool piece_reads(std::span<const PieceView> pieces, std::string_view key, std::string_view text);
// After a cut of the row of key has switched to English: the confession shows its before-name
// piece and the player's name (other rows need nothing); else kLiveNameMissingMessage.
void check_clue_live_name(std::string_view key, std::span<const PieceView> pieces);

// One clue cut sample over the frames: a changed Chinese text must be the next cut's reading and
// show only while that cut's glyph is visible.
class ClueCutSample {
 public:
  ClueCutSample(std::string key, std::vector<ClueCut> cuts);
  // One checked frame's pieces; visible(offset): the game glyph at the source offset shows. The
  // cut the frame reached (the language switch is checked there), else null.
  const ClueCut* observe(std::span<const PieceView> pieces,
                         const std::function<bool(std::uint32_t)>& visible);
  bool complete() const { return next_ >= cuts_.size(); }
  std::uint32_t cuts() const { return static_cast<std::uint32_t>(cuts_.size()); }
  // After the last frame: every cut must have been seen.
  void finish() const;

 private:
  std::string key_;
  std::vector<ClueCut> cuts_;
  std::string shown_;
  std::size_t next_ = 0;
};

}  // namespace hq7
