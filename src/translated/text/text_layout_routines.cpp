// The text layout module (0x16B200 to 0x16C163): the line-break decision before a character, the
// two glyph insertions (main text and ruby) with the fixed-cell kind and its three symbols, the
// horizontal line, the forwarders that hand one glyph list of a font object to a glyph-list
// routine, a character's width, the fade test, the line counter, the two word-stack operations,
// and the installed font's glyph lookup, default size and bitmap decoder. The glyph fade 0x16B8A0
// of the same range is served natively.
//
// A pen's getters are register calls through its class record; everything a routine keeps across
// a call lives in its saved registers or its frame, so that each routine can be resumed at the
// return address of each of its calls and at its loop heads.

#include <cstdint>

#include "guest/font_records.h"
#include "guest/translation_kit.h"
#include "translated/text/text_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kLineBreak = 0x16B200;
  static constexpr std::uint32_t kInsertMain = 0x16B498;
  static constexpr std::uint32_t kInsertRuby = 0x16B608;
  static constexpr std::uint32_t kHorizontalLine = 0x16B670;
  static constexpr std::uint32_t kInsertSymbol = 0x16B6E8;
  static constexpr std::uint32_t kCharacterWidth = 0x16B910;
  static constexpr std::uint32_t kFading = 0x16BA10;
  static constexpr std::uint32_t kLineCounter = 0x16BAB0;
  static constexpr std::uint32_t kPushWord = 0x16BBE0;
  static constexpr std::uint32_t kPopWord = 0x16BC58;
  static constexpr std::uint32_t kGlyphEntry = 0x16BE70;
  static constexpr std::uint32_t kDefaultSize = 0x16BF88;
  static constexpr std::uint32_t kDrawGlyph = 0x16BFA8;
};

// Routines of the other font modules and of the game's C library.
struct Callee {
  static constexpr std::uint32_t kMemoryFill = 0x1FC6D8;
  static constexpr std::uint32_t kPenMoveX = 0x1682F8;
  static constexpr std::uint32_t kPenLetterSpacing = 0x168398;
  static constexpr std::uint32_t kListCount = 0x168990;
  static constexpr std::uint32_t kListRecolour = 0x1689A8;
  static constexpr std::uint32_t kListSetAlpha = 0x168AC8;
  static constexpr std::uint32_t kListSetAlphaStep = 0x168BC8;
  static constexpr std::uint32_t kListFading = 0x168C60;
  static constexpr std::uint32_t kAddCharacter = 0x169A48;
  static constexpr std::uint32_t kAddLine = 0x169AB0;
  static constexpr std::uint32_t kAddSymbol = 0x169AD8;
  static constexpr std::uint32_t kSetRubyBound = 0x169E58;
  static constexpr std::uint32_t kKeepRubyPen = 0x16ACC0;
  static constexpr std::uint32_t kMayNotEndLine = 0x16AF68;
  static constexpr std::uint32_t kMayNotBeginLine = 0x16AFA8;
  static constexpr std::uint32_t kNewLine = 0x16A998;
  // The game's diagnostics: a0 a message of its data, a1 a number.
  static constexpr std::uint32_t kReportLine = 0x16FA50;
  static constexpr std::uint32_t kReportValue = 0x16FAB0;
};

constexpr std::uint32_t kFullWidthSpace = 0x8140;

// The fixed-cell kind: each glyph is centred in a cell as wide as the pen's size, and at the
// default size three characters are drawn as symbols of the symbol sheet.
constexpr std::uint32_t kFixedCellKind = 9;
struct CellSymbol {
  std::uint32_t code;
  std::uint32_t symbol;
};
constexpr CellSymbol kCellSymbols[] = {{0x81A0, 7}, {0x81A2, 6}, {0x817E, 5}};
// The middle dot keeps gaps of 2 on both sides whatever its width.
constexpr std::uint32_t kMiddleDot = 0x8146;
constexpr std::uint32_t kMiddleDotGap = 2;
// The gap before a symbol, and the one added after its advance and the letter spacing.
constexpr std::uint32_t kSymbolGap = 1;
// The horizontal line is drawn this far below the pen's y.
constexpr std::uint32_t kLineDrop = 2;

std::int32_t as_signed(std::uint32_t word) { return static_cast<std::int32_t>(word); }

// Loads a0 = the pen at `pen_word` of `font`, v0 = its class record and t9 = the method in byte
// `slot`, and calls it through t9.
bool call_pen_method(GuestCode& g, std::uint32_t font, std::uint32_t pen_word, std::uint32_t slot,
                     std::uint32_t call_site) {
  GuestContext& ctx = g.context();
  ctx.set_w(kA0, g.load32(font + pen_word));
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + FontPen::kClass));
  ctx.set_w(kT9, g.load32(ctx.w(kV0) + slot));
  return g.call_indirect(ctx.w(kT9), call_site);
}

// Calls `routine` at `call_site` with a0 = the record at `field` of the font object in s0 (a1 and
// the rest as the caller set them).
bool call_on(GuestCode& g, std::uint32_t field, std::uint32_t routine, std::uint32_t call_site) {
  GuestContext& ctx = g.context();
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + field));
  return g.call(routine, call_site);
}

// ---- the line-break decision ---------------------------------------------------------------

struct LineBreak {
  static constexpr GuestFrame kFrame{112,
                                     {{kS0, 0},
                                      {kS1, 8},
                                      {kS2, 16},
                                      {kS3, 24},
                                      {kS4, 32},
                                      {kS5, 40},
                                      {kS6, 48},
                                      {kS7, 56},
                                      {kFp, 64},
                                      {kRa, 72}}};
  // The three widths W0 to W2, and the number of characters looked at.
  static constexpr std::uint32_t kWidths = 80;
  static constexpr std::uint32_t kCount = 92;
  static constexpr std::uint32_t kMaxCharacters = 3;

