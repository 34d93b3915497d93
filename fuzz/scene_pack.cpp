// The scene-pack load and the registry placement. A load either places exactly the image that the
// host-side relocation gives, its registry and its reverse table (every entry naming a cue record
// that carries its index), or refuses with std::invalid_argument and one of its messages, leaving
// guest memory exactly as it was. One GuestRam lives for the whole run, the session's scene
// regions filled with a pattern once; each run compares only what a load of this image could
// reach, and puts back what a successful load wrote.
//
// Input: one control byte, then the member's bytes. Control bit 0 places through
// place_scene_registry (else ScenePackLoader::load alone); bit 1 runs inside a caller's
// transaction, which is rolled back afterwards. Seeds: each pack of
// fixtures::scene_pack_seeds() behind each control byte 0 to 3.

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/scene_provider.h"
#include "harness.h"
#include "script/scenario_link.h"
#include "script/scene_pack.h"

namespace {

using hq7::fuzz::require;

constexpr std::uint8_t kThroughPlacement = 1;
constexpr std::uint8_t kInCallerTransaction = 2;
// The pattern covers the provider and registry page, an image of at most this size with a guard
// page behind it, and the reverse table.
constexpr std::size_t kMaxImageBytes = 0x100000 - hq7::kGuestPageSize;
constexpr std::uint32_t kHeaderPage = hq7::kSceneProvider;
constexpr std::uint32_t kHeaderPageEnd = hq7::kSceneProvider + hq7::kGuestPageSize;
constexpr std::uint32_t kReverseEnd = hq7::kSceneIndex + hq7::kSceneIndexSize;

struct Machine {
  Machine() {
    std::uint8_t* const bytes = ram.bytes().data();
    for (std::uint32_t at = kHeaderPage; at < kReverseEnd; ++at) {
      bytes[at] = static_cast<std::uint8_t>((at * 0x9E3779B1u) >> 24);
    }
    pristine.assign(bytes + kHeaderPage, bytes + kReverseEnd);
  }

  const std::uint8_t* pristine_at(std::uint32_t address) const {
    return pristine.data() + (address - kHeaderPage);
  }
  bool untouched(std::uint32_t begin, std::uint32_t end) {
    return std::memcmp(ram.bytes().data() + begin, pristine_at(begin), end - begin) == 0;
  }
  void restore(std::uint32_t begin, std::uint32_t end) {
    std::memcpy(ram.bytes().data() + begin, pristine_at(begin), end - begin);
  }
  // Everything a load of size bytes can write, and the pointer word.
  bool all_untouched(std::size_t size) {
    const auto image_end =
        static_cast<std::uint32_t>(hq7::kScenePackImage + size + hq7::kGuestPageSize);
    return untouched(kHeaderPage, kHeaderPageEnd) && untouched(hq7::kScenePackImage, image_end) &&
           untouched(hq7::kSceneIndex, kReverseEnd) &&
           ram.raw_load32(hq7::SceneProvider::kPointerWord) == 0;
  }
  void restore_all(std::size_t size) {
    restore(kHeaderPage, kHeaderPageEnd);
    restore(hq7::kScenePackImage, static_cast<std::uint32_t>(hq7::kScenePackImage + size));
    restore(hq7::kSceneIndex, kReverseEnd);
    std::memset(ram.bytes().data() + hq7::SceneProvider::kPointerWord, 0, 4);
  }
  bool quiet() const { return !ram.in_transaction() && ram.journal().empty(); }

