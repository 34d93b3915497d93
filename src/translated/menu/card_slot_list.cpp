// The card screens' list of a card's ten save slots with three visible rows: its set-up, its
// per-frame input step, the selection moves and the scrolls of the rows, the page runner that
// fills one row view from a slot of the card slot table, the page fill and the two slot counts,
// and the check that the card is still present.

#include <cstdint>

#include "translated/menu/card_screen_kit.h"
#include "translated/menu/menu_module.h"

namespace hq7 {

namespace {

using namespace card_screen;
using menu_screens::leave_with;
using L = CardSlotList;
using V = CardSlotView;

// Entry addresses of the list's own routines. The moves and scrolls compute their call sites as
// fixed offsets from these: kUp + 0x38 = 0x1AAB38 is its sound call, which resumes at 0x1AAB40.
struct Routine {
  static constexpr std::uint32_t kCardPresent = 0x1AA428;
  static constexpr std::uint32_t kCountBelow = 0x1AA458;
  static constexpr std::uint32_t kPageRunner = 0x1AA508;
  static constexpr std::uint32_t kCountFilled = 0x1AA7A8;
  static constexpr std::uint32_t kFillPage = 0x1AA850;
  static constexpr std::uint32_t kScrollUp = 0x1AA920;
  static constexpr std::uint32_t kScrollDown = 0x1AA9B8;
  static constexpr std::uint32_t kDown = 0x1AAA78;
  static constexpr std::uint32_t kUp = 0x1AAB00;
};

// The page runner's continuation points in the game's table of five, by slot state.
struct PageBlocks {
  // These are compared with words read from the guest's table, so they have to equal the addresses
  // stored there.
  static constexpr std::uint32_t kEmpty = 0x1AA77C;
  static constexpr std::uint32_t kRestricted = 0x1AA790;
  static constexpr std::uint32_t kFilled = 0x1AA558;
  // Lies just behind kFilled and skips its two flag stores, so a slot entering here gets its
  // details filled while the view keeps the flags it had.
  static constexpr std::uint32_t kDetail = 0x1AA564;
  static constexpr std::uint32_t kJumpSite = 0x1AA550;
};
// The two outcomes of a slot state in the count below a slot: kCounted adds one, kSkipped moves
// on.
struct CountBlocks {
  static constexpr std::uint32_t kCounted = 0x1AA4D0;
  static constexpr std::uint32_t kSkipped = 0x1AA4D4;
  static constexpr std::uint32_t kJumpSite = 0x1AA4C8;
};

// A call's return address is its site plus 8, since the delay slot follows the jump.
bool resumes_at(const GuestContext& ctx, std::uint32_t site) { return ctx.pc == site + 8; }

std::uint32_t list_table(GuestCode& g) { return g.load32(L::kTable); }
// Goes through the row table because scrolling rotates that table and leaves the views where they
// are. A view's address thus says nothing about its row. The row must be 0 to 2; it is not checked
// here.
std::uint32_t row_view(GuestCode& g, std::uint32_t row) { return g.load32(L::kRowTable + 4 * row); }

// The same pair of flags the page runner writes for an empty slot. The input step tests kFilled
// first, so the restricted flag does not stop an empty row from being chosen.
void mark_empty(GuestCode& g, std::uint32_t view) {
  g.store32(view + V::kRestricted, 1);
  g.store32(view + V::kFilled, 0);
}

// ---- the page runner ------------------------------------------------------------------------

// sp+0..sp+15 the four chart words, sp+16 and sp+20 the auto-save port and slot; s0 the view, s1
// the slot, s2 a slot word kept across the bit tests.
constexpr GuestFrame kPageFrame{80, {{kS0, 24}, {kS1, 32}, {kS2, 40}, {kS3, 48}, {kRa, 56}}};
// The two outputs take sp+16 to sp+23, exactly the gap between the chart words and the saved s0 at
// sp+24. A larger local here would overwrite saved registers.
constexpr std::uint32_t kAutoPort = 16;
constexpr std::uint32_t kAutoSlot = 20;

// Each site has a matching case in the page runner's switch and a label behind the call. A new
// call needs all three, or resuming behind it ends in raise_unknown_resume_point.
struct PageSites {
  static constexpr std::uint32_t kSlotState = 0x1AA528;
  static constexpr std::uint32_t kAutoSave = 0x1AA580;
  static constexpr std::uint32_t kAutoSaveCopy = 0x1AA5C0;
  static constexpr std::uint32_t kFirstName = 0x1AA5D0;
  static constexpr std::uint32_t kSecondName = 0x1AA5E0;
  static constexpr std::uint32_t kWord0 = 0x1AA5F0;
  static constexpr std::uint32_t kWord1 = 0x1AA600;
  static constexpr std::uint32_t kClock = 0x1AA610;
  static constexpr std::uint32_t kWord2 = 0x1AA630;
  static constexpr std::uint32_t kBit1 = 0x1AA640;
  static constexpr std::uint32_t kBit0 = 0x1AA650;
  static constexpr std::uint32_t kBit2 = 0x1AA660;
  static constexpr std::uint32_t kWord3 = 0x1AA670;
  static constexpr std::uint32_t kWord4 = 0x1AA680;
  static constexpr std::uint32_t kWord5 = 0x1AA6A0;
  static constexpr std::uint32_t kWord6 = 0x1AA6B0;
  static constexpr std::uint32_t kWord7 = 0x1AA6C0;
  static constexpr std::uint32_t kWord8 = 0x1AA6D0;
  static constexpr std::uint32_t kWord9 = 0x1AA6E0;
  static constexpr std::uint32_t kWord10 = 0x1AA6F0;
  static constexpr std::uint32_t kWord11 = 0x1AA700;
  static constexpr std::uint32_t kLabel = 0x1AA710;
  static constexpr std::uint32_t kChartValues = 0x1AA748;
};

// Sets a0 to the slot table, a1 to the slot in s1 and a2 to the word index. It is repeated before
// each query because a call may overwrite the argument registers, while s1 keeps the slot.
void slot_query(GuestCode& g, std::uint32_t word = 0) {
  set_arguments(g.context(), list_table(g), g.context().w(kS1), word);
}

// 1 for a filled slot, 0 for an empty one; the detail fill for a slot whose state leads to it.
std::uint64_t guest_1AA508(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = PageSites;
  GuestCode g(token, ctx, memory);
  // Reads s0 at each use. An address held in a C++ local would be lost when the routine is left in
  // a call and entered again through the switch.
  const auto view = [&] { return ctx.w(kS0); };
  const auto store_v0 = [&](std::uint32_t offset) { g.store32(view() + offset, ctx.w(kV0)); };
  // Reduces any nonzero answer to 1, so the view holds plain 0 or 1.
  const auto store_bit = [&](std::uint32_t offset) {
    g.store32(view() + offset, ctx.w(kV0) != 0 ? 1 : 0);
  };
  switch (ctx.pc) {
    case Routine::kPageRunner:
      break;
    case P::kSlotState + 8:
      goto after_slot_state;
    case P::kAutoSave + 8:
      goto after_auto_save;
    case P::kAutoSaveCopy + 8:
      goto after_auto_save_copy;
    case P::kFirstName + 8:
      goto after_first_name;
    case P::kSecondName + 8:
      goto after_second_name;
    case P::kWord0 + 8:
      goto after_word0;
    case P::kWord1 + 8:
      goto after_word1;
    case P::kClock + 8:
      goto after_clock;
    case P::kWord2 + 8:
      goto after_word2;
    case P::kBit1 + 8:
      goto after_bit1;
    case P::kBit0 + 8:
      goto after_bit0;
    case P::kBit2 + 8:
      goto after_bit2;
    case P::kWord3 + 8:
      goto after_word3;
    case P::kWord4 + 8:
      goto after_word4;
    case P::kWord5 + 8:
      goto after_word5;
    case P::kWord6 + 8:
      goto after_word6;
    case P::kWord7 + 8:
      goto after_word7;
    case P::kWord8 + 8:
      goto after_word8;
    case P::kWord9 + 8:
      goto after_word9;
    case P::kWord10 + 8:
      goto after_word10;
    case P::kWord11 + 8:
      goto after_word11;
    case P::kLabel + 8:
      goto after_label;
    case P::kChartValues + 8:
      goto after_chart_values;
    default:
      raise_unknown_resume_point(Routine::kPageRunner, ctx.pc);
  }
  kPageFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  // Stored before the state is known, so a view that ends up empty still names the slot it was
  // tried with. The scrolls start their search from this field.
  g.store32(view() + V::kSlot, ctx.w(kS1));
  slot_query(g);
  if (!g.call(Routines::kSlotState, P::kSlotState)) return 0;
after_slot_state : {
  const std::uint32_t state = ctx.w(kV0);
  // Keeps the table read below within its entries. The compare is unsigned, so a negative state
  // such as 0xFFFFFFFF also lands here and is treated as an empty slot.
  if (state >= L::kStateEntries) {
    g.store32(view() + V::kFilled, 0);
    g.store32(view() + V::kRestricted, 1);
    return leave_with(g, kPageFrame, 0);
  }
  const std::uint32_t target = g.load32(L::kPageTable + 4 * state);
  switch (target) {
    case PageBlocks::kEmpty:
      g.store32(view() + V::kFilled, 0);
      g.store32(view() + V::kRestricted, 1);
      return leave_with(g, kPageFrame, 0);
    // Counts as filled but returns before the detail fill, so the names, clock and chart fields
    // keep what an earlier slot left in this view.
    case PageBlocks::kRestricted:
      g.store32(view() + V::kRestricted, 1);
      g.store32(view() + V::kFilled, 1);
      return leave_with(g, kPageFrame, 1);
    case PageBlocks::kFilled:
      g.store32(view() + V::kRestricted, 0);
      g.store32(view() + V::kFilled, 1);
      break;
    case PageBlocks::kDetail:
      break;
    default:
      kPageFrame.close(g);
      return g.tail_jump_indirect(target, PageBlocks::kJumpSite);
  }
}
  // The detail fill.
  g.store32(view() + V::kAutoSaveMark, 0);
  // Both results are written to this routine's guest frame. The mark was cleared just before and
  // becomes 1 only if a target exists and both its port and its slot match this view's.
  set_arguments(ctx, g.sp() + kAutoPort, g.sp() + kAutoSlot);
  if (!g.call(Routines::kAutoSaveTarget, P::kAutoSave)) return 0;
after_auto_save:
  if (ctx.w(kV0) != 0 && g.load32(g.sp() + kAutoPort) == g.load32(L::kPort) &&
      g.load32(g.sp() + kAutoSlot) == ctx.w(kS1)) {
    g.store32(view() + V::kAutoSaveMark, 1);
  }
  slot_query(g);
  if (!g.call(Routines::kSlotAutoSaveCopy, P::kAutoSaveCopy)) return 0;
after_auto_save_copy:
  store_v0(V::kAutoSaveCopy);
  slot_query(g);
  if (!g.call(Routines::kSlotFirstName, P::kFirstName)) return 0;
after_first_name:
  store_v0(V::kFirstName);
  slot_query(g);
  if (!g.call(Routines::kSlotSecondName, P::kSecondName)) return 0;
after_second_name:
  store_v0(V::kSecondName);
  slot_query(g, 0);
  if (!g.call(Routines::kSlotWord, P::kWord0)) return 0;
after_word0:
  // Only the low byte is kept: a word of 0x0102 would be stored as 0x02.
  g.store8(view() + V::kByte0, static_cast<std::uint8_t>(ctx.w(kV0)));
  slot_query(g, 1);
  if (!g.call(Routines::kSlotWord, P::kWord1)) return 0;
after_word1:
  g.store8(view() + V::kByte1, static_cast<std::uint8_t>(ctx.w(kV0)));
  slot_query(g);
  if (!g.call(Routines::kSlotClock, P::kClock)) return 0;
after_clock:
  // Here v0 is the guest address of four words, not a value. The 16 bytes are copied before the
  // next call replaces v0.
  for (std::uint32_t i = 0; i < 4; ++i) {
    g.store32(view() + V::kPlayClock + 4 * i, g.load32(ctx.w(kV0) + 4 * i));
  }
  slot_query(g, 2);
  if (!g.call(Routines::kSlotWord, P::kWord2)) return 0;
after_word2:
  // Word 2 feeds three calls, each of which returns in v0, so it is kept in s2 until the last one.
  ctx.r(kS2) = ctx.r(kV0);
  set_arguments(ctx, ctx.w(kS2), 1);
  if (!g.call(Routines::kBitOf, P::kBit1)) return 0;
after_bit1:
  store_bit(V::kBit1);
  set_arguments(ctx, ctx.w(kS2), 0);
  if (!g.call(Routines::kBitOf, P::kBit0)) return 0;
after_bit0:
  store_bit(V::kBit0);
  set_arguments(ctx, ctx.w(kS2), 2);
  if (!g.call(Routines::kBitOf, P::kBit2)) return 0;
after_bit2:
  store_bit(V::kBit2);
  slot_query(g, 3);
  if (!g.call(Routines::kSlotWord, P::kWord3)) return 0;
after_word3:
  store_v0(V::kWord3);
  slot_query(g, 4);
  if (!g.call(Routines::kSlotWord, P::kWord4)) return 0;
after_word4:
  store_v0(V::kWord4);
  // The chart is filled only when the story word is 1. Otherwise the fourth chart value is cleared
  // here and the jump clears the three chart words and the other three values, so nothing from an
  // earlier slot stays visible.
  if (g.load32(L::kStory) != 1) {
    g.store32(view() + V::kChartValues + 12, 0);
    goto clear_chart;
  }
  slot_query(g, 5);
  if (!g.call(Routines::kSlotWord, P::kWord5)) return 0;
after_word5:
  store_v0(V::kChartWords);
  slot_query(g, 6);
  if (!g.call(Routines::kSlotWord, P::kWord6)) return 0;
after_word6:
  store_v0(V::kChartWords + 4);
  slot_query(g, 7);
  if (!g.call(Routines::kSlotWord, P::kWord7)) return 0;
after_word7:
  store_v0(V::kChartWords + 8);
  slot_query(g, 8);
  if (!g.call(Routines::kSlotWord, P::kWord8)) return 0;
after_word8:
  // Words 8 to 11 go to the frame instead of the view, as they serve only as input to the chart
  // call, which receives their address in t2.
  g.store32(g.sp() + 0, ctx.w(kV0));
  slot_query(g, 9);
  if (!g.call(Routines::kSlotWord, P::kWord9)) return 0;
after_word9:
  g.store32(g.sp() + 4, ctx.w(kV0));
  slot_query(g, 10);
  if (!g.call(Routines::kSlotWord, P::kWord10)) return 0;
after_word10:
  g.store32(g.sp() + 8, ctx.w(kV0));
  slot_query(g, 11);
  if (!g.call(Routines::kSlotWord, P::kWord11)) return 0;
after_word11:
  g.store32(g.sp() + 12, ctx.w(kV0));
  set_arguments(ctx, g.load32(view() + V::kChartWords + 8));
  if (!g.call(Routines::kChartLabel, P::kLabel)) return 0;
after_label:
  // An answer of 0 means there is no label text, and the fallback text's address takes its place.
  // It is held in t3, which set_arguments leaves alone.
  ctx.set_w(kT3, ctx.w(kV0) != 0 ? ctx.w(kV0) : L::kNoLabelText);
  // The chart call takes eight arguments: four addresses inside the view for the results in a0 to
  // a3, then the first two chart words, the frame's four words and the label in t0 to t3.
  set_arguments(ctx, view() + V::kChartValues, view() + V::kChartValues + 4,
                view() + V::kChartValues + 8, view() + V::kChartValues + 12);
  ctx.set_w(kT0, g.load32(view() + V::kChartWords));
  ctx.set_w(kT1, g.load32(view() + V::kChartWords + 4));
  ctx.set_w(kT2, g.sp());
  if (!g.call(Routines::kChartRowValues, P::kChartValues)) return 0;
after_chart_values:
  // Zero means no chart values, and all of them are cleared. The slot is still reported as filled,
  // because a missing chart does not make the save empty.
  if (ctx.w(kV0) != 0) return leave_with(g, kPageFrame, 1);
  g.store32(view() + V::kChartValues + 12, 0);
clear_chart:
  for (std::uint32_t i = 0; i < 3; ++i) g.store32(view() + V::kChartWords + 4 * i, 0);
  for (std::uint32_t i = 0; i < 3; ++i) g.store32(view() + V::kChartValues + 4 * i, 0);
  return leave_with(g, kPageFrame, 1);
}

// ---- the counts and the page fill ----------------------------------------------------------

// a0, a1: where the empty count and the first empty slot go (either may be 0); v0 = the filled
// count. The view lies on the routine's own frame.
constexpr GuestFrame kCountFrame{
    176, {{kS0, 112}, {kS1, 120}, {kS2, 128}, {kS3, 136}, {kS4, 144}, {kS5, 152}, {kRa, 160}}};
constexpr std::uint32_t kCountRunnerSite = 0x1AA7E8;
constexpr std::uint32_t kCountLoopHead = 0x1AA7D8;

std::uint64_t guest_1AA7A8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kCountFilled:
      break;
    case kCountRunnerSite + 8:
      goto after_runner;
    default:
      raise_unknown_resume_point(Routine::kCountFilled, ctx.pc);
  }
  kCountFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  // s2 is the slot, s3 the filled count, s4 the empty count and s5 the first empty slot, where -1
  // stands for none found yet.
  ctx.set_w(kS2, 0);
  ctx.set_w(kS3, 0);
  ctx.set_w(kS4, 0);
  ctx.set_w(kS5, 0xFFFFFFFF);
run_slot:
  // Uses the scratch view at sp, so counting leaves the three visible views untouched.
  set_arguments(ctx, g.sp(), ctx.w(kS2));
  if (!g.call(Routine::kPageRunner, kCountRunnerSite)) return 0;
after_runner:
  if (ctx.w(kV0) == 1) {
    ctx.set_w(kS3, ctx.w(kS3) + 1);
  } else if (ctx.w(kV0) == 0) {
    ctx.set_w(kS4, ctx.w(kS4) + 1);
    // Only the first empty slot is kept, since s5 is no longer negative afterwards. With slots 0,
    // 1 and 3 of ten filled, the results are 3 filled, 7 empty and first empty slot 2.
    if (static_cast<std::int32_t>(ctx.w(kS5)) < 0) ctx.set_w(kS5, ctx.w(kS2));
  }
  ctx.set_w(kS2, ctx.w(kS2) + 1);
  if (ctx.w(kS2) < L::kSlots) {
    g.loop(kCountLoopHead);
    goto run_slot;
  }
  // Either address may be 0 to skip that result; the count below a slot passes 0 for both. With no
  // empty slot, the second result is stored as -1.
  if (ctx.w(kS0) != 0) g.store32(ctx.w(kS0), ctx.w(kS4));
  if (ctx.w(kS1) != 0) g.store32(ctx.w(kS1), ctx.w(kS5));
  return leave_with(g, kCountFrame, static_cast<std::int32_t>(ctx.w(kS3)));
}

