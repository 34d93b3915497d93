// The readback module: the gate that decides each tick whether an up or down press starts the
// readback, the latch of the held direction, the two forward scans that read a page's commands
// ahead of the script without moving it, the rewind step that makes a label the page start, the
// return to the page start, the reset of the manager's screen state and a word accessor.

#include <cstdint>

#include "guest/manager_record.h"
#include "guest/page_context.h"
#include "guest/translation_kit.h"
#include "guest/translation_words.h"
#include "translated/actors/actors_module.h"

namespace hq7 {

namespace {

using Cx = PageContext;
using M = ManagerRecord;

// The module's own routines.
struct Routine {
  static constexpr std::uint32_t kPageReturn = 0x116BF0;
  static constexpr std::uint32_t kRewind = 0x116EA8;
  static constexpr std::uint32_t kScreenReset = 0x117030;
  static constexpr std::uint32_t kGate = 0x1173A8;
  static constexpr std::uint32_t kWordAccessor = 0x117560;
  static constexpr std::uint32_t kPageScan = 0x117580;
  static constexpr std::uint32_t kAheadScan = 0x117840;
  static constexpr std::uint32_t kLatch = 0x117AD0;
};

// Routines of other modules that the readback module calls.
struct Callee {
  static constexpr std::uint32_t kManager = 0x10FB38;
  static constexpr std::uint32_t kInputHandler = 0x111560;
  static constexpr std::uint32_t kSetInputHandler = 0x1114F0;
  static constexpr std::uint32_t kChoiceRecord = 0x113470;
  // Called with the manager, 0 and an opcode. The scans go straight on to the next kRead after it,
  // so they rely on it to leave the read pointer past that command's operands.
  static constexpr std::uint32_t kOperandReader = 0x111738;
  // Takes the manager and an opcode; its answer is what the scans hand to the handler's command
  // method as a1.
  static constexpr std::uint32_t kHandlerWord = 0x1133B0;
  static constexpr std::uint32_t kAsksInputObjectFour = 0x113368;
  static constexpr std::uint32_t kAsksInputObjectTwo = 0x113328;
  static constexpr std::uint32_t kPadEdges = 0x15FE30;
  static constexpr std::uint32_t kPadHeld = 0x15FDE0;
  static constexpr std::uint32_t kChoiceHandler = 0x11E6C8;
  static constexpr std::uint32_t kRewindHandler = 0x1206E8;
  static constexpr std::uint32_t kOrdinaryHandler = 0x120280;
  static constexpr std::uint32_t kFocusOnFirst = 0x117E08;
  static constexpr std::uint32_t kFocusOnLast = 0x117E18;
  static constexpr std::uint32_t kSetChoiceState = 0x117D00;
  static constexpr std::uint32_t kReadbackView = 0x1165D8;
  static constexpr std::uint32_t kMediaObject = 0x11DAC0;
  static constexpr std::uint32_t kPrepareLabelMedia = 0x11DE28;
  static constexpr std::uint32_t kPlayMark = 0x11DCA0;
  static constexpr std::uint32_t kLabelHasMedia = 0x10F260;
  static constexpr std::uint32_t kMarkLabel = 0x10F168;
  static constexpr std::uint32_t kLabelHeld = 0x10EF18;
  static constexpr std::uint32_t kLabelDiagnosed = 0x10EF90;
  static constexpr std::uint32_t kPageControl = 0x1114F8;
  static constexpr std::uint32_t kPageActive = 0x119DE8;
  static constexpr std::uint32_t kHoldPage = 0x115AA8;
  static constexpr std::uint32_t kReleasePage = 0x115AE0;
  static constexpr std::uint32_t kGateWord = 0x115BD8;
  static constexpr std::uint32_t kSceneLoud = 0x138B48;
  static constexpr std::uint32_t kSceneQuiet = 0x138B80;
  static constexpr std::uint32_t kSceneFinish = 0x138BC8;
  // The scene leaves' shared tail: the fade hold word becomes 1.
  static constexpr std::uint32_t kSceneHoldTail = 0x138BA0;
  static constexpr std::uint32_t kEffectSweep = 0x17A028;
  static constexpr std::uint32_t kReleaseScreenTasks = 0x114348;
  static constexpr std::uint32_t kReleaseTask = 0x113690;
};

// Script data methods, a0 = the script data.
struct Script {
  static constexpr std::uint32_t kRead = 0x10D5D8;
  // A count of 0 moves nothing and serves to ask for the current read offset: that answer is what
  // the scans later give to kSetOffset.
  static constexpr std::uint32_t kMove = 0x10D610;
  static constexpr std::uint32_t kPassLength = 0x10D638;
  static constexpr std::uint32_t kPassString = 0x10D680;
  static constexpr std::uint32_t kSetOffset = 0x10D700;
  static constexpr std::uint32_t kPointer = 0x10D720;
  static constexpr std::uint32_t kCurrentBlock = 0x10D740;
  static constexpr std::uint32_t kCurrentLabel = 0x10D748;
  // Takes a block and a label ID. It replaces the current position, so the scans save offset,
  // block and label before they call it.
  static constexpr std::uint32_t kMoveToLabel = 0x10DAF0;
  // Both scans save the progress word, clear it while they read ahead and put it back when they
  // stop, so commands met on the way start from a cleared word.
  static constexpr std::uint32_t kClearProgressWord = 0x10FAB8;
  static constexpr std::uint32_t kProgressWord = 0x10FAC0;
  static constexpr std::uint32_t kSetProgressWord = 0x10FAC8;
};

// Pad bits.
constexpr std::uint32_t kUp = 0x0010;
constexpr std::uint32_t kDown = 0x0040;
constexpr std::uint32_t kLeft = 0x0080;
constexpr std::uint32_t kUpOrDown = kUp | kDown;
// Right is not among them: 0x10 | 0x40 | 0x80 = 0xD0, so right held alone latches as no direction.
constexpr std::uint32_t kLatchedButtons = kUp | kDown | kLeft;

// The readback directions the view takes.
constexpr std::uint32_t kBackward = 0;
constexpr std::uint32_t kForward = 1;
// A down press starts out as this value in the gate and becomes kForward when the ahead scan
// reaches its command.
constexpr std::uint32_t kForwardUnlessAhead = 2;

// Script opcodes the scans know.
struct Opcode {
  static constexpr std::uint32_t kLabel = 106;
  static constexpr std::uint32_t kPageEnd = 107;
  static constexpr std::uint32_t kAhead = 108;
  static constexpr std::uint32_t kStopA = 26;
  static constexpr std::uint32_t kStopB = 27;
  static constexpr std::uint32_t kStopC = 133;
  // The ahead scan sends these two through the input handler's command method; opcodes it does not
  // list only have their operands read.
  static constexpr std::uint32_t kCommandA = 112;
  static constexpr std::uint32_t kCommandB = 113;
  // Opcodes below this go through the page scan's table.
  static constexpr std::uint32_t kTableCount = 134;
};
// A label whose name starts with this is passed over; any other ends a scan.
constexpr std::uint8_t kPassedLabelLead = '_';

// The handler's command method: a0 = the handler, a1 = the command's routine word, a2 = the read
// offset of the command, a3 = the opcode. It leaves the read pointer after the command.
constexpr std::uint32_t kHandlerCommandSlot = 8;

// The guest takes counts as 32-bit words, so a step back is passed in two's complement: -2 becomes
// 0xFFFFFFFE.
std::uint32_t signed_move(std::int32_t count) { return static_cast<std::uint32_t>(count); }

// Works two loads deep: the handler's first word is the address of its method table, and the word
// 8 bytes into that table is the command method. The address goes into t9, the usual MIPS register
// for calls through a pointer, and the callers give it to call_indirect from there.
void handler_command_target(GuestCode& g, std::uint32_t handler) {
  g.context().set_w(kT9, g.load32(g.load32(handler) + kHandlerCommandSlot));
}

// --- 0x1173A8, the readback gate ---------------------------------------------------------------

// s0 = the page context, s1 its script data, s2 the manager, s3 the input handler, s4 the choice
// record, s5 and s6 the current block and label, s7 the direction.
struct Gate {
  static constexpr std::uint32_t kEntry = Routine::kGate;
  // Offset from sp at which kPadEdges leaves its halfword. It stays in memory because the gate
  // reads it again after further calls, which may overwrite temporaries such as v0 and v1.
  static constexpr std::uint32_t kPadWord = 0;
  static constexpr const GuestFrame& kFrame = translation_words::kEightSavedFrame;
  static constexpr std::uint32_t kManagerSite = 0x1173D8;
  static constexpr std::uint32_t kHandlerSite = 0x1173E8;
  static constexpr std::uint32_t kChoiceSite = 0x1173F8;
  static constexpr std::uint32_t kPadSite = 0x117408;
  static constexpr std::uint32_t kObjectFourSite = 0x117418;
  static constexpr std::uint32_t kObjectTwoSite = 0x117438;
  static constexpr std::uint32_t kBlockSite = 0x117448;
  static constexpr std::uint32_t kLabelSite = 0x117458;
  static constexpr std::uint32_t kChoiceHandlerSite = 0x117490;
  static constexpr std::uint32_t kFocusFirstSite = 0x1174B0;
  static constexpr std::uint32_t kFocusLastSite = 0x1174C8;
  static constexpr std::uint32_t kAheadSite = 0x11751C;
  static constexpr std::uint32_t kViewSite = 0x117530;
  static constexpr std::uint32_t kLatchSite = 0x117540;
};

// a0 = the page context: 1 when an up or down press started the readback, else 0.
std::uint64_t guest_1173A8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Gate;
  // ctx.pc picks the entry or a resume point. When g.call answers false the function returns 0
  // with its frame still open, and an entry with pc at the site plus 8 goes on behind the call.
  // Everything needed later must therefore be in the s registers or on the guest stack; a C++
  // local would be lost.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kHandlerSite + 8:
      goto after_handler;
    case F::kChoiceSite + 8:
      goto after_choice;
    case F::kPadSite + 8:
      goto after_pad;
    case F::kObjectFourSite + 8:
      goto after_object_four;
    case F::kObjectTwoSite + 8:
      goto after_object_two;
    case F::kBlockSite + 8:
      goto after_block;
    case F::kLabelSite + 8:
      goto after_label;
    case F::kChoiceHandlerSite + 8:
      goto after_choice_handler;
    // Both focus questions answer in v0 and are judged alike, so their returns share one label.
    case F::kFocusFirstSite + 8:
    case F::kFocusLastSite + 8:
      goto after_focus;
    case F::kAheadSite + 8:
      goto after_ahead;
    case F::kViewSite + 8:
      goto after_view;
    case F::kLatchSite + 8:
      goto after_latch;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kS1, g.load32(ctx.w(kS0) + Cx::kScriptData));
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kInputHandler, F::kHandlerSite)) return 0;
after_handler:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kChoiceRecord, F::kChoiceSite)) return 0;
after_choice:
  ctx.r(kS4) = ctx.r(kV0);
  ctx.set_w(kA0, g.sp() + F::kPadWord);
  if (!g.call(Callee::kPadEdges, F::kPadSite)) return 0;
