// The effect task module of the executable: the setters of a task's routine and state words,
// the stop request, the immediate delete, hide and show of the pool's tasks, the pair that gives
// the input-mode effect its routines or takes them away, the start of the choice overlay, and the
// option query 0x175F78, a stub the game left in that answers 0 and changes nothing (page, save,
// card, chart and scene routines call it, card worker threads included, where nothing is routed).

#include <cstdint>

#include "guest/effect_task.h"
#include "guest/effect_task_walks.h"
#include "guest/translation_kit.h"
#include "text/guest_random.h"
#include "text/guest_random_state.h"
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

// ---- the task allocator and the random generator --------------------------------------------

struct Allocator {
  static constexpr std::uint32_t kEntry = 0x179B58;
  // The five words of the mode table, by mode: the code label that sets the mode's range.
  static constexpr std::uint32_t kModeTable = 0x22EBA8;
  static constexpr std::uint32_t kModes = 5;
  static constexpr std::uint32_t kModeJump = 0x179B78;
  static constexpr std::uint32_t kWalk = 0x179B8C;
  static constexpr std::uint32_t kTake = 0x179BA0;
};

// The labels of the mode table and the range of task addresses (from the pool's base, both
// ends inclusive) that each sets.
struct ModeRange {
  std::uint32_t label;
  std::uint32_t first;
  std::uint32_t last;
};
constexpr ModeRange kModeRanges[] = {
    {0x179C08, 0, 432},      // slots 0 to 9
    {0x179BF8, 480, 576},    // slots 10 to 12
    {0x179B80, 624, 1056},   // slots 13 to 22
    {0x179C14, 1104, 1536},  // slots 23 to 32
    {0x179C24, 1584, 1728},  // slots 33 to 36
};

// a0 mode: v0 the first free task of the mode's range, taken (word +8 the mode, +0 1, the rest 0),
// or 0 when the range is full. A mode of 5 or more would take the word at guest address 0 as its
// range: it returns 0 and writes nothing. v0 holds the task looked at, v1 the range's last.
std::uint64_t guest_179B58(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Allocator::kEntry:
      break;
    case Allocator::kWalk:
      goto walk;
    case Allocator::kTake:
      goto take;
    default:
      raise_unknown_resume_point(Allocator::kEntry, ctx.pc);
  }
  ctx.set_w(kV0, 0);
  if (ctx.w(kA0) >= Allocator::kModes) return g.ret();
  {
    const std::uint32_t label = g.load32(Allocator::kModeTable + 4 * ctx.w(kA0));
    const ModeRange* range = nullptr;
    for (const ModeRange& r : kModeRanges) {
      if (r.label == label) range = &r;
    }
    if (range == nullptr) return g.tail_jump_indirect(label, Allocator::kModeJump);
    const std::uint32_t pool = g.load32(EffectTaskPool::kAddressWord);
    ctx.set_w(kV0, pool + range->first);
    ctx.set_w(kV1, pool + range->last);
  }
  if (ctx.w(kV1) < ctx.w(kV0)) {
    ctx.set_w(kV0, 0);
    return g.ret();
  }
walk:
  while (g.load32(ctx.w(kV0)) != 0) {
    ctx.set_w(kV0, ctx.w(kV0) + EffectTaskPool::kTaskSize);
    if (ctx.w(kV0) > ctx.w(kV1)) {
      ctx.set_w(kV0, 0);
      return g.ret();
    }
    g.loop(Allocator::kWalk);
  }
take:
  g.store32(ctx.w(kV0) + T::kMode, ctx.w(kA0));
  g.store32(ctx.w(kV0), 1);
  for (std::uint32_t offset = 4; offset < EffectTaskPool::kTaskSize; offset += 4) {
    if (offset != T::kMode) g.store32(ctx.w(kV0) + offset, 0);
  }
  return g.ret();
}

struct RandomGenerator {
  static constexpr std::uint32_t kEntry = 0x17A6E8;
  static constexpr std::uint32_t kSeed = 0x17A698;
  static constexpr std::uint32_t kFloat = 0x17A8B0;
  static constexpr std::uint32_t kSemaphore = 0x20C7D0;
  static constexpr std::uint32_t kSemaphoreWait = 0x1536A8;
  static constexpr std::uint32_t kSemaphoreSignal = 0x153A70;
  static constexpr std::uint32_t kWaitSite = 0x17A6F8;
  static constexpr std::uint32_t kSeedSite = 0x17A71C;
  static constexpr std::uint32_t kFirstTwist = 0x17A740;
  static constexpr std::uint32_t kSecondTwist = 0x17A7A0;
  static constexpr std::uint32_t kSignalSite = 0x17A890;
  static constexpr std::uint32_t kGenerateSite = 0x17A8B8;
  static constexpr std::uint32_t kScaled = 0x17A8D8;
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
};

constexpr std::uint32_t kStateWords = GuestRandomState::kStateWords;
constexpr std::uint32_t kStateCount = GuestRandomState::kStateWordCount;
constexpr std::uint32_t kTwistDistance = GuestRandomState::kTwistDistance;

