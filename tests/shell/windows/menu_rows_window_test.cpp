// The window's row lists read back from a real window at the smallest clients that have a side
// panel (the panel the open system menu forces on the window's smallest client, and the
// narrowest panel the layout gives at that height) and at 760 x 480, in each language: the side
// panel's rows in every case the game's memory gives them and the controls list, the settings
// overlay's rows, the game's settings page and chapter list, and the start screens' items. Every
// row's text inks inside its row, touching none of the edges it is clipped at, and nothing else
// of the panel is drawn over it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/refusing_session_maker.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/scripted_player_session.h"
#include "fixtures/system_menu_words.h"
#include "fixtures/title_tables.h"
#include "guest/manager_record.h"
#include "shell/game_text_labels.h"
#include "shell/menu_actions.h"
#include "shell/windows/player_window.h"
#include "shell/windows/run_window.h"
#include "text/chapter_data.h"
#include "text/record_file.h"
#include "text/system_menu_state.h"
#include "window_probes.h"

namespace hq7::platform::windows {
namespace {

using namespace std::chrono_literals;
using fixtures::SyntheticSystemMenu;
using M = ManagerRecord;
using S = SyntheticSystemMenu;
using W = SystemMenuWords;

// The client as the window paints it, read back from a DIB section in one piece.
class ClientPixels {
 public:
  ClientPixels(HWND window, int width, int height) : width_(width) {
    const BITMAPINFO info = top_down_bitmap_info(width, height);
    void* bits = nullptr;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    previous_ = SelectObject(dc_, bitmap_);
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_), PRF_CLIENT);
    GdiFlush();
    bits_ = static_cast<const std::uint32_t*>(bits);
  }
  ~ClientPixels() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  ClientPixels(const ClientPixels&) = delete;
  ClientPixels& operator=(const ClientPixels&) = delete;

  // 0x00RRGGBB.
  std::uint32_t at(int x, int y) const {
    return bits_[static_cast<std::size_t>(y) * width_ + x] & 0xFFFFFF;
  }

 private:
  int width_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  const std::uint32_t* bits_ = nullptr;
};

// What of a box differs from its background: the bounds (inclusive) and the count.
struct Ink {
  int left = 0;
  int top = 0;
  int right = -1;
  int bottom = -1;
  int count = 0;
};

Ink ink_in(const ClientPixels& pixels, const ClientRect& box, std::uint32_t background) {
  Ink ink{box.right, box.bottom, -1, -1, 0};
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) {
      if (pixels.at(x, y) == background) continue;
      ink.left = std::min(ink.left, x);
      ink.top = std::min(ink.top, y);
      ink.right = std::max(ink.right, x);
      ink.bottom = std::max(ink.bottom, y);
      ++ink.count;
    }
  return ink;
}

// The edges of a box that cut a text too big for it: both of a vertically centred text and the
// one across from the side it is aligned to; a text drawn from the box's top is cut only below.
enum Edge : unsigned { kTop = 1, kBottom = 2, kLeft = 4, kRight = 8 };
constexpr unsigned kLeftAligned = kTop | kBottom | kRight;
constexpr unsigned kRightAligned = kTop | kBottom | kLeft;
constexpr unsigned kFromTheTop = kBottom | kRight;

// A text whose ink lies in box off each of the edges that would cut it, in a size that can be
// read (its ink at least 6 pixels high). An empty text may ink nothing.
void expect_fits(const ClientPixels& pixels, const ClientRect& box, std::uint32_t background,
                 unsigned edges, bool may_be_empty, const std::string& where) {
  const Ink ink = ink_in(pixels, box, background);
  if (!may_be_empty) {
    EXPECT_GT(ink.count, 0) << where << " is drawn";
  }
  if (ink.count == 0) return;
  EXPECT_GE(ink.bottom - ink.top + 1, 6) << where << " is drawn in a readable size";
  if (edges & kTop) {
    EXPECT_GT(ink.top, box.top) << where << " touches its top at " << box.top;
  }
  if (edges & kBottom) {
    EXPECT_LT(ink.bottom, box.bottom - 1) << where << " touches its bottom at " << box.bottom;
  }
  if (edges & kLeft) {
    EXPECT_GT(ink.left, box.left) << where << " touches its left at " << box.left;
  }
  if (edges & kRight) {
    EXPECT_LT(ink.right, box.right - 1) << where << " touches its right at " << box.right;
  }
}

