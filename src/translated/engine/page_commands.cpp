// The page module's command routines (0x12B000 to 0x134FFF): the variable and conditional-jump
// commands with their adapter stubs, the page start routines, the choice commands, the page,
// wait and watch commands, the name input routine and the chapter hook command. A command routine
// is reached through a handler object's adapter stub, called by the current mode object's command
// method: a1 = the control code (or the mode object for classes whose stubs leave a1 alone), a3 =
// the control code; v0 goes back to the method.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "guest/choice_pick_list.h"
#include "guest/translation_kit.h"
#include "guest/translation_words.h"
#include "script/script_data_record.h"
#include "translated/engine/engine_module.h"
#include "translated/engine/manager_module.h"

namespace hq7 {

namespace {

// Routines of other modules that these call.
struct Callee {
  // The values are guest addresses handed to g.call and g.tail_jump as targets, not C++ functions.
  // The manager getter is called first by the routines here, and the record getters that follow
  // take its result in a0 and give back a record's address in v0, which the caller keeps in a
  // saved register.
  static constexpr std::uint32_t kManagerGetter = 0x10FB38;
  static constexpr std::uint32_t kScriptData = 0x1133A8;
  static constexpr std::uint32_t kFontObject = 0x113460;
  static constexpr std::uint32_t kReadbackContext = 0x113468;
  static constexpr std::uint32_t kChoiceEntries = 0x113470;
  static constexpr std::uint32_t kSeveralChoiceObject = 0x113480;
  static constexpr std::uint32_t kCompleteChoiceObject = 0x113490;
  static constexpr std::uint32_t kTimerRecord = 0x1134A0;
  static constexpr std::uint32_t kResumeRecord = 0x1134A8;
  static constexpr std::uint32_t kLabelRecord = 0x1134B8;
  static constexpr std::uint32_t kPageRecord = 0x1134C0;
  static constexpr std::uint32_t kReturnRecord = 0x1134C8;
  // Both operate entries take the variable in a0 and the operator in a1. They differ in a2: this
  // one gets the sign-extended value itself, the next one the number of a second variable,
  // unextended.
  static constexpr std::uint32_t kOperateImmediate = 0x100D78;
  static constexpr std::uint32_t kOperateVariable = 0x100DD0;
  // Both compare entries answer in v0, and 0 means that the comparison failed. guest_12C428 joins
  // the two answers in one test, so the two must keep the same meaning.
  static constexpr std::uint32_t kCompareImmediate = 0x100E38;
  static constexpr std::uint32_t kCompareVariable = 0x100E78;
  // Moves the script to a label. The routines here pass the script data in a0, the block in a1,
  // the address of the label's name in a2 and 0 in a3.
  static constexpr std::uint32_t kTransfer = 0x10D868;
  static constexpr std::uint32_t kStoryStart = 0x10D260;
  static constexpr std::uint32_t kCheckpointRequest = 0x1050B8;
  // This entry and the next take the address of the manager's scene effect slots, which is the
  // manager plus a field offset, and not the manager itself.
  static constexpr std::uint32_t kArmEffectBlock = 0x114A50;
  static constexpr std::uint32_t kMarkEffectSlots = 0x114470;
  static constexpr std::uint32_t kRecordScopeWord = 0x114B28;
  // This entry and the next are tests on a record given in a0. The page start routines take a
  // nonzero answer as a hold that stops the step they were about to do.
  static constexpr std::uint32_t kWordZero = 0x11A650;
  static constexpr std::uint32_t kWordSixteenSet = 0x11A210;
  static constexpr std::uint32_t kPageActive = 0x119DE8;
  static constexpr std::uint32_t kPageWordTwelveSet = 0x119E08;
  static constexpr std::uint32_t kClearPageWordTwelve = 0x119E18;
  static constexpr std::uint32_t kClearPageWordFortyEight = 0x11A090;
  static constexpr std::uint32_t kChoiceEntryWord = 0x117D58;
  static constexpr std::uint32_t kSetChoiceEntryWord = 0x117D00;
  static constexpr std::uint32_t kClearTextPage = 0x1114F8;
  static constexpr std::uint32_t kFontObjectReset = 0x12F1D0;
  static constexpr std::uint32_t kSetTextSpeed = 0x111550;
  // Takes a claimant number in a0. Where the answer is used here, a nonzero v0 makes the caller
  // leave out the work that needed the pad; the text speed step ignores the answer.
  static constexpr std::uint32_t kPadClaim = 0x175F78;
  static constexpr std::uint32_t kNeutralFontColour = 0x16AA98;
  static constexpr std::uint32_t kRegisterPage = 0x19C868;
  static constexpr std::uint32_t kShowCompleteChoice = 0x1196B8;
  static constexpr std::uint32_t kBeginShownList = 0x119270;
  static constexpr std::uint32_t kAddShownOption = 0x119398;
  static constexpr std::uint32_t kShowList = 0x1192C8;
  // Picks one target during automatic advance: a0 is the address of the manager's interval field,
  // a1 the number of targets, a2 and a3 the block and name arrays. The callers use v0 directly as
  // the index into both arrays, so these must run in step.
  static constexpr std::uint32_t kPickOption = 0x115E58;
  static constexpr std::uint32_t kStopAutoAdvance = 0x115C50;
  static constexpr std::uint32_t kRecordReached = 0x19C9E8;
  static constexpr std::uint32_t kRecordReachedCopy = 0x19CA48;
  // Takes the manager, a block and a name address, and gives the label's value in v0. The watch
  // command calls it twice for each label, once on each side of the watched command.
  static constexpr std::uint32_t kEvaluateLabel = 0x112068;
  static constexpr std::uint32_t kReportWatch = 0x19CB08;
  static constexpr std::uint32_t kStopTimer = 0x11A148;
  static constexpr std::uint32_t kStartTimer = 0x11A0E8;
  static constexpr std::uint32_t kArmLabelRecord = 0x11A3D0;
  static constexpr std::uint32_t kNothing = 0x135C90;
  static constexpr std::uint32_t kSceneValue = 0x135C78;
  static constexpr std::uint32_t kInputObjectStep = 0x121760;
  static constexpr std::uint32_t kScriptCall = 0x11A2A0;
  static constexpr std::uint32_t kFontColours = 0x16A9F0;
  static constexpr std::uint32_t kNameInputHandler = 0x120D78;
  static constexpr std::uint32_t kPenX = 0x16AB38;
  static constexpr std::uint32_t kRightEdge = 0x16A428;
  static constexpr std::uint32_t kLeftEdge = 0x16A420;
  static constexpr std::uint32_t kStartNewLine = 0x16A998;
  static constexpr std::uint32_t kMovePenBy = 0x16B670;
  static constexpr std::uint32_t kSpacing = 0x16A668;
  static constexpr std::uint32_t kArgumentSlot = 0x10D3D0;
  static constexpr std::uint32_t kStrlen = 0x1FDC64;
  static constexpr std::uint32_t kUnitWidth = 0x16B910;
  static constexpr std::uint32_t kMovePen = 0x16A8C8;
  static constexpr std::uint32_t kPlaceSymbol = 0x16B6E8;
  static constexpr std::uint32_t kButtonSequenceRecord = 0x113488;
  static constexpr std::uint32_t kFirstWord = 0x1195A8;
  static constexpr std::uint32_t kReadbackWord = 0x1165B0;
  static constexpr std::uint32_t kGateWord = 0x115BD8;
  static constexpr std::uint32_t kSystemMenuFlag = 0x19D7F0;
  static constexpr std::uint32_t kLabelMarked = 0x10EF90;
  static constexpr std::uint32_t kOptionTarget = 0x118628;
  static constexpr std::uint32_t kOptionStart = 0x1189F8;
  // The page start entries the page-start sequences run.
  static constexpr std::uint32_t kReadbackMarkEntry = 0x12F1A8;
  // These entries are routines translated further down. The sequences still call them by guest
  // address through g.call, so their table entries in register_page_commands must use the same
  // addresses.
  static constexpr std::uint32_t kPageRegistrationEntry = 0x12F2C8;
  static constexpr std::uint32_t kHoldCheckEntry = 0x12F308;
  static constexpr std::uint32_t kFontColourResetEntry = 0x12F6C0;
};

// The control codes these routines tell apart.
struct Code {
  // Codes that share a routine are told apart inside it by comparing the code saved in s0. The
  // same number is also used as a key: the watch command looks up its handler with
  // kOperateImmediate.
  static constexpr std::uint32_t kOperateImmediate = 0x68;
  static constexpr std::uint32_t kOperateVariable = 0x69;
  static constexpr std::uint32_t kCompareImmediate = 0x70;
  static constexpr std::uint32_t kCompareVariable = 0x71;
  static constexpr std::uint32_t kRecordReached = 0x27;
  static constexpr std::uint32_t kRecordReachedCopy = 0x28;
  static constexpr std::uint32_t kStopTimer = 0x29;
  static constexpr std::uint32_t kStartTimer = 0x79;
  static constexpr std::uint32_t kNothing = 0x23;
  static constexpr std::uint32_t kSceneValue = 0x47;
  static constexpr std::uint32_t kBeginList = 0x83;
  static constexpr std::uint32_t kAddOption = 0x84;
  static constexpr std::uint32_t kEndList = 0x2E;
};

// The pad claimant of the commands that take the pad for a moment.
constexpr std::uint32_t kCommandClaimant = 2;

// Only the low 16 bits count and bit 15 becomes the sign: 0x7FFF stays 0x00007FFF, while 0xFFFF
// becomes 0xFFFFFFFF, which is -1. The script's 2-byte immediates pass through here so that
// negative values reach the operate and compare routines as such.
std::uint32_t sign_extend16(std::uint64_t value) {
  return static_cast<std::uint32_t>(
      static_cast<std::int32_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(value))));
}

// a0 = the script data (kept in s1 here), a1 = value.
void script_data_arguments(GuestContext& ctx, std::uint32_t value) {
  // a0 is loaded afresh for each read because a called routine may change the argument registers;
  // s1 is a saved register and keeps the script data across calls. A routine that holds the script
  // data elsewhere cannot use this helper.
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, value);
}

}  // namespace

// --- variables and conditional jumps -------------------------------------------------------------

namespace {

// Each constant ending in Site is the address of a guest call instruction. The call returns to the
// site plus 8, past the call and its delay slot, so these addresses serve both to make the call
// and to recognise the return from it.
struct Operate {
  static constexpr std::uint32_t kEntry = 0x12C0C0;
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kManagerSite = 0x12C0D8;
  static constexpr std::uint32_t kScriptDataSite = 0x12C0E4;
  static constexpr std::uint32_t kLeadInSite = 0x12C0F0;
  // The epilogue lies before the two operand branches in guest memory, which is why both reach it
  // by a backward jump.
  static constexpr std::uint32_t kEpilogue = 0x12C110;
  static constexpr std::uint32_t kImmediateVariableSite = 0x12C134;
  static constexpr std::uint32_t kImmediateOperatorSite = 0x12C144;
  static constexpr std::uint32_t kImmediateValueSite = 0x12C150;
  static constexpr std::uint32_t kImmediateOperateSite = 0x12C164;
  static constexpr std::uint32_t kVariableVariableSite = 0x12C178;
  static constexpr std::uint32_t kVariableOperatorSite = 0x12C184;
  static constexpr std::uint32_t kVariableValueSite = 0x12C190;
  static constexpr std::uint32_t kVariableOperateSite = 0x12C1A0;
};

// The frame saves s0 to s6 because five operands must outlive the reads that follow them: the
// variable, the operator, the value, the block and the name address, in s2 to s6.
struct Compare {
  static constexpr std::uint32_t kEntry = 0x12C428;
  static constexpr GuestFrame kFrame{
      80, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kS6, 48}, {kRa, 56}}};
  static constexpr std::uint32_t kManagerSite = 0x12C448;
  static constexpr std::uint32_t kScriptDataSite = 0x12C454;
  static constexpr std::uint32_t kLeadInSite = 0x12C460;
  static constexpr std::uint32_t kTransferSite = 0x12C47C;
  static constexpr std::uint32_t kEpilogue = 0x12C484;
  static constexpr std::uint32_t kImmediateVariableSite = 0x12C4B0;
  static constexpr std::uint32_t kImmediateOperatorSite = 0x12C4BC;
  static constexpr std::uint32_t kImmediateValueSite = 0x12C4C8;
  static constexpr std::uint32_t kImmediateBlockSite = 0x12C4D8;
  static constexpr std::uint32_t kImmediateNameSite = 0x12C4E4;
  static constexpr std::uint32_t kImmediateCompareSite = 0x12C4F8;
  static constexpr std::uint32_t kVariableVariableSite = 0x12C510;
  static constexpr std::uint32_t kVariableOperatorSite = 0x12C51C;
  static constexpr std::uint32_t kVariableValueSite = 0x12C528;
  static constexpr std::uint32_t kVariableBlockSite = 0x12C538;
  static constexpr std::uint32_t kVariableNameSite = 0x12C544;
  static constexpr std::uint32_t kVariableCompareSite = 0x12C558;
};

}  // namespace

// a1 = control code: one script variable changed by an operator with an immediate (0x68) or a
// second variable (0x69).
std::uint64_t guest_12C0C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using O = Operate;
  // A g.call that gives false makes the routine return 0 at once, and the switch below takes it up
  // later at the point after that call. For this reason everything needed after a call lives in
  // guest registers or guest memory; a C++ local would lose its value between the two entries.
  GuestCode g(token, ctx, memory);
  // One case for each call made below, keyed by its return address. A call added without a case
  // here would, on its return, run the routine again from the top.
  switch (ctx.pc) {
    case O::kManagerSite + 8:
      goto after_manager;
    case O::kScriptDataSite + 8:
      goto after_script_data;
    case O::kLeadInSite + 8:
      goto after_lead_in;
    case O::kImmediateVariableSite + 8:
      goto after_immediate_variable;
    case O::kImmediateOperatorSite + 8:
      goto after_immediate_operator;
    case O::kImmediateValueSite + 8:
      goto after_immediate_value;
    case O::kImmediateOperateSite + 8:
      goto after_immediate_operate;
    case O::kVariableVariableSite + 8:
      goto after_variable_variable;
    case O::kVariableOperatorSite + 8:
      goto after_variable_operator;
    case O::kVariableValueSite + 8:
      goto after_variable_value;
    case O::kVariableOperateSite + 8:
      goto after_variable_operate;
    // A pc that is none of the return addresses means a fresh call, and the routine starts at its
    // first step.
    default:
      break;
  }
  // Only the fresh path opens the frame. The resumed paths jump past this line, because the frame
  // of the first entry is still on the guest stack and a second one would unbalance it.
  O::kFrame.open(g);
  // The code is moved to s0 at once, since a1 is needed for the arguments of the reads.
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(Callee::kManagerGetter, O::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, O::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  // Steps over the length lead-in before the operands; the reads below count on the read position
  // standing at the first operand. It runs before the code is tested, so even a code other than
  // 0x68 and 0x69 has its lead-in passed.
  if (!g.call(ScriptMethod::kPassLength, O::kLeadInSite)) return 0;
after_lead_in:
  if (ctx.w(kS0) == Code::kOperateImmediate) goto immediate;
  if (ctx.w(kS0) == Code::kOperateVariable) goto variable;
epilogue:
  // The shared way out for both codes and for unknown ones. It clears v0, so what the operate
  // routine returns does not reach the caller.
  ctx.r(kV0) = 0;
  O::kFrame.close(g);
  return g.ret();

immediate:
  // The operands are read in the order they stand in the script: 2 bytes of variable, 1 byte of
  // operator, 2 bytes of value. Each read moves the position, so the three cannot be swapped.
  script_data_arguments(ctx, 2);
  if (!g.call(ScriptMethod::kRead, O::kImmediateVariableSite)) return 0;
after_immediate_variable:
  ctx.r(kS2) = ctx.r(kV0);
  script_data_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, O::kImmediateOperatorSite)) return 0;
after_immediate_operator:
  ctx.r(kS3) = ctx.r(kV0);
  script_data_arguments(ctx, 2);
  if (!g.call(ScriptMethod::kRead, O::kImmediateValueSite)) return 0;
after_immediate_value:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kS3);
  // Without the extension a stored -1, read as 0xFFFF, would be applied as 65535.
  ctx.set_w(kA2, sign_extend16(ctx.r(kV0)));
  if (!g.call(Callee::kOperateImmediate, O::kImmediateOperateSite)) return 0;
after_immediate_operate:
  // The guest's branch back to the epilogue is a backward jump and is reported as one, with the
  // address it goes to; the goto then does the jump itself.
  g.loop(O::kEpilogue);
  goto epilogue;

variable:
  script_data_arguments(ctx, 2);
  if (!g.call(ScriptMethod::kRead, O::kVariableVariableSite)) return 0;
after_variable_variable:
  ctx.r(kS2) = ctx.r(kV0);
  script_data_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, O::kVariableOperatorSite)) return 0;
after_variable_operator:
  ctx.r(kS3) = ctx.r(kV0);
  script_data_arguments(ctx, 2);
  if (!g.call(ScriptMethod::kRead, O::kVariableValueSite)) return 0;
after_variable_value:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kS3);
  // The third operand names a variable here, so it is passed on as read, without the sign
  // extension of the immediate form.
  ctx.r(kA2) = ctx.r(kV0);
  if (!g.call(Callee::kOperateVariable, O::kVariableOperateSite)) return 0;
after_variable_operate:
  g.loop(O::kEpilogue);
  goto epilogue;
}

// a1 = control code: a script variable compared with an immediate (0x70) or a second variable
// (0x71); when the comparison fails, the script goes to the label the operands name.
std::uint64_t guest_12C428(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using C = Compare;
  // Works like guest_12C0C0 up to the operands, then reads two more, a block and a label name, and
  // uses them only if the comparison fails.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case C::kManagerSite + 8:
      goto after_manager;
    case C::kScriptDataSite + 8:
      goto after_script_data;
    case C::kLeadInSite + 8:
      goto after_lead_in;
    case C::kTransferSite + 8:
      goto after_transfer;
    case C::kImmediateVariableSite + 8:
      goto after_immediate_variable;
    case C::kImmediateOperatorSite + 8:
      goto after_immediate_operator;
    case C::kImmediateValueSite + 8:
      goto after_immediate_value;
    case C::kImmediateBlockSite + 8:
      goto after_immediate_block;
    case C::kImmediateNameSite + 8:
      goto after_immediate_name;
    case C::kImmediateCompareSite + 8:
      goto after_immediate_compare;
    case C::kVariableVariableSite + 8:
      goto after_variable_variable;
    case C::kVariableOperatorSite + 8:
      goto after_variable_operator;
    case C::kVariableValueSite + 8:
      goto after_variable_value;
    case C::kVariableBlockSite + 8:
      goto after_variable_block;
    case C::kVariableNameSite + 8:
      goto after_variable_name;
    case C::kVariableCompareSite + 8:
      goto after_variable_compare;
    default:
      break;
  }
  C::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(Callee::kManagerGetter, C::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, C::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(ScriptMethod::kPassLength, C::kLeadInSite)) return 0;
after_lead_in:
  if (ctx.w(kS0) == Code::kCompareImmediate) goto immediate;
  if (ctx.w(kS0) == Code::kCompareVariable) goto variable;
  // An unknown code leaves with 0 after its lead-in, with no operand read and no jump made.
  goto epilogue;
after_compare:
  // Both forms arrive here with the comparison's answer in v0. A nonzero answer lets the script go
  // on with the command after this one; 0 sends it to the label in s5 and s6.
  if (ctx.r(kV0) != 0) goto compared;
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS5);
  ctx.r(kA2) = ctx.r(kS6);
  ctx.r(kA3) = 0;
  if (!g.call(Callee::kTransfer, C::kTransferSite)) return 0;
after_transfer:
compared:
epilogue:
  ctx.r(kV0) = 0;
  C::kFrame.close(g);
  return g.ret();

immediate:
  script_data_arguments(ctx, 2);
  if (!g.call(ScriptMethod::kRead, C::kImmediateVariableSite)) return 0;
after_immediate_variable:
  ctx.r(kS2) = ctx.r(kV0);
  script_data_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, C::kImmediateOperatorSite)) return 0;
