#pragma once

// The manager's label record (its address is ManagerRecord::kLabelRecord): a label the script may
// go to on a press, armed with the place the script stood when it was armed. While it is armed, a
// line wait jumps the script to that label in place of waiting.

#include <cstdint>

namespace hq7 {

struct LabelRecord {
  static constexpr std::uint32_t kArmed = 0;
  // The label offered: a block number and the guest address of its name.
  static constexpr std::uint32_t kBlock = 4;
  static constexpr std::uint32_t kName = 8;
  // Where the script stood when the record was armed: block and label ID (signed words).
  static constexpr std::uint32_t kReturnBlock = 12;
  static constexpr std::uint32_t kReturnLabel = 16;
};

}  // namespace hq7
