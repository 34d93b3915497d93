#pragma once

// The layout of the translated story text over the stage, apart from the drawing: the runs of a
// frame joined into lines, the font height that fits them into the stage, each line's box, the
// rule that breaks a line inside a word, the boxes of choice lines the pointer can hit, and the
// colours recovered from text drawn on black. The window's renderer measures and draws with GDI
// through TextMeasurer.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/raster_frame.h"
#include "shell/window_layout.h"
#include "text/story_text_lookup.h"

namespace hq7 {

inline constexpr char kInvalidRunTextMessage[] = "Invalid player name or translated text";
inline constexpr char kStoryFontUnavailableMessage[] = "System story font unavailable";

// The outline drawn around every line: RGB(10, 13, 17) as a GDI colour (0x00BBGGRR).
inline constexpr std::uint32_t kTextOutlineColour = 0x00110D0A;
inline constexpr std::int32_t kStoryFontWeight = 400;

// Where a line's colour changes: from this character offset of its text on.
struct ColourMark {
  std::uint64_t offset = 0;
  std::uint32_t colour = 0;  // GDI colour 0x00BBGGRR

  friend bool operator==(const ColourMark&, const ColourMark&) = default;
};

// One line of drawn text: one run, or several joined.
struct TextLine {
  ClientRect box;  // device pixels, set by the layout
  std::wstring text;
  std::int32_t opacity = 0;  // 0 to 255
  std::int32_t option = -1;
  std::int32_t x = 0;  // of the first run, stage units
  std::int32_t y = 0;
  std::uint8_t shift_jis = 0;       // of the last run joined
  std::vector<ColourMark> colours;  // the first at offset 0

  friend bool operator==(const TextLine&, const TextLine&) = default;
};

// A drawn line of a choice option, for the pointer.
struct TextHitBox {
  ClientRect box;
  std::int32_t option = -1;

  friend bool operator==(const TextHitBox&, const TextHitBox&) = default;
};

// 0x00RRGGBB as the GDI colour 0x00BBGGRR.
std::uint32_t gdi_colour(std::uint32_t rgb);

// A run's text as drawn: UTF-8, or code page 932 for a Shift-JIS run; an empty text gives none.
// Raises std::runtime_error kInvalidRunTextMessage when it does not convert.
std::wstring run_text(const TranslatedRun& run);

// The runs as lines, in order: a run joins the line before it when it stands on the same y with
// the same option and either of the two is a player name, or when both belong to one choice
// option at the same opacity.
std::vector<TextLine> build_text_lines(std::span<const TranslatedRun> runs);

// The stage margin: a fortieth of the width, at least 4 pixels when that is below 5.
std::int32_t text_margin(std::int32_t width);
// The font height tried first for glyphs of first_size (at least 16) on a stage height.
std::int32_t starting_font_height(std::int32_t first_size, std::int32_t stage_height);
// The thickness of a line's outline at a font height.
std::int32_t outline_thickness(std::int32_t font_height);

// What the layout asks of the drawing side.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // Makes the font of a character height the current one (the previous is released); false when
  // the system makes none.
  virtual bool use_font(std::int32_t height) = 0;
  // The bottom of line laid out in the current font from area's left, top and right.
  virtual std::int32_t measure(const TextLine& line, const ClientRect& area) = 0;
};

// Lays every line with text out in the largest font from the starting height for first_size (the
// first run's glyph size) down that keeps the text inside the stage (above its bottom margin),
// stopping at height 8, and sets each line's box. Returns the height used. Raises
// std::runtime_error kStoryFontUnavailableMessage when a font cannot be made.
std::int32_t fit_text_lines(std::vector<TextLine>& lines, const ClientRect& stage,
                            std::int32_t first_size, TextMeasurer& measurer);

// A line is drawn, counted and hit-tested unless it is empty or fully transparent.
bool line_drawn(const TextLine& line);
// The boxes of the drawn lines of choice options, in order.
std::vector<TextHitBox> text_hit_boxes(std::span<const TextLine> lines);

// How many characters of text from start go on one line when fit of them fit: at least one;
// a break between two word characters (ASCII letters and digits, the apostrophe and U+2019)
// moves back to just after the last other character before it, when there is one, and a break
// after a high surrogate one character further back.
std::size_t line_break_length(std::wstring_view text, std::size_t start, std::size_t fit);
bool is_word_character(wchar_t character);

// The RGBA image of text drawn on black: the 32-bit top-down pixels (blue, green, red, unused)
// of width x height, each pixel's coverage the largest of its channels and its colour undone by
// it.
platform::RasterFrame recover_text_image(std::span<const std::uint8_t> bgrx, std::uint32_t width,
                                         std::uint32_t height);

}  // namespace hq7
