/*
 * Checks how the open name input's grid is read from guest memory and how its keyboard cursor is
 * moved. The fixture builds a whole member's grid and opens an entry; the tests then write fields
 * of the editor or keyboard directly and compare what name_grid_cell reports. That read goes from
 * the manager to its block and on to the block's current object, which may be a name editor, an
 * answer keyboard or neither. Selection works the other way, turning a cell number into a stored
 * column and row. The last test reaches selection through a whole tick.
 */
#include "text/name_grid_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/name_input_machine.h"
#include "fixtures/namkan_text.h"
#include "fixtures/tick_machine.h"
#include "guest/choice_input.h"
#include "guest/guest_loop_tick.h"
#include "guest/guest_transaction.h"
#include "text/font_testing.h"
#include "text/name_editor.h"
#include "text/name_grid_builder.h"
#include "text/name_input_entries.h"
#include "text/name_input_records.h"

namespace hq7 {
namespace {

using fixtures::NameInputMachine;
using fixtures::NamkanCodes;
using fixtures::NamkanText;
using font_testing::ImageSnapshot;
using font_testing::outcome_of;
using font_testing::refusal;
using E = NameEditorRecord;
using M = NameInputMachine;

// Joins the two bytes of a key into a string by count, so a zero byte would be kept and not end
// the text.
std::string text_of(std::array<std::uint8_t, 2> key) {
  return {static_cast<char>(key[0]), static_cast<char>(key[1])};
}

class NameGridViewTest : public ::testing::Test {
 protected:
  NameGridViewTest() {
    machine_.set_up(NamkanText::whole_member());
    machine_.open_entry(1, "");
  }

  // The block's editor becomes the answer keyboard in 0x235EF4, on row 2 and column 3.
  std::uint32_t open_keyboard() {
    const std::uint32_t keyboard = ram_.load32(NameInputWords::kKeyboardB);
    ram_.store32(machine_.block() + NameInputBlock::kEditor, keyboard);
    ram_.store32(keyboard + E::kSlot, 2);
    // A keyboard uses the same words as the name editor for other things: kGroup holds the
    // cursor's column and kTopRow its row.
    ram_.store32(keyboard + E::kGroup, 3);
    ram_.store32(keyboard + E::kTopRow, 2);
    return keyboard;
  }

