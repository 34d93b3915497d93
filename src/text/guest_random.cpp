/*
 * Runs the game's random generator on state kept in guest memory. Each draw takes the next state
 * word under the generator's lock, regenerates the whole block once its words are used up, and
 * tempers a copy of the word; the float and integer ranges each scale one such draw. Seeding fills
 * the block but leaves the index at kRegenerate, so seed words are never handed out directly.
 * init_guest_random() has to construct the lock before anything draws.
 */
#include "text/guest_random.h"

#include <array>
#include <bit>
#include <cmath>
#include <span>
#include <stdexcept>

#include "guest/source_call_router.h"
#include "guest/source_call_router_tables.h"
#include "text/guest_random_state.h"

namespace hq7 {

namespace {

using S = GuestRandomState;
using StateWords = std::array<std::uint32_t, S::kStateWordCount>;

constexpr std::uint32_t kUpperBit = 0x80000000;
// Bit 0 is left out: regenerate() shifts the combined word right by one, which would drop it
// anyway, and uses that bit of the next word to choose the twist word instead.
constexpr std::uint32_t kLowerBits = 0x7FFFFFFE;
constexpr float kTwoTo31 = 2147483648.0f;

StateWords load_state(GuestRam& ram) {
  std::array<std::uint8_t, S::kStateWordCount * 4> bytes;
  ram.read(S::kStateWords, bytes);
  StateWords words;
  for (std::uint32_t k = 0; k < S::kStateWordCount; ++k) {
    // The bytes are put together lowest first, so the result does not depend on the host's byte
    // order; store_state() takes them apart the same way.
    words[k] = static_cast<std::uint32_t>(bytes[4 * k]) |
               static_cast<std::uint32_t>(bytes[4 * k + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[4 * k + 2]) << 16 |
               static_cast<std::uint32_t>(bytes[4 * k + 3]) << 24;
  }
  return words;
}

void store_state(GuestRam& ram, const StateWords& words) {
  std::array<std::uint8_t, S::kStateWordCount * 4> bytes;
  for (std::uint32_t k = 0; k < S::kStateWordCount; ++k) {
    for (std::uint32_t b = 0; b < 4; ++b) {
      bytes[4 * k + b] = static_cast<std::uint8_t>(words[k] >> (8 * b));
    }
  }
  ram.write(S::kStateWords, bytes);
}

// Regenerates every word in place, in order: the last word and the words from 227 on already
// see the new words before them.
void regenerate(GuestRam& ram) {
  const std::array<std::uint32_t, 2> twist = {ram.load32(S::kTwistWords),
                                              ram.load32(S::kTwistWords + 4)};
  StateWords words = load_state(ram);
  for (std::uint32_t k = 0; k < S::kStateWordCount; ++k) {
    const std::uint32_t next = words[(k + 1) % S::kStateWordCount];
    const std::uint32_t far = words[(k + S::kTwistDistance) % S::kStateWordCount];
    const std::uint32_t y = (words[k] & kUpperBit) | (next & kLowerBits);
    words[k] = far ^ (y >> 1) ^ twist[next & 1];
  }
  store_state(ram, words);
}

// The output scrambling of MT19937. It works on a copy, so the state word in guest memory stays
// untempered for the next regeneration.
std::uint32_t temper(std::uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680;
  y ^= (y << 15) & 0xEFC60000;
  y ^= y >> 18;
  return y;
}

// The draw as a fraction: the draw rounded to single precision times the game's scale.
float scaled_draw(GuestRam& ram) {
  // Single precision cannot hold every draw: 0xFFFFFFFF rounds up to 4294967296. A fraction can
  // thus land on the edge of its range, which is why the callers clamp their results.
  const float draw = static_cast<float>(GuestRandom::generate(ram));
  return draw * std::bit_cast<float>(ram.load32(S::kScale));
}

void construct_lock(GuestRam& ram, const GuestLockRecord& lock) {
  ram.store32(lock.address + GuestLockRecord::kIdentifier, lock.identifier);
  ram.store32(lock.address + GuestLockRecord::kOwner, GuestLockRecord::kFree);
  ram.store32(lock.address + GuestLockRecord::kPending, 0);
  ram.store32(lock.address + GuestLockRecord::kFourthWord, lock.fourth_word);
}

bool lock_unconstructed(GuestRam& ram, const GuestLockRecord& lock) {
  return ram.load32(lock.address + GuestLockRecord::kIdentifier) == GuestLockRecord::kUnconstructed;
}

}  // namespace

std::uint32_t GuestRandom::generate(GuestRam& ram) {
  serve_source_semaphore(ram, kSemaphoreAcquireEntry, kGuestRandomLock.address);
  std::uint32_t index = ram.load32(S::kIndex);
  if (index > S::kUnseeded) throw std::runtime_error(kInvalidRandomIndexMessage);
  if (index >= S::kRegenerate) {
    // A state that was never seeded gets the default seed first. The index that seeding stores is
    // replaced below: the local index restarts at 0 and 1 is written back.
    if (index == S::kUnseeded) seed_guest_random(ram, S::kDefaultSeed);
    regenerate(ram);
    index = 0;
  }
  const std::uint32_t word = ram.load32(S::kStateWords + 4 * index);
  ram.store32(S::kIndex, index + 1);
  serve_source_semaphore(ram, kSemaphoreReleaseEntry, kGuestRandomLock.address);
  // Tempering needs only the local word, so it happens after the lock is released.
  return temper(word);
}

float GuestRandom::between(GuestRam& ram, float low, float high) {
  const float fraction = scaled_draw(ram);
  const float value = (high - low) * fraction + low;
  // A value that is not a number yields low. Otherwise the result is clamped: between 2 and 6, a
  // fraction of 0.25 gives 3.
  if (value < low || std::isnan(value)) return low;
  return high < value ? high : value;
}

// Both ends can be drawn. For 1 to 6 the upper bound becomes 7, so a fraction of 0.5 gives 4, and
// a value of exactly 7 is brought back to 6 at the end.
std::int32_t GuestRandom::integer_between(GuestRam& ram, std::int32_t a, std::int32_t b) {
  const float fraction = scaled_draw(ram);
  const float low = static_cast<float>(a);
  // b + 1 wraps: the range up to the largest integer ends at the smallest.
  const float high =
      static_cast<float>(static_cast<std::int32_t>(static_cast<std::uint32_t>(b) + 1u));
  float value = (high - low) * fraction + low;
  // Written so that a value that is not a number stays one.
  if (value < low) {
    value = low;
  } else if (high < value) {
    value = high;
  }
  // Converting a float outside the 32-bit range to an integer is undefined in C++, so it is
  // refused first. -2147483648 still fits, 2147483648 does not.
  if (!std::isfinite(value) || value < -kTwoTo31 || value >= kTwoTo31) {
    throw std::runtime_error(kRandomIntegerRangeMessage);
  }
  const auto truncated = static_cast<std::int32_t>(value);
  // Clamped again as integers because the bounds were rounded to floats: 16777217 becomes
  // 16777216, which could otherwise be returned below a.
  if (truncated < a) return a;
  return truncated < b ? truncated : b;
}

void seed_guest_random(GuestRam& ram, std::uint32_t seed) {
  StateWords words;
  words[0] = seed;
  // Each word is the one before times the multiplier, modulo 2^32, so a seed of 0 gives 0 in every
  // word. No lock is taken here; generate() calls this while holding it.
  for (std::uint32_t k = 0; k + 1 < S::kStateWordCount; ++k) {
    words[k + 1] = words[k] * S::kSeedMultiplier;
  }
  store_state(ram, words);
  ram.store32(S::kIndex, S::kRegenerate);
}

void init_guest_random(GuestRam& ram, std::uint32_t seed) {
  // The lock's identifier doubles as the mark of a finished setup: a later call finds it
  // constructed, ignores its seed and leaves the running sequence alone. The manager input lock is
  // tested separately.
  if (lock_unconstructed(ram, kGuestRandomLock)) {
    construct_lock(ram, kGuestRandomLock);
    seed_guest_random(ram, seed);
    ram.store32(S::kSeededWord, 0);
  }
  if (lock_unconstructed(ram, kManagerInputLock)) construct_lock(ram, kManagerInputLock);
}

}  // namespace hq7
