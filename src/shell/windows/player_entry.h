#pragma once

// The player program's entry: the command line, the root, COM and DPI awareness, the disc, and
// the run loop; every failure ends the program with exit code 2 after a message box or, in a
// verification run, the failed report.

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "data/disc_manifest.h"
#include "data/story_text_tables.h"
#include "disc/shared_disc_image.h"
#include "shell/player_session.h"
#include "shell/project_session_maker.h"
#include "shell/windows/player_scenarios.h"

namespace hq7::platform::windows {

inline constexpr wchar_t kFailureCaption[] = L"Hollowmere native player";
inline constexpr int kExitFailed = 2;

// What one player build runs with: its disc tables, its verification scenarios, the maker of
// its sessions over its engine (given the run's verified disc and root) and the translations of
// the story text.
struct PlayerProgram {
  const data::DiscTables& tables;
  const PlayerScenarioTable& scenarios;
  SessionMakerFactory make_sessions;
  const data::TextTables& text_tables;
};

// Runs the player on this process's command line and returns the exit code. Raises nothing.
int run_player(const PlayerProgram& program, HINSTANCE instance) noexcept;

}  // namespace hq7::platform::windows
