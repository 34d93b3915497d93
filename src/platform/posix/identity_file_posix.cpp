/*
 * Keeps a file open and answers for its size, its identity and the SHA-256 of its contents. The
 * answers come through the descriptor, so renaming or replacing the path later does not change
 * which file they describe.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <span>

#include "platform/identity_file.h"
#include "platform/sha256.h"

namespace hq7::platform {

// open() and duplicate() build an object only from a valid descriptor, so none is checked for
// here.
IdentityFile::~IdentityFile() { ::close(static_cast<int>(handle_)); }

std::unique_ptr<IdentityFile> IdentityFile::open(const std::filesystem::path& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return nullptr;
  return std::unique_ptr<IdentityFile>(new IdentityFile(file));
}

std::optional<std::uint64_t> IdentityFile::size() const {
  struct stat status {};
  if (::fstat(static_cast<int>(handle_), &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

std::optional<FileIdentity> IdentityFile::identity() const {
  struct stat status {};
  if (::fstat(static_cast<int>(handle_), &status) != 0) return std::nullopt;
  // An inode number is unique only within one file system, so the device is needed beside it.
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

std::optional<std::string> IdentityFile::mapped_sha256() const {
  const std::optional<std::uint64_t> bytes = size();
  // mmap refuses a length of zero, so an empty file gives no digest.
  if (!bytes || *bytes == 0) return std::nullopt;
  void* view = ::mmap(nullptr, *bytes, PROT_READ, MAP_PRIVATE, static_cast<int>(handle_), 0);
  if (view == MAP_FAILED) return std::nullopt;
  std::string digest = sha256_hex(
      std::span(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(*bytes)));
  ::munmap(view, *bytes);
  return digest;
}

std::unique_ptr<IdentityFile> IdentityFile::duplicate() const {
  // The copy is a separate descriptor for the same open file, so either object can be destroyed
  // first.
  const int copy = ::fcntl(static_cast<int>(handle_), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  return std::unique_ptr<IdentityFile>(new IdentityFile(copy));
}

}  // namespace hq7::platform
