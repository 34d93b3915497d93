/*
 * Saves the media state of a session and puts it back: prepared scenes, presentation, scene
 * worker, sound voices and music. Both directions use the same order, which the reader depends on.
 * Scenes come first because the later parts refer to them by generation number. Saved state is
 * checked against the scenes, guest memory and sound sources before it is used, and a mismatch
 * throws. A throw partway through a restore leaves the earlier parts already restored.
 */
#include "media/session_media.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "guest/scene_state.h"
#include "media/media_save_sections.h"

namespace hq7 {
namespace {

constexpr std::uint32_t kRequestedDescriptor = SceneState::at(SceneState::kRequestedDescriptor);
constexpr std::uint32_t kCompletedDescriptor = SceneState::at(SceneState::kCompletedDescriptor);
constexpr std::uint32_t kCurrentSceneName = SceneState::at(SceneState::kCurrentName);
// The scene descriptor's request word the loader reads first.
constexpr std::uint32_t kDescriptorBytes = 2;

// The committed scene's request token: 1 to 23 bytes.
constexpr std::size_t kMaxCommittedToken = 23;

// Whether the zero-terminated guest string at address is text, byte for byte.
bool guest_string_equals(GuestRam& ram, std::uint32_t address, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ram.load8(address + static_cast<std::uint32_t>(i)) != static_cast<std::uint8_t>(text[i]))
      return false;
  }
  // The terminator is compared as well, so "ab" does not match a guest string "abc"; an empty text
  // matches only a zero first byte.
  return ram.load8(address + static_cast<std::uint32_t>(text.size())) == 0;
}

bool has_generation(const std::vector<SavedScene>& scenes, std::uint64_t generation) {
  return std::any_of(scenes.begin(), scenes.end(),
                     [&](const SavedScene& scene) { return scene.generation == generation; });
}

// The generation must be in the list, since the search result is dereferenced unchecked;
// check_worker_generations establishes this before the load gets here.
const SavedScene& scene_of(const std::vector<SavedScene>& scenes, std::uint64_t generation) {
  return *std::find_if(scenes.begin(), scenes.end(),
                       [&](const SavedScene& scene) { return scene.generation == generation; });
}

// The scene worker's prepared and committed generations, where set, are prepared scenes.
void check_worker_generations(const SceneWorkerCheckpoint& worker,
                              const std::vector<SavedScene>& scenes) {
  for (const std::uint64_t generation : {worker.prepared_generation, worker.committed_generation}) {
    if (generation != 0 && !has_generation(scenes, generation))
      throw std::runtime_error(kUnboundSceneWorkerGenerationMessage);
  }
}

// Whether the saved pending descriptor fits the restored memory: it is the one the game requests,
// or (up to version 8) one the game had already completed while its scene was prepared. The
// second case is the legacy one, whose scene the load commits.
bool accept_pending_descriptor(const SceneWorkerCheckpoint& worker, SessionSaveVersionRules rules,
                               const std::vector<SavedScene>& scenes, GuestRam& ram) {
  const std::uint32_t descriptor = worker.pending_descriptor;
  if (descriptor == 0) return false;
  ram.check(descriptor, kDescriptorBytes);
  // This is the normal case: the game still requests the descriptor, so its preparation simply
  // goes on and nothing is committed.
  if (descriptor == ram.load32(kRequestedDescriptor)) return false;
  const bool completed = rules.completed_descriptor_accepted() && worker.prepared_generation != 0 &&
                         ram.load32(SceneState::kBase) == 0 &&
                         ram.load32(kRequestedDescriptor) == 0 &&
                         ram.load32(kCompletedDescriptor) == descriptor;
  if (!completed) throw std::runtime_error(kSavedDescriptorMismatchMessage);
  // The descriptor alone does not prove that the prepared scene is the completed one, so its
  // request token must also equal the current scene name in guest memory.
  const std::string& token = scene_of(scenes, worker.prepared_generation).plan.request_token;
  if (token.empty() || token.size() > kMaxCommittedToken ||
      !guest_string_equals(ram, kCurrentSceneName, token)) {
    throw std::runtime_error(kCommittedTokenMismatchMessage);
  }
  return true;
}

