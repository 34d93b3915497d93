// The player window over running sessions: after each frame the presentation prepares the story
// text, which the window then paints over the stage (the translation in its line box with its
// outline, the game's own glyph sprites in Japanese); untranslated keys are written once; and a
// translated choice that is clicked reaches the next frame's input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/game_session_host.h"
#include "fixtures/glyph_lists.h"
#include "fixtures/opening_page_session.h"
#include "fixtures/refusing_session_maker.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/scripted_player_session.h"
#include "fixtures/story_text_table_builder.h"
#include "fixtures/synthetic_game_disc.h"
#include "guest/choice_record.h"
#include "guest/font_records.h"
#include "guest/manager_record.h"
#include "script/script_data_record.h"
#include "shell/pad_keys.h"
#include "shell/player_paths.h"
#include "shell/project_game_session.h"
#include "shell/screen_painters.h"
#include "shell/story_text_layout.h"
#include "shell/text_conversion.h"
#include "shell/windows/player_window.h"
#include "shell/windows/run_window.h"
#include "window_probes.h"

namespace hq7::platform::windows {
namespace {

using namespace std::chrono_literals;
using fixtures::opening_page_host;
using fixtures::opening_page_options;

// SendMessageW runs the window procedure before it returns, so a test can check the key's effect
// on the next line without pumping messages.
void press(HWND window, UINT key) {
  SendMessageW(window, WM_KEYDOWN, key, 0);
  SendMessageW(window, WM_KEYUP, key, 0);
}

// A colour as a line of that opacity shows it over black.
COLORREF seen(std::uint32_t rgb, std::uint32_t opacity) {
  const auto channel = [&](std::uint32_t value) {
    // The division truncates: 0x11 at opacity 128 gives 17 * 128 / 255 = 8. The loss is under one
    // step a channel, which the tolerance in close_to absorbs.
    return static_cast<BYTE>(value * opacity / 255);
  };
  // The input is 0xRRGGBB while a COLORREF keeps red in its low byte, hence the unpacking. Red is
  // shifted without a mask, so the top byte of rgb must be zero.
  return RGB(channel(rgb >> 16), channel((rgb >> 8) & 0xFF), channel(rgb & 0xFF));
}
// As 0xRRGGBB this is 10, 13, 17. At full opacity each channel is more than 2 away from black, so
// black background does not count as outline.
constexpr std::uint32_t kOutline = 0x0A0D11;

// The BYTE channels promote to int before the subtraction, so a negative difference reaches
// std::abs intact instead of wrapping.
bool close_to(COLORREF a, COLORREF b) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= 2 && std::abs(GetGValue(a) - GetGValue(b)) <= 2 &&
         std::abs(GetBValue(a) - GetBValue(b)) <= 2;
}

// A copy of the client area taken once in the constructor. Later repaints do not change it, so a
// test makes a new Shot after each change it wants to see.
class Shot {
 public:
  explicit Shot(HWND window) : probe_(1120, 700) {
    // Runs a pending WM_PAINT at once. Without it the copy could hold the pixels from before the
    // last key press or frame.
    UpdateWindow(window);
    const HDC client = GetDC(window);
    BitBlt(probe_.dc(), 0, 0, 1120, 700, client, 0, 0, SRCCOPY);
    ReleaseDC(window, client);
  }
  COLORREF at(int x, int y) const { return probe_.pixel(x, y); }
  // Pixels of colour (within 2 a channel), and pixels that are not black, in the rectangle.
  int matching(const RECT& box, COLORREF colour) const { return counted(box, colour, true); }
  // The comparison with black is exact, unlike matching: a pixel of 1, 0, 0 already counts as ink.
  // That makes the checks for an empty area strict.
  int inked(const RECT& box) const { return counted(box, RGB(0, 0, 0), false); }
  // Pixels of the rectangle that are not black and lie in none of the cells.
  int inked_outside(const RECT& box, const std::vector<RECT>& cells) const {
    int count = 0;
    for (int y = box.top; y < box.bottom; ++y) {
      for (int x = box.left; x < box.right; ++x) {
        if (probe_.pixel(x, y) == RGB(0, 0, 0)) continue;
        const POINT point{x, y};
        // PtInRect leaves out the right and bottom edges, just as the loops do. With no cells,
        // each inked pixel counts as outside.
        if (std::none_of(cells.begin(), cells.end(),
                         [&](const RECT& cell) { return PtInRect(&cell, point) != FALSE; }))
          ++count;
      }
    }
    return count;
  }

