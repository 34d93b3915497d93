// The game's screen-task module (0x113800 to 0x114FFF): the release of the keyed screen-task
// slots, the argument copy of a screen command, the screen level command and a word getter.

#include <cstdint>

#include "guest/translation_kit.h"
#include "translated/engine/engine_module.h"

namespace hq7 {

namespace {

// Routines of other modules that these call.
struct Callee {
  static constexpr std::uint32_t kReleaseByKey = 0x1143B0;
  static constexpr std::uint32_t kReleaseTask = 0x179D48;
  static constexpr std::uint32_t kManagerGetter = 0x10FB38;
  static constexpr std::uint32_t kPageRecord = 0x1134C0;
  static constexpr std::uint32_t kPageActive = 0x119DE8;
  static constexpr std::uint32_t kPageSelection = 0x119DF8;
  static constexpr std::uint32_t kApplyScreenLevel = 0x1358F8;
};

constexpr std::uint32_t kSlotCount = ManagerRecord::kSceneEffectSlotCount;
constexpr std::uint32_t kSlotSize = ManagerRecord::kSceneEffectSlotSize;

// --- 0x114348 -----------------------------------------------------------------------------------

struct ReleaseAll {
  static constexpr std::uint32_t kEntry = 0x114348;
  static constexpr std::uint32_t kLoopHead = 0x114368;
  static constexpr std::uint32_t kReleaseSite = 0x114378;
};

constexpr GuestFrame kReleaseAllFrame(48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 32}});

}  // namespace

// a0 the slot table: each slot still active when the walk reaches it is released together with
// every other slot of its key.
std::uint64_t guest_114348(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = ReleaseAll;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kReleaseSite + 8:
      goto after_release;
    default:
      break;
  }
  kReleaseAllFrame.open(g);
  ctx.r(kS2) = ctx.r(kA0);
  ctx.r(kS0) = 0;
  ctx.r(kS1) = ctx.r(kA0);
  for (;;) {
    if (g.load32(ctx.w(kS1) + SceneEffectSlot::kActive) != 0) {
      ctx.r(kA0) = ctx.r(kS2);
      ctx.set_w(kA1, g.load32(ctx.w(kS1) + SceneEffectSlot::kKey));
      if (!g.call(Callee::kReleaseByKey, R::kReleaseSite)) return 0;
    }
  after_release:
    ctx.set_w(kS0, ctx.w(kS0) + 1);
    ctx.set_w(kS1, ctx.w(kS1) + kSlotSize);
    if (static_cast<std::int32_t>(ctx.w(kS0)) >= static_cast<std::int32_t>(kSlotCount)) break;
    g.loop(R::kLoopHead);
  }
  kReleaseAllFrame.close(g);
  return g.ret();
}

// --- 0x1143B0 -----------------------------------------------------------------------------------

namespace {

struct ReleaseByKey {
  static constexpr std::uint32_t kEntry = 0x1143B0;
  static constexpr std::uint32_t kLoopHead = 0x1143D0;
  static constexpr std::uint32_t kReleaseSite = 0x1143F0;
  static constexpr std::uint32_t kManagerSite = 0x114410;
  static constexpr std::uint32_t kPageRecordSite = 0x114418;
  static constexpr std::uint32_t kPageActiveSite = 0x114424;
  static constexpr std::uint32_t kPageSelectionJump = 0x114450;
};

constexpr GuestFrame kReleaseByKeyFrame(48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}});

}  // namespace

// a0 the slot table, a1 the key: releases every active slot of the key and hands its task to
// the pool; then 1 when the manager's page record is active with a selection pending, else 0.
std::uint64_t guest_1143B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = ReleaseByKey;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kReleaseSite + 8:
      goto after_release;
    case R::kManagerSite + 8:
      goto after_manager;
    case R::kPageRecordSite + 8:
      goto after_page_record;
    case R::kPageActiveSite + 8:
      goto after_page_active;
    default:
      break;
  }
  kReleaseByKeyFrame.open(g);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = 0;
  ctx.r(kS0) = ctx.r(kA0);
  for (;;) {
    if (g.load32(ctx.w(kS0) + SceneEffectSlot::kActive) != 0 &&
        g.load32(ctx.w(kS0) + SceneEffectSlot::kKey) == ctx.w(kS1)) {
      g.store32(ctx.w(kS0) + SceneEffectSlot::kActive, 0);
      g.store32(ctx.w(kS0) + SceneEffectSlot::kMarked, 0);
      ctx.set_w(kA0, g.load32(ctx.w(kS0) + SceneEffectSlot::kTask));
      if (!g.call(Callee::kReleaseTask, R::kReleaseSite)) return 0;
    }
  after_release:
    ctx.set_w(kS2, ctx.w(kS2) + 1);
    ctx.set_w(kS0, ctx.w(kS0) + kSlotSize);
    if (static_cast<std::int32_t>(ctx.w(kS2)) >= static_cast<std::int32_t>(kSlotCount)) break;
    g.loop(R::kLoopHead);
  }
  if (!g.call(Callee::kManagerGetter, R::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kPageRecord, R::kPageRecordSite)) return 0;
after_page_record:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kPageActive, R::kPageActiveSite)) return 0;
after_page_active:
  if (ctx.r(kV0) == 0) {
    kReleaseByKeyFrame.close(g);
    return g.ret();
  }
  ctx.r(kA0) = ctx.r(kS3);
  kReleaseByKeyFrame.close(g);
  return g.tail_jump(Callee::kPageSelection, R::kPageSelectionJump);
}

// a0 the destination, a1 the source: the source's words +0 to +28 to the destination's words +4
// to +32, in order.
std::uint64_t guest_113C88(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kWords = 8;
  constexpr std::uint32_t kDestinationOffset = 4;
  GuestCode g(token, ctx, memory);
  for (std::uint32_t i = 0; i < kWords; ++i) {
    ctx.set_w(kV0, g.load32(ctx.w(kA1) + 4 * i));
    g.store32(ctx.w(kA0) + kDestinationOffset + 4 * i, ctx.w(kV0));
  }
  return g.ret();
}

// a0 the screen level record, a1 the address of the level: makes it the level in force and the
// saved level, and applies it.
std::uint64_t guest_114EE8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kApplyJump = 0x114EF8;
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA1)));
  g.store32(ctx.w(kA0) + ScreenLevelRecord::kCurrent, ctx.w(kV0));
  g.store32(ctx.w(kA0) + ScreenLevelRecord::kSaved, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kV0);
  return g.tail_jump(Callee::kApplyScreenLevel, kApplyJump);
}

std::uint64_t guest_114B28(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0)));
  return g.ret();
}

void register_screen_task(TranslatedFunctionTable& table) {
  table.add(ReleaseAll::kEntry, guest_114348);
  table.add(ReleaseByKey::kEntry, guest_1143B0);
  table.add(0x113C88, guest_113C88);
  table.add(0x114EE8, guest_114EE8);
  table.add(0x114B28, guest_114B28);
}

}  // namespace hq7
