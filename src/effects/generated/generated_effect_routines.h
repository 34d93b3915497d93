#pragma once

// The product's generated effect routines and runners.

#include "effects/sandbox/generated_effects.h"

namespace hq7 {

// Registers every generated effect routine and runner that exists in effects. None exists yet:
// each is refused by name when a driver reaches it.
void register_generated_effects(GeneratedEffects& effects);

}  // namespace hq7
