/*
 * Turns a session save's bytes into one record and back, section by section. Both directions keep
 * the same order: story, guest memory, scenes, presentation, scene worker, voices, music, last PCM
 * frame, glyphs. Reading passes one reader from section to section, so no call can be moved or
 * skipped, and later sections lean on earlier results: the scenes' movies feed the scene worker,
 * and the restored guest memory feeds the voices and glyphs.
 */
#include "media/session_save_contents.h"

#include <stdexcept>

#include "media/media_save_sections.h"

namespace hq7 {

SessionSaveContents read_session_save_contents(std::span<const std::uint8_t> file,
                                               const CheckpointIdentity& identity,
                                               SavedMediaSource& media) {
  const CheckedSessionSave checked = check_session_save(file);
  SessionSaveContents contents;
  contents.rules = checked.rules;
  contents.digest = checked.digest;
  SaveReader reader = checked.sections();
  contents.story = read_saved_story(reader);
  contents.guest = restore_core_checkpoint(read_saved_guest_memory(reader), identity);
  contents.scenes = read_prepared_scenes(reader);
  MovieTimingsByGeneration movies;
  for (const SavedScene& scene : contents.scenes)
    movies.emplace(scene.generation, media.prepared_movie(scene));
  contents.presentation = read_presentation(reader, contents.rules);
  contents.scene_worker = read_scene_worker(reader, contents.rules, movies);
  contents.voices = read_sound_voices(reader, contents.rules);
  // One entry for each voice, in the order of the voices, so that both lists can be matched by
  // index. A sound played by two voices is asked for twice.
  std::vector<std::uint32_t> channels;
  for (const SavedMixerVoice& voice : contents.voices)
    channels.push_back(media.sound_channels(voice.sound_id));
  apply_legacy_looping_voices(contents.voices, channels, contents.rules, *contents.guest);
  contents.music = read_music_voice(reader, contents.rules);
  contents.last_pcm = read_last_pcm_frame(reader);
  contents.glyphs = read_text_glyphs(reader, contents.rules, *contents.guest);
  reader.expect_end();
  return contents;
}

std::vector<std::uint8_t> write_session_save_contents(const SessionSaveContents& contents,
                                                      const CheckpointIdentity& identity) {
  // A default-made record has a null guest, and both the guest memory and the glyph sections
  // dereference it below.
  if (!contents.guest) throw std::logic_error("A session save needs the game's guest memory");
  SaveBuffer buffer = begin_session_save(contents.rules.card_bound());
  write_saved_story(buffer, contents.story);
  write_saved_guest_memory(buffer, build_core_checkpoint(*contents.guest, identity));
  write_prepared_scenes(buffer, contents.scenes);
  write_presentation(buffer, contents.presentation);
  write_scene_worker(buffer, contents.scene_worker);
  write_sound_voices(buffer, contents.voices);
  // The music section is written even when no music plays, as a default voice, so that the
  // sections behind it stay in place.
  write_music_voice(buffer, contents.music.value_or(SavedMusicVoice{}));
  write_last_pcm_frame(buffer, contents.last_pcm);
  write_text_glyphs(buffer, contents.glyphs, *contents.guest);
  return finish_session_save(std::move(buffer));
}

}  // namespace hq7
