// The card screens' table of the two card ports: the four refreshes (both ports or one, with or
// without change detection and settling) that copy the ports' status and derive a state from it,
// the message and next step of a state, the port offered first, the fresh card checks and the
// copies of the auto-save target.

#include <cstdint>

#include "translated/menu/card_screen_kit.h"
#include "translated/menu/menu_module.h"

namespace hq7 {

namespace {

using namespace card_screen;
using T = CardPortTable;
using P = ScreenPortStatus;

// A member of the refresh family: the ports it covers, whether it detects changes and settles,
// and the word it marks busy or changed.
struct RefreshMember {
  // Guest address of the routine. refresh_ports counts its resume offsets and call sites from it.
  std::uint32_t entry;
  // Besides the loop range, this picks the shared busy word and settle counter over the port's own
  // pair.
  bool both_ports;
  bool settles;
};

constexpr RefreshMember kRefreshBoth{Routines::kRefreshBoth, true, false};
constexpr RefreshMember kRefreshBothSettled{Routines::kRefreshBothSettled, true, true};
constexpr RefreshMember kRefreshPortSettled{Routines::kRefreshPortSettled, false, true};
constexpr RefreshMember kRefreshPort{Routines::kRefreshPort, false, false};

// Call sites by their offset from the member's entry.
struct RefreshSites {
  // A routine resumes 8 bytes past its call site, after the jump and its delay slot, so the call
  // at 0x34 resumes at 0x3C.
  static constexpr std::uint32_t kReadPorts = 0x14;
  static constexpr std::uint32_t kStatus = 0x34;
  static constexpr std::uint32_t kValidSaves = 0x94;
  static constexpr std::uint32_t kFreeSlots = 0xB4;
  static constexpr std::uint32_t kHasRoom = 0xCC;
  static constexpr std::uint32_t kDamagedSaves = 0xE4;
  // The last two are loop heads, handed to g.loop when the port advances, and have no resume case.
  static constexpr std::uint32_t kReadLoop = 0x2C;
  static constexpr std::uint32_t kDeriveLoop = 0x8C;
};

// s0 the port at hand, s1 the last port covered.
constexpr GuestFrame kRefreshFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};

// 1 and 2 serve as status values too: in load mode refresh_ports compares the status read with
// them before it picks a state.
constexpr std::uint32_t kStateCardOk = 1;
constexpr std::uint32_t kStateOther = 2;
constexpr std::uint32_t kStateNoRoom = 5;
constexpr std::uint32_t kStateFull = 9;
constexpr std::uint32_t kStateHasSaves = 6;
constexpr std::uint32_t kStateDamaged = 8;
constexpr std::uint32_t kStateNoSaves = 7;

// A refresh of both ports has one word for the pair, so the port argument has no effect there.
std::uint32_t flag_word(const RefreshMember& member, std::uint32_t port) {
  return member.both_ports ? T::kBusy : T::port_word(T::kChanged, port);
}
// Must choose by the same rule as flag_word, because the settle count runs while that word is set.
std::uint32_t counter_byte(const RefreshMember& member, std::uint32_t port) {
  return member.both_ports ? T::kSettleCounter : T::kPortSettleCounter + port;
}

// Run again before each query of a port, since a called routine may overwrite the argument
// registers.
void set_port_query(GuestContext& ctx, std::uint32_t port) {
  ctx.set_w(kA0, P::kCopy);
  ctx.set_w(kA1, port);
}

// 0 when every covered status is known (and settled) and the states were derived, 1 otherwise.
std::uint64_t refresh_ports(const RefreshMember& member, CallerToken token, GuestContext& ctx,
                            GuestMemory& memory) {
  using S = RefreshSites;
  // When g.call is false the function leaves with 0 and is entered again later with ctx.pc at the
  // return point. C++ locals are gone by then, so the current and last port live in s0 and s1, and
  // the rest is read back from guest memory.
  GuestCode g(token, ctx, memory);
  const std::uint32_t entry = member.entry;
  const auto port = [&] { return ctx.w(kS0); };
  const auto state_word = [&] { return T::port_word(T::kPortState, port()); };
  switch (ctx.pc - entry) {
    case 0:
      break;
    case S::kReadPorts + 8:
      goto after_read_ports;
    case S::kStatus + 8:
      goto after_status;
    case S::kValidSaves + 8:
      goto after_valid_saves;
    case S::kFreeSlots + 8:
      goto after_free_slots;
    case S::kHasRoom + 8:
      goto after_has_room;
    case S::kDamagedSaves + 8:
      goto after_damaged_saves;
    default:
      raise_unknown_resume_point(entry, ctx.pc);
  }
  kRefreshFrame.open(g);
  // For a single port s0 and s1 both take a0, so the two loops below run once.
  ctx.set_w(kS0, member.both_ports ? 0 : ctx.w(kA0));
  ctx.set_w(kS1, member.both_ports ? 1 : ctx.w(kA0));
  ctx.set_w(kA0, P::kCopy);
  if (!g.call(Routines::kReadPorts, entry + S::kReadPorts)) return 0;
after_read_ports:
  // Without settling the word is raised before the statuses are read and lowered once they are
  // known. If the gate below returns 1, it stays raised.
  if (!member.settles) g.store32(flag_word(member, port()), 1);
read_status:
  set_port_query(ctx, port());
  if (!g.call(Routines::kPortState, entry + S::kStatus)) return 0;
// The braces end the scope of the constants before the next label, because C++ forbids a jump past
// an initialization into its scope.
after_status : {
  const std::uint32_t status = ctx.w(kV0);
  const std::uint32_t status_word = T::port_word(T::kStatus, port());
  const std::uint32_t previous_word = T::port_word(T::kPreviousStatus, port());
  // Without settling both words take the new status, so no difference between them remains. With
  // settling the old status moves to the previous word first: old 0 and new 1 leave previous 0,
  // status 1 and the flag raised.
  if (!member.settles) {
    g.store32(status_word, status);
    g.store32(previous_word, status);
  } else {
    const std::uint32_t old = g.load32(status_word);
    g.store32(previous_word, old);
    g.store32(status_word, status);
    if (old != status && g.load32(flag_word(member, port())) == 0) {
      g.store32(flag_word(member, port()), 1);
    }
  }
  if (port() != ctx.w(kS1)) {
    ctx.set_w(kS0, port() + 1);
    g.loop(entry + S::kReadLoop);
    goto read_status;
  }
}
  // The settle count, then the gate.
  ctx.set_w(kS0, member.both_ports ? 0 : ctx.w(kS1));
  // Counts calls while the flag is raised and wraps to 0 at kSettleCalls. Were that 3, the calls
  // would leave 1, 2 and 0, and the third could pass the gate. A further status change during the
  // count does not restart it.
  if (member.settles && g.load32(flag_word(member, port())) != 0) {
    const std::uint32_t counter = counter_byte(member, port());
    const auto counted = static_cast<std::uint8_t>(g.load8(counter) + 1);
    g.store8(counter, counted >= T::kSettleCalls ? 0 : counted);
  }
  // One unknown status holds back the whole refresh: v0 is 1 and the states of both ports keep
  // their old values. The local p leaves s0 at the first port for the lines below.
  for (std::uint32_t p = port(); p <= ctx.w(kS1); ++p) {
    if (g.load32(T::port_word(T::kStatus, p)) == 0) {
      ctx.set_w(kV0, 1);
      kRefreshFrame.close(g);
      return g.ret();
    }
  }
  // A nonzero count means the change has not settled yet. This test follows the count above, so
  // the call that wraps the counter is also the one that goes on to derive.
  if (member.settles && g.load8(counter_byte(member, port())) != 0) {
    ctx.set_w(kV0, 1);
    kRefreshFrame.close(g);
    return g.ret();
  }
  // Lowered only past both gates; clearing it sooner would stop the settle count. s0 is still the
  // first port here, which matters for the per-port word.
  g.store32(flag_word(member, port()), 0);
derive:
  set_port_query(ctx, port());
  if (!g.call(Routines::kPortValidSaves, entry + S::kValidSaves)) return 0;
after_valid_saves : {
  const std::uint32_t valid = ctx.w(kV0);
  g.store32(T::port_word(T::kFileCount, port()), valid);
  const std::uint32_t status = g.load32(T::port_word(T::kStatus, port()));
  // Save mode is tested first and wins if both mode words are set. With neither set, the file
  // count is updated but the state word is left as it was.
  if (g.load32(T::kSaveMode) != 0) {
    // Stored before the further queries, which replace it only on a problem. A port with status 1,
    // no valid saves, a free slot and enough room therefore ends in state 1.
    g.store32(state_word(), status);
    // A port that already holds a valid save needs no free slot or room, so its state stays equal
    // to the status.
    if (valid != 0) goto next_port;
    set_port_query(ctx, port());
    if (!g.call(Routines::kPortFreeSlots, entry + S::kFreeSlots)) return 0;
    // The label is shared with the resume path, so the result is handled alike whether the call
    // returned at once or later.
    goto after_free_slots;
  }
  if (g.load32(T::kLoadMode) == 0) goto next_port;
  if (status == kStateCardOk) {
    // The count is compared as signed, so a negative result does not pass for saves and goes on to
    // the damaged count.
    if (static_cast<std::int32_t>(valid) > 0) {
      g.store32(state_word(), kStateHasSaves);
      goto next_port;
    }
    set_port_query(ctx, port());
    if (!g.call(Routines::kPortDamagedSaves, entry + S::kDamagedSaves)) return 0;
    goto after_damaged_saves;
  }
  // In load mode a status other than 1 asks for no damaged count: 2 stays 2, and the rest, such as
  // 3, become 7.
  g.store32(state_word(), status == kStateOther ? kStateOther : kStateNoSaves);
  goto next_port;
}
after_free_slots:
  // Zero and negative slot counts both give state 9, and the room query is then skipped.
  if (v0_signed(ctx) < 1) {
    g.store32(state_word(), kStateFull);
    goto next_port;
  }
  set_port_query(ctx, port());
  if (!g.call(Routines::kPortHasRoom, entry + S::kHasRoom)) return 0;
after_has_room:
  if (ctx.w(kV0) == 0) g.store32(state_word(), kStateNoRoom);
  goto next_port;
after_damaged_saves:
  g.store32(state_word(), v0_signed(ctx) > 0 ? kStateDamaged : kStateNoSaves);
next_port:
  // Tested for equality before the step, so s0 ends on the last port and does not run past it.
  if (port() != ctx.w(kS1)) {
    ctx.set_w(kS0, port() + 1);
    g.loop(entry + S::kDeriveLoop);
    goto derive;
  }
  ctx.set_w(kV0, 0);
  kRefreshFrame.close(g);
  return g.ret();
}

// The four entries share one body and differ in the member passed, whose entry must match the
// address they are registered under.
std::uint64_t guest_1A3D38(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return refresh_ports(kRefreshBoth, token, ctx, memory);
}
std::uint64_t guest_1A3F08(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return refresh_ports(kRefreshBothSettled, token, ctx, memory);
}
std::uint64_t guest_1A4140(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return refresh_ports(kRefreshPortSettled, token, ctx, memory);
}
std::uint64_t guest_1A4328(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return refresh_ports(kRefreshPort, token, ctx, memory);
}

// The message of a state: the game's table names one of three cases; any other word is a jump
// out of the routine.
std::uint64_t guest_1A4650(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kJumpSite = 0x1A4670;
  constexpr std::uint32_t kCaseA = 0x1A4678;
  constexpr std::uint32_t kCaseB = 0x1A46D0;
  constexpr std::uint32_t kCaseNone = 0x1A46C8;
  GuestCode g(token, ctx, memory);
  // Set before the range check, so a state outside the table and a variant above 2 both return -1.
  set_v0(ctx, -1);
  const std::uint32_t state = ctx.w(kA0);
  // The unsigned compare also turns away negative states, since -1 reads as 0xFFFFFFFF.
  if (state >= T::kTableEntries) return g.ret();
  // The table holds 4-byte code addresses, so state 2 reads the word at offset 8. The address is
  // matched with the known cases instead of being jumped to.
  const std::uint32_t target = g.load32(T::kMessageTable + 4 * state);
  const std::uint32_t variant = ctx.w(kA1);
  if (target == kCaseA || target == kCaseB) {
    constexpr std::int32_t kMessagesA[] = {3, 7, 16};
    constexpr std::int32_t kMessagesB[] = {2, 6, 15};
    // Case A with variant 1 gives 7, case B with the same variant gives 6.
    if (variant < 3) set_v0(ctx, target == kCaseA ? kMessagesA[variant] : kMessagesB[variant]);
    return g.ret();
  }
  if (target == kCaseNone) return g.ret();
  return g.tail_jump_indirect(target, kJumpSite);
}

// The next step of a state, 15 (a card check) by default.
std::uint64_t guest_1A4720(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kJumpSite = 0x1A4740;
  GuestCode g(token, ctx, memory);
  set_v0(ctx, 15);
  const std::uint32_t state = ctx.w(kA0);
  if (state >= T::kTableEntries) return g.ret();
  const std::uint32_t target = g.load32(T::kNextStepTable + 4 * state);
  switch (target) {
    // Both addresses keep the 15 already in v0.
    case 0x1A4748:
    case 0x1A4754:
      return g.ret();
    case 0x1A4750:
      set_v0(ctx, 9);
      return g.ret();
    // Variant 1 gives 8 and variant 2 gives 33; other variants keep 15.
    case 0x1A475C: {
      const std::uint32_t variant = ctx.w(kA1);
      if (variant == 1) set_v0(ctx, 8);
      if (variant == 2) set_v0(ctx, 33);
      return g.ret();
    }
    default:
      return g.tail_jump_indirect(target, kJumpSite);
  }
}

// The auto-save port when its card is ready, else the first port in state 1, 4 or 9, else 0.
std::uint64_t guest_1A3AA0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kTargetSite = 0x1A3AB8;
  // ra is saved at 16, which leaves the low bytes of the frame for the two words the target
  // routine fills at sp and sp + 4.
  constexpr GuestFrame kFrame{32, {{kRa, 16}}};
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routines::kDefaultPort:
      break;
    case kTargetSite + 8:
      goto after_target;
    default:
      raise_unknown_resume_point(Routines::kDefaultPort, ctx.pc);
  }
  kFrame.open(g);
  ctx.set_w(kA0, g.sp());
  ctx.set_w(kA1, g.sp() + 4);
  if (!g.call(Routines::kAutoSaveTarget, kTargetSite)) return 0;
