// The card screens' message and their two-choice dialog: the message setter, the dialog's
// placing, its input step and its two closes.

#include <cstdint>

#include "translated/menu/card_screen_kit.h"
#include "translated/menu/menu_module.h"

namespace hq7 {

namespace {

using namespace card_screen;
using D = CardDialog;
using M = CardMessage;

constexpr std::uint32_t kStepEntry = Routines::kDialogStep;
// The step resumes 8 bytes after these sites, past the jump and its delay slot.
constexpr std::uint32_t kStepPadSite = 0x1A2D90;
constexpr std::uint32_t kStepToggleSoundSite = 0x1A2DB8;
constexpr std::uint32_t kStepConfirmSoundSite = 0x1A2E08;
// ra sits at 16, so the bytes at sp are free for the pad routine's result.
constexpr GuestFrame kStepFrame{32, {{kRa, 16}}};
constexpr GuestFrame kCloseFrame{16, {{kRa, 0}}};

std::uint64_t guest_1A4638(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(M::kNumber, ctx.w(kA0));
  g.store32(M::kFirst, ctx.w(kA1));
  g.store32(M::kSecond, ctx.w(kA2));
  g.store32(M::kThird, ctx.w(kA3));
  return g.ret();
}

// Placed on every frame of a question: an open dialog keeps its cursor.
std::uint64_t guest_1A2E68(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(D::kX, ctx.w(kA0));
  g.store32(D::kY, ctx.w(kA1));
  // Offsets are pairs of x and y, 8 bytes apart. An offset of (10, -4) with the dialog at (100,
  // 50) puts the sprite at (110, 46); the unsigned addition wraps, so negative offsets work.
  for (std::uint32_t i = 0; i < D::kSpriteCount; ++i) {
    const std::uint32_t sprite = D::kSprites + D::kSpriteSize * i;
    const std::uint32_t offset = D::kSpriteOffsets + 8 * i;
    g.store32(sprite + D::kSpriteY, g.load32(offset + 4) + ctx.w(kA1));
    g.store32(sprite + D::kSpriteX, g.load32(offset) + ctx.w(kA0));
    // The back edge is reported between sprites and not after the last one.
    if (i + 1 < D::kSpriteCount) g.loop(Routines::kPlaceDialog + 0x10);
  }
  // a2 is the starting cursor and counts only while the dialog is closed. Storing it on later
  // frames would undo the player's toggles.
  if (g.load32(D::kOpen) == 0) {
    g.store32(D::kCursor, ctx.w(kA2));
    g.store32(D::kOpen, 1);
  }
  return g.ret();
}

// -1 undecided, else the cursor at the confirm; a toggle wins over a confirm of the same frame.
std::uint64_t guest_1A2D80(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kStepEntry:
      break;
    case kStepPadSite + 8:
      goto after_pad;
    case kStepToggleSoundSite + 8:
      goto after_toggle_sound;
    case kStepConfirmSoundSite + 8:
      goto after_confirm_sound;
    default:
      raise_unknown_resume_point(kStepEntry, ctx.pc);
  }
  kStepFrame.open(g);
  ctx.set_w(kA0, g.sp());
  if (!g.call(Routines::kPadPressed, kStepPadSite)) return 0;
after_pad : {
  // Only the low 16 bits of the result are read, and they are used before the sound call, so
  // nothing from them has to survive a resume.
  const std::uint16_t pressed = g.load16(g.sp());
  if ((pressed & kToggle) != 0) {
    set_menu_sound_arguments(ctx, menu_screens::kSoundMove);
    if (!g.call(kMenuSoundRoutine, kStepToggleSoundSite)) return 0;
    goto after_toggle_sound;
  }
  if ((pressed & kCircleOrL2) == 0) return menu_screens::leave_with(g, kStepFrame, -1);
  set_menu_sound_arguments(ctx, menu_screens::kSoundConfirm);
  if (!g.call(kMenuSoundRoutine, kStepConfirmSoundSite)) return 0;
  goto after_confirm_sound;
}
after_toggle_sound:
  // A nonzero cursor becomes 0, and 0 becomes 1. The dialog stays open and the caller gets -1.
  g.store32(D::kCursor, g.load32(D::kCursor) == 0 ? 1 : 0);
  return menu_screens::leave_with(g, kStepFrame, -1);
after_confirm_sound : {
  // Closing leaves the cursor word as it is, and the result is reduced to 0 or 1 whatever nonzero
  // value it holds.
  const std::uint32_t cursor = g.load32(D::kCursor);
  g.store32(D::kOpen, 0);
  return menu_screens::leave_with(g, kStepFrame, cursor != 0 ? 1 : 0);
}
}

std::uint64_t guest_1A2D78(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The next placing then takes a new starting cursor from its a2.
  g.store32(D::kOpen, 0);
  return g.ret();
}

std::uint64_t guest_1A2D60(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The same write as guest_1A2D78, with a frame opened and closed round it, so ra also passes
  // through the guest stack.
  kCloseFrame.open(g);
  g.store32(D::kOpen, 0);
  kCloseFrame.close(g);
  return g.ret();
}

}  // namespace

// kDialogStep is also the entry its resume switch expects.
void register_card_screen_dialog(TranslatedFunctionTable& table) {
  table.add(Routines::kSetMessage, guest_1A4638);
  table.add(Routines::kPlaceDialog, guest_1A2E68);
  table.add(Routines::kDialogStep, guest_1A2D80);
  table.add(Routines::kCloseDialog, guest_1A2D78);
  table.add(Routines::kCloseDialogFramed, guest_1A2D60);
}

}  // namespace hq7
