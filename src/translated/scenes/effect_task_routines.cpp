// The effect task module of the executable: the setters of a task's routine and state words,
// the stop request, the immediate delete, hide and show of the pool's tasks, the pair that gives
// the input-mode effect its routines or takes them away, the start of the choice overlay, and the
// option query 0x175F78, a stub the game left in that answers 0 and changes nothing (page, save,
// card, chart and scene routines call it, card worker threads included, where nothing is routed).

#include <cstdint>

#include "guest/effect_task.h"
#include "guest/effect_task_walks.h"
#include "guest/translation_kit.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

using T = EffectTask;
using R = EffectTaskRoutine;

struct Routine {
  static constexpr std::uint32_t kOptionQuery = 0x175F78;
  static constexpr std::uint32_t kSetUpdate = 0x179C40;
  static constexpr std::uint32_t kSetDraw = 0x179C48;
  static constexpr std::uint32_t kSetChange = 0x179C50;
  static constexpr std::uint32_t kSetCleanup = 0x179C58;
  static constexpr std::uint32_t kSetPhase = 0x179C60;
  static constexpr std::uint32_t kSetDone = 0x179C68;
  static constexpr std::uint32_t kNotDone = 0x179C70;
  static constexpr std::uint32_t kChoiceOverlayStep = 0x17D380;
  static constexpr std::uint32_t kChoiceOverlayStart = 0x17D3B8;
  static constexpr std::uint32_t kInputModeEffectOff = 0x186020;
  static constexpr std::uint32_t kInputModeEffectOn = 0x186050;
};

// Served by the call dispatcher at the show walk's call site: the task's hidden word cleared.
constexpr std::uint32_t kShow = 0x17A1A8;
constexpr std::uint32_t kShowSite = 0x17A0B4;
// The input-mode effect's update and draw routines.
constexpr std::uint32_t kInputModeUpdate = 0x185E18;
constexpr std::uint32_t kInputModeDraw = 0x185F80;
// The choice overlay's update routines: while it rises, and once its level is stepped.
constexpr std::uint32_t kChoiceOverlayUpdate = 0x17D3E0;
constexpr std::uint32_t kChoiceOverlaySteppedUpdate = 0x17D418;
// Tasks of this allocation mode (the interval widget and the notices) are never hidden.
constexpr std::uint32_t kWidgetMode = 4;

std::uint64_t guest_175F78(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, 0);
  return g.ret();
}

// a0 task, a1 value: the task's word at `kOffset` := a1.
template <std::uint32_t kOffset>
std::uint64_t set_task_word(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + kOffset, ctx.w(kA1));
  return g.ret();
}

constexpr TranslatedFunction guest_179C40 = set_task_word<T::kUpdateRoutine>;
constexpr TranslatedFunction guest_179C48 = set_task_word<T::kDrawRoutine>;
constexpr TranslatedFunction guest_179C50 = set_task_word<T::kChangeRoutine>;
constexpr TranslatedFunction guest_179C58 = set_task_word<T::kCleanupRoutine>;
constexpr TranslatedFunction guest_179C60 = set_task_word<T::kPhase>;
constexpr TranslatedFunction guest_179C68 = set_task_word<T::kDone>;

// a0 task: v0 = 1 while its done word is 0.
std::uint64_t guest_179C70(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + T::kDone) == 0 ? 1 : 0);
  return g.ret();
}

constexpr std::uint32_t kStopLoopHead = 0x179C90;

// a0 task: its stop request, when it is an active slot.
std::uint64_t guest_179C80(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  request_effect_task_stop(g, ctx.w(kA0), [&g] { g.loop(kStopLoopHead); });
  return g.ret();
}

// a0 task: hidden.
std::uint64_t guest_17A198(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  hide_effect_task(g, ctx.w(kA0));
  return g.ret();
}

// A walk's frame: s0 the task argument, s1 the slot, s2 the slot's index.
struct PoolWalk {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
};

