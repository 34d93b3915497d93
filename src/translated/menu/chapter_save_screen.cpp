// The chapter-save card screen (screen 16 of the system menu): one step a frame of a state machine
// over the card state word, through the game's table of step blocks. It fades in, asks whether to
// save, lets the player choose a card port and a slot of the three-row list, asks before
// overwriting, writes through the save module and fades out; or saves straight to the configured
// auto-save slot. A card notice taken on the way interrupts the step and returns to it.

#include <algorithm>
#include <array>
#include <cstdint>

#include "translated/menu/card_screen_kit.h"
#include "translated/menu/menu_module.h"

namespace hq7 {

namespace {

using namespace card_screen;
using S = CardScreenState;
using T = CardPortTable;

constexpr std::uint32_t kEntry = Routines::kChapterSaveScreen;

struct Sites {
  static constexpr std::uint32_t kPressed = 0x1A7CA4;
  static constexpr std::uint32_t kHeld = 0x1A7CB0;
  static constexpr std::uint32_t kNotice = 0x1A7CD8;
  static constexpr std::uint32_t kTableJump = 0x1A7D08;
};

// sp+0 the newly pressed buttons, sp+2 the held ones, sp+4 and sp+8 the auto-save port and slot,
// sp+12 a card write's result word or the chosen slot's state.
constexpr GuestFrame kFrame{48, {{kS0, 16}, {kS1, 24}, {kRa, 32}}};
constexpr std::uint32_t kPressedWord = 0;
constexpr std::uint32_t kHeldWord = 2;
constexpr std::uint32_t kAutoPort = 4;
constexpr std::uint32_t kAutoSlot = 8;
constexpr std::uint32_t kSlotWord = 12;

constexpr std::uint32_t kSlotTable = CardCheck::kSlotTable;
constexpr std::uint32_t kMiddle = CardMessage::kMiddlePanel;

// States the card-change check leaves alone: the writes of a direct save, a failed write and the
// closing.
constexpr std::array<std::uint32_t, 5> kUninterrupted = {38, 41, 42, 43, 47};
constexpr std::uint32_t kNoticeState = 24;
constexpr std::uint32_t kWaitState = 2;
constexpr std::uint32_t kPortChoiceState = 32;

std::uint64_t finish(GuestCode& g, std::int32_t result) {
  return menu_screens::leave_with(g, kFrame, result);
}
std::uint64_t stay(GuestCode& g) { return finish(g, 0); }
std::uint64_t set_state(GuestCode& g, std::uint32_t state) {
  g.store32(S::kCardState, state);
  return stay(g);
}
std::uint64_t wait_for_cards(GuestCode& g) {
  g.store32(S::kCardState, kWaitState);
  g.store32(S::kReturnState, kPortChoiceState);
  return stay(g);
}
std::uint32_t port(GuestCode& g) { return g.load32(T::kSelectedPort); }
std::uint32_t panel(GuestCode& g) { return port(g) + CardMessage::kPortPanel; }
std::uint32_t direct_panel(GuestCode& g) {
  return g.load32(S::kDirectPort) + CardMessage::kPortPanel;
}
std::uint16_t pressed(GuestCode& g) { return g.load16(g.sp() + kPressedWord); }
bool confirmed(GuestCode& g) { return (pressed(g) & kCircleOrL2) != 0; }
std::int32_t result(GuestCode& g) { return v0_signed(g.context()); }

// The sound arguments, the fade length in $f12.
void sound(GuestCode& g, std::uint32_t n) { set_menu_sound_arguments(g.context(), n); }
void fade_length(GuestCode& g, std::uint32_t address) { g.context().fpr[12] = g.load32(address); }

// A block: r is 0 on its start, else the resume address inside it.
using Block = std::uint64_t (*)(GuestCode& g, std::uint32_t r);

#define CALL(target, site)                   \
  do {                                       \
    if (!g.call((target), (site))) return 0; \
  } while (false)

// 0x1A7D94: nothing.
std::uint64_t block_none(GuestCode& g, std::uint32_t) { return stay(g); }

// 0x1A7D9C: the opening fade down.
std::uint64_t block_opening(GuestCode& g, std::uint32_t r) {
  constexpr std::uint32_t B = 0x1A7D9C;
  switch (r) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case B + 0x10 + 8:
      goto after_message;
    case B + 0x18 + 8:
      goto after_prepare;
    case B + 0x20 + 8:
      goto after_start;
  }
  set_message_arguments(g.context(), CardMessage::kNone, kMiddle, 3, 0);
  CALL(Routines::kSetMessage, B + 0x10);
after_message:
  fade_length(g, ScreenFade::kOpeningLength);
  CALL(Routines::kFadePrepareDown, B + 0x18);
after_prepare:
  CALL(Routines::kFadeStart, B + 0x20);
after_start:
  g.store32(S::kArgument, 0);
  return set_state(g, 1);
}

// 0x1A7DD8: the fade done, card request 1 and the auto-save target: the question (40) or the
// direct save (41).
std::uint64_t block_after_fade(GuestCode& g, std::uint32_t r) {
  constexpr std::uint32_t B = 0x1A7DD8;
  switch (r) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case B + 0x8 + 8:
      goto after_running;
    case B + 0x18 + 8:
      goto after_request;
    case B + 0x24 + 8:
      goto after_copy;
  }
  CALL(Routines::kFadeRunning, B + 0x8);
after_running:
  if (g.context().w(kV0) != 0) return stay(g);
  set_arguments(g.context(), 1);
  CALL(Routines::kRequestStart, B + 0x18);
after_request:
  set_arguments(g.context(), AutoSaveTargetCopy::kThird);
  CALL(Routines::kCopyAutoSave, B + 0x24);
after_copy:
  if (g.context().w(kV0) == 0) return set_state(g, 40);
  g.store32(S::kDirectSlot, g.load32(AutoSaveTargetCopy::kThird + AutoSaveTargetCopy::kSlot));
  g.store32(S::kDirectPort, g.load32(AutoSaveTargetCopy::kThird + AutoSaveTargetCopy::kPort));
  return set_state(g, 41);
}

