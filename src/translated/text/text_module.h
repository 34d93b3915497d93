#pragma once

// Registration of the translated functions of the game's font module, one function per guest
// module.

#include "guest/translated_function_table.h"

namespace hq7 {

// The font object module (0x16A400 to 0x16AFA8): the margins, limits and home position, the
// pens' kind, size, spacing, ruby offset and colours, the saved pen style and margins, the
// emptying of both glyph lists, the ruby pen's placement and the line-breaking classes. The
// cursor moves 0x16A8C8 and 0x16A950 and the new line 0x16A998 are served natively.
void register_font_object_module(TranslatedFunctionTable& table);

// The pen routines (0x1682F8 to 0x1686D0): moving a pen, its kind, size, spacing and colours, and
// the ruby offset of the second pen. The pen getters and setters that are served natively are not
// among them.
void register_pen_routines(TranslatedFunctionTable& table);

// The glyph list routines (0x168968 to 0x169AD8): clearing and counting a list, the walks that
// recolour, fade and test its glyphs, and the adders of characters, lines and symbols with the
// atlas packing and the list's texture register.
void register_glyph_list_routines(TranslatedFunctionTable& table);

// The glyph pool and cursor routines (0x169C38 to 0x169E68): the pool's records and count, its
// cursor's four methods, and the font object's ruby bound with the placing of the second pen.
void register_glyph_pool_routines(TranslatedFunctionTable& table);

// The text layout module (0x16B200 to 0x16C163): the line-break decision, the glyph insertions of
// the main text, the ruby and the fixed-cell symbols, the horizontal line, the glyph-list
// forwarders, a character's width, the fade test, the line counter, the word stacks, and the
// installed font's glyph lookup, default size and bitmap decoder. The glyph fade 0x16B8A0 is
// served natively.
void register_text_layout_module(TranslatedFunctionTable& table);

// The object classes (0x11DBA0 to 0x1219E0, and the thunks 0x204898 and 0x204950): the singleton
// getters and constructors, the this-adjusting forwarders and thunks, the field forwarders, the
// translated swapped virtual calls, the media object's routines, the handlers' command methods
// and the media wait, the table command methods, the choice step, the screen task, the page and
// line waits, the choice input handler with its focus step and settle, the entry methods, the
// menu opener and the control-transfer entries.
void register_object_classes(TranslatedFunctionTable& table);

// The cursor sprite routines (0x16C790 to 0x16CD10): hiding, reading, placing and moving one of
// the four cursor sprites by its number, and the wrappers of each sprite's routines. Showing a
// sprite and its update are served natively.
void register_cursor_sprites(TranslatedFunctionTable& table);

// The frame task lists (0x16FBA8 to 0x16FDAC): the pass the per-frame input step runs over the
// three lists, the record of a slot and the link to a list position.
void register_frame_tasks(TranslatedFunctionTable& table);

// The name entry screen (0x11A718 to 0x11DAC7): opening, running and closing an entry, the
// editors' set-up, frame and drawing, the grid cursor, typing, deleting and finishing, the editor
// classes with their getters, constructors and destructors, the yes/no dialog and the answer
// editors' outcome table and finish routines. The grouped name editor's frame and constructor are
// served natively.
void register_name_input_routines(TranslatedFunctionTable& table);

}  // namespace hq7
