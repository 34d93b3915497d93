// HollowmereZ9: the player over this build's disc tables. It runs no verification
// scenario of its own.
#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "data/disc_manifest.h"
#include "guest/native_services.h"
#include "shell/windows/player_entry.h"

namespace {

// The disc is verified first, so a build without a manifest refuses every disc by that message;
// the game session itself joins here once it is built.
std::unique_ptr<hq7::PlayerSession> open_product_session(
    const hq7::platform::windows::SessionPlace& place) {
  place.disc.read_game_executable(place.root);
  throw std::runtime_error(std::string(hq7::kMissingNativeServiceMessage) + "ProjectGame");
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  try {
    const hq7::PlayerScenarioTable scenarios;
    return hq7::platform::windows::run_player(
        {hq7::data::built_in_disc_tables(), scenarios, open_product_session}, instance);
  } catch (...) {
    return hq7::platform::windows::kExitFailed;
  }
}
