// The game's progress registry module: the five registering routines, the four routines that
// only call their hook, and the small routines they use; the record of the label reached, the
// loader of the registry's checkpoint section, and the routines that open and close the system
// menu and set its words.

#include "script/progress_registry.h"

#include "guest/translation_kit.h"
#include "text/system_menu_state.h"
#include "translated/engine/engine_module.h"

namespace hq7 {

namespace {

using R = ProgressRegistry;

// Guest addresses of the routines, serving three uses: targets of g.call, keys under which
// register_progress_registry adds the C++ functions, and bases for resume points. The functions
// that make calls follow one protocol. When g.call or g.call_indirect reports false, the function
// returns 0 at once, and a later entry with ctx.pc at the call site plus 8 jumps to the label
// after that call. C++ locals are lost in between, so a value needed after a call has to be in a
// saved guest register or in guest memory.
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
  static constexpr std::uint32_t kClearName = 0x19C6B0;
  static constexpr std::uint32_t kRecordReached = 0x19C9E8;
  static constexpr std::uint32_t kRecordReachedCopy = 0x19CA48;
  static constexpr std::uint32_t kNumberWithHook = 0x19CB08;
  static constexpr std::uint32_t kLoadSection = 0x19CEB8;
  static constexpr std::uint32_t kReturnCheck = 0x19CFA8;
  static constexpr std::uint32_t kOpenMenu = 0x19D628;
  static constexpr std::uint32_t kMenuStartWords = 0x19D6C8;
  static constexpr std::uint32_t kCloseMenu = 0x19D6E0;
  static constexpr std::uint32_t kLockExit = 0x19D7F8;
  static constexpr std::uint32_t kUnlockExit = 0x19D808;
  static constexpr std::uint32_t kExitLocked = 0x19D810;
};

// Routines of other modules that the registry calls.
struct Callee {
  static constexpr std::uint32_t kCurrentLabelName = 0x10C7E0;
  static constexpr std::uint32_t kMarkEnding = 0x1AB4A8;
  static constexpr std::uint32_t kStoryProgram = 0x100410;
  static constexpr std::uint32_t kScriptVariable = 0x100EC8;
  static constexpr std::uint32_t kCardPreparation = 0x1A8728;
  static constexpr std::uint32_t kMenuFocusReset = 0x1A1EB0;
  static constexpr std::uint32_t kTimeChartSetUp = 0x1ADBD8;
  static constexpr std::uint32_t kChapterTextSetUp = 0x1AF6E0;
  static constexpr std::uint32_t kEndTakenTasks = 0x17A090;
  static constexpr std::uint32_t kClearSceneWords = 0x135A98;
};

// ---- small routines ----------------------------------------------------------------------------

struct SaveCodeLookup {
  static constexpr std::uint32_t kFrame = 32;
  static constexpr std::uint32_t kSaveS0 = 0;
  static constexpr std::uint32_t kSaveS1 = 8;
  static constexpr std::uint32_t kSaveRa = 16;
  // Guest address passed to g.loop at each repeat of the compare loop.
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
    // The resume address is the call site plus 8, past the MIPS call and its delay slot. Any other
    // pc starts the routine from its beginning.
    case L::kCompareSite + 8:
      goto after_compare;
    default:
      break;
  }
  g.reserve_frame(L::kFrame);
  // s0 and s1 carry the name and the index across the compare calls, so the caller's values are
  // saved first and restored on the way out.
  g.store64(g.sp() + L::kSaveS0, ctx.r(kS0));
  g.store64(g.sp() + L::kSaveS1, ctx.r(kS1));
  g.store64(g.sp() + L::kSaveRa, ctx.r(kRa));
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kS1, 0);
  for (;;) {
    // The three argument registers are loaded again on every pass, because the called routine is
    // free to change them.
    ctx.r(kA0) = ctx.r(kS0);
    // The table holds 4-byte guest pointers to the codes, so index 3 is read at offset 12.
    ctx.set_w(kA1, g.load32(R::kSaveCodeTable + 4 * ctx.w(kS1)));
    ctx.set_w(kA2, L::kCompareLength);
    if (!g.call(Routine::kStrncmp, L::kCompareSite)) return 0;
  after_compare:
    if (ctx.w(kV0) == 0) {
      ctx.r(kV0) = ctx.r(kS1);
      break;
    }
    // The index is raised and tested after a failed compare, so entry 0 is compared before the
    // count is looked at and the last index tried is kSaveCodeCount - 1.
    ctx.set_w(kS1, ctx.w(kS1) + 1);
    if (ctx.w(kS1) >= R::kSaveCodeCount) {
      // The no-match value is returned as an ordinary result; callers store it in a byte like any
      // index, and only register_name goes on to test it, through the validity routine.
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
  // A lower-case letter at offset 2 moves the digits one place on, to offsets 3 and 4; otherwise
  // they are at offsets 2 and 3. With "b" at offset 2, a name going on with "12" is parsed from
  // the bytes "b", "1", "2".
  const bool lettered = c2 >= 'a' && c2 <= 'z';
  const std::uint8_t c3 = g.load8(name + 3);
  // Offset 4 is read only for a lettered name; otherwise 0 stands in for it. Offsets 2 and 3 are
  // read whatever the name's length, so both must be readable.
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
  // t0 is the index and ends at the position of the NUL. a0 and a1 are left unchanged.
  ctx.r(kT0) = 0;
  for (;;) {
    const std::uint32_t i = ctx.w(kT0);
    // At index kNameCopyLimit - 1 the source is no longer read and 0 is used instead, which both
    // ends the loop and terminates the copy. With a limit of 8, for example, at most 7 characters
    // would be copied and the eighth byte would be the NUL.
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
  // Only the low byte of each argument counts, in keeping with the byte-sized words the callers
  // store, so 256 would be judged as 0.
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
  // Offsets are added to the entry address. For register_page the hook call is at 0x19C868 + 0x1C
  // = 0x19C884, and the routine resumes at 0x19C88C.
  static constexpr std::uint32_t kHookSite = 0x1C;
  static constexpr std::uint32_t kCodeSite = 0x34;
  static constexpr std::uint32_t kNumberSite = 0x44;
  static constexpr std::uint32_t kValiditySite = 0x5C;
  static constexpr std::uint32_t kRecordSite = 0x84;
  static constexpr std::uint32_t kFinalSite = 0x9C;
};

// Runs the hook, derives code and number from the name, and records them only if valid and not
// latched. Example: latching "A" with the latch clear records A and sets the latch; registering
// page "B" then changes only the current name, and the recorded name stays A; unlatching with "C"
// clears the latch and records C. v0 is 0 for an invalid name and 1 for a valid one, even when the
// latch kept it from being recorded.
template <std::uint32_t kEntry, std::uint32_t kHook, Registration kKind>
std::uint64_t register_name(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = Registering;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    // The entry address is an explicit case, so a pc that is neither the entry nor a known resume
    // point is raised as an error instead of restarting the routine and opening a second frame.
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
    // Reached only by the current and latching kinds, since the other two make no final copy call.
    case kEntry + S::kFinalSite + 8:
      goto after_final;
    default:
      raise_unknown_resume_point(kEntry, ctx.pc);
  }
  g.reserve_frame(S::kFrame);
  g.store64(g.sp() + S::kSaveS0, ctx.r(kS0));
  g.store64(g.sp() + S::kSaveRa, ctx.r(kRa));
  // The name pointer is kept in s0 because each call below may overwrite a0; every later step
  // takes it from there.
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kT9, g.load32(kHook));
  // A zero hook word means no hook is set, and the code goes straight on to the lookup.
  if (ctx.w(kT9) != 0) {
    if (!g.call_indirect(ctx.w(kT9), kEntry + S::kHookSite)) return 0;
  }
after_hook:
  // The latch is cleared after the hook, which therefore still sees the old latch, and before the
  // latch test below. It is cleared even if the name then proves invalid.
  if constexpr (kKind == Registration::kUnlatching) g.store32(R::kLatch, 0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kSaveCodeLookup, kEntry + S::kCodeSite)) return 0;
