// The game's text format module (0x115000 to 0x1167FF): the push and pop of the text format
// stack, the automatic-advance record with its choice walk and the notice that it stopped, the
// switch pair around the manager's look-ahead, the random choices among labels not yet visited and
// among marked ones, the readback start, the manager's effect slot, and small accessors.

#include <cstdint>

#include "guest/manager_record.h"
#include "guest/page_context.h"
#include "guest/record_scope_entries.h"
#include "guest/translation_kit.h"
#include "translated/engine/engine_module.h"
#include "translated/engine/manager_module.h"
#include "translated/engine/text_format_module.h"

namespace hq7 {

namespace {

// Routines of other modules that these call.
struct Callee {
  static constexpr std::uint32_t kDiagnosticWhere = 0x16FA50;
  static constexpr std::uint32_t kDiagnosticValue = 0x16FAB0;
  static constexpr std::uint32_t kMemcpy = 0x1FC524;
  static constexpr std::uint32_t kManagerGetter = 0x10FB38;
  static constexpr std::uint32_t kScriptData = 0x1133A8;
  static constexpr std::uint32_t kObjectActive = 0x1225D8;
  static constexpr std::uint32_t kMenuSound = 0x1B15F0;
  static constexpr std::uint32_t kShowAutoStop = 0x189DE8;
  static constexpr std::uint32_t kClaim = 0x175D38;
  static constexpr std::uint32_t kClaimantMayRead = 0x175E70;
  static constexpr std::uint32_t kPadEdgesToPort = 0x15F168;
  static constexpr std::uint32_t kCloseAutoStop = 0x116298;
  static constexpr std::uint32_t kLookAheadOn = 0x1126C0;
  static constexpr std::uint32_t kLookAheadOff = 0x1126D0;
  static constexpr std::uint32_t kMarkHeldLabel = 0x10EED0;
  static constexpr std::uint32_t kLabelVisited = 0x10F018;
  static constexpr std::uint32_t kRandomInteger = 0x17AA28;
  static constexpr std::uint32_t kWalkHeld = 0x1160D0;
  static constexpr std::uint32_t kOptionQuery = 0x175F78;
  static constexpr std::uint32_t kPadEdges = 0x15FE30;
  static constexpr std::uint32_t kStopAutoAdvance = 0x115C50;
  static constexpr std::uint32_t kNoticeActive = 0x1162D0;
  static constexpr std::uint32_t kReleaseClaim = 0x175D68;
  static constexpr std::uint32_t kStopTask = 0x179C80;
};

}  // namespace

// --- 0x1163E8 -----------------------------------------------------------------------------------

namespace {

struct Push {
  static constexpr std::uint32_t kEntry = 0x1163E8;
  static constexpr std::uint32_t kWhereSite = 0x116410;
  static constexpr std::uint32_t kValueSite = 0x116424;
  static constexpr std::uint32_t kCopySite = 0x116448;
  // The diagnostic's arguments: the source file's name and line, the text before the value.
  static constexpr std::uint32_t kWhereText = 0x22A118;
  static constexpr std::uint32_t kWhereLine = 90;
  static constexpr std::uint32_t kValueText = 0x22A130;
};

constexpr GuestFrame kPushFrame(32, {{kS0, 0}, {kS1, 8}, {kRa, 16}});

// mult: lo and hi from the signed 64-bit product, each sign-extended from 32 bits.
void multiply(GuestContext& ctx, std::uint32_t x, std::uint32_t y) {
  const std::int64_t product =
      std::int64_t{static_cast<std::int32_t>(x)} * static_cast<std::int32_t>(y);
  ctx.lo = static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(product)});
  ctx.hi = static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(product >> 32)});
}

}  // namespace

// a0 the stack, a1 the element: copies the element to the stack's top and counts it. A full
// stack first reports its capacity through the game's diagnostic pair, which nothing serves, so
// the push fails there without writing.
std::uint64_t format_stack_push(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = Push;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case P::kWhereSite + 8:
      goto after_where;
    case P::kValueSite + 8:
      goto after_value;
    case P::kCopySite + 8:
      goto after_copy;
    default:
      break;
  }
  kPushFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + FormatStack::kCount));
  if (static_cast<std::int32_t>(ctx.w(kV1)) <
      static_cast<std::int32_t>(g.load32(ctx.w(kS0) + FormatStack::kCapacity))) {
    goto copy;
  }
  ctx.set_w(kA0, P::kWhereText);
  ctx.set_w(kA1, P::kWhereLine);
  if (!g.call(Callee::kDiagnosticWhere, P::kWhereSite)) return 0;
after_where:
  ctx.set_w(kA0, P::kValueText);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + FormatStack::kCapacity));
  if (!g.call(Callee::kDiagnosticValue, P::kValueSite)) return 0;
after_value:
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + FormatStack::kCount));
copy:
  multiply(ctx, ctx.w(kV1), g.load32(ctx.w(kS0) + FormatStack::kElementSize));
  ctx.set_w(kA0,
            g.load32(ctx.w(kS0) + FormatStack::kElements) + static_cast<std::uint32_t>(ctx.lo));
  ctx.r(kA1) = ctx.r(kS1);
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + FormatStack::kElementSize));
  if (!g.call(Callee::kMemcpy, P::kCopySite)) return 0;
after_copy:
  g.store32(ctx.w(kS0) + FormatStack::kCount, g.load32(ctx.w(kS0) + FormatStack::kCount) + 1);
  kPushFrame.close(g);
  return g.ret();
}

// --- the automatic-advance record ----------------------------------------------------------------

// a0 the record, a1 and a2 the reload count and the wait: turns automatic advance on with the
// choice walk in its confirming state.
std::uint64_t guest_115C18(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using A = AutoAdvanceInterval;
  GuestCode g(token, ctx, memory);
  const std::uint32_t record = ctx.w(kA0);
  g.store32(record + A::kReloadCount, ctx.w(kA1));
  g.store32(record + A::kActive, 1);
  g.store32(record + A::kWait, ctx.w(kA2));
  g.store32(record + A::kCurrentOption, 0);
  g.store32(record + A::kWalkState, A::kWalkConfirm);
  g.store32(record + A::kCountdown, 0);
  g.store32(record + A::kWalkReload, 0);
  g.store32(record + A::kWalkCountdown, 0);
  g.store32(record + A::kOptionCount, 0);
  g.store32(record + A::kWalkSteps, 0);
  return g.ret();
}

std::uint64_t guest_115C50(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + AutoAdvanceInterval::kActive, 0);
  return g.ret();
}

