// The cell panels opened by the script's commands in the product. The memory panel: the page ends,
// the list commands build the panel's entries and show it through the product's router, the panel
// fades in and follows the pad, the focused entry's text runs in its own context and hands the
// input back to the panel, a confirm publishes the entry one frame later, and after the fade-out
// the script stands at the chosen entry's target label, whose character comes next. The culprit
// panel likewise from the complete choice command, its cells' descriptions handing the input back
// to the selection's handler. And the memory panel's target going on to the actor selection in
// the same session.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "disc/system_cnf.h"
#include "fixtures/actor_selection_page.h"
#include "fixtures/cell_panel_data.h"
#include "fixtures/culprit_panel_page.h"
#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/memory_panel_page.h"
#include "fixtures/memory_then_actors_page.h"
#include "guest/actor_selection_record.h"
#include "guest/frame_runner.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/memory_panel.h"
#include "script/scr_block.h"
#include "script/script_data_methods.h"
#include "script/script_data_record.h"
#include "session/project_game.h"
#include "text/actor_panel_routines.h"
#include "text/panel_files.h"

namespace hq7 {
namespace {

using fixtures::MemoryPanelPage;
using D = fixtures::CellPanelData;
using P = MemoryPanel;

const SessionRuntime& product_runtime() {
  static const SessionRuntime runtime(
      {}, product_code_from_executable(fixtures::SyntheticDiscOptions{}.executable_name));
  return runtime;
}

fixtures::GameSessionHost& memory_host() {
  static fixtures::GameSessionHost host(runtime_engine(product_runtime()),
                                        fixtures::memory_panel_options());
  return host;
}

fixtures::GameSessionHost& memory_then_actors_host() {
  static fixtures::GameSessionHost host(runtime_engine(product_runtime()),
                                        fixtures::memory_then_actors_options());
  return host;
}

fixtures::GameSessionHost& culprit_host() {
  static fixtures::GameSessionHost host(runtime_engine(product_runtime()),
                                        fixtures::culprit_panel_options());
  return host;
}

ChoiceInput buttons(std::uint16_t pad) {
  ChoiceInput input;
  input.buttons = pad;
  return input;
}

constexpr std::uint32_t kPanelHandlerWord = 0x235F60;
constexpr std::uint32_t kSelectionHandlerWord = 0x235F54;
constexpr std::uint32_t kFadeLevel = 0x236734;
constexpr std::uint32_t kCulpritFadeLevel = 0x2365F8;

// The words of a frame of the memory panel.
struct PanelFrame {
  std::uint32_t state;
  std::uint32_t level;
  std::int32_t cursor;
  std::int32_t selection;
  std::uint32_t finished;
  bool panel_handler;
  friend bool operator==(const PanelFrame&, const PanelFrame&) = default;
};
std::ostream& operator<<(std::ostream& out, const PanelFrame& f) {
  return out << "{state " << std::hex << f.state << std::dec << ", level " << f.level << ", cursor "
             << f.cursor << ", selection " << f.selection << ", finished " << f.finished
             << ", panel handler " << f.panel_handler << "}";
}

class CellPanelPageTest : public ::testing::Test {
 protected:
  GuestRam& ram() { return game_->guest(); }
  std::uint32_t w(std::uint32_t address) { return ram().load32(address); }
  std::uint32_t manager() { return w(kManagerAddressWord); }
  std::uint32_t panel() { return w(manager() + ManagerRecord::kPanelRecord); }
  std::uint32_t handler() { return w(manager() + ManagerRecord::kModeObject); }
  std::uint32_t script_data() { return w(manager() + ManagerRecord::kScriptData); }
  std::uint32_t format_count() {
    return w(w(manager() + ManagerRecord::kFormatStack) + FormatStack::kCount);
  }
  std::uint32_t label_id(const std::string& name) {
    const std::uint32_t count = w(script_data() + ScriptDataRecord::kLabelCount);
    for (std::uint32_t id = 0; id < count; ++id) {
      const std::uint32_t record = label_record_by_index(ram(), script_data(), id);
      if (fixtures::read_guest_text(ram(), record + ScrSymbol::kName) == name) return id;
    }
    ADD_FAILURE() << "no label " << name;
    return 0;
  }
  GameFrame frame(const ChoiceInput& input = {}) { return game_->advance(input); }
  // The opening page to its end and its wait, then the advance that reaches the panel's commands.
  void reach_the_commands(fixtures::GameSessionHost& host) {
    game_ = host.build("di2");
    for (int i = 0; i < 5; ++i) ASSERT_EQ(frame().glyphs.size(), 1u) << "frame " << i;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame().glyphs.empty());
    ASSERT_EQ(w(FrameRunnerWords::kPanelStateWord), 0u);
    format_before_ = format_count();
    ASSERT_TRUE(frame(buttons(0x2000)).glyphs.empty());
    handler_before_ = handler();
  }
  PanelFrame words() {
    return PanelFrame{w(FrameRunnerWords::kPanelStateWord),
                      w(kFadeLevel),
                      panel_cursor_cell(ram()),
                      static_cast<std::int32_t>(w(panel() + P::kSelection)),
                      w(panel() + P::kCell),
                      handler() == w(kPanelHandlerWord)};
  }

