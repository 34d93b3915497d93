// The readback view module: the per-frame input handler (and its twin) with the key repeat of the
// direction keys, the tests and steps that move the script back and forward through its history,
// the live-position tests that close the view where it was opened, the close that returns the
// script and its variables to where reading stopped, the jump that resumes play on the page shown,
// and the two hooks run when the view opens and closes.

#include <cstdint>

#include "guest/manager_record.h"
#include "guest/page_context.h"
#include "guest/translation_kit.h"
#include "translated/actors/actors_module.h"

namespace hq7 {

namespace {

using V = ReadbackView;
using M = ManagerRecord;

// The module's own routines.
struct Routine {
  // These constants are both the call targets used inside the module and the keys under which
  // register_readback_view adds the translated functions, so a new routine needs an entry here and
  // a line there.
  static constexpr std::uint32_t kForwardTest = 0x116840;
  static constexpr std::uint32_t kLiveCheck = 0x116908;
  static constexpr std::uint32_t kStepForward = 0x1169C0;
  static constexpr std::uint32_t kStepBack = 0x116A98;
  static constexpr std::uint32_t kClose = 0x116B08;
  static constexpr std::uint32_t kJump = 0x116D00;
  static constexpr std::uint32_t kAtLive = 0x116E10;
  static constexpr std::uint32_t kIsLive = 0x116E78;
  static constexpr std::uint32_t kPin = 0x117090;
  static constexpr std::uint32_t kInput = 0x1170F0;
  static constexpr std::uint32_t kInputTwin = 0x117200;
  static constexpr std::uint32_t kChoiceReturn = 0x1173A0;
  static constexpr std::uint32_t kOpenHook = 0x117A90;
  static constexpr std::uint32_t kCloseHook = 0x117AB0;
  static constexpr std::uint32_t kKeyRepeat = 0x117B68;
  static constexpr std::uint32_t kDirection = 0x117C38;
};

// Routines of other modules that the view calls.
struct Callee {
  // These are reached through g.call or g.tail_jump with arguments in the guest registers. A
  // result comes back in v0, and a value that must outlive the call has to sit in an s register or
  // on the guest stack.
  static constexpr std::uint32_t kManager = 0x10FB38;
  static constexpr std::uint32_t kContext = 0x111560;
  static constexpr std::uint32_t kSetContext = 0x1114F0;
  static constexpr std::uint32_t kCloseKept = 0x1126C0;
  static constexpr std::uint32_t kCloseOrdinary = 0x1126D0;
  static constexpr std::uint32_t kPopChoiceFormat = 0x113410;
  static constexpr std::uint32_t kPopFormat = 0x1133D0;
  static constexpr std::uint32_t kScreenTaskStop = 0x113738;
  static constexpr std::uint32_t kScreenTaskRelease = 0x1137B8;
  static constexpr std::uint32_t kRegisterLabel = 0x19CD58;
  static constexpr std::uint32_t kCloseLeaf = 0x19CDE8;
  static constexpr std::uint32_t kOpenLeaf = 0x19CE18;
  static constexpr std::uint32_t kRestoreVariables = 0x101230;
  static constexpr std::uint32_t kDropVariables = 0x1012D0;
  static constexpr std::uint32_t kGate = 0x117840;
  static constexpr std::uint32_t kChoiceStep = 0x116EA8;
  static constexpr std::uint32_t kPadEdges = 0x15FE30;
  static constexpr std::uint32_t kPadHeld = 0x15FDE0;
  static constexpr std::uint32_t kStopTask = 0x186020;
  static constexpr std::uint32_t kPauseTasks = 0x17A0E0;
  static constexpr std::uint32_t kResumeTasks = 0x17A148;
  static constexpr std::uint32_t kMenuSound = 0x1B15F0;
  static constexpr std::uint32_t kFrameBusy = 0x19D7E8;
};

// The context objects' getters.
struct Context {
  // The module compares two of these results, kChoice and kSpecialChoice, with a context word to
  // learn which context is current. The other three are handed on to kSetContext to make a context
  // current.
  static constexpr std::uint32_t kChoice = 0x11E6C8;
  static constexpr std::uint32_t kSpecialChoice = 0x11F098;
  static constexpr std::uint32_t kStepBack = 0x11F530;
  static constexpr std::uint32_t kStepForward = 0x11F778;
  static constexpr std::uint32_t kClosed = 0x11F9C0;
};

// Script data methods, a0 = the script data.
struct Script {
  static constexpr std::uint32_t kCurrentBlock = 0x10D740;
  static constexpr std::uint32_t kCurrentLabel = 0x10D748;
  static constexpr std::uint32_t kMoveToLabel = 0x10DAF0;
  static constexpr std::uint32_t kStepBack = 0x10DBD8;
  static constexpr std::uint32_t kChoiceForwardTest = 0x10DC80;
  static constexpr std::uint32_t kChoiceForward = 0x10DDE0;
  static constexpr std::uint32_t kForwardTest = 0x10DFD8;
  static constexpr std::uint32_t kForward = 0x10E150;
  static constexpr std::uint32_t kCanStepBack = 0x10EAA8;
  static constexpr std::uint32_t kLabelHeld = 0x10EF18;
  static constexpr std::uint32_t kRestoreLabelTable = 0x10F0C0;
  static constexpr std::uint32_t kDropLabelTable = 0x10F100;
  static constexpr std::uint32_t kLabelId = 0x10FA68;
};

// Pad bits.
constexpr std::uint32_t kCloseButtons = 0x4000 | 0x0400;
// One bit of a mask is enough, because the handler tests for a nonzero result. Close is tested
// before jump, so a frame that brings a bit of both masks closes the view.
constexpr std::uint32_t kJumpButtons = 0x2000 | 0x0100;
constexpr std::uint32_t kUp = 0x0010;
constexpr std::uint32_t kDown = 0x0040;
constexpr std::uint32_t kLeft = 0x0080;
// Left takes part in the repeat and is delivered like the others, but the input handler here acts
// on up and down alone.
constexpr std::uint32_t kRepeatedButtons = kUp | kDown | kLeft;
// A held key repeats every this many frames after the first delay.
constexpr std::uint32_t kRepeatInterval = 5;
// The refusal sound and its parameter.
constexpr std::uint32_t kRefusalSound = 6;
constexpr std::uint32_t kRefusalParameter = 60;

// Guest words are unsigned, so a countdown that passes zero wraps: 0 - 1 is 0xFFFFFFFF, which this
// turns into -1, and a test for <= 0 then holds.
std::int32_t signed_word(std::uint32_t word) { return static_cast<std::int32_t>(word); }

// Fills five argument registers, t0 being the fifth. The caller must make its call straight
// afterwards, since nothing keeps these registers across another one.
void refusal_sound_arguments(GuestContext& ctx) {
  ctx.set_w(kA0, kRefusalSound);
  ctx.set_w(kA1, kRefusalParameter);
  ctx.r(kA2) = 0;
  ctx.r(kA3) = 0;
  ctx.r(kT0) = 0;
}

// --- leaves and hooks ---------------------------------------------------------------------------

// a0 = the view, a1 a block, a2 a label ID: 1 when they are the live position and no pin holds.
std::uint64_t guest_116E78(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t view = ctx.w(kA0);
  // A nonzero pin makes the answer 0 even when block and label both match. The forward test, the
  // live check and the jump therefore treat a pinned view as being away from the live position.
  ctx.set_w(kV0, g.load32(view + V::kLiveBlock) == ctx.w(kA1) &&
                         g.load32(view + V::kLiveLabel) == ctx.w(kA2) &&
                         g.load32(view + V::kPin) == 0
                     ? 1
                     : 0);
  return g.ret();
}

// Returns the direction that the key repeat stored for this frame, as an unsigned 16-bit value.
// Reading does not clear it, which lets the input handler ask twice in one frame, once for up and
// once for down.
std::uint64_t guest_117C38(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load16(ctx.w(kA0) + V::kDeliveredDirection));
  return g.ret();
}

// Returns at once and touches no guest register or memory, so v0 still holds whatever the caller
// had in it.
std::uint64_t guest_1173A0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.ret();
}