// 0x1A7D10: the card-change notice; a confirm returns to the interrupted state, or ends the
// screen (1) when there is none.
std::uint64_t block_card_notice(GuestCode& g, std::uint32_t r) {
  constexpr std::uint32_t B = 0x1A7D10;
  switch (r) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case B + 0x14 + 8:
      goto after_message;
    case B + 0x1C + 8:
      goto after_hidden;
    case B + 0x24 + 8:
      goto after_close;
    case B + 0x40 + 8:
      goto after_sound;
    case B + 0x70 + 8:
      return finish(g, 1);
  }
  set_message_arguments(
      g.context(), 29,
      g.load32(AutoSaveTargetCopy::kThird + AutoSaveTargetCopy::kPort) + CardMessage::kPortPanel, 0,
      17);
  CALL(Routines::kSetMessage, B + 0x14);
after_message:
  CALL(Routines::kListHidden, B + 0x1C);
after_hidden:
  CALL(Routines::kCloseDialog, B + 0x24);
after_close:
  g.store32(S::kResetSelection, 1);
  if (!confirmed(g)) return stay(g);
  sound(g, menu_screens::kSoundConfirm);
  CALL(kMenuSoundRoutine, B + 0x40);
after_sound:
  if (menu_screens::signed_word(g, S::kInterruptedState) >= 0) {
    return set_state(g, g.load32(S::kInterruptedState));
  }
  set_arguments(g.context(), 0);
  CALL(Routines::kRequestStart, B + 0x70);
  return finish(g, 1);
}

// 0x1A7E20: the wait for settled cards, then the return state.
std::uint64_t block_wait(GuestCode& g, std::uint32_t r) {
  constexpr std::uint32_t B = 0x1A7E20;
  switch (r) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case B + 0x8 + 8:
      goto after_watch;
    case B + 0x14 + 8:
      goto after_notice;
    case B + 0x1C + 8:
      goto after_clear;
  }
  set_arguments(g.context(), kMiddle);
  CALL(Routines::kCardWatch, B + 0x8);
after_watch:
  if (result(g) < 0) return stay(g);
  CALL(Routines::kTakeNotice, B + 0x14);
after_notice:
  CALL(Routines::kClearSelection, B + 0x1C);
after_clear:
  return set_state(g, g.load32(S::kReturnState));
}

// 0x1A8584: the opening question: No fades out (47), Yes waits for the cards (then 32).
std::uint64_t block_question(GuestCode& g, std::uint32_t r) {
  constexpr std::uint32_t B = 0x1A8584;
  switch (r) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case B + 0x14 + 8:
      goto after_message;
    case B + 0x24 + 8:
      goto after_place;
    case B + 0x2C + 8:
      goto after_step;
    case B + 0x40 + 8:
      goto after_prepare;
    case B + 0x48 + 8:
      goto after_start;
    case B + 0x54 + 8:
      return set_state(g, 47);
    case B + 0x70 + 8:
      return wait_for_cards(g);
  }
  g.store32(S::kArgument, 0);
  set_message_arguments(g.context(), 34, kMiddle, 3, 3);
  CALL(Routines::kSetMessage, B + 0x14);
after_message:
  set_arguments(g.context(), 256, 216, 1);
  CALL(Routines::kPlaceDialog, B + 0x24);
after_place:
  CALL(Routines::kDialogStep, B + 0x2C);
after_step:
  if (result(g) < 0) return stay(g);
  if (result(g) == 0) {
    fade_length(g, ScreenFade::kClosingLength);
    CALL(Routines::kFadePrepareUp, B + 0x40);
  after_prepare:
    CALL(Routines::kFadeStart, B + 0x48);
  after_start:
    set_arguments(g.context(), 30, 0);
    CALL(Routines::kSoundStop, B + 0x54);
    return set_state(g, 47);
  }
  g.store32(T::kSelectedPort, 0xFFFFFFFF);
  g.store32(S::kResetSelection, 0);
  CALL(Routines::kFreshCheckBusy, B + 0x70);
  return wait_for_cards(g);
}

