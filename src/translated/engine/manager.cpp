// The game manager's module: the per-frame main loop, the per-frame input entry and the input
// dispatch entries, the mode-object accessors, the return-position and wait-record routines, the
// manager's field getters, member-load and format stack wrappers, the step record's label jump,
// the control-code operand reader, the string peeks and the label evaluation, the current-label
// entries, the task-hold twins and the task release. The text driver is in text_driver.cpp.

#include <cstdint>

#include "guest/effect_task.h"
#include "guest/effect_task_hold.h"
#include "guest/translation_kit.h"
#include "script/default_context_entries.h"
#include "script/script_data_methods.h"
#include "script/script_data_record.h"
#include "script/script_text.h"
#include "translated/engine/engine_module.h"
#include "translated/engine/manager_module.h"

namespace hq7 {

namespace {

// Routines of other modules that the manager module calls.
struct Callee {
  static constexpr std::uint32_t kSemaphoreWait = 0x1536A8;
  static constexpr std::uint32_t kSemaphoreSignal = 0x153A70;
  static constexpr std::uint32_t kNoticeShown = 0x1162D0;
  static constexpr std::uint32_t kNoticeStep = 0x116218;
  // Six of these addresses (0x112F78, 0x113818, 0x113888, 0x112D40, 0x1115B8 and 0x1116F8) are
  // registered by register_manager for functions further down. They are still called by guest
  // address and not as C++ functions, because g.call needs a call site whose return address the
  // caller can be resumed at.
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
  static constexpr std::uint32_t kFormatStackPop = 0x116470;
  static constexpr std::uint32_t kFormatStackPush = 0x1163E8;
  static constexpr std::uint32_t kFindLabelBlock = 0x10F9B0;
  static constexpr std::uint32_t kLabelIdByName = 0x10FA88;
  static constexpr std::uint32_t kScriptStep = 0x116EA8;
  static constexpr std::uint32_t kStringPeek = 0x1115B8;
  static constexpr std::uint32_t kStringLead = 0x1116F8;
  static constexpr std::uint32_t kTaskQuery = 0x175F78;
  static constexpr std::uint32_t kEndTask = 0x179C80;
};

// The frame semaphores that the main loop takes besides the manager's own.
constexpr std::uint32_t kOuterSemaphoreA = 0x205588;
constexpr std::uint32_t kOuterSemaphoreB = 0x2055A8;

// Words of a mode object's virtual table.
constexpr std::uint32_t kModeInputSlot = 0;
constexpr std::uint32_t kModeStepSlot = 4;
// The slots are byte offsets into the table that an object's first word points to, so 12 is the
// fourth word. The main loop uses offsets 0 and 4, and the input dispatch entries use this one.
constexpr std::uint32_t kModeEntrySlot = 12;

// Pad bits: a press that ends a skippable wait or reaches the label record, and the hold buttons.
constexpr std::uint32_t kPressMask = 0x2100;
// The union of the two bits below: 0x0200 | 0x0800 = 0x0A00. The input entry tests the mask to see
// a hold begin or end and the single bits to choose what the hold does, so the three values have
// to change together.
constexpr std::uint32_t kHoldMask = 0x0A00;
constexpr std::uint32_t kHoldSkipOff = 0x0200;
constexpr std::uint32_t kHoldSkipOn = 0x0800;
constexpr std::uint32_t kHoldScreenLevel = 100;

// Wait record: +0 skippable flag, +4 frames remaining.
constexpr std::uint32_t kWaitSkippable = 0;
// Zero means no wait. A positive count goes down by one each step. A value that is negative as a
// signed word is not counted down, so such a wait lasts until something writes the word, for
// example the press test of a skippable record.
constexpr std::uint32_t kWaitFrames = 4;

// Return-position record: block, offset in the block, mode object.
constexpr std::uint32_t kReturnBlock = 0;
constexpr std::uint32_t kReturnOffset = 4;
constexpr std::uint32_t kReturnModeObject = 8;

// Manager fields of these routines that the manager record header does not name.
struct ManagerField {
  static constexpr std::uint32_t kActorObjectA = 16;
  static constexpr std::uint32_t kWord676 = 676;
};

// --- 0x113148 ---------------------------------------------------------------------------------

struct MainLoop {
  static constexpr std::uint32_t kEntry = 0x113148;
  static constexpr std::uint32_t kFrame = 32;
  static constexpr std::uint32_t kSaveS0 = 0;
  static constexpr std::uint32_t kSaveS1 = 8;
  static constexpr std::uint32_t kSaveRa = 16;
  // Each Site constant is the address of a guest jump instruction. For a call, the word after it
  // is the delay slot, so the callee returns to site + 8: here 0x113164 + 8 = 0x11316C. The resume
  // switches are built from that sum, and a wrong site would make a resumed call miss its case.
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
  // Equal to kTextDriverSite + 8 (0x1131FC + 8 = 0x113204). The return from the text driver and
  // the branch back from the mode step therefore meet at one test of v0.
  static constexpr std::uint32_t kStepResultTest = 0x113204;
  static constexpr std::uint32_t kSignalManagerSite = 0x11320C;
  static constexpr std::uint32_t kSignalBSite = 0x11321C;
  static constexpr std::uint32_t kSignalATailSite = 0x113238;
  static constexpr std::uint32_t kModeStepSite = 0x113250;
};

// a0 = the object, a1 = the manager: the mode object's method in the given table word.
void load_mode_method(GuestCode& g, std::uint32_t manager, std::uint32_t slot) {
  GuestContext& ctx = g.context();
  // The mode object is read from the manager at each use and not kept, so an object installed
  // through guest_1114F0 in the middle of a frame receives the next method call. The second
  // argument is taken from s0 and not from the parameter, so a caller must already hold the
  // manager in s0.
  ctx.set_w(kA0, g.load32(manager + ManagerRecord::kModeObject));
  ctx.set_w(kV0, g.load32(ctx.w(kA0)));
  ctx.set_w(kT9, g.load32(ctx.w(kV0) + slot));
  ctx.r(kA1) = ctx.r(kS0);
}

}  // namespace

std::uint64_t GuestMainLoop(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using L = MainLoop;
  GuestCode g(token, ctx, memory);
  // When g.call returns false, this function returns 0 with its guest frame still open. It is
  // entered again with ctx.pc at the call's return address, and the switch jumps behind that call.
  // C++ locals are lost in between, so values that must outlive a call belong in guest registers
  // or the guest stack. C++ also forbids jumping past an initialised local, so none may be
  // declared between here and the labels.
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
    // Any pc without a case above counts as a fresh entry and runs the prologue. A new call in the
    // body therefore needs its own case, or resuming after it would open a second frame and wait
    // on the semaphores again.
    default:
      break;
  }
  g.reserve_frame(L::kFrame);
  // s0, s1 and ra go to the guest stack because the body uses s0 for the manager and s1 for the
  // "frame is taken" flag, and because each call overwrites ra. A resumed entry skips these stores
  // and relies on the copies made here.
  g.store64(g.sp() + L::kSaveS0, ctx.r(kS0));
  g.store64(g.sp() + L::kSaveS1, ctx.r(kS1));
  g.store64(g.sp() + L::kSaveRa, ctx.r(kRa));
  ctx.r(kS0) = ctx.r(kA0);