std::string size_text(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// The scripted session's memory holds the title tables, the game's system menu words around the
// manager and the game's own texts of the label table.
class MenuSession final : public fixtures::ScriptedPlayerSession {
 public:
  MenuSession() {
    fixtures::retail_title_tables().install(ram);
    ram.set_manager_address(S::kManager);
    for (const GameTextLabel& label : kGameTextLabels)
      for (std::size_t i = 0; i < label.shift_jis.size(); ++i)
        ram.store8(label.address + static_cast<std::uint32_t>(i),
                   static_cast<std::uint8_t>(label.shift_jis[i]));
  }
};

struct Client {
  const char* what;
  int width;
  int height;
};

// Where a failing row is: its list, its index, the client and the language.
std::string row_place(const std::string& what, std::size_t row, const Client& size,
                      std::uint32_t language) {
  return what + " row " + std::to_string(row) + " at " + size.what + " (" +
         size_text(size.width, size.height) + ") in language " + std::to_string(language);
}

class MenuRowsWindowTest : public ::testing::Test {
 protected:
  MenuRowsWindowTest() : class_(GetModuleHandleW(nullptr)) {
    options_.root = scratch_.path();
    options_.verifying = true;  // no boxes
    window_ = std::make_unique<PlayerWindow>(options_, "vi4v", session_,
                                             fixtures::refusing_session_maker(), scenarios_);
    window_->open(GetModuleHandleW(nullptr));
    ShowWindow(window_->hwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(window_->hwnd());
  }
  ~MenuRowsWindowTest() override {
    if (IsWindow(window_->hwnd())) DestroyWindow(window_->hwnd());
    pump(50ms);
  }

  // The window's smallest client, whose panel only the open system menu forces; the smallest
  // width at that height whose layout has a panel; and the client of the report.
  std::vector<Client> clients() {
    resize_client(window_->hwnd(), 1, 1);
    RECT smallest{};
    GetClientRect(window_->hwnd(), &smallest);
    return {{"the smallest client", smallest.right, smallest.bottom},
            {"the narrowest panel", smallest.bottom * 4 / 3 + 128, smallest.bottom},
            {"760 x 480", 760, 480}};
  }
  void size_client(const Client& size) {
    resize_client(window_->hwnd(), size.width, size.height);
    RECT client{};
    GetClientRect(window_->hwnd(), &client);
    ASSERT_EQ(size_text(client.right, client.bottom), size_text(size.width, size.height))
        << size.what;
  }
  // The game's menu words as the fixture writes them, the menu closed and no notice up.
  void reset_menu() {
    GuestRam& ram = session_.ram;
    const SyntheticSystemMenu words(ram);
    for (const std::uint32_t word : {W::kScreen, W::kFocus, W::kMenuOpen, W::kFlag2362D0})
      ram.store32(word, 0);
    ram.store32(S::kManager + M::kAutoStopNotice, 0);
    ram.store32(S::kManager + M::kNoticeTask, 0);
  }

  // The game's menu on screen, painted at size: the text of each cell the screen records inks
  // inside its row from left to right inset; returns the cells.
  std::size_t expect_screen_rows_fit(const Client& size, std::uint32_t screen, int left,
                                     int right_inset, const std::string& what) {
    reset_menu();
    menu_.own_input(S::kMenuObject);
    session_.ram.store32(W::kScreen, screen);
    const ClientPixels pixels(window_->hwnd(), size.width, size.height);
    const std::vector<ValuedRect> cells = window_->state().screen_cells;
    for (const ValuedRect& cell : cells) {
      const ClientRect& rect = cell.rect;
      expect_fits(pixels, {rect.left + left, rect.top, rect.right - right_inset, rect.bottom},
                  pixels.at(rect.left + 6, rect.top + rect.height() / 2), kLeftAligned, false,
                  row_place(what, static_cast<std::size_t>(cell.value), size,
                            window_->state().settings.display.language));
    }
    reset_menu();
    return cells.size();
  }

  fixtures::ScratchFolder scratch_{"menu-rows"};
  PlayerWindowClass class_;
  LaunchOptions options_;
  PlayerScenarioTable scenarios_;
  MenuSession session_;
  SyntheticSystemMenu menu_{session_.ram};
  std::unique_ptr<PlayerWindow> window_;
};

// Every case of the side panel's rows: the game's menu with all six of its actions, the two slot
// screens, a screen the window does not draw, the interval selector, a notice, normal play and a
// held failed frame after a card refusal; and the controls list of the game's controls page.
TEST_F(MenuRowsWindowTest, EverySidePanelRowFitsItsRowInEveryLanguageAtTheSmallestPanels) {
  constexpr std::uint32_t kEnableStub = 0x11EE00;
  constexpr std::uint32_t kEnableSlot = 12;
  constexpr std::uint32_t kGameMenuMethod = 0x106330;
  GuestRam& ram = session_.ram;
  PlayerWindowState& state = window_->state();
  struct Case {
    const char* what;
    bool menu;  // the system menu is present, which forces a panel on a narrow client
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"the game menu", true,
       [&] {
         menu_.own_input(S::kMenuObject);
         menu_.set_options(W::kStory0And2Options, {0, 1, 2, 3, 4, 5});
         ram.store32(W::kFocus, 3);
       }},
      {"the autosave slots", true,
       [&] {
         menu_.own_input(S::kMenuObject);
         ram.store32(W::kScreen, kAutosaveSetupScreen);
         state.pc_slot_cursor = 9;
       }},
      {"the save and quit slots", true,
       [&] {
         menu_.own_input(S::kMenuObject);
         ram.store32(W::kScreen, 14);
       }},
      {"a page in development", true,
       [&] {
         menu_.own_input(S::kMenuObject);
         ram.store32(W::kScreen, 7);
       }},
      {"the interval selector", true, [&] { menu_.open_interval_selector(3); }},
      {"a notice", false, [&] { menu_.show_notice(0, 0x20D728); }},
      {"normal play", false,
       [&] {
         menu_.arm_entry(M::kGameMenuEntry, kEnableStub, kEnableSlot, kGameMenuMethod);
         state.continue_available = true;
       }},
      {"a held failed frame", false,
       [&] {
         state.kept_input_held = true;
         state.kept_card_refusal = true;
       }},
      {"the controls page", false, [&] { ram.store32(W::kFlag2362D0, 1); }},
  };
  const std::vector<Client> sizes = clients();
  std::size_t rows_seen = 0;
  for (const Case& c : cases) {
    const PlayerWindowState before = state;
    reset_menu();
    c.arrange();
    ASSERT_EQ(read_system_menu_state(ram, ram.manager_address()).present, c.menu) << c.what;
    for (const Client& size : sizes) {
      const WindowLayout layout = window_layout(size.width, size.height, c.menu);
      const int p = layout.panel.width();
      if (p == 0) continue;
      size_client(size);
      for (const std::uint32_t language : {kLanguageJapanese, kLanguageChinese, kLanguageEnglish}) {
        state.settings.display.language = language;
        const std::string where = std::string(c.what) + " at " + size.what + " (" +
                                  size_text(size.width, size.height) + ", panel " +
                                  std::to_string(p) + ") in language " + std::to_string(language);
        const std::vector<MenuAction> rows = window_->game_menu_actions();
        const ClientPixels pixels(window_->hwnd(), size.width, size.height);
        if (rows.empty()) {
          // The controls list: a key above each description, 26 pixels a row on a short panel.
          const int top0 = size.height < 460 ? size.height / 5 : size.height / 10 + 90;
          const int rh =
              size.height - top0 >= 292 ? std::min((size.height - top0 - 110) / 7, 64) : 26;
          for (int i = 0; i < 7; ++i) {
            const int y = top0 + 30 + i * rh;
            expect_fits(pixels, {12, y + 15, p - 7, y + rh}, pixels.at(8, y + 15), kFromTheTop,
                        false, "control " + std::to_string(i) + " of " + where);
            ++rows_seen;
          }
          continue;
        }
        for (const MenuAction& row : rows) {
          const int x0 = p >= 160 ? 38 : 33;  // the label's left, right of the icon
          const ClientRect box{x0, row.rect.top, p - 3, row.rect.bottom};
          expect_fits(pixels, box, pixels.at(x0 - 1, row.rect.top + 1), kLeftAligned, false,
                      "\"" + row.label + "\" (a row " + std::to_string(box.height()) +
                          " high) of " + where);
          ++rows_seen;
        }
      }
    }
    state = before;
  }
  // 30 rows of the menu's cases at the three clients, 15 of the others at the narrowest panel.
  EXPECT_EQ(rows_seen, (30u * 3u + 15u) * 3u);
}

// The settings overlay beside the panel and the game's own settings page on the stage: each
// row's label and value ink inside their parts of the row.
TEST_F(MenuRowsWindowTest, TheSettingsRowsFitTheirRowsInEveryLanguageAtTheSmallestPanels) {
  PlayerWindowState& state = window_->state();
  std::size_t rows_seen = 0;
  for (const Client& size : clients()) {
    size_client(size);
    for (const std::uint32_t language : {kLanguageJapanese, kLanguageChinese, kLanguageEnglish}) {
      state.settings.display.language = language;
      // The overlay beside a panel; without one it spans the client.
      if (window_layout(size.width, size.height, false).panel.width() > 0) {
        state.overlay_open = true;
        const ClientPixels pixels(window_->hwnd(), size.width, size.height);
        const std::vector<ClientRect> rects = state.settings_row_rects;
        ASSERT_GT(rects.size(), 4u);
        for (std::size_t i = 0; i < rects.size(); ++i) {
          const ClientRect& rect = rects[i];
          const std::int32_t w61 = rect.width() * 61 / 100;
          const std::uint32_t fill = pixels.at(rect.left + 6, rect.top + rect.height() / 2);
          expect_fits(pixels, {rect.left + 11, rect.top, rect.left + w61 - 5, rect.bottom}, fill,
                      kLeftAligned, false, row_place("the overlay's label of", i, size, language));
          expect_fits(pixels, {rect.left + w61, rect.top, rect.right - 10, rect.bottom}, fill,
                      kRightAligned, true, row_place("the overlay's value of", i, size, language));
          ++rows_seen;
        }
        state.overlay_open = false;
      }
      // The game's settings page, its label on the left and its value on the right of a row.
      const std::size_t page_rows = expect_screen_rows_fit(size, 4, 11, 8, "the settings page's");
      EXPECT_EQ(page_rows, 5u);
      rows_seen += page_rows;
    }
  }
  // The overlay's seven rows at the narrowest panel, the page's five at the three clients.
  EXPECT_EQ(rows_seen, (7u + 3u * 5u) * 3u);
}

// The start screens' items over the whole client (the chooser, the continue page with three
// card records, the new-game page) and the game's chapter list on the stage: each label inks
// inside its row. A chapter's title too long for its row ends in an ellipsis, inside it too.
TEST_F(MenuRowsWindowTest, TheStartItemsAndTheChaptersFitTheirRowsInEveryLanguageAtTheSmallest) {
  GuestRam& ram = session_.ram;
  PlayerWindowState& state = window_->state();
  state.title_selection.entries = {{{0, "di4"}, {1, "vi4v"}, {2, "di2"}}};
  state.start_work = 1;
  state.card_index["vi4v"] = {0, 4, 11};
  // Eight chapters of the game's chapter list, the chapter word shown.
  constexpr std::uint32_t kView = 0x340000;
  constexpr std::uint32_t kRecordBase = 0x341000;
  ram.store32(ChapterWords::kPlaced, 1);
  ram.store32(ChapterWords::kScreenOpen, 1);
  ram.store32(ChapterWords::kView, kView);
  ram.store32(ChapterWords::kCount, 8);
  ram.store32(kView + ChapterView::kFirstRow, 0);
  ram.store32(kView + ChapterView::kRowCount, 8);
  const std::string title = "Lanterns on the frozen lake at dawn";
  for (std::uint32_t k = 0; k < 8; ++k) {
    const std::uint32_t record = kRecordBase + 0x80 * k;
    ram.store32(kView + ChapterView::kRows + 4 * k, k);
    ram.store32(ChapterWords::kRecords + 4 * k, record);
    ram.store8(record + RecordFile::kNumber, static_cast<std::uint8_t>(k + 1));
    for (std::size_t i = 0; i < title.size(); ++i)
      ram.store8(record + RecordFile::kName + static_cast<std::uint32_t>(i),
                 static_cast<std::uint8_t>(title[i]));
  }
  ram.store8(0x238220, 0x8F);  // the game's chapter word
  ram.store8(0x238221, 0xCD);

  std::size_t rows_seen = 0;
  for (const Client& size : clients()) {
    size_client(size);
    for (const std::uint32_t language : {kLanguageJapanese, kLanguageChinese, kLanguageEnglish}) {
      state.settings.display.language = language;
      for (const std::int32_t screen : {kStoryChooser, kContinuePage, kNewGamePage}) {
        state.start_screen = screen;
        state.start_focus = 1;
        const ClientPixels pixels(window_->hwnd(), size.width, size.height);
        const std::vector<ClientRect> rects = state.start_item_rects;
        ASSERT_GE(rects.size(), 3u);
        for (std::size_t i = 0; i < rects.size(); ++i) {
          const ClientRect& rect = rects[i];
          expect_fits(
              pixels, {rect.left + 16, rect.top, rect.right - 8, rect.bottom},
              pixels.at(rect.left + 8, rect.top + rect.height() / 2), kLeftAligned, false,
              row_place("start screen " + std::to_string(screen) + "'s", i, size, language));
          ++rows_seen;
        }
      }
      state.start_screen = kNoStartScreen;

      const std::size_t chapters = expect_screen_rows_fit(size, 2, 10, 8, "the chapters'");
      EXPECT_EQ(chapters, 8u);
      rows_seen += chapters;
    }
  }
  // The chooser's 3 items, the continue page's 13 and the new-game page's 11, and 8 chapters.
  EXPECT_EQ(rows_seen, (3u + 13u + 11u + 8u) * 3u * 3u);
}

}  // namespace
}  // namespace hq7::platform::windows
