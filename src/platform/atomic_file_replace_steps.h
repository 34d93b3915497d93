#pragma once

// The operating-system half of the atomic replacement: each call it makes is one step of an
// interface that each side implements once, so that the order of the steps, the error code each
// failure carries and the clean-up after it are written once for both sides, and a test can stand
// in for any single step to reach its failure path.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace hq7::platform::detail {

// An open file as the operating system's own value for it: a POSIX descriptor or a Windows HANDLE.
using NativeFile = std::intptr_t;

// What one step reported: whether the system call succeeded, and the system's error code read
// right after it, before any other call can change it.
struct StepResult {
  bool succeeded = false;
  int code = 0;
};

class ReplacementSteps {
 public:
  virtual ~ReplacementSteps() = default;

  // Creates path for writing only, refused when a file of that name exists; file receives it.
  virtual StepResult create_new(const std::filesystem::path& path, NativeFile& file) const = 0;
  // Writes payload with one call of the system where that call takes all of it; written receives
  // the bytes taken, which the caller compares with the payload's size.
  virtual StepResult write(NativeFile file, std::span<const std::uint8_t> payload,
                           std::size_t& written) const = 0;
  // Forces what was written to disk.
  virtual StepResult flush(NativeFile file) const = 0;
  virtual StepResult close(NativeFile file) const = 0;
  // Moves temporary over target in one step, replacing an existing target, and fails without
  // touching a target that may not be written.
  virtual StepResult move_over(const std::filesystem::path& temporary,
                               const std::filesystem::path& target) const = 0;
  // Writes the folder entry of a moved target through to disk, where the move itself does not.
  virtual StepResult settle_move(const std::filesystem::path& target) const = 0;
  virtual StepResult remove(const std::filesystem::path& path) const = 0;
  // Whether code is the system's refusal to create a file because one of that name exists.
  virtual bool names_existing_file(int code) const = 0;
};

// The steps of this operating system.
const ReplacementSteps& system_replacement_steps();

std::uint64_t current_process_id();

// Creates temporary, writes the whole payload, forces it to disk, closes it and moves it over
// target, each through steps. A failure throws std::system_error with the failing step's code and
// its text, after closing and removing the temporary it created; target is then untouched. With
// remove_existing_temporary, a temporary of that name that already exists is removed and the
// creation tried once more.
void write_and_move(const ReplacementSteps& steps, const std::filesystem::path& temporary,
                    const std::filesystem::path& target, std::span<const std::uint8_t> payload,
                    bool remove_existing_temporary);

}  // namespace hq7::platform::detail
