/*
 * Turns the answers of a LabelReadSteps into an order of registration, note and checkpoint steps,
 * and keeps no state of its own.
 */
#include "script/page_control_label_read.h"

namespace hq7 {

void decide_label_read(LabelReadSteps& steps, bool checkpoint_requested, bool skip_repeat) {
  if (steps.registration_enabled()) {
    if (skip_repeat) {
      // The note comes after these questions because it replaces the name and clears the flag they
      // read.
      if (!steps.repeats_last_registration() || steps.registration_forced()) {
        steps.register_progress();
      }
      steps.note_registration();
    } else {
      steps.note_registration();
      steps.register_progress();
    }
  }
  if (checkpoint_requested && !steps.checkpoint_held() && !steps.script_nested()) {
    steps.write_checkpoint();
  }
}

}  // namespace hq7
