#pragma once

// A file opened for reading only and read at explicit offsets. Each read is one positioned call to
// the system (pread, or ReadFile at an offset), with no stream buffer in between and no shared file
// position, so reading a small extent costs one call and copies only the bytes asked for.

#include <cstdint>
#include <filesystem>
#include <span>

namespace hq7::platform {

class ReadOnlyFile {
 public:
  // Opens an existing file for reading; others may still read and write it, as with the standard
  // streams. Failure: std::system_error with the operating system's code.
  explicit ReadOnlyFile(const std::filesystem::path& path);
  ~ReadOnlyFile();
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // The size when the file was opened.
  std::uint64_t size() const { return size_; }

  // Fills `bytes` from `offset`, continuing after short reads; returns how many bytes it read,
  // fewer only where the file ends. Failure: std::system_error with the operating system's code.
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> bytes) const;

 private:
  void close() noexcept;

  // A Windows HANDLE or a POSIX file descriptor, held as an integer so that this header stays
  // free of system headers.
  static constexpr std::intptr_t kNoHandle = -1;

  std::intptr_t handle_ = kNoHandle;
  std::uint64_t size_ = 0;
};

}  // namespace hq7::platform