after_immediate_operator:
  ctx.r(kS3) = ctx.r(kV0);
  script_data_arguments(ctx, 2);
  if (!g.call(ScriptMethod::kRead, C::kImmediateValueSite)) return 0;
after_immediate_value:
  // The extended value waits in s4 while the block and the name are read, because a2 would not
  // survive those calls.
  ctx.set_w(kS4, sign_extend16(ctx.r(kV0)));
  script_data_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, C::kImmediateBlockSite)) return 0;
after_immediate_block:
  ctx.r(kS5) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  // The name is passed over even when it turns out not to be needed. The read position has to end
  // behind the whole command, or the next command would be read from the middle of this one's
  // operands.
  if (!g.call(ScriptMethod::kPassString, C::kImmediateNameSite)) return 0;
after_immediate_name:
  ctx.r(kS6) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kS3);
  ctx.r(kA2) = ctx.r(kS4);
  if (!g.call(Callee::kCompareImmediate, C::kImmediateCompareSite)) return 0;
after_immediate_compare:
  g.loop(C::kEpilogue);
  goto after_compare;

variable:
  script_data_arguments(ctx, 2);
  if (!g.call(ScriptMethod::kRead, C::kVariableVariableSite)) return 0;
after_variable_variable:
  ctx.r(kS2) = ctx.r(kV0);
  script_data_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, C::kVariableOperatorSite)) return 0;
after_variable_operator:
  ctx.r(kS3) = ctx.r(kV0);
  script_data_arguments(ctx, 2);
  if (!g.call(ScriptMethod::kRead, C::kVariableValueSite)) return 0;
after_variable_value:
  // The second variable's number goes into the same register as the immediate of the other form,
  // but without sign extension.
  ctx.r(kS4) = ctx.r(kV0);
  script_data_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, C::kVariableBlockSite)) return 0;
after_variable_block:
  ctx.r(kS5) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(ScriptMethod::kPassString, C::kVariableNameSite)) return 0;
after_variable_name:
  ctx.r(kS6) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kS3);
  ctx.r(kA2) = ctx.r(kS4);
  if (!g.call(Callee::kCompareVariable, C::kVariableCompareSite)) return 0;
after_variable_compare:
  g.loop(C::kEpilogue);
  goto after_compare;
}

namespace {

// An adapter stub of a class whose stubs copy a3 into a1: a direct jump to the class's routine.
template <TranslatedFunction kRoutine, std::uint32_t kRoutineEntry>
std::uint64_t code_forwarding_stub(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // The class's routine expects the code in a1, while the mode object's command method delivers it
  // in a3.
  ctx.r(kA1) = ctx.r(kA3);
  // The routine chooses its starting point by pc, so pc must hold the routine's entry before the
  // C++ call. As this is a jump and not a guest call, no frame is opened and the routine returns
  // straight to the stub's caller.
  ctx.pc = kRoutineEntry;
  return kRoutine(token, ctx, memory);
}

// The translated stubs of a class: numbers 1, 3, 15 and 16 of its 25, 0x18 bytes apart from its
// first.
constexpr std::uint32_t kTranslatedStubs[] = {1, 3, 15, 16};
// The stub at number n lies at the first stub plus 0x18 times n. For the operate class number 1 is
// 0x12C1C8, number 3 is 0x12C1F8, number 15 is 0x12C318 and number 16 is 0x12C330.
constexpr std::uint32_t kStubStride = 0x18;
constexpr std::uint32_t kOperateStubs = 0x12C1B0;
constexpr std::uint32_t kCompareStubs = 0x12C590;

}  // namespace

// --- page start ---------------------------------------------------------------------------------

namespace {

// The frame keeps two values for the whole routine: s0 the a0 it was given, passed on to its
// steps, and s1 the manager, needed for the effect slots and for the flag cleared at the end.
struct FullPageStart {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kManagerSite = 0x12F8EC;
  static constexpr std::uint32_t kEffectBlockSite = 0x12F8F8;
  static constexpr std::uint32_t kHoldCheckSite = 0x12F900;
  static constexpr std::uint32_t kEffectSlotsSite = 0x12F90C;
  static constexpr std::uint32_t kFontResetSite = 0x12F914;
  static constexpr std::uint32_t kChoiceEntrySite = 0x12F91C;
  static constexpr std::uint32_t kFontColourSite = 0x12F924;
  static constexpr std::uint32_t kReadbackSite = 0x12F92C;
  static constexpr std::uint32_t kTextSpeedSite = 0x12F934;
  static constexpr std::uint32_t kRegisterSite = 0x12F940;
};

// Only s0 and ra are saved, as this start never fetches the manager itself; its three steps fetch
// it on their own.
struct ShortPageStart {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kFontColourSite = 0x12F978;
  static constexpr std::uint32_t kReadbackSite = 0x12F980;
  static constexpr std::uint32_t kTextSpeedSite = 0x12F988;
};

// s1 and s2 hold the resume and return records, fetched before the first test, s3 the manager, and
// s0 the a0 kept for the look-ahead.
struct HoldCheck {
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kManagerSite = 0x12F320;
  static constexpr std::uint32_t kResumeRecordSite = 0x12F32C;
  static constexpr std::uint32_t kReturnRecordSite = 0x12F338;
  static constexpr std::uint32_t kScopeSite = 0x12F344;
  static constexpr std::uint32_t kResumeHoldSite = 0x12F354;
  static constexpr std::uint32_t kReturnHoldSite = 0x12F364;
  static constexpr std::uint32_t kLookAheadSite = 0x12F374;
  static constexpr std::uint32_t kCheckpointJump = 0x12F3A0;
};

// The executable's data that the look-ahead reads as it runs: one case address per control code
// from kFirstCode, and the three codes it executes on the spot.
struct LookAheadData {
  // The table holds guest code addresses, one 4-byte word for each code. The entry for code c is
  // at kCaseTable + 4 * (c - 11): code 11 uses the word at 0x22A8DC and code 133, the last of the
  // 123, the word at 0x22AAC4.
  static constexpr std::uint32_t kCaseTable = 0x22A8DC;
  static constexpr std::uint32_t kFirstCode = 11;
  static constexpr std::uint32_t kCaseCount = 123;
  // Address of three consecutive words, each holding one control code. They are read from guest
  // memory at each scanned code and not copied into this program.
  static constexpr std::uint32_t kExecutedCodes = 0x206210;
  static constexpr std::uint32_t kExecutedCodeCount = 3;
};

// All eight s registers are saved, since the scan keeps its flag, result, script data, manager,
// start offset and current code alive across each call, with two more for the label and command
// steps.
struct LookAhead {
  static constexpr std::uint32_t kEntry = 0x12F3C0;
  static constexpr GuestFrame kFrame{80,
                                     {{kS0, 0},
                                      {kS1, 8},
                                      {kS2, 16},
                                      {kS3, 24},
                                      {kS4, 32},
                                      {kS5, 40},
                                      {kS6, 48},
                                      {kS7, 56},
                                      {kRa, 64}}};
  static constexpr std::uint32_t kManagerSite = 0x12F3E4;
  static constexpr std::uint32_t kScriptDataSite = 0x12F3F0;
  static constexpr std::uint32_t kStartSite = 0x12F3FC;
  static constexpr std::uint32_t kScanHead = 0x12F404;
  static constexpr std::uint32_t kCodeSite = 0x12F408;
  // The address of the table jump itself, needed when a table word names a place other than the
  // four cases below.
  static constexpr std::uint32_t kCaseJump = 0x12F448;
  // The cases that the table's words may name.
  static constexpr std::uint32_t kHoldCase = 0x12F450;
  // The case that leaves both flags as they are, so the scan goes on with the next code.
  static constexpr std::uint32_t kNothingCase = 0x12F458;
  static constexpr std::uint32_t kStopCase = 0x12F538;
  static constexpr std::uint32_t kLabelCase = 0x12F540;
  static constexpr std::uint32_t kRestoreSite = 0x12F468;
  static constexpr std::uint32_t kModeSite = 0x12F4A0;
  static constexpr std::uint32_t kHandlerSite = 0x12F4B0;
  static constexpr std::uint32_t kOffsetSite = 0x12F4C0;
  static constexpr std::uint32_t kCommandSite = 0x12F4E0;
  static constexpr std::uint32_t kOperandSite = 0x12F4F8;
  static constexpr std::uint32_t kLabelOffsetSite = 0x12F548;
  static constexpr std::uint32_t kLabelLeadInSite = 0x12F554;
  static constexpr std::uint32_t kLabelSkipSite = 0x12F560;
  static constexpr std::uint32_t kLabelNameSite = 0x12F56C;
  static constexpr std::uint32_t kLabelBackSite = 0x12F57C;
};

// The first byte of an anonymous label's name.
constexpr std::uint8_t kAnonymousLead = 0x5F;

// Four records and the manager are fetched before the first decision, which fills s0 to s4.
struct PageRecordStep {
  static constexpr GuestFrame kFrame{
      64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};
  static constexpr std::uint32_t kManagerSite = 0x12F5B8;
  static constexpr std::uint32_t kPageRecordSite = 0x12F5C4;
  static constexpr std::uint32_t kResumeRecordSite = 0x12F5D0;
  static constexpr std::uint32_t kChoiceEntriesSite = 0x12F5DC;
  static constexpr std::uint32_t kReturnRecordSite = 0x12F5E8;
  static constexpr std::uint32_t kPageActiveSite = 0x12F5F4;
  static constexpr std::uint32_t kPageWordSite = 0x12F604;
  static constexpr std::uint32_t kClearWordSite = 0x12F614;
  static constexpr std::uint32_t kResumeHoldSite = 0x12F624;
  static constexpr std::uint32_t kChoiceWordSite = 0x12F634;
  static constexpr std::uint32_t kReturnHoldSite = 0x12F644;
  static constexpr std::uint32_t kClearPageSite = 0x12F654;
  static constexpr std::uint32_t kChoiceEntryJump = 0x12F6A8;
};

struct ReadbackMark {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kManagerSite = 0x12F1B0;
  static constexpr std::uint32_t kContextSite = 0x12F1B8;
};

// s0 holds the registration word while the manager, the script data and the label's name are
// fetched one from the other.
struct PageRegistration {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kManagerSite = 0x12F2D8;
  static constexpr std::uint32_t kScriptDataSite = 0x12F2E4;
  static constexpr std::uint32_t kNameSite = 0x12F2EC;
  static constexpr std::uint32_t kRegisterJump = 0x12F300;
};

struct FontColourReset {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kManagerSite = 0x12F6C8;
  static constexpr std::uint32_t kFontSite = 0x12F6D4;
  static constexpr std::uint32_t kColourJump = 0x12F6E0;
};

// s0 holds the manager from the first getter call across the second one.
struct TextSpeedReset {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kManagerSite = 0x12F6F8;
  static constexpr std::uint32_t kSecondManagerSite = 0x12F704;
  static constexpr std::uint32_t kSpeedSite = 0x12F714;
  static constexpr std::uint32_t kClaimSite = 0x12F720;
  static constexpr std::uint32_t kClaimant = 18;
};

}  // namespace

// a0 passed on: the effect block armed, the hold check, the effect slots marked running, then the
// font, choice entry, colour, readback, text speed and registration steps; returns 0.
std::uint64_t guest_12F8D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = FullPageStart;
  // The order of the steps is part of the behaviour: the hold check runs between arming the effect
  // block and marking its slots, and the page is registered after the text settings are in place.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kEffectBlockSite + 8:
      goto after_effect_block;
    case F::kHoldCheckSite + 8:
      goto after_hold_check;
    case F::kEffectSlotsSite + 8:
      goto after_effect_slots;
    case F::kFontResetSite + 8:
      goto after_font_reset;
    case F::kChoiceEntrySite + 8:
      goto after_choice_entry;
    case F::kFontColourSite + 8:
      goto after_font_colour;
    case F::kReadbackSite + 8:
      goto after_readback;
    case F::kTextSpeedSite + 8:
      goto after_text_speed;
    case F::kRegisterSite + 8:
      goto after_register;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManagerGetter, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  // The slots are a part of the manager's own record, so their address is computed from s1. It is
  // computed again for the marking step, because a0 does not outlive the calls in between.
  ctx.set_w(kA0, ctx.w(kS1) + ManagerRecord::kSceneEffectSlots);
  if (!g.call(Callee::kArmEffectBlock, F::kEffectBlockSite)) return 0;
after_effect_block:
  // Only what the hold check does matters here, such as running codes in its look-ahead or asking
  // for a checkpoint. Its answer in v0 is dropped by the next step.
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(0x12F308, F::kHoldCheckSite)) return 0;
after_hold_check:
  ctx.set_w(kA0, ctx.w(kS1) + ManagerRecord::kSceneEffectSlots);
  if (!g.call(Callee::kMarkEffectSlots, F::kEffectSlotsSite)) return 0;
after_effect_slots:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kFontObjectReset, F::kFontResetSite)) return 0;
after_font_reset:
  ctx.r(kA0) = ctx.r(kS0);
  // This is guest_12F598, reached by its guest address like the other page start steps below.
  if (!g.call(0x12F598, F::kChoiceEntrySite)) return 0;
after_choice_entry:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(0x12F6C0, F::kFontColourSite)) return 0;
after_font_colour:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(0x12F1A8, F::kReadbackSite)) return 0;
after_readback:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(0x12F6E8, F::kTextSpeedSite)) return 0;
after_text_speed:
  ctx.r(kA0) = ctx.r(kS0);
  // The registration word is 0 for this page start. guest_12F2C8 hands it on as the second
  // argument of the registration.
  ctx.r(kA1) = 0;
  if (!g.call(0x12F2C8, F::kRegisterSite)) return 0;
after_register:
  // The flag is cleared last, after each step has run, through the manager address still held in
  // s1.
  g.store32(ctx.w(kS1) + ManagerRecord::kTextModeSecondFlag, 0);
  ctx.r(kV0) = 0;
  F::kFrame.close(g);
  return g.ret();
}

// a0 passed on: the colour, readback and text speed steps of a page start; returns 0.
std::uint64_t guest_12F968(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = ShortPageStart;
  // The same colour, readback and text speed steps as in guest_12F8D8, in the same order, without
  // the effects, the hold check, the page record step and the registration.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case S::kFontColourSite + 8:
      goto after_font_colour;
    case S::kReadbackSite + 8:
      goto after_readback;
    case S::kTextSpeedSite + 8:
      goto after_text_speed;
    default:
      break;
  }
  S::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(0x12F6C0, S::kFontColourSite)) return 0;
after_font_colour:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(0x12F1A8, S::kReadbackSite)) return 0;
after_readback:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(0x12F6E8, S::kTextSpeedSite)) return 0;
after_text_speed:
  // The text speed step leaves the pad claim's answer in v0, so the 0 has to be set here.
  ctx.r(kV0) = 0;
  S::kFrame.close(g);
  return g.ret();
}

// a0 passed on: the first nonzero of the record scope, the resume record's hold, the return
// record's hold and the look-ahead; when all are 0, the checkpoint request's result.
std::uint64_t guest_12F308(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using H = HoldCheck;
  // The tests run one after the other and the first nonzero answer ends the chain, still standing
  // in v0. The look-ahead comes last among them because it executes codes and moves the read
  // position for a while, which must not happen when a record already holds.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case H::kManagerSite + 8:
      goto after_manager;
    case H::kResumeRecordSite + 8:
      goto after_resume_record;
    case H::kReturnRecordSite + 8:
      goto after_return_record;
    case H::kScopeSite + 8:
      goto after_scope;
    case H::kResumeHoldSite + 8:
      goto after_resume_hold;
    case H::kReturnHoldSite + 8:
      goto after_return_hold;
    case H::kLookAheadSite + 8:
      goto after_look_ahead;
    default:
      break;
  }
  H::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManagerGetter, H::kManagerSite)) return 0;
after_manager:
  // The manager is kept in s3 for two more uses: the return record and the address of the record
  // scope, which is a field inside the manager.
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Callee::kResumeRecord, H::kResumeRecordSite)) return 0;
after_resume_record:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Callee::kReturnRecord, H::kReturnRecordSite)) return 0;
after_return_record:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.set_w(kA0, ctx.w(kS3) + ManagerRecord::kRecordScope);
  if (!g.call(Callee::kRecordScopeWord, H::kScopeSite)) return 0;
after_scope:
  // Nothing between this test and the return writes v0, so the caller gets the value that held and
  // not a plain 1.
  if (ctx.r(kV0) != 0) goto held;
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kWordSixteenSet, H::kResumeHoldSite)) return 0;
after_resume_hold:
  if (ctx.r(kV0) != 0) goto held;
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kWordZero, H::kReturnHoldSite)) return 0;
after_return_hold:
  if (ctx.r(kV0) != 0) goto held;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(LookAhead::kEntry, H::kLookAheadSite)) return 0;
after_look_ahead:
  if (ctx.r(kV0) != 0) goto held;
  // The frame is closed before the tail jump: the checkpoint request returns directly to this
  // routine's caller, and its v0 becomes the answer.
  H::kFrame.close(g);
  return g.tail_jump(Callee::kCheckpointRequest, H::kCheckpointJump);
held:
  H::kFrame.close(g);
  return g.ret();
}

// The look-ahead over the control codes that follow: executes the codes of the executed-code
// words as it meets them and passes over the others until a case of the table ends the scan; the
// read position goes back to where it stood. 1 when the scan ended at the hold case.
//
// s0 the go-on flag, s1 the result, s2 the script data, s3 the manager, s4 the offset where the
// scan began, s5 the code, s6 and s7 the label case's offset and name (the mode object and the
// handler word when a code runs).
std::uint64_t guest_12F3C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using L = LookAhead;
  using D = LookAheadData;
  // The codes that this scan executes run as ordinary guest calls through the mode object, so the
  // scan can be left and taken up again in the middle of any round; its whole state is in s0 to
  // s7.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case L::kEntry:
      break;
    case L::kManagerSite + 8:
      goto after_manager;
    case L::kScriptDataSite + 8:
      goto after_script_data;
    case L::kStartSite + 8:
      goto after_start;
    case L::kCodeSite + 8:
      goto after_code;
    case L::kRestoreSite + 8:
      goto after_restore;
    case L::kModeSite + 8:
      goto after_mode;
    case L::kHandlerSite + 8:
      goto after_handler;
    case L::kOffsetSite + 8:
      goto after_offset;
    case L::kCommandSite + 8:
    case L::kOperandSite + 8:
      goto next_code;
    case L::kLabelOffsetSite + 8:
      goto after_label_offset;
    case L::kLabelLeadInSite + 8:
      goto after_label_lead_in;
    case L::kLabelSkipSite + 8:
      goto after_label_skip;
    case L::kLabelNameSite + 8:
      goto after_label_name;
    case L::kLabelBackSite + 8:
      goto after_label_back;
    default:
      // Unlike the routines whose default starts from the top, this one names its entry as a case
      // and refuses any other unknown pc.
      raise_unknown_resume_point(L::kEntry, ctx.pc);
  }
  L::kFrame.open(g);
  // s0 is the go-on flag and s1 the result. The hold case changes both, the stop case and a named
  // label only s0, which is why ending at those gives 0.
  ctx.set_w(kS0, 1);
  ctx.r(kS1) = 0;
  if (!g.call(Callee::kManagerGetter, L::kManagerSite)) return 0;
after_manager:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Callee::kScriptData, L::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  // A move by 0 leaves the position where it is and gives the current offset in v0. That offset is
  // what the scan goes back to at its end.
  ctx.r(kA1) = 0;
  if (!g.call(ScriptMethod::kMove, L::kStartSite)) return 0;
after_start:
  ctx.r(kS4) = ctx.r(kV0);

scan:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, 1);
  if (!g.call(ScriptMethod::kRead, L::kCodeSite)) return 0;
