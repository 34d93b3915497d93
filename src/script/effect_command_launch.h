#pragma once

// The launch of the script's screen effects: the game's table that maps an effect index to the
// routine constructing the effect, and launch_command_effect, which recognises that routine and
// starts its task, natively for the field fade, the field cross-fade and the triangle wipe and
// through the effect drivers for the others.

#include <cstdint>

#include "script/screen_effect_drivers.h"

namespace hq7 {

class VisualTaskPool;

inline constexpr char kEffectIndexMessage[] = "113D28 command table index exceeds source window";
inline constexpr char kTaskHeapMessage[] = "17A560 needs a reserved native task heap";
inline constexpr char kEffectAbiMessage[] = "113D28 unsupported effect ABI";
inline constexpr char kShiftedDurationMessage[] = "192080 shifted duration reached EE zero divisor";
inline constexpr char kCrossfadeDivisorMessage[] =
    "18EC68 zero-divisor EE FPU result needs validation";
// A duration or direction with which the effect's task would never end.
inline constexpr char kUnsupportedEffectTimingMessage[] =
    "Unsupported screen effect duration or direction";

// The game's effect command table: entry i is 8 bytes, the constructor routine of effect i at +0.
struct EffectCommandTable {
  static constexpr std::uint32_t kAddress = 0x205640;
  static constexpr std::uint32_t kEntrySize = 8;
  static constexpr std::uint32_t kEntryCount = 768;

  static constexpr std::uint32_t entry(std::uint32_t index) {
    return kAddress + kEntrySize * index;
  }
};

// Guest words of the game's data that the triangle wipe's constructor reads.
struct TriangleWipeData {
  // The start angle of direction 10 (a float's bits).
  static constexpr std::uint32_t kStartAngle = 0x237D4C;
  // The angle a sweep covers over its whole duration (float).
  static constexpr std::uint32_t kTotalAngle = 0x237D50;
};

// The effect heap must be reserved: non-zero, 16-byte aligned and low enough for its payloads.
inline constexpr std::uint32_t kHighestTaskHeap = 0x1FFFEC0;

// Starts the effect of table entry index with the arguments and returns the address of the task
// its constructor built. The effect's payload goes into the effect task heap at heap.
std::uint32_t launch_command_effect(const VisualTaskPool& pool, std::uint32_t index,
                                    EffectArguments args, std::uint32_t heap);

}  // namespace hq7