// a0 = n: the counted slots below n; a negative n counts the filled slots.
std::uint64_t guest_1AA458(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  constexpr std::uint32_t kAllJump = 0x1AA468;
  constexpr std::uint32_t kStateSite = 0x1AA4A8;
  constexpr std::uint32_t kLoopHead = 0x1AA498;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kCountBelow:
      break;
    case kStateSite + 8:
      goto after_state;
    default:
      raise_unknown_resume_point(Routine::kCountBelow, ctx.pc);
  }
  // Decided before the frame is opened, so the jump can hand over the caller's stack and return
  // address unchanged. The filled count then comes back directly as this routine's result.
  if (static_cast<std::int32_t>(ctx.w(kA0)) < 0) {
    set_arguments(ctx, 0, 0);
    return g.tail_jump(Routine::kCountFilled, kAllJump);
  }
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kS1, 0);
  ctx.set_w(kV1, 0);
  // The count lives in the frame at sp+24, behind the saved return address, and so survives the
  // state calls.
  g.store32(g.sp() + 24, 0);
count_slot:
  // Tested before the first slot, so n = 0 gives 0. The result turns a slot into its position
  // among the counted slots: with 0, 2 and 5 counted, n = 5 gives 2.
  if (static_cast<std::int32_t>(ctx.w(kS1)) >= static_cast<std::int32_t>(ctx.w(kS0))) {
    return leave_with(g, kFrame, static_cast<std::int32_t>(g.load32(g.sp() + 24)));
  }
  set_arguments(ctx, list_table(g), ctx.w(kS1));
  if (!g.call(Routines::kSlotState, kStateSite)) return 0;
