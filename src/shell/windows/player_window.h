#pragma once

// The player window: the running session, the display options, the start screen, the input state
// that becomes the next frame's input, the trace, and the Win32 window with its procedure. The
// run loop builds it before the window exists and destroys it after the pump ends.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "shell/frame_clock.h"
#include "shell/frame_trace.h"
#include "shell/launch_options.h"
#include "shell/window_layout.h"
#include "shell/windows/display_settings_file.h"
#include "shell/windows/frame_pump.h"
#include "shell/windows/frame_session.h"
#include "shell/windows/frame_tick.h"
#include "shell/windows/gdi_text.h"
#include "shell/windows/player_input_state.h"
#include "shell/windows/player_scenarios.h"

namespace hq7::platform::windows {

inline constexpr wchar_t kPlayerWindowClass[] = L"HollowmereNativePlayer1";
inline constexpr int kClientWidth = 1120;
inline constexpr int kClientHeight = 700;
// Posted in verification runs: run the mode's scenario. The other runs the title input.
inline constexpr UINT kRunScenarioMessage = WM_APP + 21;
inline constexpr UINT kTitleInputMessage = WM_APP + 22;

// Names the frame trace file; tracing is on while it is set.
inline constexpr std::string_view kFrameTraceEnvironment = "HQ7_FRAME_TRACE";

inline constexpr char kRegisterWindowMessage[] = "Could not register player window";
inline constexpr char kOpenWindowMessage[] = "Could not open player window";
inline constexpr char kFrameBufferMessage[] = "Could not allocate the window frame buffer";
inline constexpr char kPresentFrameMessage[] = "Could not present the finished window frame";
inline constexpr char kInvalidPcSlotMessage[] = "Invalid PC slot";

// The game's title in the window's language: 0 Japanese, 2 English, any other Chinese.
const wchar_t* game_title(std::uint32_t language);

// The window's palette.
namespace palette {
inline constexpr COLORREF kPage = RGB(13, 20, 32);
inline constexpr COLORREF kSeparator = RGB(104, 85, 63);
inline constexpr COLORREF kGold = RGB(225, 187, 138);
inline constexpr COLORREF kText = RGB(236, 231, 219);
inline constexpr COLORREF kHint = RGB(138, 150, 165);
}  // namespace palette

// Where the settings, the untranslated keys and the PC saves of a run live.
std::filesystem::path display_settings_path(const LaunchOptions& options);
std::filesystem::path pc_save_slot_path(const LaunchOptions& options, std::string_view story,
                                        const std::filesystem::path& card_batch_dir,
                                        std::uint32_t slot);
// The story's system record, beside its first PC save slot.
std::filesystem::path system_record_path(const LaunchOptions& options, std::string_view story);

class PlayerWindow final : public FramePassTarget, public FrameTickWindow {
 public:
  PlayerWindow(const LaunchOptions& options, std::string story, FrameSession& session,
               const PlayerScenarioTable& scenarios);
  ~PlayerWindow() override;
  PlayerWindow(const PlayerWindow&) = delete;
  PlayerWindow& operator=(const PlayerWindow&) = delete;

  // Reads the display settings where the run allows it.
  void load_settings();
  // Opens the window of the registered class: a 1120 x 700 client, the Chinese title first.
  void open(HINSTANCE instance);
  // The caption of the language, with " · " and the error text while one is shown.
  void update_title() override;
  void enter_story_chooser() override;
  void reset_input();

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Draws the whole client area on dc.
  void paint(HDC dc);

  // FramePassTarget.
  PumpState pump_state() override;
  void mix_window_sounds() override {}
  void frame_tick() override;
  void update_window() override;

  // FrameTickWindow.
  void trace_mark(const char* event) override;
  void present() override {}
  void invalidate() override;
  std::int32_t panel_cursor_cell() override { return -1; }

  // Display options.
  void set_language(std::uint32_t language);
  void toggle_fullscreen();

  HWND hwnd() const { return hwnd_; }
  FrameClock& clock() { return clock_; }
  FrameTrace& trace() { return trace_; }
  PlayerInputState& input() { return input_; }
  FrameSession& session() { return session_; }
  const LaunchOptions& options() const { return options_; }
  const DisplayOptions& display() const { return display_; }
  bool fullscreen() const { return fullscreen_; }
  std::int32_t start_screen() const { return start_screen_; }
  const std::wstring& message_text() const { return message_text_; }
  bool verification_failed() const { return verification_failed_; }

 private:
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void key_down(std::uint32_t key);
  void start_screen_key(std::uint32_t key);
  void left_press(ClientPoint point);
  void left_release(ClientPoint point);
  void buffered_paint();
  void fail(const char* what);
  void persist(std::wstring_view key, std::uint32_t value);
  bool system_menu_present();
  WindowLayout layout();

  LaunchOptions options_;
  std::string story_;
  FrameSession& session_;
  const PlayerScenarioTable& scenarios_;
  std::int32_t start_screen_ = 0;
  PlayerInputState input_;
  DisplayOptions display_;
  std::filesystem::path settings_path_;
  FrameClock clock_;
  FrameTrace trace_;
  OwnedFont title_font_;
  OwnedFont body_font_;
  OwnedFont hint_font_;
  HWND hwnd_ = nullptr;
  bool fullscreen_ = false;
  LONG_PTR saved_style_ = 0;
  WINDOWPLACEMENT saved_placement_{};
  bool verification_failed_ = false;
  std::wstring title_text_;
  std::wstring message_text_;
};

}  // namespace hq7::platform::windows
