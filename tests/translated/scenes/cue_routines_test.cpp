// The cue waits over a cue-wait scene: the ring scan's window and its refusal of indices past the
// ring, the queue test under the cue semaphore, the waited-action test, the busy predicate, the
// settled and loaded predicates, the game's cue step, and the resume points.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/cue_wait_scene.h"
#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "guest/guest_transaction.h"
#include "guest/native_services.h"
#include "guest/nested_guest_call.h"
#include "guest/replacement_family_registry.h"
#include "guest/scene_state.h"
#include "guest/source_call_router.h"
#include "script/cue_queue.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::CueWaitScene;
using fixtures::message_of;
using fixtures::RecordingStandIns;
using fixtures::StandInCall;

constexpr std::uint32_t kCueStep = 0x138E30;
constexpr std::uint32_t kQueueHoldsCue = 0x138EB8;
constexpr std::uint32_t kRingLive = 0x138F08;
constexpr std::uint32_t kSceneLoaded = 0x138F70;
constexpr std::uint32_t kSettled = 0x138FB0;
constexpr std::uint32_t kSettledWrapper = 0x139010;
constexpr std::uint32_t kBusy = 0x139028;
constexpr std::uint32_t kSourceActive = 0x139078;

constexpr std::uint32_t kStartCue = 0x138D28;
constexpr std::uint32_t kCueProcessor = 0x1397D8;
constexpr std::uint32_t kArmCapture = 0x13D080;
constexpr std::uint32_t kSceneComplete = 0x135618;
constexpr std::uint32_t kFadeRunning = 0x138BA8;
constexpr std::uint32_t kSceneStatus = 0x135770;
constexpr std::uint32_t kSoundsWaiting = 0x13F740;
constexpr std::uint32_t kCallSite = 0x11E2B4;

// Leaves the sound worker out, unlike the function below, so kSoundsWaiting stays unregistered and
// the resume case for kSourceActive can script its answer.
void register_cue_waits(TranslatedFunctionTable& table) {
  fixtures::add_module_except(table, register_cue_routines, {kStartCue, kCueProcessor});
}

// The cue waits without the cue start and the cue routine, which stand-ins take.
void register_cue_and_sound_routines(TranslatedFunctionTable& table) {
  fixtures::add_module_except(table, register_cue_routines, {kStartCue, kCueProcessor});
  register_sound_worker(table);
}

// The cue routines with the sound worker's wait query, the router's semaphores and stand-ins of
// the routines the predicates ask beyond this module.
class CueRoutinesTest : public ::testing::Test {
 protected:
  CueRoutinesTest() : stand_ins_(machine_.ram) {
    machine_.parts = DispatcherParts{&router_, &native_};
    register_cue_and_sound_routines(machine_.table);
    for (const std::uint32_t callee :
         {kStartCue, kCueProcessor, kArmCapture, kSceneComplete, kFadeRunning, kSceneStatus}) {
      stand_ins_.add(machine_.table, callee);
    }
    // The default scene has nothing busy in it; the first check of the busy predicate test relies
    // on that.
    CueWaitScene{}.write(ram());
  }
  GuestRam& ram() { return machine_.ram; }
  // Calls one routine with up to three arguments and returns the whole 64-bit v0, so wrong upper
  // bits fail a comparison too. Each call that returns is also checked for coming back to the call
  // site with the stack pointer restored. A call that throws skips those checks.
  std::uint64_t run(std::uint32_t entry, std::uint32_t a0 = 0, std::uint32_t a1 = 0,
                    std::uint32_t a2 = 0) {
    fixtures::HandRun hand(machine_);
    hand.context.set_w(kA0, a0);
    hand.context.set_w(kA1, a1);
    hand.context.set_w(kA2, a2);
    hand.call(entry, kCallSite);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
    return hand.context.r(kV0);
  }

  // The declaration order matters: stand_ins_ is built from machine_.ram and router_ from
  // registry_, so each must follow the member it uses.
  fixtures::GuestMachine machine_;
  RecordingStandIns stand_ins_;
  DispatcherNativeServices native_;
  ReplacementFamilyRegistry registry_;
  StandardSourceCallRouter router_{registry_};
};

