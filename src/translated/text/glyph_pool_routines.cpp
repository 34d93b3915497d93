// The game's glyph pool and glyph cursor routines: the pool's count, its records and the take
// that hands out the next one; the pool's one cursor with its four virtual methods (rewind, step,
// next, set_range), through which every walk over a glyph list goes; and, beside them, the font
// object's ruby bound and the placing of the second pen at the first.

#include <cstdint>

#include "guest/font_records.h"
#include "guest/glyph_cursor.h"
#include "guest/translation_kit.h"
#include "translated/text/text_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kClear = 0x169C38;
  static constexpr std::uint32_t kRecord = 0x169C40;
  static constexpr std::uint32_t kTake = 0x169C70;
  static constexpr std::uint32_t kCount = 0x169CB0;
  // The same count, for the cursor's methods.
  static constexpr std::uint32_t kCursorCount = 0x169CB8;
  static constexpr std::uint32_t kCursor = 0x169CC0;
  static constexpr std::uint32_t kRewind = GlyphNode::kRewind;
  static constexpr std::uint32_t kStep = GlyphNode::kStep;
  static constexpr std::uint32_t kNext = GlyphNode::kNext;
  static constexpr std::uint32_t kSetRange = GlyphNode::kSetRange;
  static constexpr std::uint32_t kSetRubyBound = 0x169E58;
  static constexpr std::uint32_t kRubyBound = 0x169E60;
  static constexpr std::uint32_t kPlaceSecondPen = 0x169E68;
};

// The record at pool + kRecords, index i, is 56 i bytes on.
std::uint32_t record_address(std::uint32_t records, std::uint32_t index) {
  return records + GlyphRecord::kSize * index;
}

// a0 pool: used = 0.
std::uint64_t guest_169C38(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + GlyphPool::kUsed, 0);
  return g.ret();
}

// a0 pool, a1 index: v0 = the record at index while 0 <= index < used, else 0.
std::uint64_t guest_169C40(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV1, g.load32(ctx.w(kA0) + GlyphPool::kUsed));
  ctx.set_w(kV0, 0);
  if (GlyphCursor::holds(static_cast<std::int32_t>(ctx.w(kA1)),
                         static_cast<std::int32_t>(ctx.w(kV1)))) {
    ctx.set_w(kV0, record_address(g.load32(ctx.w(kA0) + GlyphPool::kRecords), ctx.w(kA1)));
  }
  return g.ret();
}

// glyph_pool_take, a0 pool: counts one more record used and hands it out while the count stays
// below the capacity; otherwise the count becomes the capacity and v0 = 0. The record at index
// capacity - 1 is never handed out.
std::uint64_t guest_169C70(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t pool = ctx.w(kA0);
  ctx.set_w(kV1, g.load32(pool + GlyphPool::kUsed));
  ctx.set_w(kA1, g.load32(pool + GlyphPool::kCapacity));
  ctx.set_w(kA2, ctx.w(kV1) + 1);
  g.store32(pool + GlyphPool::kUsed, ctx.w(kA2));
  if (static_cast<std::int32_t>(ctx.w(kA2)) < static_cast<std::int32_t>(ctx.w(kA1))) {
    ctx.set_w(kV0, record_address(g.load32(pool + GlyphPool::kRecords), ctx.w(kV1)));
    return g.ret();
  }
  g.store32(pool + GlyphPool::kUsed, ctx.w(kA1));
  ctx.set_w(kV0, 0);
  return g.ret();
}

// a0 pool: v0 = used (both count routines).
std::uint64_t guest_169CB0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + GlyphPool::kUsed));
  return g.ret();
}

constexpr TranslatedFunction guest_169CB8 = guest_169CB0;

// The method in byte `slot` of the cursor's class record.
std::uint32_t cursor_method(GuestCode& g, std::uint32_t cursor, std::uint32_t slot) {
  return g.load32(g.load32(cursor + GlyphNode::kClass) + slot);
}

struct CursorOfPool {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kRewindSite = 0x169CD8;
};

