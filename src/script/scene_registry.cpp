/*
 * Finds scene records by name in guest memory, reading through the routed call. find_scene_record
 * hashes the name once, then follows that bucket's list in each block and compares names until one
 * matches. The other functions supply the hash, the comparison and the reading of a name.
 */
#include "script/scene_registry.h"

#include "guest/replacement_family.h"
#include "script/scene_pack.h"

namespace hq7 {

std::uint32_t scene_name_bucket(std::span<const std::uint8_t> name) {
  std::uint16_t sum = 0;
  for (const std::uint8_t byte : name) {
    if (byte == 0) break;
    // For "AB", 65 << 1 is 130 and 66 << 2 is 264, so the sum is 394 (0x18A); folding adds the
    // high byte 1 and keeps 0x8B, bucket 139.
    sum = static_cast<std::uint16_t>(sum + (byte << (byte & 7)));
  }
  return (sum + (sum >> 8)) & 0xFFu;
}

std::vector<std::uint8_t> read_scene_name(const RoutedCall& call, std::uint32_t address) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t at = address;; ++at) {
    const std::uint8_t byte = call.load8(at);
    if (byte == 0) return bytes;
    bytes.push_back(byte);
  }
}

std::optional<std::uint32_t> scene_name_matches(const RoutedCall& call, std::uint32_t address,
                                                std::span<const std::uint8_t> name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Stops at the first difference, so a guest string shorter than name is not read past its
    // zero, provided name holds no zero byte.
    if (call.load8(address + static_cast<std::uint32_t>(i)) != name[i]) return std::nullopt;
  }
  const std::uint32_t end = address + static_cast<std::uint32_t>(name.size());
  if (call.load8(end) != 0) return std::nullopt;
  return end;
}

std::optional<std::uint32_t> find_scene_record(const RoutedCall& call, std::uint32_t registry,
                                               std::span<const std::uint8_t> name) {
  const std::uint32_t bucket = scene_name_bucket(name);
  for (std::int32_t i = 0;
       i < static_cast<std::int32_t>(call.load32(registry + SceneRegistry::kBlockCount)); ++i) {
    const std::uint32_t block =
        call.load32(registry + SceneRegistry::block_word(static_cast<std::uint32_t>(i)));
    const std::uint32_t list = call.load32(block + ScenePackBlock::bucket_word(bucket));
    if (list == 0) continue;
    const auto count = static_cast<std::int16_t>(call.load16(list + SceneList::kCount));
    std::uint32_t record = list + SceneList::kRecords;
    for (std::int32_t k = 0; k < count; ++k) {
      if (scene_name_matches(call, record + SceneRecord::kName, name)) return record;
      // Records vary in length, so the size word at +0 leads to the next one.
      record += static_cast<std::uint32_t>(SceneRecord::bytes(call.load16(record)));
    }
  }
  return std::nullopt;
}

}  // namespace hq7
