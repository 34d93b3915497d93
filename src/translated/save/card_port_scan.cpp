// The card port status of the save module: the check of the card in one port, the card scan
// that updates a port's staged CardPortStatus from the card's state and its save directories
// (counts of valid and damaged saves, the newest save and the first free slot), and the two
// resets of the port records. The card workers run them; every call's return address is a
// point where a worker may park and resume.

#include <array>
#include <cstdint>
#include <span>

#include "guest/translation_kit.h"
#include "persist/card_library_records.h"
#include "persist/card_threads.h"
#include "persist/save_module_words.h"
#include "translated/save/save_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kCheckPort = 0x1067D8;
  static constexpr std::uint32_t kScan = 0x106870;
  static constexpr std::uint32_t kResetPort = 0x106D60;
  static constexpr std::uint32_t kResetPorts = 0x106D90;
};

// Routines of other modules these call.
struct Callee {
  static constexpr std::uint32_t kCardInfo = CardLibraryEntries::kCardInfo;
  static constexpr std::uint32_t kListDir = CardLibraryEntries::kListDir;
  static constexpr std::uint32_t kSprintf = CardLibraryEntries::kSprintf;
  static constexpr std::uint32_t kMutexWait = 0x1536A8;
  static constexpr std::uint32_t kMutexRelease = 0x153A70;
  static constexpr std::uint32_t kNewestEntry = 0x164040;
  // The slot number a save-directory name carries (negative when none), and the examination of
  // a slot's save directory (0 when it cannot be used; its size at the request's +32).
  static constexpr std::uint32_t kSlotOfName = 0x103598;
  static constexpr std::uint32_t kExamineDirectory = 0x102950;
  static constexpr std::uint32_t kOptionQuery = 0x175F78;
};

// The module mutex that guards the port records and flags.
constexpr std::uint32_t kModuleMutex = 0x204BC0;

// The game's words and data the scan reads.
struct ScanData {
  // Non-zero: the directory examination runs in its mode 2.
  static constexpr std::uint32_t kExamineMode = 0x235B38;
  static constexpr std::uint32_t kStemTable = 0x204C30;
  static constexpr std::uint32_t kPatternFormat = 0x235C50;
  // The continuation addresses by card status code.
  static constexpr std::uint32_t kStateTable = 0x228418;
  static constexpr std::uint32_t kStateCount = 6;
};

// The continuations that the state table names.
struct Continuation {
  static constexpr std::uint32_t kPresent = 0x106908;
  static constexpr std::uint32_t kGone = 0x106D0C;
  static constexpr std::uint32_t kSecondState = 0x106D28;
  static constexpr std::uint32_t kFourthState = 0x106D44;
  // The register jump through the table's word.
  static constexpr std::uint32_t kJumpSite = 0x106900;
};

constexpr std::uint32_t kNoValue = 0xFFFFFFFF;
constexpr std::uint32_t kSlotCount = 10;
constexpr std::uint32_t kStoryPasses = 3;
constexpr std::uint32_t kValidClusters = 198;
constexpr std::uint32_t kOptionAllValid = 27;
constexpr std::uint32_t kDamagedState = 5;
constexpr std::uint32_t kExamineModeTwo = 2;

// ---- the port check ------------------------------------------------------------------------

struct CheckPort {
  static constexpr GuestFrame kFrame{64, {{kS0, 32}, {kS1, 40}, {kRa, 48}}};
  static constexpr std::uint32_t kInfo = 0;
  static constexpr std::uint32_t kInfoSite = 0x1067F0;
  static constexpr std::uint32_t kMutexWaitSite = 0x106818;
  static constexpr std::uint32_t kMutexReleaseSite = 0x106834;
};

// a0 port: v0 = 1 when the card's status code is 0 or 5; a card that is not plainly there marks
// the port changed. s0 port.
std::uint64_t guest_1067D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = CheckPort;
  using I = CardInfoRecord;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kInfoSite + 8:
      goto after_info;
    case F::kMutexWaitSite + 8:
      goto after_mutex_wait;
    case F::kMutexReleaseSite + 8:
      goto after_mutex_release;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kA1) = ctx.r(kA0);
  ctx.set_w(kA0, g.sp() + F::kInfo);
  if (!g.call(Callee::kCardInfo, F::kInfoSite)) return 0;
