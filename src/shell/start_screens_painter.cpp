// The start screens: the game's title, the page's heading, its items in one or two columns, the
// key hint and the start screen's name.
#include <algorithm>

#include "shell/screen_painters.h"
#include "shell/wording.h"

namespace hq7 {
namespace {

using namespace text_format;

constexpr Wording kNewGameRecord{
    .english = "New game record", .chinese = "新游戏记录", .japanese = "新しい記録"};
constexpr Wording kChooseStory{
    .english = "Choose a story", .chinese = "选择作品", .japanese = "ゲーム選択"};
// The position is the item number on the story chooser; item_label clamps larger numbers to the
// last entry.
constexpr Wording kChooserItems[] = {
    {.english = "New game", .chinese = "从头开始", .japanese = "始めから"},
    {.english = "Continue", .chinese = "继续进度", .japanese = "続きから"},
    {.english = "Settings", .chinese = "设置", .japanese = "設定"},
};
constexpr Wording kPcSave{.english = "PC save ", .chinese = "PC 存档 ", .japanese = "PC セーブ "};
constexpr Wording kCardSave{
    .english = "Memory card save ", .chinese = "记忆卡存档 ", .japanese = "メモリーカード "};
constexpr Wording kWithoutRecord{.english = "Start without a card record",
                                 .chinese = "不建卡，直接开始",
                                 .japanese = "記録を作らずに始める"};
constexpr Wording kRecord{.english = "Record ", .chinese = "记录 ", .japanese = "記録 "};
constexpr Wording kInUse{.english = " · in use", .chinese = " · 已有", .japanese = " · 使用中"};
constexpr Wording kEmpty{.english = " · empty", .chinese = " · 空", .japanese = " · 空き"};
constexpr Wording kKeyHint{.english = "↑ ↓  Select     ○ Confirm     × Back     F6 Language",
                           .chinese = "↑ ↓  选择　　○ 确认　　× 返回　　F6 语言",
                           .japanese = "↑ ↓ 選択　　○ 決定　　× 戻る　　F6 言語"};

// Throws std::out_of_range when work is no index into the entries. The reference points into
// state, so it must not outlive a change of title_selection.
const std::string& work_story(const PlayerWindowState& state, std::uint32_t work) {
  return state.title_selection.entries.at(work).stem;
}

std::string heading(const PlayerWindowState& state, std::uint32_t language) {
  switch (state.start_screen) {
    case kNewGamePage:
      return kNewGameRecord.text(language);
    case kContinuePage:
      return story_title(work_story(state, state.start_work)).text(language);
    case kStoryChooser:
      return kGameSubtitle.text(language);
    default:
      return kChooseStory.text(language);
  }
}

// What an item number means depends on the start screen, so the item_count given to
// paint_start_screen has to follow the same numbering.
std::string item_label(const PlayerWindowState& state, std::uint32_t language, std::uint32_t item) {
  switch (state.start_screen) {
    case kStoryChooser:
      return kChooserItems[std::min<std::uint32_t>(item, 2)].text(language);
    case kContinuePage:
      // Items 0 to 9 are PC saves 1 to 10. From 10 on, an item indexes the story's list of card
      // records: item 12 takes the third entry, and a stored 4 is shown as 5. Both at calls throw
      // if the story or the entry is absent.
      if (item < 10) return kPcSave.text(language) + std::to_string(item + 1);
      return kCardSave.text(language) +
             std::to_string(state.card_index.at(work_story(state, state.start_work)).at(item - 10) +
                            1);
    case kNewGamePage: {
      if (item == 0) return kWithoutRecord.text(language);
      // Uses find and not at, so a story without an entry in card_index, as after a failed scan,
      // shows its records as empty and does not throw. Item 3 is record 3, looked up as 2 because
      // the stored numbers start at 0.
      const auto found = state.card_index.find(work_story(state, state.start_work));
      const bool in_use =
          found != state.card_index.end() &&
          std::find(found->second.begin(), found->second.end(), item - 1) != found->second.end();
      return kRecord.text(language) + std::to_string(item) +
             (in_use ? kInUse : kEmpty).text(language);
    }
    default:
      return story_title(work_story(state, item)).text(language);
  }
}

}  // namespace

// Besides painting, this rebuilds state.start_item_rects with one rectangle per item, so that an
// index there is the item number of the latest paint. The callback available affects nothing but
// the colour.
void paint_start_screen(PaintView& view, std::int32_t w, std::int32_t h, std::uint32_t item_count,
                        const std::function<bool(std::uint32_t)>& available,
                        std::string_view screen_name) {
  Canvas& canvas = view.canvas;
  PlayerWindowState& state = view.state;
  const std::uint32_t language = view.language;
  canvas.fill({0, 0, w, h}, colours::kPage);
  state.start_item_rects.clear();
  const std::int32_t mx = std::max(w / 12, 12);
  const std::int32_t cl = std::max(w / 4, mx);
  const std::int32_t cr = w - mx;
  canvas.text({mx, h / 9, w - mx, h / 9 + 38}, kGameTitle.in(language), {FontRole::kTitle},
              colours::kGold, kSingleLine);
  canvas.text({cl, h / 4, cr, h / 4 + 50}, heading(state, language), {FontRole::kTitle},
              colours::kText, kSingleLine | kEndEllipsis);

  const auto n = static_cast<std::int32_t>(item_count);
  const std::int32_t columns = n >= 6 ? 2 : 1;
  // Rounds up, so 13 items in two columns make 7 rows. The minimum of 1 keeps the divisions and
  // the remainder below defined when there are no items.
  const std::int32_t rows = std::max(1, (n + columns - 1) / columns);
  // Rows of at least 22 pixels, unless so many would run into the key hint at h - 54.
  const std::int32_t room = (h - h / 4 - 107) / rows;
  // With 7 rows, h = 480 gives 234 / 7 = 33. For h = 300 the share is 99 / 7 = 14, which the clamp
  // raises to 22, but room is 118 / 7 = 16 and wins: the last row then ends at 75 + 51 + 112 =
  // 238, above the key hint at 246.
  const std::int32_t pitch =
      std::max(1, std::min(std::clamp((h - h / 4 - 126) / rows, 22, 68), room));
  const std::int32_t cw = (cr - cl) / columns;
  for (std::int32_t i = 0; i < n; ++i) {
    // Items run down the first column before the second: with 7 rows, item 8 stands in column 1,
    // row 1.
    const std::int32_t column = i / rows;
    const std::int32_t row = i % rows;
    const std::int32_t left = cl + column * cw;
    // Top and bottom offsets differ by 5, which leaves a gap of 5 pixels between rows and makes
    // each one pitch - 5 high.
    const ClientRect rect{left, h / 4 + 56 + row * pitch, left + cw - (columns > 1 ? 3 : 0),
                          h / 4 + 51 + (row + 1) * pitch};
    const auto item = static_cast<std::uint32_t>(i);
    state.start_item_rects.push_back(rect);
    const bool focused = item == state.start_focus;
    canvas.fill(rect, focused ? colours::kFocusedRow : colours::kRow);
    if (focused) canvas.fill({rect.left, rect.top, rect.left + 3, rect.bottom}, colours::kGold);
    // Focus outranks availability, so an unavailable item is gold while it has the focus.
    const Rgb colour = focused ? colours::kGold : available(item) ? colours::kText : colours::kGrey;
    // The overlay font is the starting choice only if the row exceeds its height by at least 3
    // pixels; otherwise the body font is where font_fitting starts.
    const FontRole role =
        view.overlay_font_height + 3 <= rect.height() ? FontRole::kOverlay : FontRole::kBody;
    // The label steps down until it is whole in its row.
    const ClientRect box{rect.left + 16, rect.top, rect.right - 8, rect.bottom};
    const std::string label = item_label(state, language, item);
    const FontChoice font = font_fitting(
        canvas, box, label, {role}, role_font_height(role, view.overlay_font_height), kSingleLine);
    canvas.text(box, label, font, colour, kSingleLine | kVCenter | kEndEllipsis);
  }
  canvas.text({cl, h - 54, cr, h - 20}, kKeyHint.in(language), {FontRole::kHint}, colours::kGrey,
              kWordBreak);
  draw_fitted_text(canvas, {cl, h - 19, cr, h - 1}, screen_name, view.overlay_font_height);
}

}  // namespace hq7
