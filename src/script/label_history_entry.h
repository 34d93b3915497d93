#pragma once

// One label's history: 8 bytes per label ID in the table at ScriptData +312. Word 0 holds the
// predecessor (the way back) and successor (the way forward) label IDs and the flags set when the
// label is left; word 1 holds the blocks of both links and the media index of the first entry.
// A link is unset when its label is 0x3FFF or its block 31.

#include <cstdint>

namespace hq7 {

struct LabelHistoryEntry {
  static constexpr std::uint32_t kSize = 8;
  static constexpr std::uint32_t kWord0 = 0;
  static constexpr std::uint32_t kWord1 = 4;

  static constexpr std::uint32_t kLabelMask = 0x3FFF;
  static constexpr std::uint32_t kBlockMask = 0x1F;
  static constexpr std::uint32_t kPredecessorLabelShift = 0;
  static constexpr std::uint32_t kSuccessorLabelShift = 14;
  static constexpr std::uint32_t kPredecessorBlockShift = 0;
  static constexpr std::uint32_t kSuccessorBlockShift = 5;
  static constexpr std::uint32_t kMediaIndexShift = 10;
  // The media index field is 14 bits; it holds kNoMediaIndex while the label has recorded none.
  static constexpr std::uint32_t kMediaIndexMask = 0x3FFF;
  static constexpr std::uint32_t kNoMediaIndex = 0x3FFF;
  static constexpr std::uint32_t kNoLink = 0x3FFF;
  static constexpr std::uint32_t kNoBlock = 31;

  // Word 0 flags.
  static constexpr std::uint32_t kLeft = 1u << 28;
  static constexpr std::uint32_t kLeftInRecordScope = 1u << 29;
  static constexpr std::uint32_t kLeftWhileHeld = 1u << 30;
  static constexpr std::uint32_t kServiceFlag = 1u << 31;
  // Word 1 flag.
  static constexpr std::uint32_t kLeftAtGate = 1u << 24;

  // A fresh entry: both links unset, no media index, no flags; word 1 keeps its bits 25..31.
  static constexpr std::uint32_t kInitialWord0 = 0x0FFFFFFF;
  static constexpr std::uint32_t kInitialWord1 = 0x00FFFFFF;
  static constexpr std::uint32_t kKeptWord1Bits = 0xFE000000;
};

}  // namespace hq7
