// The pieces the window's screens share: font heights, the fitted name footer, the emblem with
// the titles, and the cells of the card screens and the name entry.
#include <algorithm>

#include "shell/screen_painters.h"
#include "shell/wording.h"

namespace hq7 {
namespace {

using namespace text_format;

constexpr Rgb kSelectedScreenCell{76, 64, 48};
constexpr Rgb kScreenCell{32, 39, 49};
constexpr Rgb kSelectedNameCell{56, 53, 49};
constexpr Rgb kNameCell{26, 34, 46};

// The font of role in which text, text_width pixels wide in the role's own font of height base,
// fits width as the name footer shrinks its name: the role's own font when it fits, else the
// role's face at MulDiv(base, width, text_width) pixels, at least 1.
FontChoice shrunk_font(FontRole role, std::int32_t base, std::int32_t width,
                       std::int32_t text_width) {
  if (text_width <= width) return {role, 0};
  return {role, std::max(1, mul_div(base, width, text_width))};
}

// One line centred in rect, shrunk as the name footer shrinks its name; a height the rounding
// leaves wider than rect steps down until the line fits (glyph widths do not scale exactly with
// the height).
void draw_fitted_line(Canvas& canvas, const ClientRect& rect, std::string_view text, FontRole role,
                      std::int32_t base, Rgb colour) {
  const FontChoice font = step_down_font(
      shrunk_font(role, base, rect.width(), canvas.text_width(text, {role, 0})), base,
      [&](FontChoice choice) { return canvas.text_width(text, choice) <= rect.width(); });
  canvas.text(rect, text, font, colour, kCenter | kSingleLine);
}

}  // namespace

FontChoice step_down_font(FontChoice font, std::int32_t own_height,
                          const std::function<bool(FontChoice)>& fits) {
  if (fits(font)) return font;
  if (font.height <= 0) font.height = own_height;
  do {
    --font.height;
  } while (font.height > 1 && !fits(font));
  return {font.role, std::max(font.height, 1)};
}

bool text_fits(Canvas& canvas, const ClientRect& box, std::string_view text, FontChoice font,
               std::uint32_t format) {
  if (text.empty()) return true;
  const ClientRect measured = canvas.measure(box, text, font, format);
  return measured.width() <= box.width() - 2 && measured.height() <= box.height() - 2;
}

FontChoice font_fitting(Canvas& canvas, const ClientRect& box, std::string_view text,
                        FontChoice font, std::int32_t own_height, std::uint32_t format) {
  return step_down_font(font, own_height, [&](FontChoice choice) {
    return text_fits(canvas, box, text, choice, format);
  });
}

const Wording& story_title(std::string_view story) {
  static constexpr Wording kTitles[] = {
      {.english = "The Drowned Bell", .chinese = "沉钟", .japanese = "沈みの鐘"},
      {.english = "Lanterns on the Ice", .chinese = "冰上灯影", .japanese = "氷上の灯"},
      {.english = "The Keeper's Night", .chinese = "守夜人", .japanese = "番人の夜"},
  };
  if (story == "di2") return kTitles[0];
  if (story == "di4") return kTitles[1];
  return kTitles[2];
}

std::int32_t overlay_font_height_for(std::int32_t client_height) {
  if (client_height < 558) return 18;
  return std::min(client_height / 31, 36);
}

std::int32_t label_font_height_for(std::int32_t overlay_height) {
  return overlay_height >= 22 ? std::min(overlay_height / 2, 15) : 11;
}

std::int32_t role_font_height(FontRole role, std::int32_t overlay_font_height) {
  switch (role) {
    case FontRole::kTitle:
      return kTitleFontHeight;
    case FontRole::kBody:
      return kBodyFontHeight;
    case FontRole::kHint:
      return kHintFontHeight;
    case FontRole::kOverlay:
      return overlay_font_height;
    case FontRole::kLabel:
      return label_font_height_for(overlay_font_height);
  }
  return kBodyFontHeight;
}

void draw_fitted_text(Canvas& canvas, const ClientRect& rect, std::string_view text,
                      std::int32_t overlay_font_height) {
  if (text.empty()) return;
  const FontChoice font = shrunk_font(FontRole::kLabel, label_font_height_for(overlay_font_height),
                                      rect.width(), canvas.text_width(text, {FontRole::kLabel, 0}));
  canvas.text(rect, text, font, colours::kFooter, kSingleLine | kVCenter | kLeft);
}

void draw_story_chooser(Canvas& canvas, std::int32_t width, std::int32_t height,
                        std::uint32_t language, std::string_view story) {
  const std::int32_t cx = width / 2;
  const std::int32_t cy = height / 10;
  canvas.filled_ellipse({cx - 19, cy - 19, cx + 19, cy + 19}, colours::kGold);
  canvas.filled_ellipse({cx - 11, cy - 22, cx + 22, cy + 14}, colours::kPage);
  if (height < 460) return;
  draw_fitted_line(canvas, {3, cy + 27, width - 3, cy + 61}, kGameTitle.in(language),
                   FontRole::kTitle, kTitleFontHeight, colours::kText);
  draw_fitted_line(canvas, {3, cy + 65, width - 3, cy + 85}, story_title(story).in(language),
                   FontRole::kHint, kHintFontHeight, colours::kGold);
}

void draw_screen_cell(PaintView& view, const ScreenCellRow& row, std::int32_t value,
                      std::int32_t column, std::int32_t columns, std::string_view label,
                      bool selected) {
  const std::int32_t cw = (row.width - 2 * row.margin) / std::max(columns, 1);
  const ClientRect rect{row.x0 + column * cw + row.margin, row.top,
                        row.x0 + (column + 1) * cw + row.margin - 4,
                        row.top + std::max(32, row.reference_height / 10)};
  view.canvas.fill(rect, selected ? kSelectedScreenCell : kScreenCell);
  if (selected) view.canvas.frame(rect, colours::kGold);
  view.canvas.text(rect, label, {FontRole::kBody}, selected ? colours::kText : colours::kGrey,
                   kCenter | kVCenter | kSingleLine | kEndEllipsis);
  view.state.screen_cells.push_back({rect, value + kScreenButtonValue});
}

void draw_name_cell(PaintView& view, const ClientRect& rect, std::int32_t value,
                    std::string_view label, bool selected) {
  view.canvas.fill(rect, selected ? kSelectedNameCell : kNameCell);
  if (selected) view.canvas.frame(rect, colours::kGold);
  view.canvas.text(rect, label, {FontRole::kBody}, selected ? colours::kGold : colours::kText,
                   kCenter | kVCenter | kSingleLine);
  view.state.name_cells.push_back({rect, value});
}

}  // namespace hq7
