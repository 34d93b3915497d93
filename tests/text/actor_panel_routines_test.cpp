// The actor panel routines over a recording router that stands in for the script data, the pad,
// the random generator and the menu sound: the opening and its words, the automatic choice, the
// per-frame step frame by frame (fade, keys, pointer, sounds, levels, confirm and close), the
// resume at the chosen entry, the card table's rows, the callback table's bounds, the format
// stack, the small entries, and each refusal with memory unchanged.

#include "text/actor_panel_routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/panel_game_data.h"
#include "fixtures/synthetic_executable.h"
#include "guest/choice_input.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/script_variables.h"
#include "translated/save/save_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::PanelGameData;
using W = ActorPanelWords;
using T = ActorSelectionTable;
using P = PanelCallbackTable;

constexpr std::uint32_t kManager = 0x330000;
constexpr std::uint32_t kTable = 0x331000;
constexpr std::uint32_t kScriptData = 0x332000;
constexpr std::uint32_t kFont = 0x333000;
constexpr std::uint32_t kHandler = 0x334000;
constexpr std::uint32_t kStack = 0x335000;
constexpr std::uint32_t kStackElements = 0x336000;
constexpr std::uint32_t kScript = 0x340000;
constexpr std::uint32_t kPanelHandler = 0x338000;
constexpr std::uint32_t kLabelHandler = 0x339000;

// The routines the router answers for the panel.
constexpr std::uint32_t kReadBytes = 0x10D5D8;
constexpr std::uint32_t kCurrentOffset = 0x10D610;
constexpr std::uint32_t kSkipOperand = 0x10D638;
constexpr std::uint32_t kInlineString = 0x10D680;
constexpr std::uint32_t kSetOffset = 0x10D700;
constexpr std::uint32_t kCurrentBlock = 0x10D740;
constexpr std::uint32_t kCurrentLabel = 0x10D748;
constexpr std::uint32_t kTransfer = 0x10D868;
constexpr std::uint32_t kSetPosition = 0x10DAF0;
constexpr std::uint32_t kLabelMarked = 0x10F018;
constexpr std::uint32_t kPadRead = 0x15FEC8;
constexpr std::uint32_t kRandom = 0x17AA28;
constexpr std::uint32_t kMenuSound = 0x1B15F0;

struct Operand {
  std::uint8_t block;
  std::string label;
};

class ActorPanelTest : public ::testing::Test {
 protected:
  ActorPanelTest() {
    register_script_variable_routines(machine_.table);
    fixtures::SyntheticExecutable::data().place(ram());
    ram().store32(kManagerAddressWord, kManager);
    ram().store32(kManager + 28, kTable);
    ram().store32(kManager + ManagerRecord::kScriptData, kScriptData);
    ram().store32(kManager + ManagerRecord::kFontObject, kFont);
    ram().store32(kManager + ManagerRecord::kModeObject, kHandler);
    ram().store32(kManager + ManagerRecord::kFormatStack, kStack);
    ram().store32(kManager + ManagerRecord::kTextFormat, 0x11223344);
    ram().store32(kManager + ManagerRecord::kTextFormat + 4, 0x55667788);
    ram().store32(kStack + FormatStack::kCapacity, 4);
    ram().store32(kStack + FormatStack::kElementSize, 8);
    ram().store32(kStack + FormatStack::kElements, kStackElements);
    ram().store32(0x235F54, kPanelHandler);
    ram().store32(0x235F58, kLabelHandler);
    router_.handler = [this](const GuestCallDispatcher&, GuestRam& ram,
                             const fixtures::RecordingRouter::Call& call) {
      return answer(ram, call);
    };
    services_.input = &input_;
  }
  GuestRam& ram() { return machine_.ram; }
  void set_variable(std::uint32_t n, std::int16_t value) {
    ram().store16(ScriptVariables::entry(n), static_cast<std::uint16_t>(value));
  }

