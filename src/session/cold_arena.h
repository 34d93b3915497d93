#pragma once

// The cold heap: the bump allocator from which the session's construction takes every object it
// places in the object arena. Objects start on 64-byte boundaries and the cursor always stands on
// one, so the order of the reservations alone fixes every address.

#include <cstdint>

#include "guest/guest_ram.h"

namespace hq7 {

inline constexpr char kColdArenaExhaustedMessage[] = "Cold manager object arena exhausted";

// The lowest address at which any arena of the construction or the migrations may start: above
// the game executable's data.
inline constexpr std::uint32_t kLowestColdArena = 0x240000;

class ColdArena {
 public:
  static constexpr std::uint32_t kAlignment = 64;

  ColdArena(std::uint32_t cursor, std::uint32_t end) : cursor_(cursor), end_(end) {}

  // The object address: the cursor rounded up to 64; the cursor moves to the end of the object
  // rounded up to 64. Refused with "Cold manager object arena exhausted", the cursor unchanged,
  // when that passes the end.
  std::uint32_t reserve(std::uint32_t size);
  // A reservation whose address is stored in the word at manager + offset.
  std::uint32_t place_member(GuestRam& ram, std::uint32_t manager, std::uint32_t offset,
                             std::uint32_t size);
  // The same with the vtable word at +0 and 0 at +4 of the object.
  std::uint32_t place_typed_member(GuestRam& ram, std::uint32_t manager, std::uint32_t offset,
                                   std::uint32_t size, std::uint32_t vtable);

  std::uint32_t cursor() const { return cursor_; }
  std::uint32_t end() const { return end_; }
  // Moves the cursor to where a builder of its own left it.
  void advance_to(std::uint32_t cursor) { cursor_ = cursor; }

 private:
  std::uint32_t cursor_;
  std::uint32_t end_;
};

}  // namespace hq7