after_code:
  ctx.r(kS5) = ctx.r(kV0);
  // The subtraction is unsigned, so one comparison checks both ends. Code 133 gives 122 and is in
  // the table; code 134 gives 123 and is out; code 5 wraps to 0xFFFFFFFA and is out too. A code
  // outside the table does not end the scan.
  if (ctx.w(kS5) - D::kFirstCode < D::kCaseCount) {
    const std::uint32_t target = g.load32(D::kCaseTable + 4 * (ctx.w(kS5) - D::kFirstCode));
    switch (target) {
      case L::kHoldCase:
        ctx.r(kS0) = 0;
        ctx.set_w(kS1, 1);
        break;
      case L::kNothingCase:
        break;
      case L::kStopCase:
        ctx.r(kS0) = 0;
        break;
      case L::kLabelCase:
        goto label_case;
      default:
        // A table word outside the four known cases is followed as a jump to its address. The
        // frame stays open, because the table's words name places inside this routine and not
        // entries of others.
        return g.tail_jump_indirect(target, L::kCaseJump);
    }
  }
cases_done:
  // The read position is restored before the result is returned, so the script runs on as if
  // nothing had been read ahead. What the executed codes did, however, stays done.
  if (ctx.r(kS0) == 0) {
    ctx.r(kA0) = ctx.r(kS2);
    ctx.r(kA1) = ctx.r(kS4);
    if (!g.call(ScriptMethod::kSetOffset, L::kRestoreSite)) return 0;
  after_restore:
    ctx.r(kV0) = ctx.r(kS1);
    L::kFrame.close(g);
    return g.ret();
  }
  // The three words are compared with the code just read. This loop makes no guest call, so its
  // counter can be a C++ local.
  for (std::uint32_t i = 0; i < D::kExecutedCodeCount; ++i) {
    if (ctx.w(kS5) == g.load32(D::kExecutedCodes + 4 * i)) goto execute;
  }
  // A code that is not executed still has operands behind it. The operand reader is given the code
  // in a2 and passes over them, so that the next round reads a code again and not operand bytes.
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = 0;
  ctx.r(kA2) = ctx.r(kS5);
  if (!g.call(ManagerRoutine::kOperandReader, L::kOperandSite)) return 0;
  goto next_code;

execute:
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(ManagerRoutine::kModeObject, L::kModeSite)) return 0;
after_mode:
  // The mode object and the handler word are kept in s6 and s7 while the offset is fetched. The
  // label case uses the same two registers, which is fine because a round takes only one of the
  // two ways.
  ctx.r(kS6) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = ctx.r(kS5);
  if (!g.call(ManagerRoutine::kHandlerWord, L::kHandlerSite)) return 0;
after_handler:
  ctx.r(kS7) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = 0;
  if (!g.call(ScriptMethod::kMove, L::kOffsetSite)) return 0;
after_offset:
  // Arguments as a command method gets them: the mode object in a0, the handler word in a1, the
  // read offset in a2 and the control code in a3.
  ctx.r(kA2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS6);
  ctx.r(kA1) = ctx.r(kS7);
  ctx.r(kA3) = ctx.r(kS5);
  // Two loads in a row: the first word of the mode object is the address of its method table, and
  // the slot in that table holds the command method's address.
  ctx.set_w(kT9, g.load32(g.load32(ctx.w(kS6)) + kModeCommandSlot));
  if (!g.call_indirect(ctx.w(kT9), L::kCommandSite)) return 0;
next_code:
  // Both the executed and the skipped codes come here, and what their calls left in v0 is not
  // looked at. The scan then reads the next code from where that call left the read position.
  g.loop(L::kScanHead);
  goto scan;

label_case:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = 0;
  if (!g.call(ScriptMethod::kMove, L::kLabelOffsetSite)) return 0;
after_label_offset:
  // The offset just behind the label's code is saved, since reading the name moves the position
  // past it.
  ctx.r(kS6) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(ScriptMethod::kPassLength, L::kLabelLeadInSite)) return 0;
after_label_lead_in:
  ctx.r(kA0) = ctx.r(kS2);
  // One byte stands between the lead-in and the name and is stepped over.
  ctx.set_w(kA1, 1);
  if (!g.call(ScriptMethod::kMove, L::kLabelSkipSite)) return 0;
after_label_skip:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(ScriptMethod::kPassString, L::kLabelNameSite)) return 0;
after_label_name:
  ctx.r(kS7) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  // Back to just behind the code. If the scan goes on, the operand reader below must find the
  // label's operands still unread.
  ctx.r(kA1) = ctx.r(kS6);
  if (!g.call(ScriptMethod::kSetOffset, L::kLabelBackSite)) return 0;
after_label_back:
  // A label whose name starts with the byte 0x5F, an underscore, does not stop the scan. Any other
  // first byte clears the go-on flag and the scan ends with result 0. The name is read through its
  // address in s7, which is unaffected by the restored offset.
  if (g.load8(ctx.w(kS7)) != kAnonymousLead) ctx.r(kS0) = 0;
  goto cases_done;
}

// The page record's pending word cleared when it is set on an active record; otherwise the page's
// text ended when nothing holds it and the choice entry's word is set; then the choice entry's
// word set to 1.
std::uint64_t guest_12F598(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = PageRecordStep;
  // The routine reads nothing from a0, though its callers set it. Whatever way it takes, it ends
  // by setting the choice entry's word to 1.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case P::kManagerSite + 8:
      goto after_manager;
    case P::kPageRecordSite + 8:
      goto after_page_record;
    case P::kResumeRecordSite + 8:
      goto after_resume_record;
    case P::kChoiceEntriesSite + 8:
      goto after_choice_entries;
    case P::kReturnRecordSite + 8:
      goto after_return_record;
    case P::kPageActiveSite + 8:
      goto after_page_active;
    case P::kPageWordSite + 8:
      goto after_page_word;
    // Clearing the pending word and ending the text both continue at the same place, so the two
    // return addresses share one label.
    case P::kClearWordSite + 8:
    case P::kClearPageSite + 8:
      goto choice_entry;
    case P::kResumeHoldSite + 8:
      goto after_resume_hold;
    case P::kChoiceWordSite + 8:
      goto after_choice_word;
    case P::kReturnHoldSite + 8:
      goto after_return_hold;
    default:
      break;
  }
  P::kFrame.open(g);
  if (!g.call(Callee::kManagerGetter, P::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kPageRecord, P::kPageRecordSite)) return 0;
after_page_record:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kResumeRecord, P::kResumeRecordSite)) return 0;
after_resume_record:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kChoiceEntries, P::kChoiceEntriesSite)) return 0;
after_choice_entries:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kReturnRecord, P::kReturnRecordSite)) return 0;
after_return_record:
  ctx.r(kS4) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kPageActive, P::kPageActiveSite)) return 0;
after_page_active:
  // The first of two conditions for the pending word: the page record is active and its word is
  // set. If either fails, the routine turns to the question of whether the page's text may be
  // ended.
  if (ctx.r(kV0) == 0) goto unheld_page;
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kPageWordTwelveSet, P::kPageWordSite)) return 0;
after_page_word:
  if (ctx.r(kV0) == 0) goto unheld_page;
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kClearPageWordTwelve, P::kClearWordSite)) return 0;
  // When a pending word was cleared, the page's text is left alone; the tests below are for the
  // other case only.
  goto choice_entry;

unheld_page:
  // Three tests stand before the clear and each can skip it: a hold in the resume record, a choice
  // entry word of 0, and a hold in the return record. Note that the middle one works the other way
  // round, with 0 as the value that skips.
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kWordSixteenSet, P::kResumeHoldSite)) return 0;
after_resume_hold:
  if (ctx.r(kV0) != 0) goto choice_entry;
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Callee::kChoiceEntryWord, P::kChoiceWordSite)) return 0;
after_choice_word:
  if (ctx.r(kV0) == 0) goto choice_entry;
  ctx.r(kA0) = ctx.r(kS4);
  if (!g.call(Callee::kWordZero, P::kReturnHoldSite)) return 0;
after_return_hold:
  if (ctx.r(kV0) != 0) goto choice_entry;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kClearTextPage, P::kClearPageSite)) return 0;

choice_entry:
  // The choice entry's address must be copied to a0 before the frame is closed, because closing
  // restores the caller's s3.
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, 1);
  P::kFrame.close(g);
  return g.tail_jump(Callee::kSetChoiceEntryWord, P::kChoiceEntryJump);
}

// The readback mark: word 0 of the manager's readback context set to 1 (the leaf's store is done
// in place).
std::uint64_t guest_12F1A8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = ReadbackMark;
  // The word written here is the one that the readback's predicate, guest_134AF0, wants to find
  // set.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kManagerSite + 8:
      goto after_manager;
    case R::kContextSite + 8:
      goto after_context;
    default:
      break;
  }
  R::kFrame.open(g);
  if (!g.call(Callee::kManagerGetter, R::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kReadbackContext, R::kContextSite)) return 0;
after_context:
  // The context's address moves to a0 before the return, and the store follows the close of the
  // frame; it needs only a0 and v1, neither of which the frame restores. On return v0 still holds
  // the context's address.
  ctx.r(kA0) = ctx.r(kV0);
  R::kFrame.close(g);
  ctx.set_w(kV1, 1);
  g.store32(ctx.w(kA0), ctx.w(kV1));
  return g.ret();
}

// a1 = the registration word: the page registered under the current label's name.
std::uint64_t guest_12F2C8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = PageRegistration;
  // Each lookup feeds the next: the manager gives the script data and the script data gives the
  // current label's name, which becomes the first argument of the registration.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case P::kManagerSite + 8:
      goto after_manager;
    case P::kScriptDataSite + 8:
      goto after_script_data;
    case P::kNameSite + 8:
      goto after_name;
    default:
      break;
  }
  P::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(Callee::kManagerGetter, P::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, P::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(ScriptMethod::kCurrentLabelName, P::kNameSite)) return 0;
after_name:
  ctx.r(kA0) = ctx.r(kV0);
  // The word has to leave s0 before the frame is closed, as closing gives s0 back its old value.
  // The registration's own result then goes to the caller.
  ctx.r(kA1) = ctx.r(kS0);
  P::kFrame.close(g);
  return g.tail_jump(Callee::kRegisterPage, P::kRegisterJump);
}

// The font object's colour back to neutral.
std::uint64_t guest_12F6C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = FontColourReset;
  // Called as a step of several page starts. Its result is whatever the colour routine leaves in
  // v0, and the page starts here replace it with 0.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kFontSite + 8:
      goto after_font;
    default:
      break;
  }
  F::kFrame.open(g);
  if (!g.call(Callee::kManagerGetter, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFontObject, F::kFontSite)) return 0;
after_font:
  ctx.r(kA0) = ctx.r(kV0);
  F::kFrame.close(g);
  return g.tail_jump(Callee::kNeutralFontColour, F::kColourJump);
}

// The frames per character restored from the manager's setting, its counter cleared.
std::uint64_t guest_12F6E8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using T = TextSpeedReset;
  // The result in v0 is the pad claim's answer, not a fixed value; the two page starts that call
  // this routine overwrite it.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case T::kManagerSite + 8:
      goto after_manager;
    case T::kSecondManagerSite + 8:
      goto after_second_manager;
    case T::kSpeedSite + 8:
      goto after_speed;
    case T::kClaimSite + 8:
      goto after_claim;
    default:
      break;
  }
  T::kFrame.open(g);
  if (!g.call(Callee::kManagerGetter, T::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  // The manager is asked for twice. The first answer is kept in s0 to read the setting from, the
  // second goes straight into a0 of the speed routine.
  if (!g.call(Callee::kManagerGetter, T::kSecondManagerSite)) return 0;
after_second_manager:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + ManagerRecord::kTextSpeedSetting));
  if (!g.call(Callee::kSetTextSpeed, T::kSpeedSite)) return 0;
after_speed:
  // The claim is made under number 18, apart from the number 2 that the record and restart
  // commands use, and its answer is not tested.
  ctx.set_w(kA0, T::kClaimant);
  if (!g.call(Callee::kPadClaim, T::kClaimSite)) return 0;
after_claim:
  T::kFrame.close(g);
  return g.ret();
}

// --- choices ------------------------------------------------------------------------------------

namespace {

// The complete choice keeps fp at its fixed frame while its arrays lie below it.
struct CompleteChoice {
  // The fixed frame is 96 bytes: the saved registers use offsets 0 to 79 and the two final words
  // 80 to 87. Since sp moves down when the arrays are reserved, these words are addressed through
  // fp.
  static constexpr GuestFrame kFrame{96,
                                     {{kS0, 0},
                                      {kS1, 8},
                                      {kS2, 16},
                                      {kS3, 24},
                                      {kS4, 32},
                                      {kS5, 40},
                                      {kS6, 48},
                                      {kS7, 56},
                                      {kFp, 64},
                                      {kRa, 72}}};
  // Words of the fixed frame: the final block and name.
  static constexpr std::uint32_t kFinalBlock = 80;
  static constexpr std::uint32_t kFinalName = 84;
  static constexpr std::uint32_t kManagerSite = 0x12DC9C;
  static constexpr std::uint32_t kObjectSite = 0x12DCA8;
  static constexpr std::uint32_t kScriptDataSite = 0x12DCB4;
  static constexpr std::uint32_t kLeadInSite = 0x12DCC0;
  static constexpr std::uint32_t kCountSite = 0x12DCCC;
  static constexpr std::uint32_t kKeyLoop = 0x12DD10;
  static constexpr std::uint32_t kKeySite = 0x12DD18;
  static constexpr std::uint32_t kTargetLoop = 0x12DD48;
  static constexpr std::uint32_t kBlockSite = 0x12DD70;
  static constexpr std::uint32_t kNameSite = 0x12DD7C;
  static constexpr std::uint32_t kFinalBlockSite = 0x12DDAC;
  static constexpr std::uint32_t kFinalNameSite = 0x12DDB8;
  static constexpr std::uint32_t kShowSite = 0x12DDE8;
  static constexpr std::uint32_t kCountLoop = 0x12DE08;
  static constexpr std::uint32_t kCopyLoop = 0x12DE68;
  static constexpr std::uint32_t kPickSite = 0x12DEB0;
  static constexpr std::uint32_t kTransferSite = 0x12DED0;
  // The key of an option without a target.
  static constexpr std::uint32_t kNoTargetKey = 0x4E;
  // Marks an option that leads nowhere. The counting and copying loops go by this value in the
  // block array and do not look at the keys again.
  static constexpr std::uint32_t kNoBlock = 0xFFFFFFFF;
};

// All eight s registers and fp are saved. Here fp is simply one more place for an operand, whereas
// the complete choice uses it as the base of its frame.
struct SeveralChoice {
  static constexpr GuestFrame kFrame{96,
                                     {{kS0, 0},
                                      {kS1, 8},
                                      {kS2, 16},
                                      {kS3, 24},
                                      {kS4, 32},
                                      {kS5, 40},
                                      {kS6, 48},
                                      {kS7, 56},
                                      {kFp, 64},
                                      {kRa, 72}}};
  static constexpr std::uint32_t kManagerSite = 0x12FEC0;
  static constexpr std::uint32_t kObjectSite = 0x12FECC;
  static constexpr std::uint32_t kScriptDataSite = 0x12FED8;
  static constexpr std::uint32_t kBeginLeadInSite = 0x12FF08;
  static constexpr std::uint32_t kBeginValueSite = 0x12FF14;
  static constexpr std::uint32_t kBeginBlockSite = 0x12FF20;
  static constexpr std::uint32_t kBeginNameSite = 0x12FF2C;
  static constexpr std::uint32_t kBeginShownSite = 0x12FF4C;
  static constexpr std::uint32_t kAddLeadInSite = 0x12FF84;
  static constexpr std::uint32_t kAddFirstSite = 0x12FF90;
  static constexpr std::uint32_t kAddSecondSite = 0x12FF9C;
  static constexpr std::uint32_t kAddBlockSite = 0x12FFA8;
  static constexpr std::uint32_t kAddNameSite = 0x12FFB4;
  static constexpr std::uint32_t kAddFourthSite = 0x12FFC0;
  static constexpr std::uint32_t kAddSecondNameSite = 0x12FFCC;
  static constexpr std::uint32_t kAddShownSite = 0x12FFF0;
  static constexpr std::uint32_t kShowSite = 0x130040;
  static constexpr std::uint32_t kPickSite = 0x130068;
  static constexpr std::uint32_t kTransferSite = 0x130094;
};

// Raised before an access beyond the pick list's arrays could happen: when an option would be
// added to a full list, and when the stored count is larger than the capacity at the time of the
// pick.
[[noreturn]] void raise_pick_list_full() {
  throw std::runtime_error("12FE98 choice pick list holds at most 20 options");
}

}  // namespace

// A complete choice (0x7E): n keys, the targets of the options whose key is not 'N', and a final
// target. Shown by the choice object (1), or, during automatic advance, one of the targets and
// the final one picked and gone to at once (0).
//
// s0 the manager, s1 the choice object, s2 the script data, s3 n, s4 to s6 the key, block and
// name arrays, s7 the loop index (then m, the options with a target), fp the fixed frame.
std::uint64_t guest_12DC70(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using C = CompleteChoice;
  // Loops that contain guest calls count in s7 and are entered from the switch by a jump into
  // their bodies. That works because the loop condition and the array addresses use only guest
  // registers.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case C::kManagerSite + 8:
      goto after_manager;
    case C::kObjectSite + 8:
      goto after_object;
    case C::kScriptDataSite + 8:
      goto after_script_data;
    case C::kLeadInSite + 8:
      goto after_lead_in;
    case C::kCountSite + 8:
      goto after_count;
    case C::kKeySite + 8:
      goto after_key;
    case C::kBlockSite + 8:
      goto after_block;
    case C::kNameSite + 8:
      goto after_name;
    case C::kFinalBlockSite + 8:
      goto after_final_block;
    case C::kFinalNameSite + 8:
      goto after_final_name;
    case C::kShowSite + 8:
      goto after_show;
    case C::kPickSite + 8:
      goto after_pick;
    case C::kTransferSite + 8:
      goto after_transfer;
    default:
      break;
  }
  C::kFrame.open(g);
  // From here on fp marks the bottom of the fixed frame. It is what the arrays are measured
  // against when they are released at the end.
  ctx.r(kFp) = ctx.r(kSp);
  if (!g.call(Callee::kManagerGetter, C::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kCompleteChoiceObject, C::kObjectSite)) return 0;
after_object:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kScriptData, C::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(ScriptMethod::kPassLength, C::kLeadInSite)) return 0;
after_lead_in:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, 1);
  if (!g.call(ScriptMethod::kRead, C::kCountSite)) return 0;
after_count:
  ctx.r(kS3) = ctx.r(kV0);
  // Three arrays of n words, reserved one after the other. Each reservation lowers sp, and the new
  // sp is the base of the array: keys in s4, blocks in s5, names in s6. The size depends on the
  // count just read, so this can only happen after that read.
  g.reserve_frame(stack_array_bytes(4 * ctx.w(kS3)));
  ctx.r(kS4) = ctx.r(kSp);
  g.reserve_frame(stack_array_bytes(4 * ctx.w(kS3)));
  ctx.r(kS5) = ctx.r(kSp);
  g.reserve_frame(stack_array_bytes(4 * ctx.w(kS3)));
  ctx.r(kS6) = ctx.r(kSp);

  ctx.r(kS7) = 0;
  // The n keys stand together in the script, ahead of the targets, so they are stored first and
  // then decide in the next loop which options have a target to read. With n = 0 both loops are
  // skipped.
  while (ctx.w(kS7) < ctx.w(kS3)) {
    ctx.r(kA0) = ctx.r(kS2);
    ctx.set_w(kA1, 1);
    if (!g.call(ScriptMethod::kRead, C::kKeySite)) return 0;
  after_key:
    g.store32(ctx.w(kS4) + 4 * ctx.w(kS7), ctx.w(kV0));
    ctx.set_w(kS7, ctx.w(kS7) + 1);
    g.loop(C::kKeyLoop);
  }

  ctx.r(kS7) = 0;
  while (ctx.w(kS7) < ctx.w(kS3)) {
    // An option with the key 'N' has no target bytes in the script. Nothing may be read for it, or
    // the targets of the later options would shift; its places are filled with a null name and the
    // no-block mark.
    if (g.load32(ctx.w(kS4) + 4 * ctx.w(kS7)) == C::kNoTargetKey) {
      g.store32(ctx.w(kS6) + 4 * ctx.w(kS7), 0);
      g.store32(ctx.w(kS5) + 4 * ctx.w(kS7), C::kNoBlock);
      goto next_target;
    }
    ctx.r(kA0) = ctx.r(kS2);
    ctx.set_w(kA1, 1);
    if (!g.call(ScriptMethod::kRead, C::kBlockSite)) return 0;
  after_block:
    g.store32(ctx.w(kS5) + 4 * ctx.w(kS7), ctx.w(kV0));
    ctx.r(kA0) = ctx.r(kS2);
    if (!g.call(ScriptMethod::kPassString, C::kNameSite)) return 0;
  after_name:
    g.store32(ctx.w(kS6) + 4 * ctx.w(kS7), ctx.w(kV0));
  next_target:
    ctx.set_w(kS7, ctx.w(kS7) + 1);
    g.loop(C::kTargetLoop);
  }

  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, 1);
  if (!g.call(ScriptMethod::kRead, C::kFinalBlockSite)) return 0;
