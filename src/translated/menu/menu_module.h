#pragma once

// Registration of the translated functions of the system menu's share of the executable, one
// function per guest module.

#include "guest/translated_function_table.h"

namespace hq7 {

class CardThreadResumePoints;

// The game's C library (0x1FC490 to 0x1FDF50): memory compare, copy and fill, string append,
// compare, length and bounded compare.
void register_guest_c_library(TranslatedFunctionTable& table);

// The readers of the ending, time-chart and chapter sections of a save (0x1AC010, 0x1ADB00 and
// 0x1AF500), which a save's restore runs inside card worker A.
void register_save_section_readers(TranslatedFunctionTable& table,
                                   CardThreadResumePoints& resume_points);

// The C library's decimal conversions and its 64-bit product, quotient and remainder (0x1F6F80 to
// 0x1FF420).
void register_guest_number_parsing(TranslatedFunctionTable& table);

}  // namespace hq7