// Two calls, the second a tail jump: the first and the jump's site.
struct Hook {
  std::uint32_t entry;
  std::uint32_t first;
  // Needed apart from the target because the return address, first_site + 8, is the one resume
  // point of a hook. For the open hook that is 0x117A98 + 8 = 0x117AA0.
  std::uint32_t first_site;
  std::uint32_t jump;
  std::uint32_t jump_site;
  // Just ra is saved: the hook keeps no value of its own across the first call.
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};

  // Runs the first routine inside a small frame, then leaves through a jump, so the second routine
  // returns directly to whoever called the hook and its v0 is what that caller sees. An entry at
  // first_site + 8 skips the part already done.
  std::uint64_t run(GuestCode& g) const {
    GuestContext& ctx = g.context();
    if (ctx.pc == entry) {
      kFrame.open(g);
      if (!g.call(first, first_site)) return 0;
    } else if (ctx.pc != first_site + 8) {
      raise_unknown_resume_point(entry, ctx.pc);
    }
    // The frame has to be closed before the jump. The second routine returns through ra, which
    // must again be the return address of the hook's caller, and sp must be back at its old value.
    kFrame.close(g);
    return g.tail_jump(jump, jump_site);
  }
};

// Opening: the effect tasks pause, then the open hook of the registry.
constexpr Hook kOpenHook{Routine::kOpenHook, Callee::kPauseTasks, 0x117A98, Callee::kOpenLeaf,
                         0x117AA8};
// Closing: the close hook of the registry, then the effect tasks resume.
constexpr Hook kCloseHook{Routine::kCloseHook, Callee::kCloseLeaf, 0x117AB8, Callee::kResumeTasks,
                          0x117AC8};

std::uint64_t guest_117A90(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return kOpenHook.run(g);
}

// Runs after kClose or after an accepted jump. The live check calls it itself when it closes the
// view, so the code that asked for a step must not call it again.
std::uint64_t guest_117AB0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return kCloseHook.run(g);
}

// --- 0x116E10, the test of the shown page against the live position -----------------------------

struct AtLive {
  static constexpr std::uint32_t kEntry = Routine::kAtLive;
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kBlockSite = 0x116E2C;
  static constexpr std::uint32_t kLabelSite = 0x116E3C;
  static constexpr std::uint32_t kLiveJump = 0x116E68;
};

// Answers whether the page now shown is the live one. It fetches the current block and label from
// the script data in two calls and lets kIsLive judge them, so a set pin gives 0 here too.
std::uint64_t guest_116E10(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = AtLive;
  GuestCode g(token, ctx, memory);
  // When g.call gives false the function returns 0 at once, and a later entry with pc at that
  // call's return address goes on behind it. A MIPS call returns to its site + 8, past the delay
  // slot: 0x116E2C + 8 = 0x116E34 leads to after_block. The other routines follow the same scheme.
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kBlockSite + 8:
      goto after_block;
    case F::kLabelSite + 8:
      goto after_label;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  // The view moves to s0 because a0 is needed for the next call. A C++ local would not do: it is
  // lost when the function returns and is entered again at a resume point.
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + V::kScriptData));
  if (!g.call(Script::kCurrentBlock, F::kBlockSite)) return 0;
after_block:
  // The block has to leave v0 before the next call puts the label there.
  ctx.r(kS1) = ctx.r(kV0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + V::kScriptData));
  if (!g.call(Script::kCurrentLabel, F::kLabelSite)) return 0;
after_label:
  // The arguments are copied out of s0 and s1 before the frame closes, because closing it gives
  // those registers back their caller's values.
  ctx.r(kA2) = ctx.r(kV0);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.r(kA0) = ctx.r(kS0);
  F::kFrame.close(g);
  return g.tail_jump(Routine::kIsLive, F::kLiveJump);
}

// --- 0x117090, the pin ------------------------------------------------------------------------

struct Pin {
  static constexpr std::uint32_t kEntry = Routine::kPin;
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kBlockSite = 0x1170B4;
  static constexpr std::uint32_t kLabelSite = 0x1170C4;
};

// Drops the pin once the shown page has left the live position. With live block 3, label 7 and the
// pin set, showing 3/7 changes nothing; showing 3/6 clears the pin, and on a return to 3/7 kIsLive
// can give 1. This lets a pinned view stay on the live page until the reader has moved away from
// it.
std::uint64_t guest_117090(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Pin;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kBlockSite + 8:
      goto after_block;
    case F::kLabelSite + 8:
      goto after_label;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  // This exit comes before the frame is opened, so there is nothing to close. v0 carries no result
  // on either exit, and the input handler ignores it.
  if (g.load32(ctx.w(kA0) + V::kPin) == 0) return g.ret();
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + V::kScriptData));
  if (!g.call(Script::kCurrentBlock, F::kBlockSite)) return 0;