 private:
  // With equal set it counts pixels within the tolerance of the colour; otherwise it counts pixels
  // that differ from it at all. Right and bottom are exclusive, so an empty rectangle gives 0.
  int counted(const RECT& box, COLORREF colour, bool equal) const {
    int count = 0;
    for (int y = box.top; y < box.bottom; ++y)
      for (int x = box.left; x < box.right; ++x)
        if ((equal ? close_to(probe_.pixel(x, y), colour) : probe_.pixel(x, y) != colour)) ++count;
    return count;
  }
  ProbeBitmap probe_;
};

// A window over a game of the synthetic disc that has opened its first page.
class OpeningPageWindowTest : public ::testing::Test {
 protected:
  OpeningPageWindowTest() : class_(GetModuleHandleW(nullptr)) {
    options_.root = scratch_.path();
    std::filesystem::create_directories(scratch_.path() / "local" / "pc-core" / "player");
  }
  // The native window goes first, while the PlayerWindow and its session still exist to receive
  // the closing messages. window_ is null when a test never called open, and IsWindow covers a
  // window already gone.
  ~OpeningPageWindowTest() override {
    if (window_ && IsWindow(window_->hwnd())) DestroyWindow(window_->hwnd());
    pump(100ms);
  }

  // Builds game, session and window in that order, since each refers to the one before. An error
  // text ends the frame loop early but fails nothing here, so the calling test has to check what
  // was presented.
  PlayerWindow& open(const data::TextTables& tables) {
    game_ = opening_page_host().build("vi4v");
    session_ = std::make_unique<ProjectGameSession>(*game_);
    window_ = std::make_unique<PlayerWindow>(options_, "vi4v", *session_,
                                             fixtures::refusing_session_maker(), scenarios_,
                                             std::filesystem::path(), tables);
    const fixtures::SyntheticGameDisc& disc = opening_page_host().disc();
    window_->set_text_atlases(disc.member_bytes("EFFECT/mark.ctf"),
                              disc.member_bytes("EFFECT/love.ctf"));
    window_->load_missing_texts();
    window_->open(GetModuleHandleW(nullptr));
    // Shows the window without taking the focus. The tests send their input straight to the
    // window, so they do not need it.
    ShowWindow(window_->hwnd(), SW_SHOWNOACTIVATE);
    // Until the page waits, or stops where the product does not reach yet.
    for (int frame = 0; frame < 5 && window_->state().error_text.empty(); ++frame)
      window_->frame_tick();
    pump(50ms);
    return *window_;
  }

  // Uses the same 1120 by 700 as Shot, so these coordinates can be used directly on its pixels.
  RECT stage() const {
    const WindowLayout layout = window_layout(1120, 700, false);
    return RECT{layout.stage.left, layout.stage.top, layout.stage.right, layout.stage.bottom};
  }
  // Where the first run's line starts, and a box of two lines of its font below that, inside the
  // stage (a line at the stage's top has no room above it).
  RECT line_box(const TranslatedRun& run) const {
    const RECT s = stage();
    const int width = s.right - s.left;
    const int height = s.bottom - s.top;
    const int margin = text_margin(width);
    const int font = starting_font_height(run.size, height);
    // Game x runs over 640 units. On a stage 800 wide, x 60 becomes 75 and x 500 becomes 625,
    // which is capped at the half, 400. A start left of the margin moves to the margin, and the
    // cap is applied last.
    const int left = s.left + std::min(std::max(mul_div(run.x, width, 640), margin), width / 2);
    const int top = s.top + mul_div(run.y, height, 448);
    const RECT box{left - 2, top - 2, s.right - margin + 2, top + 2 * font};
    RECT inside;
    // With no overlap IntersectRect leaves an empty rectangle. The counts are then 0 and the
    // tests' minimum counts fail.
    IntersectRect(&inside, &box, &s);
    return inside;
  }

