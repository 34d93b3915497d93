// The game's media-name routines and text readers: the extension scans of a file name, the media
// type and class lookups over the game's table of media types, the media descriptor routine
// that rewrites a name to its derived file and writes the planner's row text, the member path
// routine that follows replacement extensions to a fallback name, the decimal number parser, the
// token reader over 32 rotating token buffers and the line reader of the staff roll.
//
// The descriptor and member path routines copy names into fixed guest stack buffers, and the
// token reader into 128-byte buffers; session saves carry guest RAM, so a name or token that
// would overrun its buffer is refused before it is copied.

#include <cstdint>
#include <stdexcept>

#include "guest/scene_state.h"
#include "guest/translation_kit.h"
#include "media/media_request_planner.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kExtensionOrEmpty = 0x136630;
  static constexpr std::uint32_t kExtensionOrNone = 0x1366A8;
  static constexpr std::uint32_t kCutExtension = 0x136718;
  static constexpr std::uint32_t kReplaceExtension = 0x136778;
  static constexpr std::uint32_t kTokenStart = 0x136808;
  static constexpr std::uint32_t kNextToken = 0x136810;
  static constexpr std::uint32_t kParseNumber = 0x136A50;
  static constexpr std::uint32_t kReadLine = 0x136F10;
  static constexpr std::uint32_t kMediaType = 0x137A00;
  static constexpr std::uint32_t kMediaClass = 0x137AA8;
  static constexpr std::uint32_t kMediaDescriptor = 0x137B98;
  static constexpr std::uint32_t kMemberPath = 0x137CA8;
};

// The routines outside this module that these call.
struct Callee {
  static constexpr std::uint32_t kStrcat = 0x1FD750;
  static constexpr std::uint32_t kStrcmp = 0x1FDA0C;
  static constexpr std::uint32_t kStrcpy = 0x1FDB50;
  static constexpr std::uint32_t kMemberLookup = 0x145958;
  static constexpr std::uint32_t kParseHexadecimal = 0x1369E8;
};

// Words holding the addresses of the media root string and of the default file name.
constexpr std::uint32_t kMediaRootWord = 0x22AE6C;
constexpr std::uint32_t kDefaultNameWord = 0x22AE90;

struct TextReader {
  static constexpr std::uint32_t kCursor = 0x238708;
  static constexpr std::uint32_t kBufferIndex = 0x235FFC;
  static constexpr std::uint32_t kBuffers = 0x23A820;
  static constexpr std::uint32_t kBufferSize = 128;
  static constexpr std::uint32_t kBufferCount = 32;
  static constexpr std::uint32_t kEmptyString = 0x236008;
};

constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;

// Refuses, naming the routine, a string of `length` bytes for a buffer of `capacity` bytes.
void require_fits(std::uint32_t length, std::uint32_t capacity, const char* message) {
  if (length >= capacity) throw std::runtime_error(message);
}

// ---- extension scans -------------------------------------------------------------------------

struct ExtensionScan {
  static constexpr std::uint32_t kEndLoopHead = 0x136638;
  static constexpr std::uint32_t kDotLoopHead = 0x136650;
};

// The address of the name's last dot, its first character never taken as one; 0 when none.
std::uint32_t last_dot(GuestCode& g, std::uint32_t name) {
  std::uint32_t end = name;
  while (g.load8(end) != 0) {
    ++end;
    g.loop(ExtensionScan::kEndLoopHead);
  }
  for (std::uint32_t at = end; at > name + 1;) {
    --at;
    if (g.load8(at) == '.') return at;
    g.loop(ExtensionScan::kDotLoopHead);
  }
  return 0;
}

// The characters after the last dot, or 0 when there are none.
std::uint32_t extension_of(GuestCode& g, std::uint32_t name) {
  const std::uint32_t dot = last_dot(g, name);
  if (dot == 0 || g.load8(dot + 1) == 0) return 0;
  return dot + 1;
}

std::uint64_t guest_136630(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t extension = extension_of(g, ctx.w(kA0));
  ctx.set_w(kV0, extension != 0 ? extension : TextReader::kEmptyString);
  return g.ret();
}

std::uint64_t guest_1366A8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, extension_of(g, ctx.w(kA0)));
  return g.ret();
}

