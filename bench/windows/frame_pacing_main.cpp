// hq7_frame_pacing: how closely the player's frame pump meets its 60 Hz deadlines, against a floor
// that is a bare loop over the same timer and waits. The two alternate in blocks within one run, so
// both see the same machine. Prints one line:
//   pacing: N frames, P% within 2 ms, p50 X p99 Y max Z ms; floor p99 W ms
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "shell/frame_clock.h"
#include "shell/windows/frame_pump.h"

namespace {

using hq7::platform::windows::FramePump;
using hq7::platform::windows::FrameTimer;
using hq7::platform::windows::kFrameWaitMessage;
using hq7::platform::windows::steady_now_ns;

constexpr int kFrames = 1200;
constexpr int kBlockFrames = 100;
constexpr double kWithinMs = 2.0;

// Records how late each frame ran after its deadline and ends the pump after its block.
class PacingTarget final : public hq7::FramePassTarget {
 public:
  PacingTarget(hq7::FrameClock& clock, std::vector<double>& lateness)
      : clock_(clock), lateness_(lateness) {}

  hq7::PumpState pump_state() override { return {}; }
  void mix_window_sounds() override {}
  void frame_tick() override {
    // The clock has already moved its deadline on by one period.
    const std::int64_t due = clock_.next_frame_due() - hq7::kFramePeriodNs;
    lateness_.push_back(static_cast<double>(steady_now_ns() - due) / 1e6);
    if (++frames_ == kBlockFrames) PostQuitMessage(0);
  }
  void update_window() override {}

 private:
  hq7::FrameClock& clock_;
  std::vector<double>& lateness_;
  int frames_ = 0;
};

void pump_block(std::vector<double>& lateness) {
  hq7::FrameClock clock(steady_now_ns);
  PacingTarget target(clock, lateness);
  FramePump pump(clock, target);
  pump.run();
}

void floor_block(std::vector<double>& lateness) {
  FrameTimer timer;
  std::int64_t due = steady_now_ns() + hq7::kFramePeriodNs;
  for (int frame = 0; frame < kBlockFrames;) {
    const std::int64_t now = steady_now_ns();
    if (now >= due) {
      lateness.push_back(static_cast<double>(now - due) / 1e6);
      due += hq7::kFramePeriodNs;
      ++frame;
      continue;
    }
    timer.arm(hq7::timer_wait_units(due, now));
    hq7::platform::windows::wait_for_input(timer.handle(), kFrameWaitMessage);
  }
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[index];
}

}  // namespace

int main() {
  std::vector<double> pump, floor;
  for (int block = 0; block < kFrames / kBlockFrames; ++block) {
    pump_block(pump);
    floor_block(floor);
  }
  const auto within = std::count_if(pump.begin(), pump.end(),
                                    [](double late) { return late >= 0 && late <= kWithinMs; });
  std::printf(
      "pacing: %zu frames, %.1f%% within 2 ms, p50 %.3f p99 %.3f max %.3f ms; floor p99 %.3f ms\n",
      pump.size(), 100.0 * static_cast<double>(within) / static_cast<double>(pump.size()),
      percentile(pump, 0.5), percentile(pump, 0.99), *std::max_element(pump.begin(), pump.end()),
      percentile(floor, 0.99));
  return 0;
}