  static constexpr std::uint32_t kPenXSite = 0x16B250;
  static constexpr std::uint32_t kClearSite = 0x16B26C;
  static constexpr std::uint32_t kLoopHead = 0x16B28C;
  static constexpr std::uint32_t kSpaceSizeSite = 0x16B2C0;
  static constexpr std::uint32_t kEntrySite = 0x16B2EC;
  // The second character overflows: F(c1), F(c0), G(c0).
  static constexpr std::uint32_t kSecondBeginSite = 0x16B35C;
  static constexpr std::uint32_t kSecondFirstBeginSite = 0x16B37C;
  static constexpr std::uint32_t kSecondFirstEndSite = 0x16B39C;
  // The third character overflows: F(c2), F(c1), F(c0), F(c2) again, G(c0).
  static constexpr std::uint32_t kThirdBeginSite = 0x16B3D4;
  static constexpr std::uint32_t kThirdSecondBeginSite = 0x16B3F4;
  static constexpr std::uint32_t kThirdFirstBeginSite = 0x16B414;
  static constexpr std::uint32_t kThirdBeginAgainSite = 0x16B430;
  static constexpr std::uint32_t kThirdFirstEndSite = 0x16B44C;
  static constexpr std::uint32_t kNewLineSite = 0x16B468;
};

// Registers of the decision: s0 the font object, s1 the codes (uint16[3]), s2 the flags, s3 the
// extra widths, s4 the kinds, s5 the sizes (uint32[3] each), s6 the index of the character being
// measured, s7 the pen's x, fp the right limit.
std::uint32_t code_at(GuestCode& g, std::uint32_t i) {
  return g.load16(g.context().w(kS1) + 2 * i);
}
std::uint32_t flag_at(GuestCode& g, std::uint32_t i) {
  return g.load32(g.context().w(kS2) + 4 * i);
}
std::uint32_t width_at(GuestCode& g, std::uint32_t i) {
  return g.load32(g.sp() + LineBreak::kWidths + 4 * i);
}
// Whether the pen's x plus the first `count` widths passes the limit (signed, 32-bit sums).
bool overflows(GuestCode& g, std::uint32_t count) {
  std::uint32_t end = g.context().w(kS7);
  for (std::uint32_t i = 0; i < count; ++i) end += width_at(g, i);
  return as_signed(end) > as_signed(g.context().w(kFp));
}
// a0 = the font object, a1 = character i, then the class test.
bool call_class_test(GuestCode& g, std::uint32_t test, std::uint32_t i, std::uint32_t call_site) {
  GuestContext& ctx = g.context();
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, code_at(g, i));
  return g.call(test, call_site);
}

// a0 font object, a1 codes, a2 flags, a3 extra widths, t0 kinds, t1 sizes, t2 the number of
// characters supplied: starts a new line (0x16A998) before the current character when it, or the
// class rules for the next two, ask for one. Resumable at every instruction.
std::uint64_t guest_16B200(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = LineBreak;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kLineBreak:
      break;
    case F::kPenXSite + 8:
      goto after_pen_x;
    case F::kClearSite + 8:
      goto after_clear;
    case F::kLoopHead:
      goto loop_head;
    case F::kSpaceSizeSite + 8:
      goto after_space_size;
    case F::kEntrySite + 8:
      goto after_entry;
    case F::kSecondBeginSite + 8:
      goto after_second_begin;
    case F::kSecondFirstBeginSite + 8:
      goto after_second_first_begin;
    case F::kSecondFirstEndSite + 8:
      goto after_second_first_end;
    case F::kThirdBeginSite + 8:
      goto after_third_begin;
    case F::kThirdSecondBeginSite + 8:
      goto after_third_second_begin;
    case F::kThirdFirstBeginSite + 8:
      goto after_third_first_begin;
    case F::kThirdBeginAgainSite + 8:
      goto after_third_begin_again;
    case F::kThirdFirstEndSite + 8:
      goto after_third_first_end;
    case F::kNewLineSite + 8:
      goto done;
    default:
      raise_unknown_resume_point(Routine::kLineBreak, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kS3) = ctx.r(kA3);
  ctx.r(kS4) = ctx.r(kT0);
  ctx.r(kS5) = ctx.r(kT1);
  g.store32(g.sp() + F::kCount, ctx.w(kT2));
  if (!call_pen_method(g, ctx.w(kS0), FontObject::kFirstPen, FontPen::kXSlot, F::kPenXSite)) {
    return 0;
  }
after_pen_x:
  ctx.r(kS7) = ctx.r(kV0);
  ctx.set_w(kFp, g.load32(ctx.w(kS0) + FontObject::kRightLimit));
  ctx.set_w(kA0, g.sp() + F::kWidths);
  ctx.set_w(kA1, 0);
  ctx.set_w(kA2, 4 * F::kMaxCharacters);
  if (!g.call(Callee::kMemoryFill, F::kClearSite)) return 0;
after_clear:
  if (as_signed(g.load32(g.sp() + F::kCount)) > as_signed(F::kMaxCharacters)) {
    g.store32(g.sp() + F::kCount, F::kMaxCharacters);
  }
  ctx.r(kS6) = 0;
loop_head:
  if (as_signed(ctx.w(kS6)) >= as_signed(g.load32(g.sp() + F::kCount))) goto compare;
  if (code_at(g, ctx.w(kS6)) != kFullWidthSpace) goto look_up;
  if (!call_pen_method(g, ctx.w(kS0), FontObject::kFirstPen, FontPen::kSizeSlot,
                       F::kSpaceSizeSite)) {
    return 0;
  }
after_space_size:
  goto store_width;
look_up:
  ctx.set_w(kA0, code_at(g, ctx.w(kS6)));
  ctx.set_w(kA1, g.load32(ctx.w(kS4) + 4 * ctx.w(kS6)));
  ctx.set_w(kA2, g.load32(ctx.w(kS5) + 4 * ctx.w(kS6)));
  if (!g.call(Routine::kGlyphEntry, F::kEntrySite)) return 0;
after_entry:
  ctx.set_w(kV0, g.load8(ctx.w(kV0) + FontGlyphEntry::kWidth));
store_width:
  g.store32(g.sp() + F::kWidths + 4 * ctx.w(kS6),
            g.load32(ctx.w(kS3) + 4 * ctx.w(kS6)) + ctx.w(kV0));
  ctx.set_w(kS6, ctx.w(kS6) + 1);
  g.loop(F::kLoopHead);
  goto loop_head;

compare:
  if (overflows(g, 1)) goto new_line;
  if (overflows(g, 2)) {
    // The second character overflows.
    if (!call_class_test(g, Callee::kMayNotBeginLine, 1, F::kSecondBeginSite)) return 0;
  after_second_begin:
    if (ctx.w(kV0) == 0 || flag_at(g, 1) == 0) goto second_first_end;
    if (!call_class_test(g, Callee::kMayNotBeginLine, 0, F::kSecondFirstBeginSite)) return 0;
  after_second_first_begin:
    if (ctx.w(kV0) == 0 || flag_at(g, 0) == 0) goto new_line;
  second_first_end:
    if (!call_class_test(g, Callee::kMayNotEndLine, 0, F::kSecondFirstEndSite)) return 0;
  after_second_first_end:
    if (ctx.w(kV0) != 0 && flag_at(g, 0) != 0) goto new_line;
    goto done;
  }
  if (!overflows(g, 3)) goto done;
  // The third character overflows.
  if (!call_class_test(g, Callee::kMayNotBeginLine, 2, F::kThirdBeginSite)) return 0;
after_third_begin:
  if (ctx.w(kV0) == 0 || flag_at(g, 2) == 0) goto done;
  if (!call_class_test(g, Callee::kMayNotBeginLine, 1, F::kThirdSecondBeginSite)) return 0;
after_third_second_begin:
  if (ctx.w(kV0) == 0 || flag_at(g, 1) == 0) goto third_begin_again;
  if (!call_class_test(g, Callee::kMayNotBeginLine, 0, F::kThirdFirstBeginSite)) return 0;
after_third_first_begin:
  if (ctx.w(kV0) == 0 || flag_at(g, 0) == 0) goto new_line;
third_begin_again:
  if (!call_class_test(g, Callee::kMayNotBeginLine, 2, F::kThirdBeginAgainSite)) return 0;
after_third_begin_again:
  if (ctx.w(kV0) == 0 || flag_at(g, 2) == 0) goto done;
  if (!call_class_test(g, Callee::kMayNotEndLine, 0, F::kThirdFirstEndSite)) return 0;
after_third_first_end:
  if (ctx.w(kV0) == 0 || flag_at(g, 0) == 0) goto done;

new_line:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kNewLine, F::kNewLineSite)) return 0;
done:
  F::kFrame.close(g);
  return g.ret();
}

