#pragma once

// The running game's state that the window's input routing reads between frames, from the
// session's memory. The title picker steps the window's selection and hands its sound events to
// the window's own sounds. The game's own choices are hit-tested against their glyphs, the cell
// panels against the sprites they drew.

#include <functional>
#include <vector>

#include "shell/player_session.h"
#include "shell/window_input.h"

namespace hq7 {

// The option of the game's own choice under a game-frame point of ram's session. Between frames
// the memory may hold a glyph pool or range that the hit test refuses; the pointer then finds no
// option.
std::optional<std::uint32_t> game_choice_option_at(GuestRam& ram, ClientPoint game_point);

// The cell of the active cell panel under a game-frame point; none where no cell lies, or where
// the memory between frames holds a sprite list the reader refuses.
std::optional<std::uint32_t> game_panel_cell_at(GuestRam& ram, ClientPoint game_point);

class SessionInputView final : public GameInputView {
 public:
  using SoundBinder = std::function<void(std::vector<SourceSoundEvent>&)>;
  // The running session, asked afresh on every query: a story start replaces it.
  using SessionSource = std::function<PlayerSession&()>;
  SessionInputView(PlayerSession& session, TitleSelection& selection, SoundBinder bind_sounds);
  SessionInputView(SessionSource session, TitleSelection& selection, SoundBinder bind_sounds);

  bool system_menu_present() override;
  std::uint32_t system_menu_screen() override;
  bool choice_handler_current() override;
  std::optional<std::uint32_t> game_choice_at(ClientPoint game_point) override;
  int title_input(std::uint16_t bits, std::uint32_t& focus) override;
  bool name_grid_valid() override;
  bool panel_state_active() override;
  std::uint32_t panel_routine() override;
  std::optional<std::uint32_t> panel_sprite_at(ClientPoint game_point) override;
  std::uint32_t card_screen_step() override;

 private:
  PlayerSession& session() { return session_(); }

  SessionSource session_;
  TitleSelection& selection_;
  SoundBinder bind_sounds_;
};

}  // namespace hq7
