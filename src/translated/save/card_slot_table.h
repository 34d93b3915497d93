#pragma once

// The card records of the save module that card worker B keeps and the card screens read: the
// card slot table (one card's ten save slots), the module's mutexes and the game's texts and
// tables the card routines read by address.

#include <cstdint>

#include "guest/translation_kit.h"
#include "persist/save_module_words.h"

namespace hq7 {

// One card's ten save slots (3,556 bytes); the module keeps a published and a staged one
// (SaveModuleWords::kPublishedTable and kStagedTable hold their addresses).
struct CardSlotTable {
  static constexpr std::uint32_t kSize = 3556;
  // A copy of the port's status record as the table was last read; its word +0 is the table's
  // status (0 reset or reading, 1 read, else the card's state when it cannot be read).
  static constexpr std::uint32_t kStatus = 0;
  static constexpr std::uint32_t kFreeSpace = 8;
  static constexpr std::uint32_t kValidCount = 16;
  static constexpr std::uint32_t kNewestSlot = 24;
  static constexpr std::uint32_t kChangeFlag = 32;
  static constexpr std::uint32_t kPortCopySize = 36;
  // Slot s's state word, the date of its save directory, and its save header.
  static constexpr std::uint32_t kSlotStates = 36;
  static constexpr std::uint32_t kDates = 76;
  static constexpr std::uint32_t kDateSize = 32;
  static constexpr std::uint32_t kHeaders = 396;
  static constexpr std::uint32_t kSlotCount = 10;
  // The table is copied in 16-byte pieces up to here, then its last word.
  static constexpr std::uint32_t kLastWord = 3552;

  // Slot states: listed (only while a read runs) or reset, a valid save, no save of the game,
  // a header without the game's save name, unreadable or of the wrong size.
  static constexpr std::uint32_t kSlotListed = 0;
  static constexpr std::uint32_t kSlotValid = 1;
  static constexpr std::uint32_t kSlotEmpty = 2;
  static constexpr std::uint32_t kSlotForeign = 3;
  static constexpr std::uint32_t kSlotDamaged = 4;

  static constexpr std::uint32_t kRead = 1;

  static constexpr std::uint32_t slot_state(std::uint32_t table, std::uint32_t slot) {
    return table + kSlotStates + 4 * slot;
  }
  static constexpr std::uint32_t date(std::uint32_t table, std::uint32_t slot) {
    return table + kDates + kDateSize * slot;
  }
  static constexpr std::uint32_t header(std::uint32_t table, std::uint32_t slot) {
    return table + kHeaders + SaveHeader::kSize * slot;
  }
};

static_assert(CardSlotTable::kDates == CardSlotTable::kSlotStates + 4 * CardSlotTable::kSlotCount);
static_assert(CardSlotTable::kHeaders ==
              CardSlotTable::kDates + CardSlotTable::kDateSize * CardSlotTable::kSlotCount);
static_assert(CardSlotTable::kLastWord + 4 == CardSlotTable::kSize);

// The save module's two mutexes: the one that guards its words and records, and the one a worker
// holds for the whole of a request.
struct SaveModuleMutexes {
  static constexpr std::uint32_t kWords = 0x204BC0;
  static constexpr std::uint32_t kRequest = 0x204BE0;
};

// The game's texts and tables the card routines read by address.
struct CardNameData {
  // The story's save-name stems: text address k at kStems + 4 * k (k = SaveModuleWords::
  // kProgramKind).
  static constexpr std::uint32_t kStems = 0x204C30;
  // The three formats of a slot's save-directory path (stem, slot + 1).
  static constexpr std::uint32_t kDirectoryFormat = 0x228220;
  static constexpr std::uint32_t kSizeFormat = 0x228230;
  static constexpr std::uint32_t kCopiesFormat = 0x228240;
  // The save file's path: (port, stem, slot + 1) and with the copy number after them.
  static constexpr std::uint32_t kFileFormat = 0x2282C8;
  static constexpr std::uint32_t kCopyFileFormat = 0x2282E8;
  // The four-character prefix of a save-directory name.
  static constexpr std::uint32_t kDirectoryPrefix = 0x235C38;
  static constexpr std::uint32_t kPrefixLength = 4;
  // The pattern of the story's save directories (stem).
  static constexpr std::uint32_t kPatternFormat = 0x235C50;
  // The game's save name, and the text a short header read gets instead.
  static constexpr std::uint32_t kSaveName = 0x2281C0;
  static constexpr std::uint32_t kShortReadText = 0x2281E8;
  static constexpr std::uint32_t kShortReadTextSize = 16;
  // Worker B's request points, one address per request code.
  static constexpr std::uint32_t kRequestPoints = 0x228308;
  static constexpr std::uint32_t kRequestCodeCount = 7;

  static constexpr std::uint32_t stem(std::uint32_t kind) { return kStems + 4 * kind; }
};

// A save directory counts as a save of the game when it needs exactly this many 1 KiB clusters.
inline constexpr std::int32_t kSaveDirectoryClusters = 198;
inline constexpr std::int32_t kCardClusterBytes = 1024;
// A header read shorter than this carries no save name.
inline constexpr std::uint32_t kSaveNameReadMinimum = 48;
// The free-space word of a card with room for a save.
inline constexpr std::int32_t kRoomForSave = 200;

// Copies a 36-byte port record as the card routines do: 32 bytes in 8-byte steps, then its last
// word.
inline void copy_card_port_record(GuestCode& g, std::uint32_t to, std::uint32_t from) {
  for (std::uint32_t offset = 0; offset < CardPortStatus::kSize - 4; offset += 8) {
    g.store64(to + offset, g.load64(from + offset));
  }
  g.store32(to + CardPortStatus::kSize - 4, g.load32(from + CardPortStatus::kSize - 4));
}

}  // namespace hq7
