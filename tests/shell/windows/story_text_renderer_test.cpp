// The story text renderer on memory device contexts: each line inside its box in its colour with
// its outline, nothing outside the boxes; translucent lines blended; the text effect's image; and
// RGBA images blended with their own alpha.
#include "shell/windows/story_text_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window_probes.h"

namespace hq7::platform::windows {
namespace {

// Close to black but not equal to it, so on the black probe an outline pixel counts as ink and can
// be told from the background.
constexpr COLORREF kOutline = RGB(10, 13, 17);

// Colour is written 0x00RRGGBB, the reverse of a COLORREF's byte order: 0x00FF4000 is RGB(255, 64,
// 0). The size is always 48, which the expected margin below is worked out from.
TranslatedRun run(std::string text, std::int32_t x, std::int32_t y, std::int32_t option,
                  std::uint32_t colour, std::uint32_t opacity = 255) {
  TranslatedRun r;
  r.text = std::move(text);
  r.x = x;
  r.y = y;
  r.size = 48;
  r.option = option;
  r.colour = colour;
  r.opacity = opacity;
  return r;
}

// What a box of the probe holds: pixels of exactly a colour, and pixels that are not black.
struct BoxCount {
  int matching = 0;
  int inked = 0;
};
// The right and bottom edges are left out, as in GDI rectangles. Callers that need only the inked
// count may pass any colour.
BoxCount count(const ProbeBitmap& probe, const RECT& box, COLORREF colour) {
  BoxCount counted;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      const COLORREF pixel = probe.pixel(x, y);
      if (pixel == colour) ++counted.matching;
      if (pixel != RGB(0, 0, 0)) ++counted.inked;
    }
  }
  return counted;
}

// The outline may reach one pixel beyond a line's hit box, so the tests grow the box by 1 before
// counting: left 40 and top 100 become 39 and 99.
RECT grown(const ClientRect& box, int by) {
  return RECT{box.left - by, box.top - by, box.right + by, box.bottom + by};
}

