#pragma once

// What the window shows of a composed game frame: its pixels over black, dimmed by the background
// blend level, with darkened scanlines, and doubled by the Scale2x rule when that option is on.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/raster_frame.h"

namespace hq7 {

inline constexpr char kInvalidScale2xMessage[] = "Invalid Scale2x source dimensions";
inline constexpr char kInvalidCommittedImageMessage[] = "Invalid committed image";

// The Scale2x enlargement of width x height pixels (compared as whole 32-bit values): 2 width x 2
// height pixels. Raises std::invalid_argument kInvalidScale2xMessage unless width and height are
// positive and pixels holds exactly width x height of them.
std::vector<std::uint32_t> scale2x(std::span<const std::uint32_t> pixels, std::int64_t width,
                                   std::int64_t height);

// The frame as 0x00RRGGBB pixels: composited over black, dimmed by blend_level (0 to 128; 128 is
// black), every odd row darkened with scanlines, and, with scale2x, doubled with the scanlines
// then darkening both output rows of every odd source row. Raises std::runtime_error
// kInvalidCommittedImageMessage for a frame without a size or whose pixels are not exactly
// width x height x 4 bytes.
std::vector<std::uint32_t> displayed_pixels(const platform::RasterFrame& frame,
                                            std::uint32_t blend_level, bool scanlines,
                                            bool scale2x);
// The same into out, whose storage is kept, with scratch for the pixels before Scale2x.
void write_displayed_pixels(const platform::RasterFrame& frame, std::uint32_t blend_level,
                            bool scanlines, bool scale2x, std::vector<std::uint32_t>& out,
                            std::vector<std::uint32_t>& scratch);

}  // namespace hq7