// 0x1A8130: the port choice: Right and Left move, a confirm takes the state of the port's card,
// a cancel goes back to the question.
std::uint64_t block_port_choice(GuestCode& g, std::uint32_t r) {
  constexpr std::uint32_t B = 0x1A8130;
  switch (r) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case B + 0x8 + 8:
      goto after_refresh;
    case B + 0x28 + 8:
      goto after_message;
    case B + 0x30 + 8:
      goto after_default;
    case B + 0x70 + 8:
      return stay(g);
    case B + 0xA0 + 8:
      return stay(g);
    case B + 0xC0 + 8:
      goto after_confirm_sound;
    case B + 0xD8 + 8:
      goto after_next_step;
    case B + 0xE8 + 8:
      return stay(g);
    case B + 0xF8 + 8:
      goto after_cancel_sound;
    case B + 0x108 + 8:
      return set_state(g, 40);
  }
  CALL(Routines::kRefreshBothSettled, B + 0x8);
after_refresh:
  if (g.context().w(kV0) != 0) return wait_for_cards(g);
  set_message_arguments(g.context(), 14, kMiddle, 3, 15);
  CALL(Routines::kSetMessage, B + 0x28);
after_message:
  CALL(Routines::kDefaultPort, B + 0x30);
after_default : {
  const std::int32_t offered = result(g);
  if (g.load32(S::kResetSelection) != 0 || menu_screens::signed_word(g, T::kSelectedPort) < 0 ||
      offered < 0) {
    g.store32(T::kSelectedPort, static_cast<std::uint32_t>(offered));
  }
  g.store32(S::kResetSelection, 0);
  const std::uint16_t buttons = pressed(g);
  if ((buttons & menu_screens::kRight) != 0 || (buttons & menu_screens::kLeft) != 0) {
    const std::uint32_t wanted = (buttons & menu_screens::kRight) != 0 ? 1 : 0;
    if (port(g) == wanted) return stay(g);
    g.store32(T::kSelectedPort, wanted);
    sound(g, menu_screens::kSoundMove);
    if (wanted == 1) {
      CALL(kMenuSoundRoutine, B + 0x70);
    } else {
      CALL(kMenuSoundRoutine, B + 0xA0);
    }
    return stay(g);
  }
  if ((buttons & kCircleOrL2) != 0) {
    sound(g, menu_screens::kSoundConfirm);
    CALL(kMenuSoundRoutine, B + 0xC0);
    goto after_confirm_sound;
  }
  if ((buttons & kCrossOrL1) == 0) return stay(g);
  sound(g, menu_screens::kSoundLeave);
  CALL(kMenuSoundRoutine, B + 0xF8);
  goto after_cancel_sound;
}
after_confirm_sound:
  set_arguments(g.context(), g.load32(T::port_word(T::kPortState, port(g))), 2);
  CALL(Routines::kStateNextStep, B + 0xD8);
after_next_step:
  g.store32(S::kCardState, g.context().w(kV0));
  if (g.context().w(kV0) != 15) return stay(g);
  CALL(Routines::kMarkCheckPending, B + 0xE8);
  return stay(g);
after_cancel_sound:
  g.store32(S::kResetSelection, 1);
  CALL(Routines::kCloseDialog, B + 0x108);
  return set_state(g, 40);
}

// 0x1A8278: the port display: both ports refreshed, the selected one with settling and its
// message; a confirm goes to the port choice.
std::uint64_t block_port_display(GuestCode& g, std::uint32_t r) {
  constexpr std::uint32_t B = 0x1A8278;
  constexpr std::uint32_t kLoopHead = B + 0xC;
  GuestContext& ctx = g.context();
  switch (r) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case B + 0x18 + 8:
      goto after_settled;
    case B + 0x28 + 8:
      return wait_for_cards(g);
    case B + 0x38 + 8:
      goto after_state_message;
    case B + 0x48 + 8:
      goto next_port;
    case B + 0x58 + 8:
      goto next_port;
    case B + 0x78 + 8:
      return set_state(g, kPortChoiceState);
  }
  ctx.set_w(kS0, 0);
port_step:
  set_arguments(ctx, ctx.w(kS0));
  if (ctx.w(kS0) != port(g)) {
    CALL(Routines::kRefreshPort, B + 0x58);
    goto next_port;
  }
  CALL(Routines::kRefreshPortSettled, B + 0x18);
after_settled:
  if (ctx.w(kV0) != 0) {
    CALL(Routines::kFreshCheck, B + 0x28);
    return wait_for_cards(g);
  }
  set_arguments(ctx, g.load32(T::port_word(T::kPortState, ctx.w(kS0))), 2);
  CALL(Routines::kStateMessage, B + 0x38);
after_state_message:
  set_message_arguments(ctx, result(g), panel(g), 3, 17);
  CALL(Routines::kSetMessage, B + 0x48);
next_port:
  if (ctx.w(kS0) == 0) {
    ctx.set_w(kS0, 1);
    g.loop(kLoopHead);
    goto port_step;
  }
  if (!confirmed(g)) return stay(g);
  sound(g, menu_screens::kSoundConfirm);
  CALL(kMenuSoundRoutine, B + 0x78);
  return set_state(g, kPortChoiceState);
}

