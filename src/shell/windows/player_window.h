#pragma once

// The player window: the running session it owns (which a story start or a restore replaces),
// the maker of new sessions, the window's state record (display options, start screens, input,
// notice line), the frame clock and trace, and the Win32 window with its procedure and its
// painter. The run loop builds it before the window exists and destroys it after the pump ends.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "data/story_text_tables.h"
#include "disc/shared_disc_image.h"
#include "session/session_host.h"
#include "shell/chapter_textures.h"
#include "shell/frame_clock.h"
#include "shell/frame_tick.h"
#include "shell/frame_trace.h"
#include "shell/launch_options.h"
#include "shell/menu_actions.h"
#include "shell/player_session.h"
#include "shell/presentation_commit.h"
#include "shell/screen_painters.h"
#include "shell/session_input_view.h"
#include "shell/session_maker.h"
#include "shell/window_actions.h"
#include "shell/window_input.h"
#include "shell/window_layout.h"
#include "shell/window_sounds.h"
#include "shell/windows/frame_pump.h"
#include "shell/windows/gdi_canvas.h"
#include "shell/windows/gdi_text.h"
#include "shell/windows/notice_box.h"
#include "shell/windows/player_scenarios.h"

namespace hq7::platform::windows {

inline constexpr wchar_t kPlayerWindowClass[] = L"HollowmereNativePlayer1";
inline constexpr int kClientWidth = 1120;
inline constexpr int kClientHeight = 700;
// Posted in verification runs: run the mode's scenario. The other runs the title input.
inline constexpr UINT kRunScenarioMessage = WM_APP + 21;
inline constexpr UINT kTitleInputMessage = WM_APP + 22;
// Started around a question box in verification runs that answer it by themselves. The ticks it
// waits for a box that holds the button to click (five seconds on a quiet machine) before the
// run fails with kUnansweredQuestionMessage.
inline constexpr UINT_PTR kAutoAnswerTimer = 831;
inline constexpr UINT kAutoAnswerMs = 20;
inline constexpr std::uint32_t kAutoAnswerTicks = 250;
// WM_COMMAND identifiers that restore PC save slots 0 to 9.
inline constexpr WORD kRestorePcSaveFirst = 500;
inline constexpr WORD kRestorePcSaveLast = 509;

inline constexpr char kRegisterWindowMessage[] = "Could not register player window";
inline constexpr char kOpenWindowMessage[] = "Could not open player window";
inline constexpr char kNoSessionMakerMessage[] = "A player window needs a session maker";
inline constexpr char kFrameBufferMessage[] = "Could not allocate the window frame buffer";
inline constexpr char kPresentFrameMessage[] = "Could not present the finished window frame";
inline constexpr char kTextArtworkMessage[] = "Text artwork surface size changed";
inline constexpr char kUnansweredQuestionMessage[] =
    "No question box with the button to answer was found";

// The game's title in the window's language: 0 Japanese, 2 English, any other Chinese.
const wchar_t* game_title(std::uint32_t language);

// The window's palette.
namespace palette {
inline constexpr COLORREF kPage = RGB(13, 20, 32);
inline constexpr COLORREF kSeparator = RGB(104, 85, 63);
inline constexpr COLORREF kText = RGB(236, 231, 219);
}  // namespace palette

// The finished stage before any overlay layer, kept so that an unchanged repaint is one BitBlt.
struct StageCache {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  RECT rect{};
  std::uint64_t commit_count = 0;
  bool smooth = false;
  bool text_visible = false;
  std::vector<TranslatedRun> runs;
  bool valid = false;

  StageCache() = default;
  ~StageCache() { release(); }
  StageCache(const StageCache&) = delete;
  StageCache& operator=(const StageCache&) = delete;
  void release();
};

class PlayerWindow final : public FramePassTarget, public FrameTickHost, public WindowActionsHost {
 public:
  // The window owns the session it starts with and the maker of the sessions that replace it.
  // card_batch_dir: the folder that holds the run's cards and PC saves instead of the usual one,
  // or empty. text_tables: the translations the story text is shown in. disc: the image the
  // sessions read, whose sounds the window plays too.
  PlayerWindow(const LaunchOptions& options, std::unique_ptr<SessionMaker> maker, std::string story,
               std::unique_ptr<PlayerSession> session, const PlayerScenarioTable& scenarios,
               std::filesystem::path card_batch_dir = {},
               const data::TextTables& text_tables = data::built_in_text_tables(),
               SharedDiscImage& disc = process_disc_image());
  // A window over a session and a maker the caller keeps alive; stories it starts come from
  // maker.
  PlayerWindow(const LaunchOptions& options, std::string story, PlayerSession& session,
               SessionMaker& maker, const PlayerScenarioTable& scenarios,
               std::filesystem::path card_batch_dir = {},
               const data::TextTables& text_tables = data::built_in_text_tables());
  ~PlayerWindow() override;
  PlayerWindow(const PlayerWindow&) = delete;
  PlayerWindow& operator=(const PlayerWindow&) = delete;

