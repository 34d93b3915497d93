/*
 * Checks the two readers of a SAB file, which work in sequence: parse_sab_header reads the fields
 * common to the file, and parse_sab_layers takes that header and a frame index and returns where
 * the frame's texture, alpha plane and mask palette lie. Files come from a builder that also
 * records its layout, so expected values are taken from there. Refusals are tested by changing one
 * field in a fresh copy and comparing the message. Many of the changed values lie one step beyond
 * a limit, with the limit itself accepted elsewhere.
 */
#include "media/sab_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/sab_file_builder.h"

namespace hq7 {
namespace {

using fixtures::BuiltSabFile;
using fixtures::message_of;
using fixtures::SabFileBuilder;
using fixtures::SabFrameLayout;
using Q = fixtures::SabFields;

// Three frames: the plain default, one at the far screen corner with the second mask palette and
// a halved alpha plane (full screen size unless given), and one with the first mask palette
// chosen by selector 1.
BuiltSabFile three_frames(std::uint32_t downsample_word = 0xFFFFFFFF,
                          std::uint32_t corner_width = 640, std::uint32_t corner_height = 448) {
  // Frame 1 sits at the largest accepted position, x 640 and y 448, and still has a size of its
  // own, so a position is not required to leave room for the frame on the screen. The 129 by 130
  // frame does not divide evenly, so a shift has to round down: 129 >> 3 is 16.
  return SabFileBuilder()
      .downsample_word(downsample_word)
      .frame({})
      .frame({.x = 640,
              .y = 448,
              .width = corner_width,
              .height = corner_height,
              .mask_selector = 3,
              .alpha_shift = 1})
      .frame({.x = 5, .y = 7, .width = 129, .height = 130, .mask_selector = 1})
      .build();
}

// The same with a small corner frame, for the tables that damage a copy per case.
BuiltSabFile damageable() { return three_frames(0xFFFFFFFF, 40, 20); }

TEST(SabFileReaders, ReadTheHeaderAndEveryLayerOfABuiltFile) {
  // The stored word is one less than the shift, and the sum wraps in 32 bits: 0xFFFFFFFF gives 0,
  // 0 gives 1 and 2 gives 3.
  for (const std::uint32_t word : {0xFFFFFFFFu, 0u, 2u}) {
    const BuiltSabFile file = three_frames(word);
    const std::uint32_t shift = word + 1;
    const SabHeader header = parse_sab_header(file.view());
    EXPECT_EQ(header, (SabHeader{file.header_offset, 3, file.palette_offset, file.mask_palette_base,
                                 shift}))
        << word;
    for (std::uint32_t i = 0; i < 3; ++i) {
      const SabFrameLayout& frame = file.frames[i];
      // Bit 1 of the selector picks the palette: selector 3 takes the one at base + 320, selector
      // 1 the one at base + 256. Bit 0 makes no difference to the offset.
      const std::uint32_t mask = file.mask_palette_base + ((frame.mask_selector & 2) ? 320 : 256);
      // The header's shift scales both sides of the texture, while the frame's own alpha shift
      // halves only the width of the alpha plane. For the corner frame with shift 3 this gives a
      // texture of 80 by 56 and an alpha plane of 320 by 448.
      const SabLayer expected{file.textures[i],
                              file.alphas[i],
                              mask,
                              frame.x,
                              frame.y,
                              frame.width,
                              frame.height,
                              frame.width >> shift,
                              frame.height >> shift,
                              frame.width >> frame.alpha_shift,
                              frame.height};
      EXPECT_EQ(parse_sab_layers(file.view(), header, i), expected) << word << " frame " << i;
    }
  }
  // The shift word 0xFFFFFFFF is a shift of 0: the texture has one byte per pixel.
  const BuiltSabFile file = three_frames();
  const SabLayer corner = parse_sab_layers(file.view(), parse_sab_header(file.view()), 1);
  EXPECT_EQ(corner.texture_bytes(), 640u * 448u);
  // Alpha takes four bits a pixel, so 320 by 448 pixels fill 71,680 bytes, against 286,720 for the
  // texture.
  EXPECT_EQ(corner.alpha_bytes(), 320u * 448u / 2u);
}

// One row of a refusal table: a change made in place to a copy of the file, and the exact message
// it must lead to. The name only labels a failure.
struct Damage {
  const char* name;
  std::function<void(BuiltSabFile&)> damage;
  const char* message;
};

TEST(SabFileReaders, HeaderRefusesEachDamage) {
  // The sizes behind the limits: the header is 28 bytes, so an offset of size - 27 is one byte too
  // far, and the palette is 1,024, so size - 1023 is too. A palette at 0xFFFFFF00 would end at
  // 0x300 in 32-bit arithmetic and seem to fit, so the bounds check must not wrap. Cutting the
  // frame table after 8 bytes leaves entries for two of the three frames.
  const std::vector<Damage> cases = {
      {"no header word", [](BuiltSabFile& f) { f.truncate(3); }, kTruncatedSabWordMessage},
      {"header past the end", [](BuiltSabFile& f) { f.set_word(0, f.size() - 27); },
       kSabTextureExceedsFileMessage},
      {"header offset 0", [](BuiltSabFile& f) { f.set_word(0, 0); }, kUnsupportedSabHeaderMessage},
      {"tag", [](BuiltSabFile& f) { f.set_word(f.header_field(Q::kTag), 2); },
       kUnsupportedSabHeaderMessage},
      {"kind", [](BuiltSabFile& f) { f.set_half(f.header_field(Q::kKind), 3); },
       kUnsupportedSabHeaderMessage},
      {"loop word 2", [](BuiltSabFile& f) { f.set_half(f.header_field(Q::kLoop), 2); },
       kUnsupportedSabHeaderMessage},
      {"reserved word", [](BuiltSabFile& f) { f.set_word(f.header_field(Q::kReserved), 1); },
       kUnsupportedSabHeaderMessage},
      {"no frames", [](BuiltSabFile& f) { f.set_word(f.header_field(Q::kFrameCount), 0); },
       kInvalidSabFrameCountMessage},
      {"36001 frames", [](BuiltSabFile& f) { f.set_word(f.header_field(Q::kFrameCount), 36001); },
       kInvalidSabFrameCountMessage},
      {"shift 8", [](BuiltSabFile& f) { f.set_word(f.header_field(Q::kDownsample), 7); },
       kInvalidSabFrameCountMessage},
      {"frame table past the end",
       [](BuiltSabFile& f) { f.truncate(f.header_field(Q::kFrameTable) + 8); },
       kSabTextureExceedsFileMessage},
      {"palette past the end",
       [](BuiltSabFile& f) { f.set_word(f.header_field(Q::kPalette), f.size() - 1023); },
       kSabTextureExceedsFileMessage},
      {"palette offset wraps",
       [](BuiltSabFile& f) { f.set_word(f.header_field(Q::kPalette), 0xFFFFFF00); },
       kSabTextureExceedsFileMessage},
  };
  for (const Damage& c : cases) {
    // Each case starts from a new file, since the damage is written into it and would otherwise
    // add up.
    BuiltSabFile file = damageable();
    c.damage(file);
    EXPECT_EQ(message_of([&] { parse_sab_header(file.view()); }), c.message) << c.name;
  }
  // The same fields at their limits are accepted.
  BuiltSabFile file = damageable();
  file.set_half(file.header_field(Q::kLoop), 1);
  // A palette that ends exactly on the last byte is still inside the file.
  file.set_word(file.header_field(Q::kPalette), file.size() - 1024);
  EXPECT_EQ(parse_sab_header(file.view()).palette_offset, file.size() - 1024);
  // With no bytes at all there is no first word to read, and the reader must throw rather than
  // touch the empty buffer.
  EXPECT_THROW(parse_sab_header(std::vector<std::uint8_t>{}), std::runtime_error);
}

TEST(SabFileReaders, LayerRefusesEachDamage) {
  // The rows damage frame 1, or a header field that frame 1 depends on. A frame record is 56
  // bytes, so one placed at size - 55 is a byte short. The second width and height must repeat the
  // first pair: 639 is refused because this frame is 40 wide. An alpha offset of 0xFFFFFFF0 plus
  // the plane's 200 bytes passes 2^32 and must not wrap back into the file.
  const std::vector<Damage> cases = {
      {"frame record past the end",
       [](BuiltSabFile& f) { f.set_word(f.header_field(Q::kFrameTable + 4), f.size() - 55); },
       kSabTextureExceedsFileMessage},
      {"layer mode", [](BuiltSabFile& f) { f.set_word(f.frame_field(1, Q::kMode), 2); },
       kUnsupportedSabLayerModeMessage},
      {"layer tag", [](BuiltSabFile& f) { f.set_word(f.frame_field(1, Q::kLayerTag), 0); },
       kUnsupportedSabLayerModeMessage},
      {"layer reserved word",
       [](BuiltSabFile& f) { f.set_word(f.frame_field(1, Q::kLayerReserved), 1); },
       kUnsupportedSabLayerModeMessage},
      {"width 0", [](BuiltSabFile& f) { f.set_word(f.frame_field(1, Q::kWidth), 0); },
       kUnsupportedSabGeometryMessage},
      {"width 641", [](BuiltSabFile& f) { f.set_word(f.frame_field(1, Q::kWidth), 641); },
       kUnsupportedSabGeometryMessage},
      {"height 0", [](BuiltSabFile& f) { f.set_word(f.frame_field(1, Q::kHeight), 0); },
       kUnsupportedSabGeometryMessage},
      {"height 449", [](BuiltSabFile& f) { f.set_word(f.frame_field(1, Q::kHeight), 449); },
       kUnsupportedSabGeometryMessage},
      {"second width", [](BuiltSabFile& f) { f.set_word(f.frame_field(1, Q::kWidthAgain), 639); },
       kUnsupportedSabGeometryMessage},
      {"second height", [](BuiltSabFile& f) { f.set_word(f.frame_field(1, Q::kHeightAgain), 447); },
       kUnsupportedSabGeometryMessage},
      {"alpha shift 2", [](BuiltSabFile& f) { f.set_word(f.frame_field(1, Q::kAlphaShift), 2); },
       kUnsupportedSabGeometryMessage},
      {"record tail", [](BuiltSabFile& f) { f.set_word(f.frame_field(1, Q::kTail), 1); },
       kUnsupportedSabGeometryMessage},
      {"selector 4", [](BuiltSabFile& f) { f.set_word(f.frame_field(1, Q::kSelector), 4); },
       kUnknownSabMaskPaletteMessage},
      {"x = -1", [](BuiltSabFile& f) { f.set_word(f.frame_field(1, Q::kX), 0xFFFFFFFF); },
       kInvalidSabCoordinatesMessage},
      {"x 641", [](BuiltSabFile& f) { f.set_word(f.frame_field(1, Q::kX), 641); },
       kInvalidSabCoordinatesMessage},
      {"y 449", [](BuiltSabFile& f) { f.set_word(f.frame_field(1, Q::kY), 449); },
       kInvalidSabCoordinatesMessage},
      {"texture past the end",
       [](BuiltSabFile& f) { f.set_word(f.frame_field(1, Q::kTexture), f.size() - 1); },
       kSabTextureExceedsFileMessage},
      {"alpha past the end",
       [](BuiltSabFile& f) { f.set_word(f.frame_field(1, Q::kAlpha), 0xFFFFFFF0); },
       kSabTextureExceedsFileMessage},
      // B + 256 still holds a palette, B + 320 does not.
      {"second mask palette past the end",
       [](BuiltSabFile& f) { f.set_word(f.header_field(Q::kMaskBase), f.size() - 320); },
       kSabTextureExceedsFileMessage},
  };
  for (const Damage& c : cases) {
    BuiltSabFile file = damageable();
    c.damage(file);
    // The header has to parse in spite of the damage. Even a mask palette base too near the end
    // goes through here, because that range is checked only once a layer has chosen its palette.
    const SabHeader header = parse_sab_header(file.view());
    EXPECT_EQ(message_of([&] { parse_sab_layers(file.view(), header, 1); }), c.message) << c.name;
    // Frame 0 is intact and reads as before.
    EXPECT_NO_THROW(parse_sab_layers(file.view(), header, 0)) << c.name;
  }

  BuiltSabFile file = damageable();
  const SabHeader header = parse_sab_header(file.view());
  // Frames count from 0, so 3 is the first index outside a file of three.
  EXPECT_EQ(message_of([&] { parse_sab_layers(file.view(), header, 3); }), kInvalidSabFrameMessage);
  // A header whose frame table lies past the file's end: the table word itself is missing.
  SabHeader far = header;
  // The frame table follows the 28-byte header, so this offset puts its first word exactly at the
  // end of the file.
  far.header_offset = file.size() - 28;
  EXPECT_EQ(message_of([&] { parse_sab_layers(file.view(), far, 0); }), kTruncatedSabWordMessage);
  // The first mask palette at B + 256 alone is still inside the file.
  file.set_word(file.header_field(Q::kMaskBase), file.size() - 320);
  // Frame 2 uses selector 1, so its palette starts at size - 320 + 256, and the 64 bytes left are
  // just enough.
  EXPECT_EQ(parse_sab_layers(file.view(), parse_sab_header(file.view()), 2).mask_palette_offset,
            file.size() - 64);
}

// A texture that the shift leaves without a row or a column is refused; at the limits it is kept.
TEST(SabFileReaders, TheShiftMustLeaveATexel) {
  // The word 6 is a shift of 7, and 127 >> 7 is 0 columns, although the height of 448 would still
  // leave 3 rows.
  const BuiltSabFile narrow =
      SabFileBuilder().downsample_word(6).frame({.width = 127, .height = 448}).build();
  EXPECT_EQ(
      message_of([&] { parse_sab_layers(narrow.view(), parse_sab_header(narrow.view()), 0); }),
      kInvalidSabCoordinatesMessage);
  // One pixel more is enough: 128 >> 7 is 1 on both sides.
  const BuiltSabFile edge =
      SabFileBuilder().downsample_word(6).frame({.width = 128, .height = 128}).build();
  const SabLayer layer = parse_sab_layers(edge.view(), parse_sab_header(edge.view()), 0);
  EXPECT_EQ(layer.texture_width, 1u);
  EXPECT_EQ(layer.texture_height, 1u);
  // A halved alpha plane of one column holds nothing; one of an odd size needs its last byte.
  const BuiltSabFile thin =
      SabFileBuilder().frame({.width = 1, .height = 8, .alpha_shift = 1}).build();
  EXPECT_EQ(message_of([&] { parse_sab_layers(thin.view(), parse_sab_header(thin.view()), 0); }),
            kInvalidSabCoordinatesMessage);
  BuiltSabFile odd = SabFileBuilder().frame({.width = 3, .height = 3}).build();
  const SabLayer odd_layer = parse_sab_layers(odd.view(), parse_sab_header(odd.view()), 0);
  // Nine pixels at four bits are four and a half bytes, rounded up to 5. Cutting the file after
  // the fourth must therefore be refused.
  EXPECT_EQ(odd_layer.alpha_bytes(), 5u);
  odd.truncate(odd_layer.alpha_offset + 4);
  EXPECT_EQ(message_of([&] { parse_sab_layers(odd.view(), parse_sab_header(odd.view()), 0); }),
            kSabTextureExceedsFileMessage);
}

}  // namespace
}  // namespace hq7