after_state : {
  const std::uint32_t state = ctx.w(kV0);
  // A state outside the table adds nothing, in line with the page runner, which treats such a slot
  // as empty.
  if (state < L::kStateEntries) {
    const std::uint32_t target = g.load32(L::kCountTable + 4 * state);
    if (target == CountBlocks::kCounted) {
      g.store32(g.sp() + 24, g.load32(g.sp() + 24) + 1);
    } else if (target != CountBlocks::kSkipped) {
      kFrame.close(g);
      return g.tail_jump_indirect(target, CountBlocks::kJumpSite);
    }
  }
  ctx.set_w(kS1, ctx.w(kS1) + 1);
  g.loop(kLoopHead);
  goto count_slot;
}
}

// a0 the first of three views, a1 the filled slots to skip, a2 the slots to scan.
std::uint64_t guest_1AA850(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{
      64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kRa, 48}}};
  constexpr std::uint32_t kRunnerSite = 0x1AA8D0;
  constexpr std::uint32_t kLoopHead = 0x1AA8B8;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kFillPage:
      break;
    case kRunnerSite + 8:
      goto after_runner;
    default:
      raise_unknown_resume_point(Routine::kFillPage, ctx.pc);
  }
  // Marks all three views empty first, so rows that no slot reaches show as empty. The views are
  // addressed by size from a0 and must lie one after another in memory, in row order.
  for (std::uint32_t k = 0; k < L::kRows; ++k) mark_empty(g, ctx.w(kA0) + V::kSize * k);
  // With no slots to scan the routine returns before its frame is opened, so there is nothing to
  // close.
  if (static_cast<std::int32_t>(ctx.w(kA2)) <= 0) return g.ret();
  kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.set_w(kS3, 0);  // the view index
  ctx.set_w(kS4, 0);  // the filled count
  ctx.set_w(kS5, 0);  // the slot
