#pragma once

// The game's text-output records: the font object with its two pens and two glyph lists, the
// glyph pools and their cursor objects, the 56-byte glyph records, the word stacks, and the
// installed font resource (the font descriptor). The font construction builds them, the text
// services and the game's font routines work on them, and the glyph capture, the glyph fades and
// the text sprite canvas read them. Offsets are bytes from each record's guest address.

#include <cstdint>

namespace hq7 {

// The 64-byte font object; the manager record holds its address at +0x3C.
struct FontObject {
  static constexpr std::uint32_t kSize = 64;
  // The guest word that holds the font object's address once construction has built it.
  static constexpr std::uint32_t kAddressWord = 0x238858;
  static constexpr std::uint32_t kFirstPen = 0;   // main text
  static constexpr std::uint32_t kSecondPen = 4;  // ruby
  static constexpr std::uint32_t kFirstList = 8;
  static constexpr std::uint32_t kSecondList = 12;
  // The glyph list of pen kind k (0 or 1) is at kFirstList + 4 * k.
  static constexpr std::uint32_t kLeftMargin = 16;
  static constexpr std::uint32_t kTopMargin = 20;
  // 640 minus the right margin and 448 minus the bottom margin.
  static constexpr std::uint32_t kRightLimit = 24;
  static constexpr std::uint32_t kBottomLimit = 28;
  // 0 after every home position, one more after each new line.
  static constexpr std::uint32_t kLineCounter = 32;
  // Left bound of the next ruby run: the first pen's x minus 16 after each re-placing of the
  // second pen.
  static constexpr std::uint32_t kRubyBound = 36;
  // Non-zero while the game holds (hides) its text; the glyph fades run only while it is 0.
  static constexpr std::uint32_t kHeldFlag = 40;
  static constexpr std::uint32_t kPenStateStack = 44;  // capacity 2: saved kind and size
  static constexpr std::uint32_t kSpareStack = 48;     // capacity 3
  static constexpr std::uint32_t kMarginStack = 52;    // capacity 2: saved left and top margins
};

// A pen: the position, size, kind and colours with which one glyph list is written. Its first
// word is the class record (virtual table) in the game's data.
struct FontPen {
  static constexpr std::uint32_t kClass = 0;
  static constexpr std::uint32_t kX = 4;
  static constexpr std::uint32_t kY = 8;
  // Glyph height in pixels; with the kind it chooses the font's glyph group (the group's font
  // number).
  static constexpr std::uint32_t kSize = 12;
  // The second key of the glyph group (the group's variant): 0 for the first pen, 1 for the
  // second after construction.
  static constexpr std::uint32_t kKind = 16;
  static constexpr std::uint32_t kLetterSpacing = 20;
  static constexpr std::uint32_t kLineSpacing = 24;
  // Red, green, blue and a fourth byte that is copied with them.
  static constexpr std::uint32_t kColour = 28;
  static constexpr std::uint32_t kSecondColour = 32;
  // Second pen only: the vertical offset of the ruby line.
  static constexpr std::uint32_t kRubyOffset = 36;

  static constexpr std::uint32_t kFirstPenSize = 36;
  static constexpr std::uint32_t kSecondPenSize = 40;

  // The class records of the first and the second pen.
  static constexpr std::uint32_t kFirstPenClass = 0x225EF0;
  static constexpr std::uint32_t kSecondPenClass = 0x225F18;
  // Class-record slots (byte offsets) of the getters: x, y, size and kind.
  static constexpr std::uint32_t kXSlot = 0;
  static constexpr std::uint32_t kYSlot = 4;
  static constexpr std::uint32_t kSizeSlot = 8;
  static constexpr std::uint32_t kKindSlot = 16;
  // The game's getter routines of a pen.
  static constexpr std::uint32_t kGetX = 0x1682E8;
  static constexpr std::uint32_t kGetY = 0x1682F0;
  static constexpr std::uint32_t kGetKind = 0x168330;
  static constexpr std::uint32_t kGetSize = 0x168338;
};

// One glyph list per pen: its pool of glyph records and its atlas page of 4-bit texels.
struct GlyphList {
  static constexpr std::uint32_t kSize = 48;
  static constexpr std::uint32_t kPool = 0;
  static constexpr std::uint32_t kPen = 4;
  // Floats given to new glyphs: their alpha and their alpha step per frame.
  static constexpr std::uint32_t kAlpha = 8;
  static constexpr std::uint32_t kAlphaStep = 12;
  static constexpr std::uint32_t kPageWidth = 16;
  static constexpr std::uint32_t kPageHeight = 20;
  // width * height / 2: two texels per byte.
  static constexpr std::uint32_t kPageBytes = 24;
  static constexpr std::uint32_t kPixels = 28;
  // The page's GS texture base pointer (TBP0).
  static constexpr std::uint32_t kTextureBase = 32;
  // The packing cursor: next free column, top row of the current row, tallest glyph of it.
  static constexpr std::uint32_t kPackX = 36;
  static constexpr std::uint32_t kPackY = 40;
  static constexpr std::uint32_t kRowHeight = 44;

