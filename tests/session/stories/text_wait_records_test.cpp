// The text records the text-wait run samples, as the synthetic disc's verification option places
// them: a fresh session that reads its script from a row's record types the line out a character
// a frame, and the line's translations, looked up in the disc's tables, pass each group's check:
// a direct English row's first reading until the wait's glyph has shown and the complete reading
// after it; a reviewed row's readings in order in both languages; the chant one syllable after
// another; the stammer, then the explained pun. Damaged to reveal the whole line before the wait,
// the same frames fail the direct sample's check.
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

// A fresh game of story reading its script from the record at offset of block.
class RecordGame {
 public:
  RecordGame(fixtures::GameSessionHost& host, std::string_view story, std::uint32_t block,
             std::uint32_t offset, const fixtures::BuiltTextTables& tables)
      : story_(story), tables_(tables), game_(host.build(story)) {
    game_->probe_record(block, offset);
    script_data_ = ram().load32(game_->cold_result().manager + ManagerRecord::kScriptData);
    base_ = ram().load32(script_data_ + ScriptDataRecord::kImageBase);
  }

  GuestRam& ram() { return game_->guest(); }
  void frame() { game_->advance(std::nullopt); }
  bool visible(std::uint32_t offset) {
    for (const PresentedGlyph& glyph : game_->presented_glyphs()) {
      if (glyph.script_char != base_ + offset || glyph.node == 0) continue;
      const std::uint32_t bits = ram().load32(glyph.node + GlyphRecord::kAlpha);
      float level;
      std::memcpy(&level, &bits, sizeof(level));
      if (glyph_visible(glyph.node, level)) return true;
    }
    return false;
  }
  // The frame's pieces in the language; the views hold into the last result.
  const std::vector<PieceView>& pieces(std::uint32_t language) {
    text_ = lookup_story_text(ram(), script_data_, language, game_->presented_glyphs(), story_,
                              tables_.tables());
    views_.clear();
    for (const TranslatedRun& run : text_.runs)
      views_.push_back({run.key, run.text, run.opacity, run.shown, run.total, run.shift_jis != 0});
    return views_;
  }
  std::string text(std::uint32_t language, std::string_view key) {
    const PieceView* piece = find_piece(pieces(language), key);
    return piece != nullptr ? std::string(piece->text) : std::string();
  }

 private:
  std::string story_;
  const fixtures::BuiltTextTables& tables_;
  std::unique_ptr<ProjectGame> game_;
  std::uint32_t script_data_ = 0;
  std::uint32_t base_ = 0;
  StoryTextResult text_;
  std::vector<PieceView> views_;
};