// ---- the glyph insertions ------------------------------------------------------------------

struct InsertMain {
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kKeepRubyPenSite = 0x16B4B4;
  static constexpr std::uint32_t kKindSite = 0x16B4C8;
  static constexpr std::uint32_t kSizeSite = 0x16B4DC;
  static constexpr std::uint32_t kDefaultSizeSite = 0x16B4E4;
  static constexpr std::uint32_t kSymbolJumpSite = 0x16B51C;
  static constexpr std::uint32_t kCellEntrySite = 0x16B534;
  static constexpr std::uint32_t kLeadGapSite = 0x16B54C;
  static constexpr std::uint32_t kCellAddSite = 0x16B55C;
  static constexpr std::uint32_t kTrailGapJump = 0x16B584;
  static constexpr std::uint32_t kAddSite = 0x16B5A0;
  static constexpr std::uint32_t kSpacingSite = 0x16B5B0;
  static constexpr std::uint32_t kAdvanceJump = 0x16B5D0;
};

// a0 font object, a1 character: the character into the first glyph list and the first pen moved
// on by its advance and the letter spacing; in the fixed-cell kind, centred in a cell of the
// pen's size, or drawn as one of the three symbols at the default size. Resumable at every
// instruction. s0 the font object, s1 the character, s2 the pen's kind, s3 its size, then the gap
// after the glyph, then the advance.
std::uint64_t guest_16B498(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = InsertMain;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kInsertMain:
      break;
    case F::kKeepRubyPenSite + 8:
      goto after_keep;
    case F::kKindSite + 8:
      goto after_kind;
    case F::kSizeSite + 8:
      goto after_size;
    case F::kDefaultSizeSite + 8:
      goto after_default_size;
    case F::kCellEntrySite + 8:
      goto after_cell_entry;
    case F::kLeadGapSite + 8:
      goto after_lead_gap;
    case F::kCellAddSite + 8:
      goto after_cell_add;
    case F::kAddSite + 8:
      goto after_add;
    case F::kSpacingSite + 8:
      goto after_spacing;
    default:
      raise_unknown_resume_point(Routine::kInsertMain, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  if (!g.call(Callee::kKeepRubyPen, F::kKeepRubyPenSite)) return 0;
after_keep:
  if (!call_pen_method(g, ctx.w(kS0), FontObject::kFirstPen, FontPen::kKindSlot, F::kKindSite)) {
    return 0;
  }
after_kind:
  ctx.r(kS2) = ctx.r(kV0);
  if (!call_pen_method(g, ctx.w(kS0), FontObject::kFirstPen, FontPen::kSizeSlot, F::kSizeSite)) {
    return 0;
  }
after_size:
  ctx.r(kS3) = ctx.r(kV0);
  if (!g.call(Routine::kDefaultSize, F::kDefaultSizeSite)) return 0;
after_default_size:
  if (ctx.w(kS2) != kFixedCellKind) goto ordinary;
  if (ctx.w(kS3) == ctx.w(kV0)) {
    for (const CellSymbol& symbol : kCellSymbols) {
      if (ctx.w(kS1) != symbol.code) continue;
      ctx.r(kA0) = ctx.r(kS0);
      ctx.set_w(kA1, symbol.symbol);
      F::kFrame.close(g);
      return g.tail_jump(Routine::kInsertSymbol, F::kSymbolJumpSite);
    }
  }
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, kFixedCellKind);
  ctx.r(kA2) = ctx.r(kS3);
  if (!g.call(Routine::kGlyphEntry, F::kCellEntrySite)) return 0;
after_cell_entry:
  ctx.set_w(kV0, g.load8(ctx.w(kV0) + FontGlyphEntry::kWidth));
  if (ctx.w(kS1) == kMiddleDot) {
    ctx.set_w(kA1, kMiddleDotGap);
    ctx.set_w(kS3, kMiddleDotGap);
  } else {
    const std::uint32_t spare = ctx.w(kS3) - ctx.w(kV0);
    ctx.set_w(kA1, static_cast<std::uint32_t>(as_signed(spare) / 2));
    ctx.set_w(kS3, spare - ctx.w(kA1));
  }
  if (!call_on(g, FontObject::kFirstPen, Callee::kPenMoveX, F::kLeadGapSite)) return 0;
after_lead_gap:
  ctx.r(kA1) = ctx.r(kS1);
  if (!call_on(g, FontObject::kFirstList, Callee::kAddCharacter, F::kCellAddSite)) return 0;
after_cell_add:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kFirstPen));
  ctx.set_w(kA1, ctx.w(kS3) + ctx.w(kV0));
  F::kFrame.close(g);
  return g.tail_jump(Callee::kPenMoveX, F::kTrailGapJump);

