#include "shell/window_input.h"

#include <algorithm>
#include <utility>

#include "guest/guest_ram.h"
#include "guest/manager_record.h"
#include "shell/frame_clock.h"
#include "shell/pad_keys.h"

namespace hq7 {
namespace {

bool is_cancel_key(std::uint32_t key) {
  return key == vk::kEscape || key == vk::letter('K') || key == vk::kBack;
}

bool is_confirm_key(std::uint32_t key) {
  return key == vk::kReturn || key == vk::kSpace || key == vk::letter('L');
}

// The PC save slots are offered on the game's own card screens until Tab hands them to it.
bool pc_slots_offered(const PlayerWindowState& state, GameInputView& game) {
  if (state.card_confirm || !game.system_menu_present()) return false;
  const std::uint32_t screen = game.system_menu_screen();
  return screen == kAutosaveSetupScreen || screen == kSaveAndQuitScreen;
}

// Keys held now stay inert until released; the pointer press is dropped.
void consume_held_keys(PlayerWindowState& state, WindowInputHost& host) {
  for (std::size_t key = 0; key < state.key_down.size(); ++key)
    state.key_consumed[key] = state.key_consumed[key] || state.key_down[key];
  reset_input(state);
  state.overlay_press = {};
  host.release_pointer();
}

void scroll_credits(PlayerWindowState& state, WindowInputHost& host, std::int32_t to) {
  state.settings.credits_scroll = std::clamp(to, 0, std::max(0, state.credits_scroll_max));
  host.invalidate();
}

// The credits page's own keys; false for the keys that go on to the list.
bool credits_key(PlayerWindowState& state, WindowInputHost& host, std::uint32_t key) {
  const std::int32_t scroll = state.settings.credits_scroll;
  if (is_cancel_key(key)) {
    activate_settings_row(state.settings, host, 0, +1);
  } else if (key == vk::kF1) {
    close_settings_overlay(state, host);
  } else if (key == vk::kPrior || key == vk::kNext) {
    scroll_credits(state, host, scroll + (key == vk::kPrior ? -160 : 160));
  } else if (key == vk::kUp || key == vk::kDown) {
    scroll_credits(state, host, scroll + (key == vk::kUp ? -40 : 40));
  } else if (key == vk::kHome || key == vk::kEnd) {
    scroll_credits(state, host, key == vk::kHome ? 0 : state.credits_scroll_max);
  } else {
    return false;
  }
  return true;
}

bool steps_with_left_right(SettingsRowKind kind) {
  const auto number = static_cast<std::int32_t>(kind);
  return number >= 1 && number <= 11 && kind != SettingsRowKind::kRetryAudio &&
         kind != SettingsRowKind::kScreenshot;
}

// The nearest available start item above (-1) or below (+1) the focus; the focus stays at the
// ends.
void move_start_focus(PlayerWindowState& state, WindowInputHost& host, int direction) {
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
      set_language(settings, host, (settings.display.language + 1) % 3);
      return true;
    case vk::kF12:
      host.save_screenshot();
      return true;
    default:
      return false;
  }
}

bool same_target(const Press& press, const std::optional<std::uint32_t>& found) {
  return press.target.has_value() && press.target == found;
}

}  // namespace

bool choice_handler_is_current(GuestRam& ram) {
  const std::uint32_t object = ram.load32(ram.manager_address() + ManagerRecord::kModeObject);
  const std::uint32_t table = ram.load32(object);
  return ram.load32(table) == kChoiceHandlerEntry;
}

void reset_input(PlayerWindowState& state) {
  state.title_pad_bits = 0;
  state.key_down.fill(0);
  state.view_scene = false;
  state.pad_bits = 0;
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
  state.saved_view_scene = state.view_scene;
  consume_held_keys(state, host);
  state.game_paused = true;
  state.overlay_open = true;
  state.settings.credits_open = false;
  state.settings.overlay_focus = 0;
  host.frame_clock().restart_period();
  host.invalidate();
}

void close_settings_overlay(PlayerWindowState& state, WindowInputHost& host) {
  consume_held_keys(state, host);
  state.game_paused = false;
  state.overlay_open = false;
  state.settings.credits_open = false;
  state.view_scene = state.saved_view_scene;
  host.frame_clock().restart_period();
  host.invalidate();
}

void overlay_key_down(PlayerWindowState& state, WindowInputHost& host, std::uint32_t key) {
  SettingsState& settings = state.settings;
  if (settings.credits_open && credits_key(state, host, key)) return;
  if (!settings.credits_open && (is_cancel_key(key) || key == vk::kF1)) {
    close_settings_overlay(state, host);
    return;
  }
  const std::vector<SettingsRow> rows =
      settings_rows(settings.display, settings.credits_open, host.game_audio_failed());
  const auto n = static_cast<std::int32_t>(rows.size());
  const std::int32_t focus = settings.overlay_focus;
  if (key == vk::kTab) {
    settings.overlay_focus = (focus + (host.shift_down() ? -1 : 1) + n) % n;
  } else if (key == vk::kUp || key == vk::kDown) {
    settings.overlay_focus = (focus + (key == vk::kUp ? -1 : 1) + n) % n;
  } else if (is_confirm_key(key)) {
    activate_settings_row(settings, host, static_cast<std::uint32_t>(focus), +1);
  } else if (key == vk::kLeft || key == vk::kRight) {
    if (focus >= 0 && focus < n && steps_with_left_right(rows[focus].kind))
      activate_settings_row(settings, host, static_cast<std::uint32_t>(focus),
                            key == vk::kLeft ? -1 : +1);
  } else if (key == vk::kF11) {
    apply_display_option(settings, host, SettingsRowKind::kFullscreen);
  } else if (!display_key(state, host, key)) {
    return;
  }
  host.invalidate();
}

