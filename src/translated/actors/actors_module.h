#pragma once

// Registration of the translated functions of the actor selection and actor panels subsystem, one
// function per guest module.

#include "guest/translated_function_table.h"

namespace hq7 {

// The readback module (0x116BF0 to 0x117B68): the return to the page's label, the rewind step,
// the screen reset, the readback gate, a word accessor, the page scan, the forward scan for the
// look-ahead command and the latch of the held direction.
void register_readback(TranslatedFunctionTable& table);

}  // namespace hq7
