#pragma once

// Exact floors of quotients that move by constant steps, for the rasteriser's texture and edge
// walks: a quotient and its remainder step by additions, so a walk divides only where it starts.

#include <cstdint>

namespace hq7 {

// Floor division of a numerator below 2^53 in magnitude by a positive divisor below 2^53: the
// double quotient, truncated, is the floor or one above it, and one integer correction makes it
// exact. (A 64-bit integer division costs many times more.)
inline std::int64_t floor_quotient(std::int64_t numerator, std::int64_t divisor) {
  auto k = static_cast<std::int64_t>(static_cast<double>(numerator) / static_cast<double>(divisor));
  if (numerator - k * divisor < 0) --k;
  return k;
}

// A step of a numerator split by a positive divisor: step = quotient * divisor + remainder, the
// remainder in [0, divisor).
struct FloorStep {
  std::int64_t quotient = 0;
  std::int64_t remainder = 0;
};

inline FloorStep split_step(std::int64_t step, std::int64_t divisor) {
  const std::int64_t quotient = floor_quotient(step, divisor);
  return {quotient, step - quotient * divisor};
}

// floor(n / divisor) of a numerator n that moves by constant steps, kept as a quotient and a
// remainder in [0, divisor): a step adds the step's quotient and remainder and carries once, so
// no step divides.
class FloorQuotient {
 public:
  FloorQuotient() = default;
  FloorQuotient(std::int64_t numerator, std::int64_t divisor)
      : divisor_(divisor),
        quotient_(floor_quotient(numerator, divisor)),
        remainder_(numerator - quotient_ * divisor) {}

  std::int64_t quotient() const { return quotient_; }
  std::int64_t remainder() const { return remainder_; }
  std::int64_t divisor() const { return divisor_; }

  void step(const FloorStep& by) {
    quotient_ += by.quotient;
    remainder_ += by.remainder;
    if (remainder_ >= divisor_) {
      remainder_ -= divisor_;
      ++quotient_;
    }
  }
  void step_back(const FloorStep& by) {
    quotient_ -= by.quotient;
    remainder_ -= by.remainder;
    if (remainder_ < 0) {
      remainder_ += divisor_;
      --quotient_;
    }
  }
  // count steps on (back for a negative count): one by one for a few, else with one division.
  void step(const FloorStep& by, std::int64_t count) {
    if (count >= -kFewSteps && count <= kFewSteps) {
      for (; count > 0; --count) step(by);
      for (; count < 0; ++count) step_back(by);
      return;
    }
    const std::int64_t remainder = remainder_ + count * by.remainder;
    const std::int64_t carry = floor_quotient(remainder, divisor_);
    quotient_ += count * by.quotient + carry;
    remainder_ = remainder - carry * divisor_;
  }

 private:
  static constexpr std::int64_t kFewSteps = 4;

  std::int64_t divisor_ = 1;
  std::int64_t quotient_ = 0;
  std::int64_t remainder_ = 0;
};

}  // namespace hq7
