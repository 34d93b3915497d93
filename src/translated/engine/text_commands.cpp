// The game's text-command module (0x121F58 to 0x126208), the part that moves the script or ends a
// piece of it: the jump class (its target reader, its mover and the four command routines that
// combine them), the block end, the resume clear and the small control-transfer entries; the
// methods of the auto-advance interval selector with the adjusting entry of its embedded object;
// and the manager input entries of the wait, menu and interval keys, the menu request record's
// routines and the new line.

#include <cstdint>

#include "guest/interval_selector.h"
#include "guest/jump_handler.h"
#include "guest/menu_request_record.h"
#include "guest/script_resume_records.h"
#include "guest/translation_kit.h"
#include "script/script_data_record.h"
#include "translated/engine/engine_module.h"
#include "translated/engine/manager_module.h"
#include "translated/engine/text_command_module.h"

namespace hq7 {

namespace {

// Routines of other modules that these call.
struct Callee {
  static constexpr std::uint32_t kManagerGetter = 0x10FB38;
  static constexpr std::uint32_t kScriptData = 0x1133A8;
  static constexpr std::uint32_t kResumeRecord = 0x1134A8;
  static constexpr std::uint32_t kPageRecord = 0x1134C0;
  static constexpr std::uint32_t kReturnRecord = 0x1134C8;
  static constexpr std::uint32_t kLeadIn = 0x10D638;
  static constexpr std::uint32_t kReadBytes = 0x10D5D8;
  static constexpr std::uint32_t kReadName = 0x10D680;
  static constexpr std::uint32_t kTransfer = 0x10D868;
  static constexpr std::uint32_t kResumeActive = 0x11A210;
  static constexpr std::uint32_t kResume = 0x11A220;
  static constexpr std::uint32_t kRecordActive = 0x119DE8;
  static constexpr std::uint32_t kSelectionHandOver = 0x119EB0;
  static constexpr std::uint32_t kReturnActive = 0x11A650;
  static constexpr std::uint32_t kReturnTo = 0x11A5C8;
  static constexpr std::uint32_t kRestartCountdown = 0x115CD8;
  static constexpr std::uint32_t kPageControl = 0x123558;
  static constexpr std::uint32_t kClearResumeWord = 0x125F38;
  static constexpr std::uint32_t kNothing = 0x125F60;
  static constexpr std::uint32_t kRecordWord = 0x1218F8;
  static constexpr std::uint32_t kTakeMenuNotice = 0x121980;
  static constexpr std::uint32_t kStopInterval = 0x115C50;
  static constexpr std::uint32_t kSystemMenuState = 0x19D628;
  static constexpr std::uint32_t kCloseModal = 0x121900;
  static constexpr std::uint32_t kLabelJump = 0x1125C8;
  static constexpr std::uint32_t kMakeWidget = 0x1897B8;
  static constexpr std::uint32_t kMenuStartWords = 0x19D6C8;
  static constexpr std::uint32_t kMenuResetWords = 0x19D6E0;
  static constexpr std::uint32_t kFirstButtons = 0x121998;
  static constexpr std::uint32_t kSecondButtons = 0x1219E0;
  static constexpr std::uint32_t kMenuSound = 0x1B15F0;
  static constexpr std::uint32_t kSetInterval = 0x115C18;
  static constexpr std::uint32_t kCheckpointRequest = 0x1050B8;
  static constexpr std::uint32_t kSetWidgetLevel = 0x189870;
  static constexpr std::uint32_t kReleaseWidget = 0x179C80;
  static constexpr std::uint32_t kHeldTextHandler = 0x11F3C0;
  static constexpr std::uint32_t kSetModeObject = 0x1114F0;
  static constexpr std::uint32_t kFontObject = 0x113460;
  static constexpr std::uint32_t kReadbackContext = 0x113468;
  static constexpr std::uint32_t kChoiceTask = 0x113470;
  static constexpr std::uint32_t kArgumentReturn = 0x1134E8;
  static constexpr std::uint32_t kCurrentLabelName = 0x10D750;
  static constexpr std::uint32_t kModeObject = 0x111560;
  static constexpr std::uint32_t kChoiceHandler = 0x11F530;
  static constexpr std::uint32_t kRegisterChoice = 0x19C910;
  static constexpr std::uint32_t kChoiceSetUp = 0x1186E8;
  static constexpr std::uint32_t kOptionQuery = 0x175F78;
  static constexpr std::uint32_t kStartWalk = 0x115CE8;
  static constexpr std::uint32_t kClearSkip = 0x11A390;
  static constexpr std::uint32_t kOptionEnd = 0x118338;
  static constexpr std::uint32_t kSavedHandler = 0x118E20;
  static constexpr std::uint32_t kWaitHandler = 0x11F9C0;
  static constexpr std::uint32_t kSetWaitRecord = 0x1137F8;
  static constexpr std::uint32_t kBreakBeforeNextItem = 0x122EF8;
  static constexpr std::uint32_t kStopOffset = 0x1165A8;
  static constexpr std::uint32_t kPageEnd = 0x1231C0;
  static constexpr std::uint32_t kRunStart = 0x122BF0;
  static constexpr std::uint32_t kReadOffset = 0x10D610;
};

using J = JumpHandler;
using M = ManagerRecord;

// A selection hand-over of the page record asked for at this line count takes its jump at once.
constexpr std::uint32_t kHandOverLines = 5;

}  // namespace

// --- the jump class ------------------------------------------------------------------------------

namespace {

struct JumpReader {
  static constexpr std::uint32_t kEntry = 0x124D48;
  static constexpr std::uint32_t kManagerSite = 0x124D74;
  static constexpr std::uint32_t kResumeRecordSite = 0x124D80;
  static constexpr std::uint32_t kPageRecordSite = 0x124D8C;
  static constexpr std::uint32_t kScriptDataSite = 0x124D98;
  static constexpr std::uint32_t kLeadInSite = 0x124DA4;
  static constexpr std::uint32_t kBlockSite = 0x124DB4;
  static constexpr std::uint32_t kNameSite = 0x124DC4;
  static constexpr std::uint32_t kActiveSite = 0x124DD4;
  static constexpr std::uint32_t kResumeSite = 0x124E08;
};

// h in s0, the output word in s1, the code in s2, the resume record in s3, the script data in
// s4, the manager in s5.
constexpr GuestFrame kJumpReaderFrame(
    64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kRa, 48}});

struct JumpMover {
  static constexpr std::uint32_t kEntry = 0x124E38;
  static constexpr std::uint32_t kManagerSite = 0x124E50;
  static constexpr std::uint32_t kScriptDataSite = 0x124E5C;
  static constexpr std::uint32_t kTransferSite = 0x124E80;
};

constexpr GuestFrame kJumpMoverFrame(32, {{kS0, 0}, {kS1, 8}, {kRa, 16}});

}  // namespace

// a0 the jump handler, a1 the address of an output word, a2 the code: reads the target (block and
// name) into the handler; 1 when it resumed the saved position in place of a transfer (the output
// word is then 0), else 0.
std::uint64_t guest_124D48(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = JumpReader;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kManagerSite + 8:
      goto after_manager;
    case R::kResumeRecordSite + 8:
      goto after_resume_record;
    case R::kPageRecordSite + 8:
      goto after_page_record;
    case R::kScriptDataSite + 8:
      goto after_script_data;
    case R::kLeadInSite + 8:
      goto after_lead_in;
    case R::kBlockSite + 8:
      goto after_block;
    case R::kNameSite + 8:
      goto after_name;
    case R::kActiveSite + 8:
      goto after_active;
    case R::kResumeSite + 8:
      goto after_resume;
    default:
      break;
  }
  kJumpReaderFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  if (!g.call(Callee::kManagerGetter, R::kManagerSite)) return 0;
after_manager:
  ctx.r(kS5) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kResumeRecord, R::kResumeRecordSite)) return 0;
after_resume_record:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS5);
  if (!g.call(Callee::kPageRecord, R::kPageRecordSite)) return 0;
after_page_record:
  ctx.r(kA0) = ctx.r(kS5);
  if (!g.call(Callee::kScriptData, R::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS4) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kLeadIn, R::kLeadInSite)) return 0;
after_lead_in:
  ctx.r(kA0) = ctx.r(kS4);
  ctx.set_w(kA1, 1);
  if (!g.call(Callee::kReadBytes, R::kBlockSite)) return 0;
after_block:
  g.store32(ctx.w(kS0) + J::kTargetBlock, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS4);
  if (!g.call(Callee::kReadName, R::kNameSite)) return 0;
after_name:
  g.store32(ctx.w(kS0) + J::kTargetName, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Callee::kResumeActive, R::kActiveSite)) return 0;
after_active:
  if (ctx.r(kV0) == 0) goto no_resume;
  if (ctx.w(kS2) != JumpCode::kResuming &&
      g.load8(g.load32(ctx.w(kS0) + J::kTargetName)) == static_cast<std::uint8_t>('_')) {
    goto no_resume;
  }
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Callee::kResume, R::kResumeSite)) return 0;
after_resume:
  g.store32(ctx.w(kS1), 0);
  ctx.set_w(kV0, 1);
  goto leave;
no_resume:
  ctx.r(kV0) = 0;
leave:
  kJumpReaderFrame.close(g);
  return g.ret();
}

