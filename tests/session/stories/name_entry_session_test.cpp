// The name entry in the product: a page of each story's script whose commands open the name
// entry screen. The character grid editor (code 20) is typed by the pad and by the pointer on the
// grid and finished by the finish button, which leaves the typed name in the script data's name
// buffer; the answer list (code 0x82) is typed the same way, and its finish continues the script
// at the label of the answer group the name matches; code 18 opens the new game's name editor,
// whose frames the native editor runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/game_session_host.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/name_entry_executable.h"
#include "fixtures/name_entry_page.h"
#include "guest/manager_record.h"
#include "script/page_control.h"
#include "script/scr_block.h"
#include "script/script_data_methods.h"
#include "script/script_data_record.h"
#include "session/project_game.h"
#include "text/name_grid_view.h"
#include "text/name_input_records.h"

namespace hq7 {
namespace {

using fixtures::NameEntryExecutable;
using fixtures::NameEntryPage;
using F = NameEntryEditorFields;

fixtures::GameSessionHost& host() {
  static fixtures::GameSessionHost host(runtime_engine(fixtures::product_disc_runtime()),
                                        fixtures::name_entry_page_options());
  return host;
}

constexpr int kPageFrames = 5;
constexpr std::uint16_t kDecide = 0x2000;
constexpr std::uint16_t kCancel = 0x4000;
constexpr std::uint16_t kFinish = 0x1000;
constexpr std::uint16_t kRight = 0x20;
constexpr std::uint16_t kDown = 0x40;

ChoiceInput buttons(std::uint16_t pad) {
  ChoiceInput input;
  input.buttons = pad;
  return input;
}

ChoiceInput grid(std::int32_t cell, bool click) {
  ChoiceInput input;
  input.grid_index = cell;
  input.grid_click = click;
  return input;
}

// The characters of grid cells (15 * row + column).
std::string cells(std::initializer_list<std::uint32_t> indices) {
  std::string text;
  for (const std::uint32_t i : indices) {
    text += NameEntryExecutable::text({NameEntryExecutable::character(i / 15, i % 15)});
  }
  return text;
}

class NameEntrySessionTest : public ::testing::Test {
 protected:
  GuestRam& ram() { return game_->guest(); }
  std::uint32_t manager() { return ram().load32(kManagerAddressWord); }
  std::uint32_t manager_word(std::uint32_t offset) { return ram().load32(manager() + offset); }
  std::uint32_t block() { return manager_word(NameInputManager::kBlock); }
  bool entry_open() { return ram().load32(block() + NameInputBlock::kActive) != 0; }
  std::uint32_t editor() { return ram().load32(block() + NameInputBlock::kEditor); }
  std::uint32_t script_data() { return manager_word(ManagerRecord::kScriptData); }
  std::string name(std::uint32_t kind) {
    return fixtures::read_guest_text(ram(), script_data() + script_data_argument_slot(kind));
  }
  GameFrame frame(const ChoiceInput& input = {}) { return game_->advance(input); }
  // A press, then a frame without it, so that the next press is new again.
  void press(std::uint16_t pad) {
    frame(buttons(pad));
    frame();
  }

  std::uint32_t label_id(const std::string& label) {
    const std::uint32_t count = ram().load32(script_data() + ScriptDataRecord::kLabelCount);
    for (std::uint32_t id = 0; id < count; ++id) {
      const std::uint32_t record = label_record_by_index(ram(), script_data(), id);
      if (fixtures::read_guest_text(ram(), record + ScrSymbol::kName) == label) return id;
    }
    ADD_FAILURE() << "no label " << label;
    return 0;
  }

  // The opening page to its end and its advance: the next frames run the grid name command.
  void open_grid_entry(const std::string& story) {
    game_ = host().build(story);
    for (int i = 0; i < kPageFrames + 3; ++i) frame();
    frame(buttons(kDecide));
    for (int i = 0; i < 4 && !entry_open(); ++i) frame();
    ASSERT_TRUE(entry_open());
  }

  // The grid entry typed and finished: the next frame opens the answer list.
  void open_answer_list(const std::string& story) {
    open_grid_entry(story);
    press(kDecide);
    frame(buttons(kFinish));
    frame();
    ASSERT_TRUE(entry_open());
    ASSERT_EQ(editor(), ram().load32(NameInputWords::kKeyboardC));
  }
  // Types the grid cells by the pointer and finishes: the answer list's finish continues the
  // script at an outcome's label.
  void answer(std::initializer_list<std::uint32_t> typed) {
    for (const std::uint32_t cell : typed) {
      frame(grid(static_cast<std::int32_t>(cell), true));
      frame();
    }
    EXPECT_EQ(name(2), cells(typed));
    frame(buttons(kFinish));
    EXPECT_FALSE(entry_open());
  }
  std::uint32_t current_label() {
    return ram().load32(script_data() + ScriptDataRecord::kCurrentLabel);
  }

