/*
 * Draws the glyph sprites of a font object onto an RGBA canvas in software.
 * build_text_sprite_canvas passes the two glyph lists in turn to resolve_glyph_sprites, which
 * checks each record, clips it, charges its area to a shared pixel budget and chooses either the
 * font texture in guest RAM or a matching atlas. The sprite's palette is then turned into 16 inks
 * for its opacity and colour, and draw_sprite looks up one ink per pixel. Later sprites blend over
 * earlier ones, so the order of lists and records shows in the picture.
 */
#include "text/text_sprite_canvas.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "guest/font_records.h"

namespace hq7 {

namespace {

using W = TextCanvasWords;

// The fields of a sprite's GS TEX0 register value that the canvas uses.
struct Tex0 {
  std::uint64_t value;

  // Takes `bits` bits starting at bit `first`. A width_log2 field of 7, for example, means 1 << 7
  // = 128 texels.
  std::uint32_t field(int first, int bits) const {
    return static_cast<std::uint32_t>((value >> first) & ((std::uint64_t{1} << bits) - 1));
  }
  std::uint32_t base() const { return field(0, 14); }
  std::uint32_t format() const { return field(20, 6); }
  std::uint32_t width_log2() const { return field(26, 4); }
  std::uint32_t height_log2() const { return field(30, 4); }
  std::uint32_t colour_component() const { return field(34, 1); }
  std::uint32_t function() const { return field(35, 2); }
  std::uint32_t palette_base() const { return field(37, 14); }
};

// 4-bit indexed texels; with the alpha taken from the palette (TCC 1) and modulated (TFX 0).
constexpr std::uint32_t kIndexed4 = 0x14;
constexpr std::uint32_t kTextureAlpha = 1;
constexpr std::uint32_t kModulate = 0;
// The font texture is at most 1024 x 1024 texels.
constexpr std::uint32_t kMaxFontTextureLog2 = 10;
// 1 << 7 = 128 texels on each side.
constexpr std::uint32_t kAtlasTextureLog2 = 7;
// Four bytes of RGBA for each of the 16 values a 4-bit texel can take: 16 x 4 = 64.
constexpr std::uint32_t kPaletteBytes = 64;
constexpr std::uint32_t kPaletteEntries = 16;

// Copies the bytes because the offset need not be aligned for a direct load. The caller makes sure
// that four bytes are there.
std::uint32_t word_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint32_t value;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

std::uint64_t doubleword_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint64_t value;
  std::memcpy(&value, bytes.data() + offset, 8);
  return value;
}

// The vector starts zeroed, so each pixel has alpha 0.
platform::RasterFrame transparent_canvas() {
  return {W::kWidth, W::kHeight,
          std::vector<std::uint8_t>(std::size_t{W::kWidth} * W::kHeight * 4)};
}

// The guest bytes [address, address + length), bounds-tested once.
std::span<const std::uint8_t> guest_span(GuestRam& ram, std::uint32_t address,
                                         std::uint64_t length) {
  // The check has to come first, since subspan itself does not test its range. The span is a view
  // of guest RAM, not a copy.
  ram.check(address, length);
  return std::span<const std::uint8_t>(ram.bytes()).subspan(address, length);
}

std::int32_t scaled_uv(float coordinate, std::uint32_t dimension) {
  // -0 passes: it compares equal to 0.
  if (!(coordinate >= 0.0f && coordinate <= 1.0f)) {
    throw std::runtime_error(kInvalidTextSpriteUvMessage);
  }
  // Gives a texel edge from 0 to `dimension` inclusive, with halves rounded up: at 128 texels, 0.5
  // gives 64 and 1.0 gives 128, one past the last texel.
  return static_cast<std::int32_t>(
      std::round(static_cast<double>(coordinate) * static_cast<double>(dimension)));
}

// One glyph list descriptor's words.
struct GlyphListView {
  std::uint32_t texture_width;
  std::uint32_t texture_height;
  std::uint32_t texture;
  std::uint32_t texture_base;
};

// A sprite's texels and palette.
struct SpriteTexture {
  // Two texels to a byte, the even one in the low four bits. Neither the texels nor the palette
  // are owned here.
  const std::uint8_t* texels;
  std::uint32_t width;
  std::uint32_t height;
  std::span<const std::uint8_t> palette;
};

// What one palette entry puts on the canvas at the sprite's opacity and modulation.
struct Ink {
  // The pixel the blend gives where the destination weight is 0 (over a transparent pixel, or at
  // full coverage): (t / 2 + Cs t) / t is Cs, with the alpha of the source weight alone.
  std::array<std::uint8_t, 4> replacing;
  std::uint32_t coverage;  // a8, 1 to 255; 0 when the entry leaves the pixel untouched
};

// Divides by 255 and rounds to nearest without a division: 0x1010102 is 2^32 / 255 rounded up. A
// total of 32640 gives 32767 / 255, which is 128. The total stays within 255 x 255 = 65025.
std::uint8_t blended_alpha(std::uint32_t total_weight) {
  return static_cast<std::uint8_t>(((std::uint64_t{total_weight} + 127) * 0x1010102) >> 32);
}

std::array<Ink, kPaletteEntries> inks_of(std::span<const std::uint8_t> palette,
                                         std::uint32_t opacity,
                                         const std::array<std::uint8_t, 3>& modulation) {
  std::array<Ink, kPaletteEntries> inks{};
  for (std::uint32_t entry = 0; entry < kPaletteEntries; ++entry) {
    const std::uint8_t* rgba = palette.data() + 4 * entry;
    // 128 stands for full strength in both factors. Opacity 64 with palette alpha 128 gives 64, so
    // s is 16320 and the coverage 16320 >> 7 = 127. From 128 upward the coverage is 255.
    const std::uint32_t s = (opacity * rgba[3] / 128) * 255;
    // An entry skipped here keeps its zeroed ink: coverage 0 and a transparent replacing pixel.
    // The clear path of draw_sprite relies on both.
    if (s < 128) continue;
    Ink& ink = inks[entry];
    ink.coverage = s < 32640 ? s >> 7 : 255;
    for (int c = 0; c < 3; ++c) {
      ink.replacing[c] =
          static_cast<std::uint8_t>(std::min<std::uint32_t>((rgba[c] * modulation[c]) >> 7, 255));
    }
    ink.replacing[3] = blended_alpha(ink.coverage * 255);
  }
  return inks;
}

// Mixes colours that are not premultiplied, weighting each side by its share of alpha. With
// coverage 127 over an opaque pixel the weights are 32640 and 32385, so a channel of 0 under an
// ink of 200 becomes 100 and the alpha stays 255.
void blend(std::uint8_t* pixel, const Ink& ink) {
  const std::uint32_t destination_weight = (255 - ink.coverage) * pixel[3];
  if (destination_weight == 0) {
    std::memcpy(pixel, ink.replacing.data(), 4);
    return;
  }
  const std::uint32_t source_weight = ink.coverage * 255;
  const std::uint32_t total = destination_weight + source_weight;
  const std::uint32_t half = total >> 1;
  for (int c = 0; c < 3; ++c) {
    // Adding half the total before the division rounds to nearest.
    pixel[c] = static_cast<std::uint8_t>(
        (pixel[c] * destination_weight + half + ink.replacing[c] * source_weight) / total);
  }
  pixel[3] = blended_alpha(total);
}

// The texel position along one axis of canvas pixel `p` (its centre at p + 0.5) for a sprite
// from corner `from` to corner `to` over texels t0 to t1, as the synthesiser interpolates it.
std::int64_t texel_position(std::int32_t p, std::int32_t from, std::int32_t to, std::int32_t t0,
                            std::int32_t t1) {
  // `from` and `to` must differ, which the empty-rectangle test of resolve_glyph_sprites ensures.
  // From 10 to 14 over texels 0 to 8, pixel 10 takes texel 1 and pixel 13 texel 7. With the
  // corners swapped both differences are negative, so the sprite comes out mirrored.
  const double position = (static_cast<double>(p) + 0.5 - from) / (static_cast<double>(to) - from) *
                              (static_cast<double>(t1) - t0) +
                          t0;
  return static_cast<std::int64_t>(std::floor(position));
}

struct SpriteGeometry {
  // The corners stay as the record gives them, so x1 may be less than x0. The column and row
  // ranges are ordered, clipped to the canvas and exclude their end; u and v are texel edges.
  std::int32_t x0, y0, x1, y1;
  std::int32_t column_begin, column_end, row_begin, row_end;
  std::int32_t u0, v0, u1, v1;
};

// Whether every pixel of the sprite's rectangle is still transparent.
bool rectangle_clear(const platform::RasterFrame& canvas, const SpriteGeometry& g) {
  std::uint8_t alpha = 0;
  for (std::int32_t j = g.row_begin; j < g.row_end; ++j) {
    const std::uint8_t* pixel =
        canvas.pixels.data() + (std::size_t{W::kWidth} * j + g.column_begin) * 4;
    // Only alpha is gathered, since the colour of a pixel with alpha 0 has no part in a blend.
    for (std::int32_t i = g.column_begin; i < g.column_end; ++i, pixel += 4) alpha |= pixel[3];
  }
  return alpha == 0;
}

// The inks are the sprite's own copy: the canvas's byte stores cannot alias them.
void draw_sprite(platform::RasterFrame& canvas, const SpriteGeometry& g,
                 const SpriteTexture& texture, const std::array<Ink, kPaletteEntries> inks) {
  // Texel columns are the same for each row, so they are worked out once. One canvas width is room
  // enough because the column range is already clipped.
  std::array<std::uint32_t, W::kWidth> columns;
  const std::int64_t last_column = texture.width - 1;
  for (std::int32_t i = g.column_begin; i < g.column_end; ++i) {
    columns[i - g.column_begin] = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(texel_position(i, g.x0, g.x1, g.u0, g.u1), 0, last_column));
  }
  // A sprite draws each pixel of its rectangle once. Over a transparent rectangle every pixel
  // becomes its ink's replacing pixel, which is transparent for an entry that leaves it alone.
  const bool clear = rectangle_clear(canvas, g);
  const std::int64_t last_row = texture.height - 1;
  const std::int32_t width = g.column_end - g.column_begin;
  const std::uint8_t* const texels = texture.texels;
  for (std::int32_t j = g.row_begin; j < g.row_end; ++j) {
    const std::int64_t position = texel_position(j, g.y0, g.y1, g.v0, g.v1);
    const std::uint32_t row =
        position < 0 ? 0 : static_cast<std::uint32_t>(std::min(position, last_row));
    const std::uint32_t row_start = row * texture.width;
    std::uint8_t* pixel = canvas.pixels.data() + (std::size_t{W::kWidth} * j + g.column_begin) * 4;
    for (std::int32_t i = 0; i < width; ++i, pixel += 4) {
      const std::uint32_t texel = row_start + columns[i];
      // Texel 5, for example, is in byte 2 and, being odd, in its high four bits.
      const Ink& ink = inks[(texels[texel >> 1] >> ((texel & 1) * 4)) & 0xF];
      if (clear) {
        std::memcpy(pixel, ink.replacing.data(), 4);
      } else if (ink.coverage != 0) {
        blend(pixel, ink);
      }
    }
  }
}

