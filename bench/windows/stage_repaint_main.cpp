// hq7_stage_repaint: what a repaint of the player window costs while the frame, the options and
// the translated story text stay the same (the stage then comes from the painter's cache),
// against a floor that paints the same side panel on the same device context and copies the
// stage once. The two alternate in blocks within one run, so both see the same machine. Prints
// one line:
//   repaint: N paints, cached X us, floor Y us, ratio R
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "fixtures/opening_page_session.h"
#include "fixtures/refusing_session_maker.h"
#include "fixtures/story_text_table_builder.h"
#include "shell/project_game_session.h"
#include "shell/windows/gdi_canvas.h"
#include "shell/windows/player_window.h"
#include "shell/windows/run_window.h"
#include "shell/windows/window_probes.h"

namespace {

using hq7::platform::windows::PlayerWindow;
using Clock = std::chrono::steady_clock;

// Each block gives one mean per side, so the printed medians rest on 20 values a side, taken from
// 20 * 50 = 1000 paints.
constexpr int kBlocks = 20;
constexpr int kPaintsPerBlock = 50;

// Takes its own copy, so sorting leaves the caller's block order alone. With an even count it
// returns the upper of the two middle values: for 20 blocks, index 10, the eleventh smallest. The
// vector must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  using namespace hq7;
  using namespace hq7::platform::windows;
  // Declared ahead of the window and kept until main returns, because the paint views below hold a
  // pointer to its tables.
  const std::unique_ptr<fixtures::BuiltTextTables> tables =
      fixtures::opening_page_text_tables(fixtures::opening_page_options());
  std::unique_ptr<ProjectGame> game = fixtures::opening_page_host().build("vi4v");
  ProjectGameSession session(*game);
  LaunchOptions options;
  options.root = fixtures::opening_page_host().root();
  options.verifying = true;
  const PlayerScenarioTable scenarios;
  const PlayerWindowClass window_class(instance);
  PlayerWindow window(options, "vi4v", session, fixtures::refusing_session_maker(), scenarios, {},
                      tables->tables());
  const fixtures::SyntheticGameDisc& disc = fixtures::opening_page_host().disc();
  window.set_text_atlases(disc.member_bytes("EFFECT/mark.ctf"),
                          disc.member_bytes("EFFECT/love.ctf"));
  window.open(instance);
  ShowWindow(window.hwnd(), SW_SHOWNOACTIVATE);
  // At most five frames are run, and an error text ends them early; the check that follows decides
  // whether there is anything to measure.
  for (int frame = 0; frame < 5 && window.state().error_text.empty(); ++frame) window.frame_tick();
  // Without translated runs the timing would be of a stage that lacks its story text, so the run
  // ends here with 1 before any paint is timed.
  if (window.presentation().story_text.runs.empty()) {
    std::printf("repaint: no translated text on the stage\n");
    return 1;
  }

  ProbeBitmap target(kClientWidth, kClientHeight);
  // Nothing is drawn into this bitmap: the floor needs the cost of a copy of the stage's size,
  // whatever the pixels are.
  ProbeBitmap stage_copy(kClientWidth, kClientHeight);
  window.paint(target.dc());  // fills the stage cache
  // Read after the filling paint, so the difference taken at the end covers the timed paints
  // alone.
  const std::uint32_t cached_before = window.cached_stage_paints();

  const WindowLayout layout = window_layout(kClientWidth, kClientHeight, false);
  const OwnedFont title(create_gdi_font(25, FW_NORMAL, L"SimSun"));
  const OwnedFont body(create_gdi_font(16, FW_NORMAL, L"Microsoft YaHei UI"));
  const OwnedFont hint(create_gdi_font(13, FW_NORMAL, L"Microsoft YaHei UI"));
  const std::int32_t overlay_height = overlay_font_height_for(kClientHeight);
  const OwnedFont overlay(create_gdi_font(overlay_height, FW_NORMAL, L"Microsoft YaHei UI"));
  const OwnedFont label(
      create_gdi_font(label_font_height_for(overlay_height), FW_NORMAL, L"Consolas"));
  // Holds bare handles, which stay valid only while the OwnedFont objects above live. All are made
  // before the loops, so the floor carries no font creation.
  const WindowFonts fonts{title.get(), body.get(), hint.get(), overlay.get(), label.get()};
  GuestRam& ram = game->guest();
  // Read once, outside the timing; no frame is ticked from here on.
  const SystemMenuState menu = read_system_menu_state(ram, ram.manager_address());
  const std::vector<MenuAction> rows = window.game_menu_actions();
  const RECT stage =
      RECT{layout.stage.left, layout.stage.top, layout.stage.right, layout.stage.bottom};

  std::vector<double> cached;
  std::vector<double> floor;
  for (int block = 0; block < kBlocks; ++block) {
    auto start = Clock::now();
    for (int paint = 0; paint < kPaintsPerBlock; ++paint) window.paint(target.dc());
    // A block's time is divided by its paints: 5000 us over 50 paints is recorded as 100 us.
    cached.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                     kPaintsPerBlock);
    start = Clock::now();
    for (int paint = 0; paint < kPaintsPerBlock; ++paint) {
      BitBlt(target.dc(), stage.left, stage.top, stage.right - stage.left, stage.bottom - stage.top,
             stage_copy.dc(), 0, 0, SRCCOPY);
      // The canvas and the view are made anew for each paint, so their set-up counts towards the
      // floor.
      GdiCanvas canvas(target.dc(), fonts);
      PaintView view{canvas, window.state(), window.display().language, "vi4v",
                     ram,    overlay_height, &tables->tables()};
      paint_side_panel(view, layout, menu, rows, "13-0-0-0");
    }
    floor.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                    kPaintsPerBlock);
  }
  const std::uint32_t cached_paints = window.cached_stage_paints() - cached_before;
  const double cached_us = median(cached);
  const double floor_us = median(floor);
  std::printf("repaint: %d paints (%u from the cache), cached %.1f us, floor %.1f us, ratio %.2f\n",
              kBlocks * kPaintsPerBlock, cached_paints, cached_us, floor_us, cached_us / floor_us);
  DestroyWindow(window.hwnd());
  // The figures are printed either way, but the exit code is 0 only if all 1000 timed paints came
  // from the cache; 999 gives 1.
  return cached_paints == static_cast<std::uint32_t>(kBlocks * kPaintsPerBlock) ? 0 : 1;
}
