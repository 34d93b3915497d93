// The game's C library routines that turn decimal text into numbers and do 64-bit integer
// arithmetic from 32-bit machine operations: the decimal conversion to an int, the conversion to
// a 64-bit long in a given base with its worker, the 64-bit product, and the unsigned 64-bit
// quotient and remainder over two identical copies of one division routine. A zero divisor makes
// the division trap, which the game's BREAK reports.

#include <cstdint>

#include "guest/translation_kit.h"
#include "guest/translation_words.h"
#include "translated/menu/menu_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kToInt = 0x1FB958;
  static constexpr std::uint32_t kToLong = 0x1FF420;
  static constexpr std::uint32_t kToLongWorker = 0x1FF1E0;
  static constexpr std::uint32_t kProduct = 0x1F6F80;
  static constexpr std::uint32_t kQuotient = 0x1F82D8;
  static constexpr std::uint32_t kRemainder = 0x1F89B8;
  static constexpr std::uint32_t kDivide = 0x1F82F0;
  static constexpr std::uint32_t kDivideCopy = 0x1F89D8;
};

// The game's data: the address of the library's state record (whose first word is its error
// number), the bit length of every byte value, and the class byte of each character c at
// kCharacterClasses + c, c a signed byte.
struct LibraryData {
  static constexpr std::uint32_t kStateWord = 0x223170;
  static constexpr std::uint32_t kBitLengths = 0x235398;
  static constexpr std::uint32_t kCharacterClasses = 0x235518;
};

// Character classes.
constexpr std::uint8_t kUpper = 1;
constexpr std::uint8_t kLower = 2;
constexpr std::uint8_t kDigit = 4;
constexpr std::uint8_t kSpace = 8;

// The error number of a conversion that overflowed.
constexpr std::uint32_t kRangeError = 34;

// ---- the division --------------------------------------------------------------------------

// One copy of the division routine: its BREAK address and its frame.
struct Division {
  std::uint32_t break_pc;
};
constexpr Division kDivision{0x1F84F0};
constexpr Division kDivisionCopy{0x1F8BD8};
constexpr GuestFrame kDivisionFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}}};

// The shift that moves the highest set bit of w to bit 31, counted through the game's table of
// bit lengths: 32 - (length of w >> k) - k, k the lowest multiple of 8 that leaves at most one
// byte.
std::uint32_t leading_zeros(GuestCode& g, std::uint32_t w) {
  const std::uint32_t k = w < 0x100 ? 0 : w < 0x10000 ? 8 : w < 0x1000000 ? 16 : 24;
  return 32 - (g.load8(LibraryData::kBitLengths + (w >> k)) + k);
}

// The quotient and remainder of the two-word number high:low by d, high < d.
struct WordDivision {
  std::uint32_t quotient;
  std::uint32_t remainder;
};
WordDivision divide_words(std::uint32_t high, std::uint32_t low, std::uint32_t d) {
  const std::uint64_t n = (std::uint64_t{high} << 32) | low;
  return {static_cast<std::uint32_t>(n / d), static_cast<std::uint32_t>(n % d)};
}

