// The window's PC slot rows on the game's auto-save set-up (screen 12) and Save and Quit (screen
// 14), reached through the menu of a product session of the synthetic game disc: a slot folder
// that cannot be made refuses the save with its text and leaves the game as it was on its screen;
// once the folder can be made the slot saves, and its file restores a game outside the menu.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/card_menu_session.h"
#include "fixtures/file_contents.h"
#include "fixtures/game_session_host.h"
#include "fixtures/menu_frame_driver.h"
#include "fixtures/refusing_session_maker.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/scripted_window.h"
#include "session/project_game.h"
#include "shell/project_game_session.h"
#include "shell/window_actions.h"
#include "text/system_menu_driver.h"
#include "text/system_menu_state.h"

namespace hq7 {
namespace {

using M = SystemMenuScreens;

constexpr char kStory[] = "di4";

fixtures::GameSessionHost& card_host() { return fixtures::card_session_host(); }

// Restores PC saves of the synthetic disc; every other start is refused.
class SavedGameMaker final : public SessionMaker {
 public:
  std::unique_ptr<PlayerSession> new_game(std::string_view story,
                                          const std::filesystem::path& record,
                                          std::optional<std::uint32_t> seed) override {
    return refusing_.new_game(story, record, seed);
  }
  std::unique_ptr<PlayerSession> card_game(std::string_view story,
                                           const std::filesystem::path& record, std::uint32_t slot,
                                           bool replace) override {
    return refusing_.card_game(story, record, slot, replace);
  }
  std::unique_ptr<PlayerSession> card_record(std::string_view story,
                                             const std::filesystem::path& record,
                                             std::uint32_t number) override {
    return refusing_.card_record(story, record, number);
  }
  std::unique_ptr<PlayerSession> saved_game(std::string_view story,
                                            const std::filesystem::path& record,
                                            const std::filesystem::path& save) override {
    auto game = ProjectGame::load_session_save(card_host().host(), card_host().root(), story, save);
    game->set_save_root(record);
    restored = game.get();
    return std::make_unique<Owned>(std::move(game));
  }

  ProjectGame* restored = nullptr;

 private:
  struct Owned final : ProjectGameSession {
    explicit Owned(std::unique_ptr<ProjectGame> owned)
        : ProjectGameSession(*owned), game(std::move(owned)) {}
    std::unique_ptr<ProjectGame> game;
  };
  fixtures::RefusingSessionMaker refusing_;
};

class CardScreenSlotSaveTest : public ::testing::Test {
 protected:
  CardScreenSlotSaveTest() : game_(card_host().build(kStory)), menu_(*game_), session_(*game_) {
    run_.root = scratch_.path();
    // The game's system record and card lie apart from the slots, so that blocking the slot
    // folder leaves them alone.
    game_->set_save_root(scratch_.path() / "records" / (std::string(kStory) + "-system.dat"));
    window_.running = &running_;
  }

  std::filesystem::path slot(std::uint32_t number) const { return paths().slot(kStory, number); }
  PcSavePaths paths() const { return PcSavePaths{&run_, {}}; }
  std::vector<std::uint8_t> image() const {
    const auto bytes = game_->guest().bytes();
    return {bytes.begin(), bytes.end()};
  }
  SystemMenuState menu_state(ProjectGame& game) const {
    GuestRam& ram = game.guest();
    return read_system_menu_state(ram, ram.manager_address());
  }
  void open(SystemMenuAction action) {
    menu_.to_page_wait();
    menu_.open_menu();
    menu_.point(fixtures::menu_row_of(menu_.state(), action));
  }
  // The slot folder made impossible by a file in its place: the save is refused with the
  // failure's text, no slot file appears and guest memory is byte-identical on the same screen.
  void refused_save(std::uint32_t number, std::int32_t screen) {
    const std::filesystem::path folder = slot(number).parent_path();
    std::filesystem::create_directories(folder.parent_path());
    fixtures::write_file(folder, "x");
    const std::vector<std::uint8_t> before = image();
    actions_.save_to_slot(number);
    EXPECT_FALSE(state_.settings.message_text.empty());
    EXPECT_NE(state_.settings.message_text, Notice(NoticeKind::kProgressSaved));
    EXPECT_EQ(actions_.slot_save_count(), 0u);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder));
    EXPECT_EQ(fixtures::read_file(folder), std::vector<std::uint8_t>{'x'});
    EXPECT_TRUE(image() == before);
    EXPECT_EQ(menu_.screen(), screen);
    EXPECT_FALSE(state_.game_paused);
    std::filesystem::remove(folder);
  }

