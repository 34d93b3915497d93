/*
 * Keeps the path of the last used disc image in a small file below the root. Writing starts with a
 * read, so an unchanged path costs no write, and reading passes each stored byte through the same
 * checks as remembered_disc_path. Refusals on the reading side come back as an empty path.
 */
#include "shell/last_disc_file.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atomic_file_replace.h"
#include "shell/text_conversion.h"
#include "shell/windows_path_grammar.h"

namespace hq7 {

std::filesystem::path last_disc_file_path(const std::filesystem::path& root) {
  return root / "local" / "pc-core" / "player" / "last-disc.txt";
}

std::filesystem::path remembered_disc_path(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kLastDiscMaxBytes) return {};
  if (std::find(bytes.begin(), bytes.end(), std::uint8_t{0}) != bytes.end()) return {};
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  try {
    // The conversion raises on malformed text, so it stays inside the try block.
    std::filesystem::path path = path_from_utf8(text);
    if (!is_absolute_windows_path(text)) return {};
    return path;
  } catch (const std::runtime_error&) {
    return {};
  }
}

std::filesystem::path read_last_disc(const std::filesystem::path& root) {
  std::ifstream stream(last_disc_file_path(root), std::ios::binary | std::ios::ate);
  if (!stream) return {};
  const std::streamoff size = stream.tellg();
  // tellg gives -1 when it fails, so this one test covers both that and an empty file.
  if (size <= 0 || static_cast<std::uintmax_t>(size) > kLastDiscMaxBytes) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  stream.seekg(0);
  if (!stream.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
  return remembered_disc_path(bytes);
}

RememberDisc remember_disc(const std::filesystem::path& root, const std::filesystem::path& image,
                           const std::function<void(const char*)>& debug_output) {
  if (image.empty()) return RememberDisc::kNothingToDo;
  try {
    const std::filesystem::path absolute = std::filesystem::absolute(image).lexically_normal();
    // A missing or refused file reads as an empty path, which differs from an absolute one, so the
    // file is written anew.
    if (absolute == read_last_disc(root)) return RememberDisc::kNothingToDo;
    const std::string bytes = path_to_utf8(absolute);
    platform::atomic_file_replace(
        last_disc_file_path(root),
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), false);
    return RememberDisc::kWritten;
  } catch (const std::exception&) {
    // Called without a test for an empty function, so callers must pass a callable one.
    debug_output(kRememberDiscFailed);
    return RememberDisc::kFailed;
  }
}

}  // namespace hq7
