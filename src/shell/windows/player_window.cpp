#include "shell/windows/player_window.h"

#include <uxtheme.h>
#include <windowsx.h>

#include <exception>
#include <stdexcept>

#include "platform/environment.h"
#include "shell/failed_report.h"
#include "shell/pad_keys.h"
#include "shell/text_conversion.h"

namespace hq7::platform::windows {
namespace {

constexpr wchar_t kTitleChinese[] = L"霍洛湖异闻录";
constexpr wchar_t kTitleJapanese[] = L"ホロウミア異聞録";
constexpr wchar_t kTitleEnglish[] = L"Hollowmere";
constexpr wchar_t kTitleSeparator[] = L" \u00B7 ";

constexpr int kMinimumTrackWidth = 400;
constexpr int kMinimumTrackHeight = 320;
constexpr int kNoticeMargin = 16;
constexpr int kNoticeHeight = 24;

const std::filesystem::path kPlayerFolder = std::filesystem::path("local") / "pc-core" / "player";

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

std::filesystem::path display_settings_path(const LaunchOptions& options) {
  return options.root / kPlayerFolder /
         (options.prefs_mode != 0 ? "verification-display.ini" : "display.ini");
}

std::filesystem::path pc_save_slot_path(const LaunchOptions& options, std::string_view story,
                                        const std::filesystem::path& card_batch_dir,
                                        std::uint32_t slot) {
  if (slot > 9) throw std::runtime_error(kInvalidPcSlotMessage);
  std::filesystem::path folder =
      options.root / kPlayerFolder / (options.verifying ? "verification-saves" : "saves");
  if (options.verifying && !(options.menu_flag && options.mode == VerificationMode::kWindow))
    folder /= verification_report_path(options, story).stem();
  if (!card_batch_dir.empty()) folder = card_batch_dir;
  return folder / (std::string(story) + "-" + std::to_string(slot + 1) + ".hq7save");
}

std::filesystem::path system_record_path(const LaunchOptions& options, std::string_view story) {
  return pc_save_slot_path(options, story, {}, 0).parent_path() /
         (std::string(story) + "-system.dat");
}

PlayerWindow::PlayerWindow(const LaunchOptions& options, std::string story, FrameSession& session,
                           const PlayerScenarioTable& scenarios)
    : options_(options),
      story_(std::move(story)),
      session_(session),
      scenarios_(scenarios),
      settings_path_(display_settings_path(options)),
      clock_(steady_now_ns),
      trace_(!platform::process_environment().path_variable(kFrameTraceEnvironment).empty()),
      title_font_(create_gdi_font(25, FW_NORMAL, L"SimSun")),
      body_font_(create_gdi_font(16, FW_NORMAL, L"Microsoft YaHei UI")),
      hint_font_(create_gdi_font(13, FW_NORMAL, L"Microsoft YaHei UI")) {
  display_.language = options.run_language;
  saved_placement_.length = sizeof(saved_placement_);
}

PlayerWindow::~PlayerWindow() = default;

void PlayerWindow::load_settings() {
  if (options_.verifying && options_.prefs_mode == 0) return;
  read_display_settings(settings_path_, display_);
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
  std::wstring caption = game_title(display_.language);
  if (!input_.error_text.empty())
    caption += kTitleSeparator + decode_to_wide_lossy(input_.error_text);
  if (caption == title_text_ || hwnd_ == nullptr) return;
  if (SetWindowTextW(hwnd_, caption.c_str())) title_text_ = caption;
}

void PlayerWindow::enter_story_chooser() {
  start_screen_ = 1;
  reset_input();
  message_text_.clear();
  clock_.restart_period();
  if (hwnd_ != nullptr) invalidate();
}

void PlayerWindow::reset_input() { input_.reset(); }

PumpState PlayerWindow::pump_state() {
  PumpState state;
  state.verifying = options_.verifying;
  state.minimised = hwnd_ != nullptr && IsIconic(hwnd_);
  state.game_stopped = start_screen_ != 0 || !input_.error_text.empty();
  return state;
}

void PlayerWindow::frame_tick() { hq7::frame_tick(input_, session_, *this); }

void PlayerWindow::update_window() { UpdateWindow(hwnd_); }

void PlayerWindow::trace_mark(const char* event) {
  if (!trace_.on()) return;
  FrameTraceCounters counters;
  counters.tick = session_.frame_counter();
  trace_.mark(steady_now_ns(), counters, event);
}

void PlayerWindow::invalidate() {
  if (hwnd_ != nullptr) InvalidateRect(hwnd_, nullptr, FALSE);
}

void PlayerWindow::persist(std::wstring_view key, std::uint32_t value) {
  if (options_.verifying && options_.prefs_mode == 0) return;
  try {
    write_display_setting(settings_path_, key, value);
  } catch (const std::exception& error) {
    // A display option that cannot be stored is a notice, not a failure of the game.
    message_text_ = decode_to_wide_lossy(error.what());
  }
}

void PlayerWindow::set_language(std::uint32_t language) {
  if (language == display_.language) return;
  display_.language = language;
  persist(L"language", language);
  update_title();
  invalidate();
}

void PlayerWindow::toggle_fullscreen() {
  constexpr LONG_PTR kFrameStyles =
      WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  if (!fullscreen_) {
    saved_style_ = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    GetWindowPlacement(hwnd_, &saved_placement_);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
    SetWindowLongPtrW(hwnd_, GWL_STYLE, (saved_style_ & ~kFrameStyles) | WS_POPUP);
    const RECT& area = monitor.rcMonitor;
    SetWindowPos(hwnd_, HWND_TOP, area.left, area.top, area.right - area.left,
                 area.bottom - area.top, SWP_FRAMECHANGED);
  } else {
    SetWindowLongPtrW(hwnd_, GWL_STYLE, saved_style_);
    SetWindowPlacement(hwnd_, &saved_placement_);
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
  }
  fullscreen_ = !fullscreen_;
  invalidate();
}

bool PlayerWindow::system_menu_present() {
  return session_.memory().load32(frame_words::kSystemMenuRunning) != 0;
}

WindowLayout PlayerWindow::layout() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  return window_layout(client.right, client.bottom, false);
}

void PlayerWindow::start_screen_key(std::uint32_t key) {
  if (key == vk::kEscape || key == vk::kPrior || key == vk::letter('K') || key == vk::kBack)
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void PlayerWindow::key_down(std::uint32_t key) {
  if (key > 255 || input_.key_down[key] != 0 || input_.key_consumed[key] != 0) return;
  input_.key_down[key] = 1;
  if (key == vk::kF11 || (key == vk::kEscape && fullscreen_)) {
    toggle_fullscreen();
    return;
  }
  switch (key) {
    case vk::kF2:
      display_.smooth = !display_.smooth;
      persist(L"smooth", display_.smooth);
      invalidate();
      return;
    case vk::kF3:
      display_.scanlines = !display_.scanlines;
      persist(L"scanlines", display_.scanlines);
      invalidate();
      return;
    case vk::kF4:
      display_.scale2x = !display_.scale2x;
      persist(L"scale2x", display_.scale2x);
      invalidate();
      return;
    case vk::kF6:
      set_language((display_.language + 1) % 3);
      return;
    default:
      break;
  }
  if (start_screen_ != 0) {
    start_screen_key(key);
    return;
  }
  if (key == vk::kEscape && system_menu_present()) {
    input_.pad_bits |= pad::kCross;
    return;
  }
  input_.pad_bits |= key_to_pad_button(key);
}

void PlayerWindow::left_press(ClientPoint point) {
  SetFocus(hwnd_);
  if (start_screen_ != 0 || !input_.error_text.empty()) return;
  if (!system_menu_present() && layout().stage.contains(point)) {
    input_.stage_pressed = true;
    input_.choice_press = Press{};
    SetCapture(hwnd_);
  }
}

void PlayerWindow::left_release(ClientPoint point) {
  if (GetCapture() == hwnd_) ReleaseCapture();
  const bool pressed = input_.stage_pressed;
  input_.stage_pressed = false;
  if (start_screen_ != 0) return;
  if (pressed && layout().stage.contains(point) && !input_.choice_press.found &&
      input_.error_text.empty())
    input_.pad_bits |= pad::kCircle;
}

void PlayerWindow::paint(HDC dc) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  fill(dc, client, palette::kPage);
  const WindowLayout area = window_layout(client.right, client.bottom, false);
  fill(dc, to_rect(area.stage), RGB(0, 0, 0));
  if (area.panel.width() > 0) {
    const RECT separator{area.panel.right - 1, area.panel.top, area.panel.right, area.panel.bottom};
    fill(dc, separator, palette::kSeparator);
    const std::wstring notice =
        !input_.error_text.empty() ? decode_to_wide_lossy(input_.error_text) : message_text_;
    if (!notice.empty()) {
      const RECT line{area.panel.left + kNoticeMargin,
                      area.panel.bottom - kNoticeMargin - kNoticeHeight,
                      area.panel.right - kNoticeMargin, area.panel.bottom - kNoticeMargin};
      draw_text_colored(dc, line, notice.c_str(), body_font_.get(), palette::kText,
                        DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_VCENTER);
    }
  }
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
  input_.error_text = what;
  update_title();
  if (!options_.verifying) return;
  verification_failed_ = true;
  write_failed_report(verification_report_path(options_, story_), input_.error_text);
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
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      limits->ptMinTrackSize = POINT{kMinimumTrackWidth, kMinimumTrackHeight};
      return 0;
    }
    case WM_KILLFOCUS:
      reset_input();
      input_.key_consumed.fill(0);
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
      key_down(static_cast<std::uint32_t>(wparam));
      return 0;
    case WM_KEYUP:
      if (wparam < 256) {
        input_.key_down[wparam] = 0;
        input_.key_consumed[wparam] = 0;
      }
      return 0;
    case WM_COMMAND:
    case WM_TIMER:
    case WM_MOUSEMOVE:
      return 0;
    case WM_LBUTTONDOWN:
      left_press(point_of(lparam));
      return 0;
    case WM_LBUTTONUP:
      left_release(point_of(lparam));
      return 0;
    case WM_CAPTURECHANGED:
      input_.stage_pressed = false;
      input_.choice_press.found = false;
      return 0;
    case WM_PRINTCLIENT:
      paint(reinterpret_cast<HDC>(wparam));
      return 0;
    case kRunScenarioMessage:
      run_scenario(scenarios_,
                   scenario_name(options_.mode, options_.menu_flag, options_.prefs_mode), *this);
      return 0;
    case kTitleInputMessage:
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
