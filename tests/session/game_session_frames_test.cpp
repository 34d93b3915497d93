#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/opened_page.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/synthetic_game_disc.h"
#include "guest/manager_record.h"
#include "persist/card_write_error.h"
#include "script/default_context_entries.h"
#include "session/project_game.h"

namespace hq7 {
namespace {

using fixtures::GameSessionHost;
using fixtures::kSyntheticStories;
using fixtures::message_of;

// The first routine of the real main loop's tick that nothing translates or serves: the manager
// input entry's test whether the player ended the auto-advance mode.
constexpr char kFirstUnservedRoutine[] =
    "Unrecovered source function 0x00116118 (VM call 0x11300c -> 0x116118)";

// Where the opened page stops after its third glyph: the look-ahead meets the closing code, whose
// command asks a page record routine that the router does not serve from there.
constexpr char kPageEndUnserved[] =
    "Unrecovered chapter/return service 0x119de8 from 0x12c870 (VM call 0x1203f8 -> 0x12ca38)";

std::vector<std::uint8_t> image_of(ProjectGame& game) {
  const GuestRam& ram = game.guest();
  return {ram.bytes().begin(), ram.bytes().end()};
}

// Sessions of every story on the product's runtime, over one synthetic game disc.
class GameSessionFrames : public ::testing::Test {
 protected:
  static GameSessionHost& host() {
    static GameSessionHost host;
    return host;
  }
};

TEST_F(GameSessionFrames, TheFirstTickStartsInTheDefaultContextOverTheGamesOwnData) {
  for (const fixtures::SyntheticStory& story : kSyntheticStories) {
    SCOPED_TRACE(std::string(story.name));
    const std::unique_ptr<ProjectGame> game = host().build(story.name);
    GuestRam& ram = game->guest();
    const std::uint32_t manager = ram.load32(kManagerAddressWord);
    const std::uint32_t mode = ram.load32(manager + ManagerRecord::kModeObject);
    EXPECT_EQ(ram.load32(mode), DefaultContextData::kContextVtable);
    EXPECT_EQ(ram.load32(DefaultContextData::kContextVtable + 4),
              DefaultContextEntry::kCommandLookup);
    EXPECT_EQ(ram.load32(manager + ManagerRecord::kTextModeFlag), 0u);
  }
}

// The native step runs once per frame and stays; the failed tick rolls back, so the retry finds
// memory as the first attempt left it and fails the same way.
TEST_F(GameSessionFrames, AFrameStopsAtTheFirstUnservedRoutineAndTheRetryFindsMemoryUnchanged) {
  for (const fixtures::SyntheticStory& story : kSyntheticStories) {
    SCOPED_TRACE(std::string(story.name));
    const std::unique_ptr<ProjectGame> game = host().build(story.name);
    EXPECT_EQ(message_of([&] { game->advance(std::nullopt); }), kFirstUnservedRoutine);
    const std::vector<std::uint8_t> failed = image_of(*game);
    for (int retry = 0; retry < 2; ++retry) {
      EXPECT_EQ(message_of([&] { game->advance(std::nullopt); }), kFirstUnservedRoutine);
      EXPECT_EQ(game->frame_count(), 0u);
      EXPECT_TRUE(game->retained_glyphs().empty());
      EXPECT_TRUE(image_of(*game) == failed) << "retry " << retry;
    }
  }
}

TEST_F(GameSessionFrames, TwoBuildsWithOneSeedStayByteIdenticalThroughTheSameFrames) {
  const std::unique_ptr<ProjectGame> first = host().build("di4", 11);
  const std::unique_ptr<ProjectGame> second = host().build("di4", 11);
  EXPECT_TRUE(image_of(*first) == image_of(*second));
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(message_of([&] { first->advance(std::nullopt); }),
              message_of([&] { second->advance(std::nullopt); }));
    EXPECT_EQ(first->frame_count(), second->frame_count());
    EXPECT_EQ(first->retained_glyphs().size(), second->retained_glyphs().size());
    EXPECT_TRUE(image_of(*first) == image_of(*second)) << "frame " << frame;
  }
  const std::unique_ptr<ProjectGame> other_seed = host().build("di4", 12);
  EXPECT_FALSE(image_of(*first) == image_of(*other_seed));
}

TEST_F(GameSessionFrames, TheOpeningGlyphsReachTheFrameAndAreRetained) {
  for (const fixtures::SyntheticStory& story : kSyntheticStories) {
    SCOPED_TRACE(std::string(story.name));
    const std::unique_ptr<ProjectGame> game = fixtures::opened_page_host().build(story.name);
    const std::vector<std::uint16_t> characters =
        fixtures::SyntheticGameDiscOptions{}.opening_characters;
    std::vector<PresentedGlyph> shown;
    for (std::uint64_t frame = 1; frame <= 3; ++frame) {
      const GameFrame result = game->advance(std::nullopt);
      ASSERT_EQ(result.glyphs.size(), 1u) << "frame " << frame;
      EXPECT_EQ(result.glyphs[0].script_code, characters[frame - 1]);
      shown.push_back(result.glyphs[0]);
      EXPECT_EQ(game->frame_count(), frame);
      EXPECT_EQ(game->retained_glyphs(), shown);
    }
    const std::vector<std::uint8_t> before = image_of(*game);
    EXPECT_EQ(message_of([&] { game->advance(std::nullopt); }), kPageEndUnserved);
    EXPECT_EQ(game->frame_count(), 3u);
    EXPECT_EQ(game->retained_glyphs(), shown);
    const std::vector<std::uint8_t> failed = image_of(*game);
    EXPECT_EQ(message_of([&] { game->advance(std::nullopt); }), kPageEndUnserved);
    EXPECT_TRUE(image_of(*game) == failed);
    EXPECT_FALSE(before == failed);
  }
}

TEST_F(GameSessionFrames, AFailedCardCommitAfterARealTickLeavesTheFrameForTheRetry) {
  const std::unique_ptr<ProjectGame> game = fixtures::opened_page_host().build("di2");
  fixtures::ScratchFolder folder("opened-page-card");
  const std::filesystem::path card_folder = folder.path() / "card";
  std::filesystem::create_directories(card_folder);
  game->card().load(card_folder);
  ASSERT_TRUE(
      game->card().open_file("BISLPS-25028/data", std::vector<std::uint8_t>(64, 0x5A), true));
  // The card's folder turns into a file: nothing can be written there.
  std::filesystem::remove_all(card_folder);
  std::ofstream(card_folder) << "not a folder";

  const std::vector<std::uint8_t> before = image_of(*game);
  EXPECT_THROW(game->advance(std::nullopt), CardWriteError);
  EXPECT_TRUE(image_of(*game) == before);
  EXPECT_FALSE(game->mixer().has_voices());
  EXPECT_EQ(game->frame_count(), 0u);
  EXPECT_TRUE(game->retained_glyphs().empty());

  const GameFrame retried = game->advance(std::nullopt);
  ASSERT_EQ(retried.glyphs.size(), 1u);
  EXPECT_EQ(retried.glyphs[0].script_code,
            fixtures::SyntheticGameDiscOptions{}.opening_characters[0]);
  EXPECT_EQ(game->frame_count(), 1u);
  EXPECT_EQ(game->retained_glyphs(), retried.glyphs);
}

TEST_F(GameSessionFrames, TwoOpenedPagesWithOneSeedStayByteIdenticalFrameByFrame) {
  const std::unique_ptr<ProjectGame> first = fixtures::opened_page_host().build("vi4v", 5);
  const std::unique_ptr<ProjectGame> second = fixtures::opened_page_host().build("vi4v", 5);
  EXPECT_TRUE(image_of(*first) == image_of(*second));
  for (int frame = 0; frame < 3; ++frame) {
    const GameFrame a = first->advance(std::nullopt);
    const GameFrame b = second->advance(std::nullopt);
    EXPECT_EQ(a.glyphs, b.glyphs);
    EXPECT_EQ(a.inner_steps, b.inner_steps);
    EXPECT_EQ(first->frame_count(), second->frame_count());
    EXPECT_EQ(first->retained_glyphs(), second->retained_glyphs());
    EXPECT_TRUE(image_of(*first) == image_of(*second)) << "frame " << frame;
  }
}

}  // namespace
}  // namespace hq7
