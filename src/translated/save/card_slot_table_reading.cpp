// The card slot tables: a table's reset, the read of one port's save directories into a table
// (published after each slot, so the card screens watch it fill), and the card screens' scan
// request, which asks worker B for a read and copies the published table.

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

// Guest addresses of the three routines translated here. kResetTable is also a call target: the
// port read and the scan request both reach the reset through g.call with this address.
struct Routine {
  static constexpr std::uint32_t kResetTable = 0x1074A0;
  static constexpr std::uint32_t kReadPort = 0x107008;
  static constexpr std::uint32_t kScanRequest = 0x107518;
};

struct Callee {
  static constexpr std::uint32_t kMutexWait = 0x1536A8;
  static constexpr std::uint32_t kMutexRelease = 0x153A70;
  static constexpr std::uint32_t kDefaultDate = 0x163D18;
  static constexpr std::uint32_t kSetUpHeader = 0x1061F0;
  static constexpr std::uint32_t kInitRequest = 0x102788;
  static constexpr std::uint32_t kDirectorySlot = 0x103598;
  static constexpr std::uint32_t kPublish = 0x103950;
  static constexpr std::uint32_t kExamineDirectory = 0x102950;
  static constexpr std::uint32_t kCheckPort = 0x1067D8;
  static constexpr std::uint32_t kFilePath = 0x103510;
  static constexpr std::uint32_t kOptionQuery = 0x175F78;
  static constexpr std::uint32_t kCheckSaveName = 0x102628;
  static constexpr std::uint32_t kStartRequest = 0x1031C8;
};

using W = SaveModuleWords;
using T = CardSlotTable;
using Card = CardLibraryEntries;

// Where each slot's header file is read before it goes into the table.
constexpr std::uint32_t kHeaderReadBuffer = 0x239B00;
// The scan requests of ports 0 and 1.
constexpr std::uint32_t kReadPort0Code = 2;
constexpr std::uint32_t kReadPort1Code = 3;

// Each Site is the guest address of a call, and the return address is the site + 8, past the call
// and its delay slot. For kDateSite, 0x1074D8 gives the resume address 0x1074E0.
struct ResetTable {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kDateSite = 0x1074D8;
  static constexpr std::uint32_t kHeaderSite = 0x1074EC;
  static constexpr std::uint32_t kSlotLoop = 0x1074C8;
};

// a0 table: status 0, and every slot reset with the default date and a fresh header. s0 the
// table, s1 the slot.
std::uint64_t guest_1074A0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ResetTable;
  GuestCode g(token, ctx, memory);
  // An entry whose pc is a call's return address continues after that call and skips frame.open,
  // since the frame is still on the guest stack. Whatever must outlast a call therefore belongs in
  // ctx registers or guest memory; a C++ local would be lost.
  switch (ctx.pc) {
    case F::kDateSite + 8:
      goto after_date;
    case F::kHeaderSite + 8:
      goto after_header;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  g.store32(ctx.w(kS0) + T::kStatus, 0);
  // The slot index lives in s1, not in a C++ variable, so a resume can jump straight into the loop
  // body and carry on with the slot it had reached.
  for (ctx.set_w(kS1, 0); ctx.w(kS1) < T::kSlotCount; ctx.set_w(kS1, ctx.w(kS1) + 1)) {
    g.store32(T::slot_state(ctx.w(kS0), ctx.w(kS1)), 0);
    ctx.set_w(kA0, T::date(ctx.w(kS0), ctx.w(kS1)));
    // When g.call answers false the function leaves at once with its frame still open, and v0 is
    // not yet set. A later entry with pc at kDateSite + 8 picks up at after_date.
    if (!g.call(Callee::kDefaultDate, F::kDateSite)) return 0;
  after_date:
    ctx.set_w(kA0, T::header(ctx.w(kS0), ctx.w(kS1)));
    if (!g.call(Callee::kSetUpHeader, F::kHeaderSite)) return 0;
  after_header:
    // The back edge is reported only when another slot follows, so the last slot makes no g.loop
    // call.
    if (ctx.w(kS1) + 1 < T::kSlotCount) g.loop(F::kSlotLoop);
  }
  F::kFrame.close(g);
  return g.ret();
}

