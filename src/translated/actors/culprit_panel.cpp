// The culprit panel's companions: the opener that takes the caller's cell list, result and
// finished words and enters the panel's state; the substitute picture of a cell; the description
// callback and its queueing; an identity routine.

#include <cstdint>
#include <stdexcept>

#include "guest/translation_kit.h"
#include "translated/actors/actors_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kIdentity = 0x14B020;
  static constexpr std::uint32_t kSubstitute = 0x14B028;
  static constexpr std::uint32_t kDescriptionCallback = 0x14B058;
  static constexpr std::uint32_t kQueueDescription = 0x14B070;
  static constexpr std::uint32_t kOpen = 0x14B0B0;
};

struct Callee {
  static constexpr std::uint32_t kEnter = 0x149F00;
  static constexpr std::uint32_t kQueueCallback = 0x135030;
  static constexpr std::uint32_t kObjectDescription = 0x10C690;
};

struct Word {
  static constexpr std::uint32_t kDecided = 0x2365E8;
  static constexpr std::uint32_t kClosing = 0x2365EC;
  static constexpr std::uint32_t kCancelled = 0x2365F0;
  static constexpr std::uint32_t kFinishedAddress = 0x2365F4;
  static constexpr std::uint32_t kColumn = 0x23662C;
  static constexpr std::uint32_t kRow = 0x236630;
  static constexpr std::uint32_t kCellCount = 0x2387B0;
  static constexpr std::uint32_t kResultAddress = 0x2387B4;
  static constexpr std::uint32_t kCells = 0x23E668;
  static constexpr std::uint32_t kCellCapacity = 14;
};

constexpr std::uint32_t kDescriptor = 0x22C218;
// The head of the opener's copy loop.
constexpr std::uint32_t kCopyLoop = 0x14B0E0;

// a0: itself.
std::uint64_t guest_14B020(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.r(kV0) = ctx.r(kA0);
  return g.ret();
}

// a0 = the cell: the picture drawn for a candidate without its own (16, 17, 18 for cells 8, 10,
// 12; 0 otherwise).
std::uint64_t guest_14B028(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.w(kA0)) {
    case 8:
      ctx.set_w(kV0, 16);
      break;
    case 10:
      ctx.set_w(kV0, 17);
      break;
    case 12:
      ctx.set_w(kV0, 18);
      break;
    default:
      ctx.set_w(kV0, 0);
      break;
  }
  return g.ret();
}

struct DescriptionCallback {
  static constexpr std::uint32_t kJump = 0x14B060;
};

// The queued callback: the object base method that shows the candidate's description.
std::uint64_t guest_14B058(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.reserve_frame(16);
  g.store64(g.sp(), ctx.r(kRa));
  ctx.r(kRa) = g.load64(g.sp());
  g.release_frame(16);
  return g.tail_jump(Callee::kObjectDescription, DescriptionCallback::kJump);
}

// a0 = the cell, a1 = x, a2 = y: queues the description callback (cell, x, y, 0).
std::uint64_t guest_14B070(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.r(kA3) = ctx.r(kA2);
  ctx.r(kA2) = ctx.r(kA1);
  ctx.r(kA1) = ctx.r(kA0);
  ctx.set_w(kA0, Routine::kDescriptionCallback);
  ctx.r(kT0) = 0;
  return g.tail_jump(Callee::kQueueCallback, 0x14B0A0);
}

// a0 = the cell list, a1 = its length, a2 = the result word's address, a3 = the finished word's:
// the words taken, the cursor at cell 0, the list copied, undecided, and the panel's state
// entered. The cell table holds fourteen words; a longer list is refused before any store.
std::uint64_t guest_14B0B0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (ctx.w(kA1) > Word::kCellCapacity) {
    throw std::runtime_error("14B0B0 cell list exceeds its table");
  }
  g.store32(Word::kResultAddress, ctx.w(kA2));
  g.store32(Word::kFinishedAddress, ctx.w(kA3));
  g.store32(Word::kCellCount, ctx.w(kA1));
  g.store32(Word::kRow, 0);
  g.store32(Word::kColumn, 0);
  for (std::uint32_t i = 0; static_cast<std::int32_t>(i) < static_cast<std::int32_t>(ctx.w(kA1));
       ++i) {
    if (i > 0) g.loop(kCopyLoop);
    g.store32(Word::kCells + 4 * i, g.load32(ctx.w(kA0) + 4 * i));
  }
  g.store32(Word::kDecided, 0);
  g.store32(Word::kClosing, 0);
  g.store32(Word::kCancelled, 0);
  ctx.set_w(kA0, kDescriptor);
  return g.tail_jump(Callee::kEnter, 0x14B128);
}

}  // namespace

void register_culprit_panel(TranslatedFunctionTable& table) {
  table.add(Routine::kIdentity, guest_14B020);
  table.add(Routine::kSubstitute, guest_14B028);
  table.add(Routine::kDescriptionCallback, guest_14B058);
  table.add(Routine::kQueueDescription, guest_14B070);
  table.add(Routine::kOpen, guest_14B0B0);
}

}  // namespace hq7
