/*
 * Gives the scenarios their input, painting, frame and report steps. Input goes out through
 * SendMessageW, so the window has handled a key or click before the caller reads any state. A
 * missing menu action or a failed frame is raised as std::runtime_error, which ends a scenario at
 * the step that went wrong.
 */
#include "shell/windows/verification_runs/verification_steps.h"

#include <stdexcept>

#include "guest/guest_ram.h"
#include "shell/windows/player_window.h"
#include "shell/windows/screen_capture.h"
#include "text/name_grid_view.h"
#include "verify/json_report.h"

namespace hq7::platform::windows {

std::filesystem::path capture_qa_png(PlayerWindow& window, std::string_view name) {
  const std::filesystem::path target = window.options().root / "local" / "pc-core" / "player" /
                                       "qa-captures" / std::filesystem::path(name);
  return screen_capture(
      window.hwnd(), [&window](HDC dc) { window.paint(dc); }, target, false);
}

std::string qa_capture(PlayerWindow& window, std::string_view name) {
  return root_relative_path(window.options().root, capture_qa_png(window, name));
}

void press_key(PlayerWindow& window, WPARAM key) {
  SendMessageW(window.hwnd(), WM_KEYDOWN, key, 0);
  SendMessageW(window.hwnd(), WM_KEYUP, key, 0);
}

void click_at(PlayerWindow& window, std::int32_t x, std::int32_t y, bool move) {
  const LPARAM point = MAKELPARAM(x, y);
  if (move) SendMessageW(window.hwnd(), WM_MOUSEMOVE, 0, point);
  SendMessageW(window.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, point);
  SendMessageW(window.hwnd(), WM_LBUTTONUP, 0, point);
}

void click_menu_action(PlayerWindow& window, MenuActionKind kind, std::int32_t value) {
  for (const MenuAction& action : window.game_menu_actions()) {
    if (action.kind != kind || action.value != value || !action.enabled) continue;
    click_centre(window, action.rect, false);
    return;
  }
  throw std::runtime_error(kNoEnabledMenuActionMessage);
}

void CALLBACK close_popup_menu_timer(HWND window, UINT, UINT_PTR timer, DWORD) {
  // SetTimer repeats until killed, so this makes it fire once.
  KillTimer(window, timer);
  EndMenu();
}

void arm_popup_menu_close(PlayerWindow& window) {
  // A tracked popup menu blocks its caller, but its own message loop still dispatches timers,
  // which is how this one gets to run.
  SetTimer(window.hwnd(), kPopupMenuCloseTimer, kPopupMenuCloseMs, close_popup_menu_timer);
}

bool answer_name_editor(PlayerWindow& window) {
  GuestRam& ram = window.session().memory();
  const NameGridGroup editor = name_grid_cell(ram, ram.manager_address());
  if (editor.valid == 0) return false;
  press_key(window, editor.confirming == 0 ? 'I' : (editor.option != 0 ? VK_UP : VK_RETURN));
  return true;
}

void paint_now(PlayerWindow& window) {
  // UpdateWindow paints only when some area is invalid, so the whole client area is marked first.
  InvalidateRect(window.hwnd(), nullptr, FALSE);
  UpdateWindow(window.hwnd());
}

void tick_or_raise(PlayerWindow& window) {
  window.frame_tick();
  if (!window.state().error_text.empty()) throw std::runtime_error(window.state().error_text);
}

void finish_with_report(PlayerWindow& window, std::string_view report,
                        std::string_view write_failure) {
  // The report comes first: if writing raises, no close is posted. Posting lets the scenario
  // return before the window closes.
  write_report(verification_report_path(window.options(), window.story()), report, write_failure);
  PostMessageW(window.hwnd(), WM_CLOSE, 0, 0);
}

}  // namespace hq7::platform::windows
