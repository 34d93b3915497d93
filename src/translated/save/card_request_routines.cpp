// Card worker B's request starter and the save module's save-directory routines: a request's
// initial words, the examination of a slot's save directory (its size and which of its two file
// copies to use), a save file's path, the slot a directory name carries, the save-name check of
// a buffer and the read of a save file.

#include <array>
#include <cstdint>

#include "guest/translation_kit.h"
#include "persist/card_library_records.h"
#include "persist/card_threads.h"
#include "persist/save_module_words.h"
#include "translated/save/card_slot_table.h"
#include "translated/save/save_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kStartRequest = 0x1031C8;
  static constexpr std::uint32_t kInitRequest = 0x102788;
  static constexpr std::uint32_t kExamineDirectory = 0x102950;
  static constexpr std::uint32_t kFilePath = 0x103510;
  static constexpr std::uint32_t kDirectorySlot = 0x103598;
  static constexpr std::uint32_t kCheckSaveName = 0x102628;
  static constexpr std::uint32_t kReadSaveFile = 0x1026C0;
};

struct Callee {
  static constexpr std::uint32_t kMutexWait = 0x1536A8;
  static constexpr std::uint32_t kMutexRelease = 0x153A70;
  static constexpr std::uint32_t kSignalWorkerB = 0x1B5280;
  static constexpr std::uint32_t kFlushCache = 0x1B54E0;
  static constexpr std::uint32_t kResetPorts = 0x106D90;
  static constexpr std::uint32_t kResetTable = 0x1074A0;
  static constexpr std::uint32_t kNewestEntry = 0x164040;
  static constexpr std::uint32_t kOptionQuery = 0x175F78;
  static constexpr std::uint32_t kMemoryCompare = 0x1FC490;
  static constexpr std::uint32_t kBoundedCompare = 0x1FDF50;
};

using W = SaveModuleWords;
using Card = CardLibraryEntries;

// The request codes that reset the published port records when either the new or the posted
// code is one of them.
bool resets_ports(std::uint32_t code) { return code == 0 || code == 4 || code == 5; }

struct StartRequest {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kWaitSite = 0x1031E4;
  static constexpr std::uint32_t kResetPortsSite = 0x103250;
  static constexpr std::uint32_t kResetTableSite = 0x103260;
  // The site the dispatcher binds to worker B's wake word.
  static constexpr std::uint32_t kSignalSite = 0x10327C;
  static constexpr std::uint32_t kReleaseSite = 0x103288;
  static constexpr std::uint32_t kRefuseReleaseSite = 0x1032A8;
};

// a0 request code: posted to worker B and the worker woken (v0 = 1), or v0 = 0 when that code is
// already posted. Code 0 becomes 5 while an auto-save card is set. s0 holds the code.
std::uint64_t guest_1031C8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = StartRequest;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kWaitSite + 8:
      goto after_wait;
    case F::kResetPortsSite + 8:
      goto after_reset_ports;
    case F::kResetTableSite + 8:
      goto after_reset_table;
    case F::kSignalSite + 8:
      goto after_signal;
    case F::kReleaseSite + 8:
      goto after_release;
    case F::kRefuseReleaseSite + 8:
      goto after_refuse_release;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, SaveModuleMutexes::kWords);
  if (!g.call(Callee::kMutexWait, F::kWaitSite)) return 0;
after_wait:
  if (ctx.w(kS0) == 0 && static_cast<std::int32_t>(g.load32(AutoSaveWords::kPort)) >= 0) {
    ctx.set_w(kS0, W::kDirectoryBuiltCode);
  }
  ctx.set_w(kS1, g.load32(W::kPostedCode));
  if (ctx.w(kS1) == ctx.w(kS0)) {
    ctx.set_w(kA0, SaveModuleMutexes::kWords);
    if (!g.call(Callee::kMutexRelease, F::kRefuseReleaseSite)) return 0;
  after_refuse_release:
    ctx.set_w(kV0, 0);
    F::kFrame.close(g);
    return g.ret();
  }
  if (!resets_ports(ctx.w(kS0)) && !resets_ports(ctx.w(kS1))) goto reset_table;
  ctx.set_w(kA0, CardPortStatus::kPublished);
  if (!g.call(Callee::kResetPorts, F::kResetPortsSite)) return 0;
