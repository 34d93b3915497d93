// The chapter-save card screen in the player window over a product session of the synthetic game
// disc: the screen opened as a chapter end opens it, the window's cells drawn from the screen's
// words, and clicks on the dialog, a port, a row and the confirm button walking it to a save that
// a new session's card scan lists.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/chapter_save_driver.h"
#include "fixtures/file_contents.h"
#include "fixtures/game_session_host.h"
#include "fixtures/refusing_session_maker.h"
#include "fixtures/synthetic_card_builder.h"
#include "guest/card_screen_records.h"
#include "guest/guest_transaction.h"
#include "persist/card_volume_file.h"
#include "shell/project_game_session.h"
#include "shell/windows/player_window.h"
#include "shell/windows/run_window.h"
#include "text/system_menu_driver.h"
#include "translated/save/card_slot_table.h"
#include "window_probes.h"

namespace hq7::platform::windows {
namespace {

using namespace std::chrono_literals;

// The window's cell values: a button's own value above this.
constexpr std::int32_t kButton = 0x20000;
constexpr std::int32_t kYes = kButton + 1;
constexpr std::int32_t kNo = kButton + 0;
constexpr std::int32_t kPort0 = kButton + 0x100;
constexpr std::int32_t kPort1 = kButton + 0x101;
constexpr std::int32_t kFirstRow = kButton + 0x200;
constexpr std::int32_t kConfirm = kButton + 0x400;
constexpr std::int32_t kBack = kButton + 0x401;
constexpr COLORREF kSelectedCell = RGB(76, 64, 48);

SessionRuntime& card_runtime() {
  static SessionRuntime runtime(fixtures::session_test_stand_ins(),
                                fixtures::SyntheticCard::kProductCode);
  return runtime;
}

class ComScope {
 public:
  ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComScope() { CoUninitialize(); }
};

class ChapterSaveWindowTest : public ::testing::Test {
 protected:
  ChapterSaveWindowTest()
      : game_(host_.build("di4")),
        screen_(*game_, card_runtime().dispatcher()),
        session_(*game_),
        class_(GetModuleHandleW(nullptr)) {
    game_->set_save_root(system_record());
    options_.root = host_.root();
    options_.verifying = true;  // no boxes
  }
  ~ChapterSaveWindowTest() override {
    if (window_ && IsWindow(window_->hwnd())) DestroyWindow(window_->hwnd());
    pump(50ms);
  }

  std::filesystem::path system_record() const { return host_.root() / "di4-system.dat"; }
  std::uint32_t word(std::uint32_t address) const { return game_->guest().load32(address); }

