// The screen transitions' protocol with the generated routines on the effect task machine: each
// kind launched from the effect command table, stepped by the visual task pool's per-frame walk
// until it asks for its stop (the manager's hold cleared), and freed by the next frame's cleanup;
// a pending capture only hides a task; a frame that fails midway leaves guest memory as it was;
// and the runners' refusals of the transitions that would never finish.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "effects/effect_records.h"
#include "effects/generated/transition_effect_records.h"
#include "fixtures/effect_task_pool.h"
#include "fixtures/generated_effect_machine.h"
#include "guest/effect_task.h"
#include "guest/effect_task_hold.h"
#include "guest/guest_transaction.h"
#include "script/effect_command_launch.h"
#include "script/visual_task_pool.h"

namespace hq7 {
namespace {

using T = EffectTask;
using H = EffectTaskHold;
using Index = fixtures::SyntheticEffectTaskPool::Index;
using fixtures::GeneratedEffectMachine;

constexpr std::uint32_t kHold = fixtures::SyntheticEffectTaskPool::kHold;

struct Launch {
  const char* what;
  std::uint32_t index;
  std::vector<std::uint32_t> args;
};

// One of each kind, each finishing in a few frames.
const std::vector<Launch>& launches() {
  static const std::vector<Launch> kLaunches = {
      {"slide A", Index::kSlide, {2, 0}},
      {"slide B", Index::kSlide + 1, {2, 0}},
      {"slide C", Index::kSlide + 2, {2, 0}},
      {"wipe family 1", Index::kWipe, {2, 0}},
      {"wipe family 2", Index::kWipe + 1, {2, 8}},
      {"wipe family 3", Index::kWipe + 2, {2, 9}},
      {"wipe family 4", Index::kWipe + 3, {2, 10}},
      {"wipe family 5", Index::kWipe + 4, {2}},
      {"wind", Index::kWind, {1, 2}},
      {"circle", Index::kCircle, {2, 320, 224, 0, 8}},
  };
  return kLaunches;
}

class ScreenTaskRoutinesTest : public testing::Test {
 protected:
  std::uint32_t launch_call(const Launch& launch) {
    const VisualTaskPool pool = machine_.pool();
    return launch_command_effect(pool, launch.index, EffectArguments{launch.args},
                                 GeneratedEffectMachine::kHeap);
  }
  std::uint32_t launch(const Launch& launch) {
    const std::uint32_t task = machine_.run([&] { return launch_call(launch); });
    // The screen effect runs in the manager's hold until the transition ends it.
    for (const std::uint32_t word : {H::kActive, H::kUpdateHeld, H::kDrawHeld}) {
      ram().store32(kHold + word, 1);
    }
    return task;
  }
  void frame() { machine_.tasks.frame(); }
  GuestRam& ram() { return machine_.ram; }
  std::vector<std::uint8_t> payload_bytes(std::uint32_t task, std::uint32_t size) {
    const std::uint32_t payload = ram().load32(task + T::kPayload);
    const auto bytes = ram().bytes();
    return {bytes.begin() + payload, bytes.begin() + payload + size};
  }

