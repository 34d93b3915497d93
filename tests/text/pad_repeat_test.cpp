/*
 * Runs the direction repeat frame by frame and compares the frames that report something. A feed
 * stores the pad word and marks it pending; a step consumes it and returns the directions to act
 * on now, or zero. The state lives in guest RAM, so a fresh GuestRam is an untouched pad, while
 * two runs on one RAM continue each other. The last test swaps the direct calls for the game's
 * path, where the frame runner feeds and a guest call steps.
 */
#include "text/pad_repeat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/choice_input.h"
#include "guest/memory_map.h"
#include "guest/translation_kit.h"
#include "text/pad_repeat_state.h"

namespace hq7 {
namespace {

using P = PadRepeatState;

constexpr std::uint16_t kUp = 0x10;
constexpr std::uint16_t kRight = 0x20;
constexpr std::uint16_t kLeft = 0x80;
constexpr std::uint16_t kCircle = 0x2000;

// One feed and one step per frame; the pad word of frame n (from 1) is pads[n - 1]. Returns the
// frames that reported a direction, with what they reported.
struct Report {
  // Counted from 1 within one run_frames call, so a second run on the same RAM starts again at 1.
  int frame;
  std::uint16_t directions;
  friend bool operator==(const Report&, const Report&) = default;
};

std::vector<Report> run_frames(GuestRam& ram, const std::vector<std::uint16_t>& pads) {
  std::vector<Report> reports;
  for (std::size_t i = 0; i < pads.size(); ++i) {
    feed_pad_repeat(ram, pads[i]);
    const std::uint16_t directions = step_pad_repeat(ram);
    if (directions != 0) reports.push_back({static_cast<int>(i + 1), directions});
  }
  return reports;
}

std::vector<std::uint16_t> held(std::uint16_t pad, int frames) {
  return std::vector<std::uint16_t>(static_cast<std::size_t>(frames), pad);
}

// Joins pad sequences in time, so held(kUp, 10) + held(0, 1) is ten frames of Up and then one of
// release.
std::vector<std::uint16_t> operator+(std::vector<std::uint16_t> a,
                                     const std::vector<std::uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// std::hex stays set on a stream, so the output goes back to decimal; otherwise the next frame
// number would print in hexadecimal.
std::ostream& operator<<(std::ostream& out, const Report& report) {
  return out << "frame " << report.frame << ": 0x" << std::hex << report.directions << std::dec;
}

// The press reports on frame 1, the first repeat comes at 1 + 30 = 31 and the next at 37. The one
// after that would be 43, past the 40 frames run. Circle is masked out of the result but does not
// block Left.
TEST(PadRepeat, HeldDirectionRepeatsAfterThirtyFramesThenEverySix) {
  struct Case {
    const char* name;
    std::uint16_t pad;
    std::uint16_t reported;
  };
  const std::vector<Case> cases = {
      {"up", kUp, kUp},
      {"left with circle", kLeft | kCircle, kLeft},
      {"up and right", kUp | kRight, kUp | kRight},
  };
  for (const Case& c : cases) {
    GuestRam ram;
    EXPECT_EQ(run_frames(ram, held(c.pad, 40)),
              (std::vector<Report>{{1, c.reported}, {31, c.reported}, {37, c.reported}}))
        << c.name;
  }
  // Buttons without a direction report nothing.
  GuestRam ram;
  EXPECT_TRUE(run_frames(ram, held(kCircle, 40)).empty());
}

// Frame 11 is the release, so the press on frame 12 counts as new and starts a full wait: 12 + 30
// = 42, the last frame of the run.
TEST(PadRepeat, ReleaseAndPressAgainReportsAtOnce) {
  GuestRam ram;
  EXPECT_EQ(run_frames(ram, held(kUp, 10) + held(0, 1) + held(kUp, 31)),
            (std::vector<Report>{{1, kUp}, {12, kUp}, {42, kUp}}));
}

// After Right joins on frame 11 the next reports are 6 frames apart, at 17 and 23. The 30-frame
// wait is not started again.
TEST(PadRepeat, AddedDirectionReportsAtOnceAndRestartsThePeriod) {
  GuestRam ram;
  // Up alone would repeat on frame 31; Right joins on frame 11.
  EXPECT_EQ(
      run_frames(ram, held(kUp, 10) + held(kUp | kRight, 14)),
      (std::vector<Report>{{1, kUp}, {11, kUp | kRight}, {17, kUp | kRight}, {23, kUp | kRight}}));
  // Letting one of two directions go is no new press: the period runs on.
  GuestRam other;
  // Right is let go from frame 34 on. The repeat due at 31 + 6 = 37 still comes, and it carries
  // the directions held on that frame, now Up alone.
  EXPECT_EQ(run_frames(other, held(kUp | kRight, 33) + held(kUp, 10)),
            (std::vector<Report>{{1, kUp | kRight}, {31, kUp | kRight}, {37, kUp}, {43, kUp}}));
}

TEST(PadRepeat, HoldWordStopsTheCountdownUntilARelease) {
  GuestRam ram;
  EXPECT_EQ(run_frames(ram, held(kUp, 1)), (std::vector<Report>{{1, kUp}}));
  // With the hold word set, the countdown stays at the 30 that the first press left, however long
  // Up is held. The release clears the word, so the press on frame 2 of the next run reports at
  // once and repeats at 32.
  ram.store32(P::kHold, 1);
  EXPECT_TRUE(run_frames(ram, held(kUp, 60)).empty());
  EXPECT_EQ(static_cast<std::int32_t>(ram.load32(P::kCountdown)), 30);
  EXPECT_EQ(run_frames(ram, held(0, 1) + held(kUp, 31)),
            (std::vector<Report>{{2, kUp}, {32, kUp}}));
  EXPECT_EQ(ram.load32(P::kHold), 0u);
}

// A step clears the pending mark. A second step without a feed returns the previous output again,
// be it Up or zero, so stepping twice in a frame gives the same answer twice.
TEST(PadRepeat, StepWithoutAFeedRepeatsTheLastOutput) {
  GuestRam ram;
  feed_pad_repeat(ram, kUp);
  EXPECT_EQ(step_pad_repeat(ram), kUp);
  EXPECT_EQ(ram.load32(P::kPending), 0u);
  EXPECT_EQ(step_pad_repeat(ram), kUp);
  feed_pad_repeat(ram, kUp);
  EXPECT_EQ(step_pad_repeat(ram), 0);
  EXPECT_EQ(step_pad_repeat(ram), 0);
}

TEST(PadRepeat, DisableWordReportsNothingAndKeepsThePendingFeed) {
  GuestRam ram;
  feed_pad_repeat(ram, kUp);
  ram.store32(kInputOwnerWord, 1);
  // Taken after the feed and the owner word are written, so the comparison covers the step alone.
  const std::vector<std::uint8_t> before(ram.bytes().begin(), ram.bytes().end());
  EXPECT_EQ(step_pad_repeat(ram), 0);
  EXPECT_EQ(ram.load32(P::kPending), 1u);
  EXPECT_TRUE(std::vector<std::uint8_t>(ram.bytes().begin(), ram.bytes().end()) == before);
  ram.store32(kInputOwnerWord, 0);
  EXPECT_EQ(step_pad_repeat(ram), kUp);
}

// The pad update routine 0x175D98 that the tick runs before the feed.
std::uint64_t pad_update(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.ret();
}

TEST(PadRepeat, TheTickFeedsAndTheDispatcherSteps) {
  constexpr std::uint32_t kOut = 0x250000;
  constexpr std::uint32_t kQuerySite = 0x110100;
  fixtures::GuestMachine machine;
  machine.table.add(FrameRunnerWords::kPadUpdate, pad_update);
  PadRepeatService service;
  NativeServiceHooks hooks;
  // The runner's panel and the dispatcher's hooks share one service and one RAM, so what the
  // runner feeds is what the guest call steps.
  hooks.pad_repeat = &service;
  DispatcherNativeServices native(hooks);
  machine.parts.native_services = &native;
  TickPanelServices panel;
  panel.pad_repeat = &service;
  const GuestCallDispatcher dispatcher = machine.dispatcher();
  GameFrame frame;
  TickFrameRunner runner(frame, true, dispatcher, panel);
  ChoiceInput input;
  SourceServices services;
  services.input = &input;

  std::vector<Report> reports;
  for (int n = 1; n <= 32; ++n) {
    input.buttons = n <= 20 ? kUp : static_cast<std::uint16_t>(kUp | kRight);
    runner.feed_input(machine.ram, services);
    fixtures::HandRun run(machine);
    run.context.set_w(kA0, kOut);
    run.call(0x15FF88, kQuerySite);
    EXPECT_EQ(run.context.w(kV0), 1u);
    // kOut is not cleared between frames, so the routine has to write zero on a silent frame, or
    // the last report would show up again. Its result in v0 is 1 either way.
    if (machine.ram.load16(kOut) != 0) reports.push_back({n, machine.ram.load16(kOut)});
  }
  // Right joins on frame 21, before Up's own repeat would fall due on 31, and the period then
  // gives 27. The next would be 33, after the loop ends.
  EXPECT_EQ(reports, (std::vector<Report>{{1, kUp}, {21, kUp | kRight}, {27, kUp | kRight}}));
}

}  // namespace
}  // namespace hq7
