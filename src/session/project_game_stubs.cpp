#include <stdexcept>
#include <string>

#include "session/project_game.h"

// Members of ProjectGame whose implementations live in the files of the advance, the entries and
// the session saves; each stands here, refusing, until its own file defines it.

namespace hq7 {
namespace {

[[noreturn]] void not_built(const char* member) {
  throw std::logic_error(std::string(member) + " not built");
}

}  // namespace

void tick_play_clock(GuestRam&) { not_built("tick_play_clock"); }

GameFrame ProjectGame::advance(const std::optional<ChoiceInput>&) {
  not_built("ProjectGame::advance");
}
void ProjectGame::serve_save_request() { not_built("ProjectGame::serve_save_request"); }
void ProjectGame::run_native_step() { not_built("ProjectGame::run_native_step"); }
void ProjectGame::run_guest_step(const std::optional<ChoiceInput>&) {
  not_built("ProjectGame::run_guest_step");
}
GameFrame ProjectGame::complete_frame() { not_built("ProjectGame::complete_frame"); }
void ProjectGame::submit_audio() { not_built("ProjectGame::submit_audio"); }
void ProjectGame::capture_presented_field(std::uint32_t, std::uint32_t) {
  not_built("ProjectGame::capture_presented_field");
}
void ProjectGame::capture_composed_field(std::uint32_t, std::uint32_t) {
  not_built("ProjectGame::capture_composed_field");
}

}  // namespace hq7
