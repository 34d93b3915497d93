// The game's pad combination detector (0x1154E0 to 0x115A48, in the text format module): one frame
// of the detector, the collection of each port's code, the match test with its result variables,
// the comparison of one sequence with a ring's newest codes, and the ring's and the cursor's small
// routines.

#include "guest/pad_combo_detector.h"

#include <array>
#include <cstdint>

#include "guest/translation_kit.h"
#include "translated/engine/text_format_module.h"

namespace hq7 {

namespace {

using D = PadComboDetector;
using Ring = PadComboRing;
using Cursor = PadComboCursor;

struct Callee {
  static constexpr std::uint32_t kManagerGetter = 0x10FB38;
  static constexpr std::uint32_t kNormalHandler = 0x120280;
  static constexpr std::uint32_t kSetInputHandler = 0x1114F0;
  static constexpr std::uint32_t kPortZero = 0x15FEC8;
  static constexpr std::uint32_t kPortOne = 0x1601E0;
  static constexpr std::uint32_t kWriteVariable = 0x100EE0;
  static constexpr std::uint32_t kDiagnosticWhere = 0x16FA50;
  static constexpr std::uint32_t kDiagnosticValue = 0x16FAB0;
};

struct Routine {
  static constexpr std::uint32_t kFrame = 0x1154E0;
  static constexpr std::uint32_t kCollect = 0x115548;
  static constexpr std::uint32_t kCompare = 0x1156D8;
  static constexpr std::uint32_t kMatch = 0x1157C0;
  static constexpr std::uint32_t kAppend = 0x115918;
  static constexpr std::uint32_t kNewest = 0x115998;
  static constexpr std::uint32_t kStart = 0x1159C0;
  static constexpr std::uint32_t kExhausted = 0x1159F8;
  static constexpr std::uint32_t kStep = 0x115A08;
  static constexpr std::uint32_t kRead = 0x115A48;
};

// The diagnostic pair's arguments: the source file's name, its line and the text of the value.
struct Diagnostic {
  static constexpr std::uint32_t kFileText = 0x22A0D0;
  static constexpr std::uint32_t kAppendLine = 5073;
  static constexpr std::uint32_t kAppendText = 0x22A0E8;
  static constexpr std::uint32_t kReadLine = 5160;
  static constexpr std::uint32_t kReadText = 0x22A100;
};

// Newly pressed face buttons and their codes, in the order they are tested.
struct FaceCode {
  std::uint16_t button;
  std::uint32_t code;
};
constexpr std::array<FaceCode, 4> kFaceCodes = {
    {{0x1000, 5}, {0x2000, 7}, {0x4000, 6}, {0x8000, 8}}};

// Held directions and their codes, in the order they are tested.
constexpr std::array<FaceCode, 4> kDirectionCodes = {{{0x10, 1}, {0x20, 2}, {0x40, 3}, {0x80, 4}}};
constexpr std::uint16_t kDirectionBits = 0xF0;

// The code of the first newly pressed face button, or 0.
std::uint32_t face_code(std::uint16_t pressed) {
  for (const FaceCode& face : kFaceCodes) {
    if ((pressed & face.button) != 0) return face.code;
  }
  return 0;
}

// The code of held direction d, or 0 for none or a combination.
std::uint32_t direction_code(std::uint16_t d) {
  for (const FaceCode& direction : kDirectionCodes) {
    if (d == direction.button) return direction.code;
  }
  return 0;
}

// --- 0x1154E0 -----------------------------------------------------------------------------------

struct DetectorFrame {
  static constexpr std::uint32_t kCollectSite = 0x1154F8;
  static constexpr std::uint32_t kMatchSite = 0x115500;
  static constexpr std::uint32_t kManagerSite = 0x115514;
  static constexpr std::uint32_t kHandlerSite = 0x11551C;
  static constexpr std::uint32_t kInstallJump = 0x115534;
};

constexpr GuestFrame kDetectorFrame(16, {{kS0, 0}, {kRa, 8}});

}  // namespace

// a0 the detector: while armed, this frame's codes are collected; a match disarms the detector
// and makes the normal handler the manager's input handler.
std::uint64_t guest_1154E0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = DetectorFrame;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kCollectSite + 8:
      goto after_collect;
    case F::kMatchSite + 8:
      goto after_match;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kHandlerSite + 8:
      goto after_handler;
    default:
      break;
  }
  if (g.load32(ctx.w(kA0) + D::kArmed) == 0) return g.ret();
  kDetectorFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Routine::kCollect, F::kCollectSite)) return 0;