  fixtures::ScratchFolder scratch_{"card-screen-slot-save"};
  std::unique_ptr<ProjectGame> game_;
  fixtures::MenuFrameDriver menu_;
  ProjectGameSession session_;
  LaunchOptions run_;
  PlayerWindowState state_;
  RunningSession running_{kStory, session_};
  SavedGameMaker maker_;
  fixtures::ScriptedWindow window_{state_};
  WindowActions actions_{state_, run_, paths(), running_, maker_, window_};
};

TEST_F(CardScreenSlotSaveTest, SaveAndQuitsSlotRowSavesOnceItsFolderCanBeMadeAndRestoresOutside) {
  open(SystemMenuAction::kSaveAndQuit);
  ASSERT_EQ(menu_.screen(), M::kSaveAndQuit);
  ASSERT_TRUE(menu_state(*game_).save_and_quit_offered);
  refused_save(4, M::kSaveAndQuit);
  EXPECT_TRUE(window_.calls.size() == 1 && window_.calls[0].starts_with("failure box "));
  window_.calls.clear();

  actions_.save_to_slot(4);
  EXPECT_EQ(state_.settings.message_text, Notice(NoticeKind::kProgressSaved));
  EXPECT_EQ(actions_.slot_save_count(), 1u);
  EXPECT_TRUE(std::filesystem::is_regular_file(slot(4)));
  EXPECT_EQ(window_.calls, (std::vector<std::string>{"notice box 进度已保存。", "story chooser"}));

  ASSERT_TRUE(actions_.restore_pc_save(4));
  ASSERT_NE(maker_.restored, nullptr);
  EXPECT_FALSE(menu_state(*maker_.restored).present);
  maker_.restored->advance(ChoiceInput{});
  EXPECT_FALSE(menu_state(*maker_.restored).present);
}

TEST_F(CardScreenSlotSaveTest, TheSetUpsSlotRowSavesOnceItsFolderCanBeMadeAndRestoresTheSlotSetUp) {
  menu_.to_page_wait();
  menu_.open_menu();
  fixtures::switch_autosave_on(menu_);
  ASSERT_EQ(menu_.screen(), M::kAutoSaveSetup);
  refused_save(2, M::kAutoSaveSetup);
  EXPECT_EQ(game_->guest().load32(SystemMenuDriverWords::kAutoSaveSwitch), 0u);

  actions_.save_to_slot(2);
  EXPECT_EQ(state_.settings.message_text, Notice(NoticeKind::kAutosaveSet));
  EXPECT_TRUE(std::filesystem::is_regular_file(slot(2)));
  // The running game has the slot set up and is back on the menu.
  EXPECT_EQ(menu_.screen(), M::kMenu);
  EXPECT_EQ(game_->guest().load32(SystemMenuDriverWords::kAutoSaveRecord), 2u);
  EXPECT_EQ(game_->guest().load32(SystemMenuDriverWords::kAutoSaveSwitch), 1u);
  EXPECT_FALSE(game_->card_bound());

  ASSERT_TRUE(actions_.restore_pc_save(2));
  ASSERT_NE(maker_.restored, nullptr);
  ProjectGame& restored = *maker_.restored;
  EXPECT_FALSE(menu_state(restored).present);
  EXPECT_EQ(restored.guest().load32(SystemMenuDriverWords::kAutoSaveRecord), 2u);
  EXPECT_EQ(restored.guest().load32(SystemMenuDriverWords::kAutoSaveSwitch), 1u);
  EXPECT_FALSE(restored.card_bound());
  restored.advance(ChoiceInput{});
  EXPECT_FALSE(menu_state(restored).present);
}

}  // namespace
}  // namespace hq7
