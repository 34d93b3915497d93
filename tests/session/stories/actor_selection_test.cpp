// The actor selection in the product, on the synthetic disc's script: the page ends, the script's
// actor selection command opens the panel through the product's router (its words, entries, saved
// position and format push), the panel fades in over exactly 32 frames ignoring the pad, the pad
// and the pointer move the focus with the menu sounds as frame events, a cancel key plays the
// refusal and keeps it open, a pointer click confirms, the panel fades out, and the script goes
// on at the chosen entry's label. The automatic choice prefers labels not reached yet; the waiting
// handler's translation answers as its native twin does; a table of seven entries is refused with
// the frame rolled back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disc/system_cnf.h"
#include "fixtures/actor_selection_page.h"
#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/panel_game_data.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "persist/save_module_words.h"
#include "script/scr_block.h"
#include "script/script_data_methods.h"
#include "script/script_data_record.h"
#include "script/visual_task_pool.h"
#include "session/project_game.h"
#include "text/actor_panel_routines.h"

namespace hq7 {
namespace {

using fixtures::ActorSelectionPage;
using fixtures::PanelGameData;
using T = ActorSelectionTable;
using W = ActorPanelWords;

const SessionRuntime& product_runtime() {
  static const SessionRuntime runtime(
      {}, product_code_from_executable(fixtures::SyntheticDiscOptions{}.executable_name));
  return runtime;
}

fixtures::GameSessionHost& host() {
  static fixtures::GameSessionHost host(runtime_engine(product_runtime()),
                                        fixtures::actor_selection_options());
  return host;
}

constexpr std::uint32_t kWaitingWord = 0x235F54;
constexpr std::uint32_t kLabelWord = 0x235F58;
constexpr std::uint32_t kPanelStateWord = 0x2387A8;
constexpr std::uint32_t kActorPanel = 0x22C378;
constexpr std::uint32_t kMenuSoundKind = 0;

ChoiceInput buttons(std::uint16_t pad) {
  ChoiceInput input;
  input.buttons = pad;
  return input;
}

ChoiceInput pointer(std::int32_t slot, bool click) {
  ChoiceInput input;
  input.actor_index = slot;
  input.actor_click = click;
  return input;
}

class ActorSelectionTest : public ::testing::Test {
 protected:
  GuestRam& ram() { return game_->guest(); }
  std::uint32_t manager() { return ram().load32(kManagerAddressWord); }
  std::uint32_t table() { return ram().load32(manager() + 28); }
  std::uint32_t table_word(std::uint32_t offset) { return ram().load32(table() + offset); }
  std::uint32_t script_data() { return ram().load32(manager() + ManagerRecord::kScriptData); }
  std::uint32_t handler() { return ram().load32(manager() + ManagerRecord::kModeObject); }
  std::uint32_t format_count() {
    return ram().load32(ram().load32(manager() + ManagerRecord::kFormatStack) +
                        FormatStack::kCount);
  }
  std::uint32_t label_id(const std::string& name) {
    const std::uint32_t count = ram().load32(script_data() + ScriptDataRecord::kLabelCount);
    for (std::uint32_t id = 0; id < count; ++id) {
      const std::uint32_t record = label_record_by_index(ram(), script_data(), id);
      if (fixtures::read_guest_text(ram(), record + ScrSymbol::kName) == name) return id;
    }
    ADD_FAILURE() << "no label " << name;
    return 0;
  }
  // The menu sounds of a frame, in order.
  std::vector<std::uint32_t> sounds(const GameFrame& frame) {
    std::vector<std::uint32_t> ids;
    for (const SourceSoundEvent& event : frame.sound_events) {
      if (event.kind == kMenuSoundKind) ids.push_back(event.id);
    }
    return ids;
  }
  GameFrame frame(const ChoiceInput& input = {}) { return game_->advance(input); }

