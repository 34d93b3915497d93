/*
 * Pins the bit-exact results of the EE single-precision operations: add and subtract, multiply,
 * divide, square root, integer conversion, comparison and negation. Operands and single results
 * are raw 32-bit patterns, so a wrong last bit or a wrong sign of zero fails a test. Two methods
 * are combined: tables with fixed results, and sweeps that run an operation and its by_integers
 * counterpart over a shared pattern list and require the same outcome. Rounding depends on the
 * operation: toward zero for sums, products and int-to-single, to nearest for quotients and roots.
 * Errors are checked by the exact text of a std::runtime_error.
 */
#include "guest/ee_float.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace hq7 {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Message checks compare the whole text, so rewording it in the implementation breaks these tests.
// Besides bad operands, division reports a zero divisor and an out-of-range quotient with this
// same text.
constexpr char kInput[] = "Unsupported EE scalar input";
// Expected here from add_sub alone, for valid operands whose sum leaves the normal range. multiply
// answers the same situation with a clamped or zero result instead of raising.
constexpr char kRange[] = "Unsupported EE scalar underflow or overflow";

// Patterns used throughout.
constexpr std::uint32_t kOne = 0x3F800000;
constexpr std::uint32_t kMinusOne = 0xBF800000;
constexpr std::uint32_t kTwo = 0x40000000;
constexpr std::uint32_t kThree = 0x40400000;
constexpr std::uint32_t kHalf = 0x3F000000;
constexpr std::uint32_t kOneAndHalf = 0x3FC00000;
constexpr std::uint32_t kMinusOneAndHalf = 0xBFC00000;
constexpr std::uint32_t kTenth = 0x3DCCCCCD;  // the single nearest 0.1
// 1 - 2^-24: a full significand one exponent below 1.0, so 1.0 minus this leaves exactly 2^-24.
constexpr std::uint32_t kJustBelowOne = 0x3F7FFFFF;
constexpr std::uint32_t kPlusZero = 0x00000000;
constexpr std::uint32_t kMinusZero = 0x80000000;
constexpr std::uint32_t kSmallestNormal = 0x00800000;  // 2^-126
// 2^128 - 2^104. One unit in its last place is 2^104, which makes 2^103 the half unit used in the
// overflow test.
constexpr std::uint32_t kLargest = 0x7F7FFFFF;
constexpr std::uint32_t kMinusLargest = 0xFF7FFFFF;
constexpr std::uint32_t kDenormal = 0x00400000;  // 2^-127
constexpr std::uint32_t kInfinity = 0x7F800000;
constexpr std::uint32_t kQuietNan = 0x7FC00000;
constexpr std::uint32_t kPower100 = 0x71800000;  // 2^100

// Every pattern the EE does not support, each in both signs where the sign matters.
constexpr std::uint32_t kUnsupported[] = {kDenormal,  0x80000001, kInfinity,
                                          0xFF800000, kQuietNan,  0x7F800001};

// Results are compared as integers, not floats: as floats, +0 would equal -0 and a NaN would
// differ from itself.
struct Binary {
  std::uint32_t a;
  std::uint32_t b;
  std::uint32_t expected;
};

// One sum: a - b when subtract is set, otherwise a + b.
struct AddSub {
  std::uint32_t a;
  std::uint32_t b;
  bool subtract;
  std::uint32_t expected;
};