// a0 the jump handler, a1 the code: the transfer to the handler's target; code 0x6B enters it
// one way, without a predecessor link.
std::uint64_t guest_124E38(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using T = JumpMover;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case T::kManagerSite + 8:
      goto after_manager;
    case T::kScriptDataSite + 8:
      goto after_script_data;
    case T::kTransferSite + 8:
      goto after_transfer;
    default:
      break;
  }
  kJumpMoverFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  if (!g.call(Callee::kManagerGetter, T::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, T::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + J::kTargetBlock));
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + J::kTargetName));
  ctx.set_w(kA3, ctx.w(kS1) == JumpCode::kOneWay ? 1 : 0);
  if (!g.call(Callee::kTransfer, T::kTransferSite)) return 0;
after_transfer:
  ctx.r(kV0) = 0;
  kJumpMoverFrame.close(g);
  return g.ret();
}

namespace {

// The jump command's calls, as offsets from the entry of each twin; the command that jumps only to
// anonymous labels tests the name first and moves later.
struct JumpCommand {
  static constexpr std::uint32_t kReaderSite = 0x1C;
  static constexpr std::uint32_t kMoverSite = 0x34;
  static constexpr std::uint32_t kAnonymousMoverSite = 0x48;
  // The reader's output word.
  static constexpr std::uint32_t kOutput = 0;
};

constexpr GuestFrame kJumpCommandFrame(32, {{kS0, 8}, {kS1, 16}, {kRa, 24}});

// a0 the jump handler, a3 the code: the target read, then the transfer unless the saved position
// was resumed (with kAnonymousOnly only to a label whose name begins with '_'); 0.
template <std::uint32_t kEntry, bool kAnonymousOnly = false>
std::uint64_t jump_command(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kReaderSite = kEntry + JumpCommand::kReaderSite;
  constexpr std::uint32_t kMoverSite =
      kEntry + (kAnonymousOnly ? JumpCommand::kAnonymousMoverSite : JumpCommand::kMoverSite);
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kReaderSite + 8:
      goto after_reader;
    case kMoverSite + 8:
      goto after_mover;
    default:
      break;
  }
  kJumpCommandFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA3);
  ctx.set_w(kA1, g.sp() + JumpCommand::kOutput);
  ctx.r(kA2) = ctx.r(kA3);
  if (!g.call(JumpReader::kEntry, kReaderSite)) return 0;
after_reader:
  if (ctx.w(kV0) == 1) goto leave;
  if (kAnonymousOnly &&
      g.load8(g.load32(ctx.w(kS0) + J::kTargetName)) != static_cast<std::uint8_t>('_')) {
    goto leave;
  }
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  if (!g.call(JumpMover::kEntry, kMoverSite)) return 0;
after_mover:
leave:
  ctx.r(kV0) = 0;
  kJumpCommandFrame.close(g);
  return g.ret();
}

}  // namespace

// --- the block end -------------------------------------------------------------------------------

namespace {

struct BlockEnd {
  // The block end that hands the text to the held-text handler: its calls after the checks.
  static constexpr std::uint32_t kManagerAgainSite = 0x9C;
  static constexpr std::uint32_t kHeldTextHandlerSite = 0xAC;
  static constexpr std::uint32_t kInstallSite = 0xBC;
  static constexpr std::uint32_t kManagerSite = 0x1C;
  static constexpr std::uint32_t kPageRecordSite = 0x28;
  static constexpr std::uint32_t kReturnRecordSite = 0x34;
  static constexpr std::uint32_t kPageActiveSite = 0x40;
  static constexpr std::uint32_t kHandOverSite = 0x50;
  static constexpr std::uint32_t kReturnActiveSite = 0x60;
  static constexpr std::uint32_t kReturnSite = 0x6C;
  static constexpr std::uint32_t kCountdownSite = 0x84;
  static constexpr std::uint32_t kPageControlJumpSite = 0x9C;
};

// The handler in s0, the code in s1, the manager in s2, the page record in s3, the return record
// in s4.
constexpr GuestFrame kBlockEndFrame(
    48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}});

// a0 the handler, a3 the code: the page record's selection hand-over when it takes it, else the
// return to the return record when it is active, else (the auto-advance countdown restarted when
// auto-advance runs) the page control of codes 11 and 12; 0 after the first two. With
// kHeldTextHandler the last step is instead the glyph output flag set and the held-text handler
// (the object of 0x11F3C0) installed; 1.
template <std::uint32_t kEntry, bool kHeldTextHandler = false>
std::uint64_t block_end(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using B = BlockEnd;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry + B::kManagerSite + 8:
      goto after_manager;
    case kEntry + B::kPageRecordSite + 8:
      goto after_page_record;
    case kEntry + B::kReturnRecordSite + 8:
      goto after_return_record;
    case kEntry + B::kPageActiveSite + 8:
      goto after_page_active;
    case kEntry + B::kHandOverSite + 8:
      goto after_hand_over;
    case kEntry + B::kReturnActiveSite + 8:
      goto after_return_active;
    case kEntry + B::kReturnSite + 8:
      goto returned;
    case kEntry + B::kCountdownSite + 8:
      goto after_countdown;
    case kEntry + B::kManagerAgainSite + 8:
      goto after_manager_again;
    case kEntry + B::kHeldTextHandlerSite + 8:
      goto after_held_text_handler;
    case kEntry + B::kInstallSite + 8:
      goto installed;
    default:
      break;
  }
  kBlockEndFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA3);
  if (!g.call(Callee::kManagerGetter, kEntry + B::kManagerSite)) return 0;
after_manager:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kPageRecord, kEntry + B::kPageRecordSite)) return 0;
after_page_record:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kReturnRecord, kEntry + B::kReturnRecordSite)) return 0;
after_return_record:
  ctx.r(kS4) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Callee::kRecordActive, kEntry + B::kPageActiveSite)) return 0;
after_page_active:
  if (ctx.r(kV0) == 0) goto return_record;
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, kHandOverLines);
  if (!g.call(Callee::kSelectionHandOver, kEntry + B::kHandOverSite)) return 0;
after_hand_over:
  if (ctx.r(kV0) != 0) goto returned;
return_record:
  ctx.r(kA0) = ctx.r(kS4);
  if (!g.call(Callee::kReturnActive, kEntry + B::kReturnActiveSite)) return 0;
after_return_active:
  if (ctx.r(kV0) == 0) goto page_control;
  ctx.r(kA0) = ctx.r(kS4);
  if (!g.call(Callee::kReturnTo, kEntry + B::kReturnSite)) return 0;
returned:
  ctx.r(kV0) = 0;
  kBlockEndFrame.close(g);
  return g.ret();
page_control:
  if (g.load32(ctx.w(kS2) + M::kAutoAdvanceActive) == 0) goto hand_to_page_control;
  ctx.set_w(kA0, ctx.w(kS2) + M::kAutoAdvanceInterval);
  if (!g.call(Callee::kRestartCountdown, kEntry + B::kCountdownSite)) return 0;
after_countdown:
hand_to_page_control:
  if (kHeldTextHandler) goto held_text;
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  kBlockEndFrame.close(g);
  return g.tail_jump(Callee::kPageControl, kEntry + B::kPageControlJumpSite);
held_text:
  if (!g.call(Callee::kManagerGetter, kEntry + B::kManagerAgainSite)) return 0;
after_manager_again:
  ctx.r(kS2) = ctx.r(kV0);
  g.store32(ctx.w(kS2) + M::kGlyphOutputFlag, 1);
  if (!g.call(Callee::kHeldTextHandler, kEntry + B::kHeldTextHandlerSite)) return 0;
after_held_text_handler:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSetModeObject, kEntry + B::kInstallSite)) return 0;
installed:
  ctx.set_w(kV0, 1);
  kBlockEndFrame.close(g);
  return g.ret();
}

// --- the resume clear ----------------------------------------------------------------------------

struct ResumeClear {
  static constexpr std::uint32_t kClearSite = 0x10;
  static constexpr std::uint32_t kNothingJumpSite = 0x20;
};

constexpr GuestFrame kResumeClearFrame(16, {{kS0, 0}, {kRa, 8}});

// a0 the handler: the resume record's resume word cleared; 0.
template <std::uint32_t kEntry>
std::uint64_t resume_clear(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = ResumeClear;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry + R::kClearSite + 8:
      goto after_clear;
    default:
      break;
  }
  kResumeClearFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kClearResumeWord, kEntry + R::kClearSite)) return 0;
after_clear:
  ctx.r(kA0) = ctx.r(kS0);
  kResumeClearFrame.close(g);
  return g.tail_jump(Callee::kNothing, kEntry + R::kNothingJumpSite);
}

}  // namespace

// --- control-transfer entries --------------------------------------------------------------------

namespace {

struct RecordIdle {
  static constexpr std::uint32_t kEntry = 0x122070;
  static constexpr std::uint32_t kWordSite = 0x122078;
};

struct IntervalStop {
  static constexpr std::uint32_t kManagerSite = 0x10;
  static constexpr std::uint32_t kStopSite = 0x24;
  // 0x121F90 for the twin at 0x121F58.
  static constexpr std::uint32_t kNoticeJumpSite = 0x38;
};

struct MenuStateEntry {
  static constexpr std::uint32_t kEntry = 0x1220D0;
  static constexpr std::uint32_t kManagerSite = 0x1220D8;
  static constexpr std::uint32_t kScriptDataSite = 0x1220E4;
  static constexpr std::uint32_t kStateJumpSite = 0x122100;
};

struct CloseAndJump {
  static constexpr std::uint32_t kEntry = 0x122118;
  static constexpr std::uint32_t kCloseSite = 0x122128;
  static constexpr std::uint32_t kManagerSite = 0x122130;
  static constexpr std::uint32_t kLabelJumpSite = 0x122148;
};

constexpr GuestFrame kLeafCallFrame(16, {{kRa, 0}});
constexpr GuestFrame kCloseAndJumpFrame(32, {{kS0, 0}, {kRa, 16}});

}  // namespace

