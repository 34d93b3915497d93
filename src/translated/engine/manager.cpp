// The game manager's module: the per-frame main loop, the per-frame input entry, the mode-object
// accessors and the return-position and wait-record routines they use.

#include <cstdint>

#include "guest/translation_kit.h"
#include "translated/engine/engine_module.h"

namespace hq7 {

namespace {

constexpr int kS1 = 17;
constexpr int kT9 = 25;

// Routines of other modules that the manager module calls.
struct Callee {
  static constexpr std::uint32_t kSemaphoreWait = 0x1536A8;
  static constexpr std::uint32_t kSemaphoreSignal = 0x153A70;
  static constexpr std::uint32_t kNoticeShown = 0x1162D0;
  static constexpr std::uint32_t kNoticeStep = 0x116218;
  static constexpr std::uint32_t kInputEntry = 0x112F78;
  static constexpr std::uint32_t kWaitStep = 0x113818;
  static constexpr std::uint32_t kWaitActive = 0x113888;
  static constexpr std::uint32_t kTextDriver = 0x1126E0;
  static constexpr std::uint32_t kManagerGetter = 0x10FB38;
  static constexpr std::uint32_t kScriptDataGetter = 0x1133A8;
  static constexpr std::uint32_t kScriptMoveTo = 0x10D830;
  static constexpr std::uint32_t kSetModeObject = 0x1114F0;
  static constexpr std::uint32_t kPadEdges = 0x15FE30;
  static constexpr std::uint32_t kPadRead = 0x15FEC8;
  static constexpr std::uint32_t kReadbackInput = 0x1173A8;
  static constexpr std::uint32_t kPadRequests = 0x15F800;
  static constexpr std::uint32_t kModalInput = 0x121760;
  static constexpr std::uint32_t kAutoAdvanceInput = 0x116118;
  static constexpr std::uint32_t kAutoStopShow = 0x116180;
  static constexpr std::uint32_t kPadHeld = 0x1600F8;
  static constexpr std::uint32_t kHoldQuery = 0x112D40;
  static constexpr std::uint32_t kHoldSkip = 0x141DA8;
  static constexpr std::uint32_t kInputModeEnter = 0x112DC0;
  static constexpr std::uint32_t kInputModeLeave = 0x112E48;
  static constexpr std::uint32_t kScreenLevelRaise = 0x114E90;
  static constexpr std::uint32_t kScreenLevelRestore = 0x114E50;
  static constexpr std::uint32_t kLabelRecordArmed = 0x11A3C8;
  static constexpr std::uint32_t kLabelRecordPress = 0x11A470;
  static constexpr std::uint32_t kDefaultModeObject = 0x120280;
  static constexpr std::uint32_t kMarkerStep = 0x16C998;
  static constexpr std::uint32_t kArgumentWord = 0x1133C0;
};

// The frame semaphores that the main loop takes besides the manager's own.
constexpr std::uint32_t kOuterSemaphoreA = 0x205588;
constexpr std::uint32_t kOuterSemaphoreB = 0x2055A8;

// Words of a mode object's virtual table.
constexpr std::uint32_t kModeInputSlot = 0;
constexpr std::uint32_t kModeStepSlot = 4;
constexpr std::uint32_t kModeEntrySlot = 12;

// Pad bits: a press that ends a skippable wait or reaches the label record, and the hold buttons.
constexpr std::uint32_t kPressMask = 0x2100;
constexpr std::uint32_t kHoldMask = 0x0A00;
constexpr std::uint32_t kHoldSkipOff = 0x0200;
constexpr std::uint32_t kHoldSkipOn = 0x0800;
constexpr std::uint32_t kHoldScreenLevel = 100;

// Wait record: +0 skippable flag, +4 frames remaining.
constexpr std::uint32_t kWaitSkippable = 0;
constexpr std::uint32_t kWaitFrames = 4;

// Return-position record: block, offset in the block, mode object.
constexpr std::uint32_t kReturnBlock = 0;
constexpr std::uint32_t kReturnOffset = 4;
constexpr std::uint32_t kReturnModeObject = 8;

// --- 0x113148 ---------------------------------------------------------------------------------

struct MainLoop {
  static constexpr std::uint32_t kEntry = 0x113148;
  static constexpr std::uint32_t kFrame = 32;
  static constexpr std::uint32_t kSaveS0 = 0;
  static constexpr std::uint32_t kSaveS1 = 8;
  static constexpr std::uint32_t kSaveRa = 16;
  static constexpr std::uint32_t kWaitASite = 0x113164;
  static constexpr std::uint32_t kWaitBSite = 0x113174;
  static constexpr std::uint32_t kWaitManagerSite = 0x113184;
  static constexpr std::uint32_t kNoticeShownSite = 0x113190;
  static constexpr std::uint32_t kNoticeStepSite = 0x11319C;
  static constexpr std::uint32_t kInputEntrySite = 0x1131A4;
  static constexpr std::uint32_t kModeInputSite = 0x1131C0;
  static constexpr std::uint32_t kWaitStepSite = 0x1131D0;
  static constexpr std::uint32_t kWaitActiveSite = 0x1131D8;
  static constexpr std::uint32_t kInnerLoopHead = 0x1131E8;
  static constexpr std::uint32_t kTextDriverSite = 0x1131FC;
  static constexpr std::uint32_t kStepResultTest = 0x113204;
  static constexpr std::uint32_t kSignalManagerSite = 0x11320C;
  static constexpr std::uint32_t kSignalBSite = 0x11321C;
  static constexpr std::uint32_t kSignalATailSite = 0x113238;
  static constexpr std::uint32_t kModeStepSite = 0x113250;
};

// a0 = the object, a1 = the manager: the mode object's method in the given table word.
void load_mode_method(GuestCode& g, std::uint32_t manager, std::uint32_t slot) {
  GuestContext& ctx = g.context();
  ctx.set_w(kA0, g.load32(manager + ManagerRecord::kModeObject));
  ctx.set_w(kV0, g.load32(ctx.w(kA0)));
  ctx.set_w(kT9, g.load32(ctx.w(kV0) + slot));
  ctx.r(kA1) = ctx.r(kS0);
}

}  // namespace

std::uint64_t GuestMainLoop(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using L = MainLoop;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case L::kWaitASite + 8:
      goto after_wait_a;
    case L::kWaitBSite + 8:
      goto after_wait_b;
    case L::kWaitManagerSite + 8:
      goto after_wait_manager;
    case L::kNoticeShownSite + 8:
      goto after_notice_shown;
    case L::kNoticeStepSite + 8:
      goto after_notice_step;
    case L::kInputEntrySite + 8:
      goto after_input_entry;
    case L::kModeInputSite + 8:
      goto after_mode_input;
    case L::kWaitStepSite + 8:
      goto after_wait_step;
    case L::kWaitActiveSite + 8:
      goto after_wait_active;
    case L::kTextDriverSite + 8:
      goto step_result_test;
    case L::kSignalManagerSite + 8:
      goto after_signal_manager;
    case L::kSignalBSite + 8:
      goto after_signal_b;
    case L::kModeStepSite + 8:
      goto after_mode_step;
    default:
      break;
  }
  g.reserve_frame(L::kFrame);
  g.store64(g.sp() + L::kSaveS0, ctx.r(kS0));
  g.store64(g.sp() + L::kSaveS1, ctx.r(kS1));
  g.store64(g.sp() + L::kSaveRa, ctx.r(kRa));
  ctx.r(kS0) = ctx.r(kA0);