  // The three semaphores are taken in the order A, B, manager and given back in the reverse order
  // at release. Other code that takes more than one of them has to keep the same order, since two
  // holders waiting for each other would not come free.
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
  // The notice is stepped just on frames where the query reports it as shown. The step does not
  // affect the flag in s1, so a visible notice by itself does not stop the input or the text of
  // this frame.
  if (ctx.r(kV0) != 0) {
    ctx.set_w(kA0, ctx.w(kS0) + ManagerRecord::kAutoStopNotice);
    if (!g.call(Callee::kNoticeStep, L::kNoticeStepSite)) return 0;
  }
after_notice_step:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kInputEntry, L::kInputEntrySite)) return 0;
after_input_entry:
  // From here s1 says whether the frame is already taken. A nonzero result of the input entry
  // skips the mode object's input method. Otherwise that method's own result becomes the flag, so
  // each frame's input has at most one of the two as its consumer.
  ctx.r(kS1) = ctx.r(kV0);
  if (ctx.r(kS1) != 0) goto step_wait;
  load_mode_method(g, ctx.w(kS0), kModeInputSlot);
  if (!g.call_indirect(ctx.w(kT9), L::kModeInputSite)) return 0;
after_mode_input:
  ctx.r(kS1) = ctx.r(kV0);
step_wait:
  // The wait is stepped even when the input was consumed, so a timed wait keeps running while a
  // menu takes the buttons. The step comes before the active test: a count of 2 becomes 1 and
  // blocks this frame, and on the next frame it becomes 0 and lets the text run at once.
  ctx.set_w(kA0, ctx.w(kS0) + ManagerRecord::kWaitRecord);
  if (!g.call(Callee::kWaitStep, L::kWaitStepSite)) return 0;
after_wait_step:
  ctx.set_w(kA0, ctx.w(kS0) + ManagerRecord::kWaitRecord);
  if (!g.call(Callee::kWaitActive, L::kWaitActiveSite)) return 0;
after_wait_active:
  // A running wait is folded into the same flag as consumed input. Either one leads straight to
  // release, so neither the text driver nor the mode step runs in that frame.
  if (ctx.r(kV0) != 0) ctx.set_w(kS1, 1);
  if (ctx.r(kS1) != 0) goto release;

inner_loop_head:
  // The text mode flag is read again in each round, because a step may change it. A single frame
  // can therefore pass from the text driver to the mode object's step and back without leaving the
  // loop.
  if (g.load32(ctx.w(kS0) + ManagerRecord::kTextModeFlag) == 0) goto mode_step;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kTextDriver, L::kTextDriverSite)) return 0;
step_result_test:
  // Zero means "more to do in this frame" and repeats the round; a nonzero result ends the frame.
  // The loop has no other exit, so a step that keeps returning 0 keeps all three semaphores held.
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
  // The saved registers are read back before the frame is released, and the last signal is a tail
  // jump. Semaphore A's signal routine thus runs with the caller's ra and stack pointer and
  // returns directly to the caller of the main loop, which is why its site has no resume case.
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
  // The guest code places this block after the epilogue, so going back to the result test is a
  // backward branch and is reported through g.loop like the inner loop's own.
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
  // Just the pointer is replaced; no method of the old or the new object is called. The main loop
  // and the input dispatch read the field again for each call, so the change takes effect at the
  // next method call.
  g.store32(ctx.w(kA0) + ManagerRecord::kModeObject, ctx.w(kA1));
  return g.ret();
}

// --- return position --------------------------------------------------------------------------

std::uint64_t guest_1135C8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // a0 is the return-position record itself and not the manager, and a1 to a3 are the addresses
  // that receive its three words. None of the addresses is tested for null. Each word is stored
  // before the next is loaded, which matters if an output overlaps the record, and v0 ends up
  // holding the mode object.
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
  // The counterpart of guest_1135C8 with the same order of words, but a1 to a3 are values here and
  // not addresses. The three words describe one place together, so a block stored without its
  // offset or mode object would leave a mixed position.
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
  // The argument is kept in s0 because the getter is free to overwrite a0. After the call, v0 is
  // the manager and s0 the caller's argument, and both go to the native restore.
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManagerGetter, R::kManagerSite)) return 0;
after_manager:
  // The restore is plain C++ that is given the memory and two addresses, without the call token or
  // the registers. It runs to its end in one piece and needs no resume point, so the frame can be
  // closed right after it.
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
  // A finished wait is left alone: the pad is not read and the count is not written. Past this
  // test the count is nonzero, either positive or negative.
  if (g.load32(ctx.w(kS0) + kWaitFrames) == 0) goto done;
  if (g.load32(ctx.w(kS0) + kWaitSkippable) == 0) goto count_down;
  ctx.set_w(kA0, g.sp() + W::kPadWord);
  if (!g.call(Callee::kPadEdges, W::kPadSite)) return 0;
// The pad is read just for a skippable record, and either bit of the mask (0x2000 or 0x0100) is
// enough. The press writes 0 to the count and then falls into the countdown, which has to leave
// that 0 as it is.
after_pad:
  if ((g.load16(g.sp() + W::kPadWord) & kPressMask) != 0) g.store32(ctx.w(kS0) + kWaitFrames, 0);
count_down:
  ctx.set_w(kV0, g.load32(ctx.w(kS0) + kWaitFrames));
  // The clamp is what keeps a skipped wait finished: after a press the count is 0, 0 - 1 gives -1,
  // and storing that would turn the ended wait into one that is not counted down. A count that is
  // already negative fails the outer test and stays as it is.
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
  // Tests for nonzero and not for a positive count, so a negative count also reports an active
  // wait.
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
  // The first two pad words are 16 bits wide and lie side by side at +0 and +2, and this one
  // follows at +4. All three are below the saved registers at +16, and they live in the guest
  // frame because the pad routines fill them through addresses.
  static constexpr std::uint32_t kHeldWord = 4;
  static constexpr std::uint32_t kSaveS0 = 16;
  static constexpr std::uint32_t kSaveS1 = 24;
  static constexpr std::uint32_t kSaveRa = 32;
  static constexpr std::uint32_t kPadReadSite = 0x112F90;
  static constexpr std::uint32_t kReadbackSite = 0x112F98;
  static constexpr std::uint32_t kReadbackRequestsSite = 0x112FA8;
  static constexpr std::uint32_t kModalFirstSite = 0x112FC4;
  static constexpr std::uint32_t kIntervalSelectorSite = 0x112FDC;
  static constexpr std::uint32_t kModalLastSite = 0x112FEC;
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

  // The hold word goes in a0 and the press word in a1, the reverse of their order in the frame.
  // Swapping the two would make a long press act as a new press in the label test further down.
  ctx.set_w(kA0, g.sp() + I::kHoldWord);
  ctx.set_w(kA1, g.sp() + I::kPressWord);
  if (!g.call(Callee::kPadRead, I::kPadReadSite)) return 0;
