// The game's object classes (0x11DBA0 to 0x1219E0, and two thunks of the library region): the
// singleton getters with their constructors, the this-adjusting forwarders and thunks, the field
// forwarders, the swapped virtual calls that have a translation; the media object's routines
// (starting named media, the look-ahead over the script for the next media name and the per-tick
// preparation step); the handlers' command methods and the media-wait handler; the handlers'
// table command methods, the choice step, the screen task and the page and line waits; the
// choice input handler with its focus step and the decided choice's settle; and the object entry
// methods, the menu opener and the control-transfer entries.
//
// The class group's addresses come from the class table (guest/object_singleton_table.h). Host
// locals never live across a call: what a routine keeps for later it keeps in the guest's saved
// registers or its stack frame.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "guest/object_singleton_table.h"
#include "guest/scene_provider.h"
#include "guest/translation_kit.h"
#include "translated/text/text_module.h"

namespace hq7 {

namespace {

using M = ManagerRecord;
using O = ObjectSingletonTable;

// Routines of other modules that the class group reaches.
struct Callee {
  // These are guest entry addresses for g.call and g.tail_jump. The second argument of those calls
  // is the guest address of the call instruction itself, from which the callers derive their
  // resume address, site + 8.
  static constexpr std::uint32_t kManager = 0x10FB38;
  static constexpr std::uint32_t kScriptData = 0x1133A8;
  static constexpr std::uint32_t kCommandParameter = 0x1133B0;
  static constexpr std::uint32_t kSetInputHandler = 0x1114F0;
  static constexpr std::uint32_t kInputHandler = 0x111560;
  static constexpr std::uint32_t kCommandReader = 0x111738;
  static constexpr std::uint32_t kLabelMediaEntry = 0x10F260;
  // The manager-shaped record's field accessors.
  static constexpr std::uint32_t kPageContext = 0x113468;
  static constexpr std::uint32_t kMemoryPanel = 0x113480;
  static constexpr std::uint32_t kActorSelection = 0x113490;
  static constexpr std::uint32_t kActorPanel = 0x113498;
  // The script-data methods.
  static constexpr std::uint32_t kReadBytes = 0x10D5D8;
  // It takes a signed byte step in a1. With step 0 the callers use it as a position query: the
  // look-ahead keeps that answer and later gives it to kSeek to return to the same place.
  static constexpr std::uint32_t kAdvance = 0x10D610;
  static constexpr std::uint32_t kSkipOperand = 0x10D638;
  static constexpr std::uint32_t kTakeString = 0x10D680;
  static constexpr std::uint32_t kSeek = 0x10D700;
  // Its answer is used as an address, unlike the offset from kAdvance: the look-ahead loads a byte
  // straight from it.
  static constexpr std::uint32_t kCursor = 0x10D720;
  static constexpr std::uint32_t kFileIndex = 0x10D740;
  static constexpr std::uint32_t kLabelIndex = 0x10D748;
  static constexpr std::uint32_t kEnterLabel = 0x10DAF0;
  static constexpr std::uint32_t kResolveLink = 0x10E8D8;
  static constexpr std::uint32_t kClearScriptWord = 0x10FAB8;
  // The look-ahead reads this word on entering a label, clears it for the scan and writes it back
  // with kSetScriptWord, so the three calls belong together.
  static constexpr std::uint32_t kScriptWord = 0x10FAC0;
  static constexpr std::uint32_t kSetScriptWord = 0x10FAC8;
  // The media name table.
  static constexpr std::uint32_t kNameByIndex = 0x101A58;
  // The callers pass frame addresses in a1 and a2 and load the words there afterwards. The cue
  // hand-over passes 0 in a2 because it uses just the first word.
  static constexpr std::uint32_t kLookUpName = 0x101B58;
  static constexpr std::uint32_t kCueRecord = 0x101CA8;
  static constexpr std::uint32_t kNameKey = 0x101DC0;
  static constexpr std::uint32_t kCollectCues = 0x101F38;
  // The media side.
  static constexpr std::uint32_t kMediaObject = 0x11DAC0;
  static constexpr std::uint32_t kStartNamedMedia = 0x11E310;
  static constexpr std::uint32_t kMediaIdle = 0x137350;
  static constexpr std::uint32_t kRequestPreparation = 0x137578;
  static constexpr std::uint32_t kStartPreparation = 0x1375B8;
  static constexpr std::uint32_t kQueueReadyForCues = 0x138F70;
  static constexpr std::uint32_t kQueueCompleted = 0x139010;
  static constexpr std::uint32_t kQueueBusy = 0x138BA8;
  static constexpr std::uint32_t kTakeCueList = 0x138E30;
  static constexpr std::uint32_t kSceneCompletion = 0x135660;
  static constexpr std::uint32_t kStringCompare = 0x1FDA0C;
  // The script's hand-back after a media wait.
  static constexpr std::uint32_t kMediaWaitHandBack = 0x116BF0;
  // Memory panel, actor selection and actor panel.
  static constexpr std::uint32_t kPanelHasEntry = 0x119460;
  static constexpr std::uint32_t kPanelMoveScript = 0x119470;
  static constexpr std::uint32_t kSelectionWord = 0x119A10;
  static constexpr std::uint32_t kSelectionStep = 0x119820;
  static constexpr std::uint32_t kActorPanelTarget = 0x119B60;
  // The manager input, the system menu and the menu sound.
  static constexpr std::uint32_t kCarryOutMenuRequest = 0x122620;
  static constexpr std::uint32_t kCloseNotice = 0x1162D8;
  static constexpr std::uint32_t kPadRequests = 0x15F800;
  static constexpr std::uint32_t kInputModeEnter = 0x112DC0;
  static constexpr std::uint32_t kPauseTasks = 0x17A0E0;
  static constexpr std::uint32_t kAcquireContext = 0x175D38;
  static constexpr std::uint32_t kReleaseContext = 0x175D68;
  static constexpr std::uint32_t kMenuSound = 0x1B15F0;
  static constexpr std::uint32_t kSetMenuRequest = 0x1225B0;
  static constexpr std::uint32_t kStepMenuRequest = 0x1225E0;
  // Pad reads.
  static constexpr std::uint32_t kContextAnswers = 0x175E70;
  static constexpr std::uint32_t kPadPressed = 0x15FE30;
  static constexpr std::uint32_t kPadHeld = 0x15FDE0;
  static constexpr std::uint32_t kPortPressed = 0x15F168;
  static constexpr std::uint32_t kPortHeld = 0x15F040;
  // The handlers' steps: the page's wait, the choice and the screen task.
  static constexpr std::uint32_t kFontObject = 0x113460;
  static constexpr std::uint32_t kChoiceRecord = 0x113470;
  static constexpr std::uint32_t kButtonSequence = 0x113488;
  static constexpr std::uint32_t kPopFormat = 0x1133D0;
  static constexpr std::uint32_t kPopFormatUntargeted = 0x113410;
  static constexpr std::uint32_t kScreenTaskStep = 0x114BB0;
  static constexpr std::uint32_t kPageLimit = 0x1165A8;
  static constexpr std::uint32_t kAutoInputReady = 0x115E48;
  static constexpr std::uint32_t kAutoInputPad = 0x115D50;
  static constexpr std::uint32_t kChoiceStepDone = 0x1173A0;
  static constexpr std::uint32_t kChoiceForcedMode = 0x118E28;
  static constexpr std::uint32_t kChoiceForcedDecision = 0x118E30;
  static constexpr std::uint32_t kChoiceConfirm = 0x118288;
  static constexpr std::uint32_t kChoiceFocusStep = 0x118BF8;
  static constexpr std::uint32_t kChoiceTransfer = 0x118D68;
  static constexpr std::uint32_t kSequenceWaiting = 0x1195A8;
  static constexpr std::uint32_t kSequenceStep = 0x1195B0;
  static constexpr std::uint32_t kSequenceEnd = 0x1196B0;
  static constexpr std::uint32_t kAdvanceRequested = 0x120160;
  static constexpr std::uint32_t kGlyphWorkPending = 0x16BA10;
  static constexpr std::uint32_t kHidePageEndMark = 0x16CB10;
  static constexpr std::uint32_t kHideLineWaitMark = 0x16CBC8;
};

// The module's own entries that its routines reach.
struct Entry {
  // These addresses are call targets and the first case of a routine's resume switch, and most
  // serve as keys in the registration at the end, so a changed value moves those uses together.
  static constexpr std::uint32_t kConditionalForward = 0x121550;
  static constexpr std::uint32_t kConditionalTarget = 0x1154E0;
  static constexpr std::uint32_t kResetMediaState = 0x11DBA0;
  static constexpr std::uint32_t kChoiceStep = 0x11E4E8;
  static constexpr std::uint32_t kChoiceSettle = 0x11E608;
  static constexpr std::uint32_t kChoiceInput = 0x11E748;
  static constexpr std::uint32_t kChoiceStepMethod = 0x11F290;
  static constexpr std::uint32_t kFirstTableCommands = 0x11F5B8;
  static constexpr std::uint32_t kSecondTableCommands = 0x11F800;
  static constexpr std::uint32_t kFormatTableCommands = 0x11FA48;
  static constexpr std::uint32_t kScreenTaskMethod = 0x11FD10;
  static constexpr std::uint32_t kPageWait = 0x11FE80;
  static constexpr std::uint32_t kLineWait = 0x120030;
  static constexpr std::uint32_t kStartMedia = 0x11DCA0;
  static constexpr std::uint32_t kRecordLabelMedia = 0x11DE28;
  static constexpr std::uint32_t kLookAhead = 0x11DEF8;
  static constexpr std::uint32_t kMediaStep = 0x11E230;
  static constexpr std::uint32_t kCompleteMedia = 0x11E3B8;
  static constexpr std::uint32_t kHandOverCues = 0x11E3D8;
  static constexpr std::uint32_t kNameOfIndex = 0x11E4B0;
  static constexpr std::uint32_t kCommandMethod = 0x11E508;
  static constexpr std::uint32_t kDefaultCommandMethod = 0x120308;
  static constexpr std::uint32_t kContextCommandMethod = 0x120528;
  static constexpr std::uint32_t kMediaWait = 0x120768;
  static constexpr std::uint32_t kActorSelectionStep = 0x120900;
  static constexpr std::uint32_t kMemoryPanelStep = 0x120DF8;
  static constexpr std::uint32_t kDefaultContextForward = 0x1212D8;
  static constexpr std::uint32_t kSystemMenuStep = 0x1216C8;
  static constexpr std::uint32_t kMenuOpener = 0x121760;
  static constexpr std::uint32_t kRecordWord = 0x1218F8;
  static constexpr std::uint32_t kReleaseMenuContext = 0x121980;
  static constexpr std::uint32_t kMenuPadPressed = 0x121998;
  static constexpr std::uint32_t kMenuPadHeld = 0x1219E0;
};

// The getters whose singletons the routines below use.
constexpr std::uint32_t kDefaultContextGetter = object_class_of_word(0x235F3C).getter;
// The class is found at compile time by the address of its singleton word, which keeps the getter
// address tied to the class table instead of repeating it here.
constexpr std::uint32_t kMenuHandlerGetter = object_class_of_word(0x235F74).getter;
// The handler that follows a decided choice until its text has settled.
constexpr std::uint32_t kDecidedChoiceGetter = object_class_of_word(0x235F0C).getter;

// Byte offsets of vtable slots.
constexpr std::uint32_t slot(std::uint32_t index) { return 4 * index; }

// The routine in byte `offset` of the vtable of `object`.
std::uint32_t virtual_method(GuestCode& g, std::uint32_t object, std::uint32_t offset) {
  // The first load fetches the vtable pointer at object + 0, the second the routine's address.
  // With slot(2) the second load reads vtable + 8. The object must already be constructed, since
  // its first word is followed without a test.
  return g.load32(g.load32(object) + offset);
}

// Guest registers are 64 bits wide, so a negative argument has to fill the upper half as well: -2
// becomes 0xFFFFFFFFFFFFFFFE, where a plain 32-bit value would read as a large positive step.
std::uint64_t sign_extend(std::int32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

// --- getters, constructors, forwarders, swapped calls --------------------------------------------

struct Getter {
  // Both saved registers take 8 bytes, so s0 at 0 and ra at 8 fill the 16 bytes exactly.
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
};

// v0 = the class's object, made on first request: allocated from the singleton arena by the
// dispatcher's hook on the allocator call, built by the constructor and kept in the class's word.
template <std::size_t kRow>
std::uint64_t allocating_getter(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // The row is a template argument so that the addresses derived from it are compile-time
  // constants, which the case labels below require.
  constexpr ObjectClass kClass = kObjectClasses[kRow];
  constexpr std::uint32_t kConstructorSite = kClass.getter + O::kConstructorSiteOffset;
  GuestCode g(token, ctx, memory);
  // The routine can be entered anew or in its middle. When g.call answers false the host function
  // returns at once, and it is later entered again with pc at the guest return address. That
  // address is site + 8, because a MIPS call returns past its delay slot.
  switch (ctx.pc) {
    case kClass.getter:
      break;
    case kClass.allocator_site + 8:
      goto after_allocation;
    case kConstructorSite + 8:
      goto after_construction;
    default:
      // A pc that is neither the entry nor a known return address cannot be mapped to a label, so
      // it is reported instead of running the routine from the wrong place.
      raise_unknown_resume_point(kClass.getter, ctx.pc);
  }
  // The frame is opened by hand here, with the load of the singleton word between the stack
  // adjustment and the saves. The two stores must use the offsets of Getter::kFrame, because its
  // close reads them back.
  g.reserve_frame(Getter::kFrame.size());
  ctx.set_w(kV0, g.load32(kClass.word));
  g.store64(g.sp() + 0, ctx.r(kS0));
  g.store64(g.sp() + 8, ctx.r(kRa));
  // On later requests v0 already holds the object from the load above, so the frame is closed and
  // nothing is allocated.
  if (ctx.w(kV0) != 0) {
    Getter::kFrame.close(g);
    return g.ret();
  }
  // The allocator receives the object's size in bytes in a0, taken from the class row.
  ctx.set_w(kA0, kClass.size);
  if (!g.call(O::kAllocator, kClass.allocator_site)) return 0;
after_allocation:
  // The new object is kept in s0 because the constructors in this file do not set v0, and one of
  // them also moves a0. Without the copy the address would be lost after the call.
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(kClass.constructor, kConstructorSite)) return 0;
after_construction:
  // The word is written once the constructor has returned. Up to this store a request for the same
  // class would still read 0 and take the allocating path.
  g.store32(kClass.word, ctx.w(kS0));
  ctx.r(kV0) = ctx.r(kS0);
  Getter::kFrame.close(g);
  return g.ret();
}

// a0 + 0 = the class's vtable.
template <std::size_t kRow>
std::uint64_t vtable_constructor(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr ObjectClass kClass = kObjectClasses[kRow];
  GuestCode g(token, ctx, memory);
  // The vtable address goes through t7, so that register holds it on return as well. v0 is left as
  // it was, which is why the getter takes the object from s0.
  ctx.set_w(kT7, kClass.vtable);
  g.store32(ctx.w(kA0), ctx.w(kT7));
  return g.ret();
}

// +0 = the primary vtable; +4 first the virtual base's own vtable, then, once a0 is moved to the
// virtual-base subobject by the primary vtable's offset word, the class's secondary vtable.
template <std::size_t kRow>
std::uint64_t virtual_base_constructor(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr ObjectClass kClass = kObjectClasses[kRow];
  GuestCode g(token, ctx, memory);
  ctx.set_w(kT6, kClass.vtable);
  ctx.set_w(kT7, kClass.virtual_base_vtable);
  g.store32(ctx.w(kA0), ctx.w(kT6));
  // t5 gets the secondary vtable's address before t7 is reused for the offset word. The store
  // below must likewise come before that reload, or +4 would receive the offset instead of a
  // vtable.
  ctx.set_w(kT5, kClass.vtable + secondary_vtable_step(kClass));
  g.store32(ctx.w(kA0) + 4, ctx.w(kT7));
  // The offset lies O::kVirtualBaseOffsetWord bytes below the primary vtable. If it is 4, the
  // final store lands on object + 4 and replaces the virtual base's vtable written just before; a0
  // then leaves as object + 4.
  ctx.set_w(kT7, g.load32(kClass.vtable - O::kVirtualBaseOffsetWord));
  ctx.r(kA0) = ctx.r(kA0) + ctx.r(kT7);
  g.store32(ctx.w(kA0), ctx.w(kT5));
  return g.ret();
}

// kJumpSite is the distance from a forwarder's entry to its jump instruction. Forwarders and
// thunks share this layout, so one value gives the branch site for both.
struct Forward {
  static constexpr std::uint32_t kFrame = 16;
  static constexpr std::uint32_t kJumpSite = 0x18;
};

// this += the virtual-base offset of its vtable; the frame the guest opens is gone before the
// jump's target runs.
void adjust_to_virtual_base(GuestCode& g) {
  GuestContext& ctx = g.context();
  g.reserve_frame(Forward::kFrame);
  // ra is stored and read back unchanged. The routine makes no call in between, so the lasting
  // effects are the copy left on the guest stack and the values in t7, t6 and a0.
  g.store64(g.sp(), ctx.r(kRa));
  ctx.set_w(kT7, g.load32(ctx.w(kA0)));
  ctx.r(kRa) = g.load64(g.sp());
  // t7 is the object's vtable and the word below it the distance to the virtual base. An object at
  // 0x1000 with offset word 4 gives a0 = 0x1004. The sum goes to a0 alone; other arguments pass
  // through untouched.
  ctx.set_w(kT6, g.load32(ctx.w(kT7) - O::kVirtualBaseOffsetWord));
  ctx.r(kA0) = ctx.r(kA0) + ctx.r(kT6);
  g.release_frame(Forward::kFrame);
}

// Adjusts this and jumps to the target through the dispatcher.
template <std::size_t kRow>
std::uint64_t virtual_base_forwarder(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr VirtualBaseForward kForward = kVirtualBaseForwarders[kRow];
  GuestCode g(token, ctx, memory);
  adjust_to_virtual_base(g);
  // ra still holds the forwarder's return address, so the target returns straight to the
  // forwarder's caller, and the forwarder needs no resume switch of its own.
  return g.tail_jump(kForward.target, kForward.entry + Forward::kJumpSite);
}

// Declared ahead because the thunks below call these two directly, while their definitions have to
// follow the swapped_virtual_call template they use.
std::uint64_t guest_11EA00(CallerToken token, GuestContext& ctx, GuestMemory& memory);
std::uint64_t guest_121020(CallerToken token, GuestContext& ctx, GuestMemory& memory);

// Adjusts this and runs the target's translation in place of its own.
template <std::size_t kRow>
std::uint64_t virtual_base_thunk(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr VirtualBaseForward kThunk = kVirtualBaseThunks[kRow];
  // The host call at the end chooses between exactly two functions. A new thunk row with another
  // target fails to compile here instead of silently running guest_121020.
  static_assert(kThunk.target == 0x11EA00 || kThunk.target == 0x121020);
  {
    // The inner scope ends this GuestCode before the target builds its own over the same context
    // and memory.
    GuestCode g(token, ctx, memory);
    adjust_to_virtual_base(g);
  }
  // The target chooses its starting label by ctx.pc. Left at the thunk's address, its switch would
  // match no case and raise the unknown resume point. The branch site is the same one a forwarder
  // passes to tail_jump.
  ctx.pc = kThunk.target;
  ctx.branch_site = kThunk.entry + Forward::kJumpSite;
  return kThunk.target == 0x11EA00 ? guest_11EA00(token, ctx, memory)
                                   : guest_121020(token, ctx, memory);
}

// The sites are offsets from the entry, so the resume points are entry + 0x10 after the accessor
// and entry + 0x18 after the target. ra is the one saved register, because nothing else has to
// outlive a call.
struct FieldForwardFrame {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kAccessorSite = 0x08;
  static constexpr std::uint32_t kTargetSite = 0x10;
};

// x = the accessor's field of the record in a1; the target runs with x; v0 = 1.
template <std::size_t kRow>
std::uint64_t field_forwarder(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr FieldForward kForward = kFieldForwarders[kRow];
  constexpr std::uint32_t kAccessorSite = kForward.entry + FieldForwardFrame::kAccessorSite;
  constexpr std::uint32_t kTargetSite = kForward.entry + FieldForwardFrame::kTargetSite;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kForward.entry:
      break;
    case kAccessorSite + 8:
      goto after_accessor;
    case kTargetSite + 8:
      goto after_target;
    default:
      raise_unknown_resume_point(kForward.entry, ctx.pc);
  }
  FieldForwardFrame::kFrame.open(g);
  // The forwarder's own object in a0 is dropped here: the accessor gets the record, and its answer
  // in turn becomes the target's argument.
  ctx.r(kA0) = ctx.r(kA1);
  if (!g.call(kForward.accessor, kAccessorSite)) return 0;
after_accessor:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(kForward.target, kTargetSite)) return 0;
after_target:
  // The target's own answer is overwritten, so a caller sees 1 whatever the target returned.
  ctx.set_w(kV0, 1);
  FieldForwardFrame::kFrame.close(g);
  return g.ret();
}

