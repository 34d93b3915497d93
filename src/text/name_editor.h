#pragma once

// The native replacement of the game's name editor routine 0x11AC10 for the NameEditorRecord:
// once per frame while a name is entered it reads the pad and the pointer, moves the cursor,
// switches groups, adds and removes characters and runs the accept prompt that ends the entry.
// The name lives in a ScriptData argument slot and is written back on every change. The two
// routines that change the name (0x11B100 and 0x11B1B0) are replaced by the functions below, so
// that the game's own calls and the editor share them.

#include <cstdint>
#include <string>

#include "guest/guest_ram.h"
#include "guest/replacement_family.h"

namespace hq7 {

inline constexpr char kAnswerKeyboardHandlerMessage[] =
    "11AC10 requires original answer keyboard handler";
inline constexpr char kCursorOutsideGridMessage[] = "Original 11B100 cursor outside grid";
inline constexpr char kNameByteCountMessage[] = "Invalid original name byte count";

// The longest name: six two-byte characters.
inline constexpr std::size_t kMaxNameBytes = 12;

// One frame of the editor of manager's NameInputBlock, with the services (and the ChoiceInput's
// pointer cell and click) of via.
void run_name_editor(const RoutedCall& via, std::uint32_t manager);

// 0x11B100: adds the character code (its high byte, then its low byte when not 0) to the name,
// a full name losing its last character first; the name position moves on, up to 5.
void append_name_character(GuestRam& ram, std::uint32_t manager, std::uint32_t editor,
                           std::uint32_t code);
// 0x11B1B0: removes the name's last character.
void delete_name_character(GuestRam& ram, std::uint32_t manager, std::uint32_t editor);

// The name in the editor's slot: at most 12 bytes, up to the first NUL.
std::string read_edited_name(GuestRam& ram, std::uint32_t manager, std::uint32_t editor);
// Stores an even number of at most 12 bytes and a NUL in the slot and records them as the slot's
// string value (ScriptData 0x10D4C8).
void write_edited_name(GuestRam& ram, std::uint32_t manager, std::uint32_t editor,
                       const std::string& name);
// At most 12 bytes at address, up to the first NUL.
std::string read_guest_name(GuestRam& ram, std::uint32_t address);

}  // namespace hq7
