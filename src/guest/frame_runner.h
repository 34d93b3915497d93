#pragma once

// The hooks of one main-loop tick that the call dispatcher runs at fixed call sites of the
// game's main loop. The tick builds its runner on its stack and reaches it through the
// frame_runner member of its SourceServices.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/source_services.h"

namespace hq7 {

class FrameRunner {
 public:
  explicit FrameRunner(GameFrame& tick_frame, bool system_menu_open = false)
      : frame(&tick_frame), menu_open(system_menu_open) {}
  virtual ~FrameRunner() = default;
  FrameRunner(const FrameRunner&) = delete;
  FrameRunner& operator=(const FrameRunner&) = delete;

  // After the loop has taken its input semaphore (the call at 0x113184 has returned): the
  // frame's input goes into the game's pad blocks.
  virtual void feed_input(GuestRam& ram, const SourceServices& services) = 0;
  // Before the loop releases the manager's frame semaphore (the call at 0x11320C).
  virtual void draw_step(GuestRam& ram, std::uint32_t manager, const SourceServices& services) = 0;

  // Where the dispatcher counts inner steps and records the input and wait results.
  GameFrame* frame;
  // The system menu was open when the tick began.
  bool menu_open;
};

}  // namespace hq7
