#include "platform/code_page_932.h"

#include <algorithm>

namespace hq7::platform {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// Bytes that one converter maps to private-use characters and the other refuses.
bool unassigned_single_byte(std::uint8_t byte) {
  return byte == 0x80 || byte == 0xA0 || byte >= 0xFD;
}

bool lead_byte(std::uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool trail_byte(std::uint8_t byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// The bytes of the character that starts at the front: a lead byte and its trail byte, else one
// byte.
std::size_t character_length(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && lead_byte(bytes[0]) && trail_byte(bytes[1]) ? 2 : 1;
}

}  // namespace

std::optional<std::u16string> decode_code_page_932(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::u16string();
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (lead_byte(bytes[at])) {
      ++at;  // the trail byte is the system's to judge
      continue;
    }
    if (unassigned_single_byte(bytes[at])) return std::nullopt;
  }
  return detail::system_decode_code_page_932(bytes);
}

std::u16string decode_code_page_932_lossy(std::span<const std::uint8_t> bytes) {
  if (std::optional<std::u16string> text = decode_code_page_932(bytes)) return *std::move(text);
  // Only text that fails as a whole is taken apart, one character at a time.
  std::u16string text;
  while (!bytes.empty()) {
    const std::size_t length = character_length(bytes);
    const std::optional<std::u16string> character = decode_code_page_932(bytes.first(length));
    text += character ? *character : std::u16string(1, kReplacement);
    bytes = bytes.subspan(length);
  }
  return text;
}

}  // namespace hq7::platform
