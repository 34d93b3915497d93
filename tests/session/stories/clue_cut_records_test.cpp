// The clue lines the text-wait run's clue cut samples start at, as the synthetic disc's
// verification option places them: a fresh session checked in its default context and reading its
// script from a row's record types the line out a character a frame; its Chinese passes through
// the row's cuts, each after its glyph, and the English of the same frame reads the cut's English
// (the confession's with the heroine's name and the words before it). Damaged so that a cut reads
// with the characters before its glyph, the same frames fail.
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
#include "verify/clue_cut_rules.h"

namespace hq7 {
namespace {

fixtures::SyntheticGameDiscOptions clue_options(bool damaged) {
  fixtures::SyntheticGameDiscOptions options;
  options.verification = true;
  options.clue_cut_reading_early = damaged;
  return options;
}

// What one row's sample saw over its frames: the cuts reached, the English of each cut's frame,
// and the message it stopped with ("" when it completed).
struct ClueRun {
  std::vector<std::string> english;
  std::string outcome;
};

ClueRun run_clue(fixtures::GameSessionHost& host, const ClueCutRow& row,
                 const fixtures::BuiltTextTables& built) {
  const std::string story(key_story(row.key));
  std::unique_ptr<ProjectGame> game = host.build(story);
  game->check_default_context();
  game->probe_record(row.file, row.start);
  GuestRam& ram = game->guest();
  const std::uint32_t script_data =
      ram.load32(game->cold_result().manager + ManagerRecord::kScriptData);
  const std::uint32_t base = ram.load32(script_data + ScriptDataRecord::kImageBase);
  const data::StoryTextTables* tables = built.tables().story(story);
  ClueCutSample sample(row.key, clue_cuts(row, tables));
  // The frame's pieces in a language; the views hold into result.
  StoryTextResult result;
  const auto pieces = [&](std::uint32_t language) {
    result = lookup_story_text(ram, script_data, language, game->presented_glyphs(), story,
                               built.tables());
    std::vector<PieceView> views;
    for (const TranslatedRun& run : result.runs)
      views.push_back({run.key, run.text, run.opacity, run.shown, run.total});
    return views;
  };
  const auto visible = [&](std::uint32_t offset) {
    for (const PresentedGlyph& glyph : game->presented_glyphs()) {
      if (glyph.script_char != base + offset || glyph.node == 0) continue;
      float level;
      const std::uint32_t bits = ram.load32(glyph.node + GlyphRecord::kAlpha);
      std::memcpy(&level, &bits, sizeof(level));
      if (glyph_visible(glyph.node, level)) return true;
    }
    return false;
  };
  ClueRun run;
  try {
    for (std::uint32_t frame = 0; frame < kClueCutFrames && !sample.complete(); ++frame) {
      game->advance(std::nullopt);
      const ClueCut* cut = sample.observe(pieces(kLanguageChinese), visible);
      if (cut == nullptr) continue;
      const std::vector<PieceView> english = pieces(kLanguageEnglish);
      run.english.push_back(piece_reads(english, row.key, cut->english) ? cut->english : "");
      check_clue_live_name(row.key, english);
    }
    sample.finish();
  } catch (const std::runtime_error& error) {
    run.outcome = error.what();
  }
  return run;
}

class ClueCutRecordsTest : public ::testing::Test {
 protected:
  fixtures::GameSessionHost host_{clue_options(false)};
};

TEST_F(ClueCutRecordsTest, EachClueLineShowsItsCutsInBothLanguagesAfterTheirGlyphs) {
  const auto tables = fixtures::opening_page_text_tables(clue_options(false));
  for (const ClueCutRow& row : clue_cut_rows()) {
    SCOPED_TRACE(row.key);
    const std::vector<ClueCut> cuts = clue_cuts(row, tables->tables().story(key_story(row.key)));
    std::vector<std::string> expected;
    for (const ClueCut& cut : cuts) {
      EXPECT_FALSE(cut.chinese.empty());
      expected.push_back(cut.english);
    }
    const ClueRun run = run_clue(host_, row, *tables);
    EXPECT_EQ(run.outcome, "");
    EXPECT_EQ(run.english, expected);
  }
  // The stammered name's line begins as the run expects it.
  const std::vector<ClueCut> stammer = clue_cuts(clue_cut_rows()[0], tables->tables().story("di4"));
  EXPECT_EQ(stammer[0].chinese, "“……");
  EXPECT_EQ(stammer[0].english, "“…");
}

TEST_F(ClueCutRecordsTest, ACutReadBeforeItsGlyphFails) {
  const auto damaged = fixtures::opening_page_text_tables(clue_options(true));
  EXPECT_EQ(run_clue(host_, clue_cut_rows()[1], *damaged).outcome, kCluePrecededMessage);
}

}  // namespace
}  // namespace hq7
