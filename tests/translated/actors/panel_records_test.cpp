// The memory panel and the actor selection, and the manager's sub-record routines: the set-up and
// entries of the memory panel, both shows with their calls in order and the words they register,
// the refusals of entries beyond a record's capacity, the word tests and stores, the timer's arm
// and disarm, the position save and the control transfer.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "fixtures/choice_scene.h"
#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "guest/actor_selection_record.h"
#include "guest/guest_transaction.h"
#include "guest/label_record.h"
#include "guest/manager_record.h"
#include "guest/memory_panel.h"
#include "guest/periodic_timer_record.h"
#include "guest/script_resume_records.h"
#include "translated/actors/actors_module.h"

namespace hq7 {
namespace {

using fixtures::ChoiceScene;
using fixtures::message_of;
using fixtures::StandInCall;
using S = ChoiceScene;
using M = ManagerRecord;
using P = MemoryPanel;
using A = ActorSelectionRecord;
using Targets = std::vector<std::uint32_t>;

namespace routine {
// Entry addresses of the routines under test, passed to run() as the entry. A refusal message
// starts with the same number in hex, so 0x119398 shows up as "119398 memory panel holds at most
// 12 entries".
constexpr std::uint32_t kPanelSetUp = 0x119270;
constexpr std::uint32_t kPanelShow = 0x1192C8;
constexpr std::uint32_t kPanelEntry = 0x119398;
constexpr std::uint32_t kSelectionShow = 0x1196B8;
constexpr std::uint32_t kArm = 0x11A0E8;
constexpr std::uint32_t kDisarm = 0x11A148;
constexpr std::uint32_t kTransfer = 0x11A220;
constexpr std::uint32_t kSavePosition = 0x11A3D0;
}  // namespace routine

namespace callee {
constexpr std::uint32_t kManager = 0x10FB38;
constexpr std::uint32_t kScriptData = 0x1133A8;
constexpr std::uint32_t kHandler = 0x111560;
constexpr std::uint32_t kSetHandler = 0x1114F0;
constexpr std::uint32_t kPageReset = 0x1114F8;
constexpr std::uint32_t kResetText = 0x111550;
constexpr std::uint32_t kPushFormat = 0x1133F0;
constexpr std::uint32_t kEnterScope = 0x114AA0;
constexpr std::uint32_t kLeaveScope = 0x114AE0;
constexpr std::uint32_t kRegisterCells = 0x135BF8;
constexpr std::uint32_t kRegisterSelection = 0x135B50;
constexpr std::uint32_t kPanelHandler = 0x120D78;
constexpr std::uint32_t kSelectionHandler = 0x120880;
constexpr std::uint32_t kReadOffset = 0x10D610;
constexpr std::uint32_t kSetBlock = 0x10D738;
constexpr std::uint32_t kBlock = 0x10D740;
constexpr std::uint32_t kLabel = 0x10D748;
constexpr std::uint32_t kSetLabel = 0x10D780;
constexpr std::uint32_t kMoveTo = 0x10D830;
}  // namespace callee

// Guest addresses of the records under test, 0x200 bytes apart. kRecord serves several record
// types in turn, and each test writes the words it relies on before its run.
constexpr std::uint32_t kPanel = 0x301800;
constexpr std::uint32_t kSelection = 0x301A00;
constexpr std::uint32_t kRecord = 0x301C00;
// Three parallel word arrays that the selection show reads. They lie 0x40 bytes apart, which is
// room for 16 words, so a full selection of 14 entries (0x38 bytes) does not run into the next
// array.
constexpr std::uint32_t kArrays = 0x304000;
constexpr std::uint32_t kKinds = kArrays;
constexpr std::uint32_t kNumbers = kArrays + 0x40;
constexpr std::uint32_t kStrings = kArrays + 0x80;
// Three different handler objects, so that a saved handler and an installed one cannot be mistaken
// for each other in the checks.
constexpr std::uint32_t kOrdinaryHandler = 0x305000;
constexpr std::uint32_t kPanelObject = 0x305100;
constexpr std::uint32_t kSelectionObject = 0x305200;
constexpr std::int32_t kBlock = 12;
constexpr std::int32_t kLabel = 0x34;
constexpr std::int32_t kOffset = 0x56;

// Scripted answers are signed 32-bit values while guest addresses are unsigned; the cast keeps the
// bit pattern.
std::int32_t answer(std::uint32_t address) { return static_cast<std::int32_t>(address); }

class PanelRecordsTest : public testing::Test {
 protected:
  PanelRecordsTest()
      : scene_(register_panel_records,
               {callee::kHandler, callee::kSetHandler, callee::kPageReset, callee::kResetText,
                callee::kPushFormat, callee::kEnterScope, callee::kLeaveScope,
                callee::kRegisterCells, callee::kRegisterSelection, callee::kPanelHandler,
                callee::kSelectionHandler, callee::kReadOffset, callee::kSetBlock, callee::kBlock,
                callee::kLabel, callee::kSetLabel, callee::kMoveTo}) {
    auto& s = scene_.stand_ins();
    s.script(callee::kHandler, {answer(kOrdinaryHandler)});
    s.script(callee::kPanelHandler, {answer(kPanelObject)});
    s.script(callee::kSelectionHandler, {answer(kSelectionObject)});
    s.script(callee::kBlock, {kBlock});
    s.script(callee::kLabel, {kLabel});
    s.script(callee::kReadOffset, {kOffset});
  }

