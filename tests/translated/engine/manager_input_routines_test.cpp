// The manager input entries of the wait, menu and interval keys, the menu request record's
// routines and the new line, translated: against the pad library and the manager's routines,
// beside the native input entries and page control that answer the same addresses, and with
// their resumes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/engine_routine_machine.h"
#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "fixtures/script_text_builder.h"
#include "fixtures/synthetic_manager.h"
#include "fixtures/text_command_machine.h"
#include "guest/font_records.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/menu_request_record.h"
#include "guest/pad_record.h"
#include "guest/page_record.h"
#include "guest/script_variables.h"
#include "guest/translation_kit.h"
#include "script/page_control.h"
#include "script/script_data_record.h"
#include "translated/engine/engine_module.h"
#include "translated/save/save_module.h"
#include "translated/scenes/scenes_module.h"
#include "translated/text/text_module.h"

namespace hq7 {
namespace {

using fixtures::EngineRoutineMachine;
using fixtures::StandInCall;
using M = ManagerRecord;
using Targets = std::vector<std::uint32_t>;

// The fixture's manager address, used here in place of a literal so that the tests and the
// synthetic manager's layout agree.
constexpr std::uint32_t kManager = fixtures::SyntheticManager::kManager;

// The routines under test.
constexpr std::uint32_t kWaitKey = 0x121AA8;
constexpr std::uint32_t kMenuKey = 0x121E50;
constexpr std::uint32_t kIntervalKey = 0x122220;
constexpr std::uint32_t kSetRequest = 0x1225B0;
constexpr std::uint32_t kStepRequest = 0x1225E0;
constexpr std::uint32_t kCloseRequest = 0x122620;
constexpr std::uint32_t kNewLine = 0x122900;

// Callees stood in for.
constexpr std::uint32_t kStartEffectSlot = 0x116180;
constexpr std::uint32_t kOptionQuery = 0x175F78;
constexpr std::uint32_t kStepMenu = 0x121878;
constexpr std::uint32_t kCloseMenu = 0x121900;
constexpr std::uint32_t kPageWaitGetter = 0x11FE00;
constexpr std::uint32_t kLineWaitGetter = 0x11FFB0;
constexpr std::uint32_t kChoiceGetter = 0x11E6C8;
constexpr std::uint32_t kStartNewLine = 0x16A998;
constexpr std::uint32_t kLineCounter = 0x16BAB0;
constexpr std::uint32_t kLineLimitJump = 0x119EB0;

// The handler objects the getters answer and the normal one, sharing one table whose word 3 is
// the verdict method below (where the router runs a translation nested).
constexpr std::uint32_t kPageWaitHandler = 0x310000;
constexpr std::uint32_t kLineWaitHandler = 0x310010;
constexpr std::uint32_t kChoiceHandler = 0x310020;
constexpr std::uint32_t kNormalHandler = 0x310030;
constexpr std::uint32_t kHandlerTable = 0x310100;
// The handlers reach this method through table word 3, at byte offset 12.
constexpr std::uint32_t kVerdictMethod = 0x142100;
// The manager's entry record 1, which the keys ask about.
constexpr std::uint32_t kEntryRecord = 0x310200;
constexpr std::uint32_t kMenuRequestRecord = 0x310300;
constexpr std::uint32_t kLineLimitRecord = 0x310400;

// The verdict method logs (a0, a1, the auto-advance flag as it stood) and answers kVerdictAnswer.
constexpr std::uint32_t kVerdictLog = 0x1FA0000;
// The log starts with a count word and grows by 12 bytes a call, so 170 calls fit before it would
// reach this answer word 0x800 bytes on.
constexpr std::uint32_t kVerdictAnswer = 0x1FA0800;

constexpr std::uint16_t kWaitButton = 0x1000;
constexpr std::uint16_t kIntervalButton = 0x0008;

// Stands in for a handler's method as a translated function of its own. It records the
// auto-advance flag at the moment of the call, which lets a test see whether a key cleared the
// flag before asking or after.
std::uint64_t verdict(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t count = g.load32(kVerdictLog);
  // The third call, with a count of 2, goes to 0x1FA0000 + 4 + 24 = 0x1FA001C.
  const std::uint32_t entry = kVerdictLog + 4 + 12 * count;
  g.store32(entry, ctx.w(kA0));
  g.store32(entry + 4, ctx.w(kA1));
  g.store32(entry + 8, g.load32(kManager + M::kAutoAdvanceActive));
  g.store32(kVerdictLog, count + 1);
  ctx.set_w(kV0, g.load32(kVerdictAnswer));
  return g.ret();
}

// One log entry read back to the host: the method's a0, its a1 and the flag as logged.
struct Verdict {
  std::uint32_t handler;
  std::uint32_t record;
  std::uint32_t auto_advance;
  bool operator==(const Verdict&) const = default;
};

class InputEntryRoutinesTest : public ::testing::Test {
 protected:
  InputEntryRoutinesTest() {
    TranslatedFunctionTable& t = m_.table();
    register_text_commands(t);
    register_manager(t);
    fixtures::add_module_except(t, register_text_format, {kStartEffectSlot});
    register_pad_library(t);
    register_script_variable_routines(t);
    for (const std::uint32_t callee : {kStartEffectSlot, kOptionQuery, kStepMenu, kCloseMenu,
                                       kStartNewLine, kLineCounter, kLineLimitJump}) {
      m_.stand_ins.add(t, callee);
    }
    // A getter answers the address of its handler object. The wait key finds out which handler is
    // current by comparing these answers with the manager's mode object.
    m_.stand_ins.add(t, kPageWaitGetter, static_cast<std::int32_t>(kPageWaitHandler));
    m_.stand_ins.add(t, kLineWaitGetter, static_cast<std::int32_t>(kLineWaitHandler));
    m_.stand_ins.add(t, kChoiceGetter, static_cast<std::int32_t>(kChoiceHandler));
    t.add(kVerdictMethod, verdict);
    GuestRam& r = ram();
    // With one shared table the handlers differ just in their addresses, so the logged a0 tells
    // which of them was asked.
    for (const std::uint32_t handler :
         {kPageWaitHandler, kLineWaitHandler, kChoiceHandler, kNormalHandler}) {
      r.store32(handler, kHandlerTable);
    }
    r.store32(kHandlerTable + 12, kVerdictMethod);
    r.store32(kManager + M::kArguments + 4, kEntryRecord);
    r.store32(kManager + M::kMenuRequestRecord, kMenuRequestRecord);
    r.store32(kManager + M::kPageRecord, kLineLimitRecord);
    // With 0 here the wait key answers 0 before it asks a getter, so the default has to be 1 for
    // the other cases to get that far.
    r.store32(kManager + M::kGateWord, 1);
    handler(kPageWaitHandler);
    pad(0, 0);
  }

