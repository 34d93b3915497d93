// The game's glyph list routines. A GlyphList is one pen's share of the text on screen: its pool
// of GlyphRecords and its atlas page of 4-bit texels. Here it is cleared and counted, walked to
// recolour, fade or test its glyphs, and grown by the three adders: a character of the font (whose
// bitmap is packed into the atlas page, row by row), a line drawn from three pieces of a fixed
// texture, and a symbol of the symbol sheet. A pen's getters are called through its class record
// and served natively; each adder refuses a full pool instead of filling record 0.

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "guest/font_records.h"
#include "guest/glyph_capture.h"
#include "guest/translation_kit.h"
#include "translated/text/text_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kClear = 0x168968;
  static constexpr std::uint32_t kCount = 0x168990;
  static constexpr std::uint32_t kRecolour = 0x1689A8;
  static constexpr std::uint32_t kSetAlpha = 0x168AC8;
  static constexpr std::uint32_t kSetAlphaStep = 0x168BC8;
  static constexpr std::uint32_t kFading = 0x168C60;
  static constexpr std::uint32_t kLookUp = 0x168D08;
  static constexpr std::uint32_t kPlace = 0x168DD0;
  static constexpr std::uint32_t kAddLinePieces = 0x168FC0;
  static constexpr std::uint32_t kAddSymbolCell = 0x169218;
  static constexpr std::uint32_t kTextureRegister = 0x1698A0;
  static constexpr std::uint32_t kAddCharacter = 0x169A48;
  static constexpr std::uint32_t kAddLine = 0x169AB0;
  static constexpr std::uint32_t kAddSymbol = 0x169AD8;
};

// Routines of the pool and cursor module and of the text layout module.
struct Callee {
  static constexpr std::uint32_t kPoolTake = 0x169C70;
  static constexpr std::uint32_t kPoolCount = 0x169CB0;
  static constexpr std::uint32_t kCursorOfPool = 0x169CC0;
  static constexpr std::uint32_t kGlyphEntry = 0x16BE70;
  static constexpr std::uint32_t kDrawGlyph = 0x16BFA8;
};

constexpr char kAtlasPageFullMessage[] = "168D08 glyph atlas page is full";

constexpr std::uint16_t kFullWidthSpace = GlyphCaptureSites::kFullWidthSpace;

std::int32_t as_signed(std::uint32_t word) { return static_cast<std::int32_t>(word); }
// A word halved toward zero, as the guest's signed division by 2.
std::uint32_t half(std::uint32_t word) { return static_cast<std::uint32_t>(as_signed(word) / 2); }

// The method in byte `slot` of an object's class record (a pen's or a cursor's).
std::uint32_t method_of(GuestCode& g, std::uint32_t object, std::uint32_t slot) {
  return g.load32(g.load32(object) + slot);
}

// Calls the method in byte `slot` of a pen's or a cursor's class record with a0 = the object (a1
// and the rest as the caller left them).
bool call_method(GuestCode& g, std::uint32_t object, std::uint32_t slot, std::uint32_t call_site) {
  GuestContext& ctx = g.context();
  ctx.set_w(kA0, object);
  ctx.set_w(kT9, method_of(g, object, slot));
  return g.call_indirect(ctx.w(kT9), call_site);
}

// Calls the pen's colour slot, which copies its four colour bytes to `buffer` (a0 the buffer, a1
// the pen).
bool call_pen_colour(GuestCode& g, std::uint32_t pen, std::uint32_t buffer,
                     std::uint32_t call_site) {
  GuestContext& ctx = g.context();
  ctx.set_w(kA0, buffer);
  ctx.set_w(kA1, pen);
  ctx.set_w(kT9, method_of(g, pen, FontPen::kColourSlot));
  return g.call_indirect(ctx.w(kT9), call_site);
}

std::uint32_t pen_of(GuestCode& g, std::uint32_t list) { return g.load32(list + GlyphList::kPen); }
std::uint32_t pool_of(GuestCode& g, std::uint32_t list) {
  return g.load32(list + GlyphList::kPool);
}

// The adders' test of what glyph_pool_take returned: a full pool hands out 0, which the game
// would fill as a record at address 0. The glyph is refused with the capture's text for a pool
// update that added no record; the frame's transaction rolls the take back.
void require_record(std::uint32_t record) {
  if (record == 0) throw std::runtime_error(kGlyphPoolUpdateMessage);
}

// The colour bytes 0 to 2 of a buffer that a pen's colour slot filled, into the record.
void copy_colour(GuestCode& g, std::uint32_t record, std::uint32_t buffer) {
  g.store8(record + GlyphRecord::kRed, g.load8(buffer));
  g.store8(record + GlyphRecord::kGreen, g.load8(buffer + 1));
  g.store8(record + GlyphRecord::kBlue, g.load8(buffer + 2));
}

// The alpha and alpha step that the list gives new glyphs.
void copy_fade(GuestCode& g, std::uint32_t record, std::uint32_t list) {
  g.store32(record + GlyphRecord::kAlpha, g.load32(list + GlyphList::kAlpha));
  g.store32(record + GlyphRecord::kAlphaStep, g.load32(list + GlyphList::kAlphaStep));
}

// ---- clearing and counting -----------------------------------------------------------------

