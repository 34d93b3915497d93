#pragma once

// The player window's input state as one record, without any window handle, and the routing of
// key presses, key releases and left clicks on it: to the settings overlay, the start screens,
// the game's card screens and, as pad bits and pointer events, to the next game frame.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "guest/choice_input.h"
#include "persist/session_save.h"
#include "shell/frame_clock.h"
#include "shell/hit_lists.h"
#include "shell/settings_screen.h"
#include "shell/window_layout.h"
#include "text/title_picker.h"

namespace hq7 {

class GuestRam;

// System menu screens the window tells apart, with kSaveAndQuitScreen (14).
inline constexpr std::uint32_t kMemoryCardScreen = 5;
inline constexpr std::uint32_t kAutosaveSetupScreen = 12;
inline constexpr std::uint32_t kChapterSaveScreen = 16;

// The card screens whose confirmation the window offers its PC save slots on: 12 and 14.
bool is_card_confirm_screen(std::uint32_t screen);
// The game's own card screens that the window draws with its cells: 5 and 16, and 12 and 14
// while the confirmation is handed to the game.
bool is_game_card_screen(std::uint32_t screen, bool card_confirm);

// Start-screen kinds.
inline constexpr std::int32_t kNoStartScreen = 0;
inline constexpr std::int32_t kStoryChooser = 1;
inline constexpr std::int32_t kNewGameTitlePicker = 2;
inline constexpr std::int32_t kContinueTitlePicker = 3;
inline constexpr std::int32_t kContinuePage = 4;
inline constexpr std::int32_t kNewGamePage = 5;

// The game's current input object is its choice handler: the word at manager + 0x40 addresses an
// object whose first word addresses a method table whose first entry is 0x11E748. Three loads.
bool choice_handler_is_current(GuestRam& ram);
inline constexpr std::uint32_t kChoiceHandlerEntry = 0x11E748;

// A pointer event for the next frame: the value and whether it is pending.
struct PointerEvent {
  std::int32_t value = -1;
  bool pending = false;
};

// What a left press found, compared with what the release finds.
struct Press {
  std::optional<std::uint32_t> target;
};

// A click on a cell of the game's own card screen: the frame tick walks the screen's cursor there
// with pad presses. context: the screen's step word when clicked; wait: skip one frame.
struct NavRequest {
  std::uint32_t context = 0;
  std::int32_t target = 0;
  bool wait = false;
  bool active = false;
};

// A click on a panel cell: the frame tick moves the panel cursor there while the panel routine
// clicked on stays active.
struct PanelRequest {
  std::int32_t target = 0;
  bool active = false;
  std::uint32_t expected_routine = 0;
};

struct PlayerWindowState {
  TitleSelection title_selection;  // the stories of the game's first title table
  // By story program name, the memory-card record numbers of that story's saves.
  std::map<std::string, std::vector<std::uint32_t>, std::less<>> card_index;
  std::int32_t start_screen = kNoStartScreen;
  std::uint32_t start_focus = 0;
  std::uint32_t start_work = 0;
  Press start_press;
  std::vector<ClientRect> start_item_rects;

  SettingsState settings;  // display options, overlay focus, credits page, notice line
  bool game_paused = false;
  bool overlay_open = false;
  bool saved_view_scene = false;
  std::int32_t credits_scroll_max = 0;
  Press overlay_press;
  std::vector<ClientRect> settings_row_rects;

  std::array<std::uint8_t, 256> key_down{};      // 1 while held: auto-repeat is ignored
  std::array<std::uint8_t, 256> key_consumed{};  // held across an overlay switch: inert
  bool view_scene = false;
  std::uint16_t pad_bits = 0;        // one-shot bits of the next frame
  std::uint16_t title_pad_bits = 0;  // pending for the title picker

  bool stage_pressed = false;
  Press choice_press;
  PointerEvent choice_option;
  bool choice_click = false;
  std::vector<ValuedRect> choice_rects;  // translated choices as last painted
  std::vector<ValuedRect> screen_cells;  // the game's card and menu screens' cells as painted
  std::vector<ValuedRect> name_cells;    // the name entry's cells as painted
  // The presentation's actor snapshot: an actor panel is present, and its selection is active.
  bool actor_panel_present = false;
  bool actor_selection_active = false;
  PointerEvent menu_item;
  bool menu_click = false;
  PointerEvent name_cell;
  bool name_click = false;
  PointerEvent actor_focus;
  bool actor_click = false;
  Press menu_action_press, screen_cell_press, name_press, actor_press, panel_press;
  PanelRequest panel_request;
  NavRequest nav_request;

  std::string error_text;  // UTF-8; while not empty no game frame runs
  ChoiceInput kept_input;
  bool kept_input_held = false;
  // The kept frame's card write was refused by what is on the card (another game changed a record
  // this one writes, or filled the card, or the card does not read), which a retry alone may never
  // get past.
  bool kept_card_refusal = false;
  // The card refused it because it does not read: the way past it reads no card.
  bool kept_card_unreadable = false;
  // The kept frame runs next without its card writes.
  bool drop_card_writes = false;
  std::uint32_t pc_slot_cursor = 0;  // PC save slot on the game's card screens 12 and 14
  bool card_confirm = false;         // card screen handed to the game's own controls

