// The game's screen-task module (0x113800 to 0x114FFF): the release of the keyed screen-task
// slots, the argument copy of a screen command, the screen level command, a word getter, the
// queries over the scene effect slots and the brightness input.

#include <algorithm>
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

// --- 0x113D08 and 0x114598: the scene effect slots ----------------------------------------------

namespace {

struct SlotCount {
  static constexpr std::uint32_t kEnabled = 0x113D08;
  static constexpr std::uint32_t kEntry = 0x114598;
  static constexpr std::uint32_t kEnabledSite = 0x1145A8;
  static constexpr std::uint32_t kLoopHead = 0x1145C8;
  // The two words after the ten slots that enable the block while both are set.
  static constexpr std::uint32_t kEnableFirst = kSlotCount * kSlotSize;
  static constexpr std::uint32_t kEnableSecond = kEnableFirst + 4;
};

constexpr GuestFrame kSlotCountFrame(16, {{kS0, 0}, {kRa, 8}});

}  // namespace

// a0 the slot block: 1 while both enable words (the second tested first) are set, else 0.
std::uint64_t guest_113D08(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const bool enabled = g.load32(ctx.w(kA0) + SlotCount::kEnableSecond) != 0 &&
                       g.load32(ctx.w(kA0) + SlotCount::kEnableFirst) != 0;
  ctx.set_w(kV0, enabled ? 1 : 0);
  return g.ret();
}

// a0 the slot block: the number of slots in use while the block is enabled, else 0.
std::uint64_t guest_114598(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using C = SlotCount;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case C::kEnabledSite + 8:
      goto after_enabled;
    default:
      break;
  }
  kSlotCountFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(C::kEnabled, C::kEnabledSite)) return 0;
after_enabled:
  if (ctx.r(kV0) == 0) goto leave;
  ctx.r(kV0) = 0;
  ctx.r(kV1) = 0;
  for (;;) {
    if (g.load32(ctx.w(kS0) + kSlotSize * ctx.w(kV1) + SceneEffectSlot::kActive) != 0) {
      ctx.set_w(kV0, ctx.w(kV0) + 1);
    }
    ctx.set_w(kV1, ctx.w(kV1) + 1);
    if (static_cast<std::int32_t>(ctx.w(kV1)) >= static_cast<std::int32_t>(kSlotCount)) break;
    g.loop(C::kLoopHead);
  }
leave:
  kSlotCountFrame.close(g);
  return g.ret();
}

// --- 0x114BB0: the brightness input --------------------------------------------------------------

namespace {

struct Brightness {
  static constexpr std::uint32_t kEntry = 0x114BB0;
  static constexpr std::uint32_t kManagerSite = 0x114BC8;
  static constexpr std::uint32_t kHandlerSite = 0x114BD4;
  static constexpr std::uint32_t kPadSite = 0x114BEC;
  static constexpr std::uint32_t kReleaseSite = 0x114C04;
  static constexpr std::uint32_t kCancelPressSite = 0x114C14;
  static constexpr std::uint32_t kQuitTestSite = 0x114C20;
  static constexpr std::uint32_t kQuitSite = 0x114C40;
  static constexpr std::uint32_t kSecondStopSite = 0x114C60;
  static constexpr std::uint32_t kSecondStartSite = 0x114C68;
  static constexpr std::uint32_t kDirectionTestSite = 0x114C70;
  static constexpr std::uint32_t kMoveTestSite = 0x114CF0;
  static constexpr std::uint32_t kAdjustOnSite = 0x114D30;
  static constexpr std::uint32_t kAdjustSecondOffSite = 0x114D38;
  static constexpr std::uint32_t kApplySite = 0x114D44;
  static constexpr std::uint32_t kPushAdjustTestSite = 0x114D50;
  static constexpr std::uint32_t kPushSecondTestSite = 0x114D5C;
  static constexpr std::uint32_t kPushSite = 0x114D7C;
  static constexpr std::uint32_t kPopSecondTestSite = 0x114D88;
  static constexpr std::uint32_t kPopSecondSite = 0x114DA4;
  static constexpr std::uint32_t kPopAdjustTestSite = 0x114DB0;
  static constexpr std::uint32_t kPopAdjustSite = 0x114DCC;

  // The pad words on the frame: held and newly pressed buttons.
  static constexpr std::uint32_t kHeld = 0;
  static constexpr std::uint32_t kPressed = 2;

  // The record's words besides the level fields.
  static constexpr std::uint32_t kRepeat = 4;
  static constexpr std::uint32_t kDirection = 8;