// a0 a record: 1 when its word +4 is 0, else 0.
std::uint64_t guest_122070(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = RecordIdle;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kWordSite + 8:
      goto after_word;
    default:
      break;
  }
  kLeafCallFrame.open(g);
  if (!g.call(Callee::kRecordWord, R::kWordSite)) return 0;
after_word:
  ctx.set_w(kV0, ctx.w(kV0) == 0 ? 1 : 0);
  kLeafCallFrame.close(g);
  return g.ret();
}

namespace {

// Auto-advance made inactive when it runs, then pending notice 6 taken: as 0x175D68.
template <std::uint32_t kEntry>
std::uint64_t interval_stop(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using I = IntervalStop;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry + I::kManagerSite + 8:
      goto after_manager;
    case kEntry + I::kStopSite + 8:
      goto take_notice;
    default:
      break;
  }
  kLeafCallFrame.open(g);
  if (!g.call(Callee::kManagerGetter, kEntry + I::kManagerSite)) return 0;
after_manager:
  if (g.load32(ctx.w(kV0) + M::kAutoAdvanceActive) == 0) goto take_notice;
  ctx.set_w(kA0, ctx.w(kV0) + M::kAutoAdvanceInterval);
  if (!g.call(Callee::kStopInterval, kEntry + I::kStopSite)) return 0;
take_notice:
  kLeafCallFrame.close(g);
  return g.tail_jump(Callee::kTakeMenuNotice, kEntry + I::kNoticeJumpSite);
}

}  // namespace

// The system-menu state entry, told whether the current label is not an end label.
std::uint64_t guest_1220D0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using E = MenuStateEntry;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case E::kManagerSite + 8:
      goto after_manager;
    case E::kScriptDataSite + 8:
      goto after_script_data;
    default:
      break;
  }
  kLeafCallFrame.open(g);
  if (!g.call(Callee::kManagerGetter, E::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, E::kScriptDataSite)) return 0;
after_script_data:
  ctx.set_w(kA0, g.load32(ctx.w(kV0) + ScriptDataRecord::kEndFlag) == 0 ? 1 : 0);
  kLeafCallFrame.close(g);
  return g.tail_jump(Callee::kSystemMenuState, E::kStateJumpSite);
}

// a0 a modal object, a1 0 or a label jump's argument: the object closed, then the manager's
// label jump when a1 is not 0.
std::uint64_t guest_122118(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using C = CloseAndJump;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case C::kCloseSite + 8:
      goto after_close;
    case C::kManagerSite + 8:
      goto after_manager;
    default:
      break;
  }
  kCloseAndJumpFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(Callee::kCloseModal, C::kCloseSite)) return 0;
after_close:
  if (!g.call(Callee::kManagerGetter, C::kManagerSite)) return 0;
after_manager:
  if (ctx.r(kS0) == 0) {
    kCloseAndJumpFrame.close(g);
    return g.ret();
  }
  ctx.r(kA0) = ctx.r(kV0);
  ctx.r(kA1) = ctx.r(kS0);
  kCloseAndJumpFrame.close(g);
  return g.tail_jump(Callee::kLabelJump, C::kLabelJumpSite);
}

// --- the interval selector -----------------------------------------------------------------------

namespace {

using Sel = IntervalSelector;

struct SelectorOpen {
  static constexpr std::uint32_t kEntry = 0x1222B0;
  static constexpr std::uint32_t kWidgetSite = 0x1222CC;
};

struct SelectorMenuWords {
  static constexpr std::uint32_t kStartEntry = 0x1222F8;
  static constexpr std::uint32_t kStartJumpSite = 0x122300;
  static constexpr std::uint32_t kResetEntry = 0x122310;
  static constexpr std::uint32_t kResetJumpSite = 0x122318;
};

struct SelectorFrame {
  static constexpr std::uint32_t kEntry = 0x122328;
  static constexpr std::uint32_t kFirstButtonsSite = 0x122370;
  static constexpr std::uint32_t kSecondButtonsSite = 0x12237C;
  static constexpr std::uint32_t kLevelJumpSite = 0x122410;
  static constexpr std::uint32_t kConfirmSoundSite = 0x122440;
  static constexpr std::uint32_t kConfirmManagerSite = 0x122448;
  static constexpr std::uint32_t kSetIntervalSite = 0x122464;
  static constexpr std::uint32_t kCheckpointSite = 0x12246C;
  static constexpr std::uint32_t kConfirmCloseJumpSite = 0x12247C;
  static constexpr std::uint32_t kCancelSoundSite = 0x1224AC;
  static constexpr std::uint32_t kCancelCloseJumpSite = 0x1224C8;
};

struct SelectorRelease {
  static constexpr std::uint32_t kEntry = 0x1224E8;
  static constexpr std::uint32_t kReleaseSite = 0x122508;
};

struct SelectorSetValue {
  static constexpr std::uint32_t kEntry = 0x122530;
  static constexpr std::uint32_t kAdjustingEntry = 0x204A88;
};

constexpr GuestFrame kSelectorFrame(32, {{kS0, 0}, {kS1, 8}, {kRa, 16}});

// The delay between the first two steps of a held direction, and where the counter restarts
// after a held step (so later steps come every 10 frames).
constexpr std::uint32_t kRepeatDelay = 30;
constexpr std::uint32_t kRepeatRestart = 20;

// Pad bits of the two button words.
constexpr std::uint32_t kLeftButton = 0x80;
constexpr std::uint32_t kRightButton = 0x20;
constexpr std::uint32_t kConfirmButtons = 0x2100;
constexpr std::uint32_t kCancelButtons = 0x4400;

// The menu sounds and their arguments.
constexpr std::uint32_t kConfirmSound = 2;
constexpr std::uint32_t kCancelSound = 3;
constexpr std::uint32_t kSoundArgument = 60;

// The menu sound with its last four arguments (a1 to a3 and t0).
void set_sound_arguments(GuestContext& ctx, std::uint32_t sound) {
  ctx.set_w(kA0, sound);
  ctx.set_w(kA1, kSoundArgument);
  ctx.r(kA2) = 0;
  ctx.r(kA3) = 0;
  ctx.r(kT0) = 0;
}

void set_selector_value(GuestCode& g, std::uint32_t selector) {
  GuestContext& ctx = g.context();
  g.store32(selector + Sel::kValue, g.load32(ctx.w(kA1)));
}

}  // namespace

// Opens the selector: the value it opens with kept, the level widget built, no direction held.
std::uint64_t guest_1222B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using O = SelectorOpen;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case O::kWidgetSite + 8:
      goto after_widget;
    default:
      break;
  }
  kSelectorFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + Sel::kValue));
  g.store32(ctx.w(kS0) + Sel::kOpeningValue, ctx.w(kA0));
  if (!g.call(Callee::kMakeWidget, O::kWidgetSite)) return 0;
after_widget:
  g.store32(ctx.w(kS0) + Sel::kWidget, ctx.w(kV0));
  g.store8(ctx.w(kS0) + Sel::kDirection, Sel::kNoDirection);
  g.store32(ctx.w(kS0) + Sel::kRepeatDelay, kRepeatDelay);
  g.store32(ctx.w(kS0) + Sel::kRepeatCounter, 0);
  kSelectorFrame.close(g);
  return g.ret();
}

std::uint64_t guest_1222F8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.tail_jump(Callee::kMenuStartWords, SelectorMenuWords::kStartJumpSite);
}

std::uint64_t guest_122310(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.tail_jump(Callee::kMenuResetWords, SelectorMenuWords::kResetJumpSite);
}

// One frame of the selector: the repeat timer, a step of a newly held direction (the widget's
// level set after it), else confirm (the auto-advance periods set from the value, a checkpoint
// asked for, the selector closed) or cancel (the opening value back, the selector closed).
std::uint64_t guest_122328(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = SelectorFrame;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kFirstButtonsSite + 8:
      goto after_first_buttons;
    case F::kSecondButtonsSite + 8:
      goto after_second_buttons;
    case F::kConfirmSoundSite + 8:
      goto after_confirm_sound;
    case F::kConfirmManagerSite + 8:
      goto after_confirm_manager;
    case F::kSetIntervalSite + 8:
      goto after_set_interval;
    case F::kCheckpointSite + 8:
      goto after_checkpoint;
    case F::kCancelSoundSite + 8:
      goto after_cancel_sound;
    default:
      break;
  }
  kSelectorFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + Sel::kRepeatCounter) + 1);
  g.store32(ctx.w(kS0) + Sel::kRepeatCounter, ctx.w(kV1));
  if (static_cast<std::int32_t>(ctx.w(kV1)) >=
      static_cast<std::int32_t>(g.load32(ctx.w(kS0) + Sel::kRepeatDelay))) {
    const bool idle = g.load8(ctx.w(kS0) + Sel::kDirection) == Sel::kNoDirection;
    g.store32(ctx.w(kS0) + Sel::kRepeatCounter, idle ? 0 : kRepeatRestart);
    g.store8(ctx.w(kS0) + Sel::kDirection, Sel::kNoDirection);
  }
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kFirstButtons, F::kFirstButtonsSite)) return 0;
after_first_buttons:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kSecondButtons, F::kSecondButtonsSite)) return 0;
after_second_buttons:
  if ((ctx.w(kV0) & kLeftButton) != 0) {
    if (g.load8(ctx.w(kS0) + Sel::kDirection) != Sel::kNoDirection) goto no_step;
    g.store8(ctx.w(kS0) + Sel::kDirection, Sel::kLeftHeld);
    ctx.set_w(kV1, g.load32(ctx.w(kS0) + Sel::kValue));
    if (static_cast<std::int32_t>(ctx.w(kV1)) > Sel::kMinValue) {
      g.store32(ctx.w(kS0) + Sel::kValue, ctx.w(kV1) - 1);
    }
    goto stepped;
  }
  if ((ctx.w(kV0) & kRightButton) != 0) {
    if (g.load8(ctx.w(kS0) + Sel::kDirection) != Sel::kNoDirection) goto no_step;
    g.store8(ctx.w(kS0) + Sel::kDirection, Sel::kRightHeld);
    ctx.set_w(kV1, g.load32(ctx.w(kS0) + Sel::kValue));
    if (static_cast<std::int32_t>(ctx.w(kV1)) < Sel::kMaxValue) {
      g.store32(ctx.w(kS0) + Sel::kValue, ctx.w(kV1) + 1);
    }
    goto stepped;
  }
  g.store8(ctx.w(kS0) + Sel::kDirection, Sel::kNoDirection);
  g.store32(ctx.w(kS0) + Sel::kRepeatCounter, 0);
