// The new game's set-up of the name entry over the bytes of "SCENARIO/namkan.txt". A set-up either
// leaves the arena with the text's copy, the block, the four objects and a grid in which every
// cell holds what its attribute says, all inside the arena and nothing written outside it but the
// block word and the game's singleton and slot words; or it refuses with one of its own messages,
// leaving guest memory exactly as it was. One GuestRam lives for the whole run with the game's
// tables of the name input planted and the regions the set-up may touch filled with a pattern
// once; each run puts them back.

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <utility>

#include "fixtures/namkan_text.h"
#include "guest/guest_ram.h"
#include "harness.h"
#include "text/chart_port_frame.h"
#include "text/name_grid_builder.h"
#include "text/name_input_arena.h"
#include "text/name_input_records.h"

namespace {

using hq7::fuzz::require;
using A = hq7::NameInputArenaWords;
using E = hq7::NameEditorRecord;
using W = hq7::NameInputWords;
using Row = hq7::NameGridRow;

// The manager record, where the name input test machine has it.
constexpr std::uint32_t kManager = 0x300100;

using hq7::fuzz::Window;
// The game's tables, its singleton and slot words, the manager, the arena and the port's stack.
constexpr Window kTables = {0x205000, 0x206000};
constexpr Window kWords = {0x235000, 0x239000};
constexpr Window kManagerWindow = {0x300000, 0x301000};
constexpr Window kArena = {A::kTop, A::kEnd};
constexpr Window kStack = {hq7::ChartPortFrame::kStackTop - 0xE00,
                           hq7::ChartPortFrame::kStackTop + 0x200};
constexpr std::array<Window, 5> kWindows = {kTables, kWords, kManagerWindow, kArena, kStack};

struct Machine {
  Machine() {
    hq7::fixtures::NamkanText::plant_tables(ram);
    // No set-up has run: the arena is empty, the manager has no block and the four singletons
    // are 0.
    for (const std::uint32_t word :
         {A::kTop, A::kTextCopy, A::kTaskRecords, kManager + hq7::NameInputManager::kBlock,
          W::kEditor, W::kKeyboardA, W::kKeyboardB, W::kKeyboardC})
      ram.store32(word, 0);
    windows.keep();
  }

