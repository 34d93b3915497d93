/*
 * Drives screen effects the way a script does: operands are written into block 0, the start
 * command goes through the router, launches a task and marks the hold active, and the wait command
 * answers 1 until an update clears that mark. Commands, launcher and updates share guest memory:
 * the task slots, their payloads on the task heap, the hold and the script's read pointer. Many
 * cases therefore run in a transaction that is rolled back at the end of its scope; where whole
 * frames run, the state is reset by hand instead.
 */
#include "script/screen_task_services.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/effect_task_pool.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/scenario_link_builder.h"
#include "guest/effect_task.h"
#include "guest/effect_task_hold.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "script/effect_command_launch.h"
#include "script/screen_task_port.h"
#include "script/script_data_record.h"
#include "script/visual_task_pool.h"

namespace hq7 {
namespace {

using fixtures::EffectTaskMachine;
using fixtures::IndexedScriptData;
using fixtures::message_of;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using fixtures::StandInEffectDrivers;
using fixtures::SyntheticEffectTaskPool;
using Index = SyntheticEffectTaskPool::Index;
using R = ScreenTaskRoutine;
using T = EffectTask;
using H = EffectTaskHold;
using Arguments = std::vector<std::uint32_t>;

constexpr std::uint32_t kPool = SyntheticEffectTaskPool::kPool;
constexpr std::uint32_t kHeap = kEffectTaskHeap;
constexpr std::uint32_t kHold = SyntheticEffectTaskPool::kHold;
constexpr float kPi = std::numbers::pi_v<float>;
// The offset the script commands are given for their restart.
constexpr std::uint32_t kCommandOffset = 5;
// Room for the longest command written here, which has ten arguments: 1 + 4 + 1 + 4 * 10 = 46
// bytes.
constexpr std::uint32_t kCodeSize = 128;

constexpr std::uint32_t task_at(std::uint32_t slot) { return SyntheticEffectTaskPool::task(slot); }
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
std::uint32_t negative(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// The operands of a start command: the prefix byte, the effect index, the count and the
// arguments, big-endian.
std::vector<std::uint8_t> start_operands(std::uint32_t index, const Arguments& args,
                                         std::uint32_t count) {
  // A leading 1 means that the index follows at once; a leading 0 would be followed by two bytes
  // to skip.
  std::vector<std::uint8_t> bytes = {1};
  const auto put = [&](std::uint32_t value) {
    // The shift counter is signed because the loop ends on -8. The highest byte goes first, so
    // 768, or 0x300, is written as 00 00 03 00.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(value >> shift & 0xFF);
  };
  put(index);
  bytes.push_back(static_cast<std::uint8_t>(count));
  for (const std::uint32_t value : args) put(value);
  return bytes;
}

class ScreenTaskServicesTest : public testing::Test {
 protected:
  ScreenTaskServicesTest() {
    sd_ = IndexedScriptData::build(
        ram(),
        ScenarioLinkBuilder()
            .block(
                ScrBlockBuilder().label("start", 0).code(std::vector<std::uint8_t>(kCodeSize, 0)))
            .build());
    // A command call carries only the restart offset, so the script data has to be reachable from
    // the manager record.
    ram().store32(SyntheticEffectTaskPool::kManager + ManagerRecord::kScriptData, sd_.script_data);
  }

  GuestRam& ram() { return machine_.ram; }
  VisualTaskPool pool() { return machine_.pool(); }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  float real(std::uint32_t address) { return std::bit_cast<float>(word(address)); }
  // Counts from the start of block 0, where script() writes, so it gives the operand bytes
  // consumed unless a waiting command has set the pointer itself.
  std::uint32_t read_offset() {
    return word(sd_.script_data + ScriptDataRecord::kReadPointer0) - sd_.bases[0];
  }

  // Writes the command's operands at the start of block 0 and points the script there.
  void script(const std::vector<std::uint8_t>& operands) {
    for (std::size_t i = 0; i < operands.size(); ++i) {
      ram().store8(sd_.bases[0] + static_cast<std::uint32_t>(i), operands[i]);
    }
    ram().store32(sd_.script_data + ScriptDataRecord::kReadPointer0, sd_.bases[0]);
  }
  // One call of a family routine through the product router, with the session's heap.
  std::uint64_t entry(std::uint32_t target, std::uint32_t a0 = 0, std::uint64_t a1 = 0) {
    SourceServices services;
    services.task_heap = kHeap;
    return machine_.router.call(machine_.dispatcher, ram(), target, a0, a1, 0, 0, &services);
  }
  std::uint64_t start(std::uint32_t index, const Arguments& args) {
    return start(index, args, static_cast<std::uint32_t>(args.size()));
  }
  // Rewrites the operands and puts the read pointer back to 0, so a start does not go on from
  // where an earlier command left the script.
  std::uint64_t start(std::uint32_t index, const Arguments& args, std::uint32_t count) {
    script(start_operands(index, args, count));
    return entry(ScreenEffectCommand::kStart, 0, kCommandOffset);
  }
  // The call has a side effect: while an effect runs, it also moves the read pointer to
  // kCommandOffset.
  std::uint64_t wait() { return entry(ScreenEffectCommand::kWait, 0, kCommandOffset); }

  // Declared ahead of the machine, which takes its address, so that it is built first and
  // destroyed after it.
  StandInEffectDrivers drivers_;
  EffectTaskMachine machine_{&drivers_};
  IndexedScriptData sd_;
};

TEST_F(ScreenTaskServicesTest, FamilyServesItsElevenRoutinesFirstOnTheRouter) {
  EXPECT_EQ(ScreenTaskServices::kEntries.size(), 11u);
  for (const std::uint32_t entry : ScreenTaskServices::kEntries) {
    EXPECT_TRUE(is_screen_task_entry(entry));
    EXPECT_EQ(machine_.registry.family_for(entry), &machine_.servers.screen_tasks);
  }
  // 0x1266B0 lies only 8 below the wait command at 0x1266B8, so membership goes by exact address
  // and not by range.
  for (const std::uint32_t other : {0x1266B0u, 0x13D048u, 0x179C80u, 0x18E840u}) {
    EXPECT_FALSE(is_screen_task_entry(other));
  }
  // A countdown of 3 is answered with 1: the routine tells whether a capture is pending, not the
  // count.
  ram().store32(DisplayCaptureWords::kCountdown, 3);
  EXPECT_EQ(entry(0x13D098), 1u);

  // With nothing registered, the same router has no other way to serve the wait command.
  ReplacementFamilyRegistry unregistered;
  StandardSourceCallRouter router(unregistered);
  EXPECT_EQ(message_of([&] {
              router.call(machine_.dispatcher, ram(), ScreenEffectCommand::kWait, 0, 0, 0, 0,
                          nullptr);
            }),
            "Unrecovered source function 0x001266b8");
}

TEST_F(ScreenTaskServicesTest, CommandsWaitWhileAnEffectRunsOrTheSceneIsIncomplete) {
  struct Case {
    const char* what;
    std::uint32_t running;
    std::uint32_t scene_complete;
    std::uint32_t command;
    std::uint64_t result;
  };
  // Start is held back by either condition on its own: the third case has a complete scene and a
  // running effect, the fourth no effect and an incomplete scene. A wait that is over returns 0
  // and has no operands to read, so the pointer stays at 0.
  const Case cases[] = {
      {"wait, nothing running", 0, 1, ScreenEffectCommand::kWait, 0},
      {"wait, effect running", 1, 1, ScreenEffectCommand::kWait, 1},
      {"start, effect running", 1, 1, ScreenEffectCommand::kStart, 1},
      {"start, scene incomplete", 0, 0, ScreenEffectCommand::kStart, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rolled back when the iteration ends, which returns the pointer, the hold and the scene word
    // to their former values for the next case.
    GuestTransaction transaction(ram());
    script(start_operands(Index::kFieldFade, {1, 1, 1, 0, 0, 0}, 6));
    ram().store32(kHold + H::kActive, c.running);
    ram().store32(ScreenTaskData::kSceneComplete, c.scene_complete);
    EXPECT_EQ(entry(c.command, 0, kCommandOffset), c.result);
    // Waiting sets the script back to the command; no operand is read and nothing launched.
    EXPECT_EQ(read_offset(), c.result == 1 ? kCommandOffset : 0u);
    EXPECT_EQ(word(task_at(0) + T::kActive), 0u);
    EXPECT_EQ(word(kHold + H::kActive), c.running);
  }
}

TEST_F(ScreenTaskServicesTest, StartReadsItsOperandsAndHandsOnAtMostNineArguments) {
  const Arguments nine = {5, 2, 3, 4, 5, 6, 7, 8, 9};
  // Both marks are raised by hand, so the zeros below show that start clears them.
  ram().store32(kHold + H::kUpdateHeld, 1);
  ram().store32(kHold + H::kDrawHeld, 1);
  EXPECT_EQ(start(Index::kWipe + 2, nine), 0u);
  EXPECT_EQ(drivers_.last_arguments, nine);
  EXPECT_EQ(read_offset(), 1 + 4 + 1 + 4 * 9);
  EXPECT_EQ(word(kHold + H::kActive), 1u);
  EXPECT_EQ(word(kHold + H::kTask), task_at(0));
  EXPECT_EQ(word(kHold + H::kUpdateHeld), 0u);
  EXPECT_EQ(word(kHold + H::kDrawHeld), 0u);

  // Ten arguments: all are read, nothing is launched and nothing is left running.
  ram().store32(kHold + H::kActive, 0);
  // The hold has just been cleared by hand because a start while it is active would only wait. The
  // recorded calls go too, or the first launch would look like one made now.
  drivers_.calls.clear();
  const Arguments ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(start(Index::kWipe, ten), 0u);
  EXPECT_TRUE(drivers_.calls.empty());
  EXPECT_EQ(read_offset(), 1 + 4 + 1 + 4 * 10);
  // kTask still held the first task's address, so its zero here was written by the second start
  // and is not merely left over.
  for (std::uint32_t offset = H::kActive; offset <= H::kDrawHeld; offset += 4) {
    EXPECT_EQ(word(kHold + offset), 0u);
  }
  EXPECT_EQ(wait(), 0u);
}

TEST_F(ScreenTaskServicesTest, StartSkipsTheOptionalPrefix) {
  // A prefix byte 0 is followed by two bytes the script-data routine skips.
  std::vector<std::uint8_t> operands = start_operands(Index::kCrossfade, {2}, 1);
  // The command now takes 1 + 2 + 4 + 1 + 4 = 12 bytes. If the two inserted bytes were not
  // skipped, they would be read as the top half of the index.
  operands[0] = 0;
  operands.insert(operands.begin() + 1, {0xAA, 0xBB});
  script(operands);
  EXPECT_EQ(entry(ScreenEffectCommand::kStart, 0, kCommandOffset), 0u);
  EXPECT_EQ(word(task_at(0) + T::kUpdateRoutine), R::kCrossfadeUpdate);
  EXPECT_EQ(read_offset(), operands.size());
}

TEST_F(ScreenTaskServicesTest, LaunchBuildsTheNativeTasksAndTheirPayloads) {
  // Slot 2 is the first free one, so payloads lie at their slot-2 places.
  ram().store32(task_at(0) + T::kActive, 1);
  ram().store32(task_at(1) + T::kActive, 1);
  // A payload lies at its slot number times the payload size from the base of its area: 2 * 32 =
  // 64 for the small ones, and 2 * 256 = 512 for the wipe's, whose area starts 0x1000 into the
  // heap.
  const std::uint32_t small = kHeap + 64;
  const std::uint32_t wipe = kHeap + 0x1000 + 512;
  struct Case {
    const char* what;
    std::uint32_t index;
    Arguments args;
    std::uint32_t update, draw, cleanup, payload, phase;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> payload_words;
  };
  // Levels run between 0 and 128, so a step is 128 divided by the duration: 4 frames give 32, and
  // a fade-in of 0 counts as 1 and gives 128. The wipe divides a full turn of 2 pi by the
  // duration, doubled for two lines and quadrupled for four, because each line then has only a
  // half or a quarter turn to cover: 4 frames with four lines give 2 pi / 16.
  const Case cases[] = {
      {"field fade",
       Index::kFieldFade,
       {4, 7, 0, 0x101, 0x202, 0x303},
       R::kFieldFadeUpdate,
       R::kFieldFadeDraw,
       R::kFieldFadeCleanup,
       small,
       0,
       {{0, 0},
        {4, 7},
        {8, bits(128.0f)},
        {12, bits(32.0f)},
        {16, bits(128.0f)},
        {20, 0x101},
        {24, 0x202},
        {28, 0x303}}},
      {"last table entry",
       Index::kLast,
       {1, 0, 1, 0, 0, 0},
       R::kFieldFadeUpdate,
       R::kFieldFadeDraw,
       R::kFieldFadeCleanup,
       small,
       0,
       {{12, bits(128.0f)}}},
      {"cross-fade",
       Index::kCrossfade,
       {3},
       R::kCrossfadeUpdate,
       R::kCrossfadeDraw,
       R::kCrossfadeCleanup,
       small,
       0,
       {{0, bits(128.0f)}, {4, 0}, {8, bits(128.0f / 3.0f)}}},
      {"cross-fade overlay",
       Index::kCrossfadeOverlay,
       {3},
       R::kCrossfadeUpdate,
       R::kCrossfadeDraw,
       R::kCrossfadeCleanup,
       small,
       1,
       {{0, bits(128.0f)}}},
      {"triangle wipe, duration 0 counts as 1",
       Index::kTriangleWipe,
       {0, 8},
       R::kTriangleWipeUpdates[0],
       R::kTriangleWipeDraw,
       R::kTriangleWipeCleanup,
       wipe,
       0,
       {{0, 0}, {4, bits(2 * kPi)}}},
      {"triangle wipe, two lines take twice the frames",
       Index::kTriangleWipe,
       {4, 9},
       R::kTriangleWipeUpdates[1],
       R::kTriangleWipeDraw,
       R::kTriangleWipeCleanup,
       wipe,
       0,
       {{0, 0}, {4, bits(2 * kPi / 8)}}},
      {"triangle wipe, direction 10 from the game's start angle",
       Index::kTriangleWipe,
       {4, 10},
       R::kTriangleWipeUpdates[2],
       R::kTriangleWipeDraw,
       R::kTriangleWipeCleanup,
       wipe,
       0,
       {{0, bits(kPi / 2)}, {4, bits(2 * kPi / 8)}}},
      {"triangle wipe, four lines",
       Index::kTriangleWipe,
       {4, 11},
       R::kTriangleWipeUpdates[3],
       R::kTriangleWipeDraw,
       R::kTriangleWipeCleanup,
       wipe,
       0,
       {{0, 0}, {4, bits(2 * kPi / 16)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Gives slot 2 back after each case, so the next launch finds the same free slot and the same
    // payload address.
    GuestTransaction transaction(ram());
    EXPECT_EQ(launch_command_effect(pool(), c.index, EffectArguments{c.args}, kHeap), task_at(2));
    const std::uint32_t task = task_at(2);
    EXPECT_EQ(word(task + T::kActive), 1u);
    EXPECT_EQ(word(task + T::kMode), 2u);
    // Both cross-fades use the same three routines; the phase, 0 or 1, is the checked field that
    // differs.
    EXPECT_EQ(word(task + T::kPhase), c.phase);
    EXPECT_EQ(word(task + T::kUpdateRoutine), c.update);
    EXPECT_EQ(word(task + T::kDrawRoutine), c.draw);
    EXPECT_EQ(word(task + T::kCleanupRoutine), c.cleanup);
    EXPECT_EQ(word(task + T::kPayload), c.payload);
    for (const auto& [offset, value] : c.payload_words) {
      SCOPED_TRACE(offset);
      EXPECT_EQ(word(c.payload + offset), value);
    }
  }
}

TEST_F(ScreenTaskServicesTest, LaunchHandsTheOtherEffectsToTheirDrivers) {
  struct Case {
    std::uint32_t index;
    std::string call;
  };
  const Case cases[] = {
      {Index::kSlide, "screen_slide_construct"}, {Index::kSlide + 2, "screen_slide_construct"},
      {Index::kWipe, "screen_wipe_construct"},   {Index::kWipe + 4, "screen_wipe_construct"},
      {Index::kWind, "wind_construct"},          {Index::kCrashWipe, "crash_wipe_construct"},
      {Index::kCircle, "circle_construct"},
  };
  const Arguments args = {2, 8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    GuestTransaction transaction(ram());
    drivers_.calls.clear();
    EXPECT_EQ(launch_command_effect(pool(), c.index, EffectArguments{args}, kHeap), task_at(0));
    EXPECT_EQ(drivers_.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(drivers_.last_arguments, args);
  }
  // This machine is made without drivers, so the launcher has nothing to hand the effect to and
  // names the service it wanted.
  EffectTaskMachine bare;
  EXPECT_EQ(message_of([&] {
              launch_command_effect(bare.pool(), Index::kWind, EffectArguments{args}, kHeap);
            }),
            "No native service registered for wind_construct");
}

TEST_F(ScreenTaskServicesTest, LaunchRefusalsTakeNoTask) {
  struct Case {
    const char* what;
    std::uint32_t index;
    Arguments args;
    std::uint32_t heap;
    std::string message;
  };
  // A wipe's duration is judged as a signed word after the shift for its number of lines:
  // 0x20000000 with direction 11 is multiplied by 4 and becomes 0x80000000, which is negative.
  // Both fade durations are checked, so a bad fade-in is refused even after a good fade-out.
  const Case cases[] = {
      {"index 768", 768, {1, 8}, kHeap, "113D28 command table index exceeds source window"},
      {"no heap", Index::kTriangleWipe, {1, 8}, 0, "17A560 needs a reserved native task heap"},
      {"heap too high",
       Index::kTriangleWipe,
       {1, 8},
       0x1FFFED0,
       "17A560 needs a reserved native task heap"},
      {"heap unaligned",
       Index::kTriangleWipe,
       {1, 8},
       kHeap + 8,
       "17A560 needs a reserved native task heap"},
      {"fade with five arguments",
       Index::kFieldFade,
       {1, 1, 1, 0, 0},
       kHeap,
       "113D28 unsupported effect ABI"},
      {"cross-fade with two", Index::kCrossfade, {1, 1}, kHeap, "113D28 unsupported effect ABI"},
      {"triangle wipe with one", Index::kTriangleWipe, {1}, kHeap, "113D28 unsupported effect ABI"},
      {"a wipe's update routine",
       Index::kWipeUpdate,
       {1, 8},
       kHeap,
       "Unrecovered screen task source function 0x18bef8"},
      {"an empty entry", 100, {1, 8}, kHeap, "Unrecovered screen task source function 0x0"},
      {"negative fade-out",
       Index::kFieldFade,
       {negative(-4), 1, 1, 0, 0, 0},
       kHeap,
       "Unsupported screen effect duration or direction"},
      {"negative fade-in",
       Index::kFieldFade,
       {1, 1, negative(-1), 0, 0, 0},
       kHeap,
       "Unsupported screen effect duration or direction"},
      {"negative cross-fade",
       Index::kCrossfade,
       {negative(-3)},
       kHeap,
       "Unsupported screen effect duration or direction"},
      {"negative wipe duration",
       Index::kTriangleWipe,
       {negative(-8), 8},
       kHeap,
       "Unsupported screen effect duration or direction"},
      {"wipe duration negative once shifted",
       Index::kTriangleWipe,
       {0x20000000, 11},
       kHeap,
       "Unsupported screen effect duration or direction"},
      {"direction 7",
       Index::kTriangleWipe,
       {8, 7},
       kHeap,
       "Unsupported screen effect duration or direction"},
      {"direction 12",
       Index::kTriangleWipe,
       {8, 12},
       kHeap,
       "Unsupported screen effect duration or direction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuestTransaction transaction(ram());
    EXPECT_EQ(message_of(
                  [&] { launch_command_effect(pool(), c.index, EffectArguments{c.args}, c.heap); }),
              c.message);
    // An active slot here would mean that the refusal came only after a task had been taken.
    EXPECT_EQ(word(task_at(0) + T::kActive), 0u);
  }
  // These two fail after the task is taken; the frame's rollback returns it.
  const std::pair<Arguments, std::string> late[] = {
      {{0x40000000, 11}, "192080 shifted duration reached EE zero divisor"},
      {{0}, "18EC68 zero-divisor EE FPU result needs validation"},
  };
  // 0x40000000 shifted left by 2 loses its only set bit and leaves 0 as the divisor, which a check
  // for negative values does not catch. The cross-fade divides by its duration as given, so 0
  // fails there, whereas the field fade and the wipe count 0 as 1.
  for (const auto& [args, message] : late) {
    SCOPED_TRACE(message);
    GuestTransaction transaction(ram());
    const std::uint32_t index = args.size() == 2 ? Index::kTriangleWipe : Index::kCrossfade;
    EXPECT_EQ(
        message_of([&] { launch_command_effect(pool(), index, EffectArguments{args}, kHeap); }),
        message);
  }
}

TEST_F(ScreenTaskServicesTest, FailedStartRollsBackToTheScriptBeforeIt) {
  struct Case {
    const char* what;
    std::uint32_t index;
    Arguments args;
    std::string message;
  };
  const Case cases[] = {
      {"index 768", 768, {1, 8}, "113D28 command table index exceeds source window"},
      {"negative duration",
       Index::kFieldFade,
       {negative(-2), 0, 2, 0, 0, 0},
       "Unsupported screen effect duration or direction"},
      {"direction 7",
       Index::kTriangleWipe,
       {8, 7},
       "Unsupported screen effect duration or direction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script(start_operands(c.index, c.args, static_cast<std::uint32_t>(c.args.size())));
    // Copied after the operands are written, since the rollback has to return to the script as it
    // stood before the command, not to an empty block.
    const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
    {
      // The operands are read before the launch can fail, so the pointer has moved by then.
      // Closing this scope puts it back, along with anything else the command wrote.
      GuestTransaction transaction(ram());
      EXPECT_EQ(message_of([&] { entry(ScreenEffectCommand::kStart, 0, kCommandOffset); }),
                c.message);
      EXPECT_EQ(word(task_at(0) + T::kActive), 0u);
    }
    EXPECT_EQ(word(kHold + H::kActive), 0u);
    EXPECT_EQ(read_offset(), 0u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin()));
    // A hold left active with no task to end it would keep this answer at 1 for good.
    EXPECT_EQ(wait(), 0u);
  }
}

// Runs frames until the effect's task is freed. Returns the frame whose update ended the effect.
struct Lifecycle {
  // Stays 0 if the frame limit is reached first, which no case expects.
  int end_frame = 0;
  bool freed_next_frame = false;
  // Starts true because the results are combined with a logical and: one wait that gives anything
  // but 1 makes it false for good.
  bool waited_while_running = true;
};

class EffectLifecycleTest : public ScreenTaskServicesTest {
 protected:
  // Frees the pool and ends any effect, between cases that run whole frames (each frame is a
  // transaction of its own).
  void reset() {
    // Empties every slot, so that the next effect lands in slot 0, where the checks look for it.
    // Payloads are left as they are, since a launch writes its start values anew.
    for (std::uint32_t offset = 0; offset < EffectTaskPool::kSlotCount * EffectTaskPool::kTaskSize;
         offset += 4) {
      ram().store32(kPool + offset, 0);
    }
    for (std::uint32_t offset = 0; offset < H::kSize; offset += 4) ram().store32(kHold + offset, 0);
    ram().store32(DisplayCaptureWords::kCountdown, 0);
    ram().store32(DisplayCaptureWords::kLastPendingFrame, 0);
  }
  // Looks at the hold after each frame. While it is active, the wait command must give 1. Once an
  // update has cleared it, slot 0 must still be active with its stop requested, and one more frame
  // must free it. If the slot is in any other state, the loop is left with freed_next_frame still
  // false.
  Lifecycle run_to_end(int frame_limit) {
    Lifecycle life;
    for (int frame = 1; frame <= frame_limit; ++frame) {
      machine_.frame();
      if (word(kHold + H::kActive) != 0) {
        life.waited_while_running = life.waited_while_running && wait() == 1;
        continue;
      }
      life.end_frame = frame;
      // The ending update asked for the stop; the task stays for the rest of its frame.
      if (word(task_at(0) + T::kActive) != 1 || word(task_at(0) + T::kStopRequest) != 1) break;
      machine_.frame();
      life.freed_next_frame = word(task_at(0) + T::kActive) == 0;
      break;
    }
    return life;
  }
};

TEST_F(EffectLifecycleTest, EachEffectAdvancesEndsAndIsFreedTheNextFrame) {
  struct Case {
    const char* what;
    std::uint32_t index;
    Arguments args;
    int end_frame;
  };
  // A duration of 0 still lasts a frame, so the fade without durations takes 1 + 1 + 1 = 3.
  // Directions 9 and 11 need 5 frames for a duration of 4: four steps of pi/4, or pi/8, only bring
  // the angle to pi, or pi/2, and the sweep ends on going past it. Direction 10 starts at pi/2 and
  // is at its end, -pi/2, after four steps of pi/4.
  const Case cases[] = {
      // Four frames down to 0, hold 2 frames, four frames up.
      {"field fade", Index::kFieldFade, {4, 2, 4, 0, 0, 0}, 10},
      {"field fade without durations", Index::kFieldFade, {0, 0, 0, 0, 0, 0}, 3},
      {"cross-fade", Index::kCrossfade, {4}, 4},
      {"cross-fade overlay", Index::kCrossfadeOverlay, {2}, 2},
      {"triangle wipe, one line", Index::kTriangleWipe, {8, 8}, 8},
      {"triangle wipe, two lines", Index::kTriangleWipe, {4, 9}, 5},
      {"triangle wipe, two lines from the start angle", Index::kTriangleWipe, {4, 10}, 4},
      {"triangle wipe, four lines", Index::kTriangleWipe, {4, 11}, 5},
      {"slide", Index::kSlide + 1, {3, 0}, 3},
      {"wipe", Index::kWipe + 3, {2, 0}, 2},
      {"wind", Index::kWind, {3, 0}, 3},
      {"crash wipe", Index::kCrashWipe, {2, 25, 8, 320, 114, 10}, 2},
      {"circle", Index::kCircle, {4, 0, 0, 0, 8}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    EXPECT_EQ(start(c.index, c.args), 0u);
    EXPECT_EQ(wait(), 1u);
    // Forty only bounds an effect that fails to end; the longest case takes 10 frames.
    const Lifecycle life = run_to_end(40);
    EXPECT_EQ(life.end_frame, c.end_frame);
    EXPECT_TRUE(life.freed_next_frame);
    EXPECT_TRUE(life.waited_while_running);
    EXPECT_EQ(wait(), 0u);
  }
}

TEST_F(EffectLifecycleTest, NativeEffectsHideAndHoldWhileACaptureIsPending) {
  struct Case {
    const char* what;
    std::uint32_t index;
    Arguments args;
    std::uint32_t watched;
  };
  const std::uint32_t small = kHeap;
  const std::uint32_t wipe = kHeap + 0x1000;
  // Each case watches a payload word that its update moves, at slot 0's place in the heap. The
  // fade's level would stand still during its hold, but with 4 frames to go down the few frames
  // run here do not get that far.
  const Case cases[] = {
      {"field fade", Index::kFieldFade, {4, 2, 4, 0, 0, 0}, small + FieldFadePayload::kLevel},
      {"cross-fade", Index::kCrossfade, {4}, small + FieldCrossfadePayload::kOutgoingLevel},
      {"triangle wipe 8", Index::kTriangleWipe, {8, 8}, wipe + TriangleWipePayload::kAngle},
      {"triangle wipe 9", Index::kTriangleWipe, {8, 9}, wipe + TriangleWipePayload::kAngle},
      {"triangle wipe 10", Index::kTriangleWipe, {8, 10}, wipe + TriangleWipePayload::kAngle},
      {"triangle wipe 11", Index::kTriangleWipe, {8, 11}, wipe + TriangleWipePayload::kAngle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    start(c.index, c.args);
    // One frame runs first, so the word has left its start value and a restart would be noticed as
    // well as an advance.
    machine_.frame();
    const std::uint32_t before = word(c.watched);
    ram().store32(DisplayCaptureWords::kCountdown, 1);
    machine_.frame();
    EXPECT_EQ(word(task_at(0) + T::kHidden), 1u);
    EXPECT_EQ(word(c.watched), before);
    // The capture is over: the copy taken at frame start is 0 again, and the task moves on.
    ram().store32(DisplayCaptureWords::kCountdown, 0);
    machine_.frame();
    EXPECT_EQ(word(task_at(0) + T::kHidden), 0u);
    EXPECT_NE(word(c.watched), before);
  }
}

TEST_F(ScreenTaskServicesTest, FieldFadeStatesAndCrossfadeBounds) {
  using P = FieldFadePayload;
  const std::uint32_t payload = kHeap;
  launch_command_effect(pool(), Index::kFieldFade, EffectArguments{Arguments{2, 0, 2, 0, 0, 0}},
                        kHeap);
  const std::uint32_t task = task_at(0);
  struct Step {
    std::uint32_t state;
    float level;
    std::uint32_t stop;
  };
  // Down in two steps, the hold of 0 frames lasts one, up in two; the last step clamps to the
  // end level and asks for the stop.
  const Step steps[] = {{0, 64.0f, 0}, {1, 0.0f, 0}, {2, 0.0f, 0}, {2, 64.0f, 0}, {2, 128.0f, 1}};
  for (const Step& s : steps) {
    // Calls the update without a frame around it, so each row is exactly one call and its step is
    // 128 / 2 = 64.
    run_screen_task_update(pool(), R::kFieldFadeUpdate, task);
    EXPECT_EQ(word(payload + P::kState), s.state);
    EXPECT_EQ(real(payload + P::kLevel), s.level);
    EXPECT_EQ(word(task + T::kStopRequest), s.stop);
  }
  // 7 is none of the states 0 to 2 seen above; the update then leaves the level alone instead of
  // failing.
  ram().store32(payload + P::kState, 7);
  run_screen_task_update(pool(), R::kFieldFadeUpdate, task);
  EXPECT_EQ(real(payload + P::kLevel), 128.0f);

  using X = FieldCrossfadePayload;
  struct Crossfade {
    float outgoing, incoming, step;
    float stored_outgoing, stored_incoming;
    bool ends;
  };
  // One level falls and the other rises by the same step, and whichever gets to its bound first
  // ends the effect. 5 - 10 is stored as 0 with the incoming level at 38, and 120 + 10 as 128 with
  // the outgoing level still at 90.
  const Crossfade fades[] = {
      {100.0f, 28.0f, 10.0f, 90.0f, 38.0f, false},
      {5.0f, 28.0f, 10.0f, 0.0f, 38.0f, true},
      {100.0f, 120.0f, 10.0f, 90.0f, 128.0f, true},
  };
  for (const Crossfade& f : fades) {
    // Clears the stop left by the fade or by an earlier row. The fade's task and payload memory
    // serve again, because the call names the routine to run.
    ram().store32(task + T::kStopRequest, 0);
    ram().store32(payload + X::kOutgoingLevel, bits(f.outgoing));
    ram().store32(payload + X::kIncomingLevel, bits(f.incoming));
    ram().store32(payload + X::kStep, bits(f.step));
    run_screen_task_update(pool(), R::kCrossfadeUpdate, task);
    EXPECT_EQ(real(payload + X::kOutgoingLevel), f.stored_outgoing);
    EXPECT_EQ(real(payload + X::kIncomingLevel), f.stored_incoming);
    EXPECT_EQ(word(task + T::kStopRequest), f.ends ? 1u : 0u);
  }
}

TEST_F(ScreenTaskServicesTest, ChoiceOverlayLevelInterpolatesWithinItsRange) {
  using P = ChoiceOverlayPayload;
  const std::uint32_t task = task_at(11);
  const std::uint32_t payload = 0x330000;
  ram().store32(task + T::kPayload, payload);
  struct Case {
    std::uint32_t routine;
    float level, target;
    std::optional<float> stored;
    std::uint32_t integer;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The first routine takes 0 half of the way to 255, and the return routine takes 200 a quarter
  // of the way to 0. The integer copy drops the fraction, so 127.5 becomes 127. Going from 255
  // towards 256 would leave the range at 255.5 and is refused, as are a negative level and NaN.
  const Case cases[] = {
      {R::kChoiceOverlayLevel, 0.0f, 255.0f, 127.5f, 127},
      {R::kChoiceOverlayReturnLevel, 200.0f, 0.0f, 150.0f, 150},
      {R::kChoiceOverlayLevel, 255.0f, 255.0f, 255.0f, 255},
      {R::kChoiceOverlayLevel, 255.0f, 256.0f, std::nullopt, 0},
      {R::kChoiceOverlayLevel, -2.0f, -2.0f, std::nullopt, 0},
      {R::kChoiceOverlayLevel, nan, 10.0f, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // A marker that no accepted case produces, so finding it afterwards shows that a refused call
    // did not write the integer.
    ram().store32(payload + P::kLevelInteger, 0x77);
    ram().store32(payload + P::kLevel, bits(c.level));
    ram().store32(payload + P::kTarget, bits(c.target));
    if (!c.stored) {
      EXPECT_EQ(message_of([&] { entry(c.routine, task); }),
                "17D3E0 unsupported choice overlay level");
      // Compared by bits because NaN is not equal to itself as a float.
      EXPECT_EQ(word(payload + P::kLevel), bits(c.level));
      EXPECT_EQ(word(payload + P::kLevelInteger), 0x77u);
      continue;
    }
    EXPECT_EQ(entry(c.routine, task), 0u);
    EXPECT_EQ(real(payload + P::kLevel), *c.stored);
    EXPECT_EQ(word(payload + P::kLevelInteger), c.integer);
  }
  EXPECT_EQ(message_of([&] { run_screen_task_update(pool(), R::kFieldFadeDraw, task); }),
            "Unrecovered screen task source function 0x18ea98");
}

}  // namespace
}  // namespace hq7
