// The font object's module (0x16A400 to 0x16AFA8): the plain margin and limit fields, the margins
// that keep the first pen inside them, the home position, the reads and settings of the pens'
// kind, size, spacing, ruby offset and colours, the saved pen style and margins, the emptying of
// both glyph lists, the placement of the ruby pen over its base character, the step that keeps
// the ruby pen with the first pen, and the two line-breaking classes. The cursor moves 0x16A8C8
// and 0x16A950 and the new line 0x16A998 of the same range are served natively.
//
// Every pen access goes through the pen's own methods: its getters as register calls through its
// class record, its setters by address. Host locals never live across a call; what a routine
// keeps for later it keeps in the guest's saved registers.

#include <algorithm>
#include <array>
#include <cstdint>

#include "guest/font_records.h"
#include "guest/translation_kit.h"
#include "translated/text/text_module.h"

namespace hq7 {

namespace {

// The module's own methods that its routines call or jump to.
struct Method {
  static constexpr std::uint32_t kSetLeftMarginWord = 0x16A400;
  static constexpr std::uint32_t kSetTopMarginWord = 0x16A410;
  static constexpr std::uint32_t kLeftMargin = 0x16A420;
  static constexpr std::uint32_t kRightLimit = 0x16A428;
  static constexpr std::uint32_t kTopMargin = 0x16A430;
  static constexpr std::uint32_t kSetRightMargin = 0x16A490;
  static constexpr std::uint32_t kSetLeftMargin = 0x16A4A0;
  static constexpr std::uint32_t kSetTopMargin = 0x16A570;
  static constexpr std::uint32_t kSetBottomMargin = 0x16A640;
  static constexpr std::uint32_t kSetLetterSpacing = 0x16A650;
  static constexpr std::uint32_t kLetterSpacing = 0x16A668;
  static constexpr std::uint32_t kSetLineSpacing = 0x16A680;
  static constexpr std::uint32_t kLineSpacing = 0x16A698;
  static constexpr std::uint32_t kSelectFont = 0x16A6B0;
  static constexpr std::uint32_t kKind = 0x16A6F0;
  static constexpr std::uint32_t kSize = 0x16A718;
  static constexpr std::uint32_t kSetKind = 0x16A740;
  static constexpr std::uint32_t kSetSize = 0x16A758;
  static constexpr std::uint32_t kSaveStyle = 0x16A788;
  static constexpr std::uint32_t kRestoreStyle = 0x16A7E8;
  static constexpr std::uint32_t kEmptyGlyphLists = 0x16A830;
  static constexpr std::uint32_t kHome = 0x16A860;
  static constexpr std::uint32_t kSetLeftMarginFramed = 0x16A9D8;
  static constexpr std::uint32_t kSetColours = 0x16A9F0;
  static constexpr std::uint32_t kDefaultColours = 0x16AA98;
  static constexpr std::uint32_t kX = 0x16AB38;
  static constexpr std::uint32_t kY = 0x16AB60;
  static constexpr std::uint32_t kSaveMargins = 0x16AC38;
  static constexpr std::uint32_t kRestoreMargins = 0x16AC78;
  static constexpr std::uint32_t kKeepRubyPen = 0x16ACC0;
  static constexpr std::uint32_t kPlaceRubyPen = 0x16ADC8;
  static constexpr std::uint32_t kSetRubyOffset = 0x16AF30;
  static constexpr std::uint32_t kMayNotEndLine = 0x16AF68;
  static constexpr std::uint32_t kMayNotBeginLine = 0x16AFA8;
};

// Routines of other modules that the methods reach.
struct Callee {
  // Served natively wherever guest code calls them.
  static constexpr std::uint32_t kPenSetX = 0x1682D8;
  static constexpr std::uint32_t kPenSetY = 0x1682E0;
  // The pens' own routines.
  static constexpr std::uint32_t kPenSetSize = 0x168340;
  static constexpr std::uint32_t kPenSetLineSpacing = 0x168380;
  static constexpr std::uint32_t kPenLineSpacing = 0x168388;
  static constexpr std::uint32_t kPenSetLetterSpacing = 0x168390;
  static constexpr std::uint32_t kPenLetterSpacing = 0x168398;
  static constexpr std::uint32_t kPenSetColour = 0x1683A0;
  static constexpr std::uint32_t kPenSetSecondColour = 0x1683C8;
  static constexpr std::uint32_t kPenSetKind = 0x1684F0;
  static constexpr std::uint32_t kPenSetRubyOffset = 0x1686D0;
  static constexpr std::uint32_t kEmptyGlyphList = 0x168968;
  // The font object's word +36 (the ruby bound), read through its getter.
  static constexpr std::uint32_t kRubyBound = 0x169E60;
  // Puts the second pen at the first.
  static constexpr std::uint32_t kPlaceSecondPen = 0x169E68;
  static constexpr std::uint32_t kGlyphEntry = 0x16BE70;
  static constexpr std::uint32_t kPushWord = 0x16BBE0;
  static constexpr std::uint32_t kPopWord = 0x16BC58;
};

// The text area the right and bottom margins are measured from.
constexpr std::uint32_t kTextAreaWidth = 640;
constexpr std::uint32_t kTextAreaHeight = 448;
// The full-width space: as wide as the pen's size, with no glyph of its own.
constexpr std::uint32_t kFullWidthSpace = 0x8140;
// The glyph group of ruby characters is looked up with this kind, whatever the second pen holds.
constexpr std::uint32_t kRubyKind = 1;
// The default colours of both pens.
constexpr std::uint32_t kDefaultColourByte = 128;

// Loads a0 = the pen at `pen_word` of `font`, v0 = its class record and t9 = the method in byte
// `slot` of it, as the guest does before a register call of a pen method.
void load_pen_method(GuestCode& g, std::uint32_t font, std::uint32_t pen_word, std::uint32_t slot) {
  GuestContext& ctx = g.context();
  ctx.set_w(kA0, g.load32(font + pen_word));
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + FontPen::kClass));
  ctx.set_w(kT9, g.load32(ctx.w(kV0) + slot));
}