  // Reads the display settings where the run allows it.
  void load_settings();
  // Reads the untranslated keys file (a missing file gives none).
  void load_missing_texts();
  // The two text atlases the game's text sprites draw their marks from.
  void set_text_atlases(std::vector<std::uint8_t> mark, std::vector<std::uint8_t> love);
  // Opens the window of the registered class: a 1120 x 700 client, the Chinese title first.
  void open(HINSTANCE instance);
  void enter_story_chooser() override;

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Draws the whole client area on dc; raises what its readers raise.
  void paint(HDC dc);

  // FramePassTarget.
  PumpState pump_state() override;
  void mix_window_sounds() override;
  void frame_tick() override;
  void update_window() override;

  // FrameTickHost.
  void trace_mark(const char* event) override;
  void presentation_commit() override;
  void drop_text_sprite_layer() override { presentation_.text_sprite_layer = {}; }
  void update_title() override;
  void invalidate() override;

  // SettingsHost.
  void close_overlay() override;
  // Saves what the window shows under its screenshot name; the notice says where, or why not.
  void save_screenshot() override;
  void recommit_presentation() override;
  void rebuild_displayed_image() override;
  void set_fullscreen(bool entering) override;
  bool game_audio_failed() const override { return session().audio_failed(); }
  void enable_game_audio() override { session().enable_audio(); }
  void write_display_setting(std::string_view key, std::uint32_t value) override;
  void show_failure_box(std::string_view text) override;

  // WindowInputHost.
  FrameClock& frame_clock() override { return clock_; }
  bool shift_down() override { return GetKeyState(VK_SHIFT) < 0; }
  void post_close() override { PostMessageW(hwnd_, WM_CLOSE, 0, 0); }
  void post_title_input() override { PostMessageW(hwnd_, kTitleInputMessage, 0, 0); }
  void capture_pointer() override { SetCapture(hwnd_); }
  void release_pointer() override;
  void open_continue_menu() override { actions_.open_continue_menu(); }
  void save_to_slot(std::uint32_t slot) override { actions_.save_to_slot(slot); }
  std::uint32_t start_item_count() override { return actions_.start_item_count(); }
  bool start_item_available(std::uint32_t item) override {
    return actions_.start_item_available(item);
  }
  void choose_start_item() override { actions_.choose_start_item(state_.start_focus); }
  std::optional<std::uint32_t> menu_action_at(ClientPoint point) override;
  std::optional<std::int32_t> menu_action_row_value(std::uint32_t action) override;
  void run_menu_action(std::uint32_t action) override;

  // WindowActionsHost.
  bool ask_question(std::string_view text) override;
  bool auto_answer_armed() override { return options_.verifying && auto_answer_id_ != 0; }
  void show_notice_box(std::string_view text) override;
  std::uint32_t show_continue_menu(std::span<const ContinueMenuItem> items,
                                   ClientPoint at) override;
  void send_command(std::uint32_t command) override;
  WindowLayout current_layout() override { return layout(); }

  // Starts story: see WindowActions::start_game.
  void start_game(const std::string& story, std::optional<std::uint32_t> continue_choice,
                  std::optional<std::uint32_t> card_slot, bool replace) {
    actions_.start_game(story, continue_choice, card_slot, replace);
  }
  bool restore_pc_save(std::uint32_t slot) { return actions_.restore_pc_save(slot); }
  // The file of the running story's PC save slot.
  std::filesystem::path save_slot_path(std::uint32_t slot) const {
    return pc_save_slot_path(options_, story(), card_batch_dir_, slot);
  }
  WindowActions& actions() { return actions_; }
  // The in-game menu panel's rows for the window's layout.
  std::vector<MenuAction> game_menu_actions();

