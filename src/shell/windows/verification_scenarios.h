#pragma once

// The verification scenarios the player runs, by the names the window asks for. A scenario whose
// game behaviour is not built yet is absent, and the window refuses it by name.

#include "shell/windows/player_scenarios.h"

namespace hq7::platform::windows {

class PlayerWindow;

// The table the player's entry hands to its windows (the product's and the fixture player's).
const PlayerScenarioTable& verification_scenarios();

// The scenarios, each over the window it runs in.
void verify_preferences(PlayerWindow& window);
void verify_window(PlayerWindow& window);
void verify_menu_family(PlayerWindow& window);
void verify_titles(PlayerWindow& window);
void verify_cold_start_family(PlayerWindow& window);
void verify_new_note(PlayerWindow& window);

}  // namespace hq7::platform::windows
