#pragma once

// The game's text-output records: the font object with its two pens and two glyph lists, the
// glyph pools and their cursor objects, the 56-byte glyph records with the textures and game data
// the glyph adders draw from, the word stacks, and the installed font resource (the font
// descriptor with its glyph groups and glyph entries). The font construction builds them, the
// text services and the game's font routines work on them, and the glyph capture, the glyph fades
// and the text sprite canvas read them. Offsets are bytes from each record's guest address.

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
  // The slot that copies the four colour bytes into a buffer (a0 the buffer, a1 the pen).
  static constexpr std::uint32_t kColourSlot = 12;
  // The game's getter routines of a pen.
  static constexpr std::uint32_t kGetX = 0x1682E8;
  static constexpr std::uint32_t kGetY = 0x1682F0;
  static constexpr std::uint32_t kGetKind = 0x168330;
  static constexpr std::uint32_t kGetSize = 0x168338;
  // The colour copy of the pens' class records.
  static constexpr std::uint32_t kCopyColour = 0x1683B0;
  // The pen operations that are served natively whenever game code calls them (a0 the pen): x = a1,
  // y = a1, y += a1, and the second pen's ruby offset.
  static constexpr std::uint32_t kSetX = 0x1682D8;
  static constexpr std::uint32_t kSetY = 0x1682E0;
  static constexpr std::uint32_t kMoveY = 0x168308;
  static constexpr std::uint32_t kGetRubyOffset = 0x1686D8;
  // A kind or size that the pen setters, select_font and the construction of the second pen
  // leave as it is.
  static constexpr std::uint32_t kKeep = 255;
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
  // The class record's slots (byte offsets), in which the game always calls the methods.
  static constexpr std::uint32_t kRewindSlot = 0;
  static constexpr std::uint32_t kStepSlot = 4;
  static constexpr std::uint32_t kNextSlot = 8;
  static constexpr std::uint32_t kSetRangeSlot = 12;
  // The class record's four methods, in slot order.
  static constexpr std::uint32_t kRewind = 0x169D68;
  static constexpr std::uint32_t kStep = 0x169D98;
  static constexpr std::uint32_t kNext = 0x169DB8;
  static constexpr std::uint32_t kSetRange = 0x169DF0;
};

// One placed glyph. The glyph adders leave byte +3 and the bytes +44 to +47 as the pool's earlier
// use left them.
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

  // The alpha at which a glyph fading in ends: a float of the game's data.
  static constexpr std::uint32_t kFullAlphaWord = 0x236EF0;
};

// What the line and symbol adders draw from: the game's 128-byte texture records (record n at
// kTextureRecords + 128 n, the address the save module's 0x10B290 returns), whose bytes +112 to
// +119 hold a GS TEX0 value, and the floats and the symbol table of the game's data.
struct GlyphTextures {
  static constexpr std::uint32_t kTextureRecords = 0x23A300;
  static constexpr std::uint32_t kTextureRecordSize = 128;
  static constexpr std::uint32_t kTextureRecordTex0 = 112;
  static constexpr std::uint32_t kTextureRecordGetter = 0x10B290;
  static constexpr std::uint32_t kLineTexture = 0;
  static constexpr std::uint32_t kSymbolTexture = 4;

  // The line's three pieces: the texture V of their top and bottom edges, and the texture U of the
  // inner and outer edges of the end pieces.
  static constexpr std::uint32_t kLineTopV = 0x236EF4;
  static constexpr std::uint32_t kLineBottomV = 0x236EF8;
  static constexpr std::uint32_t kLineInnerLeftU = 0x236EFC;
  static constexpr std::uint32_t kLineInnerRightU = 0x236F00;
  static constexpr std::uint32_t kLineOuterLeftU = 0x236F04;
  static constexpr std::uint32_t kLineOuterRightU = 0x236F08;
  // The end pieces' width and the line's height, in pixels.
  static constexpr std::uint32_t kLineEndWidth = 3;
  static constexpr std::uint32_t kLineHeight = 8;

  // The symbol sheet: its texture scale, the side of one cell in the sheet's units, and the
  // table of cell corners (two floats U and V per symbol number, not bounded).
  static constexpr std::uint32_t kSymbolScale = 0x236F0C;
  static constexpr std::uint32_t kSymbolCell = 0x236F10;
  static constexpr std::uint32_t kSymbolCorners = 0x208060;
  static constexpr std::uint32_t kSymbolCornerSize = 8;
  // A symbol's side on screen and its advance, in pixels.
  static constexpr std::uint32_t kSymbolSide = 32;

  static constexpr std::uint32_t texture_record(std::uint32_t n) {
    return kTextureRecords + kTextureRecordSize * n;
  }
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
};

// A glyph group of the font: a 20-byte header and its glyph entries, sorted by code. The groups
// are chained as the descriptor's base + next.
struct FontGlyphGroup {
  static constexpr std::uint32_t kHeaderSize = 20;
  static constexpr std::uint32_t kKind = 0;  // matched against a pen's kind
  static constexpr std::uint32_t kSize = 4;  // matched against a pen's size
  static constexpr std::uint32_t kEntryCount = 12;
  static constexpr std::uint32_t kNext = 16;
  static constexpr std::uint32_t kEntries = 20;
};

// A glyph entry: its Shift-JIS code, its width (the advance and the bitmap's width), the blank
// rows above the bitmap, the bitmap's rows and its payload (a file offset before installation, a
// guest address after it).
struct FontGlyphEntry {
  static constexpr std::uint32_t kSize = 12;
  static constexpr std::uint32_t kCode = 0;
  static constexpr std::uint32_t kWidth = 4;
  static constexpr std::uint32_t kTop = 5;
  static constexpr std::uint32_t kRows = 6;
  static constexpr std::uint32_t kPayload = 8;

  // The entry that stands in for a character the font lacks, in the game's data; each failed
  // lookup writes its rows.
  static constexpr std::uint32_t kFallback = 0x208118;
};

}  // namespace hq7
