// The pointer hot-spot routines: the pointer position's reset, and the search for the hot-spot
// under the pointer among eleven rectangles of the game's data, each sized by a picture of a
// named panel file plus fixed margins and searched in the order of its key.

#include <cstdint>

#include "guest/translation_kit.h"
#include "translated/actors/actors_module.h"

namespace hq7 {

namespace {

// Finds which of eleven rectangles in guest memory holds the pointer, hands out a word of that
// entry, and puts the pointer words into their off-screen start state. kValue calls kSearch and
// reads through the entry address it gets back; kResetWrapper ends in kReset; search and reset
// share the two position words. The functions that make guest calls continue from ctx.pc, so
// whatever must outlive such a call sits in guest registers or on the guest stack, not in C++
// locals.
struct Routine {
  static constexpr std::uint32_t kSearch = 0x14D2D8;
  static constexpr std::uint32_t kValue = 0x14D498;
  static constexpr std::uint32_t kReset = 0x14D4B8;
  static constexpr std::uint32_t kResetWrapper = 0x14D538;
};

struct Callee {
  static constexpr std::uint32_t kFileReady = 0x145980;
  static constexpr std::uint32_t kFileOpen = 0x1456F8;
  static constexpr std::uint32_t kPicture = 0x136E00;
};

// The pointer words, and the ten words the reset clears beside them.
struct PointerWords {
  static constexpr std::uint32_t kWord = 0x2367C0;
  static constexpr std::uint32_t kX = 0x2367C4;
  static constexpr std::uint32_t kY = 0x2367C8;
  static constexpr std::uint32_t kSelection = 0x2367CC;
  static constexpr std::uint32_t kState = 0x2367D0;
  static constexpr std::uint32_t kCleared = 0x23EAA8;
  static constexpr std::uint32_t kClearedCount = 10;
  // Stored as 0xFFFFFFE0 and read back signed by the search, so a reset pointer lies left of and
  // above a rectangle that starts at 0 or more.
  static constexpr std::uint32_t kOffscreen = static_cast<std::uint32_t>(-32);
};

// A hot-spot entry of the game's data.
struct HotSpot {
  static constexpr std::uint32_t kTable = 0x207600;
  static constexpr std::uint32_t kSize = 32;
  static constexpr std::uint32_t kCount = 11;
  static constexpr std::uint32_t kX = 0;
  static constexpr std::uint32_t kY = 4;
  static constexpr std::uint32_t kXOffset = 8;
  static constexpr std::uint32_t kYOffset = 12;
  static constexpr std::uint32_t kExtraWidth = 16;
  static constexpr std::uint32_t kExtraHeight = 20;
  // Search rank: the search asks for keys 0 to 10 in turn, so a lower key wins where rectangles
  // overlap, and equal keys fall back to table order. An entry with another key is never tested.
  static constexpr std::uint32_t kKey = 24;
  static constexpr std::uint32_t kValue = 28;
  // The answer when none matches.
  static constexpr std::uint32_t kNone = kTable + kSize * 10;
  static constexpr std::uint32_t entry(std::uint32_t j) { return kTable + kSize * j; }
};

// The panel file that sizes the hot-spots, and the picture record's size words.
constexpr std::uint32_t kHotSpotFile = 0x22C4A8;
constexpr std::uint32_t kPictureWidth = 12;
constexpr std::uint32_t kPictureHeight = 16;
constexpr std::uint32_t kFileReadyAnswer = 2;

// s0 the file, s1 the key, s2 the entry number, s3 the entry; the picture record at sp.
struct Search {
  static constexpr GuestFrame kFrame{112,
                                     {{kS0, 32},
                                      {kS1, 40},
                                      {kS2, 48},
                                      {kS3, 56},
                                      {kS4, 64},
                                      {kS5, 72},
                                      {kS6, 80},
                                      {kS7, 88},
                                      {kRa, 96}}};
  static constexpr std::uint32_t kReadySite = 0x14D314;
  static constexpr std::uint32_t kOpenSite = 0x14D32C;
  static constexpr std::uint32_t kOuterHead = 0x14D340;
  static constexpr std::uint32_t kInnerHead = 0x14D344;
  static constexpr std::uint32_t kPictureSite = 0x14D360;
  static constexpr std::uint32_t kEpilogue = 0x14D3D8;
};

// Coordinates have to compare as signed numbers: taken unsigned, the off-screen -32 would be huge
// and pass the left-edge test.
std::int32_t signed_word(GuestCode& g, std::uint32_t address) {
  return static_cast<std::int32_t>(g.load32(address));
}

// v0 = the hot-spot entry under the pointer, or the no-match entry.
std::uint64_t guest_14D2D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Search;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kSearch:
      break;
    // A guest call resumes at its site plus 8, the MIPS return address after the jump and its
    // delay slot; here 0x14D314 + 8 = 0x14D31C.
    case F::kReadySite + 8:
      goto after_ready;
    case F::kOpenSite + 8:
      goto after_open;
    case F::kOuterHead:
      goto outer_head;
    case F::kInnerHead:
      goto inner_head;
    case F::kPictureSite + 8:
      goto after_picture;
    case F::kEpilogue:
      goto epilogue;
    default:
      raise_unknown_resume_point(Routine::kSearch, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.set_w(kA0, kHotSpotFile);
  if (!g.call(Callee::kFileReady, F::kReadySite)) return 0;
after_ready:
  // An answer other than 2 ends the search before the file is opened, with the same entry address
  // that a fruitless search gives.
  if (ctx.w(kV0) != kFileReadyAnswer) {
    ctx.set_w(kV0, HotSpot::kNone);
    goto epilogue;
  }
  ctx.set_w(kA0, kHotSpotFile);
  if (!g.call(Callee::kFileOpen, F::kOpenSite)) return 0;
after_open:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.set_w(kS1, 0);
outer_head:
  ctx.set_w(kS2, 0);
inner_head:
  ctx.set_w(kS3, HotSpot::entry(ctx.w(kS2)));
  if (g.load32(ctx.w(kS3) + HotSpot::kKey) != ctx.w(kS1)) goto next_entry;
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.sp());
  // The entry number is also the number handed to the picture call, so reordering the table would
  // pair its entries with other sizes.
  ctx.r(kA2) = ctx.r(kS2);
  if (!g.call(Callee::kPicture, F::kPictureSite)) return 0;
// The braces end the scope of these constants before next_entry; C++ rejects a goto that jumps
// past an initialised local into its scope.
after_picture : {
  const std::uint32_t e = ctx.w(kS3);
  const std::int32_t left = signed_word(g, e + HotSpot::kX) + signed_word(g, e + HotSpot::kXOffset);
  const std::int32_t top = signed_word(g, e + HotSpot::kY) + signed_word(g, e + HotSpot::kYOffset);
  const std::int32_t right =
      left + signed_word(g, g.sp() + kPictureWidth) + signed_word(g, e + HotSpot::kExtraWidth);
  const std::int32_t bottom =
      top + signed_word(g, g.sp() + kPictureHeight) + signed_word(g, e + HotSpot::kExtraHeight);
  const std::int32_t x = signed_word(g, PointerWords::kX);
  const std::int32_t y = signed_word(g, PointerWords::kY);
  // Right and bottom edges are exclusive: with left 96, picture width 40 and extra width 8, x
  // matches from 96 to 143. A left edge of exactly -1 matches wherever the pointer is, so such an
  // entry ends the search as soon as its turn comes.
  if (left == -1 || (left <= x && x < right && top <= y && y < bottom)) {
    ctx.set_w(kV0, e);
    g.loop(F::kEpilogue);
    goto epilogue;
  }
}
next_entry:
  ctx.set_w(kS2, ctx.w(kS2) + 1);
  if (ctx.w(kS2) < HotSpot::kCount) {
    g.loop(F::kInnerHead);
    goto inner_head;
  }
  ctx.set_w(kS1, ctx.w(kS1) + 1);
  if (ctx.w(kS1) < HotSpot::kCount) {
    g.loop(F::kOuterHead);
    goto outer_head;
  }
  // kNone is the address of entry 10, 0x207600 + 0x140 = 0x207740, so the address alone does not
  // tell a miss from a hit on that entry.
  ctx.set_w(kV0, HotSpot::kNone);
epilogue:
  F::kFrame.close(g);
  return g.ret();
}

struct Value {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kSearchSite = 0x14D4A0;
};

// v0 = the value word of the hot-spot under the pointer.
std::uint64_t guest_14D498(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Value;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kValue:
      break;
    case F::kSearchSite + 8:
      goto after_search;
    default:
      raise_unknown_resume_point(Routine::kValue, ctx.pc);
  }
  F::kFrame.open(g);
  if (!g.call(Routine::kSearch, F::kSearchSite)) return 0;
after_search:
  // No null test is needed: each path through the search leaves an entry address in v0, kNone
  // included.
  ctx.set_w(kV0, g.load32(ctx.w(kV0) + HotSpot::kValue));
  F::kFrame.close(g);
  return g.ret();
}

