/*
 * Sets up one player run and hands it to the window's pump. The disc feeds the session maker, the
 * maker builds the first session, and the window then takes ownership of both. Settings, audio and
 * the start screen are put in place before run_window opens the window, whose exit code becomes
 * the result.
 */
#include "shell/windows/run_loop.h"

#include <uxtheme.h>

#include <exception>
#include <stdexcept>

#include "disc/shared_disc_image.h"
#include "platform/environment.h"
#include "shell/last_disc_file.h"
#include "shell/player_paths.h"
#include "shell/text_conversion.h"
#include "shell/windows/player_window.h"
#include "shell/windows/run_window.h"

namespace hq7::platform::windows {
namespace {

// Pairs BufferedPaintInit with BufferedPaintUnInit on one thread. When the constructor throws, the
// destructor does not run, so a failed init is never undone.
class BufferedPaintScope {
 public:
  BufferedPaintScope() {
    if (FAILED(BufferedPaintInit())) throw std::runtime_error(kBufferedPaintMessage);
  }
  ~BufferedPaintScope() { BufferedPaintUnInit(); }
  BufferedPaintScope(const BufferedPaintScope&) = delete;
  BufferedPaintScope& operator=(const BufferedPaintScope&) = delete;
};

std::vector<std::uint8_t> read_text_atlas(SharedDiscImage& disc, const data::DiscTables& tables,
                                          const std::filesystem::path& root,
                                          std::string_view member) {
  return disc.read_verified_member(root, member, tables.manifest_or_refuse().member(member).sha256,
                                   kTextAtlasBytes);
}

}  // namespace

int run_loop(const LaunchOptions& options, const PlayerProgram& program, HINSTANCE instance) {
  // Locals are destroyed in reverse order: the window goes before the disc it reads, and buffered
  // painting ends last.
  const BufferedPaintScope buffered_paint;
  SharedDiscImage disc(program.tables, platform::process_environment());
  const std::string story(story_program(options.mode));
  const std::filesystem::path card_batch =
      uses_card_batch_folder(options.mode)
          ? card_batch_folder(options.root, GetCurrentProcessId(), GetTickCount64())
          : std::filesystem::path();
  const std::filesystem::path system_record = system_record_path(options, story, card_batch);
  std::unique_ptr<SessionMaker> maker = program.make_sessions(disc, options.root);
  std::unique_ptr<PlayerSession> session = maker->new_game(story, system_record, std::nullopt);
  // Taken before the move below leaves session null. The object itself stays at its address, so
  // the reference remains good under the window's ownership.
  PlayerSession& first = *session;
  PlayerWindow window(options, std::move(maker), story, std::move(session), program.scenarios,
                      card_batch, program.text_tables, disc);
  window.set_text_atlases(read_text_atlas(disc, program.tables, options.root, kMarkAtlasMember),
                          read_text_atlas(disc, program.tables, options.root, kLoveAtlasMember));
  window.load_settings();
  if (!options.verifying) {
    window.load_missing_texts();
    first.enable_audio();
  }
  window.state().continue_available = window.actions().any_pc_save_exists(story);
  // Of the verification runs only kTitle opens on the chooser; the others start on the story
  // session built above.
  if (!options.verifying || options.mode == VerificationMode::kTitle) window.enter_story_chooser();
  if (!options.verifying)
    remember_disc(options.root, platform::process_environment().path_variable(kDiscImageVariable),
                  [](const char* text) { OutputDebugStringA(text); });
  return run_window(window, instance);
}

}  // namespace hq7::platform::windows
