// The two-process session save scenarios with forked children (the Windows side runs them with
// the session saver program).
#if !defined(_WIN32)

#include <chrono>

#include "persist/session_process_scenarios.h"

namespace hq7::testing {
namespace {

std::unique_ptr<OtherGame> fork_saver(const std::vector<std::string>& args) {
  return std::make_unique<ForkedGame>(run_session_saver, args);
}

TEST(SessionSaveProcesses, AnotherProcessSavingUnderTheLockMakesASaveBusy) {
  run_busy_save_directory_scenario(fork_saver);
}

TEST(SessionSaveProcesses, TheSlotSurvivesASaverKilledAtRandomPoints) {
  const int kills = kill_count(200);
  const auto started = std::chrono::steady_clock::now();
  const KillRecord record = run_save_kills(fork_saver, 0, kills);
  print_kill_record("session save", record, std::chrono::steady_clock::now() - started);
  EXPECT_EQ(record.failure, "");
  EXPECT_EQ(record.kills, kills);
  EXPECT_GT(record.advanced, 0);
  EXPECT_GT(record.unchanged, 0);
}

}  // namespace
}  // namespace hq7::testing

#endif
