/*
 * Resets the window to the story chooser, then gathers the card records into a local map that
 * replaces the shown one in a single step.
 */
#include "shell/story_chooser.h"

#include <exception>
#include <string>
#include <utility>

#include "shell/player_paths.h"

namespace hq7 {

void enter_story_chooser(PlayerWindowState& state, PlayerSession& session, const LaunchOptions& run,
                         const std::filesystem::path& card_batch_dir,
                         const std::function<void()>& shown) {
  // Comes before the other writes, so that an exception here leaves the state untouched.
  state.title_selection = select_work(session.memory(), 0);
  state.start_screen = kStoryChooser;
  state.start_focus = 0;
  state.start_press = Press{};
  reset_input(state);
  state.settings.message_text.clear();
  if (shown) shown();
  // The records listed until now stay while the stories are scanned again.
  decltype(state.card_index) card_index;
  for (const TitleEntry& entry : state.title_selection.entries) {
    try {
      // The scan is evaluated before the map is indexed, so a failing one adds no entry for its
      // story.
      card_index[entry.stem] =
          session.scan_card(entry.stem, system_record_path(run, entry.stem, card_batch_dir));
    } catch (const std::exception& failure) {
      // Each failure overwrites the one before; the last one stays visible.
      state.settings.message_text = Notice::plain(failure.what());
    }
  }
  state.card_index = std::move(card_index);
}

}  // namespace hq7