// An exponent gap d of 1 to 24 drops the lowest d - 1 bits of the smaller operand; a gap of 25 or
// more turns it into zero. The remaining sum is cut toward zero. For 1 + 0.1 the exponent fields
// are 127 and 123, so the significand 0xCCCCCD loses 3 bits and becomes 0xCCCCC8. Shifted right by
// 4 and added to 0x800000 it gives 0x8CCCCC.8, which is cut to 0x8CCCCC, the pattern 0x3F8CCCCC.
TEST(EeScalarArithmeticAddSub, TruncatesTheSmallerOperandAndRoundsTowardZero) {
  const AddSub cases[] = {
      // Difference 24: 2^-24 keeps its leading one; the exact tie 1 + 2^-24 stays 1.0.
      {kOne, 0x33800000, false, kOne},
      // Difference 30: the smaller operand becomes a zero.
      {kOne, 0x30800000, false, kOne},
      // IEEE addition gives 0x3F8CCCCD; the truncated 0.1 and the toward-zero sum do not.
      {kOne, kTenth, false, 0x3F8CCCCC},
      // The same with the smaller operand first.
      {kTenth, kOne, false, 0x3F8CCCCC},
      // 0.1 loses its lowest 3 bits before -1 + 0.1 is formed, which is then exact.
      {kMinusOne, kTenth, false, 0xBF666667},
      {kOne, kJustBelowOne, true, 0x33800000},
      // 2^-24 * (1 + 2^-23) is cut to 2^-24 first, so the difference is exact: rounding the
      // exact difference toward zero would give 0x3F7FFFFE.
      {kOne, 0x33800001, true, kJustBelowOne},
      // 2^102 next to the largest single is cut to zero; 2^103 (difference 24) is not (below).
      {kLargest, 0x72800000, false, kLargest},
      // pi - e.
      {0x40490FDB, 0xC02DF854, false, 0x3ED8BC38},
      {kOne, kPlusZero, false, kOne},
      {kPlusZero, 0xBF800001, false, 0xBF800001},
  };
  for (const AddSub& c : cases) {
    // The trace shows the operands in hex, as the table writes them; EXPECT_EQ prints the results
    // in decimal.
    SCOPED_TRACE(::testing::Message() << std::hex << c.a << (c.subtract ? " - " : " + ") << c.b);
    EXPECT_EQ(EeScalarArithmetic::add_sub(c.a, c.b, c.subtract), c.expected);
  }
}

// The zero rows follow from treating a - b as a plus b with its sign flipped: -0 - +0 is -0 + -0
// and stays negative, while -0 - -0 is -0 + +0 and gives +0. Equal operands that cancel give +0
// even when both are negative. The last row shows that an exact zero is no underflow, unlike a
// tiny nonzero difference, which raises.
TEST(EeScalarArithmeticAddSub, ZeroSumIsNegativeOnlyWhenBothOperandsAre) {
  const AddSub cases[] = {
      {kOneAndHalf, kOneAndHalf, true, kPlusZero},
      {kMinusOneAndHalf, kMinusOneAndHalf, true, kPlusZero},
      {kMinusOneAndHalf, kOneAndHalf, false, kPlusZero},
      {kMinusZero, kMinusZero, false, kMinusZero},
      {kPlusZero, kMinusZero, false, kPlusZero},
      {kMinusZero, kPlusZero, true, kMinusZero},
      {kMinusZero, kMinusZero, true, kPlusZero},
      {kSmallestNormal, kSmallestNormal, true, kPlusZero},
  };
  for (const AddSub& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.a << (c.subtract ? " - " : " + ") << c.b);
    EXPECT_EQ(EeScalarArithmetic::add_sub(c.a, c.b, c.subtract), c.expected);
  }
}

TEST(EeScalarArithmeticAddSub, SumOutsideTheNormalRangeRaises) {
  // 1.5 * 2^-126 - 2^-126 = 2^-127.
  EXPECT_THAT([] { EeScalarArithmetic::add_sub(0x00C00000, kSmallestNormal, true); },
              ThrowsMessage<std::runtime_error>(StrEq(kRange)));
  // Overflow raises in both directions: this sum is twice the largest single, the next one its
  // negative.
  EXPECT_THAT([] { EeScalarArithmetic::add_sub(kLargest, kLargest, false); },
              ThrowsMessage<std::runtime_error>(StrEq(kRange)));
  EXPECT_THAT([] { EeScalarArithmetic::add_sub(kMinusLargest, kLargest, true); },
              ThrowsMessage<std::runtime_error>(StrEq(kRange)));
  // Half a unit above the largest single is beyond it, although toward zero it would be the
  // largest single again.
  EXPECT_THAT([] { EeScalarArithmetic::add_sub(kLargest, 0x73000000, false); },
              ThrowsMessage<std::runtime_error>(StrEq(kRange)));
}