// The signed comparison of two whole registers (slt).
bool less(const GuestContext& ctx, int a, int b) {
  return static_cast<std::int64_t>(ctx.r(a)) < static_cast<std::int64_t>(ctx.r(b));
}

// --- plain fields --------------------------------------------------------------------------------

// a0 + field = a1.
template <std::uint32_t kField>
std::uint64_t store_field(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + kField, ctx.w(kA1));
  return g.ret();
}

// v0 = a0 + field.
template <std::uint32_t kField>
std::uint64_t load_field(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + kField));
  return g.ret();
}

// a0 + field = v0 = extent - a1: a limit from a margin.
template <std::uint32_t kField, std::uint32_t kExtent>
std::uint64_t store_limit(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, kExtent - ctx.w(kA1));
  g.store32(ctx.w(kA0) + kField, ctx.w(kV0));
  return g.ret();
}

// The left margin's store again, from a routine with a frame of its own.
std::uint64_t guest_16A9D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kFrame = 16;
  GuestCode g(token, ctx, memory);
  g.reserve_frame(kFrame);
  g.store32(ctx.w(kA0) + FontObject::kLeftMargin, ctx.w(kA1));
  g.release_frame(kFrame);
  return g.ret();
}

// --- pen reads -----------------------------------------------------------------------------------

struct PenRead {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kSlotSite = 0x14;  // jalr t9
};

// v0 = the method in byte `slot` of the first pen's class record, called with the pen (a1 to a3
// passed on). Resumable at its entry and its return address.
template <std::uint32_t kEntry, std::uint32_t kSlot>
std::uint64_t read_first_pen(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kSite = kEntry + PenRead::kSlotSite;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry:
      break;
    case kSite + 8:
      goto after_slot;
    default:
      raise_unknown_resume_point(kEntry, ctx.pc);
  }
  PenRead::kFrame.open(g);
  load_pen_method(g, ctx.w(kA0), FontObject::kFirstPen, kSlot);
  if (!g.call_indirect(ctx.w(kT9), kSite)) return 0;
after_slot:
  PenRead::kFrame.close(g);
  return g.ret();
}

// --- pen settings --------------------------------------------------------------------------------

// a0 = the pen at `pen_word` of the font object, then on to the pen's routine with a1 unchanged.
template <std::uint32_t kEntry, std::uint32_t kPenWord, std::uint32_t kTarget>
std::uint64_t forward_to_pen(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kJumpSite = kEntry + 4;
  GuestCode g(token, ctx, memory);
  ctx.set_w(kA0, g.load32(ctx.w(kA0) + kPenWord));
  return g.tail_jump(kTarget, kJumpSite);
}

// The second pen's ruby offset = the low byte of a1, sign-extended.
std::uint64_t guest_16AF30(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kJumpSite = Method::kSetRubyOffset + 12;
  GuestCode g(token, ctx, memory);
  ctx.set_w(kA0, g.load32(ctx.w(kA0) + FontObject::kSecondPen));
  ctx.set_w(kA1, static_cast<std::uint32_t>(static_cast<std::int8_t>(ctx.w(kA1) & 0xFF)));
  return g.tail_jump(Callee::kPenSetRubyOffset, kJumpSite);
}

struct SelectFont {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kKindSite = 0x16A6C8;      // jal 0x1684F0
  static constexpr std::uint32_t kSizeJumpSite = 0x16A6E4;  // j 0x168340
};

// a1 kind, a2 size: the first pen's kind (unless 255), then its size (0 the font's default, 255
// left as it is), each by the pen's own setter.
std::uint64_t guest_16A6B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = SelectFont;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Method::kSelectFont:
      break;
    case S::kKindSite + 8:
      goto after_kind;
    default:
      raise_unknown_resume_point(Method::kSelectFont, ctx.pc);
  }
  S::kFrame.open(g);
  ctx.set_w(kS0, g.load32(ctx.w(kA0) + FontObject::kFirstPen));
  ctx.r(kS1) = ctx.r(kA2);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kPenSetKind, S::kKindSite)) return 0;
after_kind:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  S::kFrame.close(g);
  return g.tail_jump(Callee::kPenSetSize, S::kSizeJumpSite);
}

struct Colours {
  static constexpr GuestFrame kFrame{
      64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kS6, 48}, {kRa, 56}}};
  static constexpr std::uint32_t kFirstColourSite = 0x16AA34;             // jal 0x1683A0
  static constexpr std::uint32_t kFirstSecondColourSite = 0x16AA48;       // jal 0x1683C8
  static constexpr std::uint32_t kSecondColourSite = 0x16AA5C;            // jal 0x1683A0
  static constexpr std::uint32_t kSecondSecondColourJumpSite = 0x16AA90;  // j 0x1683C8
};