run_slot:
  // The view index moves on only after a wanted slot, so skipped and empty slots are written to
  // the same view and then overwritten by the next one tried.
  set_arguments(ctx, ctx.w(kS0) + V::kSize * ctx.w(kS3), ctx.w(kS5));
  if (!g.call(Routine::kPageRunner, kRunnerSite)) return 0;
after_runner:
  if (ctx.w(kV0) == 1) {
    ctx.set_w(kS4, ctx.w(kS4) + 1);
    // With a1 = 2, the first and second filled slots leave the index at 0; the third makes the
    // count 3 > 2 and moves on, so view 0 keeps the third filled slot. A negative a1 acts like 0,
    // as the count is at least 1 here.
    if (static_cast<std::int32_t>(ctx.w(kS4)) > static_cast<std::int32_t>(ctx.w(kS1))) {
      ctx.set_w(kS3, ctx.w(kS3) + 1);
    }
  }
  ctx.set_w(kS5, ctx.w(kS5) + 1);
  // Stops once three views are taken or the slots run out. In the second case the next view keeps
  // the last slot tried, and if that slot was empty the view can serve as the new-entry row.
  if (ctx.w(kS3) < L::kRows &&
      static_cast<std::int32_t>(ctx.w(kS5)) < static_cast<std::int32_t>(ctx.w(kS2))) {
    g.loop(kLoopHead);
    goto run_slot;
  }
  kFrame.close(g);
  return g.ret();
}

