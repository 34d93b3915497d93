#pragma once

// The manager's periodic timer record (its address is ManagerRecord::kPeriodicTimerRecord):
// while it is active, a wait ends each time its frame counter reaches the limit, whatever the
// pad says, and the counter starts again from 0.

#include <cstdint>

namespace hq7 {

struct PeriodicTimerRecord {
  static constexpr std::uint32_t kActive = 0;
  // The value the script gave when it started the timer.
  static constexpr std::uint32_t kValue = 4;
  // Cleared whenever the timer starts or stops.
  static constexpr std::uint32_t kCleared = 8;
  // Signed words.
  static constexpr std::uint32_t kLimit = 12;
  static constexpr std::uint32_t kCounter = 16;
};

}  // namespace hq7
