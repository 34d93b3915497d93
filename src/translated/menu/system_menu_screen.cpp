// The system menu's main screen: one call of the screen routine per frame reads the newly pressed
// buttons, moves the focus over the rows of the option table in use (wrapping at both ends),
// plays the menu sounds and reports the action confirmed on the focused row, a leave of the menu
// or nothing. The routine maps the input step's selection to its result through the game's
// eight-word jump table.

#include <cstdint>

#include "guest/translation_kit.h"
#include "translated/menu/menu_module.h"
#include "translated/menu/menu_screens.h"

namespace hq7 {

namespace {

using namespace menu_screens;

struct Routine {
  static constexpr std::uint32_t kScreen = 0x1A1C60;
  static constexpr std::uint32_t kOptionTable = 0x1A1D70;
  static constexpr std::uint32_t kMoveFocus = 0x1A1E00;
  static constexpr std::uint32_t kFirstRow = 0x1A1EB0;
  static constexpr std::uint32_t kInputStep = 0x1A1EC8;
};

constexpr std::uint32_t kSwitchQuery = 0x175F78;
constexpr std::uint32_t kStoryProgram = 0x100410;
constexpr std::uint32_t kPadPressed = 0x15FE30;
constexpr std::uint32_t kExitLock = 0x19D810;

// SystemMenuFocus: the focused row of the table in use.
constexpr std::uint32_t kFocus = 0x238904;

// The option tables: story 1, stories 0 and 2, each with its twin for a switch that is on, and
// the table of any other story.
struct OptionTables {
  static constexpr std::uint32_t kStory1 = 0x230428;
  static constexpr std::uint32_t kStory1Switched = 0x230468;
  static constexpr std::uint32_t kStories0And2 = 0x2303A8;
  static constexpr std::uint32_t kStories0And2Switched = 0x2303E8;
  static constexpr std::uint32_t kOther = 0x230368;
  static constexpr std::uint32_t kCount = 0;
  static constexpr std::uint32_t kActions = 4;
};

constexpr std::uint32_t kFirstSwitch = 31;
constexpr std::uint32_t kSecondSwitch = 32;

// The focus directions.
constexpr std::uint32_t kToFirstRow = 0;
constexpr std::uint32_t kDownward = 1;
constexpr std::uint32_t kUpward = 2;

// The input step's selections besides the action codes 0 to 5.
constexpr std::uint32_t kNothing = 6;
constexpr std::uint32_t kLeave = 7;

// The screen routine's jump table: selection k continues at word k.
constexpr std::uint32_t kJumpTable = 0x230348;
constexpr std::uint32_t kSelections = 8;

struct ScreenSites {
  static constexpr std::uint32_t kInputStep = 0x1A1C68;
  static constexpr std::uint32_t kJump = 0x1A1C8C;
  // The eight continuations, in ascending order: results 0 to 5, -1 and 6.
  static constexpr std::uint32_t kTargets[kSelections] = {0x1A1C94, 0x1A1CA4, 0x1A1CAC, 0x1A1CB4,
                                                          0x1A1CBC, 0x1A1CC4, 0x1A1CCC, 0x1A1CD4};
  static constexpr std::int32_t kResults[kSelections] = {0, 1, 2, 3, 4, 5, -1, 6};
};

struct TableSites {
  static constexpr std::uint32_t kFirstSwitch = 0x1A1D7C;
  static constexpr std::uint32_t kSecondSwitch = 0x1A1D88;
  static constexpr std::uint32_t kStory = 0x1A1D90;
};

constexpr std::uint32_t kMoveTableSite = 0x1A1E0C;
constexpr std::uint32_t kFirstRowJumpSite = 0x1A1EC0;

struct InputSites {
  static constexpr std::uint32_t kTable = 0x1A1ED4;
  static constexpr std::uint32_t kPad = 0x1A1EE0;
  static constexpr std::uint32_t kUpSound = 0x1A1F04;
  // Down's sound branches back to the focus move that Up reaches first.
  static constexpr std::uint32_t kMoveHead = 0x1A1F0C;
  static constexpr std::uint32_t kMove = 0x1A1F10;
  static constexpr std::uint32_t kDownSound = 0x1A1F48;
  static constexpr std::uint32_t kExitLock = 0x1A1F64;
  static constexpr std::uint32_t kLeaveSound = 0x1A1F80;
  static constexpr std::uint32_t kLockedSound = 0x1A1FA0;
  static constexpr std::uint32_t kConfirmSound = 0x1A1FC4;
};

constexpr GuestFrame kScreenFrame{16, {{kRa, 0}}};
constexpr GuestFrame kTableFrame{16, {{kS0, 0}, {kRa, 8}}};
constexpr GuestFrame kMoveFrame{16, {{kS0, 0}, {kRa, 8}}};
constexpr GuestFrame kFirstRowFrame{16, {{kRa, 0}}};
// The pad word at sp+0, the option table in s0.
constexpr GuestFrame kInputFrame{32, {{kS0, 16}, {kRa, 24}}};
constexpr std::uint32_t kPadWord = 0;

// v0 = the menu result: the action code confirmed (0 to 5), -1 for nothing, 6 to leave.
std::uint64_t guest_1A1C60(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = ScreenSites;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kScreen:
      break;
    case S::kInputStep + 8:
      goto after_input;
    default:
      raise_unknown_resume_point(Routine::kScreen, ctx.pc);
  }
  kScreenFrame.open(g);
  if (!g.call(Routine::kInputStep, S::kInputStep)) return 0;
after_input:
  if (ctx.r(kV0) >= kSelections) return leave_with(g, kScreenFrame, -1);
  {
    const std::uint32_t target = g.load32(kJumpTable + 4 * ctx.w(kV0));
    for (std::uint32_t k = 0; k < kSelections; ++k) {
      if (target == S::kTargets[k]) return leave_with(g, kScreenFrame, S::kResults[k]);
    }
    return g.tail_jump_indirect(target, S::kJump);
  }
}

// v0 = the guest address of the option table in use.
std::uint64_t guest_1A1D70(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = TableSites;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kOptionTable:
      break;
    case S::kFirstSwitch + 8:
      goto after_first_switch;
    case S::kSecondSwitch + 8:
      goto after_second_switch;
    case S::kStory + 8:
      goto after_story;
    default:
      raise_unknown_resume_point(Routine::kOptionTable, ctx.pc);
  }
  kTableFrame.open(g);
  ctx.set_w(kA0, kFirstSwitch);
  if (!g.call(kSwitchQuery, S::kFirstSwitch)) return 0;
after_first_switch:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.set_w(kA0, kSecondSwitch);
  if (!g.call(kSwitchQuery, S::kSecondSwitch)) return 0;
after_second_switch:
  if (!g.call(kStoryProgram, S::kStory)) return 0;
after_story : {
  const bool switched = ctx.r(kS0) != 0;
  std::uint32_t table = OptionTables::kOther;
  if (ctx.w(kV0) == 1) {
    table = switched ? OptionTables::kStory1Switched : OptionTables::kStory1;
  } else if (ctx.w(kV0) == 0 || ctx.w(kV0) == 2) {
    table = switched ? OptionTables::kStories0And2Switched : OptionTables::kStories0And2;
  }
  return leave_with(g, kTableFrame, table);
}
}