// a0 list: the packing cursor back at the page's origin and the pool emptied (the tail jump to
// 0x169C38 performed in place). The records and the page keep their contents.
std::uint64_t guest_168968(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t list = ctx.w(kA0);
  g.store32(list + GlyphList::kPackX, 0);
  g.store32(list + GlyphList::kPackY, 0);
  g.store32(list + GlyphList::kRowHeight, 0);
  ctx.set_w(kA0, pool_of(g, list));
  g.store32(ctx.w(kA0) + GlyphPool::kUsed, 0);
  return g.ret();
}

// a0 list: v0 = the number of its glyphs.
std::uint64_t guest_168990(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kCountJump = 0x16899C;
  GuestCode g(token, ctx, memory);
  ctx.set_w(kA0, pool_of(g, ctx.w(kA0)));
  return g.tail_jump(Callee::kPoolCount, kCountJump);
}

// ---- walks ---------------------------------------------------------------------------------

// The three range walkers (a0 list, a1 first, a2 last, then the change's arguments): the list's
// cursor (rewound) in s0, set to the range, then one change per record that `next` hands out.
// The change's arguments stay in the frame at kArguments. A step whose record is 0 (an index
// before record 0, from a negative first index) changes nothing. Resumable at every instruction.
struct RangeWalk {
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kArguments = 32;
};

template <typename Walker>
std::uint64_t walk_range(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using W = Walker;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case W::kEntry:
      break;
    case W::kCursorSite + 8:
      goto after_cursor;
    case W::kSetRangeSite + 8:
    case W::kLoopHead:
      goto loop_head;
    case W::kStepSite + 8:
      goto after_step;
    case W::kNextSite + 8:
      goto after_next;
    default:
      raise_unknown_resume_point(W::kEntry, ctx.pc);
  }
  RangeWalk::kFrame.open(g);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  W::keep_arguments(g, g.sp() + RangeWalk::kArguments);
  ctx.set_w(kA0, pool_of(g, ctx.w(kA0)));
  if (!g.call(Callee::kCursorOfPool, W::kCursorSite)) return 0;
after_cursor:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.r(kA2) = ctx.r(kS2);
  if (!call_method(g, ctx.w(kS0), GlyphNode::kSetRangeSlot, W::kSetRangeSite)) return 0;
loop_head:
  if (!call_method(g, ctx.w(kS0), GlyphNode::kStepSlot, W::kStepSite)) return 0;
after_step:
  if (ctx.w(kV0) == 0) goto done;
  if (!call_method(g, ctx.w(kS0), GlyphNode::kNextSlot, W::kNextSite)) return 0;
after_next:
  if (ctx.w(kV0) != 0) W::change(g, ctx.w(kV0), g.sp() + RangeWalk::kArguments);
  g.loop(W::kLoopHead);
  goto loop_head;
done:
  RangeWalk::kFrame.close(g);
  return g.ret();
}

// a3 red, t0 green, t1 blue: the low bytes, blue first.
struct Recolour {
  static constexpr std::uint32_t kEntry = Routine::kRecolour;
  static constexpr std::uint32_t kCursorSite = 0x1689DC;
  static constexpr std::uint32_t kSetRangeSite = 0x1689F0;
  static constexpr std::uint32_t kLoopHead = 0x168A00;
  static constexpr std::uint32_t kStepSite = 0x168A08;
  static constexpr std::uint32_t kNextSite = 0x168A1C;

  static void keep_arguments(GuestCode& g, std::uint32_t at) {
    g.store32(at, g.context().w(kA3));
    g.store32(at + 4, g.context().w(kT0));
    g.store32(at + 8, g.context().w(kT1));
  }
  static void change(GuestCode& g, std::uint32_t record, std::uint32_t at) {
    g.store8(record + GlyphRecord::kBlue, static_cast<std::uint8_t>(g.load32(at + 8)));
    g.store8(record + GlyphRecord::kRed, static_cast<std::uint8_t>(g.load32(at)));
    g.store8(record + GlyphRecord::kGreen, static_cast<std::uint8_t>(g.load32(at + 4)));
  }
};

// f12, stored unchanged at `kField`.
template <std::uint32_t kField>
struct SetFloat {
  static void keep_arguments(GuestCode& g, std::uint32_t at) {
    g.store32(at, g.context().fpr[kF12]);
  }
  static void change(GuestCode& g, std::uint32_t record, std::uint32_t at) {
    g.store32(record + kField, g.load32(at));
  }
};

struct SetAlpha : SetFloat<GlyphRecord::kAlpha> {
  static constexpr std::uint32_t kEntry = Routine::kSetAlpha;
  static constexpr std::uint32_t kCursorSite = 0x168AEC;
  static constexpr std::uint32_t kSetRangeSite = 0x168B04;
  static constexpr std::uint32_t kLoopHead = 0x168B10;
  static constexpr std::uint32_t kStepSite = 0x168B18;
  static constexpr std::uint32_t kNextSite = 0x168B2C;
};

struct SetAlphaStep : SetFloat<GlyphRecord::kAlphaStep> {
  static constexpr std::uint32_t kEntry = Routine::kSetAlphaStep;
  static constexpr std::uint32_t kCursorSite = 0x168BEC;
  static constexpr std::uint32_t kSetRangeSite = 0x168C04;
  static constexpr std::uint32_t kLoopHead = 0x168C10;
  static constexpr std::uint32_t kStepSite = 0x168C18;
  static constexpr std::uint32_t kNextSite = 0x168C2C;
};