after_info:
  if (g.load32(g.sp() + F::kInfo + I::kChangeWord) == 0 &&
      g.load32(g.sp() + F::kInfo + I::kStatus) == 0) {
    ctx.set_w(kV0, 1);
    F::kFrame.close(g);
    return g.ret();
  }
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexWait, F::kMutexWaitSite)) return 0;
after_mutex_wait:
  g.store32(CardPortFlags::change(ctx.w(kS0)), 1);
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexRelease, F::kMutexReleaseSite)) return 0;
after_mutex_release : {
  const std::uint32_t status = g.load32(g.sp() + F::kInfo + I::kStatus);
  ctx.set_w(kV0, status == 0 || status == 5 ? 1 : 0);
}
  F::kFrame.close(g);
  return g.ret();
}

// ---- the resets ----------------------------------------------------------------------------

// a0 record, a1 port: no card, nothing counted.
std::uint64_t guest_106D60(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = CardPortStatus;
  GuestCode g(token, ctx, memory);
  const std::uint32_t record = ctx.w(kA0);
  g.store32(record + S::kPort, ctx.w(kA1));
  g.store32(record + S::kDamagedSaves, kNoValue);
  g.store32(record + S::kStoryBits, 0);
  g.store32(record + S::kState, S::kNoCard);
  g.store32(record + S::kChangeFlag, 0);
  g.store32(record + S::kFreeSpace, kNoValue);
  g.store32(record + S::kNewestSlot, kNoValue);
  g.store32(record + S::kFreeSlot, kNoValue);
  g.store32(record + S::kValidSaves, kNoValue);
  return g.ret();
}

struct ResetPorts {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kFirstSite = 0x106DAC;
  static constexpr std::uint32_t kSecondJumpSite = 0x106DCC;
};

// a0 the record of port 0, followed by that of port 1.
std::uint64_t guest_106D90(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ResetPorts;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kFirstSite + 8:
      goto after_first;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA1, 0);
  if (!g.call(Routine::kResetPort, F::kFirstSite)) return 0;
after_first:
  ctx.set_w(kA0, ctx.w(kS0) + CardPortStatus::kSize);
  ctx.set_w(kA1, 1);
  F::kFrame.close(g);
  return g.tail_jump(Routine::kResetPort, F::kSecondJumpSite);
}

// ---- the card scan -------------------------------------------------------------------------

struct Scan {
  static constexpr GuestFrame kFrame{992,
                                     {{kS0, 912},
                                      {kS1, 920},
                                      {kS2, 928},
                                      {kS3, 936},
                                      {kS4, 944},
                                      {kS5, 952},
                                      {kS6, 960},
                                      {kS7, 968},
                                      {kFp, 976},
                                      {kRa, 984}}};
  // Ten listing entries, ten slot-free flags, the directory pattern, the card information, a
  // request record (in the layout of SaveRequest) and the all-stories pass counter.
  static constexpr std::uint32_t kEntries = 0;
  static constexpr std::uint32_t kSlotFree = 640;
  static constexpr std::uint32_t kPattern = 688;
  static constexpr std::uint32_t kInfo = 816;
  static constexpr std::uint32_t kRequest = 848;
  static constexpr std::uint32_t kRequestSize = 32;
  static constexpr std::uint32_t kPass = 896;

  static constexpr std::uint32_t kInfoSite = 0x1068A4;
  static constexpr std::uint32_t kMutexWaitSite = 0x1068B0;
  static constexpr std::uint32_t kScannedReleaseSite = 0x106944;
  static constexpr std::uint32_t kStateReleaseSite = 0x106988;
  static constexpr std::uint32_t kPassPatternSite = 0x1069F0;
  static constexpr std::uint32_t kPassListSite = 0x106A08;
  static constexpr std::uint32_t kPassSlotSite = 0x106A2C;
  static constexpr std::uint32_t kPassExamineSite = 0x106A50;
  static constexpr std::uint32_t kPassOptionSite = 0x106A60;
  static constexpr std::uint32_t kStoryPatternSite = 0x106B60;
  static constexpr std::uint32_t kStoryListSite = 0x106B78;
  static constexpr std::uint32_t kStorySlotSite = 0x106BC4;
  static constexpr std::uint32_t kStoryExamineSite = 0x106BE8;
  static constexpr std::uint32_t kStoryOptionSite = 0x106C00;
  static constexpr std::uint32_t kNewestSite = 0x106C88;
  static constexpr std::uint32_t kNewestSlotSite = 0x106C98;
  static constexpr std::uint32_t kResetSite = 0x106CF0;
  static constexpr std::uint32_t kResetReleaseSite = 0x106CFC;

