#pragma once

// An exclusive lock file that keeps other writers, in this process or any other, away from a
// shared file while one writes it. Opening fails at once when another holder has it; it never
// waits. The file itself stays; closing releases the lock, and so does the end of the holding
// process, however it ends.

#include <cstdint>
#include <filesystem>
#include <string>

namespace hq7::platform {

class CardWriterLock {
 public:
  // Opens lock_path for writing without sharing (Windows) or with an exclusive advisory lock
  // (POSIX), creating the file when missing. Failure: std::system_error with the operating
  // system's code and message as its text ("Memory card is busy", "Save directory is busy").
  CardWriterLock(const std::filesystem::path& lock_path, const std::string& message);
  ~CardWriterLock();
  CardWriterLock(CardWriterLock&& other) noexcept;
  CardWriterLock& operator=(CardWriterLock&& other) noexcept;
  CardWriterLock(const CardWriterLock&) = delete;
  CardWriterLock& operator=(const CardWriterLock&) = delete;

  // Releases the lock early; the destructor then does nothing.
  void close() noexcept;
  bool held() const { return handle_ != kNoHandle; }
  const std::filesystem::path& path() const { return path_; }

 private:
  // A Windows HANDLE or a POSIX file descriptor, held as an integer so that this header stays
  // free of system headers.
  static constexpr std::intptr_t kNoHandle = -1;

  std::filesystem::path path_;
  std::intptr_t handle_ = kNoHandle;
};

}  // namespace hq7::platform
