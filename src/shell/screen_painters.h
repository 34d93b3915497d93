#pragma once

// The window's own screens painted on a canvas: the start screens, the settings overlay and its
// credits page, the PC versions of the game's menu screens and name input, and the side panel;
// and the small pieces they share. Each painter records the rectangles it drew in the window's
// lists, which the hit tests read, so a click always matches the last paint. Painting reads guest
// memory only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/story_text_tables.h"
#include "guest/guest_ram.h"
#include "platform/raster_frame.h"
#include "shell/canvas.h"
#include "shell/menu_actions.h"
#include "shell/notice.h"
#include "shell/settings_screen.h"
#include "shell/window_input.h"
#include "shell/window_layout.h"
#include "text/system_menu_state.h"

namespace hq7 {

// What every painter reads: the canvas, the window's state (whose hit lists it refills), the
// window's language and story, the running game's memory and the overlay font's height.
struct PaintView {
  Canvas& canvas;
  PlayerWindowState& state;
  std::uint32_t language = 1;
  std::string_view story;
  GuestRam& ram;
  std::int32_t overlay_font_height = 18;
  // The phrases the PC screens translate the game's titles with.
  const data::TextTables* tables = nullptr;
  // That the running game's memory card does not read, while it does not.
  Notice card_notice{};
};

// The overlay font's height for a client height, and the label font's for that.
std::int32_t overlay_font_height_for(std::int32_t client_height);
std::int32_t label_font_height_for(std::int32_t overlay_height);

// A name on one line, left-aligned and vertically centred, in the label font, shrunk to the
// rectangle's width when it is wider.
void draw_fitted_text(Canvas& canvas, const ClientRect& rect, std::string_view text,
                      std::int32_t overlay_font_height);

// The font from font (own_height pixels high) down in which fits holds: font itself when it fits,
// else its role's face a pixel smaller at a time, down to 1 pixel. The panel's titles start from
// the name footer's guess, a row's text from its role's own font.
FontChoice step_down_font(FontChoice font, std::int32_t own_height,
                          const std::function<bool(FontChoice)>& fits);

// The text, measured in box as format lays it out, leaves two pixels of box clear beside it and
// two above or below it, so that no edge of box cuts its glyphs or their smoothed edges. An empty
// text fits every box.
bool text_fits(Canvas& canvas, const ClientRect& box, std::string_view text, FontChoice font,
               std::uint32_t format);

// The font from font (own_height pixels high) down in which text fits box (text_fits).
FontChoice font_fitting(Canvas& canvas, const ClientRect& box, std::string_view text,
                        FontChoice font, std::int32_t own_height, std::uint32_t format);

// The emblem centred at (width / 2, height / 10) and, from a height of 460, the game's title and
// the story's title below it, each on one centred line shrunk to the width as the name footer
// shrinks its name.
void draw_story_chooser(Canvas& canvas, std::int32_t width, std::int32_t height,
                        std::uint32_t language, std::string_view story);

// A row of buttons of the game's card screens: x0 and width of the box, its margin, top and
// reference height. Each button's value + 0x20000 goes to the screen cells.
struct ScreenCellRow {
  std::int32_t x0 = 0;
  std::int32_t width = 0;
  std::int32_t margin = 0;
  std::int32_t top = 0;
  std::int32_t reference_height = 0;
};
inline constexpr std::int32_t kScreenButtonValue = 0x20000;
void draw_screen_cell(PaintView& view, const ScreenCellRow& row, std::int32_t value,
                      std::int32_t column, std::int32_t columns, std::string_view label,
                      bool selected);
void draw_name_cell(PaintView& view, const ClientRect& rect, std::int32_t value,
                    std::string_view label, bool selected);

// The start screen of the state's kind over the whole client area; available tells the items
// that can be chosen, screen_name is the start screen's name.
void paint_start_screen(PaintView& view, std::int32_t width, std::int32_t height,
                        std::uint32_t item_count,
                        const std::function<bool(std::uint32_t)>& available,
                        std::string_view screen_name);

// The settings overlay (or its credits page, whose scroll it clamps): with a side panel its area
// is the stage. status is the status line's text; footer the start screen's or the scene's name.
void paint_settings_overlay(PaintView& view, const WindowLayout& layout, std::int32_t client_width,
                            const std::vector<SettingsRow>& rows, std::string_view status,
                            std::string_view footer);

// The credits page's seven blocks: title, heading, four credits and a closing line.
std::vector<std::string> credits_blocks(std::uint32_t language);

// The PC screens inside the stage: endings, chapters, time chart, the game's settings page, the
// card screens and the name or answer entry, each only while the game shows it. page_image
// gives the card screen's page picture.
void paint_pc_screens(PaintView& view, const ClientRect& stage, const SystemMenuState& menu,
                      const std::function<const platform::RasterFrame&(std::uint32_t)>& page_image);

// The kana's reading in the answer entry's reading aid ("shi", "っ" for itself), or none for a
// text that is not one of its 81 kana.
std::optional<std::string> kana_reading(std::string_view utf8);

// The side panel: the header, the controls list, the menu rows with their icons, the status
// block with the notice in full, and the scene name. rows are the menu rows laid out.
void paint_side_panel(PaintView& view, const WindowLayout& layout, const SystemMenuState& menu,
                      const std::vector<MenuAction>& rows, std::string_view scene_name);

// The status block's detail of a failure: "0x" and the first run of 6 to 8 hexadecimal digits,
// empty without one.
std::string failure_address_detail(std::string_view error_text);

// The side panel's notice while the tables hold no translated story text and the language is a
// translated one: in that language, that this build has none and that F6 leads to the game's
// own text. Empty otherwise; no tables hold none.
std::string_view untranslated_build_notice(const data::TextTables* tables, std::uint32_t language);

// The notice block of the side panel: the notice word-wrapped in the hint font at the panel's
// width, growing up from H - 19. Empty text gives an empty block at H - 19.
ClientRect notice_block(Canvas& canvas, const ClientRect& panel, std::string_view notice);

// The overlay's status line: the audio output's failure, else a note while the system record
// could not be written, else the window's message.
std::string overlay_status_text(std::string_view audio_failure, std::string_view record_failure,
                                std::string_view message, std::uint32_t language);

// The staff roll's fragments over the stage, each in its translation (or the game's text), at
// its place and size, shrunk to the room it has.
void paint_staff_roll(PaintView& view, const ClientRect& stage);

// The question memory panel number (1 to 6) asks, in Chinese or English; empty for another
// number and in Japanese, where the panel's picture asks it.
std::string_view memory_panel_caption(std::uint32_t number, std::uint32_t language);

// The caption of the memory panel the game shows, centred on one line near the stage's bottom;
// nothing while no memory panel is shown and in Japanese.
void paint_memory_panel_caption(PaintView& view, const ClientRect& stage);

}  // namespace hq7