// 0x1A7F44: the card scan; once done the full list is set up with the auto-save slot (on its
// port) or the newest save selected.
std::uint64_t block_card_scan(GuestCode& g, std::uint32_t r) {
  constexpr std::uint32_t B = 0x1A7F44;
  GuestContext& ctx = g.context();
  switch (r) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case B + 0x8 + 8:
      goto after_scan;
    case B + 0x24 + 8:
      goto after_target;
    case B + 0x34 + 8:
      goto after_newest;
    case B + 0x58 + 8:
      goto after_set_up;
    case B + 0x60 + 8:
      return set_state(g, 34);
    case B + 0x80 + 8:
      return stay(g);
  }
  set_arguments(ctx, port(g));
  CALL(Routines::kScanWithMinimum, B + 0x8);
after_scan:
  g.store32(S::kStepResult, ctx.w(kV0));
  if (result(g) < 0) return set_state(g, kPortChoiceState);
  if (result(g) != 1) {
    set_message_arguments(ctx, 0, panel(g), 3, 0);
    CALL(Routines::kSetMessage, B + 0x80);
    return stay(g);
  }
  g.store32(S::kResetSelection, 1);
  set_arguments(ctx, g.sp() + kAutoPort, g.sp() + kAutoSlot);
  CALL(Routines::kAutoSaveTarget, B + 0x24);
after_target:
  if (g.load32(g.sp() + kAutoPort) != port(g)) {
    set_arguments(ctx, kSlotTable);
    CALL(Routines::kNewestSlot, B + 0x34);
    goto after_newest;
  }
  goto set_up;
after_newest:
  g.store32(g.sp() + kAutoSlot, ctx.w(kV0));
set_up:
  set_arguments(ctx, kSlotTable, port(g), 1, 0);
  ctx.set_w(kT0, g.load32(g.sp() + kAutoSlot));
  CALL(Routines::kListSetUp, B + 0x58);
after_set_up:
  CALL(Routines::kListShown, B + 0x60);
  return set_state(g, 34);
}

// 0x1A8310: the slot list: a chosen slot is shown alone and decides the next state by its state.
std::uint64_t block_slot_list(GuestCode& g, std::uint32_t r) {
  constexpr std::uint32_t B = 0x1A8310;
  GuestContext& ctx = g.context();
  switch (r) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case B + 0x14 + 8:
      goto after_message;
    case B + 0x20 + 8:
      goto after_step;
    case B + 0x38 + 8:
      goto after_cancel_hidden;
    case B + 0x48 + 8:
      return set_state(g, kPortChoiceState);
    case B + 0x58 + 8:
      return wait_for_cards(g);
    case B + 0x78 + 8:
      goto after_single;
    case B + 0x80 + 8:
      goto after_shown;
    case B + 0x8C + 8:
      goto after_slot_state;
    case B + 0xA4 + 8:
      goto after_room;
  }
  set_message_arguments(ctx, 19, panel(g), 3, 15);
  CALL(Routines::kSetMessage, B + 0x14);
after_message:
  g.store32(S::kResetSelection, 1);
  CALL(Routines::kListStep, B + 0x20);
after_step:
  g.store32(S::kStepResult, ctx.w(kV0));
  switch (result(g)) {
    case -2:
      CALL(Routines::kListHidden, B + 0x38);
      goto after_cancel_hidden;
    case -3:
      CALL(Routines::kListHidden, B + 0x58);
      return wait_for_cards(g);
    case -1:
      return stay(g);
    default:
      break;
  }
  set_arguments(ctx, kSlotTable, port(g), 1, 1);
  ctx.set_w(kT0, g.load32(S::kStepResult));
  CALL(Routines::kListSetUp, B + 0x78);
after_single:
  CALL(Routines::kListShown, B + 0x80);
after_shown:
  set_arguments(ctx, kSlotTable, g.load32(S::kStepResult));
  CALL(Routines::kSlotState, B + 0x8C);
after_slot_state:
  g.store32(g.sp() + kSlotWord, ctx.w(kV0));
  switch (ctx.w(kV0)) {
    case 2:
      set_arguments(ctx, kSlotTable);
      CALL(Routines::kTableHasRoom, B + 0xA4);
      goto after_room;
    case 3:
    case 4:
      return set_state(g, 49);
    default:
      return set_state(g, 17);
  }
after_cancel_hidden:
  set_arguments(ctx, port(g) == 0 ? 1 : 0);
  CALL(Routines::kRefreshPort, B + 0x48);
  return set_state(g, kPortChoiceState);
after_room:
  return set_state(g, ctx.w(kV0) != 0 ? 35 : 31);
}

