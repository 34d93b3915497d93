#include "guest/ee_float.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "guest/guest_context.h"

namespace hq7 {
namespace {

constexpr std::uint32_t kMagnitudeMask = 0x7FFFFFFF;
constexpr std::uint32_t kMantissaMask = 0x007FFFFF;
constexpr std::uint32_t kImplicitOne = 0x00800000;
constexpr std::uint32_t kQuietBit = 0x00400000;
constexpr std::uint32_t kPositiveInfinity = 0x7F800000;
// A pattern's value is significand * 2^(exponent field - kExponentBias), the significand
// holding the implicit one at bit 23.
constexpr int kExponentBias = 150;
// The finest step of the IEEE denormal range, 2^-149.
constexpr int kDenormalQuantum = -149;

int exponent_field(std::uint32_t x) { return static_cast<int>((x >> 23) & 0xFF); }
std::uint32_t significand(std::uint32_t x) { return (x & kMantissaMask) | kImplicitOne; }
bool is_zero(std::uint32_t x) { return (x & kMagnitudeMask) == 0; }
std::uint32_t signed_zero(bool negative) { return negative ? EeScalarArithmetic::kSignBit : 0; }
bool is_nan(std::uint32_t x) { return exponent_field(x) == 0xFF && (x & kMantissaMask) != 0; }

// A non-zero magnitude cut down (toward zero) to a 24-bit significand.
struct Truncated {
  std::uint32_t significand;  // bit 23 set
  int biased_exponent;        // may lie outside 1..254
  bool inexact;               // non-zero bits were cut off
};

Truncated truncate_to_single(std::uint64_t magnitude, int exponent) {
  const int top = std::bit_width(magnitude) - 1;
  if (top > 23) {
    const int shift = top - 23;
    return {static_cast<std::uint32_t>(magnitude >> shift), exponent + shift + kExponentBias,
            (magnitude & ((std::uint64_t{1} << shift) - 1)) != 0};
  }
  const int shift = 23 - top;
  return {static_cast<std::uint32_t>(magnitude << shift), exponent - shift + kExponentBias, false};
}

std::uint32_t pack(bool negative, const Truncated& t) {
  return signed_zero(negative) | (static_cast<std::uint32_t>(t.biased_exponent) << 23) |
         (t.significand & kMantissaMask);
}

// IEEE round to nearest, ties to even, of (magnitude + sticky) * 2^exponent, where a set sticky
// stands for a non-zero remainder below the lowest bit of magnitude. Denormal results and the
// overflow to infinity come out as IEEE defines them; the callers decide what to accept.
std::uint32_t round_to_nearest(bool negative, std::uint64_t magnitude, int exponent, bool sticky) {
  int top = std::bit_width(magnitude) - 1;
  int shift = std::max(top - 23, kDenormalQuantum - exponent);
  if (shift < 1) {
    // Widen with zero bits so that the rounding position lies inside the magnitude.
    const int widen = 1 - shift;
    magnitude <<= widen;
    exponent -= widen;
    top += widen;
    shift = 1;
  }
  if (shift > top + 1) {
    // Below half of the smallest step.
    return signed_zero(negative);
  }
  std::uint64_t kept = magnitude >> shift;
  const std::uint64_t rest = magnitude & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) {
    ++kept;
  }
  const int step_exponent = exponent + shift;
  if (step_exponent == kDenormalQuantum && kept <= kImplicitOne) {
    // Denormal, or rounded up to exactly the smallest normal: the pattern is the step count.
    return signed_zero(negative) | static_cast<std::uint32_t>(kept);
  }
  // kept has 24 bits, or 25 when rounding carried; adding it to (field - 1) << 23 lets that carry
  // move into the exponent field.
  const std::int64_t field = step_exponent + kExponentBias;
  const std::int64_t pattern = ((field - 1) << 23) + static_cast<std::int64_t>(kept);
  if (field > 254 || pattern >= kPositiveInfinity) {
    return signed_zero(negative) | kPositiveInfinity;
  }
  return signed_zero(negative) | static_cast<std::uint32_t>(pattern);
}

// Operand alignment of ADD.S/SUB.S: the operand whose exponent is smaller by d keeps only the
// precision of the larger one (its lowest d - 1 bits cleared); at d >= 25 nothing but its sign.
std::uint32_t align(std::uint32_t x, int d) {
  if (d >= 25) {
    return x & EeScalarArithmetic::kSignBit;
  }
  return x & ~((std::uint32_t{1} << (d - 1)) - 1);
}

std::int64_t signed_significand(std::uint32_t x) {
  const auto s = static_cast<std::int64_t>(significand(x));
  return (x & EeScalarArithmetic::kSignBit) != 0 ? -s : s;
}

// Integer square root of n, with whether it was exact.
std::uint64_t integer_square_root(std::uint64_t n, bool& inexact) {
  std::uint64_t root = 0;
  std::uint64_t bit = std::uint64_t{1} << 62;
  while (bit > n) {
    bit >>= 2;
  }
  while (bit != 0) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  inexact = n != 0;
  return root;
}

}  // namespace

