#pragma once

// The save module's records in guest memory: its state words beside gp (the workers' semaphores,
// worker B's request words, worker A's result words, the card notice, the card slot tables and
// the save buffers), the play clock, the save requests and state records, the auto-save words,
// the save header and its sections, the card directory image, the published card port records,
// and the words of other modules that the section writers read. Everything the module keeps lies
// here, so a rolled-back frame rolls it back.

#include <array>
#include <cstdint>

#include "guest/game_settings.h"
#include "guest/memory_map.h"
#include "guest/record_scope_entries.h"

namespace hq7 {

// The module's state words (0x235B18 to 0x235B77); the words between them that no field names
// belong to other parts of the game.
struct SaveModuleWords {
  // The running story program (0 di4, 1 vi4v, 2 di2), written by the session.
  static constexpr std::uint32_t kStoryProgram = 0x235B00;
  static constexpr std::uint32_t kStoryProgramCount = 3;
  // Semaphore ids of the two workers, passed to the semaphore wait.
  static constexpr std::uint32_t kSemaphoreB = 0x235B18;
  static constexpr std::uint32_t kSemaphoreA = 0x235B1C;
  // The story program plus 1, 0 until the save state is installed; and the card program kind
  // (the same value), which also picks the card icon.
  static constexpr std::uint32_t kInstalledProgram = 0x235B20;
  static constexpr std::uint32_t kProgramKind = 0x235B24;
  // The base addresses of the two save buffers: buffer i's at kBuffers + 4 * i.
  static constexpr std::uint32_t kBuffers = 0x235B28;
  // The request code worker B took last, and the code of worker A's request.
  static constexpr std::uint32_t kLastTakenCode = 0x235B40;
  static constexpr std::uint32_t kRequestCodeA = 0x235B44;
  // Worker A's outcomes, each a result value below.
  static constexpr std::uint32_t kReadResult = 0x235B48;
  static constexpr std::uint32_t kWriteResult = 0x235B4C;
  // The workers store kNoticeRequested here to have the system-record step open the card notice.
  static constexpr std::uint32_t kCardNotice = 0x235B50;
  // Non-zero while the card notice is open.
  static constexpr std::uint32_t kNoticeOpen = 0x235B54;
  // Worker B's request: the code it works on (0 none), the code posted to it (kept while the
  // request runs), the post flag and its two reset flags.
  static constexpr std::uint32_t kCurrentCode = 0x235B58;
  static constexpr std::uint32_t kPostedCode = 0x235B5C;
  static constexpr std::uint32_t kPostFlag = 0x235B60;
  static constexpr std::uint32_t kPortsResetFlag = 0x235B64;
  static constexpr std::uint32_t kTableResetFlag = 0x235B68;
  // Addresses of the published and the staged card slot tables.
  static constexpr std::uint32_t kPublishedTable = 0x235B6C;
  static constexpr std::uint32_t kStagedTable = 0x235B70;
  // 1 when worker B's search found a save of the game, else 0.
  static constexpr std::uint32_t kSearchResult = 0x235B74;
  // Non-zero while saves are suppressed: the save builder then does nothing and reports success.
  // The record scope's open and close entries set and clear it.
  static constexpr std::uint32_t kSaveSuppressed = kRecordScopeOpenWord;

  // The staged table's address once the session is set up (the card work area), and the
  // published one's: the card directory image.
  static constexpr std::uint32_t kStagedTableArea = kCardWorkArea;
  static constexpr std::uint32_t kPublishedTableArea = kCardDirectoryImage;

  // The code posted to worker B once the first checkpoint has built the card directory image.
  static constexpr std::uint32_t kDirectoryBuiltCode = 5;

  static constexpr std::uint32_t kNoticeRequested = 2;
  // Result values of kReadResult and kWriteResult.
  static constexpr std::uint32_t kResultSucceeded = 1;
  static constexpr std::uint32_t kResultFailed = 2;
  static constexpr std::uint32_t kResultPending = 3;