ordinary:
  ctx.r(kA1) = ctx.r(kS1);
  if (!call_on(g, FontObject::kFirstList, Callee::kAddCharacter, F::kAddSite)) return 0;
after_add:
  ctx.r(kS3) = ctx.r(kV0);
  if (!call_on(g, FontObject::kFirstPen, Callee::kPenLetterSpacing, F::kSpacingSite)) return 0;
after_spacing:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kFirstPen));
  ctx.set_w(kA1, ctx.w(kS3) + ctx.w(kV0));
  F::kFrame.close(g);
  return g.tail_jump(Callee::kPenMoveX, F::kAdvanceJump);
}

struct InsertRuby {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kAddSite = 0x16B61C;
  static constexpr std::uint32_t kSpacingSite = 0x16B62C;
  static constexpr std::uint32_t kMoveSite = 0x16B63C;
  static constexpr std::uint32_t kPenXSite = 0x16B650;
  static constexpr std::uint32_t kBoundJump = 0x16B664;
};

// a0 font object, a1 character: the character into the second glyph list, the second pen moved
// on by its advance and letter spacing, and its new x stored as the ruby bound (+36). Resumable
// at every instruction.
std::uint64_t guest_16B608(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = InsertRuby;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kInsertRuby:
      break;
    case F::kAddSite + 8:
      goto after_add;
    case F::kSpacingSite + 8:
      goto after_spacing;
    case F::kMoveSite + 8:
      goto after_move;
    case F::kPenXSite + 8:
      goto after_pen_x;
    default:
      raise_unknown_resume_point(Routine::kInsertRuby, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!call_on(g, FontObject::kSecondList, Callee::kAddCharacter, F::kAddSite)) return 0;
after_add:
  ctx.r(kS1) = ctx.r(kV0);
  if (!call_on(g, FontObject::kSecondPen, Callee::kPenLetterSpacing, F::kSpacingSite)) return 0;
after_spacing:
  ctx.set_w(kA1, ctx.w(kS1) + ctx.w(kV0));
  if (!call_on(g, FontObject::kSecondPen, Callee::kPenMoveX, F::kMoveSite)) return 0;
after_move:
  if (!call_pen_method(g, ctx.w(kS0), FontObject::kSecondPen, FontPen::kXSlot, F::kPenXSite)) {
    return 0;
  }
after_pen_x:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kV0);
  F::kFrame.close(g);
  return g.tail_jump(Callee::kSetRubyBound, F::kBoundJump);
}

struct HorizontalLine {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kKeepRubyPenSite = 0x16B684;
  static constexpr std::uint32_t kMoveXSite = 0x16B690;
  static constexpr std::uint32_t kLowerSite = 0x16B69C;
  static constexpr std::uint32_t kAddLineSite = 0x16B6A8;
  static constexpr std::uint32_t kSpacingSite = 0x16B6B4;
  static constexpr std::uint32_t kAdvanceSite = 0x16B6C4;
  static constexpr std::uint32_t kRaiseJump = 0x16B6DC;
};

// a0 font object, a1 length n: a line of n pixels into the first glyph list, drawn with the pen
// lowered by 2; the pen moves on by n and its letter spacing.
std::uint64_t guest_16B670(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = HorizontalLine;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kHorizontalLine:
      break;
    case F::kKeepRubyPenSite + 8:
      goto after_keep;
    case F::kMoveXSite + 8:
      goto after_move_x;
    case F::kLowerSite + 8:
      goto after_lower;
    case F::kAddLineSite + 8:
      goto after_add_line;
    case F::kSpacingSite + 8:
      goto after_spacing;
    case F::kAdvanceSite + 8:
      goto after_advance;
    default:
      raise_unknown_resume_point(Routine::kHorizontalLine, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  if (!g.call(Callee::kKeepRubyPen, F::kKeepRubyPenSite)) return 0;
after_keep:
  ctx.set_w(kA1, 0);
  if (!call_on(g, FontObject::kFirstPen, Callee::kPenMoveX, F::kMoveXSite)) return 0;
after_move_x:
  ctx.set_w(kA1, kLineDrop);
  if (!call_on(g, FontObject::kFirstPen, FontPen::kMoveY, F::kLowerSite)) return 0;
after_lower:
  ctx.r(kA1) = ctx.r(kS1);
  if (!call_on(g, FontObject::kFirstList, Callee::kAddLine, F::kAddLineSite)) return 0;
after_add_line:
  ctx.r(kS1) = ctx.r(kV0);
  if (!call_on(g, FontObject::kFirstPen, Callee::kPenLetterSpacing, F::kSpacingSite)) return 0;
after_spacing:
  ctx.set_w(kA1, ctx.w(kS1) + ctx.w(kV0));
  if (!call_on(g, FontObject::kFirstPen, Callee::kPenMoveX, F::kAdvanceSite)) return 0;
after_advance:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kFirstPen));
  ctx.set_w(kA1, 0 - kLineDrop);
  F::kFrame.close(g);
  return g.tail_jump(FontPen::kMoveY, F::kRaiseJump);
}

