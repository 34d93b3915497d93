#pragma once

// The window's view of the name input: name_grid_cell reads the guest records of the editor that
// takes the input (the name editor or the answer keyboard) into a host record for the painter,
// the pointer hit test and the verification scenarios; select_name_grid_cell moves the answer
// keyboard's cursor to the cell under the pointer, so that a click can act as the decide button.

#include <cstdint>
#include <string>
#include <vector>

#include "guest/guest_ram.h"

namespace hq7 {

struct NameGridCell {
  // row x 15 + column, rows counted from the group's first row.
  std::int32_t index = 0;
  std::int32_t column = 0;
  // The row on the visible page for the name editor, the grid row for the answer keyboard.
  std::int32_t row = 0;
  // Empty or one two-byte Shift-JIS character.
  std::string text;
  // ' ', 'N', 'I', 'A' on the name grid; ' ' or '+' on the answer keyboard.
  std::uint8_t attribute = ' ';

  friend bool operator==(const NameGridCell&, const NameGridCell&) = default;
};

struct NameGridGroup {
  static constexpr std::int32_t kPositions = 6;

  std::uint8_t valid = 0;
  std::uint8_t confirming = 0;
  std::int32_t slot = 0;
  // The group (0 to 10) on the name editor, the cursor column on the answer keyboard.
  std::int32_t group_or_column = 0;
  std::int32_t cursor = 0;
  std::int32_t option = 0;
  std::int32_t positions = kPositions;
  std::string name;
  std::vector<NameGridCell> cells;

  // Releases the texts, the cells and the name: the group is empty again.
  void destroy() { *this = NameGridGroup{}; }
};

// Reads guest memory only. An editor whose group is at or beyond its group count raises
// "Invalid 11BE28 grid group".
NameGridGroup name_grid_cell(GuestRam& ram, std::uint32_t manager);

// True when cell (taken unsigned) is a non-blank key of the answer keyboard that takes the input
// and is not confirming; its column and row then become the keyboard's cursor.
bool select_name_grid_cell(GuestRam& ram, std::uint32_t manager, std::int32_t cell);

// The two bytes of answer keyboard cell i (0 to 89).
std::string answer_key_text(GuestRam& ram, std::uint32_t cell);

}  // namespace hq7