after_block:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + V::kScriptData));
  if (!g.call(Script::kCurrentLabel, F::kLabelSite)) return 0;
after_label:
  // A difference in either word is enough. The pin is only cleared here, so a view without one is
  // left as it is.
  if (ctx.w(kS1) != g.load32(ctx.w(kS0) + V::kLiveBlock) ||
      ctx.w(kV0) != g.load32(ctx.w(kS0) + V::kLiveLabel)) {
    g.store32(ctx.w(kS0) + V::kPin, 0);
  }
  F::kFrame.close(g);
  return g.ret();
}

// --- 0x117B68, the key repeat -------------------------------------------------------------------

struct KeyRepeat {
  static constexpr std::uint32_t kEntry = Routine::kKeyRepeat;
  // Scratch space at the bottom of the frame, below the saved registers at 8 and 16. The pad
  // routine is given its address and writes the held buttons there.
  static constexpr std::uint32_t kHeldWord = 0;
  static constexpr GuestFrame kFrame{32, {{kS0, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kHeldSite = 0x117B80;
};

// Turns the held direction into single presses. A new direction is delivered at once, then
// withheld until the delay runs out, then delivered at each interval. With a delay of D frames, a
// key first seen in frame 0 is delivered in frames 0, D, D + 5, D + 10 and so on. It must run once
// per handled frame, since each run counts as one frame.
std::uint64_t guest_117B68(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = KeyRepeat;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kHeldSite + 8:
      goto after_held;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.sp() + F::kHeldWord);
  if (!g.call(Callee::kPadHeld, F::kHeldSite)) return 0;
after_held:
  // The load takes 16 bits, and the mask removes the buttons that do not repeat. The choice below
  // then leaves at most one bit, so the comparisons with a single direction are exact.
  ctx.set_w(kV1, g.load16(g.sp() + F::kHeldWord) & kRepeatedButtons);
  // Up wins over down, down over left.
  ctx.set_w(kV1, (ctx.w(kV1) & kUp) != 0     ? kUp
                 : (ctx.w(kV1) & kDown) != 0 ? kDown
                 : (ctx.w(kV1) & kLeft) != 0 ? kLeft
                                             : 0);
  // The direction is stored as delivered first and taken back below if the countdown is still
  // running, so the paths that do deliver need no store of their own.
  g.store16(ctx.w(kS0) + V::kDeliveredDirection, static_cast<std::uint16_t>(ctx.w(kV1)));
  // A change of direction starts afresh: with down held, adding up delivers up in that same frame,
  // and letting go of up delivers down again as a new key. The test for 0 is needed because no key
  // after no key is also unchanged, and would otherwise run the countdown with nothing held.
  if (ctx.w(kV1) != g.load16(ctx.w(kS0) + V::kHeldDirection) || ctx.w(kV1) == 0) {
    g.store16(ctx.w(kS0) + V::kHeldDirection, static_cast<std::uint16_t>(ctx.w(kV1)));
    g.store32(ctx.w(kS0) + V::kRepeatCountdown, V::kRepeatDelay);
  } else {
    ctx.set_w(kV0, g.load32(ctx.w(kS0) + V::kRepeatCountdown) - 1);
    g.store32(ctx.w(kS0) + V::kRepeatCountdown, ctx.w(kV0));
    // The comparison is signed and includes values below zero, so a countdown that was already 0
    // fires on the next frame and does not wrap to a huge wait.
    if (signed_word(ctx.w(kV0)) <= 0) {
      // After a reload with 5 the next four held frames leave 4, 3, 2 and 1, and the fifth reaches
      // 0 and delivers again.
      g.store32(ctx.w(kS0) + V::kRepeatCountdown, kRepeatInterval);
    } else {
      // Still waiting: the key is held, but readers of the delivered direction see no press in
      // this frame. kHeldDirection keeps the key, so the next frame still counts as unchanged.
      g.store16(ctx.w(kS0) + V::kDeliveredDirection, 0);
    }
  }
  F::kFrame.close(g);
  return g.ret();
}

// --- the forward variant ------------------------------------------------------------------------

// The start the forward test and the forward step share, with its four call sites: the manager
// into s2 and, in s3, 1 for the choice variant (a choice or special choice context current, s4
// holding the current context object), else 0.
struct VariantSites {
  // Both users run the same four calls from different addresses, and each call's resume point is
  // its own site + 8. The sites must therefore be those of the routine that is running.
  std::uint32_t manager;
  std::uint32_t context;
  std::uint32_t choice;
  std::uint32_t special;
};

// Entered at the start or at the return of one of its calls; false when the routine must return
// at once.
bool choose_forward_variant(GuestCode& g, const VariantSites& sites) {
  // The caller must have opened its frame, since s2, s3 and s4 are overwritten here. Its switch
  // sends all four resume points back to this function, which finds its place from pc.
  GuestContext& ctx = g.context();
  // A pc that matches none of the four starts from the first call. Unknown values are not caught
  // here, so the caller's switch has to reject them beforehand.
  if (ctx.pc == sites.manager + 8) goto after_manager;
  if (ctx.pc == sites.context + 8) goto after_context;
  if (ctx.pc == sites.choice + 8) goto after_choice;
  if (ctx.pc == sites.special + 8) goto after_special;
  if (!g.call(Callee::kManager, sites.manager)) return false;
after_manager:
  // The manager stays in s2 after this function ends: the step forward needs it again to set the
  // new context.
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kContext, sites.context)) return false;
after_context:
  ctx.r(kS4) = ctx.r(kV0);
  // Set before the first comparison so that a match can return with the answer in place. When the
  // choice context does not match, the second comparison overwrites it.
  ctx.set_w(kS3, 1);
  if (!g.call(Context::kChoice, sites.choice)) return false;
after_choice:
  // Contexts are compared by the address of the object, so the getter must give the same address
  // that the manager reports as current.
  if (ctx.w(kV0) == ctx.w(kS4)) return true;
  if (!g.call(Context::kSpecialChoice, sites.special)) return false;
after_special:
  ctx.set_w(kS3, ctx.w(kV0) == ctx.w(kS4) ? 1 : 0);
  return true;
}

// --- 0x116840, the forward test -----------------------------------------------------------------

