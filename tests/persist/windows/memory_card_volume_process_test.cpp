// The two-process card scenarios with the card writer program as the other player process.
#include <windows.h>

#include <chrono>
#include <vector>

#include "persist/card_process_scenarios.h"
#include "support/windows/windows_process.h"

namespace hq7::testing {
namespace {

std::unique_ptr<OtherGame> start_card_writer(const std::vector<std::string>& args) {
  return std::make_unique<ProgramGame>(L"card_writer.exe", args);
}

TEST(MemoryCardVolumeProcesses, ConflictingCommitsFailAndLoseNeitherSide) {
  run_conflict_scenario(start_card_writer);
}

TEST(MemoryCardVolumeProcesses, LockHeldByAnotherProcessMakesCommitRetryable) {
  run_busy_lock_scenario(start_card_writer);
}

// Several games run side by side, each on a card of its own, so that the process starts do not
// add up.
TEST(MemoryCardVolumeProcesses, CardSurvivesAGameEndedAtRandomPointsOfItsCommits) {
  constexpr int kLanes = 8;
  const int kills = kill_count(104);
  const auto started = std::chrono::steady_clock::now();
  const KillRecord total = run_lanes(kLanes, [kills](int lane) {
    return run_commit_kills(start_card_writer, lane, kills_of_lane(kills, kLanes, lane),
                            std::chrono::microseconds(6000));
  });
  EXPECT_EQ(total.failure, "");
  print_kill_record("card commit", total, std::chrono::steady_clock::now() - started);
  EXPECT_EQ(total.kills, kills);
  EXPECT_GT(total.advanced, 0);
  EXPECT_GT(total.temporaries_left, 0);
}

}  // namespace
}  // namespace hq7::testing