  // Every glyph the game placed shows its ink in its cell of the stage, and nothing else is drawn
  // on the stage.
  void expect_game_glyphs(const Shot& shot) const {
    const RECT s = stage();
    const std::span<const PresentedGlyph> glyphs = session_->presented_glyphs();
    // Without glyphs the loop would check nothing. A failed ASSERT leaves only this helper, so the
    // calling test still runs on.
    ASSERT_FALSE(glyphs.empty());
    const int width = s.right - s.left;
    const int height = s.bottom - s.top;
    std::vector<RECT> cells;
    for (const PresentedGlyph& glyph : glyphs) {
      // Keeps the glyph within the 640 by 448 game screen, so the scaled cell stays on the stage
      // apart from its 2 pixel border.
      ASSERT_LE(glyph.left + glyph.width, 640u);
      ASSERT_LE(glyph.top + glyph.height, 448u);
      // Both edges are scaled from game coordinates, rather than the left edge plus a scaled
      // width, so rounding does not add up. The 2 extra pixels take in ink that stretching spreads
      // over the edge.
      const RECT cell{s.left + mul_div(static_cast<int>(glyph.left), width, 640) - 2,
                      s.top + mul_div(static_cast<int>(glyph.top), height, 448) - 2,
                      s.left + mul_div(static_cast<int>(glyph.left + glyph.width), width, 640) + 2,
                      s.top + mul_div(static_cast<int>(glyph.top + glyph.height), height, 448) + 2};
      // Some black has to remain in the cell, so a solidly filled block does not pass for a glyph.
      EXPECT_GT(shot.matching(cell, RGB(0, 0, 0)), 0);  // inside the stage
      EXPECT_GT(shot.inked(cell), 20) << "glyph at " << glyph.left << ", " << glyph.top;
      cells.push_back(cell);
    }
    EXPECT_EQ(shot.inked_outside(s, cells), 0);
  }

  // The pixels of the side panel's notice block that differ from the notice as the panel draws
  // it: gold, in the hint font, word-wrapped above the scene name.
  static int notice_differences(const Shot& shot, const std::wstring& notice) {
    const int p = window_layout(1120, 700, false).panel.width();
    const ProbeBitmap expected(1120, 700);
    // The expected picture comes from the same painter, so this checks which notice is shown and
    // where, not how the painter draws it. Only the returned block is compared, because the rest
    // of the bitmap holds no panel.
    const RECT block = draw_panel_notice(expected.dc(), notice, p, 700);
    int differing = 0;
    for (int y = block.top; y < block.bottom; ++y)
      for (int x = block.left; x < block.right; ++x)
        if (shot.at(x, y) != expected.pixel(x, y)) ++differing;
    return differing;
  }

