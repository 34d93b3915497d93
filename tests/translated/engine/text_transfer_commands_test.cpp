#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "fixtures/script_text_builder.h"
#include "fixtures/text_command_machine.h"
#include "guest/guest_transaction.h"
#include "guest/jump_handler.h"
#include "guest/manager_record.h"
#include "guest/page_context.h"
#include "guest/page_record.h"
#include "guest/script_resume_records.h"
#include "guest/translation_kit.h"
#include "script/script_data_record.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::ScriptTextBuilder;
using fixtures::StandInCall;
using fixtures::TextCommandMachine;
using Bytes = std::vector<std::uint8_t>;
using M = ManagerRecord;
using S = ScriptDataRecord;

constexpr std::uint32_t kManager = TextCommandMachine::kManager;

// The routines under test.
constexpr std::uint32_t kArgumentText = 0x125C40;
constexpr std::uint32_t kChoice = 0x125778;
constexpr std::uint32_t kSkipClear = 0x125F38;
constexpr std::uint32_t kOptionEnded = 0x125F90;
// Routines grouped in an array are run in one loop and held to the same expectations.
constexpr std::uint32_t kSkipClearTwins[] = {0x1260C8, 0x1260F0, 0x1261E0};
constexpr std::uint32_t kAnonymousJump = 0x125168;
constexpr std::uint32_t kJumpTwins[] = {0x1251D8, 0x125230};
constexpr std::uint32_t kHeldTextBlockEnds[] = {0x123DB0, 0x123E88};
constexpr std::uint32_t kLineWaitBlockEnd = 0x123F60;
constexpr std::uint32_t kBreakTwins[] = {0x123318, 0x123338};
constexpr std::uint32_t kStopOffsetPageEnd = 0x123358;
constexpr std::uint32_t kRunStartSecond = 0x122C38;
constexpr std::uint32_t kWaitValue = 0x12AD30;

// Callees, stood in for.
constexpr std::uint32_t kChoiceSetUp = 0x1186E8;
constexpr std::uint32_t kOptionQuery = 0x175F78;
constexpr std::uint32_t kStartWalk = 0x115CE8;
// With the query on the options answered otherwise than 0, the choice calls this routine in place
// of kStartWalk.
constexpr std::uint32_t kStopAutoAdvance = 0x115C50;
constexpr std::uint32_t kRegisterChoice = 0x19C910;
constexpr std::uint32_t kCallOpen = 0x11A210;
constexpr std::uint32_t kReturnFromCall = 0x11A220;
constexpr std::uint32_t kArgumentReturn = 0x1134E8;
constexpr std::uint32_t kTransfer = 0x10D868;
constexpr std::uint32_t kPageEnd = 0x1231C0;
constexpr std::uint32_t kBreak = 0x122EF8;
constexpr std::uint32_t kLineWait = 0x123558;
constexpr std::uint32_t kLineLimitArmed = 0x119DE8;
constexpr std::uint32_t kLineLimitJump = 0x119EB0;
constexpr std::uint32_t kReturnActive = 0x11A650;
constexpr std::uint32_t kReturnTo = 0x11A5C8;
constexpr std::uint32_t kRestartCountdown = 0x115CD8;
constexpr std::uint32_t kHeldTextHandler = 0x11F3C0;
constexpr std::uint32_t kSavedHandler = 0x118E20;
constexpr std::uint32_t kWaitHandler = 0x11F9C0;
constexpr std::uint32_t kSetWaitRecord = 0x1137F8;
constexpr std::uint32_t kOptionEnd = 0x118338;
constexpr std::uint32_t kClearSkip = 0x11A390;

// The manager's records here.
constexpr std::uint32_t kResumeRecord = 0x301000;
// The records' addresses differ, so an argument check also shows which of the manager's records a
// routine has passed on.
constexpr std::uint32_t kLineLimitRecord = 0x301040;
constexpr std::uint32_t kReturnRecord = 0x301080;
constexpr std::uint32_t kReadbackContext = 0x3010C0;
constexpr std::uint32_t kChoiceTask = 0x301100;
constexpr std::uint32_t kJumpHandler = 0x301200;