after_target : {
  // Read as signed so that a negative port is rejected before it is used as an index into the
  // state words.
  const std::int32_t auto_port = signed_word(g, g.sp());
  if (auto_port >= 0 &&
      g.load32(T::port_word(T::kPortState, static_cast<std::uint32_t>(auto_port))) == 1) {
    return menu_screens::leave_with(g, kFrame, auto_port);
  }
  // The state is the outer loop, so it outranks the port number: port 1 in state 1 is chosen over
  // port 0 in state 4. On equal states port 0 wins.
  for (const std::uint32_t wanted : {1u, 4u, 9u}) {
    for (std::uint32_t p = 0; p < T::kPortCount; ++p) {
      if (g.load32(T::port_word(T::kPortState, p)) == wanted) {
        return menu_screens::leave_with(g, kFrame, static_cast<std::int32_t>(p));
      }
    }
  }
  return menu_screens::leave_with(g, kFrame, 0);
}
}

std::uint64_t guest_1A3A28(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // All ones, or -1 as signed, equals neither port number, whereas 0 would select the first port.
  g.store32(T::kSelectedPort, 0xFFFFFFFF);
  return g.ret();
}

// A fresh card check asked of the save module; then the table cleared (1A3CC0) or marked busy
// (1A3C98). The states and the selection keep their values.
template <bool kClear>
std::uint64_t fresh_check(std::uint32_t entry, CallerToken token, GuestContext& ctx,
                          GuestMemory& memory) {
  constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  const std::uint32_t site = entry + 8;
  GuestCode g(token, ctx, memory);
  if (ctx.pc == site + 8) goto after_ask;
  if (ctx.pc != entry) raise_unknown_resume_point(entry, ctx.pc);
  kFrame.open(g);
  if (!g.call(Routines::kAskCardCheck, site)) return 0;
after_ask:
  // With the statuses at 0, the next settling refresh that reads a nonzero status sees a change
  // and starts its count from 0.
  if (kClear) {
    for (std::uint32_t p = 0; p < T::kPortCount; ++p) {
      g.store8(T::kPortSettleCounter + p, 0);
      g.store32(T::port_word(T::kStatus, p), 0);
      g.store32(T::port_word(T::kChanged, p), 0);
      g.store32(T::port_word(T::kPreviousStatus, p), 0);
      g.store32(T::port_word(T::kFileCount, p), 0);
    }
    g.store32(T::kBusy, 0);
    g.store8(T::kSettleCounter, 0);
  } else {
    // Raising the word alone is enough to make the settling refresh of both ports count, even if
    // no status changes.
    g.store32(T::kBusy, 1);
  }
  kFrame.close(g);
  return g.ret();
}

