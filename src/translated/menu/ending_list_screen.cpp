// The system menu's ending list: a grid of ten columns over the story's endings, with the set-up,
// the close, the screen routine and its four focus moves; the tests whether an ending is reached
// and whether vi4v's special entry may be entered; and the mark of an ending reached by its key.

#include <cstdint>
#include <stdexcept>

#include "guest/translation_kit.h"
#include "translated/menu/menu_module.h"
#include "translated/menu/menu_screens.h"

namespace hq7 {

namespace {

using namespace menu_screens;

struct Routine {
  static constexpr std::uint32_t kSetUp = 0x1AB468;
  static constexpr std::uint32_t kClose = 0x1AB490;
  static constexpr std::uint32_t kMark = 0x1AB4A8;
  static constexpr std::uint32_t kReached = 0x1AB578;
  static constexpr std::uint32_t kEnterable = 0x1AB5E8;
  static constexpr std::uint32_t kUp = 0x1ABA00;
  static constexpr std::uint32_t kDown = 0x1ABA60;
  static constexpr std::uint32_t kLeft = 0x1ABAB0;
  static constexpr std::uint32_t kRight = 0x1ABB00;
  static constexpr std::uint32_t kScreen = 0x1ABB48;
};

constexpr std::uint32_t kSwitchQuery = 0x175F78;
constexpr std::uint32_t kStoryProgram = 0x100410;
constexpr std::uint32_t kScriptVariable = 0x100EC8;
constexpr std::uint32_t kPadRepeated = 0x15FF88;
constexpr std::uint32_t kPadPressed = 0x15FE30;
// The same address that the guest C library registers as its string compare, so a result of 0 in
// v0 means equal strings.
constexpr std::uint32_t kStringCompare = 0x1FDA0C;

// The ending list's words.
struct List {
  static constexpr std::uint32_t kCount = 0x2381A0;
  // While this word is zero, set-up and close change nothing, and the mark, reached and screen
  // routines return 0. The four focus moves do not test it; they rely on the screen routine having
  // done so before it calls them.
  static constexpr std::uint32_t kFile = 0x2381A4;
  static constexpr std::uint32_t kColumn = 0x2381A8;
  static constexpr std::uint32_t kRow = 0x2381AC;
  static constexpr std::uint32_t kClosed = 0x2381B0;
  // One 32-bit record address per ending. The 128 words take 0x200 bytes, so the table ends
  // exactly where the reached bits begin; an index of 128 would read those bits as an address.
  static constexpr std::uint32_t kRecords = 0x1E4BD08;
  static constexpr std::uint32_t kReachedBits = 0x1E4BF08;
  static constexpr std::uint32_t kMaxRecords = 128;
  static constexpr std::int32_t kColumns = 10;
  // Down never reaches this row.
  static constexpr std::int32_t kRowLimit = 11;
  // Offset of the key string in a record. The byte before it, at offset 0, is the present mark,
  // and zero there makes the key search skip the record.
  static constexpr std::uint32_t kKey = 1;
};

constexpr std::uint32_t kSpecialEntry = 78;
constexpr std::uint32_t kSpecialStory = 1;
constexpr std::uint32_t kSpecialVariable = 380;
constexpr std::uint32_t kAllReachedSwitch = 33;

constexpr std::int32_t kStay = -1;
// Also the value the screen routine returns when there is no list or it has been closed, so the
// caller sees the same result as for a press of the leave button.
constexpr std::int32_t kToMenu = 0;
constexpr std::int32_t kEnter = 1;

// Guest addresses of the screen routine's calls. A call that cannot finish at once makes the
// routine return 0, and it is later entered again with pc at the site plus 8. Each site therefore
// needs its own case in the switch, even where several calls share a target.
struct ScreenSites {
  static constexpr std::uint32_t kRepeated = 0x1ABB68;
  static constexpr std::uint32_t kPressed = 0x1ABB70;
  static constexpr std::uint32_t kUpSound = 0x1ABB94;
  static constexpr std::uint32_t kUpMove = 0x1ABB9C;
  static constexpr std::uint32_t kDownSound = 0x1ABBC8;
  static constexpr std::uint32_t kDownMove = 0x1ABBD0;
  static constexpr std::uint32_t kRightSound = 0x1ABBF8;
  static constexpr std::uint32_t kRightMove = 0x1ABC00;
  static constexpr std::uint32_t kLeftSound = 0x1ABC24;
  static constexpr std::uint32_t kLeftMove = 0x1ABC2C;
  static constexpr std::uint32_t kLeaveSound = 0x1ABC58;
  static constexpr std::uint32_t kStory = 0x1ABC74;
  static constexpr std::uint32_t kEnterable = 0x1ABCC8;
  static constexpr std::uint32_t kConfirmSound = 0x1ABCF4;
};

// The repeating pad word at sp+0, the newly pressed one at sp+2, the entry flag at sp+4.
constexpr GuestFrame kScreenFrame{32, {{kRa, 16}}};
// These locals lie below offset 16, where the frame saves ra. The two pad words are 16 bits wide
// and adjacent, so each must be read with load16; a wider load at offset 0 would take in both.
constexpr std::uint32_t kRepeatedWord = 0;
constexpr std::uint32_t kPressedWord = 2;
constexpr std::uint32_t kEntryFlag = 4;

constexpr std::uint32_t kReachedSwitchSite = 0x1AB59C;
constexpr GuestFrame kReachedFrame{16, {{kS0, 0}, {kRa, 8}}};

struct EnterableSites {
  static constexpr std::uint32_t kReached = 0x1AB604;
  static constexpr std::uint32_t kStory = 0x1AB610;
  static constexpr std::uint32_t kVariable = 0x1AB638;
};
// The index in s0, the flag's address in s1, the reached answer in s2.
constexpr GuestFrame kEnterableFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};

constexpr std::uint32_t kMarkCompareSite = 0x1AB4F8;
constexpr std::uint32_t kMarkLoopHead = 0x1AB4D0;
// The key in s0, the record index in s1, the record in s2.
constexpr GuestFrame kMarkFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};