// a1 to a3 the colour, t0 to t2 the second colour of both pens: the first pen's colour and
// second colour, then the second pen's.
std::uint64_t guest_16A9F0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using C = Colours;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Method::kSetColours:
      break;
    case C::kFirstColourSite + 8:
      goto after_first_colour;
    case C::kFirstSecondColourSite + 8:
      goto after_first_second_colour;
    case C::kSecondColourSite + 8:
      goto after_second_colour;
    default:
      raise_unknown_resume_point(Method::kSetColours, ctx.pc);
  }
  C::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kS3) = ctx.r(kA3);
  ctx.r(kS4) = ctx.r(kT0);
  ctx.r(kS5) = ctx.r(kT1);
  ctx.r(kS6) = ctx.r(kT2);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kFirstPen));
  if (!g.call(Callee::kPenSetColour, C::kFirstColourSite)) return 0;
after_first_colour:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kFirstPen));
  ctx.r(kA1) = ctx.r(kS4);
  ctx.r(kA2) = ctx.r(kS5);
  ctx.r(kA3) = ctx.r(kS6);
  if (!g.call(Callee::kPenSetSecondColour, C::kFirstSecondColourSite)) return 0;
after_first_second_colour:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kSecondPen));
  ctx.r(kA1) = ctx.r(kS1);
  ctx.r(kA2) = ctx.r(kS2);
  ctx.r(kA3) = ctx.r(kS3);
  if (!g.call(Callee::kPenSetColour, C::kSecondColourSite)) return 0;
after_second_colour:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kSecondPen));
  ctx.r(kA1) = ctx.r(kS4);
  ctx.r(kA2) = ctx.r(kS5);
  ctx.r(kA3) = ctx.r(kS6);
  C::kFrame.close(g);
  return g.tail_jump(Callee::kPenSetSecondColour, C::kSecondSecondColourJumpSite);
}

// Both pens back to colour 128, 128, 128 and second colour 0, 0, 0.
std::uint64_t guest_16AA98(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kJumpSite = Method::kDefaultColours + 20;  // j 0x16A9F0
  GuestCode g(token, ctx, memory);
  ctx.set_w(kA1, kDefaultColourByte);
  ctx.set_w(kA2, kDefaultColourByte);
  ctx.set_w(kA3, kDefaultColourByte);
  ctx.r(kT0) = 0;
  ctx.r(kT1) = 0;
  ctx.r(kT2) = 0;
  return g.tail_jump(Method::kSetColours, kJumpSite);
}

// --- margins that keep the pen inside them, home -------------------------------------------------
struct MarginWithPen {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  // Offsets from the routine's entry.
  static constexpr std::uint32_t kOriginXSite = 0x2C;     // jalr t9 (x)
  static constexpr std::uint32_t kOriginYSite = 0x4C;     // jalr t9 (y)
  static constexpr std::uint32_t kCoordinateSite = 0x70;  // jalr t9 (the margin's coordinate)
  static constexpr std::uint32_t kSetterSite = 0x90;      // jal 0x1682D8 or 0x1682E0
  static constexpr std::uint32_t kReplaceSite = 0x98;     // jal 0x169E68
  static constexpr std::uint32_t kHomeJumpSite = 0xBC;    // j 0x16A860
};

struct LeftMargin {
  static constexpr std::uint32_t kEntry = Method::kSetLeftMargin;
  static constexpr std::uint32_t kField = FontObject::kLeftMargin;
  static constexpr std::uint32_t kCoordinateSlot = FontPen::kXSlot;
  static constexpr std::uint32_t kSetter = Callee::kPenSetX;
};

struct TopMargin {
  static constexpr std::uint32_t kEntry = Method::kSetTopMargin;
  static constexpr std::uint32_t kField = FontObject::kTopMargin;
  static constexpr std::uint32_t kCoordinateSlot = FontPen::kYSlot;
  static constexpr std::uint32_t kSetter = Callee::kPenSetY;
};

// a1 the new margin. A first pen that stood at the old top-left corner (x at the left margin and
// then y at the top margin) goes home to the new one; a pen coordinate below the new margin is
// pulled up to it, with the second pen placed after it.
template <typename Margin>
std::uint64_t set_margin_with_pen(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using M = MarginWithPen;
  constexpr std::uint32_t kEntry = Margin::kEntry;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry:
      break;
    case kEntry + M::kOriginXSite + 8:
      goto after_origin_x;
    case kEntry + M::kOriginYSite + 8:
      goto after_origin_y;
    case kEntry + M::kCoordinateSite + 8:
      goto after_coordinate;
    case kEntry + M::kSetterSite + 8:
      goto replace_second_pen;
    case kEntry + M::kReplaceSite + 8:
      goto home_test;
    default:
      raise_unknown_resume_point(kEntry, ctx.pc);
  }
  M::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  load_pen_method(g, ctx.w(kS0), FontObject::kFirstPen, FontPen::kXSlot);
  ctx.r(kS2) = 0;  // s2: the pen stood at the old corner
  if (!g.call_indirect(ctx.w(kT9), kEntry + M::kOriginXSite)) return 0;
