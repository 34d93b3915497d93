#pragma once

// The text sprite canvas: the glyph sprites that the game placed in the two glyph lists of its
// font object, drawn into a 640 x 448 RGBA image exactly as the graphics synthesiser drew them:
// each sprite with its own texture coordinates, the game's 4-bit font texture and palette (or one
// of the two text atlases for marks and symbols), its colour modulation and its opacity. Reads
// guest memory only, through GuestRam's bounds-tested reads; writes nothing there.

#include <cstdint>
#include <span>

#include "guest/font_records.h"
#include "guest/guest_ram.h"
#include "platform/raster_frame.h"

namespace hq7 {

inline constexpr char kInvalidGlyphPoolCountMessage[] = "Invalid source glyph pool count";
inline constexpr char kInvalidGlyphOpacityMessage[] = "Invalid source glyph opacity";
inline constexpr char kTextSpriteBudgetMessage[] = "Text sprite pixel budget exceeded";
inline constexpr char kUnsupportedTextSpriteFormatMessage[] =
    "Unsupported text sprite texture format or modulation";
inline constexpr char kMissingTextAtlasMessage[] = "Missing original text atlas for sprite TEX0";
inline constexpr char kTextAtlasDescriptorMessage[] =
    "Text resource differs from the installed original descriptor";
inline constexpr char kInvalidTextSpriteUvMessage[] = "Invalid text sprite UV";

// The fixed guest words and sizes the canvas works with.
struct TextCanvasWords {
  static constexpr std::uint32_t kWidth = 640;
  static constexpr std::uint32_t kHeight = 448;
  // The font texture's palette: 16 RGBA entries.
  static constexpr std::uint32_t kFontPalette = 0x1E44180;
  // The palette (CBP) of the font texture's sprites.
  static constexpr std::uint32_t kFontPaletteBase = 0x2E40;
  // Pixels drawn at most for one canvas.
  static constexpr std::uint64_t kPixelBudget = 8'000'000;
  // Sprites one glyph list holds at most.
  static constexpr std::uint32_t kMaxGlyphs = 400;
};

// A text atlas file (one of the two the game installs for marks and symbols): a 128-byte
// descriptor whose bytes GlyphTextures::kTextureRecordTex0 to + 7 hold the TEX0 value of the
// sprites that use it, a palette of 16 RGBA entries and 128 x 128 texels of 4 bits, low nibble
// first. The game's installed copy of slot s's descriptor is GlyphTextures::texture_record(s).
struct TextAtlasFile {
  static constexpr std::size_t kSize = 8384;
  static constexpr std::size_t kDescriptorSize = 128;
  static constexpr std::size_t kPalette = 128;
  static constexpr std::size_t kTexels = 192;
  static constexpr std::uint32_t kDimension = 128;
  // The atlas slots the game installs them in.
  static constexpr std::uint32_t kMarkSlot = 0;
  static constexpr std::uint32_t kLoveSlot = 4;
};

// An atlas as the canvas receives it: its slot and the bytes of its file.
struct TextAtlas {
  std::uint32_t slot = 0;
  std::span<const std::uint8_t> bytes;
};

enum class TextCanvasMode : std::uint32_t {
  // Every sprite: the game's own text.
  kAllSprites = 0,
  // Only the sprites that are not glyphs of the game's font (the translated text replaces them).
  kNonFontSprites = 1,
};

// The canvas of the font object at `font_object`: both glyph lists, in order. In kAllSprites mode
// the result is always 640 x 448 (transparent where nothing is drawn); in kNonFontSprites mode it
// stays empty until a sprite is drawn. Raises std::runtime_error with the messages above.
platform::RasterFrame build_text_sprite_canvas(GuestRam& ram, std::uint32_t font_object,
                                               std::span<const TextAtlas> atlases,
                                               TextCanvasMode mode);

// Draws the glyph list whose descriptor is at `list` into canvas, taking each sprite's pixels
// from budget. In kNonFontSprites mode an empty canvas becomes 640 x 448 at the first sprite.
void resolve_glyph_sprites(platform::RasterFrame& canvas, GuestRam& ram, std::uint32_t list,
                           std::span<const TextAtlas> atlases, std::uint64_t& budget,
                           TextCanvasMode mode);

// The texture coordinate float at `address` in texels of a texture `dimension` texels wide (or
// high): it must be finite and within [0, 1]; rounded to nearest, halves away from zero.
std::int32_t check_text_sprite_uv(GuestRam& ram, std::uint32_t address, std::uint32_t dimension);

}  // namespace hq7
