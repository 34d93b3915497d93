/*
 * Checks the arithmetic that turns cue parameters into voice settings: cents into a pitch factor,
 * pan into a table index, volumes and steps into integers, and ramps that move a value toward a
 * target. The pitch constants are read from guest memory, so tests that need them place them there
 * first.
 */
#include "media/sound_parameters.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "fixtures/guest_machine.h"
#include "fixtures/sound_bank_builder.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using P = fixtures::SyntheticPitchConstants;

class CuePitchTest : public ::testing::Test {
 protected:
  // Every test in this fixture gets fresh memory with the constants already in place.
  CuePitchTest() { fixtures::pitch_constant_data().place(ram_); }
  GuestRam ram_;
};

TEST_F(CuePitchTest, ConvertsCentsByOctavesSemitonesAndCents) {
  EXPECT_EQ(cue_pitch(ram_, 0), P::kBase);
  // Up to 99 cents down apply nothing.
  EXPECT_EQ(cue_pitch(ram_, -50), P::kBase);
  // This holds for an offset that is less than a semitone in total. At -1250 below, the 50 cents
  // left after the octave do count.
  EXPECT_EQ(cue_pitch(ram_, -99), P::kBase);
  EXPECT_EQ(cue_pitch(ram_, 1200), 2.0f);
  EXPECT_EQ(cue_pitch(ram_, 2400), 4.0f);
  EXPECT_EQ(cue_pitch(ram_, 100), P::kSemitoneUp);
  EXPECT_EQ(cue_pitch(ram_, -100), P::kSemitoneDown);
  EXPECT_EQ(cue_pitch(ram_, -1200), P::kOctaveDown);
  // An octave doubles and the 50 cents left add half of a semitone's 0.0594630944, giving about
  // 2.0595.
  EXPECT_NEAR(cue_pitch(ram_, 1250), 2.0f * (1.0f + 0.0594630944f / 2), 1e-5);
  EXPECT_NEAR(cue_pitch(ram_, -1250), 0.5f * (1.0f - 0.0594630944f / 2), 1e-5);
  // 27 octaves, 3 semitones and 67 cents.
  const double highest = 134217728.0 * 1.18920712 * (1.0 + 0.0594630944 * 0.67);
  // 32767 - 27 x 1200 = 367, which is 3 semitones and 67 cents. The factors are 2 to the 27th, 2
  // to the 3/12th and the linear cent part.
  EXPECT_NEAR(cue_pitch(ram_, 32767), highest, highest * 1e-5);
  EXPECT_GT(cue_pitch(ram_, -32768), 0.0f);

  // The accepted range is that of a signed 16-bit number, and these are the first values outside
  // it.
  for (const std::int32_t outside : {32768, -32769, 1'000'000}) {
    EXPECT_EQ(message_of([&] { cue_pitch(ram_, outside); }), kPitchRangeMessage) << outside;
  }
  // A cent divisor of 0 makes a quotient no EE value holds.
  ram_.store32(CuePitchConstants::kCentDivisor, 0);
  EXPECT_EQ(message_of([&] { cue_pitch(ram_, 150); }), "Unsupported EE scalar input");
  // 200 cents are two whole semitones with no cents left, so the broken divisor does no harm.
  EXPECT_NEAR(cue_pitch(ram_, 200), P::kSemitoneUp * P::kSemitoneUp, 1e-6);
}