struct InsertSymbol {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kKeepRubyPenSite = 0x16B6FC;
  static constexpr std::uint32_t kLeadGapSite = 0x16B708;
  static constexpr std::uint32_t kAddSite = 0x16B714;
  static constexpr std::uint32_t kSpacingSite = 0x16B720;
  static constexpr std::uint32_t kAdvanceJump = 0x16B73C;
};

// a0 font object, a1 symbol number: the symbol into the first glyph list with a gap of 1 before
// it and 1 after its advance and the letter spacing.
std::uint64_t guest_16B6E8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = InsertSymbol;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kInsertSymbol:
      break;
    case F::kKeepRubyPenSite + 8:
      goto after_keep;
    case F::kLeadGapSite + 8:
      goto after_lead_gap;
    case F::kAddSite + 8:
      goto after_add;
    case F::kSpacingSite + 8:
      goto after_spacing;
    default:
      raise_unknown_resume_point(Routine::kInsertSymbol, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  if (!g.call(Callee::kKeepRubyPen, F::kKeepRubyPenSite)) return 0;
after_keep:
  ctx.set_w(kA1, kSymbolGap);
  if (!call_on(g, FontObject::kFirstPen, Callee::kPenMoveX, F::kLeadGapSite)) return 0;
after_lead_gap:
  ctx.r(kA1) = ctx.r(kS1);
  if (!call_on(g, FontObject::kFirstList, Callee::kAddSymbol, F::kAddSite)) return 0;
after_add:
  ctx.r(kS1) = ctx.r(kV0);
  if (!call_on(g, FontObject::kFirstPen, Callee::kPenLetterSpacing, F::kSpacingSite)) return 0;
after_spacing:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kFirstPen));
  ctx.set_w(kA1, ctx.w(kS1) + ctx.w(kV0) + kSymbolGap);
  F::kFrame.close(g);
  return g.tail_jump(Callee::kPenMoveX, F::kAdvanceJump);
}

// ---- the list forwarders -------------------------------------------------------------------

// a0 font object: a0 = its glyph list at `kList`, then a tail jump to `kTarget` with the other
// arguments (a1 to t1, f12) as they came.
template <std::uint32_t kEntry, std::uint32_t kList, std::uint32_t kTarget>
std::uint64_t forward_to_list(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  constexpr std::uint32_t kJumpSite = kEntry + 16;
  GuestCode g(token, ctx, memory);
  kFrame.open(g);
  ctx.set_w(kA0, g.load32(ctx.w(kA0) + kList));
  kFrame.close(g);
  return g.tail_jump(kTarget, kJumpSite);
}

struct Forwarder {
  TranslatedFunction function;
  std::uint32_t entry;
};

template <std::uint32_t kEntry, std::uint32_t kTarget>
constexpr Forwarder first_list() {
  return {forward_to_list<kEntry, FontObject::kFirstList, kTarget>, kEntry};
}
template <std::uint32_t kEntry, std::uint32_t kTarget>
constexpr Forwarder second_list() {
  return {forward_to_list<kEntry, FontObject::kSecondList, kTarget>, kEntry};
}

constexpr Forwarder kForwarders[] = {
    first_list<0x16B750, Callee::kListCount>(),
    second_list<0x16B768, Callee::kListCount>(),
    first_list<0x16B780, Callee::kListRecolour>(),
    second_list<0x16B798, Callee::kListRecolour>(),
    first_list<0x16B870, Callee::kListSetAlpha>(),
    second_list<0x16B888, Callee::kListSetAlpha>(),
    first_list<0x16B8E0, Callee::kListSetAlphaStep>(),
    second_list<0x16B8F8, Callee::kListSetAlphaStep>(),
};

// ---- widths, fades, counters and word stacks -----------------------------------------------

struct CharacterWidth {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kKindSite = 0x16B930;
  static constexpr std::uint32_t kSizeSite = 0x16B944;
  static constexpr std::uint32_t kEntrySite = 0x16B954;
};

// a0 font object, a1 code: v0 = the code's width in the first pen's kind and size. Resumable at
// every instruction.
std::uint64_t guest_16B910(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = CharacterWidth;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kCharacterWidth:
      break;
    case F::kKindSite + 8:
      goto after_kind;
    case F::kSizeSite + 8:
      goto after_size;
    case F::kEntrySite + 8:
      goto after_entry;
    default:
      raise_unknown_resume_point(Routine::kCharacterWidth, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  if (!call_pen_method(g, ctx.w(kS0), FontObject::kFirstPen, FontPen::kKindSlot, F::kKindSite)) {
    return 0;
  }
after_kind:
  ctx.r(kS2) = ctx.r(kV0);
  if (!call_pen_method(g, ctx.w(kS0), FontObject::kFirstPen, FontPen::kSizeSlot, F::kSizeSite)) {
    return 0;
  }
after_size:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS2);
  ctx.r(kA2) = ctx.r(kV0);
  if (!g.call(Routine::kGlyphEntry, F::kEntrySite)) return 0;
after_entry:
  ctx.set_w(kV0, g.load8(ctx.w(kV0) + FontGlyphEntry::kWidth));
  F::kFrame.close(g);
  return g.ret();
}

