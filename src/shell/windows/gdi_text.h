#pragma once

// The window's two text drawing helpers: a system font of a given pixel height, and text drawn
// in one colour on a transparent background.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace hq7::platform::windows {

// Deletes a GDI object when it goes.
struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const {
    if (object != nullptr) DeleteObject(object);
  }
};
using OwnedFont = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiObjectDeleter>;

// A font whose character height is height pixels; null when the system has none.
HFONT create_gdi_font(int height, int weight, const wchar_t* face);

// The header of a top-down 32-bit BI_RGB bitmap of width x height.
BITMAPINFO top_down_bitmap_info(int width, int height);

// DT_NOPREFIX is always added to format.
void draw_text_colored(HDC dc, RECT rect, const wchar_t* text, HFONT font, COLORREF colour,
                       UINT format);

}  // namespace hq7::platform::windows
