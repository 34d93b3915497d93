// The game's card screens of the system menu in a real player window over a product session of
// the synthetic game disc: clicks on the card cells walk Save and Quit to the story chooser, Tab
// hands the auto-save set-up to the card cells and the PC slot rows come back once it is left,
// a card held by another process stops the Memory card screen's write until "Retry save · F5"
// runs the kept frame again and the record is written, and a record another process overwrote
// is saved over only when chosen again after "Cancel save, reread card · F8".
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/card_menu_session.h"
#include "fixtures/game_session_host.h"
#include "fixtures/refusing_session_maker.h"
#include "fixtures/scratch_folder.h"
#include "guest/card_screen_records.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "persist/card_volume_file.h"
#include "persist/card_writer_game.h"
#include "session/project_game.h"
#include "session/session_runtime.h"
#include "shell/menu_actions.h"
#include "shell/pad_keys.h"
#include "shell/player_paths.h"
#include "shell/project_game_session.h"
#include "shell/screen_painters.h"
#include "shell/windows/player_window.h"
#include "shell/windows/run_window.h"
#include "text/languages.h"
#include "text/system_menu_driver.h"
#include "text/system_menu_state.h"
#include "window_probes.h"

namespace hq7::platform::windows {
namespace {

using namespace std::chrono_literals;
using M = SystemMenuScreens;

constexpr char kStory[] = "di4";
constexpr std::uint32_t kFrameLimit = 400;

class ComScope {
 public:
  ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComScope() { CoUninitialize(); }
};

class CardScreensWindowTest : public ::testing::Test {
 protected:
  CardScreensWindowTest()
      : class_(GetModuleHandleW(nullptr)),
        host_(runtime_engine(fixtures::card_session_runtime())),
        game_(host_.build(kStory)),
        session_(*game_) {
    options_.root = host_.root();
    options_.verifying = true;  // no boxes
    game_->set_save_root(system_record());
  }
  ~CardScreensWindowTest() override {
    if (window_ && IsWindow(window_->hwnd())) DestroyWindow(window_->hwnd());
    pump(50ms);
  }

  std::filesystem::path system_record() const { return system_record_path(options_, kStory, {}); }
  std::filesystem::path card_file() const {
    return system_record().parent_path() / "memory-card" / kCardVolumeFileName;
  }
  std::vector<std::uint32_t> scan() const {
    return ProjectGame::scan_card(host_.host(), host_.root(), kStory, system_record());
  }

