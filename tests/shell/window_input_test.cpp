/*
 * Feeds key, mouse, wheel, capture and focus events straight into the routing functions and checks
 * what they leave behind. The routing reads and writes one PlayerWindowState, asks a scripted game
 * what it is showing, and acts on the outside through a scripted window that logs calls in order.
 * Tests set up the state and the game's answers, send events through a small router, then compare
 * pad bits, requests and focus in the state with the exact call log. Since held keys and
 * half-finished clicks live in that state, the order of presses and releases within a test
 * matters. The last two tests check stand-alone queries about the game without sending events.
 */
#include "shell/window_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "guest/manager_record.h"
#include "shell/frame_clock.h"
#include "shell/pad_keys.h"

namespace hq7 {
namespace {

using Calls = std::vector<std::string>;

// The window around the record: a frame clock on a hand-moved clock, and each call recorded.
class ScriptedWindow final : public WindowInputHost {
 public:
  // Keeps a reference, so the state has to outlive the window, and both sides see each other's
  // changes at once.
  explicit ScriptedWindow(PlayerWindowState& state) : state_(state) {}

  // Declared ahead of the clock that reads it, so it already has its value while the clock is
  // being constructed. It is in nanoseconds and stands still unless a test moves it, which makes
  // exact comparisons of due times possible.
  std::int64_t now = 1'000'000'000;
  // The lambda holds this window's address, so a copied or moved window would have a clock still
  // reading the old object.
  FrameClock clock{[this] { return now; }};
  // Tests compare the whole list, so an extra call or a changed order fails them. Host methods
  // with empty bodies leave no trace here, and routing may call them without disturbing an
  // expectation.
  Calls calls;
  bool shift = false;
  bool audio_failed = false;
  std::string caption_error;
  std::vector<ValuedRect> menu_actions;  // value: the system-menu row, or -1

  FrameClock& frame_clock() override { return clock; }
  bool shift_down() override { return shift; }
  void post_close() override { calls.push_back("post close"); }
  void post_title_input() override { calls.push_back("post title input"); }
  void capture_pointer() override { calls.push_back("capture"); }
  void release_pointer() override { calls.push_back("release"); }
  void update_window() override {}
  void open_continue_menu() override { calls.push_back("continue menu"); }
  void save_to_slot(std::uint32_t slot) override {
    calls.push_back("save " + std::to_string(slot));
  }
  std::uint32_t start_item_count() override { return 3; }
  bool start_item_available(std::uint32_t) override { return true; }
  // The first rectangle that contains the point wins, and the result is its index in menu_actions,
  // not the row value stored with it.
  std::optional<std::uint32_t> menu_action_at(ClientPoint point) override {
    for (std::uint32_t i = 0; i < menu_actions.size(); ++i)
      if (menu_actions[i].rect.contains(point)) return i;
    return std::nullopt;
  }
  // The index is used unchecked, so it has to be one that menu_action_at returned. A negative
  // value marks an action with no system-menu row and comes back as empty.
  std::optional<std::int32_t> menu_action_row_value(std::uint32_t action) override {
    if (menu_actions[action].value < 0) return std::nullopt;
    return menu_actions[action].value;
  }
  void run_menu_action(std::uint32_t action) override {
    calls.push_back("menu action " + std::to_string(action));
  }
  // Logs the focus at the moment of the call, so a test can tell which item was chosen without a
  // separate check.
  void choose_start_item() override {
    calls.push_back("choose " + std::to_string(state_.start_focus));
  }

  // Runs the real closing code on the shared state, so tests of closing see its actual effects on
  // pause, keys and pad bits.
  void close_overlay() override { close_settings_overlay(state_, *this); }
  void save_screenshot() override { calls.push_back("screenshot"); }
  void recommit_presentation() override {}
  void rebuild_displayed_image() override {}
  // The caption as the window's error text makes it when it is set.
  void update_title() override { caption_error = state_.error_text; }
  void invalidate() override {}
  // Only logs the switch. The fullscreen flag in the settings is left alone, so when a test sees
  // it change, the routing changed it.
  void set_fullscreen(bool entering) override {
    calls.push_back(entering ? "enter fullscreen" : "leave fullscreen");
  }
  bool game_audio_failed() const override { return audio_failed; }
  void enable_game_audio() override { audio_failed = false; }
  void write_display_setting(std::string_view key, std::uint32_t value) override {
    calls.push_back(std::string(key) + "=" + display_setting_text(value));
  }
  void show_failure_box(std::string_view) override {}