no_step:
  if ((ctx.w(kS1) & kConfirmButtons) != 0) goto confirm;
  if ((ctx.w(kS1) & kCancelButtons) != 0) goto cancel;
  kSelectorFrame.close(g);
  return g.ret();

stepped:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + Sel::kWidget));
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + Sel::kValue));
  kSelectorFrame.close(g);
  return g.tail_jump(Callee::kSetWidgetLevel, F::kLevelJumpSite);

confirm:
  set_sound_arguments(ctx, kConfirmSound);
  if (!g.call(Callee::kMenuSound, F::kConfirmSoundSite)) return 0;
after_confirm_sound:
  if (!g.call(Callee::kManagerGetter, F::kConfirmManagerSite)) return 0;
after_confirm_manager:
  ctx.set_w(kA0, ctx.w(kV0) + M::kAutoAdvanceInterval);
  ctx.set_w(kA1, g.load16(Sel::kPeriodTable + 2 * (g.load32(ctx.w(kS0) + Sel::kValue) - 1)));
  ctx.r(kA2) = ctx.r(kA1);
  if (!g.call(Callee::kSetInterval, F::kSetIntervalSite)) return 0;
after_set_interval:
  if (!g.call(Callee::kCheckpointRequest, F::kCheckpointSite)) return 0;
after_checkpoint:
  ctx.r(kA0) = ctx.r(kS0);
  kSelectorFrame.close(g);
  return g.tail_jump(Callee::kCloseModal, F::kConfirmCloseJumpSite);

cancel:
  set_sound_arguments(ctx, kCancelSound);
  if (!g.call(Callee::kMenuSound, F::kCancelSoundSite)) return 0;
after_cancel_sound:
  g.store32(ctx.w(kS0) + Sel::kValue, g.load32(ctx.w(kS0) + Sel::kOpeningValue));
  ctx.r(kA0) = ctx.r(kS0);
  kSelectorFrame.close(g);
  return g.tail_jump(Callee::kCloseModal, F::kCancelCloseJumpSite);
}

// Releases the level widget when there is one.
std::uint64_t guest_1224E8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = SelectorRelease;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kReleaseSite + 8:
      goto after_release;
    default:
      break;
  }
  kSelectorFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + Sel::kWidget));
  if (ctx.w(kA0) == 0) goto leave;
  if (!g.call(Callee::kReleaseWidget, R::kReleaseSite)) return 0;
after_release:
  g.store32(ctx.w(kS0) + Sel::kWidget, 0);
leave:
  kSelectorFrame.close(g);
  return g.ret();
}

// a1 the address of a word: the value := that word.
std::uint64_t guest_122530(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  set_selector_value(g, ctx.w(kA0));
  return g.ret();
}

// The embedded object's entry: a0 names the object at selector + 20.
std::uint64_t guest_204A88(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kA0, ctx.w(kA0) - Sel::kEmbedded);
  set_selector_value(g, ctx.w(kA0));
  return g.ret();
}

// --- argument text insertion: codes 13 to 17 -----------------------------------------------------

namespace {

struct ArgumentText {
  static constexpr std::uint32_t kEntry = 0x125C40;
  static constexpr std::uint32_t kManagerSite = 0x125C58;
  static constexpr std::uint32_t kTableJumpSite = 0x125C78;
  // Where the game's jump table leads: the block of slot 0 falls through into the entry of the
  // argument block, the others branch back to it.
  static constexpr std::uint32_t kEnter = 0x125C84;
  static constexpr std::uint32_t kEnterSite = 0x125C8C;
  static constexpr std::uint32_t kJumpTable = 0x22A8C8;
  static constexpr std::uint32_t kFirstCode = 13;
  static constexpr std::uint32_t kCodeCount = 5;
};

constexpr JumpTableTarget kArgumentSlotTargets[] = {
    {0x125C80, 0}, {0x125CA0, 1}, {0x125CA8, 4}, {0x125CB0, 2}, {0x125CB8, 3}};

// The code in s0, the manager in s1.
constexpr GuestFrame kArgumentTextFrame(32, {{kS0, 0}, {kS1, 8}, {kRa, 16}});

}  // namespace

// a1 the code (13 to 17): the script enters the argument text block that the game's jump table
// picks for the code (block 42 for any other code), with the position to come back to and the
// handler kept in the manager's argument return record; 0.
std::uint64_t guest_125C40(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using A = ArgumentText;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case A::kManagerSite + 8:
      goto after_manager;
    case A::kEnterSite + 8:
      goto entered;
    default:
      break;
  }
  kArgumentTextFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(Callee::kManagerGetter, A::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA1) = 0;
  if (ctx.w(kS0) - A::kFirstCode < A::kCodeCount) {
    const std::uint32_t target = g.load32(A::kJumpTable + 4 * (ctx.w(kS0) - A::kFirstCode));
    const JumpTableTarget* found = find_jump_table_target(kArgumentSlotTargets, target);
    if (found == nullptr) return g.tail_jump_indirect(target, A::kTableJumpSite);
    ctx.set_w(kA1, found->value);
    if (found->target != kArgumentSlotTargets[0].target) g.loop(A::kEnter);
  }
  ctx.set_w(kA0, ctx.w(kS1) + M::kReturnPositionRecord);
  if (!g.call(Callee::kArgumentReturn, A::kEnterSite)) return 0;
entered:
  ctx.r(kV0) = 0;
  kArgumentTextFrame.close(g);
  return g.ret();
}

// --- the choice: code 108 ------------------------------------------------------------------------

namespace {

struct Choice {
  static constexpr std::uint32_t kEntry = 0x125778;
  static constexpr std::uint32_t kManagerSite = 0x1257A4;
  static constexpr std::uint32_t kResumeRecordSite = 0x1257B4;
  static constexpr std::uint32_t kChoiceTaskSite = 0x1257C0;
  static constexpr std::uint32_t kScriptDataSite = 0x1257CC;
  static constexpr std::uint32_t kCallOpenSite = 0x1257D8;
  static constexpr std::uint32_t kReturnSite = 0x1257E8;
  static constexpr std::uint32_t kNameSite = 0x1257F8;
  static constexpr std::uint32_t kHandlerSite = 0x125804;
  static constexpr std::uint32_t kChoiceHandlerSite = 0x12580C;
  static constexpr std::uint32_t kRegisterSite = 0x12581C;
  static constexpr std::uint32_t kLeadInSite = 0x125828;
  static constexpr std::uint32_t kFirstOperandSite = 0x125834;
  static constexpr std::uint32_t kOptionCountSite = 0x125840;
  static constexpr std::uint32_t kExtraCountSite = 0x12584C;
  static constexpr std::uint32_t kExtraLoop = 0x1258A0;
  static constexpr std::uint32_t kExtraSite = 0x1258A4;
  static constexpr std::uint32_t kOptionLoop = 0x1258C4;
  static constexpr std::uint32_t kOptionByteSite = 0x1258C8;
  static constexpr std::uint32_t kOptionBlockSite = 0x1258DC;
  static constexpr std::uint32_t kOptionNameSite = 0x1258F0;
  static constexpr std::uint32_t kSetUpSite = 0x125930;
  static constexpr std::uint32_t kQuerySite = 0x125950;
  static constexpr std::uint32_t kWalkSite = 0x125970;
  static constexpr std::uint32_t kStopSite = 0x125984;
  // The option query's question.
  static constexpr std::uint32_t kQuery = 4;
};

// The manager in s0, the resume record in s1, the choice task in s2, the script data in s3, N in
// s4, M in s5, the first operand (and before it the label's name) in s6, the loop index (and
// before it the handler) in s7; fp keeps sp from before the arrays.
constexpr GuestFrame kChoiceFrame(96, {{kS0, 0},
                                       {kS1, 8},
                                       {kS2, 16},
                                       {kS3, 24},
                                       {kS4, 32},
                                       {kS5, 40},
                                       {kS6, 48},
                                       {kS7, 56},
                                       {kFp, 64},
                                       {kRa, 72}});

// The four arrays below fp, each rounded up to 16 bytes: the option bytes, the option blocks (a
// word each), the option names (a word each) and the further M bytes (room for M + 1).
struct ChoiceArrays {
  std::uint32_t option_bytes;
  std::uint32_t blocks;
  std::uint32_t names;
  std::uint32_t extra;

