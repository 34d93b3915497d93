// The game's pen routines: the small methods of a FontPen that move it, set and read its kind,
// size and spacing, set and copy its colours, and set the second pen's ruby offset. Each takes the
// pen in a0 (the colour copy the buffer in a0 and the pen in a1). The pen's getters and its x and y
// setters are not here: the dispatcher has them served natively.

#include <cstdint>

#include "guest/font_records.h"
#include "guest/translation_kit.h"
#include "translated/text/text_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kMoveX = 0x1682F8;
  static constexpr std::uint32_t kSetKind = 0x168318;
  static constexpr std::uint32_t kSetSize = 0x168340;
  static constexpr std::uint32_t kSetLineSpacing = 0x168380;
  static constexpr std::uint32_t kLineSpacing = 0x168388;
  static constexpr std::uint32_t kSetLetterSpacing = 0x168390;
  static constexpr std::uint32_t kLetterSpacing = 0x168398;
  static constexpr std::uint32_t kSetColour = 0x1683A0;
  static constexpr std::uint32_t kCopyColour = FontPen::kCopyColour;
  static constexpr std::uint32_t kSetSecondColour = 0x1683C8;
  static constexpr std::uint32_t kSetKindFramed = 0x1684F0;
  static constexpr std::uint32_t kSetRubyOffset = 0x1686D0;
};

// The font descriptor's default glyph size, a routine of the text layout module.
constexpr std::uint32_t kDefaultSize = 0x16BF88;

// a0 pen, a1 delta: x += delta.
std::uint64_t guest_1682F8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + FontPen::kX) + ctx.w(kA1));
  g.store32(ctx.w(kA0) + FontPen::kX, ctx.w(kV0));
  return g.ret();
}

// The kind store of both kind setters: kind = a1 unless a1 is 255 (v0 holds 255 after it).
void store_kind(GuestCode& g) {
  GuestContext& ctx = g.context();
  ctx.set_w(kV0, FontPen::kKeep);
  if (ctx.w(kA1) != ctx.w(kV0)) g.store32(ctx.w(kA0) + FontPen::kKind, ctx.w(kA1));
}

// a0 pen, a1 kind.
std::uint64_t guest_168318(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  store_kind(g);
  return g.ret();
}

// a0 pen, a1 kind: the same store from a routine that builds and drops a stack frame first.
std::uint64_t guest_1684F0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kFrame = 16;
  GuestCode g(token, ctx, memory);
  g.reserve_frame(kFrame);
  g.release_frame(kFrame);
  store_kind(g);
  return g.ret();
}

struct SetSize {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kDefaultSizeSite = 0x168358;
};

// a0 pen, a1 size: a size of 0 stands for the font's default size; the size is stored unless it
// is 255. v0 = the size considered.
std::uint64_t guest_168340(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = SetSize;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kDefaultSizeSite + 8:
      goto after_default_size;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kV0) = ctx.r(kA1);
  if (ctx.w(kA1) == 0) {
    if (!g.call(kDefaultSize, F::kDefaultSizeSite)) return 0;
  }
after_default_size:
  if (ctx.w(kV0) != FontPen::kKeep) g.store32(ctx.w(kS0) + FontPen::kSize, ctx.w(kV0));
  F::kFrame.close(g);
  return g.ret();
}

// a0 pen, a1: the word at `kOffset` = a1.
template <std::uint32_t kOffset>
std::uint64_t set_pen_word(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + kOffset, ctx.w(kA1));
  return g.ret();
}

// a0 pen: v0 = the word at `kOffset`.
template <std::uint32_t kOffset>
std::uint64_t pen_word(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + kOffset));
  return g.ret();
}

// a0 pen, a1 red, a2 green, a3 blue: the low bytes into the colour at `kOffset`.
template <std::uint32_t kOffset>
std::uint64_t set_pen_colour(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store8(ctx.w(kA0) + kOffset, static_cast<std::uint8_t>(ctx.w(kA1)));
  g.store8(ctx.w(kA0) + kOffset + 1, static_cast<std::uint8_t>(ctx.w(kA2)));
  g.store8(ctx.w(kA0) + kOffset + 2, static_cast<std::uint8_t>(ctx.w(kA3)));
  return g.ret();
}

// a0 buffer, a1 pen: the four colour bytes into the buffer, one by one (neither address needs
// alignment); v0 = the buffer.
std::uint64_t guest_1683B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.r(kV0) = ctx.r(kA0);
  for (std::uint32_t i = 0; i < 4; ++i) {
    ctx.set_w(kV1, g.load8(ctx.w(kA1) + FontPen::kColour + i));
    g.store8(ctx.w(kA0) + i, static_cast<std::uint8_t>(ctx.w(kV1)));
  }
  return g.ret();
}

constexpr TranslatedFunction guest_168380 = set_pen_word<FontPen::kLineSpacing>;
constexpr TranslatedFunction guest_168388 = pen_word<FontPen::kLineSpacing>;
constexpr TranslatedFunction guest_168390 = set_pen_word<FontPen::kLetterSpacing>;
constexpr TranslatedFunction guest_168398 = pen_word<FontPen::kLetterSpacing>;
constexpr TranslatedFunction guest_1683A0 = set_pen_colour<FontPen::kColour>;
constexpr TranslatedFunction guest_1683C8 = set_pen_colour<FontPen::kSecondColour>;
constexpr TranslatedFunction guest_1686D0 = set_pen_word<FontPen::kRubyOffset>;

}  // namespace

void register_pen_routines(TranslatedFunctionTable& table) {
  table.add(Routine::kMoveX, guest_1682F8);
  table.add(Routine::kSetKind, guest_168318);
  table.add(Routine::kSetSize, guest_168340);
  table.add(Routine::kSetLineSpacing, guest_168380);
  table.add(Routine::kLineSpacing, guest_168388);
  table.add(Routine::kSetLetterSpacing, guest_168390);
  table.add(Routine::kLetterSpacing, guest_168398);
  table.add(Routine::kSetColour, guest_1683A0);
  table.add(Routine::kCopyColour, guest_1683B0);
  table.add(Routine::kSetSecondColour, guest_1683C8);
  table.add(Routine::kSetKindFramed, guest_1684F0);
  table.add(Routine::kSetRubyOffset, guest_1686D0);
}

}  // namespace hq7