// s0 = the view, s1 its script data, s2 the manager, s3 the variant, s4 the context object; the
// reached block and label wait at sp+0 and sp+4.
struct ForwardTest {
  static constexpr std::uint32_t kEntry = Routine::kForwardTest;
  // The script's test writes the position it reached into these two words. They stay valid across
  // re-entry because they lie in the guest frame, which remains open until the end.
  static constexpr std::uint32_t kOutBlock = 0;
  static constexpr std::uint32_t kOutLabel = 4;
  static constexpr GuestFrame kFrame{
      64, {{kS0, 8}, {kS1, 16}, {kS2, 24}, {kS3, 32}, {kS4, 40}, {kRa, 48}}};
  static constexpr VariantSites kVariant{0x116864, 0x116870, 0x11687C, 0x11688C};
  static constexpr std::uint32_t kChoiceTestSite = 0x1168B0;
  static constexpr std::uint32_t kTestSite = 0x1168C0;
  static constexpr std::uint32_t kLiveSite = 0x1168D4;
  static constexpr std::uint32_t kBlockSite = 0x1168E0;
  static constexpr std::uint32_t kLabelSite = 0x1168F0;
};

// Gives 1 when a step forward would lead to another page, without moving the script. The script's
// own test proposes a position; that counts if the test succeeded or the position is the live one,
// and only if it differs from the page shown. With 2/9 shown, a proposal of 2/10 gives 1 and a
// proposal of 2/9 gives 0.
std::uint64_t guest_116840(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ForwardTest;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kVariant.manager + 8:
    case F::kVariant.context + 8:
    case F::kVariant.choice + 8:
    case F::kVariant.special + 8:
      goto variant;
    case F::kChoiceTestSite + 8:
    case F::kTestSite + 8:
      goto after_test;
    case F::kLiveSite + 8:
      goto after_live;
    case F::kBlockSite + 8:
      goto after_block;
    case F::kLabelSite + 8:
      goto after_label;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kS1, g.load32(ctx.w(kS0) + V::kScriptData));
variant:
  // On a resume inside the choice the frame is already open and s0 and s1 are set, which is why
  // the jump to this point skips the three statements above.
  if (!choose_forward_variant(g, F::kVariant)) return 0;
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.sp() + F::kOutBlock);
  ctx.set_w(kA2, g.sp() + F::kOutLabel);
  ctx.set_w(kA3, g.load32(ctx.w(kS0) + V::kLiveLabel));
  // Both tests take the same four arguments and report in the same way, so one label serves the
  // return of either.
  if (ctx.w(kS3) != 0) {
    if (!g.call(Script::kChoiceForwardTest, F::kChoiceTestSite)) return 0;
  } else {
    if (!g.call(Script::kForwardTest, F::kTestSite)) return 0;
  }
after_test:
  // A failed test does not settle the matter: it may still have reached the live position, which
  // is a valid place to step to. A set pin closes this second way, because kIsLive then gives 0.
  if (ctx.w(kV0) != 0) goto compare;
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.load32(g.sp() + F::kOutBlock));
  ctx.set_w(kA2, g.load32(g.sp() + F::kOutLabel));
  if (!g.call(Routine::kIsLive, F::kLiveSite)) return 0;
after_live:
  // v0 is already 0 here and serves as the result.
  if (ctx.w(kV0) == 0) goto done;
compare:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kCurrentBlock, F::kBlockSite)) return 0;
after_block:
  // Different blocks settle the answer, so the label is asked for only within the same block.
  // Comparing labels alone would call 2/9 and 3/9 the same page.
  if (ctx.w(kV0) != g.load32(g.sp() + F::kOutBlock)) {
    ctx.set_w(kV0, 1);
    goto done;
  }
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kCurrentLabel, F::kLabelSite)) return 0;
after_label:
  ctx.set_w(kV0, ctx.w(kV0) != g.load32(g.sp() + F::kOutLabel) ? 1 : 0);
done:
  F::kFrame.close(g);
  return g.ret();
}

// --- 0x1169C0, the step forward -----------------------------------------------------------------

// s0 = the view, s1 its script data, s2 the manager, s3 the variant, s4 the context object, then
// the test's result.
struct StepForward {
  static constexpr std::uint32_t kEntry = Routine::kStepForward;
  static constexpr GuestFrame kFrame{
      64, {{kS0, 8}, {kS1, 16}, {kS2, 24}, {kS3, 32}, {kS4, 40}, {kRa, 48}}};
  static constexpr VariantSites kVariant{0x1169E4, 0x1169F0, 0x1169FC, 0x116A0C};
  static constexpr std::uint32_t kTestSite = 0x116A20;
  static constexpr std::uint32_t kChoiceStepSite = 0x116A40;
  static constexpr std::uint32_t kStepSite = 0x116A48;
  static constexpr std::uint32_t kForwardContextSite = 0x116A54;
  static constexpr std::uint32_t kSetContextSite = 0x116A60;
  static constexpr std::uint32_t kLiveSite = 0x116A6C;
};

// Moves the script forward, makes the step-forward context current and then lets the live check
// close the view if the step arrived at the live position. The result is that of the forward test,
// so a nonzero value says that a step was made and not whether the view is still open.
std::uint64_t guest_1169C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = StepForward;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kVariant.manager + 8:
    case F::kVariant.context + 8:
    case F::kVariant.choice + 8:
    case F::kVariant.special + 8:
      goto variant;
    case F::kTestSite + 8:
      goto after_test;
    case F::kChoiceStepSite + 8:
    case F::kStepSite + 8:
      goto after_step;
    case F::kForwardContextSite + 8:
      goto after_forward_context;
    case F::kSetContextSite + 8:
      goto after_set_context;
    case F::kLiveSite + 8:
      goto after_live;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kS1, g.load32(ctx.w(kS0) + V::kScriptData));
variant:
  // The variant is needed here for the step itself. kForwardTest works it out again for its own
  // use, but saves and restores s2 to s4, so the values chosen here survive that call.
  if (!choose_forward_variant(g, F::kVariant)) return 0;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kForwardTest, F::kTestSite)) return 0;
after_test:
  // s4 takes over a new role: the context object is no longer needed once the variant is in s3,
  // and the test's result must outlast the calls below.
  ctx.r(kS4) = ctx.r(kV0);
  // With no page ahead neither the script nor the context is touched, and 0 is returned.
  if (ctx.w(kS4) == 0) goto done;
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + V::kLiveLabel));
  ctx.set_w(kA2, 1);
  if (ctx.w(kS3) != 0) {
    if (!g.call(Script::kChoiceForward, F::kChoiceStepSite)) return 0;
  } else {
    if (!g.call(Script::kForward, F::kStepSite)) return 0;
  }
after_step:
  if (!g.call(Context::kStepForward, F::kForwardContextSite)) return 0;