  ctx.set_w(kA0, kOuterSemaphoreA);
  if (!g.call(Callee::kSemaphoreWait, L::kWaitASite)) return 0;
after_wait_a:
  ctx.set_w(kA0, kOuterSemaphoreB);
  if (!g.call(Callee::kSemaphoreWait, L::kWaitBSite)) return 0;
after_wait_b:
  ctx.set_w(kA0, ctx.w(kS0) + ManagerRecord::kFrameSemaphore);
  if (!g.call(Callee::kSemaphoreWait, L::kWaitManagerSite)) return 0;
after_wait_manager:
  ctx.set_w(kA0, ctx.w(kS0) + ManagerRecord::kAutoStopNotice);
  if (!g.call(Callee::kNoticeShown, L::kNoticeShownSite)) return 0;
after_notice_shown:
  if (ctx.r(kV0) != 0) {
    ctx.set_w(kA0, ctx.w(kS0) + ManagerRecord::kAutoStopNotice);
    if (!g.call(Callee::kNoticeStep, L::kNoticeStepSite)) return 0;
  }
after_notice_step:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kInputEntry, L::kInputEntrySite)) return 0;
after_input_entry:
  ctx.r(kS1) = ctx.r(kV0);
  if (ctx.r(kS1) != 0) goto step_wait;
  load_mode_method(g, ctx.w(kS0), kModeInputSlot);
  if (!g.call_indirect(ctx.w(kT9), L::kModeInputSite)) return 0;