// a0 n, a1 d, a2 remainder address or 0: v0 = n / d unsigned, n mod d stored at a2 as the last
// write. The divisor is normalised so that its top bit is set and the quotient built from word
// divisions, corrected by at most one step when the divisor is wider than a word.
std::uint64_t run_division(GuestCode& g, const Division& division) {
  GuestContext& ctx = g.context();
  kDivisionFrame.open(g);
  const std::uint64_t n = ctx.r(kA0);
  const std::uint64_t d = ctx.r(kA1);
  const std::uint32_t remainder_address = ctx.w(kA2);
  std::uint32_t n0 = static_cast<std::uint32_t>(n);
  std::uint32_t n1 = static_cast<std::uint32_t>(n >> 32);
  std::uint32_t d0 = static_cast<std::uint32_t>(d);
  const std::uint32_t d1 = static_cast<std::uint32_t>(d >> 32);
  std::uint64_t quotient = 0;
  std::uint64_t remainder = 0;
  if (d1 == 0) {
    if (d0 > n1) {
      const std::uint32_t shift = leading_zeros(g, d0);
      if (shift != 0) {
        d0 <<= shift;
        n1 = (n1 << shift) | (n0 >> (32 - shift));
        n0 <<= shift;
      }
      const WordDivision q0 = divide_words(n1, n0, d0);
      quotient = q0.quotient;
      remainder = q0.remainder >> shift;
    } else {
      // The divide of one by a zero divisor traps.
      if (d0 == 0) g.brk(division.break_pc);
      const std::uint32_t shift = leading_zeros(g, d0);
      std::uint32_t q1 = 0;
      if (shift == 0) {
        n1 -= d0;
        q1 = 1;
      } else {
        d0 <<= shift;
        const std::uint32_t n2 = n1 >> (32 - shift);
        n1 = (n1 << shift) | (n0 >> (32 - shift));
        n0 <<= shift;
        const WordDivision high = divide_words(n2, n1, d0);
        q1 = high.quotient;
        n1 = high.remainder;
      }
      const WordDivision low = divide_words(n1, n0, d0);
      quotient = (std::uint64_t{q1} << 32) | low.quotient;
      remainder = low.remainder >> shift;
    }
  } else if (d1 > n1) {
    quotient = 0;
    remainder = n;
  } else {
    const std::uint32_t shift = leading_zeros(g, d1);
    if (shift == 0) {
      // The divisor's top bit is set: the quotient is 0 or 1.
      const bool once = n1 > d1 || n0 >= d0;
      quotient = once ? 1 : 0;
      remainder = once ? n - d : n;
    } else {
      const std::uint32_t back = 32 - shift;
      const std::uint32_t top = (d1 << shift) | (d0 >> back);
      const std::uint32_t bottom = d0 << shift;
      const std::uint32_t n2 = n1 >> back;
      n1 = (n1 << shift) | (n0 >> back);
      n0 <<= shift;
      const WordDivision estimate = divide_words(n2, n1, top);
      std::uint32_t q0 = estimate.quotient;
      n1 = estimate.remainder;
      std::uint64_t product = std::uint64_t{q0} * bottom;
      const std::uint64_t rest = (std::uint64_t{n1} << 32) | n0;
      if (product > rest) {
        --q0;
        product -= (std::uint64_t{top} << 32) | bottom;
      }
      const std::uint64_t left = rest - product;
      quotient = q0;
      remainder = left >> shift;
    }
  }
  kDivisionFrame.close(g);
  if (remainder_address != 0) g.store64(remainder_address, remainder);
  ctx.r(kV0) = quotient;
  return g.ret();
}

std::uint64_t guest_1F82F0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return run_division(g, kDivision);
}

std::uint64_t guest_1F89D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return run_division(g, kDivisionCopy);
}

// a0 n, a1 d: v0 = n / d, through the division without a remainder.
std::uint64_t guest_1F82D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  constexpr std::uint32_t kJumpSite = 0x1F82E8;
  GuestCode g(token, ctx, memory);
  kFrame.open(g);
  ctx.set_w(kA2, 0);
  kFrame.close(g);
  return g.tail_jump(Routine::kDivide, kJumpSite);
}

struct Remainder {
  static constexpr GuestFrame kFrame{32, {{kRa, 16}}};
  static constexpr std::uint32_t kSlot = 0;
  static constexpr std::uint32_t kDivideSite = 0x1F89C0;
};

// a0 n, a1 d: v0 = n mod d, through the second copy of the division and the slot on its frame.
std::uint64_t guest_1F89B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Remainder;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kDivideSite + 8:
      goto after_divide;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.set_w(kA2, g.sp() + F::kSlot);
  if (!g.call(Routine::kDivideCopy, F::kDivideSite)) return 0;
after_divide:
  ctx.r(kV0) = g.load64(g.sp() + F::kSlot);
  F::kFrame.close(g);
  return g.ret();
}

// a0, a1: v0 = a0 * a1 modulo 2^64, from three 32-bit partial products.
std::uint64_t guest_1F6F80(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint64_t a = ctx.r(kA0);
  const std::uint64_t b = ctx.r(kA1);
  const std::uint64_t low = (a & 0xFFFFFFFF) * (b & 0xFFFFFFFF);
  const std::uint32_t cross =
      static_cast<std::uint32_t>((a >> 32) * (b & 0xFFFFFFFF) + (b >> 32) * (a & 0xFFFFFFFF));
  ctx.r(kV0) = low + (std::uint64_t{cross} << 32);
  return g.ret();
}

// ---- the conversions -----------------------------------------------------------------------

