#pragma once

// A window record between a frame clock on a hand-moved clock and a session: each due frame runs
// the frame tick, as the pump does.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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

// A window around a frame clock that answers the routing's questions with nothing: no shift, no
// menu actions, three start items; its requests do nothing.
class QuietInputHost final : public WindowInputHost {
 public:
  explicit QuietInputHost(FrameClock& clock) : clock_(clock) {}

  FrameClock& frame_clock() override { return clock_; }
  bool shift_down() override { return false; }
  void post_close() override {}
  void post_title_input() override {}
  void capture_pointer() override {}
  void release_pointer() override {}
  void update_window() override {}
  void open_continue_menu() override {}
  void save_to_slot(std::uint32_t) override {}
  std::uint32_t start_item_count() override { return 3; }
  bool start_item_available(std::uint32_t) override { return true; }
  void choose_start_item() override {}
  std::optional<std::uint32_t> menu_action_at(ClientPoint) override { return std::nullopt; }
  std::optional<std::int32_t> menu_action_row_value(std::uint32_t) override { return std::nullopt; }
  void run_menu_action(std::uint32_t) override {}
  void close_overlay() override {}
  void save_screenshot() override {}
  void recommit_presentation() override {}
  void rebuild_displayed_image() override {}
  void update_title() override {}
  void invalidate() override {}
  void set_fullscreen(bool) override {}
  bool game_audio_failed() const override { return false; }
  void enable_game_audio() override {}
  void write_display_setting(std::string_view, std::uint32_t) override {}
  void show_failure_box(std::string_view) override {}

 private:
  FrameClock& clock_;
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
