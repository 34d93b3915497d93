#pragma once

// The game's random generator, served natively over its state in guest memory so that draws are
// saved, restored and rolled back with the game: a Mersenne Twister (MT19937) whose every draw
// holds the game's generator lock. Nothing here opens a guest transaction; the writes join the
// caller's when one is open.

#include <cstdint>

#include "guest/guest_ram.h"

namespace hq7 {

inline constexpr char kInvalidRandomIndexMessage[] = "17A6E8 invalid RNG index";
inline constexpr char kRandomIntegerRangeMessage[] =
    "17AA28 unsupported out-of-range COP1 integer conversion";

class GuestRandom {
 public:
  GuestRandom() = delete;

  // The next 32-bit draw (the game routine 0x17A6E8). Takes and releases the lock record
  // through the served semaphore routines, seeds a never-seeded generator with 4357 and
  // regenerates the state words when they are used up.
  static std::uint32_t generate(GuestRam& ram);
  // generate under the name the effect code uses.
  static std::uint32_t next(GuestRam& ram) { return generate(ram); }

  // A single-precision value in [low, high]; low when the scaled draw falls below low or is
  // not a number.
  static float between(GuestRam& ram, float low, float high);

  // A value in [a, b] (the game routine 0x17AA28). Raises kRandomIntegerRangeMessage when the
  // range's single-precision value leaves the signed 32-bit range.
  static std::int32_t integer_between(GuestRam& ram, std::int32_t a, std::int32_t b);
};

// The game's seeding routine 0x17A698: word 0 = seed, each further word the one before times
// 69069, and the index set to regenerate before the next draw.
void seed_guest_random(GuestRam& ram, std::uint32_t seed);

// Constructs the generator's lock and seeds the generator when the lock was never constructed,
// and constructs the manager input lock when that was never constructed. An image whose records
// are constructed already (a restored save) keeps its sequence.
void init_guest_random(GuestRam& ram, std::uint32_t seed);

}  // namespace hq7