struct Fading {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kFirstSite = 0x16BA24;
  static constexpr std::uint32_t kSecondSite = 0x16BA30;
};

// a0 font object: v0 = 1 while a glyph of either list is still fading; both lists are asked.
std::uint64_t guest_16BA10(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Fading;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kFading:
      break;
    case F::kFirstSite + 8:
      goto after_first;
    case F::kSecondSite + 8:
      goto after_second;
    default:
      raise_unknown_resume_point(Routine::kFading, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!call_on(g, FontObject::kFirstList, Callee::kListFading, F::kFirstSite)) return 0;
after_first:
  ctx.r(kS1) = ctx.r(kV0);
  if (!call_on(g, FontObject::kSecondList, Callee::kListFading, F::kSecondSite)) return 0;
after_second:
  ctx.set_w(kV0, (ctx.w(kS1) | ctx.w(kV0)) != 0 ? 1 : 0);
  F::kFrame.close(g);
  return g.ret();
}

// a0 font object: v0 = its line counter.
std::uint64_t guest_16BAB0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + FontObject::kLineCounter));
  return g.ret();
}

// The game's diagnostic messages of the word stacks and the source lines it reports them at.
struct StackReport {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kSourceFile = 0x22DD80;
  static constexpr std::uint32_t kFullMessage = 0x22DD90;
  static constexpr std::uint32_t kEmptyMessage = 0x22DDA8;
  static constexpr std::uint32_t kPushLine = 87;
  static constexpr std::uint32_t kPopLine = 104;
  static constexpr std::uint32_t kPushLineSite = 0x16BC0C;
  static constexpr std::uint32_t kPushValueSite = 0x16BC1C;
  static constexpr std::uint32_t kPopLineSite = 0x16BC7C;
  static constexpr std::uint32_t kPopValueSite = 0x16BC8C;
};

// a0 stack, a1 word: the word at items[count], count + 1. A full stack is reported through the
// game's diagnostics and left as it is: it has no room past its capacity.
std::uint64_t guest_16BBE0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = StackReport;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kPushWord:
      break;
    case F::kPushLineSite + 8:
      goto after_line;
    case F::kPushValueSite + 8:
      goto after_value;
    default:
      raise_unknown_resume_point(Routine::kPushWord, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  if (as_signed(g.load32(ctx.w(kS0) + WordStack::kCount)) <
      as_signed(g.load32(ctx.w(kS0) + WordStack::kCapacity))) {
    goto push;
  }
  ctx.set_w(kA0, F::kSourceFile);
  ctx.set_w(kA1, F::kPushLine);
  if (!g.call(Callee::kReportLine, F::kPushLineSite)) return 0;
after_line:
  ctx.set_w(kA0, F::kFullMessage);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + WordStack::kCapacity));
  if (!g.call(Callee::kReportValue, F::kPushValueSite)) return 0;
after_value:
  goto done;
push : {
  const std::uint32_t count = g.load32(ctx.w(kS0) + WordStack::kCount);
  g.store32(g.load32(ctx.w(kS0) + WordStack::kItems) + 4 * count, ctx.w(kS1));
  g.store32(ctx.w(kS0) + WordStack::kCount, count + 1);
}
done:
  F::kFrame.close(g);
  return g.ret();
}

