/*
 * Each pass compares the steady clock with one stored deadline, runs the frames that have come due
 * and returns the wait until the next; a paused pass disarms, so the next running pass starts a
 * fresh period.
 */
#include "shell/frame_clock.h"

#include <utility>

namespace hq7 {

// Rounds up to whole units: 150 ns ahead gives 249 / 100 = 2, and a deadline already past gives 1.
std::int64_t timer_wait_units(std::int64_t due_ns, std::int64_t now_ns) {
  const std::int64_t units = (due_ns - now_ns + 99) / 100;
  return units < 2 ? 1 : units;
}

FrameClock::FrameClock(SteadyClock clock)
    : clock_(std::move(clock)), next_frame_due_(clock_() + kFramePeriodNs) {}

void FrameClock::restart_period() { next_frame_due_ = clock_() + kFramePeriodNs; }

void FrameClock::fall_due_now() { next_frame_due_ = clock_(); }

PassWait FrameClock::run_pass(FramePassTarget& target) {
  if (target.pump_state().paused()) {
    PassWait wait;
    wait.cancel_timer = armed_;
    armed_ = false;
    return wait;
  }
  if (!armed_) {
    restart_period();
    armed_ = true;
  }
  if (clock_() >= next_frame_due_) {
    // One reading for the whole catch-up, so the frames it runs cannot drift the schedule.
    const std::int64_t reading = clock_();
    for (int frame = 0; frame < kFramesPerPass && reading >= next_frame_due_; ++frame) {
      const PumpState state = target.pump_state();
      if (state.paused()) break;
      next_frame_due_ += kFramePeriodNs;
      if (state.window_sounds) target.mix_window_sounds();
      if (!target.pump_state().game_stopped) target.frame_tick();
    }
    // A pass 200 ms late is still about 133 ms behind after four frames, so the rest of the
    // backlog is dropped.
    if (reading - next_frame_due_ > kResynchronisationNs)
      next_frame_due_ = reading + kFramePeriodNs;
    target.update_window();
  }
  PassWait wait;
  wait.timer_units = timer_wait_units(next_frame_due_, clock_());
  return wait;
}

}  // namespace hq7
