// Whole ticks of the main loop in which the default context's mode object hands the script's
// variable and conditional-transfer commands to the page module's translated routines through
// word 15 of their classes' tables.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/command_handlers.h"
#include "fixtures/guest_machine.h"
#include "fixtures/label_history_words.h"
#include "fixtures/save_module_ram.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/script_text_builder.h"
#include "fixtures/text_script_machine.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/script_variables.h"
#include "script/label_history_entry.h"
#include "script/script_data_record.h"
#include "translated/engine/engine_module.h"
#include "translated/save/save_module.h"

namespace hq7 {
namespace {

using fixtures::CommandHandlers;
using fixtures::History;
using fixtures::message_of;
using fixtures::OperatorCode;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using fixtures::ScriptTextBuilder;
using fixtures::TextScriptMachine;
using H = LabelHistoryEntry;
using M = ManagerRecord;
using S = ScriptDataRecord;

constexpr std::uint32_t kManager = TextScriptMachine::kManager;
constexpr std::uint8_t kSetConstant = 0x68;
constexpr std::uint8_t kSetVariable = 0x69;
constexpr std::uint8_t kCompareConstant = 0x70;
constexpr std::uint8_t kCompareVariable = 0x71;
// The block end's code: 12, on which page control only ends the frame.
constexpr std::uint8_t kBlockEnd = 12;
constexpr std::uint16_t kVariable = 5;
constexpr std::uint16_t kOther = 6;

class PageCommandsTickTest : public ::testing::Test {
 protected:
  // Order matters in one place: handlers_ writes through m_'s memory, so m_ has to exist first.
  // The body fills m_'s function table, so a tick that dispatches by guest address finds each
  // routine there.
  PageCommandsTickTest() : handlers_(m_.ram, kManager) {
    register_page_commands(m_.table);
    register_text_commands(m_.table);
    register_script_variable_routines(m_.table);
    CommandHandlers::register_default_context_stand_ins(m_.table);
    for (const std::uint32_t callee :
         {0x117560u, 0x10F110u, 0x11DAC0u, 0x11E4B0u, 0x114AE0u, 0x115BD8u}) {
      m_.stand_ins.add(m_.table, callee);
    }
    fixtures::install_operator_tables(m_.ram);
  }

  // Block 0 holds `code` with "start" at 0; block 1 holds "goal" at 0, whose code ends the
  // block. The script stands on "start" at its first byte.
  void load(const ScriptTextBuilder& code) {
    // Loading comes before the id() call below, because a label id is looked up in the blocks of
    // the loaded script.
    m_.load(ScenarioLinkBuilder()
                .block(ScrBlockBuilder().label("start", 0).code(code.bytes()))
                .block(ScrBlockBuilder().label("goal", 0).code(
                    ScriptTextBuilder().code(kBlockEnd).fillers(4).bytes()))
                .build());
    m_.ram.store32(m_.script_data() + S::kCurrentLabel, id(0, "start"));
    m_.ram.store32(m_.script_data() + S::kMediaIndex, S::kNoMediaIndex);
    handlers_.add_stub_class(0x12C0C0);
    handlers_.add_stub_class(0x12C428);
    handlers_.add_block_end(kBlockEnd);
    // The mode object is given exactly the codes these scripts use: two sets, two comparisons and
    // the block end.
    handlers_.use_default_context(
        {kSetConstant, kSetVariable, kCompareConstant, kCompareVariable, kBlockEnd});
  }
  std::uint32_t id(std::uint32_t block, const std::string& label) {
    return m_.script.label_id(m_.ram, block, label);
  }
  std::uint32_t word(std::uint32_t offset) { return m_.ram.load32(m_.script_data() + offset); }
  // Reads the two words of a label's history entry. Entries lie H::kSize bytes apart and are
  // indexed by label id, so the block number matters only through id().
  History history(std::uint32_t block, const std::string& label) {
    const std::uint32_t entry = m_.script.history_table + H::kSize * id(block, label);
    return {m_.ram.load32(entry), m_.ram.load32(entry + 4)};
  }
  // Variables are 16-bit words in guest memory. The cast restores the sign, so a stored 0xFFFE
  // reads back as -2.
  std::int16_t variable(std::uint32_t index) {
    return static_cast<std::int16_t>(m_.ram.load16(ScriptVariables::entry(index)));
  }