TEST(EeScalarArithmeticAddSub, UnsupportedOperandRaisesWhicheverSideItIsOn) {
  // The other operand is 1.0, which is valid, so the error can come from x alone. One check puts x
  // first in an addition, the other puts it second in a subtraction.
  for (const std::uint32_t x : kUnsupported) {
    SCOPED_TRACE(::testing::Message() << std::hex << x);
    EXPECT_THAT([x] { EeScalarArithmetic::add_sub(x, kOne, false); },
                ThrowsMessage<std::runtime_error>(StrEq(kInput)));
    EXPECT_THAT([x] { EeScalarArithmetic::add_sub(kOne, x, true); },
                ThrowsMessage<std::runtime_error>(StrEq(kInput)));
  }
  EXPECT_THAT([] { EeScalarArithmetic::check_input(kDenormal); },
              ThrowsMessage<std::runtime_error>(StrEq(kInput)));
  // A negative sign is no reason to reject a pattern. The rejected ones have exponent field 255,
  // or field 0 with a nonzero fraction; these two have neither.
  EXPECT_NO_THROW(EeScalarArithmetic::check_input(kMinusZero));
  EXPECT_NO_THROW(EeScalarArithmetic::check_input(kMinusLargest));
}

// The outcome of one sum: its pattern, or the message it raised.
std::string add_sub_outcome(std::uint32_t (*sum)(std::uint32_t, std::uint32_t, bool),
                            std::uint32_t a, std::uint32_t b, bool subtract) {
  // A decimal number cannot equal an error text, so comparing two of these strings also catches a
  // raise on one side only. Exceptions of other types pass through and fail the test.
  try {
    return std::to_string(sum(a, b, subtract));
  } catch (const std::runtime_error& error) {
    return error.what();
  }
}

// Normal patterns whose fractions have their lowest, highest and scattered bits set, over
// exponent fields that make gaps of 0 to 253 between two of them (the truncation's bounds at 24
// and 25 among them), near both ends of the range, in both signs.
std::vector<std::uint32_t> normal_patterns() {
  std::vector<std::uint32_t> patterns;
  // 17 fields, 8 fractions and 2 signs make 272 patterns, and the sweeps pair the list with
  // itself, so additions grow the work quadratically. Fields must stay within 1 to 254: 0 would
  // yield zeros and denormals, 255 infinities and NaNs. Fields 127 and 151 give the gap of 24, 127
  // and 152 the gap of 25.
  for (const std::uint32_t field : {1u, 2u, 3u, 25u, 26u, 27u, 100u, 126u, 127u, 128u, 151u, 152u,
                                    153u, 228u, 252u, 253u, 254u}) {
    for (const std::uint32_t fraction :
         {0x000000u, 0x000001u, 0x000003u, 0x400000u, 0x7FFFFFu, 0x7FFFFEu, 0x123457u, 0x555555u}) {
      for (const std::uint32_t sign : {0u, EeScalarArithmetic::kSignBit}) {
        // The shift binds tighter than the |, so the field lands in bits 23 to 30. Field 127 with
        // fraction 0x400000 and no sign is 0x3FC00000, or 1.5.
        patterns.push_back(sign | field << 23 | fraction);
      }
    }
  }
  return patterns;
}