// a0 direction (0 first row, 1 down, 2 up, other none): the focus moved and wrapped over the
// table's rows; v0 = the row count.
std::uint64_t guest_1A1E00(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kMoveFocus:
      break;
    case kMoveTableSite + 8:
      goto after_table;
    default:
      raise_unknown_resume_point(Routine::kMoveFocus, ctx.pc);
  }
  kMoveFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Routine::kOptionTable, kMoveTableSite)) return 0;
after_table : {
  const std::uint32_t direction = ctx.w(kS0);
  auto focus = static_cast<std::int32_t>(g.load32(kFocus));
  if (direction == kDownward) {
    ++focus;
    g.store32(kFocus, static_cast<std::uint32_t>(focus));
  } else if (direction == kUpward) {
    --focus;
    g.store32(kFocus, static_cast<std::uint32_t>(focus));
  } else if (direction == kToFirstRow) {
    focus = 0;
    g.store32(kFocus, 0);
  }
  const auto count = static_cast<std::int32_t>(g.load32(ctx.w(kV0) + OptionTables::kCount));
  if (focus >= count) {
    g.store32(kFocus, 0);
  } else if (focus < 0) {
    g.store32(kFocus, static_cast<std::uint32_t>(count - 1));
  }
  return leave_with(g, kMoveFrame, count);
}
}

