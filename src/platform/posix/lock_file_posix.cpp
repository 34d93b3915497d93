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

CardWriterLock::~CardWriterLock() { close(); }

CardWriterLock::CardWriterLock(CardWriterLock&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kNoHandle)) {}

CardWriterLock& CardWriterLock::operator=(CardWriterLock&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

void CardWriterLock::close() noexcept {
  if (handle_ == kNoHandle) return;
  ::close(static_cast<int>(std::exchange(handle_, kNoHandle)));
}

}  // namespace hq7::platform
