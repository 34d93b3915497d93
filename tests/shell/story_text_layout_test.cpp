/*
 * Feeds translated runs through the steps that put story text on the screen and checks each step.
 * build_text_lines decodes and joins the runs into lines, and fit_text_lines picks a font height
 * with the help of a measurer and gives each line its box. text_hit_boxes then reads those boxes
 * for the options that can be clicked. The line breaking and the recovery of a drawn image are
 * checked separately on literal data. A scripted measurer with fixed letter widths stands in for a
 * real font, so the expected boxes can be worked out by hand.
 */
#include "shell/story_text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/guest_machine.h"

namespace hq7 {
namespace {

using fixtures::message_of;

// Every run starts at x 40 with size 24; the fit test relies on both. Option -1 means the run
// belongs to no option, and a nonzero shift_jis marks a player name in code page 932, where plain
// runs are UTF-8.
TranslatedRun run(std::string text, std::int32_t y = 100, std::int32_t option = -1,
                  std::uint32_t opacity = 255, std::uint8_t shift_jis = 0,
                  std::uint32_t colour = 0x00FFFFFF) {
  TranslatedRun r;
  r.text = std::move(text);
  r.x = 40;
  r.y = y;
  r.size = 24;
  r.option = option;
  r.opacity = opacity;
  r.shift_jis = shift_jis;
  r.colour = colour;
  return r;
}

std::vector<std::wstring> line_texts(const std::vector<TextLine>& lines) {
  std::vector<std::wstring> texts;
  for (const TextLine& line : lines) texts.push_back(line.text);
  return texts;
}

// A name joins its neighbour on the same y whichever of the two comes first. The blank goes in
// between "o" and "D", but not beside a comma, which is neither letter nor digit.
TEST(BuildTextLines, JoinsAPlayerNameToItsLineWithABlankOnlyBetweenLettersOrDigits) {
  EXPECT_EQ(line_texts(build_text_lines(std::vector{run("Hello"), run("Davo", 100, -1, 255, 1)})),
            std::vector<std::wstring>{L"Hello Davo"});
  EXPECT_EQ(line_texts(build_text_lines(std::vector{run("Davo", 100, -1, 255, 1), run(",")})),
            std::vector<std::wstring>{L"Davo,"});
  EXPECT_EQ(line_texts(build_text_lines(std::vector{run("Hello"), run(",", 100, -1, 255, 1)})),
            std::vector<std::wstring>{L"Hello,"});
  // Two plain runs stay two lines even on one y; a name on another y starts its own.
  EXPECT_EQ(line_texts(build_text_lines(std::vector{run("Hello"), run("there")})),
            (std::vector<std::wstring>{L"Hello", L"there"}));
  EXPECT_EQ(line_texts(build_text_lines(std::vector{run("Hello"), run("Davo", 130, -1, 255, 1)})),
            (std::vector<std::wstring>{L"Hello", L"Davo"}));
  // A name in code page 932 becomes its characters.
  EXPECT_EQ(line_texts(build_text_lines(std::vector{run("\x82\xa0\x82\xa2", 100, -1, 255, 1)})),
            std::vector<std::wstring>{L"\u3042\u3044"});
}

// Runs of one option join even across y 100 and 130, unlike plain runs, and the joined line keeps
// the first run's y.
TEST(BuildTextLines, JoinsTheRunsOfOneOptionOnlyAtEqualOpacity) {
  const std::vector<TextLine> joined =
      build_text_lines(std::vector{run("Go", 100, 0, 200), run("north", 130, 0, 200)});
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].text, L"Go north");
  EXPECT_EQ(joined[0].option, 0);
  EXPECT_EQ(joined[0].y, 100);
  // The option is the same, but opacity 200 against 255 keeps the runs apart, as one line carries
  // a single opacity.
  EXPECT_EQ(
      line_texts(build_text_lines(std::vector{run("Go", 100, 0, 200), run("north", 130, 0, 255)})),
      (std::vector<std::wstring>{L"Go", L"north"}));
  EXPECT_EQ(line_texts(build_text_lines(std::vector{run("Go", 100, 0), run("north", 130, 1)})),
            (std::vector<std::wstring>{L"Go", L"north"}));
}

