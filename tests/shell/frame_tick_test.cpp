/*
 * Checks what one frame tick does with the window's state: it turns clicks, keys and standing
 * requests into the input of a frame, runs the frame, then presents it or records an error. A
 * scripted session takes the place of the game and a recording host that of the window, so the
 * tests read the sent inputs and the order of host calls. The three share one PlayerWindowState,
 * which carries over from tick to tick. Guest memory words steer the menu cases, and the script
 * may change them during a frame so that the next tick sees the answer.
 */
#include "shell/frame_tick.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "guest/frame_runner.h"
#include "guest/guest_ram.h"
#include "guest/memory_map.h"
#include "persist/card_write_error.h"
#include "persist/memory_card_volume.h"
#include "persist/save_module_words.h"
#include "shell/pad_keys.h"
#include "text/system_menu_state.h"

namespace hq7 {
namespace {

using Calls = std::vector<std::string>;

// A session over a guest image the test writes; each frame's input is kept, and a scripted step
// runs in place of the game (raising, or changing words).
class ScriptedSession final : public FrameSession {
 public:
  GuestRam ram;
  std::vector<ChoiceInput> inputs;
  // Runs inside advance; an exception thrown here reaches frame_tick as if the game had raised it.
  std::function<void(ScriptedSession&)> step;
  // -1 means that there is no panel cursor.
  std::int32_t panel_cursor = -1;

  FrameAdvance advance(const ChoiceInput& input) override {
    // Kept before the step runs, so that a frame which throws still leaves its input, and the step
    // can look at inputs.back() or count the attempts.
    inputs.push_back(input);
    if (step) step(*this);
    // Two frames add up to a step_total of 14, and the 1 ends up in frame_flag_copy.
    return {7, 1};
  }
  GuestRam& memory() override { return ram; }
  std::int32_t panel_cursor_cell() override { return panel_cursor; }
  void drop_card_writes() override { ++dropped; }

  std::uint32_t dropped = 0;

  // Sets both words, because a screen number is meant to count only while the menu is open.
  void show_menu_screen(std::uint32_t screen) {
    ram.store32(SystemMenuWords::kMenuOpen, 1);
    ram.store32(SystemMenuWords::kScreen, screen);
  }
};

class RecordingTickHost final : public FrameTickHost {
 public:
  Calls calls;
  bool presentation_fails = false;

  void trace_mark(const char* event) override { calls.push_back(event); }
  void enter_story_chooser() override { calls.push_back("chooser"); }
  void presentation_commit() override {
    // Thrown before the entry is made, so a failed commit leaves no "commit" in calls.
    if (presentation_fails) throw std::runtime_error("no atlas");
    calls.push_back("commit");
  }
  void drop_text_sprite_layer() override { calls.push_back("drop text layer"); }
  void update_title() override { calls.push_back("title"); }
  void invalidate() override { calls.push_back("invalidate"); }
};

struct Ticker {
  PlayerWindowState state;
  ScriptedSession session;
  RecordingTickHost host;