  static constexpr std::uint32_t kPassLoop = 0x1069C8;
  static constexpr std::uint32_t kPassEntryLoop = 0x106A20;
  static constexpr std::uint32_t kFlagLoop = 0x106B90;
  static constexpr std::uint32_t kStoryEntryLoop = 0x106BB8;
  static constexpr std::uint32_t kFreeSlotLoop = 0x106C50;
};

// The staged record's counts and the newest and free slots: nothing counted.
void clear_counts(GuestCode& g, std::uint32_t record) {
  using S = CardPortStatus;
  g.store32(record + S::kDamagedSaves, kNoValue);
  g.store32(record + S::kNewestSlot, kNoValue);
  g.store32(record + S::kFreeSlot, kNoValue);
  g.store32(record + S::kValidSaves, kNoValue);
}

// The arguments of the pattern of the story in the word at story_word: a0 pattern, a1 format,
// a2 the story's stem.
void set_pattern_arguments(GuestCode& g, std::uint32_t story) {
  GuestContext& ctx = g.context();
  ctx.set_w(kA0, g.sp() + Scan::kPattern);
  ctx.set_w(kA1, ScanData::kPatternFormat);
  ctx.set_w(kA2, g.load32(ScanData::kStemTable + 4 * story));
}

// The listing of up to ten directories of the pattern in the card of port s1.
void set_listing_arguments(GuestCode& g) {
  GuestContext& ctx = g.context();
  ctx.set_w(kA0, g.sp() + Scan::kEntries);
  ctx.set_w(kA1, 0);
  ctx.set_w(kA2, kSlotCount);
  ctx.r(kA3) = ctx.r(kS1);
  ctx.set_w(kT0, g.sp() + Scan::kPattern);
}

std::uint32_t entry_address(GuestCode& g, std::uint32_t index) {
  return g.sp() + Scan::kEntries + CardDirRecord::kSize * index;
}

// The request for the slot in v0 in the port s1, and the examination's mode.
void set_examine_arguments(GuestCode& g) {
  GuestContext& ctx = g.context();
  const std::uint32_t request = g.sp() + Scan::kRequest;
  g.store32(request + SaveRequest::kPort, ctx.w(kS1));
  g.store32(request + SaveRequest::kSlot, ctx.w(kS6));
  ctx.set_w(kA0, request);
  ctx.set_w(kA1, g.load32(ScanData::kExamineMode) != 0 ? kExamineModeTwo : 0);
}

// A listed directory whose save is damaged: the entry classified (index s3) is marked, so the
// newest-save search passes over it, and s5 counts it.
void count_damaged(GuestCode& g) {
  GuestContext& ctx = g.context();
  g.store32(entry_address(g, ctx.w(kS3)) + CardDirRecord::kAttribute, kDamagedState);
  ctx.set_w(kS5, ctx.w(kS5) + 1);
}

// After the option query: a save counts as valid when the query says so, or when its directory
// needs exactly 198 clusters of 1 KiB. s4 counts the valid saves.
void classify_by_size(GuestCode& g) {
  GuestContext& ctx = g.context();
  if (ctx.w(kV0) != 0) {
    ctx.set_w(kS4, ctx.w(kS4) + 1);
    return;
  }
  const auto size =
      static_cast<std::int32_t>(g.load32(g.sp() + Scan::kRequest + Scan::kRequestSize));
  if ((size + 1023) / 1024 == static_cast<std::int32_t>(kValidClusters)) {
    ctx.set_w(kS4, ctx.w(kS4) + 1);
  } else {
    count_damaged(g);
  }
}

// A count of the all-stories scan added to the record's word at offset (or stored when the word
// holds none yet).
void accumulate(GuestCode& g, std::uint32_t word, std::uint32_t count) {
  const auto held = static_cast<std::int32_t>(g.load32(word));
  g.store32(word, held <= 0 ? count : held + count);
}

