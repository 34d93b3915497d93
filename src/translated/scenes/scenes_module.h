#pragma once

// Registration of the translated functions of the scenes, cues, sound and effects share of the
// executable, one function per guest module.

#include "guest/translated_function_table.h"

namespace hq7 {

// The effect task module's routines (0x175F78: the option query that always answers 0).
void register_effect_task_routines(TranslatedFunctionTable& table);

}  // namespace hq7
