#pragma once

// What the menu runs share: the cold start that opens the game's menu as a player would, the wait
// for its opening, and the way back to play.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/launch_options.h"
#include "text/story_text_lookup.h"
#include "text/system_menu_state.h"

namespace hq7 {
class GuestRam;
}

namespace hq7::platform::windows {

class PlayerWindow;

class MenuRun {
 public:
  explicit MenuRun(PlayerWindow& window);

  // Plays from the cold session until the menu is open: the menu key (Start with start_key) on
  // every other frame the game would open it, Enter every 64th frame while a page waits, the
  // name grid answered on the way. Raises the loop's diagnostic when the menu never opens.
  void open_cold(bool start_key);
  // The open menu must be the root with Save and Quit offered; waits out its opening transition.
  void wait_transition();

  // Cancel every eighth frame until the menu is closed; message when it stays open.
  void cancel_to_play(const char* message);

  PlayerWindow& window() { return window_; }
  GuestRam& ram();
  std::uint32_t manager();
  SystemMenuState menu();
  bool failed() const;
  std::uint64_t ticks() const;
  std::uint32_t input_owner();
  bool page_wait();
  const std::vector<TranslatedRun>& texts() const;
  // Step k of play after the menu: the name grid answered on even steps, a waiting page
  // confirmed every fourth.
  void advance_story_step(std::uint32_t k);

  std::uint64_t cold_menu_frame() const { return cold_menu_frame_; }
  // The last page text the cold start saw shown.
  const std::string& remembered_text() const { return remembered_text_; }
  // The root screen's actions once the menu opened, and the row of an action among them.
  const std::vector<std::uint32_t>& actions() const { return actions_; }
  std::optional<std::uint32_t> action_row(SystemMenuAction action) const;

 private:
  bool answer_name_grid();

  PlayerWindow& window_;
  std::uint64_t cold_menu_frame_ = 0;
  std::string remembered_text_;
  std::vector<std::uint32_t> actions_;
};

// The autosave runs (slot 2, and slot 10 continued through the start screens) on the open menu.
void verify_autosave_target(MenuRun& run);

// The system-card runs (modes 37, 38, 39 and 41): which modes they are, the bound run's session
// started on its card slot before the cold start, and the run after the menu's opening.
bool system_card_run(VerificationMode mode);
void start_bound_card_session(PlayerWindow& window);
void verify_system_card(MenuRun& run);

// The family's runs beyond the menu save, each in a file of its own.
void verify_interval(MenuRun& run);
void verify_controls(PlayerWindow& window);
void verify_chapter_list(MenuRun& run);
void verify_charts(MenuRun& run);

}  // namespace hq7::platform::windows
