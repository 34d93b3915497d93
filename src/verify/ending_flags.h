#pragma once

// The registered flag of each ending of the story's live endings list, as the ending runs compare
// them before and after a registration.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace hq7 {

class GuestRam;

struct EndingFlags {
  // The list holds at most 128 endings.
  std::array<bool, 128> flags{};
  std::size_t count = 0;

  // Reads the live list (none: no endings).
  explicit EndingFlags(GuestRam& ram);
  std::span<const bool> view() const { return {flags.data(), count}; }
  // Ending `number`, counted from 1, is in the list and registered.
  bool registered(std::uint32_t number) const {
    return number >= 1 && number <= count && flags[number - 1];
  }
};

}  // namespace hq7