  static constexpr std::uint16_t kSecondKey = 0x800;
  static constexpr std::uint16_t kAdjustKey = 0x200;
  static constexpr std::uint16_t kUpKey = 0x80;
  static constexpr std::uint16_t kDownKey = 0x20;
  static constexpr std::uint32_t kUp = 1;
  static constexpr std::uint32_t kDown = 2;
  static constexpr std::int32_t kFirstRepeat = 30;
  static constexpr std::int32_t kNextRepeat = 10;
  static constexpr std::int32_t kLevelStep = 10;
  static constexpr std::int32_t kMaxLevel = 100;
  static constexpr std::uint32_t kDefaultLevel = 100;
};

// The adjust flag 0x2362C0 and the second flag 0x2362D0, each through its three routines.
struct BrightnessFlag {
  static constexpr std::uint32_t kAdjustOn = 0x141538;
  static constexpr std::uint32_t kAdjustOff = 0x141548;
  static constexpr std::uint32_t kAdjust = 0x141550;
  static constexpr std::uint32_t kSecondOn = 0x141DA8;
  static constexpr std::uint32_t kSecondOff = 0x141DB8;
  static constexpr std::uint32_t kSecond = 0x141DC0;
};

struct BrightnessCallee {
  static constexpr std::uint32_t kHandlerAsk = 0x112D80;
  static constexpr std::uint32_t kPad = 0x15FEC8;
  static constexpr std::uint32_t kPush = 0x114E90;
  static constexpr std::uint32_t kPop = 0x114E50;
};

// The record in s0, the step (0 none, 1 up, 2 down) in s1; the pad words at sp + 0.
constexpr GuestFrame kBrightnessFrame(48, {{kS0, 16}, {kS1, 24}, {kRa, 32}});

}  // namespace

// a0 the screen level record: one read of the pad while the input handler allows it. 0x200 turns
// the adjust flag on through a first direction press (which does not move the level); while it
// is on, 0x80 and 0x20 raise and lower the level by 10 (repeating after 30 calls, then every 10)
// and the level is in force; 0x800 with 0x200 held switches to the second flag. While neither flag
// is set the default level 100 is pushed over the chosen one, and popped again when one is set.
std::uint64_t guest_114BB0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using B = Brightness;
  using F = BrightnessFlag;
  using C = BrightnessCallee;
  GuestCode g(token, ctx, memory);
  const auto held = [&](std::uint16_t key) { return (g.load16(g.sp() + B::kHeld) & key) != 0; };
  const auto pressed = [&](std::uint16_t key) {
    return (g.load16(g.sp() + B::kPressed) & key) != 0;
  };
  const auto raised = [&] { return g.load32(ctx.w(kS0) + ScreenLevelRecord::kRaised) != 0; };
  switch (ctx.pc) {
    case B::kManagerSite + 8:
      goto after_manager;
    case B::kHandlerSite + 8:
      goto after_handler;
    case B::kPadSite + 8:
      goto after_pad;
    case B::kReleaseSite + 8:
      goto after_release;
    case B::kCancelPressSite + 8:
      goto quit_test;
    case B::kQuitTestSite + 8:
      goto after_quit_test;
    case B::kQuitSite + 8:
      goto second_test;
    case B::kSecondStopSite + 8:
      goto after_second_stop;
    case B::kSecondStartSite + 8:
      goto direction;
    case B::kDirectionTestSite + 8:
      goto after_direction_test;
    case B::kMoveTestSite + 8:
      goto after_move_test;
    case B::kAdjustOnSite + 8:
      goto after_adjust_on;
    case B::kAdjustSecondOffSite + 8:
      goto apply;
    case B::kApplySite + 8:
      goto after_apply;
    case B::kPushAdjustTestSite + 8:
      goto after_push_adjust_test;
    case B::kPushSecondTestSite + 8:
      goto after_push_second_test;
    case B::kPushSite + 8:
      goto pop_second_test;
    case B::kPopSecondTestSite + 8:
      goto after_pop_second_test;
    case B::kPopSecondSite + 8:
      goto pop_adjust_test;
    case B::kPopAdjustTestSite + 8:
      goto after_pop_adjust_test;
    case B::kPopAdjustSite + 8:
      goto leave;
    default:
      break;
  }
  kBrightnessFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManagerGetter, B::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(C::kHandlerAsk, B::kHandlerSite)) return 0;
after_handler:
  if (ctx.r(kV0) == 0) goto leave;
  ctx.set_w(kA0, g.sp() + B::kHeld);
  ctx.set_w(kA1, g.sp() + B::kPressed);
  if (!g.call(C::kPad, B::kPadSite)) return 0;
after_pad:
  if (!held(B::kSecondKey)) {
    if (!g.call(F::kSecondOff, B::kReleaseSite)) return 0;
  }
after_release:
  if (pressed(B::kAdjustKey)) {
    if (!g.call(F::kSecondOff, B::kCancelPressSite)) return 0;
  }