  HWND hwnd() const { return hwnd_; }
  FrameTrace& trace() { return trace_; }
  PlayerWindowState& state() { return state_; }
  const LaunchOptions& options() const { return options_; }
  const DisplayOptions& display() const { return state_.settings.display; }
  bool verification_failed() const { return verification_failed_; }
  const std::set<std::string>& missing_texts() const { return presentation_.missing_texts; }
  const PresentationState& presentation() const { return presentation_; }
  PlayerSession& session() const { return running_.session(); }
  const std::string& story() const { return running_.story(); }
  // Paints that drew the game's text sprites, and lines of translated text drawn.
  std::uint32_t sprite_text_paints() const { return sprite_text_paints_; }
  std::uint32_t translated_text_paints() const { return translated_text_paints_; }
  // Stage paints that reused the stage cache.
  std::uint32_t cached_stage_paints() const { return cached_stage_paints_; }
  // The control timer kAutoAnswerTimer clicks in the window's next question box (0: none), and
  // the boxes answered so far.
  void set_auto_answer(std::int32_t control) { auto_answer_id_ = control; }
  std::uint32_t auto_answer_count() const { return auto_answer_count_; }
  // The name of the screen shown: the start screen's, else the scene's.
  std::string screen_name();
  // The file the last screenshot wrote, empty after a failure.
  const std::filesystem::path& last_screenshot() const { return last_screenshot_; }
  // The translations the story text is shown in.
  const data::TextTables& text_tables() const { return text_tables_; }
  // The disc image the sessions and the window's sounds read.
  SharedDiscImage& disc() const { return disc_; }

 private:
  // maker: the borrowed maker, or null for the owned one.
  PlayerWindow(const LaunchOptions& options, std::unique_ptr<SessionMaker> owned_maker,
               SessionMaker* maker, RunningSession running, const PlayerScenarioTable& scenarios,
               std::filesystem::path card_batch_dir, const data::TextTables& text_tables,
               SharedDiscImage& disc);

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void buffered_paint();
  void fail(const char* what);
  // Clicks the control of the stored answer in the window's question box; raises
  // kUnansweredQuestionMessage once the timer has ticked kAutoAnswerTicks times without one.
  void answer_question_box();
  WindowLayout layout();
  void size_fonts(std::int32_t client_height);
  WindowFonts fonts() const;
  PaintView paint_view(Canvas& canvas);
  // The stage: the game's frame, its text, the staff roll and the layers, then the side panel or
  // the footer and the PC screens.
  void paint_stage(HDC dc, GdiCanvas& canvas, const WindowLayout& layout);
  bool paint_cached_stage(HDC dc, const RECT& stage, bool text_visible);
  void store_stage_cache(HDC dc, const RECT& stage, bool text_visible);
  void paint_base_image(HDC dc, const RECT& stage, const std::vector<std::uint32_t>& pixels,
                        std::uint32_t width, std::uint32_t height);
  void paint_text_layer(HDC dc, const RECT& stage, bool text_visible);
  void paint_blurred_text(HDC dc, const RECT& stage, const std::vector<CapturedSprite>& sprites);
  void paint_layers(GdiCanvas& canvas, const RECT& stage);
  bool text_visible();
  const platform::RasterFrame& card_page_image(std::uint32_t page);

  LaunchOptions options_;
  std::unique_ptr<SessionMaker> owned_maker_;
  SessionMaker& maker_;
  RunningSession running_;
  const PlayerScenarioTable& scenarios_;
  std::filesystem::path card_batch_dir_;
  SharedDiscImage& disc_;
  PlayerWindowState state_;
  WindowSounds sounds_;
  SessionInputView game_;
  const data::TextTables& text_tables_;
  PresentationState presentation_;
  WindowActions actions_;
  std::uint32_t sprite_text_paints_ = 0;
  std::uint32_t translated_text_paints_ = 0;
  std::uint32_t cached_stage_paints_ = 0;
  std::filesystem::path settings_path_;
  FrameClock clock_;
  FrameTrace trace_;
  OwnedFont title_font_;
  OwnedFont body_font_;
  OwnedFont hint_font_;
  OwnedFont overlay_font_;
  OwnedFont label_font_;
  std::int32_t overlay_font_height_ = 0;
  StageCache stage_cache_;
  ChapterTextureCache chapter_textures_;
  platform::RasterFrame card_page_image_;
  std::int64_t card_page_ = -1;
  HWND hwnd_ = nullptr;
  LONG_PTR saved_style_ = 0;
  WINDOWPLACEMENT saved_placement_{};
  bool verification_failed_ = false;
  std::int32_t auto_answer_id_ = 0;
  std::uint32_t auto_answer_count_ = 0;
  // Ticks of kAutoAnswerTimer that found no box to answer, and whether the timer gave up on the
  // box of the question that is open.
  std::uint32_t auto_answer_ticks_ = 0;
  bool auto_answer_gave_up_ = false;
  std::wstring title_text_;
  std::filesystem::path last_screenshot_;
  // The notice and failure boxes, each on a thread of its own.
  NoticeBoxes notice_boxes_;
};

}  // namespace hq7::platform::windows
