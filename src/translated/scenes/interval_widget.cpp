// The interval widget and the auto-stop notice of the text display: tasks of the effect task
// pool's widget slots whose small payloads the call dispatcher places in the effect task heap at
// the two allocation sites. The player's overlay draws both from their payloads; their own draw
// and cleanup routines are named here but never run.

#include <cstdint>

#include "guest/effect_task.h"
#include "guest/translation_kit.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

using T = EffectTask;

struct Routine {
  static constexpr std::uint32_t kIntervalWidget = 0x1897B8;
  static constexpr std::uint32_t kSetLevel = 0x189870;
  static constexpr std::uint32_t kAutoStopNotice = 0x189DE8;
};

// The pool allocator, the task setters, the game's allocation routine and the system table's
// word getter.
constexpr std::uint32_t kAllocateTask = 0x179B58;
constexpr std::uint32_t kSetUpdate = 0x179C40;
constexpr std::uint32_t kSetDraw = 0x179C48;
constexpr std::uint32_t kSetCleanup = 0x179C58;
constexpr std::uint32_t kSetPhase = 0x179C60;
constexpr std::uint32_t kAllocate = 0x17A560;
constexpr std::uint32_t kSystemWord = 0x10B278;

constexpr std::uint32_t kWidgetMode = 4;
constexpr std::uint32_t kShownPhase = 1;
// The allocation's tag: a3 and t0.
constexpr std::uint32_t kAllocationFlags = 0;
constexpr std::uint32_t kAllocationKind = 13;

// The widget's payload: the system word and the level.
struct IntervalPayload {
  static constexpr std::uint32_t kSize = 16;
  static constexpr std::uint32_t kName = 0x22F150;
  static constexpr std::uint32_t kLine = 219;
  static constexpr std::uint32_t kSystemWord = 0;
  static constexpr std::uint32_t kLevel = 12;
  static constexpr std::int32_t kTopLevel = 9;
};

// The notice's payload: its variant.
struct NoticePayload {
  static constexpr std::uint32_t kSize = 4;
  static constexpr std::uint32_t kName = 0x22F170;
  static constexpr std::uint32_t kLine = 125;
  static constexpr std::uint32_t kVariant = 0;
};

constexpr std::uint32_t kIntervalDraw = 0x189898;
constexpr std::uint32_t kIntervalCleanup = 0x189DD0;
constexpr std::uint32_t kNoticeDraw = 0x189E80;
constexpr std::uint32_t kNoticeCleanup = 0x18A048;

std::uint32_t clamp_level(std::uint32_t level) {
  const auto value = static_cast<std::int32_t>(level);
  if (value < 0) return 0;
  if (value > IntervalPayload::kTopLevel) return IntervalPayload::kTopLevel;
  return level;
}

// The setter at `site` with a0 = the task in `task_register` and a1 = value.
bool set_task_word(GuestCode& g, int task_register, std::uint32_t setter, std::uint32_t value,
                   std::uint32_t site) {
  g.context().r(kA0) = g.context().r(task_register);
  g.context().set_w(kA1, value);
  return g.call(setter, site);
}

void set_allocation_arguments(GuestContext& ctx, std::uint32_t size, std::uint32_t name,
                              std::uint32_t line) {
  ctx.set_w(kA0, size);
  ctx.set_w(kA1, name);
  ctx.set_w(kA2, line);
  ctx.set_w(kA3, kAllocationFlags);
  ctx.set_w(kT0, kAllocationKind);
}

struct IntervalWidget {
  // s0 the level, s1 the task.
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kTaskSite = 0x1897D0;
  static constexpr std::uint32_t kDrawSite = 0x1897E0;
  static constexpr std::uint32_t kPhaseSite = 0x1897EC;
  static constexpr std::uint32_t kCleanupSite = 0x1897FC;
  static constexpr std::uint32_t kPayloadSite = 0x18981C;
  static constexpr std::uint32_t kSystemWordSite = 0x189828;
};

// a0 level: a widget task showing the level clamped to 0..9; v0 = the task.
std::uint64_t guest_1897B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = IntervalWidget;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kTaskSite + 8:
      goto after_task;
    case F::kDrawSite + 8:
      goto after_draw;
    case F::kPhaseSite + 8:
      goto after_phase;
    case F::kCleanupSite + 8:
      goto after_cleanup;
    case F::kPayloadSite + 8:
      goto after_payload;
    case F::kSystemWordSite + 8:
      goto after_system_word;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, kWidgetMode);
  if (!g.call(kAllocateTask, F::kTaskSite)) return 0;
