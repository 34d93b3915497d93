#pragma once

// The kinds of a SourceSoundEvent: what the mixer does with it.

#include <cstdint>

namespace hq7 {

struct SoundEventKind {
  // Two voices of a sound effect, one per tap.
  static constexpr std::uint32_t kPlay = 0;
  // The music and every voice fade out.
  static constexpr std::uint32_t kStopEverything = 1;
  static constexpr std::uint32_t kStopMusic = 2;
  // Every voice of one id fades out.
  static constexpr std::uint32_t kStopSound = 3;
  static constexpr std::uint32_t kStartMusic = 4;
  static constexpr std::uint32_t kPan = 5;
  static constexpr std::uint32_t kVolume = 6;
  static constexpr std::uint32_t kMusicVolume = 7;
  // Every voice fades out; the music plays on.
  static constexpr std::uint32_t kStopAllSounds = 8;
  static constexpr std::uint32_t kPitch = 9;
};

}  // namespace hq7