// Opens the walk's frame at slot 0 of the pool (refused for `routine` while there is none).
void open_walk(GuestCode& g, std::uint32_t routine) {
  GuestContext& ctx = g.context();
  const std::uint32_t pool = effect_task_pool_for(g, routine);
  PoolWalk::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kS1, pool);
  ctx.set_w(kS2, 0);
}

// On to the next slot; false after the last.
bool next_slot(GuestCode& g, std::uint32_t loop_head) {
  GuestContext& ctx = g.context();
  ctx.set_w(kS2, ctx.w(kS2) + 1);
  ctx.set_w(kS1, ctx.w(kS1) + EffectTaskPool::kTaskSize);
  if (ctx.w(kS2) >= EffectTaskPool::kSlotCount) return false;
  g.loop(loop_head);
  return true;
}

std::uint64_t close_walk(GuestCode& g) {
  PoolWalk::kFrame.close(g);
  return g.ret();
}

struct Delete {
  static constexpr std::uint32_t kLoopHead = 0x179D70;
  static constexpr std::uint32_t kCleanupSite = 0x179D98;
};

// a0 task: deleted at once when it is an active slot: its cleanup routine, if any, called with
// the task, then its active word and its stop request cleared. Resumable at every instruction:
// its entry and its cleanup call's return are its only points.
std::uint64_t guest_179D48(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Delete;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kDelete:
      break;
    case F::kCleanupSite + 8:
      goto after_cleanup;
    default:
      raise_unknown_resume_point(R::kDelete, ctx.pc);
  }
  open_walk(g, R::kDelete);
  do {
    if (g.load32(ctx.w(kS1) + T::kActive) != 0 && ctx.w(kS1) == ctx.w(kS0)) {
      ctx.set_w(kV0, g.load32(ctx.w(kS1) + T::kCleanupRoutine));
      if (ctx.w(kV0) != 0) {
        ctx.r(kA0) = ctx.r(kS0);
        if (!g.call_indirect(ctx.w(kV0), F::kCleanupSite)) return 0;
      }
    after_cleanup:
      g.store32(ctx.w(kS1) + T::kActive, 0);
      g.store32(ctx.w(kS1) + T::kStopRequest, 0);
    }
  } while (next_slot(g, F::kLoopHead));
  return close_walk(g);
}

struct HideAll {
  static constexpr std::uint32_t kLoopHead = 0x17A040;
  static constexpr std::uint32_t kHideSite = 0x17A064;
};

// Hides every active task but the widgets.
std::uint64_t guest_17A028(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = HideAll;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kHideSite + 8:
      goto after_hide;
    default:
      break;
  }
  open_walk(g, R::kHideAll);
  do {
    if (g.load32(ctx.w(kS1) + T::kActive) != 0 && g.load32(ctx.w(kS1) + T::kMode) != kWidgetMode) {
      ctx.r(kA0) = ctx.r(kS1);
      if (!g.call(R::kHide, F::kHideSite)) return 0;
    }
  after_hide:;
  } while (next_slot(g, F::kLoopHead));
  return close_walk(g);
}

constexpr std::uint32_t kShowLoopHead = 0x17A0A4;

// Shows every active task, widgets included.
std::uint64_t guest_17A090(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kShowSite + 8:
      goto after_show;
    default:
      break;
  }
  open_walk(g, R::kShowAll);
  do {
    if (g.load32(ctx.w(kS1) + T::kActive) != 0) {
      ctx.r(kA0) = ctx.r(kS1);
      if (!g.call(kShow, kShowSite)) return 0;
    }
  after_show:;
  } while (next_slot(g, kShowLoopHead));
  return close_walk(g);
}

// a0 task: update routine `kUpdate` (call at `kUpdateSite`), then a tail jump to the draw
// setter with `kDraw`.
template <std::uint32_t kUpdate, std::uint32_t kDraw, std::uint32_t kUpdateSite,
          std::uint32_t kDrawJump>
