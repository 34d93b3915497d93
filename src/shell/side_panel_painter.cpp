// The side panel: the emblem or the translated header of the game's brightness and autoplay
// pages, the PC keys of the game's controls page, the menu rows with their icons, and at the
// bottom the status block, the notice in full and the scene name.
#include <algorithm>
#include <array>
#include <cctype>

#include "guest/manager_input_entries.h"
#include "guest/manager_record.h"
#include "shell/game_text_labels.h"
#include "shell/screen_painters.h"
#include "shell/text_conversion.h"
#include "shell/wording.h"

namespace hq7 {
namespace {

using namespace text_format;

constexpr Rgb kDisabledRow{114, 123, 136};
constexpr Rgb kSelectedRowFill{26, 33, 44};

constexpr Wording kDark{.english = "Dark", .chinese = "暗", .japanese = "暗い"};
constexpr Wording kBright{.english = "Bright", .chinese = "亮", .japanese = "明るい"};
constexpr Wording kFast{.english = "Fast", .chinese = "快", .japanese = "速い"};
constexpr Wording kSlow{.english = "Slow", .chinese = "慢", .japanese = "遅い"};
constexpr Wording kChooseSpeed{.english = "Choose an autoplay speed, then press ",
                               .chinese = "设定自动播放速度后，请按",
                               .japanese = "オートプレイのスピードを決めて"};
constexpr Wording kToConfirm{
    .english = " to confirm.", .chinese = "确认。", .japanese = "を押して下さい。"};
constexpr Wording kControls{
    .english = "Controls", .chinese = "【操作说明】", .japanese = "【操作説明】"};
constexpr Wording kPortingFrontier{
    .english = "Porting frontier", .chinese = "移植断点", .japanese = "移植の到達点"};
constexpr Wording kOriginalScenario{
    .english = "Original scenario", .chinese = "原盘运行中", .japanese = "原作進行中"};
constexpr Wording kContinuePrompt{
    .english = "○ Continue", .chinese = "○ 继续", .japanese = "○ 次へ"};
constexpr Wording kContinueDetail{
    .english = "Enter / click", .chinese = "回车／点击画面", .japanese = "Enter／クリック"};
// Indexed by the language number. paint_side_panel clamps the index to 2, so a larger number shows
// the last line, and the order here has to follow that numbering.
constexpr std::array<std::string_view, 3> kLanguageLines = {"日本語 · F6", "简体中文 · F6",
                                                            "English draft · F6"};
// F6 steps Chinese to English and English to Japanese.
constexpr Wording kNoTranslatedText{
    .english =
        "This build holds no translated story text. F6 switches to Japanese, the game's "
        "own text.",
    .chinese = "此版本未内置剧情译文。按两次 F6 切换到日语，即可阅读游戏原文。",
    .japanese = ""};

// The game's Shift-JIS words the header and the controls list check before they show a
// translation.
struct PanelTexts {
  static constexpr std::uint32_t kDark = 0x2072DE;
  static constexpr std::uint32_t kBright = 0x2072D7;
  static constexpr std::uint32_t kFast = 0x2378F0;
  static constexpr std::uint32_t kSlow = 0x2378F8;
  static constexpr std::uint32_t kChooseSpeed = 0x20D640;
  static constexpr std::uint32_t kToConfirm = 0x20D660;
  static constexpr std::uint32_t kControls = 0x20737D;
};

// Gives the word in the shown language only while guest memory at address still holds the expected
// bytes. Otherwise the result is empty, so a header joined from several words keeps its other
// parts, such as the percentage, and lacks just that word.
std::string word_if(GuestRam& ram, std::uint32_t address, std::string_view bytes,
                    const Wording& word, std::uint32_t language) {
  return guest_text_holds(ram, address, bytes) ? word.text(language) : std::string();
}

// The notice drawn whole above the scene name, in the language shown now: the failure (a card that
// does not read told by the card's notice), else the window's message, else that the card does
// not read, else why a translated language shows no story text.
std::string panel_notice(const PaintView& view) {
  const PlayerWindowState& state = view.state;
  const std::uint32_t language = view.language;
  if (!state.error_text.empty()) {
    // The card's notice replaces the raw error text only when both flags are set and a card notice
    // exists; any other failure keeps its own text.
    const bool card_refused = state.kept_input_held && state.kept_card_unreadable;
    return card_refused && !view.card_notice.empty() ? view.card_notice.text(language)
                                                     : state.error_text;
  }
  if (!state.settings.message_text.empty()) return state.settings.message_text.text(language);
  if (!view.card_notice.empty()) return view.card_notice.text(language);
  // This last source may be empty too. An empty result means no notice: notice_block then gives a
  // block of height 0 and nothing is drawn for it.
  return std::string(untranslated_build_notice(view.tables, language));
}

// Chooses one of three tops for the panel: brightness while no menu is present, autoplay speed
// while a menu is present with a nonzero interval, else the story chooser's emblem. The last case
// draws through draw_story_chooser and returns, so the two text calls at the end serve only the
// first two cases.
void paint_header(PaintView& view, const SystemMenuState& menu, std::int32_t p, std::int32_t h) {
  Canvas& canvas = view.canvas;
  GuestRam& ram = view.ram;
  const std::uint32_t language = view.language;
  std::string header;
  std::string instruction;
  if (menu.brightness_adjusting && !menu.present) {
    header = word_if(ram, PanelTexts::kDark, "\x88\xC3\x82\xA2", kDark, language) + "   " +
             std::to_string(menu.brightness) + "%   " +
             word_if(ram, PanelTexts::kBright, "\x96\xBE\x82\xE9\x82\xA2", kBright, language);
    // The two names are joined with a line break, so they stand on separate lines of the
    // instruction box.
    const std::array<std::wstring, 2> lines = overlay_localized_names(ram, language);
    instruction = wide_to_utf8(lines[0]) + "\n" + wide_to_utf8(lines[1]);
  } else if (menu.present && menu.interval != 0) {
    header = word_if(ram, PanelTexts::kFast, "\x91\xAC\x82\xA2", kFast, language) + "    ·    " +
             word_if(ram, PanelTexts::kSlow, "\x92\x78\x82\xA2", kSlow, language);
    instruction = word_if(ram, PanelTexts::kChooseSpeed, game_label_bytes(PanelTexts::kChooseSpeed),
                          kChooseSpeed, language) +
                  "○" +
                  word_if(ram, PanelTexts::kToConfirm,
                          "\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2\x81\x42",
                          kToConfirm, language);
  } else {
    draw_story_chooser(canvas, p, h, language, view.story);
    return;
  }
  canvas.text({6, 8, p - 6, 35}, header, {FontRole::kBody}, colours::kGold, kCenter | kSingleLine);
  // The instruction needs a tall panel: at h = 460 its box runs from 40 to 460 * 32 / 100 - 4 =
  // 143. Below 460 the header line stands alone.
  if (h >= 460)
    canvas.text({12, 40, p - 10, h * 32 / 100 - 4}, instruction, {FontRole::kBody}, colours::kText,
                kWordBreak | kEndEllipsis);
}

// A word-wrapped text whole in box: the overlay font when it fits there, else the body font,
// else the body font's face stepping down until it fits.
FontChoice row_label_font(Canvas& canvas, const ClientRect& box, std::string_view text) {
  // The test uses the same word-break flag the callers draw with. A different flag would wrap the
  // text differently and make the answer worthless for the drawing.
  if (text_fits(canvas, box, text, {FontRole::kOverlay}, kWordBreak)) return {FontRole::kOverlay};
  return font_fitting(canvas, box, text, {FontRole::kBody}, kBodyFontHeight, kWordBreak);
}

// The description of a control without its leading blanks, colons and dashes.
std::string control_description(std::wstring text) {
  // Ends at the first character that is none of the four. In "：— Skip" start stops at 3 and "Skip"
  // remains. A text made only of such characters leaves start equal to the size, for which substr
  // gives an empty view and does not throw.
  std::size_t start = 0;
  while (start < text.size() && (text[start] == L' ' || text[start] == L':' ||
                                 text[start] == L'\uFF1A' || text[start] == L'\u2014'))
    ++start;
  return wide_to_utf8(std::wstring_view(text).substr(start));
}

// Returns the bottom of the last description's text.
std::int32_t paint_controls(PaintView& view, std::int32_t p, std::int32_t h) {
  struct ControlRow {
    std::string_view key;
    std::uint32_t address;
  };
  // Drawn from top to bottom in this order. The row height below divides by a literal 7, so a row
  // added or removed here needs that divisor changed as well.
  constexpr std::array<ControlRow, 7> kRows = {{{"I", 0x2072F8},
                                                {"Enter", 0x20730D},
                                                {"↑ ↓", 0x20731A},
                                                {"↑", 0x207329},
                                                {"↓", 0x20733A},
                                                {"End", 0x207357},
                                                {"← →", 0x207364}}};
  Canvas& canvas = view.canvas;
  // The list starts lower on a tall panel because the header's instruction shows from 460 on: h =
  // 459 gives 91, h = 460 gives 46 + 90 = 136.
  const std::int32_t top0 = h < 460 ? h / 5 : h / 10 + 90;
  canvas.text({8, top0, p - 8, top0 + 28},
              word_if(view.ram, PanelTexts::kControls, game_label_bytes(PanelTexts::kControls),
                      kControls, view.language),
              {FontRole::kBody}, colours::kGold, kCenter | kSingleLine);
  // The height left after 110 reserved pixels is shared by the seven rows, at most 64 each. With
  // 292 pixels left the share is (292 - 110) / 7 = 26, which is also the fixed height for shorter
  // panels, so the row height does not jump at the limit. For h = 600, top0 is 150 and each row
  // gets 340 / 7 = 48.
  const std::int32_t rh = h - top0 >= 292 ? std::min((h - top0 - 110) / 7, 64) : 26;
  std::int32_t bottom = top0 + 28;
  for (std::size_t index = 0; index < kRows.size(); ++index) {
    const std::int32_t y = top0 + 30 + static_cast<std::int32_t>(index) * rh;
    canvas.text({12, y, p - 9, y + 16}, kRows[index].key, {FontRole::kHint}, colours::kGold,
                kSingleLine);
    const std::string description =
        control_description(label_for_address(view.ram, view.language, kRows[index].address));
    // The description takes what the key line leaves of the row. At the smallest row height of 26
    // that is 11 pixels, so row_label_font has to look for a font that fits.
    const ClientRect rect{12, y + 15, p - 7, y + rh};
    const FontChoice font = row_label_font(canvas, rect, description);
    canvas.text(rect, description, font, colours::kText, kWordBreak | kEndEllipsis);
    // Measured with the font just drawn, so the result follows the text itself and not the row's
    // full height. paint_side_panel uses it to decide whether the status block still fits below.
    bottom = y + 15 + canvas.measure(rect, description, font, kWordBreak).height();
  }
  return bottom;
}

// The shapes icon_of chooses from and draw_icon draws. The switch in draw_icon has no default, so
// a new shape needs its own case there or it draws nothing.
enum class Icon { kSliders, kCard, kGrid, kList, kFlag, kBranch };

// The action code is looked up only for system menu rows on screen 0 whose value is a valid index
// into menu.actions. For other rows code stays empty, and an empty optional compares unequal to
// each number below, so the row's kind alone decides. A row that matches no test, for instance one
// with code 4, gets the branch.
Icon icon_of(const MenuAction& row, const SystemMenuState& menu) {
  std::optional<std::uint32_t> code;
  if (row.kind == MenuActionKind::kSystemMenuRow && menu.screen == 0 && row.value >= 0 &&
      static_cast<std::size_t>(row.value) < menu.actions.size())
    code = menu.actions[static_cast<std::size_t>(row.value)];
  if (row.kind == MenuActionKind::kSettings || code == 1u) return Icon::kSliders;
  if (row.kind == MenuActionKind::kSaveSlot || code == 2u || code == 3u) return Icon::kCard;
  if (code == 0u) return Icon::kGrid;
  if (code == 5u) return Icon::kList;
  if (row.kind == MenuActionKind::kBack) return Icon::kFlag;
  return Icon::kBranch;
}

// Draws the shape in one colour around the middle line cy. All x positions lie between 14 and 31,
// left of the labels, which paint_rows starts at 33 or 38; a wider shape would run into them.
void draw_icon(Canvas& canvas, Icon icon, std::int32_t cy, Rgb c) {
  const auto line = [&](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    canvas.line({x0, y0}, {x1, y1}, c);
  };
  switch (icon) {
    case Icon::kSliders:
      line(14, cy - 4, 31, cy - 4);
      line(14, cy + 4, 31, cy + 4);
      canvas.outline_ellipse({18, cy - 7, 24, cy - 1}, c);
      canvas.outline_ellipse({23, cy + 1, 29, cy + 7}, c);
      return;
    case Icon::kCard:
      canvas.outline_rectangle({14, cy - 8, 28, cy + 9}, c);
      line(23, cy, 25, cy);
      return;
    case Icon::kGrid:
      canvas.outline_rectangle({14, cy - 7, 20, cy - 1}, c);
      canvas.outline_rectangle({23, cy - 7, 29, cy - 1}, c);
      canvas.outline_rectangle({14, cy + 2, 20, cy + 8}, c);
      canvas.outline_rectangle({23, cy + 2, 29, cy + 8}, c);
      return;
    case Icon::kList:
      for (const std::int32_t y : {cy - 6, cy, cy + 6})
        canvas.outline_rectangle({14, y, 17, y + 3}, c);
      for (const std::int32_t y : {cy - 5, cy + 1, cy + 7}) line(20, y, 30, y);
      return;
    case Icon::kFlag:
      line(14, cy - 8, 14, cy + 8);
      line(14, cy - 7, 28, cy - 5);
      line(28, cy - 5, 23, cy + 1);
      line(23, cy + 1, 14, cy - 1);
      return;
    case Icon::kBranch:
      line(22, cy - 7, 22, cy);
      line(14, cy, 30, cy);
      line(14, cy, 14, cy + 6);
      line(30, cy, 30, cy + 6);
      return;
  }
}

// Takes only the top and bottom of each row's rectangle; the horizontal extent comes from the
// panel width p. The rectangles must be laid out before this call.
void paint_rows(PaintView& view, const SystemMenuState& menu, const std::vector<MenuAction>& rows,
                std::int32_t p) {
  Canvas& canvas = view.canvas;
  const std::int32_t x0 = p >= 160 ? 38 : 33;
  for (const MenuAction& row : rows) {
    // Disabled outranks selected for the colour: a row that is both gets the disabled text colour
    // but still the gold bar and the selection fill.
    const Rgb colour = !row.enabled ? kDisabledRow : row.selected ? colours::kGold : colours::kText;
    const std::int32_t top = row.rect.top;
    const std::int32_t bottom = row.rect.bottom;
    if (row.selected) {
      // The fills come before the icon and the label, which they would otherwise cover. They end
      // at p - 1 so that the separator column stays visible.
      canvas.fill({0, top, 2, bottom}, colours::kGold);
      canvas.fill({2, top, p - 1, bottom}, kSelectedRowFill);
    }
    draw_icon(canvas, icon_of(row, menu), (top + bottom) / 2, colour);
    const FontChoice font = row_label_font(canvas, {x0, top, p - 3, bottom}, row.label);
    const ClientRect measured =
        canvas.measure({x0, top, p - 3, bottom}, row.label, font, kWordBreak);
    // Wrapped labels are centred by hand from the measured height: 24 pixels of text in a 40 pixel
    // row start 8 below its top. The max with 0 keeps a label taller than its row from starting
    // above it.
    canvas.text({x0, top + std::max(0, (bottom - top - measured.height()) / 2), p - 3, bottom},
                row.label, font, colour, kWordBreak | kEndEllipsis);
  }
}

// The cast matters because std::isxdigit is undefined for negative values, which the bytes of
// non-ASCII UTF-8 text are wherever char is signed.
bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// Returns the first unbroken run of 6 to 8 hex digits with "0x" before it, or an empty string when
// there is none. In "at 0x2072DE" the runs "a" and "0" are too short, and "2072DE" gives
// "0x2072DE".
std::string failure_address_detail(std::string_view error_text) {
  std::size_t index = 0;
  while (index < error_text.size()) {
    if (!is_hex_digit(error_text[index])) {
      ++index;
      continue;
    }
    std::size_t end = index;
    while (end < error_text.size() && is_hex_digit(error_text[end])) ++end;
    const std::size_t length = end - index;
    if (length >= 6 && length <= 8) return "0x" + std::string(error_text.substr(index, length));
    // Skips the whole run, so that a run of nine digits is passed over and not matched by its last
    // eight.
    index = end;
  }
  return {};
}

// Empty in Japanese, and empty when the tables hold story text. Null tables count as holding none,
// so a translated language then shows the notice.
std::string_view untranslated_build_notice(const data::TextTables* tables, std::uint32_t language) {
  if (language == kLanguageJapanese || (tables != nullptr && tables->holds_story_text())) return {};
  return kNoTranslatedText.in(language);
}

// The block is anchored at its bottom, 19 pixels above the panel's end where the scene name
// begins, and grows upwards: with a panel bottom of 600 and 48 pixels of text it spans 533 to 581.
// The format flags must equal those paint_side_panel draws with, or the lines would wrap
// differently from what was measured.
ClientRect notice_block(Canvas& canvas, const ClientRect& panel, std::string_view notice) {
  const std::int32_t bottom = panel.bottom - 19;
  const ClientRect measure_box{12, 0, panel.right - 9, 0};
  const std::int32_t height =
      notice.empty()
          ? 0
          : canvas.measure(measure_box, notice, {FontRole::kHint}, kWordBreak | kEditControl)
                .height();
  return {12, bottom - height, panel.right - 9, bottom};
}

// Paints from back to front: page colour, separator, header, controls, rows, then the bottom
// texts, which need to know where the rows end. Width and height serve directly as right and
// bottom edges, so the panel is taken to start at 0, 0.
void paint_side_panel(PaintView& view, const WindowLayout& layout, const SystemMenuState& menu,
                      const std::vector<MenuAction>& rows, std::string_view scene_name) {
  Canvas& canvas = view.canvas;
  const std::int32_t p = layout.panel.width();
  const std::int32_t h = layout.panel.height();
  const std::uint32_t language = view.language;
  const PlayerWindowState& state = view.state;
  canvas.fill(layout.panel, colours::kPage);
  canvas.fill({p - 1, 0, p, h}, colours::kSeparator);
  paint_header(view, menu, p, h);
  // The status block and the notice keep below the rows of the panel.
  std::int32_t rows_bottom = 0;
  if (!menu.present && menu.flag_2362D0) rows_bottom = paint_controls(view, p, h);
  paint_rows(view, menu, rows, p);
  // Takes the last row as the lowest, so rows must be ordered from top to bottom. When there are
  // rows, their end replaces the one paint_controls returned.
  if (!rows.empty()) rows_bottom = rows.back().rect.bottom;

  const bool failed = !state.error_text.empty();
  std::string label;
  std::string detail;
  bool gold = failed;
  if (failed) {
    label = kPortingFrontier.text(language);
    detail = failure_address_detail(state.error_text);
  } else {
    label = kOriginalScenario.text(language);
    detail = std::string(kLanguageLines[std::min<std::uint32_t>(language, 2)]);
    // The prompt to continue replaces the normal label and detail only without a failure, without
    // a menu and while the manager record is current. It shares the gold label colour with
    // failures.
    if (!menu.present && manager_record_is_current(view.ram, view.ram.manager_address())) {
      label = kContinuePrompt.text(language);
      detail = kContinueDetail.text(language);
      gold = true;
    }
  }
  // The notice is drawn whole above the scene name; the label and the detail move up with it.
  const std::string notice = valid_utf8(panel_notice(view));
  ClientRect block = notice_block(canvas, layout.panel, notice);
  // The first 20 pixels of notice fit below the detail without moving it. A notice of 48 pixels
  // starts at h - 67 and gives a lift of 28, which puts the detail's bottom at h - 68, just above
  // it.
  const std::int32_t lift = std::max(0, block.height() - 20);
  FontChoice notice_font{FontRole::kHint};
  if (h - 90 - lift > rows_bottom) {
    canvas.text({12, h - 90 - lift, p - 9, h - 69 - lift}, label, {FontRole::kHint},
                gold ? colours::kGold : colours::kGrey, kSingleLine);
    canvas.text({12, h - 66 - lift, p - 9, h - 40 - lift}, detail, {FontRole::kHint},
                colours::kGrey, kSingleLine | kEndEllipsis);
  } else if (!notice.empty()) {
    // Too short a panel for the label and the detail above the notice: the notice alone, its
    // text stepping down when it is still taller than the room below the rows.
    constexpr std::uint32_t kNoticeFormat = kWordBreak | kEditControl;
    // The top is capped at the block's bottom, so rows that reach past it give a room of height 0
    // and not an inverted rectangle.
    const ClientRect room{12, std::min(rows_bottom + 2, block.bottom), p - 9, block.bottom};
    notice_font = font_fitting(canvas, room, notice, notice_font, kHintFontHeight, kNoticeFormat);
    // The height belongs to the font chosen just now, so the block has to be measured again before
    // it is filled and drawn.
    block.top = block.bottom - canvas.measure(room, notice, notice_font, kNoticeFormat).height();
  }
  if (!notice.empty()) {
    // Clears whatever the rows or controls left under the notice, since on a short panel the block
    // can reach over them.
    canvas.fill({0, block.top, p - 1, block.bottom}, colours::kPage);
    canvas.text(block, notice, notice_font, colours::kGold, kWordBreak | kEditControl);
  }
  draw_fitted_text(canvas, {8, h - 19, p - 3, h - 1}, scene_name, view.overlay_font_height);
}

}  // namespace hq7
