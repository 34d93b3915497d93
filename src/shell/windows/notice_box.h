#pragma once

// Message boxes that only tell (OK their one button), each shown over the window from a thread of
// its own. The window's thread waits for the box's answer, dispatching its messages meanwhile as a
// message box's own loop does, and not for the box to go away after it: under Wine without a
// window manager (an X server such as Xvfb alone) the thread that hides a box waits two seconds
// for a manager that never answers, and the window would neither answer nor show what follows
// the box for as long.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace hq7::platform::windows {

class NoticeBoxes {
 public:
  NoticeBoxes();
  // Closes a box still shown and waits for every box to have gone.
  ~NoticeBoxes();
  NoticeBoxes(const NoticeBoxes&) = delete;
  NoticeBoxes& operator=(const NoticeBoxes&) = delete;

  // Shows text under caption (OK, with the icon of icon_style) over owner, which the box disables
  // while it shows, and returns once the box is answered, has ended without showing, or the owner
  // has gone (the box then closes). An answered box gives the owner the activation back.
  void show(HWND owner, const std::wstring& text, const std::wstring& caption, UINT icon_style);

 private:
  struct Box;
  // Joins the threads of the boxes that have gone.
  void reap();

  std::vector<std::unique_ptr<Box>> boxes_;
};

// A window of the class of the system's message boxes.
bool is_message_box(HWND window);
// The message box shown over owner by any thread of the process, null while none shows.
HWND owned_message_box(HWND owner);

}  // namespace hq7::platform::windows
