// The card library's builders of a save directory's icon description (a 964-byte record in the
// layout of the card's icon description file): the fill of a record from one of the game's icon
// templates, the build of the work record for a directory (a copy of its prefix's record, or one
// from the default template, each with a title made of the directory's name), the record from the
// default template with a given title, the title itself (a prefix and the full-width codes of a
// text's upper-case letters and digits) and the append of one two-byte code. They check nothing:
// strings are copied without limits, as the game does.

#include <cstdint>

#include "guest/translation_kit.h"
#include "persist/card_library_records.h"
#include "translated/save/save_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kTitle = 0x166B10;
  static constexpr std::uint32_t kDefaultRecord = 0x166BF0;
  static constexpr std::uint32_t kFillRecord = 0x166C80;
  static constexpr std::uint32_t kAppendCode = 0x166DC0;
  static constexpr std::uint32_t kDirectoryRecord = 0x166DF8;
};

using Library = CardLibraryEntries;
constexpr std::uint32_t kStrlen = 0x1FDC64;
constexpr std::uint32_t kStrncmp = 0x1FDF50;

// A CardIconRecord as the fill writes it (the bytes it does not name keep their contents).
struct IconRecord {
  static constexpr std::uint32_t kSize = 964;
  static constexpr std::uint32_t kMagic = 0;
  static constexpr std::uint32_t kMagicByte = 4;
  static constexpr std::uint32_t kSecondLine = 6;
  static constexpr std::uint32_t kTransparency = 12;
  static constexpr std::uint32_t kColours = 16;
  static constexpr std::uint32_t kLightDirections = 80;
  static constexpr std::uint32_t kLightColours = 128;
  static constexpr std::uint32_t kAmbient = 176;
  static constexpr std::uint32_t kTitle = 192;
  static constexpr std::uint32_t kListIcon = 260;
  static constexpr std::uint32_t kCopyIcon = 324;
  static constexpr std::uint32_t kDeleteIcon = 388;
};

// One of the game's icon templates (448 bytes).
struct IconTemplate {
  static constexpr std::uint32_t kSize = 448;
  static constexpr std::uint32_t kTitle = 0;
  static constexpr std::uint32_t kSecondLine = 68;
  static constexpr std::uint32_t kTransparency = 72;
  static constexpr std::uint32_t kColours = 80;
  static constexpr std::uint32_t kLightDirections = 144;
  static constexpr std::uint32_t kLightColours = 192;
  static constexpr std::uint32_t kAmbient = 240;
  static constexpr std::uint32_t kAmbientWords = 4;
  static constexpr std::uint32_t kListIcon = 256;
  static constexpr std::uint32_t kCopyIcon = 320;
  static constexpr std::uint32_t kDeleteIcon = 384;
};

// The game's data the builders read.
struct IconData {
  // The default template (template 0).
  static constexpr std::uint32_t kDefaultTemplate = CardLibraryData::kIconSources;
  // The record of each directory-name prefix i = 0..2, filled from template i + 1 (the card
  // formatter fills the running program's before each icon write).
  static constexpr std::uint32_t kPrefixRecords = 0x1E43558;
  static constexpr std::uint32_t kPrefixCount = 3;
  // Three pointers to the directory-name prefixes.
  static constexpr std::uint32_t kPrefixes = 0x207F10;
  // The full-width codes of 'A' to 'Z' and of '0' to '9', two bytes each.
  static constexpr std::uint32_t kLetterCodes = 0x207EC0;
  static constexpr std::uint32_t kDigitCodes = 0x207EF8;
  // The title prefix of a directory that no prefix names.
  static constexpr std::uint32_t kDefaultTitle = 0x22DC20;
  // The record's magic word and byte, and the format of a name's part behind its prefix.
  static constexpr std::uint32_t kMagic = 0x236E48;
  static constexpr std::uint32_t kMagicByte = 0x236E4C;
  static constexpr std::uint32_t kSuffixFormat = 0x236E50;

  static constexpr std::uint32_t prefix_record(std::uint32_t i) {
    return kPrefixRecords + IconRecord::kSize * i;
  }
};

// A copy of count bytes in 16-byte steps, each two doublewords (no alignment needed).
void copy_blocks(GuestCode& g, std::uint32_t to, std::uint32_t from, std::uint32_t count,
                 std::uint32_t loop_head) {
  for (std::uint32_t offset = 0; offset < count; offset += 16) {
    g.store64(to + offset, g.load64(from + offset));
    g.store64(to + offset + 8, g.load64(from + offset + 8));
    if (offset + 16 < count) g.loop(loop_head);
  }
}