after_pad:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kAsksInputObjectFour, F::kObjectFourSite)) return 0;
after_object_four:
  // Three conditions refuse the readback in turn: a non-zero answer here, no up or down bit in the
  // pad halfword, and a zero answer from kAsksInputObjectTwo. They all lead to declined, which
  // gives 0 and leaves the latch alone.
  if (ctx.w(kV0) != 0) goto declined;
  if ((g.load16(g.sp() + F::kPadWord) & kUpOrDown) == 0) goto declined;
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kAsksInputObjectTwo, F::kObjectTwoSite)) return 0;
after_object_two:
  if (ctx.w(kV0) == 0) goto declined;
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kCurrentBlock, F::kBlockSite)) return 0;
after_block:
  ctx.r(kS5) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kCurrentLabel, F::kLabelSite)) return 0;
after_label:
  ctx.r(kS6) = ctx.r(kV0);
  ctx.set_w(kV1, g.load16(g.sp() + F::kPadWord));
  // Up wins over down.
  ctx.set_w(kS7, (ctx.w(kV1) & kUp) != 0     ? kBackward
                 : (ctx.w(kV1) & kDown) != 0 ? kForwardUnlessAhead
                                             : kForward);
  if (!g.call(Callee::kChoiceHandler, F::kChoiceHandlerSite)) return 0;
after_choice_handler:
  // The input handler fetched into s3 at the start is compared by address with the one
  // kChoiceHandler answers; equality is the whole test for a choice being shown.
  if (ctx.w(kV0) == ctx.w(kS3)) {
    // A choice is shown: only up on its first option and down on its last open the readback.
    ctx.r(kA0) = ctx.r(kS4);
    if (ctx.w(kS7) == kBackward) {
      if (!g.call(Callee::kFocusOnFirst, F::kFocusFirstSite)) return 0;
    } else {
      if (!g.call(Callee::kFocusOnLast, F::kFocusLastSite)) return 0;
    }
    // This path does not run the ahead scan, so a down press on the last option reaches the view
    // still as 2.
    goto after_focus;
  }
  // Up needs no look ahead. Only a down press outside a choice runs the scan, from the current
  // block and label.
  if (ctx.w(kS7) != kForwardUnlessAhead) goto open;
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS5);
  ctx.r(kA2) = ctx.r(kS6);
  if (!g.call(Routine::kAheadScan, F::kAheadSite)) return 0;
after_ahead:
  // A 1 from the scan lowers the direction from 2 to 1. The view thus gets 0 for up, and 1 or 2
  // for down depending on what lies ahead.
  if (ctx.w(kV0) != 0) ctx.set_w(kS7, kForward);
  goto open;
after_focus:
  if (ctx.w(kV0) == 0) goto declined;
open:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS2);
  ctx.r(kA2) = ctx.r(kS5);
  ctx.r(kA3) = ctx.r(kS6);
  // The direction is the view's fifth argument; after a0 to a3 the EE calling convention goes on
  // with t0.
  ctx.r(kT0) = ctx.r(kS7);
  if (!g.call(Callee::kReadbackView, F::kViewSite)) return 0;
after_view:
  // The view can still refuse. The latch runs only once the view has accepted, so a refused press
  // leaves the direction words untouched.
  if (ctx.w(kV0) == 0) goto declined;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kLatch, F::kLatchSite)) return 0;
after_latch:
  ctx.set_w(kV0, 1);
  goto done;
declined:
  ctx.r(kV0) = 0;
done:
  F::kFrame.close(g);
  return g.ret();
}

// --- 0x117AD0, the held-direction latch ----------------------------------------------------------