after_origin_x:
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + FontObject::kLeftMargin));
  if (ctx.r(kV0) != ctx.r(kV1)) goto store_margin;
  load_pen_method(g, ctx.w(kS0), FontObject::kFirstPen, FontPen::kYSlot);
  if (!g.call_indirect(ctx.w(kT9), kEntry + M::kOriginYSite)) return 0;
after_origin_y:
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + FontObject::kTopMargin));
  ctx.r(kS2) = ctx.r(kV0) == ctx.r(kV1) ? 1 : 0;
store_margin:
  g.store32(ctx.w(kS0) + Margin::kField, ctx.w(kS1));
  load_pen_method(g, ctx.w(kS0), FontObject::kFirstPen, Margin::kCoordinateSlot);
  if (!g.call_indirect(ctx.w(kT9), kEntry + M::kCoordinateSite)) return 0;
after_coordinate:
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + Margin::kField));
  if (!less(ctx, kV0, kV1)) goto home_test;
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kFirstPen));
  ctx.r(kA1) = ctx.r(kV1);
  if (!g.call(Margin::kSetter, kEntry + M::kSetterSite)) return 0;
replace_second_pen:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kPlaceSecondPen, kEntry + M::kReplaceSite)) return 0;
home_test:
  ctx.r(kA0) = ctx.r(kS0);
  if (ctx.r(kS2) == 0) {
    M::kFrame.close(g);
    return g.ret();
  }
  M::kFrame.close(g);
  return g.tail_jump(Method::kHome, kEntry + M::kHomeJumpSite);
}

struct Home {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kLeftSite = 0x16A870;     // jal 0x16A420
  static constexpr std::uint32_t kTopSite = 0x16A87C;      // jal 0x16A430
  static constexpr std::uint32_t kSetXSite = 0x16A88C;     // jal 0x1682D8
  static constexpr std::uint32_t kSetYSite = 0x16A898;     // jal 0x1682E0
  static constexpr std::uint32_t kReplaceSite = 0x16A8A0;  // jal 0x169E68
};

// The first pen to the left and top margins, the second pen placed after it, the line counter 0.
std::uint64_t guest_16A860(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using H = Home;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Method::kHome:
      break;
    case H::kLeftSite + 8:
      goto after_left;
    case H::kTopSite + 8:
      goto after_top;
    case H::kSetXSite + 8:
      goto after_set_x;
    case H::kSetYSite + 8:
      goto after_set_y;
    case H::kReplaceSite + 8:
      goto after_replace;
    default:
      raise_unknown_resume_point(Method::kHome, ctx.pc);
  }
  H::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Method::kLeftMargin, H::kLeftSite)) return 0;
after_left:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kS1) = ctx.r(kV0);  // s1: the left margin
  if (!g.call(Method::kTopMargin, H::kTopSite)) return 0;
after_top:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kFirstPen));
  ctx.r(kA1) = ctx.r(kS1);
  ctx.r(kS1) = ctx.r(kV0);  // s1: the top margin
  if (!g.call(Callee::kPenSetX, H::kSetXSite)) return 0;
after_set_x:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kFirstPen));
  ctx.r(kA1) = ctx.r(kS1);
  if (!g.call(Callee::kPenSetY, H::kSetYSite)) return 0;
after_set_y:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kPlaceSecondPen, H::kReplaceSite)) return 0;
after_replace:
  g.store32(ctx.w(kS0) + FontObject::kLineCounter, 0);
  H::kFrame.close(g);
  return g.ret();
}

// --- saved style and margins ---------------------------------------------------------------------
struct SaveStyle {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kKindSite = 0x16A7A4;          // jalr t9 (kind)
  static constexpr std::uint32_t kPushKindSite = 0x16A7B0;      // jal 0x16BBE0
  static constexpr std::uint32_t kSizeSite = 0x16A7C4;          // jalr t9 (size)
  static constexpr std::uint32_t kPushSizeJumpSite = 0x16A7DC;  // j 0x16BBE0
};

// Pushes the first pen's kind and then its size on the pen style stack.
std::uint64_t guest_16A788(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = SaveStyle;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Method::kSaveStyle:
      break;
    case S::kKindSite + 8:
      goto after_kind;
    case S::kPushKindSite + 8:
      goto after_push_kind;
    case S::kSizeSite + 8:
      goto after_size;
    default:
      raise_unknown_resume_point(Method::kSaveStyle, ctx.pc);
  }
  S::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  load_pen_method(g, ctx.w(kS0), FontObject::kFirstPen, FontPen::kKindSlot);
  if (!g.call_indirect(ctx.w(kT9), S::kKindSite)) return 0;
after_kind:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kPenStateStack));
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kPushWord, S::kPushKindSite)) return 0;
after_push_kind:
  load_pen_method(g, ctx.w(kS0), FontObject::kFirstPen, FontPen::kSizeSlot);
  if (!g.call_indirect(ctx.w(kT9), S::kSizeSite)) return 0;
after_size:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kPenStateStack));
  ctx.r(kA1) = ctx.r(kV0);
  S::kFrame.close(g);
  return g.tail_jump(Callee::kPushWord, S::kPushSizeJumpSite);
}

