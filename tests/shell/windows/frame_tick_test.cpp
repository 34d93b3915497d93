// The frame step on a scripted session: which input each frame gets, and what a failed frame
// leaves for its retry.
#include "shell/windows/frame_tick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "persist/card_write_error.h"
#include "shell/pad_keys.h"

namespace hq7 {
namespace {

using namespace frame_words;

// Runs each frame's step, or raises what the test queued for it, and keeps every input.
class ScriptedSession final : public FrameSession {
 public:
  // Dereferences the optional unchecked, so frame_tick has to pass a filled input on each call.
  // The input is recorded before a queued failure can throw, which lets a test read through last()
  // what a failed frame was given.
  GameFrame advance(const std::optional<ChoiceInput>& input) override {
    inputs.push_back(*input);
    if (!failures.empty()) {
      // The entry is copied and popped before the call because a throw leaves advance at once.
      // Popping afterwards would keep the same failure at the front and every retry would fail
      // again.
      const std::function<void()> failure = failures.front();
      failures.pop_front();
      if (failure) failure();
    }
    // Reached only when nothing was thrown, so a failed frame adds an entry to inputs but does not
    // advance the frame counter.
    ++frames;
    GameFrame frame;
    frame.inner_steps = 3;
    frame.checkpoint_written = true;
    return frame;
  }
  GuestRam& memory() override { return ram; }
  std::uint32_t manager() const override { return 0; }
  std::uint64_t frame_counter() const override { return frames; }
  void enable_audio() override {}

  GuestRam ram;
  std::vector<ChoiceInput> inputs;
  std::deque<std::function<void()>> failures;  // one per frame; an empty one runs the frame
  std::uint64_t frames = 0;
};

class RecordingWindow final : public FrameTickWindow {
 public:
  // Marks and window calls go into one list, so a test can check their order relative to each
  // other and not just that each happened.
  void trace_mark(const char* event) override { events.emplace_back(event); }
  void enter_story_chooser() override { events.emplace_back("chooser"); }
  void update_title() override { events.emplace_back("title"); }
  void present() override { events.emplace_back("present"); }
  void invalidate() override { events.emplace_back("invalidate"); }
  std::int32_t panel_cursor_cell() override { return panel_cursor; }

  std::vector<std::string> events;
  std::int32_t panel_cursor = -1;
};

class FrameTickTest : public ::testing::Test {
 protected:
  // State, session and window live as long as the test, so successive ticks act as consecutive
  // frames. GoogleTest builds a new fixture for each test, so nothing carries over between tests.
  void tick() { frame_tick(state, session, window); }
  // Needs at least one tick that reached advance, since back() on an empty vector is undefined. A
  // tick that runs no frame leaves the previous input here.
  ChoiceInput last() const { return session.inputs.back(); }
  // Sets only the running, screen and step words. Answer, port and slot keep whatever the test
  // stored before.
  void card_screen(std::uint32_t screen, std::uint32_t step) {
    session.ram.store32(kSystemMenuRunning, 1);
    session.ram.store32(kSystemMenuScreen, screen);
    session.ram.store32(kCardScreenStep, step);
  }
  // The context is matched against the card step: a request made for step 4 goes on while the step
  // is 4, and one made for step 3 is dropped there.
  void navigate(std::int32_t target, std::uint32_t context) {
    state.nav_request = NavigationRequest{context, target, false, true};
  }