after_pad_read:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + M::kReadbackContext));
  if (!g.call(Callee::kReadbackInput, I::kReadbackSite)) return 0;
after_readback:
  // From here a chain of consumers is asked in a fixed order: readback, the first modal object,
  // the interval selector, the last modal object, auto-advance. The first nonzero answer ends the
  // entry with 1, so the later ones do not see the input of this frame. The readback case alone
  // calls the pad request routine before leaving.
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
  // Auto-advance needs two answers to consume the frame: its own input routine must report
  // something, and the notice's show routine must then return nonzero. If the second returns 0,
  // the entry continues with the hold handling as if nothing had been taken.
  if (ctx.r(kV0) == 0) goto hold;
  ctx.set_w(kA0, ctx.w(kS0) + M::kAutoStopNotice);
  ctx.r(kA1) = 0;
  if (!g.call(Callee::kAutoStopShow, I::kAutoStopSite)) return 0;
after_auto_stop:
  if (ctx.r(kV0) != 0) goto consumed;

hold:
  // While auto-advance is active the whole hold block is skipped, latch included. A hold that
  // began earlier stays latched, and its release is noticed on the first frame that reaches this
  // block again.
  if (g.load32(ctx.w(kS0) + M::kAutoAdvanceActive) != 0) goto text_speed;
  // The hold bits are copied to s1 before the next calls. The tests for the start and for the end
  // of a hold both use this copy, so one frame is judged by one reading of the pad.
  ctx.set_w(kS1, g.load16(g.sp() + I::kHoldWord));
  ctx.set_w(kA0, g.sp() + I::kHeldWord);
  if (!g.call(Callee::kPadHeld, I::kPadHeldSite)) return 0;
after_pad_held:
  // The latch makes the hold act on its edges and not on each frame. With the latch clear, a
  // permitted hold sets it and runs the enter calls once. With the latch set, nothing happens
  // until both hold bits are up, and then the leave calls run once.
  if (g.load32(ctx.w(kS0) + M::kHoldLatch) != 0) goto latch_set;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kHoldQuery, I::kHoldQuerySite)) return 0;
after_hold_query:
  // The query is the dispatch entry guest_112D40, so the current mode object decides whether a
  // hold may begin. It is asked on each frame with a clear latch, even with no hold button down,
  // because the button test comes second.
  if (ctx.r(kV0) == 0 || (ctx.w(kS1) & kHoldMask) == 0) goto hold_done;
  g.store32(ctx.w(kS0) + M::kHoldLatch, 1);
  if (!g.call(Callee::kPadRequests, I::kHoldRequestsSite)) return 0;
after_hold_requests:
  ctx.set_w(kV0, g.load16(g.sp() + I::kHoldWord));
  // The skip runs just for bit 0x0800 without bit 0x0200. A pad word of 0x0800 runs it, while
  // 0x0200 and 0x0A00 do not. All three still set the latch and go on to the enter calls below.
  if ((ctx.w(kV0) & kHoldSkipOff) == 0 && (ctx.w(kV0) & kHoldSkipOn) != 0) {
    ctx.r(kA0) = ctx.r(kS0);
    if (!g.call(Callee::kHoldSkip, I::kHoldSkipSite)) return 0;
  }
after_hold_skip:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, 1);
  if (!g.call(Callee::kInputModeEnter, I::kInputModeEnterSite)) return 0;
after_input_mode_enter:
  // Entering the input mode and raising the screen level are undone by the leave and restore calls
  // in the latch_set branch, in the same order. A call added to one branch needs its counterpart
  // in the other, or the state stays changed after the button is let go.
  ctx.set_w(kA0, ctx.w(kS0) + M::kScreenLevelRecord);
  ctx.set_w(kA1, kHoldScreenLevel);
  if (!g.call(Callee::kScreenLevelRaise, I::kScreenRaiseSite)) return 0;
  goto hold_done;

latch_set:
  if ((ctx.w(kS1) & kHoldMask) != 0) goto hold_done;
  // The latch is cleared before the two undo calls. A call that does not finish here resumes
  // behind itself and not at the latch test, so each undo call is still made once per hold.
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
  // Zero frames per character grants the permit on each frame that reaches this point and leaves
  // the counter alone. With 3 the counter runs 1, 2, then reaches 3, is reset to 0 and grants the
  // permit, so one comes every third such frame. Frames whose input was consumed do not count. The
  // permit is set here but not taken back.
  if (ctx.w(kV1) == 0) {
    g.store32(ctx.w(kS0) + M::kCharacterPermit, 1);
  } else {
    ctx.set_w(kV0, g.load32(ctx.w(kS0) + M::kTextSpeedCounter) + 1);
    g.store32(ctx.w(kS0) + M::kTextSpeedCounter, ctx.w(kV0));
    // The test is "at least" and not "equal", so a speed change in the middle of a count cannot
    // overshoot. With the counter at 4 and a new limit of 2, the next frame gives 5, which passes
    // and starts again from 0.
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
  // The label record receives a press under three conditions: it is armed, the current mode object
  // is the default one, and a press bit is set. With another mode object in place the press is
  // left to that object, which the main loop calls because this entry returns 0.
  if (g.load32(ctx.w(kS0) + M::kModeObject) != ctx.w(kV0)) goto markers;
  if ((g.load16(g.sp() + I::kPressWord) & kPressMask) == 0) goto markers;
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + M::kLabelRecord));
  if (!g.call(Callee::kLabelRecordPress, I::kLabelPressSite)) return 0;
after_label_press:
markers:
  // The marker step runs on each path that was not consumed, whatever the label test decided. A
  // consumed frame skips it together with the text speed count.
  if (!g.call(Callee::kMarkerStep, I::kMarkerSite)) return 0;
after_marker:
  ctx.r(kV0) = 0;
  goto epilogue;

consumed:
  // The 1 tells the main loop to skip the mode object's input method and, once the wait has been
  // stepped, the text and mode steps of this frame.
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
  // The same offset as the return from the call at +10: 0x10 + 8 = 0x18. The second call likewise
  // returns to 0x28 + 8 = 0x30, kRestoreS0At. The switch therefore needs no separate cases for the
  // two calls.
  static constexpr std::uint32_t kLoadOwnerAt = 0x18;
  static constexpr std::uint32_t kArgumentAt = 0x1C;
  static constexpr std::uint32_t kLoadTableAt = 0x20;
  static constexpr std::uint32_t kLoadMethodAt = 0x24;
  static constexpr std::uint32_t kMethodSite = 0x28;
  static constexpr std::uint32_t kMethodDelaySlot = 0x2C;
  // From here to the return the function just undoes its frame. An entry at this offset expects s0
  // and ra to be on the stack already, as the prologue stored them.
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
    // This switch has no silent fresh start: the entry address has its own case and an unexpected
    // pc is raised as an error. For 0x112D40 the accepted values are the sixteen words from
    // 0x112D40 to 0x112D7C.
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
  // The pc is set before each load and store, so if control leaves at that access, ctx.pc names an
  // instruction the switch can enter again. The steps that just move registers do not touch memory
  // and do without it.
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
  // The jump passes over the delay-slot version of the same step. The index was already set before
  // the call, and running it again would overwrite a1 after the call for no purpose.
  goto load_owner;
