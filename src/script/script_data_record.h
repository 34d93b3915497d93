#pragma once

// The game's script interpreter object (ScriptData): 392 bytes at a 64-byte aligned guest
// address, held in the manager record's word kScriptData. Offsets are decimal, words 32-bit.

#include <cstdint>

namespace hq7 {

struct ScriptDataRecord {
  static constexpr std::uint32_t kSize = 392;
  static constexpr std::uint32_t kAlignment = 64;

  static constexpr std::uint32_t kVtable = 0;
  // Guest address of the scenario image.
  static constexpr std::uint32_t kImageBase = 4;
  // Block b's guest address at kBlockTable + 4 * b: scenario blocks 0..31 (0 past the scenario's
  // count), option letter blocks 32..41, argument text blocks 42..46.
  static constexpr std::uint32_t kBlockTable = 8;
  static constexpr std::uint32_t kBlockTableSize = 47;
  static constexpr std::uint32_t kScenarioBlockLimit = 32;
  static constexpr std::uint32_t kFirstOptionBlock = 32;
  static constexpr std::uint32_t kOptionBlockCount = 10;
  static constexpr std::uint32_t kFirstArgumentBlock = 42;
  static constexpr std::uint32_t kArgumentBlockCount = 5;
  static constexpr std::uint32_t kScenarioBlockCount = 196;
  static constexpr std::uint32_t kLabelCount = 200;
  // Guest address of the table from label ID to SCRSymbol record.
  static constexpr std::uint32_t kLabelTable = 204;
  static constexpr std::uint32_t kCurrentBlock = 208;
  // kNoLabel while no label is current.
  static constexpr std::uint32_t kCurrentLabel = 212;
  static constexpr std::uint32_t kReadPointer0 = 216;
  static constexpr std::uint32_t kReadPointer1 = 220;
  // The media index of the current label, -1 for none.
  static constexpr std::uint32_t kMediaIndex = 224;
  // Five argument texts of at most 15 bytes and their NUL, slot i at kArgumentSlots + 16 * i.
  static constexpr std::uint32_t kArgumentSlots = 228;
  static constexpr std::uint32_t kArgumentSlotSize = 16;
  static constexpr std::uint32_t kArgumentSlotCount = 5;
  // Entries of each label history table (equal to the label count).
  static constexpr std::uint32_t kHistoryEntryCount = 308;
  static constexpr std::uint32_t kHistoryTable = 312;
  // Saved copies 0..2 of the history table at kSavedHistoryTables + 4 * i.
  static constexpr std::uint32_t kSavedHistoryTables = 316;
  static constexpr std::uint32_t kSavedHistoryTableCount = 3;
  // Saved copies in use, 0..3.
  static constexpr std::uint32_t kSaveDepth = 328;
  // Selects bit 29 of a label's history when it is left; written by the record scope.
  static constexpr std::uint32_t kRecordScopeFlag = 332;
  // A pending link: flag, then block and label of the pending pair.
  static constexpr std::uint32_t kPendingLink = 336;
  static constexpr std::uint32_t kPendingLinkBlock = 340;
  static constexpr std::uint32_t kPendingLinkLabel = 344;
  // Cleared at construction; only game code gives it a meaning.
  static constexpr std::uint32_t kWord348 = 348;
  static constexpr std::uint32_t kProgressEnabled = 360;
  // 1 when the current label's name begins with "end".
  static constexpr std::uint32_t kEndFlag = 364;
  // One-entry cache of the previous successor link of the last label whose successor was set.
  static constexpr std::uint32_t kLinkCacheValid = 368;
  static constexpr std::uint32_t kCachedLabel = 372;
  static constexpr std::uint32_t kCachedLinkBlock = 376;
  static constexpr std::uint32_t kCachedLinkLabel = 380;
  static constexpr std::uint32_t kForceRegistration = 384;
  // Guest address of the name of the label registered last.
  static constexpr std::uint32_t kLastRegisteredName = 388;

  static constexpr std::uint32_t kNoLabel = 0xFFFFFFFF;
  static constexpr std::uint32_t kNoMediaIndex = 0xFFFFFFFF;
};

// The object's part of a saved game, as the save writer lays it out and guest_10F550 restores
// it: block, label and media index, the argument slots, then the label history with its count.
struct ScriptDataSaveSection {
  static constexpr std::uint32_t kCurrentBlock = 0;
  static constexpr std::uint32_t kCurrentLabel = 4;
  static constexpr std::uint32_t kMediaIndex = 8;
  static constexpr std::uint32_t kArgumentSlots = 12;
  static constexpr std::uint32_t kArgumentSlotBytes =
      ScriptDataRecord::kArgumentSlotSize * ScriptDataRecord::kArgumentSlotCount;
  static constexpr std::uint32_t kHistoryCount = 92;
  static constexpr std::uint32_t kHistory = 96;
};
static_assert(ScriptDataSaveSection::kArgumentSlots + ScriptDataSaveSection::kArgumentSlotBytes ==
              ScriptDataSaveSection::kHistoryCount);

// A saved history of more entries than the object's table holds (the save writer never makes
// one) is refused before the restore writes anything.
inline constexpr char kSavedHistoryOverflowMessage[] = "Saved label history exceeds its table";

// The object's guest vtable and the first entry the game executable holds in it.
inline constexpr std::uint32_t kScriptDataVtable = 0x2235F8;
inline constexpr std::uint32_t kScriptDataVtableFirstEntry = 0x10F4E0;

constexpr std::uint32_t script_data_block_word(std::uint32_t block) {
  return ScriptDataRecord::kBlockTable + 4 * block;
}
constexpr std::uint32_t script_data_argument_slot(std::uint32_t slot) {
  return ScriptDataRecord::kArgumentSlots + ScriptDataRecord::kArgumentSlotSize * slot;
}

}  // namespace hq7