constexpr TranslatedFunction guest_1689A8 = walk_range<Recolour>;
constexpr TranslatedFunction guest_168AC8 = walk_range<SetAlpha>;
constexpr TranslatedFunction guest_168BC8 = walk_range<SetAlphaStep>;

struct Fading {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kCursorSite = 0x168C7C;
  static constexpr std::uint32_t kStepSite = 0x168C94;
  static constexpr std::uint32_t kNextSite = 0x168CB0;
  // The three ways back to the step call: after a still glyph, after one that has faded in and
  // after one that has faded out.
  static constexpr std::uint32_t kStillHead = 0x168C8C;
  static constexpr std::uint32_t kFadedInHead = 0x168CA4;
  static constexpr std::uint32_t kFadedOutHead = 0x168CF0;
};

bool compare_true(GuestContext& ctx, EeCondition condition, std::uint32_t a, std::uint32_t b) {
  ctx.fcr31 = EeScalarArithmetic::compare(condition, a, b, ctx.fcr31);
  return (ctx.fcr31 & kFcr31CompareBit) != 0;
}

// a0 list: v0 = 1 as soon as a glyph is still fading (a positive step short of the full alpha, a
// negative one short of 0.0), else 0; the compares are the EE's. Resumable at every instruction.
std::uint64_t guest_168C60(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Fading;
  // The floating-point registers of the compares.
  constexpr int kStep = 0;
  constexpr int kNought = 1;
  constexpr int kAlpha = 2;
  constexpr int kFullAlpha = 3;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kFading:
      break;
    case F::kCursorSite + 8:
      goto after_cursor;
    case F::kStillHead:
    case F::kFadedInHead:
    case F::kFadedOutHead:
      goto loop_head;
    case F::kStepSite + 8:
      goto after_step;
    case F::kNextSite + 8:
      goto after_next;
    default:
      raise_unknown_resume_point(Routine::kFading, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.set_w(kA0, pool_of(g, ctx.w(kA0)));
  if (!g.call(Callee::kCursorOfPool, F::kCursorSite)) return 0;
after_cursor:
  ctx.r(kS0) = ctx.r(kV0);
loop_head:
  if (!call_method(g, ctx.w(kS0), GlyphNode::kStepSlot, F::kStepSite)) return 0;
after_step:
  if (ctx.w(kV0) == 0) goto done;
  if (!call_method(g, ctx.w(kS0), GlyphNode::kNextSlot, F::kNextSite)) return 0;
after_next:
  ctx.fpr[kStep] = g.load32(ctx.w(kV0) + GlyphRecord::kAlphaStep);
  ctx.fpr[kNought] = 0;
  if (compare_true(ctx, EeCondition::kEqual, ctx.fpr[kStep], ctx.fpr[kNought])) {
    g.loop(F::kStillHead);
    goto loop_head;
  }
  ctx.fpr[kAlpha] = g.load32(ctx.w(kV0) + GlyphRecord::kAlpha);
  if (compare_true(ctx, EeCondition::kLess, ctx.fpr[kNought], ctx.fpr[kStep])) {
    ctx.fpr[kFullAlpha] = g.load32(GlyphRecord::kFullAlphaWord);
    if (!compare_true(ctx, EeCondition::kEqual, ctx.fpr[kAlpha], ctx.fpr[kFullAlpha])) {
      goto fading;
    }
    g.loop(F::kFadedInHead);
    goto loop_head;
  }
  if (!compare_true(ctx, EeCondition::kEqual, ctx.fpr[kAlpha], ctx.fpr[kNought])) goto fading;
  g.loop(F::kFadedOutHead);
  goto loop_head;
fading:
  ctx.set_w(kV0, 1);
done:
  F::kFrame.close(g);
  return g.ret();
}

// ---- the character adder -------------------------------------------------------------------

struct LookUp {
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kKindSite = 0x168D34;
  static constexpr std::uint32_t kSizeSite = 0x168D48;
  // The glyph's entry, asked for before drawing to measure the rows the bitmap takes.
  static constexpr std::uint32_t kRowsEntrySite = 0x168D58;
  static constexpr std::uint32_t kDrawJump = 0x168DB8;
};

// The page offset (in bytes) of the packing position, and the row pitch.
std::uint32_t packing_offset(GuestCode& g, std::uint32_t list) {
  const std::uint32_t width = g.load32(list + GlyphList::kPageWidth);
  const std::uint32_t pack_y = g.load32(list + GlyphList::kPackY);
  const std::uint32_t pack_x = g.load32(list + GlyphList::kPackX);
  return half(width * pack_y + pack_x);
}

// The packing never compares its row with the page's height, and the bitmap routine writes
// max(size, top + rows) rows of (width + 1) / 2 bytes from the packing position: a glyph whose
// last byte would fall past the page's block is refused before anything is drawn.
void require_page_room(GuestCode& g, std::uint32_t list, std::uint32_t entry, std::uint32_t size) {
  const std::int64_t bitmap_rows =
      std::int64_t{g.load8(entry + FontGlyphEntry::kTop)} + g.load8(entry + FontGlyphEntry::kRows);
  const std::int64_t rows = std::max<std::int64_t>(as_signed(size), bitmap_rows);
  if (rows <= 0) return;
  const std::int64_t row_bytes = (g.load8(entry + FontGlyphEntry::kWidth) + 1) >> 1;
  const std::int64_t stride = as_signed(half(g.load32(list + GlyphList::kPageWidth)));
  const std::int64_t end =
      std::int64_t{as_signed(packing_offset(g, list))} + (rows - 1) * stride + row_bytes;
  if (end > std::int64_t{g.load32(list + GlyphList::kPageBytes)}) {
    throw std::runtime_error(kAtlasPageFullMessage);
  }
}

// a0 list, a1 code: v0 = the character's glyph entry in the pen's kind and size, its bitmap drawn
// into the page at the packing position (a tail jump to 0x16BFA8 with a3 = that byte of the page
// and t0 = the page's row pitch); 0 for the full-width space. A glyph that would not fit in the
// page is refused before it is drawn. Resumable at every instruction.
std::uint64_t guest_168D08(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = LookUp;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kLookUp:
      break;
    case F::kKindSite + 8:
      goto after_kind;
    case F::kSizeSite + 8:
      goto after_size;
    case F::kRowsEntrySite + 8:
      goto after_rows_entry;
    default:
      raise_unknown_resume_point(Routine::kLookUp, ctx.pc);
  }
  if (ctx.w(kA1) == kFullWidthSpace) {
    ctx.set_w(kV0, 0);
    return g.ret();
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  if (!call_method(g, pen_of(g, ctx.w(kS0)), FontPen::kKindSlot, F::kKindSite)) return 0;
after_kind:
  ctx.r(kS2) = ctx.r(kV0);
  if (!call_method(g, pen_of(g, ctx.w(kS0)), FontPen::kSizeSlot, F::kSizeSite)) return 0;
after_size:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.set_w(kA0, ctx.w(kS1) & 0xFFFF);
  ctx.r(kA1) = ctx.r(kS2);
  ctx.r(kA2) = ctx.r(kS3);
  if (!g.call(Callee::kGlyphEntry, F::kRowsEntrySite)) return 0;
after_rows_entry : {
  const std::uint32_t list = ctx.w(kS0);
  require_page_room(g, list, ctx.w(kV0), ctx.w(kS3));
  const std::uint32_t pixels = g.load32(list + GlyphList::kPixels);
  ctx.set_w(kA0, ctx.w(kS1) & 0xFFFF);
  ctx.r(kA1) = ctx.r(kS2);
  ctx.r(kA2) = ctx.r(kS3);
  ctx.set_w(kA3, pixels + packing_offset(g, list));
  ctx.set_w(kT0, half(g.load32(list + GlyphList::kPageWidth)));
}
  F::kFrame.close(g);
  return g.tail_jump(Callee::kDrawGlyph, F::kDrawJump);
}

struct Place {
  static constexpr GuestFrame kFrame{
      64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kRa, 48}}};
  static constexpr std::uint32_t kColourBuffer = 56;
  static constexpr std::uint32_t kTakeSite = 0x168DF8;
  static constexpr std::uint32_t kXSite = 0x168E0C;
  static constexpr std::uint32_t kYSite = 0x168E1C;
  static constexpr std::uint32_t kSizeSite = 0x168E2C;
  static constexpr std::uint32_t kColourSite = 0x168E40;
  static constexpr std::uint32_t kTextureSite = 0x168F54;
  static constexpr std::uint32_t kCountSite = 0x168F9C;
};