const TextAtlas* matching_atlas(std::span<const TextAtlas> atlases, std::uint64_t tex0) {
  for (const TextAtlas& atlas : atlases) {
    if (atlas.slot != TextAtlasFile::kMarkSlot && atlas.slot != TextAtlasFile::kLoveSlot) continue;
    // The size is tested before the TEX0 value is read from the bytes, because doubleword_at does
    // no bounds test of its own.
    if (atlas.bytes.size() != TextAtlasFile::kSize) continue;
    if (doubleword_at(atlas.bytes, GlyphTextures::kTextureRecordTex0) == tex0) return &atlas;
  }
  return nullptr;
}

SpriteTexture atlas_texture(GuestRam& ram, std::span<const TextAtlas> atlases, const Tex0& tex0) {
  const TextAtlas* const atlas =
      tex0.width_log2() == kAtlasTextureLog2 && tex0.height_log2() == kAtlasTextureLog2
          ? matching_atlas(atlases, tex0.value)
          : nullptr;
  if (atlas == nullptr) throw std::runtime_error(kMissingTextAtlasMessage);
  const std::span<const std::uint8_t> installed =
      guest_span(ram, GlyphTextures::texture_record(atlas->slot), TextAtlasFile::kDescriptorSize);
  // The atlas texels come from the supplied bytes, not from guest RAM, so the descriptor in guest
  // RAM must match the atlas's own before they are used.
  if (!std::equal(installed.begin(), installed.end(), atlas->bytes.begin())) {
    throw std::runtime_error(kTextAtlasDescriptorMessage);
  }
  return {atlas->bytes.data() + TextAtlasFile::kTexels, TextAtlasFile::kDimension,
          TextAtlasFile::kDimension, atlas->bytes.subspan(TextAtlasFile::kPalette, kPaletteBytes)};
}

