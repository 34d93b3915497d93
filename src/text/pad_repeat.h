#pragma once

// The game's pad auto-repeat for the direction buttons, run natively over the game's repeat
// record: each frame's pad word is fed in once, and the game's repeat-filtered pad query steps
// it. A held direction is reported on the frame it is pressed, 30 frames later and then every
// 6 frames; a direction added to those held is reported at once and restarts the period.

#include <cstdint>

#include "guest/frame_runner.h"
#include "guest/guest_ram.h"
#include "guest/native_services.h"

namespace hq7 {

// Puts one frame's pad word into the repeat record.
void feed_pad_repeat(GuestRam& ram, std::uint16_t pad);

// The direction bits to report for the pad query 0x15FF88: 0, with the record untouched,
// while another owner holds the pad (the input owner word is set).
std::uint16_t step_pad_repeat(GuestRam& ram);

// The two ends as the guest core asks for them: the dispatcher's pad query and the tick's
// feed of the frame's buttons.
class PadRepeatService final : public PadRepeatHooks, public TickPadRepeat {
 public:
  std::uint16_t step_pad_repeat(GuestRam& ram) override;
  void feed_pad_repeat(GuestRam& ram, std::uint16_t buttons) override;
};

}  // namespace hq7
