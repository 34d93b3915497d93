// The wipes run: each of the fourteen wipe scenes starts in a fresh session of its story at the
// scene's offset; the wipe its script starts is followed pass by pass until its task retires and
// the script's wait on it is released, its first shown surface hashed. The report lists one
// object per scene, streamed as each scene ends.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "guest/effect_task.h"
#include "guest/guest_ram.h"
#include "guest/memory_map.h"
#include "shell/launch_options.h"
#include "shell/window_actions.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "verify/json_report.h"
#include "verify/report_stream.h"
#include "verify/wipe_witness.h"

namespace hq7::platform::windows {
namespace {

// The first live task of slots 0 to 9 drawing with draw, if any.
std::optional<std::uint32_t> find_wipe_task(GuestRam& ram, std::uint32_t draw) {
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  if (pool == 0) return std::nullopt;
  for (std::uint32_t slot = 0; slot < kWipeSlotEnd; ++slot) {
    const std::uint32_t task = pool + EffectTaskPool::kTaskSize * slot;
    if (ram.load32(task + EffectTask::kActive) != 0 &&
        ram.load32(task + EffectTask::kDrawRoutine) == draw)
      return task;
  }
  return std::nullopt;
}

// Installs a fresh session of the scene's story (no seed) positioned at the scene.
void start_scene(PlayerWindow& window, const WipeScene& scene) {
  const std::string story = scene.story;
  WindowActions& actions = window.actions();
  std::unique_ptr<PlayerSession> session = actions.maker().new_game(
      story, window.save_slot_path(0).parent_path() / (story + "-system.dat"), std::nullopt);
  session->probe_record(scene.block, scene.scene);
  actions.run_session(story, std::move(session));
}

WipeWatch follow_scene(PlayerWindow& window, const WipeScene& scene) {
  WipeWatch watch;
  for (std::uint32_t pass = 0; pass < kWipePasses; ++pass) {
    window.frame_tick();
    if (!window.state().error_text.empty())
      throw std::runtime_error(
          scene_frame_failure(scene.story, scene.command, window.state().error_text));
    GuestRam& ram = window.session().memory();
    if (const std::optional<std::uint32_t> task = find_wipe_task(ram, scene.draw)) {
      watch.wipe_pass(ram.load32(*task + EffectTask::kHidden),
                      ram.load32(*task + EffectTask::kPhase), window.session().composed_frame());
      continue;
    }
    if (watch.idle_pass(ram.load32(ram.load32(kManagerAddressWord) + kManagerWaitWord))) break;
  }
  watch.check(scene);
  return watch;
}

}  // namespace

void verify_wipes(PlayerWindow& window) {
  ReportStream report(verification_report_path(window.options(), window.story()));
  report.write(kWipeReportStart);
  bool first = true;
  for (const WipeScene& scene : kWipeScenes) {
    start_scene(window, scene);
    const WipeWatch watch = follow_scene(window, scene);
    if (!first) report.write(",");
    first = false;
    report.write(watch.object(scene));
  }
  report.write(kWipeReportEnd);
  report.finish(kReportWriteMessage);
  PostMessageW(window.hwnd(), WM_CLOSE, 0, 0);
}

}  // namespace hq7::platform::windows
