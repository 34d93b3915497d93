/*
 * Runs the player's main window from its creation to the exit code. window_proc ties the native
 * window to its PlayerWindow at WM_NCCREATE and hands later messages to handle, which passes input
 * to the shell's free functions, runs scenarios or paints. A frame reaches the screen in two
 * steps: presentation_commit fills presentation_ from the session, and a later WM_PAINT draws it
 * through buffered_paint, paint and paint_stage. The painters also record the choice boxes in
 * state_, which the input functions receive too. Exceptions from a message end in fail, which
 * shows them in the caption and closes a verification run.
 */
#include "shell/windows/player_window.h"

#include <uxtheme.h>
#include <windowsx.h>

#include <array>
#include <exception>
#include <stdexcept>

#include "effects/raster/raster_frame_draw.h"
#include "guest/font_records.h"
#include "guest/manager_record.h"
#include "platform/environment.h"
#include "shell/blurred_text.h"
#include "shell/failed_report.h"
#include "shell/frame_image.h"
#include "shell/missing_texts.h"
#include "shell/player_paths.h"
#include "shell/screenshot_names.h"
#include "shell/story_chooser.h"
#include "shell/text_conversion.h"
#include "shell/window_caption.h"
#include "shell/windows/display_settings_file.h"
#include "shell/windows/screen_capture.h"
#include "shell/windows/story_text_renderer.h"
#include "text/actor_panel_routines.h"
#include "text/panel_files.h"
#include "text/staff_roll_text.h"

