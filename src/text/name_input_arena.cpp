/*
 * Hands out guest memory for the name input and ties it to the game's effect tasks. The set-up
 * opens the arena, copies the grid text into it, builds the input objects and finally reserves one
 * block for the task records. Later task requests are answered from that block by slot number, so
 * they take nothing more from the arena. The tick steps clear stopped tasks and run a requested
 * panel callback.
 */
#include "text/name_input_arena.h"

#include <stdexcept>

#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "text/chart_port_frame.h"
#include "text/name_grid_builder.h"
#include "text/name_input_records.h"

namespace hq7 {
namespace {

using A = NameInputArenaWords;

constexpr std::uint32_t kMaxNamkanBytes = 8192;
// The game's task-heap requests of the name entry's two effect kinds.
constexpr std::uint32_t kEditingTaskRequest = 324;
constexpr std::uint32_t kPromptTaskRequest = 48;
// Runs the game's PanelCallbackTable.
constexpr std::uint32_t kPanelCallbacks = 0x135080;

}  // namespace

// Rounds the top up to a multiple of 16: a top ending in 0x15 gives a block ending in 0x20. An
// unset top of 0, or one so high that adding 15 wraps, falls below kFirst and is refused.
// Comparing n with the space left avoids overflow in candidate + n, and the top moves only on
// success.
std::uint32_t NameInputArena::allocate(GuestRam& ram, std::uint32_t n) {
  const std::uint32_t raised = ram.load32(A::kTop) + 15;
  const std::uint32_t candidate = raised & ~std::uint32_t{15};
  if (raised < A::kFirst || candidate > A::kEnd || n > A::kEnd - candidate) {
    throw std::runtime_error(kNameArenaExhaustedMessage);
  }
  ram.store32(A::kTop, candidate + n);
  return candidate;
}

void start_new_game_name_entry(GuestRam& ram, std::uint32_t manager,
                               std::span<const std::uint8_t> namkan) {
  // A nonzero arena top or an existing block means the set-up has already run, so it cannot be
  // repeated on the same state.
  if (manager == 0 || ram.load32(manager + NameInputManager::kBlock) != 0 ||
      ram.load32(A::kTop) != 0 || namkan.empty() || namkan.size() > kMaxNamkanBytes) {
    throw std::runtime_error(kNameEntrySetupMessage);
  }
  GuestTransaction transaction(ram);
  // Must precede the first allocate, which refuses an arena whose top is still 0.
  ram.store32(A::kTop, A::kFirst);
  const auto count = static_cast<std::uint32_t>(namkan.size());
  const std::uint32_t copy = NameInputArena::allocate(ram, count);
  ram.write(copy, namkan);
  ram.store32(A::kTextCopy, copy);
  // The text's address and size are published before the objects are built, since the grid is made
  // from this text.
  ram.store32(NameInputWords::kSlotAddress, copy);
  ram.store32(NameInputWords::kSlotCount, count);
  const std::uint32_t block = NameInputArena::allocate(ram, NameInputBlock::kSize);
  ram.store32(manager + NameInputManager::kBlock, block);
  ChartPortFrame frame(ram);
  frame.set_word(PortRegister::kA0, block);
  build_name_input_objects(frame);
  ram.store32(A::kTaskRecords, NameInputArena::allocate(ram, NameEditorTaskRecord::kBlockSize));
  transaction.commit();
}

std::uint32_t allocate_name_editor_task(GuestRam& ram, std::uint32_t task, std::uint32_t size) {
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  const std::uint32_t first = EffectTaskPool::task(pool, NameEditorTaskRecord::kFirstSlot);
  const std::uint32_t last = EffectTaskPool::task(pool, NameEditorTaskRecord::kLastSlot);
  const std::uint32_t records = ram.load32(A::kTaskRecords);
  // The remainder test refuses an address inside a task rather than at its start, and the mode is
  // read only once the address is known to be in range.
  if (pool == 0 || task < first || task > last || (task - pool) % EffectTaskPool::kTaskSize != 0 ||
      ram.load32(task + EffectTask::kMode) != NameEditorTaskRecord::kMode ||
      (size != kEditingTaskRequest && size != kPromptTaskRequest) || records == 0) {
    throw std::runtime_error(kNameTaskAllocationMessage);
  }
  const std::uint32_t slot = (task - pool) / EffectTaskPool::kTaskSize;
  // The record depends on the slot alone: slot 25 gets the third one. Both request sizes receive
  // the same record, and asking again for the same task returns the same address.
  return records + (slot - NameEditorTaskRecord::kFirstSlot) * NameEditorTaskRecord::kSize;
}

void refresh_name_editor_tasks(GuestRam& ram) {
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  if (pool == 0) return;
  for (std::uint32_t slot = NameEditorTaskRecord::kFirstSlot;
       slot <= NameEditorTaskRecord::kLastSlot; ++slot) {
    const std::uint32_t task = EffectTaskPool::task(pool, slot);
    const std::uint32_t cleanup = ram.load32(task + EffectTask::kCleanupRoutine);
    // The cleanup routine identifies a name-entry task, so other tasks using these slots keep
    // their stop request. The record needs no release because it belongs to the slot.
    if (ram.load32(task + EffectTask::kActive) != 0 &&
        ram.load32(task + EffectTask::kStopRequest) != 0 &&
        (cleanup == NameEditorTaskRecord::kCleanupA ||
         cleanup == NameEditorTaskRecord::kCleanupB)) {
      ram.store32(task + EffectTask::kStopRequest, 0);
      ram.store32(task + EffectTask::kActive, 0);
    }
  }
}

void run_pending_panel_callback(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                SourceServices& services) {
  if (ram.load32(kPanelRequestWord) == 0) return;
  NestedGuestCall(dispatcher, ram, kPanelCallbacks, 0, 0, 0, 0, &services);
  // Cleared after the call, so the callbacks still see the request set; a request they raise
  // themselves is cleared with it.
  ram.store32(kPanelRequestWord, 0);
}

}  // namespace hq7
