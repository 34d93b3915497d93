// The panel manager: one guest word names the active panel by the address of its descriptor (six
// words: enter, leave, draw, a second file-gated routine, a step routine and the name of the
// panel's resident file). Its routines enter a state and ask for the state's file, leave it, hand
// the frame's drawing to the state's draw routine once that file is resident, queue the deferred
// store and glyph fade that run after the panel's step, and set up the culprit panel's animation,
// portrait records and four portrait files.

#include <cstdint>

#include "guest/translation_kit.h"
#include "translated/actors/actors_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kLeave = 0x149ED0;
  static constexpr std::uint32_t kEnter = 0x149F00;
  static constexpr std::uint32_t kSetFile = 0x149F50;
  static constexpr std::uint32_t kDraw = 0x149F58;
  static constexpr std::uint32_t kDrawSecond = 0x149FB0;
  static constexpr std::uint32_t kStep = 0x14A008;
  static constexpr std::uint32_t kDeferredStore = 0x14A048;
  static constexpr std::uint32_t kQueueStore = 0x14A050;
  static constexpr std::uint32_t kGlyphFade = 0x14A080;
  static constexpr std::uint32_t kQueueGlyphFade = 0x14A098;
  static constexpr std::uint32_t kCulpritSetUp = 0x14A0C8;
  static constexpr std::uint32_t kEmptyA = 0x14A270;
  static constexpr std::uint32_t kEmptyB = 0x14A278;
};

struct Callee {
  static constexpr std::uint32_t kFileRequest = 0x145388;
  static constexpr std::uint32_t kSlotRequest = 0x1453A8;
  static constexpr std::uint32_t kFileResident = 0x145980;
  static constexpr std::uint32_t kQueueCallback = 0x135030;
  static constexpr std::uint32_t kObjectGlyphFade = 0x10C9C0;
  static constexpr std::uint32_t kAppend = 0x1FD750;
};

struct Word {
  static constexpr std::uint32_t kPanelState = 0x2387A8;
  static constexpr std::uint32_t kPanelFile = 0x2387AC;
};

// The descriptor's words.
struct Descriptor {
  static constexpr std::uint32_t kEnter = 0;
  static constexpr std::uint32_t kLeave = 4;
  static constexpr std::uint32_t kDraw = 8;
  static constexpr std::uint32_t kDrawSecond = 12;
  static constexpr std::uint32_t kStep = 16;
  static constexpr std::uint32_t kFile = 20;
};

// The culprit panel's words that its set-up writes.
struct Culprit {
  static constexpr std::uint32_t kUnusedA = 0x236604;
  static constexpr std::uint32_t kUnusedB = 0x236650;
  static constexpr std::uint32_t kPreviousHeld = 0x23663C;
  static constexpr std::uint32_t kHoldFrames = 0x236638;
  static constexpr std::uint32_t kLevel = 0x2365F8;
  static constexpr std::uint32_t kOtherBrightness = 0x236628;
  static constexpr std::uint32_t kLift = 0x23E630;
  static constexpr std::uint32_t kBrightness = 0x23E5F8;
  static constexpr std::uint32_t kCells = 14;
  static constexpr std::uint32_t kSlots = 0x23E7A0;
  static constexpr std::uint32_t kSlotSize = 68;
  static constexpr std::uint32_t kSlotName = 4;
  static constexpr std::uint32_t kSlotCount = 4;
  static constexpr std::uint32_t kDisplayed = 0x23E778;
  static constexpr std::uint32_t kDisplayedSize = 12;
  static constexpr std::uint32_t kDisplayedCount = 3;
  static constexpr std::uint32_t kPendingSlot = 0x23E768;
  static constexpr std::uint32_t kPendingCell = 0x23E76C;
  static constexpr std::uint32_t kRequestedCell = 0x2387BC;
  // The pieces of the slot files' names.
  static constexpr std::uint32_t kNameHead = 0x2366A8;
  static constexpr std::uint32_t kNamePartA = 0x236690;
  static constexpr std::uint32_t kNamePartB = 0x236698;
  static constexpr std::uint32_t kNamePartC = 0x2366A0;
  // The slot request's size operand.
  static constexpr std::uint32_t kSlotRequestSize = 0x22000;
};

constexpr std::uint32_t kNone = 0xFFFFFFFF;

