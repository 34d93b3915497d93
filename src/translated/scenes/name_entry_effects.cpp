// The name entry screen's two effects, kept in the mode-three range of the effect task pool: the
// list effect, whose payload holds two lists of word pairs (the second with four bytes per
// entry), and the marker effect. Their constructors take a task, set its routines and allocate
// its payload through the name editor's allocation; the other routines set their fields.
//
// The list appenders write at their list's running count without a bound, past the payload once
// the first list holds 32 pairs or the second 2 entries: they refuse such an append before they
// write. The list constructor returns its task, which the name entry screen keeps.

#include <cstdint>
#include <stdexcept>

#include "guest/effect_task.h"
#include "guest/translation_kit.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

using T = EffectTask;

// Guest entry addresses of the routines translated here. They are the keys under which
// register_name_entry_effects adds the functions, and the routines that can be resumed also
// compare ctx.pc with them to tell a fresh entry from a return out of a call.
struct Routine {
  static constexpr std::uint32_t kListConstruct = 0x184D18;
  static constexpr std::uint32_t kClearFirst = 0x184E58;
  static constexpr std::uint32_t kAppendFirst = 0x184E68;
  static constexpr std::uint32_t kClearSecond = 0x184EA0;
  static constexpr std::uint32_t kAppendSecond = 0x184EB0;
  static constexpr std::uint32_t kPlainDraw = 0x184EF8;
  static constexpr std::uint32_t kChooseDraw = 0x184F58;
  static constexpr std::uint32_t kSetFirstValue = 0x184FD8;
  static constexpr std::uint32_t kSetSecondValue = 0x184FE8;
  static constexpr std::uint32_t kMarkerConstruct = 0x185990;
  static constexpr std::uint32_t kMarkerPosition = 0x185AA8;
  static constexpr std::uint32_t kMarkerHide = 0x185B58;
  static constexpr std::uint32_t kMarkerShow = 0x185B68;
};

// Guest addresses of the routines this code calls. They are reached through g.call with the
// address of the call site, or through g.tail_jump when nothing is left to do afterwards.
struct Callee {
  static constexpr std::uint32_t kAllocateTask = 0x179B58;
  static constexpr std::uint32_t kSetUpdate = 0x179C40;
  static constexpr std::uint32_t kSetDraw = 0x179C48;
  static constexpr std::uint32_t kSetCleanup = 0x179C58;
  static constexpr std::uint32_t kSetPhase = 0x179C60;
  static constexpr std::uint32_t kAllocatePayload = 0x17A560;
  static constexpr std::uint32_t kStoryWord = 0x10B278;
  static constexpr std::uint32_t kStoryProgram = 0x100410;
};

// The list effect's payload.
struct ListPayload {
  // Offsets are in bytes from the payload's start. Each list has a count, two size words and then
  // its pairs, and the parts follow one another without a gap, so changing an entry limit moves
  // everything behind it.
  static constexpr std::uint32_t kBytes = 324;
  static constexpr std::uint32_t kStoryWord0 = 0;
  static constexpr std::uint32_t kStoryWord1 = 4;
  static constexpr std::uint32_t kKind = 8;
  static constexpr std::uint32_t kFirstValue = 12;
  static constexpr std::uint32_t kSecondValue = 16;
  static constexpr std::uint32_t kFirstCount = 20;
  static constexpr std::uint32_t kFirstSizeA = 24;
  static constexpr std::uint32_t kFirstSizeB = 28;
  static constexpr std::uint32_t kFirstList = 32;
  // Each pair takes 8 bytes, so 32 pairs fill offsets 32 to 287 and the next byte, 288, belongs to
  // the second list's count.
  static constexpr std::uint32_t kFirstEntries = 32;
  static constexpr std::uint32_t kSecondCount = 288;
  static constexpr std::uint32_t kSecondSizeA = 292;
  static constexpr std::uint32_t kSecondSizeB = 296;
  static constexpr std::uint32_t kSecondList = 300;
  // The four-byte groups are not stored beside their pairs but in an array after both of them: 300
  // + 2 * 8 = 316, and 316 + 2 * 4 = 324, which is the payload's size.
  static constexpr std::uint32_t kSecondBytes = 316;
  static constexpr std::uint32_t kSecondEntries = 2;
  // Starting value of all four size words. The appenders do not consult it: their limits are
  // kFirstEntries and kSecondEntries, so the second list's size words also start at 32 although it
  // holds 2 entries.
  static constexpr std::uint32_t kListSize = 32;
};