// a0 staged record, a1 port: v0 = 1 when the card was examined, 0 when the record was reset.
// s0 record, s1 port, s2 entries listed, s3 entry index, s4 valid saves, s5 damaged saves, s6
// the entry's slot.
std::uint64_t guest_106870(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Scan;
  using S = CardPortStatus;
  using W = SaveModuleWords;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kInfoSite + 8:
      goto after_info;
    case F::kMutexWaitSite + 8:
      goto after_mutex_wait;
    case F::kScannedReleaseSite + 8:
      goto after_scanned_release;
    case F::kStateReleaseSite + 8:
      goto after_state_release;
    case F::kPassPatternSite + 8:
      goto after_pass_pattern;
    case F::kPassListSite + 8:
      goto after_pass_list;
    case F::kPassSlotSite + 8:
      goto after_pass_slot;
    case F::kPassExamineSite + 8:
      goto after_pass_examine;
    case F::kPassOptionSite + 8:
      goto after_pass_option;
    case F::kStoryPatternSite + 8:
      goto after_story_pattern;
    case F::kStoryListSite + 8:
      goto after_story_list;
    case F::kStorySlotSite + 8:
      goto after_story_slot;
    case F::kStoryExamineSite + 8:
      goto after_story_examine;
    case F::kStoryOptionSite + 8:
      goto after_story_option;
    case F::kNewestSite + 8:
      goto after_newest;
    case F::kNewestSlotSite + 8:
      goto after_newest_slot;
    case F::kResetSite + 8:
      goto after_reset;
    case F::kResetReleaseSite + 8:
      goto after_reset_release;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kA0, g.sp() + F::kInfo);
  if (!g.call(Callee::kCardInfo, F::kInfoSite)) return 0;
after_info:
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexWait, F::kMutexWaitSite)) return 0;
after_mutex_wait:
  g.store32(ctx.w(kS0) + S::kPort, ctx.w(kS1));
  g.store32(ctx.w(kS0) + S::kFreeSpace,
            g.load32(g.sp() + F::kInfo + CardInfoRecord::kFreeClusters));
  if (g.load32(g.sp() + F::kInfo + CardInfoRecord::kChangeWord) != 0) {
    g.store32(CardPortFlags::change(ctx.w(kS1)), 1);
  }
  {
    const std::uint32_t status = g.load32(g.sp() + F::kInfo + CardInfoRecord::kStatus);
    if (status >= ScanData::kStateCount) goto reset;
    const std::uint32_t continuation = g.load32(ScanData::kStateTable + 4 * status);
    switch (continuation) {
      case Continuation::kPresent:
        if (g.load32(CardPortFlags::change(ctx.w(kS1))) != 0 ||
            g.load32(CardPortFlags::write(ctx.w(kS1))) != 0) {
          goto reset;
        }
        if (g.load32(ctx.w(kS0) + S::kState) == S::kScanned) goto release_scanned;
        g.store32(ctx.w(kS0) + S::kState, S::kScanned);
        goto release_state;
      case Continuation::kGone:
        g.store32(CardPortFlags::change(ctx.w(kS1)), 1);
        goto reset;
      case Continuation::kSecondState:
        g.store32(CardPortFlags::change(ctx.w(kS1)), 1);
        g.store32(ctx.w(kS0) + S::kState, 2);
        goto release_state;
      case Continuation::kFourthState:
        g.store32(CardPortFlags::change(ctx.w(kS1)), 1);
        g.store32(ctx.w(kS0) + S::kState, 4);
        goto release_state;
      default:
        return g.tail_jump_indirect(continuation, Continuation::kJumpSite);
    }
  }

release_scanned:
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexRelease, F::kScannedReleaseSite)) return 0;
after_scanned_release:
  ctx.set_w(kV0, 1);
  F::kFrame.close(g);
  return g.ret();

