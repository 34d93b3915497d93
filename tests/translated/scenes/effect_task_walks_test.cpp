#include "guest/effect_task_walks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/resume_check.h"
#include "guest/effect_task.h"
#include "guest/guest_access.h"
#include "guest/guest_hex.h"
#include "guest/manager_record.h"
#include "guest/native_services.h"
#include "guest/nested_guest_call.h"
#include "script/visual_task_pool.h"
#include "text/system_menu_state.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::HandRun;
using fixtures::message_of;
using fixtures::read_trace;
using T = EffectTask;

constexpr std::uint32_t kPool = 0x320000;
constexpr std::uint32_t kHeap = 0x1000200;
constexpr std::uint32_t kCleanup = 0x140100;
constexpr std::uint32_t kAllocator = 0x179B58;
// The allocator stand-in takes the slot whose index is in this word.
constexpr std::uint32_t kNextSlot = 0x200900;
constexpr std::uint32_t kSystemWord = 0x10B278;
constexpr std::uint32_t kSystemWordValue = 0x5A5A0001;

constexpr std::uint32_t task(std::uint32_t slot) { return EffectTaskPool::task(kPool, slot); }

std::vector<std::uint8_t> image(GuestRam& ram) { return {ram.bytes().begin(), ram.bytes().end()}; }

// The cleanup stand-in notes its task and whether the task was still active.
std::uint64_t cleanup(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // Leaves two trace words per call, the task and its active word, so {task, 1} shows that the
  // cleanup ran before the slot was freed.
  GuestCode g(token, ctx, memory);
  fixtures::append_trace(g, ctx.w(kA0));
  fixtures::append_trace(g, g.load32(ctx.w(kA0) + T::kActive));
  return g.ret();
}

// The pool allocator of mode 4, as the game's: the slot cleared, active, of mode a0.
std::uint64_t allocate(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The test picks the slot, and neither its range nor its active word is looked at. That lets a
  // test hand out slots 32 and 0, which the widget routines must refuse.
  const std::uint32_t slot = task(g.load32(kNextSlot));
  for (std::uint32_t offset = 0; offset < EffectTaskPool::kTaskSize; offset += 4) {
    g.store32(slot + offset, 0);
  }
  g.store32(slot + T::kActive, 1);
  g.store32(slot + T::kMode, ctx.w(kA0));
  ctx.set_w(kV0, slot);
  return g.ret();
}

std::uint64_t system_word(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, kSystemWordValue);
  return g.ret();
}

class EffectTaskTest : public ::testing::Test {
 protected:
  EffectTaskTest() {
    fixtures::add_module_except(machine_.table, register_effect_task_routines, {kAllocator});
    register_interval_widget(machine_.table);
    machine_.table.add(kCleanup, cleanup);
    machine_.table.add(kAllocator, allocate);
    machine_.table.add(kSystemWord, system_word);
    machine_.parts.native_services = &native_;
    machine_.parts.router = &router_;
    services_.task_heap = kHeap;
    ram().store32(EffectTaskPool::kAddressWord, kPool);
  }

  GuestRam& ram() { return machine_.ram; }
  std::uint64_t run(std::uint32_t routine, std::uint32_t a0 = 0, std::uint64_t a1 = 0) {
    return call_guest_plain(machine_.dispatcher(), ram(), routine, a0, a1, &services_);
  }
  void activate(std::uint32_t slot, std::uint32_t mode) {
    ram().store32(task(slot) + T::kActive, 1);
    ram().store32(task(slot) + T::kMode, mode);
  }

  fixtures::GuestMachine machine_;
  DispatcherNativeServices native_;
  fixtures::RecordingRouter router_;
  SourceServices services_;
};

