/*
 * Turns translated runs into lines of text and places them on the stage. build_text_lines decodes
 * and joins the runs, fit_text_lines then sets each line's box while it looks for a font height,
 * and text_hit_boxes reads those boxes, so it must come after the fitting. The other functions are
 * independent helpers for colours, margins, outlines, line breaks and rendered pixels.
 */
#include "shell/story_text_layout.h"

#include <algorithm>
#include <stdexcept>

#include "shell/text_conversion.h"

namespace hq7 {
namespace {

constexpr std::int32_t kSmallestFontHeight = 8;
constexpr std::int32_t kLargestFontHeight = 70;
constexpr std::int32_t kSmallestGlyphSize = 16;

bool ascii_alphanumeric(wchar_t character) {
  return (character >= L'0' && character <= L'9') || (character >= L'a' && character <= L'z') ||
         (character >= L'A' && character <= L'Z');
}

// Matches on option and opacity alone, so runs of one option join even when their y differs.
bool option_rule(const TranslatedRun& run, const TextLine& line) {
  return run.option >= 0 && run.option == line.option &&
         static_cast<std::int32_t>(run.opacity) == line.opacity;
}

// Runs at the same y with the same option join only if at least one side is Shift-JIS. Two runs
// that are not, and that belong to no option, stay separate lines.
bool joins(const TranslatedRun& run, const TextLine& line) {
  if (run.y == line.y && run.option == line.option && (line.shift_jis != 0 || run.shift_jis != 0))
    return true;
  return option_rule(run, line);
}

}  // namespace

// Swaps red and blue, as a GDI COLORREF keeps red in the lowest byte: 0x112233 becomes 0x332211.
std::uint32_t gdi_colour(std::uint32_t rgb) {
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

std::wstring run_text(const TranslatedRun& run) {
  try {
    return run.shift_jis != 0 ? decode_code_page_932(run.text) : decode_to_wide(run.text);
  } catch (const std::runtime_error&) {
    throw std::runtime_error(kInvalidRunTextMessage);
  }
}

std::vector<TextLine> build_text_lines(std::span<const TranslatedRun> runs) {
  std::vector<TextLine> lines;
  for (const TranslatedRun& run : runs) {
    const std::wstring text = run_text(run);
    const std::uint32_t colour = gdi_colour(run.colour);
    const auto opacity = static_cast<std::int32_t>(run.opacity);
    if (!lines.empty() && joins(run, lines.back())) {
      TextLine& line = lines.back();
      // "Go" followed by "home" becomes "Go home". A joint with punctuation or Japanese text on
      // either side gets no space.
      if (!line.text.empty() && !text.empty() && ascii_alphanumeric(line.text.back()) &&
          ascii_alphanumeric(text.front()))
        line.text.push_back(L' ');
      // Has to stand between the added space and the appended text, so that the recorded position
      // is the new run's first character. Reading back() is valid because each line starts with
      // one colour.
      if (colour != line.colours.back().colour) line.colours.push_back({line.text.size(), colour});
      line.text += text;
      // The joined line keeps the first run's position, takes the highest opacity, and takes the
      // encoding of the latest run, which joins tests against the next one.
      line.opacity = std::max(line.opacity, opacity);
      line.shift_jis = run.shift_jis;
      continue;
    }
    TextLine line;
    line.text = text;
    line.opacity = opacity;
    line.option = run.option;
    line.x = run.x;
    line.y = run.y;
    line.shift_jis = run.shift_jis;
    line.colours.push_back({0, colour});
    lines.push_back(std::move(line));
  }
  return lines;
}

std::int32_t text_margin(std::int32_t width) { return width / 40 < 5 ? 4 : width / 40; }

std::int32_t starting_font_height(std::int32_t first_size, std::int32_t stage_height) {
  const std::int64_t scaled = std::int64_t{stage_height} * std::max(first_size, kSmallestGlyphSize);
  // 5376 is 8 * 672, so from here on the quotient is at least the smallest height. A first size of
  // 24 on a stage 896 high gives 21504 / 672 = 32.
  if (scaled < 5376) return kSmallestFontHeight;
  return static_cast<std::int32_t>(std::min<std::int64_t>(scaled / 672, kLargestFontHeight));
}

std::int32_t outline_thickness(std::int32_t font_height) { return std::max(font_height / 22, 1); }

// Lowers the font height by one per pass and lays out all lines anew each time, so the boxes left
// in lines belong to the returned height. Empty lines are skipped and keep their old box.
std::int32_t fit_text_lines(std::vector<TextLine>& lines, const ClientRect& stage,
                            std::int32_t first_size, TextMeasurer& measurer) {
  const std::int32_t width = stage.width();
  const std::int32_t height = stage.height();
  const std::int32_t margin = text_margin(width);
  std::int32_t font_height = starting_font_height(first_size, height);
  for (;;) {
    if (!measurer.use_font(font_height)) throw std::runtime_error(kStoryFontUnavailableMessage);
    const std::int32_t gap = std::max(font_height / 8, 1);
    std::int32_t bottom = stage.top;
    for (TextLine& line : lines) {
      if (line.text.empty()) continue;
      const std::int32_t indent =
          std::min(std::max(mul_div(line.x, width, 640), margin), width / 2);
      // A line starts at its own scaled y or below the previous line with its gap, whichever is
      // lower, so growing text pushes later lines down.
      ClientRect area{stage.left + indent,
                      std::max(bottom, stage.top + mul_div(line.y, height, 448)),
                      stage.right - margin, 0};
      area.bottom = area.top;
      area.bottom = measurer.measure(line, area);
      line.box = area;
      bottom = area.bottom + gap;
    }
    // Height 8 is accepted even if the text still runs past the stage, which guarantees that the
    // loop ends.
    if (font_height < 9 || bottom <= stage.bottom - margin) return font_height;
    --font_height;
  }
}

bool line_drawn(const TextLine& line) { return !line.text.empty() && line.opacity != 0; }

std::vector<TextHitBox> text_hit_boxes(std::span<const TextLine> lines) {
  std::vector<TextHitBox> boxes;
  for (const TextLine& line : lines) {
    if (line_drawn(line) && line.option >= 0) boxes.push_back({line.box, line.option});
  }
  return boxes;
}

bool is_word_character(wchar_t character) {
  return ascii_alphanumeric(character) || character == L'\'' || character == L'\u2019';
}

// Returns how many characters go on this line when fit of them have room. For "say hello" with fit
// 6 the cut would split "hello", so it moves back to 4, after the blank. A word that fills the
// whole line is cut at fit. The result is at least 1, so a caller that advances by it makes
// progress, and it can exceed the characters left.
std::size_t line_break_length(std::wstring_view text, std::size_t start, std::size_t fit) {
  std::size_t length = std::max<std::size_t>(fit, 1);
  const std::size_t rest = text.size() - start;
  if (length >= rest) return length;
  if (is_word_character(text[start + length - 1]) && is_word_character(text[start + length])) {
    for (std::size_t k = start + length - 1; k > start; --k) {
      if (!is_word_character(text[k - 1])) {
        length = k - start;
        break;
      }
    }
  }
  const wchar_t before = text[start + length - 1];
  // A cut after a high surrogate would part it from its second half, so both move to the next
  // line, unless the line would then be empty.
  if (length > 1 && before >= 0xD800 && before <= 0xDBFF) --length;
  return length;
}

// Treats the pixels as text drawn on black: the strongest channel becomes the alpha, and the
// colour is divided by it. Blue 64, green 64, red 128 give alpha 128 and red 255, green 127, blue
// 127. The output order is red, green, blue, alpha; black pixels stay fully transparent.
platform::RasterFrame recover_text_image(std::span<const std::uint8_t> bgrx, std::uint32_t width,
                                         std::uint32_t height) {
  platform::RasterFrame image{width, height, std::vector<std::uint8_t>(bgrx.size(), 0)};
  for (std::size_t at = 0; at + 3 < bgrx.size(); at += 4) {
    const std::uint32_t blue = bgrx[at];
    const std::uint32_t green = bgrx[at + 1];
    const std::uint32_t red = bgrx[at + 2];
    const std::uint32_t alpha = std::max({red, green, blue});
    if (alpha == 0) continue;
    image.pixels[at] = static_cast<std::uint8_t>(red * 255 / alpha);
    image.pixels[at + 1] = static_cast<std::uint8_t>(green * 255 / alpha);
    image.pixels[at + 2] = static_cast<std::uint8_t>(blue * 255 / alpha);
    image.pixels[at + 3] = static_cast<std::uint8_t>(alpha);
  }
  return image;
}

}  // namespace hq7
