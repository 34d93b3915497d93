#pragma once

// The window half of the run loop: the window class, the window, the frame timer and the pump,
// and at the end the frame trace.

#include <windows.h>

#include "shell/windows/player_window.h"

namespace hq7::platform::windows {

// Registers the player window class; raises kRegisterWindowMessage when that fails.
class PlayerWindowClass {
 public:
  explicit PlayerWindowClass(HINSTANCE instance);
  ~PlayerWindowClass();
  PlayerWindowClass(const PlayerWindowClass&) = delete;
  PlayerWindowClass& operator=(const PlayerWindowClass&) = delete;

 private:
  HINSTANCE instance_;
};

// Opens and shows the window, runs the pump until the window ends and returns its exit code. In
// a verification run the window shows without focus and the scenario starts from the private
// message. The trace, when one is named, is written after the pump ends.
int run_window(PlayerWindow& window, HINSTANCE instance);

}  // namespace hq7::platform::windows
