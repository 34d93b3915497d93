#pragma once

// What the game's effect draw routines emit, as the sandbox records it: their GS library calls
// never run, and their geometry, textures and colours land in these plain records, which the
// draw drivers hand to the rasteriser.

#include <array>
#include <cstdint>
#include <vector>

#include "effects/raster/raster_frame_draw.h"

namespace hq7 {

// A colour a routine passes by pointer: red, green, blue, alpha, 128 meaning full.
using RgbaWords = std::array<std::uint32_t, 4>;

struct CapturedSprite {
  SpriteRect rect;
  TextureRect texture;
  std::uint32_t alpha = 0;

  friend bool operator==(const CapturedSprite&, const CapturedSprite&) = default;
};

struct WipePrimitive {
  // A sprite from the current frame, a sprite from the captured field, or a clear.
  static constexpr std::uint32_t kCurrentField = 0;
  static constexpr std::uint32_t kCapturedField = 1;
  static constexpr std::uint32_t kClear = 2;

  std::uint32_t kind = 0;
  SpriteRect rect;
  TextureRect texture;
  std::uint32_t alpha = 0;

  friend bool operator==(const WipePrimitive&, const WipePrimitive&) = default;
};

struct RippleStrip {
  SpriteRect rect;
  TextureRect texture;

  friend bool operator==(const RippleStrip&, const RippleStrip&) = default;
};

struct ParticleSprite {
  float x = 0.0f;
  float y = 0.0f;
  float size = 0.0f;
  std::uint32_t alpha = 0;
  std::uint32_t brightness = 0;

  friend bool operator==(const ParticleSprite&, const ParticleSprite&) = default;
};

struct CircleMaskEntry {
  // Full-field sprites from the current or the captured field, the mask sprite and the clear.
  static constexpr std::uint32_t kCurrentField = 0;
  static constexpr std::uint32_t kCapturedField = 1;
  static constexpr std::uint32_t kMask = 2;
  static constexpr std::uint32_t kClear = 3;

  std::uint32_t kind = 0;
  std::uint32_t test = 0;
  std::uint32_t mask_z = 0;
  std::uint32_t alpha = 0;
  std::uint32_t clut = 0;
  // Set for the mask sprite only.
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 0.0f;
  float y1 = 0.0f;

  friend bool operator==(const CircleMaskEntry&, const CircleMaskEntry&) = default;
};

struct ExpandBlurEntry {
  TextureRect texture;
  std::uint32_t alpha = 0;

  friend bool operator==(const ExpandBlurEntry&, const ExpandBlurEntry&) = default;
};

struct ExpandbandCapture {
  bool strip = false;
  float strip_x0 = 0.0f;
  float strip_y0 = 0.0f;
  float strip_x1 = 0.0f;
  float strip_y1 = 0.0f;
  RgbaWords strip_colour{};
  SpriteRect sprite;
  TextureRect texture;
  RgbaWords sprite_colour{};
  // $a1 and $a3 of the textured sprite.
  std::uint32_t texture_word = 0;
  std::uint32_t flag_word = 0;

  friend bool operator==(const ExpandbandCapture&, const ExpandbandCapture&) = default;
};

struct GradeFilterCapture {
  RgbaWords colour0{};
  RgbaWords colour1{};

  friend bool operator==(const GradeFilterCapture&, const GradeFilterCapture&) = default;
};

inline constexpr std::size_t kExpandBlurEntryCount = 21;
using ExpandBlurCapture = std::array<ExpandBlurEntry, kExpandBlurEntryCount>;

struct MaskedFeedbackCapture {
  float mask_x = 0.0f;
  float mask_y = 0.0f;
  float mask_width = 0.0f;
  float mask_height = 0.0f;
  std::vector<CapturedSprite> sprites;

  friend bool operator==(const MaskedFeedbackCapture&, const MaskedFeedbackCapture&) = default;
};

struct ShakeSprite {
  SpriteRect rect;
  TextureRect texture;

  friend bool operator==(const ShakeSprite&, const ShakeSprite&) = default;
};

struct ShakeCapture {
  std::array<ShakeSprite, 2> sprites{};
  bool drawn = false;

  friend bool operator==(const ShakeCapture&, const ShakeCapture&) = default;
};

struct ZoomCapture {
  SpriteRect rect;
  TextureRect texture;

  friend bool operator==(const ZoomCapture&, const ZoomCapture&) = default;
};

// The second rectangle stays zero for slide 1.
struct SlideCapture {
  std::array<SpriteRect, 2> rects{};

  friend bool operator==(const SlideCapture&, const SlideCapture&) = default;
};

// Everything a draw run records: the fixed captures of each effect and the six growing lists.
struct EffectDrawCapture {
  ExpandbandCapture expandband;
  GradeFilterCapture grade_filter;
  ExpandBlurCapture expand_blur{};
  SlideCapture slide;
  ZoomCapture zoom;
  ShakeCapture shake;
  // The masked-feedback mask: its place (the payload's words +16, +20) and size.
  float mask_x = 0.0f;
  float mask_y = 0.0f;
  float mask_width = 0.0f;
  float mask_height = 0.0f;
  // The circle's drawing state each entry carries: test value, mask Z and CLUT address.
  std::uint32_t circle_test = 7;
  std::uint32_t circle_mask_z = 0;
  std::uint32_t circle_clut = 0;

  std::vector<CapturedSprite> wind_sprites;
  std::vector<WipePrimitive> wipe_primitives;
  // The letter-blur's and the feedback effects' sprites.
  std::vector<CapturedSprite> sprites;
  std::vector<RippleStrip> ripple_strips;
  std::vector<ParticleSprite> particle_sprites;
  std::vector<CircleMaskEntry> circle_entries;
};

}  // namespace hq7
