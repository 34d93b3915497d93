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
  static constexpr std::uint32_t kTaskWords = kTaskSize / 4;
  static constexpr std::uint32_t kSlotCount = 37;
  // Slots 0 to 12 hold the full-screen transitions; the first ten of them are the ones the
  // allocation of mode 2 hands out, the other three are filled by other modes of the game.
  static constexpr std::uint32_t kVisualSlotCount = 13;
  static constexpr std::uint32_t kMode2SlotCount = 10;

  static constexpr std::uint32_t task(std::uint32_t pool, std::uint32_t slot) {
    return pool + kTaskSize * slot;
  }
};

struct EffectTask {
  // Non-zero while the slot holds a running task.
  static constexpr std::uint32_t kActive = 0;
  // Set when the task's owner asks it to stop; the task then waits to be freed.
  static constexpr std::uint32_t kStopRequest = 4;
  // The allocation mode that took the slot (2 for the visual tasks).
  static constexpr std::uint32_t kMode = 8;
  // 0, 1 or 2; only tasks in phase 0 or 2 are drawn.
  static constexpr std::uint32_t kPhase = 12;
  static constexpr std::uint32_t kDone = 16;
  // Routine words: guest addresses of the game routines that step, draw, change and clean up
  // the task (0 = none).
  static constexpr std::uint32_t kUpdateRoutine = 20;
  static constexpr std::uint32_t kDrawRoutine = 24;
  static constexpr std::uint32_t kChangeRoutine = 28;
  static constexpr std::uint32_t kCleanupRoutine = 32;
  // Set while the manager's input entries hold the game's tasks; a paused task is not stepped.
  static constexpr std::uint32_t kPaused = 36;
  // 1 keeps the task from being drawn.
  static constexpr std::uint32_t kHidden = 40;
  // Guest address of the task's own data.
  static constexpr std::uint32_t kPayload = 44;

  static constexpr std::uint32_t kMode2 = 2;
};

}  // namespace hq7
