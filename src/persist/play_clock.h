#pragma once

// One frame of the game's play time, the carry rule that the game's clock tick and the session's
// native tick share.

#include <array>
#include <cstdint>

#include "persist/save_module_words.h"

namespace hq7 {

// Adds a frame to the PlayClock at clock through words, anything with the guest's load32 and
// store32 (the translation's GuestCode, the session's GuestRam). Each unit is stored as it
// changes: the frames first; when they reach 60, 0 for them and then the seconds, and so on up
// to the hours, which have no limit. The comparisons are signed.
template <typename Words>
void advance_play_clock(Words& words, std::uint32_t clock) {
  constexpr std::array<std::uint32_t, 3> kCarried = {PlayClock::kFrames, PlayClock::kSeconds,
                                                     PlayClock::kMinutes};
  for (const std::uint32_t unit : kCarried) {
    const std::uint32_t value = words.load32(clock + unit) + 1;
    words.store32(clock + unit, value);
    if (static_cast<std::int32_t>(value) < PlayClock::kUnitsPerCarry) return;
    words.store32(clock + unit, 0);
  }
  words.store32(clock + PlayClock::kHours, words.load32(clock + PlayClock::kHours) + 1);
}

}  // namespace hq7
