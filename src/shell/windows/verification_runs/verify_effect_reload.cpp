/*
 * Saves the window's running session, loads the file into a second session, and hands
 * run_reload_rounds two steps, one per session, that each advance a frame and return a snapshot to
 * be compared.
 */
#include "shell/windows/verification_runs/verify_effect_reload.h"

#include <filesystem>
#include <memory>

#include "guest/choice_input.h"
#include "guest/guest_ram.h"
#include "platform/sha256.h"
#include "shell/window_actions.h"
#include "shell/windows/player_window.h"
#include "shell/windows/verification_runs/verification_steps.h"
#include "verify/effect_witness.h"

namespace hq7::platform::windows {
namespace {

ReloadSnapshot snapshot(PlayerSession& session) {
  // The guest memory is reduced to a SHA-256 digest, so a mismatch shows that the images differ
  // but not where.
  return {session.composed_frame(), session.last_pcm_block(),
          platform::sha256_hex(session.memory().bytes())};
}

}  // namespace

void compare_reloaded_session(PlayerWindow& window, std::string_view save_name,
                              std::string_view message) {
  const std::filesystem::path save =
      window.options().root / kVerificationSavesFolder / std::filesystem::path(save_name);
  // The folder must exist before the save is written.
  std::filesystem::create_directories(save.parent_path());
  window.session().save_session(save);
  const std::unique_ptr<PlayerSession> reloaded =
      window.actions().load_session_file(window.story(), save);
  run_reload_rounds(
      kReloadRounds,
      [&] {
        tick_or_raise(window);
        return snapshot(window.session());
      },
      [&] {
        // The reloaded session advances with empty input, outside the window's own frame tick.
        reloaded->advance(ChoiceInput{});
        if (!window.state().error_text.empty()) throw std::runtime_error(window.state().error_text);
        return snapshot(*reloaded);
      },
      message);
}

}  // namespace hq7::platform::windows
