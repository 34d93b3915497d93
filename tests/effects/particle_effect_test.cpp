/*
 * Runs the particle effect on a simulated guest memory, mostly by putting a particle or the wind
 * into a chosen state and checking one update. A construction allocates a task and a workspace
 * that holds the particle count, the wind, its timer and the particle records; an update advances
 * them. The random generator's state lies in the same memory, so the tests can fix its results and
 * count its draws. construct() has to run first, as it sets the addresses the helpers use.
 */
#include "effects/ports/particle_effect.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "fixtures/effect_machine.h"
#include "fixtures/guest_machine.h"
#include "guest/effect_task.h"
#include "text/guest_random.h"
#include "text/guest_random_state.h"

namespace hq7 {
namespace {

using fixtures::EffectMachine;
using fixtures::message_of;
using P = Particle;
using W = ParticleWorkspace;
using T = EffectTask;

class ParticleEffectTest : public testing::Test {
 protected:
  void construct(std::uint32_t count, std::int32_t wind) {
    task_ = particle_construct(ram(), count, wind, nullptr);
    workspace_ = ram().load32(task_ + T::kPayload);
  }
  GuestRam& ram() { return machine_.ram; }
  float f(std::uint32_t address) { return std::bit_cast<float>(ram().load32(address)); }
  void put(std::uint32_t address, float value) {
    ram().store32(address, std::bit_cast<std::uint32_t>(value));
  }
  std::uint32_t particle(std::uint32_t i) {
    return workspace_ + W::kParticles + P::kRecordSize * i;
  }
  // Every random value the lowest of its range from now on.
  void draw_lowest() { ram().store32(GuestRandomState::kScale, 0); }
  std::uint32_t draws() { return ram().load32(GuestRandomState::kIndex); }