TEST(EeScalarArithmeticAddSub, AgreesWithTheIntegerSumOnEveryKindOfOperand) {
  // With the two zeros and six unsupported patterns the list has 280 entries. The loops cover the
  // full square, so different operands meet in both orders, and each pair is added and subtracted:
  // 156800 comparisons.
  std::vector<std::uint32_t> patterns = normal_patterns();
  patterns.insert(patterns.end(), {kPlusZero, kMinusZero});
  patterns.insert(patterns.end(), std::begin(kUnsupported), std::end(kUnsupported));
  for (const std::uint32_t a : patterns) {
    for (const std::uint32_t b : patterns) {
      for (const bool subtract : {false, true}) {
        // ASSERT_EQ leaves the test at the first mismatch, so one broken rule does not print
        // thousands of failures. The streamed text names the pair that failed.
        ASSERT_EQ(add_sub_outcome(EeScalarArithmetic::add_sub, a, b, subtract),
                  add_sub_outcome(EeScalarArithmetic::add_sub_by_integers, a, b, subtract))
            << std::hex << a << (subtract ? " - " : " + ") << b;
      }
    }
  }
}

// Nothing is caught here, so a raise from either function fails the test: normal operands whose
// product overflows or underflows must still give a pattern. Zeros, denormals, infinities and NaNs
// are left to the multiply tables further down.
TEST(EeScalarArithmeticMultiply, AgreesWithTheIntegerProductOnNormalOperands) {
  const std::vector<std::uint32_t> patterns = normal_patterns();
  for (const std::uint32_t a : patterns) {
    for (const std::uint32_t b : patterns) {
      ASSERT_EQ(EeScalarArithmetic::multiply(a, b), EeScalarArithmetic::multiply_by_integers(a, b))
          << std::hex << a << " * " << b;
    }
  }
}

TEST(EeScalarArithmeticDivide, AgreesWithTheIntegerQuotientOnEveryKindOfOperand) {
  std::vector<std::uint32_t> patterns = normal_patterns();
  patterns.insert(patterns.end(), {kPlusZero, kMinusZero});
  patterns.insert(patterns.end(), std::begin(kUnsupported), std::end(kUnsupported));
  const auto outcome = [](std::uint32_t (*quotient)(std::uint32_t, std::uint32_t), std::uint32_t a,
                          std::uint32_t b) {
    try {
      return std::to_string(quotient(a, b));
    } catch (const std::runtime_error& error) {
      // The explicit std::string gives both returns one type. Returning the char pointer from
      // what() beside a std::string would break the lambda's return type deduction.
      return std::string(error.what());
    }
  };
  for (const std::uint32_t a : patterns) {
    for (const std::uint32_t b : patterns) {
      ASSERT_EQ(outcome(EeScalarArithmetic::divide, a, b),
                outcome(EeScalarArithmetic::divide_by_integers, a, b))
          << std::hex << a << " / " << b;
    }
  }
}

// For 0.1 * 3 the significand product 0xCCCCCD * 3 is 0x2666667, two bits too long. Dropping them
// leaves 0x999999 and loses three quarters of a unit, which rounding to nearest would have carried
// up to 0x99999A. The zero rows show that the result's sign comes from both operands' signs, even
// when the product is zero.
TEST(EeScalarArithmeticMultiply, RoundsTheExactProductTowardZero) {
  const Binary cases[] = {
      // IEEE multiplication gives 0x3E99999A.
      {kTenth, kThree, 0x3E999999},
      {kTenth | 0x80000000, kThree, 0xBE999999},
      {kOneAndHalf, kOneAndHalf, 0x40100000},
      {kJustBelowOne, kJustBelowOne, 0x3F7FFFFE},
      {kSmallestNormal, 0x3F800001, 0x00800001},
      {kMinusZero, 0x40A00000, kMinusZero},
      {kPlusZero, 0xC0A00000, kMinusZero},
  };
  for (const Binary& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.a << " * " << c.b);
    EXPECT_EQ(EeScalarArithmetic::multiply(c.a, c.b), c.expected);
  }
}

