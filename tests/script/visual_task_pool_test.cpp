#include "script/visual_task_pool.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/effect_task_pool.h"
#include "fixtures/guest_machine.h"
#include "guest/effect_task.h"
#include "guest/effect_task_hold.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "script/screen_effect_drivers.h"
#include "script/screen_task_services.h"

namespace hq7 {
namespace {

using fixtures::EffectTaskMachine;
using fixtures::message_of;
using fixtures::StandInEffectDrivers;
using fixtures::SyntheticEffectTaskPool;
using R = ScreenTaskRoutine;
using T = EffectTask;
using Calls = std::vector<std::string>;

constexpr std::uint32_t kPool = SyntheticEffectTaskPool::kPool;
constexpr std::uint32_t kHeap = kEffectTaskHeap;
constexpr std::uint32_t kHold = SyntheticEffectTaskPool::kHold;
// A routine no table of the pool or the family knows.
constexpr std::uint32_t kUnknownRoutine = 0x123456;

constexpr std::uint32_t task_at(std::uint32_t slot) { return SyntheticEffectTaskPool::task(slot); }

class VisualTaskPoolTest : public testing::Test {
 protected:
  GuestRam& ram() { return machine_.ram; }
  // Tests call this anew for each operation and expect a later call to see the slots an earlier
  // one took, so that state has to live in guest RAM.
  VisualTaskPool pool() { return machine_.pool(); }

  // An active task in slot with the given routines and payload.
  void place(std::uint32_t slot, std::uint32_t update, std::uint32_t draw, std::uint32_t cleanup,
             std::uint32_t payload) {
    // Stop request, pause and hidden words are not written here; they keep what the slot held. A
    // test that needs them set does so after placing the task.
    const std::uint32_t task = task_at(slot);
    ram().store32(task + T::kActive, 1);
    ram().store32(task + T::kMode, T::kMode2);
    ram().store32(task + T::kUpdateRoutine, update);
    ram().store32(task + T::kDrawRoutine, draw);
    ram().store32(task + T::kCleanupRoutine, cleanup);
    ram().store32(task + T::kPayload, payload);
  }
  // A task whose payload is where the pool expects it.
  void place_bound(std::uint32_t slot, std::uint32_t update, std::uint32_t draw,
                   std::uint32_t cleanup) {
    // Asks the code under test for the address, so a task placed this way passes the payload check
    // and the test reaches the update routine.
    place(slot, update, draw, cleanup, VisualTaskPayload::expected(draw, slot, kHeap));
  }
  void request_stop(std::uint32_t slot) { ram().store32(task_at(slot) + T::kStopRequest, 1); }
  std::uint32_t word(std::uint32_t slot, std::uint32_t offset) {
    return ram().load32(task_at(slot) + offset);
  }

