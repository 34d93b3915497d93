// The system menu's chapter list (di2 and di4): the set-up, the close and the screen routine that
// moves the focus over the reached chapters and chooses one; and the mark of a chapter reached by
// its key, which unmarks the other chapters of its group.

#include <cstdint>
#include <stdexcept>

#include "guest/translation_kit.h"
#include "translated/menu/menu_module.h"
#include "translated/menu/menu_screens.h"

namespace hq7 {

namespace {

using namespace menu_screens;

struct Routine {
  static constexpr std::uint32_t kMark = 0x1AF188;
  static constexpr std::uint32_t kSetUp = 0x1AF818;
  static constexpr std::uint32_t kClose = 0x1AF838;
  static constexpr std::uint32_t kScreen = 0x1AF850;
};

constexpr std::uint32_t kPadRepeated = 0x15FF88;
constexpr std::uint32_t kPadPressed = 0x15FE30;
constexpr std::uint32_t kPadFeedback = 0x15F528;
constexpr std::uint32_t kStringCompare = 0x1FDA0C;

// The chapter data's words and the list record.
struct Chapters {
  static constexpr std::uint32_t kCount = 0x238204;
  static constexpr std::uint32_t kAvailable = 0x238210;
  static constexpr std::uint32_t kOpen = 0x238214;
  static constexpr std::uint32_t kList = 0x238218;
  static constexpr std::uint32_t kChosen = 0x23821C;
  static constexpr std::uint32_t kRecords = 0x1E4BF80;
  static constexpr std::uint32_t kReachedBits = 0x1E4C180;
  static constexpr std::uint32_t kMaxRecords = 128;
  static constexpr std::uint32_t kKey = 1;
  // The list record: top row in view, focused row, row count, the record index of each row.
  static constexpr std::uint32_t kTop = 0;
  static constexpr std::uint32_t kFocus = 4;
  static constexpr std::uint32_t kRows = 8;
  static constexpr std::uint32_t kRowRecords = 12;
  static constexpr std::int32_t kRowsInView = 8;
};

inline constexpr char kCorruptChapterCountMessage[] = "Corrupt 1AF188 chapter count";

constexpr std::int32_t kStay = 0;
constexpr std::int32_t kChosen = 1;
constexpr std::int32_t kToMenu = 2;

struct ScreenSites {
  static constexpr std::uint32_t kRepeated = 0x1AF864;
  static constexpr std::uint32_t kPressed = 0x1AF86C;
  static constexpr std::uint32_t kUpSound = 0x1AF89C;
  static constexpr std::uint32_t kFeedback = 0x1AF8D4;
  static constexpr std::uint32_t kRefusedSound = 0x1AF8EC;
  static constexpr std::uint32_t kDownSound = 0x1AF934;
  static constexpr std::uint32_t kLeaveSound = 0x1AF988;
  static constexpr std::uint32_t kConfirmSound = 0x1AF9B0;
  // The list's ends branch back to the refusal that the top of the list reaches first.
  static constexpr std::uint32_t kFeedbackHead = 0x1AF8C8;
};

// The repeating pad word at sp+0, the newly pressed one at sp+2.
constexpr GuestFrame kScreenFrame{32, {{kRa, 16}}};
constexpr std::uint32_t kRepeatedWord = 0;
constexpr std::uint32_t kPressedWord = 2;

constexpr std::uint32_t kMarkCompareSite = 0x1AF1D4;
constexpr std::uint32_t kMarkLoopHead = 0x1AF1B0;
constexpr std::uint32_t kGroupLoopHead = 0x1AF220;
// The key in s0, the record index in s1, the record in s2.
constexpr GuestFrame kMarkFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};

// The set-up: the screen open, no chapter chosen.
std::uint64_t guest_1AF818(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (g.load32(Chapters::kAvailable) != 0) {
    g.store32(Chapters::kOpen, 1);
    g.store32(Chapters::kChosen, 0xFFFFFFFF);
  }
  return g.ret();
}

// The close.
std::uint64_t guest_1AF838(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(Chapters::kOpen, g.load32(Chapters::kAvailable) != 0 ? 0 : g.load32(Chapters::kOpen));
  return g.ret();
}

// v0 = the screen result: 0 stay, 1 a chapter chosen (its record index in 0x23821C), 2 back to
// the menu. The list's ends, and Circle on a list without a row under the focus, refuse with the
// pad feedback and sound 6.
std::uint64_t guest_1AF850(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = ScreenSites;
  using L = Chapters;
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
    case S::kFeedback + 8:
      goto after_feedback;
    case S::kRefusedSound + 8:
      return leave_with(g, kScreenFrame, kStay);
    case S::kLeaveSound + 8:
      return leave_with(g, kScreenFrame, kToMenu);
    case S::kConfirmSound + 8:
      goto after_confirm_sound;
    default:
      raise_unknown_resume_point(Routine::kScreen, ctx.pc);
  }
  if (g.load32(L::kAvailable) == 0) {
    ctx.r(kV0) = static_cast<std::uint64_t>(kToMenu);
    return g.ret();
  }
  kScreenFrame.open(g);
  ctx.set_w(kA0, g.sp() + kRepeatedWord);
  if (!g.call(kPadRepeated, S::kRepeated)) return 0;
after_repeated:
  ctx.set_w(kA0, g.sp() + kPressedWord);
  if (!g.call(kPadPressed, S::kPressed)) return 0;
after_pressed : {
  const std::uint16_t repeated = g.load16(g.sp() + kRepeatedWord);
  const std::uint16_t pressed = g.load16(g.sp() + kPressedWord);
  const std::uint32_t list = g.load32(L::kList);
  const std::int32_t focus = signed_word(g, list + L::kFocus);
  const std::int32_t rows = signed_word(g, list + L::kRows);
  if ((repeated & kUp) != 0) {
    if (focus <= 0) goto refuse;
    set_menu_sound_arguments(ctx, kSoundMove);
    if (!g.call(kMenuSoundRoutine, S::kUpSound)) return 0;
    goto after_up_sound;
  }
  if ((repeated & kDownOrSquare) != 0) {
    if (focus >= rows - 1) {
      g.loop(S::kFeedbackHead);
      goto refuse;
    }
    set_menu_sound_arguments(ctx, kSoundMove);
    if (!g.call(kMenuSoundRoutine, S::kDownSound)) return 0;
    goto after_down_sound;
  }
  if ((pressed & kCrossOrL1) != 0) {
    set_menu_sound_arguments(ctx, kSoundLeave);
    if (!g.call(kMenuSoundRoutine, S::kLeaveSound)) return 0;
    return leave_with(g, kScreenFrame, kToMenu);
  }
  if ((pressed & kCircleOrL2) == 0) return leave_with(g, kScreenFrame, kStay);
  // A focus outside the rows (damaged guest data) would choose a word outside the row list.
  if (focus < 0 || focus >= rows) {
    g.loop(S::kFeedbackHead);
    goto refuse;
  }
  set_menu_sound_arguments(ctx, kSoundConfirm);
  if (!g.call(kMenuSoundRoutine, S::kConfirmSound)) return 0;
  goto after_confirm_sound;
}

after_up_sound : {
  const std::uint32_t list = g.load32(L::kList);
  const std::int32_t focus = signed_word(g, list + L::kFocus) - 1;
  g.store32(list + L::kFocus, static_cast<std::uint32_t>(focus));
  if (focus < signed_word(g, list + L::kTop))
    g.store32(list + L::kTop, static_cast<std::uint32_t>(focus));
  return leave_with(g, kScreenFrame, kStay);
}

after_down_sound : {
  const std::uint32_t list = g.load32(L::kList);
  const std::int32_t old_focus = signed_word(g, list + L::kFocus);
  g.store32(list + L::kFocus, static_cast<std::uint32_t>(old_focus + 1));
  if (old_focus + 1 >= signed_word(g, list + L::kTop) + L::kRowsInView) {
    g.store32(list + L::kTop, static_cast<std::uint32_t>(old_focus - 6));
  }
  return leave_with(g, kScreenFrame, kStay);
}

refuse:
  ctx.r(kA0) = 0;
  if (!g.call(kPadFeedback, S::kFeedback)) return 0;
after_feedback:
  set_menu_sound_arguments(ctx, kSoundRefused);
  if (!g.call(kMenuSoundRoutine, S::kRefusedSound)) return 0;
  return leave_with(g, kScreenFrame, kStay);

after_confirm_sound : {
  const std::uint32_t list = g.load32(L::kList);
  g.store32(L::kChosen, g.load32(list + L::kRowRecords + 4 * g.load32(list + L::kFocus)));
  return leave_with(g, kScreenFrame, kChosen);
}
}