struct Latch {
  static constexpr std::uint32_t kEntry = Routine::kLatch;
  static constexpr std::uint32_t kPadWord = 0;
  static constexpr GuestFrame kFrame{32, {{kS0, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kPadSite = 0x117AE8;
};

// a0 = the page context: the held direction (up, else down, else left, else none) into both
// direction words, and the repeat delay.
std::uint64_t guest_117AD0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Latch;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kPadSite + 8:
      goto after_pad;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.sp() + F::kPadWord);
  if (!g.call(Callee::kPadHeld, F::kPadSite)) return 0;
after_pad:
  // Buttons outside the mask are dropped before the choice below, so no other held button can
  // reach the direction words.
  ctx.set_w(kV1, g.load16(g.sp() + F::kPadWord) & kLatchedButtons);
  g.store16(g.sp() + F::kPadWord, static_cast<std::uint16_t>(ctx.w(kV1)));
  // At most one bit survives: up and left held together, 0x90, latch as 0x10, and with none of the
  // three held the result is 0.
  ctx.set_w(kV1, (ctx.w(kV1) & kUp) != 0     ? kUp
                 : (ctx.w(kV1) & kDown) != 0 ? kDown
                 : (ctx.w(kV1) & kLeft) != 0 ? kLeft
                                             : 0);
  g.store16(ctx.w(kS0) + Cx::kHeldDirection, static_cast<std::uint16_t>(ctx.w(kV1)));
  // Both halfwords receive the same value, and the countdown below starts again at its full delay
  // even when nothing is held.
  g.store16(ctx.w(kS0) + Cx::kDeliveredDirection, static_cast<std::uint16_t>(ctx.w(kV1)));
  g.store32(ctx.w(kS0) + Cx::kRepeatCountdown, Cx::kRepeatDelay);
  F::kFrame.close(g);
  return g.ret();
}

// --- 0x117840, the forward scan for the look-ahead command --------------------------------------

// s0 = the page context, s1 its script data, s2 the manager, s3 and s4 the label to scan from
// (then the handler and the command's routine word of a scan callback), s5 and s6 the saved
// block and label, s7 the saved progress word, fp the opcode.
struct AheadScan {
  static constexpr std::uint32_t kEntry = Routine::kAheadScan;
  // This word and kResult live on the guest stack: they are written before the scan starts and
  // read after it stops, so they have to outlast every call and resume in between.
  static constexpr std::uint32_t kReadOffset = 0;
  static constexpr std::uint32_t kResult = 4;
  static constexpr const GuestFrame& kFrame = translation_words::kEightSavedWithFpFrame;
  static constexpr std::uint32_t kManagerSite = 0x117878;
  static constexpr std::uint32_t kOffsetSite = 0x11788C;
  static constexpr std::uint32_t kBlockSite = 0x117898;
  static constexpr std::uint32_t kLabelSite = 0x1178A4;
  static constexpr std::uint32_t kMoveToLabelSite = 0x1178B8;
  static constexpr std::uint32_t kProgressSite = 0x1178C4;
  static constexpr std::uint32_t kClearSite = 0x1178D0;
  // The clear's return address.
  static constexpr std::uint32_t kLoopHead = kClearSite + 8;
  static constexpr std::uint32_t kReadSite = 0x1178DC;
  static constexpr std::uint32_t kLengthSite = 0x117920;
  static constexpr std::uint32_t kLeadSite = 0x11792C;
  static constexpr std::uint32_t kPointerSite = 0x117938;
  static constexpr std::uint32_t kBackSite = 0x117950;
  static constexpr std::uint32_t kLabelRoutineSite = 0x117960;
  static constexpr std::uint32_t kLabelHandlerSite = 0x11796C;
  static constexpr std::uint32_t kLabelOffsetSite = 0x117978;
  static constexpr std::uint32_t kHandlerSite = 0x1179B0;
  static constexpr std::uint32_t kRoutineSite = 0x1179BC;
  static constexpr std::uint32_t kCommandOffsetSite = 0x1179C8;
  static constexpr std::uint32_t kCallbackSite = 0x117A00;
  static constexpr std::uint32_t kOperandsSite = 0x117A18;
  static constexpr std::uint32_t kRestoreProgressSite = 0x117A40;
  static constexpr std::uint32_t kRestoreLabelSite = 0x117A54;
  static constexpr std::uint32_t kRestoreOffsetSite = 0x117A64;
};

// a0 = the page context, a1 = block, a2 = label ID: 1 when the look-ahead command is reached from
// the label before a command that ends the page, else 0. The script data is left as it was.
// Resumable at its entry, its loop head and after each of its calls.
std::uint64_t guest_117840(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = AheadScan;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kOffsetSite + 8:
      goto after_offset;
    case F::kBlockSite + 8:
      goto after_block;
    case F::kLabelSite + 8:
      goto after_label;
    case F::kMoveToLabelSite + 8:
      goto after_move_to_label;
    case F::kProgressSite + 8:
      goto after_progress;
    // One address with two ways in: the return from kClearProgressWord and the loop's own head are
    // both 0x1178D0 + 8 = 0x1178D8, so a single case serves them.
    case F::kLoopHead:
      goto loop_head;
    case F::kReadSite + 8:
      goto after_read;
    case F::kLengthSite + 8:
      goto after_length;
    case F::kLeadSite + 8:
      goto after_lead;
    case F::kPointerSite + 8:
      goto after_pointer;
    case F::kBackSite + 8:
      goto after_back;
    case F::kLabelRoutineSite + 8:
      goto after_label_routine;
    case F::kLabelHandlerSite + 8:
      goto after_label_handler;
    // The label and command routes both ask for the read offset last and then need the same
    // callback arguments, so their returns join.
    case F::kLabelOffsetSite + 8:
    case F::kCommandOffsetSite + 8:
      goto callback;
    case F::kHandlerSite + 8:
      goto after_handler;
    case F::kRoutineSite + 8:
      goto after_routine;
    // Whether a command went through the handler or only had its operands read, the next step is
    // the following opcode.
    case F::kCallbackSite + 8:
    case F::kOperandsSite + 8:
      goto next_command;
    case F::kRestoreProgressSite + 8:
      goto after_restore_progress;
    case F::kRestoreLabelSite + 8:
      goto after_restore_label;
    case F::kRestoreOffsetSite + 8:
      goto after_restore_offset;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  // s3 and s4 hold the block and label only until kMoveToLabel has used them; after that they
  // carry the handler and routine word for the callback.
  ctx.r(kS3) = ctx.r(kA1);
  ctx.r(kS4) = ctx.r(kA2);
  ctx.set_w(kS1, g.load32(ctx.w(kS0) + Cx::kScriptData));
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS2) = ctx.r(kV0);
  // Cleared up front, since only the look-ahead opcode writes it again; the other ways to stop
  // leave this 0 as the answer.
  g.store32(g.sp() + F::kResult, 0);
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = 0;
  // Offset, block and label have to be read before the move to the scanned label, as that move
  // gives up the position they describe.
  if (!g.call(Script::kMove, F::kOffsetSite)) return 0;
after_offset:
  g.store32(g.sp() + F::kReadOffset, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kCurrentBlock, F::kBlockSite)) return 0;
after_block:
  ctx.r(kS5) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kCurrentLabel, F::kLabelSite)) return 0;
after_label:
  ctx.r(kS6) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS3);
  ctx.r(kA2) = ctx.r(kS4);
  if (!g.call(Script::kMoveToLabel, F::kMoveToLabelSite)) return 0;
