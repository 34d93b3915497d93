#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace hq7::platform {

// SHA-256 of a byte span as 64 lower-case hexadecimal digits. The operating system's provider
// computes it (BCrypt on Windows, libcrypto elsewhere); a failing provider raises RasterLoadError
// of kind kSystemService naming the failed call.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

inline std::string sha256_hex(std::span<const std::byte> bytes) {
  return sha256_hex(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The digest's 32 bytes as lower-case hexadecimal, high digit of each byte first.
std::string hex_lower(std::span<const std::uint8_t> bytes);

}  // namespace hq7::platform
