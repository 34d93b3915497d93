// The actor panel in the player window over a real session of the synthetic disc, whose script
// reaches an actor selection: 32 frames after it opens, the window paints the two bands and the
// four cards from the disc's panel atlas where the layout puts them (the focused card's
// highlight over it); the pointer over a card focuses it, a click confirms it, and once the panel
// has faded out nothing of it is painted and the script goes on at the chosen entry.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/actor_selection_page.h"
#include "fixtures/game_session_host.h"
#include "fixtures/panel_file_builder.h"
#include "fixtures/scratch_folder.h"
#include "guest/manager_record.h"
#include "shell/pad_keys.h"
#include "shell/project_game_session.h"
#include "shell/window_layout.h"
#include "shell/windows/player_window.h"
#include "shell/windows/run_window.h"
#include "text/actor_panel_routines.h"
#include "window_probes.h"

namespace hq7::platform::windows {
namespace {

using namespace std::chrono_literals;
using fixtures::PanelTexel;
using fixtures::SyntheticPanelFiles;
using W = ActorPanelWords;

constexpr int kClientW = kClientWidth;
constexpr int kClientH = kClientHeight;
constexpr std::uint32_t kPanelStateWord = 0x2387A8;
constexpr std::uint32_t kActorPanel = 0x22C378;

fixtures::GameSessionHost& actor_host() {
  static fixtures::GameSessionHost host(runtime_engine(fixtures::session_test_runtime()),
                                        fixtures::actor_selection_options());
  return host;
}

// A texel as the panel paints it: its colour scaled by the cards' modulation of 127/128.
COLORREF painted(PanelTexel texel) {
  return RGB((texel.r * 127) >> 7, (texel.g * 127) >> 7, (texel.b * 127) >> 7);
}

bool close_to(COLORREF a, COLORREF b) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= 3 && std::abs(GetGValue(a) - GetGValue(b)) <= 3 &&
         std::abs(GetBValue(a) - GetBValue(b)) <= 3;
}

class Shot {
 public:
  explicit Shot(HWND window) : probe_(kClientW, kClientH) {
    UpdateWindow(window);
    const HDC client = GetDC(window);
    BitBlt(probe_.dc(), 0, 0, kClientW, kClientH, client, 0, 0, SRCCOPY);
    ReleaseDC(window, client);
  }
  COLORREF at(int x, int y) const { return probe_.pixel(x, y); }
  int matching(const RECT& box, COLORREF colour) const {
    int count = 0;
    for (int y = box.top; y < box.bottom; ++y)
      for (int x = box.left; x < box.right; ++x) count += close_to(at(x, y), colour) ? 1 : 0;
    return count;
  }

 private:
  ProbeBitmap probe_;
};

class ActorPanelWindowTest : public ::testing::Test {
 protected:
  ActorPanelWindowTest() : class_(GetModuleHandleW(nullptr)) {
    options_.root = scratch_.path();
    std::filesystem::create_directories(scratch_.path() / "local" / "pc-core" / "player");
  }
  ~ActorPanelWindowTest() override {
    if (window_ && IsWindow(window_->hwnd())) DestroyWindow(window_->hwnd());
    pump(100ms);
  }

  PlayerWindow& open() {
    game_ = actor_host().build("vi4v");
    session_ = std::make_unique<ProjectGameSession>(*game_);
    window_ = std::make_unique<PlayerWindow>(options_, "vi4v", *session_, scenarios_,
                                             std::filesystem::path(), data::built_in_text_tables());
    window_->open(GetModuleHandleW(nullptr));
    ShowWindow(window_->hwnd(), SW_SHOWNOACTIVATE);
    RECT client;
    GetClientRect(window_->hwnd(), &client);
    EXPECT_EQ(client.right, kClientW);
    EXPECT_EQ(client.bottom, kClientH);
    return *window_;
  }
  GuestRam& ram() { return game_->guest(); }
  std::uint32_t table() { return ram().load32(ram().load32(kManagerAddressWord) + 28); }
  void tick(PlayerWindow& window, int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      window.frame_tick();
      ASSERT_TRUE(window.state().error_text.empty()) << window.state().error_text;
    }
  }
  // A rectangle of the 640 x 448 game frame on the stage, shrunk by margin client pixels.
  RECT on_stage(int x, int y, int width, int height, int margin = 3) const {
    const WindowLayout layout = window_layout(kClientW, kClientH, false);
    const int w = layout.stage.right - layout.stage.left;
    const int h = layout.stage.bottom - layout.stage.top;
    return RECT{layout.stage.left + mul_div(x, w, 640) + margin,
                layout.stage.top + mul_div(y, h, 448) + margin,
                layout.stage.left + mul_div(x + width, w, 640) - margin,
                layout.stage.top + mul_div(y + height, h, 448) - margin};
  }
  static int area(const RECT& r) { return (r.right - r.left) * (r.bottom - r.top); }
  RECT card(int slot) const { return on_stage(88 + 112 * slot, 88, 112, 256); }