namespace hq7::platform::windows {
namespace {

// These bound the whole window, frame and caption included, because WM_GETMINMAXINFO speaks of the
// outer size; the client area can therefore get somewhat smaller than 400 by 320.
constexpr int kMinimumTrackWidth = 400;
constexpr int kMinimumTrackHeight = 320;
// Guest memory address, not a value: paint_stage loads the word there, and anything but zero makes
// it draw the staff roll and bypass the stage cache.
constexpr std::uint32_t kStaffRollWord = 0x236824;
// Pixels that must be free below the stage before paint_stage draws the scene name there; its text
// box starts at client.bottom - 19, so the two numbers have to change together.
constexpr std::int32_t kFooterHeight = 19;
// Bytes between two rows of the same field in the 640 pixel wide RGBA text image: 2 rows * 640
// pixels * 4 bytes = 5120. Half of it, 2560, is the step from the first field's start to the
// second's.
constexpr std::uint32_t kFieldPitch = 5120;

// The GET_X_LPARAM and GET_Y_LPARAM macros keep the sign, which LOWORD and HIWORD would lose:
// while the window holds the capture, a pointer left of or above it gives negative coordinates.
ClientPoint point_of(LPARAM lparam) {
  return ClientPoint{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
}

ClientRect to_client_rect(const RECT& rect) {
  return ClientRect{rect.left, rect.top, rect.right, rect.bottom};
}

// The maker a window owns; a window cannot run without one.
SessionMaker& owned_maker_of(const std::unique_ptr<SessionMaker>& maker) {
  if (!maker) throw std::invalid_argument(kNoSessionMakerMessage);
  return *maker;
}

struct OwnedBoxSearch {
  HWND owner;
  int control;
  HWND found;
};

// EnumThreadWindows calls this for each window of the thread; TRUE goes on to the next and FALSE
// ends the search. A visible box of the right owner that lacks the control is passed over as well,
// so found stays null unless the button itself exists.
BOOL CALLBACK match_owned_box(HWND window, LPARAM parameter) {
  auto& search = *reinterpret_cast<OwnedBoxSearch*>(parameter);
  if (GetWindow(window, GW_OWNER) != search.owner || !IsWindowVisible(window) ||
      !is_message_box(window))
    return TRUE;
  const HWND found = GetDlgItem(window, search.control);
  if (found == nullptr) return TRUE;
  search.found = found;
  return FALSE;
}

// The control of the message box the window's thread shows over the window, found by the box's
// owner, its class and the control: the box need not be active, for another program may hold the
// activation while it shows, and other windows the player owns are passed over.
HWND owned_box_control(HWND owner, int control) {
  OwnedBoxSearch search{owner, control, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), match_owned_box, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Starts the answer timer around a question box while a verification run answers by itself; the
// timer's ticks count from its start.
class AutoAnswerScope {
 public:
  // An unarmed scope leaves both the timer and the caller's tick count alone. The timer has no
  // callback, so its ticks arrive as WM_TIMER in handle, dispatched by the message box's own loop
  // while the question shows.
  AutoAnswerScope(HWND window, bool armed, std::uint32_t& ticks) : window_(window), armed_(armed) {
    if (!armed_) return;
    ticks = 0;
    SetTimer(window_, kAutoAnswerTimer, kAutoAnswerMs, nullptr);
  }
  // answer_question_box may have killed the timer already when it gave up; a second KillTimer then
  // merely fails, and its result is not needed.
  ~AutoAnswerScope() {
    if (armed_) KillTimer(window_, kAutoAnswerTimer);
  }
  AutoAnswerScope(const AutoAnswerScope&) = delete;
  AutoAnswerScope& operator=(const AutoAnswerScope&) = delete;

 private:
  HWND window_;
  bool armed_;
};

}  // namespace

// The titles are converted once and kept in a static array, so the returned pointers stay valid
// after the call and callers need not copy them. A language other than Japanese or English gets
// the Chinese title.
const wchar_t* game_title(std::uint32_t language) {
  static const std::array<std::wstring, 3> kTitles = {decode_to_wide_lossy(kGameTitle.japanese),
                                                      decode_to_wide_lossy(kGameTitle.chinese),
                                                      decode_to_wide_lossy(kGameTitle.english)};
  if (language == kLanguageJapanese) return kTitles[0].c_str();
  if (language == kLanguageEnglish) return kTitles[2].c_str();
  return kTitles[1].c_str();
}

// The order matters: GDI does not delete a bitmap that is still selected into a device context, so
// the previous one goes back in first. The null checks let this clean up after a half-finished
// store_stage_cache, and a second call does nothing harmful. rect keeps its old value; the null dc
// is what forces a new bitmap.
void StageCache::release() {
  if (dc != nullptr && previous != nullptr) SelectObject(dc, previous);
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (dc != nullptr) DeleteDC(dc);
  dc = nullptr;
  bitmap = nullptr;
  previous = nullptr;
  valid = false;
  smooth = false;
  text_visible = false;
  runs.clear();
}

// For a window that owns its maker and session. The null third argument makes the common
// constructor take the maker from the owned pointer, so an empty maker raises
// std::invalid_argument there.
PlayerWindow::PlayerWindow(const LaunchOptions& options, std::unique_ptr<SessionMaker> maker,
                           std::string story, std::unique_ptr<PlayerSession> session,
                           const PlayerScenarioTable& scenarios,
                           std::filesystem::path card_batch_dir,
                           const data::TextTables& text_tables, SharedDiscImage& disc)
    : PlayerWindow(options, std::move(maker), nullptr,
                   RunningSession(std::move(story), std::move(session)), scenarios,
                   std::move(card_batch_dir), text_tables, disc) {}

// For a window over a session and maker that belong to the caller: no owned maker is passed on,
// and both come in by reference, so the caller has to keep them alive as long as the window uses
// them. The disc image is the one shared by the process.
PlayerWindow::PlayerWindow(const LaunchOptions& options, std::string story, PlayerSession& session,
                           SessionMaker& maker, const PlayerScenarioTable& scenarios,
                           std::filesystem::path card_batch_dir,
                           const data::TextTables& text_tables)
    : PlayerWindow(options, nullptr, &maker, RunningSession(std::move(story), session), scenarios,
                   std::move(card_batch_dir), text_tables, process_disc_image()) {}

// maker_ is taken from owned_maker_ when no outside maker is given, so owned_maker_ has to be
// initialised first, which depends on the order of declaration in the class. The lambda given to
// game_ asks running_ for the session at each call instead of keeping a reference, so a session
// replaced in running_ is picked up without rebuilding game_.
PlayerWindow::PlayerWindow(const LaunchOptions& options, std::unique_ptr<SessionMaker> owned_maker,
                           SessionMaker* maker, RunningSession running,
                           const PlayerScenarioTable& scenarios,
                           std::filesystem::path card_batch_dir,
                           const data::TextTables& text_tables, SharedDiscImage& disc)
    : options_(options),
      owned_maker_(std::move(owned_maker)),
      maker_(maker != nullptr ? *maker : owned_maker_of(owned_maker_)),
      running_(std::move(running)),
      scenarios_(scenarios),
      card_batch_dir_(std::move(card_batch_dir)),
      disc_(disc),
      sounds_(options.root, disc),
      game_([this]() -> PlayerSession& { return running_.session(); }, state_.title_selection,
            [this](std::vector<SourceSoundEvent>& events) { sounds_.bind(events); }),
      text_tables_(text_tables),
      actions_(state_, options_, PcSavePaths{&options_, card_batch_dir_}, running_, maker_, *this),
      settings_path_(display_settings_path(options)),
      clock_(steady_now_ns),
      trace_(!platform::process_environment().path_variable(kFrameTraceVariable).empty()),
      title_font_(create_gdi_font(kTitleFontHeight, FW_NORMAL, L"SimSun")),
      body_font_(create_gdi_font(kBodyFontHeight, FW_NORMAL, L"Microsoft YaHei UI")),
      hint_font_(create_gdi_font(kHintFontHeight, FW_NORMAL, L"Microsoft YaHei UI")) {
  // This is the starting language only; load_settings, called later, can replace it with the
  // stored one.
  state_.settings.display.language = start_language(options, text_tables);
  state_.settings.verifying = options.verifying;
  state_.settings.prefs_mode = options.prefs_mode;
  // GetWindowPlacement and SetWindowPlacement both require length to be filled in beforehand;
  // set_fullscreen relies on this line for it.
  saved_placement_.length = sizeof(saved_placement_);
  presentation_.missing_texts_path = missing_texts_path(options.root);
}

PlayerWindow::~PlayerWindow() = default;

// A run whose settings are not stored, as decided from the verifying flag and the prefs mode,
// returns before touching the file and keeps the values set by the constructor.
void PlayerWindow::load_settings() {
  if (!display_settings_stored(options_.verifying, options_.prefs_mode)) return;
  read_display_settings_file(settings_path_, state_.settings.display);
}

void PlayerWindow::load_missing_texts() {
  presentation_.missing_texts = read_missing_texts(presentation_.missing_texts_path);
}

void PlayerWindow::set_text_atlases(std::vector<std::uint8_t> mark,
                                    std::vector<std::uint8_t> love) {
  presentation_.text_atlas_mark = std::move(mark);
  presentation_.text_atlas_love = std::move(love);
}

// After the commit, the actor panel's two flags are copied into state_, so that code which sees
// only state_ agrees with the picture about to be painted. If the commit throws, the flags keep
// their former values.
void PlayerWindow::presentation_commit() {
  const DisplayOptions& display = state_.settings.display;
  const PresentationOptions options{story(),         display.language,   display.scanlines,
                                    display.scale2x, options_.verifying, &text_tables_};
  hq7::presentation_commit(presentation_, session(), options, state_.settings.message_text);
  state_.actor_panel_present = presentation_.actor_snapshot.active;
  state_.actor_selection_active = presentation_.actor_snapshot.settled;
}

// Handles its own failure instead of letting it reach window_proc: the text sprite layer is
// dropped, the error goes to the caption, and the window is repainted in either case. Since fail
// is not involved, such an error does not by itself end a verification run.
void PlayerWindow::recommit_presentation() {
  try {
    presentation_commit();
  } catch (const std::exception& error) {
    drop_text_sprite_layer();
    state_.error_text = std::string("Presentation: ") + error.what();
    update_title();
  }
  invalidate();
}

// Applies the present scanline and scale2x settings to the picture again without a new
// presentation_commit, so the session is not consulted.
void PlayerWindow::rebuild_displayed_image() {
  const DisplayOptions& display = state_.settings.display;
  commit_image(presentation_, display.scanlines, display.scale2x);
  invalidate();
}

// AdjustWindowRect turns the wanted client size into the outer size that CreateWindowExW expects.
// Passing this as the last argument lets window_proc set hwnd_ during creation, before the call
// returns. title_text_ records the caption already in place, so update_title can tell whether it
// has to change.
void PlayerWindow::open(HINSTANCE instance) {
  RECT frame{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  const wchar_t* title = game_title(kLanguageChinese);
  const HWND window = CreateWindowExW(0, kPlayerWindowClass, title, WS_OVERLAPPEDWINDOW,
                                      CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                      frame.bottom - frame.top, nullptr, nullptr, instance, this);
  if (window == nullptr) throw std::runtime_error(kOpenWindowMessage);
  title_text_ = title;
}

// title_text_ changes only after the system has accepted the caption, so a failed SetWindowTextW
// is tried again at the next call, while an unchanged caption costs no system call.
void PlayerWindow::update_title() {
  const std::wstring caption =
      window_caption(game_title(state_.settings.display.language), state_.error_text);
  if (caption == title_text_ || hwnd_ == nullptr) return;
  if (SetWindowTextW(hwnd_, caption.c_str())) title_text_ = caption;
}

void PlayerWindow::enter_story_chooser() {
  // A window that shows paints the chooser before the stories' cards are scanned, outside
  // verification runs (whose scenarios count their paints).
  const bool paint_first = hwnd_ != nullptr && IsWindowVisible(hwnd_) && !options_.verifying;
  hq7::enter_story_chooser(state_, session(), options_, card_batch_dir_, [&] {
    if (!paint_first) return;
    invalidate();
    // UpdateWindow has WM_PAINT handled inside this call. Invalidating alone would leave the paint
    // to the message loop, which does not run again until the chooser has been entered.
    UpdateWindow(hwnd_);
  });
  clock_.restart_period();
  invalidate();
}

PumpState PlayerWindow::pump_state() {
  return window_pump_state(state_, options_.verifying, hwnd_ != nullptr && IsIconic(hwnd_),
                           sounds_.playing());
}

void PlayerWindow::mix_window_sounds() { sounds_.mix_frame(state_.settings.message_text); }

void PlayerWindow::frame_tick() { hq7::frame_tick(state_, session(), *this); }

void PlayerWindow::update_window() { UpdateWindow(hwnd_); }

// The counters are read from the session at the moment of the mark, and only when tracing is on,
// so an untraced run pays for one test.
void PlayerWindow::trace_mark(const char* event) {
  if (!trace_.on()) return;
  FrameTraceCounters counters;
  counters.tick = session().frame_counter();
  counters.generation = session().presented_generation();
  counters.picture = session().presented_picture();
  counters.audio_submit_us = session().audio_submit_us();
  trace_.mark(steady_now_ns(), counters, event);
}

// FALSE asks for no background erase, as a paint covers the whole client area anyway. The null
// test lets settings and presentation code call this before the window exists.
void PlayerWindow::invalidate() {
  if (hwnd_ != nullptr) InvalidateRect(hwnd_, nullptr, FALSE);
}

void PlayerWindow::close_overlay() { close_settings_overlay(state_, *this); }

// A start screen takes precedence and is named from state_ alone; only without one is the name
// worked out from the game's memory and system menu.
std::string PlayerWindow::screen_name() {
  if (state_.start_screen != kNoStartScreen) return start_screen_name(state_);
  GuestRam& ram = session().memory();
  return hq7::scene_name(ram, story(), read_system_menu_state(ram, ram.manager_address()));
}

// Failures become a notice in the window instead of an exception, and last_screenshot_ is then
// empty, so it names a file only after a successful capture. A screen without a name is filed by
// its frame, for example scene-120 at frame 120.
void PlayerWindow::save_screenshot() {
  last_screenshot_.clear();
  try {
    std::string base = screen_name();
    if (base.empty()) base = "scene-" + std::to_string(session().frame_counter());
    const std::filesystem::path target =
        screenshot_folder(options_) /
        path_from_utf8(screenshot_file_name(base, state_.settings.display));
    // The old notice has to go before the capture, which paints the window anew through the
    // callback; otherwise it could appear in the saved picture. The new notice is set only after
    // the capture is done.
    state_.settings.message_text.clear();
    last_screenshot_ = screen_capture(
        hwnd_, [this](HDC dc) { paint(dc); }, target, true);
    state_.settings.message_text = Notice(NoticeKind::kScreenshotSaved);
  } catch (const std::exception& failure) {
    last_screenshot_.clear();
    state_.settings.message_text =
        Notice(NoticeKind::kScreenshotFailed, {valid_utf8(failure.what())});
  }
  invalidate();
}

// Leaving restores what entering saved, so calls have to alternate, starting with an entry:
// entering twice would save the borderless style as the one to return to. Style bits outside
// kFrameStyles, such as visibility, are carried over.
void PlayerWindow::set_fullscreen(bool entering) {
  constexpr LONG_PTR kFrameStyles =
      WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  if (entering) {
    saved_style_ = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    GetWindowPlacement(hwnd_, &saved_placement_);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
    SetWindowLongPtrW(hwnd_, GWL_STYLE, (saved_style_ & ~kFrameStyles) | WS_POPUP);
    const RECT& area = monitor.rcMonitor;
    SetWindowPos(hwnd_, HWND_TOP, area.left, area.top, area.right - area.left,
                 area.bottom - area.top, SWP_FRAMECHANGED);
    return;
  }
  SetWindowLongPtrW(hwnd_, GWL_STYLE, saved_style_);
  SetWindowPlacement(hwnd_, &saved_placement_);
  // Position, size and stacking order are left as they are; the call exists for SWP_FRAMECHANGED,
  // without which the window could keep drawing the frame cached for its former style.
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
}

void PlayerWindow::write_display_setting(std::string_view key, std::uint32_t value) {
  write_display_setting_file(settings_path_, key, value);
}

void PlayerWindow::show_failure_box(std::string_view text) {
  notice_boxes_.show(hwnd_, decode_to_wide_lossy(text), game_title(kLanguageChinese), MB_ICONERROR);
}

void PlayerWindow::show_notice_box(std::string_view text) {
  notice_boxes_.show(hwnd_, decode_to_wide_lossy(text), game_title(kLanguageChinese), 0);
}

// MessageBoxW runs its own message loop, so timer ticks reach answer_question_box while this call
// waits. An exception thrown there is caught in window_proc and cannot cross the system's frames
// to get here; auto_answer_gave_up_ carries the failure instead, and the throw below resumes it
// for the caller.
bool PlayerWindow::ask_question(std::string_view text) {
  const std::wstring message = decode_to_wide_lossy(text);
  int answer = 0;
  auto_answer_gave_up_ = false;
  {
    const AutoAnswerScope timer(hwnd_, auto_answer_armed(), auto_answer_ticks_);
    // The second button is the default, so pressing Enter without choosing cancels. Anything but
    // OK, including a box that could not be shown, counts as no.
    answer = MessageBoxW(hwnd_, message.c_str(), game_title(kLanguageChinese),
                         MB_OKCANCEL | MB_DEFBUTTON2);
  }
  // The run that gave up on its box goes no further than the question.
  if (auto_answer_gave_up_) throw std::runtime_error(kUnansweredQuestionMessage);
  return answer == IDOK;
}

// An item with id 0 becomes a separator, which leaves 0 free to mean that nothing was chosen.
// TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND, so acting on
// the choice is left to the caller.
std::uint32_t PlayerWindow::show_continue_menu(std::span<const ContinueMenuItem> items,
                                               ClientPoint at) {
  const HMENU menu = CreatePopupMenu();
  if (menu == nullptr) throw std::runtime_error(kContinueMenuMessage);
  for (const ContinueMenuItem& item : items) {
    if (item.id == 0) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const std::wstring label = decode_to_wide_lossy(item.label);
    AppendMenuW(menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), item.id, label.c_str());
  }
  // TrackPopupMenu wants screen coordinates, while the point handed in is relative to the client
  // area.
  POINT screen{at.x, at.y};
  ClientToScreen(hwnd_, &screen);
  const BOOL chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN, screen.x,
                                     screen.y, 0, hwnd_, nullptr);
  DestroyMenu(menu);
  return chosen > 0 ? static_cast<std::uint32_t>(chosen) : 0;
}

// SendMessageW runs handle before it returns, so the command's effects are complete for the
// caller. Its exceptions are not passed on: window_proc catches them and calls fail.
void PlayerWindow::send_command(std::uint32_t command) {
  SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

// The test keeps this from taking the capture away from another window of the thread. A release
// sends WM_CAPTURECHANGED, so capture_lost runs before this returns.
void PlayerWindow::release_pointer() {
  if (GetCapture() == hwnd_) ReleaseCapture();
}

std::vector<MenuAction> PlayerWindow::game_menu_actions() {
  return hq7::game_menu_actions(state_, session().memory(), layout());
}

std::optional<std::uint32_t> PlayerWindow::menu_action_at(ClientPoint point) {
  return hq7::menu_action_at(game_menu_actions(), point);
}

// The action is an index into the rows as they are now, not a lasting id. With 5 rows, action 5 is
// already out of range and gives nothing, as does a row of another kind.
std::optional<std::int32_t> PlayerWindow::menu_action_row_value(std::uint32_t action) {
  const std::vector<MenuAction> rows = game_menu_actions();
  if (action >= rows.size() || rows[action].kind != MenuActionKind::kSystemMenuRow)
    return std::nullopt;
  return rows[action].value;
}

void PlayerWindow::run_menu_action(std::uint32_t action) {
  hq7::run_menu_action(state_, *this, session().memory(), layout(), action);
}

// Called from the timer. Clearing auto_answer_id_ is what ends the job, both after a click and
// after giving up, since handle ignores the timer while the id is 0.
void PlayerWindow::answer_question_box() {
  const HWND control = owned_box_control(hwnd_, auto_answer_id_);
  if (control == nullptr) {
    // Ticks without a box are tolerated, because the timer starts before the box is created. The
    // tick that brings the count to kAutoAnswerTicks is the one that fails.
    if (++auto_answer_ticks_ < kAutoAnswerTicks) return;
    // The run fails here, once: no box of the window holds the button to click.
    auto_answer_id_ = 0;
    auto_answer_gave_up_ = true;
    KillTimer(hwnd_, kAutoAnswerTimer);
    throw std::runtime_error(kUnansweredQuestionMessage);
  }
  ++auto_answer_count_;
  auto_answer_id_ = 0;
  // The click is posted, not sent, so the box's own loop handles it after this timer message has
  // finished. The id is already 0 by then, and a tick in between cannot click a second time.
  PostMessageW(control, BM_CLICK, 0, 0);
}

// A client rectangle starts at 0, 0, so right and bottom are its width and height. The layout is
// computed afresh at each call and follows a resize or the system menu without being told.
WindowLayout PlayerWindow::layout() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  return window_layout(client.right, client.bottom, game_.system_menu_present());
}

// Fonts are rebuilt only when the wanted height differs from the present one. The former handles
// are replaced, so a WindowFonts taken earlier must not be used after this.
void PlayerWindow::size_fonts(std::int32_t client_height) {
  const std::int32_t wanted = overlay_font_height_for(client_height);
  if (wanted == overlay_font_height_ && overlay_font_) return;
  overlay_font_.reset(create_gdi_font(wanted, FW_NORMAL, L"Microsoft YaHei UI"));
  label_font_.reset(create_gdi_font(label_font_height_for(wanted), FW_NORMAL, L"Consolas"));
  overlay_font_height_ = wanted;
}

WindowFonts PlayerWindow::fonts() const {
  return WindowFonts{title_font_.get(), body_font_.get(), hint_font_.get(), overlay_font_.get(),
                     label_font_.get()};
}

PaintView PlayerWindow::paint_view(Canvas& canvas) {
  // A card that could not be read is turned into a notice for the painters at each paint; with no
  // failure the notice is empty.
  const std::optional<CardReadFailure> card = session().card_read_failure();
  return PaintView{
      canvas,
      state_,
      state_.settings.display.language,
      story(),
      session().memory(),
      overlay_font_height_,
      &text_tables_,
      card ? card_unreadable_notice(card->reason, card->file, options_.root) : Notice()};
}

// The glyph count is tested first, so no memory is read when there is nothing to show. Otherwise
// the manager record leads to the font object, and a held flag other than 0 hides the text.
bool PlayerWindow::text_visible() {
  if (presentation_.glyph_node_count == 0) return false;
  GuestRam& ram = session().memory();
  const std::uint32_t font = ram.load32(ram.manager_address() + ManagerRecord::kFontObject);
  return ram.load32(font + FontObject::kHeldFlag) == 0;
}

// Keeps one page's picture, so the returned reference shows that page only until another is asked
// for. The comparison is made in signed 64 bits, where a negative card_page_ matches no page.
// card_page_ is set after the load, so a load that throws leaves the old page and number together.
const platform::RasterFrame& PlayerWindow::card_page_image(std::uint32_t page) {
  if (card_page_ != static_cast<std::int64_t>(page)) {
    card_page_image_ = chapter_textures(chapter_textures_, session(), session().memory(), page);
    card_page_ = page;
  }
  return card_page_image_;
}

// The pixel count has to match the given size exactly, because StretchDIBits reads as many pixels
// as the header claims; a mismatch or an empty picture draws nothing.
void PlayerWindow::paint_base_image(HDC dc, const RECT& stage,
                                    const std::vector<std::uint32_t>& pixels, std::uint32_t width,
                                    std::uint32_t height) {
  if (pixels.size() != std::size_t{width} * height || pixels.empty()) return;
  const BITMAPINFO info = top_down_bitmap_info(static_cast<int>(width), static_cast<int>(height));
  SetStretchBltMode(dc, state_.settings.display.smooth ? HALFTONE : COLORONCOLOR);
  // HALFTONE stretching requires the brush origin to be set after the mode, or its pattern can be
  // misaligned.
  SetBrushOrgEx(dc, 0, 0, nullptr);
  StretchDIBits(dc, stage.left, stage.top, stage.right - stage.left, stage.bottom - stage.top, 0, 0,
                static_cast<int>(width), static_cast<int>(height), pixels.data(), &info,
                DIB_RGB_COLORS, SRCCOPY);
}

// Japanese text is a ready-made sprite layer and is drawn whatever visible says; the other
// languages obey visible and get the mark layer first, with the translated text over it. The
// choice boxes are appended, so the caller has to clear choice_rects beforehand.
void PlayerWindow::paint_text_layer(HDC dc, const RECT& stage, bool visible) {
  if (state_.settings.display.language == kLanguageJapanese) {
    if (presentation_.text_sprite_layer.pixels.empty()) return;
    draw_rgba_image(dc, stage, presentation_.text_sprite_layer);
    ++sprite_text_paints_;
    return;
  }
  if (!visible) return;
  if (!presentation_.mark_sprite_layer.pixels.empty())
    draw_rgba_image(dc, stage, presentation_.mark_sprite_layer);
  std::vector<TextHitBox> hits;
  translated_text_paints_ +=
      StoryTextRenderer::draw(dc, stage, presentation_.story_text.runs, hits);
  for (const TextHitBox& hit : hits) state_.choice_rects.push_back({hit.box, hit.option});
}

// Draws the text as an image first, then stamps it sprite by sprite onto a copy of the composed
// frame, which stays intact for later paints. composed_frame must not be null; paint_stage checks
// that before calling.
void PlayerWindow::paint_blurred_text(HDC dc, const RECT& stage,
                                      const std::vector<CapturedSprite>& sprites) {
  const DisplayOptions& display = state_.settings.display;
  platform::RasterFrame text;
  if (display.language == kLanguageJapanese) {
    text = presentation_.text_sprite_layer;
    ++sprite_text_paints_;
  } else {
    std::vector<TextHitBox> hits;
    text = apply_text_effect(dc, presentation_.story_text.runs, hits);
    ++translated_text_paints_;
    if (!presentation_.mark_sprite_layer.pixels.empty())
      composite_over_text(text, presentation_.mark_sprite_layer);
    const ClientRect s = to_client_rect(stage);
    // These boxes are in the 640 by 448 space of the text image and have to be moved to window
    // pixels for hit testing. On a stage 1280 wide starting at x 100, a box edge at 320 lands at
    // 100 + 320 * 1280 / 640 = 740.
    for (const TextHitBox& hit : hits)
      state_.choice_rects.push_back({{s.left + mul_div(hit.box.left, s.width(), 640),
                                      s.top + mul_div(hit.box.top, s.height(), 448),
                                      s.left + mul_div(hit.box.right, s.width(), 640),
                                      s.top + mul_div(hit.box.bottom, s.height(), 448)},
                                     hit.option});
  }
  if (text.pixels.empty()) return;
  platform::RasterFrame copy = display_colour_copy(*presentation_.composed_frame,
                                                   presentation_.blend_level, display.scanlines);
  const std::span<const std::uint8_t> fields(text.pixels);
  // The text's rows alternate between two fields, so each is drawn in its own pass: field 0 reads
  // from byte 0 and field 1 from byte 2560, both stepping 5120 bytes per row. A sprite with alpha
  // 0 adds nothing and is skipped.
  for (const std::uint32_t field : {0u, 1u}) {
    for (const CapturedSprite& sprite : sprites) {
      if (sprite.alpha == 0) continue;
      draw_field_sprite(copy, fields.subspan(field * kFieldPitch / 2), kFieldPitch, field,
                        sprite.rect, sprite.texture, sprite.alpha, true);
    }
  }
  std::vector<std::uint32_t> pixels = rgb_words(copy);
  std::uint32_t width = copy.width;
  std::uint32_t height = copy.height;
  // Scaling comes after the sprites, which are placed in the frame's own coordinates. Both sizes
  // must double with it, for instance 640 by 448 to 1280 by 896, or paint_base_image would reject
  // the pixel count.
  if (display.scale2x) {
    pixels = scale2x(pixels, width, height);
    width *= 2;
    height *= 2;
  }
  paint_base_image(dc, stage, pixels, width, height);
}

// The cached stage is used only if everything recorded with it still agrees: rectangle, commit
// count, smoothing, text visibility and text runs. On a hit choice_rects is left alone, so the
// boxes of the paint that filled the cache stay in force. Any disagreement marks the cache invalid
// and asks for a full paint.
bool PlayerWindow::paint_cached_stage(HDC dc, const RECT& stage, bool visible) {
  StageCache& cache = stage_cache_;
  if (!cache.valid || !EqualRect(&cache.rect, &stage) ||
      cache.commit_count != presentation_.commit_count ||
      cache.smooth != state_.settings.display.smooth || cache.text_visible != visible ||
      cache.runs != presentation_.story_text.runs) {
    cache.valid = false;
    return false;
  }
  if (!BitBlt(dc, stage.left, stage.top, stage.right - stage.left, stage.bottom - stage.top,
              cache.dc, 0, 0, SRCCOPY)) {
    cache.valid = false;
    return false;
  }
  ++cached_stage_paints_;
  return true;
}

// Called after paint_cached_stage has refused, so valid is already false and each early return
// leaves the cache unused rather than stale. The bitmap is kept while the stage rectangle is the
// same; otherwise it is released and made anew. If that fails, later paints still draw in full.
void PlayerWindow::store_stage_cache(HDC dc, const RECT& stage, bool visible) {
  StageCache& cache = stage_cache_;
  const int width = stage.right - stage.left;
  const int height = stage.bottom - stage.top;
  if (height <= 0 || width == 0 || stage.left > stage.right) return;
  if (cache.dc == nullptr || !EqualRect(&cache.rect, &stage)) {
    cache.release();
    cache.rect = stage;
    cache.dc = CreateCompatibleDC(dc);
    cache.bitmap = cache.dc != nullptr ? CreateCompatibleBitmap(dc, width, height) : nullptr;
    if (cache.dc == nullptr || cache.bitmap == nullptr) {
      cache.release();
      return;
    }
    // The bitmap that came with the device context is kept, because release has to select it back
    // before it can delete ours.
    cache.previous = SelectObject(cache.dc, cache.bitmap);
  }
  if (!BitBlt(cache.dc, 0, 0, width, height, dc, stage.left, stage.top, SRCCOPY)) return;
  cache.commit_count = presentation_.commit_count;
  cache.smooth = state_.settings.display.smooth;
  cache.text_visible = visible;
  cache.runs = presentation_.story_text.runs;
  cache.valid = true;
}

// These layers are drawn at each stage paint, also over a cached stage, so they can change without
// making the cache invalid. Later ones cover earlier ones: crossfade, actor layer, panel layer,
// then the caption.
void PlayerWindow::paint_layers(GdiCanvas& canvas, const RECT& stage) {
  HDC dc = canvas.dc();
  if (const std::shared_ptr<const platform::RasterFrame> crossfade = session().crossfade_overlay())
    draw_rgba_image(dc, stage, *crossfade);
  if (presentation_.actor_snapshot.active && !presentation_.actor_layer.pixels.empty())
    draw_rgba_image(dc, stage, presentation_.actor_layer);
  if (!presentation_.panel_layer.pixels.empty())
    draw_rgba_image(dc, stage, presentation_.panel_layer);
  PaintView view = paint_view(canvas);
  paint_memory_panel_caption(view, to_client_rect(stage));
}

void PlayerWindow::paint_stage(HDC dc, GdiCanvas& canvas, const WindowLayout& area) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  const RECT stage = to_rect(area.stage);
  GuestRam& ram = session().memory();
  const bool staff_roll = ram.load32(kStaffRollWord) != 0;
  const std::vector<CapturedSprite> blur = session().letter_blur_sprites();
  const bool visible = text_visible();
  const std::uint32_t language = state_.settings.display.language;
  // Excluded are the things the cache does not compare: the staff roll, blurred letters, Japanese
  // sprite text and the mark layer. A new kind of stage content has to be either excluded here or
  // added to the comparison in paint_cached_stage, or old pixels would be shown.
  const bool cacheable = !staff_roll && blur.empty() && language != kLanguageJapanese &&
                         presentation_.mark_sprite_layer.pixels.empty();
  if (!cacheable || !paint_cached_stage(dc, stage, visible)) {
    const std::shared_ptr<const platform::RasterFrame>& frame = presentation_.composed_frame;
    if (frame) {
      const std::uint32_t scale = state_.settings.display.scale2x ? 2 : 1;
      paint_base_image(dc, stage, presentation_.displayed_pixels, frame->width * scale,
                       frame->height * scale);
    }
    // Cleared only when the stage is really redrawn, since the text painters below fill it again;
    // clearing it on a cache hit would leave visible choices without boxes.
    state_.choice_rects.clear();
    if (!blur.empty() && visible && frame) {
      paint_blurred_text(dc, stage, blur);
    } else {
      paint_text_layer(dc, stage, visible);
    }
    if (staff_roll) {
      PaintView view = paint_view(canvas);
      paint_staff_roll(view, area.stage);
    }
    // The copy is taken before paint_layers, so it holds just the picture and its text. Storing
    // later would freeze the crossfade and panels into it.
    if (cacheable) store_stage_cache(dc, stage, visible);
  }
  paint_layers(canvas, stage);
  PaintView view = paint_view(canvas);
  const SystemMenuState menu = read_system_menu_state(ram, ram.manager_address());
  const std::string scene = hq7::scene_name(ram, story(), menu);
  // The scene name goes to the side panel if the layout has one, otherwise below the stage if
  // there is room. In a client 500 high, a stage ending at 480 leaves 20 pixels and the name is
  // drawn; one ending at 482 leaves 18 and it is not.
  if (area.panel.width() > 0) {
    paint_side_panel(view, area, menu, hq7::game_menu_actions(state_, ram, area), scene);
  } else if (client.bottom - area.stage.bottom >= kFooterHeight) {
    draw_fitted_text(canvas, {8, client.bottom - 19, client.right - 3, client.bottom - 1}, scene,
                     overlay_font_height_);
  }
  paint_pc_screens(
      view, area.stage, menu,
      [this](std::uint32_t page) -> const platform::RasterFrame& { return card_page_image(page); });
}

// Exactly one of three pictures is drawn: the settings overlay hides a start screen, and a start
// screen hides the stage. The target may be the paint buffer, a WM_PRINTCLIENT context or the
// screenshot's, so nothing here may depend on BeginPaint.
void PlayerWindow::paint(HDC dc) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  // Must come before the canvas is built, because fonts() hands out raw handles that size_fonts
  // may replace.
  size_fonts(client.bottom);
  const WindowLayout area = layout();
  GdiCanvas canvas(dc, fonts());
  if (state_.overlay_open) {
    PaintView view = paint_view(canvas);
    const std::string status =
        overlay_status_text(session().audio_failure_text(), session().system_record_failure_text(),
                            state_.settings.notice_text(), state_.settings.display.language);
    paint_settings_overlay(view, area, client.right,
                           settings_rows(state_.settings.display, state_.settings.credits_open,
                                         session().audio_failed()),
                           status, screen_name());
    return;
  }
  if (state_.start_screen != kNoStartScreen) {
    PaintView view = paint_view(canvas);
    paint_start_screen(
        view, client.right, client.bottom, actions_.start_item_count(),
        [this](std::uint32_t item) { return actions_.start_item_available(item); },
        start_screen_name(state_));
    return;
  }
  paint_stage(dc, canvas, area);
}

