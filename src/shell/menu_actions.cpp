/*
 * Turns the state of the game and the window into one column of clickable rows, and turns a chosen
 * row back into input or a window action. game_menu_actions picks a single group of rows from
 * guest memory and PlayerWindowState, then lays them out once their number is known. A click is
 * matched to an index by menu_action_at, and run_menu_action rebuilds the list before it acts on
 * that index. Performing a row sets pad bits or fields in PlayerWindowState, or calls the host. No
 * list is kept here between calls, so the rows follow the state at the time of the call.
 */
#include "shell/menu_actions.h"

#include <algorithm>
#include <array>

#include "guest/manager_record.h"
#include "shell/game_text_labels.h"
#include "shell/pad_keys.h"
#include "shell/text_conversion.h"

namespace hq7 {
namespace {

using Kind = MenuActionKind;

// The keys named in these labels are plain text; nothing here binds them, so a changed key needs
// its label changed in all three languages.
constexpr Wording kRetrySave{
    .english = "Retry save · F5", .chinese = "重试保存 · F5", .japanese = "セーブを再試行 · F5"};
constexpr Wording kCancelSaveRereadCard{.english = "Cancel save, reread card · F8",
                                        .chinese = "取消保存并重读记忆卡 · F8",
                                        .japanese = "セーブを中止しカードを読み直す · F8"};
constexpr Wording kCancelSaveKeepCard{.english = "Cancel save, keep card as it is · F8",
                                      .chinese = "取消保存，记忆卡保持原样 · F8",
                                      .japanese = "セーブを中止しカードはそのまま · F8"};
constexpr Wording kConfirm{.english = "Confirm", .chinese = "确定", .japanese = "決定"};
constexpr Wording kCancel{.english = "Cancel", .chinese = "取消", .japanese = "取消"};
constexpr Wording kResumeGame{
    .english = "Resume game", .chinese = "返回游戏", .japanese = "ゲームに戻る"};
constexpr Wording kSettingsF1{
    .english = "Settings · F1", .chinese = "设置 · F1", .japanese = "設定 · F1"};
// Ends in a space because the slot number is appended directly; kSaveToSlot does the same.
constexpr Wording kAutosaveSlot{
    .english = "Autosave slot ", .chinese = "自动保存槽 ", .japanese = "オートセーブ先 "};
constexpr Wording kSaveToSlot{
    .english = "Save to slot ", .chinese = "保存到槽位 ", .japanese = "セーブ先 "};
constexpr Wording kShowFirstSlots{
    .english = "Show slots 1–5", .chinese = "查看槽位 1–5", .japanese = "スロット 1–5"};
constexpr Wording kShowLastSlots{
    .english = "Show slots 6–10", .chinese = "查看槽位 6–10", .japanese = "スロット 6–10"};
constexpr Wording kMemoryCardTab{.english = "Memory card · Tab",
                                 .chinese = "原版记忆卡 · Tab",
                                 .japanese = "メモリーカード · Tab"};
constexpr Wording kChapterSave{
    .english = "Chapter save", .chinese = "章末存档", .japanese = "章末セーブ"};
constexpr Wording kMemoryCard{
    .english = "Memory card", .chinese = "记忆卡", .japanese = "メモリーカード"};
constexpr Wording kInDevelopment{
    .english = "Page in development", .chinese = "原资料页待恢复", .japanese = "復元中"};
constexpr Wording kBackToMenu{
    .english = "Back to menu", .chinese = "返回菜单", .japanese = "メニューに戻る"};
// Has the same English as kContinue but another use: this one dismisses a game notice, while
// kContinue opens the Continue popup. The other two languages tell them apart.
constexpr Wording kContinueNotice{.english = "Continue", .chinese = "继续", .japanese = "続ける"};
constexpr Wording kStopAuto{
    .english = "Stop auto  △", .chinese = "停止自动推进  △", .japanese = "自動送り停止  △"};
constexpr Wording kGameMenu{
    .english = "Game menu  △", .chinese = "游戏菜单  △", .japanese = "ゲームメニュー  △"};
constexpr Wording kContinue{.english = "Continue", .chinese = "继续进度", .japanese = "つづきから"};
constexpr Wording kAutoAdvance{
    .english = "Auto advance  T", .chinese = "自动推进  T", .japanese = "自動送り  T"};
constexpr Wording kAdjustBrightness{
    .english = "Adjust brightness", .chinese = "调整亮度", .japanese = "明るさを調節"};
constexpr Wording kReturnToStory{
    .english = "Return to story", .chinese = "返回剧情", .japanese = "シナリオに戻る"};
constexpr Wording kViewScene{
    .english = "View scene · End", .chinese = "查看背景 · End", .japanese = "背景を見る · End"};

// The position in this table is the system-menu action code, so the order must not change: code 3
// is "Save and quit", and kScreenCodes below also relies on it.
constexpr std::array<Wording, 6> kSystemMenuRows = {{
    {.english = "Endings", .chinese = "结局列表", .japanese = "エンディングリスト"},
    {.english = "Settings", .chinese = "环境设置", .japanese = "環境設定"},
    {.english = "Memory card", .chinese = "记忆卡", .japanese = "メモリーカード"},
    {.english = "Save and quit", .chinese = "结束并保存", .japanese = "ゲーム終了（セーブ）"},
    {.english = "Time chart", .chinese = "时间图", .japanese = "タイムチャート"},
    {.english = "Chapters", .chinese = "章节", .japanese = "チャプター"},
}};

// Words of the game's text labels the rows show.
struct LabelWords {
  // Guest addresses, resolved through RowList::label, so these rows use the game's own words in
  // the window's language.
  static constexpr std::uint32_t kAutoplay = 0x20D630;
  static constexpr std::uint32_t kFaster = 0x20D678;
  static constexpr std::uint32_t kSlower = 0x20D688;
  static constexpr std::uint32_t kBrighter = 0x2072E3;
  static constexpr std::uint32_t kDarker = 0x2072EE;
};

constexpr std::uint32_t kMenuScreen = 0;

// Both bits are required: an entry that is known but not available, or the reverse, counts as
// closed.
bool entry_open(EntryAvailability availability) {
  return (availability & kEntryKnown) != 0 && (availability & kEntryAvailable) != 0;
}

// Collects rows in display order and words them in one language. It holds the guest memory by
// reference, so it must not outlive it.
class RowList {
 public:
  RowList(GuestRam& ram, std::uint32_t language) : ram_(ram), language_(language) {}