void EeScalarArithmetic::raise_unsupported_input() {
  throw std::runtime_error("Unsupported EE scalar input");
}

void EeScalarArithmetic::raise_out_of_range() {
  throw std::runtime_error("Unsupported EE scalar underflow or overflow");
}

void EeScalarArithmetic::raise_unknown_condition() {
  throw std::logic_error("Unknown EE compare condition");
}

std::uint32_t EeScalarArithmetic::add_sub_by_integers(std::uint32_t a, std::uint32_t b,
                                                      bool subtract) {
  check_input(a);
  check_input(b);
  const int d = exponent_field(a) - exponent_field(b);
  if (d > 0) {
    b = align(b, d);
  } else if (d < 0) {
    a = align(a, -d);
  }
  if (subtract) {
    b ^= kSignBit;
  }
  if (is_zero(a) && is_zero(b)) {
    return signed_zero((a & b & kSignBit) != 0);
  }
  // A zero operand leaves the other exactly as it stands; it is supported and unchanged by the
  // alignment, which only ever touched the zero.
  if (is_zero(a)) {
    return b;
  }
  if (is_zero(b)) {
    return a;
  }
  // Both non-zero, so d <= 24 and the sum is exact at the smaller exponent.
  const int low = std::min(exponent_field(a), exponent_field(b));
  const std::int64_t sum = (signed_significand(a) << (exponent_field(a) - low)) +
                           (signed_significand(b) << (exponent_field(b) - low));
  if (sum == 0) {
    return 0;
  }
  const bool negative = sum < 0;
  const Truncated t =
      truncate_to_single(static_cast<std::uint64_t>(negative ? -sum : sum), low - kExponentBias);
  const bool beyond_largest = t.biased_exponent > 254 ||
                              (t.biased_exponent == 254 && t.significand == 0xFFFFFF && t.inexact);
  if (t.biased_exponent < 1 || beyond_largest) {
    raise_out_of_range();
  }
  return pack(negative, t);
}

std::uint32_t EeScalarArithmetic::multiply_special(std::uint32_t a, std::uint32_t b) {
  // MUL.S checks nothing, so every pattern needs a defined result. A NaN passes on
  // quieted, as the host's IEEE product would pass it; an infinity is a magnitude beyond the
  // largest single, and an infinite factor times zero is the host's invalid-operation NaN.
  if (is_nan(a)) {
    return a | kQuietBit;
  }
  if (is_nan(b)) {
    return b | kQuietBit;
  }
  const bool negative = ((a ^ b) & kSignBit) != 0;
  // The EE reads a denormal as a zero of its sign; the exact IEEE product would not.
  const bool a_zero = exponent_field(a) == 0;
  const bool b_zero = exponent_field(b) == 0;
  const bool a_infinite = exponent_field(a) == 0xFF;
  const bool b_infinite = exponent_field(b) == 0xFF;
  if (a_infinite || b_infinite) {
    if (a_zero || b_zero) {
      return kDefaultNan;
    }
    return signed_zero(negative) | kLargest;
  }
  if (a_zero || b_zero) {
    return signed_zero(negative);
  }
  return multiply_by_integers(a, b);
}

std::uint32_t EeScalarArithmetic::multiply_by_integers(std::uint32_t a, std::uint32_t b) {
  const bool negative = ((a ^ b) & kSignBit) != 0;
  const std::uint64_t product = std::uint64_t{significand(a)} * significand(b);
  const Truncated t = truncate_to_single(
      product, exponent_field(a) - kExponentBias + exponent_field(b) - kExponentBias);
  if (t.biased_exponent > 254) {
    return signed_zero(negative) | kLargest;
  }
  // Rounding toward zero alone would leave an IEEE denormal below 2^-126; the EE produces no
  // denormals and flushes such a product to zero, which keeps every EE result normal or zero.
  if (t.biased_exponent < 1) {
    return signed_zero(negative);
  }
  return pack(negative, t);
}

