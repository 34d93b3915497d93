/*
 * Exercises guest threads that stop in the middle of a call chain and go on later. Small guest
 * functions leave marks in a trace, so the order in which their parts ran can be compared. When a
 * wait is not granted, every function in the chain returns 0 to its host caller, while the guest
 * stack, the registers and the return stack keep what is needed to go on. Resuming enters the
 * innermost function at its return address, then its callers in turn. The last test calls the
 * thread's kernel services directly, without a chain.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/card_thread_run.h"
#include "guest/guest_transaction.h"
#include "guest/translation_kit.h"

namespace hq7 {
namespace {

using fixtures::append_trace;
using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::message_of;
using fixtures::read_trace;

constexpr std::uint32_t kThreadB = 0x103640;
// A guest call returns to its site plus 8, past the call and its delay slot, so 0x103650 is
// resumed at 0x103658. The functions below compare the pc with that sum.
constexpr std::uint32_t kThreadBCallSite = 0x103650;
constexpr std::uint32_t kThreadA = 0x103CA0;
constexpr std::uint32_t kThreadACallSite = 0x103CC0;
constexpr std::uint32_t kWaiter = 0x103800;
constexpr std::uint32_t kWaiterWaitSite = 0x103810;
constexpr std::uint32_t kJumper = 0x103900;
constexpr std::uint32_t kJumperJumpSite = 0x103910;
constexpr std::uint32_t kJumpTarget = 0x103A00;
constexpr std::uint32_t kJumpTargetWaitSite = 0x103A10;
// Has no entry in the function table; the dispatcher serves it through the scripted semaphores.
constexpr std::uint32_t kSemaphoreWait = 0x1536A8;
// The word at +4 holds the owner and the word at +8 is cleared on release.
constexpr std::uint32_t kMutexRecord = 0x204BC0;
constexpr GuestStackWindow kThreadStack = {0x1358000, 0x135C000};

// A thread entry: marks, calls its worker, marks again.
std::uint64_t thread_entry(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Both threads share this body, so the run's card_thread must be set before the start, or the
  // wrong worker and call site are picked.
  const bool thread_b = memory.card_thread == kThreadB;
  const std::uint32_t call_site = thread_b ? kThreadBCallSite : kThreadACallSite;
  // On a resume the frame is still reserved and the return address still saved in it. Running the
  // opening again would take a second frame and leave a second 0xE1 mark.
  if (ctx.pc == call_site + 8) goto after_worker;
  g.reserve_frame(16);
  // The return address is kept in guest memory because the call replaces ra, and a host local
  // would be lost when this function returns 0 on a suspension.
  g.store32(g.sp(), ctx.w(kRa));
  append_trace(g, 0xE1);
  // A 0 means the thread was suspended below. The function must leave at once, with its frame and
  // registers as they are, for the resume to find.
  if (!g.call(thread_b ? kWaiter : kJumper, call_site)) return 0;
after_worker:
  append_trace(g, 0xE2);
  ctx.set_w(kRa, g.load32(g.sp()));
  g.release_frame(16);
  return g.ret();
}

// Marks, waits on the card mutex, marks again. mark is 0xA0 or 0xB0.
std::uint64_t wait_between_marks(GuestCode& g, std::uint32_t mark, std::uint32_t wait_site) {
  GuestContext& ctx = g.context();
  if (ctx.pc == wait_site + 8) goto after_wait;
  g.reserve_frame(16);
  g.store32(g.sp(), ctx.w(kRa));
  // Gives 0xA1 and 0xA2 for the waiter, 0xB1 and 0xB2 for the jump target, so a trace shows which
  // one ran and on which side of the wait it was.
  append_trace(g, mark + 1);
  ctx.set_w(kA0, kMutexRecord);
  if (!g.call(kSemaphoreWait, wait_site)) return 0;
after_wait:
  append_trace(g, mark + 2);
  ctx.set_w(kRa, g.load32(g.sp()));
  g.release_frame(16);
  return g.ret();
}

std::uint64_t waiter(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return wait_between_marks(g, 0xA0, kWaiterWaitSite);
}

std::uint64_t jump_target(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return wait_between_marks(g, 0xB0, kJumpTargetWaitSite);
}

// Marks, then leaves through a tail jump: the target returns to this function's caller.
std::uint64_t jumper(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  append_trace(g, 0xC1);
  // There is no resume branch here, since nothing in this function runs after the jump.
  return g.tail_jump(kJumpTarget, kJumperJumpSite);
}

// Answers semaphore requests from a script and records them. Once the script is empty, or if none
// was set, each request is granted.
class ScriptedSemaphores final : public CardThreadSemaphores {
 public:
  bool take(GuestMemory&, std::uint32_t semaphore) override {
    taken.push_back(semaphore);
    const bool answer = answers.empty() || answers.front();
    if (!answers.empty()) answers.pop_front();
    return answer;
  }
  std::deque<bool> answers;
  std::vector<std::uint32_t> taken;
};

class CardThreadTest : public testing::Test {
 protected:
  CardThreadTest() {
    machine_.table.add(kThreadB, thread_entry);
    machine_.table.add(kThreadA, thread_entry);
    machine_.table.add(kWaiter, waiter);
    machine_.table.add(kJumper, jumper);
    machine_.table.add(kJumpTarget, jump_target);
    machine_.parts.card_semaphores = &semaphores_;
  }

  // Replaces any earlier run with a new one on the thread's own stack. The thread and its branch
  // budget are set here, before a test starts it; the machine and its RAM stay the same.
  HandRun& thread_run(std::uint32_t thread) {
    run_.emplace(machine_, kThreadStack);
    run_->memory.card_thread = thread;
    run_->memory.branch_budget = kCardThreadBranchBudget;
    return *run_;
  }

  GuestMachine machine_;
  ScriptedSemaphores semaphores_;
  // Made on demand by thread_run. It is declared after the machine it refers to and is therefore
  // destroyed before it.
  std::optional<HandRun> run_;
  GuestTransaction transaction_{machine_.ram};
};

TEST_F(CardThreadTest, SemaphoreWaitSuspendsAndResumesTheWholeChain) {
  // The refusal causes the suspension. The second answer is not used up: a resume that asked again
  // would show as a second entry in the taken list.
  semaphores_.answers = {false, true};
  HandRun& run = thread_run(kThreadB);
  EXPECT_FALSE(start_card_thread(run.run, run.context, run.memory));
  EXPECT_EQ(run.memory.suspend_status, kSuspendSemaphore);
  // The outermost function comes first. The semaphore service is not listed, as there is nothing
  // in it to go back into.
  EXPECT_EQ(run.memory.return_stack, (std::vector<std::uint32_t>{kThreadB, kWaiter}));
  EXPECT_EQ(run.context.pc, kWaiterWaitSite + 8);
  EXPECT_EQ(read_trace(machine_.ram), (std::vector<std::uint32_t>{0xE1, 0xA1}));

  EXPECT_TRUE(resume_card_thread(run.run, run.context, run.memory));
  EXPECT_EQ(read_trace(machine_.ram), (std::vector<std::uint32_t>{0xE1, 0xA1, 0xA2, 0xE2}));
  EXPECT_TRUE(run.memory.return_stack.empty());
  EXPECT_EQ(run.memory.suspend_status, 0u);
  // The sentinel shows that the thread entry itself returned, and sp at the top of the window
  // shows that both 16-byte frames were released once.
  EXPECT_EQ(run.context.pc, kReturnSentinel);
  EXPECT_EQ(run.context.w(kSp), kThreadStack.top);
  // The resumed thread goes on after the wait; it does not wait again.
  EXPECT_EQ(semaphores_.taken, std::vector<std::uint32_t>{kMutexRecord});
}

TEST_F(CardThreadTest, TailJumpTakesTheCallersPlaceInTheReturnStack) {
  semaphores_.answers = {false, true};
  HandRun& run = thread_run(kThreadA);
  EXPECT_FALSE(start_card_thread(run.run, run.context, run.memory));
  // The jumper is missing here because the jump target returns straight to the thread entry.
  EXPECT_EQ(run.memory.return_stack, (std::vector<std::uint32_t>{kThreadA, kJumpTarget}));
  EXPECT_EQ(run.context.pc, kJumpTargetWaitSite + 8);

  EXPECT_TRUE(resume_card_thread(run.run, run.context, run.memory));
  EXPECT_EQ(read_trace(machine_.ram), (std::vector<std::uint32_t>{0xE1, 0xC1, 0xB1, 0xB2, 0xE2}));
  EXPECT_TRUE(run.memory.return_stack.empty());
  EXPECT_EQ(run.context.pc, kReturnSentinel);
}

// No answers are scripted, so the wait is granted and the whole chain runs in the one start call.
TEST_F(CardThreadTest, TailJumpWithoutSuspensionLeavesTheReturnStackBalanced) {
  HandRun& run = thread_run(kThreadA);
  EXPECT_TRUE(start_card_thread(run.run, run.context, run.memory));
  EXPECT_TRUE(run.memory.return_stack.empty());
  EXPECT_EQ(read_trace(machine_.ram), (std::vector<std::uint32_t>{0xE1, 0xC1, 0xB1, 0xB2, 0xE2}));
  EXPECT_EQ(message_of([&] { resume_card_thread(run.run, run.context, run.memory); }),
            "Card thread 0x103ca0 is not suspended");
}

TEST_F(CardThreadTest, KernelServicesSleepWaitAndRelease) {
  HandRun& run = thread_run(kThreadB);
  // Sleep with the wake word set: it is consumed and the thread goes on.
  machine_.ram.store32(kCardWakeWordB, 1);
  // A leftover 7 in v0 makes the 0 written by the service visible.
  run.context.set_w(kV0, 7);
  // The call answers 1 when the thread goes on and 0 when it is suspended.
  EXPECT_EQ(run.call(0x1B52A0, 0x103664), 1u);
  EXPECT_EQ(machine_.ram.load32(kCardWakeWordB), 0u);
  EXPECT_EQ(run.context.w(kV0), 0u);
  EXPECT_EQ(run.memory.suspend_status, 0u);
  // Sleep with the wake word clear, and the one-frame wait, suspend at the return address.
  EXPECT_EQ(run.call(0x1B52A0, 0x103664), 0u);
  EXPECT_EQ(run.memory.suspend_status, kSuspendSleep);
  EXPECT_EQ(run.context.pc, 0x10366Cu);
  // The services are called directly here, with no resume to clear the status, so it is reset by
  // hand for the next check.
  run.memory.suspend_status = 0;
  EXPECT_EQ(run.call(0x14F0F0, 0x103700), 0u);
  EXPECT_EQ(run.memory.suspend_status, kSuspendWaitFrame);
  EXPECT_EQ(run.context.pc, 0x103708u);
  run.memory.suspend_status = 0;
  // Sleep from another site is no kernel service of the thread.
  EXPECT_EQ(message_of([&] { run.call(0x1B52A0, 0x103700); }),
            "Unrecovered chapter/return service 0x1b52a0 from 0x103700");
  // The mutex is released only by its owner (2 for this thread).
  machine_.ram.store32(kMutexRecord + 4, 2);
  machine_.ram.store32(kMutexRecord + 8, 19);
  run.context.set_w(kA0, kMutexRecord);
  // A release writes 0xFFFFFFFF as the owner and clears the word at +8, whatever it held.
  EXPECT_EQ(run.call(0x153A70, 0x103720), 1u);
  EXPECT_EQ(machine_.ram.load32(kMutexRecord + 4), 0xFFFFFFFFu);
  EXPECT_EQ(machine_.ram.load32(kMutexRecord + 8), 0u);
  machine_.ram.store32(kMutexRecord + 4, 3);
  EXPECT_EQ(message_of([&] { run.call(0x153A70, 0x103720); }), kUnownedMutexReleaseMessage);
  // A record at another address gets the same refusal as a wrong owner.
  run.context.set_w(kA0, 0x204C00);
  EXPECT_EQ(message_of([&] { run.call(0x153A70, 0x103720); }), kUnownedMutexReleaseMessage);
  EXPECT_TRUE(run.memory.return_stack.empty());
}

}  // namespace
}  // namespace hq7
