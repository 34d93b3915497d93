#pragma once

// Hit tests over the rectangles the painter recorded in its last pass, so a click always matches
// what is on screen.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "shell/window_layout.h"

namespace hq7 {

// A painted cell or choice and the value a hit on it gives.
struct ValuedRect {
  ClientRect rect;
  std::int32_t value = 0;
  friend bool operator==(const ValuedRect&, const ValuedRect&) = default;
};

// The index of the first rectangle holding the point.
std::optional<std::uint32_t> first_rect_holding(std::span<const ClientRect> rects,
                                                ClientPoint point);

// The index of the first rectangle holding the point whose item is available.
std::optional<std::uint32_t> first_available_rect_holding(
    std::span<const ClientRect> rects, ClientPoint point,
    const std::function<bool(std::uint32_t)>& available);

// The value of the first cell holding the point.
std::optional<std::uint32_t> first_value_holding(std::span<const ValuedRect> cells,
                                                 ClientPoint point);

}  // namespace hq7
