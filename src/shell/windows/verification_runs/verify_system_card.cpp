// The system-card runs: the game's own memory-card screens driven from its menu by clicks on the
// card cells the window draws over their questions, with the card, the system record and the PC
// slots checked on disk afterwards. Save and Quit cancelled, then left without a save (the card
// untouched); Save and Quit with a save to the card slot the mouse chooses, or straight to the
// card slot a session started on; and the settings page's autosave switch pointing the game's
// later autosave at the card, never at a PC slot.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/card_screen_records.h"
#include "guest/guest_ram.h"
#include "guest/memory_map.h"
#include "shell/screen_painters.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "shell/windows/verification_runs/verify_menu.h"
#include "text/system_menu_driver.h"
#include "verify/digests.h"
#include "verify/guest_readers.h"
#include "verify/json_report.h"
#include "verify/list_entry.h"

namespace hq7::platform::windows {
namespace {

using M = SystemMenuScreens;

// Frame limit of each wait for a card state, for the title or for a menu to close.
constexpr std::uint32_t kCardFrames = 240;
// Frames a clicked answer may stay pending as a navigation request.
constexpr std::uint32_t kAnswerFrames = 12;
// Story steps played while waiting for the game's own autosave to touch the card.
constexpr std::uint32_t kAutosaveSteps = 3500;
// The card slot a bound session starts on (slot 4).
constexpr std::uint32_t kBoundCardSlot = 3;

// Guest words the runs check.
constexpr std::uint32_t kAutoSaveSlot = 0x239FD8;
constexpr std::uint32_t kAutoSaveRecord = 0x239FDC;
constexpr std::uint32_t kAutoSaveSwitch = 0x239FE8;
constexpr std::uint32_t kSaveSequence = 0x239E28;
// This word and the card bank are only printed, in the failure text of the autosave run.
constexpr std::uint32_t kSaveRequest = 0x239FA4;
constexpr std::uint32_t kCardBank = 0x239FB0;
// 1 once the game's card reader has read a note.
constexpr std::uint32_t kNoteRead = 0x235B48;

// The card answers clicked.
constexpr std::int32_t kYes = 1;
constexpr std::int32_t kNo = 0;
// Like yes and no, these are offsets: click_card_cell looks for the cell whose value is
// kScreenButtonValue plus the answer, so Done is kScreenButtonValue + 0x400.
constexpr std::int32_t kFirstCard = 0x100;
constexpr std::int32_t kFirstSlot = 0x200;
constexpr std::int32_t kDone = 0x400;

// The settings page's cells: the autosave switch and apply.
constexpr std::size_t kAutosaveSwitchCell = 0;
// A position in the list of screen cells, not a cell value like the card answers above.
constexpr std::size_t kApplyCell = 4;

// The run's files, all in the folder of PC slot 1.
struct CardFiles {
  // The folder has to stay the first member declared, because the other two paths are built from
  // it. For the story di4 the system record is di4-system.dat.
  explicit CardFiles(const PlayerWindow& window)
      : folder(window.save_slot_path(0).parent_path()),
        system_record(folder / (window.story() + "-system.dat")),
        card(folder / "memory-card" / "card.bin") {}
  std::filesystem::path folder;
  std::filesystem::path system_record;
  std::filesystem::path card;
};

// Drives one card scenario for the window's mode. Each scenario either writes its report as its
// last step or throws at the first check that fails.
class SystemCardRun {
 public:
  // mode() reads window_, and files_ is built from it, so window_ must stay declared ahead of both
  // files_ and auto_.
  explicit SystemCardRun(MenuRun& run)
      : run_(run),
        window_(run.window()),
        files_(window_),
        auto_(mode() == VerificationMode::kSystemCardAuto) {}