after_collect:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kMatch, F::kMatchSite)) return 0;
after_match:
  if (ctx.r(kV0) == 0) {
    kDetectorFrame.close(g);
    return g.ret();
  }
  g.store32(ctx.w(kS0) + D::kArmed, 0);
  if (!g.call(Callee::kManagerGetter, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  if (!g.call(Callee::kNormalHandler, F::kHandlerSite)) return 0;
after_handler:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kV0);
  kDetectorFrame.close(g);
  return g.tail_jump(Callee::kSetInputHandler, F::kInstallJump);
}

// --- 0x115548 -----------------------------------------------------------------------------------

namespace {

struct Collect {
  static constexpr std::uint32_t kPortZeroSite = 0x115568;
  static constexpr std::uint32_t kPortOneSite = 0x115578;
  static constexpr std::uint32_t kPortLoop = 0x115590;
  static constexpr std::uint32_t kFacePushSite = 0x1155F0;
  static constexpr std::uint32_t kDirectionPushSite = 0x115670;
  // The frame's halfwords: newly pressed buttons of port p at +2p, held buttons at +16 + 2p.
  static constexpr std::uint32_t kPressed = 0;
  static constexpr std::uint32_t kHeld = 16;
};

// The detector in s0, the port in s1.
constexpr GuestFrame kCollectFrame(80, {{kS0, 32}, {kS1, 40}, {kS2, 48}, {kS3, 56}, {kRa, 64}});

}  // namespace

// a0 the detector: reads both ports and appends at most one code to each port's ring: a newly
// pressed face button first, else a direction held that differs from the port's previous one.
std::uint64_t guest_115548(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using C = Collect;
  GuestCode g(token, ctx, memory);
  const auto held_word = [&] { return g.sp() + C::kHeld + 2 * ctx.w(kS1); };
  const auto previous_word = [&] { return ctx.w(kS0) + D::kPreviousDirection + 2 * ctx.w(kS1); };
  switch (ctx.pc) {
    case C::kPortZeroSite + 8:
      goto after_port_zero;
    case C::kPortOneSite + 8:
      goto after_port_one;
    case C::kFacePushSite + 8:
      goto next_port;
    case C::kDirectionPushSite + 8:
      goto after_direction_push;
    default:
      break;
  }
  kCollectFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kA0, g.sp() + C::kHeld);
  ctx.set_w(kA1, g.sp() + C::kPressed);
  if (!g.call(Callee::kPortZero, C::kPortZeroSite)) return 0;
after_port_zero:
  ctx.set_w(kA0, g.sp() + C::kHeld + 2);
  ctx.set_w(kA1, g.sp() + C::kPressed + 2);
  if (!g.call(Callee::kPortOne, C::kPortOneSite)) return 0;
after_port_one:
  ctx.r(kS1) = 0;
port_loop:
  ctx.set_w(kA0, D::ring(ctx.w(kS0), ctx.w(kS1)));
  ctx.set_w(kA1, face_code(g.load16(g.sp() + C::kPressed + 2 * ctx.w(kS1))));
  if (ctx.w(kA1) != 0) {
    if (!g.call(Routine::kAppend, C::kFacePushSite)) return 0;
    goto next_port;
  }
  {
    const auto d = static_cast<std::uint16_t>(g.load16(held_word()) & kDirectionBits);
    g.store16(held_word(), d);
    ctx.set_w(kA1, direction_code(d));
    if (ctx.w(kA1) != 0 && g.load16(previous_word()) != d) {
      if (!g.call(Routine::kAppend, C::kDirectionPushSite)) return 0;
      goto after_direction_push;
    }
    if (d == 0) g.store16(previous_word(), 0);
    goto next_port;
  }
after_direction_push:
  g.store16(previous_word(), g.load16(held_word()));
next_port:
  ctx.set_w(kS1, ctx.w(kS1) + 1);
  if (ctx.w(kS1) < D::kPorts) {
    g.loop(C::kPortLoop);
    goto port_loop;
  }
  kCollectFrame.close(g);
  return g.ret();
}

// --- 0x1156D8 -----------------------------------------------------------------------------------

