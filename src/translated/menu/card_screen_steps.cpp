// The card screens' common steps, each run once a frame by a screen step: the card check and the
// two card scans, the watch of both ports with a message, the card watch, the port question, the
// port request, the card write and settle steps, the port confirm and the failure notice.

#include <cstdint>

#include "translated/menu/card_screen_kit.h"
#include "translated/menu/menu_module.h"

namespace hq7 {

namespace {

using namespace card_screen;
using menu_screens::leave_with;
using C = CardCheck;
using T = CardPortTable;

constexpr std::uint32_t kPortPanel = CardMessage::kPortPanel;

// Sites by their offset from the routine's entry; each routine uses the ones it calls.
struct Site {
  static constexpr std::uint32_t k0 = 0x10;
  static constexpr std::uint32_t k1 = 0x20;
  static constexpr std::uint32_t k2 = 0x30;
  static constexpr std::uint32_t k3 = 0x40;
  static constexpr std::uint32_t k4 = 0x50;
  static constexpr std::uint32_t k5 = 0x60;
};

// The newly pressed pad word at sp+0, a card write's result word at sp+4; s0 to s4 keep the
// arguments, s5 the port at hand.
constexpr GuestFrame kFrame{
    64, {{kS0, 8}, {kS1, 16}, {kS2, 24}, {kS3, 32}, {kS4, 40}, {kS5, 48}, {kRa, 56}}};
constexpr GuestFrame kSmallFrame{16, {{kRa, 0}}};

bool resumes_at(const GuestContext& ctx, std::uint32_t entry, std::uint32_t site) {
  return ctx.pc == entry + site + 8;
}

std::uint64_t guest_1A44B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kEntry = Routines::kMarkCheckPending;
  GuestCode g(token, ctx, memory);
  if (resumes_at(ctx, kEntry, Site::k0)) goto after_ask;
  if (ctx.pc != kEntry) raise_unknown_resume_point(kEntry, ctx.pc);
  kSmallFrame.open(g);
  if (!g.call(Routines::kAskCardCheck, kEntry + Site::k0)) return 0;
after_ask:
  g.store32(C::kPending, 1);
  kSmallFrame.close(g);
  return g.ret();
}

// The scan of port a0, shown for at least 90 frames once a check is pending (1A44D8), or taken as
// soon as it finished (1A45B0): 0 running, 1 finished, -1 failed.
template <bool kMinimum>
std::uint64_t scan_step(std::uint32_t entry, CallerToken token, GuestContext& ctx,
                        GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (resumes_at(ctx, entry, Site::k0)) goto after_request;
  if (resumes_at(ctx, entry, Site::k1)) goto after_status;
  if (resumes_at(ctx, entry, Site::k2)) goto after_result;
  if (ctx.pc != entry) raise_unknown_resume_point(entry, ctx.pc);
  kFrame.open(g);
  set_arguments(ctx, C::kSlotTable, ctx.w(kA0));
  if (!g.call(Routines::kScanRequest, entry + Site::k0)) return 0;
after_request:
  set_arguments(ctx, C::kSlotTable);
  if (!g.call(Routines::kTableStatus, entry + Site::k1)) return 0;
after_status : {
  const std::uint32_t state = ctx.w(kV0);
  g.store32(C::kScanState, state);
  if (kMinimum) {
    if (g.load32(C::kPending) != 0) {
      const auto counted = static_cast<std::uint8_t>(g.load8(C::kCounter) + 1);
      g.store8(C::kCounter, counted >= C::kMinimumFrames ? 0 : counted);
    }
    if (g.load8(C::kCounter) != 0) {
      if (state < 2) return leave_with(g, kFrame, 0);
      g.store8(C::kCounter, 0);
      g.store32(C::kPending, 0);
      return leave_with(g, kFrame, -1);
    }
    g.store32(C::kPending, 0);
    if (state == 0) return leave_with(g, kFrame, 0);
  } else {
    if (state == 0) {
      g.store32(C::kPending, 1);
      return leave_with(g, kFrame, 0);
    }
    g.store32(C::kPending, 0);
  }
  if (state != 1) return leave_with(g, kFrame, -1);
  set_arguments(ctx, C::kSlotTable);
  if (!g.call(Routines::kTableResult, entry + Site::k2)) return 0;
}
after_result:
  g.store32(C::kScanResult, ctx.w(kV0));
  return leave_with(g, kFrame, v0_signed(ctx) >= 0 ? 1 : -1);
}

std::uint64_t guest_1A44D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return scan_step<true>(Routines::kScanWithMinimum, token, ctx, memory);
}
std::uint64_t guest_1A45B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return scan_step<false>(Routines::kScan, token, ctx, memory);
}

