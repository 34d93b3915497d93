/*
 * Allocates, stops, cleans up and steps effect tasks that live in guest memory, choosing the
 * native code for each by the routine address stored in its task. In every frame update_frame
 * makes two passes: the first hands stopped tasks to clean_up and frees them, the second compares
 * payload addresses and hands running tasks to step. Both dispatchers reach the transitions
 * through drivers(), which raises an error naming the service if there are none. A task's active,
 * stop and pause words are what ties the helper services to the frame walk.
 */
#include "script/visual_task_pool.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "guest/effect_task.h"
#include "guest/effect_task_hold.h"
#include "guest/effect_task_walks.h"
#include "guest/manager_ops.h"
#include "guest/native_services.h"
#include "guest/source_call_router.h"
#include "script/screen_task_services.h"

namespace hq7 {

namespace {

using R = ScreenTaskRoutine;
using T = EffectTask;

bool is_wipe_cleanup(std::uint32_t routine) {
  return std::any_of(kWipeFamilies.begin(), kWipeFamilies.end(),
                     [routine](const WipeFamily& family) { return family.cleanup == routine; });
}

}  // namespace

// The heap counts only for the triangle wipe, the circle and the default case; the others have
// fixed work areas. A wipe in slot 2 gets 0x14EC000 + 2 * 5152 = 0x14EE840, and a circle in slot 3
// gets heap + 0x30C0.
std::uint32_t VisualTaskPayload::expected(std::uint32_t draw, std::uint32_t slot,
                                          std::uint32_t heap) {
  if (is_screen_wipe_routine(draw) || draw == R::kWindDraw) {
    if (slot >= EffectTaskPool::kMode2SlotCount) throw std::runtime_error(kWindTaskSlotMessage);
    return kWipeWork + kWipeWorkStride * slot;
  }
  switch (draw) {
    case R::kCrashWipeDraw:
      return kCrashWipeWork + kCrashWipeWorkStride * slot;
    case R::kTriangleWipeDraw:
      return heap + kTriangleWipeOffset + kTriangleWipeStride * slot;
    case R::kCircleDraw:
      return heap + kCircleOffset + kCircleStride * slot;
    default:
      return heap + kDefaultStride * slot;
  }
}

ScreenEffectDrivers& VisualTaskPool::drivers(const char* service) const {
  if (drivers_ == nullptr) raise_missing_native_service(service);
  return *drivers_;
}

std::uint32_t VisualTaskPool::pool_address() const {
  const std::uint32_t pool = ram_.load32(EffectTaskPool::kAddressWord);
  if (pool == 0) throw std::runtime_error(kTaskPoolUninitializedMessage);
  return pool;
}

std::uint32_t VisualTaskPool::allocate_mode2_task() const {
  const std::uint32_t pool = pool_address();
  for (std::uint32_t slot = 0; slot < EffectTaskPool::kMode2SlotCount; ++slot) {
    const std::uint32_t task = EffectTaskPool::task(pool, slot);
    if (ram_.load32(task + T::kActive) != 0) continue;
    // The whole task is cleared so that nothing of its last occupant survives. The caller must
    // fill in the routines and the payload before the next update_frame, which compares the
    // payload with the one its draw routine calls for.
    for (std::uint32_t word = 0; word < EffectTaskPool::kTaskWords; ++word) {
      ram_.store32(task + 4 * word, 0);
    }
    ram_.store32(task + T::kActive, 1);
    ram_.store32(task + T::kMode, T::kMode2);
    return task;
  }
  throw std::runtime_error(kMode2PoolExhaustedMessage);
}

// The two routines that take no task ignore a0, and those without a result return 0. An address
// outside the five raises an error.
std::uint64_t VisualTaskPool::run_task_helper_entry(std::uint32_t target, std::uint32_t a0) const {
  switch (target) {
    case TaskHelperRoutine::kClearScreenEffect:
      clear_screen_effect_state();
      return 0;
    case TaskHelperRoutine::kDisplayCapturePending:
      return display_capture_pending();
    case TaskHelperRoutine::kRequestStop:
      request_task_stop(a0);
      return 0;
    case TaskHelperRoutine::kHide:
      hide_effect_task(ram_, a0);
      return 0;
    case TaskHelperRoutine::kShow:
      ram_.store32(a0 + T::kHidden, 0);
      return 0;
    default:
      raise_unserved_screen_task(target);
  }
}

std::uint32_t VisualTaskPool::display_capture_pending() const {
  using W = DisplayCaptureWords;
  const std::uint32_t frame = ram_.load32(W::kFrameNumber);
  if (ram_.load32(W::kCountdown) != 0 || ram_.load32(W::kCountdownAtFrameStart) != 0) {
    ram_.store32(W::kLastPendingFrameKept, frame);
    ram_.store32(W::kLastPendingFrame, frame);
    return 1;
  }
  // With a capture last seen at frame 100, a test at frame 101 leaves the 100 in place and one at
  // frame 102 clears it. The result is 0 either way; only the stored frame differs.
  const std::uint32_t last = ram_.load32(W::kLastPendingFrame);
  if (last != 0 && frame == last + 1) return 0;
  ram_.store32(W::kLastPendingFrame, 0);
  return 0;
}

void VisualTaskPool::request_task_stop(std::uint32_t task) const {
  // This only records the request; the task is cleaned up and freed by the first pass of a later
  // update_frame.
  request_effect_task_stop(ram_, task);
}

void VisualTaskPool::clear_screen_effect_state() const {
  const auto manager = static_cast<std::uint32_t>(
      router_.call(dispatcher_, ram_, ManagerOps::kManagerGetter, 0, 0, 0, 0, nullptr));
  const std::uint32_t hold = manager + EffectTaskHold::kInManager;
  ram_.store32(hold + EffectTaskHold::kActive, 0);
  ram_.store32(hold + EffectTaskHold::kUpdateHeld, 0);
  ram_.store32(hold + EffectTaskHold::kDrawHeld, 0);
}

void VisualTaskPool::clean_up(std::uint32_t task, std::uint32_t routine) const {
  // These routines have no native work to do, so update_frame simply frees the task.
  if (routine == R::kChoiceOverlayCleanup || routine == R::kFieldFadeCleanup ||
      routine == R::kCrossfadeCleanup || routine == R::kTriangleWipeCleanup) {
    return;
  }
  if (is_routine_of(routine, R::kSlideCleanups)) {
    return drivers("screen_slide_cleanup").screen_slide_cleanup(*this, task);
  }
  if (is_wipe_cleanup(routine)) {
    // Wipe cleanups and wipe updates share one driver entry, which is why the routine address is
    // passed along.
    return drivers("screen_wipe_update").screen_wipe_update(*this, task, routine);
  }
  switch (routine) {
    case R::kWindCleanup:
      return drivers("wind_cleanup").wind_cleanup(*this, task);
    case R::kCrashWipeCleanup:
      return drivers("crash_wipe_cleanup").crash_wipe_cleanup(*this, task);
    case R::kCircleCleanup:
      return drivers("circle_cleanup").circle_cleanup(*this, task);
    default:
      raise_unserved_screen_task(routine);
  }
}

void VisualTaskPool::step(std::uint32_t task, std::uint32_t routine) const {
  // A task without an update routine is left alone; clean_up has no such case for 0.
  if (routine == 0) return;
  if (is_routine_of(routine, R::kSlideUpdates)) {
    return drivers("screen_slide_update").screen_slide_update(*this, task);
  }
  if (is_screen_wipe_routine(routine)) {
    return drivers("screen_wipe_update").screen_wipe_update(*this, task, routine);
  }
  if (is_routine_of(routine, R::kWindUpdates))
    return drivers("wind_update").wind_update(*this, task);
  if (routine == R::kCrashWipeUpdate) {
    return drivers("crash_wipe_update").crash_wipe_update(*this, task, nullptr);
  }
  if (routine == R::kCircleUpdate) return drivers("circle_update").circle_update(*this, task);
  // Whatever no driver case above has claimed goes to the general screen task update.
  run_screen_task_update(*this, routine, task);
}

void VisualTaskPool::update_frame(std::uint32_t heap) const {
  const std::uint32_t pool = ram_.load32(EffectTaskPool::kAddressWord);
  // A missing pool just means there is nothing to walk, whereas pool_address() throws.
  if (pool == 0) return;
  for (std::uint32_t slot = 0; slot < EffectTaskPool::kVisualSlotCount; ++slot) {
    const std::uint32_t task = EffectTaskPool::task(pool, slot);
    // The pause word is not consulted here, so a paused task can still be stopped and freed.
    if (ram_.load32(task + T::kActive) == 0 || ram_.load32(task + T::kStopRequest) == 0) continue;
    clean_up(task, ram_.load32(task + T::kCleanupRoutine));
    // Cleared only after clean_up, so the cleanup driver still finds the task active, and a
    // cleanup that throws leaves it so.
    ram_.store32(task + T::kActive, 0);
    ram_.store32(task + T::kStopRequest, 0);
  }
  // A separate pass, so no task is stepped before all stop requests found this frame are dealt
  // with. A stop requested during a step waits for the next call.
  for (std::uint32_t slot = 0; slot < EffectTaskPool::kVisualSlotCount; ++slot) {
    const std::uint32_t task = EffectTaskPool::task(pool, slot);
    if (ram_.load32(task + T::kActive) == 0 || ram_.load32(task + T::kPaused) != 0) continue;
    const std::uint32_t payload =
        VisualTaskPayload::expected(ram_.load32(task + T::kDrawRoutine), slot, heap);
    // Only mode-2 slots have their payload compared, but the address is computed for every running
    // slot, so a wipe or wind task in a later slot already throws in expected().
    if (slot < EffectTaskPool::kMode2SlotCount && ram_.load32(task + T::kPayload) != payload) {
      throw std::runtime_error(kVisualTaskHeapBindingMessage);
    }
    step(task, ram_.load32(task + T::kUpdateRoutine));
  }
}

void update_visual_tasks(const GuestCallDispatcher& dispatcher, SourceCallRouter& router,
                         GuestRam& ram, ScreenEffectDrivers* drivers, std::uint32_t heap) {
  VisualTaskPool(dispatcher, router, ram, drivers).update_frame(heap);
}

}  // namespace hq7
