/*
 * Starts a child with posix_spawn, waits for it with waitpid and sees to it that a child still
 * unreaped is killed and reaped when its owner lets go. launch() wires the log, the null device
 * and perhaps a pipe to the child's standard descriptors and returns a ChildProcess that holds the
 * pid. wait() records the end in reaped_ and reaped_code_; terminate(), close() and stopper() look
 * at reaped_ first, because the system may give a reaped pid to another process. A ChildStopper
 * holds a process descriptor of its own instead, so it does not depend on the pid.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "platform/inbound_pipe.h"

extern char** environ;

namespace hq7::platform {
namespace {

// How often a wait with a limit looks at the child.
constexpr std::chrono::microseconds kPollInterval(500);

// Blanks separate arguments; double quotes group one that holds blanks.
std::vector<std::string> split_command_line(const std::string& line) {
  std::vector<std::string> arguments;
  std::string current;
  // `any` tells an empty quoted argument from none at all: a "" b gives three arguments, the
  // middle one empty, while a run of blanks adds nothing.
  bool quoted = false;
  bool any = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) arguments.push_back(std::exchange(current, {}));
      any = false;
    } else {
      current.push_back(c);
      any = true;
    }
  }
  // The last argument has no blank behind it to push it; an unclosed quote runs to the end of the
  // line.
  if (any) arguments.push_back(current);
  return arguments;
}

class FileActions {
 public:
  FileActions() : ok_(posix_spawn_file_actions_init(&actions_) == 0) {}
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_;
};

// Closes the parent's descriptor on every way out of launch(); a child that was started keeps its
// own duplicates.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

ChildStopper::~ChildStopper() { release(); }

ChildStopper::ChildStopper(ChildStopper&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)) {}

ChildStopper& ChildStopper::operator=(ChildStopper&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

void ChildStopper::stop() const noexcept {
  // A process descriptor keeps naming its own process after that has been reaped; the signal
  // then fails and reaches nobody.
  if (handle_ != kNoHandle)
    ::syscall(SYS_pidfd_send_signal, static_cast<int>(handle_), SIGKILL, nullptr, 0U);
}

void ChildStopper::release() noexcept {
  if (handle_ != kNoHandle) ::close(static_cast<int>(std::exchange(handle_, kNoHandle)));
}

ChildProcess::~ChildProcess() { close(); }

// The source is left with kNoHandle, so its destructor does not kill the child that has just
// changed owner.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)),
      reaped_(other.reaped_),
      reaped_code_(other.reaped_code_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Assigning over a child that has not been reaped kills and reaps it before the new one is
    // taken on.
    close();
    handle_ = std::exchange(other.handle_, kNoHandle);
    reaped_ = other.reaped_;
    reaped_code_ = other.reaped_code_;
  }
  return *this;
}

ChildProcess ChildProcess::launch(const ChildLaunch& launch, LaunchFailure& failure) {
  failure = LaunchFailure::kNone;
  Descriptor log;
  log.fd = ::open(launch.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Descriptor null_device;
  null_device.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log.fd < 0 || null_device.fd < 0) {
    failure = LaunchFailure::kLogOrInput;
    return {};
  }
  // Standard output goes to the pipe's write end if the launch has one, else to the log; standard
  // error goes to the log in both cases.
  const int output = launch.output != nullptr ? static_cast<int>(launch.output->client()) : log.fd;

  // The child gets the three standard descriptors and nothing else the parent holds.
  FileActions actions;
  if (!actions.ok()) {
    failure = LaunchFailure::kAttributes;
    return {};
  }
  // The actions run in the child in the order they are added. The duplicates must come before the
  // closing of 3 and above, which would shut their sources, and they do not inherit the
  // close-on-exec flag that the sources carry.
  if (posix_spawn_file_actions_adddup2(actions.get(), null_device.fd, 0) != 0 ||
      posix_spawn_file_actions_adddup2(actions.get(), output, 1) != 0 ||
      posix_spawn_file_actions_adddup2(actions.get(), log.fd, 2) != 0 ||
      posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) != 0) {
    failure = LaunchFailure::kHandleList;
    return {};
  }
  std::vector<std::string> arguments = split_command_line(launch.command_line);
  // Holds pointers into the strings of `arguments`, so that vector must stay unchanged until
  // posix_spawn returns; posix_spawn finds the end of the list by the null pointer.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The file to run comes from launch.program, with no search of PATH; the first word of the
  // command line is only what the child sees as argv[0]. A line without arguments counts as a
  // failed creation.
  if (arguments.empty() || posix_spawn(&pid, launch.program.c_str(), actions.get(), nullptr,
                                       argv.data(), environ) != 0) {
    failure = LaunchFailure::kCreate;
    return {};
  }
  ChildProcess child;
  child.handle_ = pid;
  return child;
}

// Gives true once the child has ended or if there is none, and false only when the limit runs out
// first. Without a limit waitpid blocks; with one it returns at once and the loop sleeps between
// looks, so a limit of 0 ms never sleeps.
bool ChildProcess::wait(std::optional<std::chrono::milliseconds> timeout) {
  if (handle_ == kNoHandle || reaped_) return true;
  const auto deadline =
      std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(static_cast<pid_t>(handle_), &status, timeout ? WNOHANG : 0);
    if (done == static_cast<pid_t>(handle_)) {
      reaped_ = true;
      // A child ended by a signal leaves the code empty, so exit_code() gives nullopt for it just
      // as for one still running.
      if (WIFEXITED(status)) reaped_code_ = static_cast<std::uint32_t>(WEXITSTATUS(status));
      return true;
    }
    if (done < 0 && errno != EINTR) {
      // Nothing left to wait for: the child is gone and its status lost.
      reaped_ = true;
      return true;
    }
    if (!timeout || done < 0) continue;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

void ChildProcess::terminate(std::uint32_t) {
  // A killed child has no exit code of its own to give.
  if (handle_ != kNoHandle && !reaped_) ::kill(static_cast<pid_t>(handle_), SIGKILL);
}

std::optional<std::uint32_t> ChildProcess::exit_code() {
  if (!wait(std::chrono::milliseconds(0))) return std::nullopt;
  return reaped_code_;
}

void ChildProcess::close() noexcept {
  if (handle_ == kNoHandle) return;
  // A child that has ended but was not waited for stays in the process table, so it too goes
  // through waitpid here; the signal does nothing to it.
  if (!reaped_) {
    ::kill(static_cast<pid_t>(handle_), SIGKILL);
    int status = 0;
    while (::waitpid(static_cast<pid_t>(handle_), &status, 0) < 0 && errno == EINTR) {
    }
  }
  handle_ = kNoHandle;
  reaped_ = false;
  reaped_code_.reset();
}

ChildStopper ChildProcess::stopper() const {
  ChildStopper stopper;
  // Not yet reaped, so the id still names this child.
  if (handle_ != kNoHandle && !reaped_) {
    // The descriptor is made close-on-exec: no later child holds it.
    const long descriptor = ::syscall(SYS_pidfd_open, static_cast<pid_t>(handle_), 0U);
    // If no descriptor can be had, the stopper stays empty and its stop() does nothing.
    if (descriptor >= 0) stopper.handle_ = descriptor;
  }
  return stopper;
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::uint64_t millisecond_ticks() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Whole milliseconds, rounded down: 2 s and 345,678,901 ns give 2345.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

}  // namespace hq7::platform
