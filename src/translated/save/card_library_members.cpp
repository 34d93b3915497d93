// The translated members of the game's memory-card library: the initialisers of its small
// records, the date-time routines with which the save module finds the newest save, the device
// table lookup, and the parsing of a card path into the descriptor that the served card calls
// consume.

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <utility>

#include "guest/translation_kit.h"
#include "persist/card_library_records.h"
#include "persist/card_threads.h"
#include "translated/save/save_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kPrepareRecord = 0x160538;
  static constexpr std::uint32_t kResetFileInfo = 0x160568;
  static constexpr std::uint32_t kCopyState = 0x160590;
  static constexpr std::uint32_t kFindDevice = 0x162210;
  static constexpr std::uint32_t kPathDevice = 0x1622A8;
  static constexpr std::uint32_t kCallDeviceHandler = 0x162470;
  static constexpr std::uint32_t kResetCardInfo = 0x1634E8;
  static constexpr std::uint32_t kSplitDevice = 0x1635F8;
  static constexpr std::uint32_t kParsePath = 0x1636C0;
  static constexpr std::uint32_t kDefaultDateTime = 0x163D18;
  static constexpr std::uint32_t kSetDateTime = 0x163D40;
  static constexpr std::uint32_t kCompareDateTime = 0x163E18;
  static constexpr std::uint32_t kFormatDateTime = 0x163E90;
  static constexpr std::uint32_t kEmptyEntry = 0x163EF8;
  static constexpr std::uint32_t kNewestEntry = 0x164040;
};

// The C-library routines these call.
struct Library {
  static constexpr std::uint32_t kStrchr = CardLibraryEntries::kStrchr;
  static constexpr std::uint32_t kSprintf = CardLibraryEntries::kSprintf;
  static constexpr std::uint32_t kStrcpy = CardLibraryEntries::kStrcpy;
  static constexpr std::uint32_t kStrncpy = CardLibraryEntries::kStrncpy;
  static constexpr std::uint32_t kStrlen = 0x1FDC64;
  static constexpr std::uint32_t kStrcmp = 0x1FDA0C;
  static constexpr std::uint32_t kMemcmp = 0x1FC490;
  static constexpr std::uint32_t kStrcat = 0x1FD750;
};

// The game's data these read.
struct CardData {
  static constexpr std::uint32_t kDeviceTable = 0x207D28;
  static constexpr std::uint32_t kDefaultPrefix = 0x236D20;
  static constexpr std::uint32_t kPrefixFormat = 0x236D30;
  static constexpr std::uint32_t kRewrittenComponent = 0x236D38;
  static constexpr std::uint32_t kNamePartFormat = 0x236D40;
  static constexpr std::uint32_t kRewriteFormat = 0x22D208;
  static constexpr std::uint32_t kDateTimeFormat = 0x22D228;
  static constexpr std::uint32_t kDefaultEntryName = 0x236D80;
};

// A CardDevice record: its number, the address of its name and its handler (0: none).
struct CardDevice {
  static constexpr std::uint32_t kNumber = 0;
  static constexpr std::uint32_t kName = 8;
  static constexpr std::uint32_t kHandler = 16;
};

// The state, card port and size words of the library's records.
struct LibraryRecord {
  static constexpr std::uint32_t kState = 0;
  static constexpr std::uint32_t kSize = 12;
  static constexpr std::uint32_t kCopiedSize = 16;
  static constexpr std::uint32_t kOpenFile = 32;
  static constexpr std::uint32_t kOpenFileSize = 52;
  static constexpr std::uint32_t kOpenState = 4;
};

constexpr std::uint32_t kNoValue = 0xFFFFFFFF;
constexpr std::uint32_t kMaxComparedLength = 6;
constexpr std::uint32_t kMaxLetters = 3;
constexpr std::uint32_t kPathBufferSize = 128;

constexpr char kPathExceedsDescriptorMessage[] = "Card path exceeds its original descriptor";

[[noreturn]] void raise_path_exceeds_descriptor() {
  throw std::runtime_error(kPathExceedsDescriptorMessage);
}

bool is_digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

void store_words(GuestCode& g, std::uint32_t record,
                 std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> words) {
  for (const auto& [offset, value] : words) g.store32(record + offset, value);
}

// ---- record initialisers -------------------------------------------------------------------