// The sprite's TEX0 and the list must agree on the size. The limit of 10 also bounds what
// FontTexture reads: 1024 x 1024 texels at half a byte make 524288 bytes.
bool fits_font_texture(const GlyphListView& list, const Tex0& tex0) {
  const std::uint32_t width_log2 = tex0.width_log2();
  const std::uint32_t height_log2 = tex0.height_log2();
  return width_log2 <= kMaxFontTextureLog2 && height_log2 <= kMaxFontTextureLog2 &&
         list.texture_width == (1u << width_log2) && list.texture_height == (1u << height_log2);
}

// The font texture and palette of one list, read at the first sprite that needs them.
class FontTexture {
 public:
  // Keeps references only, so the list view must outlive this object.
  FontTexture(GuestRam& ram, const GlyphListView& list) : ram_(ram), list_(list) {}

  // Call it only after fits_font_texture has accepted the list's dimensions. The texels remain in
  // guest RAM, while the palette is copied into this object, which must therefore outlive the
  // returned texture.
  SpriteTexture get() {
    if (texels_ == nullptr) {
      const std::uint64_t texel_bytes =
          (std::uint64_t{list_.texture_width} * list_.texture_height + 1) / 2;
      texels_ = guest_span(ram_, list_.texture, texel_bytes).data();
      ram_.read(W::kFontPalette, palette_);
    }
    return {texels_, list_.texture_width, list_.texture_height, palette_};
  }