// The stack areas lie end to end: the listing takes 0 to 639 (10 entries of 64 bytes), the pattern
// 128 bytes from 640, the port copy 48 from 768, the request 48 from 816, the descriptor 16 from
// 864, the path 128 from 880 and the card request 64 from 1008. The saved registers start at 1072,
// so enlarging one area means moving all that follow it.
struct ReadPort {
  static constexpr GuestFrame kFrame{1152,
                                     {{kS0, 1072},
                                      {kS1, 1080},
                                      {kS2, 1088},
                                      {kS3, 1096},
                                      {kS4, 1104},
                                      {kS5, 1112},
                                      {kS6, 1120},
                                      {kS7, 1128},
                                      {kFp, 1136},
                                      {kRa, 1144}}};
  static constexpr std::uint32_t kListing = 0;
  static constexpr std::uint32_t kListingCapacity = 10;
  static constexpr std::uint32_t kPattern = 640;
  static constexpr std::uint32_t kPortCopy = 768;
  static constexpr std::uint32_t kRequest = 816;
  static constexpr std::uint32_t kDescriptor = 864;
  static constexpr std::uint32_t kPath = 880;
  static constexpr std::uint32_t kCardRequest = 1008;

  static constexpr std::uint32_t kResetSite = 0x1070F8;
  static constexpr std::uint32_t kInitRequestSite = 0x107124;
  static constexpr std::uint32_t kPatternSite = 0x10713C;
  static constexpr std::uint32_t kListSite = 0x107170;
  static constexpr std::uint32_t kClearDateSite = 0x107184;
  static constexpr std::uint32_t kClearHeaderSite = 0x1071A8;
  static constexpr std::uint32_t kSlotSite = 0x10721C;
  static constexpr std::uint32_t kPublishListingSite = 0x107264;
  static constexpr std::uint32_t kExamineSite = 0x107280;
  static constexpr std::uint32_t kExamineCheckSite = 0x107290;
  static constexpr std::uint32_t kPathSite = 0x1072A0;
  static constexpr std::uint32_t kReadSite = 0x1072EC;
  static constexpr std::uint32_t kReadCheckSite = 0x10731C;
  static constexpr std::uint32_t kOptionSite = 0x1073BC;
  static constexpr std::uint32_t kNameSite = 0x1073E0;
  static constexpr std::uint32_t kPublishSlotSite = 0x107454;
  static constexpr std::uint32_t kEmptyDateSite = 0x107468;
  static constexpr std::uint32_t kEmptyHeaderSite = 0x10748C;
  // All four loops of the port read pass this one address to g.loop.
  static constexpr std::uint32_t kLoop = 0x107190;

  static constexpr std::uint32_t kOptionNumber = 27;
};

// a0 table, a1 port: the port's save directories read into the table, one slot after the
// other, published after the listing and after each slot. v0 = 0 when the card went away or a
// new request arrived, else 1. s0 the table, s1 the port, s2 the listed count, s3 the entry or
// slot, s4 the examination mode, s5 the bytes read, s6 the slot's state.
std::uint64_t guest_107008(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ReadPort;
  GuestCode g(token, ctx, memory);
  // Each call below has its case here. A return address without one would fall to default and
  // start the read again in a second frame.
  switch (ctx.pc) {
    case F::kResetSite + 8:
      goto after_reset;
    case F::kInitRequestSite + 8:
      goto after_init_request;
    case F::kPatternSite + 8:
      goto after_pattern;
    case F::kListSite + 8:
      goto after_list;
    case F::kClearDateSite + 8:
      goto after_clear_date;
    case F::kClearHeaderSite + 8:
      goto after_clear_header;
    case F::kSlotSite + 8:
      goto after_slot;
    case F::kPublishListingSite + 8:
      goto after_publish_listing;
    case F::kExamineSite + 8:
      goto after_examine;
    case F::kExamineCheckSite + 8:
      goto after_examine_check;
    case F::kPathSite + 8:
      goto after_path;
    case F::kReadSite + 8:
      goto after_read;
    case F::kReadCheckSite + 8:
      goto after_read_check;
    case F::kOptionSite + 8:
      goto after_option;
    case F::kNameSite + 8:
      goto after_name;
    case F::kPublishSlotSite + 8:
      goto after_publish_slot;
    case F::kEmptyDateSite + 8:
      goto after_empty_date;
    case F::kEmptyHeaderSite + 8:
      goto after_empty_header;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  // The port's staged record is copied to the stack once, and both the choice of path and the
  // record later put into the table use that copy, so they agree even if the staged record changes
  // during the read.
  copy_card_port_record(g, g.sp() + F::kPortCopy, CardPortStatus::staged(ctx.w(kS1)));
  // Free space is stored before the state is looked at, so it is brought up to date even when the
  // slots turn out to be current and nothing else is read.
  g.store32(ctx.w(kS0) + T::kFreeSpace,
            g.load32(g.sp() + F::kPortCopy + CardPortStatus::kFreeSpace));
  {
    const std::uint32_t state = g.load32(g.sp() + F::kPortCopy + CardPortStatus::kState);
    if (state == CardPortStatus::kScanned) {
      // A table already marked read is kept as it is, and the answer is 1 without touching the
      // card.
      if (g.load32(ctx.w(kS0) + T::kStatus) == T::kRead) goto done_current;
      copy_card_port_record(g, ctx.w(kS0), g.sp() + F::kPortCopy);
      goto list;
    }
    // Only the no-card state resets the table and answers 0. A state that is neither scanned nor
    // no card goes to unreadable, which empties the slots but answers 1.
    if (state != CardPortStatus::kNoCard) goto unreadable;
  }
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kResetTable, F::kResetSite)) return 0;
after_reset:
  goto gone;