// p = a1 + 1864; when the word at p + 4 is set, 0x1154E0 runs with p; v0 = 1.
std::uint64_t guest_121550(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  constexpr std::uint32_t kRecordOffset = 1864;
  // The call site lies 0x18 bytes after the entry, so the resume address is 0x121570.
  constexpr std::uint32_t kSite = 0x121568;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Entry::kConditionalForward:
      break;
    case kSite + 8:
      goto after_call;
    default:
      raise_unknown_resume_point(Entry::kConditionalForward, ctx.pc);
  }
  g.reserve_frame(kFrame.size());
  // a1 itself is moved to the record and then copied to a0, so the called routine finds the
  // record's address in both registers.
  ctx.set_w(kA1, ctx.w(kA1) + kRecordOffset);
  g.store64(g.sp(), ctx.r(kRa));
  ctx.set_w(kT7, g.load32(ctx.w(kA1) + 4));
  ctx.r(kA0) = ctx.r(kA1);
  // With a zero word the call is skipped and control falls through to the label that a resumed
  // call also reaches, so both paths return 1.
  if (ctx.w(kT7) != 0) {
    if (!g.call(Entry::kConditionalTarget, kSite)) return 0;
  }
after_call:
  ctx.set_w(kV0, 1);
  kFrame.close(g);
  return g.ret();
}

// The other object's method in byte slot K of its vtable, called with the two objects exchanged.
// Enterable at every instruction from E + 0x04 to E + 0x24 with the registers as they stand; an
// entry at the delay slot E + 0x1C makes only the move of the delay slot.
template <std::uint32_t kEntry, std::uint32_t kSlot>
std::uint64_t swapped_virtual_call(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kFrame = 16;
  // The return address of this call is entry + 0x20, which is also one of the instruction entries,
  // so the switch needs no separate resume case. For 0x11EA00 the call is at 0x11EA18 and returns
  // to 0x11EA20.
  constexpr std::uint32_t kCallSite = kEntry + 0x18;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry:
      goto at_00;
    case kEntry + 0x04:
      goto at_04;
    case kEntry + 0x08:
      goto at_08;
    case kEntry + 0x0C:
      goto at_0c;
    case kEntry + 0x10:
      goto at_10;
    case kEntry + 0x14:
      goto at_14;
    case kEntry + 0x18:
      goto at_18;
    case kEntry + 0x1C:
      goto at_1c;
    case kEntry + 0x20:
      goto at_20;
    case kEntry + 0x24:
      goto at_24;
    default:
      raise_unknown_resume_point(kEntry, ctx.pc);
  }
at_00:
  g.reserve_frame(kFrame);
at_04:
  // a0 is overwritten at the fourth instruction, but a1 does not receive the old value until the
  // delay slot. t7 carries it in between, so an entry after this point relies on t7 being set
  // already.
  ctx.r(kT7) = ctx.r(kA0);
at_08:
  g.store64(g.sp(), ctx.r(kRa));
at_0c:
  ctx.r(kA0) = ctx.r(kA1);
at_10:
  // The vtable is read through a1, which must still be the other object here. Its exchange waits
  // for the delay slot for that reason.
  ctx.set_w(kT6, g.load32(ctx.w(kA1)));
at_14:
  ctx.set_w(kV0, g.load32(ctx.w(kT6) + kSlot));
at_18:
  // The move belongs to the delay slot of the call, which takes effect before the target runs, so
  // it comes before call_indirect here.
  ctx.r(kA1) = ctx.r(kT7);
  if (!g.call_indirect(ctx.w(kV0), kCallSite)) return 0;
  // The next label stands for an entry directly at the delay slot. After a completed call it has
  // to be skipped, or a1 would be overwritten a second time from a t7 the target may have changed.
  goto at_20;
at_1c:
  ctx.r(kA1) = ctx.r(kT7);
at_20:
  ctx.r(kRa) = g.load64(g.sp());
at_24:
  g.release_frame(kFrame);
  return g.ret();
}

// The slot argument is a byte offset, so 4 selects entry 1 of the vtable.
std::uint64_t guest_11EA00(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return swapped_virtual_call<0x11EA00, 4>(token, ctx, memory);
}
// Byte offset 84 selects entry 21 of the vtable, since entries are 4 bytes wide.
std::uint64_t guest_121020(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return swapped_virtual_call<0x121020, 84>(token, ctx, memory);
}

// The translated swapped calls, by their entry in the class table.
template <std::size_t kIndex>
std::uint64_t translated_swapped_call(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr SwappedCallMethod kMethod = kSwappedCallMethods[kIndex];
  // register_swapped_call filters out the rows without a translation before naming this template,
  // so the assertion guards against an instantiation from elsewhere.
  static_assert(kMethod.translated);
  return swapped_virtual_call<kMethod.entry, kMethod.slot_offset>(token, ctx, memory);
}

// --- the media object ----------------------------------------------------------------------------

using Media = SceneProvider;

// state = idle.
std::uint64_t guest_11DBA0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The state word is the one field written. Names and cue lists keep their old values, which the
  // tick in guest_11E230 does not read while the object is idle.
  g.store32(ctx.w(kA0) + Media::kState, Media::kIdle);
  return g.ret();
}

struct StartMedia {
  // s0 keeps the media object and s1 the name argument across the idle test, whose call may change
  // a0 and a1.
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kIdleSite = 0x11DCB4;
  static constexpr std::uint32_t kStartSite = 0x11DCD0;
  static constexpr std::uint32_t kMediaKind = 2;
};

// When the media side is idle: the named media starts (kind 2), state = started, v0 = 1; else 0.
std::uint64_t guest_11DCA0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = StartMedia;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Entry::kStartMedia:
      break;
    case F::kIdleSite + 8:
      goto after_idle;
    case F::kStartSite + 8:
      goto after_start;
    default:
      raise_unknown_resume_point(Entry::kStartMedia, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  if (!g.call(Callee::kMediaIdle, F::kIdleSite)) return 0;
after_idle:
  // v0 is already the 0 that this path returns, so it is not set again. The state stays as it was,
  // and the caller can simply try again later.
  if (ctx.r(kV0) == 0) {
    F::kFrame.close(g);
    return g.ret();
  }
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.set_w(kA2, F::kMediaKind);
  if (!g.call(Callee::kStartNamedMedia, F::kStartSite)) return 0;
after_start:
  // The state is written after the start call has returned, through s0. guest_11E230 has no case
  // for kStarted, so its tick then goes directly to the question whether the queue is busy.
  g.store32(ctx.w(kS0) + Media::kState, Media::kStarted);
  ctx.set_w(kV0, 1);
  F::kFrame.close(g);
  return g.ret();
}

struct RecordLabelMedia {
  // +0 and +4: the two words of the name lookup.
  static constexpr GuestFrame kFrame{
      64, {{kS0, 16}, {kS1, 24}, {kS2, 32}, {kS3, 40}, {kS4, 48}, {kRa, 56}}};
  // The name lookup writes through pointers into the frame, so these words lie below the saved
  // registers, whose area begins at 16.
  static constexpr std::uint32_t kFirstWord = 0;
  static constexpr std::uint32_t kSecondWord = 4;
  static constexpr std::uint32_t kManagerSite = 0x11DE4C;
  static constexpr std::uint32_t kScriptDataSite = 0x11DE54;
  static constexpr std::uint32_t kEntrySite = 0x11DE60;
  static constexpr std::uint32_t kKeySite = 0x11DE74;
  static constexpr std::uint32_t kLookUpSite = 0x11DE8C;
  static constexpr std::uint32_t kPrepareSite = 0x11DE98;
  static constexpr std::uint32_t kLookAheadSite = 0x11DEB0;
};

