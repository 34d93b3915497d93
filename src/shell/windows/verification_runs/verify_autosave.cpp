// The autosave runs: from the open menu a manual save seeds a PC slot, the settings page turns
// autosave on and its target chooser is pointed at that slot twice (the replacement question
// answered Cancel, which must change nothing, then OK, which makes the slot the target), play
// goes on until the game's own autosave rewrites the slot, the game's save bookkeeping is
// checked, and the slot is continued: by the Continue command (slot 2) or through the start
// screens' Continue page (slot 10, on the second page of slots).
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "shell/windows/verification_runs/verify_menu.h"
#include "verify/list_entry.h"
#include "verify/reports.h"

namespace hq7::platform::windows {
namespace {

constexpr std::int32_t kRootScreen = 0;
constexpr std::int32_t kSettingsScreen = 4;
constexpr std::int32_t kTargetScreen = 12;
constexpr std::int32_t kSaveAndQuitScreen = 14;
// The settings page's cells: the autosave row and the apply row.
constexpr std::size_t kAutosaveCell = 0;
constexpr std::size_t kApplyCell = 4;
constexpr std::uint32_t kPlayFrames = 3500;
constexpr std::uint32_t kSlotsPerPage = 5;
// The start screens' Continue item, and the tenth slot's item on the Continue page.
constexpr std::uint32_t kContinueItem = 1;
constexpr std::size_t kTenthSlotItem = 9;

// The game's save bookkeeping.
struct SaveWords {
  static constexpr std::uint32_t kAutoFlag = 0x239FE8;
  static constexpr std::uint32_t kRequest = 0x239FA4;
  static constexpr std::uint32_t kBank = 0x239FB0;
  static constexpr std::uint32_t kSequence = 0x239E28;
  static constexpr std::uint32_t kBookkeeping = 0x239FDC;
};

std::vector<std::uint8_t> read_slot_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("Missing selected save slot");
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
}

// The slot file's last-write time; 0 when it cannot be read.
std::uint64_t slot_write_time(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
         data.ftLastWriteTime.dwLowDateTime;
}

class AutosaveRun {
 public:
  explicit AutosaveRun(MenuRun& run)
      : run_(run),
        window_(run.window()),
        slot_(window_.options().mode == VerificationMode::kAutosaveTen ? 9u : 1u),
        path_(window_.save_slot_path(slot_)) {}

  void verify();

 private:
  std::uint32_t word(std::uint32_t address) { return run_.ram().load32(address); }
  std::int32_t screen() { return run_.menu().screen; }

  // The root screen's row of the action clicked, then two frames and a repaint.
  void click_save_action(SystemMenuAction action) {
    const SystemMenuState state = run_.menu();
    for (std::uint32_t row = 0; row < state.actions.size(); ++row) {
      if (state.actions[row] != static_cast<std::uint32_t>(action)) continue;
      click_menu_action(window_, MenuActionKind::kSystemMenuRow, static_cast<std::int32_t>(row));
      window_.frame_tick();
      window_.frame_tick();
      paint_now(window_);
      return;
    }
    throw std::runtime_error("Required original save action absent");
  }
  // A click on the screen's painted cell of that index, then two frames.
  void click_overlay_cell(std::size_t index) {
    UpdateWindow(window_.hwnd());
    paint_now(window_);
    const ValuedRect cell = list_entry(window_.state().screen_cells, index, "overlay cell");
    click_centre(window_, cell.rect, false);
    window_.frame_tick();
    window_.frame_tick();
  }
  // The run's slot chosen on the save-slot list, its page shown first when another one is.
  void choose_slot() {
    if (window_.state().pc_slot_cursor / kSlotsPerPage != slot_ / kSlotsPerPage)
      click_menu_action(window_, MenuActionKind::kSlotPage,
                        static_cast<std::int32_t>(kSlotsPerPage));
    click_menu_action(window_, MenuActionKind::kSaveSlot, static_cast<std::int32_t>(slot_));
  }
  // The settings page's autosave row switched and applied: the target chooser opens.
  void enter_target_chooser() {
    click_overlay_cell(kAutosaveCell);
    click_overlay_cell(kApplyCell);
  }
  void continue_from_slot();