after_code:
  // The code is stored before it is judged, so after a rejected name this byte still describes
  // that name, with 255 for an unknown code.
  g.store8(R::kLastCode, static_cast<std::uint8_t>(ctx.w(kV0)));
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kSceneNumberParse, kEntry + S::kNumberSite)) return 0;
after_number:
  g.store8(R::kLastNumber, static_cast<std::uint8_t>(ctx.w(kV0)));
  // The validity arguments are read back from guest memory, as the code came from an earlier call
  // and could not be held in a C++ local across a resume.
  ctx.set_w(kA0, g.load8(R::kLastCode));
  ctx.set_w(kA1, g.load8(R::kLastNumber));
  if (!g.call(Routine::kValidity, kEntry + S::kValiditySite)) return 0;
after_validity:
  // Stored ahead of the branch, so the word is set to 0 for an invalid name as well and always
  // tells the outcome of the latest attempt.
  g.store32(R::kLastValid, ctx.w(kV0));
  // v0 is still the 0 from the validity routine and becomes the return value. The recorded,
  // current and latched names stay as they were.
  if (ctx.w(kV0) == 0) goto epilogue;
  // The latch protects only the recorded code, number and name. The final step still runs, so the
  // current name, or a newly latched one, is updated while the latch is set.
  if (g.load32(R::kLatch) != 0) goto final_copy;
  // Code, number and name are written together so that all three describe the same label; change
  // one only along with the others.
  g.store8(R::kRecordedCode, g.load8(R::kLastCode));
  g.store8(R::kRecordedNumber, g.load8(R::kLastNumber));
  ctx.set_w(kA0, R::kRecordedName);
  ctx.r(kA1) = ctx.r(kS0);
  if (!g.call(Routine::kNameCopy, kEntry + S::kRecordSite)) return 0;
