#pragma once

// The player's session over the game: the session host the game borrows the process's engine,
// disc and environment through, and the game of one story bound to its system record.

#include <filesystem>
#include <string_view>

#include "session/project_game.h"
#include "session/session_host.h"
#include "shell/windows/player_entry.h"
#include "shell/windows/player_session.h"

namespace hq7::platform::windows {

class ProjectGameSession final : public PlayerSession {
 public:
  ProjectGameSession(const SessionRuntime& runtime, const SessionPlace& place);

  FrameAdvance advance(const ChoiceInput& input) override;
  GuestRam& memory() override { return game_.guest(); }
  // The cell panels are not read yet.
  std::int32_t panel_cursor_cell() override { return -1; }
  std::uint64_t frame_counter() const override { return game_.frame_counter(); }
  std::int64_t audio_submit_us() const override {
    return static_cast<std::int64_t>(game_.audio_submit_us());
  }
  bool audio_failed() const override { return !game_.audio_error().empty(); }
  void enable_audio() override { game_.set_audio_enabled(true); }

 private:
  SessionHost host_;
  ProjectGame game_;
};

// The maker of the product's sessions over runtime.
SessionOpener project_game_opener(const SessionRuntime& runtime);

}  // namespace hq7::platform::windows
