// The save module's header and auto-save words: the auto-save accessors under the module mutex,
// the save-suppression setters, the set-up of a save header from the game's section table, the
// adoption of a header read from the card, the comparison of section layouts and the check of
// the save signature.

#include <array>
#include <cstdint>

#include "guest/translation_kit.h"
#include "persist/card_threads.h"
#include "persist/save_module_words.h"
#include "translated/save/card_slot_table.h"
#include "translated/save/save_module.h"

namespace hq7 {

namespace {

// Each address reappears in the name of the function registered for it, so 0x106050 is
// guest_106050. Two of the entries are also reached from inside this module: the header adoption
// calls kSameLayout and the signature forwarder jumps to kSignatures.
struct Routine {
  static constexpr std::uint32_t kAutoSaveState = 0x106050;
  static constexpr std::uint32_t kAutoSaveCard = 0x106090;
  static constexpr std::uint32_t kAutoSaveOff = 0x106178;
  static constexpr std::uint32_t kSuppressSaves = 0x1061C0;
  static constexpr std::uint32_t kAllowSaves = 0x1061D0;
  static constexpr std::uint32_t kSetUpHeader = 0x1061F0;
  static constexpr std::uint32_t kAdoptHeader = 0x106558;
  static constexpr std::uint32_t kSameLayout = 0x106618;
  static constexpr std::uint32_t kSignaturesForward = 0x1066F8;
  static constexpr std::uint32_t kSignatures = 0x106710;
};

// These are reached with arguments in a0 to a2 and answer in v0. Their argument and temporary
// registers count as lost afterwards, which is why the callers below reload a0 and keep what they
// still need in s registers.
struct Callee {
  static constexpr std::uint32_t kMutexWait = 0x1536A8;
  static constexpr std::uint32_t kMutexRelease = 0x153A70;
  static constexpr std::uint32_t kStartHeader = 0x1025E0;
  static constexpr std::uint32_t kClearText = 0x19C6B0;
  static constexpr std::uint32_t kMemoryCompare = 0x1FC490;
  static constexpr std::uint32_t kApplySettings = 0x15E038;
  static constexpr std::uint32_t kClearSettings = 0x15E0D8;
};

// The live header's two name fields, cleared as sixteen halfwords by every header set-up.
constexpr std::uint32_t kLiveArguments = SaveHeader::kLive + SaveHeader::kArguments;
constexpr std::uint32_t kLiveArgumentHalves = 16;

// ---- auto-save words -----------------------------------------------------------------------

struct AutoSaveState {
  // Sixteen bytes of guest stack, with the caller's s0 at sp+0 and ra at sp+8. s0 has to be saved
  // because the routine keeps the word it read there across the release call.
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kWaitSite = 0x106064;
  static constexpr std::uint32_t kReleaseSite = 0x106074;
};

// The auto-save word, read under the module mutex.
std::uint64_t guest_106050(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = AutoSaveState;
  GuestCode g(token, ctx, memory);
  // When g.call returns false the routine leaves with 0, and a later entry with ctx.pc at the call
  // site + 8 continues behind that call; for the wait that is 0x106064 + 8 = 0x10606C. The jump
  // passes over the frame's opening, which must happen once per run. C++ locals do not survive
  // such a re-entry, so values needed after a call live in guest registers. Any other pc starts at
  // the top.
  switch (ctx.pc) {
    case F::kWaitSite + 8:
      goto after_wait;
    case F::kReleaseSite + 8:
      goto after_release;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.set_w(kA0, SaveModuleMutexes::kWords);
  if (!g.call(Callee::kMutexWait, F::kWaitSite)) return 0;
after_wait:
  // The word is read between wait and release and parked in s0, because the release call may
  // overwrite v0.
  ctx.set_w(kS0, g.load32(AutoSaveWords::kState));
  ctx.set_w(kA0, SaveModuleMutexes::kWords);
  if (!g.call(Callee::kMutexRelease, F::kReleaseSite)) return 0;
after_release:
  ctx.r(kV0) = ctx.r(kS0);
  F::kFrame.close(g);
  return g.ret();
}

struct AutoSaveCard {
  // Three s registers are saved here, one more than the two addresses need, because the auto-save
  // word must also outlive the release call.
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kWaitSite = 0x1060B4;
  static constexpr std::uint32_t kReleaseSite = 0x1060D8;
};

// a0 port word, a1 slot word: the auto-save card's port and slot stored there; v0 = the
// auto-save word. s0 and s1 keep the two addresses, s2 the word.
std::uint64_t guest_106090(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = AutoSaveCard;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kWaitSite + 8:
      goto after_wait;
    case F::kReleaseSite + 8:
      goto after_release;
    default:
      break;
  }
  F::kFrame.open(g);
  // Both addresses move to s registers before a0 is reused for the mutex; after the wait they
  // could no longer be read from a0 and a1.
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kA0, SaveModuleMutexes::kWords);
  if (!g.call(Callee::kMutexWait, F::kWaitSite)) return 0;
after_wait:
  // All three words are read inside one hold of the mutex, so the state, port and slot belong
  // together. The port and slot are stored whatever the state is, zero included.
  ctx.set_w(kS2, g.load32(AutoSaveWords::kState));
  ctx.set_w(kV1, g.load32(AutoSaveWords::kSlot));
  ctx.set_w(kV0, g.load32(AutoSaveWords::kPort));
  // The slot goes out before the port, so if both arguments were the same address the port would
  // be what remains there. Both stores come before the release.
  g.store32(ctx.w(kS1), ctx.w(kV1));
  g.store32(ctx.w(kS0), ctx.w(kV0));
  ctx.set_w(kA0, SaveModuleMutexes::kWords);
  if (!g.call(Callee::kMutexRelease, F::kReleaseSite)) return 0;
after_release:
  ctx.r(kV0) = ctx.r(kS2);
  F::kFrame.close(g);
  return g.ret();
}

struct AutoSaveOff {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kWaitSite = 0x10618C;
  // This is a jump site, not a call site: nothing in the routine runs after it, so it has no case
  // in the switch and no resume point.
  static constexpr std::uint32_t kReleaseJumpSite = 0x1061B8;
};

// Auto-saving off: the card notice word, the auto-save word and the live header's copy cleared
// under the mutex; the release is the routine's tail.
std::uint64_t guest_106178(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = AutoSaveOff;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kWaitSite + 8:
      goto after_wait;
    default:
      break;
  }
  F::kFrame.open(g);
  // s0 holds the mutex address across the wait so that the same value can be handed to the
  // release.
  ctx.set_w(kS0, SaveModuleMutexes::kWords);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kMutexWait, F::kWaitSite)) return 0;
