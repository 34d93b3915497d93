#include "shell/frame_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

namespace hq7 {
namespace {

constexpr std::int64_t P = kFramePeriodNs;
constexpr std::int64_t kSecond = 1'000'000'000;

// The pump around a FrameClock on a clock that moves only when the pump waits or a frame stalls.
// A wait ends when the timer expires or when the next scripted input arrives, whichever is first.
class ScriptedPump : public FramePassTarget {
 public:
  struct Tick {
    std::int64_t at;   // clock when the frame ran
    std::int64_t due;  // the deadline the frame ran for
    int pass;
  };
  struct Input {
    std::int64_t at;
    std::function<void(ScriptedPump&)> action;
  };

  std::int64_t now = 0;
  PumpState state;
  FrameClock clock{[this] { return now; }};
  std::vector<Tick> ticks;
  std::vector<std::int64_t> mixes;
  std::vector<PassWait> waits;
  std::vector<Input> inputs;  // in time order
  std::function<void(ScriptedPump&)> after_tick;
  int passes = 0;

  PumpState pump_state() override { return state; }
  void mix_window_sounds() override { mixes.push_back(now); }
  void frame_tick() override {
    ticks.push_back({now, clock.next_frame_due() - P, passes});
    if (after_tick) after_tick(*this);
  }
  void update_window() override {}

  void run_until(std::int64_t until) {
    std::size_t next_input = 0;
    while (now < until) {
      ++passes;
      waits.push_back(clock.run_pass(*this));
      const std::int64_t expiry = waits.back().timer_units
                                      ? now + *waits.back().timer_units * 100
                                      : std::numeric_limits<std::int64_t>::max();
      if (next_input < inputs.size() && inputs[next_input].at <= expiry) {
        now = std::max(now, inputs[next_input].at);
        inputs[next_input++].action(*this);
      } else if (expiry == std::numeric_limits<std::int64_t>::max()) {
        return;
      } else {
        now = expiry;
      }
    }
  }