after_forward_context:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSetContext, F::kSetContextSite)) return 0;
after_set_context:
  ctx.r(kA0) = ctx.r(kS0);
  // The check has to come last. If it closes the view it makes the closed context current, and
  // setting the step's context afterwards would replace that one.
  if (!g.call(Routine::kLiveCheck, F::kLiveSite)) return 0;
after_live:
done:
  ctx.r(kV0) = ctx.r(kS4);
  F::kFrame.close(g);
  return g.ret();
}

// --- 0x116A98, the step back --------------------------------------------------------------------

// s0 = the view, s1 the step's result.
struct StepBack {
  static constexpr std::uint32_t kEntry = Routine::kStepBack;
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kStepSite = 0x116AB4;
  static constexpr std::uint32_t kManagerSite = 0x116AC4;
  static constexpr std::uint32_t kBackContextSite = 0x116ACC;
  static constexpr std::uint32_t kSetContextSite = 0x116AD8;
  static constexpr std::uint32_t kLiveSite = 0x116AE4;
};

// Moves the script back one step, with the same follow-up as the step forward. It needs no test
// beforehand because the script's own step reports whether it moved, and that report is also the
// result here.
std::uint64_t guest_116A98(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = StepBack;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kStepSite + 8:
      goto after_step;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kBackContextSite + 8:
      goto after_back_context;
    case F::kSetContextSite + 8:
      goto after_set_context;
    case F::kLiveSite + 8:
      goto after_live;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + V::kScriptData));
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + V::kLiveLabel));
  if (!g.call(Script::kStepBack, F::kStepSite)) return 0;
after_step:
  ctx.r(kS1) = ctx.r(kV0);
  // No step was made, so the current context stays and the live check is left out.
  if (ctx.w(kS1) == 0) goto done;
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  // The manager is kept in the frame's last free slot, sp+24, above the saved registers at 0, 8
  // and 16. The next call overwrites v0, and s0 and s1 are both in use.
  g.store32(g.sp() + 24, ctx.w(kV0));
  if (!g.call(Context::kStepBack, F::kBackContextSite)) return 0;
after_back_context:
  ctx.set_w(kA0, g.load32(g.sp() + 24));
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSetContext, F::kSetContextSite)) return 0;
after_set_context:
  ctx.r(kA0) = ctx.r(kS0);
  // As in the step forward, this comes after the context is set, so that a close has the last word
  // on the context.
  if (!g.call(Routine::kLiveCheck, F::kLiveSite)) return 0;
after_live:
done:
  ctx.r(kV0) = ctx.r(kS1);
  F::kFrame.close(g);
  return g.ret();
}

// --- 0x116908, the live check -------------------------------------------------------------------

// s0 = the view, s1 and s2 the current block and label.
struct LiveCheck {
  static constexpr std::uint32_t kEntry = Routine::kLiveCheck;
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kBlockSite = 0x116924;
  static constexpr std::uint32_t kLabelSite = 0x116934;
  static constexpr std::uint32_t kLiveSite = 0x116948;
  static constexpr std::uint32_t kGateSite = 0x116960;
  static constexpr std::uint32_t kChoiceSite = 0x116970;
  static constexpr std::uint32_t kCloseSite = 0x116994;
  static constexpr std::uint32_t kHookSite = 0x11699C;
};

// Closes the view when the script has come back to the live position, and gives 1 if it did, else
// 0. The view stays open at that position only when the gate gives nonzero, it was not opened from
// the choice context, and kStayOpen is set. A set pin keeps it open as well, through kIsLive.
std::uint64_t guest_116908(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = LiveCheck;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kBlockSite + 8:
      goto after_block;
    case F::kLabelSite + 8:
      goto after_label;
    case F::kLiveSite + 8:
      goto after_live;
    case F::kGateSite + 8:
      goto after_gate;
    case F::kChoiceSite + 8:
      goto after_choice;
    case F::kCloseSite + 8:
      goto after_close;
    case F::kHookSite + 8:
      goto after_hook;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + V::kScriptData));
  if (!g.call(Script::kCurrentBlock, F::kBlockSite)) return 0;
after_block:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + V::kScriptData));
  if (!g.call(Script::kCurrentLabel, F::kLabelSite)) return 0;
after_label:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.r(kA2) = ctx.r(kS2);
  if (!g.call(Routine::kIsLive, F::kLiveSite)) return 0;
after_live:
  if (ctx.w(kV0) == 0) goto done;
  // The three arguments are loaded again from s registers because the call to kIsLive need not
  // preserve a0 to a2.
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.r(kA2) = ctx.r(kS2);
  if (!g.call(Callee::kGate, F::kGateSite)) return 0;
after_gate:
  // A zero from the gate closes without looking at the other two conditions.
  if (ctx.w(kV0) == 0) goto close;
  if (!g.call(Context::kChoice, F::kChoiceSite)) return 0;
after_choice:
  // A view opened from the choice context closes here whatever kStayOpen says, so this test has to
  // stand before that one.
  if (g.load32(ctx.w(kS0) + V::kOpenContext) == ctx.w(kV0)) goto close;
  if (g.load32(ctx.w(kS0) + V::kStayOpen) == 0) goto close;
  // v0 still holds the context object from the getter, which would read as a close, so the result
  // is cleared explicitly.
  ctx.r(kV0) = 0;
  goto done;
close:
  ctx.r(kA0) = ctx.r(kS0);
  // The keep flag is 1 because the script is already at the live position: the copies saved at
  // opening are dropped, not written back.
  ctx.set_w(kA1, 1);
  if (!g.call(Routine::kClose, F::kCloseSite)) return 0;
after_close:
  if (!g.call(Routine::kCloseHook, F::kHookSite)) return 0;
after_hook:
  // Neither the close nor the hook leaves a defined result in v0, so it is set here.
  ctx.set_w(kV0, 1);
done:
  F::kFrame.close(g);
  return g.ret();
}

// --- 0x116B08, the close -----------------------------------------------------------------------

