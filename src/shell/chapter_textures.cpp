/*
 * Draws a page by walking its run of sprite entries and reading each sprite's record from guest
 * memory. The record's texture number leads to the texture's description, also in guest memory,
 * and to its bytes, which come from the cache or, the first time, from the reader. Sprites are
 * scaled, coloured through the texture's palette and written in table order, later ones replacing
 * earlier ones where they overlap. Geometry is checked before any pixel is addressed, and a
 * failure raises instead of returning a partial page.
 */
#include "shell/chapter_textures.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "data/disc_manifest.h"
#include "script/script_data_services.h"

namespace hq7 {

// Page 0 draws entries 0 to 2 and page 1 entries 3 and 4. The values must not decrease, and the
// last must equal the sprite count, since it ends the last page.
const std::array<std::uint32_t, kChapterPageCount + 1> kChapterPageRanges = {
    0,  3,  5,  12, 19, 20, 23, 29, 35, 39,  43,  44,  45,  48,  50,  53,  60,  67,  69,  71, 73,
    75, 79, 84, 86, 88, 93, 97, 98, 99, 102, 106, 107, 108, 112, 113, 114, 116, 120, 122, 123};

// Pages can share a record: 0x20F2F8 is entry 5 on page 2 and entry 12 on page 3. A disabled entry
// keeps its place so that the ranges after it still fit; inserting or removing one means shifting
// those ranges.
const std::array<ChapterPageSprite, 123> kChapterPageSprites = {{
    {0x20F258, true}, {0x20FF28, true}, {0x20F280, true}, {0x20F2A8, true},  {0x20F2D0, true},
    {0x20F2F8, true}, {0x20F320, true}, {0x20F348, true}, {0x20F370, true},  {0x20F398, true},
    {0x20F3C0, true}, {0x20F3E8, true}, {0x20F2F8, true}, {0x20F410, true},  {0x20F348, true},
    {0x20F370, true}, {0x20F398, true}, {0x20F3C0, true}, {0x20F3E8, true},  {0x20F460, true},
    {0x20F488, true}, {0x20F4B0, true}, {0x20F4D8, true}, {0x20F2F8, true},  {0x20F320, true},
    {0x20F500, true}, {0x20F398, true}, {0x20F3C0, true}, {0x20F3E8, true},  {0x20F2F8, true},
    {0x20F410, true}, {0x20F500, true}, {0x20F398, true}, {0x20F3C0, true},  {0x20F3E8, true},
    {0x20F528, true}, {0x20F550, true}, {0x20FF50, true}, {0x20F578, true},  {0x20F258, true},
    {0x20F5A0, true}, {0x20F5C8, true}, {0x20F5F0, true}, {0x20F618, true},  {0x20F640, true},
    {0x20F668, true}, {0x20F4B0, true}, {0x20F4D8, true}, {0x20F690, true},  {0x20F6B8, true},
    {0x20F6E0, true}, {0x20F4B0, true}, {0x20F4D8, true}, {0x20F2F8, true},  {0x20F320, true},
    {0x20F708, true}, {0x20F730, true}, {0x20F398, true}, {0x20F3C0, true},  {0x20F3E8, true},
    {0x20F2F8, true}, {0x20F410, true}, {0x20F708, true}, {0x20F730, true},  {0x20F398, true},
    {0x20F3C0, true}, {0x20F3E8, true}, {0x20F758, true}, {0x20F780, true},  {0x20F7A8, true},
    {0x20F7D0, true}, {0x20F7F8, true}, {0x20F820, true}, {0x20F848, true},  {0x20F870, true},
    {0x20F898, true}, {0x20F8C0, true}, {0x20F8E8, true}, {0x20F910, true},  {0x20F938, true},
    {0x20F960, true}, {0x20F988, true}, {0x20F9B0, true}, {0x20F9D8, true},  {0x20FA00, true},
    {0x20FA28, true}, {0x20FA50, true}, {0x20FA78, true}, {0x20FAA0, true},  {0x20FAC8, true},
    {0x20FAF0, true}, {0x20FB18, true}, {0x20FB40, true}, {0x20F938, true},  {0x20FB68, true},
    {0x20F9B0, true}, {0x20F9D8, true}, {0x20FB90, true}, {0x20FBB8, true},  {0x2102C0, false},
    {0x2102E8, true}, {0x210310, true}, {0x20F938, true}, {0x20FCF8, true},  {0x20F9B0, true},
    {0x20F9D8, true}, {0x20FD20, true}, {0x20FD48, true}, {0x20FFF0, false}, {0x210018, true},
    {0x210040, true}, {0x210068, true}, {0x20FDE8, true}, {0x20FE10, true},  {0x20FE38, true},
    {0x20FE60, true}, {0x20FE88, true}, {0x20FEB0, true}, {0x20FED8, true},  {0x20FF00, true},
    {0x20FF78, true}, {0x20FFA0, true}, {0x20FFC8, true},
}};

namespace {

using Table = data::ChapterTextureTable;

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 448;

// A texture as the game's table describes it, with its member's bytes.
struct Texture {
  // True for one byte per texel, false for two texels per byte.
  bool eight_bit = false;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  // Points into the cache, whose map nodes do not move when others are added; it holds until that
  // entry is erased or the cache goes.
  const std::vector<std::uint8_t>* bytes = nullptr;
};

bool known_texture(std::uint32_t number) {
  return std::find(data::kChapterTextureNumbers.begin(), data::kChapterTextureNumbers.end(),
                   number) != data::kChapterTextureNumbers.end();
}

Texture texture_of(ChapterTextureCache& cache, ChapterTextureReader& reader, GuestRam& ram,
                   std::uint32_t number) {
  // An uncached number must be a known one before it is used to form a record address. The
  // description is read again on every call, even for a cached texture, because the guest can
  // change it.
  auto cached = cache.find(number);
  if (cached == cache.end() && !known_texture(number))
    throw std::runtime_error(kUnknownChapterTextureMessage);
  const std::uint32_t record = Table::kTable + Table::kRecordSize * number;
  const auto format = static_cast<std::uint16_t>(ram.load16(record + Table::kFormat));
  Texture texture;
  texture.eight_bit = format == Table::kIndexed8;
  texture.width = ram.load32(record + Table::kWidth);
  texture.height = ram.load32(record + Table::kHeight);
  const std::uint64_t size =
      data::chapter_texture_size(format, static_cast<std::uint32_t>(texture.width),
                                 static_cast<std::uint32_t>(texture.height));
  if (cached == cache.end()) {
    const std::optional<std::string> name =
        read_bounded_guest_text(ram, ram.load32(record + Table::kName), Table::kNameLimit - 1);
    if (!name) throw std::runtime_error(kInvalidChapterTextureNameMessage);
    // The entry is added only after the reader has returned, so a failed read leaves the cache as
    // it was and the next call tries again.
    cached = cache.emplace(number, reader.read_chapter_texture(number, *name, size)).first;
  }
  // A table that now describes another size than the texture read cannot be drawn from it.
  if (cached->second.size() != size) throw std::runtime_error(kInvalidChapterSpriteMessage);
  texture.bytes = &cached->second;
  return texture;
}

void draw_sprite(platform::RasterFrame& frame, const Texture& texture, GuestRam& ram,
                 std::uint32_t record) {
  using S = ChapterSpriteRecord;
  // The position is signed, so a sprite may start left of or above the stage. The extents are
  // unsigned, so a negative one reads as a huge number and is refused below.
  const auto x = static_cast<std::int32_t>(ram.load32(record + S::kX));
  const auto y = static_cast<std::int32_t>(ram.load32(record + S::kY));
  const std::uint64_t width = ram.load32(record + S::kWidth);
  const std::uint64_t height = ram.load32(record + S::kHeight);
  const std::uint64_t x0 = ram.load32(record + S::kTextureX);
  const std::uint64_t y0 = ram.load32(record + S::kTextureY);
  const std::uint64_t sw = ram.load32(record + S::kTextureWidth);
  const std::uint64_t sh = ram.load32(record + S::kTextureHeight);
  // The extent is compared before it is subtracted, so the subtraction cannot wrap. In a texture
  // 256 wide, an extent of 64 allows a corner x up to 192. A zero stage width or height passes and
  // draws nothing.
  if (sw == 0 || sh == 0 || sw > texture.width || sh > texture.height || x0 > texture.width - sw ||
      y0 > texture.height - sh || width > kWidth || height > kHeight)
    throw std::runtime_error(kInvalidChapterSpriteMessage);
  std::uint32_t modulation[4];
  for (std::uint32_t i = 0; i < 4; ++i) modulation[i] = ram.load8(record + S::kModulation + i);

  const std::uint8_t* bytes = texture.bytes->data();
  const std::uint64_t texels = texture.width * texture.height;
  // The palette follows the texels, four bytes an entry. For a 256 x 128 texture it starts at byte
  // 32768 with 8-bit indices and at 16384 with 4-bit ones.
  const std::uint8_t* palette = bytes + (texture.eight_bit ? texels : texels / 2);
  for (std::uint64_t r = 0; r < height; ++r) {
    const std::int64_t py = std::int64_t{y} + static_cast<std::int64_t>(r);
    // Rows and columns off the stage are skipped one at a time, so the visible part still samples
    // the right texels.
    if (py < 0 || py >= kHeight) continue;
    for (std::uint64_t q = 0; q < width; ++q) {
      const std::int64_t px = std::int64_t{x} + static_cast<std::int64_t>(q);
      if (px < 0 || px >= kWidth) continue;
      // Nearest-texel scaling, rounded down: a 32-texel stretch drawn 64 wide maps column 63 to
      // texel 31, so the sample stays inside the stretch. The divisors cannot be zero, as the
      // loops would not have run.
      const std::uint64_t texel = (y0 + r * sh / height) * texture.width + (x0 + q * sw / width);
      std::uint32_t index;
      // An 8-bit index is reordered before the palette lookup, so 0x0C reads entry 0x14; a 4-bit
      // index is used as it is.
      if (texture.eight_bit) {
        index = bytes[texel];
        // The console's palette order: bits 3 and 4 of the index exchanged.
        index = (index & 0xE7) | ((index & 0x08) << 1) | ((index & 0x10) >> 1);
      } else {
        const std::uint8_t pair = bytes[texel / 2];
        // The low half of the byte is the left texel of the pair.
        index = texel % 2 == 0 ? pair & 0x0F : pair >> 4;
      }
      const std::uint8_t* entry = palette + 4 * index;
      const std::uint32_t coverage = std::uint32_t{entry[3]} * modulation[3];
      // At 64 or less the stored alpha below would round down to 0, so the pixel keeps what
      // earlier sprites drew; 65 gives alpha 1.
      if (coverage <= 64) continue;
      std::uint8_t* pixel = frame.pixels.data() + (static_cast<std::size_t>(py) * kWidth + px) * 4;
      // A modulation of 128 leaves the colour unchanged and larger values brighten it: 200 at 255
      // comes to 398 and is held at 255. The result replaces the pixel without blending.
      for (int channel = 0; channel < 3; ++channel)
        pixel[channel] = static_cast<std::uint8_t>(
            std::min<std::uint32_t>((entry[channel] * modulation[channel]) >> 7, 255));
      // Palette alpha 128 with modulation 128 is full coverage: 16384 * 255 >> 14 is 255.
      pixel[3] = static_cast<std::uint8_t>(std::min<std::uint32_t>((coverage * 255) >> 14, 255));
    }
  }
}

}  // namespace

platform::RasterFrame chapter_textures(ChapterTextureCache& cache, ChapterTextureReader& reader,
                                       GuestRam& ram, std::uint32_t page) {
  platform::RasterFrame frame{kWidth, kHeight,
                              std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4, 0)};
  // This also keeps the lookup of page + 1 below inside the ranges.
  if (page >= kChapterPageCount) return frame;
  for (std::uint32_t i = kChapterPageRanges[page]; i < kChapterPageRanges[page + 1]; ++i) {
    const ChapterPageSprite& sprite = kChapterPageSprites[i];
    if (!sprite.enabled) continue;
    const std::uint32_t number = ram.load32(sprite.record + ChapterSpriteRecord::kTexture);
    draw_sprite(frame, texture_of(cache, reader, ram, number), ram, sprite.record);
  }
  return frame;
}

}  // namespace hq7
