#pragma once

// The player's sessions over the product's engine. The engine is built when the first session is
// opened, once the disc is known: the disc's product code names the memory card's files. Later
// sessions of a disc with the same code share it.

#include <functional>

#include "session/session_runtime.h"
#include "shell/windows/player_entry.h"

namespace hq7::platform::windows {

// stand_ins gives what the engine registers beside the product's own (none when empty).
SessionOpener project_game_opener(std::function<SessionRuntimeStandIns()> stand_ins = {});

}  // namespace hq7::platform::windows