std::uint64_t guest_136718(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t dot = last_dot(g, ctx.w(kA0));
  if (dot != 0) g.store8(dot, 0);
  return g.ret();
}

struct ReplaceExtension {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kExtensionSite = 0x136784;
  static constexpr std::uint32_t kCopyJump = 0x136798;
};

// a0 name, a1 new extension: the new extension written over the old one. A name without an
// extension is left as it is.
std::uint64_t guest_136778(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ReplaceExtension;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kReplaceExtension:
      break;
    case F::kExtensionSite + 8:
      goto after_extension;
    default:
      raise_unknown_resume_point(Routine::kReplaceExtension, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(Routine::kExtensionOrNone, F::kExtensionSite)) return 0;
after_extension:
  ctx.set_w(kA0, ctx.w(kV0));
  ctx.r(kA1) = ctx.r(kS0);
  F::kFrame.close(g);
  if (ctx.w(kA0) == 0) return g.ret();
  return g.tail_jump(Callee::kStrcpy, F::kCopyJump);
}

// ---- media type and class ----------------------------------------------------------------------

struct MediaType {
  // The extension buffer at sp, the row cursor in s0.
  static constexpr GuestFrame kFrame{64, {{kS0, 32}, {kRa, 48}}};
  static constexpr std::uint32_t kBufferSize = 16;
  static constexpr std::uint32_t kExtensionSite = 0x137A1C;
  static constexpr std::uint32_t kCopySite = 0x137A28;
  static constexpr std::uint32_t kCompareSite = 0x137A48;
  static constexpr std::uint32_t kLoopHead = 0x137A40;
};

std::uint64_t guest_137A00(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = MediaType;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kMediaType:
      break;
    case F::kExtensionSite + 8:
      goto after_extension;
    case F::kCopySite + 8:
      goto after_copy;
    case F::kCompareSite + 8:
      goto after_compare;
    default:
      raise_unknown_resume_point(Routine::kMediaType, ctx.pc);
  }
  F::kFrame.open(g);
  if (!g.call(Routine::kExtensionOrEmpty, F::kExtensionSite)) return 0;
after_extension:
  require_fits(bounded_length(g, ctx.w(kV0), F::kBufferSize), F::kBufferSize,
               "137A00 extension exceeds its buffer");
  ctx.set_w(kA0, g.sp());
  ctx.set_w(kA1, ctx.w(kV0));
  if (!g.call(Callee::kStrcpy, F::kCopySite)) return 0;
after_copy:
  ctx.set_w(kS0, SourceMediaTypeRow::kTable);
  if (g.load32(ctx.w(kS0) + SourceMediaTypeRow::kIndex) == SourceMediaTypeRow::kEnd) {
    ctx.set_w(kV0, 0);
    F::kFrame.close(g);
    return g.ret();
  }
  for (;;) {
    ctx.set_w(kA0, g.sp());
    ctx.set_w(kA1, g.load32(ctx.w(kS0) + SourceMediaTypeRow::kExtension));
    if (!g.call(Callee::kStrcmp, F::kCompareSite)) return 0;
  after_compare:
    if (ctx.w(kV0) == 0) {
      ctx.set_w(kV0, g.load32(ctx.w(kS0) + SourceMediaTypeRow::kIndex));
      break;
    }
    ctx.set_w(kS0, ctx.w(kS0) + SourceMediaTypeRow::kSize);
    if (g.load32(ctx.w(kS0) + SourceMediaTypeRow::kIndex) == SourceMediaTypeRow::kEnd) {
      ctx.set_w(kV0, 0);
      break;
    }
    g.loop(F::kLoopHead);
  }
  F::kFrame.close(g);
  return g.ret();
}

struct MediaClass {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kTypeSite = 0x137AB0;
};

std::uint64_t guest_137AA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = MediaClass;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kMediaClass:
      break;
    case F::kTypeSite + 8:
      goto after_type;
    default:
      raise_unknown_resume_point(Routine::kMediaClass, ctx.pc);
  }
  F::kFrame.open(g);
  if (!g.call(Routine::kMediaType, F::kTypeSite)) return 0;
after_type:
  ctx.set_w(kV0, g.load32(SourceMediaTypeRow::at(ctx.w(kV0)) + SourceMediaTypeRow::kPrefix));
  F::kFrame.close(g);
  return g.ret();
}