void set_reached_bit(GuestCode& g, std::uint32_t index, bool reached) {
  const std::uint32_t byte = Chapters::kReachedBits + (index >> 3);
  const auto mask = static_cast<std::uint8_t>(1u << (index & 7));
  const std::uint8_t value = g.load8(byte);
  g.store8(byte, static_cast<std::uint8_t>(reached ? value | mask : value & ~mask));
}

// a0 key, a1 0: the first present chapter with that key is marked reached and every other chapter
// of its group unmarked; any other a1 changes nothing. A count past the record table is refused
// before anything is marked.
std::uint64_t guest_1AF188(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using L = Chapters;
  GuestCode g(token, ctx, memory);
  const auto count_of = [&] {
    const std::int32_t count = signed_word(g, L::kCount);
    if (count > static_cast<std::int32_t>(L::kMaxRecords)) {
      throw std::runtime_error(kCorruptChapterCountMessage);
    }
    return count;
  };
  switch (ctx.pc) {
    case Routine::kMark:
      break;
    case kMarkCompareSite + 8:
      goto after_compare;
    default:
      raise_unknown_resume_point(Routine::kMark, ctx.pc);
  }
  if (ctx.r(kA1) != 0 || count_of() < 1) return g.ret();
  kMarkFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = 0;
  while (static_cast<std::int32_t>(ctx.w(kS1)) < count_of()) {
    ctx.set_w(kS2, g.load32(L::kRecords + 4 * ctx.w(kS1)));
    if (g.load8(ctx.w(kS2)) != 0) {
      ctx.set_w(kA0, ctx.w(kS2) + L::kKey);
      ctx.r(kA1) = ctx.r(kS0);
      if (!g.call(kStringCompare, kMarkCompareSite)) return 0;
    after_compare:
      if (ctx.r(kV0) == 0) {
        const std::uint32_t chosen = ctx.w(kS1);
        const std::uint8_t group = g.load8(ctx.w(kS2));
        set_reached_bit(g, chosen, true);
        const std::int32_t count = count_of();
        for (std::int32_t j = 0; j < count; ++j) {
          const auto index = static_cast<std::uint32_t>(j);
          if (index != chosen && g.load8(g.load32(L::kRecords + 4 * index)) == group) {
            set_reached_bit(g, index, false);
          }
          g.loop(kGroupLoopHead);
        }
        break;
      }
    }
    ctx.set_w(kS1, ctx.w(kS1) + 1);
    g.loop(kMarkLoopHead);
  }
  kMarkFrame.close(g);
  return g.ret();
}

}  // namespace

void register_chapter_screen(TranslatedFunctionTable& table) {
  table.add(Routine::kMark, guest_1AF188);
  table.add(Routine::kSetUp, guest_1AF818);
  table.add(Routine::kClose, guest_1AF838);
  table.add(Routine::kScreen, guest_1AF850);
}

}  // namespace hq7
