#pragma once

// Registration of the translated functions of the game's font module, one function per guest
// module.

#include "guest/translated_function_table.h"

namespace hq7 {

// The font object module (0x16A400 to 0x16AFA8): the margins, limits and home position, the
// pens' kind, size, spacing, ruby offset and colours, the saved pen style and margins, the
// emptying of both glyph lists, the ruby pen's placement and the line-breaking classes. The
// cursor moves 0x16A8C8 and 0x16A950 and the new line 0x16A998 are served natively.
void register_font_object_module(TranslatedFunctionTable& table);

}  // namespace hq7
