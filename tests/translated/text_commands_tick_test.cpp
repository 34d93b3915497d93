// Whole ticks of the main loop in which the mode object of the default context hands the script's
// commands to their handlers: the step looks each code up, the command method calls word 15 of
// the handler's table, and the command routines set a variable, branch, jump and end the block.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/command_handlers.h"
#include "fixtures/label_history_words.h"
#include "fixtures/save_module_ram.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/script_text_builder.h"
#include "fixtures/text_script_machine.h"
#include "guest/jump_handler.h"
#include "guest/manager_record.h"
#include "guest/script_resume_records.h"
#include "guest/script_variables.h"
#include "guest/translation_kit.h"
#include "script/label_history_entry.h"
#include "script/script_data_record.h"
#include "translated/engine/engine_module.h"
#include "translated/save/save_module.h"

namespace hq7 {
namespace {

using fixtures::CommandHandlers;
using fixtures::History;
using fixtures::OperatorCode;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using fixtures::ScriptTextBuilder;
using fixtures::StandInCallSites;
using fixtures::TextScriptMachine;
using H = LabelHistoryEntry;
using M = ManagerRecord;
using S = ScriptDataRecord;

constexpr std::uint32_t kManager = TextScriptMachine::kManager;
constexpr std::uint32_t kReturnRecord = 0x362000;
constexpr std::uint32_t kResumeRecord = 0x362040;

constexpr std::uint8_t kSetConstant = 0x68;
constexpr std::uint8_t kCompareConstant = 0x70;
// The block end's code: 12, on which page control only ends the frame.
constexpr std::uint8_t kBlockEnd = 12;
constexpr std::uint16_t kVariable = 5;

// Stand-ins of the variable and conditional-transfer commands (another module's translations),
// which do what the game's do: a1 the code, the operands read after the lead-in through the
// script data methods, then the operator routine and, for a failed comparison, the transfer.
struct VariableCommands {
  static constexpr std::uint32_t kSet = 0x12C0C0;
  static constexpr std::uint32_t kCompare = 0x12C428;
};

std::uint32_t sign_extend16(std::uint32_t value) {
  return static_cast<std::uint32_t>(static_cast<std::int16_t>(value & 0xFFFF));
}

std::uint64_t variable_command(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint64_t ra = ctx.r(kRa);
  const std::uint32_t code = ctx.w(kA1);
  StandInCallSites call(g, VariableCommands::kSet);
  const std::uint32_t manager = call(0x10FB38, {});
  const std::uint32_t script_data = call(0x1133A8, {manager});
  call(0x10D638, {script_data});
  if (code == 0x68 || code == 0x69) {
    const std::uint32_t v = call(0x10D5D8, {script_data, 2});
    const std::uint32_t op = call(0x10D5D8, {script_data, 1});
    const std::uint32_t value = call(0x10D5D8, {script_data, 2});
    call(code == 0x68 ? 0x100D78 : 0x100DD0, {v, op, code == 0x68 ? sign_extend16(value) : value});
  }
  ctx.r(kRa) = ra;
  ctx.r(kV0) = 0;
  return g.ret();
}

std::uint64_t compare_command(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint64_t ra = ctx.r(kRa);
  const std::uint32_t code = ctx.w(kA1);
  StandInCallSites call(g, VariableCommands::kCompare);
  const std::uint32_t manager = call(0x10FB38, {});
  const std::uint32_t script_data = call(0x1133A8, {manager});
  call(0x10D638, {script_data});
  if (code == 0x70 || code == 0x71) {
    const std::uint32_t v = call(0x10D5D8, {script_data, 2});
    const std::uint32_t op = call(0x10D5D8, {script_data, 1});
    const std::uint32_t value = call(0x10D5D8, {script_data, 2});
    const std::uint32_t block = call(0x10D5D8, {script_data, 1});
    const std::uint32_t name = call(0x10D680, {script_data});
    const std::uint32_t holds = call(code == 0x70 ? 0x100E38 : 0x100E78,
                                     {v, op, code == 0x70 ? sign_extend16(value) : value});
    if (holds == 0) call(0x10D868, {script_data, block, name, 0});
  }
  ctx.r(kRa) = ra;
  ctx.r(kV0) = 0;
  return g.ret();
}

// The text script machine with the text-command module, the operator routines, the stand-ins
// above and the handlers of the codes the script uses; the default context's mode object current.
class TextCommandsTickTest : public ::testing::Test {
 protected:
  TextCommandsTickTest() : handlers_(m_.ram, kManager) {
    register_text_commands(m_.table);
    register_script_variable_routines(m_.table);
    m_.table.add(VariableCommands::kSet, variable_command);
    m_.table.add(VariableCommands::kCompare, compare_command);
    CommandHandlers::register_resume_record_stand_ins(m_.table);
    CommandHandlers::register_default_context_stand_ins(m_.table);
    for (const std::uint32_t callee :
         {0x117560u, 0x10F110u, 0x11DAC0u, 0x11E4B0u, 0x114AE0u, 0x115BD8u}) {
      m_.stand_ins.add(m_.table, callee);
    }
    const fixtures::SaveModuleData tables = fixtures::synthetic_save_module();
    for (std::uint32_t k = 0; k < tables.arithmetic_table.size(); ++k) {
      m_.ram.store32(fixtures::SaveModuleData::kArithmeticTable + 4 * k,
                     tables.arithmetic_table[k]);
      m_.ram.store32(fixtures::SaveModuleData::kComparisonTable + 4 * k,
                     tables.comparison_table[k]);
    }
  }

