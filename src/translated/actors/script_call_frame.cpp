// The script call frame, pad jump and button sequence module: the script call that saves the
// script position into the manager's resume record and jumps to a label, the jump a confirm press
// takes to the label the script armed, one frame of the twelve-button sequence, the release of a
// page record's effect task and the records' word accessors.

#include <cstdint>

#include "guest/button_sequence_record.h"
#include "guest/label_record.h"
#include "guest/manager_record.h"
#include "guest/script_resume_records.h"
#include "guest/translation_kit.h"
#include "translated/actors/actors_module.h"

namespace hq7 {

namespace {

using Frame = ScriptResumeRecord;
using Jump = LabelRecord;
using Sequence = ButtonSequenceRecord;
using M = ManagerRecord;

// The module's own routines.
struct Routine {
  // These addresses are the keys in register_script_call_frame. For the routines that make calls,
  // the same value is also the ctx.pc their switch takes as a fresh start.
  static constexpr std::uint32_t kSequenceWaiting = 0x1195A8;
  static constexpr std::uint32_t kSequenceStep = 0x1195B0;
  static constexpr std::uint32_t kSequenceEnd = 0x1196B0;
  static constexpr std::uint32_t kReleaseTask = 0x119E70;
  static constexpr std::uint32_t kScriptCall = 0x11A2A0;
  static constexpr std::uint32_t kSetSkip = 0x11A380;
  static constexpr std::uint32_t kClearSkip = 0x11A390;
  static constexpr std::uint32_t kArmed = 0x11A3C8;
  static constexpr std::uint32_t kPadJump = 0x11A470;
};

// Routines of other modules that the module calls.
struct Callee {
  static constexpr std::uint32_t kManager = 0x10FB38;
  static constexpr std::uint32_t kScriptData = 0x1133A8;
  static constexpr std::uint32_t kResumeRecord = 0x1134A8;
  static constexpr std::uint32_t kContext = 0x111560;
  static constexpr std::uint32_t kOrdinaryContext = 0x120280;
  static constexpr std::uint32_t kPageReset = 0x1114F8;
  static constexpr std::uint32_t kMediaObject = 0x11DAC0;
  static constexpr std::uint32_t kClearMediaState = 0x11DBA0;
  static constexpr std::uint32_t kRecordScope = 0x114AE0;
  static constexpr std::uint32_t kPadEdges = 0x15FE30;
  static constexpr std::uint32_t kRandomInteger = 0x17AA28;
  static constexpr std::uint32_t kSetVariable = 0x100EE0;
  static constexpr std::uint32_t kEndTask = 0x179C80;
};

// Script data methods, a0 = the script data.
struct Script {
  static constexpr std::uint32_t kReadOffset = 0x10D610;
  static constexpr std::uint32_t kCurrentBlock = 0x10D740;
  static constexpr std::uint32_t kCurrentLabel = 0x10D748;
  static constexpr std::uint32_t kGoToLabel = 0x10DB48;
  static constexpr std::uint32_t kTransfer = 0x10D868;
};

// The page record's effect task word and the word that must be set for its release.
constexpr std::uint32_t kPageTaskActive = 4;
constexpr std::uint32_t kPageTask = 44;
// Buttons that spoil the sequence when they are not the step's.
constexpr std::uint32_t kSpoilingButtons = 0xFF09;
// The script variable a completed sequence sets.
constexpr std::uint32_t kSequenceVariable = 230;

// --- accessors ----------------------------------------------------------------------------------

std::uint64_t load_first_word(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // One body serves two table entries, kSequenceWaiting and kArmed. Both return the word at offset
  // 0 of the record in a0, so the flag each one reports has to stay the first word of its record.
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0)));
  return g.ret();
}

// Clears the active word and nothing else: the step byte keeps its value. guest_1195B0 calls this
// when a random draw ends the wait.
std::uint64_t guest_1196B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + Sequence::kActive, 0);
  return g.ret();
}

// Asks for one script call to be skipped. guest_11A2A0 reads the word, clears it, and then returns
// without saving or jumping if the manager's context is the ordinary one.
std::uint64_t guest_11A380(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + Frame::kResumeWord, 1);
  return g.ret();
}

// Withdraws the skip request. The pad jump calls this so that a request made before the jump
// cannot swallow a script call made after it.
std::uint64_t guest_11A390(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + Frame::kResumeWord, 0);
  return g.ret();
}

// --- 0x11A2A0, the script call ------------------------------------------------------------------

