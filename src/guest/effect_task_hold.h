#pragma once

// The manager's hold on the task of the script's screen effect (24 bytes at manager +720): the
// effect's running flag, the task the last start launched, and the routine words of that task
// that the readback takes away while it runs, saved here until they are written back.

#include <cstdint>

namespace hq7 {

struct EffectTaskHold {
  // Offset of the record in the manager record.
  static constexpr std::uint32_t kInManager = 720;
  static constexpr std::uint32_t kSize = 24;

  // 1 from the start of a screen effect until its end; the script's effect commands wait on it.
  static constexpr std::uint32_t kActive = 0;
  // The task the last start launched, or 0 when it launched nothing.
  static constexpr std::uint32_t kTask = 4;
  // 1 while the task's update or draw routine is held (its word in the task is then 0).
  static constexpr std::uint32_t kUpdateHeld = 8;
  static constexpr std::uint32_t kDrawHeld = 12;
  static constexpr std::uint32_t kSavedUpdate = 16;
  static constexpr std::uint32_t kSavedDraw = 20;
};

}  // namespace hq7
