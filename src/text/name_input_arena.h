#pragma once

// The name input's private bump arena in guest memory, the set-up made once for a new game, the
// payloads of the name-entry effect tasks, and the two steps a tick takes for the name entry:
// freeing its stopped tasks and running a pending panel callback.

#include <cstdint>
#include <span>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/source_services.h"

namespace hq7 {

inline constexpr char kNameEntrySetupMessage[] = "Invalid new-game source name entry state";
inline constexpr char kNameArenaExhaustedMessage[] = "Original name input arena exhausted";
inline constexpr char kNameTaskAllocationMessage[] = "Invalid name editor task allocation";

struct NameInputArena {
  // n bytes on the next 16-byte boundary; raises kNameArenaExhaustedMessage when they do not fit
  // or the arena was never set up. Zero-byte requests succeed.
  static std::uint32_t allocate(GuestRam& ram, std::uint32_t n);
};

// Sets up the name entry of a new game from the contents of "SCENARIO/namkan.txt" (1 to 8,192
// bytes) while the session is constructed: the arena, the manager's NameInputBlock, the name
// input objects with their grid and the task records. Runs in a transaction of its own (the
// caller holds none); any failure rolls the whole set-up back.
void start_new_game_name_entry(GuestRam& ram, std::uint32_t manager,
                               std::span<const std::uint8_t> namkan);

// The NameEditorTaskRecord of a mode-three task in slots 23 to 32, for a request of 324 or 48
// bytes; anything else raises kNameTaskAllocationMessage.
std::uint32_t allocate_name_editor_task(GuestRam& ram, std::uint32_t task, std::uint32_t size);

// Frees the name-entry tasks of slots 23 to 32 that were asked to stop, without running their
// cleanup routines.
void refresh_name_editor_tasks(GuestRam& ram);

// Runs the game's panel callbacks (0x135080) when the panel request word is set, then clears it.
void run_pending_panel_callback(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                SourceServices& services);

}  // namespace hq7
