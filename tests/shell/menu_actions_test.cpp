// The in-game menu panel's rows as the game's memory has them in each of its seven cases, their
// geometry down the panel, and what running each kind of row does.
#include "shell/menu_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/scripted_window.h"
#include "fixtures/system_menu_words.h"
#include "guest/manager_record.h"
#include "shell/game_text_labels.h"
#include "shell/pad_keys.h"

namespace hq7 {
namespace {

using fixtures::SyntheticSystemMenu;
using Kind = MenuActionKind;
using S = SyntheticSystemMenu;
using W = SystemMenuWords;

// Passed to arm_entry by the normal-play test, which expects the game menu row to be enabled once
// the entry is armed.
constexpr std::uint32_t kEnableStub = 0x11EE00;
constexpr std::uint32_t kEnableSlot = 12;

// A MenuAction without its rectangle, so the row tests compare what is offered and leave the
// positions to the geometry test.
struct Row {
  Kind kind;
  std::int32_t value;
  std::string label;
  bool enabled;
  bool selected;
  // Compares all five fields in order; comparing vectors of rows with EXPECT_EQ rests on it.
  friend bool operator==(const Row&, const Row&) = default;
};

std::vector<Row> rows_of(const std::vector<MenuAction>& actions) {
  std::vector<Row> rows;
  for (const MenuAction& action : actions)
    rows.push_back({action.kind, action.value, action.label, action.enabled, action.selected});
  return rows;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Row's namespace. The
// two flags are printed without a space between them: an enabled, unselected row ends in "10".
void PrintTo(const Row& row, std::ostream* out) {
  *out << static_cast<int>(row.kind) << " " << row.value << " " << row.label << " " << row.enabled
       << row.selected;
}

// GoogleTest builds a new fixture for each test, so memory and state written by one test do not
// reach the next. The order of the members matters: menu_ is built on ram_, so ram_ must be
// declared before it.
class MenuActionsTest : public ::testing::Test {
 protected:
  MenuActionsTest() {
    ram_.set_manager_address(S::kManager);
    state_.settings.display.language = kLanguageEnglish;
  }
  // The game's Shift-JIS text of the label table at its address.
  void place_label(std::uint32_t address) {
    // An address that is not in the table stores nothing and reports nothing here, so a mistyped
    // one would show only in the labels a test compares.
    for (const GameTextLabel& label : kGameTextLabels) {
      if (label.address != address) continue;
      for (std::size_t i = 0; i < label.shift_jis.size(); ++i)
        ram_.store8(address + static_cast<std::uint32_t>(i),
                    static_cast<std::uint8_t>(label.shift_jis[i]));
    }
  }
  // Builds the rows again from the present memory, state and layout on each call, which lets a
  // test change one word and ask again.
  std::vector<Row> rows() { return rows_of(game_menu_actions(state_, ram_, layout_)); }

  GuestRam ram_;
  SyntheticSystemMenu menu_{ram_};
  PlayerWindowState state_;
  // Wide enough to give the panel some width; the 800 used further down leaves it none.
  WindowLayout layout_ = window_layout(1120, 700, false);
};

// A frame whose card write the card's contents refused also offers its way past the refusal,
// which for a card that does not read keeps the card as it is.
TEST_F(MenuActionsTest, AHeldFailedInputShowsOnlyTheRetryAndAfterACardRefusalTheWayPastIt) {
  state_.kept_input_held = true;
  // The menu screen has the input as well, yet none of its rows are expected: the held failed
  // input goes first.
  menu_.own_input(S::kMenuObject);
  EXPECT_EQ(rows(), (std::vector<Row>{{Kind::kRetry, 0, "Retry save · F5", true, false}}));
  state_.kept_card_refusal = true;
  EXPECT_EQ(rows(), (std::vector<Row>{
                        {Kind::kRetry, 0, "Retry save · F5", true, false},
                        {Kind::kDropWrites, 0, "Cancel save, reread card · F8", true, false}}));
  // The refusal flag is still set from above. The unreadable flag changes only the label of the
  // second row; its kind and value stay the same.
  state_.kept_card_unreadable = true;
  const std::vector<std::pair<std::uint32_t, std::string>> ways = {
      {kLanguageEnglish, "Cancel save, keep card as it is · F8"},
      {kLanguageChinese, "取消保存，记忆卡保持原样 · F8"},
      {kLanguageJapanese, "セーブを中止しカードはそのまま · F8"}};
  for (const auto& [language, label] : ways) {
    state_.settings.display.language = language;
    const std::vector<Row> shown = rows();
    // Stops the test here if the second row is not there, since the next line would index past the
    // end.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], (Row{Kind::kDropWrites, 0, label, true, false}));
  }
}

TEST_F(MenuActionsTest, TheIntervalSelectorOffersItsSpeeds) {
  for (const std::uint32_t address : {0x20D630u, 0x20D678u, 0x20D688u}) place_label(address);
  // Interval 5 is the last of five, which is why the caption reads "5 / 5" and the Slower row is
  // disabled.
  menu_.open_interval_selector(5);
  const std::vector<Row> shown = rows();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0], (Row{Kind::kCaption, 0, "Autoplay · 5 / 5", false, false}));
  EXPECT_EQ(shown[1].label, "Faster  ←");
  EXPECT_EQ(shown[1].value, pad::kLeft);
  EXPECT_EQ(shown[2].label, "Slower  →");
  EXPECT_FALSE(shown[2].enabled);  // already the slowest
  EXPECT_EQ(shown[3].value, pad::kCircle);
  EXPECT_EQ(shown[4].label, "Cancel");
}

TEST_F(MenuActionsTest, TheMenuScreenListsItsActionsThenResume) {
  menu_.own_input(S::kMenuObject);
  // The focus word counts rows from 0, so 2 selects the third row and no other.
  ram_.store32(W::kFocus, 2);
  std::vector<Row> expected;
  const std::vector<std::uint32_t>& actions = S::default_options(W::kStory0And2Options);
  // The row's value is its position in the list, while its label comes from the action number
  // stored there; the two must not be swapped.
  for (std::size_t i = 0; i < actions.size(); ++i)
    expected.push_back({Kind::kSystemMenuRow, static_cast<std::int32_t>(i),
                        system_menu_row_label(actions[i], kLanguageEnglish), true, i == 2});
  expected.push_back({Kind::kBack, pad::kCross, "Resume game", true, false});
  EXPECT_EQ(rows(), expected) << ::testing::PrintToString(actions);
  EXPECT_EQ(system_menu_row_label(3, kLanguageJapanese), "ゲーム終了（セーブ）");
  // A number without a label gives an empty text instead of a failure.
  EXPECT_EQ(system_menu_row_label(6, kLanguageEnglish), "");
}

TEST_F(MenuActionsTest, TheAutosaveScreenOffersTheSlotPageOfTheCursor) {
  menu_.own_input(S::kMenuObject);
  ram_.store32(W::kScreen, 12);
  // Slots count from 0 and a page holds five, so cursor 7 falls on the page of slots 5 to 9.
  // Labels count from 1: the selected slot 7 reads "Autosave slot 8".
  state_.pc_slot_cursor = 7;
  const std::vector<Row> shown = rows();
  std::vector<Row> expected;
  for (std::int32_t slot = 5; slot < 10; ++slot)
    expected.push_back(
        {Kind::kSaveSlot, slot, "Autosave slot " + std::to_string(slot + 1), true, slot == 7});
  // The value is the slot the cursor moves to when the row is run, here 0, the first slot of the
  // other page.
  expected.push_back({Kind::kSlotPage, 0, "Show slots 1–5", true, false});
  expected.push_back({Kind::kCardControls, 0, "Memory card · Tab", true, false});
  expected.push_back({Kind::kBack, pad::kCross, "Back to menu", true, false});
  EXPECT_EQ(shown, expected);

  // Handed to the game's controls, the card screen keeps only its caption and the settings.
  state_.card_confirm = true;
  EXPECT_EQ(rows(), (std::vector<Row>{{Kind::kCaption, 0, "Memory card", false, false},
                                      {Kind::kSettings, 0, "Settings · F1", true, false}}));
  ram_.store32(W::kScreen, 16);
  EXPECT_EQ(rows().front().label, "Chapter save");
  // The confirm flag is still set, yet this screen keeps its Back row, so the flag does not strip
  // the rows of every screen.
  ram_.store32(W::kScreen, 7);
  EXPECT_EQ(rows(), (std::vector<Row>{{Kind::kCaption, 0, "Page in development", false, false},
                                      {Kind::kBack, pad::kCross, "Back to menu", true, false}}));
  ram_.store32(W::kScreen, 1);
  EXPECT_EQ(rows().front(), (Row{Kind::kCaption, 0, "Time chart", false, false}));
}

TEST_F(MenuActionsTest, TheControlsPageAndNoPanelGiveNoRows) {
  ram_.store32(W::kFlag2362D0, 1);
  EXPECT_TRUE(rows().empty());
  // Clearing the flag brings the rows back, which proves that the flag alone had emptied the
  // panel.
  ram_.store32(W::kFlag2362D0, 0);
  EXPECT_FALSE(rows().empty());
  layout_ = window_layout(800, 700, false);
  ASSERT_EQ(layout_.panel.width(), 0);
  EXPECT_TRUE(rows().empty());
  // With no rows to hit, a point near the left edge finds no action.
  EXPECT_EQ(menu_action_at(game_menu_actions(state_, ram_, layout_), {5, 300}), std::nullopt);
}

TEST_F(MenuActionsTest, ANoticeShowsItsTextAndContinue) {
  // The caption's words come from this placed text, so the address must be the one given to
  // show_notice.
  place_label(0x20D728);
  menu_.show_notice(0, 0x20D728);
  EXPECT_EQ(rows(), (std::vector<Row>{{Kind::kCaption, 0, "Autoplay is off.", false, false},
                                      {Kind::kPadBits, pad::kCircle, "Continue", true, false}}));
}

TEST_F(MenuActionsTest, NormalPlayOffersTheGameMenuOnlyWithoutAFailure) {
  menu_.arm_entry(ManagerRecord::kGameMenuEntry, kEnableStub, kEnableSlot, 0x106330);
  state_.continue_available = true;
  std::vector<Row> shown = rows();
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown[0], (Row{Kind::kGameMenu, 0, "Game menu  △", true, false}));
  EXPECT_EQ(shown[1], (Row{Kind::kSettings, 0, "Settings · F1", true, false}));
  EXPECT_EQ(shown[2], (Row{Kind::kContinueMenu, 0, "Continue", true, false}));
  EXPECT_EQ(shown[3], (Row{Kind::kPadBits, pad::kStart, "Auto advance  T", true, false}));

