/*
 * Runs small hand-written translations through the kit and checks that they behave like the guest
 * routines they stand for. The fixture registers them at guest addresses and lays out a counted
 * list; tests enter them through the dispatcher or through a HandRun whose registers and stack
 * they prepare themselves. State that must survive a call lives in guest registers and the guest
 * stack, not in C++ locals, because a routine can be re-entered at a resume point. Faults are
 * checked by the addresses in their messages.
 */
#include "guest/translation_kit.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "fixtures/guest_machine.h"
#include "guest/nested_guest_call.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::message_of;

// The example of the kit's header comment, word for word.
constexpr std::uint32_t kGetCountSite = 0x10A014;
constexpr std::uint32_t kLoopHead = 0x10A01C;

std::uint64_t guest_10A000(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The pc selects the entry: the call site + 8 is where the guest call returns, past the jump and
  // its delay slot, and resumes after the call. Other values start from the top.
  switch (ctx.pc) {
    case kGetCountSite + 8:
      goto after_count;
    default:
      break;
  }
  g.reserve_frame(32);
  // The return address and the list pointer go into the frame because the code after the call
  // reads them back from there, also when it is entered directly at after_count.
  g.store32(g.sp() + 16, ctx.w(kRa));
  g.store32(g.sp() + 20, ctx.w(kA0));
  if (!g.call(0x10A100, kGetCountSite)) return 0;
after_count:
  ctx.set_w(kV1, 0);
  ctx.set_w(kT0, g.load32(g.sp() + 20));
  // v0 counts down the elements still to add, and each pass charges the branch budget once. A
  // count of 0 skips the loop and gives the sum 0.
  while (ctx.w(kV0) != 0) {
    ctx.set_w(kV1, ctx.w(kV1) + g.load32(ctx.w(kT0)));
    ctx.set_w(kT0, ctx.w(kT0) + 4);
    ctx.set_w(kV0, ctx.w(kV0) - 1);
    g.loop(kLoopHead);
  }
  ctx.set_w(kV0, ctx.w(kV1));
  ctx.set_w(kRa, g.load32(g.sp() + 16));
  g.release_frame(32);
  return g.ret();
}

// get_count(list): the word before the list.
std::uint64_t guest_10A100(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) - 4));
  return g.ret();
}

std::uint64_t greedy_frame(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // This is 8 bytes more than the 0x4000 bytes of a stack window, so the new stack pointer falls
  // just below the window's base.
  g.reserve_frame(0x4008);
  return g.ret();
}

std::uint64_t breaks(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // There is no return statement, since brk leaves by throwing.
  GuestCode(token, ctx, memory).brk(0x10A234);
}

// Leaves through the table word at a1: the word names no continuation of its own.
std::uint64_t computed_jump(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.tail_jump_indirect(g.load32(ctx.w(kA1)), 0x10A40C);
}

// The list starts one word into its block, leaving room for the count at 0x250000.
constexpr std::uint32_t kList = 0x250004;
constexpr std::uint32_t kJumpTable = 0x250100;

class TranslationKitTest : public testing::Test {
 protected:
  TranslationKitTest() {
    machine_.table.add(0x10A000, guest_10A000);
    machine_.table.add(0x10A100, guest_10A100);
    machine_.table.add(0x10A200, greedy_frame);
    machine_.table.add(0x10A230, breaks);
    machine_.table.add(0x10A400, computed_jump);
    machine_.ram.store32(kList - 4, 3);
    machine_.ram.store32(kList, 5);
    machine_.ram.store32(kList + 4, 7);
    machine_.ram.store32(kList + 8, 11);
  }
  GuestMachine machine_;
};

TEST_F(TranslationKitTest, HeaderExampleRunsAndChargesEachBackwardBranch) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  // The count is 3, so the sum is 5 + 7 + 11 = 23.
  EXPECT_EQ(call_guest_plain(dispatcher, machine_.ram, 0x10A000, kList, 0, nullptr), 23u);

  // 5000 passes exceed the budget of a plain call, and the message names the loop head passed to
  // g.loop.
  machine_.ram.store32(kList - 4, 5000);
  EXPECT_EQ(
      message_of([&] { call_guest_plain(dispatcher, machine_.ram, 0x10A000, kList, 0, nullptr); }),
      "EE branch budget exhausted at 0x10a01c");
}

TEST_F(TranslationKitTest, ResumedExampleReliesOnlyOnGuestState) {
  HandRun run(machine_);
  run.context.set_w(kSp, kScratchpadStackTop - 32);
  // These two words imitate the frame that the skipped first half would have written: the return
  // address at sp + 16 and the list pointer at sp + 20. Starting at the second element with 2 left
  // gives 7 + 11 = 18, at a cost of two branches.
  guest_store32(run.memory, kScratchpadStackTop - 16, kReturnSentinel);
  guest_store32(run.memory, kScratchpadStackTop - 12, kList + 4);
  run.context.set_w(kV0, 2);
  run.run_translation(0x10A000, kGetCountSite + 8);
  EXPECT_EQ(run.context.w(kV0), 18u);
  EXPECT_EQ(run.context.pc, kReturnSentinel);
  EXPECT_EQ(run.context.w(kSp), kScratchpadStackTop);
  EXPECT_EQ(run.memory.branch_budget, kDefaultBranchBudget - 2);
}