  static constexpr std::uint32_t buffer_word(std::uint32_t index) { return kBuffers + 4 * index; }
};

// The game's play time (16 bytes): the running clock, and a copy in every save header.
struct PlayClock {
  static constexpr std::uint32_t kRunning = 0x239E10;
  static constexpr std::uint32_t kSize = 16;
  // Signed words: frames, seconds and minutes count 0..59, hours without limit.
  static constexpr std::uint32_t kFrames = 0;
  static constexpr std::uint32_t kSeconds = 4;
  static constexpr std::uint32_t kMinutes = 8;
  static constexpr std::uint32_t kHours = 12;
  static constexpr std::int32_t kUnitsPerCarry = 60;
};

// A save header (316 bytes): the live one, which the section writers fill and section 0 copies,
// and one for each slot of the card directory image. Its first 48 bytes lead every save record.
struct SaveHeader {
  static constexpr std::uint32_t kLive = 0x239E00;
  static constexpr std::uint32_t kSize = 316;
  // The game's signature text (CheckpointSources::kSignature), NUL-terminated within the 16 bytes
  // before the clock.
  static constexpr std::uint32_t kName = 0;
  static constexpr std::uint32_t kNameSize = 16;
  static constexpr std::uint32_t kClock = 16;
  // The record's size in bytes, header included: a 24-bit value with a zero top byte. The
  // fixed part's size while the header is being set up, then the workspace size.
  static constexpr std::uint32_t kRecordSize = 32;
  static constexpr std::uint32_t kRecordSizeMask = 0xFFFFFF;
  static constexpr std::uint32_t kWord36 = 36;
  // Counts the saves made.
  static constexpr std::uint32_t kSaveCount = 40;
  // The sum over the record after these 48 bytes.
  static constexpr std::uint32_t kChecksum = 44;
  static constexpr std::uint32_t kPrefixSize = 48;
  // The eight section descriptors: descriptor k at kDescriptors + SectionDescriptor::kSize * k.
  static constexpr std::uint32_t kDescriptors = 48;
  static constexpr std::uint32_t kSectionCount = 8;
  // The header's set-up gives descriptor 0 this offset and each following one the previous offset
  // plus the previous section's length and free bytes (CheckpointSources::kSectionTable). The
  // offsets are compared between headers; no routine places a section by them.
  static constexpr std::uint32_t kFirstDescriptorOffset = 320;
  // Non-zero while the record holds only sections 0 and 7 (a new game's record).
  static constexpr std::uint32_t kNewGame = 176;
  // The auto-save state (AutoSaveWords::kState) when the header was written.
  static constexpr std::uint32_t kAutoSaveState = 180;
  // The number of endings of kind 1 and of kind 2 that were reached, then the story flags.
  static constexpr std::uint32_t kEndingTallies = 184;
  static constexpr std::uint32_t kStoryFlags = 192;
  // The save-code index and scene number of the current label.
  static constexpr std::uint32_t kSaveCode = 196;
  static constexpr std::uint32_t kSceneNumber = 200;
  // The time chart's current row and column, the chart's current label index, and the script
  // variables from CheckpointSources::kFirstChartVariable on as 32-bit words.
  static constexpr std::uint32_t kChartRow = 204;
  static constexpr std::uint32_t kChartColumn = 208;
  static constexpr std::uint32_t kChartLabel = 212;
  static constexpr std::uint32_t kChartVariables = 216;
  // The header's set-up clears kSetUpClearedSize bytes from the tallies on, up to the argument
  // texts.
  static constexpr std::uint32_t kSetUpCleared = 184;
  static constexpr std::uint32_t kSetUpClearedSize = 56;
  // The first two argument texts of the script, NUL-padded, 16 bytes each.
  static constexpr std::uint32_t kArguments = 240;
  static constexpr std::uint32_t kArgumentSize = 16;
  static constexpr std::uint32_t kArgumentChars = 14;
  // The recorded progress name.
  static constexpr std::uint32_t kRecordedName = 272;
  // The first 16 bytes of the setting words (CheckpointSources::kSettings), then zeros.
  static constexpr std::uint32_t kSettings = 288;
  static constexpr std::uint32_t kSettingsSize = GameSettings::kSavedSize;
  static constexpr std::uint32_t kTail = 304;
  static constexpr std::uint32_t kTailSize = 12;