after_final_block:
  // The final target follows the options' targets whatever their keys were. It goes into the fixed
  // frame, as both argument registers and v0 are used up by the calls that follow.
  g.store32(ctx.w(kFp) + C::kFinalBlock, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(ScriptMethod::kPassString, C::kFinalNameSite)) return 0;
after_final_name:
  g.store32(ctx.w(kFp) + C::kFinalName, ctx.w(kV0));
  // The whole command has been read by this point, so both ways leave the read position behind it.
  if (g.load32(ctx.w(kS0) + ManagerRecord::kAutoAdvanceActive) != 0) goto pick;

  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS3);
  ctx.r(kA2) = ctx.r(kS4);
  ctx.r(kA3) = ctx.r(kS5);
  ctx.r(kT0) = ctx.r(kS6);
  // The seventh and eighth arguments go in t1 and t2, after a0 to a3 and t0, the way this calling
  // convention passes more than four arguments in registers.
  ctx.set_w(kT1, g.load32(ctx.w(kFp) + C::kFinalBlock));
  ctx.set_w(kT2, g.load32(ctx.w(kFp) + C::kFinalName));
  if (!g.call(Callee::kShowCompleteChoice, C::kShowSite)) return 0;
after_show:
  // sp goes back up to fp before the frame is closed. The saved registers lie at fixed offsets
  // from the bottom of the frame, and with the arrays still reserved they would be restored from
  // array memory.
  g.release_frame(ctx.w(kFp) - g.sp());
  ctx.set_w(kV0, 1);
  C::kFrame.close(g);
  return g.ret();

pick:
  // s7 is used anew as m, the number of options with a target. For keys 'A', 'N', 'B' the count is
  // 2. No guest call is made in this loop or the copying one, so they can count in C++ locals.
  ctx.r(kS7) = 0;
  for (std::uint32_t i = 0; i < ctx.w(kS3); ++i) {
    if (g.load32(ctx.w(kS5) + 4 * i) != C::kNoBlock) ctx.set_w(kS7, ctx.w(kS7) + 1);
    g.loop(C::kCountLoop);
  }
  // The picked arrays take the places of the key array and the choice object, no longer needed.
  g.reserve_frame(stack_array_bytes(4 * (ctx.w(kS7) + 1)));
  // Both arrays have room for m + 1 words, the extra one for the final target. s4 and s1 are free
  // for them: the keys have done their work and the choice object is used only when the choice is
  // shown.
  ctx.r(kS4) = ctx.r(kSp);
  g.reserve_frame(stack_array_bytes(4 * (ctx.w(kS7) + 1)));
  ctx.r(kS1) = ctx.r(kSp);
  // Closes the gaps: i runs over the n options and m over the filled places. Blocks 5, none, 7
  // become 5, 7, with the names moved in the same way so that an index means the same option in
  // both arrays.
  for (std::uint32_t i = 0, m = 0; i < ctx.w(kS3); ++i) {
    const std::uint32_t block = g.load32(ctx.w(kS5) + 4 * i);
    if (block != C::kNoBlock) {
      g.store32(ctx.w(kS4) + 4 * m, block);
      g.store32(ctx.w(kS1) + 4 * m, g.load32(ctx.w(kS6) + 4 * i));
      ++m;
    }
    g.loop(C::kCopyLoop);
  }
  // The final target takes the place after the last option, index m. In the example with m = 2 the
  // arrays hold three targets, and a pick of 2 means the final one.
  g.store32(ctx.w(kS4) + 4 * ctx.w(kS7), g.load32(ctx.w(kFp) + C::kFinalBlock));
  g.store32(ctx.w(kS1) + 4 * ctx.w(kS7), g.load32(ctx.w(kFp) + C::kFinalName));
  ctx.set_w(kA0, ctx.w(kS0) + ManagerRecord::kAutoAdvanceInterval);
  // The count includes the final target, so that it can be picked like the options.
  ctx.set_w(kA1, ctx.w(kS7) + 1);
  ctx.r(kA2) = ctx.r(kS4);
  ctx.r(kA3) = ctx.r(kS1);
  if (!g.call(Callee::kPickOption, C::kPickSite)) return 0;
after_pick:
  ctx.r(kA0) = ctx.r(kS2);
  // The picked index addresses both compacted arrays. These still exist here, as the stack is
  // released only after the transfer.
  ctx.set_w(kA1, g.load32(ctx.w(kS4) + 4 * ctx.w(kV0)));
  ctx.set_w(kA2, g.load32(ctx.w(kS1) + 4 * ctx.w(kV0)));
  ctx.r(kA3) = 0;
  if (!g.call(Callee::kTransfer, C::kTransferSite)) return 0;
after_transfer:
  g.release_frame(ctx.w(kFp) - g.sp());
  ctx.r(kV0) = 0;
  C::kFrame.close(g);
  return g.ret();
}

// a1 = control code: a choice built over several commands. 0x83 begins the list, 0x84 adds an
// option, 0x2E shows it (1); during automatic advance the three keep the pick list instead and
// 0x2E picks from it and goes there (0). The pick list's arrays hold kCapacity options.
//
// s0 the code, s1 the manager, s2 the list object, s3 the script data, s4 to s7 and fp the
// operands read.
std::uint64_t guest_12FE98(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = SeveralChoice;
  using P = ChoicePickList;
  // The three codes are separate commands, so what one leaves for the next is kept outside this
  // routine: in the list object when the choice is shown, in the pick list in guest memory during
  // automatic advance.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case S::kManagerSite + 8:
      goto after_manager;
    case S::kObjectSite + 8:
      goto after_object;
    case S::kScriptDataSite + 8:
      goto after_script_data;
    case S::kBeginLeadInSite + 8:
      goto after_begin_lead_in;
    case S::kBeginValueSite + 8:
      goto after_begin_value;
    case S::kBeginBlockSite + 8:
      goto after_begin_block;
    case S::kBeginNameSite + 8:
      goto after_begin_name;
    // The three calls whose answers are not needed all return to the exit that gives 0.
    case S::kBeginShownSite + 8:
    case S::kAddShownSite + 8:
    case S::kTransferSite + 8:
      goto done;
    case S::kAddLeadInSite + 8:
      goto after_add_lead_in;
    case S::kAddFirstSite + 8:
      goto after_add_first;
    case S::kAddSecondSite + 8:
      goto after_add_second;
    case S::kAddBlockSite + 8:
      goto after_add_block;
    case S::kAddNameSite + 8:
      goto after_add_name;
    case S::kAddFourthSite + 8:
      goto after_add_fourth;
    case S::kAddSecondNameSite + 8:
      goto after_add_second_name;
    case S::kShowSite + 8:
      goto after_show;
    case S::kPickSite + 8:
      goto after_pick;
    default:
      break;
  }
  S::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(Callee::kManagerGetter, S::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kSeveralChoiceObject, S::kObjectSite)) return 0;
after_object:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kScriptData, S::kScriptDataSite)) return 0;
after_script_data:
  // All three lookups are done before the code is looked at, so each branch finds the manager, the
  // list object and the script data ready in s1 to s3.
  ctx.r(kS3) = ctx.r(kV0);
  if (ctx.w(kS0) == Code::kBeginList) goto begin_list;
  if (ctx.w(kS0) == Code::kAddOption) goto add_option;
  if (ctx.w(kS0) == Code::kEndList) goto end_list;
done:
  ctx.r(kV0) = 0;
  S::kFrame.close(g);
  return g.ret();

begin_list:
  ctx.r(kA0) = ctx.r(kS3);
  // The lead-in is passed separately in the begin and add branches, because the end command 0x2E
  // passes none.
  if (!g.call(ScriptMethod::kPassLength, S::kBeginLeadInSite)) return 0;
after_begin_lead_in:
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, 1);
  if (!g.call(ScriptMethod::kRead, S::kBeginValueSite)) return 0;
after_begin_value:
  ctx.r(kS4) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, 1);
  if (!g.call(ScriptMethod::kRead, S::kBeginBlockSite)) return 0;
after_begin_block:
  ctx.r(kS5) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(ScriptMethod::kPassString, S::kBeginNameSite)) return 0;
after_begin_name:
  // Only after the operands are read does automatic advance matter. The list then starts with the
  // begin command's own target as entry 0 and a count of 1, which also discards whatever an
  // earlier list left there. The first value, in s4, is not kept on this path.
  if (g.load32(ctx.w(kS1) + ManagerRecord::kAutoAdvanceActive) != 0) {
    g.store32(P::block(0), ctx.w(kS5));
    g.store32(P::name(0), ctx.w(kV0));
    g.store32(P::kCount, 1);
    goto done;
  }
  // The name is taken from v0 directly, since no call stands between its read and this one.
  ctx.r(kA3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kS4);
  ctx.r(kA2) = ctx.r(kS5);
  if (!g.call(Callee::kBeginShownList, S::kBeginShownSite)) return 0;
  goto done;

add_option:
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(ScriptMethod::kPassLength, S::kAddLeadInSite)) return 0;
after_add_lead_in:
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, 1);
  if (!g.call(ScriptMethod::kRead, S::kAddFirstSite)) return 0;
after_add_first:
  ctx.r(kS4) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, 1);
  if (!g.call(ScriptMethod::kRead, S::kAddSecondSite)) return 0;
after_add_second:
  ctx.r(kS5) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, 1);
  if (!g.call(ScriptMethod::kRead, S::kAddBlockSite)) return 0;
after_add_block:
  ctx.r(kS6) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(ScriptMethod::kPassString, S::kAddNameSite)) return 0;
after_add_name:
  ctx.r(kS7) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, 1);
  if (!g.call(ScriptMethod::kRead, S::kAddFourthSite)) return 0;
after_add_fourth:
  ctx.r(kFp) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(ScriptMethod::kPassString, S::kAddSecondNameSite)) return 0;
after_add_second_name:
  // Of the option's six operands only the third and fourth, its block and name, go into the pick
  // list. The other four are read so that the position moves past them and are used only when the
  // choice is shown.
  if (g.load32(ctx.w(kS1) + ManagerRecord::kAutoAdvanceActive) != 0) {
    ctx.set_w(kV1, g.load32(P::kCount));
    // The count is also the index of the next free place. With room for 20 entries a count of 19
    // is still accepted and makes it 20; at 20 the option is refused before anything is written.
    if (ctx.w(kV1) >= P::kCapacity) raise_pick_list_full();
    g.store32(P::name(ctx.w(kV1)), ctx.w(kS7));
    g.store32(P::block(ctx.w(kV1)), ctx.w(kS6));
    // The count is raised after both words are stored, so the entries below it are complete.
    g.store32(P::kCount, ctx.w(kV1) + 1);
    goto done;
  }
  // Seven arguments: the list object, then the six operands in script order, in a1 to a3 and t0 to
  // t2. The last operand is still in v0 from its read.
  ctx.r(kT2) = ctx.r(kV0);
  ctx.r(kT1) = ctx.r(kFp);
  ctx.r(kT0) = ctx.r(kS7);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kS4);
  ctx.r(kA2) = ctx.r(kS5);
  ctx.r(kA3) = ctx.r(kS6);
  if (!g.call(Callee::kAddShownOption, S::kAddShownSite)) return 0;
  goto done;

end_list:
  if (g.load32(ctx.w(kS1) + ManagerRecord::kAutoAdvanceActive) != 0) goto pick;
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kShowList, S::kShowSite)) return 0;
after_show:
  // The answer 1 is returned only for the shown list; the begin and add commands, and an end that
  // picked, give 0.
  ctx.set_w(kV0, 1);
  S::kFrame.close(g);
  return g.ret();

pick:
  ctx.set_w(kA1, g.load32(P::kCount));
  // The count comes from guest memory and is checked again before use. Here a full list of 20 is
  // valid, so the test is for more than the capacity, unlike the one made when adding.
  if (ctx.w(kA1) > P::kCapacity) raise_pick_list_full();
  ctx.set_w(kA0, ctx.w(kS1) + ManagerRecord::kAutoAdvanceInterval);
  // The pick list's arrays have fixed addresses, so constants are passed and not stack addresses
  // as in the complete choice.
  ctx.set_w(kA2, P::kBlocks);
  ctx.set_w(kA3, P::kNames);
  if (!g.call(Callee::kPickOption, S::kPickSite)) return 0;
after_pick:
  ctx.r(kA0) = ctx.r(kS3);
  // The index returned is used for both arrays, so a pick of 0 goes to the target that the begin
  // command named.
  ctx.set_w(kA1, g.load32(P::block(ctx.w(kV0))));
  ctx.set_w(kA2, g.load32(P::name(ctx.w(kV0))));
  ctx.r(kA3) = 0;
  if (!g.call(Callee::kTransfer, S::kTransferSite)) return 0;
  goto done;
}

// --- page, wait and watch commands --------------------------------------------------------------

namespace {

// s0 to s2 hold the code, the manager and the page record, all needed after the pad claim and the
// page tests.
struct RecordReached {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kManagerSite = 0x12C820;
  static constexpr std::uint32_t kPageRecordSite = 0x12C82C;
  static constexpr std::uint32_t kClaimSite = 0x12C838;
  static constexpr std::uint32_t kAdvancePageSite = 0x12C854;
  static constexpr std::uint32_t kStopSite = 0x12C864;
  static constexpr std::uint32_t kPageSite = 0x12C870;
  static constexpr std::uint32_t kClearSite = 0x12C880;
  static constexpr std::uint32_t kReachedSite = 0x12C894;
  static constexpr std::uint32_t kReachedCopySite = 0x12C8A8;
};

// The frame of 304 bytes holds the saved registers in its first 56 and three arrays from 64 on,
// each with room for 20 words.
struct Watch {
  static constexpr std::uint32_t kEntry = 0x12CB48;
  static constexpr GuestFrame kFrame{
      304, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kRa, 48}}};
  // The three arrays of the frame: names, blocks and the values before.
  static constexpr std::uint32_t kNames = 64;
  // Each array takes 20 * 4 = 80 bytes, so the names run from 64 to 143, the blocks from 144 to
  // 223 and the earlier values from 224 to 303. That fills the frame exactly.
  static constexpr std::uint32_t kBlocks = 144;
  static constexpr std::uint32_t kBefore = 224;
  // Tied to the spacing of the three arrays. With a 21st label its name would land on the first
  // block word and its earlier value beyond the frame, so raising this number means moving the
  // arrays and enlarging the frame.
  static constexpr std::uint32_t kCapacity = 20;
  static constexpr std::uint32_t kManagerSite = 0x12CB68;
  static constexpr std::uint32_t kScriptDataSite = 0x12CB74;
  static constexpr std::uint32_t kLeadInSite = 0x12CB80;
  static constexpr std::uint32_t kCountSite = 0x12CB8C;
  static constexpr std::uint32_t kListLoop = 0x12CB98;
  static constexpr std::uint32_t kBlockSite = 0x12CBA0;
  static constexpr std::uint32_t kNameSite = 0x12CBB0;
  static constexpr std::uint32_t kBeforeLoop = 0x12CBC8;
  static constexpr std::uint32_t kBeforeSite = 0x12CBE0;
  static constexpr std::uint32_t kCodeSite = 0x12CC00;
  static constexpr std::uint32_t kOffsetSite = 0x12CC0C;
  static constexpr std::uint32_t kHandlerSite = 0x12CC18;
  static constexpr std::uint32_t kCommandSite = 0x12CC38;
  static constexpr std::uint32_t kAfterLoop = 0x12CC48;
  static constexpr std::uint32_t kAfterSite = 0x12CC60;
  static constexpr std::uint32_t kReportSite = 0x12CC78;
};

// s3 is used twice: for the manager while the records are fetched, and later for the value while
// the period is read.
struct Timer {
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kManagerSite = 0x12D248;
  static constexpr std::uint32_t kScriptDataSite = 0x12D254;
  static constexpr std::uint32_t kRecordSite = 0x12D260;
  static constexpr std::uint32_t kStopSite = 0x12D27C;
  static constexpr std::uint32_t kLeadInSite = 0x12D28C;
  static constexpr std::uint32_t kPassSite = 0x12D298;
  static constexpr std::uint32_t kValueSite = 0x12D2A4;
  static constexpr std::uint32_t kPeriodSite = 0x12D2B0;
  static constexpr std::uint32_t kStartSite = 0x12D2C4;
};

struct ArmLabel {
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kManagerSite = 0x12D978;
  static constexpr std::uint32_t kScriptDataSite = 0x12D984;
  static constexpr std::uint32_t kRecordSite = 0x12D990;
  static constexpr std::uint32_t kLeadInSite = 0x12D99C;
  static constexpr std::uint32_t kBlockSite = 0x12D9A8;
  static constexpr std::uint32_t kNameSite = 0x12D9B4;
  static constexpr std::uint32_t kArmSite = 0x12D9D4;
};

struct SceneCommand {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kManagerSite = 0x12E658;
  static constexpr std::uint32_t kScriptDataSite = 0x12E664;
  static constexpr std::uint32_t kNothingSite = 0x12E674;
  static constexpr std::uint32_t kValueSite = 0x12E684;
  static constexpr std::uint32_t kSceneSite = 0x12E68C;
};

// s2 carries the progress word across the story start, which runs while that word is cleared.
struct Restart {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kManagerSite = 0x133F78;
  static constexpr std::uint32_t kScriptDataSite = 0x133F84;
  static constexpr std::uint32_t kClaimSite = 0x133F90;
  static constexpr std::uint32_t kInputSite = 0x133FC8;
  static constexpr std::uint32_t kProgressSite = 0x133FD0;
  static constexpr std::uint32_t kClearProgressSite = 0x133FD8;
  static constexpr std::uint32_t kStartSite = 0x133FE0;
  static constexpr std::uint32_t kRestoreProgressSite = 0x133FEC;
};

}  // namespace

// a1 = control code (0x27, 0x28): automatic advance ended and the page record's word 48 cleared
// when no page is active, then the record of the label reached (or its copy).
//
// s0 the code, s1 the manager, s2 the page record.
std::uint64_t guest_12C808(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = RecordReached;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kManagerSite + 8:
      goto after_manager;
    case R::kPageRecordSite + 8:
      goto after_page_record;
    case R::kClaimSite + 8:
      goto after_claim;
    case R::kAdvancePageSite + 8:
      goto after_advance_page;
    case R::kStopSite + 8:
      goto after_stop;
    case R::kPageSite + 8:
      goto after_page;
    case R::kClearSite + 8:
      goto after_clear;
    case R::kReachedSite + 8:
    case R::kReachedCopySite + 8:
      goto done;
    default:
      break;
  }
  R::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(Callee::kManagerGetter, R::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kPageRecord, R::kPageRecordSite)) return 0;
after_page_record:
  ctx.r(kS2) = ctx.r(kV0);
  // The claim comes before the test of automatic advance, so it is made each time the command
  // runs, even when there is nothing to stop.
  ctx.set_w(kA0, kCommandClaimant);
  if (!g.call(Callee::kPadClaim, R::kClaimSite)) return 0;
