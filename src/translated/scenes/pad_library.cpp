// The game's pad library: the readers of the held and newly pressed buttons of a port, the
// resets of a record's edge and repeat state, the logical port lookup, and the per-frame input
// ownership step that decides whether the ordinary game code may read port 0. Port 0's record is
// filled each frame by the frame's input before the ownership step runs; nothing fills port 1's.

#include <cstdint>

#include "guest/pad_record.h"
#include "guest/translation_kit.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

using P = PadRecord;

struct Routine {
  static constexpr std::uint32_t kRecordOfPortWord = 0x15ECE0;
  static constexpr std::uint32_t kHeld = 0x15F040;
  static constexpr std::uint32_t kResetEdges = 0x15F120;
  static constexpr std::uint32_t kNewlyPressed = 0x15F168;
  static constexpr std::uint32_t kResetRepeatA = 0x15F3E0;
  static constexpr std::uint32_t kResetRepeatB = 0x15F4E8;
  static constexpr std::uint32_t kRearmRepeatB = 0x15F528;
  static constexpr std::uint32_t kResolvePort = 0x15F9E0;
  static constexpr std::uint32_t kOwnerHeld = 0x15FDE0;
  static constexpr std::uint32_t kOwnerNewlyPressed = 0x15FE30;
  static constexpr std::uint32_t kOwnerBoth = 0x15FEC8;
  static constexpr std::uint32_t kPortOneHeld = 0x1600F8;
  static constexpr std::uint32_t kPortOneNewlyPressed = 0x160148;
  static constexpr std::uint32_t kPortOneBoth = 0x1601E0;
  static constexpr std::uint32_t kOwnership = 0x175D98;
  static constexpr std::uint32_t kOwnsPort = 0x175E70;
};

// The object step the ownership routine runs after its first read.
constexpr std::uint32_t kObjectStep = 0x16FC00;

constexpr std::uint32_t kOrdinaryOwner = 0;
constexpr std::uint32_t kPortOne = 1;

// a0 port: v0 = the logical port table's entry (a0 & 15) for a logical port, else a0.
std::uint64_t guest_15F9E0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, ctx.w(kA0));
  if ((ctx.w(kA0) & P::kLogicalPortBit) != 0) {
    ctx.set_w(kV0, g.load32(P::kLogicalPorts + 4 * (ctx.w(kA0) & P::kLogicalPortMask)));
  }
  return g.ret();
}

struct RecordOfPortWord {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kResolveSite = 0x15ECF0;
};

// a0 address of a port word: the word resolved and written back; v0 = the port's record.
std::uint64_t guest_15ECE0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = RecordOfPortWord;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kRecordOfPortWord:
      break;
    case F::kResolveSite + 8:
      goto after_resolve;
    default:
      raise_unknown_resume_point(Routine::kRecordOfPortWord, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0)));
  if (!g.call(Routine::kResolvePort, F::kResolveSite)) return 0;
after_resolve:
  g.store32(ctx.w(kS0), ctx.w(kV0));
  ctx.set_w(kV0, P::record(ctx.w(kV0)));
  F::kFrame.close(g);
  return g.ret();
}

// The frame of the routines that resolve their port a0 through a word on their stack and keep
// a1 in s0; after the call v0 holds the record.
struct PortRoutine {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kPortWord = 16;
};

void open_port_routine(GuestCode& g) {
  GuestContext& ctx = g.context();
  PortRoutine::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  g.store32(g.sp() + PortRoutine::kPortWord, ctx.w(kA0));
  ctx.set_w(kA0, g.sp() + PortRoutine::kPortWord);
}

// a0 port: the routine at kEntry resolves the port's record at `kSite`, then runs `body` on it
// (s0 holds a1, the stack word the resolved port). A reader answers v0 = 1 when the record is
// connected, else 0.
template <std::uint32_t kEntry, std::uint32_t kSite, void (*body)(GuestCode&, std::uint32_t record),
          bool kReader>
std::uint64_t port_routine(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry:
      break;
    case kSite + 8:
      goto after_record;
    default:
      raise_unknown_resume_point(kEntry, ctx.pc);
  }
  open_port_routine(g);
  if (!g.call(Routine::kRecordOfPortWord, kSite)) return 0;