class TextWaitRecordsTest : public ::testing::Test {
 protected:
  // Runs a direct English row's sample over the session's frames; the message it fails with, or
  // "complete".
  std::string run_direct(const TextRecordRow& row, const fixtures::BuiltTextTables& tables) {
    RecordGame game(host_, row.story, row.file, row.start, tables);
    const DirectReadings readings = direct_english_readings(row, &tables.story(row.story));
    EnglishWaitSample sample(text_record_key(row.story, row.file, row.start), readings.first,
                             readings.complete);
    try {
      for (std::uint32_t frame = 0; frame < kDirectEnglishFrames; ++frame) {
        game.frame();
        const bool visible = game.visible(row.wait);
        if (sample.observe(game.pieces(kLanguageEnglish), visible)) return "complete";
      }
      sample.finish();
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "no verdict";
  }

  fixtures::GameSessionHost host_{verification_options(false)};
  std::unique_ptr<fixtures::BuiltTextTables> tables_ =
      fixtures::opening_page_text_tables(verification_options(false));
};

TEST_F(TextWaitRecordsTest, EachDirectEnglishLineShowsItsReadingsAtTheGamesWait) {
  for (const TextRecordRow& row : kDirectEnglishRows) {
    const DirectReadings readings = direct_english_readings(row, &tables_->story(row.story));
    EXPECT_FALSE(readings.first.empty()) << row.start;
    EXPECT_NE(readings.first, readings.complete) << row.start;
    EXPECT_EQ(run_direct(row, *tables_), "complete") << row.story << " " << row.start;
  }
  // The rows the run holds itself read as it holds them.
  EXPECT_EQ(direct_english_readings(kDirectEnglishRows[2], &tables_->story("di2")).first, "“But…");
}

// Each reviewed row, typed out in Chinese, shows its early, middle and full readings in order,
// each after its glyph, and at each the English of the same frame is the row's English reading.
TEST_F(TextWaitRecordsTest, EachReviewedLineShowsItsReadingsInBothLanguagesAtItsWaits) {
  for (const ReviewedRow& row : kReviewedRows) {
    SCOPED_TRACE(row.key);
    const std::string story(key_story(row.key));
    const ReviewedTexts texts = reviewed_texts(row, &tables_->story(story));
    ASSERT_FALSE(texts.chinese.early.empty());
    RecordGame game(host_, story, row.file, row.start, *tables_);
    ReviewedWaitSample sample(texts.chinese);
    std::vector<ReviewedStep> steps;
    for (std::uint32_t frame = 0; frame < kReviewedFrames && !sample.complete(); ++frame) {
      game.frame();
      const ReviewedStep step =
          sample.observe(game.text(kLanguageChinese, row.key), row,
                         [&](std::uint32_t offset) { return game.visible(offset); });
      if (step == ReviewedStep::kNone) continue;
      steps.push_back(step);
      EXPECT_EQ(game.text(kLanguageEnglish, row.key),
                step == ReviewedStep::kEarly    ? texts.english.early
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
  for (const ChantRow& row : kChantRows) {
    SCOPED_TRACE(row.start);
    RecordGame game(host_, "vi4v", row.file, row.start, *tables_);
    ChantSample sample(text_record_key("vi4v", row.file, row.start), chant_steps(row));
    for (std::uint32_t frame = 0; frame < kChantFrames && sample.syllables() < 9; ++frame) {
      game.frame();
      sample.observe(game.pieces(kLanguageEnglish), [&](std::uint32_t syllable) {
        return game.visible(row.start + kChantSyllableOffsets.at(syllable - 1));
      });
    }
    EXPECT_NO_THROW(sample.finish());
  }
}

// Each wordplay row shows the stammer's first sound, then the explained line after the pun's
// glyph, which reads the Chinese explanation at the same frame.
TEST_F(TextWaitRecordsTest, EachWordplayExplainsItsPunAfterTheStammer) {
  for (const WordplayRow& row : kWordplayRows) {
    SCOPED_TRACE(row.wordplay_key);
    RecordGame game(host_, "vi4v", row.file, row.start, *tables_);
    WordplaySample sample(row);
    bool done = false;
    for (std::uint32_t frame = 0; frame < kWordplayFrames && !done; ++frame) {
      game.frame();
      done = sample.observe(game.pieces(kLanguageEnglish), game.visible(row.explanation));
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(game.text(kLanguageChinese, row.wordplay_key), row.chinese);
  }
}

// The game inserts each live name from its name buffer: the heroine's English name shows its first
// half with her Kanji name's first glyph (the Chinese of the same frame holds that character
// alone), then whole; the hero's one-character name shows whole at once; switched to Chinese, each
// reads the game's own Kanji name.
TEST_F(TextWaitRecordsTest, EachLiveNameRevealsAsTheGameInsertsIt) {
  for (const LiveNameRow& row : kLiveNameRows) {
    SCOPED_TRACE(row.offset);
    RecordGame game(host_, "di2", 0, row.offset, *tables_);
    const std::string kanji = row.heroine ? "\x82\xA2\x82\xA4" : "\x82\xA0";
    LiveNameSample sample(row, decode_name(kanji));
    bool complete = false;
    for (std::uint32_t frame = 0; frame < kLiveNameFrames && !complete; ++frame) {
      game.frame();
      complete = sample.observe(game.pieces(kLanguageEnglish),
                                [&] { return game.text(kLanguageChinese, sample.key()); });
    }
    EXPECT_NO_THROW(sample.finish());
    EXPECT_EQ(sample.partial(), row.heroine ? "Le" : "");
    EXPECT_EQ(game.text(kLanguageChinese, sample.key()), kanji);
  }
}

// Each name sentence shows only its early words until the words after the heroine's name are typed;
// then the English order puts the sentence's words before the name and the rest after it.
TEST_F(TextWaitRecordsTest, EachNameSentenceKeepsItsWordsInTheGamesOrderUntilItContinues) {
  for (const NameSentenceRow& row : kNameSentenceRows) {
    SCOPED_TRACE(row.key);
    RecordGame game(host_, key_story(row.key), 0, key_offset(row.key), *tables_);
    NameSentenceSample sample(row);
    bool continued = false;
    for (std::uint32_t frame = 0; frame < kNameSentenceFrames && !continued; ++frame) {
      game.frame();
      continued = sample.observe(game.pieces(kLanguageEnglish));
    }
    ASSERT_TRUE(continued);
    EXPECT_EQ(sample.finish(game.pieces(kLanguageEnglish)),
              std::string(row.prefix) + "Lenn" + row.suffix);
  }
}

// Each name choice composes its English prefix, the heroine's name and its suffix, the prefix only
// beside the name; in Chinese the words before the name are the row's own.
TEST_F(TextWaitRecordsTest, EachNameChoiceComposesPrefixNameAndSuffix) {
  for (const NameChoiceRow& row : kNameChoiceRows) {
    SCOPED_TRACE(row.key);
    RecordGame game(host_, row.story, row.file, row.start, *tables_);
    NameChoiceSample sample(row);
    bool composed = false;
    for (std::uint32_t frame = 0; frame < kNameChoiceFrames && !composed; ++frame) {
      game.frame();
      composed = sample.observe(game.pieces(kLanguageEnglish));
    }
    EXPECT_NO_THROW(sample.finish());
    EXPECT_EQ(game.text(kLanguageChinese, sample.before_key()), row.chinese_before);
    EXPECT_EQ(game.text(kLanguageChinese, sample.name_key()), "\x82\xA2\x82\xA4");
  }
}

TEST_F(TextWaitRecordsTest, ALineRevealedWholeBeforeItsWaitFails) {
  const std::unique_ptr<fixtures::BuiltTextTables> damaged =
      fixtures::opening_page_text_tables(verification_options(true));
  EXPECT_EQ(run_direct(kDirectEnglishRows[0], *damaged), kEnglishRevealedEarlyMessage);
}

}  // namespace
}  // namespace hq7
