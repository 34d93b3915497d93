#pragma once

// What the files of the text format module share: the registration of the pad combination
// detector, which register_text_format adds to the module's own.

#include "guest/translated_function_table.h"

namespace hq7 {

// The detector's frame, its code collection, match test, comparison, ring and cursor routines
// (0x1154E0 to 0x115A48).
void register_pad_combo_detector(TranslatedFunctionTable& table);

}  // namespace hq7