  void run() {
    save_and_quit_row_ = run_.action_row(SystemMenuAction::kSaveAndQuit);
    if (!save_and_quit_row_)
      throw std::runtime_error("Save and quit is absent from the original action table");
    // Both digests are taken before the first click, as the baseline for the later checks on disk.
    card_before_ = card_evidence_digest(files_.card);
    record_before_ = card_evidence_digest(files_.system_record);
    switch (mode()) {
      case VerificationMode::kSystemCard:
        return quit_without_saving();
      case VerificationMode::kSystemCardAuto:
        return autosave_target();
      default:
        // The write and the bound mode share this path, which tells them apart itself.
        return save_and_quit();
    }
  }

 private:
  VerificationMode mode() const { return window_.options().mode; }
  GuestRam& ram() { return window_.session().memory(); }
  std::uint32_t card_state() { return ram().load32(CardScreenState::kCardState); }
  // The autosave run meets its card questions on the autosave setup screen, the other runs on Save
  // and Quit; wait_card_state accepts a state only on the matching screen.
  std::int32_t card_screen() const { return auto_ ? M::kAutoSaveSetup : M::kSaveAndQuit; }
  std::uint32_t pc_writes() { return window_.actions().slot_save_count(); }
  // Needs both sides to agree: the window shows its story chooser and the game has set its own
  // request to return to the title.
  bool at_title() {
    return window_.state().start_screen == kStoryChooser &&
           ram().load32(kTitleReturnRequestWord) == 1;
  }
  // Checks before each tick, so a state already reached costs no frame. The check after the loop
  // covers the state that the last of the 240 ticks produced.
  void wait_card_state(std::uint32_t expected) {
    for (std::uint32_t k = 0; k < kCardFrames; ++k) {
      if (run_.menu().screen == card_screen() && card_state() == expected) return;
      tick_or_raise(window_);
    }
    if (run_.menu().screen == card_screen() && card_state() == expected) return;
    throw std::runtime_error(
        "Expected system card state " + std::to_string(expected) + " reached " +
        std::to_string(card_state()) + " screen " + std::to_string(run_.menu().screen) +
        " notice " + std::to_string(static_cast<std::int32_t>(ram().load32(CardMessage::kNumber))));
  }

  // Paints first, so that the cells searched belong to the question now on screen, and throws when
  // that question offers no such answer.
  void click_card_cell(std::int32_t value) {
    paint_now(window_);
    const std::vector<ValuedRect>& cells = window_.state().screen_cells;
    const auto found = std::find_if(cells.begin(), cells.end(), [&](const ValuedRect& cell) {
      return cell.value == kScreenButtonValue + value;
    });
    if (found == cells.end()) throw std::runtime_error("Original card question has no mouse cell");
    // Copied out of the list, since handling the click may rebuild the cells and leave found
    // dangling.
    const ClientRect rect = found->rect;
    click_centre(window_, rect, false);
    // Running out of frames here raises nothing; an answer that was not taken shows up in the
    // caller's next wait.
    for (std::uint32_t k = 0; k < kAnswerFrames && window_.state().nav_request.active; ++k)
      tick_or_raise(window_);
  }

  // A card answer, then the state it leads to and a frame more.
  void answer(std::int32_t value, std::uint32_t next) {
    click_card_cell(value);
    wait_card_state(next);
    tick_or_raise(window_);
  }

  // Goes from the open game menu to the first card question, state 39. It relies on run() having
  // found the Save and Quit row.
  void enter_save_and_quit() {
    click_menu_action(window_, MenuActionKind::kSystemMenuRow,
                      static_cast<std::int32_t>(*save_and_quit_row_));
    tick_or_raise(window_);
    tick_or_raise(window_);
    if (run_.menu().screen != M::kSaveAndQuit)
      throw std::runtime_error("Source did not enter save and quit");
    click_menu_action(window_, MenuActionKind::kCardControls, 0);
    wait_card_state(39);
    tick_or_raise(window_);
  }

