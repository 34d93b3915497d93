/*
 * Supplies the Win32 calls for replacing a file by way of a temporary one: create, write, flush,
 * close, move over the target, and remove. Each step returns success together with the thread's
 * last error code. The object holds no state, so one shared instance serves every caller, and the
 * order of the steps is the caller's.
 */
#include <windows.h>

#include "platform/atomic_file_replace_steps.h"

namespace hq7::platform::detail {
namespace {

// The argument is evaluated before the body runs, so no other call comes between the Win32 call
// and GetLastError. After a success the code is just what the thread held, and only a failure
// gives it meaning.
StepResult outcome_of(bool succeeded) {
  return StepResult{succeeded, static_cast<int>(GetLastError())};
}

HANDLE handle_of(NativeFile file) { return reinterpret_cast<HANDLE>(file); }

// Windows refuses to move a file over a read-only one with ERROR_ACCESS_DENIED, but some layers
// that run Windows programs replace it; the check gives the refusal everywhere.
bool is_read_only(const std::filesystem::path& target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  // A failed query, as for a target that does not exist yet, counts as not read-only, so the move
  // goes ahead.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

class WindowsReplacementSteps final : public ReplacementSteps {
 public:
  StepResult create_new(const std::filesystem::path& path, NativeFile& file) const override {
    // CREATE_NEW fails when the name is taken instead of emptying that file, and share mode 0
    // keeps other opens out until close.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    const StepResult created = outcome_of(handle != INVALID_HANDLE_VALUE);
    file = reinterpret_cast<NativeFile>(handle);
    return created;
  }

  // The payload limit keeps the length within the 32-bit count of one WriteFile call.
  StepResult write(NativeFile file, std::span<const std::uint8_t> payload,
                   std::size_t& written) const override {
    DWORD taken = 0;
    const StepResult wrote =
        outcome_of(WriteFile(handle_of(file), payload.data(), static_cast<DWORD>(payload.size()),
                             &taken, nullptr) != FALSE);
    written = taken;
    return wrote;
  }

  StepResult flush(NativeFile file) const override {
    return outcome_of(FlushFileBuffers(handle_of(file)) != FALSE);
  }

  StepResult close(NativeFile file) const override {
    return outcome_of(CloseHandle(handle_of(file)) != FALSE);
  }

  StepResult move_over(const std::filesystem::path& temporary,
                       const std::filesystem::path& target) const override {
    if (is_read_only(target)) return StepResult{false, ERROR_ACCESS_DENIED};
    // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails rather than turning into a
    // copy that could be seen half done.
    return outcome_of(MoveFileExW(temporary.c_str(), target.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE);
  }

  // The move was written through already.
  StepResult settle_move(const std::filesystem::path& /*target*/) const override {
    return StepResult{true, 0};
  }

  StepResult remove(const std::filesystem::path& path) const override {
    return outcome_of(DeleteFileW(path.c_str()) != FALSE);
  }

  bool names_existing_file(int code) const override {
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
  }
};

}  // namespace

const ReplacementSteps& system_replacement_steps() {
  static const WindowsReplacementSteps steps;
  return steps;
}

std::uint64_t current_process_id() { return GetCurrentProcessId(); }

}  // namespace hq7::platform::detail
