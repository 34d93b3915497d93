// The game's cursor sprite routines: hiding a sprite, reading whether it is shown, placing it and
// moving it by a step that keeps it inside the screen, on the sprite number in a0; and the
// wrappers that fix the sprite number (0 the page end mark, 1 the line wait mark, 2 the choice
// focus mark, 3 the selection mark) and jump on to them. Showing a sprite and its per-frame update
// are served natively.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "guest/cursor_sprite.h"
#include "guest/translation_kit.h"
#include "translated/text/text_module.h"

namespace hq7 {

namespace {

using S = CursorSprite;

struct Routine {
  static constexpr std::uint32_t kHide = 0x16C790;
  static constexpr std::uint32_t kPlace = 0x16C898;
  static constexpr std::uint32_t kMove = 0x16C8C8;
  static constexpr std::uint32_t kState = 0x16C978;
};

std::uint32_t sprite_of(const GuestContext& ctx) { return S::at(ctx.w(kA0)); }

// a0 = n: +4 = 0, then +0 = 0.
std::uint64_t guest_16C790(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t sprite = sprite_of(ctx);
  g.store32(sprite + S::kHeldByInputMode, 0);
  g.store32(sprite + S::kShown, 0);
  return g.ret();
}

// a0 = n: v0 = +0.
std::uint64_t guest_16C978(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(sprite_of(ctx) + S::kShown));
  return g.ret();
}

// a0 = n, a1 = x, a2 = y: the target y, then the target x, as the EE converts them.
std::uint64_t guest_16C898(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t sprite = sprite_of(ctx);
  ctx.fpr[kF0] = EeScalarArithmetic::int_to_single(static_cast<std::int32_t>(ctx.w(kA2)));
  g.store32(sprite + S::kTargetY, ctx.fpr[kF0]);
  ctx.fpr[kF0] = EeScalarArithmetic::int_to_single(static_cast<std::int32_t>(ctx.w(kA1)));
  g.store32(sprite + S::kTargetX, ctx.fpr[kF0]);
  return g.ret();
}

// One axis of the move: the target + step, stored; the lower bound stored over it when the sum
// lies below it; then, reloaded, the edge less the sprite's extent stored over it when it lies
// beyond that.
void move_axis(GuestCode& g, std::uint32_t sprite, std::uint32_t target, std::uint32_t step,
               std::uint32_t extent, std::int32_t edge) {
  GuestContext& ctx = g.context();
  constexpr int kF1 = kF0 + 1;
  ctx.fpr[kF0] = g.load32(sprite + target);
  ctx.fpr[kF1] = EeScalarArithmetic::int_to_single(static_cast<std::int32_t>(step));
  ctx.fpr[kF0] = EeScalarArithmetic::add_sub(ctx.fpr[kF0], ctx.fpr[kF1], false);
  g.store32(sprite + target, ctx.fpr[kF0]);
  ctx.fpr[kF1] = g.load32(S::kMoveLowerBoundWord);
  ctx.fcr31 =
      EeScalarArithmetic::compare(EeCondition::kLess, ctx.fpr[kF0], ctx.fpr[kF1], ctx.fcr31);
  if ((ctx.fcr31 & kFcr31CompareBit) != 0) g.store32(sprite + target, ctx.fpr[kF1]);
  ctx.fpr[kF0] = g.load32(sprite + target);
  const auto room =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(edge) - g.load32(sprite + extent));
  ctx.fpr[kF1] = EeScalarArithmetic::int_to_single(room);
  ctx.fcr31 =
      EeScalarArithmetic::compare(EeCondition::kLess, ctx.fpr[kF1], ctx.fpr[kF0], ctx.fcr31);
  if ((ctx.fcr31 & kFcr31CompareBit) != 0) g.store32(sprite + target, ctx.fpr[kF1]);
}

// a0 = n, a1 = dx, a2 = dy: the move with clamping, x first.
std::uint64_t guest_16C8C8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t sprite = sprite_of(ctx);
  move_axis(g, sprite, S::kTargetX, ctx.w(kA1), S::kWidth, S::kMoveRightEdge);
  move_axis(g, sprite, S::kTargetY, ctx.w(kA2), S::kHeight, S::kMoveBottomEdge);
  return g.ret();
}

// How a wrapper hands its arguments on.
enum class Arguments : std::uint8_t {
  kNone,
  // a1 = x, a2 = y + the mark's drop below the pen.
  kPosition,
  // a1 = dx, a2 = dy.
  kStep,
};

struct Wrapper {
  std::uint32_t entry;
  std::uint32_t sprite;
  std::uint32_t target;
  Arguments arguments;
  // The jump to the target, after the frame is closed.
  std::uint32_t jump_site;
};

// The choice focus mark stands this far below the point it is placed at.
constexpr std::uint32_t kPlaceDrop = 6;
constexpr GuestFrame kWrapperFrame{16, {{kRa, 0}}};

constexpr Wrapper kWrappers[] = {
    {0x16CB10, S::kPageEndMark, Routine::kHide, Arguments::kNone, 0x16CB20},
    {0x16CB28, S::kPageEndMark, Routine::kState, Arguments::kNone, 0x16CB38},
    {0x16CBC8, S::kLineWaitMark, Routine::kHide, Arguments::kNone, 0x16CBD8},
    {0x16CBE0, S::kLineWaitMark, Routine::kState, Arguments::kNone, 0x16CBF0},
    {0x16CC38, S::kChoiceFocusMark, Routine::kHide, Arguments::kNone, 0x16CC48},
    {0x16CC50, S::kChoiceFocusMark, Routine::kPlace, Arguments::kPosition, 0x16CC6C},
    {0x16CC78, S::kChoiceFocusMark, Routine::kState, Arguments::kNone, 0x16CC88},
    {0x16CCE0, S::kSelectionMark, Routine::kHide, Arguments::kNone, 0x16CCF0},
    {0x16CCF8, S::kSelectionMark, Routine::kMove, Arguments::kStep, 0x16CD0C},
};

template <std::size_t kIndex>
std::uint64_t sprite_wrapper(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr Wrapper kWrapper = kWrappers[kIndex];
  GuestCode g(token, ctx, memory);
  kWrapperFrame.open(g);
  if constexpr (kWrapper.arguments == Arguments::kPosition) {
    ctx.set_w(kA2, ctx.w(kA1) + kPlaceDrop);
    ctx.r(kA1) = ctx.r(kA0);
  } else if constexpr (kWrapper.arguments == Arguments::kStep) {
    ctx.r(kA2) = ctx.r(kA1);
    ctx.r(kA1) = ctx.r(kA0);
  }
  ctx.set_w(kA0, kWrapper.sprite);
  kWrapperFrame.close(g);
  return g.tail_jump(kWrapper.target, kWrapper.jump_site);
}

template <std::size_t... kIndices>
void register_wrappers(TranslatedFunctionTable& table, std::index_sequence<kIndices...>) {
  (table.add(kWrappers[kIndices].entry, sprite_wrapper<kIndices>), ...);
}

}  // namespace

void register_cursor_sprites(TranslatedFunctionTable& table) {
  table.add(Routine::kHide, guest_16C790);
  table.add(Routine::kPlace, guest_16C898);
  table.add(Routine::kMove, guest_16C8C8);
  table.add(Routine::kState, guest_16C978);
  register_wrappers(table, std::make_index_sequence<std::size(kWrappers)>());
}

}  // namespace hq7