// a0 stack: count - 1, v0 = items[count]. An empty stack is reported through the game's
// diagnostics and left as it is, with v0 = 0: it has no item below count 0.
std::uint64_t guest_16BC58(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = StackReport;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kPopWord:
      break;
    case F::kPopLineSite + 8:
      goto after_line;
    case F::kPopValueSite + 8:
      goto after_value;
    default:
      raise_unknown_resume_point(Routine::kPopWord, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (as_signed(g.load32(ctx.w(kS0) + WordStack::kCount)) > 0) goto pop;
  ctx.set_w(kA0, F::kSourceFile);
  ctx.set_w(kA1, F::kPopLine);
  if (!g.call(Callee::kReportLine, F::kPopLineSite)) return 0;
after_line:
  ctx.set_w(kA0, F::kEmptyMessage);
  if (!g.call(Callee::kReportValue, F::kPopValueSite)) return 0;
after_value:
  ctx.set_w(kV0, 0);
  goto done;
pop : {
  const std::uint32_t count = g.load32(ctx.w(kS0) + WordStack::kCount) - 1;
  g.store32(ctx.w(kS0) + WordStack::kCount, count);
  ctx.set_w(kV0, g.load32(g.load32(ctx.w(kS0) + WordStack::kItems) + 4 * count));
}
done:
  F::kFrame.close(g);
  return g.ret();
}

// ---- the font's glyph lookup, default size and bitmaps -------------------------------------

struct GlyphLookup {
  static constexpr std::uint32_t kGroupLoopHead = 0x16BE90;
  static constexpr std::uint32_t kSearchLoopHead = 0x16BEE0;
  // A failed lookup gives the fallback entry as many rows as were asked for, but not more than
  // this.
  static constexpr std::uint32_t kMaxFallbackRows = 24;
};

std::uint32_t entry_code(GuestCode& g, std::uint32_t entry) {
  return g.load32(entry + FontGlyphEntry::kCode);
}

// a0 code, a1 kind, a2 size: v0 = the glyph entry of the first group of that kind and size,
// found by halves; the fallback entry (its rows set to the size, at most 24) when there is none.
std::uint64_t guest_16BE70(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = GlyphLookup;
  GuestCode g(token, ctx, memory);
  const std::uint32_t code = ctx.w(kA0);
  const std::uint32_t base = g.load32(FontDescriptor::kBaseWord);
  const std::int32_t groups = as_signed(g.load32(base + FontDescriptor::kGroupCount));
  std::uint32_t group = base + FontDescriptor::kFirstGroup;
  for (std::int32_t i = 0; i < groups; ++i) {
    if (i > 0) g.loop(F::kGroupLoopHead);
    if (g.load32(group + FontGlyphGroup::kKind) == ctx.w(kA1) &&
        g.load32(group + FontGlyphGroup::kSize) == ctx.w(kA2)) {
      const std::uint32_t entries = group + FontGlyphGroup::kEntries;
      const std::uint32_t count = g.load32(group + FontGlyphGroup::kEntryCount);
      std::int32_t lo = 0;
      std::int32_t hi = as_signed(count - 1);
      for (bool first = true;; first = false) {
        if (!first) g.loop(F::kSearchLoopHead);
        const std::int32_t mid = lo + (hi - lo) / 2;
        const std::uint32_t lo_entry = entries + FontGlyphEntry::kSize * lo;
        const std::uint32_t hi_entry = entries + FontGlyphEntry::kSize * hi;
        const std::uint32_t mid_entry = entries + FontGlyphEntry::kSize * mid;
        std::uint32_t found = 0;
        if (code == entry_code(g, lo_entry)) {
          found = lo_entry;
        } else if (code == entry_code(g, hi_entry)) {
          found = hi_entry;
        } else if (code == entry_code(g, mid_entry)) {
          found = mid_entry;
        }
        if (found != 0) {
          ctx.set_w(kV0, found);
          return g.ret();
        }
        if (mid == lo || mid == hi) break;
        if (as_signed(entry_code(g, mid_entry)) < as_signed(code)) {
          lo = mid;
        } else {
          hi = mid;
        }
      }
      break;
    }
    group = base + g.load32(group + FontGlyphGroup::kNext);
  }
  const std::uint32_t rows =
      as_signed(ctx.w(kA2)) < as_signed(F::kMaxFallbackRows) ? ctx.w(kA2) : F::kMaxFallbackRows;
  g.store8(FontGlyphEntry::kFallback + FontGlyphEntry::kRows, static_cast<std::uint8_t>(rows));
  ctx.set_w(kV0, FontGlyphEntry::kFallback);
  return g.ret();
}

// v0 = the installed font's default glyph size.
std::uint64_t guest_16BF88(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(g.load32(FontDescriptor::kBaseWord) + FontDescriptor::kDefaultSize));
  return g.ret();
}

struct DrawGlyph {
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kEntrySite = 0x16BFC8;
  static constexpr std::uint32_t kTopRowHead = 0x16BFF8;
  static constexpr std::uint32_t kTopByteHead = 0x16C004;
  static constexpr std::uint32_t kBitmapRowHead = 0x16C03C;
  static constexpr std::uint32_t kRunHead = 0x16C058;
  static constexpr std::uint32_t kFillHead = 0x16C094;
  // The pairs of a run that began by completing a pending pixel.
  static constexpr std::uint32_t kPendingFillHead = 0x16C0C0;
  static constexpr std::uint32_t kBottomRowHead = 0x16C10C;
  static constexpr std::uint32_t kBottomByteHead = 0x16C118;
};

// The decoder's registers once the entry is known. s0 the entry, s1 1 while a pixel is pending
// and s2 its value, a2 the size and t0 the stride as they came.
constexpr int kWidth = kT1;
constexpr int kTop = kT2;
constexpr int kLast = kT3;     // the last bitmap row, top + rows - 1
constexpr int kPayload = kT4;  // the next run byte
constexpr int kRowBytes = kT5;
constexpr int kRow = kT6;  // y
constexpr int kRowAddress = kT7;
constexpr int kOut = kA3;     // the next byte of the row
constexpr int kLeft = kT9;    // bytes left to write
constexpr int kPixels = kV1;  // pixels of the row decoded so far
constexpr int kValue = kA0;   // the run's pixel value
constexpr int kRest = kA1;    // the run's pixels not yet written

void write_byte(GuestCode& g, std::uint8_t value) {
  GuestContext& ctx = g.context();
  g.store8(ctx.w(kOut), value);
  ctx.set_w(kOut, ctx.w(kOut) + 1);
}

// The next byte at the row's start and a row's worth of bytes left.
void start_blank_row(GuestCode& g) {
  GuestContext& ctx = g.context();
  ctx.r(kOut) = ctx.r(kRowAddress);
  ctx.r(kLeft) = ctx.r(kRowBytes);
}

// The bytes left of a blank row, zero, each step back charged at `loop_head`.
void write_blank_bytes(GuestCode& g, std::uint32_t loop_head) {
  GuestContext& ctx = g.context();
  while (as_signed(ctx.w(kLeft)) > 0) {
    write_byte(g, 0);
    ctx.set_w(kLeft, ctx.w(kLeft) - 1);
    g.loop(loop_head);
  }
}

// The bytes left of a run, both pixels its value, each step back charged at `loop_head`.
void write_pairs(GuestCode& g, std::uint32_t loop_head) {
  GuestContext& ctx = g.context();
  while (as_signed(ctx.w(kLeft)) > 0) {
    write_byte(g, static_cast<std::uint8_t>(ctx.w(kValue) | ctx.w(kValue) << 4));
    ctx.set_w(kLeft, ctx.w(kLeft) - 1);
    g.loop(loop_head);
  }
}

// y + 1, the row address one stride on.
void next_row(GuestCode& g) {
  GuestContext& ctx = g.context();
  ctx.set_w(kRow, ctx.w(kRow) + 1);
  ctx.set_w(kRowAddress, ctx.w(kRowAddress) + ctx.w(kT0));
}

