// The handlers' methods of the object classes: the three table command methods (the code found at
// a table's last entry goes to the handler's command operation, an unlisted code to the generic
// reader, the search's branches charge the budget, and the format variant pops the text format
// after its four codes), the choice step, the screen task, and the resume points of both page
// waits.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "fixtures/synthetic_object_classes.h"
#include "guest/guest_hex.h"
#include "guest/manager_record.h"
#include "guest/translation_kit.h"
#include "translated/text/text_module.h"

namespace hq7 {
namespace {

using fixtures::CommandTables;
using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::message_of;
using fixtures::RecordingStandIns;
using fixtures::StandInCall;
using Targets = std::vector<std::uint32_t>;

constexpr std::uint32_t kHandler = 0x340000;
constexpr std::uint32_t kHandlerVtable = 0x340100;
constexpr std::uint32_t kManager = 0x320000;
constexpr std::uint32_t kScriptData = 0x330000;
constexpr std::uint32_t kPageContext = 0x331000;
// The simulated call is made from here, so a routine that returns properly ends at kCallSite + 8 =
// 0x108000, past the call and its delay slot.
constexpr std::uint32_t kCallSite = 0x107FF8;
constexpr std::uint32_t kPosition = 0x1234;

namespace callee {
constexpr std::uint32_t kScriptDataOf = 0x1133A8;
constexpr std::uint32_t kAdvance = 0x10D610;
constexpr std::uint32_t kReadBytes = 0x10D5D8;
constexpr std::uint32_t kParameter = 0x1133B0;
constexpr std::uint32_t kReader = 0x111738;
constexpr std::uint32_t kPageContextOf = 0x113468;
constexpr std::uint32_t kPageLimit = 0x1165A8;
constexpr std::uint32_t kPopFormat = 0x1133D0;
constexpr std::uint32_t kPopUntargeted = 0x113410;
constexpr std::uint32_t kScreenTask = 0x114BB0;
constexpr std::uint32_t kChoiceStep = 0x11E4E8;
constexpr std::uint32_t kStepDone = 0x1173A0;
// The handler's command operation, in its vtable's slot 2.
constexpr std::uint32_t kOperation = 0x11B020;
}  // namespace callee

// The three table command methods: their table, its entries, the search's loop head and the
// place the search jumps to when no entry matched.
struct Method {
  const char* name;
  std::uint32_t entry;
  std::uint32_t table;
  std::uint32_t count;
  // The budget test expects this address in the error text when the charge that fails is a branch
  // back for a further entry.
  std::uint32_t loop_head;
  // The budget test expects this address when the failing charge is the jump out after the last
  // entry.
  std::uint32_t unlisted;
};

// The order matters: the format test takes its method as kMethods[2], so a new method belongs
// after the format table or that index must change with it.
constexpr Method kMethods[] = {
    {"first table", 0x11F5B8, CommandTables::kFirstTableCommands,
     CommandTables::kFirstTableCommandCount, 0x11F618, 0x11F660},
    {"second table", 0x11F800, CommandTables::kSecondTableCommands,
     CommandTables::kSecondTableCommandCount, 0x11F860, 0x11F8A8},
    {"format table", 0x11FA48, CommandTables::kFormatTableCommands,
     CommandTables::kFormatTableCommandCount, 0x11FAA8, 0x11FAD4},
};

// The table of `method` with `code` at its last entry and other codes before it.
void write_table(GuestRam& ram, const Method& method, std::uint32_t code) {
  // The fillers count up from 200, so a table of 3 entries and code 7 becomes 200, 201, 7. The
  // codes the tests read are all below 200, so a filler cannot match early and the search has to
  // reach the last entry.
  std::vector<std::uint32_t> codes;
  for (std::uint32_t i = 0; i + 1 < method.count; ++i) codes.push_back(200 + i);
  codes.push_back(code);
  CommandTables::write(ram, method.table, method.count, codes);
}

class HandlerMethodsTest : public testing::Test {
 protected:
  HandlerMethodsTest() : stand_ins_(machine_.ram) {
    fixtures::add_module_except(machine_.table, register_object_classes, {callee::kChoiceStep});
    for (const std::uint32_t address :
         {callee::kScriptDataOf, callee::kAdvance, callee::kReadBytes, callee::kParameter,
          callee::kReader, callee::kPageContextOf, callee::kPageLimit, callee::kPopFormat,
          callee::kPopUntargeted, callee::kScreenTask, callee::kChoiceStep, callee::kStepDone,
          callee::kOperation}) {
      stand_ins_.add(machine_.table, address);
    }
    // These are the answers shared by the tests. The operation answers 0x66 and the generic reader
    // 0x55, so the returned value alone tells which of the two a command method ended in. The byte
    // read and the page limit are scripted by the tests that need them.
    stand_ins_.script(callee::kScriptDataOf, {static_cast<std::int32_t>(kScriptData)});
    stand_ins_.script(callee::kAdvance, {static_cast<std::int32_t>(kPosition)});
    stand_ins_.script(callee::kParameter, {0x7700});
    stand_ins_.script(callee::kReader, {0x55});
    stand_ins_.script(callee::kOperation, {0x66});
    stand_ins_.script(callee::kPageContextOf, {static_cast<std::int32_t>(kPageContext)});
    // Vtable offset 8 is slot 2 of four-byte slots, the place the command methods take the
    // operation from.
    fixtures::SyntheticObjectClasses::place_object(ram(), kHandler, kHandlerVtable,
                                                   {{8, callee::kOperation}});
  }

