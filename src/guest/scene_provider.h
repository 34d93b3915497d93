#pragma once

// The game's scene provider object: the media side's handle on the loaded scene pack. The session
// builds it in guest memory itself (the game's constructor never runs); the game finds it through
// the pointer word.

#include <cstdint>

namespace hq7 {

struct SceneProvider {
  static constexpr std::uint32_t kSize = 32;
  // Guest word holding the provider's address, 0 until one exists.
  static constexpr std::uint32_t kPointerWord = 0x235EFC;
  // The game's virtual table of the provider class, stored in word +0.
  static constexpr std::uint32_t kClassTable = 0x223770;

  static constexpr std::uint32_t kVtable = 0;
  static constexpr std::uint32_t kRegistry = 4;
  // The words below are zero at placement and kept by the media commands afterwards.
  static constexpr std::uint32_t kState = 8;
  // The cue list of the scene being prepared, and that of the current scene.
  static constexpr std::uint32_t kPreparingCueList = 12;
  static constexpr std::uint32_t kCurrentCueList = 16;
  // +8 to +31: the six words cleared when the registry is connected.
  static constexpr std::uint32_t kStateWords = 8;
  static constexpr std::uint32_t kStateWordCount = 6;
};

}  // namespace hq7