class StoryTextRendererTest : public ::testing::Test {
 protected:
  // The bitmap is painted black before each test because count() takes every pixel that is not
  // black as ink.
  StoryTextRendererTest() {
    const RECT all{0, 0, 640, 448};
    FillRect(probe_.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  ProbeBitmap probe_{640, 448};
};

TEST_F(StoryTextRendererTest, DrawsEachLineInItsBoxInItsColourWithTheOutlineAndNothingElse) {
  const std::vector<TranslatedRun> runs = {run("A  Yes", 40, 100, 0, 0x00FFFFFF),
                                           run("B  No, not now", 40, 220, 1, 0x00FF4000)};
  // Starts with a stale entry: draw must replace the list, not append to it, or the size below
  // would be 3.
  std::vector<TextHitBox> hits = {{{1, 2, 3, 4}, 9}};
  EXPECT_EQ(StoryTextRenderer::draw(probe_.dc(), RECT{0, 0, 640, 448}, runs, hits), 2u);
  ASSERT_EQ(hits.size(), 2u);
  // 448 x 48 / 672 = 32 fits; the margin is 16.
  EXPECT_EQ(hits[0].option, 0);
  EXPECT_EQ(hits[0].box.left, 40);
  EXPECT_EQ(hits[0].box.top, 100);
  // 640 less the margin of 16: the box runs to the margin, not to the end of the text.
  EXPECT_EQ(hits[0].box.right, 624);
  EXPECT_GT(hits[0].box.bottom, 100);
  EXPECT_EQ(hits[1].box.top, 220);
  const COLORREF colours[] = {RGB(255, 255, 255), RGB(255, 64, 0)};
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const RECT box = grown(hits[i].box, 1);
    // Smoothed glyph edges mix colours, so only pixels of exactly the line's colour count, and a
    // low minimum keeps the check independent of the font's shapes.
    EXPECT_GT(count(probe_, box, colours[i]).matching, 20) << "line " << i;
    EXPECT_GT(count(probe_, box, kOutline).matching, 20) << "line " << i;
  }
  // If the ink of the two boxes adds up to that of the whole bitmap, nothing was drawn elsewhere.
  // The sum works because the boxes do not overlap; a shared pixel would count twice.
  const int inside = count(probe_, grown(hits[0].box, 1), RGB(0, 0, 0)).inked +
                     count(probe_, grown(hits[1].box, 1), RGB(0, 0, 0)).inked;
  EXPECT_EQ(count(probe_, RECT{0, 0, 640, 448}, RGB(0, 0, 0)).inked, inside);
}

// White at opacity 128 over black gives 255 * 128 / 255 = 128, so full coverage shows as grey 128
// and pure white must not appear. The line of opacity 0 and the empty text add neither a count nor
// a hit box.
TEST_F(StoryTextRendererTest, ATranslucentLineIsBlendedAndATransparentOneIsNeitherDrawnNorCounted) {
  std::vector<TextHitBox> hits;
  const std::vector<TranslatedRun> runs = {run("Half seen", 40, 60, 0, 0x00FFFFFF, 128),
                                           run("Unseen", 40, 200, 1, 0x00FFFFFF, 0),
                                           run("", 40, 300, 2, 0x00FFFFFF)};
  EXPECT_EQ(StoryTextRenderer::draw(probe_.dc(), RECT{0, 0, 640, 448}, runs, hits), 1u);
  ASSERT_EQ(hits.size(), 1u);
  const RECT box = grown(hits[0].box, 1);
  EXPECT_EQ(count(probe_, box, RGB(255, 255, 255)).matching, 0);
  EXPECT_GT(count(probe_, box, RGB(128, 128, 128)).matching, 20);
  EXPECT_EQ(count(probe_, RECT{0, 0, 640, 448}, RGB(0, 0, 0)).inked,
            count(probe_, box, RGB(0, 0, 0)).inked);
  // With no runs at all, the hit box left by the previous call must still be cleared.
  EXPECT_EQ(StoryTextRenderer::draw(probe_.dc(), RECT{0, 0, 640, 448}, {}, hits), 0u);
  EXPECT_TRUE(hits.empty());
}

// Both runs share one position, and the option decides whether they form one line: 0 and -1 stay
// apart, while -1 and -1 are joined and counted once.
TEST_F(StoryTextRendererTest, ALineOfSeveralColoursDrawsEachPartInItsOwn) {
  TranslatedRun name = run("Davo", 40, 100, -1, 0x0000FF00);
  name.shift_jis = 1;
  const std::vector<TranslatedRun> runs = {run("Hello", 40, 100, 0, 0x00FFFFFF), name};
  std::vector<TextHitBox> hits;
  // The name is not of the option: two lines.
  EXPECT_EQ(StoryTextRenderer::draw(probe_.dc(), RECT{0, 0, 640, 448}, runs, hits), 2u);
  const RECT all{0, 0, 640, 448};
  // Without this second clearing, pixels left by the first draw would satisfy the colour counts
  // below.
  FillRect(probe_.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  std::vector<TranslatedRun> joined = runs;
  joined[0].option = -1;
  EXPECT_EQ(StoryTextRenderer::draw(probe_.dc(), RECT{0, 0, 640, 448}, joined, hits), 1u);
  EXPECT_GT(count(probe_, RECT{40, 100, 624, 200}, RGB(255, 255, 255)).matching, 20);
  EXPECT_GT(count(probe_, RECT{40, 100, 624, 200}, RGB(0, 255, 0)).matching, 20);
  EXPECT_GT(count(probe_, RECT{40, 100, 624, 200}, kOutline).matching, 20);
}

TEST(StoryTextRenderer, RefusesATextThatDoesNotConvert) {
  ProbeBitmap probe(64, 64);
  std::vector<TextHitBox> hits;
  // The byte FF never occurs in UTF-8, so the conversion must fail whatever follows it.
  const std::vector<TranslatedRun> runs = {run("\xff", 0, 0, -1, 0)};
  try {
    StoryTextRenderer::draw(probe.dc(), RECT{0, 0, 64, 64}, runs, hits);
    // Reached only if draw did not throw. FAIL records the failure and returns, so a missing
    // exception cannot pass unnoticed.
    FAIL() << "drawn";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), kInvalidRunTextMessage);
  }
}

