/*
 * Writes bytes as lower-case hexadecimal text, two digits each with the high half first: 0x0A
 * becomes "0a".
 */
#include "platform/sha256.h"

namespace hq7::platform {

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

}  // namespace hq7::platform