  static ChoiceArrays of(const GuestContext& ctx) {
    const std::uint32_t n = ctx.w(kS4);
    ChoiceArrays a{};
    a.option_bytes = ctx.w(kFp) - stack_array_bytes(n);
    a.blocks = a.option_bytes - stack_array_bytes(4 * n);
    a.names = a.blocks - stack_array_bytes(4 * n);
    a.extra = a.names - ((ctx.w(kS5) & ~std::uint32_t{15}) + 16);
    return a;
  }
};

}  // namespace

// The choice: ends an open script call instead when one is open (nothing read); else registers the
// choice, reads its operands into arrays on the stack and sets the choice up with them, and while
// auto-advance is on starts its walk over the same options; 0.
std::uint64_t guest_125778(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using C = Choice;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case C::kManagerSite + 8:
      goto after_manager;
    case C::kResumeRecordSite + 8:
      goto after_resume_record;
    case C::kChoiceTaskSite + 8:
      goto after_choice_task;
    case C::kScriptDataSite + 8:
      goto after_script_data;
    case C::kCallOpenSite + 8:
      goto after_call_open;
    case C::kReturnSite + 8:
      goto leave;
    case C::kNameSite + 8:
      goto after_name;
    case C::kHandlerSite + 8:
      goto after_handler;
    case C::kChoiceHandlerSite + 8:
      goto after_choice_handler;
    case C::kRegisterSite + 8:
      goto after_register;
    case C::kLeadInSite + 8:
      goto after_lead_in;
    case C::kFirstOperandSite + 8:
      goto after_first_operand;
    case C::kOptionCountSite + 8:
      goto after_option_count;
    case C::kExtraCountSite + 8:
      goto after_extra_count;
    case C::kExtraSite + 8:
      goto after_extra;
    case C::kOptionByteSite + 8:
      goto after_option_byte;
    case C::kOptionBlockSite + 8:
      goto after_option_block;
    case C::kOptionNameSite + 8:
      goto after_option_name;
    case C::kSetUpSite + 8:
      goto after_set_up;
    case C::kQuerySite + 8:
      goto after_query;
    case C::kWalkSite + 8:
    case C::kStopSite + 8:
      goto leave;
    default:
      break;
  }
  kChoiceFrame.open(g);
  ctx.r(kFp) = ctx.r(kSp);
  if (!g.call(Callee::kManagerGetter, C::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kResumeRecord, C::kResumeRecordSite)) return 0;
after_resume_record:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kChoiceTask, C::kChoiceTaskSite)) return 0;
after_choice_task:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kScriptData, C::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kResumeActive, C::kCallOpenSite)) return 0;
after_call_open:
  if (ctx.r(kV0) != 0) {
    ctx.r(kA0) = ctx.r(kS1);
    if (!g.call(Callee::kResume, C::kReturnSite)) return 0;
    goto leave;
  }
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Callee::kCurrentLabelName, C::kNameSite)) return 0;
after_name:
  ctx.r(kS6) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kModeObject, C::kHandlerSite)) return 0;
after_handler:
  ctx.r(kS7) = ctx.r(kV0);
  if (!g.call(Callee::kChoiceHandler, C::kChoiceHandlerSite)) return 0;
after_choice_handler:
  ctx.set_w(kA1, ctx.w(kS7) == ctx.w(kV0) ? 1 : 0);
  ctx.r(kA0) = ctx.r(kS6);
  if (!g.call(Callee::kRegisterChoice, C::kRegisterSite)) return 0;
after_register:
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Callee::kLeadIn, C::kLeadInSite)) return 0;
after_lead_in:
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, 1);
  if (!g.call(Callee::kReadBytes, C::kFirstOperandSite)) return 0;
after_first_operand:
  ctx.r(kS6) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, 1);
  if (!g.call(Callee::kReadBytes, C::kOptionCountSite)) return 0;
after_option_count:
  ctx.r(kS4) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, 1);
  if (!g.call(Callee::kReadBytes, C::kExtraCountSite)) return 0;
after_extra_count:
  ctx.r(kS5) = ctx.r(kV0);
  g.reserve_frame(stack_array_bytes(ctx.w(kS4)));
  g.reserve_frame(stack_array_bytes(4 * ctx.w(kS4)));
  g.reserve_frame(stack_array_bytes(4 * ctx.w(kS4)));
  g.reserve_frame((ctx.w(kS5) & ~std::uint32_t{15}) + 16);
  ctx.r(kS7) = 0;
extra_loop:
  if (ctx.w(kS7) >= ctx.w(kS5)) goto options;
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, 1);
  if (!g.call(Callee::kReadBytes, C::kExtraSite)) return 0;
after_extra:
  g.store8(ChoiceArrays::of(ctx).extra + ctx.w(kS7), static_cast<std::uint8_t>(ctx.w(kV0)));
  ctx.set_w(kS7, ctx.w(kS7) + 1);
  g.loop(C::kExtraLoop);
  goto extra_loop;
options:
  ctx.r(kS7) = 0;
option_loop:
  if (ctx.w(kS7) >= ctx.w(kS4)) goto set_up;
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, 1);
  if (!g.call(Callee::kReadBytes, C::kOptionByteSite)) return 0;
after_option_byte:
  g.store8(ChoiceArrays::of(ctx).option_bytes + ctx.w(kS7), static_cast<std::uint8_t>(ctx.w(kV0)));
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, 1);
  if (!g.call(Callee::kReadBytes, C::kOptionBlockSite)) return 0;
after_option_block:
  g.store32(ChoiceArrays::of(ctx).blocks + 4 * ctx.w(kS7), ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Callee::kReadName, C::kOptionNameSite)) return 0;
after_option_name:
  g.store32(ChoiceArrays::of(ctx).names + 4 * ctx.w(kS7), ctx.w(kV0));
  ctx.set_w(kS7, ctx.w(kS7) + 1);
  g.loop(C::kOptionLoop);
  goto option_loop;
set_up : {
  const ChoiceArrays arrays = ChoiceArrays::of(ctx);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kS6);
  ctx.r(kA2) = ctx.r(kS4);
  ctx.set_w(kA3, arrays.option_bytes);
  ctx.set_w(kT0, arrays.blocks);
  ctx.set_w(kT1, arrays.names);
  ctx.r(kT2) = ctx.r(kS5);
  ctx.set_w(kT3, arrays.extra);
}
  if (!g.call(Callee::kChoiceSetUp, C::kSetUpSite)) return 0;
after_set_up:
  if (g.load32(ctx.w(kS0) + M::kAutoAdvanceActive) == 0) goto leave;
  ctx.set_w(kA0, C::kQuery);
  if (!g.call(Callee::kOptionQuery, C::kQuerySite)) return 0;
after_query:
  ctx.set_w(kA0, ctx.w(kS0) + M::kAutoAdvanceInterval);
  if (ctx.r(kV0) == 0) {
    const ChoiceArrays arrays = ChoiceArrays::of(ctx);
    ctx.r(kA1) = ctx.r(kS4);
    ctx.set_w(kA2, arrays.blocks);
    ctx.set_w(kA3, arrays.names);
    if (!g.call(Callee::kStartWalk, C::kWalkSite)) return 0;
  } else {
    if (!g.call(Callee::kStopInterval, C::kStopSite)) return 0;
  }
leave:
  ctx.r(kSp) = ctx.r(kFp);
  ctx.r(kV0) = 0;
  kChoiceFrame.close(g);
  return g.ret();
}

// --- code 22 and its neighbours ------------------------------------------------------------------

namespace {

struct SkipClear {
  static constexpr std::uint32_t kEntry = 0x125F38;
  static constexpr std::uint32_t kManagerSite = 0x125F40;
  static constexpr std::uint32_t kResumeRecordSite = 0x125F4C;
  static constexpr std::uint32_t kClearJumpSite = 0x125F58;
};

struct OptionEnded {
  static constexpr std::uint32_t kEntry = 0x125F90;
  static constexpr std::uint32_t kSkipClearSite = 0x125F98;
  static constexpr std::uint32_t kManagerSite = 0x125FA0;
  static constexpr std::uint32_t kChoiceTaskSite = 0x125FAC;
  static constexpr std::uint32_t kOptionEndSite = 0x125FB8;
};

// The calls of the skip clear's twins that hand their arguments on, as offsets from the entry.
struct SkipClearAndPass {
  static constexpr std::uint32_t kClearSite = 0x10;
  static constexpr std::uint32_t kPassJumpSite = 0x20;
};

constexpr GuestFrame kSkipClearFrame(16, {{kRa, 0}});
constexpr GuestFrame kSkipClearAndPassFrame(48,
                                            {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}});

}  // namespace

// Code 22: the skip word of the script call record cleared; v0 as the clear leaves it.
std::uint64_t guest_125F38(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = SkipClear;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case S::kManagerSite + 8:
      goto after_manager;
    case S::kResumeRecordSite + 8:
      goto after_resume_record;
    default:
      break;
  }
  kSkipClearFrame.open(g);
  if (!g.call(Callee::kManagerGetter, S::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kResumeRecord, S::kResumeRecordSite)) return 0;
after_resume_record:
  ctx.r(kA0) = ctx.r(kV0);
  kSkipClearFrame.close(g);
  return g.tail_jump(Callee::kClearSkip, S::kClearJumpSite);
}

