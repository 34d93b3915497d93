#pragma once

// The input of one frame from the player's keyboard and pointer, as the guest core's services
// read it.

#include <cstdint>

namespace hq7 {

struct ChoiceInput {
  // Pad button word (0x2000 confirm).
  std::uint16_t buttons = 0;
  // Choice option under the pointer, -1 for none; choice_click: it was clicked.
  std::int32_t choice_index = -1;
  bool choice_click = false;
  // Option of the system-menu screens under the pointer, -1 for none; menu_click: take it.
  std::int32_t menu_index = -1;
  bool menu_click = false;
  // Name-entry grid cell under the pointer, -1 for none.
  std::int32_t grid_index = -1;
  bool grid_click = false;
  // Actor panel entry (0 to 3) under the pointer, -1 for none.
  std::int32_t actor_index = -1;
  bool actor_click = false;
  // The player's memory-card confirmation is active.
  bool card_confirm = false;

  friend bool operator==(const ChoiceInput&, const ChoiceInput&) = default;
};

}  // namespace hq7