  MenuRun& run_;
  PlayerWindow& window_;
  const std::uint32_t slot_;
  const std::filesystem::path path_;
};

void AutosaveRun::continue_from_slot() {
  if (slot_ / kSlotsPerPage == 0) {
    SendMessageW(window_.hwnd(), WM_COMMAND, MAKEWPARAM(kRestorePcSaveFirst + slot_, 0), 0);
    return;
  }
  window_.enter_story_chooser();
  window_.actions().choose_start_item(kContinueItem);
  const TitleSelection& works = window_.state().title_selection;
  std::optional<std::uint32_t> item;
  for (std::uint32_t i = 0; i < works.entries.size() && !item; ++i)
    if (works.entries[i].stem == "di2") item = i;
  if (!item) throw std::runtime_error("Source title omitted the saved work");
  window_.actions().choose_start_item(*item);
  paint_now(window_);
  const ClientRect rect =
      list_entry(window_.state().start_item_rects, kTenthSlotItem, "start screen item");
  click_centre(window_, rect, false);
}

void AutosaveRun::verify() {
  // Seed the slot with a manual save from Save and Quit.
  click_save_action(SystemMenuAction::kSaveAndQuit);
  if (screen() != kSaveAndQuitScreen)
    throw std::runtime_error("Could not seed original manual slot");
  choose_slot();
  if (window_.actions().slot_save_count() != 1)
    throw std::runtime_error("Manual seed write failed");
  press_key(window_, VK_BACK);
  window_.frame_tick();
  window_.frame_tick();
  if (!run_.menu().present || screen() != kRootScreen)
    throw std::runtime_error("Could not return from manual slot page");
  const std::vector<std::uint8_t> manual = read_slot_bytes(path_);

  click_save_action(SystemMenuAction::kSettings);
  {
    const SystemMenuState state = run_.menu();
    if (state.screen != kSettingsScreen || state.settings_values[0] != 0)
      throw std::runtime_error("Expected original autosave-off startup");
  }
  enter_target_chooser();
  if (screen() != kTargetScreen)
    throw std::runtime_error("Enabling autosave did not open its original target chooser");

  // Cancel the replacement: nothing changes.
  window_.set_auto_answer(IDCANCEL);
  choose_slot();
  if (window_.auto_answer_count() != 1 || screen() != kTargetScreen ||
      word(SaveWords::kAutoFlag) != 0 || window_.actions().slot_save_count() != 1 ||
      read_slot_bytes(path_) != manual)
    throw std::runtime_error("Cancelled overwrite changed original slot or switch");
  press_key(window_, VK_BACK);
  window_.frame_tick();
  window_.frame_tick();
  if (screen() != kRootScreen || word(SaveWords::kAutoFlag) != 0)
    throw std::runtime_error("Original target canceller enabled autosave");

  // Approve it: the slot becomes the autosave target.
  click_save_action(SystemMenuAction::kSettings);
  enter_target_chooser();
  if (screen() != kTargetScreen) throw std::runtime_error("Second original target entry failed");
  window_.set_auto_answer(IDOK);
  choose_slot();
  if (window_.actions().slot_save_count() != 2 || word(SaveWords::kAutoFlag) == 0)
    throw std::runtime_error("Approved original autosave target failed");
  const std::vector<std::uint8_t> approved = read_slot_bytes(path_);
  if (approved == manual || window_.auto_answer_count() != 2)
    throw std::runtime_error("Approved overwrite did not replace the manual slot");

  const std::uint64_t target_tick = window_.session().frame_counter();
  const std::uint64_t written = slot_write_time(path_);
  const std::uint32_t bank_before = word(SaveWords::kBank);
  const std::uint32_t sequence_before = word(SaveWords::kSequence);
  run_.cancel_to_play("Could not return to gameplay after enabling autosave");

  // Play until the game's autosave rewrites the slot.
  std::uint64_t request_tick = 0;
  std::uint32_t request_bank = 0;
  std::uint32_t sequence_after = 0;
  std::uint32_t request_word = 0;
  for (std::uint32_t k = 0; k < kPlayFrames; ++k) {
    if (run_.failed() || slot_write_time(path_) != written) break;
    run_.advance_story_step(k);
    window_.frame_tick();
    if (window_.state().frame_flag_copy == 1) {
      request_tick = run_.ticks();
      request_bank = word(SaveWords::kBank);
      sequence_after = word(SaveWords::kSequence);
      request_word = word(SaveWords::kRequest);
    }
  }
  if (run_.failed()) throw std::runtime_error(window_.state().error_text);
  if (slot_write_time(path_) == written || read_slot_bytes(path_) == approved)
    throw std::runtime_error(
        "Autosave target accepted at " + std::to_string(target_tick) + "; final tick " +
        std::to_string(run_.ticks()) + ", 104E10 request tick " + std::to_string(request_tick) +
        ", 239FA4=" + std::to_string(word(SaveWords::kRequest)) +
        ", 239FE8=" + std::to_string(word(SaveWords::kAutoFlag)) +
        ", 239FDC=" + std::to_string(word(SaveWords::kBookkeeping)) + ", header sequence " +
        std::to_string(sequence_before) + " -> " + std::to_string(word(SaveWords::kSequence)) +
        ", bank " + std::to_string(bank_before) + " -> " + std::to_string(word(SaveWords::kBank)));
  if (request_tick == 0 || request_word != 1 || sequence_before >= sequence_after ||
      request_bank == word(SaveWords::kBank))
    throw std::runtime_error("Updated PC slot does not match the source record/bank transition");

  // Continue from the slot the autosave wrote.
  const std::uint64_t first_update_tick = run_.ticks();
  const PlayerSession* before = &window_.session();
  continue_from_slot();
  const std::uint64_t continued = window_.session().frame_counter();
  if (&window_.session() == before || continued < target_tick || continued > first_update_tick ||
      run_.menu().present || run_.failed())
    throw std::runtime_error("Continue did not restore the latest authorized autosave");

  JsonPairs pairs = menu_report_pairs();
  pairs.text("status", "verified-autosave")
      .integer("cold_menu_frame", static_cast<std::int64_t>(run_.cold_menu_frame()))
      .integer("target_tick", static_cast<std::int64_t>(target_tick))
      .integer("first_update_tick", static_cast<std::int64_t>(first_update_tick))
      .integer("continued_tick", static_cast<std::int64_t>(continued))
      .text("program", window_.story())
      .integer("request_tick", static_cast<std::int64_t>(request_tick))
      .integer("request_flag", 1)
      .integer("sequence_before", sequence_before)
      .integer("sequence_after", sequence_after)
      .integer("bank_before", bank_before)
      .integer("bank_after", word(SaveWords::kBank))
      .integer("slot", slot_ + 1)
      .boolean("cancel_preserved_manual_bytes", true)
      .integer("overwrite_dialogs", window_.auto_answer_count());
  finish_with_report(window_, menu_report(pairs, false), "Could not write autosave verification");
}

}  // namespace

void verify_autosave_target(MenuRun& run) { AutosaveRun(run).verify(); }

}  // namespace hq7::platform::windows
