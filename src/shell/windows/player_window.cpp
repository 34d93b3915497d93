#include "shell/windows/player_window.h"

#include <uxtheme.h>
#include <windowsx.h>

#include <exception>
#include <stdexcept>

#include "guest/font_records.h"
#include "guest/manager_record.h"
#include "guest/native_services.h"
#include "platform/environment.h"
#include "shell/failed_report.h"
#include "shell/missing_texts.h"
#include "shell/player_paths.h"
#include "shell/story_chooser.h"
#include "shell/text_conversion.h"
#include "shell/window_caption.h"
#include "shell/windows/display_settings_file.h"
#include "shell/windows/story_text_renderer.h"

namespace hq7::platform::windows {
namespace {

constexpr wchar_t kTitleChinese[] = L"霍洛湖异闻录";
constexpr wchar_t kTitleJapanese[] = L"ホロウミア異聞録";
constexpr wchar_t kTitleEnglish[] = L"Hollowmere";

constexpr int kMinimumTrackWidth = 400;
constexpr int kMinimumTrackHeight = 320;
constexpr int kNoticeMargin = 16;
constexpr int kNoticeHeight = 24;

void fill(HDC dc, const RECT& rect, COLORREF colour) {
  const HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

RECT to_rect(const ClientRect& rect) { return RECT{rect.left, rect.top, rect.right, rect.bottom}; }

ClientPoint point_of(LPARAM lparam) {
  return ClientPoint{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
}

}  // namespace

const wchar_t* game_title(std::uint32_t language) {
  if (language == kLanguageJapanese) return kTitleJapanese;
  if (language == kLanguageEnglish) return kTitleEnglish;
  return kTitleChinese;
}

PlayerWindow::PlayerWindow(const LaunchOptions& options, std::string story, PlayerSession& session,
                           const PlayerScenarioTable& scenarios,
                           std::filesystem::path card_batch_dir,
                           const data::TextTables& text_tables)
    : options_(options),
      story_(std::move(story)),
      session_(session),
      scenarios_(scenarios),
      card_batch_dir_(std::move(card_batch_dir)),
      sounds_(options.root),
      game_(session, state_.title_selection,
            [this](std::vector<SourceSoundEvent>& events) { sounds_.bind(events); }),
      text_tables_(text_tables),
      settings_path_(display_settings_path(options)),
      clock_(steady_now_ns),
      trace_(!platform::process_environment().path_variable(kFrameTraceVariable).empty()),
      title_font_(create_gdi_font(25, FW_NORMAL, L"SimSun")),
      body_font_(create_gdi_font(16, FW_NORMAL, L"Microsoft YaHei UI")),
      hint_font_(create_gdi_font(13, FW_NORMAL, L"Microsoft YaHei UI")) {
  state_.settings.display.language = options.run_language;
  state_.settings.verifying = options.verifying;
  state_.settings.prefs_mode = options.prefs_mode;
  saved_placement_.length = sizeof(saved_placement_);
  presentation_.missing_texts_path = missing_texts_path(options.root);
}

PlayerWindow::~PlayerWindow() = default;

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

void PlayerWindow::presentation_commit() {
  const DisplayOptions& display = state_.settings.display;
  const PresentationOptions options{story_,          display.language,   display.scanlines,
                                    display.scale2x, options_.verifying, &text_tables_};
  hq7::presentation_commit(presentation_, session_, options, state_.settings.message_text);
  state_.actor_panel_present = presentation_.actor_snapshot.active;
  state_.actor_selection_active = presentation_.actor_snapshot.settled;
}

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

void PlayerWindow::rebuild_displayed_image() {
  const DisplayOptions& display = state_.settings.display;
  commit_image(presentation_, display.scanlines, display.scale2x);
  invalidate();
}

void PlayerWindow::open(HINSTANCE instance) {
  RECT frame{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  const HWND window =
      CreateWindowExW(0, kPlayerWindowClass, game_title(kLanguageChinese), WS_OVERLAPPEDWINDOW,
                      CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                      frame.bottom - frame.top, nullptr, nullptr, instance, this);
  if (window == nullptr) throw std::runtime_error(kOpenWindowMessage);
  title_text_ = game_title(kLanguageChinese);
}

void PlayerWindow::update_title() {
  const std::wstring caption =
      window_caption(game_title(state_.settings.display.language), state_.error_text);
  if (caption == title_text_ || hwnd_ == nullptr) return;
  if (SetWindowTextW(hwnd_, caption.c_str())) title_text_ = caption;
}

void PlayerWindow::enter_story_chooser() {
  hq7::enter_story_chooser(state_, session_, options_, card_batch_dir_);
  clock_.restart_period();
  invalidate();
}

PumpState PlayerWindow::pump_state() {
  return window_pump_state(state_, options_.verifying, hwnd_ != nullptr && IsIconic(hwnd_),
                           sounds_.playing());
}

void PlayerWindow::mix_window_sounds() { sounds_.mix_frame(state_.settings.message_text); }

void PlayerWindow::frame_tick() { hq7::frame_tick(state_, session_, *this); }

void PlayerWindow::update_window() { UpdateWindow(hwnd_); }

void PlayerWindow::trace_mark(const char* event) {
  if (!trace_.on()) return;
  FrameTraceCounters counters;
  counters.tick = session_.frame_counter();
  counters.generation = session_.presented_generation();
  counters.picture = session_.presented_picture();
  counters.audio_submit_us = session_.audio_submit_us();
  trace_.mark(steady_now_ns(), counters, event);
}

void PlayerWindow::invalidate() {
  if (hwnd_ != nullptr) InvalidateRect(hwnd_, nullptr, FALSE);
}

void PlayerWindow::close_overlay() { close_settings_overlay(state_, *this); }

void PlayerWindow::save_screenshot() { missing_action("save_screenshot"); }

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
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
}

void PlayerWindow::write_display_setting(std::string_view key, std::uint32_t value) {
  write_display_setting_file(settings_path_, key, value);
}

void PlayerWindow::show_failure_box(std::string_view text) {
  const std::wstring message = decode_to_wide_lossy(text);
  MessageBoxW(hwnd_, message.c_str(), game_title(kLanguageChinese), MB_ICONERROR);
}

void PlayerWindow::release_pointer() {
  if (GetCapture() == hwnd_) ReleaseCapture();
}

void PlayerWindow::open_continue_menu() { missing_action("open_continue_menu"); }

void PlayerWindow::save_to_slot(std::uint32_t) { missing_action("save_to_slot"); }

void PlayerWindow::choose_start_item() { missing_action("choose_start_item"); }

void PlayerWindow::run_menu_action(std::uint32_t) { missing_action("run_menu_action"); }

void PlayerWindow::restore_pc_save(std::uint32_t) { missing_action("restore_pc_save"); }

void PlayerWindow::answer_question_box() {
  const HWND box = GetLastActivePopup(hwnd_);
  if (box == nullptr || box == hwnd_ || GetWindow(box, GW_OWNER) != hwnd_) return;
  const HWND control = GetDlgItem(box, auto_answer_id_);
  if (control == nullptr) return;
  ++auto_answer_count_;
  auto_answer_id_ = 0;
  PostMessageW(control, BM_CLICK, 0, 0);
}

void PlayerWindow::missing_action(std::string_view name) {
  state_.settings.message_text = std::string(kMissingNativeServiceMessage) + std::string(name);
  invalidate();
}

WindowLayout PlayerWindow::layout() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  return window_layout(client.right, client.bottom, game_.system_menu_present());
}

bool PlayerWindow::text_visible() {
  if (presentation_.glyph_node_count == 0) return false;
  GuestRam& ram = session_.memory();
  const std::uint32_t font = ram.load32(ram.manager_address() + ManagerRecord::kFontObject);
  return ram.load32(font + FontObject::kHeldFlag) == 0;
}

void PlayerWindow::paint_text_layer(HDC dc, const RECT& stage) {
  if (state_.settings.display.language == kLanguageJapanese) {
    if (presentation_.text_sprite_layer.pixels.empty()) return;
    draw_rgba_image(dc, stage, presentation_.text_sprite_layer);
    ++sprite_text_paints_;
    return;
  }
  if (!text_visible()) return;
  if (!presentation_.mark_sprite_layer.pixels.empty())
    draw_rgba_image(dc, stage, presentation_.mark_sprite_layer);
  std::vector<TextHitBox> hits;
  translated_text_paints_ +=
      StoryTextRenderer::draw(dc, stage, presentation_.story_text.runs, hits);
  for (const TextHitBox& hit : hits) state_.choice_rects.push_back({hit.box, hit.option});
}

void PlayerWindow::paint_stage(HDC dc, const RECT& stage) {
  const std::shared_ptr<const platform::RasterFrame>& frame = presentation_.composed_frame;
  const std::uint32_t scale = state_.settings.display.scale2x ? 2 : 1;
  if (frame && presentation_.displayed_pixels.size() ==
                   std::size_t{frame->width} * frame->height * scale * scale) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(frame->width * scale);
    info.bmiHeader.biHeight = -static_cast<LONG>(frame->height * scale);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetStretchBltMode(dc, state_.settings.display.smooth ? HALFTONE : COLORONCOLOR);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchDIBits(dc, stage.left, stage.top, stage.right - stage.left, stage.bottom - stage.top, 0,
                  0, info.bmiHeader.biWidth, -info.bmiHeader.biHeight,
                  presentation_.displayed_pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  }
  state_.choice_rects.clear();
  paint_text_layer(dc, stage);
}

void PlayerWindow::paint(HDC dc) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  fill(dc, client, palette::kPage);
  const WindowLayout area = layout();
  fill(dc, to_rect(area.stage), RGB(0, 0, 0));
  if (!state_.overlay_open && state_.start_screen == kNoStartScreen)
    paint_stage(dc, to_rect(area.stage));
  if (area.panel.width() <= 0) return;
  const RECT separator{area.panel.right - 1, area.panel.top, area.panel.right, area.panel.bottom};
  fill(dc, separator, palette::kSeparator);
  const std::string& notice =
      state_.error_text.empty() ? state_.settings.message_text : state_.error_text;
  if (notice.empty()) return;
  const std::wstring text = decode_to_wide_lossy(notice);
  const RECT line{area.panel.left + kNoticeMargin,
                  area.panel.bottom - kNoticeMargin - kNoticeHeight,
                  area.panel.right - kNoticeMargin, area.panel.bottom - kNoticeMargin};
  draw_text_colored(dc, line, text.c_str(), body_font_.get(), palette::kText,
                    DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_VCENTER);
}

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
    if (buffer != nullptr) EndBufferedPaint(buffer, FALSE);
    EndPaint(hwnd_, &paint_info);
    throw;
  }
  const HRESULT presented = EndBufferedPaint(buffer, TRUE);
  EndPaint(hwnd_, &paint_info);
  if (FAILED(presented)) throw std::runtime_error(kPresentFrameMessage);
  trace_mark(kTracePaintEnd);
}

void PlayerWindow::fail(const char* what) {
  state_.error_text = what;
  update_title();
  if (!options_.verifying) return;
  verification_failed_ = true;
  write_failed_report(verification_report_path(options_, story_), state_.error_text);
  PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

LRESULT PlayerWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      return 0;
    case WM_DESTROY:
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
      return 1;
    case WM_KEYDOWN:
      key_pressed(state_, *this, game_, static_cast<std::uint32_t>(wparam));
      return 0;
    case WM_KEYUP:
      key_released(state_, *this, game_, static_cast<std::uint32_t>(wparam));
      return 0;
    case WM_COMMAND: {
      const WORD command = LOWORD(wparam);
      if (command >= kRestorePcSaveFirst && command <= kRestorePcSaveLast &&
          !game_.system_menu_present() && state_.continue_available)
        restore_pc_save(command - kRestorePcSaveFirst);
      return 0;
    }
    case WM_TIMER:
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
