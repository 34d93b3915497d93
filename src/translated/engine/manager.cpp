// The game manager's module: the per-frame main loop, the per-frame input entry and the input
// dispatch entries, the mode-object accessors, the return-position and wait-record routines, the
// manager's field getters, member-load and format stack wrappers, the step record's label jump and
// the task-hold twins.

#include <cstdint>

#include "guest/effect_task.h"
#include "guest/effect_task_hold.h"
#include "guest/translation_kit.h"
#include "script/default_context_entries.h"
#include "script/script_data_methods.h"
#include "translated/engine/engine_module.h"

namespace hq7 {

namespace {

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
  static constexpr std::uint32_t kActorDrawingB = 0x119920;
  static constexpr std::uint32_t kActorDrawingA = 0x1193C0;
  static constexpr std::uint32_t kOverlayStart = 0x17D3B8;
  static constexpr std::uint32_t kOverlayStep = 0x17D380;
  static constexpr std::uint32_t kOperandReader = 0x111738;
  static constexpr std::uint32_t kFormatStackPop = 0x116470;
  static constexpr std::uint32_t kFindLabelBlock = 0x10F9B0;
  static constexpr std::uint32_t kLabelIdByName = 0x10FA88;
  static constexpr std::uint32_t kScriptStep = 0x116EA8;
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

// Manager fields of these routines that the manager record header does not name.
struct ManagerField {
  static constexpr std::uint32_t kActorObjectA = 16;
  static constexpr std::uint32_t kTextFormat = 660;
  static constexpr std::uint32_t kWord676 = 676;
};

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
  static constexpr std::uint32_t kFrame = 16;
  static constexpr std::uint32_t kSaveS0 = 0;
  static constexpr std::uint32_t kSaveRa = 8;
  static constexpr std::uint32_t kManagerSite = 0x113590;
};
}  // namespace

// The manager from its getter, then the restore that the native default-context entry runs.
std::uint64_t guest_113578(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = ReturnPosition;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kManagerSite + 8:
      goto after_manager;
    default:
      break;
  }
  g.reserve_frame(R::kFrame);
  g.store64(g.sp() + R::kSaveS0, ctx.r(kS0));
  g.store64(g.sp() + R::kSaveRa, ctx.r(kRa));
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManagerGetter, R::kManagerSite)) return 0;
after_manager:
  restore_script_position(ScriptDataAccess(memory), ctx.w(kV0), ctx.w(kS0));
  ctx.r(kV0) = 0;
  ctx.r(kRa) = g.load64(g.sp() + R::kSaveRa);
  ctx.r(kS0) = g.load64(g.sp() + R::kSaveS0);
  g.release_frame(R::kFrame);
  return g.ret();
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

// --- input dispatch entries ---------------------------------------------------------------------