 private:
  GuestRam& ram_;
  const GlyphListView& list_;
  const std::uint8_t* texels_ = nullptr;
  std::array<std::uint8_t, kPaletteBytes> palette_{};
};

}  // namespace

std::int32_t check_text_sprite_uv(GuestRam& ram, std::uint32_t address, std::uint32_t dimension) {
  return scaled_uv(std::bit_cast<float>(ram.load32(address)), dimension);
}

void resolve_glyph_sprites(platform::RasterFrame& canvas, GuestRam& ram, std::uint32_t list,
                           std::span<const TextAtlas> atlases, std::uint64_t& budget,
                           TextCanvasMode mode) {
  const std::uint32_t pool = ram.load32(list + GlyphList::kPool);
  const std::uint32_t count = ram.load32(pool + GlyphPool::kUsed);
  // The count is checked before it sizes the record span, against both the fixed maximum and the
  // pool's own capacity.
  if (count > W::kMaxGlyphs || count > ram.load32(pool + GlyphPool::kCapacity)) {
    throw std::runtime_error(kInvalidGlyphPoolCountMessage);
  }
  const std::uint32_t first_record = ram.load32(pool + GlyphPool::kRecords);
  const std::span<const std::uint8_t> records =
      guest_span(ram, first_record, std::uint64_t{count} * GlyphRecord::kSize);
  // The base is cut to 14 bits, the width of the TEX0 field it is compared with.
  const GlyphListView view{
      ram.load32(list + GlyphList::kPageWidth), ram.load32(list + GlyphList::kPageHeight),
      ram.load32(list + GlyphList::kPixels), ram.load32(list + GlyphList::kTextureBase) & 0x3FFF};
  FontTexture font_texture(ram, view);

  for (std::uint32_t index = 0; index < count; ++index) {
    const std::uint32_t address = first_record + GlyphRecord::kSize * index;
    const std::span<const std::uint8_t> record =
        records.subspan(std::size_t{GlyphRecord::kSize} * index, GlyphRecord::kSize);
    const Tex0 tex0{doubleword_at(record, GlyphRecord::kTex0)};
    const bool font_sprite =
        tex0.palette_base() == W::kFontPaletteBase && tex0.base() == view.texture_base;
    // Font sprites left out by the mode are passed over before their opacity or format is tested,
    // so they raise no error and use no budget.
    if (mode == TextCanvasMode::kNonFontSprites && font_sprite) continue;

    const float opacity = std::bit_cast<float>(word_at(record, GlyphRecord::kAlpha));
    if (!(opacity >= 0.0f && opacity <= 128.0f)) {
      throw std::runtime_error(kInvalidGlyphOpacityMessage);
    }
    // Opacity is later cut to a whole number, so a value below 1 would draw nothing.
    if (opacity < 1.0f) continue;

    SpriteGeometry g{};
    g.x0 = static_cast<std::int32_t>(word_at(record, GlyphRecord::kX0));
    g.y0 = static_cast<std::int32_t>(word_at(record, GlyphRecord::kY0));
    g.x1 = static_cast<std::int32_t>(word_at(record, GlyphRecord::kX1));
    g.y1 = static_cast<std::int32_t>(word_at(record, GlyphRecord::kY1));
    // Taking the smaller and larger corner handles mirrored sprites. From x0 20 to x1 -4, the
    // columns are 0 to 19.
    g.column_begin = std::max(std::min(g.x0, g.x1), 0);
    g.column_end = std::min<std::int32_t>(std::max(g.x0, g.x1), W::kWidth);
    g.row_begin = std::max(std::min(g.y0, g.y1), 0);
    g.row_end = std::min<std::int32_t>(std::max(g.y0, g.y1), W::kHeight);
    // Also drops sprites of zero width or height, which would make texel_position divide by zero.
    if (g.column_begin >= g.column_end || g.row_begin >= g.row_end) continue;

    const std::uint64_t area =
        std::uint64_t(g.column_end - g.column_begin) * std::uint64_t(g.row_end - g.row_begin);
    // Compared before the subtraction, because the unsigned budget would wrap. The area is the
    // clipped one, so parts off the canvas cost nothing.
    if (budget < area) throw std::runtime_error(kTextSpriteBudgetMessage);
    budget -= area;

    if (tex0.format() != kIndexed4 || tex0.colour_component() != kTextureAlpha ||
        tex0.function() != kModulate) {
      throw std::runtime_error(kUnsupportedTextSpriteFormatMessage);
    }
    const SpriteTexture texture = font_sprite && fits_font_texture(view, tex0)
                                      ? font_texture.get()
                                      : atlas_texture(ram, atlases, tex0);

    // Read only now because the chosen texture's size scales them.
    g.u0 = check_text_sprite_uv(ram, address + GlyphRecord::kU0, texture.width);
    g.v0 = check_text_sprite_uv(ram, address + GlyphRecord::kV0, texture.height);
    g.u1 = check_text_sprite_uv(ram, address + GlyphRecord::kU1, texture.width);
    g.v1 = check_text_sprite_uv(ram, address + GlyphRecord::kV1, texture.height);

    // An empty canvas is allocated at the first sprite that gets this far, so a frame with nothing
    // to draw can stay empty.
    if (canvas.pixels.empty()) canvas = transparent_canvas();
    const std::array<std::uint8_t, 3> modulation = {
        record[GlyphRecord::kRed], record[GlyphRecord::kGreen], record[GlyphRecord::kBlue]};
    draw_sprite(canvas, g, texture,
                inks_of(texture.palette, static_cast<std::uint32_t>(opacity), modulation));
  }
}

platform::RasterFrame build_text_sprite_canvas(GuestRam& ram, std::uint32_t font_object,
                                               std::span<const TextAtlas> atlases,
                                               TextCanvasMode mode) {
  platform::RasterFrame canvas;
  // With kAllSprites the result has its full size even when the held flag stops all drawing; in
  // another mode it may come back without pixels.
  if (mode == TextCanvasMode::kAllSprites) canvas = transparent_canvas();
  if (ram.load32(font_object + FontObject::kHeldFlag) != 0) return canvas;
  // One budget covers both lists, so what the first list spends is gone for the second.
  std::uint64_t budget = W::kPixelBudget;
  for (const std::uint32_t list_word : {FontObject::kFirstList, FontObject::kSecondList}) {
    resolve_glyph_sprites(canvas, ram, ram.load32(font_object + list_word), atlases, budget, mode);
  }
  return canvas;
}

}  // namespace hq7