void set_word(GuestCode& g, std::uint32_t address, std::int32_t value) {
  g.store32(address, static_cast<std::uint32_t>(value));
}

// One bit per ending, lowest bit first. Entry 78 is byte 78 >> 3 = 9, bit 78 & 7 = 6.
bool reached_bit(GuestCode& g, std::uint32_t index) {
  return (g.load8(List::kReachedBits + (index >> 3)) >> (index & 7) & 1) != 0;
}

// The set-up: the screen open, the focus on entry 0.
std::uint64_t guest_1AB468(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (g.load32(List::kFile) != 0) {
    g.store32(List::kClosed, 0);
    g.store32(List::kColumn, 0);
    g.store32(List::kRow, 0);
  }
  return g.ret();
}

// The close.
std::uint64_t guest_1AB490(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (g.load32(List::kFile) != 0) g.store32(List::kClosed, 1);
  return g.ret();
}

// Up: the row above, from the top to the last row, and one further up where the column is past a
// short last row.
std::uint64_t guest_1ABA00(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::int32_t count = signed_word(g, List::kCount);
  const std::int32_t column = signed_word(g, List::kColumn);
  std::int32_t row = signed_word(g, List::kRow) - 1;
  // Rounds the count up to whole rows. With 83 entries, (83 + 9) / 10 - 1 gives row 8, the row
  // that holds entries 80 to 82.
  if (row < 0) row = (count + 9) / List::kColumns - 1;
  // One step is enough, since only the last row can be short. With 83 entries, column 5 of row 8
  // would be entry 85, so the focus goes to row 7, entry 75.
  if (row * List::kColumns + column >= count) row -= 1;
  set_word(g, List::kRow, row);
  return g.ret();
}

// Down: the row below, wrapping to the top past the last entry or at row 11.
std::uint64_t guest_1ABA60(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::int32_t count = signed_word(g, List::kCount);
  const std::int32_t column = signed_word(g, List::kColumn);
  std::int32_t row = signed_word(g, List::kRow) + 1;
  // The test uses the current column, so a short last row is passed over where it has no entry.
  // With 83 entries, down from 75 would give 85 and wraps to entry 5, while down from 72 reaches
  // 82.
  if (row * List::kColumns + column >= count || row >= List::kRowLimit) row = 0;
  set_word(g, List::kRow, row);
  return g.ret();
}

// Left: the column before, wrapping to column 9 and then to the row's last entry.
std::uint64_t guest_1ABAB0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::int32_t count = signed_word(g, List::kCount);
  const std::int32_t row = signed_word(g, List::kRow);
  std::int32_t column = signed_word(g, List::kColumn) - 1;
  if (column < 0) column = List::kColumns - 1;
  // Runs after the wrap to column 9 because that column may not exist in the last row. With 83
  // entries, left from entry 80 first gives 89, then column 83 - 80 - 1 = 2, entry 82.
  if (row * List::kColumns + column >= count) column = count - row * List::kColumns - 1;
  set_word(g, List::kColumn, column);
  return g.ret();
}

