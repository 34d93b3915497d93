#pragma once

// The session's mixer while no sound bank or music decoder exists: it never holds a voice or a
// music, so events that would start one are refused as unprepared, events that act on playing
// voices or music find none, and every mixed frame is silence.

#include <array>
#include <cstdint>
#include <span>

#include "guest/sound_device_status.h"
#include "guest/source_services.h"

namespace hq7 {

class ProjectImageServices;

inline constexpr char kSoundNotPreparedMessage[] = "Source sound requested before preparation: ";
inline constexpr char kMusicNotPreparedMessage[] = "BGM was not prepared: ";

// One mixed frame: 800 sample frames, left then right, signed 16-bit.
inline constexpr std::size_t kMixedFrameSamples = 1600;
using MixedPcmFrame = std::array<std::int16_t, kMixedFrameSamples>;

// The frame's bytes as an audio output takes them (little-endian samples).
inline std::span<const std::uint8_t> mixed_pcm_bytes(const MixedPcmFrame& pcm) {
  return {reinterpret_cast<const std::uint8_t*>(pcm.data()), sizeof(MixedPcmFrame)};
}

class ProjectMixer final : public SoundDeviceStatus {
 public:
  bool voice_status(std::int32_t voice) override;

  bool has_voices() const { return false; }
  bool has_music() const { return false; }

  // Applies a frame's events in order. A sound effect (kind 0, or any kind above 9) and a music
  // start (kind 4) need a prepared sound or music from the services; the others act on playing
  // voices and music. Events before a refused one stay applied.
  void bind_sound_events(std::span<const SourceSoundEvent> events,
                         const ProjectImageServices& services);
  // The next frame of the voices and the music.
  MixedPcmFrame mix_frame();
};

}  // namespace hq7
