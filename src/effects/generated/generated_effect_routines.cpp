#include "effects/generated/generated_effect_routines.h"

namespace hq7 {

void register_generated_effects(GeneratedEffects&) {}

}  // namespace hq7
