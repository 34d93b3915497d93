/*
 * Copies the state of the editor that currently takes input into a host record, and lets a pointer
 * choose a key on the answer keyboard. Both entry points first resolve the editor from the manager
 * and do nothing when there is none. The two kinds of editor share one record layout but use it
 * differently: on an answer keyboard the group field holds the cursor's column and the top row
 * field its row. Selecting a cell is the one operation here that writes guest memory.
 */
#include "text/name_grid_view.h"

#include <stdexcept>

#include "text/name_editor.h"
#include "text/name_grid_builder.h"
#include "text/name_input_records.h"

namespace hq7 {
namespace {

using E = NameEditorRecord;

// The Shift-JIS full-width space, which marks a key position as blank.
constexpr char kFullWidthSpace[] = "\x81\x40";
constexpr std::uint8_t kKeyAttribute = '+';
constexpr std::int32_t kColumns = E::kColumns;
constexpr std::uint32_t kKeyColumns = 15;

// The editor that takes the input, or 0: the block is active, the manager's handler is the name
// entry's and the block's editor is the name editor or an answer keyboard.
std::uint32_t input_editor(GuestRam& ram, std::uint32_t manager) {
  if (manager == 0) return 0;
  const std::uint32_t block = ram.load32(manager + NameInputManager::kBlock);
  if (block == 0 || ram.load32(block + NameInputBlock::kActive) == 0 ||
      ram.load32(manager + NameInputManager::kInputHandler) !=
          ram.load32(NameInputWords::kEntryHandler)) {
    return 0;
  }
  const std::uint32_t editor = ram.load32(block + NameInputBlock::kEditor);
  if (editor == 0) return 0;
  // The editor's first word identifies its class, which is how an answer keyboard is recognised.
  if (editor == ram.load32(NameInputWords::kEditor) ||
      NameInputClasses::is_answer_keyboard(ram.load32(editor))) {
    return editor;
  }
  return 0;
}

std::int32_t signed_word(GuestRam& ram, std::uint32_t address) {
  return static_cast<std::int32_t>(ram.load32(address));
}

void add_answer_keys(GuestRam& ram, std::uint32_t editor, NameGridGroup& group) {
  // Relies on group_or_column having been filled in by the caller. Row 2 and column 3 give cursor
  // 33.
  group.cursor = signed_word(ram, editor + E::kTopRow) * kColumns + group.group_or_column;
  for (std::uint32_t i = 0; i < NameInputTables::kAnswerKeyCount; ++i) {
    std::string text = answer_key_text(ram, i);
    // Blank positions are listed too, marked as empty, so a cell's place in the list equals its
    // index.
    const std::uint8_t attribute = text == kFullWidthSpace ? NameGridRow::kEmpty : kKeyAttribute;
    const auto index = static_cast<std::int32_t>(i);
    group.cells.push_back({index, index % kColumns, index / kColumns, std::move(text), attribute});
  }
}

void add_grid_cells(GuestRam& ram, std::uint32_t editor, NameGridGroup& group) {
  const auto [count, rows] = current_name_group(ram, editor);
  const std::int32_t top = signed_word(ram, editor + E::kTopRow);
  // The cursor and the cell indexes count from the group's first row, while a cell's row counts
  // from the page's top. With top 3, the first cell listed has index 45 and row 0.
  group.cursor = (signed_word(ram, editor + E::kPageRow) + top) * kColumns +
                 signed_word(ram, editor + E::kColumn);
  for (std::int32_t row = top; row < top + E::kPageRows && row < count; ++row) {
    for (std::int32_t column = 0; column < kColumns; ++column) {
      const std::uint16_t code = ram.load16(NameGridRow::cell(rows, row, column));
      std::string text;
      // The high byte goes first, as Shift-JIS text needs: 0x82A0 becomes the bytes 82 A0. Code 0
      // leaves the text empty.
      if (code != 0) {
        text = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
      }
      group.cells.push_back({row * kColumns + column, column, row - top, std::move(text),
                             ram.load8(NameGridRow::attribute(rows, row, column))});
    }
  }
}

}  // namespace

NameGridGroup name_grid_cell(GuestRam& ram, std::uint32_t manager) {
  NameGridGroup group;
  const std::uint32_t editor = input_editor(ram, manager);
  // The default record has valid 0, which tells the caller that no name input is taking input.
  if (editor == 0) return group;
  group.valid = 1;
  group.slot = signed_word(ram, editor + E::kSlot);
  group.group_or_column = signed_word(ram, editor + E::kGroup);
  group.confirming = ram.load32(editor + E::kPromptOpen) != 0 ? 1 : 0;
  group.name = read_edited_name(ram, manager, editor);
  group.option = signed_word(ram, ram.load32(editor + E::kPrompt) + NamePromptObject::kOption);
  if (NameInputClasses::is_answer_keyboard(ram.load32(editor))) {
    add_answer_keys(ram, editor, group);
  } else {
    add_grid_cells(ram, editor, group);
  }
  return group;
}

bool select_name_grid_cell(GuestRam& ram, std::uint32_t manager, std::int32_t cell) {
  // A negative cell becomes a huge unsigned number, so the single comparison below rejects it as
  // well.
  const auto index = static_cast<std::uint32_t>(cell);
  if (index >= NameInputTables::kAnswerKeyCount) return false;
  const std::uint32_t editor = input_editor(ram, manager);
  if (editor == 0 || !NameInputClasses::is_answer_keyboard(ram.load32(editor)) ||
      ram.load32(editor + E::kPromptOpen) != 0 || answer_key_text(ram, index) == kFullWidthSpace) {
    return false;
  }
  // Reached after all checks have passed, so a refused cell changes nothing. Cell 47 becomes
  // column 2 and row 3.
  ram.store32(editor + E::kGroup, index % kKeyColumns);
  ram.store32(editor + E::kTopRow, index / kKeyColumns);
  return true;
}

// Rows are found by their own byte stride and columns by two bytes per key, so cell 47 lies three
// strides plus 4 bytes into the table. The cell is not range-checked here; callers keep it below
// kAnswerKeyCount.
std::string answer_key_text(GuestRam& ram, std::uint32_t cell) {
  const std::uint32_t address = NameInputTables::kAnswerKeys +
                                cell / kKeyColumns * NameInputTables::kAnswerKeyRow +
                                cell % kKeyColumns * 2;
  return {static_cast<char>(ram.load8(address)), static_cast<char>(ram.load8(address + 1))};
}

}  // namespace hq7