list:
  ctx.set_w(kA0, g.sp() + F::kRequest);
  if (!g.call(Callee::kInitRequest, F::kInitRequestSite)) return 0;
after_init_request:
  // The port is stored after the initialising call, so that call cannot overwrite it. The slot
  // number is filled in later, once for each slot examined.
  g.store32(g.sp() + F::kRequest + SaveRequest::kPort, ctx.w(kS1));
  ctx.set_w(kA0, g.sp() + F::kPattern);
  ctx.set_w(kA1, CardNameData::kPatternFormat);
  ctx.set_w(kA2, g.load32(CardNameData::stem(g.load32(W::kProgramKind))));
  if (!g.call(Card::kSprintf, F::kPatternSite)) return 0;
after_pattern:
  ctx.set_w(kA0, g.sp() + F::kListing);
  ctx.set_w(kA1, 0);
  // The capacity must match the room at kListing: 10 entries fill it exactly up to kPattern. The
  // port goes in a3 and the name pattern, as fifth argument, in t0.
  ctx.set_w(kA2, F::kListingCapacity);
  ctx.r(kA3) = ctx.r(kS1);
  ctx.set_w(kT0, g.sp() + F::kPattern);
  if (!g.call(Card::kListDir, F::kListSite)) return 0;
after_list:
  ctx.r(kS2) = ctx.r(kV0);
  // A negative count is a failed listing. A count of 0 is not: the placing loop then does nothing,
  // and a table of empty slots is published and marked read.
  if (static_cast<std::int32_t>(ctx.w(kS2)) < 0) goto unreadable;
  // The status stays 0 from here until the last slot is done, so a read that ends early does not
  // pass for a finished one.
  g.store32(ctx.w(kS0) + T::kStatus, 0);
  // Every slot is emptied before the listing is placed, because the listing loop writes only the
  // slots it finds. A slot whose save has been deleted would otherwise keep its old state, date
  // and header.
  for (ctx.set_w(kS3, 0); ctx.w(kS3) < T::kSlotCount; ctx.set_w(kS3, ctx.w(kS3) + 1)) {
    g.store32(T::slot_state(ctx.w(kS0), ctx.w(kS3)), T::kSlotEmpty);
    ctx.set_w(kA0, T::date(ctx.w(kS0), ctx.w(kS3)));
    if (!g.call(Callee::kDefaultDate, F::kClearDateSite)) return 0;
  after_clear_date:
    ctx.set_w(kA0, T::header(ctx.w(kS0), ctx.w(kS3)));
    if (!g.call(Callee::kSetUpHeader, F::kClearHeaderSite)) return 0;
  after_clear_header:
    g.loop(F::kLoop);
  }
  // The count is compared as a signed number, like the failure test above.
  for (ctx.set_w(kS3, 0);
       static_cast<std::int32_t>(ctx.w(kS3)) < static_cast<std::int32_t>(ctx.w(kS2));
       ctx.set_w(kS3, ctx.w(kS3) + 1)) {
    ctx.set_w(kA0, g.sp() + F::kListing + CardDirRecord::kSize * ctx.w(kS3) + CardDirRecord::kName);
    if (!g.call(Callee::kDirectorySlot, F::kSlotSite)) return 0;
  after_slot:
    // The comparison is unsigned, so one test drops both numbers past the last slot and negative
    // answers: -1 reads as 0xFFFFFFFF. If two directories give the same slot, the later one's date
    // stays.
    if (ctx.w(kV0) < T::kSlotCount) {
      const std::uint32_t entry = g.sp() + F::kListing + CardDirRecord::kSize * ctx.w(kS3);
      g.store32(T::slot_state(ctx.w(kS0), ctx.w(kV0)), T::kSlotListed);
      // The date comes from the words at kReserved in the directory record and replaces the
      // default date set by the clearing loop.
      for (std::uint32_t offset = 0; offset < T::kDateSize; offset += 4) {
        g.store32(T::date(ctx.w(kS0), ctx.w(kV0)) + offset,
                  g.load32(entry + CardDirRecord::kReserved + offset));
      }
    }
    g.loop(F::kLoop);
  }
  // This first publish shows which slots hold a directory, with their dates, before any header has
  // been read. An answer of 0 ends the read.
  if (!g.call(Callee::kPublish, F::kPublishListingSite)) return 0;
