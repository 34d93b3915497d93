// The clue's step over one frame's text: the culprit word only once the boundary glyph shows, the
// switch test due once at the first reading, and the complete reading only after it; the lanes'
// keys and the line each case speaks.
#include "verify/dialogue_lane_rules.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <span>

#include "fixtures/guest_machine.h"

namespace hq7 {
namespace {

using fixtures::message_of;

TEST(DialogueLaneRules, TheCulpritIsNamedOnlyOnceTheBoundaryShows) {
  const ReorderedClue& clue = kReorderedClue;
  EXPECT_EQ(message_of([&] { clue_step(clue.complete_chinese, false, true); }),
            kClueNamedEarlyMessage);
  EXPECT_EQ(message_of([&] { clue_step("凶手", false, false); }), kClueNamedEarlyMessage);
  // Shown once the boundary glyph is visible, the word is allowed.
  EXPECT_EQ(message_of([&] { clue_step("凶手知道", true, true); }), "");
  EXPECT_FALSE(clue_step("凶手知道", true, true).complete);
}

TEST(DialogueLaneRules, TheSwitchTestIsDueOnceAtTheFirstReading) {
  const ReorderedClue& clue = kReorderedClue;
  EXPECT_TRUE(clue_step(clue.first_chinese, false, false).switch_due);
  EXPECT_TRUE(clue_step(clue.first_chinese, true, false).switch_due);
  EXPECT_FALSE(clue_step(clue.first_chinese, false, true).switch_due);
  EXPECT_FALSE(clue_step("", false, false).switch_due);
  EXPECT_FALSE(clue_step("知道", false, false).switch_due);
}

TEST(DialogueLaneRules, TheCompleteReadingWithoutTheWaitFails) {
  const ReorderedClue& clue = kReorderedClue;
  EXPECT_EQ(message_of([&] { clue_step(clue.complete_chinese, true, false); }),
            kClueMissedWaitMessage);
  EXPECT_TRUE(clue_step(clue.complete_chinese, true, true).complete);
  EXPECT_EQ(std::string(clue.first_chinese).size(), 18u);
  EXPECT_EQ(std::string(clue.first_english).size(), 36u);
  EXPECT_EQ(std::string(clue.complete_chinese).size(), 72u);
}

TEST(DialogueLaneRules, EachLaneIsKeyedByItsVoice) {
  EXPECT_EQ(lane_key(kLaneCases[0], 1), "di4:00:0001601f/voice-1");
  EXPECT_EQ(lane_key(kLaneCases[2], 2), "vi4v:19:0014def4/voice-2");
}

// A case's line is read from the tables under its first lane's key (the second lane's entry and
// another case's are not it); the third case's is the run's own, whatever the tables hold.
TEST(DialogueLaneRules, ACaseSpeaksTheLineItsTablesHoldUnderLaneOnesKey) {
  const data::TextEntry entries[] = {
      {.key = "di4:00:0001601f/voice-2", .chinese = "“乙”", .english = "“B”"},
      {.key = "di4:00:0001601f/voice-1", .chinese = "“甲”", .english = "“A”"},
      {.key = "di4:01:00060048", .chinese = "“丙”", .english = "“C”"},
  };
  data::StoryTextTables di4;
  di4.story = "di4";
  di4.entries = entries;
  data::TextTables tables;
  tables.stories = std::span<const data::StoryTextTables>(&di4, 1);
  struct Case {
    std::size_t n;
    const data::TextTables* tables;
    std::optional<LaneLine> line;
  };
  const data::TextTables none{};
  const Case cases[] = {
      {0, &tables, LaneLine{"“甲”", "“A”"}},
      {1, &tables, std::nullopt},
      {0, &none, std::nullopt},
      {2, &none, LaneLine{"“……啊。”", "“…Ah.”"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const std::optional<LaneLine> line = lane_line(c.n, *c.tables);
    ASSERT_EQ(line.has_value(), c.line.has_value());
    if (!line) continue;
    EXPECT_EQ(line->chinese, c.line->chinese);
    EXPECT_EQ(line->english, c.line->english);
  }
}

TEST(DialogueLaneRules, ReportsHaveTheirExactText) {
  EXPECT_EQ(simultaneous_report("C:\\root\\di4-simultaneous-voices.png"),
            "{\"status\":\"verified\",\"origin\":\"direct original positioning instruction before "
            "each line\",\"cases\":[\"di4:00:0001601f\",\"di4:01:00060048\",\"vi4v:19:0014def4\"],"
            "\"source_y\":[[32,79],[32,79],[32,71]],\"japanese_paints\":0,"
            "\"language_switch_ram_and_audio_equal\":true,"
            "\"capture\":\"C:\\\\root\\\\di4-simultaneous-voices.png\"}");
  EXPECT_EQ(
      reordered_clue_report(kReorderedClue.complete_chinese, 12, 0),
      "{\"status\":\"verified\",\"origin\":\"direct vi4v block 21 record 0x119e36\","
      "\"first_zh\":\"知道有密道，\",\"complete_zh\":\"凶手知道秘密通道的存在，应该很了解这座馆的"
      "结构。\",\"ticks\":12,\"switched_ram_and_audio_equal\":true,\"japanese_paints\":0}");
}

}  // namespace
}  // namespace hq7