// 0x1A7FD4: the question before overwriting a slot: Yes writes (35), No goes back (15).
std::uint64_t block_slot_question(GuestCode& g, std::uint32_t r) {
  constexpr std::uint32_t B = 0x1A7FD4;
  GuestContext& ctx = g.context();
  switch (r) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case B + 0x14 + 8:
      goto after_message;
    case B + 0x1C + 8:
      goto after_step;
    case B + 0x2C + 8:
      goto after_hidden;
    case B + 0x34 + 8:
      goto after_close;
    case B + 0x3C + 8:
      return wait_for_cards(g);
    case B + 0x50 + 8:
      goto after_place;
    case B + 0x58 + 8:
      goto after_dialog;
    case B + 0x80 + 8:
      goto after_cancel_sound;
    case B + 0x88 + 8:
      return set_state(g, 15);
  }
  set_message_arguments(ctx, 20, panel(g), 3, 15);
  CALL(Routines::kSetMessage, B + 0x14);
after_message:
  CALL(Routines::kListStep, B + 0x1C);
after_step:
  if (result(g) == -3) {
    CALL(Routines::kListHidden, B + 0x2C);
  after_hidden:
    CALL(Routines::kCloseDialog, B + 0x34);
  after_close:
    CALL(Routines::kFreshCheck, B + 0x3C);
    return wait_for_cards(g);
  }
  set_arguments(ctx, 256, 280, 0);
  CALL(Routines::kPlaceDialog, B + 0x50);
after_place:
  CALL(Routines::kDialogStep, B + 0x58);
after_dialog:
  if (result(g) == 0) return set_state(g, 15);
  if (result(g) == 1) return set_state(g, 35);
  if ((pressed(g) & kCrossOrL1) == 0) return stay(g);
  sound(g, menu_screens::kSoundLeave);
  CALL(kMenuSoundRoutine, B + 0x80);
after_cancel_sound:
  CALL(Routines::kCloseDialog, B + 0x88);
  return set_state(g, 15);
}

// 0x1A83EC: the save record built and the write of the chosen slot posted.
std::uint64_t block_prepare_write(GuestCode& g, std::uint32_t r) {
  constexpr std::uint32_t B = 0x1A83EC;
  GuestContext& ctx = g.context();
  switch (r) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case B + 0x14 + 8:
      goto after_message;
    case B + 0x24 + 8:
      goto after_slot_state;
    case B + 0x30 + 8:
      goto after_build;
    case B + 0x5C + 8:
      goto after_post;
    case B + 0x64 + 8:
      goto after_post;
  }
  set_message_arguments(ctx, 26, panel(g), 3, 0);
  CALL(Routines::kSetMessage, B + 0x14);
after_message:
  set_arguments(ctx, kSlotTable, g.load32(S::kStepResult));
  CALL(Routines::kSlotState, B + 0x24);
after_slot_state:
  g.store32(g.sp() + kSlotWord, ctx.w(kV0));
  CALL(Routines::kBuildRecord, B + 0x30);
after_build:
  if (ctx.w(kV0) == 0) return stay(g);
  set_arguments(ctx, port(g), g.load32(S::kStepResult), 0);
  {
    const std::uint32_t slot_state = g.load32(g.sp() + kSlotWord);
    if (slot_state >= 2 && slot_state <= 4) {
      CALL(Routines::kPostNewWrite, B + 0x5C);
    } else {
      CALL(Routines::kPostWrite, B + 0x64);
    }
  }
after_post:
  if (ctx.w(kV0) == 0) return stay(g);
  return set_state(g, 36);
}

// 0x1A8470: one step of the write; written: a fresh check (20), else the list hidden (38).
std::uint64_t block_write(GuestCode& g, std::uint32_t r) {
  constexpr std::uint32_t B = 0x1A8470;
  GuestContext& ctx = g.context();
  switch (r) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case B + 0x14 + 8:
      goto after_message;
    case B + 0x20 + 8:
      goto after_write;
    case B + 0x38 + 8:
      return set_state(g, 20);
    case B + 0x48 + 8:
      return set_state(g, 38);
  }
  set_message_arguments(ctx, 26, panel(g), 3, 0);
  CALL(Routines::kSetMessage, B + 0x14);
after_message:
  set_arguments(ctx, g.sp() + kSlotWord);
  CALL(Routines::kWriteStep, B + 0x20);
after_write:
  if (ctx.w(kV0) != 0) return stay(g);
  if (g.load32(g.sp() + kSlotWord) == 1) {
    CALL(Routines::kMarkCheckPending, B + 0x38);
    return set_state(g, 20);
  }
  CALL(Routines::kListHidden, B + 0x48);
  return set_state(g, 38);
}

// 0x1A8080: the re-scan after a write; the chosen slot then shows alone (37).
std::uint64_t block_rescan(GuestCode& g, std::uint32_t r) {
  constexpr std::uint32_t B = 0x1A8080;
  GuestContext& ctx = g.context();
  switch (r) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case B + 0x14 + 8:
      goto after_message;
    case B + 0x1C + 8:
      goto after_scan;
    case B + 0x38 + 8:
      return set_state(g, 37);
  }
  set_message_arguments(ctx, 26, panel(g), 3, 0);
  CALL(Routines::kSetMessage, B + 0x14);
after_message:
  set_arguments(ctx, port(g));
  CALL(Routines::kScan, B + 0x1C);
after_scan:
  if (ctx.w(kV0) == 0) return stay(g);
  set_arguments(ctx, kSlotTable, port(g), 1, 1);
  ctx.set_w(kT0, g.load32(S::kStepResult));
  // The block is 72 bytes long: the set-up's return stays inside it.
  CALL(Routines::kListSetUp, B + 0x38);
  return set_state(g, 37);
}