// Records the current label's media (its name key and entry), starts its preparation and looks
// ahead for the next name; v0 = the found name or 0. A label without a media entry changes nothing.
std::uint64_t guest_11DE28(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = RecordLabelMedia;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Entry::kRecordLabelMedia:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kScriptDataSite + 8:
      goto after_script_data;
    case F::kEntrySite + 8:
      goto after_entry;
    case F::kKeySite + 8:
      goto after_key;
    case F::kLookUpSite + 8:
      goto after_look_up;
    case F::kPrepareSite + 8:
      goto after_prepare;
    case F::kLookAheadSite + 8:
      goto after_look_ahead;
    default:
      raise_unknown_resume_point(Entry::kRecordLabelMedia, ctx.pc);
  }
  F::kFrame.open(g);
  // s0 is the media object, s1 the second argument, s2 the label. s3 later holds the label's media
  // entry and s4 its name key, so five values outlive the chain of calls in saved registers.
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, F::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.r(kA1) = ctx.r(kS2);
  if (!g.call(Callee::kLabelMediaEntry, F::kEntrySite)) return 0;
after_entry:
  ctx.r(kS3) = ctx.r(kV0);
  // This test comes before the first store into the media object, so a label without an entry
  // leaves the earlier name, cue list and state in force.
  if (ctx.w(kS3) == 0) {
    ctx.r(kV0) = 0;
    F::kFrame.close(g);
    return g.ret();
  }
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + Media::kRegistry));
  ctx.r(kA1) = ctx.r(kS3);
  if (!g.call(Callee::kNameKey, F::kKeySite)) return 0;
after_key:
  ctx.r(kS4) = ctx.r(kV0);
  // a0 is loaded again from the object because the key call may have changed it. The key stays in
  // s4, since it is needed once more for the preparation and for the object's name key field.
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + Media::kRegistry));
  ctx.set_w(kA1, g.sp() + F::kFirstWord);
  ctx.set_w(kA2, g.sp() + F::kSecondWord);
  ctx.r(kA3) = ctx.r(kS4);
  if (!g.call(Callee::kLookUpName, F::kLookUpSite)) return 0;
after_look_up:
  // The lookup's two words go different ways: the second starts the preparation here, and the
  // first is kept below as the cue list being prepared.
  ctx.set_w(kA0, g.load32(g.sp() + F::kSecondWord));
  ctx.r(kA1) = ctx.r(kS4);
  if (!g.call(Callee::kStartPreparation, F::kPrepareSite)) return 0;
after_prepare:
  // This list is not in use yet. guest_11E3B8 copies it over the current one when the cues are
  // handed over.
  g.store32(ctx.w(kS0) + Media::kPreparingCueList, g.load32(g.sp() + F::kFirstWord));
  // guest_11DEF8 itself reads the label in a2 and overwrites or ignores the other two registers.
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.r(kA2) = ctx.r(kS2);
  if (!g.call(Entry::kLookAhead, F::kLookAheadSite)) return 0;
after_look_ahead:
  // These fields wait for the look-ahead because its answer decides the state. No call follows, so
  // v0 still holds the found name when the routine returns.
  g.store32(ctx.w(kS0) + Media::kNameKey, ctx.w(kS4));
  g.store32(ctx.w(kS0) + Media::kNameEntry, ctx.w(kS3));
  g.store32(ctx.w(kS0) + Media::kFoundName, ctx.w(kV0));
  // A found name has to be requested first, so the tick starts at kFoundPending. When the
  // look-ahead answered 0, that step is skipped and the tick begins with the wait for the queue.
  g.store32(ctx.w(kS0) + Media::kState,
            ctx.w(kV0) != 0 ? Media::kFoundPending : Media::kAwaitingQueue);
  F::kFrame.close(g);
  return g.ret();
}

struct LookAhead {
  // The frame words end below 32. From there ten saved registers of 8 bytes take the remaining 80
  // bytes, giving 112. A further frame word fits at 28 without moving the saves.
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
  // Frame words.
  static constexpr std::uint32_t kLinkFile = 0;
  // kResolveLink receives the addresses of these two words and the scan reads them back as the
  // label to enter.
  static constexpr std::uint32_t kLinkLabel = 4;
  // The three saved words are the way back: file and label go to kEnterLabel at the end and the
  // offset to kSeek.
  static constexpr std::uint32_t kSavedOffset = 8;
  static constexpr std::uint32_t kSavedFile = 12;
  static constexpr std::uint32_t kSavedLabel = 16;
  static constexpr std::uint32_t kResult = 20;
  // It records that a media name was met in the label, separately from kResult, because a name
  // that is closed again resets the result to 0 and still has to end the search.
  static constexpr std::uint32_t kFound = 24;
  // Labels scanned after the first.
  static constexpr std::uint32_t kHops = 4;
  // Command codes of the scan.
  static constexpr std::uint32_t kMediaName = 114;
  // Codes are compared in bands further down, so these values are limits as well as single codes.
  // Changing one can move neighbouring codes into another branch.
  static constexpr std::uint32_t kMediaNameEnd = 115;
  static constexpr std::uint32_t kNamedCall = 106;
  static constexpr std::uint32_t kStopAtOrAbove = 107;
  static constexpr std::uint32_t kBelowHandlerBand = 109;
  static constexpr std::uint32_t kFirstLongCode = 28;
  static constexpr std::uint32_t kFirstStopCode = 26;
  static constexpr std::uint32_t kStopCode = 11;
  static constexpr std::uint32_t kFirstHandlerCode = 112;
  static constexpr std::uint32_t kLastStopCode = 133;
  // The character that marks a named call the handler takes.
  static constexpr std::int8_t kNameMark = '_';
  // Call sites.
  static constexpr std::uint32_t kManagerSite = 0x11DF2C;
  static constexpr std::uint32_t kScriptDataSite = 0x11DF34;
  static constexpr std::uint32_t kOffsetSite = 0x11DF40;
  static constexpr std::uint32_t kFileSite = 0x11DF4C;
  static constexpr std::uint32_t kLabelSite = 0x11DF58;
  static constexpr std::uint32_t kLinkSite = 0x11DF78;
  static constexpr std::uint32_t kEnterSite = 0x11DF90;
  static constexpr std::uint32_t kWordSite = 0x11DF98;
  static constexpr std::uint32_t kClearWordSite = 0x11DFA4;
  // This address equals kClearWordSite + 8, so the resume case for that call and the head of the
  // command loop are the same label.
  static constexpr std::uint32_t kReadLoopHead = 0x11DFAC;
  static constexpr std::uint32_t kCommandOffsetSite = 0x11DFB0;
  static constexpr std::uint32_t kCodeSite = 0x11DFBC;
  static constexpr std::uint32_t kCommandReaderSite = 0x11E068;
  static constexpr std::uint32_t kHandlerSite = 0x11E080;
  static constexpr std::uint32_t kParameterSite = 0x11E090;
  static constexpr std::uint32_t kHandlerOperationSite = 0x11E0B0;
  static constexpr std::uint32_t kNamedCallSkipSite = 0x11E0C8;
  static constexpr std::uint32_t kNamedCallByteSite = 0x11E0D4;
  static constexpr std::uint32_t kNamedCallCursorSite = 0x11E0DC;
  static constexpr std::uint32_t kNamedCallBackSite = 0x11E0F8;
  static constexpr std::uint32_t kNameSkipSite = 0x11E110;
  static constexpr std::uint32_t kNameSite = 0x11E118;
  static constexpr std::uint32_t kNameEndSkipSite = 0x11E138;
  static constexpr std::uint32_t kNameEndSite = 0x11E140;
  static constexpr std::uint32_t kCompareSite = 0x11E160;
  static constexpr std::uint32_t kGenericEndSite = 0x11E184;
  static constexpr std::uint32_t kSetWordSite = 0x11E1A0;
  static constexpr std::uint32_t kLinkLoopHead = 0x11DF64;
  static constexpr std::uint32_t kRestoreSite = 0x11E1D0;
  static constexpr std::uint32_t kSeekSite = 0x11E1E0;
};

// The look-ahead: from the label argument on, follows up to four links, scanning each label's
// commands until one stops the scan; a media name (114) is the result unless the same name is
// closed (115) later in that label. The script's file, label and cursor are put back, except when
// a link is missing.
std::uint64_t guest_11DEF8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = LookAhead;
  GuestCode g(token, ctx, memory);
  // The code is read from s6 at each use. A host variable would be lost when the routine leaves in
  // a call and is entered again, while the register survives.
  const auto code = [&ctx] { return ctx.w(kS6); };
  switch (ctx.pc) {
    case Entry::kLookAhead:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kScriptDataSite + 8:
      goto after_script_data;
    case F::kOffsetSite + 8:
      goto after_offset;
    case F::kFileSite + 8:
      goto after_file;
    case F::kLabelSite + 8:
      goto after_label;
    case F::kLinkSite + 8:
      goto after_link;
    case F::kEnterSite + 8:
      goto after_enter;
    case F::kWordSite + 8:
      goto after_word;
    case F::kClearWordSite + 8:
      goto scan;
    case F::kCommandOffsetSite + 8:
      goto after_command_offset;
    case F::kCodeSite + 8:
      goto after_code;
    // The answers of these three calls are not used, so their returns share one label, where the
    // stop flag in s5 decides what follows.
    case F::kCommandReaderSite + 8:
    case F::kGenericEndSite + 8:
    case F::kHandlerOperationSite + 8:
      goto next_command;
    case F::kNameSite + 8:
      goto after_name;
    case F::kHandlerSite + 8:
      goto after_handler;
    case F::kParameterSite + 8:
      goto after_parameter;
    case F::kNamedCallSkipSite + 8:
      goto after_named_call_skip;
    case F::kNamedCallByteSite + 8:
      goto after_named_call_byte;
    case F::kNamedCallCursorSite + 8:
      goto after_named_call_cursor;
    case F::kNamedCallBackSite + 8:
      goto handler_call;
    case F::kNameSkipSite + 8:
      goto after_name_skip;
    case F::kNameEndSkipSite + 8:
      goto after_name_end_skip;
    case F::kNameEndSite + 8:
      goto after_name_end;
    case F::kCompareSite + 8:
      goto after_compare;
    case F::kSetWordSite + 8:
      goto after_set_word;
    case F::kRestoreSite + 8:
      goto after_restore;
    case F::kSeekSite + 8:
      goto after_seek;
    default:
      raise_unknown_resume_point(Entry::kLookAhead, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS2) = ctx.r(kA2);
  // Both words have to start at 0: kFound steers the handling of code 115 and the end of the link
  // loop, and kResult is the answer when no name turns up.
  g.store32(g.sp() + F::kResult, 0);
  g.store32(g.sp() + F::kFound, 0);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  // s1 keeps the manager record for the reader and handler calls, s0 the script data for the
  // cursor calls.
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, F::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  // Step 0 asks for the position without moving. The offset, file and label are all taken before
  // the first kEnterLabel, because that call changes them.
  ctx.r(kA1) = 0;
  if (!g.call(Callee::kAdvance, F::kOffsetSite)) return 0;
after_offset:
  g.store32(g.sp() + F::kSavedOffset, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kFileIndex, F::kFileSite)) return 0;
after_file:
  g.store32(g.sp() + F::kSavedFile, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kLabelIndex, F::kLabelSite)) return 0;
after_label:
  g.store32(g.sp() + F::kSavedLabel, ctx.w(kV0));
  // The counter is lowered after a label has been scanned and tested against wrapping below 0, so
  // 4 allows the first label and four more.
  ctx.set_w(kS3, F::kHops);

// One pass handles one label. s2 goes in as the label whose link is resolved and is then replaced
// by the label found, so the next pass continues the chain from there.
link:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS2);
  ctx.set_w(kA2, g.sp() + F::kLinkFile);
  ctx.set_w(kA3, g.sp() + F::kLinkLabel);
  if (!g.call(Callee::kResolveLink, F::kLinkSite)) return 0;
after_link:
  // v0 is 0 on this path and is returned as "no name". No result can be lost here, since a found
  // name would have ended the loop before another link was tried.
  if (ctx.r(kV0) == 0) {
    F::kFrame.close(g);
    return g.ret();
  }
  ctx.set_w(kS2, g.load32(g.sp() + F::kLinkLabel));
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.load32(g.sp() + F::kLinkFile));
  ctx.r(kA2) = ctx.r(kS2);
  if (!g.call(Callee::kEnterLabel, F::kEnterSite)) return 0;
after_enter:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kScriptWord, F::kWordSite)) return 0;
after_word:
  // s4 holds the label's script word through the scan, which runs with the word cleared. s5 is the
  // stop flag and has to be reset for each label, or the second label would stop after one
  // command.
  ctx.r(kS4) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kS5) = 0;
  if (!g.call(Callee::kClearScriptWord, F::kClearWordSite)) return 0;

scan:
  ctx.r(kA0) = ctx.r(kS0);
  // The offset is taken before the code is read, because the command reader and the handler
  // operation want the position of the command byte itself and not the one behind it.
  ctx.r(kA1) = 0;
  if (!g.call(Callee::kAdvance, F::kCommandOffsetSite)) return 0;
after_command_offset:
  ctx.r(kS7) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, 1);
  if (!g.call(Callee::kReadBytes, F::kCodeSite)) return 0;
after_code:
  ctx.r(kS6) = ctx.r(kV0);
  // Codes up to 108 are sorted out inside this block. Codes from 109 on, which include both media
  // name codes and the handler's own codes, fall through to the tests after it.
  if (code() < F::kBelowHandlerBand) {
    // Within this block the test leaves 107 and 108, which end the label's scan.
    if (code() >= F::kStopAtOrAbove) goto stop;
    // Of the codes 28 to 106, 106 alone needs a look at its operand; 28 to 105 go to the generic
    // reader, which gets the command's offset and code.
    if (code() >= F::kFirstLongCode) {
      if (code() == F::kNamedCall) goto named_call;
      goto generic;
    }
    // Below 28 the scan stops at 11, 26 and 27. Code 10 or 25, for example, goes to the generic
    // reader.
    if (code() >= F::kFirstStopCode || code() == F::kStopCode) goto stop;
    goto generic;
  }
  if (code() == F::kMediaName) goto media_name;
  // The order of the tests matters: 114 is gone already, so this line leaves 109 to 111 for the
  // generic reader and the next one sends 112 and 113 to the handler.
  if (code() < F::kFirstHandlerCode) goto generic;
  if (code() < F::kMediaName) goto handler_call;
  if (code() == F::kMediaNameEnd) goto media_name_end;
  // Code 133 stops the scan. The others left at this point, 116 to 132 and those above 133, fall
  // through to the generic reader.
  if (code() == F::kLastStopCode) goto stop;

