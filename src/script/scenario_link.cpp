/*
 * Checks the framing of a ScenarioLink image in three steps: the block count, each block in table
 * order, then the end. The caller carries the running position between them, starting at
 * scenario_link_first_block(count) and moving to offset + size after each block, which rules out
 * gaps and overlaps.
 */
#include "script/scenario_link.h"

#include <algorithm>
#include <stdexcept>

namespace hq7 {

std::uint32_t scenario_link_block_count(std::span<const std::uint8_t> image) {
  // The size test must come first, since std::equal reads 32 bytes of the image without a bound of
  // its own.
  if (image.size() < ScenarioLinkHeader::kMinimumSize ||
      !std::equal(kScenarioLinkMagic.begin(), kScenarioLinkMagic.end(), image.begin())) {
    throw std::runtime_error(kUnsupportedScenarioLinkMessage);
  }
  const std::uint32_t count = read_le32(image, ScenarioLinkHeader::kBlockCount);
  // For 2 blocks the table ends at 164 + 8 * 2 = 180, so a shorter image is refused.
  if (count < 1 || count > ScenarioLinkHeader::kMaxBlocks ||
      image.size() < scenario_link_first_block(count)) {
    throw std::runtime_error(kScenarioLinkBlockCountMessage);
  }
  return count;
}

ScenarioLinkBlock scenario_link_block(std::span<const std::uint8_t> image, std::uint32_t index,
                                      std::uint64_t expected, std::uint32_t minimum_size) {
  const std::uint64_t entry = ScenarioLinkHeader::kBlockTable +
                              std::uint64_t{ScenarioLinkHeader::kBlockTableEntrySize} * index;
  if (entry + ScenarioLinkHeader::kBlockTableEntrySize > image.size()) {
    throw std::runtime_error(kTruncatedWordMessage);
  }
  const ScenarioLinkBlock block{read_le32(image, entry), read_le32(image, entry + 4)};
  // The offset is compared with the image size first, so the subtraction below cannot wrap.
  if (block.offset > image.size() || block.offset != expected || block.size < minimum_size ||
      block.size > image.size() - block.offset) {
    throw std::runtime_error(kOverlappingBlockMessage);
  }
  return block;
}

void check_scenario_link_end(std::span<const std::uint8_t> image, std::uint64_t expected) {
  if (expected != image.size()) throw std::runtime_error(kTrailingDataMessage);
}

}  // namespace hq7