  // Returns on any start screen and also after the frame limit, without a throw, so callers must
  // test at_title() themselves.
  void wait_for_title() {
    for (std::uint32_t k = 0; k < kCardFrames && window_.state().start_screen == kNoStartScreen;
         ++k)
      tick_or_raise(window_);
  }

  // The overlay cell at index n of the screen shown, clicked, then two frames.
  void click_overlay_cell(std::size_t n) {
    paint_now(window_);
    const ValuedRect cell = list_entry(window_.state().screen_cells, n, "overlay cell");
    click_centre(window_, cell.rect, false);
    tick_or_raise(window_);
    tick_or_raise(window_);
  }

  // The card's slots that hold notes of the story.
  std::vector<std::uint32_t> scan() {
    return window_.session().scan_card(window_.story(), files_.system_record);
  }
  // A session that has read the note of the card slot; never shown.
  std::unique_ptr<PlayerSession> reader(std::uint32_t slot) {
    return window_.actions().maker().card_record(window_.story(), files_.system_record, slot);
  }

  // Goes through the questions twice: Backspace at state 39 must lead back to the menu, then yes
  // (40), no (50) and yes (47) must end at the title without a save.
  void quit_without_saving() {
    enter_save_and_quit();
    press_key(window_, VK_BACK);
    tick_or_raise(window_);
    tick_or_raise(window_);
    if (window_.state().start_screen != kNoStartScreen || run_.menu().screen != M::kMenu)
      throw std::runtime_error("Cancel at the first question did not return to the game menu");

    // The cancelled visit left the game at its menu, so the whole entry is repeated.
    enter_save_and_quit();
    answer(kYes, 40);
    answer(kNo, 50);
    const std::string capture = qa_capture(window_, "system-card-quit-zh.png");
    click_card_cell(kYes);
    wait_card_state(47);
    wait_for_title();
    if (!at_title()) throw std::runtime_error("Original exit did not return to title");
    // Covers all three places a save could land: the card, the system record and the PC slots.
    if (digests_differ(card_before_, card_evidence_digest(files_.card)) ||
        digests_differ(record_before_, card_evidence_digest(files_.system_record)) ||
        pc_writes() != 0)
      throw std::runtime_error("Quit without saving modified a save");

    JsonPairs pairs;
    pairs.text("status", "verified-system-card")
        .text("start", "cold ISO")
        .boolean("cancel_returned_to_root", true)
        .raw("states", "[39,40,50,47]")
        .boolean("card_unchanged", true)
        .boolean("returned_to_title", true)
        .text("capture", capture)
        .integer("pc_slot_writes", 0);
    finish_with_report(window_, json_object(pairs) + "\n", kReportWriteMessage);
  }

  // An unbound session answers every question: 39, 40, 32, then card (34) and slot (37). A session
  // bound to a card slot goes from 39 straight to 43. Done then leads both to 47.
  void save_and_quit() {
    const bool bound = mode() == VerificationMode::kSystemCardBound;
    // Zero-based, as scan() and reader() count: the unbound run picks the first slot, the bound
    // one must write back to index 3.
    const std::uint32_t saved_slot = bound ? kBoundCardSlot : 0;
    enter_save_and_quit();
    click_card_cell(kYes);
    if (bound) {
      wait_card_state(43);
      tick_or_raise(window_);
    } else {
      wait_card_state(40);
      tick_or_raise(window_);
      answer(kYes, 32);
      answer(kFirstCard, 34);
      answer(kFirstSlot, 37);
    }
    // Both branches stop at a screen that offers Done, so the ending is shared.
    click_card_cell(kDone);
    wait_card_state(47);
    wait_for_title();

    const std::optional<std::string> card_after = card_evidence_digest(files_.card);
    // The card file must exist and differ from its baseline; a missing file fails just as an
    // unchanged one does.
    if (!at_title() || pc_writes() != 0 || !card_after || !digests_differ(card_before_, card_after))
      throw std::runtime_error("Save-and-quit did not commit the original card");
    // The list must hold this slot alone, so a note written to a second slot fails too.
    if (scan() != std::vector<std::uint32_t>{saved_slot})
      throw std::runtime_error("Original saved note missing in title");
    // Finding the note is not enough: a new session has to load it through the game's card reader,
    // which sets this word to 1.
    if (reader(saved_slot)->memory().load32(kNoteRead) != 1)
      throw std::runtime_error("Returned card could not be read by its original worker");

    JsonPairs pairs;
    pairs.text("status", "verified-system-card")
        .text("start", "cold ISO")
        .text("card_sha256", *card_after)
        .integer("saved_slot", saved_slot)
        .boolean("original_note_reloaded", true)
        .boolean("returned_to_title", true)
        .integer("pc_slot_writes", 0);
    finish_with_report(window_, json_object(pairs) + "\n", kReportWriteMessage);
  }