after_mode_input:
  ctx.r(kS1) = ctx.r(kV0);
step_wait:
  ctx.set_w(kA0, ctx.w(kS0) + ManagerRecord::kWaitRecord);
  if (!g.call(Callee::kWaitStep, L::kWaitStepSite)) return 0;
after_wait_step:
  ctx.set_w(kA0, ctx.w(kS0) + ManagerRecord::kWaitRecord);
  if (!g.call(Callee::kWaitActive, L::kWaitActiveSite)) return 0;
after_wait_active:
  if (ctx.r(kV0) != 0) ctx.set_w(kS1, 1);
  if (ctx.r(kS1) != 0) goto release;

inner_loop_head:
  if (g.load32(ctx.w(kS0) + ManagerRecord::kTextModeFlag) == 0) goto mode_step;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kTextDriver, L::kTextDriverSite)) return 0;
step_result_test:
  if (ctx.r(kV0) == 0) {
    g.loop(L::kInnerLoopHead);
    goto inner_loop_head;
  }

release:
  ctx.set_w(kA0, ctx.w(kS0) + ManagerRecord::kFrameSemaphore);
  if (!g.call(Callee::kSemaphoreSignal, L::kSignalManagerSite)) return 0;
after_signal_manager:
  ctx.set_w(kA0, kOuterSemaphoreB);
  if (!g.call(Callee::kSemaphoreSignal, L::kSignalBSite)) return 0;
after_signal_b:
  ctx.r(kRa) = g.load64(g.sp() + L::kSaveRa);
  ctx.r(kS1) = g.load64(g.sp() + L::kSaveS1);
  ctx.r(kS0) = g.load64(g.sp() + L::kSaveS0);
  ctx.set_w(kA0, kOuterSemaphoreA);
  g.release_frame(L::kFrame);
  return g.tail_jump(Callee::kSemaphoreSignal, L::kSignalATailSite);

mode_step:
  load_mode_method(g, ctx.w(kS0), kModeStepSlot);
  if (!g.call_indirect(ctx.w(kT9), L::kModeStepSite)) return 0;
after_mode_step:
  g.loop(L::kStepResultTest);
  goto step_result_test;
}

// --- mode-object accessors --------------------------------------------------------------------

std::uint64_t guest_111560(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + ManagerRecord::kModeObject));
  return g.ret();
}

std::uint64_t guest_1114F0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + ManagerRecord::kModeObject, ctx.w(kA1));
  return g.ret();
}

// --- return position --------------------------------------------------------------------------

std::uint64_t guest_1135C8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + kReturnBlock));
  g.store32(ctx.w(kA1), ctx.w(kV0));
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + kReturnOffset));
  g.store32(ctx.w(kA2), ctx.w(kV0));
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + kReturnModeObject));
  g.store32(ctx.w(kA3), ctx.w(kV0));
  return g.ret();
}

std::uint64_t guest_1135E8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + kReturnBlock, ctx.w(kA1));
  g.store32(ctx.w(kA0) + kReturnOffset, ctx.w(kA2));
  g.store32(ctx.w(kA0) + kReturnModeObject, ctx.w(kA3));
  return g.ret();
}

namespace {
struct ReturnPosition {
  static constexpr std::uint32_t kFrame = 32;
  static constexpr std::uint32_t kSaveS0 = 0;
  static constexpr std::uint32_t kSaveS1 = 8;
  static constexpr std::uint32_t kSaveRa = 16;
  static constexpr std::uint32_t kManagerSite = 0x113590;
  static constexpr std::uint32_t kScriptDataSite = 0x1135A0;
  static constexpr std::uint32_t kMoveSite = 0x1135B0;
  static constexpr std::uint32_t kModeObjectTailSite = 0x1135C0;
};
}  // namespace