TEST(BuildTextLines, KeepsAColourMarkWhereTheColourChangesAndTheLargestOpacity) {
  const std::vector<TextLine> lines = build_text_lines(
      std::vector{run("Hello", 100, -1, 128, 0, 0x00102030),
                  run("Davo", 100, -1, 200, 1, 0x00A0B0C0), run("!", 100, -1, 90, 1, 0x00A0B0C0)});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, L"Hello Davo!");
  EXPECT_EQ(lines[0].opacity, 200);
  // A mark holds the index where its colour starts. "Davo" starts at 6 because the inserted blank
  // takes index 5, and "!" adds no third mark as it has the same colour. Red and blue change
  // places on the way: 0x00102030 becomes 0x00302010.
  EXPECT_EQ(lines[0].colours, (std::vector<ColourMark>{{0, 0x00302010}, {6, 0x00C0B0A0}}));
  EXPECT_EQ(gdi_colour(0x00112233), 0x00332211u);
}

// An empty run still yields a line, so later lines keep their index, but that line is not drawn.
TEST(BuildTextLines, AnEmptyTextConvertsToNothingAndAnInvalidOneIsRefused) {
  const std::vector<TextLine> lines = build_text_lines(std::vector{run(""), run("x", 150)});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].text.empty());
  EXPECT_FALSE(line_drawn(lines[0]));
  // Each encoding has its own broken input: 0xFF never occurs in UTF-8, and 0x82 is a code page
  // 932 lead byte without its second byte.
  EXPECT_EQ(message_of([] { build_text_lines(std::vector{run("\xff")}); }), kInvalidRunTextMessage);
  EXPECT_EQ(message_of([] { build_text_lines(std::vector{run("\x82", 100, -1, 255, 1)}); }),
            kInvalidRunTextMessage);
}

// The height is stage height x size / 672, rounded down and kept within 8 and 70. For 4000 the
// quotient would be 142, so the upper bound applies; 200 x 24 is 4800, below 5376 = 8 x 672, so
// the lower one does.
TEST(StoryFontHeight, StartsFromTheGlyphSizeOnTheStageHeight) {
  EXPECT_EQ(starting_font_height(24, 640), 22);  // 640 x 24 / 672
  EXPECT_EQ(starting_font_height(12, 448), 10);  // the size counts as 16
  EXPECT_EQ(starting_font_height(24, 200), 8);   // below 5376
  EXPECT_EQ(starting_font_height(24, 4000), 70);
  EXPECT_EQ(text_margin(640), 16);
  EXPECT_EQ(text_margin(199), 4);
  EXPECT_EQ(outline_thickness(22), 1);
  EXPECT_EQ(outline_thickness(44), 2);
}

// Characters half the font height wide; lines wrap at the area's width.
class FixedWidthMeasurer final : public TextMeasurer {
 public:
  // Each try is recorded, a refused one too. The default of -1 for refused matches no real height,
  // so every font is then accepted.
  bool use_font(std::int32_t height) override {
    heights.push_back(height);
    height_ = height;
    return height != refused;
  }
  // Returns the bottom edge, not a height. At font height 16 an area 584 wide holds 584 / 8 = 73
  // letters a row, so 80 letters take two rows and end 32 below the top. The inner max keeps the
  // divisor above zero.
  std::int32_t measure(const TextLine& line, const ClientRect& area) override {
    const std::int32_t per_line = std::max(1, area.width() / std::max(1, height_ / 2));
    const auto count = static_cast<std::int32_t>(line.text.size());
    return area.top + height_ * ((count + per_line - 1) / per_line);
  }

  std::vector<std::int32_t> heights;
  std::int32_t refused = -1;

 private:
  std::int32_t height_ = 0;
};

