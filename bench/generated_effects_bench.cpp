// A busy frame of each effect whose game routines are generated: its update driver inside the
// frame's guest transaction and its draw drivers (both GS pages or fields, or both letter-blur
// phases), on the product's routines in the effect sandbox. Each should stay under 2% of the
// 16.67 ms frame (333 us): the scene effects, the masked feedback at 88 rings, the three slides,
// the wipe families 1 to 3 and the circle in mode 10. Under 5% (833 us): the ripple at 224
// strips, one per field line, the wind and wipe family 4 in their column modes, wipe family 5
// with 40 x 28 tiles and the depth particles at 512. The ripple at its largest strip count,
// 11,259, at most 1,500 us and the depth particles at 2,502 at most 1,000 us, each within 4x of
// its floor beside it. The effects are built to stay busy: long durations, a shake changing its
// offset on every update, a ripple advancing on every one.

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "effects/generated/generated_effect_records.h"
#include "effects/generated/transition_effect_records.h"
#include "effects/ports/visual_trig.h"
#include "effects/sandbox/effect_draw_capture.h"
#include "fixtures/generated_effect_machine.h"
#include "guest/ee_float.h"
#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "script/visual_task_pool.h"
#include "text/guest_random.h"

namespace {

using hq7::EffectArguments;
using hq7::fixtures::GeneratedEffectMachine;

constexpr std::uint32_t kHeap = GeneratedEffectMachine::kHeap;
// Bit 30, not bit 31: 1,073,741,824 stays positive even where a routine reads the word as a signed
// integer.
constexpr std::uint32_t kLong = 1u << 30;

// Reads the word from the task's record at the time of the call. The expand blur, zoom and wipe
// lambdas call this inside the frame loop, so a routine word stored by one update is the one
// passed to the next. Taking it once before the loop would pin the first stage's routine.
std::uint32_t update_word(GeneratedEffectMachine& machine, std::uint32_t task) {
  return machine.ram.load32(task + hq7::EffectTask::kUpdateRoutine);
}

// Runs frames of update (in its transaction) then draw.
void run_frames(benchmark::State& state, GeneratedEffectMachine& machine,
                const std::function<void()>& update, const std::function<void()>& draw) {
  // The constructor has already run by this point, so the loop times the update, the transaction
  // around it and the draw, plus one std::function call for each of the two.
  for (auto _ : state) {
    {
      // The inner braces end the transaction's lifetime before the draw, so the draw runs with no
      // transaction open and sees what the update committed.
      hq7::GuestTransaction transaction(machine.ram);
      update();
      transaction.commit();
    }
    draw();
    // Makes the compiler treat the guest memory as read here, so the update's stores can't be
    // dropped or moved across iterations.
    benchmark::ClobberMemory();
  }
}

// The task is built once through machine.run, outside the timed loop. Its address is captured by
// reference, and the draw driver runs twice per frame, for index 0 and index 1, so the time covers
// a full frame and not half of one.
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
  // The argument words go to the constructor in this order, the long duration first. The vector is
  // a named local, so it outlives the call that reads it.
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
  // The long value stands second here, after a zero, unlike the grade filter's list, where it
  // comes first. Swapping the two would build a different shake.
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
  // The ring count is the second word. The benchmark's name repeats it as text, so change 98 in
  // both places.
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
  // The constructor's address picks the variant: this one starts in the hold stage, and the
  // updates below then follow whatever routine word the task holds.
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
  // The zoom also has its variant chosen by a constructor address, and its update is driven by the
  // task's current routine word.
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

// Both ripple benchmarks share this body and differ in the second argument alone. The floor
// further down builds its ripple from the same three words at the largest count, so a change to
// the list here must be made there too or the two times no longer compare.
void ripple_frames(benchmark::State& state, std::uint32_t strips) {
  GeneratedEffectMachine machine;
  const std::vector<std::uint32_t> args = {1, strips, 6};
  const std::uint32_t task = machine.run(
      [&] { return machine.drivers.ripple_construct(machine.ram, EffectArguments{args}); });
  run_frames(
      state, machine,
      [&] { machine.drivers.ripple_update(machine.ram, task, &machine.trig_memos); },
      [&] { benchmark::DoNotOptimize(machine.drivers.ripple_draw(machine.ram, task)); });
}

void BM_RippleFrame224Strips(benchmark::State& state) { ripple_frames(state, 224); }
BENCHMARK(BM_RippleFrame224Strips)->Unit(benchmark::kMicrosecond);

// The count comes from the record's constant while the name spells it out as 11259. If the
// constant changes, the name and its floor's name must follow.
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
        // Two draws make one frame here: the last argument selects the phase, 0 and then 1.
        benchmark::DoNotOptimize(machine.drivers.letter_blur_draw(machine.ram, task, 0));
        benchmark::DoNotOptimize(machine.drivers.letter_blur_draw(machine.ram, task, 1));
      });
}
BENCHMARK(BM_LetterBlurFrame13Rings)->Unit(benchmark::kMicrosecond);

