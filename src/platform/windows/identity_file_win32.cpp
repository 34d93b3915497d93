/*
 * Keeps a file open for reading and answers its size, its identity and its SHA-256 from that one
 * handle. The share mode admits only other readers, so while the handle is held the file cannot be
 * opened for writing or deletion, and the answers describe the same file even if they are asked
 * for at different times.
 */
#include <windows.h>

#include <span>

#include "platform/identity_file.h"
#include "platform/sha256.h"

namespace hq7::platform {
namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

// No check is needed: open and duplicate construct the object only with a handle they obtained.
IdentityFile::~IdentityFile() { CloseHandle(as_handle(handle_)); }

std::unique_ptr<IdentityFile> IdentityFile::open(const std::filesystem::path& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::unique_ptr<IdentityFile>(new IdentityFile(reinterpret_cast<std::intptr_t>(file)));
}

std::optional<std::uint64_t> IdentityFile::size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(as_handle(handle_), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<FileIdentity> IdentityFile::identity() const {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(as_handle(handle_), &information)) return std::nullopt;
  // The file index is unique only within a volume, hence the serial number beside it. High 1 and
  // low 2 combine to 0x100000002.
  return FileIdentity{information.dwVolumeSerialNumber,
                      std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
}

std::optional<std::string> IdentityFile::mapped_sha256() const {
  const std::optional<std::uint64_t> bytes = size();
  // Windows cannot map a file of zero length, so an empty file has no digest here.
  if (!bytes || *bytes == 0) return std::nullopt;
  const HANDLE mapping =
      CreateFileMappingW(as_handle(handle_), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return std::nullopt;
  // Zero for offset and length maps the whole file.
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) {
    CloseHandle(mapping);
    return std::nullopt;
  }
  std::string digest = sha256_hex(
      std::span(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(*bytes)));
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  return digest;
}

std::unique_ptr<IdentityFile> IdentityFile::duplicate() const {
  HANDLE copy = nullptr;
  // With DUPLICATE_SAME_ACCESS the access argument of 0 is ignored. Each object closes its own
  // handle, so either may go first.
  if (!DuplicateHandle(GetCurrentProcess(), as_handle(handle_), GetCurrentProcess(), &copy, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return std::unique_ptr<IdentityFile>(new IdentityFile(reinterpret_cast<std::intptr_t>(copy)));
}

}  // namespace hq7::platform