std::uint64_t guest_1634E8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  store_words(g, ctx.w(kA0),
              {{0, 0}, {4, kNoValue}, {8, 0}, {12, 0}, {16, kNoValue}, {20, 0}, {24, 0}});
  return g.ret();
}

struct PrepareRecord {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kResetSite = 0x160544;
};

// The card information record, extended by three cleared words.
std::uint64_t guest_160538(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = PrepareRecord;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kResetSite + 8:
      goto after_reset;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Routine::kResetCardInfo, F::kResetSite)) return 0;
after_reset:
  store_words(g, ctx.w(kS0), {{40, 0}, {32, 0}, {36, 0}});
  F::kFrame.close(g);
  return g.ret();
}

std::uint64_t guest_160568(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  store_words(g, ctx.w(kA0),
              {{0, 0}, {4, kNoValue}, {8, 0}, {12, kNoValue}, {16, kNoValue}, {20, 4}});
  return g.ret();
}

// a0 destination, a1 source: the state and size words, and an open file's size.
std::uint64_t guest_160590(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = LibraryRecord;
  GuestCode g(token, ctx, memory);
  const std::uint32_t destination = ctx.w(kA0);
  const std::uint32_t source = ctx.w(kA1);
  g.store32(destination + R::kSize, g.load32(source + R::kCopiedSize));
  const std::uint32_t state = g.load32(source + R::kState);
  g.store32(destination + R::kState, state);
  if (state != R::kOpenState) return g.ret();
  const std::uint32_t open_file = g.load32(source + R::kOpenFile);
  if (open_file != 0) {
    g.store32(destination + R::kCopiedSize, g.load32(open_file + R::kOpenFileSize));
  }
  return g.ret();
}

// ---- date and time -------------------------------------------------------------------------

std::uint64_t guest_163D18(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using T = CardDateTime;
  GuestCode g(token, ctx, memory);
  store_words(g, ctx.w(kA0),
              {{T::kExtra, 0},
               {T::kSecond, 0},
               {T::kMinute, 0},
               {T::kHour, 0},
               {T::kDay, 1},
               {T::kMonth, 1},
               {T::kYear, 2000}});
  return g.ret();
}

// a0 record, a1 year, a2 month, a3 day, t0 hour, t1 minute, t2 second.
std::uint64_t guest_163D40(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using T = CardDateTime;
  GuestCode g(token, ctx, memory);
  store_words(g, ctx.w(kA0),
              {{T::kYear, ctx.w(kA1)},
               {T::kMonth, ctx.w(kA2)},
               {T::kDay, ctx.w(kA3)},
               {T::kHour, ctx.w(kT0)},
               {T::kMinute, ctx.w(kT1)},
               {T::kSecond, ctx.w(kT2)},
               {T::kExtra, 0}});
  return g.ret();
}

// v0 = the first differing field of a0 minus that of a1, from the year down; positive when a0 is
// later.
std::uint64_t guest_163E18(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using T = CardDateTime;
  GuestCode g(token, ctx, memory);
  const std::uint32_t later = ctx.w(kA0);
  const std::uint32_t earlier = ctx.w(kA1);
  for (const std::uint32_t field :
       {T::kYear, T::kMonth, T::kDay, T::kHour, T::kMinute, T::kSecond, T::kExtra}) {
    const std::uint32_t x = g.load32(later + field);
    const std::uint32_t y = g.load32(earlier + field);
    if (x != y || field == T::kExtra) {
      ctx.set_w(kV0, x - y);
      break;
    }
  }
  return g.ret();
}

struct FormatDateTime {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kJumpSite = 0x163EE8;
};

// a0 record, a1 text: the record printed as year, month, day, hour, minute and second.
std::uint64_t guest_163E90(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = FormatDateTime;
  using T = CardDateTime;
  GuestCode g(token, ctx, memory);
  F::kFrame.open(g);
  const std::uint32_t record = ctx.w(kA0);
  ctx.r(kA0) = ctx.r(kA1);
  ctx.set_w(kA1, CardData::kDateTimeFormat);
  ctx.set_w(kA2, g.load32(record + T::kYear));
  ctx.set_w(kA3, g.load32(record + T::kMonth));
  ctx.set_w(kT0, g.load32(record + T::kDay));
  ctx.set_w(kT1, g.load32(record + T::kHour));
  ctx.set_w(kT2, g.load32(record + T::kMinute));
  ctx.set_w(kT3, g.load32(record + T::kSecond));
  F::kFrame.close(g);
  return g.tail_jump(Library::kSprintf, F::kJumpSite);
}