// ---- media descriptor and member path ----------------------------------------------------------

// Both keep two 32-byte name buffers at sp and sp + 32, the caller's name in s0 and the media
// type row in s1.
constexpr GuestFrame kNameFrame{112, {{kS0, 64}, {kS1, 72}, {kRa, 80}}};
constexpr std::uint32_t kNameBufferSize = 32;

struct Descriptor {
  static constexpr std::uint32_t kTypeSite = 0x137BBC;
  static constexpr std::uint32_t kCopyNameSite = 0x137BE8;
  static constexpr std::uint32_t kCutSite = 0x137BF8;
  static constexpr std::uint32_t kAppendDerivedSite = 0x137C04;
  static constexpr std::uint32_t kCopyRootSite = 0x137C10;
  static constexpr std::uint32_t kAppendNameSite = 0x137C1C;
  static constexpr std::uint32_t kLookupSite = 0x137C24;
  static constexpr std::uint32_t kCopyDefaultSite = 0x137C38;
  static constexpr std::uint32_t kClassSite = 0x137C48;
  static constexpr std::uint32_t kCopyClassSite = 0x137C58;
  static constexpr std::uint32_t kAppendRowSite = 0x137C68;
  static constexpr std::uint32_t kRenameSite = 0x137C74;
};

constexpr char kDescriptorNameMessage[] = "137B98 name exceeds its buffer";
constexpr char kDescriptorPathMessage[] = "137B98 path exceeds its buffer";

std::uint64_t close_name_frame(GuestCode& g, std::uint32_t v0) {
  g.context().set_w(kV0, v0);
  kNameFrame.close(g);
  return g.ret();
}

// a0 name (a writable buffer): v0 = 1 when it was rewritten to its derived file name and the row
// text written, else 0.
std::uint64_t guest_137B98(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Descriptor;
  GuestCode g(token, ctx, memory);
  const std::uint32_t row_text = SceneState::at(SceneState::kRowText);
  switch (ctx.pc) {
    case Routine::kMediaDescriptor:
      break;
    case F::kTypeSite + 8:
      goto after_type;
    case F::kCopyNameSite + 8:
      goto after_copy_name;
    case F::kCutSite + 8:
      goto after_cut;
    case F::kAppendDerivedSite + 8:
      goto after_append_derived;
    case F::kCopyRootSite + 8:
      goto after_copy_root;
    case F::kAppendNameSite + 8:
      goto after_append_name;
    case F::kLookupSite + 8:
      goto after_lookup;
    case F::kCopyDefaultSite + 8:
      goto after_copy_default;
    case F::kClassSite + 8:
      goto after_class;
    case F::kCopyClassSite + 8:
      goto after_copy_class;
    case F::kAppendRowSite + 8:
      goto after_append_row;
    case F::kRenameSite + 8:
      goto after_rename;
    default:
      raise_unknown_resume_point(Routine::kMediaDescriptor, ctx.pc);
  }
  kNameFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Routine::kMediaType, F::kTypeSite)) return 0;
after_type:
  ctx.set_w(kS1, SourceMediaTypeRow::at(ctx.w(kV0)));
  if (g.load32(ctx.w(kS1) + SourceMediaTypeRow::kDerived) == 0) return close_name_frame(g, 0);
  require_fits(bounded_length(g, ctx.w(kS0), kNameBufferSize), kNameBufferSize,
               kDescriptorNameMessage);
  ctx.set_w(kA0, g.sp());
  ctx.set_w(kA1, ctx.w(kS0));
  if (!g.call(Callee::kStrcpy, F::kCopyNameSite)) return 0;
after_copy_name:
  ctx.set_w(kA0, g.sp());
  if (!g.call(Routine::kCutExtension, F::kCutSite)) return 0;
after_cut:
  ctx.set_w(kA1, g.load32(ctx.w(kS1) + SourceMediaTypeRow::kDerived));
  require_fits(
      bounded_length(g, g.sp(), kNameBufferSize) + bounded_length(g, ctx.w(kA1), kNameBufferSize),
      kNameBufferSize, kDescriptorNameMessage);
  ctx.set_w(kA0, g.sp());
  if (!g.call(Callee::kStrcat, F::kAppendDerivedSite)) return 0;