// (a + b) / c in EE single precision, from integers.
std::uint32_t texture_coordinate(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  using Ee = EeScalarArithmetic;
  return Ee::divide(Ee::int_to_single(as_signed(a + b)), Ee::int_to_single(as_signed(c)));
}

// a0 list, a1 glyph entry: takes a record and fills it at the pen with the entry's width, its
// texture rectangle at the packing cursor, then moves the cursor on (a new row when it reaches
// the page's width minus the pen's size). v0 = the new record's index. Resumable at every
// instruction.
std::uint64_t guest_168DD0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Place;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kPlace:
      break;
    case F::kTakeSite + 8:
      goto after_take;
    case F::kXSite + 8:
      goto after_x;
    case F::kYSite + 8:
      goto after_y;
    case F::kSizeSite + 8:
      goto after_size;
    case F::kColourSite + 8:
      goto after_colour;
    case F::kTextureSite + 8:
      goto after_texture;
    case F::kCountSite + 8:
      goto after_count;
    default:
      raise_unknown_resume_point(Routine::kPlace, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kA0, pool_of(g, ctx.w(kS0)));
  if (!g.call(Callee::kPoolTake, F::kTakeSite)) return 0;
after_take:
  ctx.r(kS2) = ctx.r(kV0);
  require_record(ctx.w(kS2));
  if (!call_method(g, pen_of(g, ctx.w(kS0)), FontPen::kXSlot, F::kXSite)) return 0;
after_x:
  ctx.r(kS3) = ctx.r(kV0);
  if (!call_method(g, pen_of(g, ctx.w(kS0)), FontPen::kYSlot, F::kYSite)) return 0;
