// Frame ticks of a real session: the frame clock runs ProjectGame's frames at 60 Hz through the
// frame tick, and a failing frame stops them with its text.

#include "shell/project_game_frames.h"

#include <gtest/gtest.h>

#include <memory>

#include "fixtures/stand_in_main_loop.h"
#include "shell/frame_clock.h"
#include "shell/window_input.h"
#include "ticking_window.h"

namespace hq7 {
namespace {

using fixtures::StandInLoop;

constexpr std::int64_t kSecond = 1'000'000'000;

struct SessionWindow {
  std::unique_ptr<ProjectGame> game = fixtures::build_stand_in_loop_game();
  ProjectGameFrames frames{*game};
  shell_cases::TickingWindow ticking{frames};
  PlayerWindowState& state = ticking.state;
  void run_until(std::int64_t until) { ticking.run_until(until); }
};

TEST(ProjectGameFrames, RunSixtyFramesASecondOfTheSessionAndStopAtAFailure) {
  SessionWindow window;
  const std::uint64_t counter = window.game->frame_counter();
  const std::uint32_t ticks = window.game->guest().load32(StandInLoop::kTicks);
  window.state.pad_bits = 0x2000;
  window.run_until(kSecond);
  EXPECT_EQ(window.state.tick_count, 59u);
  EXPECT_EQ(window.game->frame_counter() - counter, 59u);
  EXPECT_EQ(window.game->guest().load32(StandInLoop::kTicks) - ticks, 59u);

  window.game->guest().store32(StandInLoop::kFail, 1);
  window.run_until(2 * kSecond);
  EXPECT_EQ(window.state.error_text, fixtures::kStandInLoopFailure);
  EXPECT_FALSE(window.state.kept_input_held);
  EXPECT_EQ(window.state.tick_count, 59u);
  EXPECT_EQ(window.game->guest().load32(StandInLoop::kTicks) - ticks, 59u);
}

}  // namespace
}  // namespace hq7
