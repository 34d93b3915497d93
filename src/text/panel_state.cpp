/*
 * Loads the panel state word once and compares it with both cell panel routines.
 */
#include "text/panel_state.h"

#include "guest/frame_runner.h"

namespace hq7 {

bool panel_state_active(GuestRam& ram) {
  const std::uint32_t panel = ram.load32(FrameRunnerWords::kPanelStateWord);
  return panel == kMemoryPanelRoutine || panel == kCulpritPanelRoutine;
}

}  // namespace hq7
