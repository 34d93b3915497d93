#pragma once

// The records of a loaded scene pack as the game reads them in guest memory: the registry of its
// blocks, the scene and cue records inside the blocks' lists, the reverse table from a cue's index
// to its record, and the hash that files scenes in buckets.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hq7 {

struct RoutedCall;

// Describes the loaded image: 144 bytes at the address the session gives.
struct SceneRegistry {
  static constexpr std::uint32_t kSize = 144;
  static constexpr std::uint32_t kImage = 0;
  // Word i holds the guest address of block i, 0 past the block count.
  static constexpr std::uint32_t kBlocks = 4;
  static constexpr std::uint32_t kMaxBlocks = 32;
  static constexpr std::uint32_t kBlockCount = 132;
  static constexpr std::uint32_t kCueCount = 136;
  static constexpr std::uint32_t kReverseTable = 140;

  static constexpr std::uint32_t block_word(std::uint32_t index) { return kBlocks + 4 * index; }
};

// Scene and cue lists: a 16-bit count whose bit 15 is clear, then the records packed one after the
// other.
struct SceneList {
  static constexpr std::uint32_t kCount = 0;
  static constexpr std::uint32_t kRecords = 2;
  static constexpr std::uint16_t kSignBit = 0x8000;
};

// A named scene: its cue list and scene data (guest addresses once loaded), then its name, whose
// only zero byte is the record's last.
struct SceneRecord {
  // n: the number of bytes after this field.
  static constexpr std::uint32_t kSize = 0;
  static constexpr std::uint32_t kCueList = 2;
  static constexpr std::uint32_t kSceneData = 6;
  static constexpr std::uint32_t kName = 10;
  static constexpr std::uint32_t kMinimumSize = 9;

  static constexpr std::uint64_t bytes(std::uint32_t n) { return 2 + std::uint64_t{n}; }
};

// A named cue: the bucket of its name (compared before the name), its name, the guest address of
// its cue data and its index in the reverse table.
struct CueRecord {
  static constexpr std::uint32_t kBucket = 0;
  // m: the number of bytes after the first four.
  static constexpr std::uint32_t kSize = 2;
  static constexpr std::uint32_t kName = 4;
  static constexpr std::uint32_t kMinimumSize = 7;

  // Offsets of the fields behind the name, for a record of size m.
  static constexpr std::uint64_t name_end(std::uint32_t m) { return std::uint64_t{m} - 3; }
  static constexpr std::uint64_t cue_data(std::uint32_t m) { return std::uint64_t{m} - 2; }
  static constexpr std::uint64_t reverse_index(std::uint32_t m) { return std::uint64_t{m} + 2; }
  static constexpr std::uint64_t bytes(std::uint32_t m) { return 4 + std::uint64_t{m}; }
};

// One 32-bit guest address per cue in load order; a cue's reverse index is a signed 16-bit value.
struct CueReverseTable {
  static constexpr std::uint32_t kEntrySize = 4;
  static constexpr std::uint32_t kMaxEntries = 32768;
};

// A cue's name begins with its scene's name and this character.
inline constexpr std::uint8_t kCueNameSeparator = '_';

// The bucket of a name: over its bytes up to the first zero (or the end of the view), the 16-bit
// wrapping sum of (b << (b & 7)), folded to a byte.
std::uint32_t scene_name_bucket(std::span<const std::uint8_t> name);

// The bytes of the NUL-terminated guest string at an address the call was given, without the zero.
std::vector<std::uint8_t> read_scene_name(const RoutedCall& call, std::uint32_t address);
// The guest string at address is exactly these bytes; returns the address of its zero byte.
std::optional<std::uint32_t> scene_name_matches(const RoutedCall& call, std::uint32_t address,
                                                std::span<const std::uint8_t> name);
// The first scene record named name in the bucket of its name, over the registry's blocks in
// order. The block count (re-read on every pass) and each list's count are signed, as the game
// reads them: a count of zero or less finds nothing.
std::optional<std::uint32_t> find_scene_record(const RoutedCall& call, std::uint32_t registry,
                                               std::span<const std::uint8_t> name);

}  // namespace hq7
