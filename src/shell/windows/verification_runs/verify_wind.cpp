// The wind run: from the vi4v checkpoint at frame 6800 the game's wind task is followed, with the
// text waits confirmed, until it has blown past frame 6998 and retired; the window is captured
// on its fourth visible pass.

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "guest/effect_task.h"
#include "guest/guest_ram.h"
#include "shell/launch_options.h"
#include "shell/window_actions.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "verify/effect_witness.h"
#include "verify/json_report.h"

namespace hq7::platform::windows {
namespace {

// Restores a fixed checkpoint and ticks the session one pass at a time, looking up the wind's
// effect slot in guest memory after each tick. Every sighting goes to a WindWatch, which says when
// to take the picture and finally judges whether the effect has retired. The slot range, draw
// routine and pass limit come from kWindMember, and a failed check ends the run by exception
// before the report.
constexpr char kWindCapture[] = "vi4v-wind-zh.png";
constexpr char kSystemRecordName[] = "vi4v-system.dat";

}  // namespace

void verify_wind(PlayerWindow& window) {
  const std::string story = kWindMember.story;
  const std::filesystem::path system_record =
      window.save_slot_path(0).parent_path() / kSystemRecordName;
  window.actions().restore_session_file(story, system_record,
                                        window.options().root / kWindMember.fixture);
  if (window.session().frame_counter() != kWindFixtureTick)
    throw std::runtime_error(kWindMember.fixture_message);

  WindWatch wind;
  std::string capture;
  for (std::uint32_t pass = 0; pass < kWindMember.passes; ++pass) {
    GuestRam& ram = window.session().memory();
    // Set before the tick, so that the confirm is in place for the frame about to run.
    if (text_wait_confirm_due(ram)) window.state().pad_bits = kConfirmBit;
    tick_or_raise(window);
    const std::optional<std::uint32_t> task =
        find_effect_slot(ram, kWindMember.first_slot, kWindMember.end_slot, kWindMember.draw,
                         kWindMember.last_match);
    // An empty result has two meanings: before the first sighting the wind has not started and
    // ticking goes on, afterwards it has gone and the loop ends.
    if (!task) {
      if (wind.count() != 0) break;
      continue;
    }
    const std::uint32_t payload_word = ram.load32(ram.load32(*task + EffectTask::kPayload));
    const std::uint32_t cleanup = ram.load32(*task + EffectTask::kCleanupRoutine);
    const auto frame = window.session().composed_frame();
    // With no composed frame the size is -1, which keeps that case apart from a frame of 0 bytes.
    const std::int64_t frame_bytes = frame ? static_cast<std::int64_t>(frame->pixels.size()) : -1;
    if (wind.visible(payload_word, cleanup, frame_bytes, window.session().frame_counter()))
      capture = qa_capture(window, kWindCapture);
  }
  wind.check_retired(!capture.empty(), window.session().frame_counter());
  finish_with_report(window, wind_report(wind, capture), kReportWriteMessage);
}

}  // namespace hq7::platform::windows