  // Works in three stages: choose the card as target through the settings page, carry the game
  // over a session save and load, then play on until the autosave changes the card.
  void autosave_target() {
    const std::optional<std::uint32_t> settings = run_.action_row(SystemMenuAction::kSettings);
    if (!settings) throw std::runtime_error("Settings missing on cold menu");
    click_menu_action(window_, MenuActionKind::kSystemMenuRow,
                      static_cast<std::int32_t>(*settings));
    tick_or_raise(window_);
    tick_or_raise(window_);
    // The switch takes effect through Apply, and the game must then stand on its own autosave
    // setup screen.
    click_overlay_cell(kAutosaveSwitchCell);
    click_overlay_cell(kApplyCell);
    if (run_.menu().screen != M::kAutoSaveSetup)
      throw std::runtime_error("Settings did not open the original autosave target selector");

    press_key(window_, VK_TAB);
    wait_card_state(7);
    tick_or_raise(window_);
    // From state 7 the card answer leads to 16, the slot answer to 21 and the first Done to 23.
    answer(kFirstCard, 16);
    answer(kFirstSlot, 21);
    answer(kDone, 23);
    // The second Done closes the setup screen, so there is no next state to wait for and the loop
    // below watches the screen instead.
    click_card_cell(kDone);
    for (std::uint32_t k = 0; k < kCardFrames && run_.menu().screen == M::kAutoSaveSetup; ++k)
      tick_or_raise(window_);

    const std::optional<std::string> target = card_evidence_digest(files_.card);
    // Slot and record must both be 0, the first slot chosen, with the switch on. The setup itself
    // already writes the card, so target differs from the baseline and becomes the reference for
    // the later autosave.
    if (run_.menu().screen != M::kMenu || ram().load32(kAutoSaveSlot) != 0 ||
        ram().load32(kAutoSaveRecord) != 0 || ram().load32(kAutoSaveSwitch) == 0 ||
        pc_writes() != 0 || !target || !digests_differ(card_before_, target))
      throw std::runtime_error("Original card was not selected for autosave");
    if (scan() != std::vector<std::uint32_t>{0})
      throw std::runtime_error("Cold autosave target missing from the title records");
    // Kept until the end: it holds the save sequence as it stood on the card before the autosave.
    const std::unique_ptr<PlayerSession> first_reader = reader(0);
    if (first_reader->memory().load32(kNoteRead) != 1)
      throw std::runtime_error("Cold autosave note could not reopen");

    // The running game saved and read back, bound to the run's system record.
    const std::filesystem::path save = files_.folder / "after-original-card-target.hq7save";
    window_.session().save_session(save);
    WindowActions& actions = window_.actions();
    // From here the restored session is the one played, so the chosen autosave target has to
    // survive the save and load.
    actions.run_session(window_.story(),
                        actions.saved_session(window_.story(), files_.system_record, save));

    for (std::uint32_t k = 0; k < kCardFrames; ++k) {
      if (!run_.menu().present) break;
      // Backspace goes in on frames 0, 8, 16 and so on, which gives the game eight frames to act
      // on each press, at most 30 presses in all.
      if (k % 8 == 0) press_key(window_, VK_BACK);
      tick_or_raise(window_);
    }
    if (run_.menu().present)
      throw std::runtime_error("Autosave target did not return to the story");

    std::error_code error;
    // The write time is a cheap sign, tested on each step, that the card was written; the digest
    // afterwards tells whether its contents changed. With the error code, a missing file does not
    // throw.
    const auto written = std::filesystem::last_write_time(files_.card, error);
    for (std::uint32_t k = 0; k < kAutosaveSteps; ++k) {
      if (std::filesystem::last_write_time(files_.card, error) != written) break;
      run_.advance_story_step(k);
      tick_or_raise(window_);
    }

    const std::optional<std::string> automatic = card_evidence_digest(files_.card);
    // A file in PC slot 1 means failure even when the card was written as well.
    const bool pc_slot = std::filesystem::exists(window_.save_slot_path(0), error);
    if (!automatic || !digests_differ(target, automatic) || pc_slot) {
      GuestRam& guest = ram();
      // Gives the guest's save words along with both outcomes, so that the text shows whether a
      // save was still pending, the switch was off or a PC slot was written.
      throw std::runtime_error(
          "Original card at tick " + std::to_string(window_.session().frame_counter()) +
          " sequence " + std::to_string(guest.load32(kSaveSequence)) + " pending " +
          std::to_string(guest.load32(kSaveRequest)) + " auto flag " +
          std::to_string(guest.load32(kAutoSaveSwitch)) + " bank " +
          std::to_string(guest.load32(kCardBank)) + " PC slot " + (pc_slot ? "1" : "0") +
          " card changed " + (digests_differ(target, automatic) ? "1" : "0"));
    }
    const std::unique_ptr<PlayerSession> second_reader = reader(0);
    const std::uint32_t sequence = second_reader->memory().load32(kSaveSequence);
    // The sequence must have grown strictly: an equal number means the second reader loaded the
    // same note as the first.
    if (sequence <= first_reader->memory().load32(kSaveSequence))
      throw std::runtime_error("Original card reloaded the old checkpoint");

    JsonPairs pairs;
    pairs.text("status", "verified-system-card")
        .text("start", "cold ISO")
        .text("source_dispatch", "1A89E0 -> 1A5DE8")
        .text("card_sha256", *target)
        .text("automatic_card_sha256", *automatic)
        .integer("reloaded_sequence", sequence)
        .boolean("original_note_reloaded", true)
        .integer("pc_slot_writes", 0);
    finish_with_report(window_, json_object(pairs) + "\n", kReportWriteMessage);
  }