// The string copy's arguments.
void set_copy(GuestCode& g, std::uint32_t to, std::uint32_t from) {
  g.context().set_w(kA0, to);
  g.context().set_w(kA1, from);
}

struct Fill {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kTitleSite = 0x166CA8;
  static constexpr std::uint32_t kListIconSite = 0x166D7C;
  static constexpr std::uint32_t kCopyIconSite = 0x166D8C;
  static constexpr std::uint32_t kDeleteIconJumpSite = 0x166DB4;
  static constexpr std::uint32_t kColourLoop = 0x166CC4;
  static constexpr std::uint32_t kDirectionLoop = 0x166CF4;
  static constexpr std::uint32_t kLightLoop = 0x166D24;
};

// a0 record, a1 template: the record's magic, colours, lights, title and icon names from the
// template. s0 the record, s1 the template.
std::uint64_t guest_166C80(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Fill;
  using T = IconTemplate;
  using Rec = IconRecord;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kTitleSite + 8:
      goto after_title;
    case F::kListIconSite + 8:
      goto after_list_icon;
    case F::kCopyIconSite + 8:
      goto after_copy_icon;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  g.store32(ctx.w(kS0) + Rec::kMagic, g.load32(IconData::kMagic));
  g.store8(ctx.w(kS0) + Rec::kMagicByte, g.load8(IconData::kMagicByte));
  set_copy(g, ctx.w(kS0) + Rec::kTitle, ctx.w(kS1) + T::kTitle);
  if (!g.call(Library::kStrcpy, F::kTitleSite)) return 0;
after_title : {
  const std::uint32_t record = ctx.w(kS0);
  const std::uint32_t source = ctx.w(kS1);
  g.store16(record + Rec::kSecondLine, g.load16(source + T::kSecondLine));
  g.store32(record + Rec::kTransparency, g.load32(source + T::kTransparency));
  copy_blocks(g, record + Rec::kColours, source + T::kColours, T::kLightDirections - T::kColours,
              F::kColourLoop);
  copy_blocks(g, record + Rec::kLightDirections, source + T::kLightDirections,
              T::kLightColours - T::kLightDirections, F::kDirectionLoop);
  copy_blocks(g, record + Rec::kLightColours, source + T::kLightColours,
              T::kAmbient - T::kLightColours, F::kLightLoop);
  for (std::uint32_t word = 0; word < T::kAmbientWords; ++word) {
    g.store32(record + Rec::kAmbient + 4 * word, g.load32(source + T::kAmbient + 4 * word));
  }
  set_copy(g, record + Rec::kListIcon, source + T::kListIcon);
}
  if (!g.call(Library::kStrcpy, F::kListIconSite)) return 0;
after_list_icon:
  set_copy(g, ctx.w(kS0) + Rec::kCopyIcon, ctx.w(kS1) + T::kCopyIcon);
  if (!g.call(Library::kStrcpy, F::kCopyIconSite)) return 0;
after_copy_icon:
  set_copy(g, ctx.w(kS0) + Rec::kDeleteIcon, ctx.w(kS1) + T::kDeleteIcon);
  F::kFrame.close(g);
  return g.tail_jump(Library::kStrcpy, F::kDeleteIconJumpSite);
}

struct DirectoryRecord {
  static constexpr GuestFrame kFrame{336,
                                     {{kS0, 256},
                                      {kS1, 264},
                                      {kS2, 272},
                                      {kS3, 280},
                                      {kS4, 288},
                                      {kS5, 296},
                                      {kS6, 304},
                                      {kS7, 312},
                                      {kFp, 320},
                                      {kRa, 328}}};
  static constexpr std::uint32_t kTitle = 0;
  static constexpr std::uint32_t kSuffix = 128;
  static constexpr std::uint32_t kLengthSite = 0x166E3C;
  static constexpr std::uint32_t kCompareSite = 0x166E54;
  static constexpr std::uint32_t kSuffixSite = 0x166E84;
  static constexpr std::uint32_t kPrefixTitleSite = 0x166E98;
  static constexpr std::uint32_t kTitleCopySite = 0x166F00;
  static constexpr std::uint32_t kDefaultTitleSite = 0x166F18;
  static constexpr std::uint32_t kDefaultRecordSite = 0x166F28;
  static constexpr std::uint32_t kPrefixLoop = 0x166E28;
  static constexpr std::uint32_t kCopyLoop = 0x166EB8;
};