  // A failure leaves the game menu row in its place but disabled, and cuts the list to three rows.
  state_.error_text = "EE branch budget exhausted at 0x1126e0";
  shown = rows();
  EXPECT_EQ(shown[0], (Row{Kind::kGameMenu, 0, "Game menu  △", false, false}));
  EXPECT_EQ(shown.size(), 3u);

  state_.error_text.clear();
  // The row's value 0 is what running it writes back, which ends the scene view.
  state_.view_scene = true;
  EXPECT_EQ(rows().back(), (Row{Kind::kViewScene, 0, "Return to story", true, false}));
  ram_.store32(S::kManager + ManagerRecord::kAutoAdvanceActive, 1);
  EXPECT_EQ(rows().front().label, "Stop auto  △");
}

// The rows span the full panel width. Each is 32 high in a step of 34, leaving a gap of 2: the
// last of the eight starts at 224 + 34 * 7 = 462.
TEST(MenuRowGeometry, EightRowsAtSevenHundredStartAt224Every34) {
  std::vector<MenuAction> rows(8);
  lay_out_menu_rows(rows, 187, 700);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].rect.top, 224 + 34 * static_cast<std::int32_t>(i)) << i;
    EXPECT_EQ(rows[i].rect.height(), 32) << i;
    EXPECT_EQ(rows[i].rect.left, 0);
    EXPECT_EQ(rows[i].rect.right, 187);
  }
  std::vector<MenuAction> few(2);
  lay_out_menu_rows(few, 160, 400);  // a short panel: a fifth down, rows of up to 84
  EXPECT_EQ(few[0].rect.top, 80);
  EXPECT_EQ(few[1].rect.top, 80 + 78);
  std::vector<MenuAction> none;
  lay_out_menu_rows(none, 187, 700);  // nothing to divide by
  EXPECT_TRUE(none.empty());
}