constexpr std::uint32_t kResetLoopHead = 0x14D4E0;

// The pointer off screen, its words reset and the ten words beside them cleared; t0 walks them.
std::uint64_t guest_14D4B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kReset:
      break;
    case kResetLoopHead:
      goto loop_head;
    default:
      raise_unknown_resume_point(Routine::kReset, ctx.pc);
  }
  g.store32(PointerWords::kWord, 0);
  g.store32(PointerWords::kX, PointerWords::kOffscreen);
  g.store32(PointerWords::kSelection, 0xFFFFFFFF);
  g.store32(PointerWords::kY, PointerWords::kOffscreen);
  g.store32(PointerWords::kState, 0);
  ctx.set_w(kT0, PointerWords::kCleared);
loop_head:
  // t0 alone carries the progress, so a resume at the loop head goes on with the next word. The
  // ten words run from 0x23EAA8 up to, but not including, 0x23EAD0.
  g.store32(ctx.w(kT0), 0);
  ctx.set_w(kT0, ctx.w(kT0) + 4);
  if (ctx.w(kT0) < PointerWords::kCleared + 4 * PointerWords::kClearedCount) {
    g.loop(kResetLoopHead);
    goto loop_head;
  }
  return g.ret();
}

constexpr GuestFrame kWrapperFrame{16, {{kRa, 0}}};
constexpr std::uint32_t kResetJump = 0x14D548;

std::uint64_t guest_14D538(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  kWrapperFrame.open(g);
  // Closed before the jump, so kReset returns straight to this routine's caller; with no call of
  // its own there is no pc to resume at.
  kWrapperFrame.close(g);
  return g.tail_jump(Routine::kReset, kResetJump);
}

}  // namespace

void register_pointer_hot_spots(TranslatedFunctionTable& table) {
  table.add(Routine::kSearch, guest_14D2D8);
  table.add(Routine::kValue, guest_14D498);
  table.add(Routine::kReset, guest_14D4B8);
  table.add(Routine::kResetWrapper, guest_14D538);
}

}  // namespace hq7
