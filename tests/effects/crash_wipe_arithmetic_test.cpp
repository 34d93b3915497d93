// The crash wipe's maths library services and the EE's toward-zero sum and software doubles:
// each service's rounding, its refusals, and the cases its callers rely on.

#include "effects/ports/crash_wipe_arithmetic.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "fixtures/executable_data.h"
#include "fixtures/guest_machine.h"
#include "guest/ee_float.h"

namespace hq7 {
namespace {

using Ee = EeScalarArithmetic;
using fixtures::message_of;

constexpr std::uint32_t f(float value) { return std::bit_cast<std::uint32_t>(value); }
float v(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint64_t d(double value) { return std::bit_cast<std::uint64_t>(value); }

constexpr RotationCoefficients kSine = {f(fixtures::CrashWipeValues::kSineCoefficients[0]),
                                        f(fixtures::CrashWipeValues::kSineCoefficients[1]),
                                        f(fixtures::CrashWipeValues::kSineCoefficients[2]),
                                        f(fixtures::CrashWipeValues::kSineCoefficients[3])};

CrashVector vec(float x, float y, float z, float w) { return {f(x), f(y), f(z), f(w)}; }

CrashMatrix rows(std::initializer_list<float> values) {
  CrashMatrix m{};
  std::size_t i = 0;
  for (const float value : values) m[i++] = f(value);
  return m;
}

TEST(EeTowardZeroSum, KeepsTheWholeSmallerOperandAndTruncatesTheExactSum) {
  struct Case {
    const char* what;
    std::uint32_t a, b, sum;
  };
  const Case cases[] = {
      // 1 + 2^-24 is between two singles; toward zero keeps 1. ADD.S would too, but a third of
      // a step more does not reach the next single either.
      {"exact", f(1.5f), f(2.25f), f(3.75f)},
      {"below the last bit", f(1.0f), f(0x1p-24f), f(1.0f)},
      // The smaller operand's low bits count: 1 - 2^-40 is just below 1, so the step below.
      {"a difference a hair under one", f(1.0f), f(-0x1p-40f), 0x3F7FFFFF},
      {"a far gap of opposite signs", f(3.0f), f(-0x1p-100f), 0x403FFFFF},
      {"a far gap of the same sign", f(3.0f), f(0x1p-100f), f(3.0f)},
      {"the low bits of a near operand", f(16777215.0f), f(0.75f), f(16777215.0f)},
      {"negative zero from two negative zeros", 0x80000000, 0x80000000, 0x80000000},
      {"positive zero otherwise", 0x80000000, 0, 0},
      {"an exact cancellation", f(2.5f), f(-2.5f), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Ee::sum_toward_zero(c.a, c.b), c.sum);
  }
  // ADD.S cuts the smaller operand first: there 1 - 2^-40 stays 1.
  EXPECT_EQ(Ee::add_sub(f(1.0f), f(-0x1p-40f), false), f(1.0f));
  EXPECT_EQ(message_of([] { Ee::sum_toward_zero(0x00000001, f(1.0f)); }),
            "Unsupported EE scalar input");
  EXPECT_EQ(message_of([] { Ee::sum_toward_zero(Ee::kLargest, Ee::kLargest); }),
            "Unsupported EE scalar underflow or overflow");
  EXPECT_EQ(message_of([] { Ee::sum_toward_zero(0x00800001, 0x80800000); }),
            "Unsupported EE scalar underflow or overflow");
}

TEST(EeSoftDoubles, WidenMultiplyByTruncationAndNarrowTowardZero) {
  EXPECT_EQ(Ee::soft_float_to_double(f(0.1f)), d(static_cast<double>(0.1f)));
  EXPECT_EQ(message_of([] { Ee::soft_float_to_double(0x7F800000); }),
            "Unsupported EE scalar input");

  EXPECT_EQ(Ee::soft_double_multiply(d(1.5), d(1.5)), d(2.25));
  EXPECT_EQ(Ee::soft_double_multiply(d(-3.0), d(0.0)), d(-0.0));
  // (1 + 2^-52)(1.5 + 7 x 2^-52) has more than 53 significant bits; IEEE rounds it up, the
  // game's routine cuts it to the double below.
  const double a = 1.0 + 0x1p-52;
  const double b = 1.5 + 7 * 0x1p-52;
  EXPECT_EQ(Ee::soft_double_multiply(d(a), d(b)), d(std::nextafter(a * b, 0.0)));
  EXPECT_EQ(message_of([] { Ee::soft_double_multiply(d(0x1p-1060), d(1.0)); }),
            "1F9460 unsupported nonnormal double input");
  EXPECT_EQ(message_of([] { Ee::soft_double_multiply(d(0x1p1000), d(0x1p100)); }),
            "1F9460 unsupported double exponent result");
  EXPECT_EQ(message_of([] { Ee::soft_double_multiply(d(0x1p-1000), d(0x1p-100)); }),
            "1F9460 unsupported double exponent result");

  EXPECT_EQ(Ee::soft_double_to_float(d(0.0)), 0u);
  EXPECT_EQ(Ee::soft_double_to_float(d(-0.0)), 0x80000000u);
  EXPECT_EQ(Ee::soft_double_to_float(d(1.0 + 0x1p-30)), f(1.0f));
  EXPECT_EQ(Ee::soft_double_to_float(d(-(1.0 + 0x1p-23 - 0x1p-40))), f(-1.0f));
  for (const double bad : {1e-40, 1e39, std::nan("")}) {
    EXPECT_EQ(message_of([bad] { Ee::soft_double_to_float(d(bad)); }),
              "1F99D0 unsupported finite float domain");
  }
}

TEST(CrashWipeArithmetic, RotationsFollowTheTruncatedPolynomial) {
  const CrashMatrix zero = rotation_matrix(0, 0, kSine);
  // Angle 0: x is pi/2 itself, c is the polynomial there, s = sqrt(1 - c^2) is not negative.
  const std::uint32_t x = 0x3FC90FDB;
  std::uint32_t c = x;
  const std::uint32_t dd = product_toward_zero(x, x);
  std::array<std::uint32_t, 4> t{};
  for (std::uint32_t i = 0; i < 4; ++i) t[i] = product_toward_zero(x, kSine[i]);
  for (std::uint32_t step = 4; step > 0; --step) {
    for (std::uint32_t i = 0; i < step; ++i) t[i] = product_toward_zero(t[i], dd);
    c = Ee::sum_toward_zero(c, t[step - 1]);
  }
  EXPECT_EQ(zero[5], c);
  EXPECT_NEAR(v(c), 1.0f, 1e-5f);
  EXPECT_GE(v(zero[6]), 0.0f);
  EXPECT_EQ(zero[6], zero[9] ^ Ee::kSignBit);
  EXPECT_EQ(zero[0], f(1.0f));
  EXPECT_EQ(rotation_matrix(0x80000000, 0, kSine), zero);

  // The sine takes the angle's sign; the rows lay it out per axis.
  const CrashMatrix y = rotation_matrix(f(-0.5f), 1, kSine);
  EXPECT_LT(v(y[8]), 0.0f);              // row 2: (s, 0, c, 0)
  EXPECT_EQ(y[2], y[8] ^ Ee::kSignBit);  // row 0: (c, 0, -s, 0)
  EXPECT_NEAR(v(y[0]), std::cos(0.5f), 1e-5f);
  const CrashMatrix z = rotation_matrix(f(0.5f), 2, kSine);
  EXPECT_NEAR(v(z[1]), std::sin(0.5f), 1e-5f);  // row 0: (c, s, 0, 0)
  EXPECT_EQ(z[10], f(1.0f));

  for (const auto& [angle, axis] : {std::pair{0x7F800000u, 0u}, std::pair{0u, 3u}}) {
    EXPECT_EQ(message_of([&] { rotation_matrix(angle, axis, kSine); }),
              "Invalid original rotation input");
  }
  // rotate_matrix is M then the rotation: a translation stays in row 3, rotated.
  const CrashMatrix moved = translate_matrix(identity_matrix(), vec(1, 0, 0, 0));
  const CrashMatrix turned = rotate_matrix(moved, f(0.5f), 2, kSine);
  EXPECT_EQ(turned[12], z[0]);
  EXPECT_EQ(turned[13], z[1]);
}

TEST(CrashWipeArithmetic, ProductsTransformsAndTranslationsRoundTowardZero) {
  // Row vector times matrix, each product and each sum toward zero, in order.
  const CrashMatrix m = rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  EXPECT_EQ(transform_row(vec(1, 1, 1, 1), m), vec(28, 32, 36, 40));
  // (1 + 2^-23)(1.5 + 2^-22) is 1.5 and 3.5 steps and a little: IEEE gives 4 steps, T gives 3.
  EXPECT_EQ(transform_row({0x3F800001, 0, 0, 0}, CrashMatrix{0x3FC00002})[0], 0x3FC00003u);
  // B then A: the product's row i is B's row i through A.
  const CrashMatrix a = translate_matrix(identity_matrix(), vec(10, 20, 30, 0));
  const CrashMatrix b = rows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
  EXPECT_EQ(matrix_product(a, b), rows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 10, 20, 30, 1}));
  EXPECT_EQ(translate_matrix(a, vec(1, 2, 3, 99))[15], f(1.0f));  // w untouched
  EXPECT_EQ(product_toward_zero(f(0x1p100f), f(0x1p100f)), Ee::kLargest);
  EXPECT_EQ(product_toward_zero(f(-0x1p-100f), f(0x1p-100f)), Ee::kSignBit);
  EXPECT_EQ(message_of([] { product_toward_zero(0x00000001, f(1.0f)); }),
            "Unsupported EE scalar input");
}

// The row transform skips zero terms; it must give what the plain chain of every term gives,
// zeros' signs included, and the product the integer reference gives.
TEST(CrashWipeArithmetic, TheRowTransformEqualsTheFullChainOfItsTerms) {
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245 + 12345;
    return seed;
  };
  const std::uint32_t specials[] = {0, 0x80000000, f(1.0f), f(-2.5f), f(0x1p-120f)};
  for (int trial = 0; trial < 2000; ++trial) {
    CrashVector vector{};
    CrashMatrix matrix{};
    const auto pick = [&] {
      const std::uint32_t r = next();
      if ((r & 3) == 0) return specials[(r >> 2) % 5];
      // A normal single of modest exponent and either sign.
      return (r & 0x80000000) | ((100 + (r >> 8) % 55) << 23) | (next() & 0x7FFFFF);
    };
    for (std::uint32_t& x : vector) x = pick();
    for (std::uint32_t& x : matrix) x = pick();
    const CrashVector fast = transform_row(vector, matrix);
    for (std::uint32_t c = 0; c < 4; ++c) {
      std::uint32_t chain = product_toward_zero(vector[0], matrix[c]);
      for (std::uint32_t k = 1; k < 4; ++k) {
        chain = Ee::sum_toward_zero(chain, product_toward_zero(vector[k], matrix[4 * k + c]));
      }
      ASSERT_EQ(fast[c], chain) << trial << " " << c;
      if (Ee::is_normal(vector[c]) && Ee::is_normal(matrix[c])) {
        ASSERT_EQ(Ee::multiply(vector[c], matrix[c]),
                  Ee::multiply_by_integers(vector[c], matrix[c]))
            << trial;
      }
    }
  }
}

