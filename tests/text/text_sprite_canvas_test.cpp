/*
 * Checks the canvas that build_text_sprite_canvas draws from two glyph lists held in synthetic
 * guest RAM, and the texel scaling of check_text_sprite_uv. Small builders make sprites,
 * SyntheticGlyphLists writes them into the RAM, and the tests compare single pixels, frame sizes
 * or the text of a refusal. The two modes differ in what they draw and in when a frame exists:
 * kAllSprites gives a 640 x 448 frame even with nothing drawn, while kNonFontSprites passes over
 * font sprites and leaves the frame empty until some other sprite is drawn.
 */
#include "text/text_sprite_canvas.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fixtures/glyph_lists.h"
#include "fixtures/guest_machine.h"
#include "guest/font_records.h"

namespace hq7 {
namespace {

using fixtures::GlyphSprite;
using fixtures::message_of;
using fixtures::Rgba;
using fixtures::SyntheticGlyphLists;
using L = SyntheticGlyphLists;
using Pixel = std::array<std::uint8_t, 4>;

// An untouched pixel has zero colour as well as zero alpha. Pixels are compared byte for byte, so
// colour left under alpha 0 would fail too.
constexpr Pixel kClear = {0, 0, 0, 0};

// A sprite of list 0 or 1's font texture over the stage rectangle, showing texels u0..u1 and
// v0..v1.
GlyphSprite font_sprite(std::size_t list, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                        std::int32_t y1, float u0, float v0, float u1, float v1) {
  // Texel positions become fractions of the texture: on the 64 x 32 font textures u = 8 is stored
  // as 0.125 and v = 8 as 0.25. Opacity and modulation keep GlyphSprite's defaults, with which a
  // palette alpha of 128 comes out as 255.
  GlyphSprite sprite;
  sprite.x0 = x0;
  sprite.y0 = y0;
  sprite.x1 = x1;
  sprite.y1 = y1;
  sprite.u0 = u0 / L::kTextureWidth;
  sprite.v0 = v0 / L::kTextureHeight;
  sprite.u1 = u1 / L::kTextureWidth;
  sprite.v1 = v1 / L::kTextureHeight;
  sprite.tex0 = L::font_tex0(list);
  return sprite;
}

// The 8 x 8 texels at the corner of list 0's texture, one per pixel from the stage's corner.
GlyphSprite corner_sprite(std::size_t list = 0) {
  return font_sprite(list, 0, 0, 8, 8, 0, 0, 8, 8);
}

// Works on a copy, so builders can be nested in a case table without changing the sprite passed
// in.
GlyphSprite with_opacity(GlyphSprite sprite, float opacity) {
  sprite.opacity = opacity;
  return sprite;
}

// The sprite covers 8 x 8 pixels and ends at 8 / 128 = 0.0625 on both texture axes, one texel per
// pixel. u0 and v0 are left at GlyphSprite's defaults, which must be the texture's corner for the
// expected pixels to hold.
GlyphSprite atlas_sprite(std::uint32_t slot, std::int32_t x, std::int32_t y) {
  GlyphSprite sprite;
  sprite.x0 = x;
  sprite.y0 = y;
  sprite.x1 = x + 8;
  sprite.y1 = y + 8;
  sprite.u1 = 8.0f / 128;
  sprite.v1 = 8.0f / 128;
  sprite.tex0 = L::atlas_tex0(slot);
  return sprite;
}

// Rows lie one after another with four bytes a pixel, so (3, 2) in a frame 640 wide starts at byte
// (2 * 640 + 3) * 4 = 5132. There is no bounds check: callers must first know that the frame is
// not empty.
Pixel pixel_at(const platform::RasterFrame& frame, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = frame.pixels.data() + (std::size_t{y} * frame.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Also true for a frame without pixels, so a test that needs a full-sized clear canvas has to
// check its size as well.
bool all_clear(const platform::RasterFrame& frame) {
  for (const std::uint8_t byte : frame.pixels) {
    if (byte != 0) return false;
  }
  return true;
}

// Gives each test its own RAM, glyph lists and two atlases, in slots 0 and 4. canvas() reads all
// of them afresh on each call, so a test may change memory between two calls and compare the
// results.
class TextSpriteCanvasTest : public ::testing::Test {
 protected:
  platform::RasterFrame canvas(TextCanvasMode mode = TextCanvasMode::kAllSprites) {
    return build_text_sprite_canvas(ram_, L::kFont, atlases_, mode);
  }

  void set(std::size_t list, const std::vector<GlyphSprite>& sprites) {
    lists_.set_sprites(list, sprites);
  }

  // Declaration order matters here: lists_ is built on ram_, so the RAM has to exist first.
  GuestRam ram_;
  SyntheticGlyphLists lists_{ram_};
  // The atlases hold views of these two vectors, not copies. The vectors must therefore be
  // declared before atlases_ and keep their size, and a byte changed in them is seen by the next
  // canvas.
  std::vector<std::uint8_t> mark_ = L::atlas_file(0);
  std::vector<std::uint8_t> love_ = L::atlas_file(4);
  std::vector<TextAtlas> atlases_ = {{0, mark_}, {4, love_}};
};

// The font palette's entry k is {17k, 255 - 17k, 100, 128} (entry 0 transparent); texel (c, r) of
// both font textures is (c + r) mod 16; the atlases' entry k is {16k, 8k, 255 - 16k, 128}.
TEST_F(TextSpriteCanvasTest, PixelsAreTheSynthesiserSprites) {
  struct Case {
    std::string name;
    std::vector<GlyphSprite> first;
    // Drawn after the first list and blended over it. At (3, 2) entry 9 (red 153) at half opacity
    // over an opaque entry 5 (red 85) gives (153 + 85) / 2 = 119. Over a half-covered pixel the
    // weights are 1/2 and 1/4, so alpha is 0.75 * 255 = 191 and red (2 * 153 + 85) / 3 = 130. At
    // (5, 7) the second sprite shows the transparent entry 0, so the first colour stays.
    std::vector<GlyphSprite> second;
    std::vector<std::pair<std::array<std::uint32_t, 2>, Pixel>> pixels;
    // Runs before the sprites are written; it may be null when a case needs no change to the
    // lists.
    std::function<void(SyntheticGlyphLists&)> setup = nullptr;
    TextCanvasMode mode = TextCanvasMode::kAllSprites;
  };
  GlyphSprite modulated = corner_sprite();
  // A modulation of 128 leaves a channel as it is. Pixel (5, 5) shows entry 10, {170, 85, 100}:
  // red 170 * 255 / 128 = 338 saturates to 255, green 85 * 64 / 128 = 42.5 is cut to 42, and blue
  // stays 100.
  modulated.modulation = {255, 64, 128};
  // Texels are taken at pixel centres. With x running from 8 to 0, pixel 7 lies at u = 8 - 7.5 =
  // 0.5, texel 0, and pixel 0 at 7.5, texel 7 (red 17 * 7 = 119). Clipping does not shift this: a
  // sprite starting at x = -4 shows texel 4 at pixel 0. Opacity loses its fraction first, then
  // alpha is 255 * opacity / 128 rounded down: 1.9 counts as 1 and gives 1, and 64 gives 127. At u
  // = v = 1 the texel is (63, 31), entry 94 mod 16 = 14.
  const std::vector<Case> cases = {
      {"one texel per pixel",
       {corner_sprite()},
       {},
       {{{3, 2}, {85, 170, 100, 255}},
        {{0, 0}, kClear},
        {{7, 7}, {238, 17, 100, 255}},
        {{8, 0}, kClear},
        {{0, 8}, kClear}}},
      {"opacity 0.5 is skipped", {with_opacity(corner_sprite(), 0.5f)}, {}, {{{3, 2}, kClear}}},
      {"opacity 1.9 draws as 1",
       {with_opacity(corner_sprite(), 1.9f)},
       {},
       {{{3, 2}, {85, 170, 100, 1}}}},
      {"opacity 64 covers 127",
       {with_opacity(corner_sprite(), 64.0f)},
       {},
       {{{3, 2}, {85, 170, 100, 127}}}},
      {"modulation scales and saturates", {modulated}, {}, {{{5, 5}, {255, 42, 100, 255}}}},
      {"corners right to left read the texture mirrored",
       {font_sprite(0, 8, 0, 0, 8, 0, 0, 8, 8)},
       {},
       {{{0, 0}, {119, 136, 100, 255}},
        {{7, 0}, kClear},
        {{0, 3}, {170, 85, 100, 255}},
        {{8, 0}, kClear}}},
      {"corners bottom to top read the texture mirrored",
       {font_sprite(0, 0, 8, 8, 0, 0, 0, 8, 8)},
       {},
       {{{0, 0}, {119, 136, 100, 255}}, {{0, 7}, kClear}}},
      {"a sprite clipped at the left edge keeps its texture phase",
       {font_sprite(0, -4, 0, 4, 8, 0, 0, 8, 8)},
       {},
       {{{0, 0}, {68, 187, 100, 255}}, {{3, 0}, {119, 136, 100, 255}}, {{4, 0}, kClear}}},
      {"a sprite twice the size of its texels",
       {font_sprite(0, 0, 0, 16, 16, 0, 0, 8, 8)},
       {},
       {{{3, 0}, {17, 238, 100, 255}}, {{15, 15}, {238, 17, 100, 255}}}},
      {"coordinates of 1 clamp to the last texel",
       {font_sprite(0, 0, 0, 4, 4, 64, 32, 64, 32)},
       {},
       {{{1, 1}, {238, 17, 100, 255}}}},
      {"coverage below 128 leaves the pixel alone",
       {with_opacity(corner_sprite(), 1.0f)},
       {},
       {{{3, 2}, kClear}, {{4, 2}, {102, 153, 100, 1}}},
       [](SyntheticGlyphLists& lists) {
         // Opacity 1 puts the two entries on either side of the limit: alpha 127 leaves the pixel
         // clear, and 128 in the next entry is just enough for a final alpha of 1.
         lists.set_font_palette(5, {85, 170, 100, 127});
         lists.set_font_palette(6, {102, 153, 100, 128});
       }},
      {"the second list blends over an opaque pixel",
       {corner_sprite()},
       {with_opacity(font_sprite(1, 0, 0, 8, 8, 4, 0, 12, 8), 64.0f)},
       {{{3, 2}, {119, 136, 100, 255}}, {{5, 7}, {204, 51, 100, 255}}}},
      {"the second list blends over a half-covered pixel",
       {with_opacity(corner_sprite(), 64.0f)},
       {with_opacity(font_sprite(1, 0, 0, 8, 8, 4, 0, 12, 8), 64.0f)},
       {{{3, 2}, {130, 125, 100, 191}}, {{5, 7}, {204, 51, 100, 127}}}},
      {"a full-coverage sprite replaces a half-covered pixel",
       {with_opacity(corner_sprite(), 1.0f)},
       {font_sprite(1, 0, 0, 8, 8, 4, 0, 12, 8)},
       {{{3, 2}, {153, 102, 100, 255}}}},
      {"atlas sprites take the atlas texels and palette",
       {atlas_sprite(4, 100, 100), atlas_sprite(0, 200, 100)},
       {},
       {{{103, 102}, {80, 40, 175, 255}},
        {{200, 100}, {0, 0, 255, 255}},
        {{201, 100}, {16, 8, 239, 255}}}},
      {"only the atlas sprites in mode 1",
       {corner_sprite(), atlas_sprite(4, 100, 100)},
       {corner_sprite(1)},
       {{{3, 2}, kClear}, {{103, 102}, {80, 40, 175, 255}}},
       nullptr,
       TextCanvasMode::kNonFontSprites},
  };
  for (const Case& c : cases) {
    // Fresh RAM for each case keeps palette changes and sprites of one case out of the next. Only
    // the atlases are shared.
    GuestRam ram;
    SyntheticGlyphLists lists(ram);
    if (c.setup) c.setup(lists);
    lists.set_sprites(0, c.first);
    lists.set_sprites(1, c.second);
    const platform::RasterFrame frame = build_text_sprite_canvas(ram, L::kFont, atlases_, c.mode);
    // These stop the test on a wrong size, because pixel_at below would otherwise read outside the
    // buffer.
    ASSERT_EQ(frame.width, 640u) << c.name;
    ASSERT_EQ(frame.height, 448u) << c.name;
    ASSERT_EQ(frame.pixels.size(), 640u * 448 * 4) << c.name;
    for (const auto& [point, expected] : c.pixels) {
      EXPECT_EQ(pixel_at(frame, point[0], point[1]), expected)
          << c.name << " at " << point[0] << ", " << point[1];
    }
  }
}

// The list includes an atlas sprite that mode 1 would normally draw, so the empty frame there
// comes from the held flag and not from a lack of sprites.
TEST_F(TextSpriteCanvasTest, HeldTextGivesAClearCanvasInMode0AndAnEmptyOneInMode1) {
  set(0, {corner_sprite(), atlas_sprite(4, 100, 100)});
  ram_.store32(L::kFont + FontObject::kHeldFlag, 1);
  const platform::RasterFrame all = canvas();
  EXPECT_EQ(all.width, 640u);
  EXPECT_EQ(all.height, 448u);
  EXPECT_EQ(all.pixels.size(), 640u * 448 * 4);
  EXPECT_TRUE(all_clear(all));
  const platform::RasterFrame marks = canvas(TextCanvasMode::kNonFontSprites);
  EXPECT_EQ(marks.width, 0u);
  EXPECT_EQ(marks.height, 0u);
  EXPECT_TRUE(marks.pixels.empty());
}

TEST_F(TextSpriteCanvasTest, Mode1SkipsFontSpritesBeforeAnyCheck) {
  // Two faults in one sprite also show the order of the checks: mode 0 reports the opacity, not
  // the coordinate.
  GlyphSprite bad = corner_sprite();
  bad.u0 = 2.0f;
  bad.opacity = std::numeric_limits<float>::quiet_NaN();
  set(0, {bad});
  set(1, {corner_sprite(1)});
  const platform::RasterFrame marks = canvas(TextCanvasMode::kNonFontSprites);
  EXPECT_TRUE(marks.pixels.empty());
  EXPECT_EQ(message_of([&] { canvas(); }), "Invalid source glyph opacity");
}

// The test clears the alpha byte of all 16 palette entries in love_, which atlases_ views. A
// sprite that passes the skip tests creates the frame even when none of its texels shows.
TEST_F(TextSpriteCanvasTest, Mode1MakesTheImageAtItsFirstDrawnSprite) {
  // Every texel of this atlas sprite is transparent: the image exists all the same.
  for (std::size_t k = 0; k < 16; ++k) love_[TextAtlasFile::kPalette + 4 * k + 3] = 0;
  set(1, {atlas_sprite(4, 100, 100)});
  const platform::RasterFrame marks = canvas(TextCanvasMode::kNonFontSprites);
  EXPECT_EQ(marks.width, 640u);
  EXPECT_EQ(marks.height, 448u);
  EXPECT_TRUE(all_clear(marks));
  // A sprite skipped for its opacity or its empty rectangle makes none.
  set(1, {with_opacity(atlas_sprite(4, 100, 100), 0.0f), atlas_sprite(4, 700, 100)});
  // The second sprite starts at x = 700, past the 640-pixel stage, so nothing of it is left after
  // clipping.
  EXPECT_TRUE(canvas(TextCanvasMode::kNonFontSprites).pixels.empty());
}

// Each case damages one thing and is run in both modes. Cases marked font_sprite must be refused
// in mode 0 only; the others, such as bad pool counts, must be refused in mode 1 as well.
TEST_F(TextSpriteCanvasTest, RefusalsNameWhatIsWrong) {
  constexpr char kFormat[] = "Unsupported text sprite texture format or modulation";
  constexpr char kMissing[] = "Missing original text atlas for sprite TEX0";
  constexpr char kUv[] = "Invalid text sprite UV";
  constexpr char kOpacity[] = "Invalid source glyph opacity";
  constexpr char kCount[] = "Invalid source glyph pool count";
  struct Case {
    std::string name;
    std::function<void(SyntheticGlyphLists&, std::vector<TextAtlas>&)> damage;
    std::string message;
    // The damaged sprite is a font sprite, which mode 1 skips unchecked.
    bool font_sprite = false;
  };
  const auto sprite_case = [](GlyphSprite sprite) {
    // The sprite is captured by value because the returned function runs long after sprite_case
    // has ended.
    return [sprite](SyntheticGlyphLists& lists, std::vector<TextAtlas>&) {
      lists.set_sprites(0, std::vector<GlyphSprite>{sprite});
    };
  };
  const auto tex0_case = [&](fixtures::Tex0Fields fields) {
    GlyphSprite sprite = corner_sprite();
    sprite.tex0 = fixtures::tex0_value(fields);
    return sprite_case(sprite);
  };
  // These fields describe list 0's 64 x 32 texture, widths and heights being powers of two.
  // Changing the format, colour component, function or width still leaves a font sprite to mode 1,
  // which skips it.
  const fixtures::Tex0Fields font{
      .base = 0x1680, .width_log2 = 6, .height_log2 = 5, .palette_base = 0x2E40};
  const fixtures::Tex0Fields atlas{
      .base = 0x2004, .width_log2 = 7, .height_log2 = 7, .palette_base = 0x3004};
  const auto changed = [](fixtures::Tex0Fields fields, auto change) {
    change(fields);
    return fields;
  };
  const auto with_uv = [](GlyphSprite sprite, float GlyphSprite::*field, float value) {
    sprite.*field = value;
    return sprite;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {"PSM 0x13", tex0_case(changed(font, [](auto& f) { f.format = 0x13; })), kFormat, true},
      {"TCC 0", tex0_case(changed(font, [](auto& f) { f.colour_component = 0; })), kFormat, true},
      {"TFX 1", tex0_case(changed(font, [](auto& f) { f.function = 1; })), kFormat, true},
      {"atlas sprite with PSM 0x13", tex0_case(changed(atlas, [](auto& f) { f.format = 0x13; })),
       kFormat},
      {"count above 400",
       [](SyntheticGlyphLists& lists, std::vector<TextAtlas>&) {
         // The capacity is raised to 500 so that 401 breaks only the fixed limit of 400.
         lists.ram.store32(L::kPools[0] + GlyphPool::kCapacity, 500);
         lists.ram.store32(L::kPools[0] + GlyphPool::kUsed, 401);
       },
       kCount},
      {"count above the capacity",
       [](SyntheticGlyphLists& lists, std::vector<TextAtlas>&) {
         // 101 is well under 400, so here only the pool's own capacity can refuse it.
         lists.ram.store32(L::kPools[1] + GlyphPool::kUsed, 101);
       },
       kCount},
      {"NaN opacity", sprite_case(with_opacity(corner_sprite(), nan)), kOpacity, true},
      {"infinite opacity", sprite_case(with_opacity(corner_sprite(), inf)), kOpacity, true},
      {"negative opacity", sprite_case(with_opacity(corner_sprite(), -1.0f)), kOpacity, true},
      {"opacity above 128", sprite_case(with_opacity(corner_sprite(), 128.5f)), kOpacity, true},
      {"no atlases",
       [](SyntheticGlyphLists& lists, std::vector<TextAtlas>& atlases) {
         atlases.clear();
         lists.set_sprites(0, std::vector<GlyphSprite>{atlas_sprite(4, 0, 0)});
       },
       kMissing},
      {"no atlas of that TEX0", tex0_case(changed(atlas, [](auto& f) { f.base = 0x2005; })),
       kMissing},
      {"an atlas of another slot",
       [](SyntheticGlyphLists& lists, std::vector<TextAtlas>& atlases) {
         // The bytes still belong to slot 4, as does the sprite's TEX0, but a matching file under
         // another slot number does not count.
         atlases[1].slot = 1;
         lists.set_sprites(0, std::vector<GlyphSprite>{atlas_sprite(4, 0, 0)});
       },
       kMissing},
      {"an atlas file one byte short",
       [](SyntheticGlyphLists& lists, std::vector<TextAtlas>& atlases) {
         // Shortens the view by one byte and leaves the vector alone. The short file is treated as
         // no atlas at all.
         atlases[1].bytes = atlases[1].bytes.first(8383);
         lists.set_sprites(0, std::vector<GlyphSprite>{atlas_sprite(4, 0, 0)});
       },
       kMissing},
      {"a non-font sprite of TW 6",
       [](SyntheticGlyphLists& lists, std::vector<TextAtlas>& atlases) {
         // Even with an atlas whose stored TEX0 is the sprite's.
         static std::vector<std::uint8_t> file = L::atlas_file(4);
         // Clears the four width bits, 26 to 29, and puts 6 in place of 7, so the width is 64
         // instead of 128. The file is static because the atlas entry keeps only a view of it
         // after this function returns.
         const std::uint64_t tex0 =
             (L::atlas_tex0(4) & ~(std::uint64_t{0xF} << 26)) | std::uint64_t{6} << 26;
         std::memcpy(file.data() + GlyphTextures::kTextureRecordTex0, &tex0, 8);
         atlases.push_back({4, file});
         GlyphSprite sprite = atlas_sprite(4, 0, 0);
         sprite.tex0 = tex0;
         lists.set_sprites(0, std::vector<GlyphSprite>{sprite});
       },
       kMissing},
      {"a font sprite whose size is not its list's",
       tex0_case(changed(font, [](auto& f) { f.width_log2 = 7; })), kMissing, true},
      {"a font sprite above 1024 texels",
       [](SyntheticGlyphLists& lists, std::vector<TextAtlas>&) {
         // The list's page width is set to 2048 to agree with width_log2 = 11. The size then
         // matches the list, and only the 1024-texel limit is left to refuse it.
         lists.ram.store32(L::kLists[0] + GlyphList::kPageWidth, 2048);
         GlyphSprite sprite = corner_sprite();
         sprite.tex0 = fixtures::tex0_value(
             {.base = 0x1680, .width_log2 = 11, .height_log2 = 5, .palette_base = 0x2E40});
         lists.set_sprites(0, std::vector<GlyphSprite>{sprite});
       },
       kMissing, true},
      {"installed descriptor differs",
       [](SyntheticGlyphLists& lists, std::vector<TextAtlas>&) {
         // The atlas file stays intact and only the installed record in RAM changes, so the
         // comparison has to reach offset 127.
         lists.ram.store8(GlyphTextures::texture_record(4) + 127, 0);
         lists.set_sprites(1, std::vector<GlyphSprite>{atlas_sprite(4, 0, 0)});
       },
       "Text resource differs from the installed original descriptor"},
      {"u0 below 0", sprite_case(with_uv(corner_sprite(), &GlyphSprite::u0, -0.25f)), kUv, true},
      {"v0 NaN", sprite_case(with_uv(corner_sprite(), &GlyphSprite::v0, nan)), kUv, true},
      {"u1 above 1", sprite_case(with_uv(corner_sprite(), &GlyphSprite::u1, 1.5f)), kUv, true},
      {"v1 infinite", sprite_case(with_uv(corner_sprite(), &GlyphSprite::v1, inf)), kUv, true},
      {"atlas u1 above 1", sprite_case(with_uv(atlas_sprite(0, 0, 0), &GlyphSprite::u1, 1.01f)),
       kUv},
  };
  for (const Case& c : cases) {
    GuestRam ram;
    SyntheticGlyphLists lists(ram);
    // A copy of the entries, so clearing the vector or changing a slot or view does not carry over
    // into the next case.
    std::vector<TextAtlas> atlases = atlases_;
    c.damage(lists, atlases);
    for (const TextCanvasMode mode :
         {TextCanvasMode::kAllSprites, TextCanvasMode::kNonFontSprites}) {
      const std::string expected =
          mode == TextCanvasMode::kNonFontSprites && c.font_sprite ? "" : c.message;
      EXPECT_EQ(message_of([&] { build_text_sprite_canvas(ram, L::kFont, atlases, mode); }),
                expected)
          << c.name << " in mode " << static_cast<int>(mode);
    }
  }
}

TEST_F(TextSpriteCanvasTest, SkippedSpritesAreNeverChecked) {
  // Opacity below 1 and empty or off-stage rectangles end a sprite before its format, atlas and
  // coordinates are looked at.
  GlyphSprite faint = with_opacity(corner_sprite(), 0.99f);
  // A TEX0 of 0 would be refused if it were looked at.
  faint.tex0 = 0;
  GlyphSprite flat = corner_sprite();
  flat.x1 = flat.x0;
  flat.u0 = 7.0f;
  // x = 640 is the first column right of the stage. Negative zero, used in the list below, is not
  // refused as a negative opacity; it is simply below 1.
  GlyphSprite off_stage = atlas_sprite(1, 640, 0);
  off_stage.tex0 = 0;
  GlyphSprite above = font_sprite(0, 0, -20, 8, -1, 0, 0, 8, 8);
  above.v1 = -3.0f;
  set(0, {faint, flat, off_stage, above, with_opacity(corner_sprite(), -0.0f)});
  EXPECT_TRUE(all_clear(canvas()));
}

// One stage is 640 * 448 = 286,720 pixels and 27 of them are 7,741,440. Transparent texels count
// too, since the budget is spent by rectangle area.
TEST_F(TextSpriteCanvasTest, PixelBudgetCoversBothListsAndEndsExactlyAtEightMillion) {
  // 27 full stages leave 258,560 pixels: 640 x 404.
  const GlyphSprite stage = font_sprite(0, 0, 0, 640, 448, 0, 0, 64, 32);
  set(0, std::vector<GlyphSprite>(27, stage));
  set(1, {font_sprite(1, 0, 0, 640, 404, 0, 0, 64, 32)});
  EXPECT_NO_THROW(canvas());
  set(1, {font_sprite(1, 0, 0, 640, 404, 0, 0, 64, 32), font_sprite(1, 0, 0, 1, 1, 0, 0, 1, 1)});
  // The extra 1 x 1 sprite brings the total to 8,000,001.
  EXPECT_EQ(message_of([&] { canvas(); }), "Text sprite pixel budget exceeded");
  // Only the visible part of a sprite counts.
  set(1, {font_sprite(1, -100, -100, 640, 404, 0, 0, 64, 32)});
  // Unclipped, this sprite would be 740 * 504 = 372,960 pixels and break the budget; its visible
  // part is the 640 x 404 that just fits.
  EXPECT_NO_THROW(canvas());
}

TEST_F(TextSpriteCanvasTest, CanvasReadsGuestMemoryOnlyWithinTheImage) {
  // This address lies far beyond the 32 MiB image. The used count is set to 5 afterwards so that
  // records are really fetched from it.
  ram_.store32(L::kPools[1] + GlyphPool::kRecords, 0x1FFFFF00);
  set(0, {});
  ram_.store32(L::kPools[1] + GlyphPool::kUsed, 5);
  EXPECT_EQ(message_of([&] { canvas(); }),
            "Guest RAM access outside the explicitly supported 32 MiB image");
  // The record address is put back first, so that the pixel address changed next is the only bad
  // one.
  ram_.store32(L::kPools[1] + GlyphPool::kRecords, L::kRecords[1]);
  set(1, {corner_sprite(1)});
  ram_.store32(L::kLists[1] + GlyphList::kPixels, 0x1FFFFF00);
  EXPECT_EQ(message_of([&] { canvas(); }),
            "Guest RAM access outside the explicitly supported 32 MiB image");
}

// Halves tell the rounding rule apart from others: 0.75 * 6 = 4.5 must give 5 and 0.0078125 * 64 =
// 0.5 must give 1, where rounding to even would give 4 and 0. Negative zero is accepted as 0.
TEST(CheckTextSpriteUv, ScalesToTexelsRoundingHalvesAwayFromZero) {
  struct Case {
    float coordinate;
    std::uint32_t dimension;
    std::int32_t texels;
  };
  const std::vector<Case> cases = {
      {0.0f, 64, 0},       {-0.0f, 64, 0}, {1.0f, 128, 128}, {0.5f, 64, 32},
      {0.0078125f, 64, 1}, {0.5f, 3, 2},   {0.3f, 100, 30},  {0.49f, 1, 0},
      {1.0f, 1024, 1024},  {0.25f, 6, 2},  {0.75f, 6, 5},
  };
  GuestRam ram;
  constexpr std::uint32_t kAddress = 0x100;
  for (const Case& c : cases) {
    ram.store32(kAddress, std::bit_cast<std::uint32_t>(c.coordinate));
    EXPECT_EQ(check_text_sprite_uv(ram, kAddress, c.dimension), c.texels)
        << c.coordinate << " of " << c.dimension;
  }
  // The range test is on the coordinate, not on the rounded texel: -0.0001 * 64 would round to 0
  // and 1.0001 * 64 to 64, both in range.
  for (const float bad : {-0.0001f, 1.0001f, std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::infinity()}) {
    ram.store32(kAddress, std::bit_cast<std::uint32_t>(bad));
    EXPECT_EQ(message_of([&] { check_text_sprite_uv(ram, kAddress, 64); }),
              "Invalid text sprite UV")
        << bad;
  }
}

}  // namespace
}  // namespace hq7
