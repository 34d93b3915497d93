#pragma once

// The game's cue queue, source ring and cue semaphore: guest globals that the native cue family,
// the per-frame cue driver and the game's cue routines share.

#include <cstdint>

namespace hq7 {

// Cues waiting to be played: eight slots, of which at most seven hold cues (the queue is empty
// when the indices are equal), and the cue being played.
struct CueQueue {
  static constexpr std::uint32_t kWriteIndex = 0x23871C;
  static constexpr std::uint32_t kReadIndex = 0x238720;
  // Guest address of the current cue's cue data, 0 when none; the game's cue routine moves it on
  // and clears it at the end of the cue.
  static constexpr std::uint32_t kCurrentCue = 0x238724;
  static constexpr std::uint32_t kCueData = 0x23C1D0;
  static constexpr std::uint32_t kNames = 0x23C1F0;
  // A copy of the current cue's name, NUL-terminated; the driver words follow right behind it.
  static constexpr std::uint32_t kCurrentName = 0x206D84;
  static constexpr std::uint32_t kCurrentNameSize = 64;
  static constexpr std::uint32_t kSlots = 8;

  static constexpr std::uint32_t next(std::uint32_t index) { return (index + 1) & (kSlots - 1); }
  static constexpr std::uint32_t cue_data(std::uint32_t slot) { return kCueData + 4 * slot; }
  static constexpr std::uint32_t name(std::uint32_t slot) { return kNames + 4 * slot; }
};

// Sources the game's cue routines have set going (sounds, music, animations, pad actions): eight
// 52-byte entries, pushed by 0x139150 and retired by 0x139338. An entry is active while its word
// +4 is non-zero.
struct CueSourceRing {
  static constexpr std::uint32_t kWriteIndex = 0x206DCC;
  static constexpr std::uint32_t kReadIndex = 0x206DD0;
  static constexpr std::uint32_t kEntries = 0x206DD8;
  static constexpr std::uint32_t kEntrySize = 52;
  static constexpr std::uint32_t kSlots = 8;
  static constexpr std::uint32_t kActive = 4;
  // The class mask that 0x1390A8 tests.
  static constexpr std::uint32_t kClassMask = 16;
  // The other words of an entry: frames still to wait (signed), the routine run after the
  // action (0 for none), the caller's static description, the argument count and arguments 1
  // to 7.
  static constexpr std::uint32_t kDelay = 0;
  static constexpr std::uint32_t kCompletion = 8;
  static constexpr std::uint32_t kDescriptor = 12;
  static constexpr std::uint32_t kArgumentCount = 20;
  static constexpr std::uint32_t kArguments = 24;
  static constexpr std::uint32_t kMaxArguments = 7;
  // Frames to count off at the next service pass (raised once per frame the driver runs).
  static constexpr std::uint32_t kElapsedFrames = 0x206DC8;
  // Actions handed over with a wait value that have not completed; not part of the ring.
  static constexpr std::uint32_t kWaitedActions = 0x206DD4;

  static constexpr std::uint32_t next(std::uint32_t index) { return (index + 1) & (kSlots - 1); }
  static constexpr std::uint32_t entry(std::uint32_t slot) { return kEntries + kEntrySize * slot; }
};

// Words of the cue driver.
struct CueDriverWords {
  // Set to 1 after every driver pass.
  static constexpr std::uint32_t kPassDone = 0x206DC4;
  // Counts the frames in which the driver ran.
  static constexpr std::uint32_t kPassCounter = 0x206DC8;
};

static_assert(CueQueue::kCurrentName + CueQueue::kCurrentNameSize == CueDriverWords::kPassDone);

// The semaphore that posting and taking a cue claim. It is idle when its count is non-zero, its
// state is free and its word +12 is 0.
struct CueSemaphore {
  static constexpr std::uint32_t kRecord = 0x207140;
  static constexpr std::uint32_t kCount = 0;
  static constexpr std::uint32_t kState = 4;
  static constexpr std::uint32_t kReset = 8;
  static constexpr std::uint32_t kIdle = 12;
  static constexpr std::uint32_t kFree = 0xFFFFFFFF;
};

// The voice that the game's voice-status routine asks about (-1 for none), set by the game's
// voice routines, and the polls since it ended.
struct CueVoiceWords {
  static constexpr std::uint32_t kVoice = 0x2389D8;
  static constexpr std::uint32_t kPollsSinceEnd = 0x2389DC;
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  // An ended voice reads as playing for this many more polls.
  static constexpr std::int32_t kTrailingPolls = 4;
};

}  // namespace hq7
