#pragma once

// The running game as the player window holds it: the frame tick's view, the frame counter the
// trace records, and the game's audio output switch.

#include <cstdint>

#include "shell/frame_tick.h"

namespace hq7 {

class PlayerSession : public FrameSession {
 public:
  // Frames the game has run.
  virtual std::uint64_t frame_counter() const = 0;
  // Microseconds the last frame's audio took to reach the output; 0 when none went out.
  virtual std::int64_t audio_submit_us() const = 0;
  virtual bool audio_failed() const = 0;
  // Turns the game's audio output on and forgets an earlier output failure.
  virtual void enable_audio() = 0;
};

}  // namespace hq7