// Both ports refreshed, port a0 with settling; the message (a1, a2, a3, t0) set once its status
// is known and settled. 1 done, 0 when port a0's refresh answered 1 (a fresh check asked then).
std::uint64_t guest_1A4780(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kEntry = Routines::kWatchAndMessage;
  constexpr std::uint32_t kLoopHead = kEntry + 0x28;
  GuestCode g(token, ctx, memory);
  if (resumes_at(ctx, kEntry, Site::k0)) goto after_other_port;
  if (resumes_at(ctx, kEntry, Site::k1)) goto after_this_port;
  if (resumes_at(ctx, kEntry, Site::k2)) goto after_message;
  if (resumes_at(ctx, kEntry, Site::k3)) return leave_with(g, kFrame, 0);
  if (ctx.pc != kEntry) raise_unknown_resume_point(kEntry, ctx.pc);
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kS3) = ctx.r(kA3);
  ctx.r(kS4) = ctx.r(kT0);
  ctx.set_w(kS5, 0);
port_step:
  if (ctx.w(kS5) != ctx.w(kS0)) {
    set_arguments(ctx, ctx.w(kS5));
    if (!g.call(Routines::kRefreshPort, kEntry + Site::k0)) return 0;
    goto next_port;
  }
  set_arguments(ctx, ctx.w(kS5));
  if (!g.call(Routines::kRefreshPortSettled, kEntry + Site::k1)) return 0;
after_this_port:
  if (ctx.w(kV0) != 0) {
    if (!g.call(Routines::kFreshCheck, kEntry + Site::k3)) return 0;
    return leave_with(g, kFrame, 0);
  }
  set_arguments(ctx, ctx.w(kS1), ctx.w(kS2), ctx.w(kS3), ctx.w(kS4));
  if (!g.call(Routines::kSetMessage, kEntry + Site::k2)) return 0;
after_message:
after_other_port:
next_port:
  if (ctx.w(kS5) == 0) {
    ctx.set_w(kS5, 1);
    g.loop(kLoopHead);
    goto port_step;
  }
  return leave_with(g, kFrame, 1);
}

// The card watch: 0 while both ports are settled; otherwise message 0 in panel a0, the selection
// cleared, the dialog closed, the list hidden and -1.
std::uint64_t guest_1A4838(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kEntry = Routines::kCardWatch;
  GuestCode g(token, ctx, memory);
  if (resumes_at(ctx, kEntry, Site::k0)) goto after_refresh;
  if (resumes_at(ctx, kEntry, Site::k1)) goto after_message;
  if (resumes_at(ctx, kEntry, Site::k2)) goto after_close;
  if (resumes_at(ctx, kEntry, Site::k3)) return leave_with(g, kFrame, -1);
  if (ctx.pc != kEntry) raise_unknown_resume_point(kEntry, ctx.pc);
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Routines::kRefreshBothSettled, kEntry + Site::k0)) return 0;
after_refresh:
  if (ctx.w(kV0) == 0) return leave_with(g, kFrame, 0);
  set_message_arguments(ctx, 0, ctx.w(kS0), 1, 0);
  if (!g.call(Routines::kSetMessage, kEntry + Site::k1)) return 0;
after_message:
  g.store32(CardScreenState::kResetSelection, 0);
  g.store32(T::kSelectedPort, 0xFFFFFFFF);
  if (!g.call(Routines::kCloseDialog, kEntry + Site::k2)) return 0;
after_close:
  if (!g.call(Routines::kListHidden, kEntry + Site::k3)) return 0;
  return leave_with(g, kFrame, -1);
}

