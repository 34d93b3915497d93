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

bool append_missing_text(const std::filesystem::path& path, std::string_view key) {
  std::ofstream stream(path, std::ios::binary | std::ios::app);
  if (!stream) return false;
  stream.write(key.data(), static_cast<std::streamsize>(key.size()));
  stream.put('\n');
  stream.close();
  return !stream.fail();
}

}  // namespace hq7