namespace {

struct Compare {
  static constexpr std::uint32_t kLengthLoop = 0x115710;
  static constexpr std::uint32_t kStartSite = 0x115738;
  static constexpr std::uint32_t kCompareLoop = 0x115748;
  static constexpr std::uint32_t kExhaustedSite = 0x115750;
  static constexpr std::uint32_t kReadSite = 0x115768;
  static constexpr std::uint32_t kStepSite = 0x115790;
};

// The cursor in s0, the sequence in s1, the sequence index in s2.
constexpr GuestFrame kCompareFrame(48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}});

}  // namespace

// a0 the detector, a1 the port, a2 k: 1 when sequence k of the port, its last code against the
// ring's newest, equals the ring's newest codes; else 0.
std::uint64_t guest_1156D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using C = Compare;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case C::kStartSite + 8:
      goto compare;
    case C::kExhaustedSite + 8:
      goto after_exhausted;
    case C::kReadSite + 8:
      goto after_read;
    case C::kStepSite + 8:
      goto after_step;
    default:
      break;
  }
  kCompareFrame.open(g);
  ctx.set_w(kS1, g.load32(D::sequence_word(ctx.w(kA0), ctx.w(kA1), ctx.w(kA2))));
  ctx.r(kS2) = 0;
  while (g.load32(ctx.w(kS1) + 4 * ctx.w(kS2)) != D::kSequenceEnd) {
    ctx.set_w(kS2, ctx.w(kS2) + 1);
    g.loop(C::kLengthLoop);
  }
  ctx.set_w(kS2, ctx.w(kS2) - 1);
  ctx.set_w(kS0, ctx.w(kA0) + D::kCursor);
  ctx.set_w(kA1, D::ring(ctx.w(kA0), ctx.w(kA1)));
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kStart, C::kStartSite)) return 0;
compare:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kExhausted, C::kExhaustedSite)) return 0;
after_exhausted:
  if (ctx.r(kV0) != 0) goto differ;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kRead, C::kReadSite)) return 0;
after_read:
  if (ctx.w(kV0) != g.load32(ctx.w(kS1) + 4 * ctx.w(kS2))) goto differ;
  ctx.set_w(kS2, ctx.w(kS2) - 1);
  if (static_cast<std::int32_t>(ctx.w(kS2)) < 0) {
    ctx.set_w(kV0, 1);
    goto leave;
  }
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kStep, C::kStepSite)) return 0;
after_step:
  g.loop(C::kCompareLoop);
  goto compare;
differ:
  ctx.r(kV0) = 0;
leave:
  kCompareFrame.close(g);
  return g.ret();
}

// --- 0x1157C0 -----------------------------------------------------------------------------------

namespace {

struct Match {
  static constexpr std::uint32_t kPortLoop = 0x115800;
  static constexpr std::uint32_t kSequenceLoop = 0x115810;
  static constexpr std::uint32_t kCompareSite = 0x115820;
  static constexpr std::uint32_t kPortOneSite = 0x115890;
  static constexpr std::uint32_t kPortZeroSequenceSite = 0x1158A4;
  static constexpr std::uint32_t kPortOneSequenceSite = 0x1158B8;
  // The frame's words: whether port p matched at +4p, its sequence index at +8 + 4p.
  static constexpr std::uint32_t kMatched = 0;
  static constexpr std::uint32_t kValue = 8;
};

// The detector in s0, the port in s1, k in s2.
constexpr GuestFrame kMatchFrame(
    96, {{kS0, 16}, {kS1, 24}, {kS2, 32}, {kS3, 40}, {kS4, 48}, {kS5, 56}, {kRa, 64}});

}  // namespace

// a0 the detector: the lowest sequence of each port that matches; when one of either port does,
// the script variables 247 (port 1 matched), 274 and 275 (each port's sequence, or its word of
// 0x235E78 without a match) are written and the answer is 1; else 0.
std::uint64_t guest_1157C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using C = Match;
  GuestCode g(token, ctx, memory);
  const auto matched = [&](std::uint32_t port) { return g.sp() + C::kMatched + 4 * port; };
  const auto value = [&](std::uint32_t port) { return g.sp() + C::kValue + 4 * port; };
  switch (ctx.pc) {
    case C::kCompareSite + 8:
      goto after_compare;
    case C::kPortOneSite + 8:
      goto after_port_one;
    case C::kPortZeroSequenceSite + 8:
      goto after_port_zero_sequence;
    case C::kPortOneSequenceSite + 8:
      goto after_port_one_sequence;
    default:
      break;
  }
  kMatchFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  for (std::uint32_t port = 0; port < D::kPorts; ++port) {
    g.store32(matched(port), 0);
    g.store32(value(port), g.load32(D::kUnmatchedIndexWords + 4 * port));
  }
  ctx.r(kS1) = 0;
