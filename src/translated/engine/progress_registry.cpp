// The game's progress registry module: the five registering routines, the four routines that
// only call their hook, and the small routines they use.

#include "script/progress_registry.h"

#include "guest/translation_kit.h"
#include "translated/engine/engine_module.h"

namespace hq7 {

namespace {

using R = ProgressRegistry;

struct Routine {
  static constexpr std::uint32_t kSaveCodeLookup = 0x19C4C0;
  static constexpr std::uint32_t kSceneNumberParse = 0x19C538;
  static constexpr std::uint32_t kNameCopy = 0x19C638;
  static constexpr std::uint32_t kValidity = 0x19C6B8;
  static constexpr std::uint32_t kRegisterPage = 0x19C868;
  static constexpr std::uint32_t kRegisterChoice = 0x19C910;
  static constexpr std::uint32_t kChoiceStart = 0x19CAA8;
  static constexpr std::uint32_t kChoiceStep = 0x19CAD8;
  static constexpr std::uint32_t kRegisterProgress = 0x19CB50;
  static constexpr std::uint32_t kRegisterLatched = 0x19CCA8;
  static constexpr std::uint32_t kRegisterUnlatched = 0x19CD58;
  static constexpr std::uint32_t kReadbackStep = 0x19CDE8;
  static constexpr std::uint32_t kReadbackEnd = 0x19CE18;
  static constexpr std::uint32_t kMenuFlag = 0x19D7F0;
  static constexpr std::uint32_t kStrncmp = 0x1FDF50;
};

// ---- small routines ----------------------------------------------------------------------------

struct SaveCodeLookup {
  static constexpr std::uint32_t kFrame = 32;
  static constexpr std::uint32_t kSaveS0 = 0;
  static constexpr std::uint32_t kSaveS1 = 8;
  static constexpr std::uint32_t kSaveRa = 16;
  static constexpr std::uint32_t kLoopHead = 0x19C4E0;
  static constexpr std::uint32_t kCompareSite = 0x19C4F4;
  static constexpr std::uint32_t kCompareLength = 2;
};

// a0 the name: the index of the first save code whose first two characters are the name's,
// else 255.
std::uint64_t guest_19C4C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using L = SaveCodeLookup;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case L::kCompareSite + 8:
      goto after_compare;
    default:
      break;
  }
  g.reserve_frame(L::kFrame);
  g.store64(g.sp() + L::kSaveS0, ctx.r(kS0));
  g.store64(g.sp() + L::kSaveS1, ctx.r(kS1));
  g.store64(g.sp() + L::kSaveRa, ctx.r(kRa));
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kS1, 0);
  for (;;) {
    ctx.r(kA0) = ctx.r(kS0);
    ctx.set_w(kA1, g.load32(R::kSaveCodeTable + 4 * ctx.w(kS1)));
    ctx.set_w(kA2, L::kCompareLength);
    if (!g.call(Routine::kStrncmp, L::kCompareSite)) return 0;
  after_compare:
    if (ctx.w(kV0) == 0) {
      ctx.r(kV0) = ctx.r(kS1);
      break;
    }
    ctx.set_w(kS1, ctx.w(kS1) + 1);
    if (ctx.w(kS1) >= R::kSaveCodeCount) {
      ctx.set_w(kV0, R::kNoMatch);
      break;
    }
    g.loop(L::kLoopHead);
  }
  ctx.r(kRa) = g.load64(g.sp() + L::kSaveRa);
  ctx.r(kS1) = g.load64(g.sp() + L::kSaveS1);
  ctx.r(kS0) = g.load64(g.sp() + L::kSaveS0);
  g.release_frame(L::kFrame);
  return g.ret();
}

// a0 the name: 10 x first digit + second digit of the scene number, 255 when not two digits.
std::uint64_t guest_19C538(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t name = ctx.w(kA0);
  const std::uint8_t c2 = g.load8(name + 2);
  const bool lettered = c2 >= 'a' && c2 <= 'z';
  const std::uint8_t c3 = g.load8(name + 3);
  const std::uint8_t c4 = lettered ? g.load8(name + 4) : 0;
  ctx.set_w(kV0, registration_scene_number(c2, c3, c4));
  return g.ret();
}