namespace {

// Each entry hands the manager's input word k (its word +640 + 4k, from 0x1133C0) to the input
// method of the current input owner (word +12 of the owner's method table). The 16 instructions,
// each a resume point:
//   +00 addiu sp, sp, -16      +20 lw    v0, 0(v1)
//   +04 sd    s0, 0(sp)        +24 lw    t9, 12(v0)
//   +08 sd    ra, 8(sp)        +28 jalr  t9
//   +0C move  s0, a0           +2C move  a0, v1        (delay slot)
//   +10 jal   0x1133C0         +30 ld    s0, 0(sp)
//   +14 li    a1, k            +34 ld    ra, 8(sp)
//   +18 lw    v1, 64(s0)       +38 jr    ra
//   +1C move  a1, v0           +3C addiu sp, sp, 16    (delay slot)
// Entered at a delay slot, the entry performs that instruction and goes on where its branch
// leads, without the call.
struct InputDispatch {
  static constexpr std::uint32_t kFrame = 16;
  static constexpr std::uint32_t kSaveS0 = 0;
  static constexpr std::uint32_t kSaveRa = 8;
  static constexpr std::uint32_t kSaveS0At = 0x04;
  static constexpr std::uint32_t kSaveRaAt = 0x08;
  static constexpr std::uint32_t kKeepManagerAt = 0x0C;
  static constexpr std::uint32_t kArgumentSite = 0x10;
  static constexpr std::uint32_t kArgumentDelaySlot = 0x14;
  static constexpr std::uint32_t kLoadOwnerAt = 0x18;
  static constexpr std::uint32_t kArgumentAt = 0x1C;
  static constexpr std::uint32_t kLoadTableAt = 0x20;
  static constexpr std::uint32_t kLoadMethodAt = 0x24;
  static constexpr std::uint32_t kMethodSite = 0x28;
  static constexpr std::uint32_t kMethodDelaySlot = 0x2C;
  static constexpr std::uint32_t kRestoreS0At = 0x30;
  static constexpr std::uint32_t kRestoreRaAt = 0x34;
  static constexpr std::uint32_t kReturnAt = 0x38;
  static constexpr std::uint32_t kReturnDelaySlot = 0x3C;
};

template <std::uint32_t kEntry, std::uint32_t kInputIndex>
std::uint64_t dispatch_input(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using D = InputDispatch;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry:
      break;
    case kEntry + D::kSaveS0At:
      goto save_s0;
    case kEntry + D::kSaveRaAt:
      goto save_ra;
    case kEntry + D::kKeepManagerAt:
      goto keep_manager;
    case kEntry + D::kArgumentSite:
      goto input_word;
    case kEntry + D::kArgumentDelaySlot:
      goto input_word_delay_slot;
    case kEntry + D::kLoadOwnerAt:
      goto load_owner;
    case kEntry + D::kArgumentAt:
      goto argument;
    case kEntry + D::kLoadTableAt:
      goto load_table;
    case kEntry + D::kLoadMethodAt:
      goto load_method;
    case kEntry + D::kMethodSite:
      goto input_method;
    case kEntry + D::kMethodDelaySlot:
      goto input_method_delay_slot;
    case kEntry + D::kRestoreS0At:
      goto restore_s0;
    case kEntry + D::kRestoreRaAt:
      goto restore_ra;
    case kEntry + D::kReturnAt:
    case kEntry + D::kReturnDelaySlot:
      goto leave;
    default:
      raise_unknown_resume_point(kEntry, ctx.pc);
  }
  g.reserve_frame(D::kFrame);
save_s0:
  ctx.pc = kEntry + D::kSaveS0At;
  g.store64(g.sp() + D::kSaveS0, ctx.r(kS0));
save_ra:
  ctx.pc = kEntry + D::kSaveRaAt;
  g.store64(g.sp() + D::kSaveRa, ctx.r(kRa));
keep_manager:
  ctx.r(kS0) = ctx.r(kA0);
input_word:
  ctx.set_w(kA1, kInputIndex);
  if (!g.call(Callee::kArgumentWord, kEntry + D::kArgumentSite)) return 0;
  goto load_owner;
input_word_delay_slot:
  ctx.set_w(kA1, kInputIndex);
load_owner:
  ctx.pc = kEntry + D::kLoadOwnerAt;
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + ManagerRecord::kModeObject));
argument:
  ctx.r(kA1) = ctx.r(kV0);
load_table:
  ctx.pc = kEntry + D::kLoadTableAt;
  ctx.set_w(kV0, g.load32(ctx.w(kV1)));
load_method:
  ctx.pc = kEntry + D::kLoadMethodAt;
  ctx.set_w(kT9, g.load32(ctx.w(kV0) + kModeEntrySlot));
input_method:
  ctx.r(kA0) = ctx.r(kV1);
  if (!g.call_indirect(ctx.w(kT9), kEntry + D::kMethodSite)) return 0;
  goto restore_s0;
input_method_delay_slot:
  ctx.r(kA0) = ctx.r(kV1);
restore_s0:
  ctx.pc = kEntry + D::kRestoreS0At;
  ctx.r(kS0) = g.load64(g.sp() + D::kSaveS0);
