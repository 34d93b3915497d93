// The pointer selection's step and exit: each frame the held direction buttons steer cursor block
// 3 with acceleration and smoothing in the EE's float rules; a confirm asks the hot-spot search
// for one of the record's ten targets (the last one when nothing is under the pointer), ends the
// selection and moves the script to that target.

#include <cstdint>
#include <initializer_list>
#include <stdexcept>

#include "guest/translation_kit.h"
#include "translated/actors/actors_module.h"

namespace hq7 {

namespace {

using E = EeScalarArithmetic;

// The callee-saved float register that holds the smoothing factor.
constexpr int kF20 = 20;

struct Routine {
  static constexpr std::uint32_t kExit = 0x118F48;
  static constexpr std::uint32_t kStep = 0x118F90;
};

struct Callee {
  static constexpr std::uint32_t kManager = 0x10FB38;
  static constexpr std::uint32_t kScriptData = 0x1133A8;
  static constexpr std::uint32_t kSetContext = 0x1114F0;
  static constexpr std::uint32_t kPageReset = 0x1114F8;
  static constexpr std::uint32_t kTransfer = 0x10D868;
  static constexpr std::uint32_t kPadRead = 0x15FEC8;
  static constexpr std::uint32_t kMovePointer = 0x16CCF8;
  static constexpr std::uint32_t kHidePointer = 0x16CCE0;
  static constexpr std::uint32_t kPointerReset = 0x135C30;
  static constexpr std::uint32_t kHotSpotValue = 0x135C60;
};

// The selection's record.
struct Record {
  static constexpr std::uint32_t kContext = 0;
  static constexpr std::uint32_t kSpeed = 8;
  static constexpr std::uint32_t kTargetSpeed = 12;
  static constexpr std::uint32_t kSmoothing = 16;
  static constexpr std::uint32_t kAcceleration = 20;
  static constexpr std::uint32_t kStepX = 24;
  static constexpr std::uint32_t kStepY = 28;
  static constexpr std::uint32_t kWantedX = 32;
  static constexpr std::uint32_t kWantedY = 36;
  static constexpr std::uint32_t kTargets = 40;
  static constexpr std::uint32_t kTargetSize = 8;
  static constexpr std::uint32_t kTargetCount = 10;
  static constexpr std::uint32_t kTargetLabel = 4;
};

// The game's floats.
struct Float {
  static constexpr std::uint32_t kHeldSmoothing = 0x235EA0;
  static constexpr std::uint32_t kStartSpeed = 0x235EA4;
  static constexpr std::uint32_t kIdleSmoothing = 0x235EA8;
  static constexpr std::uint32_t kSmallestNegative = 0x235EAC;
  static constexpr std::uint32_t kSmallestPositive = 0x235EB0;
  static constexpr std::uint32_t kHighestSpeed = 0x235EB4;
};

struct Button {
  static constexpr std::uint16_t kUp = 0x10;
  static constexpr std::uint16_t kRight = 0x20;
  static constexpr std::uint16_t kDown = 0x40;
  static constexpr std::uint16_t kLeft = 0x80;
  static constexpr std::uint16_t kDirections = 0xF0;
  static constexpr std::uint16_t kConfirm = 0x2100;
};

constexpr std::uint32_t kZeroFloat = 0;
// The target taken when nothing is under the pointer.
constexpr std::uint32_t kNoMatchTarget = 9;

struct Step {
  // s0 = the record, s1 = the manager, s2 = the target; f20 = the smoothing factor, kept at
  // sp + 0x30; the pad read leaves the held and newly pressed halfwords at sp + 0x20 and 0x22.
  static constexpr GuestFrame kFrame{64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 0x28}}};
  static constexpr std::uint32_t kFloatSlot = 0x30;
  static constexpr std::uint32_t kHeld = 0x20;
  static constexpr std::uint32_t kPressed = 0x22;
  static constexpr std::uint32_t kManagerSite = 0x118FB4;
  static constexpr std::uint32_t kPadSite = 0x118FC8;
  // The smallest-step rule runs once per axis: v1 = 0 for x, 4 for y.
  static constexpr std::uint32_t kAxisLoop = 0x1190A0;
  static constexpr std::uint32_t kMoveSite = 0x119144;
  static constexpr std::uint32_t kHotSpotSite = 0x1191A0;
  static constexpr std::uint32_t kPageResetSite = 0x1191B8;
  static constexpr std::uint32_t kExitSite = 0x1191C0;
  static constexpr std::uint32_t kScriptSite = 0x1191C8;
  static constexpr std::uint32_t kTransferJump = 0x1191F8;
};