after_claim:
  // Automatic advance is stopped only if three things hold: the claim answered 0, the advance is
  // running, and no page is active. Each failed condition skips just the stop; the steps after it
  // still run.
  if (ctx.r(kV0) != 0) goto page;
  if (g.load32(ctx.w(kS1) + ManagerRecord::kAutoAdvanceActive) == 0) goto page;
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kPageActive, R::kAdvancePageSite)) return 0;
after_advance_page:
  if (ctx.r(kV0) != 0) goto page;
  ctx.set_w(kA0, ctx.w(kS1) + ManagerRecord::kAutoAdvanceInterval);
  if (!g.call(Callee::kStopAutoAdvance, R::kStopSite)) return 0;
after_stop:
page:
  // The page is tested again because the test above was made on only one of the ways here. While a
  // page is active, its word 48 is left as it is.
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kPageActive, R::kPageSite)) return 0;
after_page:
  if (ctx.r(kV0) != 0) goto registration;
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kClearPageWordFortyEight, R::kClearSite)) return 0;
after_clear:
registration:
  // A code other than 0x27 and 0x28 records nothing, though the steps above have already run for
  // it.
  if (ctx.w(kS0) == Code::kRecordReached) {
    if (!g.call(Callee::kRecordReached, R::kReachedSite)) return 0;
  } else if (ctx.w(kS0) == Code::kRecordReachedCopy) {
    if (!g.call(Callee::kRecordReachedCopy, R::kReachedCopySite)) return 0;
  }
done:
  ctx.r(kV0) = 0;
  R::kFrame.close(g);
  return g.ret();
}

// a1 = the current mode object (0x76): the values of a list of labels taken before and after one
// variable command that the mode object runs, each change reported. The frame holds at most
// kCapacity labels.
//
// s0 the mode object, s1 the manager, s2 the script data, s3 the count, s4 the index (the read
// offset while the command runs), s5 the command's code.
std::uint64_t guest_12CB48(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using W = Watch;
  // The command nests another one: it reads the next command's code itself and runs it through the
  // mode object, so when this routine returns, the watched command is done too.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case W::kEntry:
      break;
    case W::kManagerSite + 8:
      goto after_manager;
    case W::kScriptDataSite + 8:
      goto after_script_data;
    case W::kLeadInSite + 8:
      goto after_lead_in;
    case W::kCountSite + 8:
      goto after_count;
    case W::kBlockSite + 8:
      goto after_block;
    case W::kNameSite + 8:
      goto after_name;
    case W::kBeforeSite + 8:
      goto after_before;
    case W::kCodeSite + 8:
      goto after_code;
    case W::kOffsetSite + 8:
      goto after_offset;
    case W::kHandlerSite + 8:
      goto after_handler;
    case W::kCommandSite + 8:
      goto after_command;
    case W::kAfterSite + 8:
      goto after_after;
    case W::kReportSite + 8:
      goto after_report;
    default:
      raise_unknown_resume_point(W::kEntry, ctx.pc);
  }
  W::kFrame.open(g);
  // This class's stubs leave a1 alone, so it holds the mode object and not a control code.
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(Callee::kManagerGetter, W::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kScriptData, W::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(ScriptMethod::kPassLength, W::kLeadInSite)) return 0;
after_lead_in:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, 1);
  if (!g.call(ScriptMethod::kRead, W::kCountSite)) return 0;
after_count:
  ctx.r(kS3) = ctx.r(kV0);
  // Checked before the first word is stored, because the count comes from the script and the
  // arrays have a fixed size.
  if (ctx.w(kS3) > W::kCapacity) {
    throw std::runtime_error("12CB48 watch list holds at most 20 labels");
  }

  ctx.r(kS4) = 0;
  // The index is in s4, and the arrays are addressed from sp. Both are the same again after a call
  // returns, which lets the switch resume in the middle of a round.
  while (ctx.w(kS4) < ctx.w(kS3)) {
    ctx.r(kA0) = ctx.r(kS2);
    ctx.set_w(kA1, 1);
    if (!g.call(ScriptMethod::kRead, W::kBlockSite)) return 0;
  after_block:
    g.store32(g.sp() + W::kBlocks + 4 * ctx.w(kS4), ctx.w(kV0));
    ctx.r(kA0) = ctx.r(kS2);
    if (!g.call(ScriptMethod::kPassString, W::kNameSite)) return 0;
  after_name:
    g.store32(g.sp() + W::kNames + 4 * ctx.w(kS4), ctx.w(kV0));
    ctx.set_w(kS4, ctx.w(kS4) + 1);
    g.loop(W::kListLoop);
  }

  ctx.r(kS4) = 0;
  // A second pass takes the values only after the whole list has been read, so all of them are
  // from before the watched command.
  while (ctx.w(kS4) < ctx.w(kS3)) {
    ctx.r(kA0) = ctx.r(kS1);
    ctx.set_w(kA1, g.load32(g.sp() + W::kBlocks + 4 * ctx.w(kS4)));
    ctx.set_w(kA2, g.load32(g.sp() + W::kNames + 4 * ctx.w(kS4)));
    if (!g.call(Callee::kEvaluateLabel, W::kBeforeSite)) return 0;
  after_before:
    g.store32(g.sp() + W::kBefore + 4 * ctx.w(kS4), ctx.w(kV0));
    ctx.set_w(kS4, ctx.w(kS4) + 1);
    g.loop(W::kBeforeLoop);
  }

  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, 1);
  if (!g.call(ScriptMethod::kRead, W::kCodeSite)) return 0;
after_code:
  // The byte after the list is the watched command's own code. Its operands stay unread, for the
  // command to read itself.
  ctx.r(kS5) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = 0;
  if (!g.call(ScriptMethod::kMove, W::kOffsetSite)) return 0;
after_offset:
  // The index loop is finished, so s4 can carry the read offset until the command is called.
  ctx.r(kS4) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  // The handler is looked up under 0x68 whichever code was read. The code itself travels in a3,
  // and the operate class's stubs copy it to a1, so the routine can still tell an immediate from a
  // second variable.
  ctx.set_w(kA1, Code::kOperateImmediate);
  if (!g.call(ManagerRoutine::kHandlerWord, W::kHandlerSite)) return 0;
after_handler:
  ctx.r(kA1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA2) = ctx.r(kS4);
  ctx.r(kA3) = ctx.r(kS5);
  ctx.set_w(kT9, g.load32(g.load32(ctx.w(kS0)) + kModeCommandSlot));
  if (!g.call_indirect(ctx.w(kT9), W::kCommandSite)) return 0;
after_command:

  ctx.r(kS4) = 0;
  // The same labels in the same order as in the first pass, so index i pairs the new value with
  // the one stored before the command.
  while (ctx.w(kS4) < ctx.w(kS3)) {
    ctx.r(kA0) = ctx.r(kS1);
    ctx.set_w(kA1, g.load32(g.sp() + W::kBlocks + 4 * ctx.w(kS4)));
    ctx.set_w(kA2, g.load32(g.sp() + W::kNames + 4 * ctx.w(kS4)));
    if (!g.call(Callee::kEvaluateLabel, W::kAfterSite)) return 0;
  after_after:
    // The new value goes straight from v0 into the third argument, after the name and the value
    // from before. No comparison is made here: the report routine is called for each label and
    // gets both values.
    ctx.r(kA2) = ctx.r(kV0);
    ctx.set_w(kA0, g.load32(g.sp() + W::kNames + 4 * ctx.w(kS4)));
    ctx.set_w(kA1, g.load32(g.sp() + W::kBefore + 4 * ctx.w(kS4)));
    if (!g.call(Callee::kReportWatch, W::kReportSite)) return 0;
  after_report:
    ctx.set_w(kS4, ctx.w(kS4) + 1);
    g.loop(W::kAfterLoop);
  }
  ctx.r(kV0) = 0;
  W::kFrame.close(g);
  return g.ret();
}

// a1 = control code: the periodic timer stopped (0x29) or started with a value and a period
// (0x79, whose first operand byte is passed over).
//
// s0 the code (the manager while the records are fetched), s1 the script data, s2 the timer
// record, s3 the value.
std::uint64_t guest_12D228(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using T = Timer;
  // Only the start code has operands, so the lead-in is passed in that branch and not before the
  // code is tested.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case T::kManagerSite + 8:
      goto after_manager;
    case T::kScriptDataSite + 8:
      goto after_script_data;
    case T::kRecordSite + 8:
      goto after_record;
    case T::kStopSite + 8:
    case T::kStartSite + 8:
      goto done;
    case T::kLeadInSite + 8:
      goto after_lead_in;
    case T::kPassSite + 8:
      goto after_pass;
    case T::kValueSite + 8:
      goto after_value;
    case T::kPeriodSite + 8:
      goto after_period;
    default:
      break;
  }
  T::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(Callee::kManagerGetter, T::kManagerSite)) return 0;
after_manager:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Callee::kScriptData, T::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Callee::kTimerRecord, T::kRecordSite)) return 0;
after_record:
  ctx.r(kS2) = ctx.r(kV0);
  // Stopping needs nothing but the timer record. The script data fetched above is not used on this
  // path.
  if (ctx.w(kS0) == Code::kStopTimer) {
    ctx.r(kA0) = ctx.r(kS2);
    if (!g.call(Callee::kStopTimer, T::kStopSite)) return 0;
    goto done;
  }
  if (ctx.w(kS0) != Code::kStartTimer) goto done;
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(ScriptMethod::kPassLength, T::kLeadInSite)) return 0;
after_lead_in:
  // Uses s1, where this routine keeps the script data. The byte it steps over comes before the two
  // numbers.
  script_data_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kMove, T::kPassSite)) return 0;
after_pass:
  // Value and period are 4 bytes each, so with the byte passed before them the operands take 9
  // bytes.
  script_data_arguments(ctx, 4);
  if (!g.call(ScriptMethod::kRead, T::kValueSite)) return 0;
after_value:
  ctx.r(kS3) = ctx.r(kV0);
  script_data_arguments(ctx, 4);
  if (!g.call(ScriptMethod::kRead, T::kPeriodSite)) return 0;
after_period:
  ctx.r(kA2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kS3);
  if (!g.call(Callee::kStartTimer, T::kStartSite)) return 0;
done:
  ctx.r(kV0) = 0;
  T::kFrame.close(g);
  return g.ret();
}

// 0x7C: the label record armed with a label and the current position, unless automatic advance
// runs (the operands are read either way).
//
// s0 the manager, s1 the script data, s2 the label record, s3 the block.
std::uint64_t guest_12D960(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using A = ArmLabel;
  // The name's address is in v0 when the flag is tested, and nothing is called before it is used,
  // so it needs no saved register.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case A::kManagerSite + 8:
      goto after_manager;
    case A::kScriptDataSite + 8:
      goto after_script_data;
    case A::kRecordSite + 8:
      goto after_record;
    case A::kLeadInSite + 8:
      goto after_lead_in;
    case A::kBlockSite + 8:
      goto after_block;
    case A::kNameSite + 8:
      goto after_name;
    case A::kArmSite + 8:
      goto done;
    default:
      break;
  }
  A::kFrame.open(g);
  if (!g.call(Callee::kManagerGetter, A::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kScriptData, A::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kLabelRecord, A::kRecordSite)) return 0;
after_record:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(ScriptMethod::kPassLength, A::kLeadInSite)) return 0;
after_lead_in:
  script_data_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, A::kBlockSite)) return 0;
after_block:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(ScriptMethod::kPassString, A::kNameSite)) return 0;
after_name:
  // Tested only after the block and the name are read. Skipping the command earlier would leave
  // the position in the middle of its operands.
  if (g.load32(ctx.w(kS0) + ManagerRecord::kAutoAdvanceActive) != 0) goto done;
  ctx.r(kA2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kS3);
  if (!g.call(Callee::kArmLabelRecord, A::kArmSite)) return 0;
done:
  ctx.r(kV0) = 0;
  A::kFrame.close(g);
  return g.ret();
}

// a1 = control code: 0x23 calls an empty routine of the scene module and returns 1; 0x47 hands
// the byte after it to another.
std::uint64_t guest_12E640(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = SceneCommand;
  // Both codes share the lookups, but only 0x23 answers 1. Unknown codes and 0x47 give 0.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case S::kManagerSite + 8:
      goto after_manager;
    case S::kScriptDataSite + 8:
      goto after_script_data;
    case S::kNothingSite + 8:
      goto after_nothing;
    case S::kValueSite + 8:
      goto after_value;
    case S::kSceneSite + 8:
      goto done;
    default:
      break;
  }
  S::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(Callee::kManagerGetter, S::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, S::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS1) = ctx.r(kV0);
  if (ctx.w(kS0) == Code::kNothing) {
    if (!g.call(Callee::kNothing, S::kNothingSite)) return 0;
  after_nothing:
    // Has its own exit, because the shared one would clear v0.
    ctx.set_w(kV0, 1);
    S::kFrame.close(g);
    return g.ret();
  }
  if (ctx.w(kS0) != Code::kSceneValue) goto done;
  // The operand is read at once; no length lead-in is passed for this code.
  script_data_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, S::kValueSite)) return 0;
after_value:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kSceneValue, S::kSceneSite)) return 0;
done:
  ctx.r(kV0) = 0;
  S::kFrame.close(g);
  return g.ret();
}

// 0x1A: the manager's input object run once, then the story restarted at its initial label with
// the progress registration off for the jump and back as it was after; the end flag cleared.
// Returns 1.
//
// s0 the manager, s1 the script data, s2 the registration switch as found.
std::uint64_t guest_133F60(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = Restart;
  // The order matters: the progress word is read before it is cleared, the story is started while
  // it is clear, and only then is it put back.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kManagerSite + 8:
      goto after_manager;
    case R::kScriptDataSite + 8:
      goto after_script_data;
    case R::kClaimSite + 8:
      goto after_claim;
    case R::kInputSite + 8:
      goto after_input;
    case R::kProgressSite + 8:
      goto after_progress;
    case R::kClearProgressSite + 8:
      goto after_clear_progress;
    case R::kStartSite + 8:
      goto after_start;
    case R::kRestoreProgressSite + 8:
      goto after_restore_progress;
    default:
      break;
  }
  R::kFrame.open(g);
  if (!g.call(Callee::kManagerGetter, R::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kScriptData, R::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.set_w(kA0, kCommandClaimant);
  if (!g.call(Callee::kPadClaim, R::kClaimSite)) return 0;
after_claim:
  // If the claim does not answer 0, nothing is restarted, but the command still returns 1, as it
  // does after a restart.
  if (ctx.r(kV0) != 0) goto done;
  // a0 is the object whose address is stored in the manager, so it is loaded and not computed as a
  // field address.
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + ManagerRecord::kSystemMenuObject));
  if (!g.call(Callee::kInputObjectStep, R::kInputSite)) return 0;
after_input:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(ScriptMethod::kProgressWord, R::kProgressSite)) return 0;
after_progress:
  // Saved after the input object has run, so a change it makes to the word is kept.
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(ScriptMethod::kClearProgressWord, R::kClearProgressSite)) return 0;
after_clear_progress:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kStoryStart, R::kStartSite)) return 0;
after_start:
  // Restores the value found, which may be 0: a word that was already clear stays clear.
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS2);
  if (!g.call(ScriptMethod::kSetProgressWord, R::kRestoreProgressSite)) return 0;
after_restore_progress:
  // Comes after the story start, so the restarted script begins with the flag at 0 whatever the
  // start left in it.
  g.store32(ctx.w(kS1) + ScriptDataRecord::kEndFlag, 0);
done:
  ctx.set_w(kV0, 1);
  R::kFrame.close(g);
  return g.ret();
}

// --- the script call command ---------------------------------------------------------------------

namespace {

struct ScriptCall {
  static constexpr std::uint32_t kEntry = 0x12CF30;
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kManagerSite = 0x12CF48;
  static constexpr std::uint32_t kResumeRecordSite = 0x12CF54;
  static constexpr std::uint32_t kScriptDataSite = 0x12CF60;
  static constexpr std::uint32_t kLeadInSite = 0x12CF6C;
  static constexpr std::uint32_t kBlockSite = 0x12CF78;
  static constexpr std::uint32_t kNameSite = 0x12CF84;
  static constexpr std::uint32_t kCallSite = 0x12CF98;
};

}  // namespace

// The script call: its block and label name read, then the sub-script entered through the script
// call record, which keeps the position to come back to; 0.
std::uint64_t guest_12CF30(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using C = ScriptCall;
  // The call goes through the resume record, the same record whose hold the page start steps test.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case C::kManagerSite + 8:
      goto after_manager;
    case C::kResumeRecordSite + 8:
      goto after_resume_record;
    case C::kScriptDataSite + 8:
      goto after_script_data;
    case C::kLeadInSite + 8:
      goto after_lead_in;
    case C::kBlockSite + 8:
      goto after_block;
    case C::kNameSite + 8:
      goto after_name;
    case C::kCallSite + 8:
      goto done;
    default:
      break;
  }
  C::kFrame.open(g);
  if (!g.call(Callee::kManagerGetter, C::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kResumeRecord, C::kResumeRecordSite)) return 0;
after_resume_record:
  // The record waits in s2, as the operands in between need a0 and a1.
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kScriptData, C::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(ScriptMethod::kPassLength, C::kLeadInSite)) return 0;
after_lead_in:
  script_data_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, C::kBlockSite)) return 0;
after_block:
  // The manager is no longer needed, so s0 takes the block.
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(ScriptMethod::kPassString, C::kNameSite)) return 0;
after_name:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kS0);
  ctx.r(kA2) = ctx.r(kV0);
  // Called after the name has been read, so the read position stands behind the whole command at
  // that moment, which is where the script should go on after the sub-script.
  if (!g.call(Callee::kScriptCall, C::kCallSite)) return 0;
done:
  ctx.r(kV0) = 0;
  C::kFrame.close(g);
  return g.ret();
}

// --- the page-start sequences --------------------------------------------------------------------

namespace {

struct FontStyleReset {
  static constexpr std::uint32_t kEntry = 0x12F680;
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kManagerSite = 0x12F688;
  static constexpr std::uint32_t kFontSite = 0x12F694;
  static constexpr std::uint32_t kColourJump = 0x12F6B4;
  // The colours of the page's text.
  static constexpr std::uint32_t kRed = 112;
  static constexpr std::uint32_t kGreen = 64;
};

}  // namespace

// The page text's colours: (112, 64, 0) and a second colour of 0, through 0x16A9F0.
std::uint64_t guest_12F680(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = FontStyleReset;
  // Used as a step of the two styled page sequences, in the place where the other sequences set
  // the neutral colour.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kFontSite + 8:
      goto after_font;
    default:
      break;
  }
  F::kFrame.open(g);
  if (!g.call(Callee::kManagerGetter, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFontObject, F::kFontSite)) return 0;
after_font:
  ctx.r(kA0) = ctx.r(kV0);
  // The seven arguments are the font object, three parts of the first colour in a1 to a3 and three
  // of the second in t0 to t2. They are set before the frame is closed, and closing does not touch
  // them.
  ctx.set_w(kA1, F::kRed);
  ctx.set_w(kA2, F::kGreen);
  ctx.r(kA3) = 0;
  ctx.r(kT0) = 0;
  ctx.r(kT1) = 0;
  ctx.r(kT2) = 0;
  F::kFrame.close(g);
  return g.tail_jump(Callee::kFontColours, F::kColourJump);
}

