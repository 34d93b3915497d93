#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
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
#include "script/script_data_record.h"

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

// Guest entry addresses of the routines. The variable tests pass kOperate and kCompare to
// m_.command together with a code byte, while the page start tests pass theirs to m_.run with raw
// arguments.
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
// Three consecutive words, one code in each. The fixture below fills them with 43, 44 and 45.
constexpr std::uint32_t kExecutedCodes = 0x206210;
// The four jump targets the look-ahead knows. kHoldCase ends the scan with 1, kStopCase ends it
// with 0, kNothingCase lets it go on, and kLabelCase stops or goes on according to the label's
// name.
constexpr std::uint32_t kHoldCase = 0x12F450;
constexpr std::uint32_t kNothingCase = 0x12F458;
constexpr std::uint32_t kStopCase = 0x12F538;
constexpr std::uint32_t kLabelCase = 0x12F540;

// The parts are placed end to end with no length or separator between them, so each part must
// already be in script form.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// Gives no prefix and no leading zeros, as the resume error prints its address: 0x12F3C4 becomes
// 12f3c4. A 32-bit value needs at most eight digits and the terminator, which fit in the 16 bytes.
std::string lower_hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// Copies all of the bytes, so an image taken before a run is not changed by what the run writes.
Bytes image_of(GuestRam& ram) { return {ram.bytes().begin(), ram.bytes().end()}; }

// Shared base of both halves: it owns the machine and shortens access to its RAM, guest text and
// call log. gtest builds a new fixture object for each test, so no script or variable carries over
// from one test to the next, only between the cases of one loop.
class PageCommandsTest : public ::testing::Test {
 protected:
  // The empty default lets gtest and the derived fixture construct this class without arguments.
  explicit PageCommandsTest(std::initializer_list<std::uint32_t> real = {}) : m_(real) {}

  // Block 0 holds the code byte, then its operands, then filler; the read position is at the
  // operands.
  void load_command(std::uint8_t code, const Bytes& operands) {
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

// The operands are a lead-in, a big-endian variable number, the operator and a big-endian value.
// The bytes 0xFF 0xFE mean -2 to code 0x68 but variable number 65534 to code 0x69, which is why
// that variable is given the value 77.
TEST_F(VariableCommandsTest, OperatorCommandsApplyAnImmediateSignedAndAVariableUnsigned) {
  struct Case {
    const char* what;
    std::uint8_t code;
    Bytes operands;
    std::int16_t expected;
    std::uint32_t read_past;
  };
  // Variable 10 starts at 7 and variable 11 at 9, so adding 5 gives 12 and subtracting variable 11
  // gives -2. With a lead-in of 0 two more bytes are passed over before the variable number, so
  // eight bytes are read instead of six, and 7 + 1 gives 8.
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
    // Set again in each case, because the case before may have changed variable 10.
    m_.set_variable(10, 7);
    m_.set_variable(11, 9);
    m_.set_variable(65534, 77);
    EXPECT_EQ(m_.command(kOperate, c.code), 0u);
    EXPECT_EQ(m_.variable(10), c.expected);
    // The code byte takes offset 0, so the operands start at 1: six bytes read leave the position
    // at 7.
    EXPECT_EQ(m_.read_offset(), 1 + c.read_past);
  }
}

// The jump is taken when the comparison fails. A comparison that holds must still read the second
// lead-in and the label name, or the next command would be read from the middle of the name.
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
    // The lead-in, variable number, comparison code and two value bytes are followed by a second
    // lead-in of 1 and the target's name.
    const Bytes operands = join({{1, 0, 10, c.comparison}, c.value, {1}, name_operand("goal")});
    load_command(c.code, operands);
    m_.set_variable(10, -2);
    m_.set_variable(11, 5);
    m_.set_variable(65534, -2);
    EXPECT_EQ(m_.command(kCompare, c.code), 0u);
    if (c.transfers) {
      // The name is found in another block: the current block, the read position and the current
      // label all move to goal in block 1.
      EXPECT_EQ(m_.current_block(), 1u);
      EXPECT_EQ(m_.read_offset(), PCM::kGoalOffset);
      EXPECT_EQ(m_.current_label(), m_.label_id(1, "goal"));
    } else {
      EXPECT_EQ(m_.current_block(), 0u);
      // Every operand byte has been read, the unused name included, and the script goes on in the
      // same block under the same label.
      EXPECT_EQ(m_.read_offset(), 1 + operands.size());
      EXPECT_EQ(m_.current_label(), m_.label_id(0, "start"));
    }
  }
}