void open_step(GuestCode& g) {
  Step::kFrame.open(g);
  g.store32(g.sp() + Step::kFloatSlot, g.context().fpr[kF20]);
}

void close_step(GuestCode& g) {
  g.context().fpr[kF20] = g.load32(g.sp() + Step::kFloatSlot);
  Step::kFrame.close(g);
}

// a0 = the record: one frame of the selection.
std::uint64_t guest_118F90(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Step;
  using R = Record;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kStep:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kPadSite + 8:
      goto after_pad;
    case F::kAxisLoop:
      goto axis_loop;
    case F::kMoveSite + 8:
      goto after_move;
    case F::kHotSpotSite + 8:
      goto after_hot_spot;
    case F::kPageResetSite + 8:
      goto after_page_reset;
    case F::kExitSite + 8:
      goto after_exit;
    case F::kScriptSite + 8:
      goto after_script;
    default:
      raise_unknown_resume_point(Routine::kStep, ctx.pc);
  }
  open_step(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.fpr[kF20] = g.load32(Float::kHeldSmoothing);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.set_w(kA0, g.sp() + F::kHeld);
  ctx.set_w(kA1, g.sp() + F::kPressed);
  if (!g.call(Callee::kPadRead, F::kPadSite)) return 0;
after_pad:
  ctx.set_w(kV0, g.load16(g.sp() + F::kHeld));
  g.store32(ctx.w(kS0) + R::kWantedY, kZeroFloat);
  g.store32(ctx.w(kS0) + R::kWantedX, kZeroFloat);
  if ((ctx.w(kV0) & Button::kUp) != 0) {
    g.store32(ctx.w(kS0) + R::kWantedY, E::negate(g.load32(ctx.w(kS0) + R::kSpeed)));
  }
  if ((ctx.w(kV0) & Button::kDown) != 0) {
    g.store32(ctx.w(kS0) + R::kWantedY, g.load32(ctx.w(kS0) + R::kSpeed));
  }
  if ((ctx.w(kV0) & Button::kLeft) != 0) {
    g.store32(ctx.w(kS0) + R::kWantedX, E::negate(g.load32(ctx.w(kS0) + R::kSpeed)));
  }
  if ((ctx.w(kV0) & Button::kRight) != 0) {
    g.store32(ctx.w(kS0) + R::kWantedX, g.load32(ctx.w(kS0) + R::kSpeed));
  }
  if ((ctx.w(kV0) & Button::kDirections) == 0) {
    ctx.fpr[1] = g.load32(Float::kStartSpeed);
    g.store32(ctx.w(kS0) + R::kSpeed, ctx.fpr[1]);
    g.store32(ctx.w(kS0) + R::kTargetSpeed, ctx.fpr[1]);
    ctx.fpr[kF20] = g.load32(Float::kIdleSmoothing);
  }
  // Smoothing: step += k * (wanted - step), for x and then y.
  for (const std::uint32_t axis : {0u, 4u}) {
    const std::uint32_t step = ctx.w(kS0) + R::kStepX + axis;
    const std::uint32_t wanted = ctx.w(kS0) + R::kWantedX + axis;
    ctx.fpr[0] = E::add_sub(g.load32(wanted), g.load32(step), true);
    ctx.fpr[0] = E::multiply(ctx.fpr[kF20], ctx.fpr[0]);
    ctx.fpr[0] = E::add_sub(g.load32(step), ctx.fpr[0], false);
    g.store32(step, ctx.fpr[0]);
  }
  ctx.r(kV1) = 0;
axis_loop:
  // The smallest step: a wanted step whose smoothed step is still below the smallest step in
  // its direction jumps there at once.
  ctx.fpr[0] = g.load32(ctx.w(kS0) + R::kStepX + ctx.w(kV1));
  ctx.fpr[1] = g.load32(ctx.w(kS0) + R::kWantedX + ctx.w(kV1));
  if (!E::test(EeCondition::kEqual, ctx.fpr[1], kZeroFloat)) {
    const std::uint32_t negative = g.load32(Float::kSmallestNegative);
    const std::uint32_t positive = g.load32(Float::kSmallestPositive);
    const bool small_negative = E::test(EeCondition::kLess, negative, ctx.fpr[0]) &&
                                E::test(EeCondition::kLess, ctx.fpr[0], kZeroFloat);
    const bool small_positive = !small_negative &&
                                E::test(EeCondition::kLessEqual, kZeroFloat, ctx.fpr[0]) &&
                                E::test(EeCondition::kLess, ctx.fpr[0], positive);
    if (small_negative || small_positive) {
      ctx.fpr[0] = E::test(EeCondition::kLess, ctx.fpr[1], kZeroFloat) ? negative : positive;
      g.store32(ctx.w(kS0) + R::kStepX + ctx.w(kV1), ctx.fpr[0]);
    }
  }
  ctx.set_w(kV1, ctx.w(kV1) + 4);
  if (ctx.w(kV1) <= 4) {
    g.loop(F::kAxisLoop);
    goto axis_loop;
  }
  ctx.set_w(kA0, static_cast<std::uint32_t>(E::single_to_int(g.load32(ctx.w(kS0) + R::kStepX))));
  ctx.set_w(kA1, static_cast<std::uint32_t>(E::single_to_int(g.load32(ctx.w(kS0) + R::kStepY))));
  if (!g.call(Callee::kMovePointer, F::kMoveSite)) return 0;
after_move:
  // Speed: the target speed grows to its limit, the speed follows it.
  ctx.fpr[0] = E::add_sub(g.load32(ctx.w(kS0) + R::kTargetSpeed),
                          g.load32(ctx.w(kS0) + R::kAcceleration), false);
  ctx.fpr[1] = g.load32(Float::kHighestSpeed);
  if (E::test(EeCondition::kLess, ctx.fpr[1], ctx.fpr[0])) ctx.fpr[0] = ctx.fpr[1];
  g.store32(ctx.w(kS0) + R::kTargetSpeed, ctx.fpr[0]);
  ctx.fpr[1] = g.load32(ctx.w(kS0) + R::kSpeed);
  ctx.fpr[0] = E::add_sub(ctx.fpr[0], ctx.fpr[1], true);
  ctx.fpr[0] = E::multiply(g.load32(ctx.w(kS0) + R::kSmoothing), ctx.fpr[0]);
  ctx.fpr[0] = E::add_sub(ctx.fpr[1], ctx.fpr[0], false);
  g.store32(ctx.w(kS0) + R::kSpeed, ctx.fpr[0]);
  if ((g.load16(g.sp() + F::kPressed) & Button::kConfirm) == 0) {
    close_step(g);
    return g.ret();
  }
  if (!g.call(Callee::kHotSpotValue, F::kHotSpotSite)) return 0;
after_hot_spot:
  // Ten targets: an answer other than -1 (nothing under the pointer) or 0..9 would take a target
  // from beyond the record.
  if (ctx.w(kV0) != 0xFFFFFFFF && ctx.w(kV0) >= Record::kTargetCount) {
    throw std::runtime_error("Invalid original 118F90 target index");
  }
  ctx.set_w(kS2, ctx.w(kV0) == 0xFFFFFFFF ? kNoMatchTarget : ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kPageReset, F::kPageResetSite)) return 0;