after_publish_listing:
  if (ctx.w(kV0) == 0) goto gone;

  for (ctx.set_w(kS3, 0); ctx.w(kS3) < T::kSlotCount; ctx.set_w(kS3, ctx.w(kS3) + 1)) {
    // Slots without a directory stay empty and cost no card access.
    if (g.load32(T::slot_state(ctx.w(kS0), ctx.w(kS3))) != T::kSlotListed) goto next_slot;
    g.store32(g.sp() + F::kRequest + SaveRequest::kSlot, ctx.w(kS3));
    // The examination mode is 2 when the card mode word is non-zero, else 0. The word is read
    // again for each slot, so a change during the read affects the slots still to come.
    ctx.set_w(kS4, g.load32(W::kCardMode) != 0 ? 2 : 0);
    ctx.set_w(kA0, g.sp() + F::kRequest);
    ctx.r(kA1) = ctx.r(kS4);
    if (!g.call(Callee::kExamineDirectory, F::kExamineSite)) return 0;
  after_examine:
    if (ctx.w(kV0) != 0) goto read_header;
    // A failed examination has two possible causes, and the port check tells them apart: an answer
    // of 0 means the card is gone and ends the whole read, otherwise only this slot is marked
    // damaged.
    ctx.r(kA0) = ctx.r(kS1);
    if (!g.call(Callee::kCheckPort, F::kExamineCheckSite)) return 0;
  after_examine_check:
    if (ctx.w(kV0) == 0) goto gone;
    g.store32(T::slot_state(ctx.w(kS0), ctx.w(kS3)), T::kSlotDamaged);
    goto next_slot;

  read_header:
    // The header is read into a separate buffer, not into the table, so a failed read or a wrong
    // directory size leaves the slot's default header untouched.
    g.store32(g.sp() + F::kDescriptor + CardReadRequest::kDestination, kHeaderReadBuffer);
    g.store32(g.sp() + F::kDescriptor + CardReadRequest::kCapacity, SaveHeader::kSize);
    ctx.set_w(kA0, g.sp() + F::kPath);
    ctx.set_w(kA1, g.sp() + F::kRequest);
    if (!g.call(Callee::kFilePath, F::kPathSite)) return 0;
  after_path:
    ctx.set_w(kA0, g.sp() + F::kCardRequest);
    ctx.set_w(kA1, g.sp() + F::kDescriptor);
    ctx.set_w(kA2, g.sp() + F::kPath);
    if (!g.call(Card::kReadFile, F::kReadSite)) return 0;
  after_read:
    // The byte count is kept in s5 because the option query overwrites v0 before the name check
    // needs it. A count of 0 is treated as a failure, like a negative one.
    ctx.r(kS5) = ctx.r(kV0);
    if (static_cast<std::int32_t>(ctx.w(kS5)) > 0) goto check_size;
    ctx.r(kA0) = ctx.r(kS1);
    if (!g.call(Callee::kCheckPort, F::kReadCheckSite)) return 0;
  after_read_check:
    if (ctx.w(kV0) == 0) goto gone;
    ctx.set_w(kS6, T::kSlotDamaged);
    goto store_state;

  check_size:
    ctx.set_w(kA0, F::kOptionNumber);
    if (!g.call(Callee::kOptionQuery, F::kOptionSite)) return 0;
  after_option:
    // A non-zero option answer skips the size test altogether.
    if (ctx.w(kV0) == 0) {
      const auto size =
          static_cast<std::int32_t>(g.load32(g.sp() + F::kRequest + SaveRequest::kDirectorySize));
      // The size is rounded up to whole clusters: one cluster plus one byte counts as two. The
      // count must match exactly, so a directory that is too small is marked damaged just like one
      // that is too large.
      if ((size + kCardClusterBytes - 1) / kCardClusterBytes != kSaveDirectoryClusters) {
        ctx.set_w(kS6, T::kSlotDamaged);
        goto store_state;
      }
    }
    // The header enters the table before the name check, so a foreign slot carries the header that
    // was read, while a damaged one keeps the default.
    for (std::uint32_t offset = 0; offset + 4 <= SaveHeader::kSize; offset += 4) {
      g.store32(T::header(ctx.w(kS0), ctx.w(kS3)) + offset, g.load32(kHeaderReadBuffer + offset));
    }
    ctx.set_w(kA0, kHeaderReadBuffer);
    ctx.set_w(kA1, CardNameData::kSaveName);
    ctx.r(kA2) = ctx.r(kS5);
    if (!g.call(Callee::kCheckSaveName, F::kNameSite)) return 0;
  after_name:
    ctx.set_w(kS6, ctx.w(kV0) != 0 ? T::kSlotValid : T::kSlotForeign);

  store_state:
    // The state is stored after the header and before the publish, so a slot is not published as
    // valid while its header is still the default.
    g.store32(T::slot_state(ctx.w(kS0), ctx.w(kS3)), ctx.w(kS6));
    if (!g.call(Callee::kPublish, F::kPublishSlotSite)) return 0;
  after_publish_slot:
    if (ctx.w(kV0) == 0) goto gone;
  next_slot:
    g.loop(F::kLoop);
  }
  // Set only once every slot has been handled. This mark is what lets the next call for a scanned
  // port return early.
  g.store32(ctx.w(kS0) + T::kStatus, T::kRead);
  goto done_current;

