// The save module's play clock and system-record routines: the clearing, tick and text of a play
// clock, the start of a save header, and the per-frame system-record step, which ticks the game's
// clock, runs the card notice and hands a pending save request on to worker A's request poster.

#include <cstdint>

#include "guest/translation_kit.h"
#include "persist/play_clock.h"
#include "persist/save_module_words.h"
#include "translated/save/menu_sound.h"
#include "translated/save/save_module.h"
#include "translated/save/save_request_copy.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kClearClock = 0x102530;
  static constexpr std::uint32_t kTickClock = 0x102548;
  static constexpr std::uint32_t kFormatClock = 0x1025A8;
  static constexpr std::uint32_t kStartHeader = 0x1025E0;
  static constexpr std::uint32_t kSystemRecordStep = 0x1032B8;
};

// Routines of other modules the step calls.
struct Callee {
  static constexpr std::uint32_t kMutexWait = 0x1536A8;
  static constexpr std::uint32_t kMutexRelease = 0x153A70;
  static constexpr std::uint32_t kPadOwner = 0x175E70;
  static constexpr std::uint32_t kPadRead = 0x15F168;
  static constexpr std::uint32_t kMenuSound = kMenuSoundRoutine;
  static constexpr std::uint32_t kClaim = 0x175D38;
  static constexpr std::uint32_t kReleaseClaim = 0x175D68;
  // The card notice's own routines.
  static constexpr std::uint32_t kNoticePrepare = 0x10C978;
  static constexpr std::uint32_t kNoticeShow = 0x14E5C8;
  static constexpr std::uint32_t kNoticeHide = 0x14E5D8;
  // Worker A's request poster: v0 non-zero when it took the request.
  static constexpr std::uint32_t kPostRequest = 0x1049F0;
  static constexpr std::uint32_t kFormattedPrint = 0x1FD6E0;
  static constexpr std::uint32_t kStringCopy = 0x1FDB50;
};

// The module mutex that guards its words.
constexpr std::uint32_t kModuleMutex = 0x204BC0;

// The card notice's pad owner and claim, the buttons that close it and its menu sounds.
constexpr std::uint32_t kNoticeOwner = 5;
constexpr std::uint32_t kNoticePad = 0;
constexpr std::uint16_t kNoticeCloseButtons = 0x6500;
constexpr std::uint32_t kSoundNoticeClosed = 2;
constexpr std::uint32_t kSoundNoticeOpened = 6;

// The game's text of a play time: hours, minutes, seconds and frames.
constexpr std::uint32_t kPlayTimeFormat = 0x228150;

// ---- play clock and save header ------------------------------------------------------------

// a0 clock: all four units 0, hours first.
std::uint64_t guest_102530(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t clock = ctx.w(kA0);
  g.store32(clock + PlayClock::kHours, 0);
  g.store32(clock + PlayClock::kFrames, 0);
  g.store32(clock + PlayClock::kSeconds, 0);
  g.store32(clock + PlayClock::kMinutes, 0);
  return g.ret();
}

// a0 clock: one frame later.
std::uint64_t guest_102548(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  advance_play_clock(g, ctx.w(kA0));
  return g.ret();
}

struct FormatClock {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kJumpSite = 0x1025D8;
};

// a0 clock, a1 text buffer: the play time printed into the buffer; v0 = the formatter's.
std::uint64_t guest_1025A8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = FormatClock;
  GuestCode g(token, ctx, memory);
  F::kFrame.open(g);
  const std::uint32_t clock = ctx.w(kA0);
  ctx.r(kA0) = ctx.r(kA1);
  ctx.set_w(kA1, kPlayTimeFormat);
  ctx.set_w(kA2, g.load32(clock + PlayClock::kHours));
  ctx.set_w(kA3, g.load32(clock + PlayClock::kMinutes));
  ctx.set_w(kT0, g.load32(clock + PlayClock::kSeconds));
  ctx.set_w(kT1, g.load32(clock + PlayClock::kFrames));
  F::kFrame.close(g);
  return g.tail_jump(Callee::kFormattedPrint, F::kJumpSite);
}

struct StartHeader {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kCopySite = 0x1025FC;
  static constexpr std::uint32_t kClearSite = 0x10260C;
};

