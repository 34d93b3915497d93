/*
 * Looks through the task pool for effects that would need an overlay and raises when it finds one.
 * Both searches share shown_task_draws and give an empty result when there is no pool or no match,
 * so a caller can treat that as nothing to paint.
 */
#include "effects/frame_overlay_seams.h"

#include "guest/effect_task.h"
#include "guest/native_services.h"

namespace hq7 {
namespace {

bool shown_task_draws(GuestRam& ram, std::uint32_t task, std::uint32_t draw) {
  return ram.load32(task + EffectTask::kActive) != 0 &&
         ram.load32(task + EffectTask::kHidden) == 0 &&
         ram.load32(task + EffectTask::kDrawRoutine) == draw;
}

}  // namespace

std::vector<BlurSprite> letter_blur_frame(GuestRam& ram) {
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  if (pool == 0) return {};
  // The last slot is inclusive here, while the cross-fade's loop below stops before its slot
  // count.
  for (std::uint32_t slot = OverlayTaskWords::kFirstLetterBlurSlot;
       slot <= OverlayTaskWords::kLastLetterBlurSlot; ++slot) {
    if (shown_task_draws(ram, EffectTaskPool::task(pool, slot), OverlayTaskWords::kLetterBlurDraw))
      raise_missing_native_service("letter_blur_frame");
  }
  return {};
}

std::shared_ptr<const platform::RasterFrame> crossfade_overlay_frame(GuestRam& ram) {
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  if (pool == 0) return nullptr;
  for (std::uint32_t slot = 0; slot < OverlayTaskWords::kCrossfadeSlots; ++slot) {
    const std::uint32_t task = EffectTaskPool::task(pool, slot);
    // A matching task in another phase does not end the search; later slots are still examined.
    if (shown_task_draws(ram, task, OverlayTaskWords::kCrossfadeDraw) &&
        ram.load32(task + EffectTask::kPhase) == OverlayTaskWords::kCrossfadePhase)
      raise_missing_native_service("crossfade_overlay_frame");
  }
  return nullptr;
}

void draw_field_sprite(platform::RasterFrame&, std::span<const std::uint8_t>, std::uint32_t,
                       std::uint32_t, const BlurSprite&, bool) {
  raise_missing_native_service("draw_field_sprite");
}

}  // namespace hq7
