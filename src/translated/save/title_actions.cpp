// The game's actions of its two title screens: one frame of pad input moves the focus over the
// three entries of the screen's title table and, on confirm or cancel, records which work was
// chosen. The two screens' routines are twins that differ only in their fixed addresses; each
// screen has two one-line setters of its focus and decision words.

#include <cstdint>

#include "guest/translation_kit.h"
#include "text/title_picker_tables.h"
#include "translated/save/menu_sound.h"
#include "translated/save/save_module.h"

namespace hq7 {

namespace {

constexpr int kS1 = 17;
constexpr int kT7 = 15;

// The game's pad-owner query.
constexpr std::uint32_t kPadOwner = 0x170658;

constexpr std::uint32_t kSoundConfirmed = 1;
constexpr std::uint32_t kSoundCancelled = 3;
constexpr std::uint32_t kSoundMoved = 4;

constexpr std::uint16_t kUp = 0x0010;
constexpr std::uint16_t kDown = 0x0040;
constexpr std::uint16_t kConfirm = 0x2100;
constexpr std::uint16_t kCancel = 0x4400;

// What the action stores at TitleObject::kChoice for each action value of the title table.
constexpr std::uint32_t kChoiceOfAction[kTitleEntryCount] = {
    static_cast<std::uint32_t>(TitleTable::kActionWorks[0]),
    static_cast<std::uint32_t>(TitleTable::kActionWorks[1]),
    static_cast<std::uint32_t>(TitleTable::kActionWorks[2])};

// The fixed addresses of one title screen. The second screen's action lies code_offset bytes
// above the first's, call sites included.
struct TitleScreen {
  std::uint32_t action;
  std::uint32_t focus_setter;
  std::uint32_t decision_setter;
  std::uint32_t record;
  std::uint32_t focus_word;
  std::uint32_t decision_word;
  std::uint32_t code_offset;

  constexpr std::uint32_t site(std::uint32_t first_screen_site) const {
    return first_screen_site + code_offset;
  }
};

constexpr TitleScreen kFirstScreen{0x108D58, 0x1092E8, 0x1092F0, 0x23A138, 0x2386AC, 0x2386B0, 0};
constexpr TitleScreen kSecondScreen{0x10A000, 0x10A498, 0x10A4A0, 0x23A258,
                                    0x2386D4, 0x2386D8, 0x12A8};
static_assert(kFirstScreen.action == kTitleVariants[0].title_action &&
              kFirstScreen.record == kTitleVariants[0].title_object);
static_assert(kSecondScreen.action == kTitleVariants[1].title_action &&
              kSecondScreen.record == kTitleVariants[1].title_object);

// The call sites of the first screen's action.
struct ActionSite {
  static constexpr std::uint32_t kPadOwner = 0x108D74;
  static constexpr std::uint32_t kMovedSound = 0x108DB4;
  static constexpr std::uint32_t kFocusSetter = 0x108DBC;
  // Per action value 0, 1, 2: the confirm sound and the decision setter.
  static constexpr std::uint32_t kConfirmSound[kTitleEntryCount] = {0x108E28, 0x108E60, 0x108E8C};
  static constexpr std::uint32_t kDecisionSetter[kTitleEntryCount] = {0x108E30, 0x108E68, 0x108E94};
  static constexpr std::uint32_t kCancelSound = 0x108EBC;
};

// The pad word at sp+0; s0 the record, s1 the pad word.
constexpr GuestFrame kActionFrame{48, {{kS0, 16}, {kS1, 24}, {kRa, 32}}};
constexpr std::uint32_t kPadWord = 0;

std::uint64_t leave_action(GuestCode& g, std::uint32_t result) {
  g.context().set_w(kV0, result);
  kActionFrame.close(g);
  return g.ret();
}

// The title table's action value at the focus, from the record in s0.
std::uint32_t focused_action(GuestCode& g) {
  const std::uint32_t record = g.context().w(kS0);
  const std::uint32_t table = g.load32(record + TitleObject::kTitleTable);
  return g.load32(table + TitleTable::kActions + 4 * g.load32(record + TitleObject::kFocus));
}

// a1 the screen's TitleActionRecord (a0 is not read): v0 = 0 when the frame decided (a valid
// entry confirmed, or cancelled), else 1. Up before down, the focus step before confirm, confirm
// before cancel.
template <const TitleScreen& kScreen>
std::uint64_t title_action(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = ActionSite;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kScreen.site(S::kPadOwner) + 8:
      goto after_pad;
    case kScreen.site(S::kMovedSound) + 8:
      goto after_moved_sound;
    case kScreen.site(S::kFocusSetter) + 8:
      goto after_focus_setter;
    case kScreen.site(S::kConfirmSound[0]) + 8:
      goto after_confirm_sound_0;
    case kScreen.site(S::kConfirmSound[1]) + 8:
      goto after_confirm_sound_1;
    case kScreen.site(S::kConfirmSound[2]) + 8:
      goto after_confirm_sound_2;
    case kScreen.site(S::kDecisionSetter[0]) + 8:
      goto after_decision_0;
    case kScreen.site(S::kDecisionSetter[1]) + 8:
      goto after_decision_1;
    case kScreen.site(S::kDecisionSetter[2]) + 8:
      goto after_decision_2;
    case kScreen.site(S::kCancelSound) + 8:
      goto after_cancel_sound;
    default:
      break;
  }
  kActionFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  ctx.set_w(kA0, kScreen.record);
  ctx.set_w(kA1, g.sp() + kPadWord);
  if (!g.call(kPadOwner, kScreen.site(S::kPadOwner))) return 0;
after_pad:
  if (ctx.w(kV0) == 0) return leave_action(g, 1);
  ctx.set_w(kS1, g.load16(g.sp() + kPadWord));
  {
    const std::uint32_t record = ctx.w(kS0);
    const auto focus = static_cast<std::int32_t>(g.load32(record + TitleObject::kFocus));
    if ((ctx.w(kS1) & kUp) != 0) {
      if (focus <= 0) goto set_focus;
      g.store32(record + TitleObject::kFocus, static_cast<std::uint32_t>(focus - 1));
    } else {
      if ((ctx.w(kS1) & kDown) == 0) goto set_focus;
      const std::uint32_t table = g.load32(record + TitleObject::kTitleTable);
      const auto count = static_cast<std::int32_t>(g.load32(table + TitleTable::kCount));
      if (focus >= count - 1) goto set_focus;
      g.store32(record + TitleObject::kFocus, static_cast<std::uint32_t>(focus + 1));
    }
  }
  set_menu_sound_arguments(ctx, kSoundMoved);
  if (!g.call(kMenuSoundRoutine, kScreen.site(S::kMovedSound))) return 0;
after_moved_sound:
set_focus:
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + TitleObject::kFocus));
  if (!g.call(kScreen.focus_setter, kScreen.site(S::kFocusSetter))) return 0;
