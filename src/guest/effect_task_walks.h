#pragma once

// The walks of the game's effect task module over the pool's slots, shared by its translated
// routines and the native task services: the stop request and the hide. A walk refuses a pool
// word of 0, which would take the slots at guest address 0 on as tasks.

#include <cstdint>

#include "guest/effect_task.h"

namespace hq7 {

struct EffectTaskRoutine {
  static constexpr std::uint32_t kRequestStop = 0x179C80;
  static constexpr std::uint32_t kDelete = 0x179D48;
  static constexpr std::uint32_t kHideAll = 0x17A028;
  static constexpr std::uint32_t kShowAll = 0x17A090;
  static constexpr std::uint32_t kHide = 0x17A198;
};

// std::runtime_error "<ROUTINE> task pool is uninitialized".
[[noreturn]] void raise_task_pool_uninitialized(std::uint32_t routine);

// The pool's address for a walk of `routine`; refuses a pool word of 0.
template <typename Memory>
std::uint32_t effect_task_pool_for(Memory& memory, std::uint32_t routine) {
  const std::uint32_t pool = memory.load32(EffectTaskPool::kAddressWord);
  if (pool == 0) raise_task_pool_uninitialized(routine);
  return pool;
}

// The stop request: every active slot that is `task` gets its stop request set; nothing changes
// when `task` is no active slot. next_slot() runs at each step back to the walk's head.
template <typename Memory, typename NextSlot>
void request_effect_task_stop(Memory& memory, std::uint32_t task, NextSlot&& next_slot) {
  const std::uint32_t pool = effect_task_pool_for(memory, EffectTaskRoutine::kRequestStop);
  for (std::uint32_t slot = 0; slot < EffectTaskPool::kSlotCount; ++slot) {
    const std::uint32_t candidate = EffectTaskPool::task(pool, slot);
    if (memory.load32(candidate + EffectTask::kActive) != 0 && candidate == task) {
      memory.store32(candidate + EffectTask::kStopRequest, 1);
    }
    if (slot + 1 < EffectTaskPool::kSlotCount) next_slot();
  }
}

template <typename Memory>
void request_effect_task_stop(Memory& memory, std::uint32_t task) {
  request_effect_task_stop(memory, task, [] {});
}

// The hide: the task is not drawn until it is shown again.
template <typename Memory>
void hide_effect_task(Memory& memory, std::uint32_t task) {
  memory.store32(task + EffectTask::kHidden, 1);
}

}  // namespace hq7