after_append_derived:
  ctx.set_w(kA1, g.load32(kMediaRootWord));
  require_fits(
      bounded_length(g, ctx.w(kA1), kNameBufferSize) + bounded_length(g, g.sp(), kNameBufferSize),
      kNameBufferSize, kDescriptorPathMessage);
  ctx.set_w(kA0, g.sp() + kNameBufferSize);
  if (!g.call(Callee::kStrcpy, F::kCopyRootSite)) return 0;
after_copy_root:
  ctx.set_w(kA0, g.sp() + kNameBufferSize);
  ctx.set_w(kA1, g.sp());
  if (!g.call(Callee::kStrcat, F::kAppendNameSite)) return 0;
after_append_name:
  ctx.set_w(kA0, g.sp() + kNameBufferSize);
  if (!g.call(Callee::kMemberLookup, F::kLookupSite)) return 0;
after_lookup:
  if (static_cast<std::int32_t>(ctx.w(kV0)) <= 0) {
    ctx.set_w(kA1, g.load32(kDefaultNameWord));
    require_fits(bounded_length(g, ctx.w(kA1), kNameBufferSize), kNameBufferSize,
                 kDescriptorNameMessage);
    ctx.set_w(kA0, g.sp());
    if (!g.call(Callee::kStrcpy, F::kCopyDefaultSite)) return 0;
  }
after_copy_default:
  if (g.load32(SceneState::at(SceneState::kRequestRefresh)) == 0) return close_name_frame(g, 0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kMediaClass, F::kClassSite)) return 0;
after_class:
  ctx.set_w(kA0, row_text);
  ctx.set_w(kA1, ctx.w(kV0));
  if (!g.call(Callee::kStrcpy, F::kCopyClassSite)) return 0;
after_copy_class:
  ctx.set_w(kA0, row_text);
  ctx.r(kA1) = ctx.r(kS0);
  if (!g.call(Callee::kStrcat, F::kAppendRowSite)) return 0;
after_append_row:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.sp());
  if (!g.call(Callee::kStrcpy, F::kRenameSite)) return 0;
after_rename:
  return close_name_frame(g, 1);
}

struct MemberPath {
  static constexpr std::uint32_t kCopyNameSite = 0x137CC4;
  static constexpr std::uint32_t kLoopHead = 0x137CD8;
  static constexpr std::uint32_t kTypeSite = 0x137CE0;
  static constexpr std::uint32_t kReplaceSite = 0x137D04;
  static constexpr std::uint32_t kCopyClassSite = 0x137D24;
  static constexpr std::uint32_t kAppendNameSite = 0x137D30;
  static constexpr std::uint32_t kLookupSite = 0x137D38;
  static constexpr std::uint32_t kCopyFallbackSite = 0x137D4C;
};

constexpr char kMemberNameMessage[] = "137CA8 name exceeds its buffer";
constexpr char kMemberPathMessage[] = "137CA8 path exceeds its buffer";

// a0 name (a writable buffer): v0 = 1 when the name was resolved or replaced by its type's
// fallback name, 0 when the final type has none. N is the buffer at sp + 32, the path L at sp.
std::uint64_t guest_137CA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = MemberPath;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kMemberPath:
      break;
    case F::kCopyNameSite + 8:
      goto after_copy_name;
    case F::kTypeSite + 8:
      goto after_type;
    case F::kReplaceSite + 8:
      goto after_replace;
    case F::kCopyClassSite + 8:
      goto after_copy_class;
    case F::kAppendNameSite + 8:
      goto after_append_name;
    case F::kLookupSite + 8:
      goto after_lookup;
    case F::kCopyFallbackSite + 8:
      goto after_copy_fallback;
    default:
      raise_unknown_resume_point(Routine::kMemberPath, ctx.pc);
  }
  require_fits(bounded_length(g, ctx.w(kA0), kNameBufferSize), kNameBufferSize, kMemberNameMessage);
  kNameFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.sp() + kNameBufferSize);
  ctx.r(kA1) = ctx.r(kS0);
  if (!g.call(Callee::kStrcpy, F::kCopyNameSite)) return 0;