after_move_to_label:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kProgressWord, F::kProgressSite)) return 0;
after_progress:
  // The word is read after the move to the scanned label and kept in s7 for the whole scan, then
  // cleared.
  ctx.r(kS7) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kClearProgressWord, F::kClearSite)) return 0;

loop_head:
  // Each turn reads one opcode. The loop has no count of its own: it ends at opcode 26, 27, 107,
  // 108 or 133, or at a label whose name does not start with the passed lead character.
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, 1);
  if (!g.call(Script::kRead, F::kReadSite)) return 0;
after_read:
  ctx.set_w(kFp, ctx.w(kV0));
  switch (ctx.w(kFp)) {
    case Opcode::kPageEnd:
    case Opcode::kStopA:
    case Opcode::kStopB:
    case Opcode::kStopC:
      goto stop;
    case Opcode::kAhead:
      // The command is neither run nor passed over; reaching it is the whole answer.
      g.store32(g.sp() + F::kResult, 1);
      goto stop;
    case Opcode::kLabel:
      goto label;
    case Opcode::kCommandA:
    case Opcode::kCommandB:
      goto command;
    default:
      break;
  }
  // Unlisted opcodes do not go through the handler's command method. Their operands still have to
  // be consumed, or the next kRead would take an operand for an opcode.
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = 0;
  ctx.r(kA2) = ctx.r(kFp);
  if (!g.call(Callee::kOperandReader, F::kOperandsSite)) return 0;
  goto next_command;

label:
  // The name is looked at before the label is accepted: after kPassLength and one step more, the
  // pointer stands at its first character. A name such as _a is passed over and the scan goes on
  // behind it; a name such as a ends the scan with the result still 0.
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kPassLength, F::kLengthSite)) return 0;
after_length:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, 1);
  if (!g.call(Script::kMove, F::kLeadSite)) return 0;
after_lead:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kPointer, F::kPointerSite)) return 0;
after_pointer:
  if (g.load8(ctx.w(kV0)) != kPassedLabelLead) goto stop;
  ctx.r(kA0) = ctx.r(kS1);
  // Takes back the step made at kLeadSite and one more, so that the offset asked for below is no
  // longer the one at the name. Without this the callback would be told to start from the middle
  // of the label command.
  ctx.set_w(kA1, signed_move(-2));
  if (!g.call(Script::kMove, F::kBackSite)) return 0;
after_back:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, Opcode::kLabel);
  if (!g.call(Callee::kHandlerWord, F::kLabelRoutineSite)) return 0;
after_label_routine:
  ctx.r(kS4) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kInputHandler, F::kLabelHandlerSite)) return 0;
after_label_handler:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = 0;
  if (!g.call(Script::kMove, F::kLabelOffsetSite)) return 0;
  goto callback;

command:
  // The handler is asked for again at each command and not kept from an earlier one, so the
  // callback goes to whichever handler is current at that moment.
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kInputHandler, F::kHandlerSite)) return 0;
after_handler:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kFp);
  if (!g.call(Callee::kHandlerWord, F::kRoutineSite)) return 0;
after_routine:
  ctx.r(kS4) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = 0;
  if (!g.call(Script::kMove, F::kCommandOffsetSite)) return 0;

callback:
  // Both routes arrive here with the read offset in v0, which becomes the third argument. The
  // callback itself has to move the read pointer past the command, because the loop reads the next
  // opcode right after it.
  ctx.r(kA2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = ctx.r(kS4);
  ctx.r(kA3) = ctx.r(kFp);
  handler_command_target(g, ctx.w(kS3));
  if (!g.call_indirect(ctx.w(kT9), F::kCallbackSite)) return 0;

next_command:
  g.loop(F::kLoopHead);
  goto loop_head;

stop:
  // The restore has a fixed order: progress word, then block and label, then the exact offset.
  // kMoveToLabel sets the read pointer itself, so the offset has to come last, or the script would
  // be left at the start of its label.
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS7);
  if (!g.call(Script::kSetProgressWord, F::kRestoreProgressSite)) return 0;
after_restore_progress:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS5);
  ctx.r(kA2) = ctx.r(kS6);
  if (!g.call(Script::kMoveToLabel, F::kRestoreLabelSite)) return 0;
after_restore_label:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.load32(g.sp() + F::kReadOffset));
  if (!g.call(Script::kSetOffset, F::kRestoreOffsetSite)) return 0;
after_restore_offset:
  // Loaded after the last call, which may leave an answer of its own in v0, and before the frame
  // closes, while sp still addresses the word.
  ctx.set_w(kV0, g.load32(g.sp() + F::kResult));
  F::kFrame.close(g);
  return g.ret();
}

// --- 0x117580, the page scan --------------------------------------------------------------------

// The game's table of the page scan: a handler point for each opcode below 134.
constexpr std::uint32_t kPageScanTable = 0x22A204;

// s0 = the page context (then a scan callback's routine word), s1 its script data, s2 the
// manager, s3 and s4 the addresses of out0 and out1, s5 the block to scan (then the stop flag),
// s6 the label (then the count of string marks), s7 a scan callback's handler, fp the opcode.
struct PageScan {
  static constexpr std::uint32_t kEntry = Routine::kPageScan;
  // Holds the address the caller passed for out2, not the string itself; s0 to s7 and fp all have
  // other jobs, so it is kept on the stack.
  static constexpr std::uint32_t kOut2 = 0;
  static constexpr std::uint32_t kReadOffset = 4;
  static constexpr std::uint32_t kSavedBlock = 8;
  static constexpr std::uint32_t kSavedLabel = 12;
  // Stays 0 until a counted mark is met. The first one after a string mark is passed and sets it
  // to 1; a further one stops the scan.
  static constexpr std::uint32_t kMarkCount = 16;
  static constexpr std::uint32_t kSavedProgress = 20;
  static constexpr GuestFrame kFrame{112,
                                     {{kS0, 32},
                                      {kS1, 40},
                                      {kS2, 48},
                                      {kS3, 56},
                                      {kS4, 64},
                                      {kS5, 72},
                                      {kS6, 80},
                                      {kS7, 88},
                                      {kFp, 96},
                                      {kRa, 104}}};
  static constexpr std::uint32_t kManagerSite = 0x1175B8;
  static constexpr std::uint32_t kOffsetSite = 0x1175CC;
  static constexpr std::uint32_t kBlockSite = 0x1175D8;
  static constexpr std::uint32_t kLabelSite = 0x1175E4;
  static constexpr std::uint32_t kMoveToLabelSite = 0x1175F8;
  static constexpr std::uint32_t kProgressSite = 0x117614;
  static constexpr std::uint32_t kClearSite = 0x117620;
  // Differs from the clear's return address, 0x117628: the steps between the two zero s5 and s6,
  // and a resume at the loop head must not repeat them, or it would forget marks already met.
  static constexpr std::uint32_t kLoopHead = 0x117630;
  static constexpr std::uint32_t kReadSite = 0x117634;
  static constexpr std::uint32_t kHighOperandsSite = 0x117644;
  static constexpr std::uint32_t kTableJump = 0x117658;
  // The handler points the table names.
  static constexpr std::uint32_t kLabel = 0x117660;
  static constexpr std::uint32_t kStop = 0x11768C;
  static constexpr std::uint32_t kPageMark = 0x117758;
  static constexpr std::uint32_t kCommand = 0x117780;
  static constexpr std::uint32_t kStringMark = 0x1177C4;
  static constexpr std::uint32_t kCountedMark = 0x1177F4;
  static constexpr std::uint32_t kPass = 0x117830;
  static constexpr std::uint32_t kLengthSite = 0x117664;
  static constexpr std::uint32_t kLeadSite = 0x11766C;
  static constexpr std::uint32_t kPointerSite = 0x117678;
  static constexpr std::uint32_t kBackSite = 0x117680;
  static constexpr std::uint32_t kRestoreProgressSite = 0x1176A8;
  static constexpr std::uint32_t kRestoreLabelSite = 0x1176BC;
  static constexpr std::uint32_t kRestoreOffsetJump = 0x1176DC;
  static constexpr std::uint32_t kLabelRoutineSite = 0x117700;
  static constexpr std::uint32_t kLabelHandlerSite = 0x11770C;
  static constexpr std::uint32_t kLabelOffsetSite = 0x117718;
  static constexpr std::uint32_t kCallbackSite = 0x117748;
  static constexpr std::uint32_t kPageMarkSite = 0x117770;
  static constexpr std::uint32_t kHandlerSite = 0x117788;
  static constexpr std::uint32_t kRoutineSite = 0x117798;
  static constexpr std::uint32_t kCommandOffsetSite = 0x1177A8;
  static constexpr std::uint32_t kStringLengthSite = 0x1177D0;
  static constexpr std::uint32_t kStringSite = 0x1177D8;
  static constexpr std::uint32_t kCountedMarkSite = 0x117818;
  // The pass handler begins with its call, so handler point and call site are one address: a
  // resume at 0x117830 makes the call, one at 0x117838 goes on behind it.
  static constexpr std::uint32_t kPassSite = kPass;
};