  static constexpr std::uint32_t kInitialTextureBase = 0x1680;
  // The word of the game's data that construction copies into kAlpha.
  static constexpr std::uint32_t kInitialAlphaWord = 0x236EEC;
};

// The fixed array of glyph records of one list.
struct GlyphPool {
  static constexpr std::uint32_t kSize = 16;
  static constexpr std::uint32_t kCapacity = 0;
  static constexpr std::uint32_t kUsed = 4;
  // Record i lies at this address + GlyphRecord::kSize * i.
  static constexpr std::uint32_t kRecords = 8;
  static constexpr std::uint32_t kNode = 12;

  static constexpr std::uint32_t kFirstListCapacity = 400;
  static constexpr std::uint32_t kSecondListCapacity = 100;
};

// The pool's cursor object, through whose four virtual methods the game walks the records.
struct GlyphNode {
  static constexpr std::uint32_t kSize = 16;
  static constexpr std::uint32_t kClass = 0;
  static constexpr std::uint32_t kPool = 4;
  static constexpr std::uint32_t kIndex = 8;
  static constexpr std::uint32_t kRemaining = 12;

  static constexpr std::uint32_t kClassRecord = 0x225F40;
  // The class record's four methods, in slot order.
  static constexpr std::uint32_t kRewind = 0x169D68;
  static constexpr std::uint32_t kStep = 0x169D98;
  static constexpr std::uint32_t kNext = 0x169DB8;
  static constexpr std::uint32_t kSetRange = 0x169DF0;
};

// One placed glyph.
struct GlyphRecord {
  static constexpr std::uint32_t kSize = 56;
  static constexpr std::uint32_t kRed = 0;
  static constexpr std::uint32_t kGreen = 1;
  static constexpr std::uint32_t kBlue = 2;
  static constexpr std::uint32_t kAlpha = 4;      // float, 0 to 128
  static constexpr std::uint32_t kAlphaStep = 8;  // float per frame
  // Corners in stage pixels (signed, in either order).
  static constexpr std::uint32_t kX0 = 12;
  static constexpr std::uint32_t kY0 = 16;
  static constexpr std::uint32_t kX1 = 20;
  static constexpr std::uint32_t kY1 = 24;
  // Texture coordinates, floats 0 to 1.
  static constexpr std::uint32_t kU0 = 28;
  static constexpr std::uint32_t kV0 = 32;
  static constexpr std::uint32_t kU1 = 36;
  static constexpr std::uint32_t kV1 = 40;
  // The sprite's 64-bit GS TEX0 register value.
  static constexpr std::uint32_t kTex0 = 48;
};

// The 16 colours of the 4-bit glyph texels: one word each, three equal intensity bytes and an
// alpha byte in address order.
struct GlyphPalette {
  static constexpr std::uint32_t kAddress = 0x1E44180;
  static constexpr std::uint32_t kColourCount = 16;
  // The word of the game's data that construction puts into the last colour.
  static constexpr std::uint32_t kLastColourWord = 0x236F38;

  static constexpr std::uint32_t at(std::uint32_t colour) { return kAddress + 4 * colour; }
};

// A small stack of words: capacity, count and the address of its items.
struct WordStack {
  static constexpr std::uint32_t kSize = 12;
  static constexpr std::uint32_t kCapacity = 0;
  static constexpr std::uint32_t kCount = 4;
  static constexpr std::uint32_t kItems = 8;
};

// The installed story font resource. Its base is published in one guest word; 0 there means
// that no font is installed.
struct FontDescriptor {
  static constexpr std::uint32_t kBaseWord = 0x236F30;

  static constexpr std::uint32_t kMagic = 0;
  static constexpr std::uint32_t kMagicSize = 14;
  // The first pen's size when a script selects the default (the group font number).
  static constexpr std::uint32_t kDefaultSize = 16;
  // The second pen's size; 0 means the default size.
  static constexpr std::uint32_t kSecondSize = 20;
  static constexpr std::uint32_t kGroupCount = 24;
  static constexpr std::uint32_t kFirstGroup = 28;
  static constexpr std::uint32_t kHeaderSize = 28;

  // A group: a 20-byte header and its glyph table. The chain is walked as base + next.
  static constexpr std::uint32_t kGroupKind = 0;  // matched against a pen's kind
  static constexpr std::uint32_t kGroupSize = 4;  // matched against a pen's size
  static constexpr std::uint32_t kGroupGlyphCount = 12;
  static constexpr std::uint32_t kGroupNext = 16;
  static constexpr std::uint32_t kGroupHeaderSize = 20;

  // A glyph entry: its Shift-JIS code, its advance width and its payload (a file offset before
  // installation, a guest address after it).
  static constexpr std::uint32_t kGlyphEntrySize = 12;
  static constexpr std::uint32_t kGlyphCode = 0;
  static constexpr std::uint32_t kGlyphAdvance = 4;
  static constexpr std::uint32_t kGlyphPayload = 8;
};

}  // namespace hq7
