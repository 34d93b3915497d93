#include "script/scene_registry.h"

namespace hq7 {

std::uint32_t scene_name_bucket(std::span<const std::uint8_t> name) {
  std::uint16_t sum = 0;
  for (const std::uint8_t byte : name) {
    if (byte == 0) break;
    sum = static_cast<std::uint16_t>(sum + (byte << (byte & 7)));
  }
  return (sum + (sum >> 8)) & 0xFFu;
}

}  // namespace hq7
