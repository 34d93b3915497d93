/*
 * Runs one frame: held keys, queued pad bits and clicks are folded into one input, the session
 * advances with it, and the outcome lands in the window state. Clicks on the card screen or a
 * panel become pad presses spread over several frames, steered by what guest RAM shows, and real
 * buttons cancel them. A failed advance leaves an error text that stops later ticks until it is
 * cleared; an input kept from it replaces the next one built. The presentation is committed even
 * after a failed advance, but not when the tick leaves for the story chooser.
 */
#include "shell/frame_tick.h"

#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "guest/frame_runner.h"
#include "guest/guest_ram.h"
#include "guest/memory_map.h"
#include "persist/card_write_error.h"
#include "persist/memory_card_volume.h"
#include "persist/save_module_words.h"
#include "shell/frame_trace.h"
#include "shell/pad_keys.h"
#include "text/system_menu_state.h"

namespace hq7 {
namespace {

constexpr std::int32_t kCancelTarget = 0x401;

bool menu_running(GuestRam& ram) { return ram.load32(SystemMenuWords::kMenuOpen) != 0; }
std::uint32_t menu_screen(GuestRam& ram) { return ram.load32(SystemMenuWords::kScreen); }

bool on_card_confirm_screen(GuestRam& ram) {
  return menu_running(ram) && is_card_confirm_screen(menu_screen(ram));
}

bool save_request_pending(GuestRam& ram) {
  return ram.load32(AutoSaveWords::kState) != 0 && ram.load32(SessionSaveWords::kRequestCode) == 1;
}

// The pad presses that walk the game's card screen to the clicked button, one move a frame with a
// frame between for the game to follow.
std::uint16_t navigation_buttons(NavRequest& request, bool card_confirm, GuestRam& ram) {
  // The request belongs to one screen and one step of it. Once the game has moved on, a press
  // would land on something else, so the request is dropped.
  if (!menu_running(ram) || !is_game_card_screen(menu_screen(ram), card_confirm) ||
      ram.load32(CardScreenWords::kStep) != request.context) {
    request.active = false;
    return 0;
  }
  if (request.wait) {
    request.wait = false;
    return 0;
  }
  // Target codes: 0 or 1 is an answer, 256 or 257 a port, 512 to 514 a slot row, 768 or 769 a
  // single press up or down. kCancelTarget presses cross at once.
  const std::int32_t target = request.target;
  std::uint16_t move = 0;
  if (target == 768 || target == 769) {
    // The request stays active here and goes on when the single-slot word clears.
    if (ram.load32(CardScreenWords::kSingleSlot) != 0) return 0;
    request.active = false;
    return target == 768 ? pad::kUp : pad::kDown;
  }
  if (target == 0 || target == 1) {
    if (ram.load32(CardScreenWords::kAnswer) != static_cast<std::uint32_t>(target)) move = pad::kUp;
  } else if (target == 256 || target == 257) {
    if (ram.load32(CardScreenWords::kPort) != static_cast<std::uint32_t>(target - 256))
      move = target == 256 ? pad::kLeft : pad::kRight;
  } else if (target >= 512 && target <= 514) {
    if (ram.load32(CardScreenWords::kSingleSlot) != 0) return 0;
    const auto wanted = static_cast<std::uint32_t>(target - 512);
    const std::uint32_t slot = ram.load32(CardScreenWords::kSlotButton);
    // From row 0 to target 514: down, an empty frame, down, an empty frame, then circle once the
    // row reads 2.
    if (slot < wanted) move = pad::kDown;
    if (slot > wanted) move = pad::kUp;
  }
  if (move != 0) {
    request.wait = true;
    return move;
  }
  request.active = false;
  return target == kCancelTarget ? pad::kCross : pad::kCircle;
}

// Presses square until the cursor reaches the target cell, then circle once. Nothing is sent while
// the panel's held-pad word is not zero, so a new press waits for the last to be released. A
// missing cursor or a changed routine ends the request.
std::uint16_t panel_buttons(PanelRequest& request, FrameSession& session) {
  GuestRam& ram = session.memory();
  const std::int32_t cursor = session.panel_cursor_cell();
  if (cursor < 0 || ram.load32(FrameRunnerWords::kPanelStateWord) != request.expected_routine) {
    request.active = false;
    return 0;
  }
  if (ram.load16(FrameRunnerWords::kPanelPadHeld) != 0) return 0;
  if (cursor != request.target) return pad::kSquare;
  request.active = false;
  return pad::kCircle;
}

// The event's index for this frame, or -1; it reaches one frame only.
std::int32_t take(PointerEvent& event) {
  if (!event.pending) return -1;
  event.pending = false;
  return event.value;
}

bool take(bool& click) { return std::exchange(click, false); }

}  // namespace

ChoiceInput build_frame_input(PlayerWindowState& state, FrameSession& session) {
  GuestRam& ram = session.memory();
  // Must come first: the flag goes into the input and also decides which card screens a navigation
  // request accepts.
  if (state.card_confirm && !on_card_confirm_screen(ram)) state.card_confirm = false;

  ChoiceInput input;
  input.card_confirm = state.card_confirm;
  // The queued bits serve one frame, while a key adds its button in every frame that finds its
  // entry at 1.
  std::uint16_t buttons = std::exchange(state.pad_bits, 0);
  if (state.view_scene) buttons |= pad::kR2;
  for (std::uint32_t key = 0; key < state.key_down.size(); ++key) {
    if (state.key_down[key] == 1) buttons |= key_to_pad_button(key);
  }
  if (buttons != 0) {
    state.nav_request.active = false;
  } else if (state.nav_request.active) {
    buttons = navigation_buttons(state.nav_request, state.card_confirm, ram);
  }
  // By now buttons may hold a navigation press, which cancels a panel request just as a real
  // button does.
  if (state.panel_request.active) {
    if (buttons != 0) {
      state.panel_request.active = false;
    } else {
      buttons = panel_buttons(state.panel_request, session);
    }
  }
  input.buttons = buttons;
  input.choice_index = take(state.choice_option);
  input.choice_click = take(state.choice_click);
  input.menu_index = take(state.menu_item);
  input.menu_click = take(state.menu_click);
  input.grid_index = take(state.name_cell);
  input.grid_click = take(state.name_click);
  input.actor_index = take(state.actor_focus);
  input.actor_click = take(state.actor_click);
  // A kept input replaces this one whole. The presses and clicks gathered above are already
  // consumed and do not reach a later frame.
  if (state.kept_input_held) {
    input = state.kept_input;
    state.kept_input_held = false;
  }
  return input;
}

void frame_tick(PlayerWindowState& state, FrameSession& session, FrameTickHost& host) {
  // Returns before any input is consumed, so clicks and a kept input wait until the error is
  // cleared.
  if (!state.error_text.empty()) return;
  host.trace_mark(kTraceTickBegin);
  const ChoiceInput input = build_frame_input(state, session);
  GuestRam& ram = session.memory();
  const auto keep = [&] {
    state.kept_input = input;
    state.kept_input_held = true;
    state.kept_card_refusal = false;
    state.kept_card_unreadable = false;
  };
  try {
    // The flag is cleared before the call, so it acts once even if the call raises; inside the
    // try, a failure there becomes the error text too.
    if (std::exchange(state.drop_card_writes, false)) session.drop_card_writes();
    const FrameAdvance frame = session.advance(input);
    if (menu_running(ram) && menu_screen(ram) == kChapterSaveScreen &&
        ram.load32(SaveModuleWords::kWriteResult) == 1)
      state.continue_available = true;
    state.frame_flag_copy = frame.closing_flag;
    state.tick_count += 1;
    state.step_total += frame.inner_steps;
    if (input.card_confirm && ram.load32(kTitleReturnRequestWord) != 0) {
      state.card_confirm = false;
      // This way out skips the commit and the repaint below.
      host.enter_story_chooser();
      return;
    }
  } catch (const CardWriteError& error) {
    // keep() clears both card flags, so it has to run before they are set from the error.
    keep();
    state.kept_card_refusal = error.code().category() == card_refusal_category();
    state.kept_card_unreadable = error.code() == CardRefusal::kUnreadable;
    state.error_text = error.what();
    reset_input(state);
  } catch (const std::system_error& error) {
    // Other system errors keep the input only while a save request is pending.
    if (save_request_pending(ram)) keep();
    state.error_text = error.what();
    reset_input(state);
  } catch (const std::exception& error) {
    state.error_text = error.what();
    reset_input(state);
  }
  host.trace_mark(kTraceAdvanced);
  try {
    host.presentation_commit();
  } catch (const std::exception& error) {
    host.drop_text_sprite_layer();
    // Replaces the text a failed advance may have left; an input kept by that failure stays held.
    state.error_text = std::string("Presentation: ") + error.what();
  }
  host.trace_mark(kTracePrepared);
  if (!state.error_text.empty()) host.update_title();
  host.invalidate();
}

}  // namespace hq7