// a0 = the page context, a1 = block, a2 = label ID, a3, t0, t1 = the addresses of out0, out1 and
// out2: scans the page that starts at the label. out0 = 1 when a string mark was met first (out2
// its string), out1 = 1 when a page mark was met. The script data is left as it was. Resumable
// at its entry, its loop head, its seven handler points and after each of its calls.
std::uint64_t guest_117580(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = PageScan;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kOffsetSite + 8:
      goto after_offset;
    case F::kBlockSite + 8:
      goto after_block;
    case F::kLabelSite + 8:
      goto after_label;
    case F::kMoveToLabelSite + 8:
      goto after_move_to_label;
    case F::kProgressSite + 8:
      goto after_progress;
    case F::kClearSite + 8:
      goto after_clear;
    case F::kLoopHead:
      goto loop_head;
    case F::kReadSite + 8:
      goto after_read;
    // The table's handler points are accepted as resume points besides the returns from calls. A
    // resume there relies on a0, fp and the s registers being as the dispatch left them.
    case F::kLabel:
      goto label;
    case F::kLengthSite + 8:
      goto after_length;
    case F::kLeadSite + 8:
      goto after_lead;
    case F::kPointerSite + 8:
      goto after_pointer;
    case F::kBackSite + 8:
      goto after_back;
    case F::kLabelRoutineSite + 8:
      goto after_label_routine;
    case F::kLabelHandlerSite + 8:
      goto after_label_handler;
    case F::kLabelOffsetSite + 8:
    case F::kCommandOffsetSite + 8:
      goto callback;
    case F::kStop:
      goto stop_flag;
    case F::kPageMark:
      goto page_mark;
    case F::kCommand:
      goto command;
    case F::kHandlerSite + 8:
      goto after_handler;
    case F::kRoutineSite + 8:
      goto after_routine;
    case F::kStringMark:
      goto string_mark;
    case F::kStringLengthSite + 8:
      goto after_string_length;
    case F::kStringSite + 8:
      goto after_string;
    case F::kCountedMark:
      goto counted_mark;
    case F::kCountedMarkSite + 8:
      goto after_counted_mark;
    case F::kPass:
      goto pass;
    // After these calls nothing is done with v0; the loop test decides from the flags and outputs
    // alone whether to go on.
    case F::kHighOperandsSite + 8:
    case F::kCallbackSite + 8:
    case F::kPageMarkSite + 8:
    case F::kPassSite + 8:
      goto after_command;
    case F::kRestoreProgressSite + 8:
      goto after_restore_progress;
    case F::kRestoreLabelSite + 8:
      goto after_restore_label;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS3) = ctx.r(kA3);
  ctx.r(kS4) = ctx.r(kT0);
  g.store32(g.sp() + F::kOut2, ctx.w(kT1));
  ctx.r(kS5) = ctx.r(kA1);
  ctx.r(kS6) = ctx.r(kA2);
  ctx.set_w(kS1, g.load32(ctx.w(kS0) + Cx::kScriptData));
  g.store32(g.sp() + F::kMarkCount, 0);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = 0;
  if (!g.call(Script::kMove, F::kOffsetSite)) return 0;
after_offset:
  g.store32(g.sp() + F::kReadOffset, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kCurrentBlock, F::kBlockSite)) return 0;
after_block:
  g.store32(g.sp() + F::kSavedBlock, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kCurrentLabel, F::kLabelSite)) return 0;
after_label:
  g.store32(g.sp() + F::kSavedLabel, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS5);
  ctx.r(kA2) = ctx.r(kS6);
  if (!g.call(Script::kMoveToLabel, F::kMoveToLabelSite)) return 0;
after_move_to_label:
  // out0 and out1 are zeroed here, so their old contents do not matter. out2 is written only at
  // the first string mark: a caller that tests it has to set it beforehand, as the rewind does.
  g.store32(ctx.w(kS3), 0);
  g.store32(ctx.w(kS4), 0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kProgressWord, F::kProgressSite)) return 0;
after_progress:
  g.store32(g.sp() + F::kSavedProgress, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kClearProgressWord, F::kClearSite)) return 0;
after_clear:
  // kMoveToLabel has used the block and label by now, so the two registers start over as the stop
  // flag and the count of string marks.
  ctx.r(kS5) = 0;
  ctx.r(kS6) = 0;

loop_head:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, 1);
  if (!g.call(Script::kRead, F::kReadSite)) return 0;
after_read:
  ctx.set_w(kFp, ctx.w(kV0));
  // The table covers opcodes 0 to 133, so a higher one has to branch off before the load below. It
  // only has its operands read.
  if (ctx.w(kFp) >= Opcode::kTableCount) {
    ctx.r(kA0) = ctx.r(kS2);
    ctx.r(kA1) = 0;
    ctx.r(kA2) = ctx.r(kFp);
    if (!g.call(Callee::kOperandReader, F::kHighOperandsSite)) return 0;
    goto after_command;
  }
  // Set ahead of the dispatch because the label and string mark handlers call kPassLength without
  // setting a0 themselves.
  ctx.r(kA0) = ctx.r(kS1);
  // The table has one word per opcode: for 106 the load is at 0x22A204 + 4 * 106 = 0x22A3AC.
  ctx.set_w(kV0, g.load32(kPageScanTable + 4 * ctx.w(kFp)));
  switch (ctx.w(kV0)) {
    case F::kLabel:
      goto label;
    case F::kStop:
      goto stop_flag;
    case F::kPageMark:
      goto page_mark;
    case F::kCommand:
      goto command;
    case F::kStringMark:
      goto string_mark;
    case F::kCountedMark:
      goto counted_mark;
    case F::kPass:
      goto pass;
    default:
      // The table is guest data, so its word is not bound to the seven points above; another
      // address is followed as an indirect jump, with this routine's frame still open.
      return g.tail_jump_indirect(ctx.w(kV0), F::kTableJump);
  }