std::uint64_t guest_113578(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = ReturnPosition;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kManagerSite + 8:
      goto after_manager;
    case R::kScriptDataSite + 8:
      goto after_script_data;
    case R::kMoveSite + 8:
      goto after_move;
    default:
      break;
  }
  g.reserve_frame(R::kFrame);
  g.store64(g.sp() + R::kSaveS0, ctx.r(kS0));
  g.store64(g.sp() + R::kSaveS1, ctx.r(kS1));
  g.store64(g.sp() + R::kSaveRa, ctx.r(kRa));
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManagerGetter, R::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptDataGetter, R::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + kReturnBlock));
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + kReturnOffset));
  if (!g.call(Callee::kScriptMoveTo, R::kMoveSite)) return 0;
after_move:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + kReturnModeObject));
  ctx.r(kRa) = g.load64(g.sp() + R::kSaveRa);
  ctx.r(kS1) = g.load64(g.sp() + R::kSaveS1);
  ctx.r(kS0) = g.load64(g.sp() + R::kSaveS0);
  g.release_frame(R::kFrame);
  return g.tail_jump(Callee::kSetModeObject, R::kModeObjectTailSite);
}

// --- wait record ------------------------------------------------------------------------------

namespace {
struct WaitStep {
  static constexpr std::uint32_t kFrame = 32;
  static constexpr std::uint32_t kPadWord = 0;
  static constexpr std::uint32_t kSaveS0 = 8;
  static constexpr std::uint32_t kSaveRa = 16;
  static constexpr std::uint32_t kPadSite = 0x113844;
};
}  // namespace

std::uint64_t guest_113818(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using W = WaitStep;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case W::kPadSite + 8:
      goto after_pad;
    default:
      break;
  }
  g.reserve_frame(W::kFrame);
  g.store64(g.sp() + W::kSaveS0, ctx.r(kS0));
  g.store64(g.sp() + W::kSaveRa, ctx.r(kRa));
  ctx.r(kS0) = ctx.r(kA0);
  if (g.load32(ctx.w(kS0) + kWaitFrames) == 0) goto done;
  if (g.load32(ctx.w(kS0) + kWaitSkippable) == 0) goto count_down;
  ctx.set_w(kA0, g.sp() + W::kPadWord);
  if (!g.call(Callee::kPadEdges, W::kPadSite)) return 0;
after_pad:
  if ((g.load16(g.sp() + W::kPadWord) & kPressMask) != 0) g.store32(ctx.w(kS0) + kWaitFrames, 0);
count_down:
  ctx.set_w(kV0, g.load32(ctx.w(kS0) + kWaitFrames));
  if (static_cast<std::int32_t>(ctx.w(kV0)) >= 0) {
    ctx.set_w(kV0, ctx.w(kV0) - 1);
    if (static_cast<std::int32_t>(ctx.w(kV0)) < 0) ctx.set_w(kV0, 0);
    g.store32(ctx.w(kS0) + kWaitFrames, ctx.w(kV0));
  }
done:
  ctx.r(kRa) = g.load64(g.sp() + W::kSaveRa);
  ctx.r(kS0) = g.load64(g.sp() + W::kSaveS0);
  g.release_frame(W::kFrame);
  return g.ret();
}

std::uint64_t guest_113888(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + kWaitFrames) != 0 ? 1 : 0);
  return g.ret();
}

// --- 0x112F78, the manager's input entry ------------------------------------------------------