 private:
  PlayerWindowState& state_;
};

// The running game as the routing reads it.
class ScriptedGame final : public GameInputView {
 public:
  bool menu_present = false;
  std::uint32_t menu_screen = 0;
  bool choice_handler = false;
  std::vector<std::uint16_t> title_bits;
  int title_result = 0;

  bool system_menu_present() override { return menu_present; }
  std::uint32_t system_menu_screen() override { return menu_screen; }
  bool choice_handler_current() override { return choice_handler; }
  // With no choice reported by the game itself, the choices that tests can hit come from the
  // rectangles in the window state.
  std::optional<std::uint32_t> game_choice_at(ClientPoint) override { return std::nullopt; }
  bool name_grid = false;
  bool panel_active = false;
  std::uint32_t routine = 0x22C490;
  std::uint32_t card_step = 0x44;
  bool name_grid_valid() override { return name_grid; }
  bool panel_state_active() override { return panel_active; }
  std::uint32_t panel_routine() override { return routine; }
  // Panel sprites: one per 100 game pixels across.
  std::optional<std::uint32_t> panel_sprite_at(ClientPoint game_point) override {
    return static_cast<std::uint32_t>(game_point.x / 100);
  }
  std::uint32_t card_screen_step() override { return card_step; }
  // Records the bits of each delivery, so a test sees both how many there were and what they held.
  // The focus written here is a fixed 2, which lets a test notice when the routing puts another
  // value in its place.
  int title_input(std::uint16_t bits, std::uint32_t& focus) override {
    title_bits.push_back(bits);
    focus = 2;
    return title_result;
  }
};

// Member order matters: the window is built from a reference to the state, so the state comes
// first. Copying a router would leave the copy's window tied to the first router's state.
struct Router {
  PlayerWindowState state;
  ScriptedWindow window{state};
  ScriptedGame game;

