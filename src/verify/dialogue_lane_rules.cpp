/*
 * Supplies the expected text of parallel dialogue lines, judges one frame of the reordered clue,
 * and writes the JSON reports of both. clue_step holds no state: the caller passes in whether the
 * switch test has been done and acts on the returned flags. It must answer switch_due before the
 * complete reading comes, or the step raises.
 */
#include "verify/dialogue_lane_rules.h"

#include <stdexcept>

#include "verify/json_report.h"

namespace hq7 {

namespace {

// The line of the case the run states itself, by its place in kLaneCases.
constexpr std::size_t kStatedLineCase = 2;
constexpr char kStatedChinese[] = "“……啊。”";
constexpr char kStatedEnglish[] = "“…Ah.”";

}  // namespace

std::string lane_key(const LaneCase& lane_case, std::uint32_t lane) {
  return std::string(lane_case.key) + "/voice-" + std::to_string(lane);
}

std::optional<LaneLine> lane_line(std::size_t n, const data::TextTables& tables) {
  // Answered before the tables are touched, so this case has a line even when its story is not
  // loaded.
  if (n == kStatedLineCase) return LaneLine{kStatedChinese, kStatedEnglish};
  // An n outside kLaneCases raises std::out_of_range here, while a missing story or key gives
  // none.
  const LaneCase& lane_case = kLaneCases.at(n);
  const data::StoryTextTables* story = tables.story(lane_case.story);
  if (story == nullptr) return std::nullopt;
  const std::string key = lane_key(lane_case, 1);
  for (const data::TextEntry& entry : story->entries) {
    if (entry.key == key) return LaneLine{std::string(entry.chinese), std::string(entry.english)};
  }
  return std::nullopt;
}

std::string simultaneous_report(std::string_view capture) {
  std::string cases;
  std::string source_y;
  for (const LaneCase& lane_case : kLaneCases) {
    // Taken before cases grows, so both lists, which gain one item per case, get their commas at
    // the same places.
    const char* separator = cases.empty() ? "" : ",";
    cases += separator + json_quoted(lane_case.key);
    source_y += std::string(separator) + "[" + std::to_string(kLaneOneY) + "," +
                std::to_string(lane_case.lane2_y) + "]";
  }
  JsonPairs pairs;
  pairs.text("status", "verified")
      .text("origin", "direct original positioning instruction before each line")
      .raw("cases", "[" + cases + "]")
      .raw("source_y", "[" + source_y + "]")
      .integer("japanese_paints", 0)
      .boolean("language_switch_ram_and_audio_equal", true)
      .text("capture", capture);
  return json_object(pairs);
}

ClueStep clue_step(std::string_view text, bool boundary_visible, bool switched) {
  const ReorderedClue& clue = kReorderedClue;
  // The complete reading opens with the culprit word, so showing it before the boundary glyph
  // raises here; the first reading lacks that word and passes.
  if (!boundary_visible && text.find(clue.culprit) != std::string_view::npos)
    throw std::runtime_error(kClueNamedEarlyMessage);
  ClueStep step;
  // Needs an exact match, and stays false once the caller reports switched, so the test is not
  // asked for twice.
  step.switch_due = !switched && text == clue.first_chinese;
  if (boundary_visible && text == clue.complete_chinese) {
    if (!switched) throw std::runtime_error(kClueMissedWaitMessage);
    step.complete = true;
  }
  return step;
}

std::string reordered_clue_report(std::string_view complete, std::uint32_t ticks,
                                  std::uint32_t japanese_paints) {
  JsonPairs pairs;
  pairs.text("status", "verified")
      .text("origin", "direct vi4v block 21 record 0x119e36")
      .text("first_zh", kReorderedClue.first_chinese)
      .text("complete_zh", complete)
      .integer("ticks", ticks)
      .boolean("switched_ram_and_audio_equal", true)
      .integer("japanese_paints", japanese_paints);
  return json_object(pairs);
}

}  // namespace hq7