// Word offsets of the marker's fields. The constructor's first four values lie at 4, 8, 12 and 16
// and the last four at 32, 36, 40 and 44, ending at 48; it leaves bytes 20 to 31 unwritten.
struct MarkerPayload {
  static constexpr std::uint32_t kBytes = 48;
  static constexpr std::uint32_t kVisible = 0;
  static constexpr std::uint32_t kFirst = 4;
  static constexpr std::uint32_t kSecond = 8;
  static constexpr std::uint32_t kFifth = 32;
};

// The name editor's allocation asks these fixed values besides the size.
struct PayloadRequest {
  std::uint32_t size;
  std::uint32_t descriptor;
  std::uint32_t line;
};
// The sizes come from the payload layouts, so an allocation grows with its kBytes; the other two
// numbers are passed through as they are.
constexpr PayloadRequest kListRequest{ListPayload::kBytes, 0x22EEF0, 436};
constexpr PayloadRequest kMarkerRequest{MarkerPayload::kBytes, 0x22EF10, 69};
constexpr std::uint32_t kPayloadHeap = 13;
constexpr std::uint32_t kNameEntryMode = 3;

// The routines of the two effects.
struct EffectRoutine {
  // Guest addresses handed to the task's setters as data, in a1. This code does not call them
  // itself.
  static constexpr std::uint32_t kListUpdate = 0x1852A8;
  static constexpr std::uint32_t kListCleanup = 0x185978;
  static constexpr std::uint32_t kListDraw = 0x185408;
  static constexpr std::uint32_t kPlainListDraw = 0x1856B8;
  static constexpr std::uint32_t kStoryListDraw = 0x185768;
  static constexpr std::uint32_t kWideListDraw = 0x185818;
  static constexpr std::uint32_t kFlatListDraw = 0x1858C8;
  static constexpr std::uint32_t kMarkerUpdate = 0x185AB8;
  static constexpr std::uint32_t kMarkerDraw = 0x185AC0;
  static constexpr std::uint32_t kMarkerCleanup = 0x185B40;
};

// The story program whose kind 3 lists draw their own way.
constexpr std::uint32_t kStoryWithOwnDraw = 1;

// Finds the payload through the task in a0, so it must run while a0 still holds the routine's task
// argument.
std::uint32_t payload(GuestCode& g) { return g.load32(g.context().w(kA0) + T::kPayload); }

// Loads the five argument registers of the payload allocation. This overwrites a0 to a3 and t0, so
// whatever the caller still needs must already be in saved registers.
void request_payload(GuestContext& ctx, const PayloadRequest& request) {
  ctx.set_w(kA0, request.size);
  ctx.set_w(kA1, request.descriptor);
  ctx.set_w(kA2, request.line);
  ctx.set_w(kA3, 0);
  ctx.set_w(kT0, kPayloadHeap);
}

// s0 the payload, s1 the task, s2 the kind.
struct ListConstruct {
  // The frame keeps the caller's s0 to s2 and return address in four 8-byte slots, 32 bytes in
  // all. It must be opened before those registers are reused and closed on the way out.
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  // Each site is the guest address of a call; the callee returns to site + 8, past the call
  // instruction and its delay slot. For this one, 0x184D30 gives the resume address 0x184D38.
  static constexpr std::uint32_t kTaskSite = 0x184D30;
  static constexpr std::uint32_t kUpdateSite = 0x184D44;
  static constexpr std::uint32_t kCleanupSite = 0x184D54;
  static constexpr std::uint32_t kPayloadSite = 0x184D70;
  static constexpr std::uint32_t kWord0Site = 0x184D80;
  static constexpr std::uint32_t kWord1Site = 0x184D8C;
  static constexpr std::uint32_t kStorySite = 0x184DE0;
  static constexpr std::uint32_t kListDrawSite = 0x184DE8;
  static constexpr std::uint32_t kOtherDrawSite = 0x184E04;
  static constexpr std::uint32_t kDone = 0x184E10;
  static constexpr std::uint32_t kStoryDrawSite = 0x184E34;
};