// --- 0x116180 -----------------------------------------------------------------------------------

namespace {

struct ShowAutoStop {
  static constexpr std::uint32_t kEntry = 0x116180;
  static constexpr std::uint32_t kManagerSite = 0x11619C;
  static constexpr std::uint32_t kOwnerSite = 0x1161A8;
  static constexpr std::uint32_t kSoundSite = 0x1161C4;
  static constexpr std::uint32_t kNoticeSite = 0x1161E4;
  static constexpr std::uint32_t kClaimSite = 0x1161F4;
  static constexpr std::uint32_t kConfirmSound = 2;
  static constexpr std::uint32_t kSoundArgument = 60;
  static constexpr std::uint32_t kFrames = 150;
  // The notice's second form.
  static constexpr std::uint32_t kSecondKind = 1;
};

// The claimant of the pad that the notice takes.
constexpr std::uint32_t kNoticeClaimant = 6;

constexpr GuestFrame kShowAutoStopFrame(32, {{kS0, 0}, {kS1, 8}, {kRa, 16}});

}  // namespace

// a0 the notice, a1 its kind: shows the notice unless an object owns input; 1 when shown.
std::uint64_t guest_116180(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = ShowAutoStop;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case S::kManagerSite + 8:
      goto after_manager;
    case S::kOwnerSite + 8:
      goto after_owner;
    case S::kSoundSite + 8:
      goto after_sound;
    case S::kNoticeSite + 8:
      goto after_notice;
    case S::kClaimSite + 8:
      goto after_claim;
    default:
      break;
  }
  kShowAutoStopFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  if (!g.call(Callee::kManagerGetter, S::kManagerSite)) return 0;
after_manager:
  ctx.set_w(kA0, g.load32(ctx.w(kV0) + ManagerRecord::kMenuRequestRecord));
  if (!g.call(Callee::kObjectActive, S::kOwnerSite)) return 0;
after_owner:
  if (ctx.r(kV0) != 0) {
    ctx.r(kV0) = 0;
    goto leave;
  }
  ctx.set_w(kA0, S::kConfirmSound);
  ctx.set_w(kA1, S::kSoundArgument);
  ctx.r(kA2) = 0;
  ctx.r(kA3) = 0;
  ctx.r(kT0) = 0;
  if (!g.call(Callee::kMenuSound, S::kSoundSite)) return 0;
after_sound:
  g.store32(ctx.w(kS0) + AutoStopNotice::kActive, 1);
  g.store32(ctx.w(kS0) + AutoStopNotice::kCountdown, S::kFrames);
  ctx.set_w(kA0, ctx.w(kS1) == S::kSecondKind ? 1 : 0);
  if (!g.call(Callee::kShowAutoStop, S::kNoticeSite)) return 0;
after_notice:
  g.store32(ctx.w(kS0) + AutoStopNotice::kTask, ctx.w(kV0));
  ctx.set_w(kA0, kNoticeClaimant);
  if (!g.call(Callee::kClaim, S::kClaimSite)) return 0;
after_claim:
  ctx.set_w(kV0, 1);
leave:
  kShowAutoStopFrame.close(g);
  return g.ret();
}

// --- 0x116218 -----------------------------------------------------------------------------------

namespace {

struct StepAutoStop {
  static constexpr std::uint32_t kEntry = 0x116218;
  static constexpr std::uint32_t kClaimantSite = 0x116238;
  static constexpr std::uint32_t kPadSite = 0x11624C;
  static constexpr std::uint32_t kCloseSite = 0x11627C;
  static constexpr std::uint32_t kPressed = 0;
  // Circle, Triangle and Select close the notice early.
  static constexpr std::uint16_t kCloseButtons = 0x3100;
};

constexpr std::uint32_t kPadPort = 0;

constexpr GuestFrame kStepAutoStopFrame(32, {{kS0, 8}, {kRa, 16}});

}  // namespace

// a0 the notice: while it is up and its claimant may read the pad, counts down one frame and
// closes it on a closing button or when the count has run out.
std::uint64_t guest_116218(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = StepAutoStop;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case S::kClaimantSite + 8:
      goto after_claimant;
    case S::kPadSite + 8:
      goto after_pad;
    case S::kCloseSite + 8:
      goto leave;
    default:
      break;
  }
  kStepAutoStopFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (g.load32(ctx.w(kS0) + AutoStopNotice::kActive) == 0) goto leave;
  ctx.set_w(kA0, kNoticeClaimant);
  ctx.set_w(kA1, kPadPort);
  if (!g.call(Callee::kClaimantMayRead, S::kClaimantSite)) return 0;
after_claimant:
  if (ctx.r(kV0) == 0) goto leave;
  ctx.set_w(kA0, kPadPort);
  ctx.set_w(kA1, g.sp() + S::kPressed);
  if (!g.call(Callee::kPadEdgesToPort, S::kPadSite)) return 0;
after_pad:
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + AutoStopNotice::kCountdown));
  g.store32(ctx.w(kS0) + AutoStopNotice::kCountdown, ctx.w(kV1) - 1);
  if ((g.load16(g.sp() + S::kPressed) & S::kCloseButtons) == 0 &&
      static_cast<std::int32_t>(ctx.w(kV1)) > 0) {
    goto leave;
  }
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kCloseAutoStop, S::kCloseSite)) return 0;
leave:
  kStepAutoStopFrame.close(g);
  return g.ret();
}

// --- the look-ahead switch pair ------------------------------------------------------------------

namespace {

struct HoldOn {
  static constexpr std::uint32_t kEntry = 0x115AA8;
  static constexpr std::uint32_t kManagerSite = 0x115AB8;
  static constexpr std::uint32_t kLookAheadSite = 0x115AC4;
};

struct HoldOff {
  static constexpr std::uint32_t kEntry = 0x115AE0;
  static constexpr std::uint32_t kManagerSite = 0x115AF4;
  static constexpr std::uint32_t kLookAheadSite = 0x115B00;
  static constexpr std::uint32_t kScriptDataSite = 0x115B0C;
  static constexpr std::uint32_t kMarkSite = 0x115B18;
};

constexpr GuestFrame kHoldOnFrame(16, {{kRa, 0}});
constexpr GuestFrame kHoldOffFrame(32, {{kS0, 0}, {kRa, 16}});

}  // namespace

