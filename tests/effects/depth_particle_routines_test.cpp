// The depth particles' generated routines through their drivers, with planted random draws: the
// payload of up to 2,502 particles, a new particle's place in the view, the five out-tests of the
// update and the retarget every 150 updates, the draw's skip tests, its fade and the sprite
// brightness, and the division by a projected depth of 0.0.
//
// The tests give each projection the distance 1.0: its size word is twice the tangent of its
// angle, so a point (x, y) at depth z lies at ((x - centre) / (z + 1) + centre) on the screen.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effects/generated/generated_effect_records.h"
#include "effects/ports/visual_trig.h"
#include "fixtures/generated_effect_machine.h"
#include "fixtures/guest_random_data.h"
#include "guest/ee_float.h"
#include "guest/effect_task.h"
#include "guest/memory_map.h"

namespace hq7 {
namespace {

using E = DepthParticleEffect;
using P = DepthParticleEffect::Particle;
using T = EffectTask;
using Ee = EeScalarArithmetic;
using fixtures::bits;
using fixtures::GeneratedEffectMachine;

constexpr std::uint32_t kSpeed = 8;
// A random word whose float is 0.75 (bit 31 set: one loop unit).
constexpr std::uint32_t kThreeQuarters = 0xC0000000;

class DepthParticleRoutinesTest : public testing::Test {
 protected:
  DepthParticleRoutinesTest() {
    for (const auto& [angle, size] :
         {std::pair{E::kResetAngle, E::kResetSize}, std::pair{E::kUpdateAngle, E::kUpdateSize},
          std::pair{E::kDrawAngle, E::kDrawSize}}) {
      const std::uint32_t t = visual_tangent(ram(), ram().load32(angle));
      ram().store32(size, Ee::add_sub(t, t, false));
    }
  }
  std::uint32_t construct_call(std::uint32_t particles, std::int32_t speed = kSpeed) {
    const std::uint32_t args[] = {particles, static_cast<std::uint32_t>(speed), 0, 0};
    return machine_.drivers.depth_particle_construct(ram(), EffectArguments{args},
                                                     &machine_.services);
  }
  std::uint32_t construct(std::uint32_t particles, const std::vector<std::uint32_t>& draws = {}) {
    if (!draws.empty()) fixtures::plant_random_words(ram(), draws);
    return machine_.run([&] { return construct_call(particles); });
  }
  void update(std::uint32_t task, const std::vector<std::uint32_t>& draws = {}) {
    if (!draws.empty()) fixtures::plant_random_words(ram(), draws);
    machine_.run([&] {
      machine_.drivers.depth_particle_update(ram(), task, &machine_.services, &machine_.trig_memos);
    });
  }
  std::uint32_t payload(std::uint32_t task) { return ram().load32(task + T::kPayload); }
  std::uint32_t particle(std::uint32_t task, std::uint32_t i) {
    return payload(task) + E::particle(i);
  }
  // Places particle i at (x, y, z) with the depth velocity vz and no sideways velocity.
  void place(std::uint32_t task, std::uint32_t i, float x, float y, float z, float vz = 0.0f) {
    const std::uint32_t p = particle(task, i);
    machine_.put_float(p + P::kX, x);
    machine_.put_float(p + P::kY, y);
    machine_.put_float(p + P::kZ, z);
    machine_.put_float(p + P::kVx, 0.0f);
    machine_.put_float(p + P::kVy, 0.0f);
    machine_.put_float(p + P::kVz, vz);
  }
  GuestRam& ram() { return machine_.ram; }

