/*
 * Extracts the boot executable's name from the bytes of SYSTEM.CNF and turns such a name into a
 * product code. The parser first bounds the size and the character set, then splits the text into
 * lines, demands exactly one boot line and peels off the key, the equals sign, the device prefix
 * and the version suffix. What remains must pass the name check, and each failed step throws with
 * its own reason. The pieces are views into the caller's bytes until the name is copied out at the
 * end.
 */
#include "disc/system_cnf.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace hq7 {
namespace {

constexpr std::string_view kBootKey = "BOOT2";
constexpr std::string_view kDevicePrefix = "cdrom0:\\";
constexpr std::string_view kVersionSuffix = ";1";

[[noreturn]] void refuse(std::string_view reason) {
  throw std::runtime_error("Invalid SYSTEM.CNF: " + std::string(reason));
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Expects a trimmed line. "BOOT2X = 1" is some other key, while a bare "BOOT2" counts as a boot
// line and is refused later for its missing equals sign.
bool is_boot_line(std::string_view line) {
  if (!line.starts_with(kBootKey)) return false;
  const std::string_view rest = line.substr(kBootKey.size());
  return rest.empty() || rest.front() == '=' || is_blank(rest.front());
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // With <=, text that ends in a newline yields one last empty line, and the loop still ends
  // because start then becomes size + 1.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

bool is_game_executable_name(std::string_view name) {
  // The length test comes first so that the fixed positions exist. In "ABCD_123.45" the underscore
  // is at 4 and the dot at 8.
  if (name.size() != 11 || name[4] != '_' || name[8] != '.') return false;
  // Compares ASCII ranges directly, so the result does not depend on the locale.
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return std::all_of(name.begin(), name.begin() + 4, upper) &&
         std::all_of(name.begin() + 5, name.begin() + 8, digit) &&
         std::all_of(name.begin() + 9, name.end(), digit);
}

std::string executable_name_from_system_cnf(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMaxSystemCnfBytes) refuse("size outside 1 to 2048 bytes");
  const bool plain_text = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) {
    return byte == '\t' || byte == '\r' || byte == '\n' || (byte >= 0x20 && byte < 0x7F);
  });
  if (!plain_text) refuse("not plain text");

  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string_view boot_line;
  int boot_lines = 0;
  for (const std::string_view line : lines_of(text)) {
    const std::string_view trimmed = trim_blanks(line);
    if (!is_boot_line(trimmed)) continue;
    ++boot_lines;
    // The last match wins here, which does no harm because more than one is refused below.
    boot_line = trimmed;
  }
  if (boot_lines == 0) refuse("no BOOT2 line");
  if (boot_lines > 1) refuse("more than one BOOT2 line");

  std::string_view value = trim_blanks(boot_line.substr(kBootKey.size()));
  if (value.empty() || value.front() != '=') refuse("BOOT2 line is not BOOT2 = cdrom0:\\NAME;1");
  value = trim_blanks(value.substr(1));
  // Prefix and suffix need 8 + 2 = 10 characters, which keeps the subtraction below from wrapping.
  // A value of 21 characters leaves an 11-character name; blanks inside it are not trimmed and
  // fail the name check.
  if (!value.starts_with(kDevicePrefix) || !value.ends_with(kVersionSuffix) ||
      value.size() < kDevicePrefix.size() + kVersionSuffix.size())
    refuse("BOOT2 line is not BOOT2 = cdrom0:\\NAME;1");
  const std::string_view name = value.substr(
      kDevicePrefix.size(), value.size() - kDevicePrefix.size() - kVersionSuffix.size());
  if (!is_game_executable_name(name)) refuse("executable name is not of the form ABCD_123.45");
  return std::string(name);
}

// "ABCD_123.45" becomes "ABCD-12345". The form is not checked here, so any other text is converted
// by the same two rules.
std::string product_code_from_executable(std::string_view executable_name) {
  std::string code;
  for (const char c : executable_name) {
    if (c == '.') continue;
    code.push_back(c == '_' ? '-' : c);
  }
  return code;
}

}  // namespace hq7
