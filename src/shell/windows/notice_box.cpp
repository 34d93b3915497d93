#include "shell/windows/notice_box.h"

#include <atomic>
#include <thread>

namespace hq7::platform::windows {
namespace {

// The class of the system's message boxes.
constexpr wchar_t kMessageBoxClass[] = L"#32770";

struct OwnedBoxSearch {
  HWND owner;
  HWND box;
};

BOOL CALLBACK match_owned_box(HWND window, LPARAM parameter) {
  auto& search = *reinterpret_cast<OwnedBoxSearch*>(parameter);
  if (GetWindow(window, GW_OWNER) != search.owner || !IsWindowVisible(window) ||
      !is_message_box(window))
    return TRUE;
  search.box = window;
  return FALSE;
}

BOOL CALLBACK close_message_box(HWND window, LPARAM) {
  if (is_message_box(window)) PostMessageW(window, WM_COMMAND, IDOK, 0);
  return TRUE;
}

}  // namespace

bool is_message_box(HWND window) {
  wchar_t class_name[16] = {};
  return GetClassNameW(window, class_name, static_cast<int>(std::size(class_name))) != 0 &&
         lstrcmpW(class_name, kMessageBoxClass) == 0;
}

HWND owned_message_box(HWND owner) {
  OwnedBoxSearch search{owner, nullptr};
  EnumWindows(match_owned_box, reinterpret_cast<LPARAM>(&search));
  return search.box;
}

struct NoticeBoxes::Box {
  Box(HWND owner, const std::wstring& text, const std::wstring& caption, UINT style,
      HANDLE ended_event)
      : ended(ended_event), thread([this, owner, text, caption, style] {
          thread_id = GetCurrentThreadId();
          MessageBoxW(owner, text.c_str(), caption.c_str(), style);
          done = true;
          SetEvent(ended);
        }) {}
  // A box that still shows is closed first, as the end of the window's thread closes its own.
  ~Box() {
    if (!answered)
      while (WaitForSingleObject(ended, kClosingPauseMs) == WAIT_TIMEOUT) close();
    thread.join();
    CloseHandle(ended);
  }
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;

  // Answers the box with OK, when it shows.
  void close() const {
    if (const DWORD id = thread_id.load(); id != 0) EnumThreadWindows(id, close_message_box, 0);
  }

  static constexpr DWORD kClosingPauseMs = 20;
  const HANDLE ended;
  bool answered = false;  // kept by the window's thread
  std::atomic<DWORD> thread_id{0};
  std::atomic<bool> done{false};
  std::thread thread;
};

NoticeBoxes::NoticeBoxes() = default;
NoticeBoxes::~NoticeBoxes() = default;

void NoticeBoxes::reap() {
  std::erase_if(boxes_, [](const std::unique_ptr<Box>& box) { return box->done.load(); });
}

void NoticeBoxes::show(HWND owner, const std::wstring& text, const std::wstring& caption,
                       UINT icon_style) {
  reap();
  const UINT style = MB_OK | icon_style;
  const HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ended == nullptr) {
    MessageBoxW(owner, text.c_str(), caption.c_str(), style);
    return;
  }
  Box& box = *boxes_.emplace_back(std::make_unique<Box>(owner, text, caption, style, ended));
  // The box disables its owner while it shows and enables it again as it is answered, before it
  // goes away. An owner that goes, or the thread's end (its quit message), ends the box as they
  // end a box of the window's own thread.
  bool shown = false;
  for (;;) {
    if (!IsWindow(owner)) {
      box.close();
      return;
    }
    if (!IsWindowEnabled(owner)) {
      shown = true;
    } else if (shown) {
      box.answered = true;
      break;
    }
    const DWORD woke =
        MsgWaitForMultipleObjectsEx(1, &ended, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0) break;
    if (woke != WAIT_OBJECT_0 + 1) return;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        box.close();
        return;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  if (shown) SetForegroundWindow(owner);
}

}  // namespace hq7::platform::windows
