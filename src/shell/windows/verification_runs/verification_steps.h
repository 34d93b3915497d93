#pragma once

// The steps every verification scenario takes on the player window: window captures, keys and
// clicks sent as messages (handled before the call returns), the timer that closes a popup menu a
// step opens, and frames stepped with their failure checked.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/menu_actions.h"

namespace hq7::platform::windows {

class PlayerWindow;

// The timer that closes the next tracked popup menu, and its delay.
inline constexpr UINT_PTR kPopupMenuCloseTimer = 832;
inline constexpr UINT kPopupMenuCloseMs = 20;

inline constexpr char kNoEnabledMenuActionMessage[] = "Expected an enabled original menu item";

// Captures the client area to root/local/pc-core/player/qa-captures/name, replacing a file of
// that name; returns the path written.
std::filesystem::path capture_qa_png(PlayerWindow& window, std::string_view name);
// The capture's path relative to the root, with forward slashes.
std::string qa_capture(PlayerWindow& window, std::string_view name);

// WM_KEYDOWN then WM_KEYUP of the key.
void press_key(PlayerWindow& window, WPARAM key);
// A left click (button down, button up) at the client point; with move, a pointer move first.
void click_at(PlayerWindow& window, std::int32_t x, std::int32_t y, bool move);
template <typename Rect>
void click_centre(PlayerWindow& window, const Rect& rect, bool move) {
  click_at(window, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2, move);
}

// Clicks the first enabled action of the side panel with that kind and value; none raises
// kNoEnabledMenuActionMessage.
void click_menu_action(PlayerWindow& window, MenuActionKind kind, std::int32_t value);

// The timer procedure: kills its timer and ends the popup menu being tracked.
void CALLBACK close_popup_menu_timer(HWND window, UINT message, UINT_PTR timer, DWORD time);
// Arms kPopupMenuCloseTimer on the window before a step that may track a popup menu.
void arm_popup_menu_close(PlayerWindow& window);

// When the game's name editor is up, one key toward taking its default name: the accept key (I)
// while no confirmation shows, else Up to the confirmation's first answer, then Enter. Returns
// whether the editor was up (and a key went).
bool answer_name_editor(PlayerWindow& window);

// Paints what is invalid now (the frame's changes).
void paint_now(PlayerWindow& window);
// One frame of the window; a frame that failed raises its error text.
void tick_or_raise(PlayerWindow& window);

// Writes the run's report (verification_report_path), raising write_failure when it cannot, then
// posts WM_CLOSE.
void finish_with_report(PlayerWindow& window, std::string_view report,
                        std::string_view write_failure);

}  // namespace hq7::platform::windows
