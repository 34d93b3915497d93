#include <windows.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/read_only_file.h"

namespace hq7::platform {
namespace {

// ReadFile takes a 32-bit count; larger reads go in pieces.
constexpr std::size_t kLargestPiece = 0x40000000;

[[noreturn]] void raise_last_error(const char* call) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), call);
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) {
  // Shared for reading and writing, as the C runtime's streams open files.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) raise_last_error("CreateFileW");
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    const DWORD code = GetLastError();
    CloseHandle(file);
    throw std::system_error(static_cast<int>(code), std::system_category(), "GetFileSizeEx");
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  size_ = static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t ReadOnlyFile::read_at(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::uint64_t at = offset + done;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD wanted = static_cast<DWORD>(std::min(kLargestPiece, bytes.size() - done));
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), bytes.data() + done, wanted, &got,
                  &position)) {
      // A positioned read that starts at or past the end fails with this code instead of
      // returning zero bytes.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      raise_last_error("ReadFile");
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void ReadOnlyFile::close() noexcept {
  if (handle_ == kNoHandle) return;
  CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, kNoHandle)));
}

}  // namespace hq7::platform
