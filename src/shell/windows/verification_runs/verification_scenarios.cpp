/*
 * Holds the lookup table from scenario names to the functions that run them. Each key spells its
 * function's name exactly, so a renamed function needs its key and whatever asks for that name
 * changed together. A new scenario needs a declaration in the header as well as an entry here.
 */
#include "shell/windows/verification_runs/verification_scenarios.h"

namespace hq7::platform::windows {

const PlayerScenarioTable& verification_scenarios() {
  // Built once, on the first call; later calls return the same object, so callers may keep the
  // reference while the program runs.
  static const PlayerScenarioTable table{
      {"verify_preferences", verify_preferences},
      {"verify_window", verify_window},
      {"verify_menu_family", verify_menu_family},
      {"verify_titles", verify_titles},
      {"verify_cold_start_family", verify_cold_start_family},
      {"verify_autosave_retry", verify_autosave_retry},
      {"verify_panel", verify_panel},
      {"verify_wind", verify_wind},
      {"verify_incoming_slide", verify_incoming_slide},
      {"verify_wipes", verify_wipes},
      {"verify_mesh", verify_mesh},
      {"verify_scene_effect_0", verify_scene_effect_0},
      {"verify_scene_effect_1", verify_scene_effect_1},
      {"verify_scene_effect_2", verify_scene_effect_2},
      {"verify_new_note", verify_new_note},
      {"verify_alternate_ending", verify_alternate_ending},
      {"verify_answer", verify_answer},
      {"verify_eight_options", verify_eight_options},
      {"verify_brightness", verify_brightness},
      {"verify_simultaneous", verify_simultaneous},
      {"verify_reordered_clue", verify_reordered_clue},
      {"verify_chapter_card", verify_chapter_card},
      {"verify_credits", verify_credits},
      {"verify_letter_blur", verify_letter_blur},
      {"verify_ending_eight", verify_ending_eight},
      {"verify_poem", verify_poem},
      {"verify_english_waits", verify_english_waits},
  };
  return table;
}

}  // namespace hq7::platform::windows