after_reset_ports:
  g.store32(W::kPortsResetFlag, 1);
reset_table:
  ctx.set_w(kA0, g.load32(W::kPublishedTable));
  if (!g.call(Callee::kResetTable, F::kResetTableSite)) return 0;
after_reset_table:
  g.store32(W::kTableResetFlag, 1);
  g.store32(W::kPostFlag, 1);
  g.store32(W::kPostedCode, ctx.w(kS0));
  ctx.set_w(kA0, g.load32(W::kSemaphoreB));
  if (!g.call(Callee::kSignalWorkerB, F::kSignalSite)) return 0;
after_signal:
  ctx.set_w(kA0, SaveModuleMutexes::kWords);
  if (!g.call(Callee::kMutexRelease, F::kReleaseSite)) return 0;
after_release:
  ctx.set_w(kV0, 1);
  F::kFrame.close(g);
  return g.ret();
}

// a0 request: the words of a request whose port, slot, buffer, copy and size are not known yet.
std::uint64_t guest_102788(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t request = ctx.w(kA0);
  constexpr std::uint32_t kNone = 0xFFFFFFFF;
  g.store32(request + SaveRequest::kState, 0);
  g.store32(request + SaveRequest::kDirectorySize, kNone);
  g.store32(request + SaveRequest::kCode, 0);
  g.store32(request + SaveRequest::kBuffer, kNone);
  g.store32(request + SaveRequest::kPort, kNone);
  g.store32(request + SaveRequest::kSlot, kNone);
  g.store32(request + SaveRequest::kCopy, kNone);
  g.store32(request + SaveRequest::kAutoSave, 0);
  g.store32(request + SaveRequest::kWord28, 0);
  return g.ret();
}

// The stem text of the running story's save names.
std::uint32_t story_stem(GuestCode& g) {
  return g.load32(CardNameData::stem(g.load32(W::kProgramKind)));
}

// The formatter's arguments for one of a slot's paths: a0 buffer, a1 format, a2 stem, a3 slot + 1.
void set_slot_path_arguments(GuestCode& g, std::uint32_t buffer, std::uint32_t format,
                             std::uint32_t request) {
  GuestContext& ctx = g.context();
  ctx.set_w(kA0, buffer);
  ctx.set_w(kA1, format);
  ctx.set_w(kA2, story_stem(g));
  ctx.set_w(kA3, g.load32(request + SaveRequest::kSlot) + 1);
}

struct Examine {
  static constexpr GuestFrame kFrame{752,
                                     {{kS0, 704}, {kS1, 712}, {kS2, 720}, {kS3, 728}, {kRa, 736}}};
  static constexpr std::uint32_t kEntry = 0;
  static constexpr std::uint32_t kListing = 64;
  static constexpr std::uint32_t kListingCapacity = 8;
  static constexpr std::uint32_t kPath = 576;

  static constexpr std::uint32_t kDirectoryPathSite = 0x1029A8;
  static constexpr std::uint32_t kEntrySite = 0x1029B8;
  static constexpr std::uint32_t kSizePathSite = 0x1029FC;
  static constexpr std::uint32_t kSizeSite = 0x102A08;
  static constexpr std::uint32_t kCopiesPathSite = 0x102A8C;
  static constexpr std::uint32_t kListSite = 0x102AA4;
  static constexpr std::uint32_t kNewestSite = 0x102B08;
  static constexpr std::uint32_t kEntryLoop = 0x102AC0;

  // Byte +21 of a listed copy's name: its copy digit '1' or '2'.
  static constexpr std::uint32_t kCopyDigit = CardDirRecord::kName + 5;
  // A listed copy of a state-2 entry that the examination rules out.
  static constexpr std::uint32_t kRuledOut = 5;
};