TEST_F(EffectTaskTest, SettersStoreOneWordAndTheGetterAnswers) {
  struct Case {
    std::uint32_t routine;
    std::uint32_t offset;
  };
  constexpr std::uint32_t kTask = 0x330000;
  for (const Case& c : {Case{0x179C40, T::kUpdateRoutine}, Case{0x179C48, T::kDrawRoutine},
                        Case{0x179C50, T::kChangeRoutine}, Case{0x179C58, T::kCleanupRoutine},
                        Case{0x179C60, T::kPhase}, Case{0x179C68, T::kDone}}) {
    SCOPED_TRACE(c.routine);
    // Comparing the whole image shows that one word was stored and nothing else. Guest words are
    // little-endian, so storing 2 over a zero word changes just the byte at the offset itself.
    std::vector<std::uint8_t> expected = image(ram());
    expected[kTask + c.offset] = 2;
    run(c.routine, kTask, 2);
    EXPECT_TRUE(image(ram()) == expected);
    ram().store32(kTask + c.offset, 0);
  }
  // The getter answers 1 while the done word is 0, and 0 once it is nonzero. 0x80000000 shows that
  // the whole word is tested and not its low bit alone.
  EXPECT_EQ(run(0x179C70, kTask), 1u);
  for (const std::uint32_t done : {1u, 0x80000000u}) {
    ram().store32(kTask + T::kDone, done);
    EXPECT_EQ(run(0x179C70, kTask), 0u);
  }

  ram().store32(kTask + T::kUpdateRoutine, 7);
  ram().store32(kTask + T::kDrawRoutine, 8);
  run(0x186050, kTask);
  EXPECT_EQ(ram().load32(kTask + T::kUpdateRoutine), 0x185E18u);
  EXPECT_EQ(ram().load32(kTask + T::kDrawRoutine), 0x185F80u);
  run(0x186020, kTask);
  EXPECT_EQ(ram().load32(kTask + T::kUpdateRoutine), 0u);
  EXPECT_EQ(ram().load32(kTask + T::kDrawRoutine), 0u);

  // The payload word leads to a second task record, and one call changes the update routine of
  // both: 0x17D418 in the sub-task and 0x17D3E0 in the task that points to it.
  constexpr std::uint32_t kSubTask = 0x330100;
  ram().store32(kTask + T::kPayload, kSubTask);
  ram().store32(kSubTask + T::kDrawRoutine, 0x17D418);
  run(0x17D3B8, kTask);
  EXPECT_EQ(ram().load32(kSubTask + T::kUpdateRoutine), 0x17D418u);
  EXPECT_EQ(ram().load32(kTask + T::kUpdateRoutine), 0x17D3E0u);
}

// The stop request and the hide, translated and served natively for the effect sandbox alike.
TEST_F(EffectTaskTest, StopAndHideAgreeWithTheNativeTaskServices) {
  using Runner = std::function<void(std::uint32_t routine, std::uint32_t a0)>;
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  const VisualTaskPool native(dispatcher, router_, ram(), nullptr);
  const std::vector<std::pair<const char*, Runner>> runners = {
      {"translated", [&](std::uint32_t routine, std::uint32_t a0) { run(routine, a0); }},
      {"native",
       [&](std::uint32_t routine, std::uint32_t a0) { native.run_task_helper_entry(routine, a0); }},
  };
  for (const auto& [name, runner] : runners) {
    SCOPED_TRACE(name);
    // Both runners work on one RAM, so the stop and hidden words left by the first are cleared
    // before the second starts.
    for (std::uint32_t slot = 0; slot < EffectTaskPool::kSlotCount; ++slot) {
      for (std::uint32_t offset = 0; offset < EffectTaskPool::kTaskSize; offset += 4) {
        ram().store32(task(slot) + offset, 0);
      }
    }
    activate(3, 2);
    activate(36, 4);
    const std::vector<std::uint8_t> before = image(ram());
    // None of these is the start of an active task: one points inside slot 3, one is a free slot,
    // one lies past slot 36, one is a slot's length before the pool and one is null. The stop
    // request matches its argument against the pool's tasks, so it drops them without a write.
    for (const std::uint32_t stranger : {task(3) + 4, task(4), task(37), kPool - 48, 0u}) {
      runner(0x179C80, stranger);
    }
    EXPECT_TRUE(image(ram()) == before);
    runner(0x179C80, task(36));
    EXPECT_EQ(ram().load32(task(36) + T::kStopRequest), 1u);
    EXPECT_EQ(ram().load32(task(3) + T::kStopRequest), 0u);
    // Unlike the stop request, the hide does not ask whether the task is active: slot 5 is free
    // and still gets its word.
    runner(0x17A198, task(5));
    EXPECT_EQ(ram().load32(task(5) + T::kHidden), 1u);

    // With no pool there is nothing to walk, so both runners throw, and the image shows that they
    // do so before a store. The word is put back afterwards for the next runner.
    ram().store32(EffectTaskPool::kAddressWord, 0);
    const std::vector<std::uint8_t> unpooled = image(ram());
    EXPECT_EQ(message_of([&] { runner(0x179C80, task(3)); }), "179C80 task pool is uninitialized");
    EXPECT_TRUE(image(ram()) == unpooled);
    ram().store32(EffectTaskPool::kAddressWord, kPool);
  }
}