  MenuRun& run_;
  PlayerWindow& window_;
  CardFiles files_;
  // Fixed at construction from the mode; it selects the screen that card_screen() expects.
  bool auto_;
  std::optional<std::uint32_t> save_and_quit_row_;
  // Empty when there was no digest to take, which is why the later digests are tested for a value
  // before they are used.
  std::optional<std::string> card_before_;
  std::optional<std::string> record_before_;
};

}  // namespace

// Names the four modes that SystemCardRun handles; its own switch does not reject others but
// treats them as Save and Quit.
bool system_card_run(VerificationMode mode) {
  return mode == VerificationMode::kSystemCard || mode == VerificationMode::kSystemCardWrite ||
         mode == VerificationMode::kSystemCardBound || mode == VerificationMode::kSystemCardAuto;
}

// Replaces the window's session with a card game on slot index 3, the slot where the bound Save
// and Quit run later expects its note.
void start_bound_card_session(PlayerWindow& window) {
  const CardFiles files(window);
  WindowActions& actions = window.actions();
  actions.run_session(window.story(), actions.maker().card_game(window.story(), files.system_record,
                                                                kBoundCardSlot, false));
}

void verify_system_card(MenuRun& run) { SystemCardRun(run).run(); }

}  // namespace hq7::platform::windows
