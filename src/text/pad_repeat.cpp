/*
 * Feeding and querying share one guest-memory record. A feed stores the directions, runs the
 * countdown and marks the record pending, and the next step uses that mark to decide once whether
 * the directions pass. Further queries before another feed get the stored output.
 */
#include "text/pad_repeat.h"

#include "guest/memory_map.h"
#include "text/pad_repeat_state.h"

namespace hq7 {

namespace {

using P = PadRepeatState;

std::int32_t countdown(GuestRam& ram) {
  return static_cast<std::int32_t>(ram.load32(P::kCountdown));
}

void set_countdown(GuestRam& ram, std::int32_t frames) {
  ram.store32(P::kCountdown, static_cast<std::uint32_t>(frames));
}

}  // namespace

void feed_pad_repeat(GuestRam& ram, std::uint16_t pad) {
  const auto directions = static_cast<std::uint16_t>(pad & P::kDirectionBits);
  ram.store16(P::kCurrent, directions);
  ram.store32(P::kPending, 1);
  if (directions != 0) {
    if (ram.load32(P::kHold) == 0) set_countdown(ram, countdown(ram) - 1);
  } else {
    ram.store32(P::kHold, 0);
    set_countdown(ram, 0);
  }
  // Dropping released directions here makes a direction pressed again count as new even if no step
  // ran in between.
  ram.store16(P::kPrevious, static_cast<std::uint16_t>(ram.load16(P::kPrevious) & pad));
}

std::uint16_t step_pad_repeat(GuestRam& ram) {
  if (ram.load32(kInputOwnerWord) != 0) return 0;
  if (ram.load32(P::kPending) == 0) return ram.load16(P::kOutput);
  ram.store32(P::kPending, 0);
  const std::uint16_t current = ram.load16(P::kCurrent);
  const std::uint16_t previous = ram.load16(P::kPrevious);
  std::uint16_t output = current;
  if (previous == 0) {
    set_countdown(ram, P::kFirstDelay);
  } else if ((current & ~previous) != 0 || countdown(ram) <= 0) {
    set_countdown(ram, P::kRepeatPeriod);
  } else {
    output = 0;
  }
  ram.store16(P::kOutput, output);
  ram.store16(P::kPrevious, current);
  return output;
}

std::uint16_t PadRepeatService::step_pad_repeat(GuestRam& ram) { return hq7::step_pad_repeat(ram); }

void PadRepeatService::feed_pad_repeat(GuestRam& ram, std::uint16_t buttons) {
  hq7::feed_pad_repeat(ram, buttons);
}

}  // namespace hq7
