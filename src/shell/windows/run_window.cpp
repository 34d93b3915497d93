/*
 * Takes a prepared PlayerWindow through its life on screen: register the class, open and show the
 * window, pump messages, then write the frame trace if tracing is on.
 */
#include "shell/windows/run_window.h"

#include <stdexcept>

#include "platform/environment.h"

namespace hq7::platform::windows {

PlayerWindowClass::PlayerWindowClass(HINSTANCE instance) : instance_(instance) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = PlayerWindow::window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = kPlayerWindowClass;
  if (RegisterClassW(&window_class) == 0) throw std::runtime_error(kRegisterWindowMessage);
}

PlayerWindowClass::~PlayerWindowClass() { UnregisterClassW(kPlayerWindowClass, instance_); }

int run_window(PlayerWindow& window, HINSTANCE instance) {
  // Registers the class before open needs it and keeps it registered until the pump has ended.
  const PlayerWindowClass window_class(instance);
  window.open(instance);
  window.update_title();
  const bool verifying = window.options().verifying;
  ShowWindow(window.hwnd(), verifying ? SW_SHOWNOACTIVATE : SW_SHOW);
  UpdateWindow(window.hwnd());
  // Posted rather than sent, so the scenario starts from the message loop and not inside this
  // call.
  if (verifying) PostMessageW(window.hwnd(), kRunScenarioMessage, 0, 0);
  FramePump pump(window.frame_clock(), window);
  const int exit_code = pump.run();
  const std::filesystem::path trace_file =
      platform::process_environment().path_variable(kFrameTraceVariable);
  if (window.trace().on()) write_frame_trace_file(trace_file, window.trace().records());
  return exit_code;
}

}  // namespace hq7::platform::windows
