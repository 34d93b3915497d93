// The game's script-variable module at the start of its executable: the story program getter,
// the title return request, the reads and writes of single variables, the operator routines of
// the script's arithmetic and comparison commands, the snapshot stack of all variables and the
// bit test.

#include <cstdint>

#include "guest/script_variables.h"
#include "guest/translation_kit.h"
#include "text/title_picker_tables.h"
#include "translated/save/save_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kStoryProgram = 0x100410;
  static constexpr std::uint32_t kTitleReturn = 0x100D30;
  static constexpr std::uint32_t kApplyConstant = 0x100D78;
  static constexpr std::uint32_t kApplyVariable = 0x100DD0;
  static constexpr std::uint32_t kCompareConstant = 0x100E38;
  static constexpr std::uint32_t kCompareVariable = 0x100E78;
  static constexpr std::uint32_t kReadVariable = 0x100EC8;
  static constexpr std::uint32_t kWriteVariable = 0x100EE0;
  static constexpr std::uint32_t kArithmetic = 0x100F18;
  static constexpr std::uint32_t kComparison = 0x100FD8;
  static constexpr std::uint32_t kLoadVariables = 0x101108;
  static constexpr std::uint32_t kPushSnapshot = 0x101190;
  static constexpr std::uint32_t kPopSnapshot = 0x101230;
  static constexpr std::uint32_t kDropSnapshot = 0x1012D0;
  static constexpr std::uint32_t kTestBit = 0x101350;
};

// The game's diagnostic pair, which the invalid-code paths call with the routine's file and line.
struct Diagnostic {
  static constexpr std::uint32_t kWhere = 0x16FA50;
  static constexpr std::uint32_t kValue = 0x16FAB0;
  static constexpr std::uint32_t kFileText = 0x227F60;
  static constexpr std::uint32_t kValueText = 0x227F70;
  static constexpr std::uint32_t kArithmeticLine = 282;
  static constexpr std::uint32_t kComparisonLine = 352;
};

// The result of an operator routine given a code it has no target for.
constexpr std::uint32_t kInvalidCodeResult = 0x0FFFFFFF;

// The operator tables of the game's data: word k is the continuation of operator code k.
constexpr std::uint32_t kArithmeticTable = 0x227F80;
constexpr std::uint32_t kComparisonTable = 0x227FC0;
constexpr std::uint64_t kOperatorCodes = 16;

// The continuation points of the arithmetic routine.
struct ArithmeticTarget {
  static constexpr std::uint32_t kSubtract = 0x100F50;
  static constexpr std::uint32_t kRight = 0x100F54;
  static constexpr std::uint32_t kAdd = 0x100F64;
  static constexpr std::uint32_t kMultiply = 0x100F6C;
  static constexpr std::uint32_t kQuotient = 0x100F74;
  static constexpr std::uint32_t kRemainder = 0x100F8C;
  static constexpr std::uint32_t kRandom = 0x100F98;
  static constexpr std::uint32_t kInvalid = 0x100FAC;
};

// The continuation points of the comparison routine.
struct ComparisonTarget {
  static constexpr std::uint32_t kEqual = 0x10100C;
  static constexpr std::uint32_t kGreater = 0x101024;
  static constexpr std::uint32_t kLess = 0x10102C;
  static constexpr std::uint32_t kGreaterEqual = 0x101034;
  static constexpr std::uint32_t kLessEqual = 0x101040;
  static constexpr std::uint32_t kNotEqual = 0x101048;
  static constexpr std::uint32_t kInvalid = 0x101054;
};

struct Arithmetic {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kTableJumpSite = 0x100F48;
  // A zero divisor reaches the BREAK in the delay slot of this branch.
  static constexpr std::uint32_t kDivisorBranch = 0x100F7C;
  static constexpr std::uint32_t kDivisorBreak = 0x100F80;
  static constexpr std::uint32_t kRandomJumpSite = 0x100FA4;
  static constexpr std::uint32_t kWhereSite = 0x100FB4;
  static constexpr std::uint32_t kValueSite = 0x100FC4;
  // The game's random integer between a0 and a1.
  static constexpr std::uint32_t kRandomInteger = 0x17AA28;
};

struct Comparison {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kTableJumpSite = 0x101004;
  static constexpr std::uint32_t kWhereSite = 0x10105C;
  static constexpr std::uint32_t kValueSite = 0x10106C;
};

std::uint64_t sign_extended(std::int32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

std::int32_t word_of(const GuestContext& ctx, int reg) {
  return static_cast<std::int32_t>(ctx.w(reg));
}

// ---- single variables ----------------------------------------------------------------------

std::uint64_t guest_100410(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(kCurrentWorkWord));
  return g.ret();
}

