#pragma once

// The running game's state that the window's input routing reads between frames, from the
// session's memory. The game's own choice lines, the name grid and the cell panels are not read
// yet: they find nothing.

#include "shell/window_input.h"
#include "shell/windows/player_session.h"

namespace hq7 {

class SessionInputView final : public GameInputView {
 public:
  explicit SessionInputView(PlayerSession& session) : session_(session) {}

  bool system_menu_present() override;
  std::uint32_t system_menu_screen() override;
  bool choice_handler_current() override;
  std::optional<std::uint32_t> game_choice_at(ClientPoint) override { return std::nullopt; }
  // The title picker is not stepped yet: the focus stays.
  int title_input(std::uint16_t, std::uint32_t&) override { return 0; }
  bool name_grid_valid() override { return false; }
  bool panel_state_active() override { return false; }
  std::uint32_t panel_routine() override;
  std::optional<std::uint32_t> panel_sprite_at(ClientPoint) override { return std::nullopt; }
  std::uint32_t card_screen_step() override;

 private:
  PlayerSession& session_;
};

}  // namespace hq7