TEST(ApplyTextEffect, RecoversTheTextsColourAndCoverageOnATransparentImage) {
  // Much smaller than the expected image: the result is 640 x 448 whatever the size of the
  // reference context's bitmap.
  ProbeBitmap reference(8, 8);
  std::vector<TextHitBox> hits;
  const std::vector<TranslatedRun> runs = {run("Text as a picture", 40, 100, 3, 0x00FF8000)};
  const platform::RasterFrame image = apply_text_effect(reference.dc(), runs, hits);
  ASSERT_EQ(image.width, 640u);
  ASSERT_EQ(image.height, 448u);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].option, 3);
  int opaque_orange = 0;
  int outside = 0;
  for (std::uint32_t y = 0; y < 448; ++y) {
    for (std::uint32_t x = 0; x < 640; ++x) {
      // Rows follow each other without padding, four bytes to a pixel in the order red, green,
      // blue, alpha.
      const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * 640 + x) * 4;
      // Also accepts the outline's pixel beyond the box by trying the diagonal neighbours: with a
      // box at (40, 100), pixel (39, 99) passes because (40, 100) is inside.
      const bool in_box = hits[0].box.contains({static_cast<std::int32_t>(x) + 1,
                                                static_cast<std::int32_t>(y) + 1}) ||
                          hits[0].box.contains(
                              {static_cast<std::int32_t>(x) - 1, static_cast<std::int32_t>(y) - 1});
      if (p[3] != 0 && !in_box) ++outside;
      // The colour must come back undimmed at full alpha, which is the case where the letters
      // cover a pixel completely.
      if (p[0] == 255 && p[1] == 128 && p[2] == 0 && p[3] == 255) ++opaque_orange;
    }
  }
  EXPECT_GT(opaque_orange, 20);
  EXPECT_EQ(outside, 0);
}

TEST(DrawRgbaImage, BlendsTheImageByItsOwnAlphaStretchedOverTheRectangle) {
  ProbeBitmap probe(8, 4);
  const RECT all{0, 0, 8, 4};
  // A created brush belongs to the test and is deleted after the fill, unlike the stock brush used
  // above.
  const HBRUSH blue = CreateSolidBrush(RGB(0, 0, 200));
  FillRect(probe.dc(), &all, blue);
  DeleteObject(blue);
  // Opaque red, half-covering white, transparent, opaque green.
  const platform::RasterFrame image{
      4, 1, {255, 0, 0, 255, 255, 255, 255, 128, 9, 9, 9, 0, 0, 255, 0, 255}};
  // Four pixels by one are stretched over 8 x 2, so each source pixel covers a 2 x 2 block: red at
  // x 0 and 1, white at 2 and 3, transparent at 4 and 5, green at 6 and 7.
  draw_rgba_image(probe.dc(), RECT{0, 0, 8, 2}, image);
  EXPECT_EQ(probe.pixel(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(probe.pixel(7, 1), RGB(0, 255, 0));
  // Alpha 0 must leave the blue as it was, although the source pixel's colour bytes are not zero.
  EXPECT_EQ(probe.pixel(5, 0), RGB(0, 0, 200));
  const COLORREF half = probe.pixel(2, 1);
  // Red is 255 * 128 / 255 = 128, and blue is 128 plus 200 * 127 / 255, about 228. The tolerance
  // of 2 allows for rounding in the blend.
  EXPECT_NEAR(GetRValue(half), 128, 2);
  EXPECT_NEAR(GetBValue(half), 228, 2);
  EXPECT_EQ(probe.pixel(0, 2), RGB(0, 0, 200));  // below the rectangle
  // An image without pixels must draw nothing, even over a rectangle that is not empty.
  draw_rgba_image(probe.dc(), RECT{0, 0, 8, 4}, platform::RasterFrame{});
  EXPECT_EQ(probe.pixel(0, 3), RGB(0, 0, 200));
}

}  // namespace
}  // namespace hq7::platform::windows