label:
  if (!g.call(Script::kPassLength, F::kLengthSite)) return 0;
after_length:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, 1);
  if (!g.call(Script::kMove, F::kLeadSite)) return 0;
after_lead:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kPointer, F::kPointerSite)) return 0;
after_pointer:
  // The name test is the same as in the ahead scan, but a label that ends the page goes through
  // the stop flag, leaving out0 and out1 as they stand.
  if (g.load8(ctx.w(kV0)) != kPassedLabelLead) goto stop_flag;
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, signed_move(-2));
  if (!g.call(Script::kMove, F::kBackSite)) return 0;
after_back:
  // Set outright, since the table and not a comparison led here: the callback gets 106 whichever
  // opcode the table sends to this point.
  ctx.set_w(kFp, Opcode::kLabel);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kFp);
  if (!g.call(Callee::kHandlerWord, F::kLabelRoutineSite)) return 0;
after_label_routine:
  // s0 is free for this: the page context was needed only to load the script data at the start.
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kInputHandler, F::kLabelHandlerSite)) return 0;
after_label_handler:
  ctx.r(kS7) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = 0;
  if (!g.call(Script::kMove, F::kLabelOffsetSite)) return 0;
callback:
  ctx.r(kA2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS7);
  ctx.r(kA1) = ctx.r(kS0);
  ctx.r(kA3) = ctx.r(kFp);
  handler_command_target(g, ctx.w(kS7));
  if (!g.call_indirect(ctx.w(kT9), F::kCallbackSite)) return 0;
  goto after_command;

stop_flag:
  // The operands of a stopping command stay unread; the read pointer is set back to the saved
  // offset afterwards in any case.
  ctx.set_w(kS5, 1);
  goto after_command;

page_mark:
  // Output and stop flag are both set before the call, because its return goes straight to the
  // loop test, which would otherwise start another turn.
  g.store32(ctx.w(kS4), 1);
  ctx.set_w(kS5, 1);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = 0;
  ctx.r(kA2) = ctx.r(kFp);
  if (!g.call(Callee::kOperandReader, F::kPageMarkSite)) return 0;
  goto after_command;

command:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kInputHandler, F::kHandlerSite)) return 0;
after_handler:
  ctx.r(kS7) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kFp);
  if (!g.call(Callee::kHandlerWord, F::kRoutineSite)) return 0;
after_routine:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = 0;
  if (!g.call(Script::kMove, F::kCommandOffsetSite)) return 0;
  goto callback;

string_mark:
  // Only the first string mark is reported. A second one ends the scan before its string is read,
  // so out2 keeps the first string.
  if (ctx.w(kS6) != 0) {
    ctx.set_w(kS5, 1);
    ctx.set_w(kS6, ctx.w(kS6) + 1);
    goto after_command;
  }
  g.store32(ctx.w(kS3), 1);
  if (!g.call(Script::kPassLength, F::kStringLengthSite)) return 0;
after_string_length:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kPassString, F::kStringSite)) return 0;
after_string:
  // Two steps: the stack word gives the caller's out2 address, and kPassString's answer is stored
  // there. The scan then goes on, since out1 is still 0 and a page mark may follow.
  g.store32(g.load32(g.sp() + F::kOut2), ctx.w(kV0));
  ctx.set_w(kS6, 1);
  goto after_command;

counted_mark:
  // A counted mark is accepted once, and only after a string mark. Traced through: string mark,
  // counted mark, page mark gives out0 = 1 and out1 = 1, while a counted mark met first stops the
  // scan with both at 0.
  if (g.load32(ctx.w(kS3)) == 0 || g.load32(g.sp() + F::kMarkCount) != 0) {
    ctx.set_w(kS5, 1);
    g.store32(g.sp() + F::kMarkCount, g.load32(g.sp() + F::kMarkCount) + 1);
    goto after_command;
  }
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = 0;
  ctx.r(kA2) = ctx.r(kFp);
  if (!g.call(Callee::kOperandReader, F::kCountedMarkSite)) return 0;
after_counted_mark:
  // Written after the call, so this site needs a return label of its own; joining after_command
  // directly would skip the count and let a second mark through.
  g.store32(g.sp() + F::kMarkCount, 1);
  goto after_command;

pass:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = 0;
  ctx.r(kA2) = ctx.r(kFp);
  if (!g.call(Callee::kOperandReader, F::kPassSite)) return 0;

after_command:
  // Another turn needs two things: at least one of the outputs still 0, and no stop flagged. A
  // string mark alone therefore does not end the scan. Both outputs are read from guest memory
  // again, so the test gives the same answer after a resume.
  if ((g.load32(ctx.w(kS4)) == 0 || g.load32(ctx.w(kS3)) == 0) && ctx.w(kS5) != 1) {
    g.loop(F::kLoopHead);
    goto loop_head;
  }
  // The position is put back in the same order as in the ahead scan, progress word first and
  // offset last, since the move to the saved label would undo an offset set before it.
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.load32(g.sp() + F::kSavedProgress));
  if (!g.call(Script::kSetProgressWord, F::kRestoreProgressSite)) return 0;
after_restore_progress:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.load32(g.sp() + F::kSavedBlock));
  ctx.set_w(kA2, g.load32(g.sp() + F::kSavedLabel));
  if (!g.call(Script::kMoveToLabel, F::kRestoreLabelSite)) return 0;
after_restore_label:
  ctx.r(kA0) = ctx.r(kS1);
  // Loaded before the frame closes, while sp still addresses the saved words. The results are
  // already in the caller's words and nothing is returned in v0, so kSetOffset can be reached by a
  // tail jump.
  ctx.set_w(kA1, g.load32(g.sp() + F::kReadOffset));
  F::kFrame.close(g);
  return g.tail_jump(Script::kSetOffset, F::kRestoreOffsetJump);
}

// --- 0x116EA8, the rewind step ------------------------------------------------------------------

// s0 = the page context, s1 its script data, s2 the manager, s3 the block, s4 the label, s5 the
// quiet flag, s6 the media object, s7 whether the label's media needs no preparing.
struct Rewind {
  static constexpr std::uint32_t kEntry = Routine::kRewind;
  // The scan's three outputs lie side by side at sp + 0, 4 and 8. The scan stores through the
  // addresses of out0 and out1 each time, so both must point to real words even though out1 is not
  // read back here.
  static constexpr std::uint32_t kOut0 = 0;
  static constexpr std::uint32_t kOut1 = 4;
  static constexpr std::uint32_t kOut2 = 8;
  static constexpr const GuestFrame& kFrame = translation_words::kEightSavedFrame;
  static constexpr std::uint32_t kManagerSite = 0x116ED8;
  static constexpr std::uint32_t kMediaSite = 0x116EE4;
  static constexpr std::uint32_t kPageScanSite = 0x116F0C;
  static constexpr std::uint32_t kLabelMediaSite = 0x116F24;
  static constexpr std::uint32_t kMarkLabelSite = 0x116F34;
  static constexpr std::uint32_t kPageControlSite = 0x116F40;
  static constexpr std::uint32_t kChoiceSite = 0x116F4C;
  static constexpr std::uint32_t kChoiceStateSite = 0x116F58;
  static constexpr std::uint32_t kPrepareMediaSite = 0x116F7C;
  static constexpr std::uint32_t kPlayMarkSite = 0x116F98;
  static constexpr std::uint32_t kPageActiveSite = 0x116FA0;
  static constexpr std::uint32_t kSceneQuietSite = 0x116FB0;
  static constexpr std::uint32_t kSceneFinishSite = 0x116FB8;
  static constexpr std::uint32_t kRewindHandlerSite = 0x116FC4;
  static constexpr std::uint32_t kSetHandlerSite = 0x116FD0;
  static constexpr std::uint32_t kSceneLoudSite = 0x117000;
};

