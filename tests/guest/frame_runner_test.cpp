/*
 * Runs the panel drawing and the scene fade against a guest machine whose called routines are
 * small test functions. These append their entry address to a trace in guest memory and answer
 * with values the test has stored there, while the pad read goes to a recording router. A test
 * seeds guest words, calls the function for one or more frames, then checks the words, the trace
 * order, the routed calls and the error text. The trace grows across calls within a test, so later
 * expectations include the earlier entries.
 */
#include "guest/frame_runner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/guest_transaction.h"
#include "guest/translation_kit.h"

namespace hq7 {
namespace {

using fixtures::append_trace;
using fixtures::GuestMachine;
using fixtures::message_of;
using fixtures::read_trace;
using fixtures::RecordingRouter;
using W = FrameRunnerWords;
using F = SceneFadeWords;

// Controls of the stand-ins.
constexpr std::uint32_t kPanelDrawEnd = 0x250000;
// Guest address of the word the fade wait returns: nonzero means still busy, 0 means done.
constexpr std::uint32_t kFadeWaitResult = 0x250004;

// A stand-in that marks its entry (with its a0 for the panel routines) and answers v0.
template <std::uint32_t kEntry>
std::uint64_t marks_entry(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  append_trace(g, kEntry);
  // kEntry is a template argument, so one body serves the six routines registered below. The sound
  // stops take the default branch and leave v0 alone.
  switch (kEntry) {
    case W::kPanelDraw:
      append_trace(g, ctx.w(kA0));
      // Writing through a0 lets a test see in guest memory that the draw was given the packet
      // area.
      g.store32(ctx.w(kA0), 0xC0DE);
      ctx.set_w(kV0, g.load32(kPanelDrawEnd));
      break;
    case W::kPanelPreDraw:
      append_trace(g, ctx.w(kA0));
      break;
    case F::kFadeWait:
      ctx.set_w(kV0, g.load32(kFadeWaitResult));
      break;
    case F::kKnownCallback:
      // A recognisable value, which the fade test expects back as the result of
      // run_scene_fade_callback.
      ctx.set_w(kV0, 0x77);
      break;
    default:
      break;
  }
  return g.ret();
}

class FrameRunnerTest : public ::testing::Test {
 protected:
  FrameRunnerTest() {
    machine_.parts.router = &router_;
    machine_.table.add(W::kPanelDraw, marks_entry<W::kPanelDraw>);
    machine_.table.add(W::kPanelPreDraw, marks_entry<W::kPanelPreDraw>);
    machine_.table.add(F::kFadeWait, marks_entry<F::kFadeWait>);
    machine_.table.add(F::kSoundStopA, marks_entry<F::kSoundStopA>);
    machine_.table.add(F::kSoundStopB, marks_entry<F::kSoundStopB>);
    machine_.table.add(F::kKnownCallback, marks_entry<F::kKnownCallback>);
    // The panel's pad read answers whether the pad is live.
    router_.handler = [this](const GuestCallDispatcher&, GuestRam&, const RecordingRouter::Call&) {
      // The lambda captures this and reads the member on each call, so a test can unplug the pad
      // between two draws.
      return pad_live_;
    };
  }

  // A full copy of guest memory, taken before a transaction and compared after it.
  std::vector<std::uint8_t> image() const {
    return {machine_.ram.bytes().begin(), machine_.ram.bytes().end()};
  }