// 0x1A80C8 and 0x1A86F0: a slot notice (message 25 or 38); a confirm goes back to the scan (15).
std::uint64_t slot_notice(GuestCode& g, std::uint32_t r, std::uint32_t B, std::int32_t message) {
  GuestContext& ctx = g.context();
  switch (r - (r == 0 ? 0 : B)) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case 0x14 + 8:
      goto after_message;
    case 0x1C + 8:
      goto after_step;
    case 0x2C + 8:
      goto after_hidden;
    case 0x34 + 8:
      return wait_for_cards(g);
    case 0x48 + 8:
      return set_state(g, 15);
  }
  set_message_arguments(ctx, message, panel(g), 3, 17);
  CALL(Routines::kSetMessage, B + 0x14);
after_message:
  CALL(Routines::kListStep, B + 0x1C);
after_step:
  if (result(g) == -3) {
    CALL(Routines::kListHidden, B + 0x2C);
  after_hidden:
    CALL(Routines::kFreshCheck, B + 0x34);
    return wait_for_cards(g);
  }
  if (!confirmed(g)) return stay(g);
  sound(g, menu_screens::kSoundConfirm);
  CALL(kMenuSoundRoutine, B + 0x48);
  return set_state(g, 15);
}
std::uint64_t block_slot_notice(GuestCode& g, std::uint32_t r) {
  return slot_notice(g, r, 0x1A80C8, 25);
}
// The second notice sets its message and runs on in the first one's code, so its calls return
// inside that block (the screen's code ends 0x38 bytes after the second notice's start).
std::uint64_t block_second_slot_notice(GuestCode& g, std::uint32_t r) {
  return slot_notice(g, r, 0x1A80C8, 38);
}

// 0x1A8524: the notice of a failed write; a confirm restarts the card check.
std::uint64_t block_write_failed(GuestCode& g, std::uint32_t r) {
  constexpr std::uint32_t B = 0x1A8524;
  GuestContext& ctx = g.context();
  switch (r) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case B + 0x14 + 8:
      goto after_message;
    case B + 0x28 + 8:
      goto after_sound;
    case B + 0x30 + 8:
      goto after_check;
  }
  set_message_arguments(ctx, 28, panel(g), 3, 17);
  CALL(Routines::kSetMessage, B + 0x14);
after_message:
  if (!confirmed(g)) return stay(g);
  sound(g, menu_screens::kSoundConfirm);
  CALL(kMenuSoundRoutine, B + 0x28);
after_sound:
  CALL(Routines::kFreshCheck, B + 0x30);
after_check:
  g.store32(S::kResetSelection, 0);
  g.store32(T::kSelectedPort, 0xFFFFFFFF);
  return wait_for_cards(g);
}

// 0x1A84C8 and 0x1A8688: the final notice (of the chosen port's panel, or of the direct save's);
// a confirm fades out (47).
std::uint64_t final_notice(GuestCode& g, std::uint32_t r, std::uint32_t B, bool direct) {
  GuestContext& ctx = g.context();
  switch (r - (r == 0 ? 0 : B)) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case 0x14 + 8:
      goto after_message;
    case 0x28 + 8:
      goto after_sound;
    case 0x34 + 8:
      goto after_prepare;
    case 0x3C + 8:
      return set_state(g, 47);
  }
  set_message_arguments(ctx, 27, direct ? direct_panel(g) : panel(g), 3, 17);
  CALL(Routines::kSetMessage, B + 0x14);
after_message:
  if (!confirmed(g)) return stay(g);
  sound(g, menu_screens::kSoundConfirm);
  CALL(kMenuSoundRoutine, B + 0x28);
after_sound:
  fade_length(g, ScreenFade::kClosingLength);
  CALL(Routines::kFadePrepareUp, B + 0x34);
after_prepare:
  CALL(Routines::kFadeStart, B + 0x3C);
  return set_state(g, 47);
}
std::uint64_t block_final_notice(GuestCode& g, std::uint32_t r) {
  return final_notice(g, r, 0x1A84C8, false);
}
// The direct save's notice (8 bytes before the closing block) takes its panel and runs on in the
// final notice's code, so its calls return inside that block.
std::uint64_t block_direct_final_notice(GuestCode& g, std::uint32_t r) {
  return final_notice(g, r, 0x1A84C8, true);
}

// 0x1A8604: the direct save's record built and its write posted to the auto-save slot.
std::uint64_t block_direct_prepare(GuestCode& g, std::uint32_t r) {
  constexpr std::uint32_t B = 0x1A8604;
  GuestContext& ctx = g.context();
  switch (r) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case B + 0x14 + 8:
      goto after_message;
    case B + 0x1C + 8:
      goto after_build;
    case B + 0x34 + 8:
      goto after_post;
  }
  set_message_arguments(ctx, 37, direct_panel(g), 3, 0);
  CALL(Routines::kSetMessage, B + 0x14);
after_message:
  CALL(Routines::kBuildRecord, B + 0x1C);