  fixtures::ScratchFolder scratch_{"opening-window"};
  PlayerWindowClass class_;
  LaunchOptions options_;
  PlayerScenarioTable scenarios_;
  // Members are destroyed in reverse order: the window before the session it uses, and the session
  // before its game. The window class and the scratch folder, declared earlier, outlast all three.
  std::unique_ptr<ProjectGame> game_;
  std::unique_ptr<ProjectGameSession> session_;
  std::unique_ptr<PlayerWindow> window_;
};

TEST_F(OpeningPageWindowTest, ShowsTheOpeningPageInChineseThenEnglishThenAsTheGamesGlyphs) {
  const std::unique_ptr<fixtures::BuiltTextTables> tables =
      fixtures::opening_page_text_tables(opening_page_options());
  PlayerWindow& window = open(tables->tables());
  const PresentationState& shown = window.presentation();
  ASSERT_EQ(shown.story_text.runs.size(), 1u);
  // A copy, because shown refers to the window's live presentation and the next language replaces
  // its runs.
  const TranslatedRun chinese = shown.story_text.runs[0];
  // A prefix is enough, so the page need not have revealed its whole text yet.
  EXPECT_TRUE(std::string(fixtures::kOpeningChinese).starts_with(chinese.text)) << chinese.text;
  // At opacity 0, seen would return black and the colour counts below would match the background.
  EXPECT_GT(chinese.opacity, 0u);
  EXPECT_TRUE(shown.story_text.notices.empty());

  const RECT box = line_box(chinese);
  const RECT s = stage();
  {
    const Shot shot(window.hwnd());
    EXPECT_GT(shot.matching(box, seen(chinese.colour, chinese.opacity)), 30);
    EXPECT_GT(shot.matching(box, seen(kOutline, chinese.opacity)), 30);
    // line_box is clipped to the stage, so equal counts mean that all ink on the stage lies inside
    // the box.
    EXPECT_EQ(shot.inked(s), shot.inked(box));  // black everywhere else
  }
  EXPECT_GE(window.translated_text_paints(), 1u);

  // No frame runs after the key, so the key handling itself has to rebuild the presentation. shown
  // sees the result because it is a reference.
  press(window.hwnd(), vk::kF6);
  ASSERT_EQ(window.display().language, kLanguageEnglish);
  ASSERT_EQ(shown.story_text.runs.size(), 1u);
  const TranslatedRun english = shown.story_text.runs[0];
  EXPECT_TRUE(std::string(fixtures::kOpeningEnglish).starts_with(english.text)) << english.text;
  // size counts bytes, and a common Chinese character takes three in UTF-8. A third of the size is
  // thus about the number of Chinese characters: 30 bytes ask for more than 10 English ones.
  EXPECT_GT(english.text.size(), chinese.text.size() / 3);
  {
    const Shot shot(window.hwnd());
    EXPECT_GT(shot.matching(box, seen(english.colour, english.opacity)), 30);
    EXPECT_GT(shot.matching(box, seen(kOutline, english.opacity)), 30);
    // The box is still the one computed for the Chinese run, so the English text has to start
    // there and fit within the same two lines.
    EXPECT_EQ(shot.inked(s), shot.inked(box));
  }

  press(window.hwnd(), vk::kF6);
  ASSERT_EQ(window.display().language, kLanguageJapanese);
  EXPECT_TRUE(shown.story_text.runs.empty());
  ASSERT_EQ(shown.text_sprite_layer.width, 640u);
  // Read before the Shot, whose UpdateWindow performs the paint left pending by the key. Pumping
  // messages in between could paint early and upset the exact count of one.
  const std::uint32_t before = window.sprite_text_paints();
  const Shot shot(window.hwnd());
  EXPECT_EQ(window.sprite_text_paints(), before + 1);
  expect_game_glyphs(shot);
}

TEST_F(OpeningPageWindowTest, WithTheBuiltInTablesStartsInTheGamesOwnTextAndNamesEachRunOnce) {
  PlayerWindow& window = open(data::built_in_text_tables());
  ASSERT_EQ(window.display().language, kLanguageJapanese);
  const PresentationState& shown = window.presentation();
  EXPECT_TRUE(shown.story_text.runs.empty());
  ASSERT_EQ(shown.text_sprite_layer.width, 640u);
  const auto notice = [&](std::uint32_t language) {
    return decode_to_wide(untranslated_build_notice(&window.text_tables(), language));
  };
  {
    const Shot shot(window.hwnd());
    expect_game_glyphs(shot);
    // One differing pixel is enough: in Japanese the panel must not show the Chinese notice.
    EXPECT_GT(notice_differences(shot, notice(kLanguageChinese)), 0);
  }

  // The page's two runs of characters (three and two glyphs) are one key each, written once.
  EXPECT_EQ(session_->presented_glyphs().size(), 5u);
  ASSERT_EQ(window.missing_texts().size(), 2u);
  std::string lines;
  for (const std::string& key : shown.story_text.notices) {
    EXPECT_TRUE(key.starts_with("unbound-offset:")) << key;
    // Rebuilds the expected file, one key a line in the order of the notices, so the comparison
    // also catches a repeated or reordered key.
    lines += key + "\n";
  }
  const std::string written = file_text(missing_texts_path(options_.root));
  EXPECT_EQ(written, lines);
  // Prepares the same page again without a new frame. Keys already written must not be added a
  // second time.
  window.recommit_presentation();
  EXPECT_EQ(file_text(missing_texts_path(options_.root)), written);

  // A translated language shows no story text, and the side panel says why and what F6 does.
  for (const std::uint32_t language : {kLanguageChinese, kLanguageEnglish}) {
    press(window.hwnd(), vk::kF6);
    ASSERT_EQ(window.display().language, language);
    EXPECT_TRUE(shown.story_text.runs.empty());
    const Shot shot(window.hwnd());
    EXPECT_EQ(shot.inked(stage()), 0) << language;
    EXPECT_EQ(notice_differences(shot, notice(language)), 0) << language;
  }
  EXPECT_EQ(file_text(missing_texts_path(options_.root)), written);

  press(window.hwnd(), vk::kF6);
  ASSERT_EQ(window.display().language, kLanguageJapanese);
  expect_game_glyphs(Shot(window.hwnd()));
}

// A choice list of two translated options on a scripted game whose frames keep their input.
class ChoiceSession final : public fixtures::ScriptedPlayerSession {
 public:
  static constexpr std::uint32_t kManager = 0x320000;
  static constexpr std::uint32_t kScriptData = 0x330000;
  static constexpr std::uint32_t kChoice = 0x340000;
  static constexpr std::uint32_t kHandler = 0x341000;
  static constexpr std::uint32_t kBase = 0x400000;

