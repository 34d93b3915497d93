/*
 * Lays out and paints story text with GDI. StoryTextRenderer::draw builds lines from the runs, has
 * them fitted through GdiTextMeasurer, then paints each under a clip to the stage: opaque lines
 * directly, others through a blended copy of the background. Lines with several colours are
 * measured and drawn by the same routine, layout_glyph_runs, so the height found in fitting is the
 * height painted. The image functions work on 32-bit bitmaps whose bits the code reads or writes
 * itself.
 */
#include "shell/windows/story_text_renderer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "shell/windows/gdi_text.h"

namespace hq7::platform::windows {
namespace {

constexpr int kEffectWidth = 640;
constexpr int kEffectHeight = 448;
// Used both to measure and to draw lines of one colour, so that the word breaks agree. DT_NOPREFIX
// keeps an ampersand as a character instead of an underline mark.
constexpr UINT kWrappedFormat = DT_WORDBREAK | DT_NOPREFIX;
constexpr UINT kSingleLineFormat = DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX;

struct DcDeleter {
  void operator()(HDC dc) const {
    if (dc != nullptr) DeleteDC(dc);
  }
};
using OwnedDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;
using OwnedBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDeleter>;

// An object selected into a device context for as long as the scope lives.
class Selection {
 public:
  // Declare a Selection after the DC and the object it selects: locals are destroyed in reverse,
  // so the old object is back before either is deleted. GDI does not delete a bitmap that is still
  // selected. A null or HGDI_ERROR result means nothing was replaced, and nothing is restored.
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  ~Selection() {
    if (previous_ != nullptr && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

class SavedDc {
 public:
  explicit SavedDc(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}
  ~SavedDc() {
    // SaveDC returns 0 on failure, and then there is no saved state to return to.
    if (saved_ != 0) RestoreDC(dc_, saved_);
  }
  SavedDc(const SavedDc&) = delete;
  SavedDc& operator=(const SavedDc&) = delete;

 private:
  HDC dc_;
  int saved_;
};

RECT to_rect(const ClientRect& rect) { return RECT{rect.left, rect.top, rect.right, rect.bottom}; }

ClientRect to_client(const RECT& rect) {
  return ClientRect{rect.left, rect.top, rect.right, rect.bottom};
}

// The eight offsets of an outline, the pass without offset last.
template <typename Draw>
void outlined(int thickness, Draw draw) {
  for (const int dx : {-thickness, 0, thickness}) {
    draw(dx, -thickness);
    // The centre is skipped here and left to the caller's fill. Thickness 2 gives (-2,-2), (-2,0),
    // (-2,2), (0,-2), (0,2), (2,-2), (2,0) and (2,2).
    if (dx != 0) draw(dx, 0);
    draw(dx, thickness);
  }
}

// Characters of text the system's fonts lack: the layout then measures with DrawTextW, which
// substitutes another font for them.
bool glyphs_missing(HDC dc, std::wstring_view text) {
  if (text.empty()) return false;
  std::vector<WORD> indices(text.size());
  // A failed query counts as missing glyphs, so the text takes the DrawTextW path.
  if (GetGlyphIndicesW(dc, text.data(), static_cast<int>(text.size()), indices.data(),
                       GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
    return true;
  return std::find(indices.begin(), indices.end(), WORD{0xFFFF}) != indices.end();
}

SIZE single_line_size(HDC dc, std::wstring_view text) {
  // DT_CALCRECT draws nothing and grows this empty rectangle to the text's extent.
  RECT rect{0, 0, 0, 0};
  DrawTextW(dc, text.data(), static_cast<int>(text.size()), &rect,
            DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

bool high_surrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The most whole characters from start whose single line is at most width wide; at least one.
std::size_t measured_fit(HDC dc, std::wstring_view text, std::size_t start, int width) {
  std::vector<std::size_t> ends;  // character boundaries after start
  for (std::size_t at = start; at < text.size();) {
    // A surrogate pair advances by two units, so no boundary falls inside it. A high surrogate at
    // the very end counts as one.
    at += high_surrogate(text[at]) && at + 1 < text.size() ? 2 : 1;
    ends.push_back(at);
  }
  std::size_t low = 0;  // ends[low - 1] fits (none for 0)
  std::size_t high = ends.size();
  while (low < high) {
    // Rounded up so that low = middle always makes progress. With five boundaries of which three
    // fit, middle is 3 (low becomes 3), then 4 (high becomes 3), and ends[2] is the answer.
    const std::size_t middle = (low + high + 1) / 2;
    if (single_line_size(dc, text.substr(start, ends[middle - 1] - start)).cx <= width) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  // When even the first character is too wide it is still returned, which lets the caller move on
  // through the text.
  return (low == 0 ? ends.front() : ends[low - 1]) - start;
}

void text_out(HDC dc, int x, int y, std::wstring_view text, bool missing) {
  if (missing) {
    // The rectangle is empty and serves only as an origin; DT_NOCLIP in the format is what lets
    // the text show.
    RECT at{x, y, x, y};
    DrawTextW(dc, text.data(), static_cast<int>(text.size()), &at, kSingleLineFormat);
  } else {
    TextOutW(dc, x, y, text.data(), static_cast<int>(text.size()));
  }
}

// The colour of the segment that starts at offset.
COLORREF colour_at(const TextLine& line, std::size_t offset) {
  // The line must have at least one colour mark. The last mark in list order at or before offset
  // wins: with marks at 0 and 5, offset 7 takes the second colour.
  COLORREF colour = line.colours.front().colour;
  for (const ColourMark& mark : line.colours) {
    if (mark.offset <= offset) colour = mark.colour;
  }
  return colour;
}

void draw_piece(HDC dc, const TextLine& line, std::size_t start, std::size_t length, int left,
                int y, const std::vector<int>& widths, bool missing, int thickness) {
  const std::wstring_view text(line.text);
  std::size_t segment = start;
  while (segment < start + length) {
    // The segment ends at the nearest mark inside the piece. A piece from 10 to 20 with marks at
    // 0, 12 and 15 is drawn as 10 to 12, 12 to 15 and 15 to 20.
    std::size_t end = start + length;
    for (const ColourMark& mark : line.colours) {
      if (mark.offset > segment && mark.offset < end) end = static_cast<std::size_t>(mark.offset);
    }
    int x = left;
    if (segment > start) {
      // widths holds running extents counted from the piece's start, so the entry before the
      // segment is its left offset: start 10 and segment 12 read widths[1]. With missing glyphs
      // that array is not filled, and the prefix is measured instead.
      x += missing ? single_line_size(dc, text.substr(start, segment - start)).cx
                   : widths[segment - start - 1];
    }
    const std::wstring_view piece = text.substr(segment, end - segment);
    SetTextColor(dc, kTextOutlineColour);
    outlined(thickness, [&](int dx, int dy) { text_out(dc, x + dx, y + dy, piece, missing); });
    SetTextColor(dc, colour_at(line, segment));
    text_out(dc, x, y, piece, missing);
    segment = end;
  }
}

// Measures and draws the lines in the story font of the current height.
class GdiTextMeasurer final : public TextMeasurer {
 public:
  explicit GdiTextMeasurer(HDC dc) : dc_(dc) {}

  bool use_font(std::int32_t height) override {
    // The previous font is deleted here. It is not selected at this point, because measure
    // restores the DC before it returns.
    font_.reset(create_gdi_font(height, kStoryFontWeight, kStoryFontFace));
    height_ = height;
    return font_ != nullptr;
  }

  std::int32_t measure(const TextLine& line, const ClientRect& area) override {
    const Selection font(dc_, font_.get());
    RECT rect = to_rect(area);
    // Returns a bottom coordinate, not a height: text 30 high in an area whose top is 100 gives
    // 130.
    if (line.colours.size() > 1)
      return layout_glyph_runs(dc_, rect, line, false, outline_thickness(height_));
    DrawTextW(dc_, line.text.c_str(), static_cast<int>(line.text.size()), &rect,
              DT_CALCRECT | kWrappedFormat);
    return rect.bottom;
  }

  HFONT font() const { return static_cast<HFONT>(font_.get()); }
  std::int32_t height() const { return height_; }

 private:
  HDC dc_;
  OwnedFont font_;
  std::int32_t height_ = 0;
};

// A line below full opacity: drawn into a copy of the stage behind it, which is then blended
// back at the line's opacity. Nothing is drawn when any step fails.
void draw_translucent(HDC dc, const TextLine& line, HFONT font, int thickness) {
  const RECT box = to_rect(line.box);
  // The outline reaches past the box on every side, so a 100 x 20 box with thickness 2 needs a 104
  // x 24 bitmap whose origin lies at the box's corner less 2.
  const int width = box.right - box.left + 2 * thickness;
  const int height = box.bottom - box.top + 2 * thickness;
  if (width <= 0 || height <= 0) return;
  const OwnedDc memory(CreateCompatibleDC(dc));
  if (!memory) return;
  // Made compatible with dc, not with the memory DC: a new memory DC holds a monochrome bitmap,
  // and one compatible with it would lose the colours.
  const OwnedBitmap bitmap(CreateCompatibleBitmap(dc, width, height));
  if (!bitmap) return;
  const Selection selected(memory.get(), bitmap.get());
  // The background is copied first because the blend below covers the whole rectangle: where no
  // text was drawn, the stage is blended with itself and keeps its look.
  if (!BitBlt(memory.get(), 0, 0, width, height, dc, box.left - thickness, box.top - thickness,
              SRCCOPY))
    return;
  draw_shadowed_text(memory.get(),
                     RECT{thickness, thickness, width - thickness, height - thickness}, line, font,
                     thickness);
  // With no alpha format set, the line's opacity applies evenly to every pixel and the bitmap's
  // alpha bytes are ignored.
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(line.opacity), 0};
  AlphaBlend(dc, box.left - thickness, box.top - thickness, width, height, memory.get(), 0, 0,
             width, height, blend);
}

}  // namespace

void draw_shadowed_text(HDC dc, const RECT& rect, const TextLine& line, HFONT font, int thickness) {
  if (line.colours.size() > 1) {
    const Selection selected(dc, font);
    // With an opaque background each pass would fill its text cells and wipe out parts of the
    // passes before it.
    const int mode = SetBkMode(dc, TRANSPARENT);
    layout_glyph_runs(dc, rect, line, true, thickness);
    SetBkMode(dc, mode);
    return;
  }
  // All outline passes come before the fill, which would otherwise be partly covered. Shifting
  // keeps the rectangle's width, so each pass breaks its words at the same places.
  outlined(thickness, [&](int dx, int dy) {
    RECT shifted = rect;
    OffsetRect(&shifted, dx, dy);
    draw_text_colored(dc, shifted, line.text.c_str(), font, kTextOutlineColour, kWrappedFormat);
  });
  draw_text_colored(dc, rect, line.text.c_str(), font, line.colours.front().colour, kWrappedFormat);
}

int layout_glyph_runs(HDC dc, const RECT& rect, const TextLine& line, bool draw, int thickness) {
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const std::wstring_view text(line.text);
  // An empty or inverted rectangle is treated as one pixel wide.
  const int available = std::max<int>(rect.right - rect.left, 1);
  const bool missing = glyphs_missing(dc, text);
  std::vector<int> widths(text.size() + 1, 0);
  int y = rect.top;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t fit = 0;
    if (missing) {
      fit = measured_fit(dc, text, start, available);
    } else {
      int fitted = 0;
      SIZE size{};
      // Counts the units that fit from start and writes their running extents to widths,
      // overwriting those of the piece before; draw_piece must therefore run before the next
      // measurement.
      GetTextExtentExPointW(dc, text.data() + start, static_cast<int>(text.size() - start),
                            available, &fitted, widths.data(), &size);
      fit = static_cast<std::size_t>(std::max(fitted, 0));
    }
    const std::size_t length = line_break_length(text, start, fit);
    int height = metrics.tmHeight;
    if (missing)
      height = std::max<int>(height, single_line_size(dc, text.substr(start, length)).cy);
    if (draw) draw_piece(dc, line, start, length, rect.left, y, widths, missing, thickness);
    y += height;
    // The loop ends only if line_break_length gives at least 1 for each piece.
    start += length;
  }
  return y;
}

std::uint32_t StoryTextRenderer::draw(HDC dc, const RECT& stage,
                                      std::span<const TranslatedRun> runs,
                                      std::vector<TextHitBox>& hits) {
  // Cleared before the early return, so a frame without text leaves no old boxes to click.
  hits.clear();
  if (runs.empty()) return 0;
  std::vector<TextLine> lines = build_text_lines(runs);
  GdiTextMeasurer measurer(dc);
  // The first run's size stands for the whole frame. Fitting sets the lines' boxes, so the drawing
  // and the hit boxes below must come after it.
  const std::int32_t height = fit_text_lines(lines, to_client(stage), runs.front().size, measurer);
  const int thickness = outline_thickness(height);
  const SavedDc saved(dc);
  // Keeps outlines and long lines inside the stage; the saved state lifts the clip again, also
  // when something throws.
  IntersectClipRect(dc, stage.left, stage.top, stage.right, stage.bottom);
  std::uint32_t drawn = 0;
  for (const TextLine& line : lines) {
    if (!line_drawn(line)) continue;
    if (line.opacity >= 255) {
      draw_shadowed_text(dc, to_rect(line.box), line, measurer.font(), thickness);
    } else {
      draw_translucent(dc, line, measurer.font(), thickness);
    }
    ++drawn;
  }
  hits = text_hit_boxes(lines);
  return drawn;
}

platform::RasterFrame apply_text_effect(HDC reference, std::span<const TranslatedRun> runs,
                                        std::vector<TextHitBox>& hits) {
  const OwnedDc memory(CreateCompatibleDC(reference));
  if (!memory) throw std::runtime_error(kTextEffectDcMessage);
  const BITMAPINFO info = top_down_bitmap_info(kEffectWidth, kEffectHeight);
  void* bits = nullptr;
  const OwnedBitmap surface(
      CreateDIBSection(memory.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!surface || bits == nullptr) throw std::runtime_error(kTextEffectSurfaceMessage);
  const Selection selected(memory.get(), surface.get());
  const std::size_t bytes = std::size_t{kEffectWidth} * kEffectHeight * 4;
  // The background has to be black, since recover_text_image derives colour and coverage from text
  // over black.
  std::memset(bits, 0, bytes);
  StoryTextRenderer::draw(memory.get(), RECT{0, 0, kEffectWidth, kEffectHeight}, runs, hits);
  // GDI may batch its drawing; the flush completes it before the bits are read directly.
  GdiFlush();
  return recover_text_image(std::span(static_cast<const std::uint8_t*>(bits), bytes), kEffectWidth,
                            kEffectHeight);
}

void draw_rgba_image(HDC dc, const RECT& destination, const platform::RasterFrame& image) {
  // The loop below walks the pixel array by its size and writes as many bytes to the bitmap, so
  // the size must match the dimensions exactly.
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * 4)
    return;
  const OwnedDc memory(CreateCompatibleDC(dc));
  if (!memory) return;
  const BITMAPINFO info =
      top_down_bitmap_info(static_cast<int>(image.width), static_cast<int>(image.height));
  void* bits = nullptr;
  const OwnedBitmap surface(
      CreateDIBSection(memory.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!surface || bits == nullptr) return;
  auto* out = static_cast<std::uint8_t*>(bits);
  const std::uint8_t* in = image.pixels.data();
  for (std::size_t at = 0; at < image.pixels.size(); at += 4) {
    const std::uint32_t alpha = in[at + 3];
    // Swaps RGBA to the bitmap's BGRA order and multiplies each colour by alpha, as AlphaBlend
    // expects with AC_SRC_ALPHA. Red 200 at alpha 128 becomes 100.
    out[at] = static_cast<std::uint8_t>(in[at + 2] * alpha / 255);
    out[at + 1] = static_cast<std::uint8_t>(in[at + 1] * alpha / 255);
    out[at + 2] = static_cast<std::uint8_t>(in[at] * alpha / 255);
    out[at + 3] = static_cast<std::uint8_t>(alpha);
  }
  GdiFlush();
  const Selection selected(memory.get(), surface.get());
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, destination.left, destination.top, destination.right - destination.left,
             destination.bottom - destination.top, memory.get(), 0, 0,
             static_cast<int>(image.width), static_cast<int>(image.height), blend);
}

}  // namespace hq7::platform::windows
