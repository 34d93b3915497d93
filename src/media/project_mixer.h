#pragma once

// A session's mixer: the sound effects that play (as voices, one per tap of an effect's event) and
// the music. Each frame's SourceSoundEvent list starts, stops, ramps and re-routes them; a frame
// mixes 800 stereo sample frames at 48,000 Hz in double precision from a movie's sound, the music
// and the voices, and rounds them to 16-bit samples. The game asks it one question, whether a
// voice still sounds. A mixer is a value: the game binds and mixes each frame on a copy and keeps
// the copy only when the frame's guest step commits.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "guest/sound_device_status.h"
#include "guest/source_services.h"
#include "media/music_bank.h"
#include "media/prepared_movie.h"
#include "media/prepared_sound_source.h"
#include "media/scene_worker_checkpoint.h"
#include "media/sound_bank.h"
#include "media/sound_parameters.h"

namespace hq7 {

inline constexpr char kSoundNotPreparedMessage[] = "Source sound requested before preparation: ";
inline constexpr char kMusicNotPreparedMessage[] = "BGM was not prepared: ";
inline constexpr char kInvalidPreparedVoiceMessage[] = "Invalid prepared source voice";
inline constexpr char kInvalidPcmLoopMessage[] = "Invalid prepared PCM loop";
inline constexpr char kLegacyVoiceMessage[] = "Legacy voice has no saved volume routing";
inline constexpr char kInvalidSavedVoiceMessage[] = "Invalid saved sound voice";
inline constexpr char kInvalidSavedMusicMessage[] = "Invalid saved BGM voice";

// One mixed frame: 800 sample frames, left then right, signed 16-bit.
inline constexpr std::size_t kMixedFrameSamples = 1600;
inline constexpr std::uint64_t kTickFrames = 800;
using MixedPcmFrame = std::array<std::int16_t, kMixedFrameSamples>;

// The frame's bytes as an audio output takes them (little-endian samples).
inline std::span<const std::uint8_t> mixed_pcm_bytes(const MixedPcmFrame& pcm) {
  return {reinterpret_cast<const std::uint8_t*>(pcm.data()), sizeof(MixedPcmFrame)};
}

// One channel of a playing sound effect.
struct MixerVoice {
  Ramp pitch;
  std::shared_ptr<const PreparedSound> sound;
  // In the channel's samples, with 12 fraction bits.
  std::uint64_t position = 0;
  // Output frames still to wait before the voice sounds.
  std::uint64_t delay = 0;
  // Output frames of the gain ramp.
  std::uint64_t ramp_position = 0;
  std::uint64_t ramp_length = 0;
  std::uint32_t id = 0;
  std::uint32_t channel = 0;
  std::uint32_t tap = 0;
  // Percent; -1 for a voice without routing (restored from an older save).
  std::int32_t volume = 0;
  std::int32_t pan = 0;
  float start_left = 0.0f;
  float start_right = 0.0f;
  float target_left = 0.0f;
  float target_right = 0.0f;
  std::uint8_t looping = 0;
  // The voice ends when its ramp ends.
  std::uint8_t stopping = 0;

  friend bool operator==(const MixerVoice&, const MixerVoice&) = default;
};

struct MusicVoice {
  std::shared_ptr<const PreparedMusic> music;
  // A frame index into the music's PCM.
  std::uint64_t position = 0;
  std::uint64_t ramp_position = 0;
  std::uint64_t ramp_length = 0;
  float start_gain = 0.0f;
  float target_gain = 0.0f;
  std::uint8_t stopping = 0;

  friend bool operator==(const MusicVoice&, const MusicVoice&) = default;
};

// Where the playing movie stands, as the media backend keeps it.
struct MoviePosition {
  std::uint32_t part = 0;
  std::uint32_t frame = 0;
  std::uint32_t phase = 0;
  std::uint8_t playing = 0;
  std::uint8_t looping = 0;
};
MoviePosition movie_position_of(const SceneWorkerCheckpoint& worker);

class ProjectMixer final : public SoundDeviceStatus {
 public:
  ProjectMixer() = default;
  ProjectMixer(const ProjectMixer&) = default;
  ProjectMixer& operator=(const ProjectMixer&) = default;
  ProjectMixer(ProjectMixer&&) = default;
  ProjectMixer& operator=(ProjectMixer&&) = default;

  // True while a voice of this id sounds: it loops or has samples left, and is not a stopping
  // voice whose ramp has ended.
  bool voice_status(std::int32_t id) override;

  bool has_voices() const { return !voices_.empty(); }
  bool has_music() const { return music_.has_value(); }
  const std::vector<MixerVoice>& voices() const { return voices_; }
  const std::optional<MusicVoice>& music() const { return music_; }

  // Applies a frame's events in order; sound effects and music come from sources. Events before a
  // refused one stay applied.
  void bind_sound_events(std::span<const SourceSoundEvent> events, PreparedSoundSource& sources);
  // The next frame of the movie's sound (when a movie with sound plays), the music and the voices.
  // Allocates nothing; raises std::out_of_range "vector" for a part past the movie's.
  void mix_frame(MixedPcmFrame& output, const PreparedMovie* movie, const MoviePosition& position,
                 std::uint64_t movie_clock);
  MixedPcmFrame mix_frame();

  // Takes other's voices and music; the old ones are released.
  void assign(ProjectMixer&& other);
  // Replace the voices or the music by saved ones after checking each (kInvalidSavedVoiceMessage,
  // kInvalidSavedMusicMessage); nothing changes on a refusal.
  void restore_voice(std::vector<MixerVoice> voices);
  void restore_music(std::optional<MusicVoice> music);

 private:
  void start_voices(const SourceSoundEvent& event, PreparedSoundSource& sources);
  void start_music(const SourceSoundEvent& event, PreparedSoundSource& sources);
  void remove_finished();

  std::vector<MixerVoice> voices_;
  std::optional<MusicVoice> music_;
};

// Whether a voice has ended: past its last sample without a loop, or stopping with its ramp done.
bool voice_finished(const MixerVoice& voice);

}  // namespace hq7
