// The name input routine and the chapter hook command of the page module, translated, over an
// indexed script whose block 0 holds the commands' operands, with their resumes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/engine_routine_machine.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/synthetic_manager.h"
#include "guest/manager_record.h"
#include "guest/translation_kit.h"
#include "script/label_history_entry.h"
#include "script/script_data_record.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::EngineRoutineMachine;
using fixtures::IndexedScriptData;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using fixtures::StandInCall;
using Bytes = std::vector<std::uint8_t>;
using Targets = std::vector<std::uint32_t>;
using M = ManagerRecord;
using S = ScriptDataRecord;

constexpr std::uint32_t kManager = fixtures::SyntheticManager::kManager;

// The routines under test.
constexpr std::uint32_t kNameInput = 0x12EBF8;
// Called without arguments in the tests; what it needs comes from the manager and the script data.
constexpr std::uint32_t kChapterHook = 0x132D28;

// Callees stood in for.
constexpr std::uint32_t kPassOperands = 0x111870;
// Its a1 is the screen mode: 0 to 2 for the plain commands, 3 for the answer list and 4 for the
// two answers.
constexpr std::uint32_t kOpenScreen = 0x11A718;
// Its scripted answer selects which default the answer list falls back on.
constexpr std::uint32_t kStoryProgram = 0x100410;
// Receives the script data in a0 and the name of the chosen label in a2.
constexpr std::uint32_t kTransfer = 0x10D868;
constexpr std::uint32_t kRunHook = 0x19C9B8;

// The manager's word of the name editor record.
constexpr std::uint32_t kNameEditorWord = 0x34;
// Stored in the manager's word above and expected back as a0 when the screen opens.
constexpr std::uint32_t kNameEditor = 0x301800;
constexpr std::uint32_t kAutomaticEntry = 0x235E18;
// The fixture writes this text at kAutomaticEntry, and the automatic picks must leave a copy of it
// in an argument slot of the script data.
constexpr char kAutomaticText[] = "\x82\xC8\x82\xB5";
constexpr std::uint32_t kAnswerCount = 25;

// The answer labels of block 0: "n00" to "n24", all at offset 0.
std::string answer(std::uint32_t i) {
  // Gives two digits, so 7 becomes "n07". The fixed length of three characters is what makes each
  // answer operand five bytes long; it holds for i up to 99.
  return std::string("n") + static_cast<char>('0' + i / 10) + static_cast<char>('0' + i % 10);
}

// The fixture runs the translated commands on a synthetic manager and stands in for five callees
// only. A test calls load_answers first, because read_offset, mark and the transfer checks use the
// script data it builds.
class NameInputCommandsTest : public ::testing::Test {
 protected:
  NameInputCommandsTest() {
    TranslatedFunctionTable& t = m_.table();
    register_page_commands(t);
    register_text_format(t);
    for (const std::uint32_t callee :
         {kPassOperands, kOpenScreen, kStoryProgram, kTransfer, kRunHook}) {
      m_.stand_ins.add(t, callee, 0, 8);
    }
    ram().store32(kManager + kNameEditorWord, kNameEditor);
    fixtures::write_guest_text(ram(), kAutomaticEntry, kAutomaticText);
  }