// a0 the page hold word: holds the page text with the manager's look-ahead off.
std::uint64_t guest_115AA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using H = HoldOn;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case H::kManagerSite + 8:
      goto after_manager;
    case H::kLookAheadSite + 8:
      goto after_look_ahead;
    default:
      break;
  }
  kHoldOnFrame.open(g);
  g.store32(ctx.w(kA0), 1);
  if (!g.call(Callee::kManagerGetter, H::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kLookAheadOff, H::kLookAheadSite)) return 0;
after_look_ahead:
  g.store32(kRecordScopeOpenWord, 1);
  kHoldOnFrame.close(g);
  return g.ret();
}

// a0 the page hold word: releases the page text with the look-ahead on again, and marks the
// current label as left while held.
std::uint64_t guest_115AE0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using H = HoldOff;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case H::kManagerSite + 8:
      goto after_manager;
    case H::kLookAheadSite + 8:
      goto after_look_ahead;
    case H::kScriptDataSite + 8:
      goto after_script_data;
    case H::kMarkSite + 8:
      goto after_mark;
    default:
      break;
  }
  kHoldOffFrame.open(g);
  g.store32(ctx.w(kA0), 0);
  if (!g.call(Callee::kManagerGetter, H::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kLookAheadOn, H::kLookAheadSite)) return 0;
after_look_ahead:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kScriptData, H::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kMarkHeldLabel, H::kMarkSite)) return 0;
after_mark:
  g.store32(kRecordScopeOpenWord, 0);
  kHoldOffFrame.close(g);
  return g.ret();
}

// --- 0x115E58 -----------------------------------------------------------------------------------

namespace {

struct RandomChoice {
  static constexpr std::uint32_t kEntry = 0x115E58;
  static constexpr std::uint32_t kManagerSite = 0x115E8C;
  static constexpr std::uint32_t kScriptDataSite = 0x115E98;
  static constexpr std::uint32_t kLoopHead = 0x115ED0;
  static constexpr std::uint32_t kVisitedSite = 0x115EE4;
  static constexpr std::uint32_t kCandidateDrawSite = 0x115F34;
  static constexpr std::uint32_t kAnyDrawSite = 0x115F70;
};

// n in s0, the block and name arrays in s1 and s2, the script data in s3, the label index in s4,
// the candidate count in s5, the candidate list in s6; fp keeps sp from before the list.
constexpr GuestFrame kRandomChoiceFrame(80, {{kS0, 0},
                                             {kS1, 8},
                                             {kS2, 16},
                                             {kS3, 24},
                                             {kS4, 32},
                                             {kS5, 40},
                                             {kS6, 48},
                                             {kFp, 56},
                                             {kRa, 64}});

// The candidate list: a word per label.
std::uint32_t candidate_list_bytes(std::uint32_t n) { return stack_array_bytes(4 * n); }

}  // namespace

// a1 = n, a2 and a3 the addresses of n block numbers and n label names: the index of a label not
// yet visited, at random when there are several; at random among all when every one is visited
// (0 for a single label).
std::uint64_t guest_115E58(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = RandomChoice;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kManagerSite + 8:
      goto after_manager;
    case R::kScriptDataSite + 8:
      goto after_script_data;
    case R::kVisitedSite + 8:
      goto after_visited;
    case R::kCandidateDrawSite + 8:
      goto after_candidate_draw;
    case R::kAnyDrawSite + 8:
      goto leave;
    default:
      break;
  }
  kRandomChoiceFrame.open(g);
  ctx.r(kFp) = ctx.r(kSp);
  ctx.r(kS0) = ctx.r(kA1);
  ctx.r(kS1) = ctx.r(kA2);
  ctx.r(kS2) = ctx.r(kA3);
  if (!g.call(Callee::kManagerGetter, R::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, R::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS3) = ctx.r(kV0);
  g.reserve_frame(candidate_list_bytes(ctx.w(kS0)));
  ctx.r(kS6) = ctx.r(kSp);
  ctx.r(kS5) = 0;
  ctx.r(kS4) = 0;
  if (static_cast<std::int32_t>(ctx.w(kS0)) <= 0) goto choose;
  for (;;) {
    ctx.r(kA0) = ctx.r(kS3);
    ctx.set_w(kA1, g.load32(ctx.w(kS1) + 4 * ctx.w(kS4)));
    ctx.set_w(kA2, g.load32(ctx.w(kS2) + 4 * ctx.w(kS4)));
    if (!g.call(Callee::kLabelVisited, R::kVisitedSite)) return 0;
  after_visited:
    if (ctx.r(kV0) == 0) {
      g.store32(ctx.w(kS6) + 4 * ctx.w(kS5), ctx.w(kS4));
      ctx.set_w(kS5, ctx.w(kS5) + 1);
    }
    ctx.set_w(kS4, ctx.w(kS4) + 1);
    if (static_cast<std::int32_t>(ctx.w(kS4)) >= static_cast<std::int32_t>(ctx.w(kS0))) break;
    g.loop(R::kLoopHead);
  }
choose:
  if (ctx.w(kS5) == 1) {
    ctx.set_w(kV0, g.load32(ctx.w(kS6)));
    goto leave;
  }
  if (static_cast<std::int32_t>(ctx.w(kS5)) > 1) {
    ctx.r(kA0) = 0;
    ctx.set_w(kA1, ctx.w(kS5) - 1);
    if (!g.call(Callee::kRandomInteger, R::kCandidateDrawSite)) return 0;
  after_candidate_draw:
    ctx.set_w(kV0, g.load32(ctx.w(kS6) + 4 * ctx.w(kV0)));
    goto leave;
  }
  if (ctx.w(kS0) == 1) {
    ctx.r(kV0) = 0;
    goto leave;
  }
  ctx.r(kA0) = 0;
  ctx.set_w(kA1, ctx.w(kS0) - 1);
  if (!g.call(Callee::kRandomInteger, R::kAnyDrawSite)) return 0;
leave:
  g.release_frame(ctx.w(kFp) - g.sp());
  kRandomChoiceFrame.close(g);
  return g.ret();
}

// --- 0x116470 -----------------------------------------------------------------------------------

namespace {

struct Pop {
  static constexpr std::uint32_t kEntry = 0x116470;
  static constexpr std::uint32_t kWhereSite = 0x116498;
  static constexpr std::uint32_t kValueSite = 0x1164AC;
  static constexpr std::uint32_t kCopyJumpSite = 0x116500;
  static constexpr std::uint32_t kWhereLine = 112;
  static constexpr std::uint32_t kValueText = 0x22A148;
};

}  // namespace