// a0 kind: a list effect of that kind; v0 its task.
std::uint64_t guest_184D18(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ListConstruct;
  using L = ListPayload;
  GuestCode g(token, ctx, memory);
  // The function can be entered anew or in the middle, after a call that could not finish in
  // place. ctx.pc picks the label, and the frame is not opened a second time because the labels
  // lie behind that step.
  switch (ctx.pc) {
    case Routine::kListConstruct:
      break;
    case F::kTaskSite + 8:
      goto after_task;
    case F::kUpdateSite + 8:
      goto after_update;
    case F::kCleanupSite + 8:
      goto after_cleanup;
    case F::kPayloadSite + 8:
      goto after_payload;
    case F::kWord0Site + 8:
      goto after_word0;
    case F::kWord1Site + 8:
      goto after_word1;
    case F::kStorySite + 8:
      goto after_story;
    case F::kListDrawSite + 8:
    // After any of the draw setters only the common ending remains, so their return addresses
    // share one label.
    case F::kOtherDrawSite + 8:
    case F::kDone:
    case F::kStoryDrawSite + 8:
      goto done;
    default:
      // This must not return: control would fall out of the switch into the fresh start and open
      // another frame.
      raise_unknown_resume_point(Routine::kListConstruct, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS2) = ctx.r(kA0);
  ctx.set_w(kA0, kNameEntryMode);
  // When g.call returns false the function leaves at once with 0, and a later entry at the site +
  // 8 continues from the label below. C++ locals do not survive that, which is why the task,
  // payload and kind live in s registers.
  if (!g.call(Callee::kAllocateTask, F::kTaskSite)) return 0;
after_task:
  // v0 holds the new task whether the call finished in place or the function was resumed here. It
  // is copied to s1 because the setter calls that follow may overwrite v0 and a0.
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, EffectRoutine::kListUpdate);
  if (!g.call(Callee::kSetUpdate, F::kUpdateSite)) return 0;
after_update:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, EffectRoutine::kListCleanup);
  if (!g.call(Callee::kSetCleanup, F::kCleanupSite)) return 0;
after_cleanup:
  request_payload(ctx, kListRequest);
  if (!g.call(Callee::kAllocatePayload, F::kPayloadSite)) return 0;
after_payload:
  ctx.r(kS0) = ctx.r(kV0);
  // The payload is attached to the task before the two story word calls, and s0 keeps its address
  // across them.
  g.store32(ctx.w(kS1) + T::kPayload, ctx.w(kS0));
  ctx.set_w(kA0, 0);
  if (!g.call(Callee::kStoryWord, F::kWord0Site)) return 0;
after_word0:
  g.store32(ctx.w(kS0) + L::kStoryWord0, ctx.w(kV0));
  ctx.set_w(kA0, 1);
  if (!g.call(Callee::kStoryWord, F::kWord1Site)) return 0;
after_word1:
  g.store32(ctx.w(kS0) + L::kStoryWord1, ctx.w(kV0));
  // Both counts start at 0, which marks the lists as empty; the entry slots themselves are not
  // cleared, so they hold nothing meaningful until an append raises the count.
  g.store32(ctx.w(kS0) + L::kSecondSizeA, L::kListSize);
  g.store32(ctx.w(kS0) + L::kKind, ctx.w(kS2));
  g.store32(ctx.w(kS0) + L::kSecondValue, 0);
  g.store32(ctx.w(kS0) + L::kFirstValue, 0);
  g.store32(ctx.w(kS0) + L::kFirstCount, 0);
  g.store32(ctx.w(kS0) + L::kFirstSizeB, L::kListSize);
  g.store32(ctx.w(kS0) + L::kFirstSizeA, L::kListSize);
  g.store32(ctx.w(kS0) + L::kSecondCount, 0);
  g.store32(ctx.w(kS0) + L::kSecondSizeB, L::kListSize);
  ctx.r(kA0) = ctx.r(kS1);
  // The kind is read as signed. Kinds 0 and 1 share a draw routine, 3 depends on the story
  // program, 4 has its own, and the rest, such as 2 or a negative kind, get the plain one.
  switch (static_cast<std::int32_t>(ctx.w(kS2))) {
    case 0:
    case 1:
      ctx.set_w(kA1, EffectRoutine::kListDraw);
      if (!g.call(Callee::kSetDraw, F::kListDrawSite)) return 0;
      goto done;
    case 3:
      if (!g.call(Callee::kStoryProgram, F::kStorySite)) return 0;
      // The direct return and the resumed entry meet at the same label, so the choice that depends
      // on v0 is written once.
      goto after_story;
    case 4:
      ctx.set_w(kA1, EffectRoutine::kWideListDraw);
      if (!g.call(Callee::kSetDraw, F::kOtherDrawSite)) return 0;
      goto done;
    default:
      ctx.set_w(kA1, EffectRoutine::kPlainListDraw);
      if (!g.call(Callee::kSetDraw, F::kOtherDrawSite)) return 0;
      goto done;
  }
