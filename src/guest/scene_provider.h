#pragma once

// The game's scene provider object, which the game's own routines call the media object: the
// media side's handle on the loaded scene pack and its name table, the starting of named media
// and the early preparation of the next media name the script will need. The session builds it
// in guest memory itself (the game's constructor never runs); the game finds it through the
// pointer word.

#include <cstdint>

namespace hq7 {

struct SceneProvider {
  static constexpr std::uint32_t kSize = 32;
  // Guest word holding the provider's address, 0 until one exists.
  static constexpr std::uint32_t kPointerWord = 0x235EFC;
  // The game's virtual table of the provider class, stored in word +0.
  static constexpr std::uint32_t kClassTable = 0x223770;

  static constexpr std::uint32_t kVtable = 0;
  // The media name table (the scene registry).
  static constexpr std::uint32_t kRegistry = 4;
  // The words below are zero at placement and kept by the media commands afterwards.
  static constexpr std::uint32_t kState = 8;
  // The cue list of the scene being prepared (the first word of the last name lookup), and that
  // of the current scene (copied from it when the media completes).
  static constexpr std::uint32_t kPreparingCueList = 12;
  static constexpr std::uint32_t kCurrentCueList = 16;
  // The current label's media: its name key and its name-table entry.
  static constexpr std::uint32_t kNameKey = 20;
  static constexpr std::uint32_t kNameEntry = 24;
  // The name that the look-ahead found further on in the script, 0 when none.
  static constexpr std::uint32_t kFoundName = 28;
  // +8 to +31: the six words cleared when the registry is connected.
  static constexpr std::uint32_t kStateWords = 8;
  static constexpr std::uint32_t kStateWordCount = 6;

  // Values of kState.
  static constexpr std::uint32_t kIdle = 0;
  static constexpr std::uint32_t kStarted = 1;
  // Waiting until the media queue is ready to take the cue collection.
  static constexpr std::uint32_t kAwaitingQueue = 2;
  // A name found by the look-ahead waits to be requested.
  static constexpr std::uint32_t kFoundPending = 3;
  // The cues are handed over; waiting for completion.
  static constexpr std::uint32_t kAwaitingCompletion = 4;
};

static_assert(SceneProvider::kStateWords + 4 * SceneProvider::kStateWordCount ==
              SceneProvider::kSize);

// The name the game's own routines use for the same record.
using MediaObject = SceneProvider;

}  // namespace hq7
