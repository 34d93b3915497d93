#pragma once

// The pens' getters and the layer sync that the font construction and the text commands share.
// A pen's class record names its getter routines; the font services run them by address, as the
// text command interpreter runs the game's routines, and place the second pen from the first.

#include <cstdint>

#include "guest/guest_ram.h"

namespace hq7 {

inline constexpr char kUnrecoveredFontGetterMessage[] =
    "Unrecovered font getter at source address ";

// How the font services run a pen getter routine (a0 = the pen). Only the four routines of
// is_pen_getter reach it.
class PenGetterRoutines {
 public:
  virtual ~PenGetterRoutines() = default;
  virtual std::int32_t run(GuestRam& ram, std::uint32_t routine, std::uint32_t pen) const = 0;
};

// The getters of x, y, kind and size: FontPen::kGetX, kGetY, kGetKind and kGetSize.
bool is_pen_getter(std::uint32_t routine);
// What getter `routine` returns for `pen`: the pen's word, sign-extended. Another routine raises
// as font_getter does.
std::int32_t pen_getter_value(GuestRam& ram, std::uint32_t routine, std::uint32_t pen);
// The routines answered from the pens' words, as the game's getters answer.
const PenGetterRoutines& native_pen_getters();

// Runs the getter in byte `slot` of the pen's class record. A routine other than the four raises
// std::runtime_error "Unrecovered font getter at source address 0x" + its lower-case hex.
std::int32_t font_getter(GuestRam& ram, std::uint32_t pen, std::uint32_t slot,
                         const PenGetterRoutines& routines = native_pen_getters());

// The game routine 0x169E68: puts the second pen at the first pen's x and at its y plus the ruby
// offset minus the second pen's size, sets the font object's ruby bound to x - 16 and returns
// the ruby offset.
std::int32_t sync_secondary_layer(GuestRam& ram, std::uint32_t font,
                                  const PenGetterRoutines& routines = native_pen_getters());

}  // namespace hq7
