#pragma once

// The Emotion Engine's single-precision arithmetic, bit for bit.
//
// The game's floating-point code ran on a unit that is not IEEE 754: it knows no denormals,
// infinities or NaNs, it aligns the smaller addend by cutting off its low bits, and it rounds
// toward zero. Game logic stores and compares these results, so every translated or ported float
// operation goes through this one module. Values are raw single-precision bit patterns; the
// arithmetic is done on integers, so the result never depends on the host's rounding mode or
// compiler and is the same on every build.
//
// A value is supported when it is normal (exponent field 1 to 254) or a zero of either sign.
// Operations that test their inputs raise std::runtime_error "Unsupported EE scalar input" for any
// other pattern, testing the first operand first.
//
// Translated code uses them in place of the FPU instructions, for example
//   ctx.fpr[0] = EeScalarArithmetic::add_sub(ctx.fpr[12], ctx.fpr[13], false);  // add.s
//   ctx.fcr31 = EeScalarArithmetic::compare(EeCondition::kLess, ctx.fpr[0], ctx.fpr[1], ctx.fcr31);

#include <bit>
#include <cstdint>
#include <utility>

#include "guest/guest_context.h"

namespace hq7 {

// The comparisons of C.cond.S that the game uses.
enum class EeCondition : std::uint8_t {
  kEqual,      // C.EQ.S
  kLess,       // C.LT.S
  kLessEqual,  // C.LE.S
};

class EeScalarArithmetic {
 public:
  static constexpr std::uint32_t kSignBit = 0x80000000;
  // The largest finite single; the EE's results never exceed it in magnitude.
  static constexpr std::uint32_t kLargest = 0x7F7FFFFF;
  static constexpr std::uint32_t kFractionMask = 0x007FFFFF;
  static constexpr std::uint32_t kImplicitBit = 0x00800000;
  // The quiet NaN that an invalid IEEE operation yields on the host's vector unit. Only the
  // unchecked operations (MUL.S, SQRT.S) can produce one; the next checked operation refuses it.
  static constexpr std::uint32_t kDefaultNan = 0xFFC00000;

  // Normal or a zero of either sign.
  static constexpr bool is_supported(std::uint32_t x) {
    const std::uint32_t exponent = (x >> 23) & 0xFF;
    return exponent != 0xFF && (exponent != 0 || (x & 0x7FFFFFFF) == 0);
  }

  // Returns when x is supported; raises "Unsupported EE scalar input" otherwise.
  static void check_input(std::uint32_t x) {
    if (!is_supported(x)) [[unlikely]]
      raise_unsupported_input();
  }
  [[noreturn]] static void raise_unsupported_input();

  // ADD.S (a + b) and SUB.S (a - b, subtract set). Both inputs are checked; the operand with the
  // smaller exponent is truncated to the larger one's precision, the exact sum is rounded toward
  // zero, and a non-zero sum outside the normal range raises
  // "Unsupported EE scalar underflow or overflow".
  static std::uint32_t add_sub(std::uint32_t a, std::uint32_t b, bool subtract) {
    // The sign of b flips before or after the truncation alike: it touches only the low bits.
    if (subtract) b ^= kSignBit;
    // Two normal operands, the common case, on the integer significands: a the larger in
    // magnitude, its exponent larger by the gap. The smaller keeps the larger's precision (its
    // lowest gap - 1 bits cleared), or only its sign from a gap of 25 on, when the larger is the
    // sum. At the scale of the larger's bit 48 the two sum exactly in 50 bits.
    if (is_normal(a) && is_normal(b)) [[likely]] {
      if ((a & 0x7FFFFFFF) < (b & 0x7FFFFFFF)) std::swap(a, b);
      const std::uint32_t field_a = (a >> 23) & 0xFF;
      const std::uint32_t gap = field_a - ((b >> 23) & 0xFF);
      if (gap >= 25) return a;
      const std::uint64_t larger = std::uint64_t{(a & kFractionMask) | kImplicitBit} << 25;
      // (2 m >> gap) << 24 is m with its lowest gap - 1 bits cleared, at the larger's scale.
      const std::uint64_t smaller =
          ((std::uint64_t{(b & kFractionMask) | kImplicitBit} << 1) >> gap) << 24;
      std::uint64_t sum = 0;
      int top = 0;
      if (static_cast<std::int32_t>(a ^ b) >= 0) {
        sum = larger + smaller;
        top = 48 + static_cast<int>(sum >> 49);
      } else if (gap >= 2) {
        // The smaller lies below a quarter of the larger: the difference keeps bit 47 at least.
        sum = larger - smaller;
        top = 47 + static_cast<int>(sum >> 48);
      } else {
        sum = larger - smaller;
        if (sum == 0) return 0;
        top = 63 - std::countl_zero(sum);
      }
      // The sum, a multiple of 2^24, cut toward zero to 24 bits; beyond the largest single when
      // the exponent passes it, or when its own pattern was cut from more.
      const int field = static_cast<int>(field_a) + top - 48;
      const int shift = top - 23;
      const auto significand = static_cast<std::uint32_t>(sum >> shift);
      if (static_cast<unsigned>(field - 1) >= 253) [[unlikely]] {
        const bool inexact = (sum & ((std::uint64_t{1} << shift) - 1)) != 0;
        if (field != 254 || (significand == 0xFFFFFF && inexact)) raise_out_of_range();
      }
      return (a & kSignBit) | static_cast<std::uint32_t>(field) << 23 |
             (significand & kFractionMask);
    }
    // A zero and a normal number: the number as it stands; two zeros: negative only when both
    // are.
    const bool a_zero = (a & 0x7FFFFFFF) == 0;
    const bool b_zero = (b & 0x7FFFFFFF) == 0;
    if (a_zero && is_normal(b)) return b;
    if (b_zero && is_normal(a)) return a;
    if (a_zero && b_zero) return a & b & kSignBit;
    return add_sub_by_integers(a, b, false);
  }
  // The same sum formed in integers alone, for every pattern: the reference the fast form is
  // tested against.
  static std::uint32_t add_sub_by_integers(std::uint32_t a, std::uint32_t b, bool subtract);