port_loop:
  ctx.r(kS2) = 0;
sequence_loop:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.r(kA2) = ctx.r(kS2);
  if (!g.call(Routine::kCompare, C::kCompareSite)) return 0;
after_compare:
  if (ctx.w(kV0) == 1) {
    g.store32(value(ctx.w(kS1)), ctx.w(kS2));
    g.store32(matched(ctx.w(kS1)), 1);
    goto next_port;
  }
  ctx.set_w(kS2, ctx.w(kS2) + 1);
  if (ctx.w(kS2) < D::kSequencesPerPort) {
    g.loop(C::kSequenceLoop);
    goto sequence_loop;
  }
next_port:
  ctx.set_w(kS1, ctx.w(kS1) + 1);
  if (ctx.w(kS1) < D::kPorts) {
    g.loop(C::kPortLoop);
    goto port_loop;
  }
  if (g.load32(matched(0)) == 0 && g.load32(matched(1)) == 0) {
    ctx.r(kV0) = 0;
    goto leave;
  }
  ctx.set_w(kA0, D::kPortOneMatchedVariable);
  ctx.set_w(kA1, g.load32(matched(1)) != 0 ? 1 : 0);
  if (!g.call(Callee::kWriteVariable, C::kPortOneSite)) return 0;
after_port_one:
  ctx.set_w(kA0, D::kPortZeroSequenceVariable);
  ctx.set_w(kA1, g.load32(value(0)));
  if (!g.call(Callee::kWriteVariable, C::kPortZeroSequenceSite)) return 0;
after_port_zero_sequence:
  ctx.set_w(kA0, D::kPortOneSequenceVariable);
  ctx.set_w(kA1, g.load32(value(1)));
  if (!g.call(Callee::kWriteVariable, C::kPortOneSequenceSite)) return 0;
after_port_one_sequence:
  ctx.set_w(kV0, 1);
leave:
  kMatchFrame.close(g);
  return g.ret();
}

// --- the ring and the cursor ---------------------------------------------------------------------

namespace {

struct Append {
  static constexpr std::uint32_t kWhereSite = 0x115940;
  static constexpr std::uint32_t kValueSite = 0x115950;
};

// The ring in s0, the code in s1.
constexpr GuestFrame kAppendFrame(32, {{kS0, 0}, {kS1, 8}, {kRa, 16}});

struct CursorStart {
  static constexpr std::uint32_t kNewestSite = 0x1159D8;
};

// The cursor in s0.
constexpr GuestFrame kCursorFrame(16, {{kS0, 0}, {kRa, 8}});

struct CursorRead {
  static constexpr std::uint32_t kWhereSite = 0x115A68;
  static constexpr std::uint32_t kValueSite = 0x115A78;
};

}  // namespace

// a0 the ring, a1 the code: the code into the slot of the write index, which moves on and wraps
// after slot 13. A write index outside 0 to 13 (a damaged record) reaches the game's diagnostic
// pair, which nothing serves, before anything is written.
std::uint64_t guest_115918(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using A = Append;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case A::kWhereSite + 8:
      goto after_where;
    case A::kValueSite + 8:
      goto after_value;
    default:
      break;
  }
  kAppendFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + Ring::kWriteIndex));
  // The game tests only i < 14 (signed); a negative index would store before the ring.
  if (ctx.w(kV1) < Ring::kSlotCount) goto append;
  ctx.set_w(kA0, Diagnostic::kFileText);
  ctx.set_w(kA1, Diagnostic::kAppendLine);
  if (!g.call(Callee::kDiagnosticWhere, A::kWhereSite)) return 0;
after_where:
  ctx.set_w(kA0, Diagnostic::kAppendText);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + Ring::kWriteIndex));
  if (!g.call(Callee::kDiagnosticValue, A::kValueSite)) return 0;
after_value:
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + Ring::kWriteIndex));
append:
  g.store32(Ring::slot(ctx.w(kS0), ctx.w(kV1)), ctx.w(kS1));
  ctx.set_w(kV1, ctx.w(kV1) + 1);
  g.store32(ctx.w(kS0) + Ring::kWriteIndex, ctx.w(kV1));
  if (ctx.w(kV1) == Ring::kSlotCount) {
    g.store32(ctx.w(kS0) + Ring::kWriteIndex, 0);
    g.store32(ctx.w(kS0) + Ring::kWrapped, 1);
  }
  kAppendFrame.close(g);
  return g.ret();
}