TEST(SoundParameterMap, ReadsThePitchConstantsTheEightAndItsTwoParameters) {
  GuestRam ram;
  fixtures::pitch_constant_data().place(ram);
  const SoundParameterMap map{&ram, 0.25f, -3.0f};
  EXPECT_EQ(map.read_word(CuePitchConstants::kOctaveDown), std::bit_cast<std::uint32_t>(0.5f));
  EXPECT_EQ(map.read_word(SoundParameterMap::kEight), std::bit_cast<std::uint32_t>(8.0f));
  EXPECT_EQ(map.read_word(SoundParameterMap::kFirstParameter), std::bit_cast<std::uint32_t>(0.25f));
  EXPECT_EQ(map.read_word(SoundParameterMap::kSecondParameter),
            std::bit_cast<std::uint32_t>(-3.0f));
  // 0x23829A is not a multiple of 4, so it cannot name a word.
  for (const std::uint32_t address : {0x238294u, 0x2382B0u, 0x23829Au, 0x300008u, 0u}) {
    EXPECT_EQ(message_of([&] { map.read_word(address); }), kUnmappedSoundParameterMessage)
        << address;
  }
  // Without guest memory even a valid constant address has to be refused.
  const SoundParameterMap without_memory{};
  EXPECT_EQ(message_of([&] { without_memory.read_word(CuePitchConstants::kBase); }),
            kUnmappedSoundParameterMessage);
}

TEST(SoundArithmetic, PanIndexVoiceVolumeAndVoiceStepTruncate) {
  struct PanCase {
    float pan;
    std::uint32_t index;
  };
  // The index is 8 plus pan x 8 truncated toward zero, kept within 0 to 16. For -0.126 that is
  // -1.008, then -1, then 7; for 0.124 it is 0.992, then 0, then 8.
  for (const PanCase c : {PanCase{-1.0f, 0},
                          {0.0f, 8},
                          {1.0f, 16},
                          {0.124f, 8},
                          {-0.126f, 7},
                          {0.5f, 12},
                          {5.0f, 16},
                          {-5.0f, 0},
                          {-1e30f, 0}}) {
    EXPECT_EQ(pan_index(c.pan), c.index) << c.pan;
  }
  EXPECT_EQ(voice_volume(0x3FFF, 1.0f, 1.0f), 16383u);
  EXPECT_EQ(voice_volume(0x3FFF, 0.5f, 1.0f), 8191u);
  EXPECT_EQ(voice_volume(0xFFFF, 1.0f, 1.0f), 16383u);
  EXPECT_EQ(voice_volume(1, 0.5f, 1.0f), 0u);
  // 16383 x 0.6 x 0.5 = 4914.9, truncated.
  EXPECT_EQ(voice_volume(0x3FFF, 0.6f, 0.5f), 4914u);
  // 4096 comes out as 4095, the top of the range, and the negative product below comes out as 0.
  EXPECT_EQ(voice_step(4096, 1.0f), 4095u);
  EXPECT_EQ(voice_step(1, 0.5f), 0u);
  EXPECT_EQ(voice_step(2000, 1.5f), 3000u);
  EXPECT_EQ(voice_step(4095, 1.0f), 4095u);
  EXPECT_EQ(voice_step(4095, -1.0f), 0u);
}

TEST(SoundRamps, StartAtOnceOrStepWithoutPassingTheTarget) {
  Ramp ramp;
  start_ramp(ramp, 2.0f, 0);
  // A length of 0 puts the value on the target at once with a step of 0, so the step_ramp that
  // follows changes nothing.
  EXPECT_EQ(ramp, (Ramp{2.0f, 0.0f, 2.0f}));
  step_ramp(ramp);
  EXPECT_EQ(ramp.value, 2.0f);

  for (const float target : {3.0f, 0.5f}) {
    Ramp moving{1.0f, 0.0f, 1.0f};
    start_ramp(moving, target, 30);
    EXPECT_NEAR(moving.step, (target - 1.0f) / 30.0f, 1e-6) << target;
    int steps = 0;
    // A step of 0 is how a ramp shows it has finished. The bound of 40 keeps a ramp that never
    // arrives from hanging the test.
    while (moving.step != 0.0f && steps < 40) {
      step_ramp(moving);
      ++steps;
      if (target > 1.0f) {
        EXPECT_LE(moving.value, target);
      } else {
        EXPECT_GE(moving.value, target);
      }
    }
    EXPECT_EQ(moving.value, target) << target;
    // Thirty float additions may stop a hair short of the target, in which case one more step
    // lands on it exactly.
    EXPECT_GE(steps, 30) << target;
    EXPECT_LE(steps, 31) << target;
  }
}

}  // namespace
}  // namespace hq7