  GuestRam& ram() { return machine_.ram; }
  // Calls a routine as guest code would and returns its v0. Each run checks that control came back
  // to the return address and that the stack pointer is where it started. When the budget runs out
  // the call raises, and these checks are not reached.
  std::uint64_t run(std::uint32_t entry, std::uint32_t a0, std::uint32_t a1,
                    std::uint32_t budget = 4096) {
    HandRun hand(machine_);
    hand.memory.branch_budget = budget;
    hand.context.set_w(kA0, a0);
    hand.context.set_w(kA1, a1);
    hand.call(entry, kCallSite);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
    return hand.context.r(kV0);
  }
  // Returns the call to this address and records a failure unless there was exactly one. With no
  // call it hands back an empty record instead of reading the front of an empty list, so the test
  // can go on and report its other mismatches.
  StandInCall only_call(std::uint32_t address) {
    const std::vector<StandInCall> calls = stand_ins_.calls_to(address);
    EXPECT_EQ(calls.size(), 1u) << std::hex << address;
    return calls.empty() ? StandInCall{} : calls.front();
  }

  // Must stay declared before stand_ins_, whose constructor takes this machine's RAM; members are
  // initialised in declaration order.
  GuestMachine machine_;
  RecordingStandIns stand_ins_;
};

TEST_F(HandlerMethodsTest, ACodeAtTheTablesLastEntryGoesToTheHandlersCommandOperation) {
  for (const Method& m : kMethods) {
    SCOPED_TRACE(m.name);
    // The three methods share one log, and only_call would count the calls of the earlier methods
    // without this.
    stand_ins_.clear_log();
    write_table(ram(), m, 7);
    stand_ins_.script(callee::kReadBytes, {7});
    EXPECT_EQ(run(m.entry, kHandler, kManager), 0x66u);
    const StandInCall read = only_call(callee::kReadBytes);
    EXPECT_EQ(read.a0, kScriptData);
    // The method asks for a single byte, the command code.
    EXPECT_EQ(read.a1, 1u);
    // The advance is by 0, so this call serves to learn the position; its result returns below as
    // the operation's a2.
    EXPECT_EQ(only_call(callee::kAdvance).a1, 0u);
    const StandInCall parameter = only_call(callee::kParameter);
    EXPECT_EQ(parameter.a0, kManager);
    EXPECT_EQ(parameter.a1, 7u);
    // The operation gets the position before the code byte.
    const StandInCall operation = only_call(callee::kOperation);
    EXPECT_EQ(operation.a0, kHandler);
    // This is the answer of the parameter lookup, which was asked with the manager and the code
    // just read.
    EXPECT_EQ(operation.a1, 0x7700u);
    EXPECT_EQ(operation.a2, kPosition);
    EXPECT_EQ(operation.a3, 7u);
    EXPECT_TRUE(stand_ins_.calls_to(callee::kReader).empty());
  }
}

TEST_F(HandlerMethodsTest, AnUnlistedCodeGoesToTheGenericReader) {
  for (const Method& m : kMethods) {
    SCOPED_TRACE(m.name);
    stand_ins_.clear_log();
    write_table(ram(), m, 7);
    // Code 5 is neither a filler nor the 7 at the end, so the search compares the whole table and
    // finds nothing.
    stand_ins_.script(callee::kReadBytes, {5});
    EXPECT_EQ(run(m.entry, kHandler, kManager), 0x55u);
    const StandInCall reader = only_call(callee::kReader);
    EXPECT_EQ(reader.a0, kManager);
    // The reader gets the same position the operation would have got, with the code after it, and
    // no parameter is looked up on this path.
    EXPECT_EQ(reader.a1, kPosition);
    EXPECT_EQ(reader.a2, 5u);
    EXPECT_TRUE(stand_ins_.calls_to(callee::kOperation).empty());
    EXPECT_TRUE(stand_ins_.calls_to(callee::kParameter).empty());
  }
}

// A search over the whole table takes one branch per entry: back to the loop head for each further
// entry, and the jump out when none matched. One branch short, the last charge raises at its
// target.
TEST_F(HandlerMethodsTest, TheSearchChargesEveryBranchOfTheTable) {
  for (const Method& m : kMethods) {
    SCOPED_TRACE(m.name);
    write_table(ram(), m, 7);
    stand_ins_.script(callee::kReadBytes, {5});
    // With n entries an unlisted code costs n - 1 branches back and one jump out. For n = 5 a
    // budget of 5 is just enough, and an empty message means nothing was raised.
    EXPECT_EQ(message_of([&] { run(m.entry, kHandler, kManager, m.count); }), "");
    EXPECT_EQ(message_of([&] { run(m.entry, kHandler, kManager, m.count - 1); }),
              "EE branch budget exhausted at " + guest_address_text(m.unlisted));
    stand_ins_.script(callee::kReadBytes, {7});
    // A match at the last entry saves the jump out, so n - 1 branches are enough. With n - 2 the
    // last branch back cannot be paid, and the error names the loop head instead of the exit. The
    // subtraction needs tables of at least two entries.
    EXPECT_EQ(message_of([&] { run(m.entry, kHandler, kManager, m.count - 1); }), "");
    EXPECT_EQ(message_of([&] { run(m.entry, kHandler, kManager, m.count - 2); }),
              "EE branch budget exhausted at " + guest_address_text(m.loop_head));
  }
}

// After its command the format variant pops the text format for three codes: 108 without a target
// record, 11 into the manager's record, and 9 into it once the script stands at or past the page's
// limit; the command's result is returned whatever the pops did.
TEST_F(HandlerMethodsTest, TheFormatVariantPopsTheFormatAfterItsCodes) {
  const Method& m = kMethods[2];
  struct Case {
    const char* what;
    std::uint32_t code;
    // The answer scripted for the page limit. It matters for code 9 alone; the other cases leave
    // it at 0.
    std::uint32_t limit;
    Targets pops;
  };
  // The two cases for 9 stand on either side of the comparison: position 0x1234 against limit
  // 0x1235 pops nothing, while 0x1234 against 0x1234 pops.
  const Case cases[] = {
      {"107 pops nothing", 107, 0, {}},
      {"108 pops without a target", 108, 0, {callee::kPopUntargeted}},
      {"a code above 108 pops nothing", 120, 0, {}},
      {"9 below the page's limit pops nothing", 9, kPosition + 1, {}},
      {"9 at the page's limit pops into the manager", 9, kPosition, {callee::kPopFormat}},
      {"11 pops into the manager", 11, 0, {callee::kPopFormat}},
      {"another code pops nothing", 5, 0, {}},
  };
  // Each case runs through the operation and again through the generic reader, because the pops
  // depend on the code that was read and not on the path that handled it.
  for (const bool listed : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (listed ? ", listed" : ", unlisted"));
      stand_ins_.clear_log();
      // For the unlisted run the last entry becomes 250, so the case's own code is nowhere in the
      // table.
      write_table(ram(), m, listed ? c.code : 250);
      stand_ins_.script(callee::kReadBytes, {static_cast<std::int32_t>(c.code)});
      stand_ins_.script(callee::kPageLimit, {static_cast<std::int32_t>(c.limit)});
      EXPECT_EQ(run(m.entry, kHandler, kManager), listed ? 0x66u : 0x55u);
      // Only the two pop routines are kept from the log, in call order, so an extra pop or one of
      // the wrong kind shows up as a different list.
      Targets pops;
      for (const std::uint32_t target : stand_ins_.targets()) {
        if (target == callee::kPopFormat || target == callee::kPopUntargeted) {
          pops.push_back(target);
        }
      }
      EXPECT_EQ(pops, c.pops);
      for (const std::uint32_t pop : pops) EXPECT_EQ(only_call(pop).a0, kManager);
      // The limit is asked of the page context, and the position is fetched a second time after
      // the command, since the command may have moved the script. That makes two advance calls
      // instead of one.
      if (c.code == 9) {
        EXPECT_EQ(only_call(callee::kPageLimit).a0, kPageContext);
        EXPECT_EQ(stand_ins_.calls_to(callee::kAdvance).size(), 2u);
      }
    }
  }
}

