#pragma once

// The scene-pack member: a ScenarioLink container of ScenePack blocks, each a hash table of named
// scenes whose records name a cue list and scene data, each cue naming its cue data. A load checks
// the whole image on the host, turns its offsets into guest addresses and numbers its cues in a
// separate output buffer, and only then places image, registry and reverse table in guest memory.
// The scene provider, the game's handle on the registry, is built here too.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "guest/guest_ram.h"
#include "script/scene_registry.h"

namespace hq7 {

inline constexpr char kSpkFileSizeMessage[] = "Invalid SPK file size";
inline constexpr char kSpkAllocationMessage[] = "Invalid SPK guest allocation";
inline constexpr char kSpkOutsideMessage[] = "SPK record outside its source region";
inline constexpr char kSpkOverlapMessage[] = "Overlapping SPK allocations";
inline constexpr char kSpkUnknownFileMessage[] = "Unknown .spk file";
inline constexpr char kSpkBlockCountMessage[] = "Invalid SPK block count";
inline constexpr char kSpkNoncontiguousMessage[] = "Noncontiguous SPK block";
inline constexpr char kSpkUnknownBlockMessage[] = "Unknown SPK block";
inline constexpr char kSpkSectionsMessage[] = "SPK section order or bounds invalid";
inline constexpr char kSpkBucketHeaderMessage[] = "SPK bucket overlaps header";
inline constexpr char kSpkSceneCountMessage[] = "Unsupported signed SPK scene count";
inline constexpr char kSpkShortSceneMessage[] = "Short SPK scene record";
inline constexpr char kSpkNameSizeMessage[] = "SPK name disagrees with variable record size";
inline constexpr char kSpkCueCountMessage[] = "Unsupported signed SPK cue count";
inline constexpr char kSpkShortCueMessage[] = "Short SPK cue";
inline constexpr char kSpkCueIndexMessage[] = "Cue index exceeds source signed16 reverse lookup";
inline constexpr char kSpkSizeMismatchMessage[] = "SPK or reverse table size mismatch";
inline constexpr char kProviderAllocationMessage[] = "Invalid scene provider allocation";
inline constexpr char kProviderPointerOverlapMessage[] = "Scene provider overlaps its pointer";
inline constexpr char kRegistryProviderOverlapMessage[] =
    "Scene registry overlaps the original provider";

// A ScenePack block; offsets from its start. Its sections follow the header in this order: scene
// lists, cue lists, scene data, cue data. In a file the section words and bucket words are
// offsets from the block start; once loaded they are guest addresses.
struct ScenePackBlock {
  static constexpr std::uint32_t kMagic = 0;
  static constexpr std::uint32_t kMagicSize = 32;
  // Word k: the scene list of bucket k, 0 when the bucket is empty.
  static constexpr std::uint32_t kBuckets = 32;
  static constexpr std::uint32_t kBucketCount = 256;
  // S1, S2, S3: where the cue lists, the scene data and the cue data begin.
  static constexpr std::uint32_t kCueListSection = 1056;
  static constexpr std::uint32_t kSceneDataSection = 1060;
  static constexpr std::uint32_t kCueDataSection = 1064;
  // The scene lists begin here; also the least block size.
  static constexpr std::uint32_t kSceneSection = 1072;
  static constexpr std::uint32_t kMinimumSize = 1072;

  static constexpr std::uint32_t bucket_word(std::uint32_t bucket) { return kBuckets + 4 * bucket; }
};

// "ScenePack", 7 zero bytes, ":Ver:3.25.2.157", 1 zero byte.
inline constexpr std::array<std::uint8_t, 32> kScenePackMagic = {
    'S', 'c', 'e', 'n', 'e', 'P', 'a', 'c', 'k', 0,   0,   0,   0,   0,   0,   0,
    ':', 'V', 'e', 'r', ':', '3', '.', '2', '5', '.', '2', '.', '1', '5', '7', 0};

// The largest image: the whole guest memory.
inline constexpr std::uint64_t kMaxScenePackSize = kGuestRamSize;

// What a load placed: all guest addresses except the two counts.
struct ScenePackPlacement {
  std::uint32_t registry = 0;
  std::uint32_t image = 0;
  std::uint32_t reverse_table = 0;
  std::uint32_t block_count = 0;
  std::uint32_t cue_count = 0;

  friend bool operator==(const ScenePackPlacement&, const ScenePackPlacement&) = default;
};

// The host half of a load: the image as it will lie at its guest address, the guest address of
// each block and the reverse table.
struct RelocatedScenePack {
  std::vector<std::uint8_t> image;
  std::uint32_t block_count = 0;
  std::array<std::uint32_t, SceneRegistry::kMaxBlocks> blocks{};
  std::vector<std::uint32_t> reverse_table;
};

// Checks the whole container (the magic onward, in the order that decides the message) and
// relocates it for image_address, touching no guest memory. Reads only the given bytes, so a list
// reached from two buckets or scenes is relocated and numbered once.
RelocatedScenePack relocate_scene_pack(std::span<const std::uint8_t> image,
                                       std::uint32_t image_address);

class ScenePackLoader {
 public:
  // Checks the allocation and the image, then writes image, registry and reverse table. Joins the
  // open transaction of ram, or opens and commits its own. Every refusal is std::invalid_argument;
  // on any failure guest memory is as it was when the call began (inside a caller's transaction,
  // once the caller rolls back).
  static ScenePackPlacement load(GuestRam& ram, std::uint32_t registry, std::uint32_t image_address,
                                 std::span<const std::uint8_t> image, std::uint32_t reverse_table,
                                 std::uint32_t reverse_capacity);
};

// The provider at the pointer word when there is one; else builds one at provider (its class
// table in word +0) and stores its address in the pointer word.
std::uint32_t place_scene_provider(GuestRam& ram, std::uint32_t provider);

// The whole placement of the session's construction: provider, its state words cleared, the load,
// and the provider connected to the registry, inside the caller's transaction or one of its own.
ScenePackPlacement place_scene_registry(GuestRam& ram, std::uint32_t provider,
                                        std::uint32_t registry, std::uint32_t image_address,
                                        std::span<const std::uint8_t> image,
                                        std::uint32_t reverse_table,
                                        std::uint32_t reverse_capacity);

}  // namespace hq7