// The choice record's state word the rewind sets.
constexpr std::uint32_t kChoiceStateRewound = 1;

// a0 = the page context, a1 = block, a2 = label ID, a3 = quiet flag: the label becomes the page
// start; its media, the scene and the input handler follow.
std::uint64_t guest_116EA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Rewind;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kMediaSite + 8:
      goto after_media;
    case F::kPageScanSite + 8:
      goto after_page_scan;
    case F::kLabelMediaSite + 8:
      goto after_label_media;
    case F::kMarkLabelSite + 8:
      goto after_mark_label;
    case F::kPageControlSite + 8:
      goto after_page_control;
    case F::kChoiceSite + 8:
      goto after_choice;
    case F::kChoiceStateSite + 8:
      goto after_choice_state;
    // Preparing the label's media and playing the mark are alternatives; whichever ran, or
    // neither, the scene step comes next.
    case F::kPrepareMediaSite + 8:
    case F::kPlayMarkSite + 8:
      goto scene;
    case F::kPageActiveSite + 8:
      goto after_page_active;
    case F::kSceneQuietSite + 8:
    case F::kSceneLoudSite + 8:
      goto scene_finish;
    case F::kSceneFinishSite + 8:
      goto handler;
    case F::kRewindHandlerSite + 8:
      goto after_rewind_handler;
    case F::kSetHandlerSite + 8:
      goto after_set_handler;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS3) = ctx.r(kA1);
  ctx.r(kS4) = ctx.r(kA2);
  ctx.r(kS5) = ctx.r(kA3);
  ctx.set_w(kS1, g.load32(ctx.w(kS0) + Cx::kScriptData));
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS2) = ctx.r(kV0);
  // Preset because the scan writes out2 only when it meets a string mark; without one, this 0
  // keeps kPlayMark from being called.
  g.store32(g.sp() + F::kOut2, 0);
  if (!g.call(Callee::kMediaObject, F::kMediaSite)) return 0;
after_media:
  ctx.r(kS6) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS3);
  ctx.r(kA2) = ctx.r(kS4);
  ctx.set_w(kA3, g.sp() + F::kOut0);
  ctx.set_w(kT0, g.sp() + F::kOut1);
  ctx.set_w(kT1, g.sp() + F::kOut2);
  if (!g.call(Routine::kPageScan, F::kPageScanSite)) return 0;
after_page_scan:
  // 1 means there is no media to prepare. A string mark on the page settles that without asking
  // about the label; otherwise the answer of kLabelHasMedia decides, turned round at
  // after_label_media.
  ctx.set_w(kS7, 1);
  if (g.load32(g.sp() + F::kOut0) != 0) goto mark_label;
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS4);
  if (!g.call(Callee::kLabelHasMedia, F::kLabelMediaSite)) return 0;
after_label_media:
  ctx.set_w(kS7, ctx.w(kV0) == 0 ? 1 : 0);
mark_label:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS4);
  if (!g.call(Callee::kMarkLabel, F::kMarkLabelSite)) return 0;
after_mark_label:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kPageControl, F::kPageControlSite)) return 0;
after_page_control:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kChoiceRecord, F::kChoiceSite)) return 0;
after_choice:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.set_w(kA1, kChoiceStateRewound);
  if (!g.call(Callee::kSetChoiceState, F::kChoiceStateSite)) return 0;
after_choice_state:
  // These two words are the page start. The page return loads them again to move the script here,
  // so they have to be written as a pair.
  g.store32(ctx.w(kS0) + Cx::kPageBlock, ctx.w(kS3));
  g.store32(ctx.w(kS0) + Cx::kPageLabel, ctx.w(kS4));
  if (ctx.w(kS7) == 0) {
    // The flag outlives this routine: the screen reset reads it to decide whether to end in the
    // scene hold tail, and the page return sets it back to 0.
    g.store32(ctx.w(kS0) + Cx::kPageFlag, 1);
    ctx.r(kA0) = ctx.r(kS6);
    ctx.r(kA1) = ctx.r(kS3);
    ctx.r(kA2) = ctx.r(kS4);
    if (!g.call(Callee::kPrepareLabelMedia, F::kPrepareMediaSite)) return 0;
    goto scene;
  }
  g.store32(ctx.w(kS0) + Cx::kPageFlag, 0);
  ctx.set_w(kA1, g.load32(g.sp() + F::kOut2));
  // The mark is played only when the scan found one, its string word is not 0 and the quiet flag
  // is clear. For example, out0 = 1 with the quiet flag set prepares nothing and plays nothing,
  // and control goes on to the scene.
  if (ctx.w(kA1) != 0 && g.load32(g.sp() + F::kOut0) != 0 && ctx.w(kS5) == 0) {
    ctx.r(kA0) = ctx.r(kS6);
    if (!g.call(Callee::kPlayMark, F::kPlayMarkSite)) return 0;
  }
scene:
  ctx.set_w(kA0, g.load32(ctx.w(kS2) + M::kPageRecord));
  if (!g.call(Callee::kPageActive, F::kPageActiveSite)) return 0;
after_page_active:
  // A non-zero answer skips both the loud or quiet scene call and kSceneFinish; the input handler
  // is still changed.
  if (ctx.w(kV0) != 0) goto handler;
  // The quiet flag also picks the scene call: 0 takes the loud one, any other value the quiet one.
  // The two returns meet again at scene_finish.
  if (ctx.w(kS5) == 0) {
    if (!g.call(Callee::kSceneLoud, F::kSceneLoudSite)) return 0;
  } else {
    if (!g.call(Callee::kSceneQuiet, F::kSceneQuietSite)) return 0;
  }
scene_finish:
  if (!g.call(Callee::kSceneFinish, F::kSceneFinishSite)) return 0;
handler:
  // The last step on each path: kRewindHandler answers with a handler in v0, and it is installed
  // as the manager's input handler only after page start, media and scene have been dealt with.
  if (!g.call(Callee::kRewindHandler, F::kRewindHandlerSite)) return 0;
after_rewind_handler:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSetInputHandler, F::kSetHandlerSite)) return 0;
after_set_handler:
  F::kFrame.close(g);
  return g.ret();
}

// --- 0x116BF0, back to the page's label ---------------------------------------------------------

// s0 = the page context, s1 its script data, s2 the manager, s3 the page's label.
struct PageReturn {
  static constexpr std::uint32_t kEntry = Routine::kPageReturn;
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kManagerSite = 0x116C18;
  static constexpr std::uint32_t kHeldSite = 0x116C28;
  static constexpr std::uint32_t kHoldSite = 0x116C40;
  static constexpr std::uint32_t kReleaseSite = 0x116C58;
  static constexpr std::uint32_t kDiagnosedSite = 0x116C68;
  static constexpr std::uint32_t kGateSite = 0x116C98;
  static constexpr std::uint32_t kMoveSite = 0x116CCC;
  static constexpr std::uint32_t kOrdinarySite = 0x116CD4;
  static constexpr std::uint32_t kSetHandlerSite = 0x116CE0;
};

