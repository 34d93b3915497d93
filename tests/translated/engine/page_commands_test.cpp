#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/guest_random_data.h"
#include "fixtures/page_command_machine.h"
#include "fixtures/save_module_ram.h"
#include "fixtures/script_text_builder.h"
#include "guest/choice_pick_list.h"
#include "guest/guest_transaction.h"
#include "guest/label_record.h"
#include "guest/manager_record.h"
#include "guest/periodic_timer_record.h"
#include "guest/record_scope_entries.h"
#include "guest/translation_kit.h"
#include "script/label_history_entry.h"
#include "script/script_data_record.h"
#include "text/guest_random.h"

namespace hq7 {
namespace {

using fixtures::EngineRoutineMachine;
using fixtures::message_of;
using fixtures::name_operand;
using fixtures::OperatorCode;
using fixtures::PageCommandMachine;
using fixtures::ScriptTextBuilder;
using fixtures::StandInCall;
using Bytes = std::vector<std::uint8_t>;
using M = ManagerRecord;
using S = ScriptDataRecord;
using PCM = PageCommandMachine;

constexpr std::uint32_t kManager = PCM::kManager;

// Entry addresses of the routines under test. They are the keys under which the function table
// finds the translations, so they must agree with the registered addresses.
constexpr std::uint32_t kOperate = 0x12C0C0;
constexpr std::uint32_t kCompare = 0x12C428;
constexpr std::uint32_t kFullStart = 0x12F8D8;
constexpr std::uint32_t kShortStart = 0x12F968;
constexpr std::uint32_t kHoldCheck = 0x12F308;
constexpr std::uint32_t kLookAhead = 0x12F3C0;
constexpr std::uint32_t kPageRecordStep = 0x12F598;
constexpr std::uint32_t kReadbackMark = 0x12F1A8;
constexpr std::uint32_t kRegistration = 0x12F2C8;
constexpr std::uint32_t kFontColour = 0x12F6C0;
constexpr std::uint32_t kTextSpeed = 0x12F6E8;
constexpr std::uint32_t kCompleteChoice = 0x12DC70;
constexpr std::uint32_t kSeveralChoice = 0x12FE98;
constexpr std::uint32_t kRecordReached = 0x12C808;
constexpr std::uint32_t kWatch = 0x12CB48;
constexpr std::uint32_t kTimer = 0x12D228;
constexpr std::uint32_t kArmLabel = 0x12D960;
constexpr std::uint32_t kSceneCommand = 0x12E640;
constexpr std::uint32_t kRestart = 0x133F60;

// Callees.
constexpr std::uint32_t kCheckpointRequest = 0x1050B8;
constexpr std::uint32_t kSetTextSpeed = 0x111550;
constexpr std::uint32_t kEvaluateLabel = 0x112068;
constexpr std::uint32_t kSetChoiceEntryWord = 0x117D00;
constexpr std::uint32_t kChoiceEntryWord = 0x117D58;
constexpr std::uint32_t kBeginShownList = 0x119270;
constexpr std::uint32_t kShowList = 0x1192C8;
constexpr std::uint32_t kAddShownOption = 0x119398;
constexpr std::uint32_t kShowCompleteChoice = 0x1196B8;
constexpr std::uint32_t kPageWordTwelveSet = 0x119E08;
constexpr std::uint32_t kClearPageWordTwelve = 0x119E18;
constexpr std::uint32_t kClearPageWord48 = 0x11A090;
constexpr std::uint32_t kStartTimer = 0x11A0E8;
constexpr std::uint32_t kStopTimer = 0x11A148;
constexpr std::uint32_t kWordSixteenSet = 0x11A210;
constexpr std::uint32_t kArmLabelRecord = 0x11A3D0;
constexpr std::uint32_t kInputObjectStep = 0x121760;
constexpr std::uint32_t kFontObjectReset = 0x12F1D0;
constexpr std::uint32_t kSceneValue = 0x135C78;
constexpr std::uint32_t kNothing = 0x135C90;
constexpr std::uint32_t kNeutralColour = 0x16AA98;
constexpr std::uint32_t kPadClaim = 0x175F78;
constexpr std::uint32_t kRegisterPage = 0x19C868;
constexpr std::uint32_t kRecordReachedStep = 0x19C9E8;
constexpr std::uint32_t kRecordReachedCopy = 0x19CA48;
constexpr std::uint32_t kReportWatch = 0x19CB08;
constexpr std::uint32_t kModeCommand = PCM::kModeCommand;

// The executable data the look-ahead reads: its case table and the three codes it executes.
constexpr std::uint32_t kCaseTable = 0x22A8DC;
constexpr std::uint32_t kExecutedCodes = 0x206210;
// Where the look-ahead's computed jump may land. The hold case ends the scan with 1, the stop case
// with 0, the nothing case goes on to the next code, and the label case decides by the label's
// name.
constexpr std::uint32_t kHoldCase = 0x12F450;
constexpr std::uint32_t kNothingCase = 0x12F458;
constexpr std::uint32_t kStopCase = 0x12F538;
constexpr std::uint32_t kLabelCase = 0x12F540;

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// Copies the whole of guest RAM, so that a refused command can be shown to have changed no byte
// anywhere.
Bytes image_of(GuestRam& ram) { return {ram.bytes().begin(), ram.bytes().end()}; }

// Common ground of the command tests. A derived fixture passes in real the callees for which it
// then registers functions of its own in the table.
class PageCommandsTest : public ::testing::Test {
 protected:
  explicit PageCommandsTest(std::initializer_list<std::uint32_t> real = {}) : m_(real) {}

  // Block 0 holds the code byte, then its operands, then filler; the read position is at the
  // operands.
  void load_command(std::uint8_t code, const Bytes& operands) {
    // The code byte sits at offset 0 and the read position at 1, as if the code had just been
    // fetched. Expected positions are therefore 1 plus the operand bytes consumed.
    m_.load(ScriptTextBuilder().code(code, operands).fillers(8));
    m_.read_at(1);
  }
  GuestRam& ram() { return m_.ram(); }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  std::string text_at(std::uint32_t address) { return fixtures::read_guest_text(ram(), address); }
  std::vector<StandInCall> calls_to(std::uint32_t address) {
    return m_.stand_ins().calls_to(address);
  }

