#pragma once

// The save module's records in guest memory: its state words beside gp (the workers' semaphores,
// worker B's request words, worker A's result words, the card notice, the card slot tables and
// the save buffers), the play clock, the save requests, the auto-save words and the first fields
// of a save header. Everything the module keeps lies here, so a rolled-back frame rolls it back.

#include <array>
#include <cstdint>

#include "guest/record_scope_entries.h"

namespace hq7 {

// The module's state words (0x235B18 to 0x235B77); the words between them that no field names
// belong to other parts of the game.
struct SaveModuleWords {
  // Semaphore ids of the two workers, passed to the semaphore wait.
  static constexpr std::uint32_t kSemaphoreB = 0x235B18;
  static constexpr std::uint32_t kSemaphoreA = 0x235B1C;
  // The card program kind, 1..3: the story program plus 1.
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

  // The staged table's address once the session is set up.
  static constexpr std::uint32_t kStagedTableArea = 0x1354000;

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

// The first 48 bytes of a save header, which lead every save record too.
struct SaveHeader {
  static constexpr std::uint32_t kLive = 0x239E00;
  // The name text, NUL-terminated within the 16 bytes before the clock.
  static constexpr std::uint32_t kName = 0;
  static constexpr std::uint32_t kNameSize = 16;
  static constexpr std::uint32_t kClock = 16;
  // The record's size in bytes, header included.
  static constexpr std::uint32_t kRecordSize = 32;
  static constexpr std::uint32_t kWord36 = 36;
  // Counts the saves made.
  static constexpr std::uint32_t kSaveCount = 40;
  // The sum over the record after these 48 bytes.
  static constexpr std::uint32_t kChecksum = 44;
  // The eight section descriptors: descriptor k at kDescriptors + SectionDescriptor::kSize * k.
  static constexpr std::uint32_t kDescriptors = 48;
  static constexpr std::uint32_t kSectionCount = 8;
  // Non-zero while the record holds only sections 0 and 7 (a new game's record).
  static constexpr std::uint32_t kNewGame = 176;

  static constexpr std::uint32_t descriptor(std::uint32_t header, std::uint32_t section);
};

// Where one section of a save record lies, and its extra data.
struct SectionDescriptor {
  static constexpr std::uint32_t kSize = 16;
  static constexpr std::uint32_t kLength = 0;
  static constexpr std::uint32_t kOffset = 4;
  // The extra data's length in bytes (signed; the section has extra data when it is at least 1)
  // and its offset from the record's start.
  static constexpr std::uint32_t kExtraLength = 8;
  static constexpr std::uint32_t kExtraOffset = 12;
};

constexpr std::uint32_t SaveHeader::descriptor(std::uint32_t header, std::uint32_t section) {
  return header + kDescriptors + SectionDescriptor::kSize * section;
}

// The game's save data as it lies in a save buffer: the header (section 0), the other seven
// sections at fixed offsets up to the fixed part's end, then their extra data.
struct SaveRecord {
  static constexpr std::array<std::uint32_t, SaveHeader::kSectionCount> kSectionOffsets = {
      0, 320, 336, 1360, 1408, 1440, 1456, 1488};
  static constexpr std::uint32_t kFixedPartEnd = 1504;
  // The checksum covers the words from here to the record's size.
  static constexpr std::uint32_t kChecksummed = 48;
  // Each of the two save buffers; no record is larger.
  static constexpr std::uint32_t kBufferSize = 0x40000;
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

// The auto-save words next to the live header.
struct AutoSaveWords {
  // The auto-save card's port and slot 0..9, -1 when none.
  static constexpr std::uint32_t kPort = 0x239FD8;
  static constexpr std::uint32_t kSlot = 0x239FDC;
  // 0 off, 1 on, 2 when the auto-save card went away.
  static constexpr std::uint32_t kState = 0x239FE8;
  static constexpr std::uint32_t kRewrite = 0x239FEC;
};

}  // namespace hq7