// Message 8 and the yes/no dialog for port a0: 1 yes, 2 no or cancelled, 0 undecided, -1 when
// the port's refresh answered 1.
std::uint64_t guest_1A4A88(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kEntry = Routines::kPortQuestion;
  GuestCode g(token, ctx, memory);
  if (resumes_at(ctx, kEntry, Site::k0)) goto after_watch;
  if (resumes_at(ctx, kEntry, Site::k1)) goto after_place;
  if (resumes_at(ctx, kEntry, Site::k2)) goto after_step;
  if (resumes_at(ctx, kEntry, Site::k3)) goto after_pad;
  if (resumes_at(ctx, kEntry, Site::k4)) goto after_sound;
  if (resumes_at(ctx, kEntry, Site::k5)) return leave_with(g, kFrame, 2);
  if (ctx.pc != kEntry) raise_unknown_resume_point(kEntry, ctx.pc);
  kFrame.open(g);
  ctx.set_w(kT0, 15);
  ctx.set_w(kA3, ctx.w(kA1));
  ctx.set_w(kA2, ctx.w(kA0) + kPortPanel);
  ctx.set_w(kA1, 8);
  if (!g.call(Routines::kWatchAndMessage, kEntry + Site::k0)) return 0;
after_watch:
  if (ctx.w(kV0) == 0) return leave_with(g, kFrame, -1);
  set_arguments(ctx, 256, 152, 0);
  if (!g.call(Routines::kPlaceDialog, kEntry + Site::k1)) return 0;
after_place:
  if (!g.call(Routines::kDialogStep, kEntry + Site::k2)) return 0;
after_step:
  if (v0_signed(ctx) == 1) return leave_with(g, kFrame, 1);
  if (v0_signed(ctx) == 0) return leave_with(g, kFrame, 2);
  ctx.set_w(kA0, g.sp());
  if (!g.call(Routines::kPadPressed, kEntry + Site::k3)) return 0;
after_pad:
  if ((g.load16(g.sp()) & kCrossOrL1) == 0) return leave_with(g, kFrame, 0);
  set_menu_sound_arguments(ctx, menu_screens::kSoundLeave);
  if (!g.call(kMenuSoundRoutine, kEntry + Site::k4)) return 0;
after_sound:
  if (!g.call(Routines::kCloseDialog, kEntry + Site::k5)) return 0;
  return leave_with(g, kFrame, 2);
}

// Message 9 for port a0 (second parameter a1), then one call of check: 1A4B30 the save module's
// port request (1 when it answered 0), 1A4BE8 the refresh of both ports (1 when it answered 0).
std::uint64_t message_then_check(std::uint32_t entry, std::uint32_t check, bool pass_port,
                                 CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (resumes_at(ctx, entry, Site::k0)) goto after_message;
  if (resumes_at(ctx, entry, Site::k1)) goto after_check;
  if (ctx.pc != entry) raise_unknown_resume_point(entry, ctx.pc);
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  set_message_arguments(ctx, 9, ctx.w(kA0) + kPortPanel, ctx.w(kA1), 0);
  if (!g.call(Routines::kSetMessage, entry + Site::k0)) return 0;
after_message:
  if (pass_port) set_arguments(ctx, ctx.w(kS0));
  if (!g.call(check, entry + Site::k1)) return 0;
after_check:
  return leave_with(g, kFrame, ctx.w(kV0) == 0 ? 1 : 0);
}

std::uint64_t guest_1A4B30(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return message_then_check(Routines::kPortRequest, Routines::kPortRequestStep, true, token, ctx,
                            memory);
}
std::uint64_t guest_1A4BE8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return message_then_check(Routines::kPortSettle, Routines::kRefreshBoth, false, token, ctx,
                            memory);
}

// Message 9 and one step of the card write: 0 running, 1 written (a fresh check asked, the table
// busy), -1 failed (sound 6).
std::uint64_t guest_1A4B70(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kEntry = Routines::kPortWrite;
  constexpr std::uint32_t kResultWord = 4;
  GuestCode g(token, ctx, memory);
  if (resumes_at(ctx, kEntry, Site::k0)) goto after_message;
  if (resumes_at(ctx, kEntry, Site::k1)) goto after_write;
  if (resumes_at(ctx, kEntry, Site::k2)) return leave_with(g, kFrame, 1);
  if (resumes_at(ctx, kEntry, Site::k3)) return leave_with(g, kFrame, -1);
  if (ctx.pc != kEntry) raise_unknown_resume_point(kEntry, ctx.pc);
  kFrame.open(g);
  set_message_arguments(ctx, 9, ctx.w(kA0) + kPortPanel, ctx.w(kA1), 0);
  if (!g.call(Routines::kSetMessage, kEntry + Site::k0)) return 0;
after_message:
  set_arguments(ctx, g.sp() + kResultWord);
  if (!g.call(Routines::kWriteStep, kEntry + Site::k1)) return 0;
after_write:
  if (ctx.w(kV0) != 0) return leave_with(g, kFrame, 0);
  if (g.load32(g.sp() + kResultWord) == 1) {
    if (!g.call(Routines::kFreshCheckBusy, kEntry + Site::k2)) return 0;
    return leave_with(g, kFrame, 1);
  }
  set_menu_sound_arguments(ctx, menu_screens::kSoundRefused);
  if (!g.call(kMenuSoundRoutine, kEntry + Site::k3)) return 0;
  return leave_with(g, kFrame, -1);
}

