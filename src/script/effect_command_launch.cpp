/*
 * Starts a screen effect by loading its constructor's address from the guest command table and
 * dispatching on that address. The field fade, cross-fade and triangle wipe are built here, and
 * the other recognised constructors go to the pool's drivers. Each launch built here checks its
 * argument count and timing first, then takes a task, derives the payload address from the task's
 * slot, stores the routines and fills in the payload. The slot ties a task to its payload, so both
 * must come from the same allocation.
 */
#include "script/effect_command_launch.h"

#include <stdexcept>

#include "guest/effect_task.h"
#include "script/screen_task_port.h"
#include "script/screen_task_services.h"
#include "script/visual_task_pool.h"

namespace hq7 {

namespace {

using R = ScreenTaskRoutine;
using T = EffectTask;

// Directions 8 to 11 become sweeps 0 to 3, which index both the update routines and the duration
// shifts.
constexpr std::uint32_t kFirstSweepDirection = 8;
constexpr std::uint32_t kShiftedStartDirection = 10;

// Arguments arrive as unsigned words; 0xFFFFFFFF reads as -1 here, which is how negative durations
// are recognised.
std::int32_t signed_word(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// A duration in frames as the constructors divide by it: 0 counts as 1.
float frames(std::uint32_t argument) {
  // Only 0 is replaced. A negative value would pass through, so callers check the sign with
  // require_timing first.
  return argument == 0 ? 1.0f : static_cast<float>(signed_word(argument));
}

// Runs before an argument is read, since the launches index args by fixed positions.
void require_count(EffectArguments args, std::size_t count) {
  if (args.count() != count) throw std::runtime_error(kEffectAbiMessage);
}

// A negative duration steps the level or angle away from its end, and a direction other than the
// four sweeps gives the task no update: either task would never end, and the script would wait
// for it for ever.
void require_timing(bool ends) {
  if (!ends) throw std::runtime_error(kUnsupportedEffectTimingMessage);
}

// A mode-2 task and its slot in the pool.
struct NativeTask {
  std::uint32_t address;
  std::uint32_t slot;
};

NativeTask take_task(const VisualTaskPool& pool) {
  const std::uint32_t task = pool.allocate_mode2_task();
  // The slot is the task's distance from the pool's start in whole tasks: an address 2 * kTaskSize
  // past it gives slot 2.
  return {task, (task - pool.pool_address()) / EffectTaskPool::kTaskSize};
}

void set_routines(GuestRam& ram, std::uint32_t task, std::uint32_t update, std::uint32_t draw,
                  std::uint32_t cleanup, std::uint32_t payload) {
  ram.store32(task + T::kUpdateRoutine, update);
  ram.store32(task + T::kDrawRoutine, draw);
  ram.store32(task + T::kCleanupRoutine, cleanup);
  ram.store32(task + T::kPayload, payload);
}

std::uint32_t launch_triangle_wipe(const VisualTaskPool& pool, EffectArguments args,
                                   std::uint32_t heap) {
  require_count(args, 2);
  const std::uint32_t duration = args[0] == 0 ? 1 : args[0];
  const std::uint32_t direction = args[1];
  // The subtraction is unsigned, so a direction below 8 wraps to a huge value (7 gives 0xFFFFFFFF)
  // and the single upper-bound test below rejects it too.
  const std::uint32_t sweep = direction - kFirstSweepDirection;
  require_timing(sweep < R::kTriangleWipeUpdates.size() && signed_word(duration) >= 0);
  // Two lines take twice the frames, four lines four times, so each covers its share.
  constexpr std::array<std::uint32_t, 4> kDurationShifts = {0, 1, 1, 2};
  // For a duration of 30, direction 8 keeps 30 frames, 9 and 10 get 60, and 11 gets 120. The sweep
  // was checked above, so the index is in range.
  const std::uint32_t shifted = duration << kDurationShifts[sweep];
  // The shift can reach the sign bit: 0x40000000 shifted by 1 is 0x80000000, a negative frame
  // count.
  require_timing(signed_word(shifted) >= 0);

  GuestRam& ram = pool.ram();
  const NativeTask task = take_task(pool);
  // Triangle wipes use their own offset and stride within the heap, unlike the two fades below,
  // which start at the heap itself with the default stride.
  const std::uint32_t payload = heap + VisualTaskPayload::kTriangleWipeOffset +
                                VisualTaskPayload::kTriangleWipeStride * task.slot;
  ram.check(payload, TriangleWipePayload::kSize);
  set_routines(ram, task.address, R::kTriangleWipeUpdates[sweep], R::kTriangleWipeDraw,
               R::kTriangleWipeCleanup, payload);
  // The start angle is copied as raw float bits, and the integer 0 is also the bit pattern of
  // 0.0f, so no conversion is needed.
  ram.store32(payload + TriangleWipePayload::kAngle,
              direction == kShiftedStartDirection ? ram.load32(TriangleWipeData::kStartAngle) : 0);
  // A duration of 0 was already turned into 1, but high bits can be shifted out: 0x40000000
  // shifted by 2 leaves 0, which passes the sign test and must be stopped before the division.
  if (shifted == 0) throw std::runtime_error(kShiftedDurationMessage);
  store_guest_float(ram, payload + TriangleWipePayload::kStep,
                    load_guest_float(ram, TriangleWipeData::kTotalAngle) /
                        static_cast<float>(signed_word(shifted)));
  return task.address;
}

std::uint32_t launch_field_fade(const VisualTaskPool& pool, EffectArguments args,
                                std::uint32_t heap) {
  using P = FieldFadePayload;
  require_count(args, 6);
  // Both fade lengths are checked before a task is taken, so a refused launch leaves the pool
  // untouched.
  require_timing(signed_word(args[0]) >= 0 && signed_word(args[2]) >= 0);
  GuestRam& ram = pool.ram();
  const NativeTask task = take_task(pool);
  const std::uint32_t payload = heap + VisualTaskPayload::kDefaultStride * task.slot;
  set_routines(ram, task.address, R::kFieldFadeUpdate, R::kFieldFadeDraw, R::kFieldFadeCleanup,
               payload);
  const float level = load_guest_float(ram, ScreenTaskData::kFadeStartLevel);
  ram.store32(payload + P::kState, P::kFadingOut);
  ram.store32(payload + P::kHoldFrames, args[1]);
  store_guest_float(ram, payload + P::kLevel, level);
  // Both steps divide the same start level, each by its own length. A level of 128 over 32 frames
  // gives 4 per frame, and a length of 0 gives a step equal to the whole level.
  store_guest_float(ram, payload + P::kFadeOutStep, level / frames(args[0]));
  store_guest_float(ram, payload + P::kFadeInStep, level / frames(args[2]));
  ram.store32(payload + P::kRed, args[3]);
  ram.store32(payload + P::kGreen, args[4]);
  ram.store32(payload + P::kBlue, args[5]);
  return task.address;
}

std::uint32_t launch_field_crossfade(const VisualTaskPool& pool, EffectArguments args,
                                     std::uint32_t heap, bool overlay) {
  using P = FieldCrossfadePayload;
  require_count(args, 1);
  require_timing(signed_word(args[0]) >= 0);
  GuestRam& ram = pool.ram();
  const NativeTask task = take_task(pool);
  // The overlay variant differs only in this word; the routines and payload are the same for both
  // constructors.
  if (overlay) ram.store32(task.address + T::kPhase, 1);
  const std::uint32_t payload = heap + VisualTaskPayload::kDefaultStride * task.slot;
  set_routines(ram, task.address, R::kCrossfadeUpdate, R::kCrossfadeDraw, R::kCrossfadeCleanup,
               payload);
  // Unlike the field fade, a duration of 0 is not treated as 1. It passes the sign test above and
  // is refused here, ahead of the division, when the task already has its routines.
  if (args[0] == 0) throw std::runtime_error(kCrossfadeDivisorMessage);
  const float level = load_guest_float(ram, ScreenTaskData::kCrossfadeStartLevel);
  // The outgoing level starts full and the incoming one at 0, with a single step stored for the
  // pair.
  store_guest_float(ram, payload + P::kOutgoingLevel, level);
  store_guest_float(ram, payload + P::kIncomingLevel, 0.0f);
  store_guest_float(ram, payload + P::kStep, level / static_cast<float>(signed_word(args[0])));
  return task.address;
}

}  // namespace

std::uint32_t launch_command_effect(const VisualTaskPool& pool, std::uint32_t index,
                                    EffectArguments args, std::uint32_t heap) {
  if (index >= EffectCommandTable::kEntryCount) throw std::runtime_error(kEffectIndexMessage);
  // The highest heap address is itself accepted, being a multiple of 16. This check and the index
  // check come before the table is read or a task is taken.
  if (heap == 0 || heap > kHighestTaskHeap || heap % 16 != 0) {
    throw std::runtime_error(kTaskHeapMessage);
  }
  // The effect is identified by the routine stored in guest memory, not by its index, so several
  // entries may lead to the same launch.
  const std::uint32_t routine = pool.ram().load32(EffectCommandTable::entry(index));
  // Slides and wipes are matched against lists of constructors, and the matched routine or family
  // is passed on so that one driver can serve them all.
  if (is_routine_of(routine, R::kSlideConstructors)) {
    return pool.drivers("screen_slide_construct").screen_slide_construct(pool, heap, args, routine);
  }
  for (const WipeFamily& family : kWipeFamilies) {
    if (routine == family.constructor) {
      return pool.drivers("screen_wipe_construct").screen_wipe_construct(pool, heap, args, family);
    }
  }
  switch (routine) {
    case R::kFieldFadeConstructor:
      return launch_field_fade(pool, args, heap);
    case R::kCrossfadeOverlayConstructor:
    case R::kCrossfadeConstructor:
      return launch_field_crossfade(pool, args, heap, routine == R::kCrossfadeOverlayConstructor);
    case R::kWindConstructor:
      return pool.drivers("wind_construct").wind_construct(pool, heap, args);
    case R::kCrashWipeConstructor:
      // This driver takes no heap argument, unlike the other driver calls here.
      return pool.drivers("crash_wipe_construct").crash_wipe_construct(pool, args, nullptr);
    case R::kTriangleWipeConstructor:
      return launch_triangle_wipe(pool, args, heap);
    case R::kCircleConstructor:
      return pool.drivers("circle_construct").circle_construct(pool, heap, args);
    default:
      raise_unserved_screen_task(routine);
  }
}

}  // namespace hq7
