// The readback's queries, its gate (up and down, with and without a choice, the view step) and
// its walk back along the history links: the bookkeeping, the snapshots, the requests, the name
// of the target label as the registrations keep it, and every refusal.

#include "script/readback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/choice_task_scene.h"
#include "fixtures/engine_routine_machine.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/label_history_words.h"
#include "fixtures/recording_choice_services.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/synthetic_manager.h"
#include "guest/choice_record.h"
#include "guest/cursor_sprite.h"
#include "guest/effect_task.h"
#include "guest/font_records.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/page_context.h"
#include "guest/script_variables.h"
#include "script/label_history_entry.h"
#include "script/progress_registry.h"
#include "script/script_data_record.h"

namespace hq7 {
namespace {

using fixtures::History;
using fixtures::message_of;
using fixtures::RecordingChoiceServices;
using C = PageContext;
using M = ManagerRecord;
using P = ProgressRegistry;
using S = ScriptDataRecord;
using Call = RecordingChoiceServices::Call;
using Kind = RecordingChoiceServices::Kind;

constexpr std::uint32_t kManager = fixtures::SyntheticManager::kManager;
constexpr std::uint32_t kRecord = fixtures::SyntheticManager::kReadbackContext;
constexpr std::uint32_t kFont = fixtures::SyntheticManager::kFontObject;
constexpr std::uint32_t kDisplayTask = 0x340000;
constexpr std::uint32_t kHandler = 0x340100;
constexpr std::uint32_t kHandlerTable = 0x340140;
constexpr std::uint32_t kQueryMethod = 0x142600;
constexpr std::uint32_t kFormatStack = 0x340200;
constexpr std::uint32_t kFormatElements = 0x340240;
constexpr std::uint32_t kPens[] = {0x340300, 0x340340};
constexpr std::uint32_t kTaskPool = 0x341000;
constexpr std::uint32_t kSaveCodes = 0x342000;
constexpr std::uint32_t kReadbackHandler = 0x340400;

// Source routines that the native code calls through the services. The constructor has the
// recording services accept them; a call to an address that was not accepted is refused as an
// unresolved dependency.
constexpr std::uint32_t kHeldOffQuery = 0x113368;
constexpr std::uint32_t kMayStartQuery = 0x113328;
constexpr std::uint32_t kForwardStep = 0x117840;
constexpr std::uint32_t kForward = 0x1165D8;
constexpr std::uint32_t kRegisterPage = 0x19C868;
constexpr std::uint32_t kReadbackRoutine = 0x116908;

// Block 0's labels: the walk goes back from the current one to the first marked as a page start.
const std::vector<std::string> kLabels = {"abc01", "abd02", "abc07", "abe09"};

// Sets up a script whose current label is the last of four, a manager with a plain mode handler,
// and services that record the routines invoked. Tests write history links between the labels and
// then call the gate or the walk. The label table, the format stack and the snapshot count start
// empty, which the walk requires.
class NativeReadbackTest : public ::testing::Test {
 protected:
  NativeReadbackTest() {
    fixtures::ScrBlockBuilder block;
    // Places the labels at script offsets 0, 4, 8 and 12, within the 32 code bytes that load
    // supplies.
    for (std::uint32_t i = 0; i < kLabels.size(); ++i) block.label(kLabels[i], 4 * i);
    load(block);
    place(kLabels.back());
    GuestRam& r = ram();
    // The handler's first word points to its method table, and the method at offset 12 decides how
    // the held-off question is answered. With kQueryMethod there, the question goes to
    // kHeldOffQuery.
    r.store32(kManager + M::kModeObject, kHandler);
    r.store32(kHandler, kHandlerTable);
    r.store32(kHandlerTable + 12, kQueryMethod);
    r.store32(kRecord + C::kDisplayTask, kDisplayTask);
    r.store32(kManager + M::kFormatStack, kFormatStack);
    // Room for exactly one saved format of three words. One walk fills it, and a stack that is
    // already at 1 is refused.
    r.store32(kFormatStack + FormatStack::kCapacity, 1);
    r.store32(kFormatStack + FormatStack::kElementSize, 12);
    r.store32(kFormatStack + FormatStack::kElements, kFormatElements);
    // The three format words become 0x61, 0x62 and 0x63, so a saved copy can be told from the
    // zeros that the walk leaves behind.
    for (std::uint32_t i = 0; i < 3; ++i) r.store32(kManager + M::kTextFormat + 4 * i, 0x61 + i);
    r.store32(kFont + FontObject::kFirstPen, kPens[0]);
    r.store32(kFont + FontObject::kSecondPen, kPens[1]);
    r.store32(EffectTaskPool::kAddressWord, kTaskPool);
    // The save codes "ab" (0) and "zz" (1 to 17).
    for (std::uint32_t i = 0; i < 18; ++i) {
      // The eighteen pointers share two texts: entry 0 leads to the first, the others to the
      // second four bytes on, which leaves room for two letters and a NUL.
      r.store32(0x20E9A0 + 4 * i, kSaveCodes + (i == 0 ? 0 : 4));
    }
    fixtures::write_guest_text(r, kSaveCodes, "ab");
    fixtures::write_guest_text(r, kSaveCodes + 4, "zz");
    // The walk takes the handler it installs from this word. A zero here makes it refuse the walk.
    r.store32(0x235F24, kReadbackHandler);
    services_.every_feature().accept(
        {kHeldOffQuery, kMayStartQuery, kForwardStep, kForward, kRegisterPage, kReadbackRoutine});
    // The gate shows nothing if this query answers 0, so the permission is given for the tests by
    // default.
    services_.answer(kMayStartQuery, {1});
    // Variable i holds 3 * i, for example 15 in variable 5, so that the snapshot is compared
    // against real contents.
    for (std::uint32_t i = 0; i < ScriptVariables::kCount; ++i) {
      r.store16(ScriptVariables::entry(i), static_cast<std::uint16_t>(i * 3));
    }
  }

