#pragma once

// The run loop of one player run: buffered painting, the game session, the window with its
// settings and start screen, the remembered disc, and the window's pump until it ends.

#include <windows.h>

#include "shell/launch_options.h"
#include "shell/presentation_commit.h"
#include "shell/windows/player_entry.h"

namespace hq7::platform::windows {

inline constexpr char kBufferedPaintMessage[] = "Could not initialize buffered painting";

// Returns the window's exit code; raises every failure.
int run_loop(const LaunchOptions& options, const PlayerProgram& program, HINSTANCE instance);

}  // namespace hq7::platform::windows
