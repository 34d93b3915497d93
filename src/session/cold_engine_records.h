#pragma once

// The engine records that the game's constructors would leave, written in their exact shape: an
// object of the singleton table, the manager's text format stack, the choice task in the effect
// task pool and an entry of the save-area registry. The session's construction places all four;
// the migration of an older saved image completes the first three. Each writes with journaled
// stores, so inside a caller's transaction every change rolls back with it.

#include <array>
#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/object_singleton_table.h"
#include "session/cold_arena.h"

namespace hq7 {

inline constexpr char kChoiceTaskPoolExhaustedMessage[] = "17D2A8 choice task pool exhausted";
inline constexpr char kRegistryCapacityMessage[] = "Cold manager registry capacity exceeded";

// One object of the singleton table as the construction places it. The getter is the game routine
// that would have made the object; it is never called.
struct ColdSingletonRow {
  std::uint32_t getter = 0;
  std::uint32_t word = 0;
  std::uint32_t vtable = 0;
  // 0 for an object with one vtable.
  std::uint32_t second_vtable = 0;
};

inline constexpr std::uint32_t kColdSingletonBlock = 64;

namespace cold_singleton_rows {

consteval ColdSingletonRow of_word(std::uint32_t word) {
  const ObjectClass& c = object_class_of_word(word);
  return {c.getter, c.word, c.vtable, c.secondary_vtable};
}

}  // namespace cold_singleton_rows

// The order in which the construction places the objects, which fixes their addresses.
inline constexpr std::array<ColdSingletonRow, ObjectSingletonTable::kClassCount>
    kColdSingletonTable = [] {
      using cold_singleton_rows::of_word;
      return std::array<ColdSingletonRow, ObjectSingletonTable::kClassCount>{{
          of_word(0x235F20), of_word(0x235F24), of_word(0x235F28), of_word(0x235F2C),
          of_word(0x235F04), of_word(0x235F1C), of_word(0x235F18), of_word(0x235F14),
          of_word(0x235F10), of_word(0x235F08), of_word(0x235F0C), of_word(0x235F30),
          of_word(0x235F34), of_word(0x235F38), of_word(0x235F40), of_word(0x235F50),
          of_word(0x235F54), of_word(0x235F58), of_word(0x235F5C), of_word(0x235F60),
          of_word(0x235F64), of_word(0x235F68), of_word(0x235F6C), of_word(0x235F70),
          of_word(0x235F74), of_word(0x235F3C),
      }};
    }();

// The text format stack that the construction and the migrations place: one 12-byte element.
inline constexpr std::uint32_t kFormatStackCapacity = 1;
inline constexpr std::uint32_t kFormatStackElementSize = 12;

// The choice task that the game's routine 0x17D2A8 sets up, in one of three slots of the pool.
struct ChoiceTask {
  static constexpr std::uint32_t kFirstSlot = 10;
  static constexpr std::uint32_t kSlotCount = 3;
  static constexpr std::uint32_t kUpdateRoutine = 0x17D3E0;
  static constexpr std::uint32_t kDrawRoutine = 0x17D450;
  static constexpr std::uint32_t kCleanupRoutine = 0x17D4D0;
  static constexpr std::uint32_t kMode = 1;
  // The game's byte from which the payload takes its level, as an integer and as a float.
  static constexpr std::uint32_t kLevelByte = 0x237360;
  static constexpr std::uint32_t kPayloadSize = 64;
};

struct ChoiceTaskPayload {
  static constexpr std::uint32_t kLevel = 12;
  static constexpr std::uint32_t kLevelFloats = 16;
  static constexpr std::uint32_t kLevelFloatCount = 3;
  static constexpr std::uint32_t kLastWord = 28;
};

// The first task of slots first_slot to first_slot + slot_count - 1 of pool that is not active,
// or 0 when all are.
std::uint32_t first_free_task(GuestRam& ram, std::uint32_t pool, std::uint32_t first_slot,
                              std::uint32_t slot_count);

// The vtable word at block + 0, the second vtable word at block + 4 when the row has one, then
// the block's address in the row's singleton word. Checks only the guest bounds.
void place_singleton(GuestRam& ram, const ColdSingletonRow& row, std::uint32_t block);

// The stack record {capacity 1, count 0, element size 12, element} at stack, and its address at
// manager + 672.
void place_format_stack(GuestRam& ram, std::uint32_t manager, std::uint32_t stack,
                        std::uint32_t element);

// The choice task in the first free slot of 10 to 12 of the pool in guest word 0x2388BC, its
// payload from the arena, and the task's address at manager + 88; returns that address. Refused
// before anything is reserved or written with "17D2A8 choice task pool exhausted".
std::uint32_t place_choice_task(GuestRam& ram, ColdArena& arena, std::uint32_t manager);

// Appends {object, 64} to the registry and raises its count; a 21st entry is refused with "Cold
// manager registry capacity exceeded" before anything is written.
void register_save_area(GuestRam& ram, std::uint32_t registry, std::uint32_t object);

}  // namespace hq7
