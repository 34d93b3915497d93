#pragma once

// The game's registry of the objects that keep state in the save area (252 bytes; its address is
// the singleton word kSaveAreaRegistryWord of guest/memory_map.h). The script-data construction
// creates it and registers its object, the save-state installation gives every entry its offset,
// and the game's save and restore passes hand each object its place in a save buffer.

#include <cstdint>

namespace hq7 {

struct SaveAreaRegistry {
  static constexpr std::uint32_t kSize = 252;
  static constexpr std::uint32_t kVtable = 0;
  // Up to kMaxEntries entries of kEntrySize bytes from kEntries.
  static constexpr std::uint32_t kEntries = 4;
  static constexpr std::uint32_t kEntrySize = 12;
  static constexpr std::uint32_t kMaxEntries = 20;
  // An entry: the object's guest address, its size in the save area and its offset there.
  static constexpr std::uint32_t kEntryObject = 0;
  static constexpr std::uint32_t kEntryBytes = 4;
  static constexpr std::uint32_t kEntryOffset = 8;
  // Signed count of the entries in use.
  static constexpr std::uint32_t kEntryCount = 244;
  // 0 from the constructor, 1 once the save-state installation has assigned the offsets.
  static constexpr std::uint32_t kOffsetsAssigned = 248;

  // The registry's class record in the game's data.
  static constexpr std::uint32_t kVtableAddress = 0x2235E8;

  static constexpr std::uint32_t entry(std::uint32_t registry, std::uint32_t index) {
    return registry + kEntries + kEntrySize * index;
  }
};

static_assert(SaveAreaRegistry::kEntries +
                  SaveAreaRegistry::kEntrySize * SaveAreaRegistry::kMaxEntries ==
              SaveAreaRegistry::kEntryCount);

// A registered object begins with its class record, whose slot 0 is the method that saves the
// object into its place in a buffer and slot 1 the method that restores it from there.
struct SaveAreaObject {
  static constexpr std::uint32_t kVtable = 0;
  static constexpr std::uint32_t kSaveMethod = 0;
  static constexpr std::uint32_t kRestoreMethod = 4;
};

}  // namespace hq7