TEST_F(VariableCommandsTest, AForeignCodeReachingTheComparisonReadsOnlyTheLeadIn) {
  load_command(0x72, join({{1, 0, 10, 0, 0, 0, 1}, name_operand("goal")}));
  // Only the lead-in at offset 1 is consumed, so the position ends at 2, and the name that follows
  // causes no transfer.
  EXPECT_EQ(m_.command(kCompare, 0x72), 0u);
  EXPECT_EQ(m_.read_offset(), 2u);
  EXPECT_EQ(m_.current_block(), 0u);
}

// The routine takes its code in a1, whereas a stub is entered with the mode object there and the
// code in a3. A stub that passed its own a1 on would hand the routine an address instead of a
// code.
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
  const Bytes operands = join({{1, 0, 10, OperatorCode::kAdd, 0, 11, 1}, name_operand("goal")});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.stub);
    // Reloads the script and both variables before each run, so the stub and the routine start
    // from the same state and their results can be compared directly.
    const auto outcome = [&](std::uint32_t entry, std::uint32_t a1) {
      load_command(c.code, operands);
      m_.set_variable(10, 3);
      m_.set_variable(11, 4);
      const std::uint64_t v0 = m_.run(entry, 0, a1, 1, c.code);
      return std::vector<std::uint32_t>{static_cast<std::uint32_t>(v0),
                                        static_cast<std::uint32_t>(m_.variable(10)),
                                        m_.current_block(), m_.read_offset()};
    };
    // The routine's own outcome is the reference, so no expected numbers are written here. For
    // code 0x68, for example, the immediate 11 is added to 3, while code 0x69 adds the 4 held by
    // variable 11.
    const std::vector<std::uint32_t> by_routine = outcome(c.routine, c.code);
    EXPECT_EQ(outcome(c.stub, PCM::kModeObject), by_routine);
  }
}

// Comparison code 9 leads to a call of a diagnostic routine that has no translation, so the run
// ends in an error there.
TEST_F(VariableCommandsTest, AnUnknownComparisonCodeFailsAtTheDiagnosticWithNoTransfer) {
  load_command(0x70, join({{1, 0, 10, 9, 0, 1, 1}, name_operand("goal")}));
  const Bytes before = image_of(ram());
  {
    // The inner scope ends the transaction without a commit, and only then is RAM compared with
    // the image taken before the run.
    GuestTransaction transaction(ram());
    EXPECT_EQ(message_of([&] { m_.command(kCompare, 0x70); }),
              "Unrecovered source function 0x0016fa50 (VM call 0x10105c -> 0x16fa50)");
  }
  EXPECT_TRUE(image_of(ram()) == before);
}

// --- page start ---------------------------------------------------------------------------------

constexpr std::uint32_t kClearTextPage = 0x1114F8;
// Stored in the manager by the fixture and expected again as the a1 of kSetTextSpeed.
constexpr std::uint32_t kTextSpeedSetting = 3;
// Control codes of the look-ahead's fixture table.
constexpr std::uint8_t kHoldCode = 20;
constexpr std::uint8_t kStopCode = 21;
// The fixture's table sends this code to kForeignCase, an address that is none of the look-ahead's
// four cases.
constexpr std::uint8_t kForeignCaseCode = 23;
constexpr std::uint8_t kLabelCode = 110;
constexpr std::uint8_t kExecutedCode = 43;
constexpr std::uint32_t kForeignCase = 0x12F460;
constexpr std::uint32_t kExecutedHandler = 0x1AB000;

// A label command's field after its length (the lead-in): the byte passed over, the name.
Bytes label_field(const std::string& name) { return join({{0}, name_operand(name)}); }