generic:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS7);
  ctx.r(kA2) = ctx.r(kS6);
  if (!g.call(Callee::kCommandReader, F::kCommandReaderSite)) return 0;
  goto next_command;

stop:
  // The stopping command itself is not carried out. The flag sends control through the common end
  // of the loop, so the script word is still written back.
  ctx.set_w(kS5, 1);
  goto next_command;

named_call:
  // The look at the name moves the cursor: over the operand, then one byte further. kCursor then
  // gives the address of the byte to test.
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kSkipOperand, F::kNamedCallSkipSite)) return 0;
after_named_call_skip:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, 1);
  if (!g.call(Callee::kAdvance, F::kNamedCallByteSite)) return 0;
after_named_call_byte:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kCursor, F::kNamedCallCursorSite)) return 0;
after_named_call_cursor:
  // A name with another first character ends the scan, and the cursor may stay where it is because
  // this label is read no further.
  if (static_cast<std::int8_t>(g.load8(ctx.w(kV0))) != F::kNameMark) goto stop;
  ctx.r(kA0) = ctx.r(kS0);
  // Before the handler takes the command, the cursor goes back two bytes from the tested
  // character, so the handler reads operands and not the middle of the name.
  ctx.r(kA1) = sign_extend(-2);
  if (!g.call(Callee::kAdvance, F::kNamedCallBackSite)) return 0;

handler_call:
  // The active input handler carries out the command. It is kept in fp, because the parameter
  // lookup between here and the virtual call needs a0 for the manager record.
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kInputHandler, F::kHandlerSite)) return 0;
after_handler:
  ctx.r(kFp) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS6);
  if (!g.call(Callee::kCommandParameter, F::kParameterSite)) return 0;
after_parameter:
  // The arguments are the handler, the parameter, the offset of the command byte and the code, in
  // the same order that command_method uses for a listed code.
  ctx.r(kA0) = ctx.r(kFp);
  ctx.r(kA1) = ctx.r(kV0);
  ctx.r(kA2) = ctx.r(kS7);
  ctx.r(kA3) = ctx.r(kS6);
  ctx.set_w(kT9, virtual_method(g, ctx.w(kFp), slot(2)));
  if (!g.call_indirect(ctx.w(kT9), F::kHandlerOperationSite)) return 0;
  goto next_command;

media_name:
  // The flag is set before the string is taken and does not depend on it, so the search ends with
  // this label even if the string address is 0.
  g.store32(g.sp() + F::kFound, 1);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kSkipOperand, F::kNameSkipSite)) return 0;
after_name_skip:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kTakeString, F::kNameSite)) return 0;
after_name:
  // A second name in the same label overwrites the first, so the answer is the last name that was
  // not closed. The scan continues, because its closing command may still follow.
  g.store32(g.sp() + F::kResult, ctx.w(kV0));
  goto next_command;

media_name_end:
  // Without an open name in this label, code 115 has nothing to close and is read like an ordinary
  // command.
  if (g.load32(g.sp() + F::kFound) == 0) {
    ctx.r(kA0) = ctx.r(kS1);
    ctx.r(kA1) = ctx.r(kS7);
    ctx.set_w(kA2, F::kMediaNameEnd);
    if (!g.call(Callee::kCommandReader, F::kGenericEndSite)) return 0;
    goto next_command;
  }
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kSkipOperand, F::kNameEndSkipSite)) return 0;
after_name_end_skip:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kTakeString, F::kNameEndSite)) return 0;
after_name_end:
  ctx.set_w(kA1, g.load32(g.sp() + F::kResult));
  // With either string address 0 there is nothing to compare, and the name counts as not closed.
  if (ctx.w(kV0) == 0 || ctx.w(kA1) == 0) goto next_command;
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kStringCompare, F::kCompareSite)) return 0;
after_compare:
  // A nonzero comparison means different names. After 114 with A, then 115 with B and 115 with A,
  // the first 115 leaves the scan running and the second one clears the result.
  if (ctx.w(kV0) != 0) goto next_command;
  // kFound stays 1 while the result goes to 0. The scan therefore ends, no further link is
  // followed and the answer is 0.
  g.store32(g.sp() + F::kResult, 0);
  ctx.set_w(kS5, 1);

next_command:
  // With s5 still 0 the scan goes on to the next command of the same label. The g.loop call gets
  // the guest address of the loop's head.
  if (ctx.w(kS5) == 0) {
    g.loop(F::kReadLoopHead);
    goto scan;
  }
  // The word is put back for the label just scanned, before another label is entered and its own
  // word takes over s4.
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS4);
  if (!g.call(Callee::kSetScriptWord, F::kSetWordSite)) return 0;
after_set_word:
  ctx.set_w(kS3, ctx.w(kS3) - 1);
  // When no name is met s3 takes the values 3, 2, 1, 0 and then wraps to 0xFFFFFFFF, so the loop
  // ends after the fifth label. A found name ends it earlier, whatever the counter says.
  if (ctx.w(kS3) != 0xFFFFFFFFu && g.load32(g.sp() + F::kFound) == 0) {
    g.loop(F::kLinkLoopHead);
    goto link;
  }
  // The label has to be entered before the seek, since the saved offset was taken while that file
  // and label were current.
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.load32(g.sp() + F::kSavedFile));
  ctx.set_w(kA2, g.load32(g.sp() + F::kSavedLabel));
  if (!g.call(Callee::kEnterLabel, F::kRestoreSite)) return 0;
after_restore:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.load32(g.sp() + F::kSavedOffset));
  if (!g.call(Callee::kSeek, F::kSeekSite)) return 0;
after_seek:
  // The answer is read from the frame at the very end, because the restoring calls have
  // overwritten v0.
  ctx.set_w(kV0, g.load32(g.sp() + F::kResult));
  F::kFrame.close(g);
  return g.ret();
}

struct MediaStep {
  static constexpr GuestFrame kFrame{32, {{kS0, 16}, {kRa, 24}}};
  // The lookup of a found name writes these two words. The tick uses the second one for its
  // request and leaves the first unread.
  static constexpr std::uint32_t kFirstWord = 0;
  static constexpr std::uint32_t kSecondWord = 4;
  static constexpr std::uint32_t kIdleSite = 0x11E2CC;
  static constexpr std::uint32_t kLookUpSite = 0x11E2E8;
  static constexpr std::uint32_t kRequestSite = 0x11E2F8;
  static constexpr std::uint32_t kQueueReadySite = 0x11E280;
  static constexpr std::uint32_t kHandOverSite = 0x11E290;
  static constexpr std::uint32_t kCompletedSite = 0x11E2B4;
  static constexpr std::uint32_t kQueueBusySite = 0x11E260;
  static constexpr std::uint32_t kActivePreparation = 1;
};

// One tick of the preparation: a found name is requested once the media side is idle, the cues
// are handed over once the queue is ready, and completion returns the object to idle. v0 = 1 when
// nothing is pending (idle and the media queue quiet).
std::uint64_t guest_11E230(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = MediaStep;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Entry::kMediaStep:
      break;
    case F::kIdleSite + 8:
      goto after_idle;
    case F::kLookUpSite + 8:
      goto after_look_up;
    case F::kRequestSite + 8:
      goto after_request;
    case F::kQueueReadySite + 8:
      goto after_queue_ready;
    case F::kHandOverSite + 8:
      goto after_hand_over;
    case F::kCompletedSite + 8:
      goto after_completed;
    case F::kQueueBusySite + 8:
      goto after_queue_busy;
    default:
      raise_unknown_resume_point(Entry::kMediaStep, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  // At most one state change happens in a tick. Each call is followed by a jump to the label that
  // its resume case also uses, so an immediate and a later return take the same path.
  switch (g.load32(ctx.w(kS0) + Media::kState)) {
    case Media::kFoundPending:
      if (!g.call(Callee::kMediaIdle, F::kIdleSite)) return 0;
      goto after_idle;
    case Media::kAwaitingQueue:
      if (!g.call(Callee::kQueueReadyForCues, F::kQueueReadySite)) return 0;
      goto after_queue_ready;
    case Media::kAwaitingCompletion:
      if (!g.call(Callee::kQueueCompleted, F::kCompletedSite)) return 0;
      goto after_completed;
    default:
      // States without a case, among them idle, have no step to take, and the tick just reports
      // whether the queue is quiet.
      goto queue_quiet;
  }

after_idle:
  // If the media side is not idle the state is kept, so the next tick asks again.
  if (ctx.r(kV0) == 0) goto pending;
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + Media::kRegistry));
  ctx.set_w(kA1, g.sp() + F::kFirstWord);
  ctx.set_w(kA2, g.sp() + F::kSecondWord);
  ctx.set_w(kA3, g.load32(ctx.w(kS0) + Media::kFoundName));
  if (!g.call(Callee::kLookUpName, F::kLookUpSite)) return 0;
after_look_up:
  // The request takes the lookup's second word and the name. The state moves on afterwards to the
  // one guest_11DE28 sets directly when it found no name.
  ctx.set_w(kA0, g.load32(g.sp() + F::kSecondWord));
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + Media::kFoundName));
  ctx.set_w(kA2, F::kActivePreparation);
  if (!g.call(Callee::kRequestPreparation, F::kRequestSite)) return 0;
after_request:
  g.store32(ctx.w(kS0) + Media::kState, Media::kAwaitingQueue);
  goto pending;

after_queue_ready:
  if (ctx.r(kV0) == 0) goto pending;
  ctx.r(kA0) = ctx.r(kS0);
  // The hand-over's answer is not used: the state advances in either case, and the wait for
  // completion begins with the next tick.
  if (!g.call(Entry::kHandOverCues, F::kHandOverSite)) return 0;
after_hand_over:
  g.store32(ctx.w(kS0) + Media::kState, Media::kAwaitingCompletion);
  goto pending;

after_completed:
  if (ctx.r(kV0) == 0) goto pending;
  // From here control falls through to the queue question, so the tick that sees the completion
  // can itself already answer 1.
  g.store32(ctx.w(kS0) + Media::kState, Media::kIdle);

queue_quiet:
  if (!g.call(Callee::kQueueBusy, F::kQueueBusySite)) return 0;
after_queue_busy:
  // The answer is inverted: a busy queue gives v0 = 0, a quiet one 1. guest_120768 relies on this
  // to decide when the media wait is over.
  ctx.set_w(kV0, ctx.r(kV0) == 0 ? 1 : 0);
  F::kFrame.close(g);
  return g.ret();

pending:
  ctx.r(kV0) = 0;
  F::kFrame.close(g);
  return g.ret();
}

// The current cue list becomes the prepared one; then on to the scene completion.
std::uint64_t guest_11E3B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kJumpSite = 0x11E3CC;
  GuestCode g(token, ctx, memory);
  // The copy is made before the jump, so the prepared list is already current when the completion
  // routine runs. a0 is unchanged and still the media object for it.
  g.store32(ctx.w(kA0) + Media::kCurrentCueList, g.load32(ctx.w(kA0) + Media::kPreparingCueList));
  return g.tail_jump(Callee::kSceneCompletion, kJumpSite);
}

struct HandOverCues {
  // Two arrays of 20 words fill 0 to 79 and 80 to 159, the base word lies at 160 and the saves
  // start at 168. A larger kCapacity would run the arrays into each other unless the offsets move
  // too.
  static constexpr GuestFrame kFrame{224, {{kS0, 168}, {kS1, 176}, {kS2, 184}, {kRa, 192}}};
  static constexpr std::uint32_t kEntries = 0;
  static constexpr std::uint32_t kResults = 80;
  static constexpr std::uint32_t kBase = 160;
  // It is passed to the collecting call in t0, the fifth argument register, as the number of words
  // the entry array can take.
  static constexpr std::uint32_t kCapacity = 20;
  static constexpr std::uint32_t kCollectSite = 0x11E40C;
  static constexpr std::uint32_t kBaseSite = 0x11E428;
  static constexpr std::uint32_t kLoopHead = 0x11E434;
  static constexpr std::uint32_t kCueSite = 0x11E448;
  static constexpr std::uint32_t kCompleteSite = 0x11E470;
  static constexpr std::uint32_t kTakeSite = 0x11E488;
};

// Collects the current name's cue entries, looks up each one's record, completes the media and
// hands the records to the media queue; v0 = the queue's answer.
std::uint64_t guest_11E3D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = HandOverCues;
  GuestCode g(token, ctx, memory);
  // The comparison is signed, so a count of 0 or below skips the loop. It reads s2 and s1 from the
  // context, which keeps it correct after a resume in the loop.
  const auto more = [&ctx] {
    return static_cast<std::int32_t>(ctx.w(kS2)) < static_cast<std::int32_t>(ctx.w(kS1));
  };
  switch (ctx.pc) {
    case Entry::kHandOverCues:
      break;
    case F::kCollectSite + 8:
      goto after_collect;
    case F::kBaseSite + 8:
      goto after_base;
    case F::kCueSite + 8:
      goto after_cue;
    case F::kCompleteSite + 8:
      goto after_complete;
    case F::kTakeSite + 8:
      goto after_take;
    default:
      raise_unknown_resume_point(Entry::kHandOverCues, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + Media::kRegistry));
  ctx.set_w(kA1, g.sp() + F::kEntries);
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + Media::kNameKey));
  ctx.set_w(kA3, g.load32(ctx.w(kS0) + Media::kNameEntry));
  ctx.set_w(kT0, F::kCapacity);
  if (!g.call(Callee::kCollectCues, F::kCollectSite)) return 0;
after_collect:
  // The count from the collection stays in s1. It bounds the loop and is passed on to the queue as
  // the number of records.
  ctx.r(kS1) = ctx.r(kV0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + Media::kRegistry));
  ctx.set_w(kA1, g.sp() + F::kBase);
  ctx.r(kA2) = 0;
  ctx.set_w(kA3, g.load32(ctx.w(kS0) + Media::kNameKey));
  if (!g.call(Callee::kLookUpName, F::kBaseSite)) return 0;
