#pragma once

// Another running game in a process of its own, for the tests that need two processes: a forked
// child that runs an action function, or on Windows a test program of the build, each started
// with the action's arguments.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "support/windows/windows_process.h"
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>
#endif

namespace hq7::testing {

class OtherGame {
 public:
  virtual ~OtherGame() = default;
  // Its exit code once it has ended.
  virtual int wait() = 0;
  // Ends it at once, wherever it is; false when it had already ended by itself.
  virtual bool end_by_force() = 0;
};
using StartOtherGame =
    std::function<std::unique_ptr<OtherGame>(const std::vector<std::string>& args)>;

#if defined(_WIN32)

// The test program of that name beside the test program, ended by force when still running at the
// end.
class ProgramGame : public OtherGame {
 public:
  ProgramGame(const std::wstring& program, const std::vector<std::string>& args)
      : child_(std::in_place, program_folder() / program, command_line(program, args)) {}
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
  static std::wstring command_line(const std::wstring& program,
                                   const std::vector<std::string>& args) {
    std::wstring line = program;
    for (const std::string& arg : args) line += L" \"" + widen(arg) + L"\"";
    return line;
  }

  std::optional<ChildProcess> child_;
};

#else

// A forked child whose exit code is what run returns for the arguments, ended by force when still
// running at the end (a scenario that gives up early must not wait for a child that never ends).
class ForkedGame : public OtherGame {
 public:
  using Action = int (*)(const std::vector<std::string>& args);

  ForkedGame(Action run, const std::vector<std::string>& args) : pid_(::fork()) {
    if (pid_ == 0) ::_exit(run(args));
  }
  ~ForkedGame() override {
    if (pid_ > 0) end_by_force();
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

#endif

}  // namespace hq7::testing
