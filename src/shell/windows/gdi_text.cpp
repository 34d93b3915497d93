/*
 * Helpers for the window's GDI text and bitmaps; the font made here belongs to the caller, while
 * drawing only borrows the font and context it is given.
 */
#include "shell/windows/gdi_text.h"

namespace hq7::platform::windows {

HFONT create_gdi_font(int height, int weight, const wchar_t* face) {
  // The negative height asks for the character height; a positive one would mean the cell height,
  // internal leading included.
  return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, face);
}

BITMAPINFO top_down_bitmap_info(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height makes the first row in memory the top one.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

void draw_text_colored(HDC dc, RECT rect, const wchar_t* text, HFONT font, COLORREF colour,
                       UINT format) {
  const HGDIOBJ previous = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  DrawTextW(dc, text, -1, &rect, format | DT_NOPREFIX);
  SelectObject(dc, previous);
}

}  // namespace hq7::platform::windows