  std::uint64_t tick_count = 0;
  std::uint64_t step_total = 0;
  std::uint8_t frame_flag_copy = 0;
  bool continue_available = false;
};

// What the routing needs of the running game, read between frames.
class GameInputView {
 public:
  virtual ~GameInputView() = default;
  virtual bool system_menu_present() = 0;
  virtual std::uint32_t system_menu_screen() = 0;
  virtual bool choice_handler_current() = 0;
  // The game's own choice under a game-frame point (the Japanese text), if any.
  virtual std::optional<std::uint32_t> game_choice_at(ClientPoint game_point) = 0;
  // One step of the game's title picker: focus in and out; 1 chosen, 2 back, else nothing.
  virtual int title_input(std::uint16_t bits, std::uint32_t& focus) = 0;
  // The game's name grid is shown.
  virtual bool name_grid_valid() = 0;
  // A cell panel is active, its routine (the panel state word) and its sprite under a game-frame
  // point.
  virtual bool panel_state_active() = 0;
  virtual std::uint32_t panel_routine() = 0;
  virtual std::optional<std::uint32_t> panel_sprite_at(ClientPoint game_point) = 0;
  // The memory-card screen's current step (a navigation request's context).
  virtual std::uint32_t card_screen_step() = 0;
};

// What the routing needs of the window around the record.
class WindowInputHost : public SettingsHost {
 public:
  virtual FrameClock& frame_clock() = 0;
  virtual bool shift_down() = 0;
  virtual void post_close() = 0;        // WM_CLOSE
  virtual void post_title_input() = 0;  // the private message that runs the title picker
  virtual void capture_pointer() = 0;
  virtual void release_pointer() = 0;  // only when the window holds the capture
  virtual void update_window() = 0;    // a pending paint runs now
  virtual void open_continue_menu() = 0;
  virtual void save_to_slot(std::uint32_t slot) = 0;
  virtual std::uint32_t start_item_count() = 0;
  virtual bool start_item_available(std::uint32_t item) = 0;
  virtual void choose_start_item() = 0;  // the focused item of the start screen
  // The in-game menu panel's enabled action under the point, whether it is a system-menu row with
  // its value, and running it.
  virtual std::optional<std::uint32_t> menu_action_at(ClientPoint point) = 0;
  virtual std::optional<std::int32_t> menu_action_row_value(std::uint32_t action) = 0;
  virtual void run_menu_action(std::uint32_t action) = 0;
};

// Clears the pointer and selection state and the held keys; keeps the consumed keys, the overlay
// and start-screen presses, the card confirmation and the kept input.
void reset_input(PlayerWindowState& state);

// Opens the overlay, or closes it when it is open.
void open_settings_overlay(PlayerWindowState& state, WindowInputHost& host);
void close_settings_overlay(PlayerWindowState& state, WindowInputHost& host);

void overlay_key_down(PlayerWindowState& state, WindowInputHost& host, std::uint32_t key);
void start_screen_key(PlayerWindowState& state, WindowInputHost& host, std::uint32_t key);
void run_title_input(PlayerWindowState& state, WindowInputHost& host, GameInputView& game);
void retry_after_error(PlayerWindowState& state, WindowInputHost& host);
// After a frame the card's contents refused (or a card that does not read): the frame runs again
// with its card writes dropped, so that the game's save fails and its card screen shows the card
// as it is.
void drop_card_writes_after_error(PlayerWindowState& state, WindowInputHost& host);

// The guard of a modal slot save: while it lives the game is paused; when it ends the pause is
// what it was, the input is reset and the next frame falls due one period later.
class ModalInputGuard {
 public:
  ModalInputGuard(PlayerWindowState& state, WindowInputHost& host);
  ~ModalInputGuard();
  ModalInputGuard(const ModalInputGuard&) = delete;
  ModalInputGuard& operator=(const ModalInputGuard&) = delete;

 private:
  PlayerWindowState& state_;
  WindowInputHost& host_;
  bool saved_game_paused_;
};

// What stops the window's frames, for the frame clock: a start screen, the paused game or a shown
// failure stop the game.
PumpState window_pump_state(const PlayerWindowState& state, bool verifying, bool minimised,
                            bool window_sounds);

void key_pressed(PlayerWindowState& state, WindowInputHost& host, GameInputView& game,
                 std::uint32_t key);
void key_released(PlayerWindowState& state, WindowInputHost& host, GameInputView& game,
                  std::uint32_t key);

// The translated or game choice under the point, inside the stage only.
std::optional<std::uint32_t> hit_test_choice(PlayerWindowState& state, WindowInputHost& host,
                                             GameInputView& game, const WindowLayout& layout,
                                             ClientPoint point);

// The system menu is up on one of the game's own card screens (is_game_card_screen).
bool game_card_screen_shown(const PlayerWindowState& state, GameInputView& game);

// The credits page's scroll offset moves by delta within its limits.
void scroll_page(PlayerWindowState& state, WindowInputHost& host, std::int32_t delta);

// A wheel turn of delta (120 a notch) scrolls the credits page 48 pixels a whole notch.
void wheel_turned(PlayerWindowState& state, WindowInputHost& host, std::int32_t delta);

// The window lost the keyboard focus: nothing stays held or pressed.
void focus_lost(PlayerWindowState& state);
// The window lost the pointer capture: every pending press is dropped.
void capture_lost(PlayerWindowState& state);

void pointer_moved(PlayerWindowState& state, WindowInputHost& host, GameInputView& game,
                   const WindowLayout& layout, ClientPoint point);
void left_pressed(PlayerWindowState& state, WindowInputHost& host, GameInputView& game,
                  const WindowLayout& layout, ClientPoint point);
void left_released(PlayerWindowState& state, WindowInputHost& host, GameInputView& game,
                   const WindowLayout& layout, ClientPoint point);

}  // namespace hq7