std::uint64_t guest_1A3CC0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return fresh_check<true>(Routines::kFreshCheck, token, ctx, memory);
}
std::uint64_t guest_1A3C98(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return fresh_check<false>(Routines::kFreshCheckBusy, token, ctx, memory);
}

// a0 = an AutoSaveTargetCopy: filled from the save module; v0 = its configured word.
std::uint64_t guest_1A2EE8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kTargetSite = 0x1A2F00;
  constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routines::kCopyAutoSave:
      break;
    case kTargetSite + 8:
      goto after_target;
    default:
      raise_unknown_resume_point(Routines::kCopyAutoSave, ctx.pc);
  }
  kFrame.open(g);
  // The record's address must outlive the call and a resume, and a0 is about to carry an argument,
  // so it moves to s0, which the frame saves for the caller.
  ctx.r(kS0) = ctx.r(kA0);
  // The target routine gets pointers into the record and so fills the port and slot in place.
  ctx.set_w(kA0, ctx.w(kS0) + AutoSaveTargetCopy::kPort);
  ctx.set_w(kA1, ctx.w(kS0) + AutoSaveTargetCopy::kSlot);
  if (!g.call(Routines::kAutoSaveTarget, kTargetSite)) return 0;
after_target:
  g.store32(ctx.w(kS0) + AutoSaveTargetCopy::kConfigured, ctx.w(kV0));
  kFrame.close(g);
  return g.ret();
}

