// The game's panels in the player window over real sessions of the synthetic disc. The actor
// panel, whose selection the script reaches: 32 frames after it opens, the window paints the two
// bands and the four cards from the disc's panel atlas where the layout puts them (the focused
// card's highlight over it); the pointer over a card focuses it, a click confirms it, and once the
// panel has faded out nothing of it is painted and the script goes on at the chosen entry. A cell
// panel whose draw routine stands in: the sprite it draws through the panel routine's call sites
// shows on the stage, and a click on it walks the panel's cursor to its cell and confirms it.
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
#include "fixtures/refusing_session_maker.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/title_routine_stand_ins.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/translation_kit.h"
#include "shell/pad_keys.h"
#include "shell/panel_layers.h"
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

  PlayerWindow& open(fixtures::GameSessionHost& host = actor_host()) {
    game_ = host.build("vi4v");
    session_ = std::make_unique<ProjectGameSession>(*game_);
    window_ = std::make_unique<PlayerWindow>(options_, "vi4v", *session_,
                                             fixtures::refusing_session_maker(), scenarios_,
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

// The culprit panel's draw routine, standing in: each frame it moves its cursor a cell on the
// jump key and notes a confirm, then transfers its 64 x 64 texture and draws it as the sprite of
// cell 5, both from the call sites of the panel's own update routine.
struct StandInCellPanel {
  static constexpr std::uint32_t kEntry = 0x149F58;
  static constexpr std::uint32_t kTransferSite = 0x14A5B0;
  static constexpr std::uint32_t kSpriteSite = 0x14A75C;
  static constexpr std::uint32_t kTexture = 0x1AC0000;
  static constexpr std::uint32_t kSide = 64;
  static constexpr std::uint32_t kCell = 5;
  static constexpr std::int32_t kX = 200;  // frame pixels
  static constexpr std::int32_t kY = 200;
  // Where the stand-in counts the confirms it saw.
  static constexpr std::uint32_t kConfirms = 0x1A90300;
  static constexpr GuestFrame kFrame{0x80, {{kS0, 0x60}, {kS1, 0x68}, {kRa, 0x70}}};

  static std::uint64_t draw(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
    using C = CellPanelWords;
    GuestCode g(token, ctx, memory);
    switch (ctx.pc) {
      case kEntry:
        break;
      case kTransferSite + 8:
        goto after_transfer;
      case kSpriteSite + 8:
        goto done;
      default:
        raise_unknown_resume_point(kEntry, ctx.pc);
    }
    kFrame.open(g);
    {
      const std::uint16_t pressed = g.load16(0x238702);
      if ((pressed & pad::kSquare) != 0) {
        std::uint32_t column = g.load32(C::kCulpritColumn) + 1;
        std::uint32_t row = g.load32(C::kCulpritRow);
        if (column == C::kCulpritColumns) column = 0, ++row;
        g.store32(C::kCulpritColumn, column);
        g.store32(C::kCulpritRow, row);
      }
      if ((pressed & pad::kCircle) != 0) g.store32(kConfirms, g.load32(kConfirms) + 1);
    }
    ctx.set_w(kA1, kTexture);
    ctx.set_w(kA2, 0x5A000);
    ctx.set_w(kA3, 0);
    ctx.set_w(kT0, 640);
    ctx.set_w(kT1, kSide);
    ctx.set_w(kT2, kSide);
    ctx.set_w(kT3, 0);
    g.store32(g.sp() + 0, 0);
    g.store32(g.sp() + 8, kSide * kSide / 4);
    if (!g.call(0x1363C8, kTransferSite)) return 0;
  after_transfer:
    ctx.set_w(kA0, ctx.w(kV0));
    ctx.set_w(kA1, 16 * kX);
    ctx.set_w(kA2, 8 * kY);
    ctx.set_w(kA3, kSide);
    ctx.set_w(kT0, kSide / 2);
    ctx.set_w(kT1, 0);
    ctx.set_w(kT2, 0);
    ctx.set_w(kT3, kSide);
    ctx.set_w(kS1, kCell);
    {
      const std::uint32_t stack[] = {kSide, 0, 0, 0, 0, 0x80808080, 1, 0x40, 0, 0};
      for (std::uint32_t k = 0; k < std::size(stack); ++k) g.store32(g.sp() + 8 * k, stack[k]);
    }
    if (!g.call(0x135CF8, kSpriteSite)) return 0;
  done:
    kFrame.close(g);
    return g.ret();
  }
};

SessionRuntime& cell_panel_runtime() {
  static SessionRuntime runtime([] {
    SessionRuntimeStandIns stand_ins = fixtures::session_test_stand_ins();
    stand_ins.translations = [title = stand_ins.translations](TranslatedFunctionTable& table) {
      if (title) title(table);
      table.add(StandInCellPanel::kEntry, StandInCellPanel::draw);
    };
    return stand_ins;
  }());
  return runtime;
}

TEST_F(ActorPanelWindowTest, ACellPanelsSpriteShowsOnTheStageAndAClickWalksItsCursorThere) {
  using C = CellPanelWords;
  using S = StandInCellPanel;
  static fixtures::GameSessionHost host(runtime_engine(cell_panel_runtime()));
  PlayerWindow& window = open(host);
  tick(window, 3);
  const PanelTexel texel{200, 40, 90, 128};
  {
    GuestTransaction transaction(ram());
    for (std::uint32_t i = 0; i < S::kSide * S::kSide; ++i) {
      ram().store32(S::kTexture + 4 * i, std::uint32_t{texel.r} | std::uint32_t{texel.g} << 8 |
                                             std::uint32_t{texel.b} << 16 |
                                             std::uint32_t{texel.a} << 24);
    }
    ram().store32(C::kCulpritBusy, 0);
    ram().store32(C::kCulpritFade, C::kShown);
    ram().store32(C::kCulpritColumn, 0);
    ram().store32(C::kCulpritRow, 0);
    ram().store32(kPanelStateWord, 0x22C218);
    transaction.commit();
  }
  tick(window);
  ASSERT_EQ(ram().load32(PanelSpriteList::kCount), 1u);
  const RECT sprite = on_stage(S::kX, S::kY, S::kSide, S::kSide);
  {
    const Shot shot(window.hwnd());
    EXPECT_EQ(shot.matching(sprite, RGB(texel.r, texel.g, texel.b)), area(sprite));
    const RECT beside = on_stage(S::kX + S::kSide, S::kY, S::kSide, S::kSide);
    EXPECT_EQ(shot.matching(beside, RGB(texel.r, texel.g, texel.b)), 0);
  }
  // A click on the sprite: the window walks the cursor from cell 0 to cell 5 with the jump key
  // and confirms there.
  const LPARAM at = MAKELPARAM((sprite.left + sprite.right) / 2, (sprite.top + sprite.bottom) / 2);
  SendMessageW(window.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(window.hwnd(), WM_LBUTTONUP, 0, at);
  EXPECT_TRUE(window.state().panel_request.active);
  for (int i = 0; i < 40 && ram().load32(S::kConfirms) == 0; ++i) tick(window);
  EXPECT_EQ(ram().load32(C::kCulpritRow) * 4 + ram().load32(C::kCulpritColumn), S::kCell);
  EXPECT_EQ(ram().load32(S::kConfirms), 1u);
  EXPECT_FALSE(window.state().panel_request.active);
}

}  // namespace
}  // namespace hq7::platform::windows