// Right: the column after, wrapping to column 0 at the row's end.
std::uint64_t guest_1ABB00(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::int32_t count = signed_word(g, List::kCount);
  const std::int32_t row = signed_word(g, List::kRow);
  const std::int32_t next = signed_word(g, List::kColumn) + 1;
  std::int32_t column = 0;
  // Both limits are needed. From entry 9 of 83, next is 10 and entry 10 exists, but it belongs to
  // the row below, so the column returns to 0. From entry 82, the count is what stops it.
  if (row * List::kColumns + next < count) column = next < List::kColumns ? next : 0;
  set_word(g, List::kColumn, column);
  return g.ret();
}

// a0 ending index: v0 = 1 when it is reached (or the game's switch counts every ending reached).
std::uint64_t guest_1AB578(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kReached:
      break;
    case kReachedSwitchSite + 8:
      goto after_switch;
    default:
      raise_unknown_resume_point(Routine::kReached, ctx.pc);
  }
  // Decided before the frame is opened, so this path returns with a plain ret and has no saved
  // registers to restore. A negative index is refused here because it would otherwise become a
  // huge unsigned bit index.
  if (g.load32(List::kFile) == 0 || static_cast<std::int32_t>(ctx.w(kA0)) < 0) {
    ctx.r(kV0) = 0;
    return g.ret();
  }
  kReachedFrame.open(g);
  // The index moves to s0 because a0 is about to carry the switch number, and because a resumed
  // entry has no C++ locals left, only guest registers and memory.
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, kAllReachedSwitch);
  if (!g.call(kSwitchQuery, kReachedSwitchSite)) return 0;
after_switch:
  // With the switch on, every index that passed the first test counts as reached and the bits are
  // not read.
  if (ctx.r(kV0) != 0) return leave_with(g, kReachedFrame, 1);
  return leave_with(g, kReachedFrame, reached_bit(g, ctx.w(kS0)) ? 1 : 0);
}

// a0 ending index, a1 address of a flag word: v0 = 1 when the entry may be entered. Only vi4v's
// entry 78 is special: reached, or lit by script variable 380 (the flag then set).
std::uint64_t guest_1AB5E8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = EnterableSites;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kEnterable:
      break;
    case S::kReached + 8:
      goto after_reached;
    case S::kStory + 8:
      goto after_story;
    case S::kVariable + 8:
      goto after_variable;
    default:
      raise_unknown_resume_point(Routine::kEnterable, ctx.pc);
  }
  kEnterableFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  if (!g.call(Routine::kReached, S::kReached)) return 0;
after_reached:
  // v0 is overwritten by the story query that follows, so the reached answer is kept in s2.
  ctx.r(kS2) = ctx.r(kV0);
  // Cleared before the entry is judged, so the flag ends as 1 only when the script variable opened
  // the entry. An entry that is already reached returns 1 with the flag still 0.
  g.store32(ctx.w(kS1), 0);
  if (!g.call(kStoryProgram, S::kStory)) return 0;
after_story:
  // For any other story or entry the reached answer is the whole result, and the script variable
  // is not consulted.
  if (ctx.w(kV0) != kSpecialStory || ctx.w(kS0) != kSpecialEntry) {
    return leave_with(g, kEnterableFrame, static_cast<std::int64_t>(ctx.r(kS2)));
  }
  if (ctx.r(kS2) == 1) return leave_with(g, kEnterableFrame, 1);
  ctx.set_w(kA0, kSpecialVariable);
  if (!g.call(kScriptVariable, S::kVariable)) return 0;
after_variable:
  // Only the exact value 1 opens the entry; 0, 2 or a negative value refuses it and leaves the
  // flag at 0.
  if (static_cast<std::int32_t>(ctx.w(kV0)) != 1) return leave_with(g, kEnterableFrame, 0);
  g.store32(ctx.w(kS1), 1);
  return leave_with(g, kEnterableFrame, 1);
}

