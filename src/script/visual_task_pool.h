#pragma once

// The native side of the first thirteen slots of the game's effect task pool, where the game
// keeps its full-screen transitions: the mode-2 allocation, the small task services the game's
// routines call (stop request, hide and show, end of the screen effect, display-capture test),
// and the per-frame walk that frees the tasks whose stop was requested and steps the others.
//
// A VisualTaskPool is a view bound to one machine for the length of a call: the guest memory, the
// router and dispatcher through which it runs the game's manager getter, and the effect drivers.
// It holds no state of its own; everything lives in guest memory, inside the caller's
// transaction.

#include <cstdint>

#include "guest/effect_task_walks.h"
#include "guest/guest_ram.h"
#include "guest/memory_map.h"
#include "script/screen_effect_drivers.h"

namespace hq7 {

class GuestCallDispatcher;
class SourceCallRouter;

inline constexpr char kTaskPoolUninitializedMessage[] = "179B58 task pool is uninitialized";
inline constexpr char kMode2PoolExhaustedMessage[] = "179B58 mode 2 task pool exhausted";
inline constexpr char kVisualTaskHeapBindingMessage[] = "Unexpected visual task heap binding";
inline constexpr char kWindTaskSlotMessage[] = "Wind task slot outside original pool";

// Guest words of the display-capture test.
struct DisplayCaptureWords {
  // Frame number, counted up once per frame before the walk.
  static constexpr std::uint32_t kFrameNumber = 0x20625C;
  // Countdown of a pending capture of the displayed field, and its copy taken at frame start.
  static constexpr std::uint32_t kCountdown = 0x236104;
  static constexpr std::uint32_t kCountdownAtFrameStart = 0x236110;
  // The frame of the last test that found a capture pending: kept for one more frame, then
  // cleared; kLastPendingFrameKept is never cleared.
  static constexpr std::uint32_t kLastPendingFrame = 0x236100;
  static constexpr std::uint32_t kLastPendingFrameKept = 0x236190;
};

// Where the payloads of the visual tasks lie, by the task's draw routine.
struct VisualTaskPayload {
  // Work areas of the wipes and the wind, one per mode-2 slot.
  static constexpr std::uint32_t kWipeWork = 0x14EC000;
  static constexpr std::uint32_t kWipeWorkStride = 5152;
  static constexpr std::uint32_t kCrashWipeWork = hq7::kCrashWipeWork;
  static constexpr std::uint32_t kCrashWipeWorkStride = hq7::kCrashWipeWorkStride;
  // Offsets and strides in the effect task heap.
  static constexpr std::uint32_t kTriangleWipeOffset = 0x1000;
  static constexpr std::uint32_t kTriangleWipeStride = 256;
  static constexpr std::uint32_t kCircleOffset = 0x3000;
  static constexpr std::uint32_t kCircleStride = 64;
  static constexpr std::uint32_t kDefaultStride = 32;

  // The payload address the task in slot takes with draw routine draw; a wipe or wind task in
  // a slot beyond the mode-2 slots raises "Wind task slot outside original pool".
  static std::uint32_t expected(std::uint32_t draw, std::uint32_t slot, std::uint32_t heap);
};

// The game routines the task services stand in for.
struct TaskHelperRoutine {
  static constexpr std::uint32_t kClearScreenEffect = 0x10C368;
  static constexpr std::uint32_t kDisplayCapturePending = 0x13D098;
  static constexpr std::uint32_t kRequestStop = EffectTaskRoutine::kRequestStop;
  static constexpr std::uint32_t kHide = EffectTaskRoutine::kHide;
  static constexpr std::uint32_t kShow = 0x17A1A8;
};

class VisualTaskPool {
 public:
  // The drivers may be null: the transitions they run are then refused by name.
  VisualTaskPool(const GuestCallDispatcher& dispatcher, SourceCallRouter& router, GuestRam& ram,
                 ScreenEffectDrivers* drivers)
      : dispatcher_(dispatcher), router_(router), ram_(ram), drivers_(drivers) {}

  GuestRam& ram() const { return ram_; }
  // The drivers, or "No native service registered for " + service when there are none.
  ScreenEffectDrivers& drivers(const char* service) const;

  // The pool's address; "179B58 task pool is uninitialized" while the game has none.
  std::uint32_t pool_address() const;

  // The first free mode-2 slot, cleared, active and marked mode 2; its address.
  std::uint32_t allocate_mode2_task() const;
  // Serves one of the five task routines (TaskHelperRoutine) with its a0; returns its v0.
  std::uint64_t run_task_helper_entry(std::uint32_t target, std::uint32_t a0) const;
  // 1 when a capture of the displayed field is pending now or was at the start of the frame.
  std::uint32_t display_capture_pending() const;
  // Asks the task to stop when task is the start of an active slot; otherwise changes nothing.
  // Refuses a pool word of 0 with "179C80 task pool is uninitialized".
  void request_task_stop(std::uint32_t task) const;
  // Ends the script's screen effect: clears the manager's running word and readback flags.
  void clear_screen_effect_state() const;

  // The per-frame walk: cleans up and frees the visual tasks whose stop was requested, then
  // checks the payload of each running task and steps it. heap is the effect task heap.
  void update_frame(std::uint32_t heap) const;

 private:
  void clean_up(std::uint32_t task, std::uint32_t routine) const;
  void step(std::uint32_t task, std::uint32_t routine) const;

  const GuestCallDispatcher& dispatcher_;
  SourceCallRouter& router_;
  GuestRam& ram_;
  ScreenEffectDrivers* drivers_;
};

// The game session's entry point of the per-frame walk.
void update_visual_tasks(const GuestCallDispatcher& dispatcher, SourceCallRouter& router,
                         GuestRam& ram, ScreenEffectDrivers* drivers, std::uint32_t heap);

}  // namespace hq7
