/*
 * Drops the input waiting for the next frame by clearing flags and bits; the values beside the
 * pending, found and active flags stay as they were.
 */
#include "shell/windows/player_input_state.h"

namespace hq7 {

void PlayerInputState::reset() {
  title_pad_bits = 0;
  key_down.fill(0);
  view_scene = false;
  pad_bits = 0;
  choice_option.pending = false;
  menu_item.pending = false;
  name_cell.pending = false;
  actor_focus.pending = false;
  choice_click = false;
  menu_click = false;
  name_click = false;
  actor_click = false;
  stage_pressed = false;
  choice_press.found = false;
  panel_request.active = false;
  nav_request.active = false;
}

}  // namespace hq7
