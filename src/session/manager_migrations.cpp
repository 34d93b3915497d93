/*
 * Brings a loaded image up to the record set of the cold construction through two entry points,
 * one for the singletons, choice task and format stack, one for the manager's panel members. In
 * both, a zero address word marks a record as absent and it is placed at a fixed position; the
 * first entry point also tests the shape of a record that is present. The panel step must first
 * find out whether an old record lies at guest address 0, as this decides what is copied and which
 * words are moved. Any refusal is an exception thrown before commit.
 */
#include "session/manager_migrations.h"

#include <stdexcept>
#include <vector>

#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/memory_panel.h"
#include "session/cold_arena.h"
#include "session/cold_engine_records.h"

namespace hq7 {

namespace {

using M = ManagerRecord;
using A = MigrationArena;

// The choice task's slots 10 to 12 of the pool, and the words it is recognised by.
constexpr std::uint32_t kFirstChoiceSlot = EffectTaskPool::kTaskSize * ChoiceTask::kFirstSlot;
// Start of the last slot, not its end, so the range test on a task address includes it.
constexpr std::uint32_t kLastChoiceSlot =
    EffectTaskPool::kTaskSize * (ChoiceTask::kFirstSlot + ChoiceTask::kSlotCount - 1);
// The highest pool address whose 37 tasks all lie in the image.
constexpr std::uint32_t kLastPoolAddress =
    kGuestRamSize - EffectTaskPool::kTaskSize * EffectTaskPool::kSlotCount;
// Only this many bytes of an existing payload go through ram.check; none of their values are
// compared.
constexpr std::uint32_t kChoicePayloadChecked = 32;

// The panel words of the game's data.
struct PanelWord {
  static constexpr std::uint32_t kStateA = 0x2387D0;
  static constexpr std::uint32_t kStateB = 0x2387D4;
  static constexpr std::uint32_t kPanel = 0x236730;
  static constexpr std::uint32_t kRequestCount = 0x235FA8;
  static constexpr std::uint32_t kRequestRoutines = 0x23A6E0;
  static constexpr std::uint32_t kRequestArguments = 0x23A720;
  static constexpr std::uint32_t kRequestArgumentStride = 16;
  static constexpr std::uint32_t kMaxRequests = 16;
  // The panel manager setter, whose requests carry a panel field's address.
  static constexpr std::uint32_t kManagerSetter = 0x14A048;
};

// The fields of the memory panel that an older image keeps at guest address 0: its words 0 and 4
// (the set-up flag 1 and a count of 1 to the capacity) mark it there.
constexpr std::uint32_t kFieldAt8 = MemoryPanel::kCell;
// As the old record starts at address 0, a field's offset is also its guest address, so stored
// words can be compared with these constants directly.
constexpr std::uint32_t kFieldAt12 = MemoryPanel::kSelection;
constexpr std::uint32_t kFieldAt212 = MemoryPanel::kCellValues;

void check_singletons(GuestRam& ram, std::uint32_t start, std::uint32_t end) {
  for (std::uint32_t k = 0; k < kColdSingletonTable.size(); ++k) {
    const ColdSingletonRow& row = kColdSingletonTable[k];
    const std::uint32_t slot = start + kColdSingletonBlock * k;
    const std::uint32_t object = ram.load32(row.word);
    if (object == 0) {
      place_singleton(ram, row, slot);
      continue;
    }
    // An object outside the arena is accepted where it lies, but one inside must be in its row's
    // own slot, or it could overlap space set aside for other rows. Row 2 belongs at start + 128,
    // so start + 64 is refused even with the right virtual table.
    const bool misplaced = object >= start && object < end && object != slot;
    if (misplaced || ram.load32(object) != row.vtable ||
        (row.second_vtable != 0 && ram.load32(object + 4) != row.second_vtable)) {
      throw std::runtime_error(kSavedContextMismatchMessage);
    }
  }
}

void check_choice_task(GuestRam& ram, std::uint32_t manager, std::uint32_t start,
                       std::uint32_t end) {
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  // Bounding the pool first keeps the slot sums below from wrapping and the task words inside
  // guest memory.
  if (pool < 1 || pool > kLastPoolAddress) throw std::runtime_error(kInvalidSavedTaskPoolMessage);
  const std::uint32_t task = ram.load32(manager + M::kChoiceTask);
  if (task == 0) {
    // The payload arena ends where the format stack begins, at start + 1920, or at a smaller end,
    // so placing the payload cannot reach the stack's space.
    const std::uint32_t payload_end = start + A::kFormatStack < end ? start + A::kFormatStack : end;
    ColdArena arena(start + A::kChoicePayload, payload_end);
    place_choice_task(ram, arena, manager);
    return;
  }
  // The remainder refuses an address in the middle of a slot. This test also comes first in the
  // condition below, so no task word is loaded from an address that is not a choice slot.
  const bool in_slots = task >= pool + kFirstChoiceSlot && task <= pool + kLastChoiceSlot &&
                        (task - pool) % EffectTaskPool::kTaskSize == 0;
  if (!in_slots || ram.load32(task + EffectTask::kActive) == 0 ||
      ram.load32(task + EffectTask::kMode) != ChoiceTask::kMode ||
      ram.load32(task + EffectTask::kDrawRoutine) != ChoiceTask::kDrawRoutine ||
      ram.load32(task + EffectTask::kPayload) == 0) {
    throw std::runtime_error(kSavedChoiceTaskMismatchMessage);
  }
  ram.check(ram.load32(task + EffectTask::kPayload), kChoicePayloadChecked);
}

void check_format_stack(GuestRam& ram, std::uint32_t manager, std::uint32_t start,
                        std::uint32_t end) {
  const std::uint32_t stack = ram.load32(manager + M::kFormatStack);
  const std::uint32_t own_stack = start + A::kFormatStack;
  const std::uint32_t own_element = start + A::kFormatStackElement;
  if (stack == 0) {
    // Stack and element lie at 1920 and 1984, so building them takes the full 2048 bytes. A
    // shorter arena is still accepted when the image already has its stack.
    if (end - start < A::kFullSize) throw std::runtime_error(kMissingFormatStackMessage);
    place_format_stack(ram, manager, own_stack, own_element);
    return;
  }
  const bool placed = stack == own_stack || stack < start || stack >= end;
  // A misplaced stack is not read at all: element becomes 0 and the test below raises.
  const std::uint32_t element = placed ? ram.load32(stack + FormatStack::kElements) : 0;
  // A count equal to the capacity is a full stack and passes. The arena's own stack must use the
  // arena's own element, while a stack elsewhere may keep its elements at any non-zero address
  // that ram.check accepts.
  if (!placed || ram.load32(stack + FormatStack::kCapacity) != kFormatStackCapacity ||
      ram.load32(stack + FormatStack::kCount) > kFormatStackCapacity ||
      ram.load32(stack + FormatStack::kElementSize) != kFormatStackElementSize || element == 0 ||
      (stack == own_stack && element != own_element)) {
    throw std::runtime_error(kSavedFormatStackMismatchMessage);
  }
  ram.check(element, kFormatStackElementSize);
}

void rebase_panel_words(GuestRam& ram) {
  // Old words count from address 0, so adding the new base is enough: 8 becomes 0x1351288.
  const auto rebase = [&ram](std::uint32_t word) {
    ram.store32(word, ram.load32(word) + A::kPanelRecord);
  };
  // The caller has already found the old values in these two words, so they are written outright;
  // the panel word below may hold something else and is then left alone.
  ram.store32(PanelWord::kStateA, A::kPanelRecord + kFieldAt212);
  ram.store32(PanelWord::kStateB, A::kPanelRecord + kFieldAt12);
  if (ram.load32(PanelWord::kPanel) == kFieldAt8) rebase(PanelWord::kPanel);
  const std::uint32_t count = ram.load32(PanelWord::kRequestCount);
  // Sixteen 4-byte routines from 0x23A6E0 end at 0x23A720, where the arguments begin, so a larger
  // count would read arguments as routines.
  if (count > PanelWord::kMaxRequests) throw std::runtime_error(kInvalidPanelRequestCountMessage);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t argument =
        PanelWord::kRequestArguments + PanelWord::kRequestArgumentStride * i;
    const std::uint32_t field = ram.load32(argument);
    // For another routine 8 or 12 may be a plain number, so only the setter's arguments are taken
    // as addresses.
    if ((field == kFieldAt8 || field == kFieldAt12) &&
        ram.load32(PanelWord::kRequestRoutines + 4 * i) == PanelWord::kManagerSetter) {
      rebase(argument);
    }
  }
}

}  // namespace