restore_ra:
  ctx.pc = kEntry + D::kRestoreRaAt;
  ctx.r(kRa) = g.load64(g.sp() + D::kSaveRa);
leave:
  g.release_frame(D::kFrame);
  return g.ret();
}

}  // namespace

std::uint64_t guest_112D40(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return dispatch_input<0x112D40, 3>(token, ctx, memory);
}

std::uint64_t guest_112D80(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return dispatch_input<0x112D80, 0>(token, ctx, memory);
}

std::uint64_t guest_113328(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return dispatch_input<0x113328, 2>(token, ctx, memory);
}

std::uint64_t guest_113368(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return dispatch_input<0x113368, 4>(token, ctx, memory);
}

namespace {

// --- field getters -------------------------------------------------------------------------------

template <std::uint32_t kOffset>
std::uint64_t get_field(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + kOffset));
  return g.ret();
}

// --- member-load wrappers ------------------------------------------------------------------------

constexpr std::uint32_t kWrapperFrame = 16;
constexpr std::uint32_t kWrapperSaveRa = 0;

// a0 := the manager's word at kOffset, a1..a3 kept, then on in kTarget.
template <std::uint32_t kOffset, std::uint32_t kTarget, std::uint32_t kJumpSite>
std::uint64_t load_member_and_continue(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.reserve_frame(kWrapperFrame);
  g.store64(g.sp() + kWrapperSaveRa, ctx.r(kRa));
  ctx.set_w(kA0, g.load32(ctx.w(kA0) + kOffset));
  ctx.r(kRa) = g.load64(g.sp() + kWrapperSaveRa);
  g.release_frame(kWrapperFrame);
  return g.tail_jump(kTarget, kJumpSite);
}

// The format stack pop with a1 = the manager's current text format (or 0 to drop the element).
template <bool kRestoreFormat, std::uint32_t kJumpSite>
std::uint64_t pop_format(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.reserve_frame(kWrapperFrame);
  g.store64(g.sp() + kWrapperSaveRa, ctx.r(kRa));
  ctx.set_w(kA1, kRestoreFormat ? ctx.w(kA0) + ManagerField::kTextFormat : 0);
  ctx.set_w(kA0, g.load32(ctx.w(kA0) + ManagerRecord::kFormatStack));
  ctx.r(kRa) = g.load64(g.sp() + kWrapperSaveRa);
  g.release_frame(kWrapperFrame);
  return g.tail_jump(Callee::kFormatStackPop, kJumpSite);
}

}  // namespace

std::uint64_t guest_113460(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return get_field<ManagerRecord::kFontObject>(token, ctx, memory);
}

std::uint64_t guest_113488(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return get_field<ManagerRecord::kButtonSequenceRecord>(token, ctx, memory);
}

std::uint64_t guest_1134C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return get_field<ManagerRecord::kPageRecord>(token, ctx, memory);
}

std::uint64_t guest_1126D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return get_field<ManagerField::kWord676>(token, ctx, memory);
}

std::uint64_t guest_113290(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return load_member_and_continue<ManagerRecord::kActorSelectionRecord, Callee::kActorDrawingB,
                                  0x1132A8>(token, ctx, memory);
}

std::uint64_t guest_1132C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return load_member_and_continue<ManagerField::kActorObjectA, Callee::kActorDrawingA, 0x1132D0>(
      token, ctx, memory);
}

std::uint64_t guest_113430(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return load_member_and_continue<ManagerRecord::kChoiceTask, Callee::kOverlayStart, 0x113440>(
      token, ctx, memory);
}

std::uint64_t guest_113448(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return load_member_and_continue<ManagerRecord::kChoiceTask, Callee::kOverlayStep, 0x113458>(
      token, ctx, memory);
}

// The operand reader with a1 = 0 and the caller's a1 in a2.
std::uint64_t guest_111870(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.r(kA2) = ctx.r(kA1);
  ctx.r(kA1) = 0;
  return g.tail_jump(Callee::kOperandReader, 0x111874);
}

