/*
 * Checks the guest's random number generator against the C++ library's Mersenne Twister engines. A
 * state of 624 words and an index is written to guest memory and given to an engine as text; both
 * must then produce the same draws and end in the same state. For the routines that scale a draw
 * into a range, a chosen draw is planted by inverting the tempering, so the result can be worked
 * out by hand. The lock must be free after a draw, and a refused draw must be undone by the
 * transaction around it.
 */
#include "text/guest_random.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/guest_random_data.h"
#include "guest/guest_transaction.h"
#include "text/guest_random_state.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using S = GuestRandomState;
using StateWords = std::array<std::uint32_t, 624>;

// MT19937 with another odd regeneration word, for a generator whose game data differs.
using OtherTwister =
    std::mersenne_twister_engine<std::uint32_t, 32, 624, 397, 31, 0x12345679, 11, 0xFFFFFFFF, 7,
                                 0x9D2C5680, 15, 0xEFC60000, 18, 1812433253>;

// A lock is four words: identifier, owner, a word that must be 0 after a draw, and a fourth that
// initialization sets. An identifier of 0xFFFFFFFF means the lock is not constructed, an owner of
// 0xFFFFFFFF that nobody holds it.
constexpr std::uint32_t kLock = 0x20C7D0;
constexpr std::uint32_t kInputLock = 0x207C58;
constexpr std::uint32_t kFree = 0xFFFFFFFF;

// The state of a standard engine that is about to draw word index of words.
template <typename Engine>
Engine engine_at(const StateWords& words, std::uint32_t index) {
  // The engine has no setter for its words, so they go through its text form. This relies on a
  // library that reads the raw words followed by the position, as libstdc++ does.
  std::stringstream text;
  for (const std::uint32_t word : words) text << word << ' ';
  text << index;
  Engine engine;
  text >> engine;
  return engine;
}

// The inverse of engine_at: parses the engine's text back into 624 words and then the position.
template <typename Engine>
std::pair<StateWords, std::uint32_t> state_of(const Engine& engine) {
  std::stringstream text;
  text << engine;
  std::pair<StateWords, std::uint32_t> state;
  for (std::uint32_t& word : state.first) text >> word;
  text >> state.second;
  return state;
}

// Repeatable on every run, since the standard fixes the output of mt19937_64. The cast keeps the
// low 32 bits of each 64-bit output.
StateWords random_words(std::uint64_t seed) {
  std::mt19937_64 source(seed);
  StateWords words;
  for (std::uint32_t& word : words) word = static_cast<std::uint32_t>(source());
  return words;
}

// Word 0 = seed, each further word the one before times 69069.
StateWords seeded_words(std::uint32_t seed) {
  // The product wraps modulo 2^32. Seed 1 gives 1, 69069 and then 475559465, which is 69069
  // squared less 2^32.
  StateWords words;
  words[0] = seed;
  for (std::size_t k = 1; k < words.size(); ++k) words[k] = words[k - 1] * 69069u;
  return words;
}

// An index of 624 marks the words as used up, so the next draw regenerates them all first.
void write_state(GuestRam& ram, const StateWords& words, std::uint32_t index) {
  for (std::uint32_t k = 0; k < words.size(); ++k) ram.store32(S::kStateWords + 4 * k, words[k]);
  ram.store32(S::kIndex, index);
}

StateWords read_state(GuestRam& ram) {
  StateWords words;
  for (std::uint32_t k = 0; k < words.size(); ++k) words[k] = ram.load32(S::kStateWords + 4 * k);
  return words;
}

// The state word that MT19937's tempering turns into value.
std::uint32_t untemper(std::uint32_t value) {
  // Tempering is undone from its last step to its first. The shift by 18 is its own inverse
  // because it moves bits by more than half the word.
  std::uint32_t y = value ^ (value >> 18);
  // One pass is enough: the mask changes bits 17 and up, and these depend on bits 2 to 16, which
  // the step leaves alone.
  y ^= (y << 15) & 0xEFC60000;
  std::uint32_t x = y;
  // A shift by 7 overlaps itself, so x is solved from the bottom: it starts with 7 correct low
  // bits and each pass adds 7 more until all 32 are right. The loop for the shift by 11 works the
  // same way from the top.
  for (int i = 0; i < 5; ++i) x = y ^ ((x << 7) & 0x9D2C5680);
  y = x;
  for (int i = 0; i < 3; ++i) x = y ^ (x >> 11);
  return x;
}

