// The game's text format module (0x115000 to 0x1167FF): the push of the text format stack, the
// automatic-advance record and the notice that it stopped, the switch pair around the manager's
// look-ahead, the random choice among labels not yet visited, and small accessors.

#include <cstdint>

#include "guest/record_scope_entries.h"
#include "guest/translation_kit.h"
#include "translated/engine/engine_module.h"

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
  ctx.set_w(kA0, g.load32(ctx.w(kV0) + ManagerRecord::kInputOwnerRecord));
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

// The candidate list: a word per label, its size rounded up to 16 bytes.
std::uint32_t candidate_list_bytes(std::uint32_t n) { return (4 * n + 15) & ~std::uint32_t{15}; }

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
}

}  // namespace hq7
