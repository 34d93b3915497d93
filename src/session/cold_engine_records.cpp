/*
 * Writes the starting contents of engine records into guest memory and links each into the word,
 * manager or registry through which it is found. Callers supply the storage, except that the
 * choice task searches the task pool for a slot and takes its payload from the arena.
 */
#include "session/cold_engine_records.h"

#include <stdexcept>

#include "guest/ee_float.h"
#include "guest/effect_task.h"
#include "guest/manager_record.h"
#include "guest/save_area_registry.h"

namespace hq7 {

namespace {

constexpr std::uint32_t kRegisteredSize = 64;

}  // namespace

std::uint32_t first_free_task(GuestRam& ram, std::uint32_t pool, std::uint32_t first_slot,
                              std::uint32_t slot_count) {
  // The slot found is not claimed, so a second search returns the same one until its active word
  // is set. A result of 0 means that none is free.
  for (std::uint32_t k = 0; k < slot_count; ++k) {
    const std::uint32_t task = EffectTaskPool::task(pool, first_slot + k);
    if (ram.load32(task + EffectTask::kActive) == 0) return task;
  }
  return 0;
}

void place_singleton(GuestRam& ram, const ColdSingletonRow& row, std::uint32_t block) {
  ram.store32(block, row.vtable);
  // With no second vtable, the word at +4 is left as it was.
  if (row.second_vtable != 0) ram.store32(block + 4, row.second_vtable);
  ram.store32(row.word, block);
}

void place_format_stack(GuestRam& ram, std::uint32_t manager, std::uint32_t stack,
                        std::uint32_t element) {
  ram.store32(stack + FormatStack::kCapacity, kFormatStackCapacity);
  ram.store32(stack + FormatStack::kCount, 0);
  ram.store32(stack + FormatStack::kElementSize, kFormatStackElementSize);
  ram.store32(stack + FormatStack::kElements, element);
  ram.store32(manager + ManagerRecord::kFormatStack, stack);
}

std::uint32_t place_choice_task(GuestRam& ram, ColdArena& arena, std::uint32_t manager) {
  const std::uint32_t task = first_free_task(ram, ram.load32(EffectTaskPool::kAddressWord),
                                             ChoiceTask::kFirstSlot, ChoiceTask::kSlotCount);
  if (task == 0) throw std::runtime_error(kChoiceTaskPoolExhaustedMessage);
  // Both steps that can refuse, the slot search and this reservation, come before the first guest
  // write, so a failure leaves the task and the manager untouched.
  const std::uint32_t payload = arena.reserve(ChoiceTask::kPayloadSize);

  for (std::uint32_t w = 0; w < EffectTaskPool::kTaskWords; ++w) ram.store32(task + 4 * w, 0);
  ram.store32(task + EffectTask::kActive, 1);
  ram.store32(task + EffectTask::kMode, ChoiceTask::kMode);
  ram.store32(task + EffectTask::kUpdateRoutine, ChoiceTask::kUpdateRoutine);
  ram.store32(task + EffectTask::kDrawRoutine, ChoiceTask::kDrawRoutine);
  ram.store32(task + EffectTask::kCleanupRoutine, ChoiceTask::kCleanupRoutine);
  ram.store32(task + EffectTask::kPayload, payload);

  for (const std::uint32_t offset : {0u, 4u, 8u, ChoiceTaskPayload::kLastWord}) {
    ram.store32(payload + offset, 0);
  }
  // The level is stored once as an integer and then as single-precision bit patterns: a level of 3
  // gives the word 3 and floats of 0x40400000.
  const std::uint8_t level = ram.load8(ChoiceTask::kLevelByte);
  ram.store32(payload + ChoiceTaskPayload::kLevel, level);
  const std::uint32_t level_float = EeScalarArithmetic::int_to_single(level);
  for (std::uint32_t i = 0; i < ChoiceTaskPayload::kLevelFloatCount; ++i) {
    ram.store32(payload + ChoiceTaskPayload::kLevelFloats + 4 * i, level_float);
  }
  ram.store32(manager + ManagerRecord::kChoiceTask, task);
  return task;
}

void register_save_area(GuestRam& ram, std::uint32_t registry, std::uint32_t object) {
  const std::uint32_t count = ram.load32(registry + SaveAreaRegistry::kEntryCount);
  if (count >= SaveAreaRegistry::kMaxEntries) throw std::runtime_error(kRegistryCapacityMessage);
  // The old count is the index of the new entry. Nothing looks for duplicates, so registering an
  // object twice takes two entries.
  const std::uint32_t entry = SaveAreaRegistry::entry(registry, count);
  ram.store32(entry + SaveAreaRegistry::kEntryObject, object);
  ram.store32(entry + SaveAreaRegistry::kEntryBytes, kRegisteredSize);
  ram.store32(registry + SaveAreaRegistry::kEntryCount, count + 1);
}

}  // namespace hq7