struct Worker {
  static constexpr const GuestFrame& kFrame = translation_words::kEightSavedWithFpFrame;
  static constexpr std::uint32_t kState = 0;
  static constexpr std::uint32_t kEnd = 4;
  static constexpr std::uint32_t kNegative = 8;
  static constexpr std::uint32_t kRemainderSite = 0x1FF2DC;
  static constexpr std::uint32_t kQuotientSite = 0x1FF2F0;
  static constexpr std::uint32_t kProductSite = 0x1FF360;
  static constexpr std::uint32_t kSpaceLoop = 0x1FF210;
  static constexpr std::uint32_t kDigitLoop = 0x1FF310;
};

// Where the worker keeps its state: s0 the cursor (one past the current character), s1 the
// current character, s2 the base, s3 the accumulator, s4 the cutoff, s5 the cutoff's remainder
// (the largest last digit), s6 the digit state (0 none yet, 1 digits, -1 overflowed), s7 the
// string, s8 the current digit's value.
constexpr int kCursor = kS0;
constexpr int kCharacter = kS1;
constexpr int kBase = kS2;
constexpr int kAccumulator = kS3;
constexpr int kCutoff = kS4;
constexpr int kCutLimit = kS5;
constexpr int kDigits = kS6;
constexpr int kString = kS7;
constexpr int kValue = kFp;

std::uint8_t class_of(GuestCode& g, std::uint8_t c) {
  return g.load8(
      LibraryData::kCharacterClasses +
      static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(c))));
}

// Takes the character at the cursor and moves the cursor past it.
void next_character(GuestCode& g) {
  GuestContext& ctx = g.context();
  ctx.set_w(kCharacter, g.load8(ctx.w(kCursor)));
  ctx.set_w(kCursor, ctx.w(kCursor) + 1);
}

// The digit value of the current character, or -1 when it ends the number (another class, or a
// value not below the base).
std::int64_t digit_value(GuestCode& g) {
  GuestContext& ctx = g.context();
  const auto c = static_cast<std::uint8_t>(ctx.w(kCharacter));
  const std::uint8_t kind = class_of(g, c);
  std::int64_t value = 0;
  if ((kind & kDigit) != 0) {
    value = c - 48;
  } else if ((kind & kUpper) != 0) {
    value = c - 55;
  } else if ((kind & kLower) != 0) {
    value = c - 87;
  } else {
    return -1;
  }
  return value >= static_cast<std::int64_t>(ctx.r(kBase)) ? -1 : value;
}

// a0 state record, a1 string, a2 end-pointer address or 0, a3 base (0: the text chooses 8, 10 or
// 16): v0 = the 64-bit value; an overflow saturates and stores the range error in the state
// record's first word.
std::uint64_t guest_1FF1E0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Worker;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kRemainderSite + 8:
      goto after_remainder;
    case F::kQuotientSite + 8:
      goto after_quotient;
    case F::kProductSite + 8:
      goto after_product;
    default:
      break;
  }
  F::kFrame.open(g);
  g.store32(g.sp() + F::kState, ctx.w(kA0));
  g.store32(g.sp() + F::kEnd, ctx.w(kA2));
  g.store32(g.sp() + F::kNegative, 0);
  ctx.r(kString) = ctx.r(kA1);
  ctx.r(kCursor) = ctx.r(kA1);
  ctx.r(kBase) = ctx.r(kA3);
  next_character(g);
  while ((class_of(g, static_cast<std::uint8_t>(ctx.w(kCharacter))) & kSpace) != 0) {
    next_character(g);
    g.loop(F::kSpaceLoop);
  }
  if (ctx.w(kCharacter) == '-') {
    g.store32(g.sp() + F::kNegative, 1);
    next_character(g);
  } else if (ctx.w(kCharacter) == '+') {
    next_character(g);
  }
  if ((ctx.r(kBase) == 0 || ctx.r(kBase) == 16) && ctx.w(kCharacter) == '0' &&
      (g.load8(ctx.w(kCursor)) == 'x' || g.load8(ctx.w(kCursor)) == 'X')) {
    ctx.set_w(kCursor, ctx.w(kCursor) + 1);
    next_character(g);
    ctx.r(kBase) = 16;
  }
  if (ctx.r(kBase) == 0) ctx.r(kBase) = ctx.w(kCharacter) == '0' ? 8 : 10;
  ctx.r(kCutoff) =
      g.load32(g.sp() + F::kNegative) != 0 ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
  ctx.r(kA0) = ctx.r(kCutoff);
  ctx.r(kA1) = ctx.r(kBase);
  if (!g.call(Routine::kRemainder, F::kRemainderSite)) return 0;