struct EmptyEntry {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kJumpSite = 0x163F30;
  // The default name's first four bytes and the fifth.
  static constexpr std::uint32_t kNameTail = 4;
};

// a0 entry: no state, no port, no size, the default name and 2000-01-01 00:00:00. The name's
// bytes after the fifth keep their contents.
std::uint64_t guest_163EF8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = EmptyEntry;
  using E = CardDirRecord;
  GuestCode g(token, ctx, memory);
  F::kFrame.open(g);
  const std::uint32_t entry = ctx.w(kA0);
  store_words(
      g, entry,
      {{E::kAttribute, 0}, {E::kCardWord, 0}, {E::kMode, kNoValue}, {E::kFileSize, kNoValue}});
  g.store32(entry + E::kName, g.load32(CardData::kDefaultEntryName));
  g.store8(entry + E::kName + F::kNameTail, g.load8(CardData::kDefaultEntryName + F::kNameTail));
  ctx.set_w(kA0, entry + E::kDateTime);
  F::kFrame.close(g);
  return g.tail_jump(Routine::kDefaultDateTime, F::kJumpSite);
}

struct NewestEntry {
  static constexpr GuestFrame kFrame{
      48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};
  static constexpr std::uint32_t kCompareSite = 0x1640D0;
  static constexpr std::uint32_t kLoopHead = 0x164078;
};

// a0 entries, a1 count: v0 = the index of the latest entry of state 1 or 2 (the earlier one of a
// tie), or -1. s0 entries, s1 count, s2 index, s3 best so far.
std::uint64_t guest_164040(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = NewestEntry;
  using E = CardDirRecord;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kCompareSite + 8:
      goto after_compare;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kS3, kNoValue);
  ctx.set_w(kS2, 0);
  while (static_cast<std::int32_t>(ctx.w(kS2)) < static_cast<std::int32_t>(ctx.w(kS1))) {
    if (g.load32(ctx.w(kS0) + E::kSize * ctx.w(kS2) + E::kAttribute) - 1 < 2) {
      if (static_cast<std::int32_t>(ctx.w(kS3)) < 0) {
        ctx.r(kS3) = ctx.r(kS2);
      } else {
        ctx.set_w(kA0, ctx.w(kS0) + E::kSize * ctx.w(kS3) + E::kDateTime);
        ctx.set_w(kA1, ctx.w(kS0) + E::kSize * ctx.w(kS2) + E::kDateTime);
        if (!g.call(Routine::kCompareDateTime, F::kCompareSite)) return 0;
      after_compare:
        if (static_cast<std::int32_t>(ctx.w(kV0)) < 0) ctx.r(kS3) = ctx.r(kS2);
      }
    }
    ctx.set_w(kS2, ctx.w(kS2) + 1);
    g.loop(F::kLoopHead);
  }
  ctx.r(kV0) = ctx.r(kS3);
  F::kFrame.close(g);
  return g.ret();
}

// ---- devices -------------------------------------------------------------------------------

struct SplitDevice {
  static constexpr GuestFrame kFrame{
      48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};
  static constexpr std::uint32_t kColonSite = 0x163624;
  static constexpr std::uint32_t kLengthSite = 0x163640;
  static constexpr std::uint32_t kCopySite = 0x163680;
};

// a0 name buffer, a1 unit word, a2 path: the device name before ':' (or the whole path) without
// a final digit, which becomes the unit (0 when there is none); v0 = the rest after ':' (or the
// path's NUL). s0 name, s1 unit word, s2 path, s3 name length, s4 rest.
std::uint64_t guest_1635F8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = SplitDevice;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kColonSite + 8:
      goto after_colon;
    case F::kLengthSite + 8:
      goto after_length;
    case F::kCopySite + 8:
      goto after_copy;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kA0) = ctx.r(kA2);
  ctx.set_w(kA1, ':');
  if (!g.call(Library::kStrchr, F::kColonSite)) return 0;