  GeneratedEffectMachine machine_;
};

TEST_F(ScreenTaskRoutinesTest, EachKindIsSteppedToItsStopAndFreedByTheNextFrame) {
  for (const Launch& kind : launches()) {
    SCOPED_TRACE(kind.what);
    const std::uint32_t task = launch(kind);
    EXPECT_EQ(task, GeneratedEffectMachine::task(0));
    EXPECT_EQ(ram().load32(task + T::kMode), T::kMode2);
    int frames = 0;
    while (ram().load32(task + T::kStopRequest) == 0 && frames < 30) {
      EXPECT_EQ(ram().load32(kHold + H::kActive), 1u) << "frame " << frames;
      frame();
      ++frames;
      EXPECT_EQ(ram().load32(task + T::kHidden), 0u);
    }
    EXPECT_LT(frames, 30);
    EXPECT_EQ(ram().load32(task + T::kActive), 1u);
    for (const std::uint32_t word : {H::kActive, H::kUpdateHeld, H::kDrawHeld}) {
      EXPECT_EQ(ram().load32(kHold + word), 0u) << "hold word +" << word;
    }
    frame();
    EXPECT_EQ(ram().load32(task + T::kActive), 0u);
    EXPECT_EQ(ram().load32(task + T::kStopRequest), 0u);
  }
}

TEST_F(ScreenTaskRoutinesTest, APendingCaptureOnlyHidesTheTask) {
  for (const Launch& kind : launches()) {
    SCOPED_TRACE(kind.what);
    const std::uint32_t task = launch(kind);
    const std::vector<std::uint8_t> before = payload_bytes(task, 64);
    ram().store32(DisplayCaptureWords::kCountdown, 2);
    frame();
    frame();
    EXPECT_EQ(ram().load32(task + T::kHidden), 1u);
    EXPECT_EQ(ram().load32(task + T::kStopRequest), 0u);
    EXPECT_EQ(payload_bytes(task, 64), before);
    ram().store32(DisplayCaptureWords::kCountdown, 0);
    frame();
    EXPECT_EQ(ram().load32(task + T::kHidden), 0u);
    EXPECT_NE(payload_bytes(task, 64), before);
    ram().store32(task + T::kActive, 0);
  }
}

TEST_F(ScreenTaskRoutinesTest, AFrameThatFailsMidwayLeavesGuestMemoryAsItWas) {
  launch(launches()[0]);
  const std::uint32_t wipe = launch(launches()[3]);
  // The wipe's step is no number: its update, after the slide's, fails.
  ram().store32(ram().load32(wipe + T::kPayload) + SqueezeWipeEffect::kStepX, 0x7FC00000);
  const std::vector<std::uint8_t> before = machine_.snapshot();
  try {
    frame();
    ADD_FAILURE() << "the frame did not fail";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "Unsupported EE scalar input");
  }
  EXPECT_EQ(machine_.snapshot(), before);
}

TEST_F(ScreenTaskRoutinesTest, TransitionsThatWouldNeverFinishAreRefusedBeforeAnySandbox) {
  struct Row {
    const char* what;
    std::uint32_t index;
    std::vector<std::uint32_t> args;
  };
  const std::uint32_t minus_one = static_cast<std::uint32_t>(-1);
  const Row rows[] = {
      {"slide B, direction 8", Index::kSlide + 1, {2, 8}},
      {"slide B, direction -1", Index::kSlide + 1, {2, minus_one}},
      {"slide B, duration -1", Index::kSlide + 1, {minus_one, 0}},
      {"wipe family 1, direction 8", Index::kWipe, {2, 8}},
      {"wipe family 1, duration -1", Index::kWipe, {minus_one, 0}},
      {"wipe family 2, mode 7", Index::kWipe + 1, {2, 7}},
      {"wipe family 2, mode 12", Index::kWipe + 1, {2, 12}},
      {"wipe family 2, no mode (counted as 0)", Index::kWipe + 1, {2}},
      {"wipe family 3, duration -1", Index::kWipe + 2, {minus_one, 9}},
      {"wipe family 3, mode 5", Index::kWipe + 2, {2, 5}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<std::uint8_t> before = machine_.snapshot();
    EXPECT_EQ(machine_.failure_of([&] {
      launch_call({row.what, row.index, row.args});
    }),
              kUnsupportedEffectTimingMessage);
    EXPECT_EQ(machine_.snapshot(), before);
  }
  // What does finish is taken: slides A and C in any direction, a negative duration of slide A,
  // the fourth and fifth families whatever their mode.
  const Row taken[] = {
      {"slide A, direction 8", Index::kSlide, {2, 8}},
      {"slide A, duration -1", Index::kSlide, {minus_one, 0}},
      {"slide C, direction 9", Index::kSlide + 2, {2, 9}},
      {"wipe family 4, mode 5", Index::kWipe + 3, {2, 5}},
      {"wipe family 5, duration 3", Index::kWipe + 4, {3}},
  };
  for (const Row& row : taken) {
    SCOPED_TRACE(row.what);
    const std::uint32_t task = machine_.run([&] {
      return launch_call({row.what, row.index, row.args});
    });
    ram().store32(task + T::kActive, 0);
  }
}

}  // namespace
}  // namespace hq7