  static constexpr std::uint32_t descriptor(std::uint32_t header, std::uint32_t section);
};

// Where one section of a save record lies, and its save area.
struct SectionDescriptor {
  static constexpr std::uint32_t kSize = 16;
  static constexpr std::uint32_t kLength = 0;
  static constexpr std::uint32_t kOffset = 4;
  // The save area's length in bytes (signed; the section has a save area when it is at least 1)
  // and its offset from the record's start.
  static constexpr std::uint32_t kExtraLength = 8;
  static constexpr std::uint32_t kExtraOffset = 12;
};

constexpr std::uint32_t SaveHeader::descriptor(std::uint32_t header, std::uint32_t section) {
  return header + kDescriptors + SectionDescriptor::kSize * section;
}

// The game's save data as it lies in a save buffer (a checkpoint bank): the header (section 0),
// the other seven sections at fixed offsets up to the fixed part's end, then their save areas.
struct SaveRecord {
  static constexpr std::array<std::uint32_t, SaveHeader::kSectionCount> kSectionOffsets = {
      0, 320, 336, 1360, 1408, 1440, 1456, 1488};
  static constexpr std::uint32_t kFixedPartEnd = 1504;
  // The checksum covers the words from here to the record's size.
  static constexpr std::uint32_t kChecksummed = 48;
  // Each of the two save buffers; no record is larger.
  static constexpr std::uint32_t kBufferSize = kCheckpointBankSize;
  // The smallest workspace (record size) and the granule it is rounded up to; save areas start on
  // kAreaAlignment boundaries.
  static constexpr std::uint32_t kMinimumWorkspace = 0xF000;
  static constexpr std::uint32_t kWorkspaceGranule = 2048;
  static constexpr std::uint32_t kAreaAlignment = 16;
};

// The eight sections of a checkpoint: section k's writer routine, which fills it at its
// SaveRecord offset (and its save area, where it has one).
struct CheckpointSections {
  static constexpr std::uint32_t kHeader = 0;
  static constexpr std::uint32_t kRegisteredObjects = 1;
  static constexpr std::uint32_t kScriptVariables = 2;
  static constexpr std::uint32_t kProgress = 3;
  static constexpr std::uint32_t kEndings = 4;
  static constexpr std::uint32_t kTimeChart = 5;
  static constexpr std::uint32_t kChapters = 6;
  static constexpr std::uint32_t kSignature = 7;

  static constexpr std::array<std::uint32_t, SaveHeader::kSectionCount> kWriters = {
      0x106338, 0x10BD50, 0x101080, 0x19CE48, 0x1ABFA0, 0x1ADAB0, 0x1AF4B0, 0x106690};
  // The checkpoint routine writes the header last, once every other section has filled it.
  static constexpr std::array<std::uint32_t, SaveHeader::kSectionCount> kWriteOrder = {1, 2, 3, 4,
                                                                                       5, 6, 7, 0};
  // The signature section's save area always holds 16 bytes.
  static constexpr std::uint32_t kSignatureAreaSize = 16;
};

// One of the save module's 36-byte state records (nine words): worker A's request slot, the last
// posted request, the pending system-record save (SaveRequest) and the auto-save record
// (AutoSaveWords). The records lie kStride bytes apart.
struct SaveStateRecord {
  static constexpr std::uint32_t kSize = 36;
  static constexpr std::uint32_t kStride = 48;
  // The words a reset record holds.
  static constexpr std::array<std::uint32_t, 9> kResetWords = {
      0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF};
};

// A request of worker A (48 bytes of twelve words).
struct SaveRequest {
  static constexpr std::uint32_t kSize = 48;
  static constexpr std::uint32_t kState = 0;
  static constexpr std::uint32_t kCode = 4;
  static constexpr std::uint32_t kPort = 8;
  static constexpr std::uint32_t kSlot = 12;
  // Index of the save buffer: 0 or 1.
  static constexpr std::uint32_t kBuffer = 16;
  static constexpr std::uint32_t kCopy = 20;
  static constexpr std::uint32_t kAutoSave = 24;