  EffectMachine machine_{false};
  std::uint32_t task_ = 0;
  std::uint32_t workspace_ = 0;
};

TEST_F(ParticleEffectTest, ATaskOfNoParticlesRunsOnlyItsTimerAndWind) {
  construct(0, 3);
  // With no particles the construction itself sets the done flag, yet an update still counts the
  // timer down from 150.
  EXPECT_EQ(ram().load32(task_ + T::kDone), 1u);
  EXPECT_EQ(ram().load32(task_ + T::kUpdateRoutine), ParticleRoutine::kUpdate);
  EXPECT_EQ(ram().load32(task_ + T::kChangeRoutine), 0u);
  EXPECT_EQ(particle_heap_binding(ram(), task_), 0u);
  EXPECT_EQ(f(workspace_ + W::kWindAmplitude), 3.0f);
  particle_update(ram(), task_, nullptr);
  EXPECT_EQ(ram().load32(workspace_ + W::kTimer), 149u);
  EXPECT_EQ(f(workspace_ + W::kWind), 3.0f);
}

TEST_F(ParticleEffectTest, TheWorkspaceHoldsAtMost2815Particles) {
  construct(2815, 0);
  EXPECT_EQ(particle_heap_binding(ram(), task_), 2815u);
  EXPECT_EQ(message_of([&] { particle_construct(ram(), 2816, 0, nullptr); }),
            kParticleAllocationMessage);
  // Only the task allocation, which the caller's rollback undoes, took place.
  const std::uint32_t second_workspace = kEffectSlotWorkspaces + 0x16000;
  // The next slot's workspace still has a zero count and timer, so the refusal came before
  // anything was written to them, while task 14 is already taken.
  EXPECT_EQ(ram().load32(second_workspace), 0u);
  EXPECT_EQ(ram().load32(second_workspace + W::kTimer), 0u);
  EXPECT_EQ(ram().load32(EffectMachine::task(14)), 1u);
  // The workspace's first word is the particle count. The binding checks it again, so a damaged
  // count is refused here too.
  ram().store32(workspace_, 2816);
  EXPECT_EQ(message_of([&] { particle_heap_binding(ram(), task_); }), kParticleAllocationMessage);
  // 2814 is within the limit, so the next refusal is due to the payload address, which is 4 bytes
  // off the workspace.
  ram().store32(workspace_, 2814);
  ram().store32(task_ + T::kPayload, workspace_ + 4);
  EXPECT_EQ(message_of([&] { particle_heap_binding(ram(), task_); }), kParticleBindingMessage);
}

TEST_F(ParticleEffectTest, TheWindDrivesTheParticlesTruncatedAndKeepsItsFraction) {
  construct(1, 0);
  put(particle(0) + P::kWindResponse, 1.0f);
  // A height of 100 is well clear of the bounds at -16 and 448, so no respawn disturbs the fields
  // under test.
  put(particle(0) + P::kY, 100.0f);
  struct Case {
    float wind;
    float target;
  };
  for (const Case c : {Case{2.9f, 2.0f}, Case{-0.5f, 0.0f}, Case{-2147483648.0f, -2147483648.0f},
                       Case{std::bit_cast<float>(0x00000005u), 0.0f}}) {
    // Wind and target are set alike, so the update has no gap to close and must leave the wind as
    // it was. Only the particle gets the truncated value: 2 for 2.9, and 0 for -0.5.
    put(workspace_ + W::kWind, c.wind);
    put(workspace_ + W::kWindTarget, c.wind);
    particle_update(ram(), task_, nullptr);
    EXPECT_EQ(f(particle(0) + P::kTargetX), c.target) << c.wind;
    EXPECT_EQ(f(workspace_ + W::kWind), c.wind);
  }
  // 2147483648 is one more than the largest signed 32-bit integer, while -2147483648 above is the
  // smallest and still converts. In C++ converting a float outside the range, or a NaN, is
  // undefined, so the refusal has to come first.
  for (const float wind : {2147483648.0f, std::numeric_limits<float>::quiet_NaN(),
                           -std::numeric_limits<float>::infinity()}) {
    put(workspace_ + W::kWind, wind);
    EXPECT_EQ(message_of([&] { particle_update(ram(), task_, nullptr); }), kParticleWindMessage)
        << wind;
  }
}

TEST_F(ParticleEffectTest, TheTimerDrawsANewWindTargetEvery150Updates) {
  construct(0, 4);
  draw_lowest();
  // 149 updates bring the timer from 150 to 1 with the target still at the amplitude, 4. The next
  // one draws a target, here the lowest, -4, and restarts the timer.
  for (int update = 1; update < 150; ++update) particle_update(ram(), task_, nullptr);
  EXPECT_EQ(ram().load32(workspace_ + W::kTimer), 1u);
  EXPECT_EQ(f(workspace_ + W::kWindTarget), 4.0f);
  particle_update(ram(), task_, nullptr);
  EXPECT_EQ(ram().load32(workspace_ + W::kTimer), 150u);
  EXPECT_EQ(f(workspace_ + W::kWindTarget), -4.0f);
}

TEST_F(ParticleEffectTest, AParticleRespawnsAtTheUpperBoundButNotAtTheLowerOne) {
  construct(2, 0);
  draw_lowest();
  // Upper bound 448, lower bound -16, velocities within the band keep their targets.
  const auto place = [&](std::uint32_t i, float y, float velocity) {
    put(particle(i) + P::kY, y);
    put(particle(i) + P::kVelocityY, velocity);
    // A target equal to the velocity leaves nothing to ease, so the particle moves by exactly the
    // velocity given.
    put(particle(i) + P::kTargetY, velocity);
    put(particle(i) + P::kX, 300.0f);
  };
  // Both land exactly on a bound: 446 + 2 = 448 and -17 + 1 = -16. Reaching the upper one is
  // enough for a respawn.
  place(0, 446.0f, 2.0f);
  place(1, -17.0f, 1.0f);
  GuestRandom::next(ram());
  const std::uint32_t before = draws();
  particle_update(ram(), task_, nullptr);
  // The respawned particle takes the lowest of each range: x 0, y 0 (no height drawn), size and
  // vertical velocity 0.5; five draws.
  EXPECT_EQ(f(particle(0) + P::kX), 0.0f);
  EXPECT_EQ(f(particle(0) + P::kY), 0.0f);
  EXPECT_EQ(f(particle(0) + P::kVelocityY), 0.5f);
  EXPECT_EQ(f(particle(1) + P::kY), -16.0f);
  EXPECT_EQ(f(particle(1) + P::kX), 300.0f);
  EXPECT_EQ(draws() - before, 5u);

  // With a bounce scale below every draw, the respawn height is drawn too.
  put(0x237550, -1.0f);
  // The first particle has respawned and must be placed again. The second only moves from 0 to 1,
  // so the six draws belong to the first.
  place(0, 446.0f, 2.0f);
  place(1, 0.0f, 1.0f);
  const std::uint32_t again = draws();
  particle_update(ram(), task_, nullptr);
  EXPECT_EQ(draws() - again, 6u);
}

TEST_F(ParticleEffectTest, AVelocityOutsideItsBandBouncesForOneStep) {
  construct(1, 0);
  draw_lowest();
  put(particle(0) + P::kY, 100.0f);
  put(particle(0) + P::kVelocityY, 6.0f);
  // The target differs from the bounce's -3.5 so that the two can be told apart: easing towards 1
  // would give (1 - 6) * 0.25 + 6 = 4.75 and not 3.625.
  put(particle(0) + P::kTargetY, 1.0f);
  particle_update(ram(), task_, nullptr);
  // t = -((0 B vy + L) + B vy) = -(0.5 + 3) = -3.5; v = (t - 6) 0.25 + 6.
  EXPECT_EQ(f(particle(0) + P::kVelocityY), (-3.5f - 6.0f) * 0.25f + 6.0f);
  EXPECT_EQ(f(particle(0) + P::kTargetY), 1.0f);
  // The new velocity moves the particle, not the old 6: 100 + 3.625 = 103.625.
  EXPECT_EQ(f(particle(0) + P::kY), 100.0f + (-3.5f - 6.0f) * 0.25f + 6.0f);
}

}  // namespace
}  // namespace hq7