// A copy rather than a view, so it keeps the contents while guest memory changes afterwards.
std::vector<std::uint8_t> image_of(const GuestRam& ram) {
  return {ram.bytes().begin(), ram.bytes().end()};
}

class GuestRandomTest : public testing::Test {
 protected:
  GuestRandomTest() {
    fixtures::GuestRandomData{}.install(ram_);
    init_guest_random(ram_, 1);
  }

  // The next draw is value.
  void set_next_draw(std::uint32_t value) {
    // Index 0 makes the generator temper word 0 without regenerating, and that word is chosen so
    // that the result is value. The index is 1 after the draw.
    ram_.store32(S::kStateWords, untemper(value));
    ram_.store32(S::kIndex, 0);
  }

  GuestRam ram_;
};

// Draws from the guest and from a standard engine of the same words, regenerations included,
// and compares the draws, the lock after each draw and the final state.
template <typename Engine>
void expect_standard_sequence(GuestRam& ram, std::uint32_t twist_odd, std::uint64_t seed) {
  // This word is mixed in where the next word is odd. It has to equal the engine's own mask, or
  // the two sequences part once the state is regenerated.
  ram.store32(S::kTwistWords + 4, twist_odd);
  const StateWords words = random_words(seed);
  // Index 600 leaves 24 draws before the first regeneration. The 3000 draws regenerate at draws
  // 24, 648, 1272, 1896 and 2520, and the final index is 480.
  write_state(ram, words, 600);
  Engine engine = engine_at<Engine>(words, 600);
  for (int draw = 0; draw < 3000; ++draw) {
    ASSERT_EQ(GuestRandom::generate(ram), engine()) << "draw " << draw;
    ASSERT_EQ(ram.load32(kLock + 4), kFree) << "draw " << draw;
    ASSERT_EQ(ram.load32(kLock + 8), 0u) << "draw " << draw;
  }
  const auto [engine_words, engine_index] = state_of(engine);
  EXPECT_EQ(read_state(ram), engine_words);
  EXPECT_EQ(ram.load32(S::kIndex), engine_index);
}

TEST_F(GuestRandomTest, DrawsMatchAStandardMersenneTwister) {
  // The second run, with another odd word, would fail if the generator had MT19937's constant
  // built in instead of reading it from guest memory.
  expect_standard_sequence<std::mt19937>(ram_, 0x9908B0DF, 1);
  expect_standard_sequence<OtherTwister>(ram_, 0x12345679, 2);
  // next is the same draw.
  ram_.store32(S::kTwistWords + 4, 0x9908B0DF);
  const StateWords words = random_words(3);
  write_state(ram_, words, 624);
  std::mt19937 engine = engine_at<std::mt19937>(words, 624);
  EXPECT_EQ(GuestRandom::next(ram_), engine());
  EXPECT_EQ(GuestRandom::next(ram_), engine());
}

TEST_F(GuestRandomTest, TheEvenRegenerationWordIsUsedToo) {
  // With a non-zero word for even next words every regenerated word differs from MT19937's by
  // that word exactly where the next word was even.
  const StateWords words = random_words(4);
  // Index 624 makes the single draw below regenerate the whole state, which read_state then sees.
  write_state(ram_, words, 624);
  ram_.store32(S::kTwistWords, 0x00F0000F);
  GuestRandom::generate(ram_);
  const StateWords regenerated = read_state(ram_);
  // The starting words are written again because the first draw replaced them. With the even word
  // back at 0, this regeneration is the standard one.
  ram_.store32(S::kTwistWords, 0);
  write_state(ram_, words, 624);
  GuestRandom::generate(ram_);
  const StateWords standard = read_state(ram_);
  // Word 0 sees the old word 1; later words mix in regenerated ones, so only word 0 is exact.
  EXPECT_EQ(regenerated[0] ^ standard[0], (words[1] & 1) == 0 ? 0x00F0000Fu : 0u);
  EXPECT_NE(regenerated, standard);
}

