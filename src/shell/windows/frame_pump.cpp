/*
 * Drives the window thread: run repeats pass, and each pass takes messages, runs the clock and
 * then blocks. The clock's answer decides the kind of wait, on the timer and input together or on
 * input alone. The timer is one-shot, so it is armed anew before each timed wait.
 */
#include "shell/windows/frame_pump.h"

#include <stdexcept>

namespace hq7::platform::windows {
namespace {

constexpr DWORD kWakeMask = QS_ALLINPUT | QS_TOUCH | QS_POINTER;

}  // namespace

std::int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

FrameTimer::FrameTimer() {
  // A system that does not know the high-resolution flag refuses the call, which leads to the
  // ordinary timer below.
  handle_ = CreateWaitableTimerExW(nullptr, nullptr, kCreateWaitableTimerHighResolution,
                                   SYNCHRONIZE | TIMER_MODIFY_STATE);
  high_resolution_ = handle_ != nullptr;
  if (handle_ == nullptr) handle_ = CreateWaitableTimerW(nullptr, FALSE, nullptr);
  if (handle_ == nullptr) throw std::runtime_error(kCreateFrameClockMessage);
}

FrameTimer::~FrameTimer() { CloseHandle(handle_); }

void FrameTimer::arm(std::int64_t units) {
  LARGE_INTEGER due;
  // A frame 16.6667 ms away is 166667 units, passed as -166667. Zero or less becomes -1, because a
  // positive due time would be read as an absolute date.
  due.QuadPart = -(units < 1 ? 1 : units);  // negative: relative to now
  if (!SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE))
    throw std::runtime_error(kArmFrameClockMessage);
}

void FrameTimer::cancel() { CancelWaitableTimer(handle_); }

void wait_for_input(HANDLE timer, const char* message) {
  const DWORD count = timer == nullptr ? 0 : 1;
  // MWMO_INPUTAVAILABLE also wakes for messages already seen but still queued. Without it, those
  // left behind by the limit in FramePump::pass could wait until newer input came.
  if (MsgWaitForMultipleObjectsEx(count, count == 0 ? nullptr : &timer, INFINITE, kWakeMask,
                                  MWMO_INPUTAVAILABLE) == WAIT_FAILED)
    throw std::runtime_error(message);
}

bool FramePump::pass(int& exit_code) {
  MSG message;
  // The limit keeps a flood of messages from holding back the frames that are due.
  for (int handled = 0;
       handled < kMessagesPerPass && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++handled) {
    if (message.message == WM_QUIT) {
      exit_code = static_cast<int>(message.wParam);
      return false;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  const PassWait wait = clock_.run_pass(target_);
  if (wait.cancel_timer) timer_.cancel();
  // No timer units means the clock has no frame to wait for, so only input ends this sleep.
  if (!wait.timer_units) {
    wait_for_input(nullptr, kWindowWaitMessage);
    return true;
  }
  timer_.arm(*wait.timer_units);
  wait_for_input(timer_.handle(), kFrameWaitMessage);
  return true;
}

int FramePump::run() {
  int exit_code = 0;
  while (pass(exit_code)) {
  }
  return exit_code;
}

}  // namespace hq7::platform::windows
