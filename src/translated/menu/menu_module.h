#pragma once

// Registration of the translated functions of the system menu's share of the executable, one
// function per guest module.

#include "guest/translated_function_table.h"

namespace hq7 {

class CardThreadResumePoints;

// The game's C library (0x1FC490 to 0x1FDF50): memory compare, copy and fill, string append,
// compare, length and bounded compare.
void register_guest_c_library(TranslatedFunctionTable& table);

// The readers of the ending, time-chart and chapter sections of a save (0x1AC010, 0x1ADB00 and
// 0x1AF500), which a save's restore runs inside card worker A.
void register_save_section_readers(TranslatedFunctionTable& table,
                                   CardThreadResumePoints& resume_points);

// The C library's decimal conversions and its 64-bit product, quotient and remainder (0x1F6F80 to
// 0x1FF420).
void register_guest_number_parsing(TranslatedFunctionTable& table);

// The system menu's main screen (0x1A1C60 to 0x1A1EC8): the screen routine, its input step, the
// option table in use and the focus moves.
void register_system_menu_screen(TranslatedFunctionTable& table);

// The settings page (0x1A2520 to 0x1A2A18): set-up, screen routine, focus move, apply and close.
void register_settings_page(TranslatedFunctionTable& table);

// The ending list screen and the ending marks (0x1AB468 to 0x1ABB48).
void register_ending_list_screen(TranslatedFunctionTable& table);

// The chapter screen and the chapter marks (0x1AF188 to 0x1AF850).
void register_chapter_screen(TranslatedFunctionTable& table);

// The time chart's marks (0x1AC598).
void register_time_chart_marks(TranslatedFunctionTable& table);

// The card screens' fade (0x1A1B18 to 0x1A1B98): reset, preparations, start, test and step.
void register_card_screen_fade(TranslatedFunctionTable& table);

// The card screens' message and yes/no dialog (0x1A2D60 to 0x1A2E68, 0x1A4638).
void register_card_screen_dialog(TranslatedFunctionTable& table);

// The card screens' port table (0x1A2ED8 to 0x1A4720): the four port refreshes, a state's
// message and next step, the default port, the fresh card checks, the auto-save target copies.
void register_card_port_table(TranslatedFunctionTable& table);

// The card screens' common steps (0x1A44B0 to 0x1A4CC8).
void register_card_screen_steps(TranslatedFunctionTable& table);

// The card screens' preparation (0x1A8728) and the chapter-save screen's entry stub (0x1A8A40).
void register_card_screen_preparation(TranslatedFunctionTable& table);

// The chapter-save card screen (0x1A7C88).
void register_chapter_save_screen(TranslatedFunctionTable& table);

// The system menu's card screens (0x1A48A0 to 0x1A8A20): the auto-save set-up (0x1A5DE8), the
// Memory card screen (0x1A6588) and Save and Quit (0x1A70D0), their entry stubs, and the set-up's
// port question and port notice.
void register_card_menu_screens(TranslatedFunctionTable& table);

// The card-slot list and its page runner (0x1AA428 to 0x1AAD40).
void register_card_slot_list(TranslatedFunctionTable& table);

// The time chart's layout (0x1ACA08, 0x1AD580, 0x1AD730).
void register_time_chart_layout(TranslatedFunctionTable& table);

}  // namespace hq7
