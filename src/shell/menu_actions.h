#pragma once

// The in-game menu panel: a column of actions in the side panel that mirrors what the game offers
// at the moment (its menu, its system menu's rows, the auto-advance speeds, the PC save slots on
// the game's own save screens, the brightness, the scene view, a retry), derived afresh from the
// game's memory whenever it is needed. Most actions press the game's pad buttons in the next
// frame or hand it a menu row, as the player would.

#include <cstdint>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "shell/window_input.h"
#include "shell/window_layout.h"
#include "shell/wording.h"
#include "text/system_menu_state.h"

namespace hq7 {

enum class MenuActionKind : std::int32_t {
  kGameMenu = 0,       // Triangle: the game opens its menu
  kSettings = 1,       // the settings overlay
  kContinueMenu = 2,   // the Continue popup
  kSystemMenuRow = 3,  // the system menu's row `value`, handed to the next frame
  kSaveSlot = 4,       // save into PC slot `value`
  kSlotPage = 5,       // show the slot page that starts at `value`
  kCardControls = 6,   // the card screen goes to the game's own controls
  kRetry = 7,          // run the failed frame again
  kBack = 8,           // Cross
  kPadBits = 9,        // the pad bits `value`
  kBrightness = 10,    // the pad bits `value`, on the brightness page
  kViewScene = 11,     // the scene view on (`value` 1) or off
  kCaption = 12,       // a caption, never enabled
  kDropWrites = 13,    // run the failed frame again without its card writes
};

struct MenuAction {
  MenuActionKind kind = MenuActionKind::kCaption;
  std::int32_t value = 0;
  std::string label;  // UTF-8, in the window's language
  bool enabled = false;
  bool selected = false;
  ClientRect rect;
  friend bool operator==(const MenuAction&, const MenuAction&) = default;
};

// The rows for the layout, laid out down the side panel; none without a panel. Reads guest
// memory only; its readers' failures propagate.
std::vector<MenuAction> game_menu_actions(const PlayerWindowState& state, GuestRam& ram,
                                          const WindowLayout& layout);

// The rows' rectangles: n rows down a panel of width and height, starting about a third down.
// Nothing for no rows.
void lay_out_menu_rows(std::vector<MenuAction>& rows, std::int32_t panel_width,
                       std::int32_t panel_height);

// The label of a system-menu action code; empty for an unknown code.
std::string system_menu_row_label(std::uint32_t code, std::uint32_t language);

// The system menu runs on the chapter save screen (16).
bool chapter_save_screen_shown(GuestRam& ram);

// What running the row does, whether or not it is enabled.
void perform_menu_action(PlayerWindowState& state, WindowInputHost& host, const MenuAction& row);

// Runs row index of the list for the layout when it exists and is enabled.
void run_menu_action(PlayerWindowState& state, WindowInputHost& host, GuestRam& ram,
                     const WindowLayout& layout, std::uint32_t index);

// The index of the first enabled row holding the point.
std::optional<std::uint32_t> menu_action_at(const std::vector<MenuAction>& rows, ClientPoint point);

}  // namespace hq7
