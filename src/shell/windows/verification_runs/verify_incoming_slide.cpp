// The incoming-slide run: from the di4 checkpoint at frame 39867 the game's incoming slide is
// followed until it releases its task; on its eighth pass the window is captured and a session
// saved and loaded there must go on exactly like the window's own.

#include <optional>
#include <stdexcept>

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

constexpr char kSlideCapture[] = "di4-incoming-slide-zh-Hans.png";

}  // namespace

void verify_incoming_slide(PlayerWindow& window) {
  const EffectWitnessMember& member = kIncomingSlideMember;
  window.actions().restore_session_file(
      member.story,
      window.save_slot_path(0).parent_path() / (std::string(member.story) + "-system.dat"),
      window.options().root / member.fixture);
  if (window.session().frame_counter() != kSlideFixtureTick)
    throw std::runtime_error(member.fixture_message);

  EffectPassCounter passes;
  std::optional<std::uint32_t> watched;
  std::string capture;
  bool released = false;
  for (std::uint32_t pass = 0; pass < member.passes && !released; ++pass) {
    tick_or_raise(window);
    GuestRam& ram = window.session().memory();
    if (auto task = find_effect_slot(ram, member.first_slot, member.end_slot, member.draw,
                                     member.last_match))
      watched = task;
    paint_now(window);
    if (!watched) continue;
    if (ram.load32(*watched + EffectTask::kActive) == 0 ||
        ram.load32(*watched + EffectTask::kDrawRoutine) != member.draw) {
      released = true;
      break;
    }
    passes.sight(window.session().frame_counter());
    if (!passes.count()) continue;
    capture = qa_capture(window, kSlideCapture);
    compare_reloaded_session(window, member.reload_save, member.reload_message);
    passes.mark_compared();
  }
  check_incoming_slide_end(released, passes);
  finish_with_report(
      window, incoming_slide_report(passes.first_tick(), window.session().frame_counter(), capture),
      kReportWriteMessage);
}

}  // namespace hq7::platform::windows
