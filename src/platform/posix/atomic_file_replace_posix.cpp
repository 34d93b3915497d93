#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/atomic_file_replace.h"
#include "platform/atomic_file_replace_steps.h"

namespace hq7::platform::detail {
namespace {

std::system_error errno_error(int code, const char* text) {
  return std::system_error(code, std::system_category(), text);
}

int create_temporary(const std::filesystem::path& temporary) {
  return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// write() may take less than asked; the replacement needs the whole payload or nothing.
int write_whole(int file, std::span<const std::uint8_t> payload) {
  std::size_t done = 0;
  while (done < payload.size()) {
    const ssize_t written = ::write(file, payload.data() + done, payload.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    done += static_cast<std::size_t>(written);
  }
  return ::fsync(file) == 0 ? 0 : errno;
}

// rename() replaces a file whatever its permissions; a target that nobody may write is refused
// here as the Windows move refuses a read-only one.
int check_target_writable(const std::filesystem::path& target) {
  struct stat status {};
  if (::stat(target.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? EACCES : 0;
}

// The rename is durable only once the folder that holds both names is on disk.
int sync_folder(const std::filesystem::path& target) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return errno;
  // Some file systems cannot sync a folder at all; their renames are as durable as they get.
  const int code = ::fsync(handle) == 0 || errno == EINVAL ? 0 : errno;
  ::close(handle);
  return code;
}

}  // namespace

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

void write_and_move(const std::filesystem::path& temporary, const std::filesystem::path& target,
                    std::span<const std::uint8_t> payload, bool remove_existing_temporary) {
  int file = create_temporary(temporary);
  if (file < 0 && remove_existing_temporary && errno == EEXIST) {
    if (::unlink(temporary.c_str()) == 0) {
      file = create_temporary(temporary);
    } else {
      errno = EEXIST;
    }
  }
  if (file < 0) throw errno_error(errno, kCreateTemporaryMessage);

  if (const int code = write_whole(file, payload); code != 0) {
    ::close(file);
    ::unlink(temporary.c_str());
    throw errno_error(code, kWriteTemporaryMessage);
  }
  if (::close(file) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    throw errno_error(code, kCloseTemporaryMessage);
  }
  int code = check_target_writable(target);
  if (code == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) code = errno;
  if (code == 0) code = sync_folder(target);
  if (code != 0) {
    ::unlink(temporary.c_str());
    throw errno_error(code, kReplaceSlotMessage);
  }
}

}  // namespace hq7::platform::detail