// s0 = the resume record, s1 the manager, s2 the script data, s3 and s4 the target block and label
// name, s5 the context object.
struct ScriptCall {
  static constexpr std::uint32_t kEntry = Routine::kScriptCall;
  // Seven registers, eight bytes apart, take offsets 0 to 55 of the 64-byte frame.
  static constexpr GuestFrame kFrame{
      64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kRa, 48}}};
  // Each site is the address of a guest call. The routine is entered again at site + 8, past the
  // call and its delay slot: 0x11A2CC resumes at 0x11A2D4. A new call needs both a site here and a
  // case in the switch.
  static constexpr std::uint32_t kManagerSite = 0x11A2CC;
  static constexpr std::uint32_t kScriptSite = 0x11A2D8;
  static constexpr std::uint32_t kContextSite = 0x11A2F0;
  static constexpr std::uint32_t kOrdinarySite = 0x11A2FC;
  static constexpr std::uint32_t kPageResetSite = 0x11A30C;
  static constexpr std::uint32_t kBlockSite = 0x11A318;
  static constexpr std::uint32_t kLabelSite = 0x11A328;
  static constexpr std::uint32_t kOffsetSite = 0x11A338;
  static constexpr std::uint32_t kSavedContextSite = 0x11A348;
  static constexpr std::uint32_t kGoToSite = 0x11A35C;
};

// Takes the resume record in a0 and the target block and label name in a1 and a2. It saves block,
// label, read offset and context object in the record, then jumps. The saves have to come first,
// because the jump moves the script position they describe.
std::uint64_t guest_11A2A0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ScriptCall;
  GuestCode g(token, ctx, memory);
  // When g.call returns false the routine returns 0 and is entered again later with ctx.pc at the
  // matching site + 8. C++ locals are lost in between, so whatever must outlive a call is kept in
  // the s registers or in guest memory.
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kScriptSite + 8:
      goto after_script;
    case F::kContextSite + 8:
      goto after_context;
    case F::kOrdinarySite + 8:
      goto after_ordinary;
    case F::kPageResetSite + 8:
      goto after_page_reset;
    case F::kBlockSite + 8:
      goto after_block;
    case F::kLabelSite + 8:
      goto after_label;
    case F::kOffsetSite + 8:
      goto after_offset;
    case F::kSavedContextSite + 8:
      goto after_saved_context;
    case F::kGoToSite + 8:
      goto after_go_to;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  // Reached on a fresh start alone. A resumed entry jumps past this line, since its frame is
  // already on the guest stack and opening a second one would unbalance it.
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS3) = ctx.r(kA1);
  ctx.r(kS4) = ctx.r(kA2);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kScriptData, F::kScriptSite)) return 0;
after_script:
  ctx.r(kS2) = ctx.r(kV0);
  // The word is read and cleared before it is tested, so a skip request lasts for one script call
  // whether or not that call is then skipped.
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + Frame::kResumeWord));
  g.store32(ctx.w(kS0) + Frame::kResumeWord, 0);
  if (ctx.w(kV1) == 0) goto call;
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kContext, F::kContextSite)) return 0;
after_context:
  ctx.r(kS5) = ctx.r(kV0);
  if (!g.call(Callee::kOrdinaryContext, F::kOrdinarySite)) return 0;
after_ordinary:
  // The skip needs both conditions: the word was set and the current context is the ordinary one.
  // Then the record's position words and kActive stay as they were. In another context the call
  // goes ahead in spite of the request.
  if (ctx.w(kV0) == ctx.w(kS5)) goto done;
call:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kPageReset, F::kPageResetSite)) return 0;
after_page_reset:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Script::kCurrentBlock, F::kBlockSite)) return 0;
after_block:
  // Each result is stored straight away, because the next call returns its own value in v0.
  g.store32(ctx.w(kS0) + Frame::kBlock, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Script::kCurrentLabel, F::kLabelSite)) return 0;
