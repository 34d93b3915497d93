/*
 * Converts the media state of a saved session to and from bytes: prepared scenes with their plans,
 * the presentation, the scene worker, the mixer voices and the music voice. Readers take fields in
 * the order the matching writer appends them, so a change to one side needs the same change to the
 * other. Writers put down the full current layout, while SessionSaveVersionRules tells the readers
 * which fields a given file has. Two gaps are filled from elsewhere: a playing movie's sample
 * position from movie timings, and looping voices' lane, volume and pan from a table in guest
 * memory, once the voices have been read.
 */
#include "media/media_save_sections.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

#include "media/legacy_looping_voices.h"

namespace hq7 {
namespace {

// Frames of the movie clock run at 60 a second; a second holds 48,000 sample frames, 800 a frame.
constexpr std::uint64_t kClockTicksPerSecond = 60;
constexpr std::uint64_t kSampleFramesPerTick = 800;
// The lane is stored in one byte.
constexpr std::uint32_t kSavedLaneLimit = 0xFF;

void write_plan_row(SaveBuffer& buffer, const MediaPlanRow& row) {
  buffer.append_string(row.dependency_name, kSavedNameLimit, "dependency name");
  buffer.append_string(row.resource_name, kSavedNameLimit, "resource name");
  buffer.append_string(row.member_path, kSavedNameLimit, "member path");
  buffer.append_le(row.type_index, 4);
  buffer.append_le(row.member_number, 4);
  buffer.append_le(row.type_flags, 4);
  // Kind and audio class go through append_count with a limit, and read_plan_row passes the same
  // limits, so raising one means changing a constant shared by both directions.
  buffer.append_count(row.kind, kSavedRowKindLimit, "kind");
  buffer.append_bool(row.first_type_flag, "first type flag");
  buffer.append_count(row.audio_class, kSavedAudioClassLimit, "audio class");
  buffer.append_bool(row.second_type_flag, "second type flag");
}

MediaPlanRow read_plan_row(SaveReader& reader) {
  MediaPlanRow row;
  row.dependency_name = reader.read_string(kSavedNameLimit);
  row.resource_name = reader.read_string(kSavedNameLimit);
  row.member_path = reader.read_string(kSavedNameLimit);
  row.type_index = reader.read_u32();
  row.member_number = reader.read_u32();
  row.type_flags = reader.read_u32();
  row.kind = reader.read_count(kSavedRowKindLimit);
  row.first_type_flag = reader.read_bool();
  row.audio_class = reader.read_count(kSavedAudioClassLimit);
  row.second_type_flag = reader.read_bool();
  return row;
}

// The plan's fields, with its final plan flag right after the paths.
void write_plan(SaveBuffer& buffer, const MediaPlan& plan) {
  buffer.append_string(plan.request_token, kSavedNameLimit, "request token");
  buffer.append_string(plan.primary_path, kSavedNameLimit, "primary path");
  buffer.append_string(plan.preview_path, kSavedNameLimit, "preview path");
  buffer.append_bool(plan.final_plan, "final plan flag");
  // The row count precedes the rows because read_plan sizes its vector from it before reading the
  // first row; the music names work the same way.
  buffer.append_count(plan.rows.size(), kSavedPlanRowLimit, "resource rows");
  for (const MediaPlanRow& row : plan.rows) write_plan_row(buffer, row);
  buffer.append_count(plan.music_names.size(), kSavedMusicNameLimit, "music names");
  for (const std::string& name : plan.music_names)
    buffer.append_string(name, kSavedNameLimit, "music name");
  buffer.append_word_list(plan.sound_ids, "sound ids");
  buffer.append_word_list(plan.retained_sound_ids, "retained sound ids");
}

MediaPlan read_plan(SaveReader& reader) {
  MediaPlan plan;
  plan.request_token = reader.read_string(kSavedNameLimit);
  plan.primary_path = reader.read_string(kSavedNameLimit);
  plan.preview_path = reader.read_string(kSavedNameLimit);
  plan.final_plan = reader.read_bool();
  // The count is read against the writer's limit before the resize, so the loop below fills
  // exactly as many rows as were announced and leaves the reader at the music name count.
  plan.rows.resize(reader.read_count(kSavedPlanRowLimit));
  for (MediaPlanRow& row : plan.rows) row = read_plan_row(reader);
  plan.music_names.resize(reader.read_count(kSavedMusicNameLimit));
  for (std::string& name : plan.music_names) name = reader.read_string(kSavedNameLimit);
  plan.sound_ids = reader.read_word_list();
  plan.retained_sound_ids = reader.read_word_list();
  return plan;
}

// The sample position of a playing movie in a file that did not store it.
std::uint64_t derived_sample_position(const SceneWorkerCheckpoint& worker,
                                      const MovieTimingsByGeneration& movies) {
  // The timings are looked up by the committed generation, not the prepared one, so the caller's
  // map must hold an entry for it; a missing entry raises instead of starting the sound at a
  // guessed place.
  const auto found = movies.find(worker.committed_generation);
  if (found == movies.end()) throw std::runtime_error(kUnboundSceneWorkerGenerationMessage);
  const MovieTimings& movie = found->second;
  // Without pss_audio the position is 0, and this return comes before the part and rate checks, so
  // a bad part number does not raise for such a movie.
  if (!movie.pss_audio) return 0;
  // Parts are numbered from 0: with two parts, 0 and 1 pass and 2 raises.
  if (worker.movie_part >= movie.parts.size())
    throw std::runtime_error(kInvalidSavedMoviePartMessage);
  const MoviePartTiming& part = movie.parts[worker.movie_part];
  // The numerator is the divisor of the result below, so zero has to be refused first.
  if (part.rate_numerator == 0) throw std::runtime_error(kInvalidSavedMovieRateMessage);
  // Ticks count in units of 1 / (60 * rate_numerator) second, which lets the phase be added
  // without rounding. At rate 30/1, frame 15 and phase 0 this gives 900 ticks, and 900 * 800 / 30
  // = 24,000 sample frames, half a second; a phase of 15 would add 400 more. The denominator is
  // widened first so that the product is formed in 64 bits, and the single division comes last so
  // that only one truncation occurs.
  const std::uint64_t ticks =
      std::uint64_t{part.rate_denominator} * worker.movie_frame * kClockTicksPerSecond +
      worker.movie_phase;
  return part.sound_lead + ticks * kSampleFramesPerTick / part.rate_numerator;
}

struct LegacyLoopingEntry {
  std::uint32_t sound_id = 0;
  std::int32_t volume = 0;
  std::int32_t pan = 0;
};

std::vector<LegacyLoopingEntry> read_legacy_table(GuestRam& ram) {
  using Table = LegacyLoopingVoiceTable;
  const std::uint32_t count = ram.load32(Table::kCount);
  // The count comes from guest memory, so it is checked before it sizes the vector or drives the
  // entry addresses. A count equal to kMaxEntries is still accepted.
  if (count > Table::kMaxEntries) throw std::runtime_error(kInvalidLegacyLoopingTableMessage);
  std::vector<LegacyLoopingEntry> entries(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    entries[i].sound_id = ram.load32(Table::entry(i) + Table::kSoundId);
    // Volume and pan are signed values held in 32-bit guest words: a loaded 0xFFFFFFFF becomes -1.
    entries[i].volume = static_cast<std::int32_t>(ram.load32(Table::entry(i) + Table::kVolume));
    entries[i].pan = static_cast<std::int32_t>(ram.load32(Table::entry(i) + Table::kPan));
  }
  return entries;
}

}  // namespace

void write_prepared_scenes(SaveBuffer& buffer, std::span<const SavedScene> scenes) {
  buffer.append_count(scenes.size(), kSavedSceneLimit, "prepared scenes");
  for (const SavedScene& scene : scenes) {
    buffer.append_le(scene.generation, 8);
    write_plan(buffer, scene.plan);
  }
}

std::vector<SavedScene> read_prepared_scenes(SaveReader& reader) {
  std::vector<SavedScene> scenes(reader.read_count(kSavedSceneLimit));
  for (SavedScene& scene : scenes) {
    scene.generation = reader.read_u64();
    scene.plan = read_plan(reader);
  }
  return scenes;
}

void write_presentation(SaveBuffer& buffer, const VisibleScene& scene) {
  buffer.append_le(scene.presented_generation, 8);
  buffer.append_le(scene.next_generation, 8);
  buffer.append_bool(scene.deferred_release, "deferred release flag");
  buffer.append_le(scene.movie_part, 4);
  buffer.append_le(scene.movie_frame, 4);
}

VisibleScene read_presentation(SaveReader& reader, SessionSaveVersionRules rules) {
  VisibleScene scene;
  scene.presented_generation = reader.read_u64();
  scene.next_generation = reader.read_u64();
  scene.deferred_release = reader.read_bool();
  // A file without movie positions ends this section after the deferred release flag; reading on
  // would consume the bytes that follow it. The two movie fields then keep what VisibleScene's
  // construction gave them.
  if (rules.movie_position()) {
    scene.movie_part = reader.read_u32();
    scene.movie_frame = reader.read_u32();
  }
  return scene;
}

void write_scene_worker(SaveBuffer& buffer, const SceneWorkerCheckpoint& worker) {
  buffer.append_le(worker.pending_descriptor, 4);
  buffer.append_le(worker.prepared_generation, 8);
  buffer.append_le(worker.committed_generation, 8);
  buffer.append_bool(worker.stream_finish_pending, "stream finish pending");
  buffer.append_le(worker.movie_part, 4);
  buffer.append_le(worker.movie_frame, 4);
  buffer.append_le(worker.movie_phase, 4);
  buffer.append_bool(worker.movie_playing, "movie playing");
  buffer.append_bool(worker.movie_looping, "movie looping");
  buffer.append_le(worker.movie_sample_position, 8);
}

SceneWorkerCheckpoint read_scene_worker(SaveReader& reader, SessionSaveVersionRules rules,
                                        const MovieTimingsByGeneration& movies) {
  SceneWorkerCheckpoint worker;
  worker.pending_descriptor = reader.read_u32();
  worker.prepared_generation = reader.read_u64();
  worker.committed_generation = reader.read_u64();
  worker.stream_finish_pending = reader.read_bool();
  // Older layouts stop here, so the movie fields stay as constructed and the movie timings are not
  // consulted.
  if (!rules.movie_position()) return worker;
  worker.movie_part = reader.read_u32();
  worker.movie_frame = reader.read_u32();
  worker.movie_phase = reader.read_u32();
  worker.movie_playing = reader.read_bool();
  worker.movie_looping = reader.read_bool();
  // The derivation uses the committed generation, part, frame and phase, so it has to come after
  // those reads. It runs only for a playing movie; a stopped one keeps the constructed position
  // and needs no entry in the timings map.
  if (rules.movie_sample_position()) {
    worker.movie_sample_position = reader.read_u64();
  } else if (worker.movie_playing != 0) {
    worker.movie_sample_position = derived_sample_position(worker, movies);
  }
  return worker;
}

void write_sound_voices(SaveBuffer& buffer, std::span<const SavedMixerVoice> voices) {
  buffer.append_count(voices.size(), kSavedVoiceLimit, "sound voices");
  for (const SavedMixerVoice& voice : voices) {
    buffer.append_le(voice.sound_id, 4);
    buffer.append_le(voice.channel_index, 4);
    buffer.append_string(voice.source_digest, kSavedDigestLimit, "source digest");
    buffer.append_le(voice.position, 8);
    buffer.append_le(voice.start_delay, 8);
    buffer.append_le(voice.gain_ramp_position, 8);
    buffer.append_le(voice.gain_ramp_length, 8);
    buffer.append_float(voice.start_left_gain);
    buffer.append_float(voice.start_right_gain);
    buffer.append_float(voice.left_gain);
    buffer.append_float(voice.right_gain);
    buffer.append_bool(voice.looping, "looping");
    buffer.append_bool(voice.stop_at_ramp_end, "stop at ramp end");
    // The lane is wider in memory than its one byte in the file, so it is checked before it is
    // narrowed: 255 is stored, 256 raises. By then the voice's earlier fields are already in the
    // buffer, so a buffer left by this exception holds a partial voice.
    if (voice.lane > kSavedLaneLimit)
      throw std::runtime_error(std::string(kSavedFieldOverLimitPrefix) + "lane");
    buffer.append_le(voice.lane, 1);
    // The cast keeps the bit pattern of a negative value, so -1 goes out as 0xFFFFFFFF and is read
    // back as signed.
    buffer.append_le(static_cast<std::uint32_t>(voice.volume), 4);
    buffer.append_le(static_cast<std::uint32_t>(voice.pan), 4);
    buffer.append_float(voice.pitch_factor);
    buffer.append_float(voice.pitch_ramp_step);
    buffer.append_float(voice.pitch_ramp_target);
  }
}

std::vector<SavedMixerVoice> read_sound_voices(SaveReader& reader, SessionSaveVersionRules rules) {
  std::vector<SavedMixerVoice> voices(reader.read_count(kSavedVoiceLimit));
  for (SavedMixerVoice& voice : voices) {
    voice.sound_id = reader.read_u32();
    voice.channel_index = reader.read_u32();
    voice.source_digest = reader.read_string(kSavedDigestLimit);
    voice.position = reader.read_u64();
    voice.start_delay = reader.read_u64();
    voice.gain_ramp_position = reader.read_u64();
    voice.gain_ramp_length = reader.read_u64();
    voice.start_left_gain = reader.read_float();
    voice.start_right_gain = reader.read_float();
    voice.left_gain = reader.read_float();
    voice.right_gain = reader.read_float();
    voice.looping = reader.read_bool();
    voice.stop_at_ramp_end = reader.read_bool();
    // Lane with volume, pan, and pitch are each governed by their own rule. A group the file lacks
    // is skipped without moving the reader, and its fields stay as constructed until
    // apply_legacy_looping_voices possibly fills lane, volume and pan.
    if (rules.voice_lane_and_volume()) {
      voice.lane = reader.read_u8();
      voice.volume = reader.read_i32();
    }
    if (rules.voice_pan()) voice.pan = reader.read_i32();
    if (rules.voice_pitch()) {
      voice.pitch_factor = reader.read_float();
      voice.pitch_ramp_step = reader.read_float();
      voice.pitch_ramp_target = reader.read_float();
    }
  }
  return voices;
}

void apply_legacy_looping_voices(std::span<SavedMixerVoice> voices,
                                 std::span<const std::uint32_t> channel_counts,
                                 SessionSaveVersionRules rules, GuestRam& ram) {
  // Entry i of channel_counts belongs to voice i. The sizes are compared before the version rule,
  // so a mismatched call raises even for files that need no legacy handling.
  if (channel_counts.size() != voices.size())
    throw std::logic_error("Legacy looping voices need one channel count per voice");
  if (!rules.legacy_looping_voices()) return;
  // With no looping voice the guest table is not read at all, so an out-of-range count in it
  // cannot fail the load.
  if (std::none_of(voices.begin(), voices.end(),
                   [](const SavedMixerVoice& voice) { return voice.looping != 0; })) {
    return;
  }
  const std::vector<LegacyLoopingEntry> table = read_legacy_table(ram);
  // The next lane of each sound id's single-channel looping voices.
  std::map<std::uint32_t, std::uint32_t> next_lane;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    SavedMixerVoice& voice = voices[i];
    if (voice.looping == 0) continue;
    // The first entry with the voice's sound id wins, and several voices may share one entry, as
    // the two sides of one sound do.
    const auto entry = std::find_if(
        table.begin(), table.end(),
        [&](const LegacyLoopingEntry& candidate) { return candidate.sound_id == voice.sound_id; });
    const bool matched = entry != table.end();
    if (!rules.voice_lane_and_volume()) {
      // A two-channel sound takes its channel index as lane. Others alternate per sound id in
      // voice order: three such voices of one id get lanes 0, 1, 0, the counter starting at 0
      // because the map creates missing entries with zero. The lane is set even when the table has
      // no entry for the id, whereas volume and pan then stay as they were.
      voice.lane = channel_counts[i] == 2 ? voice.channel_index : next_lane[voice.sound_id]++ % 2;
      if (matched) voice.volume = entry->volume;
    }
    if (matched) voice.pan = entry->pan;
  }
}