// ---- the set-up -----------------------------------------------------------------------------

struct SetUpSites {
  static constexpr std::uint32_t kStory = 0x1AABA4;
  static constexpr std::uint32_t kSingleRunner = 0x1AAC18;
  static constexpr std::uint32_t kCount = 0x1AAC60;
  static constexpr std::uint32_t kBelow = 0x1AAC9C;
  static constexpr std::uint32_t kFillJump = 0x1AAD18;
};
// The table, port, allow word, single-slot word and slot to select in s0 to s4.
constexpr GuestFrame kSetUpFrame{64,
                                 {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};

// Takes one of two paths. With a single-slot word it fills one view and returns. Otherwise it
// counts the filled slots, turns the slot to select into an entry index, places the three-row
// window around that entry and ends in the page fill.
std::uint64_t guest_1AAB70(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using P = SetUpSites;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routines::kListSetUp:
      break;
    case P::kStory + 8:
      goto after_story;
    case P::kSingleRunner + 8:
      goto after_single;
    case P::kCount + 8:
      goto after_count;
    case P::kBelow + 8:
      goto after_below;
    default:
      raise_unknown_resume_point(Routines::kListSetUp, ctx.pc);
  }
  kSetUpFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kS3) = ctx.r(kA3);
  ctx.r(kS4) = ctx.r(kT0);
  if (!g.call(Routines::kStoryProgram, P::kStory)) return 0;
after_story:
  g.store32(L::kTable, ctx.w(kS0));
  g.store32(L::kStory, ctx.w(kV0));
  g.store32(L::kNotStoryOne, ctx.w(kV0) != 1 ? 1 : 0);
  // Puts the row table back in memory order, undoing any rotation left by earlier scrolls. The
  // page fill at the end depends on it, because it takes row 0's view as the first of three
  // consecutive ones.
  for (std::uint32_t k = 0; k < L::kRows; ++k) {
    g.store32(L::kRowTable + 4 * k, L::kViews + V::kSize * k);
  }
  // One argument sets two rules: whether restricted slots may be chosen, and whether a new-entry
  // row is offered. The second can still be withdrawn below when the card is full.
  g.store32(L::kAllow, ctx.w(kS2));
  g.store32(L::kNewEntry, ctx.w(kS2));
  g.store32(L::kSingleSlot, ctx.w(kS3));
  // Single-slot mode leaves the port, the counts, the selection and the shown flag as they were.
  // The input step then checks the card but does not read the pad.
  if (ctx.w(kS3) != 0) {
    set_arguments(ctx, row_view(g, 0), ctx.w(kS4));
    if (!g.call(Routine::kPageRunner, P::kSingleRunner)) return 0;
  after_single:
    g.store32(L::kRow, 0);
    kSetUpFrame.close(g);
    return g.ret();
  }
  // Set before the count, because the page runner compares the auto-save port with it.
  g.store32(L::kPort, ctx.w(kS1));
  g.store32(L::kSlotCount, L::kSlots);
  // The list starts hidden, and the separate show routine sets this flag.
  g.store32(L::kShown, 0);
  set_arguments(ctx, L::kEmptyCount, L::kFirstEmpty);
  if (!g.call(Routine::kCountFilled, P::kCount)) return 0;