  GuestRam& ram() { return m_.ram(); }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  // Builds the script data anew and points both the manager and the readback record at it. Since
  // sd_ is replaced, label ids and table addresses taken earlier must be looked up again.
  void load(fixtures::ScrBlockBuilder block) {
    sd_ = fixtures::IndexedScriptData::build(
        ram(), fixtures::ScenarioLinkBuilder()
                   .block(block.code(std::vector<std::uint8_t>(32, 0)))
                   .build());
    ram().store32(kManager + M::kScriptData, sd_.script_data);
    ram().store32(kRecord + C::kScriptData, sd_.script_data);
  }
  std::uint32_t id(const std::string& label) { return sd_.label_id(ram(), 0, label); }
  // Makes a label of block 0 current. The label must belong to the script loaded last, because its
  // id is looked up there.
  void place(const std::string& label) {
    ram().store32(sd_.script_data + S::kCurrentBlock, 0);
    ram().store32(sd_.script_data + S::kCurrentLabel, id(label));
    ram().store32(sd_.script_data + S::kReadPointer0, sd_.bases[0] + 1);
  }
  // Overwrites both words of the label's history entry, so a second call for the same label
  // replaces its links instead of adding to them.
  void set_history(const std::string& label, const History& h) {
    const std::uint32_t entry = sd_.history_table + LabelHistoryEntry::kSize * id(label);
    ram().store32(entry, h.w0);
    ram().store32(entry + 4, h.w1);
  }
  // abe09 back to abc07 back to abd02, marked as a page start (word 0's bit 31).
  void history_to_a_page_start() {
    set_history("abe09", History().predecessor(0, id("abc07")).left());
    set_history("abc07", History().predecessor(0, id("abd02")).left());
    set_history("abd02", History()
                             .predecessor(0, id("abc01"))
                             .left(LabelHistoryEntry::kLeft | LabelHistoryEntry::kServiceFlag));
  }
  // Starts from whatever label is current in block 0. The walk refuses to run outside a
  // transaction, so one is opened here, and it is committed only if the walk returns without
  // throwing.
  ChoiceStepResult walk(std::uint32_t mode = 0) {
    GuestTransaction transaction(ram());
    ChoiceStepResult out;
    Readback::walk_history(out, ram(), kRecord, kManager, 0,
                           word(sd_.script_data + S::kCurrentLabel), mode, services_);
    transaction.commit();
    return out;
  }
  // No transaction is opened here, because Readback::gate can be called without one; run_gate, by
  // contrast, demands one from its caller.
  ChoiceStepResult gate(std::uint16_t pressed, std::uint16_t view) {
    ChoiceStepResult result;
    Readback::gate(result, ram(), kManager, pressed, view, services_);
    return result;
  }
  // Copies the whole guest memory. Tests that loop over cases write such a copy back at address 0
  // to undo the case before.
  std::vector<std::uint8_t> memory() { return {ram().bytes().begin(), ram().bytes().end()}; }
  // Reads a fixed number of bytes without looking for a NUL, since the longest recorded names have
  // none.
  std::string text(std::uint32_t address, std::uint32_t size) {
    std::string bytes;
    for (std::uint32_t i = 0; i < size; ++i)
      bytes.push_back(static_cast<char>(ram().load8(address + i)));
    return bytes;
  }

