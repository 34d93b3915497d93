// The two-process session save scenarios with the session saver program as the other game.
#include <windows.h>

#include <chrono>
#include <vector>

#include "persist/session_process_scenarios.h"
#include "support/windows/windows_process.h"

namespace hq7::testing {
namespace {

std::unique_ptr<OtherGame> start_session_saver(const std::vector<std::string>& args) {
  return std::make_unique<ProgramGame>(L"session_saver.exe", args);
}

TEST(SessionSaveProcesses, AnotherProcessSavingUnderTheLockMakesASaveBusy) {
  run_busy_save_directory_scenario(start_session_saver);
}

// Several games run side by side, each on a save directory of its own, so that the process starts
// do not add up.
TEST(SessionSaveProcesses, TheSlotSurvivesASaverEndedAtRandomPoints) {
  constexpr int kLanes = 8;
  const int kills = kill_count(208);
  const auto started = std::chrono::steady_clock::now();
  const KillRecord total = run_lanes(kLanes, [kills](int lane) {
    return run_save_kills(start_session_saver, lane, kills_of_lane(kills, kLanes, lane));
  });
  EXPECT_EQ(total.failure, "");
  print_kill_record("session save", total, std::chrono::steady_clock::now() - started);
  EXPECT_EQ(total.kills, kills);
  EXPECT_GT(total.advanced, 0);
  EXPECT_GT(total.unchanged, 0);
}

}  // namespace
}  // namespace hq7::testing
