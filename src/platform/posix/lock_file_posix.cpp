#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/lock_file.h"

namespace hq7::platform {

CardWriterLock::CardWriterLock(const std::filesystem::path& lock_path, const std::string& message)
    : path_(lock_path) {
  const int file = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (file < 0) throw std::system_error(errno, std::system_category(), message);
  // flock belongs to this open file, not to the process, so a second open in this same process
  // is refused too, as on Windows.
  if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    ::close(file);
    throw std::system_error(code, std::system_category(), message);
  }
  handle_ = file;
}

void CardWriterLock::close() noexcept {
  if (handle_ == kNoHandle) return;
  ::close(static_cast<int>(std::exchange(handle_, kNoHandle)));
}

}  // namespace hq7::platform
