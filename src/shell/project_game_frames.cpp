#include "shell/project_game_frames.h"

#include <utility>

namespace hq7 {

ProjectGameFrames::ProjectGameFrames(ProjectGame& game, std::function<std::int32_t()> panel_cursor)
    : game_(game), panel_cursor_(std::move(panel_cursor)) {}

FrameAdvance ProjectGameFrames::advance(const ChoiceInput& input) {
  const GameFrame frame = game_.advance(input);
  return {static_cast<std::uint32_t>(frame.inner_steps),
          static_cast<std::uint8_t>(frame.checkpoint_written ? 1 : 0)};
}

}  // namespace hq7
