/*
 * Tests the translated frame task pass together with its release and lookup routines, on task
 * records and lists laid out in guest memory. A FrameTaskBuilder writes the records, the pass is
 * entered through the dispatcher, and the registered callback leaves a log of calls that is
 * compared with the expected order. The states left in the records are compared as well. Other
 * tests enter a routine by hand through HandRun, which lets them set registers and pick the
 * address to resume at.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/frame_task_builder.h"
#include "fixtures/guest_machine.h"
#include "guest/frame_task_record.h"
#include "guest/guest_access.h"
#include "guest/native_services.h"
#include "guest/nested_guest_call.h"
#include "translated/text/text_module.h"

namespace hq7 {
namespace {

using fixtures::FrameTaskBuilder;
using fixtures::FrameTaskCall;
using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::message_of;
using Task = FrameTaskRecord;

// Guest addresses of routine entries, except kLinkLoopHead, which lies 0x18 bytes inside the
// routine at kLinkAt and serves as a resume point.
constexpr std::uint32_t kPass = 0x16FC00;
constexpr std::uint32_t kLinkAt = 0x16FBC0;
constexpr std::uint32_t kLinkLoopHead = 0x16FBD8;
constexpr std::uint32_t kRecordOfSlot = 0x16FBA8;
constexpr std::uint32_t kRunning = Task::kRunning;
constexpr std::uint32_t kStarted = Task::kStarted;
constexpr std::uint32_t kEnded = Task::kEnded;
constexpr std::uint32_t kReleased = Task::kReleased;
// A state the pass neither runs, starts nor releases, so it must come out unchanged.
constexpr std::uint32_t kOther = 7;

// The call expected in the log: the slot, and the guest address of the argument field inside that
// slot's own record.
FrameTaskCall call_of(std::uint32_t slot) { return {slot, Task::address(slot) + Task::kArgument}; }

// The member order matters. tasks_ is built from machine_.ram and so must follow machine_, while
// services_ comes first so that it outlives the machine holding a pointer to it.
class FrameTasksTest : public testing::Test {
 protected:
  FrameTasksTest() {
    machine_.parts.native_services = &services_;
    register_frame_tasks(machine_.table);
    FrameTaskBuilder::register_callback(machine_.table);
  }

  void pass() { NestedGuestCall(machine_.dispatcher(), machine_.ram, kPass, 0, 0, 0, 0, nullptr); }

  DispatcherNativeServices services_;
  GuestMachine machine_;
  FrameTaskBuilder tasks_{machine_.ram};
};

struct PassCase {
  std::string name;
  std::function<void(FrameTaskBuilder&)> build;
  std::vector<FrameTaskCall> calls;
  // The states of slots 0 to 7 after the pass.
  std::vector<std::uint32_t> states;
};

TEST_F(FrameTasksTest, PassRunsTheListsInOrderAndSettlesStatesAfterEachList) {
  const std::vector<PassCase> cases = {
      {"only the range of each list runs, in list order",
       [](FrameTaskBuilder& t) {
         for (std::uint32_t slot = 0; slot < 6; ++slot) t.task(slot, kRunning);
         // The two numbers are the first position and the end, which is exclusive: 1 to 3 of {3,
         // 1, 4, 0} gives slots 1 and 4. List 2 is empty, so slot 2 keeps running without being
         // called.
         t.list(0, {3, 1, 4, 0}, 1, 3).list(1, {5}, 0, 1).list(2, {2}, 0, 0);
       },
       {call_of(1), call_of(4), call_of(5)},
       {kRunning, kRunning, kRunning, kRunning, kRunning, kRunning, kReleased, kReleased}},
      {"empty lists run nothing but still start and release",
       [](FrameTaskBuilder& t) {
         // Slot 3 is in no list and is still released, so settling covers the table and not just
         // the listed tasks.
         t.task(0, kStarted).task(1, kEnded).task(2, kOther).task(3, kEnded);
         t.list(0, {0, 1}, 2, 2);
       },
       {},
       {kRunning, kReleased, kOther, kReleased, kReleased, kReleased, kReleased, kReleased}},
      {"a task answering 0 is ended and then released",
       [](FrameTaskBuilder& t) {
         // The third argument is the callback's answer. Any nonzero value, here 5, keeps the task
         // running.
         t.task(0, kRunning, 0).task(1, kRunning, 5);
         t.list(0, {0, 1}, 0, 2);
       },
       {call_of(0), call_of(1)},
       {kReleased, kRunning, kReleased, kReleased, kReleased, kReleased, kReleased, kReleased}},
      {"the run-always flag runs a task in any state; other states are left alone",
       [](FrameTaskBuilder& t) {
         // Slot 2 becomes running without a call, since a started task has to be settled first.
         // Slot 3 is called because of its flag, yet its released state stays.
         t.task(0, kOther, 1, Task::kRunAlways).task(1, kOther).task(2, kStarted, 1, 0x1);
         t.task(3, kReleased, 1, Task::kRunAlways | 0x1);
         t.list(0, {0, 1, 2, 3}, 0, 4);
       },
       {call_of(0), call_of(3)},
       {kOther, kOther, kRunning, kReleased, kReleased, kReleased, kReleased, kReleased}},
      {"a task started by a callback runs in a later list only",
       [](FrameTaskBuilder& t) {
         // Slot 1 comes right after slot 0 in list 0 but is only started by then, so it is
         // skipped. Settling after list 0 makes it running in time for list 1.
         t.task(0, kRunning).task(1, kReleased).starts(0, 1);
         t.list(0, {0, 1}, 0, 2).list(1, {1}, 0, 1);
       },
       {call_of(0), call_of(1)},
       {kRunning, kRunning, kReleased, kReleased, kReleased, kReleased, kReleased, kReleased}},
      {"chained tasks run after a nonzero answer whatever their states",
       [](FrameTaskBuilder& t) {
         // The last argument is the chained slot. Slot 5 answers 0, yet 6 still runs and 5 keeps
         // its state, so only the answer of the listed task counts.
         t.task(0, kRunning, 1, 0, 5).task(5, kOther, 0, 0, 6).task(6, kEnded, 0);
         // Slot 1 answers 0, so its chained slot 7 is not called, although it is running.
         t.task(1, kRunning, 0, 0, 7).task(7, kRunning);
         t.list(0, {0, 1}, 0, 2);
       },
       {call_of(0), call_of(5), call_of(6), call_of(1)},
       {kRunning, kReleased, kReleased, kReleased, kReleased, kOther, kReleased, kRunning}},
  };
  for (const PassCase& row : cases) {
    SCOPED_TRACE(row.name);
    // Rows share one machine, and their expectations need an empty call log and released slots
    // wherever the row builds nothing.
    FrameTaskBuilder tasks(machine_.ram);
    row.build(tasks);
    pass();
    EXPECT_EQ(tasks.calls(), row.calls);
    for (std::uint32_t slot = 0; slot < row.states.size(); ++slot) {
      EXPECT_EQ(tasks.state(slot), row.states[slot]) << "slot " << slot;
    }
  }
}

TEST_F(FrameTasksTest, EndedTaskIsReleasedWithinTheListAndTheNextListMissesIt) {
  tasks_.task(2, kRunning, 0);
  tasks_.list(0, {2}, 0, 1).list(1, {2}, 0, 1);
  pass();
  EXPECT_EQ(tasks_.calls(), std::vector<FrameTaskCall>{call_of(2)});
  EXPECT_EQ(tasks_.state(2), kReleased);
}

TEST_F(FrameTasksTest, ListEndIsReadAgainAfterEveryTask) {
  for (std::uint32_t slot = 0; slot < 4; ++slot) tasks_.task(slot, kRunning);
  // The end starts at 1. Slot 0 raises it to 3, which lets slots 1 and 2 run; slot 2 lowers it to
  // 1, already behind the position, and the walk must stop before slot 3.
  tasks_.moves_end(0, 0, 3).moves_end(2, 0, 1);
  tasks_.list(0, {0, 1, 2, 3}, 0, 1);
  pass();
  EXPECT_EQ(tasks_.calls(), (std::vector<FrameTaskCall>{call_of(0), call_of(1), call_of(2)}));
}

TEST_F(FrameTasksTest, EveryBackwardStepChargesTheBudget) {
  // A list whose task links back to itself and whose range never ends.
  tasks_.task(0, kRunning).list(0, {0}, 0, 0x7FFFFFFF);
  // The self-link keeps the walk on task 0 while the position counts towards 0x7FFFFFFF, so the
  // budget is what stops it. The address in the message tells this loop from the chain loop below.
  machine_.ram.store32(Task::address(0) + Task::kNext, Task::address(0));
  EXPECT_EQ(message_of([&] { pass(); }), "EE branch budget exhausted at 0x16fc68");

  // A task chained to itself.
  FrameTaskBuilder chained(machine_.ram);
  chained.task(0, kRunning, 1, 0, 0).list(0, {0}, 0, 1);
  EXPECT_EQ(message_of([&] { pass(); }), "EE branch budget exhausted at 0x16fcd0");
}

TEST_F(FrameTasksTest, ReleaseRefusesASlotOutsideTheTableBeforeAnyStore) {
  for (const std::uint32_t slot : {16u, 0xFFFFFFFFu}) {
    tasks_.task(0, kEnded);
    HandRun run(machine_);
    // The routine takes the address of a word holding the slot, not the slot itself, so the word
    // is placed just below the stack pointer.
    const std::uint32_t slot_word = run.context.w(kSp) - 16;
    guest_store32(run.memory, slot_word, slot);
    run.context.set_w(kA0, slot_word);
    EXPECT_EQ(message_of([&] { run.call(Task::kRelease, 0x16FD48); }),
              "Frame task slot outside 0..15");
    EXPECT_EQ(tasks_.state(0), kEnded);
  }
  // 15 is the last slot accepted. The value put in v0 beforehand shows that a release leaves that
  // register as it was.
  HandRun run(machine_);
  const std::uint32_t slot_word = run.context.w(kSp) - 16;
  guest_store32(run.memory, slot_word, 15);
  machine_.ram.store32(Task::address(15) + Task::kState, kEnded);
  run.context.set_w(kA0, slot_word);
  run.context.set_w(kV0, 0x1234);
  run.call(Task::kRelease, 0x16FD48);
  EXPECT_EQ(tasks_.state(15), kReleased);
  EXPECT_EQ(run.context.w(kV0), 0x1234u);
}

TEST_F(FrameTasksTest, LookupsFindRecordsAndLinks) {
  // The link after n steps is the word that leads to entry n: the list head for 0 or a negative
  // count, the next field of slot 4 for 1, and that of slot 9 for 2.
  tasks_.list(1, {4, 9, 2}, 0, 3);
  const std::uint32_t head = FrameTaskList::address(1);
  struct Row {
    std::int32_t count;
    std::uint32_t link;
  };
  for (const Row& row : {Row{-3, head}, Row{0, head}, Row{1, Task::address(4) + Task::kNext},
                         Row{2, Task::address(9) + Task::kNext}}) {
    EXPECT_EQ(NestedGuestCall(machine_.dispatcher(), machine_.ram, kLinkAt, 1,
                              static_cast<std::uint32_t>(row.count), 0, 0, nullptr),
              row.link)
        << row.count;
  }
  // Resumes inside the loop with v0 as the current link and a1 as the steps left. Three steps from
  // the head pass slots 4 and 9 and end at the next field of slot 2.
  HandRun run(machine_);
  run.context.set_w(kV0, head);
  run.context.set_w(kA1, 3);
  run.run_translation(kLinkAt, kLinkLoopHead);
  EXPECT_EQ(run.context.w(kV0), Task::address(2) + Task::kNext);

  const std::uint32_t slot_word = run.context.w(kSp) - 8;
  guest_store32(run.memory, slot_word, 11);
  run.context.set_w(kA0, slot_word);
  run.run_translation(kRecordOfSlot, kRecordOfSlot);
  EXPECT_EQ(run.context.w(kV0), Task::address(11));
}

// An address inside a routine is accepted only if it is a known resume point; one instruction past
// the entry is not.
TEST_F(FrameTasksTest, PassRefusesAnAddressThatIsNoResumePoint) {
  HandRun run(machine_);
  EXPECT_EQ(message_of([&] { run.run_translation(kPass, kPass + 4); }),
            "Translated routine 16FC00 cannot resume at 0x16fc04");
  EXPECT_EQ(message_of([&] { run.run_translation(kLinkAt, kLinkAt + 4); }),
            "Translated routine 16FBC0 cannot resume at 0x16fbc4");
}

TEST_F(FrameTasksTest, EndedTaskWithoutAReleaseServerFailsTheStep) {
  // Takes away what the fixture's constructor installed. Task 0 is in no list, so the failure
  // comes from settling the ended task, whose release is called at 0x1702a0.
  machine_.parts.native_services = nullptr;
  tasks_.task(0, kEnded);
  EXPECT_EQ(message_of([&] { pass(); }), "No source call router for 0x1702a0");
}

}  // namespace
}  // namespace hq7
