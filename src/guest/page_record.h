#pragma once

// The manager's page record (its address is ManagerRecord::kPageRecord): the line limit of the
// page. While it is armed, each new line counts against the limit, and the line that reaches it
// jumps the script to the label the record names, once.

#include <cstdint>

namespace hq7 {

struct PageRecord {
  // Non-zero while a line limit is armed; the page commands of the first gate group wait then.
  static constexpr std::uint32_t kArmed = 4;
  // Non-zero until the limit has made its jump.
  static constexpr std::uint32_t kPending = 8;
  // Where the jump goes: a block number and the guest address of a label name (signed words).
  static constexpr std::uint32_t kJumpBlock = 16;
  static constexpr std::uint32_t kJumpLabelName = 20;
  // The effect task a confirmed choice asks to stop while the limit is armed (0 when none).
  static constexpr std::uint32_t kSignalTask = 44;
};

}  // namespace hq7
