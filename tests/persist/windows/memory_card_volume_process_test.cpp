// The two-process card scenarios with the card writer program as the other player process.
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "persist/card_process_scenarios.h"
#include "support/windows/windows_process.h"

namespace hq7::testing {
namespace {

class CardWriterProcess : public OtherGame {
 public:
  explicit CardWriterProcess(const std::vector<std::string>& args)
      : child_(std::in_place, program_folder() / L"card_writer.exe", command_line(args)) {}
  int wait() override {
    const std::optional<DWORD> code = child_->wait(std::chrono::seconds(30));
    return code ? static_cast<int>(*code) : -1;
  }
  bool end_by_force() override {
    const bool running = !child_->wait(std::chrono::milliseconds(0));
    child_.reset();  // Ends a running program by force.
    return running;
  }

 private:
  static std::wstring command_line(const std::vector<std::string>& args) {
    std::wstring line = L"card_writer.exe";
    for (const std::string& arg : args) line += L" \"" + widen(arg) + L"\"";
    return line;
  }

  std::optional<ChildProcess> child_;
};

std::unique_ptr<OtherGame> start_card_writer(const std::vector<std::string>& args) {
  return std::make_unique<CardWriterProcess>(args);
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
  const int kills_per_lane = hq7::testing::kills_per_lane(kill_count(104), kLanes);
  const auto started = std::chrono::steady_clock::now();
  std::vector<KillRecord> records(kLanes);
  std::vector<std::thread> lanes;
  for (int lane = 0; lane < kLanes; ++lane) {
    lanes.emplace_back([lane, kills_per_lane, &records] {
      records[lane] = run_commit_kills(start_card_writer, lane, kills_per_lane,
                                       std::chrono::microseconds(6000));
    });
  }
  for (std::thread& lane : lanes) lane.join();

  KillRecord total;
  for (const KillRecord& record : records) {
    EXPECT_EQ(record.failure, "");
    total.add(record);
  }
  print_kill_record("card commit", total, std::chrono::steady_clock::now() - started);
  EXPECT_EQ(total.kills, kLanes * kills_per_lane);
  EXPECT_GT(total.advanced, 0);
  EXPECT_GT(total.temporaries_left, 0);
}

}  // namespace
}  // namespace hq7::testing