  GuestRam& ram() { return m_.ram(); }
  // Block 0's code: a prefix byte and the 25 answers, each its block (0) and label name, then
  // one more byte; the read position at the prefix.
  void load_answers() {
    // The prefix is the byte the chapter hook command reads as its operand; the name input
    // commands with answers step over it.
    Bytes code = {1};
    ScrBlockBuilder block;
    for (std::uint32_t i = 0; i < kAnswerCount; ++i) {
      // One operand is the block number, three name characters and a closing zero, five bytes in
      // all.
      code.push_back(0);
      for (const char c : answer(i)) code.push_back(static_cast<std::uint8_t>(c));
      code.push_back(0);
      block.label(answer(i), 0);
    }
    // A byte after the last answer, so that reading too far would move the position past the
    // expected end.
    code.push_back(0x55);
    sd_ = IndexedScriptData::build(ram(), ScenarioLinkBuilder().block(block.code(code)).build());
    // The new script data has to be linked to the manager, and its read pointer set back to the
    // start of block 0. Tests call load_answers again between runs for this reset.
    ram().store32(kManager + M::kScriptData, sd_.script_data);
    ram().store32(sd_.script_data + S::kReadPointer0, sd_.bases[0]);
  }
  // The distance from the start of block 0: 0 means nothing was read, 1 that only the prefix was.
  std::uint32_t read_offset() {
    return ram().load32(sd_.script_data + S::kReadPointer0) - sd_.bases[0];
  }
  // The flag decides between the two ways of a command: armed it picks by itself and returns 0,
  // otherwise it opens the screen and returns 1.
  void arm(bool armed) { ram().store32(kManager + M::kAutoAdvanceActive, armed ? 1 : 0); }
  // Sets the kLeft bit in the label's history entry and keeps the entry's other bits.
  void mark(std::uint32_t i) {
    const std::uint32_t entry =
        sd_.history_table + LabelHistoryEntry::kSize * sd_.label_id(ram(), 0, answer(i));
    ram().store32(entry, ram().load32(entry) | LabelHistoryEntry::kLeft);
  }
  // The label name the transfer was handed.
  std::string transferred_to() {
    const std::vector<StandInCall> calls = m_.stand_ins.calls_to(kTransfer);
    // With no transfer or several, the count is returned as text, so the caller's comparison fails
    // with a readable reason and no missing call is indexed.
    if (calls.size() != 1) return "(" + std::to_string(calls.size()) + " transfers)";
    EXPECT_EQ(calls[0].a0, sd_.script_data);
    EXPECT_EQ(calls[0].a1, 0u);
    EXPECT_EQ(calls[0].a3, 0u);
    return fixtures::read_guest_text(ram(), calls[0].a2);
  }
  std::string argument_slot(std::uint32_t slot) {
    return fixtures::read_guest_text(ram(), sd_.script_data + script_data_argument_slot(slot));
  }

  EngineRoutineMachine m_;
  // Empty until load_answers fills it.
  IndexedScriptData sd_;
};

TEST_F(NameInputCommandsTest, ThePlainCommandsReadOverTheirOperandsWhileArmedElseOpenTheScreen) {
  load_answers();
  for (const std::uint32_t v : {18u, 19u, 20u}) {
    SCOPED_TRACE(v);
    m_.stand_ins.clear_log();
    arm(true);
    EXPECT_EQ(m_.run(kNameInput, 0, v), 0u);
    EXPECT_EQ(m_.stand_ins.targets(), Targets{kPassOperands});
    // The callee gets the command byte itself, as it has to know which command's operands to pass
    // over.
    EXPECT_EQ(m_.stand_ins.calls_to(kPassOperands)[0].a0, kManager);
    EXPECT_EQ(m_.stand_ins.calls_to(kPassOperands)[0].a1, v);

    m_.stand_ins.clear_log();
    arm(false);
    EXPECT_EQ(m_.run(kNameInput, 0, v), 1u);
    // This one is an assertion because the next line takes the first call from the list.
    ASSERT_EQ(m_.stand_ins.targets(), Targets{kOpenScreen});
    const StandInCall open = m_.stand_ins.calls_to(kOpenScreen)[0];
    EXPECT_EQ(open.a0, kNameEditor);
    // Commands 18, 19 and 20 open modes 0, 1 and 2. They have no answer lists, so a2 and a3 are
    // zero.
    EXPECT_EQ(open.a1, v - 18);
    EXPECT_EQ(open.a2, 0u);
    EXPECT_EQ(open.a3, 0u);
    EXPECT_EQ(read_offset(), 0u);
  }
  // Any other command byte answers 1 and reads nothing.
  m_.stand_ins.clear_log();
  EXPECT_EQ(m_.run(kNameInput, 0, 0x80), 1u);
  EXPECT_TRUE(m_.stand_ins.targets().empty());
  EXPECT_EQ(read_offset(), 0u);
}

