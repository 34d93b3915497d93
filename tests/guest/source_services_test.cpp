/*
 * Checks that a text frame gathers glyph batches in arrival order, and that finishing it stores
 * and returns the running total without closing the frame.
 */
#include "guest/source_services.h"

#include <gtest/gtest.h>

#include <vector>

namespace hq7 {
namespace {

// Codes count up from first, so batches stay distinguishable: (20, 5) gives 20 to 24.
std::vector<PresentedGlyph> glyphs_with_codes(std::uint16_t first, int count) {
  std::vector<PresentedGlyph> glyphs(count);
  for (int i = 0; i < count; ++i) glyphs[i].inserted_code = static_cast<std::uint16_t>(first + i);
  return glyphs;
}

TEST(FrameGlyphs, FinishRecordsTheCountReceivedSoFar) {
  FrameGlyphs frame;
  EXPECT_TRUE(frame.glyphs.empty());
  EXPECT_FALSE(frame.glyph_count.has_value());

  TextPresentationBackend& backend = frame;
  backend.append_glyphs(glyphs_with_codes(10, 2));
  backend.append_glyphs({});
  backend.append_glyphs(glyphs_with_codes(20, 5));
  EXPECT_EQ(backend.finish(), 7u);
  EXPECT_EQ(frame.glyph_count, 7u);
  // A batch after finish is kept, yet glyph_count stays at 7; the next finish returns 8.
  backend.append_glyphs(glyphs_with_codes(30, 1));
  EXPECT_EQ(frame.glyph_count, 7u);
  ASSERT_EQ(frame.glyphs.size(), 8u);
  const std::vector<std::uint16_t> codes = {10, 11, 20, 21, 22, 23, 24, 30};
  for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(frame.glyphs[i].inserted_code, codes[i]);
  EXPECT_EQ(backend.finish(), 8u);
}

}  // namespace
}  // namespace hq7
