// The poem the poem run enters, as the synthetic disc's verification option places it in di4's
// script: a fresh session's direct entry at my03_0010 lands just past the name; the poem's text
// is laid out hidden, waits 160 frames at the hidden-wait cursor with no translation shown, then
// fades in while the script holds at the fade-wait cursor, the entry's cue playing the music; each
// clause of the translation shows with its cut glyph and never before.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "fixtures/game_session_host.h"
#include "fixtures/story_text_table_builder.h"
#include "guest/font_records.h"
#include "guest/manager_record.h"
#include "script/script_data_record.h"
#include "session/project_game.h"
#include "text/languages.h"
#include "text/story_text_lookup.h"
#include "verify/guest_readers.h"
#include "verify/poem_rules.h"

namespace hq7 {
namespace {

fixtures::SyntheticGameDiscOptions poem_options(std::uint32_t hidden_frames = 160) {
  fixtures::SyntheticGameDiscOptions options;
  options.verification = true;
  options.stories = {"di4"};
  options.poem_hidden_frames = hidden_frames;
  return options;
}

class PoemGame {
 public:
  PoemGame(fixtures::GameSessionHost& host, const fixtures::BuiltTextTables& tables)
      : tables_(tables), game_(host.build("di4")) {
    game_->set_audio_enabled(true);
    game_->direct_entry(kPoemEntryBlock, kPoemEntryOffset);
    script_data_ = ram().load32(manager() + ManagerRecord::kScriptData);
    base_ = ram().load32(script_data_ + ScriptDataRecord::kImageBase);
  }
  GuestRam& ram() { return game_->guest(); }
  std::uint32_t manager() { return game_->cold_result().manager; }
  std::uint32_t cursor() {
    return ram().load32(script_data_ + ScriptDataRecord::kReadPointer0) - base_;
  }
  std::uint32_t wait_word() { return ram().load32(manager() + ManagerRecord::kWaitFrames); }
  void frame() { game_->advance(std::nullopt); }
  bool reached(const PoemCut& cut) {
    for (const PresentedGlyph& glyph : game_->presented_glyphs()) {
      if (glyph.script_char != poem_cut_address(base_, cut) || glyph.node == 0) continue;
      const std::uint32_t bits = ram().load32(glyph.node + GlyphRecord::kAlpha);
      float level;
      std::memcpy(&level, &bits, sizeof(level));
      if (glyph_visible(glyph.node, level)) return true;
    }
    return false;
  }
  // The poem's text in the language, and the highest opacity of the frame's texts.
  std::string text(std::uint32_t language = kLanguageChinese) {
    return text_over(game_->presented_glyphs(), language);
  }
  // The poem's Chinese text over the first n glyphs alone.
  std::string text_of(std::size_t n) {
    const std::span<const PresentedGlyph> glyphs = game_->presented_glyphs();
    return text_over(glyphs.first(std::min(n, glyphs.size())), kLanguageChinese);
  }
  std::string text_over(std::span<const PresentedGlyph> glyphs, std::uint32_t language) {
    const StoryTextResult result =
        lookup_story_text(ram(), script_data_, language, glyphs, "di4", tables_.tables());
    opacity_ = 0;
    std::string found;
    for (const TranslatedRun& run : result.runs) {
      opacity_ = std::max(opacity_, run.opacity);
      if (run.key == kPoemTextKey && found.empty()) found = run.text;
    }
    return found;
  }
  std::uint32_t opacity() const { return opacity_; }
  std::uint32_t base() const { return base_; }
  ProjectGame& game() { return *game_; }
  std::span<const PresentedGlyph> glyphs() { return game_->presented_glyphs(); }

