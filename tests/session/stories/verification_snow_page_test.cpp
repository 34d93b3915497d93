// vi4v's opening page on the verification disc, played in a fresh session: its scene's cue shows
// the disc's still and starts the game's snow, so the page's text of eight units, keyed as the
// game's first page, is revealed whole at full opacity over a committed picture while the snow
// task draws more than three particles inside the frame.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "fixtures/game_session_host.h"
#include "fixtures/story_text_table_builder.h"
#include "fixtures/verification_cold_start_content.h"
#include "guest/manager_record.h"
#include "session/project_game.h"
#include "text/story_text_lookup.h"
#include "verify/guest_readers.h"

namespace hq7 {
namespace {

constexpr int kFrames = 60;

TEST(VerificationSnowPage, TheRevealedFirstPageShowsOverTheStillWithSnowFalling) {
  fixtures::SyntheticGameDiscOptions options;
  options.verification = true;
  const fixtures::GameSessionHost host(runtime_engine(fixtures::product_disc_runtime()), options);
  const std::unique_ptr<fixtures::BuiltTextTables> text =
      fixtures::opening_page_text_tables(options);
  const std::unique_ptr<ProjectGame> game = host.build("vi4v");
  GuestRam& ram = game->guest();
  const std::uint32_t script = ram.load32(game->cold_result().manager + ManagerRecord::kScriptData);
  std::optional<int> found;
  for (int frame = 0; frame < kFrames && !found; ++frame) {
    game->advance(std::nullopt);
    const StoryTextResult shown =
        lookup_story_text(ram, script, 1, game->presented_glyphs(), "vi4v", text->tables());
    if (shown.runs.empty()) continue;
    const TranslatedRun& first = shown.runs.front();
    EXPECT_EQ(first.key, fixtures::kVerificationFirstGroup);
    EXPECT_EQ(first.total, 8u);
    if (first.shown != first.total || first.opacity != 255) continue;
    ASSERT_NE(game->composed_frame(), nullptr) << "frame " << frame;
    const std::optional<SnowSample> snow = find_snow_over_text(ram);
    ASSERT_TRUE(snow.has_value()) << "frame " << frame;
    EXPECT_GT(snow->visible, 3u);
    EXPECT_EQ(snow->particles, fixtures::kSnowParticles);
    EXPECT_LE(snow->visible, snow->particles);
    found = frame;
  }
  EXPECT_TRUE(found.has_value()) << "the page was never revealed whole";
}

}  // namespace
}  // namespace hq7
