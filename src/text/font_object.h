#pragma once

// The font object's records and the small operations on them that the font construction shares
// with the text commands: the arena the records are laid out in, the glyph palette, the cursor
// sprites built from the game's templates, the font selection of the first pen and the return of
// its cursor to the text's top-left corner.

#include <cstdint>

#include "guest/guest_ram.h"
#include "text/font_getter.h"

namespace hq7 {

inline constexpr char kFontArenaExhaustedMessage[] = "Font object arena exhausted";
inline constexpr char kMissingFontDescriptorMessage[] =
    "0x0016bf88 requires the installed font descriptor";
// The records of one font object, laid out one after the other from `cursor`, each at a multiple
// of 64 and padded to one. Raises std::runtime_error "Font object arena exhausted", the cursor
// unchanged, for a record that would end past `end`.
class FontObjectArena {
 public:
  static constexpr std::uint32_t kAlignment = 64;
  static constexpr std::uint32_t kFirstAtlasSide = 512;
  static constexpr std::uint32_t kSecondAtlasSide = 256;

  FontObjectArena(GuestRam& ram, std::uint32_t cursor, std::uint32_t end)
      : ram_(ram), cursor_(cursor), end_(end) {}

  // Reserves `size` bytes and returns their address.
  std::uint32_t reserve(std::uint32_t size);
  // A pen of kind 0 (the first) or 1 (the second), at the home position with size 0 and the
  // default colours.
  std::uint32_t new_layer(std::uint32_t kind);
  // A glyph list of `owner` with its pool of `slots` records, the pool's node and a square page
  // of `side` pixels; reserved in that order, the pool's records and the page not cleared.
  std::uint32_t new_atlas(std::uint32_t owner, std::uint32_t side, std::uint32_t slots);
  // An empty word stack of `capacity` words; its items are not cleared.
  std::uint32_t new_list(std::uint32_t capacity);

  std::uint32_t cursor() const { return cursor_; }

 private:
  GuestRam& ram_;
  std::uint32_t cursor_;
  std::uint32_t end_;
};

// Colour 0 clear; colours 1 to 7 and 8 to 14 two ramps of grey, opaque and translucent; colour 15
// the word GlyphPalette::kLastColourWord. In a transaction of its own ("Nested guest transactions
// are unsupported" when one is open).
void init_font_globals(GuestRam& ram);

// Publishes `font` in CursorSprite::kFontObjectWord and builds the four cursor sprites from the
// game's templates.
void init_font_style_records(GuestRam& ram, std::uint32_t font);

// The first pen's kind (unless `kind` is 255) and size (unless the resolved size is 255); size 0
// is the installed font's default size. With size 0 and no font installed it raises
// std::runtime_error "0x0016bf88 requires the installed font descriptor".
void select_font(GuestRam& ram, std::uint32_t font, std::uint32_t kind, std::uint32_t size);

// Moves the first pen to the left and top margins, places the second pen after it
// (sync_secondary_layer) and clears the line counter.
void reset_text_cursor(GuestRam& ram, std::uint32_t font,
                       const PenGetterRoutines& routines = native_pen_getters());

}  // namespace hq7
