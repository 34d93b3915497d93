// The menu runs: from a cold start the game's menu is opened the way a player opens it (the menu
// key at frames the game would take it, pages confirmed while the story waits), its opening is
// waited out, and the run's own check follows. The menu-save run saves from the game's Save and
// Quit screen into a PC slot, cancels back to play, restores the slot and checks that the page
// text and its English binding came back, and that a restore of a slot never written changes
// nothing.
#include "shell/windows/verification_runs/verify_menu.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "guest/native_services.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "verify/guest_readers.h"
#include "verify/loop_decisions.h"
#include "verify/reports.h"

namespace hq7::platform::windows {
namespace {

// Upper bound on the frames wait_transition plays while the menu finishes opening.
constexpr std::uint32_t kTransitionFrames = 180;
// Bounds two separate waits: leaving the root screen after the row click, and getting back to play
// through Cancel.
constexpr std::uint32_t kScreenFrames = 240;
// Guest addresses of two counters that are read only to fill in the failure message of the
// menu-save run.
constexpr std::uint32_t kUiCounterA = 0x236104;
constexpr std::uint32_t kUiCounterB = 0x236110;
constexpr std::int32_t kRootScreen = 0;
// The screen number the menu must show before a slot is clicked; the same number goes into the
// report.
constexpr std::int32_t kSaveAndQuitScreen = 14;

// The key of the menu button: Triangle, or Start for the interval run.
constexpr WPARAM kMenuKey = 'I';
constexpr WPARAM kStartKey = 'T';

std::uint32_t mode_number(const PlayerWindow& window) {
  return static_cast<std::uint32_t>(window.options().mode);
}

}  // namespace

MenuRun::MenuRun(PlayerWindow& window) : window_(window) {}

// Asks the window for its session on each call instead of keeping a reference, so the run still
// reads the right memory after the window has replaced its session.
GuestRam& MenuRun::ram() { return window_.session().memory(); }
std::uint32_t MenuRun::manager() { return ram().manager_address(); }
// Reads the state anew from guest memory on each call. A caller that tests and reports the same
// values must keep one copy.
SystemMenuState MenuRun::menu() { return read_system_menu_state(ram(), manager()); }
bool MenuRun::failed() const { return !window_.state().error_text.empty(); }
std::uint64_t MenuRun::ticks() const { return window_.state().tick_count; }
const std::vector<TranslatedRun>& MenuRun::texts() const {
  return window_.presentation().story_text.runs;
}
std::uint32_t MenuRun::input_owner() {
  return ram().load32(manager() + verify_words::kManagerInputOwner);
}

// Compares the input owner with both text-wait words. The zero test comes first because an empty
// wait word would otherwise match a manager whose input nobody owns.
bool MenuRun::page_wait() {
  const std::uint32_t owner = input_owner();
  return owner != 0 && (owner == ram().load32(verify_words::kTextWaitB) ||
                        owner == ram().load32(verify_words::kTextWaitA));
}

// Runs no frame itself; the caller must tick. An answered name editor ends the step, so Enter is
// never sent on top of the answer. Steps 0, 4 and 8 try the editor first and then the page, step 2
// tries only the editor, and odd steps do nothing.
void MenuRun::advance_story_step(std::uint32_t k) {
  if (k % 2 == 0 && answer_name_editor(window_)) return;
  if (k % 4 == 0 && page_wait()) press_key(window_, VK_RETURN);
}

// The story test comes first, so in other stories the cold start never touches the name editor.
bool MenuRun::answer_name_grid() { return window_.story() == "di2" && answer_name_editor(window_); }

// Each pass looks at the menu before sending input, then takes one of three ways: answer the name
// grid, press the menu key, or perhaps confirm a page and play on. Each way runs its own frames,
// so passes and ticks are different counts.
void MenuRun::open_cold(bool start_key) {
  MenuOpenLoop loop;
  for (std::uint32_t i = 0; i < kMenuOpenIterations; ++i) {
    if (menu().present || failed()) break;
    const std::uint32_t owner = input_owner();
    if (answer_name_grid()) {
      window_.frame_tick();
      window_.frame_tick();
      // The answer takes two frames within a single pass. The loop's record of sent keys is then
      // reset, and neither the menu key nor Enter goes out in this pass.
      loop.reset_sent();
      continue;
    }
    const EntryAvailability availability = system_menu_option_state(ram(), manager());
    // An entry whose state is not known is counted for the loop and also treated as ineligible
    // below, so no menu key is pressed on a guess.
    if ((availability & kEntryKnown) == 0) loop.count_uncertain();
    // Copied only while the first run has some opacity, so the last visible text survives passes
    // where the text is gone or fully transparent. It runs before the menu key is pressed because
    // verify_menu_save later compares the restored page with this copy.
    if (!texts().empty() && texts().front().opacity != 0) remembered_text_ = texts().front().text;
    if (owner != 0 && owner == ram().load32(verify_words::kTextWaitB)) {
      // Two loads in a row: the word at manager + 644 is itself an address, and the word stored
      // there is the base to which 60 is added for the target.
      const std::uint32_t chain = ram().load32(ram().load32(manager() + 644));
      loop.note_target(ram().load32(chain + 60));
    }
    const bool eligible =
        (availability & kEntryKnown) != 0 && (availability & kEntryAvailable) != 0;
    // The loop is asked only when the game would take the key. If it declines, the pass falls
    // through to the page confirmation and a plain frame, without being noted as ineligible.
    if (eligible && loop.eligible(ticks())) {
      press_key(window_, start_key ? kStartKey : kMenuKey);
      window_.frame_tick();
      continue;
    }
    if (!eligible) loop.ineligible();
    if (MenuOpenLoop::confirms_page(i) && page_wait()) press_key(window_, VK_RETURN);
    window_.frame_tick();
  }
  if (!menu().present)
    throw std::runtime_error(loop.failure_message(ticks(), window_.state().error_text));
  // The tick at which the open menu was noticed, quoted later in the failure message and the
  // report.
  cold_menu_frame_ = ticks();
}

// Needs the menu already open, as open_cold leaves it. The root screen and the Save and Quit offer
// are checked before any frame runs.
void MenuRun::wait_transition() {
  const SystemMenuState state = menu();
  if (state.screen != kRootScreen || !state.save_and_quit_offered)
    throw std::runtime_error("Original menu excludes save");
  for (std::uint32_t k = 0; k < kTransitionFrames; ++k) {
    if (ram().load32(SystemMenuWords::kOpeningWaitOver) != 0 || failed()) break;
    window_.frame_tick();
  }
  // The word is read again after the loop, so an opening that ends on the last of the 180 frames
  // still counts.
  if (ram().load32(SystemMenuWords::kOpeningWaitOver) == 0 || failed())
    throw std::runtime_error("Original menu transition did not complete");
  // Read afresh, since the state taken at the top dates from before the transition frames.
  // action_row searches this list.
  actions_ = menu().actions;
}

// Returns the zero-based row of the first match: in a list of 5, 9, 12, action 9 gives row 1.
// Before wait_transition has filled the list there is no row to find.
std::optional<std::uint32_t> MenuRun::action_row(SystemMenuAction action) const {
  for (std::uint32_t row = 0; row < actions_.size(); ++row)
    if (actions_[row] == static_cast<std::uint32_t>(action)) return row;
  return std::nullopt;
}

// The menu is checked before each key, so no Backspace reaches the game once play is back. Presses
// fall on frames 0, 8, 16 up to 232, at most 30 of them.
void MenuRun::cancel_to_play(const char* message) {
  for (std::uint32_t k = 0; k < kScreenFrames; ++k) {
    if (!menu().present || failed()) break;
    if (k % 8 == 0) press_key(window_, VK_BACK);
    window_.frame_tick();
  }
  if (menu().present || failed()) throw std::runtime_error(message);
}

namespace {

// The menu-save run of mode 0.
void verify_menu_save(MenuRun& run) {
  PlayerWindow& window = run.window();
  // Taken while the root screen is still showing, before the click below leaves it.
  const std::string capture = qa_capture(window, "first-system-menu-zh-Hans.png");
  const std::optional<std::uint32_t> row = run.action_row(SystemMenuAction::kSaveAndQuit);
  if (!row) throw std::runtime_error("No source Save and Quit row");
  // Clicks on frames 0, 12, 24 and so on, at most 20 times, leaving frames between for the game to
  // react. Any change of screen ends the loop; the check after it accepts only Save and Quit.
  for (std::uint32_t k = 0; k < kScreenFrames; ++k) {
    if (run.menu().screen != kRootScreen || run.failed()) break;
    if (k % 12 == 0)
      click_menu_action(window, MenuActionKind::kSystemMenuRow, static_cast<std::int32_t>(*row));
    window.frame_tick();
  }
  // One copy serves both the test and the message, so the numbers reported are the ones that
  // failed.
  const SystemMenuState state = run.menu();
  if (state.screen != kSaveAndQuitScreen || run.failed()) {
    GuestRam& ram = run.ram();
    throw std::runtime_error(
        "Source menu opened at " + std::to_string(run.cold_menu_frame()) +
        ", mouse requested Save and Quit row " + std::to_string(*row) + "; tick " +
        std::to_string(run.ticks()) + ", source screen " + std::to_string(state.screen) +
        ", focus " + std::to_string(state.focus) + ", transition " +
        std::to_string(ram.load32(SystemMenuWords::kFirstStepDone)) + "/" +
        std::to_string(ram.load32(SystemMenuWords::kOpeningWaitOver)) + ", UI counters " +
        std::to_string(ram.load32(kUiCounterA)) + "/" + std::to_string(ram.load32(kUiCounterB)) +
        ". " + window.state().error_text);
  }

  // No frame runs between this click and the checks, so the file must already be on disk when the
  // click returns. The count must be exactly 1.
  click_menu_action(window, MenuActionKind::kSaveSlot, 0);
  std::error_code error;
  if (window.actions().slot_save_count() != 1 ||
      !std::filesystem::is_regular_file(window.save_slot_path(0), error))
    throw std::runtime_error("Original-authorized disk save failed");
  // Still the frame of the save, as nothing has been played since; the restored session must show
  // this same count.
  const std::uint64_t save_tick = window.session().frame_counter();

  run.cancel_to_play("Original Cancel did not restore the gameplay context");

  // SendMessageW returns only after the window procedure has handled the command, so the checks
  // below see the finished restore.
  SendMessageW(window.hwnd(), WM_COMMAND, MAKEWPARAM(kRestorePcSaveFirst, 0), 0);
  // The save was made from inside the menu, yet the restored session must be in play with the menu
  // closed.
  if (run.menu().present || run.failed() || window.session().frame_counter() != save_tick)
    throw std::runtime_error("Continue did not restore source context");

  if (run.texts().empty() || run.texts().front().text != run.remembered_text())
    throw std::runtime_error("Saved source text did not restore");
  // A copy, because the language switch below may change the runs that the presentation holds.
  const std::string group = run.texts().front().key;

  press_key(window, VK_F6);
  paint_now(window);
  // The same key with a different text shows that the event was kept and only its language
  // changed.
  if (window.display().language != kLanguageEnglish || run.texts().empty() ||
      run.texts().front().key != group || run.texts().front().text == run.remembered_text())
    throw std::runtime_error("Restored source event lost the English binding");

  // Only slot 0 was written in this run. Restoring index 2 must report failure and leave both the
  // session object and its frame count as they were.
  const PlayerSession* before = &window.session();
  const std::uint64_t before_frames = before->frame_counter();
  if (window.restore_pc_save(2) || &window.session() != before ||
      window.session().frame_counter() != before_frames)
    throw std::runtime_error("Failed Continue lost current state");

  // The two true values are constants: a run that failed either check has thrown before reaching
  // this point.
  JsonPairs pairs = menu_report_pairs();
  pairs.text("status", "verified-menu-save")
      .integer("cold_menu_frame", static_cast<std::int64_t>(run.cold_menu_frame()))
      .integer("save_tick", static_cast<std::int64_t>(save_tick))
      .integer("original_confirmation_screen", kSaveAndQuitScreen)
      .integer("disk_writes", window.actions().slot_save_count())
      .text("restored_text_group", group)
      .text("menu_capture", capture)
      .boolean("cancel_returned", true)
      .boolean("failed_load_preserved_session", true);
  finish_with_report(window, menu_report(pairs, true), "Could not write menu verification");
}

}  // namespace

void verify_menu_family(PlayerWindow& window) {
  const auto mode = static_cast<VerificationMode>(mode_number(window));
  const bool autosave =
      mode == VerificationMode::kAutosave || mode == VerificationMode::kAutosaveTen;
  const bool chapters =
      mode == VerificationMode::kChaptersDi2 || mode == VerificationMode::kChaptersDi4;
  // Rejects a mode that belongs to another family before any session is started or key pressed.
  if (mode != VerificationMode::kWindow && mode != VerificationMode::kControls &&
      mode != VerificationMode::kInterval && mode != VerificationMode::kCharts && !autosave &&
      !chapters && !system_card_run(mode))
    throw std::logic_error("Verification mode " + std::to_string(static_cast<int>(mode)) +
                           " is not a menu run");
  if (mode == VerificationMode::kControls) return verify_controls(window);
  // The card session must be in place before the cold start, which plays whatever session the
  // window holds.
  if (mode == VerificationMode::kSystemCardBound) start_bound_card_session(window);
  MenuRun run(window);
  run.open_cold(mode == VerificationMode::kInterval);
  // Branches off before wait_transition, so this run is not held to the root screen and Save and
  // Quit checks.
  if (mode == VerificationMode::kInterval) return verify_interval(run);
  run.wait_transition();
  if (chapters) return verify_chapter_list(run);
  if (mode == VerificationMode::kCharts) return verify_charts(run);
  if (autosave) return verify_autosave_target(run);
  if (system_card_run(mode)) return verify_system_card(run);
  // Only kWindow gets this far, since every other mode the guard admits has returned above.
  verify_menu_save(run);
}

}  // namespace hq7::platform::windows
