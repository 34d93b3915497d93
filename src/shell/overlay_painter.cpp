// The settings overlay: its rows with their values, the status line and the key hint; its credits
// page scrolls seven blocks of text behind a back button.
#include <algorithm>
#include <array>

#include "shell/screen_painters.h"
#include "shell/wording.h"

namespace hq7 {
namespace {

using namespace text_format;

constexpr Wording kPanelSettings{.english = "Settings", .chinese = "设置", .japanese = "設定"};
constexpr Wording kSettingsTitle{
    .english = "Settings", .chinese = "环境设置", .japanese = "環境設定"};
constexpr Wording kCreditsTitle{
    .english = "About & credits", .chinese = "关于与贡献", .japanese = "このプログラムについて"};
constexpr Wording kSettingsHint{.english = "↑ ↓ Select   ← → Adjust   ○ Confirm   × Back",
                                .chinese = "↑ ↓ 选择   ← → 调整   ○ 确认   × 返回",
                                .japanese = "↑ ↓ 選択   ← → 変更   ○ 決定   × 戻る"};
constexpr Wording kCreditsHint{.english = "↑ ↓ / Wheel Scroll   ○ / × Back",
                               .chinese = "↑ ↓ / 滚轮 浏览   ○ / × 返回",
                               .japanese = "↑ ↓ / ホイール スクロール   ○ / × 戻る"};
constexpr Wording kBackToSettings{
    .english = "Back to settings", .chinese = "返回设置", .japanese = "設定に戻る"};

// The credits page: the program's title, a heading, four credits and a closing line.
constexpr std::array<Wording, 7> kCredits = {{
    {.english = "Hollowmere native player",
     .chinese = "霍洛湖异闻录 原生播放器",
     .japanese = "ホロウミア異聞録 ネイティブプレイヤー"},
    {.english = "Credits", .chinese = "贡献名单", .japanese = "クレジット"},
    {.english = "Engine and translated game code: the Hollowmere engine team",
     .chinese = "引擎与翻译后的游戏代码：霍洛湖引擎组",
     .japanese = "エンジンと翻訳されたゲームコード：ホロウミア エンジンチーム"},
    {.english = "Player window, screens and input: the Hollowmere shell team",
     .chinese = "播放器窗口、画面与输入：霍洛湖界面组",
     .japanese = "プレイヤーの窓・画面・入力：ホロウミア シェルチーム"},
    {.english = "English and Chinese story text: the Hollowmere translation team",
     .chinese = "英文与中文剧情文本：霍洛湖翻译组",
     .japanese = "英語と中国語のシナリオ：ホロウミア 翻訳チーム"},
    {.english = "Saves, memory card and verification: the Hollowmere persistence team",
     .chinese = "存档、记忆卡与校验：霍洛湖存储组",
     .japanese = "セーブ・メモリーカード・検証：ホロウミア 保存チーム"},
    {.english = "This player needs your own copy of the game disc; it ships none of the game.",
     .chinese = "本播放器需要您自己的游戏光盘，不附带任何游戏内容。",
     .japanese =
         "このプレイヤーにはお手持ちのゲームディスクが必要です。ゲームの内容は含まれません。"},
}};

// Paints the settings rows from t + 44 downwards and records each rectangle in row order, so an
// index into settings_row_rects is also the row's index.
void paint_rows(PaintView& view, const std::vector<SettingsRow>& rows, std::int32_t l,
                std::int32_t r, std::int32_t t, std::int32_t b) {
  Canvas& canvas = view.canvas;
  // At least 1, so an empty list does not divide by zero below.
  const auto n = static_cast<std::int32_t>(std::max<std::size_t>(rows.size(), 1));
  // The 100 covers 44 above the rows and 56 below, so they end above the status line at b - 53
  // unless the minimum of 20 takes over. With t = 45 and b = 720, 12 rows get 575 / 12 = 47 each,
  // and 8 rows are capped at 62.
  const std::int32_t h = std::clamp((b - t - 100) / n, 20, 62);
  const std::int32_t w61 = (r - l) * 61 / 100;
  // The overlay font is used only if it leaves 5 pixels of the row free: a row of 47 takes a font
  // up to 42 high.
  const FontRole role = view.overlay_font_height <= h - 5 ? FontRole::kOverlay : FontRole::kBody;
  const std::int32_t role_height = role_font_height(role, view.overlay_font_height);
  constexpr std::uint32_t kFormat = kSingleLine | kVCenter | kEndEllipsis;
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const std::int32_t y = t + 44 + static_cast<std::int32_t>(index) * h;
    const ClientRect rect{l, y, r, y + h - 3};
    view.state.settings_row_rects.push_back(rect);
    const bool focused = static_cast<std::int32_t>(index) == view.state.settings.overlay_focus;
    canvas.fill(rect, focused ? colours::kFocusedRow : colours::kRow);
    if (focused) canvas.fill({l, y, l + 3, y + h - 3}, colours::kGold);
    // Both texts in one font, stepping down until each is whole in its part of the row.
    const ClientRect label_box{l + 11, y, l + w61 - 5, y + h - 3};
    const ClientRect value_box{l + w61, y, r - 10, y + h - 3};
    // The fit is tested without an ellipsis; drawing adds one, for a text that still does not fit.
    const FontChoice font = step_down_font({role}, role_height, [&](FontChoice choice) {
      return text_fits(canvas, label_box, rows[index].label, choice, kSingleLine) &&
             text_fits(canvas, value_box, rows[index].value, choice, kSingleLine);
    });
    canvas.text(label_box, rows[index].label, font, focused ? colours::kGold : colours::kText,
                kFormat);
    canvas.text(value_box, rows[index].value, font, colours::kGold, kFormat | kRight);
  }
}

// Measures all blocks first, because the scroll range must be known before any of them can be
// placed. From the bottom up, the space holds the footer, the hint, the back button and the
// scrolling viewport.
void paint_credits(PaintView& view, std::int32_t l, std::int32_t r, std::int32_t t,
                   std::int32_t b) {
  Canvas& canvas = view.canvas;
  const std::vector<std::string> blocks = credits_blocks(view.language);
  std::vector<std::int32_t> heights;
  std::int32_t content = 0;
  for (const std::string& block : blocks) {
    // The width must equal the one used for drawing, l to r - 14; otherwise the lines would wrap
    // differently and the heights would be wrong. The 14 pixels keep the text clear of the scroll
    // bar.
    const ClientRect measured =
        canvas.measure({0, 0, r - l - 14, 0}, block, {FontRole::kBody}, kWordBreak);
    heights.push_back(measured.height() + 12);
    content += heights.back();
  }
  const ClientRect viewport{l, t + 44, r, b - 78};
  const std::int32_t v = viewport.height();
  // Content of 900 in a viewport of 500 can scroll by 400; content that fits gives 0.
  const std::int32_t maximum = std::max(content - v, 0);
  // A reference, so the clamp corrects the stored offset itself, for example when a larger window
  // has shortened the scroll range.
  std::int32_t& offset = view.state.settings.credits_scroll;
  offset = std::clamp(offset, 0, maximum);
  view.state.credits_scroll_max = maximum;
  // Blocks partly scrolled out would otherwise paint over the title or the back button.
  canvas.push_clip(viewport);
  std::int32_t y = t + 44 - offset;
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    // Index 1 is the "Credits" heading in kCredits, so reordering that table moves the gold colour
    // to another block.
    canvas.text({l, y, r - 14, y + heights[index]}, blocks[index], {FontRole::kBody},
                index == 1 ? colours::kGold : colours::kText, kWordBreak);
    y += heights[index];
  }
  canvas.pop_clip();
  // A maximum of 0 means there is nothing to scroll, and it would also be the divisor for the
  // thumb's position.
  if (maximum != 0 && v > 0) {
    canvas.fill({r - 4, t + 44, r, b - 78}, colours::kFocusedRow);
    // The thumb's share of the track is the viewport's share of the content, at least 16 pixels:
    // 500 * 500 / 900 = 277.
    const std::int32_t thumb = std::max(v * v / std::max(content, 1), 16);
    // Only the track left beside the thumb is travelled: at offset 200 of 400 the thumb sits (500
    // - 277) * 200 / 400 = 111 below the top, and at the maximum it touches the bottom.
    const std::int32_t top = t + 44 + (v - thumb) * offset / maximum;
    canvas.fill({r - 4, top, r, top + thumb}, colours::kGold);
  }
  const ClientRect back{l, b - 66, r, b - 34};
  // The back button is the only rectangle recorded on this page, so it has index 0.
  view.state.settings_row_rects.push_back(back);
  canvas.fill(back, colours::kFocusedRow);
  canvas.fill({l, b - 66, l + 3, b - 34}, colours::kGold);
  canvas.text({l + 11, b - 66, r - 10, b - 34}, kBackToSettings.in(view.language),
              {FontRole::kBody}, colours::kGold, kSingleLine | kVCenter);
  canvas.text({l, b - 31, r, b - 13}, kCreditsHint.in(view.language), {FontRole::kHint},
              colours::kGrey, kSingleLine | kEndEllipsis);
}

}  // namespace

