/*
 * Out-of-line loads and stores that choose between scratchpad and guest RAM by address and take
 * the size at run time, for callers that cannot use the fixed-size inline forms. RAM accesses go
 * through the bounds check of the detail templates, and stores also through the page journal. A
 * 4-byte store first runs the watched-store step, which must see memory before it changes.
 */
#include "guest/guest_access.h"

#include <stdexcept>

#include "guest/memory_map.h"

namespace hq7 {

namespace detail {

void watched_store(GuestMemory& memory, std::uint32_t address, std::uint32_t value) {
  // A nonzero watched_value ends the watch, so later stores to the address cannot replace it.
  if (memory.watched_address != address || memory.watched_value != 0) return;
  const std::uint32_t current =
      is_scratchpad_access(address, 4)
          ? static_cast<std::uint32_t>(scratchpad_load<4>(memory, address))
          : static_cast<std::uint32_t>(ram_load<4>(memory.ram, address));
  // The comparison is unsigned and strict: 5 over 4 triggers it, 4 over 4 does not.
  if (current < value) memory.watched_value = memory.ram.load32(kWatchedStoreSource);
}

}  // namespace detail

std::uint64_t GuestLoad(GuestMemory& memory, std::uint32_t address, std::uint32_t size) {
  if (size == 0 || size > 8) throw std::runtime_error(kUnsupportedLoadMessage);
  if (is_scratchpad_access(address, size)) {
    std::uint64_t value = 0;
    std::memcpy(&value, memory.scratchpad.data() + (address - kScratchpadBase), size);
    return value;
  }
  // Sizes 3, 5, 6 and 7 work only in the scratchpad; in RAM they reach the default and throw.
  switch (size) {
    case 1:
      return detail::ram_load<1>(memory.ram, address);
    case 2:
      return detail::ram_load<2>(memory.ram, address);
    case 4:
      return detail::ram_load<4>(memory.ram, address);
    case 8:
      return guest_load64(memory, address);
    default:
      throw std::runtime_error(kUnsupportedLoadMessage);
  }
}

void GuestStore(GuestMemory& memory, std::uint32_t address, std::uint64_t value,
                std::uint32_t size) {
  if (size == 0 || size > 8) throw std::runtime_error(kUnsupportedStoreMessage);
  if (size == 4 && memory.watched_address != 0) {
    detail::watched_store(memory, address, static_cast<std::uint32_t>(value));
  }
  if (is_scratchpad_access(address, size)) {
    std::memcpy(memory.scratchpad.data() + (address - kScratchpadBase), &value, size);
    return;
  }
  switch (size) {
    case 1:
      return detail::ram_store<1>(memory.ram, address, value);
    case 2:
      return detail::ram_store<2>(memory.ram, address, value);
    case 4:
      return detail::ram_store<4>(memory.ram, address, value);
    case 8:
      return guest_store64(memory, address, value);
    default:
      throw std::runtime_error(kUnsupportedStoreMessage);
  }
}

GuestQuad GuestLoadQuad(GuestMemory& memory, std::uint32_t address) {
  const std::uint32_t aligned = address & ~0xFu;
  const auto half = [&memory](std::uint32_t at) -> std::uint64_t {
    // Each half picks its memory separately; 0x70003FF8 is the last one that fits the scratchpad.
    if (at >= kScratchpadBase && at <= kScratchpadEnd - 8) {
      return detail::scratchpad_load<8>(memory, at);
    }
    const std::uint64_t low = detail::ram_load<4>(memory.ram, at);
    return low | (detail::ram_load<4>(memory.ram, at + 4) << 32);
  };
  GuestQuad quad;
  quad.lo = half(aligned);
  quad.hi = half(aligned + 8);
  return quad;
}

}  // namespace hq7
