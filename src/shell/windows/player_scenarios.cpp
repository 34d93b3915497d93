/*
 * Turns a verification mode into the name of a scenario, and runs the function filed under such a
 * name on the player window. The two steps meet only in the name, so a name changed here must
 * change in the scenario table passed in as well.
 */
#include "shell/windows/player_scenarios.h"

#include "guest/native_services.h"

namespace hq7 {
namespace {

struct ModeScenario {
  VerificationMode mode;
  std::string_view name;
};

// Several modes may share a name, as the two chapter card modes do; a mode listed twice would take
// its first row.
constexpr ModeScenario kModeScenarios[] = {
    {VerificationMode::kPoem, "verify_poem"},
    {VerificationMode::kChapterCard, "verify_chapter_card"},
    {VerificationMode::kChapterCardRetry, "verify_chapter_card"},
    {VerificationMode::kCredits, "verify_credits"},
    {VerificationMode::kCulprit, "verify_panel"},
    {VerificationMode::kMemoryPanel, "verify_panel"},
    {VerificationMode::kReorderedClue, "verify_reordered_clue"},
    {VerificationMode::kSimultaneous, "verify_simultaneous"},
    {VerificationMode::kAnswer, "verify_answer"},
    {VerificationMode::kEnglishWaits, "verify_english_waits"},
    {VerificationMode::kIncomingSlide, "verify_incoming_slide"},
    {VerificationMode::kZoom, "verify_scene_effect_0"},
    {VerificationMode::kShake, "verify_scene_effect_1"},
    {VerificationMode::kFeedback, "verify_scene_effect_2"},
    {VerificationMode::kEightOptions, "verify_eight_options"},
    {VerificationMode::kEndingEight, "verify_ending_eight"},
    {VerificationMode::kAlternateEnding, "verify_alternate_ending"},
    {VerificationMode::kAutosaveRetry, "verify_autosave_retry"},
    {VerificationMode::kBrightness, "verify_brightness"},
    {VerificationMode::kNewNote, "verify_new_note"},
    {VerificationMode::kWind, "verify_wind"},
    {VerificationMode::kWipes, "verify_wipes"},
    {VerificationMode::kLetterBlur, "verify_letter_blur"},
    {VerificationMode::kMesh, "verify_mesh"},
};

}  // namespace

std::string scenario_name(VerificationMode mode, bool menu_flag, std::uint32_t prefs_mode) {
  for (const ModeScenario& row : kModeScenarios)
    if (row.mode == mode) return std::string(row.name);
  // The order decides here: a mode in the table wins over both arguments, and the menu flag wins
  // over the preferences. With no menu flag, kWindow and a prefs_mode of 1 give
  // verify_preferences; with 0 they give verify_window.
  if (menu_flag) return "verify_menu_family";
  if (prefs_mode != 0) return "verify_preferences";
  if (mode == VerificationMode::kWindow) return "verify_window";
  if (mode == VerificationMode::kTitle) return "verify_titles";
  return "verify_cold_start_family";
}

void run_scenario(const PlayerScenarioTable& table, std::string_view name,
                  platform::windows::PlayerWindow& window) {
  const auto found = table.find(name);
  // The raise has to leave this function, because the next line dereferences found.
  if (found == table.end()) raise_missing_native_service(name);
  found->second(window);
}

}  // namespace hq7