// a0 record, a1 card path descriptor: the work record of the directory the descriptor names. A
// name that begins with prefix i (the first of the three that matches) gets a copy of prefix i's
// record titled with that record's title and the converted rest of the name; any other gets the
// default template's record titled with the default title and the converted name. s0 the record,
// s1 the name, s2 the prefix index, s3 the prefix, s4 its length.
std::uint64_t guest_166DF8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = DirectoryRecord;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kLengthSite + 8:
      goto after_length;
    case F::kCompareSite + 8:
      goto after_compare;
    case F::kSuffixSite + 8:
      goto after_suffix;
    case F::kPrefixTitleSite + 8:
      goto after_prefix_title;
    case F::kTitleCopySite + 8:
      goto after_title_copy;
    case F::kDefaultTitleSite + 8:
      goto after_default_title;
    case F::kDefaultRecordSite + 8:
      goto after_default_record;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kS1, ctx.w(kA1) + CardPathDescriptor::kDirectory);
  for (ctx.set_w(kS2, 0); ctx.w(kS2) < IconData::kPrefixCount; ctx.set_w(kS2, ctx.w(kS2) + 1)) {
    ctx.set_w(kS3, g.load32(IconData::kPrefixes + 4 * ctx.w(kS2)));
    ctx.r(kA0) = ctx.r(kS3);
    if (!g.call(kStrlen, F::kLengthSite)) return 0;
  after_length:
    ctx.r(kS4) = ctx.r(kV0);
    ctx.r(kA0) = ctx.r(kS1);
    ctx.r(kA1) = ctx.r(kS3);
    ctx.r(kA2) = ctx.r(kS4);
    if (!g.call(kStrncmp, F::kCompareSite)) return 0;
  after_compare:
    if (ctx.w(kV0) == 0) goto prefixed;
    if (ctx.w(kS2) + 1 < IconData::kPrefixCount) g.loop(F::kPrefixLoop);
  }

  ctx.set_w(kA0, g.sp() + F::kTitle);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.set_w(kA2, IconData::kDefaultTitle);
  if (!g.call(Routine::kTitle, F::kDefaultTitleSite)) return 0;
after_default_title:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.sp() + F::kTitle);
  if (!g.call(Routine::kDefaultRecord, F::kDefaultRecordSite)) return 0;
after_default_record:
  F::kFrame.close(g);
  return g.ret();

prefixed:
  ctx.set_w(kA0, g.sp() + F::kSuffix);
  ctx.set_w(kA1, IconData::kSuffixFormat);
  ctx.set_w(kA2, ctx.w(kS1) + ctx.w(kS4));
  if (!g.call(Library::kSprintf, F::kSuffixSite)) return 0;
after_suffix:
  ctx.set_w(kA0, g.sp() + F::kTitle);
  ctx.set_w(kA1, g.sp() + F::kSuffix);
  ctx.set_w(kA2, IconData::prefix_record(ctx.w(kS2)) + IconRecord::kTitle);
  if (!g.call(Routine::kTitle, F::kPrefixTitleSite)) return 0;
after_prefix_title : {
  const std::uint32_t record = ctx.w(kS0);
  const std::uint32_t source = IconData::prefix_record(ctx.w(kS2));
  constexpr std::uint32_t kBlocks = IconRecord::kSize / 16 * 16;
  copy_blocks(g, record, source, kBlocks, F::kCopyLoop);
  g.store32(record + kBlocks, g.load32(source + kBlocks));
  set_copy(g, record + IconRecord::kTitle, g.sp() + F::kTitle);
}
  if (!g.call(Library::kStrcpy, F::kTitleCopySite)) return 0;
after_title_copy:
  F::kFrame.close(g);
  return g.ret();
}

struct DefaultRecord {
  static constexpr GuestFrame kFrame{464, {{kS0, 448}, {kRa, 456}}};
  static constexpr std::uint32_t kTemplateCopy = 0;
  static constexpr std::uint32_t kTitleSite = 0x166C50;
  static constexpr std::uint32_t kFillSite = 0x166C64;
  static constexpr std::uint32_t kCopyLoop = 0x166C04;
};

