#pragma once

// The small arithmetic of the game's sound path, as its routines compute it in the Emotion
// Engine's single precision (products and conversions truncated, no infinities, denormals or
// NaNs): the pitch factor of a cue's cents (the game's 0x1B0D38), a voice's resampling step, the
// pan table's index, a voice's level, and the linear ramps of a voice's pitch. The pitch
// conversion reads its constants through a SoundParameterMap, as the game reads them from its
// data.

#include <cstdint>

#include "guest/guest_ram.h"

namespace hq7 {

inline constexpr char kUnmappedSoundParameterMessage[] = "Unmapped EE sound parameter address";
inline constexpr char kPitchRangeMessage[] = "Pitch outside signed cue range";
inline constexpr char kPitchLoopMessage[] = "1B0D38 exceeded signed cue pitch range";

// The game's constants of the pitch conversion, single-precision floats in its data.
struct CuePitchConstants {
  static constexpr std::uint32_t kBase = 0x238298;
  static constexpr std::uint32_t kSemitoneUp = 0x23829C;
  static constexpr std::uint32_t kCentScale = 0x2382A0;
  static constexpr std::uint32_t kCentDivisor = 0x2382A4;
  static constexpr std::uint32_t kOctaveDown = 0x2382A8;
  static constexpr std::uint32_t kSemitoneDown = 0x2382AC;
};

// Where the sound ports read their parameters by guest address: the pitch constants in guest
// memory, the constant 8.0 at 0x2336F8, and two parameters of the port's own at 0x300000 and
// 0x300004.
struct SoundParameterMap {
  static constexpr std::uint32_t kEight = 0x2336F8;
  static constexpr std::uint32_t kFirstParameter = 0x300000;
  static constexpr std::uint32_t kSecondParameter = 0x300004;

  const GuestRam* ram = nullptr;
  float first = 0.0f;
  float second = 0.0f;

  // The 32-bit word at address; std::runtime_error kUnmappedSoundParameterMessage elsewhere.
  std::uint32_t read_word(std::uint32_t address) const;
};

// A value moving linearly towards a target, one step per tick.
struct Ramp {
  float value = 1.0f;
  float step = 0.0f;
  float target = 1.0f;

  friend bool operator==(const Ramp&, const Ramp&) = default;
};

// The pitch factor of cents (a signed 16-bit value, else kPitchRangeMessage).
float cue_pitch(const GuestRam& ram, std::int32_t cents);
// The resampling step (0..4095) of a pitch word at a pitch factor.
std::uint32_t voice_step(std::uint32_t pitch_word, float factor);
// The pan table index (0..16) of a pan of -1.0 (left) to 1.0 (right).
std::uint32_t pan_index(float pan);
// A voice's level (0..16383) of a volume word and two factors.
std::uint32_t voice_volume(std::uint32_t volume_word, float first, float second);

// Starts a ramp to target over ticks (at once for 0 ticks), and steps it by one tick without
// passing its target.
void start_ramp(Ramp& ramp, float target, std::int32_t ticks);
void step_ramp(Ramp& ramp);

}  // namespace hq7