void start_screen_key(PlayerWindowState& state, WindowInputHost& host, std::uint32_t key) {
  if (state.start_screen == kNewGameTitlePicker || state.start_screen == kContinueTitlePicker) {
    const std::uint16_t bits = key == vk::kEscape ? pad::kCross : key_to_pad_button(key);
    if (bits == 0) return;
    if (state.title_pad_bits == 0) host.post_title_input();
    state.title_pad_bits |= bits;
    return;
  }
  if (is_cancel_key(key) || key == vk::kPrior) {
    if (state.start_screen == kStoryChooser) {
      host.post_close();
    } else {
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
  state.title_pad_bits = 0;
  const bool picker =
      state.start_screen == kNewGameTitlePicker || state.start_screen == kContinueTitlePicker;
  if (bits == 0 || !picker) return;
  std::uint32_t focus = state.start_focus;
  const int result = game.title_input(bits, focus);
  state.start_focus = focus;
  if (result == 2) {
    state.start_focus = state.start_screen == kContinueTitlePicker ? 1 : 0;
    state.start_screen = kStoryChooser;
  } else if (result == 1) {
    host.choose_start_item();
  }
  host.invalidate();
}

void retry_after_error(PlayerWindowState& state, WindowInputHost& host) {
  if (!state.kept_input_held) return;
  reset_input(state);
  state.error_text.clear();
  host.frame_clock().fall_due_now();
}

void key_pressed(PlayerWindowState& state, WindowInputHost& host, GameInputView& game,
                 std::uint32_t key) {
  if (key > 255 || state.key_down[key] || state.key_consumed[key]) return;
  state.key_down[key] = 1;
  if (state.overlay_open) {
    overlay_key_down(state, host, key);
    return;
  }
  if (key == vk::kF11 || (key == vk::kEscape && state.settings.display.fullscreen)) {
    apply_display_option(state.settings, host, SettingsRowKind::kFullscreen);
    return;
  }
  if (key == vk::kF1) {
    open_settings_overlay(state, host);
    return;
  }
  if (display_key(state, host, key)) return;
  if (state.start_screen != kNoStartScreen) {
    start_screen_key(state, host, key);
    return;
  }
  if (state.kept_input_held && (key == vk::kF5 || key == vk::kReturn)) {
    retry_after_error(state, host);
    return;
  }
  if (key == vk::kTab && pc_slots_offered(state, game)) {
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
  state.pad_bits |= key_to_pad_button(key);
}

void key_released(PlayerWindowState& state, WindowInputHost& host, GameInputView& game,
                  std::uint32_t key) {
  if (key < 256) {
    state.key_down[key] = 0;
    state.key_consumed[key] = 0;
  }
  if (!state.overlay_open) run_title_input(state, host, game);
}

std::optional<std::uint32_t> hit_test_choice(PlayerWindowState& state, WindowInputHost& host,
                                             GameInputView& game, const WindowLayout& layout,
                                             ClientPoint point) {
  if (!layout.stage.contains(point)) return std::nullopt;
  if (state.settings.display.language == 0)
    return game.game_choice_at(game_point_truncated(layout.stage, point));
  if (!game.choice_handler_current()) return std::nullopt;
  host.update_window();
  return first_value_holding(state.choice_rects, point);
}

void left_pressed(PlayerWindowState& state, WindowInputHost& host, GameInputView& game,
                  const WindowLayout& layout, ClientPoint point) {
  Press* captured = nullptr;
  if (state.overlay_open) {
    host.update_window();
    state.overlay_press.target = first_rect_holding(state.settings_row_rects, point);
    captured = &state.overlay_press;
  } else if (state.start_screen != kNoStartScreen) {
    host.update_window();
    state.start_press.target = first_available_rect_holding(
        state.start_item_rects, point,
        [&](std::uint32_t item) { return host.start_item_available(item); });
    captured = &state.start_press;
  } else if (!state.error_text.empty()) {
    return;
  } else if (!game.system_menu_present() && layout.stage.contains(point)) {
    state.stage_pressed = true;
    state.choice_press.target = hit_test_choice(state, host, game, layout, point);
    host.capture_pointer();
    return;
  }
  if (captured && captured->target) host.capture_pointer();
}

void left_released(PlayerWindowState& state, WindowInputHost& host, GameInputView& game,
                   const WindowLayout& layout, ClientPoint point) {
  if (state.overlay_open) {
    const Press press = std::exchange(state.overlay_press, {});
    host.release_pointer();
    host.update_window();
    if (same_target(press, first_rect_holding(state.settings_row_rects, point)))
      activate_settings_row(state.settings, host, *press.target, +1);
    return;
  }
  if (state.start_screen != kNoStartScreen) {
    const Press press = std::exchange(state.start_press, {});
    host.release_pointer();
    host.update_window();
    const auto found = first_available_rect_holding(
        state.start_item_rects, point,
        [&](std::uint32_t item) { return host.start_item_available(item); });
    if (same_target(press, found)) {
      state.start_focus = *press.target;
      start_screen_key(state, host, vk::kReturn);
      run_title_input(state, host, game);
    }
    return;
  }
  const std::optional<std::uint32_t> found = hit_test_choice(state, host, game, layout, point);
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