namespace {

// One call of a page-start sequence: its target with the sequence's a0 (held in s0), or with the
// previous call's result (the manager for the page clear); a1 a flag when it takes one.
struct SequenceStep {
  // Tells where a step's a0 comes from. kPreviousResult takes v0 as the last call left it, so such
  // a step depends on the one directly before it; kNone leaves a0 unchanged.
  enum class First : std::uint8_t { kHeld, kPreviousResult, kNone };
  // The guest address that is called, either a routine of this program's page module or one of
  // another module.
  std::uint32_t target;
  First a0;
  std::int32_t flag;  // -1: a1 untouched
};

using SequenceFirst = SequenceStep::First;

// Builds the common kind of step. A flag of 0 is a real value for a1 and differs from the default
// of -1, with which a1 is not written.
constexpr SequenceStep held(std::uint32_t target, std::int32_t flag = -1) {
  return {target, SequenceFirst::kHeld, flag};
}
// The manager getter directly before the page clear gives it its a0. The two steps must stay next
// to each other in this order.
constexpr SequenceStep kManagerStep{Callee::kManagerGetter, SequenceFirst::kNone, -1};
constexpr SequenceStep kClearPageStep{Callee::kClearTextPage, SequenceFirst::kPreviousResult, -1};

// A single step that takes no a0. This is what makes page_start_sequence choose the frame without
// s0.
constexpr std::array<SequenceStep, 1> kReadbackMarkSequence = {
    {{Callee::kReadbackMarkEntry, SequenceFirst::kNone, -1}}};
// Ends the styled page by clearing the text page after the registration. It differs from the next
// sequence only in the registration word, 1 here and 0 there.
constexpr std::array<SequenceStep, 6> kStyledPageSequence = {
    {held(Callee::kFontObjectReset), held(FontStyleReset::kEntry), held(Callee::kReadbackMarkEntry),
     held(Callee::kPageRegistrationEntry, 1), kManagerStep, kClearPageStep}};
constexpr std::array<SequenceStep, 6> kStyledPageUnhookedSequence = {
    {held(Callee::kFontObjectReset), held(FontStyleReset::kEntry), held(Callee::kReadbackMarkEntry),
     held(Callee::kPageRegistrationEntry, 0), kManagerStep, kClearPageStep}};
// Begins with the hold check, whose answer is dropped like that of the other steps, so the
// sequence runs to its end even when something holds.
constexpr std::array<SequenceStep, 6> kCheckedPageSequence = {
    {held(Callee::kHoldCheckEntry), held(Callee::kFontObjectReset),
     held(Callee::kFontColourResetEntry), held(Callee::kReadbackMarkEntry), kManagerStep,
     kClearPageStep}};
// The shortest of the sequences that keep a0: no registration, no hold check and no clearing of
// the text page.
constexpr std::array<SequenceStep, 3> kPlainPageSequence = {{held(Callee::kFontObjectReset),
                                                             held(Callee::kFontColourResetEntry),
                                                             held(Callee::kReadbackMarkEntry)}};

// The calls of a sequence, as offsets from its entry.
struct SequenceSite {
  // Distance from a sequence's entry to its first call; the calls then follow each other at 8
  // bytes, one call and one delay slot each.
  static constexpr std::uint32_t kFirst = 0x10;
  static constexpr std::uint32_t kStride = 8;
};

template <std::uint32_t kEntry>
constexpr std::uint32_t sequence_site(std::size_t step) {
  // For the sequence at 0x12F7B8, step 0 is called from 0x12F7C8 and step 5 from 0x12F7F0, so the
  // return addresses are 0x12F7D0 and 0x12F7F8.
  return kEntry + SequenceSite::kFirst + SequenceSite::kStride * static_cast<std::uint32_t>(step);
}

// A page-start sequence: its page start entries in order, each with the sequence's own a0; 0.
template <std::uint32_t kEntry, const auto& kSteps>
std::uint64_t page_start_sequence(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // A sequence of more than one step must keep its a0 in s0 across the calls, so s0 is saved too.
  // The one-step sequence saves ra alone.
  constexpr bool kHoldsA0 = kSteps.size() > 1;
  constexpr GuestFrame kFrame =
      kHoldsA0 ? GuestFrame{16, {{kS0, 0}, {kRa, 8}}} : GuestFrame{16, {{kRa, 0}}};
  // One body serves all the sequences, so the resume point is found by calculation and not by a
  // switch. The step number is a C++ local; it is worked out again from pc at each entry and need
  // not outlive a call that breaks off.
  GuestCode g(token, ctx, memory);
  std::size_t step = 0;
  if (ctx.pc != kEntry) {
    while (step < kSteps.size() && ctx.pc != sequence_site<kEntry>(step) + 8) ++step;
    // No step returns to this pc. Starting again from the first step would open a second frame, so
    // the pc is refused.
    if (step == kSteps.size()) raise_unknown_resume_point(kEntry, ctx.pc);
    // The step found is the one that has just returned, and the loop goes on with the one after
    // it. With pc 0x12F7D0 in the sequence at 0x12F7B8, step 0 is found and step 1 runs next.
    ++step;
  } else {
    kFrame.open(g);
    // Done only on a fresh entry. On a resumed one a0 belongs to the finished call, while s0 still
    // holds the sequence's value.
    if (kHoldsA0) ctx.r(kS0) = ctx.r(kA0);
  }
  for (; step < kSteps.size(); ++step) {
    const SequenceStep& s = kSteps[step];
    // a0 is set again before each step that wants it, since the step before may have changed it.
    // v0 is not touched between two steps, so the previous result is still there for a step that
    // takes it.
    if (s.a0 == SequenceFirst::kHeld) ctx.r(kA0) = ctx.r(kS0);
    if (s.a0 == SequenceFirst::kPreviousResult) ctx.r(kA0) = ctx.r(kV0);
    if (s.flag >= 0) ctx.set_w(kA1, static_cast<std::uint32_t>(s.flag));
    if (!g.call(s.target, sequence_site<kEntry>(step))) return 0;
  }
  // The results of the steps are dropped and the sequence answers 0.
  ctx.r(kV0) = 0;
  kFrame.close(g);
  return g.ret();
}

}  // namespace

// --- wrappers ------------------------------------------------------------------------------------

namespace {

// The calls of a wrapper that hands the choice task to a routine, as offsets from its entry.
struct ChoiceTaskWrapper {
  // The sites below are offsets and not addresses, because the template is used at two entries
  // with the same layout. For the entry 0x131930 the last call is at 0x131950.
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kManagerSite = 0x8;
  static constexpr std::uint32_t kTaskSite = 0x14;
  static constexpr std::uint32_t kRoutineSite = 0x20;
};

// The choice task handed to kRoutine; 0.
template <std::uint32_t kEntry, std::uint32_t kRoutine>
std::uint64_t choice_task_wrapper(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using W = ChoiceTaskWrapper;
  // Nothing has to outlive a call here: each result in v0 is the next call's a0, so ra is the only
  // register saved.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    // Entry and offset are both compile-time constants, so their sum can be a case label in each
    // instance of the template.
    case kEntry + W::kManagerSite + 8:
      goto after_manager;
    case kEntry + W::kTaskSite + 8:
      goto after_task;
    case kEntry + W::kRoutineSite + 8:
      goto done;
    default:
      break;
  }
  W::kFrame.open(g);
  if (!g.call(Callee::kManagerGetter, kEntry + W::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kChoiceEntries, kEntry + W::kTaskSite)) return 0;
after_task:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(kRoutine, kEntry + W::kRoutineSite)) return 0;
done:
  ctx.r(kV0) = 0;
  W::kFrame.close(g);
  return g.ret();
}

struct NameInputHandler {
  static constexpr std::uint32_t kEntry = 0x1325B0;
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kManagerSite = 0x1325BC;
  static constexpr std::uint32_t kHandlerSite = 0x1325C8;
  static constexpr std::uint32_t kInstallSite = 0x1325D8;
};

}  // namespace

// The object of the getter 0x120D78 becomes the input handler; 0.
std::uint64_t guest_1325B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using N = NameInputHandler;
  // Needs the results of two getters at once, so the first, the manager, is kept in s0 while the
  // second runs.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case N::kManagerSite + 8:
      goto after_manager;
    case N::kHandlerSite + 8:
      goto after_handler;
    case N::kInstallSite + 8:
      goto done;
    default:
      break;
  }
  N::kFrame.open(g);
  if (!g.call(Callee::kManagerGetter, N::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  if (!g.call(Callee::kNameInputHandler, N::kHandlerSite)) return 0;
after_handler:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kV0);
  // Installed through the same manager routine that sets the mode object, with the manager in a0
  // and the new object in a1.
  if (!g.call(ManagerRoutine::kSetModeObject, N::kInstallSite)) return 0;
done:
  ctx.r(kV0) = 0;
  N::kFrame.close(g);
  return g.ret();
}

// --- the horizontal skip -------------------------------------------------------------------------

namespace {

struct HorizontalSkip {
  static constexpr std::uint32_t kEntry = 0x1326E0;
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kManagerSite = 0x1326F8;
  static constexpr std::uint32_t kFontSite = 0x132704;
  static constexpr std::uint32_t kScriptDataSite = 0x132710;
  static constexpr std::uint32_t kWidthSite = 0x13271C;
  static constexpr std::uint32_t kPenSite = 0x132728;
  static constexpr std::uint32_t kRightSite = 0x132734;
  static constexpr std::uint32_t kLeftSite = 0x132740;
  static constexpr std::uint32_t kNewLineSite = 0x13275C;
  static constexpr std::uint32_t kMoveSite = 0x132770;
};

}  // namespace

// The horizontal skip of its 2-byte operand N: a new line first when the skip would pass the right
// edge and the pen is not at the left edge, then the pen N and the spacing to the right; 0.
std::uint64_t guest_1326E0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using H = HorizontalSkip;
  // Everything is gathered first, the width from the script and three positions from the font
  // object; the decision is made after the last of them. Only the new line in between depends on
  // it, and the move is made either way.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case H::kManagerSite + 8:
      goto after_manager;
    case H::kFontSite + 8:
      goto after_font;
    case H::kScriptDataSite + 8:
      goto after_script_data;
    case H::kWidthSite + 8:
      goto after_width;
    case H::kPenSite + 8:
      goto after_pen;
    case H::kRightSite + 8:
      goto after_right;
    case H::kLeftSite + 8:
      goto after_left;
    case H::kNewLineSite + 8:
      goto move;
    case H::kMoveSite + 8:
      goto done;
    default:
      break;
  }
  H::kFrame.open(g);
  if (!g.call(Callee::kManagerGetter, H::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFontObject, H::kFontSite)) return 0;
after_font:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kScriptData, H::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kA0) = ctx.r(kV0);
  // The operand is read without passing a lead-in and is used as read, without sign extension, so
  // it counts as a width from 0 to 65535.
  ctx.set_w(kA1, 2);
  if (!g.call(ScriptMethod::kRead, H::kWidthSite)) return 0;
after_width:
  // s0 held the manager up to here and holds the width N from now on.
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kPenX, H::kPenSite)) return 0;
after_pen:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kRightEdge, H::kRightSite)) return 0;
after_right:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kLeftEdge, H::kLeftSite)) return 0;
after_left:
  // No new line when pen + N is at most the right edge, or when the pen is already at the left
  // edge. With the edge at 600 and the pen at 500, N = 80 ends at 580 and stays; N = 120 would end
  // at 620 and starts a new line first. A pen at the left edge would gain nothing from another
  // line.
  if (static_cast<std::int32_t>(ctx.w(kS3)) >= static_cast<std::int32_t>(ctx.w(kS2) + ctx.w(kS0)) ||
      ctx.w(kS2) == ctx.w(kV0)) {
    goto move;
  }
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kStartNewLine, H::kNewLineSite)) return 0;
move:
  // The full N is moved after a new line as well; the part that would have fitted on the old line
  // is not taken off.
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS0);
  if (!g.call(Callee::kMovePenBy, H::kMoveSite)) return 0;
done:
  ctx.r(kV0) = 0;
  H::kFrame.close(g);
  return g.ret();
}

// --- widths and the line centring ----------------------------------------------------------------

namespace {

// s0 to s5 hold, during the loop, the font object, the text's address, the spacing, the length,
// the byte index and the sum.
struct ArgumentWidth {
  static constexpr std::uint32_t kEntry = 0x133930;
  static constexpr GuestFrame kFrame{
      64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kRa, 48}}};
  static constexpr std::uint32_t kManagerSite = 0x133950;
  static constexpr std::uint32_t kScriptDataSite = 0x13395C;
  static constexpr std::uint32_t kFontSite = 0x133968;
  static constexpr std::uint32_t kTableJumpSite = 0x133990;
  static constexpr std::uint32_t kSpacingSite = 0x1339B4;
  static constexpr std::uint32_t kSlotSite = 0x1339C4;
  static constexpr std::uint32_t kLengthSite = 0x1339D0;
  static constexpr std::uint32_t kLoopHead = 0x1339E0;
  static constexpr std::uint32_t kUnitSite = 0x1339F4;
  // Five words, one for each of the codes 13 to 17, which name places inside the guest routine.
  // They are turned into slot numbers by the list that follows the struct.
  static constexpr std::uint32_t kJumpTable = 0x22AB58;
  static constexpr std::uint32_t kFirstCode = 13;
  static constexpr std::uint32_t kCodeCount = 5;
};

// The continuation of each word of the game's table at 0x22AB58: the argument slot it measures.
constexpr JumpTableTarget kArgumentWidthSlots[] = {
    {0x1339AC, 0}, {0x133A20, 1}, {0x133A28, 4}, {0x133A30, 2}, {0x133A38, 3}};

// The eight saved s registers leave room in an 80-byte frame: nine values of 8 bytes take 72. The
// body itself uses s0 to s4.
struct RunWidth {
  static constexpr std::uint32_t kEntry = 0x133A40;
  static constexpr GuestFrame kFrame{80,
                                     {{kS0, 0},
                                      {kS1, 8},
                                      {kS2, 16},
                                      {kS3, 24},
                                      {kS4, 32},
                                      {kS5, 40},
                                      {kS6, 48},
                                      {kS7, 56},
                                      {kRa, 64}}};
  static constexpr std::uint32_t kManagerSite = 0x133A64;
  static constexpr std::uint32_t kScriptDataSite = 0x133A70;
  static constexpr std::uint32_t kFontSite = 0x133A7C;
  static constexpr std::uint32_t kSpacingSite = 0x133A88;
  static constexpr std::uint32_t kLoopHead = 0x133A94;
  static constexpr std::uint32_t kByteSite = 0x133A98;
  static constexpr std::uint32_t kSecondByteSite = 0x133AC0;
  static constexpr std::uint32_t kUnitSite = 0x133AD8;
  static constexpr std::uint32_t kRunClose = 3;
  static constexpr std::uint32_t kFiller = 0x21;
};

}  // namespace

// a1 a code 13 to 17: the width of the argument text that the code inserts, in the slot the game's
// jump table picks (slot 0 for any other code): for each two-byte unit its second byte's width and
// the spacing.
std::uint64_t guest_133930(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using A = ArgumentWidth;
  // Several registers change their meaning on the way: s0 goes from the manager to the font
  // object, s1 from the script data to the text, and s4 from the code to the slot and then to the
  // index.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case A::kManagerSite + 8:
      goto after_manager;
    case A::kScriptDataSite + 8:
      goto after_script_data;
    case A::kFontSite + 8:
      goto after_font;
    case A::kSpacingSite + 8:
      goto after_spacing;
    case A::kSlotSite + 8:
      goto after_slot;
    case A::kLengthSite + 8:
      goto after_length;
    case A::kUnitSite + 8:
      goto after_unit;
    default:
      break;
  }
  A::kFrame.open(g);
  ctx.r(kS4) = ctx.r(kA1);
  if (!g.call(Callee::kManagerGetter, A::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, A::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kFontObject, A::kFontSite)) return 0;
after_font:
  ctx.r(kS0) = ctx.r(kV0);
  // Unsigned, so a code below 13 wraps to a large number and fails the test together with the
  // codes above 17.
  if (ctx.w(kS4) - A::kFirstCode < A::kCodeCount) {
    const std::uint32_t target = g.load32(A::kJumpTable + 4 * (ctx.w(kS4) - A::kFirstCode));
    const JumpTableTarget* slot = find_jump_table_target(kArgumentWidthSlots, target);
    // A table word that is not in the list is followed as a jump to that address with the frame
    // still open, since it would lie inside the guest routine.
    if (slot == nullptr) return g.tail_jump_indirect(target, A::kTableJumpSite);
    ctx.set_w(kS4, slot->value);
  } else {
    ctx.r(kS4) = 0;
  }
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kSpacing, A::kSpacingSite)) return 0;
after_spacing:
  // The spacing is fetched once and added for each unit below.
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS4);
  if (!g.call(Callee::kArgumentSlot, A::kSlotSite)) return 0;
after_slot:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  // The length is in bytes, while the loop counts units of two.
  if (!g.call(Callee::kStrlen, A::kLengthSite)) return 0;
after_length:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kS4) = 0;
  ctx.r(kS5) = 0;
unit:
  // A signed comparison at the top of the loop, so an empty text gives a width of 0 without a
  // single width call.
  if (static_cast<std::int32_t>(ctx.w(kS4)) >= static_cast<std::int32_t>(ctx.w(kS3))) goto done;
  ctx.r(kA0) = ctx.r(kS0);
  // The byte at index + 1 is the second of the unit. For a 4-byte text the bytes at 1 and 3 are
  // measured, and the result is their two widths plus twice the spacing.
  ctx.set_w(kA1, g.load8(ctx.w(kS1) + ctx.w(kS4) + 1));
  if (!g.call(Callee::kUnitWidth, A::kUnitSite)) return 0;
after_unit:
  // The spacing is counted after each unit, the last one included. The line centring allows for
  // this when it subtracts one spacing for each item.
  ctx.set_w(kS5, ctx.w(kS5) + ctx.w(kS2) + ctx.w(kV0));
  ctx.set_w(kS4, ctx.w(kS4) + 2);
  g.loop(A::kLoopHead);
  goto unit;
done:
  ctx.r(kV0) = ctx.r(kS5);
  A::kFrame.close(g);
  return g.ret();
}

// The width of a two-byte character run whose opening code has been read: the width and the
// spacing of each unit up to the closing 3; filler bytes count nothing.
std::uint64_t guest_133A40(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = RunWidth;
  // This routine moves the read position: it returns with the closing 3 consumed. Its caller saves
  // the offset beforehand and restores it later.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kManagerSite + 8:
      goto after_manager;
    case R::kScriptDataSite + 8:
      goto after_script_data;
    case R::kFontSite + 8:
      goto after_font;
    case R::kSpacingSite + 8:
      goto after_spacing;
    case R::kByteSite + 8:
      goto after_byte;
    case R::kSecondByteSite + 8:
      goto after_second_byte;
    case R::kUnitSite + 8:
      goto after_unit;
    default:
      break;
  }
  R::kFrame.open(g);
  if (!g.call(Callee::kManagerGetter, R::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, R::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kFontObject, R::kFontSite)) return 0;
after_font:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kSpacing, R::kSpacingSite)) return 0;
after_spacing:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kS3) = 0;
next_byte:
  script_data_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, R::kByteSite)) return 0;
after_byte:
  // The close and the filler are looked for only where a unit could begin. The same values as the
  // second byte of a unit are part of the character.
  if (ctx.w(kV0) == R::kRunClose) goto done;
  // A filler is a single byte: the next byte read is again the possible start of a unit, and
  // neither a width nor a spacing is added.
  if (ctx.w(kV0) == R::kFiller) {
    g.loop(R::kLoopHead);
    goto next_byte;
  }
  ctx.r(kS4) = ctx.r(kV0);
  script_data_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, R::kSecondByteSite)) return 0;
after_second_byte:
  ctx.r(kA0) = ctx.r(kS0);
  // Puts the two bytes together with the first one high: 0x82 followed by 0xA0 gives 0x82A0.
  ctx.set_w(kA1, (ctx.w(kS4) << 8) | ctx.w(kV0));
  if (!g.call(Callee::kUnitWidth, R::kUnitSite)) return 0;
after_unit:
  // The sum starts at 0, so a run that closes at once returns 0. Two units of width 20 with a
  // spacing of 2 return 44.
  ctx.set_w(kS3, ctx.w(kS3) + ctx.w(kS2) + ctx.w(kV0));
  g.loop(R::kLoopHead);
  goto next_byte;
done:
  ctx.r(kV0) = ctx.r(kS3);
  R::kFrame.close(g);
  return g.ret();
}

