#pragma once

// Registration of the translated functions of the actor selection and actor panels subsystem, one
// function per guest module.

#include "guest/translated_function_table.h"

namespace hq7 {

// The readback module (0x116BF0 to 0x117B68): the return to the page's label, the rewind step,
// the screen reset, the readback gate, a word accessor, the page scan, the forward scan for the
// look-ahead command and the latch of the held direction.
void register_readback(TranslatedFunctionTable& table);

// The choice building module (0x117568 to 0x118E30): the choice command, the start, target and
// end of each option, the visited test, the choice cursor and the choice record's accessors; the
// focus steps and the cursor beside the focus, the painting, fading and alpha of the options, the
// focus callback, the confirm and the transfer to the decided option's target.
void register_choice_building(TranslatedFunctionTable& table);

// The script call frame module (0x1195A8 to 0x11A470): the script call and its skip flag, the pad
// jump, one frame of the button sequence, the release of a page record's effect task and the
// records' word accessors.
void register_script_call_frame(TranslatedFunctionTable& table);

// The panel records module (0x119270 to 0x11A440): the memory panel's set-up, entries and show,
// the actor selection's show, the word tests and stores of the manager's sub-records, the
// periodic timer's arm and disarm, the label record's position save and the control transfer
// back to the resume record's position.
void register_panel_records(TranslatedFunctionTable& table);

// The readback view module (0x116840 to 0x117C38): the input handler and its twin, the key
// repeat, the step tests and steps, the live-position tests, the close, the jump and the hooks
// run when the view opens and closes.
void register_readback_view(TranslatedFunctionTable& table);

// The pointer hot-spot routines (0x14D2D8 to 0x14D538): the search for the hot-spot under the
// pointer, its value word, the pointer reset and its wrapper.
void register_pointer_hot_spots(TranslatedFunctionTable& table);

}  // namespace hq7
