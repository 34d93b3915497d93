#pragma once

// Registration of the translated functions of the progress registry module, the manager
// module's accessors and wrappers, and the script interpreter object's small methods.

#include "guest/translated_function_table.h"

namespace hq7 {

// The registration routines, their hook-only neighbours, the code lookup, number parse, name
// copy and validity test (0x19C4C0 to 0x19D7F0).
void register_progress_registry(TranslatedFunctionTable& table);

// The manager's field getters, member-load wrappers, format stack wrappers, the step record's
// label jump and the task-hold twins.
void register_manager_accessors(TranslatedFunctionTable& table);

// The interpreter object's small methods that also exist as native services (all but the label
// lookup 0x10F820, which the script data module registers, and the transfer 0x10D868).
void register_script_data_methods(TranslatedFunctionTable& table);

}  // namespace hq7
