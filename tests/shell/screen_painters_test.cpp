// The window's screens on a recording canvas: screenshot and scene names, the start screens'
// grids, the endings' cells, the side panel's status block with the notice in full, the kana
// reading aid, the question of a damaged name, the letter blur's compositing, and the effect
// layers' seams.
#include "shell/screen_painters.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fixtures/name_input_machine.h"
#include "fixtures/namkan_text.h"
#include "fixtures/record_file_builder.h"
#include "fixtures/recording_canvas.h"
#include "fixtures/story_text_table_builder.h"
#include "fixtures/system_menu_words.h"
#include "guest/card_screen_records.h"
#include "guest/effect_task.h"
#include "guest/frame_runner.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/native_services.h"
#include "script/script_data_record.h"
#include "shell/blurred_text.h"
#include "shell/game_text_labels.h"
#include "shell/screenshot_names.h"
#include "shell/wording.h"
#include "text/actor_panel_routines.h"
#include "text/ending_list.h"
#include "text/name_editor.h"
#include "text/name_input_records.h"
#include "text/panel_files.h"
#include "text/panel_state.h"
#include "text/system_menu_state.h"

namespace hq7 {
namespace {

using fixtures::RecordingCanvas;
using fixtures::SyntheticSystemMenu;

// Returns the text of a thrown std::exception, or an empty string when the action finishes, so a
// comparison with "" means that nothing was thrown. Anything not derived from std::exception
// passes through and fails the test.
std::string message_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& failure) {
    return failure.what();
  }
  return {};
}

TEST(ScreenshotNames, NameTheSceneTheStartScreenAndTheDisplay) {
  EXPECT_EQ(to_base36(0), "0");
  EXPECT_EQ(to_base36(35), "Z");
  EXPECT_EQ(to_base36(0x25), "11");
  // Negative numbers are written as their unsigned 32-bit value: -1 becomes 4294967295, which is
  // 1Z141Z3 in base 36.
  EXPECT_EQ(to_base36(-1), "1Z141Z3");

  GuestRam ram;
  constexpr std::uint32_t kManager = 0x300000;
  constexpr std::uint32_t kScript = 0x310000;
  constexpr std::uint32_t kBase = 0x400000;
  ram.set_manager_address(kManager);
  SystemMenuState menu;
  EXPECT_EQ(scene_name(ram, "vi4v", menu), "");  // no script data
  ram.store32(kManager + ManagerRecord::kScriptData, kScript);
  ram.store32(kScript + ScriptDataRecord::kImageBase, kBase);
  ram.store32(kScript + ScriptDataRecord::kCurrentBlock, 3);
  ram.store32(kScript + ScriptDataRecord::kCurrentLabel, 0x25);
  ram.store32(kScript + ScriptDataRecord::kReadPointer0, kBase + 0x1234);
  // The parts are the story's number, then block, label and read offset in base 36. Label 0x25 is
  // 37 = 36 + 1, so 11. Offset 0x1234 is 4660 = 3 * 1296 + 21 * 36 + 16, so 3LG. The offset is
  // taken from the image base, not from address 0.
  const std::string name = scene_name(ram, "vi4v", menu);
  EXPECT_EQ(name, "13-3-11-3LG");
  EXPECT_EQ(scene_name(ram, "di2", menu), "11-3-11-3LG");
  DisplayOptions display;
  display.language = kLanguageEnglish;
  display.scanlines = true;
  display.scale2x = true;
  // The doubled size takes the place of the filter word: smooth is on by default, as the next name
  // shows, yet this one says 2x and not smooth.
  EXPECT_EQ(screenshot_file_name(name, display), "13-3-11-3LG-en-2x-scan.png");
  display = DisplayOptions{};
  EXPECT_EQ(screenshot_file_name("10-1-0-0", display), "10-1-0-0-zh-Hans-smooth.png");
  display.smooth = false;
  display.language = kLanguageJapanese;
  EXPECT_EQ(screenshot_file_name("x", display), "x-ja-nearest.png");

  // An open menu appends screen, focus and value, each in base 36: 14 is E, 1 stays 1, and 37 is
  // 11.
  menu.present = true;
  menu.screen = 14;
  menu.focus = 1;
  menu.screen_value = 37;
  EXPECT_EQ(scene_name(ram, "di4", menu), "12-3-11-3LG-E-1-11");
  // A read pointer below the image base has no offset, so the scene gets no name at all rather
  // than one with a wrapped number.
  ram.store32(kScript + ScriptDataRecord::kReadPointer0, kBase - 1);
  EXPECT_EQ(scene_name(ram, "vi4v", menu), "");

  PlayerWindowState state;
  state.start_screen = kContinuePage;
  state.start_focus = 11;
  state.start_work = 2;
  EXPECT_EQ(start_screen_name(state), "10-4-B-2");
  // start_work is still 2 here, but the name ends in 0: on this screen the chosen story is not
  // part of the name.
  state.start_screen = kNewGameTitlePicker;
  EXPECT_EQ(start_screen_name(state), "10-2-B-0");
}

// A sibling is the stem itself, a hyphen and a GUID in braces. Both a different suffix after the
// right stem and a right suffix after a different stem are turned down.
TEST(ScreenshotNames, GuidSiblingsAreTheStemAndABracedGuid) {
  EXPECT_TRUE(is_guid_sibling("10-1-0-0-en-smooth",
                              "10-1-0-0-en-smooth-{01234567-89AB-CDEF-0123-456789ABCDEF}"));
  EXPECT_FALSE(is_guid_sibling("10-1-0-0-en-smooth", "10-1-0-0-en-smooth-v2"));
  EXPECT_FALSE(is_guid_sibling("a", "b-{01234567-89AB-CDEF-0123-456789ABCDEF}"));
}

