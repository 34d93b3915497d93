// The two-process card scenarios with forked children (the Windows side runs them with the card
// writer program).
#if !defined(_WIN32)

#include <chrono>

#include "persist/card_process_scenarios.h"

namespace hq7::testing {
namespace {

// The scenarios take this function as their way to start the other game, here a child running
// run_card_writer with the given arguments; the caller owns the returned handle.
std::unique_ptr<OtherGame> fork_game(const std::vector<std::string>& args) {
  return std::make_unique<ForkedGame>(run_card_writer, args);
}

TEST(MemoryCardVolumeProcesses, ConflictingCommitsFailAndLoseNeitherSide) {
  run_conflict_scenario(fork_game);
}

TEST(MemoryCardVolumeProcesses, LockHeldByAnotherProcessMakesCommitRetryable) {
  run_busy_lock_scenario(fork_game);
}

TEST(MemoryCardVolumeProcesses, CardSurvivesAGameKilledAtRandomPointsOfItsCommits) {
  const int kills = kill_count(100);
  const auto started = std::chrono::steady_clock::now();
  const KillRecord record = run_commit_kills(fork_game, 0, kills, std::chrono::microseconds(6000));
  // Printed ahead of the checks, so the record and elapsed time appear even when an expectation
  // fails.
  print_kill_record("card commit", record, std::chrono::steady_clock::now() - started);
  EXPECT_EQ(record.failure, "");
  EXPECT_EQ(record.kills, kills);
  // An empty failure text is not enough: the run also fails if either of these counts stayed at
  // zero.
  EXPECT_GT(record.advanced, 0);
  EXPECT_GT(record.temporaries_left, 0);
}

}  // namespace
}  // namespace hq7::testing

#endif
