#pragma once

// Replacement of a whole file that a reader never sees half-written: the new content goes to a
// temporary beside the target, is forced to disk and is then moved over the target in one step
// with write-through. Every failure leaves the target untouched and removes the temporary.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace hq7::platform {

class CardWriterLock;

inline constexpr std::size_t kMaxAtomicPayloadBytes = 0x8000000;

inline constexpr char kInvalidSavePayloadMessage[] = "Invalid save payload";
inline constexpr char kCreateTemporaryMessage[] = "Create checkpoint temporary";
inline constexpr char kWriteTemporaryMessage[] = "Write checkpoint temporary";
inline constexpr char kCloseTemporaryMessage[] = "Close checkpoint temporary";
inline constexpr char kReplaceSlotMessage[] = "Replace checkpoint slot";

// The temporary of a target: its path followed by ".pending", and with a unique name also by
// ".<process id>.<steady clock nanoseconds>.<counter>". Each unique name takes the next value of
// one process-wide counter, starting at 0.
std::filesystem::path atomic_temporary_path(const std::filesystem::path& target,
                                            bool unique_temporary_name);

// Writes payload (1 to kMaxAtomicPayloadBytes bytes, else std::invalid_argument "Invalid save
// payload") over target. Failures are std::system_error with the operating system's code and one
// of the four texts above. An existing temporary of the same name is never reused: without a
// unique name a ".pending" file left beside the target makes the call fail.
void atomic_file_replace(const std::filesystem::path& target, std::span<const std::uint8_t> payload,
                         bool unique_temporary_name);

// The same for a writer that holds the lock under which every writer of target works. Any
// temporary of target that exists now was left by a writer that died, so it is stale: the call
// first removes the target's stale unique temporaries, and when creating its own temporary fails
// because one of that name exists, it removes it and tries once more.
void atomic_file_replace_under_lock(const CardWriterLock& held_lock,
                                    const std::filesystem::path& target,
                                    std::span<const std::uint8_t> payload,
                                    bool unique_temporary_name);

}  // namespace hq7::platform
