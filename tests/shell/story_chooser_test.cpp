// The way back to the story chooser: the title table's stories, the reset window state and each
// story's card scan, on a real session and on a scripted one that records its scans.

#include "shell/story_chooser.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/game_session_host.h"
#include "fixtures/scripted_player_session.h"
#include "fixtures/title_tables.h"
#include "persist/card_volume_file.h"
#include "session/session_runtime.h"
#include "shell/player_paths.h"
#include "shell/project_game_session.h"

namespace hq7 {
namespace {

std::vector<std::string> stems_of(const TitleSelection& selection) {
  std::vector<std::string> stems;
  for (const TitleEntry& entry : selection.entries) stems.push_back(entry.stem);
  return stems;
}

// A window record with something of a running game in it.
PlayerWindowState busy_state() {
  PlayerWindowState state;
  state.start_focus = 2;
  state.start_press.target = 1;
  state.pad_bits = 0x40;
  state.choice_click = true;
  state.settings.message_text = Notice::plain("an older notice");
  state.card_index["gone"] = {4};
  state.kept_input_held = true;
  return state;
}

void expect_chooser(const PlayerWindowState& state) {
  EXPECT_EQ(state.start_screen, kStoryChooser);
  EXPECT_EQ(state.start_focus, 0u);
  EXPECT_FALSE(state.start_press.target.has_value());
  EXPECT_EQ(state.pad_bits, 0);
  EXPECT_FALSE(state.choice_click);
  EXPECT_TRUE(state.kept_input_held);  // the retry's input is the frame tick's to drop
  EXPECT_FALSE(state.card_index.contains("gone"));
}

// The product's runtime with the title stand-ins but without the card library, so that the game's
// card scan stops at the card routine it calls first.
const SessionRuntime& runtime_without_card_library() {
  static const SessionRuntime runtime(fixtures::session_test_stand_ins());
  return runtime;
}

class StoryChooserOnASession : public ::testing::Test {
 protected:
  StoryChooserOnASession() { run_.root = host_.root(); }

  fixtures::GameSessionHost host_{runtime_engine(runtime_without_card_library())};
  std::unique_ptr<ProjectGame> game_ = host_.build("di4");
  ProjectGameSession session_{*game_};
  LaunchOptions run_;
};

TEST_F(StoryChooserOnASession, ListsTheTitleTablesStoriesWithEmptyCardsWhileNoCardExists) {
  PlayerWindowState state = busy_state();
  enter_story_chooser(state, session_, run_, {});
  expect_chooser(state);
  EXPECT_EQ(stems_of(state.title_selection), (std::vector<std::string>{"di2", "di4", "vi4v"}));
  EXPECT_TRUE(state.settings.message_text.empty());
  ASSERT_EQ(state.card_index.size(), 3u);
  for (const auto& [story, records] : state.card_index) EXPECT_TRUE(records.empty()) << story;
}

// The game's card scan stops at a card routine that nothing serves: each story's scan fails, and
// the last one's text stays on the notice line.
TEST_F(StoryChooserOnASession, ACardTheScanCannotReadLeavesItsTextOnTheNoticeLine) {
  const std::filesystem::path cards =
      system_record_path(run_, "di4", {}).parent_path() / "memory-card";
  std::filesystem::create_directories(cards);
  const std::vector<std::uint8_t> volume = serialize_card_volume({});
  fixtures::write_file(cards / kCardVolumeFileName, std::string(volume.begin(), volume.end()));

  std::string refusal;
  try {
    session_.scan_card("di2", system_record_path(run_, "di2", {}));
  } catch (const std::runtime_error& error) {
    refusal = error.what();
  }
  ASSERT_NE(refusal.find("Unrecovered"), std::string::npos) << refusal;

  PlayerWindowState state = busy_state();
  enter_story_chooser(state, session_, run_, {});
  expect_chooser(state);
  EXPECT_EQ(state.settings.notice_text(), refusal);
  EXPECT_TRUE(state.card_index.empty());
}

// Title tables in memory and card scans as scripted: a story's scan may fail.
class ScriptedCards final : public fixtures::ScriptedPlayerSession {
 public:
  ScriptedCards() { fixtures::retail_title_tables().install(ram); }