after_colon:
  if (ctx.w(kV0) != 0) {
    ctx.set_w(kS3, ctx.w(kV0) - ctx.w(kS2));
    ctx.set_w(kS4, ctx.w(kV0) + 1);
    ctx.set_w(kV1, ctx.w(kV0) - 1);
    goto unit_digit;
  }
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Library::kStrlen, F::kLengthSite)) return 0;
after_length:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.set_w(kS4, ctx.w(kS2) + ctx.w(kV0));
  ctx.set_w(kV1, ctx.w(kS4) - 1);
unit_digit:
  if (const std::uint8_t last = g.load8(ctx.w(kV1)); is_digit(last)) {
    g.store32(ctx.w(kS1), last - '0');
    ctx.set_w(kS3, ctx.w(kS3) - 1);
  } else {
    g.store32(ctx.w(kS1), 0);
  }
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS2);
  ctx.r(kA2) = ctx.r(kS3);
  if (!g.call(Library::kStrncpy, F::kCopySite)) return 0;
after_copy:
  g.store8(ctx.w(kS0) + ctx.w(kS3), 0);
  ctx.r(kV0) = ctx.r(kS4);
  F::kFrame.close(g);
  return g.ret();
}

// The walk of the device table that both lookups make, with the register cursor holding the
// address of the table word at hand.
bool at_table_end(GuestCode& g, int cursor) { return g.load32(g.context().w(cursor)) == 0; }

// a0 the name, a1 the name of the device at the cursor.
void set_device_compare(GuestCode& g, std::uint32_t name, int cursor) {
  GuestContext& ctx = g.context();
  ctx.set_w(kA0, name);
  ctx.set_w(kA1, g.load32(g.load32(ctx.w(cursor)) + CardDevice::kName));
}

// After the comparison: true with v0 = the device when the names matched, else the cursor
// moves on.
bool take_matched_device(GuestCode& g, int cursor) {
  GuestContext& ctx = g.context();
  if (ctx.w(kV0) == 0) {
    ctx.set_w(kV0, g.load32(ctx.w(cursor)));
    return true;
  }
  ctx.set_w(cursor, ctx.w(cursor) + 4);
  return false;
}

// No device of that name: the table's first is the default.
void take_default_device(GuestCode& g) { g.context().set_w(kV0, g.load32(CardData::kDeviceTable)); }

std::uint64_t leave(GuestCode& g, const GuestFrame& frame) {
  frame.close(g);
  return g.ret();
}

struct FindDevice {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kCompareSite = 0x162238;
  static constexpr std::uint32_t kLoopHead = 0x162228;
};

// a0 device name: v0 = the device of that name, or the table's first.
std::uint64_t guest_162210(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = FindDevice;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kCompareSite + 8:
      goto after_compare;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kS1, CardData::kDeviceTable);
  while (!at_table_end(g, kS1)) {
    set_device_compare(g, ctx.w(kS0), kS1);
    if (!g.call(Library::kStrcmp, F::kCompareSite)) return 0;
  after_compare:
    if (take_matched_device(g, kS1)) return leave(g, F::kFrame);
    g.loop(F::kLoopHead);
  }
  take_default_device(g);
  return leave(g, F::kFrame);
}

struct PathDevice {
  static constexpr GuestFrame kFrame{144, {{kS0, 128}, {kRa, 136}}};
  static constexpr std::uint32_t kName = 0;
  static constexpr std::uint32_t kSplitSite = 0x1622BC;
  static constexpr std::uint32_t kCompareSite = 0x1622D8;
  static constexpr std::uint32_t kLoopHead = 0x1622C8;
};

// a0 unit word, a1 path: v0 = the device the path names (the table's first when none matches).
// s0 walks the table.
std::uint64_t guest_1622A8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = PathDevice;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kSplitSite + 8:
      goto after_split;
    case F::kCompareSite + 8:
      goto after_compare;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kA2) = ctx.r(kA1);
  ctx.r(kA1) = ctx.r(kA0);
  ctx.set_w(kA0, g.sp() + F::kName);
  if (!g.call(Routine::kSplitDevice, F::kSplitSite)) return 0;
after_split:
  ctx.set_w(kS0, CardData::kDeviceTable);
  while (!at_table_end(g, kS0)) {
    set_device_compare(g, g.sp() + F::kName, kS0);
    if (!g.call(Library::kStrcmp, F::kCompareSite)) return 0;
  after_compare:
    if (take_matched_device(g, kS0)) return leave(g, F::kFrame);
    g.loop(F::kLoopHead);
  }
  take_default_device(g);
  return leave(g, F::kFrame);
}