// The window starts at the read index and stops before the write index, wrapping after entry 7.
// Read 6 and write 2 cover entries 6, 7, 0 and 1, so live entries 2 to 5 give 0 while any one of
// 6, 7 or 1 gives 1.
TEST_F(CueRoutinesTest, TheRingScanLooksOnlyAtTheWindow) {
  struct Case {
    const char* what;
    std::uint32_t read, write;
    std::vector<std::uint32_t> live;
    std::uint64_t v0;
  };
  // All eight entries are live, so the equal-index case can give 0 only if equal indices mean an
  // empty window and not a full one.
  const std::vector<std::uint32_t> all = {0, 1, 2, 3, 4, 5, 6, 7};
  const Case cases[] = {
      {"equal indices with every entry live", 3, 3, all, 0},
      {"the window 6 to 2 with its outside live", 6, 2, {2, 3, 4, 5}, 0},
      {"the window 6 to 2 with entry 6 live", 6, 2, {6}, 1},
      {"the window 6 to 2 with entry 1 live", 6, 2, {1}, 1},
      {"the window 6 to 2 with entry 7 live", 6, 2, {7}, 1},
      {"a window of one", 4, 5, {4}, 1},
      {"the whole ring but the write entry", 5, 4, {4}, 0},
  };
  for (const Case& c : cases) {
    CueWaitScene scene;
    scene.ring_read = c.read;
    scene.ring_write = c.write;
    scene.live_entries = c.live;
    scene.write(ram());
    EXPECT_EQ(run(kRingLive), c.v0) << c.what;
  }
}

TEST_F(CueRoutinesTest, TheRingScanRefusesAnIndexPastTheRing) {
  struct Case {
    std::uint32_t read, write;
    const char* message;
  };
  // Valid indices are 0 to 7, compared as unsigned, so 0xFFFFFFFF is refused as well. The write
  // index needs its own check: from 2, a scan that wraps after 7 would never meet 8 and so never
  // end.
  for (const Case& c : {Case{9, 2, "Invalid source ring at 0x00138F08"},
                        Case{2, 8, "Invalid source ring at 0x00138F08"},
                        Case{0xFFFFFFFF, 0, "Invalid source ring at 0x00138F08"},
                        // Equal indices read no entry, whatever they are.
                        Case{8, 8, ""}}) {
    CueWaitScene scene;
    scene.live_entries = {0, 1, 2, 3, 4, 5, 6, 7};
    scene.write(ram());
    // Stored after the scene is written, because the scene writes its own ring indices and would
    // replace these.
    ram().store32(CueSourceRing::kReadIndex, c.read);
    ram().store32(CueSourceRing::kWriteIndex, c.write);
    // A copy of all guest memory, to show that a scan leaves nothing changed, whether it refuses
    // the indices or finds them equal.
    const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
    EXPECT_EQ(message_of([&] { run(kRingLive); }), c.message) << c.read << " " << c.write;
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin()));
  }
}

TEST_F(CueRoutinesTest, TheQueueIsReadUnderTheCueSemaphore) {
  // The queue holds a cue whenever the two indices differ, not when write is above read: 7 and 0
  // are a queue that has wrapped, and give 1.
  for (const auto& [read, write, v0] :
       {std::tuple{2u, 2u, 0u}, std::tuple{2u, 3u, 1u}, std::tuple{7u, 0u, 1u}}) {
    CueWaitScene scene;
    scene.queue_read = read;
    scene.queue_write = write;
    scene.write(ram());
    EXPECT_EQ(run(kQueueHoldsCue), v0) << read << " " << write;
    // The semaphore must be free again after both answers; a path that returned without releasing
    // it would stop the next caller.
    EXPECT_EQ(ram().load32(CueSemaphore::kRecord + CueSemaphore::kState), CueSemaphore::kFree);
  }
  CueWaitScene held;
  // A semaphore that is already held ends the call with an error instead of a wait.
  held.semaphore_held = true;
  held.write(ram());
  EXPECT_EQ(message_of([&] { run(kQueueHoldsCue); }),
            "Source semaphore still owned by another worker");
  // With the state set back to free, the count of 0 is the only thing left to object to, and it
  // has a message of its own.
  ram().store32(CueSemaphore::kRecord + CueSemaphore::kCount, 0);
  ram().store32(CueSemaphore::kRecord + CueSemaphore::kState, CueSemaphore::kFree);
  EXPECT_EQ(message_of([&] { run(kQueueHoldsCue); }),
            "Uninitialized semaphore or unresolved priority restore");
}