  hq7::GuestRam ram;
  std::vector<std::uint8_t> pristine;
};

std::uint32_t word_at(hq7::GuestRam& ram, std::uint32_t address) { return ram.raw_load32(address); }

void check_placed(hq7::GuestRam& ram, const hq7::ScenePackPlacement& placement,
                  const hq7::RelocatedScenePack& pack, bool through_placement) {
  using hq7::SceneRegistry;
  require(placement.registry == hq7::kSceneRegistry && placement.image == hq7::kScenePackImage &&
              placement.reverse_table == hq7::kSceneIndex &&
              placement.block_count == pack.block_count &&
              placement.cue_count == pack.reverse_table.size(),
          "placement differs from the relocation");
  require(std::memcmp(ram.bytes().data() + hq7::kScenePackImage, pack.image.data(),
                      pack.image.size()) == 0,
          "guest image differs from the relocation");
  const std::uint32_t registry = hq7::kSceneRegistry;
  require(word_at(ram, registry + SceneRegistry::kImage) == hq7::kScenePackImage &&
              word_at(ram, registry + SceneRegistry::kBlockCount) == pack.block_count &&
              word_at(ram, registry + SceneRegistry::kCueCount) == pack.reverse_table.size() &&
              word_at(ram, registry + SceneRegistry::kReverseTable) == hq7::kSceneIndex,
          "registry words differ from the placement");
  for (std::uint32_t i = 0; i < SceneRegistry::kMaxBlocks; ++i) {
    require(word_at(ram, registry + SceneRegistry::block_word(i)) ==
                (i < pack.block_count ? pack.blocks[i] : 0),
            "registry block word differs from the relocation");
  }
  const std::uint64_t image_end = hq7::kScenePackImage + pack.image.size();
  for (std::uint32_t k = 0; k < pack.reverse_table.size(); ++k) {
    const std::uint32_t record = word_at(ram, hq7::kSceneIndex + 4 * k);
    require(record == pack.reverse_table[k], "reverse table differs from the relocation");
    require(record >= hq7::kScenePackImage && record < image_end,
            "reverse entry outside the image");
  }
  if (through_placement) {
    const std::uint32_t provider = hq7::kSceneProvider;
    require(word_at(ram, hq7::SceneProvider::kPointerWord) == provider &&
                word_at(ram, provider + hq7::SceneProvider::kVtable) ==
                    hq7::SceneProvider::kClassTable &&
                word_at(ram, provider + hq7::SceneProvider::kRegistry) == registry,
            "provider not connected to the registry");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Machine machine;
  hq7::GuestRam& ram = machine.ram;
  hq7::fuzz::FuzzInput input(data, size);
  const std::uint8_t flags = input.byte();
  const std::span<const std::uint8_t> image = input.rest();
  if (image.size() > kMaxImageBytes) return 0;

  // What the load must do, from the host-side relocation alone.
  std::optional<hq7::RelocatedScenePack> pack;
  std::string refusal;
  if (image.size() < hq7::ScenarioLinkHeader::kMinimumSize) {
    refusal = hq7::kSpkFileSizeMessage;
  } else {
    try {
      pack = hq7::relocate_scene_pack(image, hq7::kScenePackImage);
      if (pack->reverse_table.size() > hq7::kSceneIndexSize / hq7::CueReverseTable::kEntrySize) {
        refusal = hq7::kSpkSizeMismatchMessage;
      }
    } catch (const std::invalid_argument& error) {
      refusal = error.what();
    }
  }

  const bool through_placement = (flags & kThroughPlacement) != 0;
  hq7::GuestTransaction caller;
  if ((flags & kInCallerTransaction) != 0) caller.begin(ram);
  try {
    const hq7::ScenePackPlacement placement =
        through_placement
            ? hq7::place_scene_registry(ram, hq7::kSceneProvider, hq7::kSceneRegistry,
                                        hq7::kScenePackImage, image, hq7::kSceneIndex,
                                        hq7::kSceneIndexSize)
            : hq7::ScenePackLoader::load(ram, hq7::kSceneRegistry, hq7::kScenePackImage, image,
                                         hq7::kSceneIndex, hq7::kSceneIndexSize);
    require(refusal.empty(), "loaded an image that the relocation refuses");
    check_placed(ram, placement, *pack, through_placement);
    require(ram.in_transaction() == caller.opened(), "load left a transaction of its own open");
    if (caller.opened()) {
      caller.rollback();
      require(machine.all_untouched(image.size()), "caller's rollback left the load behind");
    } else {
      machine.restore_all(image.size());
    }
  } catch (const std::invalid_argument& error) {
    require(!refusal.empty() && error.what() == refusal, "load and relocation refuse differently");
    caller.rollback();
    require(machine.all_untouched(image.size()), "refused load changed guest memory");
  }
  require(machine.quiet(), "load left its transaction behind");
  return 0;
}