// The skip word cleared, then whether the choice's current option has ended: 1 for any answer of
// 0x118338 but 0.
std::uint64_t guest_125F90(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using O = OptionEnded;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case O::kSkipClearSite + 8:
      goto after_skip_clear;
    case O::kManagerSite + 8:
      goto after_manager;
    case O::kChoiceTaskSite + 8:
      goto after_choice_task;
    case O::kOptionEndSite + 8:
      goto after_option_end;
    default:
      break;
  }
  kSkipClearFrame.open(g);
  if (!g.call(SkipClear::kEntry, O::kSkipClearSite)) return 0;
after_skip_clear:
  if (!g.call(Callee::kManagerGetter, O::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kChoiceTask, O::kChoiceTaskSite)) return 0;
after_choice_task:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kOptionEnd, O::kOptionEndSite)) return 0;
after_option_end:
  ctx.set_w(kV0, ctx.w(kV0) != 0 ? 1 : 0);
  kSkipClearFrame.close(g);
  return g.ret();
}

namespace {

// The skip word cleared, then on with the caller's a0 to a3 to the constant routine 0x125F60.
template <std::uint32_t kEntry>
std::uint64_t skip_clear_and_pass(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = SkipClearAndPass;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry + S::kClearSite + 8:
      goto after_clear;
    default:
      break;
  }
  kSkipClearAndPassFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kS3) = ctx.r(kA3);
  if (!g.call(SkipClear::kEntry, kEntry + S::kClearSite)) return 0;
after_clear:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.r(kA2) = ctx.r(kS2);
  ctx.r(kA3) = ctx.r(kS3);
  kSkipClearAndPassFrame.close(g);
  return g.tail_jump(Callee::kNothing, kEntry + S::kPassJumpSite);
}

}  // namespace

// --- the page end's neighbours -------------------------------------------------------------------

namespace {

struct BreakCommand {
  static constexpr std::uint32_t kBreakSite = 0x8;
};

struct StopOffsetPageEnd {
  static constexpr std::uint32_t kEntry = 0x123358;
  static constexpr std::uint32_t kManagerSite = 0x123370;
  static constexpr std::uint32_t kContextSite = 0x12337C;
  static constexpr std::uint32_t kScriptDataSite = 0x123388;
  static constexpr std::uint32_t kStopOffsetSite = 0x123394;
  static constexpr std::uint32_t kOffsetSite = 0x1233A4;
  static constexpr std::uint32_t kPageEndJumpSite = 0x1233D0;
};

// a0 in s0, the manager and then the script data in s1, the readback context and then the stop
// offset in s2.
constexpr GuestFrame kStopOffsetFrame(32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}});

}  // namespace

namespace {

// The line break before the next item when it does not fit; 0.
template <std::uint32_t kEntry>
std::uint64_t break_command(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry + BreakCommand::kBreakSite + 8:
      goto done;
    default:
      break;
  }
  kLeafCallFrame.open(g);
  if (!g.call(Callee::kBreakBeforeNextItem, kEntry + BreakCommand::kBreakSite)) return 0;
done:
  ctx.r(kV0) = 0;
  kLeafCallFrame.close(g);
  return g.ret();
}

}  // namespace

// The page end once the read offset has reached the readback context's stop offset; 0 before.
std::uint64_t guest_123358(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = StopOffsetPageEnd;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case P::kManagerSite + 8:
      goto after_manager;
    case P::kContextSite + 8:
      goto after_context;
    case P::kScriptDataSite + 8:
      goto after_script_data;
    case P::kStopOffsetSite + 8:
      goto after_stop_offset;
    case P::kOffsetSite + 8:
      goto after_offset;
    default:
      break;
  }
  kStopOffsetFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManagerGetter, P::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kReadbackContext, P::kContextSite)) return 0;
after_context:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kScriptData, P::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kStopOffset, P::kStopOffsetSite)) return 0;
after_stop_offset:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = 0;
  if (!g.call(Callee::kReadOffset, P::kOffsetSite)) return 0;
after_offset:
  if (ctx.w(kV0) < ctx.w(kS2)) {
    ctx.r(kV0) = 0;
    kStopOffsetFrame.close(g);
    return g.ret();
  }
  ctx.r(kA0) = ctx.r(kS0);
  kStopOffsetFrame.close(g);
  return g.tail_jump(Callee::kPageEnd, P::kPageEndJumpSite);
}

// --- the run start's neighbour and the wait value ------------------------------------------------

namespace {

struct RunStartSecond {
  static constexpr std::uint32_t kEntry = 0x122C38;
  static constexpr std::uint32_t kManagerSite = 0x122C44;
  static constexpr std::uint32_t kRunStartJumpSite = 0x122C58;
};

struct WaitValue {
  static constexpr std::uint32_t kEntry = 0x12AD30;
  static constexpr std::uint32_t kManagerSite = 0x12AD48;
  static constexpr std::uint32_t kChoiceTaskSite = 0x12AD54;
  static constexpr std::uint32_t kScriptDataSite = 0x12AD60;
  static constexpr std::uint32_t kReadSite = 0x12AD6C;
  static constexpr std::uint32_t kSavedHandlerSite = 0x12AD78;
  static constexpr std::uint32_t kWaitHandlerSite = 0x12AD84;
  static constexpr std::uint32_t kSetSite = 0x12ADA4;
};

constexpr GuestFrame kRunStartSecondFrame(16, {{kS0, 0}, {kRa, 8}});
// The manager in s0, the choice task in s1, the script data in s2, the value in s3, the handler
// the choice task saved in s4.
constexpr GuestFrame kWaitValueFrame(
    48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}});

}  // namespace

// The second text mode flag set, then the run start; 0.
std::uint64_t guest_122C38(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = RunStartSecond;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kManagerSite + 8:
      goto after_manager;
    default:
      break;
  }
  kRunStartSecondFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManagerGetter, R::kManagerSite)) return 0;
after_manager:
  g.store32(ctx.w(kV0) + M::kTextModeSecondFlag, 1);
  ctx.r(kA0) = ctx.r(kS0);
  kRunStartSecondFrame.close(g);
  return g.tail_jump(Callee::kRunStart, R::kRunStartJumpSite);
}

// The wait value: its 4-byte operand read; unless the choice task's saved handler is the wait
// handler (0 then), the manager's text wait record takes the value with mode 0; 1.
std::uint64_t guest_12AD30(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using W = WaitValue;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case W::kManagerSite + 8:
      goto after_manager;
    case W::kChoiceTaskSite + 8:
      goto after_choice_task;
    case W::kScriptDataSite + 8:
      goto after_script_data;
    case W::kReadSite + 8:
      goto after_read;
    case W::kSavedHandlerSite + 8:
      goto after_saved_handler;
    case W::kWaitHandlerSite + 8:
      goto after_wait_handler;
    case W::kSetSite + 8:
      goto set;
    default:
      break;
  }
  kWaitValueFrame.open(g);
  if (!g.call(Callee::kManagerGetter, W::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kChoiceTask, W::kChoiceTaskSite)) return 0;
after_choice_task:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kScriptData, W::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  ctx.set_w(kA1, 4);
  if (!g.call(Callee::kReadBytes, W::kReadSite)) return 0;
after_read:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kSavedHandler, W::kSavedHandlerSite)) return 0;
after_saved_handler:
  ctx.r(kS4) = ctx.r(kV0);
  if (!g.call(Callee::kWaitHandler, W::kWaitHandlerSite)) return 0;
after_wait_handler:
  if (ctx.w(kS4) == ctx.w(kV0)) {
    ctx.r(kV0) = 0;
    goto leave;
  }
  ctx.set_w(kA0, ctx.w(kS0) + M::kWaitRecord);
  ctx.r(kA1) = ctx.r(kS3);
  if (!g.call(Callee::kSetWaitRecord, W::kSetSite)) return 0;
set:
  ctx.set_w(kV0, 1);
leave:
  kWaitValueFrame.close(g);
  return g.ret();
}

// --- the manager input entries, the menu request record and the new line ------------------------

