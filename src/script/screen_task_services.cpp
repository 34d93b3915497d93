/*
 * Serves the script commands that start a screen effect or wait for one, and steps the effects'
 * tasks frame by frame. run_screen_task_entry sorts a routed call into command, capture test or
 * update; a start reads its operands from the script and launches a task, whose update routine
 * then comes back through run_screen_task_update. The two sides meet in the manager's effect hold:
 * while its active word is set, both commands rewind the script and wait. The fades finish through
 * end_screen_effect, and the wipe updates are passed on to ScreenTaskPort.
 */
#include "script/screen_task_services.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "guest/effect_task.h"
#include "guest/effect_task_hold.h"
#include "guest/guest_hex.h"
#include "guest/manager_ops.h"
#include "guest/manager_record.h"
#include "script/effect_command_launch.h"
#include "script/screen_task_port.h"
#include "script/visual_task_pool.h"

namespace hq7 {

namespace {

using R = ScreenTaskRoutine;

// The script-data routines the commands run on the manager's ScriptData.
struct ScriptDataRoutine {
  // Reads a byte at read pointer 0 and, when it is 0, skips two more.
  static constexpr std::uint32_t kSkipPrefix = 0x10D638;
  // The next a1 bytes at read pointer 0 as one big-endian value.
  static constexpr std::uint32_t kReadBytes = 0x10D5D8;
  // Sets read pointer 0 to offset a1 of the current block.
  static constexpr std::uint32_t kSetPointer = 0x10D700;
};

// Highest overlay level accepted, which also keeps the truncated integer copy within 0 to 255.
constexpr float kOverlayLevelLimit = 255.0f;

// Hides the task while a display capture is pending and then reports true; shows it otherwise.
bool hidden_for_capture(const VisualTaskPool& pool, std::uint32_t task) {
  const bool pending = pool.display_capture_pending() == 1;
  // Written on every call, so the task shows again by itself on the first run after the capture.
  pool.ram().store32(task + EffectTask::kHidden, pending ? 1 : 0);
  return pending;
}

void end_screen_effect(const VisualTaskPool& pool, std::uint32_t task) {
  pool.request_task_stop(task);
  pool.clear_screen_effect_state();
}

// Moves the level a fixed fraction of the remaining distance toward the target, so steps shrink as
// it gets close. With level 100, target 200 and factor 0.25 it goes to 125, then 143.75, whose
// integer copy is 143. The two routines differ only in the factor, and neither ends the task here.
void step_choice_overlay(GuestRam& ram, std::uint32_t routine, std::uint32_t payload) {
  using P = ChoiceOverlayPayload;
  const float level = load_guest_float(ram, payload + P::kLevel);
  const float target = load_guest_float(ram, payload + P::kTarget);
  const float factor = load_guest_float(ram, routine == R::kChoiceOverlayLevel
                                                 ? ScreenTaskData::kOverlayFactor
                                                 : ScreenTaskData::kOverlayReturnFactor);
  const float next = (target - level) * factor + level;
  // Checked before anything is stored, so a refused step leaves the old level in place. It also
  // rules out NaN and values that the integer conversion below could not represent.
  if (!std::isfinite(next) || next < 0.0f || next > kOverlayLevelLimit) {
    throw std::runtime_error(kChoiceOverlayLevelMessage);
  }
  store_guest_float(ram, payload + P::kLevel, next);
  ram.store32(payload + P::kLevelInteger,
              static_cast<std::uint32_t>(static_cast<std::int32_t>(next)));
}

// Each run does the work of one state, and a change of state takes effect on the next run. With
// level 10 and a fade-out step of 4, the level goes 6, 2, then -2, which is stored as 0 and starts
// the hold.
void step_field_fade(const VisualTaskPool& pool, std::uint32_t task, std::uint32_t payload) {
  using P = FieldFadePayload;
  GuestRam& ram = pool.ram();
  switch (ram.load32(payload + P::kState)) {
    case P::kFadingOut: {
      const float level = load_guest_float(ram, payload + P::kLevel) -
                          load_guest_float(ram, payload + P::kFadeOutStep);
      store_guest_float(ram, payload + P::kLevel, level);
      if (level > 0.0f) return;
      store_guest_float(ram, payload + P::kLevel, 0.0f);
      ram.store32(payload + P::kState, P::kHolding);
      return;
    }
    case P::kHolding: {
      // The count is signed so that a hold of 0 becomes -1 and ends after one run, just as a hold
      // of 1 does; a hold of 3 lasts three runs.
      const std::int32_t hold = static_cast<std::int32_t>(ram.load32(payload + P::kHoldFrames)) - 1;
      ram.store32(payload + P::kHoldFrames, static_cast<std::uint32_t>(hold));
      if (hold > 0) return;
      ram.store32(payload + P::kState, P::kFadingIn);
      return;
    }
    case P::kFadingIn: {
      const float level = load_guest_float(ram, payload + P::kLevel) +
                          load_guest_float(ram, payload + P::kFadeInStep);
      store_guest_float(ram, payload + P::kLevel, level);
      const float end = load_guest_float(ram, ScreenTaskData::kFadeEndLevel);
      // A step that overshoots is set back to exactly the end level before the effect finishes.
      if (level < end) return;
      store_guest_float(ram, payload + P::kLevel, end);
      return end_screen_effect(pool, task);
    }
    default:
      return;
  }
}

void step_field_crossfade(const VisualTaskPool& pool, std::uint32_t task, std::uint32_t payload) {
  using P = FieldCrossfadePayload;
  GuestRam& ram = pool.ram();
  const float step = load_guest_float(ram, payload + P::kStep);
  const float outgoing = load_guest_float(ram, payload + P::kOutgoingLevel) - step;
  const float incoming = load_guest_float(ram, payload + P::kIncomingLevel) + step;
  const float cut_off = load_guest_float(ram, ScreenTaskData::kCrossfadeCutOff);
  const float end = load_guest_float(ram, ScreenTaskData::kCrossfadeEndLevel);
  const bool cut = outgoing < cut_off;
  const bool reached = incoming >= end;
  store_guest_float(ram, payload + P::kOutgoingLevel, cut ? 0.0f : outgoing);
  store_guest_float(ram, payload + P::kIncomingLevel, reached ? end : incoming);
  // Either limit ends the effect, and the other level keeps its stepped value. With outgoing 12,
  // incoming 90, step 10, cut-off 5 and end 128, outgoing is cut to 0 and the task stops with
  // incoming at 100.
  if (cut || reached) end_screen_effect(pool, task);
}

// Sets read pointer 0 of the ScriptData back to the command's offset, so that the script reads
// the command again on its next run.
std::uint64_t wait_on_command(const RoutedCall& call, std::uint32_t script_data) {
  call.route(ScriptDataRoutine::kSetPointer, script_data, static_cast<std::uint32_t>(call.a1()));
  // A result of 1 goes with the rewound pointer; a command that is finished returns 0.
  return 1;
}

std::uint32_t read_operand(const RoutedCall& call, std::uint32_t script_data, std::uint32_t size) {
  return static_cast<std::uint32_t>(call.route(ScriptDataRoutine::kReadBytes, script_data, size));
}

std::uint64_t run_effect_command(const RoutedCall& call, ScreenEffectDrivers* drivers) {
  GuestRam& ram = call.ram;
  const auto manager = static_cast<std::uint32_t>(call.route(ManagerOps::kManagerGetter));
  const std::uint32_t script_data = ram.load32(manager + ManagerRecord::kScriptData);
  const std::uint32_t hold = manager + EffectTaskHold::kInManager;
  // Tested for both commands before any operand is read, so rewinding to the command's offset is
  // enough to repeat it whole.
  if (ram.load32(hold + EffectTaskHold::kActive) != 0) return wait_on_command(call, script_data);
  if (call.target() == ScreenEffectCommand::kWait) return 0;
  if (call.target() != ScreenEffectCommand::kStart) raise_unserved_screen_task(call.target());
  if (ram.load32(ScreenTaskData::kSceneComplete) == 0) return wait_on_command(call, script_data);

  call.route(ScriptDataRoutine::kSkipPrefix, script_data, 0);
  // The operands must be read in script order: a 4-byte index, a 1-byte count, then that many
  // 4-byte arguments.
  const std::uint32_t index = read_operand(call, script_data, 4);
  const std::uint32_t count = read_operand(call, script_data, 1);
  std::array<std::uint32_t, ScreenEffectCommand::kMaxArguments> values{};
  // Set before the launch and not written again after a successful one, so later commands wait
  // until it is cleared.
  ram.store32(hold + EffectTaskHold::kActive, 1);
  ram.store32(hold + EffectTaskHold::kUpdateHeld, 0);
  ram.store32(hold + EffectTaskHold::kDrawHeld, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t value = read_operand(call, script_data, 4);
    // Arguments beyond the ninth are still read, to take the script past the whole command, but
    // not kept. A count of 12 reads twelve values and then launches nothing.
    if (i < values.size()) values[i] = value;
  }

  std::uint32_t task = 0;
  if (count <= values.size()) {
    const std::uint32_t heap = call.services() != nullptr ? call.services()->task_heap : 0;
    const VisualTaskPool pool(call.dispatcher, call.router, ram, drivers);
    // The arguments are passed as a pointer into the local array, which is gone once this function
    // returns.
    task = launch_command_effect(pool, index, EffectArguments{{values.data(), count}}, heap);
  } else {
    // More arguments than a constructor takes: nothing is launched, so nothing would ever end
    // the effect the running word announces.
    ram.store32(hold + EffectTaskHold::kActive, 0);
  }
  ram.store32(hold + EffectTaskHold::kTask, task);
  return 0;
}

}  // namespace

void raise_unserved_screen_task(std::uint32_t routine) {
  // The message already ends in 0x, so the first two characters of the address text are dropped.
  throw std::runtime_error(std::string(kUnservedScreenTaskMessage) +
                           guest_address_text(routine).substr(2));
}

// The kEntries table decides what the family accepts; a new update routine needs an entry there
// and a branch in run_screen_task_update.
bool is_screen_task_entry(std::uint32_t target) {
  return is_routine_of(target, ScreenTaskServices::kEntries);
}

void run_screen_task_update(const VisualTaskPool& pool, std::uint32_t routine, std::uint32_t task) {
  // Handed over before the payload is loaded, because the wipe looks it up through its own stack
  // window.
  if (is_routine_of(routine, R::kTriangleWipeUpdates)) {
    return ScreenTaskPort::run(pool, routine, task);
  }
  GuestRam& ram = pool.ram();
  const std::uint32_t payload = ram.load32(task + EffectTask::kPayload);
  switch (routine) {
    case R::kChoiceOverlayLevel:
    case R::kChoiceOverlayReturnLevel:
      return step_choice_overlay(ram, routine, payload);
    case R::kFieldFadeUpdate:
      // Returning before the step freezes the fade during a capture; the choice overlay above has
      // no such test and keeps moving.
      if (hidden_for_capture(pool, task)) return;
      return step_field_fade(pool, task, payload);
    case R::kCrossfadeUpdate:
      if (hidden_for_capture(pool, task)) return;
      return step_field_crossfade(pool, task, payload);
    default:
      raise_unserved_screen_task(routine);
  }
}

std::uint64_t run_screen_task_entry(const RoutedCall& call, ScreenEffectDrivers* drivers) {
  const std::uint32_t target = call.target();
  if (target == ScreenEffectCommand::kWait || target == ScreenEffectCommand::kStart) {
    return run_effect_command(call, drivers);
  }
  const VisualTaskPool pool(call.dispatcher, call.router, call.ram, drivers);
  if (target == TaskHelperRoutine::kDisplayCapturePending) {
    return pool.display_capture_pending() & 0xFF;
  }
  if (!is_screen_task_entry(target)) raise_unserved_screen_task(target);
  // For an update routine the call's a0 is the task address.
  run_screen_task_update(pool, target, call.a0());
  return 0;
}

}  // namespace hq7
