/*
 * Opens a file, notes its size and reads it with pread, which takes the offset in the call and
 * leaves the file position alone.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/read_only_file.h"

namespace hq7::platform {

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) throw std::system_error(errno, std::system_category(), "open");
  struct stat status {};
  if (::fstat(file, &status) != 0) {
    // close() may overwrite errno, so the code is saved first. The destructor does not run when a
    // constructor throws, so the descriptor is closed by hand.
    const int code = errno;
    ::close(file);
    throw std::system_error(code, std::system_category(), "fstat");
  }
  handle_ = file;
  size_ = static_cast<std::uint64_t>(status.st_size);
}

std::size_t ReadOnlyFile::read_at(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done,
                                static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::system_category(), "pread");
    }
    // The end of the file: 100 bytes asked for at offset 950 of 1000 give 50, and the rest of the
    // span is left untouched.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void ReadOnlyFile::close() noexcept {
  if (handle_ == kNoHandle) return;
  ::close(static_cast<int>(std::exchange(handle_, kNoHandle)));
}

}  // namespace hq7::platform
