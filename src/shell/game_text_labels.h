#pragma once

// The game's own Japanese texts that the window's screens show translated: a table of the texts
// the game keeps at known guest addresses, each shown only while guest memory still holds
// exactly its Shift-JIS bytes, and the staff roll's headings, keyed by story program and text
// offset. Reads guest memory only.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/story_text_tables.h"
#include "guest/guest_ram.h"
#include "text/name_grid_view.h"
#include "text/staff_roll_text.h"

namespace hq7 {

// One text of the game: its guest address, its Shift-JIS bytes, and its texts (UTF-8; the
// Japanese is the Shift-JIS text itself).
struct GameTextLabel {
  std::uint32_t address = 0;
  std::string_view shift_jis;
  std::string_view japanese;
  std::string_view chinese;
  std::string_view english;
};
extern const std::array<GameTextLabel, 34> kGameTextLabels;

// Guest memory holds exactly bytes at address (bounds-checked as every guest read is).
bool guest_text_holds(GuestRam& ram, std::uint32_t address, std::string_view bytes);
// The Shift-JIS bytes the table lists for address; empty for an address it does not list.
std::string_view game_label_bytes(std::uint32_t address);
// Guest memory holds the table's bytes for address.
bool game_text_shown(GuestRam& ram, std::uint32_t address);

// The label's text in language (0 Japanese, 1 Chinese, 2 English); empty when the address is not
// listed or guest memory does not hold the row's bytes there.
std::wstring label_for_address(GuestRam& ram, std::uint32_t language, std::uint32_t address);

// The two lines of the brightness guide.
std::array<std::wstring, 2> overlay_localized_names(GuestRam& ram, std::uint32_t language);

// A staff-roll fragment: its heading's translation when a row of the story has the fragment's
// offset and exactly its bytes (not in Japanese), else its Shift-JIS text, with a replacement
// character for each sequence that is no text of the code page.
std::wstring localized_record_label(const data::TextTables& tables, std::string_view story,
                                    std::uint32_t language, const CreditFragmentView& fragment);

// A text the game draws as a picture (an ending's description, a chapter title, a time chart's
// heading or cell), UTF-8: the phrase table's text in the language for group, index and the
// game's bytes of it. In Japanese, where the table has no such text, the game's own bytes
// decoded from code page 932 (nothing when they are not text of the code page); the translated
// languages have nothing without an entry. No tables are a table without entries.
std::string phrase_text(const data::TextTables* tables, std::string_view group, std::uint32_t index,
                        std::string_view bytes, std::uint32_t language);

// The question that confirms a name given in the name input. The painter shows it, so name bytes
// that are not text of code page 932 become U+FFFD rather than raise.
std::wstring confirm_player_name(GuestRam& ram, std::uint32_t language, const NameGridGroup& group);

}  // namespace hq7
