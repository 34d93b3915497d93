/*
 * Linear searches over painted rectangles: where several overlap, the earliest entry wins, and a
 * miss gives no value.
 */
#include "shell/hit_lists.h"

namespace hq7 {

std::optional<std::uint32_t> first_rect_holding(std::span<const ClientRect> rects,
                                                ClientPoint point) {
  return first_available_rect_holding(rects, point, [](std::uint32_t) { return true; });
}

std::optional<std::uint32_t> first_available_rect_holding(
    std::span<const ClientRect> rects, ClientPoint point,
    const std::function<bool(std::uint32_t)>& available) {
  for (std::uint32_t index = 0; index < rects.size(); ++index) {
    // The position is tested first, so an unavailable item is passed over and a later one under
    // the same point can still win.
    if (rects[index].contains(point) && available(index)) return index;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> first_value_holding(std::span<const ValuedRect> cells,
                                                 ClientPoint point) {
  for (const ValuedRect& cell : cells) {
    // A negative value wraps here: -1 comes back as 4294967295.
    if (cell.rect.contains(point)) return static_cast<std::uint32_t>(cell.value);
  }
  return std::nullopt;
}

}  // namespace hq7
