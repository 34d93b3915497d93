#pragma once

// The 60 Hz schedule on which the player runs every frame: one deadline on the steady clock,
// advanced by one period per frame, caught up by at most four frames a pass and restarted after a
// long stall or a pause. The pump around it owns the timer and the message waits; this class only
// decides, from the clock it is given, what each pass runs and how long the pump waits.

#include <cstdint>
#include <functional>
#include <optional>

namespace hq7 {

inline constexpr std::int64_t kFramePeriodNs = 16'666'667;
inline constexpr int kFramesPerPass = 4;
inline constexpr int kMessagesPerPass = 64;
// A pass whose clock reading is further than this past the deadline after catching up restarts
// the schedule instead of running a burst.
inline constexpr std::int64_t kResynchronisationNs = 66'666'668;

// What stops frames, read afresh before each frame of a pass.
struct PumpState {
  bool verifying = false;  // the scenario steps frames itself
  bool minimised = false;
  bool game_stopped = false;   // a start screen, the paused game or an error text
  bool window_sounds = false;  // the window's own mixer has a voice

  // Nothing falls due: the pump waits for input alone.
  bool paused() const { return verifying || minimised || (game_stopped && !window_sounds); }
};

// The pump's side of a pass.
class FramePassTarget {
 public:
  virtual ~FramePassTarget() = default;
  virtual PumpState pump_state() = 0;
  virtual void mix_window_sounds() = 0;  // one frame of the window's own sounds
  virtual void frame_tick() = 0;         // one game frame
  virtual void update_window() = 0;      // a pending repaint runs now
};

// How the pump waits after a pass.
struct PassWait {
  bool cancel_timer = false;                // the timer was armed and must be cancelled first
  std::optional<std::int64_t> timer_units;  // arm the timer this many 100 ns ahead (at least 1);
                                            // none: wait for input alone
};

// Timer units from now to due: (due - now + 99) / 100 truncated, at least 1.
std::int64_t timer_wait_units(std::int64_t due_ns, std::int64_t now_ns);

class FrameClock {
 public:
  using SteadyClock = std::function<std::int64_t()>;  // nanoseconds

  // The first frame falls due one period from now.
  explicit FrameClock(SteadyClock clock);

  // One pass after the messages are dispatched.
  PassWait run_pass(FramePassTarget& target);

  // The next frame falls due one period from now (a resize, a retry, a new start screen).
  void restart_period();
  // The next frame falls due at once (a retry of a failed frame). A paused pump restarts the
  // schedule one period later when it wakes, whatever was set here.
  void fall_due_now();

  std::int64_t next_frame_due() const { return next_frame_due_; }
  std::int64_t now() const { return clock_(); }

 private:
  SteadyClock clock_;
  std::int64_t next_frame_due_;
  bool armed_ = false;  // false after every pause: the next pass restarts the schedule
};

}  // namespace hq7
