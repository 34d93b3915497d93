#pragma once

#include <cstdint>
#include <string>

namespace hq7 {

// "0x" and lower-case hexadecimal without leading zeros: how messages append a guest address.
std::string guest_address_text(std::uint32_t address);
// Upper-case hexadecimal without prefix: how messages name a game routine ("113148").
std::string routine_name_text(std::uint32_t address);
// Eight lower-case hexadecimal digits with leading zeros, without prefix: how the router's and the
// choice code's messages append an address after their own "0x" ("0x00117d00").
std::string eight_digit_hex(std::uint32_t value);

}  // namespace hq7