  GuestRam& ram() { return scene_.ram(); }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  // Arguments are pairs of register and value, and the result is the routine's return value, which
  // only the word tests look at.
  std::uint64_t run(std::uint32_t entry,
                    std::initializer_list<std::pair<int, std::uint64_t>> args) {
    return scene_.run(entry, args);
  }
  // Expects exactly one recorded call and returns it. The expectation does not stop the test, so
  // with no call at all an empty StandInCall comes back instead of front() being taken from an
  // empty vector.
  StandInCall only_call(std::uint32_t address) {
    const std::vector<StandInCall> calls = scene_.calls_to(address);
    EXPECT_EQ(calls.size(), 1u) << std::hex << address;
    return calls.empty() ? StandInCall{} : calls.front();
  }
  // The message of a run inside a transaction that rolls back; the routine must raise before its
  // first store, so the transaction's journal holds no page when it has raised.
  std::string refusal(std::uint32_t entry,
                      std::initializer_list<std::pair<int, std::uint64_t>> args) {
    // The transaction has to be open before the run, and the journal is read while it is still
    // open. If the routine accepts its arguments, message_of yields an empty string, which then
    // fails the caller's comparison.
    GuestTransaction transaction(ram());
    const std::string message = message_of([&] { run(entry, args); });
    EXPECT_TRUE(ram().journal().empty()) << message;
    return message;
  }