after_wait:
  // The auto-save word and the live header's copy of it are cleared in the same hold of the mutex,
  // so a reader that takes the mutex does not find one cleared and the other still set.
  g.store32(SaveModuleWords::kCardNotice, 0);
  g.store32(AutoSaveWords::kState, 0);
  g.store32(SaveHeader::kLive + SaveHeader::kAutoSaveState, 0);
  // a0 must be loaded before the frame is closed, since closing gives s0 back its caller's value.
  // Closing also restores ra, so the release returns straight to this routine's caller.
  ctx.r(kA0) = ctx.r(kS0);
  F::kFrame.close(g);
  return g.tail_jump(Callee::kMutexRelease, F::kReleaseJumpSite);
}

// The word is a flag and not a counter: after any number of calls here, a single call of
// guest_1061D0 clears it. The store is made without the module mutex, and with no calls the
// routine needs neither a frame nor a resume point.
std::uint64_t guest_1061C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(SaveModuleWords::kSaveSuppressed, 1);
  return g.ret();
}

// Clears the flag set by guest_1061C0, however often that one was called.
std::uint64_t guest_1061D0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(SaveModuleWords::kSaveSuppressed, 0);
  return g.ret();
}

// ---- the header ----------------------------------------------------------------------------

struct SetUpHeader {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kStartSite = 0x106208;
  static constexpr std::uint32_t kClearTextSite = 0x106278;
  // Both clearing loops below report this same address as their loop head.
  static constexpr std::uint32_t kClearLoop = 0x106230;
  static constexpr std::uint32_t kDescriptorLoop = 0x106288;
};

