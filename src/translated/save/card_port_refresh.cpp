// The card screens' port refresh (card request 1, then a copy of both published port records)
// and the leaf accessors of the screens' port copy and of a card slot table.

#include <array>
#include <cstdint>

#include "guest/translation_kit.h"
#include "persist/card_threads.h"
#include "persist/save_module_words.h"
#include "translated/save/card_slot_table.h"
#include "translated/save/save_module.h"

namespace hq7 {

namespace {

// Guest entry addresses, used as keys at registration. The function behind each one carries the
// same hex digits in its name: 0x106F60 is guest_106F60.
struct Routine {
  static constexpr std::uint32_t kRefresh = 0x106DD8;
  static constexpr std::uint32_t kPortState = 0x106EC8;
  static constexpr std::uint32_t kPortValid = 0x106EF8;
  static constexpr std::uint32_t kPortDamaged = 0x106F10;
  static constexpr std::uint32_t kPortFreeSlots = 0x106F60;
  static constexpr std::uint32_t kPortHasRoom = 0x106FD0;
  static constexpr std::uint32_t kTableStatus = 0x107600;
  static constexpr std::uint32_t kTableValid = 0x107610;
  static constexpr std::uint32_t kTableNewest = 0x107680;
  static constexpr std::uint32_t kTableHasRoom = 0x1076D0;
  static constexpr std::uint32_t kSlotState = 0x107750;
  static constexpr std::uint32_t kSlotClock = 0x107788;
  static constexpr std::uint32_t kSlotAutoSave = 0x1077A0;
  static constexpr std::uint32_t kSlotFirstName = 0x1077B8;
  static constexpr std::uint32_t kSlotSecondName = 0x1077D0;
  static constexpr std::uint32_t kSlotWord = 0x1077E8;
};

// Routines the refresh reaches by guest address through g.call, so each of these calls can suspend
// it.
struct Callee {
  static constexpr std::uint32_t kStartRequest = 0x1031C8;
  static constexpr std::uint32_t kMutexWait = 0x1536A8;
  static constexpr std::uint32_t kMutexRelease = 0x153A70;
  static constexpr std::uint32_t kResetPort = 0x106D60;
};

// The request the refresh posts.
constexpr std::uint32_t kPortRequestCode = 1;

// Stack frame and code addresses of guest_106DD8. The six saved registers take 8 bytes each, from
// offset 0 to 40, and so fill the 48 bytes. A call made at a site returns to the site plus 8:
// 0x106DF8 comes back at 0x106E00.
struct Refresh {
  static constexpr GuestFrame kFrame{
      48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};
  static constexpr std::uint32_t kStartSite = 0x106DF8;
  static constexpr std::uint32_t kWaitSite = 0x106E0C;
  static constexpr std::uint32_t kResetSite = 0x106E4C;
  static constexpr std::uint32_t kReleaseSite = 0x106EA0;
  static constexpr std::uint32_t kPortLoop = 0x106E18;
};

// a0 the caller's two port records: card request 1 posted, then each published record copied
// there, or the caller's reset when the published one carries the change flag (which is then
// cleared). v0 = 1 when the request was already posted. s0 the records, s1 the port, s2 the
// start's v0.
std::uint64_t guest_106DD8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Refresh;
  GuestCode g(token, ctx, memory);
  // When g.call yields false the function returns 0 and is entered again later with pc at the call
  // site plus 8; the switch then jumps to just behind that call. C++ locals do not survive this,
  // so whatever is needed after a call has to sit in a guest register or in guest memory.
  switch (ctx.pc) {
    case F::kStartSite + 8:
      goto after_start;
    case F::kWaitSite + 8:
      goto after_wait;
    case F::kResetSite + 8:
      goto after_reset;
    case F::kReleaseSite + 8:
      goto after_release;
    default:
      break;
  }
  // Reached only on a fresh entry. The re-entry paths skip it, so the frame is opened once and
  // closed once however often the routine is suspended.
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, kPortRequestCode);
  if (!g.call(Callee::kStartRequest, F::kStartSite)) return 0;
after_start:
  // The later calls may overwrite v0, so the start's result waits in s2 until the end.
  ctx.r(kS2) = ctx.r(kV0);
  // The published records are read, and their change flags cleared, only between this wait and the
  // release after the loop. The request is posted before the wait, so it is not made while this
  // routine holds the mutex.
  ctx.set_w(kA0, SaveModuleMutexes::kWords);
  if (!g.call(Callee::kMutexWait, F::kWaitSite)) return 0;
after_wait:
  ctx.set_w(kS1, 0);
  while (ctx.w(kS1) < CardPortStatus::kPortCount) {
    {
      // The braces close before after_reset because C++ forbids a goto into the scope of an
      // initialised local. Code behind the reset call must not use these two values anyway, since
      // they are gone after a re-entry.
      const std::uint32_t published = CardPortStatus::published(ctx.w(kS1));
      const std::uint32_t mine = ctx.w(kS0) + CardPortStatus::kSize * ctx.w(kS1);
      if (g.load32(published + CardPortStatus::kChangeFlag) == 0) {
        copy_card_port_record(g, mine, published);
        goto next_port;
      }
      // The flag is cleared before the reset call, still under the mutex. If nothing sets it
      // again, the next refresh finds 0 and copies the record instead of resetting once more.
      g.store32(published + CardPortStatus::kChangeFlag, 0);
      ctx.set_w(kA0, mine);
      ctx.r(kA1) = ctx.r(kS1);
    }
    if (!g.call(Callee::kResetPort, F::kResetSite)) return 0;
  after_reset:
  next_port:
    // Both paths meet here, the copy and the reset. The port number lives in s1, so a re-entry at
    // after_reset carries on with the port it was suspended on.
    ctx.set_w(kS1, ctx.w(kS1) + 1);
    // Runs only if another pass follows: with two ports it is called once, after port 0.
    if (ctx.w(kS1) < CardPortStatus::kPortCount) g.loop(F::kPortLoop);
  }
  ctx.set_w(kA0, SaveModuleMutexes::kWords);
  if (!g.call(Callee::kMutexRelease, F::kReleaseSite)) return 0;
after_release:
  // Turns the start's result round: 0 becomes 1, anything else becomes 0. It must come before the
  // frame is closed, because s2 is among the registers the frame restores for the caller.
  ctx.set_w(kV0, ctx.w(kS2) == 0 ? 1 : 0);
  F::kFrame.close(g);
  return g.ret();
}

