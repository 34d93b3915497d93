/*
 * Hands out slots 13 to 22 of the guest's task pool and locates the fixed memory belonging to
 * each. A slot's index counted from 13 selects both its payload area and its workspace, so neither
 * needs bookkeeping of its own. The pool address is reread from guest memory, not cached.
 */
#include "guest/effect_task.h"

#include <stdexcept>

namespace hq7 {

std::uint32_t EffectTaskPool::allocate_mode_zero(GuestRam& ram) {
  const std::uint32_t pool = ram.load32(kAddressWord);
  if (pool == 0) throw std::runtime_error(kEffectPoolUnavailableMessage);
  for (std::uint32_t slot = kFirstModeZeroSlot; slot < kFirstModeZeroSlot + kModeSlotCount;
       ++slot) {
    const std::uint32_t candidate = task(pool, slot);
    if (ram.load32(candidate + EffectTask::kActive) != 0) continue;
    // Clears the previous task's routine words too, and leaves the mode at 0.
    for (std::uint32_t word = 0; word < kTaskWords; ++word) ram.store32(candidate + 4 * word, 0);
    ram.store32(candidate + EffectTask::kActive, 1);
    return candidate;
  }
  throw std::runtime_error(kModeZeroPoolExhaustedMessage);
}

std::uint32_t EffectTaskPool::allocate_with_payload(GuestRam& ram, std::uint32_t heap) {
  if (heap == 0) throw std::runtime_error(kEffectHeapUnavailableMessage);
  const std::uint32_t taken = allocate_mode_zero(ram);
  // Slot 15 gives k = 2, so its payload lies at heap + 512 + 2 * 64 = heap + 640.
  const std::uint32_t k = (taken - ram.load32(kAddressWord)) / kTaskSize - kFirstModeZeroSlot;
  ram.store32(taken + EffectTask::kPayload, EffectTaskHeap::generic(heap, k));
  return taken;
}

std::uint32_t EffectTaskPool::slot_workspace(GuestRam& ram, std::uint32_t task,
                                             std::uint32_t size) {
  const std::uint32_t pool = ram.load32(kAddressWord);
  // The 64-bit sum keeps a high pool address from wrapping.
  const std::uint64_t first = std::uint64_t{pool} + kTaskSize * kFirstModeZeroSlot;
  const std::uint64_t offset = std::uint64_t{task} - first;
  if (task < first || offset >= std::uint64_t{kTaskSize} * kModeSlotCount ||
      offset % kTaskSize != 0 || size > kWorkspaceSize) {
    throw std::runtime_error(kSlotWorkspaceMessage);
  }
  return kEffectSlotWorkspaces + static_cast<std::uint32_t>(offset / kTaskSize) * kWorkspaceSize;
}

}  // namespace hq7
