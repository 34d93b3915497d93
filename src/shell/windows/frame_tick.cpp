/*
 * Runs one game frame for the window: the collected player input becomes a ChoiceInput, the
 * session advances on it, and the result or the failure is shown. Clicks on the card screens and
 * the panel are held as requests, which are turned into pad presses over several frames by
 * comparing the game's memory or the panel cursor with the target. PlayerInputState carries
 * everything between ticks, including the input kept for running a failed frame again. A text in
 * its error_text stops further ticks until it is cleared.
 */
#include "shell/windows/frame_tick.h"

#include <exception>
#include <system_error>

#include "persist/card_write_error.h"
#include "shell/frame_trace.h"
#include "shell/pad_keys.h"

namespace hq7 {
namespace {

using namespace frame_words;

bool card_screen_of_confirm(std::uint32_t screen) {
  return screen == kAutosaveCardScreen || screen == kSaveAndQuitScreen;
}

// The pad bits of a card-screen walk this frame, or 0.
std::uint16_t navigation_buttons(PlayerInputState& state, GuestRam& memory) {
  // The request lives only while the menu runs, a fitting screen is up and the card step is still
  // the one it was made for. Anything else drops it, so that a late press cannot land on another
  // screen.
  NavigationRequest& request = state.nav_request;
  if (!request.active) return 0;
  const std::uint32_t screen = memory.load32(kSystemMenuScreen);
  const bool screen_ok = screen == kMemoryCardScreen || screen == kChapterSaveScreen ||
                         (state.card_confirm && card_screen_of_confirm(screen));
  if (memory.load32(kSystemMenuRunning) == 0 || !screen_ok ||
      memory.load32(kCardScreenStep) != request.context) {
    request.active = false;
    return 0;
  }
  // The frame after a move sends no button, which separates two presses and gives the game a frame
  // to update the value compared next.
  if (request.wait) {
    request.wait = false;
    return 0;
  }
  const std::int32_t target = request.target;
  const auto move = [&request](std::uint16_t bits) {
    request.wait = true;
    return bits;
  };
  // Ends the walk with the deciding press: Cross for a cancel, Circle for the rest.
  const auto finish = [&request, target]() -> std::uint16_t {
    request.active = false;
    return target == nav_target::kCancel ? pad::kCross : pad::kCircle;
  };
  if (target == nav_target::kPreviousPage || target == nav_target::kNextPage) {
    // Paging does not apply while a single slot is shown; the request stays active and sends
    // nothing.
    if (memory.load32(kSingleSlotShown) != 0) return 0;
    request.active = false;
    return target == nav_target::kPreviousPage ? pad::kUp : pad::kDown;
  }
  if (target == nav_target::kNo || target == nav_target::kYes) {
    // The target's own number is what the answer word must hold; Up is pressed until it does.
    if (memory.load32(kCardAnswer) != static_cast<std::uint32_t>(target)) return move(pad::kUp);
    return finish();
  }
  if (target == nav_target::kPort0 || target == nav_target::kPort1) {
    if (memory.load32(kCardPort) != static_cast<std::uint32_t>(target - nav_target::kPort0))
      return move(target == nav_target::kPort0 ? pad::kLeft : pad::kRight);
    return finish();
  }
  if (target >= nav_target::kSlot0 && target <= nav_target::kSlot2) {
    if (memory.load32(kSingleSlotShown) != 0) return 0;
    // From slot 0 to slot 2 the walk sends Down, nothing, Down, nothing, Circle, if each press
    // moves the game one slot.
    const auto wanted = static_cast<std::uint32_t>(target - nav_target::kSlot0);
    const std::uint32_t slot = memory.load32(kSaveSlotButton);
    if (slot < wanted) return move(pad::kDown);
    if (slot > wanted) return move(pad::kUp);
    return finish();
  }
  return finish();
}

std::uint16_t panel_buttons(PlayerInputState& state, GuestRam& memory, FrameTickWindow& window,
                            std::uint16_t buttons) {
  PanelRequest& request = state.panel_request;
  if (!request.active) return 0;
  // Any other button this frame reads as no cursor, which drops the request: the player's own
  // press wins.
  const std::int32_t cursor = buttons != 0 ? -1 : window.panel_cursor_cell();
  if (cursor < 0 || memory.load32(kPanelState) != request.expected_routine) {
    request.active = false;
    return 0;
  }
  // While the panel is busy the request waits, since the cursor may not have settled on its cell.
  if (memory.load16(kPanelBusy) != 0) return 0;
  if (cursor != request.target) return pad::kSquare;
  request.active = false;
  return pad::kCircle;
}

// Hands out a pointer event once; -1 stands for none.
std::int32_t take(PointerEvent& event) {
  const std::int32_t value = event.pending ? event.value : -1;
  event.pending = false;
  return value;
}

bool take(bool& flag) {
  const bool value = flag;
  flag = false;
  return value;
}

bool save_request_pending(GuestRam& memory) {
  return memory.load32(kSaveRequest) != 0 && memory.load32(kSaveRequestKind) == 1;
}

}  // namespace

ChoiceInput build_frame_input(PlayerInputState& state, GuestRam& memory, FrameTickWindow& window) {
  // Must come before navigation_buttons, which accepts the two confirm screens only while this
  // flag is set.
  if (state.card_confirm && !(card_screen_of_confirm(memory.load32(kSystemMenuScreen)) &&
                              memory.load32(kSystemMenuRunning) != 0))
    state.card_confirm = false;

  ChoiceInput input;
  input.card_confirm = state.card_confirm;
  // These bits last for one frame, whereas the held keys below are read again each time.
  std::uint16_t buttons = state.pad_bits;
  state.pad_bits = 0;
  if (state.view_scene) buttons |= pad::kR2;
  for (std::uint32_t key = 0; key < state.key_down.size(); ++key)
    if (state.key_down[key] == 1) buttons |= key_to_pad_button(key);

  // A press by the player cancels the walk instead of mixing with it.
  if (buttons != 0)
    state.nav_request.active = false;
  else
    buttons |= navigation_buttons(state, memory);
  // The buttons passed in include a walk's press, so that drops a panel request as well.
  buttons |= panel_buttons(state, memory, window, buttons);
  input.buttons = buttons;

  input.choice_index = take(state.choice_option);
  input.choice_click = take(state.choice_click);
  input.menu_index = take(state.menu_item);
  input.menu_click = take(state.menu_click);
  input.grid_index = take(state.name_cell);
  input.grid_click = take(state.name_click);
  input.actor_index = take(state.actor_focus);
  input.actor_click = take(state.actor_click);

  // Replaces the whole input only after the events above were taken, so the failed frame runs
  // again on exactly what it had, and clicks made since are not carried into a later frame.
  if (state.kept_input_held) {
    input = state.kept_input;
    state.kept_input_held = false;
  }
  return input;
}

void frame_tick(PlayerInputState& state, FrameSession& session, FrameTickWindow& window) {
  if (!state.error_text.empty()) return;
  window.trace_mark(kTraceTickBegin);
  GuestRam& memory = session.memory();
  const ChoiceInput input = build_frame_input(state, memory, window);

  // Stores the input as it was sent, because build_frame_input has already used up the events it
  // came from.
  const auto keep = [&state, &input] {
    state.kept_input = input;
    state.kept_input_held = true;
  };
  try {
    const GameFrame frame = session.advance(input);
    // Watches the chapter save screen after the frame has run, so the flag is set in the same tick
    // in which the game reports the save.
    if (memory.load32(kSystemMenuRunning) != 0 &&
        memory.load32(kSystemMenuScreen) == kChapterSaveScreen && memory.load32(kChapterSaved) == 1)
      state.continue_available = true;
    state.frame_flag_copy = frame.checkpoint_written;
    ++state.tick_count;
    state.step_total += static_cast<std::uint32_t>(frame.inner_steps);
    // Tests the input that was sent, not the current state. The return skips presenting, as the
    // window has moved on to the story chooser.
    if (input.card_confirm && memory.load32(kTitleReturnRequest) != 0) {
      state.card_confirm = false;
      window.enter_story_chooser();
      return;
    }
  } catch (const CardWriteError& error) {
    // The handlers run from the most specific to the most general type. A card write failure keeps
    // its input in every case.
    keep();
    state.error_text = error.what();
    state.reset();
  } catch (const std::system_error& error) {
    // Other system errors keep the input only if the game still has a save request of kind 1
    // waiting.
    if (save_request_pending(memory)) keep();
    state.error_text = error.what();
    state.reset();
  } catch (const std::exception& error) {
    // Any other failure does not keep its input, so the next frame that runs builds a new one.
    state.error_text = error.what();
    state.reset();
  }
  window.trace_mark(kTraceAdvanced);
  // Presenting goes ahead after a failed advance too. If it fails as well, its text replaces the
  // earlier one.
  try {
    window.present();
  } catch (const std::exception& error) {
    state.error_text = std::string("Presentation: ") + error.what();
  }
  window.trace_mark(kTracePrepared);
  // Comes after both steps, so the title is updated for a failure of either.
  if (!state.error_text.empty()) window.update_title();
  window.invalidate();
}

}  // namespace hq7
