#pragma once

// The game's own table of its looping sound voices in guest memory, from which the load of an old
// session save takes the volume and pan (and, before version 4, the lane) of its looping voices.

#include <cstdint>

namespace hq7 {

struct LegacyLoopingVoiceTable {
  static constexpr std::uint32_t kCount = 0x2389E0;
  static constexpr std::uint32_t kEntries = 0x1E4C680;
  static constexpr std::uint32_t kMaxEntries = 8;
  static constexpr std::uint32_t kEntrySize = 16;
  // Fields of an entry; its fourth word is not read.
  static constexpr std::uint32_t kSoundId = 0;
  static constexpr std::uint32_t kVolume = 4;
  static constexpr std::uint32_t kPan = 8;

  static constexpr std::uint32_t entry(std::uint32_t index) {
    return kEntries + kEntrySize * index;
  }
};

inline constexpr char kInvalidLegacyLoopingTableMessage[] = "Invalid legacy looping voice table";

}  // namespace hq7