after_story:
  ctx.set_w(kA1, ctx.w(kV0) == kStoryWithOwnDraw ? EffectRoutine::kStoryListDraw
                                                 : EffectRoutine::kPlainListDraw);
  // a0 was set before the switch, but the story program call may have changed it, so the task is
  // loaded again.
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kSetDraw, F::kStoryDrawSite)) return 0;
done:
  // The setter may have left anything in v0. The task must be copied from s1 before the frame
  // closes, since closing gives s1 back its caller's value.
  ctx.r(kV0) = ctx.r(kS1);
  F::kFrame.close(g);
  return g.ret();
}

// Empties the first list by resetting its count; the old pairs stay in memory until later appends
// overwrite them.
std::uint64_t guest_184E58(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(payload(g) + ListPayload::kFirstCount, 0);
  return g.ret();
}

// Texts of the exceptions that the two appenders throw when their list is full.
inline constexpr char kFirstListFullMessage[] = "184E68 list exceeds its payload";
inline constexpr char kSecondListFullMessage[] = "184EB0 list exceeds its payload";

// a0 task, a1 and a2 a pair: appended to the first list.
std::uint64_t guest_184E68(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using L = ListPayload;
  GuestCode g(token, ctx, memory);
  const std::uint32_t list = payload(g);
  const std::uint32_t count = g.load32(list + L::kFirstCount);
  // At count 32 the pair would go to 32 + 8 * 32 = 288, over the second list's count and first
  // size word. The count is unsigned, so a negative value in memory is refused too.
  if (count >= L::kFirstEntries) throw std::runtime_error(kFirstListFullMessage);
  // With a count of 5 the pair goes to offsets 72 and 76, and the count then becomes 6.
  g.store32(list + L::kFirstList + 8 * count, ctx.w(kA1));
  g.store32(list + L::kFirstList + 8 * count + 4, ctx.w(kA2));
  g.store32(list + L::kFirstCount, count + 1);
  return g.ret();
}

// Empties the second list in the same way, by its count alone; the first list is untouched.
std::uint64_t guest_184EA0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(payload(g) + ListPayload::kSecondCount, 0);
  return g.ret();
}

// a0 task, a1 and a2 a pair, the low bytes of a3, t0, t1 and t2 its four bytes: appended to the
// second list.
std::uint64_t guest_184EB0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using L = ListPayload;
  GuestCode g(token, ctx, memory);
  const std::uint32_t list = payload(g);
  const std::uint32_t count = g.load32(list + L::kSecondCount);
  // At count 2 the pair would go to 300 + 16 = 316, over the byte groups of both entries, and its
  // own bytes to 324, past the payload's end.
  if (count >= L::kSecondEntries) throw std::runtime_error(kSecondListFullMessage);
  g.store32(list + L::kSecondList + 8 * count, ctx.w(kA1));
  g.store32(list + L::kSecondList + 8 * count + 4, ctx.w(kA2));
  // The order of the registers is the order of the bytes in memory. With a count of 1 the pair
  // goes to 308 and 312 and the bytes to 320 through 323; a register holding 0x1FF stores 0xFF.
  const int bytes[] = {kA3, kT0, kT1, kT2};
  for (std::uint32_t k = 0; k < 4; ++k) {
    g.store8(list + L::kSecondBytes + 4 * count + k, static_cast<std::uint8_t>(ctx.w(bytes[k])));
  }
  g.store32(list + L::kSecondCount, count + 1);
  return g.ret();
}

constexpr std::uint32_t kPlainDrawJump = 0x184F50;

// Switches a list effect to kFlatListDraw, not to the kPlainListDraw that the choice by kind falls
// back on. The task in a0 passes straight through to the setter, which returns to this routine's
// caller, so no frame or resume point is needed.
std::uint64_t guest_184EF8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kA1, EffectRoutine::kFlatListDraw);
  return g.tail_jump(Callee::kSetDraw, kPlainDrawJump);
}