  // The script data, pad, random and sound stand-ins.
  std::uint64_t answer(GuestRam& ram, const fixtures::RecordingRouter::Call& call) {
    switch (call.target) {
      case kSkipOperand:
        if (ram.load8(kScript + cursor_++) == 0) cursor_ += 2;
        return 0;
      case kReadBytes: {
        std::uint32_t value = 0;
        for (std::uint64_t i = 0; i < call.a1; ++i)
          value = value << 8 | ram.load8(kScript + cursor_++);
        return value;
      }
      case kInlineString: {
        const std::uint32_t at = kScript + cursor_;
        while (ram.load8(kScript + cursor_) != 0) ++cursor_;
        ++cursor_;
        return at;
      }
      case kCurrentBlock:
        return 0x21;
      case kCurrentLabel:
        return 0x22;
      case kCurrentOffset:
        return cursor_;
      case kLabelMarked:
        return marked_.count(static_cast<std::uint32_t>(call.a1)) != 0 ? 1 : 0;
      case kRandom:
        return random_;
      case kPadRead:
        ram.store16(W::kPadHeld, held_);
        ram.store16(W::kPadPressed, pressed_);
        return 1;
      case kMenuSound:
        sounds_.push_back(call.a0);
        return 0;
      default:
        return 0;
    }
  }
  RoutedCall via() {
    return RoutedCall{dispatcher_, router_, ram(), SourceCall{0, 0, 0, 0, 0, &services_, nullptr}};
  }
  std::uint64_t entry(std::uint32_t address, std::uint32_t a0 = 0, std::uint64_t a1 = 0) {
    return run_actor_panel_entry(via(), address, a0, a1);
  }
  // Writes the opening command's operands and opens the panel.
  std::uint64_t open(const std::vector<Operand>& entries, const Operand& extra,
                     std::uint8_t count_override = 0) {
    std::vector<std::uint8_t> bytes = {1};
    bytes.push_back(count_override != 0 ? count_override
                                        : static_cast<std::uint8_t>(entries.size()));
    std::vector<Operand> all = entries;
    all.push_back(extra);
    for (const Operand& o : all) {
      bytes.push_back(o.block);
      bytes.insert(bytes.end(), o.label.begin(), o.label.end());
      bytes.push_back(0);
    }
    ram().write(kScript, bytes);
    cursor_ = 0;
    return entry(ActorPanelRoutine::kOpen);
  }
  // The address of entry i's label as the opening stored it.
  std::string label_at(std::uint32_t address) {
    std::string text;
    for (; ram().load8(address) != 0; ++address)
      text.push_back(static_cast<char>(ram().load8(address)));
    return text;
  }
  void step(std::uint16_t pressed = 0, std::int32_t pointer = -1, bool click = false) {
    pressed_ = pressed;
    held_ = pressed;
    input_.actor_index = pointer;
    input_.actor_click = click;
    ActorPanelRoutines{}.step_actor_panel(dispatcher_, ram(), services_);
  }
  std::vector<fixtures::RecordingRouter::Call> calls_to(std::uint32_t target) const {
    std::vector<fixtures::RecordingRouter::Call> out;
    for (const auto& call : router_.calls) {
      if (call.target == target) out.push_back(call);
    }
    return out;
  }
  std::string refusal(const std::function<void()>& action) {
    const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
    const std::string message = message_of(action);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin())) << message;
    return message;
  }

  fixtures::GuestMachine machine_;
  fixtures::RecordingRouter router_;
  GuestCallDispatcher dispatcher_{machine_.table, DispatcherParts{&router_}};
  GuestTransaction transaction_{machine_.ram};
  SourceServices services_;
  ChoiceInput input_;
  std::uint32_t cursor_ = 0;
  std::set<std::uint32_t> marked_;  // blocks whose labels are marked
  std::uint32_t random_ = 0;
  std::uint16_t held_ = 0;
  std::uint16_t pressed_ = 0;
  std::vector<std::uint64_t> sounds_;
};

const std::vector<Operand> kFour = {{1, "left"}, {2, "mid_a"}, {3, "mid_b"}, {4, "right"}};
const Operand kExtra{9, "nobody"};

