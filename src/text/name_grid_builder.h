#pragma once

// The native replacement of the game routine 0x11A688, which makes sure the four objects of the
// name input exist: the name editor with its grid built from "SCENARIO/namkan.txt", and the
// three answer keyboard objects. It runs as a port on a ChartPortFrame and reaches other game
// routines only through serve_name_port_call. The grid keeps the game's quirks: the first
// group's head is placed twice and the resource's last character is never placed.

#include <cstdint>

#include "guest/guest_ram.h"
#include "text/chart_port_frame.h"

namespace hq7 {

inline constexpr char kUnknownNameSlotMessage[] =
    "11BE28 requested an unknown name input resource slot";
inline constexpr char kNameSlotNotReadyMessage[] = "Original 11BE28 needs ready slot 1 namkan.txt";
inline constexpr char kNameFileReleaseMessage[] = "Unexpected name input file release";
inline constexpr char kPrivateInputOwnerMessage[] =
    "Name editor requires private input owner 0x001600f8";
inline constexpr char kUnknownNameBoundaryMessage[] = "Unknown name input source boundary";
inline constexpr char kRepeatedGroupHeadMessage[] = "11BE28 namkan.txt repeats a group head";
inline constexpr char kInvalidGridGroupMessage[] = "Invalid 11BE28 grid group";

// The game routines that the name input's ports call.
struct NamePortRoutine {
  static constexpr std::uint32_t kSlotQuery = 0x1007D8;
  static constexpr std::uint32_t kAllocate = 0x10FAD0;
  static constexpr std::uint32_t kTaskHeapAllocate = 0x17A560;
  static constexpr std::uint32_t kFileRelease = 0x151F10;
  static constexpr std::uint32_t kPadRead = 0x15FDE0;
  static constexpr std::uint32_t kInputOwner = 0x1600F8;
};

// The editor's current group: its row count and the guest address of its rows. A group at or
// beyond the editor's group count raises kInvalidGridGroupMessage.
struct NameGridGroupRows {
  std::int32_t count = 0;
  std::uint32_t rows = 0;
};
NameGridGroupRows current_name_group(GuestRam& ram, std::uint32_t editor);

// Carries out the call of routine with the frame's arguments, leaving its result in v0. Only
// the routines of NamePortRoutine but the input owner are served.
void serve_name_port_call(ChartPortFrame& frame, std::uint32_t routine);

// a0 = a guest word to clear; v0 = the object in the word 0x235EF8. Builds only the objects
// whose singleton words are still 0.
void build_name_input_objects(ChartPortFrame& frame);

// a0 = the object.
void construct_name_widget_base(ChartPortFrame& frame);
void construct_name_widget_frame(ChartPortFrame& frame);

// The text cursor of the build: three words at cursor (base, byte count, position).
bool text_cursor_at_end(ChartPortFrame& frame, std::uint32_t cursor);
void advance_text_cursor(ChartPortFrame& frame, std::uint32_t cursor);
bool is_group_head(ChartPortFrame& frame, std::uint16_t code);
bool is_row_break(ChartPortFrame& frame, std::uint16_t code);

}  // namespace hq7