  PageCommandMachine m_;
};

// --- variables and conditional jumps -------------------------------------------------------------

using VariableCommandsTest = PageCommandsTest;

// The operands are a lead-in, a two-byte variable number, an operator and a two-byte value, high
// byte first. 0xFFFE means -2 as the immediate of 0x68 but variable 65534 for 0x69, so the same
// bytes assign -2 or 77.
TEST_F(VariableCommandsTest, OperatorCommandsApplyAnImmediateSignedAndAVariableUnsigned) {
  struct Case {
    const char* what;
    std::uint8_t code;
    Bytes operands;
    std::int16_t expected;
    // Operand bytes consumed: 1 + 2 + 1 + 2 = 6 with a lead-in of 1. A lead-in of 0 has two more
    // bytes behind it, which makes 8.
    std::uint32_t read_past;
  };
  const Case cases[] = {
      {"0x68 assigns -2", 0x68, {1, 0, 10, OperatorCode::kAssign, 0xFF, 0xFE}, -2, 6},
      {"0x68 adds", 0x68, {1, 0, 10, OperatorCode::kAdd, 0x00, 0x05}, 12, 6},
      {"0x69 assigns variable 65534", 0x69, {1, 0, 10, OperatorCode::kAssign, 0xFF, 0xFE}, 77, 6},
      {"0x69 subtracts variable 11", 0x69, {1, 0, 10, OperatorCode::kSubtract, 0, 11}, -2, 6},
      {"a lead-in of 0 skips two bytes", 0x68, {0, 9, 9, 0, 10, OperatorCode::kAdd, 0, 1}, 8, 8},
      {"a foreign code reads only the lead-in",
       0x6A,
       {1, 0, 10, OperatorCode::kAssign, 0, 0},
       7,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load_command(c.code, c.operands);
    // Starting values for the sums in the table: 7 + 5 = 12, 7 - 9 = -2, and 7 + 1 = 8. A code
    // that is neither 0x68 nor 0x69 leaves the 7.
    m_.set_variable(10, 7);
    m_.set_variable(11, 9);
    m_.set_variable(65534, 77);
    EXPECT_EQ(m_.command(kOperate, c.code), 0u);
    EXPECT_EQ(m_.variable(10), c.expected);
    EXPECT_EQ(m_.read_offset(), 1 + c.read_past);
  }
}

// The jump is taken when the comparison fails, not when it holds. When it holds, the routine still
// has to read the block byte and the name, or the next command would be fetched from the middle of
// the operands.
TEST_F(VariableCommandsTest, AFailedComparisonTransfersAndAHeldOneReadsTheNameAndStays) {
  struct Case {
    const char* what;
    std::uint8_t code;
    std::uint8_t comparison;
    Bytes value;
    bool transfers;
  };
  // Variable 10 holds -2, variable 11 holds 5 and variable 65534 holds -2.
  const Case cases[] = {
      {"0x70: -2 == -2 holds", 0x70, OperatorCode::kEqual, {0xFF, 0xFE}, false},
      {"0x70: -2 > -2 fails", 0x70, OperatorCode::kGreater, {0xFF, 0xFE}, true},
      {"0x71: v10 == v65534 holds", 0x71, OperatorCode::kEqual, {0xFF, 0xFE}, false},
      {"0x71: v10 == v11 fails", 0x71, OperatorCode::kEqual, {0x00, 11}, true},
      {"0x71: v10 < v11 holds", 0x71, OperatorCode::kLess, {0x00, 11}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lead-in, variable 10, comparison code, two-byte value, then the target: block 1 and the name
    // goal.
    const Bytes operands = join({{1, 0, 10, c.comparison}, c.value, {1}, name_operand("goal")});
    load_command(c.code, operands);
    m_.set_variable(10, -2);
    m_.set_variable(11, 5);
    m_.set_variable(65534, -2);
    EXPECT_EQ(m_.command(kCompare, c.code), 0u);
    if (c.transfers) {
      EXPECT_EQ(m_.current_block(), 1u);
      EXPECT_EQ(m_.read_offset(), PCM::kGoalOffset);
      // A transfer must also change the current label, not only the block and the position.
      EXPECT_EQ(m_.current_label(), m_.label_id(1, "goal"));
    } else {
      EXPECT_EQ(m_.current_block(), 0u);
      EXPECT_EQ(m_.read_offset(), 1 + operands.size());
      EXPECT_EQ(m_.current_label(), m_.label_id(0, "start"));
    }
  }
}

// The position moves from 1 to 2, past the lead-in alone, and the complete jump target behind it
// has no effect.
TEST_F(VariableCommandsTest, AForeignCodeReachingTheComparisonReadsOnlyTheLeadIn) {
  load_command(0x72, join({{1, 0, 10, 0, 0, 0, 1}, name_operand("goal")}));
  EXPECT_EQ(m_.command(kCompare, 0x72), 0u);
  EXPECT_EQ(m_.read_offset(), 2u);
  EXPECT_EQ(m_.current_block(), 0u);
}

// A routine takes its command code in a1, while a stub is entered with the mode object in a1 and
// the code in a3. Each pair is run from the same starting state, and result, variable, block and
// position must agree.
TEST_F(VariableCommandsTest, EachTranslatedStubRunsItsRoutineWithTheCodeFromA3) {
  struct Case {
    std::uint32_t stub;
    std::uint32_t routine;
    std::uint8_t code;
  };
  const Case cases[] = {{0x12C1C8, kOperate, 0x69}, {0x12C1F8, kOperate, 0x68},
                        {0x12C318, kOperate, 0x69}, {0x12C330, kOperate, 0x68},
                        {0x12C5A8, kCompare, 0x70}, {0x12C5D8, kCompare, 0x71},
                        {0x12C6F8, kCompare, 0x70}, {0x12C710, kCompare, 0x71}};
  // One operand list serves both routines: the byte after the variable number is an operator to
  // one and a comparison code to the other. Only the agreement of stub and routine is checked, so
  // what that byte means to the comparison does not matter.
  const Bytes operands = join({{1, 0, 10, OperatorCode::kAdd, 0, 11, 1}, name_operand("goal")});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.stub);
    // Reloads the script and the variables on every call, because the run before may have changed
    // the variable or moved to another block.
    const auto outcome = [&](std::uint32_t entry, std::uint32_t a1) {
      load_command(c.code, operands);
      m_.set_variable(10, 3);
      m_.set_variable(11, 4);
      const std::uint64_t v0 = m_.run(entry, 0, a1, 1, c.code);
      return std::vector<std::uint32_t>{static_cast<std::uint32_t>(v0),
                                        static_cast<std::uint32_t>(m_.variable(10)),
                                        m_.current_block(), m_.read_offset()};
    };
    const std::vector<std::uint32_t> by_routine = outcome(c.routine, c.code);
    EXPECT_EQ(outcome(c.stub, PCM::kModeObject), by_routine);
  }
}

// Comparison code 9 is not one the routine knows, so it ends in the report routine and throws. RAM
// is compared after the transaction has closed without a commit.
TEST_F(VariableCommandsTest, AnUnknownComparisonCodeFailsAtTheDiagnosticWithNoTransfer) {
  load_command(0x70, join({{1, 0, 10, 9, 0, 1, 1}, name_operand("goal")}));
  const Bytes before = image_of(ram());
  {
    GuestTransaction transaction(ram());
    EXPECT_EQ(message_of([&] { m_.command(kCompare, 0x70); }),
              "Unrecovered source function 0x0016fa50 (VM call 0x10105c -> 0x16fa50)");
  }
  EXPECT_TRUE(image_of(ram()) == before);
}

// --- page start ---------------------------------------------------------------------------------

constexpr std::uint32_t kClearTextPage = 0x1114F8;
constexpr std::uint32_t kTextSpeedSetting = 3;
// Control codes of the look-ahead's fixture table.
constexpr std::uint8_t kHoldCode = 20;
// The values of these codes are free as long as they lie within 11 to 133, the range of the case
// table, and differ from one another.
constexpr std::uint8_t kStopCode = 21;
constexpr std::uint8_t kForeignCaseCode = 23;
constexpr std::uint8_t kLabelCode = 110;
constexpr std::uint8_t kExecutedCode = 43;
// An address that is none of the four known cases, used to drive the computed jump out of the
// translation.
constexpr std::uint32_t kForeignCase = 0x12F460;
constexpr std::uint32_t kExecutedHandler = 0x1AB000;

// A label command's field after its length (the lead-in): the byte passed over, the name.
Bytes label_field(const std::string& name) { return join({{0}, name_operand(name)}); }

// Gives the look-ahead the data it reads from the executable: a jump target for each code and the
// list of codes it executes while scanning.
class PageStartRoutinesTest : public PageCommandsTest {
 protected:
  PageStartRoutinesTest() {
    m_.stand_ins().add(m_.table(), kClearTextPage);
    // The table starts at code 11, so a code's word is at 4 * (code - 11); the hold code 20 is at
    // offset 36. Codes without a case of their own go to the nothing case.
    for (std::uint32_t code = 11; code <= 133; ++code) {
      std::uint32_t target = kNothingCase;
      if (code == kHoldCode) target = kHoldCase;
      if (code == kStopCode) target = kStopCase;
      if (code == kLabelCode) target = kLabelCase;
      if (code == kForeignCaseCode) target = kForeignCase;
      ram().store32(kCaseTable + 4 * (code - 11), target);
    }
    // The three executed codes are 43, 44 and 45; only 43 gets a handler address, as only that one
    // is run here.
    for (std::uint32_t i = 0; i < 3; ++i) ram().store32(kExecutedCodes + 4 * i, kExecutedCode + i);
    ram().store32(kManager + M::kControlCodeHandlers + 4 * kExecutedCode, kExecutedHandler);
    ram().store32(kManager + M::kTextSpeedSetting, kTextSpeedSetting);
  }
  // The look-ahead's script at offset 8 of block 0, the read position there.
  void load_scan(const ScriptTextBuilder& scan) {
    ScriptTextBuilder code;
    // Eight fillers put the first scanned code at offset 8. A position that ends at 8 again was
    // put back, and not merely reset to the start of the block.
    code.fillers(8);
    for (const std::uint8_t byte : scan.bytes()) code.raw({byte});
    code.fillers(8);
    m_.load(code);
    m_.read_at(8);
  }
};

TEST_F(PageStartRoutinesTest, AFullStartRunsItsStepsInOrderAndLeavesThePageSettled) {
  // The named label makes the look-ahead answer 0, so the hold check goes on to the checkpoint
  // request. That is why the request appears in the call list below.
  load_scan(ScriptTextBuilder().field(kLabelCode, label_field("story")));
  const std::uint32_t slots = kManager + M::kSceneEffectSlots;
  // Only slot 3 has its first word set. Slot 4 stays zero, so the marks checked below show that
  // marking follows that word.
  ram().store32(slots + 3 * M::kSceneEffectSlotSize, 1);
  // Both words begin at 9, which differs from the 1 and the 0 expected of them.
  ram().store32(kManager + 0x718, 9);
  ram().store32(kManager + 0x71C, 9);
  ram().store32(kManager + M::kTextModeSecondFlag, 5);
  m_.stand_ins().script(kCheckpointRequest, {4});

  EXPECT_EQ(m_.run(kFullStart, 0x55), 0u);
  // The first two calls belong to the hold check. After the font reset come three of the page
  // record step, which stops short of clearing the text page because the choice word answers 0.
  // Colour, speed, pad claim and registration follow in that order.
  EXPECT_EQ(m_.stand_ins().targets(),
            (std::vector<std::uint32_t>{kWordSixteenSet, kCheckpointRequest, kFontObjectReset,
                                        kWordSixteenSet, kChoiceEntryWord, kSetChoiceEntryWord,
                                        kNeutralColour, kSetTextSpeed, kPadClaim, kRegisterPage}));
  EXPECT_EQ(calls_to(kWordSixteenSet)[0].a0, PCM::kResumeRecord);
  EXPECT_EQ(calls_to(kFontObjectReset)[0].a0, 0x55u);
  EXPECT_EQ(calls_to(kSetChoiceEntryWord)[0].a0, PCM::kChoiceEntries);
  EXPECT_EQ(calls_to(kSetChoiceEntryWord)[0].a1, 1u);
  EXPECT_EQ(calls_to(kNeutralColour)[0].a0, fixtures::SyntheticManager::kFontObject);
  EXPECT_EQ(calls_to(kSetTextSpeed)[0].a0, kManager);
  EXPECT_EQ(calls_to(kSetTextSpeed)[0].a1, kTextSpeedSetting);
  EXPECT_EQ(calls_to(kPadClaim)[0].a0, 18u);
  EXPECT_EQ(text_at(calls_to(kRegisterPage)[0].a0), "start");
  // The full start registers the page with 0 in a1; the registration test passes 9 to show that
  // the value is handed through.
  EXPECT_EQ(calls_to(kRegisterPage)[0].a1, 0u);

  EXPECT_EQ(word(kManager + 0x718), 1u);
  EXPECT_EQ(word(kManager + 0x71C), 0u);
  EXPECT_EQ(word(kManager + 0x720), 0u);
  EXPECT_EQ(word(slots + 3 * M::kSceneEffectSlotSize + SceneEffectSlot::kMarked), 1u);
  EXPECT_EQ(word(slots + 4 * M::kSceneEffectSlotSize + SceneEffectSlot::kMarked), 0u);
  EXPECT_EQ(word(fixtures::SyntheticManager::kReadbackContext), 1u);
  EXPECT_EQ(word(kManager + M::kTextModeSecondFlag), 0u);
  EXPECT_EQ(m_.read_offset(), 8u);
}

// An open scope answers the hold check at once, so its two calls are gone from the front of the
// list. The remaining kWordSixteenSet call is the page record step's own question.
TEST_F(PageStartRoutinesTest, WithARecordScopeOpenTheFullStartSkipsOnlyTheLookAheadAndCheckpoint) {
  load_scan(ScriptTextBuilder().code(kHoldCode));
  ram().store32(kManager + M::kRecordScope, 1);
  EXPECT_EQ(m_.run(kFullStart), 0u);
  EXPECT_EQ(m_.stand_ins().targets(),
            (std::vector<std::uint32_t>{kFontObjectReset, kWordSixteenSet, kChoiceEntryWord,
                                        kSetChoiceEntryWord, kNeutralColour, kSetTextSpeed,
                                        kPadClaim, kRegisterPage}));
  EXPECT_EQ(word(fixtures::SyntheticManager::kReadbackContext), 1u);
}

// Compared with the full start, there is no hold check, font reset, page record step or
// registration.
TEST_F(PageStartRoutinesTest, TheShortStartRunsColourReadbackAndSpeed) {
  EXPECT_EQ(m_.run(kShortStart, 0x55), 0u);
  EXPECT_EQ(m_.stand_ins().targets(),
            (std::vector<std::uint32_t>{kNeutralColour, kSetTextSpeed, kPadClaim}));
  EXPECT_EQ(word(fixtures::SyntheticManager::kReadbackContext), 1u);
}

// The sources are asked in a fixed order and the first nonzero one is returned unchanged: scope,
// resume record, return record, look-ahead, checkpoint request. The scope, the return record and
// the look-ahead add no logged call, so the call lists show only how far the check went.
TEST_F(PageStartRoutinesTest, TheHoldCheckAnswersTheFirstHoldOrTheCheckpointRequest) {
  struct Case {
    const char* what;
    std::uint32_t scope;
    std::int32_t resume_hold;
    std::uint32_t return_word;
    std::uint8_t scan;
    std::uint64_t result;
    std::vector<std::uint32_t> targets;
  };
  const Case cases[] = {
      {"record scope", 6, 0, 0, kHoldCode, 6, {}},
      {"resume record", 0, 1, 0, kHoldCode, 1, {kWordSixteenSet}},
      {"return record", 0, 0, 8, kHoldCode, 8, {kWordSixteenSet}},
      {"look-ahead", 0, 0, 0, kHoldCode, 1, {kWordSixteenSet}},
      {"nothing holds", 0, 0, 0, kStopCode, 4, {kWordSixteenSet, kCheckpointRequest}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load_scan(ScriptTextBuilder().code(c.scan));
    // The log would otherwise still hold the calls of the case before, and the whole list is
    // compared.
    m_.stand_ins().clear_log();
    m_.stand_ins().script(kWordSixteenSet, {c.resume_hold});
    m_.stand_ins().script(kCheckpointRequest, {4});
    ram().store32(kManager + M::kRecordScope, c.scope);
    ram().store32(PCM::kReturnRecord, c.return_word);
    EXPECT_EQ(m_.run(kHoldCheck), c.result);
    EXPECT_EQ(m_.stand_ins().targets(), c.targets);
  }
}

// A hold code follows every other ending, so an answer of 0 proves that the scan stopped before it
// and an answer of 1 that it passed on. Codes 5 and 134 lie just outside the table's range of 11
// to 133 and must not be used as an index into it.
TEST_F(PageStartRoutinesTest, TheLookAheadScansToAStopAndPutsTheReadPositionBack) {
  struct Case {
    const char* what;
    ScriptTextBuilder scan;
    std::uint64_t result;
  };
  const Case cases[] = {
      {"the hold case", ScriptTextBuilder().code(30).code(64, {7}).code(kHoldCode), 1},
      {"a stop", ScriptTextBuilder().code(kStopCode).code(kHoldCode), 0},
      {"a named label", ScriptTextBuilder().field(kLabelCode, label_field("story")).code(kHoldCode),
       0},
      {"an anonymous label passed over",
       ScriptTextBuilder().field(kLabelCode, label_field("_hop")).code(kHoldCode), 1},
      {"codes without a case",
       ScriptTextBuilder().code(5).code(134).code(80, {1, 2, 3, 4}).code(kHoldCode), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load_scan(c.scan);
    EXPECT_EQ(m_.run(kLookAhead), c.result);
    // The scan moves the shared read position as it goes, so it has to return it on each way out,
    // whether it ended in a hold or a stop.
    EXPECT_EQ(m_.read_offset(), 8u);
    EXPECT_TRUE(calls_to(kModeCommand).empty());
  }
}

// The executed command gets the mode object, the handler address, the position just after its code
// (8 + 1 = 9) and the code itself. The return address is that of the call plus 8, past the call
// and its delay slot.
TEST_F(PageStartRoutinesTest, AnExecutedCodeRunsOnceThroughTheModeObjectDuringTheScan) {
  load_scan(ScriptTextBuilder().code(kExecutedCode).code(kStopCode));
  EXPECT_EQ(m_.run(kLookAhead), 0u);
  const std::vector<StandInCall> commands = calls_to(kModeCommand);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].a0, PCM::kModeObject);
  EXPECT_EQ(commands[0].a1, kExecutedHandler);
  EXPECT_EQ(commands[0].a2, 9u);
  EXPECT_EQ(commands[0].a3, kExecutedCode);
  EXPECT_EQ(commands[0].ra, 0x12F4E0u + 8);
  EXPECT_EQ(m_.read_offset(), 8u);
}

// Code 23 leads to an address the translation has no case for. It must leave as a jump to that
// address and be reported with it, not be treated as a code to pass over.
TEST_F(PageStartRoutinesTest, ACaseOutsideTheFourIsAComputedJump) {
  load_scan(ScriptTextBuilder().code(kForeignCaseCode));
  GuestTransaction transaction(ram());
  EXPECT_EQ(message_of([&] { m_.run(kLookAhead); }),
            "Unrecovered source function 0x0012f460 (VM call 0x12f448 -> 0x12f460)");
}

// Enters the routine at the return address of the executed command instead of at its start, so
// every register and stack word it relies on there must be supplied by hand.
TEST_F(PageStartRoutinesTest, TheLookAheadResumesAfterItsExecutedCommand) {
  load_scan(ScriptTextBuilder().code(kExecutedCode).code(kHoldCode));
  // The position is 9, as the executed code at 8 has been read; the next code found is the hold
  // code.
  m_.read_at(9);
  fixtures::HandRun run(m_.engine.machine, {kScratchpadBase, kScratchpadStackTop}, true);
  GuestContext& ctx = run.context;
  ctx.set_w(kSp, kScratchpadStackTop - 80);
  ctx.set_w(kS0, 1);
  ctx.set_w(kS1, 0);
  ctx.set_w(kS2, m_.script.script_data);
  ctx.set_w(kS3, kManager);
  // The position the scan has to put back. Since the script stands at 9 on entry, the final 8 can
  // come only from this register.
  ctx.set_w(kS4, 8);
  ctx.set_w(kS5, kExecutedCode);
  // The routine's frame is 80 bytes and keeps its return address at offset 64. With the sentinel
  // there, the end of the routine shows as the sentinel in pc.
  guest_store32(run.memory, kScratchpadStackTop - 80 + 64, kReturnSentinel);
  run.run_translation(kLookAhead, 0x12F4E0 + 8);
  EXPECT_EQ(ctx.w(kV0), 1u);
  EXPECT_EQ(ctx.pc, kReturnSentinel);
  EXPECT_EQ(m_.read_offset(), 8u);
}

// An active page with its word set only has that word cleared. Otherwise the text page is cleared,
// but only if the resume record does not hold, the choice word is set and the return record is
// zero, asked in that order. Every path ends by setting the choice entry word to 1.
TEST_F(PageStartRoutinesTest, ThePageRecordStepClearsThePendingWordOrEndsThePageText) {
  struct Case {
    const char* what;
    std::uint32_t page_active;
    std::int32_t word_twelve;
    std::int32_t resume_hold;
    std::int32_t choice_word;
    std::uint32_t return_word;
    std::vector<std::uint32_t> targets;
  };
  const Case cases[] = {
      {"active and pending",
       1,
       1,
       0,
       1,
       0,
       {kPageWordTwelveSet, kClearPageWordTwelve, kSetChoiceEntryWord}},
      {"active, not pending, nothing holds",
       1,
       0,
       0,
       1,
       0,
       {kPageWordTwelveSet, kWordSixteenSet, kChoiceEntryWord, kClearTextPage,
        kSetChoiceEntryWord}},
      {"inactive, nothing holds",
       0,
       1,
       0,
       1,
       0,
       {kWordSixteenSet, kChoiceEntryWord, kClearTextPage, kSetChoiceEntryWord}},
      {"the resume record holds", 0, 0, 1, 1, 0, {kWordSixteenSet, kSetChoiceEntryWord}},
      {"the choice word is clear",
       0,
       0,
       0,
       0,
       0,
       {kWordSixteenSet, kChoiceEntryWord, kSetChoiceEntryWord}},
      {"the return record holds",
       0,
       0,
       0,
       1,
       3,
       {kWordSixteenSet, kChoiceEntryWord, kSetChoiceEntryWord}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_.stand_ins().clear_log();
    // The second word of the page record says whether the page is active. When it is 0 the step
    // does not ask for word twelve at all, as the third case shows with that word set.
    ram().store32(PCM::kPageRecord + 4, c.page_active);
    m_.stand_ins().script(kPageWordTwelveSet, {c.word_twelve});
    m_.stand_ins().script(kWordSixteenSet, {c.resume_hold});
    m_.stand_ins().script(kChoiceEntryWord, {c.choice_word});
    ram().store32(PCM::kReturnRecord, c.return_word);
    m_.run(kPageRecordStep);
    EXPECT_EQ(m_.stand_ins().targets(), c.targets);
    const std::vector<StandInCall> set = calls_to(kSetChoiceEntryWord);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].a0, PCM::kChoiceEntries);
    EXPECT_EQ(set[0].a1, 1u);
  }
}

TEST_F(PageStartRoutinesTest, RegistrationNamesTheCurrentLabelNotTheOneAtTheReadPosition) {
  load_scan(ScriptTextBuilder().field(kLabelCode, label_field("story")));
  // The label story lies ahead at offset 8, yet the name handed over must be that of the current
  // label, start. The answer of the registering callee, 6, comes back as the routine's own.
  m_.read_at(1);
  m_.stand_ins().script(kRegisterPage, {6});
  EXPECT_EQ(m_.run(kRegistration, 0, 9), 6u);
  ASSERT_EQ(calls_to(kRegisterPage).size(), 1u);
  EXPECT_EQ(text_at(calls_to(kRegisterPage)[0].a0), "start");
  EXPECT_EQ(calls_to(kRegisterPage)[0].a1, 9u);
}

// Goes in through the native page start server, the way a routed call does, instead of through the
// function table. The same results as in the direct runs show that the server leads to the
// translations.
TEST_F(PageStartRoutinesTest, PageStartEntriesRunTheTranslations) {
  load_scan(ScriptTextBuilder().code(kHoldCode));
  EngineRoutineMachine& e = m_.engine;
  const GuestCallDispatcher dispatcher = e.machine.dispatcher();
  const auto entry = [&](std::uint32_t routine, std::uint64_t a1) {
    // The server works on guest RAM inside a transaction; without the commit the position and the
    // readback word checked below would not show its stores.
    GuestTransaction transaction(ram());
    const std::uint64_t v0 = e.script_servers.page_start.call(RoutedCall{
        dispatcher, e.router, ram(), SourceCall{routine, 0, a1, 0, 0, nullptr, nullptr}});
    transaction.commit();
    return v0;
  };
  m_.stand_ins().script(kRegisterPage, {0});
  EXPECT_EQ(entry(kRegistration, 4), 0u);
  ASSERT_EQ(calls_to(kRegisterPage).size(), 1u);
  EXPECT_EQ(text_at(calls_to(kRegisterPage)[0].a0), "start");
  EXPECT_EQ(calls_to(kRegisterPage)[0].a1, 4u);
  EXPECT_EQ(entry(kLookAhead, 0), 1u);
  EXPECT_EQ(m_.read_offset(), 8u);
  entry(kReadbackMark, 0);
  EXPECT_EQ(word(fixtures::SyntheticManager::kReadbackContext), 1u);
}

// --- choices ------------------------------------------------------------------------------------

// What a choice display routine was handed: a0 to a3 and t0 to t2, with the three arrays of the
// complete choice read out (names as text, "" for 0).
struct ShownChoice {
  // In the order a0 to a3, t0 to t2, so index 4 is t0 and index 6 is t2.
  std::vector<std::uint32_t> arguments;
  std::vector<std::uint32_t> keys;
  std::vector<std::uint32_t> blocks;
  std::vector<std::string> names;
  std::string final_name;
};
// Global because the functions in the table are plain functions with no access to the fixture. The
// fixture's constructor empties it, so no choice of an earlier test is counted.
std::vector<ShownChoice> shown_choices;

// Reads up to the zero byte, which is not included. An address of 0 gives an empty string, which
// is how an option without a target appears in the names.
std::string guest_text(GuestCode& g, std::uint32_t address) {
  std::string text;
  while (address != 0 && g.load8(address) != 0)
    text.push_back(static_cast<char>(g.load8(address++)));
  return text;
}

// Reads the arrays out during the call, since they lie in the caller's stack frame and are gone
// once it returns. a1 is the option count, a2 the keys, a3 the blocks, t0 the name addresses and
// t2 the final name.
std::uint64_t show_complete_choice(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ShownChoice shown;
  for (const int reg : {kA0, kA1, kA2, kA3, kT0, kT1, kT2}) shown.arguments.push_back(ctx.w(reg));
  for (std::uint32_t i = 0; i < ctx.w(kA1); ++i) {
    shown.keys.push_back(g.load32(ctx.w(kA2) + 4 * i));
    shown.blocks.push_back(g.load32(ctx.w(kA3) + 4 * i));
    shown.names.push_back(guest_text(g, g.load32(ctx.w(kT0) + 4 * i)));
  }
  shown.final_name = guest_text(g, ctx.w(kT2));
  shown_choices.push_back(shown);
  return g.ret();
}

// This callee gets one option, not arrays: t0 and t2 are the addresses of two texts, kept here in
// that order.
std::uint64_t add_shown_option(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ShownChoice shown;
  for (const int reg : {kA0, kA1, kA2, kA3, kT0, kT1, kT2}) shown.arguments.push_back(ctx.w(reg));
  shown.names = {guest_text(g, ctx.w(kT0)), guest_text(g, ctx.w(kT2))};
  shown_choices.push_back(shown);
  return g.ret();
}

// The block word handed over for an option that has no target.
constexpr std::uint32_t kNoBlock = 0xFFFFFFFF;
// As a key byte, this value says that the option has no target, and the operands then carry no
// block and name for it.
constexpr std::uint8_t kNoTarget = 0x4E;

// Registers the two display callees as functions that record their arguments, and seeds the
// guest's random numbers with a fixed value so that each test starts from the same random state.
class ChoiceCommandsTest : public PageCommandsTest {
 protected:
  ChoiceCommandsTest() : PageCommandsTest({kShowCompleteChoice, kAddShownOption}) {
    m_.table().add(kShowCompleteChoice, show_complete_choice);
    m_.table().add(kAddShownOption, add_shown_option);
    shown_choices.clear();
    fixtures::GuestRandomData{}.install(ram());
    init_guest_random(ram(), 11);
  }
  void set_advancing(bool on) { ram().store32(kManager + M::kAutoAdvanceActive, on ? 1 : 0); }
  // Marks the labels visited; every other label of the script stays unvisited.
  void visit(std::initializer_list<std::pair<std::uint32_t, std::string>> labels) {
    for (const auto& [block, name] : labels) {
      // History entries are indexed by label id. Only the visited bit is added, so other bits of
      // the entry keep their values.
      const std::uint32_t entry =
          m_.script.history_table + LabelHistoryEntry::kSize * m_.label_id(block, name);
      ram().store32(entry, ram().load32(entry) | LabelHistoryEntry::kLeft);
    }
  }
  void expect_at(std::uint32_t block, const std::string& label, std::uint32_t offset) {
    EXPECT_EQ(m_.current_block(), block);
    EXPECT_EQ(m_.current_label(), m_.label_id(block, label));
    EXPECT_EQ(m_.read_offset(), offset);
  }
};

// Three options: (1, goal), one without a target, (0, story); the final target (1, back).
Bytes complete_choice_operands() {
  // Lead-in and count come first, then all the keys together, then a block and name for each key
  // other than 0x4E, and last the final target. Three keys are therefore followed by only three
  // targets, the third of them being the final one.
  return join({{1, 3, 'A', kNoTarget, 'C', 1},
               name_operand("goal"),
               {0},
               name_operand("story"),
               {1},
               name_operand("back")});
}

TEST_F(ChoiceCommandsTest, ACompleteChoiceIsShownWithItsArraysAndTargets) {
  const Bytes operands = complete_choice_operands();
  load_command(0x7E, operands);
  // The answer is 1 when a choice was put on show and 0 when automatic advance made the choice
  // itself.
  EXPECT_EQ(m_.command_with_mode(kCompleteChoice, 0x7E), 1u);
  ASSERT_EQ(shown_choices.size(), 1u);
  const ShownChoice& shown = shown_choices[0];
  EXPECT_EQ(shown.arguments[0], PCM::kCompleteChoiceObject);
  EXPECT_EQ(shown.arguments[1], 3u);
  EXPECT_EQ(shown.keys, (std::vector<std::uint32_t>{'A', kNoTarget, 'C'}));
  EXPECT_EQ(shown.blocks, (std::vector<std::uint32_t>{1, kNoBlock, 0}));
  EXPECT_EQ(shown.names, (std::vector<std::string>{"goal", "", "story"}));
  // Argument 5 is t1, the block of the final target; its name is in t2.
  EXPECT_EQ(shown.arguments[5], 1u);
  EXPECT_EQ(shown.final_name, "back");
  // The arrays lay on the guest stack below the routine's frame, which is released.
  EXPECT_LT(shown.arguments[2], kScratchpadStackTop);
  // Showing the choice reads every operand but transfers nowhere.
  EXPECT_EQ(m_.read_offset(), 1 + operands.size());
  EXPECT_EQ(m_.current_block(), 0u);
}

// Goal and the final target back are marked visited, which leaves story as the one unvisited
// candidate. The result is thus certain, and the display routine must not be called.
TEST_F(ChoiceCommandsTest, DuringAutomaticAdvanceTheCompleteChoicePrefersAnUnvisitedTarget) {
  load_command(0x7E, complete_choice_operands());
  set_advancing(true);
  visit({{1, "goal"}, {1, "back"}});
  EXPECT_EQ(m_.command_with_mode(kCompleteChoice, 0x7E), 0u);
  EXPECT_TRUE(shown_choices.empty());
  expect_at(0, "story", 1);
}

// With both keys 0x4E the final target is the only candidate. Automatic advance takes it even
// though it has been visited, since there is no unvisited one to prefer.
TEST_F(ChoiceCommandsTest, AChoiceWithoutTargetsStillOffersItsFinalOne) {
  const Bytes operands = join({{1, 2, kNoTarget, kNoTarget, 1}, name_operand("back")});
  load_command(0x7E, operands);
  EXPECT_EQ(m_.command_with_mode(kCompleteChoice, 0x7E), 1u);
  ASSERT_EQ(shown_choices.size(), 1u);
  EXPECT_EQ(shown_choices[0].blocks, (std::vector<std::uint32_t>{kNoBlock, kNoBlock}));
  EXPECT_EQ(shown_choices[0].names, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(m_.read_offset(), 1 + operands.size());

  load_command(0x7E, operands);
  set_advancing(true);
  visit({{1, "back"}});
  EXPECT_EQ(m_.command_with_mode(kCompleteChoice, 0x7E), 0u);
  expect_at(1, "back", PCM::kBackOffset);
}

Bytes begin_list_operands(std::uint8_t value, std::uint8_t block, const std::string& name) {
  return join({{1, value, block}, name_operand(name)});
}
Bytes add_option_operands(std::uint8_t block, const std::string& name) {
  // Lead-in 1, the values 2 and 3, the target's block and name, then the value 4 and a second
  // name. They arrive at the list object in this order in a1 to a3 and t0 to t2.
  return join({{1, 2, 3, block}, name_operand(name), {4}, name_operand("aside")});
}

// Without automatic advance each of the three codes is passed on to the list object: 0x83 begins,
// 0x84 adds, 0x2E shows and answers 1. The pick list count stays 0 throughout.
TEST_F(ChoiceCommandsTest, ASeveralCommandChoiceIsBuiltAndShownByTheListObject) {
  load_command(0x83, begin_list_operands(5, 1, "goal"));
  EXPECT_EQ(m_.command(kSeveralChoice, 0x83), 0u);
  const std::vector<StandInCall> begun = calls_to(kBeginShownList);
  ASSERT_EQ(begun.size(), 1u);
  EXPECT_EQ(begun[0].a0, PCM::kSeveralChoiceObject);
  EXPECT_EQ(begun[0].a1, 5u);
  EXPECT_EQ(begun[0].a2, 1u);
  EXPECT_EQ(text_at(begun[0].a3), "goal");

  load_command(0x84, add_option_operands(0, "story"));
  EXPECT_EQ(m_.command(kSeveralChoice, 0x84), 0u);
  ASSERT_EQ(shown_choices.size(), 1u);
  const ShownChoice& added = shown_choices[0];
  // Arguments 4 and 6 are addresses of names, compared with themselves here so that the other five
  // can be checked in one go. The texts behind them are checked below.
  EXPECT_EQ(added.arguments,
            (std::vector<std::uint32_t>{PCM::kSeveralChoiceObject, 2, 3, 0, added.arguments[4], 4,
                                        added.arguments[6]}));
  EXPECT_EQ(added.names, (std::vector<std::string>{"story", "aside"}));

  load_command(0x2E, {});
  EXPECT_EQ(m_.command(kSeveralChoice, 0x2E), 1u);
  ASSERT_EQ(calls_to(kShowList).size(), 1u);
  EXPECT_EQ(calls_to(kShowList)[0].a0, PCM::kSeveralChoiceObject);
  EXPECT_EQ(word(ChoicePickList::kCount), 0u);
}

// The commands of one list in one script, so that the names the pick list keeps stay in place.
class PickListTest : public ChoiceCommandsTest {
 protected:
  void load_list(const std::vector<std::pair<std::uint8_t, Bytes>>& commands) {
    ScriptTextBuilder script;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      // Each command is marked with its index, which is how run_command finds it again after its
      // neighbours' operands of varying length.
      script.mark(std::to_string(i)).code(commands[i].first, commands[i].second);
    }
    m_.load(script.fillers(8));
    list_ = script;
    codes_.clear();
    for (const auto& command : commands) codes_.push_back(command.first);
  }
  // Runs command i of the list.
  std::uint64_t run_command(std::size_t i) {
    // One past the mark, because the code byte counts as read when the command routine starts.
    m_.read_at(list_.offset(std::to_string(i)) + 1);
    return m_.command(kSeveralChoice, codes_[i]);
  }

  ScriptTextBuilder list_;
  std::vector<std::uint8_t> codes_;
};

TEST_F(PickListTest, DuringAutomaticAdvanceTheListIsKeptAndPickedFrom) {
  set_advancing(true);
  // A count left over from an earlier list. The begin command must start again at one option, not
  // append an eighth.
  ram().store32(ChoicePickList::kCount, 7);
  load_list({{0x83, begin_list_operands(5, 1, "goal")},
             {0x84, add_option_operands(0, "story")},
             {0x84, add_option_operands(1, "back")},
             {0x2E, {}}});
  EXPECT_EQ(run_command(0), 0u);
  EXPECT_EQ(word(ChoicePickList::kCount), 1u);
  EXPECT_EQ(run_command(1), 0u);
  EXPECT_EQ(run_command(2), 0u);
  EXPECT_TRUE(calls_to(kBeginShownList).empty());
  EXPECT_TRUE(shown_choices.empty());
  EXPECT_EQ(word(ChoicePickList::kCount), 3u);
  EXPECT_EQ(
      (std::vector<std::uint32_t>{word(ChoicePickList::block(0)), word(ChoicePickList::block(1)),
                                  word(ChoicePickList::block(2))}),
      (std::vector<std::uint32_t>{1, 0, 1}));
  EXPECT_EQ((std::vector<std::string>{text_at(word(ChoicePickList::name(0))),
                                      text_at(word(ChoicePickList::name(1))),
                                      text_at(word(ChoicePickList::name(2)))}),
            (std::vector<std::string>{"goal", "story", "back"}));

  visit({{1, "goal"}, {1, "back"}});
  EXPECT_EQ(run_command(3), 0u);
  EXPECT_TRUE(calls_to(kShowList).empty());
  expect_at(0, "story", 1);
  // Picking does not empty the list; the count goes back only at the next begin command.
  EXPECT_EQ(word(ChoicePickList::kCount), 3u);
}

// The begin command already counts as an option, so a list with no add command still has something
// to pick.
TEST_F(PickListTest, AnEndAfterOneBeginPicksItsOnlyOption) {
  set_advancing(true);
  load_list({{0x83, begin_list_operands(5, 1, "back")}, {0x2E, {}}});
  run_command(0);
  EXPECT_EQ(run_command(1), 0u);
  expect_at(1, "back", PCM::kBackOffset);
}

// Adding is refused when 20 options are already there and ending when the count is above 20. The
// count 0xFFFFFFFF must be refused as well and not pass as -1 in a signed comparison.
TEST_F(ChoiceCommandsTest, APickListPastTwentyOptionsIsRefusedBeforeAnyStore) {
  set_advancing(true);
  struct Case {
    std::uint8_t code;
    std::uint32_t count;
  };
  for (const Case c : {Case{0x84, 20}, Case{0x84, 0xFFFFFFFF}, Case{0x2E, 21}}) {
    SCOPED_TRACE(testing::Message() << std::hex << unsigned{c.code} << " " << c.count);
    load_command(c.code, c.code == 0x84 ? add_option_operands(0, "story") : Bytes{});
    ram().store32(ChoicePickList::kCount, c.count);
    const Bytes before = image_of(ram());
    {
      GuestTransaction transaction(ram());
      EXPECT_EQ(message_of([&] { m_.command(kSeveralChoice, c.code); }),
                "12FE98 choice pick list holds at most 20 options");
    }
    EXPECT_TRUE(image_of(ram()) == before);
  }
  // The twentieth option still fits.
  load_command(0x84, add_option_operands(0, "story"));
  // With 19 options the new one goes to index 19, the last place, and the count becomes 20.
  ram().store32(ChoicePickList::kCount, 19);
  m_.command(kSeveralChoice, 0x84);
  EXPECT_EQ(word(ChoicePickList::kCount), 20u);
  EXPECT_EQ(word(ChoicePickList::block(19)), 0u);
}

// --- page, wait and watch commands --------------------------------------------------------------

constexpr std::uint32_t kAdvanceRequested = 0x120160;
constexpr std::uint32_t kBeginLineWait = 0x123558;
constexpr std::uint32_t kRegisterProgress = 0x19CB50;
constexpr std::uint32_t kPadWord = 0x303000;
constexpr std::uint32_t kOperateStub = 0x12C1C8;

// The timer start and the label record's arming as the actor module does them, without the
// record scope.
std::uint64_t start_timer(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using T = PeriodicTimerRecord;
  GuestCode g(token, ctx, memory);
  // a0 is the timer, a1 the value and a2 the limit. The counter is set to zero as well, so a timer
  // that was part way through starts its period afresh.
  const std::uint32_t timer = ctx.w(kA0);
  g.store32(timer + T::kValue, ctx.w(kA1));
  g.store32(timer + T::kLimit, ctx.w(kA2));
  g.store32(timer + T::kActive, 1);
  g.store32(timer + T::kCleared, 0);
  g.store32(timer + T::kCounter, 0);
  return g.ret();
}

std::uint64_t arm_label_record(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using L = LabelRecord;
  GuestCode g(token, ctx, memory);
  const std::uint32_t record = ctx.w(kA0);
  const std::uint32_t script_data = g.load32(kManager + M::kScriptData);
  g.store32(record + L::kBlock, ctx.w(kA1));
  g.store32(record + L::kArmed, 1);
  // Keeps the address of the name, not its text, so the script that holds it must stay loaded
  // until the record is used.
  g.store32(record + L::kName, ctx.w(kA2));
  // The place to return to is the block and label current at the moment of arming, read from the
  // script data and separate from the armed target in a1 and a2.
  g.store32(record + L::kReturnBlock, g.load32(script_data + S::kCurrentBlock));
  g.store32(record + L::kReturnLabel, g.load32(script_data + S::kCurrentLabel));
  return g.ret();
}

// Uses functions for the timer start and the label arming that really write the records, because
// the page control routines run afterwards read them. The progress registration is logged so that
// a test can show it was not called.
class PageWaitWatchTest : public PageCommandsTest {
 protected:
  PageWaitWatchTest() : PageCommandsTest({kStartTimer, kArmLabelRecord}) {
    m_.table().add(kStartTimer, start_timer);
    m_.table().add(kArmLabelRecord, arm_label_record);
    m_.stand_ins().add(m_.table(), kRegisterProgress);
  }
  void set_advancing(bool on) { ram().store32(kManager + M::kAutoAdvanceActive, on ? 1 : 0); }
  // A routine of the native page control, as the router runs it for a caller.
  std::uint64_t page_control(std::uint32_t entry, std::uint64_t a1) {
    // Calls the native page control server through the router and commits, so that the stores of
    // one call are there for the next. Repeated timer steps depend on that.
    EngineRoutineMachine& e = m_.engine;
    const GuestCallDispatcher dispatcher = e.machine.dispatcher();
    GuestTransaction transaction(ram());
    const std::uint64_t v0 = e.script_servers.page_control.call(
        RoutedCall{dispatcher, e.router, ram(), SourceCall{entry, 0, a1, 0, 0, nullptr, nullptr}});
    transaction.commit();
    return v0;
  }
};

// Code 0x27 ends in the step routine and 0x28 in the copy routine. Without an active page, word 48
// is cleared first, and in the 0x27 case automatic advance is switched off too; with a page it
// stays on.
TEST_F(PageWaitWatchTest, RecordReachedCommandsSettleThePageThenRegister) {
  struct Case {
    const char* what;
    std::uint8_t code;
    bool advancing;
    std::uint32_t page_active;
    std::vector<std::uint32_t> targets;
    std::uint32_t active_after;
  };
  const Case cases[] = {
      {"0x27 advancing, no page",
       0x27,
       true,
       0,
       {kPadClaim, kClearPageWord48, kRecordReachedStep},
       0},
      {"0x27 advancing, a page", 0x27, true, 1, {kPadClaim, kRecordReachedStep}, 1},
      {"0x28, no page", 0x28, false, 0, {kPadClaim, kClearPageWord48, kRecordReachedCopy}, 0},
      {"0x28 with a page", 0x28, false, 1, {kPadClaim, kRecordReachedCopy}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load_command(c.code, {});
    m_.stand_ins().clear_log();
    set_advancing(c.advancing);
    ram().store32(PCM::kPageRecord + 4, c.page_active);
    EXPECT_EQ(m_.command(kRecordReached, c.code), 0u);
    ASSERT_EQ(m_.stand_ins().targets(), c.targets);
    EXPECT_EQ(calls_to(kPadClaim)[0].a0, 2u);
    if (c.page_active == 0) {
      EXPECT_EQ(calls_to(kClearPageWord48)[0].a0, PCM::kPageRecord);
    }
    EXPECT_EQ(word(kManager + M::kAutoAdvanceActive), c.active_after);
  }
}

// A watch of count labels, (1, goal) and (0, story) in turn, around the variable command 0x68
// that adds 5 to variable 10.
Bytes watch_operands(std::uint8_t count) {
  // The watched command stands directly behind the labels as a complete command with its own code
  // and operands, so the watch has to run it in order to get past it.
  Bytes operands = {1, count};
  const Bytes labels[] = {join({{1}, name_operand("goal")}), join({{0}, name_operand("story")})};
  for (std::uint8_t i = 0; i < count; ++i) {
    operands.insert(operands.end(), labels[i % 2].begin(), labels[i % 2].end());
  }
  return join({operands, {0x68, 1, 0, 10, OperatorCode::kAdd, 0, 5}});
}

TEST_F(PageWaitWatchTest, AWatchReportsEveryLabelAroundOneVariableCommand) {
  // Leads the mode object's command call to the operator stub, so that the embedded 0x68 really
  // changes variable 10 and its operands are consumed.
  ram().store32(fixtures::SyntheticManager::kModeTable + 8, kOperateStub);
  const Bytes operands = watch_operands(2);
  load_command(0x76, operands);
  m_.set_variable(10, 7);
  // The answers are used in call order: 10 and 20 before the command, then 11 and 20 after it.
  // Goal is reported as 10 to 11 and story as 20 to 20, so a label is reported even when its value
  // did not change.
  m_.stand_ins().script(kEvaluateLabel, {10, 20, 11, 20});
  EXPECT_EQ(m_.command_with_mode(kWatch, 0x76), 0u);
  EXPECT_EQ(m_.variable(10), 12);
  EXPECT_EQ(m_.read_offset(), 1 + operands.size());
  // All labels are evaluated before the command runs. Afterwards each label is evaluated and
  // reported in turn, before the next one is evaluated.
  EXPECT_EQ(m_.stand_ins().targets(),
            (std::vector<std::uint32_t>{kEvaluateLabel, kEvaluateLabel, kEvaluateLabel,
                                        kReportWatch, kEvaluateLabel, kReportWatch}));
  ASSERT_EQ(calls_to(kReportWatch).size(), 2u);
  const std::vector<StandInCall> evaluations = calls_to(kEvaluateLabel);
  EXPECT_EQ(evaluations[0].a0, kManager);
  EXPECT_EQ(evaluations[0].a1, 1u);
  EXPECT_EQ(text_at(evaluations[0].a2), "goal");
  EXPECT_EQ(evaluations[1].a1, 0u);
  EXPECT_EQ(text_at(evaluations[1].a2), "story");
  const std::vector<StandInCall> reports = calls_to(kReportWatch);
  EXPECT_EQ(text_at(reports[0].a0), "goal");
  EXPECT_EQ(reports[0].a1, 10u);
  EXPECT_EQ(reports[0].a2, 11u);
  EXPECT_EQ(text_at(reports[1].a0), "story");
  EXPECT_EQ(reports[1].a1, 20u);
  EXPECT_EQ(reports[1].a2, 20u);
}

// With no labels the command is still dispatched. The code stands at offset 3, after the watch's
// own code, lead-in and count, so the position handed over in a2 is 4.
TEST_F(PageWaitWatchTest, AnEmptyWatchStillRunsItsVariableCommandThroughTheModeObject) {
  const Bytes operands = watch_operands(0);
  load_command(0x76, operands);
  EXPECT_EQ(m_.command_with_mode(kWatch, 0x76), 0u);
  EXPECT_TRUE(calls_to(kEvaluateLabel).empty());
  const std::vector<StandInCall> commands = calls_to(kModeCommand);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].a0, PCM::kModeObject);
  EXPECT_EQ(commands[0].a1, word(kManager + M::kControlCodeHandlers + 4 * 0x68));
  EXPECT_EQ(commands[0].a2, 4u);
  EXPECT_EQ(commands[0].a3, 0x68u);
}