  // The first tick at or after the time.
  const Tick& tick_after(std::int64_t at) const {
    for (const Tick& tick : ticks)
      if (tick.at >= at) return tick;
    throw std::logic_error("no tick after that time");
  }
};

TEST(TimerWaitUnits, RoundsUpToWholeUnitsOfAtLeastOne) {
  struct Case {
    std::int64_t remaining, units;
  };
  const Case cases[] = {{P, 166'667}, {201, 3}, {200, 2}, {101, 2}, {100, 1},
                        {1, 1},       {0, 1},   {-1, 1},  {-500, 1}};
  for (const Case& test_case : cases)
    EXPECT_EQ(timer_wait_units(1'000'000 + test_case.remaining, 1'000'000), test_case.units)
        << test_case.remaining;
}

TEST(FrameClock, RunsOneFramePerPeriodWithoutDrift) {
  ScriptedPump pump;
  pump.run_until(2 * kSecond);
  ASSERT_EQ(pump.ticks.size(), 119u);  // the 120th falls due 40 ns after two seconds
  for (std::size_t k = 1; k <= pump.ticks.size(); ++k) {
    const ScriptedPump::Tick& tick = pump.ticks[k - 1];
    EXPECT_EQ(tick.due, static_cast<std::int64_t>(k) * P);
    EXPECT_GE(tick.at - tick.due, 0);
    EXPECT_LT(tick.at - tick.due, 100);  // one timer unit late at most
    if (k > 1) {
      EXPECT_GT(tick.pass, pump.ticks[k - 2].pass);
    }
  }
}

TEST(FrameClock, CatchesUpAFiftyMillisecondStallOnTheSameSchedule) {
  ScriptedPump pump;
  pump.after_tick = [](ScriptedPump& self) {
    if (self.ticks.size() == 10) self.now += 50'000'000;
  };
  pump.run_until(2 * kSecond);
  ASSERT_EQ(pump.ticks.size(), 119u);
  for (std::size_t k = 1; k <= pump.ticks.size(); ++k)
    EXPECT_EQ(pump.ticks[k - 1].due, static_cast<std::int64_t>(k) * P);
  // Frames 11 to 13 fell due during the stall and run in one pass.
  EXPECT_EQ(pump.ticks[10].pass, pump.ticks[12].pass);
  EXPECT_GT(pump.ticks[10].pass, pump.ticks[9].pass);
  EXPECT_GT(pump.ticks[13].pass, pump.ticks[12].pass);
}

TEST(FrameClock, RunsFourFramesAfterALongStallThenRestartsOnePeriodAfterTheReading) {
  ScriptedPump pump;
  pump.after_tick = [](ScriptedPump& self) {
    if (self.ticks.size() == 10) self.now += 200'000'000;
  };
  pump.run_until(2 * kSecond);
  // The clock stands still within a pass, so frame 11 ran at the reading of its pass.
  const std::int64_t reading = pump.ticks[10].at;
  EXPECT_GE(reading, 10 * P + 200'000'000);
  for (std::size_t k = 11; k <= 14; ++k) {
    EXPECT_EQ(pump.ticks[k - 1].due, static_cast<std::int64_t>(k) * P);
    EXPECT_EQ(pump.ticks[k - 1].pass, pump.ticks[10].pass);
  }
  EXPECT_GT(pump.ticks[14].pass, pump.ticks[13].pass);
  EXPECT_EQ(pump.ticks[14].due, reading + P);
  EXPECT_EQ(pump.ticks[15].due, reading + 2 * P);
}

TEST(FrameClock, RunsNoBurstAfterAMinimiseAndFallsDueOnePeriodAfterTheRestore) {
  ScriptedPump pump;
  const std::int64_t minimised = 10 * P + P / 2;
  const std::int64_t restored = minimised + 3 * kSecond;
  pump.inputs = {{minimised, [](ScriptedPump& self) { self.state.minimised = true; }},
                 {restored, [](ScriptedPump& self) { self.state.minimised = false; }}};
  pump.run_until(restored + kSecond);
  ASSERT_EQ(pump.tick_after(minimised).due, restored + P);
  // The pass that saw the minimised window cancelled the armed timer and waited for input alone.
  const auto paused = std::find_if(pump.waits.begin(), pump.waits.end(),
                                   [](const PassWait& wait) { return !wait.timer_units; });
  ASSERT_NE(paused, pump.waits.end());
  EXPECT_TRUE(paused->cancel_timer);
  std::size_t after_restore = 0;
  for (const ScriptedPump::Tick& tick : pump.ticks) after_restore += tick.at >= restored;
  EXPECT_EQ(after_restore, 59u);
}

TEST(FrameClock, KeepsWindowSoundsGoingWhileTheGameIsStopped) {
  ScriptedPump pump;
  pump.state.game_stopped = true;
  pump.state.window_sounds = true;
  pump.inputs = {{kSecond, [](ScriptedPump& self) { self.state.window_sounds = false; }}};
  pump.run_until(3 * kSecond);
  EXPECT_TRUE(pump.ticks.empty());
  ASSERT_EQ(pump.mixes.size(), 59u);
  for (std::size_t k = 1; k <= pump.mixes.size(); ++k)
    EXPECT_LT(pump.mixes[k - 1] - static_cast<std::int64_t>(k) * P, 100);
  // The last voice ended: the pump falls back to waiting for input alone.
  EXPECT_FALSE(pump.waits.back().timer_units);
  EXPECT_TRUE(pump.waits.back().cancel_timer);
}

TEST(FrameClock, NeverRunsFramesInAVerificationRun) {
  ScriptedPump pump;
  pump.state.verifying = true;
  pump.run_until(kSecond);
  EXPECT_TRUE(pump.ticks.empty());
  ASSERT_EQ(pump.waits.size(), 1u);
  EXPECT_FALSE(pump.waits[0].timer_units);
  EXPECT_FALSE(pump.waits[0].cancel_timer);  // never armed
}

TEST(FrameClock, PutsTheNextFrameOnePeriodAfterAResize) {
  ScriptedPump pump;
  const std::int64_t resized = 5 * P + P / 2;
  pump.inputs = {{resized, [](ScriptedPump& self) { self.clock.restart_period(); }}};
  pump.run_until(kSecond);
  ASSERT_GT(pump.ticks.size(), 6u);
  EXPECT_EQ(pump.ticks[5].due, resized + P);
  EXPECT_EQ(pump.ticks[6].due, resized + 2 * P);
}

// A retry makes the frame due at once; that holds while window sounds kept the clock armed. With
// nothing playing the failed frame paused the pump, and waking restarts the schedule one period
// later.
TEST(FrameClock, RunsARetriedFrameAtOnceOnlyWhileTheClockStayedArmed) {
  for (const bool window_sounds : {true, false}) {
    ScriptedPump pump;
    pump.after_tick = [&](ScriptedPump& self) {
      if (self.ticks.size() == 5) {
        self.state.game_stopped = true;  // the frame failed
        self.state.window_sounds = window_sounds;
      }
    };
    const std::int64_t retried = 7 * P + P / 2;  // after a pass saw the failed frame
    pump.inputs = {{retried, [](ScriptedPump& self) {
                      self.state.game_stopped = false;
                      self.clock.fall_due_now();
                    }}};
    pump.run_until(kSecond);
    ASSERT_GT(pump.ticks.size(), 6u);
    EXPECT_EQ(pump.ticks[5].due, window_sounds ? retried : retried + P);
    EXPECT_EQ(pump.ticks[5].at, retried + (window_sounds ? 0 : P + 33));
  }
}

}  // namespace
}  // namespace hq7
