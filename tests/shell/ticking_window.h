#pragma once

// A window record between a frame clock on a hand-moved clock and a session: each due frame runs
// the frame tick, as the pump does.

#include <cstddef>
#include <cstdint>

#include "shell/frame_clock.h"
#include "shell/frame_tick.h"
#include "shell/window_input.h"

namespace hq7::shell_cases {

class QuietTickHost final : public FrameTickHost {
 public:
  void trace_mark(const char*) override {}
  void enter_story_chooser() override {}
  void presentation_commit() override {}
  void drop_text_sprite_layer() override {}
  void update_title() override {}
  void invalidate() override {}
};

class TickingWindow final : public FramePassTarget {
 public:
  explicit TickingWindow(FrameSession& session) : session_(session) {}

  std::int64_t now = 0;
  FrameClock clock{[this] { return now; }};
  PlayerWindowState state;
  QuietTickHost host;
  std::size_t idle_waits = 0;

  PumpState pump_state() override { return window_pump_state(state, false, false, false); }
  void mix_window_sounds() override {}
  void frame_tick() override { hq7::frame_tick(state, session_, host); }
  void update_window() override {}

  // Passes until the clock reaches `until` or the pump waits for input alone (which moves the
  // clock to `until`).
  void run_until(std::int64_t until) {
    while (now < until) {
      const PassWait wait = clock.run_pass(*this);
      if (!wait.timer_units) {
        ++idle_waits;
        now = until;
        return;
      }
      now += *wait.timer_units * 100;
    }
  }

 private:
  FrameSession& session_;
};

}  // namespace hq7::shell_cases
