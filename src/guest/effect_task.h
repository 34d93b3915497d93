#pragma once

// The game's effect task pool: a fixed array of 48-byte task slots whose address the game keeps
// in one guest word. Screen effects, notices and the menu's widgets each run as a task that the
// game steps and draws every frame. Offsets are bytes from a task's guest address.

#include <cstdint>

namespace hq7 {

struct EffectTaskPool {
  // Guest word holding the pool's address; 0 while the game has no pool.
  static constexpr std::uint32_t kAddressWord = 0x2388BC;
  static constexpr std::uint32_t kTaskSize = 48;
  static constexpr std::uint32_t kSlotCount = 37;

  static constexpr std::uint32_t task(std::uint32_t pool, std::uint32_t slot) {
    return pool + kTaskSize * slot;
  }
};

struct EffectTask {
  // Non-zero while the slot holds a running task.
  static constexpr std::uint32_t kActive = 0;
  // Set when the task's owner asks it to stop; the task then waits to be freed.
  static constexpr std::uint32_t kStopRequest = 4;
  static constexpr std::uint32_t kMode = 8;
  static constexpr std::uint32_t kDrawRoutine = 24;
  static constexpr std::uint32_t kCleanupRoutine = 32;
  // Set while the manager's input entries hold the game's tasks.
  static constexpr std::uint32_t kPaused = 36;
  // Guest address of the task's own data.
  static constexpr std::uint32_t kPayload = 44;
};

}  // namespace hq7
