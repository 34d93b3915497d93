#include "shell/player_session.h"

#include <stdexcept>

namespace hq7 {

void PlayerSession::save_session(const std::filesystem::path&) {
  throw std::runtime_error("This game cannot be saved outside its save screens");
}

}  // namespace hq7