input_word_delay_slot:
  ctx.set_w(kA1, kInputIndex);
load_owner:
  ctx.pc = kEntry + D::kLoadOwnerAt;
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + ManagerRecord::kModeObject));
argument:
  // The input word must move from v0 to a1 before the next step, which reuses v0 for the method
  // table.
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
  // The method's result stays in v0 through the rest of the function, so it becomes the result of
  // the entry. The hold query of the input entry depends on that.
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
  // Index 3 selects the manager word at 640 + 4 * 3 = 652. This is the instance that the input
  // entry calls as its hold query.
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
  // Returns the word as stored, without testing the manager or the value, so a field that is still
  // 0 is returned as 0.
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
  // The manager in a0 is replaced by its member, so the target sees the member as its first
  // argument and the caller's other arguments untouched. The member is not tested for null here.
  ctx.set_w(kA0, g.load32(ctx.w(kA0) + kOffset));
  ctx.r(kRa) = g.load64(g.sp() + kWrapperSaveRa);
  g.release_frame(kWrapperFrame);
  // The frame is released and ra restored before the jump, so the target returns straight to the
  // wrapper's caller with its own result. Nothing runs here afterwards, which is why the wrapper
  // has no resume switch.
  return g.tail_jump(kTarget, kJumpSite);
}

// The format stack routine kTarget with a0 = the manager's format stack and a1 = the manager's
// current text format (or 0, for a pop that drops the element).
template <std::uint32_t kTarget, bool kWithFormat, std::uint32_t kJumpSite>
std::uint64_t format_stack_call(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.reserve_frame(kWrapperFrame);
  g.store64(g.sp() + kWrapperSaveRa, ctx.r(kRa));
  // a1 has to be formed first, since both values come from the manager in a0 and the next line
  // overwrites it. The format is passed as an address inside the manager, while the format stack
  // is a pointer loaded from it.
  ctx.set_w(kA1, kWithFormat ? ctx.w(kA0) + ManagerRecord::kTextFormat : 0);
  ctx.set_w(kA0, g.load32(ctx.w(kA0) + ManagerRecord::kFormatStack));
  ctx.r(kRa) = g.load64(g.sp() + kWrapperSaveRa);
  g.release_frame(kWrapperFrame);
  return g.tail_jump(kTarget, kJumpSite);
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
  // The move comes first because the next line clears a1, which still holds the caller's control
  // code. The label evaluation sets up the same registers when it calls the reader itself.
  ctx.r(kA2) = ctx.r(kA1);
  ctx.r(kA1) = 0;
  return g.tail_jump(ManagerRoutine::kOperandReader, 0x111874);
}

std::uint64_t guest_1133D0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return format_stack_call<Callee::kFormatStackPop, true, 0x1133E8>(token, ctx, memory);
}

std::uint64_t guest_113410(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // With the format argument 0 the popped element is not written to the manager, so the current
  // text format stays as it is. guest_1133D0 is the variant that passes the format's address.
  return format_stack_call<Callee::kFormatStackPop, false, 0x113428>(token, ctx, memory);
}

// Pushes the current text format, and with it the text speed state that the pop puts back.
std::uint64_t guest_1133F0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return format_stack_call<Callee::kFormatStackPush, true, 0x113400>(token, ctx, memory);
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
  // s1 holds the label name until the id lookup and the label id after it, while s2 holds the
  // block. The name must survive the first call, because the second looks it up again inside the
  // block that was found.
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
  // The block and the id go on as the two lookups returned them, without a test in between. The
  // text blocks are cleared after both lookups, so the name may still be read from wherever it
  // lies until this point.
  ctx.r(kS1) = ctx.r(kV0);
  if (!g.call(T::kGet1, L::kTextBlock1Site)) return 0;
after_text_block1:
  // Each of the three text blocks is cleared just when its getter returns a nonzero value. The
  // return site of the clear and the path without a clear share one label, so a resumed call goes
  // on with the next block.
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
  // The arguments are taken from s1 and s2 before the epilogue loads the caller's values back into
  // those registers. The last argument is 0 for this jump to a named label, where guest_112670
  // passes 1 for the label it is already at.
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

// --- control-code operands ----------------------------------------------------------------------

namespace {

struct OperandReader {
  static constexpr std::uint32_t kEntry = 0x111738;
  // Frame size first, then pairs of a saved register and its stack offset. open and close work
  // from this one table, so a register used by the body has to be listed here to come back
  // unchanged.
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kAnnotationHead = 0x111768;
  static constexpr std::uint32_t kAnnotationByteSite = 0x111770;
  static constexpr std::uint32_t kAnnotationSkipSite = 0x111798;
  static constexpr std::uint32_t kTextHead = 0x1117A8;
  static constexpr std::uint32_t kTextByteSite = 0x1117B0;
  static constexpr std::uint32_t kTextSkipSite = 0x1117D8;
  static constexpr std::uint32_t kLengthSite = 0x1117F0;
  static constexpr std::uint32_t kLongLengthSite = 0x111800;
  static constexpr std::uint32_t kFieldSkipSite = 0x111810;
  static constexpr std::uint32_t kFourSkipSite = 0x111828;
  static constexpr std::uint32_t kTwoSkipSite = 0x111840;
  static constexpr std::uint32_t kOneSkipSite = 0x111858;
};

}  // namespace

