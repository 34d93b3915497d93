#pragma once

// The button sequence that line waits watch for: a record whose address the manager record holds
// (ManagerRecord::kButtonSequenceRecord). While it is active, each line wait takes the pad's
// newly pressed buttons as the next step of a twelve-button sequence from the game's data; a
// wrong button spoils the sequence, and the twelfth right one completes it.

#include <cstdint>

namespace hq7 {

struct ButtonSequenceRecord {
  // 32-bit; non-zero while the sequence is watched. The page commands of the first gate group
  // wait while it is set.
  static constexpr std::uint32_t kActive = 0;
  // Byte: the buttons matched so far, 0 to kLength (kLength once complete or spoilt).
  static constexpr std::uint32_t kStep = 4;
  static constexpr std::uint32_t kLength = 12;

  // The game's 16-bit pad masks of the sequence, one per step.
  static constexpr std::uint32_t kMasks = 0x22A420;
  // 16-bit; set to 1 when the sequence completes.
  static constexpr std::uint32_t kCompletedWord = 0x238CBC;

  static constexpr std::uint32_t mask(std::uint32_t step) { return kMasks + 2 * step; }
};

}  // namespace hq7
