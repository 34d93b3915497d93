// The parallel-dialogue and reordered-clue records as the synthetic disc's verification option
// places them: a fresh session entered at a line's positioning instruction types lane 1 out at
// its height before lane 2 at its own, each lane's translation keyed by its voice; the clue shows
// its first clause's reading until the boundary glyph shows, then the complete reading.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "fixtures/game_session_host.h"
#include "fixtures/story_text_table_builder.h"
#include "guest/font_records.h"
#include "guest/manager_record.h"
#include "script/script_data_record.h"
#include "session/project_game.h"
#include "text/story_text_lookup.h"
#include "verify/dialogue_lane_rules.h"

namespace hq7 {
namespace {

fixtures::SyntheticGameDiscOptions verification_options() {
  fixtures::SyntheticGameDiscOptions options;
  options.verification = true;
  return options;
}

// Both tests draw the disc and the text tables from the same options, so the keys and texts the
// lookup returns can be compared with what the session prints. GoogleTest builds the fixture anew
// for each test; within one test, the host serves as many sessions as it builds.
class DialogueLaneRecordsTest : public ::testing::Test {
 protected:
  std::uint32_t script_data(ProjectGame& game) {
    return game.guest().load32(game.cold_result().manager + ManagerRecord::kScriptData);
  }
  // Works on the glyphs of the latest advance, so a call before the next advance reads the same
  // frame in another language. Here 1 gives the Chinese and 2 the English.
  StoryTextResult lookup(ProjectGame& game, std::string_view story, std::uint32_t language) {
    return lookup_story_text(game.guest(), script_data(game), language, game.presented_glyphs(),
                             story, tables_->tables());
  }
  // The pointer reaches into result.runs, so the result must outlive it; callers keep the result
  // in a local. Null means that the frame has no run under the key.
  static const TranslatedRun* run_of(const StoryTextResult& result, const std::string& key) {
    for (const TranslatedRun& run : result.runs)
      if (run.key == key) return &run;
    return nullptr;
  }

  fixtures::GameSessionHost host_{runtime_engine(fixtures::product_disc_runtime()),
                                  verification_options()};
  std::unique_ptr<fixtures::BuiltTextTables> tables_ =
      fixtures::opening_page_text_tables(verification_options());
};

TEST_F(DialogueLaneRecordsTest, LaneOneIsTypedOutAtItsHeightBeforeLaneTwo) {
  // Goes by index because lane_line takes the number of the case, not the case itself.
  for (std::size_t n = 0; n < kLaneCases.size(); ++n) {
    const LaneCase& lane_case = kLaneCases[n];
    const std::optional<LaneLine> line = lane_line(n, tables_->tables());
    ASSERT_TRUE(line) << lane_case.key;
    const std::unique_ptr<ProjectGame> game = host_.build(lane_case.story);
    // Starts ahead of the record by the length of the positioning instruction, so that it runs
    // before the text it places.
    game->probe_record(lane_case.block, lane_case.record - kLanePositioningBytes);
    bool lane_one_alone = false;
    bool complete = false;
    // The limit turns a line that never completes into a failed expectation after the loop instead
    // of a hang.
    for (std::uint32_t frame = 0; frame < 200 && !complete; ++frame) {
      game->advance(std::nullopt);
      const StoryTextResult result = lookup(*game, lane_case.story, 1);
      const TranslatedRun* one = run_of(result, lane_key(lane_case, 1));
      const TranslatedRun* two = run_of(result, lane_key(lane_case, 2));
      // Must come before the null check below, which skips just these frames. Once set it stays
      // set, so one frame of lane 1 alone is enough.
      if (one != nullptr && two == nullptr) lane_one_alone = true;
      if (one == nullptr || two == nullptr) continue;
      // Both lanes carry the same line and differ only by key; a frame where either is still
      // partly typed is passed over.
      if (one->text != line->chinese || two->text != line->chinese) continue;
      complete = true;
      EXPECT_EQ(one->y, kLaneOneY) << lane_case.key;
      EXPECT_EQ(two->y, lane_case.lane2_y) << lane_case.key;
      // Compares the run's height with the word in the guest's glyph record too, so the lookup's
      // own figure isn't the sole evidence.
      EXPECT_EQ(
          static_cast<std::int32_t>(game->guest().load32(one->sprite_record + GlyphRecord::kY0)),
          one->y);
      EXPECT_EQ(
          static_cast<std::int32_t>(game->guest().load32(two->sprite_record + GlyphRecord::kY0)),
          two->y);
      // No advance lies between the two lookups, so the English is read from the very frame that
      // completed the Chinese.
      const StoryTextResult english = lookup(*game, lane_case.story, 2);
      ASSERT_NE(run_of(english, lane_key(lane_case, 1)), nullptr);
      EXPECT_EQ(run_of(english, lane_key(lane_case, 1))->text, line->english);
      ASSERT_NE(run_of(english, lane_key(lane_case, 2)), nullptr);
      EXPECT_EQ(run_of(english, lane_key(lane_case, 2))->text, line->english);
    }
    EXPECT_TRUE(complete) << lane_case.key;
    EXPECT_TRUE(lane_one_alone) << lane_case.key;
  }
}

TEST_F(DialogueLaneRecordsTest, TheClueWaitsOnItsFirstClauseUntilTheBoundaryShows) {
  const ReorderedClue& clue = kReorderedClue;
  const std::unique_ptr<ProjectGame> game = host_.build("vi4v");
  game->probe_record(clue.block, clue.record);
  GuestRam& ram = game->guest();
  // The clue holds the boundary as an offset into the script image, while glyphs carry guest
  // addresses, hence the added base.
  const std::uint32_t boundary =
      ram.load32(script_data(*game) + ScriptDataRecord::kImageBase) + clue.boundary;
  bool switched = false;
  bool complete = false;
  for (std::uint32_t frame = 0; frame < kClueFrames && !complete; ++frame) {
    game->advance(std::nullopt);
    bool visible = false;
    for (const PresentedGlyph& glyph : game->presented_glyphs()) {
      // A glyph with node 0 has no record to read an alpha from.
      if (glyph.script_char != boundary || glyph.node == 0) continue;
      // The alpha word holds the bits of a float; memcpy reinterprets them, where a cast would
      // convert the integer's value.
      const std::uint32_t bits = ram.load32(glyph.node + GlyphRecord::kAlpha);
      float level = 0;
      std::memcpy(&level, &bits, sizeof(level));
      visible = glyph_visible(glyph.node, level);
    }
    const StoryTextResult chinese = lookup(*game, "vi4v", 1);
    const TranslatedRun* run = run_of(chinese, clue.key);
    // A frame without a run for the clue is still judged, with a literal in place of its text.
    const ClueStep step = clue_step(run != nullptr ? run->text : "", visible, switched);
    if (step.switch_due) {
      // At the switch the English must still read the first clause. The flag is set only
      // afterwards, so clue_step first sees it in the next frame.
      const StoryTextResult english_result = lookup(*game, "vi4v", 2);
      const TranslatedRun* english = run_of(english_result, clue.key);
      ASSERT_NE(english, nullptr);
      EXPECT_EQ(english->text, clue.first_english);
      switched = true;
    }
    complete = step.complete;
  }
  // Completion alone wouldn't show that the first clause's reading came before it, so both flags
  // are checked.
  EXPECT_TRUE(switched);
  EXPECT_TRUE(complete);
}

}  // namespace
}  // namespace hq7
