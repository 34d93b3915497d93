// Whole ticks of the main loop in which the default context's mode object hands the script's
// variable and conditional-transfer commands to the page module's translated routines through
// word 15 of their classes' tables.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/label_history_words.h"
#include "fixtures/page_command_machine.h"
#include "fixtures/save_module_ram.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/script_text_builder.h"
#include "guest/script_variables.h"
#include "script/script_data_record.h"

namespace hq7 {
namespace {

using fixtures::History;
using fixtures::message_of;
using fixtures::OperatorCode;
using fixtures::PageCommandTickMachine;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using fixtures::ScriptTextBuilder;
using S = ScriptDataRecord;
using T = PageCommandTickMachine;

constexpr std::uint16_t kVariable = 5;
constexpr std::uint16_t kOther = 6;

class PageCommandsTickTest : public ::testing::Test {
 protected:
  // Block 0 holds `code` with "start" at 0; block 1 holds "goal" at 0, whose code ends the
  // block. The script stands on "start" at its first byte.
  void load(const ScriptTextBuilder& code) {
    m_.load(
        ScenarioLinkBuilder()
            .block(ScrBlockBuilder().label("start", 0).code(code.bytes()))
            .block(ScrBlockBuilder().label("goal", 0).code(
                ScriptTextBuilder().code(T::kBlockEnd).fillers(4).bytes()))
            .build(),
        {T::kSetConstant, T::kSetVariable, T::kCompareConstant, T::kCompareVariable, T::kBlockEnd});
  }

  PageCommandTickMachine m_;
};

TEST_F(PageCommandsTickTest, ATickSetsVariablesPassesOneComparisonAndFollowsTheFailedOne) {
  ScriptTextBuilder start;
  start.set_variable(T::kSetConstant, kVariable, OperatorCode::kAssign, 0xFFFE)
      .set_variable(T::kSetVariable, kOther, OperatorCode::kAssign, kVariable)
      .compare_variable(T::kCompareVariable, kVariable, OperatorCode::kEqual, kOther, 1, "goal")
      .compare_variable(T::kCompareConstant, kVariable, OperatorCode::kGreater, 0, 1, "goal")
      .fillers(4)
      .code(T::kBlockEnd);
  load(start);
  m_.ram.store16(ScriptVariables::entry(kVariable), 0);

  const GameFrame frame = m_.tick();

  EXPECT_EQ(m_.variable(kVariable), -2);
  EXPECT_EQ(m_.variable(kOther), -2);
  EXPECT_EQ(m_.word(S::kCurrentBlock), 1u);
  EXPECT_EQ(m_.word(S::kCurrentLabel), m_.id(1, "goal"));
  EXPECT_EQ(m_.word(S::kReadPointer0), m_.script.bases[1] + 1);
  EXPECT_EQ(m_.history(0, "start"), History{}.successor(1, m_.id(1, "goal")).left());
  EXPECT_EQ(m_.history(1, "goal"), History{}.predecessor(0, m_.id(0, "start")));
  // Four commands continued the loop, the block end in "goal" ended it.
  EXPECT_EQ(frame.inner_steps, 5);
}

TEST_F(PageCommandsTickTest, AComparisonTheOperatorsCannotMakeFailsTheTickWithNoTransfer) {
  ScriptTextBuilder start;
  start.set_variable(T::kSetConstant, kVariable, OperatorCode::kAssign, 3)
      .compare_variable(T::kCompareConstant, kVariable, 9, 3, 1, "goal")
      .code(T::kBlockEnd);
  load(start);
  const std::vector<std::uint8_t> before(m_.ram.bytes().begin(), m_.ram.bytes().end());
  EXPECT_EQ(message_of([&] { m_.tick(); }),
            "Unrecovered source function 0x0016fa50 (VM call 0x10105c -> 0x16fa50)");
  EXPECT_EQ(m_.word(S::kCurrentBlock), 0u);
  EXPECT_TRUE(std::vector<std::uint8_t>(m_.ram.bytes().begin(), m_.ram.bytes().end()) == before);
}

}  // namespace
}  // namespace hq7
