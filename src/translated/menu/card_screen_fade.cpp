// The card screens' timed fade of the game's fade word: reset, the two preparations, the start,
// the running test and the per-frame step that turns the level into the fade word.

#include <cstdint>

#include "guest/card_screen_records.h"
#include "guest/translation_kit.h"
#include "translated/menu/menu_module.h"

namespace hq7 {

namespace {

using F = ScreenFade;

struct Routine {
  static constexpr std::uint32_t kReset = 0x1A1B18;
  static constexpr std::uint32_t kPrepareDown = 0x1A1B40;
  static constexpr std::uint32_t kPrepareUp = 0x1A1B50;
  static constexpr std::uint32_t kStart = 0x1A1B68;
  static constexpr std::uint32_t kRunning = 0x1A1B78;
  static constexpr std::uint32_t kStep = 0x1A1B98;
};

constexpr std::uint32_t kFadeWordRoutine = 0x19E3E8;
// The first site is a tail jump and needs no resume case; the second is a call that returns into
// the step.
constexpr std::uint32_t kHeldJumpSite = 0x1A1BB8;
constexpr std::uint32_t kFadeWordSite = 0x1A1BCC;
constexpr GuestFrame kStepFrame{16, {{kRa, 0}}};
// The all-zero word is also 0.0 in single precision, so it can be stored as a level and passed to
// the float compare.
constexpr std::uint32_t kZero = 0;

std::uint64_t guest_1A1B18(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Idle without complete: the running test gives 0 and the step holds the level at 0. The step
  // size and direction are not reset.
  g.store32(F::kComplete, 0);
  g.store32(F::kIdle, 1);
  g.store32(F::kTarget, kZero);
  g.store32(F::kLevel, kZero);
  return g.ret();
}

std::uint64_t guest_1A1B40(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Level and target start equal, so the fade runs from the value in f12 down to 0. The raw
  // register bits are stored, and the idle word is left for the start routine to clear.
  g.store32(F::kDirectionUp, 0);
  g.store32(F::kLevel, ctx.fpr[12]);
  g.store32(F::kTarget, ctx.fpr[12]);
  return g.ret();
}

std::uint64_t guest_1A1B50(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The level climbs from 0 to the target in f12.
  g.store32(F::kLevel, kZero);
  g.store32(F::kDirectionUp, 1);
  g.store32(F::kTarget, ctx.fpr[12]);
  return g.ret();
}

std::uint64_t guest_1A1B68(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Both words must be 0 for the step to advance the level. Start after a preparation, which sets
  // the level, target and direction but neither of these words.
  g.store32(F::kIdle, 0);
  g.store32(F::kComplete, 0);
  return g.ret();
}

std::uint64_t guest_1A1B78(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const bool runs = g.load32(F::kIdle) == 0 && g.load32(F::kComplete) == 0;
  ctx.set_w(kV0, runs ? 1 : 0);
  return g.ret();
}

// The fade word for the level found, then the level one step on; the EE's single-precision
// arithmetic and compares throughout, so a denormal, infinite or NaN operand refuses the frame.
std::uint64_t guest_1A1B98(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kStep:
      break;
    case kFadeWordSite + 8:
      goto after_fade_word;
    default:
      raise_unknown_resume_point(Routine::kStep, ctx.pc);
  }
  kStepFrame.open(g);
  // After a finished upward fade the step size is passed as both arguments, so they are equal. The
  // frame is closed first, because the tail jump returns straight to this routine's caller.
  if (g.load32(F::kComplete) != 0) {
    ctx.fpr[12] = g.load32(F::kStep);
    ctx.fpr[13] = ctx.fpr[12];
    kStepFrame.close(g);
    return g.tail_jump(kFadeWordRoutine, kHeldJumpSite);
  }
  // Sent before the level moves, so the first frame shows the starting level. An idle fade still
  // sends its word here.
  ctx.fpr[12] = g.load32(F::kTarget);
  ctx.fpr[13] = g.load32(F::kLevel);
  if (!g.call(kFadeWordRoutine, kFadeWordSite)) return 0;
after_fade_word:
  if (g.load32(F::kIdle) == 0) {
    const std::uint32_t step = g.load32(F::kStep);
    const std::uint32_t level = g.load32(F::kLevel);
    if (g.load32(F::kDirectionUp) != 0) {
      const std::uint32_t target = g.load32(F::kTarget);
      const std::uint32_t next = EeScalarArithmetic::add_sub(level, step, false);
      // Clamped so the level does not overshoot: level 28, step 4 and target 30 give 32, which is
      // stored as 30.
      if (EeScalarArithmetic::test(EeCondition::kLessEqual, target, next)) {
        g.store32(F::kLevel, target);
        g.store32(F::kComplete, 1);
        g.store32(F::kIdle, 1);
      } else {
        g.store32(F::kLevel, next);
      }
    } else {
      const std::uint32_t next = EeScalarArithmetic::add_sub(level, step, true);
      // Level 3 with step 4 gives -1, stored as 0. Only idle is set here, not complete, so later
      // steps keep sending target and level 0 through the normal path.
      if (EeScalarArithmetic::test(EeCondition::kLessEqual, next, kZero)) {
        g.store32(F::kLevel, kZero);
        g.store32(F::kIdle, 1);
      } else {
        g.store32(F::kLevel, next);
      }
    }
  }
  kStepFrame.close(g);
  return g.ret();
}

}  // namespace

// The step's entry here must equal the one in its resume switch, or a first call would be refused
// as an unknown resume point.
void register_card_screen_fade(TranslatedFunctionTable& table) {
  table.add(Routine::kReset, guest_1A1B18);
  table.add(Routine::kPrepareDown, guest_1A1B40);
  table.add(Routine::kPrepareUp, guest_1A1B50);
  table.add(Routine::kStart, guest_1A1B68);
  table.add(Routine::kRunning, guest_1A1B78);
  table.add(Routine::kStep, guest_1A1B98);
}

}  // namespace hq7