  // Sends one key-down. A second press without a release between them is what auto-repeat looks
  // like to the routing.
  void press(std::uint32_t key) { key_pressed(state, window, game, key); }
  void release(std::uint32_t key) { key_released(state, window, game, key); }
  void tap(std::uint32_t key) {
    press(key);
    release(key);
  }
};

// A press counts only when the key was up before it. Clearing the pad bits by hand stands for a
// frame consuming them, so a repeat that got through would show as the bit coming back.
TEST(KeyRouting, IgnoresAutoRepeatUntilTheKeyIsReleased) {
  Router router;
  router.press(vk::kDown);
  EXPECT_EQ(router.state.pad_bits, pad::kDown);
  router.state.pad_bits = 0;  // taken by a frame
  router.press(vk::kDown);    // auto-repeat
  EXPECT_EQ(router.state.pad_bits, 0);
  router.release(vk::kDown);
  router.press(vk::kDown);
  EXPECT_EQ(router.state.pad_bits, pad::kDown);
  // Key numbers outside the table have to be ignored rather than used as an index, and the bits
  // already gathered stay as they were.
  router.press(0x100);  // beyond the key table
  EXPECT_EQ(router.state.pad_bits, pad::kDown);
}

// Opening or closing the overlay changes who receives keys, so a key held across the switch must
// do nothing on the new side until it has been released and pressed again. Without this, Down held
// in the game would start moving the overlay's focus by auto-repeat, and the F1 that opened the
// overlay would close it again.
TEST(KeyRouting, KeepsKeysHeldAcrossTheOverlaySwitchInertUntilReleased) {
  Router router;
  router.press(vk::kDown);  // held while F1 opens the overlay
  router.press(vk::kF1);
  ASSERT_TRUE(router.state.overlay_open);
  EXPECT_TRUE(router.state.game_paused);
  EXPECT_EQ(router.state.pad_bits, 0);  // the held key's bits went with the reset
  // The switch restarts frame pacing: the next frame is due one full period from now rather than
  // at whatever time was set before.
  EXPECT_EQ(router.window.clock.next_frame_due(), router.window.now + kFramePeriodNs);
  router.press(vk::kDown);
  EXPECT_EQ(router.state.settings.overlay_focus, 0);
  router.release(vk::kDown);
  router.press(vk::kDown);
  EXPECT_EQ(router.state.settings.overlay_focus, 1);
  router.press(vk::kF1);  // still held since it opened the overlay
  EXPECT_TRUE(router.state.overlay_open);
  router.release(vk::kF1);
  router.press(vk::kF1);  // closes, with Down still held
  EXPECT_FALSE(router.state.overlay_open);
  EXPECT_FALSE(router.state.game_paused);
  // The same rule in the other direction: Down moved the overlay's focus and is still held, so its
  // repeat gives the game nothing.
  router.press(vk::kDown);
  EXPECT_EQ(router.state.pad_bits, 0);
  router.release(vk::kDown);
  router.press(vk::kDown);
  EXPECT_EQ(router.state.pad_bits, pad::kDown);
}

// Switching the overlay clears pad bits, but view_scene is a lasting mode and has to survive both
// the opening and the closing.
TEST(KeyRouting, TheOverlayKeepsTheR2HoldWhileItIsOpenAndAfter) {
  Router router;
  router.state.view_scene = true;
  router.press(vk::kF1);
  ASSERT_TRUE(router.state.overlay_open);
  EXPECT_TRUE(router.state.view_scene);
  router.release(vk::kF1);
  router.press(vk::kF1);
  EXPECT_FALSE(router.state.overlay_open);
  EXPECT_TRUE(router.state.view_scene);
}

// Focus starts at row 0, two Downs bring it to row 2, and Enter switches that row on. The log
// shows that opening lets go of the pointer first and that the change is written as a setting
// straight away, with the overlay still open.
TEST(KeyRouting, FOneDownDownEnterTogglesTheScanlines) {
  Router router;
  for (const std::uint32_t key : {vk::kF1, vk::kDown, vk::kDown, vk::kReturn}) router.tap(key);
  EXPECT_TRUE(router.state.settings.display.scanlines);
  EXPECT_TRUE(router.state.overlay_open);
  EXPECT_EQ(router.window.calls, (Calls{"release", "scanlines=1"}));
  EXPECT_EQ(router.state.pad_bits, 0);  // nothing reached the game
}

TEST(KeyRouting, TabAndShiftTabWrapAroundTheRows) {
  Router router;
  // The failed audio adds to the rows on show, so the last index is 7 here. Wrapping has to follow
  // the current row count.
  router.window.audio_failed = true;  // eight rows
  router.tap(vk::kF1);
  router.state.settings.overlay_focus = 7;
  router.tap(vk::kTab);
  EXPECT_EQ(router.state.settings.overlay_focus, 0);
  // With Shift down the same Tab key steps backwards, so row 0 wraps to row 7.
  router.window.shift = true;
  router.tap(vk::kTab);
  EXPECT_EQ(router.state.settings.overlay_focus, 7);
  router.tap(vk::kUp);
  EXPECT_EQ(router.state.settings.overlay_focus, 6);
}

// Left on a row that is a plain action must not trigger it, while on a two-state row it flips the
// value just as Enter does.
TEST(KeyRouting, StepsOnlyTheRowsThatTakeLeftAndRight) {
  Router router;
  router.tap(vk::kF1);
  // Drops the pointer release logged by the opening, so the checks below see only what Left
  // causes.
  router.window.calls.clear();
  router.state.settings.overlay_focus = 4;  // Save screenshot
  router.tap(vk::kLeft);
  EXPECT_TRUE(router.window.calls.empty());
  router.state.settings.overlay_focus = 2;  // Scanlines
  router.tap(vk::kLeft);
  EXPECT_TRUE(router.state.settings.display.scanlines);
  EXPECT_EQ(router.window.calls, (Calls{"scanlines=1"}));
  router.tap(vk::kEscape);
  EXPECT_FALSE(router.state.overlay_open);
}

// Title keys are gathered into one set of bits and a single message is posted for them, however
// many keys arrive before it is handled. Two keys pressed together therefore reach the title as
// one input instead of two.
TEST(KeyRouting, DeliversTwoTitleKeysAsOneSetOfBitsWithOnePost) {
  Router router;
  router.state.start_screen = kContinueTitlePicker;
  router.press(vk::kDown);
  router.press(vk::kEscape);
  EXPECT_EQ(router.window.calls, (Calls{"post title input"}));
  EXPECT_EQ(router.state.title_pad_bits, pad::kDown | pad::kCross);
  router.game.title_result = 2;  // back
  // The scripted window only logs the post, so here it is the key release that delivers the
  // waiting bits. Delivering before the release is processed keeps a quick tap from being lost.
  router.release(vk::kDown);
  EXPECT_EQ(router.game.title_bits, (std::vector<std::uint16_t>{pad::kDown | pad::kCross}));
  EXPECT_EQ(router.state.title_pad_bits, 0);
  EXPECT_EQ(router.state.start_screen, kStoryChooser);
  // The scripted title call wrote focus 2, so a 1 here shows that going back sets its own focus.
  EXPECT_EQ(router.state.start_focus, 1u);  // back from the continue picker
  // No bits are waiting by now, so this release makes no second delivery.
  router.release(vk::kEscape);
  EXPECT_EQ(router.game.title_bits.size(), 1u);
}

// The chooser stops at its ends instead of wrapping as the overlay does. With three items, the
// Downs give 1, 2 and 2 again, so Enter chooses 2.
TEST(KeyRouting, StoryChooserKeysMoveChooseAndQuit) {
  Router router;
  router.state.start_screen = kStoryChooser;
  router.tap(vk::kUp);  // stops at the first item
  EXPECT_EQ(router.state.start_focus, 0u);
  router.tap(vk::kDown);
  router.tap(vk::kDown);
  router.tap(vk::kDown);  // and at the last
  router.tap(vk::kReturn);
  router.tap(vk::kEscape);
  EXPECT_EQ(router.window.calls, (Calls{"choose 2", "post close"}));
  EXPECT_EQ(router.state.pad_bits, 0);
}

// Leaving fullscreen takes priority over the open system menu and uses up the key, so one Escape
// cannot do both. The second one finds the window already out of fullscreen and goes to the game.
TEST(KeyRouting, EscapeLeavesFullscreenAndSendsNothingToTheGame) {
  Router router;
  router.state.settings.display.fullscreen = true;
  router.game.menu_present = true;
  router.tap(vk::kEscape);
  EXPECT_FALSE(router.state.settings.display.fullscreen);
  EXPECT_EQ(router.window.calls, (Calls{"leave fullscreen"}));
  EXPECT_EQ(router.state.pad_bits, 0);
  router.tap(vk::kEscape);  // now the system menu's cancel
  EXPECT_EQ(router.state.pad_bits, pad::kCross);
}

// On screens 12 and 14 the keys first move a cursor over the PC slots. From 0, Up wraps to 9, then
// the two Downs give 0 and 1, so both saves name slot 1. Once Tab sets card_confirm, the same keys
// become pad bits and the cursor stays at 1.
TEST(KeyRouting, WalksThePcSlotsOnTheCardScreensUntilTabHandsThemToTheGame) {
  for (const std::uint32_t screen : {12u, 14u}) {
    Router router;
    router.game.menu_present = true;
    router.game.menu_screen = screen;
    router.tap(vk::kUp);
    EXPECT_EQ(router.state.pc_slot_cursor, 9u);
    router.tap(vk::kDown);
    router.tap(vk::kDown);
    router.tap(vk::kReturn);
    router.tap(vk::kF5);  // no failed frame held: an ordinary key
    EXPECT_EQ(router.window.calls, (Calls{"save 1", "save 1"}));
    EXPECT_EQ(router.state.pad_bits, 0);
    router.tap(vk::kTab);
    EXPECT_TRUE(router.state.card_confirm);
    router.tap(vk::kUp);
    EXPECT_EQ(router.state.pad_bits, pad::kUp);
    EXPECT_EQ(router.state.pc_slot_cursor, 1u);
  }
  // On another screen Tab does not set the confirmation, and Up goes to the game at once.
  Router other_screen;
  other_screen.game.menu_present = true;
  other_screen.game.menu_screen = 5;
  other_screen.tap(vk::kTab);
  other_screen.tap(vk::kUp);
  EXPECT_FALSE(other_screen.state.card_confirm);
  EXPECT_EQ(other_screen.state.pad_bits, pad::kUp);
}

// The retry clears the failure from the caption too, so that the caption no longer names it while
// the frame runs again.
TEST(KeyRouting, RetriesAKeptFrameAtOnceAndLeavesF5AloneOtherwise) {
  Router router;
  router.state.error_text = "Frame failed";
  router.window.caption_error = "Frame failed";
  // An error text alone is not enough for a retry: with no kept input there is no frame to run
  // again, so the message stays.
  router.tap(vk::kF5);
  EXPECT_EQ(router.state.error_text, "Frame failed");
  router.state.kept_input_held = true;
  // Input gathered since the failure must not mix with the kept input, so the retry clears it.
  router.state.pad_bits = pad::kUp;
  router.tap(vk::kF5);
  EXPECT_TRUE(router.state.error_text.empty());
  EXPECT_EQ(router.window.caption_error, "");
  EXPECT_EQ(router.state.pad_bits, 0);
  // Due right now, where an overlay switch would wait a whole period.
  EXPECT_EQ(router.window.clock.next_frame_due(), router.window.now);
}

// F8 runs a kept frame again without its card writes only after a refusal of the card's
// contents; otherwise it is no key of the window's.
TEST(KeyRouting, DropsTheCardWritesOfAKeptFrameOnlyAfterACardRefusal) {
  for (const bool card_refusal : {false, true}) {
    Router router;
    router.state.error_text = "Memory card slot changed in another session";
    router.state.kept_input_held = true;
    router.state.kept_card_refusal = card_refusal;
    // The caption starts out showing the error, so it can be empty afterwards only if the title
    // was updated after the text was cleared.
    router.window.caption_error = router.state.error_text;
    router.tap(vk::kF8);
    EXPECT_EQ(router.state.drop_card_writes, card_refusal);
    EXPECT_EQ(router.state.error_text.empty(), card_refusal);
    EXPECT_EQ(router.window.caption_error.empty(), card_refusal);
  }
}

TEST(KeyRouting, FKeysReachTheDisplayOptionsAndTheContinueMenu) {
  Router router;
  router.tap(vk::kF2);
  router.tap(vk::kF6);
  router.tap(vk::kF9);
  router.tap(vk::kF12);
  // With the system menu present, F9 adds nothing to the log, so the expected list has just one
  // continue menu.
  router.game.menu_present = true;
  router.tap(vk::kF9);  // not over the system menu
  EXPECT_EQ(router.window.calls, (Calls{"smooth=0", "language=2", "continue menu", "screenshot"}));
  EXPECT_EQ(router.state.pad_bits, 0);
}

// A 1120 x 700 client: the stage from 187, 0 to 1120, 700.
struct StageRouter : Router {
  WindowLayout layout = window_layout(1120, 700, false);
  StageRouter() {
    game.choice_handler = true;
    state.choice_rects = {{{300, 400, 600, 440}, 0}, {{300, 440, 600, 480}, 1}};
  }
  // Press and release may be at different points, because a click counts by what lies under each
  // of them. No pointer move is sent in between.
  void click(ClientPoint down, ClientPoint up) {
    left_pressed(state, window, game, layout, down);
    left_released(state, window, game, layout, up);
  }
};

// The first click goes from choice 0 to choice 1 and does nothing, the usual way to back out of a
// press. The second stays within choice 1 although the pointer travels far. The pointer is
// captured and released both times, whether or not the click counts.
TEST(PointerRouting, ClicksAChoiceOnlyWhenPressAndReleaseFindTheSameOne) {
  StageRouter router;
  router.click({350, 410}, {350, 450});
  EXPECT_FALSE(router.state.choice_click);
  EXPECT_FALSE(router.state.choice_option.pending);
  EXPECT_EQ(router.state.pad_bits, 0);
  router.click({350, 450}, {590, 479});
  EXPECT_TRUE(router.state.choice_click);
  EXPECT_EQ(router.state.choice_option.value, 1);
  EXPECT_TRUE(router.state.choice_option.pending);
  EXPECT_FALSE(router.state.stage_pressed);
  EXPECT_EQ(router.window.calls, (Calls{"capture", "release", "capture", "release"}));
}

// A click on bare stage acts as the confirm button only when nothing else claims it. A current
// choice handler, a shown error or an open system menu each suppress it, and so does a release
// left of x 187, outside the stage.
TEST(PointerRouting, ConfirmsOnAnEmptyStageUnlessTheChoiceHandlerIsCurrent) {
  StageRouter router;
  router.click({800, 100}, {810, 120});
  EXPECT_EQ(router.state.pad_bits, 0);  // the choice handler takes no confirm
  router.game.choice_handler = false;
  router.click({800, 100}, {810, 120});
  EXPECT_EQ(router.state.pad_bits, pad::kCircle);
  router.state.pad_bits = 0;
  router.click({800, 100}, {100, 120});  // released on the panel
  EXPECT_EQ(router.state.pad_bits, 0);
  router.state.error_text = "Frame failed";
  router.click({800, 100}, {810, 120});
  EXPECT_EQ(router.state.pad_bits, 0);
  router.state.error_text.clear();
  router.game.menu_present = true;
  router.click({800, 100}, {810, 120});
  EXPECT_EQ(router.state.pad_bits, 0);
}

TEST(PointerRouting, ActivatesTheSettingsRowPressedAndReleased) {
  StageRouter router;
  router.tap(vk::kF1);
  router.state.settings_row_rects = {
      {200, 100, 500, 130}, {200, 130, 500, 160}, {200, 160, 500, 190}};
  // Pressed on row 2, at y 160 to 190, and released on row 1, so neither row is activated.
  router.click({210, 165}, {210, 135});  // released on another row
  EXPECT_FALSE(router.state.settings.display.scanlines);
  router.click({210, 165}, {400, 189});
  EXPECT_TRUE(router.state.settings.display.scanlines);
  EXPECT_EQ(router.state.settings.overlay_focus, 2);
}

// Each block starts from a fresh router and sets up one kind of target, so no press or request
// carries over from one kind to the next.
TEST(PointerRouting, ClicksActorCardsPanelCellsNameCellsScreenCellsAndMenuActions) {
  {
    StageRouter router;  // an actor selection: card 3 at x640 535
    router.state.actor_panel_present = true;
    router.state.actor_selection_active = true;
    // Client x 967 is (967 - 187) * 640 / 933, about 535 on the stage. One pixel further right
    // already counts as off the card, so the test pins the card's edge.
    router.click({967, 300}, {968, 300});  // released off the card
    EXPECT_FALSE(router.state.actor_click);
    router.click({967, 300}, {960, 310});
    EXPECT_TRUE(router.state.actor_click);
    EXPECT_EQ(router.state.actor_focus.value, 3);
  }
  {
    StageRouter router;  // a cell panel: sprite 2 from x640 200
    router.game.panel_active = true;
    // Client x 500 and 520 are about 214 and 228 on the stage, both sprite 2. The request also
    // carries the routine the game reported at the time of the click.
    router.click({500, 300}, {520, 300});
    EXPECT_TRUE(router.state.panel_request.active);
    EXPECT_EQ(router.state.panel_request.target, 2);
    EXPECT_EQ(router.state.panel_request.expected_routine, 0x22C490u);
  }
  {
    StageRouter router;
    router.game.name_grid = true;
    // Small values are name cells and are passed on as they are. The values from 0x10000 up stand
    // for pad buttons, and clicking both of them adds their bits together.
    router.state.name_cells = {{{200, 600, 240, 640}, 17},
                               {{240, 600, 280, 640}, 0x10000},
                               {{280, 600, 320, 640}, 0x10003}};
    router.click({210, 610}, {220, 630});
    EXPECT_EQ(router.state.name_cell.value, 17);
    EXPECT_TRUE(router.state.name_click);
    router.click({250, 610}, {250, 610});
    router.click({290, 610}, {290, 610});
    EXPECT_EQ(router.state.pad_bits, pad::kL1 | pad::kTriangle);
    router.state.pad_bits = 0;
    router.click({800, 100}, {800, 100});  // the game's name entry takes no stage press
    EXPECT_EQ(router.state.pad_bits, 0);
  }
  {
    StageRouter router;
    router.game.menu_present = true;
    router.game.menu_screen = 5;
    // A value from 0x20000 up is a navigation request whose target is the rest, so 0x20201 asks
    // for 0x201, with the card step 0x44 as its context. The value 0x10000 gives Circle here,
    // unlike in the name grid, so the two tables have separate meanings for the same number.
    router.state.screen_cells = {{{200, 100, 400, 140}, 0x20000 + 0x201},
                                 {{200, 140, 400, 180}, 0x10000}};
    router.click({210, 110}, {390, 130});
    EXPECT_TRUE(router.state.nav_request.active);
    EXPECT_EQ(router.state.nav_request.target, 0x201);
    EXPECT_EQ(router.state.nav_request.context, 0x44u);
    router.click({210, 150}, {210, 150});
    EXPECT_EQ(router.state.pad_bits, pad::kCircle);
    // On this screen the same cell is not decoded: the whole 0x20201 becomes the menu item. The
    // request is cleared first, so a leftover from the earlier click cannot hide a wrong one.
    router.game.menu_screen = 2;  // a menu page: the cells are system-menu items
    router.state.nav_request = {};
    router.click({210, 110}, {210, 110});
    EXPECT_FALSE(router.state.nav_request.active);
    EXPECT_EQ(router.state.menu_item.value, 0x20201);
    EXPECT_TRUE(router.state.menu_click);
  }
  {
    StageRouter router;
    router.window.menu_actions = {{{10, 500, 180, 530}, -1}, {{10, 530, 180, 560}, 4}};
    // Pressed on action 1 and released on action 0, so nothing runs. The next click runs action 1
    // by its index, not by its row value 4.
    router.click({20, 540}, {20, 510});
    router.click({20, 540}, {170, 559});
    EXPECT_EQ(router.window.calls,
              (Calls{"capture", "release", "capture", "release", "menu action 1"}));
  }
}

// Hovering marks a focus as pending without clicking. What is under the pointer is looked up
// according to what the game shows, so the same point can focus a choice or nothing.
TEST(PointerRouting, MovesFocusAndPointerEventsByWhatIsUnderThePointer) {
  StageRouter router;
  router.window.menu_actions = {{{10, 500, 180, 530}, 6}};
  pointer_moved(router.state, router.window, router.game, router.layout, {20, 510});
  EXPECT_EQ(router.state.menu_item.value, 6);
  EXPECT_TRUE(router.state.menu_item.pending);
  pointer_moved(router.state, router.window, router.game, router.layout, {400, 450});
  EXPECT_EQ(router.state.choice_option.value, 1);
  EXPECT_TRUE(router.state.choice_option.pending);
  router.game.menu_present = true;
  // Cleared so that a pending choice after the next move could come only from that move, which the
  // open system menu must prevent.
  router.state.choice_option = {};
  pointer_moved(router.state, router.window, router.game, router.layout, {400, 450});
  EXPECT_FALSE(router.state.choice_option.pending);

  router.game.menu_present = false;
  router.state.actor_selection_active = true;  // the actor panel takes the pointer alone
  router.state.actor_panel_present = true;
  pointer_moved(router.state, router.window, router.game, router.layout, {600, 300});
  EXPECT_FALSE(router.state.choice_option.pending);
  EXPECT_EQ(router.state.actor_focus.value, 1);  // x640 283
  EXPECT_TRUE(router.state.actor_focus.pending);

  router.state.start_screen = kStoryChooser;
  router.state.start_item_rects = {{200, 100, 400, 140}, {200, 140, 400, 180}};
  pointer_moved(router.state, router.window, router.game, router.layout, {300, 150});
  EXPECT_EQ(router.state.start_focus, 1u);
}

// One notch is 120 wheel units and scrolls 48, and turning down increases the offset. So -240
// gives 96, a half notch of 60 changes nothing, and 120 goes back to 48.
TEST(PointerRouting, ScrollsTheCreditsPageByWholeWheelNotches) {
  Router router;
  router.tap(vk::kF1);
  router.state.credits_scroll_max = 500;
  wheel_turned(router.state, router.window, -120);  // not on the credits page
  EXPECT_EQ(router.state.settings.credits_scroll, 0);
  router.state.settings.credits_open = true;
  wheel_turned(router.state, router.window, -240);
  EXPECT_EQ(router.state.settings.credits_scroll, 96);
  wheel_turned(router.state, router.window, 60);
  EXPECT_EQ(router.state.settings.credits_scroll, 96);
  wheel_turned(router.state, router.window, 120);
  EXPECT_EQ(router.state.settings.credits_scroll, 48);
  // End jumps to the limit of 500, and Page Down cannot pass it. Page Up takes off 160, which
  // leaves 340.
  router.tap(vk::kEnd);
  EXPECT_EQ(router.state.settings.credits_scroll, 500);
  router.tap(vk::kNext);
  EXPECT_EQ(router.state.settings.credits_scroll, 500);
  router.tap(vk::kPrior);
  EXPECT_EQ(router.state.settings.credits_scroll, 340);
  router.tap(vk::kEscape);  // back to the main page, the overlay stays
  EXPECT_FALSE(router.state.settings.credits_open);
  EXPECT_TRUE(router.state.overlay_open);
}

// A release after capture was lost must not complete the earlier click, even at the very same
// point. Losing focus clears half-made overlay clicks and the held keys as well, because their
// releases may go to another window.
TEST(PointerRouting, DropsPressesWhenTheCaptureOrFocusIsLost) {
  StageRouter router;
  left_pressed(router.state, router.window, router.game, router.layout, {350, 410});
  ASSERT_TRUE(router.state.stage_pressed);
  capture_lost(router.state);
  EXPECT_FALSE(router.state.stage_pressed);
  EXPECT_FALSE(router.state.choice_press.target);
  left_released(router.state, router.window, router.game, router.layout, {350, 410});
  EXPECT_FALSE(router.state.choice_click);

  router.press(vk::kF1);
  router.press(vk::kDown);
  router.state.overlay_press.target = 2;
  focus_lost(router.state);
  EXPECT_FALSE(router.state.overlay_press.target);
  // F1 was pressed earlier and not released, so without the reset this press would be taken for
  // auto-repeat and the overlay would stay open.
  router.press(vk::kF1);  // neither held nor consumed any more
  EXPECT_FALSE(router.state.overlay_open);
}

// Tries screens 0 to 17 with and without confirmation. Screens 5 and 16 count either way, 12 and
// 14 only once confirmed, and nothing counts while the system menu is absent, whatever screen
// number is left over.
TEST(GameCardScreenShown, CoversTheCardScreensAndTheSaveScreensOnlyWhenConfirmed) {
  for (std::uint32_t screen = 0; screen <= 17; ++screen) {
    for (const bool confirmed : {false, true}) {
      PlayerWindowState state;
      state.card_confirm = confirmed;
      ScriptedGame game;
      game.menu_present = true;
      game.menu_screen = screen;
      const bool expected =
          screen == 5 || screen == 16 || (confirmed && (screen == 12 || screen == 14));
      EXPECT_EQ(game_card_screen_shown(state, game), expected) << screen << " " << confirmed;
      game.menu_present = false;
      EXPECT_FALSE(game_card_screen_shown(state, game));
    }
  }
}

// Builds the chain by hand: the manager record points to the mode object at 0x310000, whose first
// word points to a method table at 0x320000, whose first word is the handler's entry. Only an
// exact match of that last word counts, so an entry 8 bytes further on is refused.
TEST(ChoiceHandlerIsCurrent, FollowsTheModeObjectToItsFirstMethod) {
  GuestRam ram;
  ram.set_manager_address(0x300000);
  ram.store32(0x300000 + ManagerRecord::kModeObject, 0x310000);
  ram.store32(0x310000, 0x320000);
  ram.store32(0x320000, kChoiceHandlerEntry);
  EXPECT_TRUE(choice_handler_is_current(ram));
  ram.store32(0x320000, kChoiceHandlerEntry + 8);
  EXPECT_FALSE(choice_handler_is_current(ram));
  // Moves the table to 0x320004 while 0x320000 still holds the wrong entry, so the answer has to
  // come from following the object's pointer.
  ram.store32(0x320004, kChoiceHandlerEntry);
  ram.store32(0x310000, 0x320004);
  EXPECT_TRUE(choice_handler_is_current(ram));
  // The old table now serves as the object, so its first word is taken as a table address and no
  // handler entry is found there.
  ram.store32(0x300000 + ManagerRecord::kModeObject, 0x320000);
  EXPECT_FALSE(choice_handler_is_current(ram));
}

}  // namespace
}  // namespace hq7
