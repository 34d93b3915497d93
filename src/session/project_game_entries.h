#pragma once

// What the card, save-root and diagnostic entries of a game session refuse with, and the guest
// words and routines of the game's memory-card code that the card entries drive.

#include <cstdint>

#include "persist/save_module_words.h"
#include "persist/session_save.h"

namespace hq7 {

inline constexpr char kInvalidCardSlotMessage[] = "Invalid original card slot";
inline constexpr char kInvalidNewGameDestinationMessage[] = "Invalid new game card destination";
inline constexpr char kNewGameSlotOccupiedMessage[] =
    "New game memory card slot is already occupied";
inline constexpr char kCardReaderRejectedMessage[] = "Original card reader rejected the note";
inline constexpr char kCardReaderUnfinishedMessage[] = "Original card reader did not finish";
inline constexpr char kNewGameRecordRejectedMessage[] =
    "Original memory card rejected the new game record";
inline constexpr char kNewGameWriteUnfinishedMessage[] =
    "Original new game card write did not finish";
inline constexpr char kCardScanUnfinishedMessage[] = "Original memory card scan did not finish";
inline constexpr char kDirectEntryNotFreshMessage[] =
    "Direct entry requires a fresh diagnostic session";
inline constexpr char kRecordProbeNotFreshMessage[] = "Record probe requires a fresh session";
inline constexpr char kDirectCreditNotFreshMessage[] =
    "Direct credit entry requires a fresh diagnostic session";
inline constexpr char kBadRecordOffsetMessage[] = "Bad record offset";
inline constexpr char kExpectedDefaultContextMessage[] = "Expected original default context";
inline constexpr char kOpeningFontRecordMessage[] =
    "Original opening font preference record differs";
inline constexpr char kUnknownStaffProgramMessage[] = "Unknown staff program";
inline constexpr char kMissingStaffrollStartMessage[] =
    "Missing retail AT staffroll_start in resident SPK";
inline constexpr char kCreditsNotStartedMessage[] = "Original AT command did not start credits";

// The game's words of its card code (32-bit).
struct CardEntryWords {
  // The card reader's and the new-game write's result: 1 = accepted.
  static constexpr std::uint32_t kResult = 0x1357C20;
  // 1 once the card scan has finished; then slot k is occupied when word kSlotOccupied + 4 k is 1.
  static constexpr std::uint32_t kScanFinished = 0x1E4ADB0;
  static constexpr std::uint32_t kSlotOccupied = 0x1E4ADD4;
  static constexpr std::uint32_t kSlotCount = 10;
};

// The game's system record in guest memory, and the words of the autosave that wrote it last, by
// their names in the save module's and the session save's records.
struct SystemRecordWords {
  static constexpr char kMagic[] = "HRz9-RC01A";
  // The magic's ten characters and a zero byte.
  static constexpr std::uint32_t kMagicBytes = 11;
  static constexpr std::uint32_t kStamp = SaveHeader::kSaveCount;
  static constexpr std::uint32_t kStampWord = SaveHeader::kLive + SaveHeader::kSaveCount;
  static constexpr std::uint32_t kSizeWord = SaveHeader::kLive + SaveHeader::kRecordSize;
  static constexpr std::uint32_t kCopies = SaveModuleWords::kBuffers;
  // The copy the next save uses.
  static constexpr std::uint32_t kNextCopy = SessionSaveWords::kRequestBuffer;
  static constexpr std::uint32_t kAutosaveOn = AutoSaveWords::kState;
  static constexpr std::uint32_t kRequestCode = SessionSaveWords::kRequestCode;
  static constexpr std::uint32_t kAutosaveSlot = AutoSaveWords::kSlot;
  static constexpr std::uint32_t kMinSize = 1504;
  static constexpr std::uint32_t kMaxSize = 262144;
};

}  // namespace hq7