// --- leave, enter, draw, step
// ---------------------------------------------------------------------

struct Leave {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kLeaveSite = 0x149EE4;
};

// If a state is active, its leave routine with the caller's a0, then no state. The leave routine
// still sees its own state.
std::uint64_t guest_149ED0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Leave;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kLeave:
      break;
    case F::kLeaveSite + 8:
      goto after_leave;
    default:
      raise_unknown_resume_point(Routine::kLeave, ctx.pc);
  }
  ctx.set_w(kV0, g.load32(Word::kPanelState));
  if (ctx.w(kV0) == 0) return g.ret();
  F::kFrame.open(g);
  ctx.set_w(kV0, g.load32(ctx.w(kV0) + Descriptor::kLeave));
  if (!g.call_indirect(ctx.w(kV0), F::kLeaveSite)) return 0;
after_leave:
  g.store32(Word::kPanelState, 0);
  F::kFrame.close(g);
  return g.ret();
}

struct Enter {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kEnterSite = 0x149F18;
  static constexpr std::uint32_t kRequestSite = 0x149F30;
};

// a0 = the descriptor: it becomes the state with no file, its enter routine runs, and then the
// file of the state active after that routine (which may have entered another) is requested and
// named in the file word.
std::uint64_t guest_149F00(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Enter;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kEnter:
      break;
    case F::kEnterSite + 8:
      goto after_enter;
    case F::kRequestSite + 8:
      goto after_request;
    default:
      raise_unknown_resume_point(Routine::kEnter, ctx.pc);
  }
  F::kFrame.open(g);
  g.store32(Word::kPanelState, ctx.w(kA0));
  g.store32(Word::kPanelFile, 0);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + Descriptor::kEnter));
  if (!g.call_indirect(ctx.w(kV0), F::kEnterSite)) return 0;
after_enter:
  ctx.set_w(kV0, g.load32(Word::kPanelState));
  ctx.set_w(kA0, g.load32(ctx.w(kV0) + Descriptor::kFile));
  if (ctx.w(kA0) != 0) {
    ctx.set_w(kA1, 0);
    if (!g.call(Callee::kFileRequest, F::kRequestSite)) return 0;
  }
after_request:
  ctx.set_w(kV0, g.load32(Word::kPanelState));
  g.store32(Word::kPanelFile, g.load32(ctx.w(kV0) + Descriptor::kFile));
  F::kFrame.close(g);
  return g.ret();
}

// a0 = the name of the active panel's resident file.
std::uint64_t guest_149F50(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(Word::kPanelFile, ctx.w(kA0));
  return g.ret();
}

// The draw and its twin: with a state active and its file resident (the query answers exactly 2),
// the state's routine at slot with the a0 given, whose v0 is returned; else a0 unchanged.
struct FileGated {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kRa, 8}}};
  std::uint32_t entry;
  std::uint32_t slot;
  std::uint32_t query_site;
  std::uint32_t routine_site;
};

constexpr FileGated kDrawRoutine{Routine::kDraw, Descriptor::kDraw, 0x149F70, 0x149F8C};
constexpr FileGated kDrawSecondRoutine{Routine::kDrawSecond, Descriptor::kDrawSecond, 0x149FC8,
                                       0x149FE4};

template <const FileGated& R>
std::uint64_t file_gated(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R.entry:
      break;
    case R.query_site + 8:
      goto after_query;
    case R.routine_site + 8:
      goto after_routine;
    default:
      raise_unknown_resume_point(R.entry, ctx.pc);
  }
  ctx.set_w(kV0, g.load32(Word::kPanelState));
  if (ctx.w(kV0) == 0) {
    ctx.r(kV0) = ctx.r(kA0);
    return g.ret();
  }
  FileGated::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.load32(Word::kPanelFile));
  if (!g.call(Callee::kFileResident, R.query_site)) return 0;
after_query:
  if (ctx.w(kV0) != 2) {
    ctx.r(kV0) = ctx.r(kS0);
    FileGated::kFrame.close(g);
    return g.ret();
  }
  ctx.set_w(kV0, g.load32(Word::kPanelState));
  ctx.set_w(kV0, g.load32(ctx.w(kV0) + R.slot));
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call_indirect(ctx.w(kV0), R.routine_site)) return 0;
after_routine:
  FileGated::kFrame.close(g);
  return g.ret();
}