TEST_F(ActorPanelTest, OpeningFillsTheTableAndTheWords) {
  set_variable(4, 1);
  // Entries of an earlier selection, which must not survive.
  for (std::uint32_t i = 0; i < 6; ++i) {
    ram().store32(kTable + T::entry(static_cast<std::int32_t>(i)), 0x77);
    ram().store32(kTable + T::entry(static_cast<std::int32_t>(i)) + 4, 0x88);
  }
  EXPECT_EQ(open({{1, "left"}, {2, "mid_a"}}, kExtra), 1u);
  EXPECT_EQ(ram().load32(kTable + T::entry(0)), 1u);
  EXPECT_EQ(label_at(ram().load32(kTable + T::entry(0) + 4)), "left");
  EXPECT_EQ(label_at(ram().load32(kTable + T::entry(1) + 4)), "mid_a");
  for (std::int32_t i = 2; i < 6; ++i) {
    EXPECT_EQ(ram().load32(kTable + T::entry(i)), 0u) << i;
    EXPECT_EQ(ram().load32(kTable + T::entry(i) + 4), 0u) << i;
  }
  EXPECT_EQ(ram().load32(kTable + T::kExtra), 9u);
  EXPECT_EQ(label_at(ram().load32(kTable + T::kExtra + 4)), "nobody");
  EXPECT_EQ(ram().load32(kTable + T::kChosen), 0xFFFFFFFFu);
  EXPECT_EQ(ram().load32(kTable + T::kDone), 0u);
  EXPECT_EQ(ram().load32(kTable + T::kActive), 1u);
  EXPECT_EQ(ram().load32(kTable + T::kSavedHandler), kHandler);
  EXPECT_EQ(ram().load32(kTable + T::kSavedBlock), 0x21u);
  EXPECT_EQ(ram().load32(kTable + T::kSavedLabel), 0x22u);
  EXPECT_EQ(ram().load32(kTable + T::kSavedOffset), cursor_);
  EXPECT_EQ(ram().load32(kManager + ManagerRecord::kModeObject), kPanelHandler);
  EXPECT_EQ(ram().load32(0x2387C8), kTable + 4);
  EXPECT_EQ(ram().load32(0x2387AC), PanelGameData::kPanelFileWordValue);
  EXPECT_EQ(ram().load32(0x2387A8), kActorPanelDescriptor);
  EXPECT_EQ(ram().load32(W::kTable), kTable);
  EXPECT_EQ(ram().load32(0x23670C), 4u);
  EXPECT_EQ(ram().load32(0x2387C4), 4u);
  EXPECT_EQ(ram().load16(0x238E26), 1u);
  // The format pushed, the cards of row 1, the focus from its word 0.
  EXPECT_EQ(ram().load32(kStack + FormatStack::kCount), 1u);
  EXPECT_EQ(ram().load32(kStackElements), 0x11223344u);
  EXPECT_EQ(ram().load32(W::kFocus), 1u);
  for (std::uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(ram().load32(W::card(k)), PanelGameData::kCardRows[1][k + 1]) << k;
  }
  EXPECT_EQ(ram().load32(W::kLabelSlot), 0xFFFFFFFFu);
  EXPECT_EQ(calls_to(0x1AC690).size(), 1u);
  EXPECT_EQ(calls_to(0x111550).size(), 1u);
  EXPECT_EQ(calls_to(0x1114F8).size(), 1u);
}

TEST_F(ActorPanelTest, SevenEntriesAreRefused) {
  EXPECT_EQ(message_of([&] { open(kFour, kExtra, 7); }), kActorSelectionExtentMessage);
  EXPECT_EQ(ram().load32(0x2387A8), 0u);
}