// Painters draw to a recording canvas and leave the rectangles for hit tests in state_, so cases
// check both. The canvas keeps its calls until a case clears them; without that, a lookup can find
// text of an earlier painting.
class PainterTest : public ::testing::Test {
 protected:
  PainterTest() {
    ram_.set_manager_address(SyntheticSystemMenu::kManager);
    state_.title_selection.entries = {{{0, "di4"}, {1, "vi4v"}, {2, "di2"}}};
  }
  // Built anew for each painting and returned by value, so a language or table set on one view
  // does not carry over to the next. Canvas, state and memory are the shared ones. The default
  // language is English and there are no text tables.
  PaintView view() {
    return PaintView{canvas_, state_, kLanguageEnglish, "vi4v", ram_, 22, nullptr};
  }

  // Gives one left edge per column by dropping repeats of the edge just before. This relies on the
  // rectangles being listed column by column; listed row by row, the edges would alternate and be
  // counted many times.
  std::vector<std::int32_t> column_lefts() const {
    std::vector<std::int32_t> lefts;
    for (const ClientRect& rect : state_.start_item_rects)
      if (lefts.empty() || lefts.back() != rect.left) lefts.push_back(rect.left);
    return lefts;
  }

  RecordingCanvas canvas_;
  PlayerWindowState state_;
  GuestRam ram_;
};

TEST_F(PainterTest, StartGridsAtSevenHundredHaveTheirColumnsAndPitches) {
  struct Case {
    std::int32_t kind;
    std::uint32_t items;
    std::vector<std::uint32_t> per_column;
    std::int32_t pitch;
  };
  // Each case gives the items per column and the distance between row tops. Eleven items split 6
  // and 5, thirteen split 7 and 6, so the first column takes the odd one.
  const Case cases[] = {
      {kStoryChooser, 3, {3}, 68}, {kNewGamePage, 11, {6, 5}, 66}, {kContinuePage, 13, {7, 6}, 57}};
  for (const Case& c : cases) {
    state_.start_screen = c.kind;
    state_.start_work = 1;
    // The index holds records counted from 0, the labels count from 1: 0, 1 and 2 make records 1
    // to 3 in use, and record 4 is the first empty one.
    state_.card_index["vi4v"] = {0, 1, 2};
    PaintView painting = view();
    paint_start_screen(
        painting, 1120, 700, c.items, [](std::uint32_t) { return true; }, "10-1");
    const std::vector<ClientRect>& rects = state_.start_item_rects;
    ASSERT_EQ(rects.size(), c.items);
    EXPECT_EQ(rects[0].top, 700 / 4 + 56);
    EXPECT_EQ(rects[1].top - rects[0].top, c.pitch) << c.kind;
    EXPECT_EQ(rects[0].height(), c.pitch - 5);
    EXPECT_EQ(column_lefts().size(), c.per_column.size()) << c.kind;
    // Checks the last row of the first column against the first: with 6 rows at a pitch of 66 it
    // starts 330 below, so no rounding error has built up on the way.
    EXPECT_EQ(rects[c.per_column[0] - 1].top, rects[0].top + c.pitch * (c.per_column[0] - 1));
    if (c.per_column.size() == 2) {
      EXPECT_EQ(rects[c.per_column[0]].top, rects[0].top);  // the second column starts again
      EXPECT_EQ(rects[0].right, rects[c.per_column[0]].left - 3);
    } else {
      EXPECT_EQ(rects[0].right, 1120 - 93);
    }
  }
  // The canvas was not cleared between the cases, so these lookups search the text of all three
  // pages.
  EXPECT_EQ(canvas_.text_call("Memory card save 3").kind, "text");
  EXPECT_EQ(canvas_.text_call("Record 2 · in use").kind, "text");
  EXPECT_EQ(canvas_.text_call("Record 4 · empty").kind, "text");
}

// Items count from 0: New game is 0, Continue is 1 and refused by the predicate, Settings is 2 and
// has the focus.
TEST_F(PainterTest, AnUnavailableItemIsGreyUnlessFocused) {
  state_.start_screen = kStoryChooser;
  state_.start_focus = 2;
  PaintView painting = view();
  paint_start_screen(
      painting, 1120, 700, 3, [](std::uint32_t item) { return item != 1; }, "");
  EXPECT_EQ(canvas_.text_call("New game").colour, colours::kText);
  EXPECT_EQ(canvas_.text_call("Continue").colour, colours::kGrey);
  EXPECT_EQ(canvas_.text_call("Settings").colour, colours::kGold);
}

