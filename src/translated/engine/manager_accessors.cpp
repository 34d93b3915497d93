// The manager module's field getters, member-load wrappers, format stack wrappers, the step
// record's label jump and the task-hold twins.

#include "guest/translation_kit.h"
#include "translated/engine/script_modules.h"

namespace hq7 {

namespace {

// Register indices in the MIPS numbering. guest_1125C8 keeps its values in s1 and s2 across calls,
// because these registers are callee-saved and live in ctx, where a resumed run still finds them.
constexpr int kS1 = 17;
constexpr int kS2 = 18;

// Manager fields of these routines that the manager record header does not name.
struct ManagerField {
  static constexpr std::uint32_t kActorObjectA = 16;
  static constexpr std::uint32_t kButtonSequence = 20;
  // Used as an address and not as a load offset: pop_format passes manager + 660 itself, so the
  // callee gets a pointer to the format.
  static constexpr std::uint32_t kTextFormat = 660;
  static constexpr std::uint32_t kWord676 = 676;
  static constexpr std::uint32_t kEffectTaskHold = 720;
};

// The EffectTaskHold record (24 bytes at manager +720).
struct EffectTaskHold {
  // Zero makes hold and release return before they touch the task.
  static constexpr std::uint32_t kActive = 0;
  // Guest address of the task whose routine words are swapped out; with 0 here the hold flags stay
  // as they were.
  static constexpr std::uint32_t kTask = 4;
  // 1 while the update word is parked in kSavedUpdate, else 0. The draw word has its own flag, so
  // the two can be held and released independently.
  static constexpr std::uint32_t kUpdateHeld = 8;
  static constexpr std::uint32_t kDrawHeld = 12;
  // Meaningful only while kUpdateHeld is set; a release writes it back to the task and zeroes it.
  static constexpr std::uint32_t kSavedUpdate = 16;
  static constexpr std::uint32_t kSavedDraw = 20;
};

// The routine words of an effect task.
struct EffectTaskRoutines {
  // Offsets into the task, not into EffectTaskHold, where 20 happens to be kSavedDraw.
  static constexpr std::uint32_t kUpdate = 20;
  static constexpr std::uint32_t kDraw = 24;
};

// Guest entry addresses handed to g.call or g.tail_jump; they must match the guest program
// exactly.
struct Callee {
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

// ---- field getters -----------------------------------------------------------------------------

template <std::uint32_t kOffset>
std::uint64_t get_field(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // The result goes out in guest register v0. The C++ return value is whatever g.ret() yields for
  // the caller's dispatch and is not the field.
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + kOffset));
  return g.ret();
}

// ---- member-load wrappers ----------------------------------------------------------------------

constexpr std::uint32_t kWrapperFrame = 16;
// The return address takes 8 bytes at the bottom of the 16-byte frame.
constexpr std::uint32_t kWrapperSaveRa = 0;

// a0 := the manager's word at kOffset, a1..a3 kept, then on in kTarget.
template <std::uint32_t kOffset, std::uint32_t kTarget, std::uint32_t kJumpSite>
std::uint64_t load_member_and_continue(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.reserve_frame(kWrapperFrame);
  // The save has a visible effect even though ra is read straight back: it writes guest stack
  // memory as the guest routine does.
  g.store64(g.sp() + kWrapperSaveRa, ctx.r(kRa));
  // The manager pointer is overwritten here, so anything else needed from the manager has to be
  // read earlier.
  ctx.set_w(kA0, g.load32(ctx.w(kA0) + kOffset));
  ctx.r(kRa) = g.load64(g.sp() + kWrapperSaveRa);
  g.release_frame(kWrapperFrame);
  // By now sp and ra hold the caller's values again, so the target returns straight to the caller
  // of the wrapper, with its own result in v0.
  return g.tail_jump(kTarget, kJumpSite);
}

// The format stack pop with a1 = the manager's current text format (or 0 to drop the element).
template <bool kRestoreFormat, std::uint32_t kJumpSite>
std::uint64_t pop_format(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.reserve_frame(kWrapperFrame);
  g.store64(g.sp() + kWrapperSaveRa, ctx.r(kRa));
  // This has to come before the next line, which replaces the manager in a0 with the format stack.
  // With a manager at 0x200000, a1 becomes 0x200294 when restoring and 0 otherwise.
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
  return get_field<ManagerField::kButtonSequence>(token, ctx, memory);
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

// Shares the kChoiceTask member with guest_113448; the two differ only in the routine they
// continue in.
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
  // Copy a1 before clearing it, or the caller's argument is lost. No frame is needed, since ra is
  // never changed.
  ctx.r(kA2) = ctx.r(kA1);
  ctx.r(kA1) = 0;
  return g.tail_jump(Callee::kOperandReader, 0x111874);
}

// Pops with the address of the manager's text format in a1, while guest_113410 passes 0 there.
std::uint64_t guest_1133D0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return pop_format<true, 0x1133E8>(token, ctx, memory);
}

std::uint64_t guest_113410(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return pop_format<false, 0x113428>(token, ctx, memory);
}

// ---- label jump of the step record -------------------------------------------------------------

