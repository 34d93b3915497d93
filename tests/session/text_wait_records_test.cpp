// The text records the text-wait run samples, as the synthetic disc's verification option places
// them: a fresh session that reads its script from a direct English row's record types the line
// out a character a frame, and its English, looked up in the disc's tables, shows the row's first
// reading until the wait's glyph has shown and the complete reading after it; damaged to reveal
// the whole line before the wait, the same frames fail the sample's check.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/game_session_host.h"
#include "fixtures/story_text_table_builder.h"
#include "guest/font_records.h"
#include "guest/manager_record.h"
#include "script/script_data_record.h"
#include "session/project_game.h"
#include "text/languages.h"
#include "text/story_text_lookup.h"
#include "verify/text_wait_rules.h"

namespace hq7 {
namespace {

fixtures::SyntheticGameDiscOptions verification_options(bool damaged) {
  fixtures::SyntheticGameDiscOptions options;
  options.verification = true;
  options.text_wait_revealing_early = damaged;
  return options;
}

class TextWaitRecordsTest : public ::testing::Test {
 protected:
  // Runs a direct English row's sample over the session's frames; the message it fails with, or
  // "complete".
  std::string run_row(const TextRecordRow& row, const fixtures::BuiltTextTables& tables) {
    const std::unique_ptr<ProjectGame> game = host_.build(row.story);
    game->probe_record(row.file, row.start);
    GuestRam& ram = game->guest();
    const std::uint32_t script_data =
        ram.load32(game->cold_result().manager + ManagerRecord::kScriptData);
    const std::uint32_t base = ram.load32(script_data + ScriptDataRecord::kImageBase);
    const DirectReadings readings = direct_english_readings(row, &tables.story(row.story));
    const std::string key = text_record_key(row.story, row.file, row.start);
    EnglishWaitSample sample(key, readings.first, readings.complete);
    try {
      for (std::uint32_t frame = 0; frame < kDirectEnglishFrames; ++frame) {
        game->advance(std::nullopt);
        bool visible = false;
        for (const PresentedGlyph& glyph : game->presented_glyphs()) {
          if (glyph.script_char != base + row.wait || glyph.node == 0) continue;
          const std::uint32_t bits = ram.load32(glyph.node + GlyphRecord::kAlpha);
          float level;
          std::memcpy(&level, &bits, sizeof(level));
          visible = visible || glyph_visible(glyph.node, level);
        }
        const StoryTextResult text =
            lookup_story_text(ram, script_data, kLanguageEnglish, game->presented_glyphs(),
                              row.story, tables.tables());
        std::vector<PieceView> pieces;
        for (const TranslatedRun& run : text.runs)
          pieces.push_back({run.key, run.text, run.opacity, run.shown, run.total});
        if (sample.observe(pieces, visible)) return "complete";
      }
      sample.finish();
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "no verdict";
  }

  fixtures::GameSessionHost host_{verification_options(false)};
};

TEST_F(TextWaitRecordsTest, EachDirectEnglishLineShowsItsReadingsAtTheGamesWait) {
  const std::unique_ptr<fixtures::BuiltTextTables> tables =
      fixtures::opening_page_text_tables(verification_options(false));
  for (const TextRecordRow& row : kDirectEnglishRows) {
    const DirectReadings readings = direct_english_readings(row, &tables->story(row.story));
    EXPECT_FALSE(readings.first.empty()) << row.start;
    EXPECT_NE(readings.first, readings.complete) << row.start;
    EXPECT_EQ(run_row(row, *tables), "complete") << row.story << " " << row.start;
  }
  // The rows the run holds itself read as it holds them.
  EXPECT_EQ(direct_english_readings(kDirectEnglishRows[2], &tables->story("di2")).first, "“But…");
}

// Each reviewed row, typed out in Chinese, shows its early, middle and full readings in order,
// each after its glyph, and at each the English of the same frame is the row's English reading.
TEST_F(TextWaitRecordsTest, EachReviewedLineShowsItsReadingsInBothLanguagesAtItsWaits) {
  const std::unique_ptr<fixtures::BuiltTextTables> tables =
      fixtures::opening_page_text_tables(verification_options(false));
  for (const ReviewedRow& row : kReviewedRows) {
    SCOPED_TRACE(row.key);
    const std::string story(key_story(row.key));
    const ReviewedTexts texts = reviewed_texts(row, &tables->story(story));
    ASSERT_FALSE(texts.chinese.early.empty());
    const std::unique_ptr<ProjectGame> game = host_.build(story);
    game->probe_record(row.file, row.start);
    GuestRam& ram = game->guest();
    const std::uint32_t script_data =
        ram.load32(game->cold_result().manager + ManagerRecord::kScriptData);
    const std::uint32_t base = ram.load32(script_data + ScriptDataRecord::kImageBase);
    const auto text_in = [&](std::uint32_t language) {
      const StoryTextResult text = lookup_story_text(
          ram, script_data, language, game->presented_glyphs(), story, tables->tables());
      for (const TranslatedRun& run : text.runs)
        if (run.key == row.key) return run.text;
      return std::string();
    };
    const auto visible = [&](std::uint32_t offset) {
      for (const PresentedGlyph& glyph : game->presented_glyphs()) {
        if (glyph.script_char != base + offset || glyph.node == 0) continue;
        const std::uint32_t bits = ram.load32(glyph.node + GlyphRecord::kAlpha);
        float level;
        std::memcpy(&level, &bits, sizeof(level));
        if (glyph_visible(glyph.node, level)) return true;
      }
      return false;
    };
    ReviewedWaitSample sample(texts.chinese);
    std::vector<ReviewedStep> steps;
    for (std::uint32_t frame = 0; frame < kReviewedFrames && !sample.complete(); ++frame) {
      game->advance(std::nullopt);
      const ReviewedStep step = sample.observe(text_in(kLanguageChinese), row, visible);
      if (step == ReviewedStep::kNone) continue;
      steps.push_back(step);
      const std::string english = text_in(kLanguageEnglish);
      EXPECT_EQ(english, step == ReviewedStep::kEarly    ? texts.english.early
                         : step == ReviewedStep::kMiddle ? texts.english.middle
                                                         : texts.english.full);
    }
    EXPECT_TRUE(sample.complete());
    EXPECT_EQ(steps.size(), row.middle != 0 ? 3u : 2u);
  }
}

// Each chant row, typed out in English, grows by one step after each syllable's glyph and ends in
// the whole line.
TEST_F(TextWaitRecordsTest, EachChantGrowsBySyllablesAfterTheirGlyphs) {
  const std::unique_ptr<fixtures::BuiltTextTables> tables =
      fixtures::opening_page_text_tables(verification_options(false));
  for (const ChantRow& row : kChantRows) {
    SCOPED_TRACE(row.start);
    const std::unique_ptr<ProjectGame> game = host_.build("vi4v");
    game->probe_record(row.file, row.start);
    GuestRam& ram = game->guest();
    const std::uint32_t script_data =
        ram.load32(game->cold_result().manager + ManagerRecord::kScriptData);
    const std::uint32_t base = ram.load32(script_data + ScriptDataRecord::kImageBase);
    ChantSample sample(text_record_key("vi4v", row.file, row.start), chant_steps(row));
    const auto visible = [&](std::uint32_t syllable) {
      for (const PresentedGlyph& glyph : game->presented_glyphs()) {
        if (glyph.script_char != base + row.start + kChantSyllableOffsets.at(syllable - 1) ||
            glyph.node == 0)
          continue;
        const std::uint32_t bits = ram.load32(glyph.node + GlyphRecord::kAlpha);
        float level;
        std::memcpy(&level, &bits, sizeof(level));
        if (glyph_visible(glyph.node, level)) return true;
      }
      return false;
    };
    for (std::uint32_t frame = 0; frame < kChantFrames && sample.syllables() < 9; ++frame) {
      game->advance(std::nullopt);
      const StoryTextResult text = lookup_story_text(
          ram, script_data, kLanguageEnglish, game->presented_glyphs(), "vi4v", tables->tables());
      std::vector<PieceView> pieces;
      for (const TranslatedRun& run : text.runs)
        pieces.push_back({run.key, run.text, run.opacity, run.shown, run.total});
      sample.observe(pieces, visible);
    }
    EXPECT_NO_THROW(sample.finish());
  }
}

TEST_F(TextWaitRecordsTest, ALineRevealedWholeBeforeItsWaitFails) {
  const std::unique_ptr<fixtures::BuiltTextTables> damaged =
      fixtures::opening_page_text_tables(verification_options(true));
  EXPECT_EQ(run_row(kDirectEnglishRows[0], *damaged), kEnglishRevealedEarlyMessage);
}

}  // namespace
}  // namespace hq7
