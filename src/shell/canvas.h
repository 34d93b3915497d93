#pragma once

// The drawing surface the window's screens paint on: filled and framed rectangles, text in one of
// the window's fonts (or a font of the same face made at another height), lines and outlines,
// RGBA images, and clipping. The Windows side draws it with GDI; tests record it. Text is UTF-8.

#include <cstdint>
#include <string_view>

#include "platform/raster_frame.h"
#include "shell/window_layout.h"

namespace hq7 {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The palette the window's screens share.
namespace colours {
inline constexpr Rgb kPage{13, 20, 32};
inline constexpr Rgb kSeparator{104, 85, 63};
inline constexpr Rgb kGold{225, 187, 138};
inline constexpr Rgb kText{236, 231, 219};
inline constexpr Rgb kGrey{138, 150, 165};
inline constexpr Rgb kFocusedRow{36, 42, 52};
inline constexpr Rgb kRow{22, 30, 41};
inline constexpr Rgb kFooter{106, 120, 139};
}  // namespace colours

// The window's five fonts: title "SimSun" 25 px, body and hint "Microsoft YaHei UI" 16 and 13 px,
// overlay "Microsoft YaHei UI" and label "Consolas" sized from the client height.
enum class FontRole { kTitle, kBody, kHint, kOverlay, kLabel };
inline constexpr std::int32_t kTitleFontHeight = 25;
inline constexpr std::int32_t kBodyFontHeight = 16;
inline constexpr std::int32_t kHintFontHeight = 13;
// The height of a role's own font while the overlay font is overlay_font_height high.
std::int32_t role_font_height(FontRole role, std::int32_t overlay_font_height);

// A role's font, or with a height above 0 a font of the role's face made at that height.
struct FontChoice {
  FontRole role = FontRole::kBody;
  std::int32_t height = 0;
  friend bool operator==(const FontChoice&, const FontChoice&) = default;
};

// Text layout flags, with the values of the system's text drawing call.
namespace text_format {
inline constexpr std::uint32_t kLeft = 0x0;
inline constexpr std::uint32_t kCenter = 0x1;
inline constexpr std::uint32_t kRight = 0x2;
inline constexpr std::uint32_t kVCenter = 0x4;
inline constexpr std::uint32_t kWordBreak = 0x10;
inline constexpr std::uint32_t kSingleLine = 0x20;
inline constexpr std::uint32_t kEditControl = 0x2000;
inline constexpr std::uint32_t kEndEllipsis = 0x8000;
}  // namespace text_format

class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void fill(const ClientRect& rect, Rgb colour) = 0;
  // A one-pixel frame inside rect.
  virtual void frame(const ClientRect& rect, Rgb colour) = 0;
  virtual void text(const ClientRect& rect, std::string_view text, FontChoice font, Rgb colour,
                    std::uint32_t format) = 0;
  // The rectangle the text would fill when drawn in rect with format.
  virtual ClientRect measure(const ClientRect& rect, std::string_view text, FontChoice font,
                             std::uint32_t format) = 0;
  // The width of the text on one line.
  virtual std::int32_t text_width(std::string_view text, FontChoice font) = 0;
  // Drawn with a one-pixel pen; the outlines are not filled.
  virtual void line(ClientPoint from, ClientPoint to, Rgb colour) = 0;
  virtual void outline_rectangle(const ClientRect& rect, Rgb colour) = 0;
  virtual void outline_ellipse(const ClientRect& rect, Rgb colour) = 0;
  virtual void filled_ellipse(const ClientRect& rect, Rgb colour) = 0;
  // The image stretched over destination, source-over with its own alpha.
  virtual void image(const ClientRect& destination, const platform::RasterFrame& image) = 0;
  // Drawing is limited to rect until the matching pop_clip.
  virtual void push_clip(const ClientRect& rect) = 0;
  virtual void pop_clip() = 0;
};

}  // namespace hq7
