#pragma once

// The window's screens drawn with GDI on a device context: the window's five fonts, fonts of the
// same faces made for other heights (kept for the paint), solid brushes and one-pixel pens.

#include <windows.h>

#include <map>
#include <utility>

#include "shell/canvas.h"
#include "shell/windows/gdi_text.h"

namespace hq7::platform::windows {

struct WindowFonts {
  HFONT title = nullptr;
  HFONT body = nullptr;
  HFONT hint = nullptr;
  HFONT overlay = nullptr;
  HFONT label = nullptr;
};

COLORREF colour_ref(Rgb colour);
RECT to_rect(const ClientRect& rect);

class GdiCanvas final : public Canvas {
 public:
  GdiCanvas(HDC dc, const WindowFonts& fonts) : dc_(dc), fonts_(fonts) {}

  void fill(const ClientRect& rect, Rgb colour) override;
  void frame(const ClientRect& rect, Rgb colour) override;
  void text(const ClientRect& rect, std::string_view text, FontChoice font, Rgb colour,
            std::uint32_t format) override;
  ClientRect measure(const ClientRect& rect, std::string_view text, FontChoice font,
                     std::uint32_t format) override;
  std::int32_t text_width(std::string_view text, FontChoice font) override;
  void line(ClientPoint from, ClientPoint to, Rgb colour) override;
  void outline_rectangle(const ClientRect& rect, Rgb colour) override;
  void outline_ellipse(const ClientRect& rect, Rgb colour) override;
  void filled_ellipse(const ClientRect& rect, Rgb colour) override;
  void image(const ClientRect& destination, const platform::RasterFrame& image) override;
  void push_clip(const ClientRect& rect) override;
  void pop_clip() override;

  HDC dc() const { return dc_; }
  HFONT font(FontChoice choice);

 private:
  // Selects a pen of the colour and the hollow brush while it lives.
  class PenScope;

  HDC dc_;
  WindowFonts fonts_;
  std::map<std::pair<int, int>, OwnedFont> sized_;
  std::vector<int> saved_;
};

}  // namespace hq7::platform::windows