  // Worker A's request slot.
  static constexpr std::uint32_t kPosted = 0x239F40;
  // The last request posted: a copy of the slot taken when a write or read is posted.
  static constexpr std::uint32_t kLastPosted = 0x239F70;
  // The pending system-record save. Its word kCode is 1 while a save waits for its card write,
  // and its kBuffer names the buffer the next save uses.
  static constexpr std::uint32_t kPendingSystemRecord = 0x239FA0;

  // The code every request that the system-record step hands on carries.
  static constexpr std::uint32_t kSystemRecordCode = 4;
  // The code the save builder leaves in the last posted request once it has filled a buffer.
  static constexpr std::uint32_t kBuiltSaveCode = 3;
  // kCode of a pending or last posted request waiting to be handed on.
  static constexpr std::uint32_t kWaiting = 1;
};

// The auto-save words next to the live header: a state record from kRecord.
struct AutoSaveWords {
  static constexpr std::uint32_t kRecord = 0x239FD0;
  // The auto-save card's port and slot 0..9, -1 when none.
  static constexpr std::uint32_t kPort = 0x239FD8;
  static constexpr std::uint32_t kSlot = 0x239FDC;
  // 0 off, 1 on, 2 when the auto-save card went away.
  static constexpr std::uint32_t kState = 0x239FE8;
  static constexpr std::uint32_t kRewrite = 0x239FEC;
};

// The guest image of the memory card's ten save slots that the first checkpoint builds at the
// published table's address (SaveModuleWords::kPublishedTable).
struct CardDirectoryImage {
  static constexpr std::uint32_t kWord0 = 0;
  // Ten words, cleared.
  static constexpr std::uint32_t kSlotWords = 36;
  // Ten slot entries: 16 cleared bytes, then kEntryWords; the entry's last 4 bytes are not
  // written.
  static constexpr std::uint32_t kEntries = 76;
  static constexpr std::uint32_t kEntrySize = 32;
  static constexpr std::uint32_t kEntryCleared = 16;
  static constexpr std::array<std::uint32_t, 3> kEntryWords = {1, 1, 2000};
  // Ten save headers.
  static constexpr std::uint32_t kHeaders = 396;
  static constexpr std::uint32_t kSlotCount = 10;
  static constexpr std::uint32_t kSize = kHeaders + kSlotCount * SaveHeader::kSize;

  static constexpr std::uint32_t entry(std::uint32_t image, std::uint32_t slot) {
    return image + kEntries + kEntrySize * slot;
  }
  static constexpr std::uint32_t header(std::uint32_t image, std::uint32_t slot) {
    return image + kHeaders + SaveHeader::kSize * slot;
  }
};

static_assert(CardDirectoryImage::kEntries ==
              CardDirectoryImage::kSlotWords + 4 * CardDirectoryImage::kSlotCount);
static_assert(CardDirectoryImage::kHeaders ==
              CardDirectoryImage::kEntries +
                  CardDirectoryImage::kEntrySize * CardDirectoryImage::kSlotCount);
static_assert(CardDirectoryImage::kSize <= kCardDirectoryImageSize);

// The published status record of one card port (36 bytes), which the card screens read.
struct CardPortStatus {
  static constexpr std::uint32_t kPublished = 0x23A000;
  static constexpr std::uint32_t kSize = 36;
  static constexpr std::uint32_t kPortCount = 2;
  static constexpr std::uint32_t kState = 0;
  static constexpr std::uint32_t kPort = 4;
  static constexpr std::uint32_t kFreeSpace = 8;
  static constexpr std::uint32_t kWord12 = 12;
  // Valid saves found, damaged saves found, the newest valid save's slot, a fourth word: -1 while
  // nothing is counted.
  static constexpr std::uint32_t kCounts = 16;
  static constexpr std::uint32_t kCountWords = 4;
  static constexpr std::uint32_t kChangeFlag = 32;