  // The window at the story's page wait.
  PlayerWindow& open() {
    window_ = std::make_unique<PlayerWindow>(options_, kStory, session_,
                                             fixtures::refusing_session_maker(), scenarios_,
                                             std::filesystem::path(), data::built_in_text_tables());
    window_->open(GetModuleHandleW(nullptr));
    ShowWindow(window_->hwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(window_->hwnd());
    window_->state().start_screen = kNoStartScreen;
    frames(6);
    return *window_;
  }
  void frames(std::uint32_t count) {
    for (std::uint32_t k = 0; k < count; ++k) window_->frame_tick();
  }
  GuestRam& ram() { return window_->session().memory(); }
  SystemMenuState menu() { return read_system_menu_state(ram(), ram().manager_address()); }
  std::uint32_t card_state() { return ram().load32(CardScreenState::kCardState); }
  bool has_row(MenuActionKind kind) {
    for (const MenuAction& row : window_->game_menu_actions())
      if (row.kind == kind) return true;
    return false;
  }
  // The side panel's row of kind (and value) run as a click on it would, then two frames.
  void run_row(MenuActionKind kind, std::int32_t value = 0) {
    const std::vector<MenuAction> rows = window_->game_menu_actions();
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
      if (rows[i].kind == kind &&
          (kind != MenuActionKind::kSystemMenuRow || rows[i].value == value)) {
        ASSERT_TRUE(rows[i].enabled);
        window_->run_menu_action(i);
        frames(2);
        return;
      }
    }
    FAIL() << "no row of kind " << static_cast<int>(kind);
  }
  void open_menu() {
    run_row(MenuActionKind::kGameMenu);
    for (std::uint32_t k = 0; k < 16 && !menu().present; ++k) window_->frame_tick();
    frames(3);
    ASSERT_TRUE(menu().present);
    ASSERT_EQ(menu().screen, 0);
  }
  // Turns auto-save on in the menu's settings, which shows its set-up (where it was on, the first
  // apply turns it off and a second turns it on again).
  void show_auto_save_setup() {
    constexpr std::int32_t kAutoSaveRow = 0;
    constexpr std::int32_t kApplyRow = 4;
    const auto to_setup = [&] {
      menu_row(SystemMenuAction::kSettings);
      ASSERT_EQ(menu().screen, M::kSettings);
      click_value(kAutoSaveRow);
      frames(2);
      click_value(kApplyRow);
      frames(2);
    };
    to_setup();
    if (menu().screen != M::kAutoSaveSetup) to_setup();
  }
  void menu_row(SystemMenuAction action) {
    const SystemMenuState state = menu();
    for (std::size_t i = 0; i < state.actions.size(); ++i)
      if (state.actions[i] == static_cast<std::uint32_t>(action)) {
        run_row(MenuActionKind::kSystemMenuRow, static_cast<std::int32_t>(i));
        return;
      }
    FAIL() << "the menu has no row " << static_cast<int>(action);
  }
  void key(UINT code) {
    SendMessageW(window_->hwnd(), WM_KEYDOWN, code, 0);
    SendMessageW(window_->hwnd(), WM_KEYUP, code, 0);
    pump(10ms);
    frames(2);
  }
  std::uint32_t wait_for(std::uint32_t state) {
    for (std::uint32_t k = 0; k < kFrameLimit; ++k) {
      if (card_state() == state) return k;
      window_->frame_tick();
    }
    ADD_FAILURE() << "the card screen did not reach " << state << " (it stands at " << card_state()
                  << ")";
    return kFrameLimit;
  }
  // The painted screen cell of that value clicked; false when none is painted.
  bool click_value(std::int32_t value) {
    InvalidateRect(window_->hwnd(), nullptr, FALSE);
    UpdateWindow(window_->hwnd());
    const std::vector<ValuedRect> cells = window_->state().screen_cells;
    for (const ValuedRect& cell : cells) {
      if (cell.value != value) continue;
      const LPARAM at = MAKELPARAM((cell.rect.left + cell.rect.right) / 2,
                                   (cell.rect.top + cell.rect.bottom) / 2);
      SendMessageW(window_->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
      SendMessageW(window_->hwnd(), WM_LBUTTONUP, 0, at);
      return true;
    }
    ADD_FAILURE() << "no screen cell " << value << " among " << cells.size() << " on screen "
                  << menu().screen << " at card state " << card_state();
    return false;
  }
  // A card button's cell clicked; frames until the walk to it is done.
  void click_cell(std::int32_t value) {
    if (!click_value(kScreenButtonValue + value)) return;
    for (std::uint32_t k = 0; k < 8 && window_->state().nav_request.active; ++k)
      window_->frame_tick();
    EXPECT_FALSE(window_->state().nav_request.active);
    frames(1);
  }

  void poke(std::uint32_t address, std::uint32_t value) {
    GuestRam& ram = window_->session().memory();
    GuestTransaction transaction(ram);
    ram.store32(address, value);
    transaction.commit();
  }
  // Port 0 clicked at the screen's port question, its card scanned, the list shown.
  void port_0_to_list(std::uint32_t question, std::uint32_t list) {
    wait_for(question);
    frames(1);
    click_cell(0x100);
    wait_for(list);
    frames(1);
  }
  struct Notice {
    std::uint32_t state;
    std::uint32_t next;
  };
  // Each notice placed over the screen's list (the ports settled, the card read) draws its
  // Confirm cell, and a click on it closes the notice into the state its confirm leads to; the
  // clicks then walk back to the list.
  void close_each_notice(const std::vector<Notice>& notices, std::uint32_t question,
                         std::uint32_t list) {
    for (const Notice& notice : notices) {
      SCOPED_TRACE("screen " + std::to_string(menu().screen) + " state " +
                   std::to_string(notice.state));
      poke(CardScreenState::kCardState, notice.state);
      frames(1);
      ASSERT_EQ(card_state(), notice.state);
      InvalidateRect(window_->hwnd(), nullptr, FALSE);
      UpdateWindow(window_->hwnd());
      std::vector<std::int32_t> values;
      for (const ValuedRect& cell : window_->state().screen_cells) values.push_back(cell.value);
      EXPECT_EQ(values, (std::vector<std::int32_t>{kScreenButtonValue + 0x400}));
      const std::uint32_t before = card_state();
      if (!click_value(kScreenButtonValue + 0x400)) continue;
      for (std::uint32_t k = 0; k < 8 && card_state() == before; ++k) window_->frame_tick();
      EXPECT_EQ(card_state(), notice.next);
      if (card_state() == 15) {
        wait_for(list);
        frames(1);
      } else {
        port_0_to_list(question, list);
      }
    }
  }

  ComScope com_;
  PlayerWindowClass class_;
  fixtures::GameSessionHost host_;
  std::unique_ptr<ProjectGame> game_;
  ProjectGameSession session_;
  LaunchOptions options_;
  PlayerScenarioTable scenarios_;
  std::unique_ptr<PlayerWindow> window_;
};

// Save and Quit: Tab hands the screen to the card cells; Yes to quitting, No to saving and Yes to
// losing the progress, each a click on its cell, fade out to the story chooser.
TEST_F(CardScreensWindowTest, CardCellClicksWalkSaveAndQuitToTheChooser) {
  open();
  open_menu();
  menu_row(SystemMenuAction::kSaveAndQuit);
  ASSERT_EQ(menu().screen, M::kSaveAndQuit);
  EXPECT_TRUE(has_row(MenuActionKind::kSaveSlot));
  key(vk::kTab);
  EXPECT_TRUE(window_->state().card_confirm);
  EXPECT_FALSE(has_row(MenuActionKind::kSaveSlot));
  wait_for(39);
  click_cell(1);
  EXPECT_EQ(card_state(), 40u);
  click_cell(0);
  EXPECT_EQ(card_state(), 50u);
  click_cell(1);
  EXPECT_EQ(card_state(), 47u);
  for (std::uint32_t k = 0; k < 200 && window_->state().start_screen == kNoStartScreen; ++k)
    window_->frame_tick();
  EXPECT_EQ(window_->state().start_screen, kStoryChooser);
  EXPECT_FALSE(window_->state().card_confirm);
  EXPECT_EQ(game_->guest().load32(kTitleReturnRequestWord), 1u);
}

// The auto-save set-up: its PC slot rows until Tab hands it to the card cells (the port cells of
// the port question); Escape leaves the screen for the menu, and the next time the set-up shows,
// its PC slot rows are back.
TEST_F(CardScreensWindowTest, TabHandsTheSetUpToTheCardCellsUntilItIsLeft) {
  open();
  open_menu();
  show_auto_save_setup();
  ASSERT_EQ(menu().screen, M::kAutoSaveSetup);
  EXPECT_TRUE(has_row(MenuActionKind::kSaveSlot));
  EXPECT_TRUE(has_row(MenuActionKind::kCardControls));
  key(vk::kTab);
  EXPECT_TRUE(window_->state().card_confirm);
  EXPECT_FALSE(has_row(MenuActionKind::kSaveSlot));
  wait_for(7);
  frames(1);
  InvalidateRect(window_->hwnd(), nullptr, FALSE);
  UpdateWindow(window_->hwnd());
  std::vector<std::int32_t> values;
  for (const ValuedRect& cell : window_->state().screen_cells) values.push_back(cell.value);
  EXPECT_EQ(values,
            (std::vector<std::int32_t>{kScreenButtonValue + 0x100, kScreenButtonValue + 0x101}));
  key(vk::kEscape);
  for (std::uint32_t k = 0; k < kFrameLimit && menu().screen == M::kAutoSaveSetup; ++k)
    window_->frame_tick();
  EXPECT_EQ(menu().screen, M::kMenu);
  frames(1);
  EXPECT_FALSE(window_->state().card_confirm);
  show_auto_save_setup();
  ASSERT_EQ(menu().screen, M::kAutoSaveSetup);
  EXPECT_FALSE(window_->state().card_confirm);
  EXPECT_TRUE(has_row(MenuActionKind::kSaveSlot));
}

// The notices that wait for a confirm on the menu's Memory card screen, each closed by a click on
// its cell alone.
TEST_F(CardScreensWindowTest, EachMemoryCardNoticeThatWaitsForAConfirmIsClosedByItsCell) {
  open();
  open_menu();
  menu_row(SystemMenuAction::kMemoryCard);
  ASSERT_EQ(menu().screen, M::kMemoryCard);
  port_0_to_list(32, 34);
  close_each_notice({{13, 15}, {14, 2}, {31, 15}, {33, 32}, {38, 2}, {49, 15}}, 32, 34);
}

// The same on Save and Quit, handed to the card cells: Yes to quitting, Yes to saving, port 0.
TEST_F(CardScreensWindowTest, EachSaveAndQuitNoticeThatWaitsForAConfirmIsClosedByItsCell) {
  open();
  open_menu();
  menu_row(SystemMenuAction::kSaveAndQuit);
  ASSERT_EQ(menu().screen, M::kSaveAndQuit);
  key(vk::kTab);
  wait_for(39);
  click_cell(1);
  ASSERT_EQ(card_state(), 40u);
  click_cell(1);
  port_0_to_list(32, 34);
  close_each_notice({{13, 15}, {14, 2}, {31, 15}, {33, 32}, {38, 2}, {49, 15}}, 32, 34);
}

// The auto-save set-up's own notices that had no cell: its slot notice and the card request's
// two outcomes.
TEST_F(CardScreensWindowTest, EachSetUpNoticeThatWaitsForAConfirmIsClosedByItsCell) {
  open();
  open_menu();
  show_auto_save_setup();
  ASSERT_EQ(menu().screen, M::kAutoSaveSetup);
  key(vk::kTab);
  port_0_to_list(7, 16);
  close_each_notice({{8, 7}, {13, 15}, {14, 2}}, 7, 16);
}

// The Memory card screen's write while another process holds the card: the frame stops with the
// card's text and "Retry save · F5"; once the card is free, F5 runs the kept frame again and the
// record is written, which a new session's scan lists.
TEST_F(CardScreensWindowTest, RetrySaveAfterAHeldCardWritesTheRecord) {
  open();
  window_->state().settings.display.language = kLanguageEnglish;
  open_menu();
  menu_row(SystemMenuAction::kMemoryCard);
  ASSERT_EQ(menu().screen, M::kMemoryCard);
  wait_for(32);
  frames(1);
  click_cell(0x100);
  wait_for(34);
  frames(1);
  const std::filesystem::path folder = card_file().parent_path();
  const std::filesystem::path held = folder.parent_path() / "held";
  const std::filesystem::path release = folder.parent_path() / "release";
  std::filesystem::create_directories(folder);
  const std::unique_ptr<testing::OtherGame> other = testing::start_card_writer_game(
      {"hold-lock", folder.string(), held.string(), release.string()});
  ASSERT_TRUE(testing::wait_for_path(held));
  click_cell(0x200);
  for (std::uint32_t k = 0; k < kFrameLimit && window_->state().error_text.empty(); ++k)
    window_->frame_tick();
  ASSERT_FALSE(window_->state().error_text.empty());
  EXPECT_EQ(card_state(), 36u);
  EXPECT_TRUE(window_->state().kept_input_held);
  EXPECT_FALSE(std::filesystem::exists(card_file()));
  bool retry_row = false;
  for (const MenuAction& row : window_->game_menu_actions())
    retry_row = retry_row || (row.kind == MenuActionKind::kRetry && row.label == "Retry save · F5");
  EXPECT_TRUE(retry_row);

  testing::touch(release);
  EXPECT_EQ(other->wait(), testing::kCardWriterCommitted);
  key(vk::kF5);
  EXPECT_TRUE(window_->state().error_text.empty());
  wait_for(37);
  EXPECT_TRUE(std::filesystem::exists(card_file()));
  DestroyWindow(window_->hwnd());
  window_.reset();
  EXPECT_EQ(scan(), (std::vector<std::uint32_t>{0}));
}

// Another process overwrote the record this game saved with its own record of that slot. The
// save over it stops with the card's text and two rows, "Retry save · F5" and "Cancel save,
// reread card · F8"; F5 is refused again, F8 runs the frame without its card writes into the
// game's "Save failed." with the card untouched, and its confirm leads back to the list, where the
// record chosen again and Yes to the question save this game's record over the other's.
TEST_F(CardScreensWindowTest, AfterF8ARecordAnotherProcessOverwroteIsSavedOverWhenChosenAgain) {
  open();
  window_->state().settings.display.language = kLanguageEnglish;
  open_menu();
  menu_row(SystemMenuAction::kMemoryCard);
  port_0_to_list(32, 34);
  click_cell(0x200);
  wait_for(37);
  click_cell(0x400);
  frames(2);
  ASSERT_EQ(menu().screen, M::kMenu);

  const fixtures::ScratchFolder theirs("card-theirs");
  const std::unique_ptr<ProjectGame> their_game = host_.build(kStory);
  their_game->set_save_root(theirs.path() / "di4-system.dat");
  fixtures::MenuFrameDriver their_menu(*their_game);
  their_menu.to_page_wait();
  their_menu.idle(60);
  fixtures::open_card_records(their_menu);
  fixtures::save_first_card_record(their_menu);
  const std::filesystem::path folder = card_file().parent_path();
  EXPECT_EQ(testing::start_card_writer_game(
                {"commit-card", folder.string(), (theirs.path() / "memory-card").string()})
                ->wait(),
            testing::kCardWriterCommitted);
  const CardFileMap on_card = read_card_volume(folder);
  EXPECT_EQ(on_card.at("HQSVD01/GAMEF1").bytes,
            read_card_volume(theirs.path() / "memory-card").at("HQSVD01/GAMEF1").bytes);

  menu_row(SystemMenuAction::kMemoryCard);
  port_0_to_list(32, 34);
  click_cell(0x200);
  ASSERT_EQ(card_state(), 17u);
  click_cell(1);
  for (const UINT retry : {0u, static_cast<UINT>(vk::kF5)}) {
    if (retry != 0) key(retry);
    for (std::uint32_t k = 0; k < kFrameLimit && window_->state().error_text.empty(); ++k)
      window_->frame_tick();
    EXPECT_EQ(window_->state().error_text, "Memory card slot changed in another session");
    EXPECT_EQ(card_state(), 36u);
    std::vector<std::pair<MenuActionKind, std::string>> rows;
    for (const MenuAction& row : window_->game_menu_actions())
      rows.emplace_back(row.kind, row.label);
    EXPECT_EQ(rows, (std::vector<std::pair<MenuActionKind, std::string>>{
                        {MenuActionKind::kRetry, "Retry save · F5"},
                        {MenuActionKind::kDropWrites, "Cancel save, reread card · F8"}}));
    EXPECT_EQ(read_card_volume(folder), on_card);
  }

  key(vk::kF8);
  EXPECT_EQ(window_->state().error_text, "");
  wait_for(38);
  EXPECT_EQ(read_card_volume(folder), on_card);
  click_cell(0x400);
  port_0_to_list(32, 34);
  click_cell(0x200);
  ASSERT_EQ(card_state(), 17u);
  click_cell(1);
  wait_for(37);
  EXPECT_EQ(window_->state().error_text, "");
  const CardFileMap saved = read_card_volume(folder);
  EXPECT_EQ(game_->card().committed(), saved);
  EXPECT_NE(saved.at("HQSVD01/GAMEF1").bytes, on_card.at("HQSVD01/GAMEF1").bytes);
}

}  // namespace
}  // namespace hq7::platform::windows
