#pragma once

// The mixer's sound voices and its music voice as a session save holds them. Where the mixer
// holds the prepared sound or music itself, these hold what names it: the digest of the sound's
// source bytes, the music's name and source path; a load prepares them again from the disc and
// compares.

#include <cstdint>
#include <string>

namespace hq7 {

struct SavedMixerVoice {
  std::uint32_t sound_id = 0;
  std::uint32_t channel_index = 0;
  // SHA-256 of the sound's source bytes in the disc's sound bank, 64 lower-case hexadecimal digits.
  std::string source_digest;
  // Sample position in 20.12 fixed point.
  std::uint64_t position = 0;
  // Sample frames to wait before playing.
  std::uint64_t start_delay = 0;
  std::uint64_t gain_ramp_position = 0;
  std::uint64_t gain_ramp_length = 0;
  float start_left_gain = 0.0f;
  float start_right_gain = 0.0f;
  float left_gain = 0.0f;
  float right_gain = 0.0f;
  std::uint8_t looping = 0;
  std::uint8_t stop_at_ramp_end = 0;
  // 0 or 1.
  std::uint32_t lane = 0;
  // Percent; -1 for none.
  std::int32_t volume = -1;
  // Percent.
  std::int32_t pan = 0;
  float pitch_factor = 1.0f;
  float pitch_ramp_step = 0.0f;
  float pitch_ramp_target = 1.0f;

  friend bool operator==(const SavedMixerVoice&, const SavedMixerVoice&) = default;
};

struct SavedMusicVoice {
  std::uint8_t active = 0;
  // The name under which the music was prepared, and the disc member it was decoded from.
  std::string music_name;
  std::string source_path;
  // Sample-frame index.
  std::uint64_t position = 0;
  std::uint64_t gain_ramp_position = 0;
  std::uint64_t gain_ramp_length = 0;
  float start_gain = 0.0f;
  float gain = 0.0f;
  std::uint8_t stop_at_ramp_end = 0;

  friend bool operator==(const SavedMusicVoice&, const SavedMusicVoice&) = default;
};

}  // namespace hq7