release_state:
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexRelease, F::kStateReleaseSite)) return 0;
after_state_release:
  if (g.load32(ctx.w(kS0) + S::kState) != S::kScanned) {
    g.store32(ctx.w(kS0) + S::kStoryBits, 0);
    clear_counts(g, ctx.w(kS0));
    goto examined;
  }
  g.store32(ctx.w(kS0) + S::kChangeFlag, 1);
  clear_counts(g, ctx.w(kS0));
  g.store32(ctx.w(kS0) + S::kStoryBits, 0);
  if (g.load32(W::kInstalledProgram) != 0) goto single_story;

  // The all-stories scan: one pass per story, its counts added up and a bit per story with a
  // valid save.
  g.store32(g.sp() + F::kPass, 0);
  while (g.load32(g.sp() + F::kPass) < kStoryPasses) {
    g.store32(W::kProgramKind, g.load32(g.sp() + F::kPass) + 1);
    set_pattern_arguments(g, g.load32(g.sp() + F::kPass) + 1);
    if (!g.call(Callee::kSprintf, F::kPassPatternSite)) return 0;
  after_pass_pattern:
    set_listing_arguments(g);
    if (!g.call(Callee::kListDir, F::kPassListSite)) return 0;
  after_pass_list:
    ctx.r(kS2) = ctx.r(kV0);
    if (static_cast<std::int32_t>(ctx.w(kS2)) < 0) goto next_pass;
    ctx.set_w(kS4, 0);
    ctx.set_w(kS5, 0);
    ctx.set_w(kS3, 0);
    while (static_cast<std::int32_t>(ctx.w(kS3)) < static_cast<std::int32_t>(ctx.w(kS2))) {
      ctx.set_w(kA0, entry_address(g, ctx.w(kS3)) + CardDirRecord::kName);
      if (!g.call(Callee::kSlotOfName, F::kPassSlotSite)) return 0;
    after_pass_slot:
      ctx.r(kS6) = ctx.r(kV0);
      if (static_cast<std::int32_t>(ctx.w(kS6)) < 0) goto next_pass_entry;
      set_examine_arguments(g);
      if (!g.call(Callee::kExamineDirectory, F::kPassExamineSite)) return 0;
    after_pass_examine:
      if (ctx.w(kV0) == 0) {
        count_damaged(g);
        goto next_pass_entry;
      }
      ctx.set_w(kA0, kOptionAllValid);
      if (!g.call(Callee::kOptionQuery, F::kPassOptionSite)) return 0;
    after_pass_option:
      classify_by_size(g);
    next_pass_entry:
      ctx.set_w(kS3, ctx.w(kS3) + 1);
      g.loop(F::kPassEntryLoop);
    }
    if (static_cast<std::int32_t>(ctx.w(kS4)) > 0) {
      accumulate(g, ctx.w(kS0) + S::kValidSaves, ctx.w(kS4));
      g.store32(ctx.w(kS0) + S::kStoryBits,
                g.load32(ctx.w(kS0) + S::kStoryBits) | (1u << g.load32(g.sp() + F::kPass)));
    }
    if (static_cast<std::int32_t>(ctx.w(kS5)) > 0) {
      accumulate(g, ctx.w(kS0) + S::kDamagedSaves, ctx.w(kS5));
    }
  next_pass:
    g.store32(g.sp() + F::kPass, g.load32(g.sp() + F::kPass) + 1);
    g.loop(F::kPassLoop);
  }
  g.store32(W::kProgramKind, g.load32(W::kInstalledProgram));
  goto examined;

single_story:
  set_pattern_arguments(g, g.load32(W::kProgramKind));
  if (!g.call(Callee::kSprintf, F::kStoryPatternSite)) return 0;
after_story_pattern:
  set_listing_arguments(g);
  if (!g.call(Callee::kListDir, F::kStoryListSite)) return 0;
