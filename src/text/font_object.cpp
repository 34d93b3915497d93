/*
 * Lays out and fills the records of a font object in guest memory, and holds the pen operations
 * used on them later. The arena only moves forward; its new_ methods reserve blocks, write their
 * fields and return an address that the caller must link into the font object. The palette and the
 * cursor sprites are written at addresses that do not come from the arena. select_font and
 * reset_text_cursor follow the object's pen links, so those must be set first.
 */
#include "text/font_object.h"

#include <stdexcept>

#include "guest/cursor_sprite.h"
#include "guest/font_records.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"

namespace hq7 {
namespace {

constexpr std::uint32_t kDefaultColourByte = 0x80;
constexpr std::uint32_t kColourBytes = 3;

// A palette word: three equal intensity bytes and the alpha byte, in address order.
constexpr std::uint32_t grey(std::uint32_t intensity, std::uint32_t alpha) {
  // An intensity of 36 (0x24) with alpha 0x80 gives 0x80242424; on the little-endian guest the
  // alpha is the last byte.
  return intensity | intensity << 8 | intensity << 16 | alpha << 24;
}
constexpr std::uint32_t kRampSteps = 7;
constexpr std::uint32_t kOpaqueAlpha = 0x80;
constexpr std::uint32_t kTranslucentAlpha = 0x58;

}  // namespace

std::uint32_t FontObjectArena::reserve(std::uint32_t size) {
  // From a cursor of 0x1004, 100 bytes start at 0x1040 and end at 0x10A4, which is padded to
  // 0x10C0. The 64-bit sum keeps a huge size from wrapping round and passing the limit test.
  const std::uint64_t start = align_up(cursor_, kAlignment);
  const std::uint64_t end = align_up(start + size, kAlignment);
  if (end > end_) throw std::runtime_error(kFontArenaExhaustedMessage);
  cursor_ = static_cast<std::uint32_t>(end);
  return static_cast<std::uint32_t>(start);
}

std::uint32_t FontObjectArena::new_layer(std::uint32_t kind) {
  const std::uint32_t pen = reserve(kind == 0 ? FontPen::kFirstPenSize : FontPen::kSecondPenSize);
  ram_.store32(pen + FontPen::kClass,
               kind == 0 ? FontPen::kFirstPenClass : FontPen::kSecondPenClass);
  ram_.store32(pen + FontPen::kX, 0);
  ram_.store32(pen + FontPen::kY, 0);
  ram_.store32(pen + FontPen::kSize, 0);
  ram_.store32(pen + FontPen::kKind, kind);
  ram_.store32(pen + FontPen::kLetterSpacing, 0);
  ram_.store32(pen + FontPen::kLineSpacing, 0);
  for (std::uint32_t i = 0; i < kColourBytes; ++i) {
    ram_.store8(pen + FontPen::kColour + i, kDefaultColourByte);
  }
  for (std::uint32_t i = 0; i < kColourBytes; ++i) ram_.store8(pen + FontPen::kSecondColour + i, 0);
  // Only the second pen gets this word, and sync_secondary_layer reads it from that pen alone.
  if (kind != 0) ram_.store32(pen + FontPen::kRubyOffset, 0);
  return pen;
}

std::uint32_t FontObjectArena::new_atlas(std::uint32_t owner, std::uint32_t side,
                                         std::uint32_t slots) {
  // All five blocks are reserved before any field is written, so an exhausted arena raises with no
  // half-filled list. Blocks reserved before the failure stay taken. The order of the calls also
  // decides the addresses.
  const std::uint32_t list = reserve(GlyphList::kSize);
  const std::uint32_t pool = reserve(GlyphPool::kSize);
  const std::uint32_t records = reserve(GlyphRecord::kSize * slots);
  const std::uint32_t node = reserve(GlyphNode::kSize);
  // Half a byte for each pixel: a side of 512 takes 131072 bytes and a side of 256 takes 32768.
  const std::uint32_t page_bytes = side * side / 2;
  const std::uint32_t pixels = reserve(page_bytes);

  ram_.store32(list + GlyphList::kPool, pool);
  ram_.store32(list + GlyphList::kPen, owner);
  // Loaded from guest memory at the time of the call, unlike the texture base below, which is a
  // constant.
  ram_.store32(list + GlyphList::kAlpha, ram_.load32(GlyphList::kInitialAlphaWord));
  ram_.store32(list + GlyphList::kAlphaStep, 0);
  ram_.store32(list + GlyphList::kPageWidth, side);
  ram_.store32(list + GlyphList::kPageHeight, side);
  ram_.store32(list + GlyphList::kPageBytes, page_bytes);
  ram_.store32(list + GlyphList::kPixels, pixels);
  ram_.store32(list + GlyphList::kTextureBase, GlyphList::kInitialTextureBase);
  ram_.store32(list + GlyphList::kPackX, 0);
  ram_.store32(list + GlyphList::kPackY, 0);
  ram_.store32(list + GlyphList::kRowHeight, 0);

  ram_.store32(pool + GlyphPool::kCapacity, slots);
  ram_.store32(pool + GlyphPool::kUsed, 0);
  ram_.store32(pool + GlyphPool::kRecords, records);
  ram_.store32(pool + GlyphPool::kNode, node);

  ram_.store32(node + GlyphNode::kClass, GlyphNode::kClassRecord);
  // The pool and its node point at each other, so both addresses must be known before either link
  // is written.
  ram_.store32(node + GlyphNode::kPool, pool);
  return list;
}

std::uint32_t FontObjectArena::new_list(std::uint32_t capacity) {
  const std::uint32_t stack = reserve(WordStack::kSize);
  // Four bytes for each word: a capacity of 3 asks for 12 bytes, which the arena pads to 64.
  const std::uint32_t items = reserve(4 * capacity);
  ram_.store32(stack + WordStack::kCapacity, capacity);
  ram_.store32(stack + WordStack::kCount, 0);
  ram_.store32(stack + WordStack::kItems, items);
  return stack;
}

void init_font_globals(GuestRam& ram) {
  const std::uint32_t last = ram.load32(GlyphPalette::kLastColourWord);
  GuestTransaction transaction(ram);
  // Fills the whole palette with the last colour; the stores below then replace entries 0 to 14,
  // so it remains only after them.
  for (std::uint32_t colour = 0; colour < GlyphPalette::kColourCount; ++colour) {
    ram.store32(GlyphPalette::at(colour), last);
  }
  ram.store32(GlyphPalette::at(0), 0);
  for (std::uint32_t step = 0; step < kRampSteps; ++step) {
    // Integer division gives 0, 36, 72, 109, 145, 182 and 218, so neither ramp reaches 255.
    const std::uint32_t intensity = 255 * step / kRampSteps;
    ram.store32(GlyphPalette::at(1 + step), grey(intensity, kOpaqueAlpha));
    ram.store32(GlyphPalette::at(1 + kRampSteps + step), grey(intensity, kTranslucentAlpha));
  }
  transaction.commit();
}

void init_font_style_records(GuestRam& ram, std::uint32_t font) {
  ram.store32(CursorSprite::kFontObjectWord, font);
  for (std::uint32_t index = 0; index < CursorSprite::kCount; ++index) {
    const std::uint32_t sprite = CursorSprite::at(index);
    const std::uint32_t source = CursorSprite::template_at(index);
    for (const std::uint32_t word :
         {CursorSprite::kShown, CursorSprite::kHeldByInputMode, CursorSprite::kPositionX,
          CursorSprite::kPositionY, CursorSprite::kTargetX, CursorSprite::kTargetY,
          CursorSprite::kEasingDivisor}) {
      ram.store32(sprite + word, 0);
    }
    ram.store32(sprite + CursorSprite::kWidth, ram.load32(source + CursorSprite::kTemplateWidth));
    ram.store32(sprite + CursorSprite::kHeight, ram.load32(source + CursorSprite::kTemplateHeight));
    // The template interleaves the two runs as pairs, while the sprite keeps them as separate
    // arrays: word 0 of pair i goes to entry i of run A, word 1 to entry i of run B.
    for (std::uint32_t i = 0; i < CursorSprite::kRunLength; ++i) {
      const std::uint32_t pair =
          source + CursorSprite::kTemplateFirstRun + CursorSprite::kTemplatePairSize * i;
      ram.store32(sprite + CursorSprite::kFirstRunA + 4 * i, ram.load32(pair));
      ram.store32(sprite + CursorSprite::kFirstRunB + 4 * i, ram.load32(pair + 4));
    }
    ram.store32(sprite + CursorSprite::kFrameCount,
                ram.load32(source + CursorSprite::kTemplateFrameCount));
    // The same split for the frames: the first word of a pair is the frame word, the second its
    // duration.
    for (std::uint32_t i = 0; i < CursorSprite::kRunLength; ++i) {
      const std::uint32_t pair =
          source + CursorSprite::kTemplateFrames + CursorSprite::kTemplatePairSize * i;
      ram.store32(sprite + CursorSprite::kFrameWords + 4 * i, ram.load32(pair));
      ram.store32(sprite + CursorSprite::kFrameDurations + 4 * i, ram.load32(pair + 4));
    }
    ram.store32(sprite + CursorSprite::kFrameTicks, 0);
    ram.store32(sprite + CursorSprite::kUpdateRoutine, 0);
    ram.store32(sprite + CursorSprite::kSecondRoutine, 0);
  }
}

void select_font(GuestRam& ram, std::uint32_t font, std::uint32_t kind, std::uint32_t size) {
  const std::uint32_t pen = ram.load32(font + FontObject::kFirstPen);
  if (kind != FontPen::kKeep) ram.store32(pen + FontPen::kKind, kind);
  // Zero is resolved before the kKeep test, so a default size equal to kKeep also leaves the pen's
  // size alone. The kind has already been stored if this raises.
  if (size == 0) {
    const std::uint32_t descriptor = ram.load32(FontDescriptor::kBaseWord);
    if (descriptor == 0) throw std::runtime_error(kMissingFontDescriptorMessage);
    size = ram.load32(descriptor + FontDescriptor::kDefaultSize);
  }
  if (size != FontPen::kKeep) ram.store32(pen + FontPen::kSize, size);
}

void reset_text_cursor(GuestRam& ram, std::uint32_t font, const PenGetterRoutines& routines) {
  const std::uint32_t pen = ram.load32(font + FontObject::kFirstPen);
  ram.store32(pen + FontPen::kX, ram.load32(font + FontObject::kLeftMargin));
  ram.store32(pen + FontPen::kY, ram.load32(font + FontObject::kTopMargin));
  // Must follow both stores: it reads the first pen's x and y back through the getters to place
  // the second pen.
  sync_secondary_layer(ram, font, routines);
  ram.store32(font + FontObject::kLineCounter, 0);
}

}  // namespace hq7