// a0 header, a1 name text, a2 record size: the header's name, size and a cleared clock, and its
// three words after the size zeroed.
std::uint64_t guest_1025E0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = StartHeader;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kCopySite + 8:
      goto after_copy;
    case F::kClearSite + 8:
      goto after_clear;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA2);
  if (!g.call(Callee::kStringCopy, F::kCopySite)) return 0;
after_copy:
  g.store32(ctx.w(kS0) + SaveHeader::kRecordSize, ctx.w(kS1));
  ctx.set_w(kA0, ctx.w(kS0) + SaveHeader::kClock);
  if (!g.call(Routine::kClearClock, F::kClearSite)) return 0;
after_clear:
  g.store32(ctx.w(kS0) + SaveHeader::kChecksum, 0);
  g.store32(ctx.w(kS0) + SaveHeader::kWord36, 0);
  g.store32(ctx.w(kS0) + SaveHeader::kSaveCount, 0);
  F::kFrame.close(g);
  return g.ret();
}

// ---- the system-record step ----------------------------------------------------------------

struct Step {
  static constexpr GuestFrame kFrame{80, {{kS0, 64}, {kRa, 72}}};
  // The copy of the request handed on and the pad word.
  static constexpr std::uint32_t kRequestCopy = 0;
  static constexpr std::uint32_t kPadWord = 48;

  static constexpr std::uint32_t kTickSite = 0x1032CC;
  static constexpr std::uint32_t kMutexWaitSite = 0x1032D8;
  static constexpr std::uint32_t kPadOwnerSite = 0x103300;
  static constexpr std::uint32_t kPadReadSite = 0x103314;
  static constexpr std::uint32_t kCloseSoundSite = 0x10333C;
  static constexpr std::uint32_t kReleaseClaimSite = 0x103348;
  static constexpr std::uint32_t kHideSite = 0x103358;
  static constexpr std::uint32_t kClaimSite = 0x103390;
  static constexpr std::uint32_t kPrepareSite = 0x1033A0;
  static constexpr std::uint32_t kOpenSoundSite = 0x1033B8;
  static constexpr std::uint32_t kShowSite = 0x1033C0;
  static constexpr std::uint32_t kMutexReleaseSite = 0x1033DC;
  static constexpr std::uint32_t kPostPendingSite = 0x103424;
  static constexpr std::uint32_t kPostLastSite = 0x103478;
};

// The request at address copied onto the step's stack with the code the poster must see.
void copy_request_for_post(GuestCode& g, std::uint32_t request) {
  const std::uint32_t copy = g.sp() + Step::kRequestCopy;
  copy_save_request(g, copy, request);
  g.store32(copy + SaveRequest::kCode, SaveRequest::kSystemRecordCode);
  g.context().set_w(kA0, copy);
}

// The step's epilogue.
std::uint64_t leave_step(GuestCode& g) {
  Step::kFrame.close(g);
  return g.ret();
}

// One frame of the system record: the clock ticks, the card notice opens or closes, and unless
// auto-saving is off or the notice ran, the pending system-record save (or else the module's
// last request) goes to worker A's request poster with code 4. s0 carries "hand a request on".
std::uint64_t guest_1032B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = Step;
  using W = SaveModuleWords;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case S::kTickSite + 8:
      goto after_tick;
    case S::kMutexWaitSite + 8:
      goto after_mutex_wait;
    case S::kPadOwnerSite + 8:
      goto after_pad_owner;
    case S::kPadReadSite + 8:
      goto after_pad_read;
    case S::kCloseSoundSite + 8:
      goto after_close_sound;
    case S::kReleaseClaimSite + 8:
      goto after_release_claim;
    case S::kHideSite + 8:
      goto after_hide;
    case S::kClaimSite + 8:
      goto after_claim;
    case S::kPrepareSite + 8:
      goto after_prepare;
    case S::kOpenSoundSite + 8:
      goto after_open_sound;
    case S::kShowSite + 8:
      goto after_show;
    case S::kMutexReleaseSite + 8:
      goto after_mutex_release;
    case S::kPostPendingSite + 8:
      goto after_post_pending;
    case S::kPostLastSite + 8:
      goto after_post_last;
    default:
      break;
  }
  S::kFrame.open(g);
  ctx.set_w(kA0, PlayClock::kRunning);
  if (!g.call(Routine::kTickClock, S::kTickSite)) return 0;