void write_music_voice(SaveBuffer& buffer, const SavedMusicVoice& music) {
  buffer.append_bool(music.active, "active");
  // An inactive voice is stored as its flag alone, and read_music_voice stops at the same point.
  if (music.active == 0) return;
  buffer.append_string(music.music_name, kSavedNameLimit, "music name");
  buffer.append_string(music.source_path, kSavedMusicSourceLimit, "source path");
  buffer.append_le(music.position, 8);
  buffer.append_le(music.gain_ramp_position, 8);
  buffer.append_le(music.gain_ramp_length, 8);
  buffer.append_float(music.start_gain);
  buffer.append_float(music.gain);
  buffer.append_bool(music.stop_at_ramp_end, "stop at ramp end");
}

std::optional<SavedMusicVoice> read_music_voice(SaveReader& reader, SessionSaveVersionRules rules) {
  // An empty result stands both for a file without this section, where nothing is consumed, and
  // for an inactive voice, where the flag has been consumed.
  if (!rules.music_voice()) return std::nullopt;
  SavedMusicVoice music;
  music.active = reader.read_bool();
  if (music.active == 0) return std::nullopt;
  music.music_name = reader.read_string(kSavedNameLimit);
  music.source_path = reader.read_string(kSavedMusicSourceLimit);
  music.position = reader.read_u64();
  music.gain_ramp_position = reader.read_u64();
  music.gain_ramp_length = reader.read_u64();
  music.start_gain = reader.read_float();
  music.gain = reader.read_float();
  music.stop_at_ramp_end = reader.read_bool();
  return music;
}

}  // namespace hq7
