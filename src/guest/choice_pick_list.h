#pragma once

// The pick list of a choice built from several script commands while automatic advance runs:
// the count of options and, for option k, the block and the label name it leads to. The game
// keeps the three in its data area; its own routines never check the count against the arrays.

#include <cstdint>

namespace hq7 {

struct ChoicePickList {
  static constexpr std::uint32_t kCount = 0x2386F8;
  // One word per option: block k at kBlocks + 4k, the guest address of name k at kNames + 4k.
  static constexpr std::uint32_t kBlocks = 0x23A640;
  static constexpr std::uint32_t kNames = 0x23A690;
  static constexpr std::uint32_t kCapacity = 20;

  static constexpr std::uint32_t block(std::uint32_t option) { return kBlocks + 4 * option; }
  static constexpr std::uint32_t name(std::uint32_t option) { return kNames + 4 * option; }
};

}  // namespace hq7