// a0 record, a1 title: the record filled from a copy of the default template that carries the
// title. s0 the record.
std::uint64_t guest_166BF0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = DefaultRecord;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kTitleSite + 8:
      goto after_title;
    case F::kFillSite + 8:
      goto after_fill;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  for (std::uint32_t offset = 0; offset < IconTemplate::kSize; offset += 8) {
    g.store64(g.sp() + F::kTemplateCopy + offset, g.load64(IconData::kDefaultTemplate + offset));
    if (offset % 64 == 56 && offset + 8 < IconTemplate::kSize) g.loop(F::kCopyLoop);
  }
  ctx.set_w(kA0, g.sp() + F::kTemplateCopy + IconTemplate::kTitle);
  if (!g.call(Library::kStrcpy, F::kTitleSite)) return 0;
after_title:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.sp() + F::kTemplateCopy);
  if (!g.call(Routine::kFillRecord, F::kFillSite)) return 0;
after_fill:
  F::kFrame.close(g);
  return g.ret();
}

struct Title {
  static constexpr GuestFrame kFrame{48, {{kS0, 16}, {kS1, 24}, {kS2, 32}, {kRa, 40}}};
  // The cursor word the appended codes move.
  static constexpr std::uint32_t kCursor = 0;
  static constexpr std::uint32_t kCopySite = 0x166B38;
  static constexpr std::uint32_t kLengthSite = 0x166B44;
  static constexpr std::uint32_t kLetterSite = 0x166B90;
  static constexpr std::uint32_t kDigitSite = 0x166BB4;
  static constexpr std::uint32_t kCharacterLoop = 0x166B58;
  static constexpr std::uint32_t kLetterCount = 26;
  static constexpr std::uint32_t kDigitCount = 10;
};

// a0 buffer, a1 ASCII text, a2 title prefix: the prefix, then the full-width code of each
// upper-case letter and digit of the text (every other byte dropped), then a NUL. s0 the buffer,
// s1 the text's cursor, s2 the prefix.
std::uint64_t guest_166B10(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Title;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kCopySite + 8:
      goto after_copy;
    case F::kLengthSite + 8:
      goto after_length;
    case F::kLetterSite + 8:
    case F::kDigitSite + 8:
      goto next_character;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kA1) = ctx.r(kS2);
  if (!g.call(Library::kStrcpy, F::kCopySite)) return 0;
after_copy:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(kStrlen, F::kLengthSite)) return 0;
after_length:
  g.store32(g.sp() + F::kCursor, ctx.w(kS0) + ctx.w(kV0));
  while (g.load8(ctx.w(kS1)) != 0) {
    {
      const std::uint8_t c = g.load8(ctx.w(kS1));
      ctx.set_w(kA0, g.sp() + F::kCursor);
      if (static_cast<std::uint8_t>(c - 'A') < F::kLetterCount) {
        ctx.set_w(kA1, IconData::kLetterCodes);
        ctx.set_w(kA2, static_cast<std::uint32_t>(c - 'A'));
        if (!g.call(Routine::kAppendCode, F::kLetterSite)) return 0;
      } else if (static_cast<std::uint8_t>(c - '0') < F::kDigitCount) {
        ctx.set_w(kA1, IconData::kDigitCodes);
        ctx.set_w(kA2, static_cast<std::uint32_t>(c - '0'));
        if (!g.call(Routine::kAppendCode, F::kDigitSite)) return 0;
      }
    }
  next_character:
    ctx.set_w(kS1, ctx.w(kS1) + 1);
    g.loop(F::kCharacterLoop);
  }
  g.store8(g.load32(g.sp() + F::kCursor), 0);
  F::kFrame.close(g);
  return g.ret();
}

// a0 cursor word, a1 code table, a2 code number (a signed byte): the code's two bytes stored where
// the cursor points, and the cursor moved past them.
std::uint64_t guest_166DC0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t cursor_word = ctx.w(kA0);
  const auto number = static_cast<std::int32_t>(static_cast<std::int8_t>(ctx.w(kA2) & 0xFF));
  const std::uint32_t code = ctx.w(kA1) + static_cast<std::uint32_t>(2 * number);
  const std::uint32_t cursor = g.load32(cursor_word);
  g.store8(cursor, g.load8(code));
  g.store8(cursor + 1, g.load8(code + 1));
  g.store32(cursor_word, cursor + 2);
  return g.ret();
}

}  // namespace

void register_card_icon_builders(TranslatedFunctionTable& table) {
  table.add(Routine::kTitle, guest_166B10);
  table.add(Routine::kDefaultRecord, guest_166BF0);
  table.add(Routine::kFillRecord, guest_166C80);
  table.add(Routine::kAppendCode, guest_166DC0);
  table.add(Routine::kDirectoryRecord, guest_166DF8);
}

}  // namespace hq7