// The examination modes: reads of the newest copy, the mode-2 read of the slot-table scan, and
// the writes that pick the other copy (4 even when the directory does not exist yet).
constexpr std::uint32_t kModeCheckSizes = 2;
constexpr std::uint32_t kModeWrite = 3;
constexpr std::uint32_t kModeCreate = 4;

bool is_write_mode(std::uint32_t mode) { return mode == kModeWrite || mode == kModeCreate; }

// a0 request (port and slot set), a1 mode: the slot's save directory examined; its size at +32
// and the file copy to use at +20. v0 = 1 when the directory can be used. s0 the request, s1 the
// mode, s2 the number of listed copies, s3 the copy looked at.
std::uint64_t guest_102950(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Examine;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kDirectoryPathSite + 8:
      goto after_directory_path;
    case F::kEntrySite + 8:
      goto after_entry;
    case F::kSizePathSite + 8:
      goto after_size_path;
    case F::kSizeSite + 8:
      goto after_size;
    case F::kCopiesPathSite + 8:
      goto after_copies_path;
    case F::kListSite + 8:
      goto after_list;
    case F::kNewestSite + 8:
      goto after_newest;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  g.store32(ctx.w(kS0) + SaveRequest::kDirectorySize, 0xFFFFFFFF);
  g.store32(ctx.w(kS0) + SaveRequest::kCopy, 0xFFFFFFFF);
  set_slot_path_arguments(g, g.sp() + F::kPath, CardNameData::kDirectoryFormat, ctx.w(kS0));
  if (!g.call(Card::kSprintf, F::kDirectoryPathSite)) return 0;
after_directory_path:
  ctx.set_w(kA0, g.sp() + F::kEntry);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + SaveRequest::kPort));
  ctx.set_w(kA2, g.sp() + F::kPath);
  if (!g.call(Card::kFindSave, F::kEntrySite)) return 0;
after_entry:
  if (ctx.w(kS1) != kModeCreate && g.load32(g.sp() + F::kEntry + CardDirRecord::kAttribute) == 0) {
    goto refuse;
  }
  set_slot_path_arguments(g, g.sp() + F::kPath, CardNameData::kSizeFormat, ctx.w(kS0));
  if (!g.call(Card::kSprintf, F::kSizePathSite)) return 0;
after_size_path:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + SaveRequest::kPort));
  ctx.set_w(kA1, g.sp() + F::kPath);
  if (!g.call(Card::kDirSize, F::kSizeSite)) return 0;
after_size:
  if (static_cast<std::int32_t>(ctx.w(kV0)) > 0) {
    g.store32(ctx.w(kS0) + SaveRequest::kDirectorySize, ctx.w(kV0) & 0x7FFFFFFF);
  }
  if (ctx.w(kS1) != kModeCheckSizes && ctx.w(kS1) != kModeCreate) {
    const std::uint32_t state = g.load32(g.sp() + F::kEntry + CardDirRecord::kAttribute);
    if (state != 2 && state != 3) {
      g.store32(ctx.w(kS0) + SaveRequest::kCopy, 0);
      goto refuse;
    }
  }
  set_slot_path_arguments(g, g.sp() + F::kPath, CardNameData::kCopiesFormat, ctx.w(kS0));
  if (!g.call(Card::kSprintf, F::kCopiesPathSite)) return 0;
after_copies_path:
  ctx.set_w(kA0, g.sp() + F::kListing);
  ctx.set_w(kA1, g.sp() + F::kEntry);
  ctx.set_w(kA2, F::kListingCapacity);
  ctx.set_w(kA3, g.load32(ctx.w(kS0) + SaveRequest::kPort));
  ctx.set_w(kT0, g.sp() + F::kPath);
  if (!g.call(Card::kListDir, F::kListSite)) return 0;
