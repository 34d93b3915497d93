// The game session as the session saves see it: a save of the running game, a new game loaded
// from a save (with the migrations of older saves), the system menu's state as a save asks it,
// and the media sections over the session's media backend and its image services.

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "guest/native_services.h"
#include "media/session_media.h"
#include "session/manager_migrations.h"
#include "session/project_game.h"
#include "text/system_menu_driver.h"
#include "text/system_menu_state.h"

namespace hq7 {

namespace {

// A voice as a save holds it: its sound named by its id and the digest of its source bytes.
SavedMixerVoice saved_voice(const MixerVoice& voice) {
  // The sound data itself stays out of the save, so voice.sound must be set here for its digest to
  // be read. Start gains, target gains and ramp position are all kept, so a voice saved halfway
  // through a ramp can go on from there. Each field written here, except the digest, has its
  // counterpart in restored_voice; a new field belongs in both.
  return {.sound_id = voice.id,
          .channel_index = voice.channel,
          .source_digest = voice.sound->sha256,
          .position = voice.position,
          .start_delay = voice.delay,
          .gain_ramp_position = voice.ramp_position,
          .gain_ramp_length = voice.ramp_length,
          .start_left_gain = voice.start_left,
          .start_right_gain = voice.start_right,
          .left_gain = voice.target_left,
          .right_gain = voice.target_right,
          .looping = voice.looping,
          .stop_at_ramp_end = voice.stopping,
          .lane = voice.tap,
          .volume = voice.volume,
          .pan = voice.pan,
          .pitch_factor = voice.pitch.value,
          .pitch_ramp_step = voice.pitch.step,
          .pitch_ramp_target = voice.pitch.target};
}

// Reverses saved_voice field by field, with the sound handed in by the caller because a save only
// names it. The digest is not copied back: the prepared sound carries its own.
MixerVoice restored_voice(const SavedMixerVoice& saved,
                          std::shared_ptr<const PreparedSound> sound) {
  MixerVoice voice;
  // These three values go by position, not by name, so their order must stay factor, step, target.
  voice.pitch = {saved.pitch_factor, saved.pitch_ramp_step, saved.pitch_ramp_target};
  voice.sound = std::move(sound);
  voice.position = saved.position;
  voice.delay = saved.start_delay;
  voice.ramp_position = saved.gain_ramp_position;
  voice.ramp_length = saved.gain_ramp_length;
  voice.id = saved.sound_id;
  voice.channel = saved.channel_index;
  voice.tap = saved.lane;
  voice.volume = saved.volume;
  voice.pan = saved.pan;
  voice.start_left = saved.start_left_gain;
  voice.start_right = saved.start_right_gain;
  voice.target_left = saved.left_gain;
  voice.target_right = saved.right_gain;
  voice.looping = saved.looping;
  voice.stopping = saved.stop_at_ramp_end;
  return voice;
}

// The session's media as a save sees them: the image services' generations and presentation,
// the media backend's scene worker and the mixer's voices and music. A load prepares every saved
// voice's sound and the saved music again, keeps them for the mixer's restore, and the restore
// puts them into the voices.
class ProjectSessionMedia final : public SessionMedia {
 public:
  // Keeps references only and starts with no prepared sounds or music, so each instance serves one
  // write or one restore.
  ProjectSessionMedia(SourceMediaActiveBackend& backend, ProjectImageServices& services,
                      ProjectMixer& mixer)
      : backend_(backend), services_(services), mixer_(mixer) {}

  std::vector<SavedScene> prepared_scenes() override { return services_.saved_scenes(); }
  // A generation without a movie gives empty timings instead of an error. The sound flag is a
  // number in the prepared movie and becomes true for any nonzero value.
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
  PreparedSoundFacts decode_se(std::uint32_t sound_id) override {
    // The lookup inserts an empty pointer for a new id, and the reference lets the next line fill
    // that same entry. Each id is thus decoded once: voices with ids 5, 5 and 9 cost two decodes,
    // and both voices of id 5 share one sound. If decoding throws, the entry stays empty and a
    // later call tries again.
    std::shared_ptr<const PreparedSound>& sound = sounds_[sound_id];
    if (!sound) sound = services_.decode_se(sound_id);
    return {sound->sha256, static_cast<std::uint32_t>(sound->channels.size())};
  }
  // Keeps the piece in music_ for restore_music, and a second call replaces it. The returned disc
  // member lets the caller see which source the name leads to now.
  std::string prepare_music(const std::string& music_name) override {
    music_ = services_.prepare_music(music_name);
    return source_path(*music_);
  }
  SceneWorkerCheckpoint save_scene_worker() override { return backend_.save_scene_worker(); }
  void restore_scene_worker(const SceneWorkerCheckpoint& checkpoint) override {
    backend_.restore_scene_worker(checkpoint);
  }
  void retain_prefetch(const std::string& request_token, std::uint64_t generation) override {
    backend_.retain_prefetch(request_token, generation);
  }
  // The descriptor check has to run inside a media frame, and the frame is closed on both ways
  // out: with true after a successful check, with false when it throws. Without the catch, an
  // exception would leave the frame open.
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
  // The voices keep the mixer's order, which restore_voices keeps as well.
  std::vector<SavedMixerVoice> sound_voices() override {
    std::vector<SavedMixerVoice> voices;
    for (const MixerVoice& voice : mixer_.voices()) voices.push_back(saved_voice(voice));
    return voices;
  }
  // With no music in the mixer the record stays at its defaults; otherwise active is 1. A piece
  // without a bound disc member makes source_path throw, which ends the save.
  SavedMusicVoice music_voice() override {
    if (!mixer_.music()) return {};
    const MusicVoice& music = *mixer_.music();
    return {.active = 1,
            .music_name = music.music->name,
            .source_path = source_path(*music.music),
            .position = music.position,
            .gain_ramp_position = music.ramp_position,
            .gain_ramp_length = music.ramp_length,
            .start_gain = music.start_gain,
            .gain = music.target_gain,
            .stop_at_ramp_end = music.stopping};
  }
  // The saved voices over the sounds decode_se prepared for them.
  void restore_voices(std::vector<SavedMixerVoice> saved) override {
    // The whole list is built before the mixer is touched. An id that decode_se has not prepared
    // makes at() throw, and the mixer then still has its earlier voices.
    std::vector<MixerVoice> voices;
    for (const SavedMixerVoice& voice : saved)
      voices.push_back(restored_voice(voice, sounds_.at(voice.sound_id)));
    mixer_.restore_voice(std::move(voices));
  }
  // The saved music over the piece prepare_music prepared for it.
  void restore_music(const SavedMusicVoice& saved) override {
    // Neither saved.active nor the saved names are read here. Call this only when there is music
    // to restore and after prepare_music, because music_ is null until then.
    MusicVoice music;
    music.music = music_;
    music.position = saved.position;
    music.ramp_position = saved.gain_ramp_position;
    music.ramp_length = saved.gain_ramp_length;
    music.start_gain = saved.start_gain;
    music.target_gain = saved.gain;
    music.stopping = saved.stop_at_ramp_end;
    mixer_.restore_music(std::move(music));
  }

