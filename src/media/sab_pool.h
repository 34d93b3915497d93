#pragma once

// The reserved pool in guest memory that holds the current scene's SAB files: a scene's
// preparation copies its files in (group_sab_files), the game's SA_PLAY request finds one by name
// (sa_play), and the compositor learns from the display words which file and frame to show
// (map_sab_display). The pool lives in guest memory, so it is saved and rolled back with it.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "guest/guest_ram.h"
#include "guest/memory_map.h"

namespace hq7 {

inline constexpr char kTooManySabFilesMessage[] = "Too many original SAB resources in one scene";
inline constexpr char kSabPoolExceededMessage[] = "SAB group exceeds reserved active-file pool";
inline constexpr char kCorruptSabMappingMessage[] = "Corrupt SAB file mapping";
inline constexpr char kSabNotResidentMessage[] = "1456F8 SA_PLAY file is not resident";
inline constexpr char kInvalidSabCountMessage[] = "Invalid SAB resource count";
inline constexpr char kExpiredSabDisplayMessage[] = "SAB display references an expired resource";
inline constexpr char kInvalidSabDisplayMessage[] = "Invalid SAB display mapping";

struct SabPool {
  static constexpr std::uint32_t kCount = kSabPool;  // resident files, 0 to kMaxFiles
  // Guest address of the file on display (0: none) and the frame index on display.
  static constexpr std::uint32_t kDisplayFile = kSabPool + 4;
  static constexpr std::uint32_t kDisplayFrame = kSabPool + 8;
  // Resident file i at kEntries + kEntryBytes * i: its name NUL-padded to kNameBytes, the guest
  // address of its bytes and its size.
  static constexpr std::uint32_t kEntries = kSabPool + 0x10;
  static constexpr std::uint32_t kEntryBytes = 32;
  static constexpr std::uint32_t kEntryAddress = 24;
  static constexpr std::uint32_t kEntrySize = 28;
  static constexpr std::uint32_t kNameBytes = 24;
  static constexpr std::uint32_t kMaxNameLength = kNameBytes - 1;
  static constexpr std::uint32_t kMaxFiles = 4;
  // The files' bytes, each at an address aligned to kFileAlignment, in order.
  static constexpr std::uint32_t kFiles = kSabPool + 0x100;
  static constexpr std::uint32_t kEnd = kSabPoolEnd;
  static constexpr std::uint32_t kFileAlignment = 64;

  static constexpr std::uint32_t entry(std::uint32_t i) { return kEntries + kEntryBytes * i; }
};

// One of a scene's SAB files: the name the game asks for it by (its path after "SANM/") and its
// bytes.
struct SabFileBytes {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};

// Replaces the pool's files with files, checking each with both readers first; returns their
// number. An empty list leaves an empty pool as it is. On a refusal guest memory is unchanged.
std::uint32_t group_sab_files(GuestRam& ram, std::span<const SabFileBytes> files);

// The guest address of the resident file named by the NUL-terminated guest string at name.
std::uint32_t sa_play(GuestRam& ram, std::uint32_t name);

// The file and frame on display: the file's bytes in guest memory and the display frame index.
struct SabDisplay {
  std::span<const std::uint8_t> file;
  std::uint32_t frame = 0;
};
// Empty while no file is on display.
std::optional<SabDisplay> map_sab_display(GuestRam& ram);

}  // namespace hq7