// The design states DIV.S by zero two ways: setting a division flag in FCR31 and going on, or
// refusing it like any other quotient that is not normal or zero. This module refuses it: going on
// would hand game logic a quotient the EE cannot represent.
std::uint32_t EeScalarArithmetic::divide_by_integers(std::uint32_t a, std::uint32_t b) {
  check_input(a);
  check_input(b);
  if (is_zero(b)) {
    raise_unsupported_input();
  }
  const bool negative = ((a ^ b) & kSignBit) != 0;
  if (is_zero(a)) {
    return signed_zero(negative);
  }
  // 40 extra quotient bits put the rounding position well inside the integer quotient.
  constexpr int kExtraBits = 40;
  const std::uint64_t dividend = std::uint64_t{significand(a)} << kExtraBits;
  const std::uint64_t quotient = dividend / significand(b);
  const bool sticky = dividend % significand(b) != 0;
  const std::uint32_t result = round_to_nearest(
      negative, quotient, exponent_field(a) - exponent_field(b) - kExtraBits, sticky);
  if (!is_supported(result)) {
    raise_unsupported_input();
  }
  return result;
}

std::uint32_t EeScalarArithmetic::square_root(std::uint32_t x) {
  check_input(x);
  if (is_zero(x)) {
    return x;
  }
  if ((x & kSignBit) != 0) {
    return kDefaultNan;
  }
  std::uint64_t value = significand(x);
  int exponent = exponent_field(x) - kExponentBias;
  if ((exponent & 1) != 0) {
    value <<= 1;
    exponent -= 1;
  }
  // An even widening keeps the exponent halvable and gives a root of 32 bits or more.
  constexpr int kWidening = 38;
  value <<= kWidening;
  exponent -= kWidening;
  bool inexact = false;
  const std::uint64_t root = integer_square_root(value, inexact);
  return round_to_nearest(false, root, exponent / 2, inexact);
}

std::uint32_t EeScalarArithmetic::negate(std::uint32_t x) {
  check_input(x);
  return x ^ kSignBit;
}

std::uint32_t EeScalarArithmetic::int_to_single(std::int32_t value) {
  if (value == 0) {
    return 0;
  }
  const bool negative = value < 0;
  const std::int64_t wide = value;
  const auto magnitude = static_cast<std::uint64_t>(negative ? -wide : wide);
  return pack(negative, truncate_to_single(magnitude, 0));
}