// a0 = the manager, a2 = a control code: moves the main read position past the code's operands;
// 1 when they were a text section (code 2), else 0.
std::uint64_t guest_111738(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = OperandReader;
  using C = ControlCode;
  GuestCode g(token, ctx, memory);
  // The code is compared as a signed word, so a value with the top bit set falls below the
  // thresholds, is treated as having no operands and returns 0.
  const auto code = [&ctx] { return static_cast<std::int32_t>(ctx.w(kS1)); };
  switch (ctx.pc) {
    case R::kAnnotationByteSite + 8:
      goto after_annotation_byte;
    case R::kAnnotationSkipSite + 8:
      goto after_annotation_skip;
    case R::kTextByteSite + 8:
      goto after_text_byte;
    case R::kTextSkipSite + 8:
      goto after_text_skip;
    case R::kLengthSite + 8:
      goto after_length;
    case R::kLongLengthSite + 8:
      goto after_long_length;
    case R::kFieldSkipSite + 8:
    case R::kFourSkipSite + 8:
    case R::kTwoSkipSite + 8:
    case R::kOneSkipSite + 8:
      goto none;
    default:
      break;
  }
  R::kFrame.open(g);
  // s0 must hold the script data record before the first script_arguments, which is given just the
  // second argument. The four functions that use the helper load s0 in this way first.
  ctx.set_w(kS0, g.load32(ctx.w(kA0) + ManagerRecord::kScriptData));
  ctx.r(kS1) = ctx.r(kA2);
  // The two codes with their own loops are picked out before the ranges. After that the thresholds
  // are tested from the highest class down; each test is just a lower bound, so another order
  // would send field codes into a fixed-size branch.
  if (code() == static_cast<std::int32_t>(C::kAnnotations)) goto annotation;
  if (code() == static_cast<std::int32_t>(C::kResumeText)) goto text;
  if (code() >= static_cast<std::int32_t>(C::kFirstField)) goto field;
  // The fixed sizes need no read, just a move of 4, 2 or 1 bytes. A code below the last threshold
  // has no operands, makes no call and leaves the read position where it was.
  if (code() >= static_cast<std::int32_t>(C::kFirstFourByteOperand)) {
    script_arguments(ctx, 4);
    if (!g.call(ScriptMethod::kMove, R::kFourSkipSite)) return 0;
  } else if (code() >= static_cast<std::int32_t>(C::kFirstTwoByteOperand)) {
    script_arguments(ctx, 2);
    if (!g.call(ScriptMethod::kMove, R::kTwoSkipSite)) return 0;
  } else if (code() >= static_cast<std::int32_t>(C::kFirstByteOperand)) {
    script_arguments(ctx, 1);
    if (!g.call(ScriptMethod::kMove, R::kOneSkipSite)) return 0;
  }
  goto none;

annotation:
  script_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, R::kAnnotationByteSite)) return 0;
after_annotation_byte:
  if (ctx.w(kV0) == ScriptText::kAnnotationsEnd) goto none;
  // The open and close marks are single bytes, and any other byte is the first of a pair whose
  // second byte is skipped. An open mark, one pair, a close mark and the end mark take 1 + 2 + 1 +
  // 1 = 5 bytes. Skipping the second byte unseen keeps a value equal to a mark from ending the
  // loop early.
  if (ctx.w(kV0) != ScriptText::kAnnotationOpen && ctx.w(kV0) != ScriptText::kAnnotationClose) {
    script_arguments(ctx, 1);
    if (!g.call(ScriptMethod::kMove, R::kAnnotationSkipSite)) return 0;
  }
after_annotation_skip:
  g.loop(R::kAnnotationHead);
  goto annotation;

text:
  script_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, R::kTextByteSite)) return 0;
after_text_byte:
  // The escape byte ends the section and has already been read, so the position is just behind it
  // when 1 is returned. This is the one path with a nonzero result; it goes to leave and not to
  // none, which would reset v0.
  if (ctx.w(kV0) == ScriptText::kEscape) {
    ctx.set_w(kV0, 1);
    goto leave;
  }
  // A filler is one byte and other text is taken in pairs. One pair, one filler and the escape
  // take 2 + 1 + 1 = 4 bytes.
  if (ctx.w(kV0) != ScriptText::kFiller) {
    script_arguments(ctx, 1);
    if (!g.call(ScriptMethod::kMove, R::kTextSkipSite)) return 0;
  }
after_text_skip:
  g.loop(R::kTextHead);
  goto text;

field:
  script_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, R::kLengthSite)) return 0;
after_length:
  // A nonzero first byte is the length itself. Zero announces a two-byte length after it. A byte
  // of 5 passes 1 + 5 = 6 bytes, and a zero followed by 300 passes 1 + 2 + 300 = 303. Both forms
  // leave the length in v0, where the move below picks it up, so nothing may change v0 in between.
  if (ctx.w(kV0) == 0) {
    script_arguments(ctx, 2);
    if (!g.call(ScriptMethod::kRead, R::kLongLengthSite)) return 0;
  }
after_long_length:
  script_arguments(ctx, ctx.w(kV0));
  if (!g.call(ScriptMethod::kMove, R::kFieldSkipSite)) return 0;

none:
  // The common end of the paths that were not text. v0 still holds whatever the last script call
  // returned, so it must be cleared here to give the documented 0.
  ctx.r(kV0) = 0;
leave:
  R::kFrame.close(g);
  return g.ret();
}

// --- string peeks -------------------------------------------------------------------------------

namespace {

// The first byte of a string command's string that makes label evaluation go on.
constexpr std::uint8_t kAnonymousMark = '_';

struct StringPeek {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kOffsetSite = 0x1115D0;
  static constexpr std::uint32_t kLengthSite = 0x1115DC;
  static constexpr std::uint32_t kLeadSite = 0x1115EC;
  static constexpr std::uint32_t kStringSite = 0x1115F8;
  static constexpr std::uint32_t kRewindSite = 0x111608;
};

struct StringLead {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kLengthSite = 0x111708;
  static constexpr std::uint32_t kLeadSite = 0x111718;
  static constexpr std::uint32_t kReadJumpSite = 0x11172C;
};

}  // namespace

// a0 = the manager, the read position at a string command's field: 1 when its string begins
// with '_', else 0; the read position is left where it was.
std::uint64_t guest_1115B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = StringPeek;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case P::kOffsetSite + 8:
      goto after_offset;
    case P::kLengthSite + 8:
      goto after_length;
    case P::kLeadSite + 8:
      goto after_lead;
    case P::kStringSite + 8:
      goto after_string;
    case P::kRewindSite + 8:
      goto after_rewind;
    default:
      break;
  }
  P::kFrame.open(g);
  ctx.set_w(kS0, g.load32(ctx.w(kA0) + ManagerRecord::kScriptData));
  // A move by 0 changes nothing and returns the current offset. That offset is kept in s1 so that
  // the read position can be put back after the string has been passed.
  script_arguments(ctx, 0);
  if (!g.call(ScriptMethod::kMove, P::kOffsetSite)) return 0;
after_offset:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(ScriptMethod::kPassLength, P::kLengthSite)) return 0;
after_length:
  // One byte lies between the length and the string and is stepped over here. guest_1116F8 does
  // the same, so the two must agree on the layout of the field.
  script_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kMove, P::kLeadSite)) return 0;
after_lead:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(ScriptMethod::kPassString, P::kStringSite)) return 0;
after_string:
  // v0 is the guest address of the string and not a position in the script, so it stays usable
  // after the rewind. It moves to s2 because the next call overwrites v0.
  ctx.r(kS2) = ctx.r(kV0);
  script_arguments(ctx, ctx.w(kS1));
  if (!g.call(ScriptMethod::kSetOffset, P::kRewindSite)) return 0;
after_rewind:
  ctx.set_w(kV0, g.load8(ctx.w(kS2)) == kAnonymousMark ? 1 : 0);
  P::kFrame.close(g);
  return g.ret();
}

// a0 = the manager, the read position at a string command's field: the first byte of its
// string, the read position left just after it.
std::uint64_t guest_1116F8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using L = StringLead;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case L::kLengthSite + 8:
      goto after_length;
    case L::kLeadSite + 8:
      goto after_lead;
    default:
      break;
  }
  L::kFrame.open(g);
  ctx.set_w(kS0, g.load32(ctx.w(kA0) + ManagerRecord::kScriptData));
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(ScriptMethod::kPassLength, L::kLengthSite)) return 0;
after_length:
  script_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kMove, L::kLeadSite)) return 0;
