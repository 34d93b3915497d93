#pragma once

// The verification scenarios a player build can run, by name. The window runs the scenario of its
// mode when the private start message arrives; a name the table lacks is refused.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "shell/launch_options.h"

namespace hq7 {

namespace platform::windows {
class PlayerWindow;
}

using PlayerScenario = std::function<void(platform::windows::PlayerWindow&)>;
using PlayerScenarioTable = std::map<std::string, PlayerScenario, std::less<>>;

// The scenario a run of mode runs ("verify_window", "verify_scene_effect_1", ...).
std::string scenario_name(VerificationMode mode, bool menu_flag, std::uint32_t prefs_mode);

// Runs the named scenario; one the table lacks raises "No native service registered for " and
// its name.
void run_scenario(const PlayerScenarioTable& table, std::string_view name,
                  platform::windows::PlayerWindow& window);

}  // namespace hq7
