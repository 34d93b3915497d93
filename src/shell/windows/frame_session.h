#pragma once

// What the player window needs of the running game each frame: one frame run with its input, the
// game's memory that the window reads between frames, the manager record and the frame counter.
// The window reaches the session only through this, so its frame step runs on a scripted session.

#include <cstdint>
#include <optional>

#include "guest/choice_input.h"
#include "guest/guest_ram.h"
#include "guest/source_services.h"

namespace hq7 {

class FrameSession {
 public:
  virtual ~FrameSession() = default;
  // Runs, or resumes after a failure, one frame.
  virtual GameFrame advance(const std::optional<ChoiceInput>& input) = 0;
  virtual GuestRam& memory() = 0;
  // The guest address of the game's manager record.
  virtual std::uint32_t manager() const = 0;
  // Frames the session has run.
  virtual std::uint64_t frame_counter() const = 0;
  // Turns the game's audio output on and forgets an earlier output failure.
  virtual void enable_audio() = 0;
};

}  // namespace hq7
