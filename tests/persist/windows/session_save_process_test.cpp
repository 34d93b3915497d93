// The two-process session save scenarios with the session saver program as the other game.
#include <windows.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "persist/session_process_scenarios.h"
#include "support/windows/windows_process.h"

namespace hq7::testing {
namespace {

class SessionSaverProcess : public OtherGame {
 public:
  explicit SessionSaverProcess(const std::vector<std::string>& args)
      : child_(std::in_place, program_folder() / L"session_saver.exe", command_line(args)) {}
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
    std::wstring line = L"session_saver.exe";
    for (const std::string& arg : args) line += L" \"" + widen(arg) + L"\"";
    return line;
  }

  std::optional<ChildProcess> child_;
};

std::unique_ptr<OtherGame> start_session_saver(const std::vector<std::string>& args) {
  return std::make_unique<SessionSaverProcess>(args);
}

TEST(SessionSaveProcesses, AnotherProcessSavingUnderTheLockMakesASaveBusy) {
  run_busy_save_directory_scenario(start_session_saver);
}

// Several games run side by side, each on a save directory of its own, so that the process starts
// do not add up.
TEST(SessionSaveProcesses, TheSlotSurvivesASaverEndedAtRandomPoints) {
  constexpr int kLanes = 8;
  const int kills_per_lane = hq7::testing::kills_per_lane(kill_count(208), kLanes);
  const auto started = std::chrono::steady_clock::now();
  std::vector<KillRecord> records(kLanes);
  std::vector<std::thread> lanes;
  for (int lane = 0; lane < kLanes; ++lane) {
    lanes.emplace_back([lane, kills_per_lane, &records] {
      records[lane] = run_save_kills(start_session_saver, lane, kills_per_lane);
    });
  }
  for (std::thread& lane : lanes) lane.join();

  KillRecord total;
  for (const KillRecord& record : records) {
    EXPECT_EQ(record.failure, "");
    total.add(record);
  }
  print_kill_record("session save", total, std::chrono::steady_clock::now() - started);
  EXPECT_EQ(total.kills, kLanes * kills_per_lane);
  EXPECT_GT(total.advanced, 0);
  EXPECT_GT(total.unchanged, 0);
}

}  // namespace
}  // namespace hq7::testing