after_focus_setter:
  if ((ctx.w(kS1) & kConfirm) == 0) goto cancel;
  switch (focused_action(g)) {
    case 0:
      set_menu_sound_arguments(ctx, kSoundConfirmed);
      if (!g.call(kMenuSoundRoutine, kScreen.site(S::kConfirmSound[0]))) return 0;
    after_confirm_sound_0:
      if (!g.call(kScreen.decision_setter, kScreen.site(S::kDecisionSetter[0]))) return 0;
    after_decision_0:
      g.store32(ctx.w(kS0) + TitleObject::kChoice, kChoiceOfAction[0]);
      return leave_action(g, 0);
    case 1:
      set_menu_sound_arguments(ctx, kSoundConfirmed);
      if (!g.call(kMenuSoundRoutine, kScreen.site(S::kConfirmSound[1]))) return 0;
    after_confirm_sound_1:
      if (!g.call(kScreen.decision_setter, kScreen.site(S::kDecisionSetter[1]))) return 0;
    after_decision_1:
      g.store32(ctx.w(kS0) + TitleObject::kChoice, kChoiceOfAction[1]);
      return leave_action(g, 0);
    case 2:
      set_menu_sound_arguments(ctx, kSoundConfirmed);
      if (!g.call(kMenuSoundRoutine, kScreen.site(S::kConfirmSound[2]))) return 0;
    after_confirm_sound_2:
      if (!g.call(kScreen.decision_setter, kScreen.site(S::kDecisionSetter[2]))) return 0;
    after_decision_2:
      g.store32(ctx.w(kS0) + TitleObject::kChoice, kChoiceOfAction[2]);
      return leave_action(g, 0);
    default:
      return leave_action(g, 1);
  }

cancel:
  if ((ctx.w(kS1) & kCancel) == 0) return leave_action(g, 1);
  set_menu_sound_arguments(ctx, kSoundCancelled);
  if (!g.call(kMenuSoundRoutine, kScreen.site(S::kCancelSound))) return 0;
after_cancel_sound:
  g.store32(ctx.w(kS0) + TitleObject::kChoice, TitleObject::kNoChoice);
  return leave_action(g, 0);
}

// a0 focus: the screen's focus word := a0.
template <const TitleScreen& kScreen>
std::uint64_t set_title_focus(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(kScreen.focus_word, ctx.w(kA0));
  return g.ret();
}

// The screen's decision word := 1, through t7.
template <const TitleScreen& kScreen>
std::uint64_t set_title_decided(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kT7, 1);
  g.store32(kScreen.decision_word, ctx.w(kT7));
  return g.ret();
}

std::uint64_t guest_108D58(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return title_action<kFirstScreen>(token, ctx, memory);
}
std::uint64_t guest_1092E8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return set_title_focus<kFirstScreen>(token, ctx, memory);
}
std::uint64_t guest_1092F0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return set_title_decided<kFirstScreen>(token, ctx, memory);
}
std::uint64_t guest_10A000(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return title_action<kSecondScreen>(token, ctx, memory);
}
std::uint64_t guest_10A498(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return set_title_focus<kSecondScreen>(token, ctx, memory);
}
std::uint64_t guest_10A4A0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return set_title_decided<kSecondScreen>(token, ctx, memory);
}

}  // namespace

void register_title_actions(TranslatedFunctionTable& table) {
  table.add(kFirstScreen.action, guest_108D58);
  table.add(kFirstScreen.focus_setter, guest_1092E8);
  table.add(kFirstScreen.decision_setter, guest_1092F0);
  table.add(kSecondScreen.action, guest_10A000);
  table.add(kSecondScreen.focus_setter, guest_10A498);
  table.add(kSecondScreen.decision_setter, guest_10A4A0);
}

}  // namespace hq7