TEST_F(NameInputCommandsTest, TheAnswerListReadsAllItsEntriesAndPicksTheStorysDefault) {
  struct Case {
    std::int32_t story;
    std::uint32_t shown;
    // The index of the answer taken when no label is marked.
    std::uint32_t picked;
  };
  const Case cases[] = {{0, 25, 19}, {1, 21, 20}, {2, 15, 14}};
  // The prefix and 25 operands of 5 bytes make 126, which leaves the closing 0x55 unread. The same
  // end is expected for each story, so the operands are consumed whatever the story picks.
  constexpr std::uint32_t kAllRead = 1 + kAnswerCount * 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story);
    load_answers();
    m_.stand_ins.script(kStoryProgram, {c.story});
    m_.stand_ins.clear_log();
    arm(false);
    EXPECT_EQ(m_.run(kNameInput, 0, 0x82), 1u);
    EXPECT_EQ(read_offset(), kAllRead);
    ASSERT_EQ(m_.stand_ins.calls_to(kOpenScreen).size(), 1u);
    const StandInCall open = m_.stand_ins.calls_to(kOpenScreen)[0];
    EXPECT_EQ(open.a1, 3u);
    // a2 points to the block numbers and a3 to the name pointers, four bytes per entry. Looking at
    // entry 24 shows that both lists are filled to their end.
    EXPECT_EQ(ram().load32(open.a2 + 4 * 24), 0u);
    EXPECT_EQ(fixtures::read_guest_text(ram(), ram().load32(open.a3 + 4 * 24)), answer(24));
    EXPECT_TRUE(m_.stand_ins.calls_to(kTransfer).empty());

    // The unarmed run moved the read pointer to the end, so the script is built again before the
    // armed one.
    load_answers();
    m_.stand_ins.clear_log();
    arm(true);
    EXPECT_EQ(m_.run(kNameInput, 0, 0x82), 0u);
    EXPECT_EQ(read_offset(), kAllRead);
    EXPECT_TRUE(m_.stand_ins.calls_to(kOpenScreen).empty());
    // The automatic way goes straight to the label: story 0 transfers to "n19", story 1 to "n20"
    // and story 2 to "n14".
    EXPECT_EQ(transferred_to(), answer(c.picked));
    EXPECT_EQ(argument_slot(2), kAutomaticText);
  }
  // A marked label among the shown entries is picked; one beyond them is not.
  load_answers();
  m_.stand_ins.script(kStoryProgram, {2});
  // The flag is still armed from the loop. Story 2 would pick entry 14 without marks; entry 3 must
  // win over it, and entry 20 lies outside the 15 entries of that story.
  mark(3);
  mark(20);
  m_.stand_ins.clear_log();
  EXPECT_EQ(m_.run(kNameInput, 0, 0x82), 0u);
  EXPECT_EQ(transferred_to(), answer(3));
  // Another story program value opens nothing, and its automatic pick is entry 0.
  load_answers();
  m_.stand_ins.script(kStoryProgram, {3});
  m_.stand_ins.clear_log();
  EXPECT_EQ(m_.run(kNameInput, 0, 0x82), 0u);
  EXPECT_EQ(transferred_to(), answer(0));
  arm(false);
  load_answers();
  m_.stand_ins.clear_log();
  EXPECT_EQ(m_.run(kNameInput, 0, 0x82), 1u);
  // The story program is asked, but neither the screen nor the transfer follows.
  EXPECT_EQ(m_.stand_ins.targets(), Targets{kStoryProgram});
}

TEST_F(NameInputCommandsTest, TheTwoAnswerCommandOpensModeFourOrPicksItsSecondAnswer) {
  load_answers();
  arm(false);
  EXPECT_EQ(m_.run(kNameInput, 0, 0x81), 1u);
  // Prefix and two operands, 11 bytes; the other 23 answers stay unread.
  EXPECT_EQ(read_offset(), 1u + 2 * 5);
  ASSERT_EQ(m_.stand_ins.calls_to(kOpenScreen).size(), 1u);
  const StandInCall open = m_.stand_ins.calls_to(kOpenScreen)[0];
  EXPECT_EQ(open.a0, kNameEditor);
  EXPECT_EQ(open.a1, 4u);
  // Offset 4 in the list of name pointers is the second answer.
  EXPECT_EQ(fixtures::read_guest_text(ram(), ram().load32(open.a3 + 4)), answer(1));

  load_answers();
  m_.stand_ins.clear_log();
  arm(true);
  EXPECT_EQ(m_.run(kNameInput, 0, 0x81), 0u);
  EXPECT_EQ(read_offset(), 1u + 2 * 5);
  EXPECT_EQ(transferred_to(), answer(1));
  // The text goes to slot 3 here, while the answer list uses slot 2.
  EXPECT_EQ(argument_slot(3), kAutomaticText);
}

