/*
 * Fills one GeneratedEffects by handing the same reference to each effect family's register
 * function in turn, with the runners last. The grade filter and letter blur functions each add
 * their routines under guest entry addresses. A new family needs its own call here to be
 * registered with the rest.
 */
#include "effects/generated/generated_effect_routines.h"

#include "effects/generated/effect_routine_registration.h"

namespace hq7 {

void register_generated_effects(GeneratedEffects& effects) {
  register_effect_leaf_routines(effects);
  register_expandband_routines(effects);
  register_grade_filter_routines(effects);
  register_shake_routines(effects);
  register_field_feedback_routines(effects);
  register_expand_blur_routines(effects);
  register_zoom_routines(effects);
  register_ripple_routines(effects);
  register_letter_blur_routines(effects);
  register_masked_feedback_routines(effects);
  register_depth_particle_routines(effects);
  register_screen_slide_routines(effects);
  register_wind_routines(effects);
  register_squeeze_wipe_routines(effects);
  register_split_wipe_routines(effects);
  register_strip_wipe_routines(effects);
  register_tile_wipe_routines(effects);
  register_circle_routines(effects);
  register_effect_runners(effects);
}

}  // namespace hq7