// a0 header: the header of a fresh save (name, cleared clock, the fixed part's size, new game,
// no auto-save, cleared words and text, descriptors laid out from the section table). The live
// header's name fields are cleared too, whatever header is.
std::uint64_t guest_1061F0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = SetUpHeader;
  using S = CheckpointSources;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kStartSite + 8:
      goto after_start;
    case F::kClearTextSite + 8:
      goto after_clear_text;
    default:
      break;
  }
  F::kFrame.open(g);
  // a0 still holds the header for the call that follows; s0 keeps it for the stores after that
  // call and after the text clearing.
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA1, S::kSignature);
  ctx.set_w(kA2, SaveRecord::kFixedPartEnd);
  if (!g.call(Callee::kStartHeader, F::kStartSite)) return 0;
after_start:
  // These stores follow the call that starts the header, so their values stand over whatever that
  // call wrote to the same words.
  g.store32(ctx.w(kS0) + SaveHeader::kAutoSaveState, 0);
  g.store32(ctx.w(kS0) + SaveHeader::kNewGame, 1);
  // Sixteen halfwords at byte offsets 0 to 30 clear 32 bytes. The target is the live header and
  // not s0, so setting up a header elsewhere in memory still changes the live one. g.loop is
  // called only when another pass follows, 15 times here.
  for (std::uint32_t half = 0; half < kLiveArgumentHalves; ++half) {
    g.store16(kLiveArguments + 2 * half, 0);
    if (half + 1 < kLiveArgumentHalves) g.loop(F::kClearLoop);
  }
  for (std::uint32_t offset = 0; offset < SaveHeader::kSetUpClearedSize; offset += 4) {
    g.store32(ctx.w(kS0) + SaveHeader::kSetUpCleared + offset, 0);
    if (offset + 4 < SaveHeader::kSetUpClearedSize) g.loop(F::kClearLoop);
  }
  ctx.set_w(kA0, ctx.w(kS0) + SaveHeader::kRecordedName);
  if (!g.call(Callee::kClearText, F::kClearTextSite)) return 0;
after_clear_text:
  // v1 carries the running offset of the next section. It is set after the last call of the
  // routine, so it need not survive one.
  ctx.set_w(kV1, SaveHeader::kFirstDescriptorOffset);
  for (std::uint32_t section = 0; section < SaveHeader::kSectionCount; ++section) {
    const std::uint32_t entry = S::kSectionTable + S::kSectionEntrySize * section;
    const std::uint32_t descriptor = SaveHeader::descriptor(ctx.w(kS0), section);
    // The descriptor's length is the section's length alone, while the next offset also skips the
    // section's free space. As an illustration, a length of 100 with 28 free puts the next section
    // 128 bytes further on and records 100. The extra length and offset start at zero.
    const std::uint32_t length = g.load32(entry + S::kSectionLength);
    g.store32(descriptor + SectionDescriptor::kOffset, ctx.w(kV1));
    g.store32(descriptor + SectionDescriptor::kExtraLength, 0);
    g.store32(descriptor + SectionDescriptor::kExtraOffset, 0);
    g.store32(descriptor + SectionDescriptor::kLength, length);
    ctx.set_w(kV1, ctx.w(kV1) + length + g.load32(entry + S::kSectionFree));
    if (section + 1 < SaveHeader::kSectionCount) g.loop(F::kDescriptorLoop);
  }
  F::kFrame.close(g);
  return g.ret();
}

// Loop head for the outer loop over sections; the inner loop over a descriptor's words reports
// none.
constexpr std::uint32_t kLayoutLoop = 0x106630;

// a0 header: 1 when its eight section descriptors equal the live header's word for word.
std::uint64_t guest_106618(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t header = ctx.w(kA0);
  // The result starts at 1 and a mismatch can only lower it, so a later equal word never restores
  // it. There is no early exit: every word of every descriptor is read even after a difference.
  // The live header compared with itself gives 1.
  ctx.set_w(kV0, 1);
  for (std::uint32_t section = 0; section < SaveHeader::kSectionCount; ++section) {
    const std::uint32_t given = SaveHeader::descriptor(header, section);
    const std::uint32_t live = SaveHeader::descriptor(SaveHeader::kLive, section);
    for (std::uint32_t word = 0; word < SectionDescriptor::kSize; word += 4) {
      if (g.load32(given + word) != g.load32(live + word)) ctx.set_w(kV0, 0);
    }
    if (section + 1 < SaveHeader::kSectionCount) g.loop(kLayoutLoop);
  }
  return g.ret();
}

