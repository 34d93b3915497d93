#pragma once

// The remembered disc: root/local/pc-core/player/last-disc.txt holds one absolute Windows path of
// a disc image as UTF-8, with no terminator, byte-order mark or line break.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace hq7 {

inline constexpr std::uintmax_t kLastDiscMaxBytes = 131'068;

std::filesystem::path last_disc_file_path(const std::filesystem::path& root);

// The path the bytes hold, or an empty path when they are refused: empty or longer than
// kLastDiscMaxBytes, holding a NUL, not strict UTF-8, or not a drive or network path.
std::filesystem::path remembered_disc_path(std::span<const std::uint8_t> bytes);

// The remembered disc of the root, or an empty path when the file is missing, unreadable or
// refused. Never raises for bad contents.
std::filesystem::path read_last_disc(const std::filesystem::path& root);

enum class RememberDisc { kNothingToDo, kWritten, kFailed };

inline constexpr const char* kRememberDiscFailed = "Could not store the selected disc location\n";

// Remembers the disc a normal run uses: the image path (the value of "HQ7_ISO"; empty: nothing)
// made absolute and lexically normal is written over the file when it differs, element by
// element, from the remembered one. A failure is only told to `debug_output`; the run goes on.
RememberDisc remember_disc(const std::filesystem::path& root, const std::filesystem::path& image,
                           const std::function<void(const char*)>& debug_output);

}  // namespace hq7