std::uint64_t guest_1133D0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return pop_format<true, 0x1133E8>(token, ctx, memory);
}

std::uint64_t guest_113410(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return pop_format<false, 0x113428>(token, ctx, memory);
}

// --- label jump of the step record ---------------------------------------------------------------

namespace {
struct LabelJump {
  static constexpr std::uint32_t kEntry = 0x1125C8;
  static constexpr std::uint32_t kFrame = 32;
  static constexpr std::uint32_t kSaveS0 = 0;
  static constexpr std::uint32_t kSaveS1 = 8;
  static constexpr std::uint32_t kSaveS2 = 16;
  static constexpr std::uint32_t kSaveRa = 24;
  static constexpr std::uint32_t kFindBlockSite = 0x1125E4;
  static constexpr std::uint32_t kLabelIdSite = 0x1125F8;
  static constexpr std::uint32_t kTextBlock1Site = 0x112604;
  static constexpr std::uint32_t kClearBlock1Site = 0x112614;
  static constexpr std::uint32_t kTextBlock0Site = 0x112620;
  static constexpr std::uint32_t kClearBlock0Site = 0x112630;
  static constexpr std::uint32_t kTextBlock2Site = 0x11263C;
  static constexpr std::uint32_t kClearBlock2Site = 0x11264C;
  static constexpr std::uint32_t kStepJumpSite = 0x112668;
};

// The getters and clear routines of the text blocks 0, 1 and 2.
struct TextBlockRoutine {
  static constexpr std::uint32_t kGet0 = 0x16CB28;
  static constexpr std::uint32_t kClear0 = 0x16CB10;
  static constexpr std::uint32_t kGet1 = 0x16CBE0;
  static constexpr std::uint32_t kClear1 = 0x16CBC8;
  static constexpr std::uint32_t kGet2 = 0x16CC78;
  static constexpr std::uint32_t kClear2 = 0x16CC38;
};
}  // namespace

// a0 the manager, a1 a label name: the step record continues at that label of the first
// scenario block that holds it, with the text blocks 1, 0 and 2 cleared first.
std::uint64_t guest_1125C8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using L = LabelJump;
  using T = TextBlockRoutine;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case L::kEntry:
      break;
    case L::kFindBlockSite + 8:
      goto after_find_block;
    case L::kLabelIdSite + 8:
      goto after_label_id;
    case L::kTextBlock1Site + 8:
      goto after_text_block1;
    case L::kClearBlock1Site + 8:
      goto after_clear_block1;
    case L::kTextBlock0Site + 8:
      goto after_text_block0;
    case L::kClearBlock0Site + 8:
      goto after_clear_block0;
    case L::kTextBlock2Site + 8:
      goto after_text_block2;
    case L::kClearBlock2Site + 8:
      goto after_clear_block2;
    default:
      raise_unknown_resume_point(L::kEntry, ctx.pc);
  }
  g.reserve_frame(L::kFrame);
  g.store64(g.sp() + L::kSaveS0, ctx.r(kS0));
  g.store64(g.sp() + L::kSaveS1, ctx.r(kS1));
  g.store64(g.sp() + L::kSaveS2, ctx.r(kS2));
  g.store64(g.sp() + L::kSaveRa, ctx.r(kRa));
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + ManagerRecord::kScriptData));
  if (!g.call(Callee::kFindLabelBlock, L::kFindBlockSite)) return 0;
after_find_block:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + ManagerRecord::kScriptData));
  ctx.r(kA1) = ctx.r(kS2);
  ctx.r(kA2) = ctx.r(kS1);
  if (!g.call(Callee::kLabelIdByName, L::kLabelIdSite)) return 0;
after_label_id:
  ctx.r(kS1) = ctx.r(kV0);
  if (!g.call(T::kGet1, L::kTextBlock1Site)) return 0;
after_text_block1:
  if (ctx.r(kV0) != 0) {
    if (!g.call(T::kClear1, L::kClearBlock1Site)) return 0;
  }
