#pragma once

// The page images of the game's memory-card and chapter-save screens, drawn natively as the
// game's chapter texture routine 0x1A3280 draws them: each page a list of the game's sprite
// records, each sprite a stretch of one of five indexed textures that the game executable names
// and the disc holds.

#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "guest/guest_ram.h"
#include "platform/raster_frame.h"

namespace hq7 {

inline constexpr char kUnknownChapterTextureMessage[] = "Unknown chapter texture in 1A3280";
inline constexpr char kInvalidChapterTextureNameMessage[] = "Invalid chapter texture name";
inline constexpr char kInvalidChapterSpriteMessage[] = "Invalid chapter sprite geometry";

// The pages and their sprites: page p draws entries kPageRanges[p] to kPageRanges[p + 1] - 1 of
// kPageSprites, each the guest address of the game's 40-byte sprite record.
struct ChapterPageSprite {
  std::uint32_t record = 0;
  bool enabled = true;
};
inline constexpr std::uint32_t kChapterPageCount = 40;
extern const std::array<std::uint32_t, kChapterPageCount + 1> kChapterPageRanges;
extern const std::array<ChapterPageSprite, 123> kChapterPageSprites;

// A sprite record: +0 the texture number, +4 x, +8 y, +12 width and +16 height on the stage, +20
// and +24 the texture corner, +28 and +32 the texture extent, +36 the RGBA modulation.
struct ChapterSpriteRecord {
  static constexpr std::uint32_t kTexture = 0;
  static constexpr std::uint32_t kX = 4;
  static constexpr std::uint32_t kY = 8;
  static constexpr std::uint32_t kWidth = 12;
  static constexpr std::uint32_t kHeight = 16;
  static constexpr std::uint32_t kTextureX = 20;
  static constexpr std::uint32_t kTextureY = 24;
  static constexpr std::uint32_t kTextureWidth = 28;
  static constexpr std::uint32_t kTextureHeight = 32;
  static constexpr std::uint32_t kModulation = 36;
};

// Where the textures come from: the member that the executable names for texture number, read
// from the disc and verified against the texture's built-in digest and the size given.
class ChapterTextureReader {
 public:
  virtual ~ChapterTextureReader() = default;
  virtual std::vector<std::uint8_t> read_chapter_texture(std::uint32_t number,
                                                         std::string_view member,
                                                         std::uint64_t size) = 0;
};

// The textures read so far, by number; the caller keeps it between pages.
using ChapterTextureCache = std::map<std::uint32_t, std::vector<std::uint8_t>>;

// The image of page (the card screen's page word) over a transparent 640 x 448 image; a page
// above 39 draws nothing. Reads guest memory only. Raises std::runtime_error with the messages
// above, and what the reader raises.
platform::RasterFrame chapter_textures(ChapterTextureCache& cache, ChapterTextureReader& reader,
                                       GuestRam& ram, std::uint32_t page);

}  // namespace hq7
