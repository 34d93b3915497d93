// The camera-effect runs (zoom, shake, field feedback): from their di4 checkpoints the game's
// ScenePack effect is followed until it completes by its own rule; on its eighth counted pass the
// window is captured and a session saved and loaded there must go on exactly like the window's.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/effect_task.h"
#include "guest/guest_ram.h"
#include "shell/window_actions.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "shell/windows/verification_runs/verify_effect_reload.h"
#include "verify/effect_witness.h"
#include "verify/json_report.h"

namespace hq7::platform::windows {
namespace {

// Restores the row's checkpoint, ticks until the completion rule holds or member.passes frames are
// spent, and hands the outcome to check_scene_effect_end before anything is reported.
void verify_scene_effect(PlayerWindow& window, int effect) {
  const SceneEffectRow& row = scene_effect_row(effect);
  const EffectWitnessMember& member = kSceneEffectMember;
  const std::string name = row.name;
  window.actions().restore_session_file(
      member.story,
      window.save_slot_path(0).parent_path() / (std::string(member.story) + "-system.dat"),
      window.options().root / member.fixture / (name + "-before.hq7save"));
  // A checkpoint from another tick would meet the effect at another point, so the run stops before
  // its first frame.
  if (window.session().frame_counter() != row.fixture_tick)
    throw std::runtime_error(member.fixture_message);

  EffectPassCounter passes;
  // Keeps the last slot found: when a later search matches nothing, the done word and update
  // routine are still read from that slot.
  std::optional<std::uint32_t> watched;
  std::vector<std::uint32_t> payload(row.payload_words, 0);
  std::string capture;
  bool completed = false;
  for (std::uint32_t pass = 0; pass < member.passes && !completed; ++pass) {
    GuestRam& before = window.session().memory();
    // The pad bits go in before the tick that is to read them, and only while the counter has not
    // yet seen the effect.
    if (!passes.seen() && text_wait_confirm_due(before)) window.state().pad_bits = kConfirmBit;
    tick_or_raise(window);
    GuestRam& ram = window.session().memory();
    if (auto task =
            find_effect_slot(ram, member.first_slot, member.end_slot, row.draw, member.last_match))
      watched = task;
    paint_now(window);
    if (!watched) continue;
    if (passes.sight(window.session().frame_counter()))
      payload = initial_payload(ram, row, ram.load32(*watched + EffectTask::kPayload));
    // Tested before the pass is counted, so the completing pass is neither captured nor compared.
    if (scene_effect_completes(row, ram.load32(*watched + EffectTask::kDone),
                               ram.load32(*watched + EffectTask::kUpdateRoutine))) {
      completed = true;
      break;
    }
    if (!passes.count()) continue;
    // Captured before the save and reload, so the picture shows the window at the pass being
    // compared. A failed comparison throws, so mark_compared is reached only after a match.
    capture = qa_capture(window, "di4-original-" + name + "-zh-Hans.png");
    compare_reloaded_session(window, name + ".hq7save", member.reload_message);
    passes.mark_compared();
  }
  // Running out of passes also leaves the loop, with completed still false; this check decides
  // whether that run counts.
  check_scene_effect_end(completed, passes, window.session().frame_counter());
  finish_with_report(window,
                     scene_effect_report(row, passes.first_tick(), window.session().frame_counter(),
                                         payload, capture),
                     kReportWriteMessage);
}

}  // namespace

void verify_scene_effect_0(PlayerWindow& window) { verify_scene_effect(window, 0); }
void verify_scene_effect_1(PlayerWindow& window) { verify_scene_effect(window, 1); }
void verify_scene_effect_2(PlayerWindow& window) { verify_scene_effect(window, 2); }

}  // namespace hq7::platform::windows
