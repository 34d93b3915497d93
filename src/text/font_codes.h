#pragma once

// The font codes of the game's script: the margin codes of its control-code routine, the style
// codes that also keep the text settings in the manager record, and the font-object reset that
// puts those settings back at the start of a page. The routines that share their work with the
// text commands (moving a margin with the cursor, the pens' colours) are here too.

#include <array>
#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/replacement_family.h"

namespace hq7 {

// The game's word holding the alpha with which both glyph lists start a page.
inline constexpr std::uint32_t kPageGlyphAlphaWord = 0x235F8C;

// The margin of the font object that write_font_record_word moves: the left or the top one, whose
// words lie at these distances from the left margin (and the pen's x).
enum class FontOriginWord : std::uint32_t { kLeft = 0, kTop = 4 };

// Red, green and blue.
using TextColour = std::array<std::uint8_t, 3>;

// Moves the left or top margin to `value`. A cursor coordinate of the first pen below the new
// margin moves up to it (and the second pen follows); a cursor that stood at the old top-left
// corner goes to the new one.
void write_font_record_word(GuestRam& ram, std::uint32_t font, FontOriginWord word,
                            std::uint32_t value);

// The colour and the second colour of both pens, first pen first.
void set_text_colour(GuestRam& ram, std::uint32_t font, const TextColour& colour,
                     const TextColour& second);

// The margin codes of the game routine 0x12A268 (a1 = the code): reads a 4-byte operand and
// applies ']' (left), '_' (right), 'a' (top) or 'c' (bottom); any other code only consumes the
// operand. Result 0. Raises std::runtime_error kMissingFontObjectMessage without a font object.
std::uint64_t apply_font_control_code(const RoutedCall& via, std::uint32_t code);

// The style codes of the game routine 0x12FA88 (a1 = the code), 'A' to 'd': each of 'A', 'E',
// 'T', 'V', '^', '`', 'b' and 'd' reads its operand, keeps it in the manager record and applies
// it to the font object; the other codes read nothing. Result 0. Raises
// std::runtime_error kMissingFontObjectMessage without a font object, whatever the code.
std::uint64_t apply_font_style_code(const RoutedCall& via, std::uint32_t code);

// The game routine 0x12F1D0 inside the open transaction: the first pen back to the default font,
// the margins, spacings and ruby offset from the manager's text settings, both glyph lists to
// the page's first alpha, and the manager's unmarked-page flag. Returns the current label's
// mark bit.
std::uint32_t reset_font_object(const RoutedCall& via);

// reset_font_object, in a transaction of its own (committed on success) when none is open.
std::uint32_t serve_font_object_reset(const RoutedCall& via);

}  // namespace hq7
