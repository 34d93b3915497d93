#pragma once

// The product's generated effect routines and runners.

#include "effects/sandbox/generated_effects.h"

namespace hq7 {

// Registers every generated effect routine that exists, and the 29 runners, in effects. A routine
// that does not exist yet is refused by name when a driver or runner reaches it.
void register_generated_effects(GeneratedEffects& effects);

}  // namespace hq7