after_record:
final_copy:
  // The progress and unlatching kinds match neither branch and leave both the current and the
  // latched name alone.
  if constexpr (kKind == Registration::kCurrent) {
    ctx.set_w(kA0, R::kCurrentName);
    ctx.r(kA1) = ctx.r(kS0);
    if (!g.call(Routine::kNameCopy, kEntry + S::kFinalSite)) return 0;
  } else if constexpr (kKind == Registration::kLatching) {
    // The latch is set after the recording step, since setting it earlier would keep this very
    // name from being recorded. If it was already set, the recorded name stays and only the
    // latched name is replaced.
    g.store32(R::kLatch, 1);
    ctx.set_w(kA0, R::kLatchedName);
    ctx.r(kA1) = ctx.r(kS0);
    if (!g.call(Routine::kNameCopy, kEntry + S::kFinalSite)) return 0;
  }
after_final:
  // The copy routine does not set v0, so the success value is set here for all the paths that
  // reach this point.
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

// Forwards to a hook and nothing else: the argument registers are passed on as they came, and v0
// is whatever the hook leaves in it.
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
  // The hook is tested before the frame is opened, so this early return has nothing to restore and
  // leaves v0 unchanged.
  if (ctx.w(kT9) == 0) return g.ret();
  g.reserve_frame(H::kFrame);
  // The hook call replaces ra, so the caller's return address has to be kept in the frame.
  g.store64(g.sp() + H::kSaveRa, ctx.r(kRa));
  if (!g.call_indirect(ctx.w(kT9), kEntry + H::kHookSite)) return 0;
after_hook:
  ctx.r(kRa) = g.load64(g.sp() + H::kSaveRa);
  g.release_frame(H::kFrame);
  return g.ret();
}

}  // namespace

// Differs from register_choice only in its entry address and its hook; both set the current name.
std::uint64_t register_page(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return register_name<Routine::kRegisterPage, R::kPageHook, Registration::kCurrent>(token, ctx,
                                                                                     memory);
}

std::uint64_t register_choice(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return register_name<Routine::kRegisterChoice, R::kChoiceHook, Registration::kCurrent>(token, ctx,
                                                                                         memory);
}

// Records the name but leaves the current name as it was, unlike the page and choice routines.
std::uint64_t register_progress(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return register_name<Routine::kRegisterProgress, R::kProgressHook, Registration::kProgress>(
      token, ctx, memory);
}

// Holds the recorded label in place: later page, choice and progress registrations cannot replace
// it until guest_19CD58 clears the latch.
std::uint64_t guest_19CCA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return register_name<Routine::kRegisterLatched, R::kLatchHook, Registration::kLatching>(
      token, ctx, memory);
}