TEST_F(CueRoutinesTest, TheSourceTestReportsAWaitedActionOrTheSoundWaitCount) {
  struct Case {
    std::uint32_t waited, wait_count;
    std::uint64_t v0;
  };
  // Any nonzero value counts, and the answer is exactly 1. A wait count of 0x80000000 would fail a
  // signed greater-than-zero test, and three waited actions must give 1, not 3.
  for (const Case& c : {Case{0, 0, 0}, Case{0, 1, 1}, Case{0, 0x80000000, 1}, Case{3, 0, 1}}) {
    CueWaitScene scene;
    scene.waited_actions = c.waited;
    scene.sound_wait_count = c.wait_count;
    scene.write(ram());
    EXPECT_EQ(run(kSourceActive), c.v0) << c.waited << " " << c.wait_count;
  }
}

TEST_F(CueRoutinesTest, TheBusyPredicateReportsEachBusyThing) {
  EXPECT_EQ(run(kBusy), 0u);
  // Each scene has one busy thing, so a predicate that forgot one source would answer 0 for that
  // scene.
  for (const auto& [what, scene] : CueWaitScene::each_busy_thing()) {
    scene.write(ram());
    EXPECT_EQ(run(kBusy), 1u) << what;
  }
  // A held cue semaphore stops the predicate.
  CueWaitScene held;
  held.semaphore_held = true;
  held.write(ram());
  EXPECT_EQ(message_of([&] { run(kBusy); }), "Source semaphore still owned by another worker");
}

// The three predicates are replaced here so that the calls themselves can be seen. With a cue
// current the answer is already 1, yet all three are still asked, in this order; an early return
// would change which of them run.
TEST(CueRoutinesBusy, TheBusyPredicateAsksAllThreeEvenWithACueCurrent) {
  fixtures::GuestMachine machine;
  fixtures::add_module_except(machine.table, register_cue_routines,
                              {kRingLive, kQueueHoldsCue, kSourceActive});
  RecordingStandIns stand_ins(machine.ram);
  for (const std::uint32_t predicate : {kRingLive, kQueueHoldsCue, kSourceActive}) {
    stand_ins.add(machine.table, predicate);
  }
  const auto run = [&] {
    return call_guest_plain(machine.dispatcher(), machine.ram, kBusy, 0, 0, nullptr);
  };
  machine.ram.store32(CueQueue::kCurrentCue, 0x300000);
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(stand_ins.targets(),
            (std::vector<std::uint32_t>{kRingLive, kQueueHoldsCue, kSourceActive}));
  machine.ram.store32(CueQueue::kCurrentCue, 0);
  // One predicate at a time answers 1 with no cue current, so each must be able to make the result
  // 1 alone. The count of three calls shows that a 1 from the first does not cut the others short.
  for (const std::uint32_t busy : {kRingLive, kQueueHoldsCue, kSourceActive}) {
    stand_ins.clear_log();
    stand_ins.script(busy, {1});
    EXPECT_EQ(run(), 1u) << std::hex << busy;
    EXPECT_EQ(stand_ins.calls().size(), 3u);
    // Put back to 0 so that the next turn, and the final check after the loop, do not see this
    // predicate as busy.
    stand_ins.script(busy, {0});
  }
  EXPECT_EQ(run(), 0u);
}

TEST_F(CueRoutinesTest, TheScenesSettledPredicate) {
  struct Case {
    const char* what;
    std::uint32_t status;
    std::uint64_t v0;
  };
  // Status bits 0x01 and 0x02 keep the scene unsettled, while 0x10 and 0x20 do not: 0x30 gives 1,
  // but 0x11 and 0x12 give 0 because of their low bits. The wrapper must agree with the routine it
  // wraps.
  for (const Case& c : {Case{"nothing reported", 0, 1}, Case{"completed and held", 0x30, 1},
                        Case{"the decoder", 0x11, 0}, Case{"the ready bit", 0x12, 0}}) {
    stand_ins_.script(kSceneStatus, {static_cast<std::int32_t>(c.status)});
    EXPECT_EQ(run(kSettled), c.v0) << c.what;
    EXPECT_EQ(run(kSettledWrapper), c.v0) << c.what;
  }
  for (const auto& [what, scene] : CueWaitScene::each_busy_thing()) {
    scene.write(ram());
    // The status alone would allow settled, so the 0 comes from the busy thing.
    stand_ins_.script(kSceneStatus, {0});
    EXPECT_EQ(run(kSettled), 0u) << what;
  }
  // The hold word: the status is not asked.
  CueWaitScene held;
  held.hold = 1;
  held.write(ram());
  stand_ins_.clear_log();
  // A status of 3 would give 0 if it were asked, so the result of 1 and the empty call list both
  // show that the hold word bypasses it. The log is cleared first because earlier runs in this
  // test did ask.
  stand_ins_.script(kSceneStatus, {3});
  EXPECT_EQ(run(kSettled), 1u);
  EXPECT_TRUE(stand_ins_.calls_to(kSceneStatus).empty());
}