struct RestoreStyle {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kPopSizeSite = 0x16A7F8;      // jal 0x16BC58
  static constexpr std::uint32_t kSetSizeSite = 0x16A804;      // jal 0x168340
  static constexpr std::uint32_t kPopKindSite = 0x16A80C;      // jal 0x16BC58
  static constexpr std::uint32_t kSetKindJumpSite = 0x16A824;  // j 0x1684F0
};

// Pops the size and sets it by the pen's size setter, then pops the kind and sets it by the kind
// setter: a saved 0 or 255 keeps the setters' meaning.
std::uint64_t guest_16A7E8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = RestoreStyle;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Method::kRestoreStyle:
      break;
    case R::kPopSizeSite + 8:
      goto after_pop_size;
    case R::kSetSizeSite + 8:
      goto after_set_size;
    case R::kPopKindSite + 8:
      goto after_pop_kind;
    default:
      raise_unknown_resume_point(Method::kRestoreStyle, ctx.pc);
  }
  R::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kPenStateStack));
  if (!g.call(Callee::kPopWord, R::kPopSizeSite)) return 0;
after_pop_size:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kFirstPen));
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kPenSetSize, R::kSetSizeSite)) return 0;
after_set_size:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kPenStateStack));
  if (!g.call(Callee::kPopWord, R::kPopKindSite)) return 0;
after_pop_kind:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kFirstPen));
  ctx.r(kA1) = ctx.r(kV0);
  R::kFrame.close(g);
  return g.tail_jump(Callee::kPenSetKind, R::kSetKindJumpSite);
}

struct SaveMargins {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kLeftSite = 0x16AC44;         // jal 0x16A420
  static constexpr std::uint32_t kPushLeftSite = 0x16AC50;     // jal 0x16BBE0
  static constexpr std::uint32_t kTopSite = 0x16AC58;          // jal 0x16A430
  static constexpr std::uint32_t kPushTopJumpSite = 0x16AC70;  // j 0x16BBE0
};

// Pushes the left and then the top margin on the margin stack.
std::uint64_t guest_16AC38(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = SaveMargins;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Method::kSaveMargins:
      break;
    case S::kLeftSite + 8:
      goto after_left;
    case S::kPushLeftSite + 8:
      goto after_push_left;
    case S::kTopSite + 8:
      goto after_top;
    default:
      raise_unknown_resume_point(Method::kSaveMargins, ctx.pc);
  }
  S::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Method::kLeftMargin, S::kLeftSite)) return 0;
after_left:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kMarginStack));
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kPushWord, S::kPushLeftSite)) return 0;
after_push_left:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Method::kTopMargin, S::kTopSite)) return 0;
after_top:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kMarginStack));
  ctx.r(kA1) = ctx.r(kV0);
  S::kFrame.close(g);
  return g.tail_jump(Callee::kPushWord, S::kPushTopJumpSite);
}

struct RestoreMargins {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kPopTopSite = 0x16AC88;    // jal 0x16BC58
  static constexpr std::uint32_t kStoreTopSite = 0x16AC94;  // jal 0x16A410
  static constexpr std::uint32_t kPopLeftSite = 0x16AC9C;   // jal 0x16BC58
};

// Pops the top margin into its plain store, then the left margin, stored in place; the pen stays
// where it is.
std::uint64_t guest_16AC78(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = RestoreMargins;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Method::kRestoreMargins:
      break;
    case R::kPopTopSite + 8:
      goto after_pop_top;
    case R::kStoreTopSite + 8:
      goto after_store_top;
    case R::kPopLeftSite + 8:
      goto after_pop_left;
    default:
      raise_unknown_resume_point(Method::kRestoreMargins, ctx.pc);
  }
  R::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kMarginStack));
  if (!g.call(Callee::kPopWord, R::kPopTopSite)) return 0;
after_pop_top:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Method::kSetTopMarginWord, R::kStoreTopSite)) return 0;
after_store_top:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kMarginStack));
  if (!g.call(Callee::kPopWord, R::kPopLeftSite)) return 0;
after_pop_left:
  g.store32(ctx.w(kS0) + FontObject::kLeftMargin, ctx.w(kV0));
  R::kFrame.close(g);
  return g.ret();
}

// --- glyph lists ---------------------------------------------------------------------------------
struct EmptyLists {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kFirstListSite = 0x16A840;       // jal 0x168968
  static constexpr std::uint32_t kSecondListJumpSite = 0x16A854;  // j 0x168968
};

// Empties the first and then the second glyph list.
std::uint64_t guest_16A830(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using E = EmptyLists;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Method::kEmptyGlyphLists:
      break;
    case E::kFirstListSite + 8:
      goto after_first_list;
    default:
      raise_unknown_resume_point(Method::kEmptyGlyphLists, ctx.pc);
  }
  E::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kFirstList));
  if (!g.call(Callee::kEmptyGlyphList, E::kFirstListSite)) return 0;
after_first_list:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kSecondList));
  E::kFrame.close(g);
  return g.tail_jump(Callee::kEmptyGlyphList, E::kSecondListJumpSite);
}