// The choice set-up's stand-in keeps its eight arguments and the arrays they point at here: the
// argument words, then N option bytes, N blocks, N names (each up to 15 bytes) and M bytes.
constexpr std::uint32_t kSetUpLog = 0x1F80000;
constexpr std::uint32_t kSetUpLogCount = kSetUpLog;
// Eight consecutive words, one for each argument register in the order of logging_set_up.
constexpr std::uint32_t kSetUpArguments = kSetUpLog + 4;

// Stands in for the choice's set-up, which takes eight arguments in a0 to a3 and t0 to t3, while
// the checks on a recorded StandInCall use a0 to a3. It stores them through guest memory, so
// rolling back a transaction also takes back this log.
std::uint64_t logging_set_up(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const int registers[] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
  for (std::uint32_t i = 0; i < 8; ++i) g.store32(kSetUpArguments + 4 * i, ctx.w(registers[i]));
  // The count separates a set-up that was not called from one whose arguments are left from
  // before; the tests that rely on it set it to zero first.
  g.store32(kSetUpLogCount, g.load32(kSetUpLogCount) + 1);
  return g.ret();
}

// The eight arguments by name, in register order. `n` is the length of option_bytes, blocks and
// names, `m` that of `extra`; the pointers are guest addresses.
struct SetUpCall {
  std::uint32_t task, first, n, option_bytes, blocks, names, m, extra;
};

class TextTransferCommandsTest : public ::testing::Test {
 protected:
  TextTransferCommandsTest() : m_({kChoiceSetUp}) {
    // Enters the logging routine for the address that was also handed to the machine's
    // constructor.
    m_.table().add(kChoiceSetUp, logging_set_up);
    GuestRam& r = m_.ram();
    r.store32(kManager + M::kScriptResumeRecord, kResumeRecord);
    r.store32(kManager + M::kPageRecord, kLineLimitRecord);
    r.store32(kManager + M::kScriptReturnRecord, kReturnRecord);
    r.store32(kManager + M::kReadbackContext, kReadbackContext);
    r.store32(kManager + M::kChoiceRecord, kChoiceTask);
    // The jump handler object needs its class word before a label command is run on it; the
    // commands fill in its target block and name.
    r.store32(kJumpHandler, JumpHandler::kClass);
  }

  GuestRam& ram() { return m_.ram(); }
  std::vector<StandInCall> calls_to(std::uint32_t address) {
    return m_.stand_ins.calls_to(address);
  }
  // The script at block 0 with the read position after its first byte (a command's code).
  void load(const ScriptTextBuilder& code) {
    m_.load(code);
    // Follows the load, since it replaces the read position at block 0. The routines expect the
    // command's code to be consumed already, so a command that reads nothing leaves read_offset()
    // at 1.
    ram().store32(m_.script.script_data + S::kReadPointer0, m_.script.bases[0] + 1);
  }
  SetUpCall set_up() {
    SetUpCall c{};
    // The order must match the order in which logging_set_up stores the registers.
    std::uint32_t* fields[] = {&c.task,   &c.first, &c.n, &c.option_bytes,
                               &c.blocks, &c.names, &c.m, &c.extra};
    for (std::uint32_t i = 0; i < 8; ++i) *fields[i] = ram().load32(kSetUpArguments + 4 * i);
    return c;
  }

  TextCommandMachine m_;
};

// --- the choice ----------------------------------------------------------------------------------

struct ChoiceOption {
  std::uint8_t byte;
  std::uint8_t block;
  std::string name;
};

// Builds a choice command whose content is the first byte, N, M, the M extra bytes, then for each
// option a byte, a block and a zero-terminated name. Four filler bytes follow the command, so a
// read position that goes too far is noticed.
ScriptTextBuilder choice_script(std::uint8_t first, const std::vector<ChoiceOption>& options,
                                const Bytes& extra) {
  Bytes content;
  content.push_back(first);
  // Both counts are single bytes and stand ahead of the data they describe, the option count
  // before the extra count although the extra bytes come first.
  content.push_back(static_cast<std::uint8_t>(options.size()));
  content.push_back(static_cast<std::uint8_t>(extra.size()));
  for (const std::uint8_t byte : extra) content.push_back(byte);
  for (const ChoiceOption& option : options) {
    content.push_back(option.byte);
    content.push_back(option.block);
    for (const char c : option.name) content.push_back(static_cast<std::uint8_t>(c));
    content.push_back(0);
  }
  return ScriptTextBuilder().field(108, content).fillers(4);
}

