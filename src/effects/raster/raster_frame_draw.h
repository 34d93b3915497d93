#pragma once

// The frame the window presents as the effects draw it: copies and hand-overs of shared
// RasterFrames, the drawing conventions by which every effect turns the game's GS values into
// pixels of a 640 x 448 frame, and the one general primitive most effects stand on,
// draw_field_sprite: a textured GS sprite drawn into one field of the frame.
//
// A 640 x 448 frame is two interleaved 640 x 224 fields: row r of field f is frame row 2r + f.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/raster_frame.h"

namespace hq7 {

inline constexpr char kFieldSpriteSurfaceMessage[] = "Invalid original field sprite surface";
inline constexpr char kSpriteCoordinateMessage[] = "Invalid original GS sprite coordinate";
inline constexpr char kReversedSpriteMessage[] = "Unverified reversed original GS sprite";

// The game frame and its fields.
struct GameFrameShape {
  static constexpr std::uint32_t kWidth = 640;
  static constexpr std::uint32_t kHeight = 448;
  static constexpr std::uint32_t kFieldRows = 224;
  static constexpr std::uint32_t kRowBytes = kWidth * 4;
  static constexpr std::uint32_t kBytes = kRowBytes * kHeight;
  // One field row of a frame starts this far after the one before.
  static constexpr std::uint32_t kFieldStride = 2 * kRowBytes;
  static_assert(kBytes == 0x118000);
};

// A sprite's screen rectangle in pixels; right and bottom are inclusive (the GS edges lie at
// right + 1 and bottom + 1).
struct SpriteRect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;

  friend bool operator==(const SpriteRect&, const SpriteRect&) = default;
};

// A sprite's texture rectangle in texels; u_right and v_bottom are inclusive.
struct TextureRect {
  float u_left = 0.0f;
  float v_top = 0.0f;
  float u_right = 0.0f;
  float v_bottom = 0.0f;

  friend bool operator==(const TextureRect&, const TextureRect&) = default;
};

// A new shared frame with frame's size and a copy of its pixels.
std::shared_ptr<platform::RasterFrame> make_raster_frame(const platform::RasterFrame& frame);

// Moves other into holder: other is left empty and the frame holder held before is released.
void replace_raster_frame(std::shared_ptr<const platform::RasterFrame>& holder,
                          std::shared_ptr<const platform::RasterFrame>& other);

// The drawing conventions.
struct GsConventions {
  // Window coordinates are 12.4 fixed point; the drawing area starts at these offsets.
  static constexpr std::int32_t kWindowOffsetX = 1728;
  static constexpr std::int32_t kWindowOffsetY = 1936;
  static constexpr std::int32_t kAreaX = kWindowOffsetX * 16;  // 0x6C00
  static constexpr std::int32_t kAreaY = kWindowOffsetY * 16;  // 0x7900
  // Texture coordinates keep 14 bits, 4 of them fraction.
  static constexpr std::uint32_t kTextureMask = 0x3FFF;
  // 128 is 1.0 for colours and opaque for alpha.
  static constexpr std::uint32_t kOpaque = 128;
  // The largest single below 2^31: a coordinate of greater magnitude has no integer form.
  static constexpr float kLargestCoordinate = 2147483008.0f;
};

// A window coordinate's low 16 bits, the width of the GS vertex fields.
constexpr std::uint32_t gs_vertex_field(std::int32_t coordinate) {
  return static_cast<std::uint32_t>(coordinate) & 0xFFFF;
}
// A texture coordinate in 1/16 texels, truncated and kept to its 14 bits.
std::uint32_t gs_texture_coordinate(float texels);
// One channel of src blended over old at alpha (0 to 128): old + floor((src - old) alpha / 128),
// always between old and src.
constexpr std::uint8_t gs_blend(std::uint8_t old, std::uint8_t src, std::uint32_t alpha) {
  const std::int32_t difference = std::int32_t{src} - std::int32_t{old};
  return static_cast<std::uint8_t>(old + ((difference * static_cast<std::int32_t>(alpha)) >> 7));
}
// The first column covered by a sprite edge at window coordinate x (12.4), capped at 640; the
// end column of the sprite is the same of its right edge.
constexpr std::uint32_t gs_cover_column(std::int32_t x) {
  if (x < GsConventions::kAreaX - 30) return 0;
  const std::int32_t column = (x - (GsConventions::kAreaX - 15)) / 16;
  return column < 640 ? static_cast<std::uint32_t>(column) : 640;
}
// The same for a field row of field-relative coordinate y (Y - 0x7900 - 8 field), capped at 224.
constexpr std::uint32_t gs_cover_row(std::int32_t y) {
  if (y < -30) return 0;
  const std::int32_t row = (y + 15) / 16;
  return row < 224 ? static_cast<std::uint32_t>(row) : 224;
}

// Draws a GS sprite into field `field` of frame, textured nearest-texel from source (224 rows of
// 640 RGBA pixels, `stride` bytes from one row to the next) at `alpha` (0 to 128), or at each
// texel's own alpha scaled by `alpha` when use_source_alpha is set. Raises "Invalid original
// field sprite surface" for a frame that is not 640 x 448, an alpha above 128, a field above 1 or
// a source too short; "Invalid original GS sprite coordinate" for a coordinate that has no 32-bit
// integer form; "Unverified reversed original GS sprite" for a right or bottom edge before its
// left or top; and the EE addition's messages. Every check precedes the first pixel.
void draw_field_sprite(platform::RasterFrame& frame, std::span<const std::uint8_t> source,
                       std::uint32_t stride, std::uint32_t field, const SpriteRect& sprite,
                       const TextureRect& texture, std::uint32_t alpha, bool use_source_alpha);

// The first and last source rows (inclusive) that draw_field_sprite reads for a sprite of these
// rectangles in field, or none when it draws nothing; raises what draw_field_sprite raises for
// the coordinates. Lets a caller that resamples its own field refresh only those rows.
struct SourceRows {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};
std::optional<SourceRows> field_sprite_source_rows(std::uint32_t field, const SpriteRect& sprite,
                                                   const TextureRect& texture);

}  // namespace hq7