// Prepares the guest data the look-ahead depends on: the case table, the list of executed codes
// and one handler. A test then only has to lay down the script to be scanned.
class PageStartRoutinesTest : public PageCommandsTest {
 protected:
  PageStartRoutinesTest() {
    m_.stand_ins().add(m_.table(), kClearTextPage);
    // The table has one word for each code from 11 to 133, so code 20 lies at byte offset 4 * (20
    // - 11) = 36. Codes outside that range have no entry and must not be looked up.
    for (std::uint32_t code = 11; code <= 133; ++code) {
      std::uint32_t target = kNothingCase;
      if (code == kHoldCode) target = kHoldCase;
      if (code == kStopCode) target = kStopCase;
      if (code == kLabelCode) target = kLabelCase;
      if (code == kForeignCaseCode) target = kForeignCase;
      ram().store32(kCaseTable + 4 * (code - 11), target);
    }
    for (std::uint32_t i = 0; i < 3; ++i) ram().store32(kExecutedCodes + 4 * i, kExecutedCode + i);
    // Handlers are indexed by the code itself, not by its place in the list of three. Only code 43
    // gets one, so a test that scans 44 or 45 would have to store its handler first.
    ram().store32(kManager + M::kControlCodeHandlers + 4 * kExecutedCode, kExecutedHandler);
    ram().store32(kManager + M::kTextSpeedSetting, kTextSpeedSetting);
  }
  // The look-ahead's script at offset 8 of block 0, the read position there.
  void load_scan(const ScriptTextBuilder& scan) {
    ScriptTextBuilder code;
    // Eight filler bytes put the scan at offset 8, away from the start of the block, so a position
    // put back to 8 can be told from one reset to 0.
    code.fillers(8);
    // The bytes are already encoded, so they are copied raw; adding them as codes would encode
    // them a second time.
    for (const std::uint8_t byte : scan.bytes()) code.raw({byte});
    code.fillers(8);
    m_.load(code);
    m_.read_at(8);
  }
};

// The label story ends the look-ahead with 0, so the hold check goes on to the checkpoint request.
// The first kWordSixteenSet belongs to that check and the second to the page record step, which
// does not clear the text here. The order of the list is part of what is tested.
TEST_F(PageStartRoutinesTest, AFullStartRunsItsStepsInOrderAndLeavesThePageSettled) {
  load_scan(ScriptTextBuilder().field(kLabelCode, label_field("story")));
  const std::uint32_t slots = kManager + M::kSceneEffectSlots;
  // Only slot 3 has a nonzero first word. The start must mark that slot and leave slot 4 unmarked.
  ram().store32(slots + 3 * M::kSceneEffectSlotSize, 1);
  ram().store32(kManager + 0x718, 9);
  ram().store32(kManager + 0x71C, 9);
  ram().store32(kManager + M::kTextModeSecondFlag, 5);
  m_.stand_ins().script(kCheckpointRequest, {4});

  EXPECT_EQ(m_.run(kFullStart, 0x55), 0u);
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
  // The page is registered under the current label start, although the label story stands at the
  // read position.
  EXPECT_EQ(text_at(calls_to(kRegisterPage)[0].a0), "start");
  EXPECT_EQ(calls_to(kRegisterPage)[0].a1, 0u);

  // The first two words were seeded with 9, so the 1 and the 0 must have been written by the
  // start.
  EXPECT_EQ(word(kManager + 0x718), 1u);
  EXPECT_EQ(word(kManager + 0x71C), 0u);
  EXPECT_EQ(word(kManager + 0x720), 0u);
  EXPECT_EQ(word(slots + 3 * M::kSceneEffectSlotSize + SceneEffectSlot::kMarked), 1u);
  EXPECT_EQ(word(slots + 4 * M::kSceneEffectSlotSize + SceneEffectSlot::kMarked), 0u);
  EXPECT_EQ(word(fixtures::SyntheticManager::kReadbackContext), 1u);
  EXPECT_EQ(word(kManager + M::kTextModeSecondFlag), 0u);
  EXPECT_EQ(m_.read_offset(), 8u);
}