struct CallDeviceHandler {
  static constexpr GuestFrame kFrame{32, {{kS0, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kUnitWord = 0;
  static constexpr std::uint32_t kDeviceSite = 0x162484;
  static constexpr std::uint32_t kHandlerSite = 0x162498;
};

// a0 path: v0 = the answer of the path's device's handler, or the device when it has none.
std::uint64_t guest_162470(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = CallDeviceHandler;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kDeviceSite + 8:
      goto after_device;
    case F::kHandlerSite + 8:
      goto after_handler;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kA1) = ctx.r(kA0);
  ctx.set_w(kA0, g.sp() + F::kUnitWord);
  if (!g.call(Routine::kPathDevice, F::kDeviceSite)) return 0;
after_device:
  if (const std::uint32_t handler = g.load32(ctx.w(kV0) + CardDevice::kHandler); handler != 0) {
    ctx.r(kA0) = ctx.r(kS0);
    if (!g.call_indirect(handler, F::kHandlerSite)) return 0;
  }
after_handler:
  F::kFrame.close(g);
  return g.ret();
}

// ---- the path parser -----------------------------------------------------------------------

struct ParsePath {
  static constexpr GuestFrame kFrame{352,
                                     {{kS0, 272},
                                      {kS1, 280},
                                      {kS2, 288},
                                      {kS3, 296},
                                      {kS4, 304},
                                      {kS5, 312},
                                      {kS6, 320},
                                      {kS7, 328},
                                      {kFp, 336},
                                      {kRa, 344}}};
  static constexpr std::uint32_t kPathBuffer = 0;
  static constexpr std::uint32_t kWorkBuffer = 128;
  static constexpr std::uint32_t kLetters = 256;

  static constexpr std::uint32_t kPathColonSite = 0x1636F8;
  static constexpr std::uint32_t kPrefixSite = 0x163718;
  static constexpr std::uint32_t kCopySite = 0x163724;
  static constexpr std::uint32_t kBufferColonSite = 0x163744;
  static constexpr std::uint32_t kSlashSite = 0x16376C;
  static constexpr std::uint32_t kCompareSite = 0x16378C;
  static constexpr std::uint32_t kWorkCopySite = 0x1637E8;
  static constexpr std::uint32_t kRewriteSite = 0x1637F4;
  static constexpr std::uint32_t kCopyBackSite = 0x163800;
  static constexpr std::uint32_t kHandlerSite = 0x163818;
  static constexpr std::uint32_t kSplitSite = 0x163828;
  static constexpr std::uint32_t kDeviceSite = 0x163848;
  static constexpr std::uint32_t kRestSite = 0x1638A8;
  static constexpr std::uint32_t kComponentSite = 0x1638D0;
  static constexpr std::uint32_t kNamePartSite = 0x1638E0;
  static constexpr std::uint32_t kNameEndSite = 0x163924;
  static constexpr std::uint32_t kLetterLoop = 0x1637A8;
  static constexpr std::uint32_t kTokenLoop = 0x1638B8;
  static constexpr std::uint32_t kByteLoop = 0x1638C0;
};

// The device name that the path buffer's text before ':' gives (a final digit is the unit) must
// fit its 16-byte field.
void check_device_name(GuestCode& g, std::uint32_t buffer) {
  std::uint32_t length = 0;
  for (std::uint8_t byte = g.load8(buffer); byte != ':' && byte != 0 && length < kPathBufferSize;
       byte = g.load8(buffer + length)) {
    ++length;
  }
  if (length != 0 && is_digit(g.load8(buffer + length - 1))) --length;
  if (length >= CardPathDescriptor::kFieldSize) raise_path_exceeds_descriptor();
}

// a0 descriptor, a1 card path. The path (with the default device prefix when it has none, and
// its first component rewritten when it is the game's save component) is split into device,
// unit, directory components and file name. s0 descriptor, s1 path, s2 the cursor, s3 the end
// of the first component and then the component count, s4 the first component's offset and then
// the byte that ended a token. Paths that the descriptor's fields or the 128-byte buffers cannot
// hold are refused before anything is written past them.
std::uint64_t guest_1636C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ParsePath;
  using P = CardPathDescriptor;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kPathColonSite + 8:
      goto after_path_colon;
    case F::kPrefixSite + 8:
    case F::kCopySite + 8:
      goto after_buffer;
    case F::kBufferColonSite + 8:
      goto after_buffer_colon;
    case F::kSlashSite + 8:
      goto after_slash;
    case F::kCompareSite + 8:
      goto after_compare;
    case F::kWorkCopySite + 8:
      goto after_work_copy;
    case F::kRewriteSite + 8:
      goto after_rewrite;
    case F::kCopyBackSite + 8:
      goto after_copy_back;
    case F::kHandlerSite + 8:
      goto after_handler;
    case F::kSplitSite + 8:
      goto after_split;
    case F::kDeviceSite + 8:
      goto after_device;
    case F::kRestSite + 8:
      goto after_rest;
    case F::kComponentSite + 8:
      goto after_component;
    case F::kNamePartSite + 8:
      goto after_name_part;
    case F::kNameEndSite + 8:
      goto after_name_end;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  if (bounded_length(g, ctx.w(kS1), kPathBufferSize) >= kPathBufferSize) {
    raise_path_exceeds_descriptor();
  }
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, ':');
  if (!g.call(Library::kStrchr, F::kPathColonSite)) return 0;
after_path_colon:
  ctx.set_w(kA0, g.sp() + F::kPathBuffer);
  if (ctx.w(kV0) == 0) {
    // The default device prefix and its ':' go before the path in the same 128-byte buffer, so
    // the prefixed length is checked before the buffer is written.
    if (bounded_length(g, CardData::kDefaultPrefix, kPathBufferSize) + 1 +
            bounded_length(g, ctx.w(kS1), kPathBufferSize) >=
        kPathBufferSize) {
      raise_path_exceeds_descriptor();
    }
    ctx.set_w(kA1, CardData::kPrefixFormat);
    ctx.set_w(kA2, CardData::kDefaultPrefix);
    ctx.r(kA3) = ctx.r(kS1);
    if (!g.call(Library::kSprintf, F::kPrefixSite)) return 0;
  } else {
    ctx.r(kA1) = ctx.r(kS1);
    if (!g.call(Library::kStrcpy, F::kCopySite)) return 0;
  }
after_buffer:
  ctx.set_w(kA0, g.sp() + F::kPathBuffer);
  ctx.set_w(kA1, ':');
  if (!g.call(Library::kStrchr, F::kBufferColonSite)) return 0;
after_buffer_colon:
  ctx.set_w(kS2, ctx.w(kV0) + 1);
  if (g.load8(ctx.w(kS2)) == '/') ctx.set_w(kS2, ctx.w(kS2) + 1);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, '/');
  if (!g.call(Library::kStrchr, F::kSlashSite)) return 0;
