/*
 * Keeps a set of text keys in step with a line-based file: keys are parsed from its text, and new
 * ones are appended and then remembered once the write has succeeded.
 */
#include "shell/missing_texts.h"

#include <fstream>
#include <iterator>

namespace hq7 {

std::set<std::string> missing_text_keys(std::string_view text) {
  std::set<std::string> keys;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    keys.emplace(line);
    // Without a final line feed end is npos, and end + 1 would wrap to 0 and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return keys;
}

std::set<std::string> read_missing_texts(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return {};
  const std::string text((std::istreambuf_iterator<char>(stream)),
                         std::istreambuf_iterator<char>());
  return missing_text_keys(text);
}

bool append_missing_texts(const std::filesystem::path& path, std::string_view lines) {
  std::ofstream stream(path, std::ios::binary | std::ios::app);
  if (!stream) return false;
  stream.write(lines.data(), static_cast<std::streamsize>(lines.size()));
  // Closing flushes the buffer, so a late write error still shows in the result.
  stream.close();
  return !stream.fail();
}

bool record_missing_texts(std::set<std::string>& recorded, std::span<const std::string> keys,
                          const std::function<bool(std::string_view lines)>& write) {
  // These views point into keys, which outlives them.
  std::set<std::string_view> fresh;
  std::string lines;
  for (const std::string& key : keys) {
    // The failed insert drops repeats within one call.
    if (recorded.contains(key) || !fresh.insert(key).second) continue;
    lines.append(key).push_back('\n');
  }
  if (fresh.empty()) return true;
  if (!write(lines)) return false;
  for (const std::string_view key : fresh) recorded.emplace(key);
  return true;
}

}  // namespace hq7
