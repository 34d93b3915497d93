/*
 * Advances the running effect tasks by one frame and works out the background's blend level.
 * update_effect_tasks walks two ranges of pool slots; for an effect slot it looks up the row of
 * the task's routine word, checks the payload address and hands the task to run_update, which
 * picks the step by the row's kind. What the flash, tint and tint curve steps carry from frame to
 * frame lives in guest RAM, in the task and the payload it points to. The tint and flash report
 * their end through the task's done word. background_blend_level is separate from the walk and
 * runs a guest routine in a sandbox.
 */
#include "effects/effect_update.h"

#include <algorithm>
#include <stdexcept>

#include "effects/effect_commands.h"
#include "effects/effect_records.h"
#include "effects/ports/mesh_effect.h"
#include "effects/ports/particle_effect.h"
#include "effects/sandbox/effect_sandbox.h"
#include "guest/effect_task.h"
#include "script/screen_task_services.h"
#include "text/guest_random.h"

namespace hq7 {

namespace {

using S = EffectUpdateSlots;
using T = EffectTask;
using H = EffectTaskHeap;


// Compares the payload word with the one address that belongs to slot 13 + k, so a checked step
// cannot work on another slot's area. With kNone the word is not even read; the default case is
// kGeneric.
void check_payload(GuestRam& ram, std::uint32_t task, PayloadCheck check, std::uint32_t heap,
                   std::uint32_t k) {
  if (check == PayloadCheck::kNone) return;
  const std::uint32_t payload = ram.load32(task + T::kPayload);
  switch (check) {
    case PayloadCheck::kGradeFilter:
      if (payload != H::area(heap, H::kGradeFilterPayloads, H::kGradeFilterPayloadSize, k)) {
        throw std::runtime_error(kGradeFilterAllocationMessage);
      }
      return;
    case PayloadCheck::kExpandBlur:
      if (payload != H::area(heap, H::kLargePayloads, H::kLargePayloadSize, k)) {
        throw std::runtime_error(kExpandBlurAllocationMessage);
      }
      return;
    default:
      if (payload != H::generic(heap, k)) throw std::runtime_error(kUnexpectedTaskHeapMessage);
  }
}

// The three values and the frame count advance independently. Only the count sets the done word,
// so a value that reaches its target early is held there by the clamp until the frames run out.
void tint_update(GuestRam& ram, std::uint32_t task) {
  using P = TintPayload;
  const std::uint32_t payload = ram.load32(task + T::kPayload);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const float target = load_guest_float(ram, payload + P::kTargets + 4 * i);
    const float step = load_guest_float(ram, payload + P::kSteps + 4 * i);
    const float next = load_guest_float(ram, payload + P::kCurrents + 4 * i) + step;
    // The sign of the step tells from which side the target is approached: 10 with step 4 and
    // target 12 gives 14, stored as 12; 10 with step -4 and target 8 gives 6, stored as 8. A step
    // of 0 takes the max branch, which lifts a value below its target straight to it.
    store_guest_float(ram, payload + P::kCurrents + 4 * i,
                      step > 0.0f ? std::min(target, next) : std::max(target, next));
  }
  // Signed arithmetic makes a count already at 0 become -1, which is stored as 0 and still sets
  // the done word, instead of wrapping to a huge count.
  const auto left = static_cast<std::int32_t>(ram.load32(payload + P::kFramesLeft)) - 1;
  ram.store32(payload + P::kFramesLeft, static_cast<std::uint32_t>(left > 0 ? left : 0));
  if (left <= 0) ram.store32(task + T::kDone, 1);
}

// Follows a target that is drawn anew on each update. It keeps no frame count and does not set the
// done word.
void tint_curve_update(GuestRam& ram, std::uint32_t task) {
  using P = TintCurvePayload;
  const std::uint32_t payload = ram.load32(task + T::kPayload);
  const float current = load_guest_float(ram, payload + P::kCurrent);
  const float target = load_guest_float(ram, payload + P::kTarget);
  const float rate = load_guest_float(ram, payload + P::kRate);
  // The rate is the fraction of the remaining distance covered in one update: from 100 toward 120
  // at 0.25 the move is 5, giving 105.
  const float moved = (target - current) * rate;
  store_guest_float(ram, payload + P::kCurrent, current + moved);
  const float low = load_guest_float(ram, payload + P::kLow);
  const float high = load_guest_float(ram, payload + P::kHigh);
  // Drawn after the move, so the new target first takes effect on the next update.
  store_guest_float(ram, payload + P::kTarget, GuestRandom::between(ram, low, high));
}

// There is no default case, so a new EffectUpdate kind needs its own case here; without one its
// tasks would pass through with nothing run.
void run_update(const EffectDrivers& drivers, GuestRam& ram, std::uint32_t task,
                const EffectUpdateRow& row, SourceServices* services, EffectTrigMemos* memos) {
  switch (row.update) {
    case EffectUpdate::kMesh:
      return mesh_update(ram, task, services);
    case EffectUpdate::kFlash:
      return flash_update(ram, task);
    case EffectUpdate::kFieldFeedback:
      return drivers.field_feedback_update(ram, task);
    case EffectUpdate::kMaskedFeedback:
      return drivers.masked_feedback_update(ram, task);
    case EffectUpdate::kGradeFilter:
      return drivers.grade_filter_update(ram, task);
    case EffectUpdate::kRipple:
      return drivers.ripple_update(ram, task, memos);
    case EffectUpdate::kShake:
      return drivers.shake_update(ram, task, services);
    case EffectUpdate::kZoom:
      // Two routine words share the zoom kind and three the expand blur, so these drivers also get
      // the word itself to tell them apart.
      return drivers.zoom_update(ram, task, row.routine);
    case EffectUpdate::kExpandBlur:
      return drivers.expand_blur_update(ram, task, row.routine);
    case EffectUpdate::kParticle:
      return particle_update(ram, task, services);
    case EffectUpdate::kDepthParticle:
      return drivers.depth_particle_update(ram, task, services, memos);
    case EffectUpdate::kExpandband:
      return drivers.expandband_update(ram, task);
    case EffectUpdate::kTintCurve:
      return tint_curve_update(ram, task);
    case EffectUpdate::kTint:
      return tint_update(ram, task);
  }
}

}  // namespace

