/*
 * Keeps the running session and its story name in one record and swaps them together, so the two
 * stay paired.
 */
#include "shell/session_maker.h"

#include <utility>

namespace hq7 {

RunningSession::RunningSession(std::string story, std::unique_ptr<PlayerSession> owned)
    : held_(own(std::move(story), std::move(owned))) {}

RunningSession::RunningSession(std::string story, PlayerSession& borrowed)
    : held_{std::move(story), nullptr, &borrowed} {}

RunningSession::Held RunningSession::exchange(Held next) {
  return std::exchange(held_, std::move(next));
}

RunningSession::Held RunningSession::own(std::string story,
                                         std::unique_ptr<PlayerSession> session) {
  // The plain pointer is taken before the move, because moving leaves session null.
  PlayerSession* const running = session.get();
  return Held{std::move(story), std::move(session), running};
}

}  // namespace hq7