TEST_F(TranslationKitTest, FrameBeyondTheStackWindowIsRefused) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  EXPECT_EQ(
      message_of([&] { call_guest_plain(dispatcher, machine_.ram, 0x10A200, 0, 0, nullptr); }),
      "Guest stack pointer 0x6ffffff8 outside its stack window 0x70000000 to 0x70004000");
  // A nested call has its own stack window in guest memory, so the same routine is refused at a
  // different address.
  EXPECT_EQ(
      message_of([&] { NestedGuestCall(dispatcher, machine_.ram, 0x10A200, 0, 0, 0, 0, nullptr); }),
      "Guest stack pointer 0x19ffff8 outside its stack window 0x1a00000 to 0x1a04000");
}

TEST_F(TranslationKitTest, BreakAndUnknownResumePointNameTheirAddresses) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  EXPECT_EQ(
      message_of([&] { call_guest_plain(dispatcher, machine_.ram, 0x10A230, 0, 0, nullptr); }),
      "Original EE BREAK at 0x10a234");
  EXPECT_THROW(raise_unknown_resume_point(0x113148, 0x113200), std::logic_error);
  EXPECT_EQ(message_of([] { raise_unknown_resume_point(0x113148, 0x113200); }),
            "Translated routine 113148 cannot resume at 0x113200");
}

TEST_F(TranslationKitTest, AnIndirectTailJumpHandsTheCallersReturnToItsTarget) {
  HandRun run(machine_);
  machine_.ram.store32(kJumpTable, 0x10A100);
  run.context.set_w(kA0, kList);
  run.context.set_w(kA1, kJumpTable);
  // The jump leaves the return address alone, so guest_10A100 returns straight to 0x10A500 + 8
  // with the list count, 3, in v0.
  EXPECT_EQ(run.call(0x10A400, 0x10A500), 1u);
  EXPECT_EQ(run.context.w(kV0), 3u);
  EXPECT_EQ(run.context.pc, 0x10A508u);

  // Nothing is registered at 0x10A700; the message gives both the missing target and the site of
  // the jump.
  machine_.ram.store32(kJumpTable, 0x10A700);
  EXPECT_EQ(message_of([&] { run.call(0x10A400, 0x10A500); }),
            "Unrecovered chapter/return service 0x10a700 from 0x10a40c");
}

TEST_F(TranslationKitTest, CallWithoutARunTokenIsRefused) {
  GuestMemory memory(machine_.ram);
  GuestContext context;
  context.pc = 0x10A100;
  EXPECT_EQ(message_of([&] { guest_10A000(nullptr, context, memory); }), kMissingDispatcherMessage);
}

// Saves s0 twice, puts 0xA and 0xB into the two slots and closes the frame.
constexpr GuestFrame kTwiceSaved{24, {{kS0, 0}, {kS0, 8}, {kRa, 16}}};
std::uint64_t frame_user(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  kTwiceSaved.open(g);
  // Reading the second slot before it is overwritten shows that the repeated save of s0 was really
  // written.
  ctx.set_w(kV0, static_cast<std::uint32_t>(g.load64(g.sp() + 8)));
  g.store64(g.sp() + 0, 0xA);
  g.store64(g.sp() + 8, 0xB);
  // With ra cleared, the return can only succeed if close reloads it from its slot.
  ctx.set_w(kRa, 0);
  kTwiceSaved.close(g);
  return g.ret();
}

TEST(GuestFrame, SavesInOrderAndRestoresInReverse) {
  GuestMachine machine;
  machine.table.add(0x10A300, frame_user);
  HandRun run(machine);
  run.context.r(kS0) = 0x1234;
  run.call(0x10A300, 0x10A400);
  EXPECT_EQ(run.context.w(kV0), 0x1234u);
  // The first slot is loaded last.
  EXPECT_EQ(run.context.r(kS0), 0xAu);
  EXPECT_EQ(run.context.pc, 0x10A408u);
  EXPECT_EQ(run.context.w(kSp), kScratchpadStackTop);
  // Closing the frame moves only the stack pointer: the saved return address is still in memory at
  // offset 16 of the released 24 bytes.
  EXPECT_EQ(guest_load64(run.memory, kScratchpadStackTop - 8), 0x10A408u);
  EXPECT_EQ(kTwiceSaved.size(), 24u);
}

}  // namespace
}  // namespace hq7