// Draws into an off-screen buffer and shows it in one step, so half-drawn frames do not appear.
// Each way out, the exception path included, has to call EndPaint to match BeginPaint. An empty
// paint rectangle ends early and leaves a begin mark in the trace without an end mark.
void PlayerWindow::buffered_paint() {
  trace_mark(kTracePaintBegin);
  PAINTSTRUCT paint_info{};
  const HDC window_dc = BeginPaint(hwnd_, &paint_info);
  if (IsRectEmpty(&paint_info.rcPaint)) {
    EndPaint(hwnd_, &paint_info);
    return;
  }
  RECT client{};
  GetClientRect(hwnd_, &client);
  HDC buffer_dc = nullptr;
  const HPAINTBUFFER buffer =
      BeginBufferedPaint(window_dc, &client, BPBF_COMPATIBLEBITMAP, nullptr, &buffer_dc);
  try {
    check_or_throw(buffer != nullptr && buffer_dc != nullptr, kFrameBufferMessage);
    paint(buffer_dc);
  } catch (...) {
    // FALSE drops the buffer without copying it, so a paint that failed midway leaves the former
    // picture on the window.
    if (buffer != nullptr) EndBufferedPaint(buffer, FALSE);
    EndPaint(hwnd_, &paint_info);
    throw;
  }
  const HRESULT presented = EndBufferedPaint(buffer, TRUE);
  EndPaint(hwnd_, &paint_info);
  if (FAILED(presented)) throw std::runtime_error(kPresentFrameMessage);
  trace_mark(kTracePaintEnd);
}

