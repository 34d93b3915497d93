// The label jump's rewind and the media wait's hand-back through whole ticks of the main loop, with
// the object classes and the readback on one table: the media-wait handler holds the script while
// the page's media plays and hands back to the page start on the tick the media finishes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/readback_machine.h"
#include "fixtures/script_text_builder.h"
#include "fixtures/synthetic_manager.h"
#include "fixtures/synthetic_object_classes.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/guest_loop_tick.h"
#include "guest/manager_record.h"
#include "guest/page_context.h"
#include "guest/scene_provider.h"
#include "script/script_data_record.h"

namespace hq7 {
namespace {

using fixtures::ReadbackMachine;
using fixtures::ScriptTextBuilder;
using Cx = PageContext;
using M = ManagerRecord;
using Media = SceneProvider;
using R = ReadbackMachine;
using S = ScriptDataRecord;
using SM = fixtures::SyntheticManager;

constexpr std::uint32_t kManager = R::kManager;
constexpr std::uint32_t kCx = R::kPageContext;
constexpr std::uint32_t kLabelJump = 0x1125C8;
constexpr std::uint32_t kLabelName = 0x362900;
// The media side, not built here: the queue's completion and its busy answer.
constexpr std::uint32_t kQueueCompleted = 0x139010;
constexpr std::uint32_t kQueueBusy = 0x138BA8;
// A menu opener that declines: its slot 2 answers the synthetic manager's entry result, 0.
constexpr std::uint32_t kOpener = 0x362A00;
constexpr std::uint32_t kOpenerTable = 0x362A40;

class ReadbackTickTest : public testing::Test {
 protected:
  ReadbackTickTest() {
    r_.stand_ins().add(r_.table(), kQueueCompleted);
    r_.stand_ins().add(r_.table(), kQueueBusy);
    for (std::uint32_t op = 0; op < M::kControlCodeCount; ++op) {
      ram().store32(kManager + M::kControlCodeHandlers + 4 * op, 0x7700 + op);
    }
    // The gate's input questions decline.
    ram().store32(R::kEntryAnswers + 4 * 4, 1);
    SM::set_plan(ram(), {});
    fixtures::SyntheticObjectClasses::place_object(ram(), kOpener, kOpenerTable,
                                                   {{8, SM::kModeEntry}});
    for (const std::uint32_t word :
         {M::kModalObjectFirst, M::kIntervalSelector, M::kModalObjectLast}) {
      ram().store32(kManager + word, kOpener);
    }
  }

  GuestRam& ram() { return r_.ram(); }
  void tick() {
    TickRequest request;
    request.manager = kManager;
    GuestLoopTick(dispatcher_).run(mutex_, ram(), request);
  }
  std::size_t steps_traced() {
    const std::vector<std::uint32_t> trace = fixtures::read_trace(ram());
    return static_cast<std::size_t>(std::count_if(trace.begin(), trace.end(), [](std::uint32_t m) {
      return (m & 0xFF000000u) == SM::kStepMark;
    }));
  }

  ReadbackMachine r_{true};
  GuestCallDispatcher dispatcher_ = r_.m.machine.dispatcher();
  std::mutex mutex_;
};

TEST_F(ReadbackTickTest, LabelJumpWaitsForTheMediaAndHandsBackOnTheTickItFinishes) {
  // With the gate word +0x744 set the return reports through the two diagnostics on its way.
  for (const std::uint32_t gate : {0u, 1u}) {
    SCOPED_TRACE(gate);
    ScriptTextBuilder t;
    t.raw({R::kPlainOp, R::kPlainOp, R::kPlainOp});
    r_.load(t, 2, 5);
    fixtures::write_guest_text(ram(), kLabelName, "other");
    ram().store32(kManager + M::kGateWord, gate);
    ram().store32(kManager + M::kModeObject, R::kHandler);
    ram().store32(fixtures::kTraceBase, 0);
    r_.run(kLabelJump, kManager, kLabelName);

    const std::uint32_t media_wait = r_.singleton(R::kRewindGetter);
    const std::uint32_t inner = r_.label_id(1, "other");
    ASSERT_EQ(ram().load32(kManager + M::kModeObject), media_wait);
    EXPECT_EQ(ram().load32(kCx + Cx::kPageBlock), 1u);
    EXPECT_EQ(ram().load32(kCx + Cx::kPageLabel), inner);

    // The page's media is with the queue; play stands elsewhere meanwhile.
    ram().store32(R::kMedia + Media::kState, Media::kAwaitingCompletion);
    r_.set_script_word(S::kCurrentBlock, 0);
    r_.set_script_word(S::kCurrentLabel, r_.label_id(0, "start"));
    r_.stand_ins().clear_log();
    r_.stand_ins().script(kQueueCompleted, {0, 0, 1});
    r_.stand_ins().script(kQueueBusy, {0});

    for (std::uint32_t waiting = 1; waiting <= 2; ++waiting) {
      tick();
      SCOPED_TRACE(waiting);
      EXPECT_EQ(r_.stand_ins().calls_to(kQueueCompleted).size(), waiting);
      EXPECT_EQ(ram().load32(kManager + M::kModeObject), media_wait);
      EXPECT_EQ(ram().load32(R::kMedia + Media::kState), Media::kAwaitingCompletion);
      EXPECT_EQ(r_.script_word(S::kCurrentBlock), 0u);
      EXPECT_EQ(steps_traced(), 0u);
    }

    tick();
    EXPECT_EQ(r_.stand_ins().calls_to(kQueueCompleted).size(), 3u);
    EXPECT_EQ(r_.stand_ins().calls_to(kQueueBusy).size(), 1u);
    EXPECT_EQ(ram().load32(R::kMedia + Media::kState), Media::kIdle);
    EXPECT_EQ(ram().load32(kManager + M::kModeObject), r_.singleton(R::kOrdinaryGetter));
    EXPECT_EQ(r_.script_word(S::kCurrentBlock), 1u);
    EXPECT_EQ(r_.script_word(S::kCurrentLabel), inner);
    EXPECT_EQ(ram().load32(kCx + Cx::kPageFlag), 0u);
    // The ordinary handler steps in the tick of the hand-back.
    EXPECT_EQ(steps_traced(), 1u);

    // Later ticks leave the media and the script's label alone.
    tick();
    EXPECT_EQ(r_.stand_ins().calls_to(kQueueCompleted).size(), 3u);
    EXPECT_EQ(r_.script_word(S::kCurrentLabel), inner);
    EXPECT_EQ(ram().load32(kManager + M::kModeObject), r_.singleton(R::kOrdinaryGetter));
  }
}

}  // namespace
}  // namespace hq7
