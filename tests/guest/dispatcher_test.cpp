/*
 * Tests how guest calls are dispatched: to a translated function, to the router, to native
 * services or to a refusal. Small guest functions stand in the table and leave marks in a trace,
 * so a test can tell what ran and in which order. Some tests go through a full guest call, which
 * sets up its own run and undoes its memory writes on failure. Others use a hand-made run, in
 * which they set the registers themselves and look at them afterwards. The later tests cover the
 * singleton allocator, the limits on branches and stack, and the hooks for frames and native
 * services.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/frame_runner.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/nested_guest_call.h"
#include "guest/translation_kit.h"
#include "persist/card_write_error.h"

namespace hq7 {
namespace {

using fixtures::append_trace;
using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::message_of;
using fixtures::read_trace;
using fixtures::RecordingRouter;

constexpr std::uint32_t kOuter = 0x100100;
// The matching return address is the site plus 8, here 0x100118, and that is where outer can be
// resumed.
constexpr std::uint32_t kOuterCallSite = 0x100110;
constexpr std::uint32_t kDouble = 0x100200;
constexpr std::uint32_t kTailer = 0x100300;
constexpr std::uint32_t kTailerJumpSite = 0x100308;
constexpr std::uint32_t kCallsUnknown = 0x100400;
constexpr std::uint32_t kCallsUnknownSite = 0x100410;
// Left out of the function table on purpose, so a call to it has to be handled elsewhere or
// refused.
constexpr std::uint32_t kUnknown = 0x150000;
constexpr std::uint32_t kStrayReturn = 0x100500;
constexpr std::uint32_t kSpinner = 0x100600;
// The address given to the loop check, which reports it when the branch budget runs out.
constexpr std::uint32_t kSpinnerLoopHead = 0x100604;
constexpr std::uint32_t kAllocates = 0x100700;
constexpr std::uint32_t kMovesSp = 0x100800;
constexpr std::uint32_t kMovesSpCallSite = 0x100810;
// Functions that are going to fail write here first, so a 0 afterwards proves that the write was
// undone.
constexpr std::uint32_t kScratchWord = 0x300000;

// outer: marks 1, calls double(5) at kOuterCallSite, marks 2 and returns its result + 1.
std::uint64_t outer(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The pc tells a new call from a resume. At the return address the frame already exists, so the
  // opening is skipped.
  switch (ctx.pc) {
    case kOuterCallSite + 8:
      goto after_double;
    default:
      break;
  }
  g.reserve_frame(16);
  // The call below replaces ra, so it is saved in the guest frame. A resumed run finds it there
  // too.
  g.store32(g.sp(), ctx.w(kRa));
  append_trace(g, 1);
  ctx.set_w(kA0, 5);
  if (!g.call(kDouble, kOuterCallSite)) return 0;
after_double:
  append_trace(g, 2);
  ctx.set_w(kV0, ctx.w(kV0) + 1);
  ctx.set_w(kRa, g.load32(g.sp()));
  g.release_frame(16);
  return g.ret();
}

// Makes no calls, so it needs no frame and ra stays as the caller set it.
std::uint64_t double_a0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  append_trace(g, 3);
  ctx.set_w(kV0, ctx.w(kA0) * 2);
  return g.ret();
}

// Reserves no frame, because double returns directly to the caller of this function with its
// result of 42.
std::uint64_t tailer(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kA0, 21);
  return g.tail_jump(kDouble, kTailerJumpSite);
}

std::uint64_t calls_unknown(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.reserve_frame(16);
  g.store32(g.sp(), ctx.w(kRa));
  // The arguments differ in width and value: a0 has its top bit set and a1 uses all 64 bits, so a
  // shortened or swapped argument would show in the router's record. v0 is left alone after the
  // call, which makes the callee's result this function's own.
  ctx.set_w(kA0, 0x80000001);
  ctx.r(kA1) = 0x1122334455667788;
  ctx.r(kA2) = 2;
  ctx.r(kA3) = 3;
  if (!g.call(kUnknown, kCallsUnknownSite)) return 0;
  ctx.set_w(kRa, g.load32(g.sp()));
  g.release_frame(16);
  return g.ret();
}

// Returns four bytes past its return address.
std::uint64_t stray_return(CallerToken, GuestContext& ctx, GuestMemory&) {
  // Sets the pc directly and bypasses the kit's own return, so the dispatcher is the one that has
  // to notice the wrong address.
  ctx.pc = ctx.w(kRa) + 4;
  return 0;
}

std::uint64_t spinner(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(kScratchWord, 0xDEAD);
  // The loop has no exit of its own. It ends when the loop check raises an error on an empty
  // budget.
  for (;;) g.loop(kSpinnerLoopHead);
}

// Calls the game allocator from the first word-singleton site with the size in a0.
std::uint64_t allocates(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.reserve_frame(16);
  g.store32(g.sp(), ctx.w(kRa));
  // The dispatcher picks out this pair of target and call site; a0 is passed on just as the caller
  // gave it.
  if (!g.call(0x10FAD0, 0x11E6E0)) return 0;
  ctx.set_w(kRa, g.load32(g.sp()));
  g.release_frame(16);
  return g.ret();
}

// Moves sp below its window without the kit, then calls.
std::uint64_t moves_sp(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(kScratchWord, 0xBEEF);
  // The window is 0x4000 bytes, so from its top at 0x1A04000 this lands on 0x19FFFF0, 16 bytes
  // below its bottom. Nothing complains until the next call checks sp.
  ctx.set_w(kSp, ctx.w(kSp) - 0x4010);
  if (!g.call(kDouble, kMovesSpCallSite)) return 0;
  return g.ret();
}

class GuestCallDispatcherTest : public testing::Test {
 protected:
  GuestCallDispatcherTest() {
    machine_.table.add(kOuter, outer);
    machine_.table.add(kDouble, double_a0);
    machine_.table.add(kTailer, tailer);
    machine_.table.add(kCallsUnknown, calls_unknown);
    machine_.table.add(kStrayReturn, stray_return);
    machine_.table.add(kSpinner, spinner);
    machine_.table.add(kAllocates, allocates);
    machine_.table.add(kMovesSp, moves_sp);
    // The recording router is attached for every test, so a test can also prove that it was not
    // asked.
    machine_.parts.router = &router_;
  }

  GuestMachine machine_;
  RecordingRouter router_;
};

TEST_F(GuestCallDispatcherTest, TranslationsCallEachOtherThroughTheDispatcher) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  // Double turns 5 into 10 and outer adds 1. The marks show double running between the two halves
  // of outer.
  EXPECT_EQ(call_guest_plain(dispatcher, machine_.ram, kOuter, 0, 0, nullptr), 11u);
  EXPECT_EQ(read_trace(machine_.ram), (std::vector<std::uint32_t>{1, 3, 2}));
}

TEST_F(GuestCallDispatcherTest, ResumeAtTheReturnAddressContinuesAfterTheCall) {
  HandRun run(machine_);
  // These lines build by hand the state that outer leaves behind at its call: sp one frame below
  // the top, the return address saved at sp and the callee's result in v0.
  run.context.set_w(kSp, kScratchpadStackTop - 16);
  guest_store32(run.memory, kScratchpadStackTop - 16, kReturnSentinel);
  run.context.set_w(kV0, 7);
  run.run_translation(kOuter, kOuterCallSite + 8);
  // Marks 1 and 3 are absent, so neither the opening of outer nor the call to double was run
  // again.
  EXPECT_EQ(read_trace(machine_.ram), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(run.context.w(kV0), 8u);
  EXPECT_EQ(run.context.pc, kReturnSentinel);
  EXPECT_EQ(run.context.w(kSp), kScratchpadStackTop);
}

TEST_F(GuestCallDispatcherTest, TailJumpReturnsToTheJumpersCaller) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  EXPECT_EQ(call_guest_plain(dispatcher, machine_.ram, kTailer, 0, 0, nullptr), 42u);

  HandRun run(machine_);
  // An address unrelated to the jump site shows that a tail jump leaves ra alone and that double
  // returns to it.
  run.context.set_w(kRa, 0x12345678);
  run.context.set_w(kA0, 4);
  // A tail jump answers 0 in its low byte even when the target has finished, so the jumping
  // function returns to its host caller and does not go on.
  EXPECT_EQ(run.call(kDouble, 0x100000, kTailJump) & 0xFF, 0u);
  EXPECT_EQ(run.context.pc, 0x12345678u);
  EXPECT_EQ(run.context.w(kV0), 8u);
}

TEST_F(GuestCallDispatcherTest, EntryAndReturnChecksRefuseBrokenConventions) {
  {
    HandRun run(machine_);
    // Each block uses its own run, so a state broken on purpose does not reach the next check.
    run.context.delay_slot = 1;
    EXPECT_EQ(message_of([&] { run.call(kDouble, 0x100000); }), kDelaySlotReturnMessage);
  }
  {
    HandRun run(machine_);
    // The return address is right here and only the pc is wrong: it points past the entry of the
    // target.
    run.context.pc = kDouble + 4;
    run.context.set_w(kRa, 0x100008);
    EXPECT_EQ(message_of([&] {
                run.dispatcher.call(run.memory, run.run.token(), run.context, kDouble, 0x100000,
                                    0x100008, 0);
              }),
              kDelaySlotReturnMessage);
  }
  {
    HandRun run(machine_);
    // Now the pc is right, but ra is 0x100010 while the call states 0x100008 as its return
    // address.
    run.context.set_w(kRa, 0x100010);
    run.context.pc = kDouble;
    EXPECT_EQ(message_of([&] {
                run.dispatcher.call(run.memory, run.run.token(), run.context, kDouble, 0x100000,
                                    0x100008, 0);
              }),
              kCallLinkMismatchMessage);
  }
  {
    HandRun run(machine_);
    EXPECT_EQ(message_of([&] { run.call(kStrayReturn, 0x100000); }), kIncorrectReturnMessage);
  }
  // No mark was left, so double did not start in any of the refused calls.
  EXPECT_TRUE(read_trace(machine_.ram).empty());
}

TEST_F(GuestCallDispatcherTest, UntranslatedTargetIsRefusedOutsideANestedRun) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  EXPECT_EQ(
      message_of([&] { call_guest_plain(dispatcher, machine_.ram, kCallsUnknown, 0, 0, nullptr); }),
      "Unrecovered chapter/return service 0x150000 from 0x100410");
  // A plain call does not fall back to the router, although one is attached.
  EXPECT_TRUE(router_.calls.empty());
}

TEST_F(GuestCallDispatcherTest, UntranslatedTargetGoesToTheRouterInANestedRun) {
  // The answer fills all 64 bits, which shows that the upper half reaches the caller as well.
  router_.handler = [](const GuestCallDispatcher&, GuestRam&, const RecordingRouter::Call&) {
    return std::uint64_t{0xFFFFFFFF12345678};
  };
  SourceServices services;
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  EXPECT_EQ(NestedGuestCall(dispatcher, machine_.ram, kCallsUnknown, 0, 0, 0, 0, &services),
            0xFFFFFFFF12345678u);
  ASSERT_EQ(router_.calls.size(), 1u);
  const RecordingRouter::Call& call = router_.calls[0];
  EXPECT_EQ(call.target, kUnknown);
  EXPECT_EQ(call.a0, 0x80000001u);
  EXPECT_EQ(call.a1, 0x1122334455667788u);
  EXPECT_EQ(call.a2, 2u);
  EXPECT_EQ(call.a3, 3u);
  // The services pointer given to the nested call must be the very one the router receives.
  EXPECT_EQ(call.services, &services);
}

TEST_F(GuestCallDispatcherTest, RouterFailureKeepsItsType) {
  struct Case {
    std::exception_ptr raised;
    std::type_index expected_type;
    std::string expected_message;
  };
  const std::system_error system_failure(std::make_error_code(std::errc::permission_denied),
                                         "Card write");
  // Only the plain runtime error gets the call site and target added to its message. The others
  // must come through with both type and text unchanged, so that callers can still tell them
  // apart.
  const std::vector<Case> cases = {
      {std::make_exception_ptr(std::runtime_error("Unrecovered source function 0x00150000")),
       typeid(std::runtime_error),
       "Unrecovered source function 0x00150000 (VM call 0x100410 -> 0x150000)"},
      {std::make_exception_ptr(system_failure), typeid(std::system_error), system_failure.what()},
      {std::make_exception_ptr(CardWriteError(system_failure)), typeid(CardWriteError),
       system_failure.what()},
      {std::make_exception_ptr(std::out_of_range("Guest RAM read")), typeid(std::out_of_range),
       "Guest RAM read"},
      {std::make_exception_ptr(std::logic_error("Guest transaction already completed")),
       typeid(std::logic_error), "Guest transaction already completed"},
  };
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  for (const Case& c : cases) {
    router_.handler = [&c](const GuestCallDispatcher&, GuestRam&,
                           const RecordingRouter::Call&) -> std::uint64_t {
      std::rethrow_exception(c.raised);
    };
    try {
      NestedGuestCall(dispatcher, machine_.ram, kCallsUnknown, 0, 0, 0, 0, nullptr);
      ADD_FAILURE() << "nothing raised for " << c.expected_message;
    } catch (const std::exception& error) {
      // typeid on the reference gives the type of the object actually thrown. Catching by type
      // would also accept a derived class and miss a change between related types.
      EXPECT_EQ(std::type_index(typeid(error)), c.expected_type) << c.expected_message;
      EXPECT_EQ(error.what(), c.expected_message);
    }
  }
}

TEST_F(GuestCallDispatcherTest, SingletonSitesAllocateFromTheSingletonArea) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  // The counter goes from 0 to 16 and the answer is 0x1A80000 plus the new count, so the first
  // object is at 0x1A80010.
  EXPECT_EQ(NestedGuestCall(dispatcher, machine_.ram, kAllocates, 4, 0, 0, 0, nullptr) & 0xFFFFFFFF,
            0x1A80010u);
  EXPECT_EQ(machine_.ram.load32(kSingletonCounter), 16u);

  // The 4,096th object is the last; the 4,097th allocation is refused.
  machine_.ram.store32(kSingletonCounter, 0xFFF0);
  EXPECT_EQ(NestedGuestCall(dispatcher, machine_.ram, kAllocates, 4, 0, 0, 0, nullptr) & 0xFFFFFFFF,
            0x1A90000u);
  EXPECT_EQ(message_of([&] {
              NestedGuestCall(dispatcher, machine_.ram, kAllocates, 4, 0, 0, 0, nullptr);
            }),
            kSingletonExhaustedMessage);
  // The refused allocation did not move the counter.
  EXPECT_EQ(machine_.ram.load32(kSingletonCounter), 0x10000u);
  EXPECT_TRUE(router_.calls.empty());

  // Another size at a singleton site is the router's.
  NestedGuestCall(dispatcher, machine_.ram, kAllocates, 8, 0, 0, 0, nullptr);
  ASSERT_EQ(router_.calls.size(), 1u);
  EXPECT_EQ(router_.calls[0].target, 0x10FAD0u);
}

TEST_F(GuestCallDispatcherTest, BranchBudgetExhaustionRaisesAndRollsBack) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  EXPECT_EQ(
      message_of([&] { call_guest_plain(dispatcher, machine_.ram, kSpinner, 0, 0, nullptr); }),
      "EE branch budget exhausted at 0x100604");
  // The spinner wrote 0xDEAD before its loop, so a 0 here shows that the failed call took its
  // writes back.
  EXPECT_EQ(machine_.ram.load32(kScratchWord), 0u);
  EXPECT_FALSE(machine_.ram.in_transaction());
}

TEST_F(GuestCallDispatcherTest, StackPointerOutsideItsNestingWindowIsRefused) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  EXPECT_EQ(
      message_of([&] { NestedGuestCall(dispatcher, machine_.ram, kMovesSp, 0, 0, 0, 0, nullptr); }),
      "Guest stack pointer 0x19ffff0 outside its stack window 0x1a00000 to 0x1a04000");
  // The write made before sp was moved is undone as well, and double, the function being called,
  // left no mark.
  EXPECT_EQ(machine_.ram.load32(kScratchWord), 0u);
  EXPECT_TRUE(read_trace(machine_.ram).empty());
}

// Records each step with the number of trace marks at that moment, which places the step before or
// after a run of double.
class FakeFrameRunner final : public FrameRunner {
 public:
  using FrameRunner::FrameRunner;
  void feed_input(GuestRam& ram, SourceServices&) override {
    events.push_back("feed after " + std::to_string(read_trace(ram).size()));
  }
  void draw_step(GuestRam& ram, std::uint32_t manager, SourceServices&) override {
    events.push_back("draw " + std::to_string(manager) + " after " +
                     std::to_string(read_trace(ram).size()));
  }
  std::vector<std::string> events;
};

TEST_F(GuestCallDispatcherTest, FrameRunnerStepsAtTheMainLoopSites) {
  GameFrame frame;
  frame.waiting = true;
  FakeFrameRunner runner(frame);
  SourceServices services;
  services.frame_runner = &runner;
  // The frame runner is handed the manager's address from this word; 0x300100 appears as 3145984
  // in the recorded event.
  machine_.ram.store32(kManagerAddressWord, 0x300100);

  HandRun run(machine_);
  run.memory.services = &services;
  // With 1 in a0, double answers 2 for the first three sites. The next three get 0, so the sites
  // see both zero and non-zero results.
  run.context.set_w(kA0, 1);
  run.call(kDouble, 0x113184);
  run.call(kDouble, 0x11320C);
  run.call(kDouble, 0x1131A4);
  run.context.set_w(kA0, 0);
  run.call(kDouble, 0x1131D8);
  run.call(kDouble, 0x113250);
  run.call(kDouble, 0x1131FC);
  // Both steps saw exactly one mark, so they fell between the first run of double and the second.
  // Six calls produce just these two events.
  EXPECT_EQ(runner.events, (std::vector<std::string>{"feed after 1", "draw 3145984 after 1"}));
  EXPECT_TRUE(frame.input_consumed);
  EXPECT_FALSE(frame.waiting);
  EXPECT_EQ(frame.inner_steps, 2);

  // The step count is now at its limit, and the next pass through this site raises an error. The
  // trace stays at six marks, so the error comes before double runs.
  frame.inner_steps = 0x10000;
  EXPECT_EQ(message_of([&] { run.call(kDouble, 0x113250); }), kInnerStepBudgetMessage);
  EXPECT_EQ(read_trace(machine_.ram).size(), 6u);
}

// Records the order in which the dispatcher asks the native hooks. An answer of true from
// serve_early, before_translation or serve_in_place means that the call has been handled.
class FakeNativeServices final : public NativeCallServices {
 public:
  bool serve_early(DispatchedCall& call) override {
    events.push_back("early " + std::to_string(call.target));
    return call.target == kEarly;
  }
  bool before_translation(DispatchedCall& call, TranslatedFunction) override {
    events.push_back("before " + std::to_string(call.target));
    // Set on the call itself and read again in after_translation, which shows that both hooks work
    // on the same call record.
    call.armed = 7;
    return call.target == kReplaced;
  }
  void after_translation(DispatchedCall& call) override {
    events.push_back("after " + std::to_string(call.target) + " armed " +
                     std::to_string(call.armed));
  }
  bool serve_in_place(DispatchedCall& call) override {
    events.push_back("in place " + std::to_string(call.target));
    // A value that double would not produce here, so the result can be traced to this hook.
    call.context.set_w(kV0, 99);
    return true;
  }

  static constexpr std::uint32_t kEarly = 0x10;
  static constexpr std::uint32_t kReplaced = kDouble;
  std::vector<std::string> events;
};

TEST_F(GuestCallDispatcherTest, NativeServicesTakeTheirTurns) {
  FakeNativeServices native;
  machine_.parts.native_services = &native;
  // The early target has a translation too, so an empty trace proves that the hook was asked first
  // and the translation skipped.
  machine_.table.add(FakeNativeServices::kEarly, double_a0);
  {
    HandRun run(machine_);
    EXPECT_EQ(run.call(FakeNativeServices::kEarly, 0x100000), 1u);
    // A call served natively must leave the pc at the return address, just as a translated
    // function would.
    EXPECT_EQ(run.context.pc, 0x100008u);
    EXPECT_EQ(run.call(kDouble, 0x100000), 1u);
    EXPECT_EQ(run.call(kUnknown, 0x100020), 1u);
    EXPECT_EQ(run.context.pc, 0x100028u);
    EXPECT_EQ(run.context.w(kV0), 99u);
  }
  EXPECT_TRUE(read_trace(machine_.ram).empty());
  // The numbers are the targets in decimal: 16 is 0x10, 1049088 is 0x100200 and 1376256 is
  // 0x150000. The early target stops after its first hook, the replaced one has no after event,
  // and the in-place hook is asked only for the target without a translation.
  EXPECT_EQ(native.events, (std::vector<std::string>{"early 16", "early 1049088", "before 1049088",
                                                     "early 1376256", "in place 1376256"}));

  native.events.clear();
  HandRun run(machine_);
  run.call(kOuter, 0x100000);
  // Outer, 1048832 or 0x100100, is not replaced and runs its translation. Its after event comes
  // last because the nested call to double is over by then, and it still holds the 7 set on its
  // own call.
  EXPECT_EQ(native.events.back(), "after 1048832 armed 7");
}

}  // namespace
}  // namespace hq7
