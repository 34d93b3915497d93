#pragma once

// The verification scenarios the player runs, by the names the window asks for. A scenario whose
// game behaviour is not built yet is absent, and the window refuses it by name.

#include "shell/windows/player_scenarios.h"

namespace hq7::platform::windows {

class PlayerWindow;

// The table the player's entry hands to its windows (the product's and the fixture player's).
const PlayerScenarioTable& verification_scenarios();

// The scenarios, each over the window it runs in.
void verify_preferences(PlayerWindow& window);
void verify_window(PlayerWindow& window);
void verify_menu_family(PlayerWindow& window);
void verify_titles(PlayerWindow& window);
void verify_cold_start_family(PlayerWindow& window);
void verify_autosave_retry(PlayerWindow& window);
void verify_panel(PlayerWindow& window);
void verify_wind(PlayerWindow& window);
void verify_incoming_slide(PlayerWindow& window);
void verify_wipes(PlayerWindow& window);
void verify_mesh(PlayerWindow& window);
void verify_letter_blur(PlayerWindow& window);
// The camera effects: zoom (0), shake (1) and field feedback (2).
void verify_scene_effect_0(PlayerWindow& window);
void verify_scene_effect_1(PlayerWindow& window);
void verify_scene_effect_2(PlayerWindow& window);
void verify_new_note(PlayerWindow& window);
void verify_answer(PlayerWindow& window);
void verify_eight_options(PlayerWindow& window);
// Built but not registered: the synthetic disc has no checkpoints of their routes yet.
void verify_alternate_ending(PlayerWindow& window);
void verify_ending_eight(PlayerWindow& window);
void verify_brightness(PlayerWindow& window);
void verify_simultaneous(PlayerWindow& window);
void verify_reordered_clue(PlayerWindow& window);
void verify_chapter_card(PlayerWindow& window);
// The text-wait run: its groups in order into one streamed report.
void verify_english_waits(PlayerWindow& window);
void verify_credits(PlayerWindow& window);
void verify_poem(PlayerWindow& window);

}  // namespace hq7::platform::windows
