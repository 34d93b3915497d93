#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_file_replace_steps.h"

namespace hq7::platform::detail {
namespace {

StepResult outcome_of(bool succeeded) { return StepResult{succeeded, succeeded ? 0 : errno}; }

// rename() replaces a file whatever its permissions; a target that nobody may write is refused
// here as the Windows move refuses a read-only one.
int check_target_writable(const std::filesystem::path& target) {
  struct stat status {};
  if (::stat(target.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? EACCES : 0;
}

class PosixReplacementSteps final : public ReplacementSteps {
 public:
  StepResult create_new(const std::filesystem::path& path, NativeFile& file) const override {
    const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    file = handle;
    return outcome_of(handle >= 0);
  }

  // One write() takes the whole payload unless the disk fills up or a signal cuts it short; the
  // rest is then asked for once more, so that a full disk reports its own error.
  StepResult write(NativeFile file, std::span<const std::uint8_t> payload,
                   std::size_t& written) const override {
    written = 0;
    while (written < payload.size()) {
      const ssize_t taken =
          ::write(static_cast<int>(file), payload.data() + written, payload.size() - written);
      if (taken < 0) {
        if (errno == EINTR) continue;
        return StepResult{false, errno};
      }
      if (taken == 0) return StepResult{false, EIO};
      written += static_cast<std::size_t>(taken);
    }
    return StepResult{true, 0};
  }

  StepResult flush(NativeFile file) const override {
    return outcome_of(::fsync(static_cast<int>(file)) == 0);
  }

  StepResult close(NativeFile file) const override {
    return outcome_of(::close(static_cast<int>(file)) == 0);
  }

  StepResult move_over(const std::filesystem::path& temporary,
                       const std::filesystem::path& target) const override {
    if (const int code = check_target_writable(target); code != 0) return StepResult{false, code};
    return outcome_of(::rename(temporary.c_str(), target.c_str()) == 0);
  }

  // A rename is durable only once the folder that holds both names is on disk.
  StepResult settle_move(const std::filesystem::path& target) const override {
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return outcome_of(false);
    // Some file systems cannot sync a folder at all; their renames are as durable as they get.
    const StepResult synced = outcome_of(::fsync(handle) == 0 || errno == EINVAL);
    ::close(handle);
    return synced;
  }

  StepResult remove(const std::filesystem::path& path) const override {
    return outcome_of(::unlink(path.c_str()) == 0);
  }

  bool names_existing_file(int code) const override { return code == EEXIST; }
};

}  // namespace

const ReplacementSteps& system_replacement_steps() {
  static const PosixReplacementSteps steps;
  return steps;
}

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace hq7::platform::detail
