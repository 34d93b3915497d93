#include "shell/windows/gdi_text.h"

namespace hq7::platform::windows {

HFONT create_gdi_font(int height, int weight, const wchar_t* face) {
  return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, face);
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