after_base:
  ctx.r(kS2) = 0;
  // The resume label lies inside the loop body. Entering there works because index, bound and
  // object are in saved registers and no host variable is declared inside the loop.
  while (more()) {
    ctx.set_w(kA0, g.load32(ctx.w(kS0) + Media::kRegistry));
    ctx.set_w(kA1, g.load32(g.sp() + F::kBase));
    // Entry and record of one cue share an index: for s2 = 3 the entry is read at sp + 12 and its
    // record is stored at sp + 92.
    ctx.set_w(kA2, g.load32(g.sp() + F::kEntries + 4 * ctx.w(kS2)));
    if (!g.call(Callee::kCueRecord, F::kCueSite)) return 0;
  after_cue:
    g.store32(g.sp() + F::kResults + 4 * ctx.w(kS2), ctx.w(kV0));
    ctx.set_w(kS2, ctx.w(kS2) + 1);
    // A jump to the loop head is reported just when another pass follows, so one cue gives none
    // and three cues give two.
    if (more()) g.loop(F::kLoopHead);
  }
  ctx.r(kA0) = ctx.r(kS0);
  // The prepared cue list becomes current before the queue receives the records. The call goes
  // through guest_11E3B8, whose jump returns here.
  if (!g.call(Entry::kCompleteMedia, F::kCompleteSite)) return 0;
after_complete:
  // The queue gets the address of the records in this frame, which is given up right after the
  // call. With a count of 0 the call is still made.
  ctx.set_w(kA0, g.sp() + F::kResults);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + Media::kNameEntry));
  if (!g.call(Callee::kTakeCueList, F::kTakeSite)) return 0;
after_take:
  F::kFrame.close(g);
  return g.ret();
}

// The name-table entry of index a1.
std::uint64_t guest_11E4B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kJumpSite = 0x11E4C0;
  GuestCode g(token, ctx, memory);
  // a0 is replaced by the registry while a1 keeps the index, so the jump's target finds its two
  // arguments and returns directly to the caller.
  ctx.set_w(kA0, g.load32(ctx.w(kA0) + Media::kRegistry));
  return g.tail_jump(Callee::kNameByIndex, kJumpSite);
}

// --- command methods and the media wait ----------------------------------------------------------

// One command method: its table of command codes, the handler slot a listed code goes to, and
// whether an unlisted code goes to the generic reader (or yields 0).
struct CommandMethod {
  std::uint32_t entry;
  std::uint32_t table;
  // The number of 4-byte codes in the table. It has to be at least 1, because the search loads the
  // first code before it compares the count.
  std::uint32_t count;
  // A byte offset into the vtable, so it is given through slot() and not as a bare index.
  std::uint32_t handler_slot;
  bool reads_unlisted;
  std::uint32_t script_data_site;
  std::uint32_t offset_site;
  std::uint32_t code_site;
  std::uint32_t parameter_site;
  std::uint32_t handler_site;
  // It is 0 for the method that has no reader call. The resume switch checks reads_unlisted first,
  // so that 0 is not taken for a call site.
  std::uint32_t reader_site;
};

// The 19 codes end at 0x205E1C, shortly before the table at 0x205E20 that kFirstTableCommands
// uses. This row sends its listed codes to slot 0, the other two rows to slot 2.
constexpr CommandMethod kHandlerCommands{0x11E508, 0x205DD0, 19,       slot(0),  true,    0x11E538,
                                         0x11E548, 0x11E558, 0x11E584, 0x11E5A0, 0x11E5C0};
// A code outside the 113 listed ones gives v0 = 0 here, so the caller can tell that nothing was
// carried out by the reader. Its code byte has been read all the same.
constexpr CommandMethod kDefaultCommands{0x120308, 0x206010, 113,      slot(2),  false, 0x12032C,
                                         0x120340, 0x120350, 0x120384, 0x1203A0, 0};
constexpr CommandMethod kContextCommands{0x120528, 0x235F48, 2,        slot(2),  true,    0x120558,
                                         0x120568, 0x120578, 0x1205A0, 0x1205BC, 0x1205DC};

constexpr GuestFrame kCommandFrameWide{
    64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kRa, 48}}};
// The wide frame also saves s5, which the method does not use itself. That moves ra from 40 to 48,
// so the two layouts must not be exchanged.
constexpr GuestFrame kCommandFrameNarrow{
    48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};

// The next command byte of the script: a code the table lists goes to the handler's own
// operation with its parameter, the offset of the command byte and the code.
template <const CommandMethod& kMethod>
std::uint64_t command_method(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // The frame follows from the row at compile time: the two rows with a reader call use the wide
  // one, kDefaultCommands the narrow one.
  constexpr const GuestFrame& kFrame =
      kMethod.reads_unlisted ? kCommandFrameWide : kCommandFrameNarrow;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kMethod.entry:
      break;
    case kMethod.script_data_site + 8:
      goto after_script_data;
    case kMethod.offset_site + 8:
      goto after_offset;
    case kMethod.code_site + 8:
      goto after_code;
    case kMethod.parameter_site + 8:
      goto after_parameter;
    case kMethod.handler_site + 8:
      goto done;
    default:
      // This resume point stands outside the case labels because one row has no reader site. With
      // the flag off, the comparison is not reached.
      if (kMethod.reads_unlisted && ctx.pc == kMethod.reader_site + 8) goto done;
      raise_unknown_resume_point(kMethod.entry, ctx.pc);
  }
  kFrame.open(g);
  // s0 is the handler object, s1 the manager record, s2 the script data, s3 the offset of the
  // command byte and s4 its code.
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kScriptData, kMethod.script_data_site)) return 0;
after_script_data:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = 0;
  if (!g.call(Callee::kAdvance, kMethod.offset_site)) return 0;
after_offset:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, 1);
  if (!g.call(Callee::kReadBytes, kMethod.code_site)) return 0;
after_code:
  ctx.r(kS4) = ctx.r(kV0);
  ctx.set_w(kT6, kMethod.table);
  ctx.r(kT7) = 0;
  // The search makes no call, so t6 and t7 suffice for address and index. With a count of 2 and no
  // match, t7 becomes 1, the second code is loaded, t7 becomes 2 and the search ends as unlisted.
  while (g.load32(ctx.w(kT6)) != ctx.w(kS4)) {
    ctx.set_w(kT7, ctx.w(kT7) + 1);
    if (ctx.w(kT7) == kMethod.count) goto unlisted;
    ctx.set_w(kT6, ctx.w(kT6) + 4);
    g.loop(kMethod.code_site + 8);
  }
  // The parameter comes from the manager record and the code. It has to be fetched before the
  // handler's arguments are set, because the lookup itself uses a0 and a1.
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS4);
  if (!g.call(Callee::kCommandParameter, kMethod.parameter_site)) return 0;
after_parameter:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kV0);
  ctx.r(kA2) = ctx.r(kS3);
  ctx.r(kA3) = ctx.r(kS4);
  // The method address is read from the handler's own vtable at this moment, so handlers of
  // different classes can share this routine.
  ctx.set_w(kT9, virtual_method(g, ctx.w(kS0), kMethod.handler_slot));
  if (!g.call_indirect(ctx.w(kT9), kMethod.handler_site)) return 0;
  goto done;

unlisted:
  if constexpr (kMethod.reads_unlisted) {
    ctx.r(kA0) = ctx.r(kS1);
    ctx.r(kA1) = ctx.r(kS3);
    ctx.r(kA2) = ctx.r(kS4);
    if (!g.call(Callee::kCommandReader, kMethod.reader_site)) return 0;
  } else {
    ctx.r(kV0) = 0;
  }
// The value in v0, from the handler, the reader or the unlisted branch, is returned unchanged.
done:
  kFrame.close(g);
  return g.ret();
}

struct MediaWait {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kPageContextSite = 0x120774;
  static constexpr std::uint32_t kMediaObjectSite = 0x12077C;
  static constexpr std::uint32_t kStepSite = 0x120784;
  static constexpr std::uint32_t kHandBackSite = 0x120798;
};

// The media-wait handler's tick: v0 = 1 while the media object has work pending; once it has
// none, the script takes over again (0x116BF0 with the page context) and v0 = 0.
std::uint64_t guest_120768(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = MediaWait;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Entry::kMediaWait:
      break;
    case F::kPageContextSite + 8:
      goto after_page_context;
    case F::kMediaObjectSite + 8:
      goto after_media_object;
    case F::kStepSite + 8:
      goto after_step;
    case F::kHandBackSite + 8:
      goto after_hand_back;
    default:
      raise_unknown_resume_point(Entry::kMediaWait, ctx.pc);
  }
  F::kFrame.open(g);
  // The page context is fetched before the media step because the manager record in a1 is not
  // saved. From here on only s0 is kept.
  ctx.r(kA0) = ctx.r(kA1);
  if (!g.call(Callee::kPageContext, F::kPageContextSite)) return 0;
after_page_context:
  ctx.r(kS0) = ctx.r(kV0);
  if (!g.call(Callee::kMediaObject, F::kMediaObjectSite)) return 0;
after_media_object:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Entry::kMediaStep, F::kStepSite)) return 0;
after_step:
  // The sense turns round here: guest_11E230 answers 1 when nothing is pending, while this handler
  // answers 1 as long as something is.
  if (ctx.r(kV0) == 0) {
    ctx.set_w(kV0, 1);
    F::kFrame.close(g);
    return g.ret();
  }
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kMediaWaitHandBack, F::kHandBackSite)) return 0;
after_hand_back:
  ctx.r(kV0) = 0;
  F::kFrame.close(g);
  return g.ret();
}

// --- the handlers' table command methods, the choice step, the screen task and the page waits ---

// One of the command methods over a table of the game's data: the code goes to the handler's own
// command operation (vtable slot 2) when the table lists it, else to the generic command reader;
// the format variant then pops the text format after the codes that end a format.
struct TableCommandMethod {
  // Compared with CommandMethod this row has addresses for the search's jumps. The handler slot is
  // fixed, and an unlisted code goes to the reader in all three methods.
  std::uint32_t entry;
  std::uint32_t table;
  std::uint32_t count;
  bool pops_format;
  std::uint32_t script_data_site;
  std::uint32_t offset_site;
  std::uint32_t code_site;
  // The search's loop head, and where the search jumps when no entry matched.
  std::uint32_t loop_head;
  // Given to g.loop after an unsuccessful search. It is a jump target and not a resume point of
  // its own.
  std::uint32_t unlisted;
  std::uint32_t parameter_site;
  std::uint32_t handler_site;
  std::uint32_t reader_site;
};

// The 40 words from 0x205E20 end at 0x205EC0, exactly where the second table begins, so a larger
// count would read codes of the next table.
constexpr TableCommandMethod kFirstTableCommands{0x11F5B8, 0x205E20, 40,       false,
                                                 0x11F5E8, 0x11F5F8, 0x11F608, 0x11F618,
                                                 0x11F660, 0x11F634, 0x11F650, 0x11F670};
// Its 41 words end at 0x205F64, one word before the third table at 0x205F68.
constexpr TableCommandMethod kSecondTableCommands{0x11F800, 0x205EC0, 41,       false,
                                                  0x11F830, 0x11F840, 0x11F850, 0x11F860,
                                                  0x11F8A8, 0x11F87C, 0x11F898, 0x11F8B8};
// In this method the reader call lies before the listed branch in guest addresses, so the sites
// are not in ascending order as in the two rows above.
constexpr TableCommandMethod kFormatTableCommands{0x11FA48, 0x205F68, 41,       true,
                                                  0x11FA78, 0x11FA8C, 0x11FA9C, 0x11FAA8,
                                                  0x11FAD4, 0x11FBA4, 0x11FBC0, 0x11FAE4};

// The format variant's calls after the command.
struct FormatTail {
  // These addresses belong to the one method at 0x11FA48, so they are not part of the row and are
  // used under pops_format.
  static constexpr std::uint32_t kPageContextSite = 0x11FAF0;
  static constexpr std::uint32_t kPopSite = 0x11FB48;
  static constexpr std::uint32_t kLimitSite = 0x11FB58;
  static constexpr std::uint32_t kPositionSite = 0x11FB68;
  static constexpr std::uint32_t kUntargetedPopSite = 0x11FB94;
  // The codes after which it pops: the end of a page's text once the script stands at the page's
  // limit, the end of a format, and the choice (without a target record); no other code pops.
  static constexpr std::int32_t kPageText = 9;
  static constexpr std::int32_t kFormatEnd = 11;
  static constexpr std::int32_t kChoice = 108;
};

// s0 = the search index (after the command the page context, then the page's limit), s1 = the
// script position before the code, s2 = the manager record, s3 = the script data, s4 = this,
// s5 = the code, s6 = the command's result (format variant).
constexpr GuestFrame kTableCommandFrame{
    64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kRa, 48}}};
// s6 takes the slot at 48 and pushes ra to 56. The size stays 64 because the plain frame leaves
// its last 8 bytes free.
constexpr GuestFrame kFormatCommandFrame{
    64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kS6, 48}, {kRa, 56}}};

template <const TableCommandMethod& kMethod>
std::uint64_t table_command_method(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using T = FormatTail;
  constexpr const GuestFrame& kFrame =
      kMethod.pops_format ? kFormatCommandFrame : kTableCommandFrame;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kMethod.entry:
      break;
    case kMethod.script_data_site + 8:
      goto after_script_data;
    case kMethod.offset_site + 8:
      goto after_offset;
    case kMethod.code_site + 8:
      goto after_code;
    // The loop head can be entered directly. Index and code are in s0 and s5, so the search goes
    // on with the entry it had reached.
    case kMethod.loop_head:
      goto loop_head;
    case kMethod.parameter_site + 8:
      goto after_parameter;
    case kMethod.handler_site + 8:
    case kMethod.reader_site + 8:
      goto after_command;
    default:
      // The plain methods must not accept the addresses of the format method's tail, so these
      // cases are tried just for the format variant.
      if (kMethod.pops_format) {
        switch (ctx.pc) {
          case T::kPageContextSite + 8:
            goto after_page_context;
          case T::kLimitSite + 8:
            goto after_limit;
          case T::kPositionSite + 8:
            goto after_position;
          case T::kPopSite + 8:
          case T::kUntargetedPopSite + 8:
            goto done;
          default:
            break;
        }
      }
      raise_unknown_resume_point(kMethod.entry, ctx.pc);
  }
  kFrame.open(g);
  ctx.r(kS4) = ctx.r(kA0);
  ctx.r(kS2) = ctx.r(kA1);
  ctx.r(kS0) = 0;
  // s6 is cleared in the format variant alone. The plain frame does not save s6, so touching it
  // there would change a register the caller expects to keep.
  if (kMethod.pops_format) ctx.r(kS6) = 0;
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kScriptData, kMethod.script_data_site)) return 0;
after_script_data:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = 0;
  if (!g.call(Callee::kAdvance, kMethod.offset_site)) return 0;