  std::unique_ptr<ProjectGame> game_;
};

TEST_F(NameEntrySessionTest, TheGridEditorIsTypedByPadAndPointerAndTheFinishKeepsTheName) {
  for (const char* story : {"di2", "di4", "vi4v"}) {
    SCOPED_TRACE(story);
    open_grid_entry(story);
    ASSERT_EQ(editor(), ram().load32(NameInputWords::kKeyboardA));
    EXPECT_EQ(ram().load32(editor() + NameEditorRecord::kSlot), 4u);
    EXPECT_EQ(manager_word(NameInputManager::kInputHandler),
              ram().load32(NameInputWords::kEntryHandler));
    // The pad: decide types the cell under the cursor, right moves it.
    press(kDecide);
    press(kRight);
    EXPECT_EQ(ram().load32(editor() + F::kGridColumn), 1u);
    press(kDecide);
    EXPECT_EQ(name(4), cells({0, 1}));
    // The pointer: a cell under it takes the cursor, a click types it; a blank cell is refused.
    frame(grid(48, false));
    EXPECT_EQ(ram().load32(editor() + F::kGridColumn), 3u);
    EXPECT_EQ(ram().load32(editor() + F::kGridRow), 3u);
    EXPECT_EQ(name(4), cells({0, 1}));
    frame(grid(49, true));
    frame();
    frame(grid(30, true));
    frame();
    EXPECT_EQ(name(4), cells({0, 1, 49}));
    // Cancel deletes the last character; down then decide types the cell below.
    press(kCancel);
    press(kDown);
    press(kDecide);
    EXPECT_EQ(name(4), cells({0, 1, 64}));
    // The finish button closes the entry and gives the input back to the script, whose next
    // command opens the answer list on the group answer editor.
    frame(buttons(kFinish));
    EXPECT_FALSE(entry_open());
    frame();
    EXPECT_EQ(name(4), cells({0, 1, 64}));
    EXPECT_EQ(editor(), ram().load32(NameInputWords::kKeyboardC));
    EXPECT_EQ(ram().load32(editor() + NameEditorRecord::kSlot), 2u);
  }
}

// The candidate groups' answers are cell (3, story) then cell (4, group); story 0 has two groups.
TEST_F(NameEntrySessionTest, TheAnswerListGoesOnAtTheLabelOfTheMatchedGroup) {
  struct Case {
    const char* story;
    std::initializer_list<std::uint32_t> typed;
    std::size_t outcome;
  };
  const Case cases[] = {
      {"di4", {45, 60}, 0}, {"di4", {45, 61}, 1},   {"vi4v", {46, 60}, 0},
      {"di2", {47, 60}, 0}, {"vi4v", {45, 60}, 20}, {"di2", {46}, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.story) + " outcome " + std::to_string(c.outcome));
    open_answer_list(c.story);
    answer(c.typed);
    EXPECT_EQ(current_label(), label_id(NameEntryPage::answer_label(c.outcome)));
    // The label's run shows its character.
    std::vector<std::uint16_t> shown;
    for (int i = 0; i < 6 && shown.empty(); ++i) {
      for (const PresentedGlyph& glyph : frame().glyphs) shown.push_back(glyph.script_code);
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], NameEntryPage::answer_character(c.outcome));
  }
  // Story 0's unmatched answers spread over outcomes 19 to 24.
  open_answer_list("di4");
  answer({46, 47});
  bool spread = false;
  for (std::size_t outcome = 19; outcome <= 24; ++outcome) {
    spread = spread || current_label() == label_id(NameEntryPage::answer_label(outcome));
  }
  EXPECT_TRUE(spread);
}

TEST_F(NameEntrySessionTest, TheNewGameNameCommandRunsTheNativeNameEditor) {
  open_answer_list("di4");
  answer({45, 60});
  // The label's page, its wait and the advance: code 18 opens the new game's name editor.
  for (int i = 0; i < 6; ++i) frame();
  frame(buttons(kDecide));
  for (int i = 0; i < 4 && !entry_open(); ++i) frame();
  ASSERT_TRUE(entry_open());
  EXPECT_EQ(editor(), ram().load32(NameInputWords::kEditor));
  // The native editor takes the frames: the pad walks its grid's cursor and decide types the
  // character under it into the name of kind 0.
  const NameGridGroup opened = name_grid_cell(ram(), manager());
  ASSERT_EQ(opened.valid, 1);
  EXPECT_EQ(opened.slot, 0);
  EXPECT_FALSE(opened.cells.empty());
  for (const std::uint16_t pad : {kRight, kRight, kDown}) press(pad);
  const NameGridGroup moved = name_grid_cell(ram(), manager());
  EXPECT_EQ(moved.cursor, opened.cursor + 2 + NameEditorRecord::kColumns);
  press(kDecide);
  const NameGridGroup typed = name_grid_cell(ram(), manager());
  std::string under;
  for (const NameGridCell& cell : moved.cells) {
    if (cell.index == moved.cursor) under = cell.text;
  }
  ASSERT_FALSE(under.empty());
  EXPECT_EQ(typed.name, moved.name + under);
  EXPECT_EQ(name(0), typed.name);
}

}  // namespace
}  // namespace hq7