// s0 = the view, s1 the keep flag, s2 the manager, s3 the script data.
struct Close {
  static constexpr std::uint32_t kEntry = Routine::kClose;
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kStopSite = 0x116B30;
  static constexpr std::uint32_t kMoveSite = 0x116B4C;
  static constexpr std::uint32_t kManagerSite = 0x116B58;
  static constexpr std::uint32_t kClosedSite = 0x116B60;
  static constexpr std::uint32_t kSetContextSite = 0x116B6C;
  static constexpr std::uint32_t kCloseKeptSite = 0x116B84;
  static constexpr std::uint32_t kCloseOrdinarySite = 0x116B94;
  static constexpr std::uint32_t kRestoreTableSite = 0x116BA8;
  static constexpr std::uint32_t kRestoreVariablesSite = 0x116BB0;
  static constexpr std::uint32_t kDropTableSite = 0x116BC0;
  static constexpr std::uint32_t kDropVariablesSite = 0x116BC8;
  static constexpr std::uint32_t kLabelIdSite = 0x116BD4;
  static constexpr std::uint32_t kRegisterSite = 0x116BDC;
  static constexpr std::uint32_t kScreenStopSite = 0x116BE4;
  static constexpr std::uint32_t kScreenReleaseJump = 0x116BEC;
};

// Ends reading and puts the script at the live position. With a keep flag of 0, as from the close
// buttons, the saved label table and variables are written back; with 1, as from the live check
// and from a jump on the live page, they are dropped. Either way both copies are dealt with. The
// close hook is left to the caller.
std::uint64_t guest_116B08(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Close;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kStopSite + 8:
      goto after_stop;
    case F::kMoveSite + 8:
      goto after_move;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kClosedSite + 8:
      goto after_closed;
    case F::kSetContextSite + 8:
      goto after_set_context;
    case F::kCloseKeptSite + 8:
    case F::kCloseOrdinarySite + 8:
      goto after_close_variant;
    case F::kRestoreTableSite + 8:
      goto after_restore_table;
    case F::kDropTableSite + 8:
      goto after_drop_table;
    case F::kRestoreVariablesSite + 8:
    case F::kDropVariablesSite + 8:
      goto after_variables;
    case F::kLabelIdSite + 8:
      goto after_label_id;
    case F::kRegisterSite + 8:
      goto after_register;
    case F::kScreenStopSite + 8:
      goto after_screen_stop;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  // The script data is loaded once into s3 and used for the move, the label table and the label
  // ID.
  ctx.set_w(kS3, g.load32(ctx.w(kS0) + V::kScriptData));
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + V::kDisplayTask));
  if (!g.call(Callee::kStopTask, F::kStopSite)) return 0;
after_stop:
  // The open flag is cleared after the display task has been stopped and before the script moves.
  g.store32(ctx.w(kS0) + V::kOpen, 0);
  ctx.r(kA0) = ctx.r(kS3);
  // The move is made with either keep flag. When the caller has found the script at the live
  // position, the target is the place where it already stands.
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + V::kLiveBlock));
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + V::kLiveLabel));
  if (!g.call(Script::kMoveToLabel, F::kMoveSite)) return 0;
after_move:
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS2) = ctx.r(kV0);
  if (!g.call(Context::kClosed, F::kClosedSite)) return 0;
after_closed:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSetContext, F::kSetContextSite)) return 0;
after_set_context:
  // Set ahead of the branch because both close routines take the manager. kCloseVariant picks
  // between them and is independent of the keep flag in s1.
  ctx.r(kA0) = ctx.r(kS2);
  if (g.load32(ctx.w(kS0) + V::kCloseVariant) != 0) {
    if (!g.call(Callee::kCloseKept, F::kCloseKeptSite)) return 0;
  } else {
    if (!g.call(Callee::kCloseOrdinary, F::kCloseOrdinarySite)) return 0;
  }
after_close_variant:
  ctx.r(kA0) = ctx.r(kS3);
  if (ctx.w(kS1) != 0) goto keep;
  // Back to the live position's state: the label table and the script variables saved when the
  // view opened.
  if (!g.call(Script::kRestoreLabelTable, F::kRestoreTableSite)) return 0;
after_restore_table:
  // The label table belongs to the script data, so its routine gets that in a0, while no argument
  // is set up for the variables. Table and variables must be treated alike, both restored or both
  // dropped, or they would describe different places in the script.
  if (!g.call(Callee::kRestoreVariables, F::kRestoreVariablesSite)) return 0;
  goto after_variables;
keep:
  if (!g.call(Script::kDropLabelTable, F::kDropTableSite)) return 0;
after_drop_table:
  if (!g.call(Callee::kDropVariables, F::kDropVariablesSite)) return 0;
after_variables:
  ctx.r(kA0) = ctx.r(kS3);
  // The label registered is the live one, read from the view, and it is registered whichever way
  // the saved copies went.
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + V::kLiveLabel));
  if (!g.call(Script::kLabelId, F::kLabelIdSite)) return 0;
after_label_id:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kRegisterLabel, F::kRegisterSite)) return 0;
after_register:
  // This is the address of a record inside the manager, computed by adding the offset; nothing is
  // loaded from memory.
  ctx.set_w(kA0, ctx.w(kS2) + M::kScreenResetTask);
  if (!g.call(Callee::kScreenTaskStop, F::kScreenStopSite)) return 0;
after_screen_stop:
  // a0 is set again because the stop may have changed it, and before the frame closes, since s2
  // then goes back to its caller's value. The last call is a jump, so v0 is whatever the release
  // leaves; callers that need a result set their own.
  ctx.set_w(kA0, ctx.w(kS2) + M::kScreenResetTask);
  F::kFrame.close(g);
  return g.tail_jump(Callee::kScreenTaskRelease, F::kScreenReleaseJump);
}

// --- 0x116D00, the jump -------------------------------------------------------------------------

// s0 = the view, s1 its script data, s2 and s3 the shown block and label, s4 the manager.
struct JumpTo {
  static constexpr std::uint32_t kEntry = Routine::kJump;
  static constexpr GuestFrame kFrame{
      48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};
  static constexpr std::uint32_t kBlockSite = 0x116D28;
  static constexpr std::uint32_t kLabelSite = 0x116D34;
  static constexpr std::uint32_t kHeldSite = 0x116D44;
  static constexpr std::uint32_t kStopSite = 0x116D58;
  static constexpr std::uint32_t kAtLiveSite = 0x116D68;
  static constexpr std::uint32_t kCloseSite = 0x116D7C;
  static constexpr std::uint32_t kLabelIdSite = 0x116D8C;
  static constexpr std::uint32_t kRegisterSite = 0x116D94;
  static constexpr std::uint32_t kChoiceStepSite = 0x116DAC;
  static constexpr std::uint32_t kManagerSite = 0x116DB4;
  static constexpr std::uint32_t kChoiceSite = 0x116DC0;
  static constexpr std::uint32_t kPopChoiceSite = 0x116DD8;
  static constexpr std::uint32_t kPopSite = 0x116DE0;
  static constexpr std::uint32_t kDropTableSite = 0x116DE8;
  static constexpr std::uint32_t kDropVariablesSite = 0x116DF0;
};