  void add(Kind kind, std::int32_t value, std::string label, bool enabled, bool selected = false) {
    // The rectangle stays empty here; lay_out_menu_rows fills it in, since a row's height depends
    // on how many rows there are.
    rows.push_back({kind, value, std::move(label), enabled, selected, {}});
  }
  void add(Kind kind, std::int32_t value, const Wording& label, bool enabled,
           bool selected = false) {
    add(kind, value, label.text(language_), enabled, selected);
  }
  std::string label(std::uint32_t address) const {
    return wide_to_utf8(label_for_address(ram_, language_, address));
  }

  std::vector<MenuAction> rows;

 private:
  GuestRam& ram_;
  std::uint32_t language_;
};

// The speed page runs from 1 to 5, a lower interval being faster. At 1 the faster row is disabled,
// at 5 the slower one, and until interval_ready is set no row can be used.
void interval_rows(RowList& list, const SystemMenuState& menu) {
  const bool ready = menu.interval_ready;
  list.add(Kind::kCaption, 0,
           list.label(LabelWords::kAutoplay) + " · " + std::to_string(menu.interval) + " / 5",
           false);
  list.add(Kind::kPadBits, pad::kLeft, list.label(LabelWords::kFaster) + "  ←",
           menu.interval > 1 && ready);
  list.add(Kind::kPadBits, pad::kRight, list.label(LabelWords::kSlower) + "  →",
           menu.interval < 5 && ready);
  list.add(Kind::kPadBits, pad::kCircle, kConfirm, ready);
  list.add(Kind::kPadBits, pad::kCross, kCancel, ready);
}

// A row's value is its position in menu.actions, while its label comes from the action code stored
// at that position. The focus is compared with the position, and the position is what a click
// hands to the game.
void menu_screen_rows(RowList& list, const SystemMenuState& menu, std::uint32_t language) {
  for (std::size_t index = 0; index < menu.actions.size(); ++index) {
    const auto value = static_cast<std::int32_t>(index);
    list.add(Kind::kSystemMenuRow, value, system_menu_row_label(menu.actions[index], language),
             true, value == menu.focus);
  }
  list.add(Kind::kBack, pad::kCross, kResumeGame, true);
}

// The branches are tried in order: the captioned screens 1 to 3, the settings screen 4, the PC
// slots, the card screens, and a placeholder caption for the rest.
void other_screen_rows(RowList& list, const SystemMenuState& menu, const PlayerWindowState& state,
                       GuestRam& ram, std::uint32_t language) {
  const auto screen = static_cast<std::uint32_t>(menu.screen);
  const bool card_screen = is_game_card_screen(screen, state.card_confirm);
  // card_confirm withdraws the PC slots, which is how the memory card row switches the screen
  // over. The save and quit screen also needs the game to be offering the save.
  const bool slots_offered =
      !state.card_confirm && (screen == kAutosaveSetupScreen ||
                              (screen == kSaveAndQuitScreen && menu.save_and_quit_offered));
  if (screen >= 1 && screen <= 3) {
    // Maps screens 1, 2 and 3 to action codes 4, 5 and 0, so screen 1 is captioned "Time chart"
    // and screen 3 "Endings".
    constexpr std::array<std::uint32_t, 3> kScreenCodes = {4, 5, 0};
    list.add(Kind::kCaption, 0, system_menu_row_label(kScreenCodes[screen - 1], language), false);
  } else if (screen == 4) {
    list.add(Kind::kSettings, 0, kSettingsF1, true);
  } else if (slots_offered) {
    // Integer division rounds the cursor down to the start of its page of five: cursor 7 gives 7 /
    // 5 * 5 = 5, so slots 5 to 9 are listed and labelled 6 to 10.
    const std::uint32_t first = state.pc_slot_cursor / 5 * 5;
    const Wording& prefix = screen == kAutosaveSetupScreen ? kAutosaveSlot : kSaveToSlot;
    for (std::uint32_t slot = first; slot < first + 5; ++slot)
      list.add(Kind::kSaveSlot, static_cast<std::int32_t>(slot),
               prefix.text(language) + std::to_string(slot + 1), true,
               slot == state.pc_slot_cursor);
    // One row leads to the other page, and its value is that page's first slot. Slots count from
    // zero in values and from one in labels.
    if (first != 0) {
      list.add(Kind::kSlotPage, 0, kShowFirstSlots, true);
    } else {
      list.add(Kind::kSlotPage, 5, kShowLastSlots, true);
    }
    list.add(Kind::kCardControls, 0, kMemoryCardTab, true);
  } else if (card_screen) {
    list.add(Kind::kCaption, 0, chapter_save_screen_shown(ram) ? kChapterSave : kMemoryCard, false);
    list.add(Kind::kSettings, 0, kSettingsF1, true);
  } else {
    list.add(Kind::kCaption, 0, kInDevelopment, false);
  }
  // Card screens get no Back row. On pages that show just a caption, this is the only enabled row.
  if (!card_screen) list.add(Kind::kBack, pad::kCross, kBackToMenu, true);
}

// Rows for play without a system menu or notice. An error text disables or hides what would press
// pad buttons or enter the scene view, but Settings stays usable and Continue follows
// continue_available alone.
void play_rows(RowList& list, const SystemMenuState& menu, const PlayerWindowState& state,
               GuestRam& ram) {
  const std::uint32_t manager = ram.manager_address();
  const bool game_menu = entry_open(system_menu_option_state(ram, manager));
  const bool no_error = state.error_text.empty();
  // The row sends Triangle in both wordings. During auto advance it stays enabled even when the
  // game's menu option is closed, so that the player can still stop it.
  list.add(Kind::kGameMenu, 0, menu.auto_advance ? kStopAuto : kGameMenu,
           no_error && (game_menu || menu.auto_advance));
  list.add(Kind::kSettings, 0, kSettingsF1, true);
  list.add(Kind::kContinueMenu, 0, kContinue, state.continue_available);
  if (game_menu && no_error) list.add(Kind::kPadBits, pad::kStart, kAutoAdvance, true);
  if (no_error && entry_open(menu_option_state_640(ram, manager))) {
    // While brightness is being adjusted, Left is disabled at 100 and Right at 0. Otherwise a
    // single row sends Left to begin the adjustment.
    if (menu.brightness_adjusting) {
      list.add(Kind::kBrightness, pad::kLeft, list.label(LabelWords::kBrighter) + "  ←",
               menu.brightness < 100);
      list.add(Kind::kBrightness, pad::kRight, list.label(LabelWords::kDarker) + "  →",
               menu.brightness != 0);
    } else {
      list.add(Kind::kBrightness, pad::kLeft, kAdjustBrightness, true);
    }
  }
  // Leaving the scene view is offered even during an error; entering it needs no error, a clear
  // hold latch and an open menu option. The value, 0 or 1, becomes the new view_scene.
  if (state.view_scene) {
    list.add(Kind::kViewScene, 0, kReturnToStory, true);
  } else if (no_error && ram.load32(manager + ManagerRecord::kHoldLatch) == 0 &&
             entry_open(menu_option_state_652(ram, manager))) {
    list.add(Kind::kViewScene, 1, kViewScene, true);
  }
}

}  // namespace

std::string system_menu_row_label(std::uint32_t code, std::uint32_t language) {
  if (code >= kSystemMenuRows.size()) return {};
  return kSystemMenuRows[code].text(language);
}

bool chapter_save_screen_shown(GuestRam& ram) {
  // The screen word counts only while the menu-open word is set, so both are read.
  return ram.load32(SystemMenuWords::kMenuOpen) != 0 &&
         ram.load32(SystemMenuWords::kScreen) == kChapterSaveScreen;
}

// The first matching state wins, which makes the order of the branches part of the behaviour. A
// present menu with interval 3 on screen 0, for example, shows the speed rows and not the menu
// rows.
std::vector<MenuAction> game_menu_actions(const PlayerWindowState& state, GuestRam& ram,
                                          const WindowLayout& layout) {
  if (layout.panel.width() <= 0) return {};
  const std::uint32_t language = state.settings.display.language;
  const SystemMenuState menu = read_system_menu_state(ram, ram.manager_address());
  RowList list(ram, language);
  // Held input comes before everything else, so the player can only retry or, after a card
  // refusal, drop the writes. kept_card_unreadable changes the wording alone; both wordings
  // perform kDropWrites.
  if (state.kept_input_held) {
    list.add(Kind::kRetry, 0, kRetrySave, true);
    if (state.kept_card_refusal)
      list.add(Kind::kDropWrites, 0,
               state.kept_card_unreadable ? kCancelSaveKeepCard : kCancelSaveRereadCard, true);
  } else if (menu.present && menu.interval != 0) {
    interval_rows(list, menu);
  } else if (menu.present && menu.screen == static_cast<std::int32_t>(kMenuScreen)) {
    menu_screen_rows(list, menu, language);
  } else if (menu.present) {
    other_screen_rows(list, menu, state, ram, language);
  } else if (menu.flag_2362D0) {
    return {};
  } else if (menu.notice != 0) {
    // A non-zero notice is itself the address of the label to show.
    list.add(Kind::kCaption, 0, list.label(static_cast<std::uint32_t>(menu.notice)), false);
    list.add(Kind::kPadBits, pad::kCircle, kContinueNotice, true);
  } else {
    play_rows(list, menu, state, ram);
  }
  lay_out_menu_rows(list.rows, layout.panel.width(), layout.panel.height());
  // rows is a member of a local object, so without the move the return would copy the vector.
  return std::move(list.rows);
}

// Gives every row the same pitch. For a height of 720 and 6 rows, the top is 230, the limit 280 /
// 6 = 46 and the free room (720 - 230 - 92) / 6 = 66, so the pitch is 46 and the rows span 230 to
// 504.
void lay_out_menu_rows(std::vector<MenuAction>& rows, std::int32_t panel_width,
                       std::int32_t panel_height) {
  if (rows.empty()) return;
  const auto n = static_cast<std::int32_t>(rows.size());
  const std::int32_t h = panel_height;
  // Panels up to 459 high start at a fifth of the height instead of 32 percent, which leaves more
  // room for rows.
  const std::int32_t top0 = h <= 459 ? h / 5 : h * 32 / 100;
  std::int32_t limit = std::min(h * 39 / 100 / n, 84);
  // Keeps many rows from shrinking through the limit alone; the free room can still force a
  // smaller pitch. With height 400 and 8 rows, the limit 19 becomes 34, but 228 / 8 gives a pitch
  // of 28.
  if (limit < 35) limit = 34;
  const std::int32_t pitch = std::min(std::max(1, (h - top0 - 92) / n), limit);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t top = top0 + i * pitch;
    // Two pixels of each pitch are left out as a gap between neighbours.
    rows[static_cast<std::size_t>(i)].rect = {0, top, panel_width, top + pitch - 2};
  }
}