TEST_F(ActorPanelTest, TheAutomaticChoiceTakesAnUnmarkedKeptEntry) {
  ram().store32(kManager + ManagerRecord::kAutoAdvanceActive, 1);
  // Row 3's cards: slots 0 and 1 only.
  set_variable(4, 3);
  const std::vector<Operand> six = {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}, {6, "f"}};
  struct Case {
    std::set<std::uint32_t> marked;
    std::uint32_t random;
    std::uint32_t block;  // the entry taken
    std::uint64_t range;  // the random range's top, 0 when none was drawn
  };
  const Case cases[] = {
      {{}, 1, 2, 2},         // 1, 2 and the extra
      {{1, 2}, 0, 9, 0},     // only the extra unmarked
      {{1}, 0, 2, 1},        // 2 and the extra
      {{1, 2, 9}, 2, 9, 2},  // all marked: all kept entries
  };
  for (const Case& c : cases) {
    marked_ = c.marked;
    random_ = c.random;
    router_.calls.clear();
    EXPECT_EQ(open(six, kExtra), 0u);
    const auto transfers = calls_to(kTransfer);
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].a1, c.block);
    EXPECT_EQ(transfers[0].a3, 0u);
    const auto draws = calls_to(kRandom);
    EXPECT_EQ(draws.size(), c.range == 0 ? 0u : 1u);
    if (!draws.empty()) {
      EXPECT_EQ(draws[0].a1, c.range);
    }
    EXPECT_EQ(ram().load32(0x2387A8), 0u);
  }
}

TEST_F(ActorPanelTest, TheStepFadesInTakesKeysAndThePointerAndClosesOnAConfirm) {
  set_variable(4, 0);  // focus 0, cards 1..4
  open(kFour, kExtra);
  // 32 steps to the full fade; keys are ignored before the step that reaches it, the levels move
  // from the first.
  for (int i = 1; i <= 32; ++i) {
    EXPECT_FALSE(snapshot_actor_panel(ram(), kManager).settled);
    step(i < 32 ? 0x8000 : 0);
    EXPECT_EQ(ram().load32(W::kFade), static_cast<std::uint32_t>(std::min(4 * i, 128))) << i;
  }
  EXPECT_EQ(ram().load32(W::kFocus), 0u);
  EXPECT_EQ(ram().load32(W::level(0)), 127u);
  EXPECT_TRUE(sounds_.empty());
  EXPECT_TRUE(snapshot_actor_panel(ram(), kManager).settled);
  // The label callback ran once, for slot 0 at 160 - its offset.
  const auto positions = calls_to(0x16A950);
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0].a1, 160u - PanelGameData::kLabelOffsetValues[0]);
  EXPECT_EQ(positions[0].a2, 348u);

  struct Frame {
    std::uint16_t pressed;
    std::int32_t pointer;
    bool click;
    std::uint32_t focus;
    std::vector<std::uint64_t> sounds;
  };
  const Frame frames[] = {
      {0x80, -1, false, 3, {4}},    // left from slot 0 wraps
      {0x8000, -1, false, 0, {4}},  // right from slot 3 wraps
      {0x20, -1, false, 1, {4}},    // J
      {0x4000, -1, false, 1, {6}},  // Backspace never closes
      {0x400, -1, false, 1, {6}},   // PageUp neither
      {0, 2, false, 2, {4}},        // the pointer over slot 2
      {0x8000, 2, false, 2, {}},    // the pointer overrides the key
  };
  for (const Frame& f : frames) {
    sounds_.clear();
    step(f.pressed, f.pointer, f.click);
    EXPECT_EQ(ram().load32(W::kFocus), f.focus) << f.pressed;
    EXPECT_EQ(sounds_, f.sounds) << f.pressed;
    EXPECT_EQ(ram().load32(W::kClosing), 0u);
    EXPECT_TRUE(snapshot_actor_panel(ram(), kManager).settled);
  }
  EXPECT_EQ(ram().load32(W::level(2)), 16u);   // two steps up from 0
  EXPECT_EQ(ram().load32(W::level(0)), 107u);  // back to 127 once, then five falls of 4

  // A click on slot 2 confirms: sound 2, closing, the fade falling by 2.
  sounds_.clear();
  step(0, 2, true);
  EXPECT_EQ(sounds_, (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(ram().load32(W::kClosing), 1u);
  EXPECT_EQ(ram().load32(kTable + T::kChosen), 2u);  // the setter ran in that step
  EXPECT_EQ(calls_to(0x16B8A0).size(), 1u);
  EXPECT_FALSE(snapshot_actor_panel(ram(), kManager).settled);
  EXPECT_EQ(entry(ActorPanelRoutine::kResume, kTable), 0u);  // not done yet
  int steps = 0;
  while (ram().load32(0x2387A8) == kActorPanelDescriptor) {
    step(0x2000);
    ++steps;
  }
  EXPECT_EQ(steps, 64);  // 128 down by 2 to 2, then the closing step
  EXPECT_EQ(ram().load32(W::kFade), 0u);
  EXPECT_EQ(ram().load32(kTable + T::kDone), 1u);
  EXPECT_FALSE(snapshot_actor_panel(ram(), kManager).active);
  // The resume runs at the chosen entry.
  router_.calls.clear();
  EXPECT_EQ(entry(ActorPanelRoutine::kResume, kTable), 1u);
  const auto transfers = calls_to(kTransfer);
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_EQ(transfers[0].a1, 3u);
  EXPECT_EQ(label_at(static_cast<std::uint32_t>(transfers[0].a2)), "mid_b");
  EXPECT_EQ(transfers[0].a3, 0u);
  EXPECT_EQ(calls_to(kSetPosition).at(0).a1, 0x21u);
  EXPECT_EQ(calls_to(kSetOffset).size(), 1u);
  EXPECT_EQ(ram().load32(kTable + T::kActive), 0u);
  EXPECT_EQ(ram().load32(kManager + ManagerRecord::kModeObject), kHandler);
  EXPECT_EQ(ram().load32(kStack + FormatStack::kCount), 0u);
}

TEST_F(ActorPanelTest, AConfirmOnAnEmptyCardIsRefused) {
  set_variable(4, 5);  // row 5: only slot 3 holds a card; focus 1
  open(kFour, kExtra);
  for (int i = 0; i < 32; ++i) step();
  sounds_.clear();
  step(0x2000);
  EXPECT_EQ(sounds_, (std::vector<std::uint64_t>{6}));
  EXPECT_EQ(ram().load32(W::kClosing), 0u);
  // The name label of an empty slot is character 5's at the slot's x.
  const auto positions = calls_to(0x16A950);
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.back().a1, 112u + 133u);
}