TEST_F(HandlerMethodsTest, TheChoiceStepRunsOneFocusStepOnTheVirtualBase) {
  // The word 12 bytes before the vtable holds the offset of the virtual base. With 4 there, the
  // step must receive 0x340000 + 4 as its object, which an unadjusted handler pointer would fail.
  ram().store32(kHandlerVtable - 12, 4);
  EXPECT_EQ(run(0x11F290, kHandler, kManager), 1u);
  // The order is part of the check: the page context is fetched first, kept across the step, and
  // then given to the closing call.
  EXPECT_EQ(stand_ins_.targets(),
            (Targets{callee::kPageContextOf, callee::kChoiceStep, callee::kStepDone}));
  EXPECT_EQ(only_call(callee::kPageContextOf).a0, kManager);
  const StandInCall step = only_call(callee::kChoiceStep);
  EXPECT_EQ(step.a0, kHandler + 4);
  EXPECT_EQ(step.a1, kManager);
  EXPECT_EQ(only_call(callee::kStepDone).a0, kPageContext);
}

TEST_F(HandlerMethodsTest, TheScreenTaskMethodRunsTheScreenTaskOnItsRecord) {
  EXPECT_EQ(run(0x11FD10, kHandler, kManager), 1u);
  const StandInCall task = only_call(callee::kScreenTask);
  // The same record address is passed in both argument registers.
  EXPECT_EQ(task.a0, kManager + ManagerRecord::kScreenLevelRecord);
  EXPECT_EQ(task.a1, kManager + ManagerRecord::kScreenLevelRecord);
}