after_lead:
  // The argument for the read is set from s0 before the frame closes and s0 gets the caller's
  // value back. The byte comes back in v0 straight from the read routine, which returns to this
  // function's caller.
  script_arguments(ctx, 1);
  L::kFrame.close(g);
  return g.tail_jump(ScriptMethod::kRead, L::kReadJumpSite);
}

// --- label evaluation ---------------------------------------------------------------------------

namespace {

// The codes the evaluation treats itself: the page ends, which stop it with 0; the string
// commands, which stop it with 0 unless their string begins with '_'; the value command, which
// stops it with the first byte of its string.
struct EvaluatedCode {
  static constexpr std::uint32_t kPageEndA = 11;
  static constexpr std::uint32_t kPageEndB = 12;
  static constexpr std::uint32_t kPageEndC = 26;
  static constexpr std::uint32_t kStringA = 106;
  static constexpr std::uint32_t kStringB = 107;
  static constexpr std::uint32_t kStringC = 133;
  static constexpr std::uint32_t kValue = 108;
};

// The three codes of the game executable's data that the evaluation executes through the mode
// object's command method instead of passing over them.
constexpr std::uint32_t kExecutedCodes = 0x2299F0;
constexpr std::uint32_t kExecutedCodeCount = 3;

struct LabelEvaluation {
  static constexpr std::uint32_t kEntry = 0x112068;
  // Frame words below the saved registers.
  static constexpr std::uint32_t kResult = 0;
  static constexpr std::uint32_t kSavedBlock = 4;
  static constexpr std::uint32_t kSavedLabel = 8;
  static constexpr std::uint32_t kSavedOffset = 12;
  static constexpr std::uint32_t kSavedModeObject = 16;
  static constexpr std::uint32_t kSavedProgressWord = 20;
  static constexpr std::uint32_t kHandlerWord = 24;
  static constexpr GuestFrame kFrame{
      96, {{kS0, 32}, {kS1, 40}, {kS2, 48}, {kS3, 56}, {kS4, 64}, {kS5, 72}, {kRa, 80}}};

  static constexpr std::uint32_t kBlockSite = 0x1120A0;
  static constexpr std::uint32_t kLabelSite = 0x1120AC;
  static constexpr std::uint32_t kOffsetSite = 0x1120BC;
  static constexpr std::uint32_t kModeSite = 0x1120C8;
  static constexpr std::uint32_t kDefaultModeSite = 0x1120D0;
  static constexpr std::uint32_t kSetModeSite = 0x1120DC;
  static constexpr std::uint32_t kSaveHistorySite = 0x1120E8;
  static constexpr std::uint32_t kJumpSite = 0x1120F8;
  static constexpr std::uint32_t kProgressSite = 0x112104;
  static constexpr std::uint32_t kClearProgressSite = 0x11210C;
  static constexpr std::uint32_t kLoopHead = 0x112114;
  static constexpr std::uint32_t kCodeSite = 0x11211C;
  static constexpr std::uint32_t kPeekSite = 0x112170;
  static constexpr std::uint32_t kLeadSite = 0x112190;
  static constexpr std::uint32_t kTableHead = 0x1121A8;
  static constexpr std::uint32_t kHandlerWordSite = 0x1121D0;
  static constexpr std::uint32_t kCommandOffsetSite = 0x1121E0;
  static constexpr std::uint32_t kCommandSite = 0x112200;
  static constexpr std::uint32_t kOperandSite = 0x112218;
  static constexpr std::uint32_t kRestoreProgressSite = 0x112234;
  static constexpr std::uint32_t kRestoreHistorySite = 0x112240;
  static constexpr std::uint32_t kRestoreLabelSite = 0x112254;
  static constexpr std::uint32_t kRestoreOffsetSite = 0x112264;
  static constexpr std::uint32_t kRestoreModeSite = 0x112274;
};

bool is_executed_code(GuestCode& g, std::uint32_t code) {
  // Reads the words at 0x2299F0, 0x2299F4 and 0x2299F8 in turn and stops at the first match. The
  // loop report comes after the count test, so it is made just when another round follows.
  for (std::uint32_t i = 0;;) {
    if (g.load32(kExecutedCodes + 4 * i) == code) return true;
    if (++i == kExecutedCodeCount) return false;
    g.loop(LabelEvaluation::kTableHead);
  }
}

}  // namespace

// a0 = the manager, a1 = a block, a2 = a label name: runs the label's commands from its start
// with the default mode object until one of them yields the result, then puts the block, label,
// read position, label history, progress word and mode object back as they were.
std::uint64_t guest_112068(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using L = LabelEvaluation;
  using C = EvaluatedCode;
  GuestCode g(token, ctx, memory);
  const auto frame_word = [&g](std::uint32_t offset) { return g.load32(g.sp() + offset); };
  // Stores v0, so it has to come directly after the call whose result it keeps and before anything
  // that reuses the register.
  const auto keep = [&g, &ctx](std::uint32_t offset) { g.store32(g.sp() + offset, ctx.w(kV0)); };
  const auto code = [&ctx] { return ctx.w(kS2); };
  switch (ctx.pc) {
    case L::kEntry:
      break;
    case L::kBlockSite + 8:
      goto after_block;
    case L::kLabelSite + 8:
      goto after_label;
    case L::kOffsetSite + 8:
      goto after_offset;
    case L::kModeSite + 8:
      goto after_mode;
    case L::kDefaultModeSite + 8:
      goto after_default_mode;
    case L::kSetModeSite + 8:
      goto after_set_mode;
    case L::kSaveHistorySite + 8:
      goto after_save_history;
    case L::kJumpSite + 8:
      goto after_jump;
    case L::kProgressSite + 8:
      goto after_progress;
    case L::kClearProgressSite + 8:
      goto after_clear_progress;
    case L::kCodeSite + 8:
      goto after_code;
    case L::kPeekSite + 8:
      goto after_peek;
    case L::kLeadSite + 8:
      goto after_lead;
    case L::kHandlerWordSite + 8:
      goto after_handler_word;
    case L::kCommandOffsetSite + 8:
      goto after_command_offset;
    case L::kCommandSite + 8:
    case L::kOperandSite + 8:
      goto command_done;
    case L::kRestoreProgressSite + 8:
      goto after_restore_progress;
    case L::kRestoreHistorySite + 8:
      goto after_restore_history;
    case L::kRestoreLabelSite + 8:
      goto after_restore_label;
    case L::kRestoreOffsetSite + 8:
      goto after_restore_offset;
    case L::kRestoreModeSite + 8:
      goto after_restore_mode;
    default:
      raise_unknown_resume_point(L::kEntry, ctx.pc);
  }
  L::kFrame.open(g);
  ctx.r(kS3) = ctx.r(kA0);
  ctx.r(kS4) = ctx.r(kA1);
  ctx.r(kS5) = ctx.r(kA2);
  ctx.set_w(kS0, g.load32(ctx.w(kS3) + ManagerRecord::kScriptData));
  // The result starts at 0 and s1 at 1. s1 is the "go on" flag tested after each command; clearing
  // it lets the current command finish its round and then leads to the restore part, so there is a
  // single way out.
  g.store32(g.sp() + L::kResult, 0);
  ctx.set_w(kS1, 1);

  // The position, label and mode object to come back to.
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(ScriptMethod::kCurrentBlock, L::kBlockSite)) return 0;
after_block:
  keep(L::kSavedBlock);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(ScriptMethod::kCurrentLabel, L::kLabelSite)) return 0;
