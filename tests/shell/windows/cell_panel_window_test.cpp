// The cell panels in the player window over a real session of the product runtime: the panel
// opened by the game's registration routine and faded in, its cells painted in their pictures'
// colours; a click on a cell walks the panel's cursor there frame by frame (the next-cell button)
// and confirms it (the confirm button), and the result word holds the cell one frame after the
// decision; a click on an empty culprit cell does nothing. The memory panel opened by the script's
// own list commands, and the culprit panel opened by its complete choice, carry the script to the
// clicked entry or cell; in one session the memory panel's entry is clicked and then a card of
// the actor selection its target goes on to. A pointer selection follows the held arrow keys and
// Enter.

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fixtures/actor_selection_page.h"
#include "fixtures/cell_panel_data.h"
#include "fixtures/culprit_panel_page.h"
#include "fixtures/game_session_host.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/memory_panel_page.h"
#include "fixtures/memory_then_actors_page.h"
#include "fixtures/panel_file_builder.h"
#include "fixtures/refusing_session_maker.h"
#include "fixtures/scratch_folder.h"
#include "guest/cursor_sprite.h"
#include "guest/frame_runner.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/memory_panel.h"
#include "guest/nested_guest_call.h"
#include "shell/pad_keys.h"
#include "shell/project_game_session.h"
#include "shell/window_layout.h"
#include "shell/windows/player_window.h"
#include "shell/windows/run_window.h"
#include "text/actor_panel_routines.h"
#include "text/panel_files.h"
#include "window_probes.h"

namespace hq7::platform::windows {
namespace {

using namespace std::chrono_literals;
using D = fixtures::CellPanelData;

constexpr std::uint32_t kTexts = 0x1F60000;
constexpr std::uint32_t kList = 0x1F60800;
constexpr std::uint32_t kResult = 0x1F60900;
constexpr std::uint32_t kFinished = 0x1F60904;

class ComScope {
 public:
  ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComScope() { CoUninitialize(); }
};

class CellPanelWindowTest : public ::testing::Test {
 protected:
  explicit CellPanelWindowTest(const fixtures::SyntheticGameDiscOptions& disc = {})
      : class_(GetModuleHandleW(nullptr)),
        host_(disc),
        game_(host_.build("di4")),
        session_(*game_) {
    options_.root = host_.root();
    options_.verifying = true;  // no boxes
  }
  ~CellPanelWindowTest() override {
    if (window_ && IsWindow(window_->hwnd())) DestroyWindow(window_->hwnd());
    pump(50ms);
  }

