/*
 * Checks the conversion of a rendered RGBA frame into the packed pixels that are shown, and the
 * pixel-doubling filter it can apply. Small images are built by hand so that the expected values
 * can be worked out on paper. Bad dimensions and short pixel data must end in an error with a
 * fixed message.
 */
#include "shell/frame_image.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "fixtures/guest_machine.h"

namespace hq7 {
namespace {

using fixtures::message_of;

// Builds a frame of one colour with four bytes per pixel, in the order red, green, blue, alpha.
platform::RasterFrame solid(std::uint32_t width, std::uint32_t height,
                            std::array<std::uint8_t, 4> rgba) {
  platform::RasterFrame frame{width, height, {}};
  for (std::uint32_t i = 0; i < width * height; ++i)
    frame.pixels.insert(frame.pixels.end(), rgba.begin(), rgba.end());
  return frame;
}

TEST(Scale2x, DoublesEachPixelOfSmallImagesAndFollowsItsEdgeRule) {
  EXPECT_EQ(scale2x(std::vector<std::uint32_t>{7}, 1, 1), (std::vector<std::uint32_t>{7, 7, 7, 7}));
  EXPECT_EQ(scale2x(std::vector<std::uint32_t>{1, 2}, 2, 1),
            (std::vector<std::uint32_t>{1, 1, 2, 2, 1, 1, 2, 2}));
  // A diagonal (edges repeat): a corner between two equal neighbours takes their colour.
  const std::vector<std::uint32_t> diagonal = {1, 0, 0, 1};
  // For the top-left 1, the missing neighbours above and to the left repeat the pixel itself,
  // while those to the right and below are both 0. Its bottom-right corner therefore turns 0 and
  // the other three stay 1.
  EXPECT_EQ(scale2x(diagonal, 2, 2),
            (std::vector<std::uint32_t>{1, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1}));
  const std::vector<std::uint32_t> cross = {0, 1, 0, 1, 2, 3, 0, 3, 0};
  // The output is 6 wide, so the centre pixel (1, 1) covers columns 2 and 3 of rows 2 and 3.
  const std::vector<std::uint32_t> doubled = scale2x(cross, 3, 3);
  // The centre 2 has B = 1, H = 3, D = 1, F = 3: its top-left takes D, its bottom-right F.
  EXPECT_EQ(doubled[2 * 6 + 2], 1u);
  EXPECT_EQ(doubled[2 * 6 + 3], 2u);
  EXPECT_EQ(doubled[3 * 6 + 2], 2u);
  EXPECT_EQ(doubled[3 * 6 + 3], 3u);
}

TEST(Scale2x, RefusesDimensionsThatDoNotDescribeThePixels) {
  const std::vector<std::uint32_t> four(4, 0);
  // The pair -2, -2 multiplies to the right count of 4, so the signs need their own check. The
  // last product, 2 to the power 80, does not fit in 64 bits.
  for (const auto& [width, height] : {std::pair<std::int64_t, std::int64_t>{0, 4},
                                      {4, 0},
                                      {3, 1},
                                      {-2, -2},
                                      {std::int64_t{1} << 40, std::int64_t{1} << 40}}) {
    EXPECT_EQ(message_of([&] { scale2x(four, width, height); }), kInvalidScale2xMessage)
        << width << " x " << height;
  }
  EXPECT_THROW(scale2x(four, 0, 4), std::invalid_argument);
}

TEST(DisplayedPixels, DarkensOddRowsWithScanlinesAndDimsByTheBlendLevel) {
  const platform::RasterFrame white = solid(2, 4, {255, 255, 255, 255});
  const std::vector<std::uint32_t> plain = displayed_pixels(white, 0, false, false);
  EXPECT_EQ(plain, std::vector<std::uint32_t>(8, 0x00FFFFFF));
  const std::vector<std::uint32_t> scanned = displayed_pixels(white, 0, true, false);
  EXPECT_EQ(scanned[0], 0x00FFFFFFu);  // row 0
  EXPECT_EQ(scanned[2], 0x00C3C3C3u);  // row 1
  EXPECT_EQ(displayed_pixels(white, 128, false, false), std::vector<std::uint32_t>(8, 0));
  // Level 128 gives black, so 64 leaves half: 127.5, cut to 127 or 0x7F.
  EXPECT_EQ(displayed_pixels(white, 64, false, false)[0], 0x007F7F7Fu);
  // A pixel of alpha 0 is black; colours are composited over black by their alpha.
  EXPECT_EQ(displayed_pixels(solid(1, 1, {255, 128, 64, 0}), 0, false, false)[0], 0u);
  // Alpha 51 is a fifth of 255: the channels become 51, 25.6 and 12.8, cut to 0x33, 0x19 and 0x0C.
  EXPECT_EQ(displayed_pixels(solid(1, 1, {255, 128, 64, 51}), 0, false, false)[0], 0x0033190Cu);
}

TEST(DisplayedPixels, WithScale2xDarkensBothOutputRowsOfEveryOddSourceRow) {
  const std::vector<std::uint32_t> doubled =
      displayed_pixels(solid(1, 3, {255, 255, 255, 255}), 0, true, true);
  ASSERT_EQ(doubled.size(), 12u);
  // The doubled image is 2 wide and 6 high, so the even indices are the first pixels of its rows.
  // Source row 1 fills output rows 2 and 3; darkening by output row would instead hit rows 1, 3
  // and 5.
  const std::vector<std::uint32_t> rows = {doubled[0], doubled[2], doubled[4],
                                           doubled[6], doubled[8], doubled[10]};
  EXPECT_EQ(rows, (std::vector<std::uint32_t>{0x00FFFFFF, 0x00FFFFFF, 0x00C3C3C3, 0x00C3C3C3,
                                              0x00FFFFFF, 0x00FFFFFF}));
}

TEST(DisplayedPixels, RefusesAFrameWithoutItsPixels) {
  platform::RasterFrame short_frame = solid(2, 2, {1, 2, 3, 4});
  short_frame.pixels.pop_back();
  // The frame of 0 by 2 has exactly the bytes its size asks for, none, and is still refused. The
  // short frame has 15 bytes instead of 16.
  for (const platform::RasterFrame& frame :
       {platform::RasterFrame{}, platform::RasterFrame{0, 2, {}}, short_frame}) {
    EXPECT_EQ(message_of([&] { displayed_pixels(frame, 0, false, false); }),
              kInvalidCommittedImageMessage);
  }
}

}  // namespace
}  // namespace hq7