TEST_F(GuestRandomTest, NeverSeededGeneratorSeedsWithDefaultSeed) {
  // Index 625, one past the used-up value 624, stands for a generator that was never seeded. The
  // draw must then replace the fixture's words of seed 1 with those of seed 4357.
  ram_.store32(S::kIndex, 625);
  GuestRam seeded;
  fixtures::GuestRandomData{}.install(seeded);
  init_guest_random(seeded, 4357);
  std::mt19937 engine = engine_at<std::mt19937>(seeded_words(4357), 624);
  // 700 draws go past the 624 words of one regeneration, so a second one, at draw 624, is compared
  // too.
  for (int draw = 0; draw < 700; ++draw) {
    const std::uint32_t expected = engine();
    ASSERT_EQ(GuestRandom::generate(ram_), expected) << "draw " << draw;
    ASSERT_EQ(GuestRandom::generate(seeded), expected) << "draw " << draw;
  }
  EXPECT_EQ(read_state(ram_), read_state(seeded));
}

TEST_F(GuestRandomTest, DrawRefusals) {
  // owner_after tells how far a draw got before it was refused. With a bad index it is 1, as the
  // lock has been taken by then; with an unconstructed lock it is still free.
  struct Case {
    const char* name;
    std::uint32_t index;
    std::uint32_t lock_identifier;
    std::uint32_t lock_owner;
    const char* message;
    // The lock's owner after the failure, before the rollback.
    std::uint32_t owner_after;
  };
  const std::vector<Case> cases = {
      {"index 626", 626, 6, kFree, "17A6E8 invalid RNG index", 1},
      {"index far above", 0xFFFFFFFF, 6, kFree, "17A6E8 invalid RNG index", 1},
      {"lock taken", 5, 6, 1, "Source semaphore still owned by another worker", 1},
      {"lock unconstructed", 5, 0xFFFFFFFF, kFree,
       "Uninitialized semaphore or unresolved priority restore", kFree},
  };
  for (const Case& c : cases) {
    ram_.store32(S::kIndex, c.index);
    ram_.store32(kLock, c.lock_identifier);
    ram_.store32(kLock + 4, c.lock_owner);
    const std::vector<std::uint8_t> before = image_of(ram_);
    {
      // No commit follows, so the end of this block rolls the draw back, and the image must again
      // be the one the case started from.
      GuestTransaction transaction(ram_);
      EXPECT_EQ(message_of([&] { GuestRandom::generate(ram_); }), c.message) << c.name;
      EXPECT_EQ(ram_.load32(S::kIndex), c.index) << c.name;
      EXPECT_EQ(ram_.load32(kLock + 4), c.owner_after) << c.name;
    }
    EXPECT_TRUE(image_of(ram_) == before) << c.name;
  }
}