after_count : {
  const auto filled = static_cast<std::int32_t>(ctx.w(kV0));
  g.store32(L::kFilledCount, ctx.w(kV0));
  // With all slots filled there is no room for a new save, so the extra row is dropped before the
  // entries are counted: 4 filled slots with a new entry give 5 entries, 10 filled slots give 10.
  if (filled >= static_cast<std::int32_t>(L::kSlots)) g.store32(L::kNewEntry, 0);
  g.store32(L::kEntryCount,
            static_cast<std::uint32_t>(filled + (g.load32(L::kNewEntry) != 0 ? 1 : 0)));
  set_arguments(ctx, ctx.w(kS4));
  if (!g.call(Routine::kCountBelow, P::kBelow)) return 0;
}
after_below : {
  const auto entries = static_cast<std::int32_t>(g.load32(L::kEntryCount));
  const auto e = static_cast<std::int32_t>(ctx.w(kV0));
  std::int32_t top = 0;
  std::int32_t row = 0;
  // A negative slot selects the last entry and puts it on the lowest row in use: 6 entries give
  // selection 5, top 3 and row 2, while 2 entries give selection 1 and row 1.
  if (static_cast<std::int32_t>(ctx.w(kS4)) < 0) {
    top = entries - 3;
    g.store32(L::kSelection, static_cast<std::uint32_t>(entries - 1));
    row = entries < 4 ? entries - 1 : 2;
  } else {
    g.store32(L::kSelection, static_cast<std::uint32_t>(e));
    // Up to three entries fit without scrolling, so the row equals the entry index.
    if (entries < 4) {
      row = e;
      top = 0;
    } else if (entries < e + 3) {
      // Starting at e would leave rows below the last entry, so the window is pulled up to end
      // there: with 8 entries and e = 6, top is 5 and row is 1. In each of these three cases top +
      // row equals e.
      top = entries - 3;
      row = e - (entries - 3);
    } else {
      top = e;
      row = 0;
    }
  }
  g.store32(L::kTop, static_cast<std::uint32_t>(top));
  g.store32(L::kRow, static_cast<std::uint32_t>(row));
  kSetUpFrame.close(g);
  // The top entry index doubles as the number of filled slots to skip, since the entries are the
  // filled slots in slot order with the new entry last.
  set_arguments(ctx, row_view(g, 0), static_cast<std::uint32_t>(top), g.load32(L::kSlotCount));
  return g.tail_jump(Routine::kFillPage, P::kFillJump);
}
}

// ---- the moves and scrolls ------------------------------------------------------------------

constexpr GuestFrame kMoveFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};

// The selection one entry up or down; past the row's edge the rows scroll.
template <bool kUpward>
std::uint64_t move_selection(std::uint32_t entry, CallerToken token, GuestContext& ctx,
                             GuestMemory& memory) {
  const std::uint32_t sound_site = entry + 0x38;
  const std::uint32_t scroll_site = entry + 0x58;
  GuestCode g(token, ctx, memory);
  if (resumes_at(ctx, sound_site)) goto after_sound;
  if (resumes_at(ctx, scroll_site)) goto after_scroll;
  if (ctx.pc != entry) raise_unknown_resume_point(entry, ctx.pc);
  {
    const std::int32_t next =
        static_cast<std::int32_t>(g.load32(L::kSelection)) + (kUpward ? -1 : 1);
    const auto entries = static_cast<std::int32_t>(g.load32(L::kEntryCount));
    // The selection does not wrap. At either end it is stored clamped, and the routine returns
    // before the frame is opened, with no sound and no scroll.
    if (kUpward ? next < 0 : next >= entries) {
      g.store32(L::kSelection, static_cast<std::uint32_t>(kUpward ? 0 : entries - 1));
      return g.ret();
    }
    kMoveFrame.open(g);
    g.store32(L::kSelection, static_cast<std::uint32_t>(next));
    // Adding 0xFFFFFFFF subtracts 1 in 32-bit arithmetic. The row may briefly become -1 or 3, and
    // the code behind the sound call reads that as a sign to scroll.
    g.store32(L::kRow, g.load32(L::kRow) + (kUpward ? 0xFFFFFFFF : 1));
    set_menu_sound_arguments(ctx, menu_screens::kSoundMove);
    if (!g.call(kMenuSoundRoutine, sound_site)) return 0;
  }
after_sound : {
  const auto row = static_cast<std::int32_t>(g.load32(L::kRow));
  if (kUpward ? row >= 0 : row < static_cast<std::int32_t>(L::kRows)) {
    kMoveFrame.close(g);
    return g.ret();
  }
  // Holds the row at the edge while the contents move. Moving down from top 2, row 2, selection 4
  // gives selection 5 and row 3; the row goes back to 2 and top becomes 3, so top + row is again
  // the selection.
  g.store32(L::kRow, kUpward ? 0 : L::kRows - 1);
  if (!g.call(kUpward ? Routine::kScrollUp : Routine::kScrollDown, scroll_site)) return 0;
}
after_scroll:
  g.store32(L::kTop, g.load32(L::kTop) + (kUpward ? 0xFFFFFFFF : 1));
  kMoveFrame.close(g);
  return g.ret();
}

std::uint64_t guest_1AAB00(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return move_selection<true>(Routine::kUp, token, ctx, memory);
}
std::uint64_t guest_1AAA78(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return move_selection<false>(Routine::kDown, token, ctx, memory);
}