// Tries to resume play at the page shown. It gives 0 if the label is held, and otherwise 1, after
// either an ordinary close on the live page or a resume at the shown one. The input handler
// answers 0 with the refusal sound and 1 with the close hook.
std::uint64_t guest_116D00(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = JumpTo;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kBlockSite + 8:
      goto after_block;
    case F::kLabelSite + 8:
      goto after_label;
    case F::kHeldSite + 8:
      goto after_held;
    case F::kStopSite + 8:
      goto after_stop;
    case F::kAtLiveSite + 8:
      goto after_at_live;
    case F::kCloseSite + 8:
      goto after_close;
    case F::kLabelIdSite + 8:
      goto after_label_id;
    case F::kRegisterSite + 8:
      goto after_register;
    case F::kChoiceStepSite + 8:
      goto after_choice_step;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kChoiceSite + 8:
      goto after_choice;
    case F::kPopChoiceSite + 8:
    case F::kPopSite + 8:
      goto after_pop;
    case F::kDropTableSite + 8:
      goto after_drop_table;
    case F::kDropVariablesSite + 8:
      goto after_drop_variables;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kS1, g.load32(ctx.w(kS0) + V::kScriptData));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kCurrentBlock, F::kBlockSite)) return 0;
after_block:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kCurrentLabel, F::kLabelSite)) return 0;
after_label:
  // Block and label are kept in s2 and s3 from here on, so the registration and the choice step
  // below work with the position that was shown when the jump was asked for.
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS3);
  if (!g.call(Script::kLabelHeld, F::kHeldSite)) return 0;
after_held:
  // The refusal comes before the first change of state: the display task still runs and the open
  // flag still stands, so the view simply goes on.
  if (ctx.w(kV0) != 0) {
    ctx.r(kV0) = 0;
    goto done;
  }
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + V::kDisplayTask));
  if (!g.call(Callee::kStopTask, F::kStopSite)) return 0;
after_stop:
  g.store32(ctx.w(kS0) + V::kOpen, 0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kAtLive, F::kAtLiveSite)) return 0;
after_at_live:
  // With a set pin kAtLive gives 0 even on the live page, and the jump then takes the path that
  // resumes at the shown position.
  if (ctx.w(kV0) == 0) goto resume_here;
  ctx.r(kA0) = ctx.r(kS0);
  // The keep flag is 1, since shown and live position are the same and nothing has to be brought
  // back.
  ctx.set_w(kA1, 1);
  if (!g.call(Routine::kClose, F::kCloseSite)) return 0;
after_close:
  // kClose ends in a jump to another routine and defines no result, so success is stated here.
  ctx.set_w(kV0, 1);
  goto done;
resume_here:
  // This path registers the shown label from s3, where kClose would register the live one, and
  // does not move the script.
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS3);
  if (!g.call(Script::kLabelId, F::kLabelIdSite)) return 0;
after_label_id:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kRegisterLabel, F::kRegisterSite)) return 0;
after_register:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS2);
  ctx.r(kA2) = ctx.r(kS3);
  ctx.r(kA3) = 0;
  if (!g.call(Callee::kChoiceStep, F::kChoiceStepSite)) return 0;
after_choice_step:
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS4) = ctx.r(kV0);
  if (!g.call(Context::kChoice, F::kChoiceSite)) return 0;
after_choice:
  ctx.r(kA0) = ctx.r(kS4);
  // The context in which the view was opened decides which format is popped, not the one that is
  // current now. Both routines take the manager in a0, which is set above the branch.
  if (g.load32(ctx.w(kS0) + V::kOpenContext) == ctx.w(kV0)) {
    if (!g.call(Callee::kPopChoiceFormat, F::kPopChoiceSite)) return 0;
  } else {
    if (!g.call(Callee::kPopFormat, F::kPopSite)) return 0;
  }
after_pop:
  // Play goes on from the shown page: the saved copies are dropped without restoring them.
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Script::kDropLabelTable, F::kDropTableSite)) return 0;
after_drop_table:
  if (!g.call(Callee::kDropVariables, F::kDropVariablesSite)) return 0;
after_drop_variables:
  ctx.set_w(kV0, 1);
done:
  F::kFrame.close(g);
  return g.ret();
}

// --- 0x1170F0 and 0x117200, the input handler ----------------------------------------------------

// The handler and its twin are the same instructions at two addresses: sites are offsets from the
// entry. s0 = the view; the new and held buttons wait at sp+0 and sp+2.
struct Input {
  // The two button words are 16 bits each and share the first four bytes of the frame, below the
  // registers saved at 8 and 16.
  static constexpr std::uint32_t kEdgesWord = 0;
  static constexpr std::uint32_t kHeldWord = 2;
  static constexpr GuestFrame kFrame{32, {{kS0, 8}, {kRa, 16}}};
  // A site becomes an address by adding the entry: the busy test is called from 0x1170F0 + 0x10 =
  // 0x117100 in the handler and from 0x117200 + 0x10 = 0x117210 in the twin.
  static constexpr std::uint32_t kBusySite = 0x10;
  static constexpr std::uint32_t kPinSite = 0x20;
  static constexpr std::uint32_t kEdgesSite = 0x2C;
  static constexpr std::uint32_t kHeldSite = 0x38;
  static constexpr std::uint32_t kRepeatSite = 0x44;
  static constexpr std::uint32_t kCloseSite = 0x60;
  static constexpr std::uint32_t kCloseHookSite = 0x68;
  static constexpr std::uint32_t kJumpSite = 0x80;
  static constexpr std::uint32_t kJumpHookSite = 0x90;
  static constexpr std::uint32_t kUpSite = 0x9C;
  static constexpr std::uint32_t kCanBackSite = 0xB4;
  static constexpr std::uint32_t kBackSite = 0xC4;
  static constexpr std::uint32_t kDownSite = 0xD0;
  static constexpr std::uint32_t kForwardTestSite = 0xE0;
  static constexpr std::uint32_t kForwardSite = 0xF0;
  static constexpr std::uint32_t kRefusalSite = 0xFC;
};