TEST_F(ActorPanelTest, TheCardTableRowsFollowVariableFour) {
  struct Case {
    std::int16_t variable;
    std::uint32_t row;
  };
  for (const Case c : {Case{0, 0}, Case{8, 8}, Case{9, 8}, Case{300, 8}, Case{2, 2}}) {
    set_variable(4, c.variable);
    reset_actor_selection(via());
    EXPECT_EQ(ram().load32(W::kFocus), PanelGameData::kCardRows[c.row][0]) << c.variable;
    for (std::uint32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(ram().load32(W::card(k)), PanelGameData::kCardRows[c.row][k + 1]) << c.variable;
    }
    EXPECT_EQ(entry(ActorPanelRoutine::kVariable), c.row);
  }
  // Variable 4 = 7: slot k from row 8 when its variable is 1, else from row 7.
  set_variable(4, 7);
  const std::int16_t numbers[] = {20, 21, 22, 23};
  for (std::uint32_t k = 0; k < 4; ++k) {
    ram().store16(W::kVariantVariables + 2 * k, static_cast<std::uint16_t>(numbers[k]));
  }
  set_variable(20, 1);
  set_variable(21, 0);
  set_variable(22, 1);
  set_variable(23, 2);
  reset_actor_selection(via());
  EXPECT_EQ(ram().load32(W::card(0)), PanelGameData::kCardRows[8][1]);
  EXPECT_EQ(ram().load32(W::card(1)), PanelGameData::kCardRows[7][2]);
  EXPECT_EQ(ram().load32(W::card(2)), PanelGameData::kCardRows[8][3]);
  EXPECT_EQ(ram().load32(W::card(3)), PanelGameData::kCardRows[7][4]);
  // The card tests: a slot above 3 has none.
  set_variable(4, 5);
  EXPECT_EQ(entry(ActorPanelRoutine::kCardA, 3), 1u);
  EXPECT_EQ(entry(ActorPanelRoutine::kCardB, 0), 0u);
  EXPECT_EQ(entry(ActorPanelRoutine::kCardA, 4), 0u);
}

