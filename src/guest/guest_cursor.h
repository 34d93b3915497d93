#pragma once

#include <cstdint>

#include "guest/guest_ram.h"

namespace hq7 {

// A write position in guest memory that advances as values are put.
struct GuestCursor {
  GuestRam& ram;
  std::uint32_t& address;

  // Two journaled 4-byte writes, low word first, then the position moves on by 8.
  void put_u64(std::uint64_t value) {
    ram.store32(address, static_cast<std::uint32_t>(value));
    ram.store32(address + 4, static_cast<std::uint32_t>(value >> 32));
    address += 8;
  }
};

}  // namespace hq7
