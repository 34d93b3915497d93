#pragma once

// The player window's input fields, which the window procedure fills from keys and the pointer
// and the frame step turns into one frame's ChoiceInput.

#include <array>
#include <cstdint>
#include <string>

#include "guest/choice_input.h"

namespace hq7 {

// A pointer event: the value waits for the next frame while pending.
struct PointerEvent {
  std::int32_t value = -1;
  bool pending = false;
};

// A walk of the game's own card screen to the button the user clicked.
struct NavigationRequest {
  std::uint32_t context = 0;  // the card screen's step word at the time of the click
  std::int32_t target = 0;
  bool wait = false;  // a move was sent: the next frame sends nothing
  bool active = false;
};

// A clicked panel cell that the panel cursor is steered to.
struct PanelRequest {
  std::int32_t target = 0;
  bool active = false;
  std::uint32_t expected_routine = 0;  // the panel state word at the time of the click
};

// A press: the target under the left button when it went down, compared at the release.
struct Press {
  std::int32_t value = -1;
  bool found = false;
};

struct PlayerInputState {
  std::string error_text;  // UTF-8; while not empty no frame runs
  std::array<std::uint8_t, 256> key_down{};
  std::array<std::uint8_t, 256> key_consumed{};
  std::uint16_t pad_bits = 0;  // one-shot pad bits for the next frame
  std::uint16_t title_pad_bits = 0;
  bool view_scene = false;
  PointerEvent choice_option;
  PointerEvent menu_item;
  PointerEvent name_cell;
  PointerEvent actor_focus;
  bool choice_click = false;
  bool menu_click = false;
  bool name_click = false;
  bool actor_click = false;
  bool stage_pressed = false;
  Press choice_press;
  NavigationRequest nav_request;
  PanelRequest panel_request;
  bool card_confirm = false;
  ChoiceInput kept_input;
  bool kept_input_held = false;
  std::uint64_t tick_count = 0;
  std::uint64_t step_total = 0;
  bool frame_flag_copy = false;
  bool continue_available = false;

  // Clears what one frame's input is made of; keeps the consumed keys, the card confirmation and
  // the kept input of a failed frame.
  void reset();
};

}  // namespace hq7
