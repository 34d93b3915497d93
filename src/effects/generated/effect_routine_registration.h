/*
 * Declares the functions that add entries to the GeneratedEffects object they are handed by
 * reference. The expand blur's function, for one, adds nine routines under the constants of its
 * effect record, while register_effect_runners adds one runner for each EffectRunnerId.
 */
#pragma once

// The registration of each file of generated effect routines, and of the runners; what
// register_generated_effects calls in turn.

#include "effects/sandbox/generated_effects.h"

namespace hq7 {

void register_effect_leaf_routines(GeneratedEffects& effects);
void register_expandband_routines(GeneratedEffects& effects);
void register_grade_filter_routines(GeneratedEffects& effects);
void register_shake_routines(GeneratedEffects& effects);
void register_field_feedback_routines(GeneratedEffects& effects);
void register_expand_blur_routines(GeneratedEffects& effects);
void register_zoom_routines(GeneratedEffects& effects);
void register_ripple_routines(GeneratedEffects& effects);
void register_letter_blur_routines(GeneratedEffects& effects);
void register_masked_feedback_routines(GeneratedEffects& effects);
void register_depth_particle_routines(GeneratedEffects& effects);
void register_screen_slide_routines(GeneratedEffects& effects);
void register_wind_routines(GeneratedEffects& effects);
void register_squeeze_wipe_routines(GeneratedEffects& effects);
void register_split_wipe_routines(GeneratedEffects& effects);
void register_strip_wipe_routines(GeneratedEffects& effects);
void register_tile_wipe_routines(GeneratedEffects& effects);
void register_circle_routines(GeneratedEffects& effects);
// Throws std::logic_error before adding a runner when the rows of kEffectRunnerRows do not stand
// in the order of EffectRunnerId.
void register_effect_runners(GeneratedEffects& effects);

}  // namespace hq7
