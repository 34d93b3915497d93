#include <windows.h>

#include <system_error>

#include "platform/atomic_file_replace.h"
#include "platform/atomic_file_replace_steps.h"

namespace hq7::platform::detail {
namespace {

std::system_error last_error(const char* text) {
  return std::system_error(static_cast<int>(GetLastError()), std::system_category(), text);
}

HANDLE create_temporary(const std::filesystem::path& temporary) {
  return CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Windows refuses to move a file over a read-only one with ERROR_ACCESS_DENIED, but some layers
// that run Windows programs replace it; the check gives the refusal everywhere.
bool is_read_only(const std::filesystem::path& target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool names_existing_file(DWORD error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

}  // namespace

std::uint64_t current_process_id() { return GetCurrentProcessId(); }

void write_and_move(const std::filesystem::path& temporary, const std::filesystem::path& target,
                    std::span<const std::uint8_t> payload, bool remove_existing_temporary) {
  HANDLE file = create_temporary(temporary);
  if (file == INVALID_HANDLE_VALUE && remove_existing_temporary) {
    const DWORD create_error = GetLastError();
    if (names_existing_file(create_error) && DeleteFileW(temporary.c_str())) {
      file = create_temporary(temporary);
    } else {
      SetLastError(create_error);
    }
  }
  if (file == INVALID_HANDLE_VALUE) throw last_error(kCreateTemporaryMessage);

  // The payload limit keeps the length within the 32-bit count of one WriteFile call.
  const DWORD length = static_cast<DWORD>(payload.size());
  DWORD written = 0;
  const bool wrote = WriteFile(file, payload.data(), length, &written, nullptr) &&
                     written == length && FlushFileBuffers(file);
  if (!wrote) {
    const std::system_error failure = last_error(kWriteTemporaryMessage);
    CloseHandle(file);
    DeleteFileW(temporary.c_str());
    throw failure;
  }
  if (!CloseHandle(file)) {
    const std::system_error failure = last_error(kCloseTemporaryMessage);
    DeleteFileW(temporary.c_str());
    throw failure;
  }
  bool moved = false;
  if (is_read_only(target)) {
    SetLastError(ERROR_ACCESS_DENIED);
  } else {
    moved = MoveFileExW(temporary.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  }
  if (!moved) {
    const std::system_error failure = last_error(kReplaceSlotMessage);
    DeleteFileW(temporary.c_str());
    throw failure;
  }
}

}  // namespace hq7::platform::detail