after_record:
  body(g, ctx.w(kV0));
  if constexpr (kReader) ctx.set_w(kV0, g.load32(ctx.w(kV0) + P::kConnected) != 0 ? 1 : 0);
  PortRoutine::kFrame.close(g);
  return g.ret();
}

// The held buttons into the word at s0.
void store_held(GuestCode& g, std::uint32_t record) {
  g.store16(g.context().w(kS0), g.load16(record + P::kHeldButtons));
}

// The buttons the last sample newly pressed into the word at s0, a pending sample taken first.
void store_newly_pressed(GuestCode& g, std::uint32_t record) {
  g.store16(g.context().w(kS0), take_pad_record_edges(g, record));
}

// a0 port, a1 address of a 16-bit word.
constexpr TranslatedFunction guest_15F040 =
    port_routine<Routine::kHeld, 0x15F058, store_held, true>;
constexpr TranslatedFunction guest_15F168 =
    port_routine<Routine::kNewlyPressed, 0x15F180, store_newly_pressed, true>;

// The edge reset: both samples taken as seen, nothing pending and nothing newly pressed.
void reset_edges(GuestCode& g, std::uint32_t record) {
  g.store32(record + P::kPort, g.load32(g.sp() + PortRoutine::kPortWord));
  g.store16(record + P::kPreviousSample, g.load16(record + P::kSample));
  g.store16(record + P::kSecondPrevious, g.load16(record + P::kSecondSample));
  g.store32(record + P::kSecondPending, 0);
  g.store32(record + P::kPendingSample, 0);
  g.store16(record + P::kSecondNewlyPressed, 0);
  g.store16(record + P::kNewlyPressed, 0);
}

// A repeat block's reset: nothing pending, the count restarted, the sample taken as seen.
template <std::uint32_t kBlock>
void reset_repeat(GuestCode& g, std::uint32_t record) {
  using R = P::Repeat;
  const std::uint32_t block = record + kBlock;
  g.store32(block + R::kPending, 0);
  g.store32(block + R::kCounter, 1);
  g.store16(block + R::kPrevious, g.load16(block + R::kButtons));
  g.store16(block + R::kOutput, 0);
  g.store32(block + R::kStarting, 1);
}

// The direction repeat's re-arm: the count restarted.
void rearm_repeat_b(GuestCode& g, std::uint32_t record) {
  g.store32(record + P::kRepeatB + P::Repeat::kCounter, 1);
  g.store32(record + P::kRepeatB + P::Repeat::kStarting, 1);
}

// a0 port.
constexpr TranslatedFunction guest_15F120 =
    port_routine<Routine::kResetEdges, 0x15F134, reset_edges, false>;
constexpr TranslatedFunction guest_15F3E0 =
    port_routine<Routine::kResetRepeatA, 0x15F3F4, reset_repeat<P::kRepeatA>, false>;
constexpr TranslatedFunction guest_15F4E8 =
    port_routine<Routine::kResetRepeatB, 0x15F4FC, reset_repeat<P::kRepeatB>, false>;
constexpr TranslatedFunction guest_15F528 =
    port_routine<Routine::kRearmRepeatB, 0x15F53C, rearm_repeat_b, false>;

struct OwnsPort {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kResolveSite = 0x175E80;
};

// a0 owner, a1 port: v0 = 1 for a port other than 0, else whether a0 owns port 0.
std::uint64_t guest_175E70(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = OwnsPort;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kOwnsPort:
      break;
    case F::kResolveSite + 8:
      goto after_resolve;
    default:
      raise_unknown_resume_point(Routine::kOwnsPort, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kA0) = ctx.r(kA1);
  if (!g.call(Routine::kResolvePort, F::kResolveSite)) return 0;
after_resolve:
  if (ctx.w(kV0) != 0) {
    ctx.set_w(kV0, 1);
  } else {
    ctx.set_w(kV0, g.load32(P::kOwnerWord) == ctx.w(kS0) ? 1 : 0);
  }
  F::kFrame.close(g);
  return g.ret();
}

// The frame of the owner's readers: the output addresses a0 and a1 in s0 and s1.
struct OwnerReader {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
};

