/*
 * Checks the system menu's driver step against a simulated machine whose game routines return
 * scripted answers. Most tests choose a screen, set inputs or guest words, run one step inside a
 * transaction and compare the routines called, the next screen, the sounds and the control
 * transfer. What lasts between two steps is kept in guest memory, since every step uses a new
 * driver object. The last group calls the save and auto-save operations directly; these open their
 * own transaction, and a failure must leave memory unchanged.
 */
#include "text/system_menu_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/menu_driver_machine.h"
#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "guest/pad_record.h"
#include "text/chapter_data.h"
#include "text/chart_routine_ports.h"
#include "text/system_menu_state.h"

namespace hq7 {
namespace {

using fixtures::MenuDriverMachine;
using fixtures::message_of;
using fixtures::RecordingMenuSounds;
using D = SystemMenuDriverWords;
using R = SystemMenuRoutines;
using S = SystemMenuScreens;
using W = SystemMenuWords;

constexpr std::uint32_t kPortZero = PadRecord::record(0);

// A pending sample of newly pressed buttons on port 0.
void press(GuestRam& ram, std::uint16_t buttons) {
  // The sample counts only for a connected pad with a sample pending, so both words are set
  // together with the buttons.
  ram.store32(kPortZero + PadRecord::kConnected, 1);
  ram.store32(kPortZero + PadRecord::kPendingSample, 1);
  ram.store16(kPortZero + PadRecord::kSample, buttons);
  // With no button held before, every bit in the sample is a new press. A bit set in both samples
  // would be a button that is still held.
  ram.store16(kPortZero + PadRecord::kPreviousSample, 0);
}

// One row of the step table. The defaults stand for a step that makes no sound and stays in the
// menu, so rows spell these fields out only when they differ.
struct DriverCase {
  const char* what;
  std::int32_t screen;
  // Prepares the machine: scripts answers, sets words.
  std::function<void(MenuDriverMachine&)> prepare;
  // The exact calls in order, so an extra, missing or swapped call fails the case. The control
  // transfer is not listed here and is checked through target.
  std::vector<std::uint32_t> routines;
  std::int32_t next_screen;
  std::vector<RecordingMenuSounds::Sound> sounds = {};
  // The target handed to the control transfer, when the step leaves the menu.
  std::optional<std::uint32_t> target = std::nullopt;
};

// Plays the caller's part for a single step. If the driver throws, commit is not reached and the
// transaction's end undoes the stores made so far. A new driver per step also proves that nothing
// has to be remembered outside guest memory.
void step(MenuDriverMachine& m) {
  SystemMenuDriver driver(&m.sounds);
  GuestTransaction transaction(m.ram());
  driver.apply_system_menu_result(m.dispatcher(), m.ram(), m.menu.manager, m.services);
  transaction.commit();
}

// The driver's step with scripted results of the game routines, case by case.
TEST(SystemMenuDriver, EachScreenRunsItsRoutineAndStoresTheNextScreen) {
  // Returns a preparation that scripts a routine's results. The values are captured by copy,
  // because the preparation runs later, after the temporary list of answers is gone.
  const auto answer = [](std::uint32_t routine, std::vector<std::int32_t> answers) {
    return [routine, answers](MenuDriverMachine& m) { m.stand_ins.script(routine, answers); };
  };
  // Joins two preparations into one that runs them in order. It nests, which is how the save and
  // quit case scripts three routines and the confirmation.
  const auto both = [](auto first, auto second) {
    return [first, second](MenuDriverMachine& m) {
      first(m);
      second(m);
    };
  };
  // The card screens run their routine only after this confirmation; until then they wait for a
  // button.
  const auto confirmed = [](MenuDriverMachine& m) { m.input.card_confirm = true; };
  // Lays out three chapter records 0x20 apart from 0x340010 and selects one. Choosing 1 gives the
  // record at 0x340030, and the expected transfer target is one more, 0x340031. Choosing 3 is past
  // the last index, and the target becomes 0.
  const auto chapters = [](std::uint32_t chosen) {
    return [chosen](MenuDriverMachine& m) {
      GuestRam& ram = m.ram();
      ram.store32(ChapterWords::kFile, 0x340000);
      ram.store32(ChapterWords::kCount, 3);
      for (std::uint32_t i = 0; i < 3; ++i) {
        ram.store32(ChapterWords::kRecords + 4 * i, 0x340010 + 0x20 * i);
      }
      ram.store32(D::kChosenChapter, chosen);
    };
  };
  // Menu answers 0 to 6 select the seven ways on and -1 stays. Cases that open a screen expect the
  // opening routine in the same step, and cases that close one expect the closing routine before
  // the screen changes. A cancel on an unconfirmed card screen calls no routine but makes a sound.
  // Where a routine is called without a scripted answer, the outcome is that of a zero: kAfterSave
  // without one leaves to kResume, just as with a scripted 0.
  const std::vector<DriverCase> cases = {
      {"menu: nothing chosen", S::kMenu, answer(R::kMenu, {-1}), {R::kMenu}, S::kMenu},
      {"menu: endings", S::kMenu, answer(R::kMenu, {0}), {R::kMenu, R::kOpenEndings}, S::kEndings},
      {"menu: settings",
       S::kMenu,
       answer(R::kMenu, {1}),
       {R::kMenu, R::kOpenSettings},
       S::kSettings},
      {"menu: memory card",
       S::kMenu,
       answer(R::kMenu, {2}),
       {R::kMenu, R::kPrepareCard},
       S::kMemoryCard},
      {"menu: save and quit",
       S::kMenu,
       answer(R::kMenu, {3}),
       {R::kMenu, R::kPrepareCard},
       S::kSaveAndQuit},
      {"menu: time chart", S::kMenu, answer(R::kMenu, {4}), {R::kMenu}, S::kTimeChart},
      {"menu: chapters",
       S::kMenu,
       answer(R::kMenu, {5}),
       {R::kMenu, R::kOpenChapters},
       S::kChapters},
      {"menu: leave", S::kMenu, answer(R::kMenu, {6}), {R::kMenu}, S::kResume},
      {"settings: close",
       S::kSettings,
       answer(R::kSettingsStep, {-2}),
       {R::kSettingsStep, R::kCloseSettings},
       S::kMenu},
      {"settings: to the auto-save set-up",
       S::kSettings,
       answer(R::kSettingsStep, {-3}),
       {R::kSettingsStep, R::kCloseSettings, R::kPrepareCard},
       S::kAutoSaveSetup},
      {"settings: stay",
       S::kSettings,
       answer(R::kSettingsStep, {-4}),
       {R::kSettingsStep},
       S::kSettings},
      {"chapters: chosen",
       S::kChapters,
       answer(R::kChaptersStep, {1}),
       {R::kChaptersStep, R::kCloseChapters},
       S::kChapterJump},
      {"chapters: back",
       S::kChapters,
       answer(R::kChaptersStep, {2}),
       {R::kChaptersStep, R::kCloseChapters},
       S::kMenu},
      {"chapters: stay",
       S::kChapters,
       answer(R::kChaptersStep, {0}),
       {R::kChaptersStep},
       S::kChapters},
      {"endings: entered",
       S::kEndings,
       answer(R::kEndingsStep, {1}),
       {R::kEndingsStep, R::kCloseEndings},
       S::kEndingsJump},
      {"endings: back",
       S::kEndings,
       answer(R::kEndingsStep, {0}),
       {R::kEndingsStep, R::kCloseEndings},
       S::kMenu},
      {"endings: stay", S::kEndings, answer(R::kEndingsStep, {-1}), {R::kEndingsStep}, S::kEndings},
      {"memory card: success",
       S::kMemoryCard,
       answer(R::kMemoryCardScreen, {1}),
       {R::kMemoryCardScreen},
       S::kMenu},
      {"memory card: failure",
       S::kMemoryCard,
       answer(R::kMemoryCardScreen, {0}),
       {R::kMemoryCardScreen, R::kCardFailure},
       S::kMemoryCard},
      {"auto-save set-up unconfirmed: cancel",
       S::kAutoSaveSetup,
       [](MenuDriverMachine& m) { press(m.ram(), 0x4000); },
       {},
       S::kMenu,
       {{3, 60}}},
      {"save and quit unconfirmed: L1 cancels",
       S::kSaveAndQuit,
       [](MenuDriverMachine& m) { press(m.ram(), 0x0400); },
       {},
       S::kMenu,
       {{3, 60}}},
      {"save and quit unconfirmed: other input",
       S::kSaveAndQuit,
       [](MenuDriverMachine& m) { press(m.ram(), 0x2000); },
       {},
       S::kSaveAndQuit},
      {"auto-save set-up confirmed",
       S::kAutoSaveSetup,
       both(confirmed, answer(R::kAutoSaveScreen, {1})),
       {R::kAutoSaveScreen},
       S::kMenu},
      {"save and quit: quit",
       S::kSaveAndQuit,
       both(confirmed, answer(R::kSaveAndQuitScreen, {-1})),
       {R::kSaveAndQuitScreen, R::kQuitRequest},
       S::kSaveAndQuit},
      {"save and quit: saved and left",
       S::kSaveAndQuit,
       both(confirmed, both(answer(R::kSaveAndQuitScreen, {1}),
                            both(answer(R::kSaveRequested, {1}), answer(R::kAfterSave, {0})))),
       {R::kSaveAndQuitScreen, R::kSaveRequested, R::kAfterSave},
       S::kResume},
      {"save and quit: saved, back to the menu",
       S::kSaveAndQuit,
       both(confirmed, answer(R::kSaveAndQuitScreen, {1})),
       {R::kSaveAndQuitScreen, R::kSaveRequested},
       S::kMenu},
      {"chapter save: failed",
       S::kChapterSave,
       answer(R::kChapterSaveScreen, {0}),
       {R::kChapterSaveScreen, R::kCardFailure},
       S::kChapterSave},
      {"chapter save: written, back",
       S::kChapterSave,
       both(answer(R::kChapterSaveScreen, {5}), answer(R::kAfterSave, {1})),
       {R::kChapterSaveScreen, R::kAfterSave},
       S::kMenu},
      {"chapter save: written, left",
       S::kChapterSave,
       answer(R::kChapterSaveScreen, {1}),
       {R::kChapterSaveScreen, R::kAfterSave},
       S::kResume},
      {"unknown screen: cancel",
       11,
       [](MenuDriverMachine& m) { press(m.ram(), 0x4000); },
       {},
       S::kMenu,
       {{3, 60}}},
      {"leave: resume", S::kResume, nullptr, {R::kFocusFirstRow}, S::kResume, {}, 0},
      {"leave: a chapter",
       S::kChapterJump,
       chapters(1),
       {R::kFocusFirstRow},
       S::kChapterJump,
       {},
       0x340031},
      {"leave: the chapter index past the count",
       S::kChapterJump,
       chapters(3),
       {R::kFocusFirstRow},
       S::kChapterJump,
       {},
       0},
      {"leave: the endings",
       S::kEndingsJump,
       nullptr,
       {R::kFocusFirstRow},
       S::kEndingsJump,
       {},
       D::kEndingsTarget},
      {"leave: the chart's chosen target",
       S::kChartJump,
       [](MenuDriverMachine& m) { m.ram().store32(ChartWords::kChosenTarget, 0x345678); },
       {R::kFocusFirstRow},
       S::kChartJump,
       {},
       0x345678},
  };
  for (const DriverCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new machine per case keeps scripted answers, sounds and guest words from leaking into the
    // next one.
    MenuDriverMachine m;
    m.show_screen(c.screen);
    // Some leaving cases need no preparation and pass null, and calling an empty std::function
    // would throw.
    if (c.prepare) c.prepare(m);
    step(m);
    EXPECT_EQ(m.routines(), c.routines);
    EXPECT_EQ(static_cast<std::int32_t>(m.ram().load32(W::kScreen)), c.next_screen);
    EXPECT_EQ(m.sounds.sounds, c.sounds);
    const auto transfers = m.routed.calls_of(R::kControlTransfer);
    // Target 0 is a real transfer, the one used to resume. The optional tells it apart from a step
    // that makes no transfer.
    if (c.target) {
      ASSERT_EQ(transfers.size(), 1u);
      EXPECT_EQ(transfers[0].a0, *c.target);
      // A step that hands over control must also have closed the menu, or the menu would still be
      // marked as open while the story runs.
      EXPECT_EQ(m.ram().load32(W::kMenuOpen), 0u);
    } else {
      EXPECT_TRUE(transfers.empty());
    }
  }
}

TEST(SystemMenuDriver, TheFirstStepOnlyInitialisesAndTheIntervalRequestPicksItsScreen) {
  for (const bool interval : {false, true}) {
    SCOPED_TRACE(interval);
    MenuDriverMachine m;
    // An arbitrary start value. Finding 7 in the countdown below shows that it was copied from
    // here.
    m.ram().store32(D::kWaitStart, 7);
    if (interval) m.ram().store32(W::kIntervalRequested, 1);
    step(m);
    // The first step sets up the words and stops there, so no screen routine may run yet,
    // whichever screen was picked.
    EXPECT_TRUE(m.routines().empty());
    EXPECT_EQ(m.ram().load32(W::kFirstStepDone), 1u);
    EXPECT_EQ(m.ram().load32(D::kMenuShownA), 1u);
    EXPECT_EQ(m.ram().load32(D::kMenuShownB), 1u);
    EXPECT_EQ(m.ram().load32(D::kFadeDoneA), 1u);
    EXPECT_EQ(m.ram().load32(D::kWaitArmed), 1u);
    EXPECT_EQ(m.ram().load32(D::kWaitCountdown), 7u);
    // Without the request the menu's own screen, 0, comes up; with it the interval selector's, 10.
    EXPECT_EQ(m.ram().load32(W::kScreen), interval ? 10u : 0u);
    // While the countdown runs the wait follows the frame counter.
    m.ram().store32(D::kFrameCounter, 41);
    // The countdown is still 7, so this step just copies the frame counter. The driver does not
    // count down in this test, which is why the word is cleared by hand further on.
    step(m);
    EXPECT_EQ(m.ram().load32(D::kWaitFrame), 41u);
    EXPECT_EQ(m.ram().load32(D::kWaitFrameCopy), 41u);
    EXPECT_TRUE(m.routines().empty());
    // Once it is over the same step goes on: the interval selector's screen does nothing, the
    // menu's runs its routine.
    m.ram().store32(D::kWaitCountdown, 0);
    // Scripted for both passes, but the interval pass must not ask for it.
    m.stand_ins.script(R::kMenu, {-1});
    step(m);
    EXPECT_EQ(m.ram().load32(W::kOpeningWaitOver), 1u);
    EXPECT_EQ(m.routines(),
              interval ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{R::kMenu});
  }
}

TEST(SystemMenuDriver, NothingChosenLeavesMemoryAsItWas) {
  MenuDriverMachine m;
  m.show_screen(S::kMenu);
  m.stand_ins.script(R::kMenu, {-1});
  // Taken after the set-up, so any difference found later comes from the step. The step does
  // commit, which means that the driver itself must store nothing new.
  const std::vector<std::uint8_t> before = m.image();
  step(m);
  EXPECT_EQ(m.routines(), (std::vector<std::uint32_t>{R::kMenu}));
  EXPECT_TRUE(m.image() == before);
}

TEST(SystemMenuDriver, RefusesAMenuResultPastSixAndRollsBack) {
  MenuDriverMachine m;
  m.show_screen(S::kMenu);
  m.stand_ins.script(R::kMenu, {7});
  // Six is the highest answer the menu knows. The exception passes through step() before the
  // commit, so the screen word still reads 0 afterwards.
  EXPECT_EQ(message_of([&] { step(m); }), kUnexpectedMenuResultMessage);
  EXPECT_EQ(m.ram().load32(W::kScreen), 0u);
}

// The pointer on the time chart moves the cursor to a shown cell and the view follows: row 20
// with the first visible row 5 makes the first visible row 9.
TEST(SystemMenuDriver, ThePointerOnTheTimeChartMovesItsCursorAndView) {
  constexpr std::uint32_t kView = 0x350000;
  constexpr std::uint32_t kRows = 0x351000;
  struct Case {
    // The pointer is one number for the whole chart, row times four plus column: 82 means row 20,
    // column 2.
    std::int32_t pointer;
    bool shown;
    std::uint32_t mode;
    std::uint32_t first_row;
    std::uint32_t cursor_row;
    std::uint32_t cursor_column;
  };
  // Row 20 is below the view, and a first row of 9 makes it the last of twelve visible rows. Row 3
  // is above the view, so the view moves up to start with it. A hidden cell, chart mode 1 and row
  // 30 of a chart with 24 rows leave both the view and the cursor as they were.
  for (const Case& c : {Case{20 * 4 + 2, true, 0, 9, 20, 2}, Case{20 * 4 + 2, false, 0, 5, 0, 0},
                        Case{20 * 4 + 2, true, 1, 5, 0, 0}, Case{3 * 4 + 1, true, 0, 3, 3, 1},
                        Case{30 * 4, true, 0, 5, 0, 0}}) {
    SCOPED_TRACE(c.pointer);
    MenuDriverMachine m;
    GuestRam& ram = m.ram();
    m.show_screen(S::kTimeChart);
    ram.store32(D::kChartView, kView);
    ram.store32(D::kChartRows, kRows);
    ram.store32(D::kChartRowCount, 24);
    ram.store32(D::kChartColumnCount, 4);
    ram.store32(D::kChartMode, c.mode);
    ram.store32(kView + ChartView::kFirstRow, 5);
    const std::uint32_t row = static_cast<std::uint32_t>(c.pointer) / 4;
    const std::uint32_t column = static_cast<std::uint32_t>(c.pointer) % 4;
    // Row 30 has no cell in the chart. Writing its flag would put a word outside the rows under
    // test.
    if (row < 24) {
      ram.store32(ChartRowRecord::cell(kRows, row, column) + ChartRowRecord::kShown,
                  c.shown ? 1 : 0);
    }
    m.input.menu_index = c.pointer;
    step(m);
    EXPECT_EQ(ram.load32(kView + ChartView::kFirstRow), c.first_row);
    EXPECT_EQ(ram.load32(kView + ChartView::kCursorRow), c.cursor_row);
    EXPECT_EQ(ram.load32(kView + ChartView::kCursorColumn), c.cursor_column);
    // Without a built chart the cursor step leaves the chart at once.
    EXPECT_EQ(ram.load32(W::kScreen), 0u);
  }
}

TEST(SystemMenuDriver, TheTasksAndTheSoundNeedTheirGuestRecordsAndServices) {
  MenuDriverMachine m;
  // With the first step done and the hiding of tasks requested, this step gets as far as the task
  // pool, whose address is then set to null.
  m.ram().store32(W::kFirstStepDone, 1);
  m.ram().store32(W::kTasksHidden, 1);
  m.ram().store32(EffectTaskPool::kAddressWord, 0);
  EXPECT_EQ(message_of([&] { step(m); }), kMissingTaskArrayMessage);

  // Uses a second machine, because the first one is left with a null task pool and would fail for
  // that reason again.
  MenuDriverMachine n;
  n.show_screen(S::kAutoSaveSetup);
  press(n.ram(), 0x4000);
  n.services.sound_events = nullptr;
  EXPECT_EQ(message_of([&] { step(n); }), kMenuSoundOutputMessage);
  // The cancel would have led to the menu. Since the missing sound output made the step fail, the
  // screen word keeps its old value.
  EXPECT_EQ(n.ram().load32(W::kScreen), static_cast<std::uint32_t>(S::kAutoSaveSetup));
}

// The opening wait's end hides the story's tasks but the mode-4 ones; leaving shows them all.
TEST(SystemMenuDriver, TheMenuHidesTheStorysTasksAndLeavingShowsThem) {
  MenuDriverMachine m;
  GuestRam& ram = m.ram();
  const auto task = [](std::uint32_t slot) {
    return EffectTaskPool::task(fixtures::SyntheticSystemMenu::kTaskPool, slot);
  };
  // Three active tasks, of which slot 34 gets mode 4 and is to stay visible.
  for (const std::uint32_t slot : {0u, 5u, 34u}) ram.store32(task(slot) + EffectTask::kActive, 1);
  ram.store32(task(34) + EffectTask::kMode, 4);
  // Slot 7 is not active. The marker shows that hiding passes over such tasks and does not write
  // to their words.
  ram.store32(task(7) + EffectTask::kHidden, 0xABCD);
  ram.store32(W::kFirstStepDone, 1);
  ram.store32(W::kTasksHidden, 1);
  // Answer 6 leaves the menu. The first step thus hides the tasks and selects the leaving screen,
  // and the second step carries out the leaving.
  m.stand_ins.script(R::kMenu, {6});
  step(m);
  EXPECT_EQ(ram.load32(task(0) + EffectTask::kHidden), 1u);
  EXPECT_EQ(ram.load32(task(5) + EffectTask::kHidden), 1u);
  EXPECT_EQ(ram.load32(task(34) + EffectTask::kHidden), 0u);
  EXPECT_EQ(ram.load32(task(7) + EffectTask::kHidden), 0xABCDu);
  step(m);
  EXPECT_EQ(ram.load32(W::kMenuOpen), 0u);
  EXPECT_EQ(ram.load32(W::kTasksHidden), 0u);
  for (const std::uint32_t slot : {0u, 5u, 34u}) {
    EXPECT_EQ(ram.load32(task(slot) + EffectTask::kHidden), 0u) << slot;
  }
  // Leaving clears the opening words as well, so the next time the menu opens it starts again with
  // its initialising step.
  EXPECT_EQ(ram.load32(W::kFirstStepDone), 0u);
  EXPECT_EQ(ram.load32(W::kOpeningWaitOver), 0u);
  EXPECT_EQ(ram.load32(D::kMenuShownA), 0u);
}

// The settings page's pointer moves its focus only while nothing else holds it.
TEST(SystemMenuDriver, TheSettingsPointerMovesTheFocusOnlyWhenFree) {
  struct Case {
    const char* what;
    std::int32_t pointer;
    std::uint16_t pressed;
    std::uint32_t notice;
    std::uint32_t focus;
  };
  // The focus starts at 1, so a 1 in the last column means that the pointer was ignored. Row 3 is
  // accepted when nothing else is going on; 5 is past the last row, and -1 stands for no pointer.
  for (const Case& c : {Case{"free", 3, 0, 0, 3}, Case{"past the last row", 5, 0, 0, 1},
                        Case{"a direction pressed", 3, 0x0010, 0, 1},
                        Case{"the notice up", 3, 0, 1, 1}, Case{"no pointer", -1, 0, 0, 1}}) {
    SCOPED_TRACE(c.what);
    MenuDriverMachine m;
    m.show_screen(S::kSettings);
    // Also called with no buttons, so the sample is pending in every case and the cases differ in
    // nothing but the button bits.
    press(m.ram(), c.pressed);
    m.ram().store32(W::kSettingsFocus, 1);
    m.ram().store32(W::kSettingsPageFlag, c.notice);
    m.input.menu_index = c.pointer;
    step(m);
    EXPECT_EQ(m.ram().load32(W::kSettingsFocus), c.focus);
  }
}

// Covers the two operations that act without the driver's step. They begin and commit their own
// transaction, so they are called here without one around them.
class SystemMenuOperations : public ::testing::Test {
 protected:
  GuestRam& ram() { return m_.ram(); }
  void confirm() { confirm_save_and_quit(m_.dispatcher(), ram(), m_.menu.manager); }
  void set_up(std::uint32_t slot, bool leave) {
    setup_autosave_slot(m_.dispatcher(), ram(), m_.menu.manager, slot, leave);
  }
  MenuDriverMachine m_;
};

TEST_F(SystemMenuOperations, RefuseOffTheirScreensBeforeAnyWrite) {
  m_.show_screen(S::kAutoSaveSetup);
  const std::vector<std::uint8_t> on_setup = m_.image();
  EXPECT_EQ(message_of([&] { confirm(); }), kSaveAndQuitScreenMessage);
  // Changes the image for the next check and is set back to 0 before the comparison. The final
  // comparison then covers the refusals alone.
  ram().store32(D::kSlotSelected, 1);
  // Slots run from 0 to 9, so 10 is refused even on the right screen with a slot selected.
  EXPECT_EQ(message_of([&] { set_up(10, true); }), kAutoSaveSetupMessage);
  ram().store32(D::kSlotSelected, 0);
  // Slot 3 is in range, but the word that marks a slot as selected is 0.
  EXPECT_EQ(message_of([&] { set_up(3, true); }), kAutoSaveSetupMessage);
  EXPECT_TRUE(m_.image() == on_setup);
  // Save and Quit offered only by a table that holds action 3.
  m_.show_screen(S::kSaveAndQuit);
  // The screen is right this time, but the option table lacks action 3. Being on the screen is not
  // enough; the menu must also offer it.
  m_.menu.set_options(W::kStory0And2Options, {0, 1, 2});
  EXPECT_EQ(message_of([&] { confirm(); }), kSaveAndQuitScreenMessage);
  EXPECT_EQ(message_of([&] { set_up(3, false); }), kAutoSaveSetupMessage);
}

TEST_F(SystemMenuOperations, RefuseInsideAnOpenTransaction) {
  m_.show_screen(S::kSaveAndQuit);
  // Stays open until the end of the test, so both operations meet it. Their screens and the
  // selected slot are valid, which leaves the open transaction as the one reason to refuse.
  GuestTransaction open(ram());
  EXPECT_EQ(message_of([&] { confirm(); }), "Nested guest transactions are unsupported");
  m_.show_screen(S::kAutoSaveSetup);
  ram().store32(D::kSlotSelected, 1);
  EXPECT_EQ(message_of([&] { set_up(2, true); }), "Nested guest transactions are unsupported");
}

TEST_F(SystemMenuOperations, TheSaveAndQuitConfirmationLeavesTheMenu) {
  m_.show_screen(S::kSaveAndQuit);
  confirm();
  EXPECT_FALSE(ram().in_transaction());
  EXPECT_EQ(ram().load32(W::kScreen), static_cast<std::uint32_t>(S::kResume));
  EXPECT_EQ(ram().load32(W::kMenuOpen), 0u);
  // The operation runs the same leaving step as the driver: focus back on the first row, then a
  // transfer with target 0, which resumes the story.
  EXPECT_EQ(m_.routines(), (std::vector<std::uint32_t>{R::kFocusFirstRow}));
  ASSERT_EQ(m_.routed.calls_of(R::kControlTransfer).size(), 1u);
  EXPECT_EQ(m_.routed.calls_of(R::kControlTransfer)[0].a0, 0u);
}

TEST_F(SystemMenuOperations, TheAutoSaveSlotIsRecordedThenTheMenuStaysOrIsLeft) {
  for (const bool leave : {false, true}) {
    SCOPED_TRACE(leave);
    // Uses a machine of its own for each pass and not the fixture's, since the pass that leaves
    // closes the menu.
    MenuDriverMachine m;
    m.show_screen(S::kAutoSaveSetup);
    m.ram().store32(D::kSlotSelected, 1);
    // Starts with all bits set, so that the 0 expected below has to come from a store.
    m.ram().store32(D::kAutoSaveSlot, 0xFFFFFFFF);
    setup_autosave_slot(m.dispatcher(), m.ram(), m.menu.manager, 9, leave);
    EXPECT_EQ(m.ram().load32(D::kAutoSaveSlot), 0u);
    // The chosen number 9, the highest one allowed, goes into the record word, while the slot word
    // becomes 0.
    EXPECT_EQ(m.ram().load32(D::kAutoSaveRecord), 9u);
    EXPECT_EQ(m.ram().load32(D::kAutoSaveArmed), 1u);
    EXPECT_EQ(m.ram().load32(D::kAutoSaveSwitch), 1u);
    EXPECT_EQ(m.ram().load32(D::kAutoSaveWordB), 0u);
    EXPECT_EQ(m.ram().load32(W::kScreen), leave ? 6u : 0u);
    EXPECT_EQ(m.ram().load32(W::kMenuOpen), leave ? 0u : 1u);
    // Reads the result back through the public state reader, which must agree with the raw words:
    // the menu is present exactly when it was not left.
    EXPECT_EQ(read_system_menu_state(m.ram(), m.menu.manager).present, !leave);
  }
}

TEST_F(SystemMenuOperations, AFailedLeaveRollsBackEveryStore) {
  m_.show_screen(S::kSaveAndQuit);
  // The transfer comes at the end of leaving, after the operation has stored its words, so a
  // failure here shows whether those stores are undone.
  m_.routed.on(R::kControlTransfer, [](const RoutedCall&) -> std::uint64_t {
    throw std::runtime_error("transfer refused");
  });
  const std::vector<std::uint8_t> before = m_.image();
  EXPECT_EQ(message_of([&] { confirm(); }), "transfer refused");
  // The failed operation must also close its transaction, or the next one would be refused as
  // nested.
  EXPECT_FALSE(ram().in_transaction());
  EXPECT_TRUE(m_.image() == before);
  m_.show_screen(S::kAutoSaveSetup);
  ram().store32(D::kSlotSelected, 1);
  // A second copy is needed because the test itself has changed the screen and the selected slot
  // since the first. The auto-save words stored before the failed transfer have to be undone too.
  const std::vector<std::uint8_t> on_setup = m_.image();
  EXPECT_EQ(message_of([&] { set_up(4, true); }), "transfer refused");
  EXPECT_TRUE(m_.image() == on_setup);
}

}  // namespace
}  // namespace hq7
