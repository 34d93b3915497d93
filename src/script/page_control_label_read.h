#pragma once

// The decisions of marking a script label read (the game's routine 0x10ECA0): whether the label's
// name is registered as the player's progress, when it is noted as the name registered last, and
// whether a checkpoint follows. The page-control family and the routine's translation both take
// them from here, each answering the questions and doing the steps over its own guest access;
// decide_label_read asks and does them in the routine's order.

namespace hq7 {

class LabelReadSteps {
 public:
  virtual ~LabelReadSteps() = default;

  // ScriptData +360: progress registration is on.
  virtual bool registration_enabled() = 0;
  // The label's name is the one registered last: ScriptData +388 is set and names an equal text.
  virtual bool repeats_last_registration() = 0;
  // ScriptData +384: a repeated name is registered all the same.
  virtual bool registration_forced() = 0;
  // ScriptData +388 := the label's name, then +384 := 0.
  virtual void note_registration() = 0;
  // The progress registration of the label's name.
  virtual void register_progress() = 0;
  // Word +4 of the manager's readback context holds checkpoints back.
  virtual bool checkpoint_held() = 0;
  // ScriptData +328: a saved label table is in use.
  virtual bool script_nested() = 0;
  // The game's checkpoint writer.
  virtual void write_checkpoint() = 0;
};

// After the label's read mark is set. A call that skips repeats registers only a name that is not
// the last one registered (or a forced one) and notes the name afterwards; any other call notes
// the name and then registers it. A requested checkpoint follows unless it is held back or the
// script is nested.
void decide_label_read(LabelReadSteps& steps, bool checkpoint_requested, bool skip_repeat);

}  // namespace hq7
