/*
 * Computes the pitch factors, resampling steps, pan indices and levels of sound voices on raw
 * 32-bit float words, so that the EE helpers decide the rounding; host division appears only in
 * start_ramp. cue_pitch builds its factor from constants read through SoundParameterMap, while
 * voice_step, pan_index and voice_volume multiply, convert to an integer and clamp. A ramp carries
 * its own state between calls: start_ramp sets the step, and step_ramp applies it once per call
 * until it becomes zero.
 */
#include "media/sound_parameters.h"

#include <bit>
#include <stdexcept>

#include "guest/ee_float.h"

namespace hq7 {
namespace {

using Ee = EeScalarArithmetic;
using C = CuePitchConstants;

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
float single(std::uint32_t value) { return std::bit_cast<float>(value); }

// An EE product that must be normal or zero.
std::uint32_t checked_product(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t product = Ee::multiply(a, b);
  Ee::check_input(product);
  return product;
}

// The integer part of a supported value when it is at least 1, at most limit; 0 below 1.
std::uint32_t integer_part(std::uint32_t value, std::uint32_t limit) {
  // The negated test also sends a NaN pattern to 0, along with negative values.
  if (!(single(value) >= 1.0f)) return 0;
  const std::int32_t whole = Ee::single_to_int(value);
  return whole > static_cast<std::int32_t>(limit) ? limit : static_cast<std::uint32_t>(whole);
}

// Each loop of the pitch conversion stops after this many passes.
constexpr int kMaxPitchPasses = 65;

void count_pass(int& passes) {
  if (++passes > kMaxPitchPasses) throw std::runtime_error(kPitchLoopMessage);
}

// v scaled by the cents x: v x (scale x x / divisor + base).
std::uint32_t apply_cents(const SoundParameterMap& map, std::uint32_t v, std::int32_t x) {
  // Each operation rounds by itself, so regrouping them could change the last bits of the factor.
  const std::uint32_t t = Ee::multiply(map.read_word(C::kCentScale), Ee::int_to_single(x));
  const std::uint32_t divisor = map.read_word(C::kCentDivisor);
  // Both operands and the quotient must be normal or zero.
  const std::uint32_t quotient = Ee::divide(t, divisor);
  return Ee::multiply(v, Ee::add_sub(quotient, map.read_word(C::kBase), false));
}

}  // namespace

std::uint32_t SoundParameterMap::read_word(std::uint32_t address) const {
  // With no guest memory attached, the pitch constants count as unmapped and reach the throw
  // below.
  if (ram != nullptr && address >= C::kBase && address <= C::kSemitoneDown && address % 4 == 0)
    return ram->raw_load32(address);
  if (address == kEight) return bits(8.0f);
  if (address == kFirstParameter) return bits(first);
  if (address == kSecondParameter) return bits(second);
  throw std::runtime_error(kUnmappedSoundParameterMessage);
}

float cue_pitch(const GuestRam& ram, std::int32_t cents) {
  if (cents < -32768 || cents > 32767) throw std::runtime_error(kPitchRangeMessage);
  const SoundParameterMap map{&ram};
  std::uint32_t v = map.read_word(C::kBase);
  if (cents == 0) return single(v);
  // Division truncates toward zero, so n and x never have opposite signs: 1250 gives 12 and 50,
  // -1250 gives -12 and -50.
  std::int32_t n = cents / 100;
  const std::int32_t x = cents % 100;
  if (cents > 0) {
    int passes = 0;
    // Each octave doubles v, leaving at most 11 semitones for the next loop. 1250 cents doubles
    // once, skips that loop and ends in apply_cents with 50.
    while (n >= 12) {
      count_pass(passes);
      v = Ee::add_sub(v, v, false);
      n -= 12;
    }
    passes = 0;
    for (std::int32_t i = 0; i < n; ++i) {
      count_pass(passes);
      v = Ee::multiply(v, map.read_word(C::kSemitoneUp));
    }
    if (x > 0) v = apply_cents(map, v, x);
    return single(v);
  }
  if (cents > -100) return single(v);
  int passes = 0;
  while (n <= -12) {
    count_pass(passes);
    v = Ee::multiply(v, map.read_word(C::kOctaveDown));
    n += 12;
  }
  passes = 0;
  for (std::int32_t i = n; i < 0; ++i) {
    count_pass(passes);
    v = Ee::multiply(v, map.read_word(C::kSemitoneDown));
  }
  if (x < 0) v = apply_cents(map, v, x);
  return single(v);
}

std::uint32_t voice_step(std::uint32_t pitch_word, float factor) {
  // The word is converted as signed. A factor of 1.5 turns 1000 into 1500, while 4000 would give
  // 6000 and is held at 4095.
  const std::uint32_t s =
      checked_product(bits(factor), Ee::int_to_single(static_cast<std::int32_t>(pitch_word)));
  return integer_part(s, 4095);
}

std::uint32_t pan_index(float pan) {
  const std::uint32_t s = checked_product(bits(pan), bits(8.0f));
  // The sum is 64-bit so that adding 8 to a very large integer cannot overflow before the clamp. A
  // pan of -1.0 gives 0, 0.0 gives 8 and 1.0 gives 16.
  const std::int64_t index = std::int64_t{Ee::single_to_int(s)} + 8;
  return index < 0 ? 0 : index > 16 ? 16 : static_cast<std::uint32_t>(index);
}

std::uint32_t voice_volume(std::uint32_t volume_word, float first, float second) {
  const std::uint32_t once =
      Ee::multiply(bits(first), Ee::int_to_single(static_cast<std::int32_t>(volume_word)));
  const std::uint32_t s = checked_product(bits(second), once);
  return integer_part(s, 0x3FFF);
}

void start_ramp(Ramp& ramp, float target, std::int32_t ticks) {
  ramp.target = target;
  if (ticks == 0) {
    ramp.value = target;
    ramp.step = 0.0f;
    return;
  }
  // ticks / 60 as an ordinary quotient, then times 60 rounded toward zero.
  const std::uint32_t seconds = bits(single(Ee::int_to_single(ticks)) / 60.0f);
  const std::uint32_t d = Ee::multiply(seconds, bits(60.0f));
  const std::uint32_t difference = Ee::add_sub(bits(target), bits(ramp.value), true);
  // From 1.0 to 2.0 in 60 ticks the step is about 1/60. A target equal to the current value gives
  // step 0, which step_ramp treats as finished.
  ramp.step = single(difference) / single(d);
}

void step_ramp(Ramp& ramp) {
  if (ramp.step == 0.0f) return;
  ramp.value = single(Ee::add_sub(bits(ramp.value), bits(ramp.step), false));
  // Only passing the target ends the ramp, not reaching it: with value 1.0, step 0.25 and target
  // 1.5, the second call lands on 1.5 and the third overshoots, is set back and clears the step.
  if ((ramp.step < 0.0f && ramp.value < ramp.target) ||
      (ramp.step > 0.0f && ramp.value > ramp.target)) {
    ramp.value = ramp.target;
    ramp.step = 0.0f;
  }
}

}  // namespace hq7
