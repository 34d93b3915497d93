/*
 * Builds the crash wipe's matrices, unit vectors and fixed-point coordinates on bit patterns, so
 * that rounding is chosen here and not left to the host. transform_row is the core: matrix_product
 * sends rows through it, rotate_matrix and projection_matrix rest on that product, and
 * project_to_fixed4 adds the divide by w. Square roots and reciprocals are taken in double
 * precision and then cut to single. No state is kept between calls.
 */
#include "effects/ports/crash_wipe_arithmetic.h"

#include <bit>
#include <cmath>
#include <stdexcept>

#include "guest/ee_float.h"

namespace hq7 {

namespace {

using Ee = EeScalarArithmetic;

constexpr std::uint32_t kOne = 0x3F800000;
constexpr std::uint32_t kHalfPi = 0x3FC90FDB;

float single(std::uint32_t bits) { return std::bit_cast<float>(bits); }

std::uint32_t sum(std::uint32_t a, std::uint32_t b) { return Ee::sum_toward_zero(a, b); }
std::uint32_t negated(std::uint32_t x) { return x ^ Ee::kSignBit; }
bool is_finite(std::uint32_t x) { return ((x >> 23) & 0xFF) != 0xFF; }
bool is_zero(std::uint32_t x) { return (x & 0x7FFFFFFF) == 0; }

// A positive finite double cut toward zero to single precision (both a square root and a
// reciprocal of a normal single stay inside the normal range).
std::uint32_t double_toward_zero(double value) {
  if (value == 0.0) return 0;
  return Ee::soft_double_to_float(std::bit_cast<std::uint64_t>(value));
}

// T(sqrt(|x|)) with the square root taken in double precision.
std::uint32_t root_toward_zero(std::uint32_t x) {
  return double_toward_zero(std::sqrt(static_cast<double>(std::fabs(single(x)))));
}

// T(1 / x) with the quotient taken in double precision.
std::uint32_t reciprocal_toward_zero(std::uint32_t x) {
  const double quotient = 1.0 / static_cast<double>(single(x));
  // Cutting the magnitude and restoring the sign afterwards rounds toward zero for both signs: x =
  // 3 gives 0x3EAAAAAA, just under 1/3, and x = -3 the same bits with the sign set. The callers
  // refuse a zero x beforehand.
  const std::uint32_t magnitude = double_toward_zero(std::fabs(quotient));
  return quotient < 0 ? negated(magnitude) : magnitude;
}

CrashVector row_of(const CrashMatrix& m, std::uint32_t row) {
  return {m[4 * row], m[4 * row + 1], m[4 * row + 2], m[4 * row + 3]};
}

CrashMatrix from_rows(const CrashVector& r0, const CrashVector& r1, const CrashVector& r2,
                      const CrashVector& r3) {
  CrashMatrix m{};
  const CrashVector* rows[] = {&r0, &r1, &r2, &r3};
  for (std::uint32_t i = 0; i < 4; ++i) {
    for (std::uint32_t c = 0; c < 4; ++c) m[4 * i + c] = (*rows[i])[c];
  }
  return m;
}

}  // namespace

CrashVector transform_row(const CrashVector& v, const CrashMatrix& m) {
  CrashVector r{};
  for (std::uint32_t c = 0; c < 4; ++c) {
    // The chain ((p0 (+) p1) (+) p2) (+) p3 over the four products. A zero term leaves the
    // running sum as it is, so only the non-zero ones are added, in order; when every term is
    // zero the sum is a zero that is negative only when all of them are.
    std::uint32_t sum = 0;
    bool any = false;
    bool all_negative = true;
    for (std::uint32_t k = 0; k < 4; ++k) {
      // k walks down column c. The product checks both operands even when one is zero, so a
      // nonfinite matrix entry throws instead of vanishing against a zero component.
      const std::uint32_t term = product_toward_zero(v[k], m[4 * k + c]);
      if (is_zero(term)) {
        all_negative = all_negative && (term & Ee::kSignBit) != 0;
      } else if (!any) {
        sum = term;
        any = true;
      } else {
        sum = Ee::sum_toward_zero(sum, term);
      }
    }
    r[c] = any ? sum : (all_negative ? Ee::kSignBit : 0);
  }
  return r;
}

// Each row of b is sent through a as a vector, so the second argument acts first; swapping the
// arguments swaps the order of the transforms.
CrashMatrix matrix_product(const CrashMatrix& a, const CrashMatrix& b) {
  CrashMatrix result{};
  for (std::uint32_t i = 0; i < 4; ++i) {
    const CrashVector row = transform_row(row_of(b, i), a);
    for (std::uint32_t c = 0; c < 4; ++c) result[4 * i + c] = row[c];
  }
  return result;
}

CrashMatrix identity_matrix() {
  CrashMatrix m{};
  for (std::uint32_t i = 0; i < 4; ++i) m[5 * i] = kOne;
  return m;
}

CrashMatrix translate_matrix(const CrashMatrix& m, const CrashVector& t) {
  CrashMatrix result = m;
  // Entries 12 to 14 are row 3 without its last column, so entry 15 stays and t[3] is ignored.
  for (std::uint32_t c = 0; c < 3; ++c) result[12 + c] = sum(m[12 + c], t[c]);
  return result;
}

// The cosine is a polynomial for the sine of pi/2 - |angle|; the sine is sqrt(1 - c^2) with the
// angle's sign. There is no range reduction, so the angle has to lie between -pi and pi, where the
// sine's sign follows the angle's.
CrashMatrix rotation_matrix(std::uint32_t angle, std::uint32_t axis,
                            const RotationCoefficients& k) {
  if (axis > 2 || !is_finite(angle)) throw std::runtime_error(kRotationInputMessage);
  const bool negative = Ee::test(EeCondition::kLess, angle, 0);
  // pi/2 less the angle's magnitude: the cosine is the sine there.
  const std::uint32_t x = Ee::add_sub(kHalfPi, angle, !negative);
  const std::uint32_t d = product_toward_zero(x, x);
  std::array<std::uint32_t, 4> t{};
  for (std::uint32_t i = 0; i < 4; ++i) t[i] = product_toward_zero(x, k[i]);
  std::uint32_t c = x;
  // Each pass multiplies the remaining terms by x^2, adds the last one and drops it. k[3] ends on
  // x^3, k[2] on x^5, k[1] on x^7 and k[0] on x^9, added in that order; regrouping the sum would
  // change its rounding.
  for (std::uint32_t step = 4; step > 0; --step) {
    for (std::uint32_t i = 0; i < step; ++i) t[i] = product_toward_zero(t[i], d);
    c = sum(c, t[step - 1]);
  }
  const std::uint32_t s2 = sum(kOne, negated(product_toward_zero(c, c)));
  // If c comes out slightly above 1, s2 is negative; the root takes its absolute value, so the
  // sine is small and not a NaN.
  const std::uint32_t root = root_toward_zero(s2);
  const std::uint32_t s = negative ? negated(root) : root;
  const std::uint32_t zero = 0;
  switch (axis) {
    case 0:
      return from_rows({kOne, zero, zero, zero}, {zero, c, s, zero}, {zero, negated(s), c, zero},
                       {zero, zero, zero, kOne});
    case 1:
      return from_rows({c, zero, negated(s), zero}, {zero, kOne, zero, zero}, {s, zero, c, zero},
                       {zero, zero, zero, kOne});
    default:
      return from_rows({c, s, zero, zero}, {negated(s), c, zero, zero}, {zero, zero, kOne, zero},
                       {zero, zero, zero, kOne});
  }
}

CrashMatrix rotate_matrix(const CrashMatrix& m, std::uint32_t angle, std::uint32_t axis,
                          const RotationCoefficients& coefficients) {
  return matrix_product(rotation_matrix(angle, axis, coefficients), m);
}

CrashVector normalize_vector(const CrashVector& v) {
  // w takes no part in the length. Squares below the normal range become zero, so components near
  // 1e-20 count as zero length and are refused below.
  std::uint32_t q = sum(product_toward_zero(v[0], v[0]), product_toward_zero(v[1], v[1]));
  q = sum(q, product_toward_zero(v[2], v[2]));
  const std::uint32_t n = root_toward_zero(q);
  if (is_zero(n) || !is_finite(n)) throw std::runtime_error(kZeroVectorMessage);
  const std::uint32_t r = reciprocal_toward_zero(n);
  return {product_toward_zero(v[0], r), product_toward_zero(v[1], r), product_toward_zero(v[2], r),
          0};
}

// The view matrix acts first: it scales x and y by p0 and swaps z with w, so a point (x, y, z, 1)
// ends with w = z. After the divide by w its depth is a22 / z + a32, which maps z = p7 to p6 and z
// = p8 to p5. With p5 = 0, p6 = 100, p7 = 1 and p8 = 2, a22 is 200 and a32 is -100, so z = 1 gives
// 100 and z = 2 gives 0.
CrashMatrix projection_matrix(const std::array<std::uint32_t, 9>& p) {
  const std::uint32_t a = Ee::add_sub(negated(p[5]), p[6], false);
  const std::uint32_t g = Ee::add_sub(negated(p[7]), p[8], false);
  const std::uint32_t h = product_toward_zero(p[7], p[8]);
  const std::uint32_t f =
      Ee::add_sub(product_toward_zero(negated(p[6]), p[7]), product_toward_zero(p[5], p[8]), false);
  if (is_zero(g)) throw std::runtime_error(kProjectionDivisorMessage);
  const std::uint32_t a22 = Ee::divide(product_toward_zero(a, h), g);
  const std::uint32_t a32 = Ee::divide(f, g);
  const std::uint32_t zero = 0;
  const CrashMatrix scale = from_rows({p[1], zero, zero, zero}, {zero, p[2], zero, zero},
                                      {zero, zero, a22, zero}, {p[3], p[4], a32, kOne});
  const CrashMatrix view = from_rows({p[0], zero, zero, zero}, {zero, p[0], zero, zero},
                                     {zero, zero, zero, kOne}, {zero, zero, kOne, zero});
  return matrix_product(scale, view);
}

Fixed4 project_to_fixed4(const CrashMatrix& m, const CrashVector& v) {
  const CrashVector r = transform_row(v, m);
  if (is_zero(r[3]) || !is_finite(r[3])) throw std::runtime_error(kProjectiveWMessage);
  const std::uint32_t inverse = reciprocal_toward_zero(r[3]);
  // The fourth entry is w times its own rounded reciprocal, which can fall just short of 1: w = 2
  // ends as 16, but w = 3 gives 15.999999 and truncates to 15.
  const std::uint32_t scaled[] = {
      product_toward_zero(r[0], inverse), product_toward_zero(r[1], inverse),
      product_toward_zero(r[2], inverse), product_toward_zero(inverse, r[3])};
  Fixed4 result{};
  for (std::uint32_t i = 0; i < 4; ++i) {
    const float value = single(scaled[i]) * 16.0f;
    // This has to precede the cast, because converting an out-of-range float to an integer is
    // undefined. 2^31 itself does not fit, so the upper bound is excluded.
    if (!std::isfinite(value) || value < -2147483648.0f || value >= 2147483648.0f) {
      throw std::runtime_error(kFixed4RangeMessage);
    }
    result[i] = static_cast<std::int32_t>(value);
  }
  return result;
}

std::int32_t fixed4_component(std::uint32_t value) {
  const float scaled = single(value) * 16.0f;
  if (!std::isfinite(scaled) || scaled < -2147483648.0f || scaled >= 2147483648.0f) {
    throw std::runtime_error(kUvFixed4Message);
  }
  // The cast drops the fraction toward zero: 1.99 scales to 31.84 and gives 31, and -1.99 gives
  // -31.
  return static_cast<std::int32_t>(scaled);
}

Fixed4 fixed4_vector(const CrashVector& v) {
  return {fixed4_component(v[0]), fixed4_component(v[1]), fixed4_component(v[2]),
          fixed4_component(v[3])};
}

}  // namespace hq7