  fixtures::EngineRoutineMachine m_;
  RecordingChoiceServices services_;
  fixtures::IndexedScriptData sd_;
};

// --- the queries ---------------------------------------------------------------------------------

TEST_F(NativeReadbackTest, TheQueriesAnswerTheKnownPredicatesAndInvokeTheOthers) {
  constexpr std::uint32_t kEntry = 0x340500;
  constexpr std::uint32_t kEntryTable = 0x340540;
  // Puts the entry object in argument 4, the index that the queries below pass.
  ram().store32(kManager + M::kArguments + 4 * 4, kEntry);
  ram().store32(kEntry, kEntryTable);
  // The method goes into the handler's table and the question into the entry's table at the given
  // byte offset. The invoked list must match in routine, arguments and order.
  struct Case {
    const char* what;
    std::uint32_t method;
    std::uint32_t question_slot;
    std::uint32_t question;
    std::uint64_t answer;
    std::vector<Call> invoked;
  };
  // For method 0x120410 the predicate is read at offset 64, and three known predicate addresses
  // are answered 0 with no call made. Another predicate is invoked with the entry and the handler.
  // The answers differ, 5 from the predicate and 9 from the held-off query, so the result also
  // tells which routine was asked.
  const std::vector<Case> cases = {
      {"never", 0x120410, 64, 0x134D08, 0, {}},
      {"never, the variant with bit 0x80", 0x120410, 64, 0x134D88, 0, {}},
      {"the current label unmarked", 0x120410, 64, 0x134AF0, 0, {}},
      {"another predicate",
       0x120410,
       64,
       0x142700,
       5,
       {{Kind::kInvoke, 0x142700, {kEntry, kHandler}, false}}},
      {"the choice handler's method asks slot 0",
       0x11E860,
       0,
       0x142700,
       5,
       {{Kind::kInvoke, 0x142700, {kEntry, kHandler}, false}}},
      {"any other method",
       kQueryMethod,
       0,
       0,
       9,
       {{Kind::kInvoke, kHeldOffQuery, {kManager}, false}}},
  };
  for (const Case& c : cases) {
    // New services drop the log and the answers of the case before, and accept just the two
    // routines these cases may invoke.
    services_ = RecordingChoiceServices{};
    services_.accept({0x142700, kHeldOffQuery}).answer(0x142700, {5}).answer(kHeldOffQuery, {9});
    ram().store32(kHandlerTable + 12, c.method);
    ram().store32(kEntryTable + c.question_slot, c.question);
    EXPECT_EQ(readback_query(ram(), kManager, 4, services_), c.answer) << c.what;
    EXPECT_EQ(services_.invocations(), c.invoked) << c.what;
    // Clears the slot, so that the next case cannot find this case's predicate there.
    ram().store32(kEntryTable + c.question_slot, 0);
  }
  // An unanswered predicate is refused.
  ram().store32(kHandlerTable + 12, 0x120410);
  // This predicate is neither known to the native code nor accepted by the services, so the query
  // throws with its address in the message.
  ram().store32(kEntryTable + 64, 0x142800);
  EXPECT_EQ(message_of([&] { readback_query(ram(), kManager, 4, services_); }),
            "choice: unresolved source dependency 0x00142800");
}

// --- the gate ------------------------------------------------------------------------------------

TEST_F(NativeReadbackTest, TheGateStepsBackOrForwardByTheButtonsAndTheChoice) {
  // The cases that step back run the real walk, which needs a history that leads to a page start.
  history_to_a_page_start();
  // The focus counts only when a choice is shown, and forward_step is what kForwardStep answers.
  // Forward arguments are compared only where the case lists some.
  struct Case {
    const char* what;
    bool choice;
    std::uint32_t focus;
    std::uint16_t pressed;
    std::uint64_t forward_step;
    std::vector<std::uint32_t> invoked;
    std::vector<std::uint64_t> forward_arguments;
    std::uint64_t status;
  };
  const std::uint32_t label = id("abe09");
  // Bit 0x10 is up and 0x40 is down, and up wins when both are set. With three options, up steps
  // back only at focus 0 and down goes forward only at focus 2. Without a choice, down first asks
  // kForwardStep: an answer of 1 makes the last argument of kForward 1, and 0 makes it 2. At the
  // last option kForwardStep is not asked and the argument is 2. With neither bit, the gate stops
  // after the held-off query.
  const std::vector<Case> cases = {
      {"up, no choice: a step back",
       false,
       0,
       0x10,
       0,
       {kHeldOffQuery, kMayStartQuery, kRegisterPage},
       {},
       1},
      {"down, no choice, at the end",
       false,
       0,
       0x40,
       0,
       {kHeldOffQuery, kMayStartQuery, kForwardStep, kForward},
       {kRecord, kManager, 0, label, 2},
       1},
      {"down, no choice, a step",
       false,
       0,
       0x40,
       1,
       {kHeldOffQuery, kMayStartQuery, kForwardStep, kForward},
       {kRecord, kManager, 0, label, 1},
       1},
      {"up and down, no choice: up",
       false,
       0,
       0x50,
       0,
       {kHeldOffQuery, kMayStartQuery, kRegisterPage},
       {},
       1},
      {"up at the first option: a step back",
       true,
       0,
       0x10,
       0,
       {kHeldOffQuery, kMayStartQuery, kRegisterPage},
       {},
       1},
      {"up at option 1: nothing", true, 1, 0x10, 0, {kHeldOffQuery, kMayStartQuery}, {}, 0},
      {"down at the last option",
       true,
       2,
       0x40,
       0,
       {kHeldOffQuery, kMayStartQuery, kForward},
       {kRecord, kManager, 0, label, 2},
       1},
      {"down at option 1: nothing", true, 1, 0x40, 0, {kHeldOffQuery, kMayStartQuery}, {}, 0},
      {"no direction", false, 0, 0x2000, 0, {kHeldOffQuery}, {}, 0},
  };
  const std::vector<std::uint8_t> start = memory();
  for (const Case& c : cases) {
    // A step back moves the script and leaves a snapshot behind, which would make the next walk
    // refuse, so each case starts from the same memory.
    ram().write(0, start);
    services_.log.clear();
    // The answer 1 of kForward becomes the gate's status in the cases that go forward.
    services_.answer(kForwardStep, {c.forward_step}).answer(kForward, {1});
    if (c.choice) {
      fixtures::ChoiceTaskScene::place(ram(), kManager, {{}, {}, {}});
      // Gives the choice handler the same query method as the plain one, so the held-off question
      // is again answered by kHeldOffQuery.
      ram().store32(fixtures::ChoiceTaskScene::kChoiceHandlerTable + 12, kQueryMethod);
      ram().store32(fixtures::ChoiceTaskScene::kTask + ChoiceRecord::kFocus, c.focus);
    }
    const ChoiceStepResult result = gate(c.pressed, 0x40);
    EXPECT_EQ(services_.invoked(), c.invoked) << c.what;
    if (!c.forward_arguments.empty()) {
      EXPECT_EQ(services_.invocations().back().arguments, c.forward_arguments) << c.what;
    }
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.readback_shown, c.status) << c.what;
    if (c.status != 0) {
      // The step 64 comes from the view argument 0x40 and not from the pressed buttons, so it is
      // the same for up and down.
      EXPECT_EQ(ram().load16(kRecord + C::kHeldDirection), 64u) << c.what;
      EXPECT_EQ(word(kRecord + C::kRepeatCountdown), 20u) << c.what;
    }
  }
}

TEST_F(NativeReadbackTest, WithoutAChoiceTheGateWorksWhateverTheChoiceTaskHolds) {
  // A task of no options: only a shown choice resolves it.
  fixtures::ChoiceTaskScene::place(ram(), kManager, {});
  // Makes the plain handler current while the empty task stays in memory, so no choice is shown
  // and the task is not checked.
  ram().store32(kManager + M::kModeObject, kHandler);
  services_.answer(kForwardStep, {0}).answer(kForward, {1});
  const ChoiceStepResult result = gate(0x40, 0x10);
  EXPECT_EQ(result.status, 1u);
  EXPECT_EQ(result.focus, 0u);
  // With the choice handler current, the same task is resolved, and its zero options are refused.
  ram().store32(kManager + M::kModeObject, fixtures::ChoiceTaskScene::kChoiceHandler);
  ram().store32(fixtures::ChoiceTaskScene::kChoiceHandlerTable + 12, kQueryMethod);
  EXPECT_EQ(message_of([&] { gate(0x40, 0x10); }), "choice: invalid option count/focus");
}

TEST_F(NativeReadbackTest, TheViewStepIsSixteenUpSixtyFourDownElseTheKeysUpTo128) {
  services_.answer(kForwardStep, {0}).answer(kForward, {1});
  struct Case {
    std::uint16_t view;
    std::uint16_t step;
  };
  // Bit 0x10 is tested first, so 0x50 gives 16; then 0x40, so 0xC0 gives 64. Of the other bits,
  // 0x80 passes through as 128 and 0x20 gives 0.
  const Case cases[] = {{0x10, 16}, {0x50, 16}, {0x40, 64}, {0xC0, 64}, {0x80, 128}, {0x20, 0}};
  for (const Case& c : cases) {
    // Memory need not be restored between these cases: kForward is only a recorded answer, so the
    // script stays at its label, and both direction words are written again each time.
    gate(0x40, c.view);
    EXPECT_EQ(ram().load16(kRecord + C::kHeldDirection), c.step) << c.view;
    EXPECT_EQ(ram().load16(kRecord + C::kDeliveredDirection), c.step) << c.view;
  }
  // A held-off readback, or one that may not start, shows nothing.
  services_.answer(kHeldOffQuery, {1});
  EXPECT_EQ(gate(0x40, 0x10).status, 0u);
  // Takes back the held-off answer first, so that the refusal to start is the one reason left for
  // status 0.
  services_.answer(kHeldOffQuery, {0}).answer(kMayStartQuery, {0});
  EXPECT_EQ(gate(0x40, 0x10).status, 0u);
  EXPECT_EQ(message_of([&] {
              ChoiceStepResult result;
              Readback::run_gate(result, ram(), kManager, 0x40, 0x10, services_);
            }),
            "choice readback gate requires caller transaction");
}

// --- the walk ------------------------------------------------------------------------------------

TEST_F(NativeReadbackTest, AStepBackSavesTheStateMovesToTheHistoryLabelAndRequestsItsEffects) {
  history_to_a_page_start();
  // Shows both cursor marks, each of which must lead to a request of kind 4.
  for (const std::uint32_t mark : {0u, 1u}) {
    ram().store32(CursorSprite::at(mark) + CursorSprite::kShown, 1);
  }
  // Tasks are 48 bytes apart, so these are slots 3 and 4 of the pool. Both are active, but mode 4
  // keeps the second from being paused.
  constexpr std::uint32_t kPaused = kTaskPool + 48 * 3;
  constexpr std::uint32_t kExempt = kTaskPool + 48 * 4;
  ram().store32(kPaused + EffectTask::kActive, 1);
  ram().store32(kExempt + EffectTask::kActive, 1);
  ram().store32(kExempt + EffectTask::kMode, 4);
  // Copied before the walk, to be compared with the snapshot that the walk takes.
  const std::vector<std::uint8_t> variables = [&] {
    std::vector<std::uint8_t> bytes(ScriptVariables::kSize);
    ram().read(ScriptVariables::kBase, bytes);
    return bytes;
  }();

  const ChoiceStepResult out = walk();
  EXPECT_EQ(out.status, 1u);
  EXPECT_EQ(out.readback_shown, 1);
  std::vector<std::uint32_t> kinds;
  for (const ChoiceEffectRequest& r : out.requests) kinds.push_back(r.kind);
  // The order counts as well as the kinds: the display task, the two marks with mark 1 before mark
  // 0, the font, and last the paused task.
  EXPECT_EQ(kinds, (std::vector<std::uint32_t>{9, 4, 4, 8, 10}));
  EXPECT_EQ(out.requests[0].p, kDisplayTask);
  EXPECT_EQ(out.requests[1].argument, 1u);
  EXPECT_EQ(out.requests[2].argument, 0u);
  EXPECT_EQ(out.requests[3].q, kFont);
  EXPECT_EQ(out.requests[4].p, kPaused);
  EXPECT_EQ(out.requests[4].a, 1.0f);

  // The script at the page start, the readback handler installed, the record open.
  EXPECT_EQ(word(sd_.script_data + S::kCurrentLabel), id("abd02"));
  EXPECT_EQ(word(kManager + M::kModeObject), kReadbackHandler);
  EXPECT_EQ(word(kRecord + C::kOpen), 1u);
  // The earlier handler and the label where the readback began are kept in the record, while the
  // manager and the script data have already moved on.
  EXPECT_EQ(word(kRecord + C::kOpenContext), kHandler);
  EXPECT_EQ(word(kRecord + C::kLiveLabel), id("abe09"));
  EXPECT_EQ(word(kRecord + C::kStayOpen), 0u);
  EXPECT_EQ(word(kDisplayTask + EffectTask::kUpdateRoutine), 0x185E18u);
  EXPECT_EQ(word(kDisplayTask + EffectTask::kDrawRoutine), 0x185F80u);
  EXPECT_EQ(word(kPaused + EffectTask::kPaused), 1u);
  EXPECT_EQ(word(kExempt + EffectTask::kPaused), 0u);
  // One snapshot of the variables, of the label table and of the format record.
  EXPECT_EQ(word(0x238684), 1u);
  std::vector<std::uint8_t> snapshot(ScriptVariables::kSize);
  ram().read(0x238EF0, snapshot);
  EXPECT_EQ(snapshot, variables);
  EXPECT_EQ(word(sd_.script_data + S::kSaveDepth), 1u);
  EXPECT_EQ(word(kFormatStack + FormatStack::kCount), 1u);
  // The third format word, at byte 8 of the saved element. The live format is cleared after it has
  // been saved.
  EXPECT_EQ(word(kFormatElements + 8), 0x63u);
  EXPECT_EQ(word(kManager + M::kTextFormat), 0u);
  EXPECT_EQ(word(kManager + M::kFramesPerCharacter), 0u);
  // Both pens in the readback's colour.
  for (const std::uint32_t pen : kPens) {
    EXPECT_EQ(ram().load8(pen + 28), 112u);
    EXPECT_EQ(ram().load8(pen + 29), 64u);
    EXPECT_EQ(ram().load8(pen + 30), 0u);
  }
  // The page passed on the way back was registered.
  ASSERT_EQ(services_.invoked(), std::vector<std::uint32_t>{kRegisterPage});
  EXPECT_EQ(fixtures::read_guest_text(
                ram(), static_cast<std::uint32_t>(services_.invocations()[0].arguments[0])),
            "abc07");
  // The target's name: save code 0, scene 9, valid, recorded and latched.
  EXPECT_EQ(ram().load8(P::kLastCode), 0u);
  EXPECT_EQ(ram().load8(P::kLastNumber), 9u);
  EXPECT_EQ(word(P::kLastValid), 1u);
  EXPECT_EQ(word(P::kLatch), 1u);
  EXPECT_EQ(fixtures::read_guest_text(ram(), P::kRecordedName), "abe09");
  EXPECT_EQ(fixtures::read_guest_text(ram(), P::kLatchedName), "abe09");

  // A second step back from the same place while the first snapshot is held.
  place("abe09");
  // Moving the script back does not release the snapshot, whose count is still 1, so a second walk
  // is refused.
  EXPECT_EQ(message_of([&] { walk(); }),
            "readback: nested original history/variable stacks require additional recovery");
}

TEST_F(NativeReadbackTest, TheWalkPassesPagesRegisteringThemAndStopsWhereTheHistoryEnds) {
  // abe09 back to abc07 back to abd02 back to abc01, the page start.
  set_history("abe09", History().predecessor(0, id("abc07")).left());
  // Unlike in the shorter history, abd02 has no page start mark here, so the walk passes it and
  // goes on to abc01.
  set_history("abc07", History().predecessor(0, id("abd02")).left());
  set_history("abd02", History().predecessor(0, id("abc01")).left());
  set_history("abc01", History().left(LabelHistoryEntry::kLeft | LabelHistoryEntry::kServiceFlag));
  services_.act(kRegisterPage,
                [](GuestRam&, const std::vector<std::uint64_t>&) { return std::uint64_t{1}; });
  EXPECT_EQ(walk().status, 1u);
  std::vector<std::string> registered;
  for (const Call& call : services_.invocations()) {
    if (call.address != kRegisterPage) continue;
    // Joins the name and the second argument, so one comparison covers both: abc07 registered with
    // 1 reads abc07/1.
    registered.push_back(
        fixtures::read_guest_text(ram(), static_cast<std::uint32_t>(call.arguments[0])) + "/" +
        std::to_string(call.arguments[1]));
  }
  // Pages are registered in the order the walk meets them, from the latest back, without the
  // starting label and the page start itself.
  EXPECT_EQ(registered, (std::vector<std::string>{"abc07/1", "abd02/1"}));
  EXPECT_EQ(word(sd_.script_data + S::kCurrentLabel), id("abc01"));
}

TEST_F(NativeReadbackTest, AWalkWithoutHistoryKeepsItsBookkeepingAndRequestsNothing) {
  struct Case {
    const char* what;
    std::function<void()> history;
  };
  // In the second case the link is present, but the entry it leads to carries the gate flag in its
  // second word. In the third, the predecessor and the successor of abe09 both name abc07. Neither
  // gives the walk a place to go.
  const Case cases[] = {
      {"no link at all", [] {}},
      {"a link to an entry that ends the history",
       [this] {
         set_history("abe09", History().predecessor(0, id("abc07")).left());
         set_history("abc07",
                     History().left(LabelHistoryEntry::kLeft, LabelHistoryEntry::kLeftAtGate));
       }},
      {"a link to itself",
       [this] {
         set_history("abe09",
                     History().predecessor(0, id("abc07")).successor(0, id("abc07")).left());
       }},
  };
  const std::vector<std::uint8_t> start = memory();
  for (const Case& c : cases) {
    ram().write(0, start);
    // The links are written after the memory is restored, which would otherwise wipe them.
    c.history();
    const ChoiceStepResult out = walk();
    EXPECT_EQ(out.status, 0u) << c.what;
    EXPECT_TRUE(out.requests.empty()) << c.what;
    // A walk that finds nowhere to go still notes the live label and the handler, but it sets the
    // stay-open word to 1, leaves the record closed and takes no snapshot. A successful walk
    // leaves that word 0.
    EXPECT_EQ(word(kRecord + C::kStayOpen), 1u) << c.what;
    EXPECT_EQ(word(kRecord + C::kLiveLabel), id("abe09")) << c.what;
    EXPECT_EQ(word(kRecord + C::kOpenContext), kHandler) << c.what;
    EXPECT_EQ(word(kRecord + C::kOpen), 0u) << c.what;
    EXPECT_EQ(word(0x238684), 0u) << c.what;
  }
}

TEST_F(NativeReadbackTest, TheWalksRefusals) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::uint32_t mode;
    const char* message;
  };
  // Label ids run from 0 to label_count - 1, so a link to label_count is the first one outside the
  // table. The two snapshot cases share one message, although one sets the variable snapshot count
  // and the other the label table's save depth.
  const std::vector<Case> cases = {
      {"mode 1", [] {}, 1, "readback: mode1/2 original forward scan closure is not implemented"},
      {"a link outside the table",
       [this] { set_history("abe09", History().predecessor(0, sd_.label_count).left()); }, 0,
       "readback: link outside original history count"},
      {"a snapshot held", [this] { ram().store32(0x238684, 1); }, 0,
       "readback: nested original history/variable stacks require additional recovery"},
      {"a saved label table", [this] { ram().store32(sd_.script_data + S::kSaveDepth, 1); }, 0,
       "readback: nested original history/variable stacks require additional recovery"},
      {"a full format stack", [this] { ram().store32(kFormatStack + FormatStack::kCount, 1); }, 0,
       "readback: original manager format snapshot capacity exceeded"},
      {"a frontend without the text colour",
       [this] {
         // Leaves out kind 8, the request that goes with the font, so the walk cannot have its
         // text colour carried out.
         services_.features = {4, 9, 10};
       },
       0, "choice: frontend effect implementation missing"},
      {"an unaccepted readback handler getter", [this] { ram().store32(0x235F24, 0); }, 0,
       "choice: unresolved source dependency 0x0011f530"},
  };
  const std::vector<std::uint8_t> start = memory();
  for (const Case& c : cases) {
    ram().write(0, start);
    // Restore, then history, then features, then damage: a damage step may rewrite a link or cut
    // the features, so it has to come last.
    history_to_a_page_start();
    services_.every_feature();
    c.damage();
    EXPECT_EQ(message_of([&] { walk(c.mode); }), c.message) << c.what;
  }
  // Calls the walk directly, without the helper that opens a transaction.
  EXPECT_EQ(message_of([&] {
              ChoiceStepResult out;
              Readback::walk_history(out, ram(), kRecord, kManager, 0, 0, 0, services_);
            }),
            "readback entry requires caller transaction");
}