// --- the ruby pen --------------------------------------------------------------------------------
struct KeepRubyPen {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kFirstYSite = 0x16ACE4;       // jalr t9 (first pen y)
  static constexpr std::uint32_t kSecondYSite = 0x16ACFC;      // jalr t9 (second pen y)
  static constexpr std::uint32_t kSecondSizeSite = 0x16AD14;   // jalr t9 (second pen size)
  static constexpr std::uint32_t kReplaceJumpSite = 0x16AD40;  // j 0x169E68
  static constexpr std::uint32_t kSecondXSite = 0x16AD54;      // jalr t9 (second pen x)
  static constexpr std::uint32_t kFirstXSite = 0x16AD6C;       // jalr t9 (first pen x)
  static constexpr std::uint32_t kFirstXAgainSite = 0x16AD8C;  // jalr t9 (first pen x)
  static constexpr std::uint32_t kSetXJumpSite = 0x16ADAC;     // j 0x1682D8
};

// Before every main glyph: a second pen whose bottom (y + size) lies above the first pen's y is
// placed after the first pen again; otherwise a second pen left of the first pen is moved to its
// x. a1 (the character) is not used.
std::uint64_t guest_16ACC0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using K = KeepRubyPen;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Method::kKeepRubyPen:
      break;
    case K::kFirstYSite + 8:
      goto after_first_y;
    case K::kSecondYSite + 8:
      goto after_second_y;
    case K::kSecondSizeSite + 8:
      goto after_second_size;
    case K::kSecondXSite + 8:
      goto after_second_x;
    case K::kFirstXSite + 8:
      goto after_first_x;
    case K::kFirstXAgainSite + 8:
      goto after_first_x_again;
    default:
      raise_unknown_resume_point(Method::kKeepRubyPen, ctx.pc);
  }
  K::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  load_pen_method(g, ctx.w(kS0), FontObject::kFirstPen, FontPen::kYSlot);
  if (!g.call_indirect(ctx.w(kT9), K::kFirstYSite)) return 0;
after_first_y:
  ctx.r(kS1) = ctx.r(kV0);  // s1: the first pen's y
  load_pen_method(g, ctx.w(kS0), FontObject::kSecondPen, FontPen::kYSlot);
  if (!g.call_indirect(ctx.w(kT9), K::kSecondYSite)) return 0;
after_second_y:
  ctx.r(kS2) = ctx.r(kV0);  // s2: the second pen's y
  load_pen_method(g, ctx.w(kS0), FontObject::kSecondPen, FontPen::kSizeSlot);
  if (!g.call_indirect(ctx.w(kT9), K::kSecondSizeSite)) return 0;
after_second_size:
  ctx.set_w(kV0, ctx.w(kS2) + ctx.w(kV0));
  if (less(ctx, kV0, kS1)) {
    ctx.r(kA0) = ctx.r(kS0);
    K::kFrame.close(g);
    return g.tail_jump(Callee::kPlaceSecondPen, K::kReplaceJumpSite);
  }
  load_pen_method(g, ctx.w(kS0), FontObject::kSecondPen, FontPen::kXSlot);
  if (!g.call_indirect(ctx.w(kT9), K::kSecondXSite)) return 0;
after_second_x:
  ctx.r(kS1) = ctx.r(kV0);  // s1: the second pen's x
  load_pen_method(g, ctx.w(kS0), FontObject::kFirstPen, FontPen::kXSlot);
  if (!g.call_indirect(ctx.w(kT9), K::kFirstXSite)) return 0;
after_first_x:
  if (!less(ctx, kS1, kV0)) {
    K::kFrame.close(g);
    return g.ret();
  }
  load_pen_method(g, ctx.w(kS0), FontObject::kFirstPen, FontPen::kXSlot);
  if (!g.call_indirect(ctx.w(kT9), K::kFirstXAgainSite)) return 0;
after_first_x_again:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kSecondPen));
  ctx.r(kA1) = ctx.r(kV0);
  K::kFrame.close(g);
  return g.tail_jump(Callee::kPenSetX, K::kSetXJumpSite);
}

struct PlaceRubyPen {
  static constexpr GuestFrame kFrame{
      64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kRa, 48}}};
  static constexpr std::uint32_t kSpaceSizeSite = 0x16AE10;  // jalr t9 (first pen size)
  static constexpr std::uint32_t kBaseKindSite = 0x16AE2C;   // jalr t9 (first pen kind)
  static constexpr std::uint32_t kBaseSizeSite = 0x16AE44;   // jalr t9 (first pen size)
  static constexpr std::uint32_t kBaseEntrySite = 0x16AE58;  // jal 0x16BE70
  static constexpr std::uint32_t kLoopHead = 0x16AE70;
  static constexpr std::uint32_t kRubySizeSite = 0x16AE7C;   // jalr t9 (second pen size)
  static constexpr std::uint32_t kRubyEntrySite = 0x16AE90;  // jal 0x16BE70
  static constexpr std::uint32_t kBoundSite = 0x16AEC8;      // jal 0x169E60
  static constexpr std::uint32_t kSetXJumpSite = 0x16AEFC;   // j 0x1682D8
};

// Half of a register's word, truncated toward zero.
std::uint32_t half(const GuestContext& ctx, int reg) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(ctx.w(reg)) / 2);
}

