#pragma once

// The full-screen panel that the game shows: the panel state word names its routine.

#include <cstdint>

#include "guest/guest_ram.h"

namespace hq7 {

// The values of FrameRunnerWords::kPanelStateWord while a cell panel is up: the memory panel and
// the culprit panel.
inline constexpr std::uint32_t kMemoryPanelRoutine = 0x22C490;
inline constexpr std::uint32_t kCulpritPanelRoutine = 0x22C218;

// A cell panel is up. Reads only.
bool panel_state_active(GuestRam& ram);

}  // namespace hq7
