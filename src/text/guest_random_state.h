#pragma once

// Where the game keeps its random generator: the index and the 624 state words of its Mersenne
// Twister, the two regeneration words and the fraction scale of the game's data, and the lock
// records that the game constructs together with the generator.

#include <cstdint>

namespace hq7 {

struct GuestRandomState {
  // Index of the next state word: 0 to 623 draw, kRegenerate regenerates before the next draw,
  // kUnseeded seeds with kDefaultSeed first.
  static constexpr std::uint32_t kIndex = 0x237280;
  static constexpr std::uint32_t kStateWords = 0x1E497E8;
  static constexpr std::uint32_t kStateWordCount = 624;
  // The word XORed in during regeneration: the first when the low bit of the next word is 0,
  // the second when it is 1.
  static constexpr std::uint32_t kTwistWords = 0x237288;
  // Single-precision factor that turns a 32-bit draw into a fraction.
  static constexpr std::uint32_t kScale = 0x237290;
  // Cleared whenever the generator is seeded.
  static constexpr std::uint32_t kSeededWord = 0x2388C8;

  static constexpr std::uint32_t kRegenerate = 624;
  static constexpr std::uint32_t kUnseeded = 625;
  static constexpr std::uint32_t kDefaultSeed = 4357;
  static constexpr std::uint32_t kSeedMultiplier = 69069;
  // Distance of the word that regeneration XORs in.
  static constexpr std::uint32_t kTwistDistance = 397;
};

// A lock record of the game's semaphore code, as the game constructs it: its identifier
// (positive once constructed, 0xFFFFFFFF before), its owner (0xFFFFFFFF while free), a word
// that stays 0 and a word the game's semaphore code keeps.
struct GuestLockRecord {
  static constexpr std::uint32_t kIdentifier = 0;
  static constexpr std::uint32_t kOwner = 4;
  static constexpr std::uint32_t kPending = 8;
  static constexpr std::uint32_t kFourthWord = 12;
  static constexpr std::uint32_t kUnconstructed = 0xFFFFFFFF;
  static constexpr std::uint32_t kFree = 0xFFFFFFFF;

  std::uint32_t address;
  std::uint32_t identifier;
  std::uint32_t fourth_word;
};

// The generator's lock, and the lock of the game's manager input entries, which the game
// constructs at the same time.
inline constexpr GuestLockRecord kGuestRandomLock{0x20C7D0, 6, 1};
inline constexpr GuestLockRecord kManagerInputLock{0x207C58, 7, 15};

}  // namespace hq7