  GuestRam& ram() { return m_.ram(); }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  void handler(std::uint32_t object) { ram().store32(kManager + M::kModeObject, object); }
  // One frame's sample of port 0: the buttons newly pressed and held; the native entries see
  // the same edges through their hooks.
  void pad(std::uint16_t pressed, std::uint16_t held) {
    const std::uint32_t record = PadRecord::record(0);
    ram().store32(record + PadRecord::kConnected, 1);
    ram().store16(record + PadRecord::kHeldButtons, held);
    // Marks the sample as not yet taken. Runs that read the pad use it up, so pad() is called
    // again before each further run that needs buttons.
    ram().store32(record + PadRecord::kPendingSample, 1);
    ram().store16(record + PadRecord::kSample, pressed);
    // Against a previous sample of 0 all bits of pressed count as new: pressed 0x1000 gives the
    // edge 0x1000. Held buttons are set apart from it, so a case can hold a button without
    // pressing it.
    ram().store16(record + PadRecord::kPreviousSample, 0);
    // The native entries do not read the record's edges but this hook value, so both have to be
    // set from the same argument.
    m_.pad.pad_edges = pressed;
  }
  bool sample_taken() { return word(PadRecord::record(0) + PadRecord::kPendingSample) == 0; }
  // Copies the log out of guest memory, so the result outlives a later clear_logs().
  std::vector<Verdict> verdicts() {
    std::vector<Verdict> calls;
    for (std::uint32_t i = 0; i < word(kVerdictLog); ++i) {
      const std::uint32_t entry = kVerdictLog + 4 + 12 * i;
      calls.push_back({word(entry), word(entry + 4), word(entry + 8)});
    }
    return calls;
  }
  // Resetting the count is enough for the verdict log, since verdicts() reads no further than the
  // count and new entries overwrite the old ones.
  void clear_logs() {
    ram().store32(kVerdictLog, 0);
    m_.stand_ins.clear_log();
  }
  std::vector<StandInCall> calls_to(std::uint32_t address) {
    return m_.stand_ins.calls_to(address);
  }
  // The same entry answered by the native input entries.
  std::uint64_t native(std::uint32_t entry) {
    // The native entries are called directly with a routed call, past the table where the
    // translation answers the same address. The entry number alone selects the routine; the four
    // arguments are 0.
    const GuestCallDispatcher dispatcher = m_.machine.dispatcher();
    const RoutedCall routed{dispatcher, m_.router, ram(),
                            SourceCall{entry, 0, 0, 0, 0, nullptr, nullptr}};
    return m_.input_entries.call(routed);
  }