 private:
  const fixtures::BuiltTextTables& tables_;
  std::unique_ptr<ProjectGame> game_;
  std::uint32_t script_data_ = 0;
  std::uint32_t base_ = 0;
  std::uint32_t opacity_ = 0;
};

// What the poem run observes over the first phase of one session, by the run's own rules.
struct PoemPhase {
  std::uint32_t hidden_ticks = 0;
  std::uint32_t text_frames = 0;
  std::uint32_t pre_cut_checks = 0;
  std::uint32_t cursor = 0;
  std::string final_text;
};

PoemPhase run_first_phase(PoemGame& game, const std::array<std::string, 7>& prefixes) {
  PoemPhase phase;
  for (std::uint32_t frame = 0; frame < kPoemFirstPhaseFrames; ++frame) {
    game.frame();
    const std::string text = game.text();
    phase.cursor = game.cursor();
    if (phase.cursor == kPoemHiddenCursor && game.wait_word() != 0) {
      EXPECT_EQ(text, "") << frame;
      EXPECT_EQ(game.text(kLanguageEnglish), "") << frame;
      ++phase.hidden_ticks;
    }
    std::array<bool, 7> reached{};
    for (std::size_t k = 0; k < kPoemCuts.size(); ++k) reached[k] = game.reached(kPoemCuts[k]);
    phase.pre_cut_checks += check_poem_cuts(phase.cursor, text, reached, prefixes);
    if (!text.empty()) ++phase.text_frames;
    if (poem_first_phase_done(phase.cursor, text, prefixes[6], game.opacity())) {
      phase.final_text = text;
      break;
    }
  }
  return phase;
}

class PoemRecordsTest : public ::testing::Test {
 protected:
  std::array<std::string, 7> prefixes() {
    return poem_clause_prefixes(poem_table_texts(&tables_->story("di4")).clauses);
  }
  fixtures::GameSessionHost host_{poem_options()};
  std::unique_ptr<fixtures::BuiltTextTables> tables_ =
      fixtures::opening_page_text_tables(poem_options());
};

TEST_F(PoemRecordsTest, ThePoemWaitsHiddenThenFadesInAtTheFadeWait) {
  PoemGame game(host_, *tables_);
  EXPECT_EQ(game.cursor(), kPoemEntryCursor);
  const PoemPhase phase = run_first_phase(game, prefixes());
  EXPECT_EQ(phase.cursor, kPoemFadeCursor);
  EXPECT_EQ(phase.hidden_ticks, kPoemHiddenTicks);
  EXPECT_GT(phase.pre_cut_checks, 0u);
  EXPECT_GT(phase.text_frames, 0u);
  EXPECT_NO_THROW(check_poem_hidden_wait(phase.cursor, phase.hidden_ticks, phase.text_frames,
                                         phase.pre_cut_checks, 1));
  // Each clause joins the text with its cut's glyph: the glyphs before it show less.
  const std::span<const PresentedGlyph> glyphs = game.glyphs();
  for (const PoemCut& cut : kPoemCuts) {
    const auto found = std::find_if(glyphs.begin(), glyphs.end(), [&](const PresentedGlyph& g) {
      return g.script_char == poem_cut_address(game.base(), cut);
    });
    ASSERT_NE(found, glyphs.end()) << cut.source_offset;
    const auto n = static_cast<std::size_t>(found - glyphs.begin());
    EXPECT_NO_THROW(check_poem_boundary(game.text_of(n), game.text_of(n + 1), phase.final_text))
        << cut.source_offset;
  }
  // In English the poem opens with its first word.
  EXPECT_TRUE(game.text(kLanguageEnglish)
                  .starts_with(poem_table_texts(&tables_->story("di4")).english_word));
  EXPECT_EQ(poem_table_texts(&tables_->story("di4")).english_word, "Moonlight");
  // The entry's cue has started the music.
  EXPECT_TRUE(game.game().mixer().has_music());
  EXPECT_EQ(game.game().audio_error(), "");
}

// A wait a frame short or long fails the first phase's result.
TEST_F(PoemRecordsTest, AHiddenWaitOfAnotherLengthFailsThePhase) {
  for (const std::uint32_t frames : {159u, 161u}) {
    fixtures::GameSessionHost host{poem_options(frames)};
    PoemGame game(host, *tables_);
    const PoemPhase phase = run_first_phase(game, prefixes());
    EXPECT_EQ(phase.hidden_ticks, frames);
    EXPECT_THROW(check_poem_hidden_wait(phase.cursor, phase.hidden_ticks, phase.text_frames,
                                        phase.pre_cut_checks, 1),
                 std::runtime_error);
  }
}

}  // namespace
}  // namespace hq7