std::uint64_t guest_1A2ED8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Port and slot 0 are ordinary numbers, so it is the configured word at 0 that tells a cleared
  // record from one naming them.
  const std::uint32_t record = ctx.w(kA0);
  g.store32(record + AutoSaveTargetCopy::kSlot, 0);
  g.store32(record + AutoSaveTargetCopy::kConfigured, 0);
  g.store32(record + AutoSaveTargetCopy::kPort, 0);
  return g.ret();
}

}  // namespace

// Routines that call out compare ctx.pc with the same entry constants in their resume switches, so
// an address has to change in both places.
void register_card_port_table(TranslatedFunctionTable& table) {
  table.add(Routines::kRefreshBoth, guest_1A3D38);
  table.add(Routines::kRefreshBothSettled, guest_1A3F08);
  table.add(Routines::kRefreshPortSettled, guest_1A4140);
  table.add(Routines::kRefreshPort, guest_1A4328);
  table.add(Routines::kStateMessage, guest_1A4650);
  table.add(Routines::kStateNextStep, guest_1A4720);
  table.add(Routines::kDefaultPort, guest_1A3AA0);
  table.add(Routines::kClearSelection, guest_1A3A28);
  table.add(Routines::kFreshCheck, guest_1A3CC0);
  table.add(Routines::kFreshCheckBusy, guest_1A3C98);
  table.add(Routines::kCopyAutoSave, guest_1A2EE8);
  table.add(Routines::kClearAutoSave, guest_1A2ED8);
}

}  // namespace hq7