struct AdoptHeader {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  // The five sites run in address order and match the order of the calls: layout, apply, clear,
  // wait, release.
  static constexpr std::uint32_t kLayoutSite = 0x106568;
  static constexpr std::uint32_t kApplySite = 0x106578;
  static constexpr std::uint32_t kClearSite = 0x106588;
  static constexpr std::uint32_t kWaitSite = 0x106594;
  static constexpr std::uint32_t kReleaseSite = 0x1065F4;
  static constexpr std::uint32_t kCopyLoop = 0x1065A0;
};

// a0 header: adopted as the live header (its sound settings applied first) when its section
// layout matches; v0 = 1, else 0 with nothing changed. s0 keeps the header, s1 the layout
// result.
std::uint64_t guest_106558(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = AdoptHeader;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kLayoutSite + 8:
      goto after_layout;
    case F::kApplySite + 8:
      goto after_apply;
    case F::kClearSite + 8:
      goto after_clear;
    case F::kWaitSite + 8:
      goto after_wait;
    case F::kReleaseSite + 8:
      goto after_release;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  // The layout is compared before anything is written, with a0 still holding the header passed in.
  // The mutex is not yet held here; it is taken only around the copy.
  if (!g.call(Routine::kSameLayout, F::kLayoutSite)) return 0;
after_layout:
  ctx.r(kS1) = ctx.r(kV0);
  if (ctx.w(kS1) == 0) goto leave;
  ctx.set_w(kA0, ctx.w(kS0) + SaveHeader::kSettings);
  if (!g.call(Callee::kApplySettings, F::kApplySite)) return 0;
after_apply:
  // A zero from applying the settings also ends the adoption with 0, before the live header is
  // overwritten.
  if (ctx.w(kV0) == 0) goto leave;
  if (!g.call(Callee::kClearSettings, F::kClearSite)) return 0;
after_clear:
  ctx.set_w(kA0, SaveModuleMutexes::kWords);
  if (!g.call(Callee::kMutexWait, F::kWaitSite)) return 0;
// The braces close the scope of the two locals before after_release and leave. Without them the
// gotos to those labels would jump past initialised variables, which C++ rejects. The source
// address is taken from s0 here because a resumed run enters at this label.
after_wait : {
  // Nineteen 16-byte blocks, then 8 and 4 bytes: 316 in all.
  const std::uint32_t from = ctx.w(kS0);
  std::uint32_t offset = 0;
  // The last full block starts at 288, since 288 + 16 = 304 fits in 316 and 304 + 16 = 320 does
  // not. The offset is declared outside the loop because the tail copy continues from its final
  // value, 304.
  for (; offset + 16 <= SaveHeader::kSize; offset += 16) {
    g.store64(SaveHeader::kLive + offset, g.load64(from + offset));
    g.store64(SaveHeader::kLive + offset + 8, g.load64(from + offset + 8));
    g.loop(F::kCopyLoop);
  }
  // Eight bytes at 304 and four at 312 end exactly at 316. This tail is fixed and fits only a
  // header size that leaves 12 bytes over after the 16-byte blocks, so a change of
  // SaveHeader::kSize needs a change here.
  g.store64(SaveHeader::kLive + offset, g.load64(from + offset));
  g.store32(SaveHeader::kLive + offset + 8, g.load32(from + offset + 8));
}
  ctx.set_w(kA0, SaveModuleMutexes::kWords);
  if (!g.call(Callee::kMutexRelease, F::kReleaseSite)) return 0;
after_release:
  // s1 is the layout result, known to be nonzero on this path; guest_106618 gives only 0 or 1, so
  // the caller sees 1.
  ctx.r(kV0) = ctx.r(kS1);
  F::kFrame.close(g);
  return g.ret();
// Both jumps to this exit come before the mutex wait, so there is nothing to release.
leave:
  ctx.set_w(kV0, 0);
  F::kFrame.close(g);
  return g.ret();
}

struct Signatures {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kFirstSite = 0x106730;
  static constexpr std::uint32_t kSecondSite = 0x10674C;
  static constexpr std::uint32_t kForwardSite = 0x106708;
};

// a0, a1 buffers: 1 when both begin with the save signature; b is compared only when a matches.
std::uint64_t guest_106710(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Signatures;
  using S = CheckpointSources;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kFirstSite + 8:
      goto after_first;
    case F::kSecondSite + 8:
      goto after_second;
    default:
      break;
  }
  F::kFrame.open(g);
  // The second buffer is saved because a1 is needed for the signature's address. The first is
  // already in a0, where the comparison expects it.
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kA1, S::kSignature);
  ctx.set_w(kA2, S::kSignatureBytes);
  if (!g.call(Callee::kMemoryCompare, F::kFirstSite)) return 0;