// s0 the task.
struct ChooseDraw {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  // The sites are calls that come back here and need a resume case. The two jumps, kListJump and
  // kStoryJump, leave for good and have none.
  static constexpr std::uint32_t kStorySite = 0x184F7C;
  static constexpr std::uint32_t kStoryPlainSite = 0x184F8C;
  static constexpr std::uint32_t kPlainSite = 0x184FA4;
  static constexpr std::uint32_t kDone = 0x184FC0;
  static constexpr std::uint32_t kListJump = 0x184FB8;
  static constexpr std::uint32_t kStoryJump = 0x184FD0;
};

// a0 task, a1 kind: the list effect's draw routine by its kind.
std::uint64_t guest_184F58(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ChooseDraw;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kChooseDraw:
      break;
    case F::kStorySite + 8:
      goto after_story;
    case F::kStoryPlainSite + 8:
    case F::kPlainSite + 8:
    case F::kDone:
      goto done;
    default:
      raise_unknown_resume_point(Routine::kChooseDraw, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  // This choice matches the constructor's for kinds 0, 1 and 3, but has no case for 4, which gets
  // the plain draw here. The kind word in the payload is not updated.
  switch (static_cast<std::int32_t>(ctx.w(kA1))) {
    case 0:
    case 1:
      // The frame is closed before the jump so that the setter returns directly to this routine's
      // caller with its stack and saved registers restored. a0 still holds the task from entry.
      F::kFrame.close(g);
      ctx.set_w(kA1, EffectRoutine::kListDraw);
      return g.tail_jump(Callee::kSetDraw, F::kListJump);
    case 3:
      if (!g.call(Callee::kStoryProgram, F::kStorySite)) return 0;
      goto after_story;
    default:
      ctx.set_w(kA1, EffectRoutine::kPlainListDraw);
      if (!g.call(Callee::kSetDraw, F::kPlainSite)) return 0;
      goto done;
  }
after_story:
  // The story program call may have changed a0; the task must be taken from s0 before the frame
  // closes and restores that register.
  ctx.r(kA0) = ctx.r(kS0);
  if (ctx.w(kV0) == kStoryWithOwnDraw) {
    F::kFrame.close(g);
    ctx.set_w(kA1, EffectRoutine::kStoryListDraw);
    return g.tail_jump(Callee::kSetDraw, F::kStoryJump);
  }
  ctx.set_w(kA1, EffectRoutine::kPlainListDraw);
  if (!g.call(Callee::kSetDraw, F::kStoryPlainSite)) return 0;
done:
  F::kFrame.close(g);
  return g.ret();
}

// Stores a1 into one payload word of the task in a0. The offset is fixed at compile time, so one
// template serves both value setters, at offsets 12 and 16.
template <std::uint32_t kOffset>
std::uint64_t set_payload_word(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(payload(g) + kOffset, ctx.w(kA1));
  return g.ret();
}

// s0 the task, s1 to s7 and fp the eight arguments.
struct MarkerConstruct {
  static constexpr GuestFrame kFrame{80,
                                     {{kS0, 0},
                                      {kS1, 8},
                                      {kS2, 16},
                                      {kS3, 24},
                                      {kS4, 32},
                                      {kS5, 40},
                                      {kS6, 48},
                                      {kS7, 56},
                                      {kFp, 64},
                                      {kRa, 72}}};
  static constexpr std::uint32_t kTaskSite = 0x1859DC;
  static constexpr std::uint32_t kUpdateSite = 0x1859F0;
  static constexpr std::uint32_t kDrawSite = 0x185A00;
  static constexpr std::uint32_t kCleanupSite = 0x185A10;
  static constexpr std::uint32_t kPhaseSite = 0x185A1C;
  static constexpr std::uint32_t kPayloadSite = 0x185A38;
};

// Eight values: a marker effect holding them; v0 its task.
std::uint64_t guest_185990(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = MarkerConstruct;
  using M = MarkerPayload;
  GuestCode g(token, ctx, memory);
  // Declared ahead of the switch so that a resumed entry can also use it: the stores at the end
  // read the values back through this table.
  constexpr int kArguments[] = {kS1, kS2, kS3, kS4, kS5, kS6, kS7, kFp};
  switch (ctx.pc) {
    case Routine::kMarkerConstruct:
      break;
    case F::kTaskSite + 8:
      goto after_task;
    case F::kUpdateSite + 8:
      goto after_update;
    case F::kDrawSite + 8:
      goto after_draw;
    case F::kCleanupSite + 8:
      goto after_cleanup;
    case F::kPhaseSite + 8:
      goto after_phase;
    case F::kPayloadSite + 8:
      goto after_payload;
    default:
      raise_unknown_resume_point(Routine::kMarkerConstruct, ctx.pc);
  }
  F::kFrame.open(g);
  {
    // The values must leave the argument registers before the first call, which reuses them. The
    // inner block keeps this array out of the scope of the labels below, since a goto may not jump
    // past an initialised variable.
    const int sources[] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
    for (std::uint32_t k = 0; k < 8; ++k) ctx.r(kArguments[k]) = ctx.r(sources[k]);
  }
  ctx.set_w(kA0, kNameEntryMode);
  if (!g.call(Callee::kAllocateTask, F::kTaskSite)) return 0;
after_task:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, EffectRoutine::kMarkerUpdate);
  if (!g.call(Callee::kSetUpdate, F::kUpdateSite)) return 0;
after_update:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, EffectRoutine::kMarkerDraw);
  if (!g.call(Callee::kSetDraw, F::kDrawSite)) return 0;