TEST_F(EffectTaskTest, DeleteCallsTheCleanupBeforeFreeing) {
  // Slot 2 has no cleanup routine and slot 7 has one: a zero cleanup word means that the slot is
  // freed without a call. Both carry a stop request to show that the delete clears that word too.
  activate(2, 2);
  activate(7, 2);
  ram().store32(task(2) + T::kStopRequest, 1);
  ram().store32(task(7) + T::kStopRequest, 1);
  ram().store32(task(7) + T::kCleanupRoutine, kCleanup);
  run(0x179D48, task(2));
  EXPECT_EQ(ram().load32(task(2) + T::kActive), 0u);
  EXPECT_EQ(ram().load32(task(2) + T::kStopRequest), 0u);
  EXPECT_TRUE(read_trace(ram()).empty());

  run(0x179D48, task(7));
  EXPECT_EQ(read_trace(ram()), (std::vector<std::uint32_t>{task(7), 1}));
  EXPECT_EQ(ram().load32(task(7) + T::kActive), 0u);
  EXPECT_EQ(ram().load32(task(7) + T::kStopRequest), 0u);

  // A task no longer active is left alone.
  const std::vector<std::uint8_t> before = image(ram());
  run(0x179D48, task(7));
  EXPECT_TRUE(image(ram()) == before);
}

// The delete resumes at its cleanup call's return and finishes the walk there; it refuses any
// other point.
TEST_F(EffectTaskTest, DeleteResumesOnlyAtItsCleanupReturn) {
  activate(7, 2);
  activate(9, 2);
  ram().store32(task(9) + T::kCleanupRoutine, kCleanup);
  HandRun run(machine_);
  // As left by the walk's call of the cleanup of slot 9: s0 the task, s1 the slot, s2 its index.
  run.context.set_w(kSp, run.context.w(kSp) - 32);
  run.context.set_w(kS0, task(9));
  run.context.set_w(kS1, task(9));
  run.context.set_w(kS2, 9);
  guest_store32(run.memory, run.context.w(kSp) + 24, 0x140000);  // the saved return address
  // Resumes past the call at 0x179D98 and its delay slot. The cleanup counts as done, so the trace
  // stays empty, and the walk frees slot 9 while slot 7 keeps its active word.
  run.run_translation(0x179D48, 0x179D98 + 8);
  EXPECT_EQ(ram().load32(task(9) + T::kActive), 0u);
  EXPECT_EQ(ram().load32(task(7) + T::kActive), 1u);
  EXPECT_TRUE(read_trace(ram()).empty());
  EXPECT_EQ(run.context.pc, 0x140000u);

  // Three near misses: the instruction after the entry, the call itself, and the instruction after
  // the one valid return, 0x179DA0.
  for (const std::uint32_t pc : {0x179D4Cu, 0x179D98u, 0x179DA4u}) {
    EXPECT_EQ(message_of([&] { run.run_translation(0x179D48, pc); }),
              "Translated routine 179D48 cannot resume at " + guest_address_text(pc));
  }
}

// Hide-all goes by the mode word: the tasks of modes 1 and 2 are hidden and those of mode 4 are
// passed over. Show-all makes no such exception. Both leave a free slot alone, which slot 12
// checks by keeping first its 0 and then its 1.
TEST_F(EffectTaskTest, HideAllSparesTheWidgetsAndShowAllShowsEveryTask) {
  activate(0, 2);
  activate(20, 1);
  activate(33, 4);
  activate(36, 4);
  ram().store32(task(12) + T::kMode, 2);  // free slot
  run(0x17A028);
  for (const auto& [slot, hidden] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {0, 1}, {20, 1}, {33, 0}, {36, 0}, {12, 0}}) {
    EXPECT_EQ(ram().load32(task(slot) + T::kHidden), hidden) << "slot " << slot;
  }
  // Hide-all passed over slot 33, so its word is set by hand; otherwise the 0 expected after
  // show-all would prove nothing.
  ram().store32(task(33) + T::kHidden, 1);
  ram().store32(task(12) + T::kHidden, 1);
  run(0x17A090);
  for (const auto& [slot, hidden] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {0, 0}, {20, 0}, {33, 0}, {36, 0}, {12, 1}}) {
    EXPECT_EQ(ram().load32(task(slot) + T::kHidden), hidden) << "slot " << slot;
  }
}