std::vector<std::string> credits_blocks(std::uint32_t language) {
  std::vector<std::string> blocks;
  for (const Wording& credit : kCredits) blocks.push_back(credit.text(language));
  return blocks;
}

// Paints the whole overlay over the client area: the page, the side panel if there is one, the
// title, then either the credits or the rows with status and hint. The footer is drawn last on
// both pages.
void paint_settings_overlay(PaintView& view, const WindowLayout& layout, std::int32_t client_width,
                            const std::vector<SettingsRow>& rows, std::string_view status,
                            std::string_view footer) {
  Canvas& canvas = view.canvas;
  const std::int32_t p = layout.panel.width();
  const std::int32_t h = layout.panel.height();
  canvas.fill({0, 0, client_width, h}, colours::kPage);
  // Must come before the page is painted, since both page painters append their rectangles; old
  // ones would shift every index.
  view.state.settings_row_rects.clear();
  // Without a side panel the page takes the whole client area; with one it moves to the stage.
  ClientRect area{0, 0, client_width, h};
  if (p > 0) {
    draw_story_chooser(canvas, p, h, view.language, view.story);
    canvas.fill({p - 1, 0, p, h}, colours::kSeparator);
    canvas.text({12, h / 3, p - 12, h / 3 + 60}, kPanelSettings.in(view.language),
                {FontRole::kOverlay}, colours::kGold, kCenter | kWordBreak);
    area = layout.stage;
  }
  // The margins grow with the area but keep a minimum: a width of 960 gives 48 at each side and a
  // height of 720 gives 45 at the top, while small areas get 10 and 12.
  const std::int32_t mx = std::max(area.width() / 20, 10);
  const std::int32_t l = area.left + mx;
  const std::int32_t r = area.right - mx;
  const std::int32_t t = area.top + std::max(area.height() / 16, 12);
  const std::int32_t b = area.bottom;
  const bool credits = view.state.settings.credits_open;
  canvas.text({l, t, r, t + 36}, (credits ? kCreditsTitle : kSettingsTitle).in(view.language),
              {FontRole::kTitle}, colours::kText, kSingleLine);
  if (credits) {
    paint_credits(view, l, r, t, b);
  } else {
    paint_rows(view, rows, l, r, t, b);
    if (!status.empty())
      canvas.text({l, b - 53, r, b - 33}, status, {FontRole::kHint}, colours::kGold,
                  kSingleLine | kEndEllipsis);
    canvas.text({l, b - 31, r, b - 13}, kSettingsHint.in(view.language), {FontRole::kHint},
                colours::kGrey, kSingleLine | kEndEllipsis);
  }
  draw_fitted_text(canvas, {l, b - 13, r, b}, footer, view.overlay_font_height);
}

}  // namespace hq7

namespace hq7 {

// Picks one message by priority: an audio failure is shown as given, then a record failure, then
// the ordinary message.
std::string overlay_status_text(std::string_view audio_failure, std::string_view record_failure,
                                std::string_view message, std::uint32_t language) {
  static constexpr Wording kBankExportPending{
      .english = "Progress saved; bank export pending.",
      .chinese = "进度已保存，记录副本待同步。",
      .japanese = "進捗を保存しました。原記録の書き出しは保留中です。"};
  if (!audio_failure.empty()) return std::string(audio_failure);
  // The failure's own text is not shown; it only decides that this fixed wording appears.
  if (!record_failure.empty()) return kBankExportPending.text(language);
  return std::string(message);
}

}  // namespace hq7