  NameInputMachine machine_;
  GuestRam& ram_ = machine_.ram;
};

// A group is reported only if the handler matches, the block is active and its object has a known
// class. Each case first repairs the condition broken by the one before, so a single condition
// fails at a time. An invalid group still has 6 positions.
TEST_F(NameGridViewTest, NoNameInputUpGivesAnEmptyGroup) {
  const auto expect_empty = [&](const char* name) {
    const NameGridGroup group = name_grid_cell(ram_, M::kManager);
    EXPECT_EQ(group.valid, 0u) << name;
    EXPECT_EQ(group.positions, 6) << name;
    EXPECT_TRUE(group.cells.empty()) << name;
    EXPECT_TRUE(group.name.empty()) << name;
  };
  EXPECT_EQ(name_grid_cell(ram_, 0).valid, 0u);
  ram_.store32(M::kManager + 64, M::kPreviousHandler);
  expect_empty("another input handler");
  ram_.store32(M::kManager + 64, M::kEntryHandler);
  ram_.store32(machine_.block(), 0);
  expect_empty("inactive block");
  ram_.store32(machine_.block(), 1);
  ram_.store32(machine_.block() + 8, 0x200000);
  expect_empty("an object of another class");
}

TEST_F(NameGridViewTest, NameEditorShowsTheVisiblePageOfItsGroup) {
  // The edited name is written inside a transaction and committed, so it is still there when the
  // grid is read.
  GuestTransaction transaction(ram_);
  const std::uint32_t editor = machine_.editor();
  write_edited_name(ram_, M::kManager, editor, "\x88\x40\x88\x41");
  transaction.commit();
  ram_.store32(editor + E::kGroup, 2);
  ram_.store32(editor + E::kTopRow, 4);
  ram_.store32(editor + E::kPageRow, 3);
  ram_.store32(editor + E::kColumn, 5);
  ram_.store32(editor + E::kPromptOpen, 1);
  // The second word of the prompt is the chosen option, reported below as group.option.
  ram_.store32(ram_.load32(editor + E::kPrompt) + 4, 1);

  const NameGridGroup group = name_grid_cell(ram_, M::kManager);
  EXPECT_EQ(group.valid, 1u);
  EXPECT_EQ(group.confirming, 1u);
  EXPECT_EQ(group.slot, 1);
  EXPECT_EQ(group.group_or_column, 2);
  // The cursor counts cells from the start of the group and not of the page: top row 4 plus page
  // row 3 gives row 7, then column 5, so 110.
  EXPECT_EQ(group.cursor, 7 * 15 + 5);
  EXPECT_EQ(group.option, 1);
  EXPECT_EQ(group.name, "\x88\x40\x88\x41");
  // Twelve rows from row 4: rows 4 to 11.
  ASSERT_EQ(group.cells.size(), 120u);
  EXPECT_EQ(group.cells.front().index, 60);
  EXPECT_EQ(group.cells.back().index, 179);
  EXPECT_EQ(group.cells.front().row, 0);
  EXPECT_EQ(group.cells.back().row, 7);
  // Row 4 of a group is its fourth row break and fourteen characters from character 3.
  const NameGridCell& heading = group.cells[0];
  EXPECT_EQ(heading.text, "\x81\x9B");
  EXPECT_EQ(heading.attribute, 'A');
  // Cell 16 is one row and one column into the page. Its index is 60 + 16 = 76, which is row 5 of
  // the group, and that row starts at character 4.
  const NameGridCell& character = group.cells[16];
  EXPECT_EQ(character.index, 76);
  EXPECT_EQ(character.column, 1);
  EXPECT_EQ(character.row, 1);
  EXPECT_EQ(character.text, "\x89\x44");
  EXPECT_EQ(character.attribute, 'N');
}

// Three rows give 45 cells. Blank positions are listed too, with empty text and attribute ' ', so
// a cell's place in the list stays 15 * row + column. Cell 16 is the first character after the
// first row break.
TEST(NameGridView, ShortGroupShowsAllItsRows) {
  NameInputMachine machine;
  machine.set_up(NamkanText()
                     .head(0)
                     .characters(3)
                     .row_break()
                     .characters(3)
                     .row_break()
                     .characters(3)
                     .bytes());
  machine.open_entry(0, "");
  const NameGridGroup group = name_grid_cell(machine.ram, M::kManager);
  ASSERT_EQ(group.cells.size(), 45u);
  EXPECT_EQ(group.cells[1].text, "\x82\xA0");
  EXPECT_EQ(group.cells[1].attribute, 'I');
  EXPECT_EQ(group.cells[0].text, "");
  EXPECT_EQ(group.cells[0].attribute, ' ');
  EXPECT_EQ(group.cells[16].text, "\x89\x40");
  EXPECT_EQ(group.cells[44].index, 44);
}

TEST_F(NameGridViewTest, GroupBeyondTheCountIsRefused) {
  // The whole member has eleven groups, 0 to 10, so 11 is the first number out of range. It
  // throws, unlike a missing name input, which gives an empty group.
  ram_.store32(machine_.editor() + E::kGroup, 11);
  EXPECT_EQ(outcome_of([&] { name_grid_cell(ram_, M::kManager); }),
            refusal<std::runtime_error>(kInvalidGridGroupMessage));
}

// The keyboard has 6 rows of 15 keys, and column 14 is blank in each of them. The cursor at row 2,
// column 3 is cell 2 * 15 + 3 = 33.
TEST_F(NameGridViewTest, AnswerKeyboardShowsNinetyKeys) {
  open_keyboard();
  const NameGridGroup group = name_grid_cell(ram_, M::kManager);
  EXPECT_EQ(group.valid, 1u);
  EXPECT_EQ(group.slot, 2);
  EXPECT_EQ(group.group_or_column, 3);
  EXPECT_EQ(group.cursor, 33);
  ASSERT_EQ(group.cells.size(), 90u);
  for (std::uint32_t i = 0; i < 90; ++i) {
    const NameGridCell& cell = group.cells[i];
    const bool blank = i % 15 == 14;
    EXPECT_EQ(cell.index, static_cast<std::int32_t>(i));
    EXPECT_EQ(cell.column, static_cast<std::int32_t>(i % 15));
    EXPECT_EQ(cell.row, static_cast<std::int32_t>(i / 15));
    EXPECT_EQ(cell.text, text_of(NamkanText::answer_key(i))) << i;
    EXPECT_EQ(cell.attribute, blank ? ' ' : '+') << i;
    EXPECT_EQ(answer_key_text(ram_, i), cell.text);
  }
  EXPECT_EQ(group.cells[29].text, "\x81\x40");

  NameGridGroup copy = group;
  // destroy() puts the group back to the empty state reported when no name input is up.
  copy.destroy();
  EXPECT_EQ(copy.valid, 0u);
  EXPECT_TRUE(copy.cells.empty());
  EXPECT_EQ(copy.positions, 6);
}

TEST_F(NameGridViewTest, SelectionMovesTheKeyboardCursorToNonBlankKeys) {
  const std::uint32_t keyboard = open_keyboard();
  const auto cursor = [&] {
    return std::pair{ram_.load32(keyboard + E::kGroup), ram_.load32(keyboard + E::kTopRow)};
  };
  EXPECT_TRUE(select_name_grid_cell(ram_, M::kManager, 47));
  // Cell 47 is 3 * 15 + 2, so column 2 and row 3.
  EXPECT_EQ(cursor(), (std::pair{2u, 3u}));
  // One past the last key, below the first, and a blank key in column 14 of row 1. A refused
  // selection must leave memory untouched.
  for (const std::int32_t cell : {90, -1, 29}) {
    const ImageSnapshot before(ram_);
    EXPECT_FALSE(select_name_grid_cell(ram_, M::kManager, cell)) << cell;
    EXPECT_TRUE(before.matches(ram_)) << cell;
  }
  // Cell 5 is an ordinary key, so the next two refusals come only from the open prompt and from
  // the name editor standing in the keyboard's place.
  ram_.store32(keyboard + E::kPromptOpen, 1);
  EXPECT_FALSE(select_name_grid_cell(ram_, M::kManager, 5));
  ram_.store32(keyboard + E::kPromptOpen, 0);
  ram_.store32(machine_.block() + 8, machine_.editor());
  EXPECT_FALSE(select_name_grid_cell(ram_, M::kManager, 5));
  EXPECT_EQ(cursor(), (std::pair{2u, 3u}));
}

// Through the tick: a selected key carries the decide button only when it was clicked.
TEST(NameGridSelection, TickAddsDecideOnlyForAClickedKey) {
  fixtures::TickMachine machine;
  GuestRam& ram = machine.ram;
  // Selection looks up the key's text to tell whether it is blank, so the key tables must be in
  // memory before the first tick.
  NamkanText::plant_tables(ram);
  const std::uint32_t manager = 0x300100;
  const std::uint32_t block = 0x310000;
  const std::uint32_t keyboard = 0x310100;
  // The manager's current input handler is the name entry's.
  ram.store32(manager + 52, block);
  // The entry handler word takes the value the manager already holds, so the two match without
  // changing the handler the tick machine set up.
  ram.store32(NameInputWords::kEntryHandler, ram.load32(manager + 64));
  ram.store32(block, 1);
  ram.store32(block + 8, keyboard);
  ram.store32(keyboard, NameInputClasses::kKeyboardC);
  NameInputService service;
  const auto tick = [&](std::int32_t cell, bool click) {
    ChoiceInput input;
    input.buttons = 0x0100;
    input.grid_index = cell;
    input.grid_click = click;
    TickRequest request;
    request.manager = manager;
    request.input = input;
    machine.tick(request, {.name_input = &service});
    // The pad's held buttons as the tick left them: the 0x0100 from the input, plus 0x2000 if
    // decide was added.
    return ram.load16(0x1E41C68);
  };
  // Cell 16 is column 1, row 1. Without a click the cursor moves there but the buttons stay as
  // given.
  EXPECT_EQ(tick(16, false), 0x0100u);
  EXPECT_EQ(ram.load32(keyboard + 80), 1u);
  EXPECT_EQ(ram.load32(keyboard + 84), 1u);
  EXPECT_EQ(tick(20, true), 0x2100u);
  EXPECT_EQ(ram.load32(keyboard + 80), 5u);
  // Cell 14 is blank, so even a click neither adds decide nor moves the cursor, which stays in
  // column 5 from cell 20.
  EXPECT_EQ(tick(14, true), 0x0100u);
  EXPECT_EQ(ram.load32(keyboard + 80), 5u);
}

}  // namespace
}  // namespace hq7