unreadable:
  // Reached for an unusable port state or a failed listing. In the second case the slots have not
  // been cleared yet, so this loop is what removes the contents of an earlier read.
  copy_card_port_record(g, ctx.w(kS0), g.sp() + F::kPortCopy);
  for (ctx.set_w(kS3, 0); ctx.w(kS3) < T::kSlotCount; ctx.set_w(kS3, ctx.w(kS3) + 1)) {
    g.store32(T::slot_state(ctx.w(kS0), ctx.w(kS3)), T::kSlotEmpty);
    ctx.set_w(kA0, T::date(ctx.w(kS0), ctx.w(kS3)));
    if (!g.call(Callee::kDefaultDate, F::kEmptyDateSite)) return 0;
  after_empty_date:
    ctx.set_w(kA0, T::header(ctx.w(kS0), ctx.w(kS3)));
    if (!g.call(Callee::kSetUpHeader, F::kEmptyHeaderSite)) return 0;
  after_empty_header:
    g.loop(F::kLoop);
  }
done_current:
  // An answer of 1 covers a finished read, a table that was already current and an unreadable
  // card. Callers must look at the table to tell these apart.
  ctx.set_w(kV0, 1);
  F::kFrame.close(g);
  return g.ret();
gone:
  // Apart from the no-card path, nothing is reset here: the table keeps the slots handled so far,
  // with its status still 0.
  ctx.set_w(kV0, 0);
  F::kFrame.close(g);
  return g.ret();
}

struct ScanRequest {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kStartSite = 0x107538;
  static constexpr std::uint32_t kWaitSite = 0x107548;
  static constexpr std::uint32_t kResetSite = 0x10758C;
  static constexpr std::uint32_t kReleaseSite = 0x107598;
  static constexpr std::uint32_t kCopyLoop = 0x107560;
};

// a0 the caller's table, a1 port: a read of the port asked of worker B, then the published table
// copied to the caller, or the caller's table reset (and the change flags cleared) when the card
// changed since the table was handed out. v0 = the start's. s0 the caller's table, s1 the start's
// v0.
std::uint64_t guest_107518(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ScanRequest;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kStartSite + 8:
      goto after_start;
    case F::kWaitSite + 8:
      goto after_wait;
    case F::kResetSite + 8:
      goto after_reset;
    case F::kReleaseSite + 8:
      goto after_release;
    default:
      break;
  }
  F::kFrame.open(g);
  // The table address must move to s0 first, because a0 is needed for the request code. Any
  // non-zero port selects the code of port 1.
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, ctx.w(kA1) != 0 ? kReadPort1Code : kReadPort0Code);
  if (!g.call(Callee::kStartRequest, F::kStartSite)) return 0;
