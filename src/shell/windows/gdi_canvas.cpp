/*
 * Draws the shell's screens on a device context it borrows and never releases. Text is decoded
 * from the shell's narrow strings to wide ones, then drawn or measured with a font picked by role
 * and height. Each drawing step selects its font, pen or brush into the shared context and puts
 * the previous object back, so the steps can follow in any order; only the clips are a stack, and
 * every push needs its pop.
 */
#include "shell/windows/gdi_canvas.h"

#include "shell/text_conversion.h"
#include "shell/windows/story_text_renderer.h"

namespace hq7::platform::windows {

COLORREF colour_ref(Rgb colour) { return RGB(colour.r, colour.g, colour.b); }

RECT to_rect(const ClientRect& rect) { return RECT{rect.left, rect.top, rect.right, rect.bottom}; }

// The members are initialised in the order they are declared, so dc_ and pen_ must stay ahead of
// the two previous_ handles, whose initialisers select into the context. The hollow brush is what
// keeps the inside of rectangles and ellipses unpainted.
class GdiCanvas::PenScope {
 public:
  PenScope(HDC dc, Rgb colour)
      : dc_(dc),
        pen_(CreatePen(PS_SOLID, 1, colour_ref(colour))),
        previous_pen_(SelectObject(dc, pen_)),
        previous_brush_(SelectObject(dc, GetStockObject(HOLLOW_BRUSH))) {}
  ~PenScope() {
    // Both old objects go back before the pen is deleted, since a pen must not be deleted while a
    // context has it selected.
    SelectObject(dc_, previous_brush_);
    SelectObject(dc_, previous_pen_);
    DeleteObject(pen_);
  }
  PenScope(const PenScope&) = delete;
  PenScope& operator=(const PenScope&) = delete;

 private:
  HDC dc_;
  HPEN pen_;
  HGDIOBJ previous_pen_;
  HGDIOBJ previous_brush_;
};

HFONT GdiCanvas::font(FontChoice choice) {
  HFONT own = nullptr;
  switch (choice.role) {
    case FontRole::kTitle:
      own = fonts_.title;
      break;
    case FontRole::kBody:
      own = fonts_.body;
      break;
    case FontRole::kHint:
      own = fonts_.hint;
      break;
    case FontRole::kOverlay:
      own = fonts_.overlay;
      break;
    case FontRole::kLabel:
      own = fonts_.label;
      break;
  }
  // A height of zero or less asks for the window's own font of that role, which this canvas does
  // not own.
  if (choice.height <= 0) return own;
  // Role and height together form the key: a title and a body font of height 24 are separate
  // entries with different faces.
  const std::pair<int, int> key{static_cast<int>(choice.role), choice.height};
  auto found = sized_.find(key);
  if (found == sized_.end()) {
    const wchar_t* face = choice.role == FontRole::kLabel   ? L"Consolas"
                          : choice.role == FontRole::kTitle ? L"SimSun"
                                                            : L"Microsoft YaHei UI";
    found = sized_.emplace(key, OwnedFont(create_gdi_font(choice.height, FW_NORMAL, face))).first;
  }
  // A font that could not be made stays in the map as null, so it is not tried again and the
  // role's own font stands in.
  return found->second ? found->second.get() : own;
}

void GdiCanvas::fill(const ClientRect& rect, Rgb colour) {
  const HBRUSH brush = CreateSolidBrush(colour_ref(colour));
  const RECT area = to_rect(rect);
  FillRect(dc_, &area, brush);
  DeleteObject(brush);
}

void GdiCanvas::frame(const ClientRect& rect, Rgb colour) {
  const HBRUSH brush = CreateSolidBrush(colour_ref(colour));
  const RECT area = to_rect(rect);
  FrameRect(dc_, &area, brush);
  DeleteObject(brush);
}

void GdiCanvas::text(const ClientRect& rect, std::string_view text, FontChoice choice, Rgb colour,
                     std::uint32_t format) {
  if (text.empty()) return;
  const std::wstring wide = decode_to_wide_lossy(text);
  draw_text_colored(dc_, to_rect(rect), wide.c_str(), font(choice), colour_ref(colour), format);
}

ClientRect GdiCanvas::measure(const ClientRect& rect, std::string_view text, FontChoice choice,
                              std::uint32_t format) {
  RECT area = to_rect(rect);
  // Measuring starts from a height of zero; empty text returns just that, with the full width of
  // the rectangle kept.
  area.bottom = area.top;
  if (text.empty()) return {rect.left, rect.top, rect.right, rect.top};
  const std::wstring wide = decode_to_wide_lossy(text);
  const HGDIOBJ previous = SelectObject(dc_, font(choice));
  // DT_NOPREFIX matches what the drawing adds, so an ampersand takes the same room measured as
  // drawn.
  DrawTextW(dc_, wide.c_str(), -1, &area, format | DT_CALCRECT | DT_NOPREFIX);
  SelectObject(dc_, previous);
  return {area.left, area.top, area.right, area.bottom};
}

std::int32_t GdiCanvas::text_width(std::string_view text, FontChoice choice) {
  const std::wstring wide = decode_to_wide_lossy(text);
  const HGDIOBJ previous = SelectObject(dc_, font(choice));
  SIZE size{};
  // This measures the string as one line: line breaks are not acted on, unlike in measure.
  GetTextExtentPoint32W(dc_, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(dc_, previous);
  return size.cx;
}

void GdiCanvas::line(ClientPoint from, ClientPoint to, Rgb colour) {
  const PenScope pen(dc_, colour);
  MoveToEx(dc_, from.x, from.y, nullptr);
  // LineTo leaves out its end point: a line from x 0 to x 5 colours pixels 0 to 4.
  LineTo(dc_, to.x, to.y);
}

void GdiCanvas::outline_rectangle(const ClientRect& rect, Rgb colour) {
  const PenScope pen(dc_, colour);
  Rectangle(dc_, rect.left, rect.top, rect.right, rect.bottom);
}

void GdiCanvas::outline_ellipse(const ClientRect& rect, Rgb colour) {
  const PenScope pen(dc_, colour);
  Ellipse(dc_, rect.left, rect.top, rect.right, rect.bottom);
}

void GdiCanvas::filled_ellipse(const ClientRect& rect, Rgb colour) {
  const HBRUSH brush = CreateSolidBrush(colour_ref(colour));
  const HGDIOBJ previous_brush = SelectObject(dc_, brush);
  const HGDIOBJ previous_pen = SelectObject(dc_, GetStockObject(NULL_PEN));
  // Without an outline the null pen leaves the right and bottom edges out; one more pixel
  // covers the rectangle whole.
  Ellipse(dc_, rect.left, rect.top, rect.right + 1, rect.bottom + 1);
  SelectObject(dc_, previous_pen);
  SelectObject(dc_, previous_brush);
  DeleteObject(brush);
}

void GdiCanvas::image(const ClientRect& destination, const platform::RasterFrame& image) {
  draw_rgba_image(dc_, to_rect(destination), image);
}

void GdiCanvas::push_clip(const ClientRect& rect) {
  // SaveDC keeps the whole state of the context, not just the clip, so pop_clip also undoes text
  // colours and selections changed in between. The new clip can only narrow the current one, which
  // keeps nested clips inside their parents.
  saved_.push_back(SaveDC(dc_));
  IntersectClipRect(dc_, rect.left, rect.top, rect.right, rect.bottom);
}

void GdiCanvas::pop_clip() {
  // A pop without a push does nothing.
  if (saved_.empty()) return;
  RestoreDC(dc_, saved_.back());
  saved_.pop_back();
}

}  // namespace hq7::platform::windows