// a1 n ruby characters at t0 (uint16 codes), a2 the x of the base character a3: the second pen's
// x centres the run over the base glyph (x + W/2 - R/2), but never left of the ruby bound +36.
std::uint64_t guest_16ADC8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = PlaceRubyPen;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Method::kPlaceRubyPen:
      break;
    case P::kSpaceSizeSite + 8:
      goto after_space_size;
    case P::kBaseKindSite + 8:
      goto after_base_kind;
    case P::kBaseSizeSite + 8:
      goto after_base_size;
    case P::kBaseEntrySite + 8:
      goto after_base_entry;
    case P::kLoopHead:
      goto ruby_character;
    case P::kRubySizeSite + 8:
      goto after_ruby_size;
    case P::kRubyEntrySite + 8:
      goto after_ruby_entry;
    case P::kBoundSite + 8:
      goto after_bound;
    default:
      raise_unknown_resume_point(Method::kPlaceRubyPen, ctx.pc);
  }
  P::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);  // the font object
  ctx.r(kS1) = ctx.r(kA1);  // ruby characters left
  ctx.r(kS2) = ctx.r(kA2);  // the base x, then the centred x
  ctx.r(kS3) = ctx.r(kT0);  // the next ruby code
  ctx.r(kS5) = ctx.r(kA3);  // the base code, then the ruby width
  if (ctx.r(kA3) != kFullWidthSpace) goto base_glyph;
  load_pen_method(g, ctx.w(kS0), FontObject::kFirstPen, FontPen::kSizeSlot);
  if (!g.call_indirect(ctx.w(kT9), P::kSpaceSizeSite)) return 0;
after_space_size:
  ctx.r(kS4) = ctx.r(kV0);  // s4: the base width
  goto ruby_width;

base_glyph:
  load_pen_method(g, ctx.w(kS0), FontObject::kFirstPen, FontPen::kKindSlot);
  if (!g.call_indirect(ctx.w(kT9), P::kBaseKindSite)) return 0;
after_base_kind:
  ctx.r(kS4) = ctx.r(kV0);  // s4: the first pen's kind for now
  load_pen_method(g, ctx.w(kS0), FontObject::kFirstPen, FontPen::kSizeSlot);
  if (!g.call_indirect(ctx.w(kT9), P::kBaseSizeSite)) return 0;
after_base_size:
  ctx.r(kA0) = ctx.r(kS5);
  ctx.r(kA1) = ctx.r(kS4);
  ctx.r(kA2) = ctx.r(kV0);
  if (!g.call(Callee::kGlyphEntry, P::kBaseEntrySite)) return 0;
after_base_entry:
  ctx.r(kS4) = g.load8(ctx.w(kV0) + FontGlyphEntry::kWidth);

ruby_width:
  ctx.r(kS5) = 0;
  if (static_cast<std::int64_t>(ctx.r(kS1)) <= 0) goto centre;
ruby_character:
  load_pen_method(g, ctx.w(kS0), FontObject::kSecondPen, FontPen::kSizeSlot);
  if (!g.call_indirect(ctx.w(kT9), P::kRubySizeSite)) return 0;
after_ruby_size:
  ctx.r(kA0) = g.load16(ctx.w(kS3));
  ctx.r(kA1) = kRubyKind;
  ctx.r(kA2) = ctx.r(kV0);
  ctx.set_w(kS3, ctx.w(kS3) + 2);
  if (!g.call(Callee::kGlyphEntry, P::kRubyEntrySite)) return 0;
after_ruby_entry:
  ctx.r(kV0) = g.load8(ctx.w(kV0) + FontGlyphEntry::kWidth);
  ctx.set_w(kS1, ctx.w(kS1) - 1);
  ctx.set_w(kS5, ctx.w(kS5) + ctx.w(kV0));
  if (static_cast<std::int64_t>(ctx.r(kS1)) > 0) {
    g.loop(P::kLoopHead);
    goto ruby_character;
  }

centre:
  ctx.set_w(kS2, ctx.w(kS2) + half(ctx, kS4) - half(ctx, kS5));
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kRubyBound, P::kBoundSite)) return 0;
after_bound:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kSecondPen));
  ctx.r(kA1) = less(ctx, kV0, kS2) ? ctx.r(kS2) : ctx.r(kV0);
  P::kFrame.close(g);
  return g.tail_jump(Callee::kPenSetX, P::kSetXJumpSite);
}

// --- line-breaking classes -----------------------------------------------------------------------

// The exits that both class tests share: v0 = 1 then the return, and the return with v0 as it is.
constexpr std::uint32_t kAnswerOne = 0x16AF9C;
constexpr std::uint32_t kAnswerAsIs = 0x16AFA0;

// Codes 0x8169 to 0x8183 jump through the game's table of exits.
constexpr std::uint32_t kNoEndTable = 0x22DD10;
constexpr std::uint32_t kNoEndFirstCode = 0x8169;
constexpr std::uint32_t kNoEndCodes = 27;
constexpr std::uint32_t kNoEndTableJumpSite = 0x16AF88;  // jr t0

// The characters that may not begin a line: closing punctuation, iteration marks, the prolonged
// sound mark and the small kana.
constexpr std::array<std::uint32_t, 41> kMayNotBeginLine = {
    0x8141, 0x8142, 0x8148, 0x8149, 0x8151, 0x8153, 0x8154, 0x8155, 0x8156, 0x8157, 0x8158,
    0x815B, 0x8166, 0x8168, 0x816A, 0x816C, 0x816E, 0x8172, 0x8176, 0x8178, 0x8184, 0x829F,
    0x82A1, 0x82A3, 0x82A5, 0x82A7, 0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x82EC, 0x8340, 0x8342,
    0x8344, 0x8346, 0x8348, 0x8362, 0x8383, 0x8385, 0x8387, 0x838E};