after_start:
  // The start's answer is kept in s1 across the mutex calls and returned at the end. It does not
  // affect what follows: the table is copied or reset either way.
  ctx.r(kS1) = ctx.r(kV0);
  ctx.set_w(kA0, SaveModuleMutexes::kWords);
  if (!g.call(Callee::kMutexWait, F::kWaitSite)) return 0;
after_wait : {
  // The address of the published table is itself a word in memory, so it is loaded only once the
  // mutex is held, and the mutex is kept until the copy or the reset is complete.
  const std::uint32_t published = g.load32(W::kPublishedTable);
  if (g.load32(published + T::kChangeFlag) == 0) {
    const std::uint32_t to = ctx.w(kS0);
    // The copy moves 16 bytes a round as two 64-bit halves, then the last word alone. This is
    // exact only if kLastWord is a multiple of 16: a value of 32 would give two rounds and one
    // word, 36 bytes in all.
    for (std::uint32_t offset = 0; offset < T::kLastWord; offset += 16) {
      g.store64(to + offset, g.load64(published + offset));
      g.store64(to + offset + 8, g.load64(published + offset + 8));
      g.loop(F::kCopyLoop);
    }
    g.store32(to + T::kLastWord, g.load32(published + T::kLastWord));
    goto release;
  }
  // Clearing the flags makes the change a one-time report: this caller gets a reset table, and the
  // next request copies the published one unless the flag has been set again.
  g.store32(published + T::kChangeFlag, 0);
  // The flags of all ports are cleared, not just that of the port asked for.
  for (std::uint32_t port = 0; port < CardPortStatus::kPortCount; ++port) {
    g.store32(CardPortStatus::published(port) + CardPortStatus::kChangeFlag, 0);
  }
}
  ctx.r(kA0) = ctx.r(kS0);
  // The reset runs with the mutex still held, then falls through to the same release as the copy
  // path.
  if (!g.call(Routine::kResetTable, F::kResetSite)) return 0;
after_reset:
release:
  ctx.set_w(kA0, SaveModuleMutexes::kWords);
  if (!g.call(Callee::kMutexRelease, F::kReleaseSite)) return 0;
after_release:
  ctx.r(kV0) = ctx.r(kS1);
  F::kFrame.close(g);
  return g.ret();
}

// These lists must agree with the switch cases of their routines. A new call needs a site
// constant, a case and an entry here, and the array size raised to match.
constexpr std::array<std::uint32_t, 2> kResetTablePoints = {ResetTable::kDateSite + 8,
                                                            ResetTable::kHeaderSite + 8};
constexpr std::array<std::uint32_t, 18> kReadPortPoints = {
    ReadPort::kResetSite + 8,     ReadPort::kInitRequestSite + 8,
    ReadPort::kPatternSite + 8,   ReadPort::kListSite + 8,
    ReadPort::kClearDateSite + 8, ReadPort::kClearHeaderSite + 8,
    ReadPort::kSlotSite + 8,      ReadPort::kPublishListingSite + 8,
    ReadPort::kExamineSite + 8,   ReadPort::kExamineCheckSite + 8,
    ReadPort::kPathSite + 8,      ReadPort::kReadSite + 8,
    ReadPort::kReadCheckSite + 8, ReadPort::kOptionSite + 8,
    ReadPort::kNameSite + 8,      ReadPort::kPublishSlotSite + 8,
    ReadPort::kEmptyDateSite + 8, ReadPort::kEmptyHeaderSite + 8};
constexpr std::array<std::uint32_t, 4> kScanRequestPoints = {
    ScanRequest::kStartSite + 8, ScanRequest::kWaitSite + 8, ScanRequest::kResetSite + 8,
    ScanRequest::kReleaseSite + 8};

}  // namespace

// A routine's address is registered twice: once for its entry and once with its resume points. The
// same C++ function serves both uses and tells them apart by pc.
void register_card_slot_table_reading(TranslatedFunctionTable& table,
                                      CardThreadResumePoints& resume_points) {
  table.add(Routine::kResetTable, guest_1074A0);
  table.add(Routine::kReadPort, guest_107008);
  table.add(Routine::kScanRequest, guest_107518);
  resume_points.add(Routine::kResetTable, kResetTablePoints);
  resume_points.add(Routine::kReadPort, kReadPortPoints);
  resume_points.add(Routine::kScanRequest, kScanRequestPoints);
}

}  // namespace hq7
