#pragma once

// The sound track of a ".pss" movie: a program stream whose private stream 1 carries 48 kHz
// stereo PCM in 512-byte blocks per channel behind an "SShd" / "SSbd" header. The video is
// decoded from the file by the decoder; only the sound and its offset against the video come out
// here.

#include <cstdint>
#include <span>
#include <vector>

namespace hq7 {

inline constexpr char kPssPrivateSubstreamMessage[] = "Unknown PSS private audio substream";
inline constexpr char kPssAudioHeaderMessage[] =
    "Unsupported or incomplete original PSS audio header";
inline constexpr char kPssStereoBlockMessage[] = "Truncated or misaligned PSS stereo block";

struct PssAudio {
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  // The first presentation timestamps of the sound and of the video, 90 kHz ticks.
  std::uint64_t audio_timestamp = 0;
  std::uint64_t video_timestamp = 0;
  // Sound minus video as a signed 33-bit difference, 90 kHz ticks.
  std::int64_t offset = 0;
  // Interleaved, left first.
  std::vector<std::int16_t> pcm;
  std::uint8_t has_sound = 0;

  friend bool operator==(const PssAudio&, const PssAudio&) = default;
};

// Walks the whole stream strictly (every violation raises std::runtime_error with its message and
// nothing partial comes back); a stream without private-stream-1 packets has no sound.
PssAudio demux_pss(std::span<const std::uint8_t> stream);

}  // namespace hq7
