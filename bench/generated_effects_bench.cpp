// A busy frame of each effect whose game routines are generated: its update driver inside the
// frame's guest transaction and its draw drivers (both GS pages or fields, or both letter-blur
// phases), on the product's routines in the effect sandbox. Each should stay under 2% of the
// 16.67 ms frame (333 us): the scene effects, the masked feedback at 88 rings, the three slides,
// the wipe families 1 to 3 and the circle in mode 10. Under 5% (833 us): the ripple at 224
// strips, one per field line, the wind and wipe family 4 in their column modes, wipe family 5
// with 40 x 28 tiles and the depth particles at 512. The ripple at its largest strip count,
// 11,259, and the depth particles at 2,502 are reported without a bar. The effects are built to
// stay busy: long durations, a shake changing its offset on every update, a ripple advancing on
// every one.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "effects/generated/generated_effect_records.h"
#include "effects/generated/transition_effect_records.h"
#include "fixtures/generated_effect_machine.h"
#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "script/visual_task_pool.h"

namespace {

using hq7::EffectArguments;
using hq7::fixtures::GeneratedEffectMachine;

constexpr std::uint32_t kHeap = GeneratedEffectMachine::kHeap;
constexpr std::uint32_t kLong = 1u << 30;

std::uint32_t update_word(GeneratedEffectMachine& machine, std::uint32_t task) {
  return machine.ram.load32(task + hq7::EffectTask::kUpdateRoutine);
}

// Runs frames of update (in its transaction) then draw.
void run_frames(benchmark::State& state, GeneratedEffectMachine& machine,
                const std::function<void()>& update, const std::function<void()>& draw) {
  for (auto _ : state) {
    {
      hq7::GuestTransaction transaction(machine.ram);
      update();
      transaction.commit();
    }
    draw();
    benchmark::ClobberMemory();
  }
}

void BM_ExpandbandFrame(benchmark::State& state) {
  GeneratedEffectMachine machine;
  const std::uint32_t task =
      machine.run([&] { return machine.drivers.expandband_construct(machine.ram, kHeap, kLong); });
  run_frames(
      state, machine, [&] { machine.drivers.expandband_update(machine.ram, task); },
      [&] {
        benchmark::DoNotOptimize(machine.drivers.expandband_draw(machine.ram, task, 0));
        benchmark::DoNotOptimize(machine.drivers.expandband_draw(machine.ram, task, 1));
      });
}
BENCHMARK(BM_ExpandbandFrame)->Unit(benchmark::kMicrosecond);

void BM_GradeFilterFrame(benchmark::State& state) {
  GeneratedEffectMachine machine;
  const std::vector<std::uint32_t> args = {kLong, 10, 20, 30, 200, 210, 220};
  const std::uint32_t task = machine.run([&] {
    return machine.drivers.grade_filter_construct(machine.ram, kHeap, EffectArguments{args});
  });
  run_frames(
      state, machine, [&] { machine.drivers.grade_filter_update(machine.ram, task); },
      [&] { benchmark::DoNotOptimize(machine.drivers.grade_filter_draw(machine.ram, task)); });
}
BENCHMARK(BM_GradeFilterFrame)->Unit(benchmark::kMicrosecond);

void BM_ShakeFrame(benchmark::State& state) {
  GeneratedEffectMachine machine;
  const std::vector<std::uint32_t> args = {0, kLong, 12};
  const std::uint32_t task = machine.run(
      [&] { return machine.drivers.shake_construct(machine.ram, kHeap, EffectArguments{args}); });
  run_frames(
      state, machine, [&] { machine.drivers.shake_update(machine.ram, task, &machine.services); },
      [&] { benchmark::DoNotOptimize(machine.drivers.shake_draw(machine.ram, task)); });
}
BENCHMARK(BM_ShakeFrame)->Unit(benchmark::kMicrosecond);

void BM_FieldFeedbackFrame98Rings(benchmark::State& state) {
  GeneratedEffectMachine machine;
  const std::vector<std::uint32_t> args = {kLong, 98};
  const std::uint32_t task = machine.run([&] {
    return machine.drivers.field_feedback_construct(machine.ram, kHeap, EffectArguments{args});
  });
  run_frames(
      state, machine, [&] { machine.drivers.field_feedback_update(machine.ram, task); },
      [&] {
        benchmark::DoNotOptimize(machine.drivers.field_feedback_draw(machine.ram, task, 0));
        benchmark::DoNotOptimize(machine.drivers.field_feedback_draw(machine.ram, task, 1));
      });
}
BENCHMARK(BM_FieldFeedbackFrame98Rings)->Unit(benchmark::kMicrosecond);

void BM_ExpandBlurFrame(benchmark::State& state) {
  GeneratedEffectMachine machine;
  // No shrink: the hold stage, whose every update advances the trail.
  const std::vector<std::uint32_t> args = {0, kLong, 4, 100, 40, 500, 180};
  const std::uint32_t task = machine.run([&] {
    return machine.drivers.expand_blur_construct(
        machine.ram, kHeap, hq7::ExpandBlurEffect::kHoldConstructor, EffectArguments{args});
  });
  run_frames(
      state, machine,
      [&] { machine.drivers.expand_blur_update(machine.ram, task, update_word(machine, task)); },
      [&] { benchmark::DoNotOptimize(machine.drivers.expand_blur_draw(machine.ram, task)); });
}
BENCHMARK(BM_ExpandBlurFrame)->Unit(benchmark::kMicrosecond);

void BM_ZoomFrame(benchmark::State& state) {
  GeneratedEffectMachine machine;
  const std::vector<std::uint32_t> args = {kLong, 100, 40, 500, 180};
  const std::uint32_t task = machine.run([&] {
    return machine.drivers.zoom_construct(machine.ram, kHeap, hq7::ZoomEffect::kTextureConstructor,
                                          EffectArguments{args});
  });
  run_frames(
      state, machine,
      [&] { machine.drivers.zoom_update(machine.ram, task, update_word(machine, task)); },
      [&] { benchmark::DoNotOptimize(machine.drivers.zoom_draw(machine.ram, task)); });
}
BENCHMARK(BM_ZoomFrame)->Unit(benchmark::kMicrosecond);

void ripple_frames(benchmark::State& state, std::uint32_t strips) {
  GeneratedEffectMachine machine;
  const std::vector<std::uint32_t> args = {1, strips, 6};
  const std::uint32_t task = machine.run(
      [&] { return machine.drivers.ripple_construct(machine.ram, EffectArguments{args}); });
  run_frames(
      state, machine, [&] { machine.drivers.ripple_update(machine.ram, task); },
      [&] { benchmark::DoNotOptimize(machine.drivers.ripple_draw(machine.ram, task)); });
}

void BM_RippleFrame224Strips(benchmark::State& state) { ripple_frames(state, 224); }
BENCHMARK(BM_RippleFrame224Strips)->Unit(benchmark::kMicrosecond);

void BM_RippleFrame11259Strips(benchmark::State& state) {
  ripple_frames(state, hq7::RippleEffect::kMaxStrips);
}
BENCHMARK(BM_RippleFrame11259Strips)->Unit(benchmark::kMicrosecond);

void BM_LetterBlurFrame13Rings(benchmark::State& state) {
  GeneratedEffectMachine machine;
  const std::vector<std::uint32_t> args = {kLong, 13};
  const std::uint32_t task = machine.run(
      [&] { return machine.drivers.letter_blur_construct(machine.ram, EffectArguments{args}); });
  run_frames(
      state, machine, [&] { machine.drivers.letter_blur_update(machine.ram, task); },
      [&] {
        benchmark::DoNotOptimize(machine.drivers.letter_blur_draw(machine.ram, task, 0));
        benchmark::DoNotOptimize(machine.drivers.letter_blur_draw(machine.ram, task, 1));
      });
}
BENCHMARK(BM_LetterBlurFrame13Rings)->Unit(benchmark::kMicrosecond);

void BM_MaskedFeedbackFrame88Rings(benchmark::State& state) {
  GeneratedEffectMachine machine;
  const std::vector<std::uint32_t> args = {kLong, 88, 320, 224, 64};
  const std::uint32_t task = machine.run([&] {
    return machine.drivers.masked_feedback_construct(machine.ram, kHeap, EffectArguments{args});
  });
  run_frames(
      state, machine, [&] { machine.drivers.masked_feedback_update(machine.ram, task); },
      [&] {
        benchmark::DoNotOptimize(machine.drivers.masked_feedback_draw(machine.ram, task, 0));
        benchmark::DoNotOptimize(machine.drivers.masked_feedback_draw(machine.ram, task, 1));
      });
}
BENCHMARK(BM_MaskedFeedbackFrame88Rings)->Unit(benchmark::kMicrosecond);

void depth_particle_frames(benchmark::State& state, std::uint32_t particles) {
  GeneratedEffectMachine machine;
  const std::vector<std::uint32_t> args = {particles, 8, 0, 0};
  const std::uint32_t task = machine.run([&] {
    return machine.drivers.depth_particle_construct(machine.ram, EffectArguments{args},
                                                    &machine.services);
  });
  run_frames(
      state, machine,
      [&] { machine.drivers.depth_particle_update(machine.ram, task, &machine.services); },
      [&] { benchmark::DoNotOptimize(machine.drivers.depth_particle_draw(machine.ram, task)); });
}

void BM_DepthParticleFrame512(benchmark::State& state) { depth_particle_frames(state, 512); }
BENCHMARK(BM_DepthParticleFrame512)->Unit(benchmark::kMicrosecond);

void BM_DepthParticleFrame2502(benchmark::State& state) {
  depth_particle_frames(state, hq7::DepthParticleEffect::kMaxParticles);
}
BENCHMARK(BM_DepthParticleFrame2502)->Unit(benchmark::kMicrosecond);

// A screen transition: constructed on the machine's visual task pool, then frames of its update
// driver (by the task's update word, as the pool's walk runs it) and its draw.
template <typename Construct, typename Update, typename Draw>
void transition_frames(benchmark::State& state, GeneratedEffectMachine& machine,
                       Construct&& construct, Update&& update, Draw&& draw) {
  const hq7::VisualTaskPool pool = machine.pool();
  const std::uint32_t task = machine.run([&] { return construct(pool); });
  run_frames(
      state, machine, [&] { update(pool, task); }, [&] { draw(task); });
}

void slide_frames(benchmark::State& state, std::uint32_t constructor) {
  GeneratedEffectMachine machine;
  // A diagonal over a duration so long that it never completes.
  const std::vector<std::uint32_t> args = {kLong, 7};
  transition_frames(
      state, machine,
      [&](const hq7::VisualTaskPool& pool) {
        return machine.drivers.screen_slide_construct(pool, kHeap, EffectArguments{args},
                                                      constructor);
      },
      [&](const hq7::VisualTaskPool& pool, std::uint32_t task) {
        machine.drivers.screen_slide_update(pool, task);
      },
      [&](std::uint32_t task) {
        benchmark::DoNotOptimize(machine.drivers.screen_slide_draw(machine.ram, task));
      });
}

void BM_SlideAFrame(benchmark::State& state) {
  slide_frames(state, hq7::ScreenSlideEffect::kA.constructor);
}
BENCHMARK(BM_SlideAFrame)->Unit(benchmark::kMicrosecond);
void BM_SlideBFrame(benchmark::State& state) {
  slide_frames(state, hq7::ScreenSlideEffect::kB.constructor);
}
BENCHMARK(BM_SlideBFrame)->Unit(benchmark::kMicrosecond);
void BM_SlideCFrame(benchmark::State& state) {
  slide_frames(state, hq7::ScreenSlideEffect::kC.constructor);
}
BENCHMARK(BM_SlideCFrame)->Unit(benchmark::kMicrosecond);

void wipe_frames(benchmark::State& state, GeneratedEffectMachine& machine, std::size_t family,
                 std::vector<std::uint32_t> args) {
  transition_frames(
      state, machine,
      [&](const hq7::VisualTaskPool& pool) {
        return machine.drivers.screen_wipe_construct(pool, kHeap, EffectArguments{args},
                                                     hq7::kWipeFamilies[family]);
      },
      [&](const hq7::VisualTaskPool& pool, std::uint32_t task) {
        machine.drivers.screen_wipe_update(pool, task, update_word(machine, task));
      },
      [&](std::uint32_t task) {
        benchmark::DoNotOptimize(machine.drivers.screen_wipe_draw(machine.ram, task));
      });
}

void BM_WipeFamily1Frame(benchmark::State& state) {
  GeneratedEffectMachine machine;
  wipe_frames(state, machine, 0, {kLong, 7});
}
BENCHMARK(BM_WipeFamily1Frame)->Unit(benchmark::kMicrosecond);
void BM_WipeFamily2Frame(benchmark::State& state) {
  GeneratedEffectMachine machine;
  wipe_frames(state, machine, 1, {kLong, 9});
}
BENCHMARK(BM_WipeFamily2Frame)->Unit(benchmark::kMicrosecond);
void BM_WipeFamily3Frame(benchmark::State& state) {
  GeneratedEffectMachine machine;
  wipe_frames(state, machine, 2, {kLong, 11});
}
BENCHMARK(BM_WipeFamily3Frame)->Unit(benchmark::kMicrosecond);
void BM_WipeFamily4ColumnsFrame(benchmark::State& state) {
  GeneratedEffectMachine machine;
  wipe_frames(state, machine, 3, {kLong, 11});
}
BENCHMARK(BM_WipeFamily4ColumnsFrame)->Unit(benchmark::kMicrosecond);

void BM_WipeFamily5Frame40x28Tiles(benchmark::State& state) {
  GeneratedEffectMachine machine;
  // Tiles of 16 x 8 from the origin (0, 0), 40 across to 624 and 28 rows down to 216, their size
  // held through the first phase.
  using E = hq7::TileWipeEffect;
  machine.put_float(E::kStartWidth, 16.0f);
  machine.put_float(E::kStartHeight, 8.0f);
  machine.put_float(E::kWidthChange, 0.0f);
  machine.put_float(E::kHeightChange, 0.0f);
  machine.put_float(E::kGridX, 8.0f);
  machine.put_float(E::kGridY, 4.0f);
  machine.put_float(E::kLastLeft, 624.0f);
  machine.put_float(E::kLastTop, 216.0f);
  wipe_frames(state, machine, 4, {kLong});
}
BENCHMARK(BM_WipeFamily5Frame40x28Tiles)->Unit(benchmark::kMicrosecond);

void BM_WindColumnsFrame(benchmark::State& state) {
  GeneratedEffectMachine machine;
  const std::vector<std::uint32_t> args = {kLong, 3};
  transition_frames(
      state, machine,
      [&](const hq7::VisualTaskPool& pool) {
        return machine.drivers.wind_construct(pool, kHeap, EffectArguments{args});
      },
      [&](const hq7::VisualTaskPool& pool, std::uint32_t task) {
        machine.drivers.wind_update(pool, task);
      },
      [&](std::uint32_t task) {
        benchmark::DoNotOptimize(machine.drivers.wind_draw(machine.ram, task));
      });
}
BENCHMARK(BM_WindColumnsFrame)->Unit(benchmark::kMicrosecond);

void BM_CircleMode10Frame(benchmark::State& state) {
  GeneratedEffectMachine machine;
  const std::vector<std::uint32_t> args = {kLong, 320, 224, 40, 10};
  transition_frames(
      state, machine,
      [&](const hq7::VisualTaskPool& pool) {
        return machine.drivers.circle_construct(pool, kHeap, EffectArguments{args});
      },
      [&](const hq7::VisualTaskPool& pool, std::uint32_t task) {
        machine.drivers.circle_update(pool, task);
      },
      [&](std::uint32_t task) {
        benchmark::DoNotOptimize(machine.drivers.circle_draw(machine.ram, task));
      });
}
BENCHMARK(BM_CircleMode10Frame)->Unit(benchmark::kMicrosecond);

}  // namespace