after_label:
  g.store32(ctx.w(kS0) + Frame::kLabel, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = 0;
  if (!g.call(Script::kReadOffset, F::kOffsetSite)) return 0;
after_offset:
  g.store32(ctx.w(kS0) + Frame::kOffset, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  // The context is asked for again instead of using s5, which is filled solely on the path where
  // the skip word was set.
  if (!g.call(Callee::kContext, F::kSavedContextSite)) return 0;
after_saved_context:
  g.store32(ctx.w(kS0) + Frame::kModeObject, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kS3);
  ctx.r(kA2) = ctx.r(kS4);
  if (!g.call(Script::kGoToLabel, F::kGoToSite)) return 0;
after_go_to:
  // Marked active last, after the jump has returned, so the record is complete before the flag
  // says so.
  g.store32(ctx.w(kS0) + Frame::kActive, 1);
done:
  F::kFrame.close(g);
  return g.ret();
}

// --- 0x11A470, the pad jump ---------------------------------------------------------------------

// s0 = the pad jump record, s1 the manager, s2 the resume record, s3 the script data.
struct PadJump {
  static constexpr std::uint32_t kEntry = Routine::kPadJump;
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kManagerSite = 0x11A488;
  static constexpr std::uint32_t kResumeSite = 0x11A494;
  static constexpr std::uint32_t kScriptSite = 0x11A4A0;
  static constexpr std::uint32_t kClearSkipSite = 0x11A4B0;
  static constexpr std::uint32_t kPageResetSite = 0x11A4BC;
  static constexpr std::uint32_t kMediaSite = 0x11A4C8;
  static constexpr std::uint32_t kClearMediaSite = 0x11A4D0;
  static constexpr std::uint32_t kRecordScopeSite = 0x11A4E0;
  // The address of a tail jump, not of a call: control does not come back here, so the switch has
  // no case for it.
  static constexpr std::uint32_t kTransferJump = 0x11A500;
};

// Takes the pad jump record in a0. It disarms the record, drops pending text and skip flags,
// resets the page and media state, and then hands the armed block and name to the script's
// transfer routine.
std::uint64_t guest_11A470(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = PadJump;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kResumeSite + 8:
      goto after_resume;
    case F::kScriptSite + 8:
      goto after_script;
    case F::kClearSkipSite + 8:
      goto after_clear_skip;
    case F::kPageResetSite + 8:
      goto after_page_reset;
    case F::kMediaSite + 8:
      goto after_media;
    case F::kClearMediaSite + 8:
      goto after_clear_media;
    case F::kRecordScopeSite + 8:
      goto after_record_scope;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kResumeRecord, F::kResumeSite)) return 0;
after_resume:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kScriptData, F::kScriptSite)) return 0;
after_script:
  ctx.r(kS3) = ctx.r(kV0);
  // Disarming first makes the jump happen once per arming. The block and name words are left
  // alone, since they are read from the same record at the end.
  g.store32(ctx.w(kS0) + Jump::kArmed, 0);
  g.store32(ctx.w(kS1) + M::kTextModeFlag, 0);
  g.store32(ctx.w(kS1) + M::kTextSkipFlag, 0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Routine::kClearSkip, F::kClearSkipSite)) return 0;
after_clear_skip:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kPageReset, F::kPageResetSite)) return 0;
after_page_reset:
  // This is an address inside the manager record, not a word loaded from it: the scope is embedded
  // at that offset. It is worked out again for the later call because a0 does not survive the
  // calls between.
  ctx.set_w(kA0, ctx.w(kS1) + M::kRecordScope);
  if (!g.call(Callee::kMediaObject, F::kMediaSite)) return 0;
after_media:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kClearMediaState, F::kClearMediaSite)) return 0;
after_clear_media:
  ctx.set_w(kA0, ctx.w(kS1) + M::kRecordScope);
  ctx.set_w(kA1, 1);
  if (!g.call(Callee::kRecordScope, F::kRecordScopeSite)) return 0;
after_record_scope:
  // The arguments must be loaded before the frame closes, because closing restores the caller's s0
  // and s3 and the record's address would be gone.
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + Jump::kBlock));
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + Jump::kName));
  ctx.r(kA3) = 0;
  F::kFrame.close(g);
  // The transfer routine returns straight to the pad jump's caller, with its own v0.
  return g.tail_jump(Script::kTransfer, F::kTransferJump);
}

// --- 0x1195B0, one frame of the button sequence -------------------------------------------------

// s0 = the sequence record, s1 the step; the frame's new buttons wait at sp+0.
struct SequenceStep {
  static constexpr std::uint32_t kEntry = Routine::kSequenceStep;
  static constexpr std::uint32_t kPadWord = 0;
  // The saved registers start at offset 8 because the word at sp+0 receives the pad's new buttons.
  static constexpr GuestFrame kFrame{32, {{kS0, 8}, {kS1, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kPadSite = 0x1195C8;
  static constexpr std::uint32_t kManagerSite = 0x1195E8;
  static constexpr std::uint32_t kDrawSite = 0x119604;
  static constexpr std::uint32_t kDrawnVariableSite = 0x119618;
  static constexpr std::uint32_t kEndSite = 0x119624;
  static constexpr std::uint32_t kCompletedVariableSite = 0x119674;
};

// Returns 1 on the frame that ends the sequence, by a random draw or by the last right press, and
// 0 on other frames. The step byte counts the right presses so far.
std::uint64_t guest_1195B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = SequenceStep;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kPadSite + 8:
      goto after_pad;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kDrawSite + 8:
      goto after_draw;
    case F::kDrawnVariableSite + 8:
      goto after_drawn_variable;
    case F::kEndSite + 8:
      goto after_end;
    case F::kCompletedVariableSite + 8:
      goto after_completed_variable;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.sp() + F::kPadWord);
  if (!g.call(Callee::kPadEdges, F::kPadSite)) return 0;
after_pad:
  ctx.set_w(kS1, g.load8(ctx.w(kS0) + Sequence::kStep));
  // A step at kLength means the sequence was spoiled or completed. The frame then returns 0
  // without looking at the buttons or at the auto-advance flag.
  if (ctx.w(kS1) >= Sequence::kLength) goto waiting;
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  if (g.load32(ctx.w(kV0) + M::kAutoAdvanceActive) == 0) goto compare;
  // The game makes its choices itself: the wait ends, with the variable set on a draw of 0.
  ctx.r(kA0) = 0;
  ctx.set_w(kA1, 1);
  if (!g.call(Callee::kRandomInteger, F::kDrawSite)) return 0;
after_draw:
  // A nonzero draw ends the wait with the script variable untouched; both outcomes meet at
  // end_wait and return 1.
  if (ctx.w(kV0) != 0) goto end_wait;
  ctx.set_w(kA0, kSequenceVariable);
  ctx.set_w(kA1, 1);
  if (!g.call(Callee::kSetVariable, F::kDrawnVariableSite)) return 0;
after_drawn_variable:
end_wait:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kSequenceEnd, F::kEndSite)) return 0;
after_end:
  ctx.set_w(kV0, 1);
  goto done;