// a0 the stack, a1 the destination or 0: takes the top element off and copies it to the
// destination (v0 the destination), or only drops it when a1 is 0 (v0 kept). An empty stack first
// reports its count through the game's diagnostic pair, which nothing serves, so the pop fails
// there without writing.
std::uint64_t format_stack_pop(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = Pop;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case P::kWhereSite + 8:
      goto after_where;
    case P::kValueSite + 8:
      goto after_value;
    default:
      break;
  }
  kPushFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + FormatStack::kCount));
  if (static_cast<std::int32_t>(ctx.w(kV1)) > 0) goto pop;
  ctx.set_w(kA0, Push::kWhereText);
  ctx.set_w(kA1, P::kWhereLine);
  if (!g.call(Callee::kDiagnosticWhere, P::kWhereSite)) return 0;
after_where:
  ctx.set_w(kA0, P::kValueText);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + FormatStack::kCount));
  if (!g.call(Callee::kDiagnosticValue, P::kValueSite)) return 0;
after_value:
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + FormatStack::kCount));
pop:
  ctx.set_w(kV1, ctx.w(kV1) - 1);
  g.store32(ctx.w(kS0) + FormatStack::kCount, ctx.w(kV1));
  if (ctx.r(kS1) == 0) {
    kPushFrame.close(g);
    return g.ret();
  }
  multiply(ctx, ctx.w(kV1), g.load32(ctx.w(kS0) + FormatStack::kElementSize));
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1,
            g.load32(ctx.w(kS0) + FormatStack::kElements) + static_cast<std::uint32_t>(ctx.lo));
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + FormatStack::kElementSize));
  kPushFrame.close(g);
  return g.tail_jump(Callee::kMemcpy, P::kCopyJumpSite);
}

// --- the choice walk of the automatic-advance record --------------------------------------------

namespace {

struct WalkStart {
  static constexpr std::uint32_t kEntry = 0x115CE8;
  static constexpr std::uint32_t kPickSite = 0x115D08;
  static constexpr std::uint32_t kQuerySite = 0x115D38;
  // Calls of the walk between two steps, for the first step and after each one.
  static constexpr std::uint32_t kPeriod = 30;
  // The option query's question.
  static constexpr std::uint32_t kQuery = 1;
};

struct WalkStep {
  static constexpr std::uint32_t kEntry = 0x115D50;
  static constexpr std::uint32_t kHoldSite = 0x115D60;
  static constexpr std::uint32_t kStateWalkAll = 0;
  static constexpr std::uint32_t kStateWalkToTarget = 1;
  // The synthetic pad words: a cursor step down and the decision.
  static constexpr std::uint32_t kCursorStep = 0x8000;
  static constexpr std::uint32_t kDecide = 0x2100;
};

constexpr GuestFrame kWalkStartFrame(32, {{kS0, 0}, {kS1, 8}, {kRa, 16}});
constexpr GuestFrame kWalkStepFrame(16, {{kS0, 0}, {kRa, 8}});

std::int32_t signed_word(GuestCode& g, std::uint32_t address) {
  return static_cast<std::int32_t>(g.load32(address));
}

}  // namespace

// a0 the record, a1 n, a2 and a3 the addresses of n block numbers and n label names: the walk over
// a choice's n options starts, aimed at an option whose label is not yet visited.
std::uint64_t guest_115CE8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using A = AutoAdvanceInterval;
  using W = WalkStart;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case W::kPickSite + 8:
      goto after_pick;
    case W::kQuerySite + 8:
      goto leave;
    default:
      break;
  }
  kWalkStartFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  if (!g.call(RandomChoice::kEntry, W::kPickSite)) return 0;
after_pick:
  g.store32(ctx.w(kS0) + A::kWalkTarget, ctx.w(kV0));
  g.store32(ctx.w(kS0) + A::kWalkCountdown, W::kPeriod);
  g.store32(ctx.w(kS0) + A::kOptionCount, ctx.w(kS1));
  g.store32(ctx.w(kS0) + A::kWalkReload, W::kPeriod);
  g.store32(ctx.w(kS0) + A::kWalkState, WalkStep::kStateWalkAll);
  g.store32(ctx.w(kS0) + A::kWalkSteps, 0);
  g.store32(ctx.w(kS0) + A::kCurrentOption, 0);
  ctx.set_w(kA0, W::kQuery);
  if (!g.call(Callee::kOptionQuery, W::kQuerySite)) return 0;
leave:
  kWalkStartFrame.close(g);
  return g.ret();
}

// a0 the record: the walk's pad word of this call. Every (reload + 1)th call steps: first the
// cursor down over every option, then down to the target, then the decision, which it answers
// from then on.
std::uint64_t guest_115D50(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using A = AutoAdvanceInterval;
  using W = WalkStep;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case W::kHoldSite + 8:
      goto after_hold;
    default:
      break;
  }
  kWalkStepFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kWalkHeld, W::kHoldSite)) return 0;
after_hold:
  if (ctx.r(kV0) != 0) goto nothing;
  {
    const std::uint32_t record = ctx.w(kS0);
    const std::uint32_t state = g.load32(record + A::kWalkState);
    if (state == A::kWalkConfirm) goto decide;
    const std::int32_t countdown = signed_word(g, record + A::kWalkCountdown) - 1;
    g.store32(record + A::kWalkCountdown, static_cast<std::uint32_t>(countdown));
    if (countdown >= 0) goto nothing;
    g.store32(record + A::kWalkCountdown, g.load32(record + A::kWalkReload));
    if (state == W::kStateWalkToTarget) {
      const std::uint32_t current = g.load32(record + A::kCurrentOption);
      if (current == g.load32(record + A::kWalkTarget)) {
        g.store32(record + A::kWalkState, A::kWalkConfirm);
        goto decide;
      }
      const std::int32_t next = static_cast<std::int32_t>(current) + 1;
      g.store32(record + A::kCurrentOption, next < signed_word(g, record + A::kOptionCount)
                                                ? static_cast<std::uint32_t>(next)
                                                : 0);
      goto step;
    }
    if (state != W::kStateWalkAll) goto nothing;
    const std::int32_t next = signed_word(g, record + A::kCurrentOption) + 1;
    g.store32(record + A::kCurrentOption, static_cast<std::uint32_t>(next));
    g.store32(record + A::kWalkSteps, g.load32(record + A::kWalkSteps) + 1);
    if (next >= signed_word(g, record + A::kOptionCount)) {
      g.store32(record + A::kWalkState, W::kStateWalkToTarget);
      g.store32(record + A::kCurrentOption, 0);
    }
  }
step:
  ctx.set_w(kV0, W::kCursorStep);
  goto leave;
