#pragma once

// The handler object of the jump control codes (0x6A, 0x6B and 0x85): 12 bytes, built with the
// manager. The jump's reader keeps the target it read from the script in it for the mover.

#include <cstdint>

namespace hq7 {

struct JumpHandler {
  static constexpr std::uint32_t kSize = 12;
  static constexpr std::uint32_t kVtable = 0;
  static constexpr std::uint32_t kClass = 0x223EF8;
  static constexpr std::uint32_t kTargetBlock = 4;
  // Guest address of the target label's name inside the script.
  static constexpr std::uint32_t kTargetName = 8;
};

// The jump control codes: the linking jump, the one-way jump (the entered label gets no
// predecessor link) and the jump that resumes a saved position even to an anonymous label.
struct JumpCode {
  static constexpr std::uint32_t kLinked = 0x6A;
  static constexpr std::uint32_t kOneWay = 0x6B;
  static constexpr std::uint32_t kResuming = 0x85;
};

}  // namespace hq7