  GuestMachine machine_;
  RecordingRouter router_;
  SourceServices services_;
  std::uint64_t pad_live_ = 1;
};

// The accepted ends run from 0x1AA0000 to 0x1AC0000, both included; one byte outside either limit
// fails. 0x81AA0000 fails as well, so the high address bit is not masked off before the check. An
// empty message stands for a draw that raised nothing.
TEST_F(FrameRunnerTest, PanelDrawMustEndInsideItsPacketArea) {
  GuestRam& ram = machine_.ram;
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  struct Case {
    std::uint32_t end;
    std::uint32_t callbacks;
    const char* message;
  };
  const std::vector<Case> cases = {
      {0x1AA0000, 0, ""},
      {0x1AB0000, 3, ""},
      {0x1AC0000, 1, ""},
      {0x1AC0001, 1, kPanelPacketOverrunMessage},
      {0x1A9FFFF, 1, kPanelPacketOverrunMessage},
      {0, 1, kPanelPacketOverrunMessage},
      {0x81AA0000, 1, kPanelPacketOverrunMessage},
  };
  ram.store32(W::kPanelStateWord, W::kPanelStateA);
  for (const Case& c : cases) {
    ram.store32(kPanelDrawEnd, c.end);
    ram.store32(W::kPanelCallbackCount, c.callbacks);
    // Nonzero seeds make the clearing of the draw words visible, and 7 is a request value the code
    // would not write itself.
    ram.store32(kPanelDrawWordA, 5);
    ram.store32(kPanelDrawWordB, 6);
    ram.store32(kPanelRequestWord, 7);
    EXPECT_EQ(message_of([&] { draw_panel_packets(dispatcher, ram, services_); }), c.message)
        << std::hex << c.end;
    // The draw ran on cleared draw words; its end is checked before the request word is set.
    EXPECT_EQ(ram.load32(kPanelDrawWordA), 0u);
    EXPECT_EQ(ram.load32(kPanelDrawWordB), 0u);
    EXPECT_EQ(ram.load32(kPanelPacketArea), 0xC0DEu);
    // After an overrun the seeded 7 survives. Otherwise the word becomes a flag and not a count: 3
    // callbacks give 1, none give 0.
    const std::uint32_t request = *c.message != 0 ? 7 : c.callbacks != 0 ? 1 : 0;
    EXPECT_EQ(ram.load32(kPanelRequestWord), request) << std::hex << c.end;
  }
}

TEST_F(FrameRunnerTest, PanelPacketsFollowThePanelState) {
  GuestRam& ram = machine_.ram;
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  ram.store32(kPanelDrawEnd, kPanelPacketArea);
  ram.store16(W::kPanelPadHeld, 0x1234);
  ram.store16(W::kPanelPadEdges, 0x5678);

  // No panel: only the pre-draw, when its word asks for it.
  ram.store32(W::kPanelPreDrawWord, 1);
  draw_panel_packets(dispatcher, ram, services_);
  EXPECT_EQ(read_trace(ram), (std::vector<std::uint32_t>{W::kPanelPreDraw, kPanelPacketArea}));
  EXPECT_TRUE(router_.calls.empty());

  // A panel with a live pad keeps the pad words the read left.
  ram.store32(W::kPanelPreDrawWord, 0);
  ram.store32(W::kPanelStateWord, W::kPanelStateB);
  draw_panel_packets(dispatcher, ram, services_);
  ASSERT_EQ(router_.calls.size(), 1u);
  EXPECT_EQ(router_.calls[0].target, W::kPanelPadRead);
  EXPECT_EQ(router_.calls[0].a0, W::kPanelPadHeld);
  EXPECT_EQ(router_.calls[0].a1, W::kPanelPadEdges);
  // The address is compared, so the very object passed in must reach the router.
  EXPECT_EQ(router_.calls[0].services, &services_);
  EXPECT_EQ(ram.load16(W::kPanelPadHeld), 0x1234);
  EXPECT_EQ(ram.load16(W::kPanelPadEdges), 0x5678);

  // A pad read that reports nothing clears both words.
  pad_live_ = 0;
  // The draw still happens without a live pad: the trace checked below ends with a second draw
  // entry.
  draw_panel_packets(dispatcher, ram, services_);
  EXPECT_EQ(ram.load16(W::kPanelPadHeld), 0);
  EXPECT_EQ(ram.load16(W::kPanelPadEdges), 0);
  EXPECT_EQ(read_trace(ram),
            (std::vector<std::uint32_t>{W::kPanelPreDraw, kPanelPacketArea, W::kPanelDraw,
                                        kPanelPacketArea, W::kPanelDraw, kPanelPacketArea}));
}

// From level 0 the steps give 40, 80 and 120. The fourth would be 160 and is limited to the target
// 128; only then is the wait asked, and a busy answer sets 127, so the next frame reaches the
// target again and repeats the question.
TEST_F(FrameRunnerTest, SceneFadeStepsTowardItsTargetAndRetriesABusyWait) {
  GuestRam& ram = machine_.ram;
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  ram.store32(F::kTargetLevel, 128);
  ram.store32(F::kStep, 40);
  ram.store32(F::kStopsSound, 1);
  ram.store32(F::kCompleteCallback, F::kKnownCallback);
  // The wait is busy on the fourth frame: back to 127, then done on the next frame.
  ram.store32(kFadeWaitResult, 1);
  std::vector<std::uint32_t> levels;
  for (int frame = 0; frame < 4; ++frame) {
    EXPECT_EQ(run_scene_fade_callback(dispatcher, ram, services_), 0u);
    levels.push_back(ram.load32(F::kCurrentLevel));
  }
  EXPECT_EQ(levels, (std::vector<std::uint32_t>{40, 80, 120, 127}));
  EXPECT_EQ(read_trace(ram), (std::vector<std::uint32_t>{F::kFadeWait}));
  ram.store32(kFadeWaitResult, 0);
  // Once the wait is done, the sound stops run before the callback, whose v0 becomes the return
  // value.
  EXPECT_EQ(run_scene_fade_callback(dispatcher, ram, services_), 0x77u);
  EXPECT_EQ(ram.load32(F::kCurrentLevel), 128u);
  EXPECT_EQ(read_trace(ram), (std::vector<std::uint32_t>{F::kFadeWait, F::kFadeWait, F::kSoundStopA,
                                                         F::kSoundStopB, F::kKnownCallback}));
  // At its target the fade does nothing.
  EXPECT_EQ(run_scene_fade_callback(dispatcher, ram, services_), 0u);
  EXPECT_EQ(read_trace(ram).size(), 5u);
}

// The level goes from 100 by 64 to the limit 128, so this single call already completes the fade
// and reaches its callback word.
TEST_F(FrameRunnerTest, UnrecoveredFadeCallbackFailsInsideTheStepsTransaction) {
  GuestRam& ram = machine_.ram;
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  ram.store32(F::kCurrentLevel, 100);
  ram.store32(F::kTargetLevel, 128);
  ram.store32(F::kStep, 64);
  ram.store32(F::kStopsSound, 1);
  ram.store32(F::kCompleteCallback, 0x10C8D4);
  const std::vector<std::uint8_t> before = image();
  {
    // Nothing commits this transaction, so leaving the block restores guest memory. The changes
    // are therefore checked inside the block, and the restored image after it.
    GuestTransaction step(ram);
    EXPECT_EQ(message_of([&] { run_scene_fade_callback(dispatcher, ram, services_); }),
              "Unrecovered scene fade callback 0x10c8d4 at 0x135284");
    // The level was reached and the sound stopped before the callback was looked at.
    EXPECT_EQ(ram.load32(F::kCurrentLevel), 128u);
    EXPECT_EQ(read_trace(ram),
              (std::vector<std::uint32_t>{F::kFadeWait, F::kSoundStopA, F::kSoundStopB}));
  }
  EXPECT_TRUE(image() == before);

  // Only a fade that ends opaque looks at its callback.
  ram.store32(F::kTargetLevel, 0);
  EXPECT_EQ(run_scene_fade_callback(dispatcher, ram, services_), 0u);
  // The rollback put the level back to 100, so a target of 0 gives 100 - 64 = 36, and the next
  // step stops at 0 instead of passing it.
  EXPECT_EQ(ram.load32(F::kCurrentLevel), 36u);
  EXPECT_EQ(run_scene_fade_callback(dispatcher, ram, services_), 0u);
  EXPECT_EQ(ram.load32(F::kCurrentLevel), 0u);
  // The earlier trace entries were rolled back with the rest of memory. Fading down to 0 stops the
  // sound but asks for no wait, and the unknown callback word, still set, raises nothing.
  EXPECT_EQ(read_trace(ram), (std::vector<std::uint32_t>{F::kSoundStopA, F::kSoundStopB}));
}

}  // namespace
}  // namespace hq7
