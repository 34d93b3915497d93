#pragma once

// Registration of the translated functions of the engine core, one function per guest module.

#include "guest/translated_function_table.h"

namespace hq7 {

// The manager module (0x1114F0 to 0x1137B8): the main loop, the text driver and its look-ahead
// switch, the input entry and the input dispatch entries, the mode-object and return-position
// routines, the wait record, the field getters, member-load and format stack wrappers, the step
// record's label jump, the control-code operand reader, the string peeks, the label evaluation
// and the current-label entries, the task-hold twins and the task release.
void register_manager(TranslatedFunctionTable& table);

// The screen-task module (0x113800 to 0x114FFF): the release of keyed screen-task slots, the
// argument copy, the screen level command, a word getter, the scene effect slots' enable test and
// count, and the brightness input.
void register_screen_task(TranslatedFunctionTable& table);

// The text format module (0x115000 to 0x1167FF): the format stack push and pop, the
// automatic-advance record with its choice walk, its cancel and its stop notice, the look-ahead
// switch pair, the random choices among unvisited and among marked labels, the effect slot's
// release, the readback start and the small accessors; the pad combination detector.
void register_text_format(TranslatedFunctionTable& table);

// The script interpreter object's module (0x10D260 to 0x10FA88): the small methods that also
// exist as native services, the label lookup 0x10F820 among them; the transfer between labels
// 0x10D868 and the story start 0x10D260; leaving a label 0x10ECA0, the media index of a label and
// the restore of a saved state 0x10F550; the history walks of the readback (the back walk, the
// forward step and scan, and their dry runs).
void register_script_data(TranslatedFunctionTable& table);

// The progress registry module (0x19C4C0 to 0x19D810): the registration routines, their
// hook-only neighbours, the code lookup, number parse, name copy and validity test; the record
// of the label reached, the checkpoint section's loader and the system menu's routines.
void register_progress_registry(TranslatedFunctionTable& table);

// The text-command module (0x121F58 to 0x12AD30): the jump class's reader, mover and command
// routines, the block ends and the resume clear with their twins, the control-transfer entries,
// the interval selector's methods with the adjusting entry 0x204A88 of its embedded object; the
// control-code handlers that shape the text (code 2, the text block of code 6 and the layout
// commands), the argument text insertion, the choice, the page end's neighbours and the wait
// value; the manager input entries of the wait, menu and interval keys, the menu request
// record's set, test and carrying out, and the new line.
void register_text_commands(TranslatedFunctionTable& table);

// The page module's command routines (0x12B000 to 0x134FFF): the variable and conditional-jump
// commands with their translated adapter stubs, the page start routines, the page-start
// sequences and the script look-ahead, the two choice commands, the page, watch, timer,
// label-record, scene and restart commands; the script call, the horizontal skip, the line
// centring with its two width routines, the symbol command, the choice-task wrappers and the
// menu-option predicates; the name input routine and the chapter hook command.
void register_page_commands(TranslatedFunctionTable& table);

}  // namespace hq7