namespace {
struct InputEntry {
  static constexpr std::uint32_t kFrame = 48;
  // The two pad words that 0x15FEC8 fills and the one of 0x1600F8.
  static constexpr std::uint32_t kPressWord = 0;
  static constexpr std::uint32_t kHoldWord = 2;
  static constexpr std::uint32_t kHeldWord = 4;
  static constexpr std::uint32_t kSaveS0 = 16;
  static constexpr std::uint32_t kSaveS1 = 24;
  static constexpr std::uint32_t kSaveRa = 32;
  static constexpr std::uint32_t kPadReadSite = 0x112FA0;
  static constexpr std::uint32_t kReadbackSite = 0x112FB4;
  static constexpr std::uint32_t kReadbackRequestsSite = 0x112FC4;
  static constexpr std::uint32_t kModalFirstSite = 0x112FDC;
  static constexpr std::uint32_t kIntervalSelectorSite = 0x112FEC;
  static constexpr std::uint32_t kModalLastSite = 0x112FFC;
  static constexpr std::uint32_t kAutoAdvanceSite = 0x11300C;
  static constexpr std::uint32_t kAutoStopSite = 0x11301C;
  static constexpr std::uint32_t kPadHeldSite = 0x113034;
  static constexpr std::uint32_t kHoldQuerySite = 0x11304C;
  static constexpr std::uint32_t kHoldRequestsSite = 0x113064;
  static constexpr std::uint32_t kHoldSkipSite = 0x113080;
  static constexpr std::uint32_t kInputModeEnterSite = 0x11308C;
  static constexpr std::uint32_t kScreenRaiseSite = 0x113098;
  static constexpr std::uint32_t kInputModeLeaveSite = 0x1130AC;
  static constexpr std::uint32_t kScreenRestoreSite = 0x1130B8;
  static constexpr std::uint32_t kLabelArmedSite = 0x1130F4;
  static constexpr std::uint32_t kDefaultModeSite = 0x113100;
  static constexpr std::uint32_t kLabelPressSite = 0x113120;
  static constexpr std::uint32_t kMarkerSite = 0x11312C;
};
}  // namespace

std::uint64_t guest_112F78(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using I = InputEntry;
  using M = ManagerRecord;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case I::kPadReadSite + 8:
      goto after_pad_read;
    case I::kReadbackSite + 8:
      goto after_readback;
    case I::kReadbackRequestsSite + 8:
      goto consumed;
    case I::kModalFirstSite + 8:
      goto after_modal_first;
    case I::kIntervalSelectorSite + 8:
      goto after_interval_selector;
    case I::kModalLastSite + 8:
      goto after_modal_last;
    case I::kAutoAdvanceSite + 8:
      goto after_auto_advance;
    case I::kAutoStopSite + 8:
      goto after_auto_stop;
    case I::kPadHeldSite + 8:
      goto after_pad_held;
    case I::kHoldQuerySite + 8:
      goto after_hold_query;
    case I::kHoldRequestsSite + 8:
      goto after_hold_requests;
    case I::kHoldSkipSite + 8:
      goto after_hold_skip;
    case I::kInputModeEnterSite + 8:
      goto after_input_mode_enter;
    case I::kScreenRaiseSite + 8:
      goto hold_done;
    case I::kInputModeLeaveSite + 8:
      goto after_input_mode_leave;
    case I::kScreenRestoreSite + 8:
      goto hold_done;
    case I::kLabelArmedSite + 8:
      goto after_label_armed;
    case I::kDefaultModeSite + 8:
      goto after_default_mode;
    case I::kLabelPressSite + 8:
      goto after_label_press;
    case I::kMarkerSite + 8:
      goto after_marker;
    default:
      break;
  }
  g.reserve_frame(I::kFrame);
  g.store64(g.sp() + I::kSaveS0, ctx.r(kS0));
  g.store64(g.sp() + I::kSaveS1, ctx.r(kS1));
  g.store64(g.sp() + I::kSaveRa, ctx.r(kRa));
  ctx.r(kS0) = ctx.r(kA0);

  ctx.set_w(kA0, g.sp() + I::kHoldWord);
  ctx.set_w(kA1, g.sp() + I::kPressWord);
  if (!g.call(Callee::kPadRead, I::kPadReadSite)) return 0;
after_pad_read:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + M::kReadbackContext));
  if (!g.call(Callee::kReadbackInput, I::kReadbackSite)) return 0;
after_readback:
  if (ctx.r(kV0) != 0) {
    if (!g.call(Callee::kPadRequests, I::kReadbackRequestsSite)) return 0;
    goto consumed;
  }
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + M::kModalObjectFirst));
  if (!g.call(Callee::kModalInput, I::kModalFirstSite)) return 0;
