#pragma once

// The story's endings list: the record file placed in guest memory and taken as the live list,
// the reached bit of each ending, and the list as the window shows it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "guest/memory_map.h"

namespace hq7 {

inline constexpr char kInvalidEndingSlotMessage[] = "Invalid 1AB330 file slot 5 allocation";
inline constexpr char kEndingListLiveMessage[] = "1AB330 ending list is already live";
inline constexpr char kEndingSlotTakenMessage[] = "100718 requires pending original file slot 5";
inline constexpr char kCorruptMarkedEndingCountMessage[] = "Corrupt 1AB4A8 ending count";
inline constexpr char kCorruptEndingCountMessage[] = "Corrupt 1AB330 ending count";

// The guest words of the endings list.
struct EndingListWords {
  // File slot 5 of the game's loader: the placed file's address and size; size 0xFFFFFFFF with
  // address 0 once the file was taken.
  static constexpr std::uint32_t kSlotAddress = kGuestFileSlots + 8 * 5;
  static constexpr std::uint32_t kSlotSize = kSlotAddress + 4;
  static constexpr std::uint32_t kTakenSize = 0xFFFFFFFF;
  static constexpr std::uint32_t kCount = 0x2381A0;
  // Address of the live endings file; 0 while there is no list.
  static constexpr std::uint32_t kLiveFile = 0x2381A4;
  // The endings screen's cursor: the entry modulo 10 and divided by 10.
  static constexpr std::uint32_t kCursorColumn = 0x2381A8;
  static constexpr std::uint32_t kCursorPage = 0x2381AC;
  static constexpr std::uint32_t kTaken = 0x2381B0;
  // 128 words: the address of record i.
  static constexpr std::uint32_t kRecords = 0x1E4BD08;
  // 128 bits: ending i reached.
  static constexpr std::uint32_t kReachedBits = 0x1E4BF08;
  static constexpr std::uint32_t kBitBytes = 16;
};

// The one ending that vi4v may show lit before it is reached, and the script variable that
// lights it.
inline constexpr std::uint32_t kLitEnding = 78;
inline constexpr std::uint32_t kLitEndingVariable = 380;

struct EndingListEntry {
  bool reached = false;
  // The ending's title (Shift-JIS), empty unless reached.
  std::string name;
  // Shown lit although not reached.
  bool lit = false;

  bool operator==(const EndingListEntry&) const = default;
};

// Places the endings file at address, as the game's loader would into file slot 5, and takes it
// as the live list, in a guest transaction of its own. std::invalid_argument for an address of 0
// or a file that does not fit below 32 MiB from it, and while a list is live.
void load_ending_list(GuestRam& ram, std::uint32_t address, std::span<const std::uint8_t> file);

// The game's 0x1AB330: takes the file waiting in slot 5 as the live list (1), or answers 0 while
// none was loaded.
std::uint32_t serve_ending_list(GuestRam& ram);

// The game's 0x1AB4A8: sets the reached bit of the first ending whose key equals the guest
// string at key; 1 when one matched, else 0.
std::uint32_t mark_ending_reached(GuestRam& ram, std::uint32_t key);

// Whether entry `index` shows lit though unreached: only vi4v's ending 78, once reached or while
// script variable 380 is 1.
bool ending_entry_78_present(GuestRam& ram, std::uint32_t index);

// The live list, one entry per ending; empty while there is none. Reads only.
std::vector<EndingListEntry> read_ending_list(GuestRam& ram);

}  // namespace hq7
