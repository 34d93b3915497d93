/*
 * Collects placed glyphs and snapshots their running total.
 */
#include "guest/source_services.h"

namespace hq7 {

void FrameGlyphs::append_glyphs(std::span<const PresentedGlyph> received) {
  glyphs.insert(glyphs.end(), received.begin(), received.end());
}

// Clears nothing, so pages of 3 and 2 glyphs return 3, then 5.
std::uint64_t FrameGlyphs::finish() {
  glyph_count = glyphs.size();
  return *glyph_count;
}

}  // namespace hq7