namespace {

struct LineCentring {
  static constexpr std::uint32_t kEntry = 0x133B28;
  // a0 at +0 and the saved read offset at +4; the registers from +16.
  static constexpr const GuestFrame& kFrame = translation_words::kEightSavedWithFpFrame;
  // The eight saved registers are not enough for this routine's state, so the incoming a0 and the
  // read offset are kept in memory at the bottom of the frame, reached through sp.
  static constexpr std::uint32_t kOwnA0 = 0;
  static constexpr std::uint32_t kSavedOffset = 4;
  static constexpr std::uint32_t kManagerSite = 0x133B5C;
  static constexpr std::uint32_t kScriptDataSite = 0x133B68;
  static constexpr std::uint32_t kFontSite = 0x133B74;
  static constexpr std::uint32_t kOffsetSite = 0x133B84;
  static constexpr std::uint32_t kRightSite = 0x133B90;
  static constexpr std::uint32_t kPenSite = 0x133B9C;
  static constexpr std::uint32_t kLoopHead = 0x133BB0;
  static constexpr std::uint32_t kByteSite = 0x133BB4;
  static constexpr std::uint32_t kRunSite = 0x133BD8;
  static constexpr std::uint32_t kArgumentSite = 0x133BF0;
  static constexpr std::uint32_t kSkipSite = 0x133C18;
  static constexpr std::uint32_t kSpacingSite = 0x133C30;
  static constexpr std::uint32_t kBackSite = 0x133C6C;
  static constexpr std::uint32_t kMoveSite = 0x133C9C;
  // The byte 2 opens a character run, which RunWidth measures up to its closing 3.
  static constexpr std::uint32_t kRunOpen = 2;
  // The codes 13 to 17 insert argument text and are measured by ArgumentWidth, whose own table
  // covers the same five codes; the two ranges have to agree.
  static constexpr std::uint32_t kFirstArgumentCode = 13;
  static constexpr std::uint32_t kArgumentCodeCount = 5;
};

// The codes at which a line ends.
constexpr std::uint32_t kLineStopCodes[] = {4, 11, 26, 27, 106, 107, 133};

// The list is short and searched from the front. A code found here ends the measuring, and its
// operands are not read.
bool is_line_stop(std::uint32_t code) {
  for (const std::uint32_t stop : kLineStopCodes) {
    if (code == stop) return true;
  }
  return false;
}

}  // namespace

// The line centring: measures the items that follow up to the line's end (the characters' widths
// less the spacing after each byte) and moves the pen right by half the room they leave; a line
// that does not fit leaves the pen. The read position goes back to where it was; 0.
std::uint64_t guest_133B28(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using L = LineCentring;
  // Measures ahead in the script without drawing: runs and argument texts add their width, other
  // codes have their operands passed over, and a stop code or an overflow ends the loop.
  GuestCode g(token, ctx, memory);
  // s0 the manager, s1 the script data, s2 the font object, s3 the room, s4 the sum, s5 the stop
  // flag, s6 the overflow flag, s7 the byte.
  switch (ctx.pc) {
    case L::kManagerSite + 8:
      goto after_manager;
    case L::kScriptDataSite + 8:
      goto after_script_data;
    case L::kFontSite + 8:
      goto after_font;
    case L::kOffsetSite + 8:
      goto after_offset;
    case L::kRightSite + 8:
      goto after_right;
    case L::kPenSite + 8:
      goto after_pen;
    case L::kByteSite + 8:
      goto after_byte;
    case L::kRunSite + 8:
    case L::kArgumentSite + 8:
      goto measured;
    case L::kSkipSite + 8:
      goto spacing;
    case L::kSpacingSite + 8:
      goto after_spacing;
    case L::kBackSite + 8:
      goto after_back;
    case L::kMoveSite + 8:
      goto done;
    default:
      break;
  }
  L::kFrame.open(g);
  // Kept because the two width routines are called with the a0 this routine was given, long after
  // the register itself has changed.
  g.store32(g.sp() + L::kOwnA0, ctx.w(kA0));
  if (!g.call(Callee::kManagerGetter, L::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, L::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kFontObject, L::kFontSite)) return 0;
after_font:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = 0;
  if (!g.call(ScriptMethod::kMove, L::kOffsetSite)) return 0;
after_offset:
  // Taken before the first byte is read. All reads of the loop are undone with this one offset, so
  // the line is afterwards processed from its start.
  g.store32(g.sp() + L::kSavedOffset, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kRightEdge, L::kRightSite)) return 0;
after_right:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kPenX, L::kPenSite)) return 0;
after_pen:
  // The room counts both ends: with the right edge at 599 and the pen at 100 it is 500.
  ctx.set_w(kS3, ctx.w(kS3) - ctx.w(kV0) + 1);
  ctx.r(kS4) = 0;
  ctx.r(kS5) = 0;
  ctx.r(kS6) = 0;
next_byte:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, 1);
  if (!g.call(ScriptMethod::kRead, L::kByteSite)) return 0;
after_byte:
  ctx.r(kS7) = ctx.r(kV0);
  // Runs and argument codes leave a width in v0 and go to the adding step. Every other byte skips
  // that step, because v0 then holds no width.
  if (ctx.w(kS7) == L::kRunOpen) {
    ctx.set_w(kA0, g.load32(g.sp() + L::kOwnA0));
    if (!g.call(RunWidth::kEntry, L::kRunSite)) return 0;
    goto measured;
  }
  if (ctx.w(kS7) - L::kFirstArgumentCode < L::kArgumentCodeCount) {
    ctx.set_w(kA0, g.load32(g.sp() + L::kOwnA0));
    ctx.r(kA1) = ctx.r(kS7);
    if (!g.call(ArgumentWidth::kEntry, L::kArgumentSite)) return 0;
    goto measured;
  }
  // A stop code sets the flag but still goes through the spacing step, so one spacing is
  // subtracted for it too.
  if (is_line_stop(ctx.w(kS7))) {
    ctx.set_w(kS5, 1);
    goto spacing;
  }
  // The operand reader must be told the code in a2 so that the position ends at the next item;
  // otherwise operand bytes would be taken for codes.
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = 0;
  ctx.r(kA2) = ctx.r(kS7);
  ctx.r(kA3) = 0;
  if (!g.call(ManagerRoutine::kOperandReader, L::kSkipSite)) return 0;
  goto spacing;
measured:
  ctx.set_w(kS4, ctx.w(kS4) + ctx.w(kV0));
spacing:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kSpacing, L::kSpacingSite)) return 0;
after_spacing:
  // Done once for each byte read by this loop. With three characters of width 20 and a spacing of
  // 2, the run gives 66; after its own subtraction the sum is 64, and after the stop code's 62.
  ctx.set_w(kS4, ctx.w(kS4) - ctx.w(kV0));
  // The comparison is signed, since the subtractions can take the sum below 0. On overflow both
  // flags are set: the first ends the loop early, the second keeps the pen where it is.
  if (static_cast<std::int32_t>(ctx.w(kS3)) < static_cast<std::int32_t>(ctx.w(kS4))) {
    ctx.set_w(kS5, 1);
    ctx.set_w(kS6, 1);
  }
  if (ctx.r(kS5) == 0) {
    g.loop(L::kLoopHead);
    goto next_byte;
  }
  // Restored before the overflow flag is tested, so the script goes on from the same place whether
  // or not the pen is moved.
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.load32(g.sp() + L::kSavedOffset));
  if (!g.call(ScriptMethod::kSetOffset, L::kBackSite)) return 0;
after_back:
  if (ctx.r(kS6) != 0) goto done;
  ctx.r(kA0) = ctx.r(kS2);
  // Half of what is left over. With a room of 500 and a sum of 62 the pen moves by 438 / 2 = 219.
  // On this path the sum is not larger than the room, and an odd remainder loses its half.
  ctx.set_w(kA1, static_cast<std::uint32_t>((static_cast<std::int32_t>(ctx.w(kS3)) -
                                             static_cast<std::int32_t>(ctx.w(kS4))) /
                                            2));
  ctx.r(kA2) = 0;
  if (!g.call(Callee::kMovePen, L::kMoveSite)) return 0;
done:
  ctx.r(kV0) = 0;
  L::kFrame.close(g);
  return g.ret();
}

// --- the symbol command --------------------------------------------------------------------------

namespace {

struct Symbol {
  static constexpr std::uint32_t kEntry = 0x134278;
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kManagerSite = 0x134290;
  static constexpr std::uint32_t kFontSite = 0x13429C;
  static constexpr std::uint32_t kScriptDataSite = 0x1342A8;
  static constexpr std::uint32_t kCodeSite = 0x1342B4;
  static constexpr std::uint32_t kTableJumpSite = 0x1342D4;
  static constexpr std::uint32_t kPlaceSite = 0x1342DC;
  // Directly follows the five words of the argument width table: 0x22AB58 + 4 * 5 = 0x22AB6C.
  static constexpr std::uint32_t kJumpTable = 0x22AB6C;
  static constexpr std::uint32_t kFirstCode = 0x817E;
  // 46 codes from 0x817E on, so the last one with a table word is 0x817E + 45 = 0x81AB.
  static constexpr std::uint32_t kCodeCount = 46;
};

// The continuation of each word of the game's table at 0x22AB6C: the symbol it places.
constexpr JumpTableTarget kSymbolSlots[] = {
    {0x1342E4, 0}, {0x1342E8, 0}, {0x134308, 5}, {0x134310, 4}, {0x134318, 7}, {0x134320, 6},
    {0x134328, 9}, {0x134330, 8}, {0x134338, 3}, {0x134340, 2}, {0x134348, 1}};

}  // namespace

// The symbol command: its 2-byte code picks, through the game's table, the symbol of the font that
// is placed at the pen (symbol 0 for a code outside 0x817E..0x81AB); 0.
std::uint64_t guest_134278(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using Y = Symbol;
  // The 2-byte code is read as one number, with no lead-in passed before it, and is turned into a
  // symbol number by way of a guest table word.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Y::kManagerSite + 8:
      goto after_manager;
    case Y::kFontSite + 8:
      goto after_font;
    case Y::kScriptDataSite + 8:
      goto after_script_data;
    case Y::kCodeSite + 8:
      goto after_code;
    case Y::kPlaceSite + 8:
      goto done;
    default:
      break;
  }
  Y::kFrame.open(g);
  if (!g.call(Callee::kManagerGetter, Y::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFontObject, Y::kFontSite)) return 0;
after_font:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kScriptData, Y::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.set_w(kA1, 2);
  if (!g.call(ScriptMethod::kRead, Y::kCodeSite)) return 0;
after_code:
  // The default for a code outside the table. It is set before the test, and the table branch
  // replaces it.
  ctx.r(kA1) = 0;
  if (ctx.w(kV0) - Y::kFirstCode < Y::kCodeCount) {
    const std::uint32_t target = g.load32(Y::kJumpTable + 4 * (ctx.w(kV0) - Y::kFirstCode));
    const JumpTableTarget* slot = find_jump_table_target(kSymbolSlots, target);
    // A word that the list does not know is followed as a jump, with the symbol number still 0 in
    // a1 and the frame still open.
    if (slot == nullptr) return g.tail_jump_indirect(target, Y::kTableJumpSite);
    ctx.set_w(kA1, slot->value);
  }
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kPlaceSymbol, Y::kPlaceSite)) return 0;
done:
  ctx.r(kV0) = 0;
  Y::kFrame.close(g);
  return g.ret();
}

// --- the menu-option predicates ------------------------------------------------------------------

namespace {

// Offsets from a predicate's entry to its calls. The predicates use subsets of them, and two names
// share 0x1C, as different predicates make different calls at that place.
struct PredicateSites {
  static constexpr std::uint32_t kManager = 0x10;
  static constexpr std::uint32_t kRecordScope = 0x1C;
  static constexpr std::uint32_t kButtonSequence = 0x28;
  static constexpr std::uint32_t kSequenceWord = 0x34;
  static constexpr std::uint32_t kReadbackContext = 0x40;
  static constexpr std::uint32_t kReadbackWord = 0x4C;
  static constexpr std::uint32_t kPageRecord = 0x58;
  static constexpr std::uint32_t kPageActive = 0x64;
  static constexpr std::uint32_t kGate = 0x70;
  static constexpr std::uint32_t kScriptData = 0x7C;
  static constexpr std::uint32_t kLabel = 0x88;
  static constexpr std::uint32_t kMarked = 0x94;
  static constexpr std::uint32_t kSystemMenu = 0x1C;
};

// For the predicates that need the manager, or later the script data, across calls and keep it in
// s0. The frame below is for those that are done with the manager before they call anything else.
constexpr GuestFrame kManagerPredicateFrame(16, {{kS0, 0}, {kRa, 8}});
constexpr GuestFrame kLeafPredicateFrame(16, {{kRa, 0}});

// The guest entries of the four predicates. Each is used both as the base of that predicate's call
// sites and as its key in the function table.
struct Predicate {
  static constexpr std::uint32_t kGroupOne = 0x1345C8;
  static constexpr std::uint32_t kGroupTwo = 0x134790;
  static constexpr std::uint32_t kGroupThree = 0x134930;
  static constexpr std::uint32_t kReadback = 0x134AF0;
};

}  // namespace

// The first group's predicate: the manager's record scope, button sequence, line limit, page
// hold and gate all idle.
std::uint64_t guest_1345C8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // A chain of tests in which any nonzero answer leads to 0; only when all of them answer 0 is the
  // result 1.
  constexpr std::uint32_t kEntry = Predicate::kGroupOne;
  using P = PredicateSites;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry + P::kManager + 8:
      goto after_manager;
    case kEntry + P::kRecordScope + 8:
      goto after_record_scope;
    case kEntry + P::kButtonSequence + 8:
      goto after_button_sequence;
    case kEntry + P::kSequenceWord + 8:
      goto after_sequence_word;
    case kEntry + P::kPageRecord + 8:
      goto after_page_record;
    case kEntry + P::kPageActive + 8:
      goto after_page_active;
    case kEntry + P::kGate + 8:
      goto after_gate;
    default:
      break;
  }
  kManagerPredicateFrame.open(g);
  if (!g.call(Callee::kManagerGetter, kEntry + P::kManager)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  // The scope is a field inside the manager, so its address is passed. The button sequence and
  // page records are fetched through getters instead.
  ctx.set_w(kA0, ctx.w(kS0) + ManagerRecord::kRecordScope);
  if (!g.call(Callee::kRecordScopeWord, kEntry + P::kRecordScope)) return 0;
after_record_scope:
  if (ctx.r(kV0) != 0) goto no;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kButtonSequenceRecord, kEntry + P::kButtonSequence)) return 0;
after_button_sequence:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFirstWord, kEntry + P::kSequenceWord)) return 0;
after_sequence_word:
  if (ctx.r(kV0) != 0) goto no;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kPageRecord, kEntry + P::kPageRecord)) return 0;
after_page_record:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kPageActive, kEntry + P::kPageActive)) return 0;
after_page_active:
  if (ctx.r(kV0) != 0) goto no;
  // Read directly from the manager, without a call, so this test needs no return address in the
  // switch.
  if (g.load32(ctx.w(kS0) + ManagerRecord::kPageHoldWord) != 0) goto no;
  ctx.set_w(kA0, ctx.w(kS0) + ManagerRecord::kGateWord);
  if (!g.call(Callee::kGateWord, kEntry + P::kGate)) return 0;
after_gate:
  if (ctx.r(kV0) != 0) goto no;
  // Jumps over the clearing of v0 to the shared exit, so both answers close the frame in one
  // place.
  ctx.set_w(kV0, 1);
  goto leave;
no:
  ctx.r(kV0) = 0;
leave:
  kManagerPredicateFrame.close(g);
  return g.ret();
}

// The second group's predicate: the page not held.
std::uint64_t guest_134790(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // The answer is computed from a single word of the manager and is exactly 1 or 0, not the word
  // itself.
  constexpr std::uint32_t kEntry = Predicate::kGroupTwo;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry + PredicateSites::kManager + 8:
      goto after_manager;
    default:
      break;
  }
  kLeafPredicateFrame.open(g);
  if (!g.call(Callee::kManagerGetter, kEntry + PredicateSites::kManager)) return 0;
after_manager:
  ctx.set_w(kV0, g.load32(ctx.w(kV0) + ManagerRecord::kPageHoldWord) == 0 ? 1 : 0);
  kLeafPredicateFrame.close(g);
  return g.ret();
}

// The third group's predicate: the page not held, the manager's word +68 set and the system menu's
// flag clear.
std::uint64_t guest_134930(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kEntry = Predicate::kGroupThree;
  // Both manager words are tested before the system menu is asked, because that call overwrites
  // v0, the only place where the manager's address is held.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry + PredicateSites::kManager + 8:
      goto after_manager;
    case kEntry + PredicateSites::kSystemMenu + 8:
      goto after_system_menu;
    default:
      break;
  }
  kLeafPredicateFrame.open(g);
  if (!g.call(Callee::kManagerGetter, kEntry + PredicateSites::kManager)) return 0;
after_manager:
  if (g.load32(ctx.w(kV0) + ManagerRecord::kPageHoldWord) != 0 ||
      g.load32(ctx.w(kV0) + ManagerRecord::kHoldLatch) == 0) {
    // Here v0 still holds the manager's address, which would count as a yes, so it has to be
    // cleared.
    ctx.r(kV0) = 0;
    goto leave;
  }
  if (!g.call(Callee::kSystemMenuFlag, kEntry + PredicateSites::kSystemMenu)) return 0;
after_system_menu:
  // Turns the flag round: a system menu flag of 0 gives 1, any other value gives 0.
  ctx.set_w(kV0, ctx.w(kV0) == 0 ? 1 : 0);
leave:
  kLeafPredicateFrame.close(g);
  return g.ret();
}

// The readback's predicate: the first group's conditions with the readback context marked (its
// word 0 set) among them, auto-advance off, and the current label not marked.
std::uint64_t guest_134AF0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // The chain of guest_1345C8 with three more conditions put into it, in the order in which the
  // calls stand in the guest routine.
  constexpr std::uint32_t kEntry = Predicate::kReadback;
  using P = PredicateSites;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry + P::kManager + 8:
      goto after_manager;
    case kEntry + P::kRecordScope + 8:
      goto after_record_scope;
    case kEntry + P::kButtonSequence + 8:
      goto after_button_sequence;
    case kEntry + P::kSequenceWord + 8:
      goto after_sequence_word;
    case kEntry + P::kReadbackContext + 8:
      goto after_readback_context;
    case kEntry + P::kReadbackWord + 8:
      goto after_readback_word;
    case kEntry + P::kPageRecord + 8:
      goto after_page_record;
    case kEntry + P::kPageActive + 8:
      goto after_page_active;
    case kEntry + P::kGate + 8:
      goto after_gate;
    case kEntry + P::kScriptData + 8:
      goto after_script_data;
    case kEntry + P::kLabel + 8:
      goto after_label;
    case kEntry + P::kMarked + 8:
      goto after_marked;
    default:
      break;
  }
  kManagerPredicateFrame.open(g);
  if (!g.call(Callee::kManagerGetter, kEntry + P::kManager)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.set_w(kA0, ctx.w(kS0) + ManagerRecord::kRecordScope);
  if (!g.call(Callee::kRecordScopeWord, kEntry + P::kRecordScope)) return 0;
after_record_scope:
  if (ctx.r(kV0) != 0) goto no;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kButtonSequenceRecord, kEntry + P::kButtonSequence)) return 0;
after_button_sequence:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFirstWord, kEntry + P::kSequenceWord)) return 0;
after_sequence_word:
  if (ctx.r(kV0) != 0) goto no;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kReadbackContext, kEntry + P::kReadbackContext)) return 0;
after_readback_context:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kReadbackWord, kEntry + P::kReadbackWord)) return 0;
after_readback_word:
  // The one test in this chain where 0 means no. The word is set to 1 by the readback mark step of
  // the page starts.
  if (ctx.r(kV0) == 0) goto no;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kPageRecord, kEntry + P::kPageRecord)) return 0;
after_page_record:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kPageActive, kEntry + P::kPageActive)) return 0;
after_page_active:
  if (ctx.r(kV0) != 0) goto no;
  if (g.load32(ctx.w(kS0) + ManagerRecord::kPageHoldWord) != 0) goto no;
  ctx.set_w(kA0, ctx.w(kS0) + ManagerRecord::kGateWord);
  if (!g.call(Callee::kGateWord, kEntry + P::kGate)) return 0;
after_gate:
  if (ctx.r(kV0) != 0) goto no;
  if (g.load32(ctx.w(kS0) + ManagerRecord::kAutoAdvanceActive) != 0) goto no;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kScriptData, kEntry + P::kScriptData)) return 0;