after_list:
  ctx.r(kS2) = ctx.r(kV0);
  if (static_cast<std::int32_t>(ctx.w(kS2)) < 1) goto no_copy;
  for (ctx.set_w(kS3, 0); ctx.w(kS3) < ctx.w(kS2); ctx.set_w(kS3, ctx.w(kS3) + 1)) {
    const std::uint32_t copy = g.sp() + F::kListing + CardDirRecord::kSize * ctx.w(kS3);
    if (g.load32(copy + CardDirRecord::kAttribute) == 2) {
      const std::uint32_t size = g.load32(copy + CardDirRecord::kFileSize);
      if (ctx.w(kS1) != kModeCheckSizes) {
        const auto record_size =
            static_cast<std::int32_t>(g.load32(SaveHeader::kLive + SaveHeader::kRecordSize));
        if (record_size >= 2049 && size != static_cast<std::uint32_t>(record_size)) {
          g.store32(copy + CardDirRecord::kAttribute, F::kRuledOut);
        }
      } else if (size < kSaveNameReadMinimum) {
        g.store32(copy + CardDirRecord::kAttribute, F::kRuledOut);
      }
    }
    if (ctx.w(kS3) + 1 < ctx.w(kS2)) g.loop(F::kEntryLoop);
  }
  ctx.set_w(kA0, g.sp() + F::kListing);
  ctx.r(kA1) = ctx.r(kS2);
  if (!g.call(Callee::kNewestEntry, F::kNewestSite)) return 0;
after_newest:
  if (static_cast<std::int32_t>(ctx.w(kV0)) < 0) goto no_copy;
  {
    const std::uint32_t newest = g.sp() + F::kListing + CardDirRecord::kSize * ctx.w(kV0);
    const auto digit =
        static_cast<std::int32_t>(static_cast<std::int8_t>(g.load8(newest + F::kCopyDigit)));
    const std::int32_t copy = is_write_mode(ctx.w(kS1)) ? (digit - '0') % 2 : digit - '1';
    g.store32(ctx.w(kS0) + SaveRequest::kCopy, static_cast<std::uint32_t>(copy));
  }
  ctx.set_w(kV0, 1);
  F::kFrame.close(g);
  return g.ret();
no_copy:
  if (is_write_mode(ctx.w(kS1))) {
    g.store32(ctx.w(kS0) + SaveRequest::kCopy, 0);
    ctx.set_w(kV0, 1);
    F::kFrame.close(g);
    return g.ret();
  }
refuse:
  ctx.set_w(kV0, 0);
  F::kFrame.close(g);
  return g.ret();
}

struct FilePath {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kJumpSite = 0x103590;
};

// a0 buffer, a1 request: the path of the request's save file (of its copy, once one is picked);
// the formatter's v0.
std::uint64_t guest_103510(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = FilePath;
  GuestCode g(token, ctx, memory);
  F::kFrame.open(g);
  const std::uint32_t request = ctx.w(kA1);
  const std::uint32_t copy = g.load32(request + SaveRequest::kCopy);
  ctx.set_w(kA2, g.load32(request + SaveRequest::kPort));
  ctx.set_w(kA3, story_stem(g));
  ctx.set_w(kT0, g.load32(request + SaveRequest::kSlot) + 1);
  if (copy == 0xFFFFFFFF) {
    ctx.set_w(kA1, CardNameData::kFileFormat);
  } else {
    ctx.set_w(kA1, CardNameData::kCopyFileFormat);
    ctx.set_w(kT1, copy + 1);
  }
  F::kFrame.close(g);
  return g.tail_jump(Card::kSprintf, F::kJumpSite);
}

struct DirectorySlot {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kCompareSite = 0x1035B0;
};

// a0 directory name: the slot 0..9 that its digit pair 01..10 names, or -1 for a name without
// the prefix, the stem's first letter and two digits.
std::uint64_t guest_103598(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = DirectorySlot;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kCompareSite + 8:
      goto after_compare;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA1, CardNameData::kDirectoryPrefix);
  ctx.set_w(kA2, CardNameData::kPrefixLength);
  if (!g.call(Callee::kMemoryCompare, F::kCompareSite)) return 0;