TEST_F(ActorPanelTest, TheResumeRefusesAnIndexOrLabelItCannotTake) {
  open(kFour, kExtra);
  ram().store32(kTable + T::kDone, 1);
  for (const std::uint32_t index : {0xFFFFFFFEu, 6u}) {
    ram().store32(kTable + T::kChosen, index);
    EXPECT_EQ(refusal([&] { entry(ActorPanelRoutine::kResume, kTable); }),
              kActorTargetIndexMessage);
  }
  // An entry with no label (one the command did not give) is refused before any script call.
  ram().store32(kTable + T::kChosen, 5);
  router_.calls.clear();
  EXPECT_EQ(refusal([&] { entry(ActorPanelRoutine::kResume, kTable); }), kActorTargetIndexMessage);
  EXPECT_TRUE(router_.calls.empty());
  // The extra entry resumes with the transfer's flag set.
  ram().store32(kTable + T::kChosen, 0xFFFFFFFF);
  EXPECT_EQ(entry(ActorPanelRoutine::kResume, kTable), 1u);
  EXPECT_EQ(calls_to(kTransfer).at(0).a1, 9u);
  EXPECT_EQ(calls_to(kTransfer).at(0).a3, 1u);
}

TEST_F(ActorPanelTest, AFocusPastSlotThreeIsRefused) {
  open(kFour, kExtra);
  ram().store32(W::kFocus, 4);
  EXPECT_EQ(message_of([&] { step(); }), kActorFocusMessage);
}

TEST_F(ActorPanelTest, TheCallbackTableKeepsSixteenAndRunsThemInOrder) {
  for (std::uint32_t i = 0; i < 17; ++i) {
    register_panel_callback(ram(), 0x14A048, 0x350000 + 4 * i, i + 1, 0x12345);
  }
  EXPECT_EQ(ram().load32(P::kCount), 16u);
  EXPECT_EQ(ram().load32(P::routine(3)), 0x14A048u);
  EXPECT_EQ(ram().load32(P::argument(3, 2)), 0x2345u);
  register_panel_callback(ram(), 0x2A048, 0, 0, 0);  // dropped too
  run_panel_callbacks(via());
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(ram().load32(0x350000 + 4 * i), i + 1);
  EXPECT_EQ(ram().load32(0x350000 + 64), 0u);
  EXPECT_EQ(ram().load32(P::kCount), 0u);

  // Another routine runs by address with its four words.
  register_panel_callback(ram(), 0x7777, 1, 2, 3);
  run_panel_callbacks(via());
  const auto others = calls_to(0x147777);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].a0, 1u);
  EXPECT_EQ(others[0].a2, 3u);

  ram().store32(P::kCount, 17);
  EXPECT_EQ(refusal([&] { register_panel_callback(ram(), 0x14A048, 0, 0, 0); }),
            kPanelCallbackCountMessage);
  EXPECT_EQ(message_of([&] { run_panel_callbacks(via()); }), kPanelCallbackRunCountMessage);
}

TEST_F(ActorPanelTest, TheFormatStackPushesPopsAndRefuses) {
  format_stack_native(ram(), kManager, true);
  ram().store32(kManager + ManagerRecord::kTextFormat, 0);
  format_stack_native(ram(), kManager, false);
  EXPECT_EQ(ram().load32(kManager + ManagerRecord::kTextFormat), 0x11223344u);
  EXPECT_EQ(refusal([&] { format_stack_native(ram(), kManager, false); }),
            kFormatStackUnderflowMessage);
  for (int i = 0; i < 4; ++i) format_stack_native(ram(), kManager, true);
  EXPECT_EQ(refusal([&] { format_stack_native(ram(), kManager, true); }),
            kFormatStackOverflowMessage);
  ram().store32(kManager + ManagerRecord::kFormatStack, 0);
  EXPECT_EQ(refusal([&] { format_stack_native(ram(), kManager, true); }),
            kFormatStackMissingMessage);
}