after_script_data:
  // The manager has been used for the last time, so s0 takes over the script data, which is needed
  // both to find the current label and to ask about it.
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(ScriptMethod::kCurrentLabel, kEntry + P::kLabel)) return 0;
after_label:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kLabelMarked, kEntry + P::kMarked)) return 0;
after_marked:
  // A marked label is the last reason for a no.
  if (ctx.r(kV0) != 0) goto no;
  ctx.set_w(kV0, 1);
  goto leave;
no:
  ctx.r(kV0) = 0;
leave:
  kManagerPredicateFrame.close(g);
  return g.ret();
}

// --- name input and the chapter hook -------------------------------------------------------------

namespace {

// The routine serves two kinds of commands: plain ones without answers and two that carry lists of
// answers. The constants fix how many answers each reads and how its screen or its automatic pick
// is set up.
struct NameInput {
  static constexpr std::uint32_t kEntry = 0x12EBF8;
  static constexpr std::uint32_t kManagerSite = 0x12EC2C;
  static constexpr std::uint32_t kEditorSite = 0x12EC38;
  static constexpr std::uint32_t kScriptDataSite = 0x12EC44;
  static constexpr std::uint32_t kPassOperandsSite = 0x12EC80;
  static constexpr std::uint32_t kPlainScreenSite = 0x12ECA0;
  static constexpr std::uint32_t kPrefixSite = 0x12ECC0;
  static constexpr std::uint32_t kAnswerLoop = 0x12ECD0;
  static constexpr std::uint32_t kBlockSite = 0x12ECD8;
  static constexpr std::uint32_t kNameSite = 0x12ECE8;
  static constexpr std::uint32_t kTwoScreenSite = 0x12ED20;
  static constexpr std::uint32_t kTwoEntrySite = 0x12ED40;
  static constexpr std::uint32_t kTwoPickSite = 0x12ED60;
  static constexpr std::uint32_t kTwoTransferSite = 0x12ED80;
  static constexpr std::uint32_t kListStorySite = 0x12EDA0;
  static constexpr std::uint32_t kListScreenSite = 0x12EDD0;
  static constexpr std::uint32_t kListEntrySite = 0x12EDF0;
  static constexpr std::uint32_t kListPickStorySite = 0x12EE00;
  static constexpr std::uint32_t kListPickSite = 0x12EE30;
  static constexpr std::uint32_t kListTransferSite = 0x12EE60;

  // The plain commands 18, 19 and 20 open the screen in mode V - 18.
  static constexpr std::uint32_t kFirstPlain = 18;
  // The range 18 to 20 gives the modes 0 to 2. The answer commands use 3 and 4, so the five modes
  // do not overlap.
  static constexpr std::uint32_t kLastPlain = 20;
  // The answer commands: two answers in mode 4, 25 read (some of them shown) in mode 3.
  static constexpr std::uint32_t kTwoAnswers = 0x81;
  static constexpr std::uint32_t kTwoAnswerCount = 2;
  static constexpr std::uint32_t kTwoAnswerMode = 4;
  // An index into the answers, so 1 means the second of the two.
  static constexpr std::uint32_t kTwoAnswerDefault = 1;
  static constexpr std::uint32_t kTwoAnswerSlot = 3;
  static constexpr std::uint32_t kAnswerList = 0x82;
  // The number read from the script, the same for each story program. How many of them count is
  // taken from the story table.
  static constexpr std::uint32_t kAnswerListCount = 25;
  static constexpr std::uint32_t kAnswerListMode = 3;
  static constexpr std::uint32_t kAnswerListSlot = 2;
  // The text the automatic path enters as the player's answer.
  static constexpr std::uint32_t kAutomaticEntry = 0x235E18;

  // The answer arrays on the frame: block words from +0, label name addresses from +112.
  static constexpr std::uint32_t kBlocks = 0;
  // The 25 block words fill offsets 0 to 99 and the 25 name words offsets 112 to 211, both below
  // the saved registers, which begin at 224.
  static constexpr std::uint32_t kNames = 112;
};

// Per story program (0 di4, 1 vi4v, 2 di2): the answers the list shows and the automatic default.
struct AnswerListStory {
  // The number of answers at the front of the arrays that are shown or picked from. It may not
  // exceed the 25 that are read.
  std::uint32_t shown;
  // An index and so smaller than the number shown: 19 of 25, 20 of 21 and 14 of 15.
  std::uint32_t default_pick;
};
constexpr std::array<AnswerListStory, 3> kAnswerListStories = {{{25, 19}, {21, 20}, {15, 14}}};

struct NameInputCallee {
  // The lead-in, read and name entries are given here as plain addresses, apart from the Callee
  // list; the chapter hook uses the read entry as well.
  static constexpr std::uint32_t kNameEditor = 0x1134B0;
  static constexpr std::uint32_t kPassOperands = 0x111870;
  static constexpr std::uint32_t kOpenScreen = 0x11A718;
  static constexpr std::uint32_t kLeadIn = 0x10D638;
  static constexpr std::uint32_t kRead = 0x10D5D8;
  static constexpr std::uint32_t kReadName = 0x10D680;
  static constexpr std::uint32_t kSetArgument = 0x10D590;
  static constexpr std::uint32_t kStoryProgram = 0x100410;
  static constexpr std::uint32_t kMarkedPick = 0x115F88;
};

// V in s0, the manager in s1, the name editor record in s2, the script data in s3, the
// auto-advance flag in s4, the answer index (then the story program) in s5.
constexpr GuestFrame kNameInputFrame(
    288, {{kS0, 224}, {kS1, 232}, {kS2, 240}, {kS3, 248}, {kS4, 256}, {kS5, 264}, {kRa, 272}});

// The number and the hook's address complete what the routine needs; it saves s0 and s1 because
// both the script data and the number are used after a call.
struct ChapterHook {
  static constexpr std::uint32_t kEntry = 0x132D28;
  static constexpr std::uint32_t kManagerSite = 0x132D38;
  static constexpr std::uint32_t kScriptDataSite = 0x132D44;
  static constexpr std::uint32_t kReadSite = 0x132D54;
  static constexpr std::uint32_t kNameSite = 0x132D60;
  static constexpr std::uint32_t kHookSite = 0x132D70;
  static constexpr std::uint32_t kRunHook = 0x19C9B8;
};

// The script data in s0, the number read in s1.
constexpr GuestFrame kChapterHookFrame(32, {{kS0, 0}, {kS1, 8}, {kRa, 16}});

}  // namespace

// a1 the command byte V: 18 to 20 open the name entry screen in mode V - 18, 0x81 and 0x82 read
// their answers (a block and a label name each) and open it in an answer mode; 1. While
// auto-advance is on no screen opens: the plain commands read over their operands, the answer
// commands enter the fixed text as the answer, pick a marked label among the answers (the default
// when none is marked) and transfer the script there; 0. Any other V answers 1.
std::uint64_t guest_12EBF8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using N = NameInput;
  using C = NameInputCallee;
  // The helpers below only fill argument registers and make no guest call. The calls stay in the
  // body, where each has its resume label.
  GuestCode g(token, ctx, memory);
  // Computed from sp at each use and not stored, as a resumed entry runs these lines again and
  // finds the same sp.
  const auto blocks = [&] { return g.sp() + N::kBlocks; };
  const auto names = [&] { return g.sp() + N::kNames; };
  // Sets up a transfer to the answer with the given index, taking block and name from the same
  // position of both arrays.
  const auto transfer_to = [&](std::uint32_t answer) {
    ctx.r(kA0) = ctx.r(kS3);
    ctx.set_w(kA1, g.load32(blocks() + 4 * answer));
    ctx.set_w(kA2, g.load32(names() + 4 * answer));
    ctx.r(kA3) = 0;
  };
  // Reads the name editor record from s2 and passes the answer arrays on the frame, together with
  // their count in t0.
  const auto open_screen = [&](std::uint32_t mode, std::uint32_t count) {
    ctx.r(kA0) = ctx.r(kS2);
    ctx.set_w(kA1, mode);
    ctx.set_w(kA2, blocks());
    ctx.set_w(kA3, names());
    ctx.set_w(kT0, count);
  };
  // Like the arguments of the plain option pick, with a fifth one: the index to be used when no
  // answer is marked.
  const auto pick_among = [&](std::uint32_t count, std::uint32_t default_pick) {
    ctx.set_w(kA0, ctx.w(kS1) + ManagerRecord::kAutoAdvanceInterval);
    ctx.set_w(kA1, count);
    ctx.set_w(kA2, blocks());
    ctx.set_w(kA3, names());
    ctx.set_w(kT0, default_pick);
  };
  // The slot is an argument slot of the script data; the text is passed by its fixed guest
  // address.
  const auto enter_fixed_text = [&](std::uint32_t slot) {
    ctx.r(kA0) = ctx.r(kS3);
    ctx.set_w(kA1, slot);
    ctx.set_w(kA2, N::kAutomaticEntry);
  };
  switch (ctx.pc) {
    case N::kManagerSite + 8:
      goto after_manager;
    case N::kEditorSite + 8:
      goto after_editor;
    case N::kScriptDataSite + 8:
      goto after_script_data;
    case N::kPassOperandsSite + 8:
    case N::kTwoTransferSite + 8:
    case N::kListTransferSite + 8:
      goto answer_zero;
    case N::kPlainScreenSite + 8:
    case N::kTwoScreenSite + 8:
    case N::kListScreenSite + 8:
      goto answer_one;
    case N::kPrefixSite + 8:
      goto answers;
    case N::kBlockSite + 8:
      goto after_block;
    case N::kNameSite + 8:
      goto after_name;
    case N::kTwoEntrySite + 8:
      goto after_two_entry;
    case N::kTwoPickSite + 8:
      goto after_two_pick;
    case N::kListStorySite + 8:
      goto after_list_story;
    case N::kListEntrySite + 8:
      goto after_list_entry;
    case N::kListPickStorySite + 8:
      goto after_list_pick_story;
    case N::kListPickSite + 8:
      goto after_list_pick;
    default:
      break;
  }
  kNameInputFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(Callee::kManagerGetter, N::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(C::kNameEditor, N::kEditorSite)) return 0;
after_editor:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kScriptData, N::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS3) = ctx.r(kV0);
  // Read once and kept as 0 or 1, so the whole command follows one path even if automatic advance
  // is changed by a routine it calls.
  ctx.set_w(kS4, g.load32(ctx.w(kS1) + ManagerRecord::kAutoAdvanceActive) != 0 ? 1 : 0);
  if (ctx.w(kS0) >= N::kFirstPlain && ctx.w(kS0) <= N::kLastPlain) {
    if (ctx.w(kS4) != 0) {
      ctx.r(kA0) = ctx.r(kS1);
      ctx.r(kA1) = ctx.r(kS0);
      if (!g.call(C::kPassOperands, N::kPassOperandsSite)) return 0;
      goto answer_zero;
    }
    open_screen(ctx.w(kS0) - N::kFirstPlain, 0);
    // A plain command has no answers, so the array addresses set by the helper are replaced by 0;
    // the count passed is already 0. For V = 19 the mode is 1.
    ctx.r(kA2) = 0;
    ctx.r(kA3) = 0;
    if (!g.call(C::kOpenScreen, N::kPlainScreenSite)) return 0;
    goto answer_one;
  }
  // Any other V leaves with 1 before its lead-in or an operand is read.
  if (ctx.w(kS0) != N::kTwoAnswers && ctx.w(kS0) != N::kAnswerList) goto answer_one;
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(C::kLeadIn, N::kPrefixSite)) return 0;
answers:
  ctx.r(kS5) = 0;
answer_loop:
  // The limit depends on V: 2 rounds for 0x81 and 25 for 0x82. Both kinds share the loop and the
  // arrays.
  if (ctx.w(kS5) >= (ctx.w(kS0) == N::kTwoAnswers ? N::kTwoAnswerCount : N::kAnswerListCount)) {
    goto answers_read;
  }
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, 1);
  if (!g.call(C::kRead, N::kBlockSite)) return 0;
after_block:
  g.store32(blocks() + 4 * ctx.w(kS5), ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(C::kReadName, N::kNameSite)) return 0;
after_name:
  g.store32(names() + 4 * ctx.w(kS5), ctx.w(kV0));
  ctx.set_w(kS5, ctx.w(kS5) + 1);
  g.loop(N::kAnswerLoop);
  goto answer_loop;
answers_read:
  // By now all the answers are read, whichever way follows, so the script stands behind the
  // command.
  if (ctx.w(kS0) == N::kAnswerList) goto answer_list;
  if (ctx.w(kS4) == 0) {
    open_screen(N::kTwoAnswerMode, N::kTwoAnswerCount);
    if (!g.call(C::kOpenScreen, N::kTwoScreenSite)) return 0;
    goto answer_one;
  }
  // The fixed text is entered before the pick, in slot 3 here and slot 2 for the list, so that it
  // is in place when the script goes on at the picked label.
  enter_fixed_text(N::kTwoAnswerSlot);
  if (!g.call(C::kSetArgument, N::kTwoEntrySite)) return 0;
after_two_entry:
  pick_among(N::kTwoAnswerCount, N::kTwoAnswerDefault);
  if (!g.call(C::kMarkedPick, N::kTwoPickSite)) return 0;
after_two_pick:
  // The index returned may be a marked answer or the default; both are used in the same way.
  transfer_to(ctx.w(kV0));
  if (!g.call(Callee::kTransfer, N::kTwoTransferSite)) return 0;
  goto answer_zero;
answer_list:
  if (ctx.w(kS4) != 0) goto automatic_list;
  if (!g.call(C::kStoryProgram, N::kListStorySite)) return 0;
after_list_story:
  // The story table has three rows. A program number beyond them opens no screen, and the command
  // still answers 1.
  if (ctx.w(kV0) >= kAnswerListStories.size()) goto answer_one;
  open_screen(N::kAnswerListMode, kAnswerListStories[ctx.w(kV0)].shown);
  if (!g.call(C::kOpenScreen, N::kListScreenSite)) return 0;
  goto answer_one;
automatic_list:
  enter_fixed_text(N::kAnswerListSlot);
  if (!g.call(C::kSetArgument, N::kListEntrySite)) return 0;
after_list_entry:
  if (!g.call(C::kStoryProgram, N::kListPickStorySite)) return 0;
after_list_pick_story:
  ctx.r(kS5) = ctx.r(kV0);
  // With no row for the program there is no count and no default, so the pick is skipped and index
  // 0 takes its place: the script goes to the first answer read.
  if (ctx.w(kS5) >= kAnswerListStories.size()) {
    ctx.r(kV0) = 0;
    goto after_list_pick;
  }
  pick_among(kAnswerListStories[ctx.w(kS5)].shown, kAnswerListStories[ctx.w(kS5)].default_pick);
  if (!g.call(C::kMarkedPick, N::kListPickSite)) return 0;
after_list_pick:
  transfer_to(ctx.w(kV0));
  if (!g.call(Callee::kTransfer, N::kListTransferSite)) return 0;
// Also the return point of three calls whose own results are not wanted: the operand pass and the
// two transfers.
answer_zero:
  ctx.r(kV0) = 0;
  goto leave;
answer_one:
  ctx.set_w(kV0, 1);
leave:
  kNameInputFrame.close(g);
  return g.ret();
}

// The chapter hook: one number read from the script, then the chapter data's hook routine (when
// one is installed) with the current label's name and that number; 0.
std::uint64_t guest_132D28(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using H = ChapterHook;
  // Reads one operand and makes one call with it. The label name comes from the script data and
  // not from the command's operands.
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case H::kManagerSite + 8:
      goto after_manager;
    case H::kScriptDataSite + 8:
      goto after_script_data;
    case H::kReadSite + 8:
      goto after_read;
    case H::kNameSite + 8:
      goto after_name;
    case H::kHookSite + 8:
      goto leave;
    default:
      break;
  }
  kChapterHookFrame.open(g);
  if (!g.call(Callee::kManagerGetter, H::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, H::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS0) = ctx.r(kV0);
  // The script data is in s0 in this routine and s1 is reserved for the number, so
  // script_data_arguments, which goes by s1, would not fit here.
  script_arguments(ctx, 1);
  if (!g.call(NameInputCallee::kRead, H::kReadSite)) return 0;
after_read:
  // The number waits in s1 while the label's name is looked up, since that call may overwrite v0
  // and the argument registers.
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(ScriptMethod::kCurrentLabelName, H::kNameSite)) return 0;
after_name:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.r(kA1) = ctx.r(kS1);
  if (!g.call(H::kRunHook, H::kHookSite)) return 0;
leave:
  ctx.r(kV0) = 0;
  kChapterHookFrame.close(g);
  return g.ret();
}

// Enters each translated routine under its guest address. A g.call or a jump knows only the
// address, so a routine that is left out here would not be reached through it.
void register_page_commands(TranslatedFunctionTable& table) {
  table.add(Operate::kEntry, guest_12C0C0);
  table.add(Compare::kEntry, guest_12C428);
  for (const std::uint32_t stub : kTranslatedStubs) {
    // Both classes have the same four stubs translated. Each gets its own entry, but all four
    // entries of a class lead to the same C++ function and from there to the same routine.
    table.add(kOperateStubs + kStubStride * stub,
              code_forwarding_stub<guest_12C0C0, Operate::kEntry>);
    table.add(kCompareStubs + kStubStride * stub,
              code_forwarding_stub<guest_12C428, Compare::kEntry>);
  }
  table.add(0x12F8D8, guest_12F8D8);
  table.add(0x12F968, guest_12F968);
  table.add(0x12F308, guest_12F308);
  table.add(LookAhead::kEntry, guest_12F3C0);
  table.add(0x12F598, guest_12F598);
  table.add(0x12F1A8, guest_12F1A8);
  table.add(0x12F2C8, guest_12F2C8);
  table.add(0x12F6C0, guest_12F6C0);
  table.add(0x12F6E8, guest_12F6E8);
  table.add(0x12DC70, guest_12DC70);
  table.add(0x12FE98, guest_12FE98);
  table.add(0x12C808, guest_12C808);
  table.add(Watch::kEntry, guest_12CB48);
  table.add(0x12D228, guest_12D228);
  table.add(0x12D960, guest_12D960);
  table.add(0x12E640, guest_12E640);
  table.add(0x133F60, guest_133F60);
  table.add(ScriptCall::kEntry, guest_12CF30);
  table.add(FontStyleReset::kEntry, guest_12F680);
  // The address is given twice, as the key and as a template argument, and both must be equal: the
  // template uses it to recognise a fresh entry and to work out its return addresses.
  table.add(0x12F750, page_start_sequence<0x12F750, kReadbackMarkSequence>);
  table.add(0x12F7B8, page_start_sequence<0x12F7B8, kStyledPageSequence>);
  table.add(0x12F810, page_start_sequence<0x12F810, kStyledPageUnhookedSequence>);
  table.add(0x12F868, page_start_sequence<0x12F868, kCheckedPageSequence>);
  table.add(0x12F9E8, page_start_sequence<0x12F9E8, kPlainPageSequence>);
  // These two wrappers share one template and differ only in the entry and in the routine that
  // receives the choice task.
  table.add(0x131930, choice_task_wrapper<0x131930, Callee::kOptionStart>);
  table.add(0x132070, choice_task_wrapper<0x132070, Callee::kOptionTarget>);
  table.add(NameInputHandler::kEntry, guest_1325B0);
  table.add(HorizontalSkip::kEntry, guest_1326E0);
  table.add(ArgumentWidth::kEntry, guest_133930);
  table.add(RunWidth::kEntry, guest_133A40);
  table.add(LineCentring::kEntry, guest_133B28);
  table.add(Symbol::kEntry, guest_134278);
  table.add(Predicate::kGroupOne, guest_1345C8);
  table.add(Predicate::kGroupTwo, guest_134790);
  table.add(Predicate::kGroupThree, guest_134930);
  table.add(Predicate::kReadback, guest_134AF0);
  table.add(NameInput::kEntry, guest_12EBF8);
  table.add(ChapterHook::kEntry, guest_132D28);
}

}  // namespace hq7