after_slash:
  ctx.r(kS3) = ctx.r(kV0);
  if (ctx.w(kS3) == 0) goto call_handler;
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, CardData::kRewrittenComponent);
  ctx.set_w(kA2, std::min(ctx.w(kS3) - ctx.w(kS2), kMaxComparedLength));
  if (!g.call(Library::kMemcmp, F::kCompareSite)) return 0;
after_compare:
  if (ctx.w(kV0) != 0) goto call_handler;

  // The first component is the game's: it becomes the rewrite format's text.
  ctx.set_w(kS4, ctx.w(kS2) - (g.sp() + F::kPathBuffer));
  ctx.set_w(kA0, g.sp() + F::kWorkBuffer);
  ctx.set_w(kA1, g.sp() + F::kPathBuffer);
  ctx.r(kA2) = ctx.r(kS4);
  if (!g.call(Library::kStrncpy, F::kWorkCopySite)) return 0;
after_work_copy:
  g.store8(g.sp() + F::kWorkBuffer + ctx.w(kS4), 0);
  ctx.set_w(kV1, 0);
  while (ctx.w(kV1) < kMaxLetters) {
    const std::uint8_t letter = g.load8(ctx.w(kS3) + 1 + ctx.w(kV1));
    if (letter < 'a' || letter > 'z') break;
    g.store8(g.sp() + F::kLetters + ctx.w(kV1), static_cast<std::uint8_t>(letter - 32));
    ctx.set_w(kV1, ctx.w(kV1) + 1);
    g.loop(F::kLetterLoop);
  }
  g.store8(g.sp() + F::kLetters + ctx.w(kV1), 0);
  ctx.set_w(kA0, g.sp() + F::kWorkBuffer + ctx.w(kS4));
  ctx.set_w(kA1, CardData::kRewriteFormat);
  ctx.set_w(kA2, g.sp() + F::kLetters);
  ctx.r(kA3) = ctx.r(kS3);
  if (!g.call(Library::kSprintf, F::kRewriteSite)) return 0;