// a0 pool: rewinds the pool's cursor (its slot 0) and returns it. Resumable at every instruction.
std::uint64_t guest_169CC0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = CursorOfPool;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kCursor:
      break;
    case F::kRewindSite + 8:
      goto after_rewind;
    default:
      raise_unknown_resume_point(Routine::kCursor, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.set_w(kS0, g.load32(ctx.w(kA0) + GlyphPool::kNode));
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kT9, cursor_method(g, ctx.w(kS0), GlyphNode::kRewindSlot));
  if (!g.call_indirect(ctx.w(kT9), F::kRewindSite)) return 0;
after_rewind:
  ctx.r(kV0) = ctx.r(kS0);
  F::kFrame.close(g);
  return g.ret();
}

// The cursor methods that read their pool's count keep the cursor in s0 over that call.
constexpr GuestFrame kCursorMethodFrame{16, {{kS0, 0}, {kRa, 8}}};

struct Rewind {
  static constexpr std::uint32_t kCountSite = 0x169D80;
};

// rewind, a0 cursor: index = 0, remaining = used of its pool.
std::uint64_t guest_169D68(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Rewind;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kCountSite + 8:
      goto after_count;
    default:
      break;
  }
  kCursorMethodFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + GlyphNode::kPool));
  if (!g.call(Routine::kCursorCount, F::kCountSite)) return 0;
after_count : {
  const GlyphCursorPosition position = GlyphCursor::rewind(static_cast<std::int32_t>(ctx.w(kV0)));
  g.store32(ctx.w(kS0) + GlyphNode::kIndex, static_cast<std::uint32_t>(position.index));
  g.store32(ctx.w(kS0) + GlyphNode::kRemaining, static_cast<std::uint32_t>(position.remaining));
}
  kCursorMethodFrame.close(g);
  return g.ret();
}

// step, a0 cursor: v0 = 1 with one step fewer while steps remain, else 0.
std::uint64_t guest_169D98(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t cursor = ctx.w(kA0);
  GlyphCursorPosition position{0,
                               static_cast<std::int32_t>(g.load32(cursor + GlyphNode::kRemaining))};
  ctx.set_w(kV0, 0);
  if (GlyphCursor::step(position)) {
    g.store32(cursor + GlyphNode::kRemaining, static_cast<std::uint32_t>(position.remaining));
    ctx.set_w(kV0, 1);
  }
  return g.ret();
}

struct Next {
  static constexpr std::uint32_t kRecordSite = 0x169DD4;
};

// next, a0 cursor: v0 = the record at the index (0 outside the live records), then index + 1.
std::uint64_t guest_169DB8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Next;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kRecordSite + 8:
      goto after_record;
    default:
      break;
  }
  kCursorMethodFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + GlyphNode::kPool));
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + GlyphNode::kIndex));
  if (!g.call(Routine::kRecord, F::kRecordSite)) return 0;
after_record:
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + GlyphNode::kIndex) + 1);
  g.store32(ctx.w(kS0) + GlyphNode::kIndex, ctx.w(kV1));
  kCursorMethodFrame.close(g);
  return g.ret();
}

struct SetRange {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kCountSite = 0x169E10;
  // The one backward branch a range that is not empty takes.
  static constexpr std::uint32_t kRangeBranch = 0x169E38;
};

// set_range, a0 cursor, a1 first, a2 last: index = first, remaining = the records from first to
// the smaller of last and used - 1 (0 when there are none).
std::uint64_t guest_169DF0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = SetRange;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kCountSite + 8:
      goto after_count;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  g.store32(ctx.w(kS0) + GlyphNode::kIndex, ctx.w(kS1));
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + GlyphNode::kPool));
  if (!g.call(Routine::kCursorCount, F::kCountSite)) return 0;
after_count : {
  const GlyphCursorPosition position = GlyphCursor::set_range(
      static_cast<std::int32_t>(ctx.w(kS1)), static_cast<std::int32_t>(ctx.w(kS2)),
      static_cast<std::int32_t>(ctx.w(kV0)));
  if (position.remaining > 0) g.loop(F::kRangeBranch);
  g.store32(ctx.w(kS0) + GlyphNode::kRemaining, static_cast<std::uint32_t>(position.remaining));
}
  F::kFrame.close(g);
  return g.ret();
}

// a0 record, a1: word +36 = a1 (on the font object: its ruby bound).
std::uint64_t guest_169E58(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + FontObject::kRubyBound, ctx.w(kA1));
  return g.ret();
}