// The count 21 is one above the limit. It has to be refused before the label values are stored,
// since those go into a stack frame with room for a fixed number.
TEST_F(PageWaitWatchTest, AWatchOfMoreThanTwentyLabelsIsRefusedBeforeItsFrameIsWritten) {
  load_command(0x76, watch_operands(21));
  const Bytes before = image_of(ram());
  {
    GuestTransaction transaction(ram());
    EXPECT_EQ(message_of([&] { m_.command_with_mode(kWatch, 0x76); }),
              "12CB48 watch list holds at most 20 labels");
  }
  EXPECT_TRUE(image_of(ram()) == before);
}

TEST_F(PageWaitWatchTest, ATimerStartedByTheScriptExpiresAfterItsPeriod) {
  // Lead-in 1, one byte 0xAA, then two four-byte numbers with the high byte first: the value
  // 0x00010203 and the limit 3.
  const Bytes operands = {1, 0xAA, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x03};
  load_command(0x79, operands);
  // A counter left at 9 is already past the limit of 3. Unless the start clears it, the steps
  // below would not begin with two zeros.
  ram().store32(PCM::kTimerRecord + PeriodicTimerRecord::kCounter, 9);
  EXPECT_EQ(m_.command(kTimer, 0x79), 0u);
  EXPECT_EQ(m_.read_offset(), 1 + operands.size());
  EXPECT_EQ(word(PCM::kTimerRecord + PeriodicTimerRecord::kValue), 0x010203u);
  EXPECT_EQ(word(PCM::kTimerRecord + PeriodicTimerRecord::kLimit), 3u);
  std::vector<std::uint64_t> steps;
  for (int i = 0; i < 4; ++i) steps.push_back(page_control(kAdvanceRequested, kPadWord));
  // With a limit of 3 the third step reports the expiry, and the fourth answers 0 again.
  EXPECT_EQ(steps, (std::vector<std::uint64_t>{0, 0, 1, 0}));

  load_command(0x29, {});
  EXPECT_EQ(m_.command(kTimer, 0x29), 0u);
  ASSERT_EQ(calls_to(kStopTimer).size(), 1u);
  EXPECT_EQ(calls_to(kStopTimer)[0].a0, PCM::kTimerRecord);
  // Code 0x29 stops the timer and has no operands, not even a lead-in, so the position stays at 1.
  EXPECT_EQ(m_.read_offset(), 1u);
}