// Opens the reader's frame and asks at `site` whether the ordinary code may read `port`.
bool ask_owner(GuestCode& g, std::uint32_t port, std::uint32_t site) {
  GuestContext& ctx = g.context();
  OwnerReader::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kA0, kOrdinaryOwner);
  ctx.set_w(kA1, port);
  return g.call(Routine::kOwnsPort, site);
}

// Not the owner: 0 into the output at s0 (and at s1 first when both are read), v0 = 0.
std::uint64_t refuse_read(GuestCode& g, bool both) {
  GuestContext& ctx = g.context();
  if (both) g.store16(ctx.w(kS1), 0);
  g.store16(ctx.w(kS0), 0);
  ctx.set_w(kV0, 0);
  OwnerReader::kFrame.close(g);
  return g.ret();
}

// One reader of `port` into the output at s0: a tail jump to `reader` at `jump_site`.
std::uint64_t read_into_s0(GuestCode& g, std::uint32_t port, std::uint32_t reader,
                           std::uint32_t jump_site) {
  GuestContext& ctx = g.context();
  ctx.set_w(kA0, port);
  ctx.r(kA1) = ctx.r(kS0);
  OwnerReader::kFrame.close(g);
  return g.tail_jump(reader, jump_site);
}

// a0 address of a 16-bit word: `kReader` of `kPort` into it while the ordinary code may read the
// port, else 0; v0 the reader's, else 0.
template <std::uint32_t kEntry, std::uint32_t kPort, std::uint32_t kReader,
          std::uint32_t kOwnerSite, std::uint32_t kJumpSite>
std::uint64_t owner_reader(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry:
      break;
    case kOwnerSite + 8:
      goto after_owner;
    default:
      raise_unknown_resume_point(kEntry, ctx.pc);
  }
  if (!ask_owner(g, kPort, kOwnerSite)) return 0;
after_owner:
  if (ctx.w(kV0) == 0) return refuse_read(g, false);
  return read_into_s0(g, kPort, kReader, kJumpSite);
}

constexpr TranslatedFunction guest_15FDE0 =
    owner_reader<Routine::kOwnerHeld, 0, Routine::kHeld, 0x15FDF8, 0x15FE18>;
constexpr TranslatedFunction guest_15FE30 =
    owner_reader<Routine::kOwnerNewlyPressed, 0, Routine::kNewlyPressed, 0x15FE48, 0x15FE68>;
constexpr TranslatedFunction guest_1600F8 =
    owner_reader<Routine::kPortOneHeld, kPortOne, Routine::kHeld, 0x160110, 0x160130>;
constexpr TranslatedFunction guest_160148 =
    owner_reader<Routine::kPortOneNewlyPressed, kPortOne, Routine::kNewlyPressed, 0x160160,
                 0x160180>;

// a0, a1 addresses of 16-bit words: the held buttons of `kPort` into a0's, the newly pressed ones
// into a1's, while the ordinary code may read the port; else 0 into both.
template <std::uint32_t kEntry, std::uint32_t kPort, std::uint32_t kOwnerSite,
          std::uint32_t kHeldSite, std::uint32_t kJumpSite>
std::uint64_t owner_reader_both(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kEntry:
      break;
    case kOwnerSite + 8:
      goto after_owner;
    case kHeldSite + 8:
      goto after_held;
    default:
      raise_unknown_resume_point(kEntry, ctx.pc);
  }
  if (!ask_owner(g, kPort, kOwnerSite)) return 0;
after_owner:
  if (ctx.w(kV0) == 0) return refuse_read(g, true);
  ctx.set_w(kA0, kPort);
  ctx.r(kA1) = ctx.r(kS0);
  if (!g.call(Routine::kHeld, kHeldSite)) return 0;
after_held:
  ctx.r(kS0) = ctx.r(kS1);
  return read_into_s0(g, kPort, Routine::kNewlyPressed, kJumpSite);
}

constexpr TranslatedFunction guest_15FEC8 =
    owner_reader_both<Routine::kOwnerBoth, 0, 0x15FEE0, 0x15FF08, 0x15FF2C>;