after_build:
  if (ctx.w(kV0) == 0) return stay(g);
  set_arguments(ctx, g.load32(S::kDirectPort), g.load32(S::kDirectSlot), 0);
  CALL(Routines::kPostWrite, B + 0x34);
after_post:
  if (ctx.w(kV0) == 0) return stay(g);
  return set_state(g, 42);
}

// 0x1A8648: one step of the direct save's write.
std::uint64_t block_direct_write(GuestCode& g, std::uint32_t r) {
  constexpr std::uint32_t B = 0x1A8648;
  GuestContext& ctx = g.context();
  switch (r) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case B + 0x14 + 8:
      goto after_message;
    case B + 0x20 + 8:
      goto after_write;
  }
  set_message_arguments(ctx, 37, direct_panel(g), 3, 0);
  CALL(Routines::kSetMessage, B + 0x14);
after_message:
  set_arguments(ctx, g.sp() + kSlotWord);
  CALL(Routines::kWriteStep, B + 0x20);
after_write:
  if (ctx.w(kV0) != 0) return stay(g);
  return set_state(g, g.load32(g.sp() + kSlotWord) == 1 ? 43 : 38);
}

// 0x1A8690: the closing: the timed sound stop on the 50th call; from the 80th, once the fade is
// done, the list hidden, the save module back to its idle request and -1.
std::uint64_t block_closing(GuestCode& g, std::uint32_t r) {
  constexpr std::uint32_t B = 0x1A8690;
  constexpr std::uint32_t kSoundStopCall = 50;
  constexpr std::uint32_t kMinimumCalls = 80;
  GuestContext& ctx = g.context();
  switch (r) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(kEntry, r);
    case B + 0x1C + 8:
      goto after_sound_stop;
    case B + 0x30 + 8:
      goto after_running;
    case B + 0x38 + 8:
      goto after_hidden;
    case B + 0x48 + 8:
      return finish(g, -1);
  }
  g.store32(S::kClosingFrames, g.load32(S::kClosingFrames) + 1);
  if (g.load32(S::kClosingFrames) == kSoundStopCall) {
    set_arguments(ctx, 30, 0);
    CALL(Routines::kSoundStop, B + 0x1C);
  }
after_sound_stop:
  if (menu_screens::signed_word(g, S::kClosingFrames) < static_cast<std::int32_t>(kMinimumCalls)) {
    return stay(g);
  }
  CALL(Routines::kFadeRunning, B + 0x30);
after_running:
  if (ctx.w(kV0) != 0) return stay(g);
  CALL(Routines::kListHidden, B + 0x38);
after_hidden:
  g.store32(S::kResetSelection, 1);
  set_arguments(ctx, 0);
  CALL(Routines::kRequestStart, B + 0x48);
  return finish(g, -1);
}

// The port-card blocks: each runs one card-screen step for the selected port with 3 as its
// second parameter and sets the state its answer names; kKeep marks an answer that stays,
// kWait one that waits for the cards. Answers the step does not give stay.
constexpr std::int32_t kKeep = -100;
constexpr std::int32_t kWait = -101;
struct PortStep {
  std::uint32_t block;
  std::uint32_t step;
  bool keeps_result;
  std::int32_t on_negative;
  std::int32_t on_one;
  std::int32_t on_two;
};

std::uint64_t port_step(GuestCode& g, std::uint32_t r, const PortStep& s) {
  GuestContext& ctx = g.context();
  if (r == 0) {
    set_arguments(ctx, port(g), 3);
    if (!g.call(s.step, s.block + 0xC)) return 0;
  } else if (r != s.block + 0xC + 8) {
    raise_unknown_resume_point(kEntry, r);
  }
  if (s.keeps_result) g.store32(S::kStepResult, ctx.w(kV0));
  const std::int32_t answer = result(g);
  std::int32_t next = kKeep;
  if (answer < 0) next = s.on_negative;
  if (answer == 1) next = s.on_one;
  if (answer == 2) next = s.on_two;
  if (next == kWait) return wait_for_cards(g);
  if (next == kKeep) return stay(g);
  return set_state(g, static_cast<std::uint32_t>(next));
}

// 0x1A7E48 the port question, 0x1A7E94 the port request, 0x1A7EB0 the port write, 0x1A7EE0 the
// port settle, 0x1A7EFC the port notice, 0x1A7F24 the port failure notice.
constexpr PortStep kPortQuestion{0x1A7E48, Routines::kPortQuestion, true, kWait, 10, 32};
constexpr PortStep kPortRequest{0x1A7E94, Routines::kPortRequest, false, kKeep, 11, kKeep};
constexpr PortStep kPortWrite{0x1A7EB0, Routines::kPortWrite, true, 14, 12, kKeep};
constexpr PortStep kPortSettle{0x1A7EE0, Routines::kPortSettle, false, kKeep, 13, kKeep};
constexpr PortStep kPortNotice{0x1A7EFC, Routines::kConfirmPort, true, kWait, 15, kKeep};
constexpr PortStep kPortFailure{0x1A7F24, Routines::kPortFailure, true, kKeep, kWait, kKeep};

