// The poem run's rules over plain values: the clause prefixes taken from the translation, a clause
// refused one frame before its cut and accepted once the cut is reached, no cut checks outside the
// poem's text, the first phase's end, the clause boundary at a cut, and the report's exact text.
#include "verify/poem_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"

namespace hq7 {
namespace {

using fixtures::message_of;

// Seven clauses of three-byte characters, each longer than its prefix.
std::vector<std::string> clauses() {
  const char* const characters[] = {"春", "夏", "秋", "冬", "雨", "雪", "（"};
  std::vector<std::string> texts;
  for (const char* character : characters) {
    std::string clause;
    for (int n = 0; n < 6; ++n) clause += character;
    texts.push_back(clause);
  }
  return texts;
}

TEST(PoemRules, EachCutsPrefixIsTheOpeningOfItsClause) {
  const std::array<std::string, 7> prefixes = poem_clause_prefixes(clauses());
  EXPECT_EQ(prefixes[0], "春春春春");
  EXPECT_EQ(prefixes[2], "秋秋秋");
  EXPECT_EQ(prefixes[6], "（（（（（");
  std::vector<std::string> short_clause = clauses();
  short_clause[5] = "雪雪雪雪";  // 12 bytes of the 15 the sixth cut needs
  EXPECT_THROW(poem_clause_prefixes(short_clause), std::invalid_argument);
  EXPECT_THROW(poem_clause_prefixes(std::vector<std::string>(6, "春春春春春")),
               std::invalid_argument);
}

TEST(PoemRules, AClauseShownBeforeItsCutFailsAndAfterItPasses) {
  const std::array<std::string, 7> prefixes = poem_clause_prefixes(clauses());
  std::array<bool, 7> reached{};
  const std::string first = clauses()[0];
  // One frame before the first cut's glyph fades in: all seven unreached, the first clause shows.
  EXPECT_EQ(message_of([&] { check_poem_cuts(0xA5C1, first, reached, prefixes); }),
            kPoemEarlyClauseMessage);
  // Text of no clause yet: seven checks.
  EXPECT_EQ(check_poem_cuts(0xA5C1, "", reached, prefixes), 7u);
  // The cut reached: its clause passes, the six others are still checked.
  reached[0] = true;
  EXPECT_EQ(check_poem_cuts(0xA5C2, first, reached, prefixes), 6u);
  EXPECT_EQ(message_of([&] { check_poem_cuts(0xA5C2, first + clauses()[1], reached, prefixes); }),
            kPoemEarlyClauseMessage);
}

TEST(PoemRules, CutsAreCheckedOnlyInsideThePoemsText) {
  const std::array<std::string, 7> prefixes = poem_clause_prefixes(clauses());
  const std::array<bool, 7> reached{};
  const std::string all = clauses()[0] + clauses()[6];
  EXPECT_EQ(check_poem_cuts(0xA4E6, all, reached, prefixes), 0u);
  EXPECT_EQ(check_poem_cuts(0xAACE, all, reached, prefixes), 0u);  // during the fade
  EXPECT_EQ(message_of([&] { check_poem_cuts(0xAACD, all, reached, prefixes); }),
            kPoemEarlyClauseMessage);
  EXPECT_EQ(message_of([&] { check_poem_cuts(0xA4E7, all, reached, prefixes); }),
            kPoemEarlyClauseMessage);
}

TEST(PoemRules, TheFirstPhaseEndsAtTheFadeWaitWithTheLastClauseFadedIn) {
  const std::string last = "（（（（（";
  EXPECT_TRUE(poem_first_phase_done(0xAACE, "春" + last + "。", last, 160));
  EXPECT_FALSE(poem_first_phase_done(0xAACE, "春" + last, last, 159));
  EXPECT_FALSE(poem_first_phase_done(0xAACD, last, last, 255));
  EXPECT_FALSE(poem_first_phase_done(0xAACE, "春春", last, 255));
}

TEST(PoemRules, TheTextGrowsExactlyAtTheCutGlyph) {
  EXPECT_EQ(message_of([] { check_poem_boundary("春", "春夏", "春夏秋"); }), "");
  EXPECT_EQ(message_of([] { check_poem_boundary("春夏", "春夏", "春夏秋"); }),
            kPoemBoundaryMessage);  // no growth at the glyph
  EXPECT_EQ(message_of([] { check_poem_boundary("春", "夏夏", "夏夏秋"); }),
            kPoemBoundaryMessage);  // not a continuation
  EXPECT_EQ(message_of([] { check_poem_boundary("春", "春夏", "春秋"); }),
            kPoemBoundaryMessage);  // not the final text's beginning
}

// The entry's translation as the tables hold it: a character before the first cut, then one at
// each cut's glyph, a segment ending before each cut and one for each clause.
TEST(PoemRules, TheClausesAndTheEnglishWordComeFromTheEntrysTranslation) {
  const std::vector<std::string> texts = clauses();
  std::vector<data::TextAnchor> anchors = {{kPoemTextStart + 1, 0, 0, 0, 0}};
  std::vector<data::TextSegment> segments = {{1, "序", "Prologue"}};
  for (std::uint32_t k = 0; k < kPoemCuts.size(); ++k) {
    anchors.push_back({kPoemCuts[k].source_offset + 1, 0, 0, k + 1, 0});
    segments.push_back({k + 2, texts[k], " line"});
  }
  std::vector<data::TextEntry> entries(1);
  entries[0].key = kPoemTextKey;
  entries[0].chinese = "序";
  entries[0].english = "Lanterns, and then the poem.";
  entries[0].segment_count = static_cast<std::uint32_t>(segments.size());
  data::StoryTextTables tables;
  tables.story = "di4";
  tables.entries = entries;
  tables.anchors = anchors;
  tables.segments = segments;
  const PoemTexts found = poem_table_texts(&tables);
  EXPECT_EQ(found.english_word, "Lanterns,");
  for (std::size_t k = 0; k < kPoemCuts.size(); ++k) EXPECT_EQ(found.clauses[k], texts[k]);

  entries[0].english = "Lanterns";  // shorter than the word
  EXPECT_EQ(message_of([&] { poem_table_texts(&tables); }), kPoemMissingTextMessage);
  entries[0].english = "Lanterns, and then the poem.";
  segments.pop_back();  // the last cut starts no clause
  tables.segments = segments;
  entries[0].segment_count = static_cast<std::uint32_t>(segments.size());
  EXPECT_EQ(message_of([&] { poem_table_texts(&tables); }), kPoemMissingTextMessage);
  entries[0].key = "di4:00:0000a4e8";
  EXPECT_EQ(message_of([&] { poem_table_texts(&tables); }), kPoemMissingTextMessage);
  EXPECT_EQ(message_of([] { poem_table_texts(nullptr); }), kPoemMissingTextMessage);
}

TEST(PoemRules, TheReportIsOneLineInItsOrder) {
  PoemReport report;
  report.tick = 412;
  report.pre_cut_checks = 1203;
  report.nonzero_pcm_blocks = 377;
  report.nonzero_samples = 12790;
  report.session_digest = std::string(64, 'a');
  report.capture = "local/pc-core/player/qa-captures/di4-poem-wait-zh.png";
  EXPECT_EQ(poem_report(report),
            "{\"status\":\"verified-poem-wait\",\"entry\":\"my03_0010\",\"group\":\"di4:00:"
            "0000a4e7\",\"hidden_wait_cursor\":\"0xaacd\",\"hidden_ticks\":160,\"fade_wait_"
            "cursor\":\"0xaace\",\"tick\":412,\"verified_cuts\":7,\"pre_cut_checks\":1203,"
            "\"nonzero_pcm_blocks_on_path\":377,\"equal_pcm_samples_after_switch\":12800,"
            "\"nonzero_samples\":12790,\"original_paints_before_japanese_selection\":0,"
            "\"session_digest_all_locales\":\"" +
                std::string(64, 'a') +
                "\",\"capture\":\"local/pc-core/player/qa-captures/di4-poem-wait-zh.png\"}");
}

}  // namespace
}  // namespace hq7
