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
#include "shell/windows/player_scenarios.h"

namespace hq7::platform::windows {

inline constexpr wchar_t kFailureCaption[] = L"Hollowmere native player";
inline constexpr int kExitFailed = 2;

// Where a run's session is built: the verified disc, the root, the story program and the story's
// system record.
struct SessionPlace {
  SharedDiscImage& disc;
  const std::filesystem::path& root;
  std::string_view story;
  const std::filesystem::path& system_record;
};

// Builds the run's game session, bound to its system record; raises when it cannot.
using SessionOpener = std::function<std::unique_ptr<PlayerSession>(const SessionPlace& place)>;

// What one player build runs with: its disc tables, its verification scenarios, the maker of
// its sessions over its engine and the translations of the story text.
struct PlayerProgram {
  const data::DiscTables& tables;
  const PlayerScenarioTable& scenarios;
  SessionOpener open_session;
  const data::TextTables& text_tables;
};

// Runs the player on this process's command line and returns the exit code. Raises nothing.
int run_player(const PlayerProgram& program, HINSTANCE instance) noexcept;

}  // namespace hq7::platform::windows