TEST_F(NativeReadbackTest, TheTargetNamesSceneNumberAndItsCopiesOfThirteenBytes) {
  struct Case {
    const char* name;
    std::uint8_t code;
    std::uint8_t number;
    std::uint32_t valid;
    std::string recorded;
  };
  // The first two letters select the save code and two digits give the number, with or without a
  // letter between them: ab07 and abc07 both give code 0 and number 7. An unknown code or a number
  // that cannot be read becomes 255, and the name is then not valid. The 17-byte name is kept up
  // to its 13th byte.
  const Case cases[] = {
      {"abc07", 0, 7, 1, "abc07"},
      {"abcx7", 0, 255, 0, ""},
      {"ab07", 0, 7, 1, "ab07"},
      {"qq07", 255, 7, 0, ""},
      {"abc07defghijklmno", 0, 7, 1, "abc07defghijk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::ScrBlockBuilder block;
    std::vector<std::string> labels = {"abc01", "abd02", c.name};
    for (std::uint32_t i = 0; i < labels.size(); ++i) block.label(labels[i], 4 * i);
    load(block);
    place(c.name);
    set_history(c.name, History().predecessor(0, id("abd02")).left());
    set_history("abd02",
                History().left(LabelHistoryEntry::kLeft | LabelHistoryEntry::kServiceFlag));
    // Clears what the walk of the case before left behind. A held snapshot or a save depth of 1
    // would be refused as nested, and a format count of 1 would exceed the capacity.
    ram().store32(0x238684, 0);
    ram().store32(sd_.script_data + S::kSaveDepth, 0);
    ram().store32(kFormatStack + FormatStack::kCount, 0);
    ram().store32(P::kLatch, 0);
    // The filler 0xEE is neither a NUL nor a letter of the names, so bytes that were not written
    // can be told from a copied end of text.
    for (std::uint32_t i = 0; i < 16; ++i) {
      ram().store8(P::kRecordedName + i, 0xEE);
      ram().store8(P::kLatchedName + i, 0xEE);
    }
    // The walk succeeds even when the name is not valid; only the recording of the name depends on
    // that.
    EXPECT_EQ(walk().status, 1u);
    EXPECT_EQ(ram().load8(P::kLastCode), c.code);
    EXPECT_EQ(ram().load8(P::kLastNumber), c.number);
    EXPECT_EQ(word(P::kLastValid), c.valid);
    if (c.recorded.empty()) {
      // A name that is not valid is not copied, so the filler is still there.
      EXPECT_EQ(ram().load8(P::kRecordedName), 0xEEu);
      continue;
    }
    const std::uint32_t size = static_cast<std::uint32_t>(c.recorded.size());
    EXPECT_EQ(text(P::kRecordedName, size), c.recorded);
    EXPECT_EQ(text(P::kLatchedName, size), c.recorded);
    // A name of 13 bytes or more leaves its copies without a NUL.
    EXPECT_EQ(ram().load8(P::kRecordedName + size), size == 13 ? 0xEEu : 0u);
  }
}

}  // namespace
}  // namespace hq7
