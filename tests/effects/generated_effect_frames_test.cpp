// The busiest scenes of the ripple and the depth particles, frame by frame as their benchmarks run
// them: the construction, then each frame's update in a committed transaction and its draw. Every
// frame is held to what the routines produced before their speed was worked on: the draw list,
// the pages the update journals, the effects' guest memory and the bounds checks the frame
// charges to an open access budget. A change of any bit of them changes the scene's digest.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "effects/generated/generated_effect_records.h"
#include "fixtures/generated_effect_machine.h"
#include "guest/guest_transaction.h"
#include "guest/native_access_budget.h"
#include "platform/sha256.h"

namespace hq7 {
namespace {

using fixtures::GeneratedEffectMachine;

constexpr std::uint64_t kSceneBudget = 1ull << 40;

// What the frames of a scene produced, as bytes.
class FrameRecord {
 public:
  void word(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
      bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  void single(float value) { word(std::bit_cast<std::uint32_t>(value)); }
  void text(const std::string& value) { bytes_.insert(bytes_.end(), value.begin(), value.end()); }
  void list(const std::vector<RippleStrip>& strips) {
    word(static_cast<std::uint32_t>(strips.size()));
    for (const RippleStrip& strip : strips) {
      for (const float value : {strip.rect.left, strip.rect.top, strip.rect.right,
                                strip.rect.bottom, strip.texture.u_left, strip.texture.v_top,
                                strip.texture.u_right, strip.texture.v_bottom}) {
        single(value);
      }
    }
  }
  void list(const std::vector<ParticleSprite>& sprites) {
    word(static_cast<std::uint32_t>(sprites.size()));
    for (const ParticleSprite& sprite : sprites) {
      single(sprite.x);
      single(sprite.y);
      single(sprite.size);
      word(sprite.alpha);
      word(sprite.brightness);
    }
  }
  std::string digest() const { return platform::sha256_hex(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// One scene: its construction's arguments and, per frame, its update and its draw.
struct Scene {
  const char* name;
  std::vector<std::uint32_t> arguments;
  std::uint32_t frames;
  const char* digest;
};

class SceneRun {
 public:
  explicit SceneRun(FrameRecord& record) : record_(record), budget_(machine.ram, kSceneBudget) {}

  // The step in its transaction, the pages it journaled and the checks it charged, then the
  // effects' memory as committed.
  template <typename Step>
  void in_transaction(Step&& step) {
    const std::uint64_t before = machine.ram.budget_remaining();
    GuestTransaction transaction(machine.ram);
    step();
    record_.word(static_cast<std::uint32_t>(machine.ram.journal().size()));
    for (const PageSnapshot& page : machine.ram.journal()) {
      record_.word(static_cast<std::uint32_t>(page.page_index));
    }
    transaction.commit();
    record_.word(static_cast<std::uint32_t>(before - machine.ram.budget_remaining()));
    record_.text(platform::sha256_hex(machine.snapshot()));
  }
  // The draw outside any transaction (its sandbox writes nothing), its list and the checks it
  // charged.
  template <typename Draw>
  void draw(Draw&& draw_list) {
    const std::uint64_t before = machine.ram.budget_remaining();
    record_.list(draw_list());
    record_.word(static_cast<std::uint32_t>(before - machine.ram.budget_remaining()));
  }

  GeneratedEffectMachine machine;

 private:
  FrameRecord& record_;
  NativeAccessBudget budget_;
};

// The digest of a scene: its construction, then its frames of update and draw.
template <typename Construct, typename Update, typename Draw>
std::string scene_digest(std::uint32_t frames, Construct construct, Update update, Draw draw) {
  FrameRecord record;
  SceneRun run(record);
  GeneratedEffectMachine& m = run.machine;
  std::uint32_t task = 0;
  run.in_transaction([&] { task = construct(m); });
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    run.in_transaction([&] { update(m, task); });
    run.draw([&] { return draw(m, task); });
  }
  return record.digest();
}

TEST(EffectDrivers, RippleFramesKeepTheirDrawListsMemoryAndCharges) {
  const Scene scenes[] = {
      {"224 strips",
       {1, 224, 6},
       60,
       "bb890cec3fff946b88883e45bf3c324ced1808c25d2e2a0631ab472502a05058"},
      {"11,259 strips",
       {1, RippleEffect::kMaxStrips, 6},
       3,
       "ce379f301074df90d1ad99a22849efeb3c4055954486e697b4eff43673bf1e1d"},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    EXPECT_EQ(scene_digest(
                  scene.frames,
                  [&](GeneratedEffectMachine& m) {
                    return m.drivers.ripple_construct(m.ram, EffectArguments{scene.arguments});
                  },
                  [](GeneratedEffectMachine& m, std::uint32_t task) {
                    m.drivers.ripple_update(m.ram, task, &m.trig_memos);
                  },
                  [](GeneratedEffectMachine& m, std::uint32_t task) {
                    return m.drivers.ripple_draw(m.ram, task);
                  }),
              scene.digest);
  }
}

TEST(EffectDrivers, DepthParticleFramesKeepTheirDrawListsMemoryAndCharges) {
  const Scene scenes[] = {
      {"512 particles",
       {512, 8, 0, 0},
       152,
       "c417114b7947f08f9de184d5ae45c2209b5dac6dfe7e1432a9161ac7b56702ce"},
      {"2,502 particles",
       {DepthParticleEffect::kMaxParticles, 8, 0, 0},
       4,
       "b33c2e48879538dd28a2b895b10d050d9855df446f02853408e36478450a2b25"},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    EXPECT_EQ(scene_digest(
                  scene.frames,
                  [&](GeneratedEffectMachine& m) {
                    return m.drivers.depth_particle_construct(
                        m.ram, EffectArguments{scene.arguments}, &m.services);
                  },
                  [](GeneratedEffectMachine& m, std::uint32_t task) {
                    m.drivers.depth_particle_update(m.ram, task, &m.services, &m.trig_memos);
                  },
                  [](GeneratedEffectMachine& m, std::uint32_t task) {
                    return m.drivers.depth_particle_draw(m.ram, task, &m.trig_memos);
                  }),
              scene.digest);
  }
}

}  // namespace
}  // namespace hq7