// The line wait's epilogue, which its frame without an advance joins with v0 = 1, closes the
// frame with v0 as it stands.
TEST_F(HandlerMethodsTest, TheLineWaitsEpilogueClosesTheFrameWithItsResult) {
  // The frame is 48 bytes: s0, s1 and s2 are saved at 16, 24 and 32, and the return address at 40.
  // It is built by hand because the run enters at the epilogue and the prologue never stores it.
  constexpr std::uint32_t kFrame = kScratchpadStackTop - 48;
  HandRun hand(machine_);
  GuestCode g(hand.run.token(), hand.context, hand.memory);
  // Each slot gets its own value, so a register restored from the wrong slot is noticed.
  g.store64(kFrame + 16, 0x51);
  g.store64(kFrame + 24, 0x52);
  g.store64(kFrame + 32, 0x53);
  g.store64(kFrame + 40, kCallSite + 8);
  hand.context.set_w(kSp, kFrame);
  hand.context.set_w(kV0, 1);
  // Enters the routine that starts at 0x120030 directly at 0x1200D4.
  hand.run_translation(0x120030, 0x1200D4);
  EXPECT_EQ(hand.context.pc, kCallSite + 8);
  EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
  EXPECT_EQ(hand.context.r(kS0), 0x51u);
  EXPECT_EQ(hand.context.r(kS1), 0x52u);
  EXPECT_EQ(hand.context.r(kS2), 0x53u);
  EXPECT_EQ(hand.context.r(kV0), 1u);
  EXPECT_TRUE(stand_ins_.targets().empty());
  // Any other place inside the routine is no resume point.
  hand.context.set_w(kSp, kFrame);
  // 0x1200D8 is just one instruction past the accepted 0x1200D4. The stack pointer was set again
  // because the first run had already released the frame.
  EXPECT_EQ(message_of([&] { hand.run_translation(0x120030, 0x1200D0 + 8); }),
            "Translated routine 120030 cannot resume at 0x1200d8");
}