decide:
  ctx.set_w(kV0, W::kDecide);
  goto leave;
nothing:
  ctx.r(kV0) = 0;
leave:
  kWalkStepFrame.close(g);
  return g.ret();
}

// a0 the record: 1 once the walk has reached its decision, else 0.
std::uint64_t guest_115E48(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + AutoAdvanceInterval::kWalkState) ==
                         AutoAdvanceInterval::kWalkConfirm
                     ? 1
                     : 0);
  return g.ret();
}

// --- 0x116118 -----------------------------------------------------------------------------------

namespace {

struct AutoAdvanceCancel {
  static constexpr std::uint32_t kEntry = 0x116118;
  static constexpr std::uint32_t kPadSite = 0x116138;
  static constexpr std::uint32_t kStopSite = 0x116158;
  static constexpr std::uint32_t kPressed = 0;
  // Start, Square and Cross end the automatic advance.
  static constexpr std::uint16_t kCancelButtons = 0x4408;
};

constexpr GuestFrame kCancelFrame(32, {{kS0, 16}, {kRa, 24}});

}  // namespace

// a0 the automatic-advance record: while it is on, a press of one of the cancel buttons turns it
// off; 1 then, else 0. The pad is read only while it is on.
std::uint64_t guest_116118(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using C = AutoAdvanceCancel;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case C::kPadSite + 8:
      goto after_pad;
    case C::kStopSite + 8:
      goto stopped;
    default:
      break;
  }
  kCancelFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (g.load32(ctx.w(kS0) + AutoAdvanceInterval::kActive) == 0) goto not_ended;
  ctx.set_w(kA0, g.sp() + C::kPressed);
  if (!g.call(Callee::kPadEdges, C::kPadSite)) return 0;
after_pad:
  if ((g.load16(g.sp() + C::kPressed) & C::kCancelButtons) == 0) goto not_ended;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kStopAutoAdvance, C::kStopSite)) return 0;
stopped:
  ctx.set_w(kV0, 1);
  goto leave;
not_ended:
  ctx.r(kV0) = 0;
leave:
  kCancelFrame.close(g);
  return g.ret();
}

// --- 0x115F88 -----------------------------------------------------------------------------------

namespace {

struct MarkedChoice {
  static constexpr std::uint32_t kEntry = 0x115F88;
  static constexpr std::uint32_t kQuerySite = 0x115FD0;
  static constexpr std::uint32_t kManagerSite = 0x115FE0;
  static constexpr std::uint32_t kScriptDataSite = 0x115FEC;
  static constexpr std::uint32_t kLoopHead = 0x116024;
  static constexpr std::uint32_t kMarkedSite = 0x116038;
  static constexpr std::uint32_t kDrawSite = 0x116098;
  static constexpr std::uint32_t kQuery = 3;
};

// n in s0, the block and name arrays in s1 and s2, the default in s3, the script data in s4, the
// candidate list in s5, the candidate count in s6, the label index in s7; fp keeps sp from before
// the list.
constexpr GuestFrame kMarkedChoiceFrame(128, {{kS0, 0},
                                              {kS1, 8},
                                              {kS2, 16},
                                              {kS3, 24},
                                              {kS4, 32},
                                              {kS5, 40},
                                              {kS6, 48},
                                              {kS7, 56},
                                              {kFp, 64},
                                              {kRa, 72}});

}  // namespace

// a1 = n, a2 and a3 the addresses of n block numbers and n label names, t0 the default: the index
// of a label that carries its mark, at random when several do; the default when none does.
std::uint64_t guest_115F88(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = MarkedChoice;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kQuerySite + 8:
      goto after_query;
    case R::kManagerSite + 8:
      goto after_manager;
    case R::kScriptDataSite + 8:
      goto after_script_data;
    case R::kMarkedSite + 8:
      goto after_marked;
    case R::kDrawSite + 8:
      goto after_draw;
    default:
      break;
  }
  kMarkedChoiceFrame.open(g);
  ctx.r(kFp) = ctx.r(kSp);
  ctx.r(kS0) = ctx.r(kA1);
  ctx.r(kS1) = ctx.r(kA2);
  ctx.r(kS2) = ctx.r(kA3);
  ctx.r(kS3) = ctx.r(kT0);
  ctx.set_w(kA0, R::kQuery);
  if (!g.call(Callee::kOptionQuery, R::kQuerySite)) return 0;
after_query:
  if (!g.call(Callee::kManagerGetter, R::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, R::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS4) = ctx.r(kV0);
  g.reserve_frame(candidate_list_bytes(ctx.w(kS0)));
  ctx.r(kS5) = ctx.r(kSp);
  ctx.r(kS6) = 0;
  ctx.r(kS7) = 0;
  if (static_cast<std::int32_t>(ctx.w(kS0)) <= 0) goto choose;
  for (;;) {
    ctx.r(kA0) = ctx.r(kS4);
    ctx.set_w(kA1, g.load32(ctx.w(kS1) + 4 * ctx.w(kS7)));
    ctx.set_w(kA2, g.load32(ctx.w(kS2) + 4 * ctx.w(kS7)));
    if (!g.call(Callee::kLabelVisited, R::kMarkedSite)) return 0;
  after_marked:
    if (ctx.r(kV0) != 0) {
      g.store32(ctx.w(kS5) + 4 * ctx.w(kS6), ctx.w(kS7));
      ctx.set_w(kS6, ctx.w(kS6) + 1);
    }
    ctx.set_w(kS7, ctx.w(kS7) + 1);
    if (static_cast<std::int32_t>(ctx.w(kS7)) >= static_cast<std::int32_t>(ctx.w(kS0))) break;
    g.loop(R::kLoopHead);
  }
choose:
  if (ctx.w(kS6) == 0) {
    ctx.r(kV0) = ctx.r(kS3);
    goto leave;
  }
  if (ctx.w(kS6) == 1) {
    ctx.set_w(kV0, g.load32(ctx.w(kS5)));
    goto leave;
  }
  ctx.r(kA0) = 0;
  ctx.set_w(kA1, ctx.w(kS6) - 1);
  if (!g.call(Callee::kRandomInteger, R::kDrawSite)) return 0;
after_draw:
  ctx.set_w(kV0, g.load32(ctx.w(kS5) + 4 * ctx.w(kV0)));
leave:
  ctx.r(kSp) = ctx.r(kFp);
  kMarkedChoiceFrame.close(g);
  return g.ret();
}

// --- the manager's effect slot -------------------------------------------------------------------

