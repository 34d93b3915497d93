#pragma once

// What the effect drawing methods share: the frame test, the snapshot of a frame and its fields as
// sprite sources, the opaque black fill and the captured fields in guest memory.

#include <cstdint>
#include <span>
#include <vector>

#include "effects/raster/raster_frame_draw.h"
#include "platform/raster_frame.h"

namespace hq7 {

// A 640 x 448 frame of exactly 0x118000 bytes.
inline bool is_game_frame(const platform::RasterFrame& frame) {
  return frame.width == GameFrameShape::kWidth && frame.height == GameFrameShape::kHeight &&
         frame.pixels.size() == GameFrameShape::kBytes;
}

// Raises std::runtime_error(message) unless frame is a game frame.
void require_game_frame(const platform::RasterFrame& frame, const char* message);

// Field f of a snapshot of a game frame as a sprite source: stride two frame rows, from row f.
inline std::span<const std::uint8_t> snapshot_field(const std::vector<std::uint8_t>& snapshot,
                                                    std::uint32_t field) {
  return std::span<const std::uint8_t>(snapshot).subspan(field * GameFrameShape::kRowBytes);
}

// Every pixel R = G = B = 0, A = 255.
void fill_opaque_black(platform::RasterFrame& frame);

// A 640 x 224 buffer's stride and size.
inline constexpr std::uint32_t kFieldBufferStride = GameFrameShape::kRowBytes;
inline constexpr std::uint32_t kFieldBufferBytes = kFieldBufferStride * GameFrameShape::kFieldRows;

}  // namespace hq7