TEST(FitTextLines, ShrinksTheFontUntilTheLinesFitAndLaysEachLineOutBelowTheLast) {
  const ClientRect stage{100, 20, 740, 468};  // 640 x 448
  std::vector<TextLine> lines =
      build_text_lines(std::vector{run(std::string(80, 'a'), 0), run("b", 0), run("", 300)});
  FixedWidthMeasurer measurer;
  const std::int32_t height = fit_text_lines(lines, stage, 24, measurer);
  // 448 x 24 / 672 = 16 first; every try lays out every line.
  EXPECT_EQ(measurer.heights.front(), 16);
  EXPECT_EQ(height, measurer.heights.back());
  EXPECT_EQ(lines[0].box.left, 140);  // 100 + 40 on a 640-wide stage
  EXPECT_EQ(lines[0].box.top, 20);
  // The right edge keeps the margin of text_margin(640), which is 16.
  EXPECT_EQ(lines[0].box.right, 740 - 16);
  // The gap between lines grows with the font: 2 at height 16, 1 at height 8.
  EXPECT_EQ(lines[1].box.top, lines[0].box.bottom + std::max(height / 8, 1));
  EXPECT_LE(lines[1].box.bottom + std::max(height / 8, 1), stage.bottom - 16);
  EXPECT_EQ(lines[2].box, ClientRect{});  // an empty line takes no place

  // Text that cannot fit ends at height 8.
  std::vector<TextLine> huge = build_text_lines(std::vector{run(std::string(20000, 'a'), 0)});
  FixedWidthMeasurer small;
  // At height 8 a row holds 584 / 4 = 146 letters, so 20000 letters need 137 rows or 1096 pixels
  // on a stage of 448. The smallest height is returned all the same.
  EXPECT_EQ(fit_text_lines(huge, stage, 24, small), 8);
  EXPECT_EQ(small.heights.size(), 9u);  // 16 down to 8

  FixedWidthMeasurer refusing;
  refusing.refused = 16;
  // The refused height is the first one tried. The measurer would accept 15, so the message shows
  // that a refusal ends the search instead of shrinking further.
  EXPECT_EQ(message_of([&] { fit_text_lines(lines, stage, 24, refusing); }),
            kStoryFontUnavailableMessage);
}

// Of the four lines only the first gives a box: the second has opacity 0, the third belongs to no
// option and the fourth is empty. The boxes are set by hand, so no layout is involved.
TEST(TextHitBoxes, AreTheDrawnLinesOfOptionsOnly) {
  std::vector<TextLine> lines = build_text_lines(std::vector{
      run("A  Yes", 100, 0), run("B  No", 130, 1, 0), run("story", 160), run("", 190, 2)});
  for (std::size_t i = 0; i < lines.size(); ++i)
    lines[i].box = {0, static_cast<std::int32_t>(10 * i), 50,
                    static_cast<std::int32_t>(10 * i + 9)};
  EXPECT_EQ(text_hit_boxes(lines), (std::vector<TextHitBox>{{{0, 0, 50, 9}, 0}}));
  EXPECT_FALSE(line_drawn(lines[1]));  // fully transparent
  EXPECT_TRUE(line_drawn(lines[2]));
}

// fit counts the characters that fit from start on, and the result is a length from start too, not
// an index into the text. A result of at least 1 keeps a caller that advances by it from standing
// still.
TEST(LineBreakLength, BreaksBetweenWordsAndInsideAWordLongerThanTheLine) {
  struct Case {
    std::wstring text;
    std::size_t start, fit, expected;
  };
  const Case cases[] = {
      {L"Hello world", 0, 8, 6},               // back to after the blank
      {L"Hello world", 0, 11, 11},             // the rest fits
      {L"Supercalifragilistic", 0, 5, 5},      // one long word: broken where the fit ended
      {L"say don't stop", 0, 7, 4},            // the apostrophe is part of the word
      {L"say don\u2019t stop", 4, 3, 3},       // from the word's start: kept
      {L"ab", 0, 0, 1},                        // at least one character
      {L"\u4e00\u4e8c\u4e09\u56db", 0, 2, 2},  // no word characters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line_break_length(c.text, c.start, c.fit), c.expected)
        << std::string(c.text.begin(), c.text.end());
  }
  // Never between the two halves of a surrogate pair (UTF-16 text only).
  const std::wstring pair = {L'x', L' ', wchar_t(0xD83D), wchar_t(0xDE00), L'y'};
  // A fit of 3 would end after the high half at index 2, so the break goes back to 2 and the whole
  // pair moves to the next line.
  EXPECT_EQ(line_break_length(pair, 0, 3), 2u);
}

// The input is blue, green, red and an unused byte; the output is red, green, blue and alpha. The
// largest channel becomes alpha and the others are scaled up by it: 40, 80, 160 gives alpha 160,
// red 255, green 80 x 255 / 160 = 127 and blue 63. Black becomes all zero, and the stray 9 in the
// last pixel has no effect.
TEST(RecoverTextImage, UndoesTheCoverageOfTextDrawnOnBlack) {
  const std::vector<std::uint8_t> bgrx = {0,   0,   0,   0, 40, 80, 160, 0,
                                          255, 255, 255, 0, 10, 13, 17,  9};
  const platform::RasterFrame image = recover_text_image(bgrx, 2, 2);
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.height, 2u);
  EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{0, 0, 0, 0, 255, 127, 63, 160, 255, 255, 255,
                                                     255, 255, 195, 150, 17}));
}

}  // namespace
}  // namespace hq7