namespace {

struct SlotRelease {
  static constexpr std::uint32_t kEntry = 0x1162D8;
  static constexpr std::uint32_t kInUseSite = 0x1162E8;
  static constexpr std::uint32_t kCloseJumpSite = 0x116308;
};

struct SlotClose {
  static constexpr std::uint32_t kEntry = 0x116298;
  static constexpr std::uint32_t kClaimSite = 0x1162A8;
  static constexpr std::uint32_t kStopSite = 0x1162B4;
};

constexpr GuestFrame kSlotFrame(16, {{kS0, 0}, {kRa, 8}});

}  // namespace

// a0 the slot: closes it when it is in use.
std::uint64_t guest_1162D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = SlotRelease;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kInUseSite + 8:
      goto after_in_use;
    default:
      break;
  }
  kSlotFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kNoticeActive, R::kInUseSite)) return 0;
after_in_use:
  if (ctx.r(kV0) == 0) {
    kSlotFrame.close(g);
    return g.ret();
  }
  ctx.r(kA0) = ctx.r(kS0);
  kSlotFrame.close(g);
  return g.tail_jump(SlotClose::kEntry, R::kCloseJumpSite);
}

// a0 the slot: gives the notice's pad claim back, asks the slot's task to stop and clears the
// slot's in-use word and task.
std::uint64_t guest_116298(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using C = SlotClose;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case C::kClaimSite + 8:
      goto after_claim;
    case C::kStopSite + 8:
      goto after_stop;
    default:
      break;
  }
  kSlotFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, kNoticeClaimant);
  if (!g.call(Callee::kReleaseClaim, C::kClaimSite)) return 0;
after_claim:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + AutoStopNotice::kTask));
  if (!g.call(Callee::kStopTask, C::kStopSite)) return 0;
after_stop:
  g.store32(ctx.w(kS0) + AutoStopNotice::kActive, 0);
  g.store32(ctx.w(kS0) + AutoStopNotice::kTask, 0);
  kSlotFrame.close(g);
  return g.ret();
}

// --- the readback start --------------------------------------------------------------------------

namespace {

struct ReadbackStart {
  static constexpr std::uint32_t kEntry = 0x1165D8;
  static constexpr std::uint32_t kOwnerSite = 0x116610;
  static constexpr std::uint32_t kOffsetSite = 0x11662C;
  static constexpr std::uint32_t kCopiedWordSite = 0x116648;
  static constexpr std::uint32_t kWayBackSite = 0x116670;
  static constexpr std::uint32_t kStoppingPointSite = 0x116684;
  static constexpr std::uint32_t kChoicePassSite = 0x116694;
  static constexpr std::uint32_t kSaveHistorySite = 0x1166A8;
  static constexpr std::uint32_t kWhereSite = 0x1166C0;
  static constexpr std::uint32_t kValueSite = 0x1166D0;
  static constexpr std::uint32_t kSaveVariablesSite = 0x1166D8;
  static constexpr std::uint32_t kPushFormatSite = 0x1166E4;
  static constexpr std::uint32_t kEffectSite = 0x1166F0;
  static constexpr std::uint32_t kPlainFormatSite = 0x116704;
  static constexpr std::uint32_t kBlock1Site = 0x11670C;
  static constexpr std::uint32_t kClear1Site = 0x116718;
  static constexpr std::uint32_t kBlock0Site = 0x116720;
  static constexpr std::uint32_t kClear0Site = 0x11672C;
  static constexpr std::uint32_t kBlock2Site = 0x116734;
  static constexpr std::uint32_t kClear2Site = 0x116740;
  static constexpr std::uint32_t kFontSite = 0x11674C;
  static constexpr std::uint32_t kColourSite = 0x116770;
  static constexpr std::uint32_t kNameSite = 0x11677C;
  static constexpr std::uint32_t kHookSite = 0x11678C;
  static constexpr std::uint32_t kBackPassSite = 0x11679C;
  static constexpr std::uint32_t kForwardPassSite = 0x1167A8;
  static constexpr std::uint32_t kChoiceResultSite = 0x1167B4;
  static constexpr std::uint32_t kScanHandlerSite = 0x1167C4;
  static constexpr std::uint32_t kInstallSite = 0x1167D0;
  static constexpr std::uint32_t kJumpSite = 0x1167E0;
  static constexpr std::uint32_t kHoldUpdateSite = 0x1167E8;
  static constexpr std::uint32_t kHoldDrawSite = 0x1167F0;
  static constexpr std::uint32_t kFinishSite = 0x1167F8;
  // The history save requires depth 0 on entry; else the diagnostic pair reports it.
  static constexpr std::uint32_t kWhereText = 0x22A158;
  static constexpr std::uint32_t kWhereLine = 164;
  static constexpr std::uint32_t kValueText = 0x22A170;
  // Where the frame keeps the refused depth for the second diagnostic.
  static constexpr std::uint32_t kDepthSlot = 56;
  // The plain format of the pass: text speed 0.
  static constexpr std::uint32_t kPlainSpeed = 0;
  // The colours of the pass's text.
  static constexpr std::uint32_t kColourRed = 112;
  static constexpr std::uint32_t kColourGreen = 64;
};

// The modes of a pass: back over read pages, forward to a stopping point, a choice's pass; any
// other mode jumps the script to the label under the scan handler.
struct PassMode {
  static constexpr std::uint32_t kBack = 0;
  static constexpr std::uint32_t kForward = 1;
  static constexpr std::uint32_t kChoice = 2;
};

struct ReadbackRoutine {
  static constexpr std::uint32_t kWayBack = 0x10EAA8;
  static constexpr std::uint32_t kStoppingPoint = 0x10DC30;
  static constexpr std::uint32_t kChoicePrecheck = 0x116840;
  static constexpr std::uint32_t kSaveHistory = 0x10F070;
  static constexpr std::uint32_t kSaveVariables = 0x101190;
  static constexpr std::uint32_t kPushFormat = 0x1133F0;
  static constexpr std::uint32_t kEffect = 0x186050;
  static constexpr std::uint32_t kSetTextSpeed = 0x111550;
  static constexpr std::uint32_t kFontObject = 0x113460;
  static constexpr std::uint32_t kColour = 0x16A9F0;
  static constexpr std::uint32_t kLabelName = 0x10FA68;
  static constexpr std::uint32_t kRegisterHook = 0x19CCA8;
  static constexpr std::uint32_t kBackPass = 0x116A98;
  static constexpr std::uint32_t kForwardPass = 0x1169C0;
  static constexpr std::uint32_t kChoiceResult = 0x116E10;
  static constexpr std::uint32_t kScanHandler = 0x11F778;
  static constexpr std::uint32_t kSetModeObject = 0x1114F0;
  static constexpr std::uint32_t kMoveToLabel = 0x10DAF0;
  static constexpr std::uint32_t kModeObject = 0x111560;
  static constexpr std::uint32_t kReadOffset = 0x10D610;
  static constexpr std::uint32_t kCopiedWord = 0x1126D8;
  static constexpr std::uint32_t kHoldUpdate = 0x1136F8;
  static constexpr std::uint32_t kHoldDraw = 0x113778;
  static constexpr std::uint32_t kFinish = 0x117A90;
};

// The script data in s0, the record in s1, the mode in s2, the manager in s3, the label in s4,
// the block in s5.
constexpr GuestFrame kReadbackStartFrame(
    64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kRa, 48}});

}  // namespace

