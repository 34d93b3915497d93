#pragma once

// The game's panel callback table: routines queued by the panel code during a frame and run,
// in order, once the frame's panel step is done. The game's own 0x135030 appends to it and
// 0x135080 runs it; the actor panel's native step does the same.

#include <cstdint>

namespace hq7 {

// A count above the capacity (damaged guest data) refused by the filing and by the run.
inline constexpr char kPanelCallbackCountMessage[] = "Invalid 0x00135030 panel callback count";
inline constexpr char kPanelCallbackRunCountMessage[] = "Invalid 0x00135080 callback count";

struct PanelCallbackTable {
  // The number of queued records, 0 to kCapacity.
  static constexpr std::uint32_t kCount = 0x235FA8;
  static constexpr std::uint32_t kCapacity = 16;
  // Routine i at kRoutines + 4 i; its four argument words at kArguments + 16 i.
  static constexpr std::uint32_t kRoutines = 0x23A6E0;
  static constexpr std::uint32_t kArguments = 0x23A720;
  static constexpr std::uint32_t kArgumentSize = 16;

  static constexpr std::uint32_t routine(std::uint32_t i) { return kRoutines + 4 * i; }
  static constexpr std::uint32_t argument(std::uint32_t i, std::uint32_t word) {
    return kArguments + kArgumentSize * i + 4 * word;
  }
};

static_assert(PanelCallbackTable::routine(PanelCallbackTable::kCapacity) ==
              PanelCallbackTable::kArguments);

}  // namespace hq7