namespace {

// What the manager input entries and the new line call besides the module's callees.
struct InputEntryCallee {
  static constexpr std::uint32_t kManagerWord = 0x115BD8;
  static constexpr std::uint32_t kEntryRecord = 0x1133C0;
  static constexpr std::uint32_t kPageWaitHandler = 0x11FE00;
  static constexpr std::uint32_t kLineWaitHandler = 0x11FFB0;
  static constexpr std::uint32_t kChoiceHandler = 0x11E6C8;
  static constexpr std::uint32_t kPadEdges = 0x15FE30;
  static constexpr std::uint32_t kPadHeld = 0x15FDE0;
  static constexpr std::uint32_t kScriptVariable = 0x100EC8;
  static constexpr std::uint32_t kStartEffectSlot = 0x116180;
  static constexpr std::uint32_t kStoryProgram = 0x100410;
  // The second story program's own reaction to the system-menu key; nothing serves it, and the
  // option query in front of it never lets it run.
  static constexpr std::uint32_t kStoryReaction = 0x1AD358;
  static constexpr std::uint32_t kStepMenuRequest = 0x121878;
  static constexpr std::uint32_t kCloseMenuRequest = 0x121900;
  static constexpr std::uint32_t kStartNewLine = 0x16A998;
  static constexpr std::uint32_t kLineCounter = 0x16BAB0;
};

// The pad bits of the three entries.
constexpr std::uint16_t kWaitKey = 0x1000;
constexpr std::uint16_t kMenuKey = 0x1000;
constexpr std::uint16_t kIntervalKey = 0x0008;
// The system-menu entry record the input handler is asked about: the manager's entry word 1.
constexpr std::uint32_t kAskedEntry = 1;
// Word 3 of an input handler's table: its verdict on an entry record.
constexpr std::uint32_t kHandlerEntryMethod = 12;
// The script variable whose value 7 makes the wait key start the effect slot instead.
constexpr std::uint32_t kWaitKeyVariable = 185;
constexpr std::uint32_t kWaitKeyEffectValue = 7;
// The option query's question of the menu key.
constexpr std::uint32_t kMenuKeyQuery = 14;
// The story program that reacts to the menu key itself.
constexpr std::uint32_t kReactingStory = 1;

// The manager in s0, the handler (or the entry record) in s1; the pad word at sp + 0.
constexpr GuestFrame kInputEntryFrame(48, {{kS0, 16}, {kS1, 24}, {kRa, 32}});

struct WaitKey {
  static constexpr std::uint32_t kEntry = 0x121AA8;
  static constexpr std::uint32_t kManagerSite = 0x121AC4;
  static constexpr std::uint32_t kManagerWordSite = 0x121AD4;
  static constexpr std::uint32_t kHandlerSite = 0x121AF4;
  static constexpr std::uint32_t kPageWaitSite = 0x121B04;
  static constexpr std::uint32_t kLineWaitSite = 0x121B1C;
  static constexpr std::uint32_t kChoiceSite = 0x121B34;
  static constexpr std::uint32_t kPadSite = 0x121B4C;
  static constexpr std::uint32_t kVariableSite = 0x121B64;
  static constexpr std::uint32_t kEffectSlotSite = 0x121B84;
};

struct MenuKey {
  static constexpr std::uint32_t kEntry = 0x121E50;
  static constexpr std::uint32_t kManagerSite = 0x121E6C;
  static constexpr std::uint32_t kPadSite = 0x121E78;
  static constexpr std::uint32_t kStopSite = 0x121E9C;
  static constexpr std::uint32_t kEffectSlotSite = 0x121EAC;
  static constexpr std::uint32_t kEntryRecordSite = 0x121EC8;
  static constexpr std::uint32_t kHandlerSite = 0x121ED4;
  static constexpr std::uint32_t kMethodSite = 0x121EE8;
  static constexpr std::uint32_t kQuerySite = 0x121F04;
  static constexpr std::uint32_t kAgainEntryRecordSite = 0x121F10;
  static constexpr std::uint32_t kAgainHandlerSite = 0x121F1C;
  static constexpr std::uint32_t kAgainMethodSite = 0x121F2C;
  static constexpr std::uint32_t kStorySite = 0x121F38;
  static constexpr std::uint32_t kReactionSite = 0x121F48;
};

struct IntervalKey {
  static constexpr std::uint32_t kEntry = 0x122220;
  static constexpr std::uint32_t kManagerSite = 0x122234;
  static constexpr std::uint32_t kPadSite = 0x122248;
  static constexpr std::uint32_t kEntryRecordSite = 0x12225C;
  static constexpr std::uint32_t kHandlerSite = 0x122268;
  static constexpr std::uint32_t kMethodSite = 0x12227C;
};

struct MenuRequest {
  static constexpr std::uint32_t kSet = 0x1225B0;
  static constexpr std::uint32_t kPendingTest = 0x1225D8;
  static constexpr std::uint32_t kStep = 0x1225E0;
  static constexpr std::uint32_t kStepTestSite = 0x1225F0;
  static constexpr std::uint32_t kStepJumpSite = 0x122608;
  static constexpr std::uint32_t kClose = 0x122620;
  static constexpr std::uint32_t kCloseTestSite = 0x122630;
  static constexpr std::uint32_t kCloseJumpSite = 0x122648;
};

// The request record in s0.
constexpr GuestFrame kMenuRequestFrame(16, {{kS0, 0}, {kRa, 8}});

struct NewLine {
  static constexpr std::uint32_t kEntry = 0x122900;
  static constexpr std::uint32_t kManagerSite = 0x122914;
  static constexpr std::uint32_t kFontSite = 0x122920;
  static constexpr std::uint32_t kLineLimitSite = 0x12292C;
  static constexpr std::uint32_t kStartSite = 0x122938;
  static constexpr std::uint32_t kArmedSite = 0x122944;
  static constexpr std::uint32_t kCounterSite = 0x122954;
  static constexpr std::uint32_t kJumpSite = 0x122964;
};

// The manager (then the line-limit record) in s0, the font object in s1.
constexpr GuestFrame kNewLineFrame(32, {{kS0, 0}, {kS1, 8}, {kRa, 16}});

// The input handler's entry method in t9 with a0 = the handler in v0 and a1 = the entry record
// in s1.
void aim_at_handler_method(GuestCode& g) {
  GuestContext& ctx = g.context();
  ctx.r(kA0) = ctx.r(kV0);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.set_w(kT9, g.load32(g.load32(ctx.w(kA0)) + kHandlerEntryMethod));
}

}  // namespace

// The wait key: 1 when the wait or choice handler is current, the manager's gate word is set,
// auto-advance is off and 0x1000 was just pressed; while script variable 185 is 7 such a press
// starts the manager's effect slot instead and answers 0.
std::uint64_t guest_121AA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using W = WaitKey;
  using C = InputEntryCallee;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case W::kManagerSite + 8:
      goto after_manager;
    case W::kManagerWordSite + 8:
      goto after_manager_word;
    case W::kHandlerSite + 8:
      goto after_handler;
    case W::kPageWaitSite + 8:
      goto after_page_wait;
    case W::kLineWaitSite + 8:
      goto after_line_wait;
    case W::kChoiceSite + 8:
      goto after_choice;
    case W::kPadSite + 8:
      goto after_pad;
    case W::kVariableSite + 8:
      goto after_variable;
    case W::kEffectSlotSite + 8:
      goto refuse;
    default:
      break;
  }
  kInputEntryFrame.open(g);
  if (!g.call(Callee::kManagerGetter, W::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.set_w(kA0, ctx.w(kV0) + M::kGateWord);
  if (!g.call(C::kManagerWord, W::kManagerWordSite)) return 0;
after_manager_word:
  if (ctx.w(kV0) == 0) goto refuse;
  if (g.load32(ctx.w(kS0) + M::kAutoAdvanceActive) != 0) goto refuse;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kModeObject, W::kHandlerSite)) return 0;
after_handler:
  ctx.r(kS1) = ctx.r(kV0);
  if (!g.call(C::kPageWaitHandler, W::kPageWaitSite)) return 0;
after_page_wait:
  if (ctx.w(kS1) == ctx.w(kV0)) goto read_pad;
  if (!g.call(C::kLineWaitHandler, W::kLineWaitSite)) return 0;
after_line_wait:
  if (ctx.w(kS1) == ctx.w(kV0)) goto read_pad;
  if (!g.call(C::kChoiceHandler, W::kChoiceSite)) return 0;
after_choice:
  if (ctx.w(kS1) != ctx.w(kV0)) goto refuse;
read_pad:
  ctx.r(kA0) = ctx.r(kSp);
  if (!g.call(C::kPadEdges, W::kPadSite)) return 0;
after_pad:
  if ((g.load16(g.sp()) & kWaitKey) == 0) goto refuse;
  ctx.set_w(kA0, kWaitKeyVariable);
  if (!g.call(C::kScriptVariable, W::kVariableSite)) return 0;
after_variable:
  if (ctx.w(kV0) != kWaitKeyEffectValue) {
    ctx.set_w(kV0, 1);
    goto leave;
  }
  ctx.set_w(kA0, ctx.w(kS0) + M::kAutoStopNotice);
  ctx.set_w(kA1, 1);
  if (!g.call(C::kStartEffectSlot, W::kEffectSlotSite)) return 0;
refuse:
  ctx.r(kV0) = 0;
leave:
  kInputEntryFrame.close(g);
  return g.ret();
}

// The menu key: on a fresh 0x1000 auto-advance is disarmed (and the effect slot started; when it
// starts the answer is 0), then the input handler's verdict on the manager's entry record 1 is
// the answer when it is not 0. Otherwise the option query decides, which answers 0 here.
std::uint64_t guest_121E50(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using K = MenuKey;
  using C = InputEntryCallee;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case K::kManagerSite + 8:
      goto after_manager;
    case K::kPadSite + 8:
      goto after_pad;
    case K::kStopSite + 8:
      goto after_stop;
    case K::kEffectSlotSite + 8:
      goto after_effect_slot;
    case K::kEntryRecordSite + 8:
      goto after_entry_record;
    case K::kHandlerSite + 8:
      goto after_handler;
    case K::kMethodSite + 8:
      goto after_method;
    case K::kQuerySite + 8:
      goto after_query;
    case K::kAgainEntryRecordSite + 8:
      goto after_again_entry_record;
    case K::kAgainHandlerSite + 8:
      goto after_again_handler;
    case K::kAgainMethodSite + 8:
      goto after_again_method;
    case K::kStorySite + 8:
      goto after_story;
    case K::kReactionSite + 8:
      goto refuse;
    default:
      break;
  }
  kInputEntryFrame.open(g);
  if (!g.call(Callee::kManagerGetter, K::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kSp);
  if (!g.call(C::kPadEdges, K::kPadSite)) return 0;
after_pad:
  if ((g.load16(g.sp()) & kMenuKey) == 0) goto query;
  if (g.load32(ctx.w(kS0) + M::kAutoAdvanceActive) != 0) {
    ctx.set_w(kA0, ctx.w(kS0) + M::kAutoAdvanceInterval);
    ctx.set_w(kA1, 1);
    if (!g.call(Callee::kStopInterval, K::kStopSite)) return 0;
  after_stop:
    ctx.set_w(kA0, ctx.w(kS0) + M::kAutoStopNotice);
    ctx.r(kA1) = 0;
    if (!g.call(C::kStartEffectSlot, K::kEffectSlotSite)) return 0;
  after_effect_slot:
    if (ctx.r(kV0) != 0) goto refuse;
  }
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, kAskedEntry);
  if (!g.call(C::kEntryRecord, K::kEntryRecordSite)) return 0;
