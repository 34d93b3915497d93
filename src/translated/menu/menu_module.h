#pragma once

// Registration of the translated functions of the system menu's share of the executable, one
// function per guest module.

#include "guest/translated_function_table.h"

namespace hq7 {

// The game's C library (0x1FC490 to 0x1FDF50): memory compare, copy and fill, string append,
// compare, length and bounded compare.
void register_guest_c_library(TranslatedFunctionTable& table);

}  // namespace hq7
