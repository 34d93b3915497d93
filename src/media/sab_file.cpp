/*
 * Turns the header and frame records of an untrusted SAB file into SabHeader and SabLayer values,
 * or throws before a bad offset is used. parse_sab_header runs first, and its result is passed to
 * parse_sab_layers once for each frame wanted. Reads go through SabBytes, which checks them
 * against the span. No texel or palette is copied: the results hold offsets into the same file,
 * whose blocks were found to lie inside it.
 */
#include "media/sab_file.h"

#include <cstring>
#include <stdexcept>

namespace hq7 {
namespace {

using F = SabFormat;

// Reads of the file's bytes in which every word must lie inside the file.
class SabBytes {
 public:
  explicit SabBytes(std::span<const std::uint8_t> file) : file_(file) {}

  bool holds(std::uint64_t offset, std::uint64_t length) const {
    // The length is compared with what is left after offset, because offset + length could wrap in
    // 64 bits. An empty range at the very end of the file still holds.
    return offset <= file_.size() && length <= file_.size() - offset;
  }
  // Raises the texture refusal unless [offset, offset + length) lies inside the file.
  void require(std::uint64_t offset, std::uint64_t length) const {
    if (!holds(offset, length)) throw std::runtime_error(kSabTextureExceedsFileMessage);
  }
  std::uint32_t word(std::uint64_t offset) const {
    if (!holds(offset, 4)) throw std::runtime_error(kTruncatedSabWordMessage);
    std::uint32_t value;
    // memcpy lets the word sit at an unaligned offset. The bytes are taken in the host's order, so
    // the host has to be little-endian like the file.
    std::memcpy(&value, file_.data() + offset, 4);
    return value;
  }
  std::uint16_t half(std::uint64_t offset) const {
    if (!holds(offset, 2)) throw std::runtime_error(kTruncatedSabWordMessage);
    std::uint16_t value;
    std::memcpy(&value, file_.data() + offset, 2);
    return value;
  }

 private:
  std::span<const std::uint8_t> file_;
};

}  // namespace

SabHeader parse_sab_header(std::span<const std::uint8_t> file) {
  const SabBytes bytes(file);
  // Held in 64 bits so that adding a field offset to a header offset near 2^32 cannot wrap back
  // into the file.
  const std::uint64_t h = bytes.word(F::kHeaderOffsetWord);
  bytes.require(h, F::kHeaderBytes);
  if (h == 0 || bytes.word(h + F::kHeaderTag) != F::kHeaderTagValue ||
      bytes.half(h + F::kHeaderKind) != F::kHeaderKindValue || bytes.half(h + F::kHeaderLoop) > 1 ||
      bytes.word(h + F::kHeaderReserved) != 0) {
    throw std::runtime_error(kUnsupportedSabHeaderMessage);
  }
  SabHeader header;
  header.header_offset = static_cast<std::uint32_t>(h);
  header.frame_count = bytes.word(h + F::kFrameCount);
  header.palette_offset = bytes.word(h + F::kPaletteOffset);
  // Not checked here, because each frame's selector decides which block after this base is used;
  // parse_sab_layers checks that block.
  header.mask_palette_base = bytes.word(h + F::kMaskPaletteBase);
  // The word holds the shift minus one: 0xFFFFFFFF is a shift of 0.
  header.downsample_shift = bytes.word(h + F::kDownsampleWord) + 1;
  // The shift is compared after the wrapping add: a stored 6 gives 7 and passes, a stored 7 gives
  // 8 and is refused.
  if (header.frame_count < 1 || header.frame_count > F::kMaxFrames ||
      header.downsample_shift > F::kMaxShift) {
    throw std::runtime_error(kInvalidSabFrameCountMessage);
  }
  bytes.require(h + F::kFrameTable, std::uint64_t{4} * header.frame_count);
  bytes.require(header.palette_offset, F::kPaletteBytes);
  return header;
}

SabLayer parse_sab_layers(std::span<const std::uint8_t> file, const SabHeader& header,
                          std::uint32_t frame) {
  if (frame >= header.frame_count) throw std::runtime_error(kInvalidSabFrameMessage);
  const SabBytes bytes(file);
  const std::uint64_t f =
      bytes.word(std::uint64_t{header.header_offset} + F::kFrameTable + std::uint64_t{4} * frame);
  bytes.require(f, F::kFrameRecordBytes);
  if (bytes.word(f + F::kLayerMode) != F::kLayerModeValue ||
      bytes.word(f + F::kLayerTag) != F::kLayerTagValue || bytes.word(f + F::kLayerReserved) != 0) {
    throw std::runtime_error(kUnsupportedSabLayerModeMessage);
  }
  SabLayer layer;
  layer.width = bytes.word(f + F::kWidth);
  layer.height = bytes.word(f + F::kHeight);
  const std::uint32_t alpha_shift = bytes.word(f + F::kAlphaShift);
  if (layer.width < 1 || layer.width > F::kScreenWidth || layer.height < 1 ||
      layer.height > F::kScreenHeight || bytes.word(f + F::kWidthAgain) != layer.width ||
      bytes.word(f + F::kHeightAgain) != layer.height || alpha_shift > F::kMaxAlphaShift ||
      bytes.word(f + F::kLayerTail) != 0) {
    throw std::runtime_error(kUnsupportedSabGeometryMessage);
  }
  const std::uint32_t selector = bytes.word(f + F::kMaskSelector);
  if (selector > F::kMaxMaskSelector) throw std::runtime_error(kUnknownSabMaskPaletteMessage);
  layer.x = bytes.word(f + F::kX);
  layer.y = bytes.word(f + F::kY);
  const std::uint32_t shift = header.downsample_shift;
  // A reader given a header of another file may see any shift; past 31 no texel is left.
  layer.texture_width = shift < 32 ? layer.width >> shift : 0;
  layer.texture_height = shift < 32 ? layer.height >> shift : 0;
  // x and y are unsigned, so a negative position reads as a huge one and is refused. Only the
  // corner is limited: x + width may pass 640. A 100-pixel width with shift 7 gives a texture
  // width of 0 and is refused.
  if (layer.x > F::kScreenWidth || layer.y > F::kScreenHeight || layer.texture_width == 0 ||
      layer.texture_height == 0) {
    throw std::runtime_error(kInvalidSabCoordinatesMessage);
  }
  // Only the columns are halved: a 5 x 10 layer with alpha shift 1 has a 2 x 10 alpha plane, 20
  // pixels in 10 bytes.
  layer.alpha_width = layer.width >> alpha_shift;
  layer.alpha_height = layer.height;
  // A halved alpha plane of a one-pixel layer has no column to sample.
  if (layer.alpha_width == 0) throw std::runtime_error(kInvalidSabCoordinatesMessage);
  layer.texture_offset = bytes.word(f + F::kTextureOffset);
  layer.alpha_offset = bytes.word(f + F::kAlphaOffset);
  // Selectors 0 and 1 take the block at base + 256, 2 and 3 the one at base + 320.
  const std::uint64_t mask_palette =
      std::uint64_t{header.mask_palette_base} +
      ((selector & F::kSecondMaskPaletteBit) != 0 ? F::kMaskPaletteSecond : F::kMaskPaletteFirst);
  bytes.require(layer.texture_offset, layer.texture_bytes());
  bytes.require(layer.alpha_offset, layer.alpha_bytes());
  bytes.require(mask_palette, F::kMaskPaletteBytes);
  layer.mask_palette_offset = static_cast<std::uint32_t>(mask_palette);
  return layer;
}

}  // namespace hq7
