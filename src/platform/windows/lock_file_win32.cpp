#include <windows.h>

#include <system_error>
#include <utility>

#include "platform/lock_file.h"

namespace hq7::platform {

CardWriterLock::CardWriterLock(const std::filesystem::path& lock_path, const std::string& message)
    : path_(lock_path) {
  // No sharing: while this handle is open every other open of the file fails, in this process too.
  const HANDLE file = CreateFileW(lock_path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), message);
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

void CardWriterLock::close() noexcept {
  if (handle_ == kNoHandle) return;
  CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, kNoHandle)));
}

}  // namespace hq7::platform
