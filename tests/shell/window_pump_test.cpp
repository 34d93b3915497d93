// The frame clock driving frame ticks of a window record over a scripted session, as the pump
// does: frames fall due at 60 Hz while the story runs and stop while a failure is shown.

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>
#include <vector>

#include "guest/guest_ram.h"
#include "persist/card_write_error.h"
#include "shell/frame_clock.h"
#include "shell/frame_tick.h"
#include "shell/window_input.h"
#include "ticking_window.h"

namespace hq7 {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

class CountingSession final : public FrameSession {
 public:
  GuestRam ram;
  std::vector<ChoiceInput> inputs;
  std::size_t fail_at = 0;  // 1-based frame that raises a card write failure; 0: none

  FrameAdvance advance(const ChoiceInput& input) override {
    inputs.push_back(input);
    if (inputs.size() == fail_at)
      throw CardWriteError(
          std::system_error(std::make_error_code(std::errc::io_error), "Could not write card"));
    return {1, 0};
  }
  GuestRam& memory() override { return ram; }
  std::int32_t panel_cursor_cell() override { return -1; }
};

// A counting session behind a ticking window.
struct Window {
  CountingSession session;
  shell_cases::TickingWindow ticking{session};
  std::int64_t& now = ticking.now;
  FrameClock& clock = ticking.clock;
  PlayerWindowState& state = ticking.state;
  std::size_t idle_waits() const { return ticking.idle_waits; }
  void run_until(std::int64_t until) { ticking.run_until(until); }
};

TEST(WindowPump, RunsSixtyFramesASecondAndStopsWhileAFailureIsShown) {
  Window window;
  window.session.fail_at = 70;
  window.run_until(kSecond);
  EXPECT_EQ(window.session.inputs.size(), 59u);
  EXPECT_EQ(window.state.tick_count, 59u);

  window.run_until(3 * kSecond);  // frame 70 fails: nothing runs after it
  EXPECT_EQ(window.session.inputs.size(), 70u);
  EXPECT_EQ(window.state.tick_count, 69u);
  EXPECT_EQ(window.idle_waits(), 1u);
  EXPECT_TRUE(window.state.error_text.starts_with("Could not write card"));
  EXPECT_TRUE(window.state.kept_input_held);

  // The retry: the failure cleared and the frame due at once, with the kept input.
  window.state.error_text.clear();
  window.clock.fall_due_now();
  const std::int64_t retried = window.now;
  window.run_until(retried + kSecond / 2);
  EXPECT_EQ(window.session.inputs[70], window.session.inputs[69]);
  // The idle pump restarted the schedule: the retried frame one period later, then 60 Hz.
  EXPECT_EQ(window.session.inputs.size(), 70u + 29u);
}

TEST(WindowPump, PausesFramesWhileAModalGuardLives) {
  Window window;
  window.run_until(kSecond / 2);
  const std::size_t before = window.session.inputs.size();
  {
    // The guard needs only the window's frame clock.
    shell_cases::QuietInputHost host(window.clock);
    window.state.pad_bits = 0x2000;
    const ModalInputGuard guard(window.state, host);
    window.run_until(kSecond);
    EXPECT_EQ(window.session.inputs.size(), before);
  }
  EXPECT_FALSE(window.state.game_paused);
  EXPECT_EQ(window.state.pad_bits, 0);
  EXPECT_EQ(window.clock.next_frame_due(), window.now + kFramePeriodNs);
}

}  // namespace
}  // namespace hq7
