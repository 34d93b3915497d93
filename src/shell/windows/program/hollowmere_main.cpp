// HollowmereZ9: the player over this build's disc tables and the product's engine, with the
// verification scenarios of its "--verify" options.
#include <windows.h>

#include "data/disc_manifest.h"
#include "data/story_text_tables.h"
#include "shell/windows/player_entry.h"
#include "shell/windows/verification_runs/verification_scenarios.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  try {
    return hq7::platform::windows::run_player(
        {hq7::data::built_in_disc_tables(), hq7::platform::windows::verification_scenarios(),
         hq7::project_session_makers(), hq7::data::built_in_text_tables()},
        instance);
  } catch (...) {
    return hq7::platform::windows::kExitFailed;
  }
}
