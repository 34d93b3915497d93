#pragma once

// The card writer as another running game in a process of its own: the card writer program on
// Windows, a forked child elsewhere; see fixtures/programs/card_writer_actions.h for its actions.

#include <memory>
#include <string>
#include <vector>

#include "fixtures/programs/card_writer_actions.h"
#include "persist/other_game.h"

namespace hq7::testing {

inline std::unique_ptr<OtherGame> start_card_writer_game(const std::vector<std::string>& args) {
#if defined(_WIN32)
  return std::make_unique<ProgramGame>(L"card_writer.exe", args);
#else
  return std::make_unique<ForkedGame>(run_card_writer, args);
#endif
}

}  // namespace hq7::testing