// v0 = the screen result: -1 stay, 0 back to the menu, 1 enter entry 78.
std::uint64_t guest_1ABB48(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = ScreenSites;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kScreen:
      break;
    case S::kRepeated + 8:
      goto after_repeated;
    case S::kPressed + 8:
      goto after_pressed;
    case S::kUpSound + 8:
      goto after_up_sound;
    case S::kDownSound + 8:
      goto after_down_sound;
    case S::kRightSound + 8:
      goto after_right_sound;
    case S::kLeftSound + 8:
      goto after_left_sound;
    // After a focus move nothing remains but to leave the frame, so the four sites share one case.
    case S::kUpMove + 8:
    case S::kDownMove + 8:
    case S::kRightMove + 8:
    case S::kLeftMove + 8:
      return leave_with(g, kScreenFrame, kStay);
    case S::kLeaveSound + 8:
      return leave_with(g, kScreenFrame, kToMenu);
    case S::kStory + 8:
      goto after_story;
    case S::kEnterable + 8:
      goto after_enterable;
    case S::kConfirmSound + 8:
      return leave_with(g, kScreenFrame, kEnter);
    default:
      raise_unknown_resume_point(Routine::kScreen, ctx.pc);
  }
  // Tested on a fresh start only; a resumed call skips it and continues with the frame it already
  // opened.
  if (g.load32(List::kFile) == 0 || g.load32(List::kClosed) != 0) {
    ctx.r(kV0) = 0;
    return g.ret();
  }
  kScreenFrame.open(g);
  ctx.set_w(kA0, g.sp() + kRepeatedWord);
  if (!g.call(kPadRepeated, S::kRepeated)) return 0;
after_repeated:
  ctx.set_w(kA0, g.sp() + kPressedWord);
  if (!g.call(kPadPressed, S::kPressed)) return 0;
// The braces end the scope of the two pad words before the labels below. C++ forbids a goto past
// an initialised variable into its scope, and the resume switch has to reach those labels
// directly.
after_pressed : {
  const std::uint16_t repeated = g.load16(g.sp() + kRepeatedWord);
  const std::uint16_t pressed = g.load16(g.sp() + kPressedWord);
  // The order of the tests sets the priority: up, down, right, left, then leave, then enter. Only
  // one action is taken per call, so with up and right together the focus only goes up, and a
  // button pressed in the same call as a move has no effect.
  if ((repeated & kUp) != 0) {
    set_menu_sound_arguments(ctx, kSoundMove);
    if (!g.call(kMenuSoundRoutine, S::kUpSound)) return 0;
    goto after_up_sound;
  }
  if ((repeated & kDown) != 0) {
    set_menu_sound_arguments(ctx, kSoundMove);
    if (!g.call(kMenuSoundRoutine, S::kDownSound)) return 0;
    goto after_down_sound;
  }
  if ((repeated & kRight) != 0) {
    set_menu_sound_arguments(ctx, kSoundMove);
    if (!g.call(kMenuSoundRoutine, S::kRightSound)) return 0;
    goto after_right_sound;
  }
  if ((repeated & kLeft) != 0) {
    set_menu_sound_arguments(ctx, kSoundMove);
    if (!g.call(kMenuSoundRoutine, S::kLeftSound)) return 0;
    goto after_left_sound;
  }
  // Leave and enter look at the newly pressed word, so holding the button does not repeat them as
  // it does the moves.
  if ((pressed & kCrossOrL1) != 0) {
    set_menu_sound_arguments(ctx, kSoundLeave);
    if (!g.call(kMenuSoundRoutine, S::kLeaveSound)) return 0;
    return leave_with(g, kScreenFrame, kToMenu);
  }
  if ((pressed & kCircleOrL2) == 0) return leave_with(g, kScreenFrame, kStay);
  // Must be cleared before the focus is examined: an entry other than 78 goes straight to the
  // final test, and this zero is what makes it stay on the screen.
  g.store32(g.sp() + kEntryFlag, 0);
  if (!g.call(kStoryProgram, S::kStory)) return 0;
  goto after_story;
}

after_up_sound:
  if (!g.call(Routine::kUp, S::kUpMove)) return 0;
  return leave_with(g, kScreenFrame, kStay);
after_down_sound:
  if (!g.call(Routine::kDown, S::kDownMove)) return 0;
  return leave_with(g, kScreenFrame, kStay);
after_right_sound:
  if (!g.call(Routine::kRight, S::kRightMove)) return 0;
  return leave_with(g, kScreenFrame, kStay);
after_left_sound:
  if (!g.call(Routine::kLeft, S::kLeftMove)) return 0;
  return leave_with(g, kScreenFrame, kStay);