std::optional<std::uint32_t> menu_action_at(const std::vector<MenuAction>& rows,
                                            ClientPoint point) {
  for (std::size_t index = 0; index < rows.size(); ++index)
    if (rows[index].enabled && rows[index].rect.contains(point))
      return static_cast<std::uint32_t>(index);
  return std::nullopt;
}

void run_menu_action(PlayerWindowState& state, WindowInputHost& host, GuestRam& ram,
                     const WindowLayout& layout, std::uint32_t index) {
  // Rebuilt from the present state, so an index past the end or on a row that is now disabled does
  // nothing.
  const std::vector<MenuAction> rows = game_menu_actions(state, ram, layout);
  if (index >= rows.size() || !rows[index].enabled) return;
  perform_menu_action(state, host, rows[index]);
}

// Pad bits are combined with those already set, so an action does not discard other pending
// buttons.
void perform_menu_action(PlayerWindowState& state, WindowInputHost& host, const MenuAction& row) {
  switch (row.kind) {
    case Kind::kGameMenu:
      state.pad_bits |= pad::kTriangle;
      break;
    case Kind::kSettings:
      open_settings_overlay(state, host);
      break;
    case Kind::kContinueMenu:
      host.open_continue_menu();
      break;
    case Kind::kSystemMenuRow:
      state.menu_item = {row.value, true};
      state.menu_click = true;
      break;
    case Kind::kSaveSlot:
      host.save_to_slot(static_cast<std::uint32_t>(row.value));
      break;
    case Kind::kSlotPage:
      // The visible page is derived from the cursor, so moving the cursor to the page's first slot
      // is what turns the page.
      state.pc_slot_cursor = static_cast<std::uint32_t>(row.value);
      host.invalidate();
      break;
    case Kind::kCardControls:
      state.card_confirm = true;
      reset_input(state);
      host.invalidate();
      break;
    case Kind::kRetry:
      retry_after_error(state, host);
      break;
    case Kind::kDropWrites:
      drop_card_writes_after_error(state, host);
      break;
    case Kind::kBack:
      state.pad_bits |= pad::kCross;
      break;
    case Kind::kPadBits:
    case Kind::kBrightness:
      state.pad_bits |= static_cast<std::uint16_t>(row.value);
      break;
    case Kind::kViewScene:
      state.view_scene = row.value != 0;
      break;
    case Kind::kCaption:
      break;
  }
}

}  // namespace hq7