TEST_F(GuestRandomTest, IntegerBetween) {
  // The bits of 2^-32 in single precision, which scales a draw to 0 through 1. The top is reached:
  // 0xFFFFFFFF becomes 2^32 as a float, hence exactly 1.
  constexpr std::uint32_t kTwoTo32Scale = 0x2F800000;
  constexpr std::uint32_t kNan = 0x7FC00000;
  constexpr std::uint32_t kInfinity = 0x7F800000;
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const char* const kRange = "17AA28 unsupported out-of-range COP1 integer conversion";
  struct Case {
    const char* name;
    std::int32_t a, b;
    std::uint32_t draw;
    std::uint32_t scale;
    std::int32_t expected;
    const char* message;
  };
  // The results fit a + f * (b + 1 - a), truncated toward zero, where f is the scaled draw. For 1
  // to 100 and f = 0.5 that is 1 + 50 = 51; for -5 to 5 and f = 0.25 it is -2.25, hence -2. With f
  // = 1 the first range would give 101, and its upper end 100 is returned. A lower end of
  // 2147483600 is refused because the nearest float is 2^31, too large for a 32-bit integer.
  const std::vector<Case> cases = {
      {"product reaches 101", 1, 100, 0xFFFFFFFF, kTwoTo32Scale, 100, ""},
      {"draw rounds up to 2^32", 1, 100, 0xFFFFFF80, kTwoTo32Scale, 100, ""},
      {"lowest draw", 1, 100, 0, kTwoTo32Scale, 1, ""},
      {"half", 1, 100, 0x80000000, kTwoTo32Scale, 51, ""},
      {"empty range, top draw", 0, 0, 0xFFFFFFFF, kTwoTo32Scale, 0, ""},
      {"empty range, half", 0, 0, 0x80000000, kTwoTo32Scale, 0, ""},
      {"empty range, lowest draw", 0, 0, 0, kTwoTo32Scale, 0, ""},
      {"truncates toward zero", -5, 5, 0x40000000, kTwoTo32Scale, -2, ""},
      {"negative range top", -5, 5, 0xFFFFFFFF, kTwoTo32Scale, 5, ""},
      {"reversed range", 5, 1, 0x80000000, kTwoTo32Scale, 1, ""},
      {"b + 1 wraps", 0, kMax, 0xFFFFFFFF, kTwoTo32Scale, 0, ""},
      {"smallest integer", kMin, kMin, 0x80000000, kTwoTo32Scale, kMin, ""},
      {"upper end reaches 2^31", 0, 2147483646, 0xFFFFFFFF, kTwoTo32Scale, 0, kRange},
      {"upper end below 2^31", 0, 2147483646, 0x80000000, kTwoTo32Scale, 1073741824, ""},
      {"lower end rounds to 2^31", 2147483600, 2147483600, 0, kTwoTo32Scale, 0, kRange},
      {"scale not a number", 1, 100, 0x80000000, kNan, 0, kRange},
      {"infinite scale", 1, 100, 0x80000000, kInfinity, 100, ""},
      {"infinite scale on draw 0", 0, 0, 0, kInfinity, 0, kRange},
  };
  for (const Case& c : cases) {
    ram_.store32(S::kScale, c.scale);
    set_next_draw(c.draw);
    std::int32_t result = 0;
    EXPECT_EQ(message_of([&] { result = GuestRandom::integer_between(ram_, c.a, c.b); }), c.message)
        << c.name;
    if (*c.message == 0) {
      EXPECT_EQ(result, c.expected) << c.name;
    }
    // This holds for refused conversions as well: the draw is used up and the lock released before
    // the refusal.
    EXPECT_EQ(ram_.load32(S::kIndex), 1u) << c.name;
    EXPECT_EQ(ram_.load32(kLock + 4), kFree) << c.name;
  }
}

TEST_F(GuestRandomTest, IntegerBetweenStaysInItsRange) {
  // An empty range uses up a draw too, so the 2000 rounds take 4000 draws and pass several
  // regenerations.
  for (int draw = 0; draw < 2000; ++draw) {
    const std::int32_t value = GuestRandom::integer_between(ram_, 1, 100);
    ASSERT_GE(value, 1);
    ASSERT_LE(value, 100);
    ASSERT_EQ(GuestRandom::integer_between(ram_, 0, 0), 0);
  }
}

TEST_F(GuestRandomTest, Between) {
  constexpr std::uint32_t kTwoTo32Scale = 0x2F800000;
  struct Case {
    const char* name;
    float low, high;
    std::uint32_t draw;
    std::uint32_t scale;
    float expected;
  };
  // Here high itself is the upper end, with no 1 added: -1 to 1 at a quarter gives -1 + 0.25 * 2 =
  // -0.5. With low 2 and high 1, half gives 1.5, which is below low and becomes 2; draw 0 gives
  // exactly 2, which is above high and becomes 1. Floats from 2^31 to 2^32 are 256 apart, so
  // 0x80000081 rounds up to 2147483904.
  const std::vector<Case> cases = {
      {"top", 0.0f, 1.0f, 0xFFFFFFFF, kTwoTo32Scale, 1.0f},
      {"half", 0.0f, 1.0f, 0x80000000, kTwoTo32Scale, 0.5f},
      {"quarter of a signed range", -1.0f, 1.0f, 0x40000000, kTwoTo32Scale, -0.5f},
      {"single precision", 0.0f, 3.0f, 0x55555555, kTwoTo32Scale,
       3.0f * (static_cast<float>(0x55555555u) * 0x1p-32f)},
      // A range of 2^32 gives the draw as single precision rounds it.
      {"draw rounded to nearest", 0.0f, 0x1p32f, 0x80000081, kTwoTo32Scale, 2147483904.0f},
      {"draw rounded to even", 0.0f, 0x1p32f, 0xFFFFFF80, kTwoTo32Scale, 0x1p32f},
      {"low above high", 2.0f, 1.0f, 0x80000000, kTwoTo32Scale, 2.0f},
      {"low above high, top draw", 2.0f, 1.0f, 0xFFFFFFFF, kTwoTo32Scale, 2.0f},
      {"low above high, draw 0", 2.0f, 1.0f, 0, kTwoTo32Scale, 1.0f},
      {"scale past one", 0.0f, 1.0f, 0xFFFFFFFF, 0x30000000, 1.0f},
      {"scale not a number", 3.0f, 4.0f, 0x80000000, 0x7FC00000, 3.0f},
  };
  for (const Case& c : cases) {
    ram_.store32(S::kScale, c.scale);
    set_next_draw(c.draw);
    const float value = GuestRandom::between(ram_, c.low, c.high);
    // Comparing bits demands the exact single-precision result and tells 0 from -0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(c.expected))
        << c.name << ": " << value;
  }
}

