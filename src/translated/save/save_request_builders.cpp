// The save requests a card action of the player turns into, each posted to worker A: the write of
// a new game's slot (the pending save, else the last posted request, else a new game's record of
// sections 7 and 0 written on the spot), the write of an existing save (the pending save or the
// last posted request), the read of a slot into the pending buffer, and the request that names
// only a card port.

#include <cstdint>

#include "guest/translation_kit.h"
#include "persist/save_module_words.h"
#include "translated/save/save_module.h"
#include "translated/save/save_request_copy.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kNewGameWrite = 0x105538;
  static constexpr std::uint32_t kWrite = 0x1057B8;
  static constexpr std::uint32_t kRead = 0x105928;
  static constexpr std::uint32_t kPortOnly = 0x105DE8;
};

struct Callee {
  static constexpr std::uint32_t kPost = 0x1049F0;
  static constexpr std::uint32_t kAutoSaveOff = 0x106178;
  static constexpr std::uint32_t kInitRequest = 0x102788;
  static constexpr std::uint32_t kHeaderWriter = CheckpointSections::kWriters[0];
  static constexpr std::uint32_t kSignatureWriter = CheckpointSections::kWriters[7];
};

using R = SaveRequest;

// The request codes of the four builders.
constexpr std::uint32_t kNewGameWriteCode = 2;
constexpr std::uint32_t kWriteCode = 3;
constexpr std::uint32_t kReadCode = 5;
constexpr std::uint32_t kPortOnlyCode = 7;

// A last posted request of one of these codes names a save that can be written again.
bool writable_again(std::uint32_t code) { return code == R::kWaiting || code == R::kBuiltSaveCode; }

// The words of the request on the frame that every builder sets before it posts: a0 the port, the
// code, a1 the slot and, for the two writes, a2 the auto-save flag (given in the registers named).
void set_posted_words(GuestCode& g, std::uint32_t request, std::uint32_t code, int port, int slot,
                      int auto_save) {
  GuestContext& ctx = g.context();
  g.store32(request + R::kPort, ctx.w(port));
  g.store32(request + R::kCode, code);
  g.store32(request + R::kSlot, ctx.w(slot));
  if (auto_save >= 0) g.store32(request + R::kAutoSave, ctx.w(auto_save));
}

std::uint64_t leave(GuestCode& g, const GuestFrame& frame, std::uint32_t result) {
  g.context().set_w(kV0, result);
  frame.close(g);
  return g.ret();
}

// The two writes: the request at sp+0, s0 the port, s1 the slot, s2 the auto-save flag. Only a
// new game's write builds a record of its own when no save waits and none was posted before.
struct Write {
  std::uint32_t code;
  bool new_game;
  GuestFrame frame;
  std::uint32_t notice_site;
  std::uint32_t pending_post_site;
  std::uint32_t last_post_site;
  std::uint32_t signature_site;
  std::uint32_t header_site;
  std::uint32_t new_game_post_site;
};

// A new game's write keeps the copy of the pending request whose buffer its record goes to at
// sp+48.
constexpr std::uint32_t kRecordCopy = 48;

constexpr Write kNewGameWrite{
    kNewGameWriteCode, true,     {128, {{kS0, 96}, {kS1, 104}, {kS2, 112}, {kRa, 120}}},
    0x105560,          0x1055A8, 0x105600,
    0x105690,          0x1056E4, 0x105720};
constexpr Write kWriteAgain{
    kWriteCode, false,    {80, {{kS0, 48}, {kS1, 56}, {kS2, 64}, {kRa, 72}}},
    0x1057E0,   0x105828, 0x105880,
    0x1058A0,   0x1058B0, 0x1058C0};

// Posts the request on the frame with the write's words; the call's v0 comes back.
bool post_write(GuestCode& g, const Write& write, std::uint32_t site) {
  set_posted_words(g, g.sp(), write.code, kS0, kS1, kS2);
  g.context().set_w(kA0, g.sp());
  return g.call(Callee::kPost, site);
}

// a0 port, a1 slot, a2 auto-save flag: the write S posted. v0 = 1 when the request was posted.
template <const Write& S>
std::uint64_t run_write(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case S.notice_site + 8:
      goto after_notice;
    case S.pending_post_site + 8:
    case S.new_game_post_site + 8:
      goto after_pending_post;
    case S.last_post_site + 8:
      goto after_last_post;
    case S.signature_site + 8:
      goto after_signature;
    case S.header_site + 8:
      goto after_header;
    default:
      break;
  }
  S.frame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  if (ctx.w(kS2) != 0) {
    if (!g.call(Callee::kAutoSaveOff, S.notice_site)) return 0;
  }
