#pragma once

// What the player window tests read back: a window's caption, a file the player wrote, and the
// pixels a window drew; the side panel's notice as it must look; and a client of a given size.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/file_contents.h"
#include "shell/windows/gdi_text.h"

namespace hq7::platform::windows {

// Dispatches the thread's messages for the time.
inline void pump(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(5);
  }
}

// Gives the window a client of width x height, its frame kept.
inline void resize_client(HWND window, int width, int height) {
  RECT outer{};
  RECT client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  const int frame_width = (outer.right - outer.left) - client.right;
  const int frame_height = (outer.bottom - outer.top) - client.bottom;
  SetWindowPos(window, nullptr, 0, 0, width + frame_width, height + frame_height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

inline std::wstring caption_of(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

// The file's text; empty when it cannot be opened.
inline std::string file_text(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = fixtures::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// A bitmap compatible with the screen, selected into a memory device context for drawing into and
// reading back.
class ProbeBitmap {
 public:
  ProbeBitmap(int width, int height) {
    const HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    bitmap_ = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    previous_ = SelectObject(dc_, bitmap_);
  }
  ~ProbeBitmap() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  ProbeBitmap(const ProbeBitmap&) = delete;
  ProbeBitmap& operator=(const ProbeBitmap&) = delete;

  HDC dc() const { return dc_; }
  COLORREF pixel(int x, int y) const { return GetPixel(dc_, x, y); }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

// Draws on dc the side panel's notice block as the panel must draw it: the panel's colour under
// the text, gold, in the hint font, word-wrapped at the panel's width just above the scene name
// (19 pixels above the client's bottom). Returns the block.
inline RECT draw_panel_notice(HDC dc, const std::wstring& text, int panel_width,
                              int client_height) {
  const HFONT hint = create_gdi_font(13, FW_NORMAL, L"Microsoft YaHei UI");
  RECT box{12, 0, panel_width - 9, 0};
  const HGDIOBJ previous = SelectObject(dc, hint);
  DrawTextW(dc, text.c_str(), -1, &box, DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_CALCRECT);
  SelectObject(dc, previous);
  const RECT block{12, client_height - 19 - box.bottom, panel_width - 9, client_height - 19};
  const HBRUSH page = CreateSolidBrush(RGB(13, 20, 32));
  FillRect(dc, &block, page);
  DeleteObject(page);
  draw_text_colored(dc, block, text.c_str(), hint, RGB(225, 187, 138),
                    DT_WORDBREAK | DT_EDITCONTROL);
  DeleteObject(hint);
  return block;
}

}  // namespace hq7::platform::windows