// ---- the leaves ----------------------------------------------------------------------------

// v0 := the signed word at address.
std::uint64_t answer_word(GuestCode& g, std::uint32_t address) {
  g.context().set_w(kV0, g.load32(address));
  return g.ret();
}
// For results that are computed or are themselves addresses; answer_word is for values that have
// to be loaded from guest memory.
std::uint64_t answer(GuestCode& g, std::uint32_t value) {
  g.context().set_w(kV0, value);
  return g.ret();
}
// Address of record a1 in the array at a0: port 0 gives a0 itself, port 1 gives a0 + kSize. The
// index is not checked, so the caller must pass a valid port.
std::uint32_t port_record(GuestContext& ctx) {
  return ctx.w(kA0) + CardPortStatus::kSize * ctx.w(kA1);
}
// Distance in bytes from slot 0's header to slot a1's; the callers add the table address, kHeaders
// and the field's offset.
std::uint32_t slot_offset(GuestContext& ctx) { return SaveHeader::kSize * ctx.w(kA1); }
// The comparison is signed, so 0xFFFFFFFF counts as -1 and not as a huge amount of space. Exactly
// kRoomForSave is enough.
std::uint32_t room_for_save(std::uint32_t free_space) {
  return static_cast<std::int32_t>(free_space) >= kRoomForSave ? 1 : 0;
}

// Like the other port accessors, this reads the record at a0 and not the published one, so it
// takes no mutex and sees later changes only after another refresh.
std::uint64_t guest_106EC8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return answer_word(g, port_record(ctx) + CardPortStatus::kState);
}
std::uint64_t guest_106EF8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return answer_word(g, port_record(ctx) + CardPortStatus::kValidSaves);
}
std::uint64_t guest_106F10(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return answer_word(g, port_record(ctx) + CardPortStatus::kDamagedSaves);
}

// Free slots: -1 while no valid save was counted; damaged saves count only when positive.
std::uint64_t guest_106F60(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t record = port_record(ctx);
  const auto valid = static_cast<std::int32_t>(g.load32(record + CardPortStatus::kValidSaves));
  // Without this early answer a count of -1 would come out as 10 + 1 = 11 free slots.
  if (valid < 0) return answer(g, 0xFFFFFFFF);
  const auto damaged = static_cast<std::int32_t>(g.load32(record + CardPortStatus::kDamagedSaves));
  // With 3 valid and 2 damaged saves this gives 10 - 3 - 2 = 5; with 3 valid and a damaged count
  // of -1 it gives 7, as the negative count is taken as 0.
  const std::int32_t free_slots =
      static_cast<std::int32_t>(CardSlotTable::kSlotCount) - valid - (damaged > 0 ? damaged : 0);
  return answer(g, static_cast<std::uint32_t>(free_slots));
}

