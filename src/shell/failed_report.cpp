#include "shell/failed_report.h"

#include <fstream>

#include "shell/text_conversion.h"

namespace hq7 {

std::string json_string_contents(std::string_view message) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const char character : valid_utf8(message)) {
    const auto byte = static_cast<unsigned char>(character);
    if (character == '"' || character == '\\') {
      text.push_back('\\');
      text.push_back(character);
    } else if (byte < 0x20) {
      text.append("\\u00");
      text.push_back(kHex[byte >> 4]);
      text.push_back(kHex[byte & 0xF]);
    } else {
      text.push_back(character);
    }
  }
  return text;
}

std::string failed_report_json(std::string_view message) {
  return "{\"status\":\"failed\",\"error\":\"" + json_string_contents(message) + "\"}";
}

void write_failed_report(const std::filesystem::path& path, std::string_view message) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  if (!stream) return;
  stream << failed_report_json(message);
}

}  // namespace hq7