std::uint64_t set_routine_pair(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kUpdateSite + 8:
      goto after_update;
    default:
      break;
  }
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA1, kUpdate);
  if (!g.call(Routine::kSetUpdate, kUpdateSite)) return 0;
after_update:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, kDraw);
  kFrame.close(g);
  return g.tail_jump(Routine::kSetDraw, kDrawJump);
}

constexpr TranslatedFunction guest_186020 = set_routine_pair<0, 0, 0x186030, 0x186044>;
constexpr TranslatedFunction guest_186050 =
    set_routine_pair<kInputModeUpdate, kInputModeDraw, 0x186064, 0x18607C>;

// a0 overlay task: its choice sub-task's update routine takes the sub-task's draw routine, and
// the overlay gets its own update routine.
std::uint64_t guest_17D3B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + T::kPayload));
  g.store32(ctx.w(kV0) + T::kUpdateRoutine, g.load32(ctx.w(kV0) + T::kDrawRoutine));
  g.store32(ctx.w(kA0) + T::kUpdateRoutine, kChoiceOverlayUpdate);
  return g.ret();
}

// The choice overlay's level record (the word at the overlay task's +44): the level and the copy
// the step keeps of it.
struct OverlayLevel {
  static constexpr std::uint32_t kLevel = 20;
  static constexpr std::uint32_t kSavedLevel = 24;
};

// a0 overlay task: the level kept, a level not above 0 made 0, and the task's update routine the
// stepped one.
std::uint64_t guest_17D380(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  constexpr std::uint32_t kSetterJump = 0x17D3B0;
  constexpr int kF1 = kF0 + 1;
  GuestCode g(token, ctx, memory);
  kFrame.open(g);
  ctx.set_w(kV1, g.load32(ctx.w(kA0) + T::kPayload));
  ctx.fpr[kF0] = g.load32(ctx.w(kV1) + OverlayLevel::kLevel);
  EeScalarArithmetic::check_input(ctx.fpr[kF0]);
  g.store32(ctx.w(kV1) + OverlayLevel::kSavedLevel, ctx.fpr[kF0]);
  ctx.fpr[kF1] = 0;
  ctx.fcr31 =
      EeScalarArithmetic::compare(EeCondition::kLessEqual, ctx.fpr[kF0], ctx.fpr[kF1], ctx.fcr31);
  if ((ctx.fcr31 & kFcr31CompareBit) != 0) g.store32(ctx.w(kV1) + OverlayLevel::kLevel, 0);
  ctx.set_w(kA1, kChoiceOverlaySteppedUpdate);
  kFrame.close(g);
  return g.tail_jump(Routine::kSetUpdate, kSetterJump);
}

}  // namespace

void register_effect_task_routines(TranslatedFunctionTable& table) {
  table.add(Routine::kOptionQuery, guest_175F78);
  table.add(Routine::kSetUpdate, guest_179C40);
  table.add(Routine::kSetDraw, guest_179C48);
  table.add(Routine::kSetChange, guest_179C50);
  table.add(Routine::kSetCleanup, guest_179C58);
  table.add(Routine::kSetPhase, guest_179C60);
  table.add(Routine::kSetDone, guest_179C68);
  table.add(Routine::kNotDone, guest_179C70);
  table.add(R::kRequestStop, guest_179C80);
  table.add(R::kDelete, guest_179D48);
  table.add(R::kHideAll, guest_17A028);
  table.add(R::kShowAll, guest_17A090);
  table.add(R::kHide, guest_17A198);
  table.add(Routine::kChoiceOverlayStep, guest_17D380);
  table.add(Routine::kChoiceOverlayStart, guest_17D3B8);
  table.add(Routine::kInputModeEffectOff, guest_186020);
  table.add(Routine::kInputModeEffectOn, guest_186050);
}

}  // namespace hq7