std::uint64_t guest_106FD0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return answer(g, room_for_save(g.load32(port_record(ctx) + CardPortStatus::kFreeSpace)));
}

// The table accessors take the card slot table itself in a0, with no port index to apply.
std::uint64_t guest_107600(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return answer_word(g, ctx.w(kA0) + CardSlotTable::kStatus);
}
std::uint64_t guest_107610(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return answer_word(g, ctx.w(kA0) + CardSlotTable::kValidCount);
}
std::uint64_t guest_107680(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return answer_word(g, ctx.w(kA0) + CardSlotTable::kNewestSlot);
}
// Same threshold as guest_106FD0, applied to the free space held in the slot table.
std::uint64_t guest_1076D0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return answer(g, room_for_save(g.load32(ctx.w(kA0) + CardSlotTable::kFreeSpace)));
}

// A slot past the ten reads as empty, without touching the table.
std::uint64_t guest_107750(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const auto slot = static_cast<std::int32_t>(ctx.w(kA1));
  // Slot 9 still goes to the table, slot 10 is answered here. The header accessors below have no
  // such test, so their callers must keep a1 within the table.
  if (slot >= static_cast<std::int32_t>(CardSlotTable::kSlotCount)) {
    return answer(g, CardSlotTable::kSlotEmpty);
  }
  return answer_word(g, CardSlotTable::slot_state(ctx.w(kA0), ctx.w(kA1)));
}

// Addresses and words inside slot a1's save header.
std::uint64_t guest_107788(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The answer is the address of the clock field, not its contents; the caller reads the clock
  // through it.
  return answer(g, ctx.w(kA0) + CardSlotTable::kHeaders + SaveHeader::kClock + slot_offset(ctx));
}
std::uint64_t guest_1077A0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return answer_word(
      g, ctx.w(kA0) + CardSlotTable::kHeaders + SaveHeader::kAutoSaveState + slot_offset(ctx));
}
std::uint64_t guest_1077B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Also an address: the first of the header's argument entries.
  return answer(g,
                ctx.w(kA0) + CardSlotTable::kHeaders + SaveHeader::kArguments + slot_offset(ctx));
}
std::uint64_t guest_1077D0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // One kArgumentSize beyond the address guest_1077B8 gives for the same slot.
  return answer(g, ctx.w(kA0) + CardSlotTable::kHeaders + SaveHeader::kArguments +
                       SaveHeader::kArgumentSize + slot_offset(ctx));
}
// Word a2 of the header's words from its ending tallies on.
std::uint64_t guest_1077E8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // a2 counts 4-byte words: 0 is the first tally word, 2 lies 8 bytes further on. It is not
  // checked against the end of the header.
  return answer_word(g, ctx.w(kA0) + slot_offset(ctx) + 4 * ctx.w(kA2) + CardSlotTable::kHeaders +
                            SaveHeader::kEndingTallies);
}

// Must match the case labels in guest_106DD8. A point without a label would fall to the default,
// opening a second frame and starting the refresh again.
constexpr std::array<std::uint32_t, 4> kRefreshPoints = {
    Refresh::kStartSite + 8, Refresh::kWaitSite + 8, Refresh::kResetSite + 8,
    Refresh::kReleaseSite + 8};

}  // namespace

// Enters every routine under its guest address. Only the refresh gets resume points, because the
// leaves make no guest calls and finish in one go.
void register_card_port_refresh(TranslatedFunctionTable& table,
                                CardThreadResumePoints& resume_points) {
  table.add(Routine::kRefresh, guest_106DD8);
  table.add(Routine::kPortState, guest_106EC8);
  table.add(Routine::kPortValid, guest_106EF8);
  table.add(Routine::kPortDamaged, guest_106F10);
  table.add(Routine::kPortFreeSlots, guest_106F60);
  table.add(Routine::kPortHasRoom, guest_106FD0);
  table.add(Routine::kTableStatus, guest_107600);
  table.add(Routine::kTableValid, guest_107610);
  table.add(Routine::kTableNewest, guest_107680);
  table.add(Routine::kTableHasRoom, guest_1076D0);
  table.add(Routine::kSlotState, guest_107750);
  table.add(Routine::kSlotClock, guest_107788);
  table.add(Routine::kSlotAutoSave, guest_1077A0);
  table.add(Routine::kSlotFirstName, guest_1077B8);
  table.add(Routine::kSlotSecondName, guest_1077D0);
  table.add(Routine::kSlotWord, guest_1077E8);
  resume_points.add(Routine::kRefresh, kRefreshPoints);
}

}  // namespace hq7