after_task:
  ctx.r(kS1) = ctx.r(kV0);
  if (!set_task_word(g, kS1, kSetDraw, kIntervalDraw, F::kDrawSite)) return 0;
after_draw:
  if (!set_task_word(g, kS1, kSetPhase, kShownPhase, F::kPhaseSite)) return 0;
after_phase:
  if (!set_task_word(g, kS1, kSetCleanup, kIntervalCleanup, F::kCleanupSite)) return 0;
after_cleanup:
  set_allocation_arguments(ctx, IntervalPayload::kSize, IntervalPayload::kName,
                           IntervalPayload::kLine);
  if (!g.call(kAllocate, F::kPayloadSite)) return 0;
after_payload:
  g.store32(ctx.w(kS1) + T::kPayload, ctx.w(kV0));
  ctx.set_w(kA0, 0);
  if (!g.call(kSystemWord, F::kSystemWordSite)) return 0;
after_system_word:
  ctx.set_w(kV1, g.load32(ctx.w(kS1) + T::kPayload));
  g.store32(ctx.w(kV1) + IntervalPayload::kSystemWord, ctx.w(kV0));
  g.store32(ctx.w(kV1) + IntervalPayload::kLevel, clamp_level(ctx.w(kS0)));
  ctx.r(kV0) = ctx.r(kS1);
  F::kFrame.close(g);
  return g.ret();
}

// a0 widget task, a1 level: the level clamped to 0..9.
std::uint64_t guest_189870(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + T::kPayload));
  g.store32(ctx.w(kV0) + IntervalPayload::kLevel, clamp_level(ctx.w(kA1)));
  return g.ret();
}

struct AutoStopNotice {
  // s0 the task, s1 the variant.
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kTaskSite = 0x189E00;
  static constexpr std::uint32_t kUpdateSite = 0x189E10;
  static constexpr std::uint32_t kDrawSite = 0x189E20;
  static constexpr std::uint32_t kPhaseSite = 0x189E2C;
  static constexpr std::uint32_t kCleanupSite = 0x189E3C;
  static constexpr std::uint32_t kPayloadSite = 0x189E54;
};

// a0 variant: a notice task showing the variant; v0 = the task.
std::uint64_t guest_189DE8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = AutoStopNotice;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kTaskSite + 8:
      goto after_task;
    case F::kUpdateSite + 8:
      goto after_update;
    case F::kDrawSite + 8:
      goto after_draw;
    case F::kPhaseSite + 8:
      goto after_phase;
    case F::kCleanupSite + 8:
      goto after_cleanup;
    case F::kPayloadSite + 8:
      goto after_payload;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS1) = ctx.r(kA0);
  ctx.set_w(kA0, kWidgetMode);
  if (!g.call(kAllocateTask, F::kTaskSite)) return 0;
after_task:
  ctx.r(kS0) = ctx.r(kV0);
  if (!set_task_word(g, kS0, kSetUpdate, 0, F::kUpdateSite)) return 0;
after_update:
  if (!set_task_word(g, kS0, kSetDraw, kNoticeDraw, F::kDrawSite)) return 0;
after_draw:
  if (!set_task_word(g, kS0, kSetPhase, kShownPhase, F::kPhaseSite)) return 0;
after_phase:
  if (!set_task_word(g, kS0, kSetCleanup, kNoticeCleanup, F::kCleanupSite)) return 0;
after_cleanup:
  set_allocation_arguments(ctx, NoticePayload::kSize, NoticePayload::kName, NoticePayload::kLine);
  if (!g.call(kAllocate, F::kPayloadSite)) return 0;
after_payload:
  g.store32(ctx.w(kV0) + NoticePayload::kVariant, ctx.w(kS1));
  g.store32(ctx.w(kS0) + T::kPayload, ctx.w(kV0));
  ctx.r(kV0) = ctx.r(kS0);
  F::kFrame.close(g);
  return g.ret();
}

}  // namespace

void register_interval_widget(TranslatedFunctionTable& table) {
  table.add(Routine::kIntervalWidget, guest_1897B8);
  table.add(Routine::kSetLevel, guest_189870);
  table.add(Routine::kAutoStopNotice, guest_189DE8);
}

}  // namespace hq7