  void tick() { frame_tick(state, session, host); }
  // Needs at least one frame to have run: while an error is shown nothing is recorded, and back()
  // on an empty vector is undefined.
  std::uint16_t buttons() const { return session.inputs.back().buttons; }
};

TEST(FrameTick, RunsNothingWhileAnErrorIsShown) {
  Ticker ticker;
  ticker.state.error_text = "Frame failed";
  ticker.state.pad_bits = pad::kUp;
  ticker.state.choice_option = {2, true};
  ticker.tick();
  EXPECT_TRUE(ticker.host.calls.empty());
  EXPECT_TRUE(ticker.session.inputs.empty());
  // The waiting key bit and click survive the refused tick, so they are still there for the first
  // frame after the error is cleared.
  EXPECT_EQ(ticker.state.pad_bits, pad::kUp);
  EXPECT_TRUE(ticker.state.choice_option.pending);
}

TEST(FrameTick, GivesEachClickAndOneShotBitToOneFrameAndHeldKeysToEvery) {
  Ticker ticker;
  ticker.state.choice_option = {2, true};
  ticker.state.choice_click = true;
  ticker.state.actor_focus = {3, true};
  ticker.state.pad_bits = pad::kStart;
  // Unlike the one-shot bits, view_scene stays set after a frame, which is why kR2 appears in both
  // inputs.
  ticker.state.view_scene = true;
  ticker.state.key_down[vk::kReturn] = 1;
  ticker.state.key_down[vk::kSpace] = 1;  // the same bit once
  ticker.state.key_down[vk::kF9] = 1;     // no bit
  ticker.tick();
  // Key states are not cleared by a tick. Without the release, kCircle would be sent again in the
  // second frame.
  ticker.state.key_down[vk::kReturn] = 0;
  ticker.state.key_down[vk::kSpace] = 0;
  ticker.tick();
  ASSERT_EQ(ticker.session.inputs.size(), 2u);
  const ChoiceInput& first = ticker.session.inputs[0];
  EXPECT_EQ(first.buttons, pad::kStart | pad::kR2 | pad::kCircle);
  EXPECT_EQ(first.choice_index, 2);
  EXPECT_TRUE(first.choice_click);
  EXPECT_EQ(first.actor_index, 3);
  EXPECT_EQ(first.menu_index, -1);
  const ChoiceInput& second = ticker.session.inputs[1];
  EXPECT_EQ(second.buttons, pad::kR2);
  EXPECT_EQ(second.choice_index, -1);
  EXPECT_FALSE(second.choice_click);
  EXPECT_EQ(second.actor_index, -1);
  EXPECT_EQ(ticker.host.calls,
            (Calls{"tick_begin", "advanced", "commit", "prepared", "invalidate", "tick_begin",
                   "advanced", "commit", "prepared", "invalidate"}));
  EXPECT_EQ(ticker.state.tick_count, 2u);
  EXPECT_EQ(ticker.state.step_total, 14u);
  EXPECT_EQ(ticker.state.frame_flag_copy, 1);
}

// Targets are grouped by number: 0 and 1 are the answers No and Yes, 256 and up the ports, 512 and
// up the slots, 768 and 769 the pages, 0x400 confirm and 0x401 cancel. Slot target 514 is thus 512
// + 2 and is reached when the slot word holds 2.
TEST(FrameTick, WalksTheCardScreenToTheClickedButton) {
  struct Case {
    const char* label;
    std::int32_t target;
    std::uint32_t screen;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
    // The game's answer to a move: the word it changes and its new value.
    std::pair<std::uint32_t, std::uint32_t> after_move;
    std::vector<std::uint16_t> buttons;  // frame by frame
  };
  constexpr std::uint32_t kAnswer = CardScreenWords::kAnswer;
  constexpr std::uint32_t kPort = CardScreenWords::kPort;
  constexpr std::uint32_t kSlot = CardScreenWords::kSlotButton;
  constexpr std::uint32_t kSingle = CardScreenWords::kSingleSlot;
  // A press is followed by a frame without buttons before the next one. For Yes from No: kUp goes
  // out, the word turns to 1, an empty frame passes, and then kCircle confirms. In the first slot
  // row the word stops at 1 while 0 is wanted, so kUp is sent a second time. Rows of zeros are
  // requests that must wait or have no effect on that screen.
  const Case cases[] = {
      {"No already chosen", 0, 5, {{kAnswer, 0}}, {kAnswer, 0}, {pad::kCircle, 0}},
      {"Yes from No", 1, 16, {{kAnswer, 0}}, {kAnswer, 1}, {pad::kUp, 0, pad::kCircle, 0}},
      {"second port", 257, 5, {{kPort, 0}}, {kPort, 1}, {pad::kRight, 0, pad::kCircle}},
      {"first port", 256, 5, {{kPort, 1}}, {kPort, 0}, {pad::kLeft, 0, pad::kCircle}},
      {"third slot", 514, 5, {{kSlot, 1}}, {kSlot, 2}, {pad::kDown, 0, pad::kCircle}},
      {"first slot", 512, 5, {{kSlot, 2}}, {kSlot, 1}, {pad::kUp, 0, pad::kUp, 0}},
      {"slot while one is shown alone", 513, 5, {{kSingle, 1}}, {kSingle, 1}, {0, 0, 0}},
      {"previous page", 768, 5, {}, {kSingle, 0}, {pad::kUp, 0}},
      {"next page, not ready", 769, 5, {{kSingle, 1}}, {kSingle, 1}, {0, 0}},
      {"confirm", 0x400, 5, {}, {kSingle, 0}, {pad::kCircle, 0}},
      {"cancel", 0x401, 16, {}, {kSingle, 0}, {pad::kCross, 0}},
      {"auto-save screen without the confirmation", 0, 12, {}, {kSingle, 0}, {0}},
      {"other screen", 0, 3, {}, {kSingle, 0}, {0}},
  };
  for (const Case& test_case : cases) {
    Ticker ticker;
    ticker.session.show_menu_screen(test_case.screen);
    ticker.session.ram.store32(CardScreenWords::kStep, 0x44);
    for (const auto& [word, value] : test_case.words) ticker.session.ram.store32(word, value);
    // The first value must equal the step word stored above; otherwise the request is dropped as
    // belonging to an earlier screen.
    ticker.state.nav_request = {0x44, test_case.target, false, true};
    std::vector<std::uint16_t> sent;
    // Answers a pressed button only, after the input was built, so the changed word is first seen
    // by the next tick. Frames with no buttons leave the words alone, as the game would while
    // nothing is pressed.
    ticker.session.step = [&](ScriptedSession& session) {
      if (session.inputs.back().buttons != 0)
        session.ram.store32(test_case.after_move.first, test_case.after_move.second);
    };
    for (std::size_t frame = 0; frame < test_case.buttons.size(); ++frame) {
      ticker.tick();
      sent.push_back(ticker.buttons());
    }
    EXPECT_EQ(sent, test_case.buttons) << test_case.label;
  }
}

TEST(FrameTick, DropsANavigationRequestWhenTheScreenMovedOnOrAKeyIsPressed) {
  Ticker moved;
  moved.session.show_menu_screen(5);
  // One more than the step in the request: the screen has moved on since the click.
  moved.session.ram.store32(CardScreenWords::kStep, 0x45);
  moved.state.nav_request = {0x44, 0x400, false, true};
  moved.tick();
  EXPECT_EQ(moved.buttons(), 0);
  EXPECT_FALSE(moved.state.nav_request.active);

  Ticker pressed;
  pressed.session.show_menu_screen(5);
  pressed.session.ram.store32(CardScreenWords::kStep, 0x44);
  pressed.state.nav_request = {0x44, 0x400, false, true};
  // A key of the player's own wins over the request, and its bit goes out instead of the button
  // for confirming.
  pressed.state.pad_bits = pad::kLeft;
  pressed.tick();
  EXPECT_EQ(pressed.buttons(), pad::kLeft);
  EXPECT_FALSE(pressed.state.nav_request.active);

  Ticker confirmed;  // the auto-save screen once handed to the game's own controls
  confirmed.session.show_menu_screen(12);
  // With this set, screen 12 takes a request; in the table above, without it, the same screen
  // sends nothing.
  confirmed.state.card_confirm = true;
  confirmed.state.nav_request = {0, 0x400, false, true};
  confirmed.tick();
  EXPECT_EQ(confirmed.buttons(), pad::kCircle);
  EXPECT_TRUE(confirmed.session.inputs.back().card_confirm);
}

TEST(FrameTick, StepsThePanelCursorToTheClickedCell) {
  struct Case {
    const char* label;
    std::int32_t cursor;
    std::uint32_t routine;
    std::uint16_t busy;
    std::uint16_t key_bits;
    std::uint16_t buttons;
    bool still_active;
  };
  // Cell 3 is requested in all rows. A cursor on another cell gets kSquare and the request lives
  // on; on the cell itself kCircle goes out and the request ends. A busy panel only delays it,
  // while another routine, a missing cursor or a key ends it.
  const Case cases[] = {
      {"cursor elsewhere", 1, 0x22C490, 0, 0, pad::kSquare, true},
      {"cursor on the cell", 3, 0x22C490, 0, 0, pad::kCircle, false},
      {"panel busy", 1, 0x22C490, 1, 0, 0, true},
      {"another panel routine", 1, 0x22C218, 0, 0, 0, false},
      {"no panel cursor", -1, 0x22C490, 0, 0, 0, false},
      {"a key pressed", 1, 0x22C490, 0, pad::kUp, pad::kUp, false},
  };
  for (const Case& test_case : cases) {
    Ticker ticker;
    ticker.session.panel_cursor = test_case.cursor;
    ticker.session.ram.store32(FrameRunnerWords::kPanelStateWord, test_case.routine);
    ticker.session.ram.store16(FrameRunnerWords::kPanelPadHeld, test_case.busy);
    ticker.state.pad_bits = test_case.key_bits;
    // The routine is stored with the request and compared with the panel's state word, so a click
    // meant for one panel cannot act on another.
    ticker.state.panel_request = {3, true, 0x22C490};
    ticker.tick();
    EXPECT_EQ(ticker.buttons(), test_case.buttons) << test_case.label;
    EXPECT_EQ(ticker.state.panel_request.active, test_case.still_active) << test_case.label;
  }
}

TEST(FrameTick, KeepsTheInputOfAFailedCardWriteThroughTwoRetries) {
  Ticker ticker;
  ticker.session.show_menu_screen(14);
  ticker.state.card_confirm = true;
  ticker.state.choice_option = {1, true};
  ticker.state.pad_bits = pad::kCircle;
  // Made once outside the step, so that the shown text can be compared with what() of the very
  // error thrown.
  const CardWriteError failure(
      std::system_error(std::make_error_code(std::errc::io_error), "Could not write memory card"));
  int failures = 2;
  ticker.session.step = [&](ScriptedSession&) {
    // Counts 2, 1, 0: the first two attempts throw and the third passes. Later ticks find a
    // negative count and pass too.
    if (failures-- > 0) throw failure;
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    ticker.tick();
    if (attempt < 2) {
      EXPECT_EQ(ticker.state.error_text, failure.what());
      EXPECT_TRUE(ticker.state.kept_input_held);
      EXPECT_EQ(ticker.host.calls.back(), "invalidate");
      EXPECT_EQ(ticker.host.calls[ticker.host.calls.size() - 2], "title");
      // A tick runs nothing while an error text is set, so clearing it is what lets the kept frame
      // run again.
      ticker.state.error_text.clear();   // the retry
      ticker.state.pad_bits = pad::kUp;  // lost to the kept input
    }
  }
  ASSERT_EQ(ticker.session.inputs.size(), 3u);
  EXPECT_EQ(ticker.session.inputs[1], ticker.session.inputs[0]);
  EXPECT_EQ(ticker.session.inputs[2], ticker.session.inputs[0]);
  EXPECT_TRUE(ticker.session.inputs[0].card_confirm);
  EXPECT_EQ(ticker.session.inputs[0].choice_index, 1);
  EXPECT_FALSE(ticker.state.kept_input_held);
  EXPECT_TRUE(ticker.state.error_text.empty());
  // After the success the kept input is gone and the click was used up by the first attempt, so a
  // plain frame follows with no choice.
  ticker.tick();
  EXPECT_EQ(ticker.session.inputs[3].choice_index, -1);
}

// A card write that the card's contents refused is told from one the system refused; the way past
// it drops the card writes once, right before the kept frame runs again.
TEST(FrameTick, NotesARefusalOfTheCardsContentsAndDropsTheCardWritesOnce) {
  struct Case {
    std::error_code code;
    bool card_refusal;
    bool unreadable = false;
  };
  // The first code comes from the system and the other three from the card's contents. Only
  // kUnreadable sets the second flag as well, so a card can be refused without counting as
  // unreadable.
  for (const Case& c :
       std::vector<Case>{{std::make_error_code(std::errc::device_or_resource_busy), false},
                         {make_error_code(CardRefusal::kSlotChanged), true},
                         {make_error_code(CardRefusal::kCardFull), true},
                         {make_error_code(CardRefusal::kUnreadable), true, true}}) {
    SCOPED_TRACE(c.code.message());
    Ticker ticker;
    ticker.state.choice_option = {2, true};
    std::uint32_t dropped_at_advance = 0;
    ticker.session.step = [&](ScriptedSession& session) {
      // Read from inside the frame, since a count taken after the tick could not show whether the
      // drop came before or after the frame ran.
      dropped_at_advance = session.dropped;
      if (session.inputs.size() == 1) throw CardWriteError(std::system_error(c.code));
    };
    ticker.tick();
    EXPECT_TRUE(ticker.state.kept_input_held);
    EXPECT_EQ(ticker.state.kept_card_refusal, c.card_refusal);
    EXPECT_EQ(ticker.state.kept_card_unreadable, c.unreadable);
    // The failure alone drops nothing; it takes the drop_card_writes flag set below.
    EXPECT_EQ(ticker.session.dropped, 0u);
    ticker.state.drop_card_writes = true;
    ticker.state.error_text.clear();
    ticker.tick();
    EXPECT_EQ(dropped_at_advance, 1u);
    EXPECT_EQ(ticker.session.inputs[1], ticker.session.inputs[0]);
    EXPECT_FALSE(ticker.state.drop_card_writes);
    // A further frame must leave the count at 1, because the flag was cleared when it was used.
    ticker.tick();
    EXPECT_EQ(ticker.session.dropped, 1u);
  }
}

TEST(FrameTick, KeepsTheInputOfASystemErrorOnlyWhileASaveIsPending) {
  for (const bool pending : {true, false}) {
    Ticker ticker;
    // The request code is 1 in both rounds, so this word alone decides whether the input is kept.
    ticker.session.ram.store32(AutoSaveWords::kState, pending ? 1 : 0);
    ticker.session.ram.store32(SessionSaveWords::kRequestCode, 1);
    ticker.state.choice_option = {4, true};
    ticker.session.step = [](ScriptedSession& session) {
      if (session.inputs.size() == 1)
        throw std::system_error(std::make_error_code(std::errc::permission_denied), "save");
    };
    ticker.tick();
    EXPECT_FALSE(ticker.state.error_text.empty());
    EXPECT_EQ(ticker.state.kept_input_held, pending);
    ticker.state.error_text.clear();
    ticker.tick();
    // With a save pending the retry repeats choice 4. Otherwise the click is lost with the failed
    // frame and the next input has -1.
    EXPECT_EQ(ticker.session.inputs[1].choice_index, pending ? 4 : -1);
  }
  Ticker other;
  other.state.choice_option = {4, true};
  other.session.ram.store32(AutoSaveWords::kState, 1);
  other.session.ram.store32(SessionSaveWords::kRequestCode, 1);
  // The words say that a save is pending, as in the keeping case, so the type of the error decides
  // here. std::system_error derives from std::runtime_error, so the two must be told apart by the
  // narrower type.
  other.session.step = [](ScriptedSession&) { throw std::runtime_error("Script ended badly"); };
  other.tick();
  EXPECT_EQ(other.state.error_text, "Script ended badly");
  EXPECT_FALSE(other.state.kept_input_held);
}

TEST(FrameTick, ReturnsToTheChooserAfterSaveAndQuitWithoutPresentingTheFrame) {
  Ticker ticker;
  ticker.session.show_menu_screen(14);
  ticker.state.card_confirm = true;
  ticker.session.step = [](ScriptedSession& session) {
    session.ram.store32(kTitleReturnRequestWord, 1);
  };
  ticker.tick();
  // Neither "advanced" nor "commit" follows: the tick ends at the chooser, although the frame
  // still counts in tick_count.
  EXPECT_EQ(ticker.host.calls, (Calls{"tick_begin", "chooser"}));
  EXPECT_FALSE(ticker.state.card_confirm);
  EXPECT_EQ(ticker.state.tick_count, 1u);

  Ticker unconfirmed;  // the request word alone does not leave the story
  unconfirmed.session.ram.store32(kTitleReturnRequestWord, 1);
  unconfirmed.tick();
  EXPECT_EQ(unconfirmed.host.calls.back(), "invalidate");
}

TEST(FrameTick, ClearsTheCardConfirmationOffTheCardScreensAndNotesAChapterSave) {
  Ticker ticker;
  ticker.session.show_menu_screen(5);
  ticker.state.card_confirm = true;
  ticker.tick();
  // Cleared before the input is built, so the frame on screen 5 never sees the confirmation.
  // Screens 12 and 14 pass it on in the tests above.
  EXPECT_FALSE(ticker.session.inputs.back().card_confirm);
  EXPECT_FALSE(ticker.state.continue_available);
  ticker.session.show_menu_screen(16);
  // A write result of 1 on screen 16 marks that there is something to continue; the frame before
  // had neither.
  ticker.session.ram.store32(SaveModuleWords::kWriteResult, 1);
  ticker.tick();
  EXPECT_TRUE(ticker.state.continue_available);
}

TEST(FrameTick, NamesAPresentationFailureAndDropsTheTextLayer) {
  Ticker ticker;
  ticker.host.presentation_fails = true;
  ticker.state.choice_option = {1, true};
  ticker.tick();
  // The prefix sets this apart from a failure in the frame itself, whose text is shown unchanged.
  // The frame had already run, so its input is not kept for a retry.
  EXPECT_EQ(ticker.state.error_text, "Presentation: no atlas");
  EXPECT_FALSE(ticker.state.kept_input_held);
  // "drop text layer" stands where "commit" would be. The tick still goes on to "prepared", then
  // refreshes the title and the window so that the error is seen.
  EXPECT_EQ(ticker.host.calls, (Calls{"tick_begin", "advanced", "drop text layer", "prepared",
                                      "title", "invalidate"}));
}

}  // namespace
}  // namespace hq7