after_modal_first:
  if (ctx.r(kV0) != 0) goto consumed;
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + M::kIntervalSelector));
  if (!g.call(Callee::kModalInput, I::kIntervalSelectorSite)) return 0;
after_interval_selector:
  if (ctx.r(kV0) != 0) goto consumed;
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + M::kModalObjectLast));
  if (!g.call(Callee::kModalInput, I::kModalLastSite)) return 0;
after_modal_last:
  if (ctx.r(kV0) != 0) goto consumed;
  ctx.set_w(kA0, ctx.w(kS0) + M::kAutoAdvanceInterval);
  if (!g.call(Callee::kAutoAdvanceInput, I::kAutoAdvanceSite)) return 0;
after_auto_advance:
  if (ctx.r(kV0) == 0) goto hold;
  ctx.set_w(kA0, ctx.w(kS0) + M::kAutoStopNotice);
  ctx.r(kA1) = 0;
  if (!g.call(Callee::kAutoStopShow, I::kAutoStopSite)) return 0;
after_auto_stop:
  if (ctx.r(kV0) != 0) goto consumed;

hold:
  if (g.load32(ctx.w(kS0) + M::kAutoAdvanceActive) != 0) goto text_speed;
  ctx.set_w(kS1, g.load16(g.sp() + I::kHoldWord));
  ctx.set_w(kA0, g.sp() + I::kHeldWord);
  if (!g.call(Callee::kPadHeld, I::kPadHeldSite)) return 0;
after_pad_held:
  if (g.load32(ctx.w(kS0) + M::kHoldLatch) != 0) goto latch_set;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kHoldQuery, I::kHoldQuerySite)) return 0;
after_hold_query:
  if (ctx.r(kV0) == 0 || (ctx.w(kS1) & kHoldMask) == 0) goto hold_done;
  g.store32(ctx.w(kS0) + M::kHoldLatch, 1);
  if (!g.call(Callee::kPadRequests, I::kHoldRequestsSite)) return 0;
after_hold_requests:
  ctx.set_w(kV0, g.load16(g.sp() + I::kHoldWord));
  if ((ctx.w(kV0) & kHoldSkipOff) == 0 && (ctx.w(kV0) & kHoldSkipOn) != 0) {
    ctx.r(kA0) = ctx.r(kS0);
    if (!g.call(Callee::kHoldSkip, I::kHoldSkipSite)) return 0;
  }
after_hold_skip:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, 1);
  if (!g.call(Callee::kInputModeEnter, I::kInputModeEnterSite)) return 0;
after_input_mode_enter:
  ctx.set_w(kA0, ctx.w(kS0) + M::kScreenLevelRecord);
  ctx.set_w(kA1, kHoldScreenLevel);
  if (!g.call(Callee::kScreenLevelRaise, I::kScreenRaiseSite)) return 0;
  goto hold_done;

latch_set:
  if ((ctx.w(kS1) & kHoldMask) != 0) goto hold_done;
  g.store32(ctx.w(kS0) + M::kHoldLatch, 0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kInputModeLeave, I::kInputModeLeaveSite)) return 0;
after_input_mode_leave:
  ctx.set_w(kA0, ctx.w(kS0) + M::kScreenLevelRecord);
  if (!g.call(Callee::kScreenLevelRestore, I::kScreenRestoreSite)) return 0;
hold_done:
  g.store16(g.sp() + I::kHoldWord, static_cast<std::uint16_t>(ctx.w(kS1)));

text_speed:
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + M::kFramesPerCharacter));
  if (ctx.w(kV1) == 0) {
    g.store32(ctx.w(kS0) + M::kCharacterPermit, 1);
  } else {
    ctx.set_w(kV0, g.load32(ctx.w(kS0) + M::kTextSpeedCounter) + 1);
    g.store32(ctx.w(kS0) + M::kTextSpeedCounter, ctx.w(kV0));
    if (ctx.w(kV0) >= ctx.w(kV1)) {
      g.store32(ctx.w(kS0) + M::kTextSpeedCounter, 0);
      g.store32(ctx.w(kS0) + M::kCharacterPermit, 1);
    }
  }

  ctx.set_w(kA0, g.load32(ctx.w(kS0) + M::kLabelRecord));
  if (!g.call(Callee::kLabelRecordArmed, I::kLabelArmedSite)) return 0;
