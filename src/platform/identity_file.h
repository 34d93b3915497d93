#pragma once

// A file opened to prove what it is: its size, the identity the file system gives it (volume and
// file index on Windows, device and inode elsewhere), and the SHA-256 of its whole content read
// through a read-only mapping. While the file is held others may only read it (Windows).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace hq7::platform {

struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class IdentityFile {
 public:
  ~IdentityFile();
  IdentityFile(const IdentityFile&) = delete;
  IdentityFile& operator=(const IdentityFile&) = delete;

  // Null when the file cannot be opened for reading.
  static std::unique_ptr<IdentityFile> open(const std::filesystem::path& path);

  std::optional<std::uint64_t> size() const;
  // None when the system cannot tell.
  std::optional<FileIdentity> identity() const;
  // None when the file cannot be mapped.
  std::optional<std::string> mapped_sha256() const;
  // A second handle of the same open file; null when it cannot be made.
  std::unique_ptr<IdentityFile> duplicate() const;

 private:
  explicit IdentityFile(std::intptr_t handle) : handle_(handle) {}

  std::intptr_t handle_;
};

}  // namespace hq7::platform