  // MUL.S: the exact product rounded toward zero. Inputs are not checked and nothing raises: a
  // product beyond the largest single becomes the largest single of its sign, one below 2^-126
  // becomes a zero of its sign, and a denormal operand counts as a zero of its sign.
  static std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
    // Two normal operands, the common case: the product of their 24-bit significands has 47 or
    // 48 bits, of which the top 24 are kept.
    if (is_normal(a) && is_normal(b)) [[likely]] {
      const std::uint32_t sign = (a ^ b) & kSignBit;
      const std::uint64_t product =
          std::uint64_t{(a & kFractionMask) | kImplicitBit} * ((b & kFractionMask) | kImplicitBit);
      const auto carry = static_cast<std::uint32_t>(product >> 47);
      const int field = static_cast<int>(((a >> 23) & 0xFF) + ((b >> 23) & 0xFF) + carry) - 127;
      if (field > 254) return sign | kLargest;
      if (field < 1) return sign;
      return sign | static_cast<std::uint32_t>(field) << 23 |
             (static_cast<std::uint32_t>(product >> (23 + carry)) & kFractionMask);
    }
    // A zero times a number (a denormal counting as zero) is a zero of the product's sign.
    if (((a & 0x7FFFFFFF) == 0 && ((b >> 23) & 0xFF) != 0xFF) ||
        ((b & 0x7FFFFFFF) == 0 && ((a >> 23) & 0xFF) != 0xFF)) {
      return (a ^ b) & kSignBit;
    }
    return multiply_special(a, b);
  }
  // The same product formed in integers alone, the reference the fast form is tested against.
  static std::uint32_t multiply_by_integers(std::uint32_t a, std::uint32_t b);

  // DIV.S: both inputs checked, the IEEE quotient rounded to nearest (ties to even), which must be
  // normal or zero, else "Unsupported EE scalar input"; so a zero divisor always raises.
  static std::uint32_t divide(std::uint32_t a, std::uint32_t b) {
    // Two normal operands with a normal quotient, the common case: the quotient of the
    // significands, the dividend's widened by 40 bits, has 40 or 41 bits; its top 24 are kept,
    // rounded by the rest and the remainder.
    if (is_normal(a) && is_normal(b)) [[likely]] {
      const std::uint64_t dividend = std::uint64_t{(a & kFractionMask) | kImplicitBit} << 40;
      const std::uint32_t divisor = (b & kFractionMask) | kImplicitBit;
      const std::uint64_t quotient = dividend / divisor;
      const bool sticky = dividend % divisor != 0;
      const auto wide = static_cast<int>(quotient >> 40);
      const int shift = 16 + wide;
      std::uint64_t kept = quotient >> shift;
      const std::uint64_t rest = quotient & ((std::uint64_t{1} << shift) - 1);
      const std::uint64_t half = std::uint64_t{1} << (shift - 1);
      kept += (rest > half || (rest == half && (sticky || (kept & 1) != 0))) ? 1 : 0;
      // A carry of the rounding into bit 24 moves into the exponent field.
      const int field =
          static_cast<int>((a >> 23) & 0xFF) - static_cast<int>((b >> 23) & 0xFF) + 126 + wide;
      const std::int64_t pattern =
          (std::int64_t{field - 1} << 23) + static_cast<std::int64_t>(kept);
      if (field >= 1 && pattern < 0x7F800000) [[likely]] {
        return ((a ^ b) & kSignBit) | static_cast<std::uint32_t>(pattern);
      }
    }
    return divide_by_integers(a, b);
  }
  // The same quotient for every pattern, the reference the fast form is tested against.
  static std::uint32_t divide_by_integers(std::uint32_t a, std::uint32_t b);

  // SQRT.S: the input checked, the IEEE square root rounded to nearest; the square root of -0 is
  // -0 and that of a negative number kDefaultNan (left for the next checked operation to refuse).
  static std::uint32_t square_root(std::uint32_t x);

  // NEG.S: the input checked, then the sign bit flipped.
  static std::uint32_t negate(std::uint32_t x);