// Runs without the fixture: each case brings its own callees, arguments and memory setup.
TEST(HandlerMethodRoutines, ResumeAtEveryReturnAddressAndLoopHead) {
  using Callee = fixtures::ResumeCase::Callee;
  // A callee that is stood in for but has no scripted answer.
  const auto none = [](std::uint32_t address) { return Callee{address, {}}; };
  const auto answers = [](std::uint32_t address, std::vector<std::int32_t> values) {
    return Callee{address, std::move(values)};
  };
  constexpr std::uint32_t kSequence = 0x332000;
  // Prepares guest memory for the cases that need the handler object. Code 9 is the second entry
  // of both tables, so a search for it passes the loop head again before it matches.
  const auto handler = [](GuestRam& ram) {
    fixtures::SyntheticObjectClasses::place_object(ram, kHandler, kHandlerVtable,
                                                   {{8, callee::kOperation}});
    CommandTables::write(ram, CommandTables::kFormatTableCommands,
                         CommandTables::kFormatTableCommandCount, {3, 9});
    CommandTables::write(ram, CommandTables::kFirstTableCommands,
                         CommandTables::kFirstTableCommandCount, {3, 9});
  };
  // The number closing each case is how many calls its path makes. It equals the number of callees
  // listed unless one is called twice: the format method with code 9 lists 8 but makes 9 calls,
  // because it advances once before the command and once for the limit. A change to a path's calls
  // must change both the list and the number.
  const std::vector<fixtures::ResumeCase> cases = {
      {"command method, listed",
       0x11F5B8,
       {kHandler, kManager},
       {answers(callee::kScriptDataOf, {static_cast<std::int32_t>(kScriptData)}),
        none(callee::kAdvance), answers(callee::kReadBytes, {9}), none(callee::kParameter),
        none(callee::kOperation)},
       {},
       handler,
       5},
      {"format method, code 9 at the limit",
       0x11FA48,
       {kHandler, kManager},
       {answers(callee::kScriptDataOf, {static_cast<std::int32_t>(kScriptData)}),
        none(callee::kAdvance), answers(callee::kReadBytes, {9}), none(callee::kParameter),
        none(callee::kOperation), none(callee::kPageContextOf), none(callee::kPageLimit),
        none(callee::kPopFormat)},
       {},
       handler,
       9},
      {"format method, 108 unlisted",
       0x11FA48,
       {kHandler, kManager},
       {answers(callee::kScriptDataOf, {static_cast<std::int32_t>(kScriptData)}),
        none(callee::kAdvance), answers(callee::kReadBytes, {108}), none(callee::kReader),
        none(callee::kPageContextOf), none(callee::kPopUntargeted)},
       {},
       handler,
       6},
      {"choice step",
       0x11F290,
       {kHandler, kManager},
       {none(callee::kPageContextOf), none(callee::kChoiceStep), none(callee::kStepDone)},
       {},
       handler,
       3},
      {"screen task", 0x11FD10, {kHandler, kManager}, {none(callee::kScreenTask)}, {}, nullptr, 1},
      {"page wait, advanced",
       0x11FE80,
       {kHandler, kManager},
       {none(0x15FE30), answers(0x120160, {1}), none(0x120280), none(0x1114F0), none(0x16CB10)},
       {},
       nullptr,
       5},
      {"line wait, a sequence completed",
       0x120030,
       {kHandler, kManager},
       {none(0x15FE30), answers(0x113488, {static_cast<std::int32_t>(kSequence)}),
        answers(0x1195A8, {1}), answers(0x1195B0, {1}), answers(0x120160, {1}), none(0x1196B0),
        none(0x120280), none(0x1114F0), none(0x16CBC8)},
       {},
       nullptr,
       10},
      {"line wait, no advance",
       0x120030,
       {kHandler, kManager},
       {none(0x15FE30), answers(0x113488, {static_cast<std::int32_t>(kSequence)}),
        answers(0x1195A8, {0}), answers(0x120160, {0})},
       {},
       nullptr,
       4},
  };
  // Faults come back as text, so a failure prints which cases went wrong; an empty list means none
  // did.
  EXPECT_EQ(fixtures::resume_faults(cases, register_object_classes), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
