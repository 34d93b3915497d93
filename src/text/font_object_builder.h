#pragma once

// The font object that the game's text engine draws through, built once per session while the
// manager objects are constructed: the story font installed, the glyph palette and cursor sprites,
// and in the font arena the object with its two pens, two glyph lists and three word stacks.

#include <cstdint>
#include <span>

#include "guest/guest_ram.h"
#include "text/font_getter.h"

namespace hq7 {

inline constexpr char kInvalidFontReservationsMessage[] =
    "Invalid guest reservations for font construction";

class FontObjectBuilder {
 public:
  // The lowest address of the font arena and the font resource.
  static constexpr std::uint32_t kLowestReservation = 0x240000;
  // The palette and the cursor sprites, which neither reservation may touch.
  static constexpr std::uint32_t kProtectedBegin = 0x1E44100;
  static constexpr std::uint32_t kProtectedEnd = 0x1E444F0;
  static constexpr std::uint32_t kFirstPenLetterSpacing = 0;
  static constexpr std::uint32_t kFirstPenLineSpacing = 6;

  // `getters` run the pens' getter routines while the cursor is placed.
  explicit FontObjectBuilder(const PenGetterRoutines& getters = native_pen_getters())
      : getters_(getters) {}

  // Builds on a copy of `ram` and swaps it in only when every step succeeded, so any failure
  // leaves `ram` as it was. Returns the arena cursor after the last record in the high 32 bits and
  // the font object's address in the low 32 bits. `arena_end` is exclusive. Refuses with
  // std::invalid_argument "Invalid guest reservations for font construction" while `ram` has a
  // transaction open or when the arena or the font range [font_address, + resource size) is empty,
  // below kLowestReservation, past the image, touches the protected range or the other range.
  // Raises "Font object arena exhausted", the font resource loader's refusals, the getters'
  // failures, and "Cannot replace memory during guest execution" when `ram` entered a
  // transaction or a budget meanwhile.
  std::uint64_t build(GuestRam& ram, std::uint32_t arena_begin, std::uint32_t arena_end,
                      std::uint32_t font_address, std::span<const std::uint8_t> resource) const;

 private:
  const PenGetterRoutines& getters_;
};

}  // namespace hq7
