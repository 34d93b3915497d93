#pragma once

// The game's effect task pool: a fixed array of 48-byte task slots whose address the game keeps
// in one guest word. Screen effects, notices and the menu's widgets each run as a task that the
// game steps and draws every frame. Offsets are bytes from a task's guest address.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/memory_map.h"

namespace hq7 {

inline constexpr char kEffectPoolUnavailableMessage[] =
    "Original ScenePack effect task pool unavailable";
inline constexpr char kModeZeroPoolExhaustedMessage[] = "179B58 mode-zero task pool exhausted";
inline constexpr char kEffectHeapUnavailableMessage[] =
    "Original ScenePack effect task heap unavailable";
inline constexpr char kSlotWorkspaceMessage[] =
    "Original effect allocation exceeds its reserved task slot";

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

  // The ScenePack effects' mode-zero slots 13 to 22, the mode-three slots 23 to 32 (letter blur
  // and name entry) and the mode-four slots 33 to 36 (interval widget and readback).
  static constexpr std::uint32_t kFirstModeZeroSlot = 13;
  static constexpr std::uint32_t kFirstModeThreeSlot = 23;
  static constexpr std::uint32_t kFirstModeFourSlot = 33;
  static constexpr std::uint32_t kModeSlotCount = 10;
  // The size of each mode-zero slot's workspace.
  static constexpr std::uint32_t kWorkspaceSize = kEffectSlotWorkspaceSize;

  static constexpr std::uint32_t task(std::uint32_t pool, std::uint32_t slot) {
    return pool + kTaskSize * slot;
  }

  // The first free mode-zero slot, zeroed and taken (active word 1, mode 0); its address. Raises
  // "Original ScenePack effect task pool unavailable" while the game has no pool and
  // "179B58 mode-zero task pool exhausted" when all ten are taken.
  static std::uint32_t allocate_mode_zero(GuestRam& ram);
  // A mode-zero task whose payload word holds its slot's area of the generic payloads in the
  // effect task heap. A heap of 0 raises "Original ScenePack effect task heap unavailable" before
  // any slot is taken.
  static std::uint32_t allocate_with_payload(GuestRam& ram, std::uint32_t heap);
  // The workspace of the mode-zero task for size bytes. A task that is not at the start of a
  // mode-zero slot, or a size above kWorkspaceSize, raises
  // "Original effect allocation exceeds its reserved task slot".
  static std::uint32_t slot_workspace(GuestRam& ram, std::uint32_t task, std::uint32_t size);
};

// The effect task heap's fixed payload areas, by the slot index k of the task counted from the
// first slot of its range (slot k of the screen tasks, slot 13 + k of the mode-zero ones), or by
// j for the mode-four slot 33 + j. Offsets from the heap's address.
struct EffectTaskHeap {
  static constexpr std::uint32_t kSlidePayloads = 0;
  static constexpr std::uint32_t kSlidePayloadSize = 32;
  static constexpr std::uint32_t kGenericPayloads = 512;
  static constexpr std::uint32_t kGenericPayloadSize = 64;
  static constexpr std::uint32_t kGradeFilterPayloads = 1280;
  static constexpr std::uint32_t kGradeFilterPayloadSize = 80;
  static constexpr std::uint32_t kLargePayloads = 8192;
  static constexpr std::uint32_t kLargePayloadSize = 400;
  static constexpr std::uint32_t kCirclePayloads = 12288;
  static constexpr std::uint32_t kCirclePayloadSize = 64;
  static constexpr std::uint32_t kIntervalWidgets = 13312;
  static constexpr std::uint32_t kIntervalWidgetSize = 16;

  static constexpr std::uint32_t area(std::uint32_t heap, std::uint32_t offset, std::uint32_t size,
                                      std::uint32_t k) {
    return heap + offset + size * k;
  }
  static constexpr std::uint32_t generic(std::uint32_t heap, std::uint32_t k) {
    return area(heap, kGenericPayloads, kGenericPayloadSize, k);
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
