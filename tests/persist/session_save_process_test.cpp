// The two-process session save scenarios with forked children (the Windows side runs them with
// the session saver program).
#if !defined(_WIN32)

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "persist/session_process_scenarios.h"

namespace hq7::testing {
namespace {

class ForkedSaver : public OtherGame {
 public:
  explicit ForkedSaver(const std::vector<std::string>& args) : pid_(::fork()) {
    if (pid_ == 0) ::_exit(run_session_saver(args));
  }
  ~ForkedSaver() override {
    if (pid_ > 0) wait();
  }
  int wait() override {
    int status = 0;
    const pid_t ended = ::waitpid(std::exchange(pid_, -1), &status, 0);
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool end_by_force() override {
    ::kill(pid_, SIGKILL);
    int status = 0;
    const pid_t ended = ::waitpid(std::exchange(pid_, -1), &status, 0);
    return ended > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_;
};

std::unique_ptr<OtherGame> fork_saver(const std::vector<std::string>& args) {
  return std::make_unique<ForkedSaver>(args);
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