// a0 = the page context: the script returns to the page start, the page hold word follows the
// label's held mark, and the ordinary handler takes the input.
std::uint64_t guest_116BF0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = PageReturn;
  using D = PageReturnDiagnostics;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kHeldSite + 8:
      goto after_held;
    // Hold and release lead to the same place as the case in which neither is called.
    case F::kHoldSite + 8:
    case F::kReleaseSite + 8:
      goto diagnosed;
    case F::kDiagnosedSite + 8:
      goto after_diagnosed;
    case D::kMarkedWhereSite + 8:
      goto after_marked_where;
    case D::kMarkedValueSite + 8:
      goto gate;
    case F::kGateSite + 8:
      goto after_gate;
    case D::kGateWhereSite + 8:
      goto after_gate_where;
    case D::kGateValueSite + 8:
      goto move;
    case F::kMoveSite + 8:
      goto after_move;
    case F::kOrdinarySite + 8:
      goto after_ordinary;
    case F::kSetHandlerSite + 8:
      goto after_set_handler;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kS1, g.load32(ctx.w(kS0) + Cx::kScriptData));
  // Kept in s3 over the calls because the held test, the diagnosed test and the final move all
  // take it. The block is used once and is loaded just before the move.
  ctx.set_w(kS3, g.load32(ctx.w(kS0) + Cx::kPageLabel));
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS3);
  if (!g.call(Callee::kLabelHeld, F::kHeldSite)) return 0;
after_held:
  // The address of the hold word, not its value: it is read through here and is also the argument
  // of kHoldPage and kReleasePage.
  ctx.set_w(kA0, ctx.w(kS2) + M::kPageHoldWord);
  if (ctx.w(kV0) != 0) {
    // A call is made only where the word and the mark disagree: a held label with the word at 0 is
    // held now, an unheld one with a non-zero word is released. When the two agree already, the
    // word is left alone.
    if (g.load32(ctx.w(kA0)) == 0) {
      if (!g.call(Callee::kHoldPage, F::kHoldSite)) return 0;
    }
  } else if (g.load32(ctx.w(kA0)) != 0) {
    if (!g.call(Callee::kReleasePage, F::kReleaseSite)) return 0;
  }
diagnosed:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS3);
  if (!g.call(Callee::kLabelDiagnosed, F::kDiagnosedSite)) return 0;
after_diagnosed:
  // The diagnostics are a side branch of two calls with the same line value. With or without them
  // control arrives at the gate test.
  if (ctx.w(kV0) == 0) goto gate;
  ctx.set_w(kA0, D::kWhereText);
  ctx.set_w(kA1, D::kMarkedLine);
  if (!g.call(D::kWhere, D::kMarkedWhereSite)) return 0;
after_marked_where:
  ctx.set_w(kA0, D::kValueText);
  ctx.set_w(kA1, D::kMarkedLine);
  if (!g.call(D::kValue, D::kMarkedValueSite)) return 0;
gate:
  ctx.set_w(kA0, ctx.w(kS2) + M::kGateWord);
  if (!g.call(Callee::kGateWord, F::kGateSite)) return 0;
after_gate:
  // Like the branch above, a non-zero gate word only adds two diagnostic calls, this time with the
  // gate's line value; the move follows either way.
  if (ctx.w(kV0) == 0) goto move;
  ctx.set_w(kA0, D::kWhereText);
  ctx.set_w(kA1, D::kGateLine);
  if (!g.call(D::kWhere, D::kGateWhereSite)) return 0;
after_gate_where:
  ctx.set_w(kA0, D::kValueText);
  ctx.set_w(kA1, D::kGateLine);
  if (!g.call(D::kValue, D::kGateValueSite)) return 0;
move:
  // Uses the block and label that the rewind stored in the page context, so the script leaves
  // wherever it stood and goes on from the page's label.
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + Cx::kPageBlock));
  ctx.r(kA2) = ctx.r(kS3);
  if (!g.call(Script::kMoveToLabel, F::kMoveSite)) return 0;
after_move:
  if (!g.call(Callee::kOrdinaryHandler, F::kOrdinarySite)) return 0;
after_ordinary:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSetInputHandler, F::kSetHandlerSite)) return 0;
after_set_handler:
  // Cleared once the ordinary handler is in place. A screen reset that runs after this returns
  // normally, until a rewind sets the flag again.
  g.store32(ctx.w(kS0) + Cx::kPageFlag, 0);
  F::kFrame.close(g);
  return g.ret();
}

// --- 0x117030, the screen reset -----------------------------------------------------------------

struct ScreenReset {
  static constexpr std::uint32_t kEntry = Routine::kScreenReset;
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kManagerSite = 0x117040;
  static constexpr std::uint32_t kSweepSite = 0x11704C;
  static constexpr std::uint32_t kScreenTasksSite = 0x117058;
  static constexpr std::uint32_t kTaskSite = 0x117064;
  static constexpr std::uint32_t kHoldTailJump = 0x117084;
};

// a0 = the page context: the effect tasks swept and the manager's screen tasks released; when
// the page's media was prepared, the next scene starts fully faded.
std::uint64_t guest_117030(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ScreenReset;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kSweepSite + 8:
      goto after_sweep;
    case F::kScreenTasksSite + 8:
      goto after_screen_tasks;
    case F::kTaskSite + 8:
      goto after_task;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  if (!g.call(Callee::kEffectSweep, F::kSweepSite)) return 0;
after_sweep:
  // An address inside the manager record, not a loaded word: the callee gets the place of the
  // slots. The reset task below is passed in the same way.
  ctx.set_w(kA0, ctx.w(kS1) + M::kSceneEffectSlots);
  if (!g.call(Callee::kReleaseScreenTasks, F::kScreenTasksSite)) return 0;
after_screen_tasks:
  ctx.set_w(kA0, ctx.w(kS1) + M::kScreenResetTask);
  if (!g.call(Callee::kReleaseTask, F::kTaskSite)) return 0;
after_task:
  // Loaded before the frame closes, because closing it gives s0 back to the caller. v0 is not part
  // of the frame, so the flag is still there for the test.
  ctx.set_w(kV0, g.load32(ctx.w(kS0) + Cx::kPageFlag));
  F::kFrame.close(g);
  // The frame is already closed, so the hold tail returns straight to this routine's caller.
  if (ctx.w(kV0) != 0) return g.tail_jump(Callee::kSceneHoldTail, F::kHoldTailJump);
  return g.ret();
}

// a0 = a record: v0 = its word +4.
std::uint64_t guest_117560(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // No guest calls and no loop, so this one needs neither a frame nor a choice of resume point.
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + 4));
  return g.ret();
}

}  // namespace

// Ties each guest address to its function here. The gate reaches the ahead scan and the latch, and
// the rewind the page scan, by guest address through g.call and not as C++ calls, so the keys have
// to stay equal to the addresses named there.
void register_readback(TranslatedFunctionTable& table) {
  table.add(PageReturn::kEntry, guest_116BF0);
  table.add(Rewind::kEntry, guest_116EA8);
  table.add(ScreenReset::kEntry, guest_117030);
  table.add(Gate::kEntry, guest_1173A8);
  table.add(Routine::kWordAccessor, guest_117560);
  table.add(PageScan::kEntry, guest_117580);
  table.add(AheadScan::kEntry, guest_117840);
  table.add(Latch::kEntry, guest_117AD0);
}

}  // namespace hq7