  GeneratedEffectMachine machine_;
};

TEST_F(DepthParticleRoutinesTest, TwoThousandFiveHundredAndTwoParticlesFillTheirWorkspace) {
  EXPECT_EQ(E::payload_size(2502), 90100u);
  const std::uint32_t task = machine_.run([&] { return construct_call(2502); });
  EXPECT_EQ(task, GeneratedEffectMachine::task(EffectTaskPool::kFirstModeZeroSlot));
  EXPECT_EQ(payload(task), kEffectSlotWorkspaces);
  EXPECT_EQ(ram().load32(payload(task) + E::kCount), 2502u);
  EXPECT_EQ(ram().load32(task + T::kDone), 1u);
  EXPECT_EQ(ram().load32(task + T::kChangeRoutine), E::kChange);
  // Every particle lies between the near and the far depth, the last one too.
  const float last_z = machine_.float_at(particle(task, 2501) + P::kZ);
  EXPECT_GE(last_z, 100.0f);
  EXPECT_LE(last_z, 1000.0f);
  update(task);
  EXPECT_LE(machine_.drivers.depth_particle_draw(ram(), task, &machine_.trig_memos).size(), 2502u);

  const std::vector<std::uint8_t> before = machine_.snapshot();
  EXPECT_EQ(machine_.failure_of([&] { construct_call(2503); }),
            "183820 particles exceed reserved effect storage");
  EXPECT_EQ(machine_.snapshot(), before);
}

TEST_F(DepthParticleRoutinesTest, ANewParticleLiesInTheViewAtItsDepth) {
  struct Row {
    const char* what;
    std::vector<std::uint32_t> draws;
    // Its depth, place and drift factor; the view at depth z spans -320 k + 320 to 320 k + 320
    // across and -224 k + 224 to 224 k + 224 down, k = z + 1.
    float z;
    float x;
    float y;
    float drift;
  };
  const Row rows[] = {
      {"the random test passes: a depth from the near one",
       {1, 0, 0, 0, 0},
       100,
       -32000,
       -22400,
       0.5f},
      {"it fails: the far depth, not drawn", {0, 0, 0, 0x80000000}, 1000, -320000, -224000, 1.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::uint32_t task = construct(1, row.draws);
    const std::uint32_t p = payload(task);
    EXPECT_EQ(ram().load32(p + E::kCentreX), bits(320.0f));
    EXPECT_EQ(ram().load32(p + E::kCentreY), bits(224.0f));
    EXPECT_EQ(ram().load32(p + E::kCountdown), 150u);
    for (const std::uint32_t word : {E::kSpeed, E::kTarget, E::kRange}) {
      EXPECT_EQ(ram().load32(p + word), bits(8.0f));
    }
    const std::uint32_t q = particle(task, 0);
    EXPECT_EQ(ram().load32(q + P::kZ), bits(row.z));
    EXPECT_EQ(ram().load32(q + P::kX), bits(row.x));
    EXPECT_EQ(ram().load32(q + P::kY), bits(row.y));
    EXPECT_EQ(ram().load32(q + P::kDrift), bits(row.drift));
    EXPECT_EQ(ram().load32(q + P::kVz), bits(-4.0f));
    for (const std::uint32_t word : {P::kVx, P::kVy, P::kTargetX, P::kTargetY}) {
      EXPECT_EQ(ram().load32(q + word), 0u);
    }
  }
}

TEST_F(DepthParticleRoutinesTest, AParticleAtTheNearestDepthOrALimitIsPlacedAnew) {
  struct Row {
    const char* what;
    float x;
    float y;
    float z;
    float right_limit;
    float drift;
    bool reset;
  };
  // The particle moves by -4 in depth to z' = 11 (k = 12) unless said otherwise; ZMIN is 10, the
  // centre (320, 224), the bottom limit 224 below it. Without drift it keeps its place.
  const Row rows[] = {
      {"in view, easing toward the drift", 320, 224, 15, 320, 0.5f, false},
      {"depth exactly ZMIN", 320, 224, 14, 320, 0, true},
      {"x exactly centre + limit", 320, 224, 15, 0, 0, true},
      {"x short of it", 320, 224, 15, 1, 0, false},
      {"x exactly at minus the centre", 320 - 640 * 12, 224, 15, 320, 0, true},
      {"x short of it", 321 - 640 * 12, 224, 15, 320, 0, false},
      {"y exactly at minus the centre", 320, 224 - 448 * 12, 15, 320, 0, true},
      {"y exactly at the bottom limit", 320, 224 + 224 * 12, 15, 320, 0, true},
      {"y short of it", 320, 223 + 224 * 12, 15, 320, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::uint32_t task = construct(1);
    machine_.put_float(E::kRightLimit, row.right_limit);
    place(task, 0, row.x, row.y, row.z, -4.0f);
    machine_.put_float(particle(task, 0) + P::kDrift, row.drift);
    // A reset draws its depth, place and drift from these words: the near depth.
    update(task, {1, 0, 0, 0, 0});
    const std::uint32_t q = particle(task, 0);
    EXPECT_EQ(ram().load32(q + P::kZ), bits(row.reset ? 100.0f : row.z - 4));
    if (row.drift != 0) {
      // The sideways velocities ease toward drift x speed, 4, by 0.125.
      EXPECT_EQ(ram().load32(q + P::kTargetX), bits(4.0f));
      EXPECT_EQ(ram().load32(q + P::kTargetY), bits(4.0f));
      EXPECT_EQ(ram().load32(q + P::kVx), bits(0.5f));
      EXPECT_EQ(ram().load32(q + P::kX), bits(320.5f));
    }
    machine_.run([&] { machine_.drivers.depth_particle_cleanup(ram(), task); });
    ram().store32(task + T::kActive, 0);
  }
}

TEST_F(DepthParticleRoutinesTest, TheHundredAndFiftiethUpdateDrawsANewTargetSpeed) {
  const std::uint32_t task = construct(1);
  place(task, 0, 320, 224, 900);
  const std::uint32_t p = payload(task);
  for (int k = 0; k < 149; ++k) update(task);
  EXPECT_EQ(ram().load32(p + E::kCountdown), 1u);
  EXPECT_EQ(ram().load32(p + E::kTarget), bits(8.0f));
  EXPECT_EQ(ram().load32(p + E::kSpeed), bits(8.0f));
  // 0.75 of the range from -8 to 8; the speed eases toward it by G = 0.0625.
  update(task, {kThreeQuarters});
  EXPECT_EQ(ram().load32(p + E::kCountdown), 150u);
  EXPECT_EQ(ram().load32(p + E::kTarget), bits(4.0f));
  EXPECT_EQ(ram().load32(p + E::kSpeed), bits(7.75f));
  update(task);
  EXPECT_EQ(ram().load32(p + E::kCountdown), 149u);
  EXPECT_EQ(ram().load32(p + E::kTarget), bits(4.0f));
}

TEST_F(DepthParticleRoutinesTest, TheDrawSkipsOnlyParticlesWhollyOffTheScreen) {
  struct Row {
    const char* what;
    float x;
    float y;
    float z;
    bool drawn;
    std::uint32_t alpha;
  };
  // At depth 0 a sprite is 64 wide at its projected corner (x, y); the screen is 640 x 448 and
  // the sprites fade nearer than depth 200: alpha 128 - (200 - z), not below 0.
  const Row rows[] = {
      {"right edge exactly 0.0", -64, 100, 0, true, 0},
      {"right edge below 0.0", -65, 100, 0, false, 0},
      {"left edge exactly XMAX", 640, 100, 0, true, 0},
      {"left edge beyond XMAX", 641, 100, 0, false, 0},
      {"bottom edge exactly 0.0", 100, -64, 0, true, 0},
      {"top edge beyond YMAX", 100, 449, 0, false, 0},
      {"at the fade depth", 320, 224, 200, true, 128},
      {"nearer than it", 320, 224, 150, true, 78},
      {"a fraction above 0", 320, 224, 72.5f, true, 0},
      {"far", 320, 224, 900, true, 128},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::uint32_t task = construct(1);
    place(task, 0, row.x, row.y, row.z);
    const std::vector<ParticleSprite> sprites =
        machine_.drivers.depth_particle_draw(ram(), task, &machine_.trig_memos);
    ASSERT_EQ(sprites.size(), row.drawn ? 1u : 0u);
    if (row.drawn) {
      EXPECT_EQ(bits(sprites[0].x), bits(row.x));
      EXPECT_EQ(sprites[0].alpha, row.alpha);
    }
    machine_.run([&] { machine_.drivers.depth_particle_cleanup(ram(), task); });
    ram().store32(task + T::kActive, 0);
  }
}

TEST_F(DepthParticleRoutinesTest, TheSpriteBrightnessFallsWithTheBackgroundBlend) {
  struct Row {
    std::uint32_t word;
    std::uint32_t level;
    std::uint32_t brightness;
  };
  const Row rows[] = {{0, 64, 64}, {0, 0, 128}, {0, 128, 0}, {128, 128, 128}, {64, 128, 64}};
  const std::uint32_t task = construct(1);
  place(task, 0, 320, 224, 900);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word * 1000 + row.level);
    ram().store32(E::kBrightnessWord, row.word);
    ram().store32(BackgroundBlendData::kTable, row.level);
    ram().store32(BackgroundBlendData::kCounter, 0);
    ram().store32(BackgroundBlendData::kHoldFlag, 0);
    const std::vector<ParticleSprite> sprites =
        machine_.drivers.depth_particle_draw(ram(), task, &machine_.trig_memos);
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_EQ(sprites[0].brightness, row.brightness);
  }
}

TEST_F(DepthParticleRoutinesTest, AProjectedDepthOfZeroFailsEvenAParticleThatWouldBeSkipped) {
  const std::uint32_t task = construct(2);
  place(task, 0, 320, 224, 900);
  // Far off the screen, but its projection at depth -1 divides by 0.0: the update's after its
  // move by -4, the draw's at once.
  place(task, 1, -100000, 224, 3, -4.0f);
  const std::vector<std::uint8_t> before = machine_.snapshot();
  EXPECT_EQ(machine_.failure_of([&] {
    machine_.drivers.depth_particle_update(ram(), task, &machine_.services, &machine_.trig_memos);
  }),
            "Unsupported EE scalar input");
  EXPECT_EQ(machine_.snapshot(), before);
  place(task, 1, -100000, 224, -1);
  EXPECT_EQ(machine_.failure_of(
                [&] { machine_.drivers.depth_particle_draw(ram(), task, &machine_.trig_memos); }),
            "Unsupported EE scalar input");
}

}  // namespace
}  // namespace hq7