static_assert(std::is_sorted(kMayNotBeginLine.begin(), kMayNotBeginLine.end()));

// Entered at a shared exit: the rest of it.
std::uint64_t leave_at_exit(GuestCode& g, std::uint32_t exit) {
  if (exit == kAnswerOne) g.context().set_w(kV0, 1);
  return g.ret();
}

// v0 = 1 when a1 may not end a line: the code's word of the table names the exit to take.
std::uint64_t guest_16AF68(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Method::kMayNotEndLine:
      break;
    case kAnswerOne:
    case kAnswerAsIs:
      return leave_at_exit(g, ctx.pc);
    default:
      raise_unknown_resume_point(Method::kMayNotEndLine, ctx.pc);
  }
  ctx.set_w(kV1, ctx.w(kA1) - kNoEndFirstCode);
  ctx.r(kV0) = 0;
  if (ctx.r(kV1) >= kNoEndCodes) return g.ret();
  {
    const std::uint32_t exit = g.load32(kNoEndTable + 4 * ctx.w(kV1));
    if (exit != kAnswerOne && exit != kAnswerAsIs) {
      return g.tail_jump_indirect(exit, kNoEndTableJumpSite);
    }
    return leave_at_exit(g, exit);
  }
}

// v0 = 1 when a1 may not begin a line. Every path of the tree of tests branches back to one of
// the shared exits.
std::uint64_t guest_16AFA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Method::kMayNotBeginLine:
      break;
    case kAnswerOne:
    case kAnswerAsIs:
      return leave_at_exit(g, ctx.pc);
    default:
      raise_unknown_resume_point(Method::kMayNotBeginLine, ctx.pc);
  }
  ctx.r(kV0) = 0;
  const std::uint32_t exit =
      std::binary_search(kMayNotBeginLine.begin(), kMayNotBeginLine.end(), ctx.r(kA1))
          ? kAnswerOne
          : kAnswerAsIs;
  g.loop(exit);
  return leave_at_exit(g, exit);
}

}  // namespace

void register_font_object_module(TranslatedFunctionTable& table) {
  using M = Method;
  table.add(M::kSetLeftMarginWord, store_field<FontObject::kLeftMargin>);
  table.add(M::kSetTopMarginWord, store_field<FontObject::kTopMargin>);
  table.add(M::kLeftMargin, load_field<FontObject::kLeftMargin>);
  table.add(M::kRightLimit, load_field<FontObject::kRightLimit>);
  table.add(M::kTopMargin, load_field<FontObject::kTopMargin>);
  table.add(M::kSetRightMargin, store_limit<FontObject::kRightLimit, kTextAreaWidth>);
  table.add(M::kSetLeftMargin, set_margin_with_pen<LeftMargin>);
  table.add(M::kSetTopMargin, set_margin_with_pen<TopMargin>);
  table.add(M::kSetBottomMargin, store_limit<FontObject::kBottomLimit, kTextAreaHeight>);
  table.add(
      M::kSetLetterSpacing,
      forward_to_pen<M::kSetLetterSpacing, FontObject::kFirstPen, Callee::kPenSetLetterSpacing>);
  table.add(M::kLetterSpacing,
            forward_to_pen<M::kLetterSpacing, FontObject::kFirstPen, Callee::kPenLetterSpacing>);
  table.add(M::kSetLineSpacing,
            forward_to_pen<M::kSetLineSpacing, FontObject::kFirstPen, Callee::kPenSetLineSpacing>);
  table.add(M::kLineSpacing,
            forward_to_pen<M::kLineSpacing, FontObject::kFirstPen, Callee::kPenLineSpacing>);
  table.add(M::kSelectFont, guest_16A6B0);
  table.add(M::kKind, read_first_pen<M::kKind, FontPen::kKindSlot>);
  table.add(M::kSize, read_first_pen<M::kSize, FontPen::kSizeSlot>);
  table.add(M::kSetKind, forward_to_pen<M::kSetKind, FontObject::kFirstPen, Callee::kPenSetKind>);
  table.add(M::kSetSize, forward_to_pen<M::kSetSize, FontObject::kFirstPen, Callee::kPenSetSize>);
  table.add(M::kSaveStyle, guest_16A788);
  table.add(M::kRestoreStyle, guest_16A7E8);
  table.add(M::kEmptyGlyphLists, guest_16A830);
  table.add(M::kHome, guest_16A860);
  table.add(M::kSetLeftMarginFramed, guest_16A9D8);
  table.add(M::kSetColours, guest_16A9F0);
  table.add(M::kDefaultColours, guest_16AA98);
  table.add(M::kX, read_first_pen<M::kX, FontPen::kXSlot>);
  table.add(M::kY, read_first_pen<M::kY, FontPen::kYSlot>);
  table.add(M::kSaveMargins, guest_16AC38);
  table.add(M::kRestoreMargins, guest_16AC78);
  table.add(M::kKeepRubyPen, guest_16ACC0);
  table.add(M::kPlaceRubyPen, guest_16ADC8);
  table.add(M::kSetRubyOffset, guest_16AF30);
  table.add(M::kMayNotEndLine, guest_16AF68);
  table.add(M::kMayNotBeginLine, guest_16AFA8);
}

}  // namespace hq7
