#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace hq7 {

// SYSTEM.CNF is a few short lines; anything longer is not the boot file of a game disc.
inline constexpr std::uint64_t kMaxSystemCnfBytes = 2048;

// The game executable's name from the disc's root file "SYSTEM.CNF": the NAME of its one
// "BOOT2 = cdrom0:\NAME;1" line, where NAME is four capitals, '_', three digits, '.', two digits.
// Other lines are left alone. Anything else raises std::runtime_error "Invalid SYSTEM.CNF: ...".
std::string executable_name_from_system_cnf(std::span<const std::uint8_t> bytes);

// True for names of the form ABCD_123.45.
bool is_game_executable_name(std::string_view name);

// The disc's product code: the executable's name with '_' turned into '-' and the '.' dropped
// ("ABCD_123.45" gives "ABCD-12345"). The memory card names its save marker file after it.
std::string product_code_from_executable(std::string_view executable_name);

}  // namespace hq7
