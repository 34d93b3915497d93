// A busy frame of each effect whose game routines are generated: its update driver inside the
// frame's guest transaction and its draw drivers (both GS pages, or both letter-blur phases), on
// the product's routines in the effect sandbox. Each should stay under 2% of the 16.67 ms frame
// (333 us); the ripple at 224 strips, one per field line, under 5% (833 us); the ripple at its
// largest strip count, 11,259, is reported without a bar. The effects are built to stay busy:
// long durations, a shake changing its offset on every update, a ripple advancing on every one.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "effects/generated/generated_effect_records.h"
#include "fixtures/generated_effect_machine.h"
#include "guest/effect_task.h"
#include "guest/guest_transaction.h"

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

}  // namespace