after_draw:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, EffectRoutine::kMarkerCleanup);
  if (!g.call(Callee::kSetCleanup, F::kCleanupSite)) return 0;
after_cleanup:
  ctx.r(kA0) = ctx.r(kS0);
  // The marker's task starts with phase 0; the list constructor makes no such call.
  ctx.set_w(kA1, 0);
  if (!g.call(Callee::kSetPhase, F::kPhaseSite)) return 0;
after_phase:
  request_payload(ctx, kMarkerRequest);
  if (!g.call(Callee::kAllocatePayload, F::kPayloadSite)) return 0;
after_payload : {
  const std::uint32_t marker = ctx.w(kV0);
  // No calls are made from here on, so the payload address can stay in a local instead of a saved
  // register.
  g.store32(marker + M::kFirst, ctx.w(kArguments[0]));
  g.store32(marker + M::kVisible, 1);
  // The second to fourth values go to 8, 12 and 16. The fifth to eighth skip ahead to kFifth and
  // go to 32, 36, 40 and 44.
  for (std::uint32_t k = 1; k < 4; ++k) g.store32(marker + 4 + 4 * k, ctx.w(kArguments[k]));
  for (std::uint32_t k = 4; k < 8; ++k) {
    g.store32(marker + M::kFifth + 4 * (k - 4), ctx.w(kArguments[k]));
  }
  g.store32(ctx.w(kS0) + T::kPayload, marker);
}
  ctx.r(kV0) = ctx.r(kS0);
  F::kFrame.close(g);
  return g.ret();
}

// a0 task, a1 and a2: the marker's position.
std::uint64_t guest_185AA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The two words replaced here are the constructor's first two values; its other six and the
  // visible word stay as they were.
  const std::uint32_t marker = payload(g);
  g.store32(marker + MarkerPayload::kFirst, ctx.w(kA1));
  g.store32(marker + MarkerPayload::kSecond, ctx.w(kA2));
  return g.ret();
}

// Stores a fixed 0 or 1 in the visible word, so hiding keeps the marker's position and other
// values. A new marker starts with 1.
template <std::uint32_t kVisible>
std::uint64_t set_marker_visible(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(payload(g) + MarkerPayload::kVisible, kVisible);
  return g.ret();
}

}  // namespace

// Adds each function under its guest entry address. Resume addresses are not added here; the
// switches inside the functions recognise them.
void register_name_entry_effects(TranslatedFunctionTable& table) {
  table.add(Routine::kListConstruct, guest_184D18);
  table.add(Routine::kClearFirst, guest_184E58);
  table.add(Routine::kAppendFirst, guest_184E68);
  table.add(Routine::kClearSecond, guest_184EA0);
  table.add(Routine::kAppendSecond, guest_184EB0);
  table.add(Routine::kPlainDraw, guest_184EF8);
  table.add(Routine::kChooseDraw, guest_184F58);
  table.add(Routine::kSetFirstValue, set_payload_word<ListPayload::kFirstValue>);
  table.add(Routine::kSetSecondValue, set_payload_word<ListPayload::kSecondValue>);
  table.add(Routine::kMarkerConstruct, guest_185990);
  table.add(Routine::kMarkerPosition, guest_185AA8);
  table.add(Routine::kMarkerHide, set_marker_visible<0>);
  table.add(Routine::kMarkerShow, set_marker_visible<1>);
}

}  // namespace hq7
