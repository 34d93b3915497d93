// The system menu's settings page: the set-up copies the current settings into the page's words,
// the screen routine moves the page's focus and changes the focused row's value each frame, and
// the apply hands the values to the game's settings (audio output, the two pads' vibration, the
// autosave indicator) and reports what became of autosave.

#include <cstdint>

#include "guest/translation_kit.h"
#include "translated/menu/menu_module.h"
#include "translated/menu/menu_screens.h"

namespace hq7 {

namespace {

using namespace menu_screens;

// Keeps the page's state in fixed guest words, which the set-up fills, the screen routine edits
// and the apply reads back, so nothing the player changes reaches the game's settings until Apply
// is chosen. The set-up has to run first, because it stores the page mode that decides which rows
// can be reached and the opening autosave state that the apply compares against. Each frame the
// screen routine takes one action from the pad and answers with a page result for its caller. When
// a guest call returns false, the routine returns 0 and is entered again later with ctx.pc at the
// call site + 8, so values needed after a call live in guest registers, the guest stack or the
// page's words, not in C++ locals.
struct Routine {
  static constexpr std::uint32_t kApply = 0x1A2520;
  static constexpr std::uint32_t kMoveFocus = 0x1A2608;
  static constexpr std::uint32_t kSetUp = 0x1A26A8;
  static constexpr std::uint32_t kClose = 0x1A2738;
  static constexpr std::uint32_t kScreen = 0x1A2A18;
};

// The game's settings.
struct Settings {
  static constexpr std::uint32_t kSetAudioOutput = 0x15DE60;
  static constexpr std::uint32_t kAudioOutput = 0x15DEC0;
  static constexpr std::uint32_t kSetVibration = 0x15DED0;
  static constexpr std::uint32_t kVibration = 0x15DF98;
  static constexpr std::uint32_t kSetIndicator = 0x15DFC8;
  static constexpr std::uint32_t kIndicator = 0x15DFE8;
  static constexpr std::uint32_t kAutoSave = 0x106050;
  static constexpr std::uint32_t kAutoSaveOff = 0x106178;
};

constexpr std::uint32_t kPadPressed = 0x15FE30;

// The page's words.
struct Page {
  // Zero shows all five rows; any other value takes the autosave and indicator rows out of reach.
  static constexpr std::uint32_t kMode = 0x23804C;
  // While nonzero, the screen routine answers only Circle or L2 and ignores every other button.
  static constexpr std::uint32_t kNotice = 0x238050;
  static constexpr std::uint32_t kVibration = 0x238908;
  static constexpr std::uint32_t kAutoSave = 0x23890C;
  // The autosave state found by the set-up, kept apart from the player's choice in kAutoSave so
  // that the apply can tell a change from an unchanged value.
  static constexpr std::uint32_t kAutoSaveAtOpening = 0x238910;
  static constexpr std::uint32_t kIndicator = 0x238914;
  static constexpr std::uint32_t kAudioOutput = 0x238918;
  // The focus is not the effective row: the row is the focus plus the page mode (0 or 1). In mode
  // 1, focus 1 to 3 stands for rows 2 to 4.
  static constexpr std::uint32_t kFocus = 0x23891C;
};

// The effective rows.
constexpr std::int32_t kAutoSaveRow = 0;
constexpr std::int32_t kIndicatorRow = 1;
constexpr std::int32_t kAudioOutputRow = 2;
constexpr std::int32_t kVibrationRow = 3;
constexpr std::int32_t kApplyRow = 4;

// Vibration: bit 1 set turns port 0 off, bit 0 port 1.
constexpr std::uint32_t kPortZeroOff = 2;
constexpr std::uint32_t kPortOneOff = 1;
// The two off bits give the values 0 to 3: 0 both ports on, 1 only port 0 on, 2 only port 1 on, 3
// both off.
constexpr std::uint32_t kVibrationChoices = 4;

constexpr std::uint32_t kToFirstRow = 0;
constexpr std::uint32_t kDownward = 1;
constexpr std::uint32_t kUpward = 2;

// The page results are negative and are returned sign-extended in v0.
constexpr std::int32_t kStay = -1;
constexpr std::int32_t kToMenu = -2;
constexpr std::int32_t kToAutoSaveSetUp = -3;

struct SetUpSites {
  static constexpr std::uint32_t kAudioOutput = 0x1A26B4;
  static constexpr std::uint32_t kIndicator = 0x1A26BC;
  static constexpr std::uint32_t kPortZero = 0x1A26C8;
  // The second port is asked at one site when the first port vibrates, at the other when not.
  static constexpr std::uint32_t kPortOneAfterOn = 0x1A26D8;
  static constexpr std::uint32_t kAutoSaveHead = 0x1A26E4;
  static constexpr std::uint32_t kAutoSave = 0x1A26EC;
  static constexpr std::uint32_t kFirstRow = 0x1A26FC;
  static constexpr std::uint32_t kPortOneAfterOff = 0x1A271C;
};

struct ScreenSites {
  static constexpr std::uint32_t kPad = 0x1A2A34;
  static constexpr std::uint32_t kAutoSave = 0x1A2A48;
  static constexpr std::uint32_t kNoticeSound = 0x1A2A84;
  static constexpr std::uint32_t kUpSound = 0x1A2AC8;
  static constexpr std::uint32_t kMoveHead = 0x1A2AD0;
  // Up and Down share this one call site, so a resume here cannot tell them apart and has no need
  // to: only the return is left.
  static constexpr std::uint32_t kMove = 0x1A2AD4;
  static constexpr std::uint32_t kDownSound = 0x1A2B00;
  static constexpr std::uint32_t kLeaveSound = 0x1A2B28;
  static constexpr std::uint32_t kApply = 0x1A2B4C;
  static constexpr std::uint32_t kApplySound = 0x1A2B68;
  static constexpr std::uint32_t kRightSound = 0x1A2BC0;
  static constexpr std::uint32_t kLeftSound = 0x1A2C60;
};

struct ApplySites {
  static constexpr std::uint32_t kAudioOutput = 0x1A2530;
  static constexpr std::uint32_t kIndicatorHead = 0x1A2550;
  static constexpr std::uint32_t kIndicator = 0x1A2558;
  static constexpr std::uint32_t kAutoSaveOff = 0x1A2590;
  // Port 0 at one site while it stays on, at the other when it goes off; port 1 after both.
  static constexpr std::uint32_t kPortZeroOn = 0x1A25A4;
  static constexpr std::uint32_t kPortOneHead = 0x1A25AC;
  static constexpr std::uint32_t kPortOne = 0x1A25B4;
  static constexpr std::uint32_t kPortZeroOff = 0x1A25D8;
};

constexpr GuestFrame kSetUpFrame{16, {{kRa, 0}}};
// The pad word at sp+0; the effective row in s0.
constexpr GuestFrame kScreenFrame{32, {{kS0, 16}, {kRa, 24}}};
constexpr std::uint32_t kPadWord = 0;
// The vibration choice in s0.
constexpr GuestFrame kApplyFrame{16, {{kS0, 0}, {kRa, 8}}};

// Any nonzero mode becomes exactly 1, because callers use the result as a number of rows, not only
// as a flag.
std::uint32_t page_mode(GuestCode& g) { return g.load32(Page::kMode) != 0 ? 1 : 0; }

// a0 page mode: the settings copied into the page's words, the focus on the first row.
std::uint64_t guest_1A26A8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = SetUpSites;
  GuestCode g(token, ctx, memory);
  // An entry at the routine's own address starts afresh; the other cases continue after a call,
  // with the frame already open. Any other pc is reported rather than run from the top, which
  // would open the frame a second time.
  switch (ctx.pc) {
    case Routine::kSetUp:
      break;
    case S::kAudioOutput + 8:
      goto after_audio_output;
    case S::kIndicator + 8:
      goto after_indicator;
    case S::kPortZero + 8:
      goto after_port_zero;
    case S::kPortOneAfterOn + 8:
      goto after_port_one_on;
    case S::kPortOneAfterOff + 8:
      goto after_port_one_off;
    case S::kAutoSave + 8:
      goto after_auto_save;
    case S::kFirstRow + 8:
      goto after_first_row;
    default:
      raise_unknown_resume_point(Routine::kSetUp, ctx.pc);
  }
  kSetUpFrame.open(g);
  // The mode must be stored before the focus move below, which reads it to find the first row.
  g.store32(Page::kMode, ctx.w(kA0));
  if (!g.call(Settings::kAudioOutput, S::kAudioOutput)) return 0;
after_audio_output:
  g.store32(Page::kAudioOutput, ctx.w(kV0));
  if (!g.call(Settings::kIndicator, S::kIndicator)) return 0;
after_indicator:
  g.store32(Page::kIndicator, ctx.w(kV0));
  ctx.set_w(kA0, 0);
  if (!g.call(Settings::kVibration, S::kPortZero)) return 0;
after_port_zero:
  // Port 1 is the argument of both calls that follow; v0 still holds port 0's answer, which picks
  // the call site.
  ctx.set_w(kA0, 1);
  if (ctx.w(kV0) != 0) {
    if (!g.call(Settings::kVibration, S::kPortOneAfterOn)) return 0;
    goto after_port_one_on;
  }
  if (!g.call(Settings::kVibration, S::kPortOneAfterOff)) return 0;
  goto after_port_one_off;
after_port_one_on:
  // Port 0 vibrates on this path, so only port 1's bit can be set: the word is 0 or 1.
  g.store32(Page::kVibration, ctx.w(kV0) != 0 ? 0 : kPortOneOff);
  goto auto_save;
after_port_one_off:
  g.store32(Page::kVibration, kPortZeroOff | (ctx.w(kV0) != 0 ? 0 : kPortOneOff));
  // This path sits at a higher guest address and jumps back to the shared autosave step (0x1A271C
  // to 0x1A26E4), which g.loop marks; the other path runs straight into that step.
  g.loop(S::kAutoSaveHead);
auto_save:
  if (!g.call(Settings::kAutoSave, S::kAutoSave)) return 0;
after_auto_save:
  // Both words start equal, so applying without touching the autosave row counts as no change.
  g.store32(Page::kAutoSaveAtOpening, ctx.w(kV0));
  g.store32(Page::kAutoSave, ctx.w(kV0));
  ctx.set_w(kA0, kToFirstRow);
  if (!g.call(Routine::kMoveFocus, S::kFirstRow)) return 0;
after_first_row:
  // Clears a notice left from an earlier opening, which would otherwise block the pad on the new
  // page.
  g.store32(Page::kNotice, 0);
  kSetUpFrame.close(g);
  return g.ret();
}

// a0 direction (0 first row, 1 down, 2 up, other none): the page's focus moved and wrapped over
// the rows the page mode leaves reachable.
std::uint64_t guest_1A2608(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Mode 0 gives focus 0 to 4, mode 1 gives 1 to 3. The upper end drops by one because the screen
  // routine adds the mode again: focus 3 in mode 1 is row 4, the Apply row.
  const auto first = static_cast<std::int32_t>(page_mode(g));
  const std::int32_t last = kApplyRow - first;
  auto focus = static_cast<std::int32_t>(g.load32(Page::kFocus));
  switch (ctx.w(kA0)) {
    case kDownward:
      ++focus;
      // The moved focus is written even when it is out of range, and the check after the switch
      // then overwrites it. In mode 0, Down from 4 stores 5 and then 0; in mode 1, Up from 1
      // stores 0 and then 3.
      g.store32(Page::kFocus, static_cast<std::uint32_t>(focus));
      break;
    case kUpward:
      --focus;
      g.store32(Page::kFocus, static_cast<std::uint32_t>(focus));
      break;
    case kToFirstRow:
      focus = first;
      g.store32(Page::kFocus, static_cast<std::uint32_t>(focus));
      break;
    default:
      break;
  }
  // Also runs for a direction that moves nothing, so a stored focus outside the range is brought
  // back to one of its ends.
  if (focus > last) {
    g.store32(Page::kFocus, static_cast<std::uint32_t>(first));
  } else if (focus < first) {
    g.store32(Page::kFocus, static_cast<std::uint32_t>(last));
  }
  return g.ret();
}

// The row's value changed by Right (increase) or Left.
void change_row(GuestCode& g, std::int32_t row, bool increase) {
  std::uint32_t word = 0;
  switch (row) {
    case kAutoSaveRow:
      word = Page::kAutoSave;
      break;
    case kIndicatorRow:
      word = Page::kIndicator;
      break;
    case kAudioOutputRow:
      word = Page::kAudioOutput;
      break;
    case kVibrationRow: {
      const auto value = static_cast<std::int32_t>(g.load32(Page::kVibration));
      // Steps through the four choices as a ring: Right from 3 gives 4, which becomes 0, and Left
      // from 0 gives -1, which becomes 3.
      std::int32_t next = increase ? value + 1 : value - 1;
      if (next == static_cast<std::int32_t>(kVibrationChoices)) next = 0;
      if (next == -1) next = static_cast<std::int32_t>(kVibrationChoices) - 1;
      g.store32(Page::kVibration, static_cast<std::uint32_t>(next));
      return;
    }
    default:
      return;
  }
  // The two-valued rows flip whichever way is pressed, and any nonzero value turns to 0.
  g.store32(word, g.load32(word) == 0 ? 1 : 0);
}

// v0 = the page result: -1 stay, -2 to the menu, -3 to the auto-save card set-up.
std::uint64_t guest_1A2A18(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = ScreenSites;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kScreen:
      break;
    case S::kPad + 8:
      goto after_pad;
    case S::kAutoSave + 8:
      goto after_auto_save;
    case S::kNoticeSound + 8:
      goto after_notice_sound;
    case S::kUpSound + 8:
      goto after_up_sound;
    case S::kMove + 8:
      return leave_with(g, kScreenFrame, kStay);
    case S::kDownSound + 8:
      goto after_down_sound;
    case S::kLeaveSound + 8:
      return leave_with(g, kScreenFrame, kToMenu);
    case S::kApply + 8:
      goto after_apply;
    case S::kApplySound + 8:
      goto after_apply_sound;
    case S::kRightSound + 8:
      goto after_right_sound;
    case S::kLeftSound + 8:
      goto after_left_sound;
    default:
      raise_unknown_resume_point(Routine::kScreen, ctx.pc);
  }
  kScreenFrame.open(g);
  // The effective row is kept in s0 so that it is still there after the pad, autosave and sound
  // calls; closing the frame gives the caller its own s0 back.
  ctx.set_w(kS0, g.load32(Page::kFocus) + page_mode(g));
  ctx.set_w(kA0, g.sp() + kPadWord);
  if (!g.call(kPadPressed, S::kPad)) return 0;
after_pad:
  // Autosave may have gone off since the page opened. Both words are then cleared, so turning the
  // row on again makes the apply return 1 and leads to the card set-up, instead of passing as
  // unchanged.
  if (g.load32(Page::kAutoSaveAtOpening) != 0) {
    if (!g.call(Settings::kAutoSave, S::kAutoSave)) return 0;
  after_auto_save:
    if (ctx.w(kV0) == 0) {
      g.store32(Page::kAutoSave, 0);
      g.store32(Page::kAutoSaveAtOpening, 0);
    }
  }
  {
    const std::uint16_t pad = g.load16(g.sp() + kPadWord);
    const auto row = static_cast<std::int32_t>(ctx.w(kS0));
    // A showing notice comes before all other input. After it the tests run in a fixed order, Up,
    // Down, leave, confirm, Right, Left, and the first match wins, so Up and Right together only
    // move the focus.
    if (g.load32(Page::kNotice) != 0) {
      if ((pad & kCircleOrL2) == 0) return leave_with(g, kScreenFrame, kStay);
      set_menu_sound_arguments(ctx, kSoundConfirm);
      if (!g.call(kMenuSoundRoutine, S::kNoticeSound)) return 0;
      goto after_notice_sound;
    }
    if ((pad & kUp) != 0) {
      set_menu_sound_arguments(ctx, kSoundMove);
      if (!g.call(kMenuSoundRoutine, S::kUpSound)) return 0;
      goto after_up_sound;
    }
    if ((pad & kDownOrSquare) != 0) {
      set_menu_sound_arguments(ctx, kSoundMove);
      if (!g.call(kMenuSoundRoutine, S::kDownSound)) return 0;
      goto after_down_sound;
    }
    // Leaving does not call the apply, so the edited words are not handed to the settings.
    if ((pad & kCrossOrL1) != 0) {
      set_menu_sound_arguments(ctx, kSoundLeave);
      if (!g.call(kMenuSoundRoutine, S::kLeaveSound)) return 0;
      return leave_with(g, kScreenFrame, kToMenu);
    }
    if ((pad & kCircleOrL2) != 0) {
      // Circle or L2 does nothing, not even a sound, on the rows that hold a value.
      if (row != kApplyRow) return leave_with(g, kScreenFrame, kStay);
      if (!g.call(Routine::kApply, S::kApply)) return 0;
      goto after_apply;
    }
    if ((pad & kRight) != 0) {
      if (row == kApplyRow) return leave_with(g, kScreenFrame, kStay);
      set_menu_sound_arguments(ctx, kSoundMove);
      if (!g.call(kMenuSoundRoutine, S::kRightSound)) return 0;
      goto after_right_sound;
    }
    if ((pad & kLeft) != 0) {
      if (row == kApplyRow) return leave_with(g, kScreenFrame, kStay);
      set_menu_sound_arguments(ctx, kSoundMove);
      if (!g.call(kMenuSoundRoutine, S::kLeftSound)) return 0;
      goto after_left_sound;
    }
    return leave_with(g, kScreenFrame, kStay);
  }

after_notice_sound:
  // Dismissing the notice also leaves the page.
  g.store32(Page::kNotice, 0);
  return leave_with(g, kScreenFrame, kToMenu);

after_up_sound:
  // The direction is set only after the sound, whose own arguments took a0.
  ctx.set_w(kA0, kUpward);
  goto move;
after_down_sound:
  ctx.set_w(kA0, kDownward);
  g.loop(S::kMoveHead);
move:
  if (!g.call(Routine::kMoveFocus, S::kMove)) return 0;
  return leave_with(g, kScreenFrame, kStay);

after_apply:
  // The apply's verdict waits in s0 across the sound; the row there is spent.
  ctx.r(kS0) = ctx.r(kV0);
  set_menu_sound_arguments(ctx, kSoundConfirm);
  if (!g.call(kMenuSoundRoutine, S::kApplySound)) return 0;
after_apply_sound : {
  const auto verdict = static_cast<std::int32_t>(ctx.w(kS0));
  // Autosave was just switched off: the page stays open and shows the notice, which the next calls
  // wait on.
  if (verdict == -1) {
    g.store32(Page::kNotice, 1);
    return leave_with(g, kScreenFrame, kStay);
  }
  // The apply has not switched autosave on; this result sends the caller to the card set-up for
  // it.
  if (verdict == 1) {
    g.store32(Page::kNotice, 0);
    return leave_with(g, kScreenFrame, kToAutoSaveSetUp);
  }
  return leave_with(g, kScreenFrame, kToMenu);
}

after_right_sound:
  // The row comes from s0 because this point can be reached by a resume, where the local row was
  // never set.
  change_row(g, static_cast<std::int32_t>(ctx.w(kS0)), true);
  return leave_with(g, kScreenFrame, kStay);
after_left_sound:
  change_row(g, static_cast<std::int32_t>(ctx.w(kS0)), false);
  return leave_with(g, kScreenFrame, kStay);
}