std::uint32_t state_word(GuestCode& g, std::uint32_t k) { return g.load32(kStateWords + 4 * k); }

// mt[k] from mt[k], mt[next] and mt[far], as MT19937 regenerates it.
void twist(GuestCode& g, std::uint32_t k, std::uint32_t next, std::uint32_t far) {
  const std::uint32_t y = (state_word(g, k) & 0x80000000) | (state_word(g, next) & 0x7FFFFFFF);
  const std::uint32_t mix = g.load32(GuestRandomState::kTwistWords + 4 * (y & 1));
  g.store32(kStateWords + 4 * k, state_word(g, far) ^ (y >> 1) ^ mix);
}

// The game's random generator: v0 the next 32-bit output of its MT19937 state, taken under the
// generator's semaphore. v1 counts the words regenerated.
std::uint64_t guest_17A6E8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = RandomGenerator;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kWaitSite + 8:
      goto after_wait;
    case F::kSeedSite + 8:
      goto regenerate;
    case F::kFirstTwist:
      goto first_twist;
    case F::kSecondTwist:
      goto second_twist;
    case F::kSignalSite + 8:
      goto after_signal;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.set_w(kA0, F::kSemaphore);
  if (!g.call(F::kSemaphoreWait, F::kWaitSite)) return 0;
after_wait:
  if (g.load32(GuestRandomState::kIndex) < GuestRandomState::kRegenerate) goto draw;
  if (g.load32(GuestRandomState::kIndex) == GuestRandomState::kUnseeded) {
    ctx.set_w(kA0, GuestRandomState::kDefaultSeed);
    if (!g.call(F::kSeed, F::kSeedSite)) return 0;
  }
regenerate:
  ctx.set_w(kV1, 0);
first_twist:
  while (ctx.w(kV1) < kStateCount - kTwistDistance) {
    twist(g, ctx.w(kV1), ctx.w(kV1) + 1, ctx.w(kV1) + kTwistDistance);
    ctx.set_w(kV1, ctx.w(kV1) + 1);
    g.loop(F::kFirstTwist);
  }
second_twist:
  while (ctx.w(kV1) < kStateCount - 1) {
    twist(g, ctx.w(kV1), ctx.w(kV1) + 1, ctx.w(kV1) + kTwistDistance - kStateCount);
    ctx.set_w(kV1, ctx.w(kV1) + 1);
    if (ctx.w(kV1) < kStateCount - 1) g.loop(F::kSecondTwist);
  }
  twist(g, kStateCount - 1, 0, kTwistDistance - 1);
  g.store32(GuestRandomState::kIndex, 0);
draw : {
  const std::uint32_t index = g.load32(GuestRandomState::kIndex);
  std::uint32_t y = state_word(g, index);
  g.store32(GuestRandomState::kIndex, index + 1);
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680;
  y ^= (y << 15) & 0xEFC60000;
  y ^= y >> 18;
  ctx.set_w(kS0, y);
}
  ctx.set_w(kA0, F::kSemaphore);
  if (!g.call(F::kSemaphoreSignal, F::kSignalSite)) return 0;
after_signal:
  ctx.r(kV0) = ctx.r(kS0);
  F::kFrame.close(g);
  return g.ret();
}

// The game's seeding routine, served natively: a0 the seed.
std::uint64_t guest_17A698(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  seed_guest_random(memory.ram, ctx.w(kA0));
  return g.ret();
}

// f0 = the next random output converted to single precision toward zero (an output with bit 31
// set converted halved, its low bit kept, and doubled) times the random scale.
std::uint64_t guest_17A8B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = RandomGenerator;
  constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kFloat:
      break;
    case F::kGenerateSite + 8:
      goto after_generate;
    case F::kScaled:
      goto scaled;
    default:
      raise_unknown_resume_point(F::kFloat, ctx.pc);
  }
  kFrame.open(g);
  if (!g.call(F::kEntry, F::kGenerateSite)) return 0;
after_generate : {
  const std::uint32_t y = ctx.w(kV0);
  if ((y & 0x80000000) == 0) {
    ctx.fpr[kF0] = EeScalarArithmetic::int_to_single(static_cast<std::int32_t>(y));
  } else {
    const std::uint32_t half =
        EeScalarArithmetic::int_to_single(static_cast<std::int32_t>((y >> 1) | (y & 1)));
    ctx.fpr[kF0] = EeScalarArithmetic::add_sub(half, half, false);
  }
}
scaled:
  ctx.fpr[kF0] = EeScalarArithmetic::multiply(ctx.fpr[kF0], g.load32(GuestRandomState::kScale));
  kFrame.close(g);
  return g.ret();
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
  table.add(Allocator::kEntry, guest_179B58);
  table.add(RandomGenerator::kEntry, guest_17A6E8);
  table.add(RandomGenerator::kSeed, guest_17A698);
  table.add(RandomGenerator::kFloat, guest_17A8B0);
  table.add(Routine::kChoiceOverlayStart, guest_17D3B8);
  table.add(Routine::kInputModeEffectOff, guest_186020);
  table.add(Routine::kInputModeEffectOn, guest_186050);
}

}  // namespace hq7
