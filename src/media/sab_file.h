#pragma once

// SAB animation files: the disc's frame animations, a header and a table of frame records, each
// frame one layer of palette-indexed texels with a 4-bit alpha plane placed on the 640x448 screen.
// The two readers only read the file's bytes; they replace the game's header reader (0x146960)
// and layer reader (0x146F78), whose refusals they keep.

#include <cstdint>
#include <span>

namespace hq7 {

inline constexpr char kTruncatedSabWordMessage[] = "146960 truncated SAB word";
inline constexpr char kSabTextureExceedsFileMessage[] = "146F78 SAB texture exceeds original file";
inline constexpr char kUnsupportedSabHeaderMessage[] = "146960 unsupported SAB disk header";
inline constexpr char kInvalidSabFrameCountMessage[] = "Invalid SAB frame count or downsample";
inline constexpr char kInvalidSabFrameMessage[] = "146F78 invalid SAB frame";
inline constexpr char kUnsupportedSabLayerModeMessage[] = "146F78 unsupported SAB layer mode";
inline constexpr char kUnsupportedSabGeometryMessage[] = "146F78 unsupported SAB geometry";
inline constexpr char kUnknownSabMaskPaletteMessage[] = "146F78 unknown SAB mask palette";
inline constexpr char kInvalidSabCoordinatesMessage[] = "Invalid SAB coordinates";

// The file's layout. Every word is 32-bit little-endian; offsets count from the start of the
// file. The word at 0 is the header offset H.
struct SabFormat {
  static constexpr std::uint32_t kHeaderOffsetWord = 0;

  // From H.
  static constexpr std::uint32_t kHeaderTag = 0;         // 1
  static constexpr std::uint32_t kHeaderKind = 4;        // 16-bit: 2
  static constexpr std::uint32_t kHeaderLoop = 6;        // 16-bit: 0 or 1
  static constexpr std::uint32_t kHeaderReserved = 8;    // 0
  static constexpr std::uint32_t kFrameCount = 12;       // 1 to kMaxFrames
  static constexpr std::uint32_t kPaletteOffset = 16;    // a kPaletteBytes block
  static constexpr std::uint32_t kMaskPaletteBase = 20;  // B
  static constexpr std::uint32_t kDownsampleWord = 24;   // the shift minus one, modulo 2^32
  static constexpr std::uint32_t kFrameTable = 28;       // one frame record offset per frame
  static constexpr std::uint32_t kHeaderBytes = 28;
  static constexpr std::uint32_t kHeaderTagValue = 1;
  static constexpr std::uint16_t kHeaderKindValue = 2;
  static constexpr std::uint32_t kMaxFrames = 36000;
  static constexpr std::uint32_t kMaxShift = 7;
  static constexpr std::uint32_t kPaletteBytes = 1024;

  // Frame record, from its offset F.
  static constexpr std::uint32_t kLayerMode = 0;  // 1
  static constexpr std::uint32_t kTextureOffset = 4;
  static constexpr std::uint32_t kAlphaOffset = 8;
  static constexpr std::uint32_t kLayerTag = 12;       // 1
  static constexpr std::uint32_t kLayerReserved = 16;  // 0
  static constexpr std::uint32_t kMaskSelector = 20;   // 0 to 3
  static constexpr std::uint32_t kX = 24;
  static constexpr std::uint32_t kY = 28;
  static constexpr std::uint32_t kWidth = 32;
  static constexpr std::uint32_t kHeight = 36;
  static constexpr std::uint32_t kWidthAgain = 40;
  static constexpr std::uint32_t kHeightAgain = 44;
  static constexpr std::uint32_t kAlphaShift = 48;  // 0 or 1
  static constexpr std::uint32_t kLayerTail = 52;   // 0
  static constexpr std::uint32_t kFrameRecordBytes = 56;
  static constexpr std::uint32_t kLayerModeValue = 1;
  static constexpr std::uint32_t kLayerTagValue = 1;
  static constexpr std::uint32_t kMaxAlphaShift = 1;
  static constexpr std::uint32_t kMaxMaskSelector = 3;

  // The screen a layer is placed on.
  static constexpr std::uint32_t kScreenWidth = 640;
  static constexpr std::uint32_t kScreenHeight = 448;

  // A frame's mask palette: kMaskPaletteBytes at B + kMaskPaletteFirst, or at
  // B + kMaskPaletteSecond when bit 1 of its selector is set.
  static constexpr std::uint32_t kMaskPaletteFirst = 256;
  static constexpr std::uint32_t kMaskPaletteSecond = 320;
  static constexpr std::uint32_t kMaskPaletteBytes = 64;
  static constexpr std::uint32_t kSecondMaskPaletteBit = 2;
};

struct SabHeader {
  std::uint32_t header_offset = 0;
  std::uint32_t frame_count = 0;
  std::uint32_t palette_offset = 0;
  std::uint32_t mask_palette_base = 0;
  // Texture dimensions are the layer's divided by 2^shift.
  std::uint32_t downsample_shift = 0;

  friend bool operator==(const SabHeader&, const SabHeader&) = default;
};

// One frame's layer; offsets count from the start of the file.
struct SabLayer {
  std::uint32_t texture_offset = 0;
  std::uint32_t alpha_offset = 0;
  std::uint32_t mask_palette_offset = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t texture_width = 0;
  std::uint32_t texture_height = 0;
  std::uint32_t alpha_width = 0;
  std::uint32_t alpha_height = 0;

  // One byte per texel; half a byte per alpha pixel, the last byte of an odd count half used.
  std::uint64_t texture_bytes() const { return std::uint64_t{texture_width} * texture_height; }
  std::uint64_t alpha_bytes() const { return (std::uint64_t{alpha_width} * alpha_height + 1) / 2; }

  friend bool operator==(const SabLayer&, const SabLayer&) = default;
};

// The header of file, with its frame table and palette block inside the file, or
// std::runtime_error with the reader's message.
SabHeader parse_sab_header(std::span<const std::uint8_t> file);

// The layer of frame `frame` of file, whose header is header, with its texture, alpha plane and
// mask palette inside the file, or std::runtime_error with the reader's message.
SabLayer parse_sab_layers(std::span<const std::uint8_t> file, const SabHeader& header,
                          std::uint32_t frame);

}  // namespace hq7
