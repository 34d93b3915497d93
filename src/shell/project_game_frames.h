#pragma once

// The frame tick's view of a running ProjectGame: its frames, its guest memory and the panel
// cursor.

#include <cstdint>
#include <functional>
#include <vector>

#include "session/project_game.h"
#include "shell/frame_tick.h"
#include "shell/window_input.h"
#include "text/title_picker.h"

namespace hq7 {

class ProjectGameFrames final : public FrameSession {
 public:
  // panel_cursor: the cell the active cell panel's cursor is on, or -1 (none while no cell panel
  // service is registered).
  explicit ProjectGameFrames(
      ProjectGame& game, std::function<std::int32_t()> panel_cursor = [] { return -1; });

  FrameAdvance advance(const ChoiceInput& input) override;
  GuestRam& memory() override { return game_.guest(); }
  std::int32_t panel_cursor_cell() override { return panel_cursor_(); }

 private:
  ProjectGame& game_;
  std::function<std::int32_t()> panel_cursor_;
};

// The routing's view of a running ProjectGame, read between frames. The title picker steps the
// window's selection; its sound events go to `bind_sounds` (the window's own mixer). The game's
// own choice under a point and the cell panels answer nothing while their services are absent.
class ProjectGameInput final : public GameInputView {
 public:
  using SoundBinder = std::function<void(std::vector<SourceSoundEvent>&)>;
  ProjectGameInput(ProjectGame& game, TitleSelection& selection, SoundBinder bind_sounds);

  bool system_menu_present() override;
  std::uint32_t system_menu_screen() override;
  bool choice_handler_current() override { return choice_handler_is_current(game_.guest()); }
  std::optional<std::uint32_t> game_choice_at(ClientPoint) override { return std::nullopt; }
  int title_input(std::uint16_t bits, std::uint32_t& focus) override;
  bool name_grid_valid() override;
  bool panel_state_active() override { return false; }
  std::uint32_t panel_routine() override;
  std::optional<std::uint32_t> panel_sprite_at(ClientPoint) override { return std::nullopt; }
  std::uint32_t card_screen_step() override;

 private:
  ProjectGame& game_;
  TitleSelection& selection_;
  SoundBinder bind_sounds_;
};

}  // namespace hq7
