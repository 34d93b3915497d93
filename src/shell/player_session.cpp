/*
 * Fallbacks for session operations a game may not support: each ignores its arguments and raises
 * std::runtime_error, so a session that overrides none of them cannot appear to have succeeded.
 */
#include "shell/player_session.h"

#include <stdexcept>

namespace hq7 {

void PlayerSession::save_session(const std::filesystem::path&) {
  throw std::runtime_error("This game cannot be saved outside its save screens");
}

}  // namespace hq7

namespace hq7 {

void PlayerSession::direct_entry(std::uint32_t, std::uint32_t) {
  throw std::runtime_error("This game has no script to enter directly");
}

void PlayerSession::probe_record(std::uint32_t, std::uint32_t) {
  throw std::runtime_error("This game has no script to enter directly");
}

// Raises even though it returns nothing, so a caller cannot take a plain return for a passed
// check.
void PlayerSession::check_default_context() {
  throw std::runtime_error("This game has no script to enter directly");
}

}  // namespace hq7