after_rewrite:
  if (bounded_length(g, g.sp() + F::kWorkBuffer, kPathBufferSize) >= kPathBufferSize) {
    raise_path_exceeds_descriptor();
  }
  ctx.set_w(kA0, g.sp() + F::kPathBuffer);
  ctx.set_w(kA1, g.sp() + F::kWorkBuffer);
  if (!g.call(Library::kStrcpy, F::kCopyBackSite)) return 0;
after_copy_back:

call_handler:
  ctx.set_w(kA0, g.sp() + F::kPathBuffer);
  if (!g.call(Routine::kCallDeviceHandler, F::kHandlerSite)) return 0;
after_handler:
  check_device_name(g, g.sp() + F::kPathBuffer);
  ctx.set_w(kA0, ctx.w(kS0) + P::kDeviceName);
  ctx.set_w(kA1, ctx.w(kS0) + P::kUnit);
  ctx.set_w(kA2, g.sp() + F::kPathBuffer);
  if (!g.call(Routine::kSplitDevice, F::kSplitSite)) return 0;
after_split:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.set_w(kA0, ctx.w(kS0) + P::kDeviceName);
  if (!g.call(Routine::kFindDevice, F::kDeviceSite)) return 0;
after_device:
  g.store32(ctx.w(kS0) + P::kDevice, g.load32(ctx.w(kV0) + CardDevice::kNumber));
  ctx.set_w(kA0, ctx.w(kS0) + P::kRest);
  ctx.r(kA1) = ctx.r(kS2);
  if (!g.call(Library::kStrcpy, F::kRestSite)) return 0;
after_rest:
  g.store8(ctx.w(kS0) + P::kFileName, 0);
  ctx.set_w(kS3, 0);

  // Each token of the rest ends at a '/' (a directory component), a '.' (a part of the file
  // name) or the NUL (the file name's last part).
  for (;;) {
    ctx.set_w(kV1, 0);
    for (;;) {
      const std::uint8_t byte = g.load8(ctx.w(kS2) + ctx.w(kV1));
      if (byte == 0 || byte == '/' || byte == '.') break;
      g.store8(g.sp() + F::kWorkBuffer + ctx.w(kV1), byte);
      ctx.set_w(kV1, ctx.w(kV1) + 1);
      g.loop(F::kByteLoop);
    }
    g.store8(g.sp() + F::kWorkBuffer + ctx.w(kV1), 0);
    ctx.set_w(kS4, g.load8(ctx.w(kS2) + ctx.w(kV1)));
    ctx.set_w(kS2, ctx.w(kS2) + ctx.w(kV1));
    if (ctx.w(kS4) == 0) break;
    if (ctx.w(kV1) >= P::kFieldSize) raise_path_exceeds_descriptor();
    if (ctx.w(kS4) == '/') {
      if (ctx.w(kS3) >= P::kMaxComponents) raise_path_exceeds_descriptor();
      ctx.set_w(kA0, ctx.w(kS0) + P::component(ctx.w(kS3)));
      ctx.set_w(kA1, g.sp() + F::kWorkBuffer);
      if (!g.call(Library::kStrcpy, F::kComponentSite)) return 0;
    after_component:
      ctx.set_w(kS3, ctx.w(kS3) + 1);
    } else {
      ctx.set_w(kA0, ctx.w(kS0) + P::kFileName);
      ctx.set_w(kA1, CardData::kNamePartFormat);
      ctx.set_w(kA2, g.sp() + F::kWorkBuffer);
      if (!g.call(Library::kSprintf, F::kNamePartSite)) return 0;
    after_name_part:
      if (bounded_length(g, ctx.w(kS0) + P::kFileName, P::kFieldSize) >= P::kFieldSize) {
        raise_path_exceeds_descriptor();
      }
    }
    ctx.set_w(kS2, ctx.w(kS2) + 1);
    g.loop(F::kTokenLoop);
  }
  if (bounded_length(g, ctx.w(kS0) + P::kFileName, P::kFieldSize) +
          bounded_length(g, g.sp() + F::kWorkBuffer, P::kFieldSize) >=
      P::kFieldSize) {
    raise_path_exceeds_descriptor();
  }
  ctx.set_w(kA0, ctx.w(kS0) + P::kFileName);
  ctx.set_w(kA1, g.sp() + F::kWorkBuffer);
  if (!g.call(Library::kStrcat, F::kNameEndSite)) return 0;
