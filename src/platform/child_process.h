#pragma once

// A child program started with exactly three inherited handles: standard input from the null
// device, standard output to a pipe's write end or to a log file, standard error to that log. No
// other handle of the parent reaches it and it gets no console window. The parent waits for it
// with a time limit, ends it, and reads its exit code.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace hq7::platform {

class InboundPipe;

// Where a launch stopped.
enum class LaunchFailure {
  kNone,
  // The log file or the null device could not be opened.
  kLogOrInput,
  // The launch attributes could not be set up, or the list of inherited handles set.
  kAttributes,
  kHandleList,
  kCreate,
};

struct ChildLaunch {
  std::filesystem::path program;
  // UTF-8, the program first. Blanks separate arguments; an argument between double quotes may
  // hold blanks (and no double quote). On POSIX it is split so; on Windows it is the command line.
  std::string command_line;
  // Created anew (others may read and write it): standard error, and standard output without a
  // pipe.
  std::filesystem::path log;
  // Standard output when given: the pipe's write end.
  const InboundPipe* output = nullptr;
};

// A second hold on a started child that ends it from any thread, safely also after the
// ChildProcess that started it has waited for it or closed it (it then does nothing): a duplicate
// process handle on Windows, a process descriptor on Linux, neither of which can reach another
// process that later gets the same id. Empty when it could not be made.
class ChildStopper {
 public:
  ChildStopper() = default;
  ~ChildStopper();
  ChildStopper(ChildStopper&& other) noexcept;
  ChildStopper& operator=(ChildStopper&& other) noexcept;
  ChildStopper(const ChildStopper&) = delete;
  ChildStopper& operator=(const ChildStopper&) = delete;

  // Ends the child (exit code 2) unless it has ended; it may take a moment to be gone.
  void stop() const noexcept;

 private:
  friend class ChildProcess;
  static constexpr std::intptr_t kNoHandle = -1;

  void release() noexcept;

  std::intptr_t handle_ = kNoHandle;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  // A child still running is ended (exit code 2) and waited for.
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the program with the parent's environment and current directory; an empty process
  // and the stage that failed when it cannot.
  static ChildProcess launch(const ChildLaunch& launch, LaunchFailure& failure);

  bool started() const { return handle_ != kNoHandle; }
  // Waits at most timeout, or without limit; true once the child has ended.
  bool wait(std::optional<std::chrono::milliseconds> timeout);
  bool running() { return !wait(std::chrono::milliseconds(0)); }
  // Ends the child with exit_code; it may take a moment to be gone (wait for it).
  void terminate(std::uint32_t exit_code);
  // The exit code once the child has ended and its code can be read.
  std::optional<std::uint32_t> exit_code();
  // Closes the handle; a child still running is ended first.
  void close() noexcept;
  // A stopper of this child (empty when none runs or none can be made).
  ChildStopper stopper() const;

 private:
  // A Windows process HANDLE or a POSIX process id, held as an integer so that this header stays
  // free of system headers.
  static constexpr std::intptr_t kNoHandle = -1;

  std::intptr_t handle_ = kNoHandle;
  // POSIX: the status once the child was reaped.
  bool reaped_ = false;
  std::optional<std::uint32_t> reaped_code_;
};

// The id of this process.
std::uint32_t process_id();
// A millisecond count of a clock that never goes back (the system's tick count).
std::uint64_t millisecond_ticks();

}  // namespace hq7::platform
