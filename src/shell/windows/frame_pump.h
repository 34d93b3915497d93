#pragma once

// The player's message pump on its frame clock: each pass dispatches the waiting window messages,
// lets the clock run the frames that fell due, and then sleeps on a waitable timer until the next
// frame is due or input arrives.

#include <windows.h>

#include <chrono>
#include <cstdint>

#include "shell/frame_clock.h"

namespace hq7::platform::windows {

// Missing from some mingw-w64 headers; the flag has this value on every Windows that knows it.
inline constexpr DWORD kCreateWaitableTimerHighResolution = 0x00000002;

inline constexpr char kCreateFrameClockMessage[] = "Cannot create frame clock";
inline constexpr char kArmFrameClockMessage[] = "Cannot arm frame clock";
inline constexpr char kFrameWaitMessage[] = "Frame wait failed";
inline constexpr char kWindowWaitMessage[] = "Window wait failed";

// The steady clock the player's frames run on, in nanoseconds.
std::int64_t steady_now_ns();

// The frame timer: a high-resolution waitable timer when the system offers one, else an ordinary
// auto-reset one. Raises kCreateFrameClockMessage when neither can be made.
class FrameTimer {
 public:
  FrameTimer();
  ~FrameTimer();
  FrameTimer(const FrameTimer&) = delete;
  FrameTimer& operator=(const FrameTimer&) = delete;

  bool high_resolution() const { return high_resolution_; }
  HANDLE handle() const { return handle_; }
  // Fires after this many 100 ns units (at least 1).
  void arm(std::int64_t units);
  void cancel();

 private:
  HANDLE handle_ = nullptr;
  bool high_resolution_ = false;
};

// Waits for input, or for the timer as well when it is given. Raises message on WAIT_FAILED.
void wait_for_input(HANDLE timer, const char* message);

class FramePump {
 public:
  FramePump(FrameClock& clock, FramePassTarget& target) : clock_(clock), target_(target) {}

  // Runs until WM_QUIT and returns its exit code.
  int run();

  // One pass: the messages, the due frames and the wait. False once WM_QUIT was taken, with its
  // exit code in exit_code.
  bool pass(int& exit_code);

  const FrameTimer& timer() const { return timer_; }

 private:
  FrameClock& clock_;
  FramePassTarget& target_;
  FrameTimer timer_;
};

}  // namespace hq7::platform::windows
