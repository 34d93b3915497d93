#pragma once

// What the files of the text-command module share: the registration of the control-code handlers
// that shape the text, which register_text_commands adds to the module's own.

#include "guest/translated_function_table.h"

namespace hq7 {

// The run start of code 2, the text block of code 6 and the eleven layout commands.
void register_text_code_handlers(TranslatedFunctionTable& table);

}  // namespace hq7