// a0 destination, a1 source: copies the name and its NUL, at most kNameCopyLimit bytes in all.
// A longer name is cut and still terminated, so a name buffer never holds an unterminated name.
// v0 is left as it was.
std::uint64_t guest_19C638(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kLoopHead = 0x19C640;
  GuestCode g(token, ctx, memory);
  ctx.r(kT0) = 0;
  for (;;) {
    const std::uint32_t i = ctx.w(kT0);
    const std::uint8_t byte = i + 1 < R::kNameCopyLimit ? g.load8(ctx.w(kA1) + i) : 0;
    g.store8(ctx.w(kA0) + i, byte);
    if (byte == 0) break;
    ctx.set_w(kT0, i + 1);
    g.loop(kLoopHead);
  }
  return g.ret();
}

// a0 save-code index, a1 scene number: 1 when both are usable, else 0.
std::uint64_t guest_19C6B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, registration_valid(static_cast<std::uint8_t>(ctx.w(kA0)),
                                    static_cast<std::uint8_t>(ctx.w(kA1)))
                     ? 1
                     : 0);
  return g.ret();
}

std::uint64_t guest_19D7F0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(R::kMenuFlag));
  return g.ret();
}

// ---- registering routines ----------------------------------------------------------------------

enum class Registration {
  kCurrent,    // register_page, register_choice: records unless latched, sets the current name
  kProgress,   // register_progress: records unless latched
  kLatching,   // 0x19CCA8: records unless latched, then latches the name
  kUnlatching  // 0x19CD58: clears the latch first, so it always records
};

// Every registering routine has the same shape; its call sites lie at the same distance from
// its entry.
struct Registering {
  static constexpr std::uint32_t kFrame = 32;
  static constexpr std::uint32_t kSaveS0 = 0;
  static constexpr std::uint32_t kSaveRa = 16;
  static constexpr std::uint32_t kHookSite = 0x1C;
  static constexpr std::uint32_t kCodeSite = 0x34;
  static constexpr std::uint32_t kNumberSite = 0x44;
  static constexpr std::uint32_t kValiditySite = 0x5C;
  static constexpr std::uint32_t kRecordSite = 0x84;
  static constexpr std::uint32_t kFinalSite = 0x9C;
};

template <std::uint32_t kEntry, std::uint32_t kHook, Registration kKind>
std::uint64_t register_name(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = Registering;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry:
      break;
    case kEntry + S::kHookSite + 8:
      goto after_hook;
    case kEntry + S::kCodeSite + 8:
      goto after_code;
    case kEntry + S::kNumberSite + 8:
      goto after_number;
    case kEntry + S::kValiditySite + 8:
      goto after_validity;
    case kEntry + S::kRecordSite + 8:
      goto after_record;
    case kEntry + S::kFinalSite + 8:
      goto after_final;
    default:
      raise_unknown_resume_point(kEntry, ctx.pc);
  }
  g.reserve_frame(S::kFrame);
  g.store64(g.sp() + S::kSaveS0, ctx.r(kS0));
  g.store64(g.sp() + S::kSaveRa, ctx.r(kRa));
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kT9, g.load32(kHook));
  if (ctx.w(kT9) != 0) {
    if (!g.call_indirect(ctx.w(kT9), kEntry + S::kHookSite)) return 0;
  }
after_hook:
  if constexpr (kKind == Registration::kUnlatching) g.store32(R::kLatch, 0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kSaveCodeLookup, kEntry + S::kCodeSite)) return 0;
after_code:
  g.store8(R::kLastCode, static_cast<std::uint8_t>(ctx.w(kV0)));
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kSceneNumberParse, kEntry + S::kNumberSite)) return 0;
after_number:
  g.store8(R::kLastNumber, static_cast<std::uint8_t>(ctx.w(kV0)));
  ctx.set_w(kA0, g.load8(R::kLastCode));
  ctx.set_w(kA1, g.load8(R::kLastNumber));
  if (!g.call(Routine::kValidity, kEntry + S::kValiditySite)) return 0;
after_validity:
  g.store32(R::kLastValid, ctx.w(kV0));
  if (ctx.w(kV0) == 0) goto epilogue;
  if (g.load32(R::kLatch) != 0) goto final_copy;
  g.store8(R::kRecordedCode, g.load8(R::kLastCode));
  g.store8(R::kRecordedNumber, g.load8(R::kLastNumber));
  ctx.set_w(kA0, R::kRecordedName);
  ctx.r(kA1) = ctx.r(kS0);
  if (!g.call(Routine::kNameCopy, kEntry + S::kRecordSite)) return 0;
