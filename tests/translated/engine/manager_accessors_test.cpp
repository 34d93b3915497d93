/*
 * Drives the manager's small translated routines one at a time through a nested guest call and
 * checks the answer, the guest words they change and the calls they make. Callees are replaced by
 * one shared function that appends its entry and four arguments to a trace in guest memory and
 * answers from a table there, so a test sets the answers first, runs, then reads the trace. A
 * derived fixture adds an owner object with a method table for the input entries, which are also
 * resumed by hand in mid-routine from registers and a stack frame.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/nested_guest_call.h"
#include "guest/translation_kit.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::append_trace;
using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::kTraceBase;
using fixtures::message_of;
using fixtures::read_trace;
using Trace = std::vector<std::uint32_t>;

constexpr std::uint32_t kManager = 0x300100;
// A stand-in answers the word at kAnswers + (its entry mod 0x1000).
constexpr std::uint32_t kAnswers = 0x220000;

// Traces its entry and a0..a3 and answers its word of kAnswers.
std::uint64_t stand_in(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // One function serves every stood-in address, so it learns from pc which one was called.
  const std::uint32_t entry = ctx.pc;
  append_trace(g, entry);
  for (int reg = kA0; reg <= kA3; ++reg) append_trace(g, ctx.w(reg));
  ctx.set_w(kV0, g.load32(kAnswers + (entry & 0xFFF)));
  return g.ret();
}

// 0x1133C0: the manager's input word a1 (its word +640 + 4 x a1).
std::uint64_t input_word(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // With a0 = 0x300100 and a1 = 2 this loads the word at manager +648.
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + 640 + 4 * ctx.w(kA1)));
  return g.ret();
}

class ManagerAccessorsTest : public ::testing::Test {
 protected:
  ManagerAccessorsTest() { register_manager(machine_.table); }

  GuestRam& ram() { return machine_.ram; }
  void stand_in_at(std::uint32_t entry, std::uint32_t answer = 0) {
    machine_.table.add(entry, stand_in);
    ram().store32(kAnswers + (entry & 0xFFF), answer);
  }
  // Clears the trace's first word before the call, so read_trace afterwards shows the calls of
  // this run alone. Answers set by stand_in_at stay in place between runs.
  std::uint64_t run(std::uint32_t entry, std::uint32_t a0, std::uint64_t a1 = 0,
                    std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
    ram().store32(kTraceBase, 0);
    return NestedGuestCall(machine_.dispatcher(), ram(), entry, a0, a1, a2, a3, nullptr);
  }

  GuestMachine machine_;
};

TEST_F(ManagerAccessorsTest, FieldGettersReturnTheirWord) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0x113460, 60}, {0x113488, 20}, {0x1134C0, 32}, {0x1126D8, 676}};
  for (const auto& [entry, offset] : cases) {
    SCOPED_TRACE(entry);
    // The top bit is set to show the sign extension of a 32-bit load into a 64-bit register:
    // offset 60 stores 0x8000003C and the getter answers 0xFFFFFFFF8000003C. The offset in the low
    // bits tells which field was read.
    ram().store32(kManager + offset, 0x80000000 | offset);
    EXPECT_EQ(run(entry, kManager), 0xFFFFFFFF80000000 | offset);
    ram().store32(kManager + offset, 0);
    EXPECT_EQ(run(entry, kManager), 0u);
  }
}

TEST_F(ManagerAccessorsTest, WrappersContinueInTheirTargetWithTheMember) {
  struct Case {
    std::uint32_t entry;
    std::uint32_t target;
    Trace arguments;
  };
  // Distinct member values make a load from the wrong offset visible in the traced a0.
  ram().store32(kManager + 16, 0x1616);
  ram().store32(kManager + 24, 0x2424);
  ram().store32(kManager + 88, 0x8888);
  ram().store32(kManager + 672, 0x6767);
  const Case cases[] = {
      {0x113290, 0x119920, {0x2424, 7, 8, 9}},
      {0x1132C0, 0x1193C0, {0x1616, 7, 8, 9}},
      {0x113430, 0x17D3B8, {0x8888, 7, 8, 9}},
      {0x113448, 0x17D380, {0x8888, 7, 8, 9}},
      {0x1133D0, 0x116470, {0x6767, kManager + 660, 8, 9}},
      {0x113410, 0x116470, {0x6767, 0, 8, 9}},
  };
  stand_in_at(0x119920, 0x51);
  stand_in_at(0x1193C0, 0x52);
  stand_in_at(0x17D3B8, 0x53);
  stand_in_at(0x17D380, 0x54);
  stand_in_at(0x116470, 0x56);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // The answer must be the target's own. For 0x113290 the call (manager, 7, 8, 9) arrives at
    // 0x119920 as (0x2424, 7, 8, 9) and 0x51 comes back. The last two entries share a target and
    // replace a1 as well, one with the address manager +660, the other with 0.
    EXPECT_EQ(run(c.entry, kManager, 7, 8, 9), ram().load32(kAnswers + (c.target & 0xFFF)));
    Trace expected = {c.target};
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(read_trace(ram()), expected);
  }
}

TEST_F(ManagerAccessorsTest, LabelJumpClearsShownTextBlocksAndStepsTheRecord) {
  constexpr std::uint32_t kScriptData = 0x400000;
  constexpr std::uint32_t kStepRecord = 0x300C00;
  constexpr std::uint32_t kName = 0x210000;
  ram().store32(kManager + 56, kScriptData);
  ram().store32(kManager + 4, kStepRecord);
  // The answers 3 and 42 are arbitrary but distinct, so they can be followed: 3 goes into the
  // second call as a1, and both reach the last call as a1 and a2.
  stand_in_at(0x10F9B0, 3);
  stand_in_at(0x10FA88, 42);
  stand_in_at(0x16CBE0, 1);  // text block 1 shown
  stand_in_at(0x16CB28, 0);  // text block 0 not shown
  stand_in_at(0x16CC78, 1);  // text block 2 shown
  stand_in_at(0x16CBC8);
  // Added although no call is expected: should the routine clear the block that is not shown, the
  // call would appear in the trace.
  stand_in_at(0x16CB10);
  stand_in_at(0x16CC38);
  stand_in_at(0x116EA8, 0x99);
  EXPECT_EQ(run(0x1125C8, kManager, kName), 0x99u);
  const Trace trace = read_trace(ram());
  const Trace expected_calls = {0x10F9B0, 0x10FA88, 0x16CBE0, 0x16CBC8,
                                0x16CB28, 0x16CC78, 0x16CC38, 0x116EA8};
  // A call takes five trace words, its entry and a0 to a3, so eight calls give 40. The size is
  // asserted because the indexing below would otherwise run past the end.
  ASSERT_EQ(trace.size(), 5 * expected_calls.size());
  for (std::size_t i = 0; i < expected_calls.size(); ++i)
    EXPECT_EQ(trace[5 * i], expected_calls[i]);
  EXPECT_EQ(Trace(trace.begin() + 1, trace.begin() + 3), (Trace{kScriptData, kName}));
  // Word 5 is the second call's entry, so words 6 to 8 are its a0 to a2.
  EXPECT_EQ(Trace(trace.begin() + 6, trace.begin() + 9), (Trace{kScriptData, 3, kName}));
  EXPECT_EQ(Trace(trace.end() - 4, trace.end()), (Trace{kStepRecord, 3, 42, 0}));
}

TEST_F(ManagerAccessorsTest, TaskHoldTwinsSaveOnceAndRestore) {
  constexpr std::uint32_t kHold = kManager + 720;
  constexpr std::uint32_t kTask = 0x300E00;
  constexpr std::uint32_t kHoldUpdate = 0x1136F8;
  constexpr std::uint32_t kHoldDraw = 0x113778;
  constexpr std::uint32_t kReleaseUpdate = 0x113738;
  constexpr std::uint32_t kReleaseDraw = 0x1137B8;
  // The hold record's words +8 to +20, then the task's words +20 and +24. A hold sets its flag,
  // saves the task's word and zeroes it; a release puts the word back and clears flag and saved
  // copy.
  struct State {
    std::uint32_t update_held, draw_held, saved_update, saved_draw, update, draw;
    bool operator==(const State&) const = default;
  };
  struct Case {
    const char* what;
    std::uint32_t active;
    std::uint32_t task;
    std::vector<std::uint32_t> calls;
    State expected;
  };
  const State untouched = {0, 0, 0, 0, 0x1A0000, 0x1B0000};
  // Holding twice must not save twice: the second save would copy the zero left by the first, and
  // the release would restore 0 instead of 0x1A0000. A release likewise has to look at its own
  // flag, or releasing draw after holding update would write the empty saved word over 0x1B0000.
  const Case cases[] = {
      {"hold update", 1, kTask, {kHoldUpdate}, {1, 0, 0x1A0000, 0, 0, 0x1B0000}},
      {"hold draw", 1, kTask, {kHoldDraw}, {0, 1, 0, 0x1B0000, 0x1A0000, 0}},
      {"hold twice, release", 1, kTask, {kHoldUpdate, kHoldUpdate, kReleaseUpdate}, untouched},
      {"hold both, release both",
       1,
       kTask,
       {kHoldUpdate, kHoldDraw, kReleaseDraw, kReleaseUpdate},
       untouched},
      {"release draw after hold update",
       1,
       kTask,
       {kHoldUpdate, kReleaseDraw},
       {1, 0, 0x1A0000, 0, 0, 0x1B0000}},
      {"release without hold", 1, kTask, {kReleaseUpdate, kReleaseDraw}, untouched},
      {"inactive", 0, kTask, {kHoldUpdate, kHoldDraw}, untouched},
      {"no task", 1, 0, {kHoldUpdate, kHoldDraw}, untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one guest memory, so the record's six words and both task words are put back
    // before each.
    for (std::uint32_t offset = 0; offset < 24; offset += 4) ram().store32(kHold + offset, 0);
    ram().store32(kHold + 0, c.active);
    ram().store32(kHold + 4, c.task);
    ram().store32(kTask + 20, 0x1A0000);
    ram().store32(kTask + 24, 0x1B0000);
    for (std::uint32_t entry : c.calls) run(entry, kHold);
    const State state = {ram().load32(kHold + 8),  ram().load32(kHold + 12),
                         ram().load32(kHold + 16), ram().load32(kHold + 20),
                         ram().load32(kTask + 20), ram().load32(kTask + 24)};
    EXPECT_TRUE(state == c.expected);
    EXPECT_EQ(ram().load32(kHold + 0), c.active);
  }
}

// The input owner (manager +64), its method table and its input method (table word +12).
constexpr std::uint32_t kOwner = 0x300F00;
constexpr std::uint32_t kOwnerTable = 0x300F40;
constexpr std::uint32_t kInputMethod = 0x11B000;

// Sets up the path an input entry takes: it fetches an input word by index through 0x1133C0, loads
// the owner from the manager, the table from the owner's first word and the method from table word
// +12.
class InputDispatchTest : public ManagerAccessorsTest {
 protected:
  InputDispatchTest() {
    machine_.table.add(0x1133C0, input_word);
    stand_in_at(kInputMethod, 0x77);
    ram().store32(kManager + 64, kOwner);
    ram().store32(kOwner, kOwnerTable);
    ram().store32(kOwnerTable + 12, kInputMethod);
    // The index shows in the value: entry 0x112D40 asks for word 3 and must pass on 0xA003.
    for (std::uint32_t k = 0; k < 5; ++k) ram().store32(kManager + 640 + 4 * k, 0xA000 + k);
  }
};

TEST_F(InputDispatchTest, EachEntryHandsItsInputWordToTheOwnersInputMethod) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0x112D80, 0}, {0x113328, 2}, {0x112D40, 3}, {0x113368, 4}};
  for (const auto& [entry, k] : cases) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(run(entry, kManager, 7, 8, 9), 0x77u);
    // The caller's a0 and a1 are replaced by the owner and the input word, while 8 and 9 pass
    // through in a2 and a3.
    EXPECT_EQ(read_trace(ram()), (Trace{kInputMethod, kOwner, 0xA000 + k, 8, 9}));
  }
}

// Every one of the 16 instructions is a resume point: a run stopped anywhere goes on from the
// guest registers and its frame on the guest stack alone.
TEST_F(InputDispatchTest, ResumesAtEveryInstructionFromGuestStateAlone) {
  constexpr std::uint32_t kEntry = 0x113328;
  struct Case {
    const char* what;
    std::uint32_t pc;
    Trace trace;
  };
  const Case cases[] = {
      {"after the input word", kEntry + 0x18, {kInputMethod, kOwner, 0xA002, 8, 9}},
      {"before the method table load", kEntry + 0x20, {kInputMethod, kOwner, 0xA002, 8, 9}},
      {"in the delay slot of the method call", kEntry + 0x2C, {}},
      {"after the method call", kEntry + 0x30, {}},
      {"in the return's delay slot", kEntry + 0x3C, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ram().store32(kTraceBase, 0);
    // The local name hides the fixture's run(), which is why the trace is cleared by hand above.
    HandRun run(machine_);
    // The frame as the entry left it: s0 and ra of its caller saved, s0 = the manager.
    run.context.set_w(kSp, kScratchpadStackTop - 16);
    // The 16-byte frame holds s0 at sp and ra at sp + 8. Both differ from the live registers, so
    // the checks below can tell a reload from a leftover.
    guest_store64(run.memory, kScratchpadStackTop - 16, 0x5050);
    guest_store64(run.memory, kScratchpadStackTop - 8, kReturnSentinel);
    run.context.set_w(kS0, kManager);
    run.context.set_w(kRa, 0x1234);
    // Registers as they stand at each point: v0 the input word, then v1 the owner and v0 its
    // method table.
    run.context.set_w(kV0, c.pc < kEntry + 0x20 ? 0xA002 : kOwnerTable);
    run.context.set_w(kV1, kOwner);
    run.context.set_w(kA1, 0xA002);
    run.context.set_w(kA2, 8);
    run.context.set_w(kA3, 9);
    run.run_translation(kEntry, c.pc);
    EXPECT_EQ(read_trace(ram()), c.trace);
    // Up to +0x38 the return address is still reloaded from the frame and leads to the sentinel.
    // At +0x3C that reload is already behind, so the live ra of 0x1234 is where the routine goes.
    EXPECT_EQ(run.context.pc, c.pc == kEntry + 0x3C ? 0x1234u : kReturnSentinel);
    EXPECT_EQ(run.context.w(kSp), kScratchpadStackTop);
    // The return's delay slot pops the frame but comes after the reload of s0, so s0 is not
    // checked there.
    if (c.pc < kEntry + 0x3C) {
      EXPECT_EQ(run.context.w(kS0), 0x5050u);
    }
    // Resuming in the delay slot sets a0 to the owner and goes on behind the call, so the method
    // is not run and the trace stays empty.
    if (c.pc == kEntry + 0x2C) {
      EXPECT_EQ(run.context.w(kA0), kOwner);
    }
  }
}

TEST_F(InputDispatchTest, RefusesToResumeOutsideItsInstructions) {
  // A misaligned address, the first address behind the 16 instructions (0x112D80 + 0x40) and the
  // one just before the entry.
  for (const std::uint32_t pc : {0x112D82u, 0x112DC0u, 0x112D7Cu}) {
    SCOPED_TRACE(pc);
    HandRun run(machine_);
    EXPECT_THROW(run.run_translation(0x112D80, pc), std::logic_error);
  }
  HandRun run(machine_);
  EXPECT_EQ(message_of([&] { run.run_translation(0x112D80, 0x112DC0); }),
            "Translated routine 112D80 cannot resume at 0x112dc0");
}

}  // namespace
}  // namespace hq7