compare:
  ctx.set_w(kV1, g.load16(g.sp() + F::kPadWord));
  // One shared bit is enough, and this test comes before the spoiling test. With a step mask of
  // 0x0001, buttons of 0x0009 count as right although bit 3 alone would spoil the sequence.
  if ((ctx.w(kV1) & g.load16(Sequence::mask(ctx.w(kS1)))) != 0) {
    ctx.set_w(kS1, ctx.w(kS1) + 1);
    g.store8(ctx.w(kS0) + Sequence::kStep, static_cast<std::uint8_t>(ctx.w(kS1)));
    // With twelve steps, the right press at step 11 writes 12 and falls through to completion;
    // earlier ones go back to waiting.
    if (ctx.w(kS1) != Sequence::kLength) goto waiting;
    g.store32(ctx.w(kS0) + Sequence::kActive, 0);
    ctx.set_w(kA0, kSequenceVariable);
    ctx.set_w(kA1, 1);
    if (!g.call(Callee::kSetVariable, F::kCompletedVariableSite)) return 0;
    goto after_completed_variable;
  }
  // 0xFF09 covers bits 0, 3 and 8 to 15. A wrong press of 0x0100 spoils the sequence, while 0x0010
  // matches no bit and leaves the step where it is.
  if ((ctx.w(kV1) & kSpoilingButtons) != 0) {
    // Moving the step to kLength makes later frames stop at the range check above. kActive is not
    // cleared here, unlike on completion.
    g.store8(ctx.w(kS0) + Sequence::kStep, static_cast<std::uint8_t>(Sequence::kLength));
  }
waiting:
  ctx.r(kV0) = 0;
  goto done;
after_completed_variable:
  ctx.set_w(kV0, 1);
done:
  F::kFrame.close(g);
  return g.ret();
}

// --- 0x119E70, the release of a page record's effect task ---------------------------------------

struct ReleaseTask {
  static constexpr std::uint32_t kEntry = Routine::kReleaseTask;
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kEndSite = 0x119EA0;
};

// Takes the page record in a0 and ends its task once. The record moves to s0 because a0 has to
// carry the task.
std::uint64_t guest_119E70(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ReleaseTask;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kEndSite + 8:
      goto after_end;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  // Tested before the frame is opened, so this return has no frame to close. Either word being 0
  // means there is nothing to release.
  if (g.load32(ctx.w(kA0) + kPageTaskActive) == 0 || g.load32(ctx.w(kA0) + kPageTask) == 0) {
    return g.ret();
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + kPageTask));
  if (!g.call(Callee::kEndTask, F::kEndSite)) return 0;
after_end:
  // Zeroing the task word makes a second release return at the first test instead of ending the
  // same task twice. The word at kPageTaskActive is not changed.
  g.store32(ctx.w(kS0) + kPageTask, 0);
  F::kFrame.close(g);
  return g.ret();
}

}  // namespace

void register_script_call_frame(TranslatedFunctionTable& table) {
  table.add(Routine::kSequenceWaiting, load_first_word);
  table.add(Routine::kSequenceStep, guest_1195B0);
  table.add(Routine::kSequenceEnd, guest_1196B0);
  table.add(Routine::kReleaseTask, guest_119E70);
  table.add(Routine::kScriptCall, guest_11A2A0);
  table.add(Routine::kSetSkip, guest_11A380);
  table.add(Routine::kClearSkip, guest_11A390);
  table.add(Routine::kArmed, load_first_word);
  table.add(Routine::kPadJump, guest_11A470);
}

}  // namespace hq7