after_y:
  ctx.r(kS4) = ctx.r(kV0);
  if (!call_method(g, pen_of(g, ctx.w(kS0)), FontPen::kSizeSlot, F::kSizeSite)) return 0;
after_size:
  ctx.r(kS5) = ctx.r(kV0);
  if (!call_pen_colour(g, pen_of(g, ctx.w(kS0)), g.sp() + F::kColourBuffer, F::kColourSite)) {
    return 0;
  }
after_colour : {
  const std::uint32_t list = ctx.w(kS0);
  const std::uint32_t record = ctx.w(kS2);
  const std::uint32_t x = ctx.w(kS3);
  const std::uint32_t y = ctx.w(kS4);
  const std::uint32_t size = ctx.w(kS5);
  copy_colour(g, record, g.sp() + F::kColourBuffer);
  g.store32(record + GlyphRecord::kX0, x);
  g.store32(record + GlyphRecord::kY0, y);
  copy_fade(g, record, list);
  const std::uint32_t width = g.load8(ctx.w(kS1) + FontGlyphEntry::kWidth);
  g.store32(record + GlyphRecord::kX1, x + width);
  g.store32(record + GlyphRecord::kY1, y + size);
  const std::uint32_t pack_x = g.load32(list + GlyphList::kPackX);
  const std::uint32_t pack_y = g.load32(list + GlyphList::kPackY);
  const std::uint32_t page_width = g.load32(list + GlyphList::kPageWidth);
  const std::uint32_t page_height = g.load32(list + GlyphList::kPageHeight);
  g.store32(record + GlyphRecord::kU0, texture_coordinate(pack_x, 0, page_width));
  g.store32(record + GlyphRecord::kV0, texture_coordinate(pack_y, 0, page_height));
  g.store32(record + GlyphRecord::kU1, texture_coordinate(pack_x, width, page_width));
  g.store32(record + GlyphRecord::kV1, texture_coordinate(pack_y, size, page_height));
  ctx.r(kA0) = ctx.r(kS0);
}
  if (!g.call(Routine::kTextureRegister, F::kTextureSite)) return 0;
after_texture : {
  const std::uint32_t list = ctx.w(kS0);
  const std::uint32_t size = ctx.w(kS5);
  g.store64(ctx.w(kS2) + GlyphRecord::kTex0, ctx.r(kV0));
  const std::uint32_t width = g.load8(ctx.w(kS1) + FontGlyphEntry::kWidth);
  const std::uint32_t pack_x = g.load32(list + GlyphList::kPackX) + ((width + 1) & 0x1FE);
  g.store32(list + GlyphList::kPackX, pack_x);
  if (as_signed(g.load32(list + GlyphList::kRowHeight)) < as_signed(size)) {
    g.store32(list + GlyphList::kRowHeight, size);
  }
  if (as_signed(pack_x) >= as_signed(g.load32(list + GlyphList::kPageWidth) - size)) {
    const std::uint32_t pack_y = g.load32(list + GlyphList::kPackY);
    const std::uint32_t row_height = g.load32(list + GlyphList::kRowHeight);
    g.store32(list + GlyphList::kPackX, 0);
    g.store32(list + GlyphList::kPackY, pack_y + row_height);
    g.store32(list + GlyphList::kRowHeight, 0);
  }
  ctx.set_w(kA0, pool_of(g, list));
}
  if (!g.call(Callee::kPoolCount, F::kCountSite)) return 0;
after_count:
  ctx.set_w(kV0, ctx.w(kV0) - 1);
  F::kFrame.close(g);
  return g.ret();
}

struct TextureRegister {
  // The exponent searches of the page's width and height: the head of each loop, and the join
  // where the out-of-line "no power of two from 128 to 1024" block comes back with exponent 0.
  static constexpr std::uint32_t kWidthHead = 0x1698C8;
  static constexpr std::uint32_t kWidthJoin = 0x1698CC;
  static constexpr std::uint32_t kHeightHead = 0x1698EC;
  static constexpr std::uint32_t kHeightJoin = 0x1698F0;
  static constexpr std::uint32_t kFirstExponent = 7;
  static constexpr std::uint32_t kLastExponent = 10;

  // The fixed fields of the GS TEX0 value: 4-bit indexed texels with their alpha, the font
  // palette, loaded on every change of the palette base.
  static constexpr std::uint64_t kIndexed4 = 0x14;
  static constexpr std::uint64_t kPaletteBase = 0x2E40;
  static constexpr std::uint64_t kPaletteLoad = 4;
};

// a0 list: v0 = the 64-bit GS TEX0 value of its page. Resumable at its loop heads and joins.
std::uint64_t guest_1698A0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = TextureRegister;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kTextureRegister:
      break;
    case F::kWidthHead:
      goto width_head;
    case F::kWidthJoin:
      goto width_join;
    case F::kHeightHead:
      goto height_head;
    case F::kHeightJoin:
      goto height_join;
    default:
      raise_unknown_resume_point(Routine::kTextureRegister, ctx.pc);
  }
  ctx.set_w(kT0, g.load32(ctx.w(kA0) + GlyphList::kPageWidth));
  ctx.set_w(kT1, g.load32(ctx.w(kA0) + GlyphList::kPageHeight));
  ctx.set_w(kV1, F::kFirstExponent);
  ctx.set_w(kA1, 1u << F::kFirstExponent);