// a0 the manager's readback context, a1 the manager, a2 and a3 the block and label ID of the
// pass, t0 its mode: prepares the context for the pass, and unless the mode's check refuses (0)
// saves what the pass changes (the history table, the script variables, the text format), starts
// the pass's effect, clears the text blocks and sets the pass's colour, then hands the pass to its
// routine or, in the other modes, jumps the script to the label under the scan handler; 1.
std::uint64_t guest_1165D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using C = PageContext;
  using R = ReadbackStart;
  using T = TextBlockRoutine;
  using X = ReadbackRoutine;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kOwnerSite + 8:
      goto after_owner;
    case R::kOffsetSite + 8:
      goto after_offset;
    case R::kCopiedWordSite + 8:
      goto after_copied_word;
    case R::kWayBackSite + 8:
    case R::kStoppingPointSite + 8:
    case R::kChoicePassSite + 8:
      goto after_check;
    case R::kSaveHistorySite + 8:
      goto after_save_history;
    case R::kWhereSite + 8:
      goto after_where;
    case R::kValueSite + 8:
      goto save_variables;
    case R::kSaveVariablesSite + 8:
      goto after_save_variables;
    case R::kPushFormatSite + 8:
      goto after_push_format;
    case R::kEffectSite + 8:
      goto after_effect;
    case R::kPlainFormatSite + 8:
      goto block_1;
    case R::kBlock1Site + 8:
      goto after_block_1;
    case R::kClear1Site + 8:
      goto block_0;
    case R::kBlock0Site + 8:
      goto after_block_0;
    case R::kClear0Site + 8:
      goto block_2;
    case R::kBlock2Site + 8:
      goto after_block_2;
    case R::kClear2Site + 8:
      goto font;
    case R::kFontSite + 8:
      goto after_font;
    case R::kColourSite + 8:
      goto after_colour;
    case R::kNameSite + 8:
      goto after_name;
    case R::kHookSite + 8:
      goto after_hook;
    case R::kBackPassSite + 8:
      goto hold;
    case R::kForwardPassSite + 8:
      goto after_forward_pass;
    case R::kChoiceResultSite + 8:
      goto after_choice_result;
    case R::kScanHandlerSite + 8:
      goto after_scan_handler;
    case R::kInstallSite + 8:
      goto after_install;
    case R::kJumpSite + 8:
      goto hold;
    case R::kHoldUpdateSite + 8:
      goto after_hold_update;
    case R::kHoldDrawSite + 8:
      goto after_hold_draw;
    case R::kFinishSite + 8:
      goto after_finish;
    default:
      break;
  }
  kReadbackStartFrame.open(g);
  ctx.r(kS1) = ctx.r(kA0);
  ctx.r(kS3) = ctx.r(kA1);
  ctx.r(kS5) = ctx.r(kA2);
  ctx.r(kS4) = ctx.r(kA3);
  ctx.r(kS2) = ctx.r(kT0);
  ctx.set_w(kS0, g.load32(ctx.w(kS1) + C::kScriptData));
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(X::kModeObject, R::kOwnerSite)) return 0;
after_owner:
  g.store32(ctx.w(kS1) + C::kOpenContext, ctx.w(kV0));
  g.store32(ctx.w(kS1) + C::kLiveBlock, ctx.w(kS5));
  g.store32(ctx.w(kS1) + C::kLiveLabel, ctx.w(kS4));
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = 0;
  if (!g.call(X::kReadOffset, R::kOffsetSite)) return 0;
after_offset:
  g.store32(ctx.w(kS1) + C::kOpenReadOffset, ctx.w(kV0));
  g.store32(ctx.w(kS1) + C::kPin, 0);
  g.store32(ctx.w(kS1) + C::kStayOpen, 1);
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(X::kCopiedWord, R::kCopiedWordSite)) return 0;
after_copied_word:
  g.store32(ctx.w(kS1) + C::kCloseVariant, ctx.w(kV0));
  switch (ctx.w(kS2)) {
    case PassMode::kBack:
      ctx.r(kA0) = ctx.r(kS0);
      ctx.r(kA1) = ctx.r(kS4);
      ctx.r(kA2) = 0;
      if (!g.call(X::kWayBack, R::kWayBackSite)) return 0;
      break;
    case PassMode::kForward:
      ctx.r(kA0) = ctx.r(kS0);
      ctx.r(kA1) = ctx.r(kS4);
      if (!g.call(X::kStoppingPoint, R::kStoppingPointSite)) return 0;
      break;
    case PassMode::kChoice:
      ctx.r(kA0) = ctx.r(kS1);
      if (!g.call(X::kChoicePrecheck, R::kChoicePassSite)) return 0;
      break;
    default:
      goto save_history;
  }
after_check:
  if (ctx.r(kV0) == 0) goto refused;
save_history:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(X::kSaveHistory, R::kSaveHistorySite)) return 0;
after_save_history:
  if (ctx.r(kV0) == 0) goto save_variables;
  g.store32(g.sp() + R::kDepthSlot, ctx.w(kV0));
  ctx.set_w(kA0, R::kWhereText);
  ctx.set_w(kA1, R::kWhereLine);
  if (!g.call(Callee::kDiagnosticWhere, R::kWhereSite)) return 0;
after_where:
  ctx.set_w(kA0, R::kValueText);
  ctx.set_w(kA1, g.load32(g.sp() + R::kDepthSlot));
  if (!g.call(Callee::kDiagnosticValue, R::kValueSite)) return 0;
save_variables:
  if (!g.call(X::kSaveVariables, R::kSaveVariablesSite)) return 0;
