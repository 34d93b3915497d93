/*
 * Hands out aligned guest addresses by moving a cursor upward; the two placing methods reserve
 * first and then link the object into its manager, so a refused reservation writes nothing.
 */
#include "session/cold_arena.h"

#include <stdexcept>

#include "guest/memory_map.h"

namespace hq7 {

std::uint32_t ColdArena::reserve(std::uint32_t size) {
  const std::uint64_t object = align_up(cursor_, kAlignment);
  // From a cursor of 0x240010, 100 bytes give an object at 0x240040 and a new cursor of 0x2400C0.
  const std::uint64_t cursor = align_up(object + size, kAlignment);
  if (cursor > end_) throw std::runtime_error(kColdArenaExhaustedMessage);
  cursor_ = static_cast<std::uint32_t>(cursor);
  return static_cast<std::uint32_t>(object);
}

std::uint32_t ColdArena::place_member(GuestRam& ram, std::uint32_t manager, std::uint32_t offset,
                                      std::uint32_t size) {
  const std::uint32_t object = reserve(size);
  ram.store32(manager + offset, object);
  return object;
}

std::uint32_t ColdArena::place_typed_member(GuestRam& ram, std::uint32_t manager,
                                            std::uint32_t offset, std::uint32_t size,
                                            std::uint32_t vtable) {
  const std::uint32_t object = reserve(size);
  // Only these two words are initialised, so size must be at least 8.
  ram.store32(object, vtable);
  ram.store32(object + 4, 0);
  ram.store32(manager + offset, object);
  return object;
}

}  // namespace hq7