// Handles one frame of the open view and carries out at most one action, in the order close, jump,
// up, down. An action that is not possible ends in the refusal sound. The entry must be that of
// the running twin, because the sites and resume points are computed from it.
std::uint64_t run_input_handler(GuestCode& g, std::uint32_t entry) {
  using F = Input;
  GuestContext& ctx = g.context();
  // The subtraction is unsigned, so a pc below the entry wraps to a large value and ends in the
  // default case like other unknown points.
  switch (ctx.pc - entry) {
    case 0:
      break;
    case F::kBusySite + 8:
      goto after_busy;
    case F::kPinSite + 8:
      goto after_pin;
    case F::kEdgesSite + 8:
      goto after_edges;
    case F::kHeldSite + 8:
      goto after_held;
    case F::kRepeatSite + 8:
      goto after_repeat;
    case F::kCloseSite + 8:
      goto after_close;
    // Nothing but closing the frame is left to do after any of these calls, so they share one
    // exit.
    case F::kCloseHookSite + 8:
    case F::kJumpHookSite + 8:
    case F::kBackSite + 8:
    case F::kForwardSite + 8:
    case F::kRefusalSite + 8:
      goto done;
    case F::kJumpSite + 8:
      goto after_jump;
    case F::kUpSite + 8:
      goto after_up;
    case F::kCanBackSite + 8:
      goto after_can_back;
    case F::kDownSite + 8:
      goto after_down;
    case F::kForwardTestSite + 8:
      goto after_forward_test;
    default:
      raise_unknown_resume_point(entry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kFrameBusy, entry + F::kBusySite)) return 0;
after_busy:
  // A busy frame is skipped entirely. The key repeat does not run either, so its countdown stands
  // still and the delivered direction is not renewed.
  if (ctx.w(kV0) != 0) goto done;
  ctx.r(kA0) = ctx.r(kS0);
  // The pin is looked at before the buttons, so it reflects where the previous frame left the
  // script. After a step away from the live page it is cleared in the next handled frame.
  if (!g.call(Routine::kPin, entry + F::kPinSite)) return 0;
after_pin:
  ctx.set_w(kA0, g.sp() + F::kEdgesWord);
  if (!g.call(Callee::kPadEdges, entry + F::kEdgesSite)) return 0;
after_edges:
  ctx.set_w(kA0, g.sp() + F::kHeldWord);
  if (!g.call(Callee::kPadHeld, entry + F::kHeldSite)) return 0;
after_held:
  ctx.r(kA0) = ctx.r(kS0);
  // Runs ahead of the button tests, so the repeat keeps counting in frames that end in a close or
  // a jump.
  if (!g.call(Routine::kKeyRepeat, entry + F::kRepeatSite)) return 0;
after_repeat:
  // Read from the frame only now, because the calls above may overwrite v1.
  ctx.set_w(kV1, g.load16(g.sp() + F::kEdgesWord));
  if ((ctx.w(kV1) & kCloseButtons) != 0) {
    ctx.r(kA0) = ctx.r(kS0);
    // A keep flag of 0 makes the close bring back the saved label table and variables, as the
    // reader may be on an older page.
    ctx.r(kA1) = 0;
    if (!g.call(Routine::kClose, entry + F::kCloseSite)) return 0;
    goto after_close;
  }
  if ((ctx.w(kV1) & kJumpButtons) != 0) {
    ctx.r(kA0) = ctx.r(kS0);
    if (!g.call(Routine::kJump, entry + F::kJumpSite)) return 0;
    goto after_jump;
  }
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kDirection, entry + F::kUpSite)) return 0;
after_up:
  // Equality is enough, since the key repeat delivers at most one direction bit.
  if (ctx.w(kV0) == kUp) {
    ctx.set_w(kA0, g.load32(ctx.w(kS0) + V::kScriptData));
    ctx.set_w(kA1, g.load32(ctx.w(kS0) + V::kLiveLabel));
    // The script is asked first so that up at the oldest reachable page gives the refusal sound;
    // the step's own result is not looked at.
    if (!g.call(Script::kCanStepBack, entry + F::kCanBackSite)) return 0;
    goto after_can_back;
  }
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kDirection, entry + F::kDownSite)) return 0;
after_down:
  // No direction, a key still waiting for its repeat, and left all end here without a sound.
  if (ctx.w(kV0) != kDown) goto done;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kForwardTest, entry + F::kForwardTestSite)) return 0;
after_forward_test:
  // The forward test decides about the sound. The step below makes the same test again for itself,
  // and its result is ignored.
  if (ctx.w(kV0) == 0) goto refuse;
  ctx.r(kA0) = ctx.r(kS0);
  // No close hook follows a step: if it reaches the live position, the live check inside it has
  // already closed the view and run the hook.
  if (!g.call(Routine::kStepForward, entry + F::kForwardSite)) return 0;
  goto done;
after_can_back:
  if (ctx.w(kV0) == 0) goto refuse;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kStepBack, entry + F::kBackSite)) return 0;
  goto done;
after_jump:
  // A refused jump leaves the view open and falls to the sound. An accepted one goes on into the
  // hook together with the close buttons.
  if (ctx.w(kV0) == 0) goto refuse;
after_close:
  if (!g.call(Routine::kCloseHook, entry + F::kCloseHookSite)) return 0;
  goto done;
refuse:
  // Reached from three places: no page back, no page forward, and a jump that was refused.
  refusal_sound_arguments(ctx);
  if (!g.call(Callee::kMenuSound, entry + F::kRefusalSite)) return 0;
done:
  F::kFrame.close(g);
  return g.ret();
}

// The entry passed in must be the address under which this function is registered, or the resume
// points would not match pc.
std::uint64_t guest_1170F0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return run_input_handler(g, Routine::kInput);
}

std::uint64_t guest_117200(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return run_input_handler(g, Routine::kInputTwin);
}

}  // namespace

void register_readback_view(TranslatedFunctionTable& table) {
  table.add(Routine::kForwardTest, guest_116840);
  table.add(Routine::kLiveCheck, guest_116908);
  table.add(Routine::kStepForward, guest_1169C0);
  table.add(Routine::kStepBack, guest_116A98);
  table.add(Routine::kClose, guest_116B08);
  table.add(Routine::kJump, guest_116D00);
  table.add(Routine::kAtLive, guest_116E10);
  table.add(Routine::kIsLive, guest_116E78);
  table.add(Routine::kPin, guest_117090);
  table.add(Routine::kInput, guest_1170F0);
  table.add(Routine::kInputTwin, guest_117200);
  table.add(Routine::kChoiceReturn, guest_1173A0);
  table.add(Routine::kOpenHook, guest_117A90);
  table.add(Routine::kCloseHook, guest_117AB0);
  table.add(Routine::kKeyRepeat, guest_117B68);
  table.add(Routine::kDirection, guest_117C38);
}

}  // namespace hq7