// a0 the ring: the slot of its newest code, or -1 while it holds none.
std::uint64_t guest_115998(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t write = g.load32(ctx.w(kA0) + Ring::kWriteIndex);
  if (write != 0) {
    ctx.set_w(kV0, write - 1);
  } else if (g.load32(ctx.w(kA0) + Ring::kWrapped) != 0) {
    ctx.set_w(kV0, Ring::kSlotCount - 1);
  } else {
    ctx.set_w(kV0, 0xFFFFFFFF);
  }
  return g.ret();
}

// a0 the cursor, a1 the ring: the cursor at the ring's newest code.
std::uint64_t guest_1159C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using S = CursorStart;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case S::kNewestSite + 8:
      goto after_newest;
    default:
      break;
  }
  kCursorFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  g.store32(ctx.w(kS0) + Cursor::kRing, ctx.w(kA1));
  ctx.r(kA0) = ctx.r(kA1);
  if (!g.call(Routine::kNewest, S::kNewestSite)) return 0;
after_newest:
  g.store32(ctx.w(kS0) + Cursor::kIndex, ctx.w(kV0));
  g.store32(ctx.w(kS0) + Cursor::kWrapped, 0);
  kCursorFrame.close(g);
  return g.ret();
}

// a0 the cursor: 1 once it is exhausted, else 0.
std::uint64_t guest_1159F8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, static_cast<std::int32_t>(g.load32(ctx.w(kA0) + Cursor::kIndex)) < 0 ? 1 : 0);
  return g.ret();
}

// a0 the cursor: one slot older. Below slot 0 it goes on at slot 13 once, whatever the ring
// holds there, and is exhausted the second time.
std::uint64_t guest_115A08(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t cursor = ctx.w(kA0);
  const std::uint32_t index = g.load32(cursor + Cursor::kIndex) - 1;
  g.store32(cursor + Cursor::kIndex, index);
  if (static_cast<std::int32_t>(index) < 0) {
    if (g.load32(cursor + Cursor::kWrapped) != 0) {
      g.store32(cursor + Cursor::kIndex, 0xFFFFFFFF);
    } else {
      g.store32(cursor + Cursor::kWrapped, 1);
      g.store32(cursor + Cursor::kIndex, Ring::kSlotCount - 1);
    }
  }
  return g.ret();
}

// a0 the cursor: the code in its slot. An exhausted cursor reaches the diagnostic pair, which
// nothing serves.
std::uint64_t guest_115A48(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = CursorRead;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kWhereSite + 8:
      goto after_where;
    case R::kValueSite + 8:
      goto read;
    default:
      break;
  }
  kCursorFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (static_cast<std::int32_t>(g.load32(ctx.w(kS0) + Cursor::kIndex)) >= 0) goto read;
  ctx.set_w(kA0, Diagnostic::kFileText);
  ctx.set_w(kA1, Diagnostic::kReadLine);
  if (!g.call(Callee::kDiagnosticWhere, R::kWhereSite)) return 0;
after_where:
  ctx.set_w(kA0, Diagnostic::kReadText);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + Cursor::kIndex));
  if (!g.call(Callee::kDiagnosticValue, R::kValueSite)) return 0;
read:
  ctx.set_w(kV0, g.load32(Ring::slot(g.load32(ctx.w(kS0) + Cursor::kRing),
                                     g.load32(ctx.w(kS0) + Cursor::kIndex))));
  kCursorFrame.close(g);
  return g.ret();
}

void register_pad_combo_detector(TranslatedFunctionTable& table) {
  table.add(Routine::kFrame, guest_1154E0);
  table.add(Routine::kCollect, guest_115548);
  table.add(Routine::kCompare, guest_1156D8);
  table.add(Routine::kMatch, guest_1157C0);
  table.add(Routine::kAppend, guest_115918);
  table.add(Routine::kNewest, guest_115998);
  table.add(Routine::kStart, guest_1159C0);
  table.add(Routine::kExhausted, guest_1159F8);
  table.add(Routine::kStep, guest_115A08);
  table.add(Routine::kRead, guest_115A48);
}

}  // namespace hq7