TEST_F(PageWaitWatchTest, AnArmedLabelRecordSendsTheLineWaitBackToWhereItWasArmed) {
  const Bytes operands = join({{1, 1}, name_operand("goal")});
  load_command(0x7C, operands);
  const std::uint32_t record = fixtures::SyntheticManager::kLabelRecord;
  EXPECT_EQ(m_.command_with_mode(kArmLabel, 0x7C), 0u);
  EXPECT_EQ(m_.read_offset(), 1 + operands.size());
  EXPECT_EQ(word(record + LabelRecord::kArmed), 1u);
  EXPECT_EQ(word(record + LabelRecord::kBlock), 1u);
  EXPECT_EQ(text_at(word(record + LabelRecord::kName)), "goal");
  EXPECT_EQ(word(record + LabelRecord::kReturnLabel), m_.label_id(0, "start"));

  m_.read_at(5);
  // Moves the script away from where the record was armed, to position 5 under the label story.
  // The line wait must go back to the start label kept in the record, neither staying here nor
  // going to the armed target goal.
  ram().store32(m_.script.script_data + S::kCurrentLabel, m_.label_id(0, "story"));
  EXPECT_EQ(page_control(kBeginLineWait, 0), 1u);
  EXPECT_EQ(m_.current_block(), 0u);
  EXPECT_EQ(m_.current_label(), m_.label_id(0, "start"));
  EXPECT_EQ(m_.read_offset(), 0u);
}