after_record:
final_copy:
  if constexpr (kKind == Registration::kCurrent) {
    ctx.set_w(kA0, R::kCurrentName);
    ctx.r(kA1) = ctx.r(kS0);
    if (!g.call(Routine::kNameCopy, kEntry + S::kFinalSite)) return 0;
  } else if constexpr (kKind == Registration::kLatching) {
    g.store32(R::kLatch, 1);
    ctx.set_w(kA0, R::kLatchedName);
    ctx.r(kA1) = ctx.r(kS0);
    if (!g.call(Routine::kNameCopy, kEntry + S::kFinalSite)) return 0;
  }
after_final:
  ctx.set_w(kV0, 1);
epilogue:
  ctx.r(kRa) = g.load64(g.sp() + S::kSaveRa);
  ctx.r(kS0) = g.load64(g.sp() + S::kSaveS0);
  g.release_frame(S::kFrame);
  return g.ret();
}

// ---- hook-only routines ------------------------------------------------------------------------

struct HookOnly {
  static constexpr std::uint32_t kFrame = 16;
  static constexpr std::uint32_t kSaveRa = 0;
  static constexpr std::uint32_t kHookSite = 0x18;
};

template <std::uint32_t kEntry, std::uint32_t kHook>
std::uint64_t call_hook(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using H = HookOnly;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry:
      break;
    case kEntry + H::kHookSite + 8:
      goto after_hook;
    default:
      raise_unknown_resume_point(kEntry, ctx.pc);
  }
  ctx.set_w(kT9, g.load32(kHook));
  if (ctx.w(kT9) == 0) return g.ret();
  g.reserve_frame(H::kFrame);
  g.store64(g.sp() + H::kSaveRa, ctx.r(kRa));
  if (!g.call_indirect(ctx.w(kT9), kEntry + H::kHookSite)) return 0;
after_hook:
  ctx.r(kRa) = g.load64(g.sp() + H::kSaveRa);
  g.release_frame(H::kFrame);
  return g.ret();
}

}  // namespace

std::uint64_t register_page(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return register_name<Routine::kRegisterPage, R::kPageHook, Registration::kCurrent>(token, ctx,
                                                                                     memory);
}

std::uint64_t register_choice(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return register_name<Routine::kRegisterChoice, R::kChoiceHook, Registration::kCurrent>(token, ctx,
                                                                                         memory);
}

std::uint64_t register_progress(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return register_name<Routine::kRegisterProgress, R::kProgressHook, Registration::kProgress>(
      token, ctx, memory);
}

std::uint64_t guest_19CCA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return register_name<Routine::kRegisterLatched, R::kLatchHook, Registration::kLatching>(
      token, ctx, memory);
}

std::uint64_t guest_19CD58(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return register_name<Routine::kRegisterUnlatched, R::kUnlatchHook, Registration::kUnlatching>(
      token, ctx, memory);
}

std::uint64_t guest_19CAA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return call_hook<Routine::kChoiceStart, R::kChoiceStartHook>(token, ctx, memory);
}

std::uint64_t guest_19CAD8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return call_hook<Routine::kChoiceStep, R::kChoiceStepHook>(token, ctx, memory);
}

std::uint64_t guest_19CDE8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return call_hook<Routine::kReadbackStep, R::kReadbackStepHook>(token, ctx, memory);
}

std::uint64_t guest_19CE18(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return call_hook<Routine::kReadbackEnd, R::kReadbackEndHook>(token, ctx, memory);
}

void register_progress_registry(TranslatedFunctionTable& table) {
  table.add(Routine::kSaveCodeLookup, guest_19C4C0);
  table.add(Routine::kSceneNumberParse, guest_19C538);
  table.add(Routine::kNameCopy, guest_19C638);
  table.add(Routine::kValidity, guest_19C6B8);
  table.add(Routine::kRegisterPage, register_page);
  table.add(Routine::kRegisterChoice, register_choice);
  table.add(Routine::kChoiceStart, guest_19CAA8);
  table.add(Routine::kChoiceStep, guest_19CAD8);
  table.add(Routine::kRegisterProgress, register_progress);
  table.add(Routine::kRegisterLatched, guest_19CCA8);
  table.add(Routine::kRegisterUnlatched, guest_19CD58);
  table.add(Routine::kReadbackStep, guest_19CDE8);
  table.add(Routine::kReadbackEnd, guest_19CE18);
  table.add(Routine::kMenuFlag, guest_19D7F0);
}

}  // namespace hq7
