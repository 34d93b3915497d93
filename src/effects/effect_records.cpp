/*
 * Turns slot indices into guest addresses, throwing before an out-of-range index is used.
 */
#include "effects/effect_records.h"

#include <stdexcept>

#include "script/visual_task_pool.h"

namespace hq7 {

std::uint32_t letter_blur_payload_address(std::uint32_t k) {
  if (k >= EffectTaskPool::kModeSlotCount) throw std::runtime_error(kLetterBlurSlotMessage);
  // The base's low twelve bits are clear, so OR adds: k = 3 gives 0x14F90C0.
  return kLetterBlurPayloads | k << 6;
}

std::uint32_t wipe_work_address(std::uint32_t k) {
  if (k >= EffectTaskPool::kMode2SlotCount) throw std::runtime_error(kWindTaskSlotMessage);
  return kWipeWork + kWipeWorkStride * k;
}

}  // namespace hq7