TEST_F(EffectTaskTest, WalksRefuseAPoolWordOfZero) {
  activate(0, 2);
  ram().store32(EffectTaskPool::kAddressWord, 0);
  const std::vector<std::uint8_t> before = image(ram());
  for (const auto& [routine, message] : std::vector<std::pair<std::uint32_t, std::string>>{
           {0x179C80, "179C80 task pool is uninitialized"},
           {0x179D48, "179D48 task pool is uninitialized"},
           {0x17A028, "17A028 task pool is uninitialized"},
           {0x17A090, "17A090 task pool is uninitialized"}}) {
    EXPECT_EQ(message_of([&] { run(routine, 0); }), message);
    EXPECT_TRUE(image(ram()) == before);
  }
}

// The level is clamped as a signed number to 0 through 9 and kept in the payload's fourth word: 12
// becomes 9, 0xFFFFFFFD is -3 and becomes 0, and 5 stays. The first word is the answer of the
// system word routine. The notice keeps its argument in the first word instead.
TEST_F(EffectTaskTest, WidgetAndNoticeTakeTheirCellsOfTheHeap) {
  struct Case {
    const char* name;
    std::uint32_t routine;
    std::uint32_t argument;
    std::uint32_t slot;
    std::vector<std::uint32_t> payload;  // the payload's words
    std::uint32_t draw, cleanup, update;
  };
  const std::vector<Case> cases = {
      {"level 12", 0x1897B8, 12, 34, {kSystemWordValue, 0, 0, 9}, 0x189898, 0x189DD0, 0},
      {"level -3", 0x1897B8, 0xFFFFFFFD, 33, {kSystemWordValue, 0, 0, 0}, 0x189898, 0x189DD0, 0},
      {"level 5", 0x1897B8, 5, 35, {kSystemWordValue, 0, 0, 5}, 0x189898, 0x189DD0, 0},
      {"notice 1", 0x189DE8, 1, 36, {1}, 0x189E80, 0x18A048, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ram().store32(kNextSlot, c.slot);
    const std::uint32_t payload = kHeap + 0x3400 + 16 * (c.slot - 33);
    // Plants a leftover update routine, which the allocator wipes when it clears the slot.
    ram().store32(task(c.slot) + T::kUpdateRoutine, 0x1234);
    EXPECT_EQ(run(c.routine, c.argument), task(c.slot));
    EXPECT_EQ(ram().load32(task(c.slot) + T::kPayload), payload);
    for (std::uint32_t i = 0; i < c.payload.size(); ++i) {
      EXPECT_EQ(ram().load32(payload + 4 * i), c.payload[i]) << "word " << i;
    }
    EXPECT_EQ(ram().load32(task(c.slot) + T::kDrawRoutine), c.draw);
    EXPECT_EQ(ram().load32(task(c.slot) + T::kCleanupRoutine), c.cleanup);
    EXPECT_EQ(ram().load32(task(c.slot) + T::kUpdateRoutine), c.update);
    EXPECT_EQ(ram().load32(task(c.slot) + T::kPhase), 1u);
  }
  // The level setter clamps as the creation does, so -1 gives 0. Slot 35 has the cell at 0x3400 +
  // 16 * 2 = 0x3420, with the level at +12.
  run(0x189870, task(35), 0xFFFFFFFF);
  EXPECT_EQ(ram().load32(kHeap + 0x3420 + 12), 0u);
  run(0x189870, task(35), 7);
  EXPECT_EQ(ram().load32(kHeap + 0x3420 + 12), 7u);

  // The cells begin with slot 33. Slot 32 would fall at kHeap + 0x33F0, before the first cell, so
  // both creators throw.
  for (const std::uint32_t slot : {32u, 0u}) {
    ram().store32(kNextSlot, slot);
    EXPECT_EQ(message_of([&] { run(0x1897B8, 1); }),
              "Unexpected 1897B8/189DE8 interval widget allocation");
    EXPECT_EQ(message_of([&] { run(0x189DE8, 1); }),
              "Unexpected 1897B8/189DE8 interval widget allocation");
  }
}

// A stopped widget is freed at the next tick's release without its cleanup routine running; the
// menu state reads the notice's variant 1 and refuses 2.
TEST_F(EffectTaskTest, StoppedWidgetsAreReleasedAndTheNoticeIsRead) {
  constexpr std::uint32_t kManager = 0x300100;
  ram().store32(kNextSlot, 34);
  const std::uint32_t widget = static_cast<std::uint32_t>(run(0x1897B8, 4));
  ram().store32(kNextSlot, 36);
  const std::uint32_t notice = static_cast<std::uint32_t>(run(0x189DE8, 1));
  // The request just marks the widget, and the release on the next line frees it. The notice has
  // no request pending and stays active.
  run(0x179C80, widget);
  release_stopped_interval_tasks(ram(), kHeap);
  EXPECT_EQ(ram().load32(widget + T::kActive), 0u);
  EXPECT_EQ(ram().load32(widget + T::kStopRequest), 0u);
  EXPECT_EQ(ram().load32(notice + T::kActive), 1u);
  EXPECT_TRUE(read_trace(ram()).empty());

  constexpr std::uint32_t kNoticeValue = 0x301000;
  ram().store32(kManager + ManagerRecord::kAutoStopNotice, 1);
  ram().store32(kManager + ManagerRecord::kNoticeTask, notice);
  ram().store32(0x20D798 + 16, 1);
  ram().store32(0x20D798 + 16 + 4, kNoticeValue);
  ram().store32(kNoticeValue, 77);
  EXPECT_EQ(read_system_menu_state(ram(), kManager).notice, 77);
  // Slot 36 has the cell at 0x3400 + 16 * 3, and its first word is the variant that the creation
  // wrote there.
  ram().store32(kHeap + 0x3430, 2);
  EXPECT_EQ(message_of([&] { read_system_menu_state(ram(), kManager); }),
            "Invalid original 189E80 notice variant");
}

}  // namespace
}  // namespace hq7