after_compare : {
  const std::uint32_t name = ctx.w(kS0);
  std::int32_t slot = -1;
  if (ctx.w(kV0) == 0 && g.load8(name + 4) == g.load8(story_stem(g))) {
    const std::int32_t tens = static_cast<std::int8_t>(g.load8(name + 5)) - '0';
    const std::int32_t ones = static_cast<std::int8_t>(g.load8(name + 6)) - '0';
    if (tens >= 0 && tens <= 9 && ones >= 0 && ones <= 9) {
      const std::int32_t candidate = 10 * tens + ones - 1;
      if (candidate < static_cast<std::int32_t>(CardSlotTable::kSlotCount)) slot = candidate;
    }
  }
  ctx.set_w(kV0, static_cast<std::uint32_t>(slot));
}
  F::kFrame.close(g);
  return g.ret();
}

struct CheckSaveName {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kOptionSite = 0x102690;
  static constexpr std::uint32_t kCompareSite = 0x1026AC;
  static constexpr std::uint32_t kOptionNumber = 26;
  static constexpr std::uint32_t kComparedChars = 16;
};

// a0 buffer, a1 save name, a2 bytes read: 1 when the buffer begins with the name's first 16
// characters. A read too short to hold a header gets the game's fixed text instead, and 0.
std::uint64_t guest_102628(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = CheckSaveName;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kOptionSite + 8:
      goto after_option;
    case F::kCompareSite + 8:
      goto after_compare;
    default:
      break;
  }
  if (ctx.w(kA2) < kSaveNameReadMinimum) {
    const std::uint32_t buffer = ctx.w(kA0);
    for (std::uint32_t offset = 0; offset < CardNameData::kShortReadTextSize; offset += 8) {
      g.store64(buffer + offset, g.load64(CardNameData::kShortReadText + offset));
    }
    ctx.set_w(kV0, 0);
    return g.ret();
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kA0, F::kOptionNumber);
  if (!g.call(Callee::kOptionQuery, F::kOptionSite)) return 0;
after_option:
  if (ctx.w(kV0) != 0) {
    ctx.set_w(kV0, 1);
    F::kFrame.close(g);
    return g.ret();
  }
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS0);
  ctx.set_w(kA2, F::kComparedChars);
  if (!g.call(Callee::kBoundedCompare, F::kCompareSite)) return 0;
after_compare:
  ctx.set_w(kV0, ctx.w(kV0) == 0 ? 1 : 0);
  F::kFrame.close(g);
  return g.ret();
}

struct ReadSaveFile {
  static constexpr GuestFrame kFrame{144,
                                     {{kS0, 96}, {kS1, 104}, {kS2, 112}, {kS3, 120}, {kRa, 128}}};
  static constexpr std::uint32_t kCardRequest = 0;
  static constexpr std::uint32_t kInfo = 64;
  static constexpr std::uint32_t kInfoSite = 0x1026F0;
  static constexpr std::uint32_t kFlushSite = 0x102704;
  static constexpr std::uint32_t kReadSite = 0x102724;
  static constexpr std::uint32_t kCheckSite = 0x102734;
  static constexpr std::uint32_t kShortReadSite = 0x102760;
  static constexpr std::uint32_t kShortCheckSite = 0x102778;
};

// a0 read descriptor {buffer, expected length}, a1 path, a2 save name: the file read into the
// buffer; v0 = 1 when it had the expected length and begins with the name. s0 the descriptor,
// s1 the path, s2 the name, s3 the buffer.
std::uint64_t guest_1026C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ReadSaveFile;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kInfoSite + 8:
      goto after_info;
    case F::kFlushSite + 8:
      goto after_flush;
    case F::kReadSite + 8:
      goto after_read;
    case F::kCheckSite + 8:
      goto after_check;
    case F::kShortReadSite + 8:
      goto after_short_read;
    case F::kShortCheckSite + 8:
      goto after_short_check;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.set_w(kS3, g.load32(ctx.w(kS0) + CardReadRequest::kDestination));
  ctx.set_w(kA0, g.sp() + F::kCardRequest);
  ctx.set_w(kA1, g.sp() + F::kInfo);
  ctx.r(kA2) = ctx.r(kS1);
  if (!g.call(Card::kFileInfo, F::kInfoSite)) return 0;
