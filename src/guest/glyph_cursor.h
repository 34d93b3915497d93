#pragma once

// The arithmetic of a glyph pool's cursor (GlyphNode): the index of the record that `next` hands
// out and the number of `step` calls that still answer 1. The game's four cursor methods and the
// native readers of the pools both walk a pool with it, so the two always visit the same records.
//
// Words are the guest's 32-bit signed values; sums and differences wrap as the guest's do.

#include <cstdint>

namespace hq7 {

struct GlyphCursorPosition {
  std::int32_t index = 0;
  std::int32_t remaining = 0;

  bool operator==(const GlyphCursorPosition&) const = default;
};

class GlyphCursor {
 public:
  // rewind: every live record once, in take order.
  static constexpr GlyphCursorPosition rewind(std::int32_t used) { return {0, used}; }

  // set_range: records first .. min(last, used - 1). The first index is not clamped, so a
  // negative one gives steps whose record is 0 (see holds) before record 0 is reached.
  static constexpr GlyphCursorPosition set_range(std::int32_t first, std::int32_t last,
                                                 std::int32_t used) {
    const std::int32_t live_last = wrap(static_cast<std::uint32_t>(used) - 1);
    const std::int32_t end = last < live_last ? last : live_last;
    if (end < first) return {first, 0};
    return {first, wrap(static_cast<std::uint32_t>(end) - static_cast<std::uint32_t>(first) + 1)};
  }

  // step: true and one step fewer while steps remain; false (unchanged) once none remain.
  static constexpr bool step(GlyphCursorPosition& position) {
    if (position.remaining <= 0) return false;
    position.remaining -= 1;
    return true;
  }

  // Whether `next` hands out a record at index, 0 <= index < used; it answers 0 otherwise.
  static constexpr bool holds(std::int32_t index, std::int32_t used) {
    return index >= 0 && index < used;
  }

 private:
  static constexpr std::int32_t wrap(std::uint32_t word) { return static_cast<std::int32_t>(word); }
};

}  // namespace hq7