width_head:
  if (ctx.w(kT0) != ctx.w(kA1)) {
    ctx.set_w(kV1, ctx.w(kV1) + 1);
    ctx.set_w(kA1, ctx.w(kA1) << 1);
    if (ctx.w(kV1) <= F::kLastExponent) {
      g.loop(F::kWidthHead);
      goto width_head;
    }
    ctx.set_w(kV1, 0);
    g.loop(F::kWidthJoin);
  }
width_join:
  ctx.r(kA2) = ctx.r(kV1);
  ctx.set_w(kV1, F::kFirstExponent);
  ctx.set_w(kA1, 1u << F::kFirstExponent);
height_head:
  if (ctx.w(kT1) != ctx.w(kA1)) {
    ctx.set_w(kV1, ctx.w(kV1) + 1);
    ctx.set_w(kA1, ctx.w(kA1) << 1);
    if (ctx.w(kV1) <= F::kLastExponent) {
      g.loop(F::kHeightHead);
      goto height_head;
    }
    ctx.set_w(kV1, 0);
    g.loop(F::kHeightJoin);
  }
height_join : {
  const std::uint64_t base = g.load32(ctx.w(kA0) + GlyphList::kTextureBase) & 0x3FFF;
  const std::uint64_t buffer_width = static_cast<std::uint32_t>(as_signed(ctx.w(kT0)) / 64) & 0x3F;
  ctx.r(kV0) = base | buffer_width << 14 | F::kIndexed4 << 20 | std::uint64_t{ctx.w(kA2)} << 26 |
               std::uint64_t{ctx.w(kV1)} << 30 | std::uint64_t{1} << 34 | F::kPaletteBase << 37 |
               F::kPaletteLoad << 61;
}
  return g.ret();
}

struct AddCharacter {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kLookUpSite = 0x169A68;
  static constexpr std::uint32_t kPlaceSite = 0x169A74;
  // The shared epilogue, to which the out-of-line space path branches back.
  static constexpr std::uint32_t kEpilogue = 0x169A84;
  static constexpr std::uint32_t kSpaceSizeSite = 0x169A9C;
};

// a0 list, a1 code: v0 = the character's advance: its glyph drawn, placed and counted; for the
// full-width space just the pen's size, with no record. Resumable at every instruction.
std::uint64_t guest_169A48(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = AddCharacter;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kAddCharacter:
      break;
    case F::kLookUpSite + 8:
      goto after_look_up;
    case F::kPlaceSite + 8:
      goto after_place;
    case F::kEpilogue:
      goto epilogue;
    case F::kSpaceSizeSite + 8:
      goto after_space_size;
    default:
      raise_unknown_resume_point(Routine::kAddCharacter, ctx.pc);
  }
  F::kFrame.open(g);
  if (ctx.w(kA1) == kFullWidthSpace) goto space;
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Routine::kLookUp, F::kLookUpSite)) return 0;
after_look_up:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Routine::kPlace, F::kPlaceSite)) return 0;
after_place:
  ctx.set_w(kV0, g.load8(ctx.w(kS1) + FontGlyphEntry::kWidth));
epilogue:
  F::kFrame.close(g);
  return g.ret();
space:
  if (!call_method(g, pen_of(g, ctx.w(kA0)), FontPen::kSizeSlot, F::kSpaceSizeSite)) return 0;
after_space_size:
  g.loop(F::kEpilogue);
  goto epilogue;
}

// ---- lines and symbols ---------------------------------------------------------------------

// The 8-byte TEX0 value of the game's texture record that the frame keeps at `slot`.
void keep_texture(GuestCode& g, std::uint32_t record, std::uint32_t slot) {
  g.store64(slot, g.load64(record + GlyphTextures::kTextureRecordTex0));
}

