#pragma once

// The cold-start runs' shared driver: the story of the run played from a cold session by itself,
// every page confirmed at the game's text waits (never on two ticks running) and a name editor on
// the way answered with its default name, until the point the run checks. Each run's end check
// reads the window and the guest through it.

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "shell/launch_options.h"
#include "shell/windows/player_window.h"
#include "verify/guest_readers.h"
#include "verify/loop_decisions.h"

namespace hq7::platform::windows {

class ColdStartRun {
 public:
  explicit ColdStartRun(PlayerWindow& window);

  // Plays until the run's stop condition, the ticks run out, or a frame fails (raising the
  // driver's diagnostic). Returns whether the run is finished already (the snow run writes its
  // report inside the loop).
  bool drive();

  PlayerWindow& window() { return window_; }
  VerificationMode mode() const { return mode_; }
  GuestRam& ram() { return window_.session().memory(); }
  std::uint32_t manager() { return ram().manager_address(); }
  bool failed() const { return !window_.state().error_text.empty(); }
  const std::string& error_text() const { return window_.state().error_text; }
  std::uint64_t ticks() const { return window_.state().tick_count; }
  std::uint32_t pending_wait() {
    return ram().load32(manager() + verify_words::kManagerInputOwner);
  }
  std::uint32_t confirmations() const { return confirmer_.confirmations(); }
  const std::vector<TranslatedRun>& notices() const {
    return window_.presentation().story_text.runs;
  }
  // The key, then two frames (a press of the end checks).
  void press_and_step(WPARAM key);

 private:
  bool stop_condition();
  bool take_default_name();
  void trace(const ScriptPosition& position, bool source_wait);
  bool snow_found(const ScriptPosition& position);
  std::string stopped_message();

  PlayerWindow& window_;
  VerificationMode mode_;
  std::ofstream trace_;
  PageConfirmer confirmer_;
  GateWatch gate_;
  TraceWatch trace_watch_;
};

// The end check of the run's mode after the driver stopped: it writes the report or raises its
// message (the snow run, whose report the loop writes, fails here: no snow over a page).
void finish_cold_start(ColdStartRun& run);

// The end checks after the driver stopped (each writes its report or raises its message).
void check_cold_choice(ColdStartRun& run);
void check_name_entry(ColdStartRun& run);
void check_source_colors(ColdStartRun& run);
void check_actor_panel(ColdStartRun& run);

// The pixels of exactly the notice's host colour when that notice alone is drawn on a black
// 640 x 448 image; raises "Could not allocate story ink sample" when the image cannot be made.
std::uint32_t story_ink_sample(const TranslatedRun& notice);

// A hexadecimal number in lower case, without a prefix.
std::string lower_hex(std::uint32_t value);

}  // namespace hq7::platform::windows