void restore_scene_worker(SaveReader& reader, SessionSaveVersionRules rules, SessionMedia& media,
                          GuestRam& ram) {
  const std::vector<SavedScene> scenes = media.prepared_scenes();
  MovieTimingsByGeneration movies;
  // Movie timings are gathered only for versions that saved a movie position without a sample
  // position; for other versions the map stays empty.
  if (rules.movie_position() && !rules.movie_sample_position()) {
    for (const SavedScene& scene : scenes)
      movies.emplace(scene.generation, media.prepared_movie(scene.generation));
  }
  const SceneWorkerCheckpoint worker = read_scene_worker(reader, rules, movies);
  // This must precede accept_pending_descriptor, which looks up the prepared scene without testing
  // that it exists.
  check_worker_generations(worker, scenes);
  const bool legacy_commit = accept_pending_descriptor(worker, rules, scenes, ram);
  media.restore_scene_worker(worker);

  const std::uint64_t presented = media.visible_scene().presented_generation;
  std::vector<std::pair<std::string, std::uint64_t>> prefetches;
  // Scenes with no other role go back to being prefetches under their request token. With scenes 4
  // to 7, 4 presented and committed and 5 prepared, 6 and 7 are retained.
  for (const SavedScene& scene : scenes) {
    if (scene.generation == presented || scene.generation == worker.prepared_generation ||
        scene.generation == worker.committed_generation) {
      continue;
    }
    prefetches.emplace_back(scene.plan.request_token, scene.generation);
  }
  for (const auto& [token, generation] : prefetches) media.retain_prefetch(token, generation);
  // The commit comes last because it acts on the worker state restored above.
  if (legacy_commit) media.commit_completed_descriptor(ram);
}

void restore_sound_voices(SaveReader& reader, SessionSaveVersionRules rules, SessionMedia& media,
                          GuestRam& ram) {
  std::vector<SavedMixerVoice> voices = read_sound_voices(reader, rules);
  std::vector<std::uint32_t> channels;
  for (const SavedMixerVoice& voice : voices) {
    const PreparedSoundFacts sound = media.decode_se(voice.sound_id);
    // A voice is resumed only on the sound data it was saved with; a different digest stops the
    // load.
    if (sound.source_digest != voice.source_digest)
      throw std::runtime_error(kSoundBankChangedMessage);
    // channels runs parallel to voices, one entry per voice in the same order, for the legacy step
    // below. That step must come before the voices are moved away.
    channels.push_back(sound.channels);
  }
  apply_legacy_looping_voices(voices, channels, rules, ram);
  media.restore_voices(std::move(voices));
}

}  // namespace

void write_session_media(SaveBuffer& buffer, SessionMedia& media, GuestRam& saved) {
  const std::vector<SavedScene> scenes = media.prepared_scenes();
  write_prepared_scenes(buffer, scenes);
  write_presentation(buffer, media.visible_scene());
  const SceneWorkerCheckpoint worker = media.save_scene_worker();
  // The guest memory must be the one saved along with this buffer, as the load compares the same
  // two descriptors. When this throws, the buffer already holds the scenes and the presentation
  // and is incomplete.
  if (worker.pending_descriptor != 0 &&
      worker.pending_descriptor != saved.load32(kRequestedDescriptor)) {
    throw std::runtime_error(kStaleSceneDescriptorMessage);
  }
  check_worker_generations(worker, scenes);
  write_scene_worker(buffer, worker);
  write_sound_voices(buffer, media.sound_voices());
  write_music_voice(buffer, media.music_voice());
}

void restore_session_media(SaveReader& reader, SessionSaveVersionRules rules, SessionMedia& media,
                           GuestRam& ram) {
  for (const SavedScene& scene : read_prepared_scenes(reader))
    media.rebuild_saved_scene(scene.generation, scene.plan);
  media.restore_visible_scene(read_presentation(reader, rules));
  restore_scene_worker(reader, rules, media, ram);
  restore_sound_voices(reader, rules, media, ram);
  const std::optional<SavedMusicVoice> music = read_music_voice(reader, rules);
  // A save without music ends the restore here. Otherwise the music is prepared by name, and the
  // path found must equal the saved one before playback state is restored onto it.
  if (!music) return;
  if (media.prepare_music(music->music_name) != music->source_path)
    throw std::runtime_error(kMusicSourceChangedMessage);
  media.restore_music(*music);
}

}  // namespace hq7