TEST_F(CueRoutinesTest, TheSceneIsLoadedWhenCompleteAndNoFadeRuns) {
  struct Case {
    std::int32_t complete, fading;
    std::uint64_t v0;
    std::size_t fade_asked;
  };
  // The fade is asked about only once the scene is complete, hence no fade call in the first case.
  // A complete scene with a fade running is still not loaded.
  for (const Case& c : {Case{0, 0, 0, 0}, Case{1, 0, 1, 1}, Case{1, 1, 0, 1}}) {
    stand_ins_.clear_log();
    stand_ins_.script(kSceneComplete, {c.complete});
    stand_ins_.script(kFadeRunning, {c.fading});
    EXPECT_EQ(run(kSceneLoaded), c.v0) << c.complete << " " << c.fading;
    EXPECT_EQ(stand_ins_.calls_to(kFadeRunning).size(), c.fade_asked);
  }
}

// The step takes a list of cue addresses, a count, and a value it hands on to each cue start.
// After each start it calls the cue processor only if a cue is current, and it ends with one call
// that arms the capture, even when no cue was started.
TEST_F(CueRoutinesTest, TheCueStepStartsEachCueAndEndsInTheCaptureArming) {
  const std::uint32_t list = 0x250000;
  for (std::uint32_t k = 0; k < 3; ++k) ram().store32(list + 4 * k, 0x260000 + 0x10 * k);
  struct Case {
    const char* what;
    std::uint32_t count;
    std::uint32_t current_cue;
    std::vector<std::uint32_t> targets;
  };
  const Case cases[] = {
      {"three cues, one current",
       3,
       0x300000,
       {kStartCue, kCueProcessor, kStartCue, kCueProcessor, kStartCue, kCueProcessor, kArmCapture}},
      {"two cues, none current", 2, 0, {kStartCue, kStartCue, kArmCapture}},
      {"a count of 0", 0, 0x300000, {kArmCapture}},
      {"a negative count", 0xFFFFFFFF, 0x300000, {kArmCapture}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stand_ins_.clear_log();
    ram().store32(CueQueue::kCurrentCue, c.current_cue);
    run(kCueStep, list, c.count, 0x77);
    EXPECT_EQ(stand_ins_.targets(), c.targets);
    std::uint32_t started = 0;
    for (const StandInCall& call : stand_ins_.calls()) {
      if (call.target == kStartCue) {
        // Starts must follow list order: the count goes up with each start seen, so the second
        // must receive 0x260010.
        EXPECT_EQ(call.a0, 0x260000 + 0x10 * started++);
        EXPECT_EQ(call.a1, 0x77u);
      } else if (call.target == kCueProcessor) {
        EXPECT_EQ(call.a0, 1u);
      } else {
        EXPECT_EQ(call.a0, 0u);
        // The arming is the step's tail: it returns to the step's caller.
        EXPECT_EQ(call.ra, kCallSite + 8);
        EXPECT_EQ(call.sp, kScratchpadStackTop);
      }
    }
  }
}

TEST(CueRoutinesResume, EveryRoutineResumesAtTheReturnOfEachOfItsCalls) {
  const auto cue_list = [](GuestRam& ram) {
    ram.store32(0x250000, 0x260000);
    ram.store32(0x250004, 0x260010);
    ram.store32(CueQueue::kCurrentCue, 0x300000);
  };
  // Sets only the hold word, which removes the status call from the settled routine but leaves its
  // three busy predicates.
  const auto held = [](GuestRam& ram) { ram.store32(SceneState::at(SceneState::kHold), 1); };
  // The last number in each case is how many calls the routine makes, each return being a point to
  // resume at. Two cues with one current give 2 x 2 + 1 = 5 for the cue step; settled has 4, but 3
  // while held because the status is not asked.
  const std::vector<fixtures::ResumeCase> cases = {
      {"cue step",
       kCueStep,
       {0x250000, 2, 5},
       {{kStartCue, {0}}, {kCueProcessor, {0}}, {kArmCapture, {0}}},
       {},
       cue_list,
       5},
      {"busy",
       kBusy,
       {},
       {{kRingLive, {0}}, {kQueueHoldsCue, {1}}, {kSourceActive, {0}}},
       {},
       nullptr,
       3},
      {"settled",
       kSettled,
       {},
       {{kRingLive, {0}}, {kQueueHoldsCue, {0}}, {kSourceActive, {0}}, {kSceneStatus, {2}}},
       {},
       nullptr,
       4},
      {"settled while held",
       kSettledWrapper,
       {},
       {{kRingLive, {0}}, {kQueueHoldsCue, {0}}, {kSourceActive, {0}}},
       {kSettled},
       held,
       3},
      {"source test", kSourceActive, {}, {{kSoundsWaiting, {1}}}, {}, nullptr, 1},
      {"scene loaded",
       kSceneLoaded,
       {},
       {{kSceneComplete, {1}}, {kFadeRunning, {0}}},
       {},
       nullptr,
       2},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_cue_waits), std::vector<std::string>{});
}

