#pragma once

// The native replacement of the game routine 0x11B930: once per frame while a name is edited it
// turns the held direction buttons into a direction with auto-repeat and moves the editor's
// cursor over the current group of the name grid, scrolling in pages of at most eight rows,
// wrapping at the edges and jumping between heading rows.

#include <cstdint>

#include "text/chart_port_frame.h"

namespace hq7 {

inline constexpr char kDirectionTableMessage[] = "Invalid original direction table target";

// Direction codes: 0 up, 1 down, 2 left, 3 right, 4 up-left, 5 down-left, 6 up-right,
// 7 down-right, 8 none.
inline constexpr std::uint32_t kNoDirection = 8;

// a0 = the NameEditorRecord; v0 = the direction code that took effect this frame.
void move_name_cursor(ChartPortFrame& frame);

// a0 = the editor, a1 = the search mode: 3 searches backward, any other value forward. Moves the
// column off an empty cell onto the row's last (or first) filled one.
void snap_name_column(ChartPortFrame& frame);

}  // namespace hq7