  std::vector<std::uint32_t> scan_card(std::string_view story,
                                       const std::filesystem::path& system_record) override {
    scans.emplace_back(story, system_record);
    if (story == failing) throw std::runtime_error("Card of " + std::string(story) + " unreadable");
    return {static_cast<std::uint32_t>(story.size()), 7};
  }

  std::string failing;
  std::vector<std::pair<std::string, std::filesystem::path>> scans;
};

TEST(StoryChooser, AFailingScanLeavesItsTextAndTheOtherStoriesAreStillScanned) {
  ScriptedCards session;
  session.failing = "vi4v";
  LaunchOptions run;
  run.root = "root";
  for (const std::filesystem::path& batch : {std::filesystem::path(), std::filesystem::path("b")}) {
    session.scans.clear();
    PlayerWindowState state = busy_state();
    enter_story_chooser(state, session, run, batch);
    expect_chooser(state);
    EXPECT_EQ(state.settings.notice_text(), "Card of vi4v unreadable");
    ASSERT_EQ(session.scans.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string& story = state.title_selection.entries[i].stem;
      EXPECT_EQ(session.scans[i].first, story);
      EXPECT_EQ(session.scans[i].second, system_record_path(run, story, batch));
    }
    EXPECT_EQ(state.card_index.size(), 2u);
    EXPECT_EQ(state.card_index.at("di4"), (std::vector<std::uint32_t>{3, 7}));
    EXPECT_EQ(state.card_index.at("di2"), (std::vector<std::uint32_t>{3, 7}));
    EXPECT_FALSE(state.card_index.contains("vi4v"));
  }
  EXPECT_EQ(system_record_path(run, "di2", "b"), std::filesystem::path("b") / "di2-system.dat");
}

// What the window paints before the scans: the chooser set up, the notice line empty and the
// records as listed until then, which the scans' records replace only once they have ended.
TEST(StoryChooser, ShownRunsOnTheChooserBeforeTheScansWithTheRecordsListedUntilThen) {
  ScriptedCards session;
  PlayerWindowState state = busy_state();
  std::size_t scans_when_shown = 99;
  enter_story_chooser(state, session, LaunchOptions{}, {}, [&] {
    EXPECT_EQ(state.start_screen, kStoryChooser);
    EXPECT_EQ(state.start_focus, 0u);
    EXPECT_EQ(state.title_selection.entries.size(), 3u);
    EXPECT_EQ(state.pad_bits, 0);
    EXPECT_TRUE(state.settings.message_text.empty());
    EXPECT_EQ(state.card_index.at("gone"), (std::vector<std::uint32_t>{4}));
    scans_when_shown = session.scans.size();
  });
  EXPECT_EQ(scans_when_shown, 0u);
  EXPECT_EQ(session.scans.size(), 3u);
  expect_chooser(state);
  EXPECT_EQ(state.card_index.size(), 3u);
}

TEST(StoryChooser, DamagedTitleTablesRaiseWithTheWindowAsItWas) {
  ScriptedCards session;
  fixtures::TitleTablesData tables = fixtures::retail_title_tables();
  tables.variants[0].count = 2;
  tables.install(session.ram);
  PlayerWindowState state = busy_state();
  try {
    enter_story_chooser(state, session, LaunchOptions{}, {});
    FAIL() << "no refusal";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), kInvalidWorkCountMessage);
  }
  EXPECT_EQ(state.start_screen, kNoStartScreen);
  EXPECT_EQ(state.settings.notice_text(), "an older notice");
  EXPECT_TRUE(state.card_index.contains("gone"));
  EXPECT_TRUE(session.scans.empty());
}

}  // namespace
}  // namespace hq7