// The focus on the first row: a tail jump to the focus move with direction 0.
std::uint64_t guest_1A1EB0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  kFirstRowFrame.open(g);
  kFirstRowFrame.close(g);
  ctx.set_w(kA0, kToFirstRow);
  return g.tail_jump(Routine::kMoveFocus, kFirstRowJumpSite);
}

// v0 = the selection: the action code of the focused row on Circle or L2, 7 to leave on Cross
// or L1 while the exit lock is clear, 6 for anything else (a focus move among it).
std::uint64_t guest_1A1EC8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = InputSites;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kInputStep:
      break;
    case S::kTable + 8:
      goto after_table;
    case S::kPad + 8:
      goto after_pad;
    case S::kUpSound + 8:
      goto after_up_sound;
    case S::kMove + 8:
      return leave_with(g, kInputFrame, kNothing);
    case S::kDownSound + 8:
      goto after_down_sound;
    case S::kExitLock + 8:
      goto after_exit_lock;
    case S::kLeaveSound + 8:
      return leave_with(g, kInputFrame, kLeave);
    case S::kLockedSound + 8:
      return leave_with(g, kInputFrame, kNothing);
    case S::kConfirmSound + 8:
      goto after_confirm_sound;
    default:
      raise_unknown_resume_point(Routine::kInputStep, ctx.pc);
  }
  kInputFrame.open(g);
  if (!g.call(Routine::kOptionTable, S::kTable)) return 0;
after_table:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.set_w(kA0, g.sp() + kPadWord);
  if (!g.call(kPadPressed, S::kPad)) return 0;
after_pad : {
  const std::uint16_t pad = g.load16(g.sp() + kPadWord);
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
  if ((pad & kCrossOrL1) != 0) {
    if (!g.call(kExitLock, S::kExitLock)) return 0;
    goto after_exit_lock;
  }
  if ((pad & kCircleOrL2) != 0) {
    set_menu_sound_arguments(ctx, kSoundConfirm);
    if (!g.call(kMenuSoundRoutine, S::kConfirmSound)) return 0;
    goto after_confirm_sound;
  }
  return leave_with(g, kInputFrame, kNothing);
}

after_up_sound:
  ctx.set_w(kA0, kUpward);
  goto move;
after_down_sound:
  ctx.set_w(kA0, kDownward);
  g.loop(S::kMoveHead);
move:
  if (!g.call(Routine::kMoveFocus, S::kMove)) return 0;
  return leave_with(g, kInputFrame, kNothing);

after_exit_lock:
  if (ctx.r(kV0) == 0) {
    set_menu_sound_arguments(ctx, kSoundLeave);
    if (!g.call(kMenuSoundRoutine, S::kLeaveSound)) return 0;
    return leave_with(g, kInputFrame, kLeave);
  }
  set_menu_sound_arguments(ctx, kSoundRefused);
  if (!g.call(kMenuSoundRoutine, S::kLockedSound)) return 0;
  return leave_with(g, kInputFrame, kNothing);

after_confirm_sound:
  return leave_with(g, kInputFrame,
                    g.load32(ctx.w(kS0) + OptionTables::kActions + 4 * g.load32(kFocus)));
}

}  // namespace

void register_system_menu_screen(TranslatedFunctionTable& table) {
  table.add(Routine::kScreen, guest_1A1C60);
  table.add(Routine::kOptionTable, guest_1A1D70);
  table.add(Routine::kMoveFocus, guest_1A1E00);
  table.add(Routine::kFirstRow, guest_1A1EB0);
  table.add(Routine::kInputStep, guest_1A1EC8);
}

}  // namespace hq7