  // The opening page to its end and its wait, then the advance that reaches the command.
  void reach_the_selection(const std::string& story = "di2") {
    game_ = host().build(story);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(frame().glyphs.size(), 1u) << "frame " << i;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame().glyphs.empty());
    ASSERT_EQ(ram().load32(kPanelStateWord), 0u);
    format_before_ = format_count();
    ASSERT_TRUE(frame(buttons(0x2000)).glyphs.empty());
    ASSERT_EQ(ram().load32(kPanelStateWord), 0u);
  }

  std::unique_ptr<ProjectGame> game_;
  std::uint32_t format_before_ = 0;
};

TEST_F(ActorSelectionTest, TheScriptsSelectionOpensThePanelAndGoesOnAtTheChosenEntry) {
  reach_the_selection();
  // The frame that runs the command opens the panel and runs its first step.
  EXPECT_TRUE(sounds(frame()).empty());
  EXPECT_EQ(ram().load32(kPanelStateWord), kActorPanel);
  EXPECT_EQ(ram().load32(W::kFade), 4u);
  EXPECT_EQ(ram().load32(W::kChosenAddress), table() + T::kChosen);
  EXPECT_EQ(ram().load32(W::kPanelFileWord), PanelGameData::kPanelFileWordValue);
  EXPECT_EQ(ram().load32(W::kTable), table());
  EXPECT_EQ(table_word(T::kChosen), 0xFFFFFFFFu);
  EXPECT_EQ(table_word(T::kDone), 0u);
  EXPECT_EQ(table_word(T::kActive), 1u);
  for (std::uint32_t i = 0; i < ActorSelectionPage::kEntryCount; ++i) {
    EXPECT_EQ(table_word(T::entry(i)), 0u) << i;
    EXPECT_EQ(fixtures::read_guest_text(ram(), table_word(T::entry(i) + 4)),
              ActorSelectionPage::kEntries[i]);
  }
  for (std::uint32_t i = ActorSelectionPage::kEntryCount; i < 6; ++i) {
    EXPECT_EQ(table_word(T::entry(i)), 0u) << i;
    EXPECT_EQ(table_word(T::entry(i) + 4), 0u) << i;
  }
  EXPECT_EQ(fixtures::read_guest_text(ram(), table_word(T::kExtra + 4)),
            ActorSelectionPage::kExtraEntry);
  // The position after the command: its code, its field's length and 50 bytes of operands (the
  // count, four entries of a block and an eight-byte name, the extra entry's block and name).
  const std::vector<std::uint16_t> characters =
      fixtures::SyntheticGameDiscOptions{}.opening_characters;
  EXPECT_EQ(table_word(T::kSavedBlock), 0u);
  EXPECT_EQ(table_word(T::kSavedLabel), label_id(fixtures::OpeningPage::kInitialLabel));
  EXPECT_EQ(table_word(T::kSavedOffset), ActorSelectionPage::command_offset(characters) + 52);
  EXPECT_EQ(format_count(), format_before_ + 1);
  // The first step asked for the focused card's name label: its handler is current, and on the
  // next frame its code makes the waiting handler current again.
  EXPECT_EQ(handler(), ram().load32(kLabelWord));
  EXPECT_EQ(ram().load32(W::kLabelSlot), 0u);

  // The fade-in: 4 a frame to exactly 128 after 32 steps; the pad and the pointer are ignored on
  // every step before the 32nd.
  for (int step = 2; step <= 32; ++step) {
    const ActorPanelSnapshot snapshot = snapshot_actor_panel(ram(), manager());
    EXPECT_TRUE(snapshot.active);
    EXPECT_FALSE(snapshot.settled) << step;
    const ChoiceInput input = step == 32      ? ChoiceInput{}
                              : step % 2 == 0 ? buttons(0x20)
                                              : pointer(3, true);
    const GameFrame f = frame(input);
    EXPECT_TRUE(sounds(f).empty()) << step;
    EXPECT_EQ(ram().load32(W::kFade), std::uint32_t(4 * step)) << step;
    EXPECT_EQ(ram().load32(W::kFocus), 0u) << step;
    if (step == 2) {
      EXPECT_EQ(handler(), ram().load32(kWaitingWord));
    }
  }
  EXPECT_TRUE(snapshot_actor_panel(ram(), manager()).settled);

  // Keys: left wraps 0 to 3, right (or the jump key) wraps 3 to 0, each with sound 4; the cancel
  // keys play sound 6 and keep the panel open; the pointer focuses a slot with sound 4.
  struct Step {
    ChoiceInput input;
    std::uint32_t focus;
    std::vector<std::uint32_t> sounds;
  };
  const Step steps[] = {
      {buttons(0x80), 3, {4}},    {buttons(0x20), 0, {4}},  {buttons(0x8000), 1, {4}},
      {buttons(0x4000), 1, {6}},  {buttons(0x400), 1, {6}}, {pointer(2, false), 2, {4}},
      {pointer(2, false), 2, {}},
  };
  for (const Step& s : steps) {
    const GameFrame f = frame(s.input);
    EXPECT_EQ(ram().load32(W::kFocus), s.focus);
    EXPECT_EQ(sounds(f), s.sounds) << s.focus;
    EXPECT_EQ(ram().load32(W::kClosing), 0u);
    EXPECT_EQ(ram().load32(kPanelStateWord), kActorPanel);
  }
  // A click on slot 2 confirms it: sound 2, and the fade falls 2 a frame.
  EXPECT_EQ(sounds(frame(pointer(2, true))), std::vector<std::uint32_t>{2});
  EXPECT_EQ(ram().load32(W::kClosing), 1u);
  EXPECT_FALSE(snapshot_actor_panel(ram(), manager()).settled);
  EXPECT_EQ(ram().load32(W::kFade), 128u);
  int frames = 1;
  while (ram().load32(kPanelStateWord) == kActorPanel && frames < 100) {
    EXPECT_TRUE(sounds(frame(buttons(0x2000))).empty());
    ++frames;
  }
  // 128 falls to 2 in 63 steps; the 64th after the confirm closes the panel and stores the choice.
  EXPECT_EQ(frames, 65);
  EXPECT_EQ(ram().load32(W::kFade), 0u);
  EXPECT_EQ(table_word(T::kDone), 1u);
  EXPECT_EQ(table_word(T::kChosen), 2u);
  EXPECT_FALSE(snapshot_actor_panel(ram(), manager()).active);

  // The waiting handler resumes the script at entry 2's label, whose character comes next.
  const GameFrame resumed = frame();
  ASSERT_EQ(resumed.glyphs.size(), 1u);
  EXPECT_EQ(resumed.glyphs[0].script_code, ActorSelectionPage::entry_character(2));
  EXPECT_EQ(table_word(T::kActive), 0u);
  EXPECT_EQ(format_count(), format_before_);
  EXPECT_NE(handler(), ram().load32(kWaitingWord));
}

// The router answers 0x120900 natively; the game's own routine, translated, does the same over the
// product's table: it waits while the panel is up and resumes the script once it closed.
TEST_F(ActorSelectionTest, TheWaitingHandlersTranslationAnswersAsItsNativeTwin) {
  reach_the_selection("vi4v");
  frame();
  const auto image = [&] {
    return std::vector<std::uint8_t>(ram().bytes().begin(), ram().bytes().end());
  };
  const auto compare = [&](const char* stage) {
    SCOPED_TRACE(stage);
    const std::uint32_t object = ram().load32(kWaitingWord);
    std::uint64_t translated = 0;
    std::vector<std::uint8_t> after_translation;
    {
      GuestTransaction transaction(ram());
      fixtures::HandRun hand(ram(), product_runtime().dispatcher(),
                             {kScratchpadBase, kScratchpadStackTop}, true);
      hand.context.set_w(kA0, object);
      hand.context.set_w(kA1, manager());
      hand.context.set_w(kRa, 0x101008);
      hand.run_translation(ActorPanelRoutine::kObjectEntry, ActorPanelRoutine::kObjectEntry);
      translated = hand.context.w(kV0);
      after_translation = image();
    }
    GuestTransaction transaction(ram());
    const RoutedCall call{
        product_runtime().dispatcher(), product_runtime().router(), ram(),
        SourceCall{ActorPanelRoutine::kObjectEntry, object, manager(), 0, 0, nullptr, nullptr}};
    const std::uint64_t native =
        run_actor_panel_entry(call, ActorPanelRoutine::kObjectEntry, object, manager());
    EXPECT_EQ(native, translated);
    EXPECT_TRUE(image() == after_translation);
    return native;
  };
  EXPECT_EQ(compare("waiting"), 1u);
  frame(buttons(0x2000));  // still fading in: ignored
  while (ram().load32(W::kFade) < 128) frame();
  frame(buttons(0x2000));
  while (ram().load32(kPanelStateWord) == kActorPanel) frame();
  EXPECT_EQ(compare("closed"), 0u);
}

// With the manager's automatic-choice word (its auto-advance flag, set before each command) the
// command chooses at once, without a panel: each round takes an entry whose label the script has
// not reached yet (the extra entry among them), so five rounds reach the five labels once each;
// once all are reached, any of them is drawn.
TEST_F(ActorSelectionTest, TheAutomaticChoicePrefersLabelsNotReachedYet) {
  reach_the_selection("di4");
  std::vector<std::uint16_t> characters;
  for (std::size_t entry = 0; entry <= ActorSelectionPage::kEntryCount; ++entry)
    characters.push_back(ActorSelectionPage::entry_character(entry));
  std::vector<std::uint16_t> reached;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round > 0) {
      for (int i = 0; i < 5; ++i) ASSERT_EQ(frame().glyphs.size(), 1u) << "page frame " << i;
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame().glyphs.empty());
      ASSERT_TRUE(frame(buttons(0x2000)).glyphs.empty());
    }
    // The command's frame: no panel, and the script has moved to the chosen entry.
    {
      GuestTransaction transaction(ram());
      ram().store32(manager() + ManagerRecord::kAutoAdvanceActive, 1);
      transaction.commit();
    }
    const GameFrame chosen = frame();
    EXPECT_EQ(ram().load32(kPanelStateWord), 0u);
    EXPECT_TRUE(sounds(chosen).empty());
    const GameFrame shown = chosen.glyphs.empty() ? frame() : chosen;
    ASSERT_EQ(shown.glyphs.size(), 1u);
    const std::uint16_t code = shown.glyphs[0].script_code;
    ASSERT_NE(std::find(characters.begin(), characters.end(), code), characters.end()) << code;
    reached.push_back(code);
    EXPECT_EQ(format_count(), format_before_);
  }
  std::vector<std::uint16_t> first_five(reached.begin(), reached.begin() + 5);
  std::sort(first_five.begin(), first_five.end());
  std::vector<std::uint16_t> all = characters;
  std::sort(all.begin(), all.end());
  EXPECT_EQ(first_five, all);
}