// a0 code (its low 16 bits), a1 kind, a2 size, a3 destination, t0 stride: the glyph's bitmap as
// a 4-bit image of max(size, top + rows) rows: blank rows above it, its run-length rows, then
// blank rows up to the size. v0 = the glyph entry. Resumable at its return address and at its
// loop heads.
std::uint64_t guest_16BFA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = DrawGlyph;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kDrawGlyph:
      break;
    case F::kEntrySite + 8:
      goto after_entry;
    case F::kTopRowHead:
      goto top_row;
    case F::kTopByteHead:
      goto top_byte;
    case F::kBitmapRowHead:
      goto bitmap_row;
    case F::kRunHead:
      goto run;
    case F::kFillHead:
      goto fill;
    case F::kPendingFillHead:
      goto pending_fill;
    case F::kBottomRowHead:
      goto bottom_row;
    case F::kBottomByteHead:
      goto bottom_byte;
    default:
      raise_unknown_resume_point(Routine::kDrawGlyph, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS3) = ctx.r(kA3);
  g.store32(g.sp() + 40, ctx.w(kT0));
  ctx.set_w(kA0, ctx.w(kA0) & 0xFFFF);
  g.store32(g.sp() + 44, ctx.w(kA2));
  if (!g.call(Routine::kGlyphEntry, F::kEntrySite)) return 0;
after_entry:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.set_w(kT0, g.load32(g.sp() + 40));
  ctx.set_w(kA2, g.load32(g.sp() + 44));
  ctx.set_w(kWidth, g.load8(ctx.w(kS0) + FontGlyphEntry::kWidth));
  ctx.set_w(kTop, g.load8(ctx.w(kS0) + FontGlyphEntry::kTop));
  ctx.set_w(kLast, ctx.w(kTop) + g.load8(ctx.w(kS0) + FontGlyphEntry::kRows) - 1);
  ctx.set_w(kPayload, g.load32(ctx.w(kS0) + FontGlyphEntry::kPayload));
  ctx.set_w(kRowBytes, static_cast<std::uint32_t>(as_signed(ctx.w(kWidth) + 1) >> 1));
  ctx.set_w(kRow, 0);
  ctx.r(kRowAddress) = ctx.r(kS3);

top_row:
  if (as_signed(ctx.w(kRow)) >= as_signed(ctx.w(kTop))) goto bitmap_row;
  start_blank_row(g);
top_byte:
  write_blank_bytes(g, F::kTopByteHead);
  next_row(g);
  g.loop(F::kTopRowHead);
  goto top_row;

bitmap_row:
  if (as_signed(ctx.w(kRow)) > as_signed(ctx.w(kLast))) goto bottom_row;
  ctx.r(kOut) = ctx.r(kRowAddress);
  ctx.set_w(kPixels, 0);
  ctx.set_w(kS1, 0);
run:
  if (as_signed(ctx.w(kPixels)) >= as_signed(ctx.w(kWidth))) goto row_end;
  {
    const std::uint8_t byte = g.load8(ctx.w(kPayload));
    ctx.set_w(kPayload, ctx.w(kPayload) + 1);
    ctx.set_w(kRest, byte >> 4);
    ctx.set_w(kValue, byte & 0xF);
  }
  ctx.set_w(kPixels, ctx.w(kPixels) + ctx.w(kRest));
  if (ctx.w(kS1) == 0) {
    ctx.set_w(kLeft, static_cast<std::uint32_t>(as_signed(ctx.w(kRest)) / 2));
    goto fill;
  }
  write_byte(g, static_cast<std::uint8_t>(ctx.w(kS2) | ctx.w(kValue) << 4));
  ctx.set_w(kS1, 0);
  ctx.set_w(kRest, ctx.w(kRest) - 1);
  ctx.set_w(kLeft, static_cast<std::uint32_t>(as_signed(ctx.w(kRest)) / 2));
pending_fill:
  write_pairs(g, F::kPendingFillHead);
  goto keep_odd_pixel;
fill:
  write_pairs(g, F::kFillHead);
keep_odd_pixel:
  if ((ctx.w(kRest) & 1) != 0) {
    ctx.set_w(kS1, 1);
    ctx.r(kS2) = ctx.r(kValue);
  }
  g.loop(F::kRunHead);
  goto run;
row_end:
  if (ctx.w(kS1) != 0) write_byte(g, static_cast<std::uint8_t>(ctx.w(kS2)));
  next_row(g);
  g.loop(F::kBitmapRowHead);
  goto bitmap_row;

bottom_row:
  if (as_signed(ctx.w(kRow)) >= as_signed(ctx.w(kA2))) goto done;
  start_blank_row(g);
bottom_byte:
  write_blank_bytes(g, F::kBottomByteHead);
  next_row(g);
  g.loop(F::kBottomRowHead);
  goto bottom_row;

done:
  ctx.r(kV0) = ctx.r(kS0);
  F::kFrame.close(g);
  return g.ret();
}

}  // namespace

void register_text_layout_module(TranslatedFunctionTable& table) {
  table.add(Routine::kLineBreak, guest_16B200);
  table.add(Routine::kInsertMain, guest_16B498);
  table.add(Routine::kInsertRuby, guest_16B608);
  table.add(Routine::kHorizontalLine, guest_16B670);
  table.add(Routine::kInsertSymbol, guest_16B6E8);
  for (const Forwarder& forwarder : kForwarders) table.add(forwarder.entry, forwarder.function);
  table.add(Routine::kCharacterWidth, guest_16B910);
  table.add(Routine::kFading, guest_16BA10);
  table.add(Routine::kLineCounter, guest_16BAB0);
  table.add(Routine::kPushWord, guest_16BBE0);
  table.add(Routine::kPopWord, guest_16BC58);
  table.add(Routine::kGlyphEntry, guest_16BE70);
  table.add(Routine::kDefaultSize, guest_16BF88);
  table.add(Routine::kDrawGlyph, guest_16BFA8);
}

}  // namespace hq7
