#pragma once

// The game's pad combination detector: while armed, it turns each frame's input of both controller
// ports into codes 1 to 8, keeps the last 14 codes of each port in a ring, and compares the newest
// codes of each port with three stored sequences per port. The detector lies at +1864 of the
// object whose method 0x121550 runs it.

#include <cstdint>

namespace hq7 {

struct PadComboDetector {
  // Offset of the detector in the object of 0x121550.
  static constexpr std::uint32_t kOwnerOffset = 1864;
  // Non-zero while the detector runs.
  static constexpr std::uint32_t kArmed = 4;
  // Halfword per port: the direction held when the last direction code was taken (0x10, 0x20,
  // 0x40, 0x80) or 0.
  static constexpr std::uint32_t kPreviousDirection = 8;
  // Word 3 * port + k: the guest address of sequence k of the port, 32-bit codes ended by -1.
  static constexpr std::uint32_t kSequences = 12;
  static constexpr std::uint32_t kSequencesPerPort = 3;
  static constexpr std::uint32_t kRings = 40;
  static constexpr std::uint32_t kRingSize = 68;
  static constexpr std::uint32_t kCursor = 176;
  static constexpr std::uint32_t kSize = 188;
  static constexpr std::uint32_t kPorts = 2;

  static constexpr std::uint32_t ring(std::uint32_t detector, std::uint32_t port) {
    return detector + kRings + kRingSize * port;
  }
  static constexpr std::uint32_t sequence_word(std::uint32_t detector, std::uint32_t port,
                                               std::uint32_t k) {
    return detector + kSequences + 4 * (kSequencesPerPort * port + k);
  }

  // The word that ends a sequence.
  static constexpr std::uint32_t kSequenceEnd = 0xFFFFFFFF;
  // The sequence index a port without a match reports, one word per port.
  static constexpr std::uint32_t kUnmatchedIndexWords = 0x235E78;
  // The script variables a match writes: whether port 1 matched, then each port's sequence index.
  static constexpr std::uint32_t kPortOneMatchedVariable = 247;
  static constexpr std::uint32_t kPortZeroSequenceVariable = 274;
  static constexpr std::uint32_t kPortOneSequenceVariable = 275;
};

// The last 14 codes of one port.
struct PadComboRing {
  // Signed: the slot the next code goes to, 0 to 13.
  static constexpr std::uint32_t kWriteIndex = 4;
  // Set to 1 the first time the write index wraps.
  static constexpr std::uint32_t kWrapped = 8;
  static constexpr std::uint32_t kSlots = 12;
  static constexpr std::uint32_t kSlotCount = 14;

  static constexpr std::uint32_t slot(std::uint32_t ring, std::uint32_t index) {
    return ring + kSlots + 4 * index;
  }
};

// The comparison's walk from the newest code of a ring to older ones.
struct PadComboCursor {
  static constexpr std::uint32_t kRing = 0;
  // Signed: the slot read next, -1 once the walk has passed slot 0 a second time.
  static constexpr std::uint32_t kIndex = 4;
  // Set once the index has wrapped from 0 to 13.
  static constexpr std::uint32_t kWrapped = 8;
};

}  // namespace hq7
