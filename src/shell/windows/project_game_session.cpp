/*
 * Puts the game of one story behind the player's session interface: each advance plays one game
 * frame and repacks its step count and checkpoint flag for the caller.
 */
#include "shell/windows/project_game_session.h"

#include "platform/environment.h"

namespace hq7::platform::windows {

// host_ is declared before game_, so the host the game borrows is built first and destroyed last.
ProjectGameSession::ProjectGameSession(const SessionRuntime& runtime, const SessionPlace& place)
    : host_(runtime, place.disc, platform::process_environment()),
      game_(host_, place.root, place.story) {
  game_.set_save_root(place.system_record);
}

FrameAdvance ProjectGameSession::advance(const ChoiceInput& input) {
  const GameFrame frame = game_.advance(input);
  FrameAdvance advance;
  advance.inner_steps = static_cast<std::uint32_t>(frame.inner_steps);
  advance.closing_flag = frame.checkpoint_written ? 1 : 0;
  return advance;
}

SessionOpener project_game_opener(const SessionRuntime& runtime) {
  // The opener holds runtime by reference, so runtime must outlive it.
  return [&runtime](const SessionPlace& place) -> std::unique_ptr<PlayerSession> {
    return std::make_unique<ProjectGameSession>(runtime, place);
  };
}

}  // namespace hq7::platform::windows
