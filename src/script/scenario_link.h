#pragma once

// The ScenarioLink container: a 164-byte header with a magic, the initial label name and a table
// of blocks, followed by the blocks packed one after the other to the end of the file. Scenario
// members hold SCR blocks and scene-pack members ScenePack blocks; this reader checks only what
// both share, and the block's own reader checks the rest.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace hq7 {

inline constexpr char kUnsupportedScenarioLinkMessage[] = "Unsupported ScenarioLink data";
inline constexpr char kScenarioLinkBlockCountMessage[] = "Unsupported ScenarioLink block count";
inline constexpr char kTruncatedWordMessage[] = "Truncated ScenarioLink/SCR word";
inline constexpr char kOverlappingBlockMessage[] = "Overlapping/truncated ScenarioLink block";
inline constexpr char kTrailingDataMessage[] = "Unexpected ScenarioLink trailing data";

struct ScenarioLinkHeader {
  static constexpr std::uint32_t kMagic = 0;
  static constexpr std::uint32_t kMagicSize = 32;
  // The scenario's initial label: a non-empty name terminated within its 64 bytes.
  static constexpr std::uint32_t kInitialLabel = 32;
  static constexpr std::uint32_t kInitialLabelSize = 64;
  // A second label name of 64 bytes, which the story start takes in place of the initial label
  // when its option query says so.
  static constexpr std::uint32_t kSecondLabel = 96;
  static constexpr std::uint32_t kBlockCount = 160;
  // Per block a 32-bit file offset and a 32-bit size.
  static constexpr std::uint32_t kBlockTable = 164;
  static constexpr std::uint32_t kBlockTableEntrySize = 8;
  static constexpr std::uint32_t kMinimumSize = 164;
  static constexpr std::uint32_t kMaxBlocks = 32;
};

// "ScenarioLink", 4 zero bytes, ":Ver:3.25.2.157", 1 zero byte.
inline constexpr std::array<std::uint8_t, 32> kScenarioLinkMagic = {
    'S', 'c', 'e', 'n', 'a', 'r', 'i', 'o', 'L', 'i', 'n', 'k', 0,   0,   0,   0,
    ':', 'V', 'e', 'r', ':', '3', '.', '2', '5', '.', '2', '.', '1', '5', '7', 0};

// Little-endian reads of a host image; the caller has checked the range.
inline std::uint32_t read_le32(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  std::uint32_t value;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}
inline std::uint16_t read_le16(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  std::uint16_t value;
  std::memcpy(&value, bytes.data() + offset, 2);
  return value;
}

struct ScenarioLinkBlock {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// The magic and the block count: the image is at least 164 bytes and opens with the magic
// (else "Unsupported ScenarioLink data"), the count is 1 to 32 and the table fits (else
// "Unsupported ScenarioLink block count").
std::uint32_t scenario_link_block_count(std::span<const std::uint8_t> image);

// The table entry of block index, which must start exactly at expected (where the previous block
// ended) and hold at least minimum_size bytes inside the image; else "Overlapping/truncated
// ScenarioLink block". A table entry outside the image is "Truncated ScenarioLink/SCR word".
ScenarioLinkBlock scenario_link_block(std::span<const std::uint8_t> image, std::uint32_t index,
                                      std::uint64_t expected, std::uint32_t minimum_size);

// After the last block: the file ends where it ends; else "Unexpected ScenarioLink trailing
// data".
void check_scenario_link_end(std::span<const std::uint8_t> image, std::uint64_t expected);

// Where the blocks begin: right after the table of count entries.
constexpr std::uint64_t scenario_link_first_block(std::uint32_t count) {
  return ScenarioLinkHeader::kBlockTable +
         std::uint64_t{ScenarioLinkHeader::kBlockTableEntrySize} * count;
}

}  // namespace hq7
