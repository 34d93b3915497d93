#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/synthetic_game_disc.h"
#include "guest/manager_record.h"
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

}  // namespace
}  // namespace hq7
