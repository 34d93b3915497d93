#pragma once

// The frame tick's view of a running ProjectGame: its frames, its guest memory and the panel
// cursor.

#include <cstdint>
#include <functional>

#include "session/project_game.h"
#include "shell/frame_tick.h"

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

}  // namespace hq7