// Ends the hold set by guest_19CCA8. The latched name's buffer is not cleared, so only the latch
// word tells whether a hold is on.
std::uint64_t guest_19CD58(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return register_name<Routine::kRegisterUnlatched, R::kUnlatchHook, Registration::kUnlatching>(
      token, ctx, memory);
}

// This and the next three routines touch no registry state themselves; without a hook they do
// nothing.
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

// ---- the label reached and the checkpoint section ----------------------------------------------

std::uint64_t guest_19C6B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Only the first byte is cleared, which makes the name an empty string; the characters after it
  // stay in the buffer.
  g.store8(ctx.w(kA0), 0);
  return g.ret();
}

namespace {

// Both copies of the routine have the same shape; their call sites lie at the same distance from
// their entries.
struct RecordReached {
  static constexpr std::uint32_t kHookSite = 0x14;
  static constexpr std::uint32_t kNameSite = 0x20;
  static constexpr std::uint32_t kCodeSite = 0x2C;
  static constexpr std::uint32_t kNumberSite = 0x38;
  // Site of a tail jump rather than a call, so it has no matching resume case.
  static constexpr std::uint32_t kEndingJump = 0x50;
};

// Frame for the routines that keep one value in s0 across their calls: 32 bytes, s0 at offset 0
// and ra at 16. Every path that opens it must close it exactly once, after its last use of s0.
constexpr GuestFrame kOneSavedFrame(32, {{kS0, 0}, {kRa, 16}});

// The current label recorded as reached: its save-code index and scene number, then on to the
// ending list's mark of its name. The hook sees the caller's argument registers.
template <std::uint32_t kEntry>
std::uint64_t record_reached(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = RecordReached;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry + S::kHookSite + 8:
      goto after_hook;
    case kEntry + S::kNameSite + 8:
      goto after_name;
    case kEntry + S::kCodeSite + 8:
      goto after_code;
    case kEntry + S::kNumberSite + 8:
      goto after_number;
    default:
      break;
  }
  kOneSavedFrame.open(g);
  ctx.set_w(kT9, g.load32(R::kReachedHook));
  if (ctx.w(kT9) != 0) {
    if (!g.call_indirect(ctx.w(kT9), kEntry + S::kHookSite)) return 0;
  }
after_hook:
  // The label is asked for after the hook has run, so a hook that changes the current label
  // affects what is recorded.
  if (!g.call(Callee::kCurrentLabelName, kEntry + S::kNameSite)) return 0;
after_name:
  // The name pointer comes back in v0, which the next call overwrites, so it moves to s0 for both
  // parses and the final jump.
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kSaveCodeLookup, kEntry + S::kCodeSite)) return 0;
after_code:
  // Neither the validity check nor the latch applies here: an unknown code is stored as 255, and
  // the reached label changes even while the recorded one is held.
  g.store8(R::kReachedCode, static_cast<std::uint8_t>(ctx.w(kV0)));
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kSceneNumberParse, kEntry + S::kNumberSite)) return 0;
after_number:
  g.store8(R::kReachedNumber, static_cast<std::uint8_t>(ctx.w(kV0)));
  // a0 must be loaded before the frame is closed, because closing it gives s0 back its caller's
  // value.
  ctx.r(kA0) = ctx.r(kS0);
  kOneSavedFrame.close(g);
  // With ra already restored, the ending routine returns straight to this routine's caller, and
  // its v0 is the result.
  return g.tail_jump(Callee::kMarkEnding, kEntry + S::kEndingJump);
}

// Full guest addresses rather than offsets, as this routine has a single entry.
struct NumberWithHook {
  static constexpr std::uint32_t kHookSite = 0x19CB20;
  static constexpr std::uint32_t kCodeSite = 0x19CB2C;
  static constexpr std::uint32_t kNumberJump = 0x19CB40;
};

struct LoadSection {
  static constexpr std::uint32_t kRecordedNameSite = 0x19CEE4;
  static constexpr std::uint32_t kCurrentNameSite = 0x19CEF4;
};

}  // namespace

std::uint64_t guest_19C9E8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return record_reached<Routine::kRecordReached>(token, ctx, memory);
}

std::uint64_t guest_19CA48(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return record_reached<Routine::kRecordReachedCopy>(token, ctx, memory);
}

