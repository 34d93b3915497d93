/*
 * Carries out what the player picks on the start screens, the game's save screens and the Continue
 * menu. Starts and restores share one path: the maker builds a complete session, install swaps it
 * in and commits its presentation, and began then resets the window's counters and input. A
 * failure before the swap, or in the commit, leaves the earlier session running. The screens and
 * menus work from state_, whose card index lists the memory-card records by story, and from the
 * slot files found through paths_. start_game, restore_pc_save and save_to_slot turn failures into
 * a notice, while run_session and the session-file calls let them reach the caller.
 */
#include "shell/window_actions.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "text/system_menu_state.h"
#include "text/title_picker.h"

namespace hq7 {
namespace {

constexpr std::uint32_t kPcSlotCount = 10;
constexpr std::uint32_t kNewGameItems = 11;
constexpr std::uint32_t kPlainStartItems = 3;

bool is_title_picker(std::int32_t kind) {
  return kind == kNewGameTitlePicker || kind == kContinueTitlePicker;
}

}  // namespace

WindowActions::WindowActions(PlayerWindowState& state, const LaunchOptions& run, PcSavePaths paths,
                             RunningSession& running, SessionMaker& maker, WindowActionsHost& host)
    : state_(state),
      run_(run),
      paths_(std::move(paths)),
      running_(running),
      maker_(maker),
      host_(host) {}

// Both lookups depend on start_work, an index into the title picker's entries; at raises
// std::out_of_range when it does not fit them.
const std::string& WindowActions::chosen_story() const {
  return state_.title_selection.entries.at(state_.start_work).stem;
}

std::uint32_t WindowActions::start_item_count() const {
  if (state_.start_screen == kContinuePage) {
    const auto found = state_.card_index.find(chosen_story());
    const std::size_t records = found == state_.card_index.end() ? 0 : found->second.size();
    // The PC slots count whether or not they are filled, and the card records follow them: a story
    // with 3 records has 13 items, the records being items 10 to 12.
    return kPcSlotCount + static_cast<std::uint32_t>(records);
  }
  if (state_.start_screen == kNewGamePage) return kNewGameItems;
  return kPlainStartItems;
}

bool WindowActions::start_item_available(std::uint32_t item) const {
  switch (state_.start_screen) {
    case kNewGamePage:
      return item < kNewGameItems;
    case kContinuePage: {
      if (item < kPcSlotCount) return paths_.slot_exists(chosen_story(), item);
      const auto found = state_.card_index.find(chosen_story());
      // The subtraction cannot wrap, since items below 10 have returned above. With 3 records,
      // item 12 gives 2 and is available, item 13 gives 3 and is not.
      return found != state_.card_index.end() && item - kPcSlotCount < found->second.size();
    }
    case kStoryChooser:
      if (item == 0 || item == 2) return true;
      if (item != 1) return false;
      // Item 1 leads to the Continue title picker, so it needs at least one listed story with
      // something to continue; with no entries the answer is false.
      return std::any_of(state_.title_selection.entries.begin(),
                         state_.title_selection.entries.end(),
                         [&](const TitleEntry& entry) { return any_pc_save_exists(entry.stem); });
    default:
      return item < kPlainStartItems;
  }
}

bool WindowActions::any_pc_save_exists(std::string_view story) const {
  for (std::uint32_t slot = 0; slot < kPcSlotCount; ++slot)
    if (paths_.slot_exists(story, slot)) return true;
  const auto found = state_.card_index.find(story);
  return found != state_.card_index.end() && !found->second.empty();
}

// Moves from the story chooser to a title picker, then to the New Game or Continue page, and from
// there starts a game. An unavailable item does nothing, so the branches below can rely on the
// item being valid for the current screen.
void WindowActions::choose_start_item(std::uint32_t item) {
  if (!start_item_available(item)) return;
  const std::int32_t kind = state_.start_screen;
  if (kind == kStoryChooser && item == 2) {
    open_settings_overlay(state_, host_);
    return;
  }
  if (kind == kContinuePage) {
    start_game(chosen_story(), item, std::nullopt, false);
    return;
  }
  if (kind == kNewGamePage) {
    if (item == 0) {
      start_game(chosen_story(), std::nullopt, std::nullopt, false);
      return;
    }
    // Item 0 is a new game without a card record, so items 1 to 10 stand for records 0 to 9.
    const std::uint32_t record = item - 1;
    const auto found = state_.card_index.find(chosen_story());
    const bool in_use =
        found != state_.card_index.end() &&
        std::find(found->second.begin(), found->second.end(), record) != found->second.end();
    const std::uint32_t language = state_.settings.display.language;
    // Only a record the card index lists as used needs the question; a refusal leaves the page as
    // it was. The same flag is passed on as replace.
    if (in_use && !host_.ask_question(action_texts::kReplaceRecord.in(language))) return;
    // The story's name is taken before the start replaces the selection's memory.
    const std::string story = chosen_story();
    start_game(story, std::nullopt, record, in_use);
    return;
  }
  if (kind == kStoryChooser) {
    state_.start_screen = item == 0 ? kNewGameTitlePicker : kContinueTitlePicker;
    state_.title_selection = select_work(running_.session().memory(), item == 1 ? 1 : 0);
    state_.start_focus = state_.title_selection.focus;
  } else if (is_title_picker(kind)) {
    state_.start_screen = kind == kNewGameTitlePicker ? kNewGamePage : kContinuePage;
    // Set before the availability check below, because on the two pages chosen_story reads it to
    // find the slots and records.
    state_.start_work = item;
    state_.start_focus = 0;
  } else {
    return;
  }
  // The focus moves to the first available item when its own is not: on a Continue page where only
  // slot 4 is filled it goes from 0 to 4. With nothing available it stays.
  if (!start_item_available(state_.start_focus)) {
    const std::uint32_t count = start_item_count();
    for (std::uint32_t candidate = 0; candidate < count; ++candidate) {
      if (start_item_available(candidate)) {
        state_.start_focus = candidate;
        break;
      }
    }
  }
  host_.invalidate();
}

// Returns the replaced session instead of dropping it, so the caller decides how long it lives.
// The commit comes after the exchange because it prepares what is shown of the running session.
RunningSession::Held WindowActions::install(RunningSession::Held next) {
  RunningSession::Held old = running_.exchange(std::move(next));
  try {
    host_.presentation_commit();
  } catch (...) {
    // The old session goes back first, so that the second commit works on it; the failed one lives
    // until this handler ends, after that commit.
    RunningSession::Held failed = running_.exchange(std::move(old));
    host_.recommit_presentation();
    throw;
  }
  return old;
}

// Call it only after install has succeeded: it clears the error text and held input, which a
// failed start must leave alone.
void WindowActions::began(PlayerSession& session) {
  if (!run_.verifying) session.enable_audio();
  state_.tick_count = session.frame_counter();
  state_.step_total = 0;
  state_.error_text.clear();
  state_.kept_input_held = false;
  state_.drop_card_writes = false;
  reset_input(state_);
  host_.frame_clock().restart_period();
}

// The notice is set in each case, but a verification run gets no box, which would wait for an
// answer.
void WindowActions::report_failure(std::string_view text) {
  state_.settings.message_text = Notice::plain(text);
  if (!run_.verifying) host_.show_failure_box(text);
}

void WindowActions::start_game(const std::string& story,
                               std::optional<std::uint32_t> continue_choice,
                               std::optional<std::uint32_t> card_slot, bool replace) {
  // Declared outside the try so that the replaced session outlives the switch and is released when
  // the function returns.
  RunningSession::Held old;
  try {
    const std::filesystem::path system_record = paths_.system_record(story);
    std::unique_ptr<PlayerSession> next;
    if (card_slot) {
      next = maker_.card_game(story, system_record, *card_slot, replace);
    } else if (continue_choice && *continue_choice >= kPcSlotCount) {
      // Choices from 10 up are positions in the card index, not record numbers: with records 2 and
      // 5 listed, choice 11 opens record 5. A missing story or position raises from at and ends in
      // the handler below.
      const std::vector<std::uint32_t>& records = state_.card_index.at(story);
      next = maker_.card_record(story, system_record, records.at(*continue_choice - kPcSlotCount));
    } else if (continue_choice) {
      next = maker_.saved_game(story, system_record, paths_.slot(story, *continue_choice));
    } else {
      next = maker_.new_game(story, system_record, 0);
    }
    old = install(RunningSession::own(story, std::move(next)));
  } catch (const std::exception& failure) {
    report_failure(failure.what());
    host_.invalidate();
    return;
  }
  began(running_.session());
  state_.settings.message_text.clear();
  // A game begun on a card slot can be continued from that record, so it needs no look at the
  // slots or the index.
  state_.continue_available = card_slot.has_value() || any_pc_save_exists(running_.story());
  state_.start_screen = kNoStartScreen;
  state_.start_press = Press{};
  state_.start_item_rects.clear();
  host_.update_title();
  host_.invalidate();
}

void WindowActions::save_to_slot(std::uint32_t slot) {
  PlayerSession& session = running_.session();
  GuestRam& ram = session.memory();
  const SystemMenuState menu = read_system_menu_state(ram, ram.manager_address());
  const bool autosave_setup = menu.screen == static_cast<std::int32_t>(kAutosaveSetupScreen);
  const bool save_and_quit =
      menu.screen == static_cast<std::int32_t>(kSaveAndQuitScreen) && menu.save_and_quit_offered;
  // Saving is tied to the game's own screens: on any other screen, or when save and quit is not
  // offered, the request is dropped without a notice.
  if (!menu.present || !(autosave_setup || save_and_quit)) return;
  // Lives until the function returns, so it spans the question, the save and the notice box.
  const ModalInputGuard guard(state_, host_);
  const std::uint32_t language = state_.settings.display.language;
  const std::filesystem::path path = paths_.slot(running_.story(), slot);
  std::error_code error;
  // The error_code overload reports a failed lookup as false instead of raising, as this stands
  // outside the try. A verification run with no automatic answer ready skips the question and goes
  // on to save.
  if (std::filesystem::exists(path, error) && (!run_.verifying || host_.auto_answer_armed())) {
    const Wording& question =
        autosave_setup ? action_texts::kReplaceAutosaveSlot : action_texts::kReplaceAndQuit;
    if (!host_.ask_question(question.in(language))) return;
  }
  try {
    std::filesystem::create_directories(path.parent_path());
    NoticeKind notice = NoticeKind::kProgressSaved;
    if (autosave_setup) {
      session.save_for_card_menu(path, slot);
      notice = NoticeKind::kAutosaveSet;
    } else {
      session.save_from_menu(path);
    }
    // Reached only when the save call has returned, so a save that raised is neither counted nor
    // makes Continue available.
    ++slot_save_count_;
    state_.continue_available = true;
    state_.settings.message_text = Notice(notice);
    if (!run_.verifying) {
      host_.show_notice_box(state_.settings.message_text.text(language));
      if (save_and_quit) host_.enter_story_chooser();
    }
  } catch (const std::exception& failure) {
    report_failure(failure.what());
  }
  host_.frame_clock().restart_period();
  host_.invalidate();
}

bool WindowActions::restore_pc_save(std::uint32_t slot) {
  RunningSession::Held old;
  try {
    // A copy, so the name does not hang on the running session that install replaces.
    const std::string story = running_.story();
    std::unique_ptr<PlayerSession> next =
        maker_.saved_game(story, paths_.system_record(story), paths_.slot(story, slot));
    old = install(RunningSession::own(story, std::move(next)));
  } catch (const std::exception& failure) {
    report_failure(failure.what());
    host_.invalidate();
    return false;
  }
  began(running_.session());
  state_.settings.message_text = Notice(NoticeKind::kProgressRestored);
  host_.update_title();
  host_.invalidate();
  return true;
}

std::unique_ptr<PlayerSession> WindowActions::saved_session(
    const std::string& story, const std::filesystem::path& system_record,
    const std::filesystem::path& save) {
  return maker_.saved_game(story, system_record, save);
}

// Has no handler of its own: when install raises, began is not reached and the window's counters
// and input stay as they were.
void WindowActions::run_session(const std::string& story, std::unique_ptr<PlayerSession> session) {
  const RunningSession::Held old = install(RunningSession::own(story, std::move(session)));
  began(running_.session());
  host_.update_title();
  host_.invalidate();
}

void WindowActions::restore_session_file(const std::string& story,
                                         const std::filesystem::path& system_record,
                                         const std::filesystem::path& save) {
  run_session(story, saved_session(story, system_record, save));
}

std::unique_ptr<PlayerSession> WindowActions::load_session_file(const std::string& story,
                                                                const std::filesystem::path& save) {
  return saved_session(story, paths_.system_record(story), save);
}

std::vector<ContinueMenuItem> WindowActions::continue_menu_items() const {
  const std::uint32_t language = state_.settings.display.language;
  const std::string& story = running_.story();
  std::vector<ContinueMenuItem> items;
  // Empty slots are listed too, but disabled. Ids start at 1 because 0 means a dismissed menu.
  for (std::uint32_t slot = 0; slot < kPcSlotCount; ++slot)
    items.push_back({slot + 1, action_texts::kSlotItem.text(language) + std::to_string(slot + 1),
                     paths_.slot_exists(story, slot)});
  const auto found = state_.card_index.find(story);
  if (found == state_.card_index.end() || found->second.empty()) return items;
  items.push_back({0, "", false});
  // The id follows the position and the label the record number: records 2 and 5 get ids 11 and 12
  // and the numbers 3 and 6.
  for (std::uint32_t j = 0; j < found->second.size(); ++j)
    items.push_back({kFirstCardMenuId + j,
                     action_texts::kCardItem.text(language) + std::to_string(found->second[j] + 1),
                     true});
  return items;
}

void WindowActions::open_continue_menu() {
  if (!state_.continue_available) return;
  const std::string story = running_.story();
  try {
    // The scan is evaluated before the assignment, so when it raises, an earlier list for the
    // story stays and the menu still opens with it.
    state_.card_index[story] = running_.session().scan_card(story, paths_.system_record(story));
  } catch (const std::exception& failure) {
    report_failure(failure.what());
  }
  reset_input(state_);
  const WindowLayout layout = host_.current_layout();
  const ClientPoint at{layout.panel.width() > 0 ? 12 : 4, layout.panel.height() / 2};
  std::uint32_t id = 0;
  // The pause covers just the popup; the normal return and the handler both clear it before going
  // on.
  state_.game_paused = true;
  try {
    id = host_.show_continue_menu(continue_menu_items(), at);
  } catch (const std::exception& failure) {
    state_.game_paused = false;
    report_failure(failure.what());
    host_.frame_clock().restart_period();
    host_.invalidate();
    return;
  }
  state_.game_paused = false;
  if (id >= kFirstCardMenuId) {
    // Menu ids are one above continue choices: id 11 becomes choice 10, the first card record.
    start_game(story, id - 1, std::nullopt, false);
  } else if (id >= 1 && id <= kPcSlotCount) {
    // PC slots go through the window's command instead: id 1 sends 500 and id 10 sends 509. Id 0
    // matches neither branch, so a dismissed menu changes no session.
    host_.send_command(id + kRestoreCommandOffset);
  }
  host_.frame_clock().restart_period();
}

}  // namespace hq7