after_label:
  keep(L::kSavedLabel);
  // The offset is asked for with a move by 0, before the jump to the new label changes the
  // position. Block, label and offset are all needed to return, since the move to a label takes no
  // offset.
  script_arguments(ctx, 0);
  if (!g.call(ScriptMethod::kMove, L::kOffsetSite)) return 0;
after_offset:
  keep(L::kSavedOffset);
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(ManagerRoutine::kModeObject, L::kModeSite)) return 0;
after_mode:
  keep(L::kSavedModeObject);
  // The default mode object is installed after the old one is saved. The commands executed below
  // reach their method through the manager's mode object field, so this decides which object
  // carries them out.
  if (!g.call(Callee::kDefaultModeObject, L::kDefaultModeSite)) return 0;
after_default_mode:
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(ManagerRoutine::kSetModeObject, L::kSetModeSite)) return 0;
after_set_mode:

  // The label's commands, with the history table saved and the progress registration off.
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(ScriptMethod::kSaveHistory, L::kSaveHistorySite)) return 0;
after_save_history:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS4);
  ctx.r(kA2) = ctx.r(kS5);
  if (!g.call(ScriptMethod::kMoveToLabel, L::kJumpSite)) return 0;
after_jump:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(ScriptMethod::kProgressWord, L::kProgressSite)) return 0;
after_progress:
  keep(L::kSavedProgressWord);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(ScriptMethod::kClearProgressWord, L::kClearProgressSite)) return 0;
after_clear_progress:

command:
  script_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, L::kCodeSite)) return 0;
after_code:
  ctx.r(kS2) = ctx.r(kV0);
  // A page end does not leave the loop at once. It sets the result and the flag, then runs through
  // the operand step like any other code, and the test at command_done ends the loop.
  if (code() == C::kPageEndA || code() == C::kPageEndB || code() == C::kPageEndC) {
    g.store32(g.sp() + L::kResult, 0);
    ctx.r(kS1) = 0;
  } else if (code() == C::kStringA || code() == C::kStringB || code() == C::kStringC) {
    ctx.r(kA0) = ctx.r(kS3);
    if (!g.call(Callee::kStringPeek, L::kPeekSite)) return 0;
  after_peek:
    // A string beginning with '_' leaves the flag at 1, and the evaluation goes on to the next
    // command. The peek has put the read position back to the start of the field, so the operand
    // reader below can pass the whole field as usual.
    if (ctx.r(kV0) == 0) {
      g.store32(g.sp() + L::kResult, 0);
      ctx.r(kS1) = 0;
    }
  } else if (code() == C::kValue) {
    // The flag is cleared before the call because this command ends the evaluation whatever its
    // string holds. The lead routine leaves the read position inside the string, so no further
    // command may be read from there; the saved position is put back at the end.
    ctx.r(kS1) = 0;
    ctx.r(kA0) = ctx.r(kS3);
    if (!g.call(Callee::kStringLead, L::kLeadSite)) return 0;
  after_lead:
    keep(L::kResult);
  }
  if (!is_executed_code(g, code())) goto pass_operands;
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = ctx.r(kS2);
  if (!g.call(ManagerRoutine::kHandlerWord, L::kHandlerWordSite)) return 0;
after_handler_word:
  // The handler word is parked in the frame because the offset query that follows returns its own
  // value in v0. Both are then passed to the command method, the word in a1 and the offset in a2.
  keep(L::kHandlerWord);
  script_arguments(ctx, 0);
  if (!g.call(ScriptMethod::kMove, L::kCommandOffsetSite)) return 0;
after_command_offset:
  ctx.r(kA2) = ctx.r(kV0);
  ctx.set_w(kA1, frame_word(L::kHandlerWord));
  ctx.r(kA3) = ctx.r(kS2);
  ctx.set_w(kA0, g.load32(ctx.w(kS3) + ManagerRecord::kModeObject));
  ctx.set_w(kT9, g.load32(g.load32(ctx.w(kA0)) + kModeCommandSlot));
  if (!g.call_indirect(ctx.w(kT9), L::kCommandSite)) return 0;
  // An executed command skips the operand reader, so moving past its operands is left to the
  // command method. Running both would pass the operands twice, and the next code would be read
  // from the wrong place.
  goto command_done;
pass_operands:
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = 0;
  ctx.r(kA2) = ctx.r(kS2);
  if (!g.call(ManagerRoutine::kOperandReader, L::kOperandSite)) return 0;
command_done:
  // The one exit test of the loop, reached by executed and passed-over commands alike. A label
  // that gives neither a page end, a value command nor an unmarked string command would keep the
  // loop running.
  if (ctx.r(kS1) != 0) {
    g.loop(L::kLoopHead);
    goto command;
  }

  // Everything back as it was.
  script_arguments(ctx, frame_word(L::kSavedProgressWord));
  if (!g.call(ScriptMethod::kSetProgressWord, L::kRestoreProgressSite)) return 0;
after_restore_progress:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(ScriptMethod::kRestoreHistory, L::kRestoreHistorySite)) return 0;
after_restore_history:
  // The label is entered again by block and id first, and the offset is set after it. In the other
  // order the move to the label would replace the offset with the label's own start.
  script_arguments(ctx, frame_word(L::kSavedBlock));
  ctx.set_w(kA2, frame_word(L::kSavedLabel));
  if (!g.call(ScriptMethod::kMoveToLabelId, L::kRestoreLabelSite)) return 0;
after_restore_label:
  script_arguments(ctx, frame_word(L::kSavedOffset));
  if (!g.call(ScriptMethod::kSetOffset, L::kRestoreOffsetSite)) return 0;
after_restore_offset:
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, frame_word(L::kSavedModeObject));
  if (!g.call(ManagerRoutine::kSetModeObject, L::kRestoreModeSite)) return 0;
after_restore_mode:
  // The result is loaded from the frame last, since each of the restore calls may have changed v0,
  // and before close releases the frame that holds it.
  ctx.set_w(kV0, frame_word(L::kResult));
  L::kFrame.close(g);
  return g.ret();
}

// --- current label ------------------------------------------------------------------------------

namespace {

struct CurrentLabelStep {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kBlockSite = 0x112688;
  static constexpr std::uint32_t kLabelSite = 0x112698;
  static constexpr std::uint32_t kStepJumpSite = 0x1126B4;
};

struct LabelName {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kBlockSite = 0x1132EC;
  static constexpr std::uint32_t kNameJumpSite = 0x11330C;
  // The name given for a block past the scenario blocks: a fixed word of the game's data.
  static constexpr std::uint32_t kNoName = 0x235E48;
};

}  // namespace

