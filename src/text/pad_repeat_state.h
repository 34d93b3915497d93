#pragma once

// The game's pad auto-repeat record for the four direction buttons.

#include <cstdint>

namespace hq7 {

struct PadRepeatState {
  // 1 after a feed, 0 after a step that used it.
  static constexpr std::uint32_t kPending = 0x1E41D50;
  // While non-zero the countdown does not run; the game sets it, a feed without a direction
  // clears it.
  static constexpr std::uint32_t kHold = 0x1E41D54;
  // Signed frames until the next repeat.
  static constexpr std::uint32_t kCountdown = 0x1E41D58;
  // 16-bit direction words.
  static constexpr std::uint32_t kCurrent = 0x1E41D60;
  static constexpr std::uint32_t kPrevious = 0x1E41D62;
  static constexpr std::uint32_t kOutput = 0x1E41D64;

  // Up, Right, Down and Left.
  static constexpr std::uint16_t kDirectionBits = 0xF0;
  // Frames from a fresh press to the first repeat, and between later repeats.
  static constexpr std::int32_t kFirstDelay = 30;
  static constexpr std::int32_t kRepeatPeriod = 6;
};

}  // namespace hq7