TEST_F(PainterTest, TwentyFiveEndingsFillRowsOfTenTenAndFive) {
  SyntheticSystemMenu menu(ram_);
  menu.own_input(SyntheticSystemMenu::kMenuObject);
  ram_.store32(SystemMenuWords::kScreen, 3);
  load_ending_list(ram_, 0x1300000,
                   fixtures::build_record_file(fixtures::numbered_records(25, "E")).bytes);
  // Has to come after the words and the ending list are in guest memory, since it takes the menu
  // state from there once.
  const SystemMenuState state = read_system_menu_state(ram_, ram_.manager_address());
  PaintView painting = view();
  const ClientRect stage{187, 0, 1120, 700};
  // The callback hands out a reference to this empty page, so it must outlive the painting. The
  // explicit return type on the lambda matters: without it the lambda would return a copy.
  const platform::RasterFrame none;
  paint_pc_screens(painting, stage, state,
                   [&](std::uint32_t) -> const platform::RasterFrame& { return none; });
  const std::vector<ValuedRect>& cells = state_.screen_cells;
  ASSERT_EQ(cells.size(), 25u);
  std::vector<std::int32_t> row_tops;
  std::vector<int> per_row;
  // A new row begins whenever the top edge differs from the last one seen, which works because the
  // cells are listed row by row.
  for (const ValuedRect& cell : cells) {
    if (row_tops.empty() || row_tops.back() != cell.rect.top) {
      row_tops.push_back(cell.rect.top);
      per_row.push_back(0);
    }
    ++per_row.back();
  }
  EXPECT_EQ(per_row, (std::vector<int>{10, 10, 5}));
  // A cell's value counts from 0 while its label counts from 1, so the last cell has value 24 and
  // shows 25.
  EXPECT_EQ(cells[24].value, 24);
  EXPECT_EQ(canvas_.text_call("25").kind, "text");
  EXPECT_EQ(canvas_.text_call("Endings").kind, "text");
}

TEST(FailureAddressDetail, TakesTheFirstRunOfSixToEightHexDigits) {
  EXPECT_EQ(failure_address_detail("Unrecovered source function 0x00116118 (VM call)"),
            "0x00116118");
  EXPECT_EQ(failure_address_detail("137D78 requires a transactional media frame"), "0x137D78");
  // The first run has nine digits and is passed over whole, not cut to eight. The prefix is added
  // only where the text has none, and the digits keep their case.
  EXPECT_EQ(failure_address_detail("run 123456789 then 0xabcdef"), "0xabcdef");
  EXPECT_EQ(failure_address_detail("Invalid PC slot"), "");
  // Two runs of five are each too short, and a space does not join them.
  EXPECT_EQ(failure_address_detail("12345 ABCDE"), "");
}

TEST_F(PainterTest, TheStatusBlockShowsTheWholeFailureAboveTheSceneName) {
  const WindowLayout layout = window_layout(1120, 700, false);
  // Padded to exactly 150 characters, because the line count below is worked out from that length.
  // The assertion guards against a change in the message.
  state_.error_text = std::string(kMissingNativeServiceMessage) + std::string(117, 'x');
  ASSERT_EQ(state_.error_text.size(), 150u);
  PaintView painting = view();
  paint_side_panel(painting, layout, SystemMenuState{}, {}, "13-0-0-Z4");
  const fixtures::CanvasCall notice = canvas_.text_call(state_.error_text);
  ASSERT_EQ(notice.kind, "text");
  EXPECT_EQ(notice.format, text_format::kWordBreak | text_format::kEditControl);
  EXPECT_EQ(notice.font.role, FontRole::kHint);
  EXPECT_EQ(notice.rect.bottom, 700 - 19);
  EXPECT_EQ(notice.rect.left, 12);
  EXPECT_EQ(notice.rect.right, 187 - 9);
  // 150 characters of 8 pixels in 166 pixels: 20 a line, 8 lines of 13.
  EXPECT_EQ(notice.rect.height(), 8 * 13);
  // The label makes room for the tall notice. Up to 20 pixels of notice fit beneath it; this one
  // has 104, so the label rises by 84 and its bottom edge is at 547.
  const fixtures::CanvasCall label = canvas_.text_call("Porting frontier");
  EXPECT_EQ(label.rect.bottom, 700 - 69 - (8 * 13 - 20));
  EXPECT_EQ(label.colour, colours::kGold);
  // text_call gives a call of kind "none" when no such text was drawn. A failure without an
  // address must not show a zero one.
  EXPECT_EQ(canvas_.text_call("0x00000000").kind, "none");
  EXPECT_EQ(canvas_.text_call("13-0-0-Z4").rect.top, 700 - 19);

  // Without a failure the message is the notice, and the label stays in its place.
  canvas_.calls.clear();
  state_.error_text.clear();
  state_.settings.message_text = Notice::plain("Saved to captures/screenshots");
  PaintView again = view();
  paint_side_panel(again, layout, SystemMenuState{}, {}, "");
  // The 29 characters need two lines at 20 a line. That is 26 pixels, 6 more than the 20 there is
  // room for, which is the 6 in the label's top below.
  EXPECT_EQ(canvas_.text_call("Saved to captures/screenshots").rect.height(), 2 * 13);
  EXPECT_EQ(canvas_.text_call("Original scenario").rect.top, 700 - 90 - 6);
  EXPECT_EQ(canvas_.text_call("English draft · F6").colour, colours::kGrey);
}

