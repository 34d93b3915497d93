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

#include "disc/system_cnf.h"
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

const SessionRuntime& product_runtime() {
  static const SessionRuntime runtime(
      {}, product_code_from_executable(fixtures::SyntheticDiscOptions{}.executable_name));
  return runtime;
}

fixtures::GameSessionHost& host() {
  static fixtures::GameSessionHost host(runtime_engine(product_runtime()),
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

[[maybe_unused]] ChoiceInput grid(std::int32_t cell, bool click) {
  ChoiceInput input;
  input.grid_index = cell;
  input.grid_click = click;
  return input;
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

  std::unique_ptr<ProjectGame> game_;
};

TEST_F(NameEntrySessionTest, Explore) {
  open_grid_entry("di4");
  EXPECT_EQ(ram().load32(editor()), NameInputClasses::kKeyboardA);
  EXPECT_EQ(editor(), ram().load32(NameInputWords::kKeyboardA));
  press(kDecide);
  EXPECT_EQ(name(4), NameEntryExecutable::text({NameEntryExecutable::character(0, 0)}));
}

}  // namespace
}  // namespace hq7