after_tick:
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexWait, S::kMutexWaitSite)) return 0;
after_mutex_wait:
  ctx.set_w(kV1, g.load32(W::kNoticeOpen));
  ctx.set_w(kS0, g.load32(AutoSaveWords::kState));
  if (ctx.w(kV1) == 0) goto notice_closed;

  // The notice is open: it closes on a button of the mask while its owner may read the pad.
  ctx.set_w(kA0, kNoticeOwner);
  ctx.set_w(kA1, kNoticePad);
  if (!g.call(Callee::kPadOwner, S::kPadOwnerSite)) return 0;
after_pad_owner:
  if (ctx.w(kV0) == 0) goto notice_ran;
  ctx.set_w(kA0, kNoticePad);
  ctx.set_w(kA1, g.sp() + S::kPadWord);
  if (!g.call(Callee::kPadRead, S::kPadReadSite)) return 0;
after_pad_read:
  if ((g.load16(g.sp() + S::kPadWord) & kNoticeCloseButtons) == 0) goto notice_ran;
  set_menu_sound_arguments(ctx, kSoundNoticeClosed);
  if (!g.call(Callee::kMenuSound, S::kCloseSoundSite)) return 0;
after_close_sound:
  ctx.set_w(kA0, kNoticeOwner);
  if (!g.call(Callee::kReleaseClaim, S::kReleaseClaimSite)) return 0;
after_release_claim:
  ctx.r(kS0) = 0;
  if (ctx.w(kV0) == 0) goto release_mutex;
  if (!g.call(Callee::kNoticeHide, S::kHideSite)) return 0;
after_hide:
  g.store32(W::kNoticeOpen, 0);
  goto release_mutex;

notice_closed:
  // The notice opens when a worker asked for it, no card request is posted to worker B and the
  // notice's claim is free.
  if (g.load32(W::kCardNotice) != W::kNoticeRequested) goto release_mutex;
  ctx.r(kS0) = 0;
  if (g.load32(W::kPostedCode) != 0) goto release_mutex;
  ctx.set_w(kA0, kNoticeOwner);
  if (!g.call(Callee::kClaim, S::kClaimSite)) return 0;
after_claim:
  if (ctx.w(kV0) == 0) goto release_mutex;
  if (!g.call(Callee::kNoticePrepare, S::kPrepareSite)) return 0;
after_prepare:
  set_menu_sound_arguments(ctx, kSoundNoticeOpened);
  if (!g.call(Callee::kMenuSound, S::kOpenSoundSite)) return 0;
after_open_sound:
  if (!g.call(Callee::kNoticeShow, S::kShowSite)) return 0;
after_show:
  g.store32(W::kNoticeOpen, 1);
  g.store32(W::kCardNotice, 0);
  goto release_mutex;

notice_ran:
  ctx.r(kS0) = 0;
release_mutex:
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexRelease, S::kMutexReleaseSite)) return 0;
after_mutex_release:
  if (ctx.w(kS0) == 0) return leave_step(g);

  if (g.load32(SaveRequest::kPendingSystemRecord + SaveRequest::kCode) == SaveRequest::kWaiting) {
    copy_request_for_post(g, SaveRequest::kPendingSystemRecord);
    if (!g.call(Callee::kPostRequest, S::kPostPendingSite)) return 0;
  after_post_pending:
    if (ctx.w(kV0) != 0) hand_on_pending_save(g);
    return leave_step(g);
  }
  if (g.load32(SaveRequest::kLastPosted + SaveRequest::kCode) == SaveRequest::kWaiting) {
    copy_request_for_post(g, SaveRequest::kLastPosted);
    if (!g.call(Callee::kPostRequest, S::kPostLastSite)) return 0;
  }
after_post_last:
  return leave_step(g);
}

}  // namespace

void register_system_record_step(TranslatedFunctionTable& table) {
  table.add(Routine::kClearClock, guest_102530);
  table.add(Routine::kTickClock, guest_102548);
  table.add(Routine::kFormatClock, guest_1025A8);
  table.add(Routine::kStartHeader, guest_1025E0);
  table.add(Routine::kSystemRecordStep, guest_1032B8);
}

}  // namespace hq7