  std::unique_ptr<ProjectGame> game_;
  std::uint32_t format_before_ = 0;
  std::uint32_t handler_before_ = 0;
};

TEST_F(CellPanelPageTest, TheScriptsListOpensTheMemoryPanelAndGoesOnAtTheChosenEntry) {
  reach_the_commands(memory_host());

  // The frame that runs the commands opens the panel with the script's entries.
  const std::vector<std::uint16_t> characters =
      fixtures::SyntheticGameDiscOptions{}.opening_characters;
  EXPECT_TRUE(frame().glyphs.empty());
  EXPECT_EQ(w(FrameRunnerWords::kPanelStateWord), D::kMemoryDescriptor);
  EXPECT_EQ(fixtures::read_guest_text(ram(), w(0x2387AC)), D::memory_file(1));
  EXPECT_EQ(w(panel() + P::kCount), MemoryPanelPage::kEntryCount);
  EXPECT_EQ(fixtures::read_guest_text(ram(), w(panel() + P::kString)), MemoryPanelPage::kCancel);
  for (std::uint32_t i = 0; i < MemoryPanelPage::kEntryCount; ++i) {
    const std::uint32_t entry = panel() + P::entry(i);
    EXPECT_EQ(w(panel() + P::cell_value(i)), MemoryPanelPage::kCellValue) << i;
    EXPECT_EQ(fixtures::read_guest_text(ram(), w(entry + P::kEntryFirstString)),
              MemoryPanelPage::kTargets[i]);
    EXPECT_EQ(fixtures::read_guest_text(ram(), w(entry + P::kEntrySecondString)),
              MemoryPanelPage::kTexts[i]);
  }
  // The position after the show command's code, kept to come back to.
  EXPECT_EQ(w(panel() + P::kScriptLabel), label_id(fixtures::OpeningPage::kInitialLabel));
  EXPECT_EQ(w(panel() + P::kScriptOffset), MemoryPanelPage::show_offset(characters) + 1);
  EXPECT_EQ(w(panel() + P::kPreviousHandler), handler_before_);
  EXPECT_EQ(format_count(), format_before_ + 1);
  EXPECT_EQ(words(), (PanelFrame{D::kMemoryDescriptor, 32, -1, -1, 0, true}));

  // The fade-in ignores the pad; then three steps right to entry 3 (each focus runs the entry's
  // text, whose code makes the panel's handler current again), a confirm, the fade-out, the
  // selection published a frame after the decision and the panel left.
  const std::uint32_t memory = D::kMemoryDescriptor;
  const std::vector<std::pair<std::uint16_t, PanelFrame>> frames = {
      {0x20, {memory, 64, -1, -1, 0, true}}, {0, {memory, 96, -1, -1, 0, true}},
      {0, {memory, 128, 0, -1, 0, true}},    {0x20, {memory, 128, 1, -1, 0, true}},
      {0, {memory, 128, 1, -1, 0, true}},    {0x20, {memory, 128, 2, -1, 0, true}},
      {0, {memory, 128, 2, -1, 0, true}},    {0x20, {memory, 128, 3, -1, 0, true}},
      {0, {memory, 128, 3, -1, 0, true}},    {0x2000, {memory, 128, -1, -1, 0, true}},
      {0, {memory, 96, -1, 3, 0, true}},     {0, {memory, 64, -1, 3, 0, true}},
      {0, {memory, 32, -1, 3, 0, true}},     {0, {0, 0, -1, 3, 0, true}},
  };
  for (std::size_t f = 0; f < frames.size(); ++f) {
    EXPECT_TRUE(frame(buttons(frames[f].first)).glyphs.empty()) << "frame " << f;
    EXPECT_EQ(words(), frames[f].second) << "frame " << f;
  }

  // The next frame's handler finds the panel finished and carries the script out: the format
  // popped, the panel's handler gone, and the script at entry 3's target label, its character
  // shown.
  const GameFrame resumed = frame();
  EXPECT_EQ(w(panel() + P::kCell), 1u);
  ASSERT_EQ(resumed.glyphs.size(), 1u);
  EXPECT_EQ(resumed.glyphs[0].script_code, MemoryPanelPage::target_character(3));
  EXPECT_EQ(format_count(), format_before_);
  EXPECT_NE(handler(), w(kPanelHandlerWord));
}

// The complete choice command opens the culprit panel over the manager's selection record: its
// cells registered from the keys (the cell without a target empty), the selection's handler
// current on every frame (each focused cell's description hands the input back to it), the
// choice published a frame after the decision, and the script at the chosen cell's target.
TEST_F(CellPanelPageTest, TheCompleteChoiceOpensTheCulpritPanelAndGoesOnAtTheChosenCell) {
  using C = fixtures::CulpritPanelPage;
  using A = ActorSelectionRecord;
  reach_the_commands(culprit_host());
  EXPECT_TRUE(frame().glyphs.empty());
  const std::uint32_t record = w(manager() + ManagerRecord::kActorSelectionRecord);
  EXPECT_EQ(w(FrameRunnerWords::kPanelStateWord), D::kCulpritDescriptor);
  EXPECT_EQ(w(record + A::kShown), 1u);
  EXPECT_EQ(w(record + A::kPreviousHandler), handler_before_);
  EXPECT_EQ(format_count(), format_before_ + 1);
  for (std::uint32_t i = 0; i < C::kCells; ++i) {
    EXPECT_EQ(w(record + A::kind(i)), i == C::kEmptyCell ? C::kNoTargetKey : C::kCandidateKey);
    if (i == C::kEmptyCell) continue;
    EXPECT_EQ(fixtures::read_guest_text(ram(), w(record + A::entry(i) + A::kEntryString)),
              C::target(i));
  }
  EXPECT_EQ(fixtures::read_guest_text(ram(), w(record + A::kString)), C::kFinal);

  const auto culprit = [&] {
    return PanelFrame{w(FrameRunnerWords::kPanelStateWord),
                      w(kCulpritFadeLevel),
                      panel_cursor_cell(ram()),
                      static_cast<std::int32_t>(w(record + A::kSelection)),
                      w(record + A::kCell),
                      handler() == w(kSelectionHandlerWord)};
  };
  EXPECT_EQ(culprit(), (PanelFrame{D::kCulpritDescriptor, 32, -1, -1, 0, true}));
  const std::uint32_t state = D::kCulpritDescriptor;
  const std::vector<std::pair<std::uint16_t, PanelFrame>> frames = {
      {0x20, {state, 64, -1, -1, 0, true}}, {0, {state, 96, -1, -1, 0, true}},
      {0, {state, 128, 0, -1, 0, true}},    {0x20, {state, 128, 1, -1, 0, true}},
      {0, {state, 128, 1, -1, 0, true}},    {0x20, {state, 128, 2, -1, 0, true}},
      {0, {state, 128, 2, -1, 0, true}},    {0x20, {state, 128, 3, -1, 0, true}},
      {0, {state, 128, 3, -1, 0, true}},    {0x2000, {state, 128, -1, -1, 0, true}},
      {0, {state, 96, -1, 3, 0, true}},     {0, {state, 64, -1, 3, 0, true}},
      {0, {state, 32, -1, 3, 0, true}},     {0, {0, 0, -1, 3, 0, true}},
  };
  for (std::size_t f = 0; f < frames.size(); ++f) {
    EXPECT_TRUE(frame(buttons(frames[f].first)).glyphs.empty()) << "frame " << f;
    EXPECT_EQ(culprit(), frames[f].second) << "frame " << f;
  }
  const GameFrame resumed = frame();
  EXPECT_EQ(w(record + A::kCell), 1u);
  ASSERT_EQ(resumed.glyphs.size(), 1u);
  EXPECT_EQ(resumed.glyphs[0].script_code, C::target_character(3));
  EXPECT_EQ(w(record + A::kShown), 0u);
  EXPECT_EQ(format_count(), format_before_);
  EXPECT_NE(handler(), w(kSelectionHandlerWord));
}

// One session, the memory panel and then the actor selection: the memory panel's carry-out reads
// entry 3's target, whose character waits for the advance; the advance reaches the actor
// selection, whose panel opens, takes the pad's choice and carries the script to entry 2's label.
TEST_F(CellPanelPageTest, TheMemoryPanelsTargetGoesOnToTheActorSelection) {
  using W = ActorPanelWords;
  reach_the_commands(memory_then_actors_host());
  EXPECT_TRUE(frame().glyphs.empty());
  ASSERT_EQ(w(FrameRunnerWords::kPanelStateWord), D::kMemoryDescriptor);
  // The fade-in, three steps right, the confirm and the fade-out (as the memory page has them).
  for (const std::uint16_t pad : {0, 0, 0, 0x20, 0, 0x20, 0, 0x20, 0, 0x2000, 0, 0, 0, 0}) {
    ASSERT_TRUE(frame(buttons(pad)).glyphs.empty());
  }
  EXPECT_EQ(w(panel() + P::kSelection), 3u);
  EXPECT_EQ(w(FrameRunnerWords::kPanelStateWord), 0u);
  const GameFrame resumed = frame();
  ASSERT_EQ(resumed.glyphs.size(), 1u);
  EXPECT_EQ(resumed.glyphs[0].script_code, MemoryPanelPage::target_character(3));
  for (int f = 0; f < 8; ++f) {
    EXPECT_TRUE(frame().glyphs.empty()) << f;
    EXPECT_EQ(w(FrameRunnerWords::kPanelStateWord), 0u) << f;
  }
  EXPECT_TRUE(frame(buttons(0x2000)).glyphs.empty());
  EXPECT_TRUE(frame().glyphs.empty());
  EXPECT_EQ(w(FrameRunnerWords::kPanelStateWord), kActorPanelDescriptor);
  EXPECT_EQ(w(W::kFade), 4u);
  const std::uint32_t table = w(manager() + 28);  // the actor selection's result record
  EXPECT_EQ(w(table + ActorSelectionTable::kActive), 1u);

  // The panel's fade-in (4 a frame), two steps right, the confirm and the fade-out.
  for (int f = 0; f < 31; ++f) frame();
  ASSERT_EQ(w(W::kFade), 128u);
  for (const std::uint16_t pad : {0x20, 0, 0x20}) frame(buttons(pad));
  EXPECT_EQ(w(W::kFocus), 2u);
  frame(buttons(0x2000));
  EXPECT_EQ(w(W::kClosing), 1u);
  for (int f = 0; f < 100 && w(FrameRunnerWords::kPanelStateWord) != 0; ++f) frame();
  EXPECT_EQ(w(table + ActorSelectionTable::kChosen), 2u);
  const GameFrame chosen = frame();
  ASSERT_EQ(chosen.glyphs.size(), 1u);
  EXPECT_EQ(chosen.glyphs[0].script_code, fixtures::ActorSelectionPage::entry_character(2));
  EXPECT_EQ(w(table + ActorSelectionTable::kActive), 0u);
}

}  // namespace
}  // namespace hq7