  // Declared before handlers_, whose initialiser takes m_.ram; members are built in declaration
  // order.
  TextScriptMachine m_;
  CommandHandlers handlers_;
};

// Follows one tick: variable 5 becomes -2, variable 6 copies it, -2 == -2 holds and the script
// runs on, then -2 > 0 fails and control goes to "goal" in block 1. A comparison that holds falls
// through, and one that fails takes the transfer.
TEST_F(PageCommandsTickTest, ATickSetsVariablesPassesOneComparisonAndFollowsTheFailedOne) {
  ScriptTextBuilder start;
  // 0xFFFE is -2 as a signed 16-bit value. The last comparison depends on that sign: read as
  // unsigned, 65534 would be greater than 0 and the script would stay in block 0.
  start.set_variable(kSetConstant, kVariable, OperatorCode::kAssign, 0xFFFE)
      .set_variable(kSetVariable, kOther, OperatorCode::kAssign, kVariable)
      .compare_variable(kCompareVariable, kVariable, OperatorCode::kEqual, kOther, 1, "goal")
      .compare_variable(kCompareConstant, kVariable, OperatorCode::kGreater, 0, 1, "goal")
      .fillers(4)
      .code(kBlockEnd);
  load(start);
  m_.ram.store16(ScriptVariables::entry(kVariable), 0);

  const GameFrame frame = m_.tick();

  EXPECT_EQ(variable(kVariable), -2);
  EXPECT_EQ(variable(kOther), -2);
  EXPECT_EQ(word(S::kCurrentBlock), 1u);
  EXPECT_EQ(word(S::kCurrentLabel), id(1, "goal"));
  // One byte into block 1: the block end's code has been read and the fillers after it have not.
  EXPECT_EQ(word(S::kReadPointer0), m_.script.bases[1] + 1);
  // A transfer is recorded on both sides: the label left behind names its successor and is marked
  // as left, and the label reached names its predecessor.
  EXPECT_EQ(history(0, "start"), History{}.successor(1, id(1, "goal")).left());
  EXPECT_EQ(history(1, "goal"), History{}.predecessor(0, id(0, "start")));
  // Four commands continued the loop, the block end in "goal" ended it.
  EXPECT_EQ(frame.inner_steps, 5);
}

// Operator code 9 has no routine to call, so the tick throws. The valid set command in front of it
// would have stored 3 in variable 5, which makes the memory comparison a check that the whole tick
// is undone, not just the failing command.
TEST_F(PageCommandsTickTest, AComparisonTheOperatorsCannotMakeFailsTheTickWithNoTransfer) {
  ScriptTextBuilder start;
  start.set_variable(kSetConstant, kVariable, OperatorCode::kAssign, 3)
      .compare_variable(kCompareConstant, kVariable, 9, 3, 1, "goal")
      .code(kBlockEnd);
  load(start);
  // Copied after load(), so the script, labels and handlers are part of the state that must come
  // back unchanged.
  const std::vector<std::uint8_t> before(m_.ram.bytes().begin(), m_.ram.bytes().end());
  EXPECT_EQ(message_of([&] { m_.tick(); }),
            "Unrecovered source function 0x0016fa50 (VM call 0x10105c -> 0x16fa50)");
  EXPECT_EQ(word(S::kCurrentBlock), 0u);
  EXPECT_TRUE(std::vector<std::uint8_t>(m_.ram.bytes().begin(), m_.ram.bytes().end()) == before);
}

}  // namespace
}  // namespace hq7