// v0 is left as it was; the shell leaves the game after the frame in which the word rose.
std::uint64_t guest_100D30(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kT7, 1);
  g.store32(kTitleReturnRequestWord, ctx.w(kT7));
  return g.ret();
}

// a0 index: v0 = the entry, sign-extended; a0 is left holding the entry's address.
std::uint64_t guest_100EC8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kT7, ScriptVariables::kBase);
  ctx.set_w(kA0, ctx.w(kA0) * 2 + ctx.w(kT7));
  ctx.r(kV0) = sign_extended(static_cast<std::int16_t>(g.load16(ctx.w(kA0))));
  return g.ret();
}

// a0 index, a1 value: stores the value's low 16 bits; a0 is left holding the entry's address.
std::uint64_t guest_100EE0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kA0, ScriptVariables::entry(ctx.w(kA0)));
  g.store16(ctx.w(kA0), static_cast<std::uint16_t>(ctx.w(kA1)));
  return g.ret();
}

// ---- operator routines ---------------------------------------------------------------------

std::uint64_t guest_100F18(CallerToken token, GuestContext& ctx, GuestMemory& memory);
std::uint64_t guest_100FD8(CallerToken token, GuestContext& ctx, GuestMemory& memory);

// The end of a routine that goes on in the code of another one (a jump to a known entry): the
// target's translation runs as if entered there.
std::uint64_t continue_into(TranslatedFunction routine, std::uint32_t entry, CallerToken token,
                            GuestContext& ctx, GuestMemory& memory) {
  ctx.pc = entry;
  return routine(token, ctx, memory);
}

struct ApplyConstant {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kReadSite = 0x100D94;
  static constexpr std::uint32_t kOperatorSite = 0x100DA4;
};

// a0 variable, a1 operator code, a2 constant: variable := variable (operator) constant.
std::uint64_t guest_100D78(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ApplyConstant;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kReadSite + 8:
      goto after_read;
    case F::kOperatorSite + 8:
      goto after_operator;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  if (!g.call(Routine::kReadVariable, F::kReadSite)) return 0;
after_read:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.r(kA1) = ctx.r(kS2);
  ctx.r(kA2) = ctx.r(kS1);
  if (!g.call(Routine::kArithmetic, F::kOperatorSite)) return 0;
after_operator:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kV0);
  F::kFrame.close(g);
  return continue_into(guest_100EE0, Routine::kWriteVariable, token, ctx, memory);
}

struct ApplyVariable {
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kReadLeftSite = 0x100DF0;
  static constexpr std::uint32_t kReadRightSite = 0x100DFC;
  static constexpr std::uint32_t kOperatorSite = 0x100E0C;
};

// a0 variable, a1 operator code, a2 other variable: variable := variable (operator) other.
std::uint64_t guest_100DD0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ApplyVariable;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kReadLeftSite + 8:
      goto after_left;
    case F::kReadRightSite + 8:
      goto after_right;
    case F::kOperatorSite + 8:
      goto after_operator;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  if (!g.call(Routine::kReadVariable, F::kReadLeftSite)) return 0;
after_left:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Routine::kReadVariable, F::kReadRightSite)) return 0;
after_right:
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = ctx.r(kV0);
  ctx.r(kA2) = ctx.r(kS1);
  if (!g.call(Routine::kArithmetic, F::kOperatorSite)) return 0;
after_operator:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kV0);
  F::kFrame.close(g);
  return continue_into(guest_100EE0, Routine::kWriteVariable, token, ctx, memory);
}

struct CompareConstant {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kReadSite = 0x100E4C;
};

// a0 variable, a1 operator code, a2 constant: v0 = variable (comparison) constant.
std::uint64_t guest_100E38(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = CompareConstant;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kReadSite + 8:
      goto after_read;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  ctx.r(kS1) = ctx.r(kA2);
  if (!g.call(Routine::kReadVariable, F::kReadSite)) return 0;
after_read:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.r(kA2) = ctx.r(kS0);
  F::kFrame.close(g);
  return continue_into(guest_100FD8, Routine::kComparison, token, ctx, memory);
}

struct CompareVariable {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kReadLeftSite = 0x100E90;
  static constexpr std::uint32_t kReadRightSite = 0x100E9C;
};

// a0 variable, a1 operator code, a2 other variable: v0 = variable (comparison) other.
std::uint64_t guest_100E78(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = CompareVariable;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kReadLeftSite + 8:
      goto after_left;
    case F::kReadRightSite + 8:
      goto after_right;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  ctx.r(kS1) = ctx.r(kA2);
  if (!g.call(Routine::kReadVariable, F::kReadLeftSite)) return 0;
after_left:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Routine::kReadVariable, F::kReadRightSite)) return 0;
after_right:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kV0);
  ctx.r(kA2) = ctx.r(kS0);
  F::kFrame.close(g);
  return continue_into(guest_100FD8, Routine::kComparison, token, ctx, memory);
}