// Message 10 for port a0 and the port selection kept; a confirm starts a card check (1). -1 when
// the selected port's refresh answered 1, 0 undecided.
std::uint64_t guest_1A4C20(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kEntry = Routines::kConfirmPort;
  GuestCode g(token, ctx, memory);
  if (resumes_at(ctx, kEntry, Site::k0)) goto after_watch;
  if (resumes_at(ctx, kEntry, Site::k1)) goto after_pad;
  if (resumes_at(ctx, kEntry, Site::k2)) goto after_sound;
  if (resumes_at(ctx, kEntry, Site::k3)) return leave_with(g, kFrame, 1);
  if (ctx.pc != kEntry) raise_unknown_resume_point(kEntry, ctx.pc);
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kT0, 17);
  ctx.set_w(kA3, 0);
  ctx.set_w(kA2, ctx.w(kA0) + kPortPanel);
  ctx.set_w(kA1, 10);
  ctx.set_w(kA0, g.load32(T::kSelectedPort));
  if (!g.call(Routines::kWatchAndMessage, kEntry + Site::k0)) return 0;
after_watch : {
  if (ctx.w(kV0) == 0) return leave_with(g, kFrame, -1);
  const auto offered = static_cast<std::int32_t>(ctx.w(kS0));
  const std::int32_t selected = signed_word(g, T::kSelectedPort);
  if (g.load32(CardScreenState::kResetSelection) != 0 || selected < 0 || offered < 0) {
    g.store32(T::kSelectedPort, ctx.w(kS0));
  }
  g.store32(CardScreenState::kResetSelection, 0);
  ctx.set_w(kA0, g.sp());
  if (!g.call(Routines::kPadPressed, kEntry + Site::k1)) return 0;
}
after_pad:
  if ((g.load16(g.sp()) & kCircleOrL2) == 0) return leave_with(g, kFrame, 0);
  set_menu_sound_arguments(ctx, menu_screens::kSoundConfirm);
  if (!g.call(kMenuSoundRoutine, kEntry + Site::k2)) return 0;
after_sound:
  if (!g.call(Routines::kMarkCheckPending, kEntry + Site::k3)) return 0;
  return leave_with(g, kFrame, 1);
}

// Message 11 for port a0; a confirm restarts the card check and clears the selection (1).
std::uint64_t guest_1A4CC8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kEntry = Routines::kPortFailure;
  GuestCode g(token, ctx, memory);
  if (resumes_at(ctx, kEntry, Site::k0)) goto after_message;
  if (resumes_at(ctx, kEntry, Site::k1)) goto after_pad;
  if (resumes_at(ctx, kEntry, Site::k2)) goto after_sound;
  if (resumes_at(ctx, kEntry, Site::k3)) goto after_check;
  if (ctx.pc != kEntry) raise_unknown_resume_point(kEntry, ctx.pc);
  kFrame.open(g);
  set_message_arguments(ctx, 11, ctx.w(kA0) + kPortPanel, ctx.w(kA1), 17);
  if (!g.call(Routines::kSetMessage, kEntry + Site::k0)) return 0;
after_message:
  ctx.set_w(kA0, g.sp());
  if (!g.call(Routines::kPadPressed, kEntry + Site::k1)) return 0;
after_pad:
  if ((g.load16(g.sp()) & kCircleOrL2) == 0) return leave_with(g, kFrame, 0);
  set_menu_sound_arguments(ctx, menu_screens::kSoundConfirm);
  if (!g.call(kMenuSoundRoutine, kEntry + Site::k2)) return 0;
after_sound:
  if (!g.call(Routines::kFreshCheck, kEntry + Site::k3)) return 0;
after_check:
  g.store32(CardScreenState::kResetSelection, 0);
  g.store32(T::kSelectedPort, 0xFFFFFFFF);
  return leave_with(g, kFrame, 1);
}

}  // namespace

void register_card_screen_steps(TranslatedFunctionTable& table) {
  table.add(Routines::kMarkCheckPending, guest_1A44B0);
  table.add(Routines::kScanWithMinimum, guest_1A44D8);
  table.add(Routines::kScan, guest_1A45B0);
  table.add(Routines::kWatchAndMessage, guest_1A4780);
  table.add(Routines::kCardWatch, guest_1A4838);
  table.add(Routines::kPortQuestion, guest_1A4A88);
  table.add(Routines::kPortRequest, guest_1A4B30);
  table.add(Routines::kPortWrite, guest_1A4B70);
  table.add(Routines::kPortSettle, guest_1A4BE8);
  table.add(Routines::kConfirmPort, guest_1A4C20);
  table.add(Routines::kPortFailure, guest_1A4CC8);
}

}  // namespace hq7
