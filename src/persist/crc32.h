#pragma once

// CRC-32 of the zlib and PNG kind (reflected polynomial 0xEDB88320, register started at all ones,
// result complemented), the checksum of the player's own binary formats.

#include <cstdint>
#include <span>

namespace hq7 {

// A running CRC-32 for a string that is produced or read in chunks: feeding the chunks in order
// gives the CRC-32 of their concatenation.
class Crc32 {
 public:
  void update(std::span<const std::uint8_t> bytes);
  std::uint32_t value() const { return register_ ^ 0xFFFFFFFFu; }

 private:
  std::uint32_t register_ = 0xFFFFFFFFu;
};

std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace hq7