after_notice:
  if (g.load32(R::kPendingSystemRecord + R::kCode) == R::kWaiting) {
    copy_save_request(g, g.sp(), R::kPendingSystemRecord);
    if (!post_write(g, S, S.pending_post_site)) return 0;
    goto after_pending_post;
  }
  if (writable_again(g.load32(R::kLastPosted + R::kCode))) {
    copy_save_request(g, g.sp(), R::kLastPosted);
    if (!post_write(g, S, S.last_post_site)) return 0;
    goto after_last_post;
  }
  if (!S.new_game || g.load32(R::kPendingSystemRecord + R::kCode) != 0) {
    return leave(g, S.frame, 0);
  }

  // A game without a save: its record of the signature and the header goes to the pending
  // buffer first.
  copy_save_request(g, g.sp() + kRecordCopy, R::kPendingSystemRecord);
  {
    const std::uint32_t base = request_buffer(g, g.sp() + kRecordCopy);
    ctx.set_w(kA1, section_save_area(g, base, CheckpointSections::kSignature));
    ctx.set_w(kA0, base + SaveRecord::kSectionOffsets[CheckpointSections::kSignature]);
  }
  if (!g.call(Callee::kSignatureWriter, S.signature_site)) return 0;
after_signature:
  if (ctx.w(kV0) == 0) return leave(g, S.frame, 0);
  {
    const std::uint32_t base = request_buffer(g, g.sp() + kRecordCopy);
    ctx.set_w(kA1, section_save_area(g, base, CheckpointSections::kHeader));
    ctx.set_w(kA0, base);
  }
  if (!g.call(Callee::kHeaderWriter, S.header_site)) return 0;
after_header:
  if (ctx.w(kV0) == 0) return leave(g, S.frame, 0);
  copy_save_request(g, g.sp(), R::kPendingSystemRecord);
  if (!post_write(g, S, S.new_game_post_site)) return 0;
after_pending_post:
  if (ctx.w(kV0) == 0) return leave(g, S.frame, 0);
  hand_on_pending_save(g);
  return leave(g, S.frame, 1);
after_last_post:
  return leave(g, S.frame, ctx.w(kV0) != 0 ? 1 : 0);
}

struct Read {
  static constexpr GuestFrame kFrame{64, {{kRa, 48}}};
  static constexpr std::uint32_t kRequest = 0;
  static constexpr std::uint32_t kNoticeSite = 0x105978;
  static constexpr std::uint32_t kPostSite = 0x105984;
};

// a0 port, a1 slot: the slot's save read into the pending buffer (file toggle 0, the pending
// request's auto-save flag kept). v0 = 1 when the request was posted.
std::uint64_t guest_105928(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Read;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kNoticeSite + 8:
      goto after_notice;
    case F::kPostSite + 8:
      goto after_post;
    default:
      break;
  }
  F::kFrame.open(g);
  copy_save_request(g, g.sp() + F::kRequest, R::kPendingSystemRecord);
  set_posted_words(g, g.sp() + F::kRequest, kReadCode, kA0, kA1, -1);
  g.store32(g.sp() + F::kRequest + R::kCopy, 0);
  if (!g.call(Callee::kAutoSaveOff, F::kNoticeSite)) return 0;
after_notice:
  ctx.set_w(kA0, g.sp() + F::kRequest);
  if (!g.call(Callee::kPost, F::kPostSite)) return 0;
after_post:
  if (ctx.w(kV0) == 0) return leave(g, F::kFrame, 0);
  hand_on_pending_save(g);
  return leave(g, F::kFrame, 1);
}

struct PortOnly {
  static constexpr GuestFrame kFrame{64, {{kS0, 48}, {kRa, 56}}};
  static constexpr std::uint32_t kRequest = 0;
  static constexpr std::uint32_t kInitSite = 0x105E00;
  static constexpr std::uint32_t kPostSite = 0x105E18;
};

// a0 port: a request that names only the port (slot, buffer and toggle -1). v0 = 1 when posted.
std::uint64_t guest_105DE8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = PortOnly;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kInitSite + 8:
      goto after_init;
    case F::kPostSite + 8:
      goto after_post;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.sp() + F::kRequest);
  if (!g.call(Callee::kInitRequest, F::kInitSite)) return 0;
after_init:
  g.store32(g.sp() + F::kRequest + R::kPort, ctx.w(kS0));
  g.store32(g.sp() + F::kRequest + R::kCode, kPortOnlyCode);
  ctx.set_w(kA0, g.sp() + F::kRequest);
  if (!g.call(Callee::kPost, F::kPostSite)) return 0;
after_post:
  return leave(g, F::kFrame, ctx.w(kV0) != 0 ? 1 : 0);
}

}  // namespace

void register_save_request_builders(TranslatedFunctionTable& table) {
  table.add(Routine::kNewGameWrite, run_write<kNewGameWrite>);
  table.add(Routine::kWrite, run_write<kWriteAgain>);
  table.add(Routine::kRead, guest_105928);
  table.add(Routine::kPortOnly, guest_105DE8);
}

}  // namespace hq7