  hq7::GuestRam ram;
  hq7::fuzz::PatternedWindows windows{ram, kWindows};
};

// Every word written outside the arena is one the set-up owns: the manager's block word, the
// slot words and the singletons; the tables and the port's stack are as they were.
void check_outside_the_arena(Machine& machine) {
  const hq7::fuzz::PatternedWindows& windows = machine.windows;
  require(windows.untouched(kTables), "the game's tables changed");
  require(windows.untouched(kStack), "the port's stack reached guest memory");
  require(windows.untouched(kManagerWindow, {kManager + hq7::NameInputManager::kBlock}),
          "manager changed");
  require(windows.untouched(kWords, {W::kSlotAddress, W::kSlotCount, W::kEditor, W::kKeyboardA,
                                     W::kKeyboardB, W::kKeyboardC}),
          "a game word changed that the set-up does not own");
}

bool inside_arena(std::uint32_t address, std::uint32_t size, std::uint32_t top) {
  return address >= A::kFirst && address <= top && size <= top - address;
}

// Each placed cell holds what its attribute says: a row break in column 0, the group's own head
// or an ordinary character in columns 1 to 14, and an empty cell holds 0. Every code placed but the
// first group's head, which is placed twice, is one two-byte code of the text.
void check_grid(hq7::GuestRam& ram, std::uint32_t editor, std::uint32_t top,
                std::span<const std::uint8_t> text) {
  hq7::ChartPortFrame frame(ram);
  require(ram.load32(editor + E::kGroupCount) == E::kGroups, "group count");
  require(ram.load32(editor + E::kTextBase) == A::kFirst, "text cursor base");
  require(ram.load32(editor + E::kTextCount) == text.size(), "text cursor count");
  const std::uint32_t table = ram.load32(editor + E::kGroupTable);
  require(inside_arena(table, hq7::NameGroupEntry::kSize * E::kGroups, top),
          "group table outside the arena");
  std::uint32_t placed = 0;
  for (std::uint32_t group = 0; group < E::kGroups; ++group) {
    const std::uint32_t entry = table + hq7::NameGroupEntry::kSize * group;
    const std::uint32_t count = ram.load32(entry + hq7::NameGroupEntry::kRowCount);
    const std::uint32_t rows = ram.load32(entry + hq7::NameGroupEntry::kRows);
    const std::uint32_t head_entry = hq7::NameInputTables::kGroupHeads + 2 * group;
    const auto own_head =
        static_cast<std::uint16_t>(ram.load8(head_entry) << 8 | ram.load8(head_entry + 1));
    require(count <= text.size() / 2 + 1, "more rows than the text has codes");
    require(inside_arena(rows, count * Row::kSize, top), "group rows outside the arena");
    for (std::uint32_t row = 0; row < count; ++row) {
      for (std::int32_t column = 0; column < E::kColumns; ++column) {
        const auto r = static_cast<std::int32_t>(row);
        const std::uint16_t code = ram.load16(Row::cell(rows, r, column));
        const std::uint8_t attribute = ram.load8(Row::attribute(rows, r, column));
        const bool head = hq7::is_group_head(frame, code);
        const bool row_break = hq7::is_row_break(frame, code);
        switch (attribute) {
          case Row::kEmpty:
            require(code == 0, "empty cell holds a code");
            continue;
          case Row::kRowBreak:
            require(column == 0 && row_break, "row break cell");
            break;
          case Row::kGroupHead:
            require(column != 0 && code == own_head, "group head cell");
            break;
          case Row::kCharacter:
            require(column != 0 && !head && !row_break, "character cell");
            break;
          default:
            hq7::fuzz::broken("unknown cell attribute");
        }
        ++placed;
      }
    }
  }
  require(placed <= text.size() / 2 + 1, "more cells placed than the text has codes");
}

void check_set_up(Machine& machine, std::span<const std::uint8_t> text) {
  hq7::GuestRam& ram = machine.ram;
  require(!ram.in_transaction(), "set-up left its transaction behind");
  check_outside_the_arena(machine);
  const std::uint32_t top = ram.load32(A::kTop);
  require(top >= A::kFirst && top <= A::kEnd, "arena top outside the arena");
  require(ram.load32(A::kTextCopy) == A::kFirst, "text copy not first");
  require(std::memcmp(ram.bytes().data() + A::kFirst, text.data(), text.size()) == 0,
          "copy differs from the text");
  require(ram.load32(W::kSlotAddress) == 0 && ram.load32(W::kSlotCount) == 0xFFFFFFFF,
          "slot not consumed");
  const std::uint32_t block = ram.load32(kManager + hq7::NameInputManager::kBlock);
  require(inside_arena(block, hq7::NameInputBlock::kSize, top), "block outside the arena");
  require(ram.load32(block) == 0, "block word not cleared");
  const std::array<std::pair<std::uint32_t, std::uint32_t>, 4> objects = {
      {{W::kEditor, hq7::NameInputClasses::kEditor},
       {W::kKeyboardA, hq7::NameInputClasses::kKeyboardA},
       {W::kKeyboardB, hq7::NameInputClasses::kKeyboardB},
       {W::kKeyboardC, hq7::NameInputClasses::kKeyboardC}}};
  for (const auto& [singleton, vtable] : objects) {
    const std::uint32_t object = ram.load32(singleton);
    require(inside_arena(object, 4, top) && ram.load32(object) == vtable, "object missing");
  }
  const std::uint32_t records = ram.load32(A::kTaskRecords);
  require(inside_arena(records, hq7::NameEditorTaskRecord::kBlockSize, top) &&
              records + hq7::NameEditorTaskRecord::kBlockSize == top,
          "task records not the last allocation");
  check_grid(ram, ram.load32(W::kEditor), top, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Machine machine;
  const std::span<const std::uint8_t> text(data, size);
  try {
    hq7::start_new_game_name_entry(machine.ram, kManager, text);
    check_set_up(machine, text);
    machine.windows.restore();
  } catch (const std::exception& error) {
    hq7::fuzz::expect_message(error,
                              {hq7::kNameEntrySetupMessage, hq7::kNameArenaExhaustedMessage,
                               hq7::kRepeatedGroupHeadMessage, hq7::kInvalidGridGroupMessage});
    require(!machine.ram.in_transaction() && machine.ram.journal().empty(),
            "refused set-up left a transaction");
    require(machine.windows.untouched(), "refused set-up changed guest memory");
  }
  return 0;
}