  ChoiceSession() {
    using L = fixtures::SyntheticGlyphLists;
    ram.set_manager_address(kManager);
    ram.store32(0x235E40, kManager);
    ram.store32(kManager + ManagerRecord::kFontObject, L::kFont);
    ram.store32(kManager + ManagerRecord::kScriptData, kScriptData);
    ram.store32(kManager + ManagerRecord::kChoiceRecord, kChoice);
    ram.store32(kManager + ManagerRecord::kModeObject, kHandler);
    // The handler is found in two steps: the object's first word points to a table, and the
    // table's first word holds the entry address.
    ram.store32(kHandler, kHandler + 0x100);
    ram.store32(kHandler + 0x100, kChoiceHandlerEntry);
    ram.store32(kScriptData + ScriptDataRecord::kImageBase, kBase);
    ram.write(kBase, scenario());
    ram.store32(kChoice + ChoiceRecord::kCount, 2);
    ram.store32(kChoice + ChoiceRecord::kState, 1);
    // The glyph ranges include both ends: option 0 has glyphs 0 to 1 and option 1 has 2 to 3. The
    // first glyph of option 0 is not stored, which relies on fresh memory reading as zero.
    ram.store32(kChoice + ChoiceRecord::word(ChoiceRecord::kFirstGlyphA, 1), 2);
    ram.store32(kChoice + ChoiceRecord::word(ChoiceRecord::kLastGlyphA, 0), 1);
    ram.store32(kChoice + ChoiceRecord::word(ChoiceRecord::kLastGlyphA, 1), 3);
    lists.set_sprites(
        0, L::sprite_grid(4, 24, 60, 120, L::font_tex0(0), L::kTextureWidth, L::kTextureHeight));
    for (std::uint32_t i = 0; i < 4; ++i) {
      PresentedGlyph glyph;
      glyph.manager = kManager;
      // Gives offsets 0x101, 0x103, 0x201 and 0x203: from the third glyph on, 0x100 - 4 replaces
      // the four bytes already stepped over. scenario uses the same formula, and the two must stay
      // in step.
      glyph.script_char = kBase + 0x101 + 2 * i + (i >= 2 ? 0x100 - 4 : 0);
      // The codes 0x82A0, 0x82A2, 0x82A4 and 0x82A6 equal the byte pairs that scenario stores,
      // high byte first.
      glyph.script_code = glyph.inserted_code = static_cast<std::uint16_t>(0x82A0 + 2 * i);
      glyph.node = L::kRecords[0] + GlyphRecord::kSize * i;
      glyph.left = 60;
      // Puts each option on its own row, the first pair at 120 and the second at 240.
      glyph.top = i < 2 ? 120 : 240;
      glyph.height = 24;
      glyphs.push_back(glyph);
    }
  }

  // Static so that the constructor and the text table builder use identical bytes. The anchors are
  // offsets into this image.
  static std::vector<std::uint8_t> scenario() {
    std::vector<std::uint8_t> bytes(0x400, 0);
    for (std::uint32_t i = 0; i < 4; ++i) {
      const std::uint32_t at = 0x101 + 2 * i + (i >= 2 ? 0x100 - 4 : 0);
      bytes[at] = 0x82;
      bytes[at + 1] = static_cast<std::uint8_t>(0xA0 + 2 * i);
    }
    return bytes;
  }