after_offset:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, 1);
  if (!g.call(Callee::kReadBytes, kMethod.code_site)) return 0;
after_code:
  // The code is cut to one byte before it is compared with the full table words, so bits above the
  // low eight cannot prevent a match.
  ctx.set_w(kS5, ctx.w(kV0) & 0xFF);
loop_head:
  // The bound is checked before the load, with signed values. For a count of 40 the last index
  // tried is 39, and the jump back is reported just when another entry follows.
  while (static_cast<std::int32_t>(ctx.w(kS0)) < static_cast<std::int32_t>(kMethod.count)) {
    if (g.load32(kMethod.table + 4 * ctx.w(kS0)) == ctx.w(kS5)) goto listed;
    ctx.set_w(kS0, ctx.w(kS0) + 1);
    if (static_cast<std::int32_t>(ctx.w(kS0)) < static_cast<std::int32_t>(kMethod.count)) {
      g.loop(kMethod.loop_head);
    }
  }
  g.loop(kMethod.unlisted);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.r(kA2) = ctx.r(kS5);
  if (!g.call(Callee::kCommandReader, kMethod.reader_site)) return 0;
  goto after_command;
// Here the code keeps its low byte in s5, and that is also what the parameter lookup and the
// handler receive.
listed:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kS5);
  if (!g.call(Callee::kCommandParameter, kMethod.parameter_site)) return 0;
after_parameter:
  ctx.r(kA0) = ctx.r(kS4);
  ctx.r(kA1) = ctx.r(kV0);
  ctx.r(kA2) = ctx.r(kS1);
  ctx.r(kA3) = ctx.r(kS5);
  ctx.set_w(kT9, virtual_method(g, ctx.w(kS4), slot(2)));
  if (!g.call_indirect(ctx.w(kT9), kMethod.handler_site)) return 0;
after_command:
  // Both ways of carrying out a command meet here. The plain methods return that result directly
  // in v0.
  if (!kMethod.pops_format) goto epilogue;
  // The calls of the tail overwrite v0, so the command's result is put aside in s6 and taken back
  // at the end.
  ctx.r(kS6) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kPageContext, T::kPageContextSite)) return 0;
after_page_context:
  ctx.r(kS0) = ctx.r(kV0);
  // Three codes lead to a pop: 108 without a target record, 11 without a condition and 9 after the
  // position test. The page context has been fetched for the others too, although they do not use
  // it.
  switch (static_cast<std::int32_t>(ctx.w(kS5))) {
    case T::kChoice:
      ctx.r(kA0) = ctx.r(kS2);
      if (!g.call(Callee::kPopFormatUntargeted, T::kUntargetedPopSite)) return 0;
      goto done;
    case T::kFormatEnd:
      goto pop;
    case T::kPageText:
      break;
    default:
      goto done;
  }
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kPageLimit, T::kLimitSite)) return 0;
after_limit:
  // s1 held the offset of the command byte, which is no longer needed once the command has run,
  // and now takes the page's limit.
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = 0;
  if (!g.call(Callee::kAdvance, T::kPositionSite)) return 0;
after_position:
  // The position after the command is compared unsigned. With a limit of 0x200, position 0x1FF
  // keeps the format because text is left, while 0x200 pops it.
  if (ctx.w(kV0) < ctx.w(kS1)) goto done;
pop:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kPopFormat, T::kPopSite)) return 0;
done:
  // Whatever the pop returned, the caller gets the result of the command.
  ctx.r(kV0) = ctx.r(kS6);
epilogue:
  kFrame.close(g);
  return g.ret();
}

struct ChoiceStepMethod {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kPageContextSite = 0x11F2AC;
  static constexpr std::uint32_t kStepSite = 0x11F2C8;
  static constexpr std::uint32_t kDoneSite = 0x11F2D0;
};

// One step of the active choice with this moved to its virtual base, then the page context
// handed to 0x1173A0; v0 = 1.
std::uint64_t guest_11F290(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ChoiceStepMethod;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Entry::kChoiceStepMethod:
      break;
    case F::kPageContextSite + 8:
      goto after_page_context;
    case F::kStepSite + 8:
      goto after_step;
    case F::kDoneSite + 8:
      goto after_done;
    default:
      raise_unknown_resume_point(Entry::kChoiceStepMethod, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kPageContext, F::kPageContextSite)) return 0;
after_page_context:
  // The page context goes to s2 before s0 is adjusted, because it is needed again after the step.
  ctx.r(kS2) = ctx.r(kV0);
  // The offset comes from below the object's vtable, as in the forwarders. guest_11E4E8 replaces
  // a0 with a1 at once, so the manager record in a1 is the argument that matters to it.
  ctx.set_w(kT7, g.load32(g.load32(ctx.w(kS0)) - O::kVirtualBaseOffsetWord));
  ctx.r(kS0) = ctx.r(kS0) + ctx.r(kT7);
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  if (!g.call(Entry::kChoiceStep, F::kStepSite)) return 0;
after_step:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kChoiceStepDone, F::kDoneSite)) return 0;
after_done:
  ctx.set_w(kV0, 1);
  F::kFrame.close(g);
  return g.ret();
}

// The screen task of the manager record's screen-task record run; v0 = 1.
std::uint64_t guest_11FD10(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  constexpr std::uint32_t kSite = 0x11FD1C;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Entry::kScreenTaskMethod:
      break;
    case kSite + 8:
      goto after_step;
    default:
      raise_unknown_resume_point(Entry::kScreenTaskMethod, ctx.pc);
  }
  kFrame.open(g);
  // The record lies inside the manager record, so its address is a sum. The menu request record in
  // guest_1216C8, in contrast, is reached through a stored pointer.
  ctx.set_w(kA1, ctx.w(kA1) + M::kScreenLevelRecord);
  ctx.r(kA0) = ctx.r(kA1);
  if (!g.call(Callee::kScreenTaskStep, kSite)) return 0;
after_step:
  ctx.set_w(kV0, 1);
  kFrame.close(g);
  return g.ret();
}

// The page waits keep the pad word at sp + 0 of their frames.
constexpr std::uint32_t kPadWord = 0;
// The pad word a completed button sequence adds: both advance buttons.
constexpr std::uint16_t kSequenceAdvance = 0x2100;

struct PageWait {
  // The first 16 bytes are kept free of saved registers, since the pad word is written there
  // through a pointer.
  static constexpr GuestFrame kFrame{48, {{kS0, 16}, {kS1, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kPadSite = 0x11FE98;
  static constexpr std::uint32_t kAdvanceSite = 0x11FEA4;
  static constexpr std::uint32_t kDefaultContextSite = 0x11FEB4;
  static constexpr std::uint32_t kInstallSite = 0x11FEC0;
  static constexpr std::uint32_t kHideSite = 0x11FEC8;
};

// The page's wait: once the page-advance test answers for this frame's pad, the default context
// becomes the input handler and the page end mark goes; v0 = 1.
std::uint64_t guest_11FE80(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = PageWait;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Entry::kPageWait:
      break;
    case F::kPadSite + 8:
      goto after_pad;
    case F::kAdvanceSite + 8:
      goto after_advance;
    case F::kDefaultContextSite + 8:
      goto after_default_context;
    case F::kInstallSite + 8:
      goto after_install;
    case F::kHideSite + 8:
      goto done;
    default:
      raise_unknown_resume_point(Entry::kPageWait, ctx.pc);
  }
  F::kFrame.open(g);
  // s0 is the handler, which the advance test wants back as its object, and s1 the manager record
  // for the handler change.
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kA0, g.sp() + kPadWord);
  if (!g.call(Callee::kPadPressed, F::kPadSite)) return 0;
after_pad:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.sp() + kPadWord);
  if (!g.call(Callee::kAdvanceRequested, F::kAdvanceSite)) return 0;
after_advance:
  // Without an advance the handler stays installed and the same test runs again on the next call.
  // The return value does not tell the two outcomes apart.
  if (ctx.w(kV0) == 0) goto done;
  // The getter can build the default context on its first request, so it is an ordinary call with
  // its own resume point. The object it returns is then set as the manager's input handler.
  if (!g.call(kDefaultContextGetter, F::kDefaultContextSite)) return 0;
after_default_context:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSetInputHandler, F::kInstallSite)) return 0;
after_install:
  if (!g.call(Callee::kHidePageEndMark, F::kHideSite)) return 0;
done:
  ctx.set_w(kV0, 1);
  F::kFrame.close(g);
  return g.ret();
}

struct LineWait {
  // s0 keeps the button sequence, s1 the handler and s2 the manager record. This is one register
  // more than the page wait needs.
  static constexpr GuestFrame kFrame{48, {{kS0, 16}, {kS1, 24}, {kS2, 32}, {kRa, 40}}};
  static constexpr std::uint32_t kPadSite = 0x12004C;
  static constexpr std::uint32_t kSequenceSite = 0x120054;
  static constexpr std::uint32_t kWaitingSite = 0x120060;
  static constexpr std::uint32_t kStepSite = 0x120070;
  static constexpr std::uint32_t kAdvanceSite = 0x12008C;
  static constexpr std::uint32_t kStillWaitingSite = 0x12009C;
  static constexpr std::uint32_t kEndSite = 0x1200AC;
  static constexpr std::uint32_t kDefaultContextSite = 0x1200B4;
  static constexpr std::uint32_t kInstallSite = 0x1200C0;
  static constexpr std::uint32_t kHideSite = 0x1200C8;
  // The epilogue, where the frame without an advance joins with v0 = 1.
  static constexpr std::uint32_t kEpilogue = 0x1200D4;
};

// The line's wait: the page wait with the line wait mark, where a button sequence completed in
// this frame counts as both advance buttons and ends; v0 = 0 after an advance, else 1.
std::uint64_t guest_120030(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = LineWait;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Entry::kLineWait:
      break;
    case F::kPadSite + 8:
      goto after_pad;
    case F::kSequenceSite + 8:
      goto after_sequence;
    case F::kWaitingSite + 8:
      goto after_waiting;
    case F::kStepSite + 8:
      goto after_step;
    case F::kAdvanceSite + 8:
      goto after_advance;
    case F::kStillWaitingSite + 8:
      goto after_still_waiting;
    case F::kEndSite + 8:
      goto advanced;
    case F::kDefaultContextSite + 8:
      goto after_default_context;
    case F::kInstallSite + 8:
      goto after_install;
    case F::kHideSite + 8:
      goto after_hide;
    // This case enters at the closing of the frame with v0 as it stands, so the value to return
    // must be in place already.
    case F::kEpilogue:
      goto epilogue;
    default:
      raise_unknown_resume_point(Entry::kLineWait, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS1) = ctx.r(kA0);
  ctx.r(kS2) = ctx.r(kA1);
  ctx.set_w(kA0, g.sp() + kPadWord);
  if (!g.call(Callee::kPadPressed, F::kPadSite)) return 0;
after_pad:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kButtonSequence, F::kSequenceSite)) return 0;
after_sequence:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kSequenceWaiting, F::kWaitingSite)) return 0;
after_waiting:
  // A sequence that is not waiting is not stepped, and the pad word then holds just what the pad
  // read delivered.
  if (ctx.w(kV0) == 0) goto advance_test;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kSequenceStep, F::kStepSite)) return 0;
after_step:
  // The bits are added and not stored over the word, so real presses stay visible: 0x0040 becomes
  // 0x2140. The advance test below then treats the completed sequence like a button press.
  if (ctx.w(kV0) != 0) {
    g.store16(g.sp() + kPadWord,
              static_cast<std::uint16_t>(g.load16(g.sp() + kPadWord) | kSequenceAdvance));
  }
advance_test:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.sp() + kPadWord);
  if (!g.call(Callee::kAdvanceRequested, F::kAdvanceSite)) return 0;
after_advance:
  if (ctx.w(kV0) == 0) {
    ctx.set_w(kV0, 1);
    goto epilogue;
  }
  ctx.r(kA0) = ctx.r(kS0);
  // The question is asked a second time because the step above may have changed the answer. The
  // sequence is ended only if it is still waiting when the line advances.
  if (!g.call(Callee::kSequenceWaiting, F::kStillWaitingSite)) return 0;
after_still_waiting:
  if (ctx.w(kV0) == 0) goto advanced;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kSequenceEnd, F::kEndSite)) return 0;
advanced:
  if (!g.call(kDefaultContextGetter, F::kDefaultContextSite)) return 0;
after_default_context:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSetInputHandler, F::kInstallSite)) return 0;
after_install:
  if (!g.call(Callee::kHideLineWaitMark, F::kHideSite)) return 0;
after_hide:
  // Unlike the page wait, which answers 1 in both cases, this routine shows its caller that the
  // line has advanced.
  ctx.r(kV0) = 0;
epilogue:
  F::kFrame.close(g);
  return g.ret();
}

// --- the choice input handler and the choice's steps ---------------------------------------------

// The pad bits that decide a choice, and the word a forced decision writes.
constexpr std::uint16_t kDecideButtons = 0x2100;

struct ChoiceInputHandler {
  // s0 keeps the address of the auto-input record, s1 the choice record and s2 the manager record.
  // The pad word lies in the free 16 bytes below them.
  static constexpr GuestFrame kFrame{48, {{kS0, 16}, {kS1, 24}, {kS2, 32}, {kRa, 40}}};
  static constexpr std::uint32_t kStepSite = 0x11E76C;
  static constexpr std::uint32_t kChoiceSite = 0x11E774;
  static constexpr std::uint32_t kPadSite = 0x11E780;
  static constexpr std::uint32_t kAutoReadySite = 0x11E794;
  static constexpr std::uint32_t kAutoPadSite = 0x11E7A4;
  static constexpr std::uint32_t kForcedModeSite = 0x11E7B0;
  static constexpr std::uint32_t kForcedDecisionSite = 0x11E7C0;
  // The decide test, which the forced mode's "no decision" store jumps back to from kNoDecision.
  static constexpr std::uint32_t kDecideTest = 0x11E7D4;
  static constexpr std::uint32_t kConfirmSite = 0x11E7E4;
  static constexpr std::uint32_t kDecidedHandlerSite = 0x11E7EC;
  static constexpr std::uint32_t kInstallSite = 0x11E7F8;
};