// On the narrowest panel at the smallest height (518 x 293: 128 wide, rows 18 high) the game
// menu's Japanese labels are too wide for one line and too tall for two: each steps down until it
// is whole in its row. A notice of several lines keeps below the rows, without the label and the
// detail it would push up over them. Characters are as wide as their font is high.
TEST_F(PainterTest, RowLabelsStepDownIntoShortRowsAndTheNoticeKeepsBelowThem) {
  canvas_.char_width = 16;
  const WindowLayout layout = window_layout(518, 293, false);
  ASSERT_EQ(layout.panel.width(), 128);
  std::vector<MenuAction> rows;
  // Language 0 is Japanese. With the back row added there are seven rows to fit into a height of
  // 293.
  for (const std::uint32_t code : {0u, 1u, 2u, 3u, 4u, 5u})
    rows.push_back(
        {MenuActionKind::kSystemMenuRow, 0, system_menu_row_label(code, 0), true, false, {}});
  rows.push_back({MenuActionKind::kBack, 0, "ゲームに戻る", true, false, {}});
  lay_out_menu_rows(rows, 128, 293);
  ASSERT_EQ(rows.back().rect.height(), 18);
  const std::string notice_text = "captures/screenshots に保存しました";  // 5 lines of 13
  state_.settings.message_text = Notice::plain(notice_text);
  PaintView painting = view();
  painting.language = kLanguageJapanese;
  paint_side_panel(painting, layout, SystemMenuState{}, rows, "");

  for (const MenuAction& row : rows) {
    const fixtures::CanvasCall call = canvas_.text_call(row.label);
    ASSERT_EQ(call.kind, "text") << row.label;
    // The text area of a row: 92 pixels wide and 18 high. A margin of 2 is taken off both, so a
    // label has 90 by 16 to fit into.
    const ClientRect box{33, row.rect.top, 125, row.rect.bottom};
    const ClientRect measured = canvas_.measure(box, row.label, call.font, text_format::kWordBreak);
    EXPECT_LE(measured.width(), box.width() - 2) << row.label;
    EXPECT_LE(measured.height(), box.height() - 2) << row.label;
    EXPECT_GE(call.rect.top, row.rect.top) << row.label;
    EXPECT_LE(call.rect.top + measured.height(), row.rect.bottom) << row.label;
  }
  // Four characters fit the row's 92 pixels on one line of the body font's own 16 pixels; nine
  // fit one line of 10.
  EXPECT_EQ(canvas_.text_call("環境設定").font, (FontChoice{FontRole::kBody, 0}));
  // Nine characters of 10 pixels are exactly the 90 allowed; at 11 they would need 99. A height of
  // 0 in a font choice, as for the shorter label, means the role's own size.
  EXPECT_EQ(canvas_.text_call("エンディングリスト").font, (FontChoice{FontRole::kBody, 10}));

  const fixtures::CanvasCall notice = canvas_.text_call(notice_text);
  ASSERT_EQ(notice.kind, "text");
  EXPECT_GE(notice.rect.top, rows.back().rect.bottom + 2);
  EXPECT_EQ(notice.rect.bottom, 293 - 19);
  // Measured again in the rectangle it was drawn in, the notice has the same height, so none of
  // its lines is cut off.
  EXPECT_EQ(
      canvas_.measure(notice.rect, notice_text, notice.font, text_format::kWordBreak).height(),
      notice.rect.height());
  EXPECT_EQ(canvas_.text_call("原作進行中").kind, "none");
  EXPECT_EQ(canvas_.text_call("日本語 · F6").kind, "none");

  // A one-line notice leaves the room for both.
  canvas_.calls.clear();
  state_.settings.message_text = Notice::plain("OK");
  // A new view is back in English, so the English label is looked up although the rows still carry
  // Japanese text.
  PaintView again = view();
  paint_side_panel(again, layout, SystemMenuState{}, rows, "");
  EXPECT_EQ(canvas_.text_call("Original scenario").rect.top, 293 - 90);
  EXPECT_EQ(canvas_.text_call("OK").font, (FontChoice{FontRole::kHint, 0}));
}

TEST(KanaReading, ReadsTheTableAndNothingElse) {
  EXPECT_EQ(kana_reading("し"), "shi");
  EXPECT_EQ(kana_reading("ぢ"), "ji");
  EXPECT_EQ(kana_reading("を"), "wo");
  EXPECT_EQ(kana_reading("ゃ"), "ya");
  // The small っ has an entry whose reading is the character itself. That differs from having none,
  // which gives nullopt, as for katakana and empty text.
  EXPECT_EQ(kana_reading("っ"), "っ");
  EXPECT_EQ(kana_reading("ア"), std::nullopt);
  EXPECT_EQ(kana_reading(""), std::nullopt);
}

TEST(BlurredText, TheMarksCompositeOverTheTextByTheirWeights) {
  // Pixels are four bytes, alpha last. The second pixel is transparent in both images, so its
  // weights add up to 0 and it covers the case where there is no total to divide by.
  platform::RasterFrame text{2, 1, {100, 50, 0, 255, 0, 0, 0, 0}};
  const platform::RasterFrame marks{2, 1, {200, 0, 100, 128, 0, 0, 0, 0}};
  composite_over_text(text, marks);
  // a = 128: wa = 32640, wd = 127 x 255 = 32385, t = 65025.
  EXPECT_EQ(text.pixels[0], (200 * 32640 + 100 * 32385 + 32512) / 65025);
  EXPECT_EQ(text.pixels[1], (50 * 32385 + 32512) / 65025);
  EXPECT_EQ(text.pixels[3], 255);
  EXPECT_EQ(text.pixels[7], 0);  // a transparent mark leaves the text
  const platform::RasterFrame smaller{1, 1, {0, 0, 0, 0}};
  EXPECT_EQ(message_of([&] { composite_over_text(text, smaller); }),
            "Text artwork surface size changed");

  // One pixel wide and two high, so index 4 is the first channel of the second row. There 200
  // becomes 100 by the blend and then 100 * 195 / 255 = 76, while alpha is left alone.
  const platform::RasterFrame frame{1, 2, {200, 100, 50, 255, 200, 100, 50, 255}};
  const platform::RasterFrame shown = display_colour_copy(frame, 64, true);
  EXPECT_EQ(shown.pixels[0], 100);              // halved by the blend
  EXPECT_EQ(shown.pixels[4], 100 * 195 / 255);  // and darkened on the odd row
  EXPECT_EQ(shown.pixels[7], 255);
}