  ScriptedSession session;
  RecordingWindow window;
  PlayerInputState state;
};

TEST_F(FrameTickTest, AShownFailureRunsNoFrameMarksNothingAndPaintsNothing) {
  state.error_text = "Card failed";
  state.pad_bits = pad::kCircle;
  tick();
  EXPECT_TRUE(session.inputs.empty());
  EXPECT_TRUE(window.events.empty());
  // The press is still pending, not consumed, because no frame took it.
  EXPECT_EQ(state.pad_bits, pad::kCircle);
}

TEST_F(FrameTickTest, AFrameMarksPresentsAndCountsInOrder) {
  tick();
  // The whole list is compared, so an extra call such as a title update would fail this as well as
  // a wrong order.
  EXPECT_EQ(window.events, (std::vector<std::string>{"tick_begin", "advanced", "present",
                                                     "prepared", "invalidate"}));
  EXPECT_EQ(state.tick_count, 1u);
  // The total grows by the frame's inner_steps, 3 in the scripted session, while tick_count grows
  // by 1.
  EXPECT_EQ(state.step_total, 3u);
  EXPECT_TRUE(state.frame_flag_copy);
}

TEST_F(FrameTickTest, HeldKeysOneShotBitsAndTheSceneViewMakeOneButtonWord) {
  state.key_down[vk::kReturn] = 1;
  state.key_down[vk::kSpace] = 1;  // the same pad bit as Enter: given once
  state.key_down[0x07] = 1;        // a key that maps to nothing
  state.pad_bits = pad::kTriangle;
  state.view_scene = true;
  tick();
  // The expected word is built with OR because both keys map to the same bit; adding them would
  // carry into a neighbouring bit.
  EXPECT_EQ(last().buttons, key_to_pad_button(vk::kReturn) | key_to_pad_button(vk::kSpace) |
                                pad::kTriangle | pad::kR2);
  tick();
  // Triangle came from pad_bits, which one frame uses up. The held keys and the scene view are
  // levels, so their bits return on every frame until the state changes.
  EXPECT_EQ(last().buttons, key_to_pad_button(vk::kReturn) | pad::kR2);
}

TEST_F(FrameTickTest, AClickOnAChoiceReachesExactlyOneFrame) {
  state.choice_option = PointerEvent{2, true};
  state.choice_click = true;
  state.actor_focus = PointerEvent{1, true};
  tick();
  EXPECT_EQ(last().choice_index, 2);
  EXPECT_TRUE(last().choice_click);
  EXPECT_EQ(last().actor_index, 1);
  tick();
  EXPECT_EQ(last().choice_index, -1);
  EXPECT_FALSE(last().choice_click);
  EXPECT_EQ(last().actor_index, -1);
}

// Each row: the target, the card words before the frame, and the buttons of the next three frames
// while nothing changes in between.
struct NavigationCase {
  const char* what;
  std::int32_t target;
  // Written to the card words before the first frame. An answer of 1 is Yes and 0 is No; a nonzero
  // single_slot means only one slot shows, and then the slot and page targets press nothing.
  std::uint32_t answer, port, slot, single_slot;
  std::vector<std::uint16_t> buttons;
};

// A walking press alternates with an empty frame, and since the words never change here it
// repeats: Up, 0, Up. Confirm, cancel and next page press once and then stay silent even though
// nothing moved.
TEST_F(FrameTickTest, CardNavigationWalksToTheTargetAndConfirms) {
  const std::vector<NavigationCase> cases = {
      {"answer already on No", nav_target::kNo, 0, 0, 0, 0, {pad::kCircle, 0, 0}},
      {"answer on Yes, No wanted", nav_target::kNo, 1, 0, 0, 0, {pad::kUp, 0, pad::kUp}},
      {"port 1 wanted", nav_target::kPort1, 0, 0, 0, 0, {pad::kRight, 0, pad::kRight}},
      {"port 0 wanted", nav_target::kPort0, 0, 1, 0, 0, {pad::kLeft, 0, pad::kLeft}},
      {"slot 2 from 0", nav_target::kSlot2, 0, 0, 0, 0, {pad::kDown, 0, pad::kDown}},
      {"slot 0 from 2", nav_target::kSlot0, 0, 0, 2, 0, {pad::kUp, 0, pad::kUp}},
      {"slot list not ready", nav_target::kSlot0, 0, 0, 2, 1, {0, 0, 0}},
      {"next page", nav_target::kNextPage, 0, 0, 0, 0, {pad::kDown, 0, 0}},
      {"previous page while one slot shows", nav_target::kPreviousPage, 0, 0, 0, 1, {0, 0, 0}},
      {"cancel", nav_target::kCancel, 0, 0, 0, 0, {pad::kCross, 0, 0}},
      {"confirm", 0x400, 0, 0, 0, 0, {pad::kCircle, 0, 0}},
  };
  for (const NavigationCase& row : cases) {
    SCOPED_TRACE(row.what);
    // Each row gets its own session and input state, so an unfinished request or an old card word
    // cannot leak into the next row. The window is shared, but its events are not read here.
    ScriptedSession fresh;
    PlayerInputState input;
    fresh.ram.store32(kSystemMenuRunning, 1);
    fresh.ram.store32(kSystemMenuScreen, kMemoryCardScreen);
    // Equal to the context of the request below; with a different step the request would be
    // dropped before pressing anything.
    fresh.ram.store32(kCardScreenStep, 7);
    fresh.ram.store32(kCardAnswer, row.answer);
    fresh.ram.store32(kCardPort, row.port);
    fresh.ram.store32(kSaveSlotButton, row.slot);
    fresh.ram.store32(kSingleSlotShown, row.single_slot);
    input.nav_request = NavigationRequest{7, row.target, false, true};
    std::vector<std::uint16_t> buttons;
    for (int frame = 0; frame < 3; ++frame) {
      frame_tick(input, fresh, window);
      buttons.push_back(fresh.inputs.back().buttons);
    }
    EXPECT_EQ(buttons, row.buttons);
  }
}

TEST_F(FrameTickTest, AnAnswerWalkConfirmsOnceTheCursorArrives) {
  card_screen(kMemoryCardScreen, 4);
  session.ram.store32(kCardAnswer, 1);
  navigate(nav_target::kNo, 4);
  tick();
  EXPECT_EQ(last().buttons, pad::kUp);
  session.ram.store32(kCardAnswer, 0);  // the game moved its cursor
  tick();
  // The empty frame after a press comes even though the cursor has already arrived, so the full
  // sequence is Up, 0, Circle.
  EXPECT_EQ(last().buttons, 0);
  tick();
  EXPECT_EQ(last().buttons, pad::kCircle);
  EXPECT_FALSE(state.nav_request.active);
}

TEST_F(FrameTickTest, ANavigationRequestIsDroppedByAPageChangeAKeyOrAnotherScreen) {
  card_screen(kMemoryCardScreen, 4);
  navigate(nav_target::kYes, 3);
  tick();
  EXPECT_EQ(last().buttons, 0);
  EXPECT_FALSE(state.nav_request.active);

  navigate(nav_target::kYes, 4);
  // The user's own press wins: it goes out alone, with no navigation button mixed in, and ends the
  // request although its step matches.
  state.pad_bits = pad::kTriangle;
  tick();
  EXPECT_EQ(last().buttons, pad::kTriangle);
  EXPECT_FALSE(state.nav_request.active);

  card_screen(kAutosaveCardScreen, 4);  // screen 12 needs the card confirmation
  navigate(nav_target::kYes, 4);
  tick();
  EXPECT_EQ(last().buttons, 0);
  EXPECT_FALSE(state.nav_request.active);
}

TEST_F(FrameTickTest, APanelRequestSteersTheCursorThenConfirms) {
  // The panel state word has to equal the third value of the request for the steering to go on.
  session.ram.store32(kPanelState, 0x120000);
  state.panel_request = PanelRequest{2, true, 0x120000};
  window.panel_cursor = 0;
  tick();
  EXPECT_EQ(last().buttons, pad::kSquare);
  // A busy panel pauses the request without dropping it: this frame presses nothing, and the
  // confirmation still follows once the word is 0 again.
  session.ram.store16(kPanelBusy, 1);
  tick();
  EXPECT_EQ(last().buttons, 0);
  session.ram.store16(kPanelBusy, 0);
  window.panel_cursor = 2;
  tick();
  EXPECT_EQ(last().buttons, pad::kCircle);
  EXPECT_FALSE(state.panel_request.active);

  state.panel_request = PanelRequest{2, true, 0x130000};  // another panel routine now
  tick();
  EXPECT_EQ(last().buttons, 0);
  EXPECT_FALSE(state.panel_request.active);
}

TEST_F(FrameTickTest, ACardWriteFailureKeepsTheWholeInputThroughTwoRetries) {
  card_screen(kSaveAndQuitScreen, 0);
  state.card_confirm = true;
  state.choice_option = PointerEvent{1, true};
  state.choice_click = true;
  state.pad_bits = pad::kCircle;
  const auto card_failure = [] {
    throw CardWriteError(std::system_error(std::make_error_code(std::errc::io_error),
                                           "Could not write memory card"));
  };
  // One entry per frame: the first attempt and the first retry fail, and the empty function lets
  // the second retry run.
  session.failures = {card_failure, card_failure, {}};
  tick();
  const ChoiceInput first = last();
  EXPECT_TRUE(first.card_confirm);
  EXPECT_NE(state.error_text.find("Could not write memory card"), std::string::npos);
  EXPECT_TRUE(state.kept_input_held);
  // The failed frame still asks for a repaint, as its last step, after the title has been updated.
  EXPECT_EQ(window.events.back(), "invalidate");
  EXPECT_NE(std::find(window.events.begin(), window.events.end(), "title"), window.events.end());

  for (int retry = 0; retry < 2; ++retry) {
    // While the error text is set no frame runs, so without this the retry would never reach the
    // session.
    state.error_text.clear();  // the user asked for the retry
    // A press made between the attempts must not change the retry: the kept input is sent again
    // whole, compared field for field with the first one.
    state.pad_bits = pad::kTriangle;
    tick();
    EXPECT_EQ(last(), first);
  }
  EXPECT_TRUE(state.error_text.empty());
  EXPECT_FALSE(state.kept_input_held);
}

TEST_F(FrameTickTest, ASystemErrorKeepsTheInputOnlyWhileASaveIsPending) {
  const auto system_failure = [] {
    throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "Save failed");
  };
  // With no save request in memory the failed frame's Circle is lost, and the next frame gets no
  // buttons.
  session.failures = {system_failure, {}};
  state.pad_bits = pad::kCircle;
  tick();
  EXPECT_FALSE(state.kept_input_held);
  state.error_text.clear();
  tick();
  EXPECT_EQ(last().buttons, 0);