  // Block 0 holds `code` with "start" at 0 and "next" at the mark "next"; block 1 holds `goal`
  // with "goal" at 0. The script stands on "start" at its first byte.
  void load(const ScriptTextBuilder& code, const ScriptTextBuilder& goal) {
    m_.load(ScenarioLinkBuilder()
                .block(ScrBlockBuilder()
                           .label("start", 0)
                           .label("next", code.offset("next"))
                           .code(code.bytes()))
                .block(ScrBlockBuilder().label("goal", 0).code(goal.bytes()))
                .build());
    m_.ram.store32(m_.script_data() + S::kCurrentLabel, id(0, "start"));
    m_.ram.store32(m_.script_data() + S::kMediaIndex, S::kNoMediaIndex);
    m_.ram.store32(kManager + M::kScriptReturnRecord, kReturnRecord);
    m_.ram.store32(kManager + M::kScriptResumeRecord, kResumeRecord);
    handlers_.add_stub_class(VariableCommands::kSet);
    handlers_.add_stub_class(VariableCommands::kCompare);
    handlers_.add_jump_handlers();
    handlers_.add_block_end(kBlockEnd);
    handlers_.use_default_context({kSetConstant, 0x69, kCompareConstant, 0x71, JumpCode::kLinked,
                                   JumpCode::kOneWay, JumpCode::kResuming, kBlockEnd});
  }
  std::uint32_t id(std::uint32_t block, const std::string& label) {
    return m_.script.label_id(m_.ram, block, label);
  }
  std::uint32_t word(std::uint32_t offset) { return m_.ram.load32(m_.script_data() + offset); }
  History history(std::uint32_t block, const std::string& label) {
    const std::uint32_t entry = m_.script.history_table + H::kSize * id(block, label);
    return {m_.ram.load32(entry), m_.ram.load32(entry + 4)};
  }
  std::int16_t variable(std::uint32_t index) {
    return static_cast<std::int16_t>(m_.ram.load16(ScriptVariables::entry(index)));
  }

  TextScriptMachine m_;
  CommandHandlers handlers_;
};

TEST_F(TextCommandsTickTest, ATickSetsAVariableBranchesJumpsAndEndsTheBlock) {
  for (const std::uint8_t jump : {JumpCode::kLinked, JumpCode::kOneWay}) {
    SCOPED_TRACE(jump);
    ScriptTextBuilder start;
    start.set_variable(kSetConstant, kVariable, OperatorCode::kAssign, 7)
        .compare_variable(kCompareConstant, kVariable, OperatorCode::kEqual, 7, 1, "goal")
        .compare_variable(kCompareConstant, kVariable, OperatorCode::kEqual, 8, 1, "goal")
        .fillers(4)
        .mark("next")
        .code(kBlockEnd);
    load(start, ScriptTextBuilder().jump(jump, 0, "next"));
    m_.ram.store16(ScriptVariables::entry(kVariable), 0);

    const GameFrame frame = m_.tick();

    EXPECT_EQ(variable(kVariable), 7);
    EXPECT_EQ(word(S::kCurrentBlock), 0u);
    EXPECT_EQ(word(S::kCurrentLabel), id(0, "next"));
    EXPECT_EQ(word(S::kReadPointer0), m_.script.bases[0] + start.offset("next") + 1);
    EXPECT_EQ(history(0, "start"), History{}.successor(1, id(1, "goal")).left());
    EXPECT_EQ(history(1, "goal"),
              History{}.predecessor(0, id(0, "start")).successor(0, id(0, "next")).left());
    EXPECT_EQ(history(0, "next"),
              jump == JumpCode::kLinked ? History{}.predecessor(1, id(1, "goal")) : History{});
    // Four commands continued the loop, the block end ended it.
    EXPECT_EQ(frame.inner_steps, 5);
  }
}

}  // namespace
}  // namespace hq7
