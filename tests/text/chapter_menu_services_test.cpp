#include "text/chapter_menu_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/menu_driver_machine.h"
#include "fixtures/record_file_builder.h"
#include "fixtures/time_chart_builder.h"
#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "text/chapter_data.h"
#include "text/chart_routine_ports.h"
#include "text/ending_list.h"
#include "text/system_menu_driver.h"
#include "text/system_menu_state.h"
#include "text/time_chart.h"

namespace hq7 {
namespace {

using fixtures::MenuDriverMachine;
using fixtures::message_of;
using C = ChapterMenuRoutine;
using O = MenuObject;
using W = SystemMenuWords;

// A menu object and its vtable, whose slots the routed stand-ins answer.
constexpr std::uint32_t kObject = 0x360000;
constexpr std::uint32_t kVtable = 0x360100;
constexpr std::uint32_t kStepMethod = 0x360200;
constexpr std::uint32_t kFinishA = 0x360210;
constexpr std::uint32_t kFinishB = 0x360220;
constexpr std::uint32_t kSwappedMethod = 0x360230;
constexpr std::uint32_t kCallback = 0x360240;
constexpr std::uint32_t kHeldButtons = 0x1E41C68;
constexpr std::uint32_t kInputModeLeave = 0x112E48;
constexpr std::uint32_t kSetInputHandler = 0x1114F0;
constexpr std::uint32_t kScriptJump = 0x1125C8;

class ChapterMenuServicesTest : public ::testing::Test {
 protected:
  ChapterMenuServicesTest() {
    GuestRam& ram = m_.ram();
    // The object's first word is the address of its vtable, and a method is found by loading the
    // word at its slot offset from there.
    ram.store32(kObject, kVtable);
    ram.store32(kVtable + O::kStepSlot, kStepMethod);
    ram.store32(kVtable + O::kFinishSlotA, kFinishA);
    ram.store32(kVtable + O::kFinishSlotB, kFinishB);
    ram.store32(kVtable + O::kSwappedSlot, kSwappedMethod);
    for (const std::uint32_t routine : {kStepMethod, kFinishA, kFinishB, kInputModeLeave,
                                        kSetInputHandler, kScriptJump, kCallback}) {
      m_.routed.returns(routine, 0);
    }
    // A value other than 0 lets a test tell a result passed on from this method from a routine's
    // own 0.
    m_.routed.returns(kSwappedMethod, 77);
  }

  // Calls one routine inside a joined transaction and commits after it returns. A routine that
  // throws skips the commit, and its exception reaches the test.
  std::uint64_t run(std::uint32_t routine, std::uint32_t a0 = 0, std::uint64_t a1 = 0,
                    std::uint64_t a2 = 0, std::uint64_t a3 = 0) {
    GuestRam& ram = m_.ram();
    const GuestCallDispatcher dispatcher = m_.dispatcher();
    JoinedTransaction transaction(ram);
    const std::uint64_t v0 = m_.router.call(dispatcher, ram, routine, a0, a1, a2, a3, &m_.services);
    transaction.commit();
    return v0;
  }
  std::vector<std::uint32_t> routed_targets() const { return m_.routed.targets(); }

