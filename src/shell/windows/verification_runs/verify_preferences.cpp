// The preferences run: the write run turns every display option and the language away from their
// defaults by their keys, which persist them; the read run, started afterwards, must find them
// applied to the story's first page without pressing anything.
#include <stdexcept>
#include <string>

#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "verify/reports.h"

namespace hq7::platform::windows {
namespace {

constexpr int kFirstPageFrames = 150;
constexpr std::uint32_t kPrefsWrite = 1;

const std::vector<TranslatedRun>& notices(PlayerWindow& window) {
  return window.presentation().story_text.runs;
}

}  // namespace

void verify_preferences(PlayerWindow& window) {
  for (int frame = 0; frame < kFirstPageFrames; ++frame) {
    if (!notices(window).empty() || !window.state().error_text.empty()) break;
    window.frame_tick();
  }
  if (notices(window).empty())
    throw std::runtime_error("No source notice for persisted preferences");
  const std::string group = notices(window).front().key;
  const std::uint64_t tick = window.session().frame_counter();

  if (window.options().prefs_mode == kPrefsWrite) {
    for (int press = 0; press < 2 && window.display().language != kLanguageEnglish; ++press)
      press_key(window, VK_F6);
    if (window.display().smooth) press_key(window, VK_F2);
    if (!window.display().scanlines) press_key(window, VK_F3);
    if (!window.display().scale2x) press_key(window, VK_F4);
  }
  paint_now(window);

  const DisplayOptions& display = window.display();
  if (display.smooth || !display.scanlines || !display.scale2x ||
      display.language != kLanguageEnglish || window.sprite_text_paints() != 0 ||
      window.translated_text_paints() == 0 || window.session().frame_counter() != tick ||
      notices(window).empty() || notices(window).front().key != group)
    throw std::runtime_error("Persisted filters or language not applied to the first source page");
  finish_with_report(window, preferences_report(tick, group, notices(window).front().text),
                     "Could not write preference test receipt");
}

}  // namespace hq7::platform::windows