// The operands are still read in full, including the two bytes behind the lead-in of 0, so that
// the script continues at the next command; only the arming is left out.
TEST_F(PageWaitWatchTest, DuringAutomaticAdvanceALabelCommandArmsNothing) {
  const Bytes operands = join({{0, 9, 9, 1}, name_operand("goal")});
  load_command(0x7C, operands);
  set_advancing(true);
  EXPECT_EQ(m_.command_with_mode(kArmLabel, 0x7C), 0u);
  EXPECT_EQ(m_.read_offset(), 1 + operands.size());
  EXPECT_EQ(word(fixtures::SyntheticManager::kLabelRecord + LabelRecord::kArmed), 0u);
}

// Only 0x47 takes a byte, and it takes it at once: reading a lead-in first would consume the 7.
// Code 0x23 answers 1 and 0x48 answers 0, and both leave the position at 1.
TEST_F(PageWaitWatchTest, SceneCommandsReadTheirByteWithoutALeadIn) {
  load_command(0x23, {7});
  EXPECT_EQ(m_.command(kSceneCommand, 0x23), 1u);
  ASSERT_EQ(calls_to(kNothing).size(), 1u);
  EXPECT_EQ(m_.read_offset(), 1u);

  load_command(0x47, {7});
  EXPECT_EQ(m_.command(kSceneCommand, 0x47), 0u);
  ASSERT_EQ(calls_to(kSceneValue).size(), 1u);
  EXPECT_EQ(calls_to(kSceneValue)[0].a0, 7u);
  EXPECT_EQ(m_.read_offset(), 2u);

  load_command(0x48, {7});
  EXPECT_EQ(m_.command(kSceneCommand, 0x48), 0u);
  EXPECT_EQ(m_.read_offset(), 1u);
}