// v0 = 1 when autosave, off at opening, is chosen on; -1 when, on at opening, it is chosen off
// (and is switched off here); 0 otherwise. Audio output, vibration and the indicator are applied
// every time.
std::uint64_t guest_1A2520(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = ApplySites;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kApply:
      break;
    case S::kAudioOutput + 8:
      goto after_audio_output;
    // Both port 0 calls continue at the same place, since the port 1 step takes what it needs from
    // s0.
    case S::kPortZeroOn + 8:
    case S::kPortZeroOff + 8:
      goto port_one;
    case S::kPortOne + 8:
      goto after_port_one;
    case S::kIndicator + 8:
      goto after_indicator;
    case S::kAutoSaveOff + 8:
      return leave_with(g, kApplyFrame, -1);
    default:
      raise_unknown_resume_point(Routine::kApply, ctx.pc);
  }
  kApplyFrame.open(g);
  ctx.set_w(kA0, g.load32(Page::kAudioOutput));
  if (!g.call(Settings::kSetAudioOutput, S::kAudioOutput)) return 0;
after_audio_output:
  ctx.set_w(kS0, g.load32(Page::kVibration));
  // The comparison is unsigned, so a negative word is skipped as well as one of 4 or more; both
  // ports then keep their vibration setting and the indicator is still applied.
  if (ctx.w(kS0) >= kVibrationChoices) goto indicator;
  ctx.set_w(kA0, 0);
  if ((ctx.w(kS0) & kPortZeroOff) == 0) {
    ctx.set_w(kA1, 1);
    if (!g.call(Settings::kSetVibration, S::kPortZeroOn)) return 0;
  } else {
    ctx.set_w(kA1, 0);
    if (!g.call(Settings::kSetVibration, S::kPortZeroOff)) return 0;
    g.loop(S::kPortOneHead);
  }