  // Keeps one entry for each frame, so inputs[n] is what frame n received. The game itself does
  // not move on.
  FrameAdvance advance(const ChoiceInput& input) override {
    inputs.push_back(input);
    return {};
  }

  // Works on the base class's ram, which already exists when this member is built.
  fixtures::SyntheticGlyphLists lists{ram};
  std::vector<ChoiceInput> inputs;
};

TEST(ChoiceWindow, AClickedTranslatedChoiceReachesTheNextFramesInput) {
  const PlayerWindowClass window_class(GetModuleHandleW(nullptr));
  fixtures::ScratchFolder scratch("choice-window");
  LaunchOptions options;
  options.root = scratch.path();
  options.verifying = true;
  ChoiceSession session;
  fixtures::StoryTextTableBuilder builder;
  builder.story("vi4v", ChoiceSession::scenario());
  const std::uint32_t yes = builder.text("vi4v:00:00000100", "是的", "Yes, go on");
  // The anchor offset is that of the option's first character, 0x101, and not the 0x100 in the
  // key. It has to agree with script_char less kBase.
  builder.anchors(yes, 0x101, 2);
  const std::uint32_t no = builder.text("vi4v:00:00000200", "不", "No, stay");
  builder.anchors(no, 0x201, 2);
  const std::unique_ptr<fixtures::BuiltTextTables> tables = builder.build();
  const PlayerScenarioTable scenarios;
  PlayerWindow window(options, "vi4v", session, fixtures::refusing_session_maker(), scenarios, {},
                      tables->tables());
  window.set_text_atlases(fixtures::SyntheticGlyphLists::atlas_file(0),
                          fixtures::SyntheticGlyphLists::atlas_file(4));
  window.open(GetModuleHandleW(nullptr));
  ShowWindow(window.hwnd(), SW_SHOWNOACTIVATE);
  // Set before the first tick, so that the first presentation is already in English.
  window.state().settings.display.language = kLanguageEnglish;
  window.frame_tick();
  ASSERT_TRUE(window.state().error_text.empty()) << window.state().error_text;
  const std::vector<TranslatedRun>& runs = window.presentation().story_text.runs;
  ASSERT_EQ(runs.size(), 2u);
  // The letter and the two spaces are not in the table; they are put in front when the runs are
  // prepared.
  EXPECT_EQ(runs[0].text, "A  Yes, go on");
  EXPECT_EQ(runs[1].text, "B  No, stay");
  UpdateWindow(window.hwnd());
  // Copied after the pending paint has run, so the click below uses the places of the options as
  // drawn.
  const std::vector<ValuedRect> rects = window.state().choice_rects;
  ASSERT_EQ(rects.size(), 2u);
  // The value counts from zero, so option B carries 1.
  EXPECT_EQ(rects[1].value, 1);

  const ClientRect& option = rects[1].rect;
  // Packs client coordinates, x in the low word and y in the high one: 10 pixels in from the left
  // edge, at half the option's height.
  const LPARAM at = MAKELPARAM(option.left + 10, (option.top + option.bottom) / 2);
  SendMessageW(window.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  // No frame runs between press and release, so the window has to hold the click until the next
  // tick.
  SendMessageW(window.hwnd(), WM_LBUTTONUP, 0, at);
  window.frame_tick();
  ASSERT_EQ(session.inputs.size(), 2u);
  // The first frame ran before the click, and -1 stands for no choice.
  EXPECT_EQ(session.inputs[0].choice_index, -1);
  EXPECT_EQ(session.inputs[1].choice_index, 1);
  EXPECT_TRUE(session.inputs[1].choice_click);
  window.frame_tick();
  // The click is used up by one frame. If it stayed, the game would receive the same choice again
  // on each later frame.
  EXPECT_EQ(session.inputs[2].choice_index, -1);
  EXPECT_FALSE(session.inputs[2].choice_click);
  // Done while the PlayerWindow and the session are still in scope, so the closing messages reach
  // live objects.
  DestroyWindow(window.hwnd());
  pump(50ms);
}

}  // namespace
}  // namespace hq7::platform::windows