// The tick of a shown choice: one focus step (which the dispatcher repeats towards the pointer's
// option), the pad read (the dispatcher adds the pointer's confirm), the auto-input source's
// word while it is active and ready, the forced decision in forced mode; a decide button runs the
// confirm and hands the input to the decided choice's handler. v0 = 1.
std::uint64_t guest_11E748(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ChoiceInputHandler;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Entry::kChoiceInput:
      break;
    case F::kStepSite + 8:
      goto after_step;
    case F::kChoiceSite + 8:
      goto after_choice;
    case F::kPadSite + 8:
      goto after_pad;
    case F::kAutoReadySite + 8:
      goto after_auto_ready;
    case F::kAutoPadSite + 8:
      goto after_auto_pad;
    case F::kForcedModeSite + 8:
      goto after_forced_mode;
    case F::kForcedDecisionSite + 8:
      goto after_forced_decision;
    case F::kDecideTest:
      goto decide_test;
    case F::kConfirmSite + 8:
      goto after_confirm;
    case F::kDecidedHandlerSite + 8:
      goto after_decided_handler;
    case F::kInstallSite + 8:
      goto done;
    default:
      raise_unknown_resume_point(Entry::kChoiceInput, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS2) = ctx.r(kA1);
  ctx.set_w(kS0, ctx.w(kA1) + M::kAutoAdvanceInterval);
  // This is the same adjustment as in guest_11F290. a1 must not be touched before the call,
  // because guest_11E4E8 finds the choice through the manager record in it.
  ctx.set_w(kT7, g.load32(g.load32(ctx.w(kA0)) - O::kVirtualBaseOffsetWord));
  ctx.r(kA0) = ctx.r(kA0) + ctx.r(kT7);
  if (!g.call(Entry::kChoiceStep, F::kStepSite)) return 0;
after_step:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kChoiceRecord, F::kChoiceSite)) return 0;
after_choice:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.set_w(kA0, g.sp() + kPadWord);
  if (!g.call(Callee::kPadPressed, F::kPadSite)) return 0;
after_pad:
  // The auto input has to pass two tests, the active flag in the manager record and its own
  // readiness. If either fails, the pad word from the real read stays.
  if (g.load32(ctx.w(kS2) + M::kAutoAdvanceActive) == 0) goto forced_mode;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kAutoInputReady, F::kAutoReadySite)) return 0;
after_auto_ready:
  if (ctx.w(kV0) == 0) goto forced_mode;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kAutoInputPad, F::kAutoPadSite)) return 0;
after_auto_pad:
  // The word is replaced and not merged, so a button pressed in the same tick is dropped in favour
  // of the automatic input.
  g.store16(g.sp() + kPadWord, static_cast<std::uint16_t>(ctx.w(kV0)));
forced_mode:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kChoiceForcedMode, F::kForcedModeSite)) return 0;
after_forced_mode:
  // Forced mode comes last and therefore overrides the real pad as well as the automatic input.
  if (ctx.w(kV0) == 0) goto decide_test;
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kChoiceForcedDecision, F::kForcedDecisionSite)) return 0;
after_forced_decision:
  // Both outcomes write the pad word: 0x2100 decides the choice now, 0 keeps it open even if a
  // decide button was pressed. The second path reports its jump back to the test.
  if (ctx.w(kV0) != 0) {
    g.store16(g.sp() + kPadWord, kDecideButtons);
  } else {
    g.store16(g.sp() + kPadWord, 0);
    g.loop(F::kDecideTest);
  }
decide_test:
  // One of the two bits is enough: 0x0100 or 0x2000 alone gives a nonzero result. Other buttons
  // leave the choice open.
  if ((g.load16(g.sp() + kPadWord) & kDecideButtons) == 0) goto done;
  // The confirm runs while this handler is still the active one. The handler for the decided
  // choice is installed after it.
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kChoiceConfirm, F::kConfirmSite)) return 0;
after_confirm:
  if (!g.call(kDecidedChoiceGetter, F::kDecidedHandlerSite)) return 0;
after_decided_handler:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSetInputHandler, F::kInstallSite)) return 0;
done:
  ctx.set_w(kV0, 1);
  F::kFrame.close(g);
  return g.ret();
}

struct ChoiceStep {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kChoiceSite = 0x11E4F0;
  static constexpr std::uint32_t kFocusJump = 0x11E500;
};

// One focus step: the focus callback of the active choice, which returns to this routine's caller.
std::uint64_t guest_11E4E8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ChoiceStep;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Entry::kChoiceStep:
      break;
    case F::kChoiceSite + 8:
      goto after_choice;
    default:
      raise_unknown_resume_point(Entry::kChoiceStep, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kA0) = ctx.r(kA1);
  if (!g.call(Callee::kChoiceRecord, F::kChoiceSite)) return 0;
after_choice:
  // The frame is closed before the jump, which restores ra, so the focus step returns to this
  // routine's caller. v0 still holds the choice record afterwards and is moved to a0.
  F::kFrame.close(g);
  ctx.r(kA0) = ctx.r(kV0);
  return g.tail_jump(Callee::kChoiceFocusStep, F::kFocusJump);
}

struct ChoiceSettle {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kChoiceSite = 0x11E61C;
  static constexpr std::uint32_t kFontSite = 0x11E628;
  static constexpr std::uint32_t kPendingSite = 0x11E630;
  static constexpr std::uint32_t kTransferSite = 0x11E640;
};

// Once neither glyph list of the font object has work pending, the decided choice moves the
// script to its option; v0 = 1.
std::uint64_t guest_11E608(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ChoiceSettle;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Entry::kChoiceSettle:
      break;
    case F::kChoiceSite + 8:
      goto after_choice;
    case F::kFontSite + 8:
      goto after_font;
    case F::kPendingSite + 8:
      goto after_pending;
    case F::kTransferSite + 8:
      goto done;
    default:
      raise_unknown_resume_point(Entry::kChoiceSettle, ctx.pc);
  }
  F::kFrame.open(g);
  // s0 keeps the manager record, which two accessors need, and s1 the choice record for the
  // transfer at the end.
  ctx.r(kS0) = ctx.r(kA1);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kChoiceRecord, F::kChoiceSite)) return 0;
after_choice:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kFontObject, F::kFontSite)) return 0;
after_font:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kGlyphWorkPending, F::kPendingSite)) return 0;
after_pending:
  // While glyph work is pending nothing is changed, and the test is repeated when the routine is
  // called again.
  if (ctx.w(kV0) != 0) goto done;
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kChoiceTransfer, F::kTransferSite)) return 0;
done:
  ctx.set_w(kV0, 1);
  F::kFrame.close(g);
  return g.ret();
}

// --- entry methods, the menu opener and the control-transfer entries -----------------------------

struct ActorSelectionStep {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kSelectionSite = 0x120914;
  static constexpr std::uint32_t kPanelSite = 0x120920;
  static constexpr std::uint32_t kWordSite = 0x12092C;
  static constexpr std::uint32_t kStepSite = 0x12093C;
  static constexpr std::uint32_t kExit = 0x120944;
  static constexpr std::uint32_t kPanelTargetSite = 0x12095C;
};

// While the selection's word +200 is set the selection steps, otherwise the actor panel's target
// routine runs; v0 = 1 when the routine answered 0.
std::uint64_t guest_120900(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ActorSelectionStep;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Entry::kActorSelectionStep:
      break;
    case F::kSelectionSite + 8:
      goto after_selection;
    case F::kPanelSite + 8:
      goto after_panel;
    case F::kWordSite + 8:
      goto after_word;
    case F::kStepSite + 8:
      goto done;
    case F::kPanelTargetSite + 8:
      goto after_panel_target;
    default:
      raise_unknown_resume_point(Entry::kActorSelectionStep, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kActorSelection, F::kSelectionSite)) return 0;
after_selection:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kActorPanel, F::kPanelSite)) return 0;
after_panel:
  // s1 held the manager record for the two lookups. It is not needed after them, so the register
  // now takes the actor panel.
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kSelectionWord, F::kWordSite)) return 0;
after_word:
  // The word decides which of the two routines runs. Both leave their answer in v0 for the common
  // end.
  if (ctx.r(kV0) == 0) goto panel_target;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kSelectionStep, F::kStepSite)) return 0;
done:
  // The answer is inverted: 0 from the routine becomes 1 here, and a nonzero answer becomes 0.
  ctx.set_w(kV0, ctx.r(kV0) == 0 ? 1 : 0);
  F::kFrame.close(g);
  return g.ret();

panel_target:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kActorPanelTarget, F::kPanelTargetSite)) return 0;
after_panel_target:
  // kExit equals kStepSite + 8, so the panel branch joins at the point where the selection step
  // returns.
  g.loop(F::kExit);
  goto done;
}

struct MemoryPanelStep {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kPanelSite = 0x120E08;
  static constexpr std::uint32_t kHasEntrySite = 0x120E14;
  static constexpr std::uint32_t kMoveSite = 0x120E2C;
};

// v0 = 1 while the memory panel has no chosen entry; otherwise the script moves to it, v0 = 0.
std::uint64_t guest_120DF8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = MemoryPanelStep;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Entry::kMemoryPanelStep:
      break;
    case F::kPanelSite + 8:
      goto after_panel;
    case F::kHasEntrySite + 8:
      goto after_has_entry;
    case F::kMoveSite + 8:
      goto after_move;
    default:
      raise_unknown_resume_point(Entry::kMemoryPanelStep, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kA0) = ctx.r(kA1);
  if (!g.call(Callee::kMemoryPanel, F::kPanelSite)) return 0;
after_panel:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kPanelHasEntry, F::kHasEntrySite)) return 0;
after_has_entry:
  // Without an entry the panel stays in charge and the script is not touched. The zero answer is
  // turned into a 1 for the caller.
  if (ctx.r(kV0) == 0) {
    ctx.set_w(kV0, 1);
    F::kFrame.close(g);
    return g.ret();
  }
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kPanelMoveScript, F::kMoveSite)) return 0;
after_move:
  // The answer of the move is dropped: 0 tells the caller that the panel's wait is over.
  ctx.r(kV0) = 0;
  F::kFrame.close(g);
  return g.ret();
}

struct DefaultContextForward {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kGetterSite = 0x1212E8;
  static constexpr std::uint32_t kOperationSite = 0x121300;
};

// The default context's operation in vtable slot 1, with (context, manager).
std::uint64_t guest_1212D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = DefaultContextForward;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Entry::kDefaultContextForward:
      break;
    case F::kGetterSite + 8:
      goto after_getter;
    case F::kOperationSite + 8:
      goto after_operation;
    default:
      raise_unknown_resume_point(Entry::kDefaultContextForward, ctx.pc);
  }
  F::kFrame.open(g);
  // The manager record is kept in s0 because the getter can run the allocator and a constructor,
  // which may change a1.
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(kDefaultContextGetter, F::kGetterSite)) return 0;
after_getter:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.r(kA1) = ctx.r(kS0);
  // slot(1) is byte offset 4. The method is read from the object the getter returned, and its own
  // answer is passed on in v0.
  ctx.set_w(kT9, virtual_method(g, ctx.w(kA0), slot(1)));
  if (!g.call_indirect(ctx.w(kT9), F::kOperationSite)) return 0;
after_operation:
  F::kFrame.close(g);
  return g.ret();
}

// The pending menu request of the manager's request record carried on; v0 = 1.
std::uint64_t guest_1216C8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  constexpr std::uint32_t kSite = 0x1216D8;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Entry::kSystemMenuStep:
      break;
    case kSite + 8:
      goto after_entry;
    default:
      raise_unknown_resume_point(Entry::kSystemMenuStep, ctx.pc);
  }
  kFrame.open(g);
  // The manager record stores a pointer to the request record, so the field is loaded and not
  // added up as an address.
  ctx.set_w(kA0, g.load32(ctx.w(kA1) + M::kMenuRequestRecord));
  if (!g.call(Callee::kStepMenuRequest, kSite)) return 0;
after_entry:
  ctx.set_w(kV0, 1);
  kFrame.close(g);
  return g.ret();
}

// The menu opener object.
struct MenuOpener {
  // These are byte offsets into the opener object, whose vtable pointer is at +0. The slot values
  // further down are offsets into that vtable.
  static constexpr std::uint32_t kOpen = 4;
  static constexpr std::uint32_t kPreviousHandler = 8;
  static constexpr std::uint32_t kCountdown = 12;
  static constexpr std::uint32_t kStarted = 16;
  static constexpr std::uint32_t kOpenCountdown = 10;
  // Vtable slots.
  static constexpr std::uint32_t kWantsToOpen = slot(2);
  static constexpr std::uint32_t kShow = slot(3);
  static constexpr std::uint32_t kPrepare = slot(4);
  static constexpr std::uint32_t kWithSound = slot(8);
};

struct OpenMenu {
  // s0 holds the opener and s1 the manager record. s2 is saved and restored with them, although
  // the routine does not use it.
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kManagerSite = 0x121774;
  static constexpr std::uint32_t kWantsSite = 0x121788;
  static constexpr std::uint32_t kCloseModalSite = 0x12179C;
  static constexpr std::uint32_t kCloseNoticeSite = 0x1217A4;
  static constexpr std::uint32_t kPadRequestsSite = 0x1217AC;
  static constexpr std::uint32_t kInputModeSite = 0x1217B8;
  static constexpr std::uint32_t kHandlerSite = 0x1217C0;
  static constexpr std::uint32_t kMenuHandlerSite = 0x1217C8;
  static constexpr std::uint32_t kInstallSite = 0x1217D4;
  static constexpr std::uint32_t kPauseSite = 0x1217DC;
  static constexpr std::uint32_t kPrepareSite = 0x1217EC;
  static constexpr std::uint32_t kContextSite = 0x1217F4;
  static constexpr std::uint32_t kWithSoundSite = 0x121804;
  static constexpr std::uint32_t kSoundSite = 0x121824;
  static constexpr std::uint32_t kShowSite = 0x121834;
  static constexpr std::uint32_t kOpenSite = 0x12184C;
  static constexpr std::uint32_t kMenuContext = 6;
  // The menu sound's arguments.
  static constexpr std::uint32_t kSound = 2;
  static constexpr std::uint32_t kSoundVolume = 60;
};