// a0 a label name: its scene number, after the hook (with the caller's a0 to a2) and the
// save-code lookup, whose result is not kept.
std::uint64_t guest_19CB08(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using N = NumberWithHook;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case N::kHookSite + 8:
      goto after_hook;
    case N::kCodeSite + 8:
      goto after_code;
    default:
      break;
  }
  kOneSavedFrame.open(g);
  // The name is saved before the hook, which may change a0; it is reloaded from s0 for each of the
  // two parses.
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kT9, g.load32(R::kNumberHook));
  if (ctx.w(kT9) != 0) {
    if (!g.call_indirect(ctx.w(kT9), N::kHookSite)) return 0;
  }
after_hook:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kSaveCodeLookup, N::kCodeSite)) return 0;
after_code:
  // Loaded before the frame is closed, while s0 still holds the name. This also drops the lookup's
  // index, since the scene number parse sets v0 afresh.
  ctx.r(kA0) = ctx.r(kS0);
  kOneSavedFrame.close(g);
  return g.tail_jump(Routine::kSceneNumberParse, N::kNumberJump);
}

// a0 the registry's section of a checkpoint: the recorded and reached labels, both names and the
// progress word back into the registry; 1.
std::uint64_t guest_19CEB8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using L = LoadSection;
  using P = ProgressSection;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case L::kRecordedNameSite + 8:
      goto after_recorded_name;
    case L::kCurrentNameSite + 8:
      goto after_current_name;
    default:
      break;
  }
  kOneSavedFrame.open(g);
  // The section pointer stays in s0 across both name copies. It is not checked for zero, so the
  // caller must pass a real section.
  ctx.r(kS0) = ctx.r(kA0);
  // Restores the recorded label directly, without the validity check or the latch test of the
  // registering routines. The latch, the latched name and the last code, number and validity are
  // not part of the load.
  g.store8(R::kRecordedCode, g.load8(ctx.w(kS0) + P::kRecordedCode));
  g.store8(R::kRecordedNumber, g.load8(ctx.w(kS0) + P::kRecordedNumber));
  ctx.set_w(kA0, R::kRecordedName);
  ctx.set_w(kA1, ctx.w(kS0) + P::kRecordedName);
  // Going through the copy routine applies its length limit, so an overlong name in the section is
  // cut and terminated in the registry.
  if (!g.call(Routine::kNameCopy, L::kRecordedNameSite)) return 0;
after_recorded_name:
  ctx.set_w(kA0, R::kCurrentName);
  ctx.set_w(kA1, ctx.w(kS0) + P::kCurrentName);
  if (!g.call(Routine::kNameCopy, L::kCurrentNameSite)) return 0;
after_current_name:
  g.store8(R::kReachedCode, g.load8(ctx.w(kS0) + P::kReachedCode));
  g.store32(R::kProgressWord, g.load32(ctx.w(kS0) + P::kProgressWord));
  g.store8(R::kReachedNumber, g.load8(ctx.w(kS0) + P::kReachedNumber));
  ctx.set_w(kV0, 1);
  kOneSavedFrame.close(g);
  return g.ret();
}

// ---- the system menu ---------------------------------------------------------------------------

namespace {

using W = SystemMenuWords;

// The story programs of the story program word.
constexpr std::uint32_t kStoryDi4 = 0;
// The only story whose return to the options depends on script variables, and the only one for
// which the time chart is set up.
constexpr std::uint32_t kStoryVi4v = 1;
constexpr std::uint32_t kStoryDi2 = 2;

// Screens of the system menu these routines select: its option list, leaving it, and the card
// screen of a chapter save.
constexpr std::uint32_t kScreenOptions = 0;
constexpr std::uint32_t kScreenLeave = 6;
// Selected when the caller asks for a chapter save, without consulting the return check.
constexpr std::uint32_t kScreenChapterSave = 16;

// The script variables whose equality lets the "vi4v" story return to the menu.
constexpr std::uint32_t kReturnVariable = 4;
constexpr std::uint32_t kReturnMarkVariable = 411;

struct ReturnCheck {
  static constexpr std::uint32_t kStorySite = 0x19CFB8;
  static constexpr std::uint32_t kVariableSite = 0x19CFD0;
  static constexpr std::uint32_t kMarkVariableSite = 0x19CFDC;
};

struct OpenMenu {
  static constexpr std::uint32_t kCardSite = 0x19D63C;
  static constexpr std::uint32_t kFocusSite = 0x19D644;
  static constexpr std::uint32_t kLockSite = 0x19D65C;
  static constexpr std::uint32_t kStorySite = 0x19D664;
  static constexpr std::uint32_t kTimeChartSite = 0x19D67C;
  static constexpr std::uint32_t kChapterTextSite = 0x19D68C;
  static constexpr std::uint32_t kReturnCheckSite = 0x19D6A4;
};

struct CloseMenu {
  static constexpr std::uint32_t kEndTasksSite = 0x19D6F4;
  static constexpr std::uint32_t kSceneWordsSite = 0x19D6FC;
};

// Saves ra alone, as closing the menu keeps no value of its own across its calls.
constexpr GuestFrame kReturnAddressFrame(16, {{kRa, 0}});

}  // namespace