// a0 record: v0 = word +36.
std::uint64_t guest_169E60(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + FontObject::kRubyBound));
  return g.ret();
}

struct PlaceSecondPen {
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kFirstXSite = 0x169E84;
  static constexpr std::uint32_t kFirstYSite = 0x169E98;
  static constexpr std::uint32_t kSecondSizeSite = 0x169EAC;
  static constexpr std::uint32_t kRubyOffsetSite = 0x169EB8;
  static constexpr std::uint32_t kSetXSite = 0x169ECC;
  static constexpr std::uint32_t kSetYSite = 0x169EE0;
  static constexpr std::uint32_t kRubyBoundJump = 0x169F00;
  // The ruby bound lies this far left of the first pen's x.
  static constexpr std::uint32_t kRubyBoundMargin = 16;
};

// a0 font object: the second pen at the first pen's x and at its y minus the second pen's size
// plus its ruby offset; the ruby bound = the first pen's x - 16. Resumable at every instruction.
std::uint64_t guest_169E68(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = PlaceSecondPen;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kPlaceSecondPen:
      break;
    case F::kFirstXSite + 8:
      goto after_first_x;
    case F::kFirstYSite + 8:
      goto after_first_y;
    case F::kSecondSizeSite + 8:
      goto after_second_size;
    case F::kRubyOffsetSite + 8:
      goto after_ruby_offset;
    case F::kSetXSite + 8:
      goto after_set_x;
    case F::kSetYSite + 8:
      goto after_set_y;
    default:
      raise_unknown_resume_point(Routine::kPlaceSecondPen, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kFirstPen));
  ctx.set_w(kT9, g.load32(g.load32(ctx.w(kA0) + FontPen::kClass) + FontPen::kXSlot));
  if (!g.call_indirect(ctx.w(kT9), F::kFirstXSite)) return 0;
after_first_x:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kFirstPen));
  ctx.set_w(kT9, g.load32(g.load32(ctx.w(kA0) + FontPen::kClass) + FontPen::kYSlot));
  if (!g.call_indirect(ctx.w(kT9), F::kFirstYSite)) return 0;
after_first_y:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kSecondPen));
  ctx.set_w(kT9, g.load32(g.load32(ctx.w(kA0) + FontPen::kClass) + FontPen::kSizeSlot));
  if (!g.call_indirect(ctx.w(kT9), F::kSecondSizeSite)) return 0;
after_second_size:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kSecondPen));
  if (!g.call(FontPen::kGetRubyOffset, F::kRubyOffsetSite)) return 0;
after_ruby_offset:
  ctx.set_w(kS2, ctx.w(kS2) - ctx.w(kS3) + ctx.w(kV0));
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kSecondPen));
  ctx.r(kA1) = ctx.r(kS1);
  if (!g.call(FontPen::kSetX, F::kSetXSite)) return 0;
after_set_x:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + FontObject::kSecondPen));
  ctx.r(kA1) = ctx.r(kS2);
  if (!g.call(FontPen::kSetY, F::kSetYSite)) return 0;
after_set_y:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, ctx.w(kS1) - F::kRubyBoundMargin);
  F::kFrame.close(g);
  return g.tail_jump(Routine::kSetRubyBound, F::kRubyBoundJump);
}

}  // namespace

void register_glyph_pool_routines(TranslatedFunctionTable& table) {
  table.add(Routine::kClear, guest_169C38);
  table.add(Routine::kRecord, guest_169C40);
  table.add(Routine::kTake, guest_169C70);
  table.add(Routine::kCount, guest_169CB0);
  table.add(Routine::kCursorCount, guest_169CB8);
  table.add(Routine::kCursor, guest_169CC0);
  table.add(Routine::kRewind, guest_169D68);
  table.add(Routine::kStep, guest_169D98);
  table.add(Routine::kNext, guest_169DB8);
  table.add(Routine::kSetRange, guest_169DF0);
  table.add(Routine::kSetRubyBound, guest_169E58);
  table.add(Routine::kRubyBound, guest_169E60);
  table.add(Routine::kPlaceSecondPen, guest_169E68);
}

}  // namespace hq7