  static constexpr std::uint32_t published(std::uint32_t port) { return kPublished + kSize * port; }
};

// The words of other modules of the game that the section writers read, and the game's data
// they copy from.
struct CheckpointSources {
  // The signature text that leads every save header; section 7 copies its first kSignatureBytes.
  static constexpr std::uint32_t kSignature = 0x2281C0;
  static constexpr std::uint32_t kSignatureBytes = 11;
  // The section table: entry k at kSectionTable + kSectionEntrySize * k, the section's length and
  // the bytes left free behind it.
  static constexpr std::uint32_t kSectionTable = 0x2280FC;
  static constexpr std::uint32_t kSectionEntrySize = 12;
  static constexpr std::uint32_t kSectionLength = 0;
  static constexpr std::uint32_t kSectionFree = 4;
  // The seven setting words and the values a new save state gives them.
  static constexpr std::uint32_t kSettings = GameSettings::kAddress;
  static constexpr std::array<std::uint32_t, GameSettings::kWordCount> kInitialSettings =
      GameSettings::kInitial;

  // The addresses of the 18 two-character save codes.
  static constexpr std::uint32_t kSaveCodeTable = 0x20E9A0;
  static constexpr std::uint32_t kSaveCodeCount = 18;
  static constexpr std::uint8_t kNoMatch = 0xFF;
  // The progress record: the recorded save-code index and scene number (bytes), the bytes that
  // stand in for a label without a valid code or number, and the progress word.
  static constexpr std::uint32_t kRecordedCode = 0x237F88;
  static constexpr std::uint32_t kFallbackCode = 0x237F8A;
  static constexpr std::uint32_t kFallbackNumber = 0x237F8B;
  static constexpr std::uint32_t kProgressWord = 0x237F8C;
  // The recorded and the current progress names.
  static constexpr std::uint32_t kCurrentName = 0x1E4ABA0;
  static constexpr std::uint32_t kRecordedName = 0x1E4ABB0;
  // A name copy writes at most this many bytes.
  static constexpr std::uint32_t kNameCopyLimit = 13;
  // The label name of a current block past the scenario's blocks.
  static constexpr std::uint32_t kBlocklessLabel = 0x235E48;
  // The ScriptData routine that answers the current label's name.
  static constexpr std::uint32_t kCurrentLabelName = 0x10D750;
  // The script variable getter (a0 = variable number).
  static constexpr std::uint32_t kReadVariable = 0x100EC8;
  // The story flags of vi4v: the variables whose value 1 sets flag bits 0, 1 and 2.
  static constexpr std::array<std::uint32_t, 3> kStoryFlagVariables = {381, 380, 382};
  static constexpr std::uint32_t kFlaggedStory = 1;
  // Script variables 400.. copied into the header as words.
  static constexpr std::uint32_t kFirstChartVariable = 400;
  static constexpr std::uint32_t kChartVariableCount = 4;

  // The endings list: its count, the live file's address (0 while there is no list), the records'
  // addresses (a record's first byte is its kind) and the 128 reached bits.
  static constexpr std::uint32_t kEndingCount = 0x2381A0;
  static constexpr std::uint32_t kEndingsFile = 0x2381A4;
  static constexpr std::uint32_t kEndingRecords = 0x1E4BD08;
  static constexpr std::uint32_t kEndingsReached = 0x1E4BF08;
  static constexpr std::uint32_t kEndingBitsSize = 16;
  static constexpr std::uint32_t kMaxEndings = 128;
  static constexpr std::uint32_t kTalliedKinds = 2;

  // The time chart: non-zero once it is laid out, its current label index, the word section 5
  // keeps, and its flag bytes (their address and their length).
  static constexpr std::uint32_t kChartLaidOut = 0x2381B8;
  static constexpr std::uint32_t kChartLabel = 0x238954;
  static constexpr std::uint32_t kChartWord = 0x238998;
  static constexpr std::uint32_t kChartFlags = 0x2381C0;
  static constexpr std::uint32_t kChartFlagsLength = 0x23899C;

  // The chapter data: the chapter file's address (0 while not placed), the number of chapters
  // and the 128 offered bits.
  static constexpr std::uint32_t kChapterFile = 0x238208;
  static constexpr std::uint32_t kChapterCount = 0x238204;
  static constexpr std::uint32_t kChaptersOffered = 0x1E4C180;
};

}  // namespace hq7
