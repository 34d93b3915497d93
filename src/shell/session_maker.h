#pragma once

// The four ways a story starts in the player window, each building a whole new session of a story
// bound to the story's system record: a new game, a new game whose memory-card record goes to a
// slot, a game continued from a memory-card record, and a game restored from a PC save.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/player_session.h"

namespace hq7 {

class SessionMaker {
 public:
  virtual ~SessionMaker() = default;
  // Without a seed the game's random generator is seeded from the clock.
  virtual std::unique_ptr<PlayerSession> new_game(std::string_view story,
                                                  const std::filesystem::path& system_record,
                                                  std::optional<std::uint32_t> seed) = 0;
  virtual std::unique_ptr<PlayerSession> card_game(std::string_view story,
                                                   const std::filesystem::path& system_record,
                                                   std::uint32_t slot, bool replace) = 0;
  virtual std::unique_ptr<PlayerSession> card_record(std::string_view story,
                                                     const std::filesystem::path& system_record,
                                                     std::uint32_t record) = 0;
  virtual std::unique_ptr<PlayerSession> saved_game(std::string_view story,
                                                    const std::filesystem::path& system_record,
                                                    const std::filesystem::path& save) = 0;
};

// The window's running session and its story. A session is owned, or borrowed from a caller that
// keeps it alive (a test's); replacing one hands the previous back whole, so that a failed start
// can put it back and a successful one can destroy it last.
class RunningSession {
 public:
  struct Held {
    std::string story;
    std::unique_ptr<PlayerSession> owned;
    PlayerSession* session = nullptr;
  };

  RunningSession(std::string story, std::unique_ptr<PlayerSession> owned);
  RunningSession(std::string story, PlayerSession& borrowed);

  PlayerSession& session() const { return *held_.session; }
  const std::string& story() const { return held_.story; }
  // Installs next and returns what was running.
  Held exchange(Held next);
  static Held own(std::string story, std::unique_ptr<PlayerSession> session);

 private:
  Held held_;
};

}  // namespace hq7