void update_effect_tasks(const EffectDrivers& drivers, GuestRam& ram, std::uint32_t heap,
                         SourceServices* services, EffectTrigMemos* memos) {
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  if (pool == 0) return;
  for (std::uint32_t slot = S::kFirstEffect; slot < S::kEndEffect; ++slot) {
    const std::uint32_t task = EffectTaskPool::task(pool, slot);
    if (ram.load32(task + T::kActive) == 0 || ram.load32(task + T::kPaused) != 0) continue;
    const std::uint32_t routine = ram.load32(task + T::kUpdateRoutine);
    // A zero routine leaves an active task unstepped; flash_update relies on this to stop itself
    // once it is done.
    if (routine == 0) continue;
    const EffectUpdateRow* row = find_routine_row(kEffectUpdates, routine);
    const std::uint32_t k = slot - S::kFirstEffect;
    // An unknown routine is held to the generic area first, so a misplaced payload is reported as
    // a heap error before the routine is refused.
    check_payload(ram, task, row != nullptr ? row->check : PayloadCheck::kGeneric, heap, k);
    // This has to raise before the row is dereferenced below.
    if (row == nullptr) raise_unrecovered_effect_source(routine);
    run_update(drivers, ram, task, *row, services, memos);
  }
  // Unlike the effect slots, a task here with another routine is passed over silently, not
  // refused.
  for (std::uint32_t slot = S::kFirstLetter; slot < S::kEndLetter; ++slot) {
    const std::uint32_t task = EffectTaskPool::task(pool, slot);
    if (ram.load32(task + T::kActive) != 0 && ram.load32(task + T::kPaused) == 0 &&
        ram.load32(task + T::kUpdateRoutine) == S::kLetterBlurUpdate) {
      drivers.letter_blur_update(ram, task);
    }
  }
}