// DIV on the low words of a0 and a1, by the EE's rules: the most negative word divided by -1
// gives itself and remainder 0. A zero divisor executes the game's BREAK.
void divide(GuestCode& g, GuestContext& ctx) {
  const std::int32_t x = word_of(ctx, kA0);
  const std::int32_t y = word_of(ctx, kA1);
  if (y == 0) {
    ctx.branch_site = Arithmetic::kDivisorBranch;
    ctx.delay_slot = 1;
    g.brk(Arithmetic::kDivisorBreak);
  }
  const bool overflows = x == INT32_MIN && y == -1;
  ctx.lo = sign_extended(overflows ? x : x / y);
  ctx.hi = sign_extended(overflows ? 0 : x % y);
}

// a0 x, a1 y, a2 operator code: v0 = x (operator) y, the operator being the continuation that
// the arithmetic table holds for the code.
std::uint64_t guest_100F18(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using A = Arithmetic;
  using T = ArithmeticTarget;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case A::kWhereSite + 8:
      goto after_where;
    case A::kValueSite + 8:
      goto after_value;
    default:
      break;
  }
  ctx.r(kV0) = ctx.r(kA1);
  A::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA2);
  if (ctx.r(kS0) >= kOperatorCodes) goto invalid_code;
  switch (const std::uint32_t target = g.load32(kArithmeticTable + 4 * ctx.w(kS0))) {
    case T::kSubtract:
      ctx.set_w(kV0, ctx.w(kA0) - ctx.w(kA1));
      break;
    case T::kRight:
      break;
    case T::kAdd:
      ctx.set_w(kV0, ctx.w(kA0) + ctx.w(kA1));
      break;
    case T::kMultiply: {
      const std::int64_t product =
          std::int64_t{word_of(ctx, kA0)} * std::int64_t{word_of(ctx, kA1)};
      ctx.lo = sign_extended(static_cast<std::int32_t>(product));
      ctx.hi = sign_extended(static_cast<std::int32_t>(product >> 32));
      ctx.r(kV0) = ctx.lo;
      break;
    }
    case T::kQuotient:
      divide(g, ctx);
      ctx.r(kV0) = ctx.lo;
      break;
    case T::kRemainder:
      divide(g, ctx);
      ctx.r(kV0) = ctx.hi;
      break;
    case T::kRandom:
      A::kFrame.close(g);
      ctx.r(kA0) = 0;
      return g.tail_jump(A::kRandomInteger, A::kRandomJumpSite);
    case T::kInvalid:
      goto invalid_code;
    default:
      return g.tail_jump_indirect(target, A::kTableJumpSite);
  }
  A::kFrame.close(g);
  return g.ret();

invalid_code:
  ctx.set_w(kA0, Diagnostic::kFileText);
  ctx.set_w(kA1, Diagnostic::kArithmeticLine);
  if (!g.call(Diagnostic::kWhere, A::kWhereSite)) return 0;
after_where:
  ctx.set_w(kA0, Diagnostic::kValueText);
  ctx.r(kA1) = ctx.r(kS0);
  if (!g.call(Diagnostic::kValue, A::kValueSite)) return 0;
after_value:
  ctx.set_w(kV0, kInvalidCodeResult);
  A::kFrame.close(g);
  return g.ret();
}

// a0 x, a1 y, a2 operator code: v0 = 1 when x (comparison) y holds, else 0. The comparisons are
// signed on the whole registers.
std::uint64_t guest_100FD8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using C = Comparison;
  using T = ComparisonTarget;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case C::kWhereSite + 8:
      goto after_where;
    case C::kValueSite + 8:
      goto after_value;
    default:
      break;
  }
  C::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA2);
  if (ctx.r(kS0) >= kOperatorCodes) goto invalid_code;
  {
    const auto x = static_cast<std::int64_t>(ctx.r(kA0));
    const auto y = static_cast<std::int64_t>(ctx.r(kA1));
    bool holds;
    switch (const std::uint32_t target = g.load32(kComparisonTable + 4 * ctx.w(kS0))) {
      case T::kEqual:
        holds = x == y;
        break;
      case T::kGreater:
        holds = x > y;
        break;
      case T::kLess:
        holds = x < y;
        break;
      case T::kGreaterEqual:
        holds = x >= y;
        break;
      case T::kLessEqual:
        holds = x <= y;
        break;
      case T::kNotEqual:
        holds = x != y;
        break;
      case T::kInvalid:
        goto invalid_code;
      default:
        return g.tail_jump_indirect(target, C::kTableJumpSite);
    }
    ctx.set_w(kV0, holds ? 1 : 0);
  }
  C::kFrame.close(g);
  return g.ret();

invalid_code:
  ctx.set_w(kA0, Diagnostic::kFileText);
  ctx.set_w(kA1, Diagnostic::kComparisonLine);
  if (!g.call(Diagnostic::kWhere, C::kWhereSite)) return 0;