after_name_end:
  g.store32(ctx.w(kS0) + P::kComponentCount, ctx.w(kS3));
  F::kFrame.close(g);
  return g.ret();
}

// The return addresses of the calls of each routine that runs on a card worker's path.
struct ResumeRoutine {
  std::uint32_t entry;
  std::span<const std::uint32_t> return_addresses;
};
constexpr std::array<std::uint32_t, 1> kPrepareRecordResumes = {PrepareRecord::kResetSite + 8};
constexpr std::array<std::uint32_t, 1> kNewestEntryResumes = {NewestEntry::kCompareSite + 8};
constexpr std::array<std::uint32_t, 1> kFindDeviceResumes = {FindDevice::kCompareSite + 8};
constexpr std::array<std::uint32_t, 2> kPathDeviceResumes = {PathDevice::kSplitSite + 8,
                                                             PathDevice::kCompareSite + 8};
constexpr std::array<std::uint32_t, 2> kHandlerResumes = {CallDeviceHandler::kDeviceSite + 8,
                                                          CallDeviceHandler::kHandlerSite + 8};
constexpr std::array<std::uint32_t, 3> kSplitDeviceResumes = {
    SplitDevice::kColonSite + 8, SplitDevice::kLengthSite + 8, SplitDevice::kCopySite + 8};
constexpr std::array<std::uint32_t, 16> kParsePathResumes = {
    ParsePath::kPathColonSite + 8,   ParsePath::kPrefixSite + 8,    ParsePath::kCopySite + 8,
    ParsePath::kBufferColonSite + 8, ParsePath::kSlashSite + 8,     ParsePath::kCompareSite + 8,
    ParsePath::kWorkCopySite + 8,    ParsePath::kRewriteSite + 8,   ParsePath::kCopyBackSite + 8,
    ParsePath::kHandlerSite + 8,     ParsePath::kSplitSite + 8,     ParsePath::kDeviceSite + 8,
    ParsePath::kRestSite + 8,        ParsePath::kComponentSite + 8, ParsePath::kNamePartSite + 8,
    ParsePath::kNameEndSite + 8};
constexpr std::array<ResumeRoutine, 7> kResumeRoutines = {{
    {Routine::kPrepareRecord, kPrepareRecordResumes},
    {Routine::kNewestEntry, kNewestEntryResumes},
    {Routine::kFindDevice, kFindDeviceResumes},
    {Routine::kPathDevice, kPathDeviceResumes},
    {Routine::kCallDeviceHandler, kHandlerResumes},
    {Routine::kSplitDevice, kSplitDeviceResumes},
    {Routine::kParsePath, kParsePathResumes},
}};

}  // namespace

void register_card_library_members(TranslatedFunctionTable& table,
                                   CardThreadResumePoints& resume_points) {
  table.add(Routine::kPrepareRecord, guest_160538);
  table.add(Routine::kResetFileInfo, guest_160568);
  table.add(Routine::kCopyState, guest_160590);
  table.add(Routine::kFindDevice, guest_162210);
  table.add(Routine::kPathDevice, guest_1622A8);
  table.add(Routine::kCallDeviceHandler, guest_162470);
  table.add(Routine::kResetCardInfo, guest_1634E8);
  table.add(Routine::kSplitDevice, guest_1635F8);
  table.add(Routine::kParsePath, guest_1636C0);
  table.add(Routine::kDefaultDateTime, guest_163D18);
  table.add(Routine::kSetDateTime, guest_163D40);
  table.add(Routine::kCompareDateTime, guest_163E18);
  table.add(Routine::kFormatDateTime, guest_163E90);
  table.add(Routine::kEmptyEntry, guest_163EF8);
  table.add(Routine::kNewestEntry, guest_164040);

  for (const ResumeRoutine& routine : kResumeRoutines) {
    resume_points.add(routine.entry, routine.return_addresses);
  }
}

}  // namespace hq7