// Here multiply differs from the other operations: it has no error outcome. Results too large
// become the largest single and results too small a zero, both with the product's sign. Infinity
// times zero gives the default NaN, and a NaN operand comes back with its quiet bit 0x00400000 set
// and its sign and other bits kept, as in 0xFF800001 to 0xFFC00001.
TEST(EeScalarArithmeticMultiply, ClampsOverflowAndFlushesUnderflowWithoutRaising) {
  const Binary cases[] = {
      {kLargest, kTwo, kLargest},
      {kMinusLargest, kTwo, kMinusLargest},
      {kLargest, kMinusLargest, kMinusLargest},
      {kSmallestNormal, kHalf, kPlusZero},
      {kSmallestNormal | 0x80000000, kHalf, kMinusZero},
      // A denormal factor is a zero to the EE, although the exact product 2^-27 is normal.
      {kDenormal, kPower100, kPlusZero},
      {kPower100, 0x80400000, kMinusZero},
      // The unchecked instruction still gives every pattern a defined result.
      {kInfinity, kHalf, kLargest},
      {0xFF800000, kTwo, kMinusLargest},
      {kInfinity, kPlusZero, EeScalarArithmetic::kDefaultNan},
      {0x7F800001, kOne, 0x7FC00001},
      {kOne, 0xFF800001, 0xFFC00001},
  };
  for (const Binary& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.a << " * " << c.b);
    EXPECT_EQ(EeScalarArithmetic::multiply(c.a, c.b), c.expected);
  }
}

// The rounding is visible in 1 / 3: its fraction continues past 0x3EAAAAAA with more than half a
// unit, so the result is 0x3EAAAAAB, where cutting toward zero would stop at 0x3EAAAAAA.
TEST(EeScalarArithmeticDivide, RoundsTheQuotientToNearest) {
  const Binary cases[] = {
      {kOne, kThree, 0x3EAAAAAB},
      {kTwo, kThree, 0x3F2AAAAB},
      {kOne, 0x41200000, kTenth},
      {kMinusOne, kThree, 0xBEAAAAAB},
      {kLargest, kOne, kLargest},
      {kLargest, kTwo, 0x7EFFFFFF},
      {kMinusZero, 0x40A00000, kMinusZero},
      {kPlusZero, 0xC0A00000, kMinusZero},
      // (2^-126 - 2^-150) / 2 lies half-way between the largest denormal and 2^-126 and rounds
      // to the even one, 2^-126, which is normal.
      {0x00FFFFFF, kTwo, kSmallestNormal},
      // A quotient too small for even a denormal rounds to zero, which is allowed.
      {kSmallestNormal, kPower100, kPlusZero},
  };
  for (const Binary& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.a << " / " << c.b);
    EXPECT_EQ(EeScalarArithmetic::divide(c.a, c.b), c.expected);
  }
}

// The range check applies to the rounded quotient. In units of 2^-149, 0x00FFFFFD / 2 is
// 0x7FFFFE.8, a tie that goes to the even 0x7FFFFE, still a denormal, so it raises. 0x00FFFFFF / 2
// is 0x7FFFFF.8, which ties up to 0x800000, a normal value, and is accepted in the test above.
TEST(EeScalarArithmeticDivide, ZeroDivisorUnsupportedOperandOrQuotientRaises) {
  const Binary cases[] = {
      {kOne, kPlusZero, 0},
      {kOne, kMinusZero, 0},
      {kPlusZero, kPlusZero, 0},
      // Quotients that IEEE rounds to a denormal or to infinity.
      {kSmallestNormal, kTwo, 0},
      {0x00FFFFFD, kTwo, 0},
      {kLargest, kHalf, 0},
      {kDenormal, kOne, 0},
      {kOne, kInfinity, 0},
      {kQuietNan, kOne, 0},
  };
  for (const Binary& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.a << " / " << c.b);
    EXPECT_THAT([&c] { EeScalarArithmetic::divide(c.a, c.b); },
                ThrowsMessage<std::runtime_error>(StrEq(kInput)));
  }
}

