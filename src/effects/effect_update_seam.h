#pragma once

// The frame's update of the running ScenePack effects while none of their native updates exists:
// the effect slots are walked in the game's order, each running task's payload is checked where
// its update expects one, and any task that has an update routine is refused by that routine.

#include <cstdint>

#include "effects/effect_commands.h"
#include "guest/guest_ram.h"
#include "guest/source_services.h"

namespace hq7 {

inline constexpr char kUnexpectedTaskHeapMessage[] = "Unexpected original ScenePack task heap";
inline constexpr char kGradeFilterAllocationMessage[] = "Unexpected grade filter task allocation";
inline constexpr char kExpandBlurAllocationMessage[] = "Unexpected expand blur task allocation";

// The slots of the pool that the frame's effect update walks, and where the payloads of the
// effect tasks in slot 13 + k lie in the effect task heap.
struct EffectUpdateSlots {
  // The mode-zero slots, each updated by its task's update routine.
  static constexpr std::uint32_t kFirstEffect = 13;
  static constexpr std::uint32_t kEndEffect = 23;
  // The mode-three slots, of which only the letter blur is updated here.
  static constexpr std::uint32_t kFirstLetter = 23;
  static constexpr std::uint32_t kEndLetter = 33;
  static constexpr std::uint32_t kLetterBlurUpdate = 0x17F7F0;

  static constexpr std::uint32_t generic_payload(std::uint32_t heap, std::uint32_t k) {
    return heap + 512 + 64 * k;
  }
  static constexpr std::uint32_t grade_filter_payload(std::uint32_t heap, std::uint32_t k) {
    return heap + 1280 + 80 * k;
  }
  static constexpr std::uint32_t expand_blur_payload(std::uint32_t heap, std::uint32_t k) {
    return heap + 8192 + 400 * k;
  }
};

// Steps every effect task once: nothing while the game has no pool; in slots 13 to 22 a task that
// is active, not paused and has an update routine, and in slots 23 to 32 a letter blur of that
// kind, raises "Unrecovered ScenePack effect source 0x" and the routine, after the payload check
// of that routine ("Unexpected grade filter task allocation", "Unexpected expand blur task
// allocation", "Unexpected original ScenePack task heap").
void update_effect_tasks(GuestRam& ram, std::uint32_t heap, SourceServices& services);

}  // namespace hq7