std::int32_t EeScalarArithmetic::single_to_int(std::uint32_t x) {
  check_input(x);
  if (is_zero(x)) {
    return 0;
  }
  const bool negative = (x & kSignBit) != 0;
  const int exponent = exponent_field(x) - kExponentBias;
  // From 2^31 on the magnitude leaves the 32-bit range (exactly -2^31 is the saturated value).
  if (exponent >= 31 - 23) {
    return negative ? std::numeric_limits<std::int32_t>::min()
                    : std::numeric_limits<std::int32_t>::max();
  }
  std::int64_t magnitude = 0;
  if (exponent >= 0) {
    magnitude = std::int64_t{significand(x)} << exponent;
  } else if (exponent > -24) {
    magnitude = significand(x) >> -exponent;
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::uint32_t EeScalarArithmetic::sum_slow(std::uint32_t a, std::uint32_t b) {
  check_input(a);
  check_input(b);
  if (is_zero(a) && is_zero(b)) return signed_zero((a & b & kSignBit) != 0);
  if (is_zero(a)) return b;
  if (is_zero(b)) return a;
  // Exact in 64 bits while the gap of the exponents is at most 38; beyond it the smaller operand
  // lies below 2^-14 of the larger one's last step and only decides the direction of truncation.
  const int ea = exponent_field(a);
  const int eb = exponent_field(b);
  const std::uint32_t high = ea >= eb ? a : b;
  const std::uint32_t low = ea >= eb ? b : a;
  const int gap = std::abs(ea - eb);
  if (gap > 38) {
    // The sum's magnitude is the larger one's, less one step when the signs differ.
    const bool same_sign = ((high ^ low) & kSignBit) == 0;
    if (same_sign) return high;
    const std::uint32_t magnitude = high & kMagnitudeMask;
    const std::uint32_t lowered = magnitude - 1;
    if (exponent_field(lowered) == 0) raise_out_of_range();
    return (high & kSignBit) | lowered;
  }
  const std::int64_t sum = (signed_significand(high) << gap) + signed_significand(low);
  if (sum == 0) return 0;
  const bool negative = sum < 0;
  const Truncated t = truncate_to_single(static_cast<std::uint64_t>(negative ? -sum : sum),
                                         exponent_field(low) - kExponentBias);
  if (t.biased_exponent < 1 || t.biased_exponent > 254) raise_out_of_range();
  return pack(negative, t);
}

namespace {

constexpr std::uint64_t kDoubleSign = std::uint64_t{1} << 63;
constexpr std::uint64_t kDoubleMantissa = (std::uint64_t{1} << 52) - 1;
constexpr int kDoubleExponentMask = 0x7FF;

int double_exponent(std::uint64_t d) { return static_cast<int>((d >> 52) & kDoubleExponentMask); }
bool double_is_zero(std::uint64_t d) { return (d & ~kDoubleSign) == 0; }

}  // namespace

std::uint64_t EeScalarArithmetic::soft_float_to_double(std::uint32_t x) {
  check_input(x);
  return std::bit_cast<std::uint64_t>(static_cast<double>(std::bit_cast<float>(x)));
}

std::uint64_t EeScalarArithmetic::soft_double_multiply(std::uint64_t a, std::uint64_t b) {
  const auto normal_or_zero = [](std::uint64_t d) {
    const int e = double_exponent(d);
    return double_is_zero(d) || (e != 0 && e != kDoubleExponentMask);
  };
  if (!normal_or_zero(a) || !normal_or_zero(b)) {
    throw std::runtime_error("1F9460 unsupported nonnormal double input");
  }
  const std::uint64_t sign = (a ^ b) & kDoubleSign;
  if (double_is_zero(a) || double_is_zero(b)) return sign;
  // Two 53-bit significands give a product of 105 or 106 bits, formed here in two words.
  const std::uint64_t sa = (a & kDoubleMantissa) | (kDoubleMantissa + 1);
  const std::uint64_t sb = (b & kDoubleMantissa) | (kDoubleMantissa + 1);
  const std::uint64_t a_low = sa & 0xFFFFFFFF, a_high = sa >> 32;
  const std::uint64_t b_low = sb & 0xFFFFFFFF, b_high = sb >> 32;
  const std::uint64_t low_low = a_low * b_low;
  const std::uint64_t cross = a_high * b_low + (low_low >> 32) + ((a_low * b_high) & 0xFFFFFFFF);
  const std::uint64_t low = (cross << 32) | (low_low & 0xFFFFFFFF);
  const std::uint64_t high = a_high * b_high + (cross >> 32) + ((a_low * b_high) >> 32);
  const bool wide = (high >> 41) != 0;  // bit 105 of the product
  const int exponent = double_exponent(a) + double_exponent(b) - 1023 + (wide ? 1 : 0);
  if (exponent < 1 || exponent > 2046) {
    throw std::runtime_error("1F9460 unsupported double exponent result");
  }
  const int shift = wide ? 53 : 52;
  const std::uint64_t significand53 = (high << (64 - shift)) | (low >> shift);
  return sign | (static_cast<std::uint64_t>(exponent) << 52) | (significand53 & kDoubleMantissa);
}

std::uint32_t EeScalarArithmetic::soft_double_to_float(std::uint64_t d) {
  const double value = std::bit_cast<double>(d);
  const double magnitude = value < 0 ? -value : value;
  const double smallest = 0x1p-126;
  const double largest = static_cast<double>(std::bit_cast<float>(kLargest));
  if (!(magnitude == 0.0 || (magnitude >= smallest && magnitude <= largest))) {
    throw std::runtime_error("1F99D0 unsupported finite float domain");
  }
  if (magnitude == 0.0) return static_cast<std::uint32_t>(d >> 32) & kSignBit;
  // Cut the double's 52 fraction bits to the single's 23: toward zero.
  const auto negative = (d & kDoubleSign) != 0;
  const int exponent = double_exponent(d) - 1023 + 127;
  const auto fraction = static_cast<std::uint32_t>((d & kDoubleMantissa) >> 29);
  return signed_zero(negative) | (static_cast<std::uint32_t>(exponent) << 23) | fraction;
}

}  // namespace hq7