after_copy_name:
  for (;;) {
    ctx.set_w(kA0, g.sp() + kNameBufferSize);
    if (!g.call(Routine::kMediaType, F::kTypeSite)) return 0;
  after_type:
    ctx.set_w(kS1, SourceMediaTypeRow::at(ctx.w(kV0)));
    ctx.set_w(kA1, g.load32(ctx.w(kS1) + SourceMediaTypeRow::kReplacement));
    if (ctx.w(kA1) == 0 || g.load8(ctx.w(kA1)) == 0) break;
    {
      const std::uint32_t dot = last_dot(g, g.sp() + kNameBufferSize);
      const std::uint32_t kept = dot == 0 ? 0 : dot + 1 - (g.sp() + kNameBufferSize);
      require_fits(kept + bounded_length(g, ctx.w(kA1), kNameBufferSize), kNameBufferSize,
                   kMemberNameMessage);
    }
    ctx.set_w(kA0, g.sp() + kNameBufferSize);
    if (!g.call(Routine::kReplaceExtension, F::kReplaceSite)) return 0;
  after_replace:
    g.loop(F::kLoopHead);
  }
  if (g.load32(ctx.w(kS1) + SourceMediaTypeRow::kFallback) == 0) return close_name_frame(g, 0);
  ctx.set_w(kA1, g.load32(ctx.w(kS1) + SourceMediaTypeRow::kPrefix));
  require_fits(bounded_length(g, ctx.w(kA1), kNameBufferSize) +
                   bounded_length(g, g.sp() + kNameBufferSize, kNameBufferSize),
               kNameBufferSize, kMemberPathMessage);
  ctx.set_w(kA0, g.sp());
  if (!g.call(Callee::kStrcpy, F::kCopyClassSite)) return 0;
after_copy_class:
  ctx.set_w(kA0, g.sp());
  ctx.set_w(kA1, g.sp() + kNameBufferSize);
  if (!g.call(Callee::kStrcat, F::kAppendNameSite)) return 0;
after_append_name:
  ctx.set_w(kA0, g.sp());
  if (!g.call(Callee::kMemberLookup, F::kLookupSite)) return 0;
after_lookup:
  if (static_cast<std::int32_t>(ctx.w(kV0)) <= 0) {
    ctx.r(kA0) = ctx.r(kS0);
    ctx.set_w(kA1, g.load32(ctx.w(kS1) + SourceMediaTypeRow::kFallback));
    if (!g.call(Callee::kStrcpy, F::kCopyFallbackSite)) return 0;
  }
after_copy_fallback:
  return close_name_frame(g, 1);
}

// ---- number parser -----------------------------------------------------------------------------

struct ParseNumber {
  static constexpr std::uint32_t kFrameSize = 16;
  static constexpr std::uint32_t kHexadecimalJump = 0x136AA0;
  static constexpr std::uint32_t kDigitLoopHead = 0x136AC0;
};

bool is_digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// a0 text: v0 = the unsigned decimal value of its leading digits, wrapping at 32 bits; "0x" or
// "$" followed by a further character goes on to the hexadecimal parser.
std::uint64_t guest_136A50(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ParseNumber;
  GuestCode g(token, ctx, memory);
  g.reserve_frame(F::kFrameSize);
  const std::uint32_t text = ctx.w(kA0);
  std::uint32_t prefix = 0;
  if (g.load8(text) == '0' && g.load8(text + 1) == 'x' && g.load8(text + 2) != 0) {
    prefix = 2;
  } else if (g.load8(text) == '$' && g.load8(text + 1) != 0) {
    prefix = 1;
  }
  if (prefix != 0) {
    ctx.set_w(kA0, text + prefix);
    g.release_frame(F::kFrameSize);
    return g.tail_jump(Callee::kParseHexadecimal, F::kHexadecimalJump);
  }
  std::uint32_t value = 0;
  for (std::uint32_t at = text; is_digit(g.load8(at)); ++at) {
    value = value * 10 + (g.load8(at) - '0');
    g.loop(F::kDigitLoopHead);
  }
  ctx.set_w(kV0, value);
  g.release_frame(F::kFrameSize);
  return g.ret();
}

// ---- token and line readers --------------------------------------------------------------------

bool is_blank(std::uint8_t byte) {
  return byte == 0 || byte == kLineFeed || byte == kCarriageReturn || byte == '\t' || byte == ' ';
}

