#pragma once

// The way back to the story chooser: the stories of the game's first title table, start screen 1
// focused on its first item, the window's input reset, and every story's memory-card records
// scanned afresh.

#include <filesystem>

#include "shell/launch_options.h"
#include "shell/player_session.h"
#include "shell/window_input.h"

namespace hq7 {

// A story whose card cannot be scanned leaves the failure's text on the notice line; the other
// stories are still scanned. The title tables' failures raise, with the state as it was.
void enter_story_chooser(PlayerWindowState& state, PlayerSession& session, const LaunchOptions& run,
                         const std::filesystem::path& card_batch_dir);

}  // namespace hq7
