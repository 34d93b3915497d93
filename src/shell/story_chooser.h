#pragma once

// The way back to the story chooser: the stories of the game's first title table, start screen 1
// focused on its first item, the window's input reset, and every story's memory-card records
// scanned afresh.

#include <filesystem>
#include <functional>

#include "shell/launch_options.h"
#include "shell/player_session.h"
#include "shell/window_input.h"

namespace hq7 {

// A story whose card cannot be scanned leaves the failure's text on the notice line; the other
// stories are still scanned. The title tables' failures raise, with the state as it was. shown,
// when given, runs once the chooser is set up and before the scans, each of which builds a
// session of its own (the window paints the chooser there, so that it shows without waiting for
// them); the records listed until then stay until the scans have ended.
void enter_story_chooser(PlayerWindowState& state, PlayerSession& session, const LaunchOptions& run,
                         const std::filesystem::path& card_batch_dir,
                         const std::function<void()>& shown = {});

}  // namespace hq7