  GuestRam& ram() { return game_->guest(); }
  std::uint32_t w(std::uint32_t address) { return ram().load32(address); }
  std::uint64_t call(std::uint32_t entry, std::uint32_t a0, std::uint32_t a1, std::uint32_t a2,
                     std::uint32_t a3) {
    GuestTransaction transaction(ram());
    SourceServices services;
    services.media_backend = &game_->media_backend();
    const std::uint64_t v0 = NestedGuestCall(fixtures::session_test_runtime().dispatcher(), ram(),
                                             entry, a0, a1, a2, a3, &services);
    transaction.commit();
    return v0;
  }
  void store(std::uint32_t address, std::uint32_t value) {
    GuestTransaction transaction(ram());
    ram().store32(address, value);
    transaction.commit();
  }
  PlayerWindow& open() {
    window_ = std::make_unique<PlayerWindow>(options_, "di4", session_,
                                             fixtures::refusing_session_maker(), scenarios_,
                                             std::filesystem::path(), data::built_in_text_tables());
    window_->open(GetModuleHandleW(nullptr));
    ShowWindow(window_->hwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(window_->hwnd());
    return *window_;
  }
  void press_key(UINT key) {
    SendMessageW(window_->hwnd(), WM_KEYDOWN, key, 0);
    SendMessageW(window_->hwnd(), WM_KEYUP, key, 0);
  }
  void ticks(int count) {
    for (int i = 0; i < count; ++i) {
      window_->frame_tick();
      ASSERT_TRUE(window_->state().error_text.empty()) << window_->state().error_text;
    }
  }
  // The client point of a game-frame pixel.
  POINT client_point(std::int32_t x, std::int32_t y) {
    const ClientRect stage = window_layout(kClientWidth, kClientHeight, false).stage;
    return {stage.left + mul_div(x, stage.right - stage.left, 640),
            stage.top + mul_div(y, stage.bottom - stage.top, 448)};
  }
  void click(POINT at) {
    const LPARAM where = MAKELPARAM(at.x, at.y);
    SendMessageW(window_->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, where);
    SendMessageW(window_->hwnd(), WM_LBUTTONUP, 0, where);
  }
  // Frames until the cursor is on cell (at most limit), with the buttons of each frame.
  std::vector<std::uint16_t> walk_to(std::int32_t cell, int limit) {
    std::vector<std::uint16_t> buttons;
    while (limit-- > 0 && window_->state().panel_request.active) {
      ticks(1);
      buttons.push_back(ram().load16(FrameRunnerWords::kPanelPadEdges));
    }
    EXPECT_EQ(panel_cursor_cell(ram()) == cell || w(0x2365E8) == 1 || w(0x236728) == 1, true);
    return buttons;
  }
  COLORREF painted(POINT at) {
    const std::vector<std::uint32_t> pixels = paint();
    const std::uint32_t rgb = pixels[static_cast<std::size_t>(at.y) * kClientWidth + at.x];
    return RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
  }
  std::vector<std::uint32_t> paint() {
    const ProbeBitmap probe(kClientWidth, kClientHeight);
    SendMessageW(window_->hwnd(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(probe.dc()), PRF_CLIENT);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < kClientHeight; ++y)
      for (int x = 0; x < kClientWidth; ++x) {
        const COLORREF c = probe.pixel(x, y);
        pixels.push_back(std::uint32_t{GetRValue(c)} << 16 | std::uint32_t{GetGValue(c)} << 8 |
                         GetBValue(c));
      }
    return pixels;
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

// A texel's colour modulated by a brightness out of 128, as the window paints it.
COLORREF modulated(fixtures::PanelTexel texel, std::uint32_t brightness) {
  const auto channel = [&](std::uint8_t value) {
    return static_cast<BYTE>(std::min<std::uint32_t>(255, value * brightness / 128));
  };
  return RGB(channel(texel.r), channel(texel.g), channel(texel.b));
}
fixtures::PanelTexel culprit_colour(std::uint32_t g) {
  return fixtures::PanelFileBuilder::distinct_colour(1, g);
}
// Entry picture cell i of memory file 1 to 6.
fixtures::PanelTexel memory_colour(std::uint32_t number, std::uint32_t i) {
  return fixtures::PanelFileBuilder::distinct_colour(40 + number, i);
}

bool close_to(COLORREF a, COLORREF b) {
  const auto within = [](int x, int y) { return std::abs(x - y) <= 6; };
  return within(GetRValue(a), GetRValue(b)) && within(GetGValue(a), GetGValue(b)) &&
         within(GetBValue(a), GetBValue(b));
}

TEST_F(CellPanelWindowTest, AClickOnACulpritCellWalksTheCursorThereAndConfirmsIt) {
  // Cells 0 to 13 with their own pictures but the empty cell 5.
  {
    GuestTransaction transaction(ram());
    for (std::uint32_t i = 0; i < 14; ++i) ram().store32(kList + 4 * i, i == 5 ? 0 : 76);
    ram().store32(kResult, 0x55);
    transaction.commit();
  }
  call(0x135B50, 14, kList, kFinished, kResult);
  PlayerWindow& window = open();
  ticks(6);
  ASSERT_EQ(w(0x2365F8), 128u);
  ASSERT_EQ(panel_cursor_cell(ram()), 0);

  // Cell 6 and cell 9 in their own colours at the unfocused brightness.
  using C = D::Culprit;
  const auto centre = [&](std::uint32_t cell) {
    return client_point(
        static_cast<std::int32_t>(C::kLeft + (cell % 4) * C::kCellWidth + C::kCellWidth / 2),
        static_cast<std::int32_t>(2 * (C::kTop + (cell / 4) * C::kCellHeight) + C::kCellHeight));
  };
  EXPECT_TRUE(close_to(painted(centre(6)), modulated(culprit_colour(6), 96)))
      << std::hex << painted(centre(6));
  EXPECT_TRUE(close_to(painted(centre(9)), modulated(culprit_colour(9), 96)))
      << std::hex << painted(centre(9));

  // The empty cell: no request.
  click(centre(5));
  EXPECT_FALSE(window.state().panel_request.active);
  ticks(1);
  EXPECT_EQ(panel_cursor_cell(ram()), 0);

  click(centre(6));
  ASSERT_TRUE(window.state().panel_request.active);
  EXPECT_EQ(window.state().panel_request.target, 6);
  std::vector<std::uint16_t> buttons = walk_to(6, 20);
  // Next-cell steps (every other frame, while the panel's pad word still holds the last press)
  // over cells 1, 2, 3, 4 and 6, then the confirm.
  std::erase(buttons, std::uint16_t{0});
  EXPECT_EQ(buttons, (std::vector<std::uint16_t>{pad::kSquare, pad::kSquare, pad::kSquare,
                                                 pad::kSquare, pad::kSquare, pad::kCircle}));
  EXPECT_EQ(w(0x2365E8), 1u);
  EXPECT_EQ(w(kResult), 0x55u);
  ticks(1);
  EXPECT_EQ(w(kResult), 6u);
  ticks(8);
  EXPECT_EQ(w(FrameRunnerWords::kPanelStateWord), 0u);
  EXPECT_EQ(w(kFinished), 1u);
}

TEST_F(CellPanelWindowTest, AClickOnAMemoryEntryWalksTheCursorThereAndConfirmsIt) {
  const std::uint32_t panel = w(ram().manager_address() + ManagerRecord::kPanelRecord);
  {
    GuestTransaction transaction(ram());
    fixtures::write_guest_text(ram(), kTexts, "start");
    transaction.commit();
  }
  call(0x119270, panel, 6, 0, kTexts);
  {
    GuestTransaction transaction(ram());
    for (std::uint32_t i = 0; i < 6; ++i) {
      const std::uint32_t entry = panel + MemoryPanel::entry(i);
      ram().store32(entry + MemoryPanel::kEntryFirstNumber, 0);
      ram().store32(entry + MemoryPanel::kEntryFirstString, kTexts);
      ram().store32(entry + MemoryPanel::kEntrySecondNumber, 0);
      ram().store32(entry + MemoryPanel::kEntrySecondString, kTexts);
      ram().store32(kList + 4 * i, 1);
    }
    ram().store32(kResult, 0x55);
    transaction.commit();
  }
  call(0x135BF8, 6, kList, kFinished, kResult);
  PlayerWindow& window = open();
  ticks(6);
  ASSERT_EQ(w(0x236734), 128u);
  ASSERT_EQ(panel_cursor_cell(ram()), 0);

  // Six entries: centred by half a row.
  using M = D::Memory;
  const auto centre = [&](std::uint32_t entry) {
    return client_point(
        static_cast<std::int32_t>(M::kLeft + (entry % 4) * M::kEntryWidth + M::kEntryWidth / 2),
        static_cast<std::int32_t>(
            2 * (M::kEntryHeight / 2 + M::kTop + (entry / 4) * M::kEntryHeight) + M::kEntryHeight));
  };
  // The focused entry in its own picture's colour at full brightness, the others at the
  // unfocused brightness under their overlay pictures (the atlas cell below), as opaque as their
  // overlay level says.
  EXPECT_TRUE(close_to(painted(centre(0)), modulated(memory_colour(2, 0), 128)))
      << std::hex << painted(centre(0));
  for (const std::uint32_t entry : {2u, 5u}) {
    const std::uint32_t overlay = w(0x23EA48 + 4 * entry);
    const COLORREF over = modulated(memory_colour(2, entry + 4), 96);
    const COLORREF under = modulated(memory_colour(2, entry), 96);
    const auto mix = [&](BYTE a, BYTE b) {
      return static_cast<BYTE>((a * overlay + b * (128 - overlay)) / 128);
    };
    const COLORREF expected =
        RGB(mix(GetRValue(over), GetRValue(under)), mix(GetGValue(over), GetGValue(under)),
            mix(GetBValue(over), GetBValue(under)));
    EXPECT_TRUE(close_to(painted(centre(entry)), expected))
        << entry << " " << std::hex << painted(centre(entry)) << " " << expected;
  }
  click(centre(3));
  ASSERT_TRUE(window.state().panel_request.active);
  std::vector<std::uint16_t> buttons = walk_to(3, 20);
  std::erase(buttons, std::uint16_t{0});
  EXPECT_EQ(buttons,
            (std::vector<std::uint16_t>{pad::kSquare, pad::kSquare, pad::kSquare, pad::kCircle}));
  EXPECT_EQ(w(0x236728), 1u);
  EXPECT_EQ(w(kResult), 0x55u);
  ticks(1);
  EXPECT_EQ(w(kResult), 3u);
}

// The synthetic disc whose opening page ends in the script's memory panel.
class CellPanelScriptWindowTest : public CellPanelWindowTest {
 protected:
  CellPanelScriptWindowTest() : CellPanelWindowTest(fixtures::memory_panel_options()) {}
};

// The memory panel the script's list commands open: Enter leaves the page's wait, the panel fades
// in, a click on entry 3 walks the cursor there and confirms it, the selection holds 3 a frame
// later, and after the fade-out the panel's handler carries the script out to entry 3's target.
TEST_F(CellPanelScriptWindowTest, AClickOnAMemoryEntryOfTheScriptsPanelCarriesTheScriptThere) {
  PlayerWindow& window = open();
  ticks(10);
  press_key(VK_RETURN);
  int limit = 20;
  while (w(FrameRunnerWords::kPanelStateWord) != D::kMemoryDescriptor && limit-- > 0) ticks(1);
  ASSERT_EQ(w(FrameRunnerWords::kPanelStateWord), D::kMemoryDescriptor);
  ticks(4);
  ASSERT_EQ(w(0x236734), 128u);
  const std::uint32_t panel = w(ram().manager_address() + ManagerRecord::kPanelRecord);
  ASSERT_EQ(w(panel + MemoryPanel::kCount), fixtures::MemoryPanelPage::kEntryCount);
  using M = D::Memory;
  click(client_point(
      static_cast<std::int32_t>(M::kLeft + 3 * M::kEntryWidth + M::kEntryWidth / 2),
      static_cast<std::int32_t>(2 * (M::kEntryHeight / 2 + M::kTop) + M::kEntryHeight)));
  ASSERT_TRUE(window.state().panel_request.active);
  std::vector<std::uint16_t> buttons = walk_to(3, 20);
  std::erase(buttons, std::uint16_t{0});
  EXPECT_EQ(buttons,
            (std::vector<std::uint16_t>{pad::kSquare, pad::kSquare, pad::kSquare, pad::kCircle}));
  ticks(1);
  EXPECT_EQ(w(panel + MemoryPanel::kSelection), 3u);
  limit = 20;
  while (w(FrameRunnerWords::kPanelStateWord) != 0 && limit-- > 0) ticks(1);
  ASSERT_EQ(w(FrameRunnerWords::kPanelStateWord), 0u);
  const std::uint32_t manager = ram().manager_address();
  const std::uint32_t panel_handler = w(0x235F60);
  ticks(2);
  EXPECT_EQ(w(panel + MemoryPanel::kCell), 1u);
  EXPECT_NE(w(manager + ManagerRecord::kModeObject), panel_handler);
  // The window presents the character of entry 3's target label.
  const std::span<const PresentedGlyph> glyphs = session_.presented_glyphs();
  EXPECT_TRUE(std::any_of(glyphs.begin(), glyphs.end(), [](const PresentedGlyph& glyph) {
    return glyph.script_code == fixtures::MemoryPanelPage::target_character(3);
  }));
}

// The synthetic disc whose opening page ends in the script's culprit panel.
class CulpritScriptWindowTest : public CellPanelWindowTest {
 protected:
  CulpritScriptWindowTest() : CellPanelWindowTest(fixtures::culprit_panel_options()) {}
};

// The culprit panel the script's complete choice opens: a click on cell 6 walks the cursor over
// the empty cell 5 and confirms it, and after the fade-out the window presents cell 6's target.
TEST_F(CulpritScriptWindowTest, AClickOnACellOfTheScriptsPanelCarriesTheScriptThere) {
  PlayerWindow& window = open();
  ticks(10);
  press_key(VK_RETURN);
  int limit = 20;
  while (w(FrameRunnerWords::kPanelStateWord) != D::kCulpritDescriptor && limit-- > 0) ticks(1);
  ASSERT_EQ(w(FrameRunnerWords::kPanelStateWord), D::kCulpritDescriptor);
  ticks(4);
  ASSERT_EQ(w(0x2365F8), 128u);
  using C = D::Culprit;
  click(client_point(static_cast<std::int32_t>(C::kLeft + 2 * C::kCellWidth + C::kCellWidth / 2),
                     static_cast<std::int32_t>(2 * (C::kTop + C::kCellHeight) + C::kCellHeight)));
  ASSERT_TRUE(window.state().panel_request.active);
  EXPECT_EQ(window.state().panel_request.target, 6);
  std::vector<std::uint16_t> buttons = walk_to(6, 20);
  std::erase(buttons, std::uint16_t{0});
  EXPECT_EQ(buttons, (std::vector<std::uint16_t>{pad::kSquare, pad::kSquare, pad::kSquare,
                                                 pad::kSquare, pad::kSquare, pad::kCircle}));
  limit = 80;
  while (w(FrameRunnerWords::kPanelStateWord) != 0 && limit-- > 0) ticks(1);
  ASSERT_EQ(w(FrameRunnerWords::kPanelStateWord), 0u);
  ticks(2);
  const std::span<const PresentedGlyph> glyphs = session_.presented_glyphs();
  EXPECT_TRUE(std::any_of(glyphs.begin(), glyphs.end(), [](const PresentedGlyph& glyph) {
    return glyph.script_code == fixtures::CulpritPanelPage::target_character(6);
  }));
}

// The synthetic disc whose opening page ends in the script's memory panel, each of whose targets
// goes on to the script's actor selection.
class MemoryThenActorsWindowTest : public CellPanelWindowTest {
 protected:
  MemoryThenActorsWindowTest() : CellPanelWindowTest(fixtures::memory_then_actors_options()) {}
};

// One session, two panels the script opens: a click on memory entry 3 confirms it (the selection
// a frame after the decision) and the script goes on at entry 3's target; Enter leaves the
// target's wait and the actor selection fades in; the pointer on card 2 focuses it, a click
// confirms it, and the script goes on at entry 2's label.
TEST_F(MemoryThenActorsWindowTest, AMemoryEntryThenAnActorCardClickedInOneSession) {
  PlayerWindow& window = open();
  ticks(10);
  press_key(VK_RETURN);
  int limit = 20;
  while (w(FrameRunnerWords::kPanelStateWord) != D::kMemoryDescriptor && limit-- > 0) ticks(1);
  ASSERT_EQ(w(FrameRunnerWords::kPanelStateWord), D::kMemoryDescriptor);
  ticks(4);
  ASSERT_EQ(w(0x236734), 128u);
  const std::uint32_t panel = w(ram().manager_address() + ManagerRecord::kPanelRecord);
  using M = D::Memory;
  click(client_point(
      static_cast<std::int32_t>(M::kLeft + 3 * M::kEntryWidth + M::kEntryWidth / 2),
      static_cast<std::int32_t>(2 * (M::kEntryHeight / 2 + M::kTop) + M::kEntryHeight)));
  ASSERT_TRUE(window.state().panel_request.active);
  walk_to(3, 20);
  EXPECT_EQ(w(panel + MemoryPanel::kSelection), 0xFFFFFFFFu);
  ticks(1);
  EXPECT_EQ(w(panel + MemoryPanel::kSelection), 3u);
  limit = 20;
  while (w(FrameRunnerWords::kPanelStateWord) != 0 && limit-- > 0) ticks(1);
  ASSERT_EQ(w(FrameRunnerWords::kPanelStateWord), 0u);
  ticks(2);
  const auto presented = [&](std::uint16_t character) {
    const std::span<const PresentedGlyph> glyphs = session_.presented_glyphs();
    return std::any_of(glyphs.begin(), glyphs.end(),
                       [&](const PresentedGlyph& glyph) { return glyph.script_code == character; });
  };
  EXPECT_TRUE(presented(fixtures::MemoryPanelPage::target_character(3)));
  EXPECT_FALSE(window.state().actor_selection_active);

  // The target's wait, then the actor selection.
  ticks(4);
  press_key(VK_RETURN);
  limit = 20;
  while (w(FrameRunnerWords::kPanelStateWord) != kActorPanelDescriptor && limit-- > 0) ticks(1);
  ASSERT_EQ(w(FrameRunnerWords::kPanelStateWord), kActorPanelDescriptor);
  limit = 40;
  while (w(ActorPanelWords::kFade) != 128 && limit-- > 0) ticks(1);
  ASSERT_EQ(w(ActorPanelWords::kFade), 128u);
  ASSERT_TRUE(window.state().actor_selection_active);
  // Card 2 of the four, 112 frame pixels wide from x 88, 256 high from y 88.
  const POINT card = client_point(88 + 112 * 2 + 56, 88 + 128);
  const LPARAM at = MAKELPARAM(card.x, card.y);
  SendMessageW(window.hwnd(), WM_MOUSEMOVE, 0, at);
  ticks(1);
  EXPECT_EQ(w(ActorPanelWords::kFocus), 2u);
  click(card);
  ticks(1);
  EXPECT_EQ(w(ActorPanelWords::kClosing), 1u);
  limit = 100;
  while (w(FrameRunnerWords::kPanelStateWord) == kActorPanelDescriptor && limit-- > 0) ticks(1);
  ASSERT_EQ(w(FrameRunnerWords::kPanelStateWord), 0u);
  // The selection's result record, the manager's +28.
  const std::uint32_t table = w(ram().manager_address() + 28);
  EXPECT_EQ(w(table + ActorSelectionTable::kChosen), 2u);
  ticks(1);
  EXPECT_TRUE(presented(fixtures::ActorSelectionPage::entry_character(2)));
}

// A pointer selection in the window: the right arrow held moves cursor block 3 frame by frame,
// faster each frame; Enter confirms over no hot-spot, which takes target 9 and puts the saved
// context back.
TEST_F(CellPanelWindowTest, HeldArrowKeysMoveThePointerAndEnterTakesTargetNine) {
  GuestRam& r = ram();
  const std::uint32_t manager = r.manager_address();
  const std::uint32_t record = w(manager + ManagerRecord::kPanelBlock);
  const std::uint32_t saved = w(manager + ManagerRecord::kModeObject);
  const std::uint32_t mark = CursorSprite::at(CursorSprite::kSelectionMark);
  {
    GuestTransaction transaction(r);
    fixtures::fill_pointer_selection(r, {record, saved, kTexts});
    r.store32(fixtures::kNoHotSpotValueWord, 0xFFFFFFFF);
    for (std::uint32_t i = 0; i < 10; ++i) {
      fixtures::write_guest_text(r, kTexts + 16 * i, "start");
      r.store32(record + 40 + 8 * i, 0);
    }
    r.store32(mark + CursorSprite::kShown, 1);
    r.store32(mark + CursorSprite::kWidth, 32);
    r.store32(mark + CursorSprite::kHeight, 32);
    r.store32(mark + CursorSprite::kTargetX, 0x42C80000);  // 100.0
    r.store32(mark + CursorSprite::kTargetY, 0x42A00000);  // 80.0
    transaction.commit();
  }
  const std::uint32_t object = static_cast<std::uint32_t>(call(0x1210E0, 0, 0, 0, 0));
  call(0x1114F0, manager, object, 0, 0);
  PlayerWindow& window = open();
  SendMessageW(window.hwnd(), WM_KEYDOWN, vk::kRight, 0);
  std::vector<std::uint32_t> xs;
  for (int f = 0; f < 4; ++f) {
    ticks(1);
    xs.push_back(w(mark + CursorSprite::kTargetX));
  }
  SendMessageW(window.hwnd(), WM_KEYUP, vk::kRight, 0);
  // 101, 102, 104 and 107.
  EXPECT_EQ(xs, (std::vector<std::uint32_t>{0x42CA0000, 0x42CC0000, 0x42D00000, 0x42D60000}));
  press_key(vk::kReturn);
  ticks(1);
  EXPECT_EQ(w(manager + ManagerRecord::kModeObject), saved);
  EXPECT_EQ(w(mark + CursorSprite::kShown), 0u);
}

}  // namespace
}  // namespace hq7::platform::windows
