/*
 * Answers the window's questions about the running game by loading guest words from the session's
 * memory at each call; nothing is kept here, so an answer holds only until the game writes those
 * words again.
 */
#include "shell/windows/game_input_view.h"

#include "guest/frame_runner.h"
#include "guest/guest_ram.h"
#include "text/system_menu_state.h"

namespace hq7 {

bool SessionInputView::system_menu_present() {
  return session_.memory().load32(SystemMenuWords::kMenuOpen) != 0;
}

std::uint32_t SessionInputView::system_menu_screen() {
  return session_.memory().load32(SystemMenuWords::kScreen);
}

bool SessionInputView::choice_handler_current() {
  return choice_handler_is_current(session_.memory());
}

std::uint32_t SessionInputView::panel_routine() {
  return session_.memory().load32(FrameRunnerWords::kPanelStateWord);
}

std::uint32_t SessionInputView::card_screen_step() {
  return session_.memory().load32(CardScreenWords::kStep);
}

}  // namespace hq7
