#pragma once

// The SCR script block: a hash table of named labels (SCRSymbol records, chained per bucket) and
// the bytecode they point into. In a file every bucket word and the code boundary are offsets from
// the block start; once loaded in guest memory they are guest addresses, while chain links stay
// relative (record + link = next record).

#include <array>
#include <cstdint>
#include <span>

namespace hq7 {

struct ScrBlock {
  static constexpr std::uint32_t kMagic = 0;
  static constexpr std::uint32_t kMagicSize = 24;
  // A word the index leaves alone; the blocks the interpreter object adds itself set it to 0.
  static constexpr std::uint32_t kSpareWord = 44;
  static constexpr std::uint32_t kBuckets = 48;
  static constexpr std::uint32_t kBucketCount = 256;
  static constexpr std::uint32_t kCodeBoundary = 1072;
  // Where the symbol records begin; also the least block size.
  static constexpr std::uint32_t kSymbols = 1076;
  static constexpr std::uint32_t kMinimumSize = 1076;
};

struct ScrSymbol {
  // 0 on the last record of a chain, else the length of this record.
  static constexpr std::uint32_t kLink = 0;
  static constexpr std::uint32_t kLabelId = 2;
  // Offset of the label's first code byte from the code boundary.
  static constexpr std::uint32_t kTarget = 4;
  static constexpr std::uint32_t kName = 8;
};

// Names that begin with this byte are anonymous labels: they carry kAnonymousLabelId and have no
// entry in the label table.
inline constexpr std::uint8_t kAnonymousLabelPrefix = '_';
inline constexpr std::uint16_t kAnonymousLabelId = 0xFFFF;
// Label IDs are 16-bit and 0xFFFF marks the anonymous ones.
inline constexpr std::uint32_t kMaxLabelCount = 0xFFFF;

// "SCR-file:Ver:3.25.2.157" and one zero byte.
inline constexpr std::array<std::uint8_t, 24> kScrMagic = {'S', 'C', 'R', '-', 'f', 'i', 'l', 'e',
                                                           ':', 'V', 'e', 'r', ':', '3', '.', '2',
                                                           '5', '.', '2', '.', '1', '5', '7', 0};

// The bucket of a label name: sum of byte i shifted left by i mod 32, in wrapping 32-bit
// arithmetic, folded as (sum + (sum >> 8)) & 0xFF. The name ends at its first zero byte or at the
// end of the span.
constexpr std::uint32_t label_hash_bucket(std::span<const std::uint8_t> name) {
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < name.size() && name[i] != 0; ++i) {
    sum += static_cast<std::uint32_t>(name[i]) << (i % 32);
  }
  return (sum + (sum >> 8)) & 0xFF;
}

}  // namespace hq7