struct LinePieces {
  static constexpr GuestFrame kFrame{64, {{kS0, 0}, {kS1, 8}, {kS3, 16}, {kS4, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kTexture = 40;
  static constexpr std::uint32_t kColourBuffer = 48;
  static constexpr std::uint32_t kTextureSite = 0x168FE0;
  static constexpr std::uint32_t kColourSite = 0x168FF8;
  static constexpr std::uint32_t kSizeSite = 0x169008;
  static constexpr std::uint32_t kYSite = 0x169018;
  static constexpr std::uint32_t kXSite = 0x169028;
  static constexpr std::uint32_t kLeftTakeSite = 0x1690B0;
  static constexpr std::uint32_t kMiddleTakeSite = 0x169114;
  static constexpr std::uint32_t kRightTakeSite = 0x16916C;
  static constexpr std::uint32_t kCountSite = 0x1691F4;
};

// One piece of a line from x0 to x1, with texture U from the floats at u0 and u1. The list is in
// s0, the pen's x in s3 and the line's top in s4.
void fill_line_piece(GuestCode& g, std::uint32_t record, std::uint32_t x0, std::uint32_t x1,
                     std::uint32_t u0, std::uint32_t u1) {
  using F = LinePieces;
  using T = GlyphTextures;
  GuestContext& ctx = g.context();
  require_record(record);
  const std::uint32_t top = ctx.w(kS4);
  copy_colour(g, record, g.sp() + F::kColourBuffer);
  g.store32(record + GlyphRecord::kY0, top);
  g.store32(record + GlyphRecord::kY1, top + T::kLineHeight);
  copy_fade(g, record, ctx.w(kS0));
  g.store64(record + GlyphRecord::kTex0, g.load64(g.sp() + F::kTexture));
  g.store32(record + GlyphRecord::kV0, g.load32(T::kLineTopV));
  g.store32(record + GlyphRecord::kV1, g.load32(T::kLineBottomV));
  g.store32(record + GlyphRecord::kX0, x0);
  g.store32(record + GlyphRecord::kX1, x1);
  g.store32(record + GlyphRecord::kU0, g.load32(u0));
  g.store32(record + GlyphRecord::kU1, g.load32(u1));
}

// a0 list, a1 length n: a line of n pixels at the pen, 8 pixels high from half the pen's size
// below its y: a 3-pixel left end, a middle piece stretched over the rest and a 3-pixel right end,
// drawn from texture record 0. The pen and the packing cursor stay. v0 = the left piece's index.
// Resumable at every instruction.
std::uint64_t guest_168FC0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = LinePieces;
  using T = GlyphTextures;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kAddLinePieces:
      break;
    case F::kTextureSite + 8:
      goto after_texture;
    case F::kColourSite + 8:
      goto after_colour;
    case F::kSizeSite + 8:
      goto after_size;
    case F::kYSite + 8:
      goto after_y;
    case F::kXSite + 8:
      goto after_x;
    case F::kLeftTakeSite + 8:
      goto after_left_take;
    case F::kMiddleTakeSite + 8:
      goto after_middle_take;
    case F::kRightTakeSite + 8:
      goto after_right_take;
    case F::kCountSite + 8:
      goto after_count;
    default:
      raise_unknown_resume_point(Routine::kAddLinePieces, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kA0, T::kLineTexture);
  if (!g.call(T::kTextureRecordGetter, F::kTextureSite)) return 0;
after_texture:
  keep_texture(g, ctx.w(kV0), g.sp() + F::kTexture);
  if (!call_pen_colour(g, pen_of(g, ctx.w(kS0)), g.sp() + F::kColourBuffer, F::kColourSite)) {
    return 0;
  }
after_colour:
  if (!call_method(g, pen_of(g, ctx.w(kS0)), FontPen::kSizeSlot, F::kSizeSite)) return 0;
after_size:
  ctx.r(kS4) = ctx.r(kV0);
  if (!call_method(g, pen_of(g, ctx.w(kS0)), FontPen::kYSlot, F::kYSite)) return 0;
after_y:
  ctx.set_w(kS4, ctx.w(kV0) + half(ctx.w(kS4)));
  if (!call_method(g, pen_of(g, ctx.w(kS0)), FontPen::kXSlot, F::kXSite)) return 0;
after_x:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.set_w(kA0, pool_of(g, ctx.w(kS0)));
  if (!g.call(Callee::kPoolTake, F::kLeftTakeSite)) return 0;
after_left_take:
  fill_line_piece(g, ctx.w(kV0), ctx.w(kS3), ctx.w(kS3) + T::kLineEndWidth, T::kLineOuterLeftU,
                  T::kLineInnerLeftU);
  ctx.set_w(kA0, pool_of(g, ctx.w(kS0)));
  if (!g.call(Callee::kPoolTake, F::kMiddleTakeSite)) return 0;
after_middle_take:
  fill_line_piece(g, ctx.w(kV0), ctx.w(kS3) + T::kLineEndWidth,
                  ctx.w(kS3) + ctx.w(kS1) - T::kLineEndWidth, T::kLineInnerLeftU,
                  T::kLineInnerRightU);
  ctx.set_w(kA0, pool_of(g, ctx.w(kS0)));
  if (!g.call(Callee::kPoolTake, F::kRightTakeSite)) return 0;
after_right_take:
  fill_line_piece(g, ctx.w(kV0), ctx.w(kS3) + ctx.w(kS1) - T::kLineEndWidth,
                  ctx.w(kS3) + ctx.w(kS1), T::kLineInnerRightU, T::kLineOuterRightU);
  ctx.set_w(kA0, pool_of(g, ctx.w(kS0)));
  if (!g.call(Callee::kPoolCount, F::kCountSite)) return 0;
after_count:
  ctx.set_w(kV0, ctx.w(kV0) - 3);
  F::kFrame.close(g);
  return g.ret();
}

struct SymbolCell {
  static constexpr GuestFrame kFrame{
      64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};
  static constexpr std::uint32_t kTexture = 48;
  static constexpr std::uint32_t kColourBuffer = 56;
  static constexpr std::uint32_t kTextureSite = 0x169238;
  static constexpr std::uint32_t kColourSite = 0x169250;
  static constexpr std::uint32_t kYSite = 0x169260;
  static constexpr std::uint32_t kXSite = 0x169270;
  static constexpr std::uint32_t kTakeSite = 0x169290;
  static constexpr std::uint32_t kCountSite = 0x169360;
};

// a0 list, a1 symbol number n (not bounded): one 32 x 32 symbol at the pen, its texture
// rectangle the sheet's cell n scaled (EE single precision), drawn from texture record 4. The pen
// and the packing cursor stay. v0 = the new record's index. Resumable at every instruction.
std::uint64_t guest_169218(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = SymbolCell;
  using T = GlyphTextures;
  using Ee = EeScalarArithmetic;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kAddSymbolCell:
      break;
    case F::kTextureSite + 8:
      goto after_texture;
    case F::kColourSite + 8:
      goto after_colour;
    case F::kYSite + 8:
      goto after_y;
    case F::kXSite + 8:
      goto after_x;
    case F::kTakeSite + 8:
      goto after_take;
    case F::kCountSite + 8:
      goto after_count;
    default:
      raise_unknown_resume_point(Routine::kAddSymbolCell, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kA0, T::kSymbolTexture);
  if (!g.call(T::kTextureRecordGetter, F::kTextureSite)) return 0;
after_texture:
  keep_texture(g, ctx.w(kV0), g.sp() + F::kTexture);
  if (!call_pen_colour(g, pen_of(g, ctx.w(kS0)), g.sp() + F::kColourBuffer, F::kColourSite)) {
    return 0;
  }
after_colour:
  if (!call_method(g, pen_of(g, ctx.w(kS0)), FontPen::kYSlot, F::kYSite)) return 0;
after_y:
  ctx.r(kS4) = ctx.r(kV0);
  if (!call_method(g, pen_of(g, ctx.w(kS0)), FontPen::kXSlot, F::kXSite)) return 0;
after_x:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.set_w(kA0, pool_of(g, ctx.w(kS0)));
  if (!g.call(Callee::kPoolTake, F::kTakeSite)) return 0;
after_take : {
  ctx.r(kS2) = ctx.r(kV0);
  const std::uint32_t record = ctx.w(kS2);
  require_record(record);
  const std::uint32_t x = ctx.w(kS3);
  const std::uint32_t y = ctx.w(kS4);
  copy_colour(g, record, g.sp() + F::kColourBuffer);
  g.store32(record + GlyphRecord::kX0, x);
  g.store32(record + GlyphRecord::kY0, y);
  g.store32(record + GlyphRecord::kX1, x + T::kSymbolSide);
  g.store32(record + GlyphRecord::kY1, y + T::kSymbolSide);
  copy_fade(g, record, ctx.w(kS0));
  g.store64(record + GlyphRecord::kTex0, g.load64(g.sp() + F::kTexture));
  const std::uint32_t corner = T::kSymbolCorners + T::kSymbolCornerSize * ctx.w(kS1);
  const std::uint32_t u = g.load32(corner);
  const std::uint32_t v = g.load32(corner + 4);
  const std::uint32_t scale = g.load32(T::kSymbolScale);
  const std::uint32_t cell = g.load32(T::kSymbolCell);
  g.store32(record + GlyphRecord::kU0, Ee::multiply(scale, u));
  g.store32(record + GlyphRecord::kV0, Ee::multiply(scale, v));
  g.store32(record + GlyphRecord::kU1, Ee::multiply(scale, Ee::add_sub(u, cell, false)));
  g.store32(record + GlyphRecord::kV1, Ee::multiply(scale, Ee::add_sub(v, cell, false)));
  ctx.set_w(kA0, pool_of(g, ctx.w(kS0)));
}
  if (!g.call(Callee::kPoolCount, F::kCountSite)) return 0;
after_count:
  ctx.set_w(kV0, ctx.w(kV0) - 1);
  F::kFrame.close(g);
  return g.ret();
}

struct AddLine {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kPiecesSite = 0x169AC0;
};

// a0 list, a1 length: the line's three pieces; v0 = the length (the caller moves the pen).
std::uint64_t guest_169AB0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = AddLine;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kPiecesSite + 8:
      goto after_pieces;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(Routine::kAddLinePieces, F::kPiecesSite)) return 0;
after_pieces:
  ctx.r(kV0) = ctx.r(kS0);
  F::kFrame.close(g);
  return g.ret();
}

