// The page images of the card screens: fuzzed texture records (pixel format, width, height,
// name), sprite records of the page and the page number, with textures read as patterned bytes of
// the size asked for (refused above 1 MiB, as a disc without such a member refuses). The image is
// always 640 x 448; the only refusals are the ones of the textures and sprites; guest memory is
// never written and each texture is read at most once.
//
// Input: the page, per texture of the pages (0, 2, 4, 9, 10) its format byte, 32-bit width and
// height and a name byte (0: a name without its end), then the page's sprite records (40 bytes
// each).

#include "shell/chapter_textures.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/disc_manifest.h"
#include "harness.h"

namespace {

using hq7::fuzz::require;
using Table = hq7::data::ChapterTextureTable;

constexpr std::uint32_t kNames = 0x22FD00;
constexpr std::uint64_t kLargestMember = 1 << 20;
constexpr char kMismatchedMessage[] = "Unknown or mismatched disc resource: ";

class PatternedReader final : public hq7::ChapterTextureReader {
 public:
  std::vector<std::uint8_t> read_chapter_texture(std::uint32_t number, std::string_view member,
                                                 std::uint64_t size) override {
    require(++reads[number] == 1, "a texture read twice");
    if (size > kLargestMember) throw std::runtime_error(kMismatchedMessage + std::string(member));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(i * 37 + number);
    return bytes;
  }
  std::map<std::uint32_t, int> reads;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static hq7::GuestRam ram;
  hq7::fuzz::FuzzInput input(data, size);
  const std::uint32_t page = input.byte() % (hq7::kChapterPageCount + 1);
  for (std::size_t i = 0; i < hq7::data::kChapterTextureNumbers.size(); ++i) {
    const std::uint32_t number = hq7::data::kChapterTextureNumbers[i];
    const std::uint32_t record = Table::kTable + Table::kRecordSize * number;
    const std::uint32_t name = kNames + 64 * static_cast<std::uint32_t>(i);
    ram.store32(record + Table::kName, name);
    ram.store32(record + 4, static_cast<std::uint32_t>(input.byte() == 0x13 ? 0x13 : 0x14) << 16);
    ram.store32(record + Table::kWidth, input.number(4));
    ram.store32(record + Table::kHeight, input.number(4));
    const std::uint8_t ends = input.byte();
    for (std::uint32_t at = 0; at < 64; ++at)
      ram.store8(name + at, ends != 0 && at == 16 ? 0 : static_cast<std::uint8_t>('a' + at % 26));
  }
  if (page < hq7::kChapterPageCount) {
    for (std::uint32_t i = hq7::kChapterPageRanges[page]; i < hq7::kChapterPageRanges[page + 1];
         ++i) {
      const std::uint32_t record = hq7::kChapterPageSprites[i].record;
      for (std::uint32_t word = 0; word < 10; ++word)
        ram.store32(record + 4 * word, input.number(4));
    }
  }
  const std::vector<std::uint8_t> before(ram.bytes().begin() + 0x20F000,
                                         ram.bytes().begin() + 0x230000);

  hq7::ChapterTextureCache cache;
  PatternedReader reader;
  try {
    const hq7::platform::RasterFrame frame = hq7::chapter_textures(cache, reader, ram, page);
    require(frame.width == 640 && frame.height == 448 && frame.pixels.size() == 640 * 448 * 4,
            "a page image of another size");
  } catch (const std::runtime_error& error) {
    require(page < hq7::kChapterPageCount, "a refusal past the last page");
    hq7::fuzz::expect_message(
        error,
        {hq7::kUnknownChapterTextureMessage, hq7::kInvalidChapterTextureNameMessage,
         hq7::kInvalidChapterSpriteMessage},
        {kMismatchedMessage});
  }
  require(std::equal(before.begin(), before.end(), ram.bytes().begin() + 0x20F000),
          "the page wrote guest memory");
  return 0;
}
