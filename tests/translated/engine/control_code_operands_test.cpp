#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/script_text_builder.h"
#include "fixtures/synthetic_manager.h"
#include "fixtures/text_script_machine.h"
#include "fixtures/text_stand_ins.h"
#include "guest/effect_task_hold.h"
#include "guest/guest_hex.h"
#include "guest/manager_record.h"
#include "guest/nested_guest_call.h"
#include "script/label_history_entry.h"
#include "script/script_data_record.h"

namespace hq7 {
namespace {

using fixtures::HandRun;
using fixtures::message_of;
using fixtures::ModeCommandCall;
using fixtures::read_guest_text;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using fixtures::ScriptTextBuilder;
using fixtures::StandInCall;
using fixtures::SyntheticManager;
using fixtures::TextScriptMachine;
using fixtures::TextStandIns;
using fixtures::write_guest_text;
using M = ManagerRecord;
using Machine = TextScriptMachine;
using S = ScriptDataRecord;

constexpr std::uint32_t kManager = Machine::kManager;
constexpr std::uint32_t kLabelEvaluation = 0x112068;
constexpr std::uint32_t kLabelName = 0x200400;
// Stands on both sides of the operands, so they begin at offset 1 and are followed by a byte that
// must not be passed over.
constexpr std::uint8_t kSentinel = 0x99;

class ControlCodeTest : public testing::Test {
 protected:
  GuestRam& ram() { return machine_.ram; }
  // Fits routines that run through to their return. A test that suspends one midway needs HandRun,
  // which keeps the context for resuming.
  std::uint64_t run(std::uint32_t entry, std::uint32_t a0, std::uint64_t a1 = 0,
                    std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
    return NestedGuestCall(machine_.tick_machine.dispatcher, ram(), entry, a0, a1, a2, a3, nullptr);
  }
  std::uint32_t script_word(std::uint32_t offset) {
    return ram().load32(machine_.script_data() + offset);
  }
  void set_script_word(std::uint32_t offset, std::uint32_t value) {
    ram().store32(machine_.script_data() + offset, value);
  }