struct AddSymbol {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kCellSite = 0x169AE4;
};

// a0 list, a1 symbol number: the symbol; v0 = its advance, 32, whatever the number.
std::uint64_t guest_169AD8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = AddSymbol;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kCellSite + 8:
      goto after_cell;
    default:
      break;
  }
  F::kFrame.open(g);
  if (!g.call(Routine::kAddSymbolCell, F::kCellSite)) return 0;
after_cell:
  ctx.set_w(kV0, GlyphTextures::kSymbolSide);
  F::kFrame.close(g);
  return g.ret();
}

}  // namespace

void register_glyph_list_routines(TranslatedFunctionTable& table) {
  table.add(Routine::kClear, guest_168968);
  table.add(Routine::kCount, guest_168990);
  table.add(Routine::kRecolour, guest_1689A8);
  table.add(Routine::kSetAlpha, guest_168AC8);
  table.add(Routine::kSetAlphaStep, guest_168BC8);
  table.add(Routine::kFading, guest_168C60);
  table.add(Routine::kLookUp, guest_168D08);
  table.add(Routine::kPlace, guest_168DD0);
  table.add(Routine::kAddLinePieces, guest_168FC0);
  table.add(Routine::kAddSymbolCell, guest_169218);
  table.add(Routine::kTextureRegister, guest_1698A0);
  table.add(Routine::kAddCharacter, guest_169A48);
  table.add(Routine::kAddLine, guest_169AB0);
  table.add(Routine::kAddSymbol, guest_169AD8);
}

}  // namespace hq7