struct NextToken {
  static constexpr std::uint32_t kSkipLoopHead = 0x136848;
  static constexpr std::uint32_t kCopyLoopHead = 0x136890;
  static constexpr std::uint32_t kLongestToken = TextReader::kBufferSize - 1;
};

std::uint64_t guest_136808(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(TextReader::kCursor, ctx.w(kA0));
  return g.ret();
}

// Refuses, before anything is stored, a next token longer than its buffer holds.
void require_token_fits(GuestCode& g, std::uint32_t cursor) {
  if (g.load8(cursor) == 0) return;
  while (is_blank(g.load8(cursor))) ++cursor;
  std::uint32_t length = 0;
  while (!is_blank(g.load8(cursor + length))) {
    if (++length > NextToken::kLongestToken) {
      throw std::runtime_error("136810 token exceeds its buffer");
    }
  }
}

// v0 = the token buffer holding the next token of the text, or 0 at its end.
std::uint64_t guest_136810(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = NextToken;
  GuestCode g(token, ctx, memory);
  require_token_fits(g, g.load32(TextReader::kCursor));
  const std::uint32_t index = g.load32(TextReader::kBufferIndex);
  g.store32(TextReader::kBufferIndex, (index + 1) % TextReader::kBufferCount);
  const std::uint32_t buffer = TextReader::kBuffers + TextReader::kBufferSize * index;
  std::uint32_t cursor = g.load32(TextReader::kCursor);
  if (g.load8(cursor) == 0) {
    ctx.set_w(kV0, 0);
    return g.ret();
  }
  while (is_blank(g.load8(cursor))) {
    g.store32(TextReader::kCursor, ++cursor);
    g.loop(F::kSkipLoopHead);
  }
  std::uint32_t length = 0;
  for (std::uint8_t byte = g.load8(cursor); !is_blank(byte); byte = g.load8(cursor)) {
    g.store8(buffer + length++, byte);
    g.store32(TextReader::kCursor, ++cursor);
    g.loop(F::kCopyLoopHead);
  }
  g.store8(buffer + length, 0);
  ctx.set_w(kV0, length != 0 ? buffer : 0);
  return g.ret();
}

struct ReadLine {
  static constexpr std::uint32_t kLoopHead = 0x136F20;
};

// a0 source position, a1 source end, a2 word receiving the new position, a3 destination, t0
// destination end, t1 counter word: one line copied without its carriage returns; v0 = 1 when
// nothing was read.
std::uint64_t guest_136F10(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t start = ctx.w(kA0);
  const std::uint32_t source_end = ctx.w(kA1);
  const std::uint32_t counter = ctx.w(kT1);
  const std::uint32_t usable_end = ctx.w(kT0) - 1;
  std::uint32_t source = start;
  std::uint32_t destination = ctx.w(kA3);
  g.store32(counter, 0);
  for (std::uint8_t byte = g.load8(source);
       byte != 0 && source < source_end && destination < usable_end && byte != kLineFeed;
       byte = g.load8(source)) {
    if (byte != kCarriageReturn) g.store8(destination++, byte);
    ++source;
    g.store32(counter, g.load32(counter) + 1);
    g.loop(ReadLine::kLoopHead);
  }
  if (source < source_end && g.load8(source) == kLineFeed) ++source;
  g.store32(ctx.w(kA2), source);
  g.store8(destination, 0);
  ctx.set_w(kV0, source == start ? 1 : 0);
  return g.ret();
}

}  // namespace

void register_media_names(TranslatedFunctionTable& table) {
  table.add(Routine::kExtensionOrEmpty, guest_136630);
  table.add(Routine::kExtensionOrNone, guest_1366A8);
  table.add(Routine::kCutExtension, guest_136718);
  table.add(Routine::kReplaceExtension, guest_136778);
  table.add(Routine::kTokenStart, guest_136808);
  table.add(Routine::kNextToken, guest_136810);
  table.add(Routine::kParseNumber, guest_136A50);
  table.add(Routine::kReadLine, guest_136F10);
  table.add(Routine::kMediaType, guest_137A00);
  table.add(Routine::kMediaClass, guest_137AA8);
  table.add(Routine::kMediaDescriptor, guest_137B98);
  table.add(Routine::kMemberPath, guest_137CA8);
}

}  // namespace hq7