after_where:
  ctx.set_w(kA0, Diagnostic::kValueText);
  ctx.r(kA1) = ctx.r(kS0);
  if (!g.call(Diagnostic::kValue, C::kValueSite)) return 0;
after_value:
  ctx.set_w(kV0, kInvalidCodeResult);
  C::kFrame.close(g);
  return g.ret();
}

// ---- snapshots of all variables ------------------------------------------------------------

// The game's copy of the 1,024 bytes of a variable set, ascending: 32 bytes per step (four
// doubleword loads, then their stores) when the addresses allow aligned doublewords, else 16
// bytes per step with unaligned loads. Each step after the first is a taken backward branch to
// the loop's head.
struct VariableCopy {
  static constexpr std::uint32_t kAlignedStep = 32;
  static constexpr std::uint32_t kUnalignedStep = 16;
  std::uint32_t aligned_head;
  std::uint32_t unaligned_head;
};

void copy_variable_set(GuestCode& g, std::uint32_t source, std::uint32_t destination, bool aligned,
                       const VariableCopy& loop) {
  const std::uint32_t step = aligned ? VariableCopy::kAlignedStep : VariableCopy::kUnalignedStep;
  const std::uint32_t head = aligned ? loop.aligned_head : loop.unaligned_head;
  for (std::uint32_t offset = 0; offset < ScriptVariables::kSize; offset += step) {
    if (offset != 0) g.loop(head);
    std::uint64_t words[VariableCopy::kAlignedStep / 8];
    for (std::uint32_t i = 0; i < step / 8; ++i) words[i] = g.load64(source + offset + 8 * i);
    for (std::uint32_t i = 0; i < step / 8; ++i) g.store64(destination + offset + 8 * i, words[i]);
  }
}

bool doubleword_aligned(std::uint32_t address) { return address % 8 == 0; }

constexpr VariableCopy kLoadCopy{0x101118, 0x101150};
constexpr VariableCopy kPushCopy{0x1011B8, 0x1011B8};
constexpr VariableCopy kPopCopy{0x101268, 0x1012A0};

// a0 source: loads every variable from the 1,024 bytes there (the reader of save section 2).
std::uint64_t guest_101108(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  copy_variable_set(g, ctx.w(kA0), ScriptVariables::kBase, doubleword_aligned(ctx.w(kA0)),
                    kLoadCopy);
  ctx.set_w(kV0, 1);
  return g.ret();
}

std::uint64_t guest_101190(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t count = g.load32(ScriptVariableStack::kCountWord);
  copy_variable_set(g, ScriptVariables::kBase, ScriptVariableStack::record(count), true, kPushCopy);
  g.store32(ScriptVariableStack::kCountWord, count + 1);
  return g.ret();
}

// The count is stored before the copy.
std::uint64_t guest_101230(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t top = g.load32(ScriptVariableStack::kCountWord) - 1;
  g.store32(ScriptVariableStack::kCountWord, top);
  const std::uint32_t record = ScriptVariableStack::record(top);
  copy_variable_set(g, record, ScriptVariables::kBase,
                    doubleword_aligned(record) && doubleword_aligned(ScriptVariables::kBase),
                    kPopCopy);
  return g.ret();
}

std::uint64_t guest_1012D0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ScriptVariableStack::kCountWord, g.load32(ScriptVariableStack::kCountWord) - 1);
  return g.ret();
}

// a0 word, a1 bit number: v0 = a0 = bit (a1 mod 32) of the word's low 32 bits.
std::uint64_t guest_101350(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, (ctx.w(kA0) >> (ctx.w(kA1) & 31)) & 1);
  ctx.r(kA0) = ctx.r(kV0);
  return g.ret();
}

}  // namespace

void register_script_variable_routines(TranslatedFunctionTable& table) {
  table.add(Routine::kStoryProgram, guest_100410);
  table.add(Routine::kTitleReturn, guest_100D30);
  table.add(Routine::kApplyConstant, guest_100D78);
  table.add(Routine::kApplyVariable, guest_100DD0);
  table.add(Routine::kCompareConstant, guest_100E38);
  table.add(Routine::kCompareVariable, guest_100E78);
  table.add(Routine::kReadVariable, guest_100EC8);
  table.add(Routine::kWriteVariable, guest_100EE0);
  table.add(Routine::kArithmetic, guest_100F18);
  table.add(Routine::kComparison, guest_100FD8);
  table.add(Routine::kLoadVariables, guest_101108);
  table.add(Routine::kPushSnapshot, guest_101190);
  table.add(Routine::kPopSnapshot, guest_101230);
  table.add(Routine::kDropSnapshot, guest_1012D0);
  table.add(Routine::kTestBit, guest_101350);
}

}  // namespace hq7