namespace {
struct LabelJump {
  // Serves both as the table key and as the pc value that marks a fresh start rather than a
  // resume.
  static constexpr std::uint32_t kEntry = 0x1125C8;
  // Four 8-byte slots at 0, 8, 16 and 24 fill the frame exactly.
  static constexpr std::uint32_t kFrame = 32;
  static constexpr std::uint32_t kSaveS0 = 0;
  static constexpr std::uint32_t kSaveS1 = 8;
  static constexpr std::uint32_t kSaveS2 = 16;
  static constexpr std::uint32_t kSaveRa = 24;
  // Address of the guest call instruction. Execution resumes 8 bytes later, past the call and its
  // delay slot: 0x1125E4 gives 0x1125EC.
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
  // A call that does not complete here makes the function return 0, and a later entry picks up at
  // the pc after that call. The jumps skip the prologue, so the frame is not reserved twice. State
  // must live in guest registers or guest memory, because C++ locals do not survive such an exit.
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
      // Any pc other than the entry or one of the eight return points is reported together with
      // the routine's entry address.
      raise_unknown_resume_point(L::kEntry, ctx.pc);
  }
  g.reserve_frame(L::kFrame);
  g.store64(g.sp() + L::kSaveS0, ctx.r(kS0));
  g.store64(g.sp() + L::kSaveS1, ctx.r(kS1));
  g.store64(g.sp() + L::kSaveS2, ctx.r(kS2));
  g.store64(g.sp() + L::kSaveRa, ctx.r(kRa));
  // From here s0 is the manager and s1 the label name. The argument registers may be overwritten
  // by the calls below.
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + ManagerRecord::kScriptData));
  if (!g.call(Callee::kFindLabelBlock, L::kFindBlockSite)) return 0;
after_find_block:
  // s2 keeps the block found for the label until the final jump.
  ctx.r(kS2) = ctx.r(kV0);
  // a0 is loaded again because the previous call was free to change it.
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + ManagerRecord::kScriptData));
  ctx.r(kA1) = ctx.r(kS2);
  ctx.r(kA2) = ctx.r(kS1);
  if (!g.call(Callee::kLabelIdByName, L::kLabelIdSite)) return 0;
after_label_id:
  // s1 changes meaning here, from the label name to the label id; the name is not needed again.
  ctx.r(kS1) = ctx.r(kV0);
  if (!g.call(T::kGet1, L::kTextBlock1Site)) return 0;
after_text_block1:
  // A zero result from the getter skips the clear and falls through to the same label that a
  // resumed clear call reaches.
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
  // The arguments of the step routine are the readback context, the block, the label id and 0.
  // They must be set before the epilogue, which overwrites s1 and s2 with the caller's values.
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + ManagerRecord::kReadbackContext));
  ctx.r(kA1) = ctx.r(kS2);
  ctx.r(kA2) = ctx.r(kS1);
  ctx.r(kA3) = 0;
  ctx.r(kRa) = g.load64(g.sp() + L::kSaveRa);
  ctx.r(kS2) = g.load64(g.sp() + L::kSaveS2);
  ctx.r(kS1) = g.load64(g.sp() + L::kSaveS1);
  ctx.r(kS0) = g.load64(g.sp() + L::kSaveS0);
  g.release_frame(L::kFrame);
  // The frame is gone and ra is the caller's, so the step routine returns directly to whoever
  // called this one.
  return g.tail_jump(Callee::kScriptStep, L::kStepJumpSite);
}

// ---- task-hold twins ---------------------------------------------------------------------------

namespace {
// Holds (saves and clears) or releases (writes back) one routine word of the held task.
template <std::uint32_t kFlag, std::uint32_t kSaved, std::uint32_t kRoutine, bool kHold>
std::uint64_t task_hold(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using H = EffectTaskHold;
  GuestCode g(token, ctx, memory);
  // a0 is the hold record itself, not the manager.
  const std::uint32_t hold = ctx.w(kA0);
  if (g.load32(hold + H::kActive) == 0) return g.ret();
  // Returns if the word is already in the requested state. Without this a second hold would save
  // the 0 written by the first and lose the real routine, and a release without a hold would write
  // a stale word into the task.
  if ((g.load32(hold + kFlag) != 0) == kHold) return g.ret();
  const std::uint32_t task = g.load32(hold + H::kTask);
  if (task == 0) return g.ret();
  if constexpr (kHold) {
    // Save before clearing. If the task's word is 0x1000, a hold leaves flag 1, saved 0x1000 and
    // task word 0; a release then leaves flag 0, task word 0x1000 and saved 0.
    g.store32(hold + kFlag, 1);
    g.store32(hold + kSaved, g.load32(task + kRoutine));
    g.store32(task + kRoutine, 0);
  } else {
    g.store32(hold + kFlag, 0);
    // Whatever was written to the task's routine word during the hold is replaced by the saved
    // one.
    g.store32(task + kRoutine, g.load32(hold + kSaved));
    g.store32(hold + kSaved, 0);
  }
  return g.ret();
}
}  // namespace

// Parks the update routine; guest_113738 is its counterpart and must use the same flag, saved word
// and routine offset.
std::uint64_t guest_1136F8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return task_hold<EffectTaskHold::kUpdateHeld, EffectTaskHold::kSavedUpdate,
                   EffectTaskRoutines::kUpdate, true>(token, ctx, memory);
}

// Parks the draw routine and leaves the update state alone; guest_1137B8 undoes it.
std::uint64_t guest_113778(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return task_hold<EffectTaskHold::kDrawHeld, EffectTaskHold::kSavedDraw, EffectTaskRoutines::kDraw,
                   true>(token, ctx, memory);
}

std::uint64_t guest_113738(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return task_hold<EffectTaskHold::kUpdateHeld, EffectTaskHold::kSavedUpdate,
                   EffectTaskRoutines::kUpdate, false>(token, ctx, memory);
}

std::uint64_t guest_1137B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return task_hold<EffectTaskHold::kDrawHeld, EffectTaskHold::kSavedDraw, EffectTaskRoutines::kDraw,
                   false>(token, ctx, memory);
}

// Each key is the guest entry address that the function's name carries. A new routine in this
// module needs an entry here to be found by address through the table.
void register_manager_accessors(TranslatedFunctionTable& table) {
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