port_one:
  ctx.set_w(kA0, 1);
  // The bits mean off while the argument means on, so each is inverted. With the choice 2, port 0
  // gets 0 and port 1 gets 1.
  ctx.set_w(kA1, (ctx.w(kS0) & kPortOneOff) == 0 ? 1 : 0);
  if (!g.call(Settings::kSetVibration, S::kPortOne)) return 0;
after_port_one:
  g.loop(S::kIndicatorHead);
indicator:
  ctx.set_w(kA0, g.load32(Page::kIndicator));
  if (!g.call(Settings::kSetIndicator, S::kIndicator)) return 0;
after_indicator:
  // Off at opening: the verdict is 1 if autosave is now chosen and 0 if it stays off, and no
  // autosave routine is called in either case.
  if (g.load32(Page::kAutoSaveAtOpening) == 0) {
    return leave_with(g, kApplyFrame, g.load32(Page::kAutoSave) != 0 ? 1 : 0);
  }
  if (g.load32(Page::kAutoSave) != 0) return leave_with(g, kApplyFrame, 0);
  if (!g.call(Settings::kAutoSaveOff, S::kAutoSaveOff)) return 0;
  return leave_with(g, kApplyFrame, -1);
}

// The close: returns at once.
std::uint64_t guest_1A2738(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.ret();
}

}  // namespace

void register_settings_page(TranslatedFunctionTable& table) {
  table.add(Routine::kApply, guest_1A2520);
  table.add(Routine::kMoveFocus, guest_1A2608);
  table.add(Routine::kSetUp, guest_1A26A8);
  table.add(Routine::kClose, guest_1A2738);
  table.add(Routine::kScreen, guest_1A2A18);
}

}  // namespace hq7