 private:
  // The disc member a piece was decoded from.
  std::string source_path(const PreparedMusic& music) const {
    const data::MemberBinding* bound = services_.binding(music.name);
    if (bound == nullptr) throw std::runtime_error(kUnboundVorbisMessage + music.name);
    return bound->member;
  }

  // The three references are borrowed from the game session, which must outlive this object.
  SourceMediaActiveBackend& backend_;
  ProjectImageServices& services_;
  ProjectMixer& mixer_;
  // Filled by decode_se and read by restore_voices. Restored voices hold their own share of a
  // sound, so it lives on after this map is gone.
  std::map<std::uint32_t, std::shared_ptr<const PreparedSound>> sounds_;
  std::shared_ptr<const PreparedMusic> music_;
};

}  // namespace

// The hq7:: prefix is needed here and in the forwarding members below: the bare name would find
// the member itself and hide the free function.
void ProjectGame::write_session_save(const std::filesystem::path& target, bool from_menu,
                                     std::uint64_t card_option, bool clear_request,
                                     const platform::CardWriterLock* held_lock) {
  hq7::write_session_save(*this, target, from_menu, card_option, clear_request, held_lock);
}

// The new game is built only when the free function calls the lambda, over the same host, root and
// story. The lambda captures by reference, so it must not be kept beyond this call.
std::unique_ptr<ProjectGame> ProjectGame::load_session_save(
    const SessionHost& host, const std::filesystem::path& root, std::string_view story,
    const std::filesystem::path& save_path) {
  return hq7::load_session_save<ProjectGame>(
      save_path, story, host.disc().tables().manifest_or_refuse().executable.sha256,
      [&] { return std::make_unique<ProjectGame>(host, root, story); });
}

// Both migrations change ram_ in place, so the saved memory must already be there. The choice
// tasks are given the arena from kStart to kEnd to work with, the panel manager only its address.
void ProjectGame::migrate_saved_state() {
  migrate_saved_choice_tasks(ram_, ram_.manager_address(), MigrationArena::kStart,
                             MigrationArena::kEnd);
  migrate_saved_panel_manager(ram_, ram_.manager_address());
}

SaveMenuState ProjectGame::read_system_menu_state(GuestRam& ram, std::uint32_t manager) {
  const SystemMenuState state = hq7::read_system_menu_state(ram, manager);
  return {state.present, state.save_and_quit_offered, static_cast<std::uint32_t>(state.screen)};
}

void ProjectGame::confirm_save_and_quit(GuestRam& ram, std::uint32_t manager) {
  hq7::confirm_save_and_quit(host_.dispatcher(), ram, manager);
}

void ProjectGame::setup_autosave_slot(GuestRam& ram, std::uint32_t manager, std::uint32_t slot,
                                      bool leave_menu) {
  hq7::setup_autosave_slot(host_.dispatcher(), ram, manager, slot, leave_menu);
}

// Writes from the guest memory passed in as saved, whereas the restore below works on ram_.
void ProjectGame::write_media_sections(SaveBuffer& buffer, GuestRam& saved) {
  ProjectSessionMedia media(media_backend_, image_services_, mixer_);
  write_session_media(buffer, media, saved);
}

// One media object must serve the whole restore, since the sounds and music prepared for the saved
// voices are kept in it until they are put into the mixer.
void ProjectGame::restore_media_sections(SaveReader& reader, SessionSaveVersionRules rules) {
  ProjectSessionMedia media(media_backend_, image_services_, mixer_);
  restore_session_media(reader, rules, media, ram_);
}

}  // namespace hq7