  TextScriptMachine machine_;
};

// Codes 2 and 6 carry text that is passed up to and including its end byte, 0x03 for code 2 and
// 0x07 for code 6. In {0x82, 0x03, 0x03} the first 0x03 is the second half of a two-byte
// character, so the text ends only at the third byte. Code 2 is also the one here that returns 1.
TEST_F(ControlCodeTest, TheOperandReaderPassesOverEachCodesOperands) {
  struct Case {
    std::uint8_t code;
    std::vector<std::uint8_t> operands;
    std::uint32_t passed;
    std::uint64_t result;
  };
  // A length byte of 0 announces a long field, whose next two bytes hold the length, high byte
  // first. Here 0x01, 0x00 gives 256, and with the 3 leading bytes 259 are passed.
  std::vector<std::uint8_t> long_field = {0x00, 0x01, 0x00};
  long_field.resize(259, 0x03);
  // The codes sit at the edges of the ranges: 63 has no operands, 64 to 75 have one byte, 76 to 79
  // two and 80 to 103 four. From 104 on a length byte leads the field, so 0x05 passes 1 + 5 = 6
  // bytes.
  const std::vector<Case> cases = {
      {0, {}, 0, 0},
      {1, {}, 0, 0},
      {63, {}, 0, 0},
      {64, {0x03}, 1, 0},
      {75, {0x07}, 1, 0},
      {76, {0x03, 0x03}, 2, 0},
      {79, {1, 2}, 2, 0},
      {80, {1, 2, 3, 4}, 4, 0},
      {103, {1, 2, 3, 4}, 4, 0},
      {104, {0x05, 1, 2, 3, 4, 5}, 6, 0},
      {104, long_field, 259, 0},
      {255, {0x01, 0x03}, 2, 0},
      {2, {0x21, 0x82, 0xA0, 0x03}, 4, 1},
      {2, {0x82, 0x03, 0x03}, 3, 1},
      {6, {0x02, 0x82, 0xA0, 0x03, 0x07}, 5, 0},
      {6, {0x82, 0x07, 0x07}, 3, 0},
  };
  for (const Case& c : cases) {
    ScriptTextBuilder text;
    text.raw({kSentinel}).mark("operands");
    for (const std::uint8_t byte : c.operands) text.raw({byte});
    text.raw({kSentinel});
    machine_.load_text(text);
    // The reader and its forwarder, which takes the code in a1.
    for (const bool forwarded : {false, true}) {
      SCOPED_TRACE(std::to_string(c.code) + (forwarded ? " through 0x111870" : ""));
      // The direct call moves the offset past the operands, so it has to be put back before the
      // forwarded one.
      machine_.read_at(text.offset("operands"));
      // The direct entry takes the code in a2; the 0x1234 in a1 is filler that must not affect the
      // result.
      const std::uint64_t result =
          forwarded ? run(0x111870, kManager, c.code) : run(0x111738, kManager, 0x1234, c.code);
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(machine_.read_offset(), text.offset("operands") + c.passed);
    }
  }
}

TEST_F(ControlCodeTest, TheStringPeeksReadTheStringOfACommandsField) {
  struct Case {
    const char* what;
    std::string text;
    bool long_field;
    std::uint64_t anonymous;
  };
  // The underscore at the start is what makes a name anonymous. The last text has 301 characters,
  // too many for a one-byte length, which forces the long field.
  const std::vector<Case> cases = {
      {"an anonymous name", "_next", false, 1},
      {"a named label", "next", false, 0},
      {"an anonymous name in a long field", "_" + std::string(300, 'x'), true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine_.load_text(ScriptTextBuilder().string_command(106, c.text, 0x44));
    // Both start at the field, past the command's code.
    machine_.read_at(1);
    // This peek must leave the offset alone, because the next call starts from the same place.
    EXPECT_EQ(run(0x1115B8, kManager), c.anonymous);
    EXPECT_EQ(machine_.read_offset(), 1u);
    // Past the field's length, its lead byte and the string's first byte.
    EXPECT_EQ(run(0x1116F8, kManager), static_cast<std::uint8_t>(c.text[0]));
    // One byte for the code, the length in 1 or 3 bytes, then the lead byte and the first
    // character: 1 + 1 + 2 = 4 for a short field, 1 + 3 + 2 = 6 for a long one.
    EXPECT_EQ(machine_.read_offset(), 1 + (c.long_field ? 3u : 1u) + 2);
  }
}

// A block 0 whose label "probe" runs the commands of a case, with "start" before it and block 1
// holding "other".
class LabelEvaluationTest : public ControlCodeTest {
 protected:
  void load_probe(const ScriptTextBuilder& commands) {
    ScriptTextBuilder code;
    // Eight filler bytes put the probe at offset 8, apart from "start" at 0, and leave room for a
    // read offset that belongs to neither label's beginning.
    code.raw({0, 0, 0, 0, 0, 0, 0, 0});
    // Has to be taken before the commands are appended, as it is the offset of the probe label.
    const std::uint32_t probe = code.size();
    std::vector<std::uint8_t> bytes = code.bytes();
    bytes.insert(bytes.end(), commands.bytes().begin(), commands.bytes().end());
    machine_.load(ScenarioLinkBuilder()
                      .block(ScrBlockBuilder().label("start", 0).label("probe", probe).code(bytes))
                      .block(ScrBlockBuilder().label("other", 0))
                      .build());
    write_guest_text(ram(), kLabelName, "probe");
    start_label_ = machine_.script.label_id(ram(), 0, "start");
    set_script_word(S::kCurrentLabel, start_label_);
    // Any offset but the probe's would do: an evaluation that failed to restore the position would
    // not end at 3.
    machine_.read_at(3);
    // Nonzero, so that an evaluation which cleared it and did not put it back would show up in
    // script_state.
    set_script_word(S::kProgressEnabled, 1);
    // The handler table has one 4-byte word per code. 0xC0DE2B is a marker that the recorded
    // command call has to carry.
    ram().store32(kManager + M::kControlCodeHandlers + 4 * Machine::kExecutedCodes[0], 0xC0DE2B);
  }
  // What the evaluation must leave as it found it.
  std::vector<std::uint8_t> script_state() {
    // A flat copy of the bytes, so two snapshots compare in one step. Take the first after
    // load_probe, which itself changes several of these fields.
    std::vector<std::uint8_t> state;
    const auto add = [&](std::uint32_t address, std::uint32_t size) {
      for (std::uint32_t i = 0; i < size; ++i) state.push_back(ram().load8(address + i));
    };
    const std::uint32_t sd = machine_.script_data();
    add(sd + S::kCurrentBlock, 12);
    add(sd + S::kProgressEnabled, 4);
    add(sd + S::kSaveDepth, 4);
    // Takes in the entry of every label, so a mark left on the probe shows as well as one on the
    // current label.
    add(machine_.script.history_table, LabelHistoryEntry::kSize * machine_.script.label_count);
    add(kManager + M::kModeObject, 4);
    return state;
  }

  std::uint32_t start_label_ = 0;
};

TEST_F(LabelEvaluationTest, TheLabelsCommandsYieldItsValueAndLeaveTheScriptAsItWas) {
  struct Case {
    const char* what;
    ScriptTextBuilder commands;
    std::uint64_t result;
    std::size_t commands_run;
  };
  // The value is the first byte of command 108's string, 'Y' for "Yes"; codes 11 and 26 or a named
  // string command end the evaluation with 0 before reaching it. In the operand case the bytes 11,
  // 26 and 108 are data: taken as codes, they would give some result other than 'Z'.
  const std::vector<Case> cases = {
      {"the value command", ScriptTextBuilder().string_command(108, "Yes"), 'Y', 0},
      {"a page end", ScriptTextBuilder().code(11).string_command(108, "Yes"), 0, 0},
      {"the other page end", ScriptTextBuilder().code(26).string_command(108, "Yes"), 0, 0},
      {"an anonymous string command goes on",
       ScriptTextBuilder().string_command(106, "_skip").string_command(108, "No"), 'N', 0},
      {"a named string command stops",
       ScriptTextBuilder().string_command(133, "stop").string_command(108, "No"), 0, 0},
      {"operands are passed over",
       ScriptTextBuilder()
           .code(64, {108})
           .code(80, {11, 12, 26, 108})
           .field(120, {11, 108})
           .string_command(108, "Z"),
       'Z', 0},
      {"an executed code runs through the mode object",
       ScriptTextBuilder().code(Machine::kExecutedCodes[0]).string_command(108, "Ok"), 'O', 1},
      {"a disturbing command changes nothing that is kept",
       ScriptTextBuilder()
           .code(Machine::kExecutedCodes[0])
           .code(Machine::kExecutedCodes[0])
           .string_command(108, "Ok"),
       'O', 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load_probe(c.commands);
    // Only the last case runs two commands, so the count doubles as the switch for the
    // disturbance. A new case with two commands would be disturbed too.
    machine_.disturb_in_commands(c.commands_run == 2);
    const std::vector<std::uint8_t> before = script_state();
    // The machine and its call log last through all the cases, so only the growth of the log
    // belongs to this one.
    const std::uint32_t commands_before =
        static_cast<std::uint32_t>(machine_.command_calls().size());
    EXPECT_EQ(run(kLabelEvaluation, kManager, 0, kLabelName), c.result);
    EXPECT_EQ(script_state(), before);
    EXPECT_EQ(script_word(S::kCurrentLabel), start_label_);
    EXPECT_EQ(machine_.read_offset(), 3u);
    EXPECT_EQ(machine_.command_calls().size() - commands_before, c.commands_run);
  }
}

TEST_F(LabelEvaluationTest, ExecutedCodesRunWithTheDefaultModeObjectCurrent) {
  load_probe(ScriptTextBuilder().code(Machine::kExecutedCodes[0]).string_command(108, "Ok"));
  run(kLabelEvaluation, kManager, 0, kLabelName);
  // The probe's code starts 8 bytes into block 0; the command method gets the offset past its
  // code byte.
  EXPECT_EQ(machine_.command_calls(),
            (std::vector<ModeCommandCall>{
                {SyntheticManager::kDefaultModeObject, 0xC0DE2B, 9, Machine::kExecutedCodes[0]}}));
  // The default object is current only while the command runs; the manager's own must be back once
  // the evaluation returns.
  EXPECT_EQ(ram().load32(kManager + M::kModeObject), SyntheticManager::kModeObject);
}

TEST_F(LabelEvaluationTest, AMissingLabelFailsInTheLookup) {
  load_probe(ScriptTextBuilder().string_command(108, "Yes"));
  // Must follow load_probe, which writes "probe" to the same address.
  write_guest_text(ram(), kLabelName, "absent");
  EXPECT_EQ(message_of([&] { run(kLabelEvaluation, kManager, 0, kLabelName); }),
            "10f820 requires a present label: null bucket");
}

TEST_F(LabelEvaluationTest, AnEvaluationSuspendedAtItsCommandResumesThere) {
  load_probe(ScriptTextBuilder().code(Machine::kExecutedCodes[0]).string_command(108, "Ok"));
  TextStandIns::suspend_after_next_call(ram(), Machine::kModeCommand);
  // Calls by hand so that the context outlives the suspension. This local hides the fixture's
  // run(), so the arguments go into the registers below.
  HandRun run(ram(), machine_.tick_machine.dispatcher, {kScratchpadBase, kScratchpadStackTop},
              true);
  run.context.set_w(kA0, kManager);
  run.context.set_w(kA1, 0);
  run.context.set_w(kA2, kLabelName);
  ASSERT_EQ(run.call(kLabelEvaluation, 0x12CB60), 0u);
  // The status is cleared before the routine is entered again at the pc where it stopped; starting
  // from the entry would run the command a second time.
  run.memory.suspend_status = 0;
  run.run_translation(kLabelEvaluation, run.context.pc);
  EXPECT_EQ(run.context.r(kV0), static_cast<std::uint64_t>('O'));
  // The return address is the call site plus 8, past the jump and its delay slot: 0x12CB60 + 8 =
  // 0x12CB68.
  EXPECT_EQ(run.context.pc, 0x12CB68u);
  EXPECT_EQ(run.context.w(kSp), kScratchpadStackTop);
  EXPECT_EQ(script_word(S::kCurrentLabel), start_label_);

  // The instruction after the entry is not the return of a call, so resuming there must be refused
  // with an error, not run from a wrong state.
  EXPECT_EQ(message_of([&] { run.run_translation(kLabelEvaluation, kLabelEvaluation + 4); }),
            "Translated routine 112068 cannot resume at 0x11206c");
}

TEST_F(LabelEvaluationTest, TheLabelNameIsTheCurrentLabelsBelowBlock32) {
  load_probe(ScriptTextBuilder().string_command(108, "Yes"));
  set_script_word(S::kCurrentBlock, 31);
  const auto name = static_cast<std::uint32_t>(run(0x1132D8, kManager));
  EXPECT_EQ(read_guest_text(ram(), name), "start");
  // The label is still "start", so the block number alone switches the answer to a fixed address,
  // which is compared as an address and not as text.
  set_script_word(S::kCurrentBlock, 32);
  EXPECT_EQ(run(0x1132D8, kManager), 0x235E48u);
}

TEST_F(ControlCodeTest, TheCurrentLabelAndFormatEntriesJumpOnWithTheManagersRecords) {
  machine_.load_text(ScriptTextBuilder().character(0x82A0));
  machine_.stand_ins.add(machine_.table, 0x116EA8, 0x77);
  machine_.stand_ins.add(machine_.table, 0x1163E8, 0x66);
  set_script_word(S::kCurrentBlock, 1);
  set_script_word(S::kCurrentLabel, 5);
  ram().store32(kManager + M::kFormatStack, 0x300F00);

  // The arguments after the manager are filler. The targets must receive values from the manager's
  // records in their place.
  EXPECT_EQ(run(0x112670, kManager, 0x1111, 0x2222, 0x3333), 0x77u);
  EXPECT_EQ(run(0x1133F0, kManager, 0x1111, 0x2222, 0x3333), 0x66u);
  const std::vector<StandInCall> step = machine_.stand_ins.calls_to(0x116EA8);
  ASSERT_EQ(step.size(), 1u);
  EXPECT_EQ((std::vector<std::uint32_t>{step[0].a0, step[0].a1, step[0].a2, step[0].a3}),
            (std::vector<std::uint32_t>{SyntheticManager::kReadbackContext, 1, 5, 1}));
  const std::vector<StandInCall> push = machine_.stand_ins.calls_to(0x1163E8);
  ASSERT_EQ(push.size(), 1u);
  // The first argument is the pointer stored in the manager, while the second is the address of a
  // field inside the manager itself.
  EXPECT_EQ(push[0].a0, 0x300F00u);
  EXPECT_EQ(push[0].a1, kManager + M::kTextFormat);
}

TEST_F(ControlCodeTest, TheTaskReleaseEndsAnActiveTaskUnlessTheQueryHoldsIt) {
  using H = EffectTaskHold;
  constexpr std::uint32_t kHold = kManager + H::kInManager;
  constexpr std::uint32_t kQuery = 0x175F78;
  constexpr std::uint32_t kEndTask = 0x179C80;
  machine_.stand_ins.add(machine_.table, kQuery);
  machine_.stand_ins.add(machine_.table, kEndTask);
  struct Case {
    const char* what;
    std::uint32_t active, task;
    std::int32_t query;
    std::vector<std::uint32_t> calls;
    std::vector<std::uint32_t> after;  // +0, +4, +8, +12
  };
  // An inactive record is left alone, 5 and 6 included. An active one always asks the query and
  // clears every word but the task; the task is ended only if it is nonzero and the query answers
  // 0.
  const std::vector<Case> cases = {
      {"inactive", 0, 0x1234, 0, {}, {0, 0x1234, 5, 6}},
      {"active", 1, 0x1234, 0, {kQuery, kEndTask}, {0, 0x1234, 0, 0}},
      {"active without a task", 1, 0, 0, {kQuery}, {0, 0, 0, 0}},
      {"active, the query holds the task", 1, 0x1234, 1, {kQuery}, {0, 0x1234, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine_.stand_ins.clear_log();
    machine_.stand_ins.script(kQuery, {c.query});
    ram().store32(kHold + H::kActive, c.active);
    ram().store32(kHold + H::kTask, c.task);
    ram().store32(kHold + H::kUpdateHeld, 5);
    ram().store32(kHold + H::kDrawHeld, 6);
    run(0x113690, kHold);
    EXPECT_EQ(machine_.stand_ins.targets(), c.calls);
    // These loops check nothing when no call was made; the comparison of targets above is what
    // settles how many there were.
    for (const StandInCall& call : machine_.stand_ins.calls_to(kQuery)) EXPECT_EQ(call.a0, 18u);
    for (const StandInCall& call : machine_.stand_ins.calls_to(kEndTask)) {
      EXPECT_EQ(call.a0, c.task);
    }
    EXPECT_EQ((std::vector<std::uint32_t>{ram().load32(kHold), ram().load32(kHold + 4),
                                          ram().load32(kHold + 8), ram().load32(kHold + 12)}),
              c.after);
  }

  // The task word is not written again: the 0x1234 expected below is what the last case left, so
  // that case has to stay last or keep its task.
  ram().store32(kHold + H::kActive, 1);
  ram().store32(kHold + H::kUpdateHeld, 5);
  ram().store32(kHold + H::kDrawHeld, 6);
  run(0x113680, kHold);
  EXPECT_EQ((std::vector<std::uint32_t>{ram().load32(kHold), ram().load32(kHold + 4),
                                        ram().load32(kHold + 8), ram().load32(kHold + 12)}),
            (std::vector<std::uint32_t>{0, 0x1234, 0, 0}));
}

}  // namespace
}  // namespace hq7