constexpr TranslatedFunction guest_1601E0 =
    owner_reader_both<Routine::kPortOneBoth, kPortOne, 0x1601F8, 0x160220, 0x160244>;

struct Ownership {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kHeldWord = 16;
  static constexpr std::uint32_t kHeldSite = 0x175DAC;
  static constexpr std::uint32_t kObjectStepSite = 0x175DB4;
  static constexpr std::uint32_t kRequestLoopHead = 0x175DC4;
  static constexpr std::uint32_t kResetEdgesSite = 0x175E28;
  static constexpr std::uint32_t kResetRepeatASite = 0x175E30;
  static constexpr std::uint32_t kResetRepeatBSite = 0x175E38;
};

// The frame's input ownership: owner 5, else 6, takes port 0 while its request word is set, else
// the ordinary code; a change of owner resets port 0's edges and repeats. s0 holds the new owner.
std::uint64_t guest_175D98(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Ownership;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kHeldSite + 8:
      goto after_held;
    case F::kObjectStepSite + 8:
      goto after_object_step;
    case F::kResetEdgesSite + 8:
      goto after_reset_edges;
    case F::kResetRepeatASite + 8:
      goto after_reset_repeat_a;
    case F::kResetRepeatBSite + 8:
      goto after_reset_repeat_b;
    case Routine::kOwnership:
      break;
    default:
      raise_unknown_resume_point(Routine::kOwnership, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.set_w(kA0, 0);
  ctx.set_w(kA1, g.sp() + F::kHeldWord);
  if (!g.call(Routine::kHeld, F::kHeldSite)) return 0;
after_held:
  if (!g.call(kObjectStep, F::kObjectStepSite)) return 0;
after_object_step:
  ctx.set_w(kS0, kOrdinaryOwner);
  ctx.set_w(kV1, 0);  // the change
  for (std::uint32_t owner = P::kFirstRequestOwner;; ++owner) {
    if (g.load32(P::request_word(owner)) != 0) {
      ctx.set_w(kS0, owner);
      ctx.set_w(kV1, g.load32(P::kOwnerWord) != owner ? 1 : 0);
      break;
    }
    if (owner == P::kLastRequestOwner) break;
    g.loop(F::kRequestLoopHead);
  }
  if (ctx.w(kS0) == kOrdinaryOwner && g.load32(P::kOwnerWord) != 0) ctx.set_w(kV1, 1);
  if (ctx.w(kV1) != 0) {
    ctx.set_w(kA0, 0);
    if (!g.call(Routine::kResetEdges, F::kResetEdgesSite)) return 0;
  after_reset_edges:
    ctx.set_w(kA0, 0);
    if (!g.call(Routine::kResetRepeatA, F::kResetRepeatASite)) return 0;
  after_reset_repeat_a:
    ctx.set_w(kA0, 0);
    if (!g.call(Routine::kResetRepeatB, F::kResetRepeatBSite)) return 0;
  }
after_reset_repeat_b:
  g.store32(P::kOwnerWord, ctx.w(kS0));
  F::kFrame.close(g);
  return g.ret();
}

}  // namespace

void register_pad_library(TranslatedFunctionTable& table) {
  table.add(Routine::kRecordOfPortWord, guest_15ECE0);
  table.add(Routine::kHeld, guest_15F040);
  table.add(Routine::kResetEdges, guest_15F120);
  table.add(Routine::kNewlyPressed, guest_15F168);
  table.add(Routine::kResetRepeatA, guest_15F3E0);
  table.add(Routine::kResetRepeatB, guest_15F4E8);
  table.add(Routine::kRearmRepeatB, guest_15F528);
  table.add(Routine::kResolvePort, guest_15F9E0);
  table.add(Routine::kOwnerHeld, guest_15FDE0);
  table.add(Routine::kOwnerNewlyPressed, guest_15FE30);
  table.add(Routine::kOwnerBoth, guest_15FEC8);
  table.add(Routine::kPortOneHeld, guest_1600F8);
  table.add(Routine::kPortOneNewlyPressed, guest_160148);
  table.add(Routine::kPortOneBoth, guest_1601E0);
  table.add(Routine::kOwnership, guest_175D98);
  table.add(Routine::kOwnsPort, guest_175E70);
}

}  // namespace hq7
