#pragma once

// The text commands of the game's script and the small pen and font object methods that the
// game's text code calls by address, answered natively: the text speed and text mode commands,
// spacing, font, colour and cursor commands, the text skip, the wait commands, and the pens'
// setters and getters with the font object's cursor moves.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/replacement_family.h"

namespace hq7 {

inline constexpr char kUnportedTextCommandMessage[] = "Unported source text command";

// The font object methods that place the cursor (0x16A8C8 and 0x16A950): the first pen moved by
// (dx, dy) or set to (x, y), then the second pen placed after it; the result is the second pen's
// ruby offset.
std::int32_t move_text_cursor(GuestRam& ram, std::uint32_t font, std::uint32_t dx,
                              std::uint32_t dy);
std::int32_t set_text_cursor(GuestRam& ram, std::uint32_t font, std::uint32_t x, std::uint32_t y);

// Whether `address` is one of the 28 routines run_text_command answers.
bool is_text_command_entry(std::uint32_t address);

// The routine at `address` with a0 to a2 (a1 and a2 kept to 32 bits); `via` is the call being
// served, whose router reaches the manager, the font object and the script. Word results come
// back sign-extended. Another address raises std::runtime_error kUnportedTextCommandMessage.
std::uint64_t run_text_command(const RoutedCall& via, std::uint32_t address, std::uint32_t a0,
                               std::uint64_t a1, std::uint64_t a2);

class TextCommandInterpreter final : public ReplacementFamily {
 public:
  bool handles(std::uint32_t target) const override { return is_text_command_entry(target); }
  std::uint64_t call(const RoutedCall& call) override {
    return run_text_command(call, call.target(), call.a0(), call.a1(), call.a2());
  }
};

}  // namespace hq7