// A damaged stack record: an element size or place outside the image is refused by the bounds
// check before any host buffer is sized by it or any word is stored (the pop's count included).
TEST_F(ActorPanelTest, AFormatStackElementOutsideTheImageIsRefusedUnchanged) {
  struct Row {
    const char* what;
    std::uint32_t size;
    std::uint32_t elements;
    std::uint32_t count;
    bool push;
  };
  const Row rows[] = {
      {"a 4 GiB element pushed", 0xFFFFFFFF, kStackElements, 0, true},
      {"a 4 GiB element popped", 0xFFFFFFFF, kStackElements, 1, false},
      {"a 32 MiB element popped", 0x2000000, kStackElements, 1, false},
      {"elements at the image's end pushed", 8, 0x1FFFFFC, 0, true},
      {"elements at the image's end popped", 8, 0x1FFFFFC, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ram().store32(kStack + FormatStack::kElementSize, row.size);
    ram().store32(kStack + FormatStack::kElements, row.elements);
    ram().store32(kStack + FormatStack::kCount, row.count);
    EXPECT_EQ(refusal([&] { format_stack_native(ram(), kManager, row.push); }),
              kGuestRamOutOfRangeMessage);
  }
}

TEST_F(ActorPanelTest, TheSmallEntriesForwardAndAnswer) {
  EXPECT_EQ(ActorPanelRoutines::is_actor_panel_entry(0x12E180), true);
  int members = 0;
  for (std::uint32_t a = 0x119000; a < 0x14C000; a += 4) {
    members += ActorPanelRoutines::is_actor_panel_entry(a) ? 1 : 0;
  }
  EXPECT_EQ(members, 13);
  EXPECT_EQ(message_of([&] { entry(0x14B124); }), kUnknownActorPanelEntryMessage);

  // 0x120900: the selection routine when its word +200 is set, else the resume; negated.
  constexpr std::uint32_t kObject = 0x360000;
  ram().store32(kObject + 24, 0x361000);
  ram().store32(kObject + 28, kTable);
  EXPECT_EQ(entry(ActorPanelRoutine::kObjectEntry, 0, kObject), 1u);  // undecided: 0 negated
  ram().store32(0x361000 + 200, 1);
  EXPECT_EQ(entry(ActorPanelRoutine::kObjectEntry, 0, kObject), 1u);
  EXPECT_EQ(calls_to(0x119820).size(), 1u);

  EXPECT_EQ(entry(ActorPanelRoutine::kSetHandler), 0u);
  EXPECT_EQ(ram().load32(kManager + ManagerRecord::kModeObject), kPanelHandler);
  entry(ActorPanelRoutine::kControlCodeA, 5, 6);
  EXPECT_EQ(calls_to(0x122BF0).at(0).a1, 6u);
  entry(ActorPanelRoutine::kControlCodeB, 5, 6);
  EXPECT_EQ(calls_to(0x1287D0).size(), 1u);
  entry(ActorPanelRoutine::kPageStart, 7);
  EXPECT_EQ(calls_to(0x12F6C0).at(0).a0, 7u);
  EXPECT_EQ(calls_to(0x12F1A8).at(0).a0, 7u);

  // 0x121370: a listed code goes to the object's first method with the manager's handler word.
  constexpr std::uint32_t kText = 0x362000;
  constexpr std::uint32_t kVtable = 0x363000;
  ram().store32(kText, kVtable);
  ram().store32(kVtable, 0x150000);
  ram().store32(kManager + ManagerRecord::kControlCodeHandlers + 4 * 5, 0x4444);
  ram().write(kScript, std::vector<std::uint8_t>{5, 2});
  cursor_ = 0;
  entry(ActorPanelRoutine::kTextEntry, kText, kManager);
  const auto method = calls_to(0x150000);
  ASSERT_EQ(method.size(), 1u);
  EXPECT_EQ(method[0].a1, 0x4444u);
  EXPECT_EQ(method[0].a3, 5u);
  entry(ActorPanelRoutine::kTextEntry, kText, kManager);  // code 2 is not listed
  EXPECT_EQ(calls_to(0x111738).at(0).a2, 2u);
}

}  // namespace
}  // namespace hq7
