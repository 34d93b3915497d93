#include "platform/code_page_932.h"

#include <algorithm>

namespace hq7::platform {
namespace {

// Bytes that one converter maps to private-use characters and the other refuses.
bool unassigned_single_byte(std::uint8_t byte) {
  return byte == 0x80 || byte == 0xA0 || byte >= 0xFD;
}

bool lead_byte(std::uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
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

}  // namespace hq7::platform