after_save_variables:
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(X::kPushFormat, R::kPushFormatSite)) return 0;
after_push_format:
  ctx.set_w(kA0, g.load32(ctx.w(kS1) + C::kDisplayTask));
  if (!g.call(X::kEffect, R::kEffectSite)) return 0;
after_effect:
  g.store32(ctx.w(kS1) + C::kOpen, 1);
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, R::kPlainSpeed);
  if (!g.call(X::kSetTextSpeed, R::kPlainFormatSite)) return 0;
block_1:
  if (!g.call(T::kGet1, R::kBlock1Site)) return 0;
after_block_1:
  if (ctx.r(kV0) == 0) goto block_0;
  if (!g.call(T::kClear1, R::kClear1Site)) return 0;
block_0:
  if (!g.call(T::kGet0, R::kBlock0Site)) return 0;
after_block_0:
  if (ctx.r(kV0) == 0) goto block_2;
  if (!g.call(T::kClear0, R::kClear0Site)) return 0;
block_2:
  if (!g.call(T::kGet2, R::kBlock2Site)) return 0;
after_block_2:
  if (ctx.r(kV0) == 0) goto font;
  if (!g.call(T::kClear2, R::kClear2Site)) return 0;
font:
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(X::kFontObject, R::kFontSite)) return 0;
after_font:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.set_w(kA1, R::kColourRed);
  ctx.set_w(kA2, R::kColourGreen);
  ctx.r(kA3) = 0;
  ctx.r(kT0) = 0;
  ctx.r(kT1) = 0;
  ctx.r(kT2) = 0;
  if (!g.call(X::kColour, R::kColourSite)) return 0;
after_colour:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS4);
  if (!g.call(X::kLabelName, R::kNameSite)) return 0;
after_name:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.set_w(kA1, ctx.w(kS2) == PassMode::kBack ? 1 : 0);
  if (!g.call(X::kRegisterHook, R::kHookSite)) return 0;
after_hook:
  if (ctx.w(kS2) == PassMode::kBack) {
    ctx.r(kA0) = ctx.r(kS1);
    if (!g.call(X::kBackPass, R::kBackPassSite)) return 0;
    goto hold;
  }
  if (ctx.w(kS2) == PassMode::kChoice) {
    ctx.r(kA0) = ctx.r(kS1);
    if (!g.call(X::kForwardPass, R::kForwardPassSite)) return 0;
    goto after_forward_pass;
  }
  if (!g.call(X::kScanHandler, R::kScanHandlerSite)) return 0;
  goto after_scan_handler;
after_forward_pass:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(X::kChoiceResult, R::kChoiceResultSite)) return 0;
after_choice_result:
  if (ctx.r(kV0) != 0) g.store32(ctx.w(kS1) + C::kPin, 1);
  goto hold;
after_scan_handler:
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(X::kSetModeObject, R::kInstallSite)) return 0;
after_install:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS5);
  ctx.r(kA2) = ctx.r(kS4);
  if (!g.call(X::kMoveToLabel, R::kJumpSite)) return 0;
hold:
  ctx.set_w(kA0, ctx.w(kS3) + ManagerRecord::kScreenResetTask);
  if (!g.call(X::kHoldUpdate, R::kHoldUpdateSite)) return 0;
after_hold_update:
  ctx.set_w(kA0, ctx.w(kS3) + ManagerRecord::kScreenResetTask);
  if (!g.call(X::kHoldDraw, R::kHoldDrawSite)) return 0;
after_hold_draw:
  g.store32(ctx.w(kS1) + C::kStayOpen, 0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(X::kFinish, R::kFinishSite)) return 0;
after_finish:
  ctx.set_w(kV0, 1);
  goto leave;
refused:
  ctx.r(kV0) = 0;
leave:
  kReadbackStartFrame.close(g);
  return g.ret();
}

// --- accessors -----------------------------------------------------------------------------------

namespace {

std::uint64_t load_word_at_a0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0)));
  return g.ret();
}

}  // namespace

std::uint64_t guest_115BD8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return load_word_at_a0(token, ctx, memory);
}

// The notice's active word, which the main loop asks every frame.
std::uint64_t guest_1162D0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return load_word_at_a0(token, ctx, memory);
}

// a0 the readback context: its read offset of the pass, and its word 0.
std::uint64_t guest_1165A8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + PageContext::kOpenReadOffset));
  return g.ret();
}

std::uint64_t guest_1165B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return load_word_at_a0(token, ctx, memory);
}

std::uint64_t guest_1165B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0), 1);
  return g.ret();
}

// a0 the destination, a1 the source: the source's words +4, +8 and +12 to the destination's
// words +8, +12 and +16, in order.
std::uint64_t guest_1160F8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kWords = 3;
  constexpr std::uint32_t kSourceOffset = 4;
  constexpr std::uint32_t kDestinationOffset = 8;
  GuestCode g(token, ctx, memory);
  for (std::uint32_t i = 0; i < kWords; ++i) {
    ctx.set_w(kV0, g.load32(ctx.w(kA1) + kSourceOffset + 4 * i));
    g.store32(ctx.w(kA0) + kDestinationOffset + 4 * i, ctx.w(kV0));
  }
  return g.ret();
}

void register_text_format(TranslatedFunctionTable& table) {
  table.add(Push::kEntry, format_stack_push);
  table.add(0x115C18, guest_115C18);
  table.add(0x115C50, guest_115C50);
  table.add(ShowAutoStop::kEntry, guest_116180);
  table.add(StepAutoStop::kEntry, guest_116218);
  table.add(HoldOn::kEntry, guest_115AA8);
  table.add(HoldOff::kEntry, guest_115AE0);
  table.add(RandomChoice::kEntry, guest_115E58);
  table.add(0x115BD8, guest_115BD8);
  table.add(0x1162D0, guest_1162D0);
  table.add(0x1165B8, guest_1165B8);
  table.add(0x1160F8, guest_1160F8);
  table.add(Pop::kEntry, format_stack_pop);
  table.add(WalkStart::kEntry, guest_115CE8);
  table.add(WalkStep::kEntry, guest_115D50);
  table.add(0x115E48, guest_115E48);
  table.add(AutoAdvanceCancel::kEntry, guest_116118);
  table.add(MarkedChoice::kEntry, guest_115F88);
  table.add(SlotRelease::kEntry, guest_1162D8);
  table.add(SlotClose::kEntry, guest_116298);
  table.add(ReadbackStart::kEntry, guest_1165D8);
  table.add(0x1165A8, guest_1165A8);
  table.add(0x1165B0, guest_1165B0);
  register_pad_combo_detector(table);
}

}  // namespace hq7