  EngineRoutineMachine m_;
};

// While auto-advance is armed, the wait and interval keys answer 0 before they look at the pad.
// The menu key is the one that ends auto-advance, and it still goes on to ask the handler.
TEST_F(InputEntryRoutinesTest, ArmedAutoAdvanceKeepsTheWaitAndIntervalKeysOffThePad) {
  ram().store32(kManager + M::kAutoAdvanceActive, 1);
  pad(kWaitButton | kIntervalButton, kWaitButton | kIntervalButton);
  // A verdict of 1 would turn into an answer of 1, so the zeros below show that the handler was
  // not consulted.
  ram().store32(kVerdictAnswer, 1);
  EXPECT_EQ(m_.run(kWaitKey), 0u);
  EXPECT_EQ(m_.run(kIntervalKey), 0u);
  // The sample is still pending, so the menu key below can read the same press without a new pad()
  // call.
  EXPECT_FALSE(sample_taken());
  EXPECT_TRUE(verdicts().empty());
  EXPECT_TRUE(m_.stand_ins.targets().empty());

  // The menu key disarms the record before the handler is asked, and starts the effect slot.
  EXPECT_EQ(m_.run(kMenuKey), 1u);
  EXPECT_EQ(word(kManager + M::kAutoAdvanceActive), 0u);
  ASSERT_EQ(calls_to(kStartEffectSlot).size(), 1u);
  EXPECT_EQ(calls_to(kStartEffectSlot)[0].a0, kManager + M::kAutoStopNotice);
  EXPECT_EQ(calls_to(kStartEffectSlot)[0].a1, 0u);
  // The logged flag of 0 shows that the disarming came before the question.
  EXPECT_EQ(verdicts(), (std::vector<Verdict>{{kPageWaitHandler, kEntryRecord, 0}}));
}

TEST_F(InputEntryRoutinesTest, AnOwnedInputGivesTheThreeKeysNoButtons) {
  // A non-zero owner word makes the pad reads come back without buttons, although the record holds
  // both keys' bits.
  ram().store32(kInputOwnerWord, 3);
  pad(kWaitButton | kIntervalButton, kWaitButton | kIntervalButton);
  ram().store32(kVerdictAnswer, 1);
  for (const std::uint32_t entry : {kWaitKey, kMenuKey, kIntervalKey}) {
    EXPECT_EQ(m_.run(entry), 0u) << std::hex << entry;
  }
  EXPECT_TRUE(verdicts().empty());
  // The menu key reaches the option query, which answers 0.
  ASSERT_EQ(calls_to(kOptionQuery).size(), 1u);
  EXPECT_EQ(calls_to(kOptionQuery)[0].a0, 14u);
  EXPECT_TRUE(calls_to(kStartEffectSlot).empty());
}

// The wait key asks the getters for page wait, line wait and choice in that order and stops at the
// first whose answer is the current handler. Then it wants button 0x1000. Script variable 185
// decides the rest: at 7 it starts the effect slot and answers 0, otherwise it answers 1.
TEST_F(InputEntryRoutinesTest, TheWaitKeyAnswersForTheWaitHandlersAndVariableSevenStartsTheSlot) {
  struct Case {
    const char* what;
    std::uint32_t handler;
    std::uint16_t pressed;
    std::int16_t variable;
    std::uint32_t gate;
    std::uint64_t answer;
    bool slot_started;
    // The getters expected in call order. The list ends at the matching handler, so the page wait
    // case has one entry and the choice case three; a closed gate leaves it empty.
    Targets getters;
  };
  // Button value 0x2008 lacks 0x1000 and gives 0. The normal handler gets 0xFFFF and variable 7,
  // yet answers 0 without a slot, since none of the three getters names it.
  const std::vector<Case> cases = {
      {"line wait, 0x1000, 7",
       kLineWaitHandler,
       kWaitButton,
       7,
       1,
       0,
       true,
       {kPageWaitGetter, kLineWaitGetter}},
      {"line wait, 0x1000, 3",
       kLineWaitHandler,
       kWaitButton,
       3,
       1,
       1,
       false,
       {kPageWaitGetter, kLineWaitGetter}},
      {"page wait, 0x1000", kPageWaitHandler, kWaitButton, 0, 1, 1, false, {kPageWaitGetter}},
      {"choice, 0x1000",
       kChoiceHandler,
       kWaitButton,
       0,
       1,
       1,
       false,
       {kPageWaitGetter, kLineWaitGetter, kChoiceGetter}},
      {"line wait, other buttons",
       kLineWaitHandler,
       0x2008,
       0,
       1,
       0,
       false,
       {kPageWaitGetter, kLineWaitGetter}},
      {"normal handler",
       kNormalHandler,
       0xFFFF,
       7,
       1,
       0,
       false,
       {kPageWaitGetter, kLineWaitGetter, kChoiceGetter}},
      {"gate word 0", kLineWaitHandler, kWaitButton, 0, 0, 0, false, {}},
  };
  for (const Case& c : cases) {
    clear_logs();
    handler(c.handler);
    pad(c.pressed, c.pressed);
    ram().store32(kManager + M::kGateWord, c.gate);
    // The variable is a halfword, so it is stored with store16 and the signed case value is
    // converted first.
    ram().store16(ScriptVariables::entry(185), static_cast<std::uint16_t>(c.variable));
    EXPECT_EQ(m_.run(kWaitKey), c.answer) << c.what;
    const auto slot = calls_to(kStartEffectSlot);
    EXPECT_EQ(slot.size(), c.slot_started ? 1u : 0u) << c.what;
    if (c.slot_started) {
      EXPECT_EQ(slot[0].a0, kManager + M::kAutoStopNotice) << c.what;
      EXPECT_EQ(slot[0].a1, 1u) << c.what;
    }
    Targets getters;
    for (const std::uint32_t target : m_.stand_ins.targets()) {
      if (target != kStartEffectSlot) getters.push_back(target);
    }
    EXPECT_EQ(getters, c.getters) << c.what;
    // The wait key decides by itself; the handler's verdict method has no part in it.
    EXPECT_TRUE(verdicts().empty()) << c.what;
  }
}

// The menu key acts on a new press of 0x1000, the interval key on 0x0008 being held. Both then ask
// the handler's method with the handler as a0 and entry record 1 as a1.
TEST_F(InputEntryRoutinesTest, TheMenuAndIntervalKeysAnswerWithTheHandlersVerdict) {
  struct Case {
    const char* what;
    std::uint32_t entry;
    std::uint16_t pressed;
    std::uint16_t held;
    // What the method answers. The key reduces it to 0 or 1: a verdict of 5 gives the answer 1.
    std::uint32_t verdict;
    // What the effect slot answers when the armed menu key starts it. With 1 the key stops there
    // and answers 0 without asking the handler; with 0 it goes on, as in the armed test above.
    std::int32_t slot_answer;
    std::uint32_t auto_advance;
    std::uint64_t answer;
    std::size_t verdicts;
  };
  const std::vector<Case> cases = {
      {"menu, verdict 1", kMenuKey, kWaitButton, 0, 1, 0, 0, 1, 1},
      {"menu, verdict 0", kMenuKey, kWaitButton, 0, 0, 0, 0, 0, 1},
      {"menu, held only", kMenuKey, 0, kWaitButton, 1, 0, 0, 0, 0},
      {"menu, armed, slot starts", kMenuKey, kWaitButton, 0, 1, 1, 1, 0, 0},
      {"interval, held 0x8", kIntervalKey, 0, kIntervalButton, 5, 0, 0, 1, 1},
      {"interval, verdict 0", kIntervalKey, 0, kIntervalButton, 0, 0, 0, 0, 1},
      {"interval, pressed only", kIntervalKey, kIntervalButton, 0, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    clear_logs();
    pad(c.pressed, c.held);
    ram().store32(kVerdictAnswer, c.verdict);
    ram().store32(kManager + M::kAutoAdvanceActive, c.auto_advance);
    m_.stand_ins.script(kStartEffectSlot, {c.slot_answer});
    EXPECT_EQ(m_.run(c.entry), c.answer) << c.what;
    EXPECT_EQ(verdicts().size(), c.verdicts) << c.what;
    for (const Verdict& v : verdicts()) {
      // The flag is 0 in these entries because the one armed case ends before the method is asked.
      EXPECT_EQ(v, (Verdict{kPageWaitHandler, kEntryRecord, 0})) << c.what;
    }
  }
}

// Runs the same prepared state through the translation and through the native entry and compares
// answer, number of slot starts, number of verdicts and the auto-advance flag. It states no
// expected values itself; those are in the tables of the tests before.
TEST_F(InputEntryRoutinesTest, TheTranslatedKeysAgreeWithTheNativeEntries) {
  struct Case {
    std::uint32_t entry;
    std::uint32_t handler;
    std::uint16_t pressed;
    std::uint16_t held;
    std::uint32_t verdict;
    std::uint32_t auto_advance;
    std::uint32_t owner;
    std::int16_t variable;
  };
  // Three keys, two handlers, three button values, two owners, two verdicts and two variable
  // values make 144 cases. One armed case per key brings them to 147.
  std::vector<Case> cases;
  for (const std::uint32_t entry : {kWaitKey, kMenuKey, kIntervalKey}) {
    for (const std::uint32_t handler_object : {kLineWaitHandler, kNormalHandler}) {
      for (const std::uint16_t buttons : {std::uint16_t{0}, kWaitButton, kIntervalButton}) {
        for (const std::uint32_t owner : {0u, 2u}) {
          for (const std::uint32_t verdict_answer : {0u, 1u}) {
            // Variable 7 sends the wait key down the effect-slot path, and 2 in the next line
            // takes the plain one.
            cases.push_back({entry, handler_object, buttons, buttons, verdict_answer, 0, owner, 7});
            cases.push_back({entry, handler_object, buttons, buttons, verdict_answer, 0, owner, 2});
          }
        }
      }
    }
    // The armed cases use the page wait handler, which the nested loops leave out.
    cases.push_back({entry, kPageWaitHandler, kWaitButton, kWaitButton, 1, 1, 0, 2});
  }
  for (const Case& c : cases) {
    // Has to run before both sides: a key can use up the pad sample, clear the auto-advance flag
    // and add to the logs, so the second side would otherwise start from a different state.
    const auto prepare = [&] {
      clear_logs();
      handler(c.handler);
      pad(c.pressed, c.held);
      ram().store32(kVerdictAnswer, c.verdict);
      ram().store32(kManager + M::kAutoAdvanceActive, c.auto_advance);
      ram().store32(kInputOwnerWord, c.owner);
      ram().store16(ScriptVariables::entry(185), static_cast<std::uint16_t>(c.variable));
    };
    const std::string what = std::to_string(c.entry) + "/" + std::to_string(c.handler) + "/" +
                             std::to_string(c.pressed) + "/" + std::to_string(c.verdict) + "/" +
                             std::to_string(c.auto_advance) + "/" + std::to_string(c.owner) + "/" +
                             std::to_string(c.variable);
    prepare();
    const std::uint64_t translated = m_.run(c.entry);
    // Copied now, because the next prepare() clears the logs and arms the flag again.
    const auto translated_slots = calls_to(kStartEffectSlot);
    const auto translated_verdicts = verdicts();
    const std::uint32_t translated_armed = word(kManager + M::kAutoAdvanceActive);
    prepare();
    const std::uint64_t native_answer = native(c.entry);
    EXPECT_EQ(translated, native_answer) << what;
    EXPECT_EQ(translated_slots.size(), calls_to(kStartEffectSlot).size()) << what;
    EXPECT_EQ(translated_verdicts.size(), verdicts().size()) << what;
    EXPECT_EQ(translated_armed, word(kManager + M::kAutoAdvanceActive)) << what;
  }
}

// Follows a request through its record: setting stores value and flag, and the step and close
// routines act while the flag is set. They do not clear it, so a request can be stepped and then
// closed.
TEST_F(InputEntryRoutinesTest, TheMenuRequestRecordSetsItsValueFirstAndIsCarriedOutWhilePending) {
  // The value's store comes first: with the record's end outside the image the flag stays 0.
  constexpr std::uint32_t kEdge = kGuestRamSize - 8;
  {
    GuestTransaction transaction(ram());
    // The flag's word still lies inside guest memory here while the value's lies beyond its end,
    // so the value's store throws. Were the flag stored first, it would be left at 1 with no value
    // behind it.
    EXPECT_THROW(m_.run(kSetRequest, kEdge, 0x310500), std::out_of_range);
    EXPECT_EQ(word(kEdge + MenuRequestRecord::kPending), 0u);
  }
  EXPECT_EQ(m_.run(kSetRequest, kMenuRequestRecord, 0x310500), 1u);
  EXPECT_EQ(word(kMenuRequestRecord + MenuRequestRecord::kValue), 0x310500u);
  EXPECT_EQ(word(kMenuRequestRecord + MenuRequestRecord::kPending), 1u);

  // Idle: nothing is called and the answer is 0.
  const std::uint32_t idle = 0x310600;
  // The test writes nothing to this record, so its pending flag reads 0.
  EXPECT_EQ(m_.run(kStepRequest, idle), 0u);
  EXPECT_EQ(m_.run(kCloseRequest, idle), 0u);
  EXPECT_TRUE(m_.stand_ins.targets().empty());

  // Pending: a tail jump with the request's object, whose answer is the routine's; the record
  // itself stays as it was.
  m_.stand_ins.script(kStepMenu, {7});
  m_.stand_ins.script(kCloseMenu, {9});
  EXPECT_EQ(m_.run(kStepRequest, kMenuRequestRecord), 7u);
  EXPECT_EQ(m_.run(kCloseRequest, kMenuRequestRecord), 9u);
  EXPECT_EQ(m_.stand_ins.targets(), (Targets{kStepMenu, kCloseMenu}));
  EXPECT_EQ(calls_to(kStepMenu)[0].a0, 0x310500u);
  EXPECT_EQ(calls_to(kCloseMenu)[0].a0, 0x310500u);
  EXPECT_EQ(word(kMenuRequestRecord + MenuRequestRecord::kPending), 1u);
  EXPECT_EQ(word(kMenuRequestRecord + MenuRequestRecord::kValue), 0x310500u);
}

TEST_F(InputEntryRoutinesTest, TheNewLineStartsALineAndLetsAnArmedLineLimitSeeTheCount) {
  // The first run does not reach the counter, so the scripted 6 is left for the second run, where
  // it must arrive as a1 of the limit jump.
  m_.stand_ins.script(kLineCounter, {6});
  EXPECT_EQ(m_.run(kNewLine), 0u);
  // With the limit disarmed the new line does nothing beyond starting the line.
  EXPECT_EQ(m_.stand_ins.targets(), (Targets{kStartNewLine}));
  EXPECT_EQ(calls_to(kStartNewLine)[0].a0, fixtures::SyntheticManager::kFontObject);

  clear_logs();
  // Word +4 arms the line limit. The counter is then read after the line was started, so the limit
  // sees the count with the new line in it.
  ram().store32(kLineLimitRecord + 4, 1);
  EXPECT_EQ(m_.run(kNewLine), 0u);
  EXPECT_EQ(m_.stand_ins.targets(), (Targets{kStartNewLine, kLineCounter, kLineLimitJump}));
  EXPECT_EQ(calls_to(kLineLimitJump)[0].a0, kLineLimitRecord);
  EXPECT_EQ(calls_to(kLineLimitJump)[0].a1, 6u);
}

// The translation leaves the pen, the line count, the line-limit record and the script position as
// page control's own new line does, with the limit disarmed, armed, pending below and at five
// lines.
TEST(NewLineAgreement, TheTranslatedNewLineMovesAsPageControlsDoes) {
  using fixtures::TextCommandMachine;
  using S = ScriptDataRecord;
  // The line-limit test and jump are answered natively, as in the product.
  TextCommandMachine m({0x119DE8, kLineLimitJump});
  GuestRam& ram = m.ram();
  constexpr std::uint32_t kLimit = 0x301040;
  // The manager is pointed at a limit record of the test's own, whose words are set for each case
  // below.
  ram.store32(kManager + M::kPageRecord, kLimit);
  m.load(fixtures::ScriptTextBuilder().code(0x7E));
  struct Case {
    const char* what;
    std::uint32_t armed;
    std::uint32_t pending;
    // The count before the new line. A 3 becomes 4 and stays below the limit, while a 4 becomes 5,
    // where a pending jump is due. The 7 in the first two cases lies beyond the limit, so it is
    // the flags that hold the jump back there.
    std::uint32_t lines;
  };
  const Case cases[] = {{"disarmed", 0, 1, 7},
                        {"armed, nothing pending", 1, 0, 7},
                        {"pending at four lines", 1, 1, 3},
                        {"pending at five lines", 1, 1, 4}};
  // Takes a snapshot of twelve words: the pen's x and y, the line counter, six words of the limit
  // record and three of the script position. Both routines are judged by these.
  const auto state = [&] {
    std::vector<std::uint32_t> words;
    for (const std::uint32_t offset : {FontPen::kX, FontPen::kY}) {
      words.push_back(m.word(m.pen(0) + offset));
    }
    words.push_back(m.word(m.font.font + FontObject::kLineCounter));
    for (std::uint32_t offset = 0; offset < 24; offset += 4)
      words.push_back(m.word(kLimit + offset));
    for (const std::uint32_t offset : {S::kCurrentBlock, S::kCurrentLabel, S::kReadPointer0}) {
      words.push_back(m.word(m.script.script_data + offset));
    }
    return words;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written before the transactions open, so that a rollback returns to this case's start and
    // not to the previous case's end.
    ram.store32(m.font.font + FontObject::kLineCounter, c.lines);
    ram.store32(kLimit + PageRecord::kArmed, c.armed);
    ram.store32(kLimit + PageRecord::kPending, c.pending);
    ram.store32(kLimit + PageRecord::kJumpBlock, 1);
    ram.store32(kLimit + PageRecord::kJumpLabelName, 0x360F00);
    fixtures::write_guest_text(ram, 0x360F00, "goal");
    const std::vector<std::uint32_t> before = state();
    GuestTransaction translated(ram);
    EXPECT_EQ(m.run(kNewLine), 0u);
    // Has to be read before the rollback, which takes the translation's changes back.
    const std::vector<std::uint32_t> after = state();
    // Without this the native new line would start from the moved pen and the raised count, and
    // the two results could not be compared.
    translated.rollback();
    GuestTransaction native(ram);
    const GuestCallDispatcher dispatcher = m.font.dispatcher();
    EXPECT_EQ(m.script_servers.page_control.call(
                  RoutedCall{dispatcher, m.font.router, ram,
                             SourceCall{PageControlEntry::kNewLine, 0, 0, 0, 0, nullptr, nullptr}}),
              0u);
    EXPECT_EQ(state(), after);
    // Guards against agreement by inaction: two routines that both changed nothing would pass the
    // comparison above.
    EXPECT_NE(after, before);
    native.rollback();
  }
}

// --- the menu opener with the request record -----------------------------------------------------

TEST(MenuOpenerRequestRecord, AnOpenerOpeningLeavesTheManagersModalWordsAsTheyWere) {
  EngineRoutineMachine m;
  TranslatedFunctionTable& t = m.table();
  register_text_commands(t);
  register_object_classes(t);
  register_manager(t);
  register_text_format(t);
  constexpr std::uint32_t kOpener = 0x320000;
  constexpr std::uint32_t kOpenerTable = 0x320100;
  constexpr std::uint32_t kPrevious = 0x320200;
  constexpr std::uint32_t kWants = 0x140090;
  constexpr std::uint32_t kOpenerMethods[] = {0x1400A0, 0x1400B0, 0x1400C0};
  m.stand_ins.add(t, kWants, 1);
  for (const std::uint32_t method : kOpenerMethods) m.stand_ins.add(t, method);
  for (const std::uint32_t callee : {0x15F800u, 0x17A0E0u, 0x175D38u, 0x1B15F0u, kCloseMenu}) {
    m.stand_ins.add(t, callee);
  }
  GuestRam& ram = m.ram();
  ram.store32(kOpener, kOpenerTable);
  ram.store32(kOpenerTable + 8, kWants);
  ram.store32(kOpenerTable + 12, kOpenerMethods[0]);
  ram.store32(kOpenerTable + 16, kOpenerMethods[1]);
  ram.store32(kOpenerTable + 32, kOpenerMethods[2]);
  ram.store32(0x235F74, 0x320300);
  ram.store32(kManager + M::kMenuRequestRecord, kMenuRequestRecord);
  // A previous request still pending: its object is closed first.
  ram.store32(kMenuRequestRecord + MenuRequestRecord::kPending, 1);
  ram.store32(kMenuRequestRecord + MenuRequestRecord::kValue, kPrevious);
  // Two recognisable values in the manager's modal words; a write to either during the opening
  // would show below.
  ram.store32(kManager + M::kModalObjectFirst, 0x330000);
  ram.store32(kManager + M::kIntervalSelector, 0x330100);

  // The opener's answer of 1 reports that it opened. The new request is kept in the request record
  // and not in the modal words.
  EXPECT_EQ(m.run(0x121760, kOpener), 1u);
  EXPECT_EQ(ram.load32(kManager + M::kModalObjectFirst), 0x330000u);
  EXPECT_EQ(ram.load32(kManager + M::kIntervalSelector), 0x330100u);
  EXPECT_EQ(ram.load32(kMenuRequestRecord + MenuRequestRecord::kPending), 1u);
  // The flag was 1 before and is 1 again, so it is the value that shows the change from the
  // previous object to the opener.
  EXPECT_EQ(ram.load32(kMenuRequestRecord + MenuRequestRecord::kValue), kOpener);
  ASSERT_EQ(m.stand_ins.calls_to(kCloseMenu).size(), 1u);
  // The close must use the old value: had the record been overwritten first, the opener itself
  // would arrive here instead of kPrevious.
  EXPECT_EQ(m.stand_ins.calls_to(kCloseMenu)[0].a0, kPrevious);
}

// --- resumes -------------------------------------------------------------------------------------

// The pad reads of the resume runs: both keys' buttons into the halfword at a0.
std::uint64_t pad_both_keys(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Writes 0x1008, which satisfies the 0x1000 test of the wait and menu keys as well as the 0x0008
  // test of the interval key. One function can thus stand for the reads of pressed and held
  // buttons.
  g.store16(ctx.w(kA0), kWaitButton | kIntervalButton);
  ctx.set_w(kV0, 1);
  return g.ret();
}

// Checks that the routines can be stopped at the return of a call and continued. A case names a
// routine, its arguments, the answers of its callees, the pad read it uses and any guest memory it
// needs; resume_faults reports differences as text.
TEST(InputEntryRoutinesResume, EachRoutineResumesAtTheReturnOfEveryCall) {
  // Signed, because the callees' scripted answers are 32-bit signed values and these addresses are
  // given as such answers.
  constexpr std::int32_t kM = 0x300100;
  constexpr std::int32_t kHandler = 0x310000;
  constexpr std::int32_t kRecord = 0x310300;
  constexpr std::uint32_t kPadEdges = 0x15FE30;
  constexpr std::uint32_t kPadHeld = 0x15FDE0;
  // The verdict method is reached through guest memory, from the handler's first word to table
  // word +12, so the menu and interval cases need this table. The wait key compares handler
  // addresses alone and goes without it.
  const auto handler_table = [](GuestRam& ram) {
    ram.store32(kHandler, kHandlerTable);
    ram.store32(kHandlerTable + 12, kVerdictMethod);
  };
  // The answers are chosen to take the long path. The wait key's first two getters answer 1 and 2,
  // which are not the handler, so the choice getter is reached, and the 7 then leads to the effect
  // slot. The menu key's first verdict of 0 leads on to the option query, and the method is asked
  // a second time. The new line's limit test answers 1, so counter and jump are called too.
  const std::vector<fixtures::ResumeCase> cases = {
      {"wait key through the three getters",
       kWaitKey,
       {},
       {{0x10FB38, {kM}},
        {0x115BD8, {1}},
        {0x111560, {kHandler}},
        {kPageWaitGetter, {1}},
        {kLineWaitGetter, {2}},
        {kChoiceGetter, {kHandler}},
        {0x100EC8, {7}},
        {kStartEffectSlot, {1}}},
       {kPadEdges},
       nullptr,
       8},
      {"menu key, armed, verdicts, option query",
       kMenuKey,
       {},
       {{0x10FB38, {kM}},
        {0x115C50, {}},
        {kStartEffectSlot, {0}},
        {0x1133C0, {static_cast<std::int32_t>(kEntryRecord)}},
        {0x111560, {kHandler}},
        {kVerdictMethod, {0, 1}},
        {kOptionQuery, {1}},
        {0x100410, {1}},
        {0x1AD358, {}}},
       {kPadEdges},
       [handler_table](GuestRam& ram) {
         handler_table(ram);
         // Armed, so that the menu key also passes through its disarming and the effect slot. The
         // slot's answer of 0 lets it go on to the handler.
         ram.store32(kM + M::kAutoAdvanceActive, 1);
       },
       12},
      {"interval key",
       kIntervalKey,
       {},
       {{0x10FB38, {kM}},
        {0x1133C0, {static_cast<std::int32_t>(kEntryRecord)}},
        {0x111560, {kHandler}},
        {kVerdictMethod, {1}}},
       {kPadHeld},
       handler_table,
       4},
      {"step request",
       kStepRequest,
       {kRecord},
       {{0x1225D8, {1}}, {kStepMenu, {3}}},
       {},
       nullptr,
       2},
      {"close request",
       kCloseRequest,
       {kRecord},
       {{0x1225D8, {1}}, {kCloseMenu, {3}}},
       {},
       nullptr,
       2},
      {"new line",
       kNewLine,
       {},
       {{0x10FB38, {kM}},
        {0x113460, {1}},
        {0x1134C0, {2}},
        {kStartNewLine, {}},
        {0x119DE8, {1}},
        {kLineCounter, {5}},
        {kLineLimitJump, {}}},
       {},
       nullptr,
       7},
  };
  // Registers the text commands, where the routines under test are, and the two pad reads that
  // write their result through a pointer, which a plain scripted answer could not do.
  const auto module = [&](TranslatedFunctionTable& table) {
    register_text_commands(table);
    table.add(kPadEdges, pad_both_keys);
    table.add(kPadHeld, pad_both_keys);
  };
  // Comparing with an empty list, rather than testing a flag, prints the reported faults when a
  // resume goes wrong.
  EXPECT_EQ(fixtures::resume_faults(cases, module), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