after_story:
  if (ctx.w(kV0) != kSpecialStory) return leave_with(g, kScreenFrame, kStay);
  {
    const std::int32_t entry =
        signed_word(g, List::kRow) * List::kColumns + signed_word(g, List::kColumn);
    // A grid cell past the count gives -1, which matches no entry. Entry 78 is row 7, column 8,
    // and can be focused only when the count is at least 79.
    const std::int32_t focused = entry < signed_word(g, List::kCount) ? entry : -1;
    if (focused != static_cast<std::int32_t>(kSpecialEntry)) goto entered;
  }
  ctx.set_w(kA0, kSpecialEntry);
  ctx.set_w(kA1, g.sp() + kEntryFlag);
  if (!g.call(Routine::kEnterable, S::kEnterable)) return 0;
after_enterable:
  // The callee leaves the flag at 0 for an entry that is already reached, so it is set here from
  // the answer in v0. Both ways of being enterable then pass the test below.
  if (ctx.r(kV0) != 0) g.store32(g.sp() + kEntryFlag, 1);
entered:
  if (g.load32(g.sp() + kEntryFlag) == 0) return leave_with(g, kScreenFrame, kStay);
  set_menu_sound_arguments(ctx, kSoundConfirm);
  if (!g.call(kMenuSoundRoutine, S::kConfirmSound)) return 0;
  return leave_with(g, kScreenFrame, kEnter);
}

// a0 key: the first present ending with that key is marked reached; v0 = 1, or 0 when none has
// it. A count past the record table is refused before anything is marked.
std::uint64_t guest_1AB4A8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Reads the count from guest memory on each use and checks it against the table size each time.
  // The signed comparison makes a zero or negative count mean no records.
  const auto count_below = [&](std::uint32_t index) {
    const auto count = static_cast<std::int32_t>(g.load32(List::kCount));
    if (count > static_cast<std::int32_t>(List::kMaxRecords)) {
      throw std::runtime_error("Corrupt 1AB4A8 ending count");
    }
    return static_cast<std::int32_t>(index) < count;
  };
  switch (ctx.pc) {
    case Routine::kMark:
      break;
    case kMarkCompareSite + 8:
      goto after_compare;
    default:
      raise_unknown_resume_point(Routine::kMark, ctx.pc);
  }
  if (g.load32(List::kFile) == 0 || !count_below(0)) {
    ctx.r(kV0) = 0;
    return g.ret();
  }
  kMarkFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  // The index and the record address live in s1 and s2 rather than in locals because the string
  // compare may suspend the routine, and the resume then jumps into the middle of this loop.
  ctx.r(kS1) = 0;
  while (count_below(ctx.w(kS1))) {
    ctx.set_w(kS2, g.load32(List::kRecords + 4 * ctx.w(kS1)));
    if (g.load8(ctx.w(kS2)) != 0) {
      ctx.set_w(kA0, ctx.w(kS2) + List::kKey);
      ctx.r(kA1) = ctx.r(kS0);
      if (!g.call(kStringCompare, kMarkCompareSite)) return 0;
    after_compare:
      // The search ends at the first match, so a later record with the same key is left unmarked.
      if (ctx.r(kV0) == 0) {
        const std::uint32_t index = ctx.w(kS1);
        const std::uint32_t byte = List::kReachedBits + (index >> 3);
        // The OR keeps the other seven endings of the byte and makes marking an ending twice
        // harmless. Index 78 sets 0x40 in byte 9.
        g.store8(byte, static_cast<std::uint8_t>(g.load8(byte) | 1u << (index & 7)));
        return leave_with(g, kMarkFrame, 1);
      }
    }
    // Reached both for an absent record and for a key that differs, so the index always advances.
    ctx.set_w(kS1, ctx.w(kS1) + 1);
    g.loop(kMarkLoopHead);
  }
  return leave_with(g, kMarkFrame, 0);
}

}  // namespace

void register_ending_list_screen(TranslatedFunctionTable& table) {
  table.add(Routine::kSetUp, guest_1AB468);
  table.add(Routine::kClose, guest_1AB490);
  table.add(Routine::kMark, guest_1AB4A8);
  table.add(Routine::kReached, guest_1AB578);
  table.add(Routine::kEnterable, guest_1AB5E8);
  table.add(Routine::kUp, guest_1ABA00);
  table.add(Routine::kDown, guest_1ABA60);
  table.add(Routine::kLeft, guest_1ABAB0);
  table.add(Routine::kRight, guest_1ABB00);
  table.add(Routine::kScreen, guest_1ABB48);
}

}  // namespace hq7
