// Whole ticks of the main loop in which the mode object of the default context hands the script's
// commands to their handlers: the step looks each code up, the command method calls word 15 of
// the handler's table, and the command routines set a variable, branch, jump and end the block.

#include <gtest/gtest.h>

#include <cstdint>

#include "fixtures/command_handlers.h"
#include "fixtures/label_history_words.h"
#include "fixtures/page_command_machine.h"
#include "fixtures/save_module_ram.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/script_text_builder.h"
#include "guest/jump_handler.h"
#include "guest/manager_record.h"
#include "guest/script_variables.h"
#include "script/script_data_record.h"
#include "translated/actors/actors_module.h"

namespace hq7 {
namespace {

using fixtures::CommandHandlers;
using fixtures::History;
using fixtures::OperatorCode;
using fixtures::PageCommandTickMachine;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using fixtures::ScriptTextBuilder;
using M = ManagerRecord;
using S = ScriptDataRecord;
using T = PageCommandTickMachine;

constexpr std::uint32_t kReturnRecord = 0x362000;
constexpr std::uint32_t kResumeRecord = 0x362040;
constexpr std::uint16_t kVariable = 5;

// The page commands' tick machine with the jump handlers and the resume record's routines too.
class TextCommandsTickTest : public ::testing::Test {
 protected:
  TextCommandsTickTest() { register_panel_records(m_.table); }

  // Block 0 holds `code` with "start" at 0 and "next" at the mark "next"; block 1 holds `goal`
  // with "goal" at 0. The script stands on "start" at its first byte.
  void load(const ScriptTextBuilder& code, const ScriptTextBuilder& goal) {
    m_.load(ScenarioLinkBuilder()
                .block(ScrBlockBuilder()
                           .label("start", 0)
                           .label("next", code.offset("next"))
                           .code(code.bytes()))
                .block(ScrBlockBuilder().label("goal", 0).code(goal.bytes()))
                .build(),
            {T::kSetConstant, T::kSetVariable, T::kCompareConstant, T::kCompareVariable,
             JumpCode::kLinked, JumpCode::kOneWay, JumpCode::kResuming, T::kBlockEnd});
    m_.handlers.add_jump_handlers();
    m_.ram.store32(T::kManager + M::kScriptReturnRecord, kReturnRecord);
    m_.ram.store32(T::kManager + M::kScriptResumeRecord, kResumeRecord);
  }

  PageCommandTickMachine m_;
};

TEST_F(TextCommandsTickTest, ATickSetsAVariableBranchesJumpsAndEndsTheBlock) {
  for (const std::uint8_t jump : {JumpCode::kLinked, JumpCode::kOneWay}) {
    SCOPED_TRACE(jump);
    ScriptTextBuilder start;
    start.set_variable(T::kSetConstant, kVariable, OperatorCode::kAssign, 7)
        .compare_variable(T::kCompareConstant, kVariable, OperatorCode::kEqual, 7, 1, "goal")
        .compare_variable(T::kCompareConstant, kVariable, OperatorCode::kEqual, 8, 1, "goal")
        .fillers(4)
        .mark("next")
        .code(T::kBlockEnd);
    load(start, ScriptTextBuilder().jump(jump, 0, "next"));
    m_.ram.store16(ScriptVariables::entry(kVariable), 0);

    const GameFrame frame = m_.tick();

    EXPECT_EQ(m_.variable(kVariable), 7);
    EXPECT_EQ(m_.word(S::kCurrentBlock), 0u);
    EXPECT_EQ(m_.word(S::kCurrentLabel), m_.id(0, "next"));
    EXPECT_EQ(m_.word(S::kReadPointer0), m_.script.bases[0] + start.offset("next") + 1);
    EXPECT_EQ(m_.history(0, "start"), History{}.successor(1, m_.id(1, "goal")).left());
    EXPECT_EQ(m_.history(1, "goal"),
              History{}.predecessor(0, m_.id(0, "start")).successor(0, m_.id(0, "next")).left());
    EXPECT_EQ(m_.history(0, "next"),
              jump == JumpCode::kLinked ? History{}.predecessor(1, m_.id(1, "goal")) : History{});
    // Four commands continued the loop, the block end ended it.
    EXPECT_EQ(frame.inner_steps, 5);
  }
}

}  // namespace
}  // namespace hq7