TEST(CrashWipeArithmetic, NormalisingScalesXyzAndDropsW) {
  const CrashVector n = normalize_vector(vec(3, 0, 4, 7));
  EXPECT_NEAR(v(n[0]), 0.6f, 1e-6f);
  EXPECT_NEAR(v(n[2]), 0.8f, 1e-6f);
  EXPECT_EQ(n[3], 0u);
  EXPECT_LE(v(n[0]), 0.6f);  // truncated
  EXPECT_EQ(message_of([] { normalize_vector(vec(0, 0, 0, 5)); }),
            "1C1620 unsupported zero/nonfinite vector");
}

TEST(CrashWipeArithmetic, TheProjectionMapsAPointByItsDepth) {
  // p0 to p8: the distance, scales, offsets, p5, near, p7, far.
  const std::array<std::uint32_t, 9> p = {f(200), f(1), f(1), f(2048), f(2048),
                                          0,      f(1), f(1), f(65536)};
  const CrashMatrix projection = projection_matrix(p);
  EXPECT_EQ(projection[0], f(200));
  EXPECT_EQ(projection[5], f(200));
  EXPECT_EQ(projection[8], f(2048));
  EXPECT_EQ(projection[11], f(1));
  EXPECT_EQ(projection[15], 0u);
  // (x, y, z, 1) goes to (200x + 2048z, 200y + 2048z, A32 z + A22, z), divided by z, in 12.4.
  const Fixed4 at = project_to_fixed4(projection, vec(10, -5, 256, 1));
  EXPECT_EQ(at[0], 32893);  // (2000 + 524288) / 256 = 2055.8125
  EXPECT_EQ(at[1], 32705);  // (-1000 + 524288) / 256 = 2044.09375, truncated
  EXPECT_EQ(at[3], 16);

  std::array<std::uint32_t, 9> flat = p;
  flat[8] = f(1);
  EXPECT_EQ(message_of([&] { projection_matrix(flat); }), "1C1D70 projection divisor is zero");
  EXPECT_EQ(message_of([&] { project_to_fixed4(projection, vec(10, 10, 0, 1)); }),
            "17AD50 unsupported projective W");
  EXPECT_EQ(message_of([&] { project_to_fixed4(projection, vec(0x1p27f, 0, 200, 1)); }),
            "17AD50 projected coordinate exceeds fixed4 range");
}

TEST(CrashWipeArithmetic, TexelCoordinatesAreSixteenthsUntilOneDoesNotFit) {
  EXPECT_EQ(fixed4_vector(vec(1.5f, -2.25f, 0, 639.99f)), (Fixed4{24, -36, 0, 10239}));
  EXPECT_EQ(message_of([] { fixed4_component(f(0x1p28f)); }), "UV fixed4 overflow");
  EXPECT_EQ(message_of([] { fixed4_component(0x7FC00000); }), "UV fixed4 overflow");
}

}  // namespace
}  // namespace hq7