// In ordinary play the error only shows in the caption and the game goes on. A verification run
// also writes its report and closes; the close is posted, so the message that failed can finish
// before the window is destroyed.
void PlayerWindow::fail(const char* what) {
  state_.error_text = what;
  update_title();
  if (!options_.verifying) return;
  verification_failed_ = true;
  write_failed_report(verification_report_path(options_, story()), state_.error_text);
  PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

LRESULT PlayerWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      return 0;
    case WM_DESTROY:
      // The exit code of the message loop: 2 tells whoever started a verification run that it
      // failed, 0 is a normal end.
      PostQuitMessage(verification_failed_ ? 2 : 0);
      return 0;
    case WM_SIZE:
      clock_.restart_period();
      invalidate();
      return 0;
    case WM_GETMINMAXINFO:
      reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize =
          POINT{kMinimumTrackWidth, kMinimumTrackHeight};
      return 0;
    case WM_KILLFOCUS:
      focus_lost(state_);
      return 0;
    case WM_PAINT:
      buffered_paint();
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd_);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is already erased. The paint covers the whole client area, and an
      // erase by the system before it would flicker.
      return 1;
    case WM_KEYDOWN:
      key_pressed(state_, *this, game_, static_cast<std::uint32_t>(wparam));
      return 0;
    case WM_KEYUP:
      key_released(state_, *this, game_, static_cast<std::uint32_t>(wparam));
      return 0;
    case WM_COMMAND: {
      const WORD command = LOWORD(wparam);
      // The command's distance from kRestorePcSaveFirst is the index of the save, so the first
      // command restores save 0. The command is ignored while the system menu is present or no
      // continue is available, whichever way it was sent.
      if (command >= kRestorePcSaveFirst && command <= kRestorePcSaveLast &&
          !game_.system_menu_present() && state_.continue_available)
        actions_.restore_pc_save(command - kRestorePcSaveFirst);
      return 0;
    }
    case WM_TIMER:
      // KillTimer does not remove a WM_TIMER already in the queue, so a late tick can still arrive
      // after the question is answered; the test for id 0 discards it.
      if (wparam == kAutoAnswerTimer && options_.verifying && auto_answer_id_ != 0)
        answer_question_box();
      return 0;
    case WM_MOUSEMOVE:
      pointer_moved(state_, *this, game_, layout(), point_of(lparam));
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(hwnd_);
      left_pressed(state_, *this, game_, layout(), point_of(lparam));
      return 0;
    case WM_LBUTTONUP:
      left_released(state_, *this, game_, layout(), point_of(lparam));
      return 0;
    case WM_MOUSEWHEEL:
      // The wheel serves only the open credits page of the settings overlay; elsewhere the
      // system's default handling applies.
      if (!state_.overlay_open || !state_.settings.credits_open)
        return DefWindowProcW(hwnd_, message, wparam, lparam);
      wheel_turned(state_, *this, GET_WHEEL_DELTA_WPARAM(wparam));
      return 0;
    case WM_CAPTURECHANGED:
      capture_lost(state_);
      return 0;
    case WM_PRINTCLIENT:
      paint(reinterpret_cast<HDC>(wparam));
      return 0;
    case kRunScenarioMessage:
      run_scenario(scenarios_,
                   scenario_name(options_.mode, options_.menu_flag, options_.prefs_mode), *this);
      return 0;
    case kTitleInputMessage:
      run_title_input(state_, *this, game_);
      return 0;
    default:
      return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

// The object pointer travels in the creation parameters and is stored at WM_NCCREATE. Some
// messages, WM_GETMINMAXINFO among them, arrive before that and get the default handling, as no
// object is known yet.
LRESULT CALLBACK PlayerWindow::window_proc(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* player =
        static_cast<PlayerWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    player->hwnd_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(player));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  auto* player = reinterpret_cast<PlayerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (player == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  // Nothing may unwind through the system's call of the window procedure.
  try {
    return player->handle(message, wparam, lparam);
  } catch (const std::exception& error) {
    // fail can throw too, for example while writing the report, so it needs its own guard; a
    // second error is dropped. The failed message is then answered with 0.
    try {
      player->fail(error.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      player->fail("Unknown failure in the player window");
    } catch (...) {
    }
  }
  return 0;
}

}  // namespace hq7::platform::windows