TEST_F(PainterTest, ATranslatedLanguageWithoutStoryTextSaysSoInTheNoticeLine) {
  fixtures::StoryTextTableBuilder builder;
  builder.story("vi4v", std::vector<std::uint8_t>(0x100, 0));
  builder.text("vi4v:00:00000010", "中文", "English");
  // Owns the tables whose address the lambda receives further down, so it has to stay alive until
  // the last check.
  const std::unique_ptr<fixtures::BuiltTextTables> translated = builder.build();
  // The case rests on the built-in tables holding no story text, and a null pointer is expected to
  // act the same way.
  const data::TextTables* empty = &data::built_in_text_tables();
  const WindowLayout layout = window_layout(1120, 700, false);
  // True only if there is a notice for these tables and this language and it was really drawn. The
  // empty notice is ruled out first, so that it cannot count as found.
  const auto notice_drawn = [&](const data::TextTables* tables, std::uint32_t language) {
    canvas_.calls.clear();
    PaintView painting = view();
    painting.tables = tables;
    painting.language = language;
    paint_side_panel(painting, layout, SystemMenuState{}, {}, "");
    const std::string_view notice = untranslated_build_notice(tables, language);
    return !notice.empty() && canvas_.text_call(notice).kind == "text";
  };
  const std::string_view chinese = untranslated_build_notice(empty, kLanguageChinese);
  const std::string_view english = untranslated_build_notice(empty, kLanguageEnglish);
  EXPECT_TRUE(chinese.find("F6") != std::string_view::npos) << chinese;
  EXPECT_TRUE(english.find("F6") != std::string_view::npos) << english;
  EXPECT_NE(chinese, english);
  EXPECT_TRUE(notice_drawn(empty, kLanguageChinese));
  EXPECT_TRUE(notice_drawn(empty, kLanguageEnglish));
  EXPECT_TRUE(notice_drawn(nullptr, kLanguageEnglish));
  EXPECT_FALSE(notice_drawn(empty, kLanguageJapanese));
  EXPECT_FALSE(notice_drawn(&translated->tables(), kLanguageChinese));
  EXPECT_FALSE(notice_drawn(&translated->tables(), kLanguageEnglish));
  // Painted once more because the calls before cleared the canvas and drew no such line; the
  // checks below need it there.
  ASSERT_TRUE(notice_drawn(empty, kLanguageEnglish));
  const fixtures::CanvasCall line = canvas_.text_call(english);
  EXPECT_EQ(line.colour, colours::kGold);
  EXPECT_EQ(line.rect.bottom, 700 - 19);

  // The window's message and a failure take the line.
  state_.settings.message_text = Notice::plain("Saved to captures/screenshots");
  // The tables are still without story text, so the line is missing only because the message has
  // taken its place.
  EXPECT_FALSE(notice_drawn(empty, kLanguageEnglish));
  EXPECT_EQ(canvas_.text_call("Saved to captures/screenshots").kind, "text");
  state_.settings.message_text.clear();
  state_.error_text = "Invalid PC slot";
  EXPECT_FALSE(notice_drawn(empty, kLanguageEnglish));
  EXPECT_EQ(canvas_.text_call("Invalid PC slot").kind, "text");
}

// A memory card that does not read is told on the notice line in the language shown now: while
// the frame it refused waits for its retry, in place of the refusal's text; while the game plays
// on, whenever the window has no message of its own. Another failure, and the window's message,
// take the line first.
TEST_F(PainterTest, ACardThatDoesNotReadIsToldOnTheNoticeLine) {
  const WindowLayout layout = window_layout(1120, 700, false);
  // The last argument is the folder that the path is shown relative to: top/memory-card/card.bin
  // appears as memory-card/card.bin.
  const Notice card = card_unreadable_notice(
      "Truncated card file", std::filesystem::path("top") / "memory-card" / "card.bin", "top");
  // Finds the text by its place and colour, not by its words, so it returns whatever holds the
  // notice line, be it the card's notice, a failure or a message.
  const auto notice_drawn = [&](std::uint32_t language) {
    canvas_.calls.clear();
    PaintView painting = view();
    painting.language = language;
    painting.card_notice = card;
    paint_side_panel(painting, layout, SystemMenuState{}, {}, "");
    for (const fixtures::CanvasCall& call : canvas_.of("text"))
      if (call.rect.bottom == 700 - 19 && call.colour == colours::kGold) return call.text;
    return std::string("no notice");
  };
  state_.error_text = "Truncated card file";
  state_.kept_input_held = true;
  state_.kept_card_refusal = true;
  state_.kept_card_unreadable = true;
  for (const std::uint32_t language : {kLanguageJapanese, kLanguageChinese, kLanguageEnglish})
    EXPECT_EQ(notice_drawn(language), card.text(language)) << language;
  EXPECT_EQ(notice_drawn(kLanguageEnglish),
            "The memory card cannot be read: Truncated card file. Its file "
            "memory-card/card.bin is kept as it is.");

  state_.error_text = "Memory card slot changed in another session";
  // The input is still held and the refusal still stands, but this one is not about an unreadable
  // card. That alone brings back the failure's own text.
  state_.kept_card_unreadable = false;
  EXPECT_EQ(notice_drawn(kLanguageEnglish), "Memory card slot changed in another session");

  state_.error_text.clear();
  state_.kept_input_held = false;
  state_.kept_card_refusal = false;
  EXPECT_EQ(notice_drawn(kLanguageChinese), card.text(kLanguageChinese));
  state_.settings.message_text = Notice(NoticeKind::kProgressSaved);
  EXPECT_EQ(notice_drawn(kLanguageChinese), "进度已保存。");
}