// A negative normal operand yields the default NaN without raising, and -0 returns itself. An
// unsupported pattern raises whatever its sign: 0x80000001 and 0xFF800000 are negative too, yet
// must not end in the NaN result.
TEST(EeScalarArithmeticSquareRoot, RoundsToNearestAndKeepsTheSignOfZero) {
  const std::uint32_t cases[][2] = {
      {kTwo, 0x3FB504F3},
      {0x40800000, kTwo},
      {kThree, 0x3FDDB3D7},
      {kTenth, 0x3EA1E89B},
      {kSmallestNormal, 0x20000000},
      {0x00FFFFFF, 0x203504F3},
      {kLargest, 0x5F7FFFFF},
      {kPlusZero, kPlusZero},
      {kMinusZero, kMinusZero},
      {kMinusOne, EeScalarArithmetic::kDefaultNan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c[0]);
    EXPECT_EQ(EeScalarArithmetic::square_root(c[0]), c[1]);
  }
  for (const std::uint32_t x : kUnsupported) {
    SCOPED_TRACE(::testing::Message() << std::hex << x);
    EXPECT_THAT([x] { EeScalarArithmetic::square_root(x); },
                ThrowsMessage<std::runtime_error>(StrEq(kInput)));
  }
}

// Singles have 24 significant bits, so from 2^24 they are 2 apart: 16777219 lies between 16777218
// and 16777220 and is cut to 16777218. Just below 2^31 the spacing is 128, which takes the largest
// int down to 2147483520. The smallest int is -2^31, a power of two, and converts exactly.
TEST(EeScalarArithmeticIntToSingle, RoundsTowardZero) {
  const struct {
    std::int32_t value;
    std::uint32_t expected;
  } cases[] = {
      {0, kPlusZero},
      {1, kOne},
      {-1, kMinusOne},
      {100, 0x42C80000},
      {16777217, 0x4B800000},
      // To nearest this would be 16777220 (0x4B800002).
      {16777219, 0x4B800001},
      {-16777219, 0xCB800001},
      // To nearest this would be 2^31 (0x4F000000).
      {std::numeric_limits<std::int32_t>::max(), 0x4EFFFFFF},
      {std::numeric_limits<std::int32_t>::min(), 0xCF000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(EeScalarArithmetic::int_to_single(c.value), c.expected);
  }
}

// Fractions are dropped toward zero, so -2.7 gives -2 and -1.5 gives -1. 2^31 is one more than the
// largest int and saturates, while -2^31 is itself the smallest int. 0x4EFFFFFF is the last single
// below 2^31 and still converts exactly.
TEST(EeScalarArithmeticSingleToInt, TruncatesAndSaturates) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const struct {
    std::uint32_t x;
    std::int32_t expected;
  } cases[] = {
      {0xC02CCCCD, -2},    // -2.7
      {0x4F32D05E, kMax},  // 3.0e9
      {0x4F000000, kMax},  // 2^31
      {0xCF000000, kMin},  // -2^31
      {0xCF32D05E, kMin},  // -3.0e9
      {kLargest, kMax},       {kMinusLargest, kMin},  {0x4EFFFFFF, 2147483520},
      {0x4B7FFFFF, 16777215}, {kMinusOneAndHalf, -1}, {kJustBelowOne, 0},
      {kSmallestNormal, 0},   {kMinusZero, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.x);
    EXPECT_EQ(EeScalarArithmetic::single_to_int(c.x), c.expected);
  }
}

// Infinity does not saturate as kLargest does, and a denormal does not become 0 as the smallest
// normal does: both raise, in either sign.
TEST(EeScalarArithmeticSingleToInt, NanInfinityOrDenormalRaisesInsteadOfConverting) {
  for (const std::uint32_t x : kUnsupported) {
    SCOPED_TRACE(::testing::Message() << std::hex << x);
    EXPECT_THAT([x] { EeScalarArithmetic::single_to_int(x); },
                ThrowsMessage<std::runtime_error>(StrEq(kInput)));
  }
}