struct Step {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kStepSite = 0x14A020;
};

// With a state active, its step routine with the caller's a0, whose v0 is returned; otherwise v0
// is left as it was.
std::uint64_t guest_14A008(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Step;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kStep:
      break;
    case F::kStepSite + 8:
      goto after_step;
    default:
      raise_unknown_resume_point(Routine::kStep, ctx.pc);
  }
  ctx.set_w(kV1, g.load32(Word::kPanelState));
  if (ctx.w(kV1) == 0) return g.ret();
  F::kFrame.open(g);
  ctx.set_w(kV1, g.load32(ctx.w(kV1) + Descriptor::kStep));
  if (!g.call_indirect(ctx.w(kV1), F::kStepSite)) return 0;
after_step:
  F::kFrame.close(g);
  return g.ret();
}

// --- the deferred callbacks ---------------------------------------------------------------------

// a0 = address, a1 = value.
std::uint64_t guest_14A048(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0), ctx.w(kA1));
  return g.ret();
}

// Queues the deferred store of a1 into a0.
std::uint64_t guest_14A050(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.r(kA2) = ctx.r(kA1);
  ctx.r(kA1) = ctx.r(kA0);
  ctx.set_w(kA0, Routine::kDeferredStore);
  ctx.r(kA3) = 0;
  ctx.r(kT0) = 0;
  return g.tail_jump(Callee::kQueueCallback, 0x14A070);
}

// The deferred glyph fade: the object base method that fades the manager's glyphs.
std::uint64_t guest_14A080(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.tail_jump(Callee::kObjectGlyphFade, Routine::kGlyphFade);
}

// Queues the deferred glyph fade with no arguments.
std::uint64_t guest_14A098(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kA0, Routine::kGlyphFade);
  ctx.r(kA1) = 0;
  ctx.r(kA2) = 0;
  ctx.r(kA3) = 0;
  ctx.r(kT0) = 0;
  return g.tail_jump(Callee::kQueueCallback, 0x14A0B8);
}

// --- the culprit panel's set-up
// -------------------------------------------------------------------

struct CulpritSetUp {
  // s0 = the index, s1 = the slot record; the digit string lives at sp + 0x30.
  static constexpr GuestFrame kFrame{80, {{kS0, 0x40}, {kS1, 0x48}, {kRa, 0x38}}};
  static constexpr std::uint32_t kDigit = 0x30;
  static constexpr std::uint32_t kCellLoop = 0x14A0F8;
  static constexpr std::uint32_t kSlotLoop = 0x14A118;
  static constexpr std::uint32_t kAppendASite = 0x14A148;
  static constexpr std::uint32_t kAppendDigitSite = 0x14A168;
  static constexpr std::uint32_t kAppendBSite = 0x14A178;
  static constexpr std::uint32_t kAppendCSite = 0x14A188;
  static constexpr std::uint32_t kRequestSite = 0x14A19C;
  static constexpr std::uint32_t kDisplayedLoop = 0x14A1C8;
};

// The animation of the fourteen cells at rest, every slot's file named and requested (slot i's
// name: the head's three bytes, part A, the digit i, part B, part C) and no portrait displayed,
// pending or requested.
std::uint64_t guest_14A0C8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = CulpritSetUp;
  using C = Culprit;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kCulpritSetUp:
      break;
    case F::kCellLoop:
      goto cell_loop;
    case F::kSlotLoop:
      goto slot_loop;
    case F::kAppendASite + 8:
      goto after_append_a;
    case F::kAppendDigitSite + 8:
      goto after_append_digit;
    case F::kAppendBSite + 8:
      goto after_append_b;
    case F::kAppendCSite + 8:
      goto after_append_c;
    case F::kRequestSite + 8:
      goto after_request;
    case F::kDisplayedLoop:
      goto displayed_loop;
    default:
      raise_unknown_resume_point(Routine::kCulpritSetUp, ctx.pc);
  }
  F::kFrame.open(g);
  g.store32(C::kUnusedA, 0);
  g.store32(C::kUnusedB, 1);
  g.store32(C::kPreviousHeld, 0);
  g.store32(C::kHoldFrames, 0);
  g.store32(C::kLevel, 0);
  ctx.r(kV1) = 0;