after_label_armed:
  if (ctx.r(kV0) == 0) goto markers;
  if (!g.call(Callee::kDefaultModeObject, I::kDefaultModeSite)) return 0;
after_default_mode:
  if (g.load32(ctx.w(kS0) + M::kModeObject) != ctx.w(kV0)) goto markers;
  if ((g.load16(g.sp() + I::kPressWord) & kPressMask) == 0) goto markers;
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + M::kLabelRecord));
  if (!g.call(Callee::kLabelRecordPress, I::kLabelPressSite)) return 0;
after_label_press:
markers:
  if (!g.call(Callee::kMarkerStep, I::kMarkerSite)) return 0;
after_marker:
  ctx.r(kV0) = 0;
  goto epilogue;

consumed:
  ctx.set_w(kV0, 1);
epilogue:
  ctx.r(kRa) = g.load64(g.sp() + I::kSaveRa);
  ctx.r(kS1) = g.load64(g.sp() + I::kSaveS1);
  ctx.r(kS0) = g.load64(g.sp() + I::kSaveS0);
  g.release_frame(I::kFrame);
  return g.ret();
}

// --- slot-3 entries: the mode object's entry method with one argument word --------------------

namespace {
struct ModeEntry {
  static constexpr std::uint32_t kFrame = 16;
  static constexpr std::uint32_t kSaveManager = 0;
  static constexpr std::uint32_t kSaveRa = 8;
};

template <std::uint32_t kArgumentIndex, std::uint32_t kArgumentSite, std::uint32_t kEntrySite>
std::uint64_t call_mode_entry(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using E = ModeEntry;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kArgumentSite + 8:
      goto after_argument;
    case kEntrySite + 8:
      goto after_entry;
    default:
      break;
  }
  g.reserve_frame(E::kFrame);
  g.store64(g.sp() + E::kSaveRa, ctx.r(kRa));
  g.store32(g.sp() + E::kSaveManager, ctx.w(kA0));
  ctx.set_w(kA1, kArgumentIndex);
  if (!g.call(Callee::kArgumentWord, kArgumentSite)) return 0;
after_argument:
  ctx.r(kA1) = ctx.r(kV0);
  ctx.set_w(kV1, g.load32(g.sp() + E::kSaveManager));
  ctx.set_w(kA0, g.load32(ctx.w(kV1) + ManagerRecord::kModeObject));
  ctx.set_w(kV0, g.load32(ctx.w(kA0)));
  ctx.set_w(kT9, g.load32(ctx.w(kV0) + kModeEntrySlot));
  if (!g.call_indirect(ctx.w(kT9), kEntrySite)) return 0;
after_entry:
  ctx.r(kRa) = g.load64(g.sp() + E::kSaveRa);
  g.release_frame(E::kFrame);
  return g.ret();
}
}  // namespace

std::uint64_t guest_112D40(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return call_mode_entry<3, 0x112D4C, 0x112D64>(token, ctx, memory);
}

std::uint64_t guest_112D80(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return call_mode_entry<0, 0x112D8C, 0x112DA4>(token, ctx, memory);
}

std::uint64_t guest_113328(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return call_mode_entry<2, 0x113334, 0x11334C>(token, ctx, memory);
}

std::uint64_t guest_113368(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return call_mode_entry<4, 0x113374, 0x11338C>(token, ctx, memory);
}

void register_manager(TranslatedFunctionTable& table) {
  table.add(MainLoop::kEntry, GuestMainLoop);
  table.add(0x111560, guest_111560);
  table.add(0x1114F0, guest_1114F0);
  table.add(0x1135C8, guest_1135C8);
  table.add(0x1135E8, guest_1135E8);
  table.add(0x113578, guest_113578);
  table.add(0x113818, guest_113818);
  table.add(0x113888, guest_113888);
  table.add(0x112F78, guest_112F78);
  table.add(0x112D40, guest_112D40);
  table.add(0x112D80, guest_112D80);
  table.add(0x113328, guest_113328);
  table.add(0x113368, guest_113368);
}

}  // namespace hq7