void migrate_saved_choice_tasks(GuestRam& ram, std::uint32_t manager, std::uint32_t start,
                                std::uint32_t end) {
  // The sum is made in 64 bits so that a high start cannot wrap below end. Only singletons and
  // payload must fit here; the format stack's larger need is tested when it has to be placed.
  const bool valid = start >= kLowestColdArena && start % ColdArena::kAlignment == 0 &&
                     end <= kGuestRamSize && manager != 0 &&
                     std::uint64_t{start} + A::kChoicePayload + ChoiceTask::kPayloadSize <= end &&
                     ram.load32(kManagerAddressWord) == manager && !ram.in_transaction();
  if (!valid) throw std::runtime_error(kInvalidChoiceMigrationMessage);
  GuestTransaction transaction(ram);
  check_singletons(ram, start, end);
  check_choice_task(ram, manager, start, end);
  check_format_stack(ram, manager, start, end);
  transaction.commit();
}

void migrate_saved_panel_manager(GuestRam& ram, std::uint32_t manager) {
  if (manager == 0 || ram.load32(kManagerAddressWord) != manager) {
    throw std::runtime_error(kInvalidSavedPanelManagerMessage);
  }
  GuestTransaction transaction(ram);
  if (ram.load32(manager + M::kPanelBlock) == 0) {
    ram.store32(manager + M::kPanelBlock, A::kPanelBlock);
  }
  if (ram.load32(manager + M::kPanelRecord) == 0) {
    // Either sign gets the old record copied, but the panel words are moved only when both state
    // words hold the old addresses.
    const bool rebase = ram.load32(PanelWord::kStateA) == kFieldAt212 &&
                        ram.load32(PanelWord::kStateB) == kFieldAt12;
    const std::uint32_t count = ram.load32(MemoryPanel::kCount);
    const bool record_at_zero =
        ram.load32(MemoryPanel::kSetUp) == 1 && count >= 1 && count <= MemoryPanel::kCapacity;
    if (rebase || record_at_zero) {
      std::vector<std::uint8_t> record(MemoryPanel::kSize);
      ram.read(0, record);
      ram.write(A::kPanelRecord, record);
    } else {
      // Clearing the first word, the set-up flag, is enough to make the new record read as not set
      // up.
      ram.store32(A::kPanelRecord, 0);
    }
    if (rebase) rebase_panel_words(ram);
    ram.store32(manager + M::kPanelRecord, A::kPanelRecord);
  }
  transaction.commit();
}

}  // namespace hq7