cell_loop:
  ctx.set_w(kA0, g.load32(C::kOtherBrightness));
  g.store32(C::kLift + 4 * ctx.w(kV1), 0);
  g.store32(C::kBrightness + 4 * ctx.w(kV1), ctx.w(kA0));
  ctx.set_w(kV1, ctx.w(kV1) + 1);
  if (ctx.w(kV1) < C::kCells) {
    g.loop(F::kCellLoop);
    goto cell_loop;
  }
  ctx.r(kS0) = 0;
slot_loop:
  ctx.set_w(kS1, C::kSlots + C::kSlotSize * ctx.w(kS0));
  for (std::uint32_t b = 0; b < 3; ++b) {
    g.store8(ctx.w(kS1) + C::kSlotName + b, g.load8(C::kNameHead + b));
  }
  ctx.set_w(kA0, ctx.w(kS1) + C::kSlotName);
  ctx.set_w(kA1, C::kNamePartA);
  if (!g.call(Callee::kAppend, F::kAppendASite)) return 0;
after_append_a:
  g.store8(g.sp() + F::kDigit, static_cast<std::uint8_t>('0' + ctx.w(kS0)));
  g.store8(g.sp() + F::kDigit + 1, 0);
  ctx.set_w(kA0, ctx.w(kS1) + C::kSlotName);
  ctx.set_w(kA1, g.sp() + F::kDigit);
  if (!g.call(Callee::kAppend, F::kAppendDigitSite)) return 0;
after_append_digit:
  ctx.set_w(kA0, ctx.w(kS1) + C::kSlotName);
  ctx.set_w(kA1, C::kNamePartB);
  if (!g.call(Callee::kAppend, F::kAppendBSite)) return 0;
after_append_b:
  ctx.set_w(kA0, ctx.w(kS1) + C::kSlotName);
  ctx.set_w(kA1, C::kNamePartC);
  if (!g.call(Callee::kAppend, F::kAppendCSite)) return 0;
after_append_c:
  ctx.set_w(kA0, ctx.w(kS1) + C::kSlotName);
  ctx.set_w(kA1, C::kSlotRequestSize);
  ctx.r(kA2) = 0;
  if (!g.call(Callee::kSlotRequest, F::kRequestSite)) return 0;
after_request:
  g.store32(ctx.w(kS1), kNone);
  ctx.set_w(kS0, ctx.w(kS0) + 1);
  if (ctx.w(kS0) < C::kSlotCount) {
    g.loop(F::kSlotLoop);
    goto slot_loop;
  }
  ctx.r(kV1) = 0;
displayed_loop:
  g.store32(C::kDisplayed + C::kDisplayedSize * ctx.w(kV1) + 4, kNone);
  g.store32(C::kDisplayed + C::kDisplayedSize * ctx.w(kV1), kNone);
  ctx.set_w(kV1, ctx.w(kV1) + 1);
  if (ctx.w(kV1) < C::kDisplayedCount) {
    g.loop(F::kDisplayedLoop);
    goto displayed_loop;
  }
  g.store32(C::kPendingSlot, kNone);
  g.store32(C::kPendingCell, kNone);
  g.store32(C::kRequestedCell, kNone);
  F::kFrame.close(g);
  return g.ret();
}

std::uint64_t guest_empty(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.ret();
}

}  // namespace

void register_panel_state_manager(TranslatedFunctionTable& table) {
  table.add(Routine::kLeave, guest_149ED0);
  table.add(Routine::kEnter, guest_149F00);
  table.add(Routine::kSetFile, guest_149F50);
  table.add(Routine::kDraw, file_gated<kDrawRoutine>);
  table.add(Routine::kDrawSecond, file_gated<kDrawSecondRoutine>);
  table.add(Routine::kStep, guest_14A008);
  table.add(Routine::kDeferredStore, guest_14A048);
  table.add(Routine::kQueueStore, guest_14A050);
  table.add(Routine::kGlyphFade, guest_14A080);
  table.add(Routine::kQueueGlyphFade, guest_14A098);
  table.add(Routine::kCulpritSetUp, guest_14A0C8);
  table.add(Routine::kEmptyA, guest_empty);
  table.add(Routine::kEmptyB, guest_empty);
}

}  // namespace hq7