// An open record scope answers the hold check at once, so the first kWordSixteenSet of the full
// list drops out together with the checkpoint request. The one that remains comes from the page
// record step.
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

// Unlike the full start, this one makes no hold check, font object reset, page record step or
// registration.
TEST_F(PageStartRoutinesTest, TheShortStartRunsColourReadbackAndSpeed) {
  EXPECT_EQ(m_.run(kShortStart, 0x55), 0u);
  EXPECT_EQ(m_.stand_ins().targets(),
            (std::vector<std::uint32_t>{kNeutralColour, kSetTextSpeed, kPadClaim}));
  EXPECT_EQ(word(fixtures::SyntheticManager::kReadbackContext), 1u);
}

// The sources are asked in the order of the cases and the first nonzero one is returned as it
// stands. In the scope and return record cases the script also has a hold code, so reaching the
// look-ahead by mistake would give 1 instead of 6 or 8.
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
    // Without this the log would still hold the calls of earlier cases and the list of targets
    // would not match.
    m_.stand_ins().clear_log();
    m_.stand_ins().script(kWordSixteenSet, {c.resume_hold});
    m_.stand_ins().script(kCheckpointRequest, {4});
    ram().store32(kManager + M::kRecordScope, c.scope);
    ram().store32(PCM::kReturnRecord, c.return_word);
    EXPECT_EQ(m_.run(kHoldCheck), c.result);
    EXPECT_EQ(m_.stand_ins().targets(), c.targets);
  }
}

// The result tells which code ended the scan. A hold code behind a stop or a named label must not
// count, so those give 0, while a label whose name begins with an underscore is passed over and
// the hold code behind it gives 1. Codes 5 and 134 lie just outside the table's 11 to 133 and are
// passed over too.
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
    // The scan only looks ahead: however it ends, the page must start reading where it stood
    // before.
    EXPECT_EQ(m_.read_offset(), 8u);
    EXPECT_TRUE(calls_to(kModeCommand).empty());
  }
}

// The handler comes from the manager's entry for code 43. The a2 of 9 is the position just past
// the code byte at 8, and ra is the call's address plus 8, since a MIPS call returns behind its
// delay slot.
TEST_F(PageStartRoutinesTest, AnExecutedCodeRunsOnceThroughTheModeObjectDuringTheScan) {
  load_scan(ScriptTextBuilder().code(kExecutedCode).code(kStopCode));
  EXPECT_EQ(m_.run(kLookAhead), 0u);
  const std::vector<StandInCall> commands = calls_to(kModeCommand);
  // An assertion that ends the test, because the lines below index the first element.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].a0, PCM::kModeObject);
  EXPECT_EQ(commands[0].a1, kExecutedHandler);
  EXPECT_EQ(commands[0].a2, 9u);
  EXPECT_EQ(commands[0].a3, kExecutedCode);
  EXPECT_EQ(commands[0].ra, 0x12F4E0u + 8);
  EXPECT_EQ(m_.read_offset(), 8u);
}

// The table entry is followed as a jump to whatever address it holds; one outside the four cases
// is reported as a function that was not recovered.
TEST_F(PageStartRoutinesTest, ACaseOutsideTheFourIsAComputedJump) {
  load_scan(ScriptTextBuilder().code(kForeignCaseCode));
  GuestTransaction transaction(ram());
  EXPECT_EQ(message_of([&] { m_.run(kLookAhead); }),
            "Unrecovered source function 0x0012f460 (VM call 0x12f448 -> 0x12f460)");
}