namespace hq7 {
namespace {

TEST(EffectTaskResume, EachRoutineResumesAtItsReturnAddresses) {
  // Hide-all calls the hide for the tasks of modes 2 and 1 but not for mode 4, so it has two
  // returns to resume at, while show-all has three. Those are the numbers that close their cases
  // below.
  const auto pool = [](GuestRam& ram) {
    ram.store32(EffectTaskPool::kAddressWord, kPool);
    for (const auto& [slot, mode] :
         std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}, {5, 4}, {30, 1}}) {
      ram.store32(task(slot) + T::kActive, 1);
      ram.store32(task(slot) + T::kMode, mode);
    }
    ram.store32(task(30) + T::kCleanupRoutine, kCleanup);
  };
  const auto widget = static_cast<std::int32_t>(task(34));
  const auto payload = static_cast<std::int32_t>(kHeap + 0x3410);
  const fixtures::ResumeCase cases[] = {
      {"delete with a cleanup", 0x179D48, {task(30)}, {{kCleanup, {0}}}, {}, pool, 1},
      {"hide all", 0x17A028, {}, {{0x17A198, {0}}}, {}, pool, 2},
      {"show all", 0x17A090, {}, {{0x17A1A8, {0}}}, {}, pool, 3},
      {"input-mode effect off",
       0x186020,
       {task(1)},
       {{0x179C40, {0}}, {0x179C48, {0}}},
       {},
       nullptr,
       2},
      {"input-mode effect on",
       0x186050,
       {task(1)},
       {{0x179C40, {0}}, {0x179C48, {0}}},
       {},
       nullptr,
       2},
      {"interval widget",
       0x1897B8,
       {12},
       {{0x179B58, {widget}},
        {0x179C48, {0}},
        {0x179C60, {0}},
        {0x179C58, {0}},
        {0x17A560, {payload}},
        {0x10B278, {7}}},
       {},
       nullptr,
       6},
      {"auto-stop notice",
       0x189DE8,
       {1},
       {{0x179B58, {widget}},
        {0x179C40, {0}},
        {0x179C48, {0}},
        {0x179C60, {0}},
        {0x179C58, {0}},
        {0x17A560, {payload}}},
       {},
       nullptr,
       6},
  };
  EXPECT_EQ(fixtures::resume_faults(cases,
                                    [](TranslatedFunctionTable& table) {
                                      register_effect_task_routines(table);
                                      register_interval_widget(table);
                                    }),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
