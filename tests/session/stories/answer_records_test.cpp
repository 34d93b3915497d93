// The answer records as the synthetic disc's verification option places them in di2's and di4's
// second block: a fresh session probed at a record opens the hiragana answer keyboard on あ
// (cell 14) within two frames; "ぼく" typed by the pointer is the pair list's candidate and goes
// on at the record's first outcome, any other answer ("あ" by the pad) at its second.
#include "fixtures/answer_records.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fixtures/game_session_host.h"
#include "fixtures/indexed_script_data.h"
#include "guest/manager_record.h"
#include "script/scr_block.h"
#include "script/script_data_methods.h"
#include "script/script_data_record.h"
#include "session/project_game.h"
#include "text/name_grid_view.h"
#include "text/name_input_records.h"

namespace hq7 {
namespace {

using fixtures::AnswerRecords;
using F = NameEntryEditorFields;

// Packs each 16-bit code as two bytes, high byte first, so 0x82A0 becomes the bytes 82 A0. Every
// code yields two bytes; one below 0x100 would put a zero byte into the text.
std::string sjis(std::initializer_list<std::uint16_t> codes) {
  std::string text;
  for (const std::uint16_t code : codes) {
    text.push_back(static_cast<char>(code >> 8));
    text.push_back(static_cast<char>(code & 0xFF));
  }
  return text;
}

class AnswerRecordsTest : public ::testing::Test {
 protected:
  static fixtures::SyntheticGameDiscOptions options() {
    fixtures::SyntheticGameDiscOptions options;
    options.verification = true;
    options.stories = {"di2", "di4"};
    return options;
  }
  GuestRam& ram() { return game_->guest(); }
  std::uint32_t manager() { return game_->cold_result().manager; }
  std::uint32_t script_data() { return ram().load32(manager() + ManagerRecord::kScriptData); }
  // Follows two pointers, from the manager to the name input block and from there to the editor.
  // It loads them afresh on every call, so the result belongs to whichever session game_ holds.
  std::uint32_t editor() {
    return ram().load32(ram().load32(manager() + NameInputManager::kBlock) +
                        NameInputBlock::kEditor);
  }
  // The editor keeps a pointer to the label's text, hence the load before the read. Index 0 is the
  // matched outcome, 1 the other.
  std::string outcome_label(std::uint32_t i) {
    return fixtures::read_guest_text(ram(), ram().load32(F::outcome_label(editor(), i)));
  }
  // The script data holds the current label as an index, which must be resolved to its record
  // before the name can be read.
  std::string current_label() {
    const std::uint32_t id = ram().load32(script_data() + ScriptDataRecord::kCurrentLabel);
    return fixtures::read_guest_text(
        ram(), label_record_by_index(ram(), script_data(), id) + ScrSymbol::kName);
  }
  void frame(const ChoiceInput& input = {}) { game_->advance(input); }
  // Opens the record of story and checks the keyboard it opens.
  void open(const std::string& story, std::uint32_t offset) {
    // The helpers above all read through game_, so open has to run before any of them. A second
    // call replaces the earlier session.
    game_ = host_.build(story);
    game_->probe_record(AnswerRecords::kBlock, offset);
    frame();
    frame();
    const NameGridGroup keyboard = name_grid_cell(ram(), manager());
    ASSERT_EQ(keyboard.valid, 1);
    EXPECT_EQ(keyboard.cursor, 14);
    EXPECT_EQ(keyboard.slot, 3);
    EXPECT_EQ(editor(), ram().load32(NameInputWords::kKeyboardB));
    // The test types by cell number, so these checks tie each cell to the character that finish
    // later expects in the name.
    EXPECT_EQ(answer_key_text(ram(), AnswerRecords::kCellA), sjis({AnswerRecords::kA}));
    EXPECT_EQ(answer_key_text(ram(), AnswerRecords::kCellKu), sjis({AnswerRecords::kKu}));
    EXPECT_EQ(answer_key_text(ram(), AnswerRecords::kCellBo), sjis({AnswerRecords::kBo}));
    // Both outcomes name the record's own block, which is why finish expects the current block to
    // be unchanged and tells the outcomes apart by label.
    EXPECT_EQ(ram().load32(F::outcome_byte(editor(), 0)), AnswerRecords::kBlock);
    EXPECT_EQ(ram().load32(F::outcome_byte(editor(), 1)), AnswerRecords::kBlock);
    EXPECT_EQ(outcome_label(0), AnswerRecords::matched_label(story));
    EXPECT_EQ(outcome_label(1), AnswerRecords::other_label(story));
  }
  void finish(const std::string& expected_name, const std::string& expected_label) {
    // The name is read before the submit, because the submitting frame closes the keyboard and
    // leaves valid at 0.
    EXPECT_EQ(name_grid_cell(ram(), manager()).name, expected_name);
    ChoiceInput submit;
    submit.buttons = 0x1000;
    frame(submit);
    EXPECT_EQ(name_grid_cell(ram(), manager()).valid, 0);
    EXPECT_EQ(ram().load32(script_data() + ScriptDataRecord::kCurrentBlock), AnswerRecords::kBlock);
    EXPECT_EQ(current_label(), expected_label);
  }

  // Declared before game_, so the session is destroyed before the host that built it.
  fixtures::GameSessionHost host_{options()};
  std::unique_ptr<ProjectGame> game_;
};

TEST_F(AnswerRecordsTest, TheMatchedAnswerTakesTheFirstOutcomeAndAnyOtherTheSecond) {
  open("di2", AnswerRecords::kDi2Offset);
  for (const std::uint32_t cell : {AnswerRecords::kCellBo, AnswerRecords::kCellKu}) {
    ChoiceInput click;
    click.grid_index = static_cast<std::int32_t>(cell);
    click.grid_click = true;
    frame(click);
    frame();
  }
  finish(sjis({AnswerRecords::kBo, AnswerRecords::kKu}), AnswerRecords::matched_label("di2"));

  open("di4", AnswerRecords::kDi4Offset);
  ChoiceInput decide;
  // The pad types the cell under the cursor, which open found at 14, so the name is that one
  // character and takes the second outcome.
  decide.buttons = 0x2000;
  frame(decide);
  frame();
  finish(sjis({AnswerRecords::kA}), AnswerRecords::other_label("di4"));
}

}  // namespace
}  // namespace hq7