TEST_F(NameInputCommandsTest, TheChapterHookCommandReadsItsByteWhateverTheHook) {
  load_answers();
  // The hook is given the name of the current label, so label "n07" must arrive as a0. The prefix
  // byte 1 is the command's operand and arrives as a1.
  ram().store32(sd_.script_data + S::kCurrentLabel, sd_.label_id(ram(), 0, answer(7)));
  ram().store32(0x1E4AB70, 0);
  EXPECT_EQ(m_.run(kChapterHook), 0u);
  EXPECT_EQ(read_offset(), 1u);
  ASSERT_EQ(m_.stand_ins.targets(), Targets{kRunHook});
  const StandInCall hook = m_.stand_ins.calls_to(kRunHook)[0];
  EXPECT_EQ(fixtures::read_guest_text(ram(), hook.a0), answer(7));
  EXPECT_EQ(hook.a1, 1u);
}

// --- resumes -------------------------------------------------------------------------------------

TEST(NameInputCommandsResume, EachRoutineResumesAtTheReturnOfEveryCall) {
  constexpr std::int32_t kM = 0x300100;
  constexpr std::int32_t kEditor = 0x301800;
  constexpr std::int32_t kSd = 0x400000;
  constexpr std::int32_t kName = 0x301900;
  const auto armed = [](GuestRam& ram) { ram.store32(kM + M::kAutoAdvanceActive, 1); };
  // The closing number counts the calls on the path. With two answers the block byte and the name
  // are read twice, so 9 callees give 11 calls. The answer list makes 4 calls before its entries
  // and 2 for each of the 25, then 4 more when armed (58) or 2 when the screen opens (56).
  const std::vector<fixtures::ResumeCase> cases = {
      {"plain, armed",
       kNameInput,
       {0, 19},
       {{0x10FB38, {kM}}, {0x1134B0, {kEditor}}, {0x1133A8, {kSd}}, {kPassOperands, {}}},
       {},
       armed,
       4},
      {"plain",
       kNameInput,
       {0, 20},
       {{0x10FB38, {kM}}, {0x1134B0, {kEditor}}, {0x1133A8, {kSd}}, {kOpenScreen, {}}},
       {},
       nullptr,
       4},
      {"two answers, armed",
       kNameInput,
       {0, 0x81},
       {{0x10FB38, {kM}},
        {0x1134B0, {kEditor}},
        {0x1133A8, {kSd}},
        {0x10D638, {}},
        {0x10D5D8, {0}},
        {0x10D680, {kName}},
        {0x10D590, {}},
        {0x115F88, {1}},
        {kTransfer, {}}},
       {},
       armed,
       11},
      {"two answers",
       kNameInput,
       {0, 0x81},
       {{0x10FB38, {kM}},
        {0x1134B0, {kEditor}},
        {0x1133A8, {kSd}},
        {0x10D638, {}},
        {0x10D5D8, {0}},
        {0x10D680, {kName}},
        {kOpenScreen, {}}},
       {},
       nullptr,
       9},
      {"answer list, armed",
       kNameInput,
       {0, 0x82},
       {{0x10FB38, {kM}},
        {0x1134B0, {kEditor}},
        {0x1133A8, {kSd}},
        {0x10D638, {}},
        {0x10D5D8, {0}},
        {0x10D680, {kName}},
        {0x10D590, {}},
        {kStoryProgram, {1}},
        {0x115F88, {20}},
        {kTransfer, {}}},
       {},
       armed,
       4 + 2 * kAnswerCount + 4},
      {"answer list",
       kNameInput,
       {0, 0x82},
       {{0x10FB38, {kM}},
        {0x1134B0, {kEditor}},
        {0x1133A8, {kSd}},
        {0x10D638, {}},
        {0x10D5D8, {0}},
        {0x10D680, {kName}},
        {kStoryProgram, {2}},
        {kOpenScreen, {}}},
       {},
       nullptr,
       4 + 2 * kAnswerCount + 2},
      {"chapter hook",
       kChapterHook,
       {},
       {{0x10FB38, {kM}}, {0x1133A8, {kSd}}, {0x10D5D8, {4}}, {0x10D750, {kName}}, {kRunHook, {}}},
       {},
       nullptr,
       5},
  };
  // Registering the page commands alone is enough here, as each case lists its own callees.
  EXPECT_EQ(fixtures::resume_faults(cases, register_page_commands), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