TEST_F(PainterTest, TheShownMemoryPanelsCaptionIsDrawnInTheTranslatedLanguagesOnly) {
  std::set<std::string_view> captions;
  for (const std::uint32_t language : {kLanguageChinese, kLanguageEnglish}) {
    for (std::uint32_t number = 1; number <= 6; ++number) {
      const std::string_view caption = memory_panel_caption(number, language);
      EXPECT_FALSE(caption.empty()) << number << " " << language;
      captions.insert(caption);
    }
    EXPECT_TRUE(memory_panel_caption(0, language).empty());
    EXPECT_TRUE(memory_panel_caption(7, language).empty());
  }
  // The set drops equal captions, so 2 languages times 6 panels reach 12 only if no two are alike.
  // Numbers 0 and 7 lie just outside the range and have none.
  EXPECT_EQ(captions.size(), 12u);  // one of its own per panel and language
  for (std::uint32_t number = 1; number <= 6; ++number)
    EXPECT_TRUE(memory_panel_caption(number, kLanguageJapanese).empty());

  // The game shows memory picture 4: slot 0 holds it, the game names it, its sprites are drawn.
  constexpr std::uint32_t kPictureName = 0x300000;
  const std::string picture = "PANEL/memory04.dat";
  // Runs one step past the last character to write the closing zero. The name goes to two places,
  // the slot's record and the string the game points at.
  for (std::size_t i = 0; i <= picture.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(i < picture.size() ? picture[i] : 0);
    ram_.store8(ResidentPanelFiles::slot(0) + ResidentPanelFiles::kName + i, byte);
    ram_.store8(kPictureName + static_cast<std::uint32_t>(i), byte);
  }
  ram_.store32(CellPanelWords::kMemoryPictureName, kPictureName);
  ram_.store32(PanelSpriteWords::kCount, 1);
  const ClientRect stage{187, 0, 1120, 700};
  const auto drawn = [&](std::uint32_t language) {
    canvas_.calls.clear();
    PaintView painting = view();
    painting.language = language;
    paint_memory_panel_caption(painting, stage);
    return canvas_.of("text");
  };
  EXPECT_TRUE(drawn(kLanguageEnglish).empty()) << "no memory panel yet";
  // Everything else was in place for the check above, so this word alone decides that the caption
  // is drawn.
  ram_.store32(FrameRunnerWords::kPanelStateWord, kMemoryPanelRoutine);
  for (const std::uint32_t language : {kLanguageChinese, kLanguageEnglish}) {
    const std::vector<fixtures::CanvasCall> texts = drawn(language);
    ASSERT_EQ(texts.size(), 1u) << language;
    EXPECT_EQ(texts[0].text, memory_panel_caption(4, language));
    // The caption spans the stage from left to right. Its edges are scaled from 448 lines to 700
    // and rounded: 369 * 700 / 448 = 576.6 gives 577, and 393 gives 614.
    EXPECT_EQ(texts[0].rect, (ClientRect{187, 577, 1120, 614}));  // 369 and 393 of 448
    EXPECT_EQ(texts[0].font.role, FontRole::kBody);
    EXPECT_EQ(texts[0].colour, colours::kText);
    EXPECT_EQ(texts[0].format,
              text_format::kCenter | text_format::kVCenter | text_format::kSingleLine);
  }
  EXPECT_TRUE(drawn(kLanguageJapanese).empty());
}

