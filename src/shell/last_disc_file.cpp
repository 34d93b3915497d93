#include "shell/last_disc_file.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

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
  if (size <= 0 || static_cast<std::uintmax_t>(size) > kLastDiscMaxBytes) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  stream.seekg(0);
  if (!stream.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
  return remembered_disc_path(bytes);
}

}  // namespace hq7