after_entry_record:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kModeObject, K::kHandlerSite)) return 0;
after_handler:
  aim_at_handler_method(g);
  if (!g.call_indirect(ctx.w(kT9), K::kMethodSite)) return 0;
after_method:
  if (ctx.r(kV0) != 0) {
    ctx.set_w(kV0, 1);
    goto leave;
  }
query:
  ctx.set_w(kA0, kMenuKeyQuery);
  if (!g.call(Callee::kOptionQuery, K::kQuerySite)) return 0;
after_query:
  if (ctx.r(kV0) == 0) goto refuse;
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, kAskedEntry);
  if (!g.call(C::kEntryRecord, K::kAgainEntryRecordSite)) return 0;
after_again_entry_record:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kModeObject, K::kAgainHandlerSite)) return 0;
after_again_handler:
  aim_at_handler_method(g);
  if (!g.call_indirect(ctx.w(kT9), K::kAgainMethodSite)) return 0;
after_again_method:
  if (ctx.r(kV0) == 0) goto refuse;
  if (!g.call(C::kStoryProgram, K::kStorySite)) return 0;
after_story:
  if (ctx.w(kV0) != kReactingStory) goto refuse;
  if (!g.call(C::kStoryReaction, K::kReactionSite)) return 0;
refuse:
  ctx.r(kV0) = 0;
leave:
  kInputEntryFrame.close(g);
  return g.ret();
}

// The interval key: with auto-advance off and 0x8 held, the input handler's verdict on the
// manager's entry record 1 (1 or 0).
std::uint64_t guest_122220(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using K = IntervalKey;
  using C = InputEntryCallee;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case K::kManagerSite + 8:
      goto after_manager;
    case K::kPadSite + 8:
      goto after_pad;
    case K::kEntryRecordSite + 8:
      goto after_entry_record;
    case K::kHandlerSite + 8:
      goto after_handler;
    case K::kMethodSite + 8:
      goto after_method;
    default:
      break;
  }
  kInputEntryFrame.open(g);
  if (!g.call(Callee::kManagerGetter, K::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  if (g.load32(ctx.w(kS0) + M::kAutoAdvanceActive) != 0) goto refuse;
  ctx.r(kA0) = ctx.r(kSp);
  if (!g.call(C::kPadHeld, K::kPadSite)) return 0;
after_pad:
  if ((g.load16(g.sp()) & kIntervalKey) == 0) goto refuse;
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, kAskedEntry);
  if (!g.call(C::kEntryRecord, K::kEntryRecordSite)) return 0;
after_entry_record:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kModeObject, K::kHandlerSite)) return 0;
after_handler:
  aim_at_handler_method(g);
  if (!g.call_indirect(ctx.w(kT9), K::kMethodSite)) return 0;
after_method:
  ctx.set_w(kV0, ctx.r(kV0) != 0 ? 1 : 0);
  goto leave;
refuse:
  ctx.r(kV0) = 0;
leave:
  kInputEntryFrame.close(g);
  return g.ret();
}

// a0 the request record, a1 the object: the request made pending with the object; 1.
std::uint64_t guest_1225B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + MenuRequestRecord::kValue, ctx.w(kA1));
  ctx.set_w(kV0, 1);
  g.store32(ctx.w(kA0) + MenuRequestRecord::kPending, ctx.w(kV0));
  return g.ret();
}

// a0 the request record: its pending word.
std::uint64_t guest_1225D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + MenuRequestRecord::kPending));
  return g.ret();
}

namespace {

// a0 the request record: 0 while nothing is pending; else a tail jump to `kTarget` with the
// request's object, which answers.
template <std::uint32_t kTestSite, std::uint32_t kJumpSite, std::uint32_t kTarget>
std::uint64_t carry_out_menu_request(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kTestSite + 8:
      goto after_test;
    default:
      break;
  }
  kMenuRequestFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(MenuRequest::kPendingTest, kTestSite)) return 0;
after_test:
  if (ctx.r(kV0) == 0) {
    kMenuRequestFrame.close(g);
    return g.ret();
  }
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + MenuRequestRecord::kValue));
  kMenuRequestFrame.close(g);
  return g.tail_jump(kTarget, kJumpSite);
}

}  // namespace

// The new line: the font object's pen starts a new line, and an armed line-limit record sees the
// new line count; 0.
std::uint64_t guest_122900(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using N = NewLine;
  using C = InputEntryCallee;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case N::kManagerSite + 8:
      goto after_manager;
    case N::kFontSite + 8:
      goto after_font;
    case N::kLineLimitSite + 8:
      goto after_line_limit;
    case N::kStartSite + 8:
      goto after_start;
    case N::kArmedSite + 8:
      goto after_armed;
    case N::kCounterSite + 8:
      goto after_counter;
    case N::kJumpSite + 8:
      goto leave;
    default:
      break;
  }
  kNewLineFrame.open(g);
  if (!g.call(Callee::kManagerGetter, N::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFontObject, N::kFontSite)) return 0;
after_font:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kPageRecord, N::kLineLimitSite)) return 0;
after_line_limit:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(C::kStartNewLine, N::kStartSite)) return 0;
after_start:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kRecordActive, N::kArmedSite)) return 0;
after_armed:
  if (ctx.w(kV0) != 1) goto leave;
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(C::kLineCounter, N::kCounterSite)) return 0;
after_counter:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSelectionHandOver, N::kJumpSite)) return 0;
leave:
  ctx.r(kV0) = 0;
  kNewLineFrame.close(g);
  return g.ret();
}

void register_text_commands(TranslatedFunctionTable& table) {
  table.add(JumpReader::kEntry, guest_124D48);
  table.add(JumpMover::kEntry, guest_124E38);
  table.add(0x124F00, jump_command<0x124F00>);
  table.add(0x124FB0, jump_command<0x124FB0>);
  table.add(0x1253E8, jump_command<0x1253E8>);
  table.add(0x125440, jump_command<0x125440>);
  table.add(0x125168, jump_command<0x125168, true>);
  table.add(0x1251D8, jump_command<0x1251D8>);
  table.add(0x125230, jump_command<0x125230>);
  table.add(0x123928, block_end<0x123928>);
  table.add(0x124500, block_end<0x124500>);
  table.add(0x123F60, block_end<0x123F60>);
  table.add(0x123DB0, block_end<0x123DB0, true>);
  table.add(0x123E88, block_end<0x123E88, true>);
  table.add(0x125FF0, resume_clear<0x125FF0>);
  table.add(0x126208, resume_clear<0x126208>);
  table.add(RecordIdle::kEntry, guest_122070);
  table.add(0x122090, interval_stop<0x122090>);
  table.add(0x121F58, interval_stop<0x121F58>);
  table.add(MenuStateEntry::kEntry, guest_1220D0);
  table.add(CloseAndJump::kEntry, guest_122118);
  table.add(SelectorOpen::kEntry, guest_1222B0);
  table.add(SelectorMenuWords::kStartEntry, guest_1222F8);
  table.add(SelectorMenuWords::kResetEntry, guest_122310);
  table.add(SelectorFrame::kEntry, guest_122328);
  table.add(SelectorRelease::kEntry, guest_1224E8);
  table.add(SelectorSetValue::kEntry, guest_122530);
  table.add(SelectorSetValue::kAdjustingEntry, guest_204A88);
  table.add(ArgumentText::kEntry, guest_125C40);
  table.add(Choice::kEntry, guest_125778);
  table.add(SkipClear::kEntry, guest_125F38);
  table.add(OptionEnded::kEntry, guest_125F90);
  table.add(0x1260C8, skip_clear_and_pass<0x1260C8>);
  table.add(0x1260F0, skip_clear_and_pass<0x1260F0>);
  table.add(0x1261E0, skip_clear_and_pass<0x1261E0>);
  table.add(0x123318, break_command<0x123318>);
  table.add(0x123338, break_command<0x123338>);
  table.add(StopOffsetPageEnd::kEntry, guest_123358);
  table.add(RunStartSecond::kEntry, guest_122C38);
  table.add(WaitValue::kEntry, guest_12AD30);
  table.add(WaitKey::kEntry, guest_121AA8);
  table.add(MenuKey::kEntry, guest_121E50);
  table.add(IntervalKey::kEntry, guest_122220);
  table.add(MenuRequest::kSet, guest_1225B0);
  table.add(MenuRequest::kPendingTest, guest_1225D8);
  table.add(MenuRequest::kStep,
            carry_out_menu_request<MenuRequest::kStepTestSite, MenuRequest::kStepJumpSite,
                                   InputEntryCallee::kStepMenuRequest>);
  table.add(MenuRequest::kClose,
            carry_out_menu_request<MenuRequest::kCloseTestSite, MenuRequest::kCloseJumpSite,
                                   InputEntryCallee::kCloseMenuRequest>);
  table.add(NewLine::kEntry, guest_122900);
  register_text_code_handlers(table);
}

}  // namespace hq7
