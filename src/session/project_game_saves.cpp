// The game session as the session saves see it: a save of the running game, a new game loaded
// from a save (with the migrations of older saves), the system menu's state as a save asks it,
// and the media sections over the session's media backend and its image services.

#include <string>

#include "guest/native_services.h"
#include "media/session_media.h"
#include "session/manager_migrations.h"
#include "session/project_game.h"
#include "text/system_menu_state.h"

namespace hq7 {

namespace {

// The session's media as a save sees them: the image services' generations and presentation,
// the media backend's scene worker. The sound banks and the mixer prepare and play no sound yet,
// so a save finds none to write and a load accepts only a save that holds none either.
class ProjectSessionMedia final : public SessionMedia {
 public:
  ProjectSessionMedia(SourceMediaActiveBackend& backend, ProjectImageServices& services)
      : backend_(backend), services_(services) {}

  std::vector<SavedScene> prepared_scenes() override { return services_.saved_scenes(); }
  MovieTimings prepared_movie(std::uint64_t generation) override {
    const std::shared_ptr<const PreparedMovie> movie = services_.movie(generation);
    if (!movie) return {};
    return {movie->timings, movie->sound.has_sound != 0};
  }
  VisibleScene visible_scene() override { return services_.visible_scene(); }
  void rebuild_saved_scene(std::uint64_t generation, const MediaPlan& plan) override {
    services_.rebuild_saved_scene(generation, plan);
  }
  void restore_visible_scene(const VisibleScene& scene) override {
    services_.restore_visible_scene(scene);
  }
  PreparedSoundFacts decode_se(std::uint32_t) override {
    raise_missing_native_service("decode_se");
  }
  std::string prepare_music(const std::string&) override {
    raise_missing_native_service("prepare_music");
  }
  SceneWorkerCheckpoint save_scene_worker() override { return backend_.save_scene_worker(); }
  void restore_scene_worker(const SceneWorkerCheckpoint& checkpoint) override {
    backend_.restore_scene_worker(checkpoint);
  }
  void retain_prefetch(const std::string& request_token, std::uint64_t generation) override {
    backend_.retain_prefetch(request_token, generation);
  }
  void commit_completed_descriptor(GuestRam& ram) override {
    backend_.begin_media_frame();
    try {
      backend_.check_completed_descriptor(ram);
    } catch (...) {
      backend_.end_media_frame(false);
      throw;
    }
    backend_.end_media_frame(true);
  }
  std::vector<MixerVoice> sound_voices() override { return {}; }
  MusicVoice music_voice() override { return {}; }
  void restore_voices(std::vector<MixerVoice> voices) override {
    if (!voices.empty()) raise_missing_native_service("restore_voices");
  }
  void restore_music(const MusicVoice&) override { raise_missing_native_service("restore_music"); }

 private:
  SourceMediaActiveBackend& backend_;
  ProjectImageServices& services_;
};

}  // namespace

void ProjectGame::write_session_save(const std::filesystem::path& target, bool from_menu,
                                     std::uint64_t card_option, bool clear_request,
                                     const platform::CardWriterLock* held_lock) {
  hq7::write_session_save(*this, target, from_menu, card_option, clear_request, held_lock);
}

std::unique_ptr<ProjectGame> ProjectGame::load_session_save(
    const SessionHost& host, const std::filesystem::path& root, std::string_view story,
    const std::filesystem::path& save_path) {
  return hq7::load_session_save<ProjectGame>(
      save_path, story, host.disc().tables().manifest_or_refuse().executable.sha256,
      [&] { return std::make_unique<ProjectGame>(host, root, story); });
}

void ProjectGame::migrate_saved_state() {
  migrate_saved_choice_tasks(ram_, ram_.manager_address(), MigrationArena::kStart,
                             MigrationArena::kEnd);
  migrate_saved_panel_manager(ram_, ram_.manager_address());
}

SaveMenuState ProjectGame::read_system_menu_state(GuestRam& ram, std::uint32_t manager) {
  const SystemMenuState state = hq7::read_system_menu_state(ram, manager);
  return {state.present, state.save_and_quit_offered, static_cast<std::uint32_t>(state.screen)};
}

void ProjectGame::confirm_save_and_quit(GuestRam&, std::uint32_t) {
  raise_missing_native_service("confirm_save_and_quit");
}

void ProjectGame::setup_autosave_slot(GuestRam&, std::uint32_t, std::uint32_t, bool) {
  raise_missing_native_service("setup_autosave_slot");
}

void ProjectGame::write_media_sections(SaveBuffer& buffer, GuestRam& saved) {
  ProjectSessionMedia media(media_backend_, image_services_);
  write_session_media(buffer, media, saved);
}

void ProjectGame::restore_media_sections(SaveReader& reader, SessionSaveVersionRules rules) {
  ProjectSessionMedia media(media_backend_, image_services_);
  restore_session_media(reader, rules, media, ram_);
}

}  // namespace hq7