// The set-up must get arrays that match the script's operands, including no options, no extra
// bytes and empty names. Names are passed as pointers into the script itself, while option bytes
// and blocks are read through arrays.
TEST_F(TextTransferCommandsTest, TheChoiceReadsItsOperandsIntoTheSetUpsArrays) {
  struct Case {
    const char* what;
    std::vector<ChoiceOption> options;
    Bytes extra;
  };
  const Case cases[] = {
      {"two options and two bytes", {{7, 1, "goal"}, {9, 0, "start"}}, {0xA1, 0xA2}},
      {"no option", {}, {0xA1}},
      {"no further byte", {{7, 1, "goal"}}, {}},
      {"empty names", {{1, 0, ""}, {2, 1, ""}}, {0xB0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScriptTextBuilder script = choice_script(0x55, c.options, c.extra);
    load(script);
    GuestTransaction transaction(ram());
    // Written inside the transaction, so the rollback at the end of the pass restores it as well.
    ram().store32(kSetUpLogCount, 0);
    EXPECT_EQ(m_.run(kChoice), 0u);
    ASSERT_EQ(ram().load32(kSetUpLogCount), 1u);
    const SetUpCall call = set_up();
    EXPECT_EQ(call.task, kChoiceTask);
    EXPECT_EQ(call.first, 0x55u);
    // Asserted and not merely expected, because the loops below use these counts to index the
    // case's own vectors.
    ASSERT_EQ(call.n, c.options.size());
    ASSERT_EQ(call.m, c.extra.size());
    // Two bytes precede the content and three more hold first, N and M, so the options start at
    // offset 5 + M. With M = 2 and the names "goal" and "start", the texts are at offsets 9 and
    // 16, and reading ends at 22.
    std::uint32_t name_at = m_.script.bases[0] + 1 + 1 + 3 + c.extra.size();
    for (std::uint32_t i = 0; i < call.n; ++i) {
      EXPECT_EQ(ram().load8(call.option_bytes + i), c.options[i].byte);
      EXPECT_EQ(ram().load32(call.blocks + 4 * i), c.options[i].block);
      name_at += 2;
      // Compares addresses, not just texts: an equal copy elsewhere would fail. An empty name
      // points at its terminator and still takes up one byte.
      EXPECT_EQ(ram().load32(call.names + 4 * i), name_at) << "name " << i;
      EXPECT_EQ(fixtures::read_guest_text(ram(), name_at), c.options[i].name);
      name_at += static_cast<std::uint32_t>(c.options[i].name.size()) + 1;
    }
    for (std::uint32_t i = 0; i < call.m; ++i) EXPECT_EQ(ram().load8(call.extra + i), c.extra[i]);
    // All operands are consumed and the four fillers are not.
    EXPECT_EQ(m_.read_offset(), script.size() - 4);
    // The label's name and whether the choice's own handler is current go to the registration.
    const std::vector<StandInCall> registered = calls_to(kRegisterChoice);
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(fixtures::read_guest_text(ram(), registered[0].a0), "start");
    EXPECT_EQ(registered[0].a1, 0u);
    // Auto-advance is off in this test, so the options are not walked.
    EXPECT_TRUE(calls_to(kStartWalk).empty());
    m_.stand_ins.clear_log();
    transaction.rollback();
  }
}

// The open call is checked before the operands are read. The command then returns from the call
// with the resume record as argument, and neither registers nor sets up a choice.
TEST_F(TextTransferCommandsTest, AChoiceInAnOpenScriptCallEndsTheCallAndReadsNothing) {
  load(choice_script(1, {{7, 1, "goal"}}, {}));
  m_.stand_ins.script(kCallOpen, {1});
  GuestTransaction transaction(ram());
  ram().store32(kSetUpLogCount, 0);
  EXPECT_EQ(m_.run(kChoice), 0u);
  ASSERT_EQ(calls_to(kReturnFromCall).size(), 1u);
  EXPECT_EQ(calls_to(kReturnFromCall)[0].a0, kResumeRecord);
  // Still the position that load() set, so not a single operand was read.
  EXPECT_EQ(m_.read_offset(), 1u);
  EXPECT_TRUE(calls_to(kRegisterChoice).empty());
  EXPECT_EQ(ram().load32(kSetUpLogCount), 0u);
}

// While auto-advance is on, the walk over the options gets the set-up's own arrays; an option
// query that answers otherwise ends auto-advance instead.
TEST_F(TextTransferCommandsTest, WithAutoAdvanceOnTheWalkGetsTheSameArraysAsTheSetUp) {
  load(choice_script(1, {{7, 1, "goal"}, {8, 0, "start"}}, {}));
  ram().store32(kManager + M::kAutoAdvanceActive, 1);
  // An answer of 0 lets the walk start; 1 stops auto-advance. The two are exclusive, and both get
  // the auto-advance interval record as their first argument.
  for (const std::int32_t query : {0, 1}) {
    SCOPED_TRACE(query);
    GuestTransaction transaction(ram());
    m_.stand_ins.script(kOptionQuery, {query});
    EXPECT_EQ(m_.run(kChoice), 0u);
    const SetUpCall call = set_up();
    const std::vector<StandInCall> walks = calls_to(kStartWalk);
    const std::vector<StandInCall> stops = calls_to(kStopAutoAdvance);
    ASSERT_EQ(calls_to(kOptionQuery).size(), 1u);
    EXPECT_EQ(calls_to(kOptionQuery)[0].a0, 4u);
    if (query == 0) {
      ASSERT_EQ(walks.size(), 1u);
      EXPECT_EQ(walks[0].a0, kManager + M::kAutoAdvanceInterval);
      EXPECT_EQ(walks[0].a1, 2u);
      // The same guest addresses as in the set-up's arguments, so the arrays are built once and
      // shared.
      EXPECT_EQ(walks[0].a2, call.blocks);
      EXPECT_EQ(walks[0].a3, call.names);
      EXPECT_TRUE(stops.empty());
    } else {
      EXPECT_TRUE(walks.empty());
      ASSERT_EQ(stops.size(), 1u);
      EXPECT_EQ(stops[0].a0, kManager + M::kAutoAdvanceInterval);
    }
    m_.stand_ins.clear_log();
    transaction.rollback();
  }
}

// --- argument texts ------------------------------------------------------------------------------

TEST_F(TextTransferCommandsTest, ArgumentTextsEnterTheBlockTheJumpTableNamesAndRefuseAForeignWord) {
  // The routine's jump table of five words, indexed by the code less 13: code 15 reads entry 2,
  // which leads to 0x125CA8.
  constexpr std::uint32_t kTable = 0x22A8C8;
  const std::uint32_t targets[] = {0x125C80, 0x125CA0, 0x125CA8, 0x125CB0, 0x125CB8};
  for (std::uint32_t k = 0; k < 5; ++k) ram().store32(kTable + 4 * k, targets[k]);
  m_.load(ScriptTextBuilder().fillers(4));
  struct Case {
    std::uint32_t code;
    std::uint32_t slot;
  };
  // The slots do not follow the codes in order, for 15 gives slot 4 while 16 and 17 give 2 and 3.
  // Codes 12 and 18 lie just outside the table and fall back to slot 0.
  const Case cases[] = {{13, 0}, {14, 1}, {15, 4}, {16, 2}, {17, 3}, {12, 0}, {18, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    GuestTransaction transaction(ram());
    EXPECT_EQ(m_.run(kArgumentText, 0, c.code), 0u);
    const std::vector<StandInCall> entered = calls_to(kArgumentReturn);
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(entered[0].a0, kManager + M::kReturnPositionRecord);
    EXPECT_EQ(entered[0].a1, c.slot);
    m_.stand_ins.clear_log();
    transaction.rollback();
  }
  // Replaces the entry of code 15 by an address that is none of the routine's own blocks. The jump
  // must fail with that address in its message, before the argument return is called.
  ram().store32(kTable + 4 * 2, 0x1FFFF0);
  GuestTransaction transaction(ram());
  EXPECT_EQ(message_of([&] { m_.run(kArgumentText, 0, 15); }),
            "Unrecovered source function 0x001ffff0 (VM call 0x125c78 -> 0x1ffff0)");
  EXPECT_TRUE(calls_to(kArgumentReturn).empty());
}

// --- label commands ------------------------------------------------------------------------------

TEST_F(TextTransferCommandsTest, LabelCommandsJumpEndTheCallOrOnlyFillTheirObject) {
  // Tries three routines with three codes, two names and a closed or open script call, 36
  // combinations in all. The expected outcome is worked out below from the same four values.
  for (const std::uint32_t routine : {kAnonymousJump, kJumpTwins[0], kJumpTwins[1]}) {
    for (const std::uint8_t code : {JumpCode::kLinked, JumpCode::kOneWay, JumpCode::kResuming}) {
      for (const std::string name : {"goal", "_hop"}) {
        for (const bool open : {false, true}) {
          SCOPED_TRACE(std::to_string(routine) + " code " + std::to_string(code) + " " + name +
                       (open ? " in a call" : ""));
          load(ScriptTextBuilder().jump(code, 1, name).fillers(4));
          GuestTransaction transaction(ram());
          m_.stand_ins.script(kCallOpen, {open ? 1 : 0});
          EXPECT_EQ(m_.run(routine, kJumpHandler, 0, 0, code), 0u);
          // A leading underscore marks a label as anonymous.
          const bool anonymous = name[0] == '_';
          // In an open call, a resuming jump or a named label ends the call. A linked or one-way
          // jump to "_hop" leaves the call open and is carried out.
          const bool ends_call = open && (code == JumpCode::kResuming || !anonymous);
          // Ending the call replaces the jump. Outside a call kAnonymousJump ignores "goal" and
          // only fills its object, whereas the two twins jump to either name.
          const bool jumps = !ends_call && (routine != kAnonymousJump || anonymous);
          EXPECT_EQ(calls_to(kReturnFromCall).size(), ends_call ? 1u : 0u);
          const std::vector<StandInCall> transfers = calls_to(kTransfer);
          ASSERT_EQ(transfers.size(), jumps ? 1u : 0u);
          if (jumps) {
            EXPECT_EQ(transfers[0].a0, m_.script.script_data);
            EXPECT_EQ(transfers[0].a1, 1u);
            EXPECT_EQ(fixtures::read_guest_text(ram(), transfers[0].a2), name);
            // The transfer's last argument is 1 for the one-way code and 0 for the other two.
            EXPECT_EQ(transfers[0].a3, code == JumpCode::kOneWay ? 1u : 0u);
          }
          // Block and name are stored in the object in all combinations, also when the command
          // ends the call or does not jump.
          EXPECT_EQ(ram().load32(kJumpHandler + JumpHandler::kTargetBlock), 1u);
          EXPECT_EQ(fixtures::read_guest_text(
                        ram(), ram().load32(kJumpHandler + JumpHandler::kTargetName)),
                    name);
          m_.stand_ins.clear_log();
          transaction.rollback();
        }
      }
    }
  }
}

// --- block ends, the page end's neighbours and the wait value ------------------------------------

TEST_F(TextTransferCommandsTest, BlockEndsCheckTheLineLimitTheReturnAndThenEndTheBlock) {
  // The routines decide in a fixed order. An armed line limit is asked to jump, and a jump made
  // ends the matter with 0. Next a pending return is carried out, also with 0. If neither happens
  // the block ends with 1: the held-text routines install their handler, the line-wait routine
  // calls the line wait.
  struct Case {
    const char* what;
    std::int32_t armed;
    std::int32_t jumped;
    std::int32_t returning;
    std::uint32_t auto_advance;
    // Also the return value expected: 1 when the block ends, 0 when control has gone elsewhere.
    bool ends;
  };
  const Case cases[] = {
      {"a line-limit jump", 1, 1, 0, 0, false}, {"an armed limit without a jump", 1, 0, 0, 0, true},
      {"a pending return", 0, 0, 1, 0, false},  {"auto-advance on", 0, 0, 0, 1, true},
      {"nothing pending", 0, 0, 0, 0, true},
  };
  constexpr std::uint32_t kHandlerObject = 0x302000;
  m_.load(ScriptTextBuilder().fillers(4));
  for (const std::uint32_t routine :
       {kHeldTextBlockEnds[0], kHeldTextBlockEnds[1], kLineWaitBlockEnd}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(routine) + " " + c.what);
      GuestTransaction transaction(ram());
      m_.stand_ins.script(kLineLimitArmed, {c.armed});
      m_.stand_ins.script(kLineLimitJump, {c.jumped});
      m_.stand_ins.script(kReturnActive, {c.returning});
      m_.stand_ins.script(kHeldTextHandler, {static_cast<std::int32_t>(kHandlerObject)});
      m_.stand_ins.script(kLineWait, {1});
      ram().store32(kManager + M::kAutoAdvanceActive, c.auto_advance);
      const bool line_wait = routine == kLineWaitBlockEnd;
      // 11 is passed as the fourth argument and must reach the line wait as its second, with the
      // first argument unchanged.
      EXPECT_EQ(m_.run(routine, 0x360F00, 0, 0, 11), c.ends ? 1u : 0u);
      // An unarmed limit is not asked to jump at all.
      EXPECT_EQ(calls_to(kLineLimitJump).size(), c.armed != 0 ? 1u : 0u);
      EXPECT_EQ(calls_to(kReturnTo).size(), c.returning != 0 && c.jumped == 0 ? 1u : 0u);
      // The countdown is restarted when the block ends with auto-advance on, not when a jump or
      // return takes over.
      EXPECT_EQ(calls_to(kRestartCountdown).size(), c.ends && c.auto_advance != 0 ? 1u : 0u);
      const std::vector<StandInCall> waits = calls_to(kLineWait);
      EXPECT_EQ(waits.size(), c.ends && line_wait ? 1u : 0u);
      if (!waits.empty()) {
        EXPECT_EQ(waits[0].a0, 0x360F00u);
        EXPECT_EQ(waits[0].a1, 11u);
      }
      const bool held = c.ends && !line_wait;
      // The two held-text routines set the glyph output flag and make the handler object the
      // current mode object. The line-wait routine must leave both alone.
      EXPECT_EQ(ram().load32(kManager + M::kGlyphOutputFlag), held ? 1u : 0u);
      EXPECT_EQ(ram().load32(kManager + M::kModeObject) == kHandlerObject, held);
      m_.stand_ins.clear_log();
      transaction.rollback();
    }
  }
}

// Compares the read offset with the one kept in the readback context. At 5 it is below 6, so the
// result is 0 without a call; at 6 and 7 the page end runs and its answer, 7, is handed back
// unchanged.
TEST_F(TextTransferCommandsTest, ThePageEndAtTheStopOffsetRunsFromTheReadbackContextsOffsetOn) {
  m_.load(ScriptTextBuilder().fillers(12));
  m_.stand_ins.script(kPageEnd, {7});
  ram().store32(kReadbackContext + PageContext::kOpenReadOffset, 6);
  for (const std::uint32_t offset : {5u, 6u, 7u}) {
    SCOPED_TRACE(offset);
    GuestTransaction transaction(ram());
    ram().store32(m_.script.script_data + S::kReadPointer0, m_.script.bases[0] + offset);
    const bool ends = offset >= 6;
    EXPECT_EQ(m_.run(kStopOffsetPageEnd, 0x360F00), ends ? 7u : 0u);
    const std::vector<StandInCall> ended = calls_to(kPageEnd);
    ASSERT_EQ(ended.size(), ends ? 1u : 0u);
    if (ends) {
      EXPECT_EQ(ended[0].a0, 0x360F00u);
    }
    // The comparison itself must not move the read position.
    EXPECT_EQ(m_.read_offset(), offset);
    m_.stand_ins.clear_log();
    transaction.rollback();
  }
}

TEST_F(TextTransferCommandsTest, SmallCommandsSetTheirWordsAndCallOn) {
  m_.load(ScriptTextBuilder().fillers(4));
  // Both twins only pass on to the break routine and return 0, whatever it did.
  for (const std::uint32_t twin : kBreakTwins) {
    GuestTransaction transaction(ram());
    EXPECT_EQ(m_.run(twin), 0u);
    EXPECT_EQ(calls_to(kBreak).size(), 1u) << twin;
    m_.stand_ins.clear_log();
    transaction.rollback();
  }
  {
    GuestTransaction transaction(ram());
    EXPECT_EQ(m_.run(kRunStartSecond, 0x360F00), 0u);
    // Both text mode flags have to be set, not just the second one.
    EXPECT_EQ(ram().load32(kManager + M::kTextModeSecondFlag), 1u);
    EXPECT_EQ(ram().load32(kManager + M::kTextModeFlag), 1u);
    transaction.rollback();
  }
  ram().store32(kResumeRecord + ScriptResumeRecord::kResumeWord, 1);
  // A nonzero answer of either sign is turned into 1. The skip is cleared in all three cases, also
  // when the option has not ended.
  for (const std::int32_t ended : {0, -1, 5}) {
    SCOPED_TRACE(ended);
    GuestTransaction transaction(ram());
    m_.stand_ins.script(kOptionEnd, {ended});
    EXPECT_EQ(m_.run(kOptionEnded), ended != 0 ? 1u : 0u);
    EXPECT_EQ(calls_to(kClearSkip).size(), 1u);
    EXPECT_EQ(calls_to(kOptionEnd)[0].a0, kChoiceTask);
    m_.stand_ins.clear_log();
    transaction.rollback();
  }
  // These take four arguments but need none of them for the clearing: it gets the resume record,
  // and the result is 0.
  for (const std::uint32_t twin : kSkipClearTwins) {
    GuestTransaction transaction(ram());
    EXPECT_EQ(m_.run(twin, 1, 2, 3, 4), 0u);
    ASSERT_EQ(calls_to(kClearSkip).size(), 1u) << twin;
    EXPECT_EQ(calls_to(kClearSkip)[0].a0, kResumeRecord);
    m_.stand_ins.clear_log();
    transaction.rollback();
  }
}

// The operand is read before the handlers are compared. If the saved handler is already the wait
// handler, the result is 0 and no wait is set, but the four bytes are consumed all the same, so
// the script goes on behind them.
TEST_F(TextTransferCommandsTest, TheWaitValueReadsItsOperandEvenWhenTheChoiceWaitsAlready) {
  constexpr std::uint32_t kWaitObject = 0x302100;
  m_.stand_ins.script(kWaitHandler, {static_cast<std::int32_t>(kWaitObject)});
  for (const bool waiting : {false, true}) {
    SCOPED_TRACE(waiting);
    // Loading again in each pass puts the read position back to 1; the code and four operand bytes
    // then make 5 the offset at the end.
    load(ScriptTextBuilder().code(80, {0xFF, 0xFF, 0xFF, 0xFE}).fillers(4));
    GuestTransaction transaction(ram());
    // 0 differs from the wait object, which stands for a choice that is not waiting yet.
    m_.stand_ins.script(kSavedHandler, {waiting ? static_cast<std::int32_t>(kWaitObject) : 0});
    EXPECT_EQ(m_.run(kWaitValue), waiting ? 0u : 1u);
    EXPECT_EQ(m_.read_offset(), 5u);
    const std::vector<StandInCall> set = calls_to(kSetWaitRecord);
    ASSERT_EQ(set.size(), waiting ? 0u : 1u);
    if (!waiting) {
      EXPECT_EQ(set[0].a0, kManager + M::kWaitRecord);
      // The operand's bytes FF FF FF FE are taken with the most significant first and give
      // 0xFFFFFFFE.
      EXPECT_EQ(set[0].a1, 0xFFFFFFFEu);
    }
    m_.stand_ins.clear_log();
    transaction.rollback();
  }
}

// --- resumes -------------------------------------------------------------------------------------

TEST(TextTransferCommandsResume, EachRoutineResumesAtTheReturnOfEveryCall) {
  // These three are the answers given for the manager, its records and the script data. One record
  // address serves for several callees, since these cases test the sequence of calls and not which
  // record is used.
  constexpr std::int32_t kM = 0x300100;
  constexpr std::int32_t kRecord = 0x301000;
  constexpr std::int32_t kSd = 0x400000;
  // Code 14 reads entry 1 of the jump table, so this is the one word its case needs.
  const auto table_word = [](GuestRam& ram) { ram.store32(0x22A8C8 + 4, 0x125CA0); };
  // Callees are listed with their answers, and the last number counts the calls made. For
  // "choice", 0x10D5D8 answers first = 1, N = 1, M = 1, the extra byte 9, the option byte 7 and
  // block 0; those six calls and the twelve others make 18. "Choice in a call" stops after 6,
  // because kCallOpen answers 1.
  const std::vector<fixtures::ResumeCase> cases = {
      {"argument text",
       kArgumentText,
       {0, 14},
       {{0x10FB38, {kM}}, {kArgumentReturn, {}}},
       {},
       table_word,
       2},
      {"choice",
       kChoice,
       {},
       {{0x10FB38, {kM}},
        {0x1134A8, {kRecord}},
        {0x113470, {kRecord}},
        {0x1133A8, {kSd}},
        {kCallOpen, {0}},
        {0x10D750, {kRecord}},
        {0x111560, {1}},
        {0x11F530, {2}},
        {kRegisterChoice, {}},
        {0x10D638, {}},
        {0x10D5D8, {1, 1, 1, 9, 7, 0}},
        {0x10D680, {kRecord}},
        {kChoiceSetUp, {}}},
       {},
       nullptr,
       18},
      {"choice in a call",
       kChoice,
       {},
       {{0x10FB38, {kM}},
        {0x1134A8, {kRecord}},
        {0x113470, {kRecord}},
        {0x1133A8, {kSd}},
        {kCallOpen, {1}},
        {kReturnFromCall, {}}},
       {},
       nullptr,
       6},
      {"skip clear",
       kSkipClear,
       {},
       {{0x10FB38, {kM}}, {0x1134A8, {kRecord}}, {kClearSkip, {}}},
       {},
       nullptr,
       3},
      {"option ended",
       kOptionEnded,
       {},
       {{kSkipClear, {}}, {0x10FB38, {kM}}, {0x113470, {kRecord}}, {kOptionEnd, {1}}},
       {},
       nullptr,
       4},
      {"skip clear and pass",
       kSkipClearTwins[1],
       {1, 2},
       {{kSkipClear, {}}, {0x125F60, {}}},
       {},
       nullptr,
       2},
      {"anonymous jump",
       kAnonymousJump,
       {kRecord, 0, 0, 0x6B},
       {{0x124D48, {0}}, {0x124E38, {}}},
       {},
       [](GuestRam& ram) {
         // Supplies a target name that begins with an underscore. This routine does not jump to
         // other names, and the two calls expected include the one that carries out the jump.
         ram.store32(kRecord + JumpHandler::kTargetName, kRecord + 64);
         ram.store8(kRecord + 64, '_');
       },
       2},
      {"jump",
       kJumpTwins[1],
       {kRecord, 0, 0, 0x6A},
       {{0x124D48, {0}}, {0x124E38, {}}},
       {},
       nullptr,
       2},
      {"held-text block end",
       kHeldTextBlockEnds[0],
       {0, 0, 0, 11},
       {{0x10FB38, {kM}},
        {0x1134C0, {kRecord}},
        {0x1134C8, {kRecord}},
        {kLineLimitArmed, {0}},
        {kReturnActive, {0}},
        {kHeldTextHandler, {5}},
        {0x1114F0, {}}},
       {},
       nullptr,
       8},
      {"line-wait block end",
       kLineWaitBlockEnd,
       {0, 0, 0, 11},
       {{0x10FB38, {kM}},
        {0x1134C0, {kRecord}},
        {0x1134C8, {kRecord}},
        {kLineLimitArmed, {1}},
        {kLineLimitJump, {0}},
        {kReturnActive, {0}},
        {kLineWait, {1}}},
       {},
       nullptr,
       7},
      {"break", kBreakTwins[1], {}, {{kBreak, {}}}, {}, nullptr, 1},
      {"page end at the stop offset",
       kStopOffsetPageEnd,
       {},
       {{0x10FB38, {kM}},
        {0x113468, {kRecord}},
        {0x1133A8, {kSd}},
        {0x1165A8, {4}},
        {0x10D610, {4}},
        {kPageEnd, {1}}},
       {},
       nullptr,
       6},
      {"run start second", kRunStartSecond, {}, {{0x10FB38, {kM}}, {0x122BF0, {}}}, {}, nullptr, 2},
      {"wait value",
       kWaitValue,
       {},
       {{0x10FB38, {kM}},
        {0x113470, {kRecord}},
        {0x1133A8, {kSd}},
        {0x10D5D8, {3}},
        {kSavedHandler, {1}},
        {kWaitHandler, {2}},
        {kSetWaitRecord, {}}},
       {},
       nullptr,
       7},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_text_commands), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