after_remainder:
  ctx.r(kCutLimit) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kCutoff);
  ctx.r(kA1) = ctx.r(kBase);
  if (!g.call(Routine::kQuotient, F::kQuotientSite)) return 0;
after_quotient:
  ctx.r(kCutoff) = ctx.r(kV0);
  ctx.r(kAccumulator) = 0;
  ctx.r(kDigits) = 0;
  for (;;) {
    {
      const std::int64_t value = digit_value(g);
      if (value < 0) break;
      ctx.r(kValue) = static_cast<std::uint64_t>(value);
      const std::uint64_t accumulator = ctx.r(kAccumulator);
      if (static_cast<std::int64_t>(ctx.r(kDigits)) < 0 || accumulator > ctx.r(kCutoff) ||
          (accumulator == ctx.r(kCutoff) && ctx.r(kValue) > ctx.r(kCutLimit))) {
        ctx.r(kDigits) = ~std::uint64_t{0};
        goto next_digit;
      }
      ctx.r(kA0) = accumulator;
      ctx.r(kA1) = ctx.r(kBase);
    }
    if (!g.call(Routine::kProduct, F::kProductSite)) return 0;
  after_product:
    ctx.r(kAccumulator) = ctx.r(kV0) + ctx.r(kValue);
    ctx.r(kDigits) = 1;
  next_digit:
    next_character(g);
    g.loop(F::kDigitLoop);
  }
  {
    const bool negative = g.load32(g.sp() + F::kNegative) != 0;
    std::uint64_t result = ctx.r(kAccumulator);
    if (static_cast<std::int64_t>(ctx.r(kDigits)) < 0) {
      result = negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
      g.store32(g.load32(g.sp() + F::kState), kRangeError);
    } else if (negative) {
      result = ~result + 1;
    }
    const std::uint32_t end = g.load32(g.sp() + F::kEnd);
    if (end != 0) {
      // The cursor is one past the character that ended the number.
      g.store32(end, ctx.r(kDigits) != 0 ? ctx.w(kCursor) - 1 : ctx.w(kString));
    }
    ctx.r(kV0) = result;
  }
  F::kFrame.close(g);
  return g.ret();
}

// a0 string, a1 end-pointer address or 0, a2 base: the worker with the library's state record.
std::uint64_t guest_1FF420(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  constexpr std::uint32_t kJumpSite = 0x1FF448;
  GuestCode g(token, ctx, memory);
  kFrame.open(g);
  ctx.r(kA3) = ctx.r(kA2);
  ctx.r(kA2) = ctx.r(kA1);
  ctx.r(kA1) = ctx.r(kA0);
  ctx.set_w(kA0, g.load32(LibraryData::kStateWord));
  kFrame.close(g);
  return g.tail_jump(Routine::kToLongWorker, kJumpSite);
}

struct ToInt {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kConvertSite = 0x1FB968;
  static constexpr std::uint32_t kDecimal = 10;
};

// a0 string: v0 = its decimal value as a 32-bit int (the long's low word, sign-extended).
std::uint64_t guest_1FB958(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ToInt;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kConvertSite + 8:
      goto after_convert;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.set_w(kA1, 0);
  ctx.set_w(kA2, F::kDecimal);
  if (!g.call(Routine::kToLong, F::kConvertSite)) return 0;
after_convert:
  ctx.set_w(kV0, ctx.w(kV0));
  F::kFrame.close(g);
  return g.ret();
}

}  // namespace

void register_guest_number_parsing(TranslatedFunctionTable& table) {
  table.add(Routine::kToInt, guest_1FB958);
  table.add(Routine::kToLong, guest_1FF420);
  table.add(Routine::kToLongWorker, guest_1FF1E0);
  table.add(Routine::kProduct, guest_1F6F80);
  table.add(Routine::kQuotient, guest_1F82D8);
  table.add(Routine::kRemainder, guest_1F89B8);
  table.add(Routine::kDivide, guest_1F82F0);
  table.add(Routine::kDivideCopy, guest_1F89D8);
}

}  // namespace hq7
