#pragma once

// The picture the letter blur works on: the story text drawn as an image with the game's marks
// composited over it, and the game's frame brought to its display colours, both 640 x 448 RGBA.

#include <cstdint>
#include <vector>

#include "platform/raster_frame.h"

namespace hq7 {

inline constexpr char kTextArtworkChangedMessage[] = "Text artwork surface size changed";

// The layer over the text image pixel by pixel, each weighted by its alpha. Raises
// kTextArtworkChangedMessage when the two differ in size.
void composite_over_text(platform::RasterFrame& text, const platform::RasterFrame& layer);

// A copy of the frame with each colour as the display shows it (dimmed by the blend level,
// scanline rows darkened) times its alpha; alpha unchanged.
platform::RasterFrame display_colour_copy(const platform::RasterFrame& frame,
                                          std::uint32_t blend_level, bool scanlines);

// The frame's colours as 0x00RRGGBB words.
std::vector<std::uint32_t> rgb_words(const platform::RasterFrame& frame);

}  // namespace hq7