// a0 = the manager: the step routine 0x116EA8 for the current block and label.
std::uint64_t guest_112670(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using L = CurrentLabelStep;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case L::kBlockSite + 8:
      goto after_block;
    case L::kLabelSite + 8:
      goto after_label;
    default:
      break;
  }
  L::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + ManagerRecord::kScriptData));
  if (!g.call(ScriptMethod::kCurrentBlock, L::kBlockSite)) return 0;
after_block:
  // The block is kept in s1 across the second query, and the script data is loaded from the
  // manager again because a0 does not survive the first call.
  ctx.r(kS1) = ctx.r(kV0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + ManagerRecord::kScriptData));
  if (!g.call(ScriptMethod::kCurrentLabel, L::kLabelSite)) return 0;
after_label:
  ctx.r(kA2) = ctx.r(kV0);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + ManagerRecord::kReadbackContext));
  // The 1 in a3 is the difference from the label jump guest_1125C8, which reaches the same step
  // routine with 0.
  ctx.set_w(kA3, 1);
  L::kFrame.close(g);
  return g.tail_jump(Callee::kScriptStep, L::kStepJumpSite);
}

// a0 = the manager: the guest address of the current label's name, or kNoName past the scenario
// blocks.
std::uint64_t guest_1132D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using L = LabelName;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case L::kBlockSite + 8:
      goto after_block;
    default:
      break;
  }
  L::kFrame.open(g);
  ctx.set_w(kS0, g.load32(ctx.w(kA0) + ManagerRecord::kScriptData));
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(ScriptMethod::kCurrentBlock, L::kBlockSite)) return 0;
after_block:
  // The comparison is signed, and the limit itself already counts as past the scenario blocks. In
  // that case the address of the fixed word is returned and the name routine is not called.
  if (static_cast<std::int32_t>(ctx.w(kV0)) >=
      static_cast<std::int32_t>(ScriptDataRecord::kScenarioBlockLimit)) {
    ctx.set_w(kV0, L::kNoName);
    L::kFrame.close(g);
    return g.ret();
  }
  ctx.r(kA0) = ctx.r(kS0);
  L::kFrame.close(g);
  return g.tail_jump(ScriptMethod::kCurrentLabelName, L::kNameJumpSite);
}

// --- task release -------------------------------------------------------------------------------

namespace {

struct TaskRelease {
  static constexpr std::uint32_t kClear = 0x113680;
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kQueryArgument = 18;
  static constexpr std::uint32_t kQuerySite = 0x1136B0;
  static constexpr std::uint32_t kEndTaskSite = 0x1136CC;
  static constexpr std::uint32_t kClearJumpSite = 0x1136E8;
};

}  // namespace

// a0 = a task hold record: clears its flags and active word.
std::uint64_t guest_113680(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using H = EffectTaskHold;
  GuestCode g(token, ctx, memory);
  // Clears the two held flags and the active word. The task pointer and the saved routine words
  // stay in the record, but the release and the hold functions test the active word first, so they
  // do not use what is left.
  g.store32(ctx.w(kA0) + H::kDrawHeld, 0);
  g.store32(ctx.w(kA0) + H::kActive, 0);
  g.store32(ctx.w(kA0) + H::kUpdateHeld, 0);
  return g.ret();
}

// a0 = a task hold record: when it is active, ends its task (unless the query says otherwise)
// and clears the record.
std::uint64_t guest_113690(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using H = EffectTaskHold;
  using T = TaskRelease;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case T::kQuerySite + 8:
      goto after_query;
    case T::kEndTaskSite + 8:
      goto clear;
    default:
      break;
  }
  // An inactive record returns before the frame is opened, so there is nothing to close on this
  // path. It also makes a second release harmless, because the first one cleared the active word.
  if (g.load32(ctx.w(kA0) + H::kActive) == 0) return g.ret();
  T::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, T::kQueryArgument);
  if (!g.call(Callee::kTaskQuery, T::kQuerySite)) return 0;
after_query:
  // The task is ended just when the query for 18 returns 0 and the record has a task. In the other
  // cases the record is still cleared below, so it gives up the task without ending it. Saved
  // routine words are not written back to the task here.
  if (ctx.r(kV0) == 0 && g.load32(ctx.w(kS0) + H::kTask) != 0) {
    ctx.set_w(kA0, g.load32(ctx.w(kS0) + H::kTask));
    if (!g.call(Callee::kEndTask, T::kEndTaskSite)) return 0;
  }
clear:
  // The record goes back into a0 for the clear routine, since the calls above may have changed it.
  // This has to happen before close, which restores the caller's s0.
  ctx.r(kA0) = ctx.r(kS0);
  T::kFrame.close(g);
  return g.tail_jump(T::kClear, T::kClearJumpSite);
}

// --- task-hold twins -----------------------------------------------------------------------------

namespace {
// Holds (saves and clears) or releases (writes back) one routine word of the held task.
template <std::uint32_t kFlag, std::uint32_t kSaved, std::uint32_t kRoutine, bool kHold>
std::uint64_t task_hold(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using H = EffectTaskHold;
  GuestCode g(token, ctx, memory);
  // Plain locals are enough here because the function makes no guest call and so has no point at
  // which it could be left and resumed.
  const std::uint32_t hold = ctx.w(kA0);
  if (g.load32(hold + H::kActive) == 0) return g.ret();
  // Returns when the record is already in the requested state. Without this, a second hold would
  // save the routine word it had cleared itself: 0x1000 is saved first, then 0 over it, and the
  // release would write 0 to the task. A release without a hold would do the same.
  if ((g.load32(hold + kFlag) != 0) == kHold) return g.ret();
  const std::uint32_t task = g.load32(hold + H::kTask);
  if (task == 0) return g.ret();
  if constexpr (kHold) {
    g.store32(hold + kFlag, 1);
    // The routine word is copied to the record before it is cleared in the task, as the copy is
    // the one the release writes back. Holds do not nest: one release undoes any number of holds.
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
  // The update and draw words have separate flags and separate saved words, so each can be held
  // and released without the other. The four entries differ just in that choice and in the
  // direction.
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
  // Each function is added under its guest address, the same value that the call sites and site
  // constants are built on. An address changed here and not there would send callers somewhere
  // else.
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
  table.add(OperandReader::kEntry, guest_111738);
  table.add(0x1115B8, guest_1115B8);
  table.add(0x1116F8, guest_1116F8);
  table.add(LabelEvaluation::kEntry, guest_112068);
  table.add(0x112670, guest_112670);
  table.add(0x1132D8, guest_1132D8);
  table.add(0x1133F0, guest_1133F0);
  table.add(TaskRelease::kClear, guest_113680);
  table.add(0x113690, guest_113690);
  // The text driver's routines are added to the same table by their own module. The main loop
  // calls the driver at 0x1126E0, so the manager's registration has to include this step.
  register_text_driver(table);
}

}  // namespace hq7