// The rows one slot up (the bottom view refilled with the nearest filled slot above the top row)
// or down (the top view refilled with the nearest below the bottom row), then the row table
// rotated. Neither search goes past the slots: upward it stops at slot 0, downward at the slot
// count, the view keeping the last empty slot examined (the new-entry row).
template <bool kUpward>
std::uint64_t scroll_rows(std::uint32_t entry, CallerToken token, GuestContext& ctx,
                          GuestMemory& memory) {
  const std::uint32_t runner_site = entry + 0x40;
  const std::uint32_t loop_head = entry + 0x2C;
  GuestCode g(token, ctx, memory);
  if (resumes_at(ctx, runner_site)) goto after_runner;
  if (ctx.pc != entry) raise_unknown_resume_point(entry, ctx.pc);
  kMoveFrame.open(g);
  // s0 the view to refill, s1 the slot of the row it searches from, s2 the distance.
  ctx.set_w(kS0, row_view(g, kUpward ? 2 : 0));
  // The search starts from the slot shown on the edge row being scrolled past: the top row when
  // going up, the bottom row when going down.
  ctx.set_w(kS1, g.load32(row_view(g, kUpward ? 0 : 2) + V::kSlot));
  ctx.set_w(kS2, 1);
search:
  // The subtraction is read as signed, so passing slot 0 shows as a negative number and ends the
  // search.
  if (kUpward && static_cast<std::int32_t>(ctx.w(kS1) - ctx.w(kS2)) < 0) goto rotate;
  set_arguments(ctx, ctx.w(kS0), kUpward ? ctx.w(kS1) - ctx.w(kS2) : ctx.w(kS1) + ctx.w(kS2));
  if (!g.call(Routine::kPageRunner, runner_site)) return 0;
after_runner:
  // An empty slot widens the distance by one. Going up from slot 4 with slot 3 empty and slot 2
  // filled, distance 1 fails and distance 2 ends the search with slot 2 in the view.
  if (ctx.w(kV0) == 0) {
    // Going down from slot 8 of 10, slot 9 is tried; if it is empty, 8 + 1 + 1 = 10 is not below
    // 10 and the search ends with slot 9 in the view.
    const bool more = kUpward ? true : ctx.w(kS1) + ctx.w(kS2) + 1 < g.load32(L::kSlotCount);
    if (more) {
      ctx.set_w(kS2, ctx.w(kS2) + 1);
      g.loop(loop_head);
      goto search;
    }
  }
rotate : {
  // All three entries are read before any is written, as each store replaces one still needed.
  // Only addresses move: upward the refilled bottom view becomes row 0, downward the refilled top
  // view becomes row 2.
  const std::uint32_t v0 = row_view(g, 0);
  const std::uint32_t v1 = row_view(g, 1);
  const std::uint32_t v2 = row_view(g, 2);
  if (kUpward) {
    g.store32(L::kRowTable + 8, v1);
    g.store32(L::kRowTable + 4, v0);
    g.store32(L::kRowTable, v2);
  } else {
    g.store32(L::kRowTable, v1);
    g.store32(L::kRowTable + 4, v2);
    g.store32(L::kRowTable + 8, v0);
  }
}
  kMoveFrame.close(g);
  return g.ret();
}

std::uint64_t guest_1AA920(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return scroll_rows<true>(Routine::kScrollUp, token, ctx, memory);
}
std::uint64_t guest_1AA9B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return scroll_rows<false>(Routine::kScrollDown, token, ctx, memory);
}

// ---- the card check and the input step ------------------------------------------------------

std::uint64_t guest_1AA428(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kScanSite = 0x1AA438;
  constexpr std::uint32_t kStatusSite = 0x1AA444;
  constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kCardPresent:
      break;
    case kScanSite + 8:
      goto after_scan;
    case kStatusSite + 8:
      goto after_status;
    default:
      raise_unknown_resume_point(Routine::kCardPresent, ctx.pc);
  }
  kFrame.open(g);
  // Asks for the scan of the list's port on each call and then reads the table's status, so the
  // answer follows the card from frame to frame.
  set_arguments(ctx, list_table(g), g.load32(L::kPort));
  if (!g.call(Routines::kScanRequest, kScanSite)) return 0;
after_scan:
  set_arguments(ctx, list_table(g));
  if (!g.call(Routines::kTableStatus, kStatusSite)) return 0;
after_status:
  // Only status 1 counts as present. Any other value, 0 included, gives 0, which the input step
  // reports as -3.
  return leave_with(g, kFrame, ctx.w(kV0) == 1 ? 1 : 0);
}

struct StepSites {
  static constexpr std::uint32_t kPresent = 0x1AAD50;
  static constexpr std::uint32_t kPressed = 0x1AAD70;
  static constexpr std::uint32_t kRepeated = 0x1AAD78;
  static constexpr std::uint32_t kUp = 0x1AAD90;
  static constexpr std::uint32_t kDown = 0x1AADA0;
  static constexpr std::uint32_t kEmptySound = 0x1AADD0;
  static constexpr std::uint32_t kSlotSound = 0x1AADF0;
  static constexpr std::uint32_t kRefusedSound = 0x1AAE00;
  static constexpr std::uint32_t kCancelSound = 0x1AAE18;
};

