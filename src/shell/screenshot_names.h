#pragma once

// What a screenshot is called: where in the game it was taken (the start screen, or the story's
// block, label and read offset with the system menu's screen), in which language and with which
// display filters; where it goes; and the comparison that keeps a user screenshot from ever
// replacing a different picture.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "guest/guest_ram.h"
#include "shell/launch_options.h"
#include "shell/settings_screen.h"
#include "shell/window_input.h"
#include "text/system_menu_state.h"

namespace hq7 {

// The value taken as unsigned, in base 36 with the digits 0-9 and A-Z, no leading zeros.
std::string to_base36(std::int32_t value);

// "10-" kind "-" focus "-" chosen work (0 unless on the continue or new-game page).
std::string start_screen_name(const PlayerWindowState& state);

// The story code ("11" "di2", "12" "di4", "13" any other), the script's block, label and read
// offset, and while the menu is present its screen, focus and screen value; empty while the
// game's script data does not describe a read position. Reads only.
std::string scene_name(GuestRam& ram, std::string_view story, const SystemMenuState& menu);

// base "-" language tag, filter tag and ending: "13-3-11-3LG-en-2x-scan.png".
std::string screenshot_file_name(std::string_view base, const DisplayOptions& display);

// "captures/screenshots" below the root, or the verification runs' manual captures.
std::filesystem::path screenshot_folder(const LaunchOptions& run);

// Both files have the same size and the same bytes, and both could be read to the end.
bool files_identical(const std::filesystem::path& a, const std::filesystem::path& b);

// The stem of a GUID-named sibling: stem + "-{" + 36 characters + "}".
bool is_guid_sibling(std::string_view stem, std::string_view candidate_stem);

}  // namespace hq7