  fixtures::ScratchFolder scratch_{"actor-window"};
  PlayerWindowClass class_;
  LaunchOptions options_;
  PlayerScenarioTable scenarios_;
  std::unique_ptr<ProjectGame> game_;
  std::unique_ptr<ProjectGameSession> session_;
  std::unique_ptr<PlayerWindow> window_;
};

TEST_F(ActorPanelWindowTest, PaintsTheCardsFromTheAtlasAndTakesThePointersChoice) {
  PlayerWindow& window = open();
  // The opening page and its wait, the advance, and the frame whose command opens the panel.
  tick(window, 8);
  ASSERT_EQ(ram().load32(kPanelStateWord), 0u);
  SendMessageW(window.hwnd(), WM_KEYDOWN, vk::kReturn, 0);
  tick(window);
  SendMessageW(window.hwnd(), WM_KEYUP, vk::kReturn, 0);
  tick(window);
  ASSERT_EQ(ram().load32(kPanelStateWord), kActorPanel);
  ASSERT_EQ(ram().load32(W::kFade), 4u);
  tick(window, 31);
  ASSERT_EQ(ram().load32(W::kFade), 128u);
  EXPECT_TRUE(window.state().actor_panel_present);
  EXPECT_TRUE(window.state().actor_selection_active);

  {
    const Shot shot(window.hwnd());
    const RECT top = on_stage(0, 32, 640, 40);
    const RECT bottom = on_stage(0, 388, 640, 28);
    EXPECT_EQ(shot.matching(top, painted(SyntheticPanelFiles::top_band_colour())), area(top));
    EXPECT_EQ(shot.matching(bottom, painted(SyntheticPanelFiles::bottom_band_colour())),
              area(bottom));
    // Variable 4 is 0: the cards of row 0, 1 to 4; slot 0 has the focus and its highlight.
    for (int slot = 0; slot < 4; ++slot) {
      const auto card_number = static_cast<std::uint32_t>(slot + 1);
      const PanelTexel colour = slot == 0 ? SyntheticPanelFiles::highlight_colour(card_number)
                                          : SyntheticPanelFiles::card_colour(card_number);
      EXPECT_EQ(shot.matching(card(slot), painted(colour)), area(card(slot))) << slot;
    }
  }

  // The pointer over card 2 focuses it on the next frame; within 32 frames its highlight has risen
  // (8 a frame) and slot 0's has fallen (4 a frame).
  const RECT target = card(2);
  const LPARAM at = MAKELPARAM((target.left + target.right) / 2, (target.top + target.bottom) / 2);
  SendMessageW(window.hwnd(), WM_MOUSEMOVE, 0, at);
  tick(window);
  EXPECT_EQ(ram().load32(W::kFocus), 2u);
  SendMessageW(window.hwnd(), WM_MOUSEMOVE, 0, at);
  tick(window, 31);
  {
    const Shot shot(window.hwnd());
    EXPECT_EQ(shot.matching(card(2), painted(SyntheticPanelFiles::highlight_colour(3))),
              area(card(2)));
    EXPECT_EQ(shot.matching(card(0), painted(SyntheticPanelFiles::card_colour(1))), area(card(0)));
  }
  // A click on it confirms it.
  SendMessageW(window.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(window.hwnd(), WM_LBUTTONUP, 0, at);
  tick(window);
  EXPECT_EQ(ram().load32(W::kClosing), 1u);
  EXPECT_FALSE(window.state().actor_selection_active);
  for (int i = 0; i < 100 && ram().load32(kPanelStateWord) == kActorPanel; ++i) tick(window);
  ASSERT_EQ(ram().load32(kPanelStateWord), 0u);
  EXPECT_EQ(ram().load32(table() + ActorSelectionTable::kChosen), 2u);
  EXPECT_FALSE(window.state().actor_panel_present);
  {
    const Shot shot(window.hwnd());
    const RECT whole = on_stage(0, 0, 640, 448, 0);
    EXPECT_EQ(shot.matching(whole, painted(SyntheticPanelFiles::top_band_colour())), 0);
    EXPECT_EQ(shot.matching(whole, painted(SyntheticPanelFiles::bottom_band_colour())), 0);
    for (std::uint32_t c = 1; c <= 4; ++c) {
      EXPECT_EQ(shot.matching(whole, painted(SyntheticPanelFiles::card_colour(c))), 0) << c;
      EXPECT_EQ(shot.matching(whole, painted(SyntheticPanelFiles::highlight_colour(c))), 0) << c;
    }
  }
  // The next frame goes on at entry 2's label: its character is the page's glyph.
  tick(window);
  EXPECT_EQ(ram().load32(table() + ActorSelectionTable::kActive), 0u);
  const std::span<const PresentedGlyph> glyphs = session_->presented_glyphs();
  ASSERT_FALSE(glyphs.empty());
  EXPECT_EQ(glyphs.back().script_code, fixtures::ActorSelectionPage::entry_character(2));
}

}  // namespace
}  // namespace hq7::platform::windows
