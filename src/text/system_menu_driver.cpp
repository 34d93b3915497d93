/*
 * Steps the system menu held in guest memory: each call of apply_system_menu_result reads the menu
 * state and does the work of one screen, mostly by running guest routines and choosing the next
 * screen from their results. State lasts between calls only in guest words, chiefly the screen
 * word, the first-step flag and the opening-wait flag. A menu starts with first_step, passes the
 * opening wait, then runs page steps until a resume or jump screen leads to leave_system_menu,
 * which clears the flags and transfers control. confirm_save_and_quit and setup_autosave_slot
 * reach the same words from outside the stepping, each inside a guest transaction.
 */
#include "text/system_menu_driver.h"

#include <algorithm>
#include <stdexcept>

#include "guest/choice_input.h"
#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "guest/pad_record.h"
#include "guest/source_call_router.h"
#include "script/choice_services.h"
#include "text/chapter_data.h"
#include "text/chart_routine_ports.h"
#include "text/system_menu_state.h"

namespace hq7 {

namespace {

using D = SystemMenuDriverWords;
using R = SystemMenuRoutines;
using S = SystemMenuScreens;
using W = SystemMenuWords;

constexpr std::uint32_t kPortZero = PadRecord::record(0);
// Two button bits, 0x4000 and 0x0400; either one alone counts as cancel, because the test is for a
// non-zero overlap.
constexpr std::uint16_t kCancelButtons = 0x4400;
// Buttons that keep the settings page's pointer from moving its focus.
constexpr std::uint16_t kSettingsPointerBlock = 0xE5F0;
constexpr std::uint32_t kLastSettingsRow = 4;
constexpr std::uint32_t kLastAutoSaveSlot = 9;
constexpr std::uint32_t kCancelSound = 3;
constexpr std::uint32_t kMenuSoundParameter = 60;
// The two results that end the settings page; step_settings_page treats any other result as
// staying on it.
constexpr std::int32_t kSettingsClose = -2;
constexpr std::int32_t kSettingsAutoSave = -3;
constexpr std::int32_t kNothingChosen = -1;
// Same value as kNothingChosen but from a different routine: here -1 means quitting, while from
// the menu routine it means no choice yet.
constexpr std::int32_t kSaveAndQuitQuit = -1;
constexpr std::uint64_t kLastMenuResult = 6;
// The chart's pointer cell index: four columns to a row.
constexpr std::uint32_t kChartColumnsPerRow = 4;

// Chart entries and the final control transfer go through the router, so a dispatcher without one
// is reported here instead of being dereferenced as null.
SourceCallRouter& router_of(const GuestCallDispatcher& dispatcher) {
  SourceCallRouter* const router = dispatcher.parts().router;
  if (router == nullptr) throw std::logic_error("System menu driver without a source call router");
  return *router;
}

// Runs a guest routine with both arguments zero. The result is read as signed, so callers can
// compare it with -1, -2 and -3 directly.
std::int64_t run(const GuestCallDispatcher& dispatcher, GuestRam& ram, std::uint32_t routine,
                 SourceServices* services) {
  return static_cast<std::int64_t>(call_guest_plain(dispatcher, ram, routine, 0, 0, services));
}

std::int64_t run_chart(const GuestCallDispatcher& dispatcher, GuestRam& ram, std::uint32_t entry,
                       SourceServices* services) {
  const RoutedCall via{dispatcher, router_of(dispatcher), ram,
                       SourceCall{entry, 0, 0, 0, 0, services, nullptr}};
  return static_cast<std::int64_t>(run_chart_entry(via, entry, 0, 0));
}

// The screen number keeps its bit pattern in an unsigned word; apply_system_menu_result casts it
// back to signed before comparing.
void set_screen(GuestRam& ram, std::int32_t screen) {
  ram.store32(W::kScreen, static_cast<std::uint32_t>(screen));
}

bool input_blocked(GuestRam& ram) { return ram.load32(W::kInputBlock) != 0; }

const ChoiceInput* input_of(const SourceServices* services) {
  return services != nullptr ? services->input : nullptr;
}

// The pointer's row of the frame, or -1 without one.
std::int32_t pointer_row(const SourceServices* services) {
  const ChoiceInput* input = input_of(services);
  return input != nullptr ? input->menu_index : -1;
}

// Prepares a newly opened menu once: the flag stored on the last line makes later calls go on to
// the opening wait instead.
void first_step(GuestRam& ram) {
  reset_system_menu_words(ram);
  ram.store32(D::kMenuShownB, 1);
  ram.store32(D::kMenuShownA, 1);
  // Either request word alone is enough to start on the interval selector, a screen on which
  // apply_system_menu_result does nothing further.
  if (ram.load32(D::kIntervalRequestA) != 0 || ram.load32(W::kIntervalRequested) != 0) {
    set_screen(ram, S::kIntervalSelector);
  }
  ram.store32(D::kWaitArmed, 1);
  ram.store32(D::kWaitCountdown, ram.load32(D::kWaitStart));
  ram.store32(D::kWaitWordC, 0);
  ram.store32(W::kFirstStepDone, 1);
}

// True while the opening wait keeps running; once it is over the step goes on in the same call.
bool opening_wait(GuestRam& ram) {
  // The countdowns are only read here, not lowered; the wait lasts while either is non-zero, and
  // each waiting call records the current frame.
  if (ram.load32(D::kWaitCountdown) != 0 || ram.load32(D::kWaitCountdownB) != 0) {
    const std::uint32_t frame = ram.load32(D::kFrameCounter);
    ram.store32(D::kWaitFrameCopy, frame);
    ram.store32(D::kWaitFrame, frame);
    return true;
  }
  const std::uint32_t started = ram.load32(D::kWaitFrame);
  // The recorded frame survives only if this call comes exactly one frame later: with 100
  // recorded, counter 101 keeps it and counter 102 sets it to 0.
  if (started == 0 || ram.load32(D::kFrameCounter) != started + 1) ram.store32(D::kWaitFrame, 0);
  ram.store32(W::kOpeningWaitOver, 1);
  if (ram.load32(W::kTasksHidden) != 0) {
    // Hiding skips tasks in the skipped mode, whereas leave_system_menu clears the word on every
    // active task.
    set_word_of_active_tasks(ram, ActiveTaskWords::kHidden, 1, true);
  }
  return false;
}

// The chapter record's key (record + 1) of the chosen chapter, or 0.
std::uint32_t chapter_target(GuestRam& ram) {
  const std::uint32_t index = ram.load32(D::kChosenChapter);
  // The index comes from guest memory, so it is checked against the count before it addresses the
  // table; an index equal to the count already gives 0.
  if (ram.load32(ChapterWords::kFile) == 0 || index >= ram.load32(ChapterWords::kCount)) return 0;
  const std::uint32_t record = ram.load32(ChapterWords::kRecords + 4 * index);
  return record != 0 ? record + 1 : 0;
}

// Picks the value handed to the control transfer; a plain resume gives 0. The chart's target comes
// from a guest routine, which runs before leave_system_menu starts clearing the menu's words.
std::uint32_t leave_target(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                           std::int32_t screen, SourceServices* services) {
  switch (screen) {
    case S::kChapterJump:
      return chapter_target(ram);
    case S::kChartJump:
      return static_cast<std::uint32_t>(run_chart(dispatcher, ram, R::kChartTarget, services));
    case S::kEndingsJump:
      return D::kEndingsTarget;
    default:
      return 0;
  }
}

// The pointer on cell p of the time chart moves the cursor there when the cell is shown, and the
// view follows it.
void select_chart_cell(GuestRam& ram, std::uint32_t p) {
  const std::uint32_t view = ram.load32(D::kChartView);
  if (view == 0) return;
  // Four cells make a row, so p = 14 gives row 3 and column 2. Both are checked against the
  // chart's size before the cell is read.
  const std::uint32_t row = p >> 2;
  const std::uint32_t column = p % kChartColumnsPerRow;
  if (row >= ram.load32(D::kChartRowCount) || column >= ram.load32(D::kChartColumnCount)) return;
  const std::uint32_t cell = ChartRowRecord::cell(ram.load32(D::kChartRows), row, column);
  if (ram.load32(cell + ChartRowRecord::kShown) == 0) return;
  ram.store32(view + ChartView::kCursorColumn, column);
  ram.store32(view + ChartView::kCursorRow, row);
  const auto first = static_cast<std::int32_t>(ram.load32(view + ChartView::kFirstRow));
  const auto signed_row = static_cast<std::int32_t>(row);
  // Scrolls no further than needed. With first row 3, choosing row 1 makes 1 the first row;
  // choosing the row just below the visible ones moves the first row down by one, putting the
  // choice on the last visible line.
  if (signed_row < first) {
    ram.store32(view + ChartView::kFirstRow, row);
  } else if (signed_row >= first + ChartView::kShownRows) {
    ram.store32(view + ChartView::kFirstRow, row - (ChartView::kShownRows - 1));
  }
}

// Runs the card screen's routine and goes on by its result: 1 finishes the screen, anything else
// runs the failure routine and leaves the screen word unset here, except for the quit result
// handled first.
void card_step(const GuestCallDispatcher& dispatcher, GuestRam& ram, std::int32_t screen,
               SourceServices* services) {
  const std::uint32_t entry = screen == S::kMemoryCard      ? R::kMemoryCardScreen
                              : screen == S::kAutoSaveSetup ? R::kAutoSaveScreen
                                                            : R::kSaveAndQuitScreen;
  const std::int64_t result = run(dispatcher, ram, entry, services);
  // This must come before the test for 1, which would treat -1 as a card failure; on the other two
  // screens -1 is a failure.
  if (screen == S::kSaveAndQuit && result == kSaveAndQuitQuit) {
    run(dispatcher, ram, R::kQuitRequest, services);
    return;
  }
  if (result != 1) {
    run(dispatcher, ram, R::kCardFailure, services);
    return;
  }
  std::int32_t next = S::kMenu;
  // The save-requested routine runs only on the save-and-quit screen, and the after-save routine
  // only if a save was requested; a 0 from the latter resumes instead of returning to the menu.
  if (screen == S::kSaveAndQuit && run(dispatcher, ram, R::kSaveRequested, services) != 0) {
    next = run(dispatcher, ram, R::kAfterSave, services) == 0 ? S::kResume : S::kMenu;
  }
  set_screen(ram, next);
}

// Only 0 counts as failure here, unlike card_step, which accepts only 1.
void chapter_save_step(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                       SourceServices* services) {
  if (run(dispatcher, ram, R::kChapterSaveScreen, services) == 0) {
    run(dispatcher, ram, R::kCardFailure, services);
    return;
  }
  reset_system_menu_words(ram);
  set_screen(ram, run(dispatcher, ram, R::kAfterSave, services) == 0 ? S::kResume : S::kMenu);
}

void menu_step(const GuestCallDispatcher& dispatcher, GuestRam& ram, SourceServices* services) {
  const std::int64_t result = run(dispatcher, ram, R::kMenu, services);
  if (result == kNothingChosen) return;
  // The unsigned comparison also catches negative results: -2 becomes a huge number and throws, so
  // only 0 to 6 go on to the switch.
  if (static_cast<std::uint64_t>(result) > kLastMenuResult) {
    throw std::runtime_error(kUnexpectedMenuResultMessage);
  }
  switch (static_cast<SystemMenuAction>(result)) {
    case SystemMenuAction::kEndings:
      // In each case the page's opening routine runs before the screen changes, so if it throws,
      // set_screen is not reached.
      run(dispatcher, ram, R::kOpenEndings, services);
      set_screen(ram, S::kEndings);
      return;
    case SystemMenuAction::kSettings:
      run(dispatcher, ram, R::kOpenSettings, services);
      set_screen(ram, S::kSettings);
      return;
    case SystemMenuAction::kMemoryCard:
      run(dispatcher, ram, R::kPrepareCard, services);
      set_screen(ram, S::kMemoryCard);
      return;
    case SystemMenuAction::kSaveAndQuit:
      run(dispatcher, ram, R::kPrepareCard, services);
      set_screen(ram, S::kSaveAndQuit);
      return;
    case SystemMenuAction::kTimeChart:
      run_chart(dispatcher, ram, R::kChartOpen, services);
      set_screen(ram, S::kTimeChart);
      return;
    case SystemMenuAction::kChapters:
      run(dispatcher, ram, R::kOpenChapters, services);
      set_screen(ram, S::kChapters);
      return;
    // An accepted result that matches none of the actions above resumes; the leaving itself
    // happens on a later call, when that screen is read.
    default:
      set_screen(ram, S::kResume);
      return;
  }
}

void chart_step(const GuestCallDispatcher& dispatcher, GuestRam& ram, SourceServices* services) {
  const std::int32_t p = pointer_row(services);
  // The pointer moves the cursor before the chart's own step, so that step already sees the new
  // cell; any non-zero chart mode ignores the pointer.
  if (p >= 0 && ram.load32(D::kChartMode) == 0) {
    select_chart_cell(ram, static_cast<std::uint32_t>(p));
  }
  const std::int64_t result = run_chart(dispatcher, ram, R::kChartStep, services);
  // 1 closes the chart to jump, 2 closes it back to the menu, and any other result keeps it open.
  if (result != 1 && result != 2) return;
  run_chart(dispatcher, ram, R::kChartClose, services);
  set_screen(ram, result == 1 ? S::kChartJump : S::kMenu);
}

void chapters_step(const GuestCallDispatcher& dispatcher, GuestRam& ram, SourceServices* services) {
  const std::int64_t result = run(dispatcher, ram, R::kChaptersStep, services);
  if (result != 1 && result != 2) return;
  run(dispatcher, ram, R::kCloseChapters, services);
  set_screen(ram, result == 1 ? S::kChapterJump : S::kMenu);
}

void endings_step(const GuestCallDispatcher& dispatcher, GuestRam& ram, SourceServices* services) {
  const std::int64_t result = run(dispatcher, ram, R::kEndingsStep, services);
  // The codes differ from the chart and chapter pages: here 0 goes back to the menu, 1 jumps, and
  // 2 keeps the page open.
  if (result != 0 && result != 1) return;
  run(dispatcher, ram, R::kCloseEndings, services);
  set_screen(ram, result == 1 ? S::kEndingsJump : S::kMenu);
}

bool slot_confirmed(const SourceServices* services) {
  const ChoiceInput* input = input_of(services);
  return input != nullptr && input->card_confirm;
}

}  // namespace

// The order of the checks matters: an absent menu does nothing, the first step takes a whole call,
// and a running wait ends the call, but the call that finds the wait over goes on to the screen's
// work.
void SystemMenuDriver::apply_system_menu_result(const GuestCallDispatcher& dispatcher,
                                                GuestRam& ram, std::uint32_t manager,
                                                SourceServices& services) {
  const SystemMenuState state = read_system_menu_state(ram, manager);
  if (!state.present) return;
  if (ram.load32(W::kFirstStepDone) == 0) {
    first_step(ram);
    return;
  }
  if (ram.load32(W::kOpeningWaitOver) == 0 && opening_wait(ram)) return;
  if (static_cast<std::int32_t>(ram.load32(W::kScreen)) == S::kIntervalSelector) return;

  const std::int32_t screen = state.screen;
  // Relies on the exit screens being numbered together from kResume to kEndingsJump. The screen
  // was read at the start, so a page step that chooses an exit is acted on by a later call.
  if (screen >= S::kResume && screen <= S::kEndingsJump) {
    leave_system_menu(dispatcher, ram, &services, leave_target(dispatcher, ram, screen, &services));
    return;
  }
  // While input is blocked the edges are not taken from the pad at all, and the page steps run
  // with 0.
  const std::uint16_t edges = input_blocked(ram) ? 0 : take_pad_edges(ram, kPortZero);
  switch (screen) {
    case S::kSettings:
      step_settings_page(dispatcher, ram, &services, edges);
      return;
    case S::kMemoryCard:
      card_step(dispatcher, ram, screen, &services);
      return;
    case S::kChapterSave:
      chapter_save_step(dispatcher, ram, &services);
      return;
    case S::kMenu:
      menu_step(dispatcher, ram, &services);
      return;
    case S::kTimeChart:
      chart_step(dispatcher, ram, &services);
      return;
    case S::kChapters:
      chapters_step(dispatcher, ram, &services);
      return;
    case S::kEndings:
      endings_step(dispatcher, ram, &services);
      return;
    default:
      break;
  }
  // These two screens wait for a confirmed slot before their card routine runs, unlike
  // kMemoryCard, which runs it on every step. A confirm wins over a cancel in the same call.
  if ((screen == S::kAutoSaveSetup || screen == S::kSaveAndQuit) && slot_confirmed(&services)) {
    card_step(dispatcher, ram, screen, &services);
    return;
  }
  if ((edges & kCancelButtons) != 0) {
    // The sound is queued first; if its outputs are missing this throws and the screen stays as it
    // was.
    queue_menu_sound(ram, &services, kCancelSound, kMenuSoundParameter, sounds_);
    set_screen(ram, S::kMenu);
  }
}

// Undoes what opening the menu set up, then hands control to target. The transfer comes last, once
// the menu's flags are all cleared.
void leave_system_menu(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                       SourceServices* services, std::uint32_t target) {
  if (ram.load32(W::kExitLock) != 0) ram.store32(W::kExitLock, 0);
  run(dispatcher, ram, R::kFocusFirstRow, services);
  ram.store32(D::kMenuShownB, 0);
  ram.store32(D::kMenuShownA, 0);
  // Tasks are hidden only when the opening wait ends, so they are shown again only if it did. This
  // test must precede the clearing of kOpeningWaitOver below.
  if (ram.load32(W::kTasksHidden) != 0 && ram.load32(W::kOpeningWaitOver) != 0) {
    ram.store32(W::kTasksHidden, 0);
    set_word_of_active_tasks(ram, ActiveTaskWords::kHidden, 0, false);
  }
  // With this flag at 0, the next menu begins again with first_step.
  ram.store32(W::kFirstStepDone, 0);
  ram.store32(W::kOpeningWaitOver, 0);
  ram.store32(W::kMenuOpen, 0);
  router_of(dispatcher).call(dispatcher, ram, R::kControlTransfer, target, 0, 0, 0, services);
}

// Leaves from the save-and-quit screen with target 0 and no services. The menu must be present, on
// that screen and offering that action; otherwise it throws before any guest write.
void confirm_save_and_quit(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                           std::uint32_t manager) {
  const SystemMenuState state = read_system_menu_state(ram, manager);
  const bool offered =
      std::find(state.actions.begin(), state.actions.end(),
                static_cast<std::uint32_t>(SystemMenuAction::kSaveAndQuit)) != state.actions.end();
  if (!state.present || state.screen != S::kSaveAndQuit || !offered) {
    throw std::runtime_error(kSaveAndQuitScreenMessage);
  }
  GuestTransaction transaction(ram);
  set_screen(ram, S::kResume);
  leave_system_menu(dispatcher, ram, nullptr, 0);
  transaction.commit();
}

// Accepts slots 0 to 9, and only while the auto-save screen is up with its slot-selected word set;
// anything else throws before the transaction opens. The slot number goes into kAutoSaveRecord.
void setup_autosave_slot(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                         std::uint32_t manager, std::uint32_t slot, bool leave) {
  const SystemMenuState state = read_system_menu_state(ram, manager);
  if (slot > kLastAutoSaveSlot || !state.present || state.screen != S::kAutoSaveSetup ||
      ram.load32(D::kSlotSelected) == 0) {
    throw std::runtime_error(kAutoSaveSetupMessage);
  }
  GuestTransaction transaction(ram);
  ram.store32(D::kAutoSaveSlot, 0);
  ram.store32(D::kAutoSaveRecord, slot);
  ram.store32(D::kAutoSaveArmed, 1);
  ram.store32(D::kAutoSaveSwitch, 1);
  ram.store32(D::kAutoSaveWordB, 0);
  // With leave set the menu is also closed in the same transaction; otherwise the next step shows
  // the menu again.
  set_screen(ram, leave ? S::kResume : S::kMenu);
  if (leave) leave_system_menu(dispatcher, ram, nullptr, 0);
  transaction.commit();
}

// Moves the focus to the pointer's row, then runs the page's routine, which therefore works with
// the new focus. Rows 0 to 4 are accepted; -1, meaning no pointer, and 5 or more leave the focus
// alone. Both cancel bits lie within the blocking mask, so a cancel press also holds the focus
// still.
void step_settings_page(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                        SourceServices* services, std::uint16_t edges) {
  const std::int32_t p = pointer_row(services);
  if (ram.load32(W::kSettingsPageFlag) == 0 && !input_blocked(ram) &&
      ram.load32(kPortZero + PadRecord::kConnected) != 0 && (edges & kSettingsPointerBlock) == 0 &&
      p >= 0 && static_cast<std::uint32_t>(p) <= kLastSettingsRow) {
    ram.store32(W::kSettingsFocus, static_cast<std::uint32_t>(p));
  }
  const std::int64_t result = run(dispatcher, ram, R::kSettingsStep, services);
  if (result != kSettingsClose && result != kSettingsAutoSave) return;
  run(dispatcher, ram, R::kCloseSettings, services);
  // The auto-save result closes the settings page too, but prepares the card before switching to
  // the setup screen.
  if (result == kSettingsAutoSave) {
    run(dispatcher, ram, R::kPrepareCard, services);
    set_screen(ram, S::kAutoSaveSetup);
  } else {
    set_screen(ram, S::kMenu);
  }
}

// Writes one word, at the given offset, in each active task of the pool; inactive slots stay
// untouched. A null pool throws instead of writing near address 0.
void set_word_of_active_tasks(GuestRam& ram, std::uint32_t offset, std::uint32_t value,
                              bool skip_mode_4) {
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  if (pool == 0) throw std::runtime_error(kMissingTaskArrayMessage);
  for (std::uint32_t k = 0; k < EffectTaskPool::kSlotCount; ++k) {
    const std::uint32_t task = EffectTaskPool::task(pool, k);
    if (ram.load32(task + EffectTask::kActive) == 0) continue;
    if (skip_mode_4 && ram.load32(task + EffectTask::kMode) == ActiveTaskWords::kSkippedMode) {
      continue;
    }
    // Only the low byte of value is kept, though the whole 32-bit word is written: 0x101 would
    // store 1.
    ram.store32(task + offset, value & 0xFF);
  }
}

// Sets kFadeDoneA to 1 and the other three to 0. Used when a menu starts and again after a chapter
// save succeeds, before the after-save routine runs.
void reset_system_menu_words(GuestRam& ram) {
  ram.store32(D::kFadeDoneB, 0);
  ram.store32(D::kFadeDoneA, 1);
  ram.store32(D::kFadeTarget, 0);
  ram.store32(D::kFadeLevel, 0);
}

// Appends the sound that output produces to the frame's sound events. Every pointer used below is
// checked first, so a caller without services, such as one passing null, gets an exception and
// nothing is queued.
void queue_menu_sound(GuestRam& ram, const SourceServices* services, std::uint32_t id,
                      std::uint32_t parameter, MenuSoundOutput* output) {
  if (services == nullptr || services->system_menu == nullptr ||
      services->sound_events == nullptr || output == nullptr) {
    throw std::runtime_error(kMenuSoundOutputMessage);
  }
  services->sound_events->push_back(
      output->play_system_menu_one_shot(ram, id, parameter, services->system_menu->lookup));
}

}  // namespace hq7