  // Must be declared before machine_, which takes its address: members are constructed in this
  // order and destroyed in reverse.
  StandInEffectDrivers drivers_;
  EffectTaskMachine machine_{&drivers_};
};

// Five families with four routines each give 20, and the shared second-phase update makes 21. The
// set drops duplicates, so an address entered twice would lower the count.
TEST(WipeFamilyTable, HoldsTheFiveFamiliesAndTheirTwentyOneRoutines) {
  ASSERT_EQ(kWipeFamilies.size(), 5u);
  std::set<std::uint32_t> routines = {kWipeSecondPhaseUpdate};
  for (const WipeFamily& family : kWipeFamilies) {
    routines.insert({family.constructor, family.update, family.draw, family.cleanup});
  }
  EXPECT_EQ(routines.size(), kScreenWipeRoutineCount);
  EXPECT_EQ(kScreenWipeRoutineCount, 21u);
  for (const std::uint32_t routine : routines) EXPECT_TRUE(is_screen_wipe_routine(routine));
  // Wind and the triangle wipe have tasks in the same pool but are not part of the wipe family;
  // the lookup must turn their draw routines away.
  EXPECT_FALSE(is_screen_wipe_routine(R::kWindDraw));
  EXPECT_FALSE(is_screen_wipe_routine(R::kTriangleWipeDraw));
  // A payload of 5136 bytes fits into the 5152 bytes that the payload rows below allow per slot.
  EXPECT_EQ(kWipeFamilies[3].payload_size, 5136u);
  EXPECT_EQ(kWipeFamilies[4].tag_number, 102u);
}

TEST_F(VisualTaskPoolTest, WithoutAPoolTheWalkTouchesNothingAndAllocationRefuses) {
  // Done before the transaction opens, so that this store is not in the journal that must stay
  // empty.
  ram().store32(EffectTaskPool::kAddressWord, 0);
  GuestTransaction transaction(ram());
  pool().update_frame(kHeap);
  EXPECT_TRUE(ram().journal().empty());
  EXPECT_EQ(message_of([&] { pool().allocate_mode2_task(); }), "179B58 task pool is uninitialized");
}

// Slot 0 is taken and slot 1 is free but full of 0xFFFFFFFF, so slot 1 must be returned with its
// old contents wiped.
TEST_F(VisualTaskPoolTest, AllocationTakesTheLowestFreeMode2SlotAndClearsIt) {
  for (std::uint32_t offset = 0; offset < EffectTaskPool::kTaskSize; offset += 4) {
    ram().store32(task_at(1) + offset, 0xFFFFFFFF);
  }
  ram().store32(task_at(1) + T::kActive, 0);
  ram().store32(task_at(0) + T::kActive, 1);
  EXPECT_EQ(pool().allocate_mode2_task(), task_at(1));
  for (std::uint32_t offset = 0; offset < EffectTaskPool::kTaskSize; offset += 4) {
    SCOPED_TRACE(offset);
    // Checks the whole task: active is 1, mode is 2 and the other words are 0. Stale stop, pause
    // or routine words would otherwise act on the new task in the next frame.
    EXPECT_EQ(word(1, offset), offset == T::kActive ? 1u : offset == T::kMode ? 2u : 0u);
  }
  // Takes the remaining mode 2 slots in ascending order, so that the next request finds none
  // although slot 10 is still free.
  for (std::uint32_t slot = 2; slot < EffectTaskPool::kMode2SlotCount; ++slot) {
    EXPECT_EQ(pool().allocate_mode2_task(), task_at(slot));
  }
  // Slots 10 to 12 belong to other modes of the game's allocator.
  EXPECT_EQ(message_of([&] { pool().allocate_mode2_task(); }), "179B58 mode 2 task pool exhausted");
  EXPECT_EQ(word(10, T::kActive), 0u);
  // Freeing is nothing more than clearing the active word; the search then finds slot 4 again.
  ram().store32(task_at(4) + T::kActive, 0);
  EXPECT_EQ(pool().allocate_mode2_task(), task_at(4));
}

// Slot 30 shows that stop requests are not limited to the slots mode 2 allocates from. An address
// 4 bytes into an active task must be ignored, not rounded down to the task.
TEST_F(VisualTaskPoolTest, StopRequestReachesOnlyTheStartOfAnActiveSlot) {
  struct Case {
    const char* what;
    std::uint32_t address;
    std::uint32_t slot;
    bool stops;
  };
  const Case cases[] = {
      {"active visual slot", task_at(2), 2, true},
      {"active slot past the visual ones", task_at(30), 30, true},
      {"inside an active slot", task_at(2) + 4, 2, false},
      {"free slot", task_at(3), 3, false},
  };
  ram().store32(task_at(2) + T::kActive, 1);
  ram().store32(task_at(30) + T::kActive, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the row when it goes out of scope. Without that, the stop request of the first row
    // would still be set when the third row expects 0 in the same slot.
    GuestTransaction transaction(ram());
    pool().request_task_stop(c.address);
    EXPECT_EQ(word(c.slot, T::kStopRequest), c.stops ? 1u : 0u);
    // The journal shows that an ignored address causes no write at all, not even one that stores
    // the old value again.
    EXPECT_EQ(ram().journal().empty(), !c.stops);
  }
}

TEST_F(VisualTaskPoolTest, StopPassCleansUpByRoutineAndFreesTheSlot) {
  struct Case {
    std::uint32_t cleanup;
    Calls calls;
  };
  const Case cases[] = {
      {R::kChoiceOverlayCleanup, {}},
      {R::kFieldFadeCleanup, {}},
      {R::kCrossfadeCleanup, {}},
      {R::kTriangleWipeCleanup, {}},
      {R::kSlideCleanups[0], {"screen_slide_cleanup"}},
      {R::kSlideCleanups[2], {"screen_slide_cleanup"}},
      {kWipeFamilies[0].cleanup, {"screen_wipe_update cleanup"}},
      {kWipeFamilies[4].cleanup, {"screen_wipe_update cleanup"}},
      {R::kWindCleanup, {"wind_cleanup"}},
      {R::kCrashWipeCleanup, {"crash_wipe_cleanup"}},
      {R::kCircleCleanup, {"circle_cleanup"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cleanup);
    GuestTransaction transaction(ram());
    // The call list is host memory, which ending the guest transaction does not reset.
    drivers_.calls.clear();
    place(5, 0, 0, c.cleanup, 0);
    request_stop(5);
    pool().update_frame(kHeap);
    EXPECT_EQ(drivers_.calls, c.calls);
    EXPECT_EQ(word(5, T::kActive), 0u);
    // The request is cleared along with the active word, so a task placed in this slot later does
    // not inherit it.
    EXPECT_EQ(word(5, T::kStopRequest), 0u);
  }
  // A cleanup of 0 is refused, whereas an update of 0 is accepted in the update pass. A wipe
  // family's update address is a known routine but no cleanup, so it is refused too.
  const std::pair<std::uint32_t, const char*> refused[] = {
      {0, "Unrecovered screen task source function 0x0"},
      {kUnknownRoutine, "Unrecovered screen task source function 0x123456"},
      {kWipeFamilies[0].update, "Unrecovered screen task source function 0x18bef8"},
  };
  for (const auto& [cleanup, message] : refused) {
    GuestTransaction transaction(ram());
    place(5, 0, 0, cleanup, 0);
    request_stop(5);
    EXPECT_EQ(message_of([&] { pool().update_frame(kHeap); }), message);
  }
}

// Slot 0 comes first in the pool, yet its wind_update is expected last. That order proves a
// separate stop pass over the slots before the update pass, not one loop doing both per slot.
TEST_F(VisualTaskPoolTest, StopsAreServedBeforeAnyUpdateAndPausedTasksAreOnlyFreed) {
  place_bound(0, R::kWindUpdates[0], R::kWindDraw, R::kWindCleanup);
  place_bound(1, R::kCircleUpdate, R::kCircleDraw, R::kCircleCleanup);
  request_stop(1);
  // Paused: the one with a stop request is cleaned up and freed, the other neither compared with
  // its expected payload nor stepped.
  place(2, 0, 0, R::kSlideCleanups[1], 0);
  ram().store32(task_at(2) + T::kPaused, 1);
  request_stop(2);
  // Both the unknown update and the payload 0 would raise an error if the update pass looked at
  // this task, so a frame without an error proves the pause is tested first.
  place(3, kUnknownRoutine, kWipeFamilies[0].draw, 0, 0);
  ram().store32(task_at(3) + T::kPaused, 1);
  ram().store32(word(0, T::kPayload), 5);
  pool().update_frame(kHeap);
  EXPECT_EQ(drivers_.calls, (Calls{"circle_cleanup", "screen_slide_cleanup", "wind_update"}));
  EXPECT_EQ(word(1, T::kActive), 0u);
  EXPECT_EQ(word(2, T::kActive), 0u);
  // Without a stop request, a paused task keeps its slot.
  EXPECT_EQ(word(3, T::kActive), 1u);
}

// Update is 0 in these rows, so the payload check alone decides the result. Slot 9 of the wipes
// expects 0x14EC000 + 46368 = 0x14F7520, and slot 7 of the circles expects the heap plus 0x31C0.
// Draws without an area of their own use 32 bytes per slot, so slot 3 expects the heap plus 96.
TEST_F(VisualTaskPoolTest, UpdatePassChecksEachPayloadByDrawRoutine) {
  struct Case {
    const char* what;
    std::uint32_t slot;
    std::uint32_t draw;
    std::uint32_t payload;
    std::string message;
  };
  // Beyond slot 9 the draw routine matters: a field fade in slot 11 may have another payload,
  // while wipe and wind tasks are refused there, even when the address follows the formula.
  const Case cases[] = {
      {"wipe in slot 9", 9, kWipeFamilies[2].draw, 0x14EC000 + 5152 * 9, ""},
      {"second-phase wipe routine as draw", 4, kWipeSecondPhaseUpdate, 0x14EC000 + 5152 * 4, ""},
      {"wind in slot 0", 0, R::kWindDraw, 0x14EC000, ""},
      {"crash wipe in slot 2", 2, R::kCrashWipeDraw, 0x1C70000 + 0x1B000 * 2, ""},
      {"triangle wipe in slot 3", 3, R::kTriangleWipeDraw, kHeap + 0x1000 + 256 * 3, ""},
      {"circle in slot 7", 7, R::kCircleDraw, kHeap + 0x3000 + 64 * 7, ""},
      {"field fade in slot 3", 3, R::kFieldFadeDraw, kHeap + 96, ""},
      {"field fade in slot 3 off its payload", 3, R::kFieldFadeDraw, kHeap + 64,
       "Unexpected visual task heap binding"},
      {"circle at the default place", 1, R::kCircleDraw, kHeap + 32,
       "Unexpected visual task heap binding"},
      {"other slots are not compared", 11, R::kFieldFadeDraw, 0xDEAD0, ""},
      {"wipe in slot 10", 10, kWipeFamilies[0].draw, 0x14EC000 + 5152 * 10,
       "Wind task slot outside original pool"},
      {"wind in slot 12", 12, R::kWindDraw, 0, "Wind task slot outside original pool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed for the rows after a failing one: the wrong payload left in slot 3 would otherwise
    // fail the frame for slot 11, which expects no message.
    GuestTransaction transaction(ram());
    place(c.slot, 0, c.draw, 0, c.payload);
    EXPECT_EQ(message_of([&] { pool().update_frame(kHeap); }), c.message);
  }
}

// Both wind updates lead to one service, and the second-phase wipe update to the same service as
// the five family updates.
TEST_F(VisualTaskPoolTest, UpdatePassStepsEachTaskByItsUpdateRoutine) {
  struct Case {
    std::uint32_t update;
    std::uint32_t draw;
    std::string call;
  };
  std::vector<Case> cases = {
      {R::kSlideUpdates[0], R::kSlideDraws[0], "screen_slide_update"},
      {R::kSlideUpdates[2], R::kSlideDraws[2], "screen_slide_update"},
      {R::kWindUpdates[0], R::kWindDraw, "wind_update"},
      {R::kWindUpdates[1], R::kWindDraw, "wind_update"},
      {R::kCrashWipeUpdate, R::kCrashWipeDraw, "crash_wipe_update"},
      {R::kCircleUpdate, R::kCircleDraw, "circle_update"},
      {kWipeSecondPhaseUpdate, kWipeFamilies[4].draw, "screen_wipe_update"},
  };
  // Taken from the table, so a family added there is covered here without a new row.
  for (const WipeFamily& family : kWipeFamilies) {
    cases.push_back({family.update, family.draw, "screen_wipe_update"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.update);
    GuestTransaction transaction(ram());
    drivers_.calls.clear();
    place_bound(6, c.update, c.draw, 0);
    ram().store32(word(6, T::kPayload), 5);
    pool().update_frame(kHeap);
    // Comparing the whole list also catches a second call in the same frame.
    EXPECT_EQ(drivers_.calls, Calls{c.call});
  }
  GuestTransaction transaction(ram());
  // An update of 0 means there is nothing to step and must pass without an error; the unknown
  // address placed in the same slot afterwards must not.
  place_bound(6, 0, R::kFieldFadeDraw, 0);
  pool().update_frame(kHeap);
  place_bound(6, kUnknownRoutine, R::kFieldFadeDraw, 0);
  EXPECT_EQ(message_of([&] { pool().update_frame(kHeap); }),
            "Unrecovered screen task source function 0x123456");
}

// A machine without drivers can still be built and its pool walked. The refusal comes when a task
// needs a service, and the message names that service.
TEST_F(VisualTaskPoolTest, WithoutDriversTheirRoutinesAreRefusedByName) {
  EffectTaskMachine bare;
  struct Case {
    std::uint32_t update;
    std::uint32_t draw;
    std::uint32_t cleanup;
    bool stop;
    std::string service;
  };
  // Rows with stop set fail in the stop pass by their cleanup routine; the others reach the update
  // pass, so their cleanup of 0 is not looked at.
  const Case cases[] = {
      {R::kWindUpdates[0], R::kWindDraw, 0, false, "wind_update"},
      {kWipeFamilies[1].update, kWipeFamilies[1].draw, 0, false, "screen_wipe_update"},
      {R::kSlideUpdates[1], R::kSlideDraws[1], 0, false, "screen_slide_update"},
      {R::kCrashWipeUpdate, R::kCrashWipeDraw, 0, false, "crash_wipe_update"},
      {R::kCircleUpdate, R::kCircleDraw, 0, false, "circle_update"},
      {0, 0, R::kCircleCleanup, true, "circle_cleanup"},
      {0, 0, R::kWindCleanup, true, "wind_cleanup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    GuestTransaction transaction(bare.ram);
    // The words are written by hand because place() writes to the fixture's machine, not to this
    // one.
    const std::uint32_t task = task_at(0);
    bare.ram.store32(task + T::kActive, 1);
    bare.ram.store32(task + T::kStopRequest, c.stop ? 1 : 0);
    bare.ram.store32(task + T::kUpdateRoutine, c.update);
    bare.ram.store32(task + T::kDrawRoutine, c.draw);
    bare.ram.store32(task + T::kCleanupRoutine, c.cleanup);
    // A wrong payload would be reported before the missing service, so the address has to be the
    // expected one.
    bare.ram.store32(task + T::kPayload, VisualTaskPayload::expected(c.draw, 0, kHeap));
    EXPECT_EQ(message_of([&] { bare.pool().update_frame(kHeap); }),
              "No native service registered for " + c.service);
  }
}

TEST_F(VisualTaskPoolTest, DisplayCaptureIsPendingInItsFrameAndRememberedForOneMore) {
  using W = DisplayCaptureWords;
  // The first two fields are written before the call, the last two are what it must return and
  // store.
  struct Frame {
    std::uint32_t countdown;
    std::uint32_t countdown_at_start;
    std::uint32_t pending;
    std::uint32_t remembered;
  };
  // Frames 40 to 44: pending now, none, none, pending at the start of the frame only, none.
  const Frame frames[] = {{2, 0, 1, 40}, {0, 0, 0, 40}, {0, 0, 0, 0}, {0, 1, 1, 43}, {0, 0, 0, 43}};
  // Either countdown makes the capture pending. Frame 40 is remembered in frame 41, one frame
  // later, and forgotten in frame 42, two frames later.
  std::uint32_t number = 40;
  // These rows share their state on purpose and must stay in order, because each frame depends on
  // the words the previous call stored.
  for (const Frame& f : frames) {
    SCOPED_TRACE(number);
    ram().store32(W::kFrameNumber, number);
    ram().store32(W::kCountdown, f.countdown);
    ram().store32(W::kCountdownAtFrameStart, f.countdown_at_start);
    EXPECT_EQ(pool().display_capture_pending(), f.pending);
    EXPECT_EQ(ram().load32(W::kLastPendingFrame), f.remembered);
    // The second copy is not cleared with the first: in frame 42 it still holds 40, and it changes
    // when frame 43 is pending.
    EXPECT_EQ(ram().load32(W::kLastPendingFrameKept), number < 43 ? 40u : 43u);
    ++number;
  }
}

TEST_F(VisualTaskPoolTest, TaskHelperEntriesServeTheFiveGameRoutines) {
  const std::uint32_t task = task_at(4);
  ram().store32(task + T::kActive, 1);
  for (std::uint32_t offset = 0; offset < EffectTaskHold::kSize; offset += 4) {
    // The six words become 0x11, 0x15, 0x19, 0x1D, 0x21 and 0x25. Being nonzero and distinct, they
    // show which ones were cleared and whether one was moved.
    ram().store32(kHold + offset, 0x11 + offset);
  }
  // Entries without a result of their own return 0; the capture query below returns its flag and
  // is given no task.
  EXPECT_EQ(pool().run_task_helper_entry(TaskHelperRoutine::kHide, task), 0u);
  EXPECT_EQ(word(4, T::kHidden), 1u);
  EXPECT_EQ(pool().run_task_helper_entry(TaskHelperRoutine::kShow, task), 0u);
  EXPECT_EQ(word(4, T::kHidden), 0u);
  EXPECT_EQ(pool().run_task_helper_entry(TaskHelperRoutine::kRequestStop, task), 0u);
  EXPECT_EQ(word(4, T::kStopRequest), 1u);
  ram().store32(DisplayCaptureWords::kCountdown, 1);
  EXPECT_EQ(pool().run_task_helper_entry(TaskHelperRoutine::kDisplayCapturePending, 0), 1u);
  // The end of the screen effect keeps the launched task and the saved routines.
  EXPECT_EQ(pool().run_task_helper_entry(TaskHelperRoutine::kClearScreenEffect, 0), 0u);
  // Words 0, 2 and 3 are cleared, while 1, 4 and 5 keep their values.
  const std::uint32_t expected[] = {0, 0x15, 0, 0, 0x21, 0x25};
  for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(ram().load32(kHold + 4 * i), expected[i]);
  // This is the number the allocation messages carry, but the helper entry does not serve it.
  EXPECT_EQ(message_of([&] { pool().run_task_helper_entry(0x179B58, 2); }),
            "Unrecovered screen task source function 0x179b58");
}

// With a zero manager address the call must stop with this message instead of working on state
// reached through address 0.
TEST_F(VisualTaskPoolTest, EndOfTheScreenEffectNeedsTheManager) {
  ram().store32(kManagerAddressWord, 0);
  EXPECT_EQ(message_of([&] { pool().clear_screen_effect_state(); }),
            "10fb38 cold singleton unresolved: 10fad0 -> allocator; 110628 constructor");
}

}  // namespace
}  // namespace hq7