  ChoiceScene scene_;
};

TEST_F(PanelRecordsTest, TheSetUpResetsEveryEntryAndACountOfZeroNone) {
  // Marks the first word of all 12 entries, so that an entry left alone can be told from one that
  // was reset.
  for (std::uint32_t i = 0; i < 12; ++i) ram().store32(kPanel + P::entry(i), 0x77);
  // Arguments are the record, the entry count, the number and the string. With a count of 3,
  // entries 0 to 2 are reset and entry 3 is the first that must keep its mark.
  run(routine::kPanelSetUp, {{kA0, kPanel}, {kA1, 3}, {kA2, 0x99}, {kA3, 0x3050}});
  EXPECT_EQ(word(kPanel + P::kSetUp), 1u);
  EXPECT_EQ(word(kPanel + P::kCount), 3u);
  EXPECT_EQ(word(kPanel + P::kNumber), 0x99u);
  EXPECT_EQ(word(kPanel + P::kString), 0x3050u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    // An unused number or cell value is 0xFFFFFFFF, which is -1 when read as signed, whereas an
    // unused string is 0.
    EXPECT_EQ(word(kPanel + P::entry(i) + P::kEntryFirstNumber), 0xFFFFFFFFu);
    EXPECT_EQ(word(kPanel + P::entry(i) + P::kEntryFirstString), 0u);
    EXPECT_EQ(word(kPanel + P::entry(i) + P::kEntrySecondNumber), 0xFFFFFFFFu);
    EXPECT_EQ(word(kPanel + P::entry(i) + P::kEntrySecondString), 0u);
    EXPECT_EQ(word(kPanel + P::cell_value(i)), 0xFFFFFFFFu);
  }
  EXPECT_EQ(word(kPanel + P::entry(3)), 0x77u);

  // Count 0 stores the head words and no entry; the show then registers no cell.
  run(routine::kPanelSetUp, {{kA0, kPanel}, {kA1, 0}, {kA2, 5}, {kA3, 6}});
  EXPECT_EQ(word(kPanel + P::kCount), 0u);
  EXPECT_EQ(word(kPanel + P::entry(0)), 0xFFFFFFFFu);
  run(routine::kPanelShow, {{kA0, kPanel}});
  // The registration call is still made when the panel is empty; it just carries the count of 0
  // that the set-up stored.
  EXPECT_EQ(only_call(callee::kRegisterCells).a0, 0u);
}

TEST_F(PanelRecordsTest, AnEntryTakesItsCellValueAndFourWords) {
  // Index 11 is the last one a panel of 12 entries can hold. The arguments after the fourth travel
  // in kT0 to kT2.
  run(routine::kPanelEntry,
      {{kA0, kPanel}, {kA1, 11}, {kA2, 0x21}, {kA3, 0x31}, {kT0, 0x32}, {kT1, 0x33}, {kT2, 0x34}});
  EXPECT_EQ(word(kPanel + P::cell_value(11)), 0x21u);
  EXPECT_EQ(word(kPanel + P::entry(11) + P::kEntryFirstNumber), 0x31u);
  EXPECT_EQ(word(kPanel + P::entry(11) + P::kEntryFirstString), 0x32u);
  EXPECT_EQ(word(kPanel + P::entry(11) + P::kEntrySecondNumber), 0x33u);
  EXPECT_EQ(word(kPanel + P::entry(11) + P::kEntrySecondString), 0x34u);
}

// Entries past a record's capacity would store over the record's other words and past it: each
// routine refuses before its first store.
TEST_F(PanelRecordsTest, EntriesBeyondTheCapacityAreRefusedBeforeAnyStore) {
  const std::string panel = "119398 memory panel holds at most 12 entries";
  // The entry routine takes an index, so 12 is already one too many. The set-up below takes a
  // count, so there 12 is still accepted and 13 is the first refused.
  EXPECT_EQ(refusal(routine::kPanelEntry, {{kA0, kPanel}, {kA1, 12}, {kA2, 1}}), panel);
  // As a signed number this index is -1. A signed comparison against 12 alone would let it
  // through, and the stores would land in front of the entries.
  EXPECT_EQ(refusal(routine::kPanelEntry, {{kA0, kPanel}, {kA1, 0xFFFFFFFF}, {kA2, 1}}), panel);
  EXPECT_EQ(refusal(routine::kPanelSetUp, {{kA0, kPanel}, {kA1, 13}}),
            "119270 memory panel holds at most 12 entries");
  EXPECT_EQ(refusal(routine::kSelectionShow, {{kA0, kSelection}, {kA1, 15}}),
            "1196B8 actor selection holds at most 14 entries");
  // The refusals come before any call as well as before any store: the selection show, which
  // otherwise starts by asking for the manager, has recorded nothing.
  EXPECT_TRUE(scene_.targets().empty());
  // A full record is accepted.
  EXPECT_EQ(message_of([&] { run(routine::kPanelSetUp, {{kA0, kPanel}, {kA1, 12}}); }), "");
  EXPECT_EQ(message_of([&] {
              run(routine::kSelectionShow,
                  {{kA0, kSelection}, {kA1, 14}, {kA2, kKinds}, {kA3, kNumbers}, {kT0, kStrings}});
            }),
            "");
}

TEST_F(PanelRecordsTest, TheMemoryPanelsShowClearsThePageBeforeItInstallsItsHandler) {
  // The set-up flag and the cell start out nonzero, so the zeros checked after the run must come
  // from the show's own stores.
  ram().store32(kPanel + P::kCount, 4);
  ram().store32(kPanel + P::kSetUp, 1);
  ram().store32(kPanel + P::kCell, 9);
  run(routine::kPanelShow, {{kA0, kPanel}});
  // The order is the point of this test. The active handler is fetched third, well before the new
  // one is installed, because afterwards the panel's own object would be saved as the previous
  // handler. Registering the cells and resetting the page both come before the installation.
  EXPECT_EQ(scene_.targets(),
            (Targets{callee::kManager, callee::kScriptData, callee::kHandler, callee::kPushFormat,
                     callee::kResetText, callee::kRegisterCells, callee::kPageReset,
                     callee::kPanelHandler, callee::kSetHandler, callee::kBlock, callee::kLabel,
                     callee::kReadOffset}));
  const StandInCall cells = only_call(callee::kRegisterCells);
  EXPECT_EQ(cells.a0, 4u);
  // The registration receives addresses inside the record for the cell values, the current cell
  // and the selection, not copies of what they hold.
  EXPECT_EQ(cells.a1, kPanel + P::kCellValues);
  EXPECT_EQ(cells.a2, kPanel + P::kCell);
  EXPECT_EQ(cells.a3, kPanel + P::kSelection);
  EXPECT_EQ(only_call(callee::kResetText).a1, 0u);
  const StandInCall install = only_call(callee::kSetHandler);
  EXPECT_EQ(install.a0, S::kManager);
  EXPECT_EQ(install.a1, kPanelObject);
  EXPECT_EQ(only_call(callee::kReadOffset).a1, 0u);
  EXPECT_EQ(word(kPanel + P::kPreviousHandler), kOrdinaryHandler);
  EXPECT_EQ(word(kPanel + P::kSelection), 0xFFFFFFFFu);
  // The set-up raises this flag and the show lowers it again. The actor selection works
  // differently: its show sets a kShown word to 1.
  EXPECT_EQ(word(kPanel + P::kSetUp), 0u);
  EXPECT_EQ(word(kPanel + P::kCell), 0u);
  EXPECT_EQ(word(kPanel + P::kScriptBlock), static_cast<std::uint32_t>(kBlock));
  EXPECT_EQ(word(kPanel + P::kScriptLabel), static_cast<std::uint32_t>(kLabel));
  EXPECT_EQ(word(kPanel + P::kScriptOffset), static_cast<std::uint32_t>(kOffset));

  // A second show keeps the handler active then: the panel's own.
  scene_.stand_ins().script(callee::kHandler, {answer(kPanelObject)});
  run(routine::kPanelShow, {{kA0, kPanel}});
  // The save is unconditional, so the ordinary handler stored by the first show is replaced here.
  EXPECT_EQ(word(kPanel + P::kPreviousHandler), kPanelObject);
}

TEST_F(PanelRecordsTest, TheActorSelectionsShowInstallsItsHandlerBeforeItClearsThePage) {
  const std::uint32_t kinds[] = {68, 76, 78};
  // Each array gets its own range of values, so a mix-up between arrays or between indexes changes
  // at least one of the words checked below.
  for (std::uint32_t i = 0; i < 3; ++i) {
    ram().store32(kKinds + 4 * i, kinds[i]);
    ram().store32(kNumbers + 4 * i, 0x40 + i);
    ram().store32(kStrings + 4 * i, 0x3060 + i);
  }
  // There is no separate set-up here: a single call passes the count, the three arrays, and then
  // the number and string of the selection itself in kT1 and kT2.
  run(routine::kSelectionShow, {{kA0, kSelection},
                                {kA1, 3},
                                {kA2, kKinds},
                                {kA3, kNumbers},
                                {kT0, kStrings},
                                {kT1, 0x77},
                                {kT2, 0x3070}});
  // Compared with the panel's show, the handler is fetched and installed first, then the selection
  // is registered, and only then is the page reset. The two orders are not interchangeable in
  // these expectations.
  EXPECT_EQ(scene_.targets(),
            (Targets{callee::kManager, callee::kScriptData, callee::kHandler, callee::kPushFormat,
                     callee::kResetText, callee::kSelectionHandler, callee::kSetHandler,
                     callee::kRegisterSelection, callee::kPageReset, callee::kBlock, callee::kLabel,
                     callee::kReadOffset}));
  const StandInCall registered = only_call(callee::kRegisterSelection);
  EXPECT_EQ(registered.a0, 3u);
  // The address registered is that of the record's own copy of the kinds, not the caller's array
  // at kKinds.
  EXPECT_EQ(registered.a1, kSelection + A::kKinds);
  EXPECT_EQ(registered.a2, kSelection + A::kCell);
  EXPECT_EQ(registered.a3, kSelection + A::kSelection);
  EXPECT_EQ(only_call(callee::kSetHandler).a1, kSelectionObject);
  // The parallel arrays are rearranged while they are copied: the kinds stay together in one run,
  // while each number is stored with its string in one entry.
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(word(kSelection + A::kind(i)), kinds[i]);
    EXPECT_EQ(word(kSelection + A::entry(i) + A::kEntryNumber), 0x40 + i);
    EXPECT_EQ(word(kSelection + A::entry(i) + A::kEntryString), 0x3060 + i);
  }
  EXPECT_EQ(word(kSelection + A::kPreviousHandler), kOrdinaryHandler);
  EXPECT_EQ(word(kSelection + A::kNumber), 0x77u);
  EXPECT_EQ(word(kSelection + A::kString), 0x3070u);
  EXPECT_EQ(word(kSelection + A::kSelection), 0xFFFFFFFFu);
  EXPECT_EQ(word(kSelection + A::kCell), 0u);
  EXPECT_EQ(word(kSelection + A::kShown), 1u);
  EXPECT_EQ(word(kSelection + A::kScriptBlock), static_cast<std::uint32_t>(kBlock));
  EXPECT_EQ(word(kSelection + A::kScriptLabel), static_cast<std::uint32_t>(kLabel));
  EXPECT_EQ(word(kSelection + A::kScriptOffset), static_cast<std::uint32_t>(kOffset));
}

TEST_F(PanelRecordsTest, TheWordTestsAndStores) {
  // Pairs a test routine with the offset of the record word it reads.
  struct Test {
    std::uint32_t entry;
    std::uint32_t offset;
  };
  for (const Test& t : {Test{0x119DE8, 4}, Test{0x119DF8, 8}, Test{0x119E08, 12},
                        Test{0x11A210, ScriptResumeRecord::kActive}}) {
    // The result has to be exactly 1 for any nonzero word, not the word itself. 0x80000000 and
    // 0xFFFFFFFF are negative when signed, so a test for greater than zero would wrongly answer 0
    // for them.
    for (const std::uint32_t value : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
      ram().store32(kRecord + t.offset, value);
      EXPECT_EQ(run(t.entry, {{kA0, kRecord}}), value != 0 ? 1u : 0u) << std::hex << t.entry;
    }
  }
  // Both words are made nonzero first, so that the two clearing routines have something to clear.
  ram().store32(kRecord + 12, 5);
  ram().store32(kRecord + 48, 6);
  run(0x119E18, {{kA0, kRecord}});
  EXPECT_EQ(word(kRecord + 12), 0u);
  run(0x11A090, {{kA0, kRecord}});
  EXPECT_EQ(word(kRecord + 48), 0u);
  ram().store32(kArrays, 0x1234);
  // The second argument is the address of a word, not the value: the record receives 0x1234, read
  // from kArrays, and not 0x304000.
  run(0x11A0A8, {{kA0, kRecord}, {kA1, kArrays}});
  EXPECT_EQ(word(kRecord + 48), 0x1234u);
}

TEST_F(PanelRecordsTest, TheTimerIsArmedAndDisarmedInsideTheRecordScope) {
  using T = PeriodicTimerRecord;
  // Leftovers of an earlier period, which arming must clear so that the count starts from 0.
  ram().store32(kRecord + T::kCleared, 7);
  ram().store32(kRecord + T::kCounter, 8);
  run(routine::kArm, {{kA0, kRecord}, {kA1, 0x11}, {kA2, 0x22}});
  // The scope is a part of the manager, so its address is built from the manager's answer. Arming
  // enters it and does not leave it; the matching leave is made by the disarm.
  EXPECT_EQ(only_call(callee::kEnterScope).a0, S::kManager + M::kRecordScope);
  EXPECT_EQ(word(kRecord + T::kValue), 0x11u);
  EXPECT_EQ(word(kRecord + T::kLimit), 0x22u);
  EXPECT_EQ(word(kRecord + T::kActive), 1u);
  EXPECT_EQ(word(kRecord + T::kCleared), 0u);
  EXPECT_EQ(word(kRecord + T::kCounter), 0u);

  ram().store32(kRecord + T::kCleared, 7);
  ram().store32(kRecord + T::kCounter, 8);
  run(routine::kDisarm, {{kA0, kRecord}});
  const StandInCall leave = only_call(callee::kLeaveScope);
  EXPECT_EQ(leave.a0, S::kManager + M::kRecordScope);
  EXPECT_EQ(leave.a1, 1u);
  EXPECT_EQ(word(kRecord + T::kActive), 0u);
  EXPECT_EQ(word(kRecord + T::kCleared), 0u);
  EXPECT_EQ(word(kRecord + T::kCounter), 0u);
  // Disarming clears the active word and the two running words but leaves the value set by the
  // arming in place.
  EXPECT_EQ(word(kRecord + T::kValue), 0x11u);
}

TEST_F(PanelRecordsTest, ThePositionSaveEntersTheScopeOnlyForAnInactiveRecord) {
  using L = LabelRecord;
  // The record starts inactive in the first pass and already armed in the second. Entering the
  // scope again for an armed record would add a second entry for the same record.
  for (const std::uint32_t armed : {0u, 1u}) {
    SCOPED_TRACE(armed);
    // Without this the enter call of the first pass would still be counted in the second, where
    // none is expected.
    scene_.stand_ins().clear_log();
    ram().store32(kRecord + L::kArmed, armed);
    run(routine::kSavePosition, {{kA0, kRecord}, {kA1, 3}, {kA2, 0x3080}});
    EXPECT_EQ(scene_.calls_to(callee::kEnterScope).size(), armed == 0 ? 1u : 0u);
    EXPECT_EQ(word(kRecord + L::kArmed), 1u);
    EXPECT_EQ(word(kRecord + L::kBlock), 3u);
    EXPECT_EQ(word(kRecord + L::kName), 0x3080u);
    EXPECT_EQ(word(kRecord + L::kReturnBlock), static_cast<std::uint32_t>(kBlock));
    EXPECT_EQ(word(kRecord + L::kReturnLabel), static_cast<std::uint32_t>(kLabel));
  }
}

TEST_F(PanelRecordsTest, TheControlTransferRestoresBlockLabelOffsetAndHandler) {
  using R = ScriptResumeRecord;
  // Every field gets a different value, so the arguments checked below show which word each call
  // was given.
  ram().store32(kRecord + R::kBlock, 5);
  ram().store32(kRecord + R::kLabel, 0x66);
  ram().store32(kRecord + R::kOffset, 0x120);
  ram().store32(kRecord + R::kModeObject, kPanelObject);
  ram().store32(kRecord + R::kActive, 1);
  run(routine::kTransfer, {{kA0, kRecord}});
  // Block and label are set before the move, and the handler is put back last, once the script
  // position is complete.
  EXPECT_EQ(scene_.targets(), (Targets{callee::kManager, callee::kScriptData, callee::kSetBlock,
                                       callee::kSetLabel, callee::kMoveTo, callee::kSetHandler}));
  EXPECT_EQ(only_call(callee::kSetBlock).a0, S::kScriptData);
  EXPECT_EQ(only_call(callee::kSetBlock).a1, 5u);
  EXPECT_EQ(only_call(callee::kSetLabel).a1, 0x66u);
  const StandInCall move = only_call(callee::kMoveTo);
  // The move is given the block a second time together with the offset; it does not depend on the
  // earlier block call for it.
  EXPECT_EQ(move.a1, 5u);
  EXPECT_EQ(move.a2, 0x120u);
  EXPECT_EQ(only_call(callee::kSetHandler).a0, S::kManager);
  EXPECT_EQ(only_call(callee::kSetHandler).a1, kPanelObject);
  // The record is used up by the transfer, so the routine at 0x11A210 would now answer 0 for it.
  EXPECT_EQ(word(kRecord + R::kActive), 0u);
}

// Runs without the fixture: resume_faults receives the registration function itself, and each case
// names its callees.
TEST(PanelRecordRoutines, ResumeAtEveryReturnAddressAndLoopHead) {
  using Callee = fixtures::ResumeCase::Callee;
  // Only the manager needs an answer here, because the routines build addresses from it, such as
  // that of the record scope.
  const auto manager = [] { return Callee{callee::kManager, {answer(S::kManager)}}; };
  const auto none = [](std::uint32_t address) { return Callee{address, {}}; };
  // Each case gives a routine, its arguments and its callees in the order they are called; the
  // closing number equals the count of callees listed. The selection show runs with a count of 0,
  // so it has no entries to copy. A call added to or removed from a routine means changing its
  // case here too.
  const std::vector<fixtures::ResumeCase> cases = {
      {"panel show",
       routine::kPanelShow,
       {kPanel},
       {manager(), none(callee::kScriptData), none(callee::kHandler), none(callee::kPushFormat),
        none(callee::kResetText), none(callee::kRegisterCells), none(callee::kPageReset),
        none(callee::kPanelHandler), none(callee::kSetHandler), none(callee::kBlock),
        none(callee::kLabel), none(callee::kReadOffset)},
       {},
       nullptr,
       12},
      {"selection show",
       routine::kSelectionShow,
       {kSelection, 0, kKinds, kNumbers},
       {manager(), none(callee::kScriptData), none(callee::kHandler), none(callee::kPushFormat),
        none(callee::kResetText), none(callee::kSelectionHandler), none(callee::kSetHandler),
        none(callee::kRegisterSelection), none(callee::kPageReset), none(callee::kBlock),
        none(callee::kLabel), none(callee::kReadOffset)},
       {},
       nullptr,
       12},
      {"arm",
       routine::kArm,
       {kRecord, 1, 2},
       {manager(), none(callee::kEnterScope)},
       {},
       nullptr,
       2},
      {"disarm",
       routine::kDisarm,
       {kRecord},
       {manager(), none(callee::kLeaveScope)},
       {},
       nullptr,
       2},
      {"position save",
       routine::kSavePosition,
       {kRecord, 1, 2},
       {manager(), none(callee::kScriptData), none(callee::kEnterScope), none(callee::kBlock),
        none(callee::kLabel)},
       {},
       nullptr,
       5},
      {"transfer",
       routine::kTransfer,
       {kRecord},
       {manager(), none(callee::kScriptData), none(callee::kSetBlock), none(callee::kSetLabel),
        none(callee::kMoveTo), none(callee::kSetHandler)},
       {},
       nullptr,
       6},
  };
  // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
  // text of each fault.
  EXPECT_EQ(fixtures::resume_faults(cases, register_panel_records), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7
