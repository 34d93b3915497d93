#pragma once

// The game's settings record: seven words at a fixed guest address holding the sound output
// mode, one vibration word per pad port, a third setting, and the flags that note a change. The
// system menu's settings page writes it through the game's accessors, the save module copies its
// first 16 bytes into the save data and loads it back, and the pad actuator acts on a port only
// while that port's vibration word is set.

#include <array>
#include <cstdint>

namespace hq7 {

struct GameSettings {
  static constexpr std::uint32_t kAddress = 0x207C08;
  static constexpr std::uint32_t kWordCount = 7;
  static constexpr std::uint32_t kSize = 4 * kWordCount;

  // 0 for mono, non-zero for stereo.
  static constexpr std::uint32_t kSoundOutput = 0;
  // The vibration word of port p is at kVibration + 4 * p.
  static constexpr std::uint32_t kVibration = 4;
  static constexpr std::uint32_t kThirdSetting = 12;
  // Set by every writer.
  static constexpr std::uint32_t kChanged = 16;
  static constexpr std::uint32_t kSoundOutputChanged = 20;
  static constexpr std::uint32_t kVibrationChanged = 24;
  // The bytes the save data keeps: the four setting words, without the flags.
  static constexpr std::uint32_t kSavedSize = 16;

  // The record as a new session starts it.
  static constexpr std::array<std::uint32_t, kWordCount> kInitial = {1, 1, 0, 1, 0, 0, 0};

  static constexpr std::uint32_t word(std::uint32_t offset) { return kAddress + offset; }
  static constexpr std::uint32_t vibration(std::uint32_t port) {
    return kAddress + kVibration + 4 * port;
  }
};

}  // namespace hq7
