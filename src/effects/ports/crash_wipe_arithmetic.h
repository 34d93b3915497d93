#pragma once

// The vector, matrix and projection routines of the game's maths library that the crash wipe
// calls, as pure functions with the console's single-precision behaviour: every product and sum
// is rounded toward zero and nothing may leave the normal range. Singles are bit patterns.
//
// Matrices are row-major and vectors are row vectors: a point v is transformed as v times M, so a
// matrix's translation is its row 3, and in a product "A then B" the matrix A acts first.

#include <array>
#include <cstdint>

#include "guest/ee_float.h"

namespace hq7 {

inline constexpr char kRotationInputMessage[] = "Invalid original rotation input";
inline constexpr char kZeroVectorMessage[] = "1C1620 unsupported zero/nonfinite vector";
inline constexpr char kProjectionDivisorMessage[] = "1C1D70 projection divisor is zero";
inline constexpr char kProjectiveWMessage[] = "17AD50 unsupported projective W";
inline constexpr char kFixed4RangeMessage[] = "17AD50 projected coordinate exceeds fixed4 range";
inline constexpr char kUvFixed4Message[] = "UV fixed4 overflow";

using CrashVector = std::array<std::uint32_t, 4>;
using CrashMatrix = std::array<std::uint32_t, 16>;
using Fixed4 = std::array<std::int32_t, 4>;

// The sine coefficients rotation_matrix evaluates its polynomial with (the game's four singles
// at 0x211EF0).
using RotationCoefficients = std::array<std::uint32_t, 4>;

// T(a b): the exact product rounded toward zero, as the console forms it: inputs must be normal or
// zero ("Unsupported EE scalar input"); a product below the normal range is a zero of its sign,
// one above it the largest single of its sign, so no product leaves the normal range.
inline std::uint32_t product_toward_zero(std::uint32_t a, std::uint32_t b) {
  EeScalarArithmetic::check_input(a);
  EeScalarArithmetic::check_input(b);
  return EeScalarArithmetic::multiply(a, b);
}

// Per component c: ((T(v.x M0c) (+) T(v.y M1c)) (+) T(v.z M2c)) (+) T(v.w M3c).
CrashVector transform_row(const CrashVector& v, const CrashMatrix& m);
// Row i is transform_row(row i of b, a): b then a.
CrashMatrix matrix_product(const CrashMatrix& a, const CrashMatrix& b);
CrashMatrix identity_matrix();
// m with its translation row raised by t's x, y and z.
CrashMatrix translate_matrix(const CrashMatrix& m, const CrashVector& t);
// The rotation by angle about axis 0 (x), 1 (y) or 2 (z); "Invalid original rotation input" for
// another axis or an angle that is not finite.
CrashMatrix rotation_matrix(std::uint32_t angle, std::uint32_t axis,
                            const RotationCoefficients& coefficients);
// m then the rotation.
CrashMatrix rotate_matrix(const CrashMatrix& m, std::uint32_t angle, std::uint32_t axis,
                          const RotationCoefficients& coefficients);
// v's x, y and z scaled to length 1, w 0; "1C1620 unsupported zero/nonfinite vector" when the
// length is zero or not finite.
CrashVector normalize_vector(const CrashVector& v);
// The projection of the nine parameters p0 to p8; "1C1D70 projection divisor is zero".
CrashMatrix projection_matrix(const std::array<std::uint32_t, 9>& p);
// v through m, divided by its w, times 16 as integers (12.4 x and y, depth, w term).
Fixed4 project_to_fixed4(const CrashMatrix& m, const CrashVector& v);
// One component times 16 in single precision, truncated to an integer; "UV fixed4 overflow"
// when the product is not finite or has no 32-bit form. The game converts and stores the four
// components of a vector one at a time, so the ones before a refused component stand.
std::int32_t fixed4_component(std::uint32_t value);
Fixed4 fixed4_vector(const CrashVector& v);

}  // namespace hq7