void BM_MaskedFeedbackFrame88Rings(benchmark::State& state) {
  GeneratedEffectMachine machine;
  // The second word is the ring count that the benchmark's name repeats; the long duration leads
  // the list.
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

// The particle count is the first word. The update takes both the services and the trigonometry
// memos, the draw the memos alone. The floor below uses the same list with the largest count, so
// keep the two lists alike.
void depth_particle_frames(benchmark::State& state, std::uint32_t particles) {
  GeneratedEffectMachine machine;
  const std::vector<std::uint32_t> args = {particles, 8, 0, 0};
  const std::uint32_t task = machine.run([&] {
    return machine.drivers.depth_particle_construct(machine.ram, EffectArguments{args},
                                                    &machine.services);
  });
  run_frames(
      state, machine,
      [&] {
        machine.drivers.depth_particle_update(machine.ram, task, &machine.services,
                                              &machine.trig_memos);
      },
      [&] {
        benchmark::DoNotOptimize(
            machine.drivers.depth_particle_draw(machine.ram, task, &machine.trig_memos));
      });
}

void BM_DepthParticleFrame512(benchmark::State& state) { depth_particle_frames(state, 512); }
BENCHMARK(BM_DepthParticleFrame512)->Unit(benchmark::kMicrosecond);

void BM_DepthParticleFrame2502(benchmark::State& state) {
  depth_particle_frames(state, hq7::DepthParticleEffect::kMaxParticles);
}
BENCHMARK(BM_DepthParticleFrame2502)->Unit(benchmark::kMicrosecond);

// The floors of the two largest frames: the frame's own work done natively on the payload in
// guest memory, without a sandbox, with the same EE arithmetic and the game's own sine and
// tangent (the trigonometry port, through memos kept across frames, as the sandbox serves them).
// Each draw appends its records to a plain list made anew each frame, as the draw drivers' lists
// are, room for all reserved first.

using Ee = hq7::EeScalarArithmetic;

// These helpers take and return the bit patterns of singles, not integers: add(0x3F800000,
// 0x3F800000) is 1.0 + 1.0 and gives 0x40000000. A plain + on two such words would compile and add
// the patterns instead. The last argument of add_sub turns the addition into a subtraction.
std::uint32_t add(std::uint32_t a, std::uint32_t b) { return Ee::add_sub(a, b, false); }
std::uint32_t sub(std::uint32_t a, std::uint32_t b) { return Ee::add_sub(a, b, true); }
std::uint32_t mul(std::uint32_t a, std::uint32_t b) { return Ee::multiply(a, b); }
std::uint32_t div(std::uint32_t a, std::uint32_t b) { return Ee::divide(a, b); }
// Strict, where at_most accepts equality. The operand order carries the sense: less(limit, phase)
// asks whether the phase is above the limit.
bool less(std::uint32_t a, std::uint32_t b) { return Ee::test(hq7::EeCondition::kLess, a, b); }
bool at_most(std::uint32_t a, std::uint32_t b) {
  return Ee::test(hq7::EeCondition::kLessEqual, a, b);
}
// Reinterprets the bits without converting: 0x3F800000 becomes 1.0f, not 1065353216.0f.
float single(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// Guest words straight from the image, as the floors read and write the payload.
struct RawWords {
  // Keeps a bare pointer to the image, so the GuestRam must outlive this object. Addresses are
  // used as byte offsets from the image's start, with no bounds check.
  explicit RawWords(hq7::GuestRam& ram) : image(ram.bytes().data()) {}
  std::uint32_t operator()(std::uint32_t address) const {
    std::uint32_t value;
    // A four-byte memcpy puts no alignment demand on the address and breaks no aliasing rule, and
    // it compiles to a single load.
    std::memcpy(&value, image + address, 4);
    return value;
  }
  // Const because the struct's own pointer doesn't change, only the bytes it points to. No
  // transaction is open in the floors, so these stores go straight into the image.
  void put(std::uint32_t address, std::uint32_t value) const {
    std::memcpy(image + address, &value, 4);
  }
  std::uint8_t* image;
};

// The ripple's advance and draw: every strip's displacement from the sine of its phase, the
// phases stepped and wrapped, strip 0's phase and the amplitude moved on; then every band's
// screen and texture rectangle appended to a list.
void BM_RippleFrame11259StripsFloor(benchmark::State& state) {
  using E = hq7::RippleEffect;
  GeneratedEffectMachine machine;
  const std::vector<std::uint32_t> args = {1, E::kMaxStrips, 6};
  const std::uint32_t task = machine.run(
      [&] { return machine.drivers.ripple_construct(machine.ram, EffectArguments{args}); });
  const RawWords word(machine.ram);
  // The payload's address is read once. Below, word(p + E::x) reads a field of this payload, while
  // word(E::x) without p reads a fixed guest address shared by all ripples.
  const std::uint32_t p = word(task + hq7::EffectTask::kPayload);
  // Declared outside the loop so that its results last across frames. False makes it a memo of
  // sines; the depth particles' floor passes true for tangents.
  hq7::VisualTrigMemo sines(false);
  for (auto _ : state) {
    hq7::VisualTrig trig(machine.ram);
    sines.open(machine.ram);
    const std::uint32_t n = word(p + E::kStripCount);
    const std::uint32_t step = word(E::kPhaseStep);
    const std::uint32_t limit = word(E::kPhaseLimit);
    const std::uint32_t wrap = word(E::kPhaseWrap);
    // Loaded before the strips and changed after them, so all strips of a frame are displaced with
    // the same amplitude.
    const std::uint32_t amplitude = word(p + E::kAmplitude);
    std::uint32_t phase = word(p + E::kPhase);
    for (std::uint32_t i = 0; i < n; ++i) {
      // The sine is taken before the phase is stepped, so strip 0 uses the stored phase itself and
      // strip i the phase i steps on.
      const std::uint32_t sine = sines.run(trig, phase);
      phase = add(phase, step);
      word.put(p + E::strip(i) + E::kDisplacement, mul(amplitude, sine));
      // A phase equal to the limit is kept; one above it loses a single wrap. One subtraction is
      // enough as long as a step is no longer than the wrap.
      if (less(limit, phase)) phase = sub(phase, wrap);
    }
    // The local phase has moved on by n steps, so strip 0's phase is read again and stepped once.
    // The pattern therefore travels by one strip per frame: phases a, b, c on three strips become
    // b, c, d, and all but the last were already looked up in the frame before.
    std::uint32_t first = add(word(p + E::kPhase), step);
    if (less(limit, first)) first = sub(first, wrap);
    word.put(p + E::kPhase, first);
    // Moves the amplitude by a fixed fraction of the distance left. With an easing of 0.25 and a
    // target of 8, an amplitude of 0 becomes 2, then 3.5.
    word.put(p + E::kAmplitude,
             add(amplitude, mul(word(E::kEasing), sub(word(p + E::kTargetAmplitude), amplitude))));

    std::vector<hq7::RippleStrip> strips;
    strips.reserve(n);
    const std::uint32_t width = word(E::kClearWidth);
    const std::uint32_t inset = word(E::kInset);
    const std::uint32_t right = word(E::kTextureRight);
    // A second pass that reads the displacements back from guest memory, as a draw that follows a
    // finished update does.
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t d = word(p + E::strip(i) + E::kDisplacement);
      const std::uint32_t y = word(p + E::strip(i) + E::kTop);
      const std::uint32_t bottom = sub(add(y, word(p + E::kBandHeight)), inset);
      // The screen rectangle is shifted sideways by d while the texture rectangle starts at 0 on
      // the same rows, which is what bends the picture. For d = 3, y = 10, a band height of 2, a
      // width of 640 and an inset of 0.5, the screen rectangle is (3, 10) to (642.5, 11.5).
      strips.push_back({{single(d), single(y), single(sub(add(d, width), inset)), single(bottom)},
                        {0.0f, single(y), single(right), single(bottom)}});
    }
    benchmark::DoNotOptimize(strips.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RippleFrame11259StripsFloor)->Unit(benchmark::kMicrosecond);

// The depth particles' update and draw: every particle moved, projected and tested, one that
// came too near or left the view placed anew from the game's random numbers, the speed eased;
// then every particle projected and tested again, and a sprite appended for each on the screen.
void BM_DepthParticleFrame2502Floor(benchmark::State& state) {
  using E = hq7::DepthParticleEffect;
  using P = E::Particle;
  GeneratedEffectMachine machine;
  // The same four words as depth_particle_frames with the largest count, so both benchmarks start
  // from alike particles.
  const std::vector<std::uint32_t> args = {E::kMaxParticles, 8, 0, 0};
  const std::uint32_t task = machine.run([&] {
    return machine.drivers.depth_particle_construct(machine.ram, EffectArguments{args},
                                                    &machine.services);
  });
  hq7::GuestRam& ram = machine.ram;
  const RawWords word(ram);
  const std::uint32_t payload = word(task + hq7::EffectTask::kPayload);
  hq7::VisualTrig trig(ram);
  hq7::VisualTrigMemo tangents(true);
  // The projection distance, size / (2 tan(angle)). Both parameters are guest addresses of the
  // values, not the values. A size of 640 with a tangent of 0.5 gives 640, and with a tangent of 1
  // gives 320.
  const auto distance = [&](std::uint32_t angle, std::uint32_t size) {
    const std::uint32_t t = tangents.run(trig, word(angle));
    return div(word(size), add(t, t));
  };
  // The game's random float (its random word times the scale) and one placed in a range.
  const auto random_float = [&] {
    const std::uint32_t raw = hq7::GuestRandom::next(ram);
    std::uint32_t value = 0;
    if ((raw & 0x80000000u) == 0) {
      value = Ee::int_to_single(static_cast<std::int32_t>(raw));
    } else {
      // The conversion takes a signed integer, so a word with its top bit set would come out
      // negative. It is halved first, the bit shifted out is folded into the lowest bit, and the
      // result is doubled afterwards: 0x80000001 is converted as 0x40000001.
      value = Ee::int_to_single(static_cast<std::int32_t>((raw >> 1) | (raw & 1)));
      value = add(value, value);
    }
    return mul(word(hq7::RandomFloatData::kScale), value);
  };
  const auto random_in = [&](std::uint32_t low, std::uint32_t high) {
    // Low plus a random share of the range: from 10 to 30 with a share of 0.25 gives 15. The tests
    // after it hold the result within the bounds if the share or the rounding carries it past one.
    // A call uses up exactly one random word.
    std::uint32_t x = add(mul(random_float(), sub(high, low)), low);
    if (less(x, low)) {
      x = low;
    } else if (less(high, x)) {
      x = high;
    }
    return x;
  };
  for (auto _ : state) {
    tangents.open(ram);
    const std::uint32_t cx = word(payload + E::kCentreX);
    const std::uint32_t cy = word(payload + E::kCentreY);
    // Three distances are in play: this one for the update, one for placing a particle anew and
    // one for the draw, each from its own angle and size.
    const std::uint32_t fu = distance(E::kUpdateAngle, E::kUpdateSize);
    const std::uint32_t easing = word(E::kVelocityEasing);
    // Read once, so all particles of this frame steer by the old speed; the eased speed is stored
    // after the loop.
    const std::uint32_t speed = word(payload + E::kSpeed);
    const std::uint32_t n = word(payload + E::kCount);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t q = payload + E::particle(i);
      // One target serves both axes, which pulls the horizontal and vertical velocities towards
      // the same value.
      const std::uint32_t target = mul(word(q + P::kDrift), speed);
      const std::uint32_t z = add(word(q + P::kZ), word(q + P::kVz));
      // The velocity is eased first and the new value moves the particle in this same frame: from
      // velocity 0, target 4 and easing 0.5, vx becomes 2 and an x of 100 becomes 102.
      const std::uint32_t vx = add(word(q + P::kVx), mul(sub(target, word(q + P::kVx)), easing));
      const std::uint32_t vy = add(word(q + P::kVy), mul(sub(target, word(q + P::kVy)), easing));
      const std::uint32_t x = add(word(q + P::kX), vx);
      const std::uint32_t y = add(word(q + P::kY), vy);
      // The seven values are computed before the first store, so no store feeds another. The
      // braced list needs pairs of one type, so the offsets must share a type.
      for (const auto& [offset, value] :
           {std::pair{P::kTargetX, target}, std::pair{P::kTargetY, target}, std::pair{P::kZ, z},
            std::pair{P::kVx, vx}, std::pair{P::kX, x}, std::pair{P::kVy, vy},
            std::pair{P::kY, y}}) {
        word.put(q + offset, value);
      }
      const std::uint32_t k = add(z, fu);
      // Perspective about the centre. With cx = 320, x = 420, fu = 300 and z = 300, k is 600 and
      // sx is 100 / 600 * 300 + 320 = 370; at z = 0 it would stay 420. Dividing first can round
      // differently from multiplying first, so keep the order.
      const std::uint32_t sx = add(mul(div(sub(x, cx), k), fu), cx);
      const std::uint32_t sy = add(mul(div(sub(y, cy), k), fu), cy);
      // The old result stands last in the tests that follow, so all five comparisons run even when
      // an early one has succeeded, and the work doesn't depend on which test fails. They include
      // equality: with cx = 320, an sx of -320 is already out.
      bool out = at_most(z, word(E::kNearestDepth));
      out = at_most(sx, sub(0, cx)) || out;
      out = at_most(add(cx, word(E::kRightLimit)), sx) || out;
      out = at_most(sy, sub(0, cy)) || out;
      out = at_most(add(cy, word(E::kBottomLimit)), sy) || out;
      // A particle still in view ends here and takes no random word. One placed anew takes four or
      // five, so the calls below must keep their order for the same words to reach the same
      // fields.
      if (!out) continue;
      // Placed anew inside the view at a random depth.
      const std::uint32_t fr = distance(E::kResetAngle, E::kResetSize);
      // The first random float decides: above the test value, a second one picks a depth between
      // near and far; otherwise the particle starts at the far depth.
      const std::uint32_t depth = less(word(E::kResetTest), random_float())
                                      ? random_in(word(E::kNearDepth), word(E::kFarDepth))
                                      : word(E::kFarDepth);
      const std::uint32_t kr = add(depth, fr);
      // The projection turned round: the position that lands on a given screen edge at the new
      // depth. With a centre of 320, fr = 300 and depth = 300, edge 0 gives -320 * 600 / 300 + 320
      // = -320, and projecting -320 gives 0 again.
      const auto bound = [&](std::uint32_t edge, std::uint32_t centre) {
        return add(div(mul(sub(edge, centre), kr), fr), centre);
      };
      word.put(q + P::kZ, depth);
      word.put(q + P::kX, random_in(bound(0, cx), bound(word(E::kViewRight), cx)));
      word.put(q + P::kY, random_in(bound(0, cy), bound(word(E::kViewBottom), cy)));
      // A zero word is 0.0 as a single. The particle starts with no sideways motion and is eased
      // towards drift times speed by its next updates.
      for (const std::uint32_t offset : {P::kVy, P::kTargetX, P::kVx, P::kTargetY}) {
        word.put(q + offset, 0);
      }
      word.put(q + P::kVz, word(E::kDepthVelocity));
      word.put(q + P::kDrift, random_in(word(E::kDriftLow), word(E::kDriftHigh)));
    }
    word.put(payload + E::kSpeed,
             add(speed, mul(sub(word(payload + E::kTarget), speed), word(E::kSpeedEasing))));

    std::vector<hq7::ParticleSprite> sprites;
    sprites.reserve(n);
    // The draw has its own angle and size, so the update's screen positions can't be reused and
    // each particle is projected again.
    const std::uint32_t fd = distance(E::kDrawAngle, E::kDrawSize);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t q = payload + E::particle(i);
      const std::uint32_t z = word(q + P::kZ);
      const std::uint32_t k = add(z, fd);
      // Shrinks with depth: a sprite size of 8 with fd = 300 and z = 300 is drawn at 300 * (8 /
      // 600) = 4.
      const std::uint32_t size = mul(fd, div(word(E::kSpriteSize), k));
      // A fixed origin is subtracted here and the payload's centre added, whereas the update uses
      // the centre for both.
      const std::uint32_t sx = add(mul(fd, div(sub(word(q + P::kX), word(E::kOriginX)), k)), cx);
      const std::uint32_t sy = add(mul(div(sub(word(q + P::kY), word(E::kOriginY)), k), fd), cy);
      // Drops a sprite that lies wholly past the left or top edge, or whose corner is beyond the
      // largest left or top. The tests are strict, so a sprite whose right edge is exactly 0 is
      // kept.
      if (less(add(sx, size), 0) || less(word(E::kMaxLeft), sx) || less(add(sy, size), 0) ||
          less(word(E::kMaxTop), sy)) {
        continue;
      }
      std::uint32_t alpha = 128;
      // Nearer than the fade depth, the alpha falls in a straight line and stops at 0. With a base
      // of 128, a factor of 2 and a fade depth of 100, z = 70 gives 68, while z = 20 gives -32 and
      // so 0.
      if (less(z, word(E::kFadeDepth))) {
        const std::int32_t a = Ee::single_to_int(
            sub(word(E::kFadeBase), mul(word(E::kFadeFactor), sub(word(E::kFadeDepth), z))));
        alpha = a < 0 ? 0 : static_cast<std::uint32_t>(a);
      }
      sprites.push_back({single(sx), single(sy), single(size), alpha, 128});
    }
    benchmark::DoNotOptimize(sprites.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DepthParticleFrame2502Floor)->Unit(benchmark::kMicrosecond);

// A screen transition: constructed on the machine's visual task pool, then frames of its update
// driver (by the task's update word, as the pool's walk runs it) and its draw.
template <typename Construct, typename Update, typename Draw>
void transition_frames(benchmark::State& state, GeneratedEffectMachine& machine,
                       Construct&& construct, Update&& update, Draw&& draw) {
  // One pool serves the construction and all later updates. The three callables are captured by
  // reference and not forwarded, since update and draw are called again on each iteration.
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
        // The constructor's address is the sole difference between the three slide benchmarks. The
        // slide's update takes no routine word, unlike the wipe's.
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

// The family is an index from zero into kWipeFamilies, while the benchmarks' names count from one:
// BM_WipeFamily1Frame passes 0 and the tile wipe of family 5 passes 4. The machine comes from the
// caller so that guest words can be set before the wipe is constructed.
void wipe_frames(benchmark::State& state, GeneratedEffectMachine& machine, std::size_t family,
                 std::vector<std::uint32_t> args) {
  transition_frames(
      state, machine,
      [&](const hq7::VisualTaskPool& pool) {
        return machine.drivers.screen_wipe_construct(pool, kHeap, EffectArguments{args},
                                                     hq7::kWipeFamilies[family]);
      },
      [&](const hq7::VisualTaskPool& pool, std::uint32_t task) {
        // The routine word is read from the task on each update, so a wipe that changes its stage
        // is driven by its new routine.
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
  // The second word, 11, selects the column mode of this family, which has a looser bar than
  // families 1 to 3.
  wipe_frames(state, machine, 3, {kLong, 11});
}
BENCHMARK(BM_WipeFamily4ColumnsFrame)->Unit(benchmark::kMicrosecond);

void BM_WipeFamily5Frame40x28Tiles(benchmark::State& state) {
  GeneratedEffectMachine machine;
  // Tiles of 16 x 8 from the origin (0, 0), 40 across to 624 and 28 rows down to 216, their size
  // held through the first phase.
  using E = hq7::TileWipeEffect;
  // These words are written before wipe_frames constructs the task, so the constructor and the
  // updates both find them. The last tile's corner fixes the count: 624 / 16 + 1 = 40 across and
  // 216 / 8 + 1 = 28 down, 1,120 tiles in all.
  machine.put_float(E::kStartWidth, 16.0f);
  machine.put_float(E::kStartHeight, 8.0f);
  machine.put_float(E::kWidthChange, 0.0f);
  machine.put_float(E::kHeightChange, 0.0f);
  machine.put_float(E::kGridX, 8.0f);
  machine.put_float(E::kGridY, 4.0f);
  machine.put_float(E::kLastLeft, 624.0f);
  machine.put_float(E::kLastTop, 216.0f);
  // The duration is the whole argument list here; the other wipe benchmarks pass a second word.
  wipe_frames(state, machine, 4, {kLong});
}
BENCHMARK(BM_WipeFamily5Frame40x28Tiles)->Unit(benchmark::kMicrosecond);

void BM_WindColumnsFrame(benchmark::State& state) {
  GeneratedEffectMachine machine;
  // The second word selects the column mode that the benchmark's name and its bar refer to.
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
  // The mode is the last of the five words, and the benchmark's name repeats its value.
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