  // With both save words at 1 the same exception keeps the input, so the retry sends Circle
  // although pad_bits was already used up.
  session.ram.store32(kSaveRequest, 1);
  session.ram.store32(kSaveRequestKind, 1);
  session.failures = {system_failure, {}};
  state.pad_bits = pad::kCircle;
  tick();
  EXPECT_TRUE(state.kept_input_held);
  state.error_text.clear();
  tick();
  EXPECT_EQ(last().buttons, pad::kCircle);
}

TEST_F(FrameTickTest, AnyOtherFailureIsShownAndNothingIsKept) {
  // A plain runtime_error is neither a card write error nor a system_error. Its message is shown
  // unchanged, and the held key is cleared along with the rest of the input.
  session.failures = {[] { throw std::runtime_error("Guest stepped outside its image"); }};
  state.key_down[vk::kReturn] = 1;
  tick();
  EXPECT_EQ(state.error_text, "Guest stepped outside its image");
  EXPECT_FALSE(state.kept_input_held);
  EXPECT_EQ(state.key_down[vk::kReturn], 0);  // the input was reset
}

TEST_F(FrameTickTest, SaveAndQuitReturnsToTheChooserWithoutPresenting) {
  card_screen(kSaveAndQuitScreen, 0);
  state.card_confirm = true;
  session.ram.store32(kTitleReturnRequest, 1);
  tick();
  EXPECT_FALSE(state.card_confirm);
  // The list ends at the chooser: there is no "advanced" mark, no present and no invalidate after
  // it.
  EXPECT_EQ(window.events, (std::vector<std::string>{"tick_begin", "chooser"}));
}

TEST_F(FrameTickTest, TheCardConfirmationLastsOnlyOnItsScreens) {
  card_screen(kMemoryCardScreen, 0);
  state.card_confirm = true;
  tick();
  // The confirmation is withheld from this very frame's input, not merely cleared afterwards for
  // the next one. On the save-and-quit screen it does reach the input.
  EXPECT_FALSE(last().card_confirm);
  EXPECT_FALSE(state.card_confirm);
}

TEST_F(FrameTickTest, AChapterSaveOffersContinue) {
  // One frame with this screen up and the saved word at 1 is enough to turn the offer on; no
  // button or confirmation is involved.
  card_screen(kChapterSaveScreen, 0);
  session.ram.store32(kChapterSaved, 1);
  tick();
  EXPECT_TRUE(state.continue_available);
}

}  // namespace
}  // namespace hq7