after_page_reset:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kExit, F::kExitSite)) return 0;
after_exit:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kScriptData, F::kScriptSite)) return 0;
after_script:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.set_w(kV1, ctx.w(kS0) + R::kTargets + R::kTargetSize * ctx.w(kS2));
  ctx.set_w(kA1, g.load32(ctx.w(kV1)));
  ctx.set_w(kA2, g.load32(ctx.w(kV1) + R::kTargetLabel));
  ctx.r(kA3) = 0;
  close_step(g);
  return g.tail_jump(Callee::kTransfer, F::kTransferJump);
}

struct Exit {
  // s0 = the record.
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kHideSite = 0x118F58;
  static constexpr std::uint32_t kResetSite = 0x118F60;
  static constexpr std::uint32_t kManagerSite = 0x118F68;
  static constexpr std::uint32_t kContextJump = 0x118F84;
};

// a0 = the record: cursor block 3 hidden, the hot-spot pointer reset and the saved context object
// back.
std::uint64_t guest_118F48(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Exit;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kExit:
      break;
    case F::kHideSite + 8:
      goto after_hide;
    case F::kResetSite + 8:
      goto after_reset;
    case F::kManagerSite + 8:
      goto after_manager;
    default:
      raise_unknown_resume_point(Routine::kExit, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kHidePointer, F::kHideSite)) return 0;
after_hide:
  if (!g.call(Callee::kPointerReset, F::kResetSite)) return 0;
after_reset:
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + Record::kContext));
  F::kFrame.close(g);
  return g.tail_jump(Callee::kSetContext, F::kContextJump);
}

}  // namespace

void add_pointer_selection_step(TranslatedFunctionTable& table) {
  table.add(Routine::kExit, guest_118F48);
  table.add(Routine::kStep, guest_118F90);
}

}  // namespace hq7