  // C.EQ.S, C.LT.S, C.LE.S on checked inputs (+0 and -0 are equal).
  static bool test(EeCondition condition, std::uint32_t a, std::uint32_t b) {
    check_input(a);
    check_input(b);
    const std::int32_t ka = order_key(a);
    const std::int32_t kb = order_key(b);
    switch (condition) {
      case EeCondition::kEqual:
        return ka == kb;
      case EeCondition::kLess:
        return ka < kb;
      case EeCondition::kLessEqual:
        return ka <= kb;
    }
    raise_unknown_condition();
  }
  // The same, with the outcome stored in bit 23 of fcr31 and the other bits unchanged.
  static std::uint32_t compare(EeCondition condition, std::uint32_t a, std::uint32_t b,
                               std::uint32_t fcr31) {
    return (fcr31 & ~kFcr31CompareBit) | (test(condition, a, b) ? kFcr31CompareBit : 0);
  }

  // Normal: exponent field 1 to 254.
  static constexpr bool is_normal(std::uint32_t x) {
    const std::uint32_t exponent = (x >> 23) & 0xFF;
    return exponent != 0 && exponent != 0xFF;
  }
  // A double holding a product or sum of two singles exactly, cut toward zero to single
  // precision (sign, exponent, the top 23 fraction bits); field is the biased single exponent,
  // for the callers' range rules.
  static std::uint32_t cut_to_single(double exact, int& field) {
    const auto bits = std::bit_cast<std::uint64_t>(exact);
    field = static_cast<int>((bits >> 52) & 0x7FF) - 1023 + 127;
    const auto sign = static_cast<std::uint32_t>(bits >> 32) & kSignBit;
    const auto fraction = static_cast<std::uint32_t>((bits >> 29) & 0x7FFFFF);
    return sign | (static_cast<std::uint32_t>(field & 0xFF) << 23) | fraction;
  }
  [[noreturn]] static void raise_out_of_range();
  [[noreturn]] static void raise_unknown_condition();
  // A key that orders supported patterns by value, both zeros equal.
  static constexpr std::int32_t order_key(std::uint32_t x) {
    const auto magnitude = static_cast<std::int32_t>(x & 0x7FFFFFFF);
    return (x & kSignBit) != 0 ? -magnitude : magnitude;
  }

  // CVT.S.W: the integer rounded toward zero to single precision.
  static std::uint32_t int_to_single(std::int32_t value);

  // CVT.W.S: the input checked (an infinity or NaN never reaches the integer conversion), then
  // truncated toward zero, saturating at -2^31 and 2^31 - 1.
  static std::int32_t single_to_int(std::uint32_t x);

  // The sum the game's vector library forms (its VU adds): both inputs checked, the exact sum of
  // the two values (neither operand truncated first) rounded toward zero; a zero sum is negative
  // only when both operands are; a non-zero sum outside the normal range raises
  // "Unsupported EE scalar underflow or overflow".
  static std::uint32_t sum_toward_zero(std::uint32_t a, std::uint32_t b) {
    // A zero and a normal number: the number; two zeros: negative only when both are.
    const bool a_zero = (a & 0x7FFFFFFF) == 0;
    const bool b_zero = (b & 0x7FFFFFFF) == 0;
    if (a_zero && b_zero) return a & b & kSignBit;
    if (a_zero && is_normal(b)) return b;
    if (b_zero && is_normal(a)) return a;
    // Two normal operands whose exponents differ by at most 29: the host's double sum of their
    // 24-bit significands is exact.
    if (is_normal(a) && is_normal(b)) {
      const int gap = static_cast<int>((a >> 23) & 0xFF) - static_cast<int>((b >> 23) & 0xFF);
      if (gap <= 29 && gap >= -29) {
        const double exact = static_cast<double>(std::bit_cast<float>(a)) +
                             static_cast<double>(std::bit_cast<float>(b));
        if (exact == 0.0) return 0;
        int field = 0;
        const std::uint32_t cut = cut_to_single(exact, field);
        if (field < 1 || field > 254) raise_out_of_range();
        return cut;
      }
    }
    return sum_slow(a, b);
  }

  // The game's software doubles, 64-bit IEEE patterns. The widening of a checked single is exact.
  static std::uint64_t soft_float_to_double(std::uint32_t x);

 private:
  static std::uint32_t multiply_special(std::uint32_t a, std::uint32_t b);
  static std::uint32_t sum_slow(std::uint32_t a, std::uint32_t b);

 public:
  // The product of two doubles that are zero or normal ("1F9460 unsupported nonnormal double
  // input" otherwise): the exact product of the significands truncated to 53 bits, whose biased
  // exponent must lie in 1 to 2046 ("1F9460 unsupported double exponent result").
  static std::uint64_t soft_double_multiply(std::uint64_t a, std::uint64_t b);
  // A finite double that is zero or of magnitude between 2^-126 and the largest single, rounded
  // toward zero to single precision; anything else raises "1F99D0 unsupported finite float
  // domain".
  static std::uint32_t soft_double_to_float(std::uint64_t d);
};

}  // namespace hq7