// A name the code page rejects (a damaged save, a record of another build) is painted with a
// replacement character in its question: painting never raises on the game's bytes.
TEST(NameEntryPainter, TheConfirmationOfANameThatIsNotTextShowsAReplacementCharacter) {
  fixtures::NameInputMachine machine;
  machine.set_up(fixtures::NamkanText::whole_member());
  machine.open_entry(0, "");
  GuestRam& ram = machine.ram;
  ram.set_manager_address(fixtures::NameInputMachine::kManager);
  const std::uint32_t editor = machine.editor();
  {
    GuestTransaction transaction(ram);
    // The first two bytes are a valid character, the last two are not. The expected question shows
    // one replacement character for the rejected pair, not one for each byte. The block ends the
    // transaction before anything is painted.
    write_edited_name(ram, fixtures::NameInputMachine::kManager, editor, "\x82\xA0\x85\x40");
    transaction.commit();
  }
  ram.store32(editor + NameEditorRecord::kPromptOpen, 1);
  // Puts the bytes of the question's labels at their guest addresses, as this bare machine does
  // not load them.
  for (const std::uint32_t address : {0x205D90u, 0x205DB8u}) {
    const std::string_view bytes = game_label_bytes(address);
    ram.write(address, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
  RecordingCanvas canvas;
  PlayerWindowState state;
  PaintView view{canvas, state, kLanguageJapanese, "di2", ram, 22, nullptr};
  const platform::RasterFrame none;
  // An empty result means that the painting threw nothing. The text drawn is checked separately
  // below.
  EXPECT_EQ(message_of([&] {
              paint_pc_screens(view, {187, 0, 1120, 700}, SystemMenuState{},
                               [&](std::uint32_t) -> const platform::RasterFrame& { return none; });
            }),
            "");
  EXPECT_EQ(canvas.text_call("主人公の名前はあ\uFFFD。でよろしいですか？").kind, "text");
}

// The emblem's two lines are shrunk into the panel as the name footer shrinks its name, in every
// language, on the default window's panel and on the narrowest panel that shows them (a client
// of 741 x 460); a height that the footer's rounding leaves too wide steps down until the line
// fits. Each character is 25 pixels wide in a role's own font, as the title font's ideographs
// are.
TEST_F(PainterTest, TheEmblemsTitlesFitThePanelInEveryLanguage) {
  canvas_.char_width = 25;
  struct Case {
    std::int32_t width;
    std::int32_t height;
    std::int32_t panel;
    std::int32_t japanese_title_height;  // 8 characters of 25 pixels in the panel less 6
  };
  const Case cases[] = {
      {1120, 700, 187, 22},  // MulDiv(25, 181, 200) is 23, which is 184 pixels wide
      {741, 460, 128, 15},   // MulDiv(25, 122, 200)
  };
  for (const Case& c : cases) {
    const WindowLayout layout = window_layout(c.width, c.height, false);
    ASSERT_EQ(layout.panel.width(), c.panel);
    for (const std::uint32_t language : {kLanguageJapanese, kLanguageChinese, kLanguageEnglish}) {
      canvas_.calls.clear();
      PaintView painting = view();
      painting.language = language;
      paint_side_panel(painting, layout, SystemMenuState{}, {}, "");
      const std::int32_t cy = c.height / 10;
      for (const std::string_view line :
           {kGameTitle.in(language), story_title("vi4v").in(language)}) {
        const fixtures::CanvasCall call = canvas_.text_call(line);
        ASSERT_EQ(call.kind, "text") << line;
        EXPECT_EQ(call.rect.left, 3) << line;
        EXPECT_EQ(call.rect.right, c.panel - 3) << line;
        // The width is taken in the font that was really chosen, so this checks the fit itself,
        // whereas the Japanese heights below pin down one exact result.
        EXPECT_LE(canvas_.text_width(line, call.font), call.rect.width()) << line << " " << c.width;
        EXPECT_EQ(call.format, text_format::kCenter | text_format::kSingleLine) << line;
      }
      const fixtures::CanvasCall title = canvas_.text_call(kGameTitle.in(language));
      EXPECT_EQ(title.rect, (ClientRect{3, cy + 27, c.panel - 3, cy + 61}));
      EXPECT_EQ(title.font.role, FontRole::kTitle);
      EXPECT_EQ(title.colour, colours::kText);
      if (language == kLanguageJapanese) {
        EXPECT_EQ(title.font.height, c.japanese_title_height);
      }
    }
  }
  // A line that fits keeps the role's own font.
  canvas_.char_width = 8;
  canvas_.calls.clear();
  // At 8 pixels a character the eight of the title take 64 of the 181 available, so nothing has to
  // shrink.
  draw_story_chooser(canvas_, 187, 700, kLanguageJapanese, "di2");
  EXPECT_EQ(canvas_.text_call(kGameTitle.japanese).font, (FontChoice{FontRole::kTitle, 0}));
  EXPECT_EQ(canvas_.text_call(story_title("di2").japanese).font, (FontChoice{FontRole::kHint, 0}));
}

TEST_F(PainterTest, TheFittedFooterShrinksAWideName) {
  draw_fitted_text(canvas_, {8, 681, 40, 699}, "13-3-11-3LG", 22);  // 88 pixels in 32
  const fixtures::CanvasCall footer = canvas_.text_call("13-3-11-3LG");
  EXPECT_EQ(footer.font.role, FontRole::kLabel);
  EXPECT_EQ(footer.font.height, 4);  // 11 x 32 / 88
  EXPECT_EQ(footer.colour, colours::kFooter);
  canvas_.calls.clear();
  // Four characters take 32 pixels of 392, so the height stays 0, the role's own font.
  draw_fitted_text(canvas_, {8, 681, 400, 699}, "13-3", 22);
  EXPECT_EQ(canvas_.text_call("13-3").font.height, 0);
  EXPECT_EQ(overlay_font_height_for(557), 18);
  EXPECT_EQ(overlay_font_height_for(682), 22);
  EXPECT_EQ(label_font_height_for(22), 11);
  EXPECT_EQ(overlay_font_height_for(744), 24);
  EXPECT_EQ(label_font_height_for(24), 12);
  EXPECT_EQ(overlay_font_height_for(1116), 36);
  // The label height is half the overlay height only up to a limit: 22 gives 11 and 24 gives 12,
  // but 36 gives 15 and not 18.
  EXPECT_EQ(label_font_height_for(36), 15);
}

}  // namespace
}  // namespace hq7

