#pragma once

// Registration of the translated functions of the engine core, one function per guest module.

#include "guest/translated_function_table.h"

namespace hq7 {

// The manager module (0x1114F0 to 0x1137B8): the main loop, the input entry and the input
// dispatch entries, the mode-object and return-position routines, the wait record, the field
// getters, member-load and format stack wrappers, the step record's label jump and the task-hold
// twins.
void register_manager(TranslatedFunctionTable& table);

// The script interpreter object's module (0x10D260 to 0x10FA88): the small methods that also
// exist as native services, the label lookup 0x10F820 among them; the transfer between labels
// 0x10D868 and the story start 0x10D260; leaving a label 0x10ECA0, the media index of a label and
// the restore of a saved state 0x10F550.
void register_script_data(TranslatedFunctionTable& table);

// The progress registry module (0x19C4C0 to 0x19D7F0): the registration routines, their
// hook-only neighbours, the code lookup, number parse, name copy and validity test.
void register_progress_registry(TranslatedFunctionTable& table);

}  // namespace hq7