// Enters the routine at the return address of its mode object call, with registers and stack frame
// set by hand as they would be in mid-scan. The position is 9, behind the executed code, so the
// scan goes on to the hold code and answers 1.
TEST_F(PageStartRoutinesTest, TheLookAheadResumesAfterItsExecutedCommandAndRefusesOtherAddresses) {
  load_scan(ScriptTextBuilder().code(kExecutedCode).code(kHoldCode));
  m_.read_at(9);
  fixtures::HandRun run(m_.engine.machine, {kScratchpadBase, kScratchpadStackTop}, true);
  GuestContext& ctx = run.context;
  ctx.set_w(kSp, kScratchpadStackTop - 80);
  ctx.set_w(kS0, 1);
  ctx.set_w(kS1, 0);
  ctx.set_w(kS2, m_.script.script_data);
  ctx.set_w(kS3, kManager);
  // The position the scan began at. The routine must put this back at its end, which the read
  // offset of 8 confirms.
  ctx.set_w(kS4, 8);
  ctx.set_w(kS5, kExecutedCode);
  // The saved return address lies at offset 64 of the 80-byte frame. The routine's exit loads it,
  // so the run ends with pc at the sentinel.
  guest_store32(run.memory, kScratchpadStackTop - 80 + 64, kReturnSentinel);
  run.run_translation(kLookAhead, 0x12F4E0 + 8);
  EXPECT_EQ(ctx.w(kV0), 1u);
  EXPECT_EQ(ctx.pc, kReturnSentinel);
  EXPECT_EQ(m_.read_offset(), 8u);

  // The address just after the entry, the call itself and an address near the routine's end are
  // all refused: in mid-routine it resumes only behind a call it made.
  for (const std::uint32_t pc : {0x12F3C4u, 0x12F4E0u, 0x12F594u}) {
    EXPECT_EQ(message_of([&] { run.run_translation(kLookAhead, pc); }),
              "Translated routine 12F3C0 cannot resume at 0x" + lower_hex(pc));
  }
}

// An active page with its pending word set only has that word cleared. Otherwise the text is
// cleared when the resume record does not hold, the choice word is set and the return record is 0,
// asked in that order until one forbids it. An inactive page is not asked for its pending word, so
// the 1 in the third case has no effect.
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
    ram().store32(PCM::kPageRecord + 4, c.page_active);
    m_.stand_ins().script(kPageWordTwelveSet, {c.word_twelve});
    m_.stand_ins().script(kWordSixteenSet, {c.resume_hold});
    m_.stand_ins().script(kChoiceEntryWord, {c.choice_word});
    ram().store32(PCM::kReturnRecord, c.return_word);
    m_.run(kPageRecordStep);
    EXPECT_EQ(m_.stand_ins().targets(), c.targets);
    // Whichever path was taken, the choice entry word is set to 1 exactly once.
    const std::vector<StandInCall> set = calls_to(kSetChoiceEntryWord);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].a0, PCM::kChoiceEntries);
    EXPECT_EQ(set[0].a1, 1u);
  }
}

// The label story lies at offset 8 and the position is moved to 1, yet the name passed on is
// start. The a1 of 9 goes through unchanged and the callee's 6 comes back as the result.
TEST_F(PageStartRoutinesTest, RegistrationNamesTheCurrentLabelNotTheOneAtTheReadPosition) {
  load_scan(ScriptTextBuilder().field(kLabelCode, label_field("story")));
  m_.read_at(1);
  m_.stand_ins().script(kRegisterPage, {6});
  EXPECT_EQ(m_.run(kRegistration, 0, 9), 6u);
  ASSERT_EQ(calls_to(kRegisterPage).size(), 1u);
  EXPECT_EQ(text_at(calls_to(kRegisterPage)[0].a0), "start");
  EXPECT_EQ(calls_to(kRegisterPage)[0].a1, 9u);
}

TEST_F(PageStartRoutinesTest, PageStartEntriesRunTheTranslations) {
  load_scan(ScriptTextBuilder().code(kStopCode));
  EngineRoutineMachine& e = m_.engine;
  const GuestCallDispatcher dispatcher = e.machine.dispatcher();
  GuestTransaction transaction(ram());
  const std::uint64_t v0 = e.script_servers.page_start.call(RoutedCall{
      dispatcher, e.router, ram(), SourceCall{kRegistration, 0, 4, 0, 0, nullptr, nullptr}});
  transaction.commit();
  EXPECT_EQ(v0, 0u);
  ASSERT_EQ(calls_to(kRegisterPage).size(), 1u);
  EXPECT_EQ(text_at(calls_to(kRegisterPage)[0].a0), "start");
  EXPECT_EQ(calls_to(kRegisterPage)[0].a1, 4u);
}

}  // namespace
}  // namespace hq7