// The progress switch is on before and after the restart, yet going back to the start label must
// not call the progress registration. The end flag is cleared, and the position returns from 5 to
// 0.
TEST_F(PageWaitWatchTest, TheRestartKeepsTheRegistrationSwitchAndRegistersNoProgress) {
  load_command(0x1A, {});
  m_.read_at(5);
  const std::uint32_t sd = m_.script.script_data;
  ram().store32(sd + S::kProgressEnabled, 1);
  ram().store32(sd + S::kEndFlag, 1);
  ram().store32(kManager + M::kSystemMenuObject, 0x301800);
  EXPECT_EQ(m_.command_with_mode(kRestart, 0x1A), 1u);
  ASSERT_EQ(calls_to(kInputObjectStep).size(), 1u);
  EXPECT_EQ(calls_to(kInputObjectStep)[0].a0, 0x301800u);
  // The return address is that of the call plus 8, past its delay slot, as the guest code would
  // have set it.
  EXPECT_EQ(calls_to(kInputObjectStep)[0].ra, 0x133FC8u + 8);
  EXPECT_TRUE(calls_to(kRegisterProgress).empty());
  EXPECT_EQ(word(sd + S::kProgressEnabled), 1u);
  EXPECT_EQ(word(sd + S::kEndFlag), 0u);
  EXPECT_EQ(m_.current_block(), 0u);
  EXPECT_EQ(m_.current_label(), m_.label_id(0, "start"));
  EXPECT_EQ(m_.read_offset(), 0u);
}

}  // namespace
}  // namespace hq7