// With positive steps the level falls to the peak while fading in and rises again while fading
// out. Each call runs one state, so a change of state shows its effect on the next update.
void flash_update(GuestRam& ram, std::uint32_t task) {
  using P = FlashPayload;
  const std::uint32_t payload = ram.load32(task + T::kPayload);
  const float level = load_guest_float(ram, payload + P::kLevel);
  const auto hold = static_cast<std::int32_t>(ram.load32(payload + P::kHoldFrames));
  switch (ram.load32(payload + P::kState)) {
    case P::kFadingIn: {
      const float next = level - load_guest_float(ram, payload + P::kFadeInStep);
      const auto peak =
          static_cast<float>(static_cast<std::int32_t>(ram.load32(payload + P::kPeak)));
      if (peak >= next) {
        store_guest_float(ram, payload + P::kLevel, peak);
        // A hold of 0 or less goes straight to the fade out, because the holding state would still
        // spend one update on it.
        ram.store32(payload + P::kState, hold <= 0 ? P::kFadingOut : P::kHolding);
      } else {
        store_guest_float(ram, payload + P::kLevel, next);
      }
      return;
    }
    case P::kHolding:
      ram.store32(payload + P::kHoldFrames, static_cast<std::uint32_t>(hold - 1));
      // A hold of 3 counts 2, 1, 0 and switches on the third update; the level is untouched
      // meanwhile.
      if (hold - 1 <= 0) ram.store32(payload + P::kState, P::kFadingOut);
      return;
    case P::kFadingOut: {
      const float rest = load_guest_float(ram, EffectGameData::kFlashRestLevel);
      const float out_step = load_guest_float(ram, payload + P::kFadeOutStep);
      const bool stepped = out_step > 0.0f;
      const auto frames =
          static_cast<float>(static_cast<std::int32_t>(ram.load32(payload + P::kFadeOutFrames)));
      const float step = stepped ? out_step : (rest - level) / -frames;
      const float limit =
          stepped ? rest : load_guest_float(ram, EffectGameData::kFlashFadeOutLimit);
      const float next = level + step;
      // With a positive step the level stops at the rest level: from 120 with step 10 and a rest
      // of 128, 130 is stored as 128. The end test below uses the unclamped 130.
      store_guest_float(ram, payload + P::kLevel, !stepped || rest > next ? next : rest);
      if (next >= limit) {
        ram.store32(task + T::kDone, 1);
        // Clearing the routine makes the walk skip this task from the next frame on.
        ram.store32(task + T::kUpdateRoutine, 0);
      }
      return;
    }
    default:
      return;
  }
}

std::optional<std::uint32_t> background_blend_level(const GeneratedEffects& effects,
                                                    GuestRam& ram) {
  using W = BackgroundBlendWords;
  if (ram.load32(W::kBlendOn) == 0) return std::nullopt;
  // A hold suppresses the level only until the release word becomes non-zero.
  if (ram.load32(W::kBlendHold) != 0 && ram.load32(W::kBlendRelease) == 0) return std::nullopt;
  EffectSandbox sandbox(effects, ram, nullptr, W::kBlendRoutine);
  const std::uint32_t args[] = {0, 0};
  const std::uint32_t level = sandbox.run(EffectArguments{args});
  // The comparison is unsigned, so a negative result such as -1, read as 0xFFFFFFFF, is refused
  // too.
  if (level > W::kLevelLimit) throw std::runtime_error(kBackgroundBlendRangeMessage);
  return level;
}

}  // namespace hq7