// Comparing the patterns as unsigned integers would fail two kinds of row: the zeros differ in bit
// 31 yet are equal, and -1.5 (0xBFC00000) has the larger pattern than -1 (0xBF800000) yet is less.
TEST(EeScalarArithmeticCompare, OrdersByValueWithBothZerosEqual) {
  const struct {
    EeCondition condition;
    std::uint32_t a;
    std::uint32_t b;
    bool expected;
  } cases[] = {
      {EeCondition::kEqual, kPlusZero, kMinusZero, true},
      {EeCondition::kLess, kMinusZero, kPlusZero, false},
      {EeCondition::kLessEqual, kMinusZero, kPlusZero, true},
      {EeCondition::kEqual, kOne, kOne, true},
      {EeCondition::kEqual, kOne, kJustBelowOne, false},
      {EeCondition::kLess, kJustBelowOne, kOne, true},
      {EeCondition::kLess, kOne, kJustBelowOne, false},
      {EeCondition::kLess, kMinusOneAndHalf, kMinusOne, true},
      {EeCondition::kLess, kMinusOne, kMinusOneAndHalf, false},
      {EeCondition::kLess, kMinusLargest, kSmallestNormal, true},
      {EeCondition::kLessEqual, kOne, kOne, true},
      {EeCondition::kLessEqual, kTwo, kOne, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << static_cast<int>(c.condition) << std::hex << " " << c.a << " " << c.b);
    EXPECT_EQ(EeScalarArithmetic::test(c.condition, c.a, c.b), c.expected);
  }
}

TEST(EeScalarArithmeticCompare, SetsOnlyTheConditionBitOfFcr31) {
  // The last argument is the old register value. The condition is bit 23, 0x00800000: a true
  // result sets it, a false one clears it, and the other bits pass through. The third call starts
  // with the bit already set, so toggling it would fail.
  EXPECT_EQ(EeScalarArithmetic::compare(EeCondition::kLess, kOne, kTwo, 0x01000001), 0x01800001u);
  EXPECT_EQ(EeScalarArithmetic::compare(EeCondition::kLess, kTwo, kOne, 0xFFFFFFFF), 0xFF7FFFFFu);
  EXPECT_EQ(EeScalarArithmetic::compare(EeCondition::kEqual, kTwo, kTwo, 0x00800000), 0x00800000u);
}

TEST(EeScalarArithmeticCompare, UnsupportedOperandRaises) {
  for (const std::uint32_t x : kUnsupported) {
    SCOPED_TRACE(::testing::Message() << std::hex << x);
    // Even a pattern compared with itself raises, so equality has no shortcut around the input
    // check.
    EXPECT_THAT([x] { EeScalarArithmetic::test(EeCondition::kEqual, x, x); },
                ThrowsMessage<std::runtime_error>(StrEq(kInput)));
    EXPECT_THAT([x] { EeScalarArithmetic::compare(EeCondition::kLess, kOne, x, 0); },
                ThrowsMessage<std::runtime_error>(StrEq(kInput)));
  }
}

// Zero changes sign like any other valid value, which computing 0 - x would not achieve: +0 - +0
// is +0.
TEST(EeScalarArithmeticNegate, FlipsTheSignOfCheckedInput) {
  EXPECT_EQ(EeScalarArithmetic::negate(kOne), kMinusOne);
  EXPECT_EQ(EeScalarArithmetic::negate(kPlusZero), kMinusZero);
  EXPECT_EQ(EeScalarArithmetic::negate(kMinusLargest), kLargest);
  EXPECT_THAT([] { EeScalarArithmetic::negate(kInfinity); },
              ThrowsMessage<std::runtime_error>(StrEq(kInput)));
}

}  // namespace
}  // namespace hq7