TEST_F(GuestRandomTest, InitSeedsOnlyAnUnconstructedGenerator) {
  GuestRam ram;
  fixtures::GuestRandomData{}.install(ram);
  // Seeding sets this word to 0, so a 9 stored beforehand shows whether it ran.
  ram.store32(S::kSeededWord, 9);
  init_guest_random(ram, 1234);
  EXPECT_EQ(read_state(ram), seeded_words(1234));
  EXPECT_EQ(ram.load32(S::kIndex), 624u);
  EXPECT_EQ(ram.load32(S::kSeededWord), 0u);
  const std::vector<std::uint32_t> random_lock = {6, kFree, 0, 1};
  const std::vector<std::uint32_t> input_lock = {7, kFree, 0, 15};
  const auto lock_words = [&](std::uint32_t lock) {
    return std::vector<std::uint32_t>{ram.load32(lock), ram.load32(lock + 4), ram.load32(lock + 8),
                                      ram.load32(lock + 12)};
  };
  EXPECT_EQ(lock_words(kLock), random_lock);
  EXPECT_EQ(lock_words(kInputLock), input_lock);

  // A constructed image, a restored save say, keeps its sequence.
  GuestRandom::generate(ram);
  ram.store32(S::kSeededWord, 9);
  const std::vector<std::uint8_t> drawn = image_of(ram);
  init_guest_random(ram, 99);
  EXPECT_TRUE(image_of(ram) == drawn);

  // The input lock is constructed on its own when only it reads unconstructed.
  ram.store32(kInputLock, 0xFFFFFFFF);
  // The leftover owner 1 must be gone afterwards, which shows that more than the identifier is
  // rebuilt.
  ram.store32(kInputLock + 4, 1);
  std::vector<std::uint8_t> expected = image_of(ram);
  init_guest_random(ram, 99);
  EXPECT_EQ(lock_words(kInputLock), input_lock);
  // The lock's 16 bytes were checked just above, so they are copied into the expected image and
  // the comparison covers the memory around them.
  for (std::uint32_t i = 0; i < 16; ++i) expected[kInputLock + i] = ram.load8(kInputLock + i);
  EXPECT_TRUE(image_of(ram) == expected);

  // And the generator without touching a constructed input lock.
  ram.store32(kLock, 0xFFFFFFFF);
  // Construction would store 15 here, so a surviving 77 shows that the input lock was left alone.
  ram.store32(kInputLock + 12, 77);
  init_guest_random(ram, 5);
  EXPECT_EQ(read_state(ram), seeded_words(5));
  EXPECT_EQ(lock_words(kLock), random_lock);
  EXPECT_EQ(ram.load32(kInputLock + 12), 77u);
}

TEST_F(GuestRandomTest, SeedingWritesJournaledWords) {
  GuestTransaction transaction(ram_);
  seed_guest_random(ram_, 42);
  EXPECT_EQ(read_state(ram_), seeded_words(42));
  EXPECT_EQ(ram_.load32(S::kIndex), 624u);
  // Brings back the fixture's words of seed 1, which works if seeding stores its words through the
  // transaction's journal.
  transaction.rollback();
  EXPECT_EQ(read_state(ram_), seeded_words(1));
}

}  // namespace
}  // namespace hq7