std::uint64_t block_port_question(GuestCode& g, std::uint32_t r) {
  return port_step(g, r, kPortQuestion);
}
std::uint64_t block_port_request(GuestCode& g, std::uint32_t r) {
  return port_step(g, r, kPortRequest);
}
std::uint64_t block_port_write(GuestCode& g, std::uint32_t r) {
  return port_step(g, r, kPortWrite);
}
std::uint64_t block_port_settle(GuestCode& g, std::uint32_t r) {
  return port_step(g, r, kPortSettle);
}
std::uint64_t block_port_notice(GuestCode& g, std::uint32_t r) {
  return port_step(g, r, kPortNotice);
}
std::uint64_t block_port_failure(GuestCode& g, std::uint32_t r) {
  return port_step(g, r, kPortFailure);
}

#undef CALL

struct BlockEntry {
  std::uint32_t address;
  Block run;
};

// The step blocks by address, in address order (a resume address belongs to the block that
// starts at or below it).
constexpr std::array<BlockEntry, 28> kBlocks = {{
    {0x1A7D10, block_card_notice},   {0x1A7D94, block_none},
    {0x1A7D9C, block_opening},       {0x1A7DD8, block_after_fade},
    {0x1A7E20, block_wait},          {0x1A7E48, block_port_question},
    {0x1A7E94, block_port_request},  {0x1A7EB0, block_port_write},
    {0x1A7EE0, block_port_settle},   {0x1A7EFC, block_port_notice},
    {0x1A7F24, block_port_failure},  {0x1A7F44, block_card_scan},
    {0x1A7FD4, block_slot_question}, {0x1A8080, block_rescan},
    {0x1A80C8, block_slot_notice},   {0x1A8130, block_port_choice},
    {0x1A8278, block_port_display},  {0x1A8310, block_slot_list},
    {0x1A83EC, block_prepare_write}, {0x1A8470, block_write},
    {0x1A84C8, block_final_notice},  {0x1A8524, block_write_failed},
    {0x1A8584, block_question},      {0x1A8604, block_direct_prepare},
    {0x1A8648, block_direct_write},  {0x1A8688, block_direct_final_notice},
    {0x1A8690, block_closing},       {0x1A86F0, block_second_slot_notice},
}};
constexpr std::uint32_t kScreenEnd = 0x1A8728;

const BlockEntry* block_at(std::uint32_t address) {
  for (const BlockEntry& entry : kBlocks) {
    if (entry.address == address) return &entry;
  }
  return nullptr;
}

const BlockEntry* block_holding(std::uint32_t pc) {
  if (pc < kBlocks.front().address || pc >= kScreenEnd) return nullptr;
  const auto* after = std::upper_bound(
      kBlocks.begin(), kBlocks.end(), pc,
      [](std::uint32_t value, const BlockEntry& entry) { return value < entry.address; });
  return after - 1;
}

bool interruptible(std::uint32_t state) {
  return std::find(kUninterrupted.begin(), kUninterrupted.end(), state) == kUninterrupted.end();
}

// v0: 0 while the screen goes on, 1 when it ends from the card notice without an interrupted
// state, -1 when it ends from the closing step.
std::uint64_t guest_1A7C88(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry:
      break;
    case Sites::kPressed + 8:
      goto after_pressed;
    case Sites::kHeld + 8:
      goto after_held;
    case Sites::kNotice + 8:
      goto after_notice;
    default: {
      const BlockEntry* block = block_holding(ctx.pc);
      if (block == nullptr) raise_unknown_resume_point(kEntry, ctx.pc);
      return block->run(g, ctx.pc);
    }
  }
  kFrame.open(g);
  ctx.set_w(kA0, g.sp() + kPressedWord);
  if (!g.call(Routines::kPadPressed, Sites::kPressed)) return 0;
after_pressed:
  ctx.set_w(kA0, g.sp() + kHeldWord);
  if (!g.call(Routines::kPadHeld, Sites::kHeld)) return 0;
after_held:
  if (interruptible(g.load32(S::kCardState))) {
    if (!g.call(Routines::kTakeNotice, Sites::kNotice)) return 0;
    goto after_notice;
  }
  goto dispatch;
after_notice:
  if (ctx.w(kV0) != 0) {
    // A notice taken while the notice itself shows keeps the state it interrupted, so that its
    // confirm still leads back there.
    const std::uint32_t state = g.load32(S::kCardState);
    if (state != kNoticeState) g.store32(S::kInterruptedState, state);
    g.store32(S::kCardState, kNoticeState);
  }
dispatch : {
  const std::uint32_t state = g.load32(S::kCardState);
  if (state >= S::kStepCount) return stay(g);
  const std::uint32_t target = g.load32(S::kStepTable + 4 * state);
  const BlockEntry* block = block_at(target);
  if (block == nullptr) {
    kFrame.close(g);
    return g.tail_jump_indirect(target, Sites::kTableJump);
  }
  return block->run(g, 0);
}
}

}  // namespace

void register_chapter_save_screen(TranslatedFunctionTable& table) {
  table.add(kEntry, guest_1A7C88);
}

}  // namespace hq7