namespace hq7 {
namespace {

// Adds a way to put words into guest memory and to read back the header line. header() clears the
// canvas first, so checks made after it see only that last painting.
class PanelHeaderTest : public PainterTest {
 protected:
  void place(std::uint32_t address, std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      ram_.store8(address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(bytes[i]));
  }
  // The header is known by its top and bottom edges, 8 and 35, so "(none)" means that no text was
  // drawn in that band, whatever else the panel shows.
  std::string header(const SystemMenuState& menu) {
    canvas_.calls.clear();
    PaintView painting = view();
    paint_side_panel(painting, window_layout(1120, 700, false), menu, {}, "");
    for (const fixtures::CanvasCall& call : canvas_.of("text"))
      if (call.rect.top == 8 && call.rect.bottom == 35) return call.text;
    return "(none)";
  }
};

TEST_F(PanelHeaderTest, TheHeaderWordsShowOnlyWhileTheGameHoldsItsOwnWords) {
  SystemMenuState brightness;
  brightness.brightness_adjusting = true;
  brightness.brightness = 40;
  // Without the game's words the value still stands between its spaces; only the words at the
  // sides are left out.
  EXPECT_EQ(header(brightness), "   40%   ");
  place(0x2072DE, "\x88\xC3\x82\xA2");
  place(0x2072D7, "\x96\xBE\x82\xE9\x82\xA2");
  EXPECT_EQ(header(brightness), "Dark   40%   Bright");
  place(0x2072D7, "\x96\xBE\x82\xE9\x82\xA3");  // one byte differs
  // The bytes are compared in full and each side on its own: one wrong byte removes Bright and
  // leaves Dark.
  EXPECT_EQ(header(brightness), "Dark   40%   ");

  SystemMenuState autoplay;
  autoplay.present = true;
  autoplay.interval = 3;
  EXPECT_EQ(header(autoplay), "    ·    ");
  place(0x2378F0, "\x91\xAC\x82\xA2");
  place(0x2378F8, "\x92\x78\x82\xA2");
  EXPECT_EQ(header(autoplay), "Fast    ·    Slow");
  // Otherwise the emblem and the titles.
  EXPECT_EQ(header(SystemMenuState{}), "(none)");
  EXPECT_EQ(canvas_.of("disc").size(), 2u);
  EXPECT_EQ(canvas_.text_call("Hollowmere").kind, "text");
}

TEST_F(PainterTest, TheOverlaysRowsAndTheCreditsPageFollowTheirArea) {
  const WindowLayout layout = window_layout(1120, 700, false);
  const std::vector<SettingsRow> rows(8, SettingsRow{SettingsRowKind::kBack, "Row", "value"});
  PaintView painting = view();
  paint_settings_overlay(painting, layout, 1120, rows, "", "10-1-0-0");
  ASSERT_EQ(state_.settings_row_rects.size(), 8u);
  // The stage is 700 high: a top margin of 43 and rows of min(62, 557 / 8).
  EXPECT_EQ(state_.settings_row_rects[0].top, 43 + 44);
  // An eighth of the 557 pixels for rows would be 69, so the upper limit of 62 applies.
  EXPECT_EQ(state_.settings_row_rects[1].top - state_.settings_row_rects[0].top, 62);
  EXPECT_EQ(canvas_.text_call("Settings").colour, colours::kGold);  // the panel's word
  EXPECT_EQ(canvas_.text_call("10-1-0-0").rect.bottom, 700);

  state_.settings.credits_open = true;
  state_.settings.credits_scroll = 100000;
  // Emptied so that the count below is of the credits page alone and not of the eight rows before
  // it.
  state_.settings_row_rects.clear();
  PaintView credits = view();
  paint_settings_overlay(credits, layout, 1120, {}, "", "");
  EXPECT_EQ(state_.settings_row_rects.size(), 1u);  // the back button
  // The huge scroll value is brought down to the largest allowed, and the result is stored back in
  // the state.
  EXPECT_EQ(state_.settings.credits_scroll, state_.credits_scroll_max);
  EXPECT_EQ(credits_blocks(kLanguageEnglish).size(), 7u);
}

// Every card state whose notice waits for a confirm draws one Confirm cell, into the cells the
// hit test reads, on each card screen (screens 12 and 14 handed to the card cells).
TEST_F(PainterTest, EveryCardNoticeThatWaitsForAConfirmDrawsItsConfirmCell) {
  struct Case {
    std::uint32_t screen;
    std::vector<std::uint32_t> states;
  };
  // Eight states for each of four screens make 32 paintings. Screen 12 has its own list, which
  // shares only 13, 14, 31 and 49 with the others.
  const std::vector<std::uint32_t> shared = {13, 14, 24, 31, 33, 37, 38, 49};
  const std::vector<Case> cases = {
      {5, shared}, {14, shared}, {16, shared}, {12, {8, 13, 14, 21, 22, 23, 31, 49}}};
  const platform::RasterFrame no_page;
  const auto page_image = [&](std::uint32_t) -> const platform::RasterFrame& { return no_page; };
  ram_.store32(SystemMenuWords::kMenuOpen, 1);
  state_.card_confirm = true;
  for (const Case& c : cases) {
    for (const std::uint32_t step : c.states) {
      SCOPED_TRACE("screen " + std::to_string(c.screen) + " state " + std::to_string(step));
      ram_.store32(SystemMenuWords::kScreen, c.screen);
      ram_.store32(CardScreenState::kCardState, step);
      state_.screen_cells.clear();
      PaintView painting = view();
      // The menu state passed in is a default one, so screen and card state can only come from the
      // words stored in guest memory above.
      paint_pc_screens(painting, {0, 0, 640, 448}, SystemMenuState{}, page_image);
      EXPECT_EQ(state_.screen_cells.size(), 1u);
      // Skips the checks that would index an empty vector but goes on with the other states, so
      // one run reports each state that fails, named by the trace.
      if (state_.screen_cells.empty()) continue;
      EXPECT_EQ(state_.screen_cells[0].value, kScreenButtonValue + 0x400);
      EXPECT_GT(state_.screen_cells[0].rect.width(), 0);
    }
  }
}

}  // namespace
}  // namespace hq7