// 1 when the menu may return to its options after a save: always outside the "vi4v" story, and
// there while script variables 4 and 411 are equal.
std::uint64_t guest_19CFA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using C = ReturnCheck;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case C::kStorySite + 8:
      goto after_story;
    case C::kVariableSite + 8:
      goto after_variable;
    case C::kMarkVariableSite + 8:
      goto after_mark_variable;
    default:
      break;
  }
  kOneSavedFrame.open(g);
  if (!g.call(Callee::kStoryProgram, C::kStorySite)) return 0;
after_story:
  // Other stories are settled here, without reading either script variable.
  if (ctx.w(kV0) != kStoryVi4v) {
    ctx.set_w(kV0, 1);
    goto leave;
  }
  ctx.set_w(kA0, kReturnVariable);
  if (!g.call(Callee::kScriptVariable, C::kVariableSite)) return 0;
after_variable:
  // The first variable's value moves to s0, since the second call returns in v0 as well.
  ctx.r(kS0) = ctx.r(kV0);
  ctx.set_w(kA0, kReturnMarkVariable);
  if (!g.call(Callee::kScriptVariable, C::kMarkVariableSite)) return 0;
after_mark_variable:
  // A plain 32-bit equality: values 3 and 3 give 1, while 3 and 2 give 0.
  ctx.set_w(kV0, ctx.w(kS0) == ctx.w(kV0) ? 1 : 0);
leave:
  kOneSavedFrame.close(g);
  return g.ret();
}

// a0 non-zero for a chapter save: opens the system menu on the card screen of a chapter save, or
// on its options, or leaving it, as the return check says.
std::uint64_t guest_19D628(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using O = OpenMenu;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case O::kCardSite + 8:
      goto after_card;
    case O::kFocusSite + 8:
      goto after_focus;
    case O::kLockSite + 8:
      goto after_lock;
    case O::kStorySite + 8:
      goto after_story;
    // At most one of the two set-up calls is made per opening, so both can resume at the same
    // label.
    case O::kTimeChartSite + 8:
    case O::kChapterTextSite + 8:
      goto after_set_up;
    case O::kReturnCheckSite + 8:
      goto after_return_check;
    default:
      break;
  }
  kOneSavedFrame.open(g);
  // The chapter-save flag is kept in s0 until the screen is chosen at the end; a0 is then cleared
  // because the card preparation is given 0, not the flag.
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kA0) = 0;
  if (!g.call(Callee::kCardPreparation, O::kCardSite)) return 0;
after_card:
  if (!g.call(Callee::kMenuFocusReset, O::kFocusSite)) return 0;
after_focus:
  // The open and hidden words are set after the card preparation and focus reset but before the
  // story's set-up, so the set-up routines run with the menu already marked open.
  g.store32(W::kMenuOpen, 1);
  g.store32(W::kTasksHidden, 1);
  // Opening the menu also sets the exit lock, through the same routine other callers use.
  if (!g.call(Routine::kLockExit, O::kLockSite)) return 0;
after_lock:
  if (!g.call(Callee::kStoryProgram, O::kStorySite)) return 0;
after_story:
  // A story word other than 0, 1 or 2, such as 3, matches neither branch and goes on without any
  // set-up.
  if (ctx.w(kV0) == kStoryVi4v) {
    if (!g.call(Callee::kTimeChartSetUp, O::kTimeChartSite)) return 0;
  } else if (ctx.w(kV0) == kStoryDi4 || ctx.w(kV0) == kStoryDi2) {
    if (!g.call(Callee::kChapterTextSetUp, O::kChapterTextSite)) return 0;
  }