// The points that no stand-in's return reaches: the cue step's loop head and the queue test's two
// returns from the semaphore calls, each entered with the routine's frame open as it left it.
TEST(CueRoutinesResume, TheLoopHeadAndTheSemaphoreReturnsResume) {
  fixtures::GuestMachine machine;
  register_cue_waits(machine.table);
  RecordingStandIns stand_ins(machine.ram);
  // The last two stand in for the semaphore calls of the queue test, so no semaphore record has to
  // be set up in this machine.
  for (const std::uint32_t callee : {kStartCue, kCueProcessor, kArmCapture, 0x1536A8u, 0x153A70u})
    stand_ins.add(machine.table, callee);
  GuestTransaction transaction(machine.ram);
  {
    machine.ram.store32(0x250004, 0x260010);
    machine.ram.store32(CueQueue::kCurrentCue, 0);
    fixtures::HandRun hand(machine);
    // The routine's ending reloads its return address from this frame, so the frame must be open
    // before the routine is entered midway; the pc and stack pointer checks below depend on it.
    fixtures::open_saved_frame(hand, 48, 32, kCallSite + 8);
    // The saved registers hold the loop's state: the list in s0, the count in s1 and the index in
    // s3. With index 1 of 2, one turn remains and reads the word at 0x250000 + 4, which is
    // 0x260010.
    hand.context.set_w(kS0, 0x250000);
    hand.context.set_w(kS1, 2);
    hand.context.set_w(kS2, 9);
    hand.context.set_w(kS3, 1);
    hand.run_translation(kCueStep, 0x138E60);
    EXPECT_EQ(stand_ins.targets(), (std::vector<std::uint32_t>{kStartCue, kArmCapture}));
    EXPECT_EQ(stand_ins.calls_to(kStartCue).at(0).a0, 0x260010u);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
  }
  // The indices differ, so resuming before the comparison gives 1 even though s0 starts at 0.
  // Resuming after the second semaphore call gives 0, because the answer was already kept in s0
  // and the queue is not read again.
  for (const auto& [pc, v0] : {std::pair{0x138ED8u, 1u}, std::pair{0x138EECu, 0u}}) {
    stand_ins.clear_log();
    machine.ram.store32(CueQueue::kReadIndex, 1);
    machine.ram.store32(CueQueue::kWriteIndex, 2);
    fixtures::HandRun hand(machine);
    fixtures::open_saved_frame(hand, 32, 16, kCallSite + 8);
    hand.context.set_w(kS0, 0);
    hand.run_translation(kQueueHoldsCue, pc);
    EXPECT_EQ(hand.context.w(kV0), v0) << std::hex << pc;
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
  }

  struct Case {
    std::uint32_t routine, pc;
    const char* message;
  };
  // Addresses inside each routine that are not resume points. They must be refused with the
  // routine and the address named, since entering there would run with registers and a frame in an
  // unknown state.
  const Case cases[] = {
      {kCueStep, 0x138E6C, "Translated routine 138E30 cannot resume at 0x138e6c"},
      {kQueueHoldsCue, 0x138ED0, "Translated routine 138EB8 cannot resume at 0x138ed0"},
      {kRingLive, 0x138F28, "Translated routine 138F08 cannot resume at 0x138f28"},
      {kSceneLoaded, 0x138F78, "Translated routine 138F70 cannot resume at 0x138f78"},
      {kSettled, 0x138FE0, "Translated routine 138FB0 cannot resume at 0x138fe0"},
      {kSettledWrapper, 0x13901C, "Translated routine 139010 cannot resume at 0x13901c"},
      {kBusy, 0x139048, "Translated routine 139028 cannot resume at 0x139048"},
      {kSourceActive, 0x139090, "Translated routine 139078 cannot resume at 0x139090"},
  };
  for (const Case& c : cases) {
    fixtures::HandRun hand(machine);
    EXPECT_EQ(message_of([&] { hand.run_translation(c.routine, c.pc); }), c.message);
  }
}

}  // namespace
}  // namespace hq7
