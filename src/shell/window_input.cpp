/*
 * Turns key and pointer events into changes of one PlayerWindowState, from which the next game
 * frame takes pad bits, pointer events and requests. Key presses and pointer events are offered to
 * the settings overlay first, then to the start screen, then to the running game. A left click has
 * two halves: the press stores what it hit, and the release acts when it hits the same thing
 * again. reset_input brings the record back to neutral when the overlay opens or closes, on loss
 * of focus, before a retry and after a modal save. Hit tests on painted rectangles run the pending
 * paint first, so that they see the current layout.
 */
#include "shell/window_input.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "guest/guest_ram.h"
#include "guest/manager_record.h"
#include "shell/frame_clock.h"
#include "shell/pad_keys.h"

namespace hq7 {
namespace {

// Used by the window's own screens; in the game K and Backspace go through key_to_pad_button, and
// key_pressed gives Escape its own handling.
bool is_cancel_key(std::uint32_t key) {
  return key == vk::kEscape || key == vk::letter('K') || key == vk::kBack;
}

// Also saves to the selected PC slot while the slots are offered on a card screen.
bool is_confirm_key(std::uint32_t key) {
  return key == vk::kReturn || key == vk::kSpace || key == vk::letter('L');
}

// The PC save slots are offered on the game's own card screens until Tab hands them to it.
bool pc_slots_offered(const PlayerWindowState& state, GameInputView& game) {
  // Once card_confirm is set the game owns the screen, and its Up, Down and confirm keys must
  // reach the pad bits.
  if (state.card_confirm || !game.system_menu_present()) return false;
  return is_card_confirm_screen(game.system_menu_screen());
}

// Keys held now stay inert until released; the pointer press is dropped.
void consume_held_keys(PlayerWindowState& state, WindowInputHost& host) {
  // Must run before reset_input, which zeroes key_down. The flags are combined, not copied, so a
  // key consumed by an earlier switch stays inert although its key_down is already 0. Without
  // this, auto-repeat of a held F1 would open and close the overlay in turn.
  for (std::size_t key = 0; key < state.key_down.size(); ++key)
    state.key_consumed[key] = state.key_consumed[key] || state.key_down[key];
  reset_input(state);
  // reset_input leaves this press alone, so a click begun before the switch has to be dropped
  // here.
  state.overlay_press = {};
  host.release_pointer();
}

// The credits page's own keys; false for the keys that go on to the list.
bool credits_key(PlayerWindowState& state, WindowInputHost& host, std::uint32_t key) {
  // scroll_page takes a distance, so Home and End are worked out from the present offset: at 120
  // of 500, End passes 380 and Home passes -120.
  const std::int32_t scroll = state.settings.credits_scroll;
  if (is_cancel_key(key)) {
    // Cancel is routed as an activation of row 0, while F1 closes the whole overlay.
    activate_settings_row(state.settings, host, 0, +1);
  } else if (key == vk::kF1) {
    close_settings_overlay(state, host);
  } else if (key == vk::kPrior || key == vk::kNext) {
    scroll_page(state, host, key == vk::kPrior ? -160 : 160);
  } else if (key == vk::kUp || key == vk::kDown) {
    scroll_page(state, host, key == vk::kUp ? -40 : 40);
  } else if (key == vk::kHome || key == vk::kEnd) {
    scroll_page(state, host, (key == vk::kHome ? 0 : state.credits_scroll_max) - scroll);
  } else {
    // Tab, the confirm keys and the display keys still work on the credits page because they fall
    // through to overlay_key_down.
    return false;
  }
  return true;
}

// Depends on the numeric order of SettingsRowKind: kinds 1 to 11 step, less the two named.
// Inserting or moving a kind changes which rows react to Left and Right.
bool steps_with_left_right(SettingsRowKind kind) {
  const auto number = static_cast<std::int32_t>(kind);
  return number >= 1 && number <= 11 && kind != SettingsRowKind::kRetryAudio &&
         kind != SettingsRowKind::kScreenshot;
}

// The nearest available start item above (-1) or below (+1) the focus; the focus stays at the
// ends.
void move_start_focus(PlayerWindowState& state, WindowInputHost& host, int direction) {
  // Signed 64-bit, so that stepping up from item 0 gives -1 and ends the loop instead of wrapping
  // round. With four items, focus 0 and item 1 unavailable, Down lands on item 2.
  const auto count = static_cast<std::int64_t>(host.start_item_count());
  for (std::int64_t item = std::int64_t{state.start_focus} + direction; item >= 0 && item < count;
       item += direction) {
    if (host.start_item_available(static_cast<std::uint32_t>(item))) {
      state.start_focus = static_cast<std::uint32_t>(item);
      return;
    }
  }
}

// The F keys that work the same with and without the overlay.
bool display_key(PlayerWindowState& state, WindowInputHost& host, std::uint32_t key) {
  SettingsState& settings = state.settings;
  // F11 is left to the two callers, because outside the overlay it shares its branch with Escape
  // in fullscreen, while inside the overlay Escape cancels.
  switch (key) {
    case vk::kF2:
      apply_display_option(settings, host, SettingsRowKind::kSmooth);
      return true;
    case vk::kF3:
      apply_display_option(settings, host, SettingsRowKind::kScanlines);
      return true;
    case vk::kF4:
      apply_display_option(settings, host, SettingsRowKind::kScale2x);
      return true;
    case vk::kF6:
      // Cycles through languages 0, 1, 2 and back to 0.
      set_language(settings, host, (settings.display.language + 1) % 3);
      return true;
    case vk::kF12:
      host.save_screenshot();
      return true;
    default:
      return false;
  }
}

// Two empty optionals compare equal, so the has_value test is what keeps a press on nothing and a
// release on nothing from counting as a click. Callers rely on it when they dereference the stored
// target after a true result.
bool same_target(const Press& press, const std::optional<std::uint32_t>& found) {
  return press.target.has_value() && press.target == found;
}

// The row rectangles belong to the last paint, so a pending one runs before the point is tested.
std::optional<std::uint32_t> hit_overlay(PlayerWindowState& state, WindowInputHost& host,
                                         ClientPoint point) {
  host.update_window();
  return first_rect_holding(state.settings_row_rects, point);
}

// Unavailable items are passed over, so the pointer can neither focus nor press them.
std::optional<std::uint32_t> hit_start_item(PlayerWindowState& state, WindowInputHost& host,
                                            ClientPoint point) {
  host.update_window();
  return first_available_rect_holding(state.start_item_rects, point, [&](std::uint32_t item) {
    return host.start_item_available(item);
  });
}

// Cards are located from the stage rectangle alone, so no paint is needed first.
std::optional<std::uint32_t> hit_actor_card(const PlayerWindowState& state,
                                            const WindowLayout& layout, ClientPoint point) {
  if (!state.actor_panel_present || !state.actor_selection_active) return std::nullopt;
  return actor_card_at(layout.stage, point);
}

// The grid test comes first so that cells left from an earlier paint cannot match once the name
// grid is gone.
std::optional<std::uint32_t> hit_name_cell(PlayerWindowState& state, WindowInputHost& host,
                                           GameInputView& game, ClientPoint point) {
  if (!game.name_grid_valid()) return std::nullopt;
  host.update_window();
  return first_value_holding(state.name_cells, point);
}

std::optional<std::uint32_t> hit_screen_cell(PlayerWindowState& state, WindowInputHost& host,
                                             GameInputView& game, ClientPoint point) {
  // The system menu's pages 1 to 4 and the game's card screens draw cells.
  if (!game.system_menu_present()) return std::nullopt;
  const std::uint32_t screen = game.system_menu_screen();
  const bool menu_page = screen >= 1 && screen <= 4;
  // Screens 12 and 14 yield cells only after card_confirm is set; until then the PC slots are
  // offered there.
  if (!menu_page && !is_game_card_screen(screen, state.card_confirm)) return std::nullopt;
  host.update_window();
  return first_value_holding(state.screen_cells, point);
}

// A point outside the stage has no place in the game frame, so it is refused before the
// conversion.
std::optional<std::uint32_t> hit_panel(GameInputView& game, const WindowLayout& layout,
                                       ClientPoint point) {
  if (!layout.stage.contains(point)) return std::nullopt;
  return game.panel_sprite_at(game_point_rounded(layout.stage, point));
}

// Clears the press and the capture; true when the release finds what the press found.
bool released_on(Press& press, WindowInputHost& host,
                 const std::optional<std::uint32_t>& found_at_release) {
  // Releasing the capture can bring on capture_lost, which empties the presses, so the target is
  // moved out first. Callers that need the target afterwards copy it before calling.
  const Press taken = std::exchange(press, {});
  host.release_pointer();
  return same_target(taken, found_at_release);
}

// A press that hits nothing overwrites an older target with an empty one and takes no capture.
void press_and_capture(Press& press, WindowInputHost& host, std::optional<std::uint32_t> found) {
  press.target = found;
  if (found) host.capture_pointer();
}

// Values from here up stand for on-screen keys, not the game's own cells, so one rectangle list
// can carry both.
constexpr std::uint32_t kNameKeyValue = 0x10000;  // and the three after it
constexpr std::uint32_t kScreenConfirmValue = 0x10000;
// Button n carries 0x20000 + n: 0x20003 is button 3.
constexpr std::uint32_t kScreenButtonValue = 0x20000;

}  // namespace

// The handler is recognised by the first entry of its table, not by its own address, so another
// object with the same entry matches too.
bool choice_handler_is_current(GuestRam& ram) {
  const std::uint32_t object = ram.load32(ram.manager_address() + ManagerRecord::kModeObject);
  const std::uint32_t table = ram.load32(object);
  return ram.load32(table) == kChoiceHandlerEntry;
}

// Clearing key_down while a key is physically held makes its next auto-repeat look like a new
// press. A caller that must prevent this marks the key in key_consumed first, as consume_held_keys
// does.
void reset_input(PlayerWindowState& state) {
  state.title_pad_bits = 0;
  state.key_down.fill(0);
  state.view_scene = false;
  state.pad_bits = 0;
  // Only the pending flag falls; the last value stays in each event.
  for (PointerEvent* event :
       {&state.choice_option, &state.menu_item, &state.name_cell, &state.actor_focus})
    event->pending = false;
  state.choice_click = state.menu_click = state.name_click = state.actor_click = false;
  state.stage_pressed = false;
  for (Press* press : {&state.choice_press, &state.menu_action_press, &state.screen_cell_press,
                       &state.name_press, &state.actor_press, &state.panel_press})
    *press = {};
  state.panel_request.active = false;
  state.nav_request.active = false;
}

void open_settings_overlay(PlayerWindowState& state, WindowInputHost& host) {
  if (state.overlay_open) {
    close_settings_overlay(state, host);
    return;
  }
  // Saved before consume_held_keys, whose reset_input clears view_scene.
  state.saved_view_scene = state.view_scene;
  consume_held_keys(state, host);
  // The R2 hold is remembered, not dropped with the held keys: the game is paused meanwhile.
  state.view_scene = state.saved_view_scene;
  // window_pump_state reports the game as stopped while this is set.
  state.game_paused = true;
  state.overlay_open = true;
  state.settings.credits_open = false;
  state.settings.overlay_focus = 0;
  host.frame_clock().restart_period();
  host.invalidate();
}

void close_settings_overlay(PlayerWindowState& state, WindowInputHost& host) {
  // The key that closes the overlay stays inert until released, so holding Escape does not go on
  // to send Cross to the game.
  consume_held_keys(state, host);
  state.game_paused = false;
  state.overlay_open = false;
  state.settings.credits_open = false;
  // Has to follow consume_held_keys, which would clear the restored value again.
  state.view_scene = state.saved_view_scene;
  // The next frame falls due a full period from here, whatever time the overlay was open.
  host.frame_clock().restart_period();
  host.invalidate();
}

void overlay_key_down(PlayerWindowState& state, WindowInputHost& host, std::uint32_t key) {
  SettingsState& settings = state.settings;
  // The credits page gets first claim on the key. With that page closed, cancel and F1 close the
  // overlay instead.
  if (settings.credits_open && credits_key(state, host, key)) return;
  if (!settings.credits_open && (is_cancel_key(key) || key == vk::kF1)) {
    close_settings_overlay(state, host);
    return;
  }
  // Built afresh for each key, since the list depends on the display options, the credits page and
  // the audio failure, all of which can change between keys.
  const std::vector<SettingsRow> rows =
      settings_rows(settings.display, settings.credits_open, host.game_audio_failed());
  const auto n = static_cast<std::int32_t>(rows.size());
  const std::int32_t focus = settings.overlay_focus;
  if (key == vk::kTab) {
    // Adding n before the remainder avoids a negative result: with 5 rows, stepping back from row
    // 0 gives (0 - 1 + 5) % 5 = 4. The list must not be empty, because n is the divisor.
    settings.overlay_focus = (focus + (host.shift_down() ? -1 : 1) + n) % n;
  } else if (key == vk::kUp || key == vk::kDown) {
    settings.overlay_focus = (focus + (key == vk::kUp ? -1 : 1) + n) % n;
  } else if (is_confirm_key(key)) {
    activate_settings_row(settings, host, static_cast<std::uint32_t>(focus), +1);
  } else if (key == vk::kLeft || key == vk::kRight) {
    // The range test guards the index into rows, as the focus may have been set while the list had
    // another length.
    if (focus >= 0 && focus < n && steps_with_left_right(rows[focus].kind))
      activate_settings_row(settings, host, static_cast<std::uint32_t>(focus),
                            key == vk::kLeft ? -1 : +1);
  } else if (key == vk::kF11) {
    apply_display_option(settings, host, SettingsRowKind::kFullscreen);
  } else if (!display_key(state, host, key)) {
    // A key nobody took changes nothing, so it skips the repaint below.
    return;
  }
  host.invalidate();
}

void start_screen_key(PlayerWindowState& state, WindowInputHost& host, std::uint32_t key) {
  if (state.start_screen == kNewGameTitlePicker || state.start_screen == kContinueTitlePicker) {
    // The title pickers are run by the game's own code, so keys are gathered as pad bits for it;
    // Escape is forced to Cross.
    const std::uint16_t bits = key == vk::kEscape ? pad::kCross : key_to_pad_button(key);
    if (bits == 0) return;
    // One message is posted for a batch: a second key arriving before it runs just adds its bits.
    // run_title_input clears the bits, after which the next key posts again.
    if (state.title_pad_bits == 0) host.post_title_input();
    state.title_pad_bits |= bits;
    return;
  }
  if (is_cancel_key(key) || key == vk::kPrior) {
    if (state.start_screen == kStoryChooser) {
      host.post_close();
    } else {
      // Cancel leads from a page to its picker, 4 to 3 and 5 to 2; on the story chooser it closes
      // the window.
      state.start_screen =
          state.start_screen == kContinuePage ? kContinueTitlePicker : kNewGameTitlePicker;
      state.start_focus = state.start_work;
    }
  } else if (is_confirm_key(key) || key == vk::kHome) {
    host.choose_start_item();
  } else if (key == vk::kUp || key == vk::kDown) {
    move_start_focus(state, host, key == vk::kUp ? -1 : 1);
  } else {
    return;
  }
  host.invalidate();
}

void run_title_input(PlayerWindowState& state, WindowInputHost& host, GameInputView& game) {
  if (state.overlay_open) return;
  const std::uint16_t bits = state.title_pad_bits;
  // Taken and cleared before the screen test, so bits meant for one picker cannot leak into a
  // later one. A repeated call finds 0 and does nothing, which lets the key release and the posted
  // message both call this.
  state.title_pad_bits = 0;
  const bool picker =
      state.start_screen == kNewGameTitlePicker || state.start_screen == kContinueTitlePicker;
  if (bits == 0 || !picker) return;
  std::uint32_t focus = state.start_focus;
  const int result = game.title_input(bits, focus);
  // Written back before the result is acted on, because choose_start_item works on the focused
  // item.
  state.start_focus = focus;
  if (result == 2) {
    // Reads start_screen before the next line overwrites it: backing out of the continue picker
    // focuses item 1, out of the new-game picker item 0.
    state.start_focus = state.start_screen == kContinueTitlePicker ? 1 : 0;
    state.start_screen = kStoryChooser;
  } else if (result == 1) {
    host.choose_start_item();
  }
  host.invalidate();
}

void retry_after_error(PlayerWindowState& state, WindowInputHost& host) {
  // Without a kept input there is no frame to repeat, and the failure stays shown.
  if (!state.kept_input_held) return;
  reset_input(state);
  // A shown error counts as a stop in window_pump_state, so emptying the text is what lets frames
  // run again.
  state.error_text.clear();
  // The caption named the failure; the frame runs again without it.
  host.update_title();
  host.frame_clock().fall_due_now();
}

void drop_card_writes_after_error(PlayerWindowState& state, WindowInputHost& host) {
  if (!state.kept_input_held || !state.kept_card_refusal) return;
  // Set before the retry makes the frame due, so that the repeated frame finds it.
  state.drop_card_writes = true;
  retry_after_error(state, host);
}

// The old pause flag is read in the initialiser list, before the body sets it, so a game that was
// already paused stays paused afterwards. The state and the host must outlive the guard.
ModalInputGuard::ModalInputGuard(PlayerWindowState& state, WindowInputHost& host)
    : state_(state), host_(host), saved_game_paused_(state.game_paused) {
  state_.game_paused = true;
}

ModalInputGuard::~ModalInputGuard() {
  state_.game_paused = saved_game_paused_;
  // Key releases may have gone to the modal window; a key_down left at 1 would make key_pressed
  // ignore that key's next press.
  reset_input(state_);
  host_.frame_clock().restart_period();
}

PumpState window_pump_state(const PlayerWindowState& state, bool verifying, bool minimised,
                            bool window_sounds) {
  const bool stopped =
      state.start_screen != kNoStartScreen || state.game_paused || !state.error_text.empty();
  // PumpState is filled by position, so the order of the values matters.
  return {verifying, minimised, stopped, window_sounds};
}

void key_pressed(PlayerWindowState& state, WindowInputHost& host, GameInputView& game,
                 std::uint32_t key) {
  // The range test must come first because both arrays have 256 entries. A held key counts once,
  // and one consumed by an overlay switch is ignored until key_released clears it.
  if (key > 255 || state.key_down[key] || state.key_consumed[key]) return;
  state.key_down[key] = 1;
  if (state.overlay_open) {
    overlay_key_down(state, host, key);
    return;
  }
  // In fullscreen Escape leaves fullscreen before it can mean anything else, so start screens and
  // the game receive it in windowed mode only. Inside the overlay it has already been handled
  // above.
  if (key == vk::kF11 || (key == vk::kEscape && state.settings.display.fullscreen)) {
    apply_display_option(state.settings, host, SettingsRowKind::kFullscreen);
    return;
  }
  if (key == vk::kF1) {
    open_settings_overlay(state, host);
    return;
  }
  if (display_key(state, host, key)) return;
  // A start screen swallows the remaining keys, so everything below deals with a game in progress.
  if (state.start_screen != kNoStartScreen) {
    start_screen_key(state, host, key);
    return;
  }
  // F5 and Return also save to a PC slot further down; while a failed frame is kept, the retry
  // comes first.
  if (state.kept_input_held && (key == vk::kF5 || key == vk::kReturn)) {
    retry_after_error(state, host);
    return;
  }
  if (state.kept_input_held && state.kept_card_refusal && key == vk::kF8) {
    drop_card_writes_after_error(state, host);
    return;
  }
  if (key == vk::kTab && pc_slots_offered(state, game)) {
    // From here pc_slots_offered is false: Up, Down and confirm go to the game as pad bits, and
    // the screen's cells answer to clicks.
    state.card_confirm = true;
    reset_input(state);
    host.invalidate();
    return;
  }
  if (key == vk::kF9 && !game.system_menu_present()) {
    host.open_continue_menu();
    return;
  }
  if (pc_slots_offered(state, game)) {
    if (key == vk::kUp || key == vk::kDown) {
      // Adding 9 stands for subtracting 1 from the unsigned cursor: Up from slot 0 gives 9, and
      // Down from slot 9 gives 0.
      state.pc_slot_cursor = (state.pc_slot_cursor + (key == vk::kUp ? 9 : 1)) % 10;
      host.invalidate();
      return;
    }
    if (is_confirm_key(key) || key == vk::kF5) {
      host.save_to_slot(state.pc_slot_cursor);
      return;
    }
  }
  if (key == vk::kEscape && game.system_menu_present()) {
    state.pad_bits |= pad::kCross;
    return;
  }
  // Bits are added, not assigned, so two keys pressed between frames both reach the next one. A
  // key without a pad button adds 0.
  state.pad_bits |= key_to_pad_button(key);
}

void key_released(PlayerWindowState& state, WindowInputHost& host, GameInputView& game,
                  std::uint32_t key) {
  // Releasing a key also lifts its consumed mark, so its next press counts again.
  if (key < 256) {
    state.key_down[key] = 0;
    state.key_consumed[key] = 0;
  }
  // Applies waiting picker bits at once instead of leaving them to the posted message.
  if (!state.overlay_open) run_title_input(state, host, game);
}

std::optional<std::uint32_t> hit_test_choice(PlayerWindowState& state, WindowInputHost& host,
                                             GameInputView& game, const WindowLayout& layout,
                                             ClientPoint point) {
  if (!layout.stage.contains(point)) return std::nullopt;
  // Language 0 shows the game's own text, so the game is asked; the other languages are tested
  // against the painted translations.
  if (state.settings.display.language == 0)
    return game.game_choice_at(game_point_truncated(layout.stage, point));
  // Rectangles left from an earlier choice must not match when the game is no longer asking one.
  if (!game.choice_handler_current()) return std::nullopt;
  host.update_window();
  return first_value_holding(state.choice_rects, point);
}

bool is_card_confirm_screen(std::uint32_t screen) {
  return screen == kAutosaveSetupScreen || screen == kSaveAndQuitScreen;
}

bool is_game_card_screen(std::uint32_t screen, bool card_confirm) {
  if (screen == kMemoryCardScreen || screen == kChapterSaveScreen) return true;
  return card_confirm && is_card_confirm_screen(screen);
}

bool game_card_screen_shown(const PlayerWindowState& state, GameInputView& game) {
  return game.system_menu_present() &&
         is_game_card_screen(game.system_menu_screen(), state.card_confirm);
}

void scroll_page(PlayerWindowState& state, WindowInputHost& host, std::int32_t delta) {
  // The inner max keeps the upper limit from falling below 0, which std::clamp does not allow.
  state.settings.credits_scroll =
      std::clamp(state.settings.credits_scroll + delta, 0, std::max(0, state.credits_scroll_max));
  host.invalidate();
}

void wheel_turned(PlayerWindowState& state, WindowInputHost& host, std::int32_t delta) {
  if (!state.overlay_open || !state.settings.credits_open) return;
  // The division comes first, so part of a notch is dropped: a delta of 60 scrolls nothing, 120
  // scrolls up 48 and -240 scrolls down 96.
  scroll_page(state, host, -(delta / 120) * 48);
}

void focus_lost(PlayerWindowState& state) {
  reset_input(state);
  // Releases go elsewhere once the focus is lost, so a consumed mark kept here could leave its key
  // dead after the return.
  state.key_consumed.fill(0);
  state.overlay_press = {};
}

// Covers the overlay and start-screen presses too, which reset_input keeps. A release that still
// arrives then finds no target and does nothing.
void capture_lost(PlayerWindowState& state) {
  for (Press* press : {&state.overlay_press, &state.choice_press, &state.menu_action_press,
                       &state.screen_cell_press, &state.name_press, &state.start_press,
                       &state.actor_press, &state.panel_press})
    *press = {};
  state.stage_pressed = false;
}

void pointer_moved(PlayerWindowState& state, WindowInputHost& host, GameInputView& game,
                   const WindowLayout& layout, ClientPoint point) {
  if (state.overlay_open) {
    // Moving off the rows keeps the last focus.
    if (const auto row = hit_overlay(state, host, point)) {
      state.settings.overlay_focus = static_cast<std::int32_t>(*row);
      host.invalidate();
    }
    return;
  }
  if (state.start_screen != kNoStartScreen) {
    if (const auto item = hit_start_item(state, host, point)) {
      state.start_focus = *item;
      host.invalidate();
    }
    return;
  }
  // An active actor selection takes the movement even between cards, so nothing beneath is
  // highlighted.
  if (state.actor_selection_active) {
    if (const auto card = hit_actor_card(state, layout, point))
      state.actor_focus = {static_cast<std::int32_t>(*card), true};
    return;
  }
  if (const auto cell = hit_name_cell(state, host, game, point)) {
    // The on-screen keys of the name entry take no hover, as they have no cell number.
    if (*cell < kNameKeyValue) state.name_cell = {static_cast<std::int32_t>(*cell), true};
    return;
  }
  if (const auto cell = hit_screen_cell(state, host, game, point)) {
    // On a card screen hovering sets no menu item; the cursor is moved there by a click.
    if (!game_card_screen_shown(state, game))
      state.menu_item = {static_cast<std::int32_t>(*cell), true};
    return;
  }
  // There is no return here: an action under the pointer does not stop the choice test below.
  if (const auto action = host.menu_action_at(point)) {
    if (const auto value = host.menu_action_row_value(*action)) state.menu_item = {*value, true};
  }
  if (state.error_text.empty() && !game.system_menu_present()) {
    if (const auto choice = hit_test_choice(state, host, game, layout, point))
      state.choice_option = {static_cast<std::int32_t>(*choice), true};
  }
}

void left_pressed(PlayerWindowState& state, WindowInputHost& host, GameInputView& game,
                  const WindowLayout& layout, ClientPoint point) {
  const bool in_stage = layout.stage.contains(point);
  if (state.overlay_open) {
    press_and_capture(state.overlay_press, host, hit_overlay(state, host, point));
  } else if (state.start_screen != kNoStartScreen) {
    press_and_capture(state.start_press, host, hit_start_item(state, host, point));
  } else if (state.actor_selection_active && in_stage) {
    press_and_capture(state.actor_press, host, hit_actor_card(state, layout, point));
  } else if (game.panel_state_active() && in_stage) {
    // A press between the panel's sprites still ends here, with an empty target and no capture,
    // instead of falling through to a stage press.
    press_and_capture(state.panel_press, host, hit_panel(game, layout, point));
  } else if (const auto name = hit_name_cell(state, host, game, point)) {
    press_and_capture(state.name_press, host, name);
  } else if (game.name_grid_valid() && in_stage) {
    // The game's own name entry takes no stage press.
  } else if (const auto cell = hit_screen_cell(state, host, game, point)) {
    press_and_capture(state.screen_cell_press, host, cell);
  } else if (const auto action = host.menu_action_at(point)) {
    press_and_capture(state.menu_action_press, host, action);
  } else if (state.error_text.empty() && !game.system_menu_present() && in_stage) {
    // The flag is needed because the target may be empty: a press on bare stage is captured as
    // well and can end as Circle.
    state.stage_pressed = true;
    state.choice_press.target = hit_test_choice(state, host, game, layout, point);
    host.capture_pointer();
  }
}

void left_released(PlayerWindowState& state, WindowInputHost& host, GameInputView& game,
                   const WindowLayout& layout, ClientPoint point) {
  if (state.overlay_open) {
    // Copied first, since released_on empties the press.
    const std::optional<std::uint32_t> row = state.overlay_press.target;
    if (released_on(state.overlay_press, host, hit_overlay(state, host, point)))
      activate_settings_row(state.settings, host, *row, +1);
    return;
  }
  if (state.start_screen != kNoStartScreen) {
    const std::optional<std::uint32_t> item = state.start_press.target;
    if (released_on(state.start_press, host, hit_start_item(state, host, point))) {
      // The focus is set before Return is sent, because confirming acts on the focused item. On a
      // title picker Return merely queues pad bits, and run_title_input applies them at once.
      state.start_focus = *item;
      start_screen_key(state, host, vk::kReturn);
      run_title_input(state, host, game);
    }
    return;
  }
  // From here on the stored press decides the route, not what the game shows at release; the fresh
  // hit test then confirms or cancels it.
  if (const std::optional<std::uint32_t> card = state.actor_press.target) {
    if (released_on(state.actor_press, host, hit_actor_card(state, layout, point))) {
      state.actor_focus = {static_cast<std::int32_t>(*card), true};
      state.actor_click = true;
    }
    return;
  }
  if (const std::optional<std::uint32_t> sprite = state.panel_press.target) {
    if (released_on(state.panel_press, host, hit_panel(game, layout, point)))
      state.panel_request = {static_cast<std::int32_t>(*sprite), true, game.panel_routine()};
    return;
  }
  if (const std::optional<std::uint32_t> value = state.name_press.target) {
    if (released_on(state.name_press, host, hit_name_cell(state, host, game, point))) {
      constexpr std::uint16_t kNameKeys[] = {pad::kL1, pad::kR1, pad::kCross, pad::kTriangle};
      if (*value < kNameKeyValue) {
        state.name_cell = {static_cast<std::int32_t>(*value), true};
        state.name_click = true;
      } else if (*value - kNameKeyValue < std::size(kNameKeys)) {
        // The key's offset is the table index: 0x10002 gives index 2, Cross. Offsets past the
        // table are ignored.
        state.pad_bits |= kNameKeys[*value - kNameKeyValue];
      }
    }
    return;
  }
  if (const std::optional<std::uint32_t> value = state.screen_cell_press.target) {
    if (released_on(state.screen_cell_press, host, hit_screen_cell(state, host, game, point))) {
      if (game_card_screen_shown(state, game) && *value >= kScreenButtonValue) {
        // The step word is stored at the click so that the request stays tied to the step it was
        // made on; value 0x20003 becomes target 3.
        state.nav_request = {game.card_screen_step(),
                             static_cast<std::int32_t>(*value - kScreenButtonValue), false, true};
      } else if (*value == kScreenConfirmValue) {
        state.pad_bits |= pad::kCircle;
      } else {
        state.menu_item = {static_cast<std::int32_t>(*value), true};
        state.menu_click = true;
      }
    }
    return;
  }
  if (const std::optional<std::uint32_t> action = state.menu_action_press.target) {
    if (released_on(state.menu_action_press, host, host.menu_action_at(point)))
      host.run_menu_action(*action);
    return;
  }
  const std::optional<std::uint32_t> found = hit_test_choice(state, host, game, layout, point);
  // Here two empty optionals are meant to match, unlike in same_target, so a press and release on
  // bare stage count as a click. This is worked out before the press is cleared below.
  const bool clicked = state.stage_pressed && layout.stage.contains(point) &&
                       found == state.choice_press.target && state.error_text.empty();
  state.stage_pressed = false;
  state.choice_press = {};
  host.release_pointer();
  if (!clicked) return;
  if (found) {
    state.choice_option = {static_cast<std::int32_t>(*found), true};
    state.choice_click = true;
  } else if (!game.choice_handler_current()) {
    state.pad_bits |= pad::kCircle;
  }
}

}  // namespace hq7