TEST(MenuActionEffects, EachKindDoesWhatItSays) {
  PlayerWindowState state;
  fixtures::ScriptedWindow host(state);
  // Label and rectangle are left empty because the effects are expected from kind and value alone.
  const auto run = [&](Kind kind, std::int32_t value) {
    perform_menu_action(state, host, MenuAction{kind, value, "", true, false, {}});
  };
  run(Kind::kGameMenu, 0);
  // The value was 0, so the triangle key comes from the kind itself; the same holds for kBack and
  // the cross key below.
  EXPECT_EQ(state.pad_bits, pad::kTriangle);
  state.pad_bits = 0;
  run(Kind::kBack, 0);
  run(Kind::kPadBits, pad::kStart);
  run(Kind::kBrightness, pad::kLeft);
  // Three runs without a reset in between: the keys must be added to the waiting bits, as a plain
  // assignment would leave only kLeft.
  EXPECT_EQ(state.pad_bits, pad::kCross | pad::kStart | pad::kLeft);
  run(Kind::kSystemMenuRow, 4);
  EXPECT_EQ(state.menu_item.value, 4);
  EXPECT_TRUE(state.menu_item.pending);
  EXPECT_TRUE(state.menu_click);
  run(Kind::kSaveSlot, 6);
  run(Kind::kContinueMenu, 0);
  // Saving and the continue menu go through the host, which records the calls in the order they
  // were made.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"save 6", "continue menu"}));
  run(Kind::kSlotPage, 5);
  EXPECT_EQ(state.pc_slot_cursor, 5u);
  // Stands for keys still waiting; handing the card screen to the game's controls must drop them.
  state.pad_bits = 0x40;
  run(Kind::kCardControls, 0);
  EXPECT_TRUE(state.card_confirm);
  EXPECT_EQ(state.pad_bits, 0);
  run(Kind::kViewScene, 1);
  EXPECT_TRUE(state.view_scene);
  run(Kind::kViewScene, 0);
  EXPECT_FALSE(state.view_scene);
  state.kept_input_held = true;
  state.error_text = "kept";
  run(Kind::kRetry, 0);
  EXPECT_TRUE(state.error_text.empty());
  // Retry clears the error but must not ask for the card writes to be dropped; only kDropWrites
  // does that below.
  EXPECT_FALSE(state.drop_card_writes);
  state.kept_card_refusal = true;
  state.error_text = "kept";
  run(Kind::kDropWrites, 0);
  EXPECT_TRUE(state.error_text.empty());
  EXPECT_TRUE(state.drop_card_writes);
  run(Kind::kSettings, 0);
  EXPECT_TRUE(state.overlay_open);
  EXPECT_TRUE(state.game_paused);
  // A copy taken just before the caption runs, to show that a caption presses no key.
  const PlayerWindowState before = state;
  run(Kind::kCaption, 0);
  EXPECT_EQ(state.pad_bits, before.pad_bits);
}

}  // namespace
}  // namespace hq7
