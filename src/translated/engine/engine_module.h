#pragma once

// Registration of the translated functions of the engine core, one function per guest module.

#include "guest/translated_function_table.h"

namespace hq7 {

// The manager module: the main loop, the input entry and their small routines.
void register_manager(TranslatedFunctionTable& table);
// The script data object's methods: the label lookup.
void register_script_data(TranslatedFunctionTable& table);

}  // namespace hq7