after_clear_block1:
  if (!g.call(T::kGet0, L::kTextBlock0Site)) return 0;
after_text_block0:
  if (ctx.r(kV0) != 0) {
    if (!g.call(T::kClear0, L::kClearBlock0Site)) return 0;
  }
after_clear_block0:
  if (!g.call(T::kGet2, L::kTextBlock2Site)) return 0;
after_text_block2:
  if (ctx.r(kV0) != 0) {
    if (!g.call(T::kClear2, L::kClearBlock2Site)) return 0;
  }
after_clear_block2:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + ManagerRecord::kReadbackContext));
  ctx.r(kA1) = ctx.r(kS2);
  ctx.r(kA2) = ctx.r(kS1);
  ctx.r(kA3) = 0;
  ctx.r(kRa) = g.load64(g.sp() + L::kSaveRa);
  ctx.r(kS2) = g.load64(g.sp() + L::kSaveS2);
  ctx.r(kS1) = g.load64(g.sp() + L::kSaveS1);
  ctx.r(kS0) = g.load64(g.sp() + L::kSaveS0);
  g.release_frame(L::kFrame);
  return g.tail_jump(Callee::kScriptStep, L::kStepJumpSite);
}

// --- task-hold twins -----------------------------------------------------------------------------

namespace {
// Holds (saves and clears) or releases (writes back) one routine word of the held task.
template <std::uint32_t kFlag, std::uint32_t kSaved, std::uint32_t kRoutine, bool kHold>
std::uint64_t task_hold(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using H = EffectTaskHold;
  GuestCode g(token, ctx, memory);
  const std::uint32_t hold = ctx.w(kA0);
  if (g.load32(hold + H::kActive) == 0) return g.ret();
  if ((g.load32(hold + kFlag) != 0) == kHold) return g.ret();
  const std::uint32_t task = g.load32(hold + H::kTask);
  if (task == 0) return g.ret();
  if constexpr (kHold) {
    g.store32(hold + kFlag, 1);
    g.store32(hold + kSaved, g.load32(task + kRoutine));
    g.store32(task + kRoutine, 0);
  } else {
    g.store32(hold + kFlag, 0);
    g.store32(task + kRoutine, g.load32(hold + kSaved));
    g.store32(hold + kSaved, 0);
  }
  return g.ret();
}
}  // namespace

std::uint64_t guest_1136F8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return task_hold<EffectTaskHold::kUpdateHeld, EffectTaskHold::kSavedUpdate,
                   EffectTask::kUpdateRoutine, true>(token, ctx, memory);
}

std::uint64_t guest_113778(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return task_hold<EffectTaskHold::kDrawHeld, EffectTaskHold::kSavedDraw, EffectTask::kDrawRoutine,
                   true>(token, ctx, memory);
}

std::uint64_t guest_113738(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return task_hold<EffectTaskHold::kUpdateHeld, EffectTaskHold::kSavedUpdate,
                   EffectTask::kUpdateRoutine, false>(token, ctx, memory);
}

std::uint64_t guest_1137B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return task_hold<EffectTaskHold::kDrawHeld, EffectTaskHold::kSavedDraw, EffectTask::kDrawRoutine,
                   false>(token, ctx, memory);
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
  table.add(0x113460, guest_113460);
  table.add(0x113488, guest_113488);
  table.add(0x1134C0, guest_1134C0);
  table.add(0x1126D8, guest_1126D8);
  table.add(0x113290, guest_113290);
  table.add(0x1132C0, guest_1132C0);
  table.add(0x113430, guest_113430);
  table.add(0x113448, guest_113448);
  table.add(0x111870, guest_111870);
  table.add(0x1133D0, guest_1133D0);
  table.add(0x113410, guest_113410);
  table.add(LabelJump::kEntry, guest_1125C8);
  table.add(0x1136F8, guest_1136F8);
  table.add(0x113778, guest_113778);
  table.add(0x113738, guest_113738);
  table.add(0x1137B8, guest_1137B8);
}

}  // namespace hq7