// Seven entries overflow the table: the frame that runs the command fails and rolls back.
TEST(ActorSelectionExtent, SevenEntriesAreRefusedWithTheFrameRolledBack) {
  fixtures::GameSessionHost seven(runtime_engine(product_runtime()),
                                  fixtures::actor_selection_options(7));
  std::unique_ptr<ProjectGame> game = seven.build("di4");
  for (int i = 0; i < 9; ++i) game->advance(i == 8 ? buttons(0x2000) : ChoiceInput{});
  std::vector<std::uint8_t> before(game->guest().bytes().begin(), game->guest().bytes().end());
  EXPECT_THAT(fixtures::message_of([&] { game->advance({}); }),
              ::testing::StartsWith("Invalid original 119A18 actor selection table extent"));
  // The frame's native step (its frame number and the play clock) commits on its own; the
  // guest tick that ran the command left nothing.
  std::vector<std::uint8_t> after(game->guest().bytes().begin(), game->guest().bytes().end());
  for (const std::uint32_t word : {DisplayCaptureWords::kFrameNumber, PlayClock::kRunning}) {
    EXPECT_NE(std::memcmp(&before[word], &after[word], 4), 0) << word;
    std::memcpy(&after[word], &before[word], 4);
  }
  EXPECT_TRUE(after == before);
  EXPECT_EQ(game->guest().load32(kPanelStateWord), 0u);
}

}  // namespace
}  // namespace hq7