after_info:
  if (ctx.w(kV0) == 0) goto fail;
  ctx.set_w(kA0, 0);
  if (!g.call(Callee::kFlushCache, F::kFlushSite)) return 0;
after_flush:
  ctx.set_w(kA0, g.sp() + F::kCardRequest);
  ctx.r(kA1) = ctx.r(kS0);
  ctx.r(kA2) = ctx.r(kS1);
  if (g.load32(ctx.w(kS0) + CardReadRequest::kCapacity) !=
      g.load32(g.sp() + F::kInfo + CardFileInfo::kSize)) {
    goto short_read;
  }
  if (!g.call(Card::kReadFileAlias, F::kReadSite)) return 0;
after_read:
  if (static_cast<std::int32_t>(ctx.w(kV0)) < 0) goto fail;
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = ctx.r(kS2);
  ctx.set_w(kA2, g.load32(g.sp() + F::kInfo + CardFileInfo::kSize));
  if (!g.call(Routine::kCheckSaveName, F::kCheckSite)) return 0;
after_check:
  F::kFrame.close(g);
  return g.ret();
short_read:
  if (!g.call(Card::kReadFile, F::kShortReadSite)) return 0;
after_short_read:
  ctx.r(kA2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = ctx.r(kS2);
  if (!g.call(Routine::kCheckSaveName, F::kShortCheckSite)) return 0;
after_short_check:
fail:
  ctx.set_w(kV0, 0);
  F::kFrame.close(g);
  return g.ret();
}

constexpr std::array<std::uint32_t, 6> kStartRequestPoints = {
    StartRequest::kWaitSite + 8,       StartRequest::kResetPortsSite + 8,
    StartRequest::kResetTableSite + 8, StartRequest::kSignalSite + 8,
    StartRequest::kReleaseSite + 8,    StartRequest::kRefuseReleaseSite + 8};
constexpr std::array<std::uint32_t, 7> kExaminePoints = {
    Examine::kDirectoryPathSite + 8, Examine::kEntrySite + 8,      Examine::kSizePathSite + 8,
    Examine::kSizeSite + 8,          Examine::kCopiesPathSite + 8, Examine::kListSite + 8,
    Examine::kNewestSite + 8};
constexpr std::array<std::uint32_t, 1> kDirectorySlotPoints = {DirectorySlot::kCompareSite + 8};
constexpr std::array<std::uint32_t, 2> kCheckSaveNamePoints = {CheckSaveName::kOptionSite + 8,
                                                               CheckSaveName::kCompareSite + 8};
constexpr std::array<std::uint32_t, 6> kReadSaveFilePoints = {
    ReadSaveFile::kInfoSite + 8,      ReadSaveFile::kFlushSite + 8,
    ReadSaveFile::kReadSite + 8,      ReadSaveFile::kCheckSite + 8,
    ReadSaveFile::kShortReadSite + 8, ReadSaveFile::kShortCheckSite + 8};

}  // namespace

void register_card_request_routines(TranslatedFunctionTable& table,
                                    CardThreadResumePoints& resume_points) {
  table.add(Routine::kStartRequest, guest_1031C8);
  table.add(Routine::kInitRequest, guest_102788);
  table.add(Routine::kExamineDirectory, guest_102950);
  table.add(Routine::kFilePath, guest_103510);
  table.add(Routine::kDirectorySlot, guest_103598);
  table.add(Routine::kCheckSaveName, guest_102628);
  table.add(Routine::kReadSaveFile, guest_1026C0);
  resume_points.add(Routine::kStartRequest, kStartRequestPoints);
  resume_points.add(Routine::kExamineDirectory, kExaminePoints);
  resume_points.add(Routine::kDirectorySlot, kDirectorySlotPoints);
  resume_points.add(Routine::kCheckSaveName, kCheckSaveNamePoints);
  resume_points.add(Routine::kReadSaveFile, kReadSaveFilePoints);
}

}  // namespace hq7
