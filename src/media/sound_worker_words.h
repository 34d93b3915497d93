#pragma once

// The guest records of the game's sound module: the ring its sound worker commands are posted
// into, the table of its looping sounds, and the words of its music, its held commands and its
// waits. All words are 32-bit little-endian.

#include <cstdint>

namespace hq7 {

inline constexpr char kInvalidSoundRingIndexMessage[] = "Invalid original sound ring index";

// A ring of 16 entries into which the sound module posts its commands for its worker thread. The
// game uses ring 0 only. It is empty when both indices are equal and full when advancing the
// write index would make it equal to the read index, so at most 15 entries are pending.
struct SoundWorkerRing {
  static constexpr std::uint32_t kBase = 0x23D3A0;
  static constexpr std::uint32_t kStride = 1060;
  static constexpr std::uint32_t kEntryCount = 16;
  static constexpr std::uint32_t kNameSize = 13;
  static constexpr std::uint32_t kParameterBlockSize = 48;

  // Fields of a ring.
  static constexpr std::uint32_t kReadOffset = 0;
  static constexpr std::uint32_t kWriteOffset = 4;
  static constexpr std::uint32_t kCommandsOffset = 8;
  static constexpr std::uint32_t kNamesOffset = 72;
  static constexpr std::uint32_t kParametersOffset = 280;
  static constexpr std::uint32_t kLargestOccupancyOffset = 1056;

  static constexpr std::uint32_t ring(std::uint32_t r) { return kBase + kStride * r; }
  static constexpr std::uint32_t read_index(std::uint32_t r = 0) { return ring(r) + kReadOffset; }
  static constexpr std::uint32_t write_index(std::uint32_t r = 0) { return ring(r) + kWriteOffset; }
  static constexpr std::uint32_t largest_occupancy(std::uint32_t r = 0) {
    return ring(r) + kLargestOccupancyOffset;
  }
  // Entry i: the guest address of the command routine that posted it, its name slot and the
  // words of its parameter block (the routine's arguments a0, a1, a2, a3, t0, t1 in order).
  static constexpr std::uint32_t command(std::uint32_t i, std::uint32_t r = 0) {
    return ring(r) + kCommandsOffset + 4 * i;
  }
  static constexpr std::uint32_t name(std::uint32_t i, std::uint32_t r = 0) {
    return ring(r) + kNamesOffset + kNameSize * i;
  }
  static constexpr std::uint32_t parameter(std::uint32_t i, std::uint32_t word,
                                           std::uint32_t r = 0) {
    return ring(r) + kParametersOffset + kParameterBlockSize * i + 4 * word;
  }

  static constexpr std::uint32_t kReadIndex = kBase + kReadOffset;
  static constexpr std::uint32_t kWriteIndex = kBase + kWriteOffset;
  // While the busy word is non-zero the ring is not touched, and the wake request is set instead.
  static constexpr std::uint32_t kBusy = 0x23D7B8;
  static constexpr std::uint32_t kWakeRequest = 0x23D7BC;
  // While the sound-off word is non-zero no command is taken.
  static constexpr std::uint32_t kSoundOff = 0x2362A8;
  // The worker is woken only while the ring holds more entries than this signed value.
  static constexpr std::uint32_t kWakeThreshold = 0x2362BC;
  // The identifier of ring r's worker thread.
  static constexpr std::uint32_t worker_thread(std::uint32_t r = 0) { return 0x236298 + 4 * r; }
};

// The game's table of the looping sounds that play: entry k holds the sound id, volume, pan and
// pitch in cents (all ones while no pitch change was made).
struct LoopSoundTable {
  static constexpr std::uint32_t kCount = 0x2389E0;
  static constexpr std::uint32_t kEntries = 0x1E4C680;
  static constexpr std::uint32_t kMaxEntries = 8;
  static constexpr std::uint32_t kEntrySize = 16;
  static constexpr std::uint32_t kSoundId = 0;
  static constexpr std::uint32_t kVolume = 4;
  static constexpr std::uint32_t kPan = 8;
  static constexpr std::uint32_t kPitch = 12;
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  static constexpr std::uint32_t entry(std::uint32_t index) {
    return kEntries + kEntrySize * index;
  }
};

struct SoundWorkerWords {
  // The last one-shot sound started, and the word beside it.
  static constexpr std::uint32_t kLastOneShot = 0x2389D8;
  static constexpr std::uint32_t kLastOneShotWord = 0x2389DC;
  // The current music: its name (16 bytes, first byte 0 for none) and volume.
  static constexpr std::uint32_t kMusicName = 0x1E4C710;
  static constexpr std::uint32_t kMusicNameSize = 16;
  static constexpr std::uint32_t kMusicVolume = 0x2389E8;
  // The last music request: name, volume, fade-in ticks.
  static constexpr std::uint32_t kRequestedMusicName = 0x1E4C898;
  static constexpr std::uint32_t kRequestedMusicVolume = 0x2389FC;
  static constexpr std::uint32_t kRequestedMusicFade = 0x238A00;
  // 1 after a stop of the music, 0 after a start; 1 when it stopped without a fade.
  static constexpr std::uint32_t kMusicStopped = 0x238A08;
  static constexpr std::uint32_t kMusicCut = 0x238A0C;
  // Frames for which the command at the ring's read index is still held.
  static constexpr std::uint32_t kWaitCounter = 0x1351100;
  // The game's pages and scenes wait while this is non-zero: posted commands with their wait
  // flag set that have not completed.
  static constexpr std::uint32_t kSoundWaitCount = 0x238730;
  // 0 means mono output.
  static constexpr std::uint32_t kStereo = 0x207C08;
};

// The ten sound worker commands, by the guest address of the routine that posts each.
struct SoundWorkerCommand {
  static constexpr std::uint32_t kPlaySound = 0x140478;
  static constexpr std::uint32_t kStopSound = 0x140540;
  static constexpr std::uint32_t kVolume = 0x1405D8;
  static constexpr std::uint32_t kPan = 0x140680;
  static constexpr std::uint32_t kPitch = 0x140728;
  static constexpr std::uint32_t kStopAllSounds = 0x1407D0;
  static constexpr std::uint32_t kStartMusic = 0x1408C0;
  static constexpr std::uint32_t kStopMusic = 0x140988;
  static constexpr std::uint32_t kMusicVolume = 0x140A10;
  static constexpr std::uint32_t kStopEverything = 0x140AA8;
};

}  // namespace hq7