// Opens the menu when the opener wants to: the pending menu request is carried out and the
// notice closes, input mode starts, the menu handler replaces the active handler (kept at +8),
// effect tasks pause, input context 6 is taken, the opening sound plays when the opener asks for
// it and the opener becomes the manager's pending menu request. v0 = 1 when it opened.
std::uint64_t guest_121760(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = OpenMenu;
  using P = MenuOpener;
  GuestCode g(token, ctx, memory);
  // It prepares a0 and t9 for a method of the opener but leaves the call to the caller, because
  // each call needs its own site and its own resume label.
  const auto opener_method = [&](std::uint32_t offset) {
    ctx.r(kA0) = ctx.r(kS0);
    ctx.set_w(kT9, virtual_method(g, ctx.w(kS0), offset));
  };
  switch (ctx.pc) {
    case Entry::kMenuOpener:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kWantsSite + 8:
      goto after_wants;
    case F::kCloseModalSite + 8:
      goto after_close_modal;
    case F::kCloseNoticeSite + 8:
      goto after_close_notice;
    case F::kPadRequestsSite + 8:
      goto after_pad_requests;
    case F::kInputModeSite + 8:
      goto after_input_mode;
    case F::kHandlerSite + 8:
      goto after_handler;
    case F::kMenuHandlerSite + 8:
      goto after_menu_handler;
    case F::kInstallSite + 8:
      goto after_install;
    case F::kPauseSite + 8:
      goto after_pause;
    case F::kPrepareSite + 8:
      goto after_prepare;
    case F::kContextSite + 8:
      goto after_context;
    case F::kWithSoundSite + 8:
      goto after_with_sound;
    case F::kSoundSite + 8:
      goto show;
    case F::kShowSite + 8:
      goto after_show;
    case F::kOpenSite + 8:
      goto after_open;
    default:
      raise_unknown_resume_point(Entry::kMenuOpener, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  opener_method(P::kWantsToOpen);
  if (!g.call_indirect(ctx.w(kT9), F::kWantsSite)) return 0;
after_wants:
  // The opener is asked before anything is changed, so a refusal returns its 0 with the menu
  // request, the input handler and the tasks as they were.
  if (ctx.r(kV0) == 0) {
    F::kFrame.close(g);
    return g.ret();
  }
  // An earlier request is carried out before this routine registers the opener in the same request
  // record at its end; the other way round, it would act on the new request.
  ctx.set_w(kA0, g.load32(ctx.w(kS1) + M::kMenuRequestRecord));
  if (!g.call(Callee::kCarryOutMenuRequest, F::kCloseModalSite)) return 0;
after_close_modal:
  // The notice lies inside the manager record, so its address is passed, while the request record
  // above is loaded as a pointer.
  ctx.set_w(kA0, ctx.w(kS1) + M::kAutoStopNotice);
  if (!g.call(Callee::kCloseNotice, F::kCloseNoticeSite)) return 0;
after_close_notice:
  // The open flag is set before the input handler changes, so routines called from here on already
  // find the opener marked as open.
  g.store32(ctx.w(kS0) + P::kOpen, 1);
  if (!g.call(Callee::kPadRequests, F::kPadRequestsSite)) return 0;
after_pad_requests:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = 0;
  if (!g.call(Callee::kInputModeEnter, F::kInputModeSite)) return 0;
after_input_mode:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kInputHandler, F::kHandlerSite)) return 0;
after_handler:
  // The active handler has to be stored before kSetInputHandler runs. Afterwards the same query
  // would give the menu handler, and the way back would be lost.
  g.store32(ctx.w(kS0) + P::kPreviousHandler, ctx.w(kV0));
  if (!g.call(kMenuHandlerGetter, F::kMenuHandlerSite)) return 0;
after_menu_handler:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSetInputHandler, F::kInstallSite)) return 0;
after_install:
  if (!g.call(Callee::kPauseTasks, F::kPauseSite)) return 0;
after_pause:
  opener_method(P::kPrepare);
  if (!g.call_indirect(ctx.w(kT9), F::kPrepareSite)) return 0;
after_prepare:
  // The number has to agree with the release in guest_121980 and with the pad reads at the end, so
  // all of them use kMenuContext.
  ctx.set_w(kA0, F::kMenuContext);
  if (!g.call(Callee::kAcquireContext, F::kContextSite)) return 0;
after_context:
  opener_method(P::kWithSound);
  if (!g.call_indirect(ctx.w(kT9), F::kWithSoundSite)) return 0;
after_with_sound:
  // An opener that answers 0 skips the sound and goes straight on to show the menu; nothing else
  // depends on the answer.
  if (ctx.r(kV0) != 0) {
    ctx.set_w(kA0, F::kSound);
    ctx.set_w(kA1, F::kSoundVolume);
    ctx.r(kA2) = 0;
    ctx.r(kA3) = 0;
    ctx.r(kT0) = 0;
    if (!g.call(Callee::kMenuSound, F::kSoundSite)) return 0;
  }
show:
  opener_method(P::kShow);
  if (!g.call_indirect(ctx.w(kT9), F::kShowSite)) return 0;
after_show:
  // Countdown and started flag are written after the show method has run, so values that method
  // might set in these two fields do not last.
  g.store32(ctx.w(kS0) + P::kCountdown, P::kOpenCountdown);
  g.store32(ctx.w(kS0) + P::kStarted, 1);
  ctx.set_w(kA0, g.load32(ctx.w(kS1) + M::kMenuRequestRecord));
  // The opener itself becomes the request. This is the last step, when its flag, stored handler
  // and countdown are complete.
  ctx.r(kA1) = ctx.r(kS0);
  if (!g.call(Callee::kSetMenuRequest, F::kOpenSite)) return 0;
after_open:
  ctx.set_w(kV0, 1);
  F::kFrame.close(g);
  return g.ret();
}

// v0 = the word at a0 + 4.
std::uint64_t guest_1218F8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + 4));
  return g.ret();
}

// Releases input context 6.
std::uint64_t guest_121980(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kJumpSite = 0x121990;
  GuestCode g(token, ctx, memory);
  // Releasing is the counterpart of the acquire call in guest_121760, so the context number is
  // taken from there. The jump lets the release routine answer the caller directly.
  ctx.set_w(kA0, OpenMenu::kMenuContext);
  return g.tail_jump(Callee::kReleaseContext, kJumpSite);
}

// A pad read on behalf of input context 6: port 0 directly while the context answers, otherwise
// the ordinary read.
struct ContextPadRead {
  // The row names the two alternative reads. The call sites are not listed, because both routines
  // place them at the same distances from their entries.
  std::uint32_t entry;
  std::uint32_t ordinary_read;
  std::uint32_t port_read;
};

constexpr ContextPadRead kMenuPressed{Entry::kMenuPadPressed, Callee::kPadPressed,
                                      Callee::kPortPressed};
// It has the same structure as the row above, with the pair of routines for held buttons in place
// of those for pressed ones.
constexpr ContextPadRead kMenuHeld{Entry::kMenuPadHeld, Callee::kPadHeld, Callee::kPortHeld};

template <const ContextPadRead& kRead>
std::uint64_t context_pad_read(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  static constexpr GuestFrame kFrame{32, {{kRa, 16}}};
  // For the entry 0x121998 the context call is at 0x1219A4, the ordinary read at 0x1219B8 and the
  // port read at 0x1219D0. The exit at 0x1219C0 is the return address of the ordinary read.
  constexpr std::uint32_t kContextSite = kRead.entry + 0x0C;
  constexpr std::uint32_t kOrdinarySite = kRead.entry + 0x20;
  constexpr std::uint32_t kExit = kRead.entry + 0x28;
  constexpr std::uint32_t kPortSite = kRead.entry + 0x38;
  constexpr std::uint32_t kPadWord = 0;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kRead.entry:
      break;
    case kContextSite + 8:
      goto after_context;
    case kOrdinarySite + 8:
      goto done;
    case kPortSite + 8:
      goto after_port;
    default:
      raise_unknown_resume_point(kRead.entry, ctx.pc);
  }
  kFrame.open(g);
  ctx.set_w(kA0, OpenMenu::kMenuContext);
  ctx.r(kA1) = 0;
  if (!g.call(Callee::kContextAnswers, kContextSite)) return 0;
after_context:
  // A nonzero answer selects the direct port read. Both reads write to the same frame word, so the
  // end of the routine is shared.
  if (ctx.r(kV0) != 0) goto port_read;
  ctx.set_w(kA0, g.sp() + kPadWord);
  if (!g.call(kRead.ordinary_read, kOrdinarySite)) return 0;
done:
  // The 16-bit word is loaded without a sign, so the upper half of the 32-bit result is 0 even
  // when bit 15 is set.
  ctx.set_w(kV0, g.load16(g.sp() + kPadWord));
  kFrame.close(g);
  return g.ret();

port_read:
  // The port read takes the port number first and the address second, while the ordinary read has
  // the address in a0.
  ctx.r(kA0) = 0;
  ctx.set_w(kA1, g.sp() + kPadWord);
  if (!g.call(kRead.port_read, kPortSite)) return 0;
after_port:
  g.loop(kExit);
  goto done;
}

// --- registration
// ---------------------------------------------------------------------------------

template <std::size_t... kRows>
void register_class_rows(TranslatedFunctionTable& table, std::index_sequence<kRows...>) {
  (table.add(kObjectClasses[kRows].getter, allocating_getter<kRows>), ...);
  (table.add(kObjectClasses[kRows].constructor, kObjectClasses[kRows].has_virtual_base()
                                                    ? virtual_base_constructor<kRows>
                                                    : vtable_constructor<kRows>),
   ...);
}

// The fold expression makes one table entry per row, with the row number as a template argument,
// so each forwarder has its target and sites built in.
template <std::size_t... kRows>
void register_forwarders(TranslatedFunctionTable& table, std::index_sequence<kRows...>) {
  (table.add(kVirtualBaseForwarders[kRows].entry, virtual_base_forwarder<kRows>), ...);
}

// Thunks get their own entries, although they end in functions that are registered under other
// addresses, because guest code can call them at the thunk's address.
template <std::size_t... kRows>
void register_thunks(TranslatedFunctionTable& table, std::index_sequence<kRows...>) {
  (table.add(kVirtualBaseThunks[kRows].entry, virtual_base_thunk<kRows>), ...);
}

// Here too the rows of the class table are the single source: the entry used as key and the
// instance that handles it come from the same row.
template <std::size_t... kRows>
void register_field_forwarders(TranslatedFunctionTable& table, std::index_sequence<kRows...>) {
  (table.add(kFieldForwarders[kRows].entry, field_forwarder<kRows>), ...);
}

// The condition is evaluated at compile time. With an ordinary if, the template would be
// instantiated for untranslated rows as well and fail at its static assertion.
template <std::size_t kIndex>
void register_swapped_call(TranslatedFunctionTable& table) {
  if constexpr (kSwappedCallMethods[kIndex].translated) {
    table.add(kSwappedCallMethods[kIndex].entry, translated_swapped_call<kIndex>);
  }
}

// This wrapper passes the rows on one by one, since the decision whether a row is registered needs
// a function with a single index.
template <std::size_t... kIndices>
void register_swapped_calls(TranslatedFunctionTable& table, std::index_sequence<kIndices...>) {
  (register_swapped_call<kIndices>(table), ...);
}

}  // namespace

// Keys are guest entry addresses, and values are the host functions for them. A routine that guest
// code reaches through the table has to be listed here; having a definition above is not enough.
void register_object_classes(TranslatedFunctionTable& table) {
  // The index ranges come from the sizes of the tables, so a new row is registered without a
  // change here. A class row gives two entries, its getter and its constructor, the latter chosen
  // by whether the class has a virtual base.
  register_class_rows(table, std::make_index_sequence<kObjectClasses.size()>());
  register_forwarders(table, std::make_index_sequence<kVirtualBaseForwarders.size()>());
  register_thunks(table, std::make_index_sequence<kVirtualBaseThunks.size()>());
  register_field_forwarders(table, std::make_index_sequence<kFieldForwarders.size()>());
  register_swapped_calls(table, std::make_index_sequence<kSwappedCallMethods.size()>());
  table.add(Entry::kConditionalForward, guest_121550);

  table.add(Entry::kResetMediaState, guest_11DBA0);
  table.add(Entry::kStartMedia, guest_11DCA0);
  table.add(Entry::kRecordLabelMedia, guest_11DE28);
  table.add(Entry::kLookAhead, guest_11DEF8);
  table.add(Entry::kMediaStep, guest_11E230);
  table.add(Entry::kCompleteMedia, guest_11E3B8);
  table.add(Entry::kHandOverCues, guest_11E3D8);
  table.add(Entry::kNameOfIndex, guest_11E4B0);

  // The three methods are instances of one template, so the row given here has to match the entry
  // address, or the resume switch would reject the first call.
  table.add(Entry::kCommandMethod, command_method<kHandlerCommands>);
  table.add(Entry::kDefaultCommandMethod, command_method<kDefaultCommands>);
  table.add(Entry::kContextCommandMethod, command_method<kContextCommands>);
  table.add(Entry::kMediaWait, guest_120768);

  table.add(Entry::kChoiceStepMethod, guest_11F290);
  // These three entries likewise need the row that carries the same address as the key; the row
  // fixes the code table and whether the format is popped.
  table.add(Entry::kFirstTableCommands, table_command_method<kFirstTableCommands>);
  table.add(Entry::kSecondTableCommands, table_command_method<kSecondTableCommands>);
  table.add(Entry::kFormatTableCommands, table_command_method<kFormatTableCommands>);
  table.add(Entry::kScreenTaskMethod, guest_11FD10);
  table.add(Entry::kPageWait, guest_11FE80);
  table.add(Entry::kLineWait, guest_120030);
  table.add(Entry::kChoiceInput, guest_11E748);
  table.add(Entry::kChoiceStep, guest_11E4E8);
  table.add(Entry::kChoiceSettle, guest_11E608);

  table.add(Entry::kActorSelectionStep, guest_120900);
  table.add(Entry::kMemoryPanelStep, guest_120DF8);
  table.add(Entry::kDefaultContextForward, guest_1212D8);
  table.add(Entry::kSystemMenuStep, guest_1216C8);
  table.add(Entry::kMenuOpener, guest_121760);
  table.add(Entry::kRecordWord, guest_1218F8);
  table.add(Entry::kReleaseMenuContext, guest_121980);
  // Both pad reads come from one template. The difference between pressed and held lies in the row
  // passed as the argument.
  table.add(Entry::kMenuPadPressed, context_pad_read<kMenuPressed>);
  table.add(Entry::kMenuPadHeld, context_pad_read<kMenuHeld>);
}

}  // namespace hq7
