/*
 * Answers the window's input queries from the running session's guest memory at the moment of each
 * call, keeping no copy of what it read. Every method reaches the session through session(), which
 * calls the stored source, so a replaced session is picked up by the next query. Most methods only
 * read; title_input also steps the selection and passes on the sounds that step produced.
 */
#include "shell/session_input_view.h"

#include <stdexcept>
#include <utility>

#include "guest/frame_runner.h"
#include "guest/guest_ram.h"
#include "script/choice_presenter.h"
#include "text/name_grid_view.h"
#include "text/panel_files.h"
#include "text/panel_state.h"
#include "text/system_menu_state.h"

namespace hq7 {

// The lambda holds a reference, so the session must outlive this view, and a view built this way
// stays with that one session.
SessionInputView::SessionInputView(PlayerSession& session, TitleSelection& selection,
                                   SoundBinder bind_sounds)
    : SessionInputView([&session]() -> PlayerSession& { return session; }, selection,
                       std::move(bind_sounds)) {}

SessionInputView::SessionInputView(SessionSource session, TitleSelection& selection,
                                   SoundBinder bind_sounds)
    : session_(std::move(session)), selection_(selection), bind_sounds_(std::move(bind_sounds)) {}

bool SessionInputView::system_menu_present() {
  GuestRam& ram = session().memory();
  return read_system_menu_state(ram, ram.manager_address()).present;
}

std::uint32_t SessionInputView::system_menu_screen() {
  GuestRam& ram = session().memory();
  return static_cast<std::uint32_t>(read_system_menu_state(ram, ram.manager_address()).screen);
}

std::optional<std::uint32_t> game_choice_option_at(GuestRam& ram, ClientPoint game_point) {
  // std::out_of_range derives from std::logic_error, so the runtime_error handler alone would let
  // it escape.
  try {
    return choice_option_at_point(ram, ram.manager_address(), game_point.x, game_point.y);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
}

std::optional<std::uint32_t> game_panel_cell_at(GuestRam& ram, ClientPoint game_point) {
  try {
    const std::int32_t cell = hq7::panel_sprite_at(ram, game_point.x, game_point.y);
    // The sign is tested before the cast, since -1 would otherwise turn into cell 4294967295.
    if (cell < 0) return std::nullopt;
    return static_cast<std::uint32_t>(cell);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

bool SessionInputView::panel_state_active() { return hq7::panel_state_active(session().memory()); }

std::optional<std::uint32_t> SessionInputView::panel_sprite_at(ClientPoint game_point) {
  return game_panel_cell_at(session().memory(), game_point);
}

std::optional<std::uint32_t> SessionInputView::game_choice_at(ClientPoint game_point) {
  return game_choice_option_at(session().memory(), game_point);
}

bool SessionInputView::choice_handler_current() {
  return choice_handler_is_current(session().memory());
}

int SessionInputView::title_input(std::uint16_t bits, std::uint32_t& focus) {
  // The caller's focus is copied in before the step and back out after it, so both hold the same
  // value on return. The events live only in this call and must be handed over before it ends.
  selection_.focus = focus;
  std::vector<SourceSoundEvent> events;
  const std::uint32_t result = session().title_input(selection_, bits, events);
  bind_sounds_(events);
  focus = selection_.focus;
  return static_cast<int>(result);
}

bool SessionInputView::name_grid_valid() {
  GuestRam& ram = session().memory();
  // Exactly 1 counts as valid; other non-zero values do not.
  return name_grid_cell(ram, ram.manager_address()).valid == 1;
}

std::uint32_t SessionInputView::panel_routine() {
  return session().memory().load32(FrameRunnerWords::kPanelStateWord);
}

std::uint32_t SessionInputView::card_screen_step() {
  return session().memory().load32(CardScreenWords::kStep);
}

}  // namespace hq7