  MenuDriverMachine m_;
};

TEST_F(ChapterMenuServicesTest, HoldsExactlyItsThirtyRoutines) {
  const std::vector<std::uint32_t> routines = {
      0x121648, 0x1216C8, 0x121700, 0x121878, 0x121900, 0x121F98, 0x121FB0, 0x121FB8,
      0x121FC0, 0x121FC8, 0x122100, 0x122108, 0x122110, 0x1225B0, 0x1225C8, 0x1225E0,
      0x132D28, 0x132DB0, 0x15DE60, 0x175D68, 0x17A148, 0x19C9B8, 0x19D5C0, 0x1AB330,
      0x1AB4A8, 0x1AF188, 0x1AF6E0, 0x1B0ED0, 0x1B15F0, 0x204A68};
  std::uint32_t held = 0;
  // The scan tries each 4-byte step of the range. A total of 30, together with the 30 distinct
  // addresses confirmed below, means that no other address in the range is accepted.
  for (std::uint32_t address = 0x121000; address < 0x205000; address += 4) {
    if (ChapterMenuServices::is_chapter_menu_entry(address)) ++held;
  }
  EXPECT_EQ(held, 30u);
  for (const std::uint32_t routine : routines) {
    EXPECT_TRUE(ChapterMenuServices::is_chapter_menu_entry(routine)) << std::hex << routine;
  }
  // 0x121650 lies between the entries 0x121648 and 0x1216C8. Calling the service directly bypasses
  // the router, so the refusal comes from the service's own check.
  const RoutedCall call{m_.machine.dispatcher(), m_.router, m_.ram(),
                        SourceCall{0x121650, 0, 0, 0, 0, nullptr}};
  EXPECT_EQ(message_of([&] { m_.chapter_menu.run_chapter_menu_entry(call, 0x121650, 0, 0, 0, 0); }),
            kUnknownSystemMenuRoutineMessage);
}

TEST_F(ChapterMenuServicesTest, TheMenuSoundQueuesOnlyMenuSounds) {
  EXPECT_EQ(run(C::kMenuSound, 7, 60), 0u);
  EXPECT_EQ(m_.sounds.sounds, (std::vector<fixtures::RecordingMenuSounds::Sound>{{7, 60}}));
  ASSERT_EQ(m_.events.size(), 1u);
  EXPECT_EQ(m_.events[0].id, 7u);
  // Sounds 0 and 8 lie just outside the accepted range, whose upper end 7 was played above. Sound
  // 3 is refused here because its third or fourth argument is not 0.
  for (const auto& [sound, a2, a3] :
       std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>{
           {0, 0, 0}, {8, 0, 0}, {3, 1, 0}, {3, 0, 1}}) {
    EXPECT_EQ(message_of([&] { run(C::kMenuSound, sound, 60, a2, a3); }), kNonMenuSoundMessage)
        << sound;
  }
  EXPECT_EQ(m_.events.size(), 1u);
  // Without the system menu the sound routine has nowhere to queue, and the refusal has its own
  // message. The sound command below still works with this pointer null.
  m_.services.system_menu = nullptr;
  EXPECT_EQ(message_of([&] { run(C::kMenuSound, 2, 60); }), kMenuSoundOutputMessage);
  // The sound command reaches the media side unchanged.
  EXPECT_EQ(run(C::kSoundCommand, 1), 0u);
  EXPECT_EQ(m_.sounds.commands, (std::vector<std::uint32_t>{1}));
}

TEST_F(ChapterMenuServicesTest, TheMenuHandlerIsMadeOnceInTheReservedSpace) {
  GuestRam& ram = m_.ram();
  const std::uint32_t reserved = m_.menu_params.context;
  EXPECT_EQ(run(C::kMenuHandlerGetter), reserved);
  EXPECT_EQ(ram.load32(reserved), 0x223B90u);
  EXPECT_EQ(ram.load32(0x235F74), reserved);
  // Overwriting the handler's first word exposes a second construction: 0x1234 would turn back
  // into 0x223B90 if the getter built the handler again instead of returning the stored address.
  ram.store32(reserved, 0x1234);
  EXPECT_EQ(run(C::kMenuHandlerGetter), reserved);
  EXPECT_EQ(ram.load32(reserved), 0x1234u);

  // The space must be nonzero and word-aligned; 0x330802 leaves a remainder of 2 when divided by
  // 4.
  for (const std::uint32_t bad : {0u, 0x330802u}) {
    MenuDriverMachine fresh;
    fresh.menu_params.context = bad;
    GuestTransaction transaction(fresh.ram());
    EXPECT_EQ(message_of([&] {
                fresh.router.call(fresh.dispatcher(), fresh.ram(), C::kMenuHandlerGetter, 0, 0, 0,
                                  0, &fresh.services);
              }),
              kMenuHandlerSpaceMessage)
        << bad;
    // The address word is read while the transaction is still open, so 0 means that the space was
    // checked before anything was stored.
    EXPECT_EQ(fresh.ram().load32(0x235F74), 0u);
  }
}

TEST_F(ChapterMenuServicesTest, TheFlagTestClearsOnce) {
  // Flags are words indexed by number, so flag 6 is at 0x1E497BC + 24 = 0x1E497D4.
  m_.ram().store32(0x1E497BC + 4 * 6, 1);
  EXPECT_EQ(run(C::kTestAndClearFlag, 6), 1u);
  EXPECT_EQ(m_.ram().load32(0x1E497BC + 4 * 6), 0u);
  EXPECT_EQ(run(C::kTestAndClearFlag, 6), 0u);
}

// The object step counts down, keeps a hold only under a held button while the input belongs to
// the game or to the menu's context, and steps the object once both have run out.
TEST_F(ChapterMenuServicesTest, TheObjectStepCountsDownAndStepsTheObject) {
  struct Case {
    const char* what;
    std::uint32_t active;
    std::uint32_t countdown;
    std::uint32_t hold;
    std::uint32_t block;
    std::uint16_t held;
    std::uint32_t countdown_after;
    std::uint32_t hold_after;
    bool stepped;
  };
  // A countdown of 1 reaches 0 and steps the object in the same call, while 0 stays 0 rather than
  // wrapping. A hold survives a held button when the input block is 0 or 6; with block 3 it is
  // dropped and the object steps at once. An inactive object keeps both values.
  const Case cases[] = {
      {"countdown 1, no hold", 1, 1, 0, 0, 0, 0, 0, true},
      {"countdown 3", 1, 3, 0, 0, 0, 2, 0, false},
      {"countdown 0", 1, 0, 0, 0, 0, 0, 0, true},
      {"hold under a held button", 1, 0, 1, 0, 0x40, 0, 1, false},
      {"hold under a held button, the menu's context", 1, 0, 1, 6, 0x40, 0, 1, false},
      {"hold under a held button, another owner", 1, 0, 1, 3, 0x40, 0, 0, true},
      {"hold without a button", 1, 0, 1, 0, 0, 0, 0, true},
      {"inactive", 0, 3, 1, 0, 0, 3, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuestRam& ram = m_.ram();
    // The log grows over the whole test, so without this a step from an earlier case would be
    // counted again.
    m_.routed.log.clear();
    ram.store32(kObject + O::kActive, c.active);
    ram.store32(kObject + O::kCountdown, c.countdown);
    ram.store32(kObject + O::kHold, c.hold);
    ram.store32(W::kInputBlock, c.block);
    ram.store16(kHeldButtons, c.held);
    EXPECT_EQ(run(C::kObjectStep, kObject), 0u);
    EXPECT_EQ(ram.load32(kObject + O::kCountdown), c.countdown_after);
    EXPECT_EQ(ram.load32(kObject + O::kHold), c.hold_after);
    EXPECT_EQ(m_.routed.calls_of(kStepMethod).size(), c.stepped ? 1u : 0u);
  }
}

// The owner record's take, step and release, the finish of an object in the game's order, and
// the finish with a jump to a label.
TEST_F(ChapterMenuServicesTest, TheOwnerRecordAndTheObjectFinish) {
  GuestRam& ram = m_.ram();
  // The record's address comes from the manager, and the finish later releases this same record
  // although it is given only the object and the label.
  const std::uint32_t record = ram.load32(m_.menu.manager + ManagerRecord::kMenuRequestRecord);
  EXPECT_EQ(run(C::kTakeInput, record, kObject), 1u);
  EXPECT_EQ(ram.load32(record + O::kArgument), kObject);
  EXPECT_EQ(ram.load32(record + O::kActive), 1u);
  // Stepping the owner goes through the object's own step, which leaves an inactive object alone.
  // The argument stored next returns later as the second argument of the input handler call.
  ram.store32(kObject + O::kActive, 1);
  ram.store32(kObject + O::kArgument, 0x370000);
  EXPECT_EQ(run(C::kStepOwner, record), 0u);
  EXPECT_EQ(m_.routed.targets(), (std::vector<std::uint32_t>{kStepMethod}));

  m_.routed.log.clear();
  // Flag 6 is raised beforehand so that the check after the finish can see it cleared.
  ram.store32(0x1E497BC + 4 * 6, 1);
  EXPECT_EQ(run(C::kFinishAndContinue, kObject, 0x380000), 0u);
  // The order matters to the objects involved: input mode is left first, the handler is set
  // between the two finish methods, and the jump to the label comes last, once both methods have
  // run.
  EXPECT_EQ(routed_targets(),
            (std::vector<std::uint32_t>{kInputModeLeave, kFinishA, kSetInputHandler, kFinishB,
                                        kScriptJump}));
  const auto handler = m_.routed.calls_of(kSetInputHandler);
  EXPECT_EQ(handler[0].a0, m_.menu.manager);
  EXPECT_EQ(handler[0].a1, 0x370000u);
  const auto jump = m_.routed.calls_of(kScriptJump);
  EXPECT_EQ(jump[0].a0, m_.menu.manager);
  EXPECT_EQ(jump[0].a1, 0x380000u);
  EXPECT_EQ(ram.load32(kObject + O::kActive), 0u);
  EXPECT_EQ(ram.load32(0x1E497BC + 4 * 6), 0u);
  EXPECT_EQ(ram.load32(record + O::kActive), 0u);
  EXPECT_EQ(ram.load32(record + O::kArgument), 0u);
  // Without an owner the step does nothing.
  m_.routed.log.clear();
  // The finish cleared the record's active word and its object, so this step finds nothing to
  // call.
  EXPECT_EQ(run(C::kStepOwner, record), 0u);
  EXPECT_TRUE(routed_targets().empty());
  // The two arguments change places on the way: the object arrives second and is handed to the
  // method first, as its own receiver. The method's 77 comes back as the result.
  EXPECT_EQ(run(C::kSwappedCall, 5, kObject), 77u);
  EXPECT_EQ(m_.routed.calls_of(kSwappedMethod)[0].a0, kObject);
  EXPECT_EQ(m_.routed.calls_of(kSwappedMethod)[0].a1, 5u);
}

TEST_F(ChapterMenuServicesTest, TheResumeOfTasksAndTheCallback) {
  GuestRam& ram = m_.ram();
  const std::uint32_t task = EffectTaskPool::task(fixtures::SyntheticSystemMenu::kTaskPool, 3);
  ram.store32(task + EffectTask::kActive, 1);
  ram.store32(task + EffectTask::kPaused, 1);
  EXPECT_EQ(run(C::kResumeTasks), 0u);
  EXPECT_EQ(ram.load32(task + EffectTask::kPaused), 0u);

  // The callback word is still 0 at this point, which the routine treats as nothing to call and
  // answers with 0.
  EXPECT_EQ(run(C::kMenuCallback, 1, 2, 3, 4), 0u);
  EXPECT_TRUE(routed_targets().empty());
  // This word is 8 bytes into the menu view at 0x1E4AB68, so a reset of that view replaces the
  // callback with whatever its template holds.
  ram.store32(0x1E4AB70, kCallback);
  EXPECT_EQ(run(C::kMenuCallback, 1, 2, 3, 4), 0u);
  const auto calls = m_.routed.calls_of(kCallback);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a0, 1u);
  EXPECT_EQ(calls[0].a3, 4u);
}

TEST_F(ChapterMenuServicesTest, TheReturnOnlyRoutinesAreCheckedBeforeAnyStore) {
  GuestRam& ram = m_.ram();
  for (const std::uint32_t callback : {C::kCallbackA, C::kCallbackB, C::kCallbackC}) {
    // Until the expected instructions are in guest memory the routine is refused, so a native
    // return cannot stand in for code that does something else.
    EXPECT_EQ(message_of([&] { run(callback); }), kUnexpectedMenuCallbackMessage);
    // These two words are the MIPS instructions for a return and an empty delay slot.
    ram.store32(callback, 0x03E00008);
    ram.store32(callback + 4, 0);
  }
  for (const std::uint32_t callback : {C::kCallbackA, C::kCallbackB, C::kCallbackC}) {
    EXPECT_EQ(run(callback), 0u);
  }
  EXPECT_EQ(message_of([&] { run(C::kPredicate); }), kUnexpectedMenuPredicateMessage);
  ram.store32(C::kPredicate, 0x03E00008);
  // The predicate's delay slot sets v0 to zero, so the routine returns 0 and the native answer has
  // to match that.
  ram.store32(C::kPredicate + 4, 0x0000102D);
  EXPECT_EQ(run(C::kPredicate), 0u);
  for (const std::uint32_t empty : {C::kEmptyA, C::kEmptyB, C::kEmptyC}) EXPECT_EQ(run(empty), 0u);
}

// The menu opens on its first screen with the story's list placed: vi4v's chart cursor, di4's
// and di2's chapter list; the opener's step opens it once.
TEST_F(ChapterMenuServicesTest, OpeningTheMenuPlacesTheStorysList) {
  for (const std::uint32_t story : {0u, 1u, 2u}) {
    SCOPED_TRACE(story);
    MenuDriverMachine m;
    GuestRam& ram = m.ram();
    ram.store32(W::kMenuOpen, 0);
    ram.store32(W::kStory, story);
    // A starting screen of 5 makes the reset to 0 visible.
    ram.store32(W::kScreen, 5);
    if (story == 1) {
      fixtures::TimeChartContents contents;
      contents.semantics = fixtures::menu_chart_semantics();
      build_time_chart(ram, 0x1330000, 0x20000, fixtures::build_time_chart_file(contents).bytes);
    } else {
      load_chapter_data(ram, {0x1301000, 0x1310000, 0x1320000},
                        fixtures::build_record_file(fixtures::numbered_records(4, "T")).bytes,
                        fixtures::chapter_pictures());
      // Bits 0 and 2 offer two of the four chapters, which gives the row count of 2 expected
      // below.
      ram.store8(ChapterWords::kOfferedBits, 0x05);
    }
    // The transaction opens after the chapter data is loaded, because the load refuses to run
    // inside one.
    GuestTransaction transaction(ram);
    m.router.call(m.dispatcher(), ram, C::kOpenMenu, 0, 0, 0, 0, &m.services);
    EXPECT_EQ(m.routines(), (std::vector<std::uint32_t>{SystemMenuRoutines::kFocusFirstRow}));
    EXPECT_EQ(ram.load32(W::kMenuOpen), 1u);
    EXPECT_EQ(ram.load32(W::kTasksHidden), 1u);
    EXPECT_EQ(ram.load32(W::kScreen), 0u);
    if (story == 1) {
      const std::uint32_t view = ram.load32(ChartWords::kView);
      EXPECT_EQ(ram.load32(view + ChartView::kVisibleRows), 12u);
      EXPECT_EQ(ram.load32(view + ChartView::kColumns), 4u);
    } else {
      EXPECT_EQ(ram.load32(ram.load32(ChapterWords::kView) + ChapterView::kRowCount), 2u);
    }
    // Open already: the opener's step, which runs every frame, does not open it again.
    ram.store32(W::kScreen, 4);
    m.router.call(m.dispatcher(), ram, C::kOpenMenu, 0, 0, 0, 0, &m.services);
    EXPECT_EQ(ram.load32(W::kScreen), 4u);
    EXPECT_EQ(m.routines().size(), 1u);
    transaction.commit();
  }
}

// The script's chapter-menu command hands the menu callback the script field and one byte.
TEST_F(ChapterMenuServicesTest, TheChapterCommandsReadTheScriptAndCallTheCallback) {
  GuestRam& ram = m_.ram();
  constexpr std::uint32_t kScriptData = 0x390000;
  ram.store32(m_.menu.manager + ManagerRecord::kScriptData, kScriptData);
  m_.routed.returns(0x10D5D8, 0x2A).returns(0x10D750, 0x391000);
  ram.store32(0x1E4AB70, kCallback);
  for (const std::uint32_t command : {C::kChapterCommandA, C::kChapterCommandB}) {
    m_.routed.log.clear();
    EXPECT_EQ(run(command), 0u);
    EXPECT_EQ(routed_targets(), (std::vector<std::uint32_t>{0x10D5D8, 0x10D750, kCallback}));
    EXPECT_EQ(m_.routed.calls_of(0x10D5D8)[0].a0, kScriptData);
    EXPECT_EQ(m_.routed.calls_of(0x10D5D8)[0].a1, 1u);
    EXPECT_EQ(m_.routed.calls_of(kCallback)[0].a0, 0x391000u);
    EXPECT_EQ(m_.routed.calls_of(kCallback)[0].a1, 0x2Au);
  }
}

// The endings' native twin refuses a count past its table before it marks anything.
TEST_F(ChapterMenuServicesTest, TheEndingMarkTwinRefusesACorruptCount) {
  GuestRam& ram = m_.ram();
  load_ending_list(ram, 0x1300000,
                   fixtures::build_record_file(fixtures::numbered_records(3, "V")).bytes);
  constexpr std::uint32_t kKey = 0x3A0000;
  // The key is the zero-terminated text V001. It matches the record at index 1, since records
  // count from 0, and so sets bit 1, the 0x02 checked below.
  ram.store8(kKey, 'V');
  ram.store8(kKey + 1, '0');
  ram.store8(kKey + 2, '0');
  ram.store8(kKey + 3, '1');
  ram.store8(kKey + 4, 0);
  EXPECT_EQ(run(C::kMarkEnding, kKey), 1u);
  EXPECT_EQ(ram.load8(EndingListWords::kReachedBits), 0x02u);
  ram.store32(EndingListWords::kCount, 129);
  // Clearing the bit again means that a mark made before the count was refused would show up in
  // the last check.
  ram.store8(EndingListWords::kReachedBits, 0);
  EXPECT_EQ(message_of([&] { run(C::kMarkEnding, kKey); }), kCorruptMarkedEndingCountMessage);
  EXPECT_EQ(ram.load8(EndingListWords::kReachedBits), 0u);
}

}  // namespace
}  // namespace hq7