after_story_list:
  ctx.r(kS2) = ctx.r(kV0);
  if (static_cast<std::int32_t>(ctx.w(kS2)) < 0) goto examined;
  for (std::uint32_t slot = 0; slot < kSlotCount; ++slot) {
    g.store32(g.sp() + F::kSlotFree + 4 * slot, 1);
    g.loop(F::kFlagLoop);
  }
  ctx.set_w(kS4, 0);
  ctx.set_w(kS5, 0);
  ctx.set_w(kS3, 0);
  while (static_cast<std::int32_t>(ctx.w(kS3)) < static_cast<std::int32_t>(ctx.w(kS2))) {
    ctx.set_w(kA0, entry_address(g, ctx.w(kS3)) + CardDirRecord::kName);
    if (!g.call(Callee::kSlotOfName, F::kStorySlotSite)) return 0;
  after_story_slot:
    ctx.r(kS6) = ctx.r(kV0);
    if (static_cast<std::int32_t>(ctx.w(kS6)) < 0) goto next_story_entry;
    set_examine_arguments(g);
    if (!g.call(Callee::kExamineDirectory, F::kStoryExamineSite)) return 0;
  after_story_examine:
    g.store32(g.sp() + F::kSlotFree + 4 * ctx.w(kS6), 0);
    if (ctx.w(kV0) == 0) {
      count_damaged(g);
      goto next_story_entry;
    }
    ctx.set_w(kA0, kOptionAllValid);
    if (!g.call(Callee::kOptionQuery, F::kStoryOptionSite)) return 0;
  after_story_option:
    classify_by_size(g);
  next_story_entry:
    ctx.set_w(kS3, ctx.w(kS3) + 1);
    g.loop(F::kStoryEntryLoop);
  }
  for (std::uint32_t slot = 0; slot < kSlotCount; ++slot) {
    if (g.load32(g.sp() + F::kSlotFree + 4 * slot) == 1) {
      g.store32(ctx.w(kS0) + S::kFreeSlot, slot);
      break;
    }
    g.loop(F::kFreeSlotLoop);
  }
  g.store32(ctx.w(kS0) + S::kDamagedSaves, ctx.w(kS5));
  g.store32(ctx.w(kS0) + S::kValidSaves, ctx.w(kS4));
  // The newest save among every listed entry: a damaged one is marked, so it cannot be chosen.
  ctx.set_w(kA0, g.sp() + F::kEntries);
  ctx.r(kA1) = ctx.r(kS2);
  if (!g.call(Callee::kNewestEntry, F::kNewestSite)) return 0;
after_newest:
  if (static_cast<std::int32_t>(ctx.w(kV0)) < 0) goto examined;
  ctx.set_w(kA0, entry_address(g, ctx.w(kV0)) + CardDirRecord::kName);
  if (!g.call(Callee::kSlotOfName, F::kNewestSlotSite)) return 0;
after_newest_slot:
  g.store32(ctx.w(kS0) + S::kNewestSlot, ctx.w(kV0));

examined:
  ctx.set_w(kV0, 1);
  F::kFrame.close(g);
  return g.ret();

reset:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  if (!g.call(Routine::kResetPort, F::kResetSite)) return 0;
after_reset:
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexRelease, F::kResetReleaseSite)) return 0;
after_reset_release:
  ctx.set_w(kV0, 0);
  F::kFrame.close(g);
  return g.ret();
}

constexpr std::array<std::uint32_t, 3> kCheckPortResumes = {
    CheckPort::kInfoSite + 8, CheckPort::kMutexWaitSite + 8, CheckPort::kMutexReleaseSite + 8};
constexpr std::array<std::uint32_t, 18> kScanResumes = {
    Scan::kInfoSite + 8,         Scan::kMutexWaitSite + 8,   Scan::kScannedReleaseSite + 8,
    Scan::kStateReleaseSite + 8, Scan::kPassPatternSite + 8, Scan::kPassListSite + 8,
    Scan::kPassSlotSite + 8,     Scan::kPassExamineSite + 8, Scan::kPassOptionSite + 8,
    Scan::kStoryPatternSite + 8, Scan::kStoryListSite + 8,   Scan::kStorySlotSite + 8,
    Scan::kStoryExamineSite + 8, Scan::kStoryOptionSite + 8, Scan::kNewestSite + 8,
    Scan::kNewestSlotSite + 8,   Scan::kResetSite + 8,       Scan::kResetReleaseSite + 8};
constexpr std::array<std::uint32_t, 1> kResetPortsResumes = {ResetPorts::kFirstSite + 8};

}  // namespace

void register_card_port_scan(TranslatedFunctionTable& table,
                             CardThreadResumePoints& resume_points) {
  table.add(Routine::kCheckPort, guest_1067D8);
  table.add(Routine::kScan, guest_106870);
  table.add(Routine::kResetPort, guest_106D60);
  table.add(Routine::kResetPorts, guest_106D90);
  resume_points.add(Routine::kCheckPort, kCheckPortResumes);
  resume_points.add(Routine::kScan, kScanResumes);
  resume_points.add(Routine::kResetPorts, kResetPortsResumes);
}

}  // namespace hq7