after_set_up:
  // The flag is tested only after the story's set-up, so a chapter save gets that set-up too; it
  // merely skips the return check.
  if (ctx.w(kS0) != 0) {
    g.store32(W::kScreen, kScreenChapterSave);
    goto leave;
  }
  if (!g.call(Routine::kReturnCheck, O::kReturnCheckSite)) return 0;
after_return_check:
  // A return check of 1 selects screen 0, the options; 0 selects screen 6, leaving the menu.
  g.store32(W::kScreen, ctx.w(kV0) != 0 ? kScreenOptions : kScreenLeave);
leave:
  kOneSavedFrame.close(g);
  return g.ret();
}

// Sets the run words without the rest of the opening work: no set-up calls, no exit lock and no
// choice of screen. Unlike guest_19D628 it also requests the interval; guest_19D6E0 clears all
// three words.
std::uint64_t guest_19D6C8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(W::kTasksHidden, 1);
  g.store32(W::kIntervalRequested, 1);
  g.store32(W::kMenuOpen, 1);
  return g.ret();
}

// Closes the system menu: ends the taken effect tasks once the opening wait is over, clears the
// scene words and the menu's run words.
std::uint64_t guest_19D6E0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using C = CloseMenu;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case C::kEndTasksSite + 8:
      goto after_end_tasks;
    case C::kSceneWordsSite + 8:
      goto after_scene_words;
    default:
      break;
  }
  kReturnAddressFrame.open(g);
  // This word has to be read before it is cleared below. If the menu closes while the wait is
  // still running, the tasks are not ended here.
  if (g.load32(W::kOpeningWaitOver) != 0) {
    if (!g.call(Callee::kEndTakenTasks, C::kEndTasksSite)) return 0;
  }
after_end_tasks:
  if (!g.call(Callee::kClearSceneWords, C::kSceneWordsSite)) return 0;
after_scene_words:
  // The words are cleared only after both calls, so the routines called above still find the menu
  // marked open. The exit lock and the selected screen are not reset here; the lock is cleared by
  // guest_19D808.
  g.store32(W::kIntervalRequested, 0);
  g.store32(W::kMenuOpen, 0);
  g.store32(W::kTasksHidden, 0);
  g.store32(W::kFirstStepDone, 0);
  g.store32(W::kOpeningWaitOver, 0);
  kReturnAddressFrame.close(g);
  return g.ret();
}

// Sets the lock to 1 rather than counting, so after several locks a single guest_19D808 releases
// it.
std::uint64_t guest_19D7F8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(W::kExitLock, 1);
  return g.ret();
}

// Clears the lock whether or not it was set; closing the menu does not do this by itself.
std::uint64_t guest_19D808(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(W::kExitLock, 0);
  return g.ret();
}

// Returns the lock word as stored, 1 after guest_19D7F8 and 0 after guest_19D808.
std::uint64_t guest_19D810(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(W::kExitLock));
  return g.ret();
}

// Ties each guest address to its C++ function. For the routines built from register_name and
// call_hook, the key must equal the entry address in the template arguments, since a first entry
// at another pc is raised as an unknown resume point. kStrncmp is the one address in Routine not
// added here, as this module only calls it.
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
  table.add(Routine::kClearName, guest_19C6B0);
  table.add(Routine::kRecordReached, guest_19C9E8);
  table.add(Routine::kRecordReachedCopy, guest_19CA48);
  table.add(Routine::kNumberWithHook, guest_19CB08);
  table.add(Routine::kLoadSection, guest_19CEB8);
  table.add(Routine::kReturnCheck, guest_19CFA8);
  table.add(Routine::kOpenMenu, guest_19D628);
  table.add(Routine::kMenuStartWords, guest_19D6C8);
  table.add(Routine::kCloseMenu, guest_19D6E0);
  table.add(Routine::kLockExit, guest_19D7F8);
  table.add(Routine::kUnlockExit, guest_19D808);
  table.add(Routine::kExitLocked, guest_19D810);
}

}  // namespace hq7
