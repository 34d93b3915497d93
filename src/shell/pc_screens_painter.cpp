// The PC versions of the game's own menu screens inside the stage, each drawn only while the game
// shows it, with every choice a cell the hit tests read: endings, chapters, the time chart, the
// game's settings page, the memory-card screens and the name or answer entry.
#include <algorithm>
#include <array>
#include <span>

#include "guest/card_screen_records.h"
#include "guest/manager_record.h"
#include "script/script_data_record.h"
#include "shell/game_text_labels.h"
#include "shell/screen_painters.h"
#include "shell/text_conversion.h"
#include "shell/wording.h"
#include "text/chapter_data.h"
#include "text/ending_list.h"
#include "text/name_grid_view.h"
#include "text/story_text_lookup.h"
#include "text/time_chart.h"

namespace hq7 {
namespace {

using namespace text_format;

constexpr Rgb kReachedEnding{62, 57, 47};
constexpr Rgb kOtherEnding{27, 34, 45};
constexpr Rgb kEventCell{34, 42, 53};
constexpr Rgb kEmptyCell{23, 29, 39};

constexpr Wording kEndings{
    .english = "Endings", .chinese = "结局列表", .japanese = "エンディングリスト"};
constexpr Wording kPressCircle{
    .english = "Press the ○ button", .chinese = "请按○键", .japanese = "○ボタンを押せ"};
constexpr Wording kChapters{.english = "Chapters", .chinese = "章节", .japanese = "チャプター"};
constexpr Wording kChapterWord{.english = "Chapter", .chinese = "章", .japanese = "章"};
constexpr Wording kTimeChart{
    .english = "Time chart", .chinese = "时间图", .japanese = "タイムチャート"};
constexpr Wording kTime{.english = "Time", .chinese = "时间", .japanese = "時間"};
constexpr Wording kPrologue{.english = "Prologue", .chinese = "序章", .japanese = "序章"};
constexpr Wording kGameSettings{
    .english = "Settings", .chinese = "环境设置", .japanese = "環境設定"};
constexpr Wording kAutosaveOff{.english = "Autosave is off.  ○ Confirm",
                               .chinese = "自动保存已关闭。　○ 确认",
                               .japanese = "オートセーブを解除しました。　○ 確認"};
constexpr Wording kAutosave{
    .english = "Autosave", .chinese = "自动保存设置", .japanese = "オートセーブ設定"};
constexpr Wording kIndicator{
    .english = "Autosave indicator", .chinese = "自动保存提示", .japanese = "オートセーブ表示"};
constexpr Wording kAudioOutput{
    .english = "Audio output", .chinese = "声音输出", .japanese = "音声出力"};
constexpr Wording kVibration{.english = "Vibration", .chinese = "振动", .japanese = "振動"};
constexpr Wording kApply{.english = "Apply settings and return",
                         .chinese = "应用设置并返回",
                         .japanese = "設定を反映して戻る"};
constexpr Wording kOn{.english = "On", .chinese = "开", .japanese = "入"};
constexpr Wording kOff{.english = "Off", .chinese = "关", .japanese = "切"};
constexpr Wording kShow{.english = "Show", .chinese = "显示", .japanese = "表示"};
constexpr Wording kHide{.english = "Hide", .chinese = "隐藏", .japanese = "非表示"};
constexpr Wording kStereo{.english = "Stereo", .chinese = "立体声", .japanese = "ステレオ"};
constexpr Wording kMono{.english = "Mono", .chinese = "单声道", .japanese = "モノラル"};
constexpr Wording kChapterSave{
    .english = "Chapter save", .chinese = "章末存档", .japanese = "章末セーブ"};
constexpr Wording kMemoryCard{
    .english = "Memory card", .chinese = "记忆卡", .japanese = "メモリーカード"};
constexpr Wording kYes{.english = "Yes", .chinese = "是", .japanese = "はい"};
constexpr Wording kNo{.english = "No", .chinese = "否", .japanese = "いいえ"};
// The trailing space belongs to the word, since the number is appended directly: "Port 1". kSave
// and kNewSave work the same way.
constexpr Wording kPort{.english = "Port ", .chinese = "接口 ", .japanese = "差込口 "};
constexpr Wording kPortEmpty{
    .english = " · empty", .chinese = " · 未插卡", .japanese = " · 未挿入"};
constexpr Wording kCardConfirm{.english = "Confirm", .chinese = "确认", .japanese = "決定"};
constexpr Wording kSave{.english = "Save ", .chinese = "存档 ", .japanese = "セーブ "};
constexpr Wording kNewSave{.english = "New save ", .chinese = "新存档 ", .japanese = "新規 "};
constexpr Wording kPrevious{.english = "Previous", .chinese = "上一个", .japanese = "前へ"};
constexpr Wording kNext{.english = "Next", .chinese = "下一个", .japanese = "次へ"};
constexpr Wording kBack{.english = "Back", .chinese = "返回", .japanese = "戻る"};
constexpr Wording kHisName{
    .english = "His name", .chinese = "男主角的名字", .japanese = "男主人公の名前"};
constexpr Wording kHerName{
    .english = "Her name", .chinese = "女主角的名字", .japanese = "女主人公の名前"};
constexpr Wording kAnswerHeading{
    .english = "Enter your answer", .chinese = "输入答案", .japanese = "答えの入力"};
constexpr Wording kAnswerHint{
    .english =
        "Answer in hiragana. Click a character, or use the arrow keys and Enter. Press I "
        "to submit.",
    .chinese = "用平假名作答。鼠标点选，或用方向键选字、回车输入。I 键提交。",
    .japanese = "ひらがなで入力。クリックまたは方向キーと Enter で選び、I キーで決定。"};
// Chosen in paint_name_entry only when the language is not Japanese and answer_reference_shown
// holds; otherwise an answer gets kAnswerHint.
constexpr Wording kAnswerReference{
    .english =
        "Japanese hiragana input reference: room = へや; key = かぎ; door = どあ; window = "
        "まど.",
    .chinese = "日语输入参考：房间＝へや；钥匙＝かぎ；门＝どあ；窗户＝まど。",
    .japanese = ""};
// The order is fixed by the cell values: button j reports 0x10000 + j, and an answer entry draws
// only the last two, so reordering this table changes what a click means.
constexpr std::array<Wording, 4> kNameButtons = {{
    {.english = "Previous group", .chinese = "上一组", .japanese = "前の組"},
    {.english = "Next group", .chinese = "下一组", .japanese = "次の組"},
    {.english = "Delete  ×", .chinese = "删除  ×", .japanese = "削除  ×"},
    {.english = "Done  △", .chinese = "决定  △", .japanese = "決定  △"},
}};

// Pairs a number read from CardScreenButtonWords::kPage with the line that paint_card_screen
// writes over that page's image.
struct CardPageMessage {
  std::uint32_t page;
  Wording message;
};
// Searched from front to back by page, so the order is free. A page that is not listed shows its
// image and buttons without a line of text.
constexpr std::array<CardPageMessage, 10> kCardMessages = {{
    {14,
     {.english = "Choose the memory card to save to.",
      .chinese = "选择用来保存进度的记忆卡。",
      .japanese = ""}},
    {19, {.english = "Choose a save slot.", .chinese = "选择存档位置。", .japanese = ""}},
    {20, {.english = "Overwrite this save?", .chinese = "覆盖这个存档吗？", .japanese = ""}},
    {26, {.english = "Saving…", .chinese = "正在保存……", .japanese = ""}},
    {27, {.english = "Save complete.", .chinese = "存档完成。", .japanese = ""}},
    {28, {.english = "Save failed.", .chinese = "存档失败。", .japanese = ""}},
    {34,
     {.english = "Save your progress so far?",
      .chinese = "保存到目前为止的游戏进度吗？",
      .japanese = ""}},
    {35,
     {.english = "Continue without saving your progress?",
      .chinese = "进度不会保存。要继续吗？",
      .japanese = ""}},
    {36,
     {.english = "Are you sure you want to quit the game?",
      .chinese = "确定结束游戏吗？",
      .japanese = ""}},
    {39,
     {.english = "Your progress won't be saved. Is that OK?",
      .chinese = "游戏进度不会保存。仍要退出吗？",
      .japanese = ""}},
}};

// The guest words of the card screens the buttons read.
struct CardScreenButtonWords {
  static constexpr std::uint32_t kPage = CardMessage::kNumber;
  static constexpr std::uint32_t kStep = CardScreenState::kCardState;
  static constexpr std::uint32_t kQuestion = CardDialog::kOpen;
  static constexpr std::uint32_t kAnswer = CardDialog::kCursor;
  static constexpr std::uint32_t kPort = CardPortTable::kSelectedPort;
  // One state word per port, 36 bytes apart: the first port's is at 0x23A000, the second's at
  // 0x23A024.
  static constexpr std::uint32_t kPortStates = 0x23A000;
  static constexpr std::uint32_t kPortStateStride = 36;
  static constexpr std::uint32_t kSlotListShown = CardSlotList::kShown;
  static constexpr std::uint32_t kSingleSlot = CardSlotList::kSingleSlot;
  static constexpr std::uint32_t kRecordCount = CardSlotList::kEntryCount;
  // A table of 4-byte guest pointers, one per row of the list, so a record is reached by two
  // loads: first its address here, then its fields.
  static constexpr std::uint32_t kRecords = CardSlotList::kRowTable;
  // Unlike the addresses around it, this is an offset inside a record and must be added to the
  // record's address.
  static constexpr std::uint32_t kRecordInUse = CardSlotView::kFilled;
  static constexpr std::uint32_t kNewRecordNumber = CardSlotList::kFirstEmpty;
  static constexpr std::uint32_t kSlotButton = CardSlotList::kRow;
};

// The game's texts the screens compare before they show a word.
struct ScreenTexts {
  static constexpr std::uint32_t kPressCircle = 0x229738;
  static constexpr std::uint32_t kChapter = 0x238220;
  static constexpr std::uint32_t kYes = 0x235ED8;
  static constexpr std::uint32_t kNo = 0x235EE0;
};

constexpr std::uint32_t kPortEmptyState = 2;

// Only a view of text's bytes: the string must outlive the span, so it is used inside the same
// call expression.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// In Japanese a phrase without an entry shows the game's own text of it.
std::string phrase(const PaintView& view, std::string_view group, std::uint32_t index,
                   const std::string& key) {
  return phrase_text(view.tables, group, index, key, view.language);
}

// Bytes that the code page cannot decode raise std::runtime_error; shift_jis_or_empty is the form
// for drawing that must go on.
std::string shift_jis_text(const std::string& bytes) {
  return wide_to_utf8(decode_code_page_932(bytes_of(bytes)));
}

// The text of a Shift-JIS string, or nothing when it is not text of the code page.
std::string shift_jis_or_empty(const std::string& bytes) {
  try {
    return shift_jis_text(bytes);
  } catch (const std::runtime_error&) {
    return {};
  }
}

// The left, top and right edges inside the margin, in the order the structured bindings take them.
// A painter that needs the lower edge works from the stage's own bottom.
struct Margins {
  std::int32_t l, t, r;
};
Margins margins(const ClientRect& s, std::int32_t m) {
  return {s.left + m, s.top + m, s.right - m};
}

// Lays the endings out in rows of ten, recording a cell for each whether reached or not, then
// writes the focused one's text under the grid.
void paint_endings(PaintView& view, const ClientRect& s, const SystemMenuState& menu) {
  Canvas& canvas = view.canvas;
  const std::int32_t w = s.width();
  const std::int32_t m = std::max(w / 24, 6);
  const auto [l, t, r] = margins(s, m);
  canvas.text({l, t, r, t + 36}, kEndings.in(view.language), {FontRole::kTitle}, colours::kText,
              kSingleLine | kEndEllipsis);
  const std::vector<EndingListEntry> entries = read_ending_list(view.ram);
  const auto n = static_cast<std::int32_t>(entries.size());
  // Rounds up, so 23 endings take 3 rows.
  const std::int32_t rows = (n + 9) / 10;
  // An empty list stops here with only the heading, before the row height is divided by rows.
  if (rows == 0) return;
  const std::int32_t cw = (w - 2 * m) / 10;
  // The rows share what is left after the margins and 70 pixels, up to 53 each: a 640 x 448 stage
  // has m = 26, so three rows could have 108 and get 53.
  const std::int32_t ch = std::min((s.bottom - (s.top + 2 * m) - 70) / rows, 53);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t column = i % 10;
    const std::int32_t row = i / 10;
    // The right and bottom edges stop 3 pixels short of the next cell, which leaves the page
    // colour as a gap and makes a click there miss.
    const ClientRect rect{l + column * cw, t + 48 + row * ch, l - 3 + (column + 1) * cw,
                          t + 45 + (row + 1) * ch};
    // The value is the 0-based index, the same number menu.screen_value is compared with; the
    // label drawn in the cell is one higher.
    view.state.screen_cells.push_back({rect, i});
    const EndingListEntry& entry = entries[static_cast<std::size_t>(i)];
    const bool shown = entry.reached || entry.lit;
    canvas.fill(rect, shown ? kReachedEnding : kOtherEnding);
    if (i == menu.screen_value) canvas.frame(rect, colours::kGold);
    canvas.text(rect, std::to_string(i + 1), {FontRole::kHint},
                shown ? colours::kGold : colours::kGrey, kCenter | kVCenter | kSingleLine);
  }
  // The focus comes from the menu state and may lie outside the list, so it is tested before it is
  // used as an index.
  if (menu.screen_value < 0 || menu.screen_value >= n) return;
  const EndingListEntry& focused = entries[static_cast<std::size_t>(menu.screen_value)];
  std::string description;
  // Lit wins over reached: a lit ending shows the button prompt instead of its name, and nothing
  // if the game is not showing that text.
  if (focused.lit) {
    if (game_text_shown(view.ram, ScreenTexts::kPressCircle))
      description = kPressCircle.text(view.language);
  } else if (focused.reached) {
    description = phrase(view, std::string(view.story) + "-end",
                         static_cast<std::uint32_t>(menu.screen_value), focused.name);
  }
  canvas.text({l, t + 52 + rows * ch, r, s.bottom}, description, {FontRole::kBody}, colours::kText,
              kWordBreak);
}

// Draws a window of up to eight chapters from list.first_row. The row pitch is fixed first,
// because the font choice depends on it.
void paint_chapters(PaintView& view, const ClientRect& s, const SystemMenuState& menu) {
  Canvas& canvas = view.canvas;
  const std::int32_t m = std::max(s.width() / 22, 6);
  const auto [l, t, r] = margins(s, m);
  canvas.text({l, t, r, t + 35}, kChapters.in(view.language), {FontRole::kTitle}, colours::kText,
              kSingleLine);
  // The two branches meet at the limit: a height of 244 gives (244 - 100) / 8 = 18, the pitch of
  // smaller stages. A height of 448 gives 43.
  const std::int32_t p = s.height() >= 244 ? std::min((s.height() - 100) / 8, 56) : 18;
  const ChapterList list = read_chapter_list(view.ram);
  const std::string word =
      game_text_shown(view.ram, ScreenTexts::kChapter) ? kChapterWord.text(view.language) : "";
  const auto count = static_cast<std::int32_t>(list.rows.size());
  // A negative first_row starts at chapter 0 but is still subtracted for y, so with first_row = -2
  // chapter 0 is drawn in the third place.
  for (std::int32_t k = std::max(list.first_row, 0); k < list.first_row + 8 && k < count; ++k) {
    const ChapterRow& row = list.rows[static_cast<std::size_t>(k)];
    const std::int32_t y = t + 43 + (k - list.first_row) * p;
    const ClientRect rect{l, y, r, y + p - 3};
    // Records the index in the whole list, not the place in the window, so scrolling does not
    // change what a cell means.
    view.state.screen_cells.push_back({rect, k});
    const bool focused = k == menu.screen_value;
    canvas.fill(rect, focused ? colours::kFocusedRow : colours::kRow);
    if (focused) canvas.fill({l, y, l + 3, y + p - 3}, colours::kGold);
    const std::string number = std::to_string(row.number);
    const std::string title = phrase(view, std::string(view.story) + "-chap",
                                     static_cast<std::uint32_t>(row.chapter), row.title);
    // English puts the word before the number, "Chapter 3", and the other languages after it,
    // "3章". The word is blank while the game is not showing its own.
    const std::string label =
        (view.language == kLanguageEnglish ? word + " " + number : number + word) + "   " + title;
    // The overlay font grows with the window, so it is used only when the pitch leaves it 4 pixels
    // to spare; otherwise the body font is the starting point.
    const FontRole role = view.overlay_font_height + 4 <= p ? FontRole::kOverlay : FontRole::kBody;
    // The line steps down until the row holds its height; a title too long for the row's width
    // ends in an ellipsis instead.
    const ClientRect box{l + 10, y, r - 8, y + p - 3};
    const FontChoice font = step_down_font(
        {role}, role_font_height(role, view.overlay_font_height), [&](FontChoice choice) {
          return canvas.measure(box, label, choice, kSingleLine).height() <= box.height() - 2;
        });
    canvas.text(box, label, font, focused ? colours::kGold : colours::kText,
                kSingleLine | kVCenter | kEndEllipsis);
  }
}

// Pads to two places for the clock labels: 7 gives "07" and 12 stays "12".
std::string two_digits(std::int32_t value) {
  const std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

// Draws a column of times and four columns of events. The scroll position and the cursor both come
// from the chart read from guest memory, which is why no menu state is passed in.
void paint_time_chart(PaintView& view, const ClientRect& s) {
  Canvas& canvas = view.canvas;
  const std::int32_t w = s.width();
  const std::int32_t h = s.height();
  const std::int32_t m = std::max(w / 40, 4);
  const auto [l, t, r] = margins(s, m);
  const std::int32_t lw = std::max(w / 9, 42);
  // The four event columns share the width left by the time column: at w = 640, m is 16 and lw is
  // 71, so cw = (640 - 71 - 32) / 4 = 134.
  const std::int32_t cw = (w - lw - 2 * m) / 4;
  const std::int32_t rp = h >= 308 ? std::min((h - 116) / 6, 53) : 16;
  canvas.text({l, t, r, t + 32}, kTimeChart.in(view.language), {FontRole::kTitle}, colours::kText,
              kSingleLine);
  canvas.text({l, t + 38, l + lw, t + 68}, kTime.in(view.language), {FontRole::kBody},
              colours::kGold, kSingleLine | kVCenter);
  const TimeChartView chart = read_chart_titles(view.ram);
  // The headings sit at 2 to 5 in the phrase group, while chart.headings counts from 0.
  for (std::int32_t c = 0; c < 4; ++c)
    canvas.text({l + lw + c * cw, t + 38, l + lw + (c + 1) * cw, t + 68},
                phrase(view, "vi4v-head", static_cast<std::uint32_t>(c + 2),
                       chart.headings[static_cast<std::size_t>(c)]),
                {FontRole::kBody}, colours::kGold, kCenter | kSingleLine);
  // Finds the event at a place, or null when there is none. The pointer leads into chart.cells, so
  // it is good only as long as chart is.
  const auto titled = [&](std::int32_t row, std::int32_t column) -> const TimeChartCell* {
    for (const TimeChartCell& cell : chart.cells)
      if (cell.row == row && cell.column == column) return &cell;
    return nullptr;
  };
  const auto row_count = static_cast<std::int32_t>(chart.rows.size());
  for (std::int32_t row = std::max(chart.first_row, 0);
       row < chart.first_row + 12 && row < row_count; ++row) {
    const std::int32_t y = t + 68 + (row - chart.first_row) * rp;
    const TimeChartRow& hour = chart.rows[static_cast<std::size_t>(row)];
    // A negative hour marks the prologue row, which has a word in place of a clock time.
    const std::string label = hour.hour < 0 ? kPrologue.text(view.language)
                                            : two_digits(hour.hour) + ":" + two_digits(hour.minute);
    canvas.text({l, y, l + lw, y + rp}, label, {FontRole::kHint}, colours::kGrey,
                kSingleLine | kVCenter);
    for (std::int32_t c = 0; c < 4; ++c) {
      const ClientRect rect{l + lw + c * cw, y, l + lw + (c + 1) * cw - 2, y + rp - 2};
      const TimeChartCell* cell = titled(row, c);
      canvas.fill(rect, cell != nullptr ? kEventCell : kEmptyCell);
      // Framed before the test for an empty cell, so the cursor stays visible where there is no
      // event.
      if (row == chart.cursor_row && c == chart.cursor_column) canvas.frame(rect, colours::kGold);
      if (cell == nullptr) continue;
      canvas.text(
          {rect.left + 3, y, l + lw + (c + 1) * cw - 5, y + rp - 2},
          phrase(view, "vi4v-time", static_cast<std::uint32_t>(cell->title_id), cell->title),
          {FontRole::kHint}, colours::kText, kCenter | kVCenter | kSingleLine | kEndEllipsis);
      // Reached only for cells with an event, so empty ones cannot be clicked. Row and column are
      // packed in one value: row 5, column 2 gives 22, and dividing by 4 gives them back.
      view.state.screen_cells.push_back({rect, 4 * row + c});
    }
  }
  // Repeats the title under the cursor with word wrap, since the cell may have cut it with an
  // ellipsis. A cursor on an empty cell writes nothing.
  if (const TimeChartCell* cell = titled(chart.cursor_row, chart.cursor_column))
    canvas.text({l, t + 74 + 12 * rp, r, s.bottom},
                phrase(view, "vi4v-time", static_cast<std::uint32_t>(cell->title_id), cell->title),
                {FontRole::kBody}, colours::kText, kWordBreak);
}

// Shows either the notice that autosave is off or the five settings rows; the two never appear
// together.
void paint_game_settings(PaintView& view, const ClientRect& s, const SystemMenuState& menu) {
  Canvas& canvas = view.canvas;
  const std::uint32_t language = view.language;
  const std::int32_t m = std::max(s.width() / 20, 8);
  const auto [l, t, r] = margins(s, m);
  // The branches meet at a height of 300, where a tenth is 30; a height of 448 gives 44.
  const std::int32_t rp = s.height() >= 300 ? std::min(s.height() / 10, 66) : 30;
  canvas.text({l, t, r, t + 40}, kGameSettings.in(language), {FontRole::kTitle}, colours::kText,
              kSingleLine);
  if (menu.settings_page_flag) {
    const ClientRect rect{l, t + 64, r, t + 64 + rp};
    canvas.text(rect, kAutosaveOff.in(language), {FontRole::kBody}, colours::kGold,
                kSingleLine | kVCenter);
    // 0x10000 keeps the notice's confirm apart from the row values 0 to 4 used below.
    view.state.screen_cells.push_back({rect, 0x10000});
    return;
  }
  const auto& values = menu.settings_values;
  const auto on_off = [&](bool on) { return (on ? kOn : kOff).text(language); };
  // The row order gives the cell values, so it must match the game's own. Vibration packs two
  // players in one number: 0 is on for both, 1 turns only the second off, 2 only the first, and 3
  // both. The last row is an action and has no value to show.
  const std::array<std::pair<Wording, std::string>, 5> rows = {{
      {kAutosave, on_off(values[0] != 0)},
      {kIndicator, (values[1] != 0 ? kShow : kHide).text(language)},
      {kAudioOutput, (values[2] != 0 ? kStereo : kMono).text(language)},
      {kVibration, on_off(values[3] < 2) + "     2P  " + on_off(values[3] % 2 == 0)},
      {kApply, ""},
  }};
  for (std::int32_t i = 0; i < 5; ++i) {
    const std::int32_t y = t + 54 + i * rp;
    const ClientRect rect{l, y, r, y + rp - 4};
    view.state.screen_cells.push_back({rect, i});
    const bool focused = i == menu.screen_value;
    canvas.fill(rect, focused ? colours::kFocusedRow : colours::kRow);
    if (focused) canvas.fill({l, y, l + 3, y + rp - 4}, colours::kGold);
    canvas.text({l + 11, y, r - 8, y + rp - 4},
                rows[static_cast<std::size_t>(i)].first.in(language), {FontRole::kOverlay},
                focused ? colours::kGold : colours::kText, kSingleLine | kVCenter);
    // Uses the same row as the caption but is aligned right, so the two share a line without a
    // column being measured.
    canvas.text({l + 11, y, r - 10, y + rp - 4}, rows[static_cast<std::size_t>(i)].second,
                {FontRole::kOverlay}, colours::kGold, kSingleLine | kVCenter | kRight);
  }
}

bool is_one_of(std::uint32_t value, std::initializer_list<std::uint32_t> values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// The card states that draw one Confirm cell, so that a mouse alone can go on: every notice that
// waits for a confirm (on the auto-save set-up the slot notice, the card request's outcomes, the
// write's notices and the chosen record's; on the other card screens the card request's outcomes,
// the slots' status, the chosen record's notices, the card change and the write's outcomes), and
// the direct save's writing states.
bool draws_confirm_cell(std::uint32_t screen, std::uint32_t step) {
  // The lists overlap but are not interchangeable: 8 confirms only on the auto-save set-up and 24
  // only on the other screens.
  if (screen == kAutosaveSetupScreen) return is_one_of(step, {8, 13, 14, 21, 22, 23, 31, 49});
  return is_one_of(step, {13, 14, 24, 31, 33, 37, 38, 41, 42, 43, 49});
}

// Picks one set of buttons, in this order: an open question, the port choice, a lone Confirm, then
// the slot list. Values are grouped by kind: ports from 0x100, slots from 0x200, paging from
// 0x300, Confirm 0x400 and Back 0x401.
void paint_card_buttons(PaintView& view, const ClientRect& s, std::int32_t m,
                        std::uint32_t screen) {
  GuestRam& ram = view.ram;
  const std::uint32_t language = view.language;
  const std::int32_t h = s.height();
  // The row starts at 64% of the height, just below the message line that ends at 61%: 286 and 273
  // for a height of 448.
  ScreenCellRow row{s.left, s.width(), m, s.top + h * 64 / 100, h};
  const std::uint32_t step = ram.load32(CardScreenButtonWords::kStep);
  // Tested before the step, because an open question takes over whatever step the card screen is
  // in.
  if (ram.load32(CardScreenButtonWords::kQuestion) != 0) {
    const std::uint32_t answer = ram.load32(CardScreenButtonWords::kAnswer);
    // The cell value is the answer word itself, so Yes is 1 although it stands first.
    draw_screen_cell(view, row, 1, 0, 2, kYes.in(language), answer == 1);
    draw_screen_cell(view, row, 0, 1, 2, kNo.in(language), answer == 0);
    return;
  }
  if (step == 32 || (step == 7 && screen == kAutosaveSetupScreen)) {
    for (std::uint32_t port = 0; port < 2; ++port) {
      std::string label = kPort.text(language) + std::to_string(port + 1);
      // An empty port is only labelled as such; its cell is still drawn and can be chosen.
      if (ram.load32(CardScreenButtonWords::kPortStates +
                     CardScreenButtonWords::kPortStateStride * port) == kPortEmptyState)
        label += kPortEmpty.text(language);
      draw_screen_cell(view, row, static_cast<std::int32_t>(0x100 + port),
                       static_cast<std::int32_t>(port), 2, label,
                       ram.load32(CardScreenButtonWords::kPort) == port);
    }
    return;
  }
  if (draws_confirm_cell(screen, step)) {
    // One column makes the cell span the row. It is drawn as selected because there is no other
    // choice.
    draw_screen_cell(view, row, 0x400, 0, 1, kCardConfirm.in(language), true);
    return;
  }
  // Slots are offered only in these two steps, and only while the list is up and not limited to a
  // single slot.
  if (!is_one_of(step, {16, 34}) || ram.load32(CardScreenButtonWords::kSlotListShown) == 0 ||
      ram.load32(CardScreenButtonWords::kSingleSlot) != 0)
    return;
  const std::uint32_t records = ram.load32(CardScreenButtonWords::kRecordCount);
  // The minimum is taken while the count is still unsigned, so a huge value becomes 3 and not a
  // negative number. The full count is kept for the paging test below.
  const auto k = static_cast<std::int32_t>(std::min<std::uint32_t>(records, 3));
  for (std::int32_t i = 0; i < k; ++i) {
    const std::uint32_t record =
        ram.load32(CardScreenButtonWords::kRecords + 4 * static_cast<std::uint32_t>(i));
    // Numbers in guest memory count from 0 and labels from 1. A filled record shows its own
    // number, an unused one the number of the first empty slot.
    const std::string label =
        ram.load32(record + CardScreenButtonWords::kRecordInUse) != 0
            ? kSave.text(language) + std::to_string(ram.load32(record) + 1)
            : kNewSave.text(language) +
                  std::to_string(ram.load32(CardScreenButtonWords::kNewRecordNumber) + 1);
    // The value tells the place in the row, not the save number, and it is the place that is
    // compared with the game's selected row.
    draw_screen_cell(
        view, row, 0x200 + i, i, k, label,
        ram.load32(CardScreenButtonWords::kSlotButton) == static_cast<std::uint32_t>(i));
  }
  // Moves down by the cell height that draw_screen_cell uses plus a gap of 5: 44 + 5 = 49 for a
  // height of 448. A change to that height must be made here too.
  row.top += std::max(32, h / 10) + 5;
  if (records > 3) {
    draw_screen_cell(view, row, 0x300, 0, 3, kPrevious.in(language), false);
    draw_screen_cell(view, row, 0x301, 1, 3, kNext.in(language), false);
  }
  // Stays in the third column whether or not the paging cells are drawn, so it does not move, and
  // it is there even for an empty list.
  draw_screen_cell(view, row, 0x401, 2, 3, kBack.in(language), false);
}

// Layers a card screen from back to front: heading, the page's image, the message line, then the
// buttons that record the hit cells.
void paint_card_screen(
    PaintView& view, const ClientRect& s, std::uint32_t screen,
    const std::function<const platform::RasterFrame&(std::uint32_t)>& page_image) {
  Canvas& canvas = view.canvas;
  const std::uint32_t page = view.ram.load32(CardScreenButtonWords::kPage);
  const std::int32_t w = s.width();
  const std::int32_t h = s.height();
  const std::int32_t m = std::max(w / 16, 8);
  const auto [l, t, r] = margins(s, m);
  (void)t;
  // The caller fills the page for card screens but does not clear the cells, so it is done here
  // before the buttons append theirs. Without it, cells from the last paint would pile up.
  view.state.screen_cells.clear();
  canvas.text({l, s.top + h / 10, r, s.top + h / 6},
              (screen == kChapterSaveScreen ? kChapterSave : kMemoryCard).in(view.language),
              {FontRole::kTitle}, colours::kGold, kSingleLine | kVCenter);
  const platform::RasterFrame& image = page_image(page);
  if (!image.pixels.empty()) canvas.image(s, image);
  // The lines in the table are for the other languages; in Japanese the page image stands without
  // one.
  if (view.language != kLanguageJapanese) {
    for (const CardPageMessage& message : kCardMessages) {
      if (message.page != page) continue;
      canvas.text({l, s.top + h / 2, r, s.top + h * 61 / 100}, message.message.in(view.language),
                  {FontRole::kBody}, colours::kText,
                  kCenter | kVCenter | kSingleLine | kEndEllipsis);
    }
  }
  paint_card_buttons(view, s, m, screen);
}

// The answer reference of the vi4v answer on its one question.
bool answer_reference_shown(const PaintView& view, const NameGridGroup& group) {
  if (view.story != "vi4v" || group.slot != 3) return false;
  GuestRam& ram = view.ram;
  // Follows the manager record to the script record, then takes the image's base and the read
  // position, both as guest addresses.
  const std::uint32_t script = ram.load32(ram.manager_address() + ManagerRecord::kScriptData);
  const std::uint32_t base = ram.load32(script + ScriptDataRecord::kImageBase);
  const std::uint32_t position = ram.load32(script + ScriptDataRecord::kReadPointer0);
  // The order matters: position is known to be at or above base before the unsigned subtraction,
  // and the two bytes are read only once the block and the offset match. Those bytes confirm that
  // this is the expected script image.
  return position >= base && ram.load32(script + ScriptDataRecord::kCurrentBlock) == 0x15 &&
         position - base == 0xF7D79 && ram.load8(base + 0xF7D5F) == 0x81 &&
         ram.load8(base + 0xF7D60) == 0x18;
}

// Splits a Shift-JIS string into one UTF-8 string per character, so each can be centred in its own
// place. Undecodable input raises std::runtime_error, which the caller handles.
std::vector<std::string> characters_of(const std::string& shift_jis) {
  const std::wstring wide = decode_code_page_932(bytes_of(shift_jis));
  std::vector<std::string> characters;
  for (std::size_t index = 0; index < wide.size(); ++index) {
    std::size_t length = 1;
    // Where wchar_t is 16 bits, a character beyond the basic plane takes two units; they are kept
    // together, since half a pair is not a character. With a wider wchar_t the test is false.
    if (sizeof(wchar_t) == 2 && wide[index] >= 0xD800 && wide[index] <= 0xDBFF &&
        index + 1 < wide.size())
      length = 2;
    characters.push_back(wide_to_utf8(std::wstring_view(wide).substr(index, length)));
    // The loop adds the other one, so a pair moves the index by two in all.
    index += length - 1;
  }
  return characters;
}

// Draws the heading and the name so far, then either the question that confirms it or the
// character grid with its buttons. The cells are appended to name_cells, which the caller has
// already cleared.
void paint_name_entry(PaintView& view, const ClientRect& s, const NameGridGroup& group) {
  Canvas& canvas = view.canvas;
  const std::uint32_t language = view.language;
  const std::int32_t m = std::max(s.width() / 32, 4);
  const auto [l, t, r] = margins(s, m);
  const std::int32_t h = s.height();
  const Wording& heading = group.slot == 0 ? kHisName : group.slot == 1 ? kHerName : kAnswerHeading;
  canvas.text({l, t, r, t + 36}, heading.in(language), {FontRole::kTitle}, colours::kText,
              kSingleLine);
  // At least 1, so the division below is defined; the loop over the places uses the real count and
  // draws none for 0.
  const std::int32_t positions = std::max(group.positions, 1);
  const std::int32_t bw = std::max(1, std::min((r - l) / positions, 36));
  std::vector<std::string> name;
  try {
    // A name that cannot be decoded leaves the list empty, and the places are then drawn as lines
    // without characters.
    name = characters_of(group.name);
  } catch (const std::runtime_error&) {
  }
  for (std::int32_t i = 0; i < group.positions; ++i) {
    canvas.fill({l + i * bw, t + 69, l + i * bw + bw - 3, t + 70}, colours::kGrey);
    // The line marks a place whether filled or not. Characters beyond group.positions are not
    // drawn.
    if (static_cast<std::size_t>(i) < name.size())
      canvas.text({l + i * bw, t + 37, l + i * bw + bw - 3, t + 68},
                  name[static_cast<std::size_t>(i)], {FontRole::kTitle}, colours::kGold,
                  kCenter | kSingleLine);
  }
  // While the game asks for confirmation, only these two cells exist; the return keeps the grid
  // out of the hit tests.
  if (group.confirming != 0) {
    canvas.text({l, t + 82, r, t + 118},
                wide_to_utf8(confirm_player_name(view.ram, language, group)), {FontRole::kBody},
                colours::kText, kSingleLine);
    // Here Yes is 0 and No is 1, the reverse of the card screens' question. A word the game is not
    // showing leaves the label blank, but the cell is still recorded.
    draw_name_cell(view, {l, t + 124, l + 110, t + 168}, 0,
                   game_text_shown(view.ram, ScreenTexts::kYes) ? kYes.in(language) : "",
                   group.option == 0);
    draw_name_cell(view, {l + 116, t + 124, l + 226, t + 168}, 1,
                   game_text_shown(view.ram, ScreenTexts::kNo) ? kNo.in(language) : "",
                   group.option == 1);
    return;
  }
  const std::int32_t cw = std::max(1, (r - l) / 15);
  // The branches meet at 592, where (592 - 160) / 9 = 48. A height of 448 gives 32, and the floor
  // of 1 covers tiny stages.
  const std::int32_t ch = h >= 592 ? 48 : std::max(1, (h - 160) / 9);
  const NameGridCell* cursor_cell = nullptr;
  for (const NameGridCell& cell : group.cells) {
    // A blank place in the grid gets neither a drawing nor a hit cell, so it cannot be clicked.
    if (cell.attribute == ' ' || cell.text.empty()) continue;
    const ClientRect rect{l + cell.column * cw, t + 80 + cell.row * ch,
                          l + cell.column * cw + cw - 2, t + 78 + (cell.row + 1) * ch};
    // The value is the cell's own index, not its position in the vector, because skipped cells
    // would make the two differ.
    draw_name_cell(view, rect, cell.index, shift_jis_or_empty(cell.text),
                   cell.index == group.cursor);
    if (cell.index == group.cursor) cursor_cell = &cell;
  }
  // The button row follows nine grid rows, but moves up on a low stage so that its lower edge
  // stays 2 pixels inside the margin.
  const std::int32_t yb = std::min(s.bottom - m - 38, t + 90 + 9 * ch);
  const bool answer = group.slot >= 2;
  // The hint starts at t + 88 + 6 * ch and ends at yb - 4, so this condition leaves it at least ch
  // + 8 pixels; with less room it is left out.
  if (answer && yb - (t + 80) >= 7 * ch + 20) {
    const bool reference = language != kLanguageJapanese && answer_reference_shown(view, group);
    canvas.text({l, t + 88 + 6 * ch, r, yb - 4},
                (reference ? kAnswerReference : kAnswerHint).in(language), {FontRole::kHint},
                colours::kGrey, kWordBreak);
  }
  // Shows how the character under the cursor is read. It can use the left of the button row
  // because an answer has no group buttons there.
  if (answer && language != kLanguageJapanese && cursor_cell != nullptr) {
    const std::string kana = shift_jis_or_empty(cursor_cell->text);
    if (const std::optional<std::string> reading = kana_reading(kana))
      canvas.text({l, yb, r, yb + 36}, kana + "   " + *reading, {FontRole::kHint}, colours::kGold,
                  kSingleLine | kVCenter);
  }
  const std::int32_t b = std::max(1, (r - l) / 4);
  // An answer skips the two group buttons, but the other two keep their quarter of the width, and
  // their values stay 0x10002 and 0x10003.
  for (std::int32_t j = answer ? 2 : 0; j < 4; ++j)
    draw_name_cell(view, {l + j * b, yb, l + (j + 1) * b - 2, yb + 36}, 0x10000 + j,
                   kNameButtons[static_cast<std::size_t>(j)].in(language), false);
}

}  // namespace

// Looks up one whole character by exact match and gives nothing for other text, so the caller
// draws no reading for it. Small kana read as their full-size forms, and the last two entries
// return themselves since they have no sound alone.
std::optional<std::string> kana_reading(std::string_view utf8) {
  struct Kana {
    std::string_view kana;
    std::string_view reading;
  };
  static constexpr Kana kTable[] = {
      {"あ", "a"},  {"い", "i"},  {"う", "u"},  {"え", "e"},  {"お", "o"},   {"か", "ka"},
      {"き", "ki"}, {"く", "ku"}, {"け", "ke"}, {"こ", "ko"}, {"さ", "sa"},  {"し", "shi"},
      {"す", "su"}, {"せ", "se"}, {"そ", "so"}, {"た", "ta"}, {"ち", "chi"}, {"つ", "tsu"},
      {"て", "te"}, {"と", "to"}, {"な", "na"}, {"に", "ni"}, {"ぬ", "nu"},  {"ね", "ne"},
      {"の", "no"}, {"は", "ha"}, {"ひ", "hi"}, {"ふ", "fu"}, {"へ", "he"},  {"ほ", "ho"},
      {"ま", "ma"}, {"み", "mi"}, {"む", "mu"}, {"め", "me"}, {"も", "mo"},  {"や", "ya"},
      {"ゆ", "yu"}, {"よ", "yo"}, {"ら", "ra"}, {"り", "ri"}, {"る", "ru"},  {"れ", "re"},
      {"ろ", "ro"}, {"わ", "wa"}, {"を", "wo"}, {"ん", "n"},  {"が", "ga"},  {"ぎ", "gi"},
      {"ぐ", "gu"}, {"げ", "ge"}, {"ご", "go"}, {"ざ", "za"}, {"じ", "ji"},  {"ず", "zu"},
      {"ぜ", "ze"}, {"ぞ", "zo"}, {"だ", "da"}, {"ぢ", "ji"}, {"づ", "zu"},  {"で", "de"},
      {"ど", "do"}, {"ば", "ba"}, {"び", "bi"}, {"ぶ", "bu"}, {"べ", "be"},  {"ぼ", "bo"},
      {"ぱ", "pa"}, {"ぴ", "pi"}, {"ぷ", "pu"}, {"ぺ", "pe"}, {"ぽ", "po"},  {"ぁ", "a"},
      {"ぃ", "i"},  {"ぅ", "u"},  {"ぇ", "e"},  {"ぉ", "o"},  {"ゃ", "ya"},  {"ゅ", "yu"},
      {"ょ", "yo"}, {"っ", "っ"}, {"ー", "ー"},
  };
  // Stops the build if an entry is lost or added by accident; change the number together with the
  // table.
  static_assert(std::size(kTable) == 81);
  for (const Kana& kana : kTable)
    if (kana.kana == utf8) return std::string(kana.reading);
  return std::nullopt;
}

// Paints at most one menu or card screen, then the name entry over it if one is up. The order of
// the tests decides which wins: the four menu screens come before the card screens.
void paint_pc_screens(
    PaintView& view, const ClientRect& s, const SystemMenuState& menu,
    const std::function<const platform::RasterFrame&(std::uint32_t)>& page_image) {
  Canvas& canvas = view.canvas;
  GuestRam& ram = view.ram;
  const bool running = ram.load32(SystemMenuWords::kMenuOpen) != 0;
  const std::uint32_t screen = ram.load32(SystemMenuWords::kScreen);
  const auto menu_screen = [&](std::int32_t wanted) {
    // The number alone is not enough: without menu.present it does not count as a screen being
    // shown.
    return menu.present && menu.screen == wanted;
  };
  // Clears the old cells together with the old picture, so a click cannot hit something that is no
  // longer drawn.
  const auto begin = [&] {
    canvas.fill(s, colours::kPage);
    view.state.screen_cells.clear();
  };
  if (menu_screen(3)) {
    begin();
    paint_endings(view, s, menu);
  } else if (menu_screen(2)) {
    begin();
    paint_chapters(view, s, menu);
  } else if (menu_screen(1)) {
    begin();
    paint_time_chart(view, s);
  } else if (menu_screen(4)) {
    begin();
    paint_game_settings(view, s, menu);
  } else if (running && is_game_card_screen(screen, view.state.card_confirm)) {
    canvas.fill(s, colours::kPage);
    paint_card_screen(view, s, screen, page_image);
  }
  // Done on each call and before the test below, so that closing the name entry also removes its
  // cells.
  view.state.name_cells.clear();
  NameGridGroup group = name_grid_cell(ram, ram.manager_address());
  if (group.valid != 1) return;
  // Covers the whole stage again, hiding any screen painted above.
  canvas.fill(s, colours::kPage);
  paint_name_entry(view, s, group);
  // Must stay after the painting, which reads the group's name and cells and keeps a pointer to
  // the cell under the cursor.
  group.destroy();
}

}  // namespace hq7