// -3 card gone, -2 cancel, -1 nothing decided, else the chosen slot. Movement (auto-repeated, Up
// before Down) takes precedence over a confirm or cancel (newly pressed).
std::uint64_t guest_1AAD40(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{32, {{kS0, 8}, {kRa, 16}}};
  using S = StepSites;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routines::kListStep:
      break;
    case S::kPresent + 8:
      goto after_present;
    case S::kPressed + 8:
      goto after_pressed;
    case S::kRepeated + 8:
      goto after_repeated;
    // These three calls end the step the same way, so they share one result. Each resumed return
    // below must match the one written directly behind its call further down.
    case S::kUp + 8:
    case S::kDown + 8:
    case S::kRefusedSound + 8:
      return leave_with(g, kFrame, -1);
    case S::kEmptySound + 8:
      return leave_with(g, kFrame, static_cast<std::int32_t>(g.load32(L::kFirstEmpty)));
    case S::kSlotSound + 8:
      return leave_with(g, kFrame, static_cast<std::int32_t>(ctx.w(kS0)));
    case S::kCancelSound + 8:
      return leave_with(g, kFrame, -2);
    default:
      raise_unknown_resume_point(Routines::kListStep, ctx.pc);
  }
  kFrame.open(g);
  if (!g.call(Routine::kCardPresent, S::kPresent)) return 0;
after_present:
  // Checked before any input, so a button pressed in the frame the card disappears has no effect
  // on the list.
  if (ctx.w(kV0) == 0) return leave_with(g, kFrame, -3);
  if (g.load32(L::kSingleSlot) != 0) return leave_with(g, kFrame, -1);
  ctx.set_w(kA0, g.sp());
  if (!g.call(Routines::kPadPressed, S::kPressed)) return 0;
after_pressed:
  // The two pad words are halfwords at sp+0 and sp+2, both below the saved s0 at sp+8.
  ctx.set_w(kA0, g.sp() + 2);
  if (!g.call(Routines::kPadRepeated, S::kRepeated)) return 0;
after_repeated : {
  const std::uint16_t pressed = g.load16(g.sp());
  const std::uint16_t repeated = g.load16(g.sp() + 2);
  if ((repeated & menu_screens::kUp) != 0) {
    if (!g.call(Routine::kUp, S::kUp)) return 0;
    return leave_with(g, kFrame, -1);
  }
  if ((repeated & menu_screens::kDown) != 0) {
    if (!g.call(Routine::kDown, S::kDown)) return 0;
    return leave_with(g, kFrame, -1);
  }
  if ((pressed & kCircleOrL2) != 0) {
    const std::uint32_t view = row_view(g, g.load32(L::kRow));
    // An empty row is the new entry. Its view may hold whichever empty slot was examined last, so
    // the answer is the first empty slot instead: with 0, 1 and 3 filled the view can name slot 9,
    // while the new save goes to slot 2.
    if (g.load32(view + V::kFilled) == 0) {
      set_menu_sound_arguments(ctx, menu_screens::kSoundConfirm);
      if (!g.call(kMenuSoundRoutine, S::kEmptySound)) return 0;
      return leave_with(g, kFrame, static_cast<std::int32_t>(g.load32(L::kFirstEmpty)));
    }
    // A restricted slot can be chosen only if the set-up's allow word was nonzero; otherwise the
    // refusal sound plays and the list stays open.
    if (g.load32(view + V::kRestricted) == 0 || g.load32(L::kAllow) != 0) {
      // The slot is put in s0 before the sound call, so that it survives the call and the resumed
      // path can return it too.
      ctx.set_w(kS0, g.load32(view + V::kSlot));
      set_menu_sound_arguments(ctx, menu_screens::kSoundConfirm);
      if (!g.call(kMenuSoundRoutine, S::kSlotSound)) return 0;
      return leave_with(g, kFrame, static_cast<std::int32_t>(ctx.w(kS0)));
    }
    set_menu_sound_arguments(ctx, menu_screens::kSoundRefused);
    if (!g.call(kMenuSoundRoutine, S::kRefusedSound)) return 0;
    return leave_with(g, kFrame, -1);
  }
  // Reached only without a confirm in the same frame, so a confirm wins when both buttons are
  // newly pressed.
  if ((pressed & kCrossOrL1) != 0) {
    set_menu_sound_arguments(ctx, menu_screens::kSoundLeave);
    if (!g.call(kMenuSoundRoutine, S::kCancelSound)) return 0;
    return leave_with(g, kFrame, -2);
  }
  return leave_with(g, kFrame, -1);
}
}

// Changes the shown flag alone; the rows, the selection and the counts stay as they are. With no
// calls to make, it needs neither a frame nor a resume switch.
std::uint64_t guest_1AAD20(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(L::kShown, 1);
  return g.ret();
}
std::uint64_t guest_1AAD30(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(L::kShown, 0);
  return g.ret();
}

}  // namespace

// The list's routines also reach each other by guest address, for instance the page fill calling
// the page runner, so these entries serve calls inside the list as well as those from the screens.
void register_card_slot_list(TranslatedFunctionTable& table) {
  table.add(Routine::kCardPresent, guest_1AA428);
  table.add(Routine::kCountBelow, guest_1AA458);
  table.add(Routine::kPageRunner, guest_1AA508);
  table.add(Routine::kCountFilled, guest_1AA7A8);
  table.add(Routine::kFillPage, guest_1AA850);
  table.add(Routine::kScrollUp, guest_1AA920);
  table.add(Routine::kScrollDown, guest_1AA9B8);
  table.add(Routine::kDown, guest_1AAA78);
  table.add(Routine::kUp, guest_1AAB00);
  table.add(Routines::kListSetUp, guest_1AAB70);
  table.add(Routines::kListShown, guest_1AAD20);
  table.add(Routines::kListHidden, guest_1AAD30);
  table.add(Routines::kListStep, guest_1AAD40);
}

}  // namespace hq7