quit_test:
  if (!g.call(F::kAdjust, B::kQuitTestSite)) return 0;
after_quit_test:
  if (ctx.r(kV0) != 0 && held(B::kSecondKey) && pressed(B::kAdjustKey)) {
    if (!g.call(F::kAdjustOff, B::kQuitSite)) return 0;
  }
second_test:
  if (held(B::kAdjustKey) && pressed(B::kSecondKey)) {
    if (!g.call(F::kAdjustOff, B::kSecondStopSite)) return 0;
  after_second_stop:
    if (!g.call(F::kSecondOn, B::kSecondStartSite)) return 0;
  }
direction:
  if (!g.call(F::kAdjust, B::kDirectionTestSite)) return 0;
after_direction_test : {
  const std::uint32_t record = ctx.w(kS0);
  const std::uint32_t dir = held(B::kUpKey) ? B::kUp : held(B::kDownKey) ? B::kDown : 0;
  std::uint32_t step = 0;
  if (ctx.r(kV0) == 0) {
    if (dir != 0) {
      g.store32(record + B::kRepeat, static_cast<std::uint32_t>(B::kFirstRepeat));
      g.store32(record + B::kDirection, dir);
      step = dir;
    }
  } else if (dir != g.load32(record + B::kDirection) || dir == 0) {
    g.store32(record + B::kDirection, dir);
    g.store32(record + B::kRepeat, static_cast<std::uint32_t>(B::kFirstRepeat));
    step = dir;
  } else {
    const std::int32_t repeat = static_cast<std::int32_t>(g.load32(record + B::kRepeat)) - 1;
    g.store32(record + B::kRepeat, static_cast<std::uint32_t>(repeat));
    if (repeat <= 0) {
      g.store32(record + B::kRepeat, static_cast<std::uint32_t>(B::kNextRepeat));
      step = dir;
    }
  }
  ctx.set_w(kS1, step);
}
  if (ctx.w(kS1) == 0) goto apply;
  if (!g.call(F::kAdjust, B::kMoveTestSite)) return 0;
after_move_test:
  if (ctx.r(kV0) != 0) {
    const std::uint32_t level_word = ctx.w(kS0) + ScreenLevelRecord::kCurrent;
    const auto level = static_cast<std::int32_t>(g.load32(level_word));
    const std::int32_t moved = ctx.w(kS1) == B::kUp ? std::min(level + B::kLevelStep, B::kMaxLevel)
                                                    : std::max(level - B::kLevelStep, 0);
    g.store32(level_word, static_cast<std::uint32_t>(moved));
  }
  if (!g.call(F::kAdjustOn, B::kAdjustOnSite)) return 0;
after_adjust_on:
  if (!g.call(F::kSecondOff, B::kAdjustSecondOffSite)) return 0;
apply:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + ScreenLevelRecord::kCurrent));
  if (!g.call(Callee::kApplyScreenLevel, B::kApplySite)) return 0;
after_apply:
  if (!g.call(F::kAdjust, B::kPushAdjustTestSite)) return 0;
after_push_adjust_test:
  if (ctx.r(kV0) != 0) goto pop_second_test;
  if (!g.call(F::kSecond, B::kPushSecondTestSite)) return 0;
after_push_second_test:
  if (ctx.r(kV0) != 0 || raised()) goto pop_second_test;
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, B::kDefaultLevel);
  if (!g.call(C::kPush, B::kPushSite)) return 0;
pop_second_test:
  if (!g.call(F::kSecond, B::kPopSecondTestSite)) return 0;
after_pop_second_test:
  if (ctx.r(kV0) != 0 && raised()) {
    ctx.r(kA0) = ctx.r(kS0);
    if (!g.call(C::kPop, B::kPopSecondSite)) return 0;
  }
pop_adjust_test:
  if (!g.call(F::kAdjust, B::kPopAdjustTestSite)) return 0;
after_pop_adjust_test:
  if (ctx.r(kV0) != 0 && raised()) {
    ctx.r(kA0) = ctx.r(kS0);
    if (!g.call(C::kPop, B::kPopAdjustSite)) return 0;
  }
leave:
  kBrightnessFrame.close(g);
  return g.ret();
}

void register_screen_task(TranslatedFunctionTable& table) {
  table.add(ReleaseAll::kEntry, guest_114348);
  table.add(ReleaseByKey::kEntry, guest_1143B0);
  table.add(0x113C88, guest_113C88);
  table.add(0x114EE8, guest_114EE8);
  table.add(0x114B28, guest_114B28);
  table.add(SlotCount::kEnabled, guest_113D08);
  table.add(SlotCount::kEntry, guest_114598);
  table.add(Brightness::kEntry, guest_114BB0);
}

}  // namespace hq7