after_first:
  // The comparison answers 0 for equal bytes, the reverse of this routine's own result, so a
  // nonzero v0 leads to the 0 exit.
  if (ctx.w(kV0) != 0) goto differs;
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, S::kSignature);
  ctx.set_w(kA2, S::kSignatureBytes);
  if (!g.call(Callee::kMemoryCompare, F::kSecondSite)) return 0;
after_second:
  if (ctx.w(kV0) != 0) goto differs;
  ctx.set_w(kV0, 1);
  F::kFrame.close(g);
  return g.ret();
differs:
  ctx.set_w(kV0, 0);
  F::kFrame.close(g);
  return g.ret();
}

// The forwarder keeps a frame only for ra, then continues in the check.
std::uint64_t guest_1066F8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // Opening and closing the frame leaves the registers as they were but writes ra to the guest
  // stack. a0 and a1 pass through to the check, which returns directly to the forwarder's caller.
  constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  GuestCode g(token, ctx, memory);
  kFrame.open(g);
  kFrame.close(g);
  return g.tail_jump(Routine::kSignatures, Signatures::kForwardSite);
}

// Each list repeats the cases of its routine's switch; here they are 0x10606C and 0x10607C. A call
// added to a routine needs a label, a case and an entry in its list, and the array's size must
// grow with it.
constexpr std::array<std::uint32_t, 2> kAutoSaveStatePoints = {AutoSaveState::kWaitSite + 8,
                                                               AutoSaveState::kReleaseSite + 8};
constexpr std::array<std::uint32_t, 2> kAutoSaveCardPoints = {AutoSaveCard::kWaitSite + 8,
                                                              AutoSaveCard::kReleaseSite + 8};
// Only the wait is listed, because the release is reached by a tail jump and never comes back into
// the routine.
constexpr std::array<std::uint32_t, 1> kAutoSaveOffPoints = {AutoSaveOff::kWaitSite + 8};
constexpr std::array<std::uint32_t, 2> kSetUpHeaderPoints = {SetUpHeader::kStartSite + 8,
                                                             SetUpHeader::kClearTextSite + 8};
constexpr std::array<std::uint32_t, 5> kAdoptHeaderPoints = {
    AdoptHeader::kLayoutSite + 8, AdoptHeader::kApplySite + 8, AdoptHeader::kClearSite + 8,
    AdoptHeader::kWaitSite + 8, AdoptHeader::kReleaseSite + 8};
constexpr std::array<std::uint32_t, 2> kSignaturesPoints = {Signatures::kFirstSite + 8,
                                                            Signatures::kSecondSite + 8};

}  // namespace

// All ten routines enter the function table, but only six have resume points. The two suppression
// setters and the layout comparison make no calls, and the signature forwarder only tail-jumps, so
// a run of these four is never picked up in the middle.
void register_save_header_words(TranslatedFunctionTable& table,
                                CardThreadResumePoints& resume_points) {
  table.add(Routine::kAutoSaveState, guest_106050);
  table.add(Routine::kAutoSaveCard, guest_106090);
  table.add(Routine::kAutoSaveOff, guest_106178);
  table.add(Routine::kSuppressSaves, guest_1061C0);
  table.add(Routine::kAllowSaves, guest_1061D0);
  table.add(Routine::kSetUpHeader, guest_1061F0);
  table.add(Routine::kAdoptHeader, guest_106558);
  table.add(Routine::kSameLayout, guest_106618);
  table.add(Routine::kSignaturesForward, guest_1066F8);
  table.add(Routine::kSignatures, guest_106710);
  resume_points.add(Routine::kAutoSaveState, kAutoSaveStatePoints);
  resume_points.add(Routine::kAutoSaveCard, kAutoSaveCardPoints);
  resume_points.add(Routine::kAutoSaveOff, kAutoSaveOffPoints);
  resume_points.add(Routine::kSetUpHeader, kSetUpHeaderPoints);
  resume_points.add(Routine::kAdoptHeader, kAdoptHeaderPoints);
  resume_points.add(Routine::kSignatures, kSignaturesPoints);
}

}  // namespace hq7
