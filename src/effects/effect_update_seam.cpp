/*
 * Walks the same pool slots as a real update would, but refuses the first task that needs one. For
 * an effect slot, stepped_routine filters out idle tasks, check_payload tests the payload address
 * unless the routine is exempt, and the routine is then raised as unrecovered. The walk therefore
 * completes only when no such task is running, and it writes nothing to guest RAM itself.
 */
#include "effects/effect_update_seam.h"

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>
#include <string>

#include "guest/effect_task.h"

namespace hq7 {

namespace {

using S = EffectUpdateSlots;

// Update routines whose payload must lie in a place of its own, or need not be checked.
constexpr std::uint32_t kGradeFilterUpdate = 0x1814C0;
constexpr std::array<std::uint32_t, 3> kExpandBlurUpdates = {0x182D58, 0x182E90, 0x182F70};
// Being listed here only skips the address check; the routine is still refused. A routine in none
// of these lists is checked against the generic area.
constexpr std::array<std::uint32_t, 11> kUncheckedUpdates = {0x17C498, 0x17C598, 0x17E288, 0x17E698,
                                                             0x17F1A8, 0x181BC8, 0x182078, 0x1824C8,
                                                             0x182870, 0x1833F8, 0x183B10};

bool is_one_of(std::uint32_t routine, std::span<const std::uint32_t> routines) {
  return std::find(routines.begin(), routines.end(), routine) != routines.end();
}

// Expects the exempt routines to be filtered out by the caller. For slot 15, k is 2, and the
// payload must be at heap + 640 in the generic area, heap + 1440 for the grade filter or heap +
// 8992 for an expand blur.
void check_payload(GuestRam& ram, std::uint32_t task, std::uint32_t routine, std::uint32_t heap,
                   std::uint32_t k) {
  const std::uint32_t payload = ram.load32(task + EffectTask::kPayload);
  if (routine == kGradeFilterUpdate) {
    if (payload != S::grade_filter_payload(heap, k)) {
      throw std::runtime_error(kGradeFilterAllocationMessage);
    }
  } else if (is_one_of(routine, kExpandBlurUpdates)) {
    if (payload != S::expand_blur_payload(heap, k)) {
      throw std::runtime_error(kExpandBlurAllocationMessage);
    }
  } else if (payload != S::generic_payload(heap, k)) {
    throw std::runtime_error(kUnexpectedTaskHeapMessage);
  }
}

// The update routine of a task the walk steps, or 0 when it is not stepped.
std::uint32_t stepped_routine(GuestRam& ram, std::uint32_t task) {
  if (ram.load32(task + EffectTask::kActive) == 0) return 0;
  if (ram.load32(task + EffectTask::kPaused) != 0) return 0;
  return ram.load32(task + EffectTask::kUpdateRoutine);
}

}  // namespace

void update_effect_tasks(GuestRam& ram, std::uint32_t heap, SourceServices&) {
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  if (pool == 0) return;
  for (std::uint32_t slot = S::kFirstEffect; slot < S::kEndEffect; ++slot) {
    const std::uint32_t task = EffectTaskPool::task(pool, slot);
    const std::uint32_t routine = stepped_routine(ram, task);
    if (routine == 0) continue;
    if (!is_one_of(routine, kUncheckedUpdates)) {
      check_payload(ram, task, routine, heap, slot - S::kFirstEffect);
    }
    // Comes after the check, so a misplaced payload is reported in preference to the routine.
    raise_unrecovered_effect_source(routine);
  }
  for (std::uint32_t slot = S::kFirstLetter; slot < S::kEndLetter; ++slot) {
    const std::uint32_t task = EffectTaskPool::task(pool, slot);
    // The blur's word is non-zero, so this one comparison also rules out inactive and paused
    // tasks, for which stepped_routine gives 0.
    if (stepped_routine(ram, task) == S::kLetterBlurUpdate)
      raise_unrecovered_effect_source(S::kLetterBlurUpdate);
  }
}

}  // namespace hq7
