// The chart run of vi4v: from the open menu the time chart must show its rows and cells, a cell's
// label switching language with F6; the endings grid must show all 90 endings, locked ones
// without their titles, the pointer focusing the ending under it; the settings page's rows must
// take clicks, apply, and keep the values when reopened; and a click on a time-chart cell must
// take the story back to that cell's place.
#include <array>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "shell/windows/verification_runs/verify_menu.h"
#include "text/ending_list.h"
#include "text/story_text_lookup.h"
#include "text/time_chart.h"
#include "verify/list_entry.h"
#include "verify/loop_decisions.h"
#include "verify/menu_family_reports.h"

namespace hq7::platform::windows {
namespace {

// Takes an already open system menu through the time chart, endings and settings, then jumps into
// the story from a chart cell. The three screens are each opened from the root by clicking a menu
// row, so the run goes back to the root between them. Guest memory supplies the data to check, and
// the window's overlay cells supply the places to click. The jump comes last because it closes the
// menu the other steps need. One ChartReport gathers the findings and is written only when the
// story has input again.
constexpr std::int32_t kRootScreen = 0;
constexpr std::int32_t kChartScreen = 1;
constexpr std::int32_t kEndingsScreen = 3;
constexpr std::int32_t kSettingsScreen = 4;
constexpr std::int32_t kChartJumpScreen = 8;
constexpr std::size_t kEndingRows = 90;
constexpr std::size_t kSettingsRows = 5;
constexpr std::uint32_t kStoryReturnFrames = 600;
// The story label a chosen chart destination returns to, and the story context's singleton.
constexpr std::uint32_t kChartReturnLabel = 0x2381E0;
constexpr std::uint32_t kStoryContext = 0x235F3C;

// This refers to the window's live list, so verify_charts copies a cell whose value it needs after
// another frame.
const std::vector<ValuedRect>& cells(PlayerWindow& window) { return window.state().screen_cells; }

void raise_frame_error(MenuRun& run) {
  if (run.failed()) throw std::runtime_error(run.window().state().error_text);
}

// Expects the menu at its root, where the position in actions is the row to click: with actions 7,
// 3, 5 and a wanted value of 3, row 1 is clicked. If a value occurred twice, the later row would
// win.
void open_chart_screen(MenuRun& run, SystemMenuAction action, std::int32_t screen) {
  const std::vector<std::uint32_t> actions = run.menu().actions;
  std::optional<std::uint32_t> row;
  for (std::uint32_t k = 0; k < actions.size(); ++k)
    if (actions[k] == static_cast<std::uint32_t>(action)) row = k;
  if (!row) throw std::runtime_error("Requested chart missing from current original menu");
  PlayerWindow& window = run.window();
  click_menu_action(window, MenuActionKind::kSystemMenuRow, static_cast<std::int32_t>(*row));
  window.frame_tick();
  window.frame_tick();
  // Painted after the two frames, because callers read the overlay cells as soon as this returns.
  paint_now(window);
  raise_frame_error(run);
  if (run.menu().screen != screen)
    throw std::runtime_error("Chart action did not open the original screen");
}

// Sends Cancel only on the frames return_to_root_cancels picks, and looks at the screen before
// each one. A menu already at its root therefore gets no key, and a failed frame ends the loop
// early.
void return_to_menu_root(MenuRun& run) {
  for (std::uint32_t k = 0; k < kReturnToRootFrames; ++k) {
    if (run.menu().screen == kRootScreen || run.failed()) break;
    if (return_to_root_cancels(k)) press_key(run.window(), VK_BACK);
    run.window().frame_tick();
  }
  raise_frame_error(run);
  // The screen number alone is not enough: a menu that has closed must not pass for one at its
  // root.
  if (!run.menu().present || run.menu().screen != kRootScreen)
    throw std::runtime_error("Chart did not return to original root menu");
  run.window().frame_tick();
}

// The index is a position in the painted list, not the cell's value. Painting first matches the
// rectangles to the current screen, and the two frames let the game act on the click.
void click_overlay_cell(MenuRun& run, std::size_t index) {
  PlayerWindow& window = run.window();
  paint_now(window);
  click_centre(window, list_entry(cells(window), index, "overlay cell").rect, false);
  window.frame_tick();
  window.frame_tick();
}

// Table, title id and title bytes stay the same for a given cell, so two calls can differ only
// through the window's language.
std::string chart_cell_label(PlayerWindow& window, const TimeChartCell& cell) {
  const std::span<const std::uint8_t> key(reinterpret_cast<const std::uint8_t*>(cell.title.data()),
                                          cell.title.size());
  return std::string(PhraseLookup(window.text_tables().phrases)
                         .find("vi4v-time", static_cast<std::uint32_t>(cell.title_id), key,
                               window.display().language));
}

}  // namespace

void verify_charts(MenuRun& run) {
  PlayerWindow& window = run.window();
  ChartReport report;
  report.cold_menu_frame = run.cold_menu_frame();

  open_chart_screen(run, SystemMenuAction::kTimeChart, kChartScreen);
  const TimeChartView chart = read_chart_titles(run.ram());
  if (chart.rows.empty() || chart.cells.empty())
    throw std::runtime_error("No source-accessible time chart data");
  report.time_rows = chart.rows.size();
  report.time_cells = chart.cells.size();
  report.chart_capture = qa_capture(window, "vi4v-first-time-chart-zh-Hans.png");
  // Cells without a title cannot show a language change, so the first titled one is used. The
  // pointer stays valid because chart is a constant local that lives to the end of the run.
  const TimeChartCell* compared = nullptr;
  for (const TimeChartCell& cell : chart.cells) {
    if (!cell.title.empty()) {
      compared = &cell;
      break;
    }
  }
  if (compared == nullptr) throw std::runtime_error("No unlocked chart label to compare");
  report.time_title_id = static_cast<std::uint32_t>(compared->title_id);
  report.zh = chart_cell_label(window, *compared);
  // A repaint is enough here: the switch belongs to the window, and no game frame is run between
  // the two labels.
  press_key(window, VK_F6);
  paint_now(window);
  report.en = chart_cell_label(window, *compared);
  if (report.zh.empty() || report.en.empty() || report.zh == report.en)
    throw std::runtime_error("Chart language did not switch");
  press_key(window, VK_F6);
  press_key(window, VK_F6);

  return_to_menu_root(run);
  open_chart_screen(run, SystemMenuAction::kEndings, kEndingsScreen);
  const std::vector<EndingListEntry> endings = read_ending_list(run.ram());
  // The guest list and the painted grid are counted separately, so a row missing from either one
  // fails.
  if (endings.size() != kEndingRows || cells(window).size() != kEndingRows)
    throw std::runtime_error("Ending grid does not match original rows");
  // Only an unreached ending that carries a name is refused; a reached one with an empty name
  // passes.
  for (const EndingListEntry& ending : endings)
    if (!ending.reached && !ending.name.empty())
      throw std::runtime_error("Locked ending disclosed title");
  report.ending_rows = endings.size();
  const std::int32_t focus_before = run.menu().screen_value;
  const ValuedRect last = cells(window).back();
  // Sent rather than posted, so the move is handled before the frame below. The point is the
  // cell's centre in client coordinates: edges at 100 and 140 give x = 120.
  SendMessageW(
      window.hwnd(), WM_MOUSEMOVE, 0,
      MAKELPARAM((last.rect.left + last.rect.right) / 2, (last.rect.top + last.rect.bottom) / 2));
  window.frame_tick();
  const std::int32_t focus_after = run.menu().screen_value;
  // The focus must both change and land on the last cell's value. Had it stood there already, the
  // move would prove nothing, and the run fails.
  if (focus_after == focus_before || focus_after != last.value)
    throw std::runtime_error("Mouse did not focus real ending index");
  report.mouse_focus = static_cast<std::uint32_t>(last.value);

  return_to_menu_root(run);
  open_chart_screen(run, SystemMenuAction::kSettings, kSettingsScreen);
  if (cells(window).size() != kSettingsRows)
    throw std::runtime_error("Original five settings rows missing");
  const std::array<std::int32_t, 4> before = run.menu().settings_values;
  click_overlay_cell(run, 1);
  click_overlay_cell(run, 2);
  click_overlay_cell(run, 3);
  const std::array<std::int32_t, 4> changed = run.menu().settings_values;
  // Starts at 1 because cell 0 was not clicked. Clicking cell k must change settings value k; cell
  // 4 then applies the values and leaves for the root.
  for (std::size_t k = 1; k < changed.size(); ++k)
    if (changed[k] == before[k])
      throw std::runtime_error("Source settings did not consume original menu row clicks");
  click_overlay_cell(run, 4);
  if (!run.menu().present || run.menu().screen != kRootScreen)
    throw std::runtime_error("Apply settings did not return to root");
  open_chart_screen(run, SystemMenuAction::kSettings, kSettingsScreen);
  // Compares all four values, including the first one, which the loop above skipped.
  if (run.menu().settings_values != changed)
    throw std::runtime_error("Source settings did not survive leaving and reopening");

  return_to_menu_root(run);
  open_chart_screen(run, SystemMenuAction::kTimeChart, kChartScreen);
  if (cells(window).empty())
    throw std::runtime_error("No visible unlocked chart target for mouse return");
  // Copied before the click, since the frame that follows may replace the cell list.
  const ValuedRect first = cells(window).front();
  report.clicked_cell = static_cast<std::uint32_t>(first.value);
  click_centre(window, first.rect, false);
  window.frame_tick();
  report.returned_label_pointer = run.ram().load32(kChartReturnLabel);
  // One frame after the click, both signs of a chosen destination must be there: the jump screen
  // and a label pointer that is not zero.
  if (run.menu().screen != kChartJumpScreen || report.returned_label_pointer == 0)
    throw std::runtime_error("Mouse did not select a retail chart destination");
  // Both conditions are needed, as the menu may be gone before the story context owns input. The
  // context pointer is loaded again on every call.
  const auto story_resumed = [&run] {
    return !run.menu().present && run.input_owner() == run.ram().load32(kStoryContext);
  };
  // Tests after each frame, so at least one runs unless the run has already failed; 600 frames is
  // the limit.
  for (std::uint32_t k = 0; k < kStoryReturnFrames && !run.failed(); ++k) {
    window.frame_tick();
    if (story_resumed()) break;
  }
  // Raised first, so a frame error that ended the loop is reported as itself and not as a missing
  // return to the story.
  raise_frame_error(run);
  if (!story_resumed())
    throw std::runtime_error("Selected time-chart row did not return to the retail story context");
  report.story_return_tick = window.session().frame_counter();
  finish_with_report(window, chart_report(report), "Could not write chart receipt");
}

}  // namespace hq7::platform::windows