  PlayerWindow& open() {
    window_ = std::make_unique<PlayerWindow>(options_, "di4", session_,
                                             fixtures::refusing_session_maker(), scenarios_,
                                             std::filesystem::path(), data::built_in_text_tables());
    window_->open(GetModuleHandleW(nullptr));
    ShowWindow(window_->hwnd(), SW_SHOWNOACTIVATE);
    return *window_;
  }
  // The window painted now; its cells are those of this paint.
  const std::vector<ValuedRect>& paint() {
    RedrawWindow(window_->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_TRUE(window_->state().error_text.empty()) << window_->state().error_text;
    return window_->state().screen_cells;
  }
  std::optional<ClientRect> cell(std::int32_t value) {
    for (const ValuedRect& cell : paint())
      if (cell.value == value) return cell.rect;
    return std::nullopt;
  }
  std::vector<std::int32_t> cell_values() {
    std::vector<std::int32_t> values;
    for (const ValuedRect& cell : paint()) values.push_back(cell.value);
    return values;
  }
  // The colour the window paints just inside a cell's corner.
  COLORREF fill_of(const ClientRect& rect) {
    const ProbeBitmap probe(kClientWidth, kClientHeight);
    SendMessageW(window_->hwnd(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(probe.dc()), PRF_CLIENT);
    return probe.pixel(rect.left + 3, rect.top + 3);
  }
  // A click on the cell of value, then the frames it takes the screen to leave the card state it
  // was clicked in.
  void click(std::int32_t value) {
    const std::optional<ClientRect> rect = cell(value);
    ASSERT_TRUE(rect) << "no cell " << value << " in state " << screen_.card_state();
    const std::uint32_t state = screen_.card_state();
    const LPARAM at = MAKELPARAM((rect->left + rect->right) / 2, (rect->top + rect->bottom) / 2);
    SendMessageW(window_->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(window_->hwnd(), WM_LBUTTONUP, 0, at);
    for (std::uint32_t k = 0; k < 8 && screen_.card_state() == state; ++k) window_->frame_tick();
    EXPECT_NE(screen_.card_state(), state) << "the click on " << value << " changed nothing";
  }
  void poke(std::uint32_t address, std::uint32_t value) {
    GuestRam& ram = game_->guest();
    GuestTransaction transaction(ram);
    ram.store32(address, value);
    transaction.commit();
  }
  // By clicks from the opening question: Yes, port 0, its card scanned, the slot list shown.
  void to_slot_list() {
    screen_.open_screen();
    screen_.frame();
    screen_.wait_for(40);
    open();
    window_->frame_tick();
    click(kYes);
    wait_for(32);
    window_->frame_tick();
    click(kPort0);
    wait_for(34);
    window_->frame_tick();
  }
  // Window frames until the card state is state.
  void wait_for(std::uint32_t state) {
    for (std::uint32_t k = 0; k < fixtures::ChapterSaveDriver::kWaitLimit; ++k) {
      if (screen_.card_state() == state) return;
      window_->frame_tick();
    }
    FAIL() << "the card screen did not reach " << state << " (it stands at " << screen_.card_state()
           << ")";
  }

  ComScope com_;
  fixtures::GameSessionHost host_{runtime_engine(card_runtime())};
  std::unique_ptr<ProjectGame> game_;
  fixtures::ChapterSaveDriver screen_;
  ProjectGameSession session_;
  PlayerWindowClass class_;
  LaunchOptions options_;
  PlayerScenarioTable scenarios_;
  std::unique_ptr<PlayerWindow> window_;
};

// The question's Yes, port 0, the new-entry row, the final notice's confirm: the fade out leaves
// screen 16, and a new session's scan lists the slot written.
TEST_F(ChapterSaveWindowTest, ClicksOnTheDialogAPortAndARowWalkThePathToASave) {
  screen_.open_screen();
  screen_.frame();
  screen_.wait_for(40);
  open();
  window_->frame_tick();
  EXPECT_EQ(cell_values(), (std::vector<std::int32_t>{kYes, kNo}));
  EXPECT_EQ(fill_of(*cell(kYes)), kSelectedCell);  // the dialog opens on Yes
  click(kYes);
  wait_for(32);
  window_->frame_tick();
  EXPECT_EQ(cell_values(), (std::vector<std::int32_t>{kPort0, kPort1}));
  click(kPort0);
  EXPECT_EQ(screen_.card_state(), 15u);
  wait_for(34);
  // The list of an empty card: the new-entry row alone, selected, and the way back.
  ASSERT_EQ(word(CardSlotList::kShown), 1u);
  EXPECT_EQ(cell_values(), (std::vector<std::int32_t>{kFirstRow, kBack}));
  EXPECT_EQ(fill_of(*cell(kFirstRow)), kSelectedCell);
  click(kFirstRow);
  EXPECT_EQ(screen_.card_state(), 35u);
  wait_for(37);
  EXPECT_EQ(cell_values(), (std::vector<std::int32_t>{kConfirm}));
  click(kConfirm);
  EXPECT_EQ(screen_.card_state(), 47u);
  for (std::uint32_t k = 0; k < 120 && screen_.screen() == SystemMenuScreens::kChapterSave; ++k)
    window_->frame_tick();
  EXPECT_NE(screen_.screen(), SystemMenuScreens::kChapterSave);
  DestroyWindow(window_->hwnd());
  window_.reset();
  game_.reset();
  EXPECT_EQ(ProjectGame::scan_card(host_.host(), host_.root(), "di4", system_record()),
            (std::vector<std::uint32_t>{0}));
}

// A card that holds a save of the game but has no room for another (150 KiB free, a save needs
// 200): the list's "New save" row, clicked, shows the slot notice, whose Confirm cell a click
// closes; the card is scanned again and the list, the next question, comes back with its cells.
// Nothing is written.
TEST_F(ChapterSaveWindowTest, ANewSaveOnAFullCardGoesByClicksThroughItsNoticeBackToTheList) {
  constexpr std::uint16_t kCircle = 0x2000;
  {
    // An earlier session's save to the card's first slot.
    const std::unique_ptr<ProjectGame> earlier = host_.build("di4");
    earlier->set_save_root(system_record());
    fixtures::ChapterSaveDriver saving(*earlier, card_runtime().dispatcher());
    saving.open_screen();
    saving.frame();
    saving.wait_for(40);
    saving.press(kCircle);
    saving.wait_for(32);
    saving.frame();
    saving.frame(kCircle);
    saving.wait_for(34);
    saving.frame(kCircle);
    saving.wait_for(37);
    saving.frame(kCircle);
    for (std::uint32_t k = 0; k < 200 && saving.screen() == SystemMenuScreens::kChapterSave; ++k)
      saving.frame();
  }
  const std::filesystem::path folder = host_.root() / "memory-card";
  CardFileMap full = read_card_volume(folder);
  ASSERT_FALSE(full.empty());
  const std::uint64_t filler = kCardClusterCount - card_clusters_of(full) - 150;
  full["OTHERS/data"] = CardFile{std::vector<std::uint8_t>(filler * kCardClusterSize, 0x55),
                                 fixtures::SyntheticCard::kBaseTime};
  const std::vector<std::uint8_t> volume = serialize_card_volume(full);
  fixtures::write_file(folder / kCardVolumeFileName, std::string(volume.begin(), volume.end()));
  game_->set_save_root(system_record());  // the session reads the card as it now stands

  to_slot_list();
  EXPECT_EQ(word(CardCheck::kSlotTable + CardSlotTable::kFreeSpace), 150u);
  const std::vector<std::int32_t> list = {kFirstRow, kFirstRow + 1, kBack};
  EXPECT_EQ(cell_values(), list);
  click(kFirstRow + 1);
  EXPECT_EQ(screen_.card_state(), 31u);
  window_->frame_tick();
  EXPECT_EQ(word(CardMessage::kNumber), 25u);
  EXPECT_EQ(cell_values(), (std::vector<std::int32_t>{kConfirm}));
  click(kConfirm);
  EXPECT_EQ(screen_.card_state(), 15u);
  wait_for(34);
  window_->frame_tick();
  EXPECT_EQ(word(CardMessage::kNumber), 19u);
  EXPECT_EQ(cell_values(), list);
  EXPECT_EQ(read_card_volume(folder), full);
}

// Each notice of the chapter-save screen that waits for a confirm, placed over the slot list
// (the ports settled, the card read), draws its Confirm cell, and a click on it closes the notice
// into the state its confirm leads to; the clicks then walk back to the list.
TEST_F(ChapterSaveWindowTest, EachNoticeThatWaitsForAConfirmIsClosedByItsConfirmCell) {
  struct Case {
    std::uint32_t state;
    std::uint32_t next;
  };
  to_slot_list();
  for (const Case& c :
       {Case{13, 15}, Case{14, 2}, Case{31, 15}, Case{33, 32}, Case{38, 2}, Case{49, 15}}) {
    SCOPED_TRACE("state " + std::to_string(c.state));
    poke(CardScreenState::kCardState, c.state);
    window_->frame_tick();
    ASSERT_EQ(screen_.card_state(), c.state);
    EXPECT_EQ(cell_values(), (std::vector<std::int32_t>{kConfirm}));
    click(kConfirm);
    EXPECT_EQ(screen_.card_state(), c.next);
    if (screen_.card_state() != 15) {
      wait_for(32);
      window_->frame_tick();
      click(kPort0);
    }
    wait_for(34);
    window_->frame_tick();
  }
}

}  // namespace
}  // namespace hq7::platform::windows
