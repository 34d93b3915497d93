/*
 * Gives the card screens' guest routines one shared set of entry addresses and moves values
 * between C++ and the guest's argument and result registers. A step fills a0 to a3 through one of
 * the setters, calls a routine by its address, and then reads the answer from v0. The same address
 * constants also serve as the keys under which translated routines are registered, so caller and
 * callee meet through them. The helpers keep no state of their own: they act on the GuestContext
 * passed in, and the argument registers have to be filled again before the next call.
 */
#pragma once

// What the card screens' routines share: the routines they call by address, their pad masks and
// the argument set-up of the message setter and the dialog.

#include <cstdint>

#include "guest/card_screen_records.h"
#include "guest/translation_kit.h"
#include "translated/menu/menu_screens.h"

namespace hq7::card_screen {

using menu_screens::kCircleOrL2;
using menu_screens::kCrossOrL1;
using menu_screens::kMenuSoundRoutine;
using menu_screens::set_menu_sound_arguments;
using menu_screens::signed_word;

// The dialog toggles on Up, Down and Square.
constexpr std::uint16_t kToggle = 0x8050;

// Guest entry addresses, used both as call targets and as registration keys. The common steps also
// derive their resume points from them: kMarkCheckPending with a call at offset 0x10 resumes at
// 0x1A44B0 + 0x10 + 8 = 0x1A44C8. A changed value therefore moves the entry, the call sites and
// the resume tests together.
struct Routines {
  // The pad: newly pressed, held and auto-repeated buttons (a0 = a 16-bit word).
  static constexpr std::uint32_t kPadPressed = 0x15FE30;
  static constexpr std::uint32_t kPadHeld = 0x15FDE0;
  static constexpr std::uint32_t kPadRepeated = 0x15FF88;
  // This module's.
  static constexpr std::uint32_t kFadeReset = 0x1A1B18;
  static constexpr std::uint32_t kFadePrepareDown = 0x1A1B40;
  static constexpr std::uint32_t kFadePrepareUp = 0x1A1B50;
  static constexpr std::uint32_t kFadeStart = 0x1A1B68;
  static constexpr std::uint32_t kFadeRunning = 0x1A1B78;
  static constexpr std::uint32_t kSetMessage = 0x1A4638;
  static constexpr std::uint32_t kPlaceDialog = 0x1A2E68;
  static constexpr std::uint32_t kDialogStep = 0x1A2D80;
  static constexpr std::uint32_t kCloseDialog = 0x1A2D78;
  static constexpr std::uint32_t kCloseDialogFramed = 0x1A2D60;
  static constexpr std::uint32_t kRefreshBoth = 0x1A3D38;
  static constexpr std::uint32_t kRefreshBothSettled = 0x1A3F08;
  static constexpr std::uint32_t kRefreshPortSettled = 0x1A4140;
  static constexpr std::uint32_t kRefreshPort = 0x1A4328;
  static constexpr std::uint32_t kStateMessage = 0x1A4650;
  static constexpr std::uint32_t kStateNextStep = 0x1A4720;
  static constexpr std::uint32_t kDefaultPort = 0x1A3AA0;
  static constexpr std::uint32_t kClearSelection = 0x1A3A28;
  static constexpr std::uint32_t kFreshCheck = 0x1A3CC0;
  static constexpr std::uint32_t kFreshCheckBusy = 0x1A3C98;
  static constexpr std::uint32_t kCopyAutoSave = 0x1A2EE8;
  static constexpr std::uint32_t kClearAutoSave = 0x1A2ED8;
  static constexpr std::uint32_t kMarkCheckPending = 0x1A44B0;
  static constexpr std::uint32_t kScanWithMinimum = 0x1A44D8;
  static constexpr std::uint32_t kScan = 0x1A45B0;
  static constexpr std::uint32_t kWatchAndMessage = 0x1A4780;
  static constexpr std::uint32_t kCardWatch = 0x1A4838;
  static constexpr std::uint32_t kPortQuestion = 0x1A4A88;
  static constexpr std::uint32_t kPortRequest = 0x1A4B30;
  static constexpr std::uint32_t kPortWrite = 0x1A4B70;
  static constexpr std::uint32_t kPortSettle = 0x1A4BE8;
  static constexpr std::uint32_t kConfirmPort = 0x1A4C20;
  static constexpr std::uint32_t kPortFailure = 0x1A4CC8;
  static constexpr std::uint32_t kListSetUp = 0x1AAB70;
  static constexpr std::uint32_t kListStep = 0x1AAD40;
  static constexpr std::uint32_t kListShown = 0x1AAD20;
  static constexpr std::uint32_t kListHidden = 0x1AAD30;
  static constexpr std::uint32_t kChapterSaveScreen = 0x1A7C88;
  // The save module's.
  static constexpr std::uint32_t kRequestStart = 0x1031C8;
  static constexpr std::uint32_t kAskCardCheck = 0x104998;
  static constexpr std::uint32_t kWriteStep = 0x104C18;
  static constexpr std::uint32_t kTakeNotice = 0x104DA8;
  static constexpr std::uint32_t kBuildRecord = 0x1050E0;
  static constexpr std::uint32_t kPostNewWrite = 0x105538;
  static constexpr std::uint32_t kPostWrite = 0x1057B8;
  static constexpr std::uint32_t kPortRequestStep = 0x105DE8;
  static constexpr std::uint32_t kAutoSaveTarget = 0x106090;
  static constexpr std::uint32_t kReadPorts = 0x106DD8;
  static constexpr std::uint32_t kPortState = 0x106EC8;
  static constexpr std::uint32_t kPortValidSaves = 0x106EF8;
  static constexpr std::uint32_t kPortDamagedSaves = 0x106F10;
  static constexpr std::uint32_t kPortFreeSlots = 0x106F60;
  static constexpr std::uint32_t kPortHasRoom = 0x106FD0;
  static constexpr std::uint32_t kScanRequest = 0x107518;
  static constexpr std::uint32_t kTableStatus = 0x107600;
  static constexpr std::uint32_t kTableResult = 0x107610;
  static constexpr std::uint32_t kNewestSlot = 0x107680;
  static constexpr std::uint32_t kTableHasRoom = 0x1076D0;
  static constexpr std::uint32_t kSlotState = 0x107750;
  static constexpr std::uint32_t kSlotClock = 0x107788;
  static constexpr std::uint32_t kSlotAutoSaveCopy = 0x1077A0;
  static constexpr std::uint32_t kSlotFirstName = 0x1077B8;
  static constexpr std::uint32_t kSlotSecondName = 0x1077D0;
  static constexpr std::uint32_t kSlotWord = 0x1077E8;
  static constexpr std::uint32_t kStoryProgram = 0x100410;
  static constexpr std::uint32_t kBitOf = 0x101350;
  // The time chart's.
  static constexpr std::uint32_t kChartRowValues = 0x1AD580;
  static constexpr std::uint32_t kChartLabel = 0x1AD730;
  // The sound output's timed stop.
  static constexpr std::uint32_t kSoundStop = 0x1B0028;
};

// The message setter's arguments: message(number, p1, p2, p3).
inline void set_message_arguments(GuestContext& ctx, std::int32_t number, std::uint32_t first,
                                  std::uint32_t second, std::uint32_t third) {
  // The number is signed for callers but travels as a raw 32-bit word, so -1 would arrive as
  // 0xFFFFFFFF.
  ctx.set_w(kA0, static_cast<std::uint32_t>(number));
  ctx.set_w(kA1, first);
  ctx.set_w(kA2, second);
  ctx.set_w(kA3, third);
}

// Omitted arguments are written as 0, so a call with one value still overwrites a1, a2 and a3;
// incoming arguments needed later must be saved first. The values are taken before the first
// write, so a register may be its own source: set_arguments(ctx, table, ctx.w(kA0)) moves the old
// a0 into a1. Further arguments, such as t0, are set separately.
inline void set_arguments(GuestContext& ctx, std::uint32_t a0, std::uint32_t a1 = 0,
                          std::uint32_t a2 = 0, std::uint32_t a3 = 0) {
  ctx.set_w(kA0, a0);
  ctx.set_w(kA1, a1);
  ctx.set_w(kA2, a2);
  ctx.set_w(kA3, a3);
}

// Looks at the low 32 bits alone, so a v0 word of 0xFFFFFFFF reads as -1 and tests such as >= 0
// work.
inline std::int32_t v0_signed(const GuestContext& ctx) {
  return static_cast<std::int32_t>(ctx.w(kV0));
}

// Sign-extends the result over the 64-bit register, as MIPS keeps 32-bit values: -3 becomes
// 0xFFFFFFFFFFFFFFFD, and both a 32-bit and a 64-bit reader see a negative number.
inline void set_v0(GuestContext& ctx, std::int32_t value) {
  ctx.r(kV0) = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

}  // namespace hq7::card_screen
